// The dynamic content reader and its injector, and the page commit built on
// them: deleted objects leave the saved file and nothing else does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/ContentOps.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

class Remover : public PDF::IElementInjector {
public:
  std::set<Int32> removed;
  Int32 inject_after = -1;
  int injected = 0;
  bool IsRemoved(Int32 sequence) override { return removed.count(sequence) > 0; }
  bool Inject(Int32 sequence, PDF::ElementBuilderImpl& builder) override {
    if (sequence != inject_after || injected > 0) return false;
    ++injected;
    PDF::MakeMarkedContentPoint(builder, "LineBreak", nullptr);
    return true;
  }
};

// Five strokes, one operator pair each.
std::string StrokesPdf() {
  std::string content;
  for (int i = 0; i < 5; ++i) content += std::to_string(10 * i) + " 0 m 0 10 l S\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>", Stream(content)});
}

std::vector<Int32> Read(PDF::ElementReaderDynamicImpl& reader, SDF::Obj* page, std::vector<Int32>* types) {
  std::vector<Int32> sequence;
  reader.Begin(page);
  while (PDF::Element* e = reader.Next()) {
    sequence.push_back(e->GetSequenceNumber());
    if (types) types->push_back(e->GetType());
  }
  reader.End();
  return sequence;
}

TEST_F(XqdTest, DynamicReaderRemovesAndInjectsBySequenceNumber) {
  PDF::PDFDoc doc(WriteTemp("xqd_strokes.pdf", StrokesPdf()).c_str());
  SDF::Obj* page = doc.GetPage(1).GetSDFObj();
  PDF::ElementReaderDynamicImpl reader;
  const std::vector<Int32> all = Read(reader, page, nullptr);
  ASSERT_EQ(all.size(), 5u);

  Remover remover;
  remover.removed = {all[1], all[2]};
  remover.inject_after = all[3];
  reader.SetInjector(&remover);
  std::vector<Int32> types;
  const std::vector<Int32> edited = Read(reader, page, &types);
  ASSERT_EQ(edited.size(), 4u);
  EXPECT_EQ(edited[0], all[0]);
  EXPECT_EQ(edited[1], all[3]);
  EXPECT_EQ(types[2], PDF::Element::e_marked_content_point);
  EXPECT_EQ(edited[3], all[4]);

  reader.SetBypass(true);
  remover.injected = 0;
  EXPECT_EQ(Read(reader, page, nullptr).size(), 6u);
}

// An injector that answers for one place only is asked there only, and
// what it puts there comes out as before.
TEST_F(XqdTest, DynamicReaderAsksOnlyWhereTheInjectorMayPutSomething) {
  PDF::PDFDoc doc(WriteTemp("xqd_strokes_may.pdf", StrokesPdf()).c_str());
  SDF::Obj* page = doc.GetPage(1).GetSDFObj();
  PDF::ElementReaderDynamicImpl reader;
  const std::vector<Int32> all = Read(reader, page, nullptr);
  ASSERT_EQ(all.size(), 5u);

  class Selective : public Remover {
  public:
    int asked = 0;
    bool MayInject(Int32 sequence) override { return sequence == inject_after; }
    bool Inject(Int32 sequence, PDF::ElementBuilderImpl& builder) override {
      ++asked;
      return Remover::Inject(sequence, builder);
    }
  } selective;
  selective.inject_after = all[2];
  reader.SetInjector(&selective);
  std::vector<Int32> types;
  const std::vector<Int32> edited = Read(reader, page, &types);
  ASSERT_EQ(edited.size(), 6u);
  EXPECT_EQ(types[3], PDF::Element::e_marked_content_point);
  EXPECT_EQ(edited[4], all[3]);
  // Once for the mark and once more to hear it has nothing else.
  EXPECT_EQ(selective.asked, 2);
}

bool ToolAvailable(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string PdfToText(const std::string& pdf, int page) {
  const std::string out = pdf + ".txt";
  const std::string command = "pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                              test::ShellQuote(pdf) + " " + test::ShellQuote(out);
  if (std::system(command.c_str()) != 0) return "";
  return ReadAll(out);
}

// A grey-level raster of page 1 at 72 dpi: one byte per pixel, rows from the top.
struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Raster Render(const std::string& pdf) {
  Raster r;
  const std::string base = pdf + ".ppm";
  if (std::system(("pdftoppm -q -gray -r 72 -f 1 -l 1 -singlefile " + test::ShellQuote(pdf) + " " + test::ShellQuote(base)).c_str()) != 0) {
    return r;
  }
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> r.width >> r.height >> max;
  in.get();
  r.pixels.resize(size_t(r.width) * size_t(r.height));
  in.read(reinterpret_cast<char*>(r.pixels.data()), std::streamsize(r.pixels.size()));
  return r;
}

// Two pages drawing one form: the form holds a word and a box; the page
// holds a word and a black square of its own.
std::string FormPdf() {
  const std::string page_content =
      "BT /F1 12 Tf 20 20 Td (Outside) Tj ET\n"
      "0 g 150 150 40 40 re f\n"
      "/Fm1 Do\n";
  const std::string form_content =
      "BT /F1 12 Tf 20 100 Td (Inside) Tj ET\n"
      "0 g 20 150 40 40 re f\n"
      "BT /F1 12 Tf 20 60 Td (Kept) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
                  Stream(page_content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  Stream(form_content, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                       "/Resources << /Font << /F1 5 0 R >> >>"),
                  "null",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>"});
}

class CommitTest : public test::XqdPageTest {
protected:
  void SetUp() override {
    XqdPageTest::SetUp();
    OpenBytes("xqd_commit.pdf", FormPdf(), false);
  }
  XQVisual* FindText(const std::u16string& wanted) {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) != 1) continue;
      ichar* text = xqTextUnicodeWide(v);
      const bool match = text && std::u16string(text) == wanted;
      std::free(text);
      if (match) return v;
    }
    return nullptr;
  }
  XQVisual* FindPathAt(float left) {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) == 2 && std::abs(xqVisBox(v).left - left) < 0.5f) return v;
    }
    return nullptr;
  }
};

