#include "database/parallel_index.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/handover.h"
#include "TesseraLibrary/record_scan.h"

using namespace TesseraLibrary;

namespace {

// A chunk takes the records that begin in this many bytes (at least one).
const std::size_t kChunkBytes = 1 << 16;

// Records of the dataset that travel together through the stages.
struct chunk {
  long long offset = 0;             // file offset of bytes[0]
  std::vector<char> bytes;
  std::vector<std::size_t> starts;  // record i is bytes[starts[i] .. starts[i + 1])
  std::size_t records() const { return starts.empty() ? 0 : starts.size() - 1; }

  // Reading: records [0, good) were read; the record `good`, when below
  // records(), is one the stream reader refuses.
  std::size_t good = 0;
  std::size_t labels_used = 0;  // local labels of the records read
  local_labels labels;
  std::vector<index_record> read;
  std::vector<char> codes;  // process-wide code of each local label
  // The same for edge labels, when the dataset is read with them.
  bool with_edges = false;
  std::size_t edge_labels_used = 0;
  local_labels edge_labels;
  std::vector<char> edge_codes;

  // Counting: the label paths of every graph, and the distinct ones of the
  // chunk in the order they were met, graph after graph.
  std::vector<graph_path_counts> counts;
  std::vector<detail::path_key_t> keys;
  std::vector<std::vector<uint32_t>> key_of;  // per graph: its keys' positions in `keys`
  std::vector<feature_t> ids;                 // by position in `keys`

  std::vector<std::vector<std::pair<feature_t, uint32_t>>> entries;  // per graph
  std::vector<feature_map_bitarray> bits;                            // per graph
  bool skip = false;  // after a refused record: nothing of it is entered
};

// Cuts the stream into chunks of whole records. Bytes after the last
// complete record wait for the next chunk.
class chunk_source {
 public:
  explicit chunk_source(std::istream& in) : m_in(in) {
    m_offset = static_cast<long long>(in.tellg());
    if (m_offset < 0) m_offset = 0;
  }

  // The next chunk, or null when no record is left to hand out.
  chunk* next() {
    if (m_done) return nullptr;
    std::unique_ptr<chunk> c(new chunk);
    c->offset = m_offset;
    c->bytes.reserve(kChunkBytes + m_pending.size());
    c->bytes.swap(m_pending);
    m_pending.clear();
    if (c->bytes.size() < kChunkBytes) read_more(kChunkBytes - c->bytes.size(), c->bytes);
    c->starts.push_back(0);
    std::size_t pos = 0;
    for (;;) {
      const char* base = c->bytes.data();
      const char* end = base + c->bytes.size();
      scan_result result = scan_result::complete;
      for (;;) {
        const char* next = nullptr;
        result = scan_record(base + pos, end, m_eof, &next);
        if (result != scan_result::complete) break;
        pos = static_cast<std::size_t>(next - base);
        c->starts.push_back(pos);
      }
      if (result == scan_result::incomplete && !m_eof) {
        if (c->records() > 0) break;
        // A record larger than the bytes at hand: doubling the read keeps
        // the rescans of a huge record bounded.
        read_more(c->bytes.size(), c->bytes);
        continue;
      }
      // The end of the input, or a record the stream reader has to judge:
      // it goes on from here.
      m_done = true;
      m_stop_offset = result == scan_result::none ? -1 : c->offset + static_cast<long long>(pos);
      break;
    }
    m_pending.assign(c->bytes.begin() + static_cast<std::ptrdiff_t>(pos), c->bytes.end());
    c->bytes.resize(pos);
    m_offset = c->offset + static_cast<long long>(pos);
    if (c->records() == 0) return nullptr;
    return c.release();
  }

  void stop() { m_done = true; }
  // Where the stream reader takes over; -1: nowhere, the input has ended.
  long long stop_offset() const { return m_stop_offset; }

 private:
  void read_more(std::size_t want, std::vector<char>& bytes) {
    if (m_eof) return;
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    m_in.read(bytes.data() + at, static_cast<std::streamsize>(want));
    const std::streamsize got = m_in.gcount();
    bytes.resize(at + static_cast<std::size_t>(got > 0 ? got : 0));
    if (!m_in) m_eof = true;
  }

