// Both readers of the graph list format, the index's and the matcher's,
// take the same lines: up to a bound on the line's length and on the
// label's, where each fails with its own message; and a message never
// echoes more than the first bytes of the line it shows.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "argedit.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "tests/tool_runner.h"
#include "verification/argedit_map.h"
#include "verification/vf_readers.h"

using TesseraLibrary::max_label_length;
using TesseraLibrary::max_line_length;
using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

struct run_ended {};
void throw_on_end(int) { throw run_ended(); }

// The index's reader on the file: "" when it reads the record, otherwise
// what it printed.
std::string index_reader(const std::string& path) {
  const auto previous = TesseraLibrary::set_run_end_handler(throw_on_end);
  std::ifstream in(path);
  TesseraLibrary::graph_t g;
  testing::internal::CaptureStdout();
  std::string printed;
  try {
    EXPECT_TRUE(TesseraLibrary::read_graph_cirro(in, g));
  } catch (const run_ended&) {
    printed = "ended: ";
  }
  printed += testing::internal::GetCapturedStdout();
  TesseraLibrary::set_run_end_handler(previous);
  return printed;
}

// The build's reading of a dataset file with `threads` workers: "" when it
// reads every record, otherwise what it printed.
std::string index_dataset(const std::string& path, unsigned int threads) {
  const auto previous = TesseraLibrary::set_run_end_handler(throw_on_end);
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
  TesseraLibrary::feature_map db;
  graph_map graphs;
  testing::internal::CaptureStdout();
  std::string printed;
  try {
    EXPECT_TRUE(db_create(path, db, graphs, threads));
  } catch (const run_ended&) {
    printed = "ended: ";
  }
  printed += testing::internal::GetCapturedStdout();
  TesseraLibrary::set_run_end_handler(previous);
  return printed;
}