TEST_F(CommitTest, DeletingInsideAFormChangesThisPageOnly) {
  XQVisual* inside = FindText(u"Inside");
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(inside->group, nullptr);  // a child of the form's group
  ASSERT_EQ(xqPageDeleteObject(page, inside), 0);
  XQVisual* box = FindPathAt(20);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(xqPageDeleteObject(page, box), 0);
  const std::string out = ::testing::TempDir() + "xqd_commit_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);

  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  std::vector<std::u16string> words[2];
  for (int p = 0; p < 2; ++p) {
    XQPage* reread = xqDocGetPage(again, p);
    ASSERT_EQ(xqPageLoadContent(reread), 0);
    for (XQVisual* v = xqPageFirstVisual(reread); v; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) != 1) continue;
      ichar* text = xqTextUnicodeWide(v);
      words[p].push_back(text);
      std::free(text);
    }
    xqPageRelease(reread);
  }
  xqDocFree(again);
  EXPECT_EQ(words[0], (std::vector<std::u16string>{u"Outside", u"Kept"}));
  EXPECT_EQ(words[1], (std::vector<std::u16string>{u"Outside", u"Inside", u"Kept"}));

  if (!ToolAvailable("pdftotext") || !ToolAvailable("pdftoppm") || !ToolAvailable("qpdf")) {
    GTEST_SKIP() << "pdftotext, pdftoppm or qpdf missing";
  }
  EXPECT_EQ(PdfToText(out, 1).find("Inside"), std::string::npos);
  EXPECT_NE(PdfToText(out, 1).find("Kept"), std::string::npos);
  EXPECT_NE(PdfToText(out, 2).find("Inside"), std::string::npos);
  const int check = std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(check), 0);
  const Raster before = Render(path), after = Render(out);
  ASSERT_EQ(after.width, 200);
  // The deleted box is gone, the page's own square stays; y from the top.
  EXPECT_GT(after.At(40, 30), 200);
  EXPECT_LT(before.At(40, 30), 50);
  EXPECT_LT(after.At(170, 30), 50);
  // Outside the deleted objects the pixels are the same.
  int differing = 0;
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      const bool in_box = x >= 19 && x <= 61 && y >= 9 && y <= 51;
      const bool in_word = x >= 18 && x <= 60 && y >= 85 && y <= 102;
      if (!in_box && !in_word && before.At(x, y) != after.At(x, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(CommitTest, ChangedTextIsWrittenAfterItsTextObject) {
  auto* outside = reinterpret_cast<XQTextVisual*>(FindText(u"Outside"));
  ASSERT_NE(outside, nullptr);
  const XQRect box = xqVisBox(&outside->header);
  XQColour* fill = xqTextColourModify(&outside->fill, outside->colourDoc);
  ASSERT_NE(fill, nullptr);
  *fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  ASSERT_EQ(xqPageMarkModified(page, &outside->header), 0);
  const std::string out = ::testing::TempDir() + "xqd_commit_text.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  int found = 0;
  for (XQVisual* v = xqPageFirstVisual(reread); v; v = xqVisNextInOrder(v)) {
    if (xqVisKind(v) != 1) continue;
    ichar* text = xqTextUnicodeWide(v);
    const bool match = std::u16string(text) == u"Outside";
    std::free(text);
    if (!match) continue;
    ++found;
    const auto* t = reinterpret_cast<XQTextVisual*>(v);
    EXPECT_EQ(xqTextColourGet(&t->fill)->c[0], 1);
    EXPECT_NEAR(xqVisBox(v).left, box.left, 0.5);
    EXPECT_NEAR(xqVisBox(v).bottom, box.bottom, 0.5);
    EXPECT_NEAR(xqVisBox(v).right, box.right, 0.5);
  }
  EXPECT_EQ(found, 1);
  xqPageRelease(reread);
  xqDocFree(again);
}

TEST_F(CommitTest, ChangedPathsAreWrittenFromTheirRecords) {
  auto* square = reinterpret_cast<XQPathVisual*>(FindPathAt(150));
  ASSERT_NE(square, nullptr);
  square->fillColour = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  ASSERT_EQ(xqPageMarkModified(page, &square->header), 0);
  const std::string out = ::testing::TempDir() + "xqd_commit_changed.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  int squares = 0;
  for (XQVisual* v = xqPageFirstVisual(reread); v; v = xqVisNextInOrder(v)) {
    if (xqVisKind(v) != 2 || std::abs(xqVisBox(v).left - 150) > 0.5f) continue;
    ++squares;
    const auto* p = reinterpret_cast<XQPathVisual*>(v);
    EXPECT_EQ(p->fillColour.type, 2);
    EXPECT_EQ(p->fillColour.c[0], 1);
    EXPECT_NEAR(xqVisBox(v).right, 190, 0.5);
  }
  EXPECT_EQ(squares, 1);
  xqPageRelease(reread);
  xqDocFree(again);
}

// A page whose annotation draws its appearance with fonts it names but does
// not hold (the page's resources supply them to a viewer); a form the
// appearance draws does the same.
std::string AppearanceNamesPdf(const std::string& appearance) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [7 0 R] "
                  "/Resources << /Font << /F1 5 0 R /F0 6 0 R >> /XObject << /Fm9 9 0 R >> >> >>",
                  Stream("BT /F1 12 Tf 20 20 Td (Outside) Tj ET\n"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
                  "<< /Type /Annot /Subtype /Square /Rect [20 100 180 180] /AP << /N 8 0 R >> >>",
                  Stream(appearance, "/Type /XObject /Subtype /Form /BBox [0 0 160 80] "
                                     "/Resources << /ProcSet [/PDF /Text] >>"),
                  Stream("BT /F1 10 Tf 0 0 Td (Nested) Tj ET\n",
                         "/Type /XObject /Subtype /Form /BBox [0 0 160 80]")});
}

