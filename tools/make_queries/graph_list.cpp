/*
 * Parses graph list records line by line and stops with an exception at the first line that breaks
 * the format. The parse loop finds a header, then read_body takes the vertex count, the labels,
 * the edge count and the edges in that fixed order. All input passes through next_line, which
 * keeps the line number that fail puts into its messages. Nothing is returned from a partly valid
 * file.
 */
#include "tools/make_queries/graph_list.h"

#include <climits>
#include <cstddef>

namespace make_queries {
namespace {

// The tool tokenises with stream extraction, so every C white-space
// character separates tokens for it; the same set here keeps both readers
// agreeing on what a token is.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

// The first `wanted` tokens of a line (fewer when the line has fewer).
std::vector<std::string> leading_tokens(const std::string& line, std::size_t wanted) {
  // Tokens are never empty: "  C 12" with one wanted gives just "C", and a blank line gives an
  // empty vector.
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (tokens.size() < wanted) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

class record_parser {
 public:
  record_parser(std::istream& in, const std::string& file_name) : m_in(in), m_file(file_name) {}

  std::vector<labelled_graph> parse() {
    std::vector<labelled_graph> graphs;
    std::string line;
    while (next_line(line)) {
      std::vector<std::string> first = leading_tokens(line, 1);
      if (first.empty()) continue;  // blank lines between records
      if (first[0][0] != '#') fail("expected a header line starting with '#', found '" + line + "'");
      labelled_graph g;
      g.header = first[0];
      // next_line has just counted the header, so m_line is its line number.
      g.first_line = m_line;
      read_body(g);
      graphs.push_back(std::move(g));
    }
    // The loop ends alike at end of file and on a failed read; bad() tells the two apart.
    if (m_in.bad()) fail("read error");
    return graphs;
  }

 private:
  void read_body(labelled_graph& g) {
    std::string line;
    int n = read_count("vertex count");
    g.labels.reserve(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
      require_line(line, "label of vertex " + std::to_string(v));
      std::vector<std::string> tokens = leading_tokens(line, 1);
      g.labels.push_back(tokens.empty() ? std::string() : tokens[0]);
    }
    int m = read_count("edge count");
    g.edges.reserve(static_cast<std::size_t>(m));
    g.edge_labels.reserve(static_cast<std::size_t>(m));
    for (int e = 0; e < m; ++e) {
      require_line(line, "edge " + std::to_string(e));
      std::vector<std::string> tokens = leading_tokens(line, 3);
      if (tokens.size() < 2) fail("expected an edge 'a b', found '" + line + "'");
      int a = 0, b = 0;
      if (!parse_int(tokens[0], a) || !parse_int(tokens[1], b))
        fail("expected two vertex numbers, found '" + line + "'");
      // No test for negatives is needed, because parse_int refuses a minus sign. With n = 3 the
      // ends may be 0, 1 or 2.
      if (a >= n || b >= n)
        fail("vertex number out of range 0.." + std::to_string(n - 1) + " in edge '" + line + "'");
      g.edges.emplace_back(a, b);
      g.edge_labels.push_back(tokens.size() > 2 ? tokens[2] : std::string());
    }
  }

  int read_count(const char* what) {
    std::string line;
    require_line(line, what);
    std::vector<std::string> tokens = leading_tokens(line, 1);
    int value = 0;
    if (tokens.empty() || !parse_int(tokens[0], value))
      fail(std::string("expected the ") + what + ", found '" + line + "'");
    // Holds for edges as well, so a record without edges is refused.
    if (value < 1) fail(std::string("the ") + what + " must be at least 1, found '" + line + "'");
    return value;
  }

  // Digits only: the tool would read "12abc" as 12, a file like that is
  // better rejected than guessed at.
  static bool parse_int(const std::string& token, int& value) {
    if (token.empty()) return false;
    long long v = 0;
    for (char c : token) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
      // Testing after each digit keeps v far below the limit of long long however long the token
      // is; 2147483648 is refused at its last digit.
      if (v > INT_MAX) return false;
    }
    value = static_cast<int>(v);
    return true;
  }

  bool next_line(std::string& line) {
    if (!std::getline(m_in, line)) return false;
    ++m_line;
    // Tokens would come out the same, since a carriage return is blank, but the quoted line in
    // messages would carry it.
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CR LF files
    return true;
  }

  void require_line(std::string& line, const std::string& what) {
    if (!next_line(line)) {
      ++m_line;  // the line that is missing
      fail("unexpected end of file, expected the " + what);
    }
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw graph_list_error(m_file + ":" + std::to_string(m_line) + ": " + what);
  }

  // Held by reference, so the stream must outlive the parser.
  std::istream& m_in;
  std::string m_file;
  std::size_t m_line = 0;
};

}  // namespace

std::vector<labelled_graph> read_graph_list(std::istream& in, const std::string& file_name) {
  return record_parser(in, file_name).parse();
}

}  // namespace make_queries
