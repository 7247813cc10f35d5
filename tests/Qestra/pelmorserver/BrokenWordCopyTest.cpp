// A word the layout broke over a line end with a hyphen ("compre-" over
// "hensive"). Copy Text gave it with a plain hyphen, in its text and its
// HTML, and a cut and paste of that HTML set "compre-hensive" inside a
// line for good; a Replace of the word by itself wrote the match anew and
// set the whole paragraph again. A hyphen the author wrote ("well-" over
// "known") stays a hyphen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/TextLineSupport.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace broken_word_copy {
namespace {

using test::ChildText;
using test::ShellOutput;
using test::StateStepper;
using test::TempPath;
using test::ToolAvailable;
using test::WriteTemp;
using test::XqdTest;

// Courier lines at 12 points' leading, one paragraph: "comprehensive" is
// also whole on the page.
const std::vector<std::string> kLines = {"We keep comprehensive notes. They are compre-", "hensive and well-",
                                         "known to all of the members of the club."};

std::string LinesPdf() {
  std::string content = "BT /F1 10 Tf 12 TL 72 700 Td\n";
  for (size_t k = 0; k < kLines.size(); ++k) content += "(" + kLines[k] + (k ? ") '\n" : ") Tj\n");
  return test::OnePagePdf(content + "ET\n", test::PlainCourierFont());
}

struct Glyph {
  uint32_t code;
  double x, y;
  bool operator==(const Glyph& o) const { return code == o.code && x == o.x && y == o.y; }
};

// The box's characters as the state holds them, line by line.
std::vector<std::vector<Glyph>> BoxGlyphs(StateStepper& s, const std::string& oid) {
  std::vector<std::vector<Glyph>> out;
  test::XmlTree e = test::ParseResults("<X OID='" + oid + "'/>");
  XQPage* page = nullptr;
  XQGalley* g = findGalleyByOID(&s.state, e.get(), &page);
  int guard = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && guard++ < 100; l = l->next) {
    out.emplace_back();
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (c && !xqTLIsControlChar(c)) out.back().push_back({xqTLCharCode(c), xqTLCharStart(c).x, xqTLCharStart(c).y});
    }
    if (!l->next || l->next->galley != l->galley) break;
  }
  return out;
}

std::string Escaped(const std::string& html) {
  std::string out;
  for (char ch : html) {
    out += ch == '<' ? std::string("&lt;") : ch == '>' ? std::string("&gt;") : ch == '&' ? std::string("&amp;")
                                                                                          : std::string(1, ch);
  }
  return out;
}

class BrokenWordCopyTest : public XqdTest {
protected:
  // The fixture loaded and its page under edit; the box's OID.
  std::string Open(StateStepper& s) {
    in = WriteTemp("broken_word.pdf", LinesPdf());
    EXPECT_EQ(loadDocument(&s.state, in), 0);
    EXPECT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    return test::FirstTextOid(s.last);
  }
  void TearDown() override {
    if (!in.empty()) std::remove(in.c_str());
    XqdTest::TearDown();
  }
  std::string in;
};

TEST_F(BrokenWordCopyTest, CopyTextReadsTheWordWholeAndItsHtmlHoldsASoftHyphen) {
  StateStepper s;
  const std::string box = Open(s);
  ASSERT_FALSE(box.empty());
  ASSERT_EQ(s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='0' GlyphCount='1000'/>"),
            std::vector<std::string>{"OK"});
  const std::string text = ChildText(s.last, "Text"), html = ChildText(s.last, "HTML");
  EXPECT_NE(text.find("They are comprehensive and well-known to all"), std::string::npos) << text;
  EXPECT_EQ(text.find("compre-"), std::string::npos) << text;
  EXPECT_NE(html.find("are compre\xC2\xADhensive and well-known to"), std::string::npos) << html;
  // A range that ends at the hyphen, and one that starts after it.
  const std::string at = std::to_string(kLines[0].find("are"));
  s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='" + at + "' GlyphCount='11'/>");
  EXPECT_EQ(ChildText(s.last, "Text"), "are compre");
  s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='" + std::to_string(kLines[0].size()) + "' GlyphCount='7'/>");
  EXPECT_EQ(ChildText(s.last, "Text"), "hensive");
}

