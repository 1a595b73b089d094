// The extension behind the Python package `tessera`: build, load and search
// through the library's own steps (query_pipeline.h, verify_candidates), with
// the GIL released while they run. Results leave through a map sink that
// keeps them as Python will see them; nothing is written to a file.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <atomic>
#include <signal.h>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TesseraLibrary/feature.h"
#include "TesseraLibrary/graph_search_utility.h"
#include "TesseraLibrary/path_table.h"
#include "argedit.h"
#include "argraph.h"
#include "database/database.h"
#include "database/graph_map.h"
#include "search_stop.h"
#include "database/db_image.h"
#include "database/graph_names.h"
#include "tessera_console_1/query_file.h"
#include "tessera_console_1/query_pipeline.h"
#include "tessera_console_1/run_options.h"
#include "tessera_console_1/timing.h"
#include "verification/argedit_map.h"
#include "TesseraLibrary/candidate_list.h"
#include "verification/map_sink.h"
#include "verification/verify_candidates.h"
#include "verification/verify_plan.h"
#include "verification/vf_readers.h"

namespace py = pybind11;

namespace {

// The library ends a run on malformed input through handlers; here they
// throw, and the message captured on the thread becomes the Python error.
struct run_ended {
  int status;
};
void throw_run_end(int status) { throw run_ended{status}; }

// The library keeps the tables a database is read with (label codes, edge
// label codes, label path ids) process-wide, as a command that loads one
// database per process may, and its reader names the file it reads through
// a process-wide source. Here several databases live in one process: each
// keeps its tables while another's are in place, and everything that reads
// or codes a graph runs under this lock with its database's tables put in.
std::mutex g_reader_lock;

struct process_tables {
  std::map<std::string, char> labels;
  char next_label = 1;
  std::map<std::string, char> edge_labels;
  char next_edge_label = 1;
  bool edge_labelled_paths = false;
  TesseraLibrary::label_path_table paths;
  TesseraLibrary::feature_t next_path = 0;

  // The process's tables, which are left as a fresh process has them.
  static process_tables take() {
    namespace lib = TesseraLibrary;
    process_tables t;
    t.labels.swap(lib::label_map);
    t.next_label = lib::label_val;
    t.edge_labels.swap(lib::edge_label_map);
    t.next_edge_label = lib::edge_label_val;
    t.edge_labelled_paths = lib::edge_labelled_paths;
    t.paths = std::move(lib::path_map);
    t.next_path = lib::path_val;
    const process_tables fresh;
    lib::label_map = fresh.labels;
    lib::label_val = fresh.next_label;
    lib::edge_label_map = fresh.edge_labels;
    lib::edge_label_val = fresh.next_edge_label;
    lib::edge_labelled_paths = fresh.edge_labelled_paths;
    lib::path_map = lib::label_path_table();
    lib::path_val = fresh.next_path;
    return t;
  }
  void put() {
    namespace lib = TesseraLibrary;
    lib::label_map.swap(labels);
    lib::label_val = next_label;
    lib::edge_label_map.swap(edge_labels);
    lib::edge_label_val = next_edge_label;
    lib::edge_labelled_paths = edge_labelled_paths;
    lib::path_map = std::move(paths);
    lib::path_val = next_path;
  }
};

// Whose tables the process holds now (under g_reader_lock); null: fresh
// ones, or none that anyone keeps.
process_tables* g_tables_owner = nullptr;

// Puts the owner's tables in place, keeping those of the one before.
void install_tables(process_tables& owner) {
  if (g_tables_owner == &owner) return;
  process_tables previous = process_tables::take();
  if (g_tables_owner) *g_tables_owner = std::move(previous);
  owner.put();
  g_tables_owner = &owner;
}

// Leaves the process with fresh tables, keeping the present owner's.
void fresh_tables() {
  process_tables previous = process_tables::take();
  if (g_tables_owner) *g_tables_owner = std::move(previous);
  g_tables_owner = nullptr;
}

struct tessera_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs f with the library's failures turned into tessera_error carrying the
// library's own message.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  std::string message;
  TesseraLibrary::reader_message_capture reader(message);
  ErrorCapture engine(message);
  try {
    return f();
  } catch (const run_ended&) {
    throw tessera_error(message.empty() ? std::string("the input was refused") : message);
  } catch (const std::bad_alloc&) {
    throw tessera_error("out of memory");
  }
}

