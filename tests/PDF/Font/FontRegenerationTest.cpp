// Flagged fonts replaced at save by compact subsets: the dictionaries, the
// CMaps, the program as fontTools reads it, and the saved file as qpdf,
// pdffonts, pdftotext and the renderer see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "Common/UString.h"
#include "FontSupport/FontData.h"
#include "FontSupport/FontDescription.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/CMapWriter.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontRegeneration.h"
#include "PDF/Font/FontStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "SDF/StreamBytes.h"
#include "support/CommandLine.h"
#include "support/FontTools.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const UInt8* Bytes(const std::string& s) { return reinterpret_cast<const UInt8*>(s.data()); }

SDF::Obj* Entry(SDF::Obj* dict, const char* key) { return dict ? dict->FindObj(SDF::Name(key)) : nullptr; }

double UsedKey(UInt32 code, UInt32 length) {
  return length * 4294967296.0 + static_cast<double>(static_cast<UInt64>(code) << (32 - 8 * length));
}

// Outside tools on a saved file: qpdf's verdict, pdftotext's text and
// pdffonts' listing.
struct OutsideView {
  int qpdf = -1;
  std::string qpdf_report, text, fonts;
};

OutsideView LookOutside(const std::string& saved) {
  OutsideView view;
  if (SDF::savetest::HaveQpdf()) view.qpdf = SDF::savetest::QpdfCheck(saved, &view.qpdf_report);
  if (std::system("pdftotext -v >/dev/null 2>&1") == 0) {
    const std::string path = SDF::savetest::TempPath("regenerated.pdf");
    SDF::savetest::WriteFile(path, saved);
    (void)std::system(("pdftotext -raw '" + path + "' '" + path + ".txt' >/dev/null 2>&1; pdffonts '" + path + "' > '" +
                       path + ".fonts' 2>&1")
                          .c_str());
    view.text = SDF::savetest::ReadFile(path + ".txt");
    view.fonts = SDF::savetest::ReadFile(path + ".fonts");
    for (const char* suffix : {"", ".txt", ".fonts"}) std::remove((path + suffix).c_str());
  }
  return view;
}

class FontRegenerationTest : public LibraryCycleTest {
protected:
  void SetUp() override {
    LibraryCycleTest::SetUp();
    m_ttf = SDF::savetest::ReadFile(kDejaVuSans);
    if (m_ttf.empty()) GTEST_SKIP() << "DejaVu fonts are not installed";
  }
  // Writes `text` with the font at 40 points from (5, 30) on the page of a
  // new one-page document, through the content writer.
  static void WriteText(PDFDoc& doc, const Font& font, const UString& text, bool two_byte) {
    ElementWriterImpl writer;
    writer.Begin(doc.GetPage(1));
    ElementBuilder builder;
    writer.WriteElement(builder.CreateTextBegin(font, 40));
    Element& run = two_byte ? builder.CreateTwoByteTextRun(text, font, 40) : builder.CreateUnicodeTextRun(text, font);
    builder.GetImpl().Tm(1, 0, 0, 1, 5, 30);
    writer.WriteElement(run);
    writer.WriteElement(builder.CreateTextEnd());
    writer.End();
  }
  static std::string Save(PDFDoc& doc) {
    std::string saved = SDF::savetest::SaveToString(*doc.GetSDFDoc(), 0);
    if (const char* keep = std::getenv("KEEP_SAVED")) SDF::savetest::WriteFile(keep, saved);
    return saved;
  }
  static SDF::Obj* PageFont(PDFDoc& doc) {
    SDF::Obj* fonts = Entry(doc.GetPage(1).GetResourceDict(), "Font");
    return fonts && fonts->Size() > 0 ? fonts->DictBegin()->second : nullptr;
  }
  std::string m_ttf;
};

