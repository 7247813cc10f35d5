// A Type 3 font with no resources of its own draws its glyphs with those of
// the page showing it: an edited page, written anew, keeps what the glyphs
// draw with however the resources are arranged, and the pages not edited
// still draw theirs as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CommandLine.h"
#include "support/PdfText.h"
#include "FindFixture.h"

namespace kyv::Qestra::type3_resources_test {
namespace {

bool Tools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("pdftoppm"); }

std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The Type 3 font of the fixtures, object 5: "a" and "c" are solid blocks,
// "b" shows a letter in whatever font the resources in force name /G. Its
// glyph procedures are objects 7 to 10.
std::string Type3Font() {
  std::string unused;  // the codes from 33 to 96
  for (int code = 33; code < 97; ++code) unused += "0 ";
  return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
         " /CharProcs << /a 7 0 R /b 8 0 R /c 9 0 R /space 10 0 R >>"
         " /Encoding << /Type /Encoding /Differences [32 /space 97 /a /b /c] >>"
         " /FirstChar 32 /LastChar 99 /Widths [0.3 " + unused + "0.6 0.6 0.6] >>";
}

std::vector<std::string> Glyphs() {
  return {Stream("0.6 0 0 0 0.5 0.7 d1 0.05 0 0.45 0.7 re f"), Stream("0.6 0 d0 BT /G 0.9 Tf (b) Tj ET"),
          Stream("0.6 0 0 0 0.5 0.5 d1 0.05 0 0.45 0.5 re f"), Stream("0.3 0 0 0 0 0 d1")};
}

// One page whose resources, naming the Type 3 font /T3 and Helvetica /G,
// sit on the page tree's root only; a small square in its corner.
std::string InheritedResourcesPdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /T3 5 0 R /G 6 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 4 0 R >>",
      Stream("0 0 4 4 re f BT 10 20 Td /T3 14 Tf (abc cab) Tj ET"),
      Type3Font(),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (const std::string& g : Glyphs()) objects.push_back(g);
  return ::kyv::testing::PdfFromObjects(objects);
}

// One page drawing a form whose resources name the Type 3 font /T3 and
// Helvetica /G (object 11); the form draws a small square in the corner
// and the text, the page nothing else.
std::string FormPdf() {
  const std::string form = "0 0 4 4 re f BT 10 20 Td /T3 14 Tf (abc cab) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 4 0 R"
      " /Resources << /XObject << /Fm0 11 0 R >> >> >>",
      Stream("q /Fm0 Do Q"),
      Type3Font(),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (const std::string& g : Glyphs()) objects.push_back(g);
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 300 50]"
                    " /Resources << /Font << /T3 5 0 R /G 6 0 R >> >> /Length " +
                    std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  return ::kyv::testing::PdfFromObjects(objects);
}

// One page whose own resources hold the Type 3 font itself, not a
// reference to it; a small square in its corner.
std::string DirectFontPdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 4 0 R"
      " /Resources << /Font << /T3 " + Type3Font() + " /G 6 0 R >> >> >>",
      Stream("0 0 4 4 re f BT 10 20 Td /T3 14 Tf (abc cab) Tj ET"),
      "null",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (const std::string& g : Glyphs()) objects.push_back(g);
  return ::kyv::testing::PdfFromObjects(objects);
}

// Two pages sharing the Type 3 font, each with resources of its own: /G is
// Helvetica on page 1 and Courier on page 2 (objects 11 to 13). `second`
// is page 2's resources, `resources` page 1's. Object 14 is a font
// dictionary holding another such font itself, object 15 a graphics state.
std::string SharedFontPdf(const std::string& second = "<< /Font << /T3 5 0 R /G 13 0 R >> >>",
                          const std::string& first = "BT 10 20 Td /T3 14 Tf (abc cab) Tj ET",
                          const std::string& resources = "<< /Font << /T3 5 0 R /G 6 0 R >> >>") {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 11 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 4 0 R /Resources " + resources + " >>",
      Stream(first),
      Type3Font(),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (const std::string& g : Glyphs()) objects.push_back(g);
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 12 0 R /Resources " + second +
                    " >>");
  objects.push_back(Stream("BT 10 20 Td /T3 14 Tf (bbb) Tj ET"));
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  objects.push_back("<< /T3 " + Type3Font() + " /G 6 0 R >>");
  objects.push_back("<< /Type /ExtGState /CA 1 >>");
  return ::kyv::testing::PdfFromObjects(objects);
}

