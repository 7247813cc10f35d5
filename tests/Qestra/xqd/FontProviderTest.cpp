// The engine's font providers, the text-editing web-font provider with a
// fake fetcher, and the bridge that embeds a provider's face as a new font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/WebFontProvider.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::WriteTemp;
using test::XqdTest;

class NamedProvider : public FontSupport::iFontProvider {
public:
  explicit NamedProvider(const char* name, std::string file = "") : m_name(name), m_file(std::move(file)) {}
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontDescription&, UInt32, UInt32) override {
    ++asked;
    if (m_file.empty()) return nullptr;
    return FT::GetGlobalLibrary()->OpenFaceFromFile(StringRef(m_file.c_str()));
  }
  StringRef GetName() const override { return StringRef(m_name); }
  int asked = 0;

private:
  const char* m_name;
  std::string m_file;
};

std::vector<std::string> ProviderNames() {
  std::vector<std::string> names;
  for (const auto& p : xqFontProvidersList()) names.push_back(p->GetName().ToStdString());
  return names;
}

TEST_F(XqdTest, ProviderListHoldsTheWebProviderAndInsertsAfterSystemOnes) {
  xqFontProvidersInit(false);
  // The installed fonts come last, behind the web provider.
  EXPECT_EQ(ProviderNames(), (std::vector<std::string>{"TextEditWebFontProvider", "SystemFontProvider"}));
  EXPECT_NE(xqFontProvidersWebProvider(), nullptr);
  xqFontProvidersInit(false);  // kept
  EXPECT_EQ(ProviderNames().size(), 2u);
  // A provider added later is asked before the installed fonts.
  xqFontProvidersAdd(std::make_shared<NamedProvider>("Added"));
  EXPECT_EQ(ProviderNames(),
            (std::vector<std::string>{"TextEditWebFontProvider", "Added", "SystemFontProvider"}));

  xqFontProvidersFree();
  xqFontProvidersAdd(std::make_shared<NamedProvider>("A"));
  xqFontProvidersAdd(std::make_shared<NamedProvider>("B"));
  EXPECT_EQ(ProviderNames(), (std::vector<std::string>{"A", "B"}));
  xqFontProvidersAdd(std::make_shared<NamedProvider>("New"));
  EXPECT_EQ(ProviderNames(), (std::vector<std::string>{"A", "New", "B"}));
  xqFontProvidersAdd(std::make_shared<NamedProvider>("FontConfigFontProvider"));
  xqFontProvidersAdd(std::make_shared<NamedProvider>("Last"));
  EXPECT_EQ(ProviderNames(),
            (std::vector<std::string>{"A", "FontConfigFontProvider", "Last", "New", "B"}));
}

TEST(WebFontProviderTest, WithoutARootOnlyTheDefaultServersIndexIsAsked) {
  FontSupport::TextEditWebFontProvider provider;
  std::vector<std::string> fetched;
  provider.SetFetcher([&](const std::string& url, std::string&) {
    fetched.push_back(url);
    return false;
  });
  FontSupport::FontDescription request("Roboto", 6);
  EXPECT_EQ(provider.GetFace(request, 12, 72), nullptr);
  const std::string root = FontSupport::WebFontProvider::DefaultRootURL();
  EXPECT_EQ(fetched, root.empty() ? std::vector<std::string>{} : std::vector<std::string>{root + "fonts.json"});
  EXPECT_TRUE(provider.SetRootURL("https://fonts.example/"));
  EXPECT_STREQ(provider.GetScheme(), "https:");
  EXPECT_TRUE(provider.SetRootURL("http://fonts.example/"));
  EXPECT_STREQ(provider.GetScheme(), "http:");
  EXPECT_FALSE(provider.SetRootURL("ftp://x/"));
  EXPECT_STREQ(provider.GetScheme(), "http:");
}

