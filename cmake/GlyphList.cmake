# The Adobe Glyph List and the ZapfDingbats glyph list (Debian package aglfn),
# turned into sorted C++ tables at build time and linked into kyv_pdf.
if(NOT TARGET kyv_pdf)
  return()
endif()
set(KYV_AGL_FILE /usr/share/aglfn/glyphlist.txt CACHE FILEPATH "The Adobe Glyph List")
set(KYV_ZAPF_FILE /usr/share/aglfn/zapfdingbats.txt CACHE FILEPATH "The ZapfDingbats glyph list")
foreach(input ${KYV_AGL_FILE} ${KYV_ZAPF_FILE})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${input} is missing: run scripts/install-deps.sh (aglfn)")
  endif()
endforeach()
set(KYV_GLYPHLIST_CPP ${CMAKE_BINARY_DIR}/generated/GlyphListData.cpp)
add_custom_command(
  OUTPUT ${KYV_GLYPHLIST_CPP}
  COMMAND ${CMAKE_COMMAND} -DAGL=${KYV_AGL_FILE} -DZAPF=${KYV_ZAPF_FILE}
          -DOUT=${KYV_GLYPHLIST_CPP} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GlyphListGen.cmake
  DEPENDS ${KYV_AGL_FILE} ${KYV_ZAPF_FILE} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GlyphListGen.cmake
  COMMENT "Generating the glyph-list tables"
  VERBATIM)
target_sources(kyv_pdf PRIVATE ${KYV_GLYPHLIST_CPP})
