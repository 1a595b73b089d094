// The command line, run as a process: banner, usage, the settings each
// command echoes, and the exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "tests/tool_runner.h"

namespace {

// The tests compare output byte for byte against these constants, so each space, tab and blank
// line in them counts. A change to the tool's wording has to be made here as well.
const std::string banner = "Brio 1.0\n";
const std::string too_few = "\nToo few parameters.\n\n";
const std::string usage =
    "\nusage:\n"
    "tessera_console1 -bb db_file.txt res_dir\\ \t\tBuild Benchmark\n"
    "tessera_console1 -fb -<a/n> (optional) db_file.txt query_dir\\ res_dir\\\tFind Benchmark\n";
const std::string build_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il building\n\n";
const std::string find_failed =
    "\nErrore irreversibile. Impossibile generare i risultati per il filter e match\n\n";

// Both paths are echoed exactly as typed, trailing slash included. The LP line is fixed text
// because no switch in the rows below changes it.
std::string build_echo(const std::string& dataset, const std::string& results) {
  return "Database: " + dataset + "\nResults dir: " + results +
         "\n--------------------------------\nused parameters:\nLP: 4\n";
}

// The caller passes settings as ready-made lines, already in the order the tool prints them, since
// the result is matched as one block of text.
std::string find_echo(const std::string& dataset, const std::string& queries,
                      const std::string& results, const std::string& settings) {
  return "Database: " + dataset + "\nQueries dir: " + queries + "\nResults dir: " + results +
         "\n--------------------------------\nused parameters:\n" + settings;
}

// Expected on standard error, one line per distinct switch, with the name quoted as typed, dashes
// included.
std::string unknown(const std::string& name) {
  return "tessera_console_1: unknown switch '" + name + "' ignored\n";
}

bool starts_with(const std::string& s, const std::string& prefix) {
  // compare() cuts the range to the length of s, so a string shorter than the prefix just compares
  // unequal and needs no size check.
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& s, const std::string& suffix) {
  // The size test has to come first: with a suffix longer than s the unsigned subtraction would
  // wrap to a huge position and compare() would throw std::out_of_range.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Used only to label failures. Arguments are not quoted, so one containing a space would read as
// two.
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return "tessera_console_1 " + s;
}

TEST(Cli, WithoutACommandPrintsTheUsageAndFails) {
  struct row {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // The "too few" line depends on the raw argument count: none or one gives it, two or more
  // without a command give the usage alone. Unknown switches are reported in order of first
  // appearance, so -x -y -x yields -x, then -y. In the last row only -a is named, because -n is a
  // known switch.
  const std::vector<row> rows = {
      {{}, banner + too_few + usage, ""},
      {{"-bb"}, banner + too_few + usage, ""},
      {{"data.txt"}, banner + too_few + usage, ""},
      {{"data.txt", "res/"}, banner + usage, ""},
      // A switch the tool does not know is named once, so a typo is seen.
      {{"-x", "-y", "-x"}, banner + usage, unknown("-x") + unknown("-y")},
      {{"-BB", "data.txt", "res/"}, banner + usage, unknown("-BB")},
      {{"--bb", "data.txt", "res/"}, banner + usage, unknown("--bb")},
      {{"-a", "-n", "data.txt", "q/", "r/"}, banner + usage, unknown("-a")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(joined(r.args));
    // A new directory for each row, so that the check for written files sees only what this run
    // left.
    tessera_test::scratch_dir dir;
    const tessera_test::run_result res = tessera_test::run_tool(r.args, dir.path());
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.err, r.err);
    EXPECT_EQ(res.status, 1) << res.describe();
    EXPECT_TRUE(dir.files().empty()) << "usage must write no file";
  }
}

// Every command line here names paths that do not exist in the fresh
// working directory, so the command runs with the echoed settings and then
// fails; what lies between the echo and the failure message is the
// benchmark's own output.
TEST(Cli, CommandsEchoTheirSettingsThenRun) {
  // The echo keeps one order whatever the order of the switches: graph type, the cap if -s is
  // given, all matches, then the algorithm. For example -l -d still prints the directed line
  // before the labels line.
  const std::string undirected = "graph type: undirected\n";
  const std::string directed = "graph type: directed\n";
  const std::string all_true = "find all matches :  true\n";
  const std::string all_false = "find all matches :  false\n";
  const std::string center = "use center vector matching algorithm\n";
  const std::string labels = "use labels matching algorithm\n";
  const std::string cap = "Max matches number: 100\n";
  struct row {
    std::vector<std::string> args;
    std::string echo;
    std::string failure;
    // The default lets rows that expect nothing on standard error leave the field out.
    std::string err = "";
  };
  // Switches may stand anywhere among the paths, which keep their relative order. Paths beyond
  // those a command needs are ignored: with q-dir/ placed first, it becomes the database and r/ is
  // dropped. Repeating -s still prints the cap once.
  const std::vector<row> rows = {
      {{"-bb", "data.txt", "res/"}, build_echo("data.txt", "res/"), build_failed},
      {{"data.txt", "-bb", "res/"}, build_echo("data.txt", "res/"), build_failed},
      {{"data.txt", "res/", "-bb"}, build_echo("data.txt", "res/"), build_failed},
      // Only a leading '-' makes a switch: a path may hold hyphens.
      {{"-bb", "my-data.txt", "res/"}, build_echo("my-data.txt", "res/"), build_failed},
      {{"-bb", "data.txt", "my-res/"}, build_echo("data.txt", "my-res/"), build_failed},
      // "-bb" is looked for first; find switches mean nothing to the build.
      {{"-fb", "-bb", "-d", "-s", "data.txt", "res/"}, build_echo("data.txt", "res/"),
       build_failed},
      {{"-bb", "data.txt", "res/", "extra"}, build_echo("data.txt", "res/"), build_failed},
      {{"-fb", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", undirected + all_true + center), find_failed},
      {{"-fb", "-l", "-d", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", directed + all_true + labels), find_failed},
      {{"-fb", "-s", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", undirected + cap + all_true + center), find_failed},
      {{"-fb", "-n", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", undirected + all_false + center), find_failed},
      {{"data.txt", "-n", "q/", "-fb", "r/", "-d"},
       find_echo("data.txt", "q/", "r/", directed + all_false + center), find_failed},
      {{"-fb", "-a", "-x", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", undirected + all_true + center), find_failed,
       unknown("-a") + unknown("-x")},
      // Exactly six switches, the count the holder is built for.
      {{"-fb", "-d", "-n", "-s", "-l", "-x", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", directed + cap + all_false + labels), find_failed,
       unknown("-x")},
      {{"-fb", "-s", "-s", "-s", "-s", "-s", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", undirected + cap + all_true + center), find_failed},
      {{"-fb", "-d", "-n", "-s", "-l", "-x", "-y", "-z", "data.txt", "q/", "r/"},
       find_echo("data.txt", "q/", "r/", directed + cap + all_false + labels), find_failed,
       unknown("-x") + unknown("-y") + unknown("-z")},
      {{"-fb", "q-dir/", "data.txt", "q/", "r/"},
       find_echo("q-dir/", "data.txt", "q/", undirected + all_true + center), find_failed},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(joined(r.args));
    tessera_test::scratch_dir dir;
    const tessera_test::run_result res = tessera_test::run_tool(r.args, dir.path());
    EXPECT_TRUE(starts_with(res.out, banner + r.echo)) << "expected to begin with\n"
                                                       << banner + r.echo << res.describe();
    EXPECT_TRUE(ends_with(res.out, r.failure)) << "expected to end with\n"
                                               << r.failure << res.describe();
    // Compared whole, so this also shows that the failure message goes to standard output.
    EXPECT_EQ(res.err, r.err);
    EXPECT_EQ(res.status, 1) << res.describe();
  }
}

// The holder itself, for the splitting rules the process rows above cannot
// show directly (the path order and what get_path leaves alone).
TEST(Cli, OptionsSplitSwitchesFromPaths) {
  std::vector<std::string> args = {"tool", "a.txt", "-fb", "b-c", "q/", "-", "r/", "-d"};
  // These pointers refer to the strings' own buffers, so args must not be resized or modified
  // while argv is in use.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  options opts(static_cast<unsigned>(argv.size()), argv.data(), 6, 3);
  EXPECT_EQ(opts._params_vect, (std::vector<std::string>{"-fb", "-", "-d"}));
  EXPECT_EQ(opts._paths_vect, (std::vector<std::string>{"a.txt", "b-c", "q/", "r/"}));
  // The two counts are the constructor's last arguments, not what was found: here three switches
  // and four paths were stored.
  EXPECT_EQ(opts._num_params, 6u);
  EXPECT_EQ(opts._num_paths, 3u);
  // A switch matches only as a whole string, with its dash and in the same case; -f does not match
  // the stored -fb.
  EXPECT_TRUE(opts.is_param_enabled("-d"));
  EXPECT_FALSE(opts.is_param_enabled("d"));
  EXPECT_FALSE(opts.is_param_enabled("-D"));
  EXPECT_FALSE(opts.is_param_enabled("-f"));
  std::string path = "untouched";
  // The index starts at zero and is bounded by the stored paths, not by _num_paths: 3 still
  // returns the fourth path, while 4 is past the end.
  EXPECT_TRUE(opts.get_path(3, path));
  EXPECT_EQ(path, "r/");
  // Reset so that the check after the failing call can tell whether it wrote to the string.
  path = "untouched";
  EXPECT_FALSE(opts.get_path(4, path));
  EXPECT_EQ(path, "untouched");
}

TEST(Cli, SuccessfulBuildExitsWithZero) {
  tessera_test::scratch_dir dir;
  // One graph of three vertices labelled C, C and O, with edges 0-1 and 1-2. The repeated C takes
  // no second code, so the expected output lists two labels, coded 1 and 2 in order of first
  // appearance.
  dir.write("data.txt", "#0\n3\nC\nC\nO\n2\n0 1\n1 2\n");
  dir.make_dir("res");
  const tessera_test::run_result res = tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path());
  // Saving lists each label with its code byte.
  EXPECT_EQ(res.out, banner + build_echo("data.txt", "res/") + "Building..." + "C \x01\n" +
                         "O \x02\n" + "Done!\n");
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.status, 0) << res.describe();
}

}  // namespace
