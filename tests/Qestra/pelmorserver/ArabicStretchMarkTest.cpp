// Justified Arabic stretches its words with a mark drawn between two
// joined letters, a glyph of its font with no character value. The word
// reads whole: find matches it and the translation unit holds it with no
// placeholder inside it, as it does a word drawn without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/MixedArabicFixture.h"
#include "Qestra/global/WideString.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace arabic_stretch_mark {
namespace {

using test::ChildText;
using test::Commands;
using test::ParsedRun;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;

std::string Utf8(const std::u16string& text) { return yzvUtf16ToUtf8(text.data(), text.size()); }

// The stand-in for the mark in a line's text; drawn as code 4, which the
// font's text map leaves out.
constexpr char16_t kMark = 0x0001;
constexpr unsigned kMarkCode = 0xFFF0;

// One line of Arabic (in reading order, kMark where the mark is drawn)
// drawn as shown, left to right, in an Identity-H font mapping each other
// code to its letter.
std::string StretchedLinePdf(const std::u16string& logical) {
  std::vector<unsigned> letters;
  std::string hex;
  char four[8];
  for (auto it = logical.rbegin(); it != logical.rend(); ++it) {
    unsigned code = *it;
    if (*it == kMark) {
      code = kMarkCode;
    } else if (*it >= 0x80) {
      auto at = std::find(letters.begin(), letters.end(), unsigned(*it));
      if (at == letters.end()) at = letters.insert(letters.end(), unsigned(*it));
      code = 0x100 + unsigned(at - letters.begin());
    }
    std::snprintf(four, sizeof four, "%04X", code);
    hex += four;
  }
  return test::IdentityLettersPagePdf("BT /F1 14 Tf 72 700 Td <" + hex + "> Tj ET\n", letters);
}

TEST_F(ServerTest, AStretchMarkInsideAnArabicWordIsFoundPastAndLeftOutOfItsUnit) {
  // "the committee" and "day", each stretched once; "met" and "tuesday" not.
  const std::u16string committee = u"\u0627\u0644\u0644\u062C\u0646\u0629";
  const std::u16string day = u"\u064A\u0648\u0645";
  const std::u16string met = u"\u0627\u062C\u062A\u0645\u0639\u062A";
  const std::u16string tuesday = u"\u0627\u0644\u062B\u0644\u0627\u062B\u0627\u0621";
  const std::u16string stretched_committee = committee.substr(0, 5) + kMark + committee.substr(5);
  const std::u16string stretched_day = day.substr(0, 1) + kMark + kMark + day.substr(1);
  const std::u16string line = met + u" " + stretched_committee + u" " + stretched_day + u" " + tuesday;
  const std::string in = WriteTemp("arabic_stretch_mark.pdf", StretchedLinePdf(line));
  {
    const std::string xliff = TempPath("arabic_stretch_mark.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::string exported = test::ReadAll(xliff);
    const std::vector<std::string> units = test::XliffSources(exported);
    ASSERT_EQ(units.size(), 1u) << exported;
    EXPECT_EQ(units[0].find("x-glyph"), std::string::npos) << exported;
    for (const std::u16string& w : {met, committee, day, tuesday}) {
      EXPECT_NE(units[0].find(Utf8(w)), std::string::npos) << Utf8(w) << "\n" << exported;
    }
    std::remove(xliff.c_str());
  }
  struct Case {
    const char* name;
    std::u16string from;
  };
  const Case cases[] = {{"stretched once", committee}, {"stretched by two marks", day}, {"not stretched", met}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string replace =
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
        Utf8(c.from) + "</Text></From><To><Text>" + Utf8(c.from + u" " + tuesday) + "</Text></To></Replace></Command>";
    const ParsedRun p = RunParsed(Commands(replace, in));
    ASSERT_EQ(p.results.size(), 2u) << p.run.results;
    EXPECT_EQ(ChildText(p.results[1], "Found"), "1") << p.run.results;
    EXPECT_EQ(ChildText(p.results[1], "Replaced"), "1") << p.run.results;
    EXPECT_EQ(Statuses(p.results[1]).back(), "OK") << p.run.results;
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace arabic_stretch_mark
}  // namespace kyv::Qestra
