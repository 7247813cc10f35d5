// The font-replacing stream, the run text services, run decorations, the
// mathematical mapping and the font report.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "CallLog.h"
#include "Common/JsonSerializer.h"
#include "FlowTextKit.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/FontReport.h"
#include "Layout/FlowDocument/Hyphenator.h"
#include "Layout/FlowDocument/MathAlphanumerics.h"
#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/RunDecorations.h"
#include "Layout/FlowDocument/RunTextServices.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/iResourceProvider.h"
#include "Layout/FlowDocument/impl/ContentStream/FontReplacingContentStream.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"
#include "Qestra/global/Hyphenator.h"
#include "Qestra/global/ResourceFile.h"

namespace kyv {
namespace Layout {
namespace {

using FontSupport::FontRequest;
using testing::CallLog;

// Puts font changes and glyph runs into the same call list as the moves, lines and signals, so a
// test can check the order of all of them. The tests compare these strings literally or search in
// them, so a change of wording here breaks them.
class FontLog : public CallLog {
public:
  void SetFont(const FontSupport::FontDescription& f, const TextMetrics&, void* face) override {
    // The face comes as an untyped pointer and must be a FreeTypeFace, as the cast checks nothing.
    // A null face is a valid input and is logged as "none"; the test of repeated requests passes
    // one.
    auto* ft = static_cast<FT::FreeTypeFace*>(face);
    Add("font " + f.GetName().ToStdString() + " / " + (ft ? ft->GetFamilyName() : std::string("none")));
  }
  void DrawGlyphs(const FT::cGlyphPos* g, UInt32 n) override {
    std::string s = "glyphs";
    // Each glyph is written as x:character, with "!" after it when its glyph index is 0, the
    // missing glyph. An "a" at the start of a run gives "0:97", and a Han character without a
    // glyph ends in ":20013!".
    for (UInt32 i = 0; i < n; ++i) s += " " + I(g[i].x) + ":" + I(g[i].code) + (g[i].glyph == 0 ? "!" : "");
    Add(s);
  }
  // The pen's offset from where the log started (lines move it too).
  Int64 PenX() const {
    // Both prefixes are five characters long, so the number starts at offset 5, and stoll stops at
    // the space after it. Only the horizontal part is summed: "move 90 0" adds 90 and "line -1000
    // 0" takes 1000 away.
    Int64 x = 0;
    for (const auto& c : calls) {
      if (c.rfind("move ", 0) == 0 || c.rfind("line ", 0) == 0) x += std::stoll(c.substr(5));
    }
    return x;
  }
};

// Gives each test its own pagination core with real FreeType fonts, a run info that collects
// warnings, and Liberation Sans 12 pt as the current style. Tests that set another style on the
// core change what Items and RequestFor return afterwards.
class FlowTextServicesTest : public ::testing::Test {
protected:
  // The fonts are set up before the style is set, since setting the style has to find a face. The
  // assertion ends a test here when that fails, before it can shape anything.
  void SetUp() override {
    core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
    core.m_run_info = &info;
    style.SetFontFace(StringRef("Liberation Sans")).SetFontSize(12);
    ASSERT_TRUE(core.Text().SetTextStyle(style));
  }
  // Shapes the text in the current style and turns the result into the glyph records that
  // DrawGlyphs takes. The records are copied into a vector, so they do not depend on the shaper's
  // own buffer when more text is shaped later.
  std::vector<FT::cGlyphPos> Items(const std::string& text) {
    const ShapedText shaped = core.Text().ShapeText(StringRef(text), 0, false);
    std::vector<FT::cGlyphPos> items;
    for (UInt32 i = 0; i < shaped.count; ++i) {
      const ShapedGlyph& g = shaped.glyphs[i];
      items.push_back(FT::cGlyphPos{g.x, g.y, g.glyph, g.advance, static_cast<Int32>(g.character), 0});
    }
    return items;
  }
  // Starts from the request of the current style and adds the characters of the text to its
  // coverage. That coverage tells the replacing stream, before any glyph is drawn, which
  // characters the run will need.
  FontRequest RequestFor(const std::string& text) {
    FontRequest r = core.Text().CurrentRequest();
    r.GetCoverage().AddText(StringRef(text));
    return r;
  }
  PaginationContextCore core;
  ConversionRunInfo info;
  SimpleTextStyle style;
};

// ---- Font-replacing stream ----

TEST_F(FlowTextServicesTest, ReplacingStreamSplitsARunWhereTheFaceLacksCharacters) {
  const std::string text = "ab\xE4\xB8\xAD";  // a, b and a Han character Liberation Sans lacks
  // The replacement face has to come from the fonts installed on the machine, so without one that
  // has this character there is nothing to check.
  if (!core.Text().FindFallbackFace(0x4E2D)) GTEST_SKIP() << "no CJK font installed";
  FontLog log;
  FontReplacingContentStream stream(&log, &info);
  stream.SetFontProviders(core.m_font_providers);
  const auto items = Items(text);
  // Five bytes of UTF-8 make three glyphs, one for each character; the indices below rely on this.
  ASSERT_EQ(items.size(), 3u);
  stream.SetFont(RequestFor(text), TextMetrics{}, core.Text().Face());
  EXPECT_TRUE(stream.InSubstitution());
  // SetFont may already have logged calls. Clearing the list makes the indices below count only
  // what DrawGlyphs sends.
  log.calls.clear();
  stream.DrawGlyphs(items.data(), 3);
  ASSERT_EQ(log.calls.size(), 6u) << ::testing::PrintToString(log.calls);
  EXPECT_EQ(log.calls[0], "font Liberation Sans / Liberation Sans");
  EXPECT_EQ(log.calls[1], "glyphs 0:97 " + std::to_string(items[1].x) + ":98");
  EXPECT_EQ(log.calls[2].rfind("font Liberation Sans", 0), 0u);
  EXPECT_NE(log.calls[2].find("CJK"), std::string::npos);
  // The replacement part is drawn from an origin of its own: the pen first moves to where the Han
  // character stood in the run, and its glyph then has x 0. The sixth call is the move back, which
  // is why the pen sum below comes to 0.
  EXPECT_EQ(log.calls[3], "move " + std::to_string(items[2].x) + " 0");
  EXPECT_EQ(log.calls[4], "glyphs 0:20013");  // a real glyph of the replacement
  EXPECT_EQ(log.PenX(), 0);  // the pen ends where the run would have ended
  EXPECT_TRUE(info.Warnings().empty());
}

TEST_F(FlowTextServicesTest, UncoveredCharactersAreDrawnAsMissingGlyphsWithAWarning) {
  // The literal is split because "b" is also a hex digit and would otherwise be read as part of
  // the last escape.
  const std::string text = "a\xE4\xB8\xAD" "b";
  FontLog log;
  FontReplacingContentStream stream(&log, &info);  // no providers: no replacement
  const auto items = Items(text);
  stream.SetFont(RequestFor(text), TextMetrics{}, core.Text().Face());
  log.calls.clear();
  // With nothing to replace the face, the run is not split: one call draws all three glyphs, and
  // the "b" keeps the x it was shaped with.
  stream.DrawGlyphs(items.data(), static_cast<UInt32>(items.size()));
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], "glyphs 0:97 " + std::to_string(items[1].x) + ":20013! " + std::to_string(items[2].x) + ":98");
  ASSERT_EQ(info.Warnings().size(), 1u);
  EXPECT_NE(info.Warnings()[0].find("Liberation Sans"), std::string::npos);
  EXPECT_NE(info.Warnings()[0].find("U+4E2D"), std::string::npos);
  // The same characters again add no second warning.
  stream.DrawGlyphs(items.data(), static_cast<UInt32>(items.size()));
  EXPECT_EQ(info.Warnings().size(), 1u);
}

TEST_F(FlowTextServicesTest, ReplacingStreamAsksTheProvidersOncePerRequest) {
  FontLog log;
  FontReplacingContentStream stream(&log, &info);
  stream.SetFontProviders(core.m_font_providers);
  FontRequest request;
  request.SetName(StringRef("Unusable Family"));
  const UInt32 cp = 0x10FFFD;  // no face has it
  request.AddCodePoints(&cp, 1);
  // The null face covers nothing itself, so the stream has to turn to the providers for this
  // request.
  stream.SetFont(request, TextMetrics{}, nullptr);
  const UInt32 asked = stream.ProviderQueries();
  // Without this check the comparison below would also hold if the providers were never asked. An
  // unchanged count after the second SetFont shows that a search without success is remembered
  // too.
  EXPECT_GT(asked, 0u);
  stream.SetFont(request, TextMetrics{}, nullptr);
  EXPECT_EQ(stream.ProviderQueries(), asked);
  // A covering face passes through, named after itself.
  log.calls.clear();
  stream.SetFont(RequestFor("abc"), TextMetrics{}, core.Text().Face());
  EXPECT_FALSE(stream.InSubstitution());
  EXPECT_EQ(log.calls, std::vector<std::string>{"font Liberation Sans / Liberation Sans"});
}

// The face's family is appended to the requested name without a space, unless the name already
// contains it: "Calibri" becomes "CalibriOpen Sans", while "Open Sans Bold" stays as it is.
TEST(FontReplacingNames, RequestsAreNamedAfterTheFace) {
  FontRequest calibri;
  calibri.SetName(StringRef("Calibri"));
  EXPECT_EQ(FontReplacingContentStream::NameAfterFace(calibri, StringRef("Open Sans")).GetName(),
            StringRef("CalibriOpen Sans"));
  FontRequest open;
  open.SetName(StringRef("Open Sans Bold"));
  EXPECT_EQ(FontReplacingContentStream::NameAfterFace(open, StringRef("Open Sans")).GetName(),
            StringRef("Open Sans Bold"));
}

// ---- Dynamic texts ----

TEST_F(FlowTextServicesTest, DynamicTexts) {
  // The steps share these tables and build on each other, so their order matters. With no chapter
  // level set, a page number is the bare number.
  DynamicTextTables& t = core.m_dynamic;
  SimpleDynamicTextRun page(nullptr, PageNum);
  t.page_number = 7;
  EXPECT_EQ(DynamicRunText(page, core), "7");
  t.chapter_level = 1;
  // The chapter is the heading's number (its label, without the full stop
  // and spaces that end it), not its text; the page's first heading, known
  // from an earlier pass, wins over the last one placed.
  t.last_heading_by_level[1] = "Methods";
  // A heading's text alone gives no chapter prefix; only a label does.
  EXPECT_EQ(DynamicRunText(page, core), "7");
  t.last_label_by_level[1] = "3. ";
  EXPECT_EQ(DynamicRunText(page, core), "3-7");
  // The labels used so far came from the last heading placed, as none was recorded for this page,
  // and the tables now ask for another pass.
  EXPECT_TRUE(t.needs_another_pass);
  // The key is the page counter with the heading level. This "4" now wins over the "3. " still
  // stored as the last label, and separator 3 joins it with an em dash where separator 0 gave a
  // hyphen.
  t.first_label_by_page_and_level[{core.m_page_counter, 1}] = "4";
  t.chapter_separator = 3;
  EXPECT_EQ(DynamicRunText(page, core), "4\xE2\x80\x94" "7");  // an em dash
  t.first_label_by_page_and_level.clear();
  t.chapter_separator = 0;
  t.last_heading_by_level[1] = "3";

  SimpleDynamicTextRun total(nullptr, TotalNumPages);
  // While the total is unknown, the run shows its own text, or "N" if it has none. A known total
  // replaces both.
  EXPECT_EQ(DynamicRunText(total, core), "N");
  total.SetText(StringRef("?"));
  EXPECT_EQ(DynamicRunText(total, core), "?");
  t.total_pages = 12;
  EXPECT_EQ(DynamicRunText(total, core), "12");

  // The digits of "R42" are the key 42. Until that key has a page, the run shows its text and is
  // entered among the pending references together with it.
  SimpleDynamicTextRun ref(nullptr, ReferencePageNum);
  ref.SetText(StringRef("R42"));
  EXPECT_EQ(DynamicRunText(ref, core), "R42");
  ASSERT_EQ(t.pending_references.count(42), 1u);
  EXPECT_EQ(t.pending_references[42], "R42");
  t.reference_pages[42] = "5";
  EXPECT_EQ(DynamicRunText(ref, core), "5");

  SimpleDynamicTextRun styleref(nullptr, eStyleRef);
  styleref.SetText(StringRef("Title"));
  EXPECT_EQ(DynamicRunText(styleref, core), "Title");
  t.last_text_by_style["Title"] = "The Book";
  EXPECT_EQ(DynamicRunText(styleref, core), "The Book");
  // After the form feed come a backslash and an "n", not a line break. With this suffix the
  // reference gives the heading's number, here 3, and not the text of a paragraph in that style.
  styleref.SetText(StringRef("Heading 1\f\\n"));
  EXPECT_EQ(DynamicRunText(styleref, core), "3");
}

// A page reference keyed "@id" shows its fallback text until the target is
// placed, then the page as the target's section shows it, or in the run's
// own number format. A style reference with a cached text shows that text
// until a paragraph of the style is known, and the first one on its page
// before the last one placed.
TEST_F(FlowTextServicesTest, KeyedReferencesAndRunningHeads) {
  DynamicTextTables& t = core.m_dynamic;
  SimpleDynamicTextRun ref(nullptr, ReferencePageNum);
  // The link target supplies the key 17 and the run's text is only the fallback, unlike the "R42"
  // form, where the text is both.
  ref.SetLinkTarget(StringRef("@17"));
  ref.SetText(StringRef("9"));
  EXPECT_EQ(DynamicRunText(ref, core), "9");
  // The page is stored twice, as the section shows it and as a plain number. A run with its own
  // format needs the number: 4 becomes "IV" or "4", which "iv" as text could not be turned into
  // directly.
  t.reference_pages[17] = "iv";
  t.reference_page_numbers[17] = 4;
  EXPECT_EQ(DynamicRunText(ref, core), "iv");
  ref.SetNumberFormat(UpperRoman);
  EXPECT_EQ(DynamicRunText(ref, core), "IV");
  ref.SetNumberFormat(Decimal);
  EXPECT_EQ(DynamicRunText(ref, core), "4");

  SimpleDynamicTextRun head(nullptr, eStyleRef);
  // Here the part after the form feed is the cached text, shown as long as neither table knows the
  // style.
  head.SetText(StringRef("Heading1\fCached"));
  EXPECT_EQ(DynamicRunText(head, core), "Cached");
  t.last_text_by_style["Heading1"] = "Earlier";
  EXPECT_EQ(DynamicRunText(head, core), "Earlier");
  // The first paragraph of a page is looked up by page counter and style together. Page 3 has an
  // entry; page 4 has none, so the last text placed, "Earlier", shows again.
  core.m_page_counter = 3;
  t.first_text_by_page_and_style[{3, "Heading1"}] = "On this page";
  EXPECT_EQ(DynamicRunText(head, core), "On this page");
  core.m_page_counter = 4;
  EXPECT_EQ(DynamicRunText(head, core), "Earlier");
}

// A carriage return and a line feed, in either order, form one break of length 2, and the "x" is
// left alone. Taken one byte at a time, the pair would give two line breaks.
TEST(TextSignals, LineBreaksCoverBothBytes) {
  EXPECT_EQ(GetTextSignal(StringRef("\r\nx")).length, 2u);
  EXPECT_EQ(GetTextSignal(StringRef("\n\rx")).length, 2u);
}

// ---- Breaks and following text ----

TEST(LineBreakPairs, FollowUnicodeClasses) {
  // A break is allowed after a space but not before it, after a hyphen, and on either side of a
  // Han character next to a letter or another Han character as listed. Commas stay with the word
  // before them and opening brackets with the word after them. The no-break space 0xA0 forbids the
  // break that an ordinary space allows.
  struct Case {
    UInt32 a, b;
    bool allowed;
  } cases[] = {{'a', 'b', false}, {'a', ' ', false}, {' ', 'a', true},   {'-', 'a', true},
               {'a', ',', false}, {0x4E2D, 0x6587, true}, {'(', 'a', false}, {'a', 0x4E2D, true},
               {0xA0, 'a', false}};
  for (const Case& c : cases) EXPECT_EQ(BreakAllowedBetween(c.a, c.b), c.allowed) << c.a << " " << c.b;
}

TEST_F(FlowTextServicesTest, FollowingTextIsMeasuredAcrossRunsToTheNextBreak) {
  SimpleTextStyle bold(style, 0);
  bold.SetBold(true);
  // The word is spread over two styles with an empty run between them. That run has no style and
  // no text, yet the walk goes on past it and ends at the space after "rd".
  const std::vector<FollowingRun> runs = {{StringRef("wo"), &style}, {StringRef(""), nullptr, true, true},
                                          {StringRef("rd more"), &bold}};
  const FollowingWidth w = MeasureFollowingText(core, 'x', runs, 100000);
  EXPECT_TRUE(w.break_found);
  EXPECT_EQ(w.text, "word");
  // The current style comes back.
  EXPECT_FALSE(core.Text().CurrentStyle().GetBold());
  // Each part is measured again in its own style and the advances are added, because regular and
  // bold letters differ in width. Measuring "word" in one style would give another sum.
  core.Text().SetTextStyle(style);
  const Int32 wo = core.Text().ShapeText(StringRef("wo")).advance;
  core.Text().SetTextStyle(bold);
  const Int32 rd = core.Text().ShapeText(StringRef("rd")).advance;
  EXPECT_EQ(w.width, wo + rd);
  // A non-text element ends the walk.
  const FollowingWidth cut = MeasureFollowingText(core, 'x', {{StringRef("ab"), &style}, {StringRef(), nullptr, false}}, 100000);
  EXPECT_FALSE(cut.break_found);
  EXPECT_EQ(cut.text, "ab");
}

TEST_F(FlowTextServicesTest, BreakSearchInASpan) {
  const std::string text = "hello world";
  const ShapedText shaped = core.Text().ShapeText(StringRef(text));
  // The span is pointed at a copy of the glyphs, so the searches below read the same glyphs
  // whatever happens to the shaper's buffer.
  const std::vector<ShapedGlyph> glyphs(shaped.glyphs, shaped.glyphs + shaped.count);
  ShapedText span = shaped;
  span.glyphs = glyphs.data();
  // The width of "hello wo". The ninth glyph does not fit, so the search goes back to the last
  // break, after the space, which leaves 6 glyphs.
  Int32 upto8 = 0;
  for (int i = 0; i < 8; ++i) upto8 += glyphs[i].advance;
  SpanBreak b = FindBreakInSpan(core, span, StringRef(text), upto8, false, true);
  EXPECT_EQ(b.glyphs, 6u);  // after "hello "
  b = FindBreakInSpan(core, span, StringRef(text), 1 << 30, false, true);
  EXPECT_EQ(b.glyphs, 11u);
  // No glyph fits into a width of 1. With the last argument true, one glyph is taken anyway, so a
  // line always gets something; with false the answer is 0 and the caller has to deal with it.
  b = FindBreakInSpan(core, span, StringRef(text), 1, false, true);
  EXPECT_EQ(b.glyphs, 1u);
  b = FindBreakInSpan(core, span, StringRef(text), 1, false, false);
  EXPECT_EQ(b.glyphs, 0u);
}

// ---- Hyphenation ----

// The patterns' points next to a word's ends are not taken: a line never
// ends in one letter and a hyphen, nor carries one or two letters over.
TEST_F(FlowTextServicesTest, HyphenationKeepsTwoLettersBeforeAndThreeAfter) {
  const struct {
    const char* word;
    const char* hyphenated;
  } cases[] = {
      {"statistics", "stat-ist-ics"}, {"Statistics", "Stat-ist-ics"}, {"registers", "re-gisters"},
      {"table", "table"},             {"presentation", "present-a-tion"}, {"hyphenation", "hy-phen-a-tion"},
  };
  for (const auto& c : cases) {
    const std::string word = c.word;
    const auto flags = HyphenationPoints(core, StringRef(word), StringRef("en-US"), true);
    std::string shown;
    for (size_t i = 0; i < word.size(); ++i) {
      shown += word[i];
      // A flag at index i means a break after character i. For "statistics" the flags 3 and 6 are
      // set, which gives "stat-ist-ics". The limits count from the word's ends only, so a single
      // letter may stand between two points, as in "present-a-tion".
      if (i < flags.size() && flags[i]) shown += '-';
    }
    EXPECT_EQ(shown, c.hyphenated);
  }
}

TEST_F(FlowTextServicesTest, SoftHyphensDecideAlone) {
  const auto flags = HyphenationPoints(core, StringRef("hy\xC2\xAD" "phenation"), StringRef("en"), true);
  // Flags count characters, not bytes: the soft hyphen takes two bytes but one flag, so the eleven
  // letters and the soft hyphen make 12. Only the "y" before it is flagged, and the points the
  // patterns would find in the word are dropped.
  ASSERT_EQ(flags.size(), 12u);
  for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i], i == 1) << i;
}

