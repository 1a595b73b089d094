/*
 * Turns the command line into one run_options value, and that value into the plan the verification
 * follows. Parsing works in stages: defaults, the command, each switch in turn, the rules between
 * switches, and last the paths. The first bad value ends it with a message, while unknown switches
 * are only collected for the caller. The small parsers at the top are stricter than the C
 * functions they call, so that a mistyped number is refused rather than read in part.
 */
#include "tessera_console_1/run_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <thread>

namespace {

// No length check is needed: a text shorter than the prefix compares unequal.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Empty text is refused explicitly, since all_of is true for an empty range. The cast keeps
// negative char values away from isdigit, where they are undefined.
bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// A whole number of at most a few digits, without sign or blanks: "+3",
// " 3" and "3x" are not numbers a user meant.
bool parse_small_uint(const std::string& text, unsigned long& value) {
  // Nine digits reach 999999999 at most, which fits even a 32-bit unsigned long, so strtoul cannot
  // overflow. Leading zeros count towards the nine.
  if (!all_digits(text) || text.size() > 9) return false;
  value = std::strtoul(text.c_str(), nullptr, 10);
  return true;
}

// Plain decimal notation only ("1.5", "30", ".25"): no exponent, no hex, no
// inf or nan, which strtod alone would take.
bool parse_decimal(const std::string& text, double& value) {
  // Without a dot, substr takes the whole text and the fraction is empty. A second dot lands in
  // the fraction and fails the digit check, so "1.2.3" is refused; "5." passes, and "." alone does
  // not.
  const std::string::size_type dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (!whole.empty() && !all_digits(whole)) return false;
  if (!fraction.empty() && !all_digits(fraction)) return false;
  value = std::strtod(text.c_str(), nullptr);
  // Digits alone can still overflow: a number of several hundred digits becomes infinity and is
  // refused here.
  return std::isfinite(value);
}

// Returns false every time, so that a caller can set the message and leave in one statement.
bool fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// Expects an argument that starts with "-j", which the caller has checked. An empty value leaves n
// at 0, the same as "-j0".
bool parse_threads(const std::string& arg, run_options& opts, std::string& error) {
  const std::string value = arg.substr(2);
  unsigned long n = 0;
  if (!value.empty() && (!parse_small_uint(value, n) || n > max_threads))
    return fail(error, "'" + arg + "': the thread count must be a whole number from 0 to " +
                           std::to_string(max_threads) + " (-j or -j0: every hardware thread)");
  // hardware_concurrency may give 0 when the number is not known; the maximum keeps at least one
  // thread.
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  opts.threads = static_cast<unsigned int>(n);
  opts.threads_given = true;
  return true;
}

// The value of a "--name=value" switch; false when arg is not that switch.
bool value_of(const std::string& arg, const std::string& name, std::string& value) {
  // The '=' is part of the match, so "--time-digits=4" is not taken for "--time", and a bare
  // "--cap" gives false. "--db=" gives true with an empty value, which the caller has to judge.
  if (!starts_with(arg, name + "=")) return false;
  value = arg.substr(name.size() + 1);
  return true;
}

}  // namespace

// The mode is settled before the cap and the vertex sets, because both depend on it. With -n the
// mode is first_match whether or not -s is given.
verify_plan make_verify_plan(const run_options& opts) {
  verify_plan plan;
  // The label matcher reads the graphs undirected, whatever -d says.
  plan.method = opts.use_labels ? method_label : method_center_multi;
  plan.kind = opts.use_labels ? TesseraLibrary::kind_undirected : opts.kind;
  // -n tests for a first match; otherwise -s counts the maps up to the cap
  // instead of writing every one.
  plan.mode = !opts.find_all_matches ? verify_mode::first_match
              : opts.write_matches   ? verify_mode::every_map
                                     : verify_mode::capped_count;
  // The first match keeps its internal counts of 100: a cap only bounds
  // the counts of -s.
  plan.cap = plan.mode == verify_mode::capped_count ? opts.cap : matches_file::max_counted;
  plan.induced = opts.induced;
  // With -n the request for vertex sets is dropped here without an error, as a first match does
  // not go through all the maps of a graph.
  plan.vertex_sets = opts.vertex_sets && plan.mode != verify_mode::first_match;
  plan.write_matches = opts.write_matches;
  plan.maps = opts.mappings;
  plan.threads = opts.threads;
  plan.timeout_seconds = opts.timeout_seconds;
  plan.order = opts.order;
  return plan;
}

