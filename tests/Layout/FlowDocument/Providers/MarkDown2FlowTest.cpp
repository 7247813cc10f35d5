/*
 * Feeds small Markdown texts to MarkDown2Flow and checks the flow document that comes back: its
 * paragraphs, runs, styles, borders, tables and images. Most tests build the document through the
 * Built helper, which runs the conversion in its constructor, and then walk the element tree by
 * sibling links and kind checks. The picture tests add a fixture that writes a tiny PNG header to
 * a temporary folder and hands over a policy naming the folder that may be read. The last tests
 * look only at whether the finished model passes Validate for malformed bytes and for extreme
 * nesting.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/Providers/MarkDown2Flow.h"

namespace kyv {
namespace Layout {
namespace {

// Converts the Markdown inside the constructor, while the caller's md and face strings are still
// alive. The doc pointer comes from the provider held beside it, so use both only within the
// lifetime of this object. A null policy and an empty face are the defaults.
struct Built {
  explicit Built(const std::string& md, bool web = false, const ImageReferencePolicy* policy = nullptr,
                 const std::string& face = std::string())
      : provider(StringRef(md), web, StringRef(face), policy) {
    doc = provider.GetInitialFlowDoc();
  }
  MarkDown2Flow provider;
  SimpleFlowDocument* doc = nullptr;
  iContentNode& Body() { return *doc->GetCurrentSection(); }
  // Collects only the direct children of the current section. Paragraphs inside a box, a group or
  // a table cell are left out, so tests for code blocks, quotes and tables step into those
  // containers themselves.
  std::vector<SimpleParagraph*> Paragraphs() {
    std::vector<SimpleParagraph*> out;
    for (iContentElement* e = Body().FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (IsA(e, ElementKind::kParagraph)) out.push_back(static_cast<SimpleParagraph*>(e));
    return out;
  }
  // Skips children of other kinds, such as images, so an index into the result counts text runs
  // and not child elements.
  std::vector<SimpleTextRun*> RunsOf(const SimpleParagraph& p) {
    std::vector<SimpleTextRun*> out;
    for (iContentElement* e = p.FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (IsA(e, ElementKind::kSimpleTextRun)) out.push_back(static_cast<SimpleTextRun*>(e));
    return out;
  }
};

TEST(MarkdownProvider, EmptyTextGivesNoParagraph) {
  Built b("");
  EXPECT_TRUE(b.Paragraphs().empty());
  // The provider reports itself incomplete even after the first call has handled the whole text. A
  // caller that goes by this flag will ask for the rest, which is why that second call must not
  // append the paragraphs again.
  EXPECT_FALSE(b.provider.IsComplete());
  // A second walk adds nothing.
  Built c("text");
  c.provider.GetRemainingFlowDoc();
  EXPECT_EQ(c.Paragraphs().size(), 1u);
}

TEST(MarkdownProvider, StrongWithNestedEmphasisGivesThreeRuns) {
  Built b("**bold *both* bold**");
  ASSERT_EQ(b.Paragraphs().size(), 1u);
  // The text splits where the style changes: "bold ", "both" and " bold". The outer strong style
  // has to survive the end of the inner emphasis, while the italic flag has to go away again.
  std::vector<SimpleTextRun*> runs = b.RunsOf(*b.Paragraphs()[0]);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0]->GetTextStyleRef()->GetBold());
  EXPECT_FALSE(runs[0]->GetTextStyleRef()->GetItalic());
  EXPECT_TRUE(runs[1]->GetTextStyleRef()->GetBold());
  EXPECT_TRUE(runs[1]->GetTextStyleRef()->GetItalic());
  EXPECT_FALSE(runs[2]->GetTextStyleRef()->GetItalic());
  // With an empty face argument the body text gets this default face; the last check of the test
  // passes a face and expects it to replace the default.
  EXPECT_EQ(runs[0]->GetTextStyleRef()->GetFontFace().ToStdString(), "Georgia");
  EXPECT_EQ(runs[0]->GetTextStyleRef()->GetColor().argb, 0xFF24292Eu);
  Built face("plain", false, nullptr, "Liberation Mono");
  EXPECT_EQ(face.RunsOf(*face.Paragraphs()[0])[0]->GetTextStyleRef()->GetFontFace().ToStdString(), "Liberation Mono");
}

TEST(MarkdownProvider, HeadingSizesAndBorders) {
  Built b("# One\n\n###### Six");
  ASSERT_EQ(b.Paragraphs().size(), 2u);
  const iParagraphStyle* one = b.Paragraphs()[0]->GetParagraphStyle();
  const iParagraphStyle* six = b.Paragraphs()[1]->GetParagraphStyle();
  EXPECT_NEAR(one->GetFontSize(), 21.33, 0.01);
  EXPECT_NEAR(one->GetSpaceBefore(), 23.00, 0.01);
  EXPECT_TRUE(one->GetBold());
  EXPECT_EQ(one->GetFontFace().ToStdString(), "Segoe UI");
  ASSERT_NE(one->GetBorders(), nullptr);
  EXPECT_EQ(one->GetBorders()->GetBorder(3).GetThickness(), 40);
  EXPECT_EQ(one->GetBorders()->GetBorder(3).GetColor(), 0xFF606060u);
  // Half of a 1/40 pt step is 0.0125, so the tolerance accepts a size rounded to the nearest step.
  // 13.064 pt is 522.56 steps, stored as 523, which is 13.075 pt and 0.011 away. Cutting down to
  // 522 steps would give 13.05 pt and fail.
  EXPECT_NEAR(six->GetFontSize(), 13.064, 0.0125);  // kept in 1/40 pt
  EXPECT_NEAR(six->GetSpaceAfter(), 15.34, 0.01);
  // A missing border object and a border of zero thickness both count as no line under the
  // heading.
  EXPECT_TRUE(six->GetBorders() == nullptr || six->GetBorders()->GetBorder(3).GetThickness() == 0);
}

TEST(MarkdownProvider, ListMarkersByDepth) {
  Built bullets("- a\n  - b\n    - c\n      - d\n        - e\n");
  std::vector<std::string> markers;
  // The marker is a text run of its own at the front of the item paragraph, and its closing tab is
  // part of the text.
  for (SimpleParagraph* p : bullets.Paragraphs()) markers.push_back(bullets.RunsOf(*p)[0]->GetText().ToStdString());
  // Three depths have their own bullet, and the fourth bullet serves depth four and everything
  // tested below it, so the last two entries are equal.
  EXPECT_EQ(markers, (std::vector<std::string>{"\xE2\x80\xA2\t", "\xE2\x97\xA6\t", "\xE2\x96\xAA\t",
                                               "\xE2\x96\xAB\t", "\xE2\x96\xAB\t"}));
  // Numbering style follows depth: digits, then letters, then small roman numerals. The nested
  // lists are written with digits in the source, so the letters and numerals come from the depth
  // alone.
  Built ordered("1. x\n   1. y\n   2. y\n   3. y\n      1. z\n      2. z\n      3. z\n");
  markers.clear();
  for (SimpleParagraph* p : ordered.Paragraphs()) markers.push_back(ordered.RunsOf(*p)[0]->GetText().ToStdString());
  EXPECT_EQ(markers, (std::vector<std::string>{"1.\t", "a.\t", "b.\t", "c.\t", "i.\t", "ii.\t", "iii.\t"}));
  // A list that starts at 0 in the source is shown starting at 1, and the following item counts on
  // from there.
  Built zero("0. a\n1. b\n");
  EXPECT_EQ(zero.RunsOf(*zero.Paragraphs()[0])[0]->GetText().ToStdString(), "1.\t");
  EXPECT_EQ(zero.RunsOf(*zero.Paragraphs()[1])[0]->GetText().ToStdString(), "2.\t");
  // Hanging markers: text indent -20 pt at a start indent of 30 pt per level.
  const iParagraphStyle* first = ordered.Paragraphs()[0]->GetParagraphStyle();
  EXPECT_DOUBLE_EQ(first->GetStartIndent(), 30);
  EXPECT_DOUBLE_EQ(first->GetTextIndent(), -20);
  EXPECT_DOUBLE_EQ(first->GetSpaceBefore(), 14);
  // Two levels at 30 pt each.
  EXPECT_DOUBLE_EQ(ordered.Paragraphs()[1]->GetParagraphStyle()->GetStartIndent(), 60);
  EXPECT_NEAR(ordered.Paragraphs()[1]->GetParagraphStyle()->GetSpaceBefore(), 4.2, 1e-9);
  // The last argument is a depth counted from zero: 1 selects letters and 2 roman numerals.
  // Letters go on past z with two places, so 28 is 26 + 2 and gives "ab".
  EXPECT_EQ(MarkdownItemMarker(true, 28, 1), "ab.\t");
  // 1994 splits into m, cm, xc and iv, which covers the subtractive forms for 900, 90 and 4.
  EXPECT_EQ(MarkdownItemMarker(true, 1994, 2), "mcmxciv.\t");
}

TEST(MarkdownProvider, LinksAreBlueHyperlinks) {
  Built b("see [the site](http://x.test/) now");
  std::vector<SimpleTextRun*> runs = b.RunsOf(*b.Paragraphs()[0]);
  // The link cuts the sentence into the text before it, the link text and the text after it. The
  // bracket and parenthesis signs belong to none of the runs.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1]->GetText().ToStdString(), "the site");
  EXPECT_EQ(runs[1]->GetLinkTarget().ToStdString(), "http://x.test/");
  EXPECT_EQ(runs[1]->GetTextStyleRef()->GetColor().argb, 0xFF0000FFu);
  // The run after the link must go back to the surrounding colour; a link style left in force
  // would turn the rest of the paragraph blue.
  EXPECT_NE(runs[2]->GetTextStyleRef()->GetColor().argb, 0xFF0000FFu);
}

TEST(MarkdownProvider, UnknownElementsBecomeNotes) {
  // The tag is inline HTML, which the converter does not render. A note naming the element type
  // goes into the paragraph text at that point.
  Built b("a <span>b</span> c");
  std::string text = b.Paragraphs()[0]->GetPlainText();
  EXPECT_NE(text.find("\nMissed html_inline element (Leaf)\n"), std::string::npos);
  bool light_red = false;
  // The flag is overwritten by each run that holds a note, so the last such run decides the
  // result. It starts out false, so a paragraph without a note run fails too.
  for (SimpleTextRun* r : b.RunsOf(*b.Paragraphs()[0]))
    if (r->GetText().ToStdString().find("Missed") != std::string::npos)
      light_red = r->GetTextStyleRef()->GetColor().argb == 0xFFFF8080u;
  EXPECT_TRUE(light_red);
}

TEST(MarkdownProvider, CodeBlocksQuotesAndRules) {
  Built b("```\nint x;\nint y;\n\n```\n\n> quoted\n\n---\n");
  // The fenced code becomes a box around a paragraph, so it is the first child of the section but
  // does not appear in Paragraphs().
  iContentElement* first = b.Body().FirstChild();
  ASSERT_TRUE(IsA(first, ElementKind::kBox));
  SimpleBox* box = static_cast<SimpleBox*>(first);
  EXPECT_EQ(box->padding[0], 224);
  ASSERT_NE(box->GetBorders(), nullptr);
  EXPECT_EQ(box->GetBorders()->GetBorder(0).GetColor(), 0xFFC2C2C2u);
  ASSERT_TRUE(IsA(box->FirstChild(), ElementKind::kParagraph));
  // The line feed between the two code lines stays, while the blank line and the line feeds at the
  // end of the fence are dropped.
  EXPECT_EQ(static_cast<SimpleParagraph*>(box->FirstChild())->GetPlainText(), "int x;\nint y;");
  iContentElement* quote = box->GetNextSibling();
  ASSERT_TRUE(IsA(quote, ElementKind::kGroup));
  // The quoted paragraph sits inside a group and is fetched by hand. Paragraphs() then adds the
  // only direct paragraph of the section, the one made for the rule, which gives the count of two
  // checked below.
  std::vector<SimpleParagraph*> ps = {static_cast<SimpleParagraph*>(static_cast<SimpleGroup*>(quote)->FirstChild())};
  for (SimpleParagraph* p : b.Paragraphs()) ps.push_back(p);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0]->GetPlainText(), "quoted");
  EXPECT_DOUBLE_EQ(ps[0]->GetParagraphStyle()->GetStartIndent(), 21);
  EXPECT_EQ(ps[0]->GetParagraphStyle()->GetColor().argb, 0xFF777777u);
  EXPECT_EQ(ps[0]->GetParagraphStyle()->GetBorders()->GetBorder(0).GetThickness(), 160);
  // The horizontal rule is a paragraph without text whose visible part is its border at index 3.
  EXPECT_EQ(ps[1]->GetPlainText(), "");
  EXPECT_EQ(ps[1]->GetParagraphStyle()->GetBorders()->GetBorder(3).GetColor(), 0xFF777777u);
}

TEST(MarkdownProvider, StripedTables) {
  Built b("| H1 | H2 |\n|----|----|\n| a | b |\n| c | d |\n| e | f |\n");
  ASSERT_TRUE(IsA(b.Body().FirstChild(), ElementKind::kTable));
  SimpleTable* t = static_cast<SimpleTable*>(b.Body().FirstChild());
  // One header row and three body rows; the line of dashes in the source is syntax and makes no
  // row.
  ASSERT_EQ(t->NumRows(), 4u);
  ASSERT_EQ(t->NumColumns(), 2u);
  auto cell = [&](UInt32 r, UInt32 c) { return t->Row(r)->GetCell(c); };
  // Reads the first cell as the sample for the whole row.
  auto background = [&](UInt32 r) { return cell(r, 0)->GetBorders()->GetBackground(); };
  // Stripes follow the row index with the header as row 0: rows 1 and 3 are filled, rows 0 and 2
  // have the value 0.
  EXPECT_EQ(background(0), 0u);
  EXPECT_EQ(background(1), 0xFFF8F8F8u);
  EXPECT_EQ(background(2), 0u);
  EXPECT_EQ(background(3), 0xFFF8F8F8u);
  // Border index 3 is the edge towards the next row and index 2 the edge towards the next column,
  // as the last row and column below show. The line under the header is 80 thick, twice the 40
  // used between body rows.
  EXPECT_EQ(cell(0, 0)->GetBorders()->GetBorder(3).GetThickness(), 80);
  EXPECT_EQ(cell(0, 0)->GetBorders()->GetBorder(3).GetColor(), 0xFF000000u);
  EXPECT_EQ(cell(1, 0)->GetBorders()->GetBorder(3).GetThickness(), 40);
  EXPECT_EQ(cell(1, 0)->GetBorders()->GetBorder(2).GetThickness(), 40);
  // The last row and column show only the table's own border.
  EXPECT_EQ(cell(3, 0)->GetBorders()->GetBorder(3).GetThickness(), 0);
  EXPECT_EQ(cell(1, 1)->GetBorders()->GetBorder(2).GetThickness(), 0);
  ASSERT_NE(t->GetBorders(), nullptr);
  EXPECT_EQ(t->GetBorders()->GetBorder(1).GetThickness(), 40);
  // Header text in the level-4 heading style.
  iContentElement* box = cell(0, 0)->FirstChild();
  ASSERT_TRUE(IsA(box, ElementKind::kBox));
  const SimpleParagraph* head = static_cast<SimpleParagraph*>(static_cast<SimpleBox*>(box)->FirstChild());
  EXPECT_EQ(head->GetPlainText(), "H1");
  EXPECT_NEAR(head->GetParagraphStyle()->GetFontSize(), 16.87, 0.01);
  EXPECT_NEAR(head->GetParagraphStyle()->GetSpaceBefore(), 1.4, 1e-9);
  EXPECT_NO_THROW(b.doc->Validate());
}

// Sets up a folder that the policy allows and one picture inside it. The process id in the folder
// name keeps test processes running side by side from deleting each other's files.
class Pictures : public ::testing::Test {
protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("md-pictures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "sub");
    // A PNG header is all the size probe reads: 936 x 468 pixels.
    std::string png = "\x89PNG\r\n\x1a\n";
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // conversion from a C string would stop.
    png += std::string("\0\0\0\x0dIHDR", 8);
    // Width and height are four bytes each with the high byte first: 0x03A8 is 936 and 0x01D4 is
    // 468.
    png += std::string("\0\0\x03\xa8\0\0\x01\xd4", 8);
    png += std::string(16, '\0');
    std::ofstream(root / "sub" / "wide.png", std::ios::binary) << png;
    // This copy lies next to the allowed folder and not in it. The "../" references in the tests
    // therefore lead to a real picture, and a refusal cannot be put down to a file that does not
    // exist.
    std::ofstream(std::filesystem::temp_directory_path() / "md-outside.png", std::ios::binary) << png;
    policy.base_folders.push_back(root.string());
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // Returns the first image found in the section's direct paragraphs, or null when there is none,
  // which the tests take as the sign of a refused picture.
  SimpleImage* FindImage(Built& b) {
    for (SimpleParagraph* p : b.Paragraphs())
      for (iContentElement* e = p->FirstChild(); e != nullptr; e = e->GetNextSibling())
        if (IsA(e, ElementKind::kImage)) return static_cast<SimpleImage*>(e);
    return nullptr;
  }
  std::filesystem::path root;
  ImageReferencePolicy policy;
};

TEST_F(Pictures, ScaledToTheContentAreaKeepingProportions) {
  // The relative path is looked up below the base folder of the policy, not below the working
  // directory.
  Built b("![pic](sub/wide.png)", false, &policy);
  SimpleImage* image = FindImage(b);
  ASSERT_NE(image, nullptr);
  // 936 pt on a 468 pt wide content area.
  EXPECT_DOUBLE_EQ(image->GetWidth(), 468);
  // Both sides are scaled by the same factor, 468 / 936 = 0.5, so the height of 468 becomes 234.
  EXPECT_DOUBLE_EQ(image->GetHeight(), 234);
  EXPECT_NE(image->GetData(), nullptr);
  // The text in the brackets is a single space.
  EXPECT_EQ(b.Paragraphs()[0]->GetPlainText(), " ");
}

TEST_F(Pictures, ReadsOutsideTheRootTheWebAndOversizedFilesAreRefused) {
  // Covers climbing out of the folder directly and after a valid subfolder, an absolute path, a
  // file URL, two web addresses and a file that is missing. The conversion itself still succeeds
  // in each case; just the image is left out.
  const char* refused[] = {"![p](../md-outside.png)", "![p](/etc/passwd)", "![p](file:///etc/passwd)",
                           "![p](sub/../../md-outside.png)", "![p](http://127.0.0.1/x.png)",
                           "![p](https://internal.test/x.png)", "![p](sub/missing.png)"};
  for (const char* md : refused) {
    Built b(md, false, &policy);
    EXPECT_EQ(FindImage(b), nullptr) << md;
  }
  // Without a policy no file is read at all.
  Built none("![pic](sub/wide.png)");
  EXPECT_EQ(FindImage(none), nullptr);
  ImageReferencePolicy small = policy;
  // The picture file is 40 bytes long (8 + 8 + 8 + 16), so a limit of 10 refuses the same
  // reference that loads under the unchanged policy.
  small.max_image_bytes = 10;
  Built capped("![pic](sub/wide.png)", false, &small);
  EXPECT_EQ(FindImage(capped), nullptr);
  // The web is reached only when allowed, through the caller's downloader.
  struct Fake : iImageDownloader {
    // Records the address and reports success without touching a network. The test looks at which
    // addresses were asked for, not at an image made from the ten bytes.
    bool Fetch(const std::string& url, UInt64, std::vector<UInt8>& out) override {
      urls.push_back(url);
      out.assign(10, 0);
      return true;
    }
    std::vector<std::string> urls;
  };
  // The test keeps its own share of the downloader so that it can read the recorded addresses
  // after the conversions.
  auto fake = std::make_shared<Fake>();
  ImageReferencePolicy web = policy;
  web.downloader = fake;
  // A downloader in the policy is not enough by itself: with the web flag off it is not called.
  Built off("![p](http://x.test/a.png)", false, &web);
  EXPECT_TRUE(fake->urls.empty());
  Built on("![p](http://x.test/a.png)", true, &web);
  EXPECT_EQ(fake->urls, std::vector<std::string>{"http://x.test/a.png"});
}

TEST(MarkdownProvider, MalformedUtf8IsReplaced) {
  // The parser passes a cut sequence in a heading through as it stands.
  Built b(std::string("# H\n--\xC6\x1D\0\0 |\n\n> q", 16));
  EXPECT_NO_THROW(b.doc->Validate());
  // Puts a broken byte into plain text, link text, a code span and an indented code block, since
  // each kind of text has to end up as valid UTF-8 in the model.
  Built c("a\xFF [l\xC3](u) `c\xE2`\n\n    code\xF0\n");
  EXPECT_NO_THROW(c.doc->Validate());
}

TEST(MarkdownProvider, DeepNestingStaysInsideTheModel) {
  // Each marker is repeated 2000 times before a single letter, for quotes, both list kinds and
  // emphasis. The test requires a document that validates and leaves open how many of the levels
  // are kept.
  for (const char* unit : {">", "- ", "1. ", "*"}) {
    std::string md;
    for (int i = 0; i < 2000; ++i) md += unit;
    md += "x";
    Built b(md);
    EXPECT_NO_THROW(b.doc->Validate()) << unit;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
