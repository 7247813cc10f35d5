# The single-byte code page tables of font support, generated at build time
# from ICU's converters (libicu-dev) and the encodings of the URW Type 1 fonts
# (fonts-urw-base35), and compiled into kyv_fontsupport.
set(KYV_CPGEN_STANDARD_FONT /usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1 CACHE FILEPATH
  "Type 1 font whose built-in encoding is Adobe StandardEncoding")
set(KYV_CPGEN_SYMBOL_FONT /usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1 CACHE FILEPATH
  "Type 1 font with the Symbol encoding")
foreach(input ${KYV_CPGEN_STANDARD_FONT} ${KYV_CPGEN_SYMBOL_FONT})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${input} is missing: run scripts/install-deps.sh (fonts-urw-base35)")
  endif()
endforeach()

add_executable(kyv_cpgen tools/cpgen/CodePageGenerator.cpp)
target_compile_options(kyv_cpgen PRIVATE ${KYV_WARNINGS})
target_link_libraries(kyv_cpgen PRIVATE Freetype::Freetype ICU::uc ICU::data)

set(KYV_CODEPAGE_CPP ${CMAKE_BINARY_DIR}/generated/CodePageData.cpp)
add_custom_command(OUTPUT ${KYV_CODEPAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kyv_cpgen ${KYV_CODEPAGE_CPP} ${KYV_CPGEN_STANDARD_FONT} ${KYV_CPGEN_SYMBOL_FONT}
  DEPENDS kyv_cpgen ${KYV_CPGEN_STANDARD_FONT} ${KYV_CPGEN_SYMBOL_FONT}
  COMMENT "Generating the single-byte code page tables")
target_sources(kyv_fontsupport PRIVATE ${KYV_CODEPAGE_CPP})
