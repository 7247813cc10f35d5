// A paragraph whose lines change their step or their length inside it
// stays one paragraph: a middle line holding taller Chinese or Japanese
// glyphs stands further below the line above it, the lines beside a large
// initial or a side box start further in than the lines under it. Read as
// two, its export parted the sentence and a Replace across that line end
// found nothing. The real breaks (a short last line ending a sentence
// before Chinese or Japanese text) are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra::paragraph_edges {
namespace {

using test::Commands;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// The text of an XLIFF source with its markup taken off and its entities
// read.
std::string PlainSource(const std::string& source) {
  std::string out;
  bool tag = false;
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '<') tag = true;
    if (!tag) {
      if (source.compare(i, 5, "&#13;") == 0 || source.compare(i, 5, "&#xD;") == 0) {
        out += '\r';
        i += 4;
      } else if (source.compare(i, 5, "&amp;") == 0) {
        out += '&';
        i += 4;
      } else {
        out += c;
      }
    }
    if (c == '>') tag = false;
  }
  return out;
}

// UTF-16 code units of a UTF-8 text of the basic plane, as four hex digits
// each: a string of an Identity-H font whose codes are the Unicode values.
std::string HexCodes(const std::string& utf8, std::vector<unsigned>* codes) {
  std::string out = "<";
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned v = c;
    int more = 0;
    if (c >= 0xE0) {
      v = c & 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      v = c & 0x1F;
      more = 1;
    }
    ++i;
    for (int k = 0; k < more && i < utf8.size(); ++k, ++i) v = (v << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    char four[8];
    std::snprintf(four, sizeof four, "%04X", v);
    out += four;
    bool known = false;
    for (unsigned x : *codes) known = known || x == v;
    if (!known) codes->push_back(v);
  }
  return out + ">";
}

// Widths of 600 for the codes 32 to 126.
std::string EvenWidths() {
  std::string w = "[";
  for (int c = 32; c <= 126; ++c) w += " 600";
  return w + " ]";
}

// Lines of Latin text (a font of even widths, /F1) and Japanese (an
// Identity-H font over a CJK face, /F2, each glyph an em wide), 12 pt,
// from x 72: each line a list of parts, `true` for the Japanese ones, at
// its own baseline. Both fonts' descriptors give no ascent or descent, as
// some producers write them.
using Part = std::pair<bool, std::string>;
std::string MixedScriptPdf(const std::vector<std::pair<double, std::vector<Part>>>& lines) {
  std::string content;
  std::vector<unsigned> codes;
  for (const auto& [y, parts] : lines) {
    char at[48];
    std::snprintf(at, sizeof at, "BT 72 %.1f Td ", y);
    content += at;
    for (const Part& p : parts) {
      content += p.first ? "/F2 12 Tf " + HexCodes(p.second, &codes) + " Tj " : "/F1 12 Tf (" + p.second + ") Tj ";
    }
    content += "ET\n";
  }
  std::string chars;
  for (unsigned c : codes) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "<%04X> <%04X> ", c, c);
    chars += entry;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange " +
      std::to_string(codes.size()) + " beginbfchar " + chars +
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 "
      "0 R >> >> >>",
      Stream(content),
      "<< /Type /Font /Subtype /TrueType /BaseFont /BAAAAA+BodyText /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 126 /Widths " +
          EvenWidths() + " /FontDescriptor 9 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSerifCJKjp-Regular /Encoding /Identity-H /DescendantFonts [7 0 "
      "R] /ToUnicode 8 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NotoSerifCJKjp-Regular /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 1000 /CIDToGIDMap /Identity /FontDescriptor 10 0 R >>",
      Stream(cmap),
      "<< /Type /FontDescriptor /FontName /BAAAAA+BodyText /Flags 34 /FontBBox [-543 -303 1277 981] /ItalicAngle 0 "
      "/Ascent 0 /Descent 0 /CapHeight 981 /StemV 80 >>",
      "<< /Type /FontDescriptor /FontName /NotoSerifCJKjp-Regular /Flags 4 /FontBBox [-997 -1049 2929 1810] "
      "/ItalicAngle 0 /Ascent 0 /Descent 0 /CapHeight 1809 /StemV 80 >>",
  });
}

