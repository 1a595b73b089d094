/*
 * Gathers what a build or find run did and turns it into one JSON document. open samples the
 * machine and makes a temporary beside the target, the run then adds its phases, sizes and query
 * records, and write takes the end sample, builds the text and puts the temporary in place. The
 * write_ functions add their parts to one json_writer, so the order of the calls is the order of
 * the keys. The temporary stays in a cleanup_on_signal slot until it is placed or discarded.
 */
#include "tessera_console_1/run_report.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "database/db_image.h"
#include "tessera_console_1/build_info.h"
#include "tessera_console_1/json_writer.h"
#include "tessera_console_1/peak_memory.h"
#include "tessera_console_1/sha256_digest.h"

namespace fs = boost::filesystem;

namespace {

const char* const schema_name = "tessera-run-report";

// Twenty characters for a four-digit year, which fit the buffer with their terminator. A time that
// cannot be broken down or formatted gives an empty string, and the report is still written with
// it.
std::string now_utc() {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  char text[32];
  if (!::gmtime_r(&now, &parts) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts))
    return "";
  return text;
}

std::string open_failed(const std::string& name) {
  return "Impossibile aprire il file di output: '" + name + "'";
}

// The path as it would be reached, so that two spellings of one file
// compare equal whether or not it exists yet.
std::string reached(const std::string& path) {
  boost::system::error_code ec;
  // Resolves links in the part of the path that exists and normalises the rest as text. When that
  // fails the fallback is textual only: out/../r.json and r.json still agree, but a link and its
  // target do not.
  const fs::path full = fs::weakly_canonical(fs::absolute(path), ec);
  return ec ? fs::absolute(path).lexically_normal().string() : full.string();
}