TEST(WebFontProviderTest, CatalogueListsFamiliesAndFacesServe) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  auto provider = std::make_shared<FontSupport::TextEditWebFontProvider>(StringRef("https://fonts.example/"));
  std::map<std::string, std::string> files = {
      {"https://fonts.example/fonts.json",
       R"({"families": [{"name": "Roboto", "faces": [{"style": "Regular", "url": "r.ttf"},
                                                     {"style": "Bold", "url": "b.ttf"}]},
                        {"name": "Lato", "faces": []}]})"}};
  std::ifstream in(dejavu, std::ios::binary);
  if (in) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files["https://fonts.example/b.ttf"] = bytes.str();
  }
  std::vector<std::string> asked;
  provider->SetFetcher([&](const std::string& url, std::string& out) {
    asked.push_back(url);
    auto it = files.find(url);
    if (it == files.end()) return false;
    out = it->second;
    return true;
  });
  std::vector<std::string> listing;
  provider->ListFamilies(listing);
  EXPECT_TRUE(listing.empty());  // no catalogue yet
  ASSERT_TRUE(provider->LoadCatalogue());
  provider->ListFamilies(listing);
  EXPECT_EQ(listing, (std::vector<std::string>{"Roboto", "Regular", "Bold", "EndFamily", "Lato", "EndFamily"}));
  if (!in) GTEST_SKIP() << "no DejaVu Sans to serve";
  FontSupport::FontDescription bold("Roboto", 6);
  bold.SetStyleFlags(6);
  EXPECT_NE(provider->GetFace(bold, 12, 72), nullptr);
  EXPECT_EQ(asked.back(), "https://fonts.example/b.ttf");
}

TEST_F(XqdTest, WebFamilyTableGoesToTheReportSink) {
  xqFontProvidersInit(true);
  // Without a URL the provider has no catalogue: an empty table, nothing fetched.
  EXPECT_TRUE(xqWebFontFamilies(nullptr).empty());
}

TEST_F(XqdTest, BridgeEmbedsAProviderFace) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::ifstream(dejavu)) GTEST_SKIP() << "no DejaVu Sans";
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_bridge.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}))
                             .c_str());
  ASSERT_NE(doc, nullptr);
  xqFontProvidersInit(true);
  auto fake = std::make_shared<NamedProvider>("Fake", dejavu);
  xqFontProvidersAdd(fake);
  XQFontRequest request;
  request.family = "DejaVu Sans";
  request.bold = 1;
  request.sansSerif = 1;
  PDF::YzvFont* font = xqGetYzvFontFromKyvFont(doc, request, "Hello", "");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetKind(), PDF::kYzvKindType0);
  EXPECT_GE(xqFontCodeForUnicode(font, 'H'), 1);
  EXPECT_EQ(fake->asked, 1);  // found without the fallback flag
  std::vector<uint16_t> codes;
  xqFontRequestStyleCodes(request, &codes);
  EXPECT_EQ(codes, (std::vector<uint16_t>{6}));
  XQFontRequest serif;
  serif.family = "Foo-SemiboldItalic";
  xqFontRequestStyleCodes(serif, &codes);
  EXPECT_EQ(codes, (std::vector<uint16_t>{64, 16, 5, 6}));
  xqDocFree(doc);
}

// Remembers what each request asked for, and serves no face.
class RecordingProvider : public FontSupport::iFontProvider {
public:
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontDescription& description, UInt32,
                                            UInt32) override {
    asked.push_back({description.GetName().ToStdString(), description.IsBold(), description.IsItalic(),
                     description.HasStyleFlags(FontSupport::kStyleSerif),
                     description.HasStyleFlags(FontSupport::kStyleMonospace)});
    return nullptr;
  }
  StringRef GetName() const override { return StringRef("Recording"); }
  struct Request {
    std::string family;
    bool bold;
    bool italic;
    bool serif = false;
    bool mono = false;
  };
  std::vector<Request> asked;
};

