# Script mode: turns the Adobe Glyph List and the ZapfDingbats list (name;XXXX
# lines) into C++ tables. Entries with several code points keep the first.
# Usage: cmake -DAGL=... -DZAPF=... -DOUT=... -P GlyphListGen.cmake
cmake_policy(SET CMP0007 NEW)
function(kyv_glyph_table file var out)
  # Semicolons separate CMake list items: the fields are rejoined with a
  # space, which sorts before every name character, so that the lines sort
  # in the byte order of their names
  # and comment lines (which may hold brackets) go first.
  file(READ ${file} content)
  string(REGEX REPLACE "#[^\n]*" "" content "${content}")
  string(REPLACE ";" " " content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  list(FILTER lines INCLUDE REGEX "^[A-Za-z0-9_.]+ [0-9A-Fa-f]")
  list(SORT lines)
  set(text "const GlyphListEntry ${var}[] = {\n")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_.]+) ([0-9A-Fa-f]+)")
      string(APPEND text "    {\"${CMAKE_MATCH_1}\", 0x${CMAKE_MATCH_2}},\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  string(APPEND text "};\nconst Int32 ${var}_size = ${count};\n\n")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

kyv_glyph_table(${AGL} gl_adobe_glyph_list agl)
kyv_glyph_table(${ZAPF} gl_zapf_dingbats_list zapf)
file(WRITE ${OUT}.tmp "// Generated at build time from the Adobe Glyph List; do not edit.\n"
  "#include \"PDF/Font/GlyphList.h\"\n\nnamespace kyv {\nnamespace PDF {\n\n"
  "${agl}${zapf}}  // namespace PDF\n}  // namespace kyv\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
