#include "PDF/ElementWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/NumberLexer.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GStateStack.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/ShadowElement.h"
#include "PDF/Shading/GradientPattern.h"
#include "SDF/Array.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "PDF/ContentTestKit.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// The decoded bytes of a stream.
std::string StreamText(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> f = stream->GetDecodedStream();
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The writer's text with carriage returns shown as '|'.
std::string Shown(std::string text) {
  for (char& c : text) {
    if (c == '\r') c = '|';
  }
  return text;
}

// A document whose object 4 is a Helvetica font and 5 a page content stream.
struct Fixture {
  explicit Fixture(const std::string& content = "", const std::string& resources = "<< >>",
                   const std::string& page_extra = "",
                   const std::vector<std::pair<int, std::string>>& extra = {}) {
    PdfBuilder b;
    b.Set(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.SetStream(5, "", content);
    for (const auto& [num, body] : extra) b.Set(num, body);
    b.SetPage("/Contents 5 0 R /Resources " + resources + " " + page_extra);
    pdf = std::make_unique<OpenedPdf>(b);
  }
  SDF::SDFDoc* Doc() { return pdf->m_doc->GetSDFDoc(); }
  SDF::Obj* Font() { return Doc()->GetObj(4); }
  Page GetPage() { return pdf->m_doc->GetPage(1); }
  std::unique_ptr<OpenedPdf> pdf;
};

// Reads the page's content and writes every element into a new stream of
// the document; the written text.
std::string Rewrite(Fixture& f) {
  ElementReader reader;
  reader.Begin(f.GetPage().GetSDFObj());
  ElementWriterImpl writer;
  writer.Begin(f.Doc(), false);
  while (Element* e = reader.Next()) writer.WriteElement(*e);
  reader.End();
  return Shown(writer.GetWrittenText());
}

TEST(ElementWriterTest, PathsWriteTheirSegmentsThenClipAndPaint) {
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  ElementBuilder b;
  ElementBuilderImpl& e = b.GetImpl();
  e.MoveTo(1, 2);
  e.LineTo(3, 4);
  e.LineTo(5, 6);
  e.ClosePath();
  e.PaintPath(false, true, false);
  w.WriteElement(e);
  EXPECT_EQ(Shown(w.GetWrittenText()), "1 2 m|3 4 l|5 6 l|h|f*|");

  e.NullifyCurrentElement();
  e.Rect(0, 0, 100, 50);
  e.Clip(true);
  e.EndPath();
  w.WriteElement(e);
  EXPECT_EQ(Shown(w.GetWrittenText()), "1 2 m|3 4 l|5 6 l|h|f*|0 0 100 50 re|W|n|");
}

// One writer writes page after page: each stream holds its own content
// alone, a short one after a long one too, and earlier streams keep theirs.
TEST(ElementWriterTest, EachBegunContentHoldsOnlyWhatWasWrittenSinceBegin) {
  Fixture f;
  ElementWriterImpl w;
  ElementBuilder b;
  std::vector<SDF::Obj*> streams;
  std::vector<std::string> wanted;
  for (const int rects : {400, 1, 0, 2}) {
    w.Begin(f.Doc(), false);
    std::string text;
    for (int i = 0; i < rects; ++i) {
      b.GetImpl().NullifyCurrentElement();
      b.GetImpl().Rect(i, 0, 10, 10);
      b.GetImpl().PaintPath(false, true, false);
      w.WriteElement(b.GetImpl());
      text += std::to_string(i) + " 0 10 10 re|f*|";
    }
    EXPECT_EQ(Shown(w.GetWrittenText()), text) << rects;
    streams.push_back(w.End());
    wanted.push_back(text);
  }
  for (size_t i = 0; i < streams.size(); ++i) {
    ASSERT_NE(streams[i], nullptr);
    EXPECT_EQ(Shown(StreamText(streams[i])), wanted[i]) << i;
  }
}

// A writer's stream is deflated at the level it is given (a level out of
// range keeps the document's): whatever the level, it reads back as the
// content written.
TEST(ElementWriterTest, StreamsOfEveryLevelReadBackAsWritten) {
  Fixture f;
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += std::to_string(i % 7) + " " + std::to_string(i % 5) + " " + std::to_string(10 + i % 3) + " 10 re|f*|";
  }
  for (const Int32 level : {-1, 0, 1, 4, 5, 9, 12}) {
    ElementWriterImpl w;
    w.SetCompressionLevel(level);
    w.Begin(f.Doc(), true);
    ElementBuilder each;
    for (int i = 0; i < 300; ++i) {
      each.GetImpl().NullifyCurrentElement();
      each.GetImpl().Rect(i % 7, i % 5, 10 + i % 3, 10);
      each.GetImpl().PaintPath(false, true, false);
      w.WriteElement(each.GetImpl());
    }
    SDF::Obj* stream = w.End();
    ASSERT_NE(stream, nullptr) << level;
    SDF::Obj* filter = stream->FindObj("Filter");
    ASSERT_TRUE(filter && filter->IsName()) << level;
    EXPECT_STREQ(filter->GetName(), "FlateDecode") << level;
    EXPECT_EQ(Shown(StreamText(stream)), text) << level;
  }
}

TEST(ElementWriterTest, NumbersGoThroughTheSharedFormatter) {
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  ElementBuilder b;
  b.GetImpl().MoveTo(0.5, 100);
  b.GetImpl().LineTo(-0.25, 1e-40);
  b.GetImpl().PaintPath(true, false, true);
  w.WriteElement(b.GetImpl());
  EXPECT_EQ(Shown(w.GetWrittenText()), "0.5 100 m|-0.25 0.0 l|S|");
}

// The writers of a thread remember the texts of numbers they wrote: a
// number written again, by the same writer or a later one, after many
// others have taken the places it could be kept in, reads as the formatter
// writes it, and a formatter put in place of the library's is asked every
// time and leaves nothing kept behind it.
TEST(ElementWriterTest, NumbersWrittenAgainReadAsTheFormatterWritesThem) {
  const std::vector<double> values = {0.0,   -0.0,   1.0,        -1.0,     0.5,   100,   1e-40, 1e40,     -1e45,
                                      612.0, 792.25, 1.0 / 3.0,  -2.5e-7,  1e6,   123456789.125,
                                      std::numeric_limits<double>::quiet_NaN(), 2251799813685248.0, 4.2e-39};
  auto expected = [](double v) {
    char buf[64];
    const char* text = Filters::detail::FormatNumber(v, buf, sizeof buf);
    return std::string(text ? text : "0");
  };
  ElementBuilder b;
  std::string want;
  auto add = [&](double v) {
    b.GetImpl().MoveTo(v, 7);
    want += expected(v) + " 7 m|";
  };
  for (int round = 0; round < 3; ++round) {
    for (double v : values) add(v);
    // Enough other numbers to take every place a number can be kept in.
    for (int i = 0; i < 10000; ++i) add(round * 10000 + i * 0.25);
  }
  b.GetImpl().PaintPath(true, false, true);
  want += "S|";
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  w.WriteElement(b.GetImpl());
  EXPECT_EQ(Shown(w.GetWrittenText()), want);
  ElementWriterImpl again;
  again.Begin(f.Doc(), false);
  again.WriteElement(b.GetImpl());
  EXPECT_EQ(Shown(again.GetWrittenText()), want);

  // A formatter of the library's user is asked for each number.
  static int asked = 0;
  asked = 0;
  const Filters::detail::FormatNumberFn own = Filters::detail::FormatNumberHook;
  Filters::detail::FormatNumberHook = [](double, char* buffer, Int32) -> char* {
    ++asked;
    std::strcpy(buffer, asked % 2 ? "1" : "2");
    return buffer;
  };
  ElementBuilder c;
  for (int i = 0; i < 3; ++i) c.GetImpl().MoveTo(5, 5);
  c.GetImpl().PaintPath(true, false, true);
  ElementWriterImpl w2;
  w2.Begin(f.Doc(), false);
  w2.WriteElement(c.GetImpl());
  Filters::detail::FormatNumberHook = own;
  EXPECT_EQ(Shown(w2.GetWrittenText()), "1 2 m|1 2 m|1 2 m|S|");
  ElementWriterImpl w3;
  w3.Begin(f.Doc(), false);
  w3.WriteElement(c.GetImpl());
  EXPECT_EQ(Shown(w3.GetWrittenText()), "5 5 m|5 5 m|5 5 m|S|");
}

TEST(ElementWriterTest, ShortPathDataThrowsAndKeepsWhatWasWritten) {
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  ElementBuilder b;
  b.GetImpl().MoveTo(1, 1);
  b.GetImpl().LineTo(2, 2);
  b.GetImpl().PaintPath(true, false, true);
  ShadowElement shadow(&b.GetImpl());
  const double pts[] = {1, 1, 2};
  shadow.SetPathPoints(pts, 3);
  try {
    w.WriteElement(shadow);
    FAIL() << "no exception";
  } catch (const Common::Exception& ex) {
    EXPECT_NE(std::string(ex.what()).find("Corrupted path data."), std::string::npos);
  }
  EXPECT_EQ(Shown(w.GetWrittenText()), "1 1 m|");
}

// A path far longer than the room its text is made in writes every
// segment as the formatter writes its numbers, each operator on a line of
// its own, whatever kind it is and wherever the pieces of its text meet.
TEST(ElementWriterTest, LongPathsWriteEverySegmentAsTheFormatterWritesIt) {
  auto text = [](double v) {
    char buf[64];
    const char* made = Filters::detail::FormatNumber(v, buf, sizeof buf);
    return std::string(made ? made : "0");
  };
  ElementBuilder b;
  ElementBuilderImpl& e = b.GetImpl();
  std::string want;
  for (int i = 0; i < 400; ++i) {
    const double x = i * 1.25 - 300, y = 1.0 / (i + 3), z = -1e-7 * i;
    e.MoveTo(x, y);
    want += text(x) + " " + text(y) + " m|";
    e.LineTo(y, x);
    want += text(y) + " " + text(x) + " l|";
    e.CurveTo(x, 1, 2, y, -x, z);
    want += text(x) + " 1 2 " + text(y) + " " + text(-x) + " " + text(z) + " c|";
    e.ClosePath();
    want += "h|";
    e.Rect(z, x, y, 612);
    want += text(z) + " " + text(x) + " " + text(y) + " 612 re|";
  }
  e.PaintPath(true, true, true);
  want += "B|";
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  w.WriteElement(e);
  EXPECT_EQ(Shown(w.GetWrittenText()), want);
}

TEST(ElementWriterTest, TextRunsJoinIntoOneShowingOperator) {
  // Two runs without adjustment become one string; an adjustment opens a
  // TJ array; T* only when the offset is the leading.
  Fixture f("BT /F0 12 Tf (AB) Tj (CD) Tj [(E) -120 (F)] TJ 0 -14 Td 14 TL T* [-50 (G)] TJ ET",
            "<< /Font << /F0 4 0 R >> >>");
  EXPECT_EQ(Rewrite(f), "BT|/F0 12 Tf|[(ABCDE)-120(F)] TJ|0 -14 Td|14 TL|T*|[-50(G)] TJ|ET|");
}

// A TJ array's strings are written as a string object writes itself, for
// every byte value, with and without a digit after it (which makes an octal
// escape take all three digits).
TEST(ElementWriterTest, TextArrayStringsWriteEveryByteAsAStringDoes) {
  std::string all, digits;
  for (int c = 0; c < 256; ++c) {
    all.push_back(char(c));
    digits.push_back(char(c));
    digits.push_back(char('0' + c % 10));
  }
  auto hex = [](const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "<";
    for (unsigned char c : bytes) {
      text.push_back(kHex[c >> 4]);
      text.push_back(kHex[c & 15]);
    }
    return text + ">";
  };
  auto literal = [](const std::string& bytes) {
    Filters::MemoryFilter buffer(64, false);
    {
      Filters::FilterWriter out(buffer);
      SDF::Str::WriteLiteral(out, reinterpret_cast<const UChar*>(bytes.data()), bytes.size());
      out.Flush();
    }
    return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetWrittenSize());
  };
  Fixture f("BT /F0 12 Tf [" + hex(all) + " -10 " + hex(digits) + " 7 " + hex("\x01" "7") + "] TJ ET",
            "<< /Font << /F0 4 0 R >> >>");
  EXPECT_EQ(Rewrite(f), Shown("BT\r/F0 12 Tf\r[" + literal(all) + "-10" + literal(digits) + "7" + literal("\x01" "7") +
                              "] TJ\rET\r"));
}