// One graph that matched, as the answers file lists it.
struct hit {
  unsigned int graph_id = 0;
  std::string name;
  uint64_t matches = 0;
  // Distinct subgraphs behind a complete count; none when they cannot be
  // told from it.
  bool has_occurrences = false;
  uint64_t occurrences = 0;
  bool complete = false;
  // Graph vertex of each query vertex, per map kept.
  std::vector<std::vector<unsigned int>> maps;
};

struct query_result {
  std::string query;
  std::vector<hit> hits;
  unsigned int candidates = 0;
  int matching_graphs = 0;
  uint64_t matches = 0;
  uint32_t comparisons = 0;
  double filtering_time = 0, matching_time = 0, total_time = 0;
  bool timed_out = false;
};

// Keeps the matching graphs and, for sections that carry the wanted maps,
// the maps by query vertex; the counts as the find command's sink sums them.
class result_sink : public map_sink {
 public:
  result_sink(query_result& out, bool counts_maps) : m_out(out), m_counts_maps(counts_maps) {}

  void candidate_begin(unsigned int) override {
    m_maps.clear();
    m_keep = false;
  }
  void section(unsigned int uses) override { m_keep = (uses & use_maps) != 0; }
  bool map(int n, const node_id* query_ids, const node_id* graph_ids) override {
    if (!m_keep) return true;
    std::vector<unsigned int> by_query(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) by_query[query_ids[i]] = graph_ids[i];
    m_maps.push_back(std::move(by_query));
    return true;
  }
  void candidate_end(const candidate_result& result) override {
    m_comparisons += result.comparisons;
    m_keep = false;
    if (!result.matched) return;
    ++m_out.matching_graphs;
    if (m_counts_maps) m_out.matches += result.matches;
    hit h;
    h.graph_id = result.graph_id;
    h.matches = result.matches;
    h.complete = result.complete;
    h.maps = std::move(m_maps);
    m_maps.clear();
    m_out.hits.push_back(std::move(h));
  }
  bool ok() const override { return true; }
  uint64_t comparisons() const { return m_comparisons; }

 private:
  query_result& m_out;
  bool m_counts_maps;
  bool m_keep = false;
  std::vector<std::vector<unsigned int>> m_maps;
  uint64_t m_comparisons = 0;
};

// The settings of one search as the command line would give them, made
// into a plan by the driver's own rule.
verify_plan plan_of(const std::string& mode, uint64_t cap, bool order, double timeout,
                    bool labels, bool directed, bool maps, unsigned int threads) {
  run_options opts;
  opts.command = run_options::find;
  opts.use_labels = labels;
  opts.kind = directed ? TesseraLibrary::kind_directed : TesseraLibrary::kind_undirected;
  opts.find_all_matches = mode != "first";
  opts.write_matches = mode == "all";
  opts.mappings = maps;
  opts.threads = threads;
  opts.timeout_seconds = timeout;
  opts.order = order;
  verify_plan plan = make_verify_plan(opts);
  // Nothing is written here: the matches file's maps would only be
  // formatted to be dropped.
  plan.write_matches = false;
  if (mode == "capped") plan.cap = cap;
  return plan;
}

// Ctrl-C reaches Python as a flag its main thread looks at between
// bytecodes, which a search in the library would not see for as long as it
// runs. While the main thread searches, SIGINT raises the search's stop
// instead (a relaxed atomic store: safe in a handler), and the search's end
// turns it into KeyboardInterrupt. Other threads never get Python's
// KeyboardInterrupt, so their searches are left as they are.
std::thread::id g_main_thread;
// The stops of the main thread's searches (one, or a batch's), fixed while
// they run.
struct stop_set {
  const std::atomic<SearchStop*>* stops;  // null where no search runs
  std::size_t count;
};
std::atomic<const stop_set*> g_interruptible{nullptr};
std::atomic<bool> g_interrupted{false};

