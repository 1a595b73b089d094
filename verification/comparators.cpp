/*
 * Decides whether a query node may be paired with a database node, casting the matcher's untyped
 * attributes back to their stored types to compare labels. Both tests raise the shared pc_counter
 * before comparing, so rejected pairs count as well.
 */
#include "verification/comparators.h"

#include <type_traits>

#include "verification/point.h"

uint32_t pc_counter = 0;

// A multi_point_t starts with its label, so one cast reads the label of
// either form.
static_assert(std::is_standard_layout<multi_point_t>::value,
              "the label must be reachable at the start of a multi_point_t");

namespace {

inline const std::string& label_of(void* attr) {
  return static_cast<const Point<std::string>*>(attr)->value();
}

}  // namespace

bool string_point_comparator::compatible(void* attr1, void* attr2) {
  ++pc_counter;
  return label_of(attr1) == label_of(attr2);
}

bool multi_point_comparator::compatible(void* attr1, void* attr2) {
  ++pc_counter;
  const multi_point_t* query = static_cast<const multi_point_t*>(attr1);
  const multi_point_t* data = static_cast<const multi_point_t*>(attr2);
  if (query->first.value() != data->first.value()) return false;
  // Reached only for equal labels. Neither index is checked here, so the matrix must cover both
  // vertex indices.
  return m_matrix[static_cast<size_t>(query->second.value())]
                 [static_cast<size_t>(data->second.value())];
}