// A name as a viewer finds it for a form: in the form's own resources, else
// in the page's.
SDF::Obj* ResolveForForm(SDF::Obj* form, SDF::Obj* page, const char* category, const char* name) {
  for (SDF::Obj* holder : {form, page}) {
    SDF::Obj* resources = holder ? holder->FindObj("Resources") : nullptr;
    SDF::Obj* group = resources ? resources->FindObj(category) : nullptr;
    SDF::Obj* value = group ? group->FindObj(name) : nullptr;
    if (value) return value;
  }
  return nullptr;
}

TEST_F(XqdTest, ARewrittenPageKeepsTheNamesItsAnnotationAppearancesTakeFromIt) {
  struct Case {
    const char* label;
    const char* appearance;
    const char* form;  // the XObject drawing the text, or null for the appearance itself
    const char* font;
    const char* base_font;
    const char* word;
  };
  const Case cases[] = {
      {"a name the content also uses", "BT /F1 12 Tf 0 0 Td (Click) Tj ET\n", nullptr, "F1", "Helvetica", "Click"},
      // The content written anew may take this name for its own font.
      {"a name only the appearance uses", "BT /F0 12 Tf 0 0 Td (Click) Tj ET\n", nullptr, "F0", "Courier", "Click"},
      {"a name a form the appearance draws uses", "/Fm9 Do\n", "Fm9", "F1", "Helvetica", "Nested"},
  };
  int n = 0;
  // Each case on its own: a failed assertion leaves the others to run.
  auto run = [&n](const Case& c) {
    const std::string path = WriteTemp("xqd_appearance_" + std::to_string(n) + ".pdf", AppearanceNamesPdf(c.appearance));
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_appearance_out_" +
                            std::to_string(n++) + ".pdf";
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    XQTextVisual* outside = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v && !outside; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) == 1) outside = reinterpret_cast<XQTextVisual*>(v);
    }
    ASSERT_NE(outside, nullptr);
    XQColour* fill = xqTextColourModify(&outside->fill, outside->colourDoc);
    ASSERT_NE(fill, nullptr);
    *fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
    ASSERT_EQ(xqPageMarkModified(page, &outside->header), 0);
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    xqPageRelease(page);
    xqDocFree(doc);

    PDF::PDFDoc saved(out.c_str());
    SDF::Obj* page_dict = saved.GetPage(1).GetSDFObj();
    // The page was written anew: its text took the new colour.
    EXPECT_NE(SDF::savetest::Decoded(page_dict->FindObj("Contents")).find("1 0 0 rg"), std::string::npos);
    SDF::Obj* annots = page_dict->FindObj("Annots");
    ASSERT_TRUE(annots && annots->IsArray() && annots->Size() == 1);
    SDF::Obj* form = annots->GetAt(0)->FindObj("AP")->FindObj("N");
    if (c.form) form = ResolveForForm(form, page_dict, "XObject", c.form);
    ASSERT_NE(form, nullptr);
    SDF::Obj* font = ResolveForForm(form, page_dict, "Font", c.font);
    ASSERT_NE(font, nullptr);
    SDF::Obj* base = font->FindObj("BaseFont");
    ASSERT_TRUE(base && base->IsName());
    EXPECT_STREQ(base->GetName(), c.base_font);
    if (ToolAvailable("pdftotext")) { EXPECT_NE(PdfToText(out, 1).find(c.word), std::string::npos); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run(c);
  }
}

// The decoded content of a saved file's first page.
std::string FirstPageContent(const std::string& file) {
  PDF::PDFDoc saved(file.c_str());
  SDF::Obj* contents = saved.GetPage(1).GetSDFObj()->FindObj("Contents");
  return contents && contents->IsStream() ? SDF::savetest::Decoded(contents) : std::string();
}

