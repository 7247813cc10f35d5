// A table read as one paragraph of rows. On a page its /Rotate shows
// turned (its content drawn upright on the page's own space, as a copy
// turned by qpdf holds it), a cell replaced by a longer text is kept in
// its row and the rows below keep their cells at their columns, as on the
// same page upright, with the same notes. A translation of the whole
// paragraph set as running text names the rows it ran together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace paragraph_rows {
namespace {

using test::ChildText;
using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// A header and four rows of four cells, each cell a text object of its
// own at its column, the figures padded with blanks up to the cell before
// (as a spreadsheet's export sets them), on a page 612 by 792.
std::string RowsPdf(int rotate, bool rows = true) {
  const double columns[] = {118.2, 191.2, 258.5};
  const char* heads[] = {"CLOSE", "LOW", "HIGH"};
  const std::vector<std::vector<std::string>> table = {{"AKGRT", "3.72", "2.32", "2.63"},
                                                       {"MRDIN", "8.05", "7.20", "9.05"},
                                                       {"CRDFA", "2.02", "1.83", "2.60"},
                                                       {"AYEN", "2.90", "2.41", "4.20"}};
  const auto show = [](double x, double y, const std::string& text) {
    char at[64];
    std::snprintf(at, sizeof at, "BT %.1f %.1f Td /F1 10 Tf (", x, y);
    return at + text + ") Tj ET\n";
  };
  std::string content = show(60, 700, "NAME");
  for (size_t k = 0; k < 3; ++k) content += show(columns[k], 700, " " + std::string(heads[k]) + " ");
  double y = 700;
  // Or the same lines as running text: their words a space apart.
  if (!rows) {
    content.clear();
    for (const auto& row : table) {
      std::string line;
      for (const std::string& word : row) line += word + " TL ";
      content += show(60, y -= 12.7, line);
    }
  }
  for (const auto& row : rows ? table : std::vector<std::vector<std::string>>()) {
    y -= 12.7;
    content += show(60, y, row[0]);
    for (size_t k = 0; k < 3; ++k) content += show(columns[k], y, std::string(10, ' ') + row[k + 1] + " TL ");
  }
  const std::string turn = rotate ? " /Rotate " + std::to_string(rotate) : "";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + turn +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), HelveticaFont()});
}

// A fee table's rows: a number, a title run on to a leader of dots, and
// the fee at the right, each a text object of its own.
std::string LeaderRowsPdf(int rotate) {
  const std::vector<std::vector<std::string>> rows = {{"312 031", "- bei Anmeldung (Abs. 1 PatG)", "35"},
                                                      {"312 032", "- Zuschlag (Abs. 1 Satz 2)", "50"},
                                                      {"312 040", "fuer das 4. Jahr", "70"},
                                                      {"312 041", "- bei Anmeldung (Abs. 1 PatG)", "35"}};
  std::string content;
  double y = 700;
  for (const auto& row : rows) {
    // Helvetica 8: a blank or a dot is 2.224 wide, these letters 4.448
    // or less; the dots run to about 500.
    double width = 0;
    for (char c : row[1]) width += c == ' ' || c == '.' ? 2.224 : 4.448;
    const std::string title = row[1] + std::string(size_t((500 - 96 - width) / 2.224), '.');
    char at[160];
    std::snprintf(at, sizeof at, "BT 42.7 %.1f Td /F1 8 Tf (%s) Tj ET\nBT 96 %.1f Td /F1 8 Tf (", y, row[0].c_str(), y);
    content += at + title + ") Tj ET\n";
    std::snprintf(at, sizeof at, "BT 530.1 %.1f Td /F1 8 Tf (%s) Tj ET\n", y, row[2].c_str());
    content += at;
    y -= 14.2;
  }
  const std::string turn = rotate ? " /Rotate " + std::to_string(rotate) : "";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + turn +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), HelveticaFont()});
}

// A word's box as the page reads upright (pdftotext measures the page as
// shown: 792 wide once turned a quarter).
WordBox Upright(const WordBox& w, int rotate) {
  WordBox u = w;
  if (rotate == 90) {
    u.xMin = w.yMin, u.xMax = w.yMax, u.yMin = 792 - w.xMax, u.yMax = 792 - w.xMin;
  } else if (rotate == 270) {
    u.xMin = 612 - w.yMax, u.xMax = 612 - w.yMin, u.yMin = w.xMin, u.yMax = w.xMax;
  } else if (rotate == 180) {
    u.xMin = 612 - w.xMax, u.xMax = 612 - w.xMin, u.yMin = 792 - w.yMax, u.yMax = 792 - w.yMin;
  }
  return u;
}

// The words as lines down the page upright, each line's words (those
// within a point of one height) from left to right.
std::vector<std::vector<WordBox>> Lines(const std::vector<WordBox>& words) {
  std::vector<WordBox> sorted = words;
  std::sort(sorted.begin(), sorted.end(), [](const WordBox& a, const WordBox& b) { return a.yMin < b.yMin; });
  std::vector<std::vector<WordBox>> out;
  for (const WordBox& w : sorted) {
    if (out.empty() || w.yMin - out.back().front().yMin > 1) out.emplace_back();
    out.back().push_back(w);
  }
  for (std::vector<WordBox>& line : out) {
    std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.xMin < b.xMin; });
  }
  return out;
}

