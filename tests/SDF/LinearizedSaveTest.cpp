// Linearised saves: layout, hint tables, page repair, and qpdf's verdict on
// small documents built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/MappedFile.h"
#include "Filters/BitStreamFltWriter.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "SDF/LinearizedLayout.h"
#include "SDF/StdSecurityHandler.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

constexpr UInt32 kLinear = SDFDoc::e_linearize;
constexpr UInt32 kLinearClassic = SDFDoc::e_linearize | SDFDoc::e_classic_xref;

// qpdf's linearisation check: 0 clean, otherwise its report.
int QpdfLinCheck(const std::string& bytes, std::string* report,
                 const std::string& password = std::string()) {
  static int counter = 0;
  const std::string path = savetest::TempPath("lin-" + std::to_string(counter++) + ".pdf");
  const std::string out = path + ".txt";
  savetest::WriteFile(path, bytes);
  std::string cmd = "qpdf";
  if (!password.empty()) cmd += " --password=" + password;
  cmd += " --check-linearization '" + path + "' >'" + out + "' 2>&1";
  const int status = std::system(cmd.c_str());
  if (report) *report = savetest::ReadFile(out);
  std::remove(path.c_str());
  std::remove(out.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PageCount(SDFDoc& doc) {
  int count = 0;
  for (Int32 n = 1; n <= 100000; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    if (!doc.GetImpl()->GetPageObj(page, number)) break;
    ++count;
  }
  return count;
}

// The number after `/key ` in the first kilobyte (the linearisation
// dictionary), -1 when absent.
long long LinValue(const std::string& file, const std::string& key) {
  std::smatch m;
  const std::string head = file.substr(0, 1024);
  if (!std::regex_search(head, m, std::regex("/" + key + " \\[?([0-9]+)"))) return -1;
  return std::stoll(m[1]);
}

// Three pages sharing a font; page 1 has its own image, pages 2 and 3 share
// one; an outline tree; inherited MediaBox and Resources on the root.
// With `open_actions` the catalog also has an open action and viewer
// preferences, each an object of its own.
std::string SampleFile(bool outlines_at_open, bool open_actions = false) {
  doctest::PdfBuilder builder;
  if (open_actions) {
    builder.Obj(30, "<< /S /GoTo /D [4 0 R /Fit] >>").Obj(31, "<< /HideToolbar true >>");
  }
  return builder
      .Obj(1, std::string("<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R") +
                  (outlines_at_open ? " /PageMode /UseOutlines" : "") +
                  (open_actions ? " /OpenAction 30 0 R /ViewerPreferences 31 0 R" : "") + " >>")
      .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 400] "
              "/Resources << /Font << /F1 10 0 R >> >> >>")
      .Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R "
              "/Resources << /Font << /F1 10 0 R >> /XObject << /I 11 0 R >> >> >>")
      .Obj(4, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R "
              "/Resources << /Font << /F1 10 0 R >> /XObject << /I 12 0 R >> >> >>")
      .Obj(5, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Rotate 90 "
              "/Resources << /XObject << /I 12 0 R >> >> >>")
      .Obj(6, "<< /Length 10 >>\nstream\n0 0 m 1 1 l\nendstream")
      .Obj(7, "<< /Length 10 >>\nstream\n0 0 m 2 2 l\nendstream")
      .Obj(8, "<< /Length 10 >>\nstream\n0 0 m 3 3 l\nendstream")
      .Obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .Obj(11, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Length 1 >>\nstream\nA\nendstream")
      .Obj(12, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 /Length 1 >>\nstream\nB\nendstream")
      .Obj(20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>")
      .Obj(21, "<< /Title (One) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /Fit] >>")
      .Obj(22, "<< /Title (Two) /Parent 20 0 R /Prev 21 0 R /Dest [4 0 R /Fit] >>")
      .Build();
}

// The sample with thumbnails: page 1's and page 2's share a colour space
// with the page 2 image, and page 3's refers to itself through a cycle.
std::string ThumbFile() {
  return doctest::PdfBuilder()
      .Obj(1, "<< /Type /Catalog /Pages 2 0 R /Dests 50 0 R >>")
      .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 400] >>")
      .Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Thumb 30 0 R "
              "/Resources << /XObject << /I 11 0 R >> >> >>")
      .Obj(4, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Thumb 31 0 R "
              "/Resources << /XObject << /I 12 0 R >> >> >>")
      .Obj(5, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Thumb 32 0 R "
              "/Resources << /XObject << /I 12 0 R >> >> >>")
      .Obj(6, "<< /Length 10 >>\nstream\n0 0 m 1 1 l\nendstream")
      .Obj(7, "<< /Length 10 >>\nstream\n0 0 m 2 2 l\nendstream")
      .Obj(8, "<< /Length 10 >>\nstream\n0 0 m 3 3 l\nendstream")
      .Obj(11, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace 40 0 R "
               "/BitsPerComponent 8 /Length 1 >>\nstream\nA\nendstream")
      .Obj(12, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace 40 0 R "
               "/BitsPerComponent 8 /Length 1 >>\nstream\nB\nendstream")
      .Obj(30, "<< /Width 1 /Height 1 /ColorSpace 40 0 R /BitsPerComponent 8 /Length 1 >>\nstream\nC\nendstream")
      .Obj(31, "<< /Width 1 /Height 1 /ColorSpace 40 0 R /BitsPerComponent 8 /Length 1 >>\nstream\nD\nendstream")
      .Obj(32, "<< /Width 1 /Height 1 /ColorSpace 41 0 R /BitsPerComponent 8 /Length 1 >>\nstream\nE\nendstream")
      .Obj(40, "[/ICCBased 42 0 R]")
      .Obj(41, "[/Indexed /DeviceGray 1 43 0 R]")
      .Obj(42, "<< /N 1 /Length 4 >>\nstream\nabcd\nendstream")
      .Obj(43, "<< /Length 2 /Thumb 32 0 R >>\nstream\nxy\nendstream")
      .Obj(50, "<< /A [3 0 R /Fit] /B 51 0 R >>")
      .Obj(51, "[4 0 R /XYZ 0 0 0]")
      .Build();
}

struct LinCase {
  const char* name;
  std::string file;
  UInt32 flags;
  int pages;
};

std::vector<LinCase> Cases() {
  return {
      {"three_pages_streams", SampleFile(false), kLinear, 3},
      {"three_pages_classic", SampleFile(false), kLinearClassic, 3},
      {"outlines_at_open_streams", SampleFile(true), kLinear, 3},
      {"outlines_at_open_classic", SampleFile(true), kLinearClassic, 3},
      {"one_page_streams", savetest::PlainFile(), kLinear, 1},
      {"one_page_classic", savetest::PlainFile(), kLinearClassic, 1},
      {"many_pages", doctest::PagesFile(40).Build(), kLinear, 40},
      {"thumbnails_streams", ThumbFile(), kLinear, 3},
      {"thumbnails_classic", ThumbFile(), kLinearClassic, 3},
  };
}

