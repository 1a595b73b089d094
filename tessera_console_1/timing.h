#ifndef TESSERA_CONSOLE_TIMING_H
#define TESSERA_CONSOLE_TIMING_H

#include <sys/time.h>

// Wall-clock stamps with microsecond resolution.
timeval start_time();
// Seconds elapsed since the stamp.
double end_time(const timeval& stamp);

#endif