TEST_F(XqdTest, StyleAndTextRequestsTakeTheirStyleFromTheFontOrTheFlags) {
  XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_style_requests.pdf",
                                         test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] "
                                                        "/Resources << /Font << /F1 4 0 R >> >> >>",
                                                        "<< /Type /Font /Subtype /Type1 /BaseFont "
                                                        "/Helvetica-BoldOblique /Encoding /WinAnsiEncoding >>"}))
                             .c_str());
  ASSERT_NE(doc, nullptr);
  PDF::YzvFont* bold_italic = xqFontLoad(doc, "Helvetica-BoldOblique", 0);
  ASSERT_NE(bold_italic, nullptr);
  xqFontProvidersInit(true);
  auto recording = std::make_shared<RecordingProvider>();
  xqFontProvidersAdd(recording);

  // The first ask of each request carries the request's family and style.
  struct Case {
    std::function<PDF::YzvFont*()> request;
    const char* family;
    bool bold;
    bool italic;
  } cases[] = {
      {[&] { return xqFontFromStyle(doc, "Quattro", bold_italic, "a"); }, "Quattro", true, true},
      {[&] { return xqFontFromStyle(doc, "Quattro", nullptr, "a"); }, "Quattro", false, false},
      {[&] { return xqFontForText(doc, nullptr, bold_italic, 1); }, "Helvetica", true, false},
      {[&] { return xqFontForText(doc, nullptr, bold_italic, 2); }, "Helvetica", false, true},
  };
  for (const Case& c : cases) {
    recording->asked.clear();
    c.request();  // a system provider may serve a face after it
    ASSERT_FALSE(recording->asked.empty()) << c.family;
    const auto& first = recording->asked.front();
    EXPECT_NE(first.family.find(c.family), std::string::npos) << first.family;
    EXPECT_EQ(first.bold, c.bold) << c.family;
    EXPECT_EQ(first.italic, c.italic) << c.family;
  }
  EXPECT_EQ(xqFontForText(nullptr, nullptr, bold_italic, 1), nullptr);
  xqFontProvidersInit(true);
  xqDocFree(doc);
}