  std::istream& m_in;
  long long m_offset = 0;
  std::vector<char> m_pending;
  bool m_eof = false;
  bool m_done = false;
  long long m_stop_offset = -1;
};

void read_chunk(chunk& c) {
  const std::size_t n = c.records();
  c.read.resize(n);
  std::vector<uint32_t> scratch;
  c.good = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!read_index_record(c.bytes.data() + c.starts[i], c.bytes.data() + c.starts[i + 1],
                           c.labels, c.read[i], scratch, c.with_edges, c.edge_labels))
      break;
    c.good = i + 1;
    c.labels_used = c.labels.size();
    c.edge_labels_used = c.edge_labels.size();
  }
  std::vector<char>().swap(c.bytes);
}

void count_chunk(chunk& c, path_key_counter& counter) {
  c.counts.resize(c.good);
  c.key_of.resize(c.good);
  std::unordered_map<detail::path_key_t, uint32_t> position;
  detail::flat_graph flat;
  for (std::size_t i = 0; i < c.good; ++i) {
    index_record& r = c.read[i];
    flat.offsets = std::move(r.offsets);
    flat.targets = std::move(r.targets);
    flat.labels.resize(r.labels.size());
    for (std::size_t v = 0; v < r.labels.size(); ++v) flat.labels[v] = c.codes[r.labels[v]];
    flat.edge_codes.resize(r.edge_labels.size());
    for (std::size_t e = 0; e < r.edge_labels.size(); ++e)
      flat.edge_codes[e] = c.edge_codes[r.edge_labels[e]];
    graph_path_counts& counts = c.counts[i];
    counter.count(flat, counts);
    std::vector<uint32_t>& key_of = c.key_of[i];
    key_of.resize(counts.keys.size());
    for (std::size_t k = 0; k < counts.keys.size(); ++k) {
      auto found = position.emplace(counts.keys[k], static_cast<uint32_t>(c.keys.size()));
      if (found.second) c.keys.push_back(counts.keys[k]);
      key_of[k] = found.first->second;
    }
  }
  std::vector<index_record>().swap(c.read);
}

void index_chunk(chunk& c) {
  c.entries.resize(c.good);
  c.bits.resize(c.good);
  std::vector<feature_t> ids;
  for (std::size_t i = 0; i < c.good; ++i) {
    const std::vector<uint32_t>& key_of = c.key_of[i];
    ids.resize(key_of.size());
    for (std::size_t k = 0; k < key_of.size(); ++k) ids[k] = c.ids[key_of[k]];
    index_from_path_counts(c.counts[i], ids.data(), c.entries[i], c.bits[i]);
    graph_path_counts().keys.swap(c.counts[i].keys);
  }
  std::vector<graph_path_counts>().swap(c.counts);
  std::vector<std::vector<uint32_t>>().swap(c.key_of);
}

}  // namespace

