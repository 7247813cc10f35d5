// Rich text inserted character by character: per-character formats, the
// paragraph attributes logged at each break and applied afterwards, and a
// character the font lacks written as its letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpastehtml.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlformatted.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlinsertchars.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

class FormattedInsertTest : public XqdTest {
public:
  void SetUp() override {
    XqdTest::SetUp();
    Open();
  }
  // With faces: the page's resources hold Helvetica's bold and oblique
  // faces too, for bold and italic records to find.
  // content, when given, is the page's text in place of the four lines.
  void Open(bool faces = false, const std::string& content = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                    "/Resources << /Font << /F1 5 0 R ") +
            (faces ? "/F2 6 0 R /F3 7 0 R /F4 8 0 R " : "") + ">> >> >>",
        Stream(content.empty() ? test::ParagraphsOfWordsContent() : content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    if (faces) {
      for (const char* face : {"Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"}) {
        objects.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + face +
                          " /Encoding /WinAnsiEncoding >>");
      }
    }
    const std::string pdf = MakePdf(objects);
    doc = xqDocOpen(WriteTemp("xqd_formatted.pdf", pdf).c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_EQ(lines.size(), content.empty() ? 4u : 1u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  }
  void TearDown() override {
    Close();
    XqdTest::TearDown();
  }
  void Close() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    lines.clear();
  }
  // The records of a text: '|' for a paragraph break.
  static std::vector<xqFormattedChar> Records(const std::u16string& text, uint16_t flags = 0) {
    std::vector<xqFormattedChar> out;
    for (char16_t c : text) {
      xqFormattedChar r;
      r.code = c == u'|' ? 10 : c;
      r.flags = flags;
      out.push_back(r);
    }
    out.push_back(xqFormattedChar{});
    return out;
  }
  std::string Start(XQTextLine* line, int n) { return test::LineText(line).substr(0, size_t(n)); }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
};

TEST_F(FormattedInsertTest, AnEmptyArrayInsertsNothingAndLogsOneParagraph) {
  const xqFormattedChar end{};
  xqPasteResult result;
  EXPECT_EQ(xqTLInsertFormatted(lines[0], 0, &end, 0, &result), 0);
  EXPECT_EQ(result.paras.size(), 1u);
  EXPECT_EQ(xqTLInsertFormatted(nullptr, 0, &end, 0, nullptr), -1);
}

TEST_F(FormattedInsertTest, CharactersTakeTheirFormatAndBreaksTheirAlignment) {
  std::vector<xqFormattedChar> records = Records(u"Hi|Yo ");
  records[2].flags = kXQFmtAlignCenter | kXQFmtAlignEnd;  // the first set bit wins
  records[1].flags = kXQFmtSubscript | kXQFmtSuperscript;
  records[3].flags = kXQFmtUnderline;
  records[3].paraAlign = 'R';
  records[3].textIndent = 12;
  xqPasteResult result;
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, &result), 6) << yzvErrorMessage();
  EXPECT_EQ(Start(lines[0], 2), "Hi");
  XQTextVisual* h = lines[0]->chars[0];
  XQTextVisual* i = lines[0]->chars[1];
  EXPECT_FLOAT_EQ(h->rise, 0);
  EXPECT_GT(i->rise, 0);  // both bits: raised
  EXPECT_STREQ(xqTLParaGetName(lines[0], "TextAlign"), "Center");
  EXPECT_EQ(result.first, h);
  ASSERT_EQ(result.paras.size(), 2u);
  EXPECT_EQ(result.paras[1].align, 'R');
  EXPECT_FLOAT_EQ(result.paras[1].textIndent, 12);
  // Laid out again, the break starts a paragraph of its own; the logged
  // records go onto the pasted paragraphs in order.
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  ASSERT_EQ(xqParaAttribsApply(&result), 0) << yzvErrorMessage();
  XQTextLine* second = nullptr;
  int index = 0;
  ASSERT_TRUE(xqTLFindObject(lines[0], result.last, &second, &index));
  EXPECT_FLOAT_EQ(xqTLParaGetNumber(second, "TextIndent"), 12);
  EXPECT_TRUE(result.paras.empty());
}

