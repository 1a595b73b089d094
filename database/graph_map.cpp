#include "database/graph_map.h"

#include "TesseraLibrary/binary_io.h"

namespace io = TesseraLibrary::detail;

bool graph_map::save(std::ostream& out) const {
  if (!io::write_u32(out, static_cast<uint32_t>(size()))) return false;
  for (const auto& entry : *this)
    if (!io::write_u32(out, entry.first) || !entry.second.save(out)) return false;
  return true;
}

bool graph_map::load(std::istream& in) {
  clear();
  uint32_t count = 0;
  bool ok = io::read_u32(in, count);
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint32_t id = 0;
    graph_info<TesseraLibrary::feature_map_bitarray> record;
    ok = io::read_u32(in, id) && id == i && record.load(in);
    if (ok) emplace_hint(end(), id, std::move(record));
  }
  if (!ok) clear();
  return ok;
}

void graph_map::build_dense() const {
  m_dense.clear();
  m_dense_built = true;
  if (empty() || begin()->first != 0 || rbegin()->first != size() - 1) return;
  // Keys ascend without repeats, so first 0 and last size() - 1 leave no gap.
  m_dense.reserve(size());
  for (const value_type& entry : *this) m_dense.push_back(&entry.second);
}