extern "C" void raise_search_stop(int) {
  g_interrupted.store(true, std::memory_order_relaxed);
  if (const stop_set* set = g_interruptible.load(std::memory_order_relaxed))
    for (std::size_t i = 0; i < set->count; ++i)
      if (SearchStop* stop = set->stops[i].load(std::memory_order_relaxed)) stop->Raise();
}

class interrupt_scope {
 public:
  explicit interrupt_scope(SearchStop& stop) : interrupt_scope(&m_one, 1) { m_one.store(&stop); }
  interrupt_scope(const std::atomic<SearchStop*>* stops, std::size_t count) : m_set{stops, count} {
    if (std::this_thread::get_id() != g_main_thread) return;
    struct sigaction mine {};
    mine.sa_handler = raise_search_stop;
    sigemptyset(&mine.sa_mask);
    if (sigaction(SIGINT, nullptr, &m_previous) != 0 || m_previous.sa_handler == SIG_IGN) return;
    g_interrupted.store(false);
    g_interruptible.store(&m_set);
    m_installed = sigaction(SIGINT, &mine, nullptr) == 0;
    if (!m_installed) g_interruptible.store(nullptr);
  }
  ~interrupt_scope() {
    if (!m_installed) return;
    sigaction(SIGINT, &m_previous, nullptr);
    g_interruptible.store(nullptr);
  }
  bool raised() const { return m_installed && g_interrupted.load(); }
  bool installed() const { return m_installed; }

 private:
  std::atomic<SearchStop*> m_one{nullptr};
  stop_set m_set;
  struct sigaction m_previous {};
  bool m_installed = false;
};

class database {
 public:
  database(std::string db_path, std::string dataset, unsigned int threads)
      : m_db_path(std::move(db_path)), m_dataset(std::move(dataset)), m_threads(threads) {
    if (m_threads == 0) throw std::invalid_argument("threads is at least 1");
    py::gil_scoped_release release;
    // The image beside the database, when it agrees with the pair and the
    // dataset, is read in place; otherwise the load reads the files, as the
    // find command does. Why it was not used is kept for image_unused.
    bool absent = false;
    m_use_image = m_image.open(m_db_path, m_dataset, m_image_unused, absent);
    if (absent) m_image_unused = "absent";
    // The candidate-vector matcher's undirected graphs, the ones most
    // searches use, are loaded now: a database that cannot load fails here.
    loaded(method_center_multi, TesseraLibrary::kind_undirected);
    if (m_use_image && m_image.has_names()) {
      m_names.reserve(m_image.graph_count());
      for (std::size_t id = 0; id < m_image.graph_count(); ++id)
        m_names.push_back(m_image.graph_name(id));
    } else if (!read_graph_names(m_dataset, m_names)) {
      throw tessera_error("Impossibile leggere i nomi dei grafi del dataset: '" + m_dataset + "'");
    }
  }

  std::size_t graph_count() const { return m_names.size(); }
  // Empty when the image is read in place; else why not ("absent" when
  // there is none).
  const std::string& image_unused() const { return m_image_unused; }
  const std::vector<std::string>& names() const { return m_names; }

  query_result find(const std::string& bytes, const std::string& source, const std::string& mode,
                    uint64_t cap, bool order, double timeout, bool labels, bool directed,
                    bool maps, bool occurrences) {
    const verify_plan plan = plan_of(mode, cap, order, timeout, labels, directed, maps, m_threads);
    SearchStop stop_with_limit(timeout > 0 ? timeout : 0);
    SearchStop no_limit;
    SearchStop& stop = timeout > 0 ? stop_with_limit : no_limit;
    query_result result;
    {
      py::gil_scoped_release release;
      interrupt_scope interrupt(stop);
      search(bytes, source, plan, stop, occurrences, result);
      if (interrupt.raised()) {
        py::gil_scoped_acquire acquire;
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
      }
    }
    return result;
  }

