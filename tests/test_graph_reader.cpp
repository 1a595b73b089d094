// The graph list reader and the label codes: what a well-formed record turns
// into, and how every malformed record ends the run (message on standard
// output, status 1) instead of yielding a wrong graph.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "tests/tool_runner.h"

using TesseraLibrary::graph_t;

namespace {

// Codes are handed out when a label is first met, from a table and a counter that outlive a single
// read. Both have to be reset together: with the map alone cleared, "C" would get a later code
// than the 1 the tests expect; with the counter alone reset, new labels would share codes with old
// ones.
void reset_label_codes() {
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
}

// Codes follow the order in which labels are first met, counted from 1, so vertices labelled C, C,
// O read with a fresh table give {1, 1, 2}.
struct graph_expect {
  std::vector<int> codes;  // label code of vertex 0, 1, ... as unsigned bytes
  std::vector<std::pair<unsigned, unsigned>> edges;  // in file order, as written
};

// Each code goes through unsigned char before it widens to int; where plain char is signed, a code
// above 127 would otherwise come out negative and never equal the expected number.
std::vector<int> codes_of(const graph_t& g) {
  std::vector<int> codes;
  for (unsigned v = 0; v < boost::num_vertices(g); ++v)
    codes.push_back(static_cast<unsigned char>(boost::get(boost::vertex_color, g, v)));
  return codes;
}

// Source and target are kept as the graph reports them, neither sorted nor swapped, so the edge
// line "1 0" has to come back as (1, 0) and a reader that reordered edges or their ends would be
// caught.
std::vector<std::pair<unsigned, unsigned>> edges_of(const graph_t& g) {
  std::vector<std::pair<unsigned, unsigned>> edges;
  for (auto [it, end] = boost::edges(g); it != end; ++it)
    edges.emplace_back(static_cast<unsigned>(boost::source(*it, g)),
                       static_cast<unsigned>(boost::target(*it, g)));
  return edges;
}

// Neighbours of v in incidence-list order, which the path walk depends on.
std::vector<unsigned> neighbours_of(const graph_t& g, unsigned v) {
  std::vector<unsigned> out;
  // Every edge that out_edges gives for v has v as its source, so the target is the neighbour
  // whichever way round the edge line was written.
  for (auto [it, end] = boost::out_edges(v, g); it != end; ++it)
    out.push_back(static_cast<unsigned>(boost::target(*it, g)));
  return out;
}

// The neighbours a vertex must have when every edge line is appended to the
// incidence lists of both its ends.
std::vector<unsigned> expected_neighbours(const graph_expect& e, unsigned v) {
  std::vector<unsigned> out;
  // The two tests are separate, not an if and else, because a self-loop enters its vertex's list
  // twice. With the edges 0 1, 1 0, 0 1, 1 1, vertex 1 expects 0, 0, 0, 1, 1.
  for (auto [a, b] : e.edges) {
    if (a == v) out.push_back(b);
    if (b == v) out.push_back(a);
  }
  return out;
}

// Codes in the order they are handed out: every byte from 1 up except space,
// '/' and backslash, then the one-byte counter wraps to 0 and on to 1.
std::vector<int> code_sequence(size_t n) {
  std::vector<int> seq;
  // Leaving out three of the 256 byte values gives 253 distinct codes. The 252 non-zero ones fill
  // indexes 0 to 251, index 252 is 0, and index 253 starts again at 1.
  for (int c = 1; seq.size() < n; c = (c + 1) % 256)
    if (c != 0x20 && c != 0x2F && c != 0x5C) seq.push_back(c);
  return seq;
}

// All labels differ, so with a fresh label table vertex k takes the code at index k of
// code_sequence. The closing 0 is the edge count, which completes the record without edge lines.
// The number of labels must be at least 1, as the reader rejects a vertex count of 0.
std::string many_labels_graph(int labels) {
  std::string text = "#many\n" + std::to_string(labels) + "\n";
  for (int k = 0; k < labels; ++k) text += "L" + std::to_string(k) + "\n";
  return text + "0\n";
}

// The text ends with exactly one line end, which the cases rely on: one cuts the last character to
// end the input right after the final edge, another appends blank lines to it.
const char* three_records = R"(#0
3
C
C
O
2
0 1
1 2
#1
2
N
C
1
1 0
#2
1
O
1
0 0
)";