TEST_F(FontRegenerationTest, SimpleFontBecomesAThreeGlyphSubset) {
  const std::string page = testing::OnePage("", "<< >>");
  PDFDoc doc(page.data(), page.size());
  Font font = TrueTypeFont::StreamCreate(*doc.GetSDFDoc(), Bytes(m_ttf), m_ttf.size(), true, true);
  const double w_space = font.GetWidth(0x20), w_a = font.GetWidth(0x41);
  WriteText(doc, font, UString(StringRef("A A")), false);
  const UInt32 old_num = font.GetSDFObj()->GetIndirect()->GetObjNum();
  const UInt32 old_fd = Entry(font.GetSDFObj(), "FontDescriptor")->GetIndirect()->GetObjNum();
  font = Font();
  const std::string saved = Save(doc);

  PDFDoc back(saved.data(), saved.size());
  // The old descriptor and program went with the old font.
  (void)old_fd;
  EXPECT_LT(saved.size(), 20000u);
  for (UInt32 i = 1; i < back.GetSDFDoc()->XRefSize(); ++i) {
    SDF::Indirect* obj = back.GetSDFDoc()->GetObjOrNull(i);
    SDF::Obj* value = obj != nullptr && !obj->IsFree() ? obj->GetDirect(true) : nullptr;
    if (value != nullptr && value->IsDict()) {
      EXPECT_EQ(Entry(value, "FontFile2"), nullptr) << i;
    }
  }
  SDF::Obj* f = PageFont(back);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetIndirect()->GetObjNum(), old_num);
  EXPECT_STREQ(Entry(f, "Subtype")->GetName(), "Type0");
  EXPECT_STREQ(Entry(f, "BaseFont")->GetName(), "DejaVuSans");
  EXPECT_EQ(SDF::savetest::Decoded(Entry(f, "Encoding")), kOneByteIdentityCMap);
  SDF::Obj* d = Entry(f, "DescendantFonts")->GetAt(0);
  EXPECT_STREQ(Entry(d, "Subtype")->GetName(), "CIDFontType0");
  EXPECT_EQ(Entry(Entry(d, "CIDSystemInfo"), "Registry")->GetAsPDFText(), "Tovalis");
  // /W [32 [w] 65 [w]]
  SDF::Obj* w = Entry(d, "W");
  ASSERT_EQ(w->Size(), 4);
  EXPECT_EQ(w->GetAt(0)->GetNumber(), 32);
  EXPECT_EQ(w->GetAt(1)->GetAt(0)->GetNumber(), w_space);
  EXPECT_EQ(w->GetAt(2)->GetNumber(), 65);
  EXPECT_EQ(w->GetAt(3)->GetAt(0)->GetNumber(), w_a);
  SDF::Obj* fd = Entry(d, "FontDescriptor");
  EXPECT_EQ(Entry(fd, "FontFile2"), nullptr);
  EXPECT_STREQ(Entry(fd, "FontName")->GetName(), "DejaVuSans");
  const std::string cmap = SDF::savetest::Decoded(Entry(f, "ToUnicode"));
  EXPECT_NE(cmap.find("1 begincodespacerange\n<20> <41>\nendcodespacerange"), std::string::npos) << cmap;
  EXPECT_NE(cmap.find("2 beginbfchar\n<20> <0020>\n<41> <0041>\nendbfchar"), std::string::npos) << cmap;

  const std::string program = SDF::savetest::Decoded(Entry(fd, "FontFile3"));
  const std::string python = testing::FontToolsPython();
  if (!python.empty()) {
    const std::string path = SDF::savetest::TempPath("subset.cff");
    SDF::savetest::WriteFile(path, program);
    const std::string out = testing::RunPython(python, testing::kCffReport, {path, kDejaVuSans});
    std::remove(path.c_str());
    EXPECT_NE(out.find("NAME Generic0-Regular"), std::string::npos) << out;
    EXPECT_NE(out.find("ROS Tovalis/Identity/0"), std::string::npos) << out;
    EXPECT_NE(out.find("GLYPHS 3\nCHARSET 32 65\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GLYPH .notdef None 800.5"), std::string::npos) << out;
    EXPECT_EQ(out.find("MISMATCH"), std::string::npos) << out;
    EXPECT_NE(out.find("END"), std::string::npos) << out;
  }
  const OutsideView view = LookOutside(saved);
  if (view.qpdf >= 0) { EXPECT_EQ(view.qpdf, 0) << view.qpdf_report; }
  if (!view.fonts.empty()) {
    EXPECT_NE(view.fonts.find("CID Type 0C"), std::string::npos) << view.fonts;
    EXPECT_NE(view.fonts.find(" yes "), std::string::npos) << view.fonts;
    EXPECT_EQ(view.text.substr(0, 3), "A A");
  }
  // "A" at 40 points from x 5: its crossbar 8 points above the baseline,
  // paper inside the triangle above it and above the apex.
  testing::RenderedPage r = testing::RenderFirstPage(saved);
  ASSERT_FALSE(r.pixels.empty()) << r.errors;
  EXPECT_TRUE(r.Near(18, 61, 0x000000, 80));
  EXPECT_TRUE(r.Near(18, 52, 0xFFFFFF, 40));
  EXPECT_TRUE(r.Near(18, 30, 0xFFFFFF, 10));
}

