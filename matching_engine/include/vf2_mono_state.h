#ifndef MATCHING_ENGINE_VF2_MONO_STATE_H
#define MATCHING_ENGINE_VF2_MONO_STATE_H

// VF2 specialised to subgraph monomorphism: every graph-1 node maps to a
// distinct graph-2 node with a compatible attribute, every graph-1 edge
// between mapped nodes has a compatible graph-2 counterpart, and graph 2 may
// have further edges among the mapped nodes.
//
// The reference engine. This state and match() (match.h) are the search as
// the matcher defines it, on ARGraph_impl with virtual comparators; they are
// what the verification routines of nardo_match.h run, and the yardstick
// every faster search is tested against, map for map and comparison for
// comparison. The find command does not run them: its verifier
// (verification/candidate_verifier.h) runs VF2MonoFlatSearch
// (vf2_mono_flat.h), the same walk on flat graphs, or OrderedMonoSearch
// (ordered_mono_search.h) with --order. A change of behaviour starts here
// and is then carried to the flat walk.

#include "argraph.h"
#include "state.h"

class VF2MonoState : public State {
 public:
  VF2MonoState(ARGraph_impl* ag1, ARGraph_impl* ag2, bool sortNodes = false);
  // A child: shares every array with its source and can undo one AddPair.
  VF2MonoState(const VF2MonoState& state);
  VF2MonoState& operator=(const VF2MonoState&) = delete;
  ~VF2MonoState() override;

  ARGraph_impl* GetGraph1() override { return g1; }
  ARGraph_impl* GetGraph2() override { return g2; }
  bool NextPair(node_id* pn1, node_id* pn2, node_id prev_n1 = NULL_NODE,
                node_id prev_n2 = NULL_NODE) override;
  bool IsFeasiblePair(node_id node1, node_id node2) override;
  void AddPair(node_id node1, node_id node2) override;
  bool IsGoal() override { return core_len == n1; }
  bool IsDead() override {
    return n1 > n2 || t1both_len > t2both_len || t1out_len > t2out_len || t1in_len > t2in_len;
  }
  int CoreLen() override { return core_len; }
  void GetCoreSet(node_id* c1, node_id* c2) override;
  State* Clone() override { return new VF2MonoState(*this); }
  void BackTrack() override;

 private:
  // Read-only view of the shared arrays for the engine's tests.
  friend struct VF2MonoStateProbe;

  int core_len, orig_core_len;
  int added_node1;
  // Marked nodes of each graph, the mapped ones included: a length above
  // core_len means the terminal set is not empty.
  int t1both_len, t2both_len, t1in_len, t1out_len, t2in_len, t2out_len;

  // Shared by a root and all its clones, so one path of the search tree is
  // in them at a time. Marks store the depth at which they were set, which
  // is what lets BackTrack undo one addition without a log.
  node_id* core_1;
  node_id* core_2;
  node_id* in_1;
  node_id* in_2;
  node_id* out_1;
  node_id* out_2;
  node_id* order;

  ARGraph_impl* g1;
  ARGraph_impl* g2;
  int n1, n2;

  int* share_count;
};

// A node order of g for the free-node choice: nodes with edges before
// isolated ones, rarer in/out profiles first, then smaller total degree.
// The caller owns the returned array of g->n ids (delete[]).
node_id* SortNodesByFrequency(ARGraph_impl* g);

#endif
