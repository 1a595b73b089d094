#ifndef VERIFICATION_ARGEDIT_MAP_H
#define VERIFICATION_ARGEDIT_MAP_H

// The database graphs in matcher form, one ARGEdit per graph id.
//
// What the dataset readers load is kept in flat form: the structure in a
// FlatGraphStore and one label id per node, the labels themselves once each
// in the map's label table. That is what the verification of every
// candidate reads, without building a matcher graph per candidate. An
// entry's ARGEdit, with attributes of the form the reader creates, is made
// from the flat form the first time get_argedit asks for it; from then on
// the ARGEdit, which the caller may change, is the entry.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "argedit.h"
#include "flat_graph.h"
#include "verification/kind_method.h"

class argedit_map {
 public:
  // The label id of a text that no graph of the map carries.
  static constexpr uint32_t no_label = 0xFFFFFFFFu;

  // A reader-filled entry as the verification reads it: the structure and,
  // per node, the label id.
  struct flat_entry {
    FlatGraph graph;
    const uint32_t* labels;
  };

  argedit_map() {}
  // Releases the node attributes of the ARGEdits it made.
  ~argedit_map();
  argedit_map(const argedit_map&) = delete;
  argedit_map& operator=(const argedit_map&) = delete;
  argedit_map(argedit_map&& other) noexcept;
  argedit_map& operator=(argedit_map&& other) noexcept;

  // An empty entry for every id 0 .. n-1 that has none yet.
  void init(unsigned int n);
  // Stores a copy under id unless id is taken; false when it is.
  bool add_argedit(unsigned int id, const ARGEdit& graph);
  // The entry of id, which must exist.
  ARGEdit& get_argedit(unsigned int id);
  // How many graphs the dataset readers read.
  unsigned int size() const {
    return m_view ? m_view_count : static_cast<unsigned int>(m_map.size());
  }
  // The node count of entry id, which must exist, without handing it out.
  int node_count(unsigned int id) const;

  // For the dataset readers: entry id, which must still be empty, receives
  // the structure of graph (its attributes are not looked at) and, per node,
  // a label id from intern_label; method names the attribute form that
  // get_argedit gives its nodes.
  void store_flat(unsigned int id, ARGLoader& graph, const std::vector<uint32_t>& labels,
                  Method method);
  // The same for the graphs of a store, read apart: graph r of part becomes
  // entry first_id + r, its label ids labels[label_start[r] ..
  // label_start[r + 1]).
  // Edge labels of the part, when it has them, are its own ids: edge label
  // l of the part becomes edge_label_ids[l] here.
  void store_flat_part(unsigned int first_id, const FlatGraphStore& part,
                       const std::vector<uint32_t>& labels,
                       const std::vector<uint32_t>& label_start, Method method,
                       const std::vector<edge_label_t>* edge_label_ids = nullptr);
  // Room for the graphs of parts and `labels` more label ids, before they
  // are stored one part after another.
  void reserve_parts(const std::vector<const FlatGraphStore*>& parts, std::size_t labels);
  // Gives the pools back their growth slack once a reader is done.
  void shrink_to_fit();

  // Makes an empty map the graphs of a store that is read in place (a view
  // of a mapped image): graph id g is graph g of the store, with the label
  // ids labels[label_first[g] ..], every one below texts.size(), texts
  // being the label table by id. Entries become ARGEdits on request as
  // those of a reader do. False, with the map left empty, when the label
  // ranges do not fit, or (checking `ids`) a label id is no text's.
  // A store with edge labels makes a map with edge labels, edge_texts the
  // texts of ids 1, 2, ...
  bool attach_view(const FlatGraphStore& store, const uint32_t* label_first,
                   const uint32_t* labels, std::size_t label_count,
                   const std::vector<std::string>& texts,
                   const std::vector<std::string>& edge_texts, Method method, bool ids);
  // The pools of a reader-filled map, by entry, for writing them out: the
  // store index and first label of every id, and the label ids.
  const FlatGraphStore& store() const { return m_store; }
  uint32_t flat_index(unsigned int id) const {
    return id < m_flat_of.size() ? m_flat_of[id] : no_flat;
  }
  uint32_t label_first(uint32_t index) const { return m_flat_info[index].labels; }
  const uint32_t* label_data() const { return m_view_labels ? m_view_labels : m_labels.data(); }
  std::size_t label_data_size() const { return m_view_labels ? m_view_label_count : m_labels.size(); }
  // Edge labels, in a table of their own: ids 1 .. max_edge_labels, 0 for an
  // edge without label, no_edge_label for a query label no graph carries.
  // A map whose graphs carry edge labels stores them, and the ARGEdits it
  // makes hold them as edge attributes (EdgeLabelAttr).
  static constexpr edge_label_t no_edge_label = 0xFFFF;
  static constexpr uint32_t max_edge_labels = 0xFFFE;
  void set_edge_labels(bool on) { m_edge_labels = on; }
  bool edge_labels() const { return m_edge_labels; }
  // The id of an edge label text, entered when new; the run ends through the
  // engine's error past max_edge_labels distinct texts.
  edge_label_t intern_edge_label(const std::string& text);
  edge_label_t find_edge_label(const std::string& text) const;
  const std::string& edge_label_text(edge_label_t id) const { return *m_edge_label_texts[id - 1]; }
  uint32_t edge_label_count() const { return static_cast<uint32_t>(m_edge_label_texts.size()); }
  uint32_t intern_label(const std::string& text);
  // The id of a label text, or no_label.
  uint32_t find_label(const std::string& text) const;
  const std::string& label_text(uint32_t id) const { return *m_label_texts[id]; }
  // Label ids are 0 .. label_count() - 1.
  uint32_t label_count() const { return static_cast<uint32_t>(m_label_texts.size()); }

  // The flat form of entry id; false when the entry has none, or has been
  // handed out by get_argedit since.
  bool get_flat(unsigned int id, flat_entry& entry) const {
    if (id >= m_flat_of.size() || m_flat_of[id] == no_flat) return false;
    const uint32_t index = m_flat_of[id];
    entry.graph = m_store.Get(index);
    entry.labels = label_data() + m_flat_info[index].labels;
    return true;
  }

 private:
  static constexpr uint32_t no_flat = 0xFFFFFFFFu;
  struct flat_info {
    uint32_t labels;  // first label id of the graph in m_labels
    Method method;
  };

  void release();
  void clear_moved_from();
  void materialize(unsigned int id, ARGEdit& graph);

  std::map<unsigned int, ARGEdit> m_map;
  // Node attributes this map made, by the form it made them in.
  std::map<unsigned int, Method> m_owned;

  std::vector<uint32_t> m_flat_of;  // graph id -> index in m_store, or no_flat
  FlatGraphStore m_store;
  std::vector<flat_info> m_flat_info;  // per index in m_store
  std::vector<uint32_t> m_labels;

  // A map attached to a view has no entry in m_map until get_argedit makes
  // one, and reads its label ids in place.
  bool m_view = false;
  unsigned int m_view_count = 0;
  const uint32_t* m_view_labels = nullptr;
  std::size_t m_view_label_count = 0;

  std::unordered_map<std::string, uint32_t> m_label_ids;
  // The keys of m_label_ids by id; nodes of an unordered_map do not move.
  std::vector<const std::string*> m_label_texts;

  bool m_edge_labels = false;
  std::unordered_map<std::string, edge_label_t> m_edge_label_ids;
  std::vector<const std::string*> m_edge_label_texts;  // id - 1 -> text
};

#endif