TEST_F(FormattedInsertTest, MoreParagraphsThanRecordsReportsAndKeepsTheRest) {
  std::vector<xqFormattedChar> records = Records(u"A|B");
  xqPasteResult result;
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, &result), 3);
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  result.paras.resize(1);
  EXPECT_EQ(xqParaAttribsApply(&result), 19);
  EXPECT_NE(std::string(yzvErrorMessage()).find("exceeds array size"), std::string::npos);
  xqPasteResult empty;
  EXPECT_EQ(xqParaAttribsApply(&empty), 31);
}

TEST_F(FormattedInsertTest, ACharacterTheFontLacksIsWrittenAsItsLettersInOrder) {
  // U+FB03 is not in WinAnsi Helvetica: f, f and i stand in its place.
  std::vector<xqFormattedChar> records = Records(u"o\uFB03ce");
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, nullptr), 6) << yzvErrorMessage();
  EXPECT_EQ(Start(lines[0], 6), "office");
  // One without a decomposition goes in a font that shows it, or where no
  // font does is left out, and is named either way; the letters after it
  // go in all the same (the insertion ended there, unsaid).
  std::vector<xqFormattedChar> chinese = Records(u"x\u4E2Dy");
  xqPasteResult result;
  const int count = xqTLInsertFormatted(lines[0], 0, chinese.data(), 0, &result);
  ASSERT_EQ(result.standIns.size(), 1u);
  EXPECT_EQ(result.standIns[0].chars, std::vector<uint32_t>{0x4E2D});
  EXPECT_EQ(count, result.standIns[0].fallback.empty() ? 2 : 3);
  if (result.standIns[0].fallback.empty()) {
    EXPECT_EQ(Start(lines[0], 2), "xy");
  }
}

TEST_F(FormattedInsertTest, CopiedCharactersGoInAsCopiesAndAJoinBecomesASpace) {
  // "The" and "quick" from the first line, with a paragraph join between.
  XQTextSelection* the = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2);
  ASSERT_NE(the, nullptr);
  XQTextCopy* copy = xqTLCopy(the);
  xqTLSelectFree(the);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->count, 3);
  std::vector<XQTextVisual*> list(copy->chars, copy->chars + copy->count);
  std::free(copy);
  list.push_back(nullptr);
  list.push_back(list[0]);
  const size_t size = offsetof(XQTextCopy, chars) + sizeof(XQTextVisual*) * list.size();
  auto* clip = static_cast<XQTextCopy*>(std::calloc(1, size));
  clip->kind = 1;
  clip->count = int32_t(list.size());
  std::copy(list.begin(), list.end(), clip->chars);
  ASSERT_EQ(xqTLInsertChars(lines[1], 0, clip), 0) << yzvErrorMessage();
  EXPECT_EQ(Start(lines[1], 10), "The Tjumps");
  // The copied objects stay where they were, so the clipping goes in again.
  EXPECT_EQ(Start(lines[0], 3), "The");
  ASSERT_EQ(xqTLInsertChars(lines[0], 0, clip), 0);
  EXPECT_EQ(Start(lines[0], 8), "The TThe");
  // Nothing to insert, or nowhere: nothing happens.
  clip->count = 0;
  EXPECT_EQ(xqTLInsertChars(lines[0], 0, clip), 0);
  EXPECT_EQ(xqTLInsertChars(nullptr, 0, clip), 0);
  std::free(clip);
}