// These three hold only when the records are read in this order from a fresh label table: C takes
// 1 and O takes 2 in the first, so N in the second gets 3 while its C is still 1.
const graph_expect record0{{1, 1, 2}, {{0, 1}, {1, 2}}};
const graph_expect record1{{3, 1}, {{1, 0}}};
const graph_expect record2{{2}, {{0, 0}}};

struct reader_case {
  const char* what;
  // Read one after the other, each to its end, with one label table: a
  // dataset file followed by query files.
  std::vector<std::string> inputs;
  // One flat list in reading order over all the inputs, not grouped by input; the test walks it
  // with a single index.
  std::vector<graph_expect> graphs;
  // Labels left out of this list are not checked, so an empty list only means that the row makes
  // no claim about the map.
  std::vector<std::pair<std::string, int>> label_codes;  // entries label_map must hold
};

TEST(GraphReader, ReadsWellFormedRecords) {
  const std::string triangle_crlf = "#0\r\n3\r\nC\r\nC\r\nO\r\n3\r\n0 1\r\n1 2\r\n2 0\r\n";
  // One label more than there are distinct codes, so the last vertex must share code 1 with the
  // first.
  std::vector<int> many = code_sequence(254);
  const std::vector<reader_case> cases = {
      {"triangle", {"#0\n3\nC\nC\nO\n3\n0 1\n1 2\n2 0\n"},
       {{{1, 1, 2}, {{0, 1}, {1, 2}, {2, 0}}}}, {{"C", 1}, {"O", 2}}},
      {"blank lines before the header are skipped, white space before '#', lone '#'",
       {"\n   \n\t\r\n\r\n  \t# \n2\nC\nN\n1\n0 1\n"}, {{{1, 2}, {{0, 1}}}}, {}},
      {"CR LF line ends read as LF, the CR is not part of a label",
       {triangle_crlf}, {{{1, 1, 2}, {{0, 1}, {1, 2}, {2, 0}}}}, {{"C", 1}, {"O", 2}}},
      {"tokens after the ones read are ignored",
       {"#0 benzene ring\n3 vertices\nC x\nC\nO 7 8\n2 edges\n0 1 7\n1 2 x\n"},
       {{{1, 1, 2}, {{0, 1}, {1, 2}}}}, {{"C", 1}, {"O", 2}}},
      {"numbers are read from the start of their token", {"#0\n2x\nC\nC\n+1y\n0z 1w\n"},
       {{{1, 1}, {{0, 1}}}}, {}},
      {"a blank label line is the empty-string label, with a code of its own",
       {"#0\n4\nC\n\nO\n   \n1\n0 3\n"}, {{{1, 2, 3, 2}, {{0, 3}}}},
       {{"C", 1}, {"", 2}, {"O", 3}}},
      {"labels are exact byte strings", {"#0\n3\nC\nc\nCl\n0\n"}, {{{1, 2, 3}, {}}},
       {{"C", 1}, {"c", 2}, {"Cl", 3}}},
      {"parallel edges and self-loops are kept", {"#0\n2\nC\nC\n4\n0 1\n1 0\n0 1\n1 1\n"},
       {{{1, 1}, {{0, 1}, {1, 0}, {0, 1}, {1, 1}}}}, {}},
      {"edge count 0: the record ends after its edge-count line",
       {"#0\n1\nC\n0\n#1\n1\nO\n0\n"}, {{{1}, {}}, {{2}, {}}}, {}},
      {"three records, trailing line end", {three_records}, {record0, record1, record2},
       {{"C", 1}, {"O", 2}, {"N", 3}}},
      {"three records, no line end after the last edge",
       {std::string(three_records, std::string(three_records).size() - 1)},
       {record0, record1, record2}, {}},
      {"three records, blank lines after the last",
       {std::string(three_records) + "\n\n  \n\r\n"}, {record0, record1, record2}, {}},
      {"labels met again keep their codes in later files",
       {three_records, "#q\n3\nS\nO\nC\n2\n0 1\n1 2\n"},
       {record0, record1, record2, {{4, 2, 1}, {{0, 1}, {1, 2}}}},
       {{"C", 1}, {"O", 2}, {"N", 3}, {"S", 4}}},
      {"no record at all", {"", "\n\n \r\n"}, {}, {}},
      {"254 labels: codes skip space, '/' and backslash, the 253rd is 0, the 254th wraps",
       {many_labels_graph(254)}, {{many, {}}},
       {{"L0", 1}, {"L31", 33}, {"L46", 49}, {"L90", 94}, {"L252", 0}, {"L253", 1}}},
  };

  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset is per case and not per input: a later input of the same case must find the codes
    // that the earlier ones gave out.
    reset_label_codes();
    size_t next = 0;
    for (const std::string& input : c.inputs) {
      std::istringstream in(input);
      for (;;) {
        graph_t g;
        // A false result means the input is used up, and it must leave the graph empty. A
        // malformed record does not come back here at all, since it ends the process.
        if (!TesseraLibrary::read_graph_cirro(in, g)) {
          EXPECT_EQ(boost::num_vertices(g), 0u);
          EXPECT_EQ(boost::num_edges(g), 0u);
          break;
        }
        // This has to be a fatal check, because the next line indexes the expected graphs with the
        // same counter.
        ASSERT_LT(next, c.graphs.size()) << "more records than expected";
        const graph_expect& e = c.graphs[next++];
        EXPECT_EQ(codes_of(g), e.codes) << "record " << next - 1;
        EXPECT_EQ(edges_of(g), e.edges) << "record " << next - 1;
        // The edge list alone does not show the order inside each vertex's incidence list, so that
        // order is compared vertex by vertex.
        for (unsigned v = 0; v < boost::num_vertices(g); ++v) {
          EXPECT_EQ(neighbours_of(g, v), expected_neighbours(e, v))
              << "record " << next - 1 << ", vertex " << v;
        }
      }
    }
    // The check inside the loop catches surplus records; this one catches a reader that stopped
    // early.
    EXPECT_EQ(next, c.graphs.size()) << "fewer records than expected";
    for (const auto& [label, code] : c.label_codes) {
      // Looking the label up with find keeps the check from adding a missing label to the map, and
      // it tells a missing label from one whose code is 0.
      auto it = TesseraLibrary::label_map.find(label);
      ASSERT_NE(it, TesseraLibrary::label_map.end()) << "label '" << label << "'";
      EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(it->second)), code) << "label '" << label << "'";
    }
  }
  // The spot values of the 254-label row hold independently of code_sequence.
  EXPECT_EQ(many[31], 33);
  // Index 46 is the 47th code, and two values below it, space and '/', are left out: 47 + 2 = 49.
  EXPECT_EQ(many[46], 49);
  // By the 91st code the backslash has been passed over as well: 91 + 3 = 94.
  EXPECT_EQ(many[90], 94);
  EXPECT_EQ(many[252], 0);
}

