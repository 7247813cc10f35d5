#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SystemFontProvider.h"
#include "FontTestFiles.h"

using namespace kyv;
using namespace kyv::FontSupport;

namespace {

// What a name resolves to among the fonts scripts/install-deps.sh installs.
TEST(SystemFontProvider, MetricCompatibleSubstitutes) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  SystemFontProvider provider;
  struct Case {
    const char* name;
    std::set<std::string> families;
    bool bold;
    bool italic;
  };
  const Case cases[] = {
      {"Arial", {"Liberation Sans"}, false, false},
      {"Arial,BoldItalic", {"Liberation Sans"}, true, true},
      {"Helvetica-Bold", {"Liberation Sans", "Nimbus Sans"}, true, false},
      {"Times-Bold", {"Liberation Serif", "Nimbus Roman"}, true, false},
      {"Times New Roman", {"Liberation Serif"}, false, false},
      {"CourierNewPS-ItalicMT", {"Liberation Mono"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontDescription request;
    request.ParseName(c.name);
    auto match = provider.Match(request);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(c.families.count(match->font.family), 1u) << match->font.family;
    EXPECT_EQ(match->font.weight >= 700, c.bold);
    EXPECT_EQ(match->font.italic, c.italic);
    EXPECT_TRUE(match->covers_all);
    EXPECT_TRUE(match->font.coverage.Contains('A'));
  }
}

TEST(SystemFontProvider, CodePointsOutsideTheFamilyPickACoveringFont) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kCjkCollection);
  SystemFontProvider provider;
  FontDescription request;
  request.ParseName("Arial");
  auto match = provider.Match(request, {0x4E2D, 0x6587});
  ASSERT_TRUE(match.has_value());
  EXPECT_TRUE(match->covers_all);
  EXPECT_TRUE(match->font.coverage.Contains(0x4E2D));
  EXPECT_NE(match->font.family, "Liberation Sans");

  // A Cyrillic letter stays with the requested family, which has it.
  auto cyrillic = provider.Match(request, {0x0416});
  ASSERT_TRUE(cyrillic.has_value());
  EXPECT_EQ(cyrillic->font.family, "Liberation Sans");

  // A code point no installed font has: the best partial match, flagged.
  auto none = provider.Match(request, {'A', 0x10FFFD});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->covers_all);
}

TEST(SystemFontProvider, FacesComeThroughTheLibraryCache) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  auto lib = std::make_shared<FT::FreeTypeLibrary>();
  SystemFontProvider provider(lib);
  EXPECT_EQ(provider.GetName().ToStdString(), "SystemFontProvider");
  FontDescription request;
  request.ParseName("Arial,Bold");
  request.AddText("Hello");
  auto face = provider.GetFace(request, 12 * 64, 72);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetFamilyName(), "Liberation Sans");
  EXPECT_EQ(face->GetStyleName(), "Bold");
  EXPECT_EQ(provider.GetFace(request, 12 * 64, 72), face);
  auto by_name = provider.GetFaceByName("Times New Roman", 12 * 64, 72);
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name->GetFamilyName(), "Liberation Serif");

  auto cjk_lib = std::make_shared<FT::FreeTypeLibrary>();
  FontDescription han;
  const UInt32 cp = 0x4E00;
  han.AddCodePoints(&cp, 1);
  auto cjk = SystemFontProvider(cjk_lib).GetFace(han, 12 * 64, 72);
  if (kyv_test_fonts::Exists(kyv_test_fonts::kCjkCollection)) {
    ASSERT_NE(cjk, nullptr);
    EXPECT_TRUE(cjk->HasCharacter(0x4E00));
  }
}

TEST(SystemFontProvider, ListsInstalledFontsAndFolders) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  SystemFontProvider provider;
  bool found = false;
  for (const SystemFont& f : provider.ListFonts()) {
    found = found || f.path == kyv_test_fonts::kSansRegular;
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(SystemFontProvider::GetFontFolders().empty());
  EXPECT_EQ(WeightFromOpenType(400), 500u);
  EXPECT_EQ(WeightToOpenType(500), 400u);
  EXPECT_EQ(WeightToOpenType(700), 700u);
}

}  // namespace
