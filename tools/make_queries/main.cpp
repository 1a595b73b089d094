// make-queries: draws query graphs for the find benchmark from a dataset.
//
// Every query is a connected subgraph (not vertex-induced) of one dataset
// graph, so that graph is always an answer; the manifest records which graph
// and which of its vertices, for checking a search tool against it.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/make_queries/containment_check.h"
#include "tools/make_queries/graph_list.h"
#include "tools/make_queries/query_drawer.h"

namespace fs = std::filesystem;
using namespace make_queries;

namespace {

// Growths tried per query before a vertex bound is declared too tight.
const std::size_t kAttemptsPerQuery = 1000;

// Queries without an answer: shapes drawn per query, label changes tried per
// shape, and the label tests one exact check may make before it gives up.
const std::size_t kNoAnswerShapes = 100;
const std::size_t kRelabelsPerShape = 20;
// One budget covers the whole dataset in a single check, not one graph.
const std::uint64_t kCheckBudget = 50000000;

const char* const kUsage =
    "usage: make-queries DATASET OUTDIR [--edges E1,E2,... | --vertices V1,V2,...]\n"
    "                    [--count N] [--seed S] [--max-vertices V] [--no-answer]\n"
    "                    [--manifest FILE]\n"
    "\n"
    "Draws N connected subgraphs with exactly E edges for every E from random\n"
    "graphs of DATASET (graph list format) and writes each to OUTDIR as\n"
    "q<E>_<j>.txt. The manifest (default: OUTDIR.manifest.tsv, beside OUTDIR,\n"
    "since the search tool reads every file of OUTDIR as a query) tells the\n"
    "source graph and source vertices of every query.\n"
    "\n"
    "  --edges E1,E2,...  query sizes in edges (default 4,8,16,32)\n"
    "  --vertices V1,...  query sizes in vertices instead, 2 or more: the edges\n"
    "                     taken while growing to V vertices (files v<V>_<j>.txt)\n"
    "  --no-answer        queries that no graph of DATASET contains: each drawn\n"
    "                     query has labels of single vertices changed to other\n"
    "                     labels of DATASET until an exact search finds it in no\n"
    "                     graph; the manifest names the changed vertices\n"
    "  --count N          queries per size (default 100)\n"
    "  --seed S           seed of the random draws, 0..4294967295 (default 1)\n"
    "  --max-vertices V   at most V vertices per query (default: no bound)\n"
    "  --manifest FILE    where to write the manifest\n";

// Separate from run_error so that main can print the usage text for a wrong command line and leave
// it out for failures of the run itself.
class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class run_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct settings {
  std::string dataset;
  fs::path out_dir;
  // Counts edges, or vertices when sizes_in_vertices is set; the values are distinct because
  // parse_sizes refuses repeats.
  std::vector<std::size_t> sizes{4, 8, 16, 32};
  bool sizes_in_vertices = false;
  bool no_answer = false;
  std::size_t count = 100;
  std::uint32_t seed = 1;
  std::size_t max_vertices = 0;  // 0: no bound
  fs::path manifest;
};

std::uint64_t parse_number(const std::string& option, const std::string& text, std::uint64_t low,
                           std::uint64_t high) {
  // Nineteen digits at most: the largest such number, 9999999999999999999, still fits in 64 bits,
  // so stoull cannot overflow and throw an exception of its own.
  bool digits = !text.empty() && text.size() <= 19;
  // Signs and blanks fail here; stoull alone would accept " 7" and "-1".
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  std::uint64_t value = digits ? std::stoull(text) : 0;
  if (!digits || value < low || value > high)
    throw usage_error(option + " needs a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high) + ", got '" + text + "'");
  return value;
}

std::vector<std::size_t> parse_sizes(const std::string& option, const std::string& text,
                                     std::size_t low) {
  std::vector<std::size_t> sizes;
  std::set<std::size_t> seen;
  std::stringstream items(text);
  std::string item;
  // getline yields no item after a trailing comma, so "4,8," would pass as two sizes if it were
  // not refused here. An empty item elsewhere, as in "4,,8", reaches parse_number and fails there.
  if (text.empty() || text.back() == ',')
    throw usage_error(option + " needs a list like 4,8,16,32, got '" + text + "'");
  while (std::getline(items, item, ',')) {
    std::size_t size = parse_number(option, item, low, 65535);
    // Compares values, not text, so "4,04" is a repeat too. A repeated size would give two sets of
    // queries the same file names.
    if (!seen.insert(size).second) throw usage_error(option + " lists " + item + " twice");
    sizes.push_back(size);
  }
  return sizes;
}

// The manifest must stay out of OUTDIR, where the search tool would take it
// for a query: by default it sits beside OUTDIR.
fs::path default_manifest(const fs::path& out_dir) {
  auto trimmed = [](fs::path p) {
    p = p.lexically_normal();
    if (!p.has_filename()) p = p.parent_path();  // "queries/" names "queries"
    return p;
  };
  fs::path dir = trimmed(out_dir);
  // "." and ".." have no name to build on, so the absolute path supplies one: "." in /data/run
  // becomes /data/run and the manifest /data/run.manifest.tsv.
  if (dir.empty() || dir.filename() == "." || dir.filename() == "..")
    dir = trimmed(fs::absolute(out_dir));
  // The root directory ends here, as it has no name even when absolute.
  if (!dir.has_filename() || dir.filename() == "." || dir.filename() == "..")
    throw usage_error("cannot place the manifest beside '" + out_dir.string() +
                      "': give --manifest FILE");
  return dir.parent_path() / (dir.filename().string() + ".manifest.tsv");
}

// Options and paths may come in any order, so checks that involve several of them wait until the
// loop is over. A repeated option overwrites the earlier value: "--count 5 --count 7" gives 7.
settings parse_arguments(int argc, char** argv) {
  settings s;
  std::vector<std::string> positional;
  bool manifest_given = false, edges_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-answer") {
      s.no_answer = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is not taken as an option and counts as a path.
      static const std::set<std::string> known = {"--edges", "--vertices", "--count", "--seed",
                                                  "--max-vertices", "--manifest"};
      // Tested before the value is fetched, so a mistyped option at the end is reported as unknown
      // and not as lacking a value.
      if (!known.count(arg)) throw usage_error("unknown option '" + arg + "'");
      if (i + 1 >= argc) throw usage_error(arg + " needs a value");
      // Takes the next argument whatever it looks like: in "--count --seed" the text "--seed"
      // becomes the value, and parse_number refuses it.
      std::string value = argv[++i];
      if (arg == "--edges") {
        s.sizes = parse_sizes(arg, value, 1);
        edges_given = true;
      } else if (arg == "--vertices") {
        s.sizes = parse_sizes(arg, value, 2);
        s.sizes_in_vertices = true;
      } else if (arg == "--count") {
        s.count = parse_number(arg, value, 1, 1000000);
      } else if (arg == "--seed") {
        s.seed = static_cast<std::uint32_t>(parse_number(arg, value, 0, 4294967295u));
      } else if (arg == "--max-vertices") {
        s.max_vertices = parse_number(arg, value, 2, 65535);
      } else if (arg == "--manifest") {
        if (value.empty()) throw usage_error("--manifest needs a file name");
        s.manifest = value;
        manifest_given = true;
      }
    } else {
      positional.push_back(arg);
    }
  }
  if (edges_given && s.sizes_in_vertices)
    throw usage_error("--edges and --vertices exclude each other: give the sizes one way");
  // The option accepts 2 or more, so a value other than 0 means it was given.
  if (s.sizes_in_vertices && s.max_vertices != 0)
    throw usage_error("--max-vertices bounds queries sized in edges; with --vertices the size is the bound");
  if (positional.size() != 2)
    throw usage_error("expected DATASET and OUTDIR, got " + std::to_string(positional.size()) +
                      " paths");
  s.dataset = positional[0];
  s.out_dir = positional[1];
  if (s.out_dir.empty()) throw usage_error("OUTDIR is empty");
  // Comes after the test for an empty OUTDIR, since the default name is derived from that path.
  if (!manifest_given) s.manifest = default_manifest(s.out_dir);
  return s;
}

