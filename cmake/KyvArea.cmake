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
