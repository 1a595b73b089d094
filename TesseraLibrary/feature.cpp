/*
 * Records which features each graph holds and how often, and answers the two query filters from
 * that. Everything is kept in vectors sorted by id, so lookups are binary searches and the fill
 * and load code must keep ids strictly ascending. feature_map collects (graph, count) lists per
 * feature, and match_query() intersects them to find candidate graphs. feature_map_bitarray turns
 * a single graph's map into bits per start vertex and ANDs them to find candidate vertices. Saving
 * and loading a feature_map also goes through the label and path tables, which are shared by the
 * whole process.
 */
#include "TesseraLibrary/feature.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

#include "TesseraLibrary/binary_io.h"
#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/parallel_blocks.h"

namespace TesseraLibrary {

// ---------------------------------------------------------------- feature_occurrence

namespace {
bool entry_before(const feature_occurrence::entry_t& e, uint32_t index) { return e.first < index; }
}  // namespace

// First entry whose index is not below `index`, which is also where a new entry must go to keep
// the order. Looking at the last entry first settles the ascending case without a search: when the
// last index is 7, lower(9) is end() at once.
std::vector<feature_occurrence::entry_t>::iterator feature_occurrence::lower(uint32_t index) {
  if (m_entries.empty() || m_entries.back().first < index) return m_entries.end();
  return std::lower_bound(m_entries.begin(), m_entries.end(), index, entry_before);
}

// lower_bound stops at the first index not below the wanted one, so the index still has to be
// compared: searching 5 in 3, 8 stops at 8 and gives end().
feature_occurrence::const_iterator feature_occurrence::find(uint32_t index) const {
  auto it = std::lower_bound(begin(), end(), index, entry_before);
  return it != end() && it->first == index ? it : end();
}

uint32_t feature_occurrence::count(uint32_t index) const {
  auto it = find(index);
  return it == end() ? 0 : it->second;
}

// The sizes are compared first because std::equal reads as many entries from `other` as this map
// has.
bool feature_occurrence::operator==(const feature_occurrence& other) const {
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

// The entries are not copied. size() and data() switch to the view fields once m_view is set, and
// m_entries stays empty.
feature_occurrence feature_occurrence::view_of(const entry_t* entries, std::size_t count) {
  feature_occurrence view;
  view.m_view_data = entries;
  view.m_view_size = count;
  view.m_view = true;
  return view;
}

void feature_occurrence::add(uint32_t index) {
  assert(!m_view && "a view is read only");
  auto it = lower(index);
  if (it != m_entries.end() && it->first == index)
    ++it->second;
  else
    m_entries.insert(it, entry_t(index, 1));
}

bool feature_occurrence::insert(uint32_t index, uint32_t count) {
  assert(!m_view && "a view is read only");
  auto it = lower(index);
  if (it != m_entries.end() && it->first == index) return false;
  m_entries.insert(it, entry_t(index, count));
  return true;
}

unsigned int feature_occurrence::get_occurrences() const {
  unsigned int sum = 0;
  for (const entry_t& e : *this) sum += e.second;
  return sum;
}

bool feature_occurrence::save(std::ostream& out) const {
  detail::field_buffer buffer;
  // Four bytes for the pair count and eight for each (index, count) pair.
  buffer.reserve(4 + 8 * size());
  buffer.u32(static_cast<uint32_t>(size()));
  for (const entry_t& e : *this) {
    buffer.u32(e.first);
    buffer.u32(e.second);
  }
  return buffer.write_to(out);
}

bool feature_occurrence::load(std::istream& in) {
  *this = feature_occurrence();
  uint32_t count = 0;
  if (!detail::read_u32(in, count)) return false;
  // The pairs are read as one block, which grows only with the bytes that
  // arrive; once they are all there, the count is known to be real.
  std::vector<unsigned char> raw;
  if (!detail::read_appending(in, raw, static_cast<std::size_t>(count) * 8)) return false;
  m_entries.resize(count);
  // Pair i starts at byte 8 * i: pair 2 has its index in bytes 16 to 19 and its count in bytes 20
  // to 23.
  for (uint32_t i = 0; i < count; ++i) {
    entry_t& e = m_entries[i];
    e.first = detail::decode_u32(raw.data() + 8 * static_cast<std::size_t>(i));
    e.second = detail::decode_u32(raw.data() + 8 * static_cast<std::size_t>(i) + 4);
    // find() and lower() search by halves, so an index that repeats or steps back would make later
    // lookups miss entries. The whole map is dropped then, not just the tail.
    if (i > 0 && e.first <= m_entries[i - 1].first) {
      m_entries.clear();
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- feature_set

unsigned int feature_set::count(feature_t feature) const {
  auto it = m_counts.find(feature);
  return it == m_counts.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- feature_map

namespace {
bool record_before(const feature_map::record_t& r, feature_t f) { return r.first < f; }
}  // namespace

// Finds the feature's record or enters an empty one at its sorted place. The three ways are tried
// from cheapest to dearest: append past the last id, direct position, binary search with an insert
// in the middle. The reference holds only until the next record is entered, since m_records may
// then move its elements.
feature_occurrence& feature_map::record(feature_t feature) {
  if (m_records.empty() || m_records.back().first < feature) {
    m_records.emplace_back(feature, feature_occurrence());
    return m_records.back().second;
  }
  // A build hands out ids 0, 1, 2, ... and enters each when it is new, so
  // the record of id f sits at position f.
  if (feature < m_records.size() && m_records[feature].first == feature)
    return m_records[feature].second;
  auto it = std::lower_bound(m_records.begin(), m_records.end(), feature, record_before);
  if (it == m_records.end() || it->first != feature)
    it = m_records.insert(it, record_t(feature, feature_occurrence()));
  return it->second;
}

// Works in three passes: count the holders of each feature, merge records for new features into
// m_records, then fill the records by ranges of features. Because the counts are known before
// filling, all records exist and have their room reserved before an entry is appended, and the
// workers never change m_records itself.
void feature_map::add_graphs_entries(const std::vector<graph_entries>& graphs,
                                     unsigned int first_id, unsigned int threads) {
  threads = std::max(1u, threads);
  // How many graphs hold each feature, counted by blocks of graphs apart.
  const std::size_t blocks = std::min<std::size_t>(threads, std::max<std::size_t>(graphs.size(), 1));
  std::vector<std::vector<uint32_t>> block_counts(blocks);
  parallel_blocks(threads, blocks, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b) {
      std::vector<uint32_t>& counts = block_counts[b];
      // The integer bounds cover each graph exactly once, also when the division leaves a rest: 10
      // graphs in 4 blocks are cut at 0, 2, 5, 7 and 10. Each block counts into its own vector, so
      // no locking is needed.
      for (std::size_t g = graphs.size() * b / blocks; g < graphs.size() * (b + 1) / blocks; ++g)
        for (const auto& entry : graphs[g]) {
          // The addition is done in size_t, as feature_t arithmetic would wrap to 0 for the
          // largest id.
          if (entry.first >= counts.size()) counts.resize(entry.first + std::size_t(1), 0);
          ++counts[entry.first];
        }
    }
  });
  std::vector<uint32_t> holders;
  for (const std::vector<uint32_t>& counts : block_counts) {
    if (counts.size() > holders.size()) holders.resize(counts.size(), 0);
    for (std::size_t f = 0; f < counts.size(); ++f) holders[f] += counts[f];
  }
  // Swapping with an empty vector gives the memory back before the merge allocates; clear() would
  // keep the capacity.
  std::vector<std::vector<uint32_t>>().swap(block_counts);

  // The records of new features go in among the others, by id.
  std::vector<record_t> merged;
  // An upper bound: a feature that is in both the old records and `holders` is counted twice.
  merged.reserve(m_records.size() + holders.size());
  std::size_t at = 0;
  // A merge of two ascending sequences. Old records are moved, so their entry lists are not
  // copied, and ids that no graph holds are skipped and get no record. With old records 1 and 4
  // and holders for 2 and 4, the result is 1, 2, 4, of which only 2 starts empty.
  for (feature_t f = 0; f < holders.size(); ++f) {
    if (holders[f] == 0) continue;
    while (at < m_records.size() && m_records[at].first < f) merged.push_back(std::move(m_records[at++]));
    if (at < m_records.size() && m_records[at].first == f)
      merged.push_back(std::move(m_records[at++]));
    else
      merged.emplace_back(f, feature_occurrence());
  }
  while (at < m_records.size()) merged.push_back(std::move(m_records[at++]));
  m_records.swap(merged);
  std::vector<record_t>().swap(merged);
  std::vector<uint32_t> position(holders.size(), 0);
  // Record positions are taken after the merge, because the insertions shift the old records.
  // Records with ids beyond `holders` get no position; none of these graphs holds them.
  for (std::size_t r = 0; r < m_records.size(); ++r)
    if (m_records[r].first < holders.size()) position[m_records[r].first] = static_cast<uint32_t>(r);

  // Ranges of features of about equal numbers of entries; a range's
  // records are filled graph after graph, so each stays ascending.
  uint64_t total = 0;
  for (uint32_t h : holders) total += h;
  const std::size_t ranges = 4 * static_cast<std::size_t>(threads);
  std::vector<feature_t> cut{0};
  uint64_t seen = 0;
  // A cut is made once the entries seen reach the next share of the total. With 4 ranges and
  // holders 5, 1, 1, 1 the shares are 2, 4 and 6, and the cuts fall after features 0, 1 and 2: the
  // heavy feature gets a range to itself. At most one cut is made per feature.
  for (feature_t f = 0; f < holders.size(); ++f) {
    seen += holders[f];
    if (seen * ranges >= total * cut.size() && cut.size() < ranges) cut.push_back(f + 1);
  }
  // The last feature may already have made this cut; the range between the two is then empty and
  // is skipped by the worker.
  cut.push_back(static_cast<feature_t>(holders.size()));
  parallel_blocks(threads, cut.size() - 1, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      const feature_t low = cut[k], high = cut[k + 1];
      if (low >= high) continue;
      // Reserves exactly what the loop below appends, so that a record's entry list is not
      // reallocated while it grows.
      for (feature_t f = low; f < high; ++f)
        if (holders[f] > 0) m_records[position[f]].second.reserve_more(holders[f]);
      for (std::size_t g = 0; g < graphs.size(); ++g) {
        const graph_entries& entries = graphs[g];
        // Each range looks at all graphs but jumps to its first feature in each, which relies on
        // the graph's pairs being ascending by feature. Two ranges never share a feature, so two
        // workers never append to the same record.
        auto it = std::lower_bound(entries.begin(), entries.end(), low,
                                   [](const std::pair<feature_t, uint32_t>& e, feature_t f) {
                                     return e.first < f;
                                   });
        for (; it != entries.end() && it->first < high; ++it)
          m_records[position[it->first]].second.append(first_id + static_cast<unsigned int>(g),
                                                       it->second);
      }
    }
  });
}

const feature_occurrence* feature_map::find(feature_t feature) const {
  auto it = std::lower_bound(m_records.begin(), m_records.end(), feature, record_before);
  return it != m_records.end() && it->first == feature ? &it->second : nullptr;
}

int feature_map::add_feature(const feature_t& feature, unsigned int index) {
  record(feature).add(index);
  return 0;
}

// A per-graph record counts paths per start vertex; their sum becomes the single count stored for
// the graph. Counts 2 at vertex 0 and 3 at vertex 4 give the entry (graph_id, 5).
int feature_map::add_graph_features(const feature_map& per_graph, unsigned int graph_id) {
  for (const record_t& r : per_graph.m_records)
    record(r.first).insert(graph_id, r.second.get_occurrences());
  return 0;
}

unsigned int feature_map::get_last_index() const {
  unsigned int last = 0;
  for (const record_t& r : m_records) last = std::max(last, r.second.get_last_index());
  return last;
}

void feature_map::clear() {
  m_records.clear();
  m_max_size = 0;
}

void feature_map::get_filter_set(unsigned int feature, unsigned int min_count,
                                 std::set<unsigned int>& candidates) const {
  candidates.clear();
  const feature_occurrence* occ = find(feature);
  if (!occ) return;
  // Occurrences ascend, so the end is always the right hint and each insertion avoids a search of
  // the tree.
  for (const auto& e : *occ)
    if (e.second >= min_count) candidates.insert(candidates.end(), e.first);
}

void feature_map::prune_filter_set(unsigned int feature, unsigned int min_count,
                                   std::set<unsigned int>& candidates) const {
  const feature_occurrence* occ = find(feature);
  if (!occ) {
    candidates.clear();
    return;
  }
  // Both sides ascend, so one forward pass over the occurrences serves all
  // candidates.
  auto e = occ->begin();
  // `e` never moves back, and erase() returns the next candidate, so the loop advances in both
  // branches.
  for (auto c = candidates.begin(); c != candidates.end();) {
    e = std::lower_bound(e, occ->end(), *c, entry_before);
    if (e != occ->end() && e->first == *c && e->second >= min_count)
      ++c;
    else
      c = candidates.erase(c);
  }
}

namespace {

// One query feature of the first filter: its occurrence list and the count
// a graph must reach.
struct filter_term {
  const feature_occurrence::entry_t* begin;
  const feature_occurrence::entry_t* end;
  unsigned int min_count;
};

// Keeps the ids of `ids` (ascending) that the term's list holds with at
// least its count. The list is usually far longer than the ids that are
// left, so each id is found by a gallop from the previous match: doubling
// steps, then a binary search in the last step.
void intersect(std::vector<unsigned int>& ids, const filter_term& term) {
  const feature_occurrence::entry_t* at = term.begin;
  const std::size_t n = static_cast<std::size_t>(term.end - term.begin);
  // `kept` never passes `i`, so the surviving ids can be written over the front of the same
  // vector. Ids not reached when the list runs out are cut off by the final resize.
  std::size_t pos = 0, kept = 0;
  for (std::size_t i = 0; i < ids.size() && pos < n; ++i) {
    const unsigned int id = ids[i];
    if (at[pos].first < id) {
      // at[low] stays below the id throughout, so the search can start at low + 1. In a list of 0,
      // 1, 2, ... 99 with pos 0 and id 10, low moves over 1 and 3 to 7, the probe at 15 stops the
      // gallop, and positions 8 to 14 are searched.
      std::size_t low = pos, step = 1;
      while (low + step < n && at[low + step].first < id) {
        low += step;
        step <<= 1;
      }
      const std::size_t high = std::min(low + step, n);
      pos = static_cast<std::size_t>(
          std::lower_bound(at + low + 1, at + high, id, entry_before) - at);
      if (pos == n) break;
    }
    if (at[pos].first == id && at[pos].second >= term.min_count) ids[kept++] = id;
  }
  ids.resize(kept);
}

// The result is the graphs that pass every term, whatever the order of the
// terms, so the shortest list seeds the candidates and every further list
// only has to confirm the few ids left. False when some term has no graph.
bool sorted_terms(const feature_map& map, const feature_set& query_map,
                  std::vector<filter_term>& terms) {
  terms.reserve(query_map.size());
  for (const auto& f : query_map) {
    const feature_occurrence* occ = map.find(f.first);
    // An empty list cannot pass a graph, and leaving here also keeps the dereference of begin()
    // below valid.
    if (!occ || occ->empty()) return false;
    terms.push_back({&*occ->begin(), &*occ->begin() + occ->size(), f.second});
  }
  std::sort(terms.begin(), terms.end(), [](const filter_term& a, const filter_term& b) {
    return a.end - a.begin < b.end - b.begin;
  });
  // An empty query yields false as well, so callers may take terms.front() after a true result.
  return !terms.empty();
}

// Needs at least one term. The seed's own count is checked while copying, and the loop over the
// other terms stops as soon as no candidate is left.
void match_sorted(const std::vector<filter_term>& terms, std::vector<unsigned int>& candidates) {
  const filter_term& seed = terms.front();
  candidates.reserve(static_cast<std::size_t>(seed.end - seed.begin));
  for (auto e = seed.begin; e != seed.end; ++e)
    if (e->second >= seed.min_count) candidates.push_back(e->first);
  for (std::size_t t = 1; t < terms.size() && !candidates.empty(); ++t)
    intersect(candidates, terms[t]);
}

}  // namespace

void feature_map::match_query(const feature_set& query_map,
                              std::vector<unsigned int>& candidates) const {
  candidates.clear();
  std::vector<filter_term> terms;
  if (sorted_terms(*this, query_map, terms)) match_sorted(terms, candidates);
}

void feature_map::match_query(const feature_set& query_map, std::vector<unsigned int>& candidates,
                              unsigned int threads) const {
  // Below this many seed ids the workers cost more than they save.
  const std::size_t min_parallel = 4096;
  if (threads <= 1) return match_query(query_map, candidates);
  candidates.clear();
  std::vector<filter_term> terms;
  if (!sorted_terms(*this, query_map, terms)) return;
  const filter_term& seed = terms.front();
  const std::size_t n = static_cast<std::size_t>(seed.end - seed.begin);
  // The terms are already looked up and sorted, so the short case goes on from them instead of
  // starting over.
  if (n < min_parallel) return match_sorted(terms, candidates);
  // Every id is kept or dropped on its own, so ranges of the seed list are
  // confirmed apart and joined in order: the ids of one thread.
  const std::size_t parts = std::min<std::size_t>(8 * static_cast<std::size_t>(threads),
                                                  n / (min_parallel / 8));
  std::vector<std::vector<unsigned int>> kept(parts);
  parallel_blocks(threads, parts, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t p = first; p < last; ++p) {
      std::vector<unsigned int>& ids = kept[p];
      const feature_occurrence::entry_t* from = seed.begin + n * p / parts;
      const feature_occurrence::entry_t* to = seed.begin + n * (p + 1) / parts;
      for (auto e = from; e != to; ++e)
        if (e->second >= seed.min_count) ids.push_back(e->first);
      if (ids.empty()) continue;
      for (std::size_t t = 1; t < terms.size() && !ids.empty(); ++t) {
        // The term's entries from the range's first id on.
        filter_term part = terms[t];
        // Without this jump each part would start its gallop at the head of the list and walk over
        // the entries of the earlier ranges. Narrowing a copy leaves the shared term as it is for
        // the other workers.
        part.begin = std::lower_bound(part.begin, part.end, ids.front(), entry_before);
        intersect(ids, part);
      }
    }
  });
  std::size_t total = 0;
  for (const auto& ids : kept) total += ids.size();
  candidates.reserve(total);
  // Parts are joined by number, not by the order in which they finish, so the ids come out
  // ascending.
  for (const auto& ids : kept) candidates.insert(candidates.end(), ids.begin(), ids.end());
}

