// Font providers, the cached lookup of the pagination context and the font
// requests of text styles.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Common/Exception.h"
#include "Filters/ChunkedFileContainer.h"
#include "FlowTextKit.h"
#include "Filters/Filter.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FontLookup.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/iResourceProvider.h"
#include "Layout/FlowDocument/impl/FontLibraries.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {
namespace {

using FontSupport::FontRequest;
using namespace testing;

// Answers every request with the same face, or with none by default. The ordering and exclusion
// rules go by the provider's name, so a test can stand in for a real provider just by using its
// name.
class NamedProvider : public FontSupport::iFontProvider {
public:
  NamedProvider(const char* name, std::shared_ptr<FT::FreeTypeFace> face = nullptr) : m_name(name), m_face(face) {}
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontRequest&, UInt32, UInt32) override {
    ++calls;
    return m_face;
  }
  StringRef GetName() const override { return StringRef(m_name); }
  // The count tells an answer from the cache, which leaves it unchanged, from one that reached the
  // provider.
  int calls = 0;

private:
  // The pointer is borrowed, so the name has to outlive the provider; the tests pass string
  // literals.
  const char* m_name;
  std::shared_ptr<FT::FreeTypeFace> m_face;
};

// Gives the names in search order. Each entry is dereferenced, so the list must not hold a null
// provider when this is called.
std::vector<std::string> Names(const PaginationContextCore& core) {
  std::vector<std::string> out;
  for (const auto& p : core.m_font_providers) out.push_back(p->GetName().ToStdString());
  return out;
}

// Sets nothing but the family. Tests that need a style, code points or no fallback add them to the
// returned copy.
FontRequest Request(const char* family) {
  FontRequest r;
  r.SetName(StringRef(family));
  return r;
}

// The size is in 64ths of a point: 12 * 64 = 768, the same value the lookups below ask for, at 72
// dpi. The result may be null, and the caller then skips its test.
std::shared_ptr<FT::FreeTypeFace> OpenFace(const std::string& path) {
  auto face = FT::GetGlobalLibrary()->OpenFaceFromFile(StringRef(path), StringRef(), 12 * 64, 72);
  return face;
}

TEST(FontProviderOrder, BoxLibraryMovesBeforeTheWebProvider) {
  // The box library trades places with the web provider and the rest keep their positions: in the
  // first case the embedded provider stays third. If the box already comes first or is absent, the
  // order does not change.
  struct Case {
    std::vector<const char*> in;
    std::vector<std::string> out;
  } cases[] = {
      {{"CachedFontProvider", "WebFontProvider", "EmbeddedFontProvider", "BoxFontLibrary"},
       {"CachedFontProvider", "BoxFontLibrary", "EmbeddedFontProvider", "WebFontProvider"}},
      {{"CachedFontProvider", "BoxFontLibrary", "WebFontProvider"},
       {"CachedFontProvider", "BoxFontLibrary", "WebFontProvider"}},
      {{"WebFontProvider", "EmbeddedFontProvider"}, {"WebFontProvider", "EmbeddedFontProvider"}},
  };
  for (const Case& c : cases) {
    PaginationContextCore core;
    for (const char* name : c.in) core.m_font_providers.push_back(std::make_shared<NamedProvider>(name));
    core.CheckProviderOrder();
    EXPECT_EQ(Names(core), c.out);
    // The flag is set after every check, also when nothing had to move.
    EXPECT_EQ(core.m_provider_order_flag, 1);
  }
}

TEST(FontLookupCache, UnservedRequestAnswersNoneAtOnceTheSecondTime) {
  PaginationContextCore core;
  auto provider = std::make_shared<NamedProvider>("PackedFontLibrary");
  core.m_font_providers.push_back(provider);
  // A miss is stored as well. Without that, text in a missing font would send every lookup through
  // all providers again.
  EXPECT_EQ(core.GetFontFace(Request("Nowhere"), 768, 72, {}), nullptr);
  EXPECT_EQ(provider->calls, 1);
  EXPECT_EQ(core.GetFontFace(Request("Nowhere"), 768, 72, {}), nullptr);
  EXPECT_EQ(provider->calls, 1);
  // More than eight records are merged into the sorted array and still found.
  std::vector<std::string> names;
  // Twenty different families, "ax" to "tx", are well above the eight records named above, so the
  // merge must happen while the cache is being filled.
  for (int i = 0; i < 20; ++i) names.push_back(std::string(1, static_cast<char>('a' + i)) + "x");
  for (const std::string& n : names) core.GetFontFace(Request(n.c_str()), 768, 72, {});
  const int before = provider->calls;
  // The second pass must find every family in the cache, those merged early as well as those added
  // last, so the count of calls stands still.
  for (const std::string& n : names) core.GetFontFace(Request(n.c_str()), 768, 72, {});
  EXPECT_EQ(provider->calls, before);
  // Twenty families and "Nowhere" make 21. Repeated lookups add no second record.
  EXPECT_EQ(core.LookupCache().Size(), 21u);
}

