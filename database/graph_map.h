#ifndef DATABASE_GRAPH_MAP_H
#define DATABASE_GRAPH_MAP_H

// The bit indexes of all database graphs, by graph id, and the second
// filter's result types.

#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include "TesseraLibrary/feature.h"

// The index record of one graph.
template <typename T>
class graph_info {
 public:
  graph_info() = default;
  explicit graph_info(const T& info) : m_info(info) {}
  explicit graph_info(T&& info) : m_info(std::move(info)) {}

  T& info() { return m_info; }
  const T& info() const { return m_info; }

  bool save(std::ostream& out) const { return m_info.save(out); }
  bool load(std::istream& in) { return m_info.load(in); }

 private:
  T m_info;
};

// Graph id -> bit index, ascending id. Ids are the positions of the graphs in
// the dataset file, 0, 1, 2, ... without gaps.
//
// An ordered map, with one addition: record() finds a graph in constant
// time while the ids are 0 .. size() - 1, as every built or loaded map has
// them, through a vector of record addresses made on first use. Every
// operation that can add or remove a record goes through this class and
// drops that vector (the map is a private base for this reason), so it never
// holds the address of a record that is gone. Not for concurrent use: a
// const lookup may build the vector.
class graph_map : private std::map<unsigned int, graph_info<TesseraLibrary::feature_map_bitarray>> {
  typedef std::map<unsigned int, graph_info<TesseraLibrary::feature_map_bitarray>> base_t;

 public:
  using base_t::const_iterator;
  using base_t::const_reverse_iterator;
  using base_t::iterator;
  using base_t::key_type;
  using base_t::mapped_type;
  using base_t::reverse_iterator;
  using base_t::size_type;
  using base_t::value_type;

  graph_map() = default;
  graph_map(const graph_map& other) : base_t(other), m_views(other.m_views) {}
  graph_map(graph_map&& other) noexcept
      : base_t(std::move(other)), m_views(std::move(other.m_views)) {
    other.forget_dense();
    other.m_views.clear();
  }
  graph_map& operator=(const graph_map& other) {
    base_t::operator=(other);
    m_views = other.m_views;
    forget_dense();
    return *this;
  }
  graph_map& operator=(graph_map&& other) noexcept {
    base_t::operator=(std::move(other));
    m_views = std::move(other.m_views);
    forget_dense();
    other.forget_dense();
    other.m_views.clear();
    return *this;
  }

  using base_t::at;
  using base_t::begin;
  using base_t::cbegin;
  using base_t::cend;
  using base_t::count;
  using base_t::crbegin;
  using base_t::crend;
  using base_t::end;
  using base_t::find;
  using base_t::lower_bound;
  using base_t::rbegin;
  using base_t::rend;
  using base_t::upper_bound;

  // Graphs held, whether in the map or as views.
  size_type size() const { return m_views.empty() ? base_t::size() : m_views.size(); }
  bool empty() const { return size() == 0; }

  mapped_type& operator[](const key_type& id) {
    forget_dense();
    return base_t::operator[](id);
  }
  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    forget_dense();
    return base_t::emplace(std::forward<Args>(args)...);
  }
  template <typename... Args>
  iterator emplace_hint(const_iterator hint, Args&&... args) {
    forget_dense();
    return base_t::emplace_hint(hint, std::forward<Args>(args)...);
  }
  std::pair<iterator, bool> insert(const value_type& value) {
    forget_dense();
    return base_t::insert(value);
  }
  iterator erase(const_iterator at) {
    forget_dense();
    return base_t::erase(at);
  }
  size_type erase(const key_type& id) {
    forget_dense();
    return base_t::erase(id);
  }
  void clear() {
    forget_dense();
    base_t::clear();
    m_views.clear();
  }
  // Makes an empty map hold the records of ids 0 .. records.size() - 1 as
  // they are, bit indexes that read a mapped image in place. They are
  // reached through record() and size() only; iteration sees none of them.
  void attach_views(std::vector<mapped_type>&& records) {
    clear();
    m_views = std::move(records);
  }
  // Records keep their addresses in a swap, and so do the vectors.
  void swap(graph_map& other) {
    base_t::swap(other);
    m_dense.swap(other.m_dense);
    std::swap(m_dense_built, other.m_dense_built);
    m_views.swap(other.m_views);
  }

  // The record of a graph, or null when there is none.
  const mapped_type* record(key_type id) const {
    if (!m_views.empty()) return id < m_views.size() ? &m_views[id] : nullptr;
    if (!m_dense_built) build_dense();
    if (!m_dense.empty()) return id < m_dense.size() ? m_dense[id] : nullptr;
    const_iterator it = find(id);
    return it == end() ? nullptr : &it->second;
  }

  // Makes now the lookup that record() would make on its first call, so
  // that threads which look records up at once only read the map.
  void index_ids() const {
    if (m_views.empty() && !m_dense_built) build_dense();
  }

  // Graph count, then (graph id, bit index) per graph.
  bool save(std::ostream& out) const;
  // Replaces the content. False, with the map left empty, on a short input,
  // a damaged bit index, or graph ids other than 0, 1, 2, ... in this order.
  bool load(std::istream& in);
  // The same, the bit indexes decoded by `threads` workers: the same map,
  // and false on the same inputs.
  bool load(std::istream& in, unsigned int threads);

 private:
  void forget_dense() {
    m_dense.clear();
    m_dense_built = false;
  }
  // Fills m_dense when the ids are exactly 0 .. size() - 1; leaves it empty
  // (lookups by search) otherwise.
  void build_dense() const;

  mutable std::vector<const mapped_type*> m_dense;  // by id
  std::vector<mapped_type> m_views;                // by id, when attached
  mutable bool m_dense_built = false;
};

// [query vertex][graph vertex]: true when the graph vertex starts a path of
// every feature recorded for the query vertex.
typedef std::vector<std::vector<bool>> candidate_matrix;
// Graphs that pass the second filter, by id.
typedef std::map<unsigned int, candidate_matrix> candidate_map;

#endif