TEST(LinearizedSaveTest, BuiltDocumentsPassQpdfAndReopen) {
  const bool qpdf = savetest::HaveQpdf();
  for (const LinCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    RefPtr<SDFDoc> doc = savetest::Open(c.file);
    const std::string out = savetest::SaveToString(*doc, c.flags);
    EXPECT_EQ(LinValue(out, "L"), static_cast<long long>(out.size()));
    EXPECT_EQ(LinValue(out, "N"), c.pages);
    // startxref leads to the first-page section; the main trailer has no Prev.
    const size_t last = out.rfind("startxref");
    ASSERT_NE(last, std::string::npos);
    const long long x1 = std::stoll(out.substr(last + 10));
    EXPECT_LT(x1, 1024);
    const size_t main_xref = static_cast<size_t>(LinValue(out, "T"));
    EXPECT_EQ(out.find("/Prev", main_xref), std::string::npos);
    if (c.flags & SDFDoc::e_classic_xref) {
      EXPECT_EQ(out.find("/XRef"), std::string::npos);
      EXPECT_EQ(out.compare(static_cast<size_t>(x1), 5, "xref\r"), 0);
      // T is one byte before the main table's first entry.
      const long long t = LinValue(out, "T");
      EXPECT_EQ(out.compare(static_cast<size_t>(t) + 1, 18, "0000000000 65535 f"), 0);
    } else {
      EXPECT_NE(out.find("/Type/XRef"), std::string::npos);
    }
    if (qpdf) {
      std::string report;
      EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
      EXPECT_EQ(savetest::QpdfCheck(out, &report), 0) << report;
    }
    // The document reads its new bytes, and so does a fresh open.
    EXPECT_EQ(PageCount(*doc), c.pages);
    RefPtr<SDFDoc> reread = savetest::Open(out);
    EXPECT_FALSE(reread->HasRepairedXRef());
    EXPECT_EQ(PageCount(*reread), c.pages);
  }
}

// 32-bit big-endian value at `at` of `data`.
UInt32 Be32At(const std::vector<UInt8>& data, size_t at) {
  return (UInt32(data[at]) << 24) | (UInt32(data[at + 1]) << 16) | (UInt32(data[at + 2]) << 8) | data[at + 3];
}

// The hint stream of the linearised `file` as `reread` reads it, its tables
// decoded into `tables`; null when the linearisation dictionary names none.
Obj* HintStream(SDFDoc& reread, const std::string& file, std::vector<UInt8>& tables) {
  const long long h = LinValue(file, "H");
  if (h <= 0) return nullptr;
  std::smatch m;
  const std::string hint_head = file.substr(static_cast<size_t>(h), 200);
  if (!std::regex_search(hint_head, m, std::regex("^([0-9]+) 0 obj"))) return nullptr;
  Obj* hint = reread.GetObj(static_cast<UInt32>(std::stoul(m[1])));
  if (!hint || !hint->IsStream()) return nullptr;
  std::unique_ptr<Filters::Filter> data = hint->GetDecodedStream();
  Filters::FilterReader r(*data);
  tables.clear();
  r.ReadAll(tables);
  return hint;
}

// The object stream an object lives in, 0 when it is stored on its own.
UInt32 StreamOf(Obj* o) {
  if (!o || !o->IsIndirect()) return 0;
  Indirect* e = o->GetIndirect();
  return e->GetField1() == Indirect::kEntryCompressed ? static_cast<UInt32>(e->GetOffset()) : 0;
}

TEST(LinearizedSaveTest, ThumbnailsGetPrivateCopiesAndTheirOwnTables) {
  for (UInt32 flags : {kLinear, kLinearClassic}) {
    RefPtr<SDFDoc> doc = savetest::Open(ThumbFile());
    const std::string out = savetest::SaveToString(*doc, flags);
    RefPtr<SDFDoc> reread = savetest::Open(out);
    std::vector<Obj*> pages;
    for (Int32 n = 1; n <= 3; ++n) {
      Obj* page = nullptr;
      Int32 number = n;
      ASSERT_TRUE(reread->GetImpl()->GetPageObj(page, number));
      pages.push_back(page);
    }
    auto cs_num = [](Obj* stream) { return stream->FindObj("ColorSpace")->GetObjNum(); };
    Obj* image2 = pages[1]->FindObj("Resources")->FindObj("XObject")->FindObj("I");
    Obj* thumb1 = pages[0]->FindObj("Thumb");
    Obj* thumb2 = pages[1]->FindObj("Thumb");
    Obj* thumb3 = pages[2]->FindObj("Thumb");
    // Each thumbnail has its own colour space, and so does the page image.
    EXPECT_NE(cs_num(thumb1), cs_num(image2));
    EXPECT_NE(cs_num(thumb2), cs_num(image2));
    EXPECT_NE(cs_num(thumb1), cs_num(thumb2));
    EXPECT_EQ(cs_num(image2), cs_num(pages[0]->FindObj("Resources")->FindObj("XObject")->FindObj("I")));
    // The cycle through page 3's thumbnail is closed, not copied on and on.
    Obj* lookup = thumb3->FindObj("ColorSpace")->GetAt(3);
    ASSERT_TRUE(lookup && lookup->IsStream());
    EXPECT_EQ(lookup->FindObj("Thumb")->GetObjNum(), thumb3->GetObjNum());
    EXPECT_LT(reread->XRefSize(), 60u);

    // The hint stream has a thumbnail table (T) and a named-destination
    // table (E).
    std::vector<UInt8> tables;
    Obj* hint = HintStream(*reread, out, tables);
    ASSERT_TRUE(hint);
    ASSERT_TRUE(hint->FindObj("T"));
    ASSERT_TRUE(hint->FindObj("E"));
    const size_t t = static_cast<size_t>(hint->FindObj("T")->GetNumber());
    ASSERT_LT(t + 12, tables.size());
    // First thumbnail object: page 1's thumbnail; three pages have one.
    EXPECT_EQ(Be32At(tables, t), thumb1->GetObjNum());
    EXPECT_EQ(Be32At(tables, t + 8), 3u);
    const size_t e = static_cast<size_t>(hint->FindObj("E")->GetNumber());
    ASSERT_LE(e + 16, tables.size());
    Obj* dests = reread->GetTrailer()->FindObj("Root")->FindObj("Dests");
    EXPECT_EQ(Be32At(tables, e), dests->GetObjNum());
    EXPECT_EQ(Be32At(tables, e + 8), 2u);
    // Locations leave the hint stream out: the object lies that much later.
    std::smatch hm;
    const std::string head = out.substr(0, 1024);
    ASSERT_TRUE(std::regex_search(head, hm, std::regex("/H \\[([0-9]+) +([0-9]+)")));
    const size_t at = Be32At(tables, e + 4) + std::stoul(hm[2]);
    const std::string want = std::to_string(dests->GetObjNum()) + " 0 obj";
    EXPECT_EQ(out.compare(at, want.size(), want), 0) << out.substr(at, 20);
    const size_t thumb_at = Be32At(tables, t + 4) + std::stoul(hm[2]);
    const std::string want_thumb = std::to_string(thumb1->GetObjNum()) + " 0 obj";
    EXPECT_EQ(out.compare(thumb_at, want_thumb.size(), want_thumb), 0) << out.substr(thumb_at, 20);
  }
}

TEST(LinearizedSaveTest, InheritedAttributesMoveOntoPages) {
  RefPtr<SDFDoc> doc = savetest::Open(SampleFile(false));
  const std::string out = savetest::SaveToString(*doc, kLinearClassic);
  RefPtr<SDFDoc> reread = savetest::Open(out);
  for (Int32 n = 1; n <= 3; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    ASSERT_TRUE(reread->GetImpl()->GetPageObj(page, number));
    Obj* box = page->FindObj("MediaBox");
    ASSERT_TRUE(box && box->IsArray());
    EXPECT_EQ(box->GetAt(3)->GetNumber(), 400);
    EXPECT_NE(page->FindObj("Resources"), nullptr);
    Obj* parent = page->FindObj("Parent");
    EXPECT_EQ(parent->FindObj("MediaBox"), nullptr);
    EXPECT_EQ(parent->FindObj("Resources"), nullptr);
  }
}