// What a pasted chain is: each character's code, face, size, rise,
// decorations and place, line by line.
struct CharState {
  uint32_t code;
  std::string font;
  float size, rise, x, y;
  int under, strike;
};
std::vector<std::vector<CharState>> ChainState(XQTextLine* line) {
  std::vector<std::vector<CharState>> out;
  for (XQTextLine* l = xqTLFirstOfChain(line); l; l = l->next) {
    std::vector<CharState> row;
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      char name[200] = {};
      if (c->font && !xqTLIsControlChar(c)) xqFontGetName(c->font, name, sizeof name);
      const XQPoint at = xqTLCharStart(c);
      row.push_back({xqTLCharCode(c), name, c->fontSize, c->rise, at.x, at.y, xqTLCharDecorationOn(c, 0),
                     xqTLCharDecorationOn(c, 1)});
    }
    out.push_back(std::move(row));
  }
  return out;
}

// The records one by one, each formatted as soon as it is in: how a paste
// was made before its faces were set a run at a time.
int OneByOne(XQTextLine* line, int at, const xqFormattedChar* r) {
  XQUndoEdit edit(xqPageGetDoc(line->page), "insert");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return -1;
  int total = 0;
  for (; r->code != 0; ++r) {
    XQColour* fill = r->fill.type ? const_cast<XQColour*>(&r->fill) : nullptr;
    if (xqTLInsertChar(line, at, r->code, r->code == 10 ? nullptr : r->font, r->size, fill, nullptr) != 0) break;
    xqTLApplyCharFormat(line, at, r);
    ++at;
    ++total;
  }
  edit.Commit();
  return total;
}

// A paste of runs in bold, italic and both, underlined and
// struck, with breaks, goes in with the characters, faces, sizes, rises and
// places the character-by-character path gave, once both are laid out. One
// line of text with its own spaces: the old path reflowed after every face,
// and a reflow turns the gap where two lines of a file join into a space,
// so its text lines alone would differ in those gaps, not in the paste.
TEST_F(FormattedInsertTest, MixedRunsGoInAsTheyDidOneCharacterAtATime) {
  struct Run {
    const char16_t* text;
    uint16_t flags;
  };
  struct Case {
    const char* name;
    int position;
    std::vector<Run> runs;
  };
  const Case cases[] = {
      {"bold in plain", 0, {{u"plain ", 0}, {u"bold", kXQFmtBold}, {u" tail ", 0}}},
      {"faces side by side", 4, {{u"It", kXQFmtItalic}, {u"BI", kXQFmtBold | kXQFmtItalic}, {u"B ", kXQFmtBold}}},
      {"decorations", 10, {{u"under", kXQFmtUnderline}, {u" struck ", kXQFmtStrike | kXQFmtBold}}},
      {"bold throughout", 16, {{u"a bold run ", kXQFmtBold}}},
      {"alternating words", 0, {{u"on ", kXQFmtBold}, {u"to ", 0}, {u"it ", kXQFmtItalic}, {u"b ", kXQFmtBold}}},
  };
  for (const Case& c : cases) {
    std::vector<xqFormattedChar> records;
    for (const Run& run : c.runs) {
      for (const char16_t* p = run.text; *p; ++p) {
        xqFormattedChar r;
        r.code = *p == u'|' ? 10 : *p;
        r.flags = run.flags;
        records.push_back(r);
      }
    }
    records.push_back(xqFormattedChar{});
    const std::string line = "BT /F1 12 Tf 72 700 Td (The quick brown fox jumps) Tj ET\n";
    Close();
    Open(true, line);
    const int by_char = OneByOne(lines[0], c.position, records.data());
    ASSERT_EQ(xqTLReflow(lines[0]), 0) << c.name << ": " << yzvErrorMessage();
    const auto before = ChainState(lines[0]);
    Close();
    Open(true, line);
    ASSERT_EQ(xqTLInsertFormatted(lines[0], c.position, records.data(), 0, nullptr), by_char) << c.name;
    ASSERT_EQ(xqTLReflow(lines[0]), 0) << c.name << ": " << yzvErrorMessage();
    const auto now = ChainState(lines[0]);
    ASSERT_EQ(now.size(), before.size()) << c.name;
    bool any_bold = false;
    for (size_t l = 0; l < now.size(); ++l) {
      ASSERT_EQ(now[l].size(), before[l].size()) << c.name << " line " << l;
      for (size_t i = 0; i < now[l].size(); ++i) {
        const CharState& a = now[l][i];
        const CharState& b = before[l][i];
        EXPECT_EQ(a.code, b.code) << c.name << " " << l << ":" << i;
        EXPECT_EQ(a.font, b.font) << c.name << " " << l << ":" << i;
        EXPECT_FLOAT_EQ(a.size, b.size) << c.name << " " << l << ":" << i;
        EXPECT_NEAR(a.rise, b.rise, 1e-5) << c.name << " " << l << ":" << i;
        EXPECT_NEAR(a.x, b.x, 1e-3) << c.name << " " << l << ":" << i;
        EXPECT_NEAR(a.y, b.y, 1e-3) << c.name << " " << l << ":" << i;
        EXPECT_EQ(a.under, b.under) << c.name << " " << l << ":" << i;
        EXPECT_EQ(a.strike, b.strike) << c.name << " " << l << ":" << i;
        any_bold = any_bold || a.font.find("Bold") != std::string::npos;
      }
    }
    bool wants_bold = false;
    for (const Run& run : c.runs) wants_bold = wants_bold || (run.flags & kXQFmtBold);
    EXPECT_EQ(any_bold, wants_bold) << c.name;  // the faces were found, so the comparison shows something
  }
}

