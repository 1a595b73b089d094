// The query generator, run as a process the way a user runs it. Its queries
// are checked against their source graphs with the bench's independent graph
// list reader, and finally searched for with the tool itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/baseline/vf2_count.h"
#include "tests/tool_runner.h"

#ifndef MAKE_QUERIES_BINARY
#error "MAKE_QUERIES_BINARY is defined by tools/CMakeLists.txt"
#endif

namespace {

using tessera_test::run_process;
using tessera_test::run_result;
using tessera_test::scratch_dir;

// The scratch directory is handed to the process as its directory, so the relative names in args,
// such as data.txt or q, mean the files that the test wrote or will read through dir.
run_result make_queries(const std::vector<std::string>& args, const scratch_dir& dir) {
  return run_process(MAKE_QUERIES_BINARY, args, dir.path());
}

// Random labelled graphs: a random tree plus a third as many chords, so
// there are rings to close, and one complete graph on six vertices, so tight
// vertex bounds can be met.
std::string random_dataset(unsigned seed, int graphs) {
  // One fixed seed gives one dataset: the output sequence of std::mt19937 is set by the standard,
  // and the numbers are reduced with % rather than by a library distribution, whose results may
  // differ between implementations. Adding, removing or reordering a call of rng() changes all the
  // data drawn after it.
  std::mt19937 rng(seed);
  // C fills three of the seven slots, so about three vertices in seven carry it. The repeated
  // label lets a query fit in several places and several graphs.
  const char* labels[] = {"C", "C", "C", "N", "O", "H", "Cl"};
  std::ostringstream out;
  for (int g = 0; g < graphs; ++g) {
    // Between 6 and 30 vertices, so the chord loop below runs at least twice and the label and
    // edge sections are not empty.
    int n = 6 + static_cast<int>(rng() % 25);
    out << "#" << g << "\n" << n << "\n";
    for (int v = 0; v < n; ++v) out << labels[rng() % 7] << "\n";
    std::set<std::pair<int, int>> edges;
    // Vertex v is tied to some vertex below it, which keeps the graph connected with n - 1 tree
    // edges, each stored as (smaller, larger).
    for (int v = 1; v < n; ++v) edges.insert({static_cast<int>(rng() % v), v});
    // Up to n / 3 chords are added. A pair with equal ends is dropped, and minmax puts the ends in
    // the order of the tree edges, so the set swallows a chord that repeats an edge. With n = 6
    // there are 5 tree edges and at most 2 chords, so 5 to 7 edges.
    for (int k = 0; k < n / 3; ++k) {
      int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
      if (a != b) edges.insert(std::minmax(a, b));
    }
    // The edge count can be written only now, because it is unknown until the set has dropped the
    // repeats.
    out << edges.size() << "\n";
    for (const auto& e : edges) out << e.first << " " << e.second << "\n";
  }
  // The complete graph comes last, at index `graphs`, so the dataset holds graphs + 1 graphs. Its
  // 15 edges are 6 * 5 / 2, one for each pair a < b in the loop below.
  out << "#" << graphs << "\n6\nC\nC\nC\nC\nC\nC\n15\n";
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b) out << a << " " << b << "\n";
  return out.str();
}

// Opened in binary mode so that the bytes reach the scratch copy unchanged. A file that cannot be
// opened fails the test here but still returns, with an empty text.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads from memory rather than from a path, so that generator output and datasets go through the
// same reader. It throws on text the reader rejects, which callers use as a check of its own.
std::vector<tessera_bench::named_graph> parse(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  return tessera_bench::read_graph_list(in, name);
}

// Keeps empty parts, also the one after a final separator, which getline alone would drop: "a,b,"
// gives "a", "b" and "". An empty text gives no part at all, not one empty part.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!text.empty() && text.back() == sep) parts.push_back("");
  return parts;
}

// One line of the manifest. source_vertex[v] is the vertex of the source graph that query vertex v
// was taken from, and source_graph is the position of that graph in the dataset, counted from 0.
// The numbers in relabelled are query vertices, not source vertices.
struct manifest_row {
  std::string file;
  std::size_t edges = 0, vertices = 0, source_graph = 0;
  std::string source_header;
  std::vector<std::size_t> source_vertex;
  std::vector<std::size_t> relabelled;  // with --no-answer
};

