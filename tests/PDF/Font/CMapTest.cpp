#include "PDF/Font/CMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

std::shared_ptr<CMap> ParseText(const std::string& text, const CMap::Resolver& resolve = CMap::Resolver()) {
  return CMap::Parse(reinterpret_cast<const UChar*>(text.data()), text.size(), 0, resolve);
}

UInt32 Next(const CMap& cmap, const std::string& bytes, UInt32& code) {
  return cmap.NextCode(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), code);
}

TEST(CMapTest, CodeSpaceRangesOfOneToFourBytes) {
  auto cmap = ParseText(
      "/CMapName /Test def 4 begincodespacerange <00> <80> <8140> <9FFC> <A1A1A1> <A2FEFE> "
      "<E0000000> <E0FFFFFF> endcodespacerange "
      "2 begincidrange <8140> <817E> 633 <E0000010> <E0000020> 5000 endcidrange");
  struct Case {
    std::string bytes;
    UInt32 length;
    UInt32 code;
  };
  const Case cases[] = {
      {std::string("\x41\x42", 2), 1, 0x41},
      {std::string("\x81\x40", 2), 2, 0x8140},
      {std::string("\xA1\xA2\xA3", 3), 3, 0xA1A2A3},
      {std::string("\xE0\x00\x00\x11", 4), 4, 0xE0000011},
      // Bytes no range holds: the shortest range whose first byte matches.
      {std::string("\x81\x20", 2), 2, 0x8120},
      {std::string("\xFF\x41", 2), 1, 0xFF},
      // A code cut short by the end of the string.
      {std::string("\xA1\xA2", 2), 2, 0xA1A2},
  };
  for (const Case& c : cases) {
    UInt32 code = 0;
    EXPECT_EQ(Next(*cmap, c.bytes, code), c.length);
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(cmap->MapToCID(0x8141), 634u);
  EXPECT_EQ(cmap->MapToCID(0xE0000011), 5001u);
  EXPECT_EQ(cmap->MapToCID(0x41), 0u);
  EXPECT_EQ(cmap->GetName(), "Test");
}

TEST(CMapTest, BadRangesAreSkipped) {
  // The high ends are shorter than the low ends (never read past their end),
  // or lie below them.
  auto cmap = ParseText(
      "2 begincodespacerange <0000> <FF> <00> <7F> endcodespacerange "
      "3 begincidrange <0010> <00> 5 <0030> <0020> 7 <20> <2F> 100 endcidrange "
      "2 beginbfrange <40> <3F> <0041> <50> <52> <0061> endbfrange "
      "1 beginnotdefrange <00> <1F> 1 endnotdefrange");
  UInt32 code = 0;
  EXPECT_EQ(Next(*cmap, std::string("\x10\x10", 2), code), 1u);
  EXPECT_EQ(cmap->MapToCID(0x25), 105u);
  EXPECT_EQ(cmap->MapToCID(0x0010), 1u);  // the notdef range
  UInt32 out[2] = {};
  EXPECT_EQ(cmap->MapToUnicode(0x40, out, 2), 0u);
  EXPECT_EQ(cmap->MapToUnicode(0x51, out, 2), 1u);
  EXPECT_EQ(out[0], static_cast<UInt32>('b'));
}

TEST(CMapTest, ToUnicodeFormsAndCapacity) {
  auto cmap = ParseText(
      "1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "2 beginbfrange <0020> <0022> <0061> <0030> <0032> [<0041> <00660066> <D83DDE00>] endbfrange "
      "2 beginbfchar <0005> <D83DDE00> <0006> <0041004200430044> endbfchar");
  UInt32 out[4] = {0, 0, 0, 0xDEAD};
  ASSERT_EQ(cmap->MapToUnicode(0x21, out, 4), 1u);
  EXPECT_EQ(out[0], static_cast<UInt32>('b'));
  ASSERT_EQ(cmap->MapToUnicode(0x31, out, 4), 2u);
  EXPECT_EQ(out[1], static_cast<UInt32>('f'));
  ASSERT_EQ(cmap->MapToUnicode(0x32, out, 4), 1u);
  EXPECT_EQ(out[0], 0x1F600u);
  ASSERT_EQ(cmap->MapToUnicode(0x5, out, 4), 1u);
  EXPECT_EQ(out[0], 0x1F600u);
  EXPECT_EQ(cmap->MapToUnicode(0x6, out, 3), 3u);
  EXPECT_EQ(out[3], 0xDEADu);
  EXPECT_EQ(cmap->MapToUnicode(0x6, out, 0), 0u);
  EXPECT_EQ(cmap->MapToUnicode(0x7, out, 4), 0u);
}

TEST(CMapTest, PredefinedCMaps) {
  auto identity = CMap::GetPredefined("Identity-H");
  ASSERT_TRUE(identity);
  EXPECT_TRUE(identity->IsIdentity());
  EXPECT_FALSE(identity->IsVertical());
  EXPECT_TRUE(CMap::GetPredefined("Identity-V")->IsVertical());
  UInt32 code = 0;
  EXPECT_EQ(Next(*identity, std::string("\x12\x34\x56", 3), code), 2u);
  EXPECT_EQ(identity->MapToCID(code), 0x1234u);

  auto sjis = CMap::GetPredefined("90ms-RKSJ-H");
  auto unijis = CMap::GetPredefined("UniJIS-UCS2-H");
  ASSERT_TRUE(sjis && unijis);
  EXPECT_EQ(sjis, CMap::GetPredefined("90ms-RKSJ-H"));  // cached
  EXPECT_EQ(Next(*sjis, std::string("\x82\xA0", 2), code), 2u);  // HIRAGANA LETTER A
  UInt32 cid = sjis->MapToCID(code);
  EXPECT_GT(cid, 0u);
  EXPECT_EQ(unijis->MapToCID(0x3042), cid);
  EXPECT_EQ(Next(*sjis, "A", code), 1u);
  EXPECT_GT(sjis->MapToCID(code), 0u);
  EXPECT_TRUE(CMap::GetPredefined("90ms-RKSJ-V")->IsVertical());
  EXPECT_FALSE(CMap::GetPredefined("No-Such-CMap"));

  // Vertical CMaps keep their horizontal base (usecmap inside begincmap):
  // its code space and CIDs, with their own vertical forms on top.
  auto vertical = CMap::GetPredefined("UniGB-UTF16-V");
  ASSERT_TRUE(vertical);
  EXPECT_TRUE(vertical->IsVertical());
  ASSERT_TRUE(vertical->GetParent());
  EXPECT_EQ(Next(*vertical, std::string("\x00H", 2), code), 2u);
  EXPECT_EQ(vertical->MapToCID(code), CMap::GetPredefined("UniGB-UTF16-H")->MapToCID(code));
  EXPECT_GT(vertical->MapToCID(code), 0u);
  EXPECT_EQ(vertical->MapToCID(0x3001), 575u);  // the vertical ideographic comma
  // A text CMap with begincmap still reads its usecmap.
  auto wrapped = ParseText("/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                           "/90ms-RKSJ-H usecmap /CMapName /Wrapped def 1 begincidchar <8140> 9999 endcidchar "
                           "endcmap");
  EXPECT_TRUE(wrapped->GetParent());
  EXPECT_EQ(wrapped->GetName(), "Wrapped");
}

TEST(CMapTest, PassedOverEntriesAreReportedAndTheRestStands) {
  auto cmap = ParseText(
      "1 begincodespacerange <00> <FF> endcodespacerange "
      "3 beginbfchar <41> <> <0102030405> <0041> <42> <0062> endbfchar "
      "1 beginbfrange <43> <44> <> endbfrange "
      "beginbfchar <45> <0065> endbfchar "
      "1 begincidchar <> 5 endcidchar "
      "1 begincidrange <00> <10> 7 endbfrange "
      "usecmap "
      "/CMapName /First def /CMapName /Second def");
  const std::vector<std::string> expected{
      "Bad CMap",
      "Invalid CMap: invalid code size",
      "Bad CMap",
      "Invalid CMap: beginbfchar operand",
      "Invalid CMap: invalid code size",
      "Invalid CMap: endcidrange expected",
      "Invalid CMap: usecmap operand",
  };
  EXPECT_EQ(cmap->GetErrors(), expected);
  UInt32 out[2] = {};
  ASSERT_EQ(cmap->MapToUnicode(0x42, out, 2), 1u);
  EXPECT_EQ(out[0], static_cast<UInt32>('b'));
  ASSERT_EQ(cmap->MapToUnicode(0x45, out, 2), 1u);
  EXPECT_EQ(out[0], static_cast<UInt32>('e'));
  EXPECT_EQ(cmap->MapToUnicode(0x41, out, 2), 0u);
  EXPECT_EQ(cmap->MapToCID(0x05), 12u);  // the range stands without its end
  // The first name a CMap gives itself stands.
  EXPECT_EQ(cmap->GetName(), "First");
  EXPECT_FALSE(ParseText("/WMode 2 def")->IsVertical());
  EXPECT_TRUE(ParseText("/WMode 1 def")->IsVertical());
  EXPECT_TRUE(ParseText("1 begincodespacerange <00> <FF> endcodespacerange")->GetErrors().empty());
}

TEST(CMapTest, AnUnknownPredefinedNameIsNotFound) {
  SDF::Name unknown("No-Such-CMap");
  try {
    CMap::FromObj(&unknown);
    ADD_FAILURE() << "no exception";
  } catch (const CMap::CMapNotFoundExc& e) {
    EXPECT_STREQ(e.GetTypeName(), "CMapNotFoundExc");
    EXPECT_STREQ(e.GetMessage(), "Searching for 'korvane.res'. Use Korvane::SetResourcesPath()\nto set the correct resource path.");
  }
  // A predefined CMap keeps the name it was asked for.
  SDF::Name known("UniJIS-UCS2-V");
  auto cmap = CMap::FromObj(&known);
  ASSERT_TRUE(cmap);
  EXPECT_EQ(cmap->GetName(), "UniJIS-UCS2-V");
  EXPECT_TRUE(cmap->IsVertical());
}

TEST(CMapTest, UseCMapChainsAreFollowedAndBounded) {
  // An embedded CMap over a predefined one.
  auto child = ParseText(
      "/CMapName /Child def /90ms-RKSJ-H usecmap 1 begincidchar <8140> 9999 endcidchar");
  ASSERT_TRUE(child->GetParent());
  EXPECT_TRUE(child->HasCodeSpace());
  UInt32 code = 0;
  EXPECT_EQ(Next(*child, std::string("\x82\xA0", 2), code), 2u);
  EXPECT_EQ(child->MapToCID(code), CMap::GetPredefined("90ms-RKSJ-H")->MapToCID(code));
  EXPECT_EQ(child->MapToCID(0x8140), 9999u);

  // A CMap that uses itself is refused.
  auto self = ParseText("/CMapName /Self def /Self usecmap");
  EXPECT_FALSE(self->GetParent());

  // A chain of CMaps that each use the next ends at the bound.
  int calls = 0;
  CMap::Resolver endless;
  endless = [&](const std::string& name, Int32 depth) -> std::shared_ptr<const CMap> {
    ++calls;
    std::string text = "/CMapName /" + name + " def /" + name + "x usecmap";
    return CMap::Parse(reinterpret_cast<const UChar*>(text.data()), text.size(), depth, endless);
  };
  auto chain = ParseText("/CMapName /A def /B usecmap", endless);
  EXPECT_LE(calls, CMap::kMaxUseDepth);
  int length = 0;
  for (const CMap* c = chain.get(); c != nullptr; c = c->GetParent().get()) ++length;
  EXPECT_LE(length, CMap::kMaxUseDepth + 1);
}

TEST(CMapTest, GarbageNeverThrowsOrLoops) {
  const std::string inputs[] = {
      "", "begincodespacerange", "<<<<<<", "(((((", "1 begincidrange <00> <FF> endcidrange",
      "begincidrange <00> <FF> -5 endcidrange", "beginbfrange <00> <FFFFFFFF> [<00>] endbfrange",
      std::string("\0\0\0\xFF", 4)};
  for (const std::string& s : inputs) {
    auto cmap = ParseText(s);
    UInt32 code;
    EXPECT_LE(Next(*cmap, "\x01\x02", code), 2u);
  }
}

// The code ranges a CMap lists hold every code it gives text for, and
// every code whose CID another map gives text for.
TEST(CMapTest, ListedCodeRangesHoldEveryCodeWithText) {
  auto holds = [](std::vector<std::pair<UInt32, UInt32>> ranges, UInt32 code) {
    return std::any_of(ranges.begin(), ranges.end(), [code](const auto& r) { return r.first <= code && code <= r.second; });
  };
  CMap::Resolver parent = [](const std::string&, Int32 depth) -> std::shared_ptr<const CMap> {
    const std::string text = "/CMapName /P def 1 beginbfchar <0500> <0041> endbfchar";
    return CMap::Parse(reinterpret_cast<const UChar*>(text.data()), text.size(), depth);
  };
  const std::string texts[] = {
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 3 beginbfrange <0010> <0020> <0041> "
      "<0030> <0033> [<0061> <0062>] <0300> <0200> <0041> endbfrange 2 beginbfchar <0015> <0059> <0040> <> endbfchar",
      "/P usecmap 1 beginbfrange <0100> <01FF> <4E00> endbfrange",
      "1 beginbfrange <0000> <0FFF> <0400> endbfrange 3 beginbfchar <0001> <0041> <0002> <0042> <0003> <0043> endbfchar",
      "%%garbage ]]>> (",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto cmap = ParseText(text, parent);
    std::vector<std::pair<UInt32, UInt32>> ranges;
    cmap->AppendUnicodeCodeRanges(ranges);
    for (UInt32 code = 0; code < 0x11000; ++code) {
      UInt32 out[10];
      if (cmap->MapToUnicode(code, out, 10) != 0) {
        ASSERT_TRUE(holds(ranges, code)) << code;
      }
    }
  }
  // CIDs 0 to 3 and 100 to 199 have text; in the second, CID 0 has none.
  auto with_zero = ParseText("2 beginbfrange <0000> <0003> <0041> <0064> <00C7> <4E00> endbfrange");
  auto without_zero = ParseText("1 beginbfrange <0064> <00C7> <4E00> endbfrange");
  struct Case {
    std::string encoding;
    bool listed_with_zero;  // whether codes are listed when CID 0 has text
  } cases[] = {
      {"1 begincidrange <0000> <FFFF> 0 endcidrange", true},
      {"2 begincidrange <20> <7E> 90 <8140> <81FF> 2 endcidrange 1 begincidchar <8150> 150 endcidchar", false},
      {"2 begincidrange <0100> <01FF> 50 <0300> <03FF> 0 endcidrange 1 beginnotdefrange <0400> <04FF> 120 "
       "endnotdefrange 1 beginnotdefrange <0500> <05FF> 7 endnotdefrange",
       true},
      {"/90ms-RKSJ-H usecmap 1 begincidrange <A000> <A0FF> 95 endcidrange", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    auto encoding = ParseText(c.encoding);
    for (const CMap* cids : {with_zero.get(), without_zero.get()}) {
      std::vector<std::pair<UInt32, UInt32>> ranges;
      const bool listed = encoding->AppendCodeRangesReaching(*cids, ranges);
      EXPECT_EQ(listed, cids == without_zero.get() || c.listed_with_zero);
      if (!listed) continue;
      for (UInt32 code = 0; code < 0x11000; ++code) {
        UInt32 out[10];
        if (cids->MapToUnicode(encoding->MapToCID(code), out, 10) != 0) {
          ASSERT_TRUE(holds(ranges, code)) << code;
        }
      }
    }
  }
}

// Every code a CMap reads, its CID and its Unicode, alike in both.
void ExpectSameLookups(const CMap& a, const CMap& b, const std::string& name) {
  auto same = [&](UInt32 code) {
    UInt32 cid_a = 0, cid_b = 0;
    const bool mapped_a = a.MapToCID(code, cid_a), mapped_b = b.MapToCID(code, cid_b);
    UInt32 u_a[8] = {}, u_b[8] = {};
    const UInt32 n_a = a.MapToUnicode(code, u_a, 8), n_b = b.MapToUnicode(code, u_b, 8);
    const bool ok = mapped_a == mapped_b && cid_a == cid_b && n_a == n_b && std::equal(u_a, u_a + 8, u_b);
    EXPECT_TRUE(ok) << name << " code " << code;
    return ok;
  };
  for (UInt32 code = 0; code <= 0xFFFF; ++code) {
    const UChar bytes[4] = {static_cast<UChar>(code >> 8), static_cast<UChar>(code), 0x40, 0x40};
    UInt32 code_a = 0, code_b = 0;
    const UInt32 len_a = a.NextCode(bytes, 4, code_a), len_b = b.NextCode(bytes, 4, code_b);
    if (len_a != len_b || code_a != code_b) {
      ADD_FAILURE() << name << " reads " << code << " otherwise";
      return;
    }
    if (!same(code) || !same(code_a)) return;
  }
}

// The tables the resources hold for every predefined CMap are those a parse
// of its text makes, so every code maps as it did when the text was parsed.
TEST(CMapTest, PredefinedTablesEqualTheParseOfTheirText) {
  namespace fs = std::filesystem;
  const fs::path dir = KYV_CMAP_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no CMap resources at " << dir;
  int compared = 0, tables = 0;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::set<std::string> seen;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    if (!seen.insert(name).second) continue;  // the generator takes the first of a name
    std::vector<UInt8> stored;
    if (!CMap::ReadPredefinedText(name, stored)) continue;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = ParseText(text);
    auto loaded = CMap::LoadPredefined(stored.data(), stored.size());
    ASSERT_NE(loaded, nullptr) << name;
    tables += stored.size() >= 4 && std::string(stored.begin(), stored.begin() + 4) == "KCM2";
    EXPECT_TRUE(parsed->HasSameTables(*loaded)) << name;
    ExpectSameLookups(*parsed, *loaded, name);
    // Four-byte codes: surrogate pairs at the ends of their halves.
    for (UInt32 high = 0xD800; high <= 0xDBFF; ++high)
      for (UInt32 low : {0xDC00u, 0xDC01u, 0xDFFFu}) {
        const UInt32 code = high << 16 | low;
        UInt32 cid_a = 0, cid_b = 0;
        UInt32 u_a[4] = {}, u_b[4] = {};
        EXPECT_EQ(parsed->MapToCID(code, cid_a), loaded->MapToCID(code, cid_b)) << name;
        EXPECT_EQ(cid_a, cid_b) << name << " code " << code;
        EXPECT_EQ(parsed->MapToUnicode(code, u_a, 4), loaded->MapToUnicode(code, u_b, 4)) << name;
        EXPECT_TRUE(std::equal(u_a, u_a + 4, u_b)) << name;
      }
    ++compared;
  }
  EXPECT_GE(compared, 100);
  EXPECT_GE(tables, 100);
}

TEST(CMapTest, DamagedPredefinedTablesAreRefused) {
  std::vector<UInt8> stored;
  if (!CMap::ReadPredefinedText("UniJIS-UTF16-H", stored)) GTEST_SKIP() << "no built-in resources";
  ASSERT_EQ(std::string(stored.begin(), stored.begin() + 4), "KCM2");
  // Cut anywhere, the tables are refused, never read past their end.
  for (size_t size : {size_t{5}, size_t{9}, size_t{40}, stored.size() / 2, stored.size() - 1})
    EXPECT_EQ(CMap::LoadPredefined(stored.data(), size), nullptr) << size;
  // A count far past the data.
  std::vector<UInt8> bad(stored.begin(), stored.begin() + 8);
  for (int i = 0; i < 4; ++i) bad.push_back(0), bad.push_back(0), bad.push_back(0), bad.push_back(0);
  for (int i = 0; i < 4; ++i) bad.push_back(0xFF);
  EXPECT_EQ(CMap::LoadPredefined(bad.data(), bad.size()), nullptr);
}

// The text size of a predefined CMap, read apart from the cache.
UInt64 TextSize(const std::string& name) {
  std::vector<UInt8> text;
  return CMap::ReadPredefinedText(name, text) ? text.size() : 0;
}

TEST(CMapTest, PredefinedCMapUnpacksOnlyItselfAndItsParentOnce) {
  const CMap::PredefinedStats before = CMap::GetPredefinedStats();
  auto cmap = CMap::GetPredefined("HKscs-B5-V");
  const CMap::PredefinedStats after = CMap::GetPredefinedStats();
  ASSERT_NE(cmap, nullptr);
  EXPECT_TRUE(cmap->IsVertical());
  // The vertical CMap and the horizontal one it uses, nothing else (another
  // test may have loaded either already).
  const UInt64 own = TextSize("HKscs-B5-V"), parent = TextSize("HKscs-B5-H");
  ASSERT_GT(own, 0u);
  ASSERT_GT(parent, 0u);
  EXPECT_LE(after.unpacked - before.unpacked, 2u);
  EXPECT_LE(after.bytes - before.bytes, own + parent);

  // Asked again, by name or as a parent, nothing is unpacked.
  const CMap::PredefinedStats settled = CMap::GetPredefinedStats();
  EXPECT_EQ(CMap::GetPredefined("HKscs-B5-V"), cmap);
  EXPECT_NE(CMap::GetPredefined("HKscs-B5-H"), nullptr);
  EXPECT_EQ(CMap::GetPredefinedStats().unpacked, settled.unpacked);
}

TEST(CMapTest, PredefinedCMapIsSharedAcrossThreads) {
  constexpr int kThreads = 8;
  const CMap::PredefinedStats before = CMap::GetPredefinedStats();
  std::vector<std::shared_ptr<const CMap>> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = CMap::GetPredefined("GBK2K-V");
    });
  for (auto& t : threads) t.join();
  const CMap::PredefinedStats after = CMap::GetPredefinedStats();
  ASSERT_NE(got[0], nullptr);
  for (const auto& cmap : got) EXPECT_EQ(cmap, got[0]);
  // One unpacking of the CMap and of its parent, however many threads asked.
  EXPECT_LE(after.unpacked - before.unpacked, 2u);
  EXPECT_LE(after.bytes - before.bytes, TextSize("GBK2K-V") + TextSize("GBK2K-H"));
  UInt32 cid = 0;
  EXPECT_TRUE(got[0]->MapToCID(0x8140, cid));
}


// The Unicode of the CIDs a Unicode-keyed encoding reaches, read back from
// the encoding, is what the collection's own UCS-2 CMap gives for every CID
// it has a value for; CIDs several codes share are left to that CMap.
TEST(CMapTest, UnicodeKeyedEncodingGivesTheCollectionsUnicodeOfItsCIDs) {
  const std::pair<const char*, const char*> cases[] = {
      {"UniKS-UTF16-H", "Adobe-Korea1-UCS2"},  {"UniJIS-UTF16-H", "Adobe-Japan1-UCS2"},
      {"UniGB-UTF16-H", "Adobe-GB1-UCS2"},     {"UniCNS-UTF16-H", "Adobe-CNS1-UCS2"},
      {"UniKS-UTF16-V", "Adobe-Korea1-UCS2"},  {"UniJIS-UTF16-V", "Adobe-Japan1-UCS2"},
      {"UniGB-UTF16-V", "Adobe-GB1-UCS2"},     {"UniCNS-UTF16-V", "Adobe-CNS1-UCS2"}};
  for (const auto& [name, collection] : cases) {
    SCOPED_TRACE(name);
    auto encoding = CMap::GetPredefined(name);
    auto ucs2 = CMap::GetPredefined(collection);
    ASSERT_NE(encoding, nullptr);
    ASSERT_NE(ucs2, nullptr);
    auto inverse = CMap::CIDUnicodeOf(encoding);
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(CMap::CIDUnicodeOf(encoding), inverse);  // kept for the process
    int values = 0, differ = 0;
    for (UInt32 cid = 0; cid <= 0xFFFF; ++cid) {
      UInt32 got[4] = {}, want[4] = {};
      if (inverse->MapToUnicode(cid, got, 4) == 0) continue;
      ++values;
      EXPECT_FALSE(inverse->IsAmbiguous(cid));
      if (ucs2->MapToUnicode(cid, want, 4) == 0 || got[0] != want[0]) ++differ;
    }
    EXPECT_GT(values, 10000);
    EXPECT_EQ(differ, 0);
    // A vertical encoding's own forms are left to the collection.
    if (encoding->GetParent()) {
      int forms = 0;
      for (UInt32 code : {0x3001u, 0x3002u, 0xFF08u, 0x3008u, 0x2014u}) {
        const UInt32 cid = encoding->MapToCID(code);
        if (cid == encoding->GetParent()->MapToCID(code)) continue;
        ++forms;
        EXPECT_TRUE(inverse->IsAmbiguous(cid)) << std::hex << code;
      }
      EXPECT_GT(forms, 0);
    }
  }
  // A Kangxi radical and its ideograph share one CID, which stands for the
  // ideograph; the middle dot and the katakana one share another, left to the
  // collection.
  auto uniks = CMap::GetPredefined("UniKS-UTF16-H");
  auto korean = CMap::CIDUnicodeOf(uniks);
  ASSERT_NE(korean, nullptr);
  ASSERT_EQ(uniks->MapToCID(0x4E00), uniks->MapToCID(0x2F00));
  UInt32 u[2] = {};
  ASSERT_EQ(korean->MapToUnicode(uniks->MapToCID(0x2F00), u, 2), 1u);
  EXPECT_EQ(u[0], 0x4E00u);
  ASSERT_EQ(uniks->MapToCID(0xB7), uniks->MapToCID(0x30FB));
  EXPECT_TRUE(korean->IsAmbiguous(uniks->MapToCID(0xB7)));
  EXPECT_EQ(korean->MapToUnicode(uniks->MapToCID(0xB7), u, 2), 0u);
  // A letter beyond the BMP, a surrogate pair in UTF-16.
  auto japanese = CMap::CIDUnicodeOf(CMap::GetPredefined("UniJIS-UTF16-H"));
  ASSERT_NE(japanese, nullptr);
  const UInt32 pair = (0xD842u << 16) | 0xDF9Fu;  // U+20B9F
  ASSERT_EQ(japanese->MapToUnicode(CMap::GetPredefined("UniJIS-UTF16-H")->MapToCID(pair), u, 2), 1u);
  EXPECT_EQ(u[0], 0x20B9Fu);
}

TEST(CMapTest, OnlyUnicodeKeyedEncodingsWithoutOverlapsAreReadBack) {
  // UCS-2 and half-width forms, and encodings of other kinds, keep the
  // collection's CMap.
  for (const char* name : {"UniJIS-UCS2-V", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-H", "KSCms-UHC-H", "Identity-H"})
    EXPECT_EQ(CMap::CIDUnicodeOf(CMap::GetPredefined(name)), nullptr) << name;
  auto overlapping = ParseText(
      "/CMapName /UniTest-UTF16-H def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "2 begincidrange <0041> <005A> 34 <0050> <0051> 900 endcidrange");
  EXPECT_EQ(CMap::CIDUnicodeOf(overlapping), nullptr);
  auto plain = ParseText(
      "/CMapName /UniTest-UTF16-H def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "3 begincidrange <0030> <0039> 1 <0041> <005A> 34 <0061> <007A> 34 endcidrange");
  auto inverse = CMap::CIDUnicodeOf(plain);
  ASSERT_NE(inverse, nullptr);
  UInt32 u[2] = {};
  ASSERT_EQ(inverse->MapToUnicode(1 + 2, u, 2), 1u);
  EXPECT_EQ(u[0], 0x32u);
  // Two codes of one CID: neither stands for it.
  EXPECT_EQ(inverse->MapToUnicode(34 + 2, u, 2), 0u);
  EXPECT_TRUE(inverse->IsAmbiguous(34 + 2));
  EXPECT_EQ(inverse->MapToUnicode(33, u, 2), 0u);
  EXPECT_FALSE(inverse->IsAmbiguous(33));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

std::vector<UInt8> StoredBytesOfMap(SDF::Obj* stream) {
  std::vector<UInt8> out;
  std::unique_ptr<Filters::Filter> raw = stream->GetRawStream(false);
  Filters::FilterReader reader(raw.get());
  reader.ReadAll(out);
  return out;
}

// A kept map serves new Flate streams of exactly its bytes; a stream with a
// name of its own or other bytes is parsed as before.
TEST(CMapTest, AKeptMapServesNewStreamsOfItsBytesOnly) {
  PDFDoc doc;
  auto map_stream = [&](const std::string& text) {
    return doc.GetSDFDoc()->CreateIndirectStream(text.data(), text.size(),
                                                 std::make_unique<Filters::FlateEncode>(nullptr, 3, 4096, false, false));
  };
  const std::string text =
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0001> <0041> <0002> <0042> endbfchar\n";
  SDF::Obj* first = map_stream(text);
  const std::shared_ptr<const CMap> parsed = CMap::FromObj(first);
  ASSERT_TRUE(parsed);
  CMap::KeepParsed(StoredBytesOfMap(first), parsed);

  const std::shared_ptr<const CMap> again = CMap::FromObj(map_stream(text));
  EXPECT_EQ(again.get(), parsed.get());

  SDF::Obj* named = map_stream(text);
  named->PutName("CMapName", "Own");
  const std::shared_ptr<const CMap> own = CMap::FromObj(named);
  ASSERT_TRUE(own);
  EXPECT_NE(own.get(), parsed.get());
  EXPECT_EQ(own->GetName(), "Own");

  std::string other = text;
  other.replace(other.find("<0041>"), 6, "<0043>");
  const std::shared_ptr<const CMap> different = CMap::FromObj(map_stream(other));
  ASSERT_TRUE(different);
  EXPECT_NE(different.get(), parsed.get());
  UInt32 unicode[2] = {};
  ASSERT_EQ(different->MapToUnicode(1, unicode, 2), 1u);
  EXPECT_EQ(unicode[0], 0x43u);
  ASSERT_EQ(again->MapToUnicode(1, unicode, 2), 1u);
  EXPECT_EQ(unicode[0], 0x41u);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
