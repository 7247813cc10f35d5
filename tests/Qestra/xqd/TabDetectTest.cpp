// Tabs found in text read from a file: dot leaders of a table of contents
// and columns of words that line up across lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtextattrs.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtlundo.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/CorpusManifest.h"

namespace kyv::Qestra {
namespace {

class TabDetectTest : public test::XqdPageTest {
public:
  void Open(const std::string& content) {
    OpenPage("xqd_tab_detect.pdf", 300, 800, content);
    lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
  }
  void TearDown() override {
    xqSetDoTabs(0);
    test::XqdPageTest::TearDown();
  }
  // The line's text, a control tab as '|', a synthetic space as ' ', other
  // control characters as '~'.
  static std::string Text(XQTextLine* l) {
    std::string out;
    for (int i = 0; i < l->count; ++i) {
      const uint32_t c = xqTLCharCode(l->chars[i]);
      if (xqTLIsControlChar(l->chars[i])) {
        out += c == 9 ? '|' : c == kXQCharSyntheticSpace ? ' ' : '~';
      } else {
        out += char(c & 0x7F);
      }
    }
    return out;
  }
  static std::string Printing(XQTextLine* l) {
    std::string out;
    for (char c : Text(l)) {
      if (c != '~') out += c;
    }
    return out;
  }
  std::vector<XQTextLine*> lines;
};

std::string Line(float y, const std::string& text, float number_x, const std::string& number) {
  return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\nBT /F1 12 Tf " +
         std::to_string(number_x) + " " + std::to_string(y) + " Td (" + number + ") Tj ET\n";
}

TEST_F(TabDetectTest, ContentsLinesGetRightStopsWithDotLeadersAndTheDotsCollapse) {
  // Dot runs ending at different places, page numbers ending together at
  // 250 (a digit is 6.672 wide); four dots between single blanks are a
  // run, three dots are not.
  Open(Line(700, "Introduction ........", 243.328f, "1") + Line(686, "Methods ..............", 236.656f, "12") +
       Line(672, "End . . . .", 243.328f, "3") + Line(658, "Note ...", 243.328f, "4"));
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> before = {Text(lines[0]), Text(lines[1]), Text(lines[2]), Text(lines[3])};
  ASSERT_EQ(xqTLTabDetectDotLeaders(lines[0]), 3);
  SDF::Obj* para = xqTLParaDict(lines[0]);
  ASSERT_NE(para, nullptr);
  SDF::Obj* stops = xqTLTabGetStops(para);
  ASSERT_NE(stops, nullptr);
  ASSERT_EQ(stops->Size(), 1u);  // the lines of one paragraph share the stop
  SDF::Obj* stop = stops->GetAt(0);
  EXPECT_EQ(xqTLTabGetType(stop), 'R');
  EXPECT_NEAR(xqTLTabGetPos(stop), 250, 0.01);
  EXPECT_EQ(xqTLTabGetLeader(stop), '.');
  EXPECT_EQ(xqTLParaGetAlign(lines[0]), 'L');
  for (int i = 0; i < 3; ++i) {
    const std::string t = Printing(lines[i]);
    EXPECT_EQ(t.find('.'), std::string::npos) << i << ": " << t;
    EXPECT_NE(t.find('|'), std::string::npos) << i << ": " << t;
  }
  EXPECT_EQ(Printing(lines[0]).substr(0, 13), "Introduction ");
  EXPECT_NE(Printing(lines[3]).find("..."), std::string::npos) << Text(lines[3]);
  // One step: undone, the dots are back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Text(lines[i]), before[size_t(i)]) << i;
}

TEST_F(TabDetectTest, DotRunsEndingTogetherBeforeRaggedNumbersGetLeftStops) {
  // Both runs end at 200; the numbers after them end apart.
  Open("BT /F1 12 Tf 72 700 Td (Alpha) Tj ET\nBT /F1 12 Tf 173.312 700 Td (........) Tj ET\n"
       "BT /F1 12 Tf 204 700 Td (1) Tj ET\n"
       "BT /F1 12 Tf 72 686 Td (Beta) Tj ET\nBT /F1 12 Tf 166.64 686 Td (..........) Tj ET\n"
       "BT /F1 12 Tf 204 686 Td (123) Tj ET\n");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(xqTLTabDetectDotLeaders(lines[0]), 2);
  SDF::Obj* stops = xqTLTabGetStops(xqTLParaDict(lines[0]));
  ASSERT_NE(stops, nullptr);
  ASSERT_EQ(stops->Size(), 1u);
  EXPECT_EQ(xqTLTabGetType(stops->GetAt(0)), 'L');
  EXPECT_NEAR(xqTLTabGetPos(stops->GetAt(0)), 200, 0.01);
}

TEST_F(TabDetectTest, UndoTakesBackTheStopsAndAlignmentAParagraphWasGiven) {
  Open(Line(700, "Introduction ........", 243.328f, "1") + Line(686, "Methods ..............", 236.656f, "12"));
  ASSERT_EQ(lines.size(), 2u);
  // The paragraph has settings of its own before the detection.
  SDF::Obj* para = xqTLSetParaDict(lines[1], nullptr);
  ASSERT_NE(para, nullptr);
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'C'), 0);
  xqTLTabSet(para, 'D', 40);
  ASSERT_EQ(xqTLTabDetectDotLeaders(lines[0]), 2);
  ASSERT_EQ(xqTLTabGetStops(xqTLParaDict(lines[0]))->Size(), 2u);
  EXPECT_EQ(xqTLParaGetAlign(lines[0]), 'L');
  ASSERT_EQ(xqDocUndo(doc), 0);
  SDF::Obj* stops = xqTLTabGetStops(xqTLParaDict(lines[0]));
  ASSERT_NE(stops, nullptr);
  ASSERT_EQ(stops->Size(), 1u);
  EXPECT_EQ(xqTLTabGetType(stops->GetAt(0)), 'D');
  EXPECT_EQ(xqTLParaGetAlign(lines[0]), 'C');
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(xqTLTabGetStops(xqTLParaDict(lines[0]))->Size(), 2u);
  EXPECT_EQ(xqTLParaGetAlign(lines[0]), 'L');
}