// The caller must say whether the run used --no-answer, since that adds a seventh column and
// changes the expected header line. A number that does not parse makes std::stoul throw, which
// fails the test as well.
std::vector<manifest_row> read_manifest(const std::string& text, bool no_answer = false) {
  std::vector<std::string> lines = split(text, '\n');
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            std::string("file\tedges\tvertices\tsource_graph\tsource_header\tsource_vertex_of_query_vertex") +
                (no_answer ? "\trelabelled_query_vertices" : ""));
  // split turns a final line break into one last empty part, so an empty last entry proves that
  // the break is there.
  EXPECT_EQ(lines.back(), "") << "the manifest ends with a line break";
  const std::size_t columns = no_answer ? 7 : 6;
  std::vector<manifest_row> rows;
  // Skips the header in front and the empty part at the end. The test is written as i + 1 < size
  // because size() - 1 would wrap round for an empty list.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string> f = split(lines[i], '\t');
    EXPECT_EQ(f.size(), columns) << lines[i];
    // The failure is already recorded. The row is skipped because the code below indexes the
    // columns by fixed position.
    if (f.size() != columns) continue;
    manifest_row r;
    r.file = f[0];
    r.edges = std::stoul(f[1]);
    r.vertices = std::stoul(f[2]);
    r.source_graph = std::stoul(f[3]);
    r.source_header = f[4];
    // An empty column gives an empty list, not an error, because split returns no parts for it.
    // Callers that need entries check for them separately.
    for (const std::string& v : split(f[5], ',')) r.source_vertex.push_back(std::stoul(v));
    if (no_answer)
      for (const std::string& v : split(f[6], ',')) r.relabelled.push_back(std::stoul(v));
    rows.push_back(r);
  }
  return rows;
}

// Depth-first walk from vertex 0 that compares the number of vertices reached with the number in
// the graph. The graph must have at least one vertex. A vertex is marked when it is pushed, not
// when it is popped, so it is counted once even if several neighbours lead to it.
bool connected(const tessera_bench::labelled_graph& g) {
  std::vector<char> seen(boost::num_vertices(g), 0);
  std::vector<std::size_t> stack{0};
  seen[0] = 1;
  std::size_t count = 1;
  while (!stack.empty()) {
    std::size_t v = stack.back();
    stack.pop_back();
    for (auto w : boost::make_iterator_range(boost::adjacent_vertices(v, g)))
      if (!seen[w]) {
        seen[w] = 1;
        ++count;
        stack.push_back(w);
      }
  }
  return count == seen.size();
}

// What check_queries has to expect from the options of a run. The defaults describe a plain
// --edges run, and a max_vertices of 0 means that no bound was given.
struct query_kind {
  bool in_vertices = false;  // sizes count vertices (files v<V>_<j>.txt)
  std::size_t max_vertices = 0;
  bool no_answer = false;  // labels may differ from the source where the manifest says
};

