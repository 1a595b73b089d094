// The load image beside the database: a find that maps it gives what the
// load without it gives, in every mode; an image that does not belong to
// the database and dataset in place, or cannot be trusted, is not used and
// the run says why; damaged bytes never crash the reader nor change what
// it loads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/path_table.h"
#include "database/database.h"
#include "database/db_image.h"
#include "database/graph_map.h"
#include "database/graph_names.h"
#include "tessera_console_1/find_outputs.h"
#include "tessera_console_1/query_find.h"
#include "tessera_console_1/query_res.h"
#include "tests/tool_runner.h"
#include "verification/argedit_map.h"

using tessera_test::run_tool;
using tessera_test::scratch_dir;

namespace {

const std::string kImage = "database.data.image";

// A dataset whose label lines carry a second token, so that the default
// matcher's labels (whole lines) and the label matcher's (first tokens)
// differ and the image holds both; and a name with a comma and a quote.
const char* const kOddLabels = R"(#0 "first, odd"
3
C x
C
O
3
0 1
1 2
2 0

#1
4
C x
C
O
N
4
0 1
1 2
2 0
2 3
)";

// Edge labels, which the build reads with --edge-labels: the image must
// carry them with the graphs.
const char* const kEdgeLabelled = R"(#0
3
C
C
O
3
0 1 single
1 2 double
2 0 single

#1
3
C
C
O
2
0 1 double
1 2 single
)";

// Times differ from run to run; every other byte must not.
std::string masked(const std::string& text) {
  static const std::regex seconds("[0-9]+\\.[0-9]{3,9}");
  return std::regex_replace(text, seconds, "T");
}

struct find_outcome {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> files;  // under res/, times masked
};

find_outcome run_find(const scratch_dir& dir, const std::vector<std::string>& switches) {
  std::filesystem::remove_all(dir.file("res"));
  dir.make_dir("res");
  std::vector<std::string> args = {"-fb", "data.txt", "q/", "res/"};
  args.insert(args.end(), switches.begin(), switches.end());
  const tessera_test::run_result r = run_tool(args, dir.path());
  find_outcome outcome;
  outcome.status = r.status;
  outcome.out = masked(r.out);
  outcome.err = r.err;
  for (const std::string& name : dir.files("res"))
    outcome.files[name] = masked(dir.read("res/" + name));
  return outcome;
}

// The find without the image, which is moved aside for it.
find_outcome run_find_without_image(const scratch_dir& dir,
                                    const std::vector<std::string>& switches) {
  std::filesystem::rename(dir.file(kImage), dir.file("image.aside"));
  find_outcome outcome = run_find(dir, switches);
  std::filesystem::rename(dir.file("image.aside"), dir.file(kImage));
  return outcome;
}

void expect_same_outcome(const find_outcome& with, const find_outcome& without) {
  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.files, without.files);
}

void prepare(const scratch_dir& dir, const std::string& dataset,
             const std::vector<std::string>& build_switches = {}) {
  dir.write("data.txt", dataset);
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules_queries", "q");
  dir.write("q/odd.txt", "#q\n2\nC x\nC\n1\n0 1\n");
  dir.write("q/double.txt", "#q\n2\nC\nC\n1\n0 1 double\n");
  dir.write("q/single.txt", "#q\n3\nC\nO\nC\n2\n0 1 single\n1 2\n");
  dir.make_dir("res");
  std::vector<std::string> args = {"-bb", "data.txt", "res/"};
  args.insert(args.end(), build_switches.begin(), build_switches.end());
  const tessera_test::run_result built = run_tool(args, dir.path());
  ASSERT_EQ(built.status, 0) << built.describe();
  ASSERT_EQ(built.err, "");
  ASSERT_TRUE(dir.exists(kImage));
}

std::string molecules() {
  scratch_dir dir;
  dir.copy_in(tessera_test::source_dir() + "/examples/molecules40.txt", "m.txt");
  return dir.read("m.txt");
}

void reset_tables() {
  TesseraLibrary::edge_label_map.clear();
  TesseraLibrary::edge_label_val = 1;
  TesseraLibrary::edge_labelled_paths = false;
  TesseraLibrary::label_map.clear();
  TesseraLibrary::label_val = 1;
  TesseraLibrary::path_map.clear();
  TesseraLibrary::path_val = 0;
}

