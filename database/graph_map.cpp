#include "database/graph_map.h"

#include <streambuf>
#include <vector>

#include "TesseraLibrary/binary_io.h"
#include "TesseraLibrary/parallel_blocks.h"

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

namespace {

// Bytes in memory read as a stream, for the readers of the file's fields.
class memory_buffer : public std::streambuf {
 public:
  memory_buffer(const unsigned char* begin, const unsigned char* end) {
    char* b = reinterpret_cast<char*>(const_cast<unsigned char*>(begin));
    setg(b, b, b + (end - begin));
  }
};

// Records are decoded in windows of about this many bytes, so the raw
// bytes held at once stay small beside the map.
const std::size_t kWindowBytes = std::size_t(8) << 20;

}  // namespace

bool graph_map::load(std::istream& in, unsigned int threads) {
  if (threads <= 1) return load(in);
  clear();
  uint32_t count = 0;
  bool ok = io::read_u32(in, count);
  std::vector<unsigned char> raw;
  std::vector<std::size_t> starts;
  std::vector<graph_info<TesseraLibrary::feature_map_bitarray>> records;
  std::vector<char> good;
  uint32_t next = 0;
  while (ok && next < count) {
    // The raw records of a window, read in file order with the checks of
    // the record reader that decide how many bytes a record has; the
    // reader itself then runs on each record's bytes.
    raw.clear();
    starts.assign(1, 0);
    const uint32_t first = next;
    while (ok && next < count && raw.size() < kWindowBytes) {
      uint32_t id = 0, features = 0;
      int32_t max_size = 0;
      ok = io::read_u32(in, id) && id == next;
      const std::size_t at = raw.size();
      ok = ok && io::read_appending(in, raw, 8);
      if (ok) {
        max_size = static_cast<int32_t>(io::decode_u32(raw.data() + at));
        features = io::decode_u32(raw.data() + at + 4);
        ok = max_size >= 1;
      }
      const std::size_t stride = static_cast<std::size_t>((static_cast<int64_t>(max_size) + 7) / 8);
      ok = ok && io::read_appending(in, raw, static_cast<std::size_t>(features) * (4 + stride));
      if (!ok) break;
      starts.push_back(raw.size());
      ++next;
    }
    if (!ok) break;
    const std::size_t n = next - first;
    records.assign(n, graph_info<TesseraLibrary::feature_map_bitarray>());
    good.assign(n, 0);
    TesseraLibrary::parallel_blocks(threads, n, 64, [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        memory_buffer bytes(raw.data() + starts[i], raw.data() + starts[i + 1]);
        std::istream record_in(&bytes);
        good[i] = records[i].load(record_in) && record_in.peek() == std::char_traits<char>::eof();
      }
    });
    for (std::size_t i = 0; ok && i < n; ++i) {
      ok = good[i] != 0;
      if (ok) emplace_hint(end(), first + static_cast<uint32_t>(i), std::move(records[i]));
    }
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
