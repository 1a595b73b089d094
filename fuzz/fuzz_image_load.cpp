// The image reader on arbitrary bytes as "database.data.image", beside the
// database and the small dataset it was built from. The bytes get the
// records of that database and dataset in their header and the sums are
// not checked, so the reader meets everything past them: an image it loads,
// however odd, must carry every query of the dataset's query set through
// both filters and the verification without a crash, in every way of
// loading; one it refuses must leave the maps empty and say why.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "database/database.h"
#include "database/db_image.h"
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
std::vector<std::string> g_queries;
std::vector<unsigned char> g_good_header;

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
  TesseraLibrary::feature_map db_map;
  graph_map g_map;
  if (!db_create(kDataset, db_map, g_map)) tessera_fuzz::fail("the dataset does not build");
  image_sources sources;
  sources.dataset_path = kDataset;
  db_save_report report;
  if (!db_save(default_database_file, db_map, g_map, &report, &sources) || !report.image_why.empty())
    tessera_fuzz::fail("the database and its image cannot be written");
  std::ifstream in(image_file_of(default_database_file), std::ios::binary);
  g_good_header.resize(image_hooks::image_header_size());
  in.read(reinterpret_cast<char*>(g_good_header.data()),
          static_cast<std::streamsize>(g_good_header.size()));
  if (!in) tessera_fuzz::fail("the image cannot be read back");
  image_hooks::set_image_crc_check(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  if (bytes.size() >= g_good_header.size())
    image_hooks::adopt_image_records(bytes.data(), bytes.size(), g_good_header.data());
  tessera_fuzz::write_file(image_file_of(default_database_file), bytes.data(), bytes.size());

  const struct {
    Method method;
    TesseraLibrary::Kind kind;
  } ways[] = {{method_center, TesseraLibrary::kind_undirected},
              {method_center, TesseraLibrary::kind_directed},
              {method_label, TesseraLibrary::kind_undirected}};
  for (const auto& way : ways) {
    tessera_fuzz::reset_tables();
    db_image image;
    TesseraLibrary::feature_map db_map;
    graph_map g_map;
    argedit_map graphs;
    std::string why_not;
    bool absent = false;
    if (!image.open(default_database_file, kDataset, why_not, absent) ||
        !image.load(db_map, g_map, graphs, way.method, way.kind, why_not)) {
      if (!db_map.empty() || !g_map.empty() || graphs.size() != 0)
        tessera_fuzz::fail("a refused image left entries");
      if (why_not.empty()) tessera_fuzz::fail("a refused image gave no reason");
      continue;
    }
    run_options opts;
    opts.dataset = kDataset;
    opts.write_matches = false;
    opts.use_labels = way.method == method_label;
    opts.kind = way.kind;
    opts.answers = true;
    find_outputs outputs(opts);
    outputs.use_image_names(image);
    if (!outputs.open()) tessera_fuzz::fail("the outputs cannot be opened: %s", outputs.message().c_str());
    query_res_map results;
    for (const std::string& query : g_queries)
      if (!query_find(query, db_map, g_map, graphs, outputs, results, opts))
        tessera_fuzz::fail("a query's outputs failed: %s", outputs.message().c_str());
  }
  return 0;
}
