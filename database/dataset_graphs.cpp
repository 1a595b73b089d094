/*
 * Loads a dataset for matching with no index behind it, and builds a candidate list that excludes
 * nothing. The file is passed over twice: a scan counts its records, the graph map is sized from
 * that count, and then the reader chosen by the method fills it. The candidate list is built from
 * the filled map, since each matrix takes its width from a graph's node count.
 */
#include "database/dataset_graphs.h"

#include <fstream>
#include <iterator>

#include "TesseraLibrary/matrix_view.h"
#include "TesseraLibrary/record_scan.h"
#include "verification/vf_readers.h"

namespace {

// The records the readers will meet: the complete ones, and one more when
// something that is no record follows them, so that the reader reaches it
// and says what is wrong with it.
bool count_records(const std::string& path, unsigned int& count) {
  std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  // The whole file is held in memory during the count and released on return, before the reader
  // opens it again.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  count = 0;
  for (;;) {
    const char* next = nullptr;
    const TesseraLibrary::scan_result got = TesseraLibrary::scan_record(at, end, true, &next);
    if (got == TesseraLibrary::scan_result::none) return true;
    // Counted before the completeness test, so two complete records followed by a broken one give
    // 3.
    ++count;
    if (got != TesseraLibrary::scan_result::complete) return true;
    at = next;
  }
}

}  // namespace

bool load_dataset_graphs(argedit_map& graphs, const std::string& dataset_path, Method method,
                         TesseraLibrary::Kind kind, std::string& why, unsigned int threads) {
  unsigned int records = 0;
  // An empty file is no failure here: it counts 0 records and goes on to the reader.
  if (!count_records(dataset_path, records)) {
    why = "Impossibile aprire il file di input: '" + dataset_path + "'";
    return false;
  }
  graphs.init(records);
  const bool read = method == method_label
                        ? read_graphs_vf_by_label(graphs, dataset_path, kind, threads)
                        : read_graphs_vf_by_center_multi(graphs, dataset_path, kind, threads);
  if (!read) why = "Impossibile leggere il file di input: '" + dataset_path + "'";
  return read;
}

void every_graph(const argedit_map& graphs, std::size_t query_vertices,
                 TesseraLibrary::candidate_list& candidates) {
  candidates.start(1);
  for (unsigned int id = 0; id < graphs.size(); ++id) {
    const std::size_t columns = static_cast<std::size_t>(graphs.node_count(id));
    const std::size_t words = query_vertices * TesseraLibrary::matrix_view::stride_for(columns);
    uint64_t* rows = candidates.add(0, id, query_vertices, columns);
    // Whole words are set at once, covering all rows in one run.
    for (std::size_t w = 0; w < words; ++w) rows[w] = ~uint64_t(0);
  }
  candidates.seal();
}
