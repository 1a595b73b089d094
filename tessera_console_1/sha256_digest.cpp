/*
 * Computes SHA-256 digests as lower-case hex, for one file or for a directory of files. The sha256
 * class wraps OpenSSL's digest context and remembers a failure, so callers check only the result
 * of hex. The directory digest hashes a sorted list of names and file digests, each taken through
 * the single-file function.
 */
#include "tessera_console_1/sha256_digest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct md_context_free {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class sha256 {
 public:
  sha256() : m_context(EVP_MD_CTX_new()) {
    m_ok = m_context && EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) == 1;
  }
  void update(const void* data, std::size_t size) {
    // After one failure the later calls do nothing, and a null context is never handed to OpenSSL.
    m_ok = m_ok && EVP_DigestUpdate(m_context.get(), data, size) == 1;
  }
  void update(const std::string& text) { update(text.data(), text.size()); }
  bool hex(std::string& out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Finalising ends the context's use, so hex is called once per object, after the last update.
    m_ok = m_ok && EVP_DigestFinal_ex(m_context.get(), digest, &size) == 1;
    if (!m_ok) return false;
    static const char digits[] = "0123456789abcdef";
    out.clear();
    // Two digits per byte, high half first: the byte 167 is 10 * 16 + 7 and becomes a7.
    for (unsigned int i = 0; i < size; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 15];
    }
    return true;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, md_context_free> m_context;
  bool m_ok = false;
};

bool fail(std::string& why, const std::string& path, int error) {
  why = "'" + path + "': " + std::strerror(error);
  return false;
}

}  // namespace

bool sha256_of_file(const std::string& path, std::string& hex, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(why, path, errno);
  sha256 digest;
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    // A read interrupted by a signal before any data came is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, since close may change errno.
      const int error = errno;
      ::close(fd);
      return fail(why, path, error);
    }
    if (got == 0) break;
    digest.update(block.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!digest.hex(hex)) {
    why = "'" + path + "': the digest could not be computed";
    return false;
  }
  return true;
}

bool sha256_of_query_set(const std::string& dir, std::string& hex, std::string& why) {
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return fail(why, dir, errno);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (::stat((dir + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      names.push_back(name);
  }
  ::closedir(listing);
  // readdir promises no order; sorting makes the same set of files give the same digest.
  std::sort(names.begin(), names.end());
  sha256 digest;
  for (const std::string& name : names) {
    std::string file_hex;
    if (!sha256_of_file(dir + "/" + name, file_hex, why)) return false;
    digest.update(name + "\t" + file_hex + "\n");
  }
  if (!digest.hex(hex)) {
    why = "'" + dir + "': the digest could not be computed";
    return false;
  }
  return true;
}