// A long bold or italic paste takes work in proportion to its length: the
// characters walked for line boxes grow about fourfold when the paste does
// (a face set and a reflow for each character made it sixteenfold), and
// the paste reads in order once laid out.
TEST_F(FormattedInsertTest, ALongFormattedPasteTakesWorkInProportionToItsLength) {
  struct Shape {
    const char* name;
    uint16_t (*flags)(int word);
  } shapes[] = {
      {"bold", [](int) -> uint16_t { return kXQFmtBold; }},
      {"alternating", [](int w) -> uint16_t { return w % 2 ? kXQFmtItalic : kXQFmtBold; }},
  };
  for (const Shape& shape : shapes) {
    auto work = [&](int words) {
      Close();
      Open(true);
      std::vector<xqFormattedChar> records;
      std::string text;
      for (int w = 0; w < words; ++w) {
        for (char ch : std::string("word ")) {
          xqFormattedChar r;
          r.code = uint16_t(ch);
          r.flags = shape.flags(w);
          records.push_back(r);
          text += ch;
        }
      }
      records.push_back(xqFormattedChar{});
      const int64_t box0 = xqTLBoxCharsWalked();
      EXPECT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, nullptr), 5 * words) << shape.name;
      const int64_t walked = xqTLBoxCharsWalked() - box0;
      EXPECT_EQ(xqTLReflow(lines[0]), 0) << shape.name;
      std::string chain;
      for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l; l = l->next) chain += test::LineText(l) + " ";
      std::string squeezed, want;
      for (char ch : chain) if (ch != ' ') squeezed += ch;
      for (char ch : text) if (ch != ' ') want += ch;
      EXPECT_EQ(squeezed.rfind(want, 0), 0u) << shape.name << ": " << chain.substr(0, 200);
      return walked;
    };
    const int64_t short_paste = work(40);
    const int64_t long_paste = work(160);
    EXPECT_GT(short_paste, 0) << shape.name;
    EXPECT_LT(long_paste, 6 * short_paste) << shape.name;
  }
}

