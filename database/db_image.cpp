#include "database/db_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <type_traits>

#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/parallel_blocks.h"
#include "TesseraLibrary/path_table.h"
#include "argraph.h"
#include "database/db_file.h"
#include "database/graph_names.h"
#include "database/table_snapshot.h"
#include "flat_graph.h"
#include "verification/vf_readers.h"

using namespace TesseraLibrary;

namespace {

const char kMagic[8] = {'T', 'E', 'S', 'S', 'I', 'M', 'G', '\n'};
const uint32_t kByteOrder = 0x01020304u;
// Version 1: the sections below, in this order.
const uint32_t kVersion = 1;
const std::size_t kAlign = 64;

uint32_t word_sizes() {
  return static_cast<uint32_t>(sizeof(void*) | sizeof(std::size_t) << 8 | sizeof(long) << 16);
}

// The ways a find loads the matcher's graphs: the default matcher
// undirected and directed, the label matcher (always undirected).
enum form_t : unsigned { form_center = 0, form_center_directed = 1, form_label = 2, form_count = 3 };
enum form_field : unsigned {
  f_records,       // FlatGraphStore::Record per graph id
  f_offsets,       // the store's offset pool
  f_edges,         // the store's destination pool
  f_label_first,   // u32 per graph id: its first label id in f_labels
  f_labels,        // u32 label id per node
  f_text_offsets,  // u64 per label text, and one past the last
  f_texts,         // the label texts, back to back
  f_edge_labels,   // the store's edge label pool, parallel to f_edges; empty without
  f_edge_text_offsets,  // u64 per edge label text (ids 1, 2, ...), and one past the last
  f_edge_texts,    // the edge label texts, back to back
  f_fields
};
enum section_id : unsigned {
  s_tables,           // the label table and path table, as the database holds them
  s_feature_ids,      // u32 per feature of the first filter, ascending
  s_feature_starts,   // u64 per feature, and one past the last: its first entry
  s_feature_entries,  // (graph id, count) pairs
  s_index_records,    // index_record per graph id
  s_index_features,   // the feature ids of every bit index
  s_index_bytes,      // the bit arrays of every bit index
  s_name_offsets,     // u64 per graph id, and one past the last
  s_names,            // the graph names, back to back
  s_form_base,
  s_count = s_form_base + form_count * f_fields
};
const uint32_t kNamesPresent = 1u << 8;

unsigned form_section(unsigned form, unsigned field) { return s_form_base + form * f_fields + field; }

struct index_record {
  uint64_t feature_first;
  uint64_t byte_first;
  uint32_t count;
  int32_t max_size;
};
static_assert(sizeof(index_record) == 24, "index_record is stored as it is");
static_assert(sizeof(FlatGraphStore::Record) == 16, "store records are stored as they are");
static_assert(sizeof(feature_occurrence::entry_t) == 8 &&
                  std::is_standard_layout<feature_occurrence::entry_t>::value,
              "occurrence entries are stored as they are");

struct header_t {
  char magic[8];
  uint32_t byte_order;
  uint32_t word_sizes;
  uint32_t version;
  uint32_t section_count;
  uint64_t file_size;
  uint64_t db_size;
  uint32_t db_crc;
  uint32_t dataset_crc;
  uint64_t dataset_size;
  uint64_t graph_count;
  int32_t max_size;
  uint32_t forms;       // bit per form present, kNamesPresent
  uint32_t reserved;    // 0
  uint32_t header_crc;  // of the header with this field 0, and the directory
};
// Each section has its own CRC, so that a find sums only what it reads.
struct directory_entry {
  uint64_t offset;
  uint64_t size;
  uint32_t crc;
  uint32_t reserved;  // 0
};
const std::size_t kDirectoryEnd = sizeof(header_t) + s_count * sizeof(directory_entry);
const std::size_t kDataStart = (kDirectoryEnd + kAlign - 1) / kAlign * kAlign;

bool g_crc_check = true;
// The image is written in blocks of this size, by several workers at once.
std::size_t g_write_block = 1 << 21;

uint32_t header_crc_of(const unsigned char* start) {
  header_t header;
  std::memcpy(&header, start, sizeof header);
  header.header_crc = 0;
  crc32c crc;
  crc.update(&header, sizeof header);
  crc.update(start + sizeof header, kDirectoryEnd - sizeof header);
  return crc.value();
}

// The CRC and size of a file read through its descriptor from its start.
bool file_sum(int fd, uint32_t& crc_value, uint64_t& size) {
  crc32c crc;
  if (!crc_of_file(fd, 0, crc, size)) return false;
  crc_value = crc.value();
  return true;
}

// ------------------------------------------------------------------ writing

// Sections are laid out one after another from kDataStart, each at a
// multiple of kAlign, as pieces of memory that stay where they are until
// finish(); finish() then sums every section and writes the file in blocks,
// both spread over the workers. The header and the directory come first in
// the file but are made last, once the sums are known. Where each byte goes
// depends on the layout alone, so the file is the same with any number of
// workers.
class image_writer {
 public:
  explicit image_writer(unsigned int threads) : m_threads(threads) {
    std::memset(m_directory, 0, sizeof m_directory);
  }

