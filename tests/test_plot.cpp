// scripts/plot.sh, run as a process on report files in the find command's
// formats: the sample reports are written here, and one set comes from a
// real run of the tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/report_files.h"
#include "tests/tool_runner.h"

namespace {

using tessera_test::run_process;
using tessera_test::run_result;
using tessera_test::scratch_dir;

// The first run may install gnuplot.
const int kPlotTimeout = 600;

run_result plot(const std::vector<std::string>& args, const scratch_dir& dir) {
  std::vector<std::string> all = {tessera_test::source_dir() + "/scripts/plot.sh"};
  all.insert(all.end(), args.begin(), args.end());
  return run_process("/bin/bash", all, dir.path(), kPlotTimeout);
}

// Results: header and every row end with a line break.
const char* results_a =
    "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons\n"
    "4,0.001,0.012,30.500,28.000,1200.000,0.014,0.000\n"
    "8,0.002,0.020,12.250,9.000,300.000,0.023,0.000\n"
    "16,0.003,0.031,5.000,3.100,20.000,0.036,0.000\n";
const char* results_b =
    "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons\n"
    "4,0.002,0.022,40.500,28.000,1200.000,0.025,0.000\n"
    "8,0.003,0.030,0.000,0.000,0.000,0.034,0.000\n";
// Details: every row starts with a line break, none ends the file.
const char* details_a =
    "QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions"
    "\nq4_000.txt,0.001,0.010,30,28,1200,0.012,0"
    "\nq4_001.txt,0.001,0.013,25,20,100,0.015,0"
    "\nq8_000.txt,0.002,0.020,12,9,300,0.023,0";

// The same reports as written with a time limit: a last TimedOut column.
const char* results_timed =
    "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons,TimedOut\n"
    "4,0.001,0.012,30.500,28.000,1200.000,0.014,0.000,0\n"
    "8,0.002,0.020,12.250,9.000,300.000,0.023,0.000,2\n";
const char* details_timed =
    "QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions,TimedOut"
    "\nq4_000.txt,0.001,0.010,30,28,1200,0.012,0,0"
    "\nq4_001.txt,0.001,0.013,25,20,100,0.015,0,0"
    "\nq8_000.txt,0.002,5.000,12,3,30,5.002,0,1";
// bench/run.sh's CSV: a headline at 40300 graphs with a thread series, and
// a smaller run that is not drawn.
const char* bench_csv =
    "tool,step,mode,threads,dataset,graphs,queries,trial,wall_s,peak_kb,candidates,matching_graphs,matches,timed_out\n"
    "tessera,build,build,1,m.txt,40300,0,1,1.25,55000,-,-,-,-\n"
    "tessera,find,-n -s,1,m.txt,40300,40,1,9.00,107000,386984,208416,0,0\n"
    "tessera,find,-n -s,1,m.txt,40300,40,2,9.40,107000,386984,208416,0,0\n"
    "tessera,find,-n -s,4,m.txt,40300,40,1,2.60,112000,386984,208416,0,0\n"
    "baseline,find,first,1,m.txt,40300,40,1,35.62,485000,1612000,208416,-,0\n"
    "rdkit,find,screen+match,1,m.txt,40300,40,1,60.00,900000,-,208416,-,0\n"
    "rdkit,find,screen+match,4,m.txt,40300,40,1,45.00,900000,-,208416,-,0\n"
    "tessera,find,-s,1,m.txt,775,40,1,0.05,6000,1,1,1,0\n";

const std::vector<std::string> results_charts = {"candidates.png", "filtering_time.png",
                                                 "matching_time.png", "precision.png",
                                                 "total_time.png"};
const std::vector<std::string> details_charts = {"details_precision.png", "details_time.png"};

std::vector<std::string> all_charts() {
  std::vector<std::string> all = details_charts;
  all.insert(all.end(), results_charts.begin(), results_charts.end());
  std::sort(all.begin(), all.end());
  return all;
}

// A real PNG of the size the script asks for, not just a non-empty file.
void expect_png(const scratch_dir& dir, const std::string& name) {
  SCOPED_TRACE(name);
  std::string png = dir.read(name);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 960u);
  EXPECT_EQ(be32(20), 640u);
}