// Rewrites the page with the runs of every TJ array read as replacement-text
// runs (as a converter that supplies positioning items asks).
std::string RewriteWithReplacementRuns(Fixture& f) {
  ElementReader reader(false);  // the builder itself, not a view
  reader.Begin(f.GetPage().GetSDFObj());
  ElementWriterImpl writer;
  writer.Begin(f.Doc(), false);
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_text) static_cast<ElementBuilderImpl*>(e)->SetReplacementRuns(true);
    writer.WriteElement(*e);
  }
  reader.End();
  return Shown(writer.GetWrittenText());
}

TEST(ElementWriterTest, ReplacementRunsGetOffsetsAndActualTextSpans) {
  const std::string content =
      "BT /F0 10 Tf [[5 -3 (x)] (AB) -20 (CD) [7 0] (EF) [1 2 <FEFF00E9>] (G)] TJ (H) Tj ET";
  Fixture f(content, "<< /Font << /F0 4 0 R >> >>");
  // Read plainly, a positioning item only drops the adjustment before it.
  EXPECT_EQ(Rewrite(f), "BT|/F0 10 Tf|[(AB)-20(CDEFGH)] TJ|ET|");
  // As replacement runs: each run with an offset moves there, one with a
  // text opens a span; the others stay one showing operator.
  EXPECT_EQ(RewriteWithReplacementRuns(f),
            "BT|/F0 10 Tf|/Span<</ActualText<FEFF0078>>> BDC|5 -3 Td|(AB) Tj|EMC|"
            "[-20(CD)] TJ|7 0 Td|(EF) Tj|/Span<</ActualText<FEFF00E9>>> BDC|1 2 Td|(G) Tj|EMC|"
            "(H) Tj|ET|");
}

TEST(ElementWriterTest, BuilderAnswersPositioningItemsOnlyForReplacementRuns) {
  Fixture f("BT /F0 10 Tf [-40 [5 -3 (x)] (A) 9 (B)] TJ ET", "<< /Font << /F0 4 0 R >> >>");
  ElementReader reader(false);  // the builder itself, not a view
  reader.Begin(f.GetPage().GetSDFObj());
  Element* e = reader.Next();
  while (e && e->GetType() != Element::e_text) e = reader.Next();
  ASSERT_NE(e, nullptr);
  auto* builder = static_cast<ElementBuilderImpl*>(e);
  EXPECT_EQ(e->GetPosAdjustment(), 0);
  EXPECT_FALSE(e->IsReplacementTextRun());
  EXPECT_EQ(e->GetRunOffset(), nullptr);
  EXPECT_EQ(e->GetReplacementText(), nullptr);
  builder->SetReplacementRuns(true, 33);
  ASSERT_TRUE(e->IsReplacementTextRun());
  ASSERT_NE(e->GetRunOffset(), nullptr);
  EXPECT_EQ(e->GetRunOffset()[0], 5);
  EXPECT_EQ(e->GetRunOffset()[1], -3);
  ASSERT_NE(e->GetReplacementText(), nullptr);
  EXPECT_EQ(e->GetReplacementText()->GetAsPDFText(), "x");
  EXPECT_EQ(e->GetTextLength(), 33);
  ASSERT_TRUE(e->NextReplacementTextRun());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->GetTextData()), 1), "B");
  EXPECT_EQ(e->GetPosAdjustment(), 9);
  EXPECT_EQ(e->GetRunOffset(), nullptr);
  EXPECT_FALSE(e->NextReplacementTextRun());
  EXPECT_FALSE(e->IsReplacementTextRun());
  e = reader.Next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetType(), Element::e_text_end);
  reader.End();
}

TEST(ElementWriterTest, TextMatrixAndSubstKeys) {
  Fixture f("BT /F0 10 Tf 1 0 0 1 72 700 Tm (A) Tj ET", "<< /Font << /F0 4 0 R >> >>");
  f.Font()->PutArray("_Subst");
  EXPECT_EQ(Rewrite(f), "BT|1 0 0 1 72 700 Tm|/F0 10 Tf|(A) Tj|ET|");
  SDF::Obj* subst = f.Font()->FindObj("_Subst");
  ASSERT_EQ(subst->Size(), 1);
  EXPECT_EQ(subst->GetAt(0)->GetNumber(), 4294967296.0 + 0x41 * 16777216.0);
  Rewrite(f);  // the key is there already
  EXPECT_EQ(subst->Size(), 1);

  // A _Subst that is not a list of numbers is left alone; the text is
  // still written.
  f.Font()->PutName("_Subst", "Broken");
  EXPECT_EQ(Rewrite(f), "BT|1 0 0 1 72 700 Tm|/F0 10 Tf|(A) Tj|ET|");
  EXPECT_TRUE(f.Font()->FindObj("_Subst")->IsName());
}

// With fonts steady, each font's used-code array is looked up once: the
// text and the arrays come out as they do with a lookup per element, for
// more fonts in turn than the writer keeps and for a font without one.
// Ending the writer forgets them, so a font given a new array later has its
// codes recorded there.
TEST(ElementWriterTest, SteadyFontsRecordTheSameSubstKeys) {
  const std::string content =
      "BT /F0 10 Tf (A) Tj /F1 10 Tf (B) Tj /F2 10 Tf (C) Tj /F3 10 Tf (D) Tj /F4 10 Tf (E) Tj "
      "/F5 10 Tf (F) Tj /F0 10 Tf (G) Tj /F6 10 Tf (H) Tj /F3 10 Tf (I) Tj /F1 10 Tf (J) Tj ET";
  const std::string resources =
      "<< /Font << /F0 6 0 R /F1 7 0 R /F2 8 0 R /F3 9 0 R /F4 10 0 R /F5 11 0 R /F6 4 0 R >> >>";
  std::vector<std::pair<int, std::string>> fonts;
  for (int num = 6; num <= 11; ++num)
    fonts.push_back({num, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /_Subst [] >>"});
  auto keys = [](Fixture& f, int num) {
    std::vector<double> out;
    SDF::Obj* subst = f.Doc()->GetObj(num)->FindObj("_Subst");
    for (int i = 0; subst && i < subst->Size(); ++i) out.push_back(subst->GetAt(i)->GetNumber());
    return out;
  };
  auto write = [&](Fixture& f, bool steady) {
    ElementReader reader;
    reader.Begin(f.GetPage().GetSDFObj());
    ElementWriterImpl writer;
    writer.Begin(f.Doc(), false);
    writer.SetFontsSteady(steady);
    while (Element* e = reader.Next()) writer.WriteElement(*e);
    reader.End();
    std::string text = Shown(writer.GetWrittenText());
    writer.End();
    return text;
  };
  Fixture plain(content, resources, "", fonts);
  Fixture steady(content, resources, "", fonts);
  EXPECT_EQ(write(steady, true), write(plain, false));
  for (int num = 6; num <= 11; ++num) {
    EXPECT_EQ(keys(steady, num), keys(plain, num)) << num;
    EXPECT_FALSE(keys(steady, num).empty()) << num;
  }
  EXPECT_EQ(keys(steady, 6).size(), 2u);  // A and G
  EXPECT_EQ(steady.Font()->FindObj("_Subst"), nullptr);

  ElementReader reader;
  reader.Begin(steady.GetPage().GetSDFObj());
  ElementWriterImpl writer;
  writer.Begin(steady.Doc(), false);
  writer.SetFontsSteady(true);
  Element* e = reader.Next();
  for (; e && e->GetType() != Element::e_text; e = reader.Next()) writer.WriteElement(*e);
  ASSERT_NE(e, nullptr);
  writer.WriteElement(*e);
  writer.End();
  // The array the writer saw is replaced, as finishing the font does.
  steady.Doc()->GetObj(6)->PutArray("_Subst");
  writer.Begin(steady.Doc(), false);
  writer.WriteElement(*e);
  writer.End();
  reader.End();
  EXPECT_EQ(keys(steady, 6), std::vector<double>{4294967296.0 + 0x41 * 16777216.0});
}

TEST(ElementWriterTest, TwoByteCodesGetTheirOwnSubstKeys) {
  Fixture f("BT /F0 10 Tf <01020001> Tj ET", "<< /Font << /F0 6 0 R >> >>", "",
            {{6, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                 "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 1000 >>] /_Subst [] >>"}});
  Rewrite(f);
  SDF::Obj* subst = f.Doc()->GetObj(6)->FindObj("_Subst");
  ASSERT_EQ(subst->Size(), 2);
  // Ascending: code 1 before code 0x0102.
  EXPECT_EQ(subst->GetAt(0)->GetNumber(), 2 * 4294967296.0 + 0x0001 * 65536.0);
  EXPECT_EQ(subst->GetAt(1)->GetNumber(), 2 * 4294967296.0 + 0x0102 * 65536.0);
}

// A string appended to the text written last gives what the same string
// of the TJ array gives through its element, subset keys included; a font of
// other codes, or no open text, refuses it.
TEST(ElementWriterTest, AppendedTextRunsWriteWhatTheirElementsWrite) {
  const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                           "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 1000 >>] /_Subst [] >>";
  Fixture whole("BT /F0 10 Tf [<0001> -120 <0102> 35 <0003>] TJ ET", "<< /Font << /F0 6 0 R >> >>", "",
                {{6, font}});
  const std::string expected = Rewrite(whole);
  EXPECT_EQ(expected, "BT|/F0 10 Tf|[(\\0\\1)-120(\\1\\2)35(\\0\\3)] TJ|ET|");

  Fixture first("BT /F0 10 Tf <0001> Tj ET", "<< /Font << /F0 6 0 R >> >>", "", {{6, font}});
  ElementReader reader;
  reader.Begin(first.GetPage().GetSDFObj());
  ElementWriterImpl writer;
  writer.Begin(first.Doc(), false);
  EXPECT_FALSE(writer.AppendTextRun(std::string("\x01\x02", 2), -120));
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_text_end) {
      EXPECT_TRUE(writer.AppendTextRun(std::string("\x01\x02", 2), -120));
      EXPECT_TRUE(writer.AppendTextRun(std::string("\x00\x03", 2), 35));
      // Odd byte counts are not two-byte codes.
      EXPECT_FALSE(writer.AppendTextRun(std::string("\x03", 1), 10));
    }
    writer.WriteElement(*e);
  }
  reader.End();
  EXPECT_EQ(Shown(writer.GetWrittenText()), expected);
  SDF::Obj* a = whole.Doc()->GetObj(6)->FindObj("_Subst");
  SDF::Obj* b = first.Doc()->GetObj(6)->FindObj("_Subst");
  ASSERT_EQ(a->Size(), 3);
  ASSERT_EQ(b->Size(), a->Size());
  for (int i = 0; i < a->Size(); ++i) EXPECT_EQ(b->GetAt(i)->GetNumber(), a->GetAt(i)->GetNumber());

  // One-byte codes of a simple font take the element path.
  Fixture simple("BT /F0 10 Tf (A) Tj ET", "<< /Font << /F0 4 0 R >> >>");
  ElementReader simple_reader;
  simple_reader.Begin(simple.GetPage().GetSDFObj());
  ElementWriterImpl simple_writer;
  simple_writer.Begin(simple.Doc(), false);
  while (Element* e = simple_reader.Next()) {
    if (e->GetType() == Element::e_text_end) {
      EXPECT_FALSE(simple_writer.AppendTextRun("BC", -50));
    }
    simple_writer.WriteElement(*e);
  }
  simple_reader.End();
  EXPECT_EQ(Shown(simple_writer.GetWrittenText()), "BT|/F0 10 Tf|(A) Tj|ET|");
}