void feature_map::match_query(const feature_set& query_map,
                              std::set<unsigned int>& candidates) const {
  std::vector<unsigned int> ids;
  match_query(query_map, ids);
  // Ascending ids: every insertion lands at the end of the tree.
  std::set<unsigned int>(ids.begin(), ids.end()).swap(candidates);
}

// The marker and version are written just for edge-labelled paths. Without them the output begins
// directly with the label table, and load_tables() tells the two forms apart by the first word.
bool feature_map::save_tables(std::ostream& out, std::ostream* listing) {
  if (edge_labelled_paths &&
      !(detail::write_u32(out, edge_label_marker) && detail::write_u32(out, edge_label_version) &&
        save_label_map(out, edge_label_map, edge_label_val)))
    return false;
  // The listing is the build's console output: files and pipes get its
  // bytes as they are, a terminal sees control bytes escaped.
  const listing_bytes bytes = ::isatty(STDOUT_FILENO) ? listing_bytes::escaped : listing_bytes::raw;
  return save_label_map(out, label_map, label_val, listing, bytes) &&
         save_path_map(out, path_map, edge_labelled_paths);
}

// load() reads the fields in this same order, so a change here needs the matching change in
// load_tables() or load_records().
bool feature_map::save(std::ostream& out) const {
  if (!save_tables(out, &std::cout)) return false;
  if (!detail::write_i32(out, m_max_size)) return false;
  if (!detail::write_u32(out, static_cast<uint32_t>(m_records.size()))) return false;
  for (const record_t& r : m_records)
    if (!detail::write_u32(out, r.first) || !r.second.save(out)) return false;
  return true;
}

