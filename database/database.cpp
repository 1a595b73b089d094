#include "database/database.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/parallel_blocks.h"
#include "TesseraLibrary/path_table.h"
#include "TesseraLibrary/progress.h"
#include "database/db_file.h"
#include "database/db_image.h"
#include "database/table_snapshot.h"
#include "database/index_graph.h"
#include "database/parallel_index.h"
#include "verification/vf_readers.h"

using namespace TesseraLibrary;

const char* const default_database_file = "database.data";

namespace {

// The file moves in one sequential pass; a large buffer keeps the number of
// system calls small.
const std::size_t kIoBuffer = 1 << 20;

bool is_directory(const std::string& path) {
  boost::system::error_code ec;
  return boost::filesystem::is_directory(path, ec);
}


// A file can read to its last byte and still be garbled. Every database the
// build writes keeps these invariants, and a file that breaks one would not
// fail later but give wrong answers (two labels merged under one code, a
// feature or graph that does not exist), so it is refused here.
bool consistent(const feature_map& db_map, const graph_map& g_map) {
  // The one-byte codes tell 253 labels apart. Past that the build itself
  // hands out shared codes (the filters get weaker, the verification still
  // compares label texts), so only a table within that bound must have
  // distinct codes.
  const std::size_t distinct_codes = 253;
  bool code_used[256] = {};
  for (const auto& label : label_map) {
    bool& used = code_used[static_cast<unsigned char>(label.second)];
    if (used && label_map.size() <= distinct_codes) return false;
    used = true;
  }
  // Edge codes are 1 .. 255, distinct while the table has no more labels.
  bool edge_code_used[256] = {};
  for (const auto& label : edge_label_map) {
    const unsigned char code = static_cast<unsigned char>(label.second);
    if (code == 0 || (edge_code_used[code] && edge_label_map.size() <= 255)) return false;
    edge_code_used[code] = true;
  }
  const std::size_t features = path_map.size();
  const std::size_t graphs = g_map.size();
  for (const auto& record : db_map) {
    if (record.first >= features || record.second.empty()) return false;
    for (const auto& pair : record.second)
      if (pair.first >= graphs || pair.second == 0) return false;
  }
  for (const auto& graph : g_map) {
    const feature_map_bitarray& index = graph.second.info();
    for (std::size_t i = 0; i < index.size(); ++i)
      if (index.feature_at(i) >= features) return false;
  }
  return true;
}

// The label code of a label text as the graph list reader takes it: its
// first token. -1 when the label is in no table entry.
int code_of_text(const std::string& text) {
  auto it = label_map.find(token_of(text, 0));
  return it == label_map.end() ? -1 : static_cast<unsigned char>(it->second);
}

// What the check of one graph needs, kept from graph to graph.
struct graph_check_scratch {
  std::vector<char> codes;
  // Per stored edge end: (edge code, code of u, code of v, u) packed, so
  // that sorting groups the ends by label pair and edge label.
  std::vector<uint64_t> ends;
  std::vector<char> distinct;
  feature_occurrence_bitarray starts;
};

// The check of one graph; code_of_label: the code of every label id of the
// argedit_map, -1 for a label in no table entry.
bool same_graph(unsigned int id, const feature_map_bitarray& index, const feature_map& db_map,
                const argedit_map& graphs, Kind kind, const std::vector<int>& path_length,
                const std::vector<int>& code_of_label, const std::vector<int>& code_of_edge_label,
                graph_check_scratch& scratch) {
  std::vector<char>& codes = scratch.codes;
  std::vector<uint64_t>& ends = scratch.ends;
  feature_occurrence_bitarray& starts = scratch.starts;
  argedit_map::flat_entry flat{};
  if (!graphs.get_flat(id, flat)) return false;
  const int n = flat.graph.n;

  codes.resize(static_cast<std::size_t>(n));
  bool used[256] = {};
  std::vector<char>& distinct = scratch.distinct;
  distinct.clear();
  for (int v = 0; v < n; ++v) {
    const int code = code_of_label[flat.labels[v]];
    if (code < 0) return false;
    codes[v] = static_cast<char>(code);
    if (!used[code]) distinct.push_back(codes[v]);
    used[code] = true;
  }

  // Undirected graphs hold each edge both ways, as the index counts it;
  // directed ones hold the edge line's way only. The walk never follows
  // a self-loop, so the index does not see one.
  auto end_of = [&](int u, int v, uint64_t edge) {
    return edge << 32 |
           static_cast<uint64_t>(static_cast<unsigned char>(codes[u])) << 24 |
           static_cast<uint64_t>(static_cast<unsigned char>(codes[v])) << 16 |
           static_cast<uint64_t>(u);
  };
  ends.clear();
  for (int u = 0; u < n; ++u)
    for (uint32_t k = flat.graph.out_start[u]; k < flat.graph.out_start[u + 1]; ++k) {
      const int v = flat.graph.out[k];
      if (v == u) continue;
      uint64_t edge = 0;
      if (edge_labelled_paths) {
        const edge_label_t label = flat.graph.OutLabel(k);
        const int code = label == 0 ? -1 : code_of_edge_label[label];
        if (code <= 0) return false;
        edge = static_cast<uint64_t>(code);
      }
      ends.push_back(end_of(u, v, edge));
      if (kind != kind_undirected) ends.push_back(end_of(v, u, edge));
    }
  std::sort(ends.begin(), ends.end());

  std::size_t short_features = 0, pair_kinds = 0;
  for (std::size_t i = 0; i < index.size(); ++i)
    if (path_length[index.feature_at(i)] <= 2) ++short_features;
  for (std::size_t i = 0; i < ends.size(); ++i)
    if (i == 0 || ends[i] >> 16 != ends[i - 1] >> 16) ++pair_kinds;
  if (short_features != distinct.size() + pair_kinds) return false;

  for (char code : distinct) {
    feature_t f = 0;
    if (!path_map.find(std::vector<char>{code}, f) || !index.get_array(f, starts)) return false;
    for (int v = 0; v < n; ++v)
      if (codes[v] == code && !starts.read(v)) return false;
  }
  for (std::size_t i = 0; i < ends.size();) {
    const uint64_t pair = ends[i] >> 16;
    const char first = static_cast<char>((pair >> 8) & 0xFF), second = static_cast<char>(pair & 0xFF);
    const detail::path_key_t start = detail::path_key_extend(0, first);
    const detail::path_key_t key =
        edge_labelled_paths
            ? detail::path_key_extend(start, static_cast<char>(pair >> 16), second)
            : detail::path_key_extend(start, second);
    feature_t f = 0;
    if (!path_map.find_key(key, f) || !index.get_array(f, starts)) return false;
    std::size_t j = i;
    for (; j < ends.size() && ends[j] >> 16 == pair; ++j)
      if (!starts.read(static_cast<int>(ends[j] & 0xFFFF))) return false;
    const feature_occurrence* counts = db_map.find(f);
    if (!counts || counts->count(id) != j - i) return false;
    i = j;
  }
  return true;
}

// Whether the graphs read from the dataset are the graphs the index was
// built from, as far as its one- and two-vertex features tell: every vertex
// carries the label its one-vertex feature says, every edge end starts the
// two-vertex feature of its labels, and every pair of labels is joined by
// as many edges as the index counted paths for it. Equal vertex counts
// alone would let an edited dataset of the same shape through, and its
// answers would be wrong. The graphs are checked apart, by `threads`
// workers when there are several.
bool same_graphs(const feature_map& db_map, const graph_map& g_map, const argedit_map& graphs,
                 Kind kind, unsigned int threads) {
  std::vector<int> path_length(path_map.size(), 0);
  for (const auto& entry : path_map.sorted_keys())
    path_length[entry.second] = detail::path_key_length(entry.first);
  std::vector<int> code_of_label(graphs.label_count());
  for (uint32_t l = 0; l < graphs.label_count(); ++l)
    code_of_label[l] = code_of_text(graphs.label_text(l));
  // By edge label id (from 1): its code, -1 for a label in no table entry.
  std::vector<int> code_of_edge_label(graphs.edge_label_count() + 1, -1);
  for (uint32_t l = 1; l <= graphs.edge_label_count(); ++l) {
    auto it = edge_label_map.find(graphs.edge_label_text(static_cast<edge_label_t>(l)));
    if (it != edge_label_map.end()) code_of_edge_label[l] = static_cast<unsigned char>(it->second);
  }

  std::vector<std::pair<unsigned int, const feature_map_bitarray*>> records;
  records.reserve(g_map.size());
  for (const auto& record : g_map) records.emplace_back(record.first, &record.second.info());
  auto check = [&](std::size_t i, graph_check_scratch& scratch) {
    return same_graph(records[i].first, *records[i].second, db_map, graphs, kind, path_length,
                      code_of_label, code_of_edge_label, scratch);
  };
  if (threads <= 1) {
    graph_check_scratch scratch;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (!check(i, scratch)) return false;
    return true;
  }
  std::atomic<bool> same{true};
  parallel_blocks(threads, records.size(), 64, [&](std::size_t first, std::size_t last) {
    graph_check_scratch scratch;
    for (std::size_t i = first; i != last; ++i) {
      if (!same.load(std::memory_order_relaxed)) return;
      if (!check(i, scratch)) same.store(false, std::memory_order_relaxed);
    }
  });
  return same.load();
}

long long file_size_or_zero(const std::string& path) {
  boost::system::error_code ec;
  const auto size = boost::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<long long>(size);
}

}  // namespace