// Three lines of 12-point text at baselines 300, 286 and 272 on a page of
// 300 x 400, each in a save and text object of its own as writers often
// set lines, each with its colour and font (Helvetica /F1, Courier /F2);
// `between` is drawn after the first line (/GS0 paints half opaque). The
// third line, `third`, stands `gap` points lower still.
std::string ThreeLinePage(const char* const colours[3], const char* const fonts[3], const std::string& between,
                          int gap = 0, const char* third = "eight nine ten") {
  const char* const text[] = {"alpha one two three", "four five six seven", third};
  std::string content;
  for (int i = 0; i < 3; ++i) {
    const int baseline = 300 - 14 * i - (i == 2 ? gap : 0);
    content += std::string("q ") + colours[i] + " BT " + fonts[i] + " 12 Tf 20 " + std::to_string(baseline) + " Td (" +
               text[i] + ") Tj ET Q\n";
    if (i == 0) content += between;
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> /ExtGState << /GS0 << /ca 0.5 >> >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"});
}

// A galley's lines written again share a text object where nothing else
// the page draws lies between their old places, and only there: a path
// drawn between two lines keeps them apart, so that the line after it
// still covers it, and so does a state set between them; lines of other
// fonts and colours keep theirs inside the shared object. Either way the page draws as before but for the word
// replaced ("one" by "eon", as wide in Helvetica).
TEST_F(XqdTest, RewrittenLinesShareATextObjectOnlyWhereNothingLiesBetweenThem) {
  if (!ToolAvailable("pdftoppm") || !ToolAvailable("qpdf")) GTEST_SKIP() << "pdftoppm or qpdf missing";
  static constexpr const char* kBlack[] = {"0 0 0 rg", "0 0 0 rg", "0 0 0 rg"};
  static constexpr const char* kColours[] = {"1 0 0 rg", "0 0 1 rg", "0 0.5 0 rg"};
  static constexpr const char* kHelvetica[] = {"/F1", "/F1", "/F1"};
  static constexpr const char* kFonts[] = {"/F1", "/F2", "/F1"};
  struct Case {
    const char* name;
    const char* const* colours;
    const char* const* fonts;
    std::string between;
    int text_objects;  // in the saved content
    std::vector<int> inks[3];  // each line's colour, as drawn
  } cases[] = {
      // A red band under the second line's letters, drawn after the first.
      {"a path between the first two lines", kBlack, kHelvetica, "q 1 0 0 rg 15 283 220 13 re f Q\n", 2,
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"lines of other fonts and colours", kColours, kFonts, "", 1, {{255, 0, 0}, {0, 0, 255}, {0, 128, 0}}},
      // Half opaque from the second line on: the first keeps its own
      // object, and so do the others (a text object's glyphs knock out
      // what they overlap of each other's).
      {"a state set between the first two lines", kBlack, kHelvetica, "/GS0 gs\n", 3,
       {{0, 0, 0}, {128, 128, 128}, {128, 128, 128}}},
  };
  // The replaced word's box, in pixels of a page drawn at 72 dpi (rows
  // from the top): "one" after "alpha " at 20 + 32.7 points.
  auto in_word = [](int x, int y) { return x >= 50 && x <= 76 && y >= 88 && y <= 104; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("xqd_joined_lines.pdf", ThreeLinePage(c.colours, c.fonts, c.between));
    const std::string out = in + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"one", "eon", true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    ASSERT_EQ(counts.replaced, 1);
    const std::string content = FirstPageContent(out);
    const std::vector<kyv::testing::ContentOp> ops = kyv::testing::ParseContentOps(content);
    std::vector<size_t> begins;
    size_t path = ops.size();
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].op == "BT") begins.push_back(i);
      if (ops[i].op == "re") path = i;
    }
    EXPECT_EQ(int(begins.size()), c.text_objects) << content;
    if (!c.between.empty() && begins.size() == 2) {
      EXPECT_TRUE(path > begins[0] && path < begins[1]) << content;
    }
    const test::GrayPage before = test::PopplerGrayPage(in), after = test::PopplerGrayPage(out);
    ASSERT_EQ(before.width, 300);
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    int changed = 0, changed_in_word = 0;
    for (int y = 0; y < before.height; ++y) {
      for (int x = 0; x < before.width; ++x) {
        if (before.At(x, y) == after.At(x, y)) continue;
        ++(in_word(x, y) ? changed_in_word : changed);
      }
    }
    EXPECT_EQ(changed, 0);
    EXPECT_GT(changed_in_word, 0);
    // Each line's inkiest pixel, outside the word, shows the line's colour.
    for (int line = 0; line < 3; ++line) {
      SCOPED_TRACE(line);
      const int base_row = 400 - (300 - 14 * line);
      int best_x = -1, best_y = -1;
      for (int y = base_row - 9; y <= base_row; ++y) {
        for (int x = 15; x < 280; ++x) {
          if (in_word(x, y)) continue;
          if (best_x < 0 || after.At(x, y) < after.At(best_x, best_y)) {
            best_x = x;
            best_y = y;
          }
        }
      }
      ASSERT_GE(best_x, 0);
      const std::vector<int> pixel = test::PagePixel(out, best_x, best_y);
      ASSERT_EQ(pixel.size(), 3u);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[size_t(k)], c.inks[line][size_t(k)], 60) << k;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Paragraphs of a galley written again share a text object too, their
