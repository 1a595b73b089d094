/*
 * Holds a graph of fixed shape in a single allocated block, with the leaving and the entering
 * edges of each node as sorted arrays. The constructor counts the edges, sizes the block through
 * block_layout and lets Fill write the leaving lists from the loader and derive the entering lists
 * from them. After that only attributes, destroyers and comparators change. Each edge attribute
 * pointer is stored twice, once per direction, so SetEdgeAttr writes both places while the
 * destructor walks only the leaving side.
 */
#include "argraph.h"

#include <cassert>
#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "argedit.h"

namespace {

const int max_nodes = NULL_NODE;  // ids 0 .. 65534
const int max_degree = 32767;     // what count_type holds

}  // namespace

// Layout of the one block a graph owns: first everything pointer-sized,
// then the 16-bit arrays, so every part is aligned.
struct ARGraph_impl::block_layout {
  size_t attr, in, in_attr, out, out_attr, out_edge_attr, in_edge_attr;
  size_t in_count, out_count, out_edges, in_edges, size;

  // Each take() returns the current offset and moves on by the size asked for. With 8-byte
  // pointers, n = 2 and e = 3, the five node arrays fill 80 bytes and the two edge attribute
  // arrays 48, so in_count starts at 128, out_edges at 136, and size is 148.
  block_layout(size_t n, size_t e) {
    size_t at = 0;
    auto take = [&at](size_t bytes) {
      size_t here = at;
      at += bytes;
      return here;
    };
    attr = take(n * sizeof(void*));
    in = take(n * sizeof(node_id*));
    in_attr = take(n * sizeof(void**));
    out = take(n * sizeof(node_id*));
    out_attr = take(n * sizeof(void**));
    out_edge_attr = take(e * sizeof(void*));
    in_edge_attr = take(e * sizeof(void*));
    in_count = take(n * sizeof(ARGraph_impl::count_type));
    out_count = take(n * sizeof(ARGraph_impl::count_type));
    out_edges = take(e * sizeof(node_id));
    in_edges = take(e * sizeof(node_id));
    size = at;
  }
};

namespace {

template <typename T>
T* part(void* block, size_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(block) + offset);
}

}  // namespace

ARGraph_impl::ARGraph_impl(ARGLoader* loader)
    : n(0),
      attr(nullptr),
      in_count(nullptr),
      in(nullptr),
      in_attr(nullptr),
      out_count(nullptr),
      out(nullptr),
      out_attr(nullptr),
      block(nullptr),
      node_destroyer(nullptr),
      edge_destroyer(nullptr),
      node_comparator(nullptr),
      edge_comparator(nullptr) {
  // A plain ARGEdit is read straight from its arrays; any other loader
  // (including a class derived from ARGEdit) through its virtual interface.
  ARGEdit* edit = typeid(*loader) == typeid(ARGEdit) ? static_cast<ARGEdit*>(loader) : nullptr;

  const int count = loader->NodeCount();
  if (count < 0 || count > max_nodes)
    error("ARGraph_impl: a graph holds at most %d nodes, the loader has %d", max_nodes, count);
  n = count;

  // A general loader is asked for each count once, so the counts that size
  // the block are the counts that fill it.
  std::vector<int> loader_degree;
  size_t edges = 0;
  if (edit) {
    for (const ARGEdit::node_rec& node : edit->nodes) edges += node.count;
  } else {
    loader_degree.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int k = loader->OutEdgeCount(static_cast<node_id>(i));
      if (k < 0) error("Inconsistent data");
      loader_degree[static_cast<size_t>(i)] = k;
      edges += static_cast<size_t>(k);
    }
  }

  const block_layout layout(static_cast<size_t>(n), edges);
  // An empty graph needs 0 bytes, for which malloc may return null; asking for 1 keeps that apart
  // from a real failure.
  block = std::malloc(layout.size ? layout.size : 1);
  if (!block) error("Out of memory");
  // An object whose constructor throws gets no destructor call, so the block has to be released
  // here.
  try {
    // For a plain ARGEdit loader_degree is empty, and Fill then takes the counts from the node
    // records instead.
    Fill(loader, edit, loader_degree.data(), layout);
  } catch (...) {
    // Only reachable with an error exit handler that throws.
    std::free(block);
    throw;
  }
}

