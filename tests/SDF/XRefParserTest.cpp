// The cross-reference reader over files built in code: classic tables,
// cross-reference streams, hybrid files and Prev chains, and the bounds on
// what a damaged file may make it do.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "XRefTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using xreftest::ErrorOf;
using xreftest::PdfBuilder;
using xreftest::XRefDoc;

std::string NameOf(Obj* obj) { return obj && obj->IsName() ? obj->GetName() : ""; }

// Three objects and a classic table over them.
PdfBuilder ThreeObjects(const std::string& prefix = "") {
  PdfBuilder pdf(prefix);
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  pdf.Add(3, "(three)");
  return pdf;
}

TEST(XRefParser, ReadsAClassicTable) {
  for (const char* eol_text : {"\r\n", " \n", "\n"}) {
    const std::string eol = eol_text;
    PdfBuilder pdf = ThreeObjects();
    const UInt64 x = pdf.Classic(0, 4, "/Root 1 0 R", eol);
    pdf.StartXRef(x);
    XRefDoc doc(pdf.m_text, false);
    ASSERT_EQ(doc.m_error, "") << "eol of " << eol.size();
    EXPECT_EQ(doc.m_info.m_header, "%PDF-1.7");
    EXPECT_EQ(doc.m_info.m_last_startxref, x);
    EXPECT_FALSE(doc.m_info.m_xref_stream);
    ASSERT_EQ(doc.Table().Size(), 4u);
    EXPECT_TRUE(doc.Entry(0)->IsFree());
    EXPECT_EQ(doc.Entry(0)->GetGenNum(), 65535);
    EXPECT_EQ(doc.Entry(2)->GetOffset(), pdf.m_offsets[2]);
    EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog");
    EXPECT_EQ(NameOf(doc.Trailer()->FindObj(NameId::Root)->FindObj(NameId::Type)), "Catalog");
    EXPECT_EQ(doc.LoadAll(), 0u);
  }
}

