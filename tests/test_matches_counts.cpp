// Counts read back from a matches file: the sections that hold a match line
// and the match lines, as the file's text gives them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tessera_console_1/matches_counts.h"

namespace {

TEST(MatchesCounts, SectionsWithMatchesAndMatchLines) {
  struct row {
    const char* what;
    const char* text;
    int sections, lines;
  };
  const row rows[] = {
      {"empty file", "", 0, 0},
      {"sections without maps", "Graph:0\nGraph:1\n", 0, 0},
      {"a section's maps count once, every line counts",
       "Graph:0\n(0,1)(1,2)\n(0,2)(1,1)\nGraph:1\nGraph:2\n(0,0)\n", 2, 3},
      {"no line break after the last line", "Graph:4\n(0,3)", 1, 1},
      // A line with "Graph:" anywhere is a section line; any other line with
      // '(' counts for the section, and a line without one for the lines.
      {"loose lines", "(0,1)\nx Graph:7\nno bracket\n(0,2)\n(0,3)\n", 1, 4},
  };
  const std::string path = testing::TempDir() + "matches_counts_" + std::to_string(getpid());
  for (const row& r : rows) {
    std::ofstream(path, std::ios::binary) << r.text;
    EXPECT_EQ(TesseraLibrary::verified_candidates_calc(path), r.sections) << r.what;
    EXPECT_EQ(TesseraLibrary::matches_calc(path), r.lines) << r.what;
  }
  std::remove(path.c_str());

  testing::internal::CaptureStdout();
  EXPECT_EQ(TesseraLibrary::verified_candidates_calc(path), 0);
  EXPECT_EQ(TesseraLibrary::matches_calc(path), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Impossibile aprire il file database: '" + path + "'\n" +
                "Impossibile aprire il file database: '" + path + "'\n");
}

}  // namespace
