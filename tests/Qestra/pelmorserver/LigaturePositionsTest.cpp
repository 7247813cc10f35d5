// Positions in a text box count the characters of its text as Copy Text
// gives them: a glyph its font maps to several characters (a ligature read
// as its letters) counts each. Counted by glyphs, every position after such
// a glyph named the character one further on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/xqd/TextLineSupport.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace ligature_positions {
namespace {

using test::ChildText;
using test::Commands;
using test::ParsedRun;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::ToolAvailable;
using test::WriteTemp;

// Courier widths, code 1 drawn by the font's "fi" glyph; the text map
// gives code 1 as `letters` (four hexadecimal digits each).
std::string LigatureContentPdf(const std::string& letters, const std::string& content) {
  std::string widths = "[";
  for (int i = 1; i <= 126; ++i) widths += " 600";
  widths += " ]";
  const std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <01> <" + letters + "> endbfchar\n"
      "1 beginbfrange <20> <7E> <0020> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  return test::OnePagePdf(content,
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 1 /LastChar 126 /Widths " +
                              widths +
                              " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >> /ToUnicode 6 0 R >>",
                          "612 792", {test::Stream(map)});
}

std::string LigaturePdf(const std::string& letters, const std::string& text) {
  return LigatureContentPdf(letters, "BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET\n");
}

std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = utf8[i];
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < utf8.size(); ++k) v = (v << 6) | (utf8[i + k] & 0x3F);
    out += v;
    i += size_t(n);
  }
  return out;
}

std::string Encode(const std::u32string& text) {
  std::string out;
  for (char32_t v : text) {
    if (v < 0x80) {
      out += char(v);
    } else if (v < 0x800) {
      out += char(0xC0 | (v >> 6));
      out += char(0x80 | (v & 0x3F));
    } else {
      out += char(0xE0 | (v >> 12));
      out += char(0x80 | ((v >> 6) & 0x3F));
      out += char(0x80 | (v & 0x3F));
    }
  }
  return out;
}

std::string CopyCommand(const std::string& oid, int pos, int count) {
  return "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"" + std::to_string(pos) + "\" GlyphCount=\"" +
         std::to_string(count) + "\"/>";
}

class LigaturePositionsTest : public ServerTest {};

