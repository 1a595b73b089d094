#include "tessera_console_1/timing.h"

#include <cstddef>

// The time-of-day call writes its time-zone record, which nothing reads:
// one per thread, since queries in flight take their stamps at once.
thread_local struct timezone _tz;

timeval start_time() {
  timeval now;
  gettimeofday(&now, &_tz);
  return now;
}

double end_time(const timeval& stamp) {
  timeval now;
  gettimeofday(&now, &_tz);
  double now_s = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
  double stamp_s = static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_usec) / 1000000.0;
  return now_s - stamp_s;
}