// A stand-in for letters a font lacks keeps the font's class, as its
// descriptor's flags tell it, else its name: the face asked for, from the
// font itself, is serif, fixed pitch or neither. A fixed-pitch flag on a
// font whose widths vary is not believed (a producer marks Arial Unicode
// MS so), nor is a missing serif bit against a serif name.
TEST_F(XqdTest, AStandInForMissingLettersIsAskedInTheFontsClass) {
  const std::string varying = "/FirstChar 32 /LastChar 35 /Widths [278 556 667 500]";
  const std::string even = "/FirstChar 32 /LastChar 35 /Widths [600 600 600 600]";
  struct Case {
    const char* name;
    int flags;  // the descriptor's, -1 for none
    const std::string* widths;
    bool serif;
    bool mono;
  } cases[] = {
      {"ArialUnicodeMS", 33, &varying, false, false}, {"ArialUnicodeMS", -1, &varying, false, false},
      {"MyriadPro-Regular", 32, &varying, false, false}, {"Quux", 34, &varying, true, false},
      {"Quux", 32, &varying, false, false},          {"Quux", 33, &even, false, true},
      {"TimesNewRomanPSMT", 32, &varying, true, false}, {"Arial", 34, &varying, true, false},
      {"CourierNewPSMT", 32, &even, false, true},    {"QuuxSans", -1, &varying, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] "
                                        "/Resources << /Font << /F1 4 0 R >> >> >>"};
    std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /" + std::string(c.name) + " " + *c.widths +
                       " /Encoding /WinAnsiEncoding";
    if (c.flags >= 0) font += " /FontDescriptor 5 0 R";
    objects.push_back(font + " >>");
    if (c.flags >= 0) {
      objects.push_back("<< /Type /FontDescriptor /FontName /" + std::string(c.name) + " /Flags " +
                        std::to_string(c.flags) + " /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 "
                        "/Descent -200 /CapHeight 700 /StemV 80 >>");
    }
    XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_class_requests.pdf", test::MakePdf(objects)).c_str());
    ASSERT_NE(doc, nullptr);
    PDF::YzvFont* own = xqFontLoad(doc, c.name, 0);
    ASSERT_NE(own, nullptr);
    xqFontProvidersInit(true);
    auto recording = std::make_shared<RecordingProvider>();
    xqFontProvidersAdd(recording);
    // Cyrillic, which the font's encoding lacks: the stand-in path that
    // Set Bold, Set Font and Translate Import share.
    const ichar zhe[] = {0x0416, 0};
    xqFontForCharacters(doc, c.name, zhe, own, 0);
    ASSERT_FALSE(recording->asked.empty());
    EXPECT_EQ(recording->asked.front().serif, c.serif);
    EXPECT_EQ(recording->asked.front().mono, c.mono);
    // A face asked for by the font's name alone, with the font to take the
    // class from (Set Bold's search by style names), asks the same.
    recording->asked.clear();
    xqFontForCharacters(doc, (std::string(c.name) + "-Bold").c_str(), zhe, nullptr, -1, 0, own);
    ASSERT_FALSE(recording->asked.empty());
    EXPECT_EQ(recording->asked.front().serif, c.serif);
    EXPECT_EQ(recording->asked.front().mono, c.mono);
    xqFontProvidersInit(true);
    xqDocFree(doc);
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::XqdTest;

TEST(FontRequestTest, FlagsFromTheName) {
  const XQFontRequest mono = xqFontRequestFromName("DejaVu Sans Mono");
  EXPECT_TRUE(mono.fixedPitch);
  EXPECT_TRUE(mono.sansSerif);
  const XQFontRequest serif = xqFontRequestFromName("Noto Serif");
  EXPECT_FALSE(serif.sansSerif);
  EXPECT_FALSE(serif.fixedPitch);
}

// The class a family is read in: known families before the words of the
// name, fixed pitch before the rest; a descriptor's set bits before all;
// a descriptor's missing serif bit only where the name tells nothing.
TEST(FontRequestTest, TheClassOfAFamilyFromItsFlagsAndName) {
  using C = XQFontClass;
  const struct {
    const char* name;
    int64_t flags;
    XQFontClass want;
  } cases[] = {
      {"ArialUnicodeMS", -1, C::sans},        {"EAAAAA+ArialUnicodeMS-Bold", -1, C::sans},
      {"Helvetica-Oblique", -1, C::sans},    {"MyriadPro-Bold", -1, C::sans},
      {"Verdana", -1, C::sans},              {"Gill Sans MT", -1, C::sans},
      {"Segoe UI", -1, C::sans},             {"Lucida Sans Unicode", -1, C::sans},
      {"FrutigerLTStd-Roman", -1, C::sans},  {"Calibri,Bold", -1, C::sans},
      {"TimesNewRomanPS-BoldMT", -1, C::serif}, {"Georgia", -1, C::serif},
      {"Book Antiqua", -1, C::serif},        {"MinionPro-Regular", -1, C::serif},
      {"Palatino-Roman", -1, C::serif},      {"Cambria", -1, C::serif},
      {"Courier-Bold", -1, C::mono},         {"Consolas", -1, C::mono},
      {"Lucida Console", -1, C::mono},       {"Menlo-Regular", -1, C::mono},
      {"DejaVu Sans Mono", -1, C::mono},     {"Noto Serif", -1, C::serif},
      {"MS Sans Serif", -1, C::sans},        {"QuuxGrotesk", -1, C::sans},
      {"Quux", -1, C::unknown},              {"", -1, C::unknown},
      // Set bits win over the name; a clear serif bit only over nothing.
      {"Arial", 2 | 32, C::serif},           {"Quux", 1 | 32, C::mono},
      {"Quux", 2 | 32, C::serif},            {"Quux", 32, C::sans},
      {"Quux", 4, C::unknown},               {"Times-Roman", 32, C::serif},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(int(xqFontClassOfName(c.name, c.flags)), int(c.want)) << c.name << " " << c.flags;
  }
  // A request by name takes the class: a sans family asks for no serif
  // face, a fixed-pitch one for a fixed-pitch face.
  EXPECT_TRUE(xqFontRequestFromName("ArialUnicodeMS").sansSerif);
  EXPECT_TRUE(xqFontRequestFromName("Courier New").fixedPitch);
  EXPECT_FALSE(xqFontRequestFromName("Georgia").sansSerif);
  std::vector<uint16_t> codes;
  xqFontRequestStyleCodes(xqFontRequestFromName("MyriadPro-Bold"), &codes);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), uint16_t(64)), 0);
}

// A language tag names the CJK faces' language by its subtags, whatever
// their case or separator; a script subtag outranks the region.
TEST(FontRequestTest, TheLanguageATagNamesForCJKFaces) {
  const struct {
    const char* tag;
    int32_t language;
  } cases[] = {{"zh-TW", FontSupport::kLangTraditionalChinese},  {"zh-Hant", FontSupport::kLangTraditionalChinese},
               {"zh_hk", FontSupport::kLangHongKongChinese},     {"zh-Hant-MO", FontSupport::kLangHongKongChinese},
               {"zh-Hans-HK", FontSupport::kLangSimplifiedChinese}, {"zh", FontSupport::kLangSimplifiedChinese},
               {"ZH-cn", FontSupport::kLangSimplifiedChinese},   {"ja-JP", FontSupport::kLangJapanese},
               {"ko", FontSupport::kLangKorean},                 {"zha", FontSupport::kLangNone},
               {"en-TW", FontSupport::kLangNone},                {"", FontSupport::kLangNone},
               {nullptr, FontSupport::kLangNone}};
  for (const auto& c : cases) EXPECT_EQ(xqFontLanguageOfTag(c.tag), c.language) << (c.tag ? c.tag : "null");
}