TEST_F(FlowTextServicesTest, DictionaryPointsEqualTheHyphenator) {
  Qestra::yzvHyphenDict* dict = Qestra::yzvHyphenDictAcquire(nullptr, nullptr);
  ASSERT_NE(dict, nullptr);
  for (const char* word : {"hyphenation", "computer", "information", "typography", "extraordinary", "a"}) {
    std::u16string units;
    for (const char* p = word; *p; ++p) units.push_back(static_cast<char16_t>(*p));
    // The hyphenator reads a zero-terminated UTF-16 string and writes one value per letter. The
    // array is a little longer than the word and starts at zero. An odd value marks a point, hence
    // the test of the lowest bit below.
    std::vector<int32_t> values(units.size() + 4, 0);
    Qestra::yzvHyphenateWord(dict, units.c_str(), values.data());
    const auto flags = HyphenationPoints(core, StringRef(word), StringRef("en-GB"), true);
    ASSERT_EQ(flags.size(), units.size());
    // Between the ends the points are the hyphenator's; no point leaves
    // fewer than two letters before it or three after it.
    for (size_t k = 0; k + 1 < units.size(); ++k) {
      // With k as the last letter before the point, k + 1 letters stand before it and size - k - 1
      // after it. For the 11 letters of "hyphenation" this leaves k from 1 to 7. The word "a"
      // never enters the loop and checks only the number of flags.
      const bool inside = k >= 1 && units.size() - k - 1 >= 3;
      EXPECT_EQ(flags[k], inside && (values[k] & 1) != 0) << word << " " << k;
    }
  }
  Qestra::yzvHyphenDictRelease(dict);
  // Words inside a text are hyphenated one by one.
  const auto flags = HyphenationPoints(core, StringRef("a hyphenation"), StringRef("en"), true);
  const auto alone = HyphenationPoints(core, StringRef("hyphenation"), StringRef("en"), true);
  // The "a" and the space take the first two flags, so the word's own flags start at 2.
  for (size_t k = 0; k < alone.size(); ++k) EXPECT_EQ(flags[k + 2], alone[k]);
  // Disabled, or a language without patterns: no points.
  for (bool f : HyphenationPoints(core, StringRef("hyphenation"), StringRef("en"), false)) EXPECT_FALSE(f);
  for (bool f : HyphenationPoints(core, StringRef("hyphenation"), StringRef("xx"), true)) EXPECT_FALSE(f);
  EXPECT_EQ(GetHyphenator(StringRef("xx")), nullptr);
  // The region and the case of a language tag do not matter: both tags lead to the same hyphenator
  // object.
  EXPECT_EQ(GetHyphenator(StringRef("en-US")), GetHyphenator(StringRef("EN")));
}