// Any edit that captures a chain gets its paragraphs' settings back on
// undo, not only its characters.
TEST_F(TabDetectTest, ParagraphSettingsComeBackWithTheirText) {
  Open(Line(700, "Word", 100, "1") + Line(686, "Next", 100, "2"));
  SDF::Obj* para = xqTLSetParaDict(lines[1], nullptr);
  ASSERT_NE(para, nullptr);
  para->PutNumber("SpaceAfter", 3);
  {
    XQUndoEdit edit(doc, "settings");
    ASSERT_TRUE(edit.CaptureChain(lines[0]));
    para->PutNumber("SpaceAfter", 9);
    ASSERT_EQ(xqTLSetTextAlign(lines[0], 'R'), 0);
    xqTLTabSet(para, 'L', 50);
    edit.Commit();
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  ASSERT_NE(para->FindObj("SpaceAfter"), nullptr);
  EXPECT_EQ(para->FindObj("SpaceAfter")->GetNumber(), 3);
  EXPECT_EQ(para->FindObj("TextAlign"), nullptr);
  EXPECT_EQ(xqTLTabGetStops(para), nullptr);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(para->FindObj("SpaceAfter")->GetNumber(), 9);
  EXPECT_EQ(xqTLParaGetAlign(lines[0]), 'R');
  ASSERT_NE(xqTLTabGetStops(para), nullptr);
}

TEST_F(TabDetectTest, TheGeneralRecorderNeedsAnObject) {
  Open(Line(700, "Word", 100, "1"));
  EXPECT_EQ(xqTLUndoSave(nullptr, nullptr, nullptr, 0, kXQUndoKindDictionary, 0), 0);
  EXPECT_EQ(xqTLUndoSave(doc, nullptr, nullptr, 0, kXQUndoKindDictionary, 0), 3);
  EXPECT_EQ(xqTLUndoSave(doc, &lines[0]->chars[0]->header, nullptr, 0, 0x800F, 5), 19);
  // Recorded by itself, a dictionary's change is a step of its own.
  SDF::Obj* para = xqTLSetParaDict(lines[0], nullptr);
  XQTextVisual* holder = lines[0]->chars[lines[0]->count - 1];
  ASSERT_EQ(holder->header.dict, para);
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqTLUndoSave(doc, &holder->header, nullptr, 0, kXQUndoKindDictionary, 0), 0);
  para->PutNumber("SpaceAfter", 7);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(para->FindObj("SpaceAfter"), nullptr);
  ASSERT_EQ(xqDocRedo(doc), 0);
  ASSERT_NE(para->FindObj("SpaceAfter"), nullptr);
  EXPECT_EQ(para->FindObj("SpaceAfter")->GetNumber(), 7);
}

