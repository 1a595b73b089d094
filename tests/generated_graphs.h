#ifndef TESSERA_TESTS_GENERATED_GRAPHS_H
#define TESSERA_TESTS_GENERATED_GRAPHS_H

// Datasets made by the tests themselves, in the graph list format, for the
// whole-tool tests that need more graphs than a fixture written out.

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tessera_test {

// A file of the source tree (a bundled dataset, a query), whole; empty when
// it cannot be read.
inline std::string read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A dataset and its queries, as a whole-tool test writes them out.
struct dataset {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> queries;  // file name, graph
};

const char* const path_aba = "#q\n3\nA\nB\nA\n2\n0 1\n1 2\n";
const char* const triangle_abc = "#q\n3\nA\nB\nC\n3\n0 1\n1 2\n2 0\n";
const char* const square_abab = "#q\n4\nA\nB\nA\nB\n4\n0 1\n1 2\n2 3\n3 0\n";
const char* const star_b = "#q\n4\nB\nA\nA\nA\n3\n0 1\n0 2\n0 3\n";


// `count` graphs of 2 .. vertices+1 vertices, labels 'A' onwards, at most
// `edges` distinct edges each without self-loops, from the seed.
inline std::string random_graphs(unsigned int count, unsigned int vertices, unsigned int edges,
                                 unsigned int labels, unsigned int seed) {
  std::mt19937 rng(seed);
  std::ostringstream out;
  for (unsigned int g = 0; g < count; ++g) {
    const unsigned int n = 2 + rng() % vertices;
    out << "#" << g << "\n" << n << "\n";
    for (unsigned int v = 0; v < n; ++v) out << static_cast<char>('A' + rng() % labels) << "\n";
    const unsigned int m = rng() % (edges + 1);
    std::vector<std::pair<unsigned int, unsigned int>> list;
    for (unsigned int e = 0; e < m; ++e) {
      const unsigned int a = rng() % n, b = rng() % n;
      bool seen = a == b;
      for (const auto& p : list)
        seen = seen || (p.first == a && p.second == b) || (p.first == b && p.second == a);
      if (!seen) list.emplace_back(a, b);
    }
    out << list.size() << "\n";
    for (const auto& p : list) out << p.first << " " << p.second << "\n";
  }
  return out.str();
}

// A side x side grid of alternating labels A and B.
inline std::string grid(unsigned int side) {
  std::ostringstream out;
  out << "#grid\n" << side * side << "\n";
  for (unsigned int v = 0; v < side * side; ++v) out << static_cast<char>('A' + (v / side + v) % 2) << "\n";
  out << 2 * side * (side - 1) << "\n";
  for (unsigned int r = 0; r < side; ++r)
    for (unsigned int c = 0; c + 1 < side; ++c)
      out << r * side + c << " " << r * side + c + 1 << "\n"
          << c * side + r << " " << (c + 1) * side + r << "\n";
  return out.str();
}

// Graph 0 holds the star query below exactly: 4! * 2! = 48 matches. Graph
// 1 is a trap: a big hub with `leaves` A leaves and a single C leaf, and a
// small hub with three A leaves and two C leaves, so every label path of
// the star, from every one of its vertices, is there and both filters keep
// the graph, yet no hub has room for the star.
inline std::string star_and_trap(int leaves) {
  std::ostringstream os;
  os << "#star\n7\nH\nA\nA\nA\nA\nC\nC\n6\n0 1\n0 2\n0 3\n0 4\n0 5\n0 6\n";
  const int n = 1 + leaves + 1 + 1 + 5;
  os << "#trap\n" << n << "\nH\n";
  for (int i = 0; i < leaves; ++i) os << "A\n";
  os << "C\nH\nA\nA\nA\nC\nC\n" << leaves + 1 + 5 << "\n";
  for (int i = 1; i <= leaves + 1; ++i) os << "0 " << i << "\n";
  const int small = leaves + 2;
  for (int i = 1; i <= 5; ++i) os << small << " " << small + i << "\n";
  return os.str();
}

}  // namespace tessera_test

#endif