std::string query_name(const char* prefix, std::size_t size, std::size_t index,
                       std::size_t count) {
  std::string number = std::to_string(index);
  // Wide enough for the highest index, so names of one size sort in drawing order. With count 100
  // index 7 gives q8_007; with count 10000 the highest index is 9999 and it gives q8_0007. The
  // index must be below count, or the padding length could wrap around; count itself is at least
  // 1.
  std::size_t width = std::max<std::size_t>(3, std::to_string(count - 1).size());
  return prefix + std::to_string(size) + "_" + std::string(width - number.size(), '0') + number;
}

struct named_query {
  std::string name;  // without ".txt"
  drawn_query query;
  // Starts as the source labels and is what gets written; relabelling changes this copy and leaves
  // the dataset alone.
  std::vector<std::string> labels;  // per query vertex
  std::vector<int> relabelled;      // query vertices whose label is not the source's
};

std::vector<std::string> source_labels(const drawn_query& q, const std::vector<labelled_graph>& graphs) {
  std::vector<std::string> labels;
  // Position i of source_vertex is query vertex i and holds its vertex number in the source graph,
  // so the labels come out in query order.
  for (int v : q.source_vertex) labels.push_back(graphs[q.source_graph].labels[static_cast<std::size_t>(v)]);
  return labels;
}