// Codes shown without an array object make the element a TJ array of the
// adjustment and one string makes: the same bytes written, with the
// adjustment carried from before, and the same codes. Appending strings in
// one call stops at the first it refuses.
TEST(ElementWriterTest, CodesShownDirectlyWriteWhatTheirArrayWrites) {
  const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                            "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 1000 /W [1 [500 600]] >>] /_Subst [] >>";
  const std::string codes("\x00\x01\x00\x02", 4);
  for (const double adjust : {0.0, -120.0, 35.5}) {
    std::string written[2];
    double pos_adjust[2] = {0, 0};
    std::string data[2];
    for (int way = 0; way < 2; ++way) {
      Fixture f("", "<< >>", "", {{6, type0}});
      ElementWriterImpl writer;
      writer.Begin(f.Doc(), false);
      ElementBuilder builder;
      const Font font(f.Doc()->GetObj(6));
      writer.WriteElement(builder.CreateTextBegin(font, 10));
      ElementBuilderImpl& b = builder.GetImpl();
      b.NullifyCurrentElement();
      b.Tm(1, 0, 0, 1, 72, 700);
      b.SetNextPosAdjustment(7);
      if (way == 0) {
        SDF::Obj* array = new SDF::Array();
        if (adjust != 0) array->PushBackNumber(adjust);
        array->PushBackString(codes.data(), static_cast<UInt32>(codes.size()));
        b.TJ(array);
      } else {
        b.ShowCodes(reinterpret_cast<const UInt8*>(codes.data()), static_cast<Int32>(codes.size()), adjust);
      }
      ASSERT_TRUE(b.IsReady());
      ASSERT_EQ(b.GetType(), Element::e_text);
      pos_adjust[way] = b.GetPosAdjustment();
      data[way].assign(reinterpret_cast<const char*>(b.GetTextData()), static_cast<size_t>(b.GetTextDataSize()));
      writer.WriteElement(b);
      // More of the same array, then a text of its own after it.
      const std::string more("\x00\x01", 2);
      const TextRunRef runs[] = {{&more, -40}, {&more, 0}, {&codes, 0}};
      EXPECT_EQ(writer.AppendTextRuns(runs, 3), 3u);
      const std::string odd("\x01", 1);
      const TextRunRef refused[] = {{&more, 12}, {&odd, 0}, {&more, 0}};
      EXPECT_EQ(writer.AppendTextRuns(refused, 3), 1u);
      b.NullifyCurrentElement();
      writer.WriteElement(builder.CreateTextRun("\x00\x02", 2));
      writer.WriteElement(builder.CreateTextEnd());
      written[way] = Shown(writer.GetWrittenText());
    }
    EXPECT_EQ(written[1], written[0]) << "adjustment " << adjust;
    EXPECT_EQ(pos_adjust[1], pos_adjust[0]);
    EXPECT_EQ(pos_adjust[1], 7 + adjust);
    EXPECT_EQ(data[1], data[0]);
  }
}

// Text given under the state of the text written just before it, whose
// state the writer holds as it stands (it needed nothing written, or its
// changes were written), writes only its string: the same bytes and
// substitution codes as each element written whole. After anything but
// text the element is written whole.
TEST(ElementWriterTest, TextUnderTheLastQuietStateWritesWhatItsElementWrites) {
  const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                            "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 1000 >>] /_Subst [] >>";
  const std::string codes[] = {std::string("\x00\x01", 2), std::string("\x00\x02", 2), std::string("\x00\x03", 2),
                               std::string("\x01\x04", 2), std::string("\x00\x05", 2), std::string("\x00\x06", 2)};
  const double adjusts[] = {0, -120, 0, 35, 0, 0};
  std::string written[2];
  std::vector<double> subst[2];
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    Fixture f("", "<< >>", "", {{6, type0}});
    ElementWriterImpl writer;
    writer.Begin(f.Doc(), false);
    ElementBuilder builder;
    const Font font(f.Doc()->GetObj(6));
    writer.WriteElement(builder.CreateTextBegin(font, 10));
    EXPECT_FALSE(writer.LastTextStateQuiet());
    ElementBuilderImpl& b = builder.GetImpl();
    for (size_t i = 0; i < 6; ++i) {
      b.NullifyCurrentElement();
      if (i == 0) b.Tm(1, 0, 0, 1, 72, 700);
      // A change of state: its element is written whole, and the text
      // after it under the new state as a string.
      if (i == 4) b.CurrentGState().SetCharSpacing(2);
      b.SetNextPosAdjustment(adjusts[i]);
      b.ShowCodes(reinterpret_cast<const UInt8*>(codes[i].data()), Int32(codes[i].size()), 0);
      ASSERT_TRUE(b.IsReady());
      const bool quiet = writer.LastTextStateQuiet();
      EXPECT_EQ(quiet, i >= 1) << i;
      if (way == 1 && i != 4) {
        writer.WriteTextUnderLastState(b);
      } else {
        writer.WriteElement(b);
      }
    }
    EXPECT_TRUE(writer.LastTextStateQuiet());
    b.NullifyCurrentElement();
    // No text: written whole.
    writer.WriteTextUnderLastState(builder.CreateTextEnd());
    EXPECT_FALSE(writer.LastTextStateQuiet());
    written[way] = Shown(writer.GetWrittenText());
    SDF::Obj* array = f.Doc()->GetObj(6)->FindObj("_Subst");
    for (int k = 0; array && k < array->Size(); ++k) subst[way].push_back(array->GetAt(k)->GetNumber());
  }
  EXPECT_EQ(written[1], written[0]);
  EXPECT_NE(written[0].find("2 Tc"), std::string::npos);
  EXPECT_EQ(subst[1], subst[0]);
  EXPECT_EQ(subst[0].size(), 6u);
}