bool db_create(const std::string& dataset_path, feature_map& db_map, graph_map& g_map,
               unsigned int threads, bool edge_labels) {
  edge_labelled_paths = edge_labels;
  reset_ignored_edge_tokens();
  // The buffer outlives the stream that uses it.
  std::vector<char> buffer(kIoBuffer);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  if (!is_directory(dataset_path)) in.open(dataset_path.c_str());
  if (!in.is_open()) {
    std::cout << "Impossibile aprire il file di input: '" << dataset_path << "'" << std::endl;
    return false;
  }
  reader_source_scope source(dataset_path);
  GraphReaderStream<graph_t> reader(in, dataset_edge_reading());
  unsigned int graph_id = 0;
  progress_meter progress;
  const long long total_bytes = progress.enabled() ? file_size_or_zero(dataset_path) : 0;
  // Workers take the records they can read; the reader below goes on from
  // the first one they leave (all of them with one thread).
  if (threads > 1)
    index_records_parallel(in, threads, graph_id, db_map, g_map, progress, total_bytes);
  while (reader.ReadNextGraph()) {
    index_graph(reader.GetGraph(), graph_id, db_map, g_map);
    reader.ReleaseGraph();
    ++graph_id;
    progress.tick([&] {
      const long long read = static_cast<long long>(in.tellg());
      return "Grafi indicizzati: " + std::to_string(graph_id) + " (" +
             std::to_string(read >> 20) + " / " + std::to_string(total_bytes >> 20) + " MB letti)";
    });
  }
  // The reader stops at the end of the input; anything else is a read error
  // that must not pass for a shorter dataset.
  if (in.bad() || !in.eof()) {
    std::cout << "Errore di lettura del file di input: '" << dataset_path << "'" << std::endl;
    return false;
  }
  db_map.set_max_size(static_cast<int>(graph_id));
  return true;
}

