#ifndef VERIFICATION_CANDIDATE_VERIFIER_H
#define VERIFICATION_CANDIDATE_VERIFIER_H

// Verification of the candidates of one query, with exactly the results,
// section text and comparison counts of nardo_match_by_center_multi and
// nardo_match_by_label, made fast for the query pipeline:
// - the database graphs are read in the flat form the dataset readers left
//   in the argedit_map, and the query is made flat once, instead of two
//   matcher graphs being built per candidate;
// - labels are compared as ids of the map's label table (equal ids, equal
//   byte strings), with no virtual call per comparison;
// - the search is VF2MonoFlatSearch, the walk of VF2MonoState and match();
// - what is found leaves through a map_sink as vertex ids: the verifier
//   opens no file and formats no text, so one verifier per worker can run
//   beside others.
// An entry that has no flat form any more (get_argedit handed it out) is
// made flat for the one search.
//
// Two settings change the search, never what it finds: a matching order
// (use_order), with which the same maps are reached in another order and
// the comparisons are those of the ordered search, and a stop shared by the
// searches of the query (set_stop), after which every search gives what it
// reached so far, marked incomplete, and none starts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TesseraLibrary/matrix_view.h"
#include "argedit.h"
#include "flat_graph.h"
#include "ordered_mono_search.h"
#include "search_stop.h"
#include "verification/argedit_map.h"
#include "verification/kind_method.h"
#include "verification/map_sink.h"
#include "verification/verify_plan.h"
#include "vf2_mono_flat.h"

class candidate_verifier {
 public:
  // query was read by read_query_vf with method (method_center_multi or
  // method_label) and outlives the verifier.
  candidate_verifier(argedit_map& graphs, ARGEdit& query, Method method);
  candidate_verifier(const candidate_verifier&) = delete;
  candidate_verifier& operator=(const candidate_verifier&) = delete;

  // One candidate as the plan verifies it: the matcher of the plan's method
  // (and, for a first match with the candidate-vector matcher, the label
  // matcher when that one finds none), the maps for the matches file when
  // matches are written, and with the plan's maps those of a matching graph
  // (every map; at most the cap when they are counted; the witness of a
  // first match). The plan's method is the one the verifier was made with.
  // The matrix has a row per query vertex and a column per graph vertex.
  candidate_result verify(unsigned int graph_id, const TesseraLibrary::matrix_view& matrix,
                          const verify_plan& plan, map_sink& sink);
  // The same on a copy of the rows.
  candidate_result verify(unsigned int graph_id, const std::vector<std::vector<bool>>& matrix,
                          const verify_plan& plan, map_sink& sink);

  // nardo_match_by_center_multi(graph_id, graph, matrix, query, all_matches,
  // 0, write), the maps it writes handed to the sink for the matches file
  // and its tests added to pc_counter; the query must have been read with
  // method_center_multi.
  int by_center_multi(unsigned int graph_id, const TesseraLibrary::matrix_view& matrix,
                      bool all_matches, bool write, map_sink& sink);
  int by_center_multi(unsigned int graph_id, const std::vector<std::vector<bool>>& matrix,
                      bool all_matches, bool write, map_sink& sink);
  // nardo_match_by_label(graph_id, graph, query, write), likewise.
  int by_label(unsigned int graph_id, bool write, map_sink& sink);

  // Adds to weights (one per query vertex, made so) how many vertices of
  // the graph each query vertex could be paired with: equal label, degrees
  // at least its own and, given a matrix, an allowed entry.
  void add_weights(unsigned int graph_id, const TesseraLibrary::matrix_view* matrix,
                   std::vector<uint64_t>& weights);
  // From now on searches place the query's vertices in the matching order
  // of these weights. A directed query with a self loop keeps the default
  // walk: the one whose counts its loop's matches are defined by.
  void use_order(const std::vector<uint64_t>& weights);
  // Searches poll stop (not owned; null: no stop) from now on.
  void set_stop(SearchStop* stop) { m_stop = stop; }
  // From now on searches meet the induced maps only.
  void set_induced(bool on) { m_induced = on; }
  // From now on searches try only the root's graph vertices begin .. end-1
  // (see VF2MonoFlatSearch::SetRootRange); the whole range by default.
  // The part-th of `parts` slices below each root pair (see
  // VF2MonoFlatSearch::SetSecondSlice); parts 1 is the whole.
  void set_root_range(uint32_t begin, uint32_t end, uint32_t part = 0, uint32_t parts = 1) {
    m_root_begin = begin;
    m_root_end = end;
    m_second_part = part;
    m_second_parts = parts;
  }

  // The query as the searches see it: its structure and label ids.
  const FlatGraph& query_graph() const { return m_query_flat; }
  const uint32_t* query_labels() const { return m_query_labels.data(); }
  // The query's vertices in the order the searches place them where the
  // query alone fixes it (the matching order; the VF2 walk of an undirected
  // query), else node 0 first and the others as a breadth-first walk from it
  // meets them: the walk on a directed query depends on the graph's marks
  // too, and this is only what the cutting of a search weighs it by.
  std::vector<node_id> placement_order() const;

  // Which of the maps a search meets it hands on.
  enum line_kind { no_lines, first_line, all_lines };

 private:
  struct outcome {
    uint64_t maps = 0;
    uint32_t tests = 0;
  };

  // The flat form of a candidate, made for the call when it has none.
  bool candidate(unsigned int graph_id, argedit_map::flat_entry& entry);
  template <typename Compatible>
  // One search: maps are counted up to cap (0: every map), the ones of
  // `lines` handed on in a section for `uses` (none with no_lines).
  outcome search(const argedit_map::flat_entry& entry, Compatible& compatible, uint64_t cap,
                 line_kind lines, unsigned int uses, map_sink& sink);
  outcome center_multi(unsigned int graph_id, const TesseraLibrary::matrix_view& matrix,
                       uint64_t cap, line_kind lines, unsigned int uses, map_sink& sink);
  outcome label(unsigned int graph_id, uint64_t cap, line_kind lines, unsigned int uses,
                map_sink& sink);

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
  // The candidate's row of each query node, while it is searched.
  std::vector<const uint64_t*> m_row_of;

  VF2MonoFlatWorkspace m_workspace;
  std::unique_ptr<OrderedMonoPlan> m_ordered;  // null: the default walk
  OrderedMonoWorkspace m_ordered_workspace;
  SearchStop* m_stop = nullptr;
  bool m_induced = false;
  uint32_t m_root_begin = 0;
  uint32_t m_root_end = UINT32_MAX;
  uint32_t m_second_part = 0;
  uint32_t m_second_parts = 1;
  // A handed-out entry made flat, and its label ids.
  std::unique_ptr<FlatGraphStore> m_scratch_store;
  std::vector<uint32_t> m_scratch_labels;
};

#endif
