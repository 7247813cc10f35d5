// The plain-text provider: lines, runs, segments, encodings, options and its
// pages through the provider page loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Options/JSONOptionsBase.h"
#include "Common/UnicodeUtils.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/Text2FlowConverter.h"
#include "support/FlowProviderKit.h"

namespace kyv {
namespace Layout {
namespace {

using D = Common::UTFEncodingDetector;

// Copies the pieces into standard strings so that gtest can compare and print them.
std::vector<std::string> Strings(const std::vector<StringRef>& refs) {
  std::vector<std::string> out;
  for (const StringRef& r : refs) out.push_back(r.ToStdString());
  return out;
}

// The paragraphs of the body as lists of run texts.
std::vector<std::vector<std::string>> Paragraphs(SimpleFlowDocument& doc) {
  std::vector<std::vector<std::string>> out;
  for (iContentElement* e = doc.GetCurrentSection()->FirstChild(); e != nullptr; e = e->GetNextSibling()) {
    if (!IsA(e, ElementKind::kParagraph)) continue;
    std::vector<std::string> runs;
    // A paragraph without text runs gives an empty list, which is how the tests tell an empty line
    // from a run with empty text.
    for (iContentElement* r = e->AsContentNode()->FirstChild(); r != nullptr; r = r->GetNextSibling())
      if (IsA(r, ElementKind::kSimpleTextRun)) runs.push_back(static_cast<SimpleTextRun*>(r)->GetText().ToStdString());
    out.push_back(runs);
  }
  return out;
}

// The order of the members matters. The input filter is given a pointer into bytes, and the view
// is given options and the address of info, so these are declared first: they exist before they
// are used and are destroyed after the provider.
struct Converted {
  explicit Converted(const std::string& text, const std::string& options_json = "{}", Int32 encoding = D::eUTF8,
                     bool source_code = false)
      : bytes(text), options(StringRef(options_json)), view(options, &info) {
    provider = std::make_unique<Text2FlowConverter>(
        view, std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())), encoding,
        source_code);
    provider->GetInitialFlowDoc();
  }
  std::string bytes;
  JSONOptionsBase options;
  ConversionRunInfo info;
  Text2PDFOptions view;
  std::unique_ptr<Text2FlowConverter> provider;
};

// A carriage return followed by a line feed is one break, while the reverse order is two. A break
// at the very end opens no further line, yet an empty text still gives one empty line. Tabs and
// form feeds stay inside their line.
TEST(Text2FlowConverter, EveryLineBreakFormEndsOneLine) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\rc\n", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {""}},
      {"only", {"only"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"x\n\r", {"x", ""}},
      {"tab\tand\fform", {"tab\tand\fform"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Strings(Text2FlowConverter::SplitLines(StringRef(c.text))), c.lines) << c.text;
}

TEST(Text2FlowConverter, RunsHoldAtMostAThousandBytesAndSegmentsSevenHundredFiftyWords) {
  // 1600 two-byte words: segments of 750, 750 and 100 words (1500, 1500 and
  // 200 bytes), each cut at 1000 bytes.
  std::string words;
  for (int i = 0; i < 1600; ++i) words += "w ";
  std::vector<size_t> sizes;
  for (const StringRef& r : Text2FlowConverter::SplitRuns(StringRef(words))) sizes.push_back(r.Size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1000, 500, 1000, 500, 200}));

  // A cut never falls inside a character: at byte 1000 when it starts one,
  // else one byte earlier.
  std::string two_byte;
  // 1250 characters of two bytes make 2500 bytes without a space, so only the byte limit cuts
  // them.
  for (int i = 0; i < 1250; ++i) two_byte += "\xC3\xA9";
  sizes.clear();
  for (const StringRef& r : Text2FlowConverter::SplitRuns(StringRef(two_byte))) sizes.push_back(r.Size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1000, 1000, 500}));
  sizes.clear();
  // The leading "x" moves each character to an odd offset, so byte 1000 falls in the middle of one
  // and the first cut moves back to 999. The next cut at 1999 is a character start again, which
  // leaves 2501 - 1999 = 502 bytes.
  for (const StringRef& r : Text2FlowConverter::SplitRuns(StringRef("x" + two_byte))) sizes.push_back(r.Size());
  EXPECT_EQ(sizes, (std::vector<size_t>{999, 1000, 502}));

  EXPECT_TRUE(Text2FlowConverter::SplitRuns(StringRef("")).empty());
}