TEST_F(FlowTextServicesTest, OtherLanguagesUsePatternFilesFromTheResourceFolders) {
  // "nl" is used by no other test: the hyphenators stay loaded per language.
  const std::string folder = ::testing::TempDir() + "flowtext_hyph";
  std::filesystem::create_directories(folder);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the hyphenator is loaded from it.
  std::ofstream(folder + "/hyph-nl.tex") << "\\patterns{\na1b\n}\n";
  Qestra::xqdAddResourceFolder(folder);
  std::shared_ptr<Hyphenator> nl = GetHyphenator(StringRef("nl-BE"));
  // The folder is needed only while the patterns are loaded. Removing it at once keeps it from
  // other tests, and the use below shows that the loaded hyphenator does without it.
  Qestra::xqdClearResourceFolders();
  ASSERT_NE(nl, nullptr);
  // The pattern puts an odd value between "a" and "b", so the flag after index 1 is set. Only two
  // letters follow it, so the minimum of three checked for English above does not apply here.
  const auto flags = HyphenationPoints(core, StringRef("xabx"), StringRef("nl"), true);
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false, false}));
}

// ---- Fills, borders, indents ----

TEST_F(FlowTextServicesTest, LeaderFillsRepeatTheirUnit) {
  SimpleTextStyle small(style, 0);
  small.SetFontFace(StringRef("Liberation Serif")).SetFontSize(3);  // "." is 0.75 pt = 30 units
  FontLog log;
  // Only whole units are drawn: 1000 / 30 gives 33 dots, and the returned width is 33 * 30 = 990,
  // not the 1000 asked for.
  const FillResult r = EmitFillText(core, StringRef("."), 1000, 5000, 0, 0, StringRef(), &small, log);
  EXPECT_EQ(r.repeats, 33u);
  EXPECT_EQ(r.width, 990);
  ASSERT_EQ(log.calls.size(), 4u);
  EXPECT_EQ(log.calls[1], "signal {{ExpectFillText}}1");
  EXPECT_EQ(log.calls[3], "signal {{ExpectFillText}}0");
  // Every logged glyph contains one colon, so counting colons counts the dots drawn.
  EXPECT_EQ(std::count(log.calls[2].begin(), log.calls[2].end(), ':'), 33);
  // Labelled fills open and close their label.
  log.calls.clear();
  EmitFillText(core, StringRef("."), 100, 5000, 5, 0, StringRef("<<Fill>>"), &small, log);
  EXPECT_EQ(log.calls[1], "begin <<Fill>>");
  EXPECT_EQ(log.calls.back(), "end <<Fill>>");
}