// The labels of the dataset in the order first met, for relabelling: a
// label no graph has would be turned away by any filter and measure nothing.
std::vector<std::string> label_alphabet(const std::vector<labelled_graph>& graphs) {
  std::vector<std::string> alphabet;
  std::set<std::string> seen;
  for (const labelled_graph& g : graphs)
    for (const std::string& label : g.labels)
      if (seen.insert(label).second) alphabet.push_back(label);
  return alphabet;
}

// Changes the label of one random vertex at a time (to another label of the
// dataset) until the exact check finds the query in no graph. False when no
// change of this shape got there.
bool relabel_until_no_answer(named_query& q, const std::vector<std::string>& alphabet,
                             const containment_check& check, random_source& rng) {
  // With a single label there is nothing to change to, and the draw below would have an empty
  // range.
  if (alphabet.size() < 2) return false;
  const std::vector<std::string> source = q.labels;
  // Changes pile up: each step starts from the labels the last one left, so later steps can move
  // further from the source. On failure q.labels stays changed, and draw_all sets it anew for the
  // next shape.
  for (std::size_t step = 0; step < kRelabelsPerShape; ++step) {
    std::size_t v = rng.below(q.labels.size());
    std::size_t pick = rng.below(alphabet.size() - 1);
    // Uniform over the labels other than the present one.
    auto present = std::find(alphabet.begin(), alphabet.end(), q.labels[v]) - alphabet.begin();
    // The draw covers one label fewer than the alphabet, and picks from the present label onwards
    // shift up by one. With C, N, O, S and N present (index 1), picks 0, 1, 2 become C, O, S.
    if (static_cast<std::ptrdiff_t>(pick) >= present) ++pick;
    q.labels[v] = alphabet[pick];
    // An undecided check counts as a failure like a found one, because the query may still have an
    // answer; the next step then changes another label.
    if (check.find(q.labels, q.query.edges, kCheckBudget) == containment_check::answer::none) {
      q.relabelled.clear();
      // Compared with the source at the end instead of noted per step, so a vertex changed twice
      // is listed once and one changed back to its source label is not listed.
      for (std::size_t w = 0; w < source.size(); ++w)
        if (q.labels[w] != source[w]) q.relabelled.push_back(static_cast<int>(w));
      return true;
    }
  }
  return false;
}

