// A scan with a searchable text layer (text in render mode 3 over the page
// image) edited through the command server: the layer stays unseen, and
// the page's visible and outlined text keep their own painting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "ServerFixture.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::DetailsStartingWith;
using test::HelveticaFont;
using test::MakePdf;
using test::ParseResults;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;


// A grey two-tone scan filling the page's upper half, its text layer in
// two sizes (so that the export marks a second character style), a
// visible caption and a blue outlined title below the scan.
std::string ScanPdf() {
  const std::string content =
      "q 400 0 0 400 0 400 cm /Im1 Do Q\n"
      "BT 3 Tr /F1 12 Tf 40 700 Td (Invisible words ) Tj /F1 9 Tf (read from the scan) Tj ET\n"
      "BT 3 Tr /F1 12 Tf 40 686 Td (and a second line of them here) Tj ET\n"
      "BT 0 Tr /F1 12 Tf 40 200 Td (A visible caption ) Tj /F1 9 Tf (line) Tj ET\n"
      "BT 1 Tr 2 w 0 0 1 RG /F1 20 Tf 40 150 Td (Outlined ) Tj /F1 16 Tf (title) Tj ET\n";
  const std::string pixels = "\xE0\xC0\xC0\xE0";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  Stream(pixels, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8")});
}

// The render modes the saved page draws its text in, by band: the scan's
// layer (above y 600), the caption (near 200) and the title (near 150);
// each band's modes as one text of digits, e.g. "33" for two runs.
struct Modes {
  std::string layer, caption, title;
};

Modes ModesOf(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  Modes out;
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const std::string text = e->GetTextString().ConvertToUtf8();
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    // The text's origin on the page.
    PDF::Rect box;
    if (!PDF::GetElementBBox(*e, box)) continue;
    const double y = (box.y1 + box.y2) / 2;
    const char mode = char('0' + e->GetGState()->GetTextRenderMode());
    if (y > 600) {
      out.layer += mode;
    } else if (y > 180 && y < 220) {
      out.caption += mode;
    } else if (y > 130 && y < 170) {
      out.title += mode;
    }
  }
  reader.End();
  return out;
}

// Pixels of the scan's band (where its text layer lies) that differ
// between the two renderings.
int ScanBandChanges(const testing::RenderedPage& a, const testing::RenderedPage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int changed = 0;
  for (int y = 800 - 715; y <= 800 - 675; ++y) {
    for (int x = 30; x < 380; ++x) changed += a.RGB(x, y) != b.RGB(x, y);
  }
  return changed;
}

// Every target of the export filled: the source as it is, or upper-cased
// outside the markup.
std::string FillTargets(std::string x, bool upper) {
  const std::regex unit("<source>([\\s\\S]*?)</source>\\s*<target/>");
  std::string out;
  auto at = x.cbegin();
  for (std::sregex_iterator m(x.begin(), x.end(), unit), end; m != end; ++m) {
    out.append(at, (*m)[0].first);
    std::string target = (*m)[1].str();
    if (upper) {
      bool tag = false;
      for (char& c : target) {
        if (c == '<') tag = true;
        if (!tag && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c == '>') tag = false;
      }
    }
    out += "<source>" + (*m)[1].str() + "</source>\n<target>" + target + "</target>";
    at = (*m)[0].second;
  }
  out.append(at, x.cend());
  return out;
}