// A bare name has no parent: r.json gives "." while out/r.json gives "out".
std::string directory_of(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// The files a run reads or writes under names of their own: a report put
// over one of them would destroy an input or be destroyed by an output.
std::vector<std::string> run_files(const run_options& opts) {
  // Only the last part of the dataset's path goes into the output names: data/set.txt with
  // results_dir out/ gives out/details_set.txt. The pieces are joined as plain text, so
  // results_dir has to end in its own separator.
  const std::string leaf = fs::path(opts.dataset).filename().string();
  std::vector<std::string> files = {opts.dataset, opts.db_path, image_file_of(opts.db_path)};
  if (opts.command == run_options::build) {
    files.push_back(opts.results_dir + "resbuild.txt");
  } else {
    for (const char* report : {"details_", "results_", "answers_", "mappings_"})
      files.push_back(opts.results_dir + report + leaf);
  }
  return files;
}

// Adds two keys to the object the caller has open, for instance load_at_start and
// cpu_times_at_start. Without CPU times the second is an empty object, so both keys are still
// present.
void write_machine_sample(json_writer& json, const std::string& when, const machine_sample& s) {
  json.key("load_at_" + when).begin_array();
  for (const std::string& load : s.load) json.value(load);
  json.end_array();
  json.key("cpu_times_at_" + when).begin_object();
  if (s.has_cpu_times) {
    json.key("steal").value(s.steal);
    json.key("total").value(s.total);
  }
  json.end_object();
}

void write_settings(json_writer& json, const run_options& opts) {
  const verify_plan plan = make_verify_plan(opts);
  json.key("settings").begin_object();
  json.key("dataset").value(opts.dataset);
  if (opts.command == run_options::find) json.key("queries_dir").value(opts.queries_dir);
  json.key("results_dir").value(opts.results_dir_as_given);
  json.key("db").value(opts.db_path);
  json.key("run_report").value(opts.run_report);
  json.key("threads").value(opts.threads);
  json.key("threads_given").value(opts.threads_given);
  json.key("concurrent_queries").value(opts.concurrent_queries);
  json.key("time_digits").value(opts.time_digits);
  json.key("time_digits_given").value(opts.time_digits_given);
  json.key("edge_labels").value(opts.edge_labels);
  json.key("image").value(opts.image);
  json.key("directed").value(opts.kind == TesseraLibrary::kind_directed);
  // This key and the next are option fields negated: find_all_matches false is written as
  // first_match_only true, and write_matches false as count_only true.
  json.key("first_match_only").value(!opts.find_all_matches);
  json.key("count_only").value(!opts.write_matches);
  json.key("label_matcher").value(opts.use_labels);
  json.key("cap").value(opts.cap);
  json.key("cap_given").value(opts.cap_given);
  json.key("timeout_seconds").value(opts.timeout_seconds);
  json.key("order").value(opts.order);
  json.key("size_by").value(opts.size_by_vertices ? "vertices" : "edges");
  json.key("answers").value(opts.answers);
  json.key("answers_vertex_sets").value(opts.vertex_sets);
  json.key("mappings").value(opts.mappings);
  json.key("no_index").value(opts.no_index);
  json.key("induced").value(opts.induced);
  json.key("unknown_switches").begin_array();
  for (const std::string& name : opts.unknown_switches) json.value(name);
  json.end_array();
  if (opts.command == run_options::find) {
    // What the switches come to for the verification.
    json.key("verification").begin_object();
    json.key("matcher").value(plan.method == method_label ? "label" : "center");
    json.key("graphs").value(plan.kind == TesseraLibrary::kind_directed ? "directed"
                                                                         : "undirected");
    json.key("mode").value(plan.mode == verify_mode::first_match   ? "first_match"
                           : plan.mode == verify_mode::every_map   ? "every_map"
                                                                   : "capped_count");
    json.key("cap").value(plan.cap);
    json.end_object();
  }
  json.end_object();
}

void write_query(json_writer& json, const query_record& q) {
  json.begin_object();
  json.key("name").value(q.name);
  json.key("vertices").value(q.vertices);
  json.key("edges").value(q.edges);
  json.key("candidates").value(q.candidates);
  json.key("matching_graphs").value(q.matching_graphs);
  json.key("matches").value(q.matches);
  json.key("comparisons").value(q.comparisons);
  json.key("timed_out").value(q.timed_out);
  json.key("seconds").begin_object();
  json.key("reading").value(q.times.reading);
  json.key("features").value(q.times.features);
  json.key("first_filter").value(q.times.first_filter);
  json.key("second_filter").value(q.times.second_filter);
  json.key("filtering").value(q.times.filtering);
  json.key("verification").value(q.times.verification);
  json.key("total").value(q.times.total);
  json.end_object();
  json.key("peak_rss_kib").value(static_cast<int64_t>(q.peak_rss_kib));
  json.end_object();
}

void write_size(json_writer& json, uint32_t size, unsigned int queries, unsigned int timed_out,
                const query_res& means) {
  json.begin_object();
  json.key("size").value(size);
  json.key("queries").value(queries);
  json.key("timed_out").value(timed_out);
  json.key("means").begin_object();
  json.key("filtering_time").value(means.filtering_time);
  json.key("matching_time").value(means.matching_time);
  json.key("candidates").value(means.candidates);
  json.key("matching_graphs").value(means.matching_graphs);
  json.key("matches").value(means.matches);
  json.key("total_time").value(means.total_time);
  json.key("comparisons").value(means.comparisons);
  json.end_object();
  json.end_object();
}

// The machine between the two samples, the build, and the inputs' digests;
// false, with the reason in why, when an input can no longer be read.
bool write_environment(json_writer& json, const run_options& opts, const machine_sample& start,
                       const machine_sample& end, std::string& why) {
  // On false the environment object is left open and the document is incomplete, so the caller has
  // to drop it, as text does.
  const build_info& build = this_build();
  const machine_description machine = describe_machine();
  json.key("environment").begin_object();
  json.key("cpu").begin_object();
  json.key("model").value(machine.cpu.model);
  json.key("identification").value(machine.cpu.identification);
  json.key("flags").value(machine.cpu.flags);
  json.key("listed_cpus").value(machine.cpu.listed_cpus);
  json.key("online_cpus").value(machine.cpu.online_cpus);
  json.end_object();
  json.key("memory_gb");
  if (machine.memory_gb > 0)
    json.value(machine.memory_gb);
  else
    json.null();
  json.key("kernel").value(machine.kernel);
  write_machine_sample(json, "start", start);
  write_machine_sample(json, "end", end);
  json.key("steal_percent");
  // A negative result means there is no share to report and becomes null, while 0 is written as a
  // real measurement.
  const double stolen = steal_percent(start, end);
  if (stolen >= 0)
    json.value(stolen);
  else
    json.null();
  json.key("compiler").begin_object();
  json.key("path").value(build.compiler_path);
  json.key("version").value(build.compiler_version);
  json.key("flags").value(build.cxx_flags);
  json.key("build_type").value(build.build_type);
  json.end_object();
  json.key("libraries").begin_object();
  json.key("boost").value(build.boost);
  json.key("onetbb").value(build.onetbb);
  json.key("onetbb_runtime").value(build.onetbb_runtime);
  json.key("openssl").value(build.openssl);
  json.end_object();
  std::string digest;
  // The inputs are read in full here, while the report is being written, so the digests describe
  // the files as they are then, and a large dataset adds its reading time.
  if (!sha256_of_file(opts.dataset, digest, why)) return false;
  json.key("dataset").begin_object();
  json.key("path").value(opts.dataset);
  json.key("sha256").value(digest);
  json.end_object();
  if (opts.command == run_options::find) {
    if (!sha256_of_query_set(opts.queries_dir, digest, why)) return false;
    json.key("queries").begin_object();
    json.key("path").value(opts.queries_dir);
    json.key("sha256").value(digest);
    json.end_object();
  }
  json.end_object();
  return true;
}

}  // namespace

