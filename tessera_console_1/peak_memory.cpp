/*
 * Reads the process's peak memory through getrusage, without keeping any state.
 */
#include "tessera_console_1/peak_memory.h"

#include <sys/resource.h>

long peak_rss_kib() {
  struct rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_maxrss;
}