// The client's cut and paste (or its undo of a deletion): Copy Text's HTML,
// Delete Text of the range, Insert Text of the HTML, back at its place or
// elsewhere. The word shows whole within a line, or broken at a line end.
TEST_F(BrokenWordCopyTest, ACutAndPasteOfTheWordSetsNoHyphenInsideALine) {
  const std::string at = std::to_string(kLines[0].find("are")), count = "22";  // "are compre-hensive and"
  const struct {
    const char* name;
    std::string back;  // where the copy goes in again
    const char* reads;  // the text then
  } cases[] = {{"back at its place", at, "They are comprehensive and well-known to all"},
               {"at the box's start", "0", "are comprehensive andWe keep comprehensive notes. They  well-known to"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    StateStepper s;
    const std::string box = Open(s);
    ASSERT_FALSE(box.empty());
    s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='" + at + "' GlyphCount='" + count + "'/>");
    ASSERT_EQ(ChildText(s.last, "Text"), "are comprehensive and");
    const std::string html = ChildText(s.last, "HTML");
    ASSERT_EQ(s.Run("<Command Name='Delete Text' OID='" + box + "' Pos='" + at + "' GlyphCount='" + count + "'/>"),
              std::vector<std::string>{"OK"});
    ASSERT_EQ(s.Run("<Command Name='Insert Text' OID='" + box + "' Pos='" + k.back + "'><HTML>" + Escaped(html) +
                    "</HTML></Command>"),
              std::vector<std::string>{"OK"});
    // The lines as they show: the word whole, or broken at a line's end;
    // the author's hyphen where it was.
    const std::vector<std::vector<Glyph>> lines = BoxGlyphs(s, box);
    ASSERT_FALSE(lines.empty());
    std::string shown;
    for (const std::vector<Glyph>& line : lines) {
      for (const Glyph& g : line) shown += g.code < 128 ? char(g.code) : '?';
      shown += '|';
    }
    EXPECT_EQ(shown.find("compre-hensive"), std::string::npos) << shown;
    // Read as text: a line's end after a blank, or at a hyphen of the word,
    // joins; a soft hyphen inside a line is nothing.
    std::string flat = shown;
    const auto replace = [&flat](const std::string& from, const std::string& to) {
      for (size_t at = 0; (at = flat.find(from, at)) != std::string::npos; at += to.size()) flat.replace(at, from.size(), to);
    };
    replace(" |", " ");
    replace("compre-|hensive", "comprehensive");
    replace("compre?|hensive", "comprehensive");
    replace("well-|known", "well-known");
    replace("?", "");
    EXPECT_NE(flat.find(k.reads), std::string::npos) << shown;
    // Copied again, the word reads whole.
    s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='0' GlyphCount='1000'/>");
    EXPECT_NE(ChildText(s.last, "Text").find("are comprehensive and"), std::string::npos) << ChildText(s.last, "Text");
    // As the saved page draws it.
    if (ToolAvailable("pdftotext")) {
      const std::string saved = TempPath("broken_word_saved.pdf");
      ASSERT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>"),
                std::vector<std::string>{"OK"});
      const std::string words = ShellOutput("pdftotext -q -bbox '" + saved + "' -");
      EXPECT_EQ(words.find(">compre-hensive<"), std::string::npos) << words;
      EXPECT_EQ(words.find(">compre\xC2\xADhensive<"), std::string::npos) << words;
      EXPECT_NE(words.find(">comprehensive<"), std::string::npos) << words;
      std::remove(saved.c_str());
    }
  }
}

// A Replace by the same word: the match over the line end is found and
// counted as a plain one is, and left standing; no character moves.
TEST_F(BrokenWordCopyTest, AReplaceByTheSameWordLeavesTheBrokenMatchStanding) {
  StateStepper s;
  const std::string box = Open(s);
  ASSERT_FALSE(box.empty());
  const std::vector<std::vector<Glyph>> before = BoxGlyphs(s, box);
  ASSERT_EQ(before.size(), kLines.size());
  ASSERT_EQ(s.Run("<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                  "<From><Text>comprehensive</Text></From><To><Text>comprehensive</Text></To></Replace></Command>"),
            std::vector<std::string>{"OK"});
  EXPECT_EQ(ChildText(s.last, "Found"), "2");
  EXPECT_EQ(ChildText(s.last, "Replaced"), "2");
  EXPECT_TRUE(BoxGlyphs(s, box) == before);
  // A word replaced by another still is.
  s.Run("<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>comprehensive</Text></From><To><Text>complete</Text></To></Replace></Command>");
  EXPECT_EQ(ChildText(s.last, "Replaced"), "2");
  s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='0' GlyphCount='1000'/>");
  EXPECT_NE(ChildText(s.last, "Text").find("They are complete and well-known"), std::string::npos)
      << ChildText(s.last, "Text");
}

}  // namespace
}  // namespace broken_word_copy
}  // namespace kyv::Qestra