bool db_save(const std::string& file_name, feature_map& db_map, graph_map& g_map,
             db_save_report* report, const image_sources* image) {
  db_file_writer file(file_name);
  double image_seconds = 0;
  // With several workers, the image's reading of the dataset and its layout
  // run beside the writing of the database file, which is one worker's
  // work; only its writing waits for the database's sum.
  const bool beside = image && image->threads > 1;
  image_sources sources;
  if (image) sources = *image;
  if (beside) sources.threads = image->threads - 1;
  std::unique_ptr<db_image_maker> maker;
  bool prepared = true;
  std::string prepare_why;
  if (image) {
    maker.reset(new db_image_maker(db_map, g_map, sources));
    file.add_companion(image_file_of(file_name),
                       [&](int fd, const db_sum& sum, std::string& why) {
                         const auto start = std::chrono::steady_clock::now();
                         const bool written = prepared ? maker->write(fd, sum, why) : false;
                         if (!prepared) why = prepare_why;
                         image_seconds = std::chrono::duration<double>(
                                             std::chrono::steady_clock::now() - start)
                                             .count();
                         return written;
                       });
  }
  bool ok = file.open();
  if (ok) {
    // The sections stop at the first failed write.
    auto save_maps = [&] { ok = db_map.save(file.stream()) && g_map.save(file.stream()); };
    if (beside) {
      parallel_blocks(2, 2, 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t task = first; task < last; ++task) {
          if (task == 0) {
            save_maps();
            continue;
          }
          // The companion is extra: running out of memory or threads while
          // it is made leaves it out, and the database is written all the same.
          try {
            prepared = maker->prepare(prepare_why);
          } catch (const std::exception& e) {
            prepared = false;
            prepare_why = e.what();
          }
        }
      });
    } else {
      save_maps();
    }
    if (ok)
      ok = file.publish();
    else
      file.abandon();
  }
  if (report) {
    report->bytes = ok ? file.bytes() : 0;
    report->why = file.why();
    report->image_why = file.companion_why();
    report->image_seconds = image_seconds;
  }
  return ok;
}