// Courier lines at 10 pt, each (x, baseline, text), justified to `right`
// where it is given (word spacing spread over its blanks), then whatever
// else the page draws.
struct CourierLine {
  int x;
  int y;
  const char* text;
  int right;  // 0: set as it stands
};
std::string CourierText(const CourierLine& l) {
  const std::string t = l.text;
  int blanks = 0;
  for (char c : t) blanks += c == ' ' ? 1 : 0;
  const double tw = l.right && blanks ? (l.right - l.x - 6.0 * double(t.size())) / blanks : 0;
  char head[96];
  std::snprintf(head, sizeof head, "BT /F1 10 Tf %.3f Tw %d %d Td (", tw, l.x, l.y);
  return head + t + ") Tj ET\n";
}
std::string CourierPdf(const std::vector<CourierLine>& lines, const std::string& more, bool with_picture = false) {
  std::string content;
  for (const CourierLine& l : lines) content += CourierText(l);
  content += more;
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                  "5 0 R >>") +
          (with_picture ? " /XObject << /Im1 6 0 R >>" : "") + " >> >>",
      Stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 126 /Widths " +
          EvenWidths() + " >>"};
  // A small picture of four coloured pixels, /Im1.
  if (with_picture) {
    objects.push_back(Stream("FF0000 00A000 0000FF 208020>",
                             "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8 /Filter /ASCIIHexDecode"));
  }
  return MakePdf(objects);
}

// One Courier line from x 72 justified to 480, of parts each at its own
// size (0 for a picture of that width, drawn from 7 under the baseline to
// 15 over it, as text flowing round a picture set in its line; into
// `picture` when given, for the page to draw it before its text, as some
// producers do).
struct SizedPart {
  double size;
  const char* text;  // the picture's width, for a picture
};
std::string MixedLine(double y, const std::vector<SizedPart>& parts, std::string* picture = nullptr) {
  double width = 0;
  int blanks = 0;
  for (const SizedPart& p : parts) {
    if (p.size == 0) {
      width += std::atof(p.text);
      continue;
    }
    for (const char* c = p.text; *c; ++c) blanks += *c == ' ' ? 1 : 0;
    width += 0.6 * p.size * double(std::string(p.text).size());
  }
  const double tw = blanks ? (480 - 72 - width) / blanks : 0;
  std::string out;
  double x = 72;
  for (const SizedPart& p : parts) {
    char head[160];
    if (p.size == 0) {
      const double w = std::atof(p.text);
      std::snprintf(head, sizeof head, "q %.3f 0 0 22 %.3f %.3f cm /Im1 Do Q\n", w, x, y - 7);
      (picture ? *picture : out) += head;
      x += w;
      continue;
    }
    std::snprintf(head, sizeof head, "BT /F1 %.1f Tf %.3f Tw %.3f %.3f Td (", p.size, tw, x, y);
    out += head + std::string(p.text) + ") Tj ET\n";
    int n_blanks = 0;
    for (const char* c = p.text; *c; ++c) n_blanks += *c == ' ' ? 1 : 0;
    x += 0.6 * p.size * double(std::string(p.text).size()) + tw * n_blanks;
  }
  return out;
}

class ParagraphEdgesTest : public ServerTest {
 protected:
  // The export's units of the file, as plain text.
  std::vector<std::string> Units(const std::string& pdf) {
    const std::string xliff = TempPath("para_edges.xlf");
    std::vector<std::string> out;
    if (Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", pdf)).status != 0) {
      ADD_FAILURE() << "export failed";
      return out;
    }
    for (const std::string& s : test::XliffSources(ReadAll(xliff))) out.push_back(PlainSource(s));
    std::remove(xliff.c_str());
    return out;
  }
  // How many places a Replace of `from` found.
  std::string Found(const std::string& pdf, const std::string& from, const std::string& to) {
    const auto [run, root, results] =
        RunParsed(Commands(test::EditPageCommand() +
                               "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace>"
                               "<MatchCase>1</MatchCase><From><Text>" +
                               from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>",
                           pdf));
    for (ezxml_t r : results) {
      const char* name = ezxml_attr(r, "Name");
      if (name && std::string(name) == "Replace Text") return test::ChildText(r, "Found");
    }
    return std::string();
  }
};