TEST(FontLookupCache, ExcludedProvidersAreSkippedAndAMissingOneIsAFault) {
  auto face = OpenFace(std::string(kLiberationDir) + "LiberationSans-Regular.ttf");
  if (!face) GTEST_SKIP() << "fonts-liberation2 missing";
  PaginationContextCore core;
  // Both providers hold the same face, so the result alone would not show who served it. The call
  // counts do.
  auto first = std::make_shared<NamedProvider>("PackedFontLibrary", face);
  auto second = std::make_shared<NamedProvider>("EmbeddedFontProvider", face);
  core.m_font_providers = {first, second};
  // A provider is excluded by name and is not even asked, so the search goes on to the second one.
  EXPECT_EQ(core.GetFontFace(Request("A"), 768, 72, {StringRef("PackedFontLibrary")}), face);
  EXPECT_EQ(first->calls, 0);
  EXPECT_EQ(second->calls, 1);
  core.m_font_providers.push_back(nullptr);
  // The first two entries go and the null one stays, which makes it the first provider the lookup
  // meets.
  core.m_font_providers.erase(core.m_font_providers.begin(), core.m_font_providers.begin() + 2);
  try {
    // A new family is asked for, so no earlier result for "A" can answer before the providers are
    // looked at.
    core.GetFontFace(Request("B"), 768, 72, {});
    ADD_FAILURE();
  } catch (const LayoutAssertException& e) {
    // The message is the text of the condition that failed, which tells this fault from other
    // layout assertions.
    EXPECT_STREQ(e.GetMessage(), "m_font_providers[i]");
  }
}

TEST(FontLookupCache, BoxFallbackIsCachedAndExclusionTurnsItOff) {
  auto pack = MakeTestPack(false, true);
  if (pack.empty()) GTEST_SKIP() << "font packages missing";
  auto cache = std::make_shared<FT::FreeTypeLibrary>();
  PaginationContextCore core;
  ConversionRunInfo info;
  core.m_run_info = &info;
  PaginationFontOptions options;
  // The options hold only a pointer and a length into the pack. The vector is declared before the
  // core and therefore outlives it.
  options.box_bytes = pack.data();
  options.box_length = static_cast<UInt32>(pack.size());
  // With the system's fonts left out, the result does not depend on what the machine has
  // installed. The cached provider is still set up and comes first.
  options.system_fonts = false;
  core.SetUpFonts(options, cache);
  EXPECT_EQ(Names(core), (std::vector<std::string>{"CachedFontProvider", "EmbeddedFontProvider", "BoxFontLibrary"}));
  // A request whose code points the face lacks: no provider serves it, the
  // box fallback (without code points) does.
  FontRequest request = Request("Liberation Sans");
  // This is a Chinese character, which Liberation Sans does not contain. With it in the request, a
  // matching name is not enough for a provider to serve the face.
  const UInt32 han = 0x4E2D;
  request.AddCodePoints(&han, 1);
  auto face = core.GetFontFace(request, 768, 72, {});
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetFamilyName(), "Liberation Sans");
  // The cache keeps a mark under the full request, code points included, that the face came by way
  // of the box. The next lookup has to get a face from that mark too.
  EXPECT_EQ(core.LookupCache().Find(request), FontLookupCache::kFoundThroughBox);
  EXPECT_NE(core.GetFontFace(request, 768, 72, {}), nullptr);
  // The exclusion is checked even though the cache knows the request, so a stored box answer
  // cannot get round it.
  EXPECT_EQ(core.GetFontFace(request, 768, 72, {StringRef("BoxFontLibrary")}), nullptr);
  // Faces found by the pack are logged; the face cache's are not.
  const auto* fonts = info.GetList(StringRef("fonts"));
  ASSERT_NE(fonts, nullptr);
  // The size in the log is in points: 768 / 64 = 12.
  EXPECT_EQ(fonts->front(), "found Liberation Sans 12pt using the BoxFontLibrary");
  // Asked without fallback, a request nothing serves is missing for good.
  FontRequest strict = Request("Unknown Family");
  // Without this call the fallback could serve the unknown family too, and the cache would not
  // hold the mark for a missing face.
  strict.DisallowFallback();
  EXPECT_EQ(core.GetFontFace(strict, 768, 72, {}), nullptr);
  EXPECT_EQ(core.LookupCache().Find(strict), FontLookupCache::kMissing);
}