// Discards the temporary if write never placed it, then empties its slot. The file goes first, so
// a signal between the two steps still finds it held. m_guard is a member and outlives this body,
// so its handlers are still installed meanwhile.
run_report::~run_report() {
  if (m_made && !m_placed) m_file.discard();
  cleanup_on_signal::hold(cleanup_on_signal::run_report_file, "");
}

bool run_report::open(const run_options& opts, std::string& why) {
  const std::string& path = opts.run_report;
  m_start = sample_machine();
  m_started_at = now_utc();
  struct stat info;
  // lstat looks at the name itself, so a link to a directory passes here. A path that does not
  // exist yet makes lstat fail and passes too.
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    why = open_failed(path) + ": it is a directory";
    return false;
  }
  const std::string target = reached(path);
  for (const std::string& file : run_files(opts)) {
    if (reached(file) == target) {
      why = open_failed(path) + ": the run reads or writes that file itself";
      return false;
    }
  }
  // The next find would read the report as a query.
  if (opts.command == run_options::find && reached(directory_of(path)) == reached(opts.queries_dir)) {
    why = open_failed(path) + ": it is in the queries directory";
    return false;
  }
  // The handlers go in before the file exists, and made_and_held puts off a cleanup signal until
  // this function returns. A signal between create_unique and hold would otherwise leave a
  // temporary that no slot names.
  m_guard.reset(new cleanup_on_signal);
  cleanup_on_signal::making made_and_held;
  // When the process is already ending, the short circuit skips create_unique, since a file made
  // now could outlive the clean-up.
  if (made_and_held.ending() || !m_file.create_unique(path + ".")) {
    why = open_failed(path) + "\nImpossibile creare il file temporaneo per '" + path +
          "': " + std::strerror(errno);
    return false;
  }
  m_made = true;
  cleanup_on_signal::hold(cleanup_on_signal::run_report_file, m_file.name());
  return true;
}