// Raised and lowered letters sit where their records say, the letter after
// a lowered one on the baseline; and the text after a paragraph break reads
// in order (the face set after each character reflowed the paste, and what
// followed a break went in at the first line's end, out of order).
TEST_F(FormattedInsertTest, APasteAfterALoweredLetterOrABreakReadsAsItsRecordsSay) {
  Close();
  Open(true, "BT /F1 12 Tf 72 700 Td (The quick brown fox jumps) Tj ET\n");
  std::vector<xqFormattedChar> records = Records(u"H2On ");
  records[1].flags = kXQFmtSubscript;
  records[3].flags = kXQFmtSuperscript | kXQFmtBold;
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, nullptr), 5);
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  const float base = xqTLCharStart(lines[0]->chars[0]).y;
  EXPECT_NEAR(xqTLCharStart(lines[0]->chars[1]).y, base - 0.33f * 12, 1e-3);
  EXPECT_NEAR(xqTLCharStart(lines[0]->chars[2]).y, base, 1e-3);
  EXPECT_NEAR(xqTLCharStart(lines[0]->chars[3]).y, base + 0.33f * 12, 1e-3);

  Close();
  Open(true, "BT /F1 12 Tf 72 700 Td (The quick brown fox jumps) Tj ET\n");
  records = Records(u"Bold|para ", kXQFmtBold);
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, nullptr), 10);
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  std::string chain;
  for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l; l = l->next) chain += test::LineText(l) + "/";
  EXPECT_EQ(chain.rfind("Bold", 0), 0u) << chain;
  EXPECT_NE(chain.find("/para The quick brown fox"), std::string::npos) << chain;
}

// The clipboard's break and tab tags, however many, become the line breaks
// and tabs they stand for, in their places among the letters (a break tag,
// read as a line end, ended its paragraph).
TEST_F(FormattedInsertTest, ManyBreakAndTabTagsPasteAsTheirCharacters) {
  std::u16string html = u"<HTML><p>";
  std::vector<uint32_t> want;
  for (int k = 0; k < 300; ++k) {
    html += k % 3 == 2 ? u"x<TAB/>" : u"x<BR/>";
    want.push_back('x');
    want.push_back(k % 3 == 2 ? 9 : 13);
  }
  html += u"a<b>c</b></p></HTML>";
  for (char c : std::string("ac")) want.push_back(uint32_t(c));
  xqPasteResult result;
  ASSERT_EQ(xqPasteHtml(lines[0], 0, html, 0, &result), int(want.size())) << yzvErrorMessage();
  std::vector<uint32_t> got;
  XQTextLine* l = lines[0];
  int i = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    got.push_back(xqTLCharCode(l->chars[i]));
    if (!xqTLNextPos(&l, &i)) break;
  }
  EXPECT_EQ(got, want);
}

