#ifndef MATCHING_ENGINE_ARGRAPH_H
#define MATCHING_ENGINE_ARGRAPH_H

// Attributed relational graphs in compact form: directed graphs whose nodes
// and edges carry untyped attribute pointers. The engine never looks inside
// an attribute; comparators decide compatibility and destroyers release.

#include <cstdint>
#include <string>

typedef uint16_t node_id;

class ARGEdit;

// Stands for "no node"; hence a graph holds at most 65535 nodes (0 .. 65534).
const node_id NULL_NODE = 0xFFFF;

// Reports a fatal condition of the engine: "ERROR: " and the printf-style
// message on standard error, then the error exit handler with status 1.
[[noreturn]] void error(const char* msg, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// What `error` does after printing. The default exits the process with the
// status; tests and fuzzers install one that throws. Should the handler
// return, the process exits anyway: `error` never returns to its caller.
typedef void (*error_exit_handler)(int status);
error_exit_handler set_error_exit_handler(error_exit_handler handler);

// While one is in place on a thread, `error` on that thread appends its
// message to `into` instead of printing it (the exit handler must then not
// return: a library caller raises the message as its own error).
class ErrorCapture {
 public:
  explicit ErrorCapture(std::string& into);
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

 private:
  std::string* m_previous;
};

// Source of a graph. Nodes are 0 .. NodeCount()-1, each node's edges come in
// strictly ascending order of destination and every destination is a node.
class ARGLoader {
 public:
  virtual ~ARGLoader() {}
  virtual int NodeCount() = 0;
  virtual void* GetNodeAttr(node_id id) = 0;
  virtual int OutEdgeCount(node_id id) = 0;
  virtual node_id GetOutEdge(node_id id, int i, void** pattr) = 0;
};

class AttrComparator {
 public:
  virtual ~AttrComparator() {}
  virtual bool compatible(void* attr1, void* attr2) = 0;
};

class FunctionAttrComparator : public AttrComparator {
 public:
  explicit FunctionAttrComparator(bool (*fn)(void*, void*)) : func(fn) {}
  bool compatible(void* attr1, void* attr2) override { return func ? func(attr1, attr2) : true; }

 private:
  bool (*func)(void*, void*);
};

class AttrDestroyer {
 public:
  virtual ~AttrDestroyer() {}
  virtual void destroy(void* attr) = 0;
};

class FunctionAttrDestroyer : public AttrDestroyer {
 public:
  explicit FunctionAttrDestroyer(void (*fn)(void*)) : func(fn) {}
  void destroy(void* attr) override {
    if (func) func(attr);
  }

 private:
  void (*func)(void*);
};

// The compact graph the search walks. Structure is fixed at construction;
// only attributes, comparators and destroyers can change afterwards.
class ARGraph_impl {
 public:
  typedef int16_t count_type;
  typedef void* param_type;
  typedef void (*edge_visitor)(ARGraph_impl* g, node_id n1, node_id n2, void* attr,
                               param_type param);
  typedef void (*node_destroy_fn)(void*);
  typedef void (*edge_destroy_fn)(void*);
  typedef bool (*node_compat_fn)(void*, void*);
  typedef bool (*edge_compat_fn)(void*, void*);

  explicit ARGraph_impl(ARGLoader* loader);
  virtual ~ARGraph_impl();
  ARGraph_impl(const ARGraph_impl&) = delete;
  ARGraph_impl& operator=(const ARGraph_impl&) = delete;

  int NodeCount() const { return n; }

  void* GetNodeAttr(node_id i);
  void SetNodeAttr(node_id i, void* new_attr, bool destroyOld = false);

  int InEdgeCount(node_id node);
  int OutEdgeCount(node_id node);
  node_id GetInEdge(node_id node, int i);
  node_id GetInEdge(node_id node, int i, void** pattr);
  node_id GetOutEdge(node_id node, int i);
  node_id GetOutEdge(node_id node, int i, void** pattr);

  bool HasEdge(node_id n1, node_id n2);
  bool HasEdge(node_id n1, node_id n2, void** pattr);
  void SetEdgeAttr(node_id n1, node_id n2, void* new_attr, bool destroyOld = false);

  void VisitInEdges(node_id node, edge_visitor vis, param_type param);
  void VisitOutEdges(node_id node, edge_visitor vis, param_type param);
  void VisitEdges(node_id node, edge_visitor vis, param_type param);

  // The graph owns what is installed; installing replaces and deletes the
  // previous object of the same role.
  void SetNodeDestroyer(AttrDestroyer* dest);
  void SetEdgeDestroyer(AttrDestroyer* dest);
  void SetNodeComparator(AttrComparator* comp);
  void SetEdgeComparator(AttrComparator* comp);
  void SetNodeDestroy(node_destroy_fn fn);
  void SetEdgeDestroy(edge_destroy_fn fn);
  void SetNodeCompat(node_compat_fn fn);
  void SetEdgeCompat(edge_compat_fn fn);

  // attr1 always belongs to this graph (the pattern, in the search).
  virtual bool CompatibleNode(void* attr1, void* attr2) {
    return node_comparator ? node_comparator->compatible(attr1, attr2) : true;
  }
  virtual bool CompatibleEdge(void* attr1, void* attr2) {
    return edge_comparator ? edge_comparator->compatible(attr1, attr2) : true;
  }
  virtual void DestroyNode(void* attr) {
    if (node_destroyer) node_destroyer->destroy(attr);
  }
  virtual void DestroyEdge(void* attr) {
    if (edge_destroyer) edge_destroyer->destroy(attr);
  }

  // The arrays below point into one block owned by the graph. in[i] lists
  // the sources of the edges entering i in ascending order, out[i] the
  // destinations of the edges leaving i in loader (ascending) order; an
  // edge attribute is stored under both endpoints.
  int n;
  void** attr;
  count_type* in_count;
  node_id** in;
  void*** in_attr;
  count_type* out_count;
  node_id** out;
  void*** out_attr;

 private:
  struct block_layout;
  void Fill(ARGLoader* loader, ARGEdit* edit, const int* loader_degree,
            const block_layout& layout);

  void* block;
  AttrDestroyer* node_destroyer;
  AttrDestroyer* edge_destroyer;
  AttrComparator* node_comparator;
  AttrComparator* edge_comparator;
};

typedef ARGraph_impl Graph;

// Typed front of the compact graph; N and E name the attribute types.
template <typename N, typename E>
class ARGraph : public ARGraph_impl {
 public:
  typedef N node_attr_type;
  typedef E edge_attr_type;

  explicit ARGraph(ARGLoader* loader) : ARGraph_impl(loader) {}

  N* GetNodeAttr(node_id i) { return static_cast<N*>(ARGraph_impl::GetNodeAttr(i)); }
  void SetNodeAttr(node_id i, N* new_attr, bool destroyOld = false) {
    ARGraph_impl::SetNodeAttr(i, new_attr, destroyOld);
  }
  bool CompatibleEdge(void* attr1, void* attr2) override {
    return ARGraph_impl::CompatibleEdge(attr1, attr2);
  }
};

#endif