// The matcher's dataset readers with `threads` workers: "" when both read
// every record, otherwise what the first that failed wrote.
std::string matcher_dataset(const std::string& path, unsigned int records, unsigned int threads) {
  const auto previous = set_error_exit_handler(throw_on_end);
  std::string message;
  for (Method method : {method_label, method_center_multi}) {
    testing::internal::CaptureStderr();
    try {
      argedit_map map;
      map.init(records);
      EXPECT_TRUE(method == method_label
                      ? read_graphs_vf_by_label(map, path, TesseraLibrary::kind_undirected, threads)
                      : read_graphs_vf_by_center_multi(map, path, TesseraLibrary::kind_undirected, threads));
    } catch (const run_ended&) {
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (message.empty()) message = err;
  }
  set_error_exit_handler(previous);
  return message;
}

// The matcher's three readers on the file: "" when every one reads the
// record, otherwise what the first that failed wrote on standard error.
std::string matcher_readers(const std::string& path) {
  const auto previous = set_error_exit_handler(throw_on_end);
  std::string message;
  auto attempt = [&](const std::function<void()>& read) {
    testing::internal::CaptureStderr();
    try {
      read();
    } catch (const run_ended&) {
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (message.empty()) message = err;
  };
  attempt([&] {
    ARGEdit q;
    node_attribute_owner owner(q, method_center_multi);
    EXPECT_TRUE(read_query_vf(path, q, method_center_multi, TesseraLibrary::kind_undirected));
  });
  attempt([&] {
    argedit_map map;
    map.init(1);
    EXPECT_TRUE(read_graphs_vf_by_label(map, path, TesseraLibrary::kind_undirected));
  });
  attempt([&] {
    argedit_map map;
    map.init(1);
    EXPECT_TRUE(read_graphs_vf_by_center_multi(map, path, TesseraLibrary::kind_directed));
  });
  set_error_exit_handler(previous);
  return message;
}

}  // namespace

TEST(LineBounds, BothReadersTakeTheSameLinesAndLabels) {
  const std::string shown_x = std::string(200, 'x') + "...";
  const std::string line_limit = std::to_string(max_line_length);
  const std::string label_limit = std::to_string(max_label_length);
  // A vertex line whose text is exactly `length` bytes: the label C, then
  // a second token that readers ignore.
  auto vertex_line = [](std::size_t length) { return "C " + std::string(length - 2, 'x'); };
  auto record = [](const std::string& label_line) { return "#0\n2\n" + label_line + "\nO\n1\n0 1\n"; };
  struct row {
    const char* what;
    std::string text;
    std::string index_message;    // empty: the record is read
    std::string matcher_message;  // after "ERROR: File '<path>', "
  };
  const std::vector<row> rows = {
      {"a line of the longest length", record(vertex_line(max_line_length)), "", ""},
      {"a line of the longest length and a CR LF end", record(vertex_line(max_line_length) + "\r"), "",
       ""},
      {"a label of the longest length", record(std::string(max_label_length, 'L')), "", ""},
      {"a line one byte too long", record(vertex_line(max_line_length + 1)),
       "Errore grafo: C " + std::string(198, 'x') + "... nella riga 3. Atteso una riga di al più " +
           line_limit + " byte.",
       "riga 3: atteso una riga di al più " + line_limit + " byte, trovato 'C " + std::string(198, 'x') +
           "...'"},
      {"a first line without any line end, three bounds long", std::string(3 * max_line_length, 'x'),
       "Errore grafo: " + shown_x + " nella riga 1. Atteso una riga di al più " + line_limit + " byte.",
       "riga 1: atteso una riga di al più " + line_limit + " byte, trovato '" + shown_x + "'"},
      {"a label one byte too long", record(std::string(max_label_length + 1, 'x')),
       "Errore grafo: " + shown_x + " nella riga 3. Atteso un'etichetta di al più " + label_limit +
           " byte.",
       "riga 3: atteso un'etichetta di al più " + label_limit + " byte, trovato '" + shown_x + "'"},
      {"an offending line is shown up to 200 bytes", "#0\n" + std::string(300, 'x') + "\n",
       "Errore grafo: " + shown_x + " nella riga 2. Atteso numero di vertici (intero >= 1).",
       "riga 2: atteso il numero di vertici (intero da 1 a 65535), trovato '" + shown_x + "'"},
      {"and never cut inside a UTF-8 character",
       "#0\n" + std::string(199, 'x') + "\xC3\xA9" + std::string(100, 'x') + "\n",
       "Errore grafo: " + std::string(199, 'x') + "... nella riga 2. Atteso numero di vertici (intero >= 1).",
       "riga 2: atteso il numero di vertici (intero da 1 a 65535), trovato '" + std::string(199, 'x') +
           "...'"},
  };
  scratch_dir dir;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dir.write("g.txt", r.text);
    const std::string path = dir.file("g.txt");
    const std::string index = index_reader(path);
    const std::string matcher = matcher_readers(path);
    if (r.index_message.empty()) {
      EXPECT_EQ(index, "");
      EXPECT_EQ(matcher, "");
    } else {
      EXPECT_EQ(index, "ended: " + r.index_message + "\n");
      EXPECT_EQ(matcher, "ERROR: File '" + path + "', " + r.matcher_message + "\n");
    }

    // As the last record of a dataset, read by workers: the same verdict
    // and the same words as one thread's.
    const std::string good = "#g\n2\nC\nO\n1\n0 1\n";
    std::string dataset;
    for (int k = 0; k < 40; ++k) dataset += good;
    dir.write("d.txt", dataset + r.text);
    const std::string data = dir.file("d.txt");
    const std::string alone = index_dataset(data, 1);
    EXPECT_EQ(alone.empty(), r.index_message.empty()) << alone;
    EXPECT_EQ(index_dataset(data, 4), alone);
    const std::string matcher_alone = matcher_dataset(data, 41, 1);
    EXPECT_EQ(matcher_alone.empty(), r.matcher_message.empty()) << matcher_alone;
    EXPECT_EQ(matcher_dataset(data, 41, 4), matcher_alone);
  }
}

// A query of one enormous line, and a dataset with a label too long to
// store: each run fails naming the file and the line, with a message of a
// few lines whatever the size of the input.
TEST(LineBounds, ToolRunsFailWithShortMessages) {
  scratch_dir dir;
  dir.write("data.txt", "#0\n2\nC\nO\n1\n0 1\n");
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  dir.write("q/huge.txt", "#" + std::string(20 * max_line_length, 'x') + "\n2\nC\nO\n1\n0 1\n");
  const run_result find = run_tool({"-fb", "data.txt", "q/", "res/"}, dir.path());
  EXPECT_EQ(find.status, 1) << find.describe();
  EXPECT_LT(find.out.size(), 1000u) << find.describe();
  EXPECT_NE(find.out.find("Errore nel file: 'q/huge.txt'\nErrore grafo: #" + std::string(199, 'x') +
                          "... nella riga 1. Atteso una riga di al più " +
                          std::to_string(max_line_length) + " byte.\n"),
            std::string::npos)
      << find.describe();

  dir.write("long.txt", "#0\n2\nC\n" + std::string(max_label_length + 1, 'L') + "\n1\n0 1\n");
  const run_result build = run_tool({"-bb", "long.txt", "res/"}, dir.path());
  EXPECT_EQ(build.status, 1) << build.describe();
  EXPECT_LT(build.out.size(), 1000u) << build.describe();
  EXPECT_NE(build.out.find("Errore nel file: 'long.txt'\nErrore grafo: " + std::string(200, 'L') +
                           "... nella riga 4. Atteso un'etichetta di al più " +
                           std::to_string(max_label_length) + " byte.\n"),
            std::string::npos)
      << build.describe();
}