TEST_F(TabDetectTest, AStopOfAnotherKindNearTheLeaderLeavesTheLineAlone) {
  Open(Line(700, "Introduction ........", 243.328f, "1"));
  SDF::Obj* para = xqTLSetParaDict(lines[0], nullptr);
  ASSERT_NE(para, nullptr);
  xqTLTabSet(para, 'C', 248);
  const std::string before = Text(lines[0]);
  EXPECT_EQ(xqTLTabDetectDotLeaders(lines[0]), 0);
  EXPECT_EQ(Text(lines[0]), before);
  EXPECT_EQ(xqTLTabGetStops(para)->Size(), 1u);
}

std::string Columns(const std::vector<std::pair<std::string, std::string>>& rows, float column) {
  std::string content;
  float y = 700;
  for (const auto& [name, value] : rows) {
    content += Line(y, name, column, value);
    y -= 14;
  }
  return content;
}

TEST_F(TabDetectTest, WordsAligningAcrossLinesBecomeTabsOnlyWithTabDetectionOn) {
  Open(Columns({{"Apple", "Red"}, {"Banana", "Yellow"}, {"Kiwi", "Green"}}, 200));
  ASSERT_EQ(lines.size(), 3u);
  const std::string before = Text(lines[0]);
  EXPECT_EQ(xqTLDetectTabs(lines[0]), 0);  // off by default
  EXPECT_EQ(Text(lines[0]), before);
  xqSetDoTabs(1);
  EXPECT_EQ(xqTLDetectTabs(lines[0]), 1);
  EXPECT_EQ(Printing(lines[0]), "Apple|Red");
  EXPECT_EQ(Printing(lines[1]), "Banana|Yellow");
  EXPECT_EQ(Printing(lines[2]), "Kiwi|Green");
  XQTextVisual* tab = lines[0]->chars[5];
  EXPECT_TRUE(xqTextIsTab(tab));
  EXPECT_EQ(xqTextRenderMode(tab), 3);
  SDF::Obj* stops = xqTLTabGetStops(xqTLParaDict(lines[0]));
  ASSERT_NE(stops, nullptr);
  EXPECT_EQ(xqTLTabGetType(stops->GetAt(0)), 'L');
  EXPECT_NEAR(xqTLTabGetPos(stops->GetAt(0)), 200, 0.01);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(Text(lines[0]), before);
}

