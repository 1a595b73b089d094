#ifndef VERIFICATION_COUNTING_SINK_H
#define VERIFICATION_COUNTING_SINK_H

// A sink that keeps counts only: the results of the candidates in the order
// handed on, and the maps each section received. What a search hands on can
// be checked against what it reports without any text in between.

#include <cstdint>
#include <vector>

#include "verification/map_sink.h"

class counting_sink : public map_sink {
 public:
  struct section_count {
    unsigned int graph_id;
    unsigned int uses;
    uint64_t maps;
  };

  void candidate_begin(unsigned int graph_id) override {
    m_graph = graph_id;
    ++m_begun;
  }
  void section(unsigned int uses) override { m_sections.push_back({m_graph, uses, 0}); }
  bool map(int, const node_id*, const node_id*) override {
    // A map outside a section would reach no output.
    if (m_sections.empty()) m_sections.push_back({m_graph, 0, 0});
    ++m_sections.back().maps;
    return true;
  }
  void candidate_end(const candidate_result& result) override { m_results.push_back(result); }
  bool ok() const override { return true; }

  // Candidates begun; every one of them also ends with a result.
  uint64_t begun() const { return m_begun; }
  const std::vector<candidate_result>& results() const { return m_results; }
  const std::vector<section_count>& sections() const { return m_sections; }
  // Maps handed on for a use.
  uint64_t maps_for(unsigned int use) const {
    uint64_t n = 0;
    for (const section_count& s : m_sections)
      if (s.uses & use) n += s.maps;
    return n;
  }

 private:
  unsigned int m_graph = 0;
  uint64_t m_begun = 0;
  std::vector<candidate_result> m_results;
  std::vector<section_count> m_sections;
};

#endif
