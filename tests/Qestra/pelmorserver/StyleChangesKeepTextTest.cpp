// Style and colour changes over a text selection: a glyph no bold can be
// drawn for keeps its text; a style cleared from a face whose name ends in
// a foundry's tail takes the family's face of the style; the warning that
// text cannot be read against what it stands on.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/WideString.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra::test {
namespace {

std::string PdfTextOf(const std::string& pdf) { return ShellOutput("pdftotext -q '" + pdf + "' -"); }

bool HaveTool(const char* tool) { return !ShellOutput(std::string("command -v ") + tool).empty(); }

// "Germany " in Helvetica, then a flag: one glyph of a font the file draws
// itself (a coloured square) that its ToUnicode reads as a private
// character, its text given as an ActualText (U+1F1E9 U+1F1EA), as a
// document writer puts an emoji.
std::string FlagLinePdf() {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Germany ) Tj /Span << /ActualText <FEFFD83CDDE9D83CDDEA> >> BDC "
      "/F2 12 Tf <41> Tj EMC ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /flag 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /flag] >> "
                  "/FirstChar 65 /LastChar 65 /Widths [1000] /Resources << >> /ToUnicode 8 0 R >>",
                  Stream("1000 0 d0 1 0 0 rg 0 0 1000 700 re f"),
                  Stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Flag def "
                         "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <DB80DFB2> endbfchar "
                         "endcmap CMapName currentdict /CMap defineresource pop end end")});
}

const char kGermanFlag[] = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";

// What the engine reads of the glyphs of Type 3 fonts on a saved file's
// first page, in page order: each glyph's ActualText where it carries
// one, "~" for an empty one (a weight copy's), "-" for none; " bold" after
// it where the engine takes copies drawn over it for its weight.
std::vector<std::string> ReadGlyphTexts(const std::string& pdf) {
  std::vector<std::string> out;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return out;
  XQPage* page = xqDocGetPage(doc, 0);
  if (page && xqPageLoadContent(page) == 0) {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type != XQ_VIS_TEXT) continue;
      const auto* t = reinterpret_cast<const XQTextVisual*>(v);
      if (!t->font || t->font->GetKind() != PDF::kYzvKindType3) continue;
      for (int i = 0; t->string && i < t->string->length; ++i) {
        if (!t->actualText) {
          out.push_back("-");
        } else if (t->actualText->length <= 0) {
          out.push_back("~");
        } else {
          std::string utf8;
          char* text = istrtoUTF8Alloc(std::u16string(t->actualText->text, size_t(t->actualText->length)).c_str());
          if (text) utf8 = text;
          std::free(text);
          out.push_back(utf8);
        }
        if (t->syntheticBold) out.back() += " bold";
      }
    }
  }
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  return out;
}

// Made bold, the letters take Helvetica's bold and the flag, which no bold
// face has and whose text is an ActualText, is drawn bold: its weight
// copies, which say no text of their own (an empty ActualText), are
// written after the flag's span ends. Written within it, their empty span
// took the span's text from the saved page (the flag read as nothing),
// with OK.
TEST_F(ServerTest, SetBoldDrawsAGlyphThatCarriesAnActualTextBoldAndKeepsItsText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("bold_flag_in.pdf", FlagLinePdf());
  const std::string out = TempPath("bold_flag_out.pdf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  ASSERT_NE(PdfTextOf(in).find(kGermanFlag), std::string::npos) << PdfTextOf(in);
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"Set Bold\" OID=\"" + oid +
                                                     "\" Pos=\"0\" GlyphCount=\"9\">true</Command>"
                                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(ChildText(r[2], "SyntheticBold"), "true") << run.results;
  EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "") << run.results;
  const std::string text = PdfTextOf(out);
  EXPECT_NE(text.find("Germany"), std::string::npos) << text;
  EXPECT_NE(text.find(kGermanFlag), std::string::npos) << text;
  // Read again by the engine: one glyph, the flag, its copies its weight.
  EXPECT_EQ(ReadGlyphTexts(out), std::vector<std::string>{std::string(kGermanFlag) + " bold"});
  // Bold taken off again: the flag is one glyph, its text kept.
  const std::string again = TempPath("bold_flag_again.pdf");
  const std::string oid2 = FirstTextBoxOid(out);
  ASSERT_FALSE(oid2.empty());
  const auto [run2, root2, r2] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"Set Bold\" OID=\"" + oid2 +
                                                        "\" Pos=\"0\" GlyphCount=\"9\">false</Command>"
                                                        "<Command Name=\"SavePDF\"><File>" + again + "</File></Command>",
                                                    out));
  ASSERT_EQ(run2.status, 0) << run2.results;
  EXPECT_EQ(ReadGlyphTexts(again), std::vector<std::string>{kGermanFlag});
  EXPECT_NE(PdfTextOf(again).find(kGermanFlag), std::string::npos) << PdfTextOf(again);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(again.c_str());
}