  void section(unsigned id, const void* data, std::size_t n) {
    begin(id);
    bytes(data, n);
  }
  template <typename T>
  void section(unsigned id, const std::vector<T>& v) {
    section(id, v.data(), v.size() * sizeof(T));
  }
  // Names the bytes of another section.
  void same_as(unsigned id, unsigned other) {
    m_open = s_count;
    m_aliases.emplace_back(id, other);
  }
  // A section written piece by piece: begin, then pieces.
  void begin(unsigned id) {
    m_at = (m_at + kAlign - 1) / kAlign * kAlign;
    m_directory[id].offset = m_at;
    m_open = id;
  }
  void bytes(const void* data, std::size_t n) {
    if (n == 0) return;
    m_pieces.push_back(piece{m_at, static_cast<const char*>(data), n, m_open});
    m_at += n;
    m_directory[m_open].size = m_at - m_directory[m_open].offset;
  }
  // Holds what pieces point into until the file is written.
  template <typename T>
  const T& keep(T&& value) {
    std::shared_ptr<T> held = std::make_shared<T>(std::move(value));
    m_kept.push_back(held);
    return *held;
  }

  // Writes the file into fd, a new, empty file.
  bool finish(int fd, header_t header, std::string& why);

 private:
  struct piece {
    std::size_t at;  // file offset
    const char* data;
    std::size_t size;
    unsigned section;
  };
  bool write_at(int fd, const void* data, std::size_t n, std::size_t at, int& error) const;

  unsigned int m_threads;
  std::size_t m_at = kDataStart;  // the end of the layout so far
  std::vector<piece> m_pieces;    // ascending by offset
  directory_entry m_directory[s_count + 1];
  unsigned m_open = s_count;
  std::vector<std::pair<unsigned, unsigned>> m_aliases;
  std::vector<std::shared_ptr<const void>> m_kept;
};

bool image_writer::finish(int fd, header_t header, std::string& why) {
  // Every section's pieces lie side by side in m_pieces.
  std::vector<std::size_t> first_piece(s_count + 1, m_pieces.size());
  for (std::size_t k = m_pieces.size(); k-- > 0;) first_piece[m_pieces[k].section] = k;
  TesseraLibrary::parallel_blocks(m_threads, s_count, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t id = first; id < last; ++id) {
      crc32c crc;
      for (std::size_t k = first_piece[id]; k < m_pieces.size() && m_pieces[k].section == id; ++k)
        crc.update(m_pieces[k].data, m_pieces[k].size);
      m_directory[id].crc = crc.value();
    }
  });
  for (const auto& alias : m_aliases) m_directory[alias.first] = m_directory[alias.second];

  header.file_size = m_at;
  header.section_count = s_count;
  unsigned char start[kDataStart];
  std::memset(start, 0, sizeof start);
  header.header_crc = 0;
  std::memcpy(start, &header, sizeof header);
  std::memcpy(start + sizeof header, m_directory, s_count * sizeof(directory_entry));
  header.header_crc = header_crc_of(start);
  std::memcpy(start, &header, sizeof header);

  // The file's blocks reserved at once: left to be found write by write,
  // they cost the file system several times the writing itself. Where it
  // cannot reserve them, the writes find them as ever.
  if (m_at > 0) (void)::fallocate(fd, 0, 0, static_cast<off_t>(m_at));
  // Blocks of the file, each gathered from the pieces it overlaps (the
  // padding between them stays zero) and written with one call.
  const std::size_t block = g_write_block;
  const std::size_t blocks = (m_at + block - 1) / block;
  std::vector<int> errors(blocks, 0);
  TesseraLibrary::parallel_blocks(m_threads, blocks, 1, [&](std::size_t first, std::size_t last) {
    std::vector<char> buffer;
    for (std::size_t b = first; b < last; ++b) {
      const std::size_t from = b * block, to = std::min(m_at, from + block);
      buffer.assign(to - from, 0);
      if (from < kDataStart) std::memcpy(buffer.data(), start + from, std::min(kDataStart, to) - from);
      auto k = std::lower_bound(m_pieces.begin(), m_pieces.end(), from,
                                [](const piece& p, std::size_t at) { return p.at + p.size <= at; });
      for (; k != m_pieces.end() && k->at < to; ++k) {
        const std::size_t lo = std::max(from, k->at), hi = std::min(to, k->at + k->size);
        std::memcpy(buffer.data() + (lo - from), k->data + (lo - k->at), hi - lo);
      }
      write_at(fd, buffer.data(), buffer.size(), from, errors[b]);
    }
  });
  for (int error : errors)
    if (error != 0) {
      why = std::strerror(error);
      return false;
    }
  return true;
}