TEST(LinearizedSaveTest, MissingMediaBoxBecomesLetterSize) {
  // Broken Kids entries are mended by the document layer's walk (its tests).
  const std::string file = doctest::PdfBuilder()
                               .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                               .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
                               .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
                               .Obj(4, "<< /Type /Page /Parent 2 0 R >>")
                               .Build();
  RefPtr<SDFDoc> doc = savetest::Open(file);
  const std::string out = savetest::SaveToString(*doc, kLinearClassic);
  RefPtr<SDFDoc> reread = savetest::Open(out);
  ASSERT_EQ(PageCount(*reread), 2);
  for (Int32 n = 1; n <= 2; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    ASSERT_TRUE(reread->GetImpl()->GetPageObj(page, number));
    Obj* box = page->FindObj("MediaBox");
    ASSERT_TRUE(box && box->IsArray() && box->Size() == 4);
    EXPECT_EQ(box->GetAt(2)->GetNumber(), 612);
    EXPECT_EQ(box->GetAt(3)->GetNumber(), 792);
  }
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
  }
}

TEST(LinearizedSaveTest, ImagesAndFontProgramsFollowThePagesLightObjects) {
  // The image and the font program are reached before the content stream
  // and the descriptor in dictionary order; they are still written after.
  const std::string file =
      doctest::PdfBuilder()
          .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
          .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
          .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                  "/Resources << /XObject << /Im 13 0 R >> /Font << /F1 10 0 R >> >> "
                  "/Contents 6 0 R >>")
          .Obj(6, "<< /Length 11 >>\nstream\n0 0 m 9 9 l\nendstream")
          .Obj(10, "<< /Type /Font /Subtype /TrueType /BaseFont /Light /FontDescriptor 11 0 R >>")
          .Obj(11, "<< /Type /FontDescriptor /FontName /Light /FontFile2 12 0 R /Flags 32 >>")
          .Obj(12, "<< /Length1 8 /Length 8 >>\nstream\nFONTDATA\nendstream")
          .Obj(13, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                   "/BitsPerComponent 8 /Length 7 >>\nstream\nIMGDATA\nendstream")
          .Build();
  for (UInt32 flags : {kLinear, kLinearClassic}) {
    RefPtr<SDFDoc> doc = savetest::Open(file);
    const std::string out = savetest::SaveToString(*doc, flags);
    const size_t content = out.find("0 0 m 9 9 l");
    const size_t descriptor = out.find("/FontName");
    const size_t image = out.find("IMGDATA");
    const size_t program = out.find("FONTDATA");
    ASSERT_NE(image, std::string::npos);
    ASSERT_NE(program, std::string::npos);
    ASSERT_NE(content, std::string::npos);
    EXPECT_LT(content, std::min(image, program)) << flags;
    // With object streams the descriptor is packed at the end.
    if (flags == kLinearClassic) {
      ASSERT_NE(descriptor, std::string::npos);
      EXPECT_LT(descriptor, std::min(image, program));
    }
    if (savetest::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
    }
  }
}

// The light objects of a page (font, descriptor, colour space) precede its
// contents, and its images and font programs follow, whichever order the
// page dictionary lists its keys in.
TEST(LinearizedSaveTest, PagesLightObjectsComeFirstWhateverTheKeyOrder) {
  const char* const kPages[] = {
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R "
      "/Resources << /XObject << /Im 13 0 R >> /Font << /F1 10 0 R >> /ColorSpace << /C 14 0 R >> >> >>",
      "<< /Resources << /ColorSpace << /C 14 0 R >> /Font << /F1 10 0 R >> /XObject << /Im 13 0 R >> >> "
      "/Contents 6 0 R /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
  };
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const std::string file =
        doctest::PdfBuilder()
            .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .Obj(3, page)
            .Obj(6, "<< /Length 11 >>\nstream\n0 0 m 9 9 l\nendstream")
            .Obj(10, "<< /Type /Font /Subtype /TrueType /BaseFont /FontFace /FontDescriptor 11 0 R >>")
            .Obj(11, "<< /Type /FontDescriptor /FontName /DescriptorFace /FontFile2 12 0 R /Flags 32 >>")
            .Obj(12, "<< /Length1 8 /Length 8 >>\nstream\nFONTDATA\nendstream")
            .Obj(13, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace 14 0 R "
                     "/BitsPerComponent 8 /Length 7 >>\nstream\nIMGDATA\nendstream")
            .Obj(14, "[/CalGray << /WhitePoint [1 1 1] >>]")
            .Build();
    RefPtr<SDFDoc> doc = savetest::Open(file);
    const std::string out = savetest::SaveToString(*doc, kLinearClassic);
    const size_t content = out.find("0 0 m 9 9 l");
    ASSERT_NE(content, std::string::npos);
    for (const char* light : {"FontFace", "DescriptorFace", "CalGray"}) {
      const size_t at = out.find(light);
      ASSERT_NE(at, std::string::npos) << light;
      EXPECT_LT(at, content) << light;
    }
    for (const char* heavy : {"IMGDATA", "FONTDATA"}) {
      const size_t at = out.find(heavy);
      ASSERT_NE(at, std::string::npos) << heavy;
      EXPECT_GT(at, content) << heavy;
    }
    if (savetest::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
    }
  }
}

// The prime data names where each thumbnail's data lies and is written as
// it is, with no room left over after it.
TEST(LinearizedSaveTest, PrimeDataPointsAtTheThumbnailsWithoutPadding) {
  for (UInt32 flags : {kLinear, kLinearClassic}) {
    SCOPED_TRACE(flags);
    RefPtr<SDFDoc> doc = savetest::Open(ThumbFile());
    const std::string out = savetest::SaveToString(*doc, flags);
    const long long start = LinValue(out, "__kyvPrStart");
    const long long size = LinValue(out, "__kyvPrSize");
    ASSERT_GT(start, 0);
    ASSERT_GT(size, 0);
    ASSERT_LE(static_cast<size_t>(start + size), out.size());
    const std::string prime = out.substr(static_cast<size_t>(start), static_cast<size_t>(size));
    EXPECT_EQ(prime.front(), '{');
    EXPECT_EQ(prime.back(), '}') << prime;
    EXPECT_EQ(prime.find(' '), std::string::npos) << prime;
    // The stream's data ends where the prime data does.
    EXPECT_EQ(out.compare(static_cast<size_t>(start + size), 10, "\nendstream"), 0);
    // Each page's thumbnail data (one byte: C, D, E) is where it says.
    const std::string thumbs = "CDE";
    for (size_t p = 0; p < thumbs.size(); ++p) {
      std::smatch m;
      const std::string key = "\"" + std::to_string(p + 1) + "\":\\{\"start\":([0-9]+),\"size\":([0-9]+)";
      ASSERT_TRUE(std::regex_search(prime, m, std::regex(key))) << prime;
      const size_t at = std::stoul(m[1]);
      ASSERT_EQ(std::stoul(m[2]), 1u);
      ASSERT_LT(at, out.size());
      EXPECT_EQ(out[at], thumbs[p]) << p;
    }
    RefPtr<SDFDoc> reread = savetest::Open(out);
    Obj* stream = reread->GetTrailer()->FindObj("Root")->FindObj("__kyvPrime");
    ASSERT_TRUE(stream && stream->IsStream());
    EXPECT_EQ(savetest::Decoded(stream), prime);
  }
}

