#include "database/db_query_mapping.h"

#include <tbb/enumerable_thread_specific.h>

#include "TesseraLibrary/parallel_blocks.h"
#include "TesseraLibrary/vertex_filter.h"

namespace {

typedef graph_map::mapped_type record_t;

void prefetch_lines(const void* at, std::size_t bytes, std::size_t max_lines) {
  const char* p = static_cast<const char*>(at);
  for (std::size_t line = 0; line < max_lines && 64 * line < bytes; ++line)
    __builtin_prefetch(p + 64 * line);
}

// A graph's feature ids and bit arrays span several cache lines, all read
// in its filtering; they are requested one candidate ahead (up to eight
// lines each). The records that hold their addresses lie scattered through
// the loaded database, so they are requested two ahead, in time for the
// addresses to be read one ahead.
void prefetch_record(const record_t* record) {
  prefetch_lines(record, sizeof(record_t), 2);
}

void prefetch_index(const record_t* record) {
  const TesseraLibrary::feature_map_bitarray& index = record->info();
  if (index.empty()) return;
  prefetch_lines(index.features().data(), index.size() * sizeof(TesseraLibrary::feature_t), 8);
  prefetch_lines(index.array_data(0), index.size() * static_cast<std::size_t>(index.stride()), 8);
}

void keep(candidate_map& result, unsigned int id, candidate_matrix&& matrix) {
  result.emplace_hint(result.end(), id, std::move(matrix));
}

void keep(candidate_list& result, unsigned int id, candidate_matrix&& matrix) {
  result.emplace_back(id, std::move(matrix));
}

template <typename Ids, typename Result>
void map_candidates(const Ids& candidates, const graph_map& graphs,
                    const std::vector<TesseraLibrary::feature_set>& vertex_sets, Result& result) {
  result.clear();
  if (candidates.empty()) return;
  TesseraLibrary::vertex_filter filter(vertex_sets);
  const auto last = candidates.end();
  auto record_at = [&](typename Ids::const_iterator it) {
    return it == last ? nullptr : graphs.record(*it);
  };
  // it, next and after are three consecutive candidates; a null record is a
  // candidate without a bit index, which is dropped.
  auto it = candidates.begin();
  auto next = std::next(it);
  const record_t* current = record_at(it);
  const record_t* upcoming = record_at(next);
  if (current) prefetch_index(current);
  for (;;) {
    auto after = next == last ? last : std::next(next);
    const record_t* later = record_at(after);
    if (later) prefetch_record(later);
    if (upcoming) prefetch_index(upcoming);
    if (current) {
      candidate_matrix matrix;
      if (filter.match(current->info(), matrix)) keep(result, *it, std::move(matrix));
    }
    if (next == last) break;
    it = next;
    next = after;
    current = upcoming;
    upcoming = later;
  }
}

}  // namespace

int db_query_mapping(const std::set<unsigned int>& candidates, const graph_map& graphs,
                     std::vector<TesseraLibrary::feature_set>& vertex_sets, candidate_map& result,
                     const std::string& /*query_path*/) {
  map_candidates(candidates, graphs, vertex_sets, result);
  return 0;
}

int db_query_mapping_sorted(const std::vector<unsigned int>& candidates, const graph_map& graphs,
                            std::vector<TesseraLibrary::feature_set>& vertex_sets,
                            candidate_map& result, const std::string& /*query_path*/) {
  map_candidates(candidates, graphs, vertex_sets, result);
  return 0;
}

void db_query_mapping_list(const std::vector<unsigned int>& candidates, const graph_map& graphs,
                               const std::vector<TesseraLibrary::feature_set>& vertex_sets,
                               candidate_list& result, unsigned int threads) {
  if (threads <= 1) {
    map_candidates(candidates, graphs, vertex_sets, result);
    return;
  }
  result.clear();
  if (candidates.empty()) return;
  // The first lookup builds the map's index of records: before the workers.
  graphs.record(candidates.front());
  const TesseraLibrary::vertex_filter prepared(vertex_sets);
  tbb::enumerable_thread_specific<TesseraLibrary::vertex_filter> filters(prepared);
  std::vector<candidate_matrix> matrices(candidates.size());
  std::vector<char> passed(candidates.size(), 0);
  TesseraLibrary::parallel_blocks(threads, candidates.size(), 32, [&](std::size_t first,
                                                                      std::size_t last) {
    TesseraLibrary::vertex_filter& filter = filters.local();
    for (std::size_t i = first; i != last; ++i) {
      const record_t* record = graphs.record(candidates[i]);
      passed[i] = record && filter.match(record->info(), matrices[i]);
    }
  });
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (passed[i]) result.emplace_back(candidates[i], std::move(matrices[i]));
}