// Codes given with no element under the state of the text written just
// before, whose state the writer holds as it stands, write what their
// element would write under that state: the same bytes (strings joined
// where no adjustment parts them) and the same substitution codes, for a
// font of two-byte codes and one of single bytes. Where the writer is not
// quiet nothing is written and the element goes whole.
TEST(ElementWriterTest, CodesUnderTheLastQuietStateWriteWhatTheirElementWrites) {
  struct Case {
    const char* name;
    std::string font;
    std::vector<std::string> codes;
    bool substituted;  // the font has a substitution array
  };
  const Case cases[] = {
      {"type0",
       "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
       "/DescendantFonts [<< /Subtype /CIDFontType2 /DW 1000 >>] /_Subst [] >>",
       {std::string("\x00\x01", 2), std::string("\x00\x02", 2), std::string("\x00\x03\x00\x07", 4),
        std::string("\x01\x04", 2), std::string("\x00\x05", 2), std::string("\x00\x06", 2),
        std::string("\x00\x08", 2)},
       true},
      {"simple",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /_Subst [] >>",
       {"A", "b", "cd", "(", "\\", "e", "f"},
       true},
      {"simple, nothing substituted",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 >>",
       {"A", "b", "cd", "(", "\\", "e", "f"},
       false},
  };
  const double adjusts[] = {0, -120, 0, 35, 0, 0, -20};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As elements; as codes; as codes, one-byte ones one at a time.
    std::string written[3];
    std::vector<double> subst[3];
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(way);
      Fixture f("", "<< >>", "", {{6, c.font}});
      ElementWriterImpl writer;
      writer.Begin(f.Doc(), false);
      ElementBuilder builder;
      const Font font(f.Doc()->GetObj(6));
      // Two lines: the second's runs take the places the first's left.
      for (int line = 0; line < 2; ++line) {
        SCOPED_TRACE(line);
        writer.WriteElement(builder.CreateTextBegin(font, 10));
        ElementBuilderImpl& b = builder.GetImpl();
        for (size_t i = 0; i < c.codes.size(); ++i) {
          b.NullifyCurrentElement();
          if (i == 0) b.Tm(1, 0, 0, 1, 72, 700 - 12 * line);
          // A change of state: its element is written whole, and the codes
          // after it under the new state alone.
          if (i == 5) b.CurrentGState().SetCharSpacing(2);
          b.SetNextPosAdjustment(adjusts[i]);
          b.ShowCodes(reinterpret_cast<const UInt8*>(c.codes[i].data()), Int32(c.codes[i].size()), 0);
          ASSERT_TRUE(b.IsReady());
          const bool quiet = writer.LastTextStateQuiet();
          EXPECT_EQ(quiet, i >= 1) << i;
          if (way >= 1 && i != 5) {
            const bool one = way == 2 && b.GetTextDataSize() == 1 && !b.GetCharCodeLengths();
            const bool written_as_codes =
                one ? writer.WriteCodeUnderLastState(b.GetGState()->GetFontDict(), b.GetTextData()[0],
                                                     b.GetPosAdjustment())
                    : writer.WriteCodesUnderLastState(b.GetGState()->GetFontDict(), b.GetTextData(),
                                                      b.GetTextDataSize(), b.GetCharCodeLengths(), b.GetCharCount(),
                                                      b.GetPosAdjustment());
            EXPECT_EQ(written_as_codes, quiet) << i;
            if (!written_as_codes) writer.WriteElement(b);
            EXPECT_EQ(writer.LastTextJoined(), quiet && adjusts[i] == 0) << i;
          } else {
            writer.WriteElement(b);
          }
        }
        b.NullifyCurrentElement();
        writer.WriteElement(builder.CreateTextEnd());
      }
      // After the end of the text object: not quiet.
      EXPECT_FALSE(writer.WriteCodesUnderLastState(f.Doc()->GetObj(6), reinterpret_cast<const UInt8*>("A"), 1,
                                                   nullptr, 1, 0));
      EXPECT_FALSE(writer.WriteCodeUnderLastState(f.Doc()->GetObj(6), 'A', 0));
      written[way] = Shown(writer.GetWrittenText());
      SDF::Obj* array = f.Doc()->GetObj(6)->FindObj("_Subst");
      for (int k = 0; array && k < array->Size(); ++k) subst[way].push_back(array->GetAt(k)->GetNumber());
    }
    EXPECT_EQ(written[1], written[0]);
    EXPECT_EQ(written[2], written[0]);
    EXPECT_NE(written[0].find("2 Tc"), std::string::npos);
    EXPECT_NE(written[0].find("TJ"), std::string::npos);
    EXPECT_EQ(subst[1], subst[0]);
    EXPECT_EQ(subst[2], subst[0]);
    EXPECT_EQ(subst[0].empty(), !c.substituted);
  }
}

// The elements of a line written under the state of the element before
// them (a save, a text object's bracket, marks, a restore, text of its own
// state) write what WriteElement writes for them, with a matrix a mark
// carried still written ahead of what paints next.
TEST(ElementWriterTest, ElementsUnderTheLastStateWriteWhatWriteElementWrites) {
  for (const bool mark_matrix : {false, true}) {
    SCOPED_TRACE(mark_matrix);
    std::string written[2];
    for (int way = 0; way < 2; ++way) {
      Fixture f("", "<< >>", "", {});
      ElementWriterImpl writer;
      writer.Begin(f.Doc(), false);
      writer.SetKeepTextRuns(true);
      ElementBuilder builder;
      ElementBuilderImpl& b = builder.GetImpl();
      builder.Reset();
      const double red[3] = {1, 0, 0};
      b.SetDeviceColor(false, ColorSpace::kDeviceRGB, red, 3);
      b.CurrentGState().SetLineWidth(0.1);
      b.MoveTo(0, 0);
      b.LineTo(5, 5);
      b.PaintPath(true, false, false);
      // Written whole: the state the elements after it share.
      writer.WriteElement(b);
      auto put = [&]() {
        if (way == 1) {
          writer.WriteElementUnderLastState(b);
        } else {
          writer.WriteElement(b);
        }
        b.NullifyCurrentElement();
      };
      b.NullifyCurrentElement();
      MakeMarkedContentPoint(b, "QestraObject", nullptr);
      if (mark_matrix) b.CurrentGState().SetTransform(Common::Matrix2D(1, 0, 0, 1, 5, 5));
      put();
      b.q();
      put();
      b.BT();
      put();
      SDF::Obj* font = f.Doc()->CreateIndirectDict();
      font->PutName("Type", "Font");
      font->PutName("Subtype", "Type1");
      font->PutName("BaseFont", "Helvetica");
      b.Tf(font, 1.0);
      b.CurrentGState().SetCharSpacing(0);
      b.Tm(12, 0, 0, 12, 72, 700);
      const UInt8 codes[] = {'A', 'B'};
      b.ShowCodes(codes, 2, 0);
      put();
      b.ET();
      put();
      b.Q();
      put();
      written[way] = Shown(writer.GetWrittenText());
    }
    EXPECT_EQ(written[1], written[0]);
    EXPECT_NE(written[0].find("BT"), std::string::npos);
    EXPECT_EQ(written[0].find("cm") != std::string::npos, mark_matrix) << written[0];
  }
}

// Setting the device colour a side holds, its change recorded, leaves the
// state as it was; another colour is set as before, clamped.
TEST(ElementBuilderTest, SettingTheHeldDeviceColourAgainChangesNothing) {
  ElementBuilder builder;
  builder.Reset();
  ElementBuilderImpl& b = builder.GetImpl();
  const double red[3] = {1, 0, 0};
  b.SetDeviceColor(false, ColorSpace::kDeviceRGB, red, 3);
  const GState before = b.CurrentGState();
  b.SetDeviceColor(false, ColorSpace::kDeviceRGB, red, 3);
  const GState& after = b.CurrentGState();
  EXPECT_EQ(after.FirstChange(), before.FirstChange());
  for (Int32 id = 0; id < GState::e_null; ++id) EXPECT_EQ(after.NextChange(id), before.NextChange(id)) << id;
  EXPECT_EQ(after.GetFill().m_family, ColorSpace::kDeviceRGB);
  EXPECT_EQ(after.GetFill().m_color.Get(0), 1);

  const double grey[1] = {0.5};
  b.SetDeviceColor(false, ColorSpace::kDeviceGray, grey, 1);
  EXPECT_EQ(b.CurrentGState().GetFill().m_family, ColorSpace::kDeviceGray);
  EXPECT_EQ(b.CurrentGState().GetFill().m_color.GetNumComps(), 1);
  EXPECT_EQ(b.CurrentGState().GetFill().m_color.Get(0), 0.5);
  const double over[3] = {2, -1, 0.25};
  for (int twice = 0; twice < 2; ++twice) b.SetDeviceColor(true, ColorSpace::kDeviceRGB, over, 3);
  EXPECT_EQ(b.CurrentGState().GetStroke().m_color.Get(0), 1);
  EXPECT_EQ(b.CurrentGState().GetStroke().m_color.Get(1), 0);
  EXPECT_EQ(b.CurrentGState().GetStroke().m_color.Get(2), 0.25);
  EXPECT_TRUE(b.CurrentGState().IsChanged(GState::e_stroke_color));
}


TEST(ElementWriterTest, InlineImagesAndMarkedContent) {
  Fixture f(
      "BI /W 2 /H 1 /BPC 1 /IM true ID \x80 EI "
      "BI /W 1 /H 1 /BPC 8 /CS /G /I true ID \x7f EI "
      "BI /W 1 /H 1 /BPC 1 ID \x40 EI "
      "BMC EMC /Span <</MCID 3>> BDC EMC",
      "<< >>");
  // Content cannot say BMC without a tag; the builder can.
  const std::string text = Rewrite(f);
  EXPECT_NE(text.find("BI/W 2/H 1/BPC 1/IM true|ID|\x80|EI|"), std::string::npos) << text;
  EXPECT_NE(text.find("BI/W 1/H 1/BPC 8/CS /G|/I true|ID|\x7f|EI|"), std::string::npos) << text;
  // Nothing after the bit depth: "1" and "ID" must not run together.
  EXPECT_NE(text.find("BI/W 1/H 1/BPC 1|ID|\x40|EI|"), std::string::npos) << text;
  EXPECT_NE(text.find("/Span <</MCID 3>> BDC|EMC|"), std::string::npos) << text;

  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  ElementBuilder b;
  b.GetImpl().BeginMarkedContent(nullptr, nullptr, nullptr);
  w.WriteElement(b.GetImpl());
  EXPECT_EQ(Shown(w.GetWrittenText()), "/null BMC|");
}

TEST(ElementWriterTest, ExtGStatesAreSharedAndNamedOnce) {
  Fixture f(
      "/GS0 gs 0 0 1 1 re f 0 0 2 2 re f /GS1 gs 0 0 3 3 re f "
      "q /GS0 gs 0 0 4 4 re f Q q /GS0 gs 0 0 5 5 re f Q",
      "<< /ExtGState << /GS0 << /ca 0.5 >> /GS1 << /ca 0.3 >> >> >>");
  const std::string text = Rewrite(f);
  EXPECT_EQ(text,
            "/G0 gs|0 0 1 1 re|f|0 0 2 2 re|f|/G1 gs|0 0 3 3 re|f|"
            "q|/G0 gs|0 0 4 4 re|f|Q|q|/G0 gs|0 0 5 5 re|f|Q|");
}

TEST(ElementWriterTest, EqualExtGStateOfGivenResourcesIsReused) {
  Fixture f("/A gs 0 0 1 1 re f", "<< /ExtGState << /A << /ca 0.5 >> >> >>",
            "", {{6, "<< /ca 0.5 >>"}});
  SDF::Obj* resources = f.Doc()->CreateIndirectDict();
  resources->PutDict("ExtGState")->Put("Mine", f.Doc()->GetObj(6));
  ElementReader reader;
  reader.Begin(f.GetPage().GetSDFObj());
  ElementWriterImpl w;
  w.Begin(f.Doc()->CreateIndirectStream("", 0), false, resources);
  while (Element* e = reader.Next()) w.WriteElement(*e);
  EXPECT_EQ(Shown(w.GetWrittenText()), "/Mine gs|0 0 1 1 re|f|");
}

