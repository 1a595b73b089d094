#include "TesseraLibrary/command_line.h"

#include <iostream>

options::options(unsigned int argc, char** argv, unsigned int num_params, unsigned int num_paths)
    : _num_params(num_params), _num_paths(num_paths) {
  for (unsigned int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    // Only a leading '-' makes a switch: "my-data.txt" is a path.
    if (!arg.empty() && arg[0] == '-')
      _params_vect.push_back(arg);
    else
      _paths_vect.push_back(arg);
  }
}

// Any number of switches is accepted: a command line with exactly
// _num_params switches is handled like any other.
bool options::is_param_enabled(const std::string& name) const {
  for (const std::string& p : _params_vect)
    if (p == name) return true;
  return false;
}

bool options::get_path(unsigned int index, std::string& path) const {
  if (index >= _paths_vect.size()) return false;
  path = _paths_vect[index];
  return true;
}

void options::usage() {
  std::cout << "\nusage:" << std::endl;
  std::cout << "tessera_console1 -bb db_file.txt res_dir\\ \t\tBuild Benchmark" << std::endl;
  std::cout << "tessera_console1 -fb -<a/n> (optional) db_file.txt query_dir\\ res_dir\\\tFind Benchmark"
            << std::endl;
}
