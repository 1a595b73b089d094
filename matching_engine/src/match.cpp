/*
 * Runs a depth-first search over states, either up to the first full match or handing each match
 * to a visitor. Each feasible pair is tried on a clone, which is backtracked and deleted before
 * the next pair is asked for.
 */
#include "match.h"

#include <cstddef>
#include <new>

namespace {

// Both arrays in one allocation, sized for the larger graph.
node_id* alloc_pairs(State* s0, node_id*& c2) {
  int n = s0->GetGraph1()->NodeCount();
  const int n2 = s0->GetGraph2()->NodeCount();
  if (n2 > n) n = n2;
  // For graphs of 3 and 5 nodes this is 11 entries with c2 at c1 + 5; only c1 may be deleted.
  node_id* c1 = new (std::nothrow) node_id[2 * static_cast<std::size_t>(n) + 1];
  if (!c1) error("Out of memory");
  c2 = c1 + n;
  return c1;
}

}  // namespace

bool match(State* s0, int* pn, node_id* c1, node_id* c2) { return match(pn, c1, c2, s0); }

int match(State* s0, match_visitor vis, void* usr_data) {
  node_id* c2 = nullptr;
  node_id* c1 = alloc_pairs(s0, c2);
  int count = 0;
  try {
    match(c1, c2, vis, usr_data, s0, &count);
  } catch (...) {
    // A throwing error exit handler or visitor still gets the arrays back.
    delete[] c1;
    throw;
  }
  delete[] c1;
  return count;
}

bool match(int* pn, node_id* c1, node_id* c2, State* s) {
  if (s->IsGoal()) {
    *pn = s->CoreLen();
    // Copied out before the callers backtrack, which would erase the mapping. Without a match, the
    // outputs stay unwritten.
    s->GetCoreSet(c1, c2);
    return true;
  }
  if (s->IsDead()) return false;

  node_id n1 = NULL_NODE, n2 = NULL_NODE;
  bool found = false;
  while (!found && s->NextPair(&n1, &n2, n1, n2)) {
    if (s->IsFeasiblePair(n1, n2)) {
      State* s1 = s->Clone();
      s1->AddPair(n1, n2);
      found = match(pn, c1, c2, s1);
      s1->BackTrack();
      delete s1;
    }
  }
  return found;
}

bool match(node_id* c1, node_id* c2, match_visitor vis, void* usr_data, State* s, int* pcount) {
  if (s->IsGoal()) {
    // Counted before the visitor runs, so a match at which it stops is included.
    ++*pcount;
    const int n = s->CoreLen();
    s->GetCoreSet(c1, c2);
    return vis(n, c1, c2, usr_data);
  }
  if (s->IsDead()) return false;

  node_id n1 = NULL_NODE, n2 = NULL_NODE;
  while (s->NextPair(&n1, &n2, n1, n2)) {
    if (s->IsFeasiblePair(n1, n2)) {
      State* s1 = s->Clone();
      s1->AddPair(n1, n2);
      const bool stop = match(c1, c2, vis, usr_data, s1, pcount);
      s1->BackTrack();
      delete s1;
      if (stop) return true;
    }
  }
  return false;
}
