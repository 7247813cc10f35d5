// Word fields: the code tokenizer and switch parser, and page fields laid
// out per page in converted documents (read back with pdftotext).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

#include "Common/JsonSerializer.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "OOXML/Common/FormulaFields.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Word/Word2FlowFields.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

// ---- Tokenizer and parser ----

struct TokenCase {
  const char* code;
  std::vector<std::string> tokens;
  bool inside_quotes;
};

TEST(WordFieldCodeTest, TokenizerCases) {
  const TokenCase cases[] = {
      {" PAGEREF _Toc123 \\h ", {"PAGEREF", "_Toc123", "\\h"}, false},
      {"DATE \\@ \"d MMMM yyyy\" \\* MERGEFORMAT", {"DATE", "\\@", "d MMMM yyyy", "\\*", "MERGEFORMAT"}, false},
      // Typographic quotes pair with each other and with the plain quote.
      {"REF \xE2\x80\x9Ctwo words\xE2\x80\x9D x", {"REF", "two words", "x"}, false},
      {"REF \xE2\x80\x9Ctwo words\" x", {"REF", "two words", "x"}, false},
      // An apostrophe is closed only by an apostrophe.
      {"REF 'a \"b' c", {"REF", "a \"b", "c"}, false},
      {"IF \"\" = \"\"", {"IF", "", "=", ""}, false},
      {"IF \"open", {"IF", "open"}, true},
      {"IF \"", {"IF", ""}, true},
      {"   ", {}, false},
      {"a\"b\"c", {"a", "b", "c"}, false},
  };
  for (const TokenCase& c : cases) {
    const FieldTokens t = TokenizeFieldCode(StringRef(c.code));
    EXPECT_EQ(t.tokens, c.tokens) << c.code;
    EXPECT_EQ(t.inside_quotes, c.inside_quotes) << c.code;
  }
}

TEST(WordFieldCodeTest, KeywordsAndSwitches) {
  EXPECT_EQ(GetFieldType(StringRef("page")), kPageField);
  EXPECT_EQ(GetFieldType(StringRef("\\NUMPAGES")), kNumPagesField);
  EXPECT_EQ(GetFieldType(StringRef("SectionPages")), kSectionPagesField);
  EXPECT_EQ(GetFieldType(StringRef("=2+3")), kFormulaField);
  EXPECT_EQ(GetFieldType(StringRef("PAGES")), kUnknownField);
  EXPECT_EQ(GetFieldType(StringRef("")), kUnknownField);

  const FieldInstruction date = ParseFieldInstruction(StringRef("DATE \\@ \"d MMMM yyyy\" \\* MERGEFORMAT x"));
  ASSERT_NE(date.Switch("\\@"), nullptr);
  EXPECT_EQ(*date.Switch("\\@"), "d MMMM yyyy");
  EXPECT_EQ(*date.Switch("\\*"), "MERGEFORMAT");
  // MERGEFORMAT ends the pending switch, so the next word is an argument.
  EXPECT_EQ(date.m_arguments, std::vector<std::string>{"x"});

  // At the limit the last argument takes the rest of the code.
  const FieldInstruction macro = ParseFieldInstruction(StringRef("MACROBUTTON Go  Click  \"here\" now"));
  EXPECT_EQ(macro.m_arguments, (std::vector<std::string>{"Go", "Click  \"here\" now"}));
  EXPECT_TRUE(ParseFieldInstruction(StringRef("  ")).m_name.empty());
}

TEST(WordFieldCodeTest, NumberFormatReadsOnlyTheFormatSwitch) {
  const std::pair<const char*, UInt8> cases[] = {
      {"PAGE \\* roman", Layout::LowerRoman},
      {"PAGE \\* Roman", Layout::UpperRoman},
      {"PAGE \\* ROMAN", Layout::UpperRoman},
      {"PAGE \\* alphabetic", Layout::LowerLetter},
      {"PAGE \\* ALPHABETIC", Layout::UpperLetter},
      {"PAGE \\* Arabic", Layout::Decimal},
      {"PAGE \\* MERGEFORMAT", 0},
      {"PAGE", 0},
      // The word alone, outside "\*", or inside a longer word, is no format.
      {"PAGEREF Romania \\h", 0},
      {"PAGE roman", 0},
      {"PAGE \\* romanesque", 0},
      // A later MERGEFORMAT does not hide the format before it.
      {"PAGE \\* roman \\* MERGEFORMAT", Layout::LowerRoman},
  };
  for (const auto& [code, format] : cases)
    EXPECT_EQ(FieldNumberFormat(ParseFieldInstruction(StringRef(code))), format) << code;
}

TEST(WordFieldCodeTest, DatePictures) {
  const std::pair<const char*, const char*> cases[] = {
      {"d MMMM yyyy", "5 March 2024"},
      {"yyyy-MM-dd", "2024-03-05"},
      {"mm/dd/yyyy", "03/05/2024"},
      {"h:mm", "14:07"},
  };
  for (const auto& [picture, text] : cases)
    EXPECT_EQ(FormatFieldDate(picture, "2024-03-05T14:07:30").value_or("(none)"), text) << picture;
  EXPECT_FALSE(FormatFieldDate("yyyy", "not a date").has_value());
  // Without a conversion date the clock's date is used: some year shows.
  EXPECT_EQ(FormatFieldDate("yyyy", "").value_or("").size(), 4u);
}

// Codes built from field pieces and stray bytes: token spans stay inside
// the code, and nothing throws.
TEST(WordFieldCodeTest, ScrambledCodesStayInBounds) {
  std::mt19937 rng(85);
  const char* pieces[] = {"PAGE", "=", "\\@", "\\*", "\"", "'", "\xE2\x80\x9C", "\xE2\x80\x9D", " ", "roman",
                          "MERGEFORMAT", "DATE", "yyyy", "SEQ", "(", "+", "1", "\\#", "0.00", "MACROBUTTON", "x"};
  for (int i = 0; i < 20000; ++i) {
    std::string code;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      if (rng() % 5 == 0) code += static_cast<char>(rng() % 256);
      else code += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    }
    const FieldTokens t = TokenizeFieldCode(StringRef(code));
    ASSERT_EQ(t.tokens.size(), t.spans.size()) << code;
    for (const auto& [from, to] : t.spans) ASSERT_TRUE(from <= to && to <= code.size()) << code;
    const FieldInstruction f = ParseFieldInstruction(StringRef(code));
    EXPECT_NO_THROW((void)FieldNumberFormat(f));
    if (const std::string* picture = f.Switch("\\@")) {
      EXPECT_NO_THROW((void)FormatFieldDate(*picture, "2024-03-05T14:07:30"));
    }
  }
}

// ---- Converted documents ----

class WordFieldsTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