// Needs n set and a block sized for exactly the edges the counts add up to. The first pass writes
// the leaving lists and counts entering edges, the second turns those counts into list starts, and
// the third fills the entering lists.
void ARGraph_impl::Fill(ARGLoader* loader, ARGEdit* edit, const int* loader_degree,
                        const block_layout& layout) {
  attr = part<void*>(block, layout.attr);
  in = part<node_id*>(block, layout.in);
  in_attr = part<void**>(block, layout.in_attr);
  out = part<node_id*>(block, layout.out);
  out_attr = part<void**>(block, layout.out_attr);
  in_count = part<count_type>(block, layout.in_count);
  out_count = part<count_type>(block, layout.out_count);
  void** out_edge_attr = part<void*>(block, layout.out_edge_attr);
  void** in_edge_attr = part<void*>(block, layout.in_edge_attr);
  node_id* out_edges = part<node_id>(block, layout.out_edges);
  node_id* in_edges = part<node_id>(block, layout.in_edges);

  // Leaving edges; in_count collects the entering ones per destination.
  for (int m = 0; m < n; ++m) in_count[m] = 0;
  size_t e = 0;
  for (int i = 0; i < n; ++i) {
    const node_id from = static_cast<node_id>(i);
    const int k = edit ? static_cast<int>(edit->nodes[from].count) : loader_degree[i];
    if (k > max_degree)
      error("ARGraph_impl: node %d has %d leaving edges, at most %d are allowed", i, k, max_degree);
    attr[i] = edit ? edit->nodes[from].attr : loader->GetNodeAttr(from);
    out_count[i] = static_cast<count_type>(k);
    out[i] = out_edges + e;
    out_attr[i] = out_edge_attr + e;
    for (int j = 0; j < k; ++j) {
      node_id to;
      void* edge_attr = nullptr;
      if (edit) {
        const uint32_t slot = edit->nodes[from].start + static_cast<uint32_t>(j);
        to = edit->pool[slot];
        edge_attr = edit->EdgeAttr(slot);
      } else {
        to = loader->GetOutEdge(from, j, &edge_attr);
      }
      // Has to come before in_count is indexed with this id. It also catches NULL_NODE, since n is
      // never above that value.
      if (to >= n)
        error("ARGraph_impl: edge %d->%d leads to no node (the graph has %d nodes)", i,
              static_cast<int>(to), n);
      // Tested before the increment, so the count never goes past what count_type holds.
      if (in_count[to] == max_degree)
        error("ARGraph_impl: node %d has more than %d entering edges", static_cast<int>(to),
              max_degree);
      ++in_count[to];
      out[i][j] = to;
      out_attr[i][j] = edge_attr;
    }
    // HasEdge and the search rely on strictly ascending destinations.
    int l = k > 0 ? 1 : 0;
    while (l < k && out[i][l - 1] < out[i][l]) ++l;
    // The loop stops at the first pair that does not ascend, so a loader must deliver sorted
    // destinations without duplicates: for 1 3 3 it ends with l = 2 while k is 3.
    assert(l==k);
    e += static_cast<size_t>(k);
  }

  // Entering edges by counting sort: sources are visited in ascending
  // order, so every in[] list comes out ascending.
  e = 0;
  // Entering counts of 2, 0 and 1 give lists that start at 0, 2 and 2. Each count is then reset to
  // 0 to serve as the write position in the next pass, which brings it back to its old value.
  for (int m = 0; m < n; ++m) {
    in[m] = in_edges + e;
    in_attr[m] = in_edge_attr + e;
    e += static_cast<size_t>(in_count[m]);
    in_count[m] = 0;
  }
  for (int s = 0; s < n; ++s) {
    for (int j = 0; j < out_count[s]; ++j) {
      const node_id m = out[s][j];
      const int slot = in_count[m]++;
      in[m][slot] = static_cast<node_id>(s);
      in_attr[m][slot] = out_attr[s][j];
    }
  }
}

// Edge attributes are destroyed through the leaving lists alone, because the entering lists hold
// the same pointers and would release them a second time. The block goes after both loops, which
// read their pointers from it.
ARGraph_impl::~ARGraph_impl() {
  // Virtual calls made here resolve to this class, so only the installed
  // destroyers can release anything; without them the loops are skipped.
  if (edge_destroyer)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < out_count[i]; ++j) edge_destroyer->destroy(out_attr[i][j]);
  if (node_destroyer)
    for (int i = 0; i < n; ++i) node_destroyer->destroy(attr[i]);
  std::free(block);
  delete node_destroyer;
  delete edge_destroyer;
  delete node_comparator;
  delete edge_comparator;
}

void* ARGraph_impl::GetNodeAttr(node_id i) {
  assert(i<n);
  return attr[i];
}

void ARGraph_impl::SetNodeAttr(node_id i, void* new_attr, bool destroyOld) {
  assert(i<n);
  if (destroyOld) DestroyNode(attr[i]);
  attr[i] = new_attr;
}

int ARGraph_impl::InEdgeCount(node_id node) {
  assert(node<n);
  return in_count[node];
}

int ARGraph_impl::OutEdgeCount(node_id node) {
  assert(node<n);
  return out_count[node];
}

node_id ARGraph_impl::GetInEdge(node_id node, int i) {
  assert(node<n);
  assert(i >= 0 && i < in_count[node]);
  return in[node][i];
}