TEST_F(ServerTest, AScansTextLayerStaysUnseenThroughImportAndReplace) {
  const std::string in = WriteTemp("ocr_layer.pdf", ScanPdf());
  const Modes before = ModesOf(in);
  ASSERT_EQ(before.layer.find_first_not_of('3'), std::string::npos) << before.layer;
  ASSERT_FALSE(before.layer.empty());
  ASSERT_EQ(before.caption, "00");
  ASSERT_EQ(before.title, "11");
  const testing::RenderedPage shown = testing::RenderFirstPage(ReadAll(in));
  // What the edit changed of the layer is searched, not seen: said in one
  // line for the command, however many words went in.
  struct Case {
    const char* what;
    int edit;  // 0 an unchanged import, 1 an upper-cased one, 2 a Replace
    const char* imported;
    const char* said;  // the warning in place of "OK", or null
  };
  const Case cases[] = {
      {"an unchanged import", 0, "0", nullptr},
      {"an upper-cased import", 1, "4",
       "Hidden: 2 translated units on page 1 are invisible text and are not shown: their text render mode draws them "
       "neither filled nor stroked, as a scan's text layer over its image; they change the text the page is searched "
       "and copied by"},
      {"a replace", 2, "",
       "Hidden: 1 replacement on page 1 is invisible text and is not shown: its text render mode draws it neither "
       "filled nor stroked, as a scan's text layer over its image; it changes the text the page is searched and "
       "copied by"}};
  for (const Case& c : cases) {
    const std::string xliff = TempPath("ocr_layer.xlf"), out = TempPath("ocr_layer_out.pdf");
    std::string edit;
    if (c.edit == 2) {
      edit = "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>scan</Text></From>"
             "<To><Text>page</Text></To></Replace><Replace><From><Text>caption</Text></From>"
             "<To><Text>legend</Text></To></Replace></Command>";
    } else {
      ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << c.what;
      const std::string exported = ReadAll(xliff);
      // The layer's second size is a character style of its own: the
      // import puts a style back on the text.
      ASSERT_NE(exported.find("<g id="), std::string::npos) << exported;
      std::ofstream(xliff, std::ios::binary) << FillTargets(exported, c.edit == 1);
      edit = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    }
    const auto [run, root, results] = RunParsed(Commands(edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << c.what;
    ASSERT_EQ(results.size(), 3u) << run.results;
    if (c.said) {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:15"}) << c.what << run.results;
      EXPECT_EQ(DetailsStartingWith(results[1], {"Hidden: "}), std::vector<std::string>{c.said}) << c.what;
    } else {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << c.what << run.results;
    }
    if (*c.imported) {
      EXPECT_EQ(ChildText(results[1], "Imported"), c.imported) << c.what;
    }
    const Modes after = ModesOf(out);
    EXPECT_FALSE(after.layer.empty()) << c.what;
    EXPECT_EQ(after.layer.find_first_not_of('3'), std::string::npos) << c.what << ": " << after.layer;
    EXPECT_NE(after.caption.find('0'), std::string::npos) << c.what << ": " << after.caption;
    EXPECT_EQ(after.caption.find_first_not_of('0'), std::string::npos) << c.what << ": " << after.caption;
    EXPECT_NE(after.title.find('1'), std::string::npos) << c.what << ": " << after.title;
    EXPECT_EQ(after.title.find_first_not_of('1'), std::string::npos) << c.what << ": " << after.title;
    // Drawn, the scan's band shows the scan alone, as before the edit.
    EXPECT_EQ(ScanBandChanges(shown, testing::RenderFirstPage(ReadAll(out))), 0) << c.what;
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A scan's text layer as OCR lays it on a page turned by its /Rotate: two
// lines in render mode 3 whose text matrix stands them upright as shown,
// skewed by `angle` degrees in all (the page's turn and the scan's skew),
// about the page's middle.
std::string SkewedLayerPdf(int rotate, double angle) {
  const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  std::string content = "q 792 0 0 612 0 0 cm /Im1 Do Q\n";
  const char* lines[] = {"Invisible words read from the scan", "and a second line of them here"};
  for (int i = 0; i < 2; ++i) {
    // Each line one leading (16) below the last in the text's own frame.
    const double x = 396 - 150 * c + 16 * i * s, y = 306 - 150 * s - 16 * i * c;
    char tm[160];
    std::snprintf(tm, sizeof tm, "%.5f %.5f %.5f %.5f %.3f %.3f Tm", c, s, -s, c, x, y);
    content += std::string("BT 3 Tr /F1 12 Tf ") + tm + " (" + lines[i] + ") Tj ET\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Rotate " + std::to_string(rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  Stream("\xE0\xC0\xC0\xE0", "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8")});
}

// The saved page's text: its words in drawing order, the render modes met,
// the baseline angles (degrees) of its text runs and how many baselines
// they stand on.
struct LayerText {
  std::string text, modes;
  std::vector<double> angles;
  int lines = 0;
};

LayerText LayerOf(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  LayerText out;
  std::vector<double> baselines;  // each run's distance across its baseline from the origin
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const std::string text = e->GetTextString().ConvertToUtf8();
    out.text += text;
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    const char mode = char('0' + e->GetGState()->GetTextRenderMode());
    if (out.modes.find(mode) == std::string::npos) out.modes += mode;
    const Common::Matrix2D m = e->GetCTM() * e->GetTextMatrix();
    const double a = std::atan2(m.b, m.a);
    out.angles.push_back(a * 180 / M_PI);
    const double across = m.v * std::cos(a) - m.h * std::sin(a);
    if (std::none_of(baselines.begin(), baselines.end(), [&](double b) { return std::fabs(b - across) < 2; })) {
      baselines.push_back(across);
    }
  }
  out.lines = int(baselines.size());
  reader.End();
  return out;
}

// Skewed by a few degrees off the quarter or half turn that stands them
// upright, a scan's lines on a turned page are one paragraph, as the same
// lines are on an upright page or exactly turned: one text box, one unit
// of the export (its lines in their order), and a replace that lengthens
// a word sets it in the old word's place, at the layer's skew and unseen:
// the lines stay two, each over its line of the scan.
TEST_F(ServerTest, ASkewedTextLayerOnATurnedPageIsEditedAsOneParagraph) {
  struct Case {
    int rotate;
    double angle;
  };
  const Case cases[] = {{90, 92}, {90, 88}, {270, -88}, {270, -92}, {180, 182}, {180, 178}, {90, 90}, {0, 2}};
  for (const Case& c : cases) {
    const std::string what = "/Rotate " + std::to_string(c.rotate) + ", text at " + std::to_string(int(c.angle));
    const std::string in = WriteTemp("skewed_layer.pdf", SkewedLayerPdf(c.rotate, c.angle));
    const std::string boxes = TempPath("skewed_layer_boxes.xml"), xliff = TempPath("skewed_layer.xlf"),
                      out = TempPath("skewed_layer_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage><Output>" + boxes +
                                     "</Output></Command><Command Name=\"Translate Export\"><File>" + xliff +
                                     "</File></Command>",
                                 in));
    ASSERT_EQ(run.status, 0) << what << run.results;
    const std::string listed = ReadAll(boxes);
    size_t text_boxes = 0;
    for (size_t at = listed.find("Subtype=\"Text\""); at != std::string::npos; at = listed.find("Subtype=\"Text\"", at + 1)) {
      ++text_boxes;
    }
    EXPECT_EQ(text_boxes, 1u) << what << "\n" << listed;
    const std::string exported = ReadAll(xliff);
    EXPECT_NE(exported.find("<source>Invisible words read from the scan and a second line of them here</source>"),
              std::string::npos)
        << what << "\n" << exported;
    run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>second</Text></From><To><Text>"
                       "2nd longer and longer</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
                           out + "</File></Command>",
                       in));
    ASSERT_EQ(run.status, 0) << what << run.results;
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << what << run.results;
    // The layer changed is searched, not seen: said so in place of "OK".
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:15"}) << what << run.results;
    const std::vector<std::string> said = DetailsStartingWith(results[1], {"Hidden: "});
    ASSERT_EQ(said.size(), 1u) << what << run.results;
    EXPECT_EQ(said[0].rfind("Hidden: 1 replacement on page 1 is invisible text and is not shown", 0), 0u) << said[0];
    const LayerText after = LayerOf(out);
    EXPECT_NE(after.text.find("and a 2nd longer and longer line"), std::string::npos) << what << ": " << after.text;
    EXPECT_NE(after.text.find("of them here"), std::string::npos) << what << ": " << after.text;
    EXPECT_EQ(after.modes, "3") << what;
    EXPECT_EQ(after.lines, 2) << what << ": " << after.text;
    for (double angle : after.angles) EXPECT_NEAR(std::remainder(angle - c.angle, 360.0), 0, 0.1) << what;
    for (const std::string& f : {in, boxes, xliff, out}) std::remove(f.c_str());
  }
}