// Every property a drawn query must have, checked from the files alone:
// exact size, connected, simple, within the vertex bound, and an injective
// map onto its source graph that keeps every edge and every label (but the
// relabelled ones of a query without answer).
void check_queries(const scratch_dir& dir, const std::string& out_dir, const std::string& manifest,
                   const std::string& dataset, const std::vector<std::size_t>& sizes,
                   std::size_t count, query_kind kind = {}) {
  // The ASSERT checks below return from this function only. The calling test goes on after it, so
  // anything it does next must cope with a failed check.
  std::vector<tessera_bench::named_graph> data = parse(dir.read(dataset), dataset);
  std::vector<manifest_row> rows = read_manifest(dir.read(manifest), kind.no_answer);

  std::vector<std::string> expected_files;
  for (std::size_t size : sizes)
    for (std::size_t j = 0; j < count; ++j) {
      char name[32];
      // Builds the name from size and running number: size 8, number 3 gives q8_003.txt, or
      // v8_003.txt when sizes count vertices.
      std::snprintf(name, sizeof name, "%c%zu_%03zu.txt", kind.in_vertices ? 'v' : 'q', size, j);
      expected_files.push_back(name);
    }
  std::vector<std::string> listed;
  for (const manifest_row& r : rows) listed.push_back(r.file);
  // Compared before the sort below, since the manifest must follow the order of the sizes on the
  // command line: 6,10,9 lists the q6 files first.
  EXPECT_EQ(listed, expected_files) << "one manifest row per query, sizes in the order given";
  // The directory listing is in name order, not size order: q10_000.txt sorts before q6_000.txt,
  // so the expected names must be sorted the same way.
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(dir.files(out_dir), expected_files) << "nothing but the queries in " << out_dir;

  std::set<std::size_t> sources;
  // Set once a query is seen whose source vertices are not in ascending order.
  bool some_renumbered = false;
  for (const manifest_row& r : rows) {
    SCOPED_TRACE(r.file);
    std::string text = dir.read(out_dir + "/" + r.file);
    // The header line is the file name without its four-character ending, so q8_003.txt starts
    // with "#q8_003". Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(text.rfind("#" + r.file.substr(0, r.file.size() - 4) + "\n", 0), 0u);
    std::vector<tessera_bench::named_graph> parsed;
    ASSERT_NO_THROW(parsed = parse(text, r.file)) << "simple graph in the graph list format";
    ASSERT_EQ(parsed.size(), 1u);
    const tessera_bench::labelled_graph& q = parsed[0].graph;
    // The requested size is read back from the name, from after the letter up to the underscore:
    // q20_003.txt gives 20. The names were compared with the expected ones above, so this is the
    // size asked for.
    std::size_t size = std::stoul(r.file.substr(1, r.file.find('_') - 1));
    EXPECT_EQ(kind.in_vertices ? boost::num_vertices(q) : boost::num_edges(q), size);
    EXPECT_EQ(r.edges, boost::num_edges(q));
    EXPECT_EQ(r.vertices, boost::num_vertices(q));
    if (kind.max_vertices) {
      EXPECT_LE(boost::num_vertices(q), kind.max_vertices);
    }
    EXPECT_TRUE(connected(q));

    // Checked before data is indexed, because the number comes from the manifest under test. The
    // length check on source_vertex below does the same for the loops that follow.
    ASSERT_LT(r.source_graph, data.size());
    const tessera_bench::labelled_graph& g = data[r.source_graph].graph;
    EXPECT_EQ(r.source_header, data[r.source_graph].header);
    ASSERT_EQ(r.source_vertex.size(), boost::num_vertices(q));
    // Duplicates collapse in the set, so equal sizes mean that no two query vertices share a
    // source vertex.
    EXPECT_EQ(std::set<std::size_t>(r.source_vertex.begin(), r.source_vertex.end()).size(),
              r.source_vertex.size())
        << "injective";
    for (std::size_t v = 0; v < r.source_vertex.size(); ++v) {
      ASSERT_LT(r.source_vertex[v], boost::num_vertices(g));
      // A listed vertex must really differ from its source and an unlisted one must agree, so a
      // manifest that names too many or too few vertices fails either way.
      bool relabelled = std::count(r.relabelled.begin(), r.relabelled.end(), v) != 0;
      if (relabelled) {
        EXPECT_NE(q[v].label, g[r.source_vertex[v]].label) << "query vertex " << v;
      } else {
        EXPECT_EQ(q[v].label, g[r.source_vertex[v]].label) << "query vertex " << v;
      }
    }
    // Only query edges are looked up in the source. A source edge between two chosen vertices may
    // be absent from the query, so the query need not be an induced subgraph.
    for (auto e : boost::make_iterator_range(boost::edges(q))) {
      std::size_t a = boost::source(e, q), b = boost::target(e, q);
      EXPECT_TRUE(boost::edge(r.source_vertex[a], r.source_vertex[b], g).second)
          << "query edge " << a << " " << b;
    }
    sources.insert(r.source_graph);
    some_renumbered |= !std::is_sorted(r.source_vertex.begin(), r.source_vertex.end());
  }
  // A generator that always took the same graph, or kept the source order,
  // would pass every check above.
  EXPECT_GT(sources.size(), 1u);
  EXPECT_TRUE(some_renumbered);
}

TEST(MakeQueries, DrawsConnectedSubgraphsOfTheirSourceGraphs) {
  scratch_dir dir;
  dir.write("data.txt", random_dataset(1, 40));
  // Four sizes with 25 queries each, 100 in all. No --manifest is given, so the manifest is
  // expected beside the output directory under its name plus .manifest.tsv.
  run_result r = make_queries(
      {"data.txt", "q", "--edges", "1,3,8,20", "--count", "25", "--seed", "5"}, dir);
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.err, "");
  check_queries(dir, "q", "q.manifest.tsv", "data.txt", {1, 3, 8, 20}, 25);
}

TEST(MakeQueries, VertexBoundHoldsForEveryQuery) {
  scratch_dir dir;
  dir.write("data.txt", random_dataset(2, 30));
  // 10 edges on 5 vertices leave K5 as the only shape.
  run_result r = make_queries(
      {"data.txt", "out/", "--edges", "6,10,9", "--count", "12", "--max-vertices", "5",
       "--manifest", "m.tsv"},
      dir);
  ASSERT_EQ(r.status, 0) << r.describe();
  // The directory was given as "out/" and is read back as "out", and the manifest is the one named
  // by --manifest. The complete graph that random_dataset appends guarantees that a K5 exists.
  check_queries(dir, "out", "m.tsv", "data.txt", {6, 10, 9}, 12, {false, 5, false});
}

