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

# kyv_quick_build_all([FIRST <header>] [LINK <library>])
# Applies kyv_quick_build to every program of the calling directory, linking
# each with LINK.
function(kyv_quick_build_all)
  cmake_parse_arguments(A "" "FIRST;LINK" "" ${ARGN})
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      kyv_quick_build(${t} FIRST ${A_FIRST})
      if(A_LINK)
        target_link_libraries(${t} PRIVATE ${A_LINK})
      endif()
    endif()
  endforeach()
endfunction()