  // Several queries, up to `concurrent` searched at once as tasks of the
  // task library, each spreading its own candidates over idle workers as a
  // single search does; the results in the order of the queries. A query
  // that fails fails the batch, with its message.
  std::vector<query_result> find_many(const std::vector<std::string>& bytes,
                                      const std::vector<std::string>& sources,
                                      const std::string& mode, uint64_t cap, bool order,
                                      double timeout, bool labels, bool directed, bool maps,
                                      bool occurrences, unsigned int concurrent) {
    if (bytes.size() != sources.size()) throw std::invalid_argument("one source per query");
    const verify_plan plan = plan_of(mode, cap, order, timeout, labels, directed, maps, m_threads);
    const std::size_t n = bytes.size();
    std::unique_ptr<std::atomic<SearchStop*>[]> running(new std::atomic<SearchStop*>[n]);
    for (std::size_t i = 0; i < n; ++i) running[i].store(nullptr);
    std::vector<query_result> results(n);
    {
      py::gil_scoped_release release;
      interrupt_scope interrupt(running.get(), n);
      std::exception_ptr failure;
      std::mutex failure_lock;
      tbb::task_arena arena(static_cast<int>(std::max(1u, std::max(concurrent, m_threads))));
      arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                // A query's time limit starts with its own search; after
                // Ctrl-C no search starts.
                if (g_interrupted.load() && interrupt.installed()) continue;
                SearchStop limited(timeout > 0 ? timeout : 0);
                SearchStop unlimited;
                SearchStop& stop = timeout > 0 ? limited : unlimited;
                running[i].store(&stop);
                try {
                  search(bytes[i], sources[i], plan, stop, occurrences, results[i]);
                } catch (...) {
                  std::lock_guard<std::mutex> hold(failure_lock);
                  if (!failure) failure = std::current_exception();
                }
                running[i].store(nullptr);
              }
            },
            tbb::simple_partitioner());
      });
      if (interrupt.raised()) {
        py::gil_scoped_acquire acquire;
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
      }
      if (failure) std::rethrow_exception(failure);
    }
    return results;
  }

 private:
  struct variant {
    TesseraLibrary::feature_map db_map;
    graph_map g_map;
    argedit_map graphs;
    // The tables this load put in place, while another's are.
    process_tables tables;
  };

 public:
  ~database() {
    std::lock_guard<std::mutex> reader(g_reader_lock);
    for (auto& v : m_variants)
      if (g_tables_owner == &v.second->tables) g_tables_owner = nullptr;
  }

 private:

  variant& loaded(Method method, TesseraLibrary::Kind kind) {
    std::lock_guard<std::mutex> hold(m_load_lock);
    auto key = std::make_pair(static_cast<int>(method), static_cast<int>(kind));
    auto found = m_variants.find(key);
    if (found != m_variants.end()) return *found->second;
    std::unique_ptr<variant> v(new variant);
    std::lock_guard<std::mutex> reader(g_reader_lock);
    // The load fills the process's tables from the file.
    fresh_tables();
    std::string why;
    std::string why_not;
    const bool ok =
        (m_use_image && m_image.load(v->db_map, v->g_map, v->graphs, method, kind, why_not)) ||
        guarded([&] {
          fresh_tables();
          return db_load(v->db_map, v->g_map, v->graphs, m_dataset, method, kind, &why,
                         m_db_path, m_threads);
        });
    if (!ok) throw tessera_error(why.empty() ? "Impossibile caricare il db: '" + m_db_path + "'" : why);
    g_tables_owner = &v->tables;
    variant& kept = *v;
    m_variants.emplace(key, std::move(v));
    return kept;
  }

  void search(const std::string& bytes, const std::string& source, const verify_plan& plan,
              SearchStop& stop, bool with_occurrences, query_result& result) {
    variant& v = loaded(plan.method, plan.kind);
    result.query = source;
    timeval total_stamp = start_time();
    query_file query{source, true, bytes};
    query_features features;
    ARGEdit matcher_query;
    node_attribute_owner attributes(matcher_query, plan.method);
    {
      std::lock_guard<std::mutex> reader(g_reader_lock);
      // Labels first seen in this query get codes in its database's tables.
      install_tables(v.tables);
      guarded([&] {
        if (!compute_features(query, features, nullptr))
          throw tessera_error("Impossibile leggere il file della query: '" + source + "'");
        if (features.has_graph &&
            !read_matcher_query(query, plan, v.graphs, matcher_query))
          throw tessera_error("Impossibile leggere il file della query: '" + source + "'");
        return 0;
      });
    }
    timeval filter_stamp = start_time();
    TesseraLibrary::candidate_list candidates;
    filter_candidates(features, v.db_map, v.g_map, plan.threads, candidates);
    result.filtering_time = end_time(filter_stamp);

    timeval match_stamp = start_time();
    result_sink sink(result, plan.mode != verify_mode::first_match);
    verify_outcome verified;
    if (!candidates.empty())
      verified = guarded(
          [&] { return verify_candidates(v.graphs, matcher_query, candidates, plan, sink, &stop); });
    result.matching_time = end_time(match_stamp);
    result.total_time = end_time(total_stamp);
    result.candidates = static_cast<unsigned int>(candidates.size());
    result.comparisons = static_cast<uint32_t>(sink.comparisons());
    result.timed_out = verified.timed_out;

    // The automorphisms behind Occurrences cost a search of the query in
    // itself, which the find command makes for its answers only: made when
    // asked for and a count can use them.
    bool any_complete = false;
    for (const hit& h : result.hits) any_complete = any_complete || h.complete;
    for (hit& h : result.hits)
      if (h.graph_id < m_names.size()) h.name = m_names[h.graph_id];
    if (with_occurrences && any_complete) {
      answer_occurrences occurrences(v.graphs, matcher_query, plan, features);
      for (hit& h : result.hits) {
        uint64_t subgraphs = 0;
        if (h.complete && occurrences.counter.subgraphs(h.matches, subgraphs)) {
          h.has_occurrences = true;
          h.occurrences = subgraphs;
        }
      }
    }
  }

  std::string m_db_path, m_dataset;
  unsigned int m_threads;
  // Declared before the maps, which may read it in place: it outlives them.
  db_image m_image;
  bool m_use_image = false;
  std::string m_image_unused;
  std::vector<std::string> m_names;
  std::mutex m_load_lock;
  std::map<std::pair<int, int>, std::unique_ptr<variant>> m_variants;
};