// What a load gives, in a form two loads can be compared by.
struct loaded_state {
  TesseraLibrary::feature_map db_map;
  graph_map g_map;
  argedit_map graphs;
  std::map<std::string, char> labels;
  std::vector<std::pair<TesseraLibrary::detail::path_key_t, TesseraLibrary::feature_t>> paths;
  bool edge_labelled = false;
};

void keep_tables(loaded_state& state) {
  state.labels = TesseraLibrary::label_map;
  state.paths = TesseraLibrary::path_map.sorted_keys();
  state.edge_labelled = TesseraLibrary::edge_labelled_paths;
}

// Every graph's structure and labels, and every bit index, the same.
void expect_same_state(const loaded_state& a, const loaded_state& b) {
  EXPECT_TRUE(a.db_map == b.db_map);
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.paths, b.paths);
  ASSERT_EQ(a.g_map.size(), b.g_map.size());
  ASSERT_EQ(a.graphs.size(), b.graphs.size());
  EXPECT_EQ(a.graphs.edge_labels(), b.graphs.edge_labels());
  EXPECT_EQ(a.edge_labelled, b.edge_labelled);
  for (unsigned id = 0; id < a.g_map.size(); ++id) {
    ASSERT_TRUE(a.g_map.record(id) && b.g_map.record(id));
    EXPECT_TRUE(a.g_map.record(id)->info() == b.g_map.record(id)->info()) << "graph " << id;
    argedit_map::flat_entry fa{}, fb{};
    ASSERT_TRUE(a.graphs.get_flat(id, fa) && b.graphs.get_flat(id, fb));
    ASSERT_EQ(fa.graph.n, fb.graph.n) << "graph " << id;
    for (int v = 0; v < fa.graph.n; ++v) {
      EXPECT_EQ(a.graphs.label_text(fa.labels[v]), b.graphs.label_text(fb.labels[v]));
      ASSERT_EQ(fa.graph.OutCount(v), fb.graph.OutCount(v));
      ASSERT_EQ(fa.graph.InCount(v), fb.graph.InCount(v));
      for (int k = 0; k < fa.graph.OutCount(v); ++k) {
        EXPECT_EQ(fa.graph.out[fa.graph.out_start[v] + k], fb.graph.out[fb.graph.out_start[v] + k]);
        const edge_label_t la = fa.graph.OutLabel(fa.graph.out_start[v] + k);
        const edge_label_t lb = fb.graph.OutLabel(fb.graph.out_start[v] + k);
        EXPECT_EQ(la == 0 ? "" : a.graphs.edge_label_text(la), lb == 0 ? "" : b.graphs.edge_label_text(lb));
      }
      for (int k = 0; k < fa.graph.InCount(v); ++k)
        EXPECT_EQ(fa.graph.in[fa.graph.in_start[v] + k], fb.graph.in[fb.graph.in_start[v] + k]);
    }
  }
}

// Reads everything a find reads of a loaded state, so that a sanitizer or
// a fault shows any address outside it.
uint64_t walk(const loaded_state& state) {
  uint64_t sum = 0;
  for (const auto& record : state.db_map)
    for (const auto& entry : record.second) sum += entry.first + entry.second;
  for (unsigned id = 0; id < state.g_map.size(); ++id) {
    const TesseraLibrary::feature_map_bitarray& index = state.g_map.record(id)->info();
    for (std::size_t i = 0; i < index.size(); ++i) {
      sum += index.feature_at(i);
      for (int b = 0; b < index.stride(); ++b) sum += index.array_data(i)[b];
    }
    argedit_map::flat_entry flat{};
    if (!state.graphs.get_flat(id, flat)) continue;
    for (int v = 0; v < flat.graph.n; ++v) {
      sum += state.graphs.label_text(flat.labels[v]).size();
      for (uint32_t k = flat.graph.out_start[v]; k < flat.graph.out_start[v + 1]; ++k)
        sum += flat.graph.out[k];
      for (uint32_t k = flat.graph.in_start[v]; k < flat.graph.in_start[v + 1]; ++k)
        sum += flat.graph.in[k];
    }
  }
  return sum;
}

struct load_way {
  const char* what;
  Method method;
  TesseraLibrary::Kind kind;
};
const load_way kWays[] = {{"default matcher", method_center, TesseraLibrary::kind_undirected},
                          {"default matcher, directed", method_center, TesseraLibrary::kind_directed},
                          {"label matcher", method_label, TesseraLibrary::kind_undirected}};