// Text typed into a scan's text layer goes in as the layer is drawn,
// unseen over the scan, and the answer says so, naming the box and page;
// text typed into the visible caption shows, and is answered "OK".
TEST_F(ServerTest, TextTypedIntoAScansTextLayerIsSaidNotToShow) {
  const std::string in = WriteTemp("ocr_typed.pdf", ScanPdf());
  const testing::RenderedPage shown = testing::RenderFirstPage(ReadAll(in));
  ServerRun listed = Run(Commands(test::EditPageCommand(), in));
  ASSERT_EQ(listed.status, 0) << listed.results;
  const std::vector<std::string> oids = test::TextBoxOids(listed.results);
  ASSERT_EQ(oids.size(), 3u) << listed.results;  // the layer, the caption, the title
  struct Case {
    const char* what;
    std::string oid;
    bool layer;
  };
  const Case cases[] = {{"typed into the layer", oids[0], true}, {"typed into the caption", oids[1], false}};
  for (const Case& c : cases) {
    const std::string out = TempPath("ocr_typed_out.pdf");
    const auto [run, root, results] = RunParsed(
        Commands(test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + c.oid +
                     "\" Pos=\"0\"><Text>Typed words </Text></Command><Command Name=\"SavePDF\"><File>" + out +
                     "</File></Command>",
                 in));
    ASSERT_EQ(run.status, 0) << c.what << run.results;
    ASSERT_EQ(results.size(), 4u) << run.results;
    const Modes after = ModesOf(out);
    if (c.layer) {
      EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"Warning:15"}) << run.results;
      EXPECT_EQ(DetailsStartingWith(results[2], {"Hidden: "}),
                std::vector<std::string>{"Hidden: 12 new characters of the text box " + c.oid +
                                         " on page 1 are invisible text and are not shown: their text render mode "
                                         "draws them neither filled nor stroked, as a scan's text layer over its "
                                         "image; they are searched and copied as the page's text"})
          << run.results;
      // In the layer, unseen: the scan's band is drawn as before.
      EXPECT_EQ(after.layer.find_first_not_of('3'), std::string::npos) << after.layer;
      EXPECT_EQ(ScanBandChanges(shown, testing::RenderFirstPage(ReadAll(out))), 0);
      EXPECT_NE(LayerOf(out).text.find("Typed words Invisible words"), std::string::npos) << LayerOf(out).text;
    } else {
      EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_EQ(after.caption.find_first_not_of('0'), std::string::npos) << after.caption;
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// Words replaced throughout a scan's text layer on two pages are told in
// one line for the command, with both pages, not once for each word.
TEST_F(ServerTest, ReplacesInAScansTextLayerAreToldInOneLine) {
  const std::string content =
      "q 400 0 0 400 0 400 cm /Im1 Do Q\n"
      "BT 3 Tr /F1 12 Tf 40 700 Td (them and them read from the scan) Tj ET\n"
      "BT 3 Tr /F1 12 Tf 40 686 Td (and a second line of them here) Tj ET\n";
  const std::string page = " /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>";
  const std::string in = WriteTemp(
      "ocr_two_pages.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
               "<< /Type /Page" + page, Stream(content), HelveticaFont(),
               Stream("\xE0\xC0\xC0\xE0", "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                          "/BitsPerComponent 8"),
               "<< /Type /Page" + page}));
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>them</Text></From>"
      "<To><Text>those</Text></To></Replace></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Replaced"), "6") << run.results;
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:15"}) << run.results;
  EXPECT_EQ(DetailsStartingWith(results[1], {"Hidden: "}),
            std::vector<std::string>{"Hidden: 6 replacements on pages 1 and 2 are invisible text and are not shown: "
                                     "their text render mode draws them neither filled nor stroked, as a scan's text "
                                     "layer over its image; they change the text the page is searched and copied by"})
      << run.results;
  std::remove(in.c_str());
}

// A word of a page as pdftotext reads it, with its box (points from the
// top left of the page as shown).
struct LayerWord {
  std::string text;
  double x0, y0, x1, y1;
};

std::vector<LayerWord> LayerWords(const std::string& pdf) {
  const std::string out = test::ShellOutput("pdftotext -f 1 -l 1 -bbox '" + pdf + "' - 2>/dev/null");
  const std::regex word("<word xMin=\"([-0-9.e]+)\" yMin=\"([-0-9.e]+)\" xMax=\"([-0-9.e]+)\" yMax=\"([-0-9.e]+)\">([^<]*)</word>");
  std::vector<LayerWord> words;
  for (std::sregex_iterator m(out.begin(), out.end(), word), end; m != end; ++m) {
    words.push_back({(*m)[5].str(), std::stod((*m)[1].str()), std::stod((*m)[2].str()), std::stod((*m)[3].str()),
                     std::stod((*m)[4].str())});
  }
  return words;
}

// A scan's text layer as OCR writes it: three lines of words over the
// page's image, in render mode 3, each word at its own place (a line of
// words one show apart, a line of words each moved to by its own Td, and
// a line one show with its spaces), on a page turned by `rotate`.
std::string WordLayerPdf(int rotate) {
  const std::string content =
      "q 400 0 0 400 0 400 cm /Im1 Do Q\n"
      "BT 3 Tr /F1 12 Tf 40 700 Td (water for the soup) Tj ET\n"
      "BT 3 Tr /F1 12 Tf 40 680 Td (boil) Tj 40 0 Td (the) Tj 30 0 Td (water) Tj 50 0 Td (then) Tj 40 0 Td (add) Tj "
      "ET\n"
      "BT 3 Tr /F1 12 Tf 40 660 Td (salt and water at the end) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Rotate " + std::to_string(rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  Stream("\xE0\xC0\xC0\xE0", "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8")});
}