TEST(MakeQueries, SizesInVerticesKeepTheRingsClosedOnTheWay) {
  scratch_dir dir;
  dir.write("data.txt", random_dataset(6, 40));
  run_result r = make_queries({"data.txt", "q", "--vertices", "2,5,12", "--count", "20"}, dir);
  ASSERT_EQ(r.status, 0) << r.describe();
  check_queries(dir, "q", "q.manifest.tsv", "data.txt", {2, 5, 12}, 20, {true, 0, false});
  // Growing stops at the last vertex, not at a spanning tree.
  std::size_t with_ring = 0;
  // A connected graph on V vertices is a tree with V - 1 edges, so as many edges as vertices, or
  // more, means at least one ring. Each such query adds 1 to the sum.
  for (const manifest_row& m : read_manifest(dir.read("q.manifest.tsv")))
    with_ring += m.edges >= m.vertices;
  EXPECT_GT(with_ring, 0u);
}

// Negative queries: no graph holds them, by the bench's baseline and by the
// tool itself, and apart from the changed labels they are still subgraphs
// of their source graphs, with labels the dataset has.
TEST(MakeQueries, NoAnswerQueriesAreFoundInNoGraph) {
  // The two rows cover both ways of giving sizes. size_list repeats the numbers of the option text
  // for check_queries, so the two must be changed together.
  struct row {
    std::string dataset;
    std::vector<std::string> sizes;  // option and list
    query_kind kind;
    std::vector<std::size_t> size_list;
  };
  const std::vector<row> rows = {
      {random_dataset(7, 30), {"--edges", "4,8"}, {false, 0, true}, {4, 8}},
      {file_text(tessera_test::source_dir() + "/examples/molecules40.txt"), {"--vertices", "3,6,12"},
       {true, 0, true}, {3, 6, 12}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.sizes[0] + " " + c.sizes[1]);
    scratch_dir dir;
    dir.write("data.txt", c.dataset);
    std::vector<std::string> args = {"data.txt", "q", c.sizes[0], c.sizes[1], "--count", "8",
                                     "--no-answer"};
    run_result r = make_queries(args, dir);
    ASSERT_EQ(r.status, 0) << r.describe();
    check_queries(dir, "q", "q.manifest.tsv", "data.txt", c.size_list, 8, c.kind);

    std::vector<tessera_bench::named_graph> data = parse(dir.read("data.txt"), "data.txt");
    // Labels that occur somewhere in the dataset. A query with a label from outside it would be
    // without answer trivially, which the loop below rules out.
    std::set<std::string> alphabet;
    for (const auto& g : data)
      for (auto v : boost::make_iterator_range(boost::vertices(g.graph))) alphabet.insert(g.graph[v].label);
    std::vector<manifest_row> manifest = read_manifest(dir.read("q.manifest.tsv"), true);
    for (const manifest_row& m : manifest) {
      SCOPED_TRACE(m.file);
      // Without this check a manifest with an empty last column would pass, because check_queries
      // compares only the vertices that are listed.
      EXPECT_FALSE(m.relabelled.empty());
      tessera_bench::labelled_graph q = parse(dir.read("q/" + m.file), m.file).at(0).graph;
      for (auto v : boost::make_iterator_range(boost::vertices(q))) EXPECT_EQ(alphabet.count(q[v].label), 1u);
      // The first mode is enough here, since a single match in any graph already makes
      // matching_graphs nonzero.
      EXPECT_EQ(tessera_bench::count_in_dataset(q, data, tessera_bench::count_mode::first).matching_graphs, 0u);
    }

    dir.make_dir("res");
    run_result build = tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path());
    ASSERT_EQ(build.status, 0) << build.describe();
    run_result find = tessera_test::run_tool({"-fb", "-s", "data.txt", "q", "res/"}, dir.path());
    ASSERT_EQ(find.status, 0) << find.describe();
    std::vector<std::string> lines = split(dir.read("res/details_data.txt"), '\n');
    // One header line and one row per query. Unlike the manifest, this file has no line break
    // after its last row, or split would give one part more.
    ASSERT_EQ(lines.size(), manifest.size() + 1);
    // Column 4, counted from 0, is MatchingGraphs.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(split(lines[i], ',').at(4), "0") << lines[i];

    // The exact check gives up after a fixed amount of work, never after a
    // time, so a seed still gives the same queries.
    args[1] = "again";
    // args[1] is the output directory, so this repeats the same run, again without --seed, into
    // another place.
    ASSERT_EQ(make_queries(args, dir).status, 0);
    for (const std::string& f : dir.files("q")) EXPECT_EQ(dir.read("q/" + f), dir.read("again/" + f)) << f;
  }
}