std::string Spaced(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}
std::string R(const std::string& inner, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + inner + "</w:r>";
}
std::string T(const std::string& text) { return R("<w:t xml:space=\"preserve\">" + text + "</w:t>"); }
// A complex field with a cached result.
std::string Complex(const std::string& code, const std::string& cached) {
  return R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText xml:space=\"preserve\"> " + code +
                                                           " </w:instrText>") +
         R("<w:fldChar w:fldCharType=\"separate\"/>") + T(cached) + R("<w:fldChar w:fldCharType=\"end\"/>");
}
std::string Simple(const std::string& code, const std::string& cached) {
  std::string attr;
  for (char ch : code) attr += ch == '"' ? std::string("&quot;") : std::string(1, ch);
  return "<w:fldSimple w:instr=\" " + attr + " \">" + T(cached) + "</w:fldSimple>";
}
// A complex field whose code holds another field between two code texts.
std::string Nested(const std::string& before, const std::string& inner, const std::string& after,
                   const std::string& cached) {
  return R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText xml:space=\"preserve\">" + before + "</w:instrText>") +
         inner + R("<w:instrText xml:space=\"preserve\">" + after + "</w:instrText>") +
         R("<w:fldChar w:fldCharType=\"separate\"/>") + T(cached) + R("<w:fldChar w:fldCharType=\"end\"/>");
}
std::string PageBreak() { return "<w:p>" + R("<w:br w:type=\"page\"/>") + "</w:p>"; }

// Three pages, each with "Page N of M" from both field shapes; the cached
// results are wrong on purpose.
TEST_F(WordFieldsTest, PageOfTotalOnEveryPage) {
  std::string body;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) body += PageBreak();
    body += "<w:p>" + T("Complex ") + Complex("PAGE", "9") + T(" of ") + Complex("NUMPAGES \\* MERGEFORMAT", "7") +
            "</w:p>";
    body += "<w:p>" + T("Simple ") + Simple("PAGE \\* roman", "9") + T(" of ") + Simple("NUMPAGES", "7") +
            T(" section ") + Simple("SECTIONPAGES", "7") + "</w:p>";
  }
  WordParts parts;
  parts.body = body;
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u);
  const char* romans[] = {"i", "ii", "iii"};
  for (int page = 1; page <= 3; ++page) {
    const std::string words = Spaced(c.WordsOnPage(page));
    EXPECT_NE(words.find("Complex " + std::to_string(page) + " of 3"), std::string::npos) << words;
    EXPECT_NE(words.find(std::string("Simple ") + romans[page - 1] + " of 3 section 3"), std::string::npos) << words;
    EXPECT_EQ(words.find('9'), std::string::npos) << words;
    EXPECT_EQ(words.find('7'), std::string::npos) << words;
  }
}

// The footer of a three-page document reads "Page N of M" on every page.
TEST_F(WordFieldsTest, FooterPageOfTotal) {
  WordParts parts;
  for (int i = 0; i < 3; ++i) parts.body += (i > 0 ? PageBreak() : "") + "<w:p>" + T("Body") + "</w:p>";
  parts.body += "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/></w:sectPr>";
  parts.footer = "<w:p>" + T("Page ") + Complex("PAGE", "1") + T(" of ") + Simple("NUMPAGES", "1") + "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u);
  for (int page = 1; page <= 3; ++page) {
    const std::string words = Spaced(c.WordsOnPage(page));
    EXPECT_NE(words.find("Page " + std::to_string(page) + " of 3"), std::string::npos) << words;
  }
}