// A paragraph of mixed lines: the first two hold Japanese and stand 17.3
// apart, the third is Latin alone, 14.6 under the second; the next
// paragraph opens with Japanese after the short last line's full stop,
// 16.4 below it, and has the same steps.
TEST_F(ParagraphEdgesTest, ALineOfTallerGlyphsStaysInItsParagraph) {
  const std::string pdf = WriteTemp(
      "para_edges_cjk.pdf",
      MixedScriptPdf({{700.0, {{true, "町の図書館は"}, {false, " The library opens at nine and closes at six"}}},
                      {682.7, {{false, "in the evening. "}, {true, "子どもたちは"}, {false, " Children come after school"}}},
                      {668.1, {{false, "to read the new books."}}},
                      {651.7, {{true, "会議は火曜日"}, {false, " The meeting is on Tuesday at two and the"}}},
                      {634.4, {{false, "report has three chapters."}}}}));
  const std::vector<std::string> units = Units(pdf);
  ASSERT_EQ(units.size(), 2u) << ::testing::PrintToString(units);
  EXPECT_NE(units[0].find("closes at six in the evening."), std::string::npos) << units[0];
  EXPECT_NE(units[0].find("to read the new books."), std::string::npos) << units[0];
  EXPECT_EQ(units[0].find('\r'), std::string::npos) << units[0];
  EXPECT_EQ(units[1].rfind("会議は", 0), 0u) << units[1];
  EXPECT_EQ(Found(pdf, "six in the evening", "18:00"), "1");
  std::remove(pdf.c_str());
}

// A 48-point initial drawn after the paragraph it opens (as some producers
// write it), beside its first three lines; the fourth and fifth run on
// under it from the margin.
TEST_F(ParagraphEdgesTest, ALargeInitialDrawnAfterItsParagraphOpensItsOneUnit) {
  const std::string pdf =
      WriteTemp("para_edges_initial.pdf",
                CourierPdf({{110, 700, "he garden society kept its plots in good order all year,", 0},
                            {110, 686, "and the members shared their tools, seeds and water as", 0},
                            {110, 672, "agreed at the spring meeting. The new greenhouse was", 0},
                            {72, 658, "finished in June and the tomato plants grew well in it, while", 0},
                            {72, 644, "the runner beans climbed the old fence by the gate.", 0}},
                           "BT /F1 48 Tf 0 Tw 72 672 Td (T) Tj ET\n"));
  const std::vector<std::string> units = Units(pdf);
  ASSERT_EQ(units.size(), 1u) << ::testing::PrintToString(units);
  EXPECT_EQ(units[0].rfind("The garden society", 0), 0u) << units[0];
  EXPECT_NE(units[0].find("greenhouse was finished in June"), std::string::npos) << units[0];
  EXPECT_EQ(Found(pdf, "was finished", "was done"), "1");
  std::remove(pdf.c_str());
}

// Grown past its last line, a paragraph opened by a large initial takes
// its new lines from the margin its lines under the initial start at, not
// from the indent of its second line beside the initial.
TEST_F(ParagraphEdgesTest, LinesAddedUnderALargeInitialStartAtTheMargin) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string pdf =
      WriteTemp("para_edges_initial_grown.pdf",
                CourierPdf({{110, 700, "he garden society kept its plots in good order all year,", 0},
                            {110, 686, "and the members shared their tools, seeds and water as", 0},
                            {110, 672, "agreed at the spring meeting. The new greenhouse was", 0},
                            {72, 658, "finished in June and the tomato plants grew well in it, while", 0},
                            {72, 644, "the runner beans climbed the old fence by the gate.", 0}},
                           "BT /F1 48 Tf 0 Tw 72 672 Td (T) Tj ET\n"));
  const std::string out = TempPath("para_edges_initial_grown_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() +
          "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>by the gate.</Text></From>"
          "<To><Text>by the gate, and the sweet peas that the children planted along the path to the shed by the "
          "pond flowered all summer long.</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      pdf));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  // Each line's first word, by its baseline (tops a line's pitch apart).
  std::vector<std::pair<double, double>> starts;  // top, left
  for (const test::WordBox& w : words) {
    if (w.text == "T") continue;
    bool known = false;
    for (auto& [top, left] : starts) {
      if (std::fabs(top - w.yMin) < 3) {
        left = std::min(left, w.xMin);
        known = true;
      }
    }
    if (!known) starts.emplace_back(w.yMin, w.xMin);
  }
  ASSERT_GE(starts.size(), 7u) << run.results;
  std::sort(starts.begin(), starts.end());
  for (size_t k = 0; k < starts.size(); ++k) {
    EXPECT_NEAR(starts[k].second, k < 3 ? 110 : 72, 1) << "line " << k + 1;
  }
  std::remove(pdf.c_str());
  std::remove(out.c_str());
}

