// Replace Text, Translate Import, Set Font Size and Insert Text over a line
// the file drew as a code listing highlights one: each run a light fill,
// then the run under a clip of the fill's rectangle. The line above grows
// and wraps, which moves the highlighted line down: its clips and fills go
// with it, and the wrapped words, now where its fill stood, show. Where a
// run's text cannot go along (it wraps past its clip), or a wrapped line
// now lies under a fill painted after it, the answer names the hidden line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "ServerFixture.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ParseResults;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool CarryTools() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

constexpr unsigned kHighlight = 0xCCE6FF;  // the highlight's light blue

// A run of the highlighted line: a fill of its rectangle, then the run
// under a clip of the same rectangle.
std::string RunPiece(int x, int right, int y, const std::string& text) {
  const std::string box = std::to_string(x) + " " + std::to_string(y - 3) + " " + std::to_string(right - x) + " 12 re";
  return "0.8 0.9 1 rg " + box + " f q " + box + " W n 0 g BT /F1 10 Tf " + std::to_string(x) + " " +
         std::to_string(y) + " Td (" + text + ") Tj ET Q\n";
}

// Two lines of a listing: the first plain, the second highlighted run by
// run (the last run `last`, its highlight ending at `end`), then a line
// that stays plain.
std::string HighlightedListingPdf(const std::string& first, const std::string& last, int end = 330) {
  std::string content = "BT /F1 10 Tf 20 150 Td (" + first + ") Tj ET\n";
  content += RunPiece(20, 44, 138, "var") + RunPiece(44, 80, 138, "Final") + RunPiece(80, 104, 138, "int") + RunPiece(104, end, 138, last);
  content += "0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n";
  return OnePagePdf(content, CourierFont(), "360 200");
}

// A page that draws `content` through a form: a form's text is written
// back within the form's clips, in the form's order.
std::string FormPagePdf(const std::string& content) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 360 200] /Contents 4 0 R "
                        "/Resources << /XObject << /Fm0 6 0 R >> >> >>",
                        test::Stream("q 1 0 0 1 0 0 cm /Fm0 Do Q"), CourierFont(),
                        test::Stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 360 200] "
                                              "/Resources << /Font << /F1 5 0 R >> >>")});
}

// The listing drawn by a form.
std::string FormListingPdf(const std::string& first, const std::string& last) {
  std::string content = "BT /F1 10 Tf 20 150 Td (" + first + ") Tj ET\n";
  content += RunPiece(20, 44, 138, "var") + RunPiece(44, 80, 138, "Final") + RunPiece(80, 104, 138, "int") +
             RunPiece(104, 330, 138, last);
  content += "0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n";
  return FormPagePdf(content);
}

std::string ReplaceTheLonger(const std::string& in, const std::string& out) {
  return Commands(
      "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>the"
      "</Text></From><To><Text>THE longer word</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in);
}

// Pixels inside a word's box (y from the page's top, 72 dpi) that are dark,
// and that are of the highlight's colour.
struct HighlightInk {
  int dark = 0, band = 0;
};
HighlightInk HighlightInkIn(const testing::RenderedPage& r, const test::WordBox& w) {
  HighlightInk ink;
  for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
    for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned c = r.RGB(x, y);
      ink.dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
      ink.band += r.IsNear(x, y, kHighlight, 12);
    }
  }
  return ink;
}

// Every detail of the Replace Text result, one a line.
std::string ReplaceDetails(const std::string& results) {
  auto root = ParseResults(results);
  const auto all = Results(root.get());
  std::string out;
  if (all.size() < 2) return out;
  for (ezxml_t d = ezxml_child(all[1], "Detail"); d; d = d->next) out += std::string(d->txt) + "\n";
  return out;
}