TEST(Text2FlowConverter, UnicodeFormsAreDecodedToUtf8) {
  // The byte strings with zeros are given explicit lengths, or they would end at the first zero.
  // Some literals are written in two parts because a following "a" or "b" would be read as another
  // hex digit.
  struct Case {
    const char* label;
    std::string bytes;
    Int32 encoding;
    std::string utf8;
  } cases[] = {
      {"UTF-16LE", std::string("a\0\xE9\0", 4), D::eUTF16LE, "a\xC3\xA9"},
      {"UTF-16BE with mark", std::string("\xFE\xFF\0a", 4), D::eUTF16BEBOM, "\xEF\xBB\xBF" "a"},
      {"UTF-16LE pair", std::string("\x3D\xD8\x00\xDE", 4), D::eUTF16LE, "\xF0\x9F\x98\x80"},
      {"UTF-16LE lone surrogate", std::string("\x3D\xD8", 2), D::eUTF16LE, "\xEF\xBF\xBD"},
      {"UTF-32LE", std::string("b\0\0\0", 4), D::eUTF32LE, "b"},
      {"UTF-32BE beyond Unicode", std::string("\0\x11\0\0", 4), D::eUTF32BE, "\xEF\xBF\xBD"},
      {"UTF-8 kept", "caf\xC3\xA9", D::eUTF8, "caf\xC3\xA9"},
      {"UTF-8 invalid byte replaced", "a\xFF" "b", D::eUTF8BOM, "a\xEF\xBF\xBD" "b"},
      {"UTF-8 overlong replaced", "\xC0\xAF", D::eUTF8, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // A byte order mark is decoded like any other character and stays in the result. The pair D83D
  // DE00 joins to U+1F600, half a pair becomes one replacement character, and so does 0x110000,
  // one past the last code point. In the overlong form each of the two bytes is replaced
  // separately.
  for (const Case& c : cases)
    EXPECT_EQ(Text2FlowConverter::DecodeToUtf8(reinterpret_cast<const UInt8*>(c.bytes.data()), c.bytes.size(),
                                               c.encoding),
              c.utf8)
        << c.label;
}

TEST(Text2FlowConverter, OneParagraphPerLineWithEmptyLinesEmpty) {
  Converted c("first line\n\nthird\r\n");
  // The first call has already built everything, so a page loop has no reason to ask for the rest.
  EXPECT_TRUE(c.provider->IsComplete());
  EXPECT_EQ(Paragraphs(*c.provider->GetRawFlowDoc()),
            (std::vector<std::vector<std::string>>{{"first line"}, {}, {"third"}}));
  // A second building call does nothing.
  c.provider->GetRemainingFlowDoc();
  EXPECT_EQ(Paragraphs(*c.provider->GetRawFlowDoc()).size(), 3u);
}

TEST(Text2FlowConverter, AByteOrderMarkIsNoText) {
  // DecodeToUtf8 keeps the mark, so the converter has to drop it before it splits the text into
  // lines; otherwise it would sit in front of the first word.
  Converted utf8("\xEF\xBB\xBFhello");
  EXPECT_EQ(Paragraphs(*utf8.provider->GetRawFlowDoc()), (std::vector<std::vector<std::string>>{{"hello"}}));
  Converted utf16(std::string("\xFF\xFEh\0i\0", 6), "{}", D::eUTF16LEBOM);
  EXPECT_EQ(Paragraphs(*utf16.provider->GetRawFlowDoc()), (std::vector<std::vector<std::string>>{{"hi"}}));
}

TEST(Text2FlowConverter, AnUndeterminedEncodingFailsInTheConstructor) {
  JSONOptionsBase options(StringRef("{}"));
  Text2PDFOptions view(options);
  try {
    // The null input shows that the encoding is rejected without a source to read from. FAIL is
    // reached only if the constructor returns normally.
    Text2FlowConverter p(view, nullptr, D::eUnknown, false);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Unknown encoding");
  }
}

TEST(Text2FlowConverter, OptionsSetTheStyleAndThePage) {
  struct Case {
    const char* label;
    const char* json;
    bool source_code;
    const char* face;
    double size;
    // Sizes are kept at 2880 units per inch while the options are in inches: the default 24480 by
    // 31680 is 8.5 by 11 inches, a margin of 3600 is 1.25 inches, and a PageWidth of 5 gives
    // 14400.
    Int32 page_width, page_height, margin_left;
    size_t warnings;
  } cases[] = {
      {"defaults", "{}", false, "Arial", 12, 24480, 31680, 3600, 0},
      {"face and size", R"({"FontFace":"DejaVu Serif","FontSize":9,"PageWidth":5,"PageHeight":7,"MarginLeft":0.5})",
       false, "DejaVu Serif", 9, 14400, 20160, 1440, 0},
      {"source code ignores the face", R"({"FontFace":"DejaVu Serif"})", true, "Consolas", 12, 24480, 31680, 3600, 0},
      // A value of another type takes the default and is reported; the
      // conversion goes on.
      {"wrong types", R"({"FontSize":"big","PageWidth":true,"FontFace":7,"UseSourceCodeFormatting":"yes"})", false,
       "Arial", 12, 24480, 31680, 3600, 4},
      {"unusable page", R"({"PageWidth":-3,"MarginLeft":10})", false, "Arial", 12, 24480, 31680, 3600, 2},
  };
  // The last two rows show how bad values are handled: each one falls back to its default and adds
  // one warning. Four options of the wrong type give 4 warnings; a negative width and a 10 inch
  // margin on an 8.5 inch page give 2.
  for (const Case& c : cases) {
    Converted conv("text", c.json, D::eUTF8, c.source_code);
    iParagraphStyle& style = *conv.provider->GetRawFlowDoc()->GetDefaultParagraphStyle();
    EXPECT_EQ(style.GetFontFace().ToStdString(), c.face) << c.label;
    EXPECT_DOUBLE_EQ(style.GetFontSize(), c.size) << c.label;
    EXPECT_DOUBLE_EQ(style.GetLineHeightMultiple(), 1.15) << c.label;
    EXPECT_TRUE(style.GetKerning() && style.GetStandardLigatures() && style.GetContextualAlternates()) << c.label;
    // Only the source code case fixes the tab width, at 4 spaces. For the other cases the value is
    // compared with itself, so no default is pinned down.
    EXPECT_EQ(style.GetSpacesPerTab(), c.source_code ? 4u : style.GetSpacesPerTab()) << c.label;
    if (c.source_code) {
      EXPECT_EQ(style.GetLineBreakingRule(), 3u) << c.label;
    }
    const SimpleSectionDescription& d = conv.provider->GetPaginationDescription()->GetDefaultSectionDescription();
    EXPECT_EQ(d.page_width, c.page_width) << c.label;
    EXPECT_EQ(d.page_height, c.page_height) << c.label;
    EXPECT_EQ(d.margins[0], c.margin_left) << c.label;
    // Each warning must turn up both in the view and in the run information that was passed to it.
    EXPECT_EQ(conv.view.GetWarnings().size(), c.warnings) << c.label;
    EXPECT_EQ(conv.info.Warnings().size(), c.warnings) << c.label;
  }
}

TEST(Text2FlowConverter, PagesComeOutOfThePageLoopAtTheOptionsSize) {
  std::string text;
  // At 12 pt with a line height multiple of 1.15 a line takes roughly 13.8 pt or more, so a page
  // 288 pt high holds about 20 lines at best. 120 lines therefore need well over the three pages
  // used as the lower bound below.
  for (int i = 0; i < 120; ++i) text += "Line " + std::to_string(i) + " of the text\n";
  Converted c(text, R"({"PageWidth":6,"PageHeight":4})");
  testing::PageLog log;
  ConversionRunInfo info;
  ASSERT_TRUE(RunProviderPageLoop(*c.provider, log, &info));
  ASSERT_GT(log.pages.size(), 3u);
  for (const auto& page : log.pages) {
    EXPECT_EQ(page.width, 6 * 2880);
    EXPECT_EQ(page.height, 4 * 2880);
    // Each page must hold some text, so a stray blank page at the end would be noticed.
    EXPECT_GT(page.glyphs, 0);
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
