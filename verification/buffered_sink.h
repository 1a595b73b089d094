#ifndef VERIFICATION_BUFFERED_SINK_H
#define VERIFICATION_BUFFERED_SINK_H

// A sink that keeps what a verification hands it, to be handed on later to
// the run's own sink exactly as if that one had received it: the buffer of
// a worker whose candidates are committed in graph order once the ones
// before them are. It never fails; the sink it replays into may.

#include <string>
#include <vector>

#include "verification/result_sink.h"

class buffered_sink : public result_sink {
 public:
  void section_text(const char* data, std::size_t size, bool to_matches_file,
                    bool to_mappings) override {
    if (size == 0) return;
    if (!m_events.empty() && m_events.back().is_text &&
        m_events.back().to_matches_file == to_matches_file &&
        m_events.back().to_mappings == to_mappings) {
      m_text.back().append(data, size);
      return;
    }
    m_events.push_back({true, to_matches_file, to_mappings, m_text.size(), candidate_result()});
    m_text.emplace_back(data, size);
  }
  void candidate_done(const candidate_result& result) override {
    m_events.push_back({false, false, false, 0, result});
  }
  bool ok() const override { return true; }

  // Hands everything on in the order received and empties the buffer; false
  // as soon as the receiving sink has failed.
  bool replay(result_sink& to) {
    for (const event& e : m_events) {
      if (e.is_text)
        to.section_text(m_text[e.text].data(), m_text[e.text].size(), e.to_matches_file,
                        e.to_mappings);
      else
        to.candidate_done(e.result);
      if (!to.ok()) break;
    }
    m_events.clear();
    m_text.clear();
    return to.ok();
  }
  bool empty() const { return m_events.empty(); }

 private:
  struct event {
    bool is_text;  // else the end of a candidate
    bool to_matches_file, to_mappings;
    std::size_t text;
    candidate_result result;
  };
  std::vector<event> m_events;
  std::vector<std::string> m_text;
};

#endif