// Appends to m_records and checks each id against the last one, so it has to start from an empty
// map; load() clears it first. After a false return, records read so far are still there for
// load() to drop.
bool feature_map::load_records(std::istream& in) {
  int32_t max_size = 0;
  uint32_t count = 0;
  if (!detail::read_i32(in, max_size) || !detail::read_u32(in, count)) return false;
  m_max_size = max_size;
  for (uint32_t i = 0; i < count; ++i) {
    feature_t feature = 0;
    if (!detail::read_u32(in, feature)) return false;
    // find() and record() depend on strictly ascending ids, so a repeated or smaller id ends the
    // load.
    if (!m_records.empty() && feature <= m_records.back().first) return false;
    m_records.emplace_back(feature, feature_occurrence());
    if (!m_records.back().second.load(in)) return false;
  }
  return true;
}

// The first word is either the edge label marker or already the label count. In the marked form
// the count is read again after the edge label table; either way it has been consumed by then, so
// it is passed on to load_label_entries().
bool feature_map::load_tables(std::istream& in) {
  uint32_t count = 0;
  bool ok = detail::read_u32(in, count);
  edge_labelled_paths = ok && count == edge_label_marker;
  if (edge_labelled_paths) {
    uint32_t version = 0;
    ok = detail::read_u32(in, version) && version == edge_label_version &&
         load_label_map(in, edge_label_map, edge_label_val) && detail::read_u32(in, count);
  }
  return ok && load_label_entries(in, count, label_map, label_val) &&
         load_path_map(in, path_map, path_val, edge_labelled_paths);
}

bool feature_map::load(std::istream& in) {
  clear();
  const bool ok = load_tables(in) && load_records(in);
  // A failure halfway would otherwise leave the records that were read before it.
  if (!ok) clear();
  return ok;
}

// ---------------------------------------------------------------- feature_occurrence_bitarray

feature_occurrence_bitarray::feature_occurrence_bitarray(const feature_occurrence_bitarray& other)
    : bit_array() {
  bits(other.bits());
  if (ByteCount > 0) std::memcpy(bytes, other.bytes, static_cast<std::size_t>(ByteCount));
}

// Copies whole bytes in one go and the rest bit by bit, so that bits from b_size on survive in a
// longer array. For b_size 12, byte 0 is copied, bits 8 to 11 are set or cleared one at a time,
// and bits 12 to 15 keep their values. b_size must not be 0.
void feature_occurrence_bitarray::assign_bits(const UCHAR* src, int b_size) {
  assert(b_size!=0);
  if (bits() < b_size) bits(b_size);
  const int whole = b_size / 8;
  if (whole > 0 && bytes != src) std::memmove(bytes, src, static_cast<std::size_t>(whole));
  for (int i = whole * 8; i < b_size; ++i) {
    if (src[i >> 3] & (1u << (i & 7)))
      set(i);
    else
      clear(i);
  }
}

