/*
 * Gathers the tool's version, build settings and library versions into one record, filled on the
 * first request and returned by reference to later callers.
 */
#include "tessera_console_1/build_info.h"

#include <boost/version.hpp>
#include <openssl/crypto.h>
#include <tbb/version.h>

#include "build_version.h"

namespace {

std::string boost_version() {
  // BOOST_VERSION packs three numbers in decimal: 107400 splits into 1, 74 and 0, giving "1.74.0".
  return std::to_string(BOOST_VERSION / 100000) + "." + std::to_string(BOOST_VERSION / 100 % 1000) +
         "." + std::to_string(BOOST_VERSION % 100);
}

}  // namespace

const build_info& this_build() {
  static const build_info info = [] {
    build_info b;
    // The banner's version too (and the man page's, CMakeLists.txt).
    b.tool_version = "1.0";
    b.commit_describe = TESSERA_COMMIT_DESCRIBE;
    b.commit_sha = TESSERA_COMMIT_SHA;
    b.compiler_path = TESSERA_COMPILER_PATH;
    b.compiler_version = TESSERA_COMPILER_VERSION;
    b.cxx_flags = TESSERA_CXX_FLAGS;
    b.build_type = TESSERA_BUILD_TYPE;
    b.boost = boost_version();
    b.onetbb = TBB_VERSION_STRING;
    // A call, not a macro: it can differ from the header's version above.
    b.onetbb_runtime = TBB_runtime_version();
    b.openssl = OpenSSL_version(OPENSSL_VERSION);
    return b;
  }();
  return info;
}
