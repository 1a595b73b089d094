#ifndef TESSERA_CONSOLE_BUILD_INFO_H
#define TESSERA_CONSOLE_BUILD_INFO_H

// What this binary is made from: the tool's version, the commit of its
// tree, the compiler and flags it was built with, and the libraries it
// runs on (the versions compiled against and, where the library tells,
// the one loaded).

#include <string>

struct build_info {
  std::string tool_version;
  std::string commit_describe;  // "unknown" when not built in a git tree
  std::string commit_sha;
  std::string compiler_path;
  std::string compiler_version;
  std::string cxx_flags;
  std::string build_type;
  std::string boost;
  std::string onetbb;          // compiled against
  std::string onetbb_runtime;  // loaded
  std::string openssl;         // loaded
};

const build_info& this_build();

#endif