std::vector<named_query> draw_all(const settings& s, const std::vector<labelled_graph>& graphs) {
  query_drawer drawer(graphs);
  const char* unit = s.sizes_in_vertices ? " vertices" : " edges";
  // All sizes are tested before the first draw, so an impossible size at the end of the list fails
  // at once and not after long work on the others.
  for (std::size_t size : s.sizes) {
    if (s.sizes_in_vertices) {
      if (drawer.largest_component_vertices() < size)
        throw run_error("cannot draw queries with " + std::to_string(size) + " vertices: no graph of '" +
                        s.dataset + "' has a connected component with that many vertices (the largest has " +
                        std::to_string(drawer.largest_component_vertices()) + ")");
      continue;
    }
    if (drawer.largest_component_edges() < size)
      throw run_error("cannot draw queries with " + std::to_string(size) + " edges: no graph of '" +
                      s.dataset + "' has a connected component with that many edges (the largest has " +
                      std::to_string(drawer.largest_component_edges()) + ")");
    // With at most 5 vertices the limit is 5 * 4 / 2 = 10, so 11 edges are refused here without
    // trying any growth.
    if (s.max_vertices != 0 && size > s.max_vertices * (s.max_vertices - 1) / 2)
      throw run_error("cannot draw queries with " + std::to_string(size) + " edges on at most " +
                      std::to_string(s.max_vertices) + " vertices: a simple graph on " +
                      std::to_string(s.max_vertices) + " vertices has at most " +
                      std::to_string(s.max_vertices * (s.max_vertices - 1) / 2) + " edges");
  }

  // One generator serves all queries in sequence, so what a query gets depends on the draws made
  // before it. Changing the order of the loops or adding a draw changes the output for a given
  // seed.
  random_source rng(s.seed);
  // Stays null without --no-answer, which spares a second, coded copy of the dataset.
  std::unique_ptr<containment_check> check;
  std::vector<std::string> alphabet;
  if (s.no_answer) {
    check.reset(new containment_check(graphs));
    alphabet = label_alphabet(graphs);
  }
  std::vector<named_query> queries;
  for (std::size_t size : s.sizes) {
    for (std::size_t j = 0; j < s.count; ++j) {
      named_query q;
      q.name = query_name(s.sizes_in_vertices ? "v" : "q", size, j, s.count);
      // Without --no-answer the first shape drawn ends this loop. Otherwise it ends when
      // relabelling succeeds, or with an error once shapes 0 to 99 have failed, after at most 100
      // * 20 = 2000 exact checks.
      for (std::size_t shape = 0;; ++shape) {
        if (s.no_answer && shape == kNoAnswerShapes)
          throw run_error("cannot draw a query with " + std::to_string(size) + unit +
                          " that no graph of '" + s.dataset + "' contains: " +
                          std::to_string(kNoAnswerShapes) + " shapes with up to " +
                          std::to_string(kRelabelsPerShape) +
                          " label changes each were all found, or not decided, by the exact search" +
                          (alphabet.size() < 2 ? " (the dataset has a single label)" : ""));
        if (s.sizes_in_vertices) {
          // No result is tested here; the component check above has already made sure that a
          // component with enough vertices exists.
          drawer.draw_vertices(size, rng, q.query);
        } else if (!drawer.draw(size, s.max_vertices, kAttemptsPerQuery, rng, q.query)) {
          throw run_error("cannot draw a query with " + std::to_string(size) + " edges on at most " +
                          std::to_string(s.max_vertices) + " vertices from '" + s.dataset + "': " +
                          std::to_string(kAttemptsPerQuery) +
                          " random growths in a row exceeded the vertex bound (it may be too tight for "
                          "this dataset)");
        }
        // Labels are taken afresh for every shape, which drops the changes of a failed
        // relabelling.
        q.labels = source_labels(q.query, graphs);
        // The order of the operands matters: check may be dereferenced only when no_answer is set.
        if (!s.no_answer || relabel_until_no_answer(q, alphabet, *check, rng)) break;
      }
      queries.push_back(std::move(q));
    }
  }
  return queries;
}