TEST(PackedFontLibrary, MatchesThroughMetadataOrByFullName) {
  // The two packs show both ways of matching: the first carries metadata and gets a matcher, the
  // second has none and is searched by full font name.
  auto with = MakeTestPack(true);
  auto plain = MakeTestPack(false, true);
  if (with.empty()) GTEST_SKIP() << "font packages missing";
  auto cache = std::make_shared<FT::FreeTypeLibrary>();
  auto packed = std::make_shared<PackedFontLibrary>(with.data(), static_cast<UInt32>(with.size()), cache);
  EXPECT_TRUE(packed->HasMatcher());
  FontRequest bold = Request("Liberation Sans");
  bold.SetStyleFlags(FontSupport::kWeightBold);
  // The matcher answers with the name of an entry in the pack, here a file name, and the bold flag
  // must select the bold file rather than the regular one.
  EXPECT_EQ(packed->EntryFor(bold), "LiberationSans-Bold.ttf");
  auto face = packed->GetFace(bold, 768, 72);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetStyleName(), "Bold");
  // With fallback the matcher's catch-all pass answers; without, nothing.
  FontRequest unknown = Request("Nothing Like It");
  EXPECT_NE(packed->GetFace(unknown, 768, 72), nullptr);
  // The same request object is changed and asked again, so the only difference between the two
  // answers is the permission to fall back.
  unknown.DisallowFallback();
  EXPECT_EQ(packed->GetFace(unknown, 768, 72), nullptr);
  // Data only under the library's own prefix.
  EXPECT_NE(packed->GetDataForPath("packed:DejaVuSans.ttf"), nullptr);
  // The entry exists, but the prefix belongs to another library. Paths of one library must not be
  // answered by another.
  EXPECT_EQ(packed->GetDataForPath("box:DejaVuSans.ttf"), nullptr);
  EXPECT_EQ(packed->GetDataForPath("packed:missing.ttf"), nullptr);
  // Lookup by name takes the name of the pack entry, not the family.
  EXPECT_NE(packed->GetFaceByName(StringRef("DejaVuSans.ttf"), 768, 72), nullptr);

  auto by_name = std::make_shared<BoxFontLibrary>(plain.data(), static_cast<UInt32>(plain.size()), cache);
  EXPECT_FALSE(by_name->HasMatcher());
  EXPECT_EQ(by_name->GetPathPrefix(), StringRef("box:"));
  auto dejavu = by_name->GetFace(Request("DejaVu Sans"), 768, 72);
  ASSERT_NE(dejavu, nullptr);
  EXPECT_EQ(dejavu->GetFamilyName(), "DejaVu Sans");
  FontRequest italic = Request("DejaVu Sans");
  italic.SetStyleFlags(FontSupport::kStyleItalic);
  // Without a matcher the entry is the family with the style words added, so it is a full font
  // name and not a file name. This line checks the name only and opens no face.
  EXPECT_EQ(by_name->EntryFor(italic), "DejaVu Sans Italic");
}

