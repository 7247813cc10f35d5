# kyv_add_area(<target> DIRS <folder>... [FILES <file>...] [LIBS <lib>...]
#              [EXCLUDE <regex>])
# One static library per area, from every .cpp and .c below its folders and
# the FILES named (sources at the top of a folder whose rooms are libraries
# of their own); files whose path matches EXCLUDE belong to another library.
function(kyv_add_area target)
  cmake_parse_arguments(AREA "" "EXCLUDE" "DIRS;FILES;LIBS" ${ARGN})
  set(sources "")
  foreach(file ${AREA_FILES})
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  foreach(dir ${AREA_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(AREA_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${AREA_EXCLUDE}")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KYV_WARNINGS}> ${KYV_CODE_ORDER_FLAGS})
  target_link_libraries(${target} PUBLIC ${AREA_LIBS})
endfunction()

# kyv_add_test_binary(<name> DIR <tests sub-folder> LIBS <lib>...)
# One GoogleTest binary per area, from every .cpp in its tests folder.
function(kyv_add_test_binary name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KYV_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Tests write their scratch files under the build folder, not the shared
  # /tmp, so repeated runs do not pile files up there; ./test.sh empties it.
  set(scratch ${CMAKE_BINARY_DIR}/test-tmp)
  file(MAKE_DIRECTORY ${scratch})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "TMPDIR=${scratch}")
endfunction()

# The standard headers most of the library's files read. Each library parses
# them once, into a precompiled header made with exactly that library's
# flags; it is a parse cache, so the code compiled is what it was without.
# The project's own headers stay out: one a file does not include could
# change what the file's names mean (a type of the same name in an
# enclosing namespace).
set(KYV_LIBRARY_PCH_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <map> <memory> <mutex> <new> <optional> <set> <string> <string_view>
  <unordered_map> <utility> <vector>)

# Files compiled without it, paths below the source root. The compiler's flow
# warnings (-Wstringop-overflow, -Warray-bounds) about standard-library code
# it inlined, which it keeps quiet when the headers are read as system
# headers, are reported when they come from the precompiled header; the code
# is the same either way.
set(KYV_LIBRARY_PCH_APART
  Common/DataFormatter/NumberActions.cpp
  Common/StringStream.cpp
  FontSupport/WebFontProvider.cpp
  Layout/FlowDocument/Providers/ImagesTarget.cpp
  Layout/FlowDocument/impl/PlacedLineStore.cpp
  OOXML/FlowStructsWord/WordDrawingAnchor.cpp
  OOXML/Word/BlankDocument.cpp
  OOXML/Word/Word2FlowParagraphs.cpp
  Qestra/xqd/xqfont.cpp
  Qestra/xqd/xqtlselectfont.cpp)

# kyv_precompile_libraries()
# Gives every static library of the calling directory that builds over the
# source root the precompiled header above, for its C++ files (its C files
# read none); third-party code compiled here keeps its own headers.
function(kyv_precompile_libraries)
  set(headers "")
  foreach(h ${KYV_LIBRARY_PCH_HEADERS})
    string(REPLACE ">" "$<ANGLE-R>" h "${h}")
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  foreach(f ${KYV_LIBRARY_PCH_APART})
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dirs ${t} INCLUDE_DIRECTORIES)
    if(type STREQUAL "STATIC_LIBRARY" AND "${CMAKE_SOURCE_DIR}" IN_LIST dirs)
      target_precompile_headers(${t} PRIVATE ${headers})
    endif()
  endforeach()
endfunction()
