# The built-in resource file: a PDF file with the 14 standard fonts, the
# predefined CMaps, the scripting implementation and the default CMYK profile,
# generated at build time from files that Debian packages install
# (fonts-urw-base35, poppler-data, libgs-common) and linked into kyv_pdf.
# The generator runs once per build tree, and again only when it or its
# inputs change.
if(NOT TARGET kyv_pdf)
  return()
endif()

set(KYV_URW_FONT_DIR /usr/share/fonts/type1/urw-base35 CACHE PATH
  "Folder of the URW base-35 Type 1 fonts (.t1) and their AFM files")
set(KYV_CMAP_DIR /usr/share/poppler/cMap CACHE PATH
  "Folder of the predefined CMap resources")
set(KYV_CMYK_PROFILE /usr/share/color/icc/ghostscript/default_cmyk.icc CACHE FILEPATH
  "The default CMYK output profile")

foreach(input ${KYV_URW_FONT_DIR}/NimbusSans-Regular.t1 ${KYV_CMAP_DIR} ${KYV_CMYK_PROFILE})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${input} is missing: run scripts/install-deps.sh "
      "(fonts-urw-base35, poppler-data, libgs-common)")
  endif()
endforeach()

add_executable(kyv_resgen
  tools/resgen/ResourceFileGenerator.cpp
  /usr/include/lzma/LzmaEnc.c
  /usr/include/lzma/LzFind.c)
set_source_files_properties(/usr/include/lzma/LzmaEnc.c /usr/include/lzma/LzFind.c
  PROPERTIES COMPILE_OPTIONS "-w")
target_compile_definitions(kyv_resgen PRIVATE _7ZIP_ST)
# The CMaps are deflated.
target_link_libraries(kyv_resgen PRIVATE PkgConfig::LIBDEFLATE)
target_include_directories(kyv_resgen SYSTEM PRIVATE /usr/include/lzma)
target_compile_options(kyv_resgen PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KYV_WARNINGS}>)

set(KYV_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(KYV_RESOURCE_PDF ${KYV_RESOURCE_DIR}/KorvaneResources.pdf)
set(KYV_RESOURCE_CPP ${KYV_RESOURCE_DIR}/KorvaneResourceData.cpp)

set(KYV_RESOURCE_INPUTS ${KYV_CMYK_PROFILE})
foreach(font NimbusMonoPS-Regular NimbusMonoPS-Bold NimbusMonoPS-BoldItalic NimbusMonoPS-Italic
    NimbusSans-Regular NimbusSans-Bold NimbusSans-BoldItalic NimbusSans-Italic
    StandardSymbolsPS NimbusRoman-Bold NimbusRoman-BoldItalic NimbusRoman-Italic
    NimbusRoman-Regular D050000L)
  list(APPEND KYV_RESOURCE_INPUTS ${KYV_URW_FONT_DIR}/${font}.t1 ${KYV_URW_FONT_DIR}/${font}.afm)
endforeach()
file(GLOB KYV_CMAP_FILES LIST_DIRECTORIES false ${KYV_CMAP_DIR}/* ${KYV_CMAP_DIR}/*/*)
list(APPEND KYV_RESOURCE_INPUTS ${KYV_CMAP_FILES})

add_custom_command(
  OUTPUT ${KYV_RESOURCE_PDF} ${KYV_RESOURCE_CPP}
  COMMAND kyv_resgen --fonts ${KYV_URW_FONT_DIR} --cmaps ${KYV_CMAP_DIR}
          --cmyk ${KYV_CMYK_PROFILE} --pdf ${KYV_RESOURCE_PDF} --cpp ${KYV_RESOURCE_CPP}
  DEPENDS kyv_resgen ${KYV_RESOURCE_INPUTS}
  COMMENT "Generating the built-in resource file"
  VERBATIM)

# The source pulls the PDF file in with .incbin, which the compiler's
# dependency scan does not see.
target_sources(kyv_pdf PRIVATE ${KYV_RESOURCE_CPP})
set_source_files_properties(${KYV_RESOURCE_CPP} PROPERTIES
  GENERATED TRUE OBJECT_DEPENDS ${KYV_RESOURCE_PDF})

# The grid of the transform from the built-in CMYK profile to sRGB, made once
# a build by the Little CMS the program links with (a second or so).
add_executable(kyv_cmsgridgen tools/cmsgrid/CMYKGridGenerator.cpp)
target_link_libraries(kyv_cmsgridgen PRIVATE PkgConfig::LCMS2)
target_include_directories(kyv_cmsgridgen PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(kyv_cmsgridgen PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KYV_WARNINGS}>)
set(KYV_CMYK_GRID_BIN ${KYV_RESOURCE_DIR}/BuiltinCMYKToSRGB.grid)
set(KYV_CMYK_GRID_CPP ${KYV_RESOURCE_DIR}/BuiltinCMYKToSRGBGrid.cpp)
add_custom_command(
  OUTPUT ${KYV_CMYK_GRID_BIN} ${KYV_CMYK_GRID_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KYV_RESOURCE_DIR}
  COMMAND kyv_cmsgridgen --cmyk ${KYV_CMYK_PROFILE} --bin ${KYV_CMYK_GRID_BIN} --cpp ${KYV_CMYK_GRID_CPP}
  DEPENDS kyv_cmsgridgen ${KYV_CMYK_PROFILE}
  COMMENT "Generating the built-in CMYK to sRGB grid"
  VERBATIM)
target_sources(kyv_pdf PRIVATE ${KYV_CMYK_GRID_CPP})
set_source_files_properties(${KYV_CMYK_GRID_CPP} PROPERTIES
  GENERATED TRUE OBJECT_DEPENDS ${KYV_CMYK_GRID_BIN})

# Little CMS's reversed sRGB curve where the matrix-shaper optimisation
# samples it, made once a build by the Little CMS the program links with.
add_executable(kyv_srgbcurvegen tools/cmsgrid/SRGBCurveGenerator.cpp)
target_link_libraries(kyv_srgbcurvegen PRIVATE PkgConfig::LCMS2)
target_include_directories(kyv_srgbcurvegen PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(kyv_srgbcurvegen PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KYV_WARNINGS}>)
set(KYV_SRGB_CURVE_CPP ${KYV_RESOURCE_DIR}/BuiltinSRGBCurve.cpp)
add_custom_command(
  OUTPUT ${KYV_SRGB_CURVE_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KYV_RESOURCE_DIR}
  COMMAND kyv_srgbcurvegen --cpp ${KYV_SRGB_CURVE_CPP}
  DEPENDS kyv_srgbcurvegen
  COMMENT "Generating the reversed sRGB curve"
  VERBATIM)
target_sources(kyv_pdf PRIVATE ${KYV_SRGB_CURVE_CPP})
set_source_files_properties(${KYV_SRGB_CURVE_CPP} PROPERTIES GENERATED TRUE)
