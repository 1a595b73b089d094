// The progress line: shown on standard error only when it is a terminal, and
// never changing a byte of standard output or of the files written.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/tool_runner.h"

namespace {

const char* triangles = R"(#0
3
C
C
O
3
0 1
1 2
2 0
#1
3
C
C
C
3
0 1
1 2
2 0
)";

const char* cc_query = R"(#q
2
C
C
1
0 1
)";

struct pty_run {
  int status = -1;
  std::string terminal;  // what reached standard error, a terminal
};

// Runs the tool with standard error on a pseudo-terminal and standard
// output into stdout_path.
pty_run run_on_terminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& stdout_path) {
  std::vector<std::string> owned{tessera_test::tool_binary()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : owned) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return pty_run{};
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(126);
    dup2(out, 1);
    close(out);
    execv(argv[0], argv.data());
    _exit(127);
  }
  pty_run result;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.terminal.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

TEST(Progress, ShownOnATerminalOnlyAndOutputUnchanged) {
  tessera_test::scratch_dir dir;
  dir.write("data.txt", triangles);
  dir.make_dir("res");
  dir.make_dir("q");
  dir.write("q/cc.txt", cc_query);
  ASSERT_EQ(tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);

  const std::vector<std::string> find{"-fb", "-s", "data.txt", "q/", "res/"};
  tessera_test::run_result piped = tessera_test::run_tool(find, dir.path());
  ASSERT_EQ(piped.status, 0) << piped.describe();
  EXPECT_EQ(piped.err, "") << "no progress when standard error is not a terminal";
  const std::string piped_details = dir.read("res/details_data.txt");

  pty_run shown = run_on_terminal(find, dir.path(), dir.path() + "/stdout.txt");
  ASSERT_EQ(shown.status, 0) << shown.terminal;
  EXPECT_NE(shown.terminal.find("Query 1/1"), std::string::npos) << shown.terminal;
  // The line is erased at the end, so the shell prompt starts clean.
  EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - 4), "\r\033[K");
  EXPECT_EQ(dir.read("stdout.txt"), piped.out);

  // Apart from the timings (columns 2, 3 and 7), the details file is the same.
  auto counts = [](const std::string& text) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(text.find('\n') + 1)) {
      if (c == ',') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(field);
    return std::vector<std::string>{fields[0], fields[3], fields[4], fields[5], fields[7]};
  };
  EXPECT_EQ(counts(dir.read("res/details_data.txt")), counts(piped_details));
  EXPECT_EQ(counts(piped_details), (std::vector<std::string>{"cc.txt", "2", "2", "8", "16"}));
}


TEST(Progress, BuildShowsGraphsIndexedOnATerminal) {
  tessera_test::scratch_dir dir;
  std::string dataset;
  for (int g = 0; g < 200; ++g) dataset += "#" + std::to_string(g) + "\n2\nC\nO\n1\n0 1\n";
  dir.write("data.txt", dataset);
  dir.make_dir("res");
  pty_run shown = run_on_terminal({"-bb", "data.txt", "res/"}, dir.path(), dir.path() + "/stdout.txt");
  ASSERT_EQ(shown.status, 0) << shown.terminal;
  // The first graph shows at once: a dataset of a few huge graphs must not
  // wait for many of them before its line appears.
  EXPECT_NE(shown.terminal.find("Grafi indicizzati: 1 ("), std::string::npos) << shown.terminal;
  const std::string database = dir.read("database.data");

  // The same build without a terminal writes the same database and no line.
  tessera_test::scratch_dir quiet;
  quiet.write("data.txt", dataset);
  quiet.make_dir("res");
  tessera_test::run_result r = tessera_test::run_tool({"-bb", "data.txt", "res/"}, quiet.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(quiet.read("database.data"), database);
  EXPECT_EQ(dir.read("stdout.txt"), r.out);
}

// One graph whose walk takes long: the line says how far the walk over it
// has got, at every thread count, and the database stays the same.
TEST(Progress, BuildShowsTheWalkInsideALargeGraph) {
  const int n = 2500;
  std::string dataset = "#big\n" + std::to_string(n) + "\n";
  for (int v = 0; v < n; ++v) dataset += v % 3 ? "C\n" : "O\n";
  dataset += std::to_string(n - 1) + "\n";
  for (int v = 1; v < n; ++v) dataset += std::to_string(v - 1) + " " + std::to_string(v) + "\n";
  dataset += "#small\n2\nC\nO\n1\n0 1\n";
  std::string database;
  for (const char* threads : {"-j1", "-j4"}) {
    SCOPED_TRACE(threads);
    tessera_test::scratch_dir dir;
    dir.write("data.txt", dataset);
    dir.make_dir("res");
    pty_run shown =
        run_on_terminal({"-bb", threads, "data.txt", "res/"}, dir.path(), dir.path() + "/stdout.txt");
    ASSERT_EQ(shown.status, 0) << shown.terminal;
    EXPECT_NE(shown.terminal.find("vertici di partenza del grafo in corso: 1024 / 2500"), std::string::npos)
        << shown.terminal;
    EXPECT_EQ(shown.terminal.substr(shown.terminal.size() - 4), "\r\033[K");
    if (database.empty()) database = dir.read("database.data");
    EXPECT_EQ(dir.read("database.data"), database);
  }
}

}  // namespace
