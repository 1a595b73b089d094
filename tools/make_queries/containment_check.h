// Whether any dataset graph contains a query, decided exactly (subgraph
// monomorphism with equal label text), for queries that must have no answer.

#ifndef MAKE_QUERIES_CONTAINMENT_CHECK_H
#define MAKE_QUERIES_CONTAINMENT_CHECK_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/make_queries/graph_list.h"

namespace make_queries {

class containment_check {
 public:
  enum class answer { none, found, undecided };

  // Self loops and repeated edges of the dataset are left out, as the
  // drawer leaves them out.
  explicit containment_check(const std::vector<labelled_graph>& graphs);
  ~containment_check();

  // `budget` bounds the label tests of the whole check, so a query whose
  // search would run for hours is given up (undecided) after the same work
  // on every machine, and a seed always gives the same queries.
  answer find(const std::vector<std::string>& labels, const std::vector<std::pair<int, int>>& edges,
              std::uint64_t budget) const;

 private:
  struct graphs;
  std::map<std::string, int> m_codes;  // label text -> code
  std::unique_ptr<graphs> m_graphs;
};

}  // namespace make_queries

#endif