TEST(ElementWriterTest, OnlyChangedAttributesAreWritten) {
  Fixture f(
      "1 w 0 0 1 1 re S 1 w 0 0 2 2 re S [3 2] 1 d 0 0 3 3 re S "
      "/CS0 cs 0.5 scn 0 0 4 4 re f /Pattern cs /P0 scn 0 0 5 5 re f "
      "1 0 0 rg 0 0 6 6 re f /BM gs 0 0 7 7 re f",
      "<< /ColorSpace << /CS0 [/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] "
      "/C0 [1] /C1 [0] /N 1 >>] >> /Pattern << /P0 6 0 R >> "
      "/ExtGState << /BM << /BM /Hue >> >> >>",
      "",
      {{6, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
           "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"}});
  const std::string text = Rewrite(f);
  EXPECT_EQ(text,
            "1 w|0 0 1 1 re|S|0 0 2 2 re|S|[3 2 ] 1 d|0 0 3 3 re|S|"
            "/CS0 cs|0.5 scn|0 0 4 4 re|f|/Pattern cs|/PT1 scn|0 0 5 5 re|f|"
            "1 0 0 rg|0 0 6 6 re|f|/G2 gs|0 0 7 7 re|f|");
}

// A change of a graphics state through one way of changing it, made with
// value 0 and then 1 (so that the second changes only a value).
struct StateChange {
  const char* name;
  std::function<void(GState&, SDF::SDFDoc*, int)> change;
  const char* written;    // in the text of the element after change 1
  const char* state_key;  // the key its ExtGState holds, or null
};

GState::ColorSide ColorSideOf(Int32 family, Int32 comps) {
  GState::ColorSide s;
  if (family == ColorSpace::kDeviceRGB) s.m_space = ColorSpace::CreateDeviceRGB();
  s.m_family = family;
  s.m_comps = comps;
  return s;
}

// Every way of changing a state, over the objects of StateChangeFixture.
std::vector<StateChange> StateChanges() {
  return {
      {"SetTransform",
       [](GState& g, SDF::SDFDoc*, int k) { g.SetTransform(Common::Matrix2D(1, 0, 0, 1, 3 + 2 * k, 5)); },
       "1 0 0 1 5 5 cm", nullptr},
      {"Concat", [](GState& g, SDF::SDFDoc*, int k) { g.Concat(2 + k, 0, 0, 2 + k, 0, 0); }, "3 0 0 3 0 0 cm", nullptr},
      {"SetStrokeColorSpace",
       [](GState& g, SDF::SDFDoc*, int k) {
         g.SetStrokeColorSpace(k ? ColorSideOf(ColorSpace::kDeviceRGB, 3) : ColorSideOf(ColorSpace::kDeviceCMYK, 4));
       },
       "0 0 0 RG", nullptr},
      {"SetFillColorSpace",
       [](GState& g, SDF::SDFDoc*, int k) {
         g.SetFillColorSpace(k ? ColorSideOf(ColorSpace::kDeviceRGB, 3) : ColorSideOf(ColorSpace::kDeviceCMYK, 4));
       },
       "0 0 0 rg", nullptr},
      {"SetStrokeColor",
       [](GState& g, SDF::SDFDoc*, int k) { g.SetStrokeColor(ContentColor(0.25 + 0.25 * k, 0, 0, 0)); }, "0.5 G",
       nullptr},
      {"SetFillColor", [](GState& g, SDF::SDFDoc*, int k) { g.SetFillColor(ContentColor(0.25 + 0.25 * k, 0, 0, 0)); },
       "0.5 g", nullptr},
      {"SetStrokeColor pattern",
       [](GState& g, SDF::SDFDoc* d, int k) {
         if (k == 0) g.SetStrokeColorSpace(ColorSideOf(ColorSpace::kPattern, 0));
         g.SetStrokeColor(PatternRef{d->GetObj(8 + k), 0}, ContentColor());
       },
       " SCN", nullptr},
      {"SetFillColor pattern",
       [](GState& g, SDF::SDFDoc* d, int k) {
         if (k == 0) g.SetFillColorSpace(ColorSideOf(ColorSpace::kPattern, 0));
         g.SetFillColor(PatternRef{d->GetObj(8 + k), 0}, ContentColor());
       },
       " scn", nullptr},
      {"SetFlatness", [](GState& g, SDF::SDFDoc*, int k) { g.SetFlatness(3 - k); }, "2 i", nullptr},
      {"SetLineCap", [](GState& g, SDF::SDFDoc*, int k) { g.SetLineCap(2 - k); }, "1 J", nullptr},
      {"SetLineJoin", [](GState& g, SDF::SDFDoc*, int k) { g.SetLineJoin(1 + k); }, "2 j", nullptr},
      {"SetLineWidth", [](GState& g, SDF::SDFDoc*, int k) { g.SetLineWidth(2 + k); }, "3 w", nullptr},
      {"SetMiterLimit", [](GState& g, SDF::SDFDoc*, int k) { g.SetMiterLimit(3 + k); }, "4 M", nullptr},
      {"SetDashPattern", [](GState& g, SDF::SDFDoc*, int k) { g.SetDashPattern({3.0 - k, 1}, 0); }, "[2 1 ] 0 d",
       nullptr},
      {"SetRenderingIntent",
       [](GState& g, SDF::SDFDoc*, int k) { g.SetRenderingIntent(k ? GState::e_perceptual : GState::e_saturation); },
       "/Perceptual ri", nullptr},
      {"SetCharSpacing", [](GState& g, SDF::SDFDoc*, int k) { g.SetCharSpacing(0.25 + 0.25 * k); }, "0.5 Tc", nullptr},
      {"SetWordSpacing", [](GState& g, SDF::SDFDoc*, int k) { g.SetWordSpacing(0.5 - 0.25 * k); }, "0.25 Tw", nullptr},
      {"SetHorizontalScale", [](GState& g, SDF::SDFDoc*, int k) { g.SetHorizontalScale(80 + 10 * k); }, "90 Tz",
       nullptr},
      {"SetLeading", [](GState& g, SDF::SDFDoc*, int k) { g.SetLeading(12 + 2 * k); }, "14 TL", nullptr},
      {"SetFont size", [](GState& g, SDF::SDFDoc* d, int k) { g.SetFont(Font(), d->GetObj(4), 10 + 2 * k); }, " 12 Tf",
       nullptr},
      {"SetFont dictionary", [](GState& g, SDF::SDFDoc* d, int k) { g.SetFont(Font(), d->GetObj(k ? 14 : 4), 10); },
       " 10 Tf", nullptr},
      {"SetTextRenderMode", [](GState& g, SDF::SDFDoc*, int k) { g.SetTextRenderMode(1 + k); }, "2 Tr", nullptr},
      {"SetTextRise", [](GState& g, SDF::SDFDoc*, int k) { g.SetTextRise(1 + 2 * k); }, "3 Ts", nullptr},
      {"SetGlyphMetrics", [](GState& g, SDF::SDFDoc*, int k) { g.SetGlyphMetrics({400.0 + 100 * k, 0}); }, "500 0 d0",
       nullptr},
      {"SetTextKnockout", [](GState& g, SDF::SDFDoc*, int k) { g.SetTextKnockout(k == 1); }, " gs", "TK"},
      {"SetBlendMode",
       [](GState& g, SDF::SDFDoc*, int k) { g.SetBlendMode(k ? GState::e_bl_screen : GState::e_bl_multiply); }, " gs",
       "BM"},
      {"SetFillOpacity", [](GState& g, SDF::SDFDoc*, int k) { g.SetFillOpacity(0.75 - 0.25 * k); }, " gs", "ca"},
      {"SetStrokeOpacity", [](GState& g, SDF::SDFDoc*, int k) { g.SetStrokeOpacity(0.75 - 0.25 * k); }, " gs", "CA"},
      {"SetAISFlag", [](GState& g, SDF::SDFDoc*, int k) { g.SetAISFlag(k == 0); }, " gs", "AIS"},
      {"SetSoftMask", [](GState& g, SDF::SDFDoc* d, int k) { g.SetSoftMask(k ? nullptr : d->GetObj(7)); }, " gs",
       "SMask"},
      {"SetSoftMaskTransform",
       [](GState& g, SDF::SDFDoc* d, int k) {
         if (k == 0) g.SetSoftMask(d->GetObj(7));
         g.SetSoftMaskTransform(Common::Matrix2D(1, 0, 0, 1, 10 * k, 0));
       },
       " gs", "SMask"},
      {"SetStrokeOverprint", [](GState& g, SDF::SDFDoc*, int k) { g.SetStrokeOverprint(k == 0); }, " gs", "OP"},
      {"SetFillOverprint", [](GState& g, SDF::SDFDoc*, int k) { g.SetFillOverprint(k == 0); }, " gs", "op"},
      {"SetOverprintMode", [](GState& g, SDF::SDFDoc*, int k) { g.SetOverprintMode(1 - k); }, " gs", "OPM"},
      {"SetAutoStrokeAdjust", [](GState& g, SDF::SDFDoc*, int k) { g.SetAutoStrokeAdjust(k == 0); }, " gs", "SA"},
      {"SetSmoothnessTolerance", [](GState& g, SDF::SDFDoc*, int k) { g.SetSmoothnessTolerance(0.3 - 0.1 * k); },
       " gs", "SM"},
      {"SetTransferFunct", [](GState& g, SDF::SDFDoc* d, int k) { g.SetTransferFunct(d->GetObj(10 + 2 * k)); }, " gs",
       "TR2"},
      {"SetBlackGenFunct", [](GState& g, SDF::SDFDoc* d, int k) { g.SetBlackGenFunct(d->GetObj(10 + 2 * k)); }, " gs",
       "BG2"},
      {"SetUCRFunct", [](GState& g, SDF::SDFDoc* d, int k) { g.SetUCRFunct(d->GetObj(10 + 2 * k)); }, " gs", "UCR2"},
      {"SetHalftone", [](GState& g, SDF::SDFDoc* d, int k) { g.SetHalftone(d->GetObj(11 + 2 * k)); }, " gs", "HT"},
      // Listed as changed with its value as it was: written again.
      {"Record",
       [](GState& g, SDF::SDFDoc*, int k) {
         if (k) g.Record(GState::e_line_width);
       },
       "1 w", nullptr},
      {"a copy of another state",
       [](GState& g, SDF::SDFDoc*, int k) {
         GState other = g;
         other.SetLineWidth(2 + 5 * k);
         g = other;
       },
       "7 w", nullptr},
      {"MergeFrom",
       [](GState& g, SDF::SDFDoc*, int k) {
         GState other = g;
         other.SetLineCap(1 + k);
         g.MergeFrom(other);
       },
       "2 J", nullptr},
  };
}

