#include <algorithm>
#include <vector>

#include "vf2_mono_state.h"

namespace {

struct NodeInfo {
  node_id id;
  node_id in;
  node_id out;
};

// By in/out profile, so that equal profiles form runs.
bool nodeInfoComp1(const NodeInfo& a, const NodeInfo& b) {
  if (a.out != b.out) return a.out < b.out;
  return a.in < b.in;
}

// After the runs are counted, in holds the total degree and out the size of
// the node's profile class: nodes with edges first, then rare before common,
// then small degree before large.
bool nodeInfoComp2(const NodeInfo& a, const NodeInfo& b) {
  if ((a.in != 0) != (b.in != 0)) return a.in != 0;
  if (a.out != b.out) return a.out < b.out;
  return a.in < b.in;
}

}  // namespace

node_id* SortNodesByFrequency(ARGraph_impl* g) {
  const int n = g->NodeCount();
  std::vector<NodeInfo> info(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const node_id id = static_cast<node_id>(i);
    info[static_cast<size_t>(i)] = {id, static_cast<node_id>(g->InEdgeCount(id)),
                                    static_cast<node_id>(g->OutEdgeCount(id))};
  }

  std::sort(info.begin(), info.end(), nodeInfoComp1);
  for (size_t run = 0; run < info.size();) {
    size_t end = run + 1;
    while (end < info.size() && info[end].in == info[run].in && info[end].out == info[run].out)
      ++end;
    const node_id run_length = static_cast<node_id>(end - run);
    for (size_t k = run; k < end; ++k) {
      info[k].in = static_cast<node_id>(info[k].in + info[k].out);
      info[k].out = run_length;
    }
    run = end;
  }
  std::sort(info.begin(), info.end(), nodeInfoComp2);

  node_id* order = new node_id[static_cast<size_t>(n)];
  for (int i = 0; i < n; ++i) order[i] = info[static_cast<size_t>(i)].id;
  return order;
}