bool image_writer::write_at(int fd, const void* data, std::size_t n, std::size_t at,
                            int& error) const {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (done < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += done;
    at += static_cast<std::size_t>(done);
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// A matcher reader's errors end the process by default; while the image is
// made they end the reading of that form only.
struct form_unreadable {};
[[noreturn]] void throw_form_unreadable(int) { throw form_unreadable(); }

bool read_form(argedit_map& map, unsigned form, const std::string& dataset, unsigned n,
               unsigned threads) {
  map.init(n);
  map.set_edge_labels(edge_labelled_paths);
  const error_exit_handler previous = set_error_exit_handler(throw_form_unreadable);
  bool ok = false;
  try {
    ok = form == form_label
             ? read_graphs_vf_by_label(map, dataset, kind_undirected, threads)
             : read_graphs_vf_by_center_multi(
                   map, dataset, form == form_center ? kind_undirected : kind_directed, threads);
  } catch (const form_unreadable&) {
    ok = false;
  }
  set_error_exit_handler(previous);
  for (unsigned id = 0; ok && id < n; ++id) ok = map.flat_index(id) != 0xFFFFFFFFu;
  return ok;
}

// A form's sections as they are written.
struct form_pools {
  std::vector<FlatGraphStore::Record> records;
  std::vector<uint32_t> label_first;
  std::vector<uint64_t> text_offsets;
  std::string texts;
  std::vector<uint64_t> edge_text_offsets;
  std::string edge_texts;
};

form_pools pools_of(const argedit_map& map, unsigned n) {
  form_pools pools;
  pools.records.reserve(n);
  pools.label_first.reserve(n);
  for (unsigned id = 0; id < n; ++id) {
    const uint32_t index = map.flat_index(id);
    pools.records.push_back(map.store().RecordData()[index]);
    pools.label_first.push_back(map.label_first(index));
  }
  pools.text_offsets.push_back(0);
  for (uint32_t l = 0; l < map.label_count(); ++l) {
    pools.texts += map.label_text(l);
    pools.text_offsets.push_back(pools.texts.size());
  }
  pools.edge_text_offsets.push_back(0);
  for (uint32_t l = 1; l <= map.edge_label_count(); ++l) {
    pools.edge_texts += map.edge_label_text(static_cast<edge_label_t>(l));
    pools.edge_text_offsets.push_back(pools.edge_texts.size());
  }
  return pools;
}

bool same_pools(const argedit_map& a, const form_pools& pa, const argedit_map& b,
                const form_pools& pb) {
  auto same = [](const void* x, const void* y, std::size_t n) {
    return n == 0 || std::memcmp(x, y, n) == 0;
  };
  const FlatGraphStore& sa = a.store();
  const FlatGraphStore& sb = b.store();
  return pa.records.size() == pb.records.size() &&
         same(pa.records.data(), pb.records.data(), pa.records.size() * sizeof(pa.records[0])) &&
         sa.OffsetCount() == sb.OffsetCount() &&
         same(sa.OffsetData(), sb.OffsetData(), sa.OffsetCount() * sizeof(uint32_t)) &&
         sa.EdgeCount() == sb.EdgeCount() &&
         same(sa.EdgeData(), sb.EdgeData(), sa.EdgeCount() * sizeof(node_id)) &&
         pa.label_first == pb.label_first && a.label_data_size() == b.label_data_size() &&
         same(a.label_data(), b.label_data(), a.label_data_size() * sizeof(uint32_t)) &&
         pa.text_offsets == pb.text_offsets && pa.texts == pb.texts &&
         (sa.LabelData() == nullptr) == (sb.LabelData() == nullptr) &&
         (!sa.LabelData() ||
          same(sa.LabelData(), sb.LabelData(), sa.EdgeCount() * sizeof(edge_label_t))) &&
         pa.edge_text_offsets == pb.edge_text_offsets && pa.edge_texts == pb.edge_texts;
}

void write_form(image_writer& out, unsigned form, const argedit_map& map, const form_pools& pools) {
  out.section(form_section(form, f_records), pools.records);
  out.section(form_section(form, f_offsets), map.store().OffsetData(),
              map.store().OffsetCount() * sizeof(uint32_t));
  out.section(form_section(form, f_edges), map.store().EdgeData(),
              map.store().EdgeCount() * sizeof(node_id));
  out.section(form_section(form, f_label_first), pools.label_first);
  out.section(form_section(form, f_labels), map.label_data(),
              map.label_data_size() * sizeof(uint32_t));
  out.section(form_section(form, f_text_offsets), pools.text_offsets);
  out.section(form_section(form, f_texts), pools.texts.data(), pools.texts.size());
  if (map.store().LabelData())
    out.section(form_section(form, f_edge_labels), map.store().LabelData(),
                map.store().EdgeCount() * sizeof(edge_label_t));
  out.section(form_section(form, f_edge_text_offsets), pools.edge_text_offsets);
  out.section(form_section(form, f_edge_texts), pools.edge_texts.data(), pools.edge_texts.size());
}

// The bytes of the dataset file, mapped read-only for as long as the image
// is made (read into memory where the file cannot be mapped).
class dataset_bytes {
 public:
  dataset_bytes() = default;
  ~dataset_bytes() {
    if (m_mapped) ::munmap(m_mapped, m_size);
  }
  dataset_bytes(const dataset_bytes&) = delete;
  dataset_bytes& operator=(const dataset_bytes&) = delete;

  // False, with errno set, when the file cannot be read.
  bool open(const std::string& path) {
    const int fd = open_regular_file(path);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && st.st_size > 0) {
      m_size = static_cast<std::size_t>(st.st_size);
      void* at = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (at != MAP_FAILED) {
        m_mapped = at;
      } else {
        m_copy.resize(m_size);
        std::size_t got = 0;
        while (ok && got < m_size) {
          const ssize_t done = ::pread(fd, &m_copy[got], m_size - got, static_cast<off_t>(got));
          if (done < 0 && errno == EINTR) continue;
          ok = done > 0;
          if (ok) got += static_cast<std::size_t>(done);
        }
      }
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
  }
  const char* data() const {
    return m_mapped ? static_cast<const char*>(m_mapped) : m_copy.data();
  }
  std::size_t size() const { return m_size; }

 private:
  void* m_mapped = nullptr;
  std::size_t m_size = 0;
  std::string m_copy;
};

// A read-only view of bytes as an input stream, for the tables' loaders.
class memory_buffer : public std::streambuf {
 public:
  memory_buffer(const unsigned char* data, std::size_t n) {
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(p, p, p + n);
  }
};

}  // namespace

std::string image_file_of(const std::string& db_path) { return db_path + ".image"; }

// What the image is made of, held from prepare() to write().
struct db_image_maker::state {
  explicit state(unsigned int threads) : out(threads) {}
  header_t header;
  dataset_bytes dataset;
  argedit_map maps[form_count];
  form_pools pools[form_count];
  image_writer out;
};

db_image_maker::db_image_maker(const feature_map& db_map, const graph_map& g_map,
                               const image_sources& sources)
    : m_db_map(db_map), m_g_map(g_map), m_sources(sources) {}

db_image_maker::~db_image_maker() = default;

bool db_image_maker::write(int fd, const db_sum& db, std::string& why) {
  if (!m_state && !prepare(why)) return false;
  header_t header = m_state->header;
  header.db_size = db.size;
  header.db_crc = db.crc;
  return m_state->out.finish(fd, header, why);
}

bool db_image_maker::prepare(std::string& why) {
  const feature_map& db_map = m_db_map;
  const graph_map& g_map = m_g_map;
  const image_sources& sources = m_sources;
  m_state.reset(new state(sources.threads));
  header_t& header = m_state->header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.byte_order = kByteOrder;
  header.word_sizes = word_sizes();
  header.version = kVersion;
  header.max_size = db_map.get_max_size();
  const unsigned n = static_cast<unsigned>(g_map.size());
  header.graph_count = n;

  // The dataset is read once: its sum, the matcher's graphs of every way
  // of loading them and the names all come from these bytes.
  dataset_bytes& dataset = m_state->dataset;
  if (!dataset.open(sources.dataset_path)) {
    why = "'" + sources.dataset_path + "': " + std::strerror(errno);
    return false;
  }
  {
    crc32c crc;
    crc.update(dataset.data(), dataset.size());
    header.dataset_crc = crc.value();
    header.dataset_size = dataset.size();
  }

  argedit_map* maps = m_state->maps;
  for (unsigned form = 0; form < form_count; ++form) {
    maps[form].init(n);
    maps[form].set_edge_labels(edge_labelled_paths);
  }
  bool have[form_count] = {};
  bool label_is_center = false;  // then the center map stands for the label map too
  std::vector<std::size_t> record_starts;
  {
    dataset_forms forms;
    forms.maps[dataset_forms::center] = &maps[form_center];
    forms.maps[dataset_forms::center_directed] = &maps[form_center_directed];
    forms.maps[dataset_forms::label] = &maps[form_label];
    const unsigned read = read_dataset_forms(dataset.data(), dataset.size(), sources.threads,
                                             forms, &record_starts, &label_is_center);
    have[form_center] = (read >> dataset_forms::center & 1u) != 0;
    have[form_center_directed] = (read >> dataset_forms::center_directed & 1u) != 0;
    have[form_label] = (read >> dataset_forms::label & 1u) != 0;
  }
  if (label_is_center) maps[form_label] = argedit_map();
  // A way that the single reading refused goes through its reader, which
  // takes or refuses the dataset as a find without the image would.
  for (unsigned form = 0; form < form_count; ++form)
    if (!have[form]) {
      maps[form] = argedit_map();
      have[form] = read_form(maps[form], form, sources.dataset_path, n, sources.threads);
    }

  image_writer& out = m_state->out;
  {
    std::ostringstream tables;
    if (!feature_map::save_tables(tables, nullptr)) {
      why = "the tables cannot be written";
      return false;
    }
    const std::string& bytes = out.keep(tables.str());
    out.section(s_tables, bytes.data(), bytes.size());
  }

  {
    std::vector<uint32_t> ids;
    std::vector<uint64_t> starts;
    ids.reserve(db_map.size());
    starts.reserve(db_map.size() + 1);
    uint64_t entries = 0;
    for (const auto& record : db_map) {
      ids.push_back(record.first);
      starts.push_back(entries);
      entries += record.second.size();
    }
    starts.push_back(entries);
    out.section(s_feature_ids, out.keep(std::move(ids)));
    out.section(s_feature_starts, out.keep(std::move(starts)));
    out.begin(s_feature_entries);
    for (const auto& record : db_map)
      out.bytes(record.second.begin(), record.second.size() * sizeof(feature_occurrence::entry_t));
  }

  {
    std::vector<index_record> records;
    records.reserve(n);
    uint64_t features = 0, bytes = 0;
    for (unsigned id = 0; id < n; ++id) {
      if (!g_map.record(id)) {
        why = "the graph map has no graph " + std::to_string(id);
        return false;
      }
      const feature_map_bitarray& index = g_map.record(id)->info();
      records.push_back(index_record{features, bytes, static_cast<uint32_t>(index.size()),
                                     index.get_max_size()});
      features += index.size();
      bytes += index.size() * static_cast<uint64_t>(index.stride());
    }
    out.section(s_index_records, out.keep(std::move(records)));
    out.begin(s_index_features);
    for (unsigned id = 0; id < n; ++id) {
      const feature_map_bitarray& index = g_map.record(id)->info();
      out.bytes(index.feature_data(), index.size() * sizeof(feature_t));
    }
    out.begin(s_index_bytes);
    for (unsigned id = 0; id < n; ++id) {
      const feature_map_bitarray& index = g_map.record(id)->info();
      if (!index.empty())
        out.bytes(index.array_data(0), index.size() * static_cast<std::size_t>(index.stride()));
    }
  }

  {
    std::vector<std::string> names;
    const bool named = record_starts.empty()
                           ? read_graph_names(sources.dataset_path, names)
                           : graph_names_of(dataset.data(), record_starts, names);
    if (named && names.size() == n) {
      std::vector<uint64_t> offsets;
      offsets.reserve(n + 1);
      uint64_t at = 0;
      for (const std::string& name : names) {
        offsets.push_back(at);
        at += name.size();
      }
      offsets.push_back(at);
      out.section(s_name_offsets, out.keep(std::move(offsets)));
      out.begin(s_names);
      for (const std::string& name : out.keep(std::move(names))) out.bytes(name.data(), name.size());
      header.forms |= kNamesPresent;
    }
  }

  form_pools* pools = m_state->pools;
  for (unsigned form = 0; form < form_count; ++form)
    if (have[form] && !(form == form_label && label_is_center)) pools[form] = pools_of(maps[form], n);
  if (have[form_center]) {
    write_form(out, form_center, maps[form_center], pools[form_center]);
    header.forms |= 1u << form_center;
  }
  if (have[form_label]) {
    if (label_is_center ||
        (have[form_center] &&
         same_pools(maps[form_center], pools[form_center], maps[form_label], pools[form_label]))) {
      for (unsigned f = 0; f < f_fields; ++f)
        out.same_as(form_section(form_label, f), form_section(form_center, f));
      // Named twice, held once.
      maps[form_label] = argedit_map();
      pools[form_label] = form_pools();
    } else {
      write_form(out, form_label, maps[form_label], pools[form_label]);
    }
    header.forms |= 1u << form_label;
  }
  if (have[form_center_directed]) {
    write_form(out, form_center_directed, maps[form_center_directed], pools[form_center_directed]);
    header.forms |= 1u << form_center_directed;
  }
  return true;
}

bool write_db_image(int fd, const feature_map& db_map, const graph_map& g_map, const db_sum& db,
                    const image_sources& sources, std::string& why) {
  db_image_maker maker(db_map, g_map, sources);
  return maker.prepare(why) && maker.write(fd, db, why);
}

// ------------------------------------------------------------------ reading

db_image::~db_image() { unmap(); }

bool db_image::verified(unsigned int id) const {
  if (!g_crc_check || id >= m_sections.size() || m_checked[id]) return true;
  directory_entry e;
  std::memcpy(&e, m_data + sizeof(header_t) + id * sizeof e, sizeof e);
  crc32c crc;
  uint64_t got = 0;
  if (e.size > 0 && !crc_of_file(m_fd, e.offset, crc, got, e.size)) return false;
  if (got != e.size || crc.value() != e.crc) return false;
  m_checked[id] = true;
  return true;
}

void db_image::unmap() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_checked.clear();
  if (m_data) ::munmap(const_cast<unsigned char*>(m_data), m_size);
  m_data = nullptr;
  m_size = 0;
  m_sections.clear();
  m_has_names = false;
}