// A document with the objects the state changes name.
std::unique_ptr<Fixture> StateChangeFixture() {
  const std::string pattern =
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>";
  const std::string halftone = "<< /Type /Halftone /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >>";
  return std::make_unique<Fixture>(
      "", "<< >>", "",
      std::vector<std::pair<int, std::string>>{
          {6, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"},
          {7, "<< /Type /Mask /S /Luminosity /G 6 0 R >>"},
          {8, pattern},
          {9, pattern},
          {10, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
          {11, halftone},
          {12, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"},
          {13, halftone},
          {14, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}});
}

// The writer skips comparing a state it found needing nothing written
// before: a change made to that state through any way of changing it must
// still be written for the next element. Each change is made twice, with
// value 0 and then 1, so that the second changes only a value.
TEST(ElementWriterTest, AStateChangedAfterAQuietComparisonIsWrittenWhateverChangedIt) {
  using Change = std::function<void(GState&, SDF::SDFDoc*, int)>;
  const Change none = [](GState&, SDF::SDFDoc*, int) {};
  for (const StateChange& c : StateChanges()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Fixture> fixture = StateChangeFixture();
    Fixture& f = *fixture;
    ElementWriterImpl writer;
    writer.Begin(f.Doc(), false);
    ElementBuilder builder;
    ElementBuilderImpl& b = builder.GetImpl();
    builder.Reset();
    // The change goes in after the element before it was done with, as a
    // content's operator goes in between two elements.
    auto put = [&](const Change& change, int k) {
      b.NullifyCurrentElement();
      change(b.CurrentGState(), f.Doc(), k);
      b.Rect(0, 0, 1, 1);
      b.PaintPath(false, true, true);
      const size_t from = writer.GetWrittenText().size();
      writer.WriteElement(b);
      return Shown(writer.GetWrittenText().substr(from));
    };
    // The ExtGState the text names last.
    auto named_state = [&](const std::string& text) -> SDF::Obj* {
      const size_t gs = text.rfind(" gs|");
      const size_t slash = gs == std::string::npos ? gs : text.rfind('/', gs);
      SDF::Obj* states = writer.GetResources()->FindObj("ExtGState");
      if (slash == std::string::npos || !states) return nullptr;
      return states->FindObj(text.substr(slash + 1, gs - slash - 1).c_str());
    };
    put(c.change, 0);
    // Nothing of the state to write: the writer keeps that answer.
    EXPECT_EQ(put(none, 0), "0 0 1 1 re|f|");
    const std::string text = put(c.change, 1);
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
    if (c.state_key) {
      SDF::Obj* state = named_state(text);
      EXPECT_TRUE(state && state->FindObj(c.state_key)) << text;
    }
    // The changed state, compared once, needs nothing written again.
    EXPECT_EQ(put(none, 0), "0 0 1 1 re|f|");
  }
}

// Text whose state changes were written as they stand leaves the writer
// quiet: the character after it under that state needs only its string, and
// its element writes nothing else (the two strings join), even compared in
// full, value by value. Where comparing the same state again would write
// again (the element's own transform, a value that is no number) the writer
// is not quiet: that element goes whole.
TEST(ElementWriterTest, TextWhoseStateChangesWereWrittenLeavesTheWriterQuiet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<StateChange> cases = StateChanges();
  const size_t settling = cases.size();
  cases.push_back({"SetLineWidth no number", [nan](GState& g, SDF::SDFDoc*, int) { g.SetLineWidth(nan); }, " w",
                   nullptr});
  cases.push_back({"SetFillColor no number",
                   [nan](GState& g, SDF::SDFDoc*, int) { g.SetFillColor(ContentColor(nan, 0, 0, 0)); }, " g",
                   nullptr});
  cases.push_back({"SetSoftMaskTransform no number",
                   [nan](GState& g, SDF::SDFDoc* d, int) {
                     g.SetSoftMask(d->GetObj(7));
                     g.SetSoftMaskTransform(Common::Matrix2D(1, 0, 0, 1, nan, 0));
                   },
                   " gs", "SMask"});
  for (size_t i = 0; i < cases.size(); ++i) {
    const StateChange& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const bool settles = i < settling && name != "SetTransform" && name != "Concat";
    // Way 1 gives the second character as codes; way 2 gives its element
    // under a state of the same values listing no change, which the writer
    // compares in full.
    std::string written[3];
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(way);
      std::unique_ptr<Fixture> fixture = StateChangeFixture();
      Fixture& f = *fixture;
      ElementWriterImpl writer;
      writer.Begin(f.Doc(), false);
      ElementBuilder builder;
      ElementBuilderImpl& b = builder.GetImpl();
      writer.WriteElement(builder.CreateTextBegin(Font(f.Font()), 10));
      for (int k = 0; k < 2; ++k) {
        // The first character of a line, with the change.
        b.NullifyCurrentElement();
        c.change(b.CurrentGState(), f.Doc(), k);
        if (k == 0) b.Tm(1, 0, 0, 1, 72, 700);
        b.ShowCodes(reinterpret_cast<const UInt8*>("A"), 1, 0);
        ASSERT_TRUE(b.IsReady());
        writer.WriteElement(b);
        EXPECT_EQ(writer.LastTextStateQuiet(), settles) << k;
        // The second, under its state.
        b.NullifyCurrentElement();
        if (way == 2) b.CurrentGState().ClearChangeList();
        b.ShowCodes(reinterpret_cast<const UInt8*>("B"), 1, 0);
        ASSERT_TRUE(b.IsReady());
        if (way == 1 && writer.WriteCodesUnderLastState(b.GetGState()->GetFontDict(), b.GetTextData(),
                                                        b.GetTextDataSize(), b.GetCharCodeLengths(),
                                                        b.GetCharCount(), b.GetPosAdjustment())) {
          continue;
        }
        writer.WriteElement(b);
      }
      b.NullifyCurrentElement();
      writer.WriteElement(builder.CreateTextEnd());
      written[way] = Shown(writer.GetWrittenText());
    }
    EXPECT_EQ(written[1], written[0]);
    EXPECT_NE(written[0].find(c.written), std::string::npos) << written[0];
    // Whole or as codes, the second character wrote only its string; a
    // value that is no number is written again for it, its string apart.
    auto count = [&](int way, const std::string& text) {
      int n = 0;
      for (size_t at = written[way].find(text); at != std::string::npos; at = written[way].find(text, at + 1)) ++n;
      return n;
    };
    if (settles) {
      EXPECT_EQ(count(0, "(AB) Tj|"), 2) << written[0];
      EXPECT_EQ(count(2, "(AB) Tj|"), 2) << written[2];
    }
    if (i >= settling) {
      EXPECT_EQ(count(0, "(B) Tj|"), 2) << written[0];
    }
  }
}

// Two states taking turns, each compared before with nothing to write: a
// change to either is written however many comparisons ago it was found
// quiet.
TEST(ElementWriterTest, AChangeToEitherOfTwoStatesTakingTurnsIsWritten) {
  Fixture f;
  ElementWriterImpl writer;
  writer.Begin(f.Doc(), false);
  ElementBuilder first_builder, second_builder;
  ElementBuilderImpl& first = first_builder.GetImpl();
  ElementBuilderImpl& second = second_builder.GetImpl();
  first_builder.Reset();
  second_builder.Reset();
  for (ElementBuilderImpl* b : {&first, &second}) b->CurrentGState().SetLineWidth(2);
  auto put = [&](ElementBuilderImpl& b) {
    b.NullifyCurrentElement();
    b.Rect(0, 0, 1, 1);
    b.PaintPath(true, false, false);
    const size_t from = writer.GetWrittenText().size();
    writer.WriteElement(b);
    return Shown(writer.GetWrittenText().substr(from));
  };
  EXPECT_EQ(put(first), "2 w|0 0 1 1 re|S|");
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(put(second), "0 0 1 1 re|S|");
    EXPECT_EQ(put(first), "0 0 1 1 re|S|");
  }
  second.CurrentGState().SetLineWidth(3);
  EXPECT_EQ(put(first), "0 0 1 1 re|S|");
  EXPECT_EQ(put(second), "3 w|0 0 1 1 re|S|");
  // The state compared before, under a written state that changed since.
  EXPECT_EQ(put(first), "2 w|0 0 1 1 re|S|");
  first.CurrentGState().SetLineCap(1);
  EXPECT_EQ(put(first), "1 J|0 0 1 1 re|S|");
  EXPECT_EQ(put(second), "0 J|3 w|0 0 1 1 re|S|");
}

// Lines rewritten one after the other, each in a save and restore: the
// save is given under the page's state (a copy of one state, as the
// content's state at each place is), the line's text under a state made
// anew from it. The text's state is written for every line, and a change
// to the page's state or to the written one since the save before is
// written with the next save, though the text wrote its own in between.
TEST(ElementWriterTest, ASaveUnderTheStateOfTheSaveBeforeItWritesWhatChangedSince) {
  Fixture f;
  ElementWriterImpl writer;
  writer.Begin(f.Doc(), false);
  GState page;
  page.SetLineWidth(2);
  ElementBuilder save_builder, line_builder, other_builder;
  auto put = [&](ElementBuilder& b, Element& e) {
    const size_t from = writer.GetWrittenText().size();
    writer.WriteElement(e);
    return Shown(writer.GetWrittenText().substr(from));
  };
  auto line = [&]() {
    save_builder.Reset(&page);
    std::string text = put(save_builder, save_builder.CreateGroupBegin());
    line_builder.Reset(&page);
    ElementBuilderImpl& b = line_builder.GetImpl();
    b.CurrentGState().SetFillColor(ContentColor(0.5, 0, 0, 0));
    b.Tf(f.Font(), 1);
    b.Tm(10, 0, 0, 10, 72, 700);
    b.ShowCodes(reinterpret_cast<const UInt8*>("A"), 1, 0);
    text += put(line_builder, b);
    return text + put(save_builder, save_builder.CreateGroupEnd());
  };
  const std::string kLine = "q|0.5 g|10 0 0 10 72 700 Tm|/F0 1 Tf|(A) Tj|Q|";
  EXPECT_EQ(line(), "2 w|" + kLine);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(line(), kLine) << k;
  // The page's state changed between two lines.
  page.SetLineCap(1);
  EXPECT_EQ(line(), "1 J|" + kLine);
  EXPECT_EQ(line(), kLine);
  // The written state changed between two lines, the page's not.
  other_builder.Reset(&page);
  ElementBuilderImpl& other = other_builder.GetImpl();
  other.CurrentGState().SetLineWidth(4);
  other.Rect(0, 0, 1, 1);
  other.PaintPath(true, false, false);
  EXPECT_EQ(put(other_builder, other), "4 w|0 0 1 1 re|S|");
  EXPECT_EQ(line(), "2 w|" + kLine);
  EXPECT_EQ(line(), kLine);
}

// A line's state written first after a save is written the same way for
// the next line under the same save, its state made anew with the same
// values; changed once more (every way of changing a state), it writes
// what the change needs, and the line after it, with the values of the
// first again, writes what the first wrote.
TEST(ElementWriterTest, ALineUnderTheSaveBeforeItsOwnWritesItsOwnStateWhateverChangedIt) {
  for (const StateChange& c : StateChanges()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Fixture> fixture = StateChangeFixture();
    Fixture& f = *fixture;
    const GState page;
    ElementBuilder save_builder, line_builder;
    // The line in `writer`; a writer begun for it alone writes it as it is
    // written first.
    auto line = [&](ElementWriterImpl& writer, int k) {
      auto put = [&](Element& e) {
        const size_t from = writer.GetWrittenText().size();
        writer.WriteElement(e);
        return Shown(writer.GetWrittenText().substr(from));
      };
      save_builder.Reset(&page);
      std::string text = put(save_builder.CreateGroupBegin());
      line_builder.Reset(&page);
      ElementBuilderImpl& b = line_builder.GetImpl();
      b.CurrentGState().SetFlatness(5);
      b.Tf(f.Font(), 10);
      // The change as the table makes it: 1 after 0.
      for (int step = 0; step <= k; ++step) c.change(b.CurrentGState(), f.Doc(), step);
      b.Tm(1, 0, 0, 1, 72, 700);
      b.ShowCodes(reinterpret_cast<const UInt8*>("A"), 1, 0);
      text += put(b);
      return text + put(save_builder.CreateGroupEnd());
    };
    // The patterns and fonts get the same names in every writer.
    auto begin = [&](ElementWriterImpl& writer) {
      writer.Begin(f.Doc(), false);
      for (int pattern : {8, 9}) writer.AddResource("Pattern", "PT", f.Doc()->GetObj(pattern));
      for (int font : {4, 14}) writer.AddResource("Font", "F", f.Doc()->GetObj(font));
    };
    auto alone = [&](int k) {
      ElementWriterImpl writer;
      begin(writer);
      return line(writer, k);
    };
    ElementWriterImpl writer;
    begin(writer);
    const std::string first = line(writer, 0), other = line(writer, 1);
    EXPECT_NE(other, first);
    // An ExtGState takes a name of the document's next: only its own
    // writer gives it the same name again.
    if (!c.state_key) {
      EXPECT_EQ(first, alone(0));
      EXPECT_EQ(other, alone(1));
    }
    for (int k : {0, 0, 0, 1, 1, 1, 0, 1, 1, 0}) EXPECT_EQ(line(writer, k), k ? other : first) << k;
  }
}

TEST(ElementWriterTest, ElementMatricesAreRelative) {
  Fixture f("2 0 0 2 10 10 cm 0 0 1 1 re f 0 0 1 1 re f q 1 0 0 1 5 5 cm 0 0 1 1 re f Q", "<< >>");
  EXPECT_EQ(Rewrite(f),
            "2 0 0 2 10 10 cm|0 0 1 1 re|f|0 0 1 1 re|f|q|1 0 0 1 5 5 cm|0 0 1 1 re|f|Q|");
}

TEST(ElementWriterTest, SoftMasksAreInstalledUnderTheirOwnMatrix) {
  // E = [2 0 0 2 10 10], C = E, S = [1 0 0 1 10 10]: M = E C^-1 S = S, and
  // the rest of E follows the gs.
  Fixture f("1 0 0 1 10 10 cm /GS0 gs 2 0 0 2 0 0 cm 0 0 1 1 re f",
            "<< /ExtGState << /GS0 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>", "",
            {{6, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"}});
  EXPECT_EQ(Rewrite(f), "1 0 0 1 10 10 cm|/G0 gs|2 0 0 2 0 0 cm|0 0 1 1 re|f|");
}

TEST(ElementWriterTest, BlendModeAndResourceNamesComeFromTheRegisters) {
  Fixture f("/BM gs 0 0 1 1 re f", "<< /ExtGState << /BM << /BM /Hue >> >> >>");
  ElementReader reader;
  reader.Begin(f.GetPage().GetSDFObj());
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  while (Element* e = reader.Next()) w.WriteElement(*e);
  SDF::Obj* stream = w.End();
  SDF::Obj* gs = stream->FindObj("Resources")->FindObj("ExtGState")->FindObj("G0");
  ASSERT_NE(gs, nullptr);
  EXPECT_STREQ(gs->FindObj("BM")->GetName(), "Hue");
}

TEST(ElementWriterTest, IndirectObjectsKeepTheirNamesDirectOnesGetNewOnes) {
  Fixture f("", "<< >>", "", {{6, "<< /Type /XObject /Subtype /Image >>"}});
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  SDF::Obj* image = f.Doc()->GetObj(6);
  EXPECT_EQ(w.AddResource("XObject", "Im", image), "Im0");
  EXPECT_EQ(w.AddResource("Font", "F", f.Font()), "F1");
  EXPECT_EQ(w.AddResource("XObject", "Im", image), "Im0");
  SDF::Obj* direct = f.Doc()->GetObj(6)->GetDirect(true);
  EXPECT_EQ(w.AddResource("XObject", "Im", direct), "Im0");
  std::unique_ptr<SDF::Obj> free_standing(new SDF::Str("x"));
  EXPECT_EQ(w.AddResource("Properties", "Pr", free_standing.get()), "Pr2");
  EXPECT_EQ(w.AddResource("Properties", "Pr", free_standing.get()), "Pr3");
}

TEST(ElementWriterTest, GivenResourcesKeepTheirNamesAndNewNamesSkipTakenOnes) {
  Fixture f("", "<< >>", "",
            {{6, "<< /Type /XObject /Subtype /Image >>"}, {7, "<< /Type /XObject /Subtype /Image >>"},
             {8, "<< /XObject << /Im0 6 0 R >> >>"}});
  ElementWriterImpl w;
  w.Begin(f.GetPage(), ElementWriterImpl::e_overlay, false, false, f.Doc()->GetObj(8));
  EXPECT_EQ(w.AddResource("XObject", "Im", f.Doc()->GetObj(6)), "Im0");
  EXPECT_EQ(w.AddResource("XObject", "Im", f.Doc()->GetObj(7)), "Im1");
}

TEST(ElementWriterTest, OverlayClosesOpenGroupsAndWrapsTheOldContent) {
  Fixture f("q q 0 0 1 1 re f");
  SDF::Obj* page = f.GetPage().GetSDFObj();
  ElementWriterImpl w;
  w.Begin(f.GetPage(), ElementWriterImpl::e_overlay, false, false);
  EXPECT_EQ(Shown(w.GetWrittenText()), " Q| Q| q|");
  SDF::Obj* first = w.End();
  SDF::Obj* contents = page->FindObj("Contents");
  ASSERT_TRUE(contents->IsArray());
  ASSERT_EQ(contents->Size(), 4);
  EXPECT_EQ(StreamText(contents->GetAt(0)), " q ");
  EXPECT_TRUE(contents->GetAt(0)->FindObj("_q") != nullptr);
  EXPECT_EQ(StreamText(contents->GetAt(2)), " Q ");
  EXPECT_EQ(StreamText(first), " Q\r Q\r q\r Q ");
  EXPECT_TRUE(first->FindObj("_qQ") != nullptr);

  // A second overlay finds the wrappers and appends after the first.
  w.Begin(f.GetPage(), ElementWriterImpl::e_overlay, false, false);
  EXPECT_EQ(Shown(w.GetWrittenText()), " q|");
  SDF::Obj* second = w.End();
  ASSERT_EQ(contents->Size(), 5);
  EXPECT_EQ(contents->GetAt(4)->GetObjNum(), second->GetObjNum());
}

TEST(ElementWriterTest, UnderlayGoesFirstAndReplacementReplaces) {
  Fixture f("0 0 1 1 re f");
  SDF::Obj* page = f.GetPage().GetSDFObj();
  ElementWriterImpl w;
  w.Begin(f.GetPage(), ElementWriterImpl::e_underlay, false, false);
  EXPECT_EQ(Shown(w.GetWrittenText()), " q|");
  SDF::Obj* under = w.End();
  SDF::Obj* contents = page->FindObj("Contents");
  ASSERT_EQ(contents->Size(), 2);
  EXPECT_EQ(contents->GetAt(0)->GetObjNum(), under->GetObjNum());

  w.Begin(f.GetPage(), ElementWriterImpl::e_replacement, false, false);
  EXPECT_EQ(w.GetWrittenText(), "");
  SDF::Obj* only = w.End();
  EXPECT_EQ(page->FindObj("Contents")->GetObjNum(), only->GetObjNum());
  EXPECT_EQ(page->FindObj("Resources")->GetObjNum(), w.GetResources()->GetObjNum());
}

TEST(ElementWriterTest, ReplacementKeepsThePagesDefaultColourSpaces) {
  // Default spaces decide how device colours look, so written content keeps
  // them; the rest of the old resources goes.
  Fixture f("0 0 1 1 re f",
            "<< /ColorSpace << /DefaultCMYK [/CalRGB << /WhitePoint [1 1 1] >>] /CS0 /DeviceRGB >> "
            "/ExtGState << /GS1 << /op true >> >> >>");
  ElementWriterImpl w;
  w.Begin(f.GetPage(), ElementWriterImpl::e_replacement, false, false);
  w.End();
  SDF::Obj* spaces = f.GetPage().GetSDFObj()->FindObj("Resources")->FindObj("ColorSpace");
  ASSERT_NE(spaces, nullptr);
  ASSERT_NE(spaces->FindObj("DefaultCMYK"), nullptr);
  EXPECT_TRUE(spaces->FindObj("DefaultCMYK")->IsArray());
  EXPECT_EQ(spaces->FindObj("CS0"), nullptr);
  EXPECT_EQ(f.GetPage().GetSDFObj()->FindObj("Resources")->FindObj("ExtGState"), nullptr);
}

TEST(ElementWriterTest, PageCoordinatesUndoRotationAndBoxOrigin) {
  struct Case {
    const char* page_extra;
    const char* want;
  };
  const Case cases[] = {
      {"/Rotate 90", " q|0 1 -1 0 200 0 cm|"},
      {"", " q|"},
      {"/CropBox [10 20 110 120]", " q|1 0 0 1 10 20 cm|"},
      // Outside the media box, the crop box still decides.
      {"/CropBox [300 300 400 400]", " q|1 0 0 1 300 300 cm|"},
  };
  for (const Case& c : cases) {
    Fixture f("", "<< >>", c.page_extra);
    ElementWriterImpl w;
    w.Begin(f.GetPage(), ElementWriterImpl::e_underlay, true, false);
    EXPECT_EQ(Shown(w.GetWrittenText()), c.want) << c.page_extra;
  }
  PdfBuilder b;
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>");
  OpenedPdf pdf(b);
  ElementWriterImpl w;
  w.Begin(pdf.m_doc->GetPage(1), ElementWriterImpl::e_overlay, true, false);
  EXPECT_EQ(Shown(w.GetWrittenText()), " q|0 1 -1 0 612 0 cm|");
}

TEST(ElementWriterTest, PlacedElementsLeaveTheStateAsItWas) {
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  ElementBuilder b;
  b.GetGState().SetLineWidth(3);
  w.WritePlacedElement(b.CreateRect(0, 0, 1, 1, false, true));
  w.WriteElement(b.CreateRect(0, 0, 2, 2, false, true));
  EXPECT_EQ(Shown(w.GetWrittenText()), "q|3 w|0 0 1 1 re|S|Q|3 w|0 0 2 2 re|S|");
}

TEST(ElementWriterTest, StateChangesAloneApplyTheMatrixOnce) {
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  ElementBuilder b;
  b.GetImpl().cm(2, 0, 0, 2, 5, 5);
  b.GetGState().SetLineWidth(3);
  w.WriteGStateChanges(b.GetImpl());
  w.WriteGStateChanges(b.GetImpl());
  EXPECT_EQ(Shown(w.GetWrittenText()), "2 0 0 2 5 5 cm|3 w|");
}

TEST(ElementWriterTest, BeginOnAPageWithoutDictionaryThrows) {
  ElementWriterImpl w;
  EXPECT_THROW(w.Begin(Page(), ElementWriterImpl::e_overlay), Common::Exception);
}

TEST(ElementBuilderTest, RectangleAndRoundedRectangleRecipes) {
  Fixture f;
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  ElementBuilder b;
  const Rect box = b.WriteRectElement(Rect(0, 0, 10, 20), false, w);
  EXPECT_EQ(Shown(w.GetWrittenText()), "0 0 10 20 re|h|S|");
  EXPECT_EQ(box.x1, -0.5);
  EXPECT_EQ(box.y2, 20.5);

  Element& round = b.CreateRoundedRect(Rect(0, 0, 100, 50), 0, 0);
  const std::vector<UInt8> ops(round.GetPathTypes(), round.GetPathTypes() + round.GetPathTypesCount());
  EXPECT_EQ(ops, (std::vector<UInt8>{1, 2, 3, 2, 3, 2, 3, 2, 3, 6}));
  Element& soft = b.CreateRoundedRect(Rect(0, 0, 100, 50), 10, 5);
  const double* pts = soft.GetPathPoints();
  // The first corner ends on the right edge, ry above the bottom.
  EXPECT_NEAR(pts[4 + 4], 100, 1e-9);
  EXPECT_NEAR(pts[4 + 5], 5, 1e-9);
}

TEST(ElementBuilderTest, LuminosityMasksPaintThePathWhiteOrWithTheGradientsAlpha) {
  Fixture f;
  ElementBuilder b;
  Element& rect = b.CreateRect(0, 0, 10, 20, true, false);
  SDF::Obj* mask = b.CreateLuminosityMask(f.Doc(), nullptr, nullptr, false, 1, rect);
  ASSERT_NE(mask, nullptr);
  EXPECT_STREQ(mask->FindObj("S")->GetName(), "Luminosity");
  SDF::Obj* group = mask->FindObj("G");
  EXPECT_EQ(Shown(StreamText(group)), "1 g|0 0 10 20 re|f|");
  EXPECT_STREQ(group->FindObj("Group")->FindObj("S")->GetName(), "Transparency");
  EXPECT_EQ(group->FindObj("BBox")->GetAt(3)->GetNumber(), 20);

  FlowGradient g;
  g.stops = {{0, 0x00000000}, {1, 0xFF000000}};
  SDF::Obj* graded = b.CreateLuminosityMask(f.Doc(), &g, nullptr, true, 2, rect);
  const std::string text = Shown(StreamText(graded->FindObj("G")));
  EXPECT_EQ(text.substr(0, 20), "1 G|/Pattern cs|/PT0") << text;
  EXPECT_NE(text.find("2 w|0 0 10 20 re|B|"), std::string::npos) << text;
}

TEST(ElementBuilderTest, WrapperRefusesForeignElements) {
  ShadowElement shadow;
  EXPECT_THROW(ElementBuilder{&shadow}, Common::Exception);
  ElementBuilderImpl impl;
  impl.Begin(nullptr);
  ElementBuilder b(&impl);
  EXPECT_EQ(b.CreateGroupBegin().GetType(), Element::e_group_begin);
  EXPECT_EQ(b.CreateGroupEnd().GetType(), Element::e_group_end);
}

TEST(GStateTest, MergeFromAccumulatesTransformsAndChanges) {
  GState a;
  a.Concat(2, 0, 0, 2, 0, 0);
  a.SetLineWidth(4);
  GState b;
  b.Concat(1, 0, 0, 1, 10, 0);
  b.SetFillOpacity(0.5);
  a.MergeFrom(b);
  EXPECT_EQ(a.GetLocalTransform(), Common::Matrix2D(2, 0, 0, 2, 20, 0));
  EXPECT_EQ(a.GetCTM(), b.GetCTM());
  EXPECT_EQ(a.GetLineWidth(), 1.0);
  EXPECT_EQ(a.GetFillOpacity(), 0.5);
  EXPECT_TRUE(a.IsChanged(GState::e_line_width));
  EXPECT_TRUE(a.IsChanged(GState::e_fill_opacity));
}

TEST(GStateStackTest, PopKeepsTheLastStateAndPoolsTheRest) {
  GStateStack s;
  EXPECT_EQ(s.Current(), nullptr);
  GState g;
  g.SetLineWidth(5);
  s.Push(g);
  s.Push(*s.Current());
  s.Current()->SetLineWidth(7);
  EXPECT_TRUE(s.Pop());
  EXPECT_EQ(s.Current()->GetLineWidth(), 5);
  EXPECT_FALSE(s.Pop());
  EXPECT_EQ(s.Depth(), 1);
  s.Clear();
  EXPECT_EQ(s.Current(), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST(ElementWriterTest, WrittenTextIncludesTheRunsStillPending) {
  // A text object left open: its last run is still waiting to be joined.
  Fixture f("BT /F0 10 Tf (a) Tj", "<< /Font << /F0 4 0 R >> >>");
  EXPECT_EQ(Rewrite(f), "BT|/F0 10 Tf|(a) Tj|");
}

// Text in a font the resources lack is read in the document's default font,
// a free entry of its object table: written elsewhere, it must carry the
// font's dictionary, since a reference to the entry reads as null.
TEST(ElementWriterTest, TheDefaultFontOfMissingFontsIsWrittenAsItsDictionary) {
  Fixture f("BT /F9 12 Tf 5 5 Td (A) Tj ET 0 0 m 1 1 l S");
  ElementReaderImpl reader;
  reader.Begin(f.GetPage().GetSDFObj());
  ElementWriterImpl writer;
  writer.Begin(f.Doc(), false);
  SDF::Obj* used = nullptr;
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_text) used = e->GetGState()->GetFontDict();
    writer.WriteElement(*e);
  }
  reader.End();
  ASSERT_EQ(reader.GetErrors().size(), 1u);
  EXPECT_EQ(reader.GetErrors()[0], "Tf: Font reference not found");
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used, f.Doc()->GetImpl()->GetHelveticaFont());
  EXPECT_TRUE(used->IsFree());
  SDF::Obj* stream = writer.End();
  SDF::Obj* fonts = stream->FindObj("Resources")->FindObj("Font");
  ASSERT_TRUE(SDF::Obj::IsDict(fonts));
  ASSERT_EQ(fonts->Size(), 1);
  SDF::Obj* written = fonts->DictBegin()->second;
  EXPECT_FALSE(written->IsIndirect());
  ASSERT_TRUE(written->IsDict());
  EXPECT_STREQ(written->FindObj("BaseFont")->GetName(), "Helvetica");
  // The written content reads without a missing font.
  ElementReaderImpl again;
  again.Begin(stream, nullptr, nullptr);
  int texts = 0;
  while (Element* e = again.Next()) texts += e->GetType() == Element::e_text;
  again.End();
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(again.GetErrorCount(), 0);
}

// A further piece of a marked-content sequence is opened under an MCID of
// its own: what its begin's properties give besides, inline. Not the MCID,
// not the ActualText (the first piece says it), nor what holds a reference.
TEST(ElementWriterTest, APieceOfASequenceCarriesItsInlineProperties) {
  Fixture f(
      "/P <</MCID 3>> BDC EMC\n"
      "/Span <</MCID 4 /Lang (en-AU) /ActualText (fi) /E (x)>> BDC EMC\n"
      "/P /Pr1 BDC EMC\n"
      "/Span <</MCID 6 /Info [1 /Two]>> BDC EMC\n"
      "/Artifact BMC EMC\n",
      "<< /Properties << /Pr1 << /MCID 5 /Lang (de) /Alt 9 0 R /Refs [1 9 0 R] >> >> >>", "",
      {{9, "(a picture)"}});
  ElementReader reader;
  reader.Begin(f.GetPage().GetSDFObj());
  ElementWriterImpl w;
  w.Begin(f.Doc(), false);
  std::vector<std::string> entries;
  while (Element* e = reader.Next()) {
    if (e->GetType() == Element::e_marked_content_begin) entries.push_back(w.MarkedContentPieceEntries(*e));
  }
  reader.End();
  const std::vector<std::string> expected = {"", "/E (x)/Lang (en-AU)", "/Lang (de)", "/Info [1 /Two]", ""};
  EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