// marks inside it; the next reading finds them as paragraphs still: an
// edit of the first reflows it alone, where the second would fit on its
// last line.
TEST_F(XqdTest, ParagraphsSharingATextObjectReadBackAsParagraphs) {
  if (!ToolAvailable("pdftotext") || !ToolAvailable("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  static constexpr const char* kBlack[] = {"0 0 0 rg", "0 0 0 rg", "0 0 0 rg"};
  static constexpr const char* kHelvetica[] = {"/F1", "/F1", "/F1"};
  const std::string in =
      WriteTemp("xqd_joined_paragraphs.pdf", ThreeLinePage(kBlack, kHelvetica, "", 14, "eight one ten"));
  const std::string once = in + ".once.pdf", twice = in + ".twice.pdf";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, once, {{"one", "eon", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 2);
  const std::string content = FirstPageContent(once);
  // The break between the paragraphs inside the text object.
  int text_objects = 0, breaks_inside = 0;
  bool in_text = false;
  for (const kyv::testing::ContentOp& op : kyv::testing::ParseContentOps(content)) {
    if (op.op == "BT") ++text_objects;
    if (op.op == "BT" || op.op == "ET") in_text = op.op == "BT";
    if (in_text && op.op == "MP" && !op.operands.empty() && op.operands[0] == "/ParaBreak") ++breaks_inside;
  }
  EXPECT_EQ(text_objects, 1) << content;
  EXPECT_EQ(breaks_inside, 1) << content;
  ASSERT_EQ(ReplaceTextInPdf(once, twice, {{"two", "to", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  const std::vector<test::LayoutLine> lines = test::PdfToTextLines(twice, 1);
  std::vector<std::string> read;
  for (const test::LayoutLine& l : lines) read.push_back(test::JoinWords(l));
  EXPECT_EQ(read, (std::vector<std::string>{"alpha eon to three", "four five six seven", "eight eon ten"}));
  // The second paragraph stays where it stood: its baseline at 258.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NEAR(lines[2].words.front().xMin, 20, 0.01);
  EXPECT_LT(std::abs(lines[2].box.yMax - lines[1].box.yMax - 28), 0.5);
  std::remove(in.c_str());
  std::remove(once.c_str());
  std::remove(twice.c_str());
}

// The commit replays the operators the page's load parsed: it writes the
// very content a commit parsing the page again writes.
TEST_F(CommitTest, ACommitReplayingItsLoadWritesWhatAParseWrites) {
  auto edit = [](XQPage* p) {
    for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) == 2 && std::abs(xqVisBox(v).left - 150) < 0.5f) {
        reinterpret_cast<XQPathVisual*>(v)->fillColour = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
        return xqPageMarkModified(p, v);
      }
    }
    return -1;
  };
  ASSERT_EQ(edit(page), 0);
  ASSERT_NE(xqPageContentTape(page), nullptr);
  EXPECT_NE(*xqPageContentTape(page), nullptr);  // the load kept its parse
  const std::string replayed = ::testing::TempDir() + "xqd_commit_replayed.pdf";
  ASSERT_EQ(xqDocSave(doc, replayed.c_str()), 0);
  EXPECT_EQ(*xqPageContentTape(page), nullptr);  // spent by the commit

  XQDoc* other = xqDocOpen(path.c_str());
  ASSERT_NE(other, nullptr);
  XQPage* parsed_page = xqDocGetPage(other, 0);
  ASSERT_NE(parsed_page, nullptr);
  ASSERT_EQ(edit(parsed_page), 0);
  xqPageContentTape(parsed_page)->reset();
  const std::string parsed = ::testing::TempDir() + "xqd_commit_parsed.pdf";
  ASSERT_EQ(xqDocSave(other, parsed.c_str()), 0);
  xqPageRelease(parsed_page);
  xqDocFree(other);

  const std::string content = FirstPageContent(replayed);
  EXPECT_NE(content.find("Outside"), std::string::npos) << content;
  EXPECT_EQ(content, FirstPageContent(parsed));
}

// Content changed after the load is parsed by the commit, not replayed
// from what the load read.
TEST_F(CommitTest, ContentChangedAfterTheLoadIsParsedByTheCommit) {
  XQVisual* outside = FindText(u"Outside");  // the load
  ASSERT_NE(outside, nullptr);
  SDF::Obj* contents = xqPageGetDict(page)->FindObj("Contents");
  ASSERT_TRUE(contents && contents->IsStream());
  std::string content = SDF::savetest::Decoded(contents);
  // The same operators with the page's square moved: the elements keep
  // their numbers, their place changes.
  const std::string from = "150 150 40 40 re", to = "110 150 40 40 re";
  const size_t at = content.find(from);
  ASSERT_NE(at, std::string::npos) << content;
  content.replace(at, from.size(), to);
  contents->SetStreamData(content.data(), UInt32(content.size()), nullptr);
  ASSERT_EQ(xqPageDeleteObject(page, outside), 0);
  const std::string out = ::testing::TempDir() + "xqd_commit_changed_content.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  int moved = 0, old = 0;
  for (XQVisual* v = xqPageFirstVisual(reread); v; v = xqVisNextInOrder(v)) {
    if (xqVisKind(v) != 2) continue;
    if (std::abs(xqVisBox(v).left - 110) < 0.5f) ++moved;
    if (std::abs(xqVisBox(v).left - 150) < 0.5f) ++old;
  }
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(old, 0);
  xqPageRelease(reread);
  xqDocFree(again);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::XqdTest;

std::string MarkersPdf(bool valid) {
  const std::string content =
      "/LineBreak MP BT /F1 12 Tf 20 20 Td (One) Tj ET "
      "/QestraObject << /Type /TextAttribs /Size 3 >> DP BT /F1 12 Tf 20 40 Td (Two) Tj ET "
      "/LineBreak MP BT /F1 12 Tf 20 60 Td (Three) Tj ET "
      "/TextAttribsEnd MP BT /F1 12 Tf 20 80 Td (Four) Tj ET";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R ") +
                            (valid ? "" : "/YZVValidStructure 0 ") +
                            "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::vector<XQTextVisual*> Texts(XQPage* page) {
  std::vector<XQTextVisual*> out;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (xqVisKind(v) == 1) out.push_back(reinterpret_cast<XQTextVisual*>(v));
  }
  return out;
}

TEST_F(XqdTest, StructureMarkersFlagTheNextRun) {
  for (bool valid : {true, false}) {
    SCOPED_TRACE(valid ? "valid structure" : "no valid structure");
    XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_markers.pdf", MarkersPdf(valid)).c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    const std::vector<XQTextVisual*> texts = Texts(page);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0]->flags, valid ? 8 : 0);
    EXPECT_EQ(texts[0]->lineBreaks, valid ? 1 : 0);
    EXPECT_EQ(texts[1]->flags, 0);
    // Text attributes (a field's mark among them) are the characters' own
    // either way. They last until a marker clears them; without valid
    // structure every marker does.
    ASSERT_NE(texts[1]->props, nullptr);
    SDF::Obj* size = texts[1]->props->FindObj("Size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->GetNumber(), 3);
    EXPECT_EQ(texts[2]->props, valid ? texts[1]->props : nullptr);
    EXPECT_EQ(texts[3]->props, nullptr);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::XqdTest;

TEST(LinkTest, UrlsWithoutSchemeGetHttp) {
  EXPECT_EQ(xqLinkURL("example.com"), "http://example.com");
  EXPECT_EQ(xqLinkURL("https://example.com"), "https://example.com");
  EXPECT_EQ(xqLinkURL("mailto:a@b.c"), "mailto:a@b.c");
}

TEST_F(XqdTest, LinksAreAppendedToThePage) {
  XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_link.pdf", MarkersPdf(true)).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  const XQRect rect{50, 10, 20, 90};
  ASSERT_EQ(xqPageAddLink(page, &rect, "example.com", true), 0);
  SDF::Obj* annots = xqPageGetDict(page)->FindObj("Annots");
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->Size(), 1);
  SDF::Obj* link = annots->GetAt(0);
  EXPECT_STREQ(link->FindObj("Subtype")->GetName(), "Link");
  EXPECT_EQ(link->FindObj("A")->FindObj("URI")->GetAsPDFText(), "http://example.com");
  xqPageRelease(page);
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

using test::XqdTest;

// The text runs left after a deletion keep their places.
TEST_F(XqdTest, RunsAfterADeletedRunKeepTheirPlaces) {
  const std::string content =
      "BT /F1 12 Tf 20 100 Td (Hello) Tj (World) Tj 0 -20 Td (Next) Tj T* (Last) Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 20 50 Tm 14 TL [(One) -500 (Two)] TJ T* (Three) Tj ET";
  const std::string pdf = test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_runs.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  auto boxes = [](XQPage* p) {
    std::map<std::u16string, XQRect> out;
    for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) != 1) continue;
      ichar* text = xqTextUnicodeWide(v);
      out[text] = xqVisBox(v);
      std::free(text);
    }
    return out;
  };
  const auto before = boxes(page);
  for (const char16_t* name : {u"Hello", u"One"}) {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      ichar* text = xqTextUnicodeWide(v);
      const bool match = xqVisKind(v) == 1 && std::u16string(text) == name;
      std::free(text);
      if (match) {
        ASSERT_EQ(xqPageDeleteObject(page, v), 0);
        break;
      }
    }
  }
  const std::string out = ::testing::TempDir() + "xqd_runs_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  const auto after = boxes(reread);
  EXPECT_EQ(after.size(), before.size() - 2);
  for (const auto& [text, box] : after) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    ASSERT_TRUE(before.count(text));
    EXPECT_NEAR(box.left, before.at(text).left, 0.01);
    EXPECT_NEAR(box.bottom, before.at(text).bottom, 0.01);
  }
  xqPageRelease(reread);
  xqDocFree(again);
  xqPageRelease(page);
  xqDocFree(doc);
}


// A line read from the strings of one kerned array is one run holding all
// their elements: deleted, every string leaves the content, also after an
// earlier commit renumbered them (four squares before it went); taken
// back, every string stays.
TEST_F(XqdTest, ARunOfAKernedArraysStringsGoesAndComesBackWhole) {
  const std::string content =
      "BT /F1 12 Tf 20 150 Td (Before) Tj ET\n"
      "10 10 5 5 re f 20 10 5 5 re f 30 10 5 5 re f 40 10 5 5 re f\n"
      "BT /F1 12 Tf 20 100 Td [(Ker) -20 (ned) 10 ( li) -5 (ne)] TJ ET\n"
      "BT /F1 12 Tf 20 50 Td (After) Tj (,) Tj ( end) Tj ( here) Tj ET";
  const std::string pdf = test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const std::string in = test::WriteTemp("xqd_kerned_run.pdf", pdf);
  const auto find = [](XQPage* p, const std::u16string& wanted) -> XQVisual* {
    for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) != 1) continue;
      ichar* text = xqTextUnicodeWide(v);
      const bool match = text && std::u16string(text) == wanted;
      std::free(text);
      if (match) return v;
    }
    return nullptr;
  };
  // The saved page's runs, in order.
  const auto saved_text = [](const std::string& path) {
    std::u16string out;
    XQDoc* doc = xqDocOpen(path.c_str());
    XQPage* p = doc ? xqDocGetPage(doc, 0) : nullptr;
    for (XQVisual* v = p ? xqPageFirstVisual(p) : nullptr; v; v = xqVisNextInOrder(v)) {
      if (xqVisKind(v) != 1) continue;
      ichar* text = xqTextUnicodeWide(v);
      if (text) out += std::u16string(text) + u"|";
      std::free(text);
    }
    if (p) xqPageRelease(p);
    if (doc) xqDocFree(doc);
    return out;
  };
  struct Case {
    const char* name;
    bool commit_first;  // another deletion committed before
    bool undelete;
    std::u16string left;
  };
  const Case cases[] = {
      {"deleted", false, false, u"Before|After, end here|"},
      {"deleted after a commit", true, false, u"Before|After, end here|"},
      // The page as it was: its content is not written again.
      {"deleted and taken back", false, true, u"Before|Kerned line|After|,| end| here|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XQDoc* doc = xqDocOpen(in.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    XQVisual* line = find(page, u"Kerned line");
    ASSERT_NE(line, nullptr);
    ASSERT_NE(reinterpret_cast<XQTextVisual*>(line)->pieceElements, nullptr);
    if (c.commit_first) {
      std::vector<XQVisual*> squares;
      for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
        if (xqVisKind(v) == 2) squares.push_back(v);
      }
      ASSERT_EQ(squares.size(), 4u);
      for (XQVisual* v : squares) ASSERT_EQ(xqPageDeleteObject(page, v), 0);
      ASSERT_EQ(xqPageCommit(page), 0);
    }
    ASSERT_EQ(xqPageDeleteObject(page, line), 0);
    if (c.undelete) {
      ASSERT_EQ(xqPageUndeleteObject(page, line), 0);
    }
    const std::string out = ::testing::TempDir() + "xqd_kerned_run_out.pdf";
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    xqPageRelease(page);
    xqDocFree(doc);
    EXPECT_EQ(saved_text(out), c.left);
    std::remove(out.c_str());
  }
}