node_id ARGraph_impl::GetInEdge(node_id node, int i, void** pattr) {
  assert(node<n);
  assert(i >= 0 && i < in_count[node]);
  if (pattr) *pattr = in_attr[node][i];
  return in[node][i];
}

node_id ARGraph_impl::GetOutEdge(node_id node, int i) {
  assert(node<n);
  assert(i >= 0 && i < out_count[node]);
  return out[node][i];
}

node_id ARGraph_impl::GetOutEdge(node_id node, int i, void** pattr) {
  assert(node<n);
  assert(i >= 0 && i < out_count[node]);
  if (pattr) *pattr = out_attr[node][i];
  return out[node][i];
}

namespace {

// Position of key in the ascending list, or -1.
int find_sorted(const node_id* list, int count, node_id key) {
  // The key can only lie in lo up to but not including hi. Looking for 9 in 2 5 9, mid is 1, 5 is
  // too small, lo becomes 2, and the next mid finds it.
  int lo = 0, hi = count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (list[mid] < key)
      lo = mid + 1;
    else if (list[mid] == key)
      return mid;
    else
      hi = mid;
  }
  return -1;
}

}  // namespace

bool ARGraph_impl::HasEdge(node_id n1, node_id n2) {
  assert(n1<n);
  assert(n2<n);
  return find_sorted(out[n1], out_count[n1], n2) >= 0;
}

// Looks for the edge from n1 to n2 only, not the reverse. Without one, *pattr keeps its old value.
bool ARGraph_impl::HasEdge(node_id n1, node_id n2, void** pattr) {
  assert(n1<n);
  assert(n2<n);
  const int pos = find_sorted(out[n1], out_count[n1], n2);
  if (pos < 0) return false;
  if (pattr) *pattr = out_attr[n1][pos];
  return true;
}

// The edge must exist. Its attribute is replaced in the list of n1 and in that of n2, or the two
// directions would disagree.
void ARGraph_impl::SetEdgeAttr(node_id n1, node_id n2, void* new_attr, bool destroyOld) {
  assert(n1<n);
  assert(n2<n);
  const int pos = find_sorted(out[n1], out_count[n1], n2);
  if (pos < 0) error("ARGraph_impl::SetEdgeAttr: non existent edge");
  if (destroyOld) DestroyEdge(out_attr[n1][pos]);
  out_attr[n1][pos] = new_attr;
  const int back = find_sorted(in[n2], in_count[n2], n1);
  if (back < 0) error("ARGraph_impl::SetEdgeAttr: inconsistent graph state");
  in_attr[n2][back] = new_attr;
}

void ARGraph_impl::VisitInEdges(node_id node, edge_visitor vis, param_type param) {
  assert(node<n);
  for (int i = 0; i < in_count[node]; ++i) vis(this, in[node][i], node, in_attr[node][i], param);
}

void ARGraph_impl::VisitOutEdges(node_id node, edge_visitor vis, param_type param) {
  assert(node<n);
  for (int i = 0; i < out_count[node]; ++i)
    vis(this, node, out[node][i], out_attr[node][i], param);
}

// A self-loop is in both lists, so the visitor sees it twice.
void ARGraph_impl::VisitEdges(node_id node, edge_visitor vis, param_type param) {
  VisitInEdges(node, vis, param);
  VisitOutEdges(node, vis, param);
}

// The graph takes ownership: the previous object is deleted here and the last one in the
// destructor. Pass an object made with new that no other graph holds, or null to have none. The
// three setters below work the same way.
void ARGraph_impl::SetNodeDestroyer(AttrDestroyer* dest) {
  delete node_destroyer;
  node_destroyer = dest;
}

void ARGraph_impl::SetEdgeDestroyer(AttrDestroyer* dest) {
  delete edge_destroyer;
  edge_destroyer = dest;
}

void ARGraph_impl::SetNodeComparator(AttrComparator* comp) {
  delete node_comparator;
  node_comparator = comp;
}

void ARGraph_impl::SetEdgeComparator(AttrComparator* comp) {
  delete edge_comparator;
  edge_comparator = comp;
}

// The wrapper made here belongs to the graph and replaces any destroyer set before.
void ARGraph_impl::SetNodeDestroy(node_destroy_fn fn) {
  SetNodeDestroyer(new FunctionAttrDestroyer(fn));
}

void ARGraph_impl::SetEdgeDestroy(edge_destroy_fn fn) {
  SetEdgeDestroyer(new FunctionAttrDestroyer(fn));
}

void ARGraph_impl::SetNodeCompat(node_compat_fn fn) {
  SetNodeComparator(new FunctionAttrComparator(fn));
}

void ARGraph_impl::SetEdgeCompat(edge_compat_fn fn) {
  SetEdgeComparator(new FunctionAttrComparator(fn));
}
