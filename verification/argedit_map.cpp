/*
 * Keeps each database graph either flat, as a record in m_store with label ids in a shared pool,
 * or as an ARGEdit in m_map. m_flat_of leads from a graph id to its flat record and turns to
 * no_flat once materialize has built the ARGEdit, so it tells which form is current. Readers
 * intern their labels first and then store graphs into entries that init has made, while
 * attach_view takes over a whole store at once and leaves m_map to be filled on request. m_owned
 * remembers which graphs got their node attributes here, so that release frees those and no
 * others.
 */
#include "verification/argedit_map.h"

#include <cassert>
#include <utility>

#include "verification/point.h"

argedit_map::~argedit_map() { release(); }

// Moving an unordered_map keeps its nodes, so the key pointers in m_label_texts and
// m_edge_label_texts stay valid in the new map. Copied pointers would still lead into the other
// map's keys.
argedit_map::argedit_map(argedit_map&& other) noexcept
    : m_map(std::move(other.m_map)),
      m_owned(std::move(other.m_owned)),
      m_flat_of(std::move(other.m_flat_of)),
      m_store(std::move(other.m_store)),
      m_flat_info(std::move(other.m_flat_info)),
      m_labels(std::move(other.m_labels)),
      m_view(other.m_view),
      m_view_count(other.m_view_count),
      m_view_labels(other.m_view_labels),
      m_view_label_count(other.m_view_label_count),
      m_label_ids(std::move(other.m_label_ids)),
      m_label_texts(std::move(other.m_label_texts)),
      m_edge_labels(other.m_edge_labels),
      m_edge_label_ids(std::move(other.m_edge_label_ids)),
      m_edge_label_texts(std::move(other.m_edge_label_texts)) {
  other.clear_moved_from();
}

argedit_map& argedit_map::operator=(argedit_map&& other) noexcept {
  // A self-move would otherwise release the attributes and then empty the map.
  if (this != &other) {
    // Must come before m_map and m_owned are replaced, since it needs the old contents of both to
    // find the attributes.
    release();
    m_map = std::move(other.m_map);
    m_owned = std::move(other.m_owned);
    m_flat_of = std::move(other.m_flat_of);
    m_store = std::move(other.m_store);
    m_flat_info = std::move(other.m_flat_info);
    m_labels = std::move(other.m_labels);
    m_view = other.m_view;
    m_view_count = other.m_view_count;
    m_view_labels = other.m_view_labels;
    m_view_label_count = other.m_view_label_count;
    m_label_ids = std::move(other.m_label_ids);
    m_label_texts = std::move(other.m_label_texts);
    m_edge_labels = other.m_edge_labels;
    m_edge_label_ids = std::move(other.m_edge_label_ids);
    m_edge_label_texts = std::move(other.m_edge_label_texts);
    other.clear_moved_from();
  }
  return *this;
}

void argedit_map::clear_moved_from() {
  // A moved-from container is valid but unspecified: make it empty, so
  // that this map owns nothing any more.
  m_map.clear();
  // With no owned entries left, the destructor of the moved-from map has nothing to release a
  // second time.
  m_owned.clear();
  m_flat_of.clear();
  m_store = FlatGraphStore();
  m_flat_info.clear();
  m_labels.clear();
  m_view = false;
  m_view_count = 0;
  m_view_labels = nullptr;
  m_view_label_count = 0;
  m_label_ids.clear();
  m_label_texts.clear();
  m_edge_labels = false;
  m_edge_label_ids.clear();
  m_edge_label_texts.clear();
}

// Leaves the graphs themselves in m_map, so it fits only where m_map is about to be destroyed or
// replaced, as in its two callers. Graphs that came in through add_argedit and were never
// materialized are not in m_owned and keep their attributes.
void argedit_map::release() {
  for (const auto& owned : m_owned) {
    auto entry = m_map.find(owned.first);
    if (entry != m_map.end()) release_node_attributes(entry->second, owned.second);
  }
  m_owned.clear();
}

void argedit_map::init(unsigned int n) {
  for (unsigned int id = 0; id < n; ++id) add_argedit(id, ARGEdit());
}

bool argedit_map::add_argedit(unsigned int id, const ARGEdit& graph) {
  return m_map.emplace(id, graph).second;
}

ARGEdit& argedit_map::get_argedit(unsigned int id) {
  // A view starts with no entries in m_map. emplace does nothing when an earlier call has made
  // this one already.
  if (m_view && id < m_view_count) m_map.emplace(id, ARGEdit());
  auto entry = m_map.find(id);
  assert(entry != m_map.end() && "get_argedit: no graph with this id");
  // Runs at most once per stored graph, as materialize resets m_flat_of[id]. The reference
  // returned stays valid while other entries are added, because std::map does not move its nodes.
  if (id < m_flat_of.size() && m_flat_of[id] != no_flat) materialize(id, entry->second);
  return entry->second;
}

