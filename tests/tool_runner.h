#ifndef TESSERA_TESTS_TOOL_RUNNER_H
#define TESSERA_TESTS_TOOL_RUNNER_H

// Runs the built tool as a separate process, the way a user does: in a
// working directory of its own, with its standard output, standard error and
// exit status captured. The tool writes "database.data" and "output" into its
// working directory, so every whole-tool test gets a fresh scratch directory
// and no two tests (or parallel ctest runs) can see each other's files.
//
//   tessera_test::scratch_dir dir;
//   dir.write("data.txt", triangle);
//   tessera_test::run_result r = tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path());
//   EXPECT_EQ(r.status, 1) << r.describe();
//   EXPECT_EQ(dir.read("res/resbuild.txt"), "...");

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessera_test {

#ifdef TESSERA_BINARY
inline std::string tool_binary() { return TESSERA_BINARY; }
#endif
#ifdef TESSERA_SOURCE_DIR
inline std::string source_dir() { return TESSERA_SOURCE_DIR; }
#endif

struct run_result {
  // Exit status when the process exited; -1 when a signal ended it.
  int status = -1;
  // The signal that ended the process (0 when it exited).
  int signal = 0;
  // The process outlived the time limit and was killed.
  bool timed_out = false;
  std::string out;
  std::string err;

  // Everything a failed expectation needs to show.
  std::string describe() const {
    std::ostringstream os;
    os << "status " << status;
    if (signal) os << ", signal " << signal;
    if (timed_out) os << ", timed out";
    os << "\n--- stdout ---\n" << out << "\n--- stderr ---\n" << err << "\n---";
    return os.str();
  }
};

// Runs binary with args (argv[1]...) in cwd. Standard input is /dev/null.
// The environment is inherited, so sanitizer options reach the child. With
// a file size limit (bytes, as setrlimit's RLIMIT_FSIZE) the child runs with
// SIGXFSZ ignored, so a write beyond it fails with EFBIG instead of killing.
inline run_result run_process(const std::string& binary, const std::vector<std::string>& args,
                              const std::string& cwd, int timeout_seconds = 120,
                              long long file_size_limit = -1) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));

  std::vector<std::string> owned;
  owned.push_back(binary);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : owned) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {static_cast<rlim_t>(file_size_limit),
                            static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Both pipes are drained together: a child that fills one pipe while we
  // block on the other would never finish.
  run_result result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[65536];
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

#ifdef TESSERA_BINARY
// Runs the tool built with the tests.
inline run_result run_tool(const std::vector<std::string>& args, const std::string& cwd,
                           int timeout_seconds = 120, long long file_size_limit = -1) {
  return run_process(tool_binary(), args, cwd, timeout_seconds, file_size_limit);
}
#endif

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes. Names given to its members are
// relative to it and may contain subdirectories ("res/details_data.txt").
class scratch_dir {
 public:
  scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessera_test_XXXXXX").string();
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    m_path = pattern;
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  // Absolute path, without a trailing separator.
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  // Writes text byte for byte, creating missing parent directories.
  void write(const std::string& name, const std::string& text) const {
    const std::filesystem::path p(file(name));
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + p.string());
  }

  void make_dir(const std::string& name) const { std::filesystem::create_directories(file(name)); }

  // Copies a file or a whole directory into the scratch directory.
  void copy_in(const std::string& from, const std::string& name) const {
    const std::filesystem::path to(file(name));
    if (to.has_parent_path()) std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  }

  // Whole content, byte for byte. Throws when the file is absent, so a test
  // that expects a file cannot mistake a missing one for an empty one.
  std::string read(const std::string& name) const {
    std::ifstream f(file(name), std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + file(name));
    std::ostringstream os;
    os << f.rdbuf();
    return os.str();
  }

  // Every regular file below the directory (or below its subdirectory
  // sub), as relative names with '/' separators, sorted: what a run left
  // behind.
  std::vector<std::string> files(const std::string& sub = "") const {
    const std::filesystem::path root(sub.empty() ? m_path : file(sub));
    std::vector<std::string> names;
    if (!std::filesystem::exists(root)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file())
        names.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string m_path;
};

// The marker file a run keeps in its maps directory (--mappings) to know it
// as its own.
const char* const mappings_marker = ".tessera-mappings";

// The maps files of a maps directory, the marker left out.
inline std::vector<std::string> map_files(const scratch_dir& dir, const std::string& maps) {
  std::vector<std::string> names = dir.files(maps);
  names.erase(std::remove(names.begin(), names.end(), std::string(mappings_marker)), names.end());
  return names;
}

}  // namespace tessera_test

#endif
