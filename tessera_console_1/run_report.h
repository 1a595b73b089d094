#ifndef TESSERA_CONSOLE_RUN_REPORT_H
#define TESSERA_CONSOLE_RUN_REPORT_H

// The run report of --run-report=FILE: one JSON document with every figure
// of a build or find run (docs/run-report.md gives its fields). The
// commands hand it their phases and, for a find, each query's record and
// the means per size; it adds the settings, the build and the machine.
//
// The file is made under a name of the run's own beside FILE before the
// run's work starts, so a path that cannot take it fails the run at once,
// and is renamed over FILE only when the run has succeeded: a failed or
// stopped run writes no report and leaves an earlier one as it was.

#include <memory>
#include <string>
#include <vector>

#include "tessera_console_1/output_file.h"
#include "tessera_console_1/query_record.h"
#include "tessera_console_1/query_res.h"
#include "tessera_console_1/run_environment.h"
#include "tessera_console_1/run_options.h"
#include "tessera_console_1/signal_cleanup.h"

class run_report {
 public:
  // The version of the document's layout: raised whenever a field changes
  // its meaning or goes, not when one is added.
  static const int version = 1;

  run_report() = default;
  ~run_report();
  run_report(const run_report&) = delete;
  run_report& operator=(const run_report&) = delete;

  // Takes the run's first machine sample and makes the report's file beside
  // opts.run_report; false, with the message naming the file, when it
  // cannot be made there or the name is one of the run's inputs or outputs.
  bool open(const run_options& opts, std::string& why);

  // A phase that has just ended: its wall time, and the peak resident
  // memory now.
  void phase(const std::string& name, double seconds);
  // As phase(), with the peak taken earlier.
  void phase(const std::string& name, double seconds, long peak_rss_kib);

  // What a build wrote.
  void database_written(unsigned long long bytes, bool image) {
    m_database_bytes = bytes;
    m_image_written = image;
  }
  // Where a find took its state from: "image", "database" or "dataset".
  void loaded_from(const std::string& source) { m_load_source = source; }

  // One record per query, in the order of the details rows, each filled by
  // its own query.
  std::vector<query_record>& queries() { return m_queries; }
  // The means per size, as the results file has them.
  void sizes(const query_res_map& results);

  // Writes the document and puts it in place; false, with the message
  // naming the file, when it cannot be.
  bool write(const run_options& opts, std::string& why);

 private:
  struct phase_record {
    std::string name;
    double seconds;
    long peak_rss_kib;
  };
  struct size_record {
    uint32_t size;
    unsigned int queries;
    unsigned int timed_out;
    query_res means;
  };
  std::string text(const run_options& opts, const machine_sample& end, std::string& why) const;

  std::unique_ptr<cleanup_on_signal> m_guard;
  output_file m_file;
  machine_sample m_start;
  std::string m_started_at;
  std::vector<phase_record> m_phases;
  std::vector<query_record> m_queries;
  std::vector<size_record> m_sizes;
  unsigned long long m_database_bytes = 0;
  bool m_image_written = false;
  std::string m_load_source;
  bool m_made = false;
  bool m_placed = false;
};

#endif
