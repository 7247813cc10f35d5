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

# kyv_on_demand(<forwarders source> <include-dirs variable> NAME=<pkg-config module>...)
# Gives the source each library's loader name as KYV_<NAME>_SONAME and the
# headers' folders, sets the variable to those folders for the code that
# calls the libraries, and adds the libraries themselves to
# KYV_ON_DEMAND_DIRECT_LIBS for tests that call them directly.
set(KYV_ON_DEMAND_DIRECT_LIBS "")
function(kyv_on_demand source include_var)
  set(defines "")
  set(includes "")
  set(libraries ${KYV_ON_DEMAND_DIRECT_LIBS})
  foreach(entry ${ARGN})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 module)
    pkg_check_modules(KYV_OD_${name} REQUIRED ${module})
    list(GET KYV_OD_${name}_LINK_LIBRARIES 0 library)
    kyv_soname(soname ${library})
    list(APPEND defines KYV_${name}_SONAME="${soname}")
    list(APPEND includes ${KYV_OD_${name}_INCLUDE_DIRS})
    list(APPEND libraries ${KYV_OD_${name}_LINK_LIBRARIES})
  endforeach()
  list(REMOVE_DUPLICATES includes)
  if(includes AND CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    list(REMOVE_ITEM includes ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  endif()
  list(TRANSFORM includes PREPEND "-isystem" OUTPUT_VARIABLE options)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} PROPERTIES COMPILE_OPTIONS "${options}")
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/${source} APPEND PROPERTY COMPILE_DEFINITIONS ${defines})
  set(${include_var} ${includes} PARENT_SCOPE)
  set(KYV_ON_DEMAND_DIRECT_LIBS ${libraries} PARENT_SCOPE)
endfunction()

# Palette output (libimagequant) and the 1-bit and octree reductions
# (Leptonica); JPEG 2000 and JBIG2 images; text shaping; TIFF output and
# images, whose library pulls in a codec library for every TIFF compression.
kyv_on_demand(Common/Platform/OnDemandImageLibraries.cpp KYV_REDUCTION_INCLUDE_DIRS
  IMAGEQUANT=imagequant LEPTONICA=lept)
kyv_on_demand(Common/Platform/OnDemandCodecs.cpp KYV_CODEC_INCLUDE_DIRS
  OPENJP2=libopenjp2 JBIG2DEC=jbig2dec)
kyv_on_demand(Common/Platform/OnDemandHarfBuzz.cpp KYV_SHAPING_INCLUDE_DIRS HARFBUZZ=harfbuzz)
kyv_on_demand(Common/Platform/OnDemandTIFF.cpp KYV_TIFF_INCLUDE_DIRS TIFF=libtiff-4)
# Bidirectional text and Arabic shaping (Common/BidiReordering); the areas
# that use more of ICU (Qestra, and the flow engine through it) link it.
kyv_on_demand(Common/Platform/OnDemandICU.cpp KYV_ICU_INCLUDE_DIRS ICU=icu-uc)
# Installed fonts for fonts a document does not embed, and XML parsing.
kyv_on_demand(Common/Platform/OnDemandFontconfig.cpp KYV_FONTCONFIG_INCLUDE_DIRS FONTCONFIG=fontconfig)
kyv_on_demand(Common/Platform/OnDemandExpat.cpp KYV_EXPAT_INCLUDE_DIRS EXPAT=expat)
# Colour conversion through ICC profiles, which most first pages never need.
kyv_on_demand(Common/Platform/OnDemandLittleCMS.cpp KYV_LCMS2_INCLUDE_DIRS LCMS2=lcms2)
# The HTTP client: downloads of linked resources, progressive download, web fonts.
kyv_on_demand(Common/Platform/OnDemandCurl.cpp KYV_CURL_INCLUDE_DIRS CURL=libcurl)
# Signing: PKCS#12 keys, digests and PKCS#7 signed data.
kyv_on_demand(Common/Platform/OnDemandOpenSSL.cpp KYV_OPENSSL_INCLUDE_DIRS OPENSSL=libcrypto)
target_link_libraries(kyv_common PUBLIC ${CMAKE_DL_LIBS})