// With pgNumType's chapStyle a page number is led by the number of the last
// heading of that level placed, and the separator chapSep names.
TEST_F(WordFieldsTest, PageNumbersCarryTheirChapter) {
  WordParts parts;
  parts.numbering = "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                    "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
                    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  parts.styles = "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:pPr>"
                 "<w:numPr><w:numId w:val=\"1\"/></w:numPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>";
  const std::string heading = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
  parts.footer = "<w:p>" + T("Folio ") + Complex("PAGE", "1") + "</w:p>";
  struct Case {
    const char* numbering;  // pgNumType's attributes
    const char* pages[3];
  };
  const Case cases[] = {
      {"w:chapStyle=\"1\"", {"Folio 1-1", "Folio 1-2", "Folio 2-3"}},
      {"w:chapStyle=\"1\" w:chapSep=\"colon\"", {"Folio 1:1", "Folio 1:2", "Folio 2:3"}},
      {"", {"Folio 1", "Folio 2", "Folio 3"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.numbering);
    parts.body = heading + T("Opening") + "</w:p>" + PageBreak() + "<w:p>" + T("More") + "</w:p>" + heading +
                 T("Closing") + "</w:p>" + "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/>"
                 "<w:pgNumType " + k.numbering + "/></w:sectPr>";
    // The second heading starts the third page.
    parts.body.insert(parts.body.rfind(heading), PageBreak());
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    ASSERT_EQ(c.page_sizes.size(), 3u) << c.AllText();
    for (int page = 1; page <= 3; ++page) {
      const std::string words = Spaced(c.WordsOnPage(page));
      EXPECT_NE(words.find(k.pages[page - 1]), std::string::npos) << words;
    }
  }
}

// A document saved by another writer (tests/OOXML/scripts): the footer's
// "Page N of M" and the header's roman page number on every page, SEQ
// captions, and the author, title and a formula in the body.
TEST_F(WordFieldsTest, GeneratedFieldSampler) {
  Converted c;
  ConvertFixture("fields.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u);
  const char* romans[] = {"i", "ii", "iii"};
  for (int page = 1; page <= 3; ++page) {
    const std::string words = Spaced(c.WordsOnPage(page));
    EXPECT_NE(words.find("Page " + std::to_string(page) + " of 3"), std::string::npos) << words;
    EXPECT_NE(words.find(std::string("Sheet ") + romans[page - 1]), std::string::npos) << words;
    EXPECT_NE(words.find("Figure " + std::to_string(page) + " caption" + std::to_string(page - 1)), std::string::npos)
        << words;
  }
  EXPECT_NE(Spaced(c.WordsOnPage(3)).find("Written by Ada Writer as Field Sampler sum 42"), std::string::npos)
      << Spaced(c.WordsOnPage(3));
}

// A formula over page numbers is computed on each page it lands on: in a
// footer it differs from page to page, in the body it counts the pages; one
// that does not evaluate shows its stored result.
TEST_F(WordFieldsTest, FormulasOverPageNumbersTakeTheirPage) {
  WordParts parts;
  for (int i = 0; i < 3; ++i) parts.body += (i > 0 ? PageBreak() : "") + "<w:p>" + T("Body") + "</w:p>";
  parts.body += "<w:p>" + T("Count ") + Nested(" = ", Complex("NUMPAGES", "7"), " + 1 ", "99") + T(" kept ") +
                Nested(" = ", Complex("PAGE", "1"), ", 2 ", "stored") + "</w:p>";
  parts.body += "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/></w:sectPr>";
  parts.footer = "<w:p>" + T("Tens ") + Nested(" = ", Complex("PAGE", "1"), " * 10 ", "99") + "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u);
  for (int page = 1; page <= 3; ++page) {
    const std::string words = Spaced(c.WordsOnPage(page));
    EXPECT_NE(words.find("Tens " + std::to_string(page * 10)), std::string::npos) << words;
    EXPECT_EQ(words.find("99"), std::string::npos) << words;
  }
  EXPECT_NE(Spaced(c.WordsOnPage(3)).find("Count 4 kept stored"), std::string::npos) << Spaced(c.WordsOnPage(3));
}

// With "HideTotalNumberOfPages" the words after the page number go with the
// total, in that paragraph only; a total without a page number before it in
// its paragraph converts normally.
TEST_F(WordFieldsTest, HideTotalNumberOfPages) {
  WordParts parts;
  parts.body = "<w:p>" + T("Page ") + Complex("PAGE", "1") + T(" of ") + Complex("NUMPAGES", "1") + T(" tail") +
               "</w:p>" + "<w:p>" + T("Keep this") + "</w:p>" + "<w:p>" + T("Total ") + Simple("NUMPAGES", "1") +
               "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{\"HideTotalNumberOfPages\": true}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string words = Spaced(c.WordsOnPage(1));
  EXPECT_NE(words.find("Page 1 tail Keep this Total 1"), std::string::npos) << words;
  EXPECT_EQ(words.find("of"), std::string::npos) << words;
}

// Unknown fields keep their cached result; field codes never show; a field
// in another field's code is part of that code, and an IF on a page number
// picks its branch on its page.
TEST_F(WordFieldsTest, OtherFieldsKeepTheirCachedResult) {
  const std::string nested_begin = R("<w:fldChar w:fldCharType=\"begin\"/>");
  const std::string body =
      "<w:p>" + T("A ") + Complex("AUTHOR", "Someone") + T(" B ") + Simple("TITLE", "Heading") + "</w:p>" +
      // IF { PAGE } = 1 "one" "other", cached "kept".
      "<w:p>" + T("C ") + nested_begin + R("<w:instrText>IF </w:instrText>") + Complex("PAGE", "1") +
      R("<w:instrText> = 1 \"one\" \"other\"</w:instrText>") + R("<w:fldChar w:fldCharType=\"separate\"/>") +
      T("kept") + R("<w:fldChar w:fldCharType=\"end\"/>") + T(" D") + "</w:p>";
  // The same on page 2 takes its other branch.
  const std::string second = "<w:p>" + T("E ") + nested_begin + R("<w:instrText>IF </w:instrText>") + Complex("PAGE", "1") +
                             R("<w:instrText> = 1 \"one\" \"other\"</w:instrText>") +
                             R("<w:fldChar w:fldCharType=\"separate\"/>") + T("kept") +
                             R("<w:fldChar w:fldCharType=\"end\"/>") + T(" F") + "</w:p>";
  WordParts parts;
  parts.body = body + PageBreak() + second;
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string words = Spaced(c.WordsOnPage(1));
  EXPECT_NE(words.find("A Someone B Heading"), std::string::npos) << words;
  // The IF on a page number is decided on its page.
  EXPECT_NE(words.find("C one D"), std::string::npos) << words;
  EXPECT_EQ(words.find("AUTHOR"), std::string::npos) << words;
  EXPECT_EQ(words.find("other"), std::string::npos) << words;
  EXPECT_EQ(words.find("kept"), std::string::npos) << words;
  const std::string page2 = Spaced(c.WordsOnPage(2));
  EXPECT_NE(page2.find("E other F"), std::string::npos) << page2;
}

// Fields nested past the cap: the deep ones' separators and ends do not
// close the fields around them, so the text after the outer field shows
// and the outer field's code does not.
TEST_F(WordFieldsTest, FieldsPastTheNestingCapStayBalanced) {
  std::string inner;
  const int depth = 300;
  for (int i = 0; i < depth; ++i) inner += R("<w:fldChar w:fldCharType=\"begin\"/><w:instrText>X </w:instrText>");
  for (int i = 0; i < depth; ++i)
    inner += R("<w:fldChar w:fldCharType=\"separate\"/><w:t>r</w:t><w:fldChar w:fldCharType=\"end\"/>");
  const std::string body = "<w:p>" + T("Before ") + inner + T(" After") + "</w:p>";
  WordParts parts;
  parts.body = body;
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string words = Spaced(c.WordsOnPage(1));
  EXPECT_NE(words.find("Before"), std::string::npos) << words;
  EXPECT_NE(words.find("After"), std::string::npos) << words;
  EXPECT_EQ(words.find('X'), std::string::npos) << words;
}

// A field character in a hidden run still opens its field, so the code in
// the visible runs after it stays hidden.
TEST_F(WordFieldsTest, HiddenFieldCharactersStillCount) {
  const std::string body = "<w:p>" + T("Start ") + R("<w:fldChar w:fldCharType=\"begin\"/>", "<w:vanish/>") +
                           R("<w:instrText>PAGE</w:instrText>") + R("<w:fldChar w:fldCharType=\"separate\"/>") +
                           T("5") + R("<w:fldChar w:fldCharType=\"end\"/>", "<w:vanish/>") + T(" end") + "</w:p>";
  WordParts parts;
  parts.body = body;
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string words = Spaced(c.WordsOnPage(1));
  EXPECT_NE(words.find("Start 1 end"), std::string::npos) << words;
}

// An opened package and its converter, for checks on the flow document.
struct Opened {
  explicit Opened(const std::string& bytes, const std::string& json = "{}")
      : data(bytes), set(StringRef(json)), options(set),
        file(std::make_unique<Filters::ExtBufInputFilter>(data.data(), static_cast<UInt32>(data.size())), &options,
             &info),
        converter(file, &info) {}
  std::string Flow() {
    JsonSerializer json(false, false, true);
    converter.GetFlowDoc()->Serialize(json, 0);
    return std::string(json.Flush().Data());
  }
  std::string data;
  JSONOptionsBase set;
  OfficeToPDFOptions options;
  Layout::ConversionRunInfo info;
  DocxFile file;
  Word2FlowConverter converter;
};

// DATE and TIME show the conversion date through their picture, wherever
// the picture switch stands; a locked field and an unknown date keep the
// cached text.
TEST(WordFieldFlowTest, DateFieldsShowTheConversionDate) {
  struct Case {
    std::string field;
    const char* date;
    const char* expected;
  };
  const Case cases[] = {
      {Complex("DATE \\@ \"d MMMM yyyy\"", "1 January 2000"), "2024-03-05T14:07:30", "5 March 2024"},
      {Complex("DATE \\* MERGEFORMAT \\@ \"yyyy-MM-dd\"", "cached"), "2024-03-05T14:07:30", "2024-03-05"},
      {Simple("DATE", "cached"), "2024-03-05T14:07:30", "03/05/2024"},
      {Simple("TIME \\@ \"HH:mm\"", "cached"), "2024-03-05T14:07:30", "14:07"},
      {"<w:fldSimple w:instr=\"DATE\" w:fldLock=\"1\">" + T("locked text") + "</w:fldSimple>", "2024-03-05T14:07:30",
       "locked text"},
      {Complex("DATE \\@ \"yyyy\"", "kept text"), "yesterday", "kept text"},
  };
  for (const Case& c : cases) {
    WordParts parts;
    parts.body = "<w:p>" + T("On ") + c.field + T(" end") + "</w:p>";
    Opened o(WordPackage(parts));
    o.converter.SetConversionDateText(c.date);
    const std::string flow = o.Flow();
    EXPECT_NE(flow.find(std::string("On ") + c.expected + " end"), std::string::npos) << c.field << "\n" << flow;
    EXPECT_EQ(flow.find("DATE"), std::string::npos) << c.field;
  }
}

// SEQ numbers per identifier; formulas, SYMBOL, LISTNUM, SET, ASK and REF
// compute their text; a formula with a page number in its code waits for
// its page (a callback run that shows the cached result until then), one
// with other fields in it is computed from their text.
TEST(WordFieldFlowTest, TextResultFields) {
  struct Case {
    std::string paragraphs;
    const char* expected;
  };
  const std::string nested_formula = R("<w:fldChar w:fldCharType=\"begin\"/><w:instrText>= </w:instrText>") +
                                     Complex("PAGE", "1") + R("<w:instrText> + 1</w:instrText>") +
                                     R("<w:fldChar w:fldCharType=\"separate\"/>") + T("cachedsum") +
                                     R("<w:fldChar w:fldCharType=\"end\"/>");
  const Case cases[] = {
      {T("Figure ") + Complex("SEQ Figure \\* ARABIC", "9") + T(" a; ") + T("Figure ") + Simple("SEQ Figure", "9") +
           T(" b; Table ") + Simple("SEQ Table", "9") + T(" c; Figure ") + Complex("SEQ figure", "9"),
       "Figure 1 a; Figure 2 b; Table 1 c; Figure 3"},
      {Simple("SEQ A \\r 10", "x") + T(" ") + Simple("SEQ A \\c", "x") + T(" ") + Simple("SEQ A \\* roman", "x") +
           T(" [") + Simple("SEQ A \\h", "x") + T("] ") + Simple("SEQ A", "x"),
       "10 10 xi [] 13"},
      {T("Sum ") + Complex("= 2 + 3 \\# \"0.00\"", "cached") + T(" and ") + Simple("=6*7", "cached"),
       "Sum 5.00 and 42"},
      {T("Bad ") + Complex("= 2 +", "cachedbad"), "Bad cachedbad"},
      {T("Nested ") + nested_formula, "\"Kind\":6,\"Text\":\"cachedsum\""},
      {T("Sym ") + Simple("SYMBOL 65", "x") + Simple("SYMBOL 0x42", "x") + Simple("SYMBOL nope", "kept"),
       "Sym ABkept"},
      // SET and ASK show nothing; their bookmarks' values reach REF and
      // formulas. An ASK without a default answer sets nothing.
      {T("S[") + Complex("SET total 5", "5") + Simple("SET words \"two words\"", "x") +
           Complex("ASK answer \"Really?\" \\d \"Yes\"", "cachedanswer") + Complex("ASK other \"Why?\"", "asked") +
           T("] ") + Complex("REF total", "old") + T(" ") + Complex("= total + 1", "x") + T(" ") +
           Complex("REF answer \\h", "no") + T(" ") + Simple("REF words", "x") + T(" end"),
       "S[] 5 6 Yes two words end"},
      {Complex("ASK other \"Why?\"", "asked") + T("[") + Complex("REF other", "kept") + T("]"), "\"Text\":\"kept\""},
      // LISTNUM: the default list's numbers, legal numbering (its counter
      // carries on in the plain one), a level's form and a start value.
      {Simple("LISTNUM", "x") + T(" ") + Simple("LISTNUM", "x") + T(" ") + Simple("LISTNUM NumberDefault", "x") +
           T(" ") + Simple("LISTNUM LegalDefault \\l 2", "x") + T(" ") + Simple("LISTNUM", "x") + T(" ") +
           Simple("LISTNUM NumberDefault \\s 5", "x") + T(" ") + Simple("LISTNUM NumberDefault \\l 2", "x") + T(" ") +
           Simple("LISTNUM Outline", "x") + T(" ") + Simple("LISTNUM Outline \\l 3", "x"),
       "1) 2) 3) 1.1. 2) 5) f) VII. 8."},
      {Simple("LISTNUM NumberDefault \\l 4", "x"), "(1)"},
      // Fields nested in a code give it their computed text.
      {T("N ") + Nested("= ", Complex("SEQ x", "9"), " + 1", "cachedsum") + T(" ") + Simple("SEQ x", "9") + T(" ") +
           Nested("IF ", Complex("SEQ y", "7"), " = 1 \"one\" \"other\"", "cachedif") + T(" ") +
           Complex("SET flag yes", "") + Nested("IF ", Complex("REF flag", "no"), " = \"yes\" \"set\" \"unset\"", "cachedref"),
       "N 2 2 one set"},
  };
  for (const Case& c : cases) {
    WordParts parts;
    parts.body = "<w:p>" + c.paragraphs + "</w:p>";
    Opened o(WordPackage(parts));
    const std::string flow = o.Flow();
    EXPECT_NE(flow.find(c.expected), std::string::npos) << c.expected << "\n" << flow;
  }
}

// Formula fields that wait for their page share one record of the bookmark
// numbers, each seeing them as they stood where it was read: thousands of
// SETs between thousands of such fields hold one record, not a copy per
// field or per page.
TEST(WordFieldFlowTest, FormulaFieldsShareTheBookmarkNumbers) {
  constexpr int kFields = 300;
  std::string body = "<w:p>" + Simple("SET other 5", "");
  for (int i = 0; i < kFields; ++i)
    body += Simple("SET value" + std::to_string(i) + " " + std::to_string(i), "") +
            Simple("SET value " + std::to_string(i), "") +
            R("<w:fldChar w:fldCharType=\"begin\"/><w:instrText>= value + </w:instrText>") + Complex("PAGE", "1") +
            R("<w:fldChar w:fldCharType=\"separate\"/>") + T("8") + R("<w:fldChar w:fldCharType=\"end\"/>");
  WordParts parts;
  parts.body = body + "</w:p>";
  Opened o(WordPackage(parts));
  std::vector<const FormulaDynamicContentCallback*> callbacks;
  std::vector<const Layout::iContentElement*> pending{o.converter.GetFlowDoc()->GetBody()};
  while (!pending.empty()) {
    const Layout::iContentElement* e = pending.back();
    pending.pop_back();
    for (; e != nullptr; e = e->GetNextSibling()) {
      if (const Layout::iContentNode* node = e->AsContentNode()) pending.push_back(node->FirstChild());
      if (e->ElementType() != Layout::ElementKind::kDynamicTextRun) continue;
      const auto* run = static_cast<const Layout::SimpleDynamicTextRun*>(e);
      if (const auto* f = dynamic_cast<const FormulaDynamicContentCallback*>(run->GetCallback().get()))
        callbacks.push_back(f);
    }
  }
  ASSERT_EQ(callbacks.size(), static_cast<size_t>(kFields));
  const auto& shared = callbacks.front()->BookmarkNumbers();
  ASSERT_NE(shared, nullptr);
  for (const FormulaDynamicContentCallback* f : callbacks) EXPECT_EQ(f->BookmarkNumbers().get(), shared.get());
  // The fields and the converter; asking on pages copies nothing.
  EXPECT_EQ(shared.use_count(), kFields + 1);
  // Each sees the value SET just before it.
  std::set<std::string> texts;
  Layout::ConditionPage page;
  page.page_number = 2;
  for (const FormulaDynamicContentCallback* f : callbacks) {
    std::string text;
    EXPECT_TRUE(f->GetText(page, text));
    texts.insert(text);
  }
  EXPECT_EQ(shared.use_count(), kFields + 1);
  std::set<std::string> expected;
  for (int i = 0; i < kFields; ++i) expected.insert(std::to_string(i + 2));
  EXPECT_EQ(texts, expected);
}

// ---- Page placeholders and per-page conditions ----

TEST(WordPagePlaceholderTest, ResolvesAgainstThePage) {
  const std::map<Int32, Int32> targets = {{12, 9}};
  Layout::ConditionPage known;
  known.page_number = 3;
  known.total_pages = 10;
  known.section_pages = 4;
  known.reference_pages = &targets;
  const Layout::ConditionPage unknown;
  struct Case {
    const char* text;
    const Layout::ConditionPage* page;
    bool ok;
    Int32 number;
  };
  const Case cases[] = {
      {"{PAGE}", &known, true, 3},
      {"{NUMPAGES}7", &known, true, 10},
      {"{NUMPAGES}7", &unknown, true, 7},
      {"{NUMPAGES}", &unknown, true, 2147483647},
      {"{SECTIONPAGES}2", &known, true, 4},
      {"{SECTIONPAGES}x", &unknown, true, 2147483647},
      {"{PAGEREF}12\f4", &known, true, 9},
      {"{PAGEREF}12\f4", &unknown, true, 4},
      {"{PAGEREF}13\fnone", &known, false, 0},
      {" 42 ", &unknown, true, 42},
      {"-5", &unknown, true, -5},
      {"99999999999", &unknown, false, 0},
      {"Romania", &unknown, false, 0},
  };
  for (const Case& c : cases) {
    Int32 n = 0;
    EXPECT_EQ(ResolvePagePlaceholder(StringRef(c.text), *c.page, n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.number) << c.text;
    }
  }
}

TEST(WordPagePlaceholderTest, IfConditionsCompareNumbersOrText) {
  Layout::ConditionPage page;
  page.page_number = 2;
  page.total_pages = 5;
  struct Case {
    const char *left, *op, *right;
    bool result;
  };
  const Case cases[] = {
      {"{PAGE}", "=", "1", false},    {"{PAGE}", "<>", "1", true},        {"{PAGE}", "<", "{NUMPAGES}9", true},
      {"{PAGE}", ">=", "2", true},    {"{PAGE}", "<=", "1", false},       {"10", ">", "9", true},
      {"abc", "<", "abd", true},      {"ab", "<", "abc", true},           {"x", "=", "x", true},
  };
  for (const Case& c : cases) {
    const IfConditionCallback cond(c.op, c.left, c.right);
    EXPECT_EQ(cond.EvaluateOnPage(page), c.result) << c.left << " " << c.op << " " << c.right;
    EXPECT_EQ(cond.Describe(), std::string(c.left) + " " + c.op + " " + c.right);
  }
  EXPECT_FALSE(IfConditionCallback::KnownOperator("=="));
  EXPECT_TRUE(IfConditionCallback::KnownOperator("<>"));
}

// The page each Link annotation of `page` leads to, by the word its area
// covers; 0 when no link covers the word.
int LinkTargetAt(PDF::PDFDoc& doc, int page, const Word& w) {
  const double height = doc.GetPage(page).GetPageHeight();
  const double cx = (w.x0 + w.x1) / 2, cy = height - (w.y0 + w.y1) / 2;
  SDF::Obj* annots = doc.GetPage(page).GetSDFObj()->FindObj("Annots");
  if (annots == nullptr || !annots->IsArray()) return 0;
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* a = annots->GetAt(i);
    SDF::Obj* rect = a->FindObj("Rect");
    SDF::Obj* action = a->FindObj("A");
    if (rect == nullptr || action == nullptr || action->FindObj("D") == nullptr) continue;
    const double x1 = rect->GetAt(0)->GetNumber(), y1 = rect->GetAt(1)->GetNumber();
    const double x2 = rect->GetAt(2)->GetNumber(), y2 = rect->GetAt(3)->GetNumber();
    if (cx < x1 || cx > x2 || cy < y1 || cy > y2) continue;
    SDF::Obj* target = action->FindObj("D")->GetAt(0);
    for (int p = 1; p <= doc.GetPageCount(); ++p)
      if (doc.GetPage(p).GetSDFObj() == target) return p;
  }
  return 0;
}

// A document saved by another writer (tests/OOXML/scripts): its cached
// table of contents has stale page numbers and gets the pages the headings
// land on; page references, REF fields and internal links lead to the
// bookmark on page 3; the footer's IF picks its branch on each page, and
// its page number keeps the 24-point size of its cached result.
TEST_F(WordFieldsTest, GeneratedReferences) {
  Converted c;
  ConvertFixture("references.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 4u);
  const std::string first = Spaced(c.WordsOnPage(1));
  for (const char* entry : {"Chapter Alpha 2", "Chapter Beta 3", "Chapter Gamma 4"})
    EXPECT_NE(first.find(entry), std::string::npos) << first;
  EXPECT_NE(first.find("See page 3 and roman iii for RefText or LinkText and missing 5"), std::string::npos) << first;
  for (int page = 1; page <= 4; ++page) {
    const std::string words = Spaced(c.WordsOnPage(page));
    const std::string footer = "Folio " + std::to_string(page) + (page == 1 ? " FirstPage" : " LaterPage");
    EXPECT_NE(words.find(footer), std::string::npos) << words;
    EXPECT_EQ(words.find(page == 1 ? "LaterPage" : "FirstPage"), std::string::npos) << words;
  }
  const Word* folio = c.Find("Folio", 2);
  const Word* number = c.Find("2", 2);
  ASSERT_NE(folio, nullptr);
  ASSERT_NE(number, nullptr);
  EXPECT_GT(number->y1 - number->y0, 1.5 * (folio->y1 - folio->y0));

  PDF::PDFDoc doc(UString(c.pdf_path, TextEncoding::kUTF8));
  const auto target = [&](const char* text) {
    const Word* w = c.Find(text, 1);
    return w != nullptr ? LinkTargetAt(doc, 1, *w) : -1;
  };
  EXPECT_EQ(target("Alpha"), 2);
  EXPECT_EQ(target("Beta"), 3);
  EXPECT_EQ(target("Gamma"), 4);
  EXPECT_EQ(target("4"), 4);  // the linked page number
  EXPECT_EQ(target("RefText"), 3);
  EXPECT_EQ(target("LinkText"), 3);
  EXPECT_EQ(target("See"), 0);
  EXPECT_EQ(target("missing"), 0);
}

// With "UpdateTableOfContents" the table is rebuilt from the headings that
// its outline range takes: the cached entries go, and each heading's entry
// shows and links to the page it lands on.
TEST_F(WordFieldsTest, RebuiltTableOfContents) {
  Converted c;
  ConvertFixture("references.docx", c, "{\"UpdateTableOfContents\": true}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 4u);
  // The dotted leaders aside.
  std::vector<std::string> words;
  for (const std::string& w : c.WordsOnPage(1))
    if (w.find_first_not_of('.') != std::string::npos) words.push_back(w);
  const std::string first = Spaced(words);
  EXPECT_NE(first.find("Contents Chapter Alpha 2 Chapter Beta 3 Chapter Gamma 4 See page 3"), std::string::npos)
      << first;
  EXPECT_EQ(first.find('9'), std::string::npos) << first;
  PDF::PDFDoc doc(UString(c.pdf_path, TextEncoding::kUTF8));
  const Word* beta = c.Find("Beta", 1);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(LinkTargetAt(doc, 1, *beta), 3);
  // Without entry styles of the document's the page number ends at the
  // right margin (1.25 inches in from the 8.5-inch page).
  const Word* three = nullptr;
  for (const Word& w : c.words)
    if (w.page == 1 && w.text == "3" && std::abs(w.y0 - beta->y0) < 1) three = &w;
  ASSERT_NE(three, nullptr);
  EXPECT_NEAR(three->x1, 612 - 90, 2);
}

// Rebuilt tables by their switches: the outline range, TC entries (all of
// them, or by "\f" letter), and "\t" style lists with a localised heading
// name. Entries stand in document order, with the page each lands on. A
// GOTOBUTTON links to its bookmark.
TEST_F(WordFieldsTest, RebuiltTablesBySwitches) {
  WordParts parts;
  for (int level = 1; level <= 2; ++level)
    parts.styles += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + std::to_string(level) +
                    "\"><w:name w:val=\"heading " + std::to_string(level) + "\"/><w:pPr><w:outlineLvl w:val=\"" +
                    std::to_string(level - 1) + "\"/></w:pPr></w:style>";
  const auto heading = [](int level, const std::string& text, const std::string& extra = "") {
    return "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(level) + "\"/></w:pPr>" + extra + T(text) + "</w:p>";
  };
  const auto tc = [](const std::string& code) {
    return R("<w:fldChar w:fldCharType=\"begin\"/>") + R("<w:instrText xml:space=\"preserve\"> " + code + " </w:instrText>") +
           R("<w:fldChar w:fldCharType=\"end\"/>");
  };
  const std::string rest = "<w:p>" + Complex("GOTOBUTTON Far Jump", "") + "</w:p>" + PageBreak() + heading(1, "Alpha") +
                           heading(2, "Beta") + "<w:p>" + T("Body ") + tc("TC \"Extra\" \\f x \\l 2") + "</w:p>" +
                           PageBreak() + heading(1, "Gamma", "<w:bookmarkStart w:id=\"3\" w:name=\"Far\"/>") + "<w:p>" +
                           tc("TC \"Other\"") + T("More") + "</w:p>";
  struct Case {
    const char* code;
    // Entries in order, each with the page on its line.
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"TOC \\o \"1-1\" \\h", {{"Alpha", "2"}, {"Extra", "2"}, {"Gamma", "3"}, {"Other", "3"}}, {"Beta", "cached"}},
      // As the authoring program saves it: in a content control.
      {"SDT TOC \\o \"1-1\"", {{"Alpha", "2"}, {"Extra", "2"}, {"Gamma", "3"}, {"Other", "3"}}, {"Beta", "cached"}},
      {"TOC \\o \"1-2\"", {{"Alpha", "2"}, {"Beta", "2"}, {"Extra", "2"}, {"Gamma", "3"}, {"Other", "3"}}, {"cached"}},
      {"TOC \\f x", {{"Extra", "2"}}, {"Alpha", "Other", "cached"}},
      {"TOC \\t \"\xC3\x9C" "berschrift 2,1\"", {{"Beta", "2"}, {"Extra", "2"}, {"Other", "3"}},
       {"Alpha", "Gamma", "cached"}},
  };
  for (const Case& k : cases) {
    const std::string code = k.code;
    if (code.rfind("SDT ", 0) == 0) {
      parts.body = "<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/></w:docPartObj>"
                   "</w:sdtPr><w:sdtContent><w:p>" +
                   Complex(code.substr(4), "cached entry") + "</w:p></w:sdtContent></w:sdt>" + rest;
    } else {
      parts.body = "<w:p>" + Complex(code, "cached entry") + "</w:p>" + rest;
    }
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{\"UpdateTableOfContents\": true}");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const std::string first = Spaced(c.WordsOnPage(1));
    double last_y = -1;
    for (const auto& [title, page] : k.entries) {
      const Word* t = c.Find(title, 1);
      ASSERT_NE(t, nullptr) << k.code << ": " << title << " in " << first;
      EXPECT_GT(t->y0, last_y) << k.code << ": " << title;
      last_y = t->y0;
      bool numbered = false;
      for (const Word& w : c.words)
        numbered |= w.page == 1 && w.text == page && std::abs(w.y0 - t->y0) < 1 && w.x0 > t->x1;
      EXPECT_TRUE(numbered) << k.code << ": " << title << " " << page << " in " << first;
    }
    for (const std::string& w : k.absent) EXPECT_EQ(first.find(w), std::string::npos) << k.code << ": " << first;
    // A second level steps in.
    const Word* alpha = c.Find("Alpha", 1);
    const Word* beta = c.Find("Beta", 1);
    if (alpha != nullptr && beta != nullptr) {
      EXPECT_NEAR(beta->x0 - alpha->x0, 11, 1) << k.code;
    }
    PDF::PDFDoc doc(UString(c.pdf_path, TextEncoding::kUTF8));
    const Word* jump = c.Find("Jump", 1);
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(LinkTargetAt(doc, 1, *jump), 3) << k.code;
  }
}

// "\c Figure" lists the captions of that sequence with their pages;
// "\n" leaves the page numbers out.
TEST_F(WordFieldsTest, RebuiltTablesOfFiguresAndWithoutNumbers) {
  const std::string captions = PageBreak() + "<w:p>" + T("Figure ") + Simple("SEQ Figure", "9") + T(" first") + "</w:p>" +
                               PageBreak() + "<w:p>" + T("Figure ") + Simple("SEQ Figure", "9") + T(" second") +
                               "</w:p><w:p>" + T("Table ") + Simple("SEQ Table", "9") + T(" other") + "</w:p>";
  WordParts parts;
  parts.body = "<w:p>" + Complex("TOC \\h \\c \"Figure\"", "cached") + "</w:p>" + captions;
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{\"UpdateTableOfContents\": true}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string first = Spaced(c.WordsOnPage(1));
  EXPECT_NE(first.find("Figure 1 first"), std::string::npos) << first;
  EXPECT_NE(first.find("Figure 2 second"), std::string::npos) << first;
  EXPECT_EQ(first.find("other"), std::string::npos) << first;
  EXPECT_EQ(first.find("cached"), std::string::npos) << first;
  const Word* second = c.Find("second", 1);
  ASSERT_NE(second, nullptr);
  bool numbered = false;
  for (const Word& w : c.words) numbered |= w.page == 1 && w.text == "3" && std::abs(w.y0 - second->y0) < 1;
  EXPECT_TRUE(numbered) << first;

  parts.body = "<w:p>" + Complex("TOC \\n \\c \"Figure\"", "cached") + "</w:p>" + captions;
  Converted bare;
  ConvertBytes(WordPackage(parts), bare, "{\"UpdateTableOfContents\": true}");
  ASSERT_TRUE(bare.result.ok) << bare.result.error;
  const std::vector<std::string> words = bare.WordsOnPage(1);
  EXPECT_EQ(Join(words), "Figure|1|first|Figure|2|second|") << Join(words);
}

// "\w" keeps the tabs of a heading's text and "\x" its line breaks (both
// become spaces otherwise), "\u" adds paragraphs by the outline level they
// were given themselves, and "\p" puts its text in place of the tab before
// the page.
TEST_F(WordFieldsTest, RebuiltTablesKeepTabsBreaksAndOwnLevels) {
  WordParts parts;
  parts.styles = "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:pPr>"
                 "<w:outlineLvl w:val=\"0\"/></w:pPr></w:style>";
  const std::string heading = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
  const std::string rest = PageBreak() + heading + T("Alpha") + R("<w:tab/>") + T("Tabbed") + "</w:p>" + heading +
                           T("Broken") + R("<w:br/>") + T("Line") + "</w:p>" +
                           "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>" + T("Outlined") + "</w:p>";
  struct Case {
    const char* code;
    bool tabs, breaks, own_levels;
    const char* separated;  // the word the separator makes, or null
  };
  const Case cases[] = {
      {"TOC \\o \"1-1\" \\h", false, false, false, nullptr},
      {"TOC \\o \"1-1\" \\w", true, false, false, nullptr},
      {"TOC \\o \"1-1\" \\x \\z", false, true, false, nullptr},
      {"TOC \\o \"1-1\" \\u", false, false, true, nullptr},
      {"TOC \\o \"1-1\" \\p \"-\"", false, false, false, "Tabbed-2"},
  };
  for (const Case& k : cases) {
    parts.body = "<w:p>" + Complex(k.code, "cached entry") + "</w:p>" + rest;
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{\"UpdateTableOfContents\": true}");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const std::string first = Spaced(c.WordsOnPage(1));
    if (k.separated != nullptr) {
      EXPECT_NE(c.Find(k.separated, 1), nullptr) << k.code << ": " << first;
      continue;
    }
    const Word* alpha = c.Find("Alpha", 1);
    const Word* broken = c.Find("Broken", 1);
    const Word* line = c.Find("Line", 1);
    ASSERT_TRUE(alpha != nullptr && broken != nullptr && line != nullptr) << k.code << ": " << first;
    const Word* tabbed = c.Find("Tabbed", 1);
    ASSERT_NE(tabbed, nullptr) << k.code << ": " << first;
    EXPECT_NEAR(tabbed->y0, alpha->y0, 1) << k.code;
    // A space is some 3 points; a kept tab reaches a tab stop.
    EXPECT_EQ(tabbed->x0 - alpha->x1 > 20, k.tabs) << k.code << ": " << tabbed->x0 - alpha->x1;
    EXPECT_EQ(line->y0 > broken->y0 + 5, k.breaks) << k.code;
    EXPECT_EQ(c.Find("Outlined", 1) != nullptr, k.own_levels) << k.code << ": " << first;
    EXPECT_EQ(first.find("cached"), std::string::npos) << k.code << ": " << first;
  }
}

TEST(WordTocTest, NormalisedHeadingStyleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"\xC3\x9C" "berschrift 1", "heading 1"}, {"Titre", "heading"},   {"Untertitel", "subtitle"},
      {"Heading 2", "heading 2"},               {"My Style", "my style"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseHeadingStyleName(in), out) << in;
}

// An IF in a footer whose branch holds page fields of its own: every page
// but the last reads "Page N of M", the last its other branch.
TEST_F(WordFieldsTest, FooterConditionWithPageFieldsInItsBranch) {
  WordParts parts;
  for (int i = 0; i < 3; ++i) parts.body += (i > 0 ? PageBreak() : "") + "<w:p>" + T("Body") + "</w:p>";
  parts.body += "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/></w:sectPr>";
  const auto code = [](const std::string& text) {
    return R("<w:instrText xml:space=\"preserve\">" + text + "</w:instrText>");
  };
  parts.footer = "<w:p>" + R("<w:fldChar w:fldCharType=\"begin\"/>") + code("IF ") + Complex("PAGE", "1") + code(" &lt; ") +
                 Complex("NUMPAGES", "1") + code(" \"Page ") + Complex("PAGE", "1") + code(" of ") +
                 Complex("NUMPAGES", "1") + code("\" \"Last page\"") + R("<w:fldChar w:fldCharType=\"separate\"/>") +
                 T("Cached") + R("<w:fldChar w:fldCharType=\"end\"/>") + "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u);
  EXPECT_EQ(Spaced(c.WordsOnPage(1)), "Body Page 1 of 3");
  EXPECT_EQ(Spaced(c.WordsOnPage(2)), "Body Page 2 of 3");
  EXPECT_EQ(Spaced(c.WordsOnPage(3)), "Body Last page");
}

// STYLEREF in a footer shows the heading of its page, named by the style's
// name; an IF with an operator it cannot decide, or without a true text,
// keeps its cached result; page references to a bookmark in a table cell,
// to one between paragraphs (named in another case) and without a name.
TEST_F(WordFieldsTest, RunningHeadsAndReferencesInFooters) {
  WordParts parts;
  parts.styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
      "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>";
  const std::string heading = "<w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>";
  // Without a bookmark name the cached result stays; a bookmark called
  // "Romania" is no roman-numeral switch.
  parts.body = "<w:p>" + heading + T("Intro") + "</w:p><w:p>" + T("See ") + Complex("PAGEREF InCell", "8") + T(" and ") +
               Complex("PAGEREF Between", "8") + T(" none ") + Complex("PAGEREF", "77") + T(" name ") +
               Complex("PAGEREF Romania", "8") + "</w:p>" + PageBreak() + "<w:p>" + heading + T("Methods") + "</w:p>" +
               "<w:tbl><w:tr><w:tc><w:p><w:bookmarkStart w:id=\"1\" w:name=\"InCell\"/>" + T("Cell") +
               "<w:bookmarkEnd w:id=\"1\"/></w:p></w:tc></w:tr></w:tbl>" + PageBreak() +
               "<w:bookmarkStart w:id=\"2\" w:name=\"between\"/><w:p><w:bookmarkStart w:id=\"4\" w:name=\"Romania\"/>" +
               T("Last") + "</w:p>" +
               "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/></w:sectPr>";
  const std::string if_begin = R("<w:fldChar w:fldCharType=\"begin\"/>");
  // The second IF has no true text: it opens no branch either.
  parts.footer = "<w:p>" + T("Head ") + Complex("STYLEREF \"heading 1\"", "Stale") + T(" Odd ") + if_begin +
                 R("<w:instrText>IF </w:instrText>") + Complex("PAGE", "1") +
                 R("<w:instrText> == 1 \"yes\" \"no\"</w:instrText>") + R("<w:fldChar w:fldCharType=\"separate\"/>") +
                 T("kept") + R("<w:fldChar w:fldCharType=\"end\"/>") + T(" ") + if_begin +
                 R("<w:instrText>IF </w:instrText>") + Complex("PAGE", "1") + R("<w:instrText> = 1</w:instrText>") +
                 R("<w:fldChar w:fldCharType=\"separate\"/>") + T("four") + R("<w:fldChar w:fldCharType=\"end\"/>") +
                 "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u);
  EXPECT_NE(Spaced(c.WordsOnPage(1)).find("See 2 and 3 none 77 name 3"), std::string::npos) << Spaced(c.WordsOnPage(1));
  EXPECT_NE(Spaced(c.WordsOnPage(1)).find("Head Intro Odd kept four"), std::string::npos) << Spaced(c.WordsOnPage(1));
  EXPECT_NE(Spaced(c.WordsOnPage(2)).find("Head Methods Odd kept four"), std::string::npos) << Spaced(c.WordsOnPage(2));
  EXPECT_EQ(Spaced(c.WordsOnPage(2)).find("Stale"), std::string::npos);
}

// PAGEREF "\p": "above" or "below" by document order when the bookmark
// lands on the reference's own page, "on page N" elsewhere; the cached
// text never shows.
TEST_F(WordFieldsTest, RelativePageReferences) {
  const auto mark = [](int id, const std::string& name, const std::string& text) {
    return "<w:p><w:bookmarkStart w:id=\"" + std::to_string(id) + "\" w:name=\"" + name + "\"/>" + T(text) +
           "<w:bookmarkEnd w:id=\"" + std::to_string(id) + "\"/></w:p>";
  };
  const auto ref = [](const std::string& label, const std::string& name) {
    return "<w:p>" + T(label + " ") + Complex("PAGEREF " + name + " \\p \\h", "on page 9") + T(" end") + "</w:p>";
  };
  WordParts parts;
  parts.body = mark(1, "Here", "Alpha") + ref("RefA", "Here") + ref("RefB", "There") + PageBreak() +
               mark(2, "There", "Beta") + ref("RefC", "Here") + ref("RefD", "Later") + mark(3, "Later", "Gamma");
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 2u);
  const std::string text = Spaced(c.WordsOnPage(1)) + " | " + Spaced(c.WordsOnPage(2));
  for (const char* want : {"RefA above end", "RefB on page 2 end", "RefC on page 1 end", "RefD below end"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in " << text;
  EXPECT_EQ(text.find('9'), std::string::npos) << text;
}

// A running head names its page's first heading of the style, or with
// "\l" its last one; a page without one names the last heading before it.
TEST_F(WordFieldsTest, RunningHeadsNameThePagesFirstOrLastHeading) {
  WordParts parts;
  parts.styles = "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                 "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>";
  const auto heading = [](const std::string& text) {
    return "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" + T(text) + "</w:p>";
  };
  parts.body = heading("First") + heading("Second") + PageBreak() + heading("Third") + PageBreak() + "<w:p>" +
               T("Plain") + "</w:p><w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/></w:sectPr>";
  parts.footer = "<w:p>" + T("Top ") + Complex("STYLEREF \"heading 1\"", "Stale") + T(" Bottom ") +
                 Complex("STYLEREF \"heading 1\" \\l", "Stale") + "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u);
  const char* want[] = {"Top First Bottom Second", "Top Third Bottom Third", "Top Third Bottom Third"};
  for (int page = 1; page <= 3; ++page) {
    const std::string words = Spaced(c.WordsOnPage(page));
    EXPECT_NE(words.find(want[page - 1]), std::string::npos) << page << ": " << words;
  }
}

// A bookmark inside a paragraph that runs onto the next page: a page
// reference shows the page its text lands on, not the paragraph's first.
TEST_F(WordFieldsTest, BookmarksInsideParagraphsLandWithTheirText) {
  std::string words;
  for (int i = 0; i < 900; ++i) words += "filler ";
  WordParts parts;
  parts.body = "<w:p>" + T("Reference ") + Complex("PAGEREF Inside", "9") + T(" end") + "</w:p><w:p>" + T(words) +
               "<w:bookmarkStart w:id=\"1\" w:name=\"Inside\"/>" + T("MarkedWord ") +
               "<w:bookmarkEnd w:id=\"1\"/>" + T(words) + "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* marked = c.Find("MarkedWord");
  ASSERT_NE(marked, nullptr);
  ASSERT_GT(marked->page, 1);
  const std::string first = Spaced(c.WordsOnPage(1));
  EXPECT_NE(first.find("Reference " + std::to_string(marked->page) + " end"), std::string::npos) << first.substr(0, 80) << " page " << marked->page;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