TEST(Plot, ChartsForEachKindOfReport) {
  struct row {
    std::vector<std::string> inputs;  // options and files
    std::vector<std::string> charts;  // sorted
  };
  const std::vector<std::string> with_per_query = {"details_precision.png", "details_time.png",
                                                   "precision_per_query.png"};
  const std::vector<row> rows = {
      {{"results_a.txt", "results_b.txt", "details_a.txt"}, all_charts()},
      {{"results_a.txt"}, results_charts},
      {{"details_a.txt"}, details_charts},
      // A report without rows is left out, the others are still drawn.
      {{"empty_details.txt", "results_b.txt"}, results_charts},
      // Named series, log axes, and reports of runs with a time limit.
      {{"--log", "a=results_a.txt", "b=results_timed.txt", "d=details_timed.txt"}, all_charts()},
      {{"--per-query-precision", "details_a.txt", "x=details_timed.txt"}, with_per_query},
      // A file whose name holds '=' is a file, not NAME=FILE.
      {{"odd=name.txt"}, details_charts},
      {{"bench.csv"}, {"bench_find.png", "bench_threads.png"}},
      {{"--speedup", "bench.csv"}, {"bench_find.png", "bench_speedup.png", "bench_threads.png"}},
      // Results grouped by vertex count, sizes that double on a log2 axis.
      {{"--log", "results_vertices.txt"}, results_charts},
      {{"--log", "one=bench.csv", "two=bench.csv", "results_b.txt"},
       {"bench_find.png", "bench_threads.png", "candidates.png", "filtering_time.png",
        "matching_time.png", "precision.png", "total_time.png"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.inputs));
    scratch_dir dir;
    dir.write("results_a.txt", results_a);
    dir.write("results_b.txt", results_b);
    dir.write("details_a.txt", details_a);
    dir.write("results_timed.txt", results_timed);
    dir.write("details_timed.txt", details_timed);
    dir.write("odd=name.txt", details_a);
    dir.write("bench.csv", bench_csv);
    dir.write("results_vertices.txt", "QueryVertices" + std::string(results_a).substr(9));
    dir.write("empty_details.txt",
              "QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,"
              "Comparions");
    std::vector<std::string> args = {"charts"};
    args.insert(args.end(), r.inputs.begin(), r.inputs.end());
    run_result res = plot(args, dir);
    ASSERT_EQ(res.status, 0) << res.describe();
    EXPECT_EQ(dir.files("charts"), r.charts);
    for (const std::string& chart : r.charts) {
      expect_png(dir, "charts/" + chart);
      EXPECT_NE(res.out.find("plot: wrote charts/" + chart), std::string::npos) << res.describe();
    }
  }
}