TEST_F(ServerTest, AHighlightedLineMovedDownTakesItsClipsAndFillsAlong) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in =
      WriteTemp("carried_in.pdf", HighlightedListingPdf("var Level int // controls the level of print", "// marks the last box", 230));
  const std::string out = TempPath("carried_out.pdf");
  const auto run = ServerTest::Run(ReplaceTheLonger(in, out));
  ASSERT_EQ(run.status, 0) << run.results;
  // Nothing is hidden, so nothing is told hidden.
  EXPECT_EQ(ReplaceDetails(run.results).find("Hidden"), std::string::npos) << run.results;
  EXPECT_EQ(ReplaceDetails(run.results).find("Overset"), std::string::npos) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(359, 199));
  double print_top = 0, final_top = 0;
  for (const test::WordBox& w : words) {
    const HighlightInk ink = HighlightInkIn(r, w);
    // A slash or two shows in fewer dark pixels than a word.
    EXPECT_GT(ink.dark, w.text == "//" ? 0 : 3) << "\"" << w.text << "\" does not show";
    if (w.text == "print") print_top = w.yMin;
    if (w.text == "Final") final_top = w.yMin;
    // The highlighted line's words stand on their fill where they went;
    // the words wrapped from the line above stand on none.
    const bool moved = w.text == "Final" || w.text == "marks" || w.text == "box" || (w.text == "var" && w.yMin > 60);
    if (moved) {
      EXPECT_GT(ink.band, 10) << "no highlight under the moved \"" << w.text << "\"";
    }
    if (w.text == "print") {
      EXPECT_EQ(ink.band, 0) << "the old highlight is still under \"print\"";
    }
  }
  ASSERT_GT(print_top, 0) << "the first line did not wrap";
  EXPECT_GT(final_top, print_top + 8) << "the highlighted line did not move down";
  // The last run grew past the end of its highlight: the highlight reaches
  // to its new end and no further.
  for (const test::WordBox& w : words) {
    if (w.text != "box" || w.yMin < 40) continue;
    // Below the baseline "box" has no ink: the highlight shows there.
    EXPECT_TRUE(r.IsNear(int(w.xMax) - 1, int(w.yMax) - 1, kHighlight, 12)) << "the fill stops short";
    EXPECT_FALSE(r.IsNear(int(w.xMax) + 12, int((w.yMin + w.yMax) / 2), kHighlight, 12)) << "the fill runs on";
  }
  std::remove(out.c_str());
}

// What cannot go along is named: a run whose text wraps past its own clip,
// and a wrapped line now under a fill painted after it.
TEST_F(ServerTest, TextLeftOutsideItsRunClipOrUnderALaterFillIsNamed) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    std::string pdf;
    const char* said;
  };
  const Case cases[] = {
      {"a run a form draws, wrapped past its clip",
       FormListingPdf("var Level int // controls a level of print", "// marks the last box of the run"),
       "lies past the clipping that holds it"},
      // The page's reading took the runs out of their clips into the box:
      // the writer puts them back within them, and cuts what wrapped.
      {"a run of the page's own listing, wrapped past its clip",
       HighlightedListingPdf("var Level int // controls a level of print", "// marks the last box of the run"),
       "lies past the clipping that holds it"},
      {"a wrapped line under a later fill",
       OnePagePdf("BT /F1 10 Tf 20 150 Td (var Level int // controls the level of print) Tj ET\n"
                  "0.8 0.9 1 rg 20 135.5 310 12 re f\n0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n",
                  CourierFont(), "360 200"),
       "is set under a fill, picture or ornament painted over it"},
      {"a wrapped line a form draws under the next line's fill",
       FormPagePdf("BT /F1 10 Tf 20 150 Td (var Level int // controls the level of print) Tj ET\n"
                   "0.8 0.9 1 rg 20 135.5 310 12 re f\n0 g BT /F1 10 Tf 20 138 Td (var Final int // marks a last box) Tj"
                   " ET\n0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n"),
       "is set under a fill, picture or ornament painted over it"},
  };
  for (const Case& c : cases) {
    const std::string in = WriteTemp("carried_named_in.pdf", c.pdf);
    const std::string out = TempPath("carried_named_out.pdf");
    const auto run = ServerTest::Run(ReplaceTheLonger(in, out));
    ASSERT_EQ(run.status, 0) << c.name << run.results;
    const std::string said = ReplaceDetails(run.results);
    EXPECT_NE(said.find(std::string("Hidden: 1 line of the text box at 20, 156 on page 1 ") + c.said),
              std::string::npos)
        << c.name << "\n" << said;
    // A line cut by its clip is named by its words, as an overset one is.
    const std::string cut = std::string("Hidden: 1 line of the text box at 20, 156 on page 1 ") + c.said;
    const bool clipped = std::string(c.said).find("clipping") != std::string::npos;
    if (const size_t at = said.find(cut); clipped && at != std::string::npos) {
      const std::string line = said.substr(at, said.find('\n', at) - at);
      EXPECT_NE(line.find(" and is not shown: “"), std::string::npos) << line;
    }
    // And the answer is right: some word of the saved page does not show.
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    int hidden = 0;
    for (const test::WordBox& w : words) hidden += HighlightInkIn(r, w).dark <= 3;
    EXPECT_GT(hidden, 0) << c.name << ": nothing is hidden after all";
    std::remove(out.c_str());
  }
}