// The file with every first-page cross-reference offset moved by `delta`,
// in the classic table or in the (unfiltered) stream this writer makes.
// The first `keep` entries stay (with the catalog and the first page, the
// page tree check at open passes).
std::string ShiftFirstPageEntries(std::string file, int delta, size_t keep = 0) {
  const size_t table = file.find("xref\r");
  const size_t stream = file.find("/Type/XRef");
  if (table != std::string::npos && (stream == std::string::npos || table < stream)) {
    size_t at = file.find('\r', file.find('\r', table) + 1) + 1 + 20 * keep;
    const size_t end = file.find("trailer", at);
    for (; at + 20 <= end; at += 20) {
      const long long offset = std::stoll(file.substr(at, 10)) + delta;
      char buf[16];
      std::snprintf(buf, sizeof buf, "%010lld", offset);
      file.replace(at, 10, buf);
    }
    return file;
  }
  std::smatch m;
  const std::string head = file.substr(stream, 400);
  EXPECT_TRUE(std::regex_search(head, m, std::regex("/W \\[1 ([0-9]) 2\\]")));
  const int w = std::stoi(m[1]);
  size_t at = file.find("stream\r\n", stream) + 8 + (3 + w) * keep;
  const size_t end = file.find("\r\nendstream", at);
  for (; at + 3 + w <= end; at += 3 + w) {
    unsigned long long offset = 0;
    for (int k = 0; k < w; ++k) offset = (offset << 8) | static_cast<UInt8>(file[at + 1 + k]);
    offset += delta;
    for (int k = w - 1; k >= 0; --k, offset >>= 8) file[at + 1 + k] = static_cast<char>(offset & 0xFF);
  }
  return file;
}

TEST(LinearizedSaveTest, DamagedFirstPageSectionFallsBackToTheWholeFile) {
  for (UInt32 flags : {kLinear, kLinearClassic}) {
    RefPtr<SDFDoc> doc = savetest::Open(SampleFile(false));
    const std::string good = savetest::SaveToString(*doc, flags);
    // Everything moved; or all but the section's entries up to the first
    // page object, so that the catalog and the page read and only what the
    // page uses is lost.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(good, m, std::regex("(xref\r|/Index \\[)([0-9]+) ")));
    const size_t keep = static_cast<size_t>(LinValue(good, "O") - std::stoll(m[2]) + 1);
    for (auto [delta, kept] : {std::pair<int, size_t>{7, 0}, {-5, 0}, {40, 0}, {7, keep}, {-3, keep}}) {
      RefPtr<SDFDoc> damaged = savetest::Open(ShiftFirstPageEntries(good, delta, kept));
      ASSERT_EQ(PageCount(*damaged), 3) << flags << " " << delta;
      for (Int32 n = 1; n <= 3; ++n) {
        Obj* page = nullptr;
        Int32 number = n;
        ASSERT_TRUE(damaged->GetImpl()->GetPageObj(page, number));
        Obj* contents = page->FindObj("Contents");
        ASSERT_TRUE(contents && contents->IsStream()) << flags << " " << delta << " page " << n;
        // (The sample's Length keeps the first ten bytes.)
        EXPECT_EQ(savetest::Decoded(contents).substr(0, 9), "0 0 m " + std::to_string(n) + " " + std::to_string(n));
      }
    }
  }
}

TEST(LinearizedSaveTest, NoPagesIsRefusedWithTheLinearizationMessage) {
  const std::string file = doctest::PdfBuilder()
                               .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                               .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                               .Build();
  RefPtr<SDFDoc> doc = savetest::Open(file);
  const std::string expected = "An error occurred during linearization: The document contains no pages.";
  // To memory, through a filter, and to a path.
  for (int target = 0; target < 3; ++target) {
    try {
      if (target == 0) {
        savetest::SaveToString(*doc, kLinear);
      } else if (target == 1) {
        Filters::MemoryFilter out(1024, false);
        doc->Save(out, kLinear, nullptr, "%PDF-1.7");
      } else {
        doc->Save(UString(savetest::TempPath("nopages.pdf").c_str()), kLinear, nullptr, "%PDF-1.7");
      }
      FAIL() << "saved a document without pages, target " << target;
    } catch (const Common::Exception& e) {
      EXPECT_EQ(std::string(e.GetMessage()), expected) << target;
      EXPECT_STREQ(e.GetCondition(), "!exception_during_lin") << target;
    }
  }
}

TEST(LinearizedSaveTest, NumberingPutsTheFirstPageSectionLast) {
  RefPtr<SDFDoc> doc = savetest::Open(SampleFile(false));
  const std::string out = savetest::SaveToString(*doc, kLinearClassic);
  // The linearisation dictionary opens the file and the first-page section;
  // the catalog follows it; the hint stream has the highest number.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("\r\n([0-9]+) 0 obj\r<</Linearized")));
  const long long j = std::stoll(m[1]);
  RefPtr<SDFDoc> reread = savetest::Open(out);
  EXPECT_EQ(reread->GetTrailer()->FindObj("Root")->GetObjNum(), static_cast<UInt32>(j + 1));
  const long long h_offset = LinValue(out, "H");
  ASSERT_GT(h_offset, 0);
  const long long hint_num = std::stoll(out.substr(static_cast<size_t>(h_offset)));
  EXPECT_EQ(static_cast<UInt32>(hint_num) + 1, reread->XRefSize());
  // Page 1 is the first object after the hint stream.
  Obj* first = nullptr;
  Int32 one = 1;
  ASSERT_TRUE(reread->GetImpl()->GetPageObj(first, one));
  EXPECT_EQ(first->GetObjNum(), static_cast<UInt32>(LinValue(out, "O")));
  EXPECT_EQ(first->GetObjNum(), static_cast<UInt32>(j + 2));
}

TEST(LinearizedSaveTest, BitsAndAlignment) {
  struct {
    UInt64 d;
    Int32 bits;
  } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9}};
  for (const auto& c : cases) EXPECT_EQ(LinearizationBits(c.d), c.bits) << c.d;

  Filters::MemoryFilter memory(64, false);
  Filters::BitStreamFltWriter w(&memory, 32);
  w.PutBits(1, 1);      // 1.......
  w.AlignToByte();      // 10000000
  w.PutBits(0x5, 3);    // 101.....
  w.PutBits(0x3FF, 10); // 10111111 111111..
  w.PutBits(0, 0);      // nothing
  w.Flush();
  ASSERT_EQ(memory.Count(), 3u);
  const UChar* b = memory.GetBuffer();
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0xBF);
  EXPECT_EQ(b[2], 0xF8);
}

TEST(LinearizedSaveTest, HintTablesWithoutOutlinesHaveNoOutlineTable) {
  LinearizedLayout layout;
  layout.m_first_page_offset = 1000;
  layout.m_pages.resize(2);
  layout.m_pages[0] = {3, 300, {}};
  layout.m_pages[1] = {3, 300, {0}};
  layout.m_first_page_lengths = {100, 100, 100};
  UInt32 s = 0;
  UInt32 o = 0;
  const std::string tables = BuildHintTables(layout, s, o);
  EXPECT_GT(s, 0u);
  EXPECT_EQ(o, 0u);
  // Page offset header: least object count 3, first page at 1000.
  EXPECT_EQ(static_cast<UChar>(tables[3]), 3);
  EXPECT_EQ(static_cast<UChar>(tables[6]), 0x03);
  EXPECT_EQ(static_cast<UChar>(tables[7]), 0xE8);
  // Shared table without shared objects: first number 1, location 0.
  EXPECT_EQ(static_cast<UChar>(tables[s + 3]), 1);
  EXPECT_EQ(static_cast<UChar>(tables[s + 7]), 0);

  // A value beyond 32 bits fails instead of being cut.
  layout.m_first_page_offset = 0x100000000ULL;
  EXPECT_THROW(BuildHintTables(layout, s, o), Common::Exception);
}