TEST_F(FlowTextServicesTest, HostileFillWidthsAreClampedAndCapped) {
  SimpleTextStyle small(style, 0);
  small.SetFontFace(StringRef("Liberation Serif")).SetFontSize(3);
  CallLog log;
  // The fourth argument limits the width: 10000 / 30 gives 333 dots. At -1 it sets no limit, and
  // the repeat cap takes over. The last call asks for no width but for four billion repeats, which
  // ends at the same cap.
  EXPECT_EQ(EmitFillText(core, StringRef("."), INT_MAX, 10000, 0, 0, StringRef(), &small, log).repeats, 333u);
  EXPECT_EQ(EmitFillText(core, StringRef("."), INT_MAX, -1, 0, 0, StringRef(), &small, log).repeats,
            kMaxFillRepeats);
  EXPECT_EQ(EmitFillText(core, StringRef("."), 0, -1, 4000000000u, 0, StringRef(), &small, log).repeats,
            kMaxFillRepeats);
}

TEST_F(FlowTextServicesTest, EmptyFillsBecomeWhitespaceSignals) {
  CallLog log;
  // Without a unit, or with neither a width nor a repeat count, no text is drawn. The signal
  // carries the width asked for and the sixth argument, and the returned width is 0. The style may
  // be null in these cases.
  EXPECT_EQ(EmitFillText(core, StringRef(), 500, -1, 0, 3, StringRef(), nullptr, log).width, 0);
  EXPECT_EQ(EmitFillText(core, StringRef("."), 0, -1, 0, 1, StringRef(), nullptr, log).width, 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"signal {{WhitespaceFill}}500,3", "signal {{WhitespaceFill}}0,1"}));
}