TEST(Plot, RejectsWhatIsNotAReport) {
  const std::string header =
      "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons\n";
  struct row {
    std::string text;  // written as in.txt
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<row> rows = {
      {"", {}, "Usage: scripts/plot.sh [--log] [--per-query-precision] OUTDIR"},
      {"", {"charts"}, "Usage: scripts/plot.sh [--log] [--per-query-precision] OUTDIR"},
      {"", {"charts", "absent.txt"}, "plot: cannot read 'absent.txt'"},
      {"a,b\n1,2\n", {"charts", "in.txt"}, "plot: 'in.txt' is neither a results nor a details file"},
      {header + "4,0.1,0.2\n", {"charts", "in.txt"}, "plot: in.txt:2: expected 8 comma-separated values, found 3"},
      {header + "4,0.1,x,1,1,1,0.3,0\n", {"charts", "in.txt"}, "plot: in.txt:2: value 3 \"x\" is not a number"},
      {header + "4.5,0.1,0.2,1,1,1,0.3,0\n", {"charts", "in.txt"}, "plot: in.txt:2: query size \"4.5\" is not a whole number"},
      {header, {"charts", "in.txt"}, "plot: no rows to plot"},
      {header, {"charts", "x=absent.txt"}, "plot: cannot read 'absent.txt'"},
      {header, {"--colour", "charts", "in.txt"}, "plot: unknown option '--colour'"},
      {header + "4,0.1,0.2,1,1,1,0.3,0\n", {"--per-query-precision", "charts", "in.txt"},
       "plot: --per-query-precision needs a details file"},
      {"QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions\n"
       "ring.txt,0.1,0.2,4,1,1,0.3,0\n",
       {"--per-query-precision", "charts", "in.txt"},
       "plot: in.txt: cannot tell the size of every query from its name"},
      {"QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions,TimedOut\n"
       "q4_0.txt,0.1,0.2,4,1,1,0.3,0,2\n",
       {"charts", "in.txt"}, "plot: in.txt:2: TimedOut \"2\" is neither 0 nor 1"},
      {header.substr(0, header.size() - 1) + ",TimedOut\n4,0.1,0.2,1,1,1,0.3,0\n", {"charts", "in.txt"},
       "plot: in.txt:2: expected 9 comma-separated values, found 8"},
      // Edge counts and vertex counts on one size axis.
      {"QueryVertices" + header.substr(9) + "4,0.1,0.2,1,1,1,0.3,0\n", {"charts", "in.txt", "other.txt"},
       "plot: 'other.txt' sizes its queries by edges, an earlier results file by vertices"},
      {"tool,step,mode,threads,dataset,graphs,queries,trial,wall_s,peak_kb,candidates,matching_graphs,matches,timed_out\n"
       "tessera,find,-s,two,m.txt,10,4,1,0.5,100,1,1,1,0\n",
       {"charts", "in.txt"}, "plot: in.txt:2: thread count \"two\" is not a whole number"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args) + " on " + r.text);
    scratch_dir dir;
    dir.write("in.txt", r.text);
    dir.write("other.txt", header + "4,0.1,0.2,1,1,1,0.3,0\n");
    run_result res = plot(r.args, dir);
    EXPECT_EQ(res.status, 1) << res.describe();
    EXPECT_NE(res.err.find(r.message), std::string::npos) << res.describe();
    EXPECT_FALSE(dir.exists("charts"));
  }
}

// On a log axis zero cannot be drawn: a chart of zeros is left out, said
// so, and the run still succeeds with the others.
TEST(Plot, LogAxisLeavesOutAChartOfZeros) {
  scratch_dir dir;
  dir.write("zeros.txt",
            "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons\n"
            "4,0.000,0.012,30.500,28.000,1200.000,0.014,0.000\n"
            "8,0.000,0.020,12.250,9.000,300.000,0.023,0.000\n");
  run_result res = plot({"--log", "charts", "zeros.txt"}, dir);
  ASSERT_EQ(res.status, 0) << res.describe();
  EXPECT_NE(res.err.find("plot: filtering_time.png left out: no value above 0 to draw on a log axis"),
            std::string::npos)
      << res.describe();
  EXPECT_EQ(dir.files("charts"), (std::vector<std::string>{"candidates.png", "matching_time.png",
                                                           "precision.png", "total_time.png"}));
}

// plot.sh into charts/ with the gnuplot commands kept in gp/; option: "" or
// "--log".
run_result plot_keeping_scripts(const std::string& option, const std::vector<std::string>& inputs,
                                const scratch_dir& dir) {
  std::vector<std::string> args = {"PLOT_SCRIPTS=gp", "/bin/bash", tessera_test::source_dir() + "/scripts/plot.sh"};
  if (!option.empty()) args.push_back(option);
  args.push_back("charts");
  args.insert(args.end(), inputs.begin(), inputs.end());
  return run_process("/usr/bin/env", args, dir.path(), kPlotTimeout);
}

