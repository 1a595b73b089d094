#ifndef VERIFICATION_ARGEDIT_MAP_H
#define VERIFICATION_ARGEDIT_MAP_H

// The database graphs in matcher form, one ARGEdit per graph id.

#include <map>

#include "argedit.h"
#include "verification/kind_method.h"

class argedit_map {
 public:
  argedit_map() {}
  // Releases the node attributes that the dataset readers created.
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
  unsigned int size() const { return static_cast<unsigned int>(m_map.size()); }

  // For the dataset readers: entry id, which must still be empty, is about
  // to be filled with attributes of the given form, which the map then owns.
  void adopt_node_attributes(unsigned int id, Method method);

 private:
  void release();

  std::map<unsigned int, ARGEdit> m_map;
  std::map<unsigned int, Method> m_owned;
};

#endif