// Entries laid out as the format writes them are read straight from the
// input, any other layout by the tokenizer: both give the same table, also
// for the entry after an unusual one.
TEST(XRefParser, EntriesReadAlikeInEveryLayout) {
  const struct {
    const char* name;
    const char* format;  // object 2's entry, given its offset
    UInt16 gen;
    bool free;
  } cases[] = {
      {"laid out, CR LF", "%010llu 00000 n\r\n", 0, false},
      {"laid out, space LF", "%010llu 00000 n \n", 0, false},
      {"laid out, LF only", "%010llu 00000 n\n", 0, false},
      {"a generation", "%010llu 00007 n\r\n", 7, false},
      {"free", "%010llu 00001 f\r\n", 1, true},
      {"short numbers", "%llu 0 n\n", 0, false},
      {"eleven digits", "0%010llu 00000 n\r\n", 0, false},
      {"leading spaces", "   %010llu 00000 n\r\n", 0, false},
      {"comment before", "%% a note\n%010llu 00000 n\r\n", 0, false},
      {"comment after the keyword", "%010llu 00000 n%% a note\n", 0, false},
      {"two spaces inside", "%010llu  00000 n\r\n", 0, false},
      {"a sign", "+%09llu 00000 n\r\n", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder pdf = ThreeObjects();
    const UInt64 x = pdf.Rel();
    char entry[96];
    std::snprintf(entry, sizeof entry, c.format, static_cast<unsigned long long>(pdf.m_offsets[2]));
    pdf.m_text += "xref\n0 4\n" + pdf.Entry(0) + pdf.Entry(1) + entry + pdf.Entry(3) +
                  "trailer\n<< /Size 4 /Root 1 0 R >>\n";
    pdf.StartXRef(x);
    XRefDoc doc(pdf.m_text, false);
    ASSERT_EQ(doc.m_error, "");
    ASSERT_EQ(doc.Table().Size(), 4u);
    EXPECT_EQ(doc.Entry(2)->IsFree(), c.free);
    EXPECT_EQ(doc.Entry(2)->GetGenNum(), c.gen);
    if (!c.free) {
      EXPECT_EQ(doc.Entry(2)->GetOffset(), pdf.m_offsets[2]);
    }
    EXPECT_EQ(doc.Entry(3)->GetOffset(), pdf.m_offsets[3]);
    ASSERT_TRUE(doc.Load(3) && doc.Load(3)->IsString());
  }
}

TEST(XRefParser, OffsetsAreRelativeToTheHeader) {
  PdfBuilder pdf = ThreeObjects(std::string(37, 'J'));
  pdf.StartXRef(pdf.Classic(0, 4, "/Root 1 0 R"));
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_EQ(doc.m_info.m_header_offset, 37u);
  EXPECT_EQ(doc.Entry(3)->GetOffset(), pdf.m_offsets[3] + 37);
  ASSERT_TRUE(doc.Load(3) && doc.Load(3)->IsString());
}

TEST(XRefParser, InUseEntryAtOffsetZeroIsFree) {
  PdfBuilder pdf = ThreeObjects();
  pdf.m_offsets[3] = 0;
  pdf.StartXRef(pdf.Classic(0, 4, "/Root 1 0 R"));
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_TRUE(doc.Entry(3)->IsFree());
  EXPECT_FALSE(doc.Entry(2)->IsFree());
}

TEST(XRefParser, RenumberedTableIsReadFromZero) {
  // The subsection says 1 3, the entries describe objects 0 to 2.
  PdfBuilder pdf;
  pdf.Add(1, "<< /Type /Catalog >>");
  pdf.Add(2, "(two)");
  const UInt64 x = pdf.Rel();
  pdf.m_text += "xref\n1 3\n" + pdf.Entry(0) + pdf.Entry(1) + pdf.Entry(2) +
                "trailer\n<< /Size 3 /Root 1 0 R >>\n";
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_EQ(doc.Entry(1)->GetOffset(), pdf.m_offsets[1]);
  EXPECT_EQ(doc.Entry(2)->GetOffset(), pdf.m_offsets[2]);
  EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog");
}

TEST(XRefParser, ReadsACrossReferenceStream) {
  PdfBuilder pdf;
  pdf.Add(1, "<< /Type /Catalog >>");
  pdf.Add(2, "(two)");
  const UInt64 x = pdf.Rel();
  std::string entries = PdfBuilder::Pack(1, 0, 2, 0, 1, 255) + pdf.Used(1) + pdf.Used(2) +
                        PdfBuilder::Pack(1, 1, 2, x, 1, 0) +
                        PdfBuilder::Pack(1, 5, 2, 0, 1, 0);  // type 5: the null object
  pdf.XRefStream(3, entries, "/Size 5 /W [1 2 1] /Root 1 0 R");
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_TRUE(doc.m_info.m_xref_stream);
  ASSERT_TRUE(doc.Trailer() && doc.Trailer()->IsStream());
  EXPECT_EQ(doc.Entry(2)->GetOffset(), pdf.m_offsets[2]);
  EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog");
  ASSERT_TRUE(doc.Load(4));
  EXPECT_TRUE(doc.Load(4)->IsNull());
  EXPECT_EQ(doc.LoadAll(), 0u);
}

// Entries are taken a window at a time: a long stream of seven-byte entries
// (which no window size divides) must give every entry, also those across
// window ends, and data that ends inside an entry ends the table there.
TEST(XRefParser, LongStreamsReadEveryEntry) {
  for (bool cut_short : {false, true}) {
    SCOPED_TRACE(cut_short);
    PdfBuilder pdf;
    pdf.Add(1, "<< /Type /Catalog >>");
    const UInt64 x = pdf.Rel();
    const UInt32 count = 20000;
    std::string entries =
        PdfBuilder::Pack(1, 0, 4, 0, 2, 65535) + PdfBuilder::Pack(1, 1, 4, pdf.m_offsets[1], 2, 0);
    for (UInt32 n = 2; n < count; ++n) {
      entries += PdfBuilder::Pack(1, n % 3 == 0 ? 2 : 1, 4, 100000 + n, 2, n % 7);
    }
    if (cut_short) entries.resize(entries.size() - 3);
    pdf.XRefStream(count, entries,
                   "/Size " + std::to_string(count + 1) + " /W [1 4 2] /Index [0 " + std::to_string(count) +
                       "] /Root 1 0 R");
    pdf.StartXRef(x);
    XRefDoc doc(pdf.m_text, false);
    ASSERT_EQ(doc.m_error, "");
    const UInt32 last = cut_short ? count - 2 : count - 1;
    for (UInt32 n = 2; n <= last; ++n) {
      ASSERT_NE(doc.Entry(n), nullptr) << n;
      EXPECT_EQ(doc.Entry(n)->GetOffset(), 100000u + n) << n;
      // An object in an object stream has generation 0; the third field is
      // its index there.
      EXPECT_EQ(doc.Entry(n)->GetGenNum(), n % 3 == 0 ? 0u : n % 7) << n;
    }
    if (cut_short) {
      EXPECT_EQ(doc.Entry(count - 1), nullptr);
    }
  }
}

TEST(XRefParser, StreamWithoutTypeWidthReadsInUse) {
  PdfBuilder pdf;
  pdf.Add(1, "<< /Type /Catalog >>");
  const UInt64 x = pdf.Rel();
  std::string entries = PdfBuilder::Pack(0, 0, 2, 0, 0, 0) + PdfBuilder::Pack(0, 0, 2, pdf.m_offsets[1], 0, 0);
  pdf.XRefStream(2, entries, "/Size 2 /W [0 2 0] /Root 1 0 R");
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_EQ(doc.Entry(1)->GetField1(), Indirect::kEntryInUse);
  EXPECT_EQ(doc.Entry(1)->GetGenNum(), 0);
  EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog");
}

// An object stream holding objects 4 and 5, compressed entries for them, and
// a classic table that does not list them but points at the stream through
// XRefStm, with no older section.
TEST(XRefParser, HybridFileWithoutPrevReadsItsStream) {
  PdfBuilder pdf;
  pdf.Add(1, "<< /Type /Catalog /Extra 4 0 R >>");
  const std::string body = "4 0 5 6 (four)(five)";
  pdf.Add(3, "<< /Type /ObjStm /N 2 /First 8 /Length " + std::to_string(body.size()) +
                 " >>\nstream\n" + body + "\nendstream");
  const UInt64 stm = pdf.Rel();
  std::string entries = PdfBuilder::Pack(1, 2, 2, 3, 1, 0) + PdfBuilder::Pack(1, 2, 2, 3, 1, 1);
  pdf.XRefStream(6, entries, "/Size 7 /W [1 2 1] /Index [4 2]");
  const UInt64 x = pdf.Rel();
  pdf.m_text += "xref\n0 4\n" + pdf.Entry(0) + pdf.Entry(1) + pdf.Entry(2) + pdf.Entry(3) +
                "trailer\n<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\n";
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  ASSERT_EQ(doc.Entry(4)->GetField1(), Indirect::kEntryCompressed);
  std::string load_error = ErrorOf([&] { doc.Entry(4)->GetRefObj(); });
  EXPECT_EQ(load_error, "");
  Obj* four = doc.Load(4);
  ASSERT_TRUE(four && four->IsString());
  EXPECT_EQ(four->GetAsPDFText(), "four");
  ASSERT_TRUE(doc.Load(5) && doc.Load(5)->IsString());
  // The classic table's free entry for 2 is not changed by the stream.
  EXPECT_TRUE(doc.Entry(2)->IsFree());
}

TEST(XRefParser, NewerSectionsWinAlongThePrevChain) {
  PdfBuilder pdf = ThreeObjects();
  const UInt64 first = pdf.Classic(0, 4, "/Root 1 0 R");
  pdf.StartXRef(first);
  pdf.Add(3, "(three, updated)");
  const UInt64 second = pdf.Rel();
  pdf.m_text += "xref\n3 1\n" + pdf.Entry(3) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
                std::to_string(first) + " >>\n";
  pdf.StartXRef(second);
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_EQ(doc.Load(3)->GetAsPDFText(), "three, updated");
  EXPECT_FALSE(doc.Entry(2)->IsFree());
  // The newest trailer is the document's.
  EXPECT_TRUE(doc.Trailer()->FindObj(NameId::Prev));
}

class LoopSink : public Common::iDiagnosticSink {
public:
  const char* GetTypeName() const override { return "LoopSink"; }
  void Report(Int32 code, const char* message, const char*) override {
    reports.push_back(std::to_string(code) + ":" + message);
  }
  std::vector<std::string> reports;
};

TEST(XRefParser, PrevLoopsFailAndRepairRecovers) {
  // Prev to itself, and two sections whose Prev point at each other.
  for (int variant = 0; variant < 2; ++variant) {
    PdfBuilder pdf = ThreeObjects();
    const UInt64 a = pdf.Rel();
    const UInt64 b_guess = a + 200;  // patched below
    pdf.m_text += "xref\n0 4\n" + pdf.Entry(0) + pdf.Entry(1) + pdf.Entry(2) + pdf.Entry(3) +
                  "trailer\n<< /Size 4 /Root 1 0 R /Prev " +
                  std::to_string(variant == 0 ? a : b_guess) + " >>\n";
    while (pdf.Rel() < b_guess) pdf.m_text += ' ';
    pdf.m_text += "xref\n3 1\n" + pdf.Entry(3) + "trailer\n<< /Size 4 /Prev " +
                  std::to_string(a) + " >>\n";
    pdf.StartXRef(variant == 0 ? a : b_guess);
    RefPtr<LoopSink> sink(new LoopSink);
    Common::SetDiagnosticSink(sink);
    XRefDoc strict(pdf.m_text, false);
    Common::SetDiagnosticSink(nullptr);
    EXPECT_EQ(strict.m_error, "XRef reference loop detected. The file is not a valid PDF document.");
    // The embedding program's sink hears of the loop before the throw.
    EXPECT_EQ(sink->reports, std::vector<std::string>{"4:XRef reference loop"});
    XRefDoc doc(pdf.m_text);
    EXPECT_TRUE(doc.m_repaired);
    EXPECT_EQ(doc.LoadAll(), 0u);
    EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog");
  }
}

TEST(XRefParser, XRefStmEqualToPrevIsNoLoop) {
  PdfBuilder pdf = ThreeObjects();
  const UInt64 stm = pdf.Rel();
  pdf.XRefStream(4, pdf.Used(1) + pdf.Used(2), "/Size 5 /W [1 2 1] /Index [1 2]");
  const UInt64 x = pdf.Rel();
  pdf.m_text += "xref\n0 1\n" + pdf.Entry(0) + "3 1\n" + pdf.Entry(3) +
                "trailer\n<< /Size 5 /Root 1 0 R /XRefStm " + std::to_string(stm) + " >>\n";
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog");
}

TEST(XRefParser, SelfReferringStreamsAreBounded) {
  // The stream's Prev is its own offset; its Length refers to itself.
  PdfBuilder pdf = ThreeObjects();
  const UInt64 x = pdf.Rel();
  std::string entries = PdfBuilder::Pack(1, 0, 2, 0, 1, 255) + pdf.Used(1) + pdf.Used(2) + pdf.Used(3);
  pdf.m_text += "4 0 obj\n<< /Type /XRef /Length 4 0 R /Size 5 /W [1 2 1] /Root 1 0 R /Prev " +
                std::to_string(x) + " >>\nstream\n" + entries + "\nendstream\nendobj\n";
  pdf.StartXRef(x);
  XRefDoc strict(pdf.m_text, false);
  EXPECT_EQ(strict.m_error, "XRef reference loop detected. The file is not a valid PDF document.");
  XRefDoc doc(pdf.m_text);
  EXPECT_EQ(doc.LoadAll(), 0u);
  EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog");
}

TEST(XRefParser, HostileSizesGoToRepair) {
  struct Case {
    const char* dict;
    const char* error;
  } cases[] = {
      {"/Size 5 /W [1 64 1]", "Bad xref"},
      {"/Size 5 /W [0 0 0]", "Bad xref"},
      {"/Size 100000000 /W [1 2 1]", "Bad obj num"},
      {"/Size 5 /W [1 2 1] /Index [8388606 5]", "Bad obj num"},
      {"/Size 5 /W [1 2 1] /Index [0 5 7]", "Array::GetAt - Index is out of range"},
  };
  for (const Case& c : cases) {
    PdfBuilder pdf = ThreeObjects();
    const UInt64 x = pdf.Rel();
    std::string entries = PdfBuilder::Pack(1, 0, 2, 0, 1, 255) + pdf.Used(1) + pdf.Used(2) +
                          pdf.Used(3) + pdf.Used(3);
    pdf.XRefStream(4, entries, std::string(c.dict) + " /Root 1 0 R");
    pdf.StartXRef(x);
    XRefDoc strict(pdf.m_text, false);
    EXPECT_EQ(strict.m_error, c.error) << c.dict;
    XRefDoc doc(pdf.m_text);
    EXPECT_TRUE(doc.m_repaired);
    EXPECT_LE(doc.Table().Size(), 5u) << c.dict;
    EXPECT_EQ(NameOf(doc.Load(1)->FindObj(NameId::Type)), "Catalog") << c.dict;
  }
}

TEST(XRefParser, TableGrowsOnlyWithTheEntriesPresent) {
  // Index claims two million entries; the data holds four.
  PdfBuilder pdf = ThreeObjects();
  const UInt64 x = pdf.Rel();
  std::string entries = PdfBuilder::Pack(1, 0, 2, 0, 1, 255) + pdf.Used(1) + pdf.Used(2) + pdf.Used(3);
  pdf.XRefStream(4, entries, "/Size 5 /W [1 2 1] /Index [0 2000000] /Root 1 0 R");
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text, false);
  ASSERT_EQ(doc.m_error, "");
  EXPECT_EQ(doc.Table().Size(), 5u);
  EXPECT_EQ(doc.LoadAll(), 0u);

  // A classic subsection with a count beyond the cap.
  PdfBuilder classic = ThreeObjects();
  const UInt64 cx = classic.Rel();
  classic.m_text += "xref\n8388600 100\n" + classic.Entry(1) + classic.Entry(2) +
                    "trailer\n<< /Size 4 /Root 1 0 R >>\n";
  classic.StartXRef(cx);
  XRefDoc bad(classic.m_text);
  EXPECT_TRUE(bad.m_repaired);
  EXPECT_LE(bad.Table().Size(), 4u);

  // A stream subsection that starts past the cap, with one entry: refused
  // before the table makes room up to the cap for it.
  PdfBuilder past = ThreeObjects();
  const UInt64 px = past.Rel();
  std::string five = PdfBuilder::Pack(1, 0, 2, 0, 1, 255) + past.Used(1) + past.Used(2) + past.Used(3) +
                     PdfBuilder::Pack(1, 1, 2, px, 1, 0) + PdfBuilder::Pack(1, 1, 2, 0, 1, 0);
  past.XRefStream(4, five, "/Size 5 /W [1 2 1] /Index [0 5 9000000 1] /Root 1 0 R");
  past.StartXRef(px);
  XRefDoc beyond(past.m_text);
  EXPECT_LE(beyond.Table().Capacity(), 1024u);
  EXPECT_EQ(NameOf(beyond.Load(1)->FindObj(NameId::Type)), "Catalog");
}