// Letters alone name a language where they are one's own: kana Japanese,
// hangul Korean, bopomofo Traditional Chinese (whatever Han characters
// stand beside them); Han characters alone, in or beyond the first plane,
// Simplified Chinese; other letters none.
TEST(FontRequestTest, TheLanguageCJKLettersSuggest) {
  const struct {
    const char16_t* text;
    int32_t language;
  } cases[] = {{u"中文", FontSupport::kLangSimplifiedChinese},   {u"\U00020000", FontSupport::kLangSimplifiedChinese},
               {u"日本語です", FontSupport::kLangJapanese},     {u"한국어", FontSupport::kLangKorean},
               {u"中文ㄅㄆ", FontSupport::kLangTraditionalChinese}, {u"ㄅ", FontSupport::kLangTraditionalChinese},
               {u"ㄅです", FontSupport::kLangJapanese},         {u"Latin é", FontSupport::kLangNone},
               {u"", FontSupport::kLangNone},                   {nullptr, FontSupport::kLangNone}};
  for (const auto& c : cases) {
    EXPECT_EQ(xqFontLettersLanguage(c.text), c.language) << (c.text ? std::u16string(c.text).size() : 0);
  }
}

TEST_F(XqdTest, RequestsPreferTheDocumentsFontsAndEndInTheBridge) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::ifstream(dejavu)) GTEST_SKIP() << "no DejaVu Sans";
  XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_requests.pdf",
                                         test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] "
                                                        "/Resources << /Font << /F1 4 0 R >> >> >>",
                                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                                        "/Encoding /WinAnsiEncoding >>"}))
                             .c_str());
  ASSERT_NE(doc, nullptr);
  xqFontProvidersInit(true);
  auto fake = std::make_shared<NamedProvider>("Fake", dejavu);
  xqFontProvidersAdd(fake);
  // The document's Helvetica shows plain text: no face is asked for.
  PDF::YzvFont* helvetica = xqFontLoad(doc, "Helvetica", 0);
  ASSERT_NE(helvetica, nullptr);
  EXPECT_EQ(helvetica->GetKind(), PDF::kYzvKindSimple);
  EXPECT_EQ(fake->asked, 0);
  // A family the document lacks comes from the providers.
  const ichar cjk[] = {0x4E2D, 0};
  PDF::YzvFont* other = xqFontForWideText(doc, "DejaVu Sans", nullptr, cjk);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetKind(), PDF::kYzvKindType0);
  EXPECT_EQ(fake->asked, 1);
  PDF::YzvFont* standard = xqFontDefault(doc);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(xqGetDefaultEditFont(), standard);
  EXPECT_EQ(xqFontDefault(doc), standard);
  xqSetDefaultEditFont(nullptr);
  xqDocFree(doc);
}

// Serves the first file for a family whose name holds `marker`, the
// second for any other.
class FamilyProvider : public FontSupport::iFontProvider {
public:
  FamilyProvider(std::string marker, std::string named, std::string other)
      : m_marker(std::move(marker)), m_named(std::move(named)), m_other(std::move(other)) {}
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontDescription& description, UInt32,
                                            UInt32) override {
    const bool named = description.GetName().ToStdString().find(m_marker) != std::string::npos;
    return FT::GetGlobalLibrary()->OpenFaceFromFile(StringRef((named ? m_named : m_other).c_str()));
  }
  StringRef GetName() const override { return StringRef("Family"); }

private:
  std::string m_marker, m_named, m_other;
};

// Whether `path` is a font collection whose first member holds CFF
// outlines ("OTTO"), which cannot go into a document as a TrueType program.
bool IsCffCollection(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  if (!in.read(head, sizeof head) || std::string(head, 4) != "ttcf") return false;
  const uint32_t first = (uint32_t(uint8_t(head[12])) << 24) | (uint32_t(uint8_t(head[13])) << 16) |
                         (uint32_t(uint8_t(head[14])) << 8) | uint8_t(head[15]);
  char tag[4] = {};
  return in.seekg(first).read(tag, 4) && std::string(tag, 4) == "OTTO";
}