TEST(PluginFontProvider, MapsProprietaryFamilies) {
  // Families match in any letter case. Arial Narrow and Arial Black map like Arial, yet "Calibri
  // Light" keeps its name although "Calibri" is mapped, so a plain prefix match would be wrong. A
  // family without a mapping, such as Times New Roman, comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Arial", "Liberation Sans"},     {"arial narrow", "Liberation Sans"}, {"ARIAL BLACK", "Liberation Sans"},
      {"Calibri", "Open Sans"},         {"Calibri Light", "Calibri Light"}, {"Verdana", "DejaVu Sans"},
      {"tahoma", "DejaVu Sans"},        {"Georgia", "Caladea"},             {"Cambria", "Caladea"},
      {"Garamond", "EB Garamond 12"},   {"Comic Sans MS", "Comic Neue"},    {"Wingdings 3", "OpenSymbol"},
      {"Times New Roman", "Times New Roman"},
  };
  // The mapping is static and needs no fonts, so it is checked before the test can be skipped for
  // want of a pack.
  for (const auto& [in, out] : cases) EXPECT_EQ(PluginFontProvider::MapFamily(StringRef(in)), StringRef(out)) << in;
  auto pack = MakeTestPack(true);
  if (pack.empty()) GTEST_SKIP();
  auto plugin = std::make_shared<PluginFontProvider>(pack.data(), static_cast<UInt32>(pack.size()),
                                                     std::make_shared<FT::FreeTypeLibrary>());
  // The provider maps the family before it searches the pack: a request for Arial comes back with
  // a face that calls itself Liberation Sans.
  auto face = plugin->GetFace(Request("Arial"), 768, 72);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetFamilyName(), "Liberation Sans");
  EXPECT_EQ(plugin->GetName(), StringRef("PluginFontProvider"));
}

TEST(EmbeddedFontProvider, PathsCarryTheStyleAfterTheLastComma) {
  FontRequest r = Request("Arial");
  r.SetStyleFlags(FontSupport::kWeightBold);
  r.SetStyleFlags(FontSupport::kStyleItalic);
  EXPECT_EQ(EmbeddedFontProvider::MakePath(r), "embed:Arial,bi");
  // The comma is written even when there is no style. It marks the end of the family, so a family
  // that contains a comma can still be split off correctly.
  EXPECT_EQ(EmbeddedFontProvider::MakePath(Request("Arial")), "embed:Arial,");
  struct Case {
    const char* path;
    const char* family;
    bool bold, italic;
  } cases[] = {
      {"embed:Arial,bi", "Arial", true, true}, {"embed:Arial,i", "Arial", false, true},
      {"embed:Arial,b", "Arial", true, false}, {"embed:Arial,", "Arial", false, false},
      {"embed:Foo, Inc,b", "Foo, Inc", true, false},
  };
  // "Foo, Inc,b" is why the split is made at the last comma: at the first one the family would be
  // "Foo" and the style " Inc,b".
  for (const Case& c : cases) {
    EmbeddedFontProvider::ParsedPath p;
    // The fields are worth comparing only if the path was accepted, so a failure here ends the
    // test.
    ASSERT_TRUE(EmbeddedFontProvider::ParsePath(StringRef(c.path), p));
    EXPECT_EQ(p.family, c.family);
    EXPECT_EQ(p.bold, c.bold);
    EXPECT_EQ(p.italic, c.italic);
  }
  EmbeddedFontProvider::ParsedPath p;
  // A path with another prefix is refused and not read as a family name.
  EXPECT_FALSE(EmbeddedFontProvider::ParsePath(StringRef("packed:Arial"), p));
}