bool load_image(const scratch_dir& dir, const load_way& way, loaded_state& state,
                db_image& image, std::string& why_not) {
  reset_tables();
  bool absent = false;
  const bool ok = image.open(dir.file("database.data"), dir.file("data.txt"), why_not, absent) &&
                  image.load(state.db_map, state.g_map, state.graphs, way.method, way.kind, why_not);
  keep_tables(state);
  return ok;
}

void load_without(const scratch_dir& dir, const load_way& way, loaded_state& state) {
  reset_tables();
  std::string why;
  ASSERT_TRUE(db_load(state.db_map, state.g_map, state.graphs, dir.file("data.txt"), way.method,
                      way.kind, &why, dir.file("database.data")))
      << why;
  keep_tables(state);
}

void flip(const scratch_dir& dir, std::size_t at, unsigned char mask) {
  std::string bytes = dir.read(kImage);
  bytes[at] = static_cast<char>(bytes[at] ^ mask);
  dir.write(kImage, bytes);
}

}  // namespace

TEST(LoadImage, EveryModeGivesTheOutputsOfTheLoadWithout) {
  const std::vector<std::vector<std::string>> modes = {
      {},
      {"-s"},
      {"-n"},
      {"-n", "-s"},
      {"-l"},
      {"-l", "-n", "-s"},
      {"-d"},
      {"-d", "-n"},
      {"--answers", "--mappings"},
      {"-l", "--answers", "--mappings"},
      {"-d", "--answers", "-j3"},
      {"-j4", "--order", "-s"},
      {"-j2", "-l", "--order", "--mappings"},
      {"-j3", "--timeout=30", "--answers"},
      {"--timeout=30", "--order", "-n", "-s"},
  };
  const std::vector<std::pair<std::string, std::vector<std::string>>> builds = {
      {molecules(), {}}, {kOddLabels, {}}, {kEdgeLabelled, {"--edge-labels"}}};
  for (const auto& build : builds) {
    scratch_dir dir;
    prepare(dir, build.first, build.second);
    for (const auto& switches : modes) {
      std::string what;
      for (const std::string& s : switches) what += s + " ";
      SCOPED_TRACE(what);
      const find_outcome with = run_find(dir, switches);
      const find_outcome without = run_find_without_image(dir, switches);
      ASSERT_EQ(with.status, 0) << with.out;
      EXPECT_EQ(with.err, without.err);
      EXPECT_EQ(without.err.find("image"), std::string::npos) << "an absent image is not worth a line";
      expect_same_outcome(with, without);
    }
  }
}

TEST(LoadImage, LoadsTheStateOfTheLoadWithout) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> builds = {
      {molecules(), {}}, {kOddLabels, {}}, {kEdgeLabelled, {"--edge-labels"}}};
  for (const auto& build : builds) {
    scratch_dir dir;
    prepare(dir, build.first, build.second);
    for (const load_way& way : kWays) {
      SCOPED_TRACE(way.what);
      loaded_state mapped, read;
      db_image image;
      std::string why_not;
      ASSERT_TRUE(load_image(dir, way, mapped, image, why_not)) << why_not;
      load_without(dir, way, read);
      expect_same_state(mapped, read);
    }
    db_image image;
    std::string why_not;
    bool absent = false;
    ASSERT_TRUE(image.open(dir.file("database.data"), dir.file("data.txt"), why_not, absent));
    std::vector<std::string> names;
    ASSERT_TRUE(read_graph_names(dir.file("data.txt"), names));
    ASSERT_TRUE(image.has_names());
    ASSERT_EQ(image.graph_count(), names.size());
    for (std::size_t id = 0; id < names.size(); ++id) EXPECT_EQ(image.graph_name(id), names[id]);
  }
  reset_tables();
}