// The slide of a code listing: its highlighted line pushed down by the
// line above it shows with its highlight, the wrapped end of that line
// shows, and the one line still cut by its run's clip (the end of a
// comment wrapped below it) is named.
TEST_F(ServerTest, ACodeSlidesHighlightedLineShowsWhereItMoved) {
  KYV_REQUIRE_CORPUS();
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = testing::CorpusPath("pdfcpu-GoForOptimization.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << "not in the corpus";
  const std::string out = TempPath("carried_slide_out.pdf");
  const auto run = ServerTest::Run(ReplaceTheLonger(in, out));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(ReplaceDetails(run.results).find("Hidden: 1 line of the text box at 263, 109 on page 7 lies past the clipping"),
            std::string::npos)
      << run.results;
  const std::string pdf = ReadAll(out);
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(72);
  const testing::RenderedPage r = testing::DrawPage(draw, doc.GetPage(7), PDF::PDFDraw::kRGB);
  ASSERT_TRUE(r.Inside(700, 500));
  int checked = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page != 6) continue;
    const bool highlighted = w.text == "FinalBox" || w.text == "Captures" || w.text == "commenced";
    if (!highlighted && w.text != "off" && w.text != "printing") continue;
    if (w.text == "printing" && w.xMin > 150) continue;  // the one in the comment's middle
    // Green, purple or black text: dark in some channel.
    int inked = 0;
    for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
      for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
        if (!r.Inside(x, y)) continue;
        const unsigned c = r.RGB(x, y);
        inked += std::min({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}) < 0x90;
      }
    }
    EXPECT_GT(inked, 3) << "\"" << w.text << "\" does not show";
    if (highlighted) {
      EXPECT_TRUE(r.IsNear(int(w.xMax) + 1, int(w.yMax) - 1, 0xE8F2FE, 10)) << "no highlight by \"" << w.text << "\"";
    }
    ++checked;
  }
  EXPECT_GE(checked, 5) << "the words looked for are not all on page 7";
  std::remove(out.c_str());
}

// Each unit's target: its source changed by `change` (the inline tags
// kept as they stand).
std::string TargetsBy(std::string x, const std::function<std::string(const std::string&)>& change) {
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    x.replace(target, 9, "<target>" + change(x.substr(at + 8, end - at - 8)) + "</target>");
  }
  return x;
}

// The text upper-cased outside its tags and entities.
std::string Upper(const std::string& source) {
  std::string out;
  bool in_tag = false;
  for (char c : source) {
    if (c == '<' || c == '&') in_tag = true;
    out += in_tag ? c : char(std::toupper(static_cast<unsigned char>(c)));
    if (c == '>' || c == ';') in_tag = false;
  }
  return out;
}