// Not a plain replacement: a target longer than `other` keeps its length and its later bits, as
// assign_bits() does.
feature_occurrence_bitarray& feature_occurrence_bitarray::operator=(
    const feature_occurrence_bitarray& other) {
  const int b_size = other.bits();
  assert(b_size!=0);
  if (this != &other) assign_bits(other.bytes, b_size);
  return *this;
}

// ---------------------------------------------------------------- feature_map_bitarray

feature_map_bitarray::feature_map_bitarray(const feature_map& per_graph)
    : m_max_size(static_cast<int>(per_graph.get_last_index() + 1)),
      m_stride((m_max_size + 7) / 8) {
  for (const auto& r : per_graph) {
    try {
      const std::size_t at = m_bytes.size();
      m_bytes.resize(at + static_cast<std::size_t>(m_stride), 0);
      // Vertex 10 sets bit 2 of byte 1 in the feature's block.
      for (const auto& e : r.second)
        m_bytes[at + (e.first >> 3)] |= static_cast<UCHAR>(1u << (e.first & 7));
      try {
        m_features.push_back(r.first);
      } catch (const std::bad_alloc&) {
        // Ids and byte blocks belong together by position, so the block just added is taken back
        // when its id could not be stored.
        m_bytes.resize(at);
        throw;
      }
    } catch (const std::bad_alloc&) {
      std::cout << "out of memory!" << std::endl;
    }
  }
}

