// The switches that describe a run: what each one sets, the values that are
// refused before anything is written, the -j echo, the help text and the
// decimals of the time columns.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "tessera_console_1/run_options.h"
#include "tests/report_files.h"
#include "tests/tool_runner.h"

using tessera_test::run_result;
using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

// Builds an argv from plain strings and runs the real parser on it. args is a copy with the
// program name put first; the pointers into it stay good because the vector is not changed after
// they are taken. Both vectors end with this call, so what opts keeps must not point into them.
bool parse(std::vector<std::string> args, run_options& opts, std::string& error) {
  args.insert(args.begin(), "tessera_console_1");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  options holder(static_cast<unsigned>(argv.size()), argv.data(), 6, 3);
  return parse_run_options(holder, opts, error);
}

// What -j without a number and -j0 are expected to give. hardware_concurrency may return 0 when
// the count is unknown, and max turns that into 1.
const unsigned int all_threads = std::max(1u, std::thread::hardware_concurrency());

TEST(RunOptions, SwitchesSetTheirFields) {
  struct row {
    std::vector<std::string> args;
    unsigned int threads;
    bool threads_given;
    double timeout;
    int digits;
    std::string db;
  };
  // Where a row gives no switch for a field, it shows the default: 1 thread, not given, no
  // timeout, 3 decimals. Of two -j the later one counts, so -j1024 -j2 gives 2. Leading zeros do
  // not mean octal.
  const std::vector<row> rows = {
      {{"-fb", "d", "q/", "r/"}, 1, false, 0, 3, "database.data"},
      {{"-fb", "-j4", "d", "q/", "r/"}, 4, true, 0, 3, "database.data"},
      {{"-fb", "-j", "d", "q/", "r/"}, all_threads, true, 0, 3, "database.data"},
      {{"-fb", "-j0", "d", "q/", "r/"}, all_threads, true, 0, 3, "database.data"},
      {{"-fb", "-j1024", "-j2", "d", "q/", "r/"}, 2, true, 0, 3, "database.data"},
      {{"-fb", "-j007", "d", "q/", "r/"}, 7, true, 0, 3, "database.data"},
      {{"-fb", "--timeout=2.5", "d", "q/", "r/"}, 1, false, 2.5, 3, "database.data"},
      {{"-fb", "--timeout=.25", "d", "q/", "r/"}, 1, false, 0.25, 3, "database.data"},
      {{"-fb", "--timeout=30", "d", "q/", "r/"}, 1, false, 30, 3, "database.data"},
      {{"-fb", "--time-digits=9", "d", "q/", "r/"}, 1, false, 0, 9, "database.data"},
      {{"-fb", "--time-digits=3", "d", "q/", "r/"}, 1, false, 0, 3, "database.data"},
      {{"-fb", "--db=/tmp/x/other.data", "d", "q/", "r/"}, 1, false, 0, 3, "/tmp/x/other.data"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    run_options opts;
    std::string error;
    ASSERT_TRUE(parse(r.args, opts, error)) << error;
    EXPECT_EQ(opts.command, run_options::find);
    EXPECT_EQ(opts.threads, r.threads);
    EXPECT_EQ(opts.threads_given, r.threads_given);
    EXPECT_DOUBLE_EQ(opts.timeout_seconds, r.timeout);
    EXPECT_EQ(opts.time_digits, r.digits);
    EXPECT_EQ(opts.db_path, r.db);
    EXPECT_EQ(opts.dataset, "d");
    EXPECT_EQ(opts.queries_dir, "q/");
    EXPECT_EQ(opts.results_dir, "r/");
  }

  run_options opts;
  std::string error;
  // With the switches taken out, r/, d and q/ remain and become dataset, queries and results in
  // that order, whatever the names suggest. Unknown switches do not make the parse fail; they are
  // collected, and the repeated -x is listed once.
  ASSERT_TRUE(parse({"-l", "r/", "--answers", "-d", "-n", "--order", "-s", "--mappings", "d", "-fb",
                     "q/", "-x", "-x", "--answerz"},
                    opts, error));
  EXPECT_EQ(opts.kind, TesseraLibrary::kind_directed);
  EXPECT_FALSE(opts.find_all_matches);
  EXPECT_FALSE(opts.write_matches);
  EXPECT_TRUE(opts.use_labels);
  EXPECT_TRUE(opts.order);
  EXPECT_TRUE(opts.answers);
  EXPECT_TRUE(opts.mappings);
  // Paths keep their order among the switches.
  EXPECT_EQ(opts.dataset, "r/");
  EXPECT_EQ(opts.queries_dir, "d");
  EXPECT_EQ(opts.results_dir, "q/");
  EXPECT_EQ(opts.unknown_switches, (std::vector<std::string>{"-x", "--answerz"}));

  const verify_plan plan = make_verify_plan(opts);
  EXPECT_EQ(plan.method, method_label);
  // The label matcher reads undirected, whatever -d said.
  EXPECT_EQ(plan.kind, TesseraLibrary::kind_undirected);
  // Both -n and -s are given: -n decides the mode, while -s still turns off the writing of
  // matches.
  EXPECT_EQ(plan.mode, verify_mode::first_match);
  EXPECT_FALSE(plan.write_matches);
  EXPECT_TRUE(plan.maps);
  EXPECT_TRUE(plan.order);

  // The build takes two paths; the results directory is its second.
  ASSERT_TRUE(parse({"-bb", "-fb", "d", "r/"}, opts, error));
  // opts still holds the previous parse, where queries_dir was d, so the empty value expected
  // below shows that the old one is replaced. With -bb ahead of -fb the command is build.
  EXPECT_EQ(opts.command, run_options::build);
  EXPECT_EQ(opts.results_dir, "r/");
  EXPECT_EQ(opts.queries_dir, "");
}

// A value the tool cannot take stops the run before it echoes or writes
// anything, with a message that names the switch, whichever command it is.
// The plan is the one reading of the verification switches: which matcher,
// which kind of graph it loads, which mode, and what it writes.
TEST(RunOptions, PlanOfTheSwitches) {
  const TesseraLibrary::Kind directed = TesseraLibrary::kind_directed;
  const TesseraLibrary::Kind undirected = TesseraLibrary::kind_undirected;
  struct row {
    std::vector<std::string> args;
    Method method;
    TesseraLibrary::Kind kind;
    verify_mode mode;
    bool write_matches;
  };
  // The mode is first_match with -n, else capped_count with -s, else every_map; matches are
  // written unless -s is given. The kind is directed only when -d comes without -l.
  const row rows[] = {
      {{}, method_center_multi, undirected, verify_mode::every_map, true},
      {{"-d"}, method_center_multi, directed, verify_mode::every_map, true},
      {{"-l"}, method_label, undirected, verify_mode::every_map, true},
      {{"-l", "-d"}, method_label, undirected, verify_mode::every_map, true},
      {{"-s"}, method_center_multi, undirected, verify_mode::capped_count, false},
      {{"-n"}, method_center_multi, undirected, verify_mode::first_match, true},
      {{"-n", "-s", "-d"}, method_center_multi, directed, verify_mode::first_match, false},
      {{"-s", "-l"}, method_label, undirected, verify_mode::capped_count, false},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    for (const char* rest : {"-fb", "d", "q/", "r/"}) args.push_back(rest);
    run_options opts;
    std::string error;
    ASSERT_TRUE(parse(args, opts, error)) << error;
    const verify_plan plan = make_verify_plan(opts);
    const std::string what = ::testing::PrintToString(r.args);
    EXPECT_EQ(plan.method, r.method) << what;
    EXPECT_EQ(plan.kind, r.kind) << what;
    EXPECT_EQ(plan.mode, r.mode) << what;
    EXPECT_EQ(plan.write_matches, r.write_matches) << what;
    EXPECT_EQ(plan.cap, 100u) << what;
    EXPECT_FALSE(plan.maps || plan.order) << what;
    EXPECT_EQ(plan.threads, 1u) << what;
    EXPECT_EQ(plan.timeout_seconds, 0) << what;
  }

  run_options opts;
  std::string error;
  ASSERT_TRUE(parse({"-fb", "-j3", "--timeout=2.5", "--order", "--mappings", "d", "q/", "r/"}, opts,
                    error));
  const verify_plan plan = make_verify_plan(opts);
  EXPECT_EQ(plan.threads, 3u);
  EXPECT_DOUBLE_EQ(plan.timeout_seconds, 2.5);
  EXPECT_TRUE(plan.order);
  EXPECT_TRUE(plan.maps);

  // The cap bounds the count of -s alone; a first match keeps its 100.
  struct cap_row {
    std::vector<std::string> args;
    // 64 bits wide, because one row asks for 1000000000000, far above the 4294967295 that 32 bits
    // can hold. That row gives --cap twice and the later value counts; 0 is accepted and passed on
    // as 0.
    uint64_t cap;
    bool induced, vertex_sets;
  } caps[] = {
      {{"-s", "--cap=0"}, 0, false, false},
      {{"-s", "--cap=7", "--cap=1000000000000"}, 1000000000000ull, false, false},
      {{"-s", "--induced"}, 100, true, false},
      {{"--induced", "--answers", "--answers-vertex-sets"}, 100, true, true},
      // A first match counts no vertex sets: its maps are not all there.
      {{"-n", "--answers", "--answers-vertex-sets"}, 100, false, false},
  };
  for (const cap_row& r : caps) {
    std::vector<std::string> args = r.args;
    for (const char* rest : {"-fb", "d", "q/", "r/"}) args.push_back(rest);
    run_options o;
    ASSERT_TRUE(parse(args, o, error)) << error;
    const verify_plan p = make_verify_plan(o);
    const std::string what = ::testing::PrintToString(r.args);
    EXPECT_EQ(p.cap, r.cap) << what;
    EXPECT_EQ(p.induced, r.induced) << what;
    EXPECT_EQ(p.vertex_sets, r.vertex_sets) << what;
  }
  // Where nothing is capped or no answers are written, the switch would be
  // ignored: refused instead, naming it.
  const std::vector<std::vector<std::string>> refused = {
      {"--cap=5"}, {"-n", "-s", "--cap=5"}, {"-n", "--cap=0"}, {"--answers-vertex-sets"}};
  // Each row puts the switch at fault last, because the message is searched for r.back() in
  // quotes. With -n -s --cap=5 the mode is first_match, so the cap has nothing to bound although
  // -s is there.
  for (const auto& r : refused) {
    std::vector<std::string> args = r;
    for (const char* rest : {"-fb", "d", "q/", "r/"}) args.push_back(rest);
    run_options o;
    std::string why;
    EXPECT_FALSE(parse(args, o, why)) << ::testing::PrintToString(r);
    EXPECT_NE(why.find("'" + r.back() + "'"), std::string::npos) << why;
  }
}

TEST(RunOptions, BadValuesFailBeforeAnythingIsWritten) {
  // 1025 is one above the largest thread count accepted earlier, and 0.000 is refused like 0.
  // 12345678901234567890 would fit in an unsigned 64-bit integer, whose maximum is
  // 18446744073709551615, and is refused all the same. Switches that take no value, such as
  // --order, are refused when given one, not passed over as unknown.
  const std::vector<std::string> bad = {
      "-jx",         "-j-3",          "-j1025",        "-j+2",           "-j 2",
      "-j99999999999", "--timeout=0", "--timeout=-1",  "--timeout=abc",  "--timeout=",
      "--timeout",   "--timeout=1e3", "--timeout=inf", "--timeout=0.000", "--time-digits=2",
      "--time-digits=10", "--time-digits=x", "--time-digits", "--db=", "--db",
      "--order=yes", "--answers=1", "--cap=x", "--cap=", "--cap", "--cap=-1", "--cap=+5",
      "--cap=12345678901234567890", "--no-index=1", "--induced=yes", "--size-by=",
      "--size-by=Edges", "--size-by",
  };
  // No database is built here, so -fb would end with status 1 even with good switches; the checks
  // on the output and on the quoted switch tell the two failures apart. One directory serves all
  // the runs, so a file left by any of them would show.
  scratch_dir dir;
  dir.write("data.txt", "#0\n2\nC\nO\n1\n0 1\n");
  dir.write("q/q1.txt", "#q\n2\nC\nO\n1\n0 1\n");
  dir.make_dir("res");
  for (const std::string command : {"-bb", "-fb"}) {
    for (const std::string& arg : bad) {
      SCOPED_TRACE(command + " " + arg);
      const std::vector<std::string> args =
          command == std::string("-bb")
              ? std::vector<std::string>{command, arg, "data.txt", "res/"}
              : std::vector<std::string>{command, arg, "data.txt", "q/", "res/"};
      const run_result res = run_tool(args, dir.path());
      EXPECT_EQ(res.status, 1) << res.describe();
      EXPECT_EQ(res.out, "Brio 1.0\n");
      EXPECT_NE(res.err.find("'" + arg + "'"), std::string::npos) << res.describe();
      // The first newline must be the last character. An empty text would pass this line, as npos
      // equals 0 - 1 in size_t; the search for the switch above rules it out.
      EXPECT_EQ(res.err.find('\n'), res.err.size() - 1) << "one line: " << res.err;
      EXPECT_EQ(dir.files(), (std::vector<std::string>{"data.txt", "q/q1.txt"}));
    }
  }
}

TEST(RunOptions, ThreadsAreEchoedOnlyWhenGiven) {
  scratch_dir dir;
  dir.write("data.txt", "#0\n2\nC\nO\n1\n0 1\n");
  dir.write("q/q1.txt", "#q\n2\nC\nO\n1\n0 1\n");
  dir.make_dir("res");
  struct row {
    std::vector<std::string> args;
    std::string echo_end;
  };
  // Order matters: the first two rows build the database that the -fb rows read. In the build rows
  // the expected text leaves no gap after the LP line, so a stray threads line there would break
  // the match.
  const std::vector<row> rows = {
      {{"-bb", "data.txt", "res/"}, "LP: 4\nBuilding..."},
      {{"-bb", "-j3", "data.txt", "res/"}, "LP: 4\nthreads: 3\nBuilding..."},
      {{"-fb", "-s", "data.txt", "q/", "res/"}, "matching algorithm\n"},
      {{"-fb", "-s", "-j2", "data.txt", "q/", "res/"}, "matching algorithm\nthreads: 2\n"},
      {{"-fb", "-s", "-j", "data.txt", "q/", "res/"},
       "matching algorithm\nthreads: " + std::to_string(all_threads) + "\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    const run_result res = run_tool(r.args, dir.path());
    EXPECT_EQ(res.status, 0) << res.describe();
    EXPECT_NE(res.out.find(r.echo_end), std::string::npos) << res.describe();
    // The -fb row without -j matches up to a line end and would miss a threads line after it. This
    // closes the gap: the echo must appear exactly when the row expects it.
    EXPECT_EQ(res.out.find("threads:") != std::string::npos,
              r.echo_end.find("threads") != std::string::npos);
  }
}

TEST(RunOptions, HelpListsEverySwitchAndSucceeds) {
  // The last set also holds -jx, a refused value, yet with --help present the run succeeds. The
  // directory is empty, so help needs neither data nor database.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"-fb", "--help", "-jx", "d", "q/", "r/"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    scratch_dir dir;
    const run_result res = run_tool(args, dir.path());
    EXPECT_EQ(res.status, 0) << res.describe();
    EXPECT_EQ(res.err, "");
    EXPECT_TRUE(dir.files().empty());
    // The newline and two blanks tie a name to the start of its help line, and the trailing blank
    // ends it. A bare -d would also be found inside --db.
    for (const char* name : {"tessera_console_1 -bb", "tessera_console_1 -fb", "\n  -bb ",
                             "\n  -fb ", "\n  -d ", "\n  -n ", "\n  -s ", "\n  -l ", "\n  -j<N> ",
                             "\n  --db=PATH ", "\n  --answers ", "\n  --mappings ",
                             "\n  --timeout=SECONDS ", "\n  --order ", "\n  --time-digits=D ",
                             "\n  -h, --help "})
      EXPECT_NE(res.out.find(name), std::string::npos) << name << "\n" << res.describe();
  }
}

// The time columns take the chosen decimals; every other column of both
// reports keeps its own form.
TEST(RunOptions, TimeDigitsWidenOnlyTheTimeColumns) {
  scratch_dir dir;
  // The query C-O occurs once in each data graph: on edge 1 2 of the first and on the single edge
  // of the second. Hence the three counts of 2 in the reports. The results key is 1, the number of
  // edges in the query.
  dir.write("data.txt", "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n#1\n2\nC\nO\n1\n0 1\n");
  dir.write("q/q1.txt", "#q\n2\nC\nO\n1\n0 1\n");
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  for (int digits : {3, 6, 9}) {
    SCOPED_TRACE(digits);
    const run_result res =
        run_tool({"-fb", "--time-digits=" + std::to_string(digits), "data.txt", "q/", "res/"},
                 dir.path());
    ASSERT_EQ(res.status, 0) << res.describe();
    // For 6 this asks for exactly six digits after the point: a comma follows in the full
    // patterns, so a seventh decimal fails the match.
    const std::string t = "[0-9]+\\.[0-9]{" + std::to_string(digits) + "}";
    // Both files must match from first to last character with a single row, though three runs
    // write to the same directory: each run replaces the reports of the one before.
    const std::string details = dir.read("res/details_data.txt");
    const std::string results = dir.read("res/results_data.txt");
    EXPECT_TRUE(std::regex_match(details, std::regex(std::string(tessera_test::details_header) +
                                                     "(" + "\n" "q1\\.txt," + t + "," + t +
                                                     ",2,2,2," + t + ",[0-9]+)")))
        << details;
    EXPECT_TRUE(std::regex_match(results, std::regex(std::string(tessera_test::results_header) +
                                                     "\n" + "1," + t + "," + t +
                                                     ",2\\.000,2\\.000,2\\.000," + t +
                                                     ",[0-9]+\\.[0-9]{3}\n")))
        << results;
  }
}

// --size-by=vertices groups the results by vertex count and says so in the
// header; a triangle and a three-edge path share a row by edges and not by
// vertices. The details rows are the same either way.
TEST(RunOptions, SizeByGroupsTheResults) {
  scratch_dir dir;
  // A triangle 0 1 2 with vertex 3 hanging from 2. Both queries have three edges and occur in it,
  // but tri.txt has three vertices and path.txt four.
  dir.write("data.txt", "#0\n4\nC\nC\nC\nC\n4\n0 1\n1 2\n2 0\n2 3\n");
  dir.write("q/tri.txt", "#t\n3\nC\nC\nC\n3\n0 1\n1 2\n2 0\n");
  dir.write("q/path.txt", "#p\n4\nC\nC\nC\nC\n3\n0 1\n1 2\n2 3\n");
  dir.make_dir("res");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  // The seven columns after the key. There is one data graph, so the two fixed ones average
  // exactly 1.000; the others are left open.
  const std::string rest = ",[0-9.]+,[0-9.]+,1\\.000,1\\.000,[0-9.]+,[0-9.]+,[0-9.]+\n";
  // A dot does not match a newline in this regex grammar, so .* stays within the header. As the
  // whole file must match, the first two cases allow one row and the last allows two, 3 before 4.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "QuerySize,.*\n3" + rest},
      {"--size-by=edges", "QuerySize,.*\n3" + rest},
      {"--size-by=vertices", "QueryVertices,FilteringTime,.*\n3" + rest + "4" + rest},
  };
  std::string details;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<std::string> args = {"-fb", "-s", "data.txt", "q/", "res/"};
    if (!c.first.empty()) args.insert(args.begin() + 1, c.first);
    const run_result res = run_tool(args, dir.path());
    ASSERT_EQ(res.status, 0) << res.describe();
    const std::string results = dir.read("res/results_data.txt");
    EXPECT_TRUE(std::regex_match(results, std::regex(c.second))) << results;
    // Numbers with a decimal point are times, which differ from run to run. They become t, while
    // the whole-number counts stay and must agree with the first run.
    const std::string rows =
        std::regex_replace(dir.read("res/details_data.txt"), std::regex("[0-9]+\\.[0-9]+"), "t");
    if (details.empty()) details = rows;
    EXPECT_EQ(rows, details);
  }
}