TEST_F(TabDetectTest, GapsThatDoNotLineUpStayBlanks) {
  xqSetDoTabs(1);
  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> cases = {
      // One line has no line to align with.
      {"single line", Columns({{"Apple", "Red"}}, 200)},
      // The second word stands at another place on every line.
      {"ragged", Line(700, "Apple", 150, "Red") + Line(686, "Banana", 180, "Yellow") + Line(672, "Kiwi", 210, "Green")},
      // Ordinary word spaces of running text.
      {"prose", "BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj ET\nBT /F1 12 Tf 72 686 Td (jumps over a lazy) Tj ET\n"
                "BT /F1 12 Tf 72 672 Td (dog at the end) Tj ET\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.content);
    std::vector<std::string> before;
    for (XQTextLine* l : lines) before.push_back(Text(l));
    EXPECT_EQ(xqTLDetectTabs(lines[0]), 0);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Text(lines[i]), before[i]);
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

TEST_F(TabDetectTest, CountingAlignedLinesStopsInsideAParagraph) {
  // Three lines of a column at 200, a line with no character there, and a
  // word running through 200 (its "c" starts there behind a letter).
  Open(Columns({{"Apple", "Red"}, {"Banana", "Yellow"}, {"Kiwi", "Green"}}, 200) +
       "BT /F1 12 Tf 72 658 Td (Short) Tj ET\n"
       "BT /F1 12 Tf 72 644 Td (Word) Tj ET\nBT /F1 12 Tf 186.656 644 Td (ab) Tj ET\n"
       "BT /F1 12 Tf 200 644 Td (cd) Tj ET\n");
  ASSERT_EQ(lines.size(), 5u);
  struct Case {
    int from;
    float m;
    int want;
  };
  const Case cases[] = {
      {3, 200, 0},    // the line without a character at 200 is passed; the word stops the walk
      {4, 200, 0},    // a character at 200 behind a letter, inside the paragraph
      {3, 10, 2},     // left of every first character
      {1, 200.3f, 0}, // the tolerance reaches the column, the walk still ends in the word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xqTLTabCountAlignedLines(lines[size_t(c.from)], c.m), c.want) << c.from << " " << c.m;
  }
  // Without the last line the walk runs off the chain: the lines counted.
  lines[3]->next = nullptr;
  EXPECT_EQ(xqTLTabCountAlignedLines(lines[1], 200), 2);
  EXPECT_EQ(xqTLTabCountAlignedLines(lines[1], 200.3f), 2);
  lines[3]->next = lines[4];
  // Turned by hand: the first two lines only.
  ASSERT_EQ(xqTLTabConvertAligned(lines[0], 200, 2), 0);
  EXPECT_EQ(Printing(lines[0]), "Apple|Red");
  EXPECT_EQ(Printing(lines[1]), "Banana|Yellow");
  EXPECT_EQ(Printing(lines[2]), "Kiwi Green");
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(Printing(lines[0]), "Apple Red");
}

// Real pages: with tab and list detection on, every first page of the
// corpus keeps a sound chain and its words; an undo of the
// tab detection gives back the lines as they were.
using TabDetectCorpusTest = test::XqdTest;

// The letters and digits of the whole chain, in order.
std::string LineLetters(XQTextLine* line) {
  std::string out;
  int n = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && n < 100000; l = l->next, ++n) {
    for (int i = 0; i < l->count; ++i) {
      const uint32_t c = xqTLCharCode(l->chars[i]);
      if (!xqTLIsControlChar(l->chars[i]) && c < 0x80 && std::isalnum(int(c))) out += char(c);
    }
  }
  return out;
}

TEST_F(TabDetectCorpusTest, DetectionOnCorpusPagesKeepsTheChainAndUndoesExactly) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), 0, 1);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  xqSetDoTabs(1);
  xqEnableBullets(1);
  int pages = 0, changed = 0;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    XQDoc* doc = xqDocOpen(f.Path().c_str());
    XQPage* page = doc ? xqDocGetPage(doc, 0) : nullptr;
    if (!page) {
      if (doc) xqDocFree(doc);
      continue;
    }
    xqPageLoadContent(page);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    yzvErrorClear();
    if (lines.empty() || lines.size() > 400 || xqTLLineIsVertical(lines[0])) {
      xqPageRelease(page);
      xqDocFree(doc);
      continue;
    }
    ++pages;
    XQRect frame = *xqTLGetBBoxRef(lines[0]);
    for (XQTextLine* l : lines) {
      const XQRect& r = *xqTLGetBBoxRef(l);
      frame = XQRect{std::max(frame.top, r.top), std::min(frame.left, r.left), std::min(frame.bottom, r.bottom),
                     std::max(frame.right, r.right)};
    }
    ASSERT_NE(xqTLGalleyCreate(lines[0], frame, 0), nullptr) << f.file;
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOfLine(lines[0])), 0) << f.file;
    std::vector<std::string> before;
    for (XQTextLine* l : lines) before.push_back(test::LineText(l));
    const std::string words = LineLetters(lines[0]);
    const int found = xqTLDetectTabs(lines[0]);
    EXPECT_GE(found, 0) << f.file;
    changed += found > 0;
    // The chain is whole, each link both ways, and holds every letter and
    // digit it had, in order (leaders and blanks may become tabs).
    int n = 0;
    for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l && n <= 100000; l = l->next, ++n) {
      if (l->next) {
        EXPECT_EQ(l->next->prev, l) << f.file;
      }
    }
    EXPECT_EQ(LineLetters(lines[0]), words) << f.file;
    if (found > 0) {
      ASSERT_EQ(xqDocUndo(doc), 0) << f.file;
      for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(test::LineText(lines[i]), before[i]) << f.file << " " << i;
    }
    EXPECT_GE(xqTLDetectLists(lines[0]), 0) << f.file;
    xqPageRelease(page);
    xqDocFree(doc);
  }
  xqSetDoTabs(0);
  xqEnableBullets(0);
  std::printf("%d pages, tabs found on %d\n", pages, changed);
}

}  // namespace
}  // namespace kyv::Qestra
