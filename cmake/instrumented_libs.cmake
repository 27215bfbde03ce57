# LibXml2::LibXml2 and PkgConfig::MINIZIP from the prefixes in
# CAPSDB_INSTRUMENTED_LIBS: the static libraries that scripts/instrumented-libs
# builds from Debian's source packages with this build's sanitizers, so that
# the sanitizers see inside them. The link dependencies are those of each
# library's pkg-config file (Libs.private).

if(NOT CAPSDB_SANITIZE)
  message(FATAL_ERROR "CAPSDB_INSTRUMENTED_LIBS serves the sanitizer build (CAPSDB_SANITIZE=ON)")
endif()

# The options each library must have been compiled with: this build's
# sanitizers, and libFuzzer's coverage when the fuzz targets are built.
set(CAPSDB_INSTRUMENTED_OPTIONS ${CAPSDB_SANITIZE_OPTIONS})
if(CAPSDB_FUZZ)
  list(APPEND CAPSDB_INSTRUMENTED_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# capsdb_instrumented_library(<target> <pkg-config module> <archive>): the
# imported static library <target> from the prefix that holds <module>.
function(capsdb_instrumented_library target module archive)
  set(found "")
  foreach(prefix IN LISTS CAPSDB_INSTRUMENTED_LIBS)
    if(EXISTS "${prefix}/lib/pkgconfig/${module}.pc")
      set(found "${prefix}")
    endif()
  endforeach()
  if(NOT found OR NOT EXISTS "${found}/lib/${archive}")
    message(FATAL_ERROR "CAPSDB_INSTRUMENTED_LIBS holds no ${module} with lib/${archive}")
  endif()

  file(STRINGS "${found}/compile-flags" flags LIMIT_COUNT 1)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(option IN LISTS CAPSDB_INSTRUMENTED_OPTIONS)
    if(NOT option IN_LIST flags)
      message(FATAL_ERROR "${found} was not compiled with ${option}: rebuild it with scripts/instrumented-libs")
    endif()
  endforeach()

  execute_process(
    COMMAND ${PKG_CONFIG_EXECUTABLE} --static --cflags-only-I --libs-only-l "${found}/lib/pkgconfig/${module}.pc"
    OUTPUT_VARIABLE options OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(options UNIX_COMMAND "${options}")
  string(REGEX REPLACE "^lib|\\.a$" "" own "${archive}")
  set(includes)
  set(libraries)
  foreach(option IN LISTS options)
    if(option MATCHES "^-I(.+)$")
      list(APPEND includes "${CMAKE_MATCH_1}")
    elseif(option MATCHES "^-l(.+)$" AND NOT CMAKE_MATCH_1 STREQUAL own)
      list(APPEND libraries "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${found}/lib/${archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_LINK_LIBRARIES "${libraries}")
  message(STATUS "${module}: instrumented, ${found}")
endfunction()

capsdb_instrumented_library(LibXml2::LibXml2 libxml-2.0 libxml2.a)
capsdb_instrumented_library(PkgConfig::MINIZIP minizip libminizip.a)