feature_map_bitarray feature_map_bitarray::view_of(const feature_t* features, const UCHAR* bytes,
                                                   std::size_t count, int max_size) {
  feature_map_bitarray view;
  view.m_max_size = max_size;
  view.m_stride = (max_size + 7) / 8;
  view.m_view_features = features;
  view.m_view_bytes = bytes;
  view.m_view_count = count;
  view.m_view = true;
  return view;
}

// The position serves both as the index into the ids and, times the stride, as the start of the
// bytes. -1 means the feature is absent.
long feature_map_bitarray::locate(feature_t feature) const {
  const feature_t* first = feature_data();
  const feature_t* last = first + size();
  const feature_t* it = std::lower_bound(first, last, feature);
  if (it == last || *it != feature) return -1;
  return static_cast<long>(it - first);
}

bool feature_map_bitarray::get_array(feature_t feature, feature_occurrence_bitarray& out) const {
  const long i = locate(feature);
  if (i < 0) return false;
  out.resize(static_cast<unsigned int>(m_max_size));
  if (m_stride > 0) std::memcpy(out.data(), array_bytes(static_cast<std::size_t>(i)), m_stride);
  return true;
}

// Leaves `array` untouched when the index lacks the feature. The count is ignored, as the bits do
// not record how many paths start at a vertex.
void feature_map_bitarray::get_filter_set(unsigned int feature, unsigned int /*count*/,
                                          feature_occurrence_bitarray& array) const {
  const long i = locate(feature);
  if (i >= 0) array.assign_bits(array_bytes(static_cast<std::size_t>(i)), m_max_size);
}