TEST(MakeQueries, SameSeedGivesSameBytesOtherSeedDiffers) {
  scratch_dir dir;
  dir.write("data.txt", random_dataset(3, 30));
  const std::vector<std::string> base = {"--edges", "4,8", "--count", "20"};
  // The runs differ only in directory and seed, so a difference between their files can come from
  // nothing else.
  auto run_into = [&](const std::string& out, const std::string& seed) {
    std::vector<std::string> args = {"data.txt", out, "--seed", seed};
    args.insert(args.end(), base.begin(), base.end());
    run_result r = make_queries(args, dir);
    EXPECT_EQ(r.status, 0) << r.describe();
  };
  run_into("a", "42");
  run_into("b", "42");
  run_into("c", "43");
  // Two sizes with 20 queries each. The file names depend on size and number but not on the seed,
  // so all three listings must agree.
  ASSERT_EQ(dir.files("a").size(), 40u);
  ASSERT_EQ(dir.files("a"), dir.files("b"));
  ASSERT_EQ(dir.files("a"), dir.files("c"));
  std::size_t differing = 0;
  for (const std::string& f : dir.files("a")) {
    EXPECT_EQ(dir.read("a/" + f), dir.read("b/" + f)) << f;
    differing += dir.read("a/" + f) != dir.read("c/" + f);
  }
  EXPECT_EQ(dir.read("a.manifest.tsv"), dir.read("b.manifest.tsv"));
  // Two seeds may draw the same query by chance, most easily at 4 edges, so up to 9 of the 40
  // files may be equal.
  EXPECT_GT(differing, 30u) << "another seed draws other queries";

  // A second run into the same directory overwrites its own files.
  run_into("a", "43");
  // Directory a now holds what seed 43 gives, so it must equal c, byte for byte, with nothing left
  // of seed 42.
  for (const std::string& f : dir.files("a")) EXPECT_EQ(dir.read("a/" + f), dir.read("c/" + f));
}

// Self loops and repeated edges are no query edges, and a graph whose
// edges are split over small components cannot hold a large query.
TEST(MakeQueries, DrawsOnlyFromComponentsLargeEnough) {
  // The first graph lists 8 edges, but "1 1" is a self loop and "4 3" repeats "3 4". That leaves 6
  // edges in two components of 3 each. The path has 5 edges in one component, which makes it the
  // only source for sizes 4 and 5.
  const char* dataset = R"(#two_triangles
6
C
C
C
N
N
N
8
0 1
1 2
2 0
1 1
3 4
4 5
5 3
4 3
#path
6
C
N
O
C
C
H
5
0 1
1 2
2 3
3 4
4 5
)";
  scratch_dir dir;
  dir.write("data.txt", dataset);

  run_result r = make_queries({"data.txt", "q4", "--edges", "4,5", "--count", "10"}, dir);
  ASSERT_EQ(r.status, 0) << r.describe();
  // Counting the 8 listed edges, or the 6 distinct ones, instead of those of a single component
  // would let graph 0 through here.
  for (const manifest_row& row : read_manifest(dir.read("q4.manifest.tsv"))) {
    EXPECT_EQ(row.source_graph, 1u) << row.file;
    EXPECT_EQ(row.source_header, "#path");
  }

  r = make_queries({"data.txt", "q3", "--edges", "3", "--count", "40"}, dir);
  ASSERT_EQ(r.status, 0) << r.describe();
  std::set<std::size_t> sources;
  for (const manifest_row& row : read_manifest(dir.read("q3.manifest.tsv"))) {
    sources.insert(row.source_graph);
    // The bench reader rejects self loops and repeated edges.
    EXPECT_NO_THROW(parse(dir.read("q3/" + row.file), row.file));
  }
  // Both graphs have a component with 3 edges, and 40 draws are expected to reach each of them.
  EXPECT_EQ(sources, (std::set<std::size_t>{0, 1}));

  // Size 4 could be drawn and stands first in the list, but size 6 cannot. The two triangles have
  // 6 edges together, yet none of their components has more than 3, so the largest number reported
  // is the path's 5.
  r = make_queries({"data.txt", "q6", "--edges", "4,6"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot draw queries with 6 edges: no graph of 'data.txt' has a connected "
                       "component with that many edges (the largest has 5)"),
            std::string::npos)
      << r.describe();
  EXPECT_FALSE(dir.exists("q6")) << "nothing is written when a size cannot be drawn";
}