db_image::span db_image::section(unsigned int id) const {
  return id < m_sections.size() ? m_sections[id] : span();
}

bool db_image::open(const std::string& db_path, const std::string& dataset_path,
                    std::string& why_not, bool& absent) {
  unmap();
  why_not.clear();
  absent = false;
  const std::string name = image_file_of(db_path);
  int fd = -1, error = 0;
  db_file_reader pair;
  const db_file_reader::status status = pair.open(db_path, name, fd, error);
  struct fd_closer {
    int& fd;
    ~fd_closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  if (fd < 0) {
    absent = error == ENOENT;
    if (!absent) why_not = "it cannot be opened: " + std::string(std::strerror(error));
    return false;
  }
  // A database that is missing, unchecked or damaged loads (or fails) as
  // without the image, which says so itself.
  if (status != db_file_reader::opened) return false;

  struct stat st;
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < kDataStart) {
    why_not = "it is damaged (shorter than its header)";
    return false;
  }
  unsigned char start[kDataStart];
  if (::pread(fd, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) {
    why_not = "it cannot be read: " + std::string(std::strerror(errno));
    return false;
  }
  header_t header;
  std::memcpy(&header, start, sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
    why_not = "it is no image of this tool";
    return false;
  }
  if (header.byte_order != kByteOrder) {
    why_not = "it was made on a machine of another byte order";
    return false;
  }
  if (header.word_sizes != word_sizes()) {
    why_not = "it was made on a machine of another word size";
    return false;
  }
  if (header.version != kVersion) {
    why_not = "it has format version " + std::to_string(header.version) + ", this tool reads " +
              std::to_string(kVersion) + "; rebuild with -bb";
    return false;
  }
  if (g_crc_check && header.header_crc != header_crc_of(start)) {
    why_not = "it is damaged (its header does not match its checksum)";
    return false;
  }
  if (header.section_count != s_count || header.file_size != static_cast<uint64_t>(st.st_size)) {
    why_not = "it is damaged (its size is not the size it records)";
    return false;
  }
  if (header.db_size != pair.sum().size || header.db_crc != pair.sum().crc) {
    why_not = "it was made with another database than '" + db_path + "'";
    return false;
  }
  {
    const int data_fd = open_regular_file(dataset_path);
    if (data_fd < 0) return false;  // the load without the image says why
    uint32_t crc = 0;
    uint64_t size = 0;
    const bool summed = file_sum(data_fd, crc, size);
    ::close(data_fd);
    if (!summed) return false;
    if (size != header.dataset_size || crc != header.dataset_crc) {
      why_not = "it was made from another dataset than '" + dataset_path + "'";
      return false;
    }
  }
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    why_not = "it cannot be mapped: " + std::string(std::strerror(errno));
    return false;
  }
  m_data = static_cast<const unsigned char*>(mapped);
  m_size = static_cast<std::size_t>(st.st_size);
  m_graphs = static_cast<std::size_t>(header.graph_count);
  m_max_size = header.max_size;
  m_forms = header.forms;
  m_fd = fd;
  fd = -1;
  if (!check_layout(why_not)) {
    unmap();
    return false;
  }
  // The sections every load reads; those of the matcher's graphs are
  // summed by the load that reads them.
  for (unsigned id = 0; id < s_form_base; ++id)
    if ((id != s_name_offsets && id != s_names) || m_has_names)
      if (!verified(id)) {
        why_not = "it is damaged (its content does not match its checksum)";
        unmap();
        return false;
      }
  return true;
}

