#include "verification/argedit_map.h"

#include <cassert>
#include <utility>

#include "verification/vf_readers.h"

argedit_map::~argedit_map() { release(); }

argedit_map::argedit_map(argedit_map&& other) noexcept
    : m_map(std::move(other.m_map)), m_owned(std::move(other.m_owned)) {
  other.m_map.clear();
  other.m_owned.clear();
}

argedit_map& argedit_map::operator=(argedit_map&& other) noexcept {
  if (this != &other) {
    release();
    m_map = std::move(other.m_map);
    m_owned = std::move(other.m_owned);
    other.m_map.clear();
    other.m_owned.clear();
  }
  return *this;
}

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
  auto entry = m_map.find(id);
  assert(entry != m_map.end() && "get_argedit: no graph with this id");
  return entry->second;
}

void argedit_map::adopt_node_attributes(unsigned int id, Method method) {
  ARGEdit& graph = get_argedit(id);
  // Owning a filled entry would release attributes that belong to others.
  assert(graph.NodeCount() == 0 && "a dataset reader fills only empty entries");
  (void)graph;
  m_owned[id] = method;
}