// Edits under a "cm" of the content: what was deleted or rewritten leaves
// the matrix in force for what follows, and what is written again stands
// where its page-space record says.
class CmCommitTest : public test::XqdPageTest {
protected:
  // `form`: the content of a form XObject the page names /Fm1.
  void Open(const std::string& content, const std::string& form = "") {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >>" + std::string(form.empty() ? "" : " /XObject << /Fm1 6 0 R >>") +
            " >> >>",
        test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    if (!form.empty()) objects.push_back(test::Stream(form, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]"));
    OpenBytes("xqd_cm_commit.pdf", test::MakePdf(objects));
  }
  std::vector<XQVisual*> Paths() {
    std::vector<XQVisual*> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) out.push_back(v);
    }
    return out;
  }
  // The saved page's grey level at page point (x, y).
  int SavedGrey(const std::string& name, int x, int y) {
    if (saved.empty()) {
      saved = ::testing::TempDir() + name;
      EXPECT_EQ(xqDocSave(doc, saved.c_str()), 0);
      raster = Render(saved);
    }
    if (raster.width != 300 || raster.height != 600) return -1;
    return raster.At(x, 600 - y);
  }
  std::string saved;
  Raster raster;
};

TEST_F(CmCommitTest, DeletingTheFirstElementKeepsTheMatrixForTheRest) {
  if (!ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  Open("q 2 0 0 2 0 0 cm 0 0 0 rg 0 0 10 10 re f 20 20 10 10 re f Q\n");
  const auto paths = Paths();
  ASSERT_EQ(paths.size(), 2u);
  ASSERT_EQ(xqPageDeleteObject(page, paths[0]), 0);
  EXPECT_LT(SavedGrey("xqd_cm_delete.pdf", 50, 50), 64);  // the second square, at twice its size
  EXPECT_GT(SavedGrey("xqd_cm_delete.pdf", 25, 25), 200);  // not at its unscaled place
  EXPECT_GT(SavedGrey("xqd_cm_delete.pdf", 10, 10), 200);  // the first one gone
}

TEST_F(CmCommitTest, RewrittenPathStandsAtItsPagePlace) {
  if (!ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  Open("q 2 0 0 2 0 0 cm 0 0 0 rg 0 0 10 10 re f 20 20 10 10 re f Q\n");
  const auto paths = Paths();
  ASSERT_EQ(paths.size(), 2u);
  auto* square = reinterpret_cast<XQPathVisual*>(paths[1]);
  square->fillColour = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  ASSERT_EQ(xqPageMarkModified(page, paths[1]), 0);
  const int grey = SavedGrey("xqd_cm_rewrite.pdf", 50, 50);
  EXPECT_GT(grey, 40);  // red, not the black it was
  EXPECT_LT(grey, 140);
  EXPECT_GT(SavedGrey("xqd_cm_rewrite.pdf", 100, 100), 200);  // not scaled a second time
  EXPECT_LT(SavedGrey("xqd_cm_rewrite.pdf", 10, 10), 64);  // the first square kept
}

TEST_F(CmCommitTest, RewrittenTextStandsAtItsPagePlace) {
  Open("q 2 0 0 2 0 0 cm 0 0 0 rg 0 0 10 10 re f BT /F1 6 Tf 20 20 Td (Hi) Tj ET Q\n");
  XQTextVisual* hi = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) hi = reinterpret_cast<XQTextVisual*>(v);
  }
  ASSERT_NE(hi, nullptr);
  const XQRect box = xqVisBox(&hi->header);
  ASSERT_NEAR(box.left, 40, 0.5);
  XQColour* fill = xqTextColourModify(&hi->fill, hi->colourDoc);
  ASSERT_NE(fill, nullptr);
  *fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  ASSERT_EQ(xqPageMarkModified(page, &hi->header), 0);
  const std::string out = ::testing::TempDir() + "xqd_cm_text.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  int found = 0;
  for (XQVisual* v = xqPageFirstVisual(reread); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    ++found;
    EXPECT_NEAR(xqVisBox(v).left, box.left, 0.5);
    EXPECT_NEAR(xqVisBox(v).bottom, box.bottom, 0.5);
    EXPECT_NEAR(xqVisBox(v).right, box.right, 0.5);
    EXPECT_NEAR(xqVisBox(v).top, box.top, 0.5);
  }
  EXPECT_GE(found, 1);
  xqPageRelease(reread);
  xqDocFree(again);
}