// The build report's time keeps whole seconds without the switch and takes
// the chosen decimals with it; its size column stays whole kilobytes.
TEST(RunOptions, TimeDigitsOfTheBuildReport) {
  scratch_dir dir;
  dir.write("data.txt", "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n");
  dir.make_dir("res");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-bb", "data.txt", "res/"}, "[0-9]+"},
      {{"-bb", "--time-digits=3", "data.txt", "res/"}, "[0-9]+\\.[0-9]{3}"},
      {{"-bb", "--time-digits=9", "-j2", "data.txt", "res/"}, "[0-9]+\\.[0-9]{9}"},
  };
  // The report keeps its header and gains a row per run, so the expected text grows too: after the
  // third run it has rows with 0, 3 and 9 decimals. Each row opens with its newline, so the file
  // ends without one.
  std::string expected = "Dataset,Size \\(KB\\),Time \\(sec\\)";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.first));
    const run_result res = run_tool(c.first, dir.path());
    ASSERT_EQ(res.status, 0) << res.describe();
    expected += "\ndata\\.txt,[0-9]+," + c.second;
    const std::string report = dir.read("res/resbuild.txt");
    EXPECT_TRUE(std::regex_match(report, std::regex(expected))) << report;
  }
}

}  // namespace

namespace {

// --db names the database of both commands; the default one is neither
// written nor read then, and a damaged file under the other name is refused
// under that name.
TEST(RunOptions, DatabasePathServesBothCommands) {
  scratch_dir dir;
  dir.write("data.txt", "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n#1\n2\nC\nO\n1\n0 1\n");
  dir.write("q/q1.txt", "#q\n2\nC\nO\n1\n0 1\n");
  dir.make_dir("res");
  dir.make_dir("dbs");
  const run_result built = run_tool({"-bb", "--db=dbs/my-index", "data.txt", "res/"}, dir.path());
  ASSERT_EQ(built.status, 0) << built.describe();
  EXPECT_TRUE(dir.exists("dbs/my-index"));
  EXPECT_FALSE(dir.exists("database.data"));

  const run_result found =
      run_tool({"-fb", "-s", "--db=dbs/my-index", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(found.status, 0) << found.describe();
  EXPECT_NE(dir.read("res/details_data.txt").find("\nq1.txt,"), std::string::npos);
  // The index under the other name is still whole here, so the failure shows that nothing falls
  // back to it.
  const run_result missing = run_tool({"-fb", "-s", "data.txt", "q/", "res/"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("'database.data'"), std::string::npos) << missing.describe();

  const std::string index = dir.read("dbs/my-index");
  // Cut to half, the file still exists, so the run gets past the missing-file case and fails on
  // the contents. This step comes last because it destroys the index that the search above needed.
  dir.write("dbs/my-index", index.substr(0, index.size() / 2));
  const run_result damaged =
      run_tool({"-fb", "-s", "--db=dbs/my-index", "data.txt", "q/", "res/"}, dir.path());
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("File database danneggiato o incompleto: 'dbs/my-index'"),
            std::string::npos)
      << damaged.describe();
}

}  // namespace
