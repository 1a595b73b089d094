/*
 * Stores packed label paths and their ids in a hash table with linear probing. The
 * get_feature_from_path overloads pack codes into a key, which goes to the thread's
 * local_paths_scope if one is set and otherwise to path_map, taking path_val as the id when new.
 * clear() leaves path_val alone, so whoever empties path_map must reset it too.
 */
#include "TesseraLibrary/path_table.h"

#include <algorithm>

namespace TesseraLibrary {

label_path_table path_map;
feature_t path_val = 0;

void label_path_table::clear() {
  const std::size_t capacity = 64;
  m_keys.assign(capacity, 0);
  m_ids.assign(capacity, 0);
  m_size = 0;
  m_mask = capacity - 1;
  // The top 6 bits of the hash product pick one of the 64 slots; grow() lowers the shift by one
  // per doubling.
  m_shift = 64 - 6;
}

void label_path_table::grow() {
  std::vector<detail::path_key_t> old_keys;
  std::vector<feature_t> old_ids;
  old_keys.swap(m_keys);
  old_ids.swap(m_ids);
  const std::size_t capacity = old_keys.size() * 2;
  m_keys.assign(capacity, 0);
  m_ids.assign(capacity, 0);
  m_mask = capacity - 1;
  --m_shift;
  // A key's slot depends on m_shift, so each is placed anew. The 33rd key in 64 slots (66 > 64)
  // brings the table here, so probing always meets an empty slot.
  for (std::size_t i = 0; i < old_keys.size(); ++i) {
    if (old_keys[i] == 0) continue;
    std::size_t slot = slot_of(old_keys[i]);
    while (m_keys[slot] != 0) slot = (slot + 1) & m_mask;
    m_keys[slot] = old_keys[i];
    m_ids[slot] = old_ids[i];
  }
}

namespace {
// Length 0 would pack to key 0, the mark of an empty slot.
bool valid_length(std::size_t length) {
  return length >= 1 && length <= static_cast<std::size_t>(detail::path_key_capacity);
}
}  // namespace

bool label_path_table::find(const std::vector<char>& path, feature_t& id) const {
  if (!valid_length(path.size())) return false;
  return find_key(detail::path_key_of(path.data(), static_cast<int>(path.size())), id);
}

bool label_path_table::insert(const std::vector<char>& path, feature_t id) {
  if (!valid_length(path.size())) return false;
  return insert_key(detail::path_key_of(path.data(), static_cast<int>(path.size())), id);
}

std::vector<std::pair<detail::path_key_t, feature_t>> label_path_table::sorted_keys() const {
  std::vector<std::pair<detail::path_key_t, feature_t>> out;
  out.reserve(m_size);
  for (std::size_t i = 0; i < m_keys.size(); ++i)
    if (m_keys[i] != 0) out.emplace_back(m_keys[i], m_ids[i]);
  std::sort(out.begin(), out.end());
  return out;
}

// Edge codes are not part of the result: keys that differ only in them yield equal code vectors.
std::vector<std::pair<std::vector<char>, feature_t>> label_path_table::entries() const {
  std::vector<std::pair<std::vector<char>, feature_t>> out;
  for (const auto& e : sorted_keys()) {
    char codes[detail::path_key_capacity];
    const int length = detail::path_key_codes(e.first, codes);
    out.emplace_back(std::vector<char>(codes, codes + length), e.second);
  }
  return out;
}

namespace detail {
thread_local local_paths_scope* local_paths = nullptr;
}  // namespace detail

// Scopes on one thread nest and must end in reverse order, as each restores the one before it.
local_paths_scope::local_paths_scope() : m_next(path_val), m_previous(detail::local_paths) {
  detail::local_paths = this;
}

local_paths_scope::~local_paths_scope() { detail::local_paths = m_previous; }

feature_t local_paths_scope::id_of(detail::path_key_t key) {
  feature_t id;
  if (path_map.find_key(key, id)) return id;
  // For a key already met, emplace changes nothing and m_next stays. With path_val 10, two unknown
  // paths get 10 and 11, and the first gets 10 again.
  const auto entry = m_ids.emplace(key, m_next);
  if (entry.second) ++m_next;
  return entry.first->second;
}

feature_t get_feature_from_path(const char* codes, int length) {
  assert(length >= 1 && length <= detail::path_key_capacity);
  return get_feature_from_key(detail::path_key_of(codes, length));
}

feature_t get_feature_from_path(const char* codes, const char* edges, int length) {
  assert(length >= 1 && length <= detail::path_key_capacity);
  return get_feature_from_key(detail::path_key_of(codes, edges, length));
}

feature_t get_feature_from_path(const std::vector<char>& path) {
  return get_feature_from_path(path.data(), static_cast<int>(path.size()));
}

}  // namespace TesseraLibrary
