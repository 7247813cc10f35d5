// A right-to-left line that wraps ends, as it reads, at its left: the
// blank drawn there (the space after its last word) is the one space the
// line's end reads as, on a page a word processor made and on one the
// engine saved after a reflow alike; read as that blank and a wrap space
// both, the text held two blanks at every wrap, and the next edit set the
// paragraph again with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/MixedArabicFixture.h"
#include "Qestra/global/WideString.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {
namespace right_to_left_wrap_space {

using test::ChildText;
using test::Commands;
using test::FirstTextOid;
using test::ParsedRun;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;

std::string Utf8(const std::u16string& text) { return yzvUtf16ToUtf8(text.data(), text.size()); }

// Hebrew words, in reading order, of letters the page's font maps.
const std::vector<std::u16string>& Words() {
  static const std::vector<std::u16string> words = {
      u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD", u"\u05D6\u05D4\u05D5",
      u"\u05DE\u05E9\u05E4\u05D8", u"\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA", u"\u05E9\u05E0\u05D5\u05E2\u05D3",
      u"\u05DC\u05D1\u05D3\u05D5\u05E7", u"\u05D0\u05EA", u"\u05D4\u05E2\u05D5\u05E8\u05DA",
      u"\u05DB\u05D0\u05E9\u05E8", u"\u05D4\u05D8\u05E7\u05E1\u05D8", u"\u05D6\u05D5\u05E8\u05DD",
      u"\u05DE\u05D9\u05DE\u05D9\u05DF", u"\u05DC\u05E9\u05DE\u05D0\u05DC", u"\u05D5\u05D9\u05E9",
      u"\u05D1\u05D5", u"\u05DB\u05DE\u05D4", u"\u05E9\u05D5\u05E8\u05D5\u05EA",
  };
  return words;
}

// The words set flush right at 540, at most 40 characters a line, each
// line drawn as shown (its letters reversed) in 14-point glyphs 8.4 points
// wide; with `end_spaces` a line that wraps draws the space after its last
// word at its left.
std::string HebrewParagraphPdf(bool end_spaces) {
  return test::RightSetParagraphPdf(Words(), 40, end_spaces, test::Reversed);
}

std::string CopyAll(const std::string& oid) {
  return "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"-1\"/>";
}

// The words of a paragraph read back, and whether two blanks ever meet.
std::vector<std::string> WordsOf(const std::string& text, bool* doubled) {
  *doubled = text.find("  ") != std::string::npos;
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find_first_of(" \n", at), text.size());
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

TEST_F(ServerTest, AWrappedRightToLeftLineReadsOneSpaceAtItsEndAfterAReflowAndASave) {
  const std::u16string longer = u"\u05D4\u05E2\u05D5\u05DC\u05DD \u05D4\u05DE\u05E9\u05D5\u05E2\u05E9\u05E8";
  std::vector<std::string> expected;
  for (size_t k = 0; k < Words().size(); ++k) {
    if (k != 1) {
      expected.push_back(Utf8(Words()[k]));
      continue;
    }
    expected.push_back(Utf8(longer.substr(0, 5)));
    expected.push_back(Utf8(longer.substr(6)));
  }
  std::vector<std::string> as_drawn;
  for (const std::u16string& w : Words()) as_drawn.push_back(Utf8(w));
  for (const bool end_spaces : {false, true}) {
    SCOPED_TRACE(end_spaces ? "wrap spaces drawn" : "no wrap spaces drawn");
    const std::string in = WriteTemp("rtl_wrap_space.pdf", HebrewParagraphPdf(end_spaces));
    const std::string saved = TempPath("rtl_wrap_space_saved.pdf"), again = TempPath("rtl_wrap_space_again.pdf");
    const std::string edit_page = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const std::string oid = FirstTextOid(Run(Commands(edit_page, in)).results);
    ASSERT_FALSE(oid.empty());
    bool doubled = true;
    {
      // As the page drew it.
      const ParsedRun p = RunParsed(Commands(edit_page + CopyAll(oid), in));
      ASSERT_EQ(p.results.size(), 3u) << p.run.results;
      EXPECT_EQ(WordsOf(ChildText(p.results[2], "Text"), &doubled), as_drawn);
      EXPECT_FALSE(doubled) << ChildText(p.results[2], "Text");
    }
    {
      // A longer word sets the paragraph again; saved, and read again in
      // the same run.
      const std::string replace = "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1"
                                  "</WholeWords><From><Text>" + Utf8(Words()[1]) + "</Text></From><To><Text>" +
                                  Utf8(longer) + "</Text></To></Replace></Command>";
      const ParsedRun p = RunParsed(Commands(edit_page + replace + edit_page + CopyAll(oid) +
                                                 "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                             in));
      ASSERT_EQ(p.results.size(), 6u) << p.run.results;
      EXPECT_EQ(Statuses(p.results[2]).back(), "OK") << p.run.results;
      EXPECT_EQ(WordsOf(ChildText(p.results[4], "Text"), &doubled), expected);
      EXPECT_FALSE(doubled) << ChildText(p.results[4], "Text");
    }
    // The saved file opened again reads its wraps as one space each, and
    // an edit that sets the paragraph again keeps them so.
    const std::string saved_oid = FirstTextOid(Run(Commands(edit_page, saved)).results);
    ASSERT_FALSE(saved_oid.empty());
    const ParsedRun p = RunParsed(Commands(
        edit_page + CopyAll(saved_oid) + "<Command Name=\"Insert Text\" OID=\"" + saved_oid +
            "\" Pos=\"0\"><Text>\u05D6\u05D4 </Text></Command>" + CopyAll(saved_oid) +
            "<Command Name=\"SavePDF\"><File>" + again + "</File></Command>",
        saved));
    ASSERT_EQ(p.results.size(), 6u) << p.run.results;
    EXPECT_EQ(WordsOf(ChildText(p.results[2], "Text"), &doubled), expected);
    EXPECT_FALSE(doubled) << ChildText(p.results[2], "Text");
    std::vector<std::string> typed = expected;
    typed.insert(typed.begin(), Utf8(u"\u05D6\u05D4"));
    EXPECT_EQ(WordsOf(ChildText(p.results[4], "Text"), &doubled), typed);
    EXPECT_FALSE(doubled) << ChildText(p.results[4], "Text");
    for (const std::string& f : {in, saved, again}) std::remove(f.c_str());
  }
}

}  // namespace right_to_left_wrap_space
}  // namespace
}  // namespace kyv::Qestra
