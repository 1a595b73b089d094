#ifndef TESSERA_LIBRARY_FEATURE_H
#define TESSERA_LIBRARY_FEATURE_H

// Feature counts and bit indexes: the per-graph and database maps, the
// query's feature sets, the first filter, and the per-graph bit index that
// the second filter consults.
//
// The maps keep ordered-map semantics (ascending keys, lookup, counts) but
// are stored flat: a build over tens of thousands of graphs creates one
// (feature, graph) pair per distinct feature of every graph, and one heap
// node per pair would cost several times the data.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "TesseraLibrary/bit_array.h"
#include "TesseraLibrary/path_table.h"

namespace TesseraLibrary {

class path_indexer;

// Index -> count, ascending index. Every stored count is at least 1 when the
// map is filled through add/insert by the build.
class feature_occurrence {
 public:
  typedef std::pair<uint32_t, uint32_t> entry_t;  // (index, count)
  typedef const entry_t* const_iterator;

  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  std::size_t size() const { return m_view ? m_view_size : m_entries.size(); }
  bool empty() const { return size() == 0; }
  const_iterator find(uint32_t index) const;
  // 0 for an index without entry.
  uint32_t count(uint32_t index) const;

  // Adds 1 to the index's count, entering it with 1.
  void add(uint32_t index);
  // Enters (index, count) unless the index is present; false then.
  bool insert(uint32_t index, uint32_t count);
  // Enters (index, count) after the entries held, whose indexes are all
  // below it.
  void append(uint32_t index, uint32_t count) {
    assert(!m_view && (m_entries.empty() || m_entries.back().first < index));
    m_entries.emplace_back(index, count);
  }
  void reserve_more(std::size_t n) { m_entries.reserve(m_entries.size() + n); }

  unsigned int get_occurrences() const;
  unsigned int get_last_index() const { return m_entries.empty() ? 0 : m_entries.back().first; }

  // Pair count, then (index, count) pairs. load replaces the content and
  // rejects indexes that are not strictly ascending.
  bool save(std::ostream& out) const;
  bool load(std::istream& in);

  bool operator==(const feature_occurrence& other) const;

  // Entries that live elsewhere (a mapped image), ascending index, read in
  // place for as long as that memory stays; such a map is never added to.
  static feature_occurrence view_of(const entry_t* entries, std::size_t count);
  bool is_view() const { return m_view; }

 private:
  const entry_t* data() const { return m_view ? m_view_data : m_entries.data(); }
  std::vector<entry_t>::iterator lower(uint32_t index);

  const entry_t* m_view_data = nullptr;
  std::size_t m_view_size = 0;
  bool m_view = false;

  // Ascending index. Graph ids and start vertices arrive in ascending order,
  // so inserts are appends in practice.
  std::vector<entry_t> m_entries;
};

// Feature id -> number of insertions: the features of a query or of one
// query vertex.
class feature_set {
 public:
  typedef std::map<feature_t, unsigned int> map_t;
  typedef map_t::const_iterator const_iterator;

  void insert(const unsigned int& feature) { ++m_counts[feature]; }
  unsigned int count(feature_t feature) const;
  std::size_t size() const { return m_counts.size(); }
  bool empty() const { return m_counts.empty(); }
  void clear() { m_counts.clear(); }
  const_iterator begin() const { return m_counts.begin(); }
  const_iterator end() const { return m_counts.end(); }
  const map_t& counts() const { return m_counts; }

  bool operator==(const feature_set& other) const { return m_counts == other.m_counts; }

 private:
  map_t m_counts;
};

// Feature id -> feature_occurrence, plus a max size. Per-graph map: index =
// start vertex, count = paths starting there. Database map: index = graph
// id, count = paths in that graph; max size = number of graphs.
class feature_map {
 public:
  typedef std::pair<feature_t, feature_occurrence> record_t;
  typedef std::vector<record_t>::const_iterator const_iterator;

  feature_map() : m_max_size(0) {}

  int add_feature(const feature_t& feature, unsigned int index);
  // Enters, under graph_id, the total count of every feature of a per-graph
  // map; an entry already present for graph_id is left as it is.
  int add_graph_features(const feature_map& per_graph, unsigned int graph_id);
  // Enters the (feature, count) pairs of consecutive graphs, graph
  // first_id + g holding graphs[g] (ascending features, each once), as
  // entering them one graph after another would; every graph the map holds
  // already has an id below first_id. `threads` workers fill the records of
  // separate ranges of features.
  typedef std::vector<std::pair<feature_t, uint32_t>> graph_entries;
  void add_graphs_entries(const std::vector<graph_entries>& graphs, unsigned int first_id,
                          unsigned int threads);

  unsigned int get_last_index() const;
  void set_max_size(int size) { m_max_size = size; }
  int get_max_size() const { return m_max_size; }

  // First filter: the graphs that hold every feature of the query at least
  // as often as the query. An empty query set leaves no candidate.
  void match_query(const feature_set& query_map, std::set<unsigned int>& candidates) const;
  // The same graphs as ascending ids in a vector (replaced, not appended
  // to), for callers that only walk the candidates and need no tree node
  // per graph.
  void match_query(const feature_set& query_map, std::vector<unsigned int>& candidates) const;
  // The same with `threads` workers, each confirming a range of the ids of
  // the shortest list.
  void match_query(const feature_set& query_map, std::vector<unsigned int>& candidates,
                   unsigned int threads) const;
  void get_filter_set(unsigned int feature, unsigned int min_count,
                      std::set<unsigned int>& candidates) const;
  void prune_filter_set(unsigned int feature, unsigned int min_count,
                        std::set<unsigned int>& candidates) const;

