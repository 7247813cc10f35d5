// Insert Text into lines whose font cannot set every character: a subset
// that lacks a letter, and a ligature glyph that stands for two letters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/xqd/TextLineSupport.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtline.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

std::string Widths(int first, int last) {
  std::string out = "[";
  for (int c = first; c <= last; ++c) out += (c == first ? "" : " ") + std::string(c == 32 ? "250" : "500");
  return out + "]";
}

// "plan and more" in a subset of Liberation Serif cut for a file that never
// set a capital T: the subset has every letter but that one.
std::string SubsetLackingTPdf() {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream("BT /F1 10 Tf 72 700 Td (plan and more) Tj ET\n"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+LiberationSerif /FirstChar 32 /LastChar 126 "
                  "/Widths " + Widths(32, 126) +
                      " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [84 /.notdef] >> >>"});
}

// "The fine day" whose "Th" is one glyph (code 128) that the font's
// ToUnicode map reads as its two letters, and whose "fi" is one (code 129)
// that it reads as "f" "i", which Copy Text gives as the one character
// U+FB01.
std::string LigatureLinePdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Lig def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfrange <20> <7E> <0020> endbfrange\n"
      "2 beginbfchar <80> <00540068> <81> <00660069> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream("BT /F1 10 Tf 72 700 Td (\200e \201ne day) Tj ET\n"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /LiberationSerif /FirstChar 32 /LastChar 129 /Widths " +
                      Widths(32, 129) +
                      " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /T_h /fi] >> /ToUnicode 6 0 R >>",
                  Stream(cmap)});
}

struct SavedGlyph {
  uint32_t code;
  std::string font;
  float size;
};

