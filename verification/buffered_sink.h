#ifndef VERIFICATION_BUFFERED_SINK_H
#define VERIFICATION_BUFFERED_SINK_H

// A sink that keeps what a verification hands it, to be handed on later to
// the run's own sink exactly as if that one had received it: the buffer of
// a worker whose candidates are committed in graph order once the ones
// before them are. Maps are kept as vertex ids, two per pair, in one array.
// It never fails; the sink it replays into may.

#include <cstdint>
#include <vector>

#include "verification/map_sink.h"

class buffered_sink : public map_sink {
 public:
  void candidate_begin(unsigned int graph_id) override {
    m_events.push_back({begin_event, graph_id, 0});
  }
  void section(unsigned int uses) override { m_events.push_back({section_event, uses, 0}); }
  bool map(int n, const node_id* query_ids, const node_id* graph_ids) override {
    m_events.push_back({map_event, static_cast<unsigned int>(n), m_ids.size()});
    m_ids.insert(m_ids.end(), query_ids, query_ids + n);
    m_ids.insert(m_ids.end(), graph_ids, graph_ids + n);
    return true;
  }
  void candidate_end(const candidate_result& result) override {
    m_events.push_back({end_event, 0, m_results.size()});
    m_results.push_back(result);
  }
  bool ok() const override { return true; }

  // Hands everything on in the order received and empties the buffer; false
  // as soon as the receiving sink has failed.
  bool replay(map_sink& to) {
    for (const event& e : m_events) {
      switch (e.kind) {
        case begin_event:
          to.candidate_begin(e.value);
          break;
        case section_event:
          to.section(e.value);
          break;
        case map_event: {
          const node_id* ids = m_ids.data() + e.at;
          to.map(static_cast<int>(e.value), ids, ids + e.value);
          break;
        }
        case end_event:
          to.candidate_end(m_results[e.at]);
          break;
      }
      if (!to.ok()) break;
    }
    m_events.clear();
    m_ids.clear();
    m_results.clear();
    return to.ok();
  }
  bool empty() const { return m_events.empty(); }

 private:
  enum event_kind : unsigned char { begin_event, section_event, map_event, end_event };
  struct event {
    event_kind kind;
    unsigned int value;  // graph id, uses, or vertex count of a map
    std::size_t at;      // first id of a map, or its result
  };
  std::vector<event> m_events;
  std::vector<node_id> m_ids;
  std::vector<candidate_result> m_results;
};

#endif