// Standard output sent nowhere while it lives.
class null_output {
 public:
  null_output() : m_kept(std::cout.rdbuf(&m_none)) {}
  ~null_output() { std::cout.rdbuf(m_kept); }

 private:
  struct none : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
  } m_none;
  std::streambuf* m_kept;
};

uint64_t build(const std::string& dataset, const std::string& db_path, unsigned int threads,
               bool edge_labels, bool image) {
  if (threads == 0) throw std::invalid_argument("threads is at least 1");
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> reader(g_reader_lock);
  // The build lists the labels it codes on standard output, for the
  // command's user; a caller of the library gets the database alone.
  null_output quiet;
  // A build starts from the tables of a fresh process, as the command's
  // does, and leaves none behind.
  fresh_tables();
  struct discard_tables {
    ~discard_tables() { process_tables::take(); }
  } discard;
  TesseraLibrary::feature_map db_map;
  graph_map g_map;
  return guarded([&] {
    if (!db_create(dataset, db_map, g_map, threads, edge_labels))
      throw tessera_error("Impossibile aprire il file database: '" + dataset + "'");
    db_save_report saved;
    image_sources sources;
    sources.dataset_path = dataset;
    sources.threads = threads;
    if (!db_save(db_path, db_map, g_map, &saved, image ? &sources : nullptr))
      throw tessera_error("Impossibile salvare il db: '" + db_path + "'" +
                          (saved.why.empty() ? "" : "\n" + saved.why));
    return saved.bytes;
  });
}

}  // namespace

