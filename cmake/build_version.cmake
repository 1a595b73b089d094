# Writes OUTPUT, the header of what a build is made from: the commit (from
# git, "unknown" outside a git tree), the compiler, its flags and the build
# type. Run at every build, the header is replaced only when its text
# changes, so an unchanged tree recompiles nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DCOMPILER=... -DFLAGS=... -DBUILD_TYPE=... -P build_version.cmake
set(describe "unknown")
set(sha "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty
                  OUTPUT_VARIABLE out RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND out)
    set(describe "${out}")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND out)
    set(sha "${out}")
  endif()
endif()
set(compiler_version "")
execute_process(COMMAND ${COMPILER} --version OUTPUT_VARIABLE out RESULT_VARIABLE status
                ERROR_QUIET)
if(status EQUAL 0)
  string(REGEX REPLACE "\n.*" "" compiler_version "${out}")
endif()

function(c_string name value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${name} "\"${value}\"" PARENT_SCOPE)
endfunction()
c_string(describe "${describe}")
c_string(sha "${sha}")
c_string(compiler "${COMPILER}")
c_string(compiler_version "${compiler_version}")
c_string(flags "${FLAGS}")
c_string(build_type "${BUILD_TYPE}")

set(text "// Made by cmake/build_version.cmake at build time.
#define TESSERA_COMMIT_DESCRIBE ${describe}
#define TESSERA_COMMIT_SHA ${sha}
#define TESSERA_COMPILER_PATH ${compiler}
#define TESSERA_COMPILER_VERSION ${compiler_version}
#define TESSERA_CXX_FLAGS ${flags}
#define TESSERA_BUILD_TYPE ${build_type}
")
file(WRITE ${OUTPUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
