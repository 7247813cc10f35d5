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

inline std::vector<kyv::UInt8> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<kyv::UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool Exists(const char* path) { return std::ifstream(path).good(); }

}  // namespace kyv_test_fonts

#define KYV_REQUIRE_FONT(path)                                                      \
  do {                                                                              \
    if (!kyv_test_fonts::Exists(path)) GTEST_SKIP() << path << " is not installed"; \
  } while (0)