bool db_load(feature_map& db_map, graph_map& g_map, argedit_map& graphs,
             const std::string& dataset_path, Method method, Kind kind, std::string* why,
             const std::string& db_path, unsigned int threads) {
  table_snapshot tables;
  auto fail = [&](const std::string& message) {
    db_map.clear();
    db_map.set_max_size(0);
    g_map.clear();
    graphs = argedit_map();
    tables.restore();
    if (why) *why = message;
    return false;
  };

  const std::string damaged = "File database danneggiato o incompleto: '" + db_path + "'";
  db_file_reader file;
  const db_file_reader::status opened = file.open(db_path);
  if (opened == db_file_reader::cannot_open)
    return fail("Impossibile aprire il file database: '" + db_path + "'");
  if (opened == db_file_reader::damaged) return fail(damaged);
  std::istream& in = file.stream();
  if (!db_map.load(in)) return fail(damaged);
  if (!g_map.load(in, threads)) return fail(damaged);
  // Nothing follows the last field of a file written by the build, and the
  // database map and the graph map count the same graphs.
  if (in.peek() != std::char_traits<char>::eof()) return fail(damaged);
  if (db_map.get_max_size() < 0 || static_cast<std::size_t>(db_map.get_max_size()) != g_map.size())
    return fail(damaged);
  if (!consistent(db_map, g_map)) return fail(damaged);

  if (is_directory(dataset_path) || !std::ifstream(dataset_path.c_str()).is_open())
    return fail("Impossibile aprire il file di input: '" + dataset_path + "'");
  graphs.init(static_cast<unsigned int>(g_map.size()));
  graphs.set_edge_labels(edge_labelled_paths);
  // Graphs are identified by position: a database built from another
  // dataset would silently give wrong answers.
  bool matches_dataset = method == method_label
                             ? read_graphs_vf_by_label(graphs, dataset_path, kind, threads)
                             : read_graphs_vf_by_center_multi(graphs, dataset_path, kind, threads);
  for (auto it = g_map.begin(); matches_dataset && it != g_map.end(); ++it)
    matches_dataset = graphs.node_count(it->first) == it->second.info().get_max_size();
  matches_dataset = matches_dataset && same_graphs(db_map, g_map, graphs, kind, threads);
  if (!matches_dataset)
    return fail("Il file database '" + db_path + "' non corrisponde al dataset '" + dataset_path +
                "': ricostruirlo con -bb");
  if (opened == db_file_reader::unchecked)
    std::cerr << "tessera_console_1: no checksum file '" << sum_file_of(db_path) << "': '" << db_path
              << "' loaded unchecked" << std::endl;
  return true;
}