TEST_F(FlowTextServicesTest, CharacterBordersAndIndents) {
  SimpleTextStyle bordered(style, 0);
  SimpleBorder border;
  border.SetThickness(20).SetStyle(1);
  bordered.SetTextBorder(border);
  // The same style measures 0 here and the border's effective width after the content mode is set
  // to 1, so the mode decides whether character borders take up room.
  EXPECT_EQ(CharacterBorderWidth(bordered, core), 0);
  core.m_content_mode = 1;
  EXPECT_EQ(CharacterBorderWidth(bordered, core), iBorder::GetEffectiveWidth(border));
  EXPECT_GT(CharacterBorderWidth(bordered, core), 0);
  EXPECT_EQ(CharacterBorderWidth(style, core), 0);
  const Int32 space = core.Text().ShapeText(StringRef(" ")).advance;
  EXPECT_EQ(MeasureCharacterIndent(core, style, 2), 2 * space);
  EXPECT_EQ(MeasureCharacterIndent(core, style, 0), 0);
  // The number of characters is capped at 4096 before it is multiplied; INT_MAX times the width of
  // a space would not fit into an Int32.
  EXPECT_EQ(MeasureCharacterIndent(core, style, INT_MAX), 4096 * space);
}

// ---- Decorations ----

std::vector<std::string> Decorate(const SimpleTextStyle& s, RunBox run = RunBox{0, 1000}) {
  CallLog log, back;
  DrawRunDecorations(0, 0, run, s, PaddingX4(0, 200, 0, 60), log, back);
  return log.calls;
}

