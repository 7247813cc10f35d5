#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Common/Exception.h"
#include "DocTestSupport.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/XRefTable.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using doctest::PagesFile;
using savetest::Open;
using savetest::QpdfCheck;
using savetest::SaveToString;

// A catalog, a page tree with one page, and object 4 for changes.
std::string SmallFile() {
  return PagesFile(1).Obj(4, "<< /Kind /Spare /N 1 >>").Build();
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

std::string StartXRefValue(const std::string& file) {
  const size_t p = file.rfind("startxref");
  if (p == std::string::npos) return {};
  size_t b = p + 9;
  while (b < file.size() && (file[b] == '\r' || file[b] == '\n')) ++b;
  size_t e = b;
  while (e < file.size() && file[e] >= '0' && file[e] <= '9') ++e;
  return file.substr(b, e - b);
}

TEST(SaveTest, WriteIndirectObjectWritesNumberValueAndEndobjWithCarriageReturns) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  Indirect* obj = doc->CreateIndirectDict();
  // Move it to number 12 to match the documented example.
  obj->SetObjNum(12);
  EXPECT_EQ(savetest::WriteToString(*obj), "12 0 obj\r<<>>\rendobj\r");
}

TEST(SaveTest, UnchangedDocumentWithFlagsZeroIsAByteCopy) {
  const std::string input = SmallFile();
  RefPtr<SDFDoc> doc = Open(input);
  EXPECT_EQ(SaveToString(*doc, 0), input);
  // Unchanged and incremental: nothing is appended.
  RefPtr<SDFDoc> again = Open(input);
  EXPECT_EQ(SaveToString(*again, SDFDoc::e_incremental), input);
}

TEST(SaveTest, FullClassicSaveWritesHeaderMarkTableTrailerAndEof) {
  RefPtr<SDFDoc> doc = Open(SmallFile());  // objects 0 to 4: a table of 5
  doc->GetObj(4)->PutNumber("N", 2);
  const std::string out = SaveToString(*doc, SDFDoc::e_classic_xref);

  const std::string mark("%PDF-1.7\r%\xE2\xE3\xCF\xD3\r\n", 16);
  ASSERT_EQ(out.compare(0, mark.size(), mark), 0);
  const size_t xref = out.find("xref\r0 5\r");
  ASSERT_NE(xref, std::string::npos);
  // Five 20-byte entries follow, the first the head of the free list.
  const std::string entries = out.substr(xref + 9, 100);
  EXPECT_EQ(entries.substr(0, 20), std::string("0000000000 65535 f\r\n"));
  for (int i = 1; i < 5; ++i) EXPECT_EQ(entries.substr(i * 20 + 17, 3), "n\r\n") << i;
  EXPECT_EQ(out.compare(xref + 109, 8, "trailer\r"), 0);
  const std::string trailer = out.substr(xref + 117);
  EXPECT_TRUE(Contains(trailer, "/Size 5"));
  EXPECT_FALSE(Contains(trailer, "/Prev"));
  EXPECT_EQ(StartXRefValue(out), std::to_string(xref));
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\n");
  // Each object's entry names where its "n 0 obj" starts.
  for (int i = 1; i < 5; ++i) {
    const UInt64 offset = std::stoull(entries.substr(i * 20, 10));
    EXPECT_EQ(out.compare(offset, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0);
  }

  // The document reads from what it wrote.
  EXPECT_EQ(doc->GetObj(4)->FindObj("N")->GetNumber(), 2);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfCheck(out, &report), 0) << report;
  }
}

TEST(SaveTest, IncrementalSaveWritesOnlyChangedRunsChainedByPrev) {
  doctest::PdfBuilder builder = PagesFile(1);
  builder.Trailer("/ID [<0102> <0102>]");
  for (int n = 4; n <= 10; ++n) builder.Obj(n, "<< /N " + std::to_string(n) + " >>");
  const std::string input = builder.Build();
  RefPtr<SDFDoc> doc = Open(input);
  const std::string prev = StartXRefValue(input);

  doc->GetObj(3)->PutNumber("Rotate", 90);
  doc->GetObj(4)->PutNumber("N", 40);
  doc->GetObj(9)->PutNumber("N", 90);
  const std::string out = SaveToString(*doc, SDFDoc::e_incremental | SDFDoc::e_classic_xref);
  ASSERT_EQ(out.compare(0, input.size(), input), 0);
  const std::string increment = out.substr(input.size());
  // The trailer's entry is unchanged: one line feed comes first.
  EXPECT_EQ(increment[0], '\n');
  EXPECT_TRUE(Contains(increment, "xref\r3 2\r"));
  EXPECT_TRUE(Contains(increment, "9 1\r"));
  EXPECT_EQ(Count(increment, " 0 obj\r"), 3u);
  EXPECT_TRUE(Contains(increment, "/Prev " + prev));
  EXPECT_EQ(increment.substr(increment.size() - 6), "%%EOF\n");

  // A second increment right away has nothing to write.
  EXPECT_EQ(SaveToString(*doc, SDFDoc::e_incremental | SDFDoc::e_classic_xref), out);

  RefPtr<SDFDoc> reread = Open(out);
  EXPECT_EQ(reread->GetObj(9)->FindObj("N")->GetNumber(), 90);
  EXPECT_EQ(reread->GetObj(10)->FindObj("N")->GetNumber(), 10);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfCheck(out, &report), 0) << report;
  }
}