// The box's whole text, then, at the positions the copy gives the words
// after the ligature: a copy of one word, a deletion of another and text
// typed before the first; the saved page reads as the edits said.
TEST_F(LigaturePositionsTest, PositionsAfterAGlyphOfSeveralCharactersCountEach) {
  struct Case {
    const char* name;
    std::string letters;  // what the text map gives the glyph
    std::string text;     // the content's string, \001 the glyph
    std::u32string first; // the text read before any edit
  };
  const Case cases[] = {
      // Read as its two letters: two positions.
      {"a glyph read as two letters", "00540068", "\\001e office is here", U"The office is here"},
      {"a glyph read as two letters inside a word", "00540068", "Fro\\001 office is here", U"FroTh office is here"},
      // The text map's "fi" reads as the one ligature character: one.
      {"a glyph read as the fi ligature", "00660069", "The o\\001ce office is here", U"The o\uFB01ce office is here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("ligature_positions.pdf", LigaturePdf(c.letters, c.text));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::u32string& text = c.first;
    const int office = int(text.rfind(U"office"));
    const int is = int(text.find(U"is "));
    const std::string saved = TempPath("ligature_positions_saved.pdf");
    const ParsedRun p = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + CopyCommand(oid, 0, 1000) +
            CopyCommand(oid, office, 6) +
            "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"" + std::to_string(is) + "\" GlyphCount=\"3\"/>"
            "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + std::to_string(office) +
            "\"><Text>an </Text></Command>" + CopyCommand(oid, 0, 1000) +
            "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(p.results.size(), 8u) << p.run.results;
    EXPECT_EQ(Decode(ChildText(p.results[2], "Text")), text + U"\n");
    // The whole text's count is its characters, the paragraph's end too.
    EXPECT_EQ(test::AttrIs(p.results[2], "GlyphCount", std::to_string(text.size() + 1).c_str()), true)
        << ezxml_attr(p.results[2], "GlyphCount");
    EXPECT_EQ(ChildText(p.results[3], "Text"), "office");
    EXPECT_EQ(Statuses(p.results[4]), std::vector<std::string>{"OK"});
    EXPECT_EQ(Statuses(p.results[5]), std::vector<std::string>{"OK"});
    EXPECT_EQ(ChildText(p.results[5], "GlyphCount"), "3");
    std::u32string want = text;
    want.erase(size_t(is), 3);
    want.insert(size_t(office), U"an ");
    EXPECT_EQ(Decode(ChildText(p.results[6], "Text")), want + U"\n") << p.run.results;
    if (ToolAvailable("pdftotext")) {
      std::u32string shown = Decode(test::ShellOutput("pdftotext -q '" + saved + "' -"));
      while (!shown.empty() && (shown.back() == U'\n' || shown.back() == U'\f')) shown.pop_back();
      // pdftotext spells the fi ligature out.
      std::u32string spelt;
      for (char32_t v : want) spelt += v == 0xFB01 ? std::u32string(U"fi") : std::u32string(1, v);
      EXPECT_EQ(Encode(shown), Encode(spelt));
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
}

// A position between two characters one glyph draws: a copy gives only
// the characters asked, a deletion or insertion there is refused with a
// report, and the text stays whole (taken out whole, the glyph took a
// letter not asked for).
TEST_F(LigaturePositionsTest, APositionInsideTheGlyphCopiesItsLettersAndEditsNothing) {
  const std::string in = WriteTemp("ligature_inside.pdf", LigaturePdf("00540068", "\\001e office"));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const ParsedRun p = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + CopyCommand(oid, 1, 2) +
          CopyCommand(oid, 0, 1) +
          "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"1\" GlyphCount=\"2\"/>"
          "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1\"/>"
          "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"1\"><Text>X</Text></Command>" +
          CopyCommand(oid, 0, 1000),
      in));
  ASSERT_EQ(p.results.size(), 8u) << p.run.results;
  EXPECT_EQ(ChildText(p.results[2], "Text"), "he");
  EXPECT_EQ(ChildText(p.results[3], "Text"), "T");
  for (size_t k : {4u, 5u, 6u}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Statuses(p.results[k]), std::vector<std::string>{"Error:19"});
  }
  EXPECT_EQ(ChildText(p.results[7], "Text"), "The office\n");
  // The runs of an attribute count the same characters: the ten of its
  // text (its paragraph end, with no character after it, has no run).
  const ParsedRun a = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                         "<Command Name=\"Get Text Attribs\" OID=\"" + oid +
                                             "\" Pos=\"0\" GlyphCount=\"11\"><Key Name=\"Bold\"/></Command>",
                                         in));
  ASSERT_EQ(a.results.size(), 3u) << a.run.results;
  int counted = 0;
  for (ezxml_t k = ezxml_child(a.results[2], "Key"); k; k = k->next) {
    counted += std::atoi(ezxml_attr(k, "GlyphCount") ? ezxml_attr(k, "GlyphCount") : "0");
  }
  EXPECT_EQ(counted, 10) << a.run.results;
  std::remove(in.c_str());
}