TEST(LinearizedSaveTest, LeftoversGoIntoObjectStreamsOfAtMostAHundred) {
  // 250 small dictionaries hang off the catalog; none is a page's.
  doctest::PdfBuilder builder = doctest::PagesFile(2);
  std::string refs;
  for (int i = 0; i < 250; ++i) {
    builder.Obj(10 + i, "<< /Item " + std::to_string(i) + " >>");
    refs += std::to_string(10 + i) + " 0 R ";
  }
  builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R /KyvItems [" + refs + "] >>");
  RefPtr<SDFDoc> doc = savetest::Open(builder.Build());
  const std::string out = savetest::SaveToString(*doc, kLinear);
  std::vector<int> counts;
  std::regex objstm("/N ([0-9]+)/Type/ObjStm");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), objstm); it != std::sregex_iterator(); ++it) {
    counts.push_back(std::stoi((*it)[1]));
  }
  std::sort(counts.begin(), counts.end());
  // The item array itself is packed too; the first page's one packable
  // object has a stream of its own in the first-page section, while page 2
  // keeps its lone one (its new resource dictionary) on its own: a stream
  // for it alone would be larger.
  EXPECT_EQ(counts, (std::vector<int>{1, 51, 100, 100}));
  RefPtr<SDFDoc> reread = savetest::Open(out);
  EXPECT_EQ(PageCount(*reread), 2);
  Obj* items = reread->GetTrailer()->FindObj("Root")->FindObj("KyvItems");
  ASSERT_TRUE(items && items->IsArray() && items->Size() == 250);
  EXPECT_EQ(items->GetAt(249)->FindObj("Item")->GetNumber(), 249);
  // Pages are never packed.
  for (Int32 n = 1; n <= 2; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    ASSERT_TRUE(reread->GetImpl()->GetPageObj(page, number));
    EXPECT_NE(page->GetIndirect()->GetField1(), Indirect::kEntryCompressed);
    if (n == 2) {
      EXPECT_NE(page->FindObj("Resources")->GetIndirect()->GetField1(), Indirect::kEntryCompressed);
    }
  }
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
    EXPECT_EQ(savetest::QpdfCheck(out, &report), 0) << report;
  }
}

// The number of the first object the file defines (the linearisation
// dictionary, which opens the first-page section).
long long FirstObjectNumber(const std::string& file) {
  std::smatch m;
  const std::string head = file.substr(0, 1024);
  if (!std::regex_search(head, m, std::regex("[\r\n]([0-9]+) 0 obj"))) return -1;
  return std::stoll(m[1]);
}

TEST(LinearizedSaveTest, FirstPageAndSharedObjectsGoIntoStreamsOfTheirSections) {
  // Page 1 has its own resource dictionary and shares a font with page 2;
  // pages 2 and 3 share a graphics state.
  const std::string file =
      doctest::PdfBuilder()
          .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
          .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 400] >>")
          .Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources 13 0 R >>")
          .Obj(4, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R "
                  "/Resources << /Font << /F1 10 0 R >> /ExtGState << /G 14 0 R >> >> >>")
          .Obj(5, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R "
                  "/Resources << /ExtGState << /G 14 0 R >> >> >>")
          .Obj(6, "<< /Length 10 >>\nstream\n0 0 m 1 1 l\nendstream")
          .Obj(7, "<< /Length 10 >>\nstream\n0 0 m 2 2 l\nendstream")
          .Obj(8, "<< /Length 10 >>\nstream\n0 0 m 3 3 l\nendstream")
          .Obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
          .Obj(13, "<< /Font << /F1 10 0 R >> >>")
          .Obj(14, "<< /Type /ExtGState /LW 3 >>")
          .Build();
  RefPtr<SDFDoc> doc = savetest::Open(file);
  const std::string out = savetest::SaveToString(*doc, kLinear);
  const long long first_section = FirstObjectNumber(out);
  ASSERT_GT(first_section, 0);
  RefPtr<SDFDoc> reread = savetest::Open(out);
  ASSERT_EQ(PageCount(*reread), 3);
  Obj* pages[3] = {};
  for (Int32 n = 1; n <= 3; ++n) {
    Int32 number = n;
    ASSERT_TRUE(reread->GetImpl()->GetPageObj(pages[n - 1], number));
    EXPECT_NE(pages[n - 1]->GetIndirect()->GetField1(), Indirect::kEntryCompressed);
  }
  Obj* resources = pages[0]->FindObj("Resources");
  Obj* font = resources->FindObj("Font")->FindObj("F1");
  Obj* gstate = pages[2]->FindObj("Resources")->FindObj("ExtGState")->FindObj("G");
  ASSERT_TRUE(font && gstate);
  EXPECT_EQ(font->FindObj("BaseFont")->GetName(), std::string("Helvetica"));
  EXPECT_EQ(gstate->FindObj("LW")->GetNumber(), 3);
  // The first page's private and shared objects share a stream of the
  // first-page section; the objects of later pages' shared group are in a
  // stream of the main section.
  const UInt32 first_stream = StreamOf(resources);
  EXPECT_GT(first_stream, first_section);
  EXPECT_EQ(StreamOf(font), first_stream);
  const UInt32 shared_stream = StreamOf(gstate);
  EXPECT_GT(shared_stream, 0u);
  EXPECT_LT(shared_stream, first_section);
  EXPECT_EQ(StreamOf(pages[1]->FindObj("Resources")->FindObj("ExtGState")->FindObj("G")), shared_stream);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
    EXPECT_EQ(savetest::QpdfCheck(out, &report), 0) << report;
  }
}

enum class Target { kNewPath, kExistingPath, kOwnFile, kFilter };

TEST(LinearizedSaveTest, SavesToPathsItsOwnFileAndFilters) {
  const bool qpdf = savetest::HaveQpdf();
  const struct {
    const char* name;
    Target target;
    UInt32 flags;
  } cases[] = {
      {"new_path", Target::kNewPath, kLinear},
      {"existing_path", Target::kExistingPath, kLinearClassic},
      {"own_file", Target::kOwnFile, kLinear},
      {"own_file_classic", Target::kOwnFile, kLinearClassic},
      {"filter", Target::kFilter, kLinear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = savetest::TempPath(std::string("lin-target-") + c.name + ".pdf");
    std::remove(path.c_str());
    RefPtr<SDFDoc> doc;
    if (c.target == Target::kOwnFile) {
      savetest::WriteFile(path, SampleFile(false));
      doc = new SDFDoc(std::make_unique<Filters::MappedFile>(UString(path.c_str()), 0));
    } else {
      if (c.target == Target::kExistingPath) savetest::WriteFile(path, std::string(100000, 'x'));
      doc = savetest::Open(SampleFile(false));
    }
    std::string out;
    if (c.target == Target::kFilter) {
      Filters::MemoryFilter memory(1024, false);
      doc->Save(memory, c.flags, nullptr, "%PDF-1.7");
      out.assign(reinterpret_cast<const char*>(memory.GetBuffer()),
                 static_cast<size_t>(memory.Count()));
    } else {
      doc->Save(UString(path.c_str()), c.flags, nullptr, "%PDF-1.7");
      out = savetest::ReadFile(path);
    }
    EXPECT_EQ(LinValue(out, "L"), static_cast<long long>(out.size()));
    if (qpdf) {
      std::string report;
      EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
    }
    // The document goes on reading what it wrote.
    EXPECT_EQ(PageCount(*doc), 3);
    Obj* page = nullptr;
    Int32 two = 2;
    ASSERT_TRUE(doc->GetImpl()->GetPageObj(page, two));
    EXPECT_NE(page->FindObj("Contents"), nullptr);
    std::remove(path.c_str());
  }
}

TEST(LinearizedSaveTest, FailedSaveLeavesAnExistingTargetAsItWas) {
  const std::string path = savetest::TempPath("lin-failed.pdf");
  const std::string old(5000, 'o');
  savetest::WriteFile(path, old);
  const std::string file = doctest::PdfBuilder()
                               .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                               .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                               .Build();
  RefPtr<SDFDoc> doc = savetest::Open(file);
  EXPECT_THROW(doc->Save(UString(path.c_str()), kLinear, nullptr, "%PDF-1.7"), Common::Exception);
  EXPECT_EQ(savetest::ReadFile(path), old);
  std::remove(path.c_str());
}

class RecordingSink : public Common::iDiagnosticSink {
public:
  const char* GetTypeName() const override { return "RecordingSink"; }
  void Report(Int32 code, const char* message, const char*) override {
    m_reports.push_back({code, message ? message : ""});
  }
  std::vector<std::pair<Int32, std::string>> m_reports;
};

TEST(LinearizedSaveTest, UnreadableObjectIsReportedAndWrittenAsNull) {
  // Object 4 claims to lie beyond the end of the file.
  std::string file = doctest::PagesFile(1)
                         .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /X 4 0 R >>")
                         .Obj(4, "<< /A 1 >>")
                         .Build();
  const size_t entry = file.find("\r\n", file.find("xref")) + 2 + 3 * 20;
  file.replace(entry, 10, "0009999999");
  RefPtr<RecordingSink> sink(new RecordingSink);
  RefPtr<Common::iDiagnosticSink> previous = Common::SetDiagnosticSink(sink);
  RefPtr<SDFDoc> doc = savetest::Open(file);
  std::string out;
  EXPECT_NO_THROW(out = savetest::SaveToString(*doc, kLinearClassic));
  Common::SetDiagnosticSink(previous);
  bool reported = false;
  for (const auto& [code, message] : sink->m_reports) {
    reported = reported || (code == 2501 && message.find("Object 4") != std::string::npos);
  }
  EXPECT_TRUE(reported);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
  }
}