// Translate Export of `in`, each unit's target its source upper-cased (the
// one holding `longer` with " AND SO ON AT LENGTH" after it), then Import
// and Save to `out`.
ServerRun TranslateUpper(const std::function<ServerRun(const std::string&)>& run_xml, const std::string& in,
                         const std::string& out, const std::string& longer) {
  const std::string xliff = TempPath("carried_units.xlf");
  const ServerRun exported = run_xml(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  if (exported.status != 0) return exported;
  const std::string targets = TargetsBy(ReadAll(xliff), [&](const std::string& source) {
    return Upper(source) + (source.find(longer) != std::string::npos ? " AND SO ON AT LENGTH" : "");
  });
  std::ofstream(xliff, std::ios::binary) << targets;
  const ServerRun run = run_xml(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  std::remove(xliff.c_str());
  return run;
}

// Every detail of the result of the command at `index`, one a line.
std::string DetailsOf(const std::string& results, size_t index) {
  auto root = ParseResults(results);
  const auto all = Results(root.get());
  std::string out;
  if (all.size() <= index) return out;
  for (ezxml_t d = ezxml_child(all[index], "Detail"); d; d = d->next) out += std::string(d->txt) + "\n";
  return out;
}

// The listing's words after an edit that wrapped its first line: each
// shows; the highlighted line's stand on their highlight, below the
// wrapped words, which stand on none (the old highlight left behind would
// be under them), and the highlight still reaches to `end` (72 dpi).
void ExpectHighlightCarried(const std::string& pdf, const char* name, const std::string& wrapped, int end) {
  const std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(pdf));
  ASSERT_TRUE(r.Inside(359, 199)) << name;
  double wrapped_foot = 0, final_top = 0, final_foot = 0;
  for (const test::WordBox& w : words) {
    const HighlightInk ink = HighlightInkIn(r, w);
    EXPECT_GT(ink.dark, w.text == "//" ? 0 : 3) << name << ": \"" << w.text << "\" does not show";
    std::string upper = w.text;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "FINAL") {
      final_top = w.yMin;
      final_foot = w.yMax;
    }
    const bool highlighted = upper == "FINAL" || upper == "MARKS" || upper == "LAST" || upper == "BOX";
    if (highlighted) {
      EXPECT_GT(ink.band, 10) << name << ": no highlight under the moved \"" << w.text << "\"";
    }
    if (w.text == wrapped) {
      wrapped_foot = w.yMax;
      EXPECT_EQ(ink.band, 0) << name << ": the old highlight is still under \"" << w.text << "\"";
    }
  }
  ASSERT_GT(wrapped_foot, 0) << name << ": the first line did not wrap";
  EXPECT_GT(final_top, wrapped_foot - 0.5) << name << ": the highlighted line did not move below the wrapped words";
  EXPECT_TRUE(r.IsNear(end - 3, int(final_foot) - 1, kHighlight, 12)) << name << ": the highlight stops short";
  EXPECT_FALSE(r.IsNear(end + 6, int(final_foot) - 1, kHighlight, 12)) << name << ": the highlight runs on";
}

// A translation that wraps the listing's first line pushes the highlighted
// line down: the line's text, set anew, shows on its highlight where it
// went, on the page's own listing and on one a form draws.
TEST_F(ServerTest, ATranslatedListingsHighlightedLineShowsWithItsHighlight) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    std::string pdf;
    int end;  // where the highlight ends across
  };
  const Case cases[] = {
      {"the page's own listing",
       HighlightedListingPdf("var Level int // controls the level of print", "// marks the last box", 230), 230},
      {"a form's listing", FormListingPdf("var Level int // controls the level of print", "// marks the last box"), 330},
  };
  for (const Case& c : cases) {
    const std::string in = WriteTemp("carried_tr_in.pdf", c.pdf);
    const std::string out = TempPath("carried_tr_out.pdf");
    const auto run = TranslateUpper([&](const std::string& xml) { return Run(xml); }, in, out, "controls");
    ASSERT_EQ(run.status, 0) << c.name << run.results;
    const std::string said = DetailsOf(run.results, 1);
    EXPECT_EQ(said.find("Hidden"), std::string::npos) << c.name << "\n" << said;
    ExpectHighlightCarried(out, c.name, "LENGTH", c.end);
    std::remove(out.c_str());
  }
}

