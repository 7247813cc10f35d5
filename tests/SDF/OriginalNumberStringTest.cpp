// Numbers written back with the text they had in the file.
#include "SDF/OriginalNumberStringManager.h"

#include <gtest/gtest.h>

#include <string>

#include "DocTestSupport.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/WriteOptions.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

std::string Written(const Obj& obj, const WriteOptions* options) {
  Filters::MemoryFilter out(64, false);
  {
    Filters::FilterWriter w(out);
    obj.Write(w, options);
    w.Flush();
  }
  return std::string(reinterpret_cast<const char*>(out.GetBuffer()), out.GetWrittenSize());
}

// An object stream holding 10 and 11, made as a file writes one.
std::string ObjectStream() {
  const std::string objects[] = {"[1.50 007]", "<< /K -0.0 /L 2.50000 >>"};
  std::string head = "10 0 11 " + std::to_string(objects[0].size() + 1) + " ";
  const std::string data = head + objects[0] + " " + objects[1];
  return "<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

RefPtr<SDFDoc> NumbersDoc(bool signed_doc) {
  doctest::PdfBuilder file = doctest::PagesFile(1);
  file.Obj(4, "<< /A 0.10 /B [007 -0.0 1.50 +.5] /C 3 /D << /E 12.000 >> >>");
  file.Obj(20, ObjectStream());
  if (signed_doc) {
    file.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [30 0 R] >> >>");
    file.Obj(30, "<< /FT /Sig /T (S) /V 31 0 R >>");
    file.Obj(31, "<< /Type /Sig /Contents <00> >>");
  }
  return savetest::Open(file.Build());
}

TEST(OriginalNumberStringTest, UnchangedNumbersKeepTheirTextWhenAsked) {
  RefPtr<SDFDoc> doc = NumbersDoc(false);
  Obj* four = doc->GetObj(4)->GetDirect(true);
  {
    WriteOptions keep;
    keep.m_keep_number_text = 1;
    EXPECT_EQ(Written(*four, &keep), "<</A 0.10/B[007 -0.0 1.50 +.5]/C 3/D<</E 12.000>>>>");
    // The whole object was parsed again once, not once per number.
    EXPECT_EQ(keep.m_number_strings.GetParseCount(), 1u);

    WriteOptions off;
    EXPECT_EQ(Written(*four, &off), "<</A 0.1/B[7 0 1.5 0.5]/C 3/D<</E 12>>>>");
    EXPECT_EQ(Written(*four, nullptr), "<</A 0.1/B[7 0 1.5 0.5]/C 3/D<</E 12>>>>");

    // Changed numbers: within 0.006 the text stays, beyond it the library's
    // form is written. Numbers are matched by place, so those that moved
    // (the array lost its first element) are compared with another number.
    four->FindObj("A")->SetNumber(0.104);
    four->FindObj("B")->GetAt(2)->SetNumber(2.5);
    four->FindObj("B")->EraseAt(0);
    EXPECT_EQ(Written(*four, &keep), "<</A 0.10/B[0 2.5 0.5]/C 3/D<</E 12.000>>>>");
  }

  // Numbers of new objects have no text to keep.
  Indirect* made = doc->CreateIndirectDict();
  made->PutNumber("N", 1.5);
  WriteOptions keep;
  keep.m_keep_number_text = 1;
  EXPECT_EQ(Written(*made->GetDirect(true), &keep), "<</N 1.5>>");
  Number free_standing(0.25);
  EXPECT_EQ(Written(free_standing, &keep), "0.25");
  StringRef text;
  EXPECT_FALSE(keep.m_number_strings.GetOriginalNumberString(nullptr, text));
}

TEST(OriginalNumberStringTest, NumbersInObjectStreamsKeepTheirTextToo) {
  RefPtr<SDFDoc> doc = NumbersDoc(false);
  // The file's classic table does not list 10 and 11; place them in 20 as a
  // cross-reference stream would.
  for (UInt32 num : {10u, 11u}) {
    Indirect* entry = doc->GetObj(num);
    entry->SetField1(Indirect::kEntryCompressed);
    entry->SetOffset(20);
    entry->SetGenNum(static_cast<UInt16>(num - 10));
  }
  WriteOptions keep;
  keep.m_keep_number_text = 1;
  EXPECT_EQ(Written(*doc->GetObj(10)->GetDirect(true), &keep), "[1.50 007]");
  EXPECT_EQ(Written(*doc->GetObj(11)->GetDirect(true), &keep), "<</K -0.0/L 2.50000>>");
  EXPECT_EQ(Written(*doc->GetObj(11)->GetDirect(true), nullptr), "<</K 0/L 2.5>>");
}

TEST(OriginalNumberStringTest, IncrementalSavesOfSignedDocumentsKeepNumberText) {
  for (bool signed_doc : {true, false}) {
    SCOPED_TRACE(signed_doc ? "signed" : "unsigned");
    RefPtr<SDFDoc> doc = NumbersDoc(signed_doc);
    Obj* four = doc->GetObj(4);
    four->PutNumber("F", 0.75);
    const std::string out = savetest::SaveToString(*doc, SDFDoc::e_incremental);
    const size_t increment = out.rfind("4 0 obj");
    ASSERT_NE(increment, std::string::npos);
    const std::string written = out.substr(increment, out.find("endobj", increment) - increment);
    if (signed_doc) {
      EXPECT_NE(written.find("/A 0.10/B[007 -0.0 1.50 +.5]"), std::string::npos) << written;
      EXPECT_NE(written.find("/E 12.000"), std::string::npos) << written;
    } else {
      EXPECT_NE(written.find("/A 0.1/B[7 0 1.5 0.5]"), std::string::npos) << written;
    }
    EXPECT_NE(written.find("/F 0.75"), std::string::npos) << written;
    // The saved file reads back with the same values.
    RefPtr<SDFDoc> again = savetest::Open(out);
    EXPECT_DOUBLE_EQ(again->GetObj(4)->FindObj("A")->GetNumber(), 0.1);
    EXPECT_DOUBLE_EQ(again->GetObj(4)->FindObj("B")->GetAt(3)->GetNumber(), 0.5);
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