void run_report::phase(const std::string& name, double seconds) {
  phase(name, seconds, peak_rss_kib());
}

void run_report::phase(const std::string& name, double seconds, long peak) {
  m_phases.push_back({name, seconds, peak});
}

void run_report::sizes(const query_res_map& results) {
  m_sizes.clear();
  for (const auto& entry : results) {
    // The count is the number of results the map holds for this size. The means start at zero and
    // are handed to get_average_res to be filled; the rows keep the map's own order.
    size_record row{entry.first, static_cast<unsigned int>(entry.second.size()),
                    results.timed_out(entry.first), query_res(0, 0, 0, 0, 0, 0, 0)};
    results.get_average_res(entry.first, row.means);
    m_sizes.push_back(row);
  }
}

// Builds the whole document in memory. An empty string means failure, with the reason in why; a
// finished document is never empty, since it has at least its outer braces.
std::string run_report::text(const run_options& opts, const machine_sample& end,
                             std::string& why) const {
  const build_info& build = this_build();
  const bool find = opts.command == run_options::find;

  json_writer json;
  json.begin_object();
  json.key("schema").value(schema_name);
  json.key("version").value(version);
  json.key("command").value(find ? "find" : "build");
  json.key("started_at").value(m_started_at);
  // Taken before the inputs are hashed, so the time spent on digests lies outside the span from
  // started_at to ended_at.
  json.key("ended_at").value(now_utc());
  json.key("tool").begin_object();
  json.key("name").value("tessera_console_1");
  json.key("version").value(build.tool_version);
  json.key("commit").begin_object();
  json.key("describe").value(build.commit_describe);
  json.key("sha").value(build.commit_sha);
  json.end_object();
  json.end_object();
  json.key("command_line").begin_array();
  for (const std::string& arg : opts.command_line) json.value(arg);
  json.end_array();
  write_settings(json, opts);

  if (!write_environment(json, opts, m_start, end, why)) return "";

  json.key("phases").begin_array();
  for (const phase_record& p : m_phases) {
    json.begin_object();
    json.key("name").value(p.name);
    json.key("seconds").value(p.seconds);
    json.key("peak_rss_kib").value(static_cast<int64_t>(p.peak_rss_kib));
    json.end_object();
  }
  json.end_array();

  if (!find) {
    json.key("database").begin_object();
    json.key("path").value(opts.db_path);
    json.key("bytes").value(static_cast<uint64_t>(m_database_bytes));
    json.key("image_written").value(m_image_written);
    json.end_object();
  } else {
    json.key("load_source").value(m_load_source);
    json.key("queries").begin_array();
    for (const query_record& q : m_queries) write_query(json, q);
    json.end_array();
    json.key("size_by").value(opts.size_by_vertices ? "vertices" : "edges");
    json.key("sizes").begin_array();
    for (const size_record& s : m_sizes) write_size(json, s.size, s.queries, s.timed_out, s.means);
    json.end_array();
  }
  json.end_object();
  return json.text();
}

bool run_report::write(const run_options& opts, std::string& why) {
  // The end sample is an argument, so it is taken before text starts, and the load of hashing the
  // inputs stays out of it.
  const std::string text = this->text(opts, sample_machine(), why);
  if (text.empty()) {
    why = "the run report '" + opts.run_report + "' was not written: " + why;
    return false;
  }
  // The file is put in place only after the full text is written, so an earlier report at that
  // path survives a failed write. On either failure m_placed stays false and the destructor
  // discards the temporary.
  if (!m_file.write(text) || !m_file.put_in_place(opts.run_report)) {
    why = m_file.error();
    return false;
  }
  m_placed = true;
  // Once renamed, the temporary's name is no longer this run's, so the slot is emptied and a later
  // signal does not unlink it.
  cleanup_on_signal::hold(cleanup_on_signal::run_report_file, "");
  return true;
}
