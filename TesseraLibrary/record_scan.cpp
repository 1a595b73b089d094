/*
 * Finds where one graph record ends in a block of text, then turns that record into label ids and
 * incidence lists. scan_record walks the lines and reports only the extent; read_index_record
 * walks the same bytes again, parses them and fills an index_record. Both get lines from take_line
 * and tokens from token_in, which hand back pointers into the caller's text, so that text must
 * stay in place meanwhile. Records read with the same local_labels table share its numbering.
 */
#include "TesseraLibrary/record_scan.h"

#include <cstring>

#include "TesseraLibrary/feature_io.h"
#include "TesseraLibrary/graph_search_utility.h"

namespace TesseraLibrary {

namespace {

// std::isspace of the "C" locale, as token_of.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next line, or false when the input ends before one: at `end`, or, for
// input that is not final, before the line's '\n'.
bool take_line(const char*& p, const char* end, bool final, const char*& begin,
               const char*& stop) {
  // Text that ends in '\n' leaves p at end, so no extra empty line follows: "a\n" is one line.
  if (p == end) return false;
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  if (!nl && !final) return false;
  begin = p;
  stop = nl ? nl : end;
  p = nl ? nl + 1 : end;
  return true;
}

// A line, or an unfinished rest of the input, that the stream readers
// refuse for its length: past max_line_length bytes, a carriage return
// before the line feed not counted.
bool over_long(const char* begin, const char* stop) {
  std::size_t n = static_cast<std::size_t>(stop - begin);
  if (n > 0 && stop[-1] == '\r') --n;
  return n > max_line_length;
}

bool first_int(const char* begin, const char* end, int& value) {
  const char* tb = nullptr;
  const char* te = nullptr;
  if (!token_in(begin, end, 0, tb, te)) return false;
  return parse_leading_int(tb, te, value);
}

}  // namespace

bool next_line(const char* at, const char* end, const char*& line_begin, const char*& line_end,
               const char*& next) {
  next = at;
  return take_line(next, end, true, line_begin, line_end);
}

bool token_in(const char* begin, const char* end, int n, const char*& token_begin,
              const char*& token_end) {
  const char* p = begin;
  for (;;) {
    while (p < end && is_blank(*p)) ++p;
    if (p >= end) return false;
    const char* start = p;
    while (p < end && !is_blank(*p)) ++p;
    // n counts down over the tokens passed; the outputs are set only on success and stay untouched
    // on false.
    if (n == 0) {
      token_begin = start;
      token_end = p;
      return true;
    }
    --n;
  }
}

// *next and *lines are written only on complete. No position is kept between calls, so after
// incomplete the scan starts again from the same place with more bytes.
scan_result scan_record(const char* at, const char* end, bool final, const char** next,
                        unsigned int* lines) {
  const char* p = at;
  const char* lb = nullptr;
  const char* le = nullptr;
  const char* tb = nullptr;
  const char* te = nullptr;
  unsigned int count = 0;
  // A line too long for the stream readers is theirs to report, and an
  // unfinished one already past the bound need not be read further.
  scan_result stopped = scan_result::complete;
  auto line = [&] {
    if (!take_line(p, end, final, lb, le)) {
      // Final input that stops inside a record comes here too, with p at end, and gives
      // incomplete.
      stopped = over_long(p, end) ? scan_result::malformed : scan_result::incomplete;
      return false;
    }
    if (over_long(lb, le)) {
      stopped = scan_result::malformed;
      return false;
    }
    return true;
  };
  for (;;) {
    if (p == end) return final ? scan_result::none : scan_result::incomplete;
    if (!line()) return stopped;
    ++count;
    if (!token_in(lb, le, 0, tb, te)) continue;
    if (*tb != '#') return scan_result::malformed;
    break;
  }
  for (int section = 0; section < 2; ++section) {
    if (!line()) return stopped;
    ++count;
    int k = 0;
    // One vertex is the least, while zero edges will do. The k lines after a count are taken as
    // they come, blank ones included: "# g", "2", "C", "O", "1", "0 1" make a record of 6 lines.
    if (!first_int(lb, le, k) || k < (section == 0 ? 1 : 0)) return scan_result::malformed;
    for (int i = 0; i < k; ++i) {
      if (!line()) return stopped;
      ++count;
      // The database stores labels up to a length; the stream reader names
      // the line of a longer one.
      if (section == 0 && token_in(lb, le, 0, tb, te) &&
          static_cast<std::size_t>(te - tb) > max_label_length)
        return scan_result::malformed;
    }
  }
  *next = p;
  if (lines) *lines = count;
  return scan_result::complete;
}

uint32_t local_labels::id_of(const char* begin, const char* end) {
  m_key.assign(begin, end);
  auto found = m_ids.find(m_key);
  if (found != m_ids.end()) return found->second;
  // The next id is the current count, so ids run from 0 without gaps and index m_texts directly.
  const uint32_t id = static_cast<uint32_t>(m_texts.size());
  auto inserted = m_ids.emplace(m_key, id).first;
  m_texts.push_back(&inserted->first);
  return id;
}

bool read_index_record(const char* begin, const char* end, local_labels& labels,
                       index_record& out, std::vector<uint32_t>& edges) {
  local_labels unused;
  return read_index_record(begin, end, labels, out, edges, false, unused);
}

// On false, out, edges and the label tables may already hold part of the record.
bool read_index_record(const char* begin, const char* end, local_labels& labels,
                       index_record& out, std::vector<uint32_t>& edges, bool with_edges,
                       local_labels& edge_table) {
  const char* p = begin;
  const char* lb = nullptr;
  const char* le = nullptr;
  const char* tb = nullptr;
  const char* te = nullptr;
  do {
    if (!take_line(p, end, true, lb, le)) return false;
  } while (!token_in(lb, le, 0, tb, te));
  if (*tb != '#') return false;

  int n = 0, m = 0;
  if (!take_line(p, end, true, lb, le) || !first_int(lb, le, n) || n < 1) return false;
  out.labels.resize(static_cast<size_t>(n));
  for (int v = 0; v < n; ++v) {
    if (!take_line(p, end, true, lb, le)) return false;
    // A blank label line does not fail: its vertex gets the id of the empty text.
    if (token_in(lb, le, 0, tb, te))
      out.labels[v] = labels.id_of(tb, te);
    else
      out.labels[v] = labels.id_of(lb, lb);
  }
  if (!take_line(p, end, true, lb, le) || !first_int(lb, le, m) || m < 0) return false;

  out.offsets.assign(static_cast<size_t>(n) + 1, 0);
  const size_t width = with_edges ? 3 : 2;
  edges.resize(width * static_cast<size_t>(m));
  for (int j = 0; j < m; ++j) {
    if (!take_line(p, end, true, lb, le)) return false;
    int a = 0, b = 0;
    const char* ub = nullptr;
    const char* ue = nullptr;
    // Both ends must lie in 0 to n - 1, since they index the offsets below.
    if (!token_in(lb, le, 0, tb, te) || !parse_leading_int(tb, te, a) ||
        !token_in(lb, le, 1, ub, ue) || !parse_leading_int(ub, ue, b) || a < 0 || b < 0 ||
        a >= n || b >= n)
      return false;
    edges[width * j] = static_cast<uint32_t>(a);
    edges[width * j + 1] = static_cast<uint32_t>(b);
    if (with_edges) {
      // scan_record measures vertex labels only, so the length of an edge label is tested here.
      if (!token_in(lb, le, 2, ub, ue) || static_cast<std::size_t>(ue - ub) > max_label_length)
        return false;
      edges[width * j + 2] = edge_table.id_of(ub, ue);
    } else if (token_in(lb, le, 2, ub, ue)) {
      note_ignored_edge_token();
    }
    // Degrees are counted one slot late so that the running sum turns them into list starts: for n
    // = 3 with edges 0 1 and 1 2, the counts 0, 1, 2, 1 become 0, 1, 3, 4.
    ++out.offsets[a + 1];
    ++out.offsets[b + 1];
  }
  for (int v = 0; v < n; ++v) out.offsets[v + 1] += out.offsets[v];
  out.targets.resize(2 * static_cast<size_t>(m));
  out.edge_labels.resize(with_edges ? 2 * static_cast<size_t>(m) : 0);
  // Fill positions: offsets[v] is moved forward and restored below.
  for (int j = 0; j < m; ++j) {
    const uint32_t a = edges[width * j], b = edges[width * j + 1];
    if (with_edges) {
      out.edge_labels[out.offsets[a]] = edges[width * j + 2];
      out.edge_labels[out.offsets[b]] = edges[width * j + 2];
    }
    out.targets[out.offsets[a]++] = b;
    out.targets[out.offsets[b]++] = a;
  }
  // The fill left each offsets[v] at the end of v's list, which is where the next list starts, so
  // a shift by one restores the starts: 1, 3, 4, 4 becomes 0, 1, 3, 4. Going down from n reads
  // each value before it is overwritten.
  for (int v = n; v > 0; --v) out.offsets[v] = out.offsets[v - 1];
  out.offsets[0] = 0;
  return true;
}

}  // namespace TesseraLibrary
