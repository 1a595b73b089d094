#ifndef TESSERA_CONSOLE_QUERY_RES_H
#define TESSERA_CONSOLE_QUERY_RES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// What one query measured and counted.
class query_res {
 public:
  query_res() {}
  query_res(double filtering_time, double candidates, double matching_time, double matching_graphs,
            double matches, double total_time, double comparisons)
      : filtering_time(filtering_time),
        candidates(candidates),
        matching_time(matching_time),
        matching_graphs(matching_graphs),
        matches(matches),
        total_time(total_time),
        comparisons(comparisons) {}

  double filtering_time;
  double candidates;
  double matching_time;
  double matching_graphs;
  double matches;
  double total_time;
  double comparisons;
};

// Query records grouped by query size (edge count), keys ascending.
class query_res_map {
 public:
  typedef std::map<uint32_t, std::vector<query_res>> map_t;
  typedef map_t::const_iterator const_iterator;

  bool add_query_res(uint32_t key, const query_res& res);
  // A query of that size stopped by the time limit: no record, a count,
  // and the size has its row even when none of its queries finished.
  void add_timed_out(uint32_t key);
  unsigned int timed_out(uint32_t key) const;
  // Field-wise means of the records of a size; false (record untouched)
  // when the size has none.
  bool get_average_res(uint32_t key, query_res& res) const;

  const_iterator begin() const { return m_map.begin(); }
  const_iterator end() const { return m_map.end(); }
  std::size_t size() const { return m_map.size(); }

 private:
  map_t m_map;
  std::map<uint32_t, unsigned int> m_timed_out;
};

#endif
