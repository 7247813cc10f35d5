// HTML and Markdown written at a template tag's place: a paragraph "Before
// " [insertion run] " After" in a 10 pt style, the way filling leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/HTMLToLayout.h"

namespace kyv {
namespace Layout {
namespace {

using Template::InsertMarkupAtRun;

// Holds raw pointers into its own document, so they are good only while the fixture lives. The
// expected texts count on the untouched three-run paragraph, which is why a test makes a new
// fixture for every piece of markup.
struct Fixture {
  SimpleFlowDocument doc;
  SimpleParagraph* para = nullptr;
  SimpleTextRun* insertion = nullptr;
  ConversionRunInfo info;

  Fixture() {
    StyleRef<iParagraphStyle> style = doc.GetStyleManager().CreateParagraphStyle();
    // The paragraph and the tag run get different fonts, so a test can tell from the font alone
    // which of the two styles inserted text took over.
    style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
    para = doc.GetCurrentSection()->AddParagraph(style);
    para->AddTextRun(StringRef("Before "));
    insertion = para->AddTextRun(StringRef());
    StyleRef<iTextStyle> tag_style = doc.GetStyleManager().CreateTextStyle();
    tag_style->SetFontFace(StringRef("Liberation Sans")).SetFontSize(10);
    insertion->GetTextStyleRef() = tag_style;
    insertion->SetFlags(Template::kTemplateInsertedFlag);
    para->AddTextRun(StringRef(" After"));
  }
  void Html(const std::string& html) { InsertMarkupAtRun(StringRef(html), Template::eMarkupHTML, *insertion, &info); }
  void Markdown(const std::string& md) {
    InsertMarkupAtRun(StringRef(md), Template::eMarkupMarkdown, *insertion, &info);
  }
  // Looks only at the section's direct children and keeps document order. List items turn up here
  // too, since they are paragraphs with list information attached.
  std::vector<SimpleParagraph*> Paragraphs() {
    std::vector<SimpleParagraph*> out;
    for (iContentElement* e = doc.GetCurrentSection()->FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (IsA(e, ElementKind::kParagraph)) out.push_back(static_cast<SimpleParagraph*>(e));
    return out;
  }
  // Empty paragraphs are kept as empty strings, so a stray or missing paragraph changes the vector
  // and fails the comparison.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (SimpleParagraph* p : Paragraphs()) out.push_back(p->GetPlainText());
    return out;
  }
  // The runs of the paragraphs that hold text, in order.
  std::vector<SimpleTextRun*> Runs() {
    // Runs without text are left out, so it makes no difference whether the empty insertion run is
    // still in the paragraph after the markup was written.
    std::vector<SimpleTextRun*> out;
    for (SimpleParagraph* p : Paragraphs())
      for (iContentElement* e = p->FirstChild(); e != nullptr; e = e->GetNextSibling())
        if (IsA(e, ElementKind::kSimpleTextRun) && static_cast<SimpleTextRun*>(e)->GetText().Size() != 0)
          out.push_back(static_cast<SimpleTextRun*>(e));
    return out;
  }
  // Compares the whole run text, spaces included, and gives null if none matches. A non-null
  // result therefore also proves where the run begins and ends: "bold" is not found if it was
  // merged with its neighbours.
  SimpleTextRun* RunWith(const std::string& text) {
    for (SimpleTextRun* r : Runs())
      if (r->GetText().ToStdString() == text) return r;
    return nullptr;
  }
  // The prefix is added here, so callers pass only the part after it. The rest must match exactly,
  // and further warnings do not matter.
  bool Warned(const std::string& message) {
    for (const std::string& w : info.Warnings())
      if (w == "HTML parse error: " + message) return true;
    return false;
  }
};

// Gives an empty string if nothing was thrown. Exceptions of other types pass through and fail the
// test.
template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const TemplateException& e) {
    return e.GetMessage();
  }
  return std::string();
}

using Texts = std::vector<std::string>;

TEST(HTMLMarkup, InlineRunsAndCollapsedWhitespace) {
  Fixture f;
  f.Html("A <b>bold</b>   C");
  // The three spaces before C collapse to one, and the blanks next to the tag stay in the runs
  // around it.
  EXPECT_EQ(f.Texts(), Texts({"Before A bold C After"}));
  ASSERT_NE(f.RunWith("A "), nullptr);
  ASSERT_NE(f.RunWith("bold"), nullptr);
  ASSERT_NE(f.RunWith(" C"), nullptr);
  EXPECT_FALSE(f.RunWith("A ")->GetTextStyleRef()->GetBold());
  EXPECT_TRUE(f.RunWith("bold")->GetTextStyleRef()->GetBold());
  // The markup starts in the tag's font.
  EXPECT_EQ(f.RunWith("A ")->GetTextStyleRef()->GetFontFace().ToStdString(), "Liberation Sans");
  Fixture g;
  // "Before " and " After" already bring the blanks next to x. Collapsing within the markup alone
  // would give two spaces on either side, so whitespace has to be collapsed across the edges of
  // the insertion as well.
  g.Html("<b>  x  </b>");
  EXPECT_EQ(g.Texts(), Texts({"Before x After"}));
}

TEST(HTMLMarkup, BlocksOpenParagraphsAndKeepWhatFollowedTheTag) {
  Fixture f;
  // The break owed by the end tag shows only if more text comes: here "tail" opens a new
  // paragraph, which " After" then joins. In the second fixture nothing follows "next", so "
  // After" stays in that paragraph.
  f.Html("<p>para</p>tail");
  EXPECT_EQ(f.Texts(), Texts({"Before ", "para", "tail After"}));
  Fixture g;
  g.Html("<h2>Head</h2>more<p>next</p>");
  // A heading's end neither closes its paragraph nor restores the style.
  EXPECT_EQ(g.Texts(), Texts({"Before ", "Headmore", "next After"}));
}

TEST(HTMLMarkup, TagMatching) {
  Fixture f;
  // Names match whatever their case. Unknown tags are passed over and take no part in the
  // matching, so foo closed by bar does not throw.
  f.Html("<B>up</B><foo>x</bar>");
  EXPECT_TRUE(f.RunWith("up")->GetTextStyleRef()->GetBold());
  Fixture g;
  EXPECT_EQ(ErrorOf([&] { g.Html("<b>x</i>"); }), "Template error: Mismatched HTML tags.");
  Fixture h;
  // An open tag is noticed only at the end of the input, when its text is already in the document.
  // The insertion does not take that text back; the checks below find it, in bold.
  EXPECT_EQ(ErrorOf([&] { h.Html("<b>kept"); }), "Template error: Unclosed HTML tag.");
  ASSERT_NE(h.RunWith("kept"), nullptr);
  EXPECT_TRUE(h.RunWith("kept")->GetTextStyleRef()->GetBold());
}

TEST(HTMLMarkup, CharacterReferences) {
  // A reference that can't be resolved stays in the text as it was written. Without its semicolon,
  // &copy is still resolved silently and &euro is not, while a numeric one is resolved with a
  // warning: of the three spellings of A only the last one warns.
  struct Case {
    const char* html;
    const char* text;
    const char* warning;  // null: none
  } cases[] = {
      {"&amp;&lt;&copy", "&<\xC2\xA9", nullptr},
      {"x&euro", "x&euro", "Character named reference doesn't have semicolon terminator."},
      {"&#65;&#x41;&#X41", "AAA", "Character reference doesn't have semicolon terminator."},
      {"&#128;", "&#128;", "Invalid numeric character reference (out of range)."},
      {"&#xD800;", "&#xD800;", "Invalid numeric character reference (out of range)."},
      {"&#;", "&#;", "Invalid decimal numeric character reference."},
      {"&#x;", "&#x;", "Invalid hex numeric character reference."},
      {"&nosuch;", "&nosuch;", nullptr},
      {"&lang;", "\xE2\x8C\xA9", nullptr},
      {"&QUOT;", "\"", nullptr},
      // Past Unicode, however many digits, is out of range.
      {"&#99999999999;", "&#99999999999;", "Invalid numeric character reference (out of range)."},
      {"&#x110000;", "&#x110000;", "Invalid numeric character reference (out of range)."},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF", nullptr},
      {"&#99999999999999999999999999999999;", "&#99999999999999999999999999999999;",
       "Invalid numeric character reference (out of range)."},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The range cases sit on both sides of U+10FFFF, the last code point, and include a surrogate,
    // which is no character of its own. The longest digit strings do not fit 32 or even 64 bits,
    // so a value that wrapped around while being read could pass for a valid one.
    f.Html(c.html);
    EXPECT_EQ(f.Texts(), Texts({"Before " + std::string(c.text) + " After"})) << c.html;
    if (c.warning != nullptr) {
      EXPECT_TRUE(f.Warned(c.warning)) << c.html;
    } else {
      // Where no warning is expected the list must be empty. The branch above only asks that the
      // expected warning is among those given.
      EXPECT_TRUE(f.info.Warnings().empty()) << c.html;
    }
  }
}

TEST(HTMLMarkup, MalformedUtf8BecomesReplacementCharacters) {
  Fixture f;
  // 0xFF can't occur in UTF-8, and 0xC3 is a lead byte whose second byte is cut off by the end
  // tag. Each becomes one U+FFFD, so the repair must also work where a text ends in the middle of
  // a character.
  f.Html("a\xFF<a href=\"u\">\xC3</a>");
  EXPECT_EQ(f.Texts(), Texts({"Before a\xEF\xBF\xBD\xEF\xBF\xBD After"}));
  EXPECT_NO_THROW(f.doc.Validate());
}

TEST(HTMLMarkup, BreaksRulesAndSelfClosingTags) {
  Fixture f;
  // A break stays inside its paragraph as a newline. The end tag form breaks the line like the
  // other two, but also leaves a warning.
  f.Html("a<br>b<br/>c</br>d");
  EXPECT_EQ(f.Texts(), Texts({"Before a\nb\nc\nd After"}));
  EXPECT_TRUE(f.Warned("Void element end tag."));
  Fixture g;
  g.Html("<p/><foo/>x");
  EXPECT_TRUE(g.Warned("Self-closing non-void element"));
  // Exactly one warning: the self-closed p gives it, the unknown foo does not.
  EXPECT_EQ(g.info.Warnings().size(), 1u);
  Fixture h;
  h.Html("x<hr>y");
  // The rule gets a paragraph of its own between the two halves. Its text is empty because its
  // content is a box and not a run.
  EXPECT_EQ(h.Texts(), Texts({"Before x", "", "y After"}));
  SimpleParagraph* rule = h.Paragraphs()[1];
  ASSERT_TRUE(IsA(rule->FirstChild(), ElementKind::kBox));
  EXPECT_EQ(static_cast<SimpleBox*>(rule->FirstChild())->fixed_height, 60);
  EXPECT_EQ(static_cast<SimpleBox*>(rule->FirstChild())->background_argb, 0xFF808080u);
}

TEST(HTMLMarkup, TokenizerReportsMalformedTags) {
  struct Case {
    const char* html;
    const char* warning;
  } cases[] = {{"x<", "Invalid opening tag"},
               {"</b x>", "End tag contains extra characters."},
               {"<b =x>y</b>", "Invalid attribute name."},
               {"<a href='x>y", "Unclosed quoted attribute value."},
               {"<a href= >y</a>", "Empty unquoted attribute value."},
               {"<ol start=\"x\"><li>a</li></ol>", "List numbering start attribute is not a number"}};
  for (const Case& c : cases) {
    Fixture f;
    // Some of these inputs may also end in an exception, for instance over a tag left open.
    // Warnings are recorded as the text is read and survive the throw, so it is swallowed here and
    // only the warning is checked.
    try {
      f.Html(c.html);
    } catch (const TemplateException&) {
    }
    EXPECT_TRUE(f.Warned(c.warning)) << c.html;
  }
  // Comments and declarations are skipped.
  Fixture g;
  g.Html("a<!-- b -->c<!DOCTYPE html>d");
  EXPECT_EQ(g.Texts(), Texts({"Before acd After"}));
}

TEST(HTMLMarkup, LinksAndSpans) {
  Fixture f;
  f.Html("<a href=\"http://x.test/\">link</a> <a>plain</a> <span style=\"color: #f00; font-size: 12; font-weight: 700\">red</span>");
  SimpleTextRun* link = f.RunWith("link");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetLinkTarget().ToStdString(), "http://x.test/");
  EXPECT_EQ(link->GetTextStyleRef()->GetColor().argb, 0xFF0000FFu);
  EXPECT_EQ(link->GetTextStyleRef()->GetUnderline(), 2);
  // An anchor without href changes nothing in the style, so its text merges with the blanks on
  // both sides into a single run.
  SimpleTextRun* plain = f.RunWith(" plain ");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetLinkTarget().Size(), 0u);
  SimpleTextRun* red = f.RunWith("red");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->GetTextStyleRef()->GetColor().argb, 0xFFFF0000u);
  // A length without a unit counts as pixels: 12 * 72 / 96 = 9 points.
  EXPECT_DOUBLE_EQ(red->GetTextStyleRef()->GetFontSize(), 9);
  // The numeric weight is passed over without an error and does not make the text bold.
  EXPECT_FALSE(red->GetTextStyleRef()->GetBold());
  Fixture g;
  // The blank between number and unit makes the length invalid, and this throws instead of being
  // passed over.
  EXPECT_EQ(ErrorOf([&] { g.Html("<span style=\"font-size: 12 pt\">x</span>"); }),
            "Template error: Invalid CSS length: '12 pt'.");
}