int argedit_map::node_count(unsigned int id) const {
  // Asked before m_map, where a view has no entry for a graph that was never handed out.
  if (m_view && id < m_flat_of.size() && m_flat_of[id] != no_flat) return m_store.Get(m_flat_of[id]).n;
  auto entry = m_map.find(id);
  assert(entry != m_map.end() && "node_count: no graph with this id");
  if (id < m_flat_of.size() && m_flat_of[id] != no_flat) return m_store.Get(m_flat_of[id]).n;
  // No flat form is left, so the ARGEdit, which a caller may have changed, gives the count.
  return const_cast<ARGEdit&>(entry->second).NodeCount();
}

void argedit_map::materialize(unsigned int id, ARGEdit& graph) {
  // The flat form and its method have to be read before m_flat_of[id] is reset below, after which
  // get_flat finds nothing for this id. The record itself stays in the pools.
  flat_entry flat{};
  const bool has_flat = get_flat(id, flat);
  assert(has_flat);
  (void)has_flat;
  const Method method = m_flat_info[m_flat_of[id]].method;
  m_flat_of[id] = no_flat;
  m_owned[id] = method;
  for (int i = 0; i < flat.graph.n; ++i) {
    const std::string& label = label_text(flat.labels[i]);
    // method_label gives a node its label alone; the other form pairs the label with the node's
    // own index i.
    if (method == method_label)
      graph.InsertNode(new Point<std::string>(label));
    else
      graph.InsertNode(new multi_point_t(Point<std::string>(label), Point<int>(i)));
  }
  // Edges wait until all nodes are in, since an edge may lead to a node with a higher number. The
  // out edges of node i fill the slots out_start[i] up to, but not including, out_start[i + 1]:
  // with out_start {0, 2, 3}, node 0 has slots 0 and 1, node 1 has slot 2.
  for (int i = 0; i < flat.graph.n; ++i) {
    const node_id from = static_cast<node_id>(i);
    for (uint32_t j = flat.graph.out_start[i]; j < flat.graph.out_start[i + 1]; ++j)
      graph.InsertEdge(from, flat.graph.out[j],
                       flat.graph.out_label ? EdgeLabelAttr(flat.graph.out_label[j]) : nullptr);
  }
}

void argedit_map::store_flat(unsigned int id, ARGLoader& graph,
                             const std::vector<uint32_t>& labels, Method method) {
  auto entry = m_map.find(id);
  assert(entry != m_map.end() && "get_argedit: no graph with this id");
  // Filling a filled entry would drop a graph that others may hold.
  assert(entry->second.NodeCount() == 0 && (id >= m_flat_of.size() || m_flat_of[id] == no_flat) &&
         "a dataset reader fills only empty entries");
  (void)entry;
  assert(labels.size() == static_cast<size_t>(graph.NodeCount()) && "one label per node");
  assert(method != method_center && "dataset graphs carry labels");

  // Ids skipped on the way are marked no_flat: storing id 5 first gives six slots, with 0 to 4
  // unset.
  if (m_flat_of.size() <= id) m_flat_of.resize(static_cast<size_t>(id) + 1, no_flat);
  m_flat_of[id] = m_store.Add(graph, m_edge_labels);
  // m_flat_info is indexed by store index, so each graph added to m_store needs exactly one push
  // here, in the same order. The label start is the pool size before this graph's labels are
  // appended.
  m_flat_info.push_back(flat_info{static_cast<uint32_t>(m_labels.size()), method});
  m_labels.insert(m_labels.end(), labels.begin(), labels.end());
}

void argedit_map::store_flat_part(unsigned int first_id, const FlatGraphStore& part,
                                  const std::vector<uint32_t>& labels,
                                  const std::vector<uint32_t>& label_start, Method method,
                                  const std::vector<edge_label_t>* edge_label_ids) {
  assert(method != method_center && "dataset graphs carry labels");
  assert(label_start.size() == part.Size() + 1 && "one label range per graph");
  const unsigned int count = static_cast<unsigned int>(part.Size());
  if (m_flat_of.size() < static_cast<size_t>(first_id) + count)
    m_flat_of.resize(static_cast<size_t>(first_id) + count, no_flat);
  const uint32_t base = m_store.Append(part);
  // Only the records from base on carry the part's own edge label ids, so the translation starts
  // there.
  if (edge_label_ids) m_store.MapLabels(base, *edge_label_ids);
  // Taken before the part's labels are appended. With 10 labels in the pool and label_start {0, 3,
  // 7}, the two graphs start at 10 and 13.
  const uint32_t label_base = static_cast<uint32_t>(m_labels.size());
  for (unsigned int r = 0; r < count; ++r) {
    const unsigned int id = first_id + r;
    auto entry = m_map.find(id);
    assert(entry != m_map.end() && entry->second.NodeCount() == 0 && m_flat_of[id] == no_flat &&
           "a dataset reader fills only empty entries");
    (void)entry;
    m_flat_of[id] = base + r;
    m_flat_info.push_back(flat_info{label_base + label_start[r], method});
  }
  m_labels.insert(m_labels.end(), labels.begin(), labels.end());
}