TEST(EmbeddedFontProvider, ServesTheDocumentsFaces) {
  auto bytes = ReadFile(std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf");
  if (bytes.empty()) GTEST_SKIP();
  SimpleResourceProvider resources;
  // The file is registered under a name of the document's choice, with bold true and italic false.
  // The lookup goes by that name and these flags, not by the names inside the font.
  resources.AddEmbeddedFont(StringRef("My Font"), true, false, bytes);
  // A font that is listed without any bytes must count as not there, instead of being handed to
  // FreeType.
  resources.AddEmbeddedFont(StringRef("Hollow"), false, false, {});
  auto provider = std::make_shared<EmbeddedFontProvider>(&resources, std::make_shared<FT::FreeTypeLibrary>());
  // The letter case differs from the registered "My Font" on purpose: the lookup ignores case, and
  // the source path keeps the spelling of the request.
  FontRequest bold = Request("my font");
  bold.SetStyleFlags(FontSupport::kWeightBold);
  auto face = provider->GetFace(bold, 768, 72);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetFamilyName(), "DejaVu Sans");
  EXPECT_EQ(face->GetSource().GetName(), StringRef("embed:my font,b"));
  // The bold face does not stand in for the missing regular one. An empty answer leaves the choice
  // to the providers that follow.
  EXPECT_EQ(provider->GetFace(Request("My Font"), 768, 72), nullptr);  // no regular face
  EXPECT_EQ(provider->GetFace(Request("Hollow"), 768, 72), nullptr);
  EXPECT_NE(provider->GetDataForPath("embed:My Font,b"), nullptr);
  EXPECT_EQ(provider->GetDataForPath("embed:My Font,i"), nullptr);
  // Without a shared owner the provider cannot hand itself out.
  EmbeddedFontProvider loose(&resources, std::make_shared<FT::FreeTypeLibrary>());
  // The object lives on the stack, so no shared pointer owns it and asking for one to itself
  // throws std::bad_weak_ptr. Providers must be created with make_shared.
  EXPECT_THROW(loose.GetFace(bold, 768, 72), std::bad_weak_ptr);
}

// ---- Requests from styles ----

TEST(FontRequestFromStyle, WeightsClassesAndChineseVariants) {
  PaginationContextCore core;
  SimpleTextStyle style;
  style.SetFontFace(StringRef("Arial")).SetBold(true).SetItalic(true);
  FontRequest r = FontLookup::MakeFontRequest(style, &core, false);
  EXPECT_EQ(r.GetName(), StringRef("Arial"));
  EXPECT_TRUE(r.IsBold());
  EXPECT_TRUE(r.IsItalic());
  // Bold and italic are still set on the style, but text classes 3 to 8 keep both out of the
  // request.
  for (Int32 cls = 3; cls <= 8; ++cls) {
    style.SetTextClass(cls);
    r = FontLookup::MakeFontRequest(style, &core, false);
    EXPECT_FALSE(r.IsBold()) << cls;
    EXPECT_FALSE(r.IsItalic()) << cls;
  }
  // Back to class 0, so that the class does not affect the languages checked next.
  style.SetTextClass(0);
  // Taiwan, Hong Kong and Macau share variant 14; zh-CN and plain "zh" give 13.
  const std::pair<const char*, Int32> locales[] = {
      {"zh-TW", 14}, {"zh-HK", 14}, {"zh-MO", 14}, {"zh-CN", 13}, {"zh", 13}, {"en-US", 0}};
  for (const auto& [locale, variant] : locales) {
    style.SetLocale(StringRef(locale));
    EXPECT_EQ(FontLookup::MakeFontRequest(style, &core, true).GetLanguage(), variant) << locale;
  }
  style.SetLocale(StringRef("ja-JP"));
  EXPECT_EQ(FontLookup::MakeFontRequest(style, &core, false).GetLanguage(), FontSupport::kLangJapanese);
  // With the last argument set only the Chinese variants are filled in, so Japanese gives 0 here
  // although the same style names its language without it.
  EXPECT_EQ(FontLookup::MakeFontRequest(style, &core, true).GetLanguage(), 0);
  style.SetTextClass(1);
  // Text class 1 carries no language, even for the locale that gave Japanese above.
  EXPECT_EQ(FontLookup::MakeFontRequest(style, &core, false).GetLanguage(), 0);
}

TEST(FontRequestFromStyle, ACharacterSetVariantAsksForItsFamily) {
  PaginationContextCore core;
  SimpleTextStyle style;
  // The last word is dropped in any letter case if it names a character set and a family remains
  // before it. "Cyr" alone has nothing left to ask for and stays, and "Pierce" ends in "ce" but
  // not as a word of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"Times New Roman Cyr", "Times New Roman"}, {"Arial CYR", "Arial"},     {"Courier New CE", "Courier New"},
      {"Arial Greek", "Arial"},                   {"Arial Tur", "Arial"},     {"Times New Roman Baltic", "Times New Roman"},
      {"Arial", "Arial"},                         {"Cyr", "Cyr"},             {"Pierce", "Pierce"}};
  for (const auto& [asked, family] : cases) {
    style.SetFontFace(StringRef(asked));
    EXPECT_EQ(FontLookup::MakeFontRequest(style, &core, false).GetName(), StringRef(family)) << asked;
  }
}

