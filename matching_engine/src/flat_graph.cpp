/*
 * Packs many graphs into shared offset, edge and optional label arrays, with one record per graph
 * saying where its slices begin. Add reads a loader, derives the entering lists itself and stores
 * them only where they differ from the leaving ones; Get turns a record back into pointers. Append
 * merges another store, after which MapLabels can renumber the labels that came with it.
 * CheckedView wraps outside arrays without copying them, and Add and Append assert that they are
 * not given such a view.
 */
#include "flat_graph.h"

#include <cassert>
#include <typeinfo>

#include "argedit.h"

namespace {

const int max_nodes = NULL_NODE;  // ids 0 .. 65534
const int max_degree = 32767;     // what ARGraph_impl::count_type holds

}  // namespace

// Edges stored before the first labelled graph get label 0, which keeps m_labels parallel to
// m_edges.
void FlatGraphStore::StartLabels() {
  if (m_labelled) return;
  m_labelled = true;
  m_labels.assign(m_edges.size(), 0);
}

uint32_t FlatGraphStore::Add(ARGLoader& loader, bool labels) {
  if (labels) StartLabels();
  const int n = loader.NodeCount();
  if (n < 0 || n > max_nodes)
    error("ARGraph_impl: a graph holds at most %d nodes, the loader has %d", max_nodes, n);

  assert(!m_view && "a view is read only");
  record rec;
  rec.offsets = static_cast<uint32_t>(m_offsets.size());
  rec.edges = static_cast<uint32_t>(m_edges.size());
  rec.nodes = static_cast<uint32_t>(n);
  rec.symmetric = 1;

  // Out lists, straight from the loader.
  std::vector<uint32_t>& in_count = m_in_count;
  in_count.assign(static_cast<std::size_t>(n), 0);
  // Offsets count from the graph's own first edge and number n + 1, so leaving counts 2, 0, 1 are
  // stored as 0, 2, 2, 3.
  m_offsets.push_back(0);
  uint32_t e = 0;
  // A plain ARGEdit is read straight from its arrays, as ARGraph_impl does.
  ARGEdit* edit = typeid(loader) == typeid(ARGEdit) ? static_cast<ARGEdit*>(&loader) : nullptr;
  for (int i = 0; i < n; ++i) {
    const node_id from = static_cast<node_id>(i);
    const int k = edit ? static_cast<int>(edit->nodes[from].count) : loader.OutEdgeCount(from);
    if (k < 0) error("Inconsistent data");
    if (k > max_degree)
      error("ARGraph_impl: node %d has %d leaving edges, at most %d are allowed", i, k, max_degree);
    for (int j = 0; j < k; ++j) {
      void* attr = nullptr;
      node_id to;
      if (edit) {
        const uint32_t slot = edit->nodes[from].start + static_cast<uint32_t>(j);
        to = edit->pool[slot];
        attr = edit->EdgeAttr(slot);
      } else {
        to = loader.GetOutEdge(from, j, labels ? &attr : nullptr);
      }
      // An unlabelled graph in a labelled store still pushes a 0 per edge, or the labels of later
      // graphs would shift.
      if (m_labelled) m_labels.push_back(labels ? EdgeLabelOf(attr) : 0);
      // Has to come before in_count[to] is touched, as that array has just n entries.
      if (to >= n)
        error("ARGraph_impl: edge %d->%d leads to no node (the graph has %d nodes)", i,
              static_cast<int>(to), n);
      // Tested before the increment, so a count can reach max_degree but not pass it.
      if (in_count[to] == static_cast<uint32_t>(max_degree))
        error("ARGraph_impl: node %d has more than %d entering edges", static_cast<int>(to),
              max_degree);
      ++in_count[to];
      m_edges.push_back(to);
    }
    // The search's edge test relies on strictly ascending destinations.
    const node_id* list = m_edges.data() + rec.edges + e;
    int l = k > 0 ? 1 : 0;
    while (l < k && list[l - 1] < list[l]) ++l;
    assert(l==k);
    e += static_cast<uint32_t>(k);
    m_offsets.push_back(e);
  }

  // In lists by counting sort: sources come in ascending order, so every
  // list is ascending, as in ARGraph_impl.
  std::vector<uint32_t>& in_start = m_in_start;
  in_start.assign(static_cast<std::size_t>(n) + 1, 0);
  // Prefix sums: entering counts 1, 0, 2 give starts 0, 1, 1, 3.
  for (int m = 0; m < n; ++m) in_start[m + 1] = in_start[m] + in_count[m];
  std::vector<node_id>& in_edges = m_in_edges;
  in_edges.resize(e);
  std::vector<uint32_t>& fill = m_fill;
  // A separate set of write cursors, because in_start is needed unchanged for the symmetry test
  // and for storing.
  fill.assign(in_start.begin(), in_start.end() - 1);
  // Taken only now that the leaving lists are complete, since push_back may move the arrays. The
  // inserts further down may move them again, after the last use of these pointers.
  const uint32_t* out_start = m_offsets.data() + rec.offsets;
  const node_id* out = m_edges.data() + rec.edges;
  const edge_label_t* out_labels = m_labelled ? m_labels.data() + rec.edges : nullptr;
  std::vector<edge_label_t>& in_labels = m_in_labels;
  if (m_labelled) in_labels.resize(e);
  for (int s = 0; s < n; ++s)
    for (uint32_t j = out_start[s]; j < out_start[s + 1]; ++j) {
      // The label goes first, because the next line advances the cursor that both writes share.
      if (out_labels) in_labels[fill[out[j]]] = out_labels[j];
      in_edges[fill[out[j]]++] = static_cast<node_id>(s);
    }

  // Equal starts and equal lists mean that each edge has its reverse. A lone edge 0->1 on two
  // nodes has leaving starts 0, 1, 1 but entering starts 0, 0, 1, so it fails at m = 1.
  for (int m = 0; m <= n && rec.symmetric; ++m) rec.symmetric = in_start[m] == out_start[m];
  for (uint32_t j = 0; j < e && rec.symmetric; ++j) rec.symmetric = in_edges[j] == out[j];
  // Shared lists must read the same label both ways.
  for (uint32_t j = 0; out_labels && j < e && rec.symmetric; ++j)
    rec.symmetric = in_labels[j] == out_labels[j];
  rec.symmetric = rec.symmetric ? 1 : 0;
  // An asymmetric graph thus takes 2 * (n + 1) offsets and 2 * e edges, its entering half right
  // behind the leaving one; Get and CheckedView count on this layout.
  if (!rec.symmetric) {
    m_offsets.insert(m_offsets.end(), in_start.begin(), in_start.end());
    m_edges.insert(m_edges.end(), in_edges.begin(), in_edges.end());
    if (m_labelled) m_labels.insert(m_labels.end(), in_labels.begin(), in_labels.begin() + e);
  }

  m_graphs.push_back(rec);
  return static_cast<uint32_t>(m_graphs.size() - 1);
}