// "Mark " in Helvetica, then two glyphs of a Type 3 font with no
// ToUnicode and names no reader knows: glyphs of no character value, which
// the engine reads as its synthetic space. Set Bold passed over them with
// OK; it now draws their weight, and Set Italic names them by their codes.
std::string ValuelessGlyphsPdf() {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Mark ) Tj /F2 12 Tf <4142> Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /g1 7 0 R /g2 8 0 R >> /Encoding << /Type /Encoding /Differences [65 /g1 /g2] >> "
                  "/FirstChar 65 /LastChar 66 /Widths [800 800] /Resources << >> >>",
                  Stream("800 0 d0 0 0 700 700 re f"), Stream("800 0 d0 100 0 m 700 0 l 400 700 l f")});
}

TEST_F(ServerTest, GlyphsOfNoCharacterValueAreDrawnBoldOrNamedNotPassedOver) {
  const std::string in = WriteTemp("valueless_in.pdf", ValuelessGlyphsPdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string range = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"7\"";
  {
    const auto [run, root, r] = RunParsed(
        Commands(EditPageCommand() + "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>" +
                     "<Command Name=\"Set Bold\" " + range + ">true</Command>",
                 in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The two glyphs stand after the word and its space, as drawn glyphs.
    const std::vector<BoxWord> words = BoxWordsOf(r[2]);
    ASSERT_FALSE(words.empty()) << run.results;
    EXPECT_EQ(words.front().text, "Mark") << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(r[3], "SyntheticBold"), "true") << run.results;
  }
  {
    const auto [run, root, r] =
        RunParsed(Commands(EditPageCommand() + "<Command Name=\"Set Italic\" " + range + ">true</Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "true") << run.results;
    const std::vector<std::string> named = DetailsStartingWith(r[2], {"The glyphs of codes 65, 66 in font "});
    ASSERT_EQ(named.size(), 1u) << run.results;
    EXPECT_NE(named[0].find(" keep their style: they read as no character, and no other face can be matched to them"),
              std::string::npos)
        << named[0];
  }
  std::remove(in.c_str());
}

// "ItalicLine" in a font the file names but does not embed. Italic or
// bold cleared from a face whose style part ends in the foundry's tail
// ("-BoldItalicMT") asked the installed fonts for "Arial-BoldItalicMT-Bold",
// answered with a bold italic, and left every letter as it was, said as
// missing glyphs; the family is now asked ("Arial-Bold"), and all letters
// take the style.
TEST_F(ServerTest, AStyleClearedFromAFaceWithAFoundryTailSetsEveryLetterInTheAskedStyle) {
  const struct {
    const char* face;
    const char* command;
    const char* bold;    // Get Text Attributes' reading of all ten letters after
    const char* italic;
  } cases[] = {
      {"Arial-BoldItalicMT", "Set Italic", "true", "false"},
      {"Arial-BoldItalicMT", "Set Bold", "false", "true"},
      {"Arial-BoldMT", "Set Bold", "false", "false"},
      {"Arial,BoldItalic", "Set Italic", "true", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.face) + ", " + c.command);
    const std::string in =
        WriteTemp("style_tail_in.pdf",
                  OnePagePdf("BT /F1 12 Tf 72 700 Td (ItalicLine) Tj ET\n",
                             std::string("<< /Type /Font /Subtype /TrueType /BaseFont /") + c.face +
                                 " /Encoding /WinAnsiEncoding >>"));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string range = "OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"10\"";
    const auto [run, root, r] = RunParsed(Commands(
        EditPageCommand() + "<Command Name=\"" + c.command + "\" " + range + ">false</Command>" +
            "<Command Name=\"Get Text Attributes\" " + range + "><Key Name=\"Bold\"/><Key Name=\"Italic\"/></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "") << run.results;
    std::vector<std::string> bold, italic;
    for (ezxml_t k = ezxml_child(r[3], "Key"); k; k = k->next) {
      const std::string name = ezxml_attr(k, "Name") ? ezxml_attr(k, "Name") : "";
      const std::string count = ezxml_attr(k, "GlyphCount") ? ezxml_attr(k, "GlyphCount") : "";
      (name == "Bold" ? bold : italic).push_back(count + " " + k->txt);
    }
    EXPECT_EQ(bold, std::vector<std::string>{std::string("10 ") + c.bold}) << run.results;
    EXPECT_EQ(italic, std::vector<std::string>{std::string("10 ") + c.italic}) << run.results;
    std::remove(in.c_str());
  }
}

// Black words on a 300 x 200 page filled white, over a frame of its own
// fill; the words set in another colour are named where their contrast
// with the fill under them (the ratio of the two luminances, each plus
// 0.05) is under 1.5, and only there. The frame drawn as one outline from
// the middle of its lower edge, as a drawing program writes it, is the
// ground as a rectangle is: it was passed over, and red on a mid blue
// frame (1.44) answered OK while red on the white page under it (4.0)
// was said to be unreadable.
TEST_F(ServerTest, TextSetInAColourIsNamedOnlyWhereItHasTooLittleContrastWithTheFillUnderIt) {
  const char* kOutline = "150 20 m 20 20 l 20 120 l 280 120 l 280 20 l 150 20 l h f";
  const char* kRectangle = "20 20 260 100 re f";
  const struct {
    const char* what;
    const char* frame;   // its colour; empty: none, the words on the page's white
    const char* shape;
    const char* colour;  // the words' new colour
    bool named;
  } cases[] = {
      {"red on the white page", "", kRectangle, "1 0 0", false},
      {"red on a mid blue frame drawn as an outline", "0.447 0.624 0.812", kOutline, "1 0 0", true},
      {"red on a mid blue rectangle", "0.447 0.624 0.812", kRectangle, "1 0 0", true},
      {"red on a pure blue frame (2.1)", "0 0 1", kOutline, "1 0 0", false},
      {"black on a pure blue frame (2.4)", "0 0 1", kOutline, "0 0 0", false},
      {"light grey on the white page (1.4)", "", kRectangle, "0.85 0.85 0.85", true},
      {"mid grey on the white page (3.9)", "", kRectangle, "0.5 0.5 0.5", false},
      {"yellow on the white page (1.1)", "", kRectangle, "1 1 0", true},
      {"white on a mid blue frame (2.8)", "0.447 0.624 0.812", kOutline, "1 1 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = "1 1 1 rg 0 0 300 200 re f\n";
    if (*c.frame) content += std::string(c.frame) + " rg " + c.shape + "\n";
    content += "0 g BT /F1 12 Tf 30 60 Td (Words on a frame) Tj ET\n";
    const std::string in = WriteTemp("contrast_in.pdf", OnePagePdf(content, HelveticaFont(), "300 200"));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const auto [run, root, r] =
        RunParsed(Commands(EditPageCommand() + "<Command Name=\"Set Text Colour\" OID=\"" + oid +
                               "\" Pos=\"0\" GlyphCount=\"16\"><F><RGB>" + c.colour + " 0</RGB></F></Command>",
                           in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::remove(in.c_str());
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> hidden = DetailsStartingWith(r[2], {"Hidden: "});
    if (!c.named) {
      EXPECT_TRUE(hidden.empty()) << run.results;
      EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
      continue;
    }
    ASSERT_EQ(hidden.size(), 1u) << run.results;
    EXPECT_EQ(hidden[0].rfind("Hidden: 1 line of the text box " + oid + " on page 1 is now set on the Path ", 0), 0u)
        << hidden[0];
    EXPECT_NE(hidden[0].find(", with too little contrast against it to be read: \xE2\x80\x9CWords on a frame"),
              std::string::npos)
        << hidden[0];
  }
}

// A column of "春の朝、ゃ。" set glyph by glyph (each glyph at its own
// place, 16 points under the one before) in a font the file names, and the
// same first four across on a line of their own. Made bold, the column's
// comma, small kana and full stop took the installed bold face, which sets
// them in their forms for writing across (the comma low at the left of its
// cell, not high at the right), with OK; the column now keeps its font,
// drawn bold, and the characters are named. The line across takes the bold
// face.
std::string GlyphColumnPdf() {
  const char* kChars[] = {"6625", "306E", "671D", "3001", "3083", "3002"};
  std::string map;
  for (int i = 0; i < 6; ++i) {
    char one[32];
    std::snprintf(one, sizeof one, "<%02X> <%s> ", i + 1, kChars[i]);
    map += one;
  }
  std::string column = "BT /F1 16 Tf ";
  for (int i = 0; i < 6; ++i) {
    char one[64];
    std::snprintf(one, sizeof one, "1 0 0 1 200 %d Tm <%02X> Tj ", 350 - 16 * i, i + 1);
    column += one;
  }
  const std::string content = column + "ET\nBT /F1 16 Tf 40 100 Td <01020304> Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /TrueType /BaseFont /NotoSansCJKjp-Regular /FirstChar 1 /LastChar 6 "
                  "/Widths [1000 1000 1000 1000 1000 1000] /ToUnicode 6 0 R >>",
                  Stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Column def "
                         "1 begincodespacerange <00> <FF> endcodespacerange 6 beginbfchar " + map +
                         "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")});
}

TEST_F(ServerTest, SetBoldKeepsTheFontOfAGlyphColumnWhoseCommaAndSmallKanaTakeVerticalForms) {
  const std::string in = WriteTemp("glyph_column_in.pdf", GlyphColumnPdf());
  const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> boxes = TextBoxOids(list[1]);
  ASSERT_EQ(boxes.size(), 2u) << listed.results;
  auto bold = [](const std::string& oid, int count) {
    return "<Command Name=\"Set Bold\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" + std::to_string(count) +
           "\">true</Command><Command Name=\"Get Text Attributes\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" +
           std::to_string(count) + "\"><Key Name=\"FontName\"/></Command>";
  };
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + bold(boxes[0], 6) + bold(boxes[1], 4), in));
  std::remove(in.c_str());
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 6u) << run.results;
  ezxml_t taken = ezxml_child(r[4], "Face");
  if (!taken || std::string(ezxml_attr(taken, "Name")).find("Bold") == std::string::npos) {
    GTEST_SKIP() << "no bold face of the font installed: " << run.results;
  }
  const std::string bold_face = ezxml_attr(taken, "Name");
  // The column: kept, drawn bold, named.
  EXPECT_EQ(Statuses(r[2]), (std::vector<std::string>{"Warning:50", "OK"})) << run.results;
  EXPECT_EQ(ChildText(r[2], "Detail"), "The column of vertical writing that holds U+3001 U+3083 U+3002 keeps its font, "
                                       "drawn bold: font " + bold_face + " would set them in the form for writing across")
      << run.results;
  EXPECT_EQ(ChildText(r[2], "SyntheticBold"), "true") << run.results;
  ezxml_t key = ezxml_child(r[3], "Key");
  ASSERT_NE(key, nullptr) << run.results;
  EXPECT_EQ(ezxml_attr(key, "GlyphCount"), std::string("6")) << run.results;
  EXPECT_EQ(std::string(key->txt).find("Bold"), std::string::npos) << run.results;
  // The line across: the bold face, nothing kept.
  EXPECT_EQ(Statuses(r[4]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(ChildText(r[4], "SyntheticBold"), "") << run.results;
}

}  // namespace
}  // namespace kyv::Qestra::test
