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
  prefetch_lines(index.feature_data(), index.size() * sizeof(TesseraLibrary::feature_t), 8);
  prefetch_lines(index.array_data(0), index.size() * static_cast<std::size_t>(index.stride()), 8);
}

// The matrix of a candidate that passes, into the result.
struct into_map {
  TesseraLibrary::vertex_filter& filter;
  candidate_map& result;
  void operator()(unsigned int id, const record_t& record) {
    candidate_matrix matrix;
    if (filter.match(record.info(), matrix)) result.emplace_hint(result.end(), id, std::move(matrix));
  }
};

struct into_list {
  TesseraLibrary::vertex_filter& filter;
  TesseraLibrary::candidate_list& result;
  std::size_t part;
  void operator()(unsigned int id, const record_t& record) {
    filter.match(record.info(), id, result, part);
  }
};

// keep(id, record) for every candidate with a record, ascending.
template <typename Ids, typename Keep>
void map_candidates(const Ids& candidates, const graph_map& graphs, Keep keep) {
  if (candidates.empty()) return;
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
    if (current) keep(*it, *current);
    if (next == last) break;
    it = next;
    next = after;
    current = upcoming;
    upcoming = later;
  }
}

template <typename Ids>
void map_into(const Ids& candidates, const graph_map& graphs,
              const std::vector<TesseraLibrary::feature_set>& vertex_sets, candidate_map& result) {
  result.clear();
  TesseraLibrary::vertex_filter filter(vertex_sets);
  map_candidates(candidates, graphs, into_map{filter, result});
}

}  // namespace

int db_query_mapping(const std::set<unsigned int>& candidates, const graph_map& graphs,
                     std::vector<TesseraLibrary::feature_set>& vertex_sets, candidate_map& result,
                     const std::string& /*query_path*/) {
  map_into(candidates, graphs, vertex_sets, result);
  return 0;
}

int db_query_mapping_sorted(const std::vector<unsigned int>& candidates, const graph_map& graphs,
                            std::vector<TesseraLibrary::feature_set>& vertex_sets,
                            candidate_map& result, const std::string& /*query_path*/) {
  map_into(candidates, graphs, vertex_sets, result);
  return 0;
}

void db_query_mapping_list(const std::vector<unsigned int>& candidates, const graph_map& graphs,
                               const std::vector<TesseraLibrary::feature_set>& vertex_sets,
                               TesseraLibrary::candidate_list& result, unsigned int threads) {
  if (candidates.empty()) {
    result.clear();
    return;
  }
  if (threads <= 1) {
    result.start(1);
    TesseraLibrary::vertex_filter filter(vertex_sets);
    map_candidates(candidates, graphs, into_list{filter, result, 0});
    result.seal();
    return;
  }
  // A block of candidates is a part of the list: its matrices are written
  // by the worker that filters it, into buffers no other worker touches.
  const std::size_t grain = 32;
  result.start((candidates.size() + grain - 1) / grain);
  // The first lookup builds the map's index of records: before the workers.
  graphs.record(candidates.front());
  const TesseraLibrary::vertex_filter prepared(vertex_sets);
  tbb::enumerable_thread_specific<TesseraLibrary::vertex_filter> filters(prepared);
  TesseraLibrary::parallel_blocks(threads, candidates.size(), grain, [&](std::size_t first,
                                                                         std::size_t last) {
    TesseraLibrary::vertex_filter& filter = filters.local();
    // parallel_blocks cuts blocks at multiples of the grain, so a block's
    // first index names its part.
    const std::size_t part = first / grain;
    for (std::size_t i = first; i != last; ++i)
      if (const record_t* record = graphs.record(candidates[i]))
        filter.match(record->info(), candidates[i], result, part);
  });
  result.seal();
}