// The reader has to stop by the edge count and not by looking ahead for the next header. Had it
// consumed "#next", the following call on the same stream would start inside a record.
TEST(GraphReader, StopsAfterTheLastEdgeLine) {
  reset_label_codes();
  std::istringstream in("#0\n2\nC\nC\n1\n0 1\n#next\n");
  graph_t g;
  ASSERT_TRUE(TesseraLibrary::read_graph_cirro(in, g));
  std::string rest;
  ASSERT_TRUE(std::getline(in, rest));
  EXPECT_EQ(rest, "#next");
}

// The way the database build drives the reader: loop to the end of the
// stream, skip a false result, release the graph after each record.
TEST(GraphReader, StreamReaderYieldsEachRecordThenAnEmptyGraph) {
  reset_label_codes();
  std::istringstream in(std::string(three_records) + "\n\n");
  GraphReaderStream<graph_t> reader(in);
  std::vector<std::vector<int>> seen;
  int falses = 0;
  // The end-of-file flag is set only once a read runs into the end. Blank lines remain after the
  // third record, so the loop makes one more call, which reads through them and returns false;
  // that is the single false counted below.
  while (!in.eof()) {
    if (reader.ReadNextGraph()) {
      seen.push_back(codes_of(reader.GetGraph()));
    } else {
      ++falses;
      EXPECT_EQ(boost::num_vertices(reader.GetGraph()), 0u);
    }
    // Released after a false result too, so the call must also be harmless on a graph that is
    // already empty.
    reader.ReleaseGraph();
    EXPECT_EQ(boost::num_vertices(reader.GetGraph()), 0u);
    EXPECT_EQ(boost::num_edges(reader.GetGraph()), 0u);
  }
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{record0.codes, record1.codes, record2.codes}));
  EXPECT_EQ(falses, 1);
}