TEST(FontRequestFromStyle, SymbolFontsSuffixesAndFallbackLists) {
  for (const char* name : {"Symbol", "Wingdings 2", "WEBDINGS", "Marlett", "MT Extra", "Zapf Dingbats"}) {
    EXPECT_TRUE(FontLookup::IsSymbolFont(StringRef(name))) << name;
  }
  // The name has to match as a whole: "Symbols" only begins like a symbol font.
  for (const char* name : {"Symbols", "Arial", ""}) EXPECT_FALSE(FontLookup::IsSymbolFont(StringRef(name))) << name;

  FontRequest r = Request("Arial Bold Italic");
  // The request is changed in place. Each style word taken off the end becomes a flag, so the
  // weight and slant are not lost with the name, and the return value tells whether anything was
  // removed.
  EXPECT_TRUE(FontLookup::StripStyleSuffixes(r));
  EXPECT_EQ(r.GetName(), StringRef("Arial"));
  EXPECT_TRUE(r.IsBold());
  EXPECT_TRUE(r.IsItalic());
  FontRequest plain = Request("Arial");
  EXPECT_FALSE(FontLookup::StripStyleSuffixes(plain));
  FontRequest italic = Request("Gill Sans ITALIC");
  EXPECT_TRUE(FontLookup::StripStyleSuffixes(italic));
  EXPECT_EQ(italic.GetName(), StringRef("Gill Sans"));
  EXPECT_FALSE(italic.IsBold());

  // A family that is in none of the groups gets the general list, in the order in which it is to
  // be tried.
  EXPECT_EQ(FontLookup::FallbackList(StringRef("Nothing")),
            (std::vector<std::string>{"Arial", "Helvetica", "sans-serif", "Verdana", "monospace", "Georgia",
                                      "Times New Roman", "serif", "Times", "Courier"}));
  // A known family moves to the front, followed by its nearest relative, so the closest substitute
  // is tried before Arial.
  const auto times = FontLookup::FallbackList(StringRef("Times New Roman"));
  EXPECT_EQ(times[0], "Times New Roman");
  EXPECT_EQ(times[1], "Times");
}

TEST(FontRequestFromStyle, SizesSaturate) {
  // Sizes are in 64ths of a point, so 12 becomes 768. The top is 16383 points, and the least
  // answer is 1 rather than 0, which negative sizes and NaN get too.
  EXPECT_EQ(FontLookup::SizeTo64(12), 768u);
  EXPECT_EQ(FontLookup::SizeTo64(1e300), 16383u * 64);
  EXPECT_EQ(FontLookup::SizeTo64(-5), 1u);
  EXPECT_EQ(FontLookup::SizeTo64(std::nan("")), 1u);
}

TEST(FontLookupSearch, StyleFindsSystemFacesAndFallsBack) {
  PaginationContextCore core;
  PaginationFontOptions options;
  // The default options bring in the system's fonts, so this test needs Liberation Serif on the
  // machine.
  core.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
  SimpleTextStyle style;
  style.SetFontFace(StringRef("Liberation Serif")).SetFontSize(12);
  auto face = FontLookup::SearchLibraries(core, FontLookup::MakeFontRequest(style, &core, false), 12, {});
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetFamilyName(), "Liberation Serif");
  // The search takes the size in points and the face carries it in 64ths: 12 * 64 = 768.
  EXPECT_EQ(face->GetCharSize().first, 768);
  // The style lookup gets some face even for a family nothing knows.
  style.SetFontFace(StringRef("Wingdings 2"));
  // Which face comes back depends on the machine, so only its presence is checked.
  EXPECT_NE(FontLookup::FaceForStyle(core, style), nullptr);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Never serves a face, so a search has to run through all its steps, and keeps a copy of each
// request in the order it came.
class RecordingProvider : public FontSupport::iFontProvider {
public:
  explicit RecordingProvider(const char* name) : m_name(name) {}
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontRequest& r, UInt32, UInt32) override {
    requests.push_back(r);
    return nullptr;
  }
  StringRef GetName() const override { return StringRef(m_name); }
  std::vector<FontRequest> requests;

private:
  const char* m_name;
};