TEST(HTMLMarkup, ListsLevelsAndMarkers) {
  Fixture f;
  f.Html("<ul><li>one<ul><li>inner</li></ul></li><li>two</li></ul>after");
  std::vector<SimpleParagraph*> ps = f.Paragraphs();
  std::vector<std::string> items;
  const ListItemInfo* first = nullptr;
  for (SimpleParagraph* p : ps) {
    if (p->GetListItemInfo() == nullptr) continue;
    // Joins text and level, so one comparison covers the order of the items and their nesting.
    items.push_back(p->GetPlainText() + "@" + std::to_string(p->GetListItemInfo()->level));
    if (first == nullptr) first = p->GetListItemInfo();
  }
  EXPECT_EQ(items, Texts({"one@0", "inner@1", "two@0"}));
  // What followed the tag keeps a paragraph of its own after the list.
  EXPECT_EQ(f.Texts()[f.Texts().size() - 2], "after");
  EXPECT_EQ(f.Texts().back(), " After");
  ASSERT_NE(first, nullptr);
  iListStyle* style = first->list->GetListStyle().Resolve();
  ASSERT_NE(style, nullptr);
  // One style serves the outer and the inner list, with a level for each depth used.
  ASSERT_EQ(style->GetLevelCount(), 2u);
  // Each level moves the text 36 further in, so level 0 starts at 36 and level 1 at 72. The
  // negative text indent pulls the first line back by 18 to make room for the marker.
  EXPECT_DOUBLE_EQ(style->GetLevel(0).GetParagraphStyle()->GetStartIndent(), 36);
  EXPECT_DOUBLE_EQ(style->GetLevel(1).GetParagraphStyle()->GetStartIndent(), 72);
  EXPECT_DOUBLE_EQ(style->GetLevel(1).GetParagraphStyle()->GetTextIndent(), -18);
  EXPECT_EQ(style->GetLevel(0).GetParagraphStyle()->GetFontFace().ToStdString(), "Symbol");
  EXPECT_EQ(style->GetLevel(1).GetParagraphStyle()->GetFontFace().ToStdString(), "Courier New");
  UInt32 count = 0;
  const auto* parts = style->GetLevel(0).GetFormatParts(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::string(parts[0].text.Data()), "\xEE\xB6\xB7");

  Fixture g;
  g.Html("<ol start=\"-4\" style=\"list-style: square\"><li>a</li></ol>");
  SimpleParagraph* item = nullptr;
  for (SimpleParagraph* p : g.Paragraphs())
    if (p->GetListItemInfo() != nullptr) item = p;
  ASSERT_NE(item, nullptr);
  const iListStyle::iLevel& level = item->GetListItemInfo()->list->GetListStyle()->GetLevel(0);
  // The negative start value is raised to 0. The square from the style attribute replaces the
  // numbering that ol would give, so the level's format is a single fixed text.
  EXPECT_EQ(level.GetNumberingStart(), 0);
  parts = level.GetFormatParts(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::string(parts[0].text.Data()), "\xE2\x96\xAA");
}