// Page `page` (from 1) rendered in grey at 144 dpi, two pixels a point.
struct Gray {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
Gray Render(const std::string& pdf, int page) {
  const std::string base = pdf + ".p" + std::to_string(page);
  const std::string n = std::to_string(page);
  Gray g;
  if (std::system(("pdftoppm -q -gray -r 144 -f " + n + " -l " + n + " -singlefile '" + pdf + "' '" + base + "'")
                      .c_str()) != 0) {
    return g;
  }
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> g.width >> g.height >> max;
  in.get();
  g.pixels.resize(size_t(std::max(0, g.width)) * size_t(std::max(0, g.height)));
  in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
  std::remove((base + ".pgm").c_str());
  return g;
}

// The dark pixels in the box of points [x0, x1) by [y0, y1), y from the top.
int Ink(const Gray& g, double x0, double x1, double y0, double y1) {
  int dark = 0;
  for (int y = int(y0 * 2); y < int(y1 * 2) && y < g.height; ++y) {
    for (int x = int(x0 * 2); x < int(x1 * 2) && x < g.width; ++x) dark += g.At(x, y) < 128;
  }
  return dark;
}

// The pixels of the box that differ between the two renderings.
int Differing(const Gray& a, const Gray& b, double x0, double x1, double y0, double y1) {
  if (a.width != b.width || a.height != b.height) return -1;
  int differ = 0;
  for (int y = int(y0 * 2); y < int(y1 * 2) && y < a.height; ++y) {
    for (int x = int(x0 * 2); x < int(x1 * 2) && x < a.width; ++x) differ += a.At(x, y) != b.At(x, y);
  }
  return differ;
}

// Everything a page's dictionary reaches, references followed (its parent
// aside), streams by their decoded data: equal texts, equal pages.
void Describe(SDF::Obj* obj, std::set<SDF::Obj*>& seen, std::string& out) {
  obj = xqObjDirect(obj);
  if (xqObjIsNull(obj)) {
    out += "null ";
    return;
  }
  if (obj->IsName()) {
    out += std::string("/") + obj->GetName() + " ";
  } else if (obj->IsNumber()) {
    out += std::to_string(obj->GetNumber()) + " ";
  } else if (obj->IsBool()) {
    out += obj->GetBool() ? "true " : "false ";
  } else if (obj->IsString()) {
    out += "(" + std::string(reinterpret_cast<const char*>(obj->GetBuffer()), obj->Size()) + ") ";
  } else if (obj->IsArray()) {
    out += "[ ";
    for (size_t i = 0; i < size_t(obj->Size()); ++i) Describe(obj->GetAt(i), seen, out);
    out += "] ";
  } else if (obj->IsDict() || obj->IsStream()) {
    if (!seen.insert(obj).second) {
      out += "<seen> ";
      return;
    }
    std::map<std::string, SDF::Obj*> entries;
    for (auto it = obj->DictBegin(); it != obj->DictEnd(); ++it) entries[it->first->GetName()] = it->second;
    out += "<< ";
    for (const auto& [key, value] : entries) {
      // The engine marks the fonts it has read.
      if (key == "KyvFont") continue;
      if (key == "Parent" || key == "Length" || key == "Filter" || key == "DecodeParms") continue;
      out += "/" + key + " ";
      Describe(value, seen, out);
    }
    out += ">> ";
    if (obj->IsStream()) {
      std::string data;
      xqStreamReadDecoded(obj, &data, 1 << 20);
      out += "stream(" + data + ") ";
    }
  }
}

std::string PageGraph(const std::string& pdf, int page) {
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  std::set<SDF::Obj*> seen;
  std::string out;
  Describe(doc.GetPage(page).GetSDFObj(), seen, out);
  return out;
}

// The letters in a row, spaces aside.
std::string Letters(const std::string& pdf, int page) {
  std::string text = test::PdfText(pdf, page, page), out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// The first word's "b" stands from x 18.4 to 26.8, its letter 20 to 30 pt
// from the top of the 50 pt page; nothing but the glyph's /G font inks it.
constexpr double kBX0 = 18.4, kBX1 = 26.8, kBY0 = 15, kBY1 = 32;

// Deletes the page's first drawing (in a form or not) and saves.
void DeleteFirstPath(const std::string& in, const std::string& out) {
  XQDoc* doc = xqDocOpen(in.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* square = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !square; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) square = v;
  }
  ASSERT_NE(square, nullptr);
  ASSERT_EQ(xqPageDeleteObject(page, square), 0);
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A replace writes the text anew; deleting the square rewrites the page
// (or the form) without touching its text. The resources the glyphs drew
// with are inherited from the page tree, or the form's own, or hold the
// font itself.
TEST(Type3ResourcesTest, AnEditKeepsTheGlyphFontsOfPageTreeAndFormResources) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  const std::vector<std::pair<std::string, std::string>> arrangements = {
      {"inherited", InheritedResourcesPdf()}, {"in a form", FormPdf()}, {"font held directly", DirectFontPdf()}};
  for (const auto& [arrangement, pdf] : arrangements) {
    const std::string in = Temp("type3_inherited.pdf"), out = Temp("type3_inherited_out.pdf");
    std::ofstream(in, std::ios::binary) << pdf;
    const Gray before = Render(in, 1);
    ASSERT_GT(Ink(before, kBX0, kBX1, kBY0, kBY1), 10) << "the fixture's b draws nothing";
    ASSERT_GT(Ink(before, 0, 4, 46, 50), 10);
    for (const bool replace : {true, false}) {
      SCOPED_TRACE(arrangement + (replace ? ", replace" : ", delete the square"));
      if (replace) {
        ReplaceCounts counts;
        ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cab", "bac", false, true, false}}, ReplaceSettings{}, &counts), 0)
            << yzvErrorMessage();
        EXPECT_EQ(counts.replaced, 1);
      } else {
        DeleteFirstPath(in, out);
      }
      EXPECT_EQ(Letters(out, 1), replace ? "abcbac" : "abccab");
      const Gray after = Render(out, 1);
      EXPECT_EQ(Ink(after, 0, 4, 46, 50) > 10, replace);
      EXPECT_GT(Ink(after, kBX0, kBX1, kBY0, kBY1), 10) << "the b of the word not replaced lost its font";
      EXPECT_EQ(Differing(before, after, kBX0, kBX1, kBY0, kBY1), 0);
      // The new word's b, where the c stood.
      if (replace) { EXPECT_GT(Ink(after, 39.4, 47.8, kBY0, 22), 2) << "the new word's b draws nothing"; }
    }
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// Page 1 is edited, page 2 is not: page 2 draws its b in Courier as before
// and keeps its objects as they were, page 1 its b in Helvetica. Where page
// 2 names the same /G the font stays one; where it lacks /G its b stays
// blank as it was.
TEST(Type3ResourcesTest, AFontSharedWithPagesOfOtherResourcesIsNotChangedUnderThem) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  struct Case {
    const char* what;
    std::string second;  // page 2's resources
    bool copied;         // whether page 1 takes a font of its own
    std::string first = "<< /Font << /T3 5 0 R /G 6 0 R >> >>";
  };
  const std::vector<Case> cases = {
      {"Courier on page 2", "<< /Font << /T3 5 0 R /G 13 0 R >> >>", true},
      {"no /G on page 2", "<< /Font << /T3 5 0 R >> >>", true},
      {"the same fonts", "<< /Font << /T3 5 0 R /G 6 0 R >> >>", false},
      {"one font dictionary holding the font itself, more on page 2",
       "<< /Font 14 0 R /ExtGState << /GS1 15 0 R >> >>", true, "<< /Font 14 0 R >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("type3_shared.pdf"), out = Temp("type3_shared_out.pdf");
    std::ofstream(in, std::ios::binary)
        << SharedFontPdf(c.second, "BT 10 20 Td /T3 14 Tf (abc cab) Tj ET", c.first);
    const Gray first = Render(in, 1), second = Render(in, 2);
    const std::string graph = PageGraph(in, 2);
    ReplaceSettings settings;
    settings.last_page = 0;
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cab", "bac", false, true, false}}, settings, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(Letters(out, 1), "abcbac");
    const Gray first_after = Render(out, 1), second_after = Render(out, 2);
    EXPECT_GT(Ink(first_after, kBX0, kBX1, kBY0, kBY1), 10) << "page 1's b lost its font";
    EXPECT_EQ(Differing(first, first_after, kBX0, kBX1, kBY0, kBY1), 0) << "page 1's b changed";
    // Page 2's three b's, from x 10 to 35.2.
    EXPECT_EQ(Differing(second, second_after, 8, 40, kBY0, kBY1), 0) << "page 2's b changed";
    // A font page 2 draws alike may take page 1's resources; one it draws
    // otherwise is left as it was.
    if (c.copied) { EXPECT_EQ(PageGraph(out, 2), graph) << "page 2's objects changed"; }
    const std::string dump = ::kyv::testing::RunCommand("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
    size_t fonts = 0;
    for (size_t at = 0; (at = dump.find("/Subtype /Type3", at)) != std::string::npos; ++at) ++fonts;
    // The font the pages show, and its copy (the save leaves out the other).
    if (!dump.empty()) { EXPECT_EQ(fonts, c.copied ? 2u : 1u); }
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// Page 1 edited and saved twice in one session, then its text replaced:
// each writing keeps its b in Helvetica and page 2's in Courier.
TEST(Type3ResourcesTest, APageWrittenAgainKeepsItsOwnCopyOfTheFont) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  const std::string in = Temp("type3_again.pdf"), once = Temp("type3_again_1.pdf"), twice = Temp("type3_again_2.pdf");
  std::ofstream(in, std::ios::binary)
      << SharedFontPdf("<< /Font << /T3 5 0 R /G 13 0 R >> >>",
                       "0 0 4 4 re f 5 0 4 4 re f BT 10 20 Td /T3 14 Tf (abc cab) Tj ET");
  const Gray first = Render(in, 1), second = Render(in, 2);
  const std::string graph = PageGraph(in, 2);
  XQDoc* doc = xqDocOpen(in.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  for (const std::string& out : {once, twice}) {
    XQVisual* square = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v && !square; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) square = v;
    }
    ASSERT_NE(square, nullptr);
    ASSERT_EQ(xqPageDeleteObject(page, square), 0);
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  }
  xqPageRelease(page);
  xqDocFree(doc);
  const std::string replaced = Temp("type3_again_3.pdf");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(twice, replaced, {{"cab", "bac", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  for (const std::string& out : {once, twice, replaced}) {
    SCOPED_TRACE(out);
    const Gray first_after = Render(out, 1), second_after = Render(out, 2);
    EXPECT_GT(Ink(first_after, kBX0, kBX1, kBY0, kBY1), 10) << "page 1's b lost its font";
    EXPECT_EQ(Differing(first, first_after, kBX0, kBX1, kBY0, kBY1), 0) << "page 1's b changed";
    EXPECT_EQ(Differing(second, second_after, 8, 40, kBY0, kBY1), 0) << "page 2's b changed";
    EXPECT_EQ(PageGraph(out, 2), graph) << "page 2's objects changed";
  }
  for (const std::string& f : {in, once, twice, replaced}) std::remove(f.c_str());
}

// Page 1's resources differ from page 2's (a graphics state more); page 3
// names Helvetica only, through a font dictionary of its own (object 18),
// though its content shows /T3: its b's draw nothing until something names
// the font there. Courier is object 19.
std::string FontShownLaterPdf() {
  const std::string text = "0 0 4 4 re f BT 10 20 Td /T3 14 Tf (abc cab) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 11 0 R 13 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 4 0 R /Resources 15 0 R >>",
      Stream(text),
      Type3Font(),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  for (const std::string& g : Glyphs()) objects.push_back(g);
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 12 0 R /Resources 16 0 R >>");
  objects.push_back(Stream(text));
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 14 0 R /Resources 17 0 R >>");
  objects.push_back(Stream("BT 10 20 Td /T3 14 Tf (bbb) Tj ET"));
  objects.push_back("<< /Font << /T3 5 0 R /G 6 0 R >> /ExtGState << /GS1 20 0 R >> >>");
  objects.push_back("<< /Font << /T3 5 0 R /G 6 0 R >> >>");
  objects.push_back("<< /Font 18 0 R >>");
  objects.push_back("<< /G 6 0 R >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  objects.push_back("<< /Type /ExtGState /CA 1 >>");
  return ::kyv::testing::PdfFromObjects(objects);
}

// Deletes the first drawing of page `index` (from 0) and saves.
void DeleteFirstPathOf(XQDoc* doc, int index, const std::string& out) {
  XQPage* page = xqDocGetPage(doc, index);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* square = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !square; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) square = v;
  }
  ASSERT_NE(square, nullptr);
  ASSERT_EQ(xqPageDeleteObject(page, square), 0);
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
}

// Once page 1 was written, something other than the page writer makes page
// 3 show the font with Courier as /G, in its resources or in their font
// dictionary. Writing page 2 then leaves page 3's b's in Courier: a place
// changed after the file was first read is seen.
TEST(Type3ResourcesTest, APlaceShowingTheFontOnlyAfterAPageWasWrittenKeepsItsGlyphs) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  for (const bool in_font_dict : {false, true}) {
    SCOPED_TRACE(in_font_dict ? "the font dictionary changed" : "the resources changed");
    const std::string in = Temp("type3_later.pdf"), shown = Temp("type3_later_1.pdf"), out = Temp("type3_later_2.pdf");
    std::ofstream(in, std::ios::binary) << FontShownLaterPdf();
    XQDoc* doc = xqDocOpen(in.c_str());
    ASSERT_NE(doc, nullptr);
    DeleteFirstPathOf(doc, 0, Temp("type3_later_0.pdf"));
    SDF::SDFDoc* sdf = xqDocGetKyvDoc(doc)->GetSDFDoc();
    SDF::Obj* fonts = in_font_dict ? sdf->GetObjOrNull(18) : sdf->GetObjOrNull(17)->PutDict("Font");
    fonts->Put("T3", sdf->GetObjOrNull(5));
    fonts->Put("G", sdf->GetObjOrNull(19));
    ASSERT_EQ(xqDocSave(doc, shown.c_str()), 0);
    DeleteFirstPathOf(doc, 1, out);
    xqDocFree(doc);
    const Gray before = Render(shown, 3), after = Render(out, 3);
    ASSERT_GT(Ink(before, 8, 40, kBY0, kBY1), 10) << "page 3's b's draw nothing";
    EXPECT_EQ(Differing(before, after, 8, 40, kBY0, kBY1), 0) << "page 3's b's changed";
    const Gray second = Render(out, 2);
    EXPECT_GT(Ink(second, kBX0, kBX1, kBY0, kBY1), 10) << "page 2's b lost its font";
    for (const std::string& f : {in, shown, out, Temp("type3_later_0.pdf")}) std::remove(f.c_str());
  }
}

// `pages` pages, each with resources of its own naming the Type 3 font
// (object 4, its glyphs 5 to 8) and Helvetica (object 3), and "hello
// world" in Helvetica. Their resources differ by a graphics state each, or
// are alike but for the middle page's, whose /G is Courier (object 9).
std::string ManyPagesSharingTheFontPdf(int pages, bool alike) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string font = Type3Font();
  for (int glyph = 7; glyph <= 10; ++glyph) {
    const std::string from = " " + std::to_string(glyph) + " 0 R", to = " " + std::to_string(glyph - 2) + " 0 R";
    font.replace(font.find(from), from.size(), to);
  }
  objects.push_back(font);
  for (const std::string& glyph : Glyphs()) objects.push_back(glyph);
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    const int page = 10 + 3 * p;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources " + std::to_string(page + 2) + " 0 R >>");
    objects.push_back(Stream("BT 10 20 Td /T3 14 Tf (abc) Tj ET BT /G 10 Tf 10 5 Td (hello world) Tj ET"));
    if (alike) {
      objects.push_back(std::string("<< /Font << /T3 4 0 R /G ") + (p == pages / 2 ? "9" : "3") + " 0 R >> >>");
    } else {
      objects.push_back("<< /Font << /T3 4 0 R /G 3 0 R >> /ExtGState << /E" + std::to_string(p) +
                        " << /CA 1 >> >> >>");
    }
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return ::kyv::testing::PdfFromObjects(objects);
}

// Every page but the last ones takes a copy of the font; finding whether
// another draws the font otherwise reads each object of the file about
// once, not once per page, also where the one page that draws otherwise
// stands among many drawing alike.
TEST(Type3ResourcesTest, FindingTheFontsOtherUsersReadsTheFileOnceNotPerPage) {
  for (const bool alike : {false, true}) {
    SCOPED_TRACE(alike ? "alike but the middle page" : "resources differing on every page");
    std::vector<uint64_t> reads;
    for (int pages : {40, 160}) {
      SCOPED_TRACE(pages);
      const std::string in = Temp("type3_many.pdf"), out = Temp("type3_many_out.pdf");
      std::ofstream(in, std::ios::binary) << ManyPagesSharingTheFontPdf(pages, alike);
      const uint64_t before = xqPageType3PlaceReads();
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {{"hello", "howdy", false, true, false}}, ReplaceSettings{}, &counts), 0)
          << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, pages);
      reads.push_back(xqPageType3PlaceReads() - before);
      if (alike && Tools()) {
        // The middle page's b stays in Courier, its neighbour's in Helvetica.
        for (int page : {pages / 2, pages / 2 + 1}) {
          SCOPED_TRACE(page);
          const Gray was = Render(in, page), is = Render(out, page);
          EXPECT_GT(Ink(is, kBX0, kBX1, kBY0, kBY1), 10) << "the b draws nothing";
          EXPECT_EQ(Differing(was, is, kBX0, kBX1, kBY0, kBY1), 0) << "the b changed";
        }
      }
      for (const std::string& f : {in, out}) std::remove(f.c_str());
    }
    // Four times the pages: about four times the reads (a walk of the
    // file, or of all the font's users, per page would read sixteen times
    // as many).
    EXPECT_GT(reads[0], 0u);
    EXPECT_LE(reads[1], 5 * reads[0]) << reads[0] << " then " << reads[1];
  }
}

}  // namespace
}  // namespace kyv::Qestra::type3_resources_test