TEST(FontLookupSearch, SymbolFontsAreAskedForWithoutBoldOrItalic) {
  PaginationContextCore core;
  auto system = std::make_shared<RecordingProvider>("CachedFontProvider");
  core.m_font_providers.push_back(system);
  SimpleTextStyle style;
  style.SetFontFace(StringRef("Wingdings 2")).SetBold(true).SetItalic(true);
  // The only provider has nothing to offer, so no face is the right answer. The point of the test
  // is what the provider was asked.
  EXPECT_EQ(FontLookup::FaceForStyle(core, style), nullptr);
  // Guards the indexing below: with no request recorded there would be no first entry to read.
  ASSERT_FALSE(system->requests.empty());
  EXPECT_EQ(system->requests[0].GetName(), StringRef("Wingdings 2"));
  EXPECT_FALSE(system->requests[0].IsBold());
  EXPECT_FALSE(system->requests[0].IsItalic());
}

TEST(FontLookupSearch, StepsSplitTheProvidersAroundTheBoxLibrary) {
  PaginationContextCore core;
  auto packed = std::make_shared<RecordingProvider>("PackedFontLibrary");
  auto box = std::make_shared<RecordingProvider>("BoxFontLibrary");
  auto web = std::make_shared<RecordingProvider>("WebFontProvider");
  core.m_font_providers = {packed, box, web};
  // "Plain" has no style words to strip, so the first request that each provider sees carries the
  // name as given.
  EXPECT_EQ(FontLookup::SearchLibraries(core, Request("Plain"), 12, {}), nullptr);
  // Step 1 leaves the box out, step 2 asks it alone.
  ASSERT_FALSE(packed->requests.empty());
  ASSERT_FALSE(box->requests.empty());
  EXPECT_EQ(packed->requests[0].GetName(), StringRef("Plain"));
  EXPECT_EQ(box->requests[0].GetName(), StringRef("Plain"));
  EXPECT_EQ(web->requests[0].GetName(), StringRef("Plain"));
  // A family that loses its style words is asked again by name, of every
  // provider but the web one.
  packed->requests.clear();
  box->requests.clear();
  web->requests.clear();
  EXPECT_EQ(FontLookup::SearchLibraries(core, Request("Arial Bold Italic"), 12, {}), nullptr);
  ASSERT_GE(packed->requests.size(), 2u);
  // Entry 0 is the request with the full name. Entry 1 has the bare family, with the two words
  // turned into flags.
  EXPECT_EQ(packed->requests[1].GetName(), StringRef("Arial"));
  EXPECT_TRUE(packed->requests[1].IsBold());
  EXPECT_TRUE(packed->requests[1].IsItalic());
  // The web provider may still be asked for other names, such as those tried as a fallback, so
  // each request is checked for this one combination and not for their number.
  for (const FontRequest& r : web->requests) {
    EXPECT_FALSE(r.GetName() == StringRef("Arial") && r.IsBold() && r.IsItalic());
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {
namespace {

// Acts like a provider whose font exists but cannot be opened at the size asked for. It throws on
// every call, whatever the size.
class ThrowingProvider : public FontSupport::iFontProvider {
public:
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontRequest&, UInt32, UInt32) override {
    throw Common::Exception("false", __LINE__, __FILE__, "ThrowingProvider::GetFace", "FreeType refused the size", 0);
  }
  StringRef GetName() const override { return StringRef("PackedFontLibrary"); }
};

TEST(FontLookupCache, AFaceFreeTypeRefusesIsNoFace) {
  PaginationContextCore core;
  core.m_font_providers.push_back(std::make_shared<ThrowingProvider>());
  // The lookup must catch the exception and answer with no face. If it passed through, one bad
  // font would stop the whole layout.
  EXPECT_EQ(core.GetFontFace(Request("Any"), 1u << 30, 72, {}), nullptr);
  // The text keeps fallback metrics rather than failing.
  SimpleTextStyle style;
  style.SetFontFace(StringRef("Any"));
  // The return value reports that no face was found, yet the context stays usable: shaping "ab"
  // still gives one glyph for each of its two characters.
  EXPECT_FALSE(core.Text().SetTextStyle(style));
  EXPECT_EQ(core.Text().ShapeText(StringRef("ab")).count, 2u);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