void feature_map_bitarray::prune_filter_set(unsigned int feature,
                                            feature_occurrence_bitarray& array) const {
  feature_occurrence_bitarray copy;
  // A feature the index lacks clears nothing; the array stays as the earlier features left it.
  if (!get_array(feature, copy)) return;
  // Brings the shorter of the two to the longer one's length, so both sides of the AND have equal
  // sizes.
  if (copy.size() < array.size())
    copy.resize(array.size());
  else
    array.resize(copy.size());
  array &= copy;
}

// The first feature assigns, the later ones can just clear bits. `first` is dropped even when the
// index lacks that feature, so an array passed in all clear then stays all clear.
void feature_map_bitarray::match_query(const feature_set& query_map,
                                       feature_occurrence_bitarray& array) const {
  bool first = true;
  for (const auto& f : query_map) {
    if (first)
      get_filter_set(f.first, f.second, array);
    else
      prune_filter_set(f.first, array);
    first = false;
  }
}

bool feature_map_bitarray::match_query(const std::vector<feature_set>& vertex_sets,
                                       std::vector<std::vector<bool>>& matrix) const {
  assert(matrix.size() >= vertex_sets.size());
  // Every array here has max-size bits, so the one-vertex match_query with
  // its assignment and resize rules reduces to: the AND of the arrays of the
  // vertex's features that the index holds, or all clear when it lacks the
  // first one. Done on raw bytes, without a temporary array per feature.
  std::vector<UCHAR> row_bits(static_cast<std::size_t>(m_stride));
  for (std::size_t u = 0; u < vertex_sets.size(); ++u) {
    std::vector<bool>& row = matrix[u];
    const feature_set& set = vertex_sets[u];
    bool any = false;
    const feature_t* ids = feature_data();
    const feature_t* ids_end = ids + size();
    // The ids of a feature set and of the index both ascend, so each search starts where the last
    // one ended and `from` never has to go back.
    const feature_t* from = ids;
    for (auto f = set.begin(); f != set.end(); ++f) {
      from = std::lower_bound(from, ids_end, f->first);
      const bool present = from != ids_end && *from == f->first;
      if (f == set.begin()) {
        // The row stays as the caller made it, since `any` is still false.
        if (!present) break;
        std::memcpy(row_bits.data(), array_bytes(static_cast<std::size_t>(from - ids)),
                    row_bits.size());
        any = true;
      } else if (present) {
        const UCHAR* src = array_bytes(static_cast<std::size_t>(from - ids));
        for (std::size_t b = 0; b < row_bits.size(); ++b) row_bits[b] &= src[b];
      }
    }
    if (any) {
      // Limits the walk to bits that exist on both sides. Entries are only turned to true, so the
      // row has to come in all false.
      const std::size_t width = std::min(row.size(), static_cast<std::size_t>(m_max_size));
      for (std::size_t v = 0; v < width; ++v)
        if (row_bits[v >> 3] & (1u << (v & 7))) row[v] = true;
    }
    // Stops at the first row of length 0; the rows after it are not filled.
    if (row.empty()) return false;
  }
  return true;
}

