#ifndef TESSERA_CONSOLE_PEAK_MEMORY_H
#define TESSERA_CONSOLE_PEAK_MEMORY_H

// The most resident memory the process has held so far, in KiB
// (getrusage's ru_maxrss); 0 when the system does not tell. It never
// falls, so a reading at the end of a step is the peak up to that step.
long peak_rss_kib();

#endif