// The only face of a family is a collection of CFF-outline fonts, which
// cannot be embedded as a TrueType program: Latin letters asked of that
// family come from the installed face of its kind (a fallback for a CJK
// subset lacking Latin letters). They found no font at all, so Replace Text
// failed and Translate Import skipped the paragraph wherever the font's name
// was such a family. CJK letters take the collection's own face, embedded
// with its CFF outlines, even when held to the family.
TEST_F(XqdTest, AFamilyWhoseFaceCannotBeEmbeddedLendsItsLettersToAFaceOfItsKind) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string collection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
  if (!std::ifstream(dejavu)) GTEST_SKIP() << "no DejaVu Sans";
  if (!IsCffCollection(collection)) GTEST_SKIP() << "no collection of CFF fonts at " << collection;
  XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_cff_collection.pdf",
                                         test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}))
                             .c_str());
  ASSERT_NE(doc, nullptr);
  xqFontProvidersInit(true);
  xqFontProvidersAdd(std::make_shared<FamilyProvider>("CJK", collection, dejavu));
  const ichar latin[] = {'W', 'z', 'q', 0};
  for (const char* family : {"Noto Sans CJK JP", "Noto Serif CJK JP"}) {
    SCOPED_TRACE(family);
    XQFontRequest request = xqFontRequestFromName(family);
    request.bold = 1;
    PDF::YzvFont* font = xqGetYzvFontFromKyvFont(doc, request, "Wzq", "");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetKind(), PDF::kYzvKindType0);
    for (const ichar* c = latin; *c; ++c) EXPECT_GE(xqFontCodeForUnicode(font, *c), 1) << char(*c);
  }
  // A request held to its family takes no stand-in.
  XQFontRequest only;
  only.family = "Noto Sans CJK JP";
  only.familyOnly = 1;
  EXPECT_EQ(xqGetYzvFontFromKyvFont(doc, only, "Wzq", ""), nullptr);
  PDF::YzvFont* own = xqGetYzvFontFromKyvFont(doc, only, "\xE6\x97\xA5\xE6\x9C\xAC", "");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetKind(), PDF::kYzvKindType0);
  for (const ichar c : {ichar(0x65E5), ichar(0x672C)}) EXPECT_GE(xqFontCodeForUnicode(own, c), 1) << int(c);
  char name[128] = {};
  xqFontGetName(own, name, 127);
  EXPECT_EQ(std::string(name).rfind("NotoSansCJK", 0), 0u) << name;
  xqFontProvidersInit(true);
  xqDocFree(doc);
}

// A symbol face loaded by name draws its own glyphs (a Greek letter, a
// dingbat) at the Latin letters' values: those letters are not in it.
TEST_F(XqdTest, ASymbolFaceHoldsItsOwnCharactersNotTheLettersItsCodesShare) {
  struct Case {
    const char* name;
    const char* needs;  // the installed face the case needs
  } cases[] = {
      {"Symbol", "Standard Symbols PS"},
      {"ZapfDingbats", "D050000L"},
      {"D050000L", "D050000L"},
  };
  XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_symbol_faces.pdf",
                                         test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}))
                             .c_str());
  ASSERT_NE(doc, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::system(("fc-list -q '" + std::string(c.needs) + "'").c_str()) != 0) continue;
    PDF::YzvFont* font = xqFontLoad(doc, c.name, -1);
    ASSERT_NE(font, nullptr);
    for (uint32_t letter : {uint32_t('h'), uint32_t('o'), uint32_t('A'), uint32_t('z')}) {
      EXPECT_LT(xqFontCodeForUnicode(font, letter), 0) << letter;
    }
    EXPECT_FALSE(xqFontShowsText(font, u"holds"));
    // The space is no letter the face replaces.
    EXPECT_GE(xqFontCodeForUnicode(font, 0x20), 0);
  }
  // A text face is not touched by the check.
  PDF::YzvFont* sans = xqFontLoad(doc, "DejaVuSans", -1);
  ASSERT_NE(sans, nullptr);
  EXPECT_TRUE(xqFontShowsText(sans, u"holds"));
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra
