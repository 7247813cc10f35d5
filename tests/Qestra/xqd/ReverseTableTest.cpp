// The reverse table of a composite font (Unicode value to code) is built
// from the codes the font's mappings list: for every kind of text source it
// must hold what asking each of the 65,534 two-byte codes gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PDF/Font.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// Wraps mapping sections in the least CMap program around them. The body brings its own counted
// begin/end sections; the codespace sets how long a code is, so "<00> <FF>" makes codes one byte
// long where the default makes them two.
std::string ToUnicode(const std::string& body, const std::string& space = "<0000> <FFFF>") {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def /CMapType 2 def "
         "1 begincodespacerange " +
         space + " endcodespacerange " + body + " endcmap CMapName currentdict /CMap defineresource pop end end";
}

// Many single mappings after one wide range: the wide range lies further
// back than a lookup looks.
std::string ManyChars() {
  // The singles fall inside the wide range's codes: i = 1 writes <0103> <4E01>, and the last, i =
  // 79, writes <01ED> <4E4F>.
  std::string body = "1 beginbfrange <0000> <0FFF> <0400> endbfrange 80 beginbfchar ";
  char entry[32];
  for (int i = 0; i < 80; ++i) {
    std::snprintf(entry, sizeof entry, "<%04X> <%04X> ", 0x100 + i * 3, 0x4E00 + i);
    body += entry;
  }
  return body + "endbfchar";
}

struct FontCase {
  const char* name;
  std::string dict;    // the Type 0 (or Type 3) font, descendant as 9 0 R
  // Left empty, object 10 is written as null.
  std::string extra;   // its ToUnicode stream as object 10, when it has one
  // Checked against the font's own count of mapping calls. A small bound fails a table that is
  // right but was built by asking code after code; 65535 leaves room to ask them all.
  uint64_t mostAsked;  // how many codes may be asked
  const char* ordering = "Identity";  // the descendant's collection
};

std::vector<FontCase> Cases() {
  const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /Rev /DescendantFonts [9 0 R] ";
  return {
      {"ranges, singles and arrays", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>",
       Stream(ToUnicode("2 beginbfrange <0010> <0020> <0041> <0030> <0033> [<0061> <0062> <D83DDE00>] endbfrange "
                        "6 beginbfchar <0005> <0058> <0015> <0059> <0040> <00660066> <0041> <E001> "
                        "<0042> <D840DC00> <0043> <D840DC00> endbfchar")),
       100},
      {"overlapping and overriding", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>",
       Stream(ToUnicode("3 beginbfrange <0100> <01FF> <0041> <0150> <0160> <0391> <0120> <0121> <0041> endbfrange "
                        "2 beginbfchar <0155> <0020> <0100> <0042> endbfchar")),
       400},
      {"one value from several codes, a control, an empty value", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>",
       Stream(ToUnicode("4 beginbfchar <0001> <0041> <0002> <0041> <0003> <0009> <0004> <> endbfchar")), 100},
      {"a wide range far back", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>", Stream(ToUnicode(ManyChars())),
       5000},
      {"one-byte codes", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>",
       Stream(ToUnicode("1 beginbfrange <20> <7E> <0020> endbfrange", "<00> <FF>")), 200},
      {"a range that ends before it starts", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>",
       Stream(ToUnicode("2 beginbfrange <0300> <0200> <0041> <FFF0> <FFFF> <0061> endbfrange")), 100},
      {"a damaged map", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>",
       Stream("begincmap 2 beginbfchar <0007> <0041> <00 08> <zz> endbfchar 1 beginbfrange <0009> endcmap"), 100},
      {"no map in the stream", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>", Stream("%%garbage ]]>> ("),
       10},
      {"a ToUnicode that is a number", type0 + "/Encoding /Identity-H /ToUnicode 12 >>", "", 10},
      {"a collection without ToUnicode", type0 + "/Encoding /Identity-H >>", "", 40000, "Japan1"},
      {"a collection beside a ToUnicode", type0 + "/Encoding /Identity-H /ToUnicode 10 0 R >>",
       Stream(ToUnicode("1 beginbfchar <0022> <0058> endbfchar")), 40000, "Japan1"},
      // Every code of this encoding reads a CID with text, CID 0 included.
      {"a collection's encoding", type0 + "/Encoding /90ms-RKSJ-H >>", "", 65535, "Japan1"},
      {"a collection's encoding beside a ToUnicode", type0 + "/Encoding /90ms-RKSJ-H /ToUnicode 10 0 R >>",
       Stream(ToUnicode("1 beginbfchar <8140> <0041> endbfchar", "<8140> <9FFC>")), 65535, "Japan1"},
      {"a Unicode-keyed encoding", type0 + "/Encoding /UniJIS-UCS2-H >>", "", 65535, "Japan1"},
      {"codes that are their own text", type0 + "/Encoding /Identity-H /ToUnicode /Identity-H >>", "", 65535},
      {"a Type 3 font", "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                        "/CharProcs << /a 11 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 "
                        "/LastChar 98 /Widths [500 600] /ToUnicode 10 0 R >>",
       Stream(ToUnicode("1 beginbfchar <0300> <0041> endbfchar")), 300},
  };
}

// A one-page document with the case's font as /R1; a Japan1 descendant
// gives the codes without text of their own its collection's.
std::string CasePdf(const FontCase& c) {
  // An object's number is its place in this list, so the three nulls keep the descendant at 9, the
  // ToUnicode stream at 10 and the Type 3 glyph at 11. The /W array gives CIDs 5 and 16 the width
  // 0 and CID 17 the width -5, so that some codes have text but no positive width.
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/R1 5 0 R >> >> >>",
      Stream("BT /R1 12 Tf 72 700 Td <0041> Tj ET"),
      c.dict,
      "null",
      "null",
      "null",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rev /DW 1000 /W [5 [0] 16 [0 -5]] /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (" + std::string(c.ordering) + ") /Supplement 2 >> >>",
      c.extra.empty() ? "null" : c.extra,
      Stream("500 0 d0 0 0 500 500 re f"),
  });
}

// The table as asking every code built it.
struct Table {
  // Indexed by Unicode value, with 0 for a value no code gives. Braces around the two numbers
  // would make a vector of two elements instead of 0x10000 zeros.
  std::vector<int32_t> codes = std::vector<int32_t>(0x10000, 0);
  // Value and code for each value above 0xFFFF; sorted by value, one entry a value, once
  // EveryCodeAsked returns.
  std::vector<std::pair<uint32_t, int32_t>> astral;
};

