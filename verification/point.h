#ifndef VERIFICATION_POINT_H
#define VERIFICATION_POINT_H

#include <string>
#include <utility>

#include "argedit.h"
#include "verification/kind_method.h"

// Node attribute of the matcher graphs: one value, set at construction.
template <typename T>
class Point {
 public:
  explicit Point(const T& value) : m_value(value) {}
  const T& value() const { return m_value; }

 private:
  T m_value;
};

// Attribute of method_center_multi: the label first, the vertex index second.
typedef std::pair<Point<std::string>, Point<int>> multi_point_t;

// Deletes the node attributes of a graph whose nodes a reader created with
// the given method (Point<std::string> for method_label, Point<int> for
// method_center, multi_point_t for method_center_multi), and clears them in
// the graph, so a second call is harmless.
void release_node_attributes(ARGEdit& graph, Method method);

// Releases, when it goes out of scope, the node attributes that a reader
// created in graph with method.
class node_attribute_owner {
 public:
  node_attribute_owner(ARGEdit& graph, Method method) : m_graph(graph), m_method(method) {}
  ~node_attribute_owner() { release_node_attributes(m_graph, m_method); }
  node_attribute_owner(const node_attribute_owner&) = delete;
  node_attribute_owner& operator=(const node_attribute_owner&) = delete;

 private:
  ARGEdit& m_graph;
  Method m_method;
};

#endif