TEST_F(CmCommitTest, MovedClipKeepsWhatItClips) {
  if (!ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  Open("q 2 0 0 2 0 0 cm 25 25 50 50 re W n 0 0 1 rg 0 0 150 150 re f Q\n");
  XQVisual* clip = nullptr;
  for (XQVisual* v : Paths()) {
    if (xqPathIsClip(v)) clip = v;
  }
  ASSERT_NE(clip, nullptr);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, clip), 0);
  const XQRect from{0, 0, 0, 0}, to{0, 100, 0, 100};
  ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
  xqSelectFree(sel);
  EXPECT_LT(SavedGrey("xqd_cm_clip.pdf", 200, 100), 64);  // blue inside the moved clip
  EXPECT_GT(SavedGrey("xqd_cm_clip.pdf", 100, 100), 200);  // nothing where it was
  EXPECT_GT(SavedGrey("xqd_cm_clip.pdf", 270, 100), 200);  // still clipped
}

// A form XObject moved as one object is saved at its new place, and once
// the move is undone at its old one: the form's place goes back with its
// objects. The file's own Do drew a moved form where it was.
TEST_F(CmCommitTest, MovedFormIsSavedWhereItStands) {
  if (!ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  for (const bool undone : {false, true}) {
    SCOPED_TRACE(undone ? "moved, then undone" : "moved");
    // The square spans 20..60 across and 320..360 up on the page.
    Open("q 1 0 0 1 0 300 cm /Fm1 Do Q\n", "0 0 0 rg 20 20 40 40 re f\n");
    XQVisual* form = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v && !form; v = xqVisNextInOrder(v)) {
      if (xqGroupIsForm(v)) form = v;
    }
    ASSERT_NE(form, nullptr);
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAddObject(sel, page, form), 0);
    const XQRect from{0, 0, 0, 0}, to{-200, 100, -200, 100};
    ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
    xqSelectFree(sel);
    if (undone) {
      ASSERT_EQ(xqDocUndo(doc), 0);
    }
    const std::string name = undone ? "xqd_cm_form_undone.pdf" : "xqd_cm_form_moved.pdf";
    const int there = SavedGrey(name, 140, 140), here = SavedGrey(name, 40, 340);
    EXPECT_EQ(there < 64, !undone) << there;
    EXPECT_EQ(here < 64, undone) << here;
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    saved.clear();
  }
}