// A save that keeps what holders still use: the font handle made before it
// still reads the whole font afterwards, text written with it after the
// save goes to the next save's subset, and the letters of both saves draw.
TEST_F(FontRegenerationTest, AKeptFontServesTheNextSaveWhole) {
  const std::string page = testing::OnePage("", "<< >>");
  PDFDoc doc(page.data(), page.size());
  Font font = TrueTypeFont::StreamCreate(*doc.GetSDFDoc(), Bytes(m_ttf), m_ttf.size(), true, true);
  const UInt32 flags = SDF::SDFDoc::e_remove_unreferenced | SDF::SDFDoc::e_keep_unreferenced_in_memory;
  WriteText(doc, font, UString(StringRef("A")), false);
  const std::string first = SDF::savetest::SaveToString(*doc.GetSDFDoc(), flags);
  // The handle's dictionary is the whole font, under a number of its own.
  ASSERT_TRUE(font.GetSDFObj()->IsDict());
  SDF::Obj* fd = Entry(font.GetSDFObj(), "FontDescriptor");
  ASSERT_NE(fd, nullptr);
  EXPECT_NE(Entry(fd, "FontFile2"), nullptr);
  EXPECT_NE(font.GetSDFObj()->GetIndirect()->GetObjNum(), PageFont(doc)->GetIndirect()->GetObjNum());
  // The first file holds the subset alone.
  EXPECT_LT(first.size(), 20000u);
  // "B", which the first subset lacks, then a second save.
  WriteText(doc, font, UString(StringRef("B")), false);
  const std::string second = SDF::savetest::SaveToString(*doc.GetSDFDoc(), flags);
  EXPECT_LT(second.size(), 20000u);
  const OutsideView view = LookOutside(second);
  if (view.qpdf >= 0) { EXPECT_EQ(view.qpdf, 0) << view.qpdf_report; }
  if (!view.text.empty()) { EXPECT_NE(view.text.find("B"), std::string::npos) << view.text; }
  // "B" at 40 points from x 5 over the "A": its stem is ink where the
  // first file shows paper.
  testing::RenderedPage before = testing::RenderFirstPage(first), after = testing::RenderFirstPage(second);
  ASSERT_FALSE(before.pixels.empty()) << before.errors;
  ASSERT_FALSE(after.pixels.empty()) << after.errors;
  EXPECT_TRUE(before.Near(9, 55, 0xFFFFFF, 40));
  EXPECT_TRUE(after.Near(9, 55, 0x000000, 80));
}