bool db_image::check_layout(std::string& why_not) {
  why_not = "it is damaged (its sections do not hold together)";
  directory_entry directory[s_count];
  std::memcpy(directory, m_data + sizeof(header_t), sizeof directory);
  m_sections.assign(s_count, span());
  m_checked.assign(s_count, false);
  for (unsigned id = 0; id < s_count; ++id) {
    const directory_entry& e = directory[id];
    if (e.size == 0) continue;
    if (e.offset % kAlign != 0 || e.offset < kDataStart || e.offset > m_size ||
        e.size > m_size - e.offset)
      return false;
    m_sections[id].at = m_data + e.offset;
    m_sections[id].size = static_cast<std::size_t>(e.size);
  }
  if (m_graphs > 0xFFFFFFFFull || m_max_size < 0 || static_cast<std::size_t>(m_max_size) != m_graphs)
    return false;

  const std::size_t features = section(s_feature_ids).size / 4;
  if (section(s_feature_ids).size % 4 != 0 ||
      section(s_feature_starts).size != (features + 1) * 8 ||
      section(s_feature_entries).size % 8 != 0)
    return false;
  const uint64_t* starts = reinterpret_cast<const uint64_t*>(section(s_feature_starts).at);
  const uint32_t* ids = reinterpret_cast<const uint32_t*>(section(s_feature_ids).at);
  const std::size_t entries = section(s_feature_entries).size / 8;
  if (starts[0] != 0 || starts[features] != entries) return false;
  for (std::size_t f = 0; f < features; ++f)
    if (starts[f + 1] < starts[f] || (f > 0 && ids[f] <= ids[f - 1])) return false;

  if (section(s_index_records).size != m_graphs * sizeof(index_record) ||
      section(s_index_features).size % 4 != 0)
    return false;
  const index_record* records = reinterpret_cast<const index_record*>(section(s_index_records).at);
  const std::size_t index_features = section(s_index_features).size / 4;
  const std::size_t index_bytes = section(s_index_bytes).size;
  for (std::size_t g = 0; g < m_graphs; ++g) {
    const index_record& r = records[g];
    if (r.max_size < 1 || r.max_size > NULL_NODE) return false;
    const uint64_t stride = (static_cast<uint64_t>(r.max_size) + 7) / 8;
    if (r.feature_first > index_features || r.count > index_features - r.feature_first ||
        r.byte_first > index_bytes || r.count * stride > index_bytes - r.byte_first)
      return false;
  }

  m_has_names = false;
  if (m_forms & kNamesPresent) {
    if (section(s_name_offsets).size != (m_graphs + 1) * 8) return false;
    m_name_offsets = reinterpret_cast<const uint64_t*>(section(s_name_offsets).at);
    m_names = reinterpret_cast<const char*>(section(s_names).at);
    m_names_size = section(s_names).size;
    if (m_name_offsets[0] != 0 || m_name_offsets[m_graphs] != m_names_size) return false;
    for (std::size_t g = 0; g < m_graphs; ++g)
      if (m_name_offsets[g + 1] < m_name_offsets[g]) return false;
    m_has_names = true;
  }
  why_not.clear();
  return true;
}