// A translation that wraps the highlighted line itself sets its text in
// the place of one of its runs: that run's clip and highlight take in the
// lines it wrapped onto, all of whose text is its own, and every word
// shows on the highlight.
TEST_F(ServerTest, AHighlightedLineTranslatedLongerKeepsItsWrappedLinesOnItsHighlight) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in =
      WriteTemp("carried_wrap_in.pdf", FormListingPdf("var Level int // controls the level", "// marks the last box"));
  const std::string out = TempPath("carried_wrap_out.pdf");
  const auto run = TranslateUpper([&](const std::string& xml) { return Run(xml); }, in, out, "marks");
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string said = DetailsOf(run.results, 1);
  EXPECT_EQ(said.find("Hidden"), std::string::npos) << said;
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(359, 199));
  double final_top = 0, length_top = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    const HighlightInk ink = HighlightInkIn(r, w);
    EXPECT_GT(ink.dark, w.text == "//" ? 0 : 3) << "\"" << w.text << "\" does not show";
    if (w.text == "FINAL") final_top = w.yMin;
    if (w.text == "LENGTH") length_top = w.yMin;
    if (w.text == "FINAL" || w.text == "MARKS" || w.text == "LENGTH") {
      EXPECT_GT(ink.band, 10) << "no highlight under \"" << w.text << "\"";
    }
  }
  ASSERT_GT(final_top, 0);
  EXPECT_GT(length_top, final_top + 8) << "the highlighted line did not wrap";
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// Set Font Size and Insert Text that wrap the listing's first line do the
// same through the server's text commands.
TEST_F(ServerTest, ATextCommandThatWrapsALineTakesTheHighlightBelowAlong) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string first = "var Level int // controls the level of print";
  const std::string in = WriteTemp("carried_cmd_in.pdf", FormListingPdf(first, "// marks the last box"));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  struct Case {
    const char* name;
    std::string command;
    std::string wrapped;  // a word the wrap took onto a line of its own
  };
  const Case cases[] = {
      {"Set Font Size",
       "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"" + std::to_string(first.size()) +
           "\"><FontSize>12</FontSize></Command>",
       "print"},
      {"Insert Text",
       "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>longer words and </Text></Command>", "print"},
  };
  for (const Case& c : cases) {
    const std::string out = TempPath("carried_cmd_out.pdf");
    const auto run = Run(Commands(test::EditPageCommand(1) + c.command + "<Command Name=\"SavePDF\"><File>" + out +
                                      "</File></Command>",
                                  in));
    ASSERT_EQ(run.status, 0) << c.name << run.results;
    const std::string said = DetailsOf(run.results, 2);
    EXPECT_EQ(said.find("Hidden"), std::string::npos) << c.name << "\n" << said;
    ExpectHighlightCarried(out, c.name, c.wrapped, 330);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// The listing with its second line's runs each under a clip of its own
// and no highlight: the page's reading takes the runs out of their clips
// into the box, and the writer puts them back within them.
std::string BareClipsListingPdf() {
  std::string content = "BT /F1 10 Tf 20 150 Td (var Level int // controls the level of print) Tj ET\n";
  for (const auto& [x, right, text] : {std::tuple{20, 44, "var"}, {44, 80, "Final"}, {80, 104, "int"},
                                       {104, 230, "// marks a last box"}}) {
    const std::string box = std::to_string(x) + " 135 " + std::to_string(right - x) + " 12 re";
    content += "q " + box + " W n 0 g BT /F1 10 Tf " + std::to_string(x) + " 138 Td (" + text + ") Tj ET Q\n";
  }
  content += "0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n";
  return OnePagePdf(content, CourierFont(), "360 200");
}

// A line drawn run by run under clips with no backdrop, pushed down by the
// line above it, takes its clips along: every word of the page shows.
TEST_F(ServerTest, ALineOfBareRunClipsPushedDownShows) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("carried_bare_in.pdf", BareClipsListingPdf());
  const std::string out = TempPath("carried_bare_out.pdf");
  const auto run = ServerTest::Run(ReplaceTheLonger(in, out));
  ASSERT_EQ(run.status, 0) << run.results;
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(359, 199));
  double print_foot = 0, final_top = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    EXPECT_GT(HighlightInkIn(r, w).dark, w.text == "//" ? 0 : 3) << "\"" << w.text << "\" does not show";
    if (w.text == "print") print_foot = w.yMax;
    if (w.text == "Final") final_top = w.yMin;
  }
  ASSERT_GT(print_foot, 0) << "the first line did not wrap";
  EXPECT_GT(final_top, print_foot - 0.5) << "the clipped line did not move down";
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A highlight the file drew before the line's first run (an indent), under
// a clip of its own that holds no text or under none, goes down with the
// runs after it: left behind, it was painted over the wrapped words now in
// its place.
TEST_F(ServerTest, AHighlightedIndentGoesWithItsLine) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* name;
    const char* indent;
  } cases[] = {
      {"under a clip of its own", "0.8 0.9 1 rg 20 135 24 12 re f q 20 135 24 12 re W n Q\n"},
      {"under no clip", "0.8 0.9 1 rg 20 135 24 12 re f\n"},
  };
  for (const auto& c : cases) {
    std::string content = "BT /F1 10 Tf 20 150 Td (var Level int // controls the level of print) Tj ET\n";
    content += c.indent;
    content += RunPiece(44, 80, 138, "Final") + RunPiece(80, 104, 138, "int") + RunPiece(104, 230, 138, "// marks a last box");
    content += "0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n";
    const std::string in = WriteTemp("carried_indent_in.pdf", OnePagePdf(content, CourierFont(), "360 200"));
    const std::string out = TempPath("carried_indent_out.pdf");
    const auto run = TranslateUpper([&](const std::string& xml) { return Run(xml); }, in, out, "controls");
    ASSERT_EQ(run.status, 0) << c.name << run.results;
    const std::string said = DetailsOf(run.results, 1);
    EXPECT_EQ(said.find("Hidden"), std::string::npos) << c.name << "\n" << said;
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(r.Inside(359, 199));
    double final_foot = 0;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      const HighlightInk ink = HighlightInkIn(r, w);
      EXPECT_GT(ink.dark, w.text == "//" ? 0 : 3) << c.name << ": \"" << w.text << "\" does not show";
      if (w.text == "ON" || w.text == "AT") {
        EXPECT_EQ(ink.band, 0) << c.name << ": the indent's highlight is still under \"" << w.text << "\"";
      }
      if (w.text == "FINAL") final_foot = w.yMax;
    }
    ASSERT_GT(final_foot, 0) << c.name;
    EXPECT_TRUE(r.IsNear(22, int(final_foot) - 1, kHighlight, 12)) << c.name << ": no highlight under the line's indent";
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
}

