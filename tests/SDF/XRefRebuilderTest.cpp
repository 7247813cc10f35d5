// The repair scanner over damaged files built in code.
#include <gtest/gtest.h>

#include <string>

#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "XRefTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using xreftest::ErrorOf;
using xreftest::PdfBuilder;
using xreftest::XRefDoc;

std::string Text(Obj* obj) { return obj && obj->IsString() ? obj->GetAsPDFText() : "<none>"; }
std::string NameOf(Obj* obj) { return obj && obj->IsName() ? obj->GetName() : ""; }

TEST(XRefRebuilder, BrokenOffsetsAreFoundByTheScan) {
  PdfBuilder pdf;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.Add(3, "(three)");
  for (auto& entry : pdf.m_offsets) entry.second += 3;  // every offset wrong
  const UInt64 x = pdf.Classic(0, 4, "/Root 1 0 R");
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text);
  // The table itself reads; its offsets lead nowhere, so loading fails...
  EXPECT_FALSE(doc.m_repaired);
  EXPECT_EQ(doc.Load(3), nullptr);
  // ...and a scan finds every object where it really is.
  doc.Impl()->m_xref.Clear();
  FixXRef(*doc.Impl(), *doc.Impl()->GetInputFilter());
  EXPECT_EQ(Text(doc.Load(3)), "three");
  EXPECT_EQ(NameOf(doc.Trailer()->FindObj(NameId::Root)->FindObj(NameId::Type)), "Catalog");
  EXPECT_EQ(doc.Entry(0)->GetGenNum(), 65535);
}

TEST(XRefRebuilder, FileWithoutTableOrTrailer) {
  PdfBuilder pdf;
  pdf.Add(1, "<< /Type /Catalog /Ref 7 0 R /Zero 0 0 R >>");
  pdf.Add(2, "(two)");
  XRefDoc doc(pdf.m_text);
  ASSERT_TRUE(doc.m_repaired);
  EXPECT_EQ(doc.m_info.m_header, "%PDF-1.7");
  ASSERT_TRUE(doc.Trailer() && doc.Trailer()->IsDict());
  EXPECT_EQ(doc.Trailer()->Size(), 0);
  Obj* catalog = doc.Load(1);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(Text(doc.Load(2)), "two");
  // A reference never found becomes free; a reference to 0 reads as null.
  ASSERT_TRUE(doc.Entry(7));
  EXPECT_TRUE(doc.Entry(7)->IsFree());
  EXPECT_TRUE(Obj::IsNull(catalog->FindObj("Zero")) || catalog->FindObj("Zero") == nullptr);
  for (UInt32 n = 3; n < 7; ++n) EXPECT_TRUE(doc.Entry(n) && doc.Entry(n)->IsFree()) << n;
}

TEST(XRefRebuilder, ObjectHeadersNumberedZeroAreSkipped) {
  PdfBuilder pdf;
  pdf.Add(1, "(one)");
  pdf.m_text += "0 0 obj\n(zero)\nendobj\n";
  pdf.m_text += "-4 0 obj\n(negative)\nendobj\n";
  pdf.Add(2, "(two)");
  pdf.m_text += "8388608 0 obj\n(too far)\nendobj\n";
  pdf.Add(3, "(three)");
  XRefDoc doc(pdf.m_text);
  ASSERT_TRUE(doc.m_repaired);
  EXPECT_EQ(Text(doc.Load(1)), "one");
  EXPECT_EQ(Text(doc.Load(2)), "two");
  EXPECT_EQ(Text(doc.Load(3)), "three");
  EXPECT_EQ(doc.Table().Size(), 4u);
  ASSERT_TRUE(doc.Trailer());
  EXPECT_TRUE(doc.Trailer()->IsDict());
}

TEST(XRefRebuilder, ScanCases) {
  struct Case {
    const char* name;
    std::string body;
    UInt32 num;
    const char* expect;
  } cases[] = {
      {"later object wins", "1 0 obj (old) endobj\n1 0 obj (new) endobj\n", 1, "new"},
      {"obj inside a string", "1 0 obj (2 0 obj) endobj\n", 2, "<absent>"},
      {"obj inside a name", "1 0 obj /x2 0 obj endobj\n", 2, "<absent>"},
      {"missing endobj", "1 0 obj (one)\n2 0 obj (two) endobj\n", 2, "two"},
      {"missing endobj, first", "1 0 obj (one)\n2 0 obj (two) endobj\n", 1, "one"},
      {"bad operator costs one object", "1 0 obj 5 junk endobj\n2 0 obj (two) endobj\n", 2, "two"},
      {"stream without dictionary", "1 0 obj 5 stream\nxx\nendstream endobj\n2 0 obj (two) endobj\n", 2,
       "two"},
      {"unclosed string", "1 0 obj (never closed endobj\n2 0 obj (two) endobj\n", 2, "<absent>"},
      {"trailer without dictionary", "trailer 5\n2 0 obj (two) endobj\n", 2, "two"},
      {"xref without trailer", "xref 0 1 0000000000 65535 f\n2 0 obj (two) endobj\n", 2, "<absent>"},
  };
  for (const Case& c : cases) {
    const std::string text = "%PDF-1.5\n" + c.body;
    XRefDoc doc(text);
    ASSERT_TRUE(doc.m_repaired) << c.name;
    Indirect* e = doc.Entry(c.num);
    std::string got = "<absent>";
    if (e && !e->IsFree()) got = Text(doc.Load(c.num));
    EXPECT_EQ(got, c.expect) << c.name;
  }
}