std::string db_image::graph_name(std::size_t id) const {
  if (!m_has_names || id >= m_graphs) return std::string();
  return std::string(m_names + m_name_offsets[id],
                     static_cast<std::size_t>(m_name_offsets[id + 1] - m_name_offsets[id]));
}

bool db_image::load(feature_map& db_map, graph_map& g_map, argedit_map& graphs, Method method,
                    Kind kind, std::string& why_not) const {
  const unsigned form = method == method_label       ? form_label
                        : kind == kind_undirected    ? form_center
                                                     : form_center_directed;
  if (!m_data) return false;
  if (!(m_forms & 1u << form)) {
    why_not = "it holds no matcher graphs for this way of loading them";
    return false;
  }
  const std::string damaged = "it is damaged (its sections do not hold together)";
  for (unsigned field = 0; field < f_fields; ++field)
    if (!verified(form_section(form, field))) {
      why_not = "it is damaged (its content does not match its checksum)";
      return false;
    }
  // Bytes that their sum vouches for are the writer's, whose pools keep
  // every invariant; without that, every list and label is checked too.
  const bool deep = !g_crc_check;

  // The matcher's graphs first: they are checked whole before anything is
  // set, so that a refused image leaves the maps and tables as they were.
  const span records = section(form_section(form, f_records));
  const span offsets = section(form_section(form, f_offsets));
  const span edges = section(form_section(form, f_edges));
  const span label_first = section(form_section(form, f_label_first));
  const span labels = section(form_section(form, f_labels));
  const span text_offsets = section(form_section(form, f_text_offsets));
  const span texts = section(form_section(form, f_texts));
  if (records.size != m_graphs * sizeof(FlatGraphStore::Record) || offsets.size % 4 != 0 ||
      edges.size % sizeof(node_id) != 0 || label_first.size != m_graphs * 4 ||
      labels.size % 4 != 0) {
    why_not = damaged;
    return false;
  }
  // Texts back to back, with offsets that must ascend within them.
  auto read_texts = [](const span& offsets_at, const span& bytes, std::vector<std::string>& texts) {
    if (offsets_at.size < 8 || offsets_at.size % 8 != 0) return false;
    const uint64_t* at = reinterpret_cast<const uint64_t*>(offsets_at.at);
    const std::size_t count = offsets_at.size / 8 - 1;
    if (at[0] != 0 || at[count] != bytes.size) return false;
    for (std::size_t l = 0; l < count; ++l)
      if (at[l + 1] < at[l] || at[l + 1] > bytes.size) return false;
    for (std::size_t l = 0; l < count; ++l)
      texts.emplace_back(reinterpret_cast<const char*>(bytes.at) + at[l],
                         static_cast<std::size_t>(at[l + 1] - at[l]));
    return true;
  };
  std::vector<std::string> label_texts, edge_texts;
  const span edge_labels = section(form_section(form, f_edge_labels));
  if (!read_texts(text_offsets, texts, label_texts) ||
      !read_texts(section(form_section(form, f_edge_text_offsets)),
                  section(form_section(form, f_edge_texts)), edge_texts) ||
      (edge_labels.size != 0 && edge_labels.size != edges.size)) {
    why_not = damaged;
    return false;
  }
  FlatGraphStore store;
  if (!FlatGraphStore::CheckedView(
          reinterpret_cast<const FlatGraphStore::Record*>(records.at), m_graphs,
          reinterpret_cast<const uint32_t*>(offsets.at), offsets.size / 4,
          reinterpret_cast<const node_id*>(edges.at),
          edge_labels.size ? reinterpret_cast<const edge_label_t*>(edge_labels.at) : nullptr,
          edges.size / sizeof(node_id), deep, store)) {
    why_not = damaged;
    return false;
  }
  argedit_map mapped;
  if (!mapped.attach_view(store, reinterpret_cast<const uint32_t*>(label_first.at),
                          reinterpret_cast<const uint32_t*>(labels.at), labels.size / 4,
                          label_texts, edge_texts,
                          method == method_label ? method_label : method_center_multi, deep)) {
    why_not = damaged;
    return false;
  }

  // The tables, read as the database holds them; restored when refused.
  table_snapshot tables;
  {
    memory_buffer buffer(section(s_tables).at, section(s_tables).size);
    std::istream in(&buffer);
    // The matcher's graphs carry edge labels exactly when the tables say
    // the dataset has them, as a load without the image reads them.
    if (!feature_map::load_tables(in) || in.peek() != std::char_traits<char>::eof() ||
        store.Labelled() != (edge_labelled_paths && m_graphs > 0)) {
      tables.restore();
      why_not = damaged;
      return false;
    }
  }
  mapped.set_edge_labels(edge_labelled_paths);

  db_map.clear();
  db_map.set_max_size(m_max_size);
  {
    const uint32_t* ids = reinterpret_cast<const uint32_t*>(section(s_feature_ids).at);
    const uint64_t* starts = reinterpret_cast<const uint64_t*>(section(s_feature_starts).at);
    const feature_occurrence::entry_t* entries =
        reinterpret_cast<const feature_occurrence::entry_t*>(section(s_feature_entries).at);
    const std::size_t features = section(s_feature_ids).size / 4;
    db_map.reserve(features);
    for (std::size_t f = 0; f < features; ++f)
      db_map.add_view_record(ids[f], feature_occurrence::view_of(
                                         entries + starts[f],
                                         static_cast<std::size_t>(starts[f + 1] - starts[f])));
  }
  {
    const index_record* records_at =
        reinterpret_cast<const index_record*>(section(s_index_records).at);
    const feature_t* features = reinterpret_cast<const feature_t*>(section(s_index_features).at);
    const UCHAR* bytes = section(s_index_bytes).at;
    std::vector<graph_map::mapped_type> views;
    views.reserve(m_graphs);
    for (std::size_t g = 0; g < m_graphs; ++g) {
      const index_record& r = records_at[g];
      views.emplace_back(feature_map_bitarray::view_of(features + r.feature_first,
                                                       bytes + r.byte_first, r.count, r.max_size));
    }
    g_map.attach_views(std::move(views));
  }
  graphs = std::move(mapped);
  return true;
}