TEST_F(FontRegenerationTest, DescriptionFontsAreEmbeddedAsSubsets) {
  const std::string page = testing::OnePage("", "<< >>");
  for (Int32 mode : {0, 1}) {
    PDFDoc doc(page.data(), page.size());
    FontSupport::FontDescription desc;
    desc.SetName(StringRef("DejaVu Sans"));
    desc.AddText("Hé€");
    Font font;
    Font::CreateIdentityFont(font, *doc.GetSDFDoc(), desc, StringRef(), mode);
    UString text(StringRef("Hé€"));
    if (mode == 1) {
      // Glyph-index codes: the chosen face's glyphs of the characters.
      Font unicode;
      Font::CreateIdentityFont(unicode, *doc.GetSDFDoc(), desc, StringRef(), 0);
      // The writer's supplement says what text each glyph shows.
      SDF::Obj* sup = font.GetSDFObj()->PutDict("__toUnicodeSup");
      UString glyphs;
      for (UInt32 i = 0; i < text.GetLength(); ++i) {
        UInt32 g = 0;
        ASSERT_TRUE(unicode.GetGlyphIndex(text.GetAt(static_cast<Int32>(i)), g));
        glyphs.PushBack(static_cast<Unicode>(g));
        char key[8];
        std::snprintf(key, sizeof key, "%04X", g);
        const std::string one = text.SubStr(i, 1).ConvertToUtf8();
        sup->PutString(key, one.c_str());
      }
      text = glyphs;
    }
    WriteText(doc, font, text, true);
    font = Font();
    const std::string saved = Save(doc);
    const OutsideView view = LookOutside(saved);
    if (view.qpdf >= 0) { EXPECT_EQ(view.qpdf, 0) << mode << view.qpdf_report; }
    if (!view.fonts.empty()) {
      EXPECT_NE(view.fonts.find("DejaVuSans"), std::string::npos) << view.fonts;
      EXPECT_NE(view.fonts.find(" yes "), std::string::npos) << view.fonts;
      EXPECT_EQ(view.text.substr(0, 6), "Hé€") << mode << view.text;
    }
    EXPECT_EQ(saved.find("__kyvSubst"), std::string::npos);
    EXPECT_EQ(saved.find("_CharSet"), std::string::npos);
    testing::RenderedPage r = testing::RenderFirstPage(saved);
    ASSERT_FALSE(r.pixels.empty()) << r.errors;
    // "H": its left stem from x 5 + 4, its bar at mid height.
    EXPECT_TRUE(r.Near(9, 100 - 40, 0x000000, 80)) << mode;
    EXPECT_TRUE(r.Near(9, 100 - 75, 0xFFFFFF, 10)) << mode;
  }
}

