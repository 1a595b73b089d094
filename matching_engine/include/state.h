#ifndef MATCHING_ENGINE_STATE_H
#define MATCHING_ENGINE_STATE_H

// A search state of the match driver: a partial mapping of graph 1 (the
// pattern) into graph 2 (the target) plus what steers the walk from it.

#include "argraph.h"

class State {
 public:
  virtual ~State() {}
  virtual ARGraph_impl* GetGraph1() = 0;
  virtual ARGraph_impl* GetGraph2() = 0;
  // The candidate pair after (prev_n1, prev_n2); both NULL_NODE asks for the
  // first one.
  virtual bool NextPair(node_id* pn1, node_id* pn2, node_id prev_n1 = NULL_NODE,
                        node_id prev_n2 = NULL_NODE) = 0;
  virtual bool IsFeasiblePair(node_id node1, node_id node2) = 0;
  virtual void AddPair(node_id node1, node_id node2) = 0;
  virtual bool IsGoal() = 0;
  virtual bool IsDead() = 0;
  virtual int CoreLen() = 0;
  // Writes the CoreLen() pairs of the mapping, ascending by graph-1 node.
  virtual void GetCoreSet(node_id* c1, node_id* c2) = 0;
  virtual State* Clone() = 0;
  // Undoes the one AddPair made on this object, before it is discarded.
  virtual void BackTrack() {}
};

#endif