// A character outside the basic plane counts once in the runs but takes two
// units of the text: the runs after it keep all their letters and looks.
TEST(PasteHtmlRecords, ARunAfterACharacterOutsideTheBasicPlaneKeepsItsLetters) {
  struct Case {
    const char* html;
    std::u16string codes;
    std::vector<bool> bold;
  } cases[] = {
      {"<HTML><p>\xF0\x9F\x98\x80<b>AB</b></p></HTML>", u"\U0001F600AB", {false, false, true, true}},
      {"<HTML><p>x<b>\xF0\x9F\x98\x80\xF0\x9F\x98\x81</b>yz<i>w</i></p></HTML>", u"x\U0001F600\U0001F601yzw",
       {false, true, true, true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    std::string xml = c.html;
    ezxml_t root = ezxml_parse_str(xml.data(), xml.size());
    ASSERT_NE(root, nullptr) << c.html;
    std::vector<xqFormattedChar> chars;
    EXPECT_EQ(xqClipboardHtmlToChars(nullptr, root, &chars), 0) << c.html;
    ezxml_free(root);
    std::u16string codes;
    std::vector<bool> bold;
    for (const xqFormattedChar& r : chars) {
      codes += char16_t(r.code);
      bold.push_back((r.flags & kXQFmtBold) != 0);
    }
    EXPECT_TRUE(codes == c.codes) << c.html;
    EXPECT_EQ(bold, c.bold) << c.html;
  }
}

// The records and notes the clipboard HTML `xml` gives; false where it
// does not parse.
bool HtmlRecords(const std::string& xml, std::vector<xqFormattedChar>* chars, std::vector<std::string>* notes) {
  std::string text = xml;
  ezxml_t root = ezxml_parse_str(text.data(), text.size());
  if (!root) return false;
  const int rc = xqClipboardHtmlToChars(nullptr, root, chars, false, nullptr, notes);
  ezxml_free(root);
  return rc == 0;
}

// A font size no text can have is said, with the size the text took: below
// the smallest, the smallest; past the largest or none at all (not above
// 0, not a number), the size the run has without it.
TEST(PasteHtmlRecords, AnImpossibleFontSizeIsSaidWithTheSizeTheTextTook) {
  struct Case {
    const char* size;
    float want;
    const char* note;  // empty for none
  } cases[] = {
      {"20px", 20, ""},
      {"4000px", 4000, ""},
      {"x-large", 12 * 1.71f, ""},
      // Shares and ems of the run's size, not points.
      {"150%", 18, ""},
      {"2em", 24, ""},
      {"0.5 rem", 6, ""},
      {"1e9%", 12, "Font size 1e9% is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"1%", 0.5f, "Font size 1% is not a number from 0.5 to 4000: the text went in at 0.5 pt"},
      {"-50%", 12, "Font size -50% is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"1e9px", 12, "Font size 1e9px is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"1e40pt", 12, "Font size 1e40pt is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"0.2px", 0.5f, "Font size 0.2px is not a number from 0.5 to 4000: the text went in at 0.5 pt"},
      {"-20px", 12, "Font size -20px is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"0", 12, "Font size 0 is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"NaN", 12, "Font size NaN is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"big", 12, "Font size big is not a number from 0.5 to 4000: the text went in at 12 pt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Two runs of the size: said once.
    const std::string xml = std::string("<HTML><p><span style=\"font-size: ") + c.size +
                            "\">ab</span> <span style=\"font-size: " + c.size + "\">cd</span></p></HTML>";
    std::vector<xqFormattedChar> chars;
    std::vector<std::string> notes;
    ASSERT_TRUE(HtmlRecords(xml, &chars, &notes));
    ASSERT_FALSE(chars.empty());
    EXPECT_NEAR(chars.front().size, c.want, 0.01);
    EXPECT_NEAR(chars.back().size, c.want, 0.01);
    EXPECT_EQ(notes, *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
  }
  // A heading's scale takes a size in range past the largest.
  std::vector<xqFormattedChar> chars;
  std::vector<std::string> notes;
  ASSERT_TRUE(HtmlRecords("<HTML><h1><span style=\"font-size: 3000px\">T</span></h1></HTML>", &chars, &notes));
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_NEAR(chars[0].size, 4000, 0.01);
  EXPECT_EQ(notes, std::vector<std::string>{
                       "Font size 3000px is not a number from 0.5 to 4000: the text went in at 4000 pt"});
}

// Raised and lowered text of the HTML goes in raised and lowered, nested
// tags as one; the text around it on its line.
TEST(PasteHtmlRecords, SupAndSubTagsRaiseAndLowerTheirText) {
  std::string xml = "<HTML><p>CO<sub>2</sub> x<sup><sup>deep</sup></sup> y</p></HTML>";
  ezxml_t root = ezxml_parse_str(xml.data(), xml.size());
  ASSERT_NE(root, nullptr);
  std::vector<xqFormattedChar> chars;
  EXPECT_EQ(xqClipboardHtmlToChars(nullptr, root, &chars), 0);
  ezxml_free(root);
  std::string codes, marks;
  for (const xqFormattedChar& r : chars) {
    codes += char(r.code);
    marks += r.flags & kXQFmtSuperscript ? '^' : r.flags & kXQFmtSubscript ? '_' : '.';
  }
  EXPECT_EQ(codes, "CO2 xdeep y");
  EXPECT_EQ(marks, ".._..^^^^..");
}

}  // namespace
}  // namespace kyv::Qestra