// The result points into the store's arrays, so an Add or Append that makes them grow can leave it
// dangling.
FlatGraph FlatGraphStore::Get(uint32_t index) const {
  assert(index < Size() && "FlatGraphStore::Get: no graph with this index");
  const record& rec = RecordData()[index];
  FlatGraph g;
  g.n = static_cast<int>(rec.nodes);
  g.out_start = OffsetData() + rec.offsets;
  g.out = EdgeData() + rec.edges;
  const edge_label_t* labels = LabelData();
  if (labels) g.out_label = labels + rec.edges;
  if (rec.symmetric) {
    g.in_start = g.out_start;
    g.in = g.out;
    g.in_label = g.out_label;
  } else {
    // With 3 nodes and 5 edges, the entering offsets begin 4 entries after out_start and the
    // entering edges 5 after out.
    g.in_start = g.out_start + rec.nodes + 1;
    g.in = g.out + g.out_start[rec.nodes];
    if (labels) g.in_label = g.out_label + g.out_start[rec.nodes];
  }
  return g;
}

// Returns the index that the first graph of the other store gets here; the rest follow in their
// old order.
uint32_t FlatGraphStore::Append(const FlatGraphStore& other) {
  assert(!m_view && !other.m_view && "views are read only");
  const uint32_t first = static_cast<uint32_t>(m_graphs.size());
  const uint32_t offsets = static_cast<uint32_t>(m_offsets.size());
  const uint32_t edges = static_cast<uint32_t>(m_edges.size());
  // Must run before the edges are inserted: it adds one 0 per edge present, and the incoming edges
  // bring their own labels.
  if (other.m_labelled) StartLabels();
  // Offsets count from a graph's first destination, so they move as they are.
  m_offsets.insert(m_offsets.end(), other.m_offsets.begin(), other.m_offsets.end());
  m_edges.insert(m_edges.end(), other.m_edges.begin(), other.m_edges.end());
  if (other.m_labelled)
    m_labels.insert(m_labels.end(), other.m_labels.begin(), other.m_labels.end());
  else if (m_labelled)
    m_labels.resize(m_edges.size(), 0);
  for (record rec : other.m_graphs) {
    rec.offsets += offsets;
    rec.edges += edges;
    m_graphs.push_back(rec);
  }
  return first;
}