TEST(XRefRebuilder, StreamLengthIsMeasured) {
  PdfBuilder pdf;
  pdf.Add(1, "<< /Length 999 >>\nstream\r\nabcdef\r\nendstream");
  pdf.Add(2, "<< /Length 1 >>\nstream\nendstream");
  XRefDoc doc(pdf.m_text, true, 2);
  ASSERT_TRUE(doc.m_repaired);
  Obj* s = doc.Load(1);
  ASSERT_TRUE(s && s->IsStream());
  EXPECT_EQ(s->FindObj(NameId::Length)->GetNumber(), 6);
  Obj* empty = doc.Load(2);
  ASSERT_TRUE(empty && empty->IsStream());
  EXPECT_EQ(empty->FindObj(NameId::Length)->GetNumber(), 0);
  EXPECT_TRUE(doc.Impl()->GetComplianceErrors().Has(173));
}

TEST(XRefRebuilder, TrailerChoice) {
  // The first trailer is taken; a later one only when it has no Prev.
  const std::string base = "%PDF-1.4\n1 0 obj (one) endobj\n";
  XRefDoc with_prev(base + "trailer << /Root 1 0 R /Mark /First >>\ntrailer << /Prev 5 /Mark /Second >>\n");
  EXPECT_EQ(NameOf(with_prev.Trailer()->FindObj("Mark")), "First");
  XRefDoc without(base + "trailer << /Prev 9 /Mark /First >>\ntrailer << /Mark /Second >>\n");
  EXPECT_EQ(NameOf(without.Trailer()->FindObj("Mark")), "Second");
}

TEST(XRefRebuilder, ObjectStreamsAndXRefStreams) {
  PdfBuilder pdf;
  const std::string body = "4 0 5 6 (four)(five)";
  pdf.Add(3, "<< /Type /ObjStm /N 2 /First 8 /Length 3 >>\nstream\n" + body + "\nendstream");
  pdf.Add(6, "<< /Type /XRef /Size 7 /W [1 1 1] /Root 4 0 R /Length 1 >>\nstream\nx\nendstream");
  pdf.Add(5, "(five, later)");
  XRefDoc doc(pdf.m_text);
  ASSERT_TRUE(doc.m_repaired);
  EXPECT_TRUE(doc.m_info.m_xref_stream);
  ASSERT_TRUE(doc.Trailer() && doc.Trailer()->IsStream());
  EXPECT_EQ(Text(doc.Load(4)), "four");
  // Expanded when the trailer was found; the later plain object replaces it.
  EXPECT_EQ(Text(doc.Load(5)), "five, later");
}

TEST(XRefRebuilder, NeedsAHeaderAndASeekableInput) {
  XRefDoc doc("1 0 obj (one) endobj\n", false);
  EXPECT_EQ(ErrorOf([&] { FixXRef(*doc.Impl(), *doc.Impl()->GetInputFilter()); }),
            "PDF header not found. The file is not a valid PDF document.");
}

TEST(XRefRebuilder, TruncatedFilesRepair) {
  PdfBuilder pdf;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Length 10 >>\nstream\n0123456789\nendstream");
  pdf.Add(3, "[1 2 (x) <41> /N << /A [ 3 0 R ] >> ]");
  pdf.StartXRef(pdf.Classic(0, 4, "/Root 1 0 R"));
  for (size_t n = 9; n < pdf.m_text.size(); n += 3) {
    const std::string cut = pdf.m_text.substr(0, n);
    EXPECT_EQ(ErrorOf([&] {
                XRefDoc doc(cut);
                doc.LoadAll();
              }),
              "")
        << n;
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv

namespace kyv {
namespace SDF {
namespace {

TEST(XRefRebuilder, HighestObjectNumberIsBounded) {
  // The largest number accepted stretches the table up to it without an
  // entry per number in between; one more is passed over.
  xreftest::XRefDoc top("%PDF-1.4\n8388607 0 obj (top) endobj\n8388608 0 obj (over) endobj\n");
  ASSERT_TRUE(top.m_repaired);
  EXPECT_EQ(top.Table().Size(), 8388608u);
  ASSERT_TRUE(top.Load(8388607));
  EXPECT_EQ(top.Load(8388607)->GetAsPDFText(), "top");
  EXPECT_EQ(top.Entry(5000), nullptr);
  EXPECT_EQ(top.Impl()->GetObj(5000), top.Impl()->GetNullIndirect());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
