/*
 * Decides whether a directory may hold the vertex maps, and readies it for a run. check() only
 * looks and gives a reason for refusal; prepare() creates the directory if needed, marks it and
 * removes the regular files of the run before. Both rest on the marker file: a directory that has
 * entries but no marker is refused, so files from elsewhere are not deleted. Listing, marking and
 * removal go through an open descriptor, so they stay on the directory that was opened even if the
 * path is changed meanwhile.
 */
#include "tessera_console_1/mappings_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

const char* const mappings_dir::marker = ".tessera-mappings";

namespace {

const char* const marker_text = "vertex maps of tessera_console_1 -fb --mappings\n";

// Device and inode together identify a file, so two different spellings of a path still compare
// equal.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in the directory, "." and ".." left out; false when it cannot be
// read.
bool entries(int dir_fd, std::vector<std::string>& names) {
  // closedir() also closes the descriptor given to fdopendir(), so a duplicate is handed over and
  // the caller's stays open. The two share one read position, which is why a descriptor is listed
  // only once.
  const int fd = ::dup(dir_fd);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  // readdir() returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool read = errno == 0;
  ::closedir(dir);
  return read;
}

bool write_marker(int dir_fd) {
  const int fd = ::openat(dir_fd, mappings_dir::marker,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::size_t size = std::strlen(marker_text);
  const bool written = ::write(fd, marker_text, size) == static_cast<ssize_t>(size);
  // The close comes first in the condition so that the descriptor is released even after a failed
  // write.
  return ::close(fd) == 0 && written;
}

}  // namespace

std::string mappings_dir::refusal(const std::string& reason) const {
  return "Impossibile usare la cartella delle corrispondenze: '" + m_path + "': " + reason;
}

bool mappings_dir::check(const std::string& queries_dir, const std::string& dataset,
                         std::string& why) const {
  struct stat own;
  if (::lstat(m_path.c_str(), &own) != 0) return true;  // made by the run
  if (S_ISLNK(own.st_mode)) {
    why = refusal("it is a symbolic link, not a directory this tool made");
    return false;
  }
  struct stat other;
  // stat() follows links, so a queries directory reached through a link is recognized too. If it
  // cannot be examined, the comparison is passed over.
  if (::stat(queries_dir.c_str(), &other) == 0 && same_file(own, other)) {
    why = refusal("it is the queries directory");
    return false;
  }
  if (::stat(dataset.c_str(), &other) == 0 && same_file(own, other)) {
    why = refusal("it is the dataset file");
    return false;
  }
  if (!S_ISDIR(own.st_mode)) {
    why = refusal(std::strerror(ENOTDIR));
    return false;
  }
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = refusal(std::strerror(errno));
    return false;
  }
  struct stat mark;
  const bool marked = ::fstatat(fd, marker, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode);
  std::vector<std::string> names;
  const bool listed = entries(fd, names);
  ::close(fd);
  if (!listed) {
    why = refusal(std::strerror(EIO));
    return false;
  }
  // An empty directory without the marker is accepted, as there is nothing in it to lose;
  // prepare() then marks it.
  if (!marked && !names.empty()) {
    why = refusal("it holds files and no '" + std::string(marker) +
                  "' of an earlier run: its files are not this tool's to remove");
    return false;
  }
  return true;
}

bool mappings_dir::prepare(std::string& why) {
  // EEXIST also covers a path that is not a directory; the open below, with O_DIRECTORY, turns
  // that away.
  if (::mkdir(m_path.c_str(), 0777) != 0 && errno != EEXIST) {
    why = "Impossibile creare la cartella delle corrispondenze: '" + m_path + "': " +
          std::strerror(errno);
    return false;
  }
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP ? refusal("it is a symbolic link, not a directory this tool made")
                         : refusal(std::strerror(errno));
    return false;
  }
  struct stat mark;
  bool marked = ::fstatat(fd, marker, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode);
  std::vector<std::string> names;
  if (!entries(fd, names)) {
    ::close(fd);
    why = refusal(std::strerror(EIO));
    return false;
  }
  // Settled again on the directory itself: it may have changed since check().
  if (!marked && !names.empty()) {
    ::close(fd);
    why = refusal("it holds files and no '" + std::string(marker) +
                  "' of an earlier run: its files are not this tool's to remove");
    return false;
  }
  // Without a marker the directory is known to be empty here. Marking it before any map is stored
  // lets a later run accept it even if this one is stopped.
  if (!marked && !write_marker(fd)) {
    why = refusal(std::strerror(errno));
    ::close(fd);
    return false;
  }
  // The directory holds the maps of the last run only: its regular files,
  // the maps and the temporaries of a run killed outright. Links,
  // subdirectories and other kinds of entries are not ours and stay.
  for (const std::string& name : names) {
    // The marker must survive the clearing, or the next run would refuse the directory once it
    // holds maps.
    if (name == marker) continue;
    struct stat info;
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(fd, name.c_str(), 0);
  }
  ::close(fd);
  return true;
}
