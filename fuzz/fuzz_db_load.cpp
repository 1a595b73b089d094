// db_load on arbitrary bytes as "database.data", beside the small dataset
// the seeds were built from. The bytes come with their own sum file, as a
// build that wrote them would leave it, so the load reads them instead of
// refusing them unread. A damaged file must make the load fail with
// both index maps emptied; a file that loads, however odd, must carry every
// query of the dataset's query set through both filters and the
// verification without a crash.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "database/database.h"
#include "database/db_checksum.h"
#include "database/graph_map.h"
#include "fuzz/fuzz_support.h"
#include "tessera_console_1/query_find.h"
#include "tessera_console_1/query_res.h"
#include "verification/argedit_map.h"

#ifndef TESSERA_SOURCE_DIR
#error "TESSERA_SOURCE_DIR names the project root"
#endif

namespace {

const char* const kDataset = "tiny.txt";
const char* const kDetails = "details_tiny.txt";
std::vector<std::string> g_queries;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessera_fuzz::init();
  namespace fs = std::filesystem;
  const fs::path examples = fs::path(TESSERA_SOURCE_DIR) / "examples";
  fs::copy_file(examples / "tiny.txt", kDataset);
  fs::create_directory("queries");
  for (const auto& entry : fs::directory_iterator(examples / "tiny_queries")) {
    const fs::path copy = fs::path("queries") / entry.path().filename();
    fs::copy_file(entry.path(), copy);
    g_queries.push_back(copy.string());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessera_fuzz::reset_tables();
  tessera_fuzz::write_file("database.data", data, size);
  const std::string sum = format_sum(sum_of(data, size));
  tessera_fuzz::write_file(sum_file_of("database.data"), sum);

  TesseraLibrary::feature_map db_map;
  graph_map g_map;
  argedit_map graphs;
  std::string why;
  if (!db_load(db_map, g_map, graphs, kDataset, method_center, TesseraLibrary::kind_undirected, &why)) {
    if (!db_map.empty() || !g_map.empty()) tessera_fuzz::fail("a failed load left index entries");
    if (why.empty()) tessera_fuzz::fail("a failed load gave no reason");
    return 0;
  }

  run_options opts;
  opts.dataset = kDataset;  // the details file is kDetails
  find_outputs outputs(opts);
  if (!outputs.open()) tessera_fuzz::fail("the outputs cannot be opened: %s", outputs.message().c_str());
  query_res_map results;
  for (const std::string& query : g_queries)
    if (!query_find(query, db_map, g_map, graphs, outputs, results, opts))
      tessera_fuzz::fail("a query's outputs failed: %s", outputs.message().c_str());
  return 0;
}