PYBIND11_MODULE(_tessera, m) {
  // Python runs signal handlers on the thread that imported it first.
  g_main_thread = std::this_thread::get_id();
  m.doc() = "the search library behind the tessera package";
  TesseraLibrary::set_run_end_handler(throw_run_end);
  set_error_exit_handler(throw_run_end);

  static py::exception<tessera_error> error(m, "Error");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tessera_error& e) {
      error(e.what());
    }
  });

  py::class_<hit>(m, "Hit", "a matching graph of a query, as a row of the answers file")
      .def_readonly("graph_id", &hit::graph_id)
      .def_readonly("name", &hit::name)
      .def_readonly("matches", &hit::matches)
      .def_property_readonly("occurrences",
                             [](const hit& h) -> py::object {
                               if (!h.has_occurrences) return py::none();
                               return py::int_(h.occurrences);
                             })
      .def_readonly("complete", &hit::complete)
      .def_property_readonly("maps",
                             [](const hit& h) -> py::object {
                               if (h.maps.empty()) return py::none();
                               return py::cast(h.maps);
                             })
      .def("__repr__", [](const hit& h) {
        return "Hit(graph_id=" + std::to_string(h.graph_id) + ", name='" + h.name +
               "', matches=" + std::to_string(h.matches) + ")";
      });

  py::class_<query_result>(m, "Result", "the outcome of one query, as its details row")
      .def_readonly("query", &query_result::query)
      .def_readonly("hits", &query_result::hits)
      .def_readonly("candidates", &query_result::candidates)
      .def_readonly("matching_graphs", &query_result::matching_graphs)
      .def_readonly("matches", &query_result::matches)
      .def_readonly("comparisons", &query_result::comparisons)
      .def_readonly("filtering_time", &query_result::filtering_time)
      .def_readonly("matching_time", &query_result::matching_time)
      .def_readonly("total_time", &query_result::total_time)
      .def_readonly("timed_out", &query_result::timed_out)
      .def("__len__", [](const query_result& r) { return r.hits.size(); })
      .def("__getitem__",
           [](const query_result& r, std::size_t i) {
             if (i >= r.hits.size()) throw py::index_error();
             return r.hits[i];
           })
      .def("__iter__",
           [](const query_result& r) { return py::make_iterator(r.hits.begin(), r.hits.end()); },
           py::keep_alive<0, 1>())
      .def("__repr__", [](const query_result& r) {
        return "Result(query='" + r.query + "', candidates=" + std::to_string(r.candidates) +
               ", matching_graphs=" + std::to_string(r.matching_graphs) +
               ", matches=" + std::to_string(r.matches) + ")";
      });

  py::class_<database>(m, "Database")
      .def(py::init<std::string, std::string, unsigned int>(), py::arg("db_path"),
           py::arg("dataset_path"), py::arg("threads") = 1)
      .def_property_readonly("graph_count", &database::graph_count)
      .def_property_readonly("image_unused", &database::image_unused)
      .def("names", &database::names)
      .def("find", &database::find, py::arg("bytes"), py::arg("source"), py::arg("mode"),
           py::arg("cap"), py::arg("order"), py::arg("timeout"), py::arg("labels"),
           py::arg("directed"), py::arg("maps"), py::arg("occurrences"))
      .def("find_many", &database::find_many, py::arg("bytes"), py::arg("sources"),
           py::arg("mode"), py::arg("cap"), py::arg("order"), py::arg("timeout"),
           py::arg("labels"), py::arg("directed"), py::arg("maps"), py::arg("occurrences"),
           py::arg("concurrent"));

  m.def("build", &build, py::arg("dataset_path"), py::arg("db_path"), py::arg("threads") = 1,
        py::arg("edge_labels") = false, py::arg("image") = true);
}
