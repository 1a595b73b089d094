#ifndef VERIFICATION_COMPARATORS_H
#define VERIFICATION_COMPARATORS_H

// Node comparators of the verification. They are installed on the query's
// matcher graph, so the query attribute always comes first.

#include <cstdint>
#include <vector>

#include "argraph.h"

// Node-pair compatibility tests made by the comparators below since the
// query pipeline last reset it; wraps around.
extern uint32_t pc_counter;

// Equal labels. Works on both attribute forms that carry a label:
// Point<std::string> and multi_point_t.
class string_point_comparator : public AttrComparator {
 public:
  bool compatible(void* attr1, void* attr2) override;
};

// Equal labels, and the second filter allowed the pair: the entry of the
// query vertex's row at the database vertex's column is true. Both
// attributes are multi_point_t. The matrix outlives the comparator.
class multi_point_comparator : public AttrComparator {
 public:
  explicit multi_point_comparator(const std::vector<std::vector<bool>>& matrix)
      : m_matrix(matrix) {}
  bool compatible(void* attr1, void* attr2) override;

 private:
  const std::vector<std::vector<bool>>& m_matrix;
};

#endif
