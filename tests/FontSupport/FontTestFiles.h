/*
 * Gives the font tests their file paths, a whole-file reader, a skip macro and a font patched in
 * memory. A test guards itself with the macro first and then reads or opens the file.
 */
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Types.h"

// Fonts that scripts/install-deps.sh installs.
namespace kyv_test_fonts {

inline const char* kSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char* kSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kCjkCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A file that cannot be opened yields an empty vector, not an error.
inline std::vector<kyv::UInt8> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<kyv::UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool Exists(const char* path) { return std::ifstream(path).good(); }

// Liberation Sans with every character map relabelled as a Windows symbol
// map (3,0): a symbol font whose codes sit at their byte values.
inline std::vector<kyv::UInt8> SymbolFlavouredFont() {
  // Needs kSansRegular to be installed, since the header bytes are indexed directly.
  std::vector<kyv::UInt8> font = ReadFile(kSansRegular);
  // Font files store numbers with the high byte first: bytes 0x00 0x03 read as 3.
  auto u16 = [&](size_t at) { return (kyv::UInt32(font[at]) << 8) | font[at + 1]; };
  auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
  const kyv::UInt32 tables = u16(4);
  for (kyv::UInt32 t = 0; t < tables; ++t) {
    // Table records of 16 bytes follow a 12-byte header, so table 2 is described at byte 44.
    const size_t rec = 12 + 16 * t;
    if (u32(rec) != 0x636D6170) continue;  // 'cmap'
    const size_t cmap = u32(rec + 8);
    const kyv::UInt32 maps = u16(cmap + 2);
    for (kyv::UInt32 m = 0; m < maps; ++m) {
      // The 8-byte encoding records start 4 bytes into the table; their first four bytes hold
      // platform and encoding.
      const size_t enc = cmap + 4 + 8 * m;
      font[enc] = 0;
      font[enc + 1] = 3;
      font[enc + 2] = 0;
      font[enc + 3] = 0;
    }
  }
  return font;
}

}  // namespace kyv_test_fonts

// GTEST_SKIP returns from the enclosing function, so use this directly in a test body.
#define KYV_REQUIRE_FONT(path)                                                      \
  do {                                                                              \
    if (!kyv_test_fonts::Exists(path)) GTEST_SKIP() << path << " is not installed"; \
  } while (0)
