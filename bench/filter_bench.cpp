// Times the find command's filtering on a built database, without the
// matcher: the load of the index sections, then per query file the query's
// features, the first filter and the second filter, each repeated.
//
//   filter_bench DATABASE QUERY_DIR [--repeat R] [--check] [--vector] [--list]
//
// Times are CPU seconds of the thread, averaged over the repeats.
// DATABASE is a file written by -bb ("database.data"). Every query gets a
// digest of its candidate ids and matrices, so two builds of the filters can
// be compared by their output; --check also runs the plain filters of
// database/filter_reference.h on every query and fails on any difference.
// --vector takes the first filter's vector form into the second filter
// instead of the std::set. --list also times the second filter as the find
// command runs it, into the pooled matrices of one list reused from query to
// query, prints its time beside the map form's and their ratio, and fails
// when its candidates or entries differ from the map form's.

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "TesseraLibrary/all_path_visitor.h"
#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/candidate_list.h"
#include "database/db_query_mapping.h"
#include "database/graph_map.h"
#include "database/filter_reference.h"

namespace {

// CPU time of this thread: the machine is shared, and wall time would
// count the other processes' turns too.
struct clock_type {
  static double now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
};

double seconds_since(double start) { return clock_type::now() - start; }

// FNV-1a over the candidate ids and every matrix entry.
struct digest {
  uint64_t h = 1469598103934665603ull;
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
};

uint64_t digest_of(const std::set<unsigned int>& first, const candidate_map& second) {
  digest d;
  d.add(first.size());
  for (unsigned int id : first) d.add(id);
  d.add(second.size());
  for (const auto& entry : second) {
    d.add(entry.first);
    d.add(entry.second.size());
    for (const auto& row : entry.second) {
      d.add(row.size());
      uint64_t word = 0;
      for (std::size_t v = 0; v < row.size(); ++v) {
        word = word << 1 | row[v];
        if (v % 64 == 63) d.add(word), word = 0;
      }
      d.add(word);
    }
  }
  return d.h;
}

// The map form of a list, for the comparison.
candidate_map map_of(const TesseraLibrary::candidate_list& list) {
  candidate_map out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TesseraLibrary::matrix_view m = list.matrix(i);
    candidate_matrix rows(m.rows(), std::vector<bool>(m.columns(), false));
    for (std::size_t u = 0; u < m.rows(); ++u)
      for (std::size_t v = 0; v < m.columns(); ++v) rows[u][v] = m.at(u, v);
    out.emplace_hint(out.end(), list.id(i), std::move(rows));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string db_name, query_dir;
  int repeat = 5;
  bool check = false;
  bool vector_route = false;
  bool list_route = false;
  int paths_given = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0)
      check = true;
    else if (std::strcmp(argv[i], "--vector") == 0)
      vector_route = true;
    else if (std::strcmp(argv[i], "--list") == 0)
      list_route = true;
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (paths_given++ == 0)
      db_name = argv[i];
    else
      query_dir = argv[i];
  }
  if (db_name.empty() || query_dir.empty()) {
    std::cerr << "usage: filter_bench DATABASE QUERY_DIR [--repeat R] [--check] [--vector] [--list]\n";
    return 2;
  }

  TesseraLibrary::feature_map db;
  graph_map graphs;
  std::ifstream in(db_name.c_str(), std::ios::binary);
  const double load_start = clock_type::now();
  const bool map_ok = db.load(in);
  const double map_seconds = seconds_since(load_start);
  const double graphs_start = clock_type::now();
  const bool graphs_ok = map_ok && graphs.load(in);
  const double graphs_seconds = seconds_since(graphs_start);
  if (!graphs_ok) {
    std::cerr << "cannot load '" << db_name << "'\n";
    return 1;
  }

  std::vector<std::string> queries;
  for (boost::filesystem::directory_iterator it(query_dir), end; it != end; ++it)
    if (boost::filesystem::is_regular_file(it->path()) && it->path().extension() == ".txt")
      queries.push_back(it->path().string());
  std::sort(queries.begin(), queries.end());

  std::printf("load: database map %.3f s, graph map %.3f s (%zu graphs)\n", map_seconds,
              graphs_seconds, graphs.size());
  std::printf("%-12s %8s %8s %10s %10s %10s %18s%s\n", "query", "first", "second", "build ms",
              "first ms", "second ms", "digest", list_route ? "    list ms" : "");
  double build_total = 0, first_total = 0, second_total = 0, list_total = 0;
  int failures = 0;
  TesseraLibrary::candidate_list list;
  for (const std::string& path : queries) {
    double build_s = 0, first_s = 0, second_s = 0, list_s = 0;
    TesseraLibrary::graph_t query;
    TesseraLibrary::feature_set set;
    std::vector<TesseraLibrary::feature_set> per_vertex;
    std::set<unsigned int> first;
    candidate_map second;
    for (int r = 0; r < repeat; ++r) {
      // As in a find run: the previous query's results are gone and the
      // query file is read before the timed steps.
      first.clear();
      candidate_map().swap(second);
      query.clear();
      std::ifstream q(path.c_str());
      TesseraLibrary::read_graph_cirro(q, query);
      if (boost::num_vertices(query) == 0) break;
      set = TesseraLibrary::feature_set();
      per_vertex.clear();

      double t = clock_type::now();
      TesseraLibrary::find_query_path(query, set, per_vertex);
      build_s += seconds_since(t);
      t = clock_type::now();
      if (vector_route) {
        std::vector<unsigned int> ids;
        db.match_query(set, ids);
        first_s += seconds_since(t);
        t = clock_type::now();
        db_query_mapping_sorted(ids, graphs, per_vertex, second, path);
        second_s += seconds_since(t);
        first.insert(ids.begin(), ids.end());
      } else {
        db.match_query(set, first);
        first_s += seconds_since(t);
        t = clock_type::now();
        db_query_mapping(first, graphs, per_vertex, second, path);
        second_s += seconds_since(t);
      }
      if (list_route) {
        const std::vector<unsigned int> ids(first.begin(), first.end());
        t = clock_type::now();
        db_query_mapping_list(ids, graphs, per_vertex, list, 1);
        list_s += seconds_since(t);
      }
    }
    if (boost::num_vertices(query) == 0) continue;
    build_s /= repeat;
    first_s /= repeat;
    second_s /= repeat;
    list_s /= repeat;
    list_total += list_s;
    build_total += build_s;
    first_total += first_s;
    second_total += second_s;
    const std::string leaf = boost::filesystem::path(path).filename().string();
    std::printf("%-12s %8zu %8zu %10.3f %10.3f %10.3f %018llx", leaf.c_str(), first.size(),
                second.size(), 1e3 * build_s, 1e3 * first_s, 1e3 * second_s,
                static_cast<unsigned long long>(digest_of(first, second)));
    if (list_route) std::printf(" %10.3f", 1e3 * list_s);
    std::printf("\n");
    if (list_route && map_of(list) != second) {
      std::printf("  list form DIFFERS from the map form\n");
      ++failures;
    }
    if (check) {
      const std::set<unsigned int> ref_first = filter_reference::reference_first_filter(db, set);
      const candidate_map ref_second =
          filter_reference::reference_second_filter(ref_first, graphs, per_vertex);
      if (ref_first != first || ref_second != second) {
        std::printf("  DIFFERS from the reference route\n");
        ++failures;
      }
    }
  }
  std::printf("total: build %.3f ms, first %.3f ms, second %.3f ms, filtering %.3f ms\n",
              1e3 * build_total, 1e3 * first_total, 1e3 * second_total,
              1e3 * (first_total + second_total));
  if (list_route)
    std::printf("list form: second %.3f ms, %.2fx the map form's time\n", 1e3 * list_total,
                second_total > 0 ? list_total / second_total : 0.0);
  if (check) std::printf("reference route: %s\n", failures ? "DIFFERENCES" : "same results");
  return failures ? 1 : 0;
}