TEST(HTMLMarkup, HeadingStylesFallBack) {
  Fixture f;
  // Only Heading2 gets a size of its own. The h3 has no Heading3 to use and falls back to the next
  // heading above it, which is where the 22 comes from.
  StyleRef<iParagraphStyle> h2 = f.doc.GetStyleManager().GetNamedParagraphStyle(StringRef("Heading2"));
  h2->SetFontSize(22);
  f.Html("<h3>three</h3>");
  EXPECT_DOUBLE_EQ(f.RunWith("three")->GetTextStyleRef()->GetFontSize(), 22);
  Fixture g;
  g.Html("<h1>one</h1>");
  // No heading styles: the tag paragraph's style, in the tag's font.
  EXPECT_EQ(g.RunWith("one")->GetTextStyleRef()->GetFontFace().ToStdString(), "Liberation Sans");
}

TEST(HTMLMarkup, NestingPastTheModelDepthIsRefused) {
  Fixture f;
  std::string deep;
  // The tags are never closed either, but the depth is refused while they are being read, before
  // the check for open tags at the end. The second fixture does the same with lists, which nest as
  // blocks and not as inline styles.
  for (int i = 0; i < 300; ++i) deep += "<b>";
  EXPECT_EQ(ErrorOf([&] { f.Html(deep + "x"); }), "Template error: Markup is nested too deeply.");
  Fixture g;
  std::string lists;
  for (int i = 0; i < 300; ++i) lists += "<ul><li>";
  EXPECT_EQ(ErrorOf([&] { g.Html(lists); }), "Template error: Markup is nested too deeply.");
}