// Looks for one exact call anywhere in the list, so the tests using it do not fix the order of the
// calls.
bool Has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(RunDecorations, UnderlinesLieWhereTheStyleSays) {
  SimpleTextStyle s;
  s.SetFontFace(StringRef("Arial")).SetFontSize(12).SetUnderline(2);
  auto calls = Decorate(s);
  // At 40 units per point, 12 pt is 480 units and y grows downwards: this underline lies a fifth
  // of the size below the baseline, 480 / 5 = 96. Its thickness is a sixteenth, 30. Afterwards the
  // pen returns to its start.
  EXPECT_TRUE(Has(calls, "move 0 96")) << ::testing::PrintToString(calls);
  EXPECT_TRUE(Has(calls, "width 30"));
  EXPECT_TRUE(Has(calls, "line 1000 0"));
  EXPECT_TRUE(Has(calls, "move -1000 -96"));
  s.SetUnderline(4);
  // Style 4 lies lower, at a third of the size: 480 / 3 = 160.
  EXPECT_TRUE(Has(Decorate(s), "move 0 160"));
  s.SetUnderline(8);
  calls = Decorate(s);
  EXPECT_TRUE(Has(calls, "width 15"));
  // Of the double line's two strokes, each 15 thick, the first lies at 96 - 15 = 81. The second is
  // drawn from right to left, since the pen already stands at the right end.
  EXPECT_TRUE(Has(calls, "move 0 81"));
  EXPECT_TRUE(Has(calls, "move 0 45"));  // the second line at 126
  EXPECT_TRUE(Has(calls, "line -1000 0"));
  s.SetUnderline(2).SetVerticalPositionAdjustment(3);
  // Raising the text by 3 pt moves the line up by 120 units: 96 - 120 = -24.
  EXPECT_TRUE(Has(Decorate(s), "move 0 -24"));
  s.SetUnderline(256).SetVerticalPositionAdjustment(0);
  EXPECT_TRUE(Has(Decorate(s), "dash 180"));
}

TEST(RunDecorations, ColoursStrikesAndTheBox) {
  SimpleTextStyle s;
  s.SetFontFace(StringRef("Arial")).SetFontSize(12);
  s.SetColor(ColorValue{0xFF112233, false});
  // A colour of 0 stands for no underline. Once there is one, the decoration colour wins if set,
  // and the text colour serves otherwise.
  EXPECT_EQ(GetEffectiveUnderlineColor(s), 0u);
  s.SetUnderline(2);
  EXPECT_EQ(GetEffectiveUnderlineColor(s), 0xFF112233u);
  s.SetDecorationColor(0xFFAA0000);
  EXPECT_EQ(GetEffectiveUnderlineColor(s), 0xFFAA0000u);
  SimpleTextStyle strike;
  strike.SetFontFace(StringRef("Arial")).SetFontSize(12).SetStrikeout(true);
  auto calls = Decorate(strike);
  EXPECT_TRUE(Has(calls, "move 0 -96"));
  EXPECT_FALSE(Has(calls, "move 0 96"));
  // Without border or background the box is still drawn, invisibly.
  SimpleTextStyle plain;
  plain.SetFontFace(StringRef("Arial"));
  EXPECT_NO_THROW(Decorate(plain));
}

TEST(RunDecorations, UnderlineGeometryTable) {
  // All rows are for 12 pt, so T, a sixteenth of the size, is 30. Some styles use T / 2 = 15, T *
  // 3 / 2 = 45 or a tenth of the size, 48. The last row, 7, is not one of the other styles and
  // gets the same geometry as style 2.
  struct Row {
    Int32 style, t, w, k;
    bool wave;
  } rows[] = {{2, 30, 60, 0, false},     {4, 30, 60, 0, false},   {8, 15, 60, 1, false},   {16, 30, 60, 1, false},
              {32, 45, 60, 0, false},    {64, 30, 60, 3, false},  {128, 48, 60, 3, false}, {256, 30, 60, 4, false},
              {1024, 30, 60, 9, false},  {4096, 30, 30, 6, false}, {16384, 30, 20, 7, false},
              {65536, 30, 15, 4, true},  {131072, 48, 60, 0, false}, {262144, 15, 60, 0, false}, {7, 30, 60, 0, false}};
  for (const Row& r : rows) {
    const UnderlineGeometry g = GetUnderlineGeometry(r.style, 12);
    EXPECT_EQ(g.thickness, r.t) << r.style;
    EXPECT_EQ(g.unit, r.w) << r.style;
    EXPECT_EQ(g.kind, r.k) << r.style;
    EXPECT_EQ(g.wave, r.wave) << r.style;
  }
  // 0.2 pt is 8 units, and a sixteenth of that is cut to 0. The unit must not vanish with it, as
  // dash lengths are multiples of it.
  EXPECT_EQ(GetUnderlineGeometry(2, 0.2).unit, 60);  // T is 0
  // The size is far beyond Int32, so it is clamped before the division instead of overflowing.
  EXPECT_EQ(GetUnderlineGeometry(2, 1e300).thickness, INT_MAX / 16);
  Int32 dash[6];
  // The result is the number of entries written, and the caller's array must have room for six.
  // Kind 0 is a solid line and has none.
  EXPECT_EQ(DashPattern(7, 10, dash), 6u);
  EXPECT_EQ(dash[0], 90);
  EXPECT_EQ(DashPattern(0, 10, dash), 0u);
}