// The code slide translated: the comment above the highlighted line wraps,
// which pushes it down; the highlighted line, set anew, shows on its
// highlight where it went, all of its two lines.
TEST_F(ServerTest, ATranslatedCodeSlidesHighlightedLineShowsWhereItMoved) {
  KYV_REQUIRE_CORPUS();
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = testing::CorpusPath("pdfcpu-GoForOptimization.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << "not in the corpus";
  const std::string out = TempPath("carried_slide_tr_out.pdf");
  const auto run = TranslateUpper([&](const std::string& xml) { return Run(xml); }, in, out, "controls the level");
  ASSERT_EQ(run.status, 0) << run.results;
  // The box of the two lines is not said hidden: nothing of it is.
  const std::string said = DetailsOf(run.results, 1);
  EXPECT_EQ(said.find("Hidden: 1 line of the text box at 119, 404 on page 7"), std::string::npos) << said;
  const std::string pdf = ReadAll(out);
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(72);
  const testing::RenderedPage r = testing::DrawPage(draw, doc.GetPage(7), PDF::PDFDraw::kRGB);
  ASSERT_TRUE(r.Inside(700, 500));
  double length_foot = 0, final_top = 0;
  int checked = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page != 6) continue;
    if (w.text == "LENGTH") length_foot = w.yMax;
    const bool highlighted = w.text == "FINALBOX" || w.text == "CAPTURES" || w.text == "COMMENCED";
    if (!highlighted) continue;
    if (w.text == "FINALBOX") final_top = w.yMin;
    int inked = 0;
    for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
      for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
        if (!r.Inside(x, y)) continue;
        const unsigned c = r.RGB(x, y);
        inked += std::min({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}) < 0x90;
      }
    }
    EXPECT_GT(inked, 3) << "\"" << w.text << "\" does not show";
    EXPECT_TRUE(r.IsNear(int(w.xMax) + 1, int(w.yMax) - 1, 0xE8F2FE, 10)) << "no highlight by \"" << w.text << "\"";
    ++checked;
  }
  EXPECT_GE(checked, 3) << "the words looked for are not all on page 7";
  ASSERT_GT(length_foot, 0) << "the comment above did not wrap";
  EXPECT_GT(final_top, length_foot - 0.5) << "the highlighted line did not move below the wrapped comment";
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