TEST_F(FontRegenerationTest, CodeZeroTagsAndCounters) {
  const std::string page = testing::OnePage("", "<< /Font << >> >>");
  PDFDoc doc(page.data(), page.size());
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  Font a = TrueTypeFont::StreamCreate(sdf, Bytes(m_ttf), m_ttf.size(), true, true);
  Font b = Type0Font::CreateCIDTrueTypeFont(sdf, Bytes(m_ttf), m_ttf.size(), true, true, Fnt::UnicodeCIDs);
  // Code 0 used: its glyph is glyph 0 and stands in no charset.
  Entry(a.GetSDFObj(), "_Subst")->PushBackNumber(UsedKey(0, 1));
  Entry(a.GetSDFObj(), "_Subst")->PushBackNumber(UsedKey(0x41, 1));
  Entry(b.GetSDFObj(), "_Subst")->PushBackNumber(UsedKey(0x42, 2));
  a.GetSDFObj()->PutName("BaseFont", "ABCDEF+Tagged");
  SDF::Obj* fonts = Entry(doc.GetPage(1).GetResourceDict(), "Font");
  fonts->Put(SDF::Name("F1"), a.GetSDFObj()->GetIndirect());
  fonts->Put(SDF::Name("F2"), b.GetSDFObj()->GetIndirect());
  a = Font();
  b = Font();
  const std::string saved = Save(doc);
  PDFDoc back(saved.data(), saved.size());
  SDF::Obj* f1 = Entry(Entry(back.GetPage(1).GetResourceDict(), "Font"), "F1");
  SDF::Obj* f2 = Entry(Entry(back.GetPage(1).GetResourceDict(), "Font"), "F2");
  EXPECT_STREQ(Entry(f1, "BaseFont")->GetName(), "Tagged");
  SDF::Obj* d1 = Entry(f1, "DescendantFonts")->GetAt(0);
  EXPECT_STREQ(Entry(Entry(d1, "FontDescriptor"), "FontName")->GetName(), "Tagged");
  // /W lists CID 0 and CID 65.
  SDF::Obj* w = Entry(d1, "W");
  ASSERT_EQ(w->Size(), 4);
  EXPECT_EQ(w->GetAt(0)->GetNumber(), 0);
  EXPECT_EQ(w->GetAt(2)->GetNumber(), 65);
  // The Type 0 font keeps Identity-H and its collection.
  EXPECT_STREQ(Entry(f2, "Encoding")->GetName(), "Identity-H");
  SDF::Obj* d2 = Entry(f2, "DescendantFonts")->GetAt(0);
  EXPECT_EQ(Entry(Entry(d2, "CIDSystemInfo"), "Registry")->GetAsPDFText(), "Adobe");
  const std::string python = testing::FontToolsPython();
  if (!python.empty()) {
    std::map<std::string, std::string> names;
    for (SDF::Obj* d : {d1, d2}) {
      const std::string path = SDF::savetest::TempPath("counter.cff");
      SDF::savetest::WriteFile(path, SDF::savetest::Decoded(Entry(Entry(d, "FontDescriptor"), "FontFile3")));
      const std::string out = testing::RunPython(python, testing::kCffReport, {path});
      std::remove(path.c_str());
      names[out.substr(0, out.find('\n'))] = out;
    }
    // Registered in key order: the simple font's key sorts first.
    EXPECT_EQ(names.count("NAME Generic0-Regular"), 1u);
    EXPECT_EQ(names.count("NAME Generic1-Regular"), 1u);
    for (const auto& [name, out] : names) {
      if (out.find("CHARSET 65\n") != std::string::npos) { EXPECT_NE(out.find("GLYPHS 2"), std::string::npos) << out; }
    }
  }
  const OutsideView view = LookOutside(saved);
  if (view.qpdf >= 0) { EXPECT_EQ(view.qpdf, 0) << view.qpdf_report; }
}