// Switches are applied from left to right, so a repeated one takes its last value: "-j4 -j8" gives
// 8 threads. Rules that join two switches wait until the loop has ended, so that their order on
// the command line does not matter.
bool parse_run_options(const options& holder, run_options& opts, std::string& error) {
  // Drops everything the caller had set, command_line included, so that field has to be filled
  // after this call.
  opts = run_options();
  if (holder.is_param_enabled("-bb"))
    opts.command = run_options::build;
  else if (holder.is_param_enabled("-fb"))
    opts.command = run_options::find;

  // Switches that take no value: a value given to one is a mistake worth
  // stopping for, not a switch to ignore.
  const char* const flags[] = {"-bb",       "-fb",        "-d",        "-n",
                               "-s",        "-l",         "-h",        "--help",
                               "--order",   "--answers",  "--mappings", "--no-index",
                               "--induced", "--answers-vertex-sets", "--edge-labels", "--no-image"};
  // --concurrent-queries alone takes the thread count, wherever -j stands.
  bool concurrent_alone = false;
  for (const std::string& arg : holder._params_vect) {
    std::string value;
    // Whole arguments are compared, so "-n=1" does not match here and reaches the branch that
    // refuses a value. "-bb" and "-fb" set nothing in this block, as the command is already
    // chosen, but listing them keeps them out of the unknown switches.
    if (std::find(std::begin(flags), std::end(flags), arg) != std::end(flags)) {
      if (arg == "-d") opts.kind = TesseraLibrary::kind_directed;
      if (arg == "-n") opts.find_all_matches = false;
      if (arg == "-s") opts.write_matches = false;
      if (arg == "-l") opts.use_labels = true;
      if (arg == "-h" || arg == "--help") opts.help = true;
      if (arg == "--order") opts.order = true;
      if (arg == "--answers") opts.answers = true;
      if (arg == "--mappings") opts.mappings = true;
      if (arg == "--no-index") opts.no_index = true;
      if (arg == "--induced") opts.induced = true;
      if (arg == "--answers-vertex-sets") opts.vertex_sets = true;
      if (arg == "--edge-labels") opts.edge_labels = true;
      if (arg == "--no-image") opts.image = false;
    } else if (starts_with(arg, "-j")) {
      // Every argument that begins with "-j" comes here, so "-jx" is an error and not an unknown
      // switch.
      if (!parse_threads(arg, opts, error)) return false;
    } else if (arg == "--concurrent-queries") {
      concurrent_alone = true;
    } else if (value_of(arg, "--concurrent-queries", value)) {
      unsigned long k = 0;
      if (!parse_small_uint(value, k) || k < 1 || k > max_threads)
        return fail(error, "'" + arg + "': the queries in flight must be a whole number from 1 to " +
                               std::to_string(max_threads));
      opts.concurrent_queries = static_cast<unsigned int>(k);
      // The last form given wins: a K after the bare switch cancels it, and a bare switch after a
      // K replaces that K once the loop has ended.
      concurrent_alone = false;
    } else if (value_of(arg, "--timeout", value)) {
      // "0" and "0.0" parse as decimals and are refused by the second test, since a stored 0
      // stands for no limit.
      if (!parse_decimal(value, opts.timeout_seconds) || opts.timeout_seconds <= 0)
        return fail(error, "'" + arg + "': the time limit must be a number of seconds above 0");
    } else if (value_of(arg, "--time-digits", value)) {
      unsigned long digits = 0;
      if (!parse_small_uint(value, digits) || digits < 3 || digits > 9)
        return fail(error, "'" + arg + "': the time digits must be a whole number from 3 to 9");
      opts.time_digits = static_cast<int>(digits);
      opts.time_digits_given = true;
    } else if (value_of(arg, "--size-by", value)) {
      if (value != "edges" && value != "vertices")
        return fail(error, "'" + arg + "': the query size is 'edges' or 'vertices'");
      // Only the two accepted words get this far, so anything but "vertices" is "edges", and a
      // later "--size-by=edges" takes back an earlier choice.
      opts.size_by_vertices = value == "vertices";
    } else if (value_of(arg, "--cap", value)) {
      // At most 19 digits, so every value fits 64 bits.
      if (!all_digits(value) || value.size() > 19)
        return fail(error, "'" + arg + "': the cap must be a whole number of maps (0: no cap)");
      opts.cap = std::strtoull(value.c_str(), nullptr, 10);
      opts.cap_given = true;
    } else if (value_of(arg, "--db", value)) {
      if (value.empty()) return fail(error, "'" + arg + "': the database path is empty");
      opts.db_path = value;
    } else if (value_of(arg, "--run-report", value)) {
      if (value.empty()) return fail(error, "'" + arg + "': the run report's path is empty");
      opts.run_report = value;
    } else if (arg == "--timeout" || arg == "--time-digits" || arg == "--db" || arg == "--cap" ||
               arg == "--size-by" || arg == "--run-report") {
      // value_of was false for these because they have no '='. Without this branch they would end
      // up among the unknown switches and the run would go on with the defaults.
      return fail(error, "'" + arg + "' needs a value: " + arg + "=...");
    } else if (std::find(std::begin(flags), std::end(flags), arg.substr(0, arg.find('='))) !=
               std::end(flags)) {
      // Cutting at the '=' finds the switch behind the value: "-n=1" is reported as "-n takes no
      // value".
      return fail(error, "'" + arg + "': " + arg.substr(0, arg.find('=')) + " takes no value");
    } else if (std::find(opts.unknown_switches.begin(), opts.unknown_switches.end(), arg) ==
               opts.unknown_switches.end()) {
      // An unknown switch does not stop the parsing; the caller finds it in the list and decides
      // what to do with it.
      opts.unknown_switches.push_back(arg);
    }
  }

  // Has to come after the loop, when the thread count is final: "--concurrent-queries -j4" gives
  // 4, and without any -j it gives the default of 1.
  if (concurrent_alone) opts.concurrent_queries = opts.threads;

  // A cap only bounds the counts of -s: anywhere else it would be ignored,
  // and a count the user takes for capped would not be.
  if (opts.cap_given && opts.command == run_options::find &&
      (opts.write_matches || !opts.find_all_matches))
    return fail(error, "'--cap=" + std::to_string(opts.cap) +
                           "': the cap bounds the counts of -s, without -n; give -s");
  if (opts.vertex_sets && !opts.answers)
    return fail(error, "'--answers-vertex-sets' adds a column to the answers; give --answers");

  // The meaning of the second path depends on the command: for find it is the queries directory
  // and the results directory comes third, otherwise the second path is the results directory
  // itself.
  holder.get_path(0, opts.dataset);
  if (opts.command == run_options::find) {
    holder.get_path(1, opts.queries_dir);
    holder.get_path(2, opts.results_dir);
  } else {
    holder.get_path(1, opts.results_dir);
  }
  // Report names are appended to the results directory: one named without
  // its final '/' is still that directory, not a prefix beside it.
  struct stat info;
  opts.results_dir_as_given = opts.results_dir;
  // The test for an empty path comes first because back() is undefined on an empty string. stat
  // follows symbolic links, so a link to a directory gets its '/' too; a path that does not exist
  // stays as typed. For an existing directory "out", a report name is then appended to "out/".
  if (!opts.results_dir.empty() && opts.results_dir.back() != '/' &&
      ::stat(opts.results_dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    opts.results_dir += '/';
  return true;
}

// The limits and defaults in this text are written by hand, such as 1024 threads, a cap of 100 and
// 3 to 9 digits. A change to max_threads, to a default in run_options or to a range checked in
// parse_run_options needs the same change here.
void print_help(std::ostream& out) {
  out << "usage:\n"
         "  tessera_console_1 -bb [-j<N>] [--db=PATH] [--time-digits=D] [--edge-labels]\n"
         "                    [--no-image] [--run-report=FILE] <dataset file>\n"
         "                    <results dir>/\n"
         "  tessera_console_1 -fb [switches] <dataset file> <queries dir>/ <results dir>/\n"
         "\n"
         "  -bb                 build the database of the dataset file\n"
         "  -fb                 run every file of the queries directory against the database\n"
         "  -d                  find: load the graphs directed (ignored with -l)\n"
         "  -n                  find: test each candidate for a first match only\n"
         "  -s                  find: count the matches (100 per graph at most), write none\n"
         "  --cap=N             find -s: count at most N maps per graph (default 100; 0: all)\n"
         "  -l                  find: verify with the label matcher\n"
         "  -j<N>               threads, 1 to 1024 (default 1); -j or -j0: all hardware threads\n"
         "  --db=PATH           the database file (default: database.data, working directory)\n"
         "  --edge-labels       build: the third token of every edge line is the edge's label\n"
         "  --no-image          build: write no load image (<database>.image) beside the database\n"
         "  --answers           find: the matching graphs of each query in answers_<dataset>\n"
         "  --mappings          find: the vertex maps of each query under mappings_<dataset>/\n"
         "  --answers-vertex-sets  find --answers: count each graph's distinct vertex sets\n"
         "  --no-index          find: no database; every graph of the dataset is a candidate\n"
         "  --induced           find: induced maps only (non-edges onto non-edges as well)\n"
         "  --timeout=SECONDS   find: limit on each query's verification (seconds above 0)\n"
         "  --order             find: verify in a matching order computed for each query\n"
         "  --concurrent-queries[=K]  find: work K queries at once on the -j threads\n"
         "                      (alone: as many as threads; default 1), reports as with 1\n"
         "  --size-by=KIND      find: results_ groups queries by edges (default) or vertices\n"
         "  --time-digits=D     decimals of the time columns (find; default 3) and of the\n"
         "                      build report's time (build; default whole seconds), 3 to 9\n"
         "  --run-report=FILE   both: every figure of the run (settings, machine, phases,\n"
         "                      queries) in one JSON document, written when the run succeeds\n"
         "  -h, --help          this text\n";
}