bool feature_map_bitarray::save(std::ostream& out) const {
  detail::field_buffer buffer;
  buffer.reserve(8 + size() * (4 + static_cast<std::size_t>(m_stride)));
  buffer.i32(m_max_size);
  buffer.u32(static_cast<uint32_t>(size()));
  for (std::size_t i = 0; i < size(); ++i) {
    buffer.u32(feature_at(i));
    buffer.bytes(array_bytes(i), static_cast<std::size_t>(m_stride));
  }
  return buffer.write_to(out);
}

bool feature_map_bitarray::load(std::istream& in) {
  *this = feature_map_bitarray();
  int32_t max_size = 0;
  uint32_t count = 0;
  bool ok = detail::read_i32(in, max_size) && max_size >= 1 && detail::read_u32(in, count);
  if (ok) {
    m_max_size = max_size;
    // Widened to 64 bits because max_size + 7 overflows an int for values near its upper limit.
    m_stride = static_cast<int>((static_cast<int64_t>(max_size) + 7) / 8);
  }
  // (id, array) records are read as one block, which grows only with the
  // bytes that arrive; once they are all there, the count is known to be
  // real and the two vectors get their exact sizes.
  std::vector<unsigned char> raw;
  // One record is a four-byte id and its array: max size 12 gives stride 2 and 6 bytes per record,
  // so record 3 starts at byte 18.
  const std::size_t record = 4 + static_cast<std::size_t>(m_stride);
  ok = ok && detail::read_appending(in, raw, static_cast<std::size_t>(count) * record);
  if (ok) {
    m_features.resize(count);
    m_bytes.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(m_stride));
    for (uint32_t i = 0; ok && i < count; ++i) {
      const unsigned char* at = raw.data() + static_cast<std::size_t>(i) * record;
      m_features[i] = detail::decode_u32(at);
      // locate() needs strictly ascending ids; a violation ends the loop and the reset below
      // discards what was filled.
      ok = i == 0 || m_features[i] > m_features[i - 1];
      if (m_stride > 0)
        std::memcpy(m_bytes.data() + static_cast<std::size_t>(i) * m_stride, at + 4,
                    static_cast<std::size_t>(m_stride));
    }
  }
  // Also undoes the max size and stride set above, so a failed load leaves the same state as a new
  // index.
  if (!ok) *this = feature_map_bitarray();
  return ok;
}

bool feature_map_bitarray::operator==(const feature_map_bitarray& other) const {
  if (m_max_size != other.m_max_size || size() != other.size() ||
      !std::equal(feature_data(), feature_data() + size(), other.feature_data()))
    return false;
  const int whole = m_max_size / 8;
  const int rest = m_max_size % 8;
  // Selects the used bits of the last byte. For max size 12, whole is 1, rest is 4 and the mask is
  // 0x0F, so a difference in the upper four bits of byte 1 is ignored.
  const UCHAR mask = static_cast<UCHAR>((1u << rest) - 1);
  for (std::size_t i = 0; i < size(); ++i) {
    const UCHAR* a = array_bytes(i);
    const UCHAR* b = other.array_bytes(i);
    if (whole > 0 && std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) return false;
    if (rest != 0 && ((a[whole] ^ b[whole]) & mask) != 0) return false;
  }
  return true;
}

}  // namespace TesseraLibrary