// A size without a value in one series, while another has it (its every
// query timed out: means of 0 by the tool's rule; or no query of it at all),
// is marked at the foot of the chart in that series' colour with a key
// entry, never drawn as 0 or left as a silent gap; sizes with values are
// not marked. The gnuplot commands are kept (PLOT_SCRIPTS) to read that.
TEST(Plot, SizesWithoutAResultAreMarked) {
  scratch_dir dir;
  dir.write("a.txt",
            "QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons,TimedOut\n"
            "4,0.001,0.012,30.500,28.000,1200.000,0.014,0.000,0\n"
            "8,0.002,0.020,12.250,9.000,300.000,0.023,0.000,1\n"
            "16,0.000,0.000,0.000,0.000,0.000,0.000,0.000,3\n"
            "32,0.001,0.003,2.000,1.000,1.000,0.004,0.000,0\n");
  dir.write("b.txt", std::string(results_a));
  for (const char* log : {"", "--log"}) {
    SCOPED_TRACE(log);
    run_result res = plot_keeping_scripts(log, {"a=a.txt", "b=b.txt"}, dir);
    ASSERT_EQ(res.status, 0) << res.describe();
    for (const std::string& chart : results_charts) {
      SCOPED_TRACE(chart);
      const std::string gp = dir.read("gp/" + chart + ".gp");
      std::vector<std::string> marks;
      for (const std::string& line : tessera_test::split(gp, '\n'))
        if (line.rfind("set label", 0) == 0) marks.push_back(line);
      EXPECT_EQ(marks, (std::vector<std::string>{
                           "set label \"\" at 16, graph 0.03 front point pt 2 ps 1.5 lc 1",
                           "set label \"\" at 32, graph 0.07 front point pt 2 ps 1.5 lc 2"}));
      EXPECT_NE(gp.find("title 'a: no result at this size"), std::string::npos);
      EXPECT_NE(gp.find("title 'b: no result at this size"), std::string::npos);
    }
  }
}

// Timed-out queries stop at the limit: drawn apart as lower bounds in the
// per-query charts of their series, with a key entry; a series without one
// gets no such entry.
TEST(Plot, TimedOutQueriesAreDrawnApart) {
  scratch_dir dir;
  dir.write("late.txt", details_timed);
  dir.write("plain.txt", details_a);
  for (const char* log : {"", "--log"}) {
    SCOPED_TRACE(log);
    run_result res = plot_keeping_scripts(log, {"plain=plain.txt", "late=late.txt"}, dir);
    ASSERT_EQ(res.status, 0) << res.describe();
    EXPECT_NE(res.err.find("'late.txt': 1 timed-out queries drawn apart"), std::string::npos) << res.describe();
    for (const auto& [chart, what] : std::vector<std::pair<std::string, std::string>>{
             {"details_precision.png", "matching graphs"}, {"details_time.png", "matching time"}}) {
      SCOPED_TRACE(chart);
      const std::string gp = dir.read("gp/" + chart + ".gp");
      EXPECT_NE(gp.find("with points pt 8 ps 1.5 lc 2 title 'late: timed out (" + what + " a lower bound)'"),
                std::string::npos)
          << gp;
      EXPECT_EQ(gp.find("plain: timed out"), std::string::npos) << gp;
    }
  }
}

// Asked for, the usage text goes where a pager or grep can read it.
TEST(Plot, HelpGoesToStandardOutput) {
  scratch_dir dir;
  run_result r = plot({"--help"}, dir);
  EXPECT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.out.rfind("Charts of the find command's reports", 0), 0u) << r.describe();
  EXPECT_EQ(r.err, "") << r.describe();
}

TEST(Plot, ChartsOfARealRun) {
  scratch_dir dir;
  dir.write("data.txt", R"(#0
3
C
C
O
2
0 1
1 2
#1
3
C
C
C
3
0 1
1 2
2 0
#2
4
C
C
C
C
4
0 1
1 2
2 3
3 0
)");
  dir.write("q/cc.txt", "#cc\n2\nC\nC\n1\n0 1\n");
  dir.write("q/co.txt", "#co\n2\nC\nO\n1\n1 0\n");
  dir.write("q/ccc.txt", "#ccc\n3\nC\nC\nC\n2\n0 1\n1 2\n");
  dir.write("q/square.txt", "#square\n4\nC\nC\nC\nC\n4\n0 1\n1 2\n2 3\n3 0\n");
  dir.make_dir("res");

  run_result build = tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path());
  if (build.status != 0 || !dir.exists("database.data"))
    GTEST_SKIP() << "the tool's build command does not work yet:\n" << build.describe();
  run_result find = tessera_test::run_tool({"-fb", "-s", "data.txt", "q", "res/"}, dir.path());
  ASSERT_EQ(find.status, 0) << find.describe();

  run_result res = plot({"charts", "res/results_data.txt", "res/details_data.txt"}, dir);
  ASSERT_EQ(res.status, 0) << res.describe();
  EXPECT_EQ(dir.files("charts"), all_charts());
  for (const std::string& chart : all_charts()) expect_png(dir, "charts/" + chart);
}

}  // namespace
