#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

// A later conversion asking again, through a provider of its own and in
// another order, gets the answer the first one got; requests that differ in
// weight, slant or code points alone keep answers of their own.
TEST(SystemFontProvider, RequestsAskedAgainGetTheSameAnswers) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  struct Case {
    const char* name;
    std::vector<UInt32> code_points;
  };
  const Case cases[] = {{"Arial", {}},          {"Arial,Bold", {}},         {"Arial,Italic", {}},
                        {"Arial", {0x4E2D}},    {"Times New Roman", {}},    {"CourierNewPS-ItalicMT", {}},
                        {"Arial", {0x10FFFD}},  {"NoSuchFamilyAtAll", {}}};
  auto ask = [](const Case& c) {
    SystemFontProvider provider;
    FontDescription request;
    request.ParseName(c.name);
    auto match = provider.Match(request, c.code_points);
    if (!match) return std::string("none");
    return match->font.path + "#" + std::to_string(match->font.index) + (match->covers_all ? " all " : " part ") +
           std::to_string(match->score) + " " + std::to_string(match->font.coverage.TotalCount());
  };
  std::vector<std::string> first;
  for (const Case& c : cases) first.push_back(ask(c));
  for (size_t i = std::size(cases); i-- > 0;) EXPECT_EQ(ask(cases[i]), first[i]) << cases[i].name;
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[0], first[2]);
  EXPECT_NE(first[0], first[6]);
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

namespace {

TEST(SubstitutionRanking, NameWeightAndFamilyRules) {
  const SubstitutionWeights& w = kPdfSubstitutionWeights;
  EXPECT_EQ(w.Max(), 1401 + 2000 + 400 + 200 + 400 + 16384);
  EXPECT_EQ(kLayoutSubstitutionWeights.italic, 901);
  EXPECT_EQ(kLayoutSubstitutionWeights.weight, 900);
  // The same name but for spaces, "+", "-", case and a shared "Adobe".
  EXPECT_EQ(SubstitutionNameScore("Times New Roman", "TimesNewRoman", true, w), w.Name());
  EXPECT_EQ(SubstitutionNameScore("Adobe Garamond", "AdobeGaramond-Pro", false, w), -1);
  EXPECT_EQ(SubstitutionNameScore("Adobe Garamond Pro", "AdobeGaramond-Pro", false, w), w.Name());
  // Other names count by likeness, only when allowed, and never across
  // the symbol fonts' border.
  const Int32 alike = SubstitutionNameScore("Liberation Sans Narrow", "LiberationSans", true, w);
  EXPECT_GT(alike, 0);
  EXPECT_LT(alike, w.Name());
  EXPECT_EQ(SubstitutionNameScore("Liberation Sans Narrow", "LiberationSans", false, w), -1);
  EXPECT_EQ(SubstitutionNameScore("Wingdings", "Arial", true, w), -1);
  EXPECT_GT(SubstitutionNameScore("Arial", "Helvetica", true, w), 0);  // Helvetica's stand-in

  EXPECT_EQ(SubstitutionFamily(""), "Arial");
  EXPECT_EQ(SubstitutionFamily("Times"), "Times New Roman");
  EXPECT_EQ(SubstitutionFamily("Times-Roman"), "Times New Roman");
  EXPECT_EQ(SubstitutionFamily("ArialUnicode"), "Arial Unicode MS");
  EXPECT_EQ(SubstitutionFamily("wingdings3"), "Wingdings 3");
  EXPECT_EQ(SubstitutionFamily("Garamond"), "Garamond");

  EXPECT_EQ(SubstitutionWeight(kWeightRegular), 400);
  EXPECT_EQ(SubstitutionWeight(kWeightMedium), 500);
  EXPECT_EQ(SubstitutionWeight(kWeightBold), 700);
  EXPECT_EQ(SubstitutionWeight(kWeightUltraBlack), 900);
}

// What the ranking chooses among the fonts scripts/install-deps.sh installs.
TEST(SubstitutionRanking, ChoosesByTheWeightsAndFallsBackToTheSystemsChoice) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  SystemFontProvider provider;
  struct Case {
    const char* name;
    std::set<std::string> families;
    bool bold;
    bool italic;
    bool perfect;
  };
  const Case cases[] = {
      // Through the metric alias of the family: a perfect score.
      {"Arial,Bold", {"Liberation Sans"}, true, false, true},
      {"Arial,BoldItalic", {"Liberation Sans"}, true, true, true},
      {"Times New Roman", {"Liberation Serif"}, false, false, true},
      {"Helvetica-Bold", {"Liberation Sans", "Nimbus Sans"}, true, false, true},
      // Not installed and like no installed name: the face the system's
      // own matching would use, the default sans.
      {"Qwzxv", {"DejaVu Sans", "Liberation Sans", "Noto Sans"}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontDescription request;
    request.ParseName(c.name);
    auto match = provider.Rank(request, {'A', 'b'});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(c.families.count(match->font.family), 1u) << match->font.family;
    EXPECT_EQ(match->font.weight >= 700, c.bold);
    EXPECT_EQ(match->font.italic, c.italic);
    EXPECT_TRUE(match->covers_all);
    EXPECT_EQ(match->score == 0, c.perfect) << match->score;
  }

  // A family that is not installed, when no other may stand in: none.
  FontDescription strict;
  strict.ParseName("Qwzxv");
  strict.DisallowFallback();
  EXPECT_FALSE(provider.Rank(strict, {'A'}).has_value());
}

TEST(SubstitutionRanking, CoverageOutweighsTheName) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kCjkCollection);
  SystemFontProvider provider;
  FontDescription request;
  request.ParseName("Arial");
  auto cjk = provider.Rank(request, {0x4E2D, 0x6587});
  ASSERT_TRUE(cjk.has_value());
  EXPECT_TRUE(cjk->covers_all);
  EXPECT_TRUE(cjk->font.coverage.Contains(0x4E2D));
  EXPECT_NE(cjk->font.family, "Liberation Sans");

  // No name and Japanese text: a face that covers it.
  FontDescription nameless;
  auto japanese = provider.Rank(nameless, {0x3042, 0x65E5});
  ASSERT_TRUE(japanese.has_value());
  EXPECT_TRUE(japanese->covers_all);

  // The family has the letter: it stays.
  auto cyrillic = provider.Rank(request, {0x0416});
  ASSERT_TRUE(cyrillic.has_value());
  EXPECT_EQ(cyrillic->font.family, "Liberation Sans");

  // Nothing covers the code point: the best partial face, flagged.
  auto none = provider.Rank(request, {'A', 0x10FFFD});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->covers_all);
}

}  // namespace
