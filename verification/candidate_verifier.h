#ifndef VERIFICATION_CANDIDATE_VERIFIER_H
#define VERIFICATION_CANDIDATE_VERIFIER_H

// Verification of the candidates of one query, with exactly the results,
// messages, matches-file bytes and pc_counter increments of
// nardo_match_by_center_multi and nardo_match_by_label, made fast for the
// query pipeline:
// - the database graphs are read in the flat form the dataset readers left
//   in the argedit_map, and the query is made flat once, instead of two
//   matcher graphs being built per candidate;
// - labels are compared as ids of the map's label table (equal ids, equal
//   byte strings), with no virtual call per comparison;
// - the search is VF2MonoFlatSearch, the walk of VF2MonoState and match();
// - the matches file is opened once and written through one buffer until
//   close(), instead of being opened and closed per candidate.
// An entry that has no flat form any more (get_argedit handed it out) is
// verified by the nardo_match routines themselves.
//
// Two settings change the search, never what it finds: a matching order
// (use_order), with which the same matches are reached in another order
// and the comparisons are those of the ordered search, and a stop shared
// by the searches of the query (set_stop), after which every search gives
// what it reached so far and none starts.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "argedit.h"
#include "flat_graph.h"
#include "ordered_mono_search.h"
#include "search_stop.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"
#include "vf2_mono_flat.h"

class candidate_verifier {
 public:
  // query was read by read_query_vf with method (method_center_multi or
  // method_label) and outlives the verifier.
  candidate_verifier(argedit_map& graphs, ARGEdit& query, Method method);
  // Closes the matches file.
  ~candidate_verifier();
  candidate_verifier(const candidate_verifier&) = delete;
  candidate_verifier& operator=(const candidate_verifier&) = delete;

  // nardo_match_by_center_multi(graph_id, graph, matrix, query, all_matches,
  // 0, write); the query must have been read with method_center_multi.
  int by_center_multi(unsigned int graph_id, std::vector<std::vector<bool>>& matrix,
                      bool all_matches, bool write);
  // nardo_match_by_label(graph_id, graph, query, write).
  int by_label(unsigned int graph_id, bool write);

  // Adds to weights (one per query vertex, made so) how many vertices of the graph
  // each query vertex could be paired with: equal label, degrees at least
  // its own and, given a matrix, an allowed entry.
  void add_weights(unsigned int graph_id, const std::vector<std::vector<bool>>* matrix,
                   std::vector<uint64_t>& weights) const;
  // From now on searches place the query's vertices in the matching order
  // of these weights. A directed query with a self loop keeps the default
  // walk: the one the loop's counts leave its matches to.
  void use_order(const std::vector<uint64_t>& weights);
  // Searches poll stop (not owned; null: no stop) from now on.
  void set_stop(SearchStop* stop) { m_stop = stop; }

  // Writes out what is buffered and closes the matches file, which must
  // happen before anyone else reads, moves or appends to it; a later write
  // opens it again for appending.
  void close();

 private:
  bool open_matches_file();
  void flush();
  void put_graph_line(unsigned int graph_id);
  // The search of the settings; adds its comparisons to pc_counter and
  // gives the mappings it reached.
  template <typename Compatible, typename Visitor>
  int search(const FlatGraph& graph, Compatible& compatible, Visitor& visitor);

  argedit_map& m_graphs;
  ARGEdit& m_query;
  Method m_method;

  FlatGraphStore m_query_store;
  FlatGraph m_query_flat;
  std::unique_ptr<VF2MonoFlatPlan> m_plan;
  std::vector<uint32_t> m_query_labels;
  // The vertex index of each query node's attribute: its row of a
  // candidate matrix.
  std::vector<int> m_query_rows;

  VF2MonoFlatWorkspace m_workspace;
  std::unique_ptr<OrderedMonoPlan> m_ordered;  // null: the default walk
  OrderedMonoWorkspace m_ordered_workspace;
  SearchStop* m_stop = nullptr;
  std::FILE* m_out = nullptr;

 public:
  // Bytes bound for the matches file, with the pieces match lines are made
  // of: "(i," for every query vertex i.
  struct text_buffer {
    std::unique_ptr<char[]> data;
    size_t size = 0, capacity = 0;
    std::vector<char> prefixes;
    std::vector<uint32_t> prefix_start;  // one more than query vertices

    // Room for n more bytes at data + size.
    char* room(size_t n);
  };

 private:
  text_buffer m_buffer;
};

#endif
