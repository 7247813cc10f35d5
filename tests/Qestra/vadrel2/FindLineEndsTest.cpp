// Find and Replace where a line ends inside the text looked for: a soft
// line end of one paragraph reads as the space it stands for, a hyphen
// breaking a word there as no character; a paragraph's end, a forced line
// end and the edge of another box part what stands on either side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/Replace.h"

namespace kyv::Qestra {
namespace {

// A one-page file of Helvetica text drawn by `content`; `extra` objects
// (numbered from 6 on) and page entries go with it.
std::string LineEndsPdf(const std::string& name, const std::string& content, const std::string& page_extra = "",
                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R" + std::string(extra.empty() ? "" : " /AcroForm << /Fields [6 0 R] >>") + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R" +
          page_extra + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name + ".pdf";
  std::ofstream(path, std::ios::binary) << kyv::testing::PdfFromObjects(objects);
  return path;
}

size_t FoundIn(const std::string& pdf, const std::string& pattern, bool whole, bool match_case, bool wild = false) {
  FindOptions o{};
  o.wildcards = wild;
  o.whole_words = whole;
  o.match_case = match_case;
  std::vector<FoundText> found;
  EXPECT_EQ(FindText(pdf, pattern, o, &found), 0) << yzvErrorMessage();
  return found.size();
}

// One page holding every kind of line end: a paragraph of three lines
// whose soft ends fall inside "United States" and after "docu-"; a second
// paragraph below a wide gap; a line forced onto a new line (a hanging
// line set well short of the one above); and a box of its own across a
// wide gap on the first line's baseline.
TEST(FindLineEndsTest, ALineEndInsideAParagraphReadsAsItsSpaceAndHardBreaksPartTheText) {
  const std::string pdf = LineEndsPdf(
      "kinds",
      "BT /F1 10 Tf 12 TL 72 700 Td (The Congress and the people of the United) Tj T* "
      "(States shall keep this very old docu-) Tj T* (ment safe and sound and whole for all) Tj T* "
      "(of the time that is still to come to all.) Tj ET "
      "BT /F1 10 Tf 72 640 Td (A second paragraph of the text starts here.) Tj ET "
      "BT /F1 12 Tf 72 560 Td (Harbour: the place where the boats of the river stay) Tj ET "
      "BT /F1 12 Tf 110 546 Td (Overnight.) Tj ET "
      "BT /F1 10 Tf 430 700 Td (Remote box at the far side) Tj ET");
  struct Case {
    const char* pattern;
    bool whole, match_case;
    size_t count;
    bool wild = false;
  } cases[] = {
      // Across a soft line end: the line end reads as one space.
      {"United States", false, false, 1},
      {"United States", true, false, 1},
      {"United States", true, true, 1},
      {"united states", true, true, 0},
      {"united states", false, false, 1},
      {"the United States shall", true, true, 1},
      // The pieces of the line end's two words are none of their own.
      {"Unit", true, false, 0},
      {"tates", true, false, 0},
      // A word broken by a hyphen at a soft line end reads whole.
      {"document", true, false, 1},
      {"document", true, true, 1},
      {"DOCUMENT", true, true, 0},
      {"very old document safe", true, false, 1},
      {"docu", true, false, 0},
      {"ment", true, false, 0},
      {"docu", false, false, 1},
      // A paragraph's end parts the text on either side.
      {"to all. A second", false, false, 0},
      {"all.A", false, false, 0},
      // So does a forced line end.
      {"stay Overnight", false, false, 0},
      {"stayOvernight", false, false, 0},
      {"stay*Overnight", false, false, 0, true},
      {"stay?Overnight", false, false, 0, true},
      {"river st*", true, false, 1, true},
      {"Unit*States", false, true, 1, true},
      {"United?States", true, true, 1, true},
      {"Overnight", true, true, 1},
      // And the edge of another box on the same baseline.
      {"United Remote", false, false, 0},
      {"Remote box", true, true, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoundIn(pdf, c.pattern, c.whole, c.match_case, c.wild), c.count)
        << c.pattern << " whole " << c.whole << " case " << c.match_case << " wildcards " << c.wild;
  }
  // A match over a soft line end is replaced whole, its two parts by the
  // new text; the forced line end stays where it was.
  if (test::ToolOnPath("pdftotext")) {
    const std::string out = pdf + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(pdf, out,
                               {ReplacePair{"the United States", "our Union", true, true, false},
                                ReplacePair{"very old document", "paper", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2);
    std::string text;
    for (char c : test::PdfText(out)) {
      if (c == '\n') c = ' ';
      if (c != ' ' || text.empty() || text.back() != ' ') text += c;
    }
    for (const char* gone : {"United", "States", "docu", "ment safe"}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << gone << "\n" << text;
    }
    for (const char* set : {"people of our Union", "shall keep this paper safe and sound"}) {
      EXPECT_NE(text.find(set), std::string::npos) << set << "\n" << text;
    }
    const std::string lines = test::PdfText(out);
    EXPECT_NE(lines.find("stay\n"), std::string::npos) << lines;
    std::remove(out.c_str());
  }
  std::remove(pdf.c_str());
}

// Replace pairs run one after the other, each on the file the one before
// wrote, as a session's commands read a page again after each.
int ReplaceInTurn(const std::string& pdf, const std::string& out, const std::string& from, const std::string& to,
                  ReplaceCounts* counts) {
  return ReplaceTextInPdf(pdf, out, {ReplacePair{from, to, true, true, false}}, ReplaceSettings{}, counts);
}

// The pdftotext text of a file, each run of blanks as one space, and of
// line ends too unless `by_lines`.
std::string OneSpaced(const std::string& pdf, bool by_lines = false) {
  std::string text = test::PdfText(pdf), out;
  for (char c : text) {
    if ((c == '\n' && !by_lines) || c == '\f') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Text the engine wrapped onto a new line is found and replaced again
// across the line end it set: a Replace undoes a Replace. Read again from
// the file written, the box's lines are one paragraph as they were set,
// also where the wrapped line came to stand in a form field's box below
// the label (a label reads apart from a field's text the file drew there).
TEST(FindLineEndsTest, TextTheEngineWrappedIsReplacedBackAcrossItsNewLineEnd) {
  struct Case {
    const char* name;
    std::string content, page_extra;
    std::vector<std::string> extra;
    const char *was, *grown;
  } cases[] = {
      {"column",
       "BT /F1 10 Tf 12 TL 72 700 Td (On the square by the river stands the old Town Hall,) Tj T* "
       "(where the council meets each month to settle the) Tj T* (business of the town and its people.) Tj ET",
       "", {}, "Town Hall", "Municipal Government Building of the Borough of Old Harbour"},
      {"field",
       "BT /F1 7 Tf 422.6 633.6 Td (Apt. no.) Tj ET BT /F1 7 Tf 40 633.6 Td (Home address and street) Tj ET "
       "BT /F1 7 Tf 458 633.6 Td (Presidential Election Campaign) Tj ET",
       " /Annots [6 0 R]",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (apt) /F 4 /Rect [421 598 480 631.5] /P 3 0 R >>"},
       "Apt. no.", "Apartment no."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = LineEndsPdf(std::string("wrap_") + c.name, c.content, c.page_extra, c.extra);
    const std::string grown = pdf + ".grown.pdf", back = pdf + ".back.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceInTurn(pdf, grown, c.was, c.grown, &counts), 0) << yzvErrorMessage();
    ASSERT_EQ(counts.replaced, 1);
    if (test::ToolOnPath("pdftotext")) {
      // The new text runs over a line end: no line holds it whole.
      const std::string text = OneSpaced(grown, true);
      EXPECT_EQ(text.find(c.grown), std::string::npos) << text;
    }
    EXPECT_EQ(FoundIn(grown, c.grown, true, true), 1u);
    ReplaceCounts again;
    ASSERT_EQ(ReplaceInTurn(grown, back, c.grown, c.was, &again), 0) << yzvErrorMessage();
    EXPECT_EQ(again.replaced, 1);
    if (test::ToolOnPath("pdftotext")) {
      const std::string text = OneSpaced(back);
      EXPECT_NE(text.find(c.was), std::string::npos) << text;
      EXPECT_EQ(text.find(std::string(c.grown).substr(0, 8)), std::string::npos) << text;
    }
    for (const std::string& f : {pdf, grown, back}) std::remove(f.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