TEST_F(FlowTextServicesTest, BreakLabelsSitBetweenDashedRules) {
  FontLog log;
  const Int32 width = DrawBreakLabel(core, StringRef("Page Break"), kPageBreakLabelWidth, log);
  // The words are narrower than the minimum width, so the minimum decides: 144 pt at 40 units
  // each.
  EXPECT_EQ(width, 144 * 40);
  EXPECT_NEAR(log.PenX(), width, 1);  // the pen ends at the label's end (two rounded halves)
  EXPECT_TRUE(Has(log.calls, "dash 30 30"));
  EXPECT_TRUE(Has(log.calls, "width 30"));
  EXPECT_TRUE(Has(log.calls, "cap 2"));
  EXPECT_TRUE(Has(log.calls, "cap2 2"));
  // The current style is kept.
  EXPECT_EQ(core.Text().CurrentStyle().GetFontFace(), StringRef("Liberation Sans"));
  // A text wider than the minimum: its width plus 4.5 pt, 2.25 pt of rule a side.
  log.calls.clear();
  const std::string text(60, 'W');
  const Int32 wide = DrawBreakLabel(core, StringRef(text), 10, log);
  EXPECT_EQ(log.calls[0], "move 90 0");
  EXPECT_NEAR(wide, log.PenX(), 1);
  // The label's text is set in Arial 6 pt whatever the current style is, so it is measured that
  // way here. The added 180 units are the 4.5 pt.
  core.Text().SetTextStyle(SimpleTextStyle(style, 0).SetFontFace(StringRef("Arial")).SetFontSize(6));
  EXPECT_EQ(wide, core.Text().ShapeText(StringRef(text)).advance + 180);
}

// ---- Mathematical text ----

std::string Utf8(UInt32 cp) {
  std::string s;
  Utf8Append(s, cp);
  return s;
}

TEST(MathAlphanumerics, MapsLettersDigitsAndGreek) {
  // Most letters are found by counting from the start of their alphabet: bold italic "x" is
  // 0x1D482 + 23 = 0x1D499. Some alphabets have gaps where Unicode had encoded the letter earlier,
  // such as italic "h" at 0x210E or double-struck "R" at 0x211D. Characters without a form in the
  // wanted style stay as they are: digamma, 0x3DC, has a bold form but no italic one.
  struct Case {
    Int32 cls;
    bool bold, italic;
    UInt32 in, out;
  } cases[] = {
      {3, true, true, 'x', 0x1D499},  {3, false, true, 'h', 0x210E},   {6, false, false, 'R', 0x211D},
      {6, false, false, '2', 0x1D7DA}, {3, false, true, 0x3B1, 0x1D6FC}, {3, false, false, '-', 0x2212},
      {3, false, true, 0x2202, 0x1D715}, {4, true, false, '7', 0x1D7E9}, {3, false, false, 'a', 'a'},
      {3, false, false, 0x390, 0x390}, {7, false, false, 'C', 0x212D}, {8, false, false, 'e', 0x212F},
      {8, true, false, 'A', 0x1D4D0},  {5, false, false, 'z', 0x1D6A3}, {3, true, false, 0x3DC, 0x1D7CA},
      {3, false, true, 0x3DC, 0x3DC},  {4, true, true, 0x391, 0x1D790}, {0, true, true, 'x', 'x'},
  };
  for (const Case& c : cases) {
    SimpleTextStyle s;
    s.SetFontFace(StringRef("Cambria Math")).SetTextClass(c.cls).SetBold(c.bold).SetItalic(c.italic);
    EXPECT_EQ(ToMathAlphanumerics(StringRef(Utf8(c.in)), s), Utf8(c.out)) << std::hex << c.in << " " << c.cls;
  }
}

TEST(FallbackCollection, RegistersWhatTheFaceLacksUnderVariantKeys) {
  CharacterSet latin;
  latin.AddText(StringRef("abcdefghijklmnopqrstuvwxyz "));
  // The callback gives the same set for every style, so this set stands for the coverage of any
  // face. It is returned by address and has to live as long as the collector is used.
  TextStyleCharCollector collector([&](const iTextStyle&) { return &latin; });
  SimpleTextStyle s;
  s.SetFontFace(StringRef("Arial")).SetBold(true);
  collector.AddText(StringRef("plain text"), s, nullptr);
  EXPECT_TRUE(collector.Records().empty());
  collector.AddText(StringRef("ab\xE4\xB8\xAD\xF0\x9F\x98\x80"), s, nullptr);  // Han and an emoji
  ASSERT_EQ(collector.Records().size(), 2u);
  // The key is the family with a suffix for bold. The emoji goes under a separate "_SYM" key, so
  // that symbols can get another fallback than the text around them.
  EXPECT_TRUE(collector.Records().at("Arial_B").Contains(0x4E2D));
  EXPECT_TRUE(collector.Records().at("Arial_B_SYM").Contains(0x1F600));
  // Tab leaders the face lacks come in with a tab.
  SimpleParagraphStyle paragraph;
  // The leader character stands in the paragraph's tab stop and not in the text, so it would be
  // missed if only the text were looked at.
  paragraph.AddTabStop(Tab(0, 2000, StringRef("\xE2\x80\xA6")));
  collector.AddText(StringRef("a\tb"), s, &paragraph);
  EXPECT_TRUE(collector.Records().at("Arial_B").Contains(0x2026));
  // Mathematical text goes whole under "_MATH".
  SimpleTextStyle math;
  math.SetFontFace(StringRef("Cambria Math")).SetTextClass(6);
  // The text is mapped to mathematical characters before it is recorded: the set holds 0x211D and
  // 0x1D7DA for "R" and "2", which are the characters a fallback face must have.
  collector.AddText(StringRef("R2"), math, nullptr);
  const CharacterSet& m = collector.Records().at("Cambria Math_MATH");
  EXPECT_TRUE(m.Contains(0x211D));
  EXPECT_TRUE(m.Contains(0x1D7DA));
}

// ---- Font report ----

std::string Json(const FontReport& report) {
  JsonSerializer json(false, false, true);
  report.WriteReport(json);
  return json.Flush().ToStdString();
}

