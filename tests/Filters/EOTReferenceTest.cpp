// Embedded OpenType fonts made or read by independent tools: mkeot wraps a
// real font, and libeot decodes what the tests' own MicroType Express encoder
// writes, so that encoder and decoder cannot share one misreading.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "Filters/EmbeddedOpenTypeDecode.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "MTXTestEncoder.h"
#include "MTXTestFonts.h"

#ifdef KYV_HAVE_LIBEOT
extern "C" {
#include <libeot/libeot.h>
}
#endif

namespace kyv {
namespace Filters {
namespace {

using mtxtest::Bytes;

Bytes Decode(const Bytes& eot, bool* ok) {
  auto mem = std::make_unique<MemoryFilter>(static_cast<UInt32>(eot.size()), false);
  {
    FilterWriter w(*mem);
    w.WriteBuffer(eot.data(), static_cast<UInt32>(eot.size()));
    w.Flush();
  }
  mem->SetAsInputFilter();
  EmbeddedOpenTypeDecode dec(std::move(mem), 256);
  dec.Process();
  const std::vector<UChar>* font = dec.GetDecodedFont();
  *ok = font != nullptr;
  return font ? Bytes(font->begin(), font->end()) : Bytes();
}

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EOTReferenceTest, MkeotWrapsARealFont) {
  if (std::system("command -v mkeot >/dev/null 2>&1") != 0 || !std::filesystem::exists(kFont))
    GTEST_SKIP() << "mkeot (eot-utils) or DejaVuSans.ttf not installed";
  std::string out = (std::filesystem::temp_directory_path() / "kyv-eot-ref.eot").string();
  ASSERT_EQ(std::system(("mkeot " + std::string(kFont) + " > " + out).c_str()), 0);
  Bytes eot = ReadFile(out);
  std::filesystem::remove(out);
  bool ok;
  Bytes font = Decode(eot, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(font, ReadFile(kFont));
}

#ifdef KYV_HAVE_LIBEOT
TEST(EOTReferenceTest, LibeotReadsTheTestEncodersFonts) {
  using namespace mtxfonts;
  // Padding the streams makes the encoder use copies and the run-length stage.
  TrueTypeCase c = CompactTrueType(kTrueTypeOrder);
  Bytes eot = CompressedEot(c);
  bool ok;
  Bytes ours = Decode(eot, &ok);
  ASSERT_TRUE(ok);
  uint8_t* theirs = nullptr;
  unsigned theirs_size = 0;
  EOTMetadata meta;
  ASSERT_EQ(EOT2ttf_buffer(eot.data(), static_cast<unsigned>(eot.size()), &meta, &theirs,
                           &theirs_size),
            EOT_SUCCESS);
  Bytes reference(theirs, theirs + theirs_size);
  EOTfreeBuffer(theirs);
  EOTfreeMetadata(&meta);
  std::map<std::string, Bytes> a = mtxfonts::TablesOf(ours), b = mtxfonts::TablesOf(reference);
  ASSERT_EQ(a.size(), kTrueTypeOrder.size());
  // The three streams decompress alike; libeot writes glyphs without flag
  // repeats (so loca differs with them) and drops hdmx, so those are
  // checked against hand-made values in the decoder's own tests instead.
  for (const std::string& tag : kTrueTypeOrder) {
    if (tag == "head" || tag == "glyf" || tag == "loca" || tag == "hdmx") continue;
    EXPECT_EQ(a[tag], b[tag]) << tag;
  }
  EXPECT_EQ(a["cvt "], (Bytes{0x00, 0x05, 0x00, 0x03, 0xFF, 0x12}));
  // The glyph's instructions, from the push and code streams, agree.
  ASSERT_GE(b["glyf"].size(), 20u);
  EXPECT_EQ(Bytes(a["glyf"].begin(), a["glyf"].begin() + 20),
            Bytes(b["glyf"].begin(), b["glyf"].begin() + 20));
}
#endif

}  // namespace
}  // namespace Filters
}  // namespace kyv
