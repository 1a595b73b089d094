#ifndef TESSERA_LIBRARY_PATH_TABLE_H
#define TESSERA_LIBRARY_PATH_TABLE_H

// The process-wide feature table: label path -> feature id. Ids are handed
// out 0, 1, 2, ... in the order label paths are first met and are written
// into the database file, so that order is part of the file format.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TesseraLibrary {

typedef uint32_t feature_t;

namespace detail {

// A label path of 1..max_depth codes packed into one integer: code k sits in
// byte 3 - k of bits 3 .. 34 with its sign bit flipped, the length in the low
// three bits. Unused code bytes are 0, so comparing keys as unsigned integers
// orders label paths by their codes as signed bytes, a prefix before its
// extensions (the prefix has the smaller length on equal code bytes). The key
// is never 0, which marks an empty hash slot.
//
// A path over labelled edges also holds the edge codes (1 .. 255), edge k
// (between codes k and k + 1) in byte 2 - k of bits 35 .. 58. Those bits
// are 0 in a path without edge labels, so such keys and their order are
// what they would be without the edge bytes.
typedef uint64_t path_key_t;

// Codes a key can hold; the walk's max_depth must not exceed it.
const int path_key_capacity = 4;

inline path_key_t path_key_extend(path_key_t prefix, char code) {
  const unsigned length = static_cast<unsigned>(prefix & 7u);
  assert(length < static_cast<unsigned>(path_key_capacity));
  uint64_t packed = prefix >> 3;
  packed |= static_cast<uint64_t>(static_cast<unsigned char>(code) ^ 0x80u) << (8 * (3 - length));
  return (packed << 3) | (length + 1);
}

// The prefix extended by one edge and the code of the vertex it leads to.
inline path_key_t path_key_extend(path_key_t prefix, char edge, char code) {
  const unsigned length = static_cast<unsigned>(prefix & 7u);
  assert(length >= 1 && length < static_cast<unsigned>(path_key_capacity));
  prefix |= static_cast<uint64_t>(static_cast<unsigned char>(edge)) << (35 + 8 * (3 - length));
  return path_key_extend(prefix, code);
}

inline path_key_t path_key_of(const char* codes, int length) {
  path_key_t key = 0;
  for (int i = 0; i < length; ++i) key = path_key_extend(key, codes[i]);
  return key;
}

inline int path_key_length(path_key_t key) { return static_cast<int>(key & 7u); }

// A path of length codes and length - 1 edge codes (edges may be null: no
// edge labels).
inline path_key_t path_key_of(const char* codes, const char* edges, int length) {
  if (!edges) return path_key_of(codes, length);
  path_key_t key = path_key_extend(0, codes[0]);
  for (int i = 1; i < length; ++i) key = path_key_extend(key, edges[i - 1], codes[i]);
  return key;
}

// Writes the edge codes of the key to edges[0 .. path_key_capacity - 1),
// 0 for an edge the path does not have.
inline void path_key_edges(path_key_t key, char* edges) {
  for (int k = 0; k < path_key_capacity - 1; ++k)
    edges[k] = static_cast<char>((key >> (35 + 8 * (2 - k))) & 0xFFu);
}

inline path_key_t path_key_with_edges(path_key_t key, const char* edges) {
  for (int k = 0; k < path_key_capacity - 1; ++k)
    key |= static_cast<uint64_t>(static_cast<unsigned char>(edges[k])) << (35 + 8 * (2 - k));
  return key;
}

// Writes the codes of the key to codes[0 .. length) and returns the length
// (never above path_key_capacity: the caller's buffer has that size).
inline int path_key_codes(path_key_t key, char* codes) {
  int length = path_key_length(key);
  if (length > path_key_capacity) length = path_key_capacity;
  const uint64_t packed = key >> 3;
  for (int i = 0; i < length; ++i)
    codes[i] = static_cast<char>(static_cast<unsigned char>((packed >> (8 * (3 - i))) & 0xFFu) ^ 0x80u);
  return length;
}

}  // namespace detail

// Open-addressing hash table keyed by the packed label path. Lookups are the
// hot path of indexing (one per enumerated path), so there is no per-entry
// allocation and no ordered structure; the ascending label-path order that the
// database file needs is produced on demand by sorting the keys.
class label_path_table {
 public:
  label_path_table() { clear(); }

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  void clear();

  bool find_key(detail::path_key_t key, feature_t& id) const {
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) & m_mask) {
      const detail::path_key_t k = m_keys[slot];
      if (k == key) {
        id = m_ids[slot];
        return true;
      }
      if (k == 0) return false;
    }
  }
  // The id stored for key; when the key is absent it is entered with `fresh`
  // and `inserted` is set.
  feature_t get_or_insert_key(detail::path_key_t key, feature_t fresh, bool& inserted) {
    std::size_t slot = slot_of(key);
    for (;; slot = (slot + 1) & m_mask) {
      const detail::path_key_t k = m_keys[slot];
      if (k == key) {
        inserted = false;
        return m_ids[slot];
      }
      if (k == 0) break;
    }
    inserted = true;
    m_keys[slot] = key;
    m_ids[slot] = fresh;
    if (++m_size * 2 > m_keys.size()) grow();
    return fresh;
  }
  // False, and nothing changed, when the key is already present.
  bool insert_key(detail::path_key_t key, feature_t id) {
    bool inserted = false;
    get_or_insert_key(key, id, inserted);
    return inserted;
  }

  // Label paths as std::vector<char>; lengths outside 1..4 are never
  // present and cannot be inserted.
  bool find(const std::vector<char>& path, feature_t& id) const;
  bool insert(const std::vector<char>& path, feature_t id);

  // (key, id) of every entry in ascending label-path order.
  std::vector<std::pair<detail::path_key_t, feature_t>> sorted_keys() const;
  std::vector<std::pair<std::vector<char>, feature_t>> entries() const;

 private:
  std::size_t slot_of(detail::path_key_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  void grow();

  std::vector<detail::path_key_t> m_keys;
  std::vector<feature_t> m_ids;
  std::size_t m_size;
  std::size_t m_mask;
  unsigned m_shift;
};

extern label_path_table path_map;
// Next id to hand out; equals path_map.size() at all times.
extern feature_t path_val;

feature_t get_feature_from_path(const std::vector<char>& path);
feature_t get_feature_from_path(const char* codes, int length);
feature_t get_feature_from_path(const char* codes, const char* edges, int length);

// While one lives on a thread, a label path that thread meets and the table
// lacks gets an id of the scope's own, above every id of the table, instead
// of entering the table: queries worked at once read the table and never
// write it. Such a path is in no graph of the database, so all its id must
// do is stay the same each time the query meets it (equal feature sets of
// the query's vertices stay equal).
class local_paths_scope {
 public:
  local_paths_scope();
  ~local_paths_scope();
  local_paths_scope(const local_paths_scope&) = delete;
  local_paths_scope& operator=(const local_paths_scope&) = delete;

  feature_t id_of(detail::path_key_t key);

 private:
  std::unordered_map<detail::path_key_t, feature_t> m_ids;
  feature_t m_next;
  local_paths_scope* m_previous;
};

namespace detail {
extern thread_local local_paths_scope* local_paths;
}  // namespace detail

inline feature_t get_feature_from_key(detail::path_key_t key) {
  if (local_paths_scope* local = detail::local_paths) return local->id_of(key);
  bool inserted = false;
  const feature_t id = path_map.get_or_insert_key(key, path_val, inserted);
  if (inserted) ++path_val;
  return id;
}

}  // namespace TesseraLibrary

#endif