// ---- Page sets and their groups ----

class PageSetsTest : public ::testing::Test {
protected:
  RefPtr<SDFDoc> m_doc = savetest::Open(savetest::PlainFile());
  std::vector<Indirect*> m_objs;
  // Objects [from, to) of a pool made on demand.
  // Sets are sorted by address.
  LinearizedPageSets::Set Range(size_t from, size_t to) {
    while (m_objs.size() < to) m_objs.push_back(m_doc->CreateIndirectDict());
    const std::set<Indirect*> sorted(m_objs.begin() + from, m_objs.begin() + to);
    return LinearizedPageSets::Set(sorted.begin(), sorted.end());
  }
  static LinearizedPageSets::Set Union(const LinearizedPageSets::Set& a, const LinearizedPageSets::Set& b) {
    std::set<Indirect*> sorted(a.begin(), a.end());
    sorted.insert(b.begin(), b.end());
    return LinearizedPageSets::Set(sorted.begin(), sorted.end());
  }
  static bool Holds(const LinearizedPageSets::Set& set, Indirect* e) {
    return std::binary_search(set.begin(), set.end(), e);
  }
};

TEST_F(PageSetsTest, GroupsStoreCommonObjectsOnceAndFullSetsStayWhole) {
  struct Case {
    const char* name;
    std::vector<LinearizedPageSets::Set> pages;
    // Per page: the group it points at (-1 none, otherwise the first page of
    // the pages pointing at the same set).
    std::vector<int> groups;
  };
  const auto common = Range(0, 1100);
  const auto other = Range(2000, 3100);
  const std::vector<Case> cases = {
      {"run of three",
       {Range(5000, 5010), Union(common, Range(5010, 5012)), Union(common, Range(5012, 5014)),
        Union(common, Range(5014, 5016))},
       {-1, 1, 1, 1}},
      {"at most a thousand never starts a group",
       {Range(0, 1000), Range(0, 1000), Range(0, 1000)},
       {-1, -1, -1}},
      // Page 3 lacks 50 of the objects: they move back into pages 1 and 2.
      {"a later page with fewer common objects",
       {common, common, Range(50, 1100)},
       {0, 0, 0}},
      // A page with nothing in common closes the group, which is committed;
      // the next run replaces it only when it saves more.
      {"a longer run replaces the committed group",
       {common, common, other, other, other, other, Range(5000, 5003)},
       {-1, -1, 2, 2, 2, 2, -1}},
      {"a shorter run gives way",
       {common, common, common, other, other, Range(5000, 5003)},
       {0, 0, 0, -1, -1, -1}},
      // A lone page's group is dissolved when the next page shares nothing.
      {"a group of one page is dissolved",
       {Range(5000, 5003), common, Range(5003, 5006), other, other},
       {-1, -1, -1, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool grouping : {true, false}) {
      LinearizedPageSets sets(grouping);
      for (const auto& p : c.pages) sets.AddPage(p);
      ASSERT_EQ(sets.PageCount(), c.pages.size());
      size_t stored = 0;
      std::set<const LinearizedPageSets::Set*> groups;
      for (size_t p = 0; p < c.pages.size(); ++p) {
        EXPECT_EQ(sets.FullSet(p), c.pages[p]) << "page " << p;
        const auto* g = sets.GroupOf(p);
        if (!grouping || c.groups[p] < 0) {
          EXPECT_EQ(g, nullptr) << "page " << p;
          EXPECT_EQ(sets.OwnSet(p), c.pages[p]);
        } else {
          ASSERT_NE(g, nullptr) << "page " << p;
          EXPECT_EQ(g, sets.GroupOf(static_cast<size_t>(c.groups[p]))) << "page " << p;
          // A page's own set never repeats its group's objects.
          for (Indirect* e : sets.OwnSet(p)) EXPECT_FALSE(Holds(*g, e));
          groups.insert(g);
        }
        stored += sets.OwnSet(p).size();
      }
      for (const auto* g : groups) stored += g->size();
      size_t plain = 0;
      for (const auto& p : c.pages) plain += p.size();
      if (grouping && !groups.empty()) {
        EXPECT_LT(stored, plain);
      }
    }
  }
}

// A chain where each page uses what the next one does and one object more:
// every page joins the group and takes a little from it. The work stays
// proportional to the sets' sizes (it grew with the cube of the run).
TEST_F(PageSetsTest, ALongRunThatShrinksItsGroupStaysLinearWork) {
  constexpr size_t kPages = 1500;
  Range(0, 2 * kPages);
  std::vector<Indirect*> sorted(m_objs.begin(), m_objs.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<LinearizedPageSets::Set> pages;
  UInt64 input = 0;
  for (size_t i = 0; i < kPages; ++i) {
    pages.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(2 * i), sorted.end());
    input += pages.back().size();
  }
  LinearizedPageSets sets;
  for (const auto& p : pages) sets.AddPage(p);
  ASSERT_NE(sets.GroupOf(1), nullptr);
  EXPECT_EQ(sets.GroupOf(1), sets.GroupOf(200));
  UInt64 stored = 0;
  for (size_t p = 0; p < kPages; ++p) stored += sets.OwnSet(p).size();
  EXPECT_LE(sets.Work(), 8 * input) << "stored " << stored;
  for (size_t p : {size_t(0), size_t(1), size_t(300), size_t(700), size_t(1000), kPages - 1}) {
    EXPECT_EQ(sets.FullSet(p), pages[p]) << "page " << p;
  }
}

TEST_F(PageSetsTest, SubstitutedStreamsAreNotRepeated) {
  const auto common = Range(0, 1100);
  Indirect* stream_a = m_doc->CreateIndirectDict();
  Indirect* stream_b = m_doc->CreateIndirectDict();
  // Objects 0 and 1 (common) live in stream a; of page 2's own objects,
  // 1200 lives in stream a too, 1201 and 1202 in stream b, 1203 in none.
  const auto own = Range(1200, 1204);
  std::unordered_map<Indirect*, Indirect*> map{{m_objs[0], stream_a},    {m_objs[1], stream_a},
                                               {m_objs[1200], stream_a}, {m_objs[1201], stream_b},
                                               {m_objs[1202], stream_b}};
  LinearizedPageSets sets;
  sets.AddPage(common);
  sets.AddPage(Union(common, own));
  sets.Substitute([&](Indirect* e) -> Indirect* {
    auto it = map.find(e);
    return it == map.end() ? nullptr : it->second;
  });
  ASSERT_NE(sets.GroupOf(1), nullptr);
  EXPECT_TRUE(Holds(*sets.GroupOf(1), stream_a));
  EXPECT_FALSE(Holds(*sets.GroupOf(1), m_objs[0]));
  // The group holds stream a, so page 2's own set names stream b, once,
  // and the object in no stream.
  EXPECT_EQ(sets.OwnSet(1), Union({stream_b}, {m_objs[1203]}));
  EXPECT_TRUE(Holds(sets.FullSet(1), stream_a));
  // 1098 common objects, stream a, stream b and object 1203.
  EXPECT_EQ(sets.FullSet(1).size(), 1101u);
}

// Four pages: the later three share a resource dictionary of 1100 graphics
// states and each has a private annotation with a private colour array.
std::string GroupedPagesFile() {
  doctest::PdfBuilder b;
  std::string gs;
  for (int i = 0; i < 1100; ++i) {
    b.Obj(100 + i, "<< /Type /ExtGState /LW " + std::to_string(i) + " >>");
    gs += "/G" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R ";
  }
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 200 200] >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Resources << >> >>");
  for (int p = 1; p <= 3; ++p) {
    const std::string annot = std::to_string(20 + 2 * p), color = std::to_string(21 + 2 * p);
    b.Obj(3 + p, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(10 + p) +
                     " 0 R /Resources 9 0 R /Annots [" + annot + " 0 R] >>");
    b.Obj(20 + 2 * p, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C " + color +
                          " 0 R /NM (sq" + std::to_string(p) + ") >>");
    b.Obj(21 + 2 * p, "[0 0 " + std::to_string(p) + "]");
    b.Obj(10 + p, "<< /Length 10 >>\nstream\n0 0 m 9 9 l\nendstream");
  }
  b.Obj(10, "<< /Length 10 >>\nstream\n0 0 m 1 1 l\nendstream");
  b.Obj(9, "<< /ExtGState << " + gs + ">> >>");
  // A fixed identifier, so that two saves can be compared byte for byte.
  b.Trailer("/ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
  return b.Build();
}

TEST(LinearizedSaveTest, PagesPrivateObjectsGoIntoStreamsInsideTheirRange) {
  RefPtr<SDFDoc> doc = savetest::Open(GroupedPagesFile());
  const std::string out = savetest::SaveToString(*doc, kLinear);
  RefPtr<SDFDoc> reread = savetest::Open(out);
  ASSERT_EQ(PageCount(*reread), 4);
  std::vector<Obj*> pages;
  for (Int32 n = 1; n <= 4; ++n) {
    Obj* page = nullptr;
    Int32 number = n;
    ASSERT_TRUE(reread->GetImpl()->GetPageObj(page, number));
    pages.push_back(page);
  }
  const UInt32 first_section = static_cast<UInt32>(FirstObjectNumber(out));
  std::set<UInt32> page_streams;
  for (size_t p = 1; p < 4; ++p) {
    SCOPED_TRACE(p);
    Obj* annot = pages[p]->FindObj("Annots")->GetAt(0);
    Obj* color = annot->FindObj("C");
    ASSERT_TRUE(annot->IsIndirect() && color->IsIndirect());
    EXPECT_EQ(color->GetAt(2)->GetNumber(), static_cast<double>(p));
    const UInt32 s = StreamOf(annot);
    // Both private objects in one stream, which follows the page object and
    // comes before the next page's (or, for the last page, the shared
    // objects, numbered after the pages).
    ASSERT_GT(s, pages[p]->GetObjNum());
    EXPECT_EQ(StreamOf(color), s);
    if (p + 1 < 4) {
      EXPECT_LT(s, pages[p + 1]->GetObjNum());
    }
    EXPECT_LT(s, StreamOf(pages[p]->FindObj("Resources")));
    EXPECT_LT(s, first_section);
    Obj* stream = reread->GetObj(s);
    ASSERT_TRUE(stream && stream->IsStream());
    EXPECT_EQ(stream->FindObj("N")->GetNumber(), 2);
    page_streams.insert(s);
  }
  EXPECT_EQ(page_streams.size(), 3u);
  // The prime data is where the linearisation dictionary says.
  const long long start = LinValue(out, "__kyvPrStart");
  ASSERT_GT(start, 0);
  EXPECT_EQ(out.compare(static_cast<size_t>(start), 10, "{\"pages\":["), 0);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
    EXPECT_EQ(savetest::QpdfCheck(out, &report), 0) << report;
  }
}