// A size set over part of a glyph that draws several characters takes the
// whole glyph (it cannot be half resized) and the answer says so: the
// glyph named and the range it was widened to. A range that ends at the
// glyph's edges says nothing of it.
TEST_F(LigaturePositionsTest, ASizeOverPartOfTheGlyphTakesItWholeAndSaysSo) {
  const struct Case {
    int pos, count;
    const char* note;  // the note's end, or null for none
    int sized;         // the characters of the text set at 20 points, from the start
  } cases[] = {
      {1, 1, "starts inside the glyph \u201CTh\u201D", 2},
      {0, 1, "ends inside the glyph \u201CTh\u201D", 2},
      {1, 3, "starts inside the glyph \u201CTh\u201D", 4},
      {0, 2, nullptr, 2},
  };
  const std::string in = WriteTemp("ligature_size.pdf", LigaturePdf("00540068", "\\001e office"));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pos) + "+" + std::to_string(c.count));
    const ParsedRun p = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"" + std::to_string(c.pos) +
            "\" GlyphCount=\"" + std::to_string(c.count) + "\"><FontSize>20</FontSize></Command>"
            "<Command Name=\"Get Text Attribs\" OID=\"" + oid +
            "\" Pos=\"0\" GlyphCount=\"10\"><Key Name=\"FontSize\"/></Command>",
        in));
    ASSERT_EQ(p.results.size(), 4u) << p.run.results;
    std::string note;
    for (ezxml_t d = ezxml_child(p.results[2], "Detail"); d; d = d->next) {
      if (std::string(d->txt).find("glyph") != std::string::npos) note = d->txt;
    }
    if (c.note) {
      EXPECT_NE(note.find(std::string("Set Font Size: the range at pos ") + std::to_string(c.pos) + " " + c.note),
                std::string::npos)
          << note;
      EXPECT_NE(note.find("widened to it (pos 0, " + std::to_string(c.sized) + " characters)"), std::string::npos)
          << note;
    } else {
      EXPECT_EQ(note, "");
    }
    // The glyph set whole: its two letters at the new size, the rest as it was.
    ezxml_t first = ezxml_child(p.results[3], "Key");
    ASSERT_NE(first, nullptr) << p.run.results;
    EXPECT_EQ(std::string(first->txt), "20") << p.run.results;
    EXPECT_EQ(std::atoi(ezxml_attr(first, "GlyphCount")), c.sized) << p.run.results;
  }
  std::remove(in.c_str());
}

// A warning that text grown over another box prints over its text quotes
// that text as a copy reads it: a glyph read as two letters gives both.
TEST_F(LigaturePositionsTest, PrintedOverTextIsQuotedWithEveryLetterOfALigature) {
  const std::string in = WriteTemp(
      "ligature_printed_over.pdf",
      LigatureContentPdf("00740069",
                         "BT /F1 10 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj 0 -12 Td (foxtrot hotel india "
                         "juliet) Tj 0 -12 Td (golf) Tj ET\nBT /F1 8 Tf 150 676 Td (Sta\\001on 1) Tj ET\n"));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const ParsedRun p = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                         "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                             "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>20</FontSize></Command>",
                                         in));
  ASSERT_EQ(p.results.size(), 3u) << p.run.results;
  const std::vector<std::string> found = test::DetailsStartingWith(p.results[2], {"Overset by "});
  ASSERT_EQ(found.size(), 1u) << p.run.results;
  EXPECT_NE(found[0].find("prints over the text \u201cStation 1\u201d of the text box at 150, "), std::string::npos)
      << found[0];
  std::remove(in.c_str());
}

// The text-box dump gives each glyph's codes as a copy reads them: a glyph
// read as two letters gives both in brackets, one read as the single
// ligature character its one code, the others theirs alone.
TEST_F(LigaturePositionsTest, TheBoxDumpGivesEveryLetterOfALigature) {
  const struct Case {
    const char* letters;
    std::vector<std::string> codes;  // the first line's entries, their codes only
  } cases[] = {
      {"00740069", {"69", "[116, 105] ", "97", "109"}},
      {"00660069", {"69", "64257", "97", "109"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    const std::string in = WriteTemp("ligature_dump.pdf", LigaturePdf(c.letters, "E\\001am"));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const ParsedRun p = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                           "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>",
                                           in));
    ASSERT_EQ(p.results.size(), 3u) << p.run.results;
    ezxml_t box = ezxml_child(p.results[2], "TextBox");
    ezxml_t line = box ? ezxml_child(box, "Line") : nullptr;
    ASSERT_NE(line, nullptr) << p.run.results;
    std::vector<std::string> codes;
    for (ezxml_t u = ezxml_child(line, "UC"); u && codes.size() < c.codes.size(); u = u->next) {
      const std::string t = u->txt;
      codes.push_back(t[0] == '[' ? t.substr(0, t.find(']') + 2) : t.substr(0, t.find(' ')));
    }
    EXPECT_EQ(codes, c.codes) << p.run.results;
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace ligature_positions
}  // namespace kyv::Qestra
