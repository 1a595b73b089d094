#ifndef TESSERA_TESTS_DB_SUM_H
#define TESSERA_TESTS_DB_SUM_H

// A database file edited by a test is refused by its sum before any other
// check sees it. Tests of those other checks write the sum of the edited
// bytes beside it, as a build that wrote them would have.

#include <string>

#include "database/db_checksum.h"
#include "tests/tool_runner.h"

namespace tessera_test {

inline void write_database(const scratch_dir& dir, const std::string& name, const std::string& bytes) {
  dir.write(name, bytes);
  dir.write(sum_file_of(name), format_sum(sum_of(bytes.data(), bytes.size())));
}

}  // namespace tessera_test

#endif
