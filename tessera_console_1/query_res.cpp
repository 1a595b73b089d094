/*
 * Collects the figures of queries under a size key and averages them on demand, with the queries
 * stopped by the time limit counted beside the records.
 */
#include "tessera_console_1/query_res.h"

bool query_res_map::add_query_res(uint32_t key, const query_res& res) {
  m_map[key].push_back(res);
  return true;
}

void query_res_map::add_timed_out(uint32_t key) {
  // Indexing alone creates an empty list for a new key and leaves existing records as they are.
  m_map[key];
  ++m_timed_out[key];
}

unsigned int query_res_map::timed_out(uint32_t key) const {
  auto it = m_timed_out.find(key);
  return it == m_timed_out.end() ? 0 : it->second;
}

bool query_res_map::get_average_res(uint32_t key, query_res& res) const {
  auto it = m_map.find(key);
  // A size with nothing but timed-out queries has an empty list, and leaving here avoids a
  // division by zero.
  if (it == m_map.end() || it->second.empty()) return false;
  query_res sum(0, 0, 0, 0, 0, 0, 0);
  for (const query_res& r : it->second) {
    sum.filtering_time += r.filtering_time;
    sum.candidates += r.candidates;
    sum.matching_time += r.matching_time;
    sum.matching_graphs += r.matching_graphs;
    sum.matches += r.matches;
    sum.total_time += r.total_time;
    sum.comparisons += r.comparisons;
  }
  const double n = static_cast<double>(it->second.size());
  res = query_res(sum.filtering_time / n, sum.candidates / n, sum.matching_time / n,
                  sum.matching_graphs / n, sum.matches / n, sum.total_time / n, sum.comparisons / n);
  return true;
}
