// A footer of a sentence over a line of fields set at tab stops ("name
// <tab> page <tab> date"). Alone in its box, the sentence's line is as
// wide as the box, so nothing said the field line had not been wrapped on
// to: read as one paragraph, a lengthening Replace pulled the fields out
// of their stops into the sentence. Under a wider body the same footer
// was read as two paragraphs: the same footer set two ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

std::string FooterPdf(bool wide_body) {
  std::string content;
  if (wide_body) {
    for (int k = 0; k < 4; ++k) {
      char line[160];
      std::snprintf(line, sizeof line, "BT /F1 12 Tf 90 %d Td (%s) Tj ET\n", 140 - 14 * k,
                    k < 3 ? "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor"
                          : "incididunt ut labore.");
      content += line;
    }
  }
  content +=
      "BT /F1 12 Tf 90 48 Td (This is plain text in the footer. The next line has three fields.) Tj ET\n"
      "BT /F1 12 Tf 90 34 Td (John Greer) Tj ET\n"
      "BT /F1 12 Tf 290 34 Td (Page 4) Tj ET\n"
      "BT /F1 12 Tf 480 34 Td (1/4/2027) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

const test::WordBox* Find(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Alone in its box or under a wider body: the field line is a paragraph of
// its own, and a Replace in the sentence leaves each field at its stop.
TEST_F(ServerTest, AFieldLineSetAtTabStopsIsAParagraphOfItsOwn) {
  const bool have_pdftotext = test::ToolOnPath("pdftotext");
  for (const bool wide_body : {false, true}) {
    SCOPED_TRACE(wide_body ? "under a wider body" : "alone");
    const std::string in = WriteTemp("field_line.pdf", FooterPdf(wide_body));
    const std::string xliff = TempPath("field_line.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::vector<std::string> units = test::XliffSources(test::ReadAll(xliff));
    bool sentence = false, fields = false;
    for (const std::string& u : units) {
      sentence = sentence || u == "This is plain text in the footer. The next line has three fields.";
      fields = fields || u.rfind("John Greer", 0) == 0;
    }
    EXPECT_TRUE(sentence && fields) << test::ReadAll(xliff);
    if (have_pdftotext) {
      const std::string out = TempPath("field_line_out.pdf");
      const auto run = Run(Commands(
          "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
          "footer</Text></From><To><Text>running page footer</Text></To></Replace></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
          in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
      for (const char* word : {"John", "Greer", "Page", "4", "1/4/2027"}) {
        SCOPED_TRACE(word);
        const test::WordBox *was = Find(before, word), *now = Find(after, word);
        ASSERT_TRUE(was && now) << test::PdfText(out);
        EXPECT_NEAR(now->xMin, was->xMin, 0.5) << run.results;
        EXPECT_NEAR(now->yMin, was->yMin, 0.5) << run.results;
      }
      ASSERT_TRUE(Find(after, "running")) << test::PdfText(out);
      std::remove(out.c_str());
    }
    std::remove(in.c_str());
    std::remove(xliff.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
