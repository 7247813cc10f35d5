# How the test and benchmark programs are compiled. They are built for a
# quick build rather than for speed: the library and programs they link keep
# the release flags (the benchmarks measure those), while the tests' own code
# is optimised less and its common headers are parsed once per binary.
# tests/CMakeLists.txt and bench/CMakeLists.txt apply kyv_quick_build to
# every program they define, so a new test binary needs no edit here.

# The optimisation of the tests' and benchmarks' own code in optimised
# builds. -Og compiles in about half the time -O3 takes, and a little faster
# than -O1; the time the tests run is spent in the library.
set(KYV_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of the test and benchmark programs' own code")

# Headers every test of a binary reads first, precompiled once per binary:
# GoogleTest and the standard headers the tests use most.
set(KYV_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <array> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <set> <sstream> <string> <string_view> <unordered_map> <utility> <vector>)

# kyv_quick_build(<target> [FIRST <header>] [NO_PCH])
# FIRST names a header below the source root that every file of the target
# reads first, as <folder/name.h>: it goes into the precompiled header, which
# names it so, with no path of this checkout.
function(kyv_quick_build target)
  cmake_parse_arguments(Q "NO_PCH" "FIRST" "" ${ARGN})
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:${KYV_TEST_OPTIMIZE}>)
  if(Q_NO_PCH)
    if(Q_FIRST)
      target_compile_options(${target} PRIVATE "SHELL:-include ${Q_FIRST}")
    endif()
  else()
    set(first "")
    if(Q_FIRST)
      set(first "<${Q_FIRST}>")
    endif()
    target_precompile_headers(${target} PRIVATE ${KYV_TEST_PCH_HEADERS} ${first})
  endif()
endfunction()

# Test files compiled together, KYV_TEST_UNITY_BATCH to a compilation: the
# headers a binary's files share are parsed once per batch instead of once
# per file. Files that cannot share a compilation with the others of their
# binary (a helper of the same name, a macro) are listed in
# cmake/TestUnityApart.cmake and compiled alone. Turn it off to compile each
# file by itself.
option(KYV_TEST_UNITY "Compile the test files of a binary in batches" ON)
set(KYV_TEST_UNITY_BATCH 12 CACHE STRING "Test files compiled together in one batch")
include(${CMAKE_CURRENT_LIST_DIR}/TestUnityApart.cmake)

# kyv_unity_batches(<target>)
# Replaces the target's test files by batch files that include them. The
# batches name their files from the source root (as <tests/...>), never by
# a path of this checkout, so the compiler cache serves a clone in another
# folder, and a failure still names the test file and line. A file with
# flags of its own, or listed apart, is compiled alone.
function(kyv_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(batched "")
  foreach(src ${sources})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    file(RELATIVE_PATH local ${CMAKE_CURRENT_SOURCE_DIR} ${abs})
    if(NOT abs MATCHES "\\.cpp$" OR rel MATCHES "^\\.\\." OR local IN_LIST KYV_TEST_UNITY_APART)
      continue()
    endif()
    get_source_file_property(options ${src} COMPILE_OPTIONS)
    get_source_file_property(defines ${src} COMPILE_DEFINITIONS)
    if(options OR defines)
      continue()
    endif()
    list(APPEND batched ${rel})
  endforeach()
  list(SORT batched)
  # A test type deriving from a fixture of the file's anonymous namespace is
  # as local as its file, included into a batch or not.
  if(batched)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  list(LENGTH batched count)
  set(index 0)
  set(batch 0)
  set(content "")
  foreach(rel ${batched})
    string(APPEND content "#include <${rel}>\n")
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${rel} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR index "${index} + 1")
    math(EXPR rest "${index} % ${KYV_TEST_UNITY_BATCH}")
    if(rest EQUAL 0 OR index EQUAL count)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Written by the build: test files compiled together.\n${content}")
      target_sources(${target} PRIVATE ${file})
      set(content "")
      math(EXPR batch "${batch} + 1")
    endif()
  endforeach()
endfunction()

# kyv_quick_build_all([FIRST <header>] [LINK <library>])
# Applies kyv_quick_build to every program of the calling directory, linking
# each with LINK, and compiles its test files in batches.
function(kyv_quick_build_all)
  cmake_parse_arguments(A "" "FIRST;LINK" "" ${ARGN})
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      kyv_quick_build(${t} FIRST ${A_FIRST})
      if(KYV_TEST_UNITY)
        kyv_unity_batches(${t})
      endif()
      if(A_LINK)
        target_link_libraries(${t} PRIVATE ${A_LINK})
      endif()
    endif()
  endforeach()
endfunction()
