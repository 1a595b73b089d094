#ifndef TESSERA_CONSOLE_RUN_ENVIRONMENT_H
#define TESSERA_CONSOLE_RUN_ENVIRONMENT_H

// The machine a run measures on, in the terms of the benchmark harness's
// record (bench/harness/environment.py) where the two overlap: the CPU as
// /proc/cpuinfo names it, cores, memory, kernel, and the load and CPU
// steal, sampled when the run starts and when it ends so that a figure
// taken on a busy or stolen-from machine can be told from a clean one.

#include <cstdint>
#include <string>

struct cpu_description {
  std::string model;
  // Vendor, family, model, stepping, microcode and cache: a virtual
  // machine may name the CPU no better than its family.
  std::string identification;
  std::string flags;
  unsigned int listed_cpus = 0;
  unsigned int online_cpus = 0;
};

struct machine_description {
  cpu_description cpu;
  double memory_gb = 0;  // MemTotal, GiB with one decimal; 0 when unknown
  std::string kernel;    // "<system> <release>", as uname gives them
};

// The load average and the machine's CPU time at one moment.
struct machine_sample {
  std::string load[3];  // 1, 5 and 15 minutes, as /proc/loadavg has them
  // Jiffies of the "cpu" line of /proc/stat: steal, and the sum of the
  // first eight columns (guest time is already inside user time).
  uint64_t steal = 0;
  uint64_t total = 0;
  bool has_cpu_times = false;
};

machine_description describe_machine();
machine_sample sample_machine();

// The share of the machine's CPU time stolen between two samples, in
// percent; negative when the samples cannot tell (no /proc/stat, or no
// time passed in jiffies).
double steal_percent(const machine_sample& start, const machine_sample& end);

#endif