TEST(LinearizedSaveTest, PageGroupsLeaveTheFileAsItWas) {
  for (UInt32 flags : {kLinear, kLinearClassic}) {
    SCOPED_TRACE(flags);
    std::string with, without;
    {
      RefPtr<SDFDoc> doc = savetest::Open(GroupedPagesFile());
      with = savetest::SaveToString(*doc, flags);
    }
    {
      LinearizedPageGroupingScope off(false);
      RefPtr<SDFDoc> doc = savetest::Open(GroupedPagesFile());
      without = savetest::SaveToString(*doc, flags);
    }
    EXPECT_TRUE(with == without);
    // Pages 2 to 4 refer to the shared resources in the page offset table.
    RefPtr<SDFDoc> reread = savetest::Open(with);
    std::vector<UInt8> tables;
    Obj* hint = HintStream(*reread, with, tables);
    ASSERT_TRUE(hint);
    ASSERT_GT(tables.size(), 36u);
    // Header item 10: bits of the per-page shared-reference count; the counts
    // follow the object-count and length arrays, each byte-aligned.
    const UInt32 w_objs = (UInt32(tables[8]) << 8) | tables[9];
    const UInt32 w_len = (UInt32(tables[14]) << 8) | tables[15];
    const UInt32 w_nshared = (UInt32(tables[28]) << 8) | tables[29];
    auto bits_at = [&](size_t bit, UInt32 width) {
      UInt32 v = 0;
      for (UInt32 k = 0; k < width; ++k, ++bit) v = (v << 1) | ((tables[bit / 8] >> (7 - bit % 8)) & 1);
      return v;
    };
    size_t at = 36 * 8;
    at += (4 * w_objs + 7) / 8 * 8;
    at += (4 * w_len + 7) / 8 * 8;
    EXPECT_EQ(bits_at(at, w_nshared), 0u);
    // The resource dictionary and its 1100 graphics states, or the 12
    // streams holding them.
    const UInt32 expected = (flags & SDFDoc::e_classic_xref) ? 1101u : 12u;
    for (size_t p = 1; p < 4; ++p) EXPECT_EQ(bits_at(at + p * w_nshared, w_nshared), expected);
    if (savetest::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(QpdfLinCheck(with, &report), 0) << report;
    }
  }
}