Table EveryCodeAsked(PDF::YzvFont* font) {
  Table table;
  // Codes 0 and 0xFFFF stay out: 0 marks an empty slot, and the range <FFF0> <FFFF> <0061>
  // therefore yields no code for its last value, 0x70.
  for (uint32_t c = 1; c < 65535; ++c) {
    uint32_t values[10];
    const UInt32 mapped = font->MapToUnicode(c, values, 10);
    // Only a code with exactly one value and a positive width enters the table. <0040>, which maps
    // to two letters, is passed over, and so is code 16 under Identity-H, whose width is 0. Codes
    // without text are dropped before their width is asked.
    if (mapped == 0 || xqFontGlyphWidth(font, c) <= 0 || mapped != 1) continue;
    if (values[0] > 0xFFFF) {
      table.astral.emplace_back(values[0], int32_t(c));
    } else if (!(values[0] >= 0xE000 && values[0] <= 0xF8FF)) {
      // The first code of a value stays among codes above 256.
      int32_t& slot = table.codes[values[0]];
      // Below 257 the last code of a value wins instead: with codes 1 and 2 both mapped to 0x41,
      // the slot holds 1 and then 2.
      if (slot == 0 || c < 257) slot = int32_t(c);
    }
  }
  // Codes were added in ascending order and a stable sort keeps that order among equal values, so
  // the unique pass after it leaves the lowest code: of 0x42 and 0x43, both U+20000, 0x42 stays.
  // The rule for codes below 257 does not apply here.
  std::stable_sort(table.astral.begin(), table.astral.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  table.astral.erase(std::unique(table.astral.begin(), table.astral.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     table.astral.end());
  return table;
}

TEST_F(XqdTest, ReverseTableFromListedCodesEqualsAskingEveryCode) {
  for (const FontCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    XQDoc* doc = xqDocOpen(WriteTemp("xqd_reverse_listed.pdf", CasePdf(c)).c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    SDF::Obj* dict = xqPageGetResources(page)->FindObj("Font")->FindObj("R1");
    ASSERT_NE(dict, nullptr);

    // The expected table comes from a font object of its own, so its calls stay out of the count
    // read from the listed one below.
    auto asked = std::make_unique<PDF::YzvFont>(dict);
    ASSERT_FALSE(asked->GetKind() & PDF::kYzvKindSimple);
    const Table expected = EveryCodeAsked(asked.get());

    auto listed = std::make_unique<PDF::YzvFont>(dict);
    int32_t code = -1;
    // This one lookup is what gets the table built; the code it finds is not checked, only the
    // table behind it.
    xqFontUnicodeToCode(listed.get(), 'A', &code);
    ASSERT_NE(listed->unicodeToCodeSize, 0);
    // Running over all values, not just the mapped ones, also catches a code listed for a value
    // that should have none.
    for (uint32_t v = 0; v < 0x10000; ++v) {
      ASSERT_EQ(listed->UnicodeToCode(v), expected.codes[v]) << "value " << v;
    }
    EXPECT_TRUE(listed->astralCodesBuilt);
    EXPECT_EQ(listed->astralCodes, expected.astral);
    EXPECT_LE(listed->unicodeMapCalls, c.mostAsked);

    // The high values alone, gathered after the table was started.
    auto late = std::make_unique<PDF::YzvFont>(dict);
    // Setting a single entry starts the table before any lookup, so the high values must still be
    // gathered in full when one of them is asked for.
    late->SetUnicodeToCodeEntry(0x42, -1);
    xqFontCodeForUnicode(late.get(), 0x1F600);
    EXPECT_TRUE(late->astralCodesBuilt);
    EXPECT_EQ(late->astralCodes, expected.astral);

    xqPageRelease(page);
    xqDocFree(doc);
  }
  // The damaged maps among the cases may leave an error set, which should not reach the next test.
  yzvErrorClear();
}

// The listed codes hold every code that has text, ascending and apart.
TEST_F(XqdTest, TextCodeRangesHoldEveryCodeWithText) {
  for (const FontCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    XQDoc* doc = xqDocOpen(WriteTemp("xqd_reverse_ranges.pdf", CasePdf(c)).c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    PDF::Font font(xqPageGetResources(page)->FindObj("Font")->FindObj("R1"));
    std::vector<std::pair<UInt32, UInt32>> ranges;
    // A font may decline to list its codes; it must then leave the ranges empty, and the coverage
    // check is skipped.
    const bool listed = font.GetTextCodeRanges(ranges);
    if (!listed) {
      EXPECT_TRUE(ranges.empty());
    }
    // Ranges that merely touch must have been joined: after one ending at 5, the next may start at
    // 7 but not at 6.
    for (size_t i = 1; i < ranges.size(); ++i) EXPECT_GT(ranges[i].first, ranges[i - 1].second + 1);
    if (listed) {
      // Moves only forward, which relies on the ascending order checked above. It rests on the
      // first range ending at or after the code, so the code is covered exactly when that range
      // starts at or before it.
      size_t at = 0;
      for (UInt32 code = 0; code < 0x10000; ++code) {
        while (at < ranges.size() && ranges[at].second < code) ++at;
        UInt32 values[10];
        // Text of any length counts here, whatever the glyph's width, and codes 0 and 0xFFFF are
        // asked too. A listed code without text is no failure.
        if (font.MapToUnicode(code, values, 10) == 0) continue;
        ASSERT_TRUE(at < ranges.size() && ranges[at].first <= code) << "code " << code << " has text";
      }
    }
    xqPageRelease(page);
    xqDocFree(doc);
  }
  yzvErrorClear();
}

}  // namespace
}  // namespace kyv::Qestra