TEST(MakeQueries, ErrorsNameWhatFailedAndWriteNothing) {
  // A path of three vertices and two edges, the valid dataset for the rows where the arguments or
  // the sizes are at fault.
  const std::string good = "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n";
  struct row {
    std::string dataset;  // written as data.txt
    std::vector<std::string> args;
    // A part of the expected error text, not the whole of it, so some rows give only the telling
    // piece, such as "got '0'".
    std::string message;
  };
  const std::vector<row> rows = {
      {good, {}, "expected DATASET and OUTDIR, got 0 paths"},
      {good, {"data.txt"}, "expected DATASET and OUTDIR, got 1 paths"},
      {good, {"data.txt", "q", "extra"}, "expected DATASET and OUTDIR, got 3 paths"},
      {good, {"data.txt", "q", "--edges", ""}, "--edges needs a list like 4,8,16,32, got ''"},
      {good, {"data.txt", "q", "--edges", "1,,2"}, "--edges needs a whole number from 1 to 65535, got ''"},
      {good, {"data.txt", "q", "--edges", "1,"}, "--edges needs a list"},
      {good, {"data.txt", "q", "--edges", "0"}, "got '0'"},
      {good, {"data.txt", "q", "--edges", "two"}, "got 'two'"},
      {good, {"data.txt", "q", "--edges", "2,1,2"}, "--edges lists 2 twice"},
      {good, {"data.txt", "q", "--count", "0"}, "--count needs a whole number from 1"},
      {good, {"data.txt", "q", "--count"}, "--count needs a value"},
      {good, {"data.txt", "q", "--seed", "-1"}, "--seed needs a whole number from 0 to 4294967295"},
      {good, {"data.txt", "q", "--seed", "4294967296"}, "got '4294967296'"},
      {good, {"data.txt", "q", "--max-vertices", "1"}, "--max-vertices needs a whole number from 2"},
      {good, {"data.txt", "q", "--colour", "red"}, "unknown option '--colour'"},
      {good, {"data.txt", "q", "--colour"}, "unknown option '--colour'"},
      {good, {"absent.txt", "q"}, "cannot read dataset 'absent.txt': No such file or directory"},
      {"", {"data.txt", "q"}, "dataset 'data.txt' holds no graph"},
      {"\n  \n", {"data.txt", "q"}, "dataset 'data.txt' holds no graph"},
      {"\n5\n", {"data.txt", "q"}, "malformed dataset: data.txt:2: expected a header line starting with '#', found '5'"},
      {"#0\nthree\n", {"data.txt", "q"}, "data.txt:2: expected the vertex count, found 'three'"},
      {"#0\n3x\n", {"data.txt", "q"}, "data.txt:2: expected the vertex count, found '3x'"},
      {"#0\n0\n", {"data.txt", "q"}, "data.txt:2: the vertex count must be at least 1"},
      {"#0\n2\nC\nC\n0\n", {"data.txt", "q"}, "data.txt:5: the edge count must be at least 1"},
      {"#0\n2\nC\nC\n1\n0 2\n", {"data.txt", "q"}, "data.txt:6: vertex number out of range 0..1 in edge '0 2'"},
      {"#0\n2\nC\nC\n1\n0 -1\n", {"data.txt", "q"}, "data.txt:6: expected two vertex numbers, found '0 -1'"},
      {"#0\n2\nC\nC\n1\n0\n", {"data.txt", "q"}, "data.txt:6: expected an edge 'a b', found '0'"},
      {good + "#1\n2\nC\nC\n2\n0 1\n", {"data.txt", "q"}, "data.txt:15: unexpected end of file, expected the edge 1"},
      {"#0\n4\nC\n", {"data.txt", "q"}, "data.txt:4: unexpected end of file, expected the label of vertex 1"},
      {good, {"data.txt", "q", "--edges", "3"}, "cannot draw queries with 3 edges: no graph of 'data.txt' has a connected component with that many edges (the largest has 2)"},
      {good, {"data.txt", "q", "--edges", "2", "--max-vertices", "2"}, "cannot draw queries with 2 edges on at most 2 vertices: a simple graph on 2 vertices has at most 1 edges"},
      {good, {"data.txt", "data.txt", "--edges", "2"}, "cannot write to 'data.txt': it is not a directory"},
      {good, {"data.txt", "data.txt/q", "--edges", "2"}, "cannot create 'data.txt/q'"},
      {good, {"data.txt", "full", "--edges", "2"}, "'full' already holds 'notes.txt', which this run does not write"},
      {good, {"data.txt", "q", "--edges", "2", "--manifest", "q/m.tsv"}, "the manifest 'q/m.tsv' must not be inside 'q'"},
      {good, {"data.txt", "q", "--edges", "2", "--manifest", "nowhere/m.tsv"}, "cannot write 'nowhere/m.tsv'"},
      {good, {"data.txt", "/"}, "cannot place the manifest beside '/': give --manifest FILE"},
      {good, {"data.txt", "q", "--vertices", "1"}, "--vertices needs a whole number from 2 to 65535, got '1'"},
      {good, {"data.txt", "q", "--vertices", "2,3,2"}, "--vertices lists 2 twice"},
      {good, {"data.txt", "q", "--edges", "2", "--vertices", "3"}, "--edges and --vertices exclude each other"},
      {good, {"data.txt", "q", "--vertices", "3", "--max-vertices", "3"}, "--max-vertices bounds queries sized in edges"},
      {good, {"data.txt", "q", "--vertices", "4"}, "cannot draw queries with 4 vertices: no graph of 'data.txt' has a connected component with that many vertices (the largest has 3)"},
      {"#0\n3\nC\nC\nC\n2\n0 1\n1 2\n", {"data.txt", "q", "--edges", "1", "--no-answer"},
       "cannot draw a query with 1 edges that no graph of 'data.txt' contains: 100 shapes with up to 20 label changes each were all found, or not decided, by the exact search (the dataset has a single label)"},
  };
  for (const row& c : rows) {
    std::string shown;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE("make-queries" + shown + " on " + c.dataset);
    scratch_dir dir;
    dir.write("data.txt", c.dataset);
    // Present in each run, though only the row with the output directory "full" is about it. The
    // file listing at the end shows that it is still there.
    dir.write("full/notes.txt", "not a query");
    run_result r = make_queries(c.args, dir);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.describe();
    EXPECT_EQ(r.err.rfind("make-queries: ", 0), 0u) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("q.manifest.tsv"));
    // Only the two input files may remain, whatever output directory or manifest name the row
    // used.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"data.txt", "full/notes.txt"}));
  }
}