// A form moved by itself inside a form that stays is saved where it was
// moved: the form around it takes a copy drawing it anew there; the move
// undone after that save, the next save draws it back where it was.
// Before, it was drawn where it was, the save saying only that the move
// was lost.
TEST_F(CmCommitTest, FormMovedInsideAFormThatStaysIsSavedWhereItStands) {
  if (!ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string pdf = test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R "
       "/Resources << /XObject << /Fm1 5 0 R >> >> >>",
       test::Stream("/Fm1 Do\n"),
       test::Stream("0 0 0 rg 150 150 20 20 re f /Fm2 Do\n",
                    "/Type /XObject /Subtype /Form /BBox [0 0 300 600] /Resources << /XObject << /Fm2 6 0 R >> >>"),
       test::Stream("0 0 0 rg 20 20 40 40 re f\n", "/Type /XObject /Subtype /Form /BBox [0 0 100 100]")});
  doc = xqDocOpen(test::WriteTemp("xqd_cm_inner_form.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQVisual*> forms;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (xqGroupIsForm(v)) forms.push_back(v);
  }
  ASSERT_EQ(forms.size(), 2u);
  XQVisual* inner = xqGroupEnclosingForm(forms[0]) ? forms[0] : forms[1];
  ASSERT_TRUE(xqGroupEnclosingForm(inner));
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, inner), 0);
  const XQRect from{0, 0, 0, 0}, to{0, 100, 0, 100};
  ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
  xqSelectFree(sel);
  xqDocTakeLeftBehind(doc);
  // The inner square, 20..60 both ways, moved to 120..160 across.
  EXPECT_LT(SavedGrey("xqd_cm_inner_form_saved.pdf", 140, 40), 64);
  EXPECT_GT(SavedGrey("xqd_cm_inner_form_saved.pdf", 40, 40), 200);
  EXPECT_LT(SavedGrey("xqd_cm_inner_form_saved.pdf", 160, 160), 64);  // the outer form's own square
  EXPECT_EQ(xqDocTakeLeftBehind(doc), "");
  ASSERT_EQ(xqDocUndo(doc), 0);
  saved.clear();
  EXPECT_LT(SavedGrey("xqd_cm_inner_form_undone.pdf", 40, 40), 64);
  EXPECT_GT(SavedGrey("xqd_cm_inner_form_undone.pdf", 140, 40), 200);
  EXPECT_LT(SavedGrey("xqd_cm_inner_form_undone.pdf", 160, 160), 64);
  EXPECT_EQ(xqDocTakeLeftBehind(doc), "");
}

}  // namespace
}  // namespace kyv::Qestra