TEST(GraphReader, LeadingIntegers) {
  struct row {
    const char* text;
    bool ok;
    int value;
  };
  // The rows sit on both sides of the int limits: 2147483647 parses and 2147483648 fails rather
  // than wrapping. The smallest int is written as a subtraction because 2147483648 does not fit an
  // int literal.
  const std::vector<row> rows = {
      {"12abc", true, 12},        {"  7", true, 7},
      {"+3", true, 3},            {"-5", true, -5},
      {"0", true, 0},             {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},   {"4294967296", false, 0},
      {"1000000000000", false, 0}, {"-2147483649", false, 0},
      {"", false, 0},             {"abc", false, 0},
      {"-", false, 0},            {"+", false, 0},
      {"- 3", false, 0},          {"x12", false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // No row expects 99, so a parse that reports success without storing a number, or stores one
    // and reports failure, shows up.
    int value = 99;
    EXPECT_EQ(TesseraLibrary::parse_leading_int(r.text, value), r.ok);
    if (r.ok) {
      EXPECT_EQ(value, r.value);
      // The same number that stream extraction reads.
      EXPECT_EQ(TesseraLibrary::stringto<int>(r.text), r.value);
    } else {
      EXPECT_EQ(value, 99) << "a failed parse must leave the value alone";
    }
  }
  // The largest 32-bit unsigned value would print as -1 if the conversion went through a signed
  // int.
  EXPECT_EQ(TesseraLibrary::tostring(4294967295u), "4294967295");
  EXPECT_EQ(TesseraLibrary::tostring(std::string("a b")), "a b");
}

// ---------------------------------------------------------------- malformed

struct malformed_case {
  const char* what;
  std::string input;
  std::string message;  // the reader's line on standard output
};

const char* tri_head = "#0\n3\nC\nC\nO\n";

std::vector<malformed_case> malformed_cases() {
  const std::string th = tri_head;
  const std::string vertex_count = ". Atteso numero di vertici (intero >= 1).";
  const std::string edge_count = ". Atteso numero di archi (intero >= 0).";
  const std::string edge = ". Atteso arco tra due vertici da 0 a 2.";
  return {
      {"header missing", "5\nC\n", "Errore grafo: 5 nella riga 1. Atteso #ID."},
      {"header missing after blank lines, CR LF", "\n \r\nC 1\r\n",
       "Errore grafo: C 1 nella riga 1. Atteso #ID."},
      {"header of the second record missing: lines count per record",
       "#0\n1\nC\n0\n\n7\n", "Errore grafo: 7 nella riga 1. Atteso #ID."},
      {"vertex count zero", "#0\n0\n", "Errore grafo: 0 nella riga 2" + vertex_count},
      {"vertex count negative", "#0\n-3\nC\n", "Errore grafo: -3 nella riga 2" + vertex_count},
      {"vertex count 2^32", "#0\n4294967296\nC\n",
       "Errore grafo: 4294967296 nella riga 2" + vertex_count},
      {"vertex count 10^12", "#0\n1000000000000\nC\n",
       "Errore grafo: 1000000000000 nella riga 2" + vertex_count},
      {"vertex count not a number", "#0\nthree\nC\n",
       "Errore grafo: three nella riga 2" + vertex_count},
      {"vertex count line empty", "#0\n\nC\n", "Errore grafo:  nella riga 2" + vertex_count},
      {"edge count negative", th + "-1\n", "Errore grafo: -1 nella riga 6" + edge_count},
      {"edge count 2^32", th + "4294967296\n0 1\n",
       "Errore grafo: 4294967296 nella riga 6" + edge_count},
      {"edge count 10^12", th + "1000000000000\n",
       "Errore grafo: 1000000000000 nella riga 6" + edge_count},
      {"edge count not a number", th + "x2\n0 1\n",
       "Errore grafo: x2 nella riga 6" + edge_count},
      {"edge end equal to the vertex count", th + "2\n0 1\n1 3\n",
       "Errore grafo: 1 3 nella riga 8" + edge},
      {"edge end far out of range", th + "1\n4294967296 0\n",
       "Errore grafo: 4294967296 0 nella riga 7" + edge},
      {"edge end negative", th + "1\n-1 0\n", "Errore grafo: -1 0 nella riga 7" + edge},
      {"edge with one vertex number", th + "1\n0\n", "Errore grafo: 0 nella riga 7" + edge},
      {"edge end not a number", th + "1\n0 b\n", "Errore grafo: 0 b nella riga 7" + edge},
      {"edge line empty", th + "1\n\n", "Errore grafo:  nella riga 7" + edge},
      {"input ends after the header", "#0\n", "Fine file inattesa."},
      {"input ends inside the labels", "#0\n3\nC\n", "Fine file inattesa."},
      {"input ends before the edge count", th, "Fine file inattesa."},
      {"input ends before the last edge line", th + "2\n0 1", "Fine file inattesa."},
      {"second record truncated", th + "0\n#1\n2\nC\n", "Fine file inattesa."},
  };
}

// Reads the whole input with the tool's real run-end path; the reader's
// console line is routed to standard error so that the death test sees it.
void read_all(const std::string& input, const std::string& source) {
  // The buffer is not put back, which does not matter to the other tests: the function is called
  // only inside EXPECT_EXIT, whose statement runs in a child process.
  std::cout.rdbuf(std::cerr.rdbuf());
  TesseraLibrary::reader_source_scope scope(source);
  std::istringstream in(input);
  // Good records before the bad one are read and dropped, so a fault in the second record is
  // reached too. If the input turned out well formed the function would return, and the death test
  // would fail because the process did not exit.
  for (;;) {
    graph_t g;
    if (!TesseraLibrary::read_graph_cirro(in, g)) break;
  }
}

TEST(GraphReaderDeathTest, MalformedRecordEndsTheRunWithItsMessage) {
  for (const malformed_case& c : malformed_cases()) {
    SCOPED_TRACE(c.what);
    // Given as a string matcher, the message must equal the whole of standard error. A plain
    // string would be taken as a regular expression, in which the dots, brackets and plus signs of
    // these messages have other meanings.
    EXPECT_EXIT(read_all(c.input, ""), testing::ExitedWithCode(1),
                testing::Matcher<const std::string&>(c.message + "\n"));
  }
}

TEST(GraphReaderDeathTest, MessageNamesTheFileWhenTheCallerKnowsIt) {
  EXPECT_EXIT(read_all("5\n", "queries/q1.txt"), testing::ExitedWithCode(1),
              testing::Matcher<const std::string&>(
                  "Errore nel file: 'queries/q1.txt'\nErrore grafo: 5 nella riga 1. Atteso #ID.\n"));
  // The scope ends with its reader: a later error names no file.
  { TesseraLibrary::reader_source_scope scope("gone.txt"); }
  // The reads above ran in child processes, so in this process only the scope opened and closed on
  // the previous line could have left a name behind.
  EXPECT_EQ(TesseraLibrary::reader_source(), "");
}

// The same cases through the tool's build command.
TEST(GraphReaderProcess, MalformedDatasetEndsTheBuildWithItsMessage) {
  for (const malformed_case& c : malformed_cases()) {
    SCOPED_TRACE(c.what);
    tessera_test::scratch_dir dir;
    dir.write("data.txt", c.input);
    dir.make_dir("res");
    const tessera_test::run_result r = tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.describe();
    // The build command names its input file, so that line comes before the reader's message here.
    // Only the end of the output is compared, which leaves room for whatever the tool prints
    // before it starts reading.
    const std::string tail = "Errore nel file: 'data.txt'\n" + c.message + "\n";
    EXPECT_TRUE(r.out.size() >= tail.size() &&
                r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
        << "expected the output to end with\n" << tail << r.describe();
    EXPECT_EQ(r.err, "");
    // The run ended inside the reader: no database was saved from a wrong graph.
    EXPECT_FALSE(dir.exists("database.data"));
  }
}

}  // namespace