TEST(MakeQueries, HelpGoesToStandardOutput) {
  scratch_dir dir;
  run_result r = make_queries({"--help"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: make-queries DATASET OUTDIR", 0), 0u) << r.describe();
}

// The point of the generator: the tool must find every query at least in its
// source graph, and (cross-checked with Boost's VF2) in exactly the graphs
// that hold it, with the capped match counts of a run without match files.
TEST(MakeQueries, ToolFindsEveryQueryInItsSourceGraph) {
  // The dataset is held as text, so generated graphs and the example file take the same way
  // through data.txt. The sizes are passed to --edges as they stand.
  struct row {
    std::string dataset;  // text of data.txt
    std::string edges;
  };
  const std::vector<row> rows = {
      {random_dataset(4, 30), "2,4,8"},
      {file_text(tessera_test::source_dir() + "/examples/molecules40.txt"), "4,8,16"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE("sizes " + c.edges);
    scratch_dir dir;
    dir.write("data.txt", c.dataset);
    run_result r = make_queries({"data.txt", "q", "--edges", c.edges, "--count", "10"}, dir);
    ASSERT_EQ(r.status, 0) << r.describe();

    dir.make_dir("res");
    run_result build = tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path());
    // The skip leaves the whole test, not only this row. The database file is looked for in the
    // working directory, not in res/.
    if (build.status != 0 || !dir.exists("database.data"))
      GTEST_SKIP() << "the tool's build command does not work yet:\n" << build.describe();
    run_result find = tessera_test::run_tool({"-fb", "-s", "data.txt", "q", "res/"}, dir.path());
    ASSERT_EQ(find.status, 0) << find.describe();

    std::vector<std::string> lines = split(dir.read("res/details_data.txt"), '\n');
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,"
                        "TotalTime,Comparions");
    // Keyed by query file name, so the order of the rows does not matter. A name that appeared
    // twice would collapse into one entry and fail the size comparison with the manifest below.
    std::map<std::string, std::vector<std::string>> details;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> f = split(lines[i], ',');
      ASSERT_EQ(f.size(), 8u) << lines[i];
      details[f[0]] = f;
    }

    std::vector<tessera_bench::named_graph> data = parse(dir.read("data.txt"), "data.txt");
    std::vector<manifest_row> manifest = read_manifest(dir.read("q.manifest.tsv"));
    ASSERT_EQ(details.size(), manifest.size());
    for (const manifest_row& m : manifest) {
      SCOPED_TRACE(m.file);
      ASSERT_EQ(details.count(m.file), 1u);
      const std::vector<std::string>& f = details[m.file];
      long candidates = std::stol(f[3]), matching = std::stol(f[4]), matches = std::stol(f[5]);
      EXPECT_GE(matching, 1) << "the source graph " << m.source_graph << " holds the query";
      // The matcher runs only on graphs that pass the filter, so fewer candidates than matching
      // graphs would mean that the counts contradict each other.
      EXPECT_GE(candidates, matching);

      tessera_bench::labelled_graph q = parse(dir.read("q/" + m.file), m.file).at(0).graph;
      // Asks the independent counter about the source graph alone. If this fails, the query itself
      // is wrong and not the tool's search.
      EXPECT_GE(tessera_bench::count_monomorphisms(q, data[m.source_graph].graph,
                                                   tessera_bench::count_mode::first),
                1u);
      tessera_bench::query_counts expected =
          tessera_bench::count_in_dataset(q, data, tessera_bench::count_mode::capped);
      // Exact equality, not just a lower bound: a graph that the filter wrongly drops makes the
      // count too small, and a false match makes it too large.
      EXPECT_EQ(static_cast<std::uint64_t>(matching), expected.matching_graphs);
      EXPECT_EQ(static_cast<std::uint64_t>(matches), expected.matches);
    }
  }
}

