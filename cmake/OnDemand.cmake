# Libraries that only rare paths call are opened on their first use
# (Common/Platform/OnDemandLibrary.h) rather than linked: a source file of
# forwarders, compiled with the libraries' headers, stands in for their
# functions, and the loader name each library records (its SONAME) is read
# here from the library the build finds.
function(kyv_soname out library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library}
    OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_QUIET)
  string(REGEX MATCH "SONAME[ \t]+([^ \t\r\n]+)" found "${dump}")
  if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "Cannot read the SONAME of ${library}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Palette output (libimagequant) and the 1-bit and octree reductions
# (Leptonica).
pkg_check_modules(IMAGEQUANT REQUIRED imagequant)
pkg_check_modules(LEPTONICA REQUIRED lept)
list(GET IMAGEQUANT_LINK_LIBRARIES 0 kyv_imagequant_library)
list(GET LEPTONICA_LINK_LIBRARIES 0 kyv_leptonica_library)
kyv_soname(KYV_IMAGEQUANT_SONAME ${kyv_imagequant_library})
kyv_soname(KYV_LEPTONICA_SONAME ${kyv_leptonica_library})
set(KYV_ON_DEMAND_INCLUDE_DIRS ${IMAGEQUANT_INCLUDE_DIRS} ${LEPTONICA_INCLUDE_DIRS})
list(TRANSFORM KYV_ON_DEMAND_INCLUDE_DIRS PREPEND "-isystem" OUTPUT_VARIABLE kyv_on_demand_includes)
set_source_files_properties(${CMAKE_SOURCE_DIR}/Common/Platform/OnDemandImageLibraries.cpp PROPERTIES
  COMPILE_OPTIONS "${kyv_on_demand_includes}")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/Common/Platform/OnDemandImageLibraries.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS KYV_IMAGEQUANT_SONAME="${KYV_IMAGEQUANT_SONAME}"
  KYV_LEPTONICA_SONAME="${KYV_LEPTONICA_SONAME}")
target_link_libraries(kyv_common PUBLIC ${CMAKE_DL_LIBS})