// Rewrites the labels from first_graph to the end of the store, entering copies included. The
// table is indexed by old label and must reach the largest one; with {0, 5, 3}, label 1 becomes 5
// and 2 becomes 3, while 0 stays 0 without a lookup.
void FlatGraphStore::MapLabels(uint32_t first_graph, const std::vector<edge_label_t>& to) {
  if (!m_labelled || first_graph >= m_graphs.size()) return;
  for (std::size_t at = m_graphs[first_graph].edges; at < m_labels.size(); ++at)
    if (m_labels[at] != 0) m_labels[at] = to[m_labels[at]];
}

// Reserves for the sum of all sizes, so that appending these stores afterwards does not reallocate
// again and again.
void FlatGraphStore::ReserveFor(const std::vector<const FlatGraphStore*>& others) {
  std::size_t graphs = m_graphs.size(), offsets = m_offsets.size(), edges = m_edges.size();
  for (const FlatGraphStore* other : others) {
    graphs += other->m_graphs.size();
    offsets += other->m_offsets.size();
    edges += other->m_edges.size();
  }
  m_graphs.reserve(graphs);
  m_offsets.reserve(offsets);
  m_edges.reserve(edges);
  bool labelled = m_labelled;
  for (const FlatGraphStore* other : others) labelled = labelled || other->m_labelled;
  if (labelled) m_labels.reserve(edges);
}

void FlatGraphStore::ShrinkToFit() {
  m_graphs.shrink_to_fit();
  m_offsets.shrink_to_fit();
  m_edges.shrink_to_fit();
  m_labels.shrink_to_fit();
  // Swapping with an empty vector lets go of the scratch memory; a later Add simply grows it
  // again.
  std::vector<edge_label_t>().swap(m_in_labels);
  for (std::vector<uint32_t>* scratch : {&m_in_count, &m_in_start, &m_fill})
    std::vector<uint32_t>().swap(*scratch);
  std::vector<node_id>().swap(m_in_edges);
}

namespace {

// Whether the offsets at `at` (n + 1 of them) start at 0, ascend and end
// within `edges` destinations, every one a node, each list strictly
// ascending as the edge test needs.
bool ListsWithin(const uint32_t* at, uint32_t n, const node_id* edges, std::size_t edge_count) {
  if (at[0] != 0) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // Bounds the list's end before the loop below reads any destination in it.
    if (at[i + 1] < at[i] || at[i + 1] > edge_count) return false;
    for (uint32_t k = at[i]; k < at[i + 1]; ++k)
      if (edges[k] >= n || (k > at[i] && edges[k] <= edges[k - 1])) return false;
  }
  return true;
}

}  // namespace

// Returns false with the view untouched when a record does not fit. Without lists, only the
// records are checked, not the offsets and destinations they lead to.
bool FlatGraphStore::CheckedView(const Record* graphs, std::size_t count, const uint32_t* offsets,
                                 std::size_t offset_count, const node_id* edges,
                                 const edge_label_t* labels, std::size_t edge_count, bool lists,
                                 FlatGraphStore& view) {
  for (std::size_t g = 0; g < count; ++g) {
    const Record& rec = graphs[g];
    if (rec.nodes > static_cast<uint32_t>(max_nodes) || rec.symmetric > 1) return false;
    const uint64_t ways = rec.symmetric ? 1 : 2;
    // The first test keeps the subtraction from wrapping, and 1ull makes the product 64 bits wide.
    // An asymmetric graph of 3 nodes needs (3 + 1) * 2 = 8 offsets from its start.
    if (rec.offsets > offset_count || (rec.nodes + 1ull) * ways > offset_count - rec.offsets ||
        rec.edges > edge_count)
      return false;
    if (!lists) continue;
    const uint32_t* out_start = offsets + rec.offsets;
    if (!ListsWithin(out_start, rec.nodes, edges + rec.edges, edge_count - rec.edges)) return false;
    if (!rec.symmetric) {
      // Usable as a distance only because the leaving lists have just passed, which proves it lies
      // within the remaining edges.
      const uint32_t out_edges = out_start[rec.nodes];
      if (!ListsWithin(out_start + rec.nodes + 1, rec.nodes, edges + rec.edges + out_edges,
                       edge_count - rec.edges - out_edges))
        return false;
    }
  }
  view = FlatGraphStore();
  // Only the pointers are kept, so the caller's arrays must outlive the view.
  view.m_view_records = graphs;
  view.m_view_graphs = count;
  view.m_view_offsets = offsets;
  view.m_view_offset_count = offset_count;
  view.m_view_edges = edges;
  view.m_view_labels = labels;
  view.m_view_edge_count = edge_count;
  view.m_view = true;
  return true;
}