// A dataset whose edge lines carry labels gives queries whose edges carry
// the label of their source edge, and otherwise the very queries of the
// same dataset without labels: the labels change no draw.
TEST(MakeQueries, EdgeLabelsOfTheSourceEdgesGoIntoTheQueries) {
  const std::string plain = random_dataset(6, 30);
  // Every edge "a b" gets the label "e<min>-<max>", so a query edge tells
  // which source edge it is.
  std::string labelled;
  {
    std::istringstream in(plain);
    std::string line;
    // The state is what the next line holds: 0 a header, 1 the vertex count, 2 a vertex label, 3
    // the edge count, 4 an edge. The two counters tell when a section ends. A graph needs at least
    // one vertex for state 2 to end, which random_dataset guarantees.
    int edges_left = 0, state = 0, vertices_left = 0;
    while (std::getline(in, line)) {
      if (state == 0 && !line.empty() && line[0] == '#') {
        state = 1;
      } else if (state == 1) {
        vertices_left = std::stoi(line);
        state = 2;
      } else if (state == 2) {
        if (--vertices_left == 0) state = 3;
      } else if (state == 3) {
        edges_left = std::stoi(line);
        state = edges_left == 0 ? 0 : 4;
      } else if (state == 4) {
        std::istringstream e(line);
        int a = 0, b = 0;
        e >> a >> b;
        // Putting the smaller end first makes the label independent of the order in which an edge
        // is written: both "2 5" and "5 2" get e2-5.
        line += " e" + std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
        if (--edges_left == 0) state = 0;
      }
      // Lines other than edges are copied unchanged, so the two datasets differ in nothing but the
      // edge labels.
      labelled += line + "\n";
    }
  }
  scratch_dir with, without;
  with.write("data.txt", labelled);
  without.write("data.txt", plain);
  const std::vector<std::string> args = {"data.txt", "q", "--edges", "1,4,9", "--count", "8",
                                         "--seed", "11"};
  run_result r1 = make_queries(args, with), r2 = make_queries(args, without);
  ASSERT_EQ(r1.status, 0) << r1.describe();
  ASSERT_EQ(r2.status, 0) << r2.describe();
  // Equal manifests mean the same source graphs, the same vertices and the same numbering, so the
  // query files can be compared line by line.
  EXPECT_EQ(with.read("q.manifest.tsv"), without.read("q.manifest.tsv"));

  std::size_t labelled_edges = 0;
  for (const manifest_row& m : read_manifest(with.read("q.manifest.tsv"))) {
    SCOPED_TRACE(m.file);
    const std::vector<std::string> lines = split(with.read("q/" + m.file), '\n');
    const std::vector<std::string> bare = split(without.read("q/" + m.file), '\n');
    ASSERT_EQ(lines.size(), bare.size());
    // Index of the first edge line: the header, the vertex count, one line per vertex and the edge
    // count come before it. With 5 vertices that is index 8.
    const std::size_t first_edge = 3 + m.vertices;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The empty part after the final line break is compared here too, and not parsed as an edge.
      if (i < first_edge || lines[i].empty()) {
        EXPECT_EQ(lines[i], bare[i]);
        continue;
      }
      std::istringstream e(lines[i]);
      std::size_t a = 0, b = 0;
      std::string label;
      e >> a >> b >> label;
      // Putting the line together again from its three fields shows that it holds nothing else:
      // single spaces, and no text after the label.
      EXPECT_EQ(std::to_string(a) + " " + std::to_string(b) + " " + label, lines[i]);
      EXPECT_EQ(std::to_string(a) + " " + std::to_string(b), bare[i]);
      // The label names source vertices while the line names query vertices, so both ends go
      // through the manifest first. Query edge "0 1" with source vertices 7 and 3 must carry e3-7.
      const std::size_t sa = m.source_vertex.at(a), sb = m.source_vertex.at(b);
      EXPECT_EQ(label, "e" + std::to_string(std::min(sa, sb)) + "-" + std::to_string(std::max(sa, sb)));
      ++labelled_edges;
    }
  }
  // Eight queries of each size give 8 * 14 = 112 edges, which shows that the loop above did check
  // each edge and skipped none.
  EXPECT_EQ(labelled_edges, 8u * (1 + 4 + 9));
}

}  // namespace