  const feature_occurrence* find(feature_t feature) const;
  std::size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }
  const_iterator begin() const { return m_records.begin(); }
  const_iterator end() const { return m_records.end(); }
  void clear();

  // Label table, path table (the process-wide ones) and this map, in this
  // order; save also lists every label on standard output. load replaces
  // this map, fills the tables and sets path_val; on a damaged input it
  // returns false and leaves this map empty.
  bool save(std::ostream& out) const;
  bool load(std::istream& in);
  // The tables alone (edge labels, labels, paths), as save writes them
  // first (listing the labels there when given) and load reads them.
  static bool save_tables(std::ostream& out, std::ostream* listing);
  static bool load_tables(std::istream& in);
  // Appends a record whose occurrences are read in place; ids must come
  // ascending.
  void add_view_record(feature_t feature, const feature_occurrence& occurrences) {
    m_records.emplace_back(feature, occurrences);
  }
  void reserve(std::size_t records) { m_records.reserve(records); }

  bool operator==(const feature_map& other) const {
    return m_max_size == other.m_max_size && m_records == other.m_records;
  }

 private:
  friend class path_indexer;
  feature_occurrence& record(feature_t feature);
  bool load_records(std::istream& in);

  std::vector<record_t> m_records;  // ascending feature id
  int m_max_size;
};

// One bit per vertex of a database graph: bit v set when a path of the
// feature starts at v. Unlike bit_array it is copyable.
class feature_occurrence_bitarray : public bit_array {
 public:
  feature_occurrence_bitarray() {}
  explicit feature_occurrence_bitarray(unsigned int size) : bit_array(static_cast<int>(size)) {}
  feature_occurrence_bitarray(const feature_occurrence_bitarray& other);
  feature_occurrence_bitarray& operator=(const feature_occurrence_bitarray& other);

  void resize(unsigned int size) { bits(static_cast<int>(size)); }
  void update(unsigned int vertex) { set(static_cast<int>(vertex)); }
  unsigned int size() const { return static_cast<unsigned int>(bits()); }

  // The assignment rule applied to raw storage: grow to src_bits when
  // shorter, then copy the bits below src_bits; later bits are kept.
  void assign_bits(const UCHAR* src, int src_bits);
};

// The bit index of one graph: for each feature of the graph, ascending id,
// an array of max-size bits. Stored as a sorted id vector and one contiguous
// byte block of fixed stride, so a graph costs two heap blocks whatever its
// feature count.
class feature_map_bitarray {
 public:
  feature_map_bitarray() : m_max_size(0), m_stride(0) {}
  // An index whose ids and bytes live elsewhere (a mapped image) and are
  // read in place; `count` ascending ids and count * stride bytes.
  static feature_map_bitarray view_of(const feature_t* features, const UCHAR* bytes,
                                      std::size_t count, int max_size);
  // The index of a per-graph map (start vertex -> count per feature): max
  // size = largest start vertex + 1, and per feature the bits of its start
  // vertices; the counts are dropped.
  explicit feature_map_bitarray(const feature_map& per_graph);

  int get_max_size() const { return m_max_size; }
  std::size_t size() const { return m_view ? m_view_count : m_features.size(); }
  bool empty() const { return size() == 0; }
  feature_t feature_at(std::size_t i) const { return feature_data()[i]; }
  // Feature ids, ascending (size() of them), and the storage bytes of the
  // array of the i-th of them: stride() bytes in the layout of bit_array.
  const feature_t* feature_data() const { return m_view ? m_view_features : m_features.data(); }
  const UCHAR* array_data(std::size_t i) const { return array_bytes(i); }
  int stride() const { return m_stride; }
  bool contains(feature_t feature) const { return locate(feature) >= 0; }
  // Copy of the feature's array; false when the index lacks the feature.
  bool get_array(feature_t feature, feature_occurrence_bitarray& out) const;

  void get_filter_set(unsigned int feature, unsigned int count,
                      feature_occurrence_bitarray& array) const;
  void prune_filter_set(unsigned int feature, feature_occurrence_bitarray& array) const;

  // The vertices that start every feature of one query vertex. An empty set
  // leaves the array unchanged (all clear as the caller made it).
  void match_query(const feature_set& query_map, feature_occurrence_bitarray& array) const;
  // Fills the rows of a candidate matrix, one per query vertex, each made by
  // the caller with max-size false entries. False when a row has length 0.
  bool match_query(const std::vector<feature_set>& vertex_sets,
                   std::vector<std::vector<bool>>& matrix) const;

  // Max size, feature count, then (id, storage bytes) per feature. load
  // replaces the content; false on a short input, a max size below 1 or
  // feature ids that are not strictly ascending.
  bool save(std::ostream& out) const;
  bool load(std::istream& in);

  // Equal max size, features and bits; padding bits are not compared.
  bool operator==(const feature_map_bitarray& other) const;
  bool operator!=(const feature_map_bitarray& other) const { return !(*this == other); }

 private:
  friend class path_indexer;
  long locate(feature_t feature) const;
  const UCHAR* array_bytes(std::size_t i) const {
    return (m_view ? m_view_bytes : m_bytes.data()) + i * m_stride;
  }

  std::vector<feature_t> m_features;
  std::vector<UCHAR> m_bytes;  // m_stride bytes per feature, in m_features order
  int m_max_size;
  int m_stride;
  // A view reads these instead of the vectors, which then stay empty.
  const feature_t* m_view_features = nullptr;
  const UCHAR* m_view_bytes = nullptr;
  std::size_t m_view_count = 0;
  bool m_view = false;
};

}  // namespace TesseraLibrary

#endif
