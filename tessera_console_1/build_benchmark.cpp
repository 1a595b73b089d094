#include "tessera_console_1/build_benchmark.h"

bool build_benchmark(const std::string&, const std::string&) { return false; }
