/*
 * Reads the machine's fixed description and its momentary load from /proc, uname and sysconf. A
 * source that cannot be opened or read is no error: the fields keep their defaults or get a marker
 * such as "unknown". CPU time is cumulative, so a steal figure needs two samples, one from each
 * end of the run.
 */
#include "tessera_console_1/run_environment.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string trimmed(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::string::size_type last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

machine_description describe_machine() {
  machine_description m;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::vector<std::pair<std::string, std::string>> first;
  // Gives an empty string for a key not seen, which the loop below and the later lookups both take
  // as absent.
  auto value_of = [&](const std::string& key) {
    for (const auto& entry : first)
      if (entry.first == key) return entry.second;
    return std::string();
  };
  std::string line;
  while (std::getline(cpuinfo, line)) {
    const std::string::size_type colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    // The keys repeat for each logical CPU: "processor" lines are counted, while other keys keep
    // their first non-empty value.
    if (key == "processor")
      ++m.cpu.listed_cpus;
    else if (value_of(key).empty() && !value.empty())
      first.emplace_back(key, value);
  }
  m.cpu.model = value_of("model name");
  if (m.cpu.model.empty()) m.cpu.model = "unknown";
  m.cpu.flags = value_of("flags");
  const std::pair<const char*, const char*> parts[] = {
      {"vendor_id", "vendor"},  {"cpu family", "family"},   {"model", "model"},
      {"stepping", "stepping"}, {"microcode", "microcode"}, {"cache size", "cache"}};
  for (const auto& part : parts) {
    const std::string value = value_of(part.first);
    if (value.empty()) continue;
    if (!m.cpu.identification.empty()) m.cpu.identification += ", ";
    m.cpu.identification += std::string(part.second) + " " + value;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, which is stored as 0.
  m.cpu.online_cpus = online > 0 ? static_cast<unsigned int>(online) : 0;

  std::ifstream meminfo("/proc/meminfo");
  while (std::getline(meminfo, line)) {
    if (line.compare(0, 9, "MemTotal:") != 0) continue;
    std::istringstream fields(line.substr(9));
    double kib = 0;
    // MemTotal is in KiB and 1048576 KiB make one GiB: 16384000 gives 15.625, stored as 15.6.
    if (fields >> kib) m.memory_gb = std::round(kib / 1048576.0 * 10.0) / 10.0;
    break;
  }

  struct utsname names;
  if (::uname(&names) == 0) m.kernel = std::string(names.sysname) + " " + names.release;
  return m;
}

machine_sample sample_machine() {
  machine_sample s;
  std::ifstream loadavg("/proc/loadavg");
  loadavg >> s.load[0] >> s.load[1] >> s.load[2];
  std::ifstream stat("/proc/stat");
  std::string line;
  while (std::getline(stat, line)) {
    // The blank after "cpu" matters: it selects the line summed over all CPUs and passes over
    // "cpu0", "cpu1" and so on.
    if (line.compare(0, 4, "cpu ") != 0) continue;
    std::istringstream fields(line.substr(4));
    uint64_t value = 0;
    for (int column = 0; column < 8 && fields >> value; ++column) {
      s.total += value;
      if (column == 7) s.steal = value;
    }
    s.has_cpu_times = true;
    break;
  }
  return s;
}

double steal_percent(const machine_sample& start, const machine_sample& end) {
  // Equal totals would divide by zero, and a smaller end total would wrap around in unsigned
  // arithmetic.
  if (!start.has_cpu_times || !end.has_cpu_times || end.total <= start.total) return -1;
  // With total going from 1000 to 3000 and steal from 10 to 50, this is 100 * 40 / 2000, or 2
  // percent.
  return 100.0 * static_cast<double>(end.steal - start.steal) /
         static_cast<double>(end.total - start.total);
}