TEST(LinearizedSaveTest, OutlinesAndOpenDocumentObjectsHaveStreamsOfTheirOwn) {
  for (bool at_open : {false, true}) {
    SCOPED_TRACE(at_open ? "outlines at open" : "outlines later");
    RefPtr<SDFDoc> doc = savetest::Open(SampleFile(at_open, true));
    const std::string out = savetest::SaveToString(*doc, kLinear);
    RefPtr<SDFDoc> reread = savetest::Open(out);
    ASSERT_EQ(PageCount(*reread), 3);
    Obj* catalog = reread->GetTrailer()->FindObj("Root");
    const UInt32 first_section = static_cast<UInt32>(FirstObjectNumber(out));
    const UInt32 first_page = static_cast<UInt32>(LinValue(out, "O"));
    // The open action and the viewer preferences share a stream that stands
    // between the catalog and the first page.
    Obj* action = catalog->FindObj("OpenAction");
    const UInt32 open_stream = StreamOf(action);
    EXPECT_GT(open_stream, first_section);
    EXPECT_LT(open_stream, first_page);
    EXPECT_EQ(StreamOf(catalog->FindObj("ViewerPreferences")), open_stream);
    EXPECT_EQ(reread->GetObj(open_stream)->FindObj("N")->GetNumber(), 2);
    EXPECT_EQ(action->FindObj("S")->GetName(), std::string("GoTo"));
    // The three outline objects: one stream, alone, in the first-page
    // section when they are shown at open.
    Obj* outlines = catalog->FindObj("Outlines");
    const UInt32 outline_stream = StreamOf(outlines);
    ASSERT_GT(outline_stream, 0u);
    EXPECT_EQ(StreamOf(outlines->FindObj("First")), outline_stream);
    EXPECT_EQ(StreamOf(outlines->FindObj("Last")), outline_stream);
    EXPECT_EQ(reread->GetObj(outline_stream)->FindObj("N")->GetNumber(), 3);
    EXPECT_EQ(outline_stream > first_page, at_open);
    EXPECT_EQ(outlines->FindObj("Last")->FindObj("Title")->GetAsPDFText(), "Two");
    // The outline hint table names that stream, one object long.
    std::vector<UInt8> tables;
    Obj* hint = HintStream(*reread, out, tables);
    ASSERT_TRUE(hint && hint->FindObj("O"));
    const size_t o = static_cast<size_t>(hint->FindObj("O")->GetNumber());
    ASSERT_LE(o + 16, tables.size());
    EXPECT_EQ(Be32At(tables, o), outline_stream);
    EXPECT_EQ(Be32At(tables, o + 8), 1u);
    if (savetest::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(QpdfLinCheck(out, &report), 0) << report;
      EXPECT_EQ(savetest::QpdfCheck(out, &report), 0) << report;
    }
  }
}

// An AES-128 file whose crypt filters are an object of their own: a reader
// must read that object before it can decrypt anything, so neither an
// encrypted object stream nor string encryption may hide it. Only what the
// Encrypt dictionary alone reaches is exempt: one naming the catalog must not
// bring the document's actions, fields, appearances and files out in clear.
TEST(LinearizedSaveTest, WhatTheEncryptDictionaryRefersToStaysReadableBeforeDecryption) {
  RefPtr<SDFDoc> maker = savetest::Open(
      doctest::PagesFile(1)
          .Obj(1,
               "<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R /ViewerPreferences 6 0 R "
               "/AcroForm 8 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 11 0 R] >> >> >>")
          .Obj(3,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R "
               "/Annots [9 0 R] >>")
          .Obj(4, "<< /S /GoTo /D [3 0 R /Fit] /Note (secret text) >>")
          .Obj(5, "<< /Length 11 >>\nstream\nhello world\nendstream")
          .Obj(6, "<< /HideToolbar true /Direction /L2R >>")
          .Obj(7, "<< /Type /EmbeddedFile /Length 14 >>\nstream\nembedded bytes\nendstream")
          .Obj(8, "<< /Fields [9 0 R] >>")
          .Obj(9,
               "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 10 10] /P 3 0 R "
               "/AP << /N 10 0 R >> >>")
          .Obj(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 17 >>\n"
                   "stream\nappearance marker\nendstream")
          .Obj(11, "<< /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> >>")
          .Build());
  auto handler = std::make_unique<StdSecurityHandler>(StdSecurityHandler::e_AES);
  handler->InitPassword(UString("user"));
  maker->GetImpl()->SetSecurityHandler(std::move(handler));
  const std::string encrypted = savetest::SaveToString(*maker, SDFDoc::e_classic_xref);

  for (bool names_catalog : {false, true}) {
    for (UInt32 flags : {kLinear, kLinearClassic}) {
      SCOPED_TRACE(std::string(names_catalog ? "Encrypt names the catalog, " : "") +
                   std::to_string(flags));
      RefPtr<SDFDoc> doc = savetest::Open(encrypted);
      ASSERT_TRUE(doc->GetImpl()->InitStdSecurityHandler(UString("user")));
      Obj* encrypt = doc->GetTrailer()->FindObj("Encrypt");
      ASSERT_TRUE(encrypt && encrypt->FindObj("CF"));
      Obj* filters = doc->CreateIndirectDict();
      Obj* cf = encrypt->FindObj("CF");
      for (auto it = cf->DictBegin(); it != cf->DictEnd(); ++it) {
        filters->PutClone(it->first->GetName(), it->second);
      }
      filters->PutString("Note", "filters note");
      encrypt->Put("CF", filters);
      // A stream only the Encrypt dictionary uses.
      const char key_data[] = "handler key data";
      encrypt->Put("KeyData", doc->CreateIndirectStream(key_data, sizeof(key_data) - 1));
      if (names_catalog) {
        // Straight to a page's contents too, not only through the catalog.
        Obj* first = nullptr;
        Int32 first_number = 1;
        ASSERT_TRUE(doc->GetImpl()->GetPageObj(first, first_number));
        encrypt->Put("X", doc->GetTrailer()->FindObj("Root"));
        encrypt->Put("Y", first->FindObj("Contents"));
      }
      const std::string out = savetest::SaveToString(*doc, flags);
      // Written as they stand, on their own.
      EXPECT_NE(out.find("(filters note)"), std::string::npos);
      EXPECT_NE(out.find(key_data), std::string::npos);
      for (const char* marker : {"secret text", "hello world", "appearance marker", "embedded bytes"}) {
        EXPECT_EQ(out.find(marker), std::string::npos) << marker;
      }

      RefPtr<SDFDoc> reread = savetest::Open(out);
      ASSERT_FALSE(reread->HasRepairedXRef());
      ASSERT_TRUE(reread->GetImpl()->InitStdSecurityHandler(UString("user")));
      Obj* reread_encrypt = reread->GetTrailer()->FindObj("Encrypt");
      Obj* reread_cf = reread_encrypt->FindObj("CF");
      ASSERT_TRUE(reread_cf && reread_cf->IsIndirect());
      EXPECT_EQ(reread_cf->GetIndirect()->GetField1(), Indirect::kEntryInUse);
      EXPECT_EQ(savetest::StringOf(reread_cf->FindObj("Note")), "filters note");
      Obj* reread_key = reread_encrypt->FindObj("KeyData");
      ASSERT_TRUE(reread_key && reread_key->IsIndirect());
      EXPECT_EQ(reread_key->GetIndirect()->GetField1(), Indirect::kEntryInUse);
      Obj* catalog = reread->GetTrailer()->FindObj("Root");
      Obj* action = catalog->FindObj("OpenAction");
      ASSERT_TRUE(action && action->FindObj("S"));
      EXPECT_EQ(action->FindObj("S")->GetName(), std::string("GoTo"));
      EXPECT_EQ(savetest::StringOf(action->FindObj("Note")), "secret text");
      EXPECT_TRUE(catalog->FindObj("ViewerPreferences")->FindObj("HideToolbar")->GetBool());
      Obj* page = nullptr;
      Int32 number = 1;
      ASSERT_TRUE(reread->GetImpl()->GetPageObj(page, number));
      EXPECT_EQ(savetest::Decoded(page->FindObj("Contents")), "hello world");
      Obj* widget = catalog->FindObj("AcroForm")->FindObj("Fields")->GetAt(0);
      EXPECT_EQ(savetest::Decoded(widget->FindObj("AP")->FindObj("N")), "appearance marker");
      Obj* file_entry = catalog->FindObj("Names")->FindObj("EmbeddedFiles")->FindObj("Names")->GetAt(1);
      EXPECT_EQ(savetest::Decoded(file_entry->FindObj("EF")->FindObj("F")), "embedded bytes");
      if (savetest::HaveQpdf()) {
        std::string report;
        EXPECT_EQ(QpdfLinCheck(out, &report, "user"), 0) << report;
        EXPECT_EQ(savetest::QpdfCheck(out, &report, "user"), 0) << report;
      }
    }
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