// A font made from a program the process holds keeps that program, not a
// copy, until its save; its face reads the same bytes, and the saved subset
// is the one a font made from a copy of the bytes gets.
TEST_F(FontRegenerationTest, AHeldProgramIsKeptUncopiedUntilItsSubset) {
  std::shared_ptr<FontSupport::FontData> held = FontSupport::FontData::MapFile(kDejaVuSans, kMaxFontStreamSize);
  ASSERT_TRUE(held);
  const std::string page = testing::OnePage("", "<< >>");
  std::string saved[2];
  for (int shared = 0; shared < 2; ++shared) {
    PDFDoc doc(page.data(), page.size());
    Font font = shared ? Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), held, true, true, Fnt::UnicodeCIDs)
                       : Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), Bytes(m_ttf), m_ttf.size(), true, true,
                                                          Fnt::UnicodeCIDs);
    SDF::Obj* fd = Entry(Entry(font.GetSDFObj(), "DescendantFonts")->GetAt(0), "FontDescriptor");
    SDF::Obj* file = Entry(fd, "FontFile2");
    ASSERT_NE(file, nullptr);
    const auto* stream = dynamic_cast<const SDF::FileStream*>(file->GetDirect(true));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(file->GetRawStreamLength(), m_ttf.size()) << shared;
    if (shared) {
      ASSERT_TRUE(stream->GetSharedData());
      EXPECT_EQ(stream->GetSharedData()->Data(), held->Data());
      EXPECT_EQ(ReadSharedFontProgram(file), held);
      EXPECT_EQ(SDF::savetest::Decoded(file), m_ttf);
    } else {
      EXPECT_FALSE(stream->GetSharedData());
    }
    WriteText(doc, font, UString(StringRef("AB")), true);
    font = Font();
    saved[shared] = Save(doc);
    const OutsideView view = LookOutside(saved[shared]);
    if (view.qpdf >= 0) { EXPECT_EQ(view.qpdf, 0) << view.qpdf_report; }
    if (!view.fonts.empty()) { EXPECT_EQ(view.text.substr(0, 2), "AB") << shared; }
    testing::RenderedPage r = testing::RenderFirstPage(saved[shared]);
    ASSERT_FALSE(r.pixels.empty()) << r.errors;
    EXPECT_TRUE(r.Near(18, 61, 0x000000, 80)) << shared;
  }
  PDFDoc copied(saved[0].data(), saved[0].size()), kept(saved[1].data(), saved[1].size());
  SDF::Obj* d0 = Entry(PageFont(copied), "DescendantFonts")->GetAt(0);
  SDF::Obj* d1 = Entry(PageFont(kept), "DescendantFonts")->GetAt(0);
  EXPECT_EQ(Entry(Entry(d1, "FontDescriptor"), "FontFile2"), nullptr);
  EXPECT_EQ(SDF::savetest::Decoded(Entry(Entry(d1, "FontDescriptor"), "FontFile3")),
            SDF::savetest::Decoded(Entry(Entry(d0, "FontDescriptor"), "FontFile3")));
  EXPECT_EQ(SDF::savetest::Decoded(Entry(PageFont(kept), "ToUnicode")),
            SDF::savetest::Decoded(Entry(PageFont(copied), "ToUnicode")));
}

// Glyphs a subset of a held program wrote are written from what was kept
// in later documents: the program is the one a font over its own copy of
// the bytes gets, glyph for glyph.
TEST_F(FontRegenerationTest, KeptGlyphsOfAHeldProgramMakeTheSameSubset) {
  std::shared_ptr<FontSupport::FontData> held = FontSupport::FontData::MapFile(kDejaVuSans, kMaxFontStreamSize);
  ASSERT_TRUE(held);
  const std::string page = testing::OnePage("", "<< >>");
  // Glyph indices: the codes of a glyph-index font.
  const std::vector<std::u16string> runs = {u"\u0024\u0025", u"\u0024\u0025\u0026\u0044", u"\u0024\u0025\u0026\u0044"};
  std::string programs[3];
  for (size_t i = 0; i < runs.size(); ++i) {
    PDFDoc doc(page.data(), page.size());
    Font font = i < 2 ? Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), held, true, true, Fnt::GlyphIndexCIDs)
                      : Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), Bytes(m_ttf), m_ttf.size(), true, true,
                                                         Fnt::GlyphIndexCIDs);
    UString text;
    for (char16_t g : runs[i]) text.PushBack(static_cast<Unicode>(g));
    WriteText(doc, font, text, true);
    font = Font();
    const std::string saved = Save(doc);
    const OutsideView view = LookOutside(saved);
    if (view.qpdf >= 0) { EXPECT_EQ(view.qpdf, 0) << view.qpdf_report; }
    PDFDoc back(saved.data(), saved.size());
    SDF::Obj* d = Entry(PageFont(back), "DescendantFonts")->GetAt(0);
    programs[i] = SDF::savetest::Decoded(Entry(Entry(d, "FontDescriptor"), "FontFile3"));
    EXPECT_FALSE(programs[i].empty()) << i;
    testing::RenderedPage r = testing::RenderFirstPage(saved);
    ASSERT_FALSE(r.pixels.empty()) << r.errors;
    // "A" at 40 points from x 5: its crossbar 8 points above the baseline.
    EXPECT_TRUE(r.Near(18, 61, 0x000000, 80)) << i;
  }
  EXPECT_NE(programs[0], programs[1]);
  EXPECT_EQ(programs[1], programs[2]);
}