// Each row leaves an image that must not be used; the run is the run
// without it, and says why on one line.
TEST(LoadImage, ImagesThatDoNotBelongOrCannotBeTrustedAreNotUsed) {
  auto rename_first_graph = [](const scratch_dir& dir) {
    std::string data = dir.read("data.txt");
    data.replace(0, data.find('\n'), "#0 renamed");
    dir.write("data.txt", data);
  };
  auto set_u32 = [](const scratch_dir& dir, std::size_t at, uint32_t value, bool reseal) {
    std::string bytes = dir.read(kImage);
    std::memcpy(&bytes[at], &value, sizeof value);
    if (reseal) image_hooks::reseal_image_header(reinterpret_cast<unsigned char*>(&bytes[0]));
    dir.write(kImage, bytes);
  };
  struct row {
    const char* what;
    std::function<void(const scratch_dir&)> change;
    std::string why;
  };
  const std::vector<row> rows = {
      // The index cannot see a graph's name, and the load without the
      // image takes the dataset as it is: the answers must give the new one.
      {"dataset edited", rename_first_graph,
       "it was made from another dataset than 'data.txt'"},
      // Names are not indexed: a label changes the database.
      {"database rebuilt without an image",
       [](const scratch_dir& dir) {
         std::string data = dir.read("data.txt");
         const std::size_t label = data.find('\n', data.find('\n') + 1) + 1;
         data.replace(label, data.find('\n', label) - label, "S");
         dir.write("data.txt", data);
         ASSERT_EQ(run_tool({"-bb", "--no-image", "data.txt", "res/"}, dir.path()).status, 0);
       },
       "it was made with another database than 'database.data'"},
      {"another dataset's image",
       [](const scratch_dir& dir) {
         scratch_dir other;
         prepare(other, kOddLabels);
         dir.write(kImage, other.read(kImage));
       },
       "it was made with another database than 'database.data'"},
      {"a byte of the tables changed",
       [](const scratch_dir& dir) { flip(dir, image_hooks::image_first_section_offset() + 5, 0x10); },
       "it is damaged (its content does not match its checksum)"},
      {"a byte of the header changed", [](const scratch_dir& dir) { flip(dir, 40, 0x01); },
       "it is damaged (its header does not match its checksum)"},
      {"older format",
       [&](const scratch_dir& dir) { set_u32(dir, image_hooks::image_version_offset(), 0, true); },
       "it has format version 0, this tool reads 1; rebuild with -bb"},
      {"other byte order",
       [&](const scratch_dir& dir) {
         set_u32(dir, image_hooks::image_byte_order_offset(), 0x04030201u, true);
       },
       "it was made on a machine of another byte order"},
      {"other word size",
       [&](const scratch_dir& dir) {
         set_u32(dir, image_hooks::image_word_size_offset(), 4 | 4 << 8 | 4 << 16, true);
       },
       "it was made on a machine of another word size"},
      {"cut short",
       [](const scratch_dir& dir) { dir.write(kImage, dir.read(kImage).substr(0, 100)); },
       "it is damaged (shorter than its header)"},
      {"cut after its header",
       [](const scratch_dir& dir) { dir.write(kImage, dir.read(kImage).substr(0, 4096)); },
       "it is damaged (its size is not the size it records)"},
      {"no image at all", [](const scratch_dir& dir) { dir.write(kImage, std::string(4096, 'x')); },
       "it is no image of this tool"},
      {"a directory",
       [](const scratch_dir& dir) {
         std::filesystem::remove(dir.file(kImage));
         dir.make_dir(kImage);
       },
       "it cannot be opened: Invalid argument"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    scratch_dir dir;
    prepare(dir, molecules());
    r.change(dir);
    const find_outcome with = run_find(dir, {"--answers", "-s"});
    std::filesystem::rename(dir.file(kImage), dir.file("image.aside"));
    const find_outcome without = run_find(dir, {"--answers", "-s"});
    ASSERT_EQ(with.status, 0) << with.out;
    EXPECT_EQ(with.err, "tessera_console_1: image 'database.data.image' not used: " + r.why + "\n" +
                            without.err);
    EXPECT_EQ(without.err.find("image"), std::string::npos);
    expect_same_outcome(with, without);
  }
}

TEST(LoadImage, NoImageSwitchWritesNone) {
  scratch_dir dir;
  dir.write("data.txt", kOddLabels);
  dir.make_dir("res");
  const tessera_test::run_result r = run_tool({"-bb", "--no-image", "data.txt", "res/"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(dir.exists(kImage));
  // The database is the one a build with the image writes.
  const std::string db = dir.read("database.data"), sum = dir.read("database.data.sum");
  ASSERT_EQ(run_tool({"-bb", "data.txt", "res/"}, dir.path()).status, 0);
  EXPECT_EQ(dir.read("database.data"), db);
  EXPECT_EQ(dir.read("database.data.sum"), sum);
  EXPECT_TRUE(dir.exists(kImage));
}

// The build's three files are the same whatever the number of workers that
// read the dataset and write the image, and however the image is cut into
// blocks for its writers: every piece lands at its place, every section's
// sum covers its own bytes. Blocks of a few hundred bytes cut every section
// across several writers, and a piece written to the wrong block or in the
// wrong order changes the file.
TEST(LoadImage, TheFilesAreTheSameWithAnyWorkersAndBlocks) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> builds = {
      {molecules(), {}}, {kOddLabels, {}}, {kEdgeLabelled, {"--edge-labels"}}};
  const std::vector<std::string> files = {"database.data", "database.data.sum", kImage};
  for (const auto& build : builds) {
    scratch_dir dir;
    prepare(dir, build.first, build.second);
    std::map<std::string, std::string> reference;
    for (const std::string& name : files) reference[name] = dir.read(name);
    for (const char* threads : {"-j1", "-j3", "-j15"}) {
      SCOPED_TRACE(threads);
      std::vector<std::string> args = {"-bb", threads, "data.txt", "res/"};
      args.insert(args.end(), build.second.begin(), build.second.end());
      ASSERT_EQ(run_tool(args, dir.path()).status, 0);
      for (const std::string& name : files) EXPECT_TRUE(dir.read(name) == reference[name]) << name;
    }
    const bool edge_labels = !build.second.empty();
    // Both ways of filling the file: through its mapping and by calls.
    for (bool mapped : {true, false})
    for (std::size_t block : {std::size_t(64), std::size_t(333), std::size_t(4096)}) {
      SCOPED_TRACE("blocks of " + std::to_string(block) + " bytes" +
                   (mapped ? ", mapped" : ", by calls"));
      reset_tables();
      TesseraLibrary::feature_map db_map;
      graph_map g_map;
      ASSERT_TRUE(db_create(dir.file("data.txt"), db_map, g_map, 4, edge_labels));
      image_sources sources;
      sources.dataset_path = dir.file("data.txt");
      sources.threads = 4;
      image_hooks::set_image_write_block(block);
      image_hooks::set_image_write_mapped(mapped);
      db_save_report saved;
      const bool ok = db_save(dir.file("again.data"), db_map, g_map, &saved, &sources);
      image_hooks::set_image_write_block(0);
      image_hooks::set_image_write_mapped(true);
      ASSERT_TRUE(ok) << saved.why;
      ASSERT_EQ(saved.image_why, "");
      EXPECT_TRUE(dir.read("again.data") == reference["database.data"]);
      EXPECT_TRUE(dir.read("again.data.image") == reference[kImage]);
    }
  }
  reset_tables();
}

// With its sums checked, a changed byte is refused or lies where no load
// reads; with them turned off, the checks of the layout keep every address
// inside the image, whatever it then loads.
TEST(LoadImage, ChangedBytesNeverCrashNorChangeWhatIsLoaded) {
  scratch_dir dir;
  prepare(dir, kOddLabels);
  const std::string good = dir.read(kImage);
  std::vector<loaded_state> reference(3);
  for (int w = 0; w < 3; ++w) load_without(dir, kWays[w], reference[w]);

  std::vector<std::size_t> offsets;
  // Every byte of the header and directory, then a sample of the sections.
  const std::size_t header = image_hooks::image_first_section_offset();
  for (std::size_t at = 0; at < header && at < good.size(); ++at) offsets.push_back(at);
  for (std::size_t at = header; at < good.size(); at += 7) offsets.push_back(at);
  for (bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "sums checked" : "sums not checked");
    image_hooks::set_image_crc_check(checked);
    // Any change is refused by a sum; the checks of the layout meet values
    // of every kind.
    const std::vector<unsigned char> masks =
        checked ? std::vector<unsigned char>{0xFF} : std::vector<unsigned char>{0x01, 0x80, 0xFF};
    for (std::size_t at : offsets) {
      for (unsigned char mask : masks) {
        flip(dir, at, mask);
        for (int w = 0; w < 3; ++w) {
          loaded_state state;
          db_image image;
          std::string why_not;
          const bool loaded = load_image(dir, kWays[w], state, image, why_not);
          if (loaded) {
            walk(state);
            if (checked) {
              SCOPED_TRACE("offset " + std::to_string(at) + " loaded with " + kWays[w].what);
              expect_same_state(state, reference[w]);
            }
          } else {
            EXPECT_FALSE(why_not.empty()) << "offset " << at;
            EXPECT_TRUE(state.db_map.empty() && state.g_map.empty() && state.graphs.size() == 0);
          }
        }
        flip(dir, at, mask);
      }
    }
  }
  image_hooks::set_image_crc_check(true);
  reset_tables();
}