// The same layer as one paragraph of three lines, 14 points apart, each
// word at its own place along them.
std::string ParagraphLayerPdf(int rotate) {
  const std::string content =
      "q 400 0 0 400 0 400 cm /Im1 Do Q\n"
      "BT 3 Tr /F1 12 Tf 40 700 Td (water for the soup and) Tj ET\n"
      "BT 3 Tr /F1 12 Tf 40 686 Td (boil) Tj 40 0 Td (the) Tj 30 0 Td (water) Tj 50 0 Td (then) Tj 40 0 Td (add) Tj "
      "ET\n"
      "BT 3 Tr /F1 12 Tf 40 672 Td (salt and water at the end) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Rotate " + std::to_string(rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  Stream("\xE0\xC0\xC0\xE0", "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8")});
}

// A replace in a scan's text layer leaves each word over its word of the
// image: the new word takes the old one's place and width, every other
// word stays within half a point of where it was (before, a longer word
// pushed the rest of its line on and the box was set again smaller, so
// that search and copy no longer met the scanned words). A shorter word
// too, on upright and turned pages.
TEST_F(ServerTest, AReplaceInAScansTextLayerKeepsEveryWordAtItsPlace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    int rotate;
    const char* to;
  };
  const Case cases[] = {{0, "waterization"}, {0, "aq"}, {90, "waterization"}, {270, "waterization"}, {180, "aq"}};
  for (const Case& c : cases) {
    const std::string what = std::string("/Rotate ") + std::to_string(c.rotate) + ", water to " + c.to;
    const std::string in = WriteTemp("ocr_places.pdf", WordLayerPdf(c.rotate)), out = TempPath("ocr_places_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(
        std::string("<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From>"
                    "<Text>water</Text></From><To><Text>") +
            c.to + "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << what << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "3") << what << run.results;
    // Only the layer's own warning: nothing was set smaller or pushed.
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:15"}) << what << run.results;
    const std::vector<LayerWord> was = LayerWords(in), now = LayerWords(out);
    ASSERT_EQ(was.size(), 15u) << what;
    ASSERT_EQ(now.size(), was.size()) << what;
    std::vector<bool> taken(now.size(), false);
    for (const LayerWord& w : was) {
      const std::string wanted = w.text == "water" ? c.to : w.text;
      // The nearest word of the same text.
      int best = -1;
      double off = 1e9;
      for (size_t k = 0; k < now.size(); ++k) {
        if (taken[k] || now[k].text != wanted) continue;
        const double d = std::max({std::fabs(now[k].x0 - w.x0), std::fabs(now[k].x1 - w.x1), std::fabs(now[k].y0 - w.y0),
                                   std::fabs(now[k].y1 - w.y1)});
        if (d < off) off = d, best = int(k);
      }
      ASSERT_GE(best, 0) << what << ": " << wanted;
      taken[size_t(best)] = true;
      EXPECT_LT(off, 0.5) << what << ": " << wanted << " at " << w.x0 << ", " << w.y0;
    }
    const Modes after = ModesOf(out);
    EXPECT_EQ(after.layer.find_first_not_of('3'), std::string::npos) << what << ": " << after.layer;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Set Font Size on a scan's text layer makes the glyphs larger where they
// stand: the words keep their places and widths along the line, the words
// not set keep their boxes, and the box is not grown or pushed (before,
// every word of the page moved 9 points).
TEST_F(ServerTest, SetFontSizeInAScansTextLayerKeepsTheWordsInPlace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (int rotate : {0, 270}) {
    const std::string in = WriteTemp("ocr_size.pdf", WordLayerPdf(rotate)), out = TempPath("ocr_size_out.pdf");
    ServerRun listed = Run(Commands(test::EditPageCommand(), in));
    const std::vector<std::string> oids = test::TextBoxOids(listed.results);
    ASSERT_FALSE(oids.empty()) << listed.results;
    // The first box's first two words, "water for" of the top line.
    const auto [run, root, results] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oids[0] +
            "\" Pos=\"0\" GlyphCount=\"9\"><FontSize>18</FontSize></Command><Command Name=\"SavePDF\"><File>" + out +
            "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<LayerWord> was = LayerWords(in), now = LayerWords(out);
    ASSERT_EQ(now.size(), was.size()) << rotate;
    const bool across = rotate == 0 || rotate == 180;
    // The top line's words, by their middle across the line.
    const auto middle = [&](const LayerWord& w) { return across ? (w.y0 + w.y1) / 2 : (w.x0 + w.x1) / 2; };
    const auto soup = std::find_if(was.begin(), was.end(), [](const LayerWord& w) { return w.text == "soup"; });
    ASSERT_NE(soup, was.end());
    for (size_t k = 0; k < was.size(); ++k) {
      ASSERT_EQ(now[k].text, was[k].text) << rotate;
      // Along the line every word keeps its ends; across it only the two
      // words set larger grow.
      const double along0 = across ? now[k].x0 - was[k].x0 : now[k].y0 - was[k].y0;
      const double along1 = across ? now[k].x1 - was[k].x1 : now[k].y1 - was[k].y1;
      EXPECT_LT(std::fabs(along0), 0.5) << rotate << ": " << was[k].text;
      EXPECT_LT(std::fabs(along1), 0.5) << rotate << ": " << was[k].text;
      const double high_was = across ? was[k].y1 - was[k].y0 : was[k].x1 - was[k].x0;
      const double high = across ? now[k].y1 - now[k].y0 : now[k].x1 - now[k].x0;
      const bool set = (was[k].text == "water" || was[k].text == "for") && std::fabs(middle(was[k]) - middle(*soup)) < 2;
      if (set) {
        EXPECT_NEAR(high, high_was * 1.5, 1.0) << rotate << ": " << was[k].text;
      } else {
        EXPECT_NEAR(high, high_was, 0.5) << rotate << ": " << was[k].text;
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A page's words in the order pdftotext reads them, one blank between.
std::string WordsRead(const std::vector<LayerWord>& words) {
  std::string out;
  for (const LayerWord& w : words) out += (out.empty() ? "" : " ") + w.text;
  return out;
}

// The lines of a page's words as pdftotext reads them: words whose middles
// across the line (y on a page shown upright, x on one shown turned) lie
// within 3 points, with the line's extent along it.
struct WordLine {
  double across, from, to;
};

std::vector<WordLine> WordLines(const std::vector<LayerWord>& words, bool upright) {
  std::vector<WordLine> lines;
  for (const LayerWord& w : words) {
    const double across = upright ? (w.y0 + w.y1) / 2 : (w.x0 + w.x1) / 2;
    const double from = upright ? w.x0 : w.y0, to = upright ? w.x1 : w.y1;
    auto line = std::find_if(lines.begin(), lines.end(), [&](const WordLine& l) { return std::fabs(l.across - across) < 3; });
    if (line == lines.end()) {
      lines.push_back({across, from, to});
    } else {
      line->from = std::min(line->from, from);
      line->to = std::max(line->to, to);
    }
  }
  std::sort(lines.begin(), lines.end(), [](const WordLine& a, const WordLine& b) { return a.across < b.across; });
  return lines;
}

// How far the word stands outside every one of the lines along it (a
// word across from none: 1e9).
double OutsideLines(const LayerWord& w, const std::vector<WordLine>& lines, bool upright) {
  const double across = upright ? (w.y0 + w.y1) / 2 : (w.x0 + w.x1) / 2;
  const double from = upright ? w.x0 : w.y0, to = upright ? w.x1 : w.y1;
  double off = 1e9;
  for (const WordLine& l : lines) {
    if (std::fabs(l.across - across) >= 3) continue;
    off = std::min(off, std::max({l.from - from, to - l.to, 0.0}));
  }
  return off;
}

// Every target of the export its source with more words after it: the
// words of the source again, as far as `grow` times its length; or, for a
// `grow` below 1, its first words, as far as that share of its length.
std::string LongerTargets(std::string x, double grow) {
  const std::regex unit("<source>([\\s\\S]*?)</source>\\s*<target/>");
  std::string out;
  auto at = x.cbegin();
  for (std::sregex_iterator m(x.begin(), x.end(), unit), end; m != end; ++m) {
    out.append(at, (*m)[0].first);
    const std::string source = (*m)[1].str();
    const std::string plain = std::regex_replace(source, std::regex("<[^>]*>"), "");
    std::vector<std::string> words;
    std::istringstream read(plain);
    for (std::string w; read >> w;) words.push_back(w);
    std::string target;
    if (grow < 1) {
      for (size_t k = 0; k < words.size() && double(target.size()) < grow * double(plain.size()); ++k) {
        target += (k ? " " : "") + words[k];
      }
    } else {
      target = source;
      for (size_t k = 0; !words.empty() && plain.size() + target.size() - source.size() < grow * double(plain.size()); ++k) {
        target += " " + words[k % words.size()];
      }
    }
    out += "<source>" + source + "</source>\n<target>" + target + "</target>";
    at = (*m)[0].second;
  }
  out.append(at, x.cend());
  return out;
}

// The targets of an XLIFF file, their markup and forced breaks left out,
// one blank between each two words, in the file's order.
std::string TargetWords(const std::string& xliff) {
  const std::regex target("<target>([\\s\\S]*?)</target>");
  std::string out;
  for (std::sregex_iterator m(xliff.begin(), xliff.end(), target), end; m != end; ++m) {
    std::istringstream read(std::regex_replace((*m)[1].str(), std::regex("<[^>]*>|&#13;"), " "));
    for (std::string w; read >> w;) out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

// The words read line by line, the lines in the order `first` and `last`
// (words of the first and the last line) stand in, each line's words in
// the order `from` and `to` (two words of one line) stand in.
std::string ReadByLines(const std::vector<LayerWord>& words, bool upright, const LayerWord& first, const LayerWord& last,
                        const LayerWord& from, const LayerWord& to) {
  const auto across = [&](const LayerWord& w) { return upright ? (w.y0 + w.y1) / 2 : (w.x0 + w.x1) / 2; };
  const auto along = [&](const LayerWord& w) { return upright ? w.x0 + w.x1 : w.y0 + w.y1; };
  const double down = across(last) > across(first) ? 1 : -1, on = along(to) > along(from) ? 1 : -1;
  std::vector<LayerWord> sorted = words;
  std::sort(sorted.begin(), sorted.end(), [&](const LayerWord& a, const LayerWord& b) {
    if (std::fabs(across(a) - across(b)) >= 3) return down * across(a) < down * across(b);
    return on * along(a) < on * along(b);
  });
  return WordsRead(sorted);
}

// A translation imported into a scan's text layer is set over the old
// lines, each keeping its place with its share of the new text, fitted by
// horizontal scaling: every new word lies within the extent of one of the
// old lines, the three lines stay three and read the new text in its
// order, and the layer stays unseen. The answer says the units are hidden,
// and nothing was set smaller or pushed (before, a 30 % longer text was set
// again at 81 % and its words ran off the scanned ones). Lines that are
// units of their own and lines of one paragraph, the text longer and
// shorter, on upright and turned pages.
TEST_F(ServerTest, ATranslationImportedIntoAScansTextLayerIsSetOverItsOldLines) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    bool paragraph;  // the three lines one paragraph, else a unit each
    int rotate;
    double grow;
  };
  const Case cases[] = {{false, 0, 1.3}, {false, 270, 1.3}, {true, 0, 1.3},  {true, 270, 1.3},
                        {true, 90, 1.3}, {true, 0, 0.6},    {false, 0, 0.6}, {true, 270, 0.6}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.paragraph ? "a paragraph" : "three units") + ", /Rotate " +
                             std::to_string(c.rotate) + ", " + std::to_string(c.grow) + " times as long";
    const bool upright = c.rotate == 0 || c.rotate == 180;
    const std::string in = WriteTemp("ocr_import.pdf", c.paragraph ? ParagraphLayerPdf(c.rotate) : WordLayerPdf(c.rotate));
    const std::string xliff = TempPath("ocr_import.xlf"), out = TempPath("ocr_import_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << what << run.results;
    const std::string exported = ReadAll(xliff);
    ASSERT_EQ(std::regex_search(exported, std::regex("<source>[^<]*boil the water then add salt")), c.paragraph)
        << what << exported;
    const std::string translated = LongerTargets(exported, c.grow);
    std::ofstream(xliff, std::ios::binary) << translated;
    const auto [imported, root, results] = RunParsed(
        Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command><Command Name=\"SavePDF\"><File>" +
                     out + "</File></Command>",
                 in));
    ASSERT_EQ(imported.status, 0) << what << imported.results;
    ASSERT_EQ(results.size(), 3u) << imported.results;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:15"}) << what << imported.results;
    const std::vector<std::string> said = DetailsStartingWith(results[1], {"Hidden: "});
    ASSERT_EQ(said.size(), 1u) << what << imported.results;
    const std::vector<LayerWord> was = LayerWords(in), now = LayerWords(out);
    const std::vector<WordLine> lines = WordLines(was, upright);
    ASSERT_EQ(lines.size(), 3u) << what;
    for (const LayerWord& w : now) {
      EXPECT_LT(OutsideLines(w, lines, upright), 0.5) << what << ": " << w.text << " at " << w.x0 << ", " << w.y0;
    }
    EXPECT_EQ(WordLines(now, upright).size(), 3u) << what;
    // The old page's first and last words and the middle line's first two
    // say which way its lines and words read.
    const auto word = [&](const char* text) {
      return *std::find_if(was.begin(), was.end(), [&](const LayerWord& w) { return w.text == text; });
    };
    EXPECT_EQ(ReadByLines(now, upright, word("soup"), word("end"), word("boil"), word("add")), TargetWords(translated))
        << what;
    EXPECT_EQ(ModesOf(out).layer.find_first_not_of('3'), std::string::npos) << what;
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// Text typed into a line of a scan's text layer goes in where it is typed,
// and the line's words after it are fitted back into the line's old
// extent: the words before it and every other line's words stay within
// half a point of where they were, and the line does not run on past its
// old end (before, the box was set again and its lines ran past its foot,
// "Overset"). Typed at a line's end, the whole line takes the text in.
TEST_F(ServerTest, TextTypedIntoAScansTextLayerIsFittedIntoItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    int rotate;
    const char* before;  // the text typed goes in before this, on the middle line
    bool whole;          // the whole line takes it in
    std::vector<std::string> kept;  // the middle line's words before it
    std::string typed = "more typed";
  };
  // The last types far more than the line holds: set smaller as well as
  // narrower, each word still read whole (set narrower alone, its letters
  // stood so close that "add" read as "ad", the second "d" taken for the
  // first drawn again).
  const Case cases[] = {{0, "water then", false, {"boil", "the"}},
                        {270, "water then", false, {"boil", "the"}},
                        {0, "boil", false, {}},
                        {0, "salt", true, {}},
                        {0, "salt", true, {}, "a long run of words typed into the layer well past what its line holds and then still more words of it, many more than any line of a page could ever hold in its width"}};
  for (const Case& c : cases) {
    const std::string what = "/Rotate " + std::to_string(c.rotate) + ", before " + c.before;
    const bool upright = c.rotate == 0 || c.rotate == 180;
    const std::string in = WriteTemp("ocr_insert.pdf", WordLayerPdf(c.rotate)), out = TempPath("ocr_insert_out.pdf");
    ServerRun listed = Run(Commands(test::EditPageCommand(), in));
    const std::vector<std::string> oids = test::TextBoxOids(listed.results);
    ASSERT_FALSE(oids.empty()) << listed.results;
    const auto [copied, copy_root, copy_results] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"" + oids[0] + "\" Pos=\"0\" GlyphCount=\"1000\"/>", in));
    ASSERT_EQ(copy_results.size(), 3u) << copied.results;
    const std::string copy = ChildText(copy_results[2], "Text");
    // At the end of the middle line, where the last case types: before the
    // blank or break that ends it.
    size_t at = std::string(c.before) == "salt" ? copy.find("add") + 3 : copy.find(c.before);
    ASSERT_NE(at, std::string::npos) << copy;
    const auto [run, root, results] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oids[0] + "\" Pos=\"" + std::to_string(at) +
            "\"><Text>" + (c.whole ? " " + c.typed : c.typed + " ") + "</Text></Command><Command Name=\"SavePDF\"><File>" +
            out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << what << run.results;
    ASSERT_EQ(results.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"Warning:15"}) << what << run.results;
    const std::vector<LayerWord> was = LayerWords(in), now = LayerWords(out);
    size_t typed_words = 0;
    std::istringstream typed(c.typed);
    for (std::string w; typed >> w;) ++typed_words;
    ASSERT_EQ(now.size(), was.size() + typed_words) << what;
    const std::vector<WordLine> lines = WordLines(was, upright);
    ASSERT_EQ(lines.size(), 3u) << what;
    const WordLine& middle = lines[1];
    const auto across = [&](const LayerWord& w) { return upright ? (w.y0 + w.y1) / 2 : (w.x0 + w.x1) / 2; };
    for (const LayerWord& w : now) {
      EXPECT_LT(OutsideLines(w, lines, upright), 0.5) << what << ": " << w.text;
      // A word off the middle line, or before the typed text on it, stands
      // where it stood.
      const bool on_middle = std::fabs(across(w) - middle.across) < 3;
      if (on_middle && std::find(c.kept.begin(), c.kept.end(), w.text) == c.kept.end()) continue;
      double off = 1e9;
      for (const LayerWord& v : was) {
        if (v.text != w.text) continue;
        off = std::min(off, std::max({std::fabs(v.x0 - w.x0), std::fabs(v.x1 - w.x1), std::fabs(v.y0 - w.y0),
                                      std::fabs(v.y1 - w.y1)}));
      }
      EXPECT_LT(off, 0.5) << what << ": " << w.text << " at " << w.x0 << ", " << w.y0;
    }
    // The middle line's words in their order along it, the way its old
    // words read.
    std::vector<LayerWord> line;
    for (const LayerWord& w : now) {
      if (std::fabs(across(w) - middle.across) < 3) line.push_back(w);
    }
    const auto along = [&](const LayerWord& w) { return upright ? w.x0 + w.x1 : -(w.y0 + w.y1); };
    std::sort(line.begin(), line.end(), [&](const LayerWord& a, const LayerWord& b) { return along(a) < along(b); });
    const std::string text = WordsRead(line);
    const std::string wanted = c.whole ? "boil the water then add " + c.typed
                                       : std::string(c.before) == "boil" ? "more typed boil the water then add"
                                                                         : "boil the more typed water then add";
    EXPECT_EQ(text, wanted) << what;
    EXPECT_EQ(ModesOf(out).layer.find_first_not_of('3'), std::string::npos) << what;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  // Text that breaks its line goes in as running text, its break ending a
  // line: every word of it is there, the layer unseen.
  const std::string in = WriteTemp("ocr_insert_break.pdf", WordLayerPdf(0)), out = TempPath("ocr_insert_break_out.pdf");
  const std::vector<std::string> oids = test::TextBoxOids(Run(Commands(test::EditPageCommand(), in)).results);
  ASSERT_FALSE(oids.empty());
  const auto [run, root, results] = RunParsed(
      Commands(test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oids[0] +
                   "\" Pos=\"0\"><Text>first&#10;second </Text></Command><Command Name=\"SavePDF\"><File>" + out +
                   "</File></Command>",
               in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string read = WordsRead(LayerWords(out));
  for (const char* word : {"first", "second", "water", "soup", "boil", "add", "salt", "end"}) {
    EXPECT_NE(read.find(word), std::string::npos) << word << ": " << read;
  }
  EXPECT_EQ(ModesOf(out).layer.find_first_not_of('3'), std::string::npos);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A scan's layer whose top line is a stamp, its letters and figures set
// apart as the image shows them; a second line below it.
enum class Stamp {
  kSpaced,   // by their own spacing ("1.85 Tc", as OCR writes a stamp's letters; the page's text reads "JAN 27")
  kBlanks,   // by blanks
  kAlone,    // "#14-01" spaced out alone on its line, which pdftotext reads as one word
};

std::string StampLayerPdf(Stamp kind) {
  const std::string stamp = kind == Stamp::kSpaced ? "1.85 Tc (JA) Tj 0 Tc (N) Tj 3.2 Tc ( 2) Tj 0 Tc (7) Tj ( 1998) Tj"
                            : kind == Stamp::kBlanks ? "(J A N 2 7 1998) Tj"
                                                     : "1.85 Tc (#14-0) Tj 0 Tc (1) Tj";
  const std::string content = "q 400 0 0 400 0 400 cm /Im1 Do Q\n"
                              "BT 3 Tr /F1 11 Tf 40 700 Td " + stamp + " ET\n"
                              "BT 3 Tr /F1 11 Tf 40 680 Td (salt and water at the end) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  Stream("\xE0\xC0\xC0\xE0", "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8")});
}

// A stamp's letters set apart in a scan's layer read apart after an edit
// of their line as before it: text typed into the line goes in and the
// letters after it, fitted back into the line, keep their room scaled
// with them (before, each word's letters were set end to start, and
// pdftotext read "J A N 2 7" as "JAN 27": five words lost), far enough
// apart to be read so however much the line is squeezed. Letters read as
// one word spaced out stay one word. A translation of the line reads as
// its text, word by word: letters typed anew take no old letter's room,
// and no blank of it is squeezed away. Every word stays within the old
// lines, the layer unseen.
TEST_F(ServerTest, AStampsLettersInAScansTextLayerReadApartAfterAnEdit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    Stamp kind;
    const char* edit;     // "insert" or "import"
    const char* before;   // typed before this text of the line's copy (insert)
    const char* text;     // typed, or the stamp's translation
    const char* wanted;   // the top line as pdftotext reads it
  };
  const Case cases[] = {
      {Stamp::kSpaced, "insert", "JAN", "Zorblat ", "Zorblat J A N 2 7 1998"},
      {Stamp::kSpaced, "insert", "27", "received ", "J A N received 2 7 1998"},
      {Stamp::kSpaced, "insert", "JAN", "a stamp far longer than its line holds ",
       "a stamp far longer than its line holds J A N 2 7 1998"},
      {Stamp::kBlanks, "insert", "J", "Zorblat ", "Zorblat J A N 2 7 1998"},
      {Stamp::kAlone, "insert", "#", "No ", "No #14-01"},
      {Stamp::kSpaced, "import", nullptr, "JANUARY 27 1998 STAMPED AT THE DOOR", "JANUARY 27 1998 STAMPED AT THE DOOR"},
      {Stamp::kBlanks, "import", nullptr, "J A N 2 7 1998 STAMPED AT THE DOOR", "J A N 2 7 1998 STAMPED AT THE DOOR"},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(int(c.kind)) + ", " + c.edit + " " + c.text;
    const std::string in = WriteTemp("stamp_layer.pdf", StampLayerPdf(c.kind)), out = TempPath("stamp_layer_out.pdf");
    const std::string xliff = TempPath("stamp_layer.xlf");
    if (std::string(c.edit) == "insert") {
      const std::vector<std::string> oids = test::TextBoxOids(Run(Commands(test::EditPageCommand(), in)).results);
      ASSERT_FALSE(oids.empty()) << what;
      const auto [copied, copy_root, copy_results] = RunParsed(Commands(
          test::EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"" + oids[0] + "\" Pos=\"0\" GlyphCount=\"1000\"/>", in));
      ASSERT_EQ(copy_results.size(), 3u) << copied.results;
      const std::string copy = ChildText(copy_results[2], "Text");
      const size_t at = copy.find(c.before);
      ASSERT_NE(at, std::string::npos) << what << ": " << copy;
      const auto [run, root, results] = RunParsed(Commands(
          test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + oids[0] + "\" Pos=\"" + std::to_string(at) +
              "\"><Text>" + c.text + "</Text></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
          in));
      ASSERT_EQ(run.status, 0) << what << run.results;
      ASSERT_EQ(results.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"Warning:15"}) << what << run.results;
    } else {
      ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(exported.status, 0) << what << exported.results;
      // The stamp's unit takes the translation, the line below stays.
      std::string x = ReadAll(xliff);
      const std::regex stamp("(<source>[^<]*1998[^<]*</source>\\s*)<target/>");
      ASSERT_TRUE(std::regex_search(x, stamp)) << what << x;
      x = std::regex_replace(x, stamp, std::string("$1<target>") + c.text + "</target>");
      std::ofstream(xliff, std::ios::binary) << x;
      const auto [run, root, results] = RunParsed(
          Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command><Command Name=\"SavePDF\"><File>" +
                       out + "</File></Command>",
                   in));
      ASSERT_EQ(run.status, 0) << what << run.results;
      ASSERT_EQ(results.size(), 3u) << run.results;
      EXPECT_EQ(ChildText(results[1], "Imported"), "1") << what << run.results;
    }
    const std::vector<LayerWord> was = LayerWords(in), now = LayerWords(out);
    const std::vector<WordLine> lines = WordLines(was, true);
    ASSERT_EQ(lines.size(), 2u) << what;
    std::vector<LayerWord> top, below;
    for (const LayerWord& w : now) {
      EXPECT_LT(OutsideLines(w, lines, true), 0.5) << what << ": " << w.text << " at " << w.x0 << ", " << w.y0;
      (std::fabs((w.y0 + w.y1) / 2 - lines[0].across) < 3 ? top : below).push_back(w);
    }
    std::sort(top.begin(), top.end(), [](const LayerWord& a, const LayerWord& b) { return a.x0 < b.x0; });
    EXPECT_EQ(WordsRead(top), c.wanted) << what;
    EXPECT_EQ(WordsRead(below), "salt and water at the end") << what;
    EXPECT_EQ(ModesOf(out).layer.find_first_not_of('3'), std::string::npos) << what;
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A word of a scan's layer set with its own character spacing (OCR's way
// of fitting a word to the scan, closed up or opened a little) is
// replaced in place as any other: the new word takes the old one's box, and every
// other word of the line and the box stays over its word of the image
// (before, the line was set again, and the words after the new one moved
// on by its growth: 16 points here; on a real scan the title wrapped and
// pushed the whole page's layer 9.6 points down).
TEST_F(ServerTest, AWordSpacedByItsOwnSpacingInAScansTextLayerIsReplacedInPlace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* spacing : {"-0.28", "0.4"}) {
    const std::string content = std::string("q 400 0 0 400 0 400 cm /Im1 Do Q\n"
                                            "BT 3 Tr /F1 11 Tf 40 700 Td ") +
                                spacing +
                                " Tc (Internationa) Tj 0 Tc (l) Tj ( Council of Shipping Operators) Tj ET\n"
                                "BT 3 Tr /F1 11 Tf 40 686 Td (Agreement No. 1) Tj ET\n";
    const std::string in = WriteTemp("spaced_layer.pdf",
                                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                                              Stream(content), HelveticaFont(),
                                              Stream("\xE0\xC0\xC0\xE0", "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                                         "/ColorSpace /DeviceGray /BitsPerComponent 8")}));
    const std::string out = TempPath("spaced_layer_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>"
        "International</Text></From><To><Text>Internationaltwo</Text></To></Replace></Command><Command Name=\"SavePDF\">"
        "<File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << spacing << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << spacing << run.results;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:15"}) << spacing << run.results;
    // The old word's letters and the new word's, however pdftotext parts
    // them (letters spread past a tenth of their size read one by one),
    // are the words before "Council"; the rest stand where they stood.
    const auto split = [](const std::vector<LayerWord>& words, double* from, double* to, std::vector<LayerWord>* rest) {
      const auto council = std::find_if(words.begin(), words.end(), [](const LayerWord& w) { return w.text == "Council"; });
      *from = 1e9, *to = -1e9;
      std::string run;
      for (auto w = words.begin(); w != council; ++w) {
        *from = std::min(*from, w->x0), *to = std::max(*to, w->x1);
        run += w->text;
      }
      rest->assign(council, words.end());
      return run;
    };
    double was_from = 0, was_to = 0, now_from = 0, now_to = 0;
    std::vector<LayerWord> was, now;
    EXPECT_EQ(split(LayerWords(in), &was_from, &was_to, &was), "International") << spacing;
    EXPECT_EQ(split(LayerWords(out), &now_from, &now_to, &now), "Internationaltwo") << spacing;
    EXPECT_NEAR(now_from, was_from, 0.5) << spacing;
    EXPECT_NEAR(now_to, was_to, 0.5) << spacing;
    ASSERT_EQ(was.size(), 7u) << spacing;
    ASSERT_EQ(now.size(), was.size()) << spacing;
    for (size_t k = 0; k < was.size(); ++k) {
      EXPECT_EQ(now[k].text, was[k].text) << spacing;
      EXPECT_LT(std::max({std::fabs(now[k].x0 - was[k].x0), std::fabs(now[k].x1 - was[k].x1),
                          std::fabs(now[k].y0 - was[k].y0)}),
                0.5)
          << spacing << ": " << was[k].text;
    }
    EXPECT_EQ(ModesOf(out).layer.find_first_not_of('3'), std::string::npos) << spacing;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The corpus's rotated and skewed scan has no text layer to edit: its page
// draws one picture and nothing else (no OCR has run over it). No text box
// is the true answer there, and the edits find nothing and say so.
TEST_F(ServerTest, TheRotatedSkewedScanWithoutATextLayerHasNoTextBox) {
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("ocrmypdf-rotated_skew.pdf");
  const std::string boxes = TempPath("rotated_skew_boxes.xml");
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Document Contains Text\"/><Command Name=\"Edit Page\"><StartPage>1"
                                                       "</StartPage><Output>" + boxes + "</Output></Command><Command Name=\"Replace Text\">"
                                                       "<Replace><From><Text>the</Text></From><To><Text>THE</Text></To></Replace></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 4u) << run.results;
  EXPECT_EQ(ChildText(results[1], "HasText"), "false");
  const std::string listed = ReadAll(boxes);
  EXPECT_NE(listed.find("Type=\"Image\""), std::string::npos) << listed;
  EXPECT_EQ(listed.find("Subtype=\"Text\""), std::string::npos) << listed;
  EXPECT_EQ(ChildText(results[3], "Found"), "0") << run.results;
  std::remove(boxes.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