TEST(FontReport, WritesTheDocumentsFontsAndSubstitutes) {
  FontReportBuilder builder;
  CharacterSet open;
  open.AddText(StringRef("Helo"));
  builder.AddRun("Calibri", "", StringRef("Hello"), &open, "Open Sans", "");
  builder.AddRun("Calibri", "", StringRef("Hello\xE2\x82\xAC" "lo"), &open, "Open Sans", "");
  // Both runs add up under one font: 5 + 8 = 13 characters, of which the euro sign is missing, and
  // 1 / 13 is the fraction below. Each code point is listed once, in ascending order.
  auto report = builder.Build();
  EXPECT_EQ(Json(*report),
            "{\"documentFonts\":{\"Calibri\":{\"font\":\"Calibri\",\"numCharsInDoc\":13,\"numCharsMissed\":1,"
            "\"codepointsInDoc\":[72,101,108,111,8364]}},\"substituteFonts\":{\"Calibri\":{\"font\":\"Open Sans\","
            "\"textFractionMissing\":0.07692307692307693,\"totalMissCount\":1,\"missedCodepoints\":[8364],"
            "\"nonEmbedded\":true,\"incompleteEmbeddedFont\":false,\"emptyEmbeddedFont\":false}},"
            "\"requiresFontSubstitution\":true}");
}

TEST_F(FlowTextServicesTest, ReportOfADocumentsText) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  SimpleTextStyle sans;
  sans.SetFontFace(StringRef("Liberation Sans"));
  SimpleTextStyle bold(sans, 0);
  bold.SetBold(true);
  SimpleTextRun* a = p->AddTextRun(StringRef("a a\xE4\xB8\xAD"));
  a->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(sans);
  SimpleTextRun* b = p->AddTextRun(StringRef("bb"));
  b->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(bold);
  auto report = CreateFontReport(doc.GetBody(), core, nullptr);
  // Regular and bold of one family are separate entries, in the order in which the text first uses
  // them.
  ASSERT_EQ(report->m_document_fonts.size(), 2u);
  const DocumentFont& regular = report->m_document_fonts[0];
  EXPECT_EQ(FontReport::DisplayName(regular.family, regular.style), "Liberation Sans");
  EXPECT_EQ(regular.used_count, 3u);  // the space is not counted
  EXPECT_EQ(regular.missed_count, 1u);  // the Han character
  EXPECT_EQ(FontReport::DisplayName(report->m_document_fonts[1].family, report->m_document_fonts[1].style),
            "Liberation Sans Bold");
  // The bold run is fully covered, so only the regular face appears among the fonts with missing
  // characters.
  ASSERT_EQ(report->m_missed_fonts.size(), 1u);
  EXPECT_EQ(report->m_missed_fonts[0].found_name, "Liberation Sans");
  EXPECT_TRUE(report->m_missed_fonts[0].missed.Contains(0x4E2D));
}

// The document's own operation gives the same report as the free function.
TEST(FontReport, DocumentOperation) {
  SimpleFlowDocument doc;
  SimpleTextStyle sans;
  sans.SetFontFace(StringRef("Liberation Sans"));
  SimpleTextRun* run = doc.GetCurrentSection()->AddParagraph()->AddTextRun(StringRef("ab\xE4\xB8\xAD"));
  run->GetTextStyleRef() = doc.GetStyleManager().CreateTextStyle(sans);
  std::shared_ptr<FontReport> report = doc.CreateFontReport();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->m_document_fonts.size(), 1u);
  EXPECT_EQ(report->m_document_fonts[0].family, "Liberation Sans");
  EXPECT_EQ(report->m_document_fonts[0].used_count, 3u);
  EXPECT_EQ(report->m_document_fonts[0].missed_count, 1u);
}

TEST(FontReport, EdgeCases) {
  EXPECT_EQ(Json(*FontReportBuilder().Build()),
            "{\"documentFonts\":{},\"substituteFonts\":{},\"requiresFontSubstitution\":false}");
  FontReport report;
  MissedFont m;
  m.family = "Arial";
  report.m_missed_fonts.push_back(m);
  // This missed font has no entry among the document's fonts and no counts. The fraction is then
  // written as 0, where a plain division of zero by zero would give no number.
  EXPECT_NE(Json(report).find("\"textFractionMissing\":0"), std::string::npos) << Json(report);
  // Spaces are not counted.
  FontReportBuilder spaces;
  CharacterSet all;
  all.AddText(StringRef("a"));
  spaces.AddRun("Arial", "", StringRef("a a"), &all, "Arial", "");
  EXPECT_EQ(spaces.Build()->m_document_fonts[0].used_count, 2u);
  // Regular and bold are two keys; embedded flags decide the three booleans.
  SimpleResourceProvider resources;
  // Only "Arial" is entered as embedded, so the bold run below counts as not embedded although it
  // has the same family.
  resources.AddEmbeddedFont(StringRef("Arial"), true, false, {});
  FontReportBuilder builder(&resources);
  CharacterSet none;
  // A null character set means that nothing of the face is known to be covered, so the embedded
  // regular font is reported as both incomplete and empty.
  builder.AddRun("Arial", "", StringRef("a"), nullptr, "", "");
  builder.AddRun("Arial", "Bold", StringRef("b"), nullptr, "", "");
  const std::string text = Json(*builder.Build());
  EXPECT_NE(text.find("\"Arial\":{\"font\":\"Arial\""), std::string::npos);
  EXPECT_NE(text.find("\"Arial Bold\":{\"font\":\"Arial Bold\""), std::string::npos);
  EXPECT_NE(text.find("\"nonEmbedded\":false,\"incompleteEmbeddedFont\":true,\"emptyEmbeddedFont\":true"),
            std::string::npos);
  EXPECT_NE(text.find("\"nonEmbedded\":true,\"incompleteEmbeddedFont\":false,\"emptyEmbeddedFont\":false"),
            std::string::npos);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