void argedit_map::reserve_parts(const std::vector<const FlatGraphStore*>& parts,
                                std::size_t labels) {
  m_store.ReserveFor(parts);
  // Counts the graphs already stored as well, because reserve takes a total and not an increase.
  std::size_t graphs = m_flat_info.size();
  for (const FlatGraphStore* part : parts) graphs += part->Size();
  m_flat_info.reserve(graphs);
  m_labels.reserve(m_labels.size() + labels);
}

// May reallocate the pools, so label pointers obtained earlier from get_flat or label_data must
// not be used afterwards.
void argedit_map::shrink_to_fit() {
  m_store.ShrinkToFit();
  m_flat_info.shrink_to_fit();
  m_labels.shrink_to_fit();
}

uint32_t argedit_map::intern_label(const std::string& text) {
  auto found = m_label_ids.find(text);
  if (found != m_label_ids.end()) return found->second;
  const uint32_t id = static_cast<uint32_t>(m_label_texts.size());
  assert(id != no_label && "label table full");
  auto inserted = m_label_ids.emplace(text, id).first;
  // Points at the key inside the map, so each text is held once; its position in this vector is
  // its id.
  m_label_texts.push_back(&inserted->first);
  return id;
}

uint32_t argedit_map::find_label(const std::string& text) const {
  auto found = m_label_ids.find(text);
  return found == m_label_ids.end() ? no_label : found->second;
}

bool argedit_map::attach_view(const FlatGraphStore& store, const uint32_t* label_first,
                              const uint32_t* labels, std::size_t label_count,
                              const std::vector<std::string>& texts,
                              const std::vector<std::string>& edge_texts, Method method,
                              bool ids) {
  assert(m_map.empty() && m_flat_of.empty() && !m_view && "attach_view needs an empty map");
  assert(method != method_center && "dataset graphs carry labels");
  const std::size_t count = store.Size();
  m_flat_info.reserve(count);
  for (std::size_t g = 0; g < count; ++g) {
    const uint64_t nodes = static_cast<uint64_t>(store.RecordData()[g].nodes);
    // Comparing with the remainder avoids a sum that could overflow, and the first test keeps the
    // subtraction from wrapping. With 10 labels, a graph of 3 nodes starting at 8 fails, as only 2
    // are left.
    if (label_first[g] > label_count || nodes > label_count - label_first[g]) {
      m_flat_info.clear();
      return false;
    }
    m_flat_info.push_back(flat_info{label_first[g], method});
  }
  // With ids false the scan is skipped, and the caller has to know that every id is below
  // texts.size().
  for (std::size_t i = 0; ids && i < label_count; ++i)
    if (labels[i] >= texts.size()) {
      m_flat_info.clear();
      return false;
    }
  for (const std::string& text : texts) intern_label(text);
  // Ids are given in order of arrival, so texts[i] gets id i only if no text repeats: {"C", "N",
  // "C"} leaves two entries instead of three. The edge text count is tested before any is
  // interned, so that too many give false here instead of the error in intern_edge_label.
  if (m_label_texts.size() != texts.size() || edge_texts.size() >= max_edge_labels) {
    clear_moved_from();  // a text twice: ids would shift
    return false;
  }
  for (const std::string& text : edge_texts) intern_edge_label(text);
  if (m_edge_label_texts.size() != edge_texts.size()) {
    clear_moved_from();
    return false;
  }
  m_flat_of.resize(count);
  for (std::size_t g = 0; g < count; ++g) m_flat_of[g] = static_cast<uint32_t>(g);
  m_store = store;
  m_view = true;
  m_view_count = static_cast<unsigned int>(count);
  // The label ids are borrowed, not copied, so the array has to outlive this map's use of it. The
  // starts in label_first were copied into m_flat_info.
  m_view_labels = labels;
  m_view_label_count = label_count;
  return true;
}

edge_label_t argedit_map::intern_edge_label(const std::string& text) {
  auto found = m_edge_label_ids.find(text);
  if (found != m_edge_label_ids.end()) return found->second;
  // Only a new text can hit the limit. The last id given is 0xFFFE, which keeps 0xFFFF free for
  // no_edge_label.
  if (m_edge_label_texts.size() >= max_edge_labels)
    error("a dataset holds at most %u distinct edge labels", static_cast<unsigned>(max_edge_labels));
  // Ids start at 1 because 0 stands for an edge without label, so the text of id 1 is at position
  // 0.
  const edge_label_t id = static_cast<edge_label_t>(m_edge_label_texts.size() + 1);
  auto inserted = m_edge_label_ids.emplace(text, id).first;
  m_edge_label_texts.push_back(&inserted->first);
  return id;
}

// An unknown text gives no_edge_label and not 0, which would make it look like an edge without
// label.
edge_label_t argedit_map::find_edge_label(const std::string& text) const {
  auto found = m_edge_label_ids.find(text);
  return found == m_edge_label_ids.end() ? no_edge_label : found->second;
}
