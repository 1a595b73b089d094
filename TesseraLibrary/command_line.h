#ifndef TESSERA_LIBRARY_COMMAND_LINE_H
#define TESSERA_LIBRARY_COMMAND_LINE_H

// The command-line holder of the tool.

#include <cstdint>
#include <string>
#include <vector>

// Command-line holder: every argument beginning with '-' is a switch, every
// other argument a path, both in command-line order.
class options {
 public:
  options(unsigned int argc, char** argv, unsigned int num_params, unsigned int num_paths);

  bool is_param_enabled(const std::string& name) const;
  bool get_path(unsigned int index, std::string& path) const;
  static void usage();

  uint32_t _num_params;
  uint32_t _num_paths;
  std::vector<std::string> _params_vect;
  std::vector<std::string> _paths_vect;
};

#endif
