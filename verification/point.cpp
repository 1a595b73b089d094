/*
 * Deletes each node's attribute through the type its method implies, because the graph hands back
 * untyped pointers; method must therefore be the one the reader used.
 */
#include "verification/point.h"

void release_node_attributes(ARGEdit& graph, Method method) {
  for (int i = 0; i < graph.NodeCount(); ++i) {
    const node_id id = static_cast<node_id>(i);
    void* attr = graph.GetNodeAttr(id);
    if (method == method_center)
      delete static_cast<Point<int>*>(attr);
    else if (method == method_center_multi)
      delete static_cast<multi_point_t*>(attr);
    else
      delete static_cast<Point<std::string>*>(attr);
    graph.SetNodeAttr(id, nullptr);
  }
}