// Justified lines beside a filled side note at the left start at 200; the
// lines under it start at the margin. The line before them ends inside its
// sentence: the sentence goes on.
TEST_F(ParagraphEdgesTest, LinesRunOnPastTheFootOfASideBox) {
  const std::string note = "0.6 0.8 1 rg 72 666 110 44 re f\n0 g BT /F1 9 Tf 0 Tw 76 698 Td (Side note: the water) Tj "
                           "ET\nBT /F1 9 Tf 76 688 Td (butts are emptied) Tj ET\n";
  const std::string pdf =
      WriteTemp("para_edges_box.pdf",
                CourierPdf({{200, 700, "The garden society kept its plots in good order", 480},
                            {200, 686, "all year, and the members shared their tools,", 480},
                            {200, 672, "seeds and water as agreed at the spring meeting", 480},
                            {72, 658, "of the year. The greenhouse was finished in June and the tomato", 480},
                            {72, 644, "plants grew well in it, while the runner beans climbed the old", 480},
                            {72, 630, "fence by the gate.", 0}},
                           note));
  const std::vector<std::string> units = Units(pdf);
  ASSERT_EQ(units.size(), 2u) << ::testing::PrintToString(units);
  const std::string& body = units[0].rfind("Side note", 0) == 0 ? units[1] : units[0];
  EXPECT_EQ(body.rfind("The garden society", 0), 0u) << body;
  EXPECT_NE(body.find("spring meeting of the year."), std::string::npos) << body;
  EXPECT_EQ(body.find('\r'), std::string::npos) << body;
  EXPECT_EQ(Found(pdf, "meeting of the year", "meeting of spring"), "1");
  std::remove(pdf.c_str());
}

// A justified paragraph whose second line holds one word set twice the
// size: that line stands lower under the first by the word's taller
// ascent and the third lower under it by its deeper descent; the lines
// after keep the paragraph's step. The short last line ends it.
TEST_F(ParagraphEdgesTest, ALineWithALargerWordStaysInItsParagraph) {
  const std::string pdf =
      WriteTemp("para_edges_word.pdf",
                CourierPdf({}, CourierText({72, 700, "The society kept its plots in good order through the year, and the", 480}) +
                                   MixedLine(680, {{10, "members shared tools. The "}, {20, "GREENHOUSE"},
                                                   {10, " was finished in June"}}) +
                                   CourierText({72, 666, "and the tomato plants grew well in it. The society kept its plots in", 480}) +
                                   CourierText({72, 654, "good order through the year, and the members shared tools.", 0}) +
                                   CourierText({72, 636, "The greenhouse was painted in May and the beans were sown in rows", 480}) +
                                   CourierText({72, 624, "along the fence.", 0})));
  const std::vector<std::string> units = Units(pdf);
  ASSERT_EQ(units.size(), 2u) << ::testing::PrintToString(units);
  EXPECT_NE(units[0].find("GREENHOUSE was finished"), std::string::npos) << units[0];
  EXPECT_NE(units[0].find("plots in good order through"), std::string::npos) << units[0];
  EXPECT_EQ(units[1].rfind("The greenhouse was painted", 0), 0u) << units[1];
  EXPECT_EQ(Found(pdf, "plots in good order", "beds in good order"), "2");
  std::remove(pdf.c_str());
}