namespace image_hooks {
void set_image_crc_check(bool on) { g_crc_check = on; }
void set_image_write_block(std::size_t bytes) { g_write_block = bytes > 0 ? bytes : 1 << 21; }
std::size_t image_byte_order_offset() { return offsetof(header_t, byte_order); }
std::size_t image_word_size_offset() { return offsetof(header_t, word_sizes); }
std::size_t image_version_offset() { return offsetof(header_t, version); }
std::size_t image_first_section_offset() { return kDataStart; }
std::size_t image_header_size() { return kDirectoryEnd; }
void adopt_image_records(unsigned char* header, std::size_t size, const unsigned char* from) {
  header_t mine, theirs;
  std::memcpy(&mine, header, sizeof mine);
  std::memcpy(&theirs, from, sizeof theirs);
  mine.file_size = size;
  mine.db_size = theirs.db_size;
  mine.db_crc = theirs.db_crc;
  mine.dataset_size = theirs.dataset_size;
  mine.dataset_crc = theirs.dataset_crc;
  std::memcpy(header, &mine, sizeof mine);
}
void reseal_image_header(unsigned char* header) {
  const uint32_t crc = header_crc_of(header);
  std::memcpy(header + offsetof(header_t, header_crc), &crc, sizeof crc);
}
}  // namespace image_hooks
