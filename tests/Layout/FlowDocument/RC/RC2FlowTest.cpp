/*
 * Builds rich text documents from a string plus a RichTextDefaults and checks the paragraphs, runs
 * and styles that come out. The RC2Flow constructor does the parsing and throws on input it
 * refuses, so a test needs no further call before it reads the flow document back. NonEmpty and
 * FirstRun reach the text through the current section, which lets tests index results without
 * counting blank paragraphs. Markup is checked on single runs and paragraphs, defaults on the
 * style manager.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/RC/RC2Flow.h"
#include "Layout/FlowDocument/Template/CSSToLayout.h"

namespace kyv {
namespace Layout {
namespace {

// The tag is left open: users append their paragraphs and the closing body tag.
const char kBody[] = "<body xmlns=\"http://www.w3.org/1999/xhtml\">";

// Looks at direct children and does not descend into them. The kind check has to come first
// because static_cast does no check of its own.
std::vector<SimpleParagraph*> Paragraphs(iContentNode& node) {
  std::vector<SimpleParagraph*> out;
  for (iContentElement* e = node.FirstChild(); e != nullptr; e = e->GetNextSibling()) {
    if (IsA(e, ElementKind::kParagraph)) out.push_back(static_cast<SimpleParagraph*>(e));
  }
  return out;
}

// Keeps the section's order. The pointers are borrowed from the document that rc hands out.
std::vector<SimpleParagraph*> NonEmpty(RC2Flow& rc) {
  std::vector<SimpleParagraph*> out;
  for (SimpleParagraph* p : Paragraphs(*rc.GetCompleteFlowDoc()->GetCurrentSection()))
    if (!p->GetPlainText().empty()) out.push_back(p);
  return out;
}

// Gives null for a paragraph without a text run. Callers dereference the result at once, so use it
// on paragraphs known to hold text.
SimpleTextRun* FirstRun(SimpleParagraph& p) {
  for (iContentElement* e = p.FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (IsA(e, ElementKind::kSimpleTextRun)) return static_cast<SimpleTextRun*>(e);
  return nullptr;
}

TEST(RichText, PlainTextWithoutMarkup) {
  RichTextDefaults d;
  RC2Flow rc(StringRef("Hello"), d);
  std::vector<SimpleParagraph*> ps = NonEmpty(rc);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0]->GetPlainText(), "Hello");
  EXPECT_TRUE(rc.IsComplete());
  EXPECT_TRUE(rc.IsTopAligned());
  RichTextDefaults lines;
  // Once plain_text is set, the lines come from it and not from the "x" passed as content. CR LF
  // and a lone CR both end a line, which gives one, two and three.
  lines.plain_text = "one\r\ntwo\rthree";
  RC2Flow split(StringRef("x"), lines);
  ps = NonEmpty(split);
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[2]->GetPlainText(), "three");
}

TEST(RichText, PlainTextLineBreaksGuideTheMarkup) {
  RichTextDefaults d;
  // The markup has no break between b and c. The newline after two characters of plain_text puts
  // one inside the single paragraph instead of splitting it.
  d.plain_text = "ab\ncd";
  RC2Flow rc(StringRef(std::string(kBody) + "<p>abcd</p></body>"), d);
  std::vector<SimpleParagraph*> ps = NonEmpty(rc);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0]->GetPlainText(), "ab\ncd");
}

TEST(RichText, FontNamesAndWeights) {
  RichTextDefaults d;
  RC2Flow rc(StringRef(std::string(kBody) +
                       "<p><span style=\"font-family:'Times-Bold'\">a</span><span style=\"font-weight:700\">b</span>"
                       "<span style=\"font-weight:bold;font-style:italic;text-decoration:underline line-through\">c</span></p></body>"),
             d);
  std::vector<SimpleTextRun*> runs;
  for (SimpleParagraph* p : NonEmpty(rc))
    for (iContentElement* e = p->FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (IsA(e, ElementKind::kSimpleTextRun)) runs.push_back(static_cast<SimpleTextRun*>(e));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0]->GetTextStyleRef()->GetFontFace().ToStdString(), "Times");
  EXPECT_TRUE(runs[0]->GetTextStyleRef()->GetBold());
  // A numeric weight of 700 leaves the run regular, while the keyword bold in the next span takes
  // effect.
  EXPECT_FALSE(runs[1]->GetTextStyleRef()->GetBold());
  EXPECT_TRUE(runs[2]->GetTextStyleRef()->GetBold());
  EXPECT_TRUE(runs[2]->GetTextStyleRef()->GetItalic());
  EXPECT_EQ(runs[2]->GetTextStyleRef()->GetUnderline(), 2);
  EXPECT_TRUE(runs[2]->GetTextStyleRef()->GetStrikeout());
  // Results carry full alpha. A three-digit colour has each digit doubled, so #0f0 becomes 00FF00,
  // and #12, which has no valid digit count, falls back to opaque black.
  struct Colour {
    const char* css;
    UInt32 argb;
  } colours[] = {{"#FF0000", 0xFFFF0000u}, {"rgb(0,0,255)", 0xFF0000FFu}, {"#0f0", 0xFF00FF00u},
                 {"green", 0xFF008000u},   {"#12", 0xFF000000u}};
  for (const Colour& c : colours) {
    RC2Flow coloured(StringRef(std::string(kBody) + "<p><span style=\"color:" + c.css + "\">x</span></p></body>"), d);
    EXPECT_EQ(FirstRun(*NonEmpty(coloured)[0])->GetTextStyleRef()->GetColor().argb, c.argb) << c.css;
  }

  // A suffix is cut from the name when the whole of it is a known style word. "BoldX" still turns
  // bold on but stays in the face name, and "Black" changes nothing.
  struct Case {
    const char* name;
    const char* face;
    bool bold, italic;
  } cases[] = {{"Arial-BoldItalic", "Arial", true, true}, {"Arial-Black", "Arial-Black", false, false},
               {"Arial-Oblique", "Arial", false, true},   {"Courier", "Courier", false, false},
               {"Arial-BoldX", "Arial-BoldX", true, false}};
  for (const Case& c : cases) {
    SimpleTextStyle s;
    ApplyRichTextFontFace(s, StringRef(c.name));
    EXPECT_EQ(s.GetFontFace().ToStdString(), c.face) << c.name;
    EXPECT_EQ(s.GetBold(), c.bold) << c.name;
    EXPECT_EQ(s.GetItalic(), c.italic) << c.name;
  }
  RichTextDefaults empty_descriptor;
  empty_descriptor.font_given = true;
  empty_descriptor.font_descriptor_given = true;
  // Both flags claim a font while its name is left unset. ADD_FAILURE is reached just when the
  // constructor returns normally.
  try {
    RC2Flow bad(StringRef("x"), empty_descriptor);
    ADD_FAILURE() << "an empty descriptor name was accepted";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Font name must be present in font descriptor.");
  }
}

TEST(RichText, DefaultsStyleTheDocument) {
  RichTextDefaults d;
  d.font_name = "Helvetica-Bold";
  d.font_size = 9;
  d.color = 0xFF00FF00u;
  d.opacity = 0.5;
  d.alignment = 1;
  d.character_spacing = 0.5;
  d.horizontal_scaling = 80;
  RC2Flow rc(StringRef("x"), d);
  FrugalStyleManager& styles = rc.GetCompleteFlowDoc()->GetStyleManager();
  const iTextStyle* text = styles.GetDefaultTextStyle();
  EXPECT_EQ(text->GetFontFace().ToStdString(), "Helvetica");
  EXPECT_TRUE(text->GetBold());
  EXPECT_DOUBLE_EQ(text->GetFontSize(), 9);
  // Opacity replaces the alpha byte: 0.5 * 255 = 127.5 is cut to 127, or 0x7F. Spacing grows by a
  // factor of 40 (0.5 to 20), and scaling goes from percent to a fraction.
  EXPECT_EQ(text->GetColor().argb, 0x7F00FF00u);
  EXPECT_EQ(text->GetSpacingAdjust(), 20);
  EXPECT_DOUBLE_EQ(text->GetXScaling(), 0.8);
  EXPECT_EQ(styles.GetDefaultParagraphStyle()->GetJustification(), 3);
}

// Alignment set on the body takes effect and puts a floating box first in the section. The same
// property on paragraphs leaves the document top aligned.
TEST(RichText, VerticalAlignmentOnlyBeforeContent) {
  RichTextDefaults d;
  RC2Flow centred(StringRef("<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"text-valign:center\"><p>x</p></body>"),
                  d);
  EXPECT_FALSE(centred.IsTopAligned());
  EXPECT_TRUE(centred.IsVerticallyCentered());
  iContentElement* first = centred.GetCompleteFlowDoc()->GetCurrentSection()->FirstChild();
  ASSERT_TRUE(IsA(first, ElementKind::kFloatingBox));
  RC2Flow late(StringRef(std::string(kBody) + "<p style=\"text-valign:bottom\">x</p><p style=\"text-valign:center\">y</p></body>"),
               d);
  EXPECT_TRUE(late.IsTopAligned());
  EXPECT_FALSE(late.IsVerticallyCentered());
}

// The majority decides: five Hebrew letters against two Latin ones make the first paragraph right
// to left.
TEST(RichText, RightToLeftParagraphs) {
  RichTextDefaults d;
  // Hebrew letters, one character a run, with two Latin letters.
  std::string hebrew = std::string(kBody) + "<p>";
  for (const char* letter : {"\xD7\x90", "\xD7\x91", "\xD7\x92", "\xD7\x93", "\xD7\x94"})
    hebrew += std::string("<span>") + letter + "</span>";
  hebrew += "<span>a</span><span>b</span></p><p><span>\xD7\x90</span><span>c</span></p></body>";
  RC2Flow rc(StringRef(hebrew), d);
  std::vector<SimpleParagraph*> ps = NonEmpty(rc);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_TRUE(ps[0]->GetParagraphStyle()->GetDisplayRtl());
  // An even split stays left to right.
  EXPECT_FALSE(ps[1]->GetParagraphStyle()->GetDisplayRtl());
}

// Values beyond the integer range must end at the limit. The checks for results above zero would
// catch a conversion that wrapped to a negative number. 1e999 is too large even for a double.
TEST(RichText, HostileLengthsAreClampedNotWrapped) {
  RichTextDefaults d;
  d.character_spacing = 1e300;
  d.leading = 1e300;
  RC2Flow defaults(StringRef("x"), d);
  FrugalStyleManager& styles = defaults.GetCompleteFlowDoc()->GetStyleManager();
  EXPECT_GT(styles.GetDefaultTextStyle()->GetSpacingAdjust(), 0);
  EXPECT_LE(styles.GetDefaultParagraphStyle()->GetLineHeightExactly(), kLargestRichTextLength);
  EXPECT_GT(styles.GetDefaultParagraphStyle()->GetLineHeightExactly(), 0);
  RichTextDefaults plain;
  RC2Flow rc(StringRef(std::string(kBody) +
                       "<p style=\"line-height:1e999\"><span style=\"font-size:99999999999999999999pt\">x</span></p></body>"),
             plain);
  std::vector<SimpleParagraph*> ps = NonEmpty(rc);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_DOUBLE_EQ(FirstRun(*ps[0])->GetTextStyleRef()->GetFontSize(), kLargestFontSize);
  EXPECT_DOUBLE_EQ(ps[0]->GetParagraphStyle()->GetLineHeightExactly(), kLargestRichTextLength);
}

TEST(RichText, MalformedUtf8InPlainTextIsReplaced) {
  RichTextDefaults d;
  RC2Flow rc(StringRef("bad\xFF"), d);
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(NonEmpty(rc)[0]->GetPlainText(), "bad\xEF\xBF\xBD");
  EXPECT_NO_THROW(rc.GetCompleteFlowDoc()->Validate());
}

TEST(RichText, MalformedMarkupThrows) {
  RichTextDefaults d;
  // The p element is still open when the body closes, so the markup is not well formed.
  EXPECT_THROW(RC2Flow(StringRef("<body><p>x</body>"), d), Common::Exception);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