TEST(XRefParser, FindsTheLastStartxref) {
  PdfBuilder pdf = ThreeObjects();
  const UInt64 x = pdf.Classic(0, 4, "/Root 1 0 R");
  pdf.m_text += "startxref\n999999\n%%EOF\n";
  pdf.StartXRef(x);
  XRefDoc doc(pdf.m_text, false);
  EXPECT_EQ(doc.m_error, "");
  EXPECT_EQ(doc.m_info.m_last_startxref, x);

  // "startxref" across a 16,384-byte boundary counted from the end.
  for (size_t cut = 1; cut < 9; ++cut) {
    PdfBuilder big = ThreeObjects();
    const UInt64 bx = big.Classic(0, 4, "/Root 1 0 R");
    const std::string tail = "startxref\n" + std::to_string(bx) + "\n%%EOF\n";
    // Pad so that the keyword starts `cut` bytes before the boundary.
    const size_t total_target = 3 * 16384 + tail.size() - (9 - cut) - 9 + 9;
    while (big.m_text.size() + tail.size() < total_target) big.m_text += '%';
    big.m_text += "\n" + tail;
    XRefDoc d(big.m_text, false);
    EXPECT_EQ(d.m_error, "") << cut;
  }
}

TEST(XRefParser, ShortAndTruncatedFiles) {
  for (const char* text : {"", "%PDF-1.4", "startxre", "%PDF-1.4\n1"}) {
    XRefDoc strict(text, false);
    EXPECT_EQ(strict.m_error, "PDF startxref not found. The file is not a valid PDF document.")
        << text;
  }
  // Every prefix of a sound file either reads, repairs or fails cleanly.
  PdfBuilder pdf = ThreeObjects();
  pdf.StartXRef(pdf.Classic(0, 4, "/Root 1 0 R"));
  for (size_t n = 0; n <= pdf.m_text.size(); ++n) {
    const std::string prefix = pdf.m_text.substr(0, n);
    std::string error = ErrorOf([&] {
      XRefDoc doc(prefix);
      doc.LoadAll();
    });
    if (n >= 9) {
      EXPECT_EQ(error, "") << n;  // the header is there: repair works
    }
  }
}

TEST(XRefParser, RecordsConformanceFindings) {
  PdfBuilder pdf(" ");
  pdf.Add(1, "<< /Type /Catalog >>");
  pdf.StartXRef(pdf.Classic(0, 2, "/Root 1 0 R"));
  pdf.m_text += "junk";
  XRefDoc doc(pdf.m_text, false, 2);
  ASSERT_EQ(doc.m_error, "");
  const auto& errors = doc.Impl()->GetComplianceErrors();
  EXPECT_TRUE(errors.Has(121));  // header not at 0
  EXPECT_TRUE(errors.Has(131));  // no ID
  EXPECT_TRUE(errors.Has(133));  // data after %%EOF
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
