#include "tessera_console_1/find_benchmark.h"

bool find_benchmark(const std::string&, const std::string&, const std::string&,
                    TesseraLibrary::Kind, bool, bool, bool) {
  return false;
}

bool multi_query_reader(const std::string&, std::vector<std::string>&) { return false; }