// Pages with a content stream each: 2 + 2 × pages objects.
std::string PagesWithContents(int pages) {
  doctest::PdfBuilder builder;
  builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    builder.Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " +
                          std::to_string(page + 1) + " 0 R /Resources << >> >>");
    builder.Obj(page + 1, "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream");
  }
  builder.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return builder.Build();
}

UInt32 LoadedEntries(SDFDoc& doc) {
  XRefTable& xref = doc.GetImpl()->m_xref;
  UInt32 loaded = 0;
  for (UInt32 i = 1; i < xref.Size(); ++i) {
    const Indirect* e = xref.Find(i);
    if (e && !e->IsFree() && e->GetValue()) ++loaded;
  }
  return loaded;
}

// A created font registered with the document, with a descriptor of its own.
Indirect* RegisterFont(SDFDoc& doc, const char* key, const char* name) {
  Indirect* font = doc.CreateIndirectDict();
  font->PutName("Type", "Font");
  font->PutName("BaseFont", name);
  Indirect* descriptor = doc.CreateIndirectDict();
  descriptor->PutName("FontName", name);
  font->Put("FontDescriptor", descriptor);
  doc.RegisterCreatedFont(key, font);
  return font;
}

// An increment with created fonts reads what changed, not the file: the
// document's objects stay unread, yet the increment carries what the file
// comes to use and no more.
TEST(SaveTest, IncrementWithCreatedFontsReadsOnlyWhatChanged) {
  const std::string input = PagesWithContents(1000);
  const UInt32 page = 3 + 2 * 500;
  // `incremental` false: the whole file, as a baseline of the work.
  auto change_and_save = [&](RefPtr<SDFDoc>& doc, bool incremental) {
    doc = Open(input);
    Indirect* used = RegisterFont(*doc, "F-used", "UsedFace");
    RegisterFont(*doc, "F-waiting", "WaitingFace");
    doc->GetObj(page)->FindObj("Resources")->PutDict("Font")->Put("F1", used);
    return SaveToString(*doc, incremental ? UInt32(SDFDoc::e_incremental) : 0u);
  };
  RefPtr<SDFDoc> whole_doc;
  change_and_save(whole_doc, false);
  const UInt32 whole_work = LoadedEntries(*whole_doc);
  RefPtr<SDFDoc> doc;
  const std::string out = change_and_save(doc, true);
  const UInt32 work = LoadedEntries(*doc);
  EXPECT_GE(whole_work, 2000u);
  EXPECT_LE(work * 10, whole_work) << work << " objects read for one change";

  ASSERT_EQ(out.compare(0, input.size(), input), 0);
  const std::string increment = out.substr(input.size());
  // The page and the font it uses; the font no page uses waits.
  EXPECT_TRUE(Contains(increment, "/UsedFace"));
  EXPECT_FALSE(Contains(increment, "/WaitingFace"));
  // The page, the font, its descriptor and the cross-reference stream.
  EXPECT_EQ(Count(increment, " 0 obj\r"), 4u);

  // Once a page uses the waiting font, the next increment carries it.
  Obj* waiting = doc->FindCreatedFont("F-waiting");
  ASSERT_NE(waiting, nullptr);
  doc->GetObj(3)->FindObj("Resources")->PutDict("Font")->Put("F2", waiting);
  const std::string second = SaveToString(*doc, SDFDoc::e_incremental);
  ASSERT_EQ(second.compare(0, out.size(), out), 0);
  EXPECT_TRUE(Contains(second.substr(out.size()), "/WaitingFace"));
  EXPECT_LE(LoadedEntries(*doc) * 10, whole_work);

  RefPtr<SDFDoc> reread = Open(second);
  Obj* font = reread->GetObj(page)->FindObj("Resources")->FindObj("Font")->FindObj("F1");
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->FindObj("FontDescriptor")->FindObj("FontName")->GetName(), "UsedFace");
  font = reread->GetObj(3)->FindObj("Resources")->FindObj("Font")->FindObj("F2");
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->FindObj("FontDescriptor")->FindObj("FontName")->GetName(), "WaitingFace");
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfCheck(second, &report), 0) << report;
  }
}