// A composite font's subset carries the ascent and descent of its face:
// those of its descendant's descriptor, or the face's own (DejaVu Sans:
// 928 and -236) where that descriptor gives none or gives 0; a font kept
// to its ascent-descent box gets that box. pdftotext then boxes 40-point
// text 40 × 1.164 points tall, not the 52 of made-up metrics.
TEST_F(FontRegenerationTest, ACompositeFontKeepsItsFacesAscentAndDescent) {
  if (!testing::HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string page = testing::OnePage("", "<< >>");
  const struct {
    const char* what;
    const char* descriptor;  // "as made", "without metrics", "zero metrics"
    bool keep_box;
  } cases[] = {{"its descriptor's", "as made", false},
               {"the face's", "without metrics", false},
               {"the face's for zeros", "zero metrics", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PDFDoc doc(page.data(), page.size());
    Font font = Type0Font::CreateCIDTrueTypeFont(*doc.GetSDFDoc(), Bytes(m_ttf), m_ttf.size(), true, true,
                                                 Fnt::UnicodeCIDs);
    SDF::Obj* made = Entry(Entry(font.GetSDFObj(), "DescendantFonts")->GetAt(0), "FontDescriptor");
    ASSERT_NE(made, nullptr);
    for (const char* key : {"Ascent", "Descent", "CapHeight"}) {
      if (std::string(c.descriptor) == "without metrics") made->Erase(SDF::Name(key));
      if (std::string(c.descriptor) == "zero metrics" && std::string(key) != "CapHeight") made->PutNumber(key, 0);
    }
    if (c.keep_box) font.GetSDFObj()->PutBool("_kyvKeepAscentDescentBox", true);
    WriteText(doc, font, UString(StringRef("AHx")), true);
    font = Font();
    const std::string saved = Save(doc);

    PDFDoc back(saved.data(), saved.size());
    SDF::Obj* d = Entry(PageFont(back), "DescendantFonts")->GetAt(0);
    SDF::Obj* fd = Entry(d, "FontDescriptor");
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(FindNumber(fd, "Ascent", 0), 928);
    EXPECT_EQ(FindNumber(fd, "Descent", 0), -236);
    EXPECT_GT(FindNumber(fd, "CapHeight", 0), 700);
    EXPECT_LT(FindNumber(fd, "CapHeight", 0), 760);
    if (c.keep_box) {
      SDF::Obj* box = Entry(fd, "FontBBox");
      ASSERT_TRUE(box != nullptr && box->Size() == 4);
      EXPECT_EQ(box->GetAt(1)->GetNumber(), -236);
      EXPECT_EQ(box->GetAt(3)->GetNumber(), 928);
    }
    const std::string path = SDF::savetest::TempPath("face-metrics.pdf");
    SDF::savetest::WriteFile(path, saved);
    const std::string html = testing::RunCommand("pdftotext -bbox '" + path + "' - 2>/dev/null");
    std::remove(path.c_str());
    double y_min = 0, y_max = 0;
    ASSERT_EQ(std::sscanf(html.c_str() + std::min(html.find("<word "), html.size()),
                          "<word xMin=\"%*f\" yMin=\"%lf\" xMax=\"%*f\" yMax=\"%lf\">AHx</word>", &y_min, &y_max),
              2)
        << html;
    EXPECT_NEAR(y_max - y_min, 40 * 1.164, 0.1);
    // Baseline at 70 from the top: the box reaches the ascent above it.
    EXPECT_NEAR(y_min, 70 - 40 * 0.928, 0.1);
  }
}

// A Latin ligature's glyph reads as its letters, so that a word drawn with
// it is found by a search for its letters; other codes keep their text.
TEST(GeneratedCMaps, ALigatureGlyphReadsAsItsLetters) {
  const std::string page = testing::OnePage("", "<< >>");
  PDFDoc doc(page.data(), page.size());
  SDF::Obj* times = doc.GetSDFDoc()->CreateIndirectDict();
  times->PutName("Type", "Font");
  times->PutName("Subtype", "Type1");
  times->PutName("BaseFont", "Times-Roman");
  SDF::Obj* encoding = times->PutDict("Encoding");
  SDF::Obj* differences = encoding->PutArray("Differences");
  differences->PushBackNumber(1);
  for (const char* glyph : {"fi", "fl", "ffi", "A"}) differences->PushBackName(glyph);
  Font font(times);
  const std::map<UInt32, UInt8> codes = {{1, 1}, {2, 1}, {3, 1}, {4, 1}};
  bool long_codes = false;
  const std::string text = SDF::savetest::Decoded(WriteGeneratedToUnicode(*doc.GetSDFDoc(), codes, font, &long_codes));
  for (const char* entry : {"<01> <00660069>\n", "<02> <0066006C>\n", "<03> <006600660069>\n", "<04> <0041>\n"}) {
    EXPECT_NE(text.find(entry), std::string::npos) << entry << text;
  }
}

TEST(GeneratedCMaps, FormsCAndD) {
  const std::string page = testing::OnePage("", "<< >>");
  PDFDoc doc(page.data(), page.size());
  // Code-space runs of one- and two-byte codes; an empty map.
  SDF::Obj* helv = doc.GetSDFDoc()->CreateIndirectDict();
  helv->PutName("Type", "Font");
  helv->PutName("Subtype", "Type1");
  helv->PutName("BaseFont", "Helvetica");
  Font font(helv);
  std::map<UInt32, UInt8> codes;
  for (UInt32 c = 0x20; c <= 0x7E; ++c) codes[c] = 1;
  codes[0x0100] = 2;
  bool long_codes = false;
  std::string text = SDF::savetest::Decoded(WriteGeneratedToUnicode(*doc.GetSDFDoc(), codes, font, &long_codes));
  EXPECT_NE(text.find("2 begincodespacerange\n<20> <7E>\n<0100> <0100>\nendcodespacerange\n"), std::string::npos);
  EXPECT_NE(text.find("<41> <0041>\n"), std::string::npos);
  EXPECT_FALSE(long_codes);
  text = SDF::savetest::Decoded(WriteGeneratedToUnicode(*doc.GetSDFDoc(), {}, font, &long_codes));
  EXPECT_NE(text.find("1 beginbfchar\n<00> <0000>\nendbfchar\n\nendcmap"), std::string::npos) << text;

  // Form D: 250 BMP code points in blocks of 100, 100 and 49; a table whose
  // CIDs from 120 on are supplementary splits there.
  std::vector<UInt32> cps(250);
  for (UInt32 i = 1; i < cps.size(); ++i) cps[i] = 0x4E00 + i;
  std::string d = UnicodeToCIDCMapText(cps, 0xFFFFFFFFu);
  EXPECT_NE(d.find("100 begincidchar\n<4E01> 1\n"), std::string::npos);
  EXPECT_NE(d.find("49 begincidchar\n<4EC9> 201\n"), std::string::npos);
  for (UInt32 i = 120; i < cps.size(); ++i) cps[i] = 0x1F600 + i;
  d = UnicodeToCIDCMapText(cps, 120);
  EXPECT_NE(d.find("100 begincidchar\n"), std::string::npos);
  EXPECT_NE(d.find("19 begincidchar\n"), std::string::npos);
  EXPECT_NE(d.find("<D83DDE78> 120\n"), std::string::npos) << d.substr(0, 2000);
  EXPECT_NE(d.find("3 begincodespacerange\n<0000> <D7FF>\n<D800DC00> <DBFFDFFF>\n<E000> <FFFF>\n"), std::string::npos);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