// OUTDIR may hold this run's own files from an earlier run and
// subdirectories, which the search tool skips. Any other file would be run
// as one more query and mix foreign rows into the reports.
void prepare_out_dir(const settings& s, const std::vector<named_query>& queries) {
  std::error_code ec;
  if (fs::exists(s.out_dir, ec)) {
    if (!fs::is_directory(s.out_dir, ec))
      throw run_error("cannot write to '" + s.out_dir.string() + "': it is not a directory");
    // Built from the queries already drawn, so the names depend on the present sizes and count.
    // After a run with --count 100, one with --count 50 into the same directory stops at a
    // leftover such as q4_050.txt.
    std::set<std::string> ours;
    for (const named_query& q : queries) ours.insert(q.name + ".txt");
    for (const fs::directory_entry& entry : fs::directory_iterator(s.out_dir, ec)) {
      if (entry.is_directory(ec)) continue;
      std::string leaf = entry.path().filename().string();
      if (!ours.count(leaf))
        throw run_error("'" + s.out_dir.string() + "' already holds '" + leaf +
                        "', which this run does not write; the search tool would run it as a "
                        "query too: use a new or empty directory");
    }
    // A directory that cannot be opened gives an iterator already at its end, so the loop is
    // skipped and the failure shows in ec.
    if (ec) throw run_error("cannot list '" + s.out_dir.string() + "': " + ec.message());
  }

  // A bare file name has an empty parent path, which stands for the current directory.
  fs::path manifest_dir = s.manifest.has_parent_path() ? s.manifest.parent_path() : fs::path(".");
  std::error_code ec_manifest, ec_out;
  // Resolves links and ".." and accepts paths that do not exist yet, so different spellings of one
  // directory compare equal: a manifest at out/../out/m.tsv is caught for OUTDIR out.
  fs::path manifest_place = fs::weakly_canonical(manifest_dir, ec_manifest);
  fs::path out_place = fs::weakly_canonical(s.out_dir, ec_out);
  // Compares the manifest's own directory, so a place in a subdirectory of OUTDIR passes, which
  // fits the tool skipping subdirectories.
  if (!ec_manifest && !ec_out && manifest_place == out_place)
    throw run_error("the manifest '" + s.manifest.string() + "' must not be inside '" +
                    s.out_dir.string() + "': the search tool would read it as a query");

  // Comes after the checks, so a refused run creates nothing. An existing directory is no error,
  // and missing parents are made too, among them the one the default manifest goes into.
  fs::create_directories(s.out_dir, ec);
  if (ec) throw run_error("cannot create '" + s.out_dir.string() + "': " + ec.message());
}

void open_for_writing(std::ofstream& out, const fs::path& path) {
  // Binary mode keeps line ends as a bare newline on every platform.
  out.open(path, std::ios::binary | std::ios::trunc);
  if (!out) throw run_error("cannot write '" + path.string() + "': " + std::strerror(errno));
}

void finish_writing(std::ofstream& out, const fs::path& path) {
  // Closing flushes the buffer, so an error such as a full disk may show up only now; the stream
  // has to be tested after it.
  out.close();
  if (!out) throw run_error("cannot write '" + path.string() + "'");
}

