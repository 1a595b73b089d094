// The transient matches file never overwrites a file of the queries
// directory: a query whose "<query>.out" name is taken keeps that file.

#include <gtest/gtest.h>

#include <string>

#include "tests/tool_runner.h"

namespace {

const char* triangles = R"(#0
3
C
C
O
3
0 1
1 2
2 0
#1
3
C
C
C
3
0 1
1 2
2 0
)";

const char* cc_query = R"(#q
2
C
C
1
0 1
)";

const char* co_query = R"(#q
2
C
O
1
0 1
)";

TEST(MatchesFile, TakenOutNameIsKeptAndCountsStand) {
  tessera_test::scratch_dir dir;
  dir.write("data.txt", triangles);
  dir.make_dir("res");
  dir.make_dir("q");
  // "cc.txt.out" is itself a query of the directory.
  dir.write("q/cc.txt", cc_query);
  dir.write("q/cc.txt.out", co_query);
  ASSERT_EQ(tessera_test::run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);

  tessera_test::run_result r = tessera_test::run_tool({"-fb", "data.txt", "q/", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(dir.read("q/cc.txt.out"), co_query);
  EXPECT_FALSE(dir.exists("output"));

  const std::string details = dir.read("res/details_data.txt");
  // C-C: 2 matches in graph 0 and 6 in graph 1; C-O: 2 in graph 0.
  EXPECT_NE(details.find("\ncc.txt,"), std::string::npos) << details;
  EXPECT_NE(details.find(",2,2,8,"), std::string::npos) << details;
  EXPECT_NE(details.find("\ncc.txt.out,"), std::string::npos) << details;
  EXPECT_NE(details.find(",1,1,2,"), std::string::npos) << details;
}

}  // namespace