// A justified paragraph whose second line holds a small picture set in the
// line: the line stands further from the lines above and below it; the
// text before and after the picture, and the lines after, are one
// paragraph with the first.
TEST_F(ParagraphEdgesTest, ALineWithAPictureInItStaysInItsParagraph) {
  std::string picture;
  const std::string line =
      MixedLine(682, {{10, "agreed at the meeting. The icon "}, {0, "22"}, {10, " marks the plots dry in July and"}}, &picture);
  const std::string pdf = WriteTemp(
      "para_edges_picture.pdf",
      CourierPdf({},
                 picture + CourierText({72, 700, "The society kept its plots in good order through the year, and the", 480}) +
                     line +
                     CourierText({72, 664, "August, and the members take turns with the hose and the cans, as", 480}) +
                     CourierText({72, 652, "the committee agreed.", 0}) +
                     CourierText({72, 634, "The greenhouse was painted in May and the beans were sown in rows", 480}) +
                     CourierText({72, 622, "along the fence.", 0}),
                 true));
  const std::vector<std::string> units = Units(pdf);
  ASSERT_EQ(units.size(), 2u) << ::testing::PrintToString(units);
  EXPECT_NE(units[0].find("the year, and the agreed at the meeting."), std::string::npos) << units[0];
  EXPECT_NE(units[0].find("marks the plots dry in July and August"), std::string::npos) << units[0];
  EXPECT_NE(units[0].find("the committee agreed."), std::string::npos) << units[0];
  EXPECT_EQ(units[1].rfind("The greenhouse was painted", 0), 0u) << units[1];
  EXPECT_EQ(Found(pdf, "July and August", "summer"), "1");
  std::remove(pdf.c_str());
}

// The same with the picture's line inside the paragraph, between lines at
// the paragraph's own step: the step widens at the line and narrows after
// it, and the paragraph goes on across both.
TEST_F(ParagraphEdgesTest, APictureLineInsideAParagraphPartsNothing) {
  std::string picture;
  const std::string line =
      MixedLine(670, {{10, "agreed at the meeting. The icon "}, {0, "22"}, {10, " marks the plots dry in July and"}}, &picture);
  const std::string pdf = WriteTemp(
      "para_edges_picture_inside.pdf",
      CourierPdf({},
                 picture + CourierText({72, 700, "The society kept its plots in good order through the year, and the", 480}) +
                     CourierText({72, 688, "members shared their tools, their seeds and their water as it was", 480}) +
                     line +
                     CourierText({72, 652, "August, and the members take turns with the hose and the cans, as", 480}) +
                     CourierText({72, 640, "the committee agreed.", 0}) +
                     CourierText({72, 622, "The greenhouse was painted in May and the beans were sown in rows", 480}) +
                     CourierText({72, 610, "along the fence.", 0}),
                 true));
  const std::vector<std::string> units = Units(pdf);
  ASSERT_EQ(units.size(), 2u) << ::testing::PrintToString(units);
  EXPECT_NE(units[0].find("as it was agreed at the meeting."), std::string::npos) << units[0];
  EXPECT_NE(units[0].find("marks the plots dry in July and August"), std::string::npos) << units[0];
  EXPECT_EQ(units[1].rfind("The greenhouse was painted", 0), 0u) << units[1];
  EXPECT_EQ(Found(pdf, "was agreed at the meeting", "was agreed"), "1");
  EXPECT_EQ(Found(pdf, "July and August", "summer"), "1");
  // Set again by that Replace, the picture's line keeps the picture's room:
  // the word after it still starts past it, with no warning of text run
  // into it.
  if (test::ToolOnPath("pdftotext")) {
    const std::string out = TempPath("para_edges_picture_inside_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(
        test::EditPageCommand() +
            "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>July and August</Text></From>"
            "<To><Text>summer</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
            out + "</File></Command>",
        pdf));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("into a picture"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("Out of its sentence"), std::string::npos) << run.results;
    double icon_right = 0, marks_left = 0;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.text == "icon") icon_right = w.xMax;
      if (w.text == "marks") marks_left = w.xMin;
    }
    EXPECT_GT(marks_left - icon_right, 22.0) << test::PdfText(out);
    std::remove(out.c_str());
  }
  std::remove(pdf.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::paragraph_edges
