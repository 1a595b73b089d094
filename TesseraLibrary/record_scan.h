#ifndef TESSERA_LIBRARY_RECORD_SCAN_H
#define TESSERA_LIBRARY_RECORD_SCAN_H

// Graph list text held in memory, split into records and read without a
// stream, so that separate workers can read separate records. Lines, tokens
// and numbers follow the stream readers exactly (std::getline's lines,
// token_of's tokens, parse_leading_int's numbers); what the readers would
// refuse is never reported here: the caller hands such a record to the
// stream reader, which reports it in its own words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace TesseraLibrary {

enum class scan_result {
  complete,    // one whole record; *next is the byte after its last line
  none,        // only blank lines up to the end of the input
  incomplete,  // the bytes end inside the record (or its leading blank lines)
  malformed    // a header or count line that no record has, a line or a label
               // longer than the stream readers take
};

// Scans the record (with its leading blank lines) that starts at `at`.
// `final` tells that no bytes follow `end`, so that a last line without a
// line end counts as a line. `lines`, when given, receives the number of
// lines of a complete record.
scan_result scan_record(const char* at, const char* end, bool final, const char** next,
                        unsigned int* lines = nullptr);

// One line at `at` (up to a '\n' or `end`): the next line's start in *next.
// False when at == end.
bool next_line(const char* at, const char* end, const char*& line_begin, const char*& line_end,
               const char*& next);

// The n-th token of [begin, end), as token_of; false when there is none.
bool token_in(const char* begin, const char* end, int n, const char*& token_begin,
              const char*& token_end);

// Label texts by the order they are first met, for workers that read
// records apart from the process-wide label table.
class local_labels {
 public:
  uint32_t id_of(const char* begin, const char* end);
  std::size_t size() const { return m_texts.size(); }
  const std::string& text(uint32_t id) const { return *m_texts[id]; }
  void clear() {
    m_ids.clear();
    m_texts.clear();
  }

 private:
  std::unordered_map<std::string, uint32_t> m_ids;
  std::vector<const std::string*> m_texts;  // nodes of an unordered_map do not move
  std::string m_key;
};

// A record read for the index: vertex labels as local label ids (the first
// token of each label line) and incidence lists in the order the stream
// reader's undirected graph holds them (an edge a b adds b to a's list and
// a to b's, a self-loop twice to its vertex's list).
struct index_record {
  std::vector<uint32_t> labels;
  std::vector<uint32_t> offsets;  // n + 1
  std::vector<uint32_t> targets;
  // Read with edge labels: parallel to targets, the local id of the edge's
  // label in the edge label table.
  std::vector<uint32_t> edge_labels;
};

// Reads one complete record (as scan_record delimited it) for the index,
// with the edge labels (into edge_table) when with_edges. False when the
// stream reader would end the run on it. Without edge labels, an edge line
// with a third token is noted (note_ignored_edge_token).
bool read_index_record(const char* begin, const char* end, local_labels& labels,
                       index_record& out, std::vector<uint32_t>& scratch);
bool read_index_record(const char* begin, const char* end, local_labels& labels,
                       index_record& out, std::vector<uint32_t>& scratch, bool with_edges,
                       local_labels& edge_table);

}  // namespace TesseraLibrary

#endif
