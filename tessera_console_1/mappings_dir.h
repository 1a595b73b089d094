#ifndef TESSERA_CONSOLE_MAPPINGS_DIR_H
#define TESSERA_CONSOLE_MAPPINGS_DIR_H

// The directory of vertex maps (--mappings). A run empties it of the last
// run's maps, so it must be sure the directory is its own: either this run
// made it, or an earlier one did and left its marker file in it. A
// directory reached through a link, one without the marker that holds
// anything, and one that is the queries directory are refused before any
// file is written. The clean-up works on the directory opened once, without
// following links, and removes regular files only.

#include <string>

class mappings_dir {
 public:
  // The marker file an owning run keeps in the directory.
  static const char* const marker;

  explicit mappings_dir(const std::string& path) : m_path(path) {}

  // Whether the directory may be used for a run over the queries directory
  // and the dataset; false with the reason in why. Touches nothing.
  bool check(const std::string& queries_dir, const std::string& dataset, std::string& why) const;
  // Creates the directory (or takes the earlier run's) and removes the
  // earlier run's maps from it; false with the reason in why.
  bool prepare(std::string& why);

  const std::string& path() const { return m_path; }

 private:
  std::string refusal(const std::string& reason) const;

  std::string m_path;
};

#endif
