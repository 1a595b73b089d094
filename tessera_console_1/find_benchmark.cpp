#include "tessera_console_1/find_benchmark.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/progress.h"
#include "database/database.h"
#include "database/dataset_graphs.h"
#include "database/db_image.h"
#include "database/graph_map.h"
#include "tessera_console_1/find_outputs.h"
#include "tessera_console_1/queries_in_flight.h"
#include "tessera_console_1/query_checks.h"
#include "tessera_console_1/query_file.h"
#include "tessera_console_1/query_find.h"
#include "tessera_console_1/query_res.h"
#include "tessera_console_1/report_columns.h"
#include "tessera_console_1/run_report.h"
#include "tessera_console_1/timing.h"
#include "verification/argedit_map.h"

namespace {

bool open_failed(const std::string& name) {
  std::cout << "Impossibile aprire il file di output: '" << name << "'" << std::endl;
  return false;
}

bool failed(const std::string& message) {
  std::cout << message << std::endl;
  return false;
}

// A malformed query ends the run through the reader, which must happen
// before the first report is touched, so that the earlier run's reports
// survive: every query is read, once, before the run starts, and checked.
// A query that cannot be opened fails the run here as well; files that hold
// no graph are left to the run, which reports them.
bool read_and_check_queries(const std::vector<std::string>& paths, const run_options& opts,
                            const verify_plan& plan, const argedit_map& graphs,
                            std::vector<query_file>& queries) {
  const bool undirected = plan.kind == TesseraLibrary::kind_undirected;
  // Without a database the label table holds no dataset label: the graphs
  // say which labels they have.
  absent_labels absent(opts.no_index ? &graphs : nullptr);
  return read_query_files(paths, queries, [&](const query_file& query,
                                              const TesseraLibrary::graph_t& graph) {
    if (!query.opened) {
      std::cout << "Impossibile aprire il file della query: '" << query.path << "'" << std::endl;
      return false;
    }
    refuse_repeated_edges(graph, undirected);
    absent.name_new(query.path, opts.dataset);
    return true;
  });
}

// A name the reports cannot hold as it is: a line break would split a row.
// Tabs pass, as names with blanks do.
bool has_control_byte(const std::string& name) {
  for (unsigned char c : name)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

// The name as a message may show it, control bytes written as \xNN.
std::string printable(const std::string& name) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  for (unsigned char c : name) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      shown += "\\x";
      shown += digits[c >> 4];
      shown += digits[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// limited: the run has a time limit, and the rows a TimedOut column.
// by_vertices: the sizes are vertex counts, and the first column says so.
std::string results_text(const query_res_map& results, int digits, bool limited,
                         bool by_vertices) {
  std::ostringstream out;
  std::string header = report_columns::header(report_columns::results, limited);
  if (by_vertices)
    header.replace(0, std::string(report_columns::results[0]).size(),
                   report_columns::results_by_vertices);
  out << header << "\n";
  // Times take the run's decimals, the mean counts always three.
  out << std::fixed;
  for (const auto& entry : results) {
    // Means over the queries that finished; zeros when none did, which the
    // TimedOut count then tells.
    query_res avg(0, 0, 0, 0, 0, 0, 0);
    results.get_average_res(entry.first, avg);
    out << entry.first << "," << std::setprecision(digits) << avg.filtering_time << ","
        << avg.matching_time << "," << std::setprecision(3) << avg.candidates << ","
        << avg.matching_graphs << "," << avg.matches << "," << std::setprecision(digits)
        << avg.total_time << "," << std::setprecision(3) << avg.comparisons;
    if (limited) out << "," << results.timed_out(entry.first);
    out << "\n";
  }
  return out.str();
}

// The queries worked `lanes` at once: each query's lines wait with its rows
// for its turn, so standard output and the reports read as those of one
// query after another. A query whose reader would have ended the process
// ends it once the queries before it have taken their turns, as it would
// have, with its messages and status.
bool find_in_flight(const std::vector<query_file>& queries, unsigned int lanes,
                    TesseraLibrary::feature_map& db_map, graph_map& g_map, argedit_map& graphs,
                    find_outputs& outputs, query_res_map& results, const run_options& opts,
                    const verify_plan& plan, std::vector<query_record>* records,
                    const std::function<void()>& show_progress) {
  struct lane_state {
    TesseraLibrary::candidate_list candidates;
    std::ostringstream console;
    query_turn turn;
  };
  std::vector<lane_state> state(lanes);
  // Workers look the bit indexes up by graph id at once.
  g_map.index_ids();
  bool reader_ended = false;
  const bool ok = run_queries_in_flight(
      queries.size(), lanes, opts.threads,
      [&](std::size_t i, unsigned int lane) {
        lane_state& s = state[lane];
        s.console.str("");
        if (opts.write_matches) s.console << "Query: " << queries[i].path << std::endl;
        query_run(queries[i], db_map, g_map, graphs, outputs, lane, opts, plan, s.candidates,
                  s.console, true, s.turn, records ? &(*records)[i] : nullptr);
      },
      [&](std::size_t i, unsigned int lane) {
        lane_state& s = state[lane];
        std::cout << s.console.str() << std::flush;
        if (!query_commit(queries[i], outputs, lane, s.turn, results, std::cout)) {
          reader_ended = s.turn.reader_ended;
          return false;
        }
        show_progress();
        return true;
      });
  // Past every destructor, as the reader ends a run of one query at a time.
  if (reader_ended) std::exit(1);
  return ok;
}

}  // namespace

bool find_benchmark(const run_options& opts, run_report* report) {
  find_outputs outputs(opts);

  // A run that fails leaves the reports of the previous run as they were:
  // everything that can stop it is settled before the details file is
  // truncated.
  if (!outputs.details_writable()) return open_failed(outputs.details_name());

  // A missing or non-directory queries path is a failed run, not an empty one.
  boost::system::error_code ec;
  if (!boost::filesystem::is_directory(opts.queries_dir, ec)) {
    std::cout << "Impossibile aprire la cartella delle query: '" << opts.queries_dir << "'"
              << std::endl;
    return false;
  }
  std::string why;
  if (!outputs.check(opts.queries_dir, why)) return failed(why);

  const verify_plan plan = make_verify_plan(opts);
  // The image outlives the maps that read it in place.
  db_image image;
  TesseraLibrary::feature_map db_map;
  graph_map g_map;
  argedit_map graphs;
  // The dataset's graphs in the form the plan's matcher reads. Why the
  // image was not used is said once the load without it has succeeded: a
  // run without an image is the run of before and says nothing of it, and
  // one whose database or dataset is wrong fails with its own message,
  // which tells more. A run without the index reads the dataset alone.
  std::string why_not;
  bool absent = false;
  const timeval load_stamp = start_time();
  bool loaded = !opts.no_index && image.open(opts.db_path, opts.dataset, why_not, absent) &&
                image.load(db_map, g_map, graphs, plan.method, plan.kind, why_not);
  const bool from_image = loaded;
  if (loaded) {
    outputs.use_image_names(image);
  } else if (opts.no_index) {
    loaded = load_dataset_graphs(graphs, opts.dataset, plan.method, plan.kind, why, opts.threads);
  } else {
    loaded = db_load(db_map, g_map, graphs, opts.dataset, plan.method, plan.kind, &why,
                     opts.db_path, opts.threads);
    if (loaded && !why_not.empty())
      std::cerr << "tessera_console_1: image '" << image_file_of(opts.db_path)
                << "' not used: " << why_not << std::endl;
  }
  // Without its index every query would report zero candidates: that is a
  // failure, not a result.
  if (!loaded) return failed(why);
  if (report) {
    report->phase("load", end_time(load_stamp));
    report->loaded_from(opts.no_index ? "dataset" : from_image ? "image" : "database");
  }

  const timeval read_stamp = start_time();
  std::vector<std::string> paths;
  multi_query_reader(opts.queries_dir, paths);
  std::vector<query_file> queries;
  if (!read_and_check_queries(paths, opts, plan, graphs, queries)) return false;
  if (report) {
    report->phase("read_queries", end_time(read_stamp));
    report->queries().resize(queries.size());
  }

  // More lanes than queries would only hold files open.
  const unsigned int lanes = static_cast<unsigned int>(
      std::max<std::size_t>(1, std::min<std::size_t>(opts.concurrent_queries, queries.size())));
  outputs.set_lanes(lanes);
  if (!outputs.open()) return failed(outputs.message());

  query_res_map results;
  TesseraLibrary::progress_meter progress;
  std::size_t done = 0;
  const timeval queries_stamp = start_time();
  auto show_progress = [&] {
    ++done;
    progress.step([&] {
      return "Query " + std::to_string(done) + "/" + std::to_string(queries.size());
    });
  };
  if (opts.concurrent_queries <= 1) {
    // The matrices of one query's candidates, in buffers the next query
    // reuses.
    TesseraLibrary::candidate_list candidates;
    for (const query_file& query : queries) {
      if (opts.write_matches) std::cout << "Query: " << query.path << std::endl;
      if (!query_find(query, db_map, g_map, graphs, outputs, results, opts, plan, candidates,
                      report ? &report->queries()[done] : nullptr))
        return failed(outputs.message());
      show_progress();
    }
  } else if (!find_in_flight(queries, lanes, db_map, g_map, graphs, outputs, results, opts, plan,
                             report ? &report->queries() : nullptr, show_progress)) {
    return failed(outputs.message());
  }

  if (report) {
    report->phase("queries", end_time(queries_stamp));
    report->sizes(results);
  }

  const timeval finish_stamp = start_time();
  if (!outputs.finish(
          results_text(results, opts.time_digits, opts.timeout_seconds > 0, opts.size_by_vertices)))
    return failed(outputs.message());
  if (report) report->phase("write_results", end_time(finish_stamp));
  return true;
}

bool multi_query_reader(const std::string& dir, std::vector<std::string>& paths) {
  namespace fs = boost::filesystem;
  fs::path root(dir);
  boost::system::error_code ec;
  if (!fs::exists(root, ec)) return false;
  if (!fs::is_directory(root, ec)) return true;
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (has_control_byte(it->path().filename().string())) {
      std::cerr << "tessera_console_1: '" << printable(path)
                << "' skipped: its name holds a control character" << std::endl;
      continue;
    }
    // What the entry is once links are followed: reading a FIFO would wait
    // for a writer, a device may never end, and a link that leads nowhere
    // would pass for a query without answers.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      std::cerr << "tessera_console_1: '" << path << "' skipped: " << std::strerror(errno)
                << std::endl;
      continue;
    }
    if (S_ISDIR(info.st_mode)) continue;
    if (!S_ISREG(info.st_mode)) {
      std::cerr << "tessera_console_1: '" << path << "' skipped: not a regular file" << std::endl;
      continue;
    }
    paths.push_back(path);
  }
  return true;
}