struct Replaced {
  std::vector<std::string> details;
  std::vector<std::vector<WordBox>> lines;  // as the page reads upright
};

// The same notes, and every word within a point of where it stands on the
// page upright, line by line.
void ExpectAsUpright(const Replaced& turned, const Replaced& upright) {
  EXPECT_EQ(turned.details, upright.details);
  ASSERT_EQ(turned.lines.size(), upright.lines.size());
  for (size_t n = 0; n < turned.lines.size(); ++n) {
    const std::vector<WordBox>&t = turned.lines[n], &u = upright.lines[n];
    ASSERT_EQ(t.size(), u.size()) << u.front().text;
    for (size_t k = 0; k < t.size(); ++k) {
      EXPECT_EQ(t[k].text, u[k].text);
      EXPECT_NEAR(t[k].xMin, u[k].xMin, 1) << u[k].text;
      EXPECT_NEAR(t[k].yMin, u[k].yMin, 1) << u[k].text;
    }
  }
}

class TableParagraphRowsTest : public ServerTest {
 protected:
  // The price table's "MRDIN" grown; with `leaders`, the fee table's
  // "Abs" (twice).
  Replaced Replace(int rotate, bool leaders = false) {
    Replaced got;
    const std::string in = WriteTemp("turned_rows.pdf", leaders ? LeaderRowsPdf(rotate) : RowsPdf(rotate));
    const std::string out = TempPath("turned_rows_out.pdf");
    const std::string from = leaders ? "Abs" : "MRDIN", to = leaders ? "considerable" : "MRDINness and mrdinly";
    const auto [run, root, results] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>" + from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + out + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    if (results.size() >= 2) {
      EXPECT_EQ(ChildText(results[1], "Replaced"), leaders ? "3" : "1") << run.results;
      for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) got.details.emplace_back(d->txt);
    }
    std::vector<WordBox> words;
    for (const WordBox& w : test::PdfWordBoxes(out)) words.push_back(Upright(w, rotate));
    got.lines = Lines(words);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return got;
  }
  // The header's first cell, "NAME", set at 16 points in place of 10.
  Replaced SetSize(int rotate) {
    Replaced got;
    const std::string in = WriteTemp("turned_rows_size.pdf", RowsPdf(rotate));
    const std::string out = TempPath("turned_rows_size_out.pdf");
    const std::string edit = "<Command Name='Edit Page'><StartPage>1</StartPage></Command>";
    const auto [listed, listed_root, listed_results] = RunParsed(Commands(edit, in));
    ezxml_t box = nullptr;
    for (ezxml_t o = listed_results.empty() ? nullptr : ezxml_child(ezxml_child(listed_results.back(), "Page"), "Object");
         o; o = o->next) {
      if (ezxml_attr(o, "Subtype") && std::string(ezxml_attr(o, "Subtype")) == "Text") box = o;
    }
    EXPECT_NE(box, nullptr) << listed.results;
    if (!box) return got;
    const std::string oid = ezxml_attr(box, "OID");
    const auto [run, root, results] = RunParsed(Commands(
        edit + "<Command Name='Set Font Size' OID='" + oid + "' Pos='0' GlyphCount='4'><FontSize>16</FontSize></Command>"
               "<Command Name='SavePDF'><File>" + out + "</File><NoEdit/></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    if (results.size() >= 3) {
      for (ezxml_t d = ezxml_child(results[2], "Detail"); d; d = d->next) got.details.emplace_back(d->txt);
    }
    std::vector<WordBox> words;
    for (const WordBox& w : test::PdfWordBoxes(out)) words.push_back(Upright(w, rotate));
    got.lines = Lines(words);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return got;
  }
  // The whole paragraph's unit translated with one name longer; the
  // import's notes.
  Replaced Import(int rotate, bool rows) {
    Replaced got;
    const std::string in = WriteTemp("rows_import.pdf", RowsPdf(rotate, rows));
    const std::string xliff = TempPath("rows_import.xlf"), out = TempPath("rows_import_out.pdf");
    EXPECT_EQ(Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in)).status, 0);
    std::string x = ReadAll(xliff);
    const size_t source = x.find("<source>"), end = x.find("</source>"), target = x.find("<target/>");
    EXPECT_TRUE(source != std::string::npos && end != std::string::npos && target != std::string::npos) << x;
    if (source == std::string::npos || end == std::string::npos || target == std::string::npos) return got;
    std::string text = x.substr(source + 8, end - source - 8);
    const size_t name = text.find("MRDIN");
    EXPECT_NE(name, std::string::npos) << text;
    if (name != std::string::npos) text.replace(name, 5, "MRDINESS");
    x.replace(target, 9, "<target>" + text + "</target>");
    std::ofstream(xliff, std::ios::binary) << x;
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name='Translate Import'><File>" + xliff + "</File></Command>"
                           "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                           in));
    EXPECT_EQ(run.status, 0) << run.results;
    if (results.size() >= 2) {
      for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) got.details.emplace_back(d->txt);
    }
    std::vector<WordBox> words;
    for (const WordBox& w : test::PdfWordBoxes(out)) words.push_back(Upright(w, rotate));
    got.lines = Lines(words);
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
    return got;
  }
};