TEST(SaveTest, IncrementalSaveWithHeaderOffsetWritesOffsetsFromTheHeader) {
  const std::string body = SmallFile();
  const std::string input = std::string(100, ' ') + body;
  // The builder's offsets are relative to its header, as the standard asks
  // for a file with leading junk.
  RefPtr<SDFDoc> doc = Open(input);
  ASSERT_FALSE(doc->HasRepairedXRef());
  doc->GetObj(4)->PutNumber("N", 7);
  const std::string out = SaveToString(*doc, SDFDoc::e_incremental | SDFDoc::e_classic_xref);
  const std::string increment = out.substr(input.size());
  const size_t obj_pos = out.find("4 0 obj\r", input.size());
  ASSERT_NE(obj_pos, std::string::npos);
  char expected[21];
  std::snprintf(expected, sizeof expected, "%010zu 00000 n\r\n", obj_pos - 100);
  EXPECT_TRUE(Contains(increment, std::string("4 1\r") + expected)) << increment;
  RefPtr<SDFDoc> reread = Open(out);
  EXPECT_EQ(reread->GetObj(4)->FindObj("N")->GetNumber(), 7);
}

TEST(SaveTest, FullSaveWithObjectStreamsAndCrossReferenceStream) {
  RefPtr<SDFDoc> doc = Open(SmallFile());
  // Reached from the page, object 4 goes into an object stream.
  doc->GetObj(3)->Put("Extra", doc->GetObj(4));
  const std::string out = SaveToString(*doc, 0);
  EXPECT_EQ(out.compare(0, 8, "%PDF-1.7"), 0);
  EXPECT_TRUE(Contains(out, "/ObjStm"));
  EXPECT_TRUE(Contains(out, "/XRef"));
  EXPECT_FALSE(Contains(out, "\rxref\r"));
  EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\n");
  // The page stays a top-level object.
  EXPECT_TRUE(Contains(out, "3 0 obj\r"));

  RefPtr<SDFDoc> reread = Open(out);
  EXPECT_FALSE(reread->HasRepairedXRef());
  EXPECT_EQ(reread->GetObj(4)->FindObj("N")->GetNumber(), 1);
  EXPECT_EQ(reread->GetObj(4)->GetField1(), Indirect::kEntryCompressed);
  if (savetest::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(QpdfCheck(out, &report), 0) << report;
  }
}

TEST(SaveTest, ConfirmIncrementalMessages) {
  RefPtr<SDFDoc> fresh(new SDFDoc());
  const char* buffer = nullptr;
  UInt32 size = 0;
  try {
    fresh->Save(buffer, size, SDFDoc::e_incremental_data_only, nullptr, "%PDF-1.7");
    FAIL() << "data-only save of a new document";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Full save required -- can't save incremental data only");
  }
  // e_incremental alone silently becomes a full save.
  EXPECT_NO_THROW(fresh->Save(buffer, size, SDFDoc::e_incremental, nullptr, "%PDF-1.7"));
  EXPECT_EQ(std::string(buffer, 8), "%PDF-1.7");

  // A repaired document refuses increments.
  std::string broken = SmallFile();
  broken.replace(broken.rfind("startxref") + 10, 3, "999");
  RefPtr<SDFDoc> repaired = Open(broken);
  ASSERT_TRUE(repaired->HasRepairedXRef());
  try {
    repaired->Save(buffer, size, SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    FAIL() << "incremental save of a repaired document";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(),
                 "Can not perform an incremental save on a document with a repaired XRef table. "
                 "See HasRepairedXRef()\n");
  }
  // A linearised save writes the whole file, so a repaired table is no bar.
  EXPECT_NO_THROW(repaired->Save(buffer, size, SDFDoc::e_linearize, nullptr, "%PDF-1.7"));

  RefPtr<SDFDoc> admin = Open(SmallFile());
  admin->GetImpl()->m_collaboration_mode = 2;
  try {
    admin->Save(buffer, size, SDFDoc::e_incremental, nullptr, "%PDF-1.7");
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(),
                 "Incremental save is not supported in admin-undo-own collaboration mode");
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