void index_records_parallel(std::istream& in, unsigned int threads, unsigned int& graph_id,
                            feature_map& db, graph_map& graphs, progress_meter& progress,
                            long long total_bytes) {
  chunk_source source(in);
  const bool with_edges = edge_labelled_paths;
  std::atomic<bool> refused{false};
  long long refused_offset = -1;  // written and read by serial stages only
  tbb::enumerable_thread_specific<path_key_counter> counters;

  // Stand-ins for the orderings the pipeline makes (handover.h): the set-up
  // before every stage, and each serial stage's runs one after another.
  const char cut_stage = 0, code_stage = 0, identify_stage = 0, bits_stage = 0, entered = 0;

  auto cut = [&](tbb::flow_control& fc) -> chunk* {
    take_over_setup();
    handover_scope stage(&cut_stage, &cut_stage);
    if (refused.load(std::memory_order_relaxed)) source.stop();
    chunk* c = source.next();
    if (!c)
      fc.stop();
    else {
      c->with_edges = with_edges;
      hand_over(c);
    }
    return c;
  };
  auto read = [](chunk* c) {
    take_over_setup();
    handover_scope token(c, c);
    read_chunk(*c);
    return c;
  };
  // Label codes in file order, before any path of the chunk is counted.
  auto code = [&](chunk* c) {
    take_over_setup();
    handover_scope token(c, c, &code_stage);
    if (refused_offset >= 0) {
      c->skip = true;
      return c;
    }
    c->codes.resize(c->labels_used);
    for (std::size_t id = 0; id < c->labels_used; ++id)
      c->codes[id] = get_label_code(c->labels.text(static_cast<uint32_t>(id)));
    c->edge_codes.resize(c->edge_labels_used);
    for (std::size_t id = 0; id < c->edge_labels_used; ++id)
      c->edge_codes[id] = get_edge_label_code(c->edge_labels.text(static_cast<uint32_t>(id)));
    if (c->good < c->records()) {
      refused_offset = c->offset + static_cast<long long>(c->starts[c->good]);
      refused.store(true, std::memory_order_relaxed);
    }
    return c;
  };
  auto count = [&](chunk* c) {
    take_over_setup();
    handover_scope token(c, c);
    if (!c->skip) count_chunk(*c, counters.local());
    return c;
  };
  // Path ids in file order: graph after graph, each graph's new label paths
  // in the order its walk met them.
  auto identify = [&](chunk* c) {
    take_over_setup();
    handover_scope token(c, c, &identify_stage);
    if (c->skip) return c;
    c->ids.resize(c->keys.size());
    for (std::size_t k = 0; k < c->keys.size(); ++k) c->ids[k] = get_feature_from_key(c->keys[k]);
    return c;
  };
  auto index = [](chunk* c) {
    take_over_setup();
    handover_scope token(c, c);
    if (!c->skip) index_chunk(*c);
    return c;
  };
  // The bit indexes go into the graph map graph after graph; the database
  // map's entries wait for the end, when workers enter them by ranges of
  // features.
  const unsigned int first_id = graph_id;
  std::vector<feature_map::graph_entries> entries;
  auto enter_bits = [&](chunk* c) {
    take_over_setup();
    handover_scope token(c, c, &bits_stage);
    if (c->skip) return c;
    for (std::size_t i = 0; i < c->good; ++i) {
      entries.push_back(std::move(c->entries[i]));
      graphs.emplace_hint(graphs.end(), graph_id,
                          graph_info<feature_map_bitarray>(std::move(c->bits[i])));
      ++graph_id;
      const long long read = c->offset + static_cast<long long>(c->starts[i + 1]);
      progress.tick([&] {
        return "Grafi indicizzati: " + std::to_string(graph_id) + " (" +
               std::to_string(read >> 20) + " / " + std::to_string(total_bytes >> 20) +
               " MB letti)";
      });
    }
    return c;
  };
  // A chunk's remains are given back by any worker, not by the serial stage.
  auto release = [&](chunk* c) {
    take_over_setup();
    handover_scope token(c, &entered);
    delete c;
  };

  const tbb::filter<void, void> chain =
      tbb::make_filter<void, chunk*>(tbb::filter_mode::serial_in_order, cut) &
      tbb::make_filter<chunk*, chunk*>(tbb::filter_mode::parallel, read) &
      tbb::make_filter<chunk*, chunk*>(tbb::filter_mode::serial_in_order, code) &
      tbb::make_filter<chunk*, chunk*>(tbb::filter_mode::parallel, count) &
      tbb::make_filter<chunk*, chunk*>(tbb::filter_mode::serial_in_order, identify) &
      tbb::make_filter<chunk*, chunk*>(tbb::filter_mode::parallel, index) &
      tbb::make_filter<chunk*, chunk*>(tbb::filter_mode::serial_in_order, enter_bits) &
      tbb::make_filter<chunk*, void>(tbb::filter_mode::parallel, release);
  tbb::task_arena arena(static_cast<int>(threads));
  // After the stages are made: the workers read them.
  hand_over_setup();
  arena.execute([&] { tbb::parallel_pipeline(2 * threads, chain); });
  for (const char* stage :
       {&cut_stage, &code_stage, &identify_stage, &bits_stage, &entered})
    take_over(stage);
  db.add_graphs_entries(entries, first_id, threads);

  const long long resume = refused_offset >= 0 ? refused_offset : source.stop_offset();
  if (resume >= 0) {
    in.clear();
    in.seekg(resume);
  }
}