// Turned a quarter or half round, the row was measured as shown, where
// its cells run down (or leftwards along) the page: no cell-wide gap was
// found, the row was no row, and its paragraph was set again as running
// text, each row below taking the next row's first cell. Upright, the
// rows below keep their words at their columns, one line each.
TEST_F(TableParagraphRowsTest, ACellGrownOnATurnedPageLeavesTheRowsBelowInTheirColumnsAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("turned_rows_in.pdf", RowsPdf(0));
  const std::vector<std::vector<WordBox>> before = Lines(test::PdfWordBoxes(in));
  std::remove(in.c_str());
  ASSERT_EQ(before.size(), 5u);
  const Replaced upright = Replace(0);
  bool told_row = false;
  for (const std::string& d : upright.details) told_row = told_row || d.find("in a table row") != std::string::npos;
  EXPECT_TRUE(told_row);
  // Upright, every row but the edited one reads as it did, word for word
  // at its column.
  for (const std::vector<WordBox>& row : before) {
    if (row.front().text == "MRDIN" || row.front().text == "NAME") continue;
    SCOPED_TRACE(row.front().text);
    const auto line = std::find_if(upright.lines.begin(), upright.lines.end(), [&](const std::vector<WordBox>& l) {
      return l.front().text == row.front().text;
    });
    ASSERT_NE(line, upright.lines.end());
    ASSERT_EQ(line->size(), row.size());
    for (size_t k = 0; k < row.size(); ++k) {
      EXPECT_EQ((*line)[k].text, row[k].text);
      EXPECT_NEAR((*line)[k].xMin, row[k].xMin, 0.5) << row[k].text;
    }
  }
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const Replaced turned = Replace(rotate);
    ExpectAsUpright(turned, upright);
  }
}

// Turned, the dots a longer title gives up were measured as shown, where
// the row runs down (or leftwards along) the page: none gave way, and the
// grown row pushed its fee off its column. Upright and turned alike, each
// title's leader shortens and every fee stays at its column.
TEST_F(TableParagraphRowsTest, ALongerTitleBeforeALeaderOnATurnedPageIsSetAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const Replaced upright = Replace(0, true);
  ASSERT_EQ(upright.lines.size(), 4u);
  for (const std::vector<WordBox>& line : upright.lines) {
    SCOPED_TRACE(line.front().text);
    EXPECT_NEAR(line.front().xMin, 42.7, 0.5);
    EXPECT_NEAR(line.back().xMin, 530.1, 0.5) << line.back().text;
  }
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const Replaced turned = Replace(rotate, true);
    ExpectAsUpright(turned, upright);
  }
}

// A header cell set larger on a turned page: its row read in the page's
// upright frame was measured as shown, so that cells which kept their
// columns were named as running past them. Read as shown the row was no
// row at all, its gaps closed up and nothing named.
TEST_F(TableParagraphRowsTest, ACellSetLargerOnATurnedPageIsToldAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const Replaced upright = SetSize(0);
  ASSERT_EQ(upright.details.size(), 1u);
  EXPECT_NE(upright.details[0].find("does not fit its cells as set: cell “NAME” runs past its column"),
            std::string::npos)
      << upright.details[0];
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const Replaced turned = SetSize(rotate);
    ExpectAsUpright(turned, upright);
  }
}

// The table's rows are one paragraph, one unit: its translation was set
// as running text, each row running on into the next, and the import
// named none of it. A paragraph of running lines tells of no rows.
TEST_F(TableParagraphRowsTest, ATranslationThatRunsAParagraphOfRowsTogetherNamesIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const auto told = [](const Replaced& got) {
    for (const std::string& d : got.details) {
      if (d.find(" table rows") != std::string::npos && d.find("set as running text") != std::string::npos) return d;
    }
    return std::string();
  };
  for (const int rotate : {0, 90}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const Replaced got = Import(rotate, true);
    const std::string note = told(got);
    EXPECT_EQ(note.rfind("Paragraph 1: its 5 table rows in the text box at ", 0), 0u) << note;
    // And so it is: the row under the grown name no longer reads as it did.
    const auto row = std::find_if(got.lines.begin(), got.lines.end(), [](const std::vector<WordBox>& l) {
      return l.front().text == "CRDFA" && l.size() == 7;
    });
    EXPECT_EQ(row, got.lines.end());
  }
  EXPECT_EQ(told(Import(0, false)), "");
}

}  // namespace
}  // namespace paragraph_rows
}  // namespace kyv::Qestra