TEST(MarkdownMarkup, BlocksAndInlines) {
  Fixture f;
  // A single newline stays in the paragraph as a line break, and the blank line starts a new one.
  // The inner emphasis cuts the bold text into three runs, of which only the middle one is italic
  // too. Straight quotes and three dots become their typographic forms.
  f.Markdown("line one\nline two\n\n**bold *both* bold** ~~gone~~ \"q\" ...");
  EXPECT_EQ(f.Texts(), Texts({"Before line one\nline two",
                               "bold both bold gone \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xA6 After"}));
  EXPECT_TRUE(f.RunWith("bold ")->GetTextStyleRef()->GetBold());
  EXPECT_FALSE(f.RunWith("bold ")->GetTextStyleRef()->GetItalic());
  EXPECT_TRUE(f.RunWith("both")->GetTextStyleRef()->GetItalic());
  EXPECT_TRUE(f.RunWith("both")->GetTextStyleRef()->GetBold());
  EXPECT_FALSE(f.RunWith(" bold")->GetTextStyleRef()->GetItalic());
  EXPECT_TRUE(f.RunWith("gone")->GetTextStyleRef()->GetStrikeout());
}

TEST(MarkdownMarkup, LinksListsAndHeadings) {
  Fixture f;
  f.Markdown("## Head\n\nsee [there](http://x.test/) now\n\n5. a\n6. b\n\n---\n\nend");
  SimpleTextRun* link = f.RunWith("there");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetLinkTarget().ToStdString(), "http://x.test/");
  EXPECT_EQ(link->GetTextStyleRef()->GetColor().argb, 0xFF0000FFu);
  // Links from Markdown get the colour of HTML links but not their underline.
  EXPECT_EQ(link->GetTextStyleRef()->GetUnderline(), 0);
  // The link colour must end with the link and not run on into the text behind it.
  EXPECT_NE(f.RunWith(" now")->GetTextStyleRef()->GetColor().argb, 0xFF0000FFu);
  std::vector<std::string> items;
  for (SimpleParagraph* p : f.Paragraphs())
    if (p->GetListItemInfo() != nullptr) items.push_back(p->GetPlainText());
  EXPECT_EQ(items, Texts({"a", "b"}));
  EXPECT_EQ(f.Texts()[f.Texts().size() - 2], "end");
  EXPECT_EQ(f.Texts().back(), " After");
}