// Builds a record in the layout read_graph_list accepts: for two vertices C and O joined by one
// edge the lines are #q1_000, 2, C, O, 1, 0 1. An empty label becomes a blank line, which reads
// back as an empty label.
std::string query_text(const named_query& q) {
  std::string text = "#" + q.name + "\n" + std::to_string(q.labels.size()) + "\n";
  for (const std::string& label : q.labels) text += label + "\n";
  text += std::to_string(q.query.edges.size()) + "\n";
  for (std::size_t i = 0; i < q.query.edges.size(); ++i) {
    const auto& e = q.query.edges[i];
    text += std::to_string(e.first) + " " + std::to_string(e.second);
    // Edge labels are optional: a missing or empty one leaves two numbers on the line, without a
    // trailing blank.
    if (i < q.query.edge_labels.size() && !q.query.edge_labels[i].empty())
      text += " " + q.query.edge_labels[i];
    text += "\n";
  }
  return text;
}

void write_all(const settings& s, const std::vector<named_query>& queries,
               const std::vector<labelled_graph>& graphs) {
  // Opened first, so that a manifest that cannot be written stops the run
  // before any query is.
  std::ofstream manifest;
  open_for_writing(manifest, s.manifest);
  // The last column depends on no_answer, and the rows below test the same flag, so header and
  // rows keep the same number of columns.
  manifest << "file\tedges\tvertices\tsource_graph\tsource_header\tsource_vertex_of_query_vertex"
           << (s.no_answer ? "\trelabelled_query_vertices" : "") << "\n";
  for (const named_query& q : queries) {
    const labelled_graph& source = graphs[q.query.source_graph];
    const fs::path path = s.out_dir / (q.name + ".txt");
    std::ofstream out;
    open_for_writing(out, path);
    out << query_text(q);
    finish_writing(out, path);

    // The header is a single token without white space, so it cannot add a column or a line to the
    // table.
    manifest << q.name << ".txt\t" << q.query.edges.size() << "\t" << q.query.source_vertex.size()
             << "\t" << q.query.source_graph << "\t" << source.header << "\t";
    // The position in the list is the query vertex: "7,2,9" says that query vertex 0 is vertex 7
    // of the source graph, 1 is 2 and 2 is 9.
    for (std::size_t i = 0; i < q.query.source_vertex.size(); ++i)
      manifest << (i ? "," : "") << q.query.source_vertex[i];
    if (s.no_answer) {
      manifest << "\t";
      for (std::size_t i = 0; i < q.relabelled.size(); ++i)
        manifest << (i ? "," : "") << q.relabelled[i];
    }
    manifest << "\n";
  }
  // Closed last, so a failed write of any row still ends the run with an error.
  finish_writing(manifest, s.manifest);
}

int run(int argc, char** argv) {
  settings s = parse_arguments(argc, argv);

  // errno explains a failed open, so the test follows directly, before another call can change it.
  std::ifstream in(s.dataset, std::ios::binary);
  if (!in) throw run_error("cannot read dataset '" + s.dataset + "': " + std::strerror(errno));
  std::vector<labelled_graph> graphs = read_graph_list(in, s.dataset);
  if (graphs.empty()) throw run_error("dataset '" + s.dataset + "' holds no graph");

  // Everything is drawn before anything is written, so a size that cannot
  // be drawn leaves no half-filled directory behind.
  std::vector<named_query> queries = draw_all(s, graphs);
  prepare_out_dir(s, queries);
  write_all(s, queries, graphs);

  std::cout << "make-queries: " << queries.size() << " queries from " << graphs.size()
            << " graphs of '" << s.dataset << "' written to '" << s.out_dir.string()
            << "', manifest '" << s.manifest.string() << "' (seed " << s.seed << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Looked for before any parsing, so help is printed even when the other arguments are wrong or
  // missing.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  // The handlers are tried in order and both special types derive from std::exception, so the
  // general one has to stay last. It also takes run_error and the exceptions thrown by the
  // filesystem library.
  try {
    return run(argc, argv);
  } catch (const usage_error& e) {
    std::cerr << "make-queries: " << e.what() << "\n\n" << kUsage;
  } catch (const graph_list_error& e) {
    std::cerr << "make-queries: malformed dataset: " << e.what() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make-queries: " << e.what() << "\n";
  }
  // Reached after any handler, so every reported error gives exit status 1.
  return 1;
}
