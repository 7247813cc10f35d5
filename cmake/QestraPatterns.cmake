# Compiles the built-in British English hyphenation patterns into kyv_qestra:
# the committed pattern file becomes a byte array in a generated source,
# rewritten only when the file changes.
set(KYV_HYPH_SOURCE ${CMAKE_SOURCE_DIR}/Qestra/global/hyph-en-gb.tex)
set(KYV_HYPH_CPP ${CMAKE_BINARY_DIR}/generated/QestraBuiltinPatterns.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KYV_HYPH_SOURCE})
file(READ ${KYV_HYPH_SOURCE} kyv_hyph_hex HEX)
file(SIZE ${KYV_HYPH_SOURCE} kyv_hyph_size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," kyv_hyph_bytes "${kyv_hyph_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" kyv_hyph_bytes "${kyv_hyph_bytes}")
file(WRITE ${KYV_HYPH_CPP}.tmp
"// Generated from Qestra/global/hyph-en-gb.tex; do not edit.\n"
"#include <cstddef>\n"
"namespace kyv::Qestra {\n"
"extern const unsigned char kBuiltinHyphenPatterns[] = {\n${kyv_hyph_bytes}0x00};\n"
"extern const std::size_t kBuiltinHyphenPatternsSize = ${kyv_hyph_size};\n"
"}  // namespace kyv::Qestra\n")
configure_file(${KYV_HYPH_CPP}.tmp ${KYV_HYPH_CPP} COPYONLY)
target_sources(kyv_qestra PRIVATE ${KYV_HYPH_CPP})