// The glyphs of the saved page's first line, with the font and size each
// is drawn in.
std::vector<SavedGlyph> SavedFirstLine(const std::string& pdf) {
  std::vector<SavedGlyph> out;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return out;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    if (xqPageLoadContent(page) == 0) {
      const std::vector<XQTextLine*> lines = test::BuildLines(page);
      if (!lines.empty()) {
        for (int i = 0; i < lines.front()->count; ++i) {
          const XQTextVisual* c = lines.front()->chars[i];
          if (xqTLIsControlChar(c)) continue;
          char name[128] = {};
          if (c->font) xqFontGetName(c->font, name, 127);
          out.push_back({xqTLCharCode(c), name, c->size});
        }
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  return out;
}

class InsertTextFontTest : public ServerTest {};

// Typed text with a letter the line's subset lacks: that letter alone goes
// in a fallback face, the others stay in the subset at the line's size,
// and the warning names the letter and the face that set it. The whole
// sentence went in the fallback face for one letter.
TEST_F(InsertTextFontTest, OnlyTheLettersTheSubsetLacksTakeTheFallbackFace) {
  const std::string in = WriteTemp("insert_subset_t.pdf", SubsetLackingTPdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  struct Case {
    const char* text;
    const char* statuses;  // of Insert Text, joined
    const char* lacking;   // the warning's start, or "" for none
  } cases[] = {
      {"The Tall ", "Warning:50 OK", "Character U+0054 is not available in font ABCDEF+LiberationSerif: set with font "},
      {"help all ", "OK", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string saved = TempPath("insert_subset_t_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Insert Text\" OID=\"" + oid +
            "\" Pos=\"0\"><Text>" + c.text + "</Text></Command><Command Name=\"SavePDF\"><File>" + saved +
            "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    std::string statuses;
    for (const std::string& s : Statuses(r[2])) statuses += (statuses.empty() ? "" : " ") + s;
    EXPECT_EQ(statuses, c.statuses) << run.results;
    const std::string detail = ChildText(r[2], "Detail");
    std::string fallback;
    if (*c.lacking) {
      ASSERT_EQ(detail.compare(0, std::string(c.lacking).size(), c.lacking), 0) << detail;
      fallback = detail.substr(std::string(c.lacking).size());
      EXPECT_FALSE(fallback.empty());
      EXPECT_NE(fallback, "ABCDEF+LiberationSerif");
      EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "true") << run.results;
    } else {
      EXPECT_EQ(ChildText(r[2], "MissingGlyphs"), "") << run.results;
    }
    const std::vector<SavedGlyph> glyphs = SavedFirstLine(saved);
    const std::string typed = std::string(c.text) + "plan and more";
    std::string read;
    for (const SavedGlyph& g : glyphs) read += char(g.code);
    ASSERT_EQ(read, typed) << run.results;
    for (const SavedGlyph& g : glyphs) {
      if (g.code == ' ') continue;
      SCOPED_TRACE(std::string(1, char(g.code)));
      EXPECT_EQ(g.font, g.code == 'T' ? fallback : "ABCDEF+LiberationSerif");
      EXPECT_NEAR(g.size, 10, 0.01);
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// The box's text as Copy Text gives it, to its first paragraph's end.
std::string FirstParagraph(ezxml_t copied) {
  const std::string text = ChildText(copied, "Text");
  return text.substr(0, text.find('\n'));
}

// A position counts the characters of the text as Copy Text gives them,
// as Delete Text counts them: a glyph read as two letters ("Th") is two
// places, the one read as the ligature character (U+FB01) one, so text put
// in at a position and deleted at the same one gives the line back as it
// was. Between the two letters of one glyph nothing goes in. Before the
// first glyph there is no position: a negative one answered OK with
// nothing put in.
TEST_F(InsertTextFontTest, PositionsCountCharactersAsCopyTextGivesThem) {
  const std::string in = WriteTemp("insert_ligature.pdf", LigatureLinePdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid +
                           "\" Pos=\"0\" GlyphCount=\"1000000\"><OutputRes/></Command>";
  const std::string fi = "\xEF\xAC\x81";  // U+FB01
  const std::string line = "The " + fi + "ne day";
  {
    const auto [run, root, r] = RunParsed(Commands(edit + copy, in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    ASSERT_EQ(FirstParagraph(r[2]), line) << run.results;
  }
  struct Case {
    int pos;
    std::string text;  // the box's text after "X" went in
  } cases[] = {
      {0, "XThe " + fi + "ne day"},
      {2, "ThXe " + fi + "ne day"},
      {4, "The X" + fi + "ne day"},
      {5, "The " + fi + "Xne day"},
      {9, "The " + fi + "ne dXay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    const std::string at = "\" Pos=\"" + std::to_string(c.pos) + "\"";
    const auto [run, root, r] = RunParsed(
        Commands(edit + "<Command Name=\"Insert Text\" OID=\"" + oid + at + "><Text>X</Text></Command>" + copy +
                     "<Command Name=\"Delete Text\" OID=\"" + oid + at + " GlyphCount=\"1\"/>" + copy,
                 in));
    ASSERT_EQ(r.size(), 6u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(ChildText(r[2], "GlyphCount"), "1") << run.results;
    EXPECT_EQ(FirstParagraph(r[3]), c.text) << run.results;
    EXPECT_EQ(FirstParagraph(r[5]), line) << run.results;
  }
  for (const char* pos : {"40", "-3", "1"}) {
    SCOPED_TRACE(pos);
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + pos + "\"><Text>X</Text></Command>", in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Error:19"}) << run.results;
  }
  std::remove(in.c_str());
}

// A font name no document font and no installed family answers: Insert
// Text and Place Text in a box set the text in the nearest face and say
// which; Place Text at a point takes that font or none. A font that is
// there raises no such word, and a very long name is shown cut.
TEST_F(InsertTextFontTest, AFontNameThatIsNotThereIsSaidNotAvailable) {
  const std::string in = WriteTemp("insert_nosuch_font.pdf", SubsetLackingTPdf());
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string long_name(3000, 'Q');
  struct Case {
    const char* name;
    std::string command;
    std::string font;
    const char* statuses;  // of the command, joined
    bool not_available;    // the word the font is not there
  } cases[] = {
      {"insert", "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>xyz </Text><FontName>NoSuchFontXYZ</FontName></Command>",
       "NoSuchFontXYZ", "Warning:26 OK", true},
      {"insert, font there",
       "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>xyz </Text><FontName>DejaVuSans</FontName></Command>",
       "DejaVuSans", "OK", false},
      {"box", "<Command Name=\"Place Text\"><Rect><Left>72</Left><Top>500</Top><Right>300</Right><Bottom>400</Bottom></Rect>"
              "<String>abc words</String><FontName>NoSuchFontXYZ</FontName><Size>12</Size></Command>",
       "NoSuchFontXYZ", "Warning:26", true},
      {"box, long name", "<Command Name=\"Place Text\"><Rect><Left>72</Left><Top>500</Top><Right>300</Right><Bottom>400</Bottom></Rect>"
              "<String>abc words</String><FontName>" + long_name + "</FontName><Size>12</Size></Command>",
       long_name, "Warning:26", true},
      {"point", "<Command Name=\"Place Text\"><Rect><Left>72</Left><Top>500</Top></Rect>"
                "<String>abc words</String><FontName>NoSuchFontXYZ</FontName><Size>12</Size></Command>",
       "NoSuchFontXYZ", "Error:26", false},
      {"point, font there", "<Command Name=\"Place Text\"><Rect><Left>72</Left><Top>500</Top></Rect>"
                "<String>abc words</String><FontName>DejaVuSans</FontName><Size>12</Size></Command>",
       "DejaVuSans", "OK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(
        Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + c.command, in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    std::string statuses;
    for (const std::string& s : Statuses(r[2])) statuses += (statuses.empty() ? "" : " ") + s;
    EXPECT_EQ(statuses, c.statuses) << run.results;
    const std::string detail = ChildText(r[2], "Detail");
    const std::string shown = c.font.size() > 200 ? c.font.substr(0, 120) + "..." : c.font;
    if (c.not_available) {
      EXPECT_EQ(detail.rfind("Font " + shown + " is not available: the text went in with font ", 0), 0u) << detail;
      EXPECT_EQ(detail.find(c.font + "Q"), std::string::npos);
      EXPECT_EQ(detail.find("font " + c.font.substr(0, 5), 20), std::string::npos) << "names the font used: " << detail;
    } else if (std::string(c.statuses).rfind("Error", 0) == 0) {
      EXPECT_NE(detail.find("Font " + shown + " not available"), std::string::npos) << detail;
    } else {
      EXPECT_EQ(detail.find("not available"), std::string::npos) << detail;
    }
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