TEST(MarkdownMarkup, UnsupportedFeaturesNameTheirNode) {
  struct Case {
    const char* md;
    const char* type;
  } cases[] = {{"> quote", "block_quote"}, {"![i](x.png)", "image"}, {"    code", "code_block"},
               {"`code`", "code"},         {"<div>\nx\n</div>", "html_block"},
               {"|a|b|\n|-|-|\n|1|2|", "table"}};
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(ErrorOf([&] { f.Markdown(c.md); }),
              "Template error: Unsupported markdown feature: " + std::string(c.type) + ".")
        << c.md;
  }
  Fixture g;
  // Inline HTML inside Markdown follows the same tag rules as HTML markup, including the late
  // error for an open tag, after its text was inserted.
  EXPECT_EQ(ErrorOf([&] { g.Markdown("x <b>y"); }), "Template error: Unclosed HTML tag.");
  EXPECT_TRUE(g.RunWith("y")->GetTextStyleRef()->GetBold());
  Fixture h;
  std::string deep;
  // Each "- " opens a list inside the item before it, so a single line is enough to nest 300
  // lists.
  for (int i = 0; i < 300; ++i) deep += "- ";
  EXPECT_EQ(ErrorOf([&] { h.Markdown(deep + "x"); }), "Template error: Markup is nested too deeply.");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
