/*
 * Checks the standard fonts built into the library: that each table record gives a usable font,
 * that other names and descriptor flags lead to the right one, and that fonts in documents draw
 * through them. Sharing is tested by address: implementations, outlines, programs and faces are
 * compared as pointers, which tells one shared object from an equal copy. Tests that take outlines
 * or faces call InitBuiltinFontTables first. Faces opened under a loan are followed through a
 * running open count, read as a difference from its value at the start.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FontSupport/FreeTypeFace.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/KorvaneResources.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "FontTestPdf.h"

namespace kyv {
namespace PDF {
namespace {

TEST(StandardFontTest, TheFourteenComeFromTheBuiltInPrograms) {
  InitBuiltinFontTables();
  for (Int32 i = 0; i < kBuiltinFontCount; ++i) {
    const char* name = gl_builtin_fonts[i].name;
    SCOPED_TRACE(name);
    Font font = Resource::GetBase14Font(name);
    ASSERT_NE(font.GetImpl(), nullptr);
    EXPECT_EQ(font.GetName(), name);
    EXPECT_EQ(font.GetType(), Font::e_Type1);
    EXPECT_TRUE(font.IsEmbedded());
    EXPECT_EQ(font.GetImpl(), Resource::GetBase14Font(name).GetImpl());  // one per process
    UInt32 index = 0;
    // Code 65 need not be a letter A: Symbol's own encoding puts Alpha there. The check is only
    // that each font has a glyph with contours at that code.
    EXPECT_TRUE(font.GetGlyphIndex('A', index));
    const FT::GlyphOutline* outline = font.GetGlyphOutline('A');
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->has_outline);
    EXPECT_EQ(font.GetUnitsPerEm(), 1000);
  }
  EXPECT_DOUBLE_EQ(Resource::GetBase14Font("Courier").GetWidth('A'), 600);
  EXPECT_DOUBLE_EQ(Resource::GetBase14Font("Helvetica").GetWidth('A'), 667);
  EXPECT_DOUBLE_EQ(Resource::GetBase14Font("Times-Roman").GetWidth('A'), 722);
  // The last argument is the room in u and the result is how many code points were written, so
  // u[0] is read only after the count is known to be 1.
  UInt32 u[2] = {};
  ASSERT_EQ(Resource::GetBase14Font("Symbol").MapToUnicode('a', u, 2), 1u);
  EXPECT_EQ(u[0], 0x3B1u);  // alpha
  ASSERT_EQ(Resource::GetBase14Font("ZapfDingbats").MapToUnicode(0x21, u, 2), 1u);
  EXPECT_EQ(u[0], 0x2701u);  // a1
}

// Outlines are found once per code and then handed out as they are, to
// every thread at once, the codes read without the font's lock (below 256)
// and the others alike; a code without a glyph gives an empty outline.
TEST(StandardFontTest, OutlinesAreTheSameOnEveryThread) {
  InitBuiltinFontTables();
  Font font = Resource::GetBase14Font("Times-Roman");
  ASSERT_NE(font.GetImpl(), nullptr);
  constexpr UInt32 kCodes = 300;
  // One full-size row per thread, made before any thread starts. Each thread writes only its own
  // row, so the rows need no lock and never reallocate.
  std::vector<std::vector<const FT::GlyphOutline*>> seen(8, std::vector<const FT::GlyphOutline*>(kCodes));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (UInt32 code = 0; code < kCodes; ++code) {
          // 7 and 300 share no factor, so a round visits each code once. The 31 sets the threads
          // apart: thread 0 asks for 0, 7, 14 and thread 1 for 31, 38, 45, so they meet codes not
          // yet cached in different orders.
          const UInt32 c = (code * 7 + UInt32(t) * 31) % kCodes;
          const FT::GlyphOutline* outline = font.GetGlyphOutline(c);
          // Round 0 records and later rounds compare. Once nulled, an entry stays null, because no
          // later round equals it or records again.
          if (round > 0 && outline != seen[t][c]) seen[t][c] = nullptr;  // changed: fails below
          if (round == 0) seen[t][c] = outline;
        }
    });
  for (std::thread& t : threads) t.join();
  for (UInt32 code = 0; code < kCodes; ++code) {
    const FT::GlyphOutline* outline = font.GetGlyphOutline(code);
    ASSERT_NE(outline, nullptr) << code;
    for (const auto& thread_seen : seen) EXPECT_EQ(thread_seen[code], outline) << code;
  }
  EXPECT_TRUE(font.GetGlyphOutline('A')->has_outline);
  EXPECT_FALSE(font.GetGlyphOutline(299)->has_outline);
}

TEST(StandardFontTest, Aliases) {
  // The name asked for, then the standard name expected, or null for no match. ArialNarrow and
  // ArialUnicodeMS begin like a known alias and must still fail, so a prefix is not enough. Symbol
  // has no bold face, so its style word is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"Arial", "Helvetica"},
      {"ArialMT", "Helvetica"},
      {"Arial,Bold", "Helvetica-Bold"},
      {"Arial-BoldMT", "Helvetica-Bold"},
      {"Arial,Italic", "Helvetica-Oblique"},
      {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
      {"Helvetica,Bold", "Helvetica-Bold"},
      {"TimesNewRoman", "Times-Roman"},
      {"TimesNewRomanPSMT", "Times-Roman"},
      {"TimesNewRoman,Bold", "Times-Bold"},
      {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
      {"Times New Roman", "Times-Roman"},
      {"CourierNew", "Courier"},
      {"CourierNewPSMT", "Courier"},
      {"CourierNew,BoldItalic", "Courier-BoldOblique"},
      {"Courier,Italic", "Courier-Oblique"},
      {"Symbol,Bold", "Symbol"},
      {"ABCDEF+Helvetica", "Helvetica"},
      {"ArialNarrow", nullptr},
      {"ArialUnicodeMS", nullptr},
      {"Foo", nullptr},
      {"", nullptr},
  };
  for (const auto& [alias, standard] : cases) {
    SCOPED_TRACE(alias);
    Int32 index = Fnt::FindStandardFont(alias);
    if (standard == nullptr) {
      EXPECT_EQ(index, kNoStandardFont);
      EXPECT_EQ(Resource::GetBase14Font(alias).GetImpl(), nullptr);
    } else {
      // Must stop the test here, since the next line uses the index in the table.
      ASSERT_NE(index, kNoStandardFont);
      EXPECT_STREQ(gl_builtin_fonts[index].name, standard);
      EXPECT_EQ(Resource::GetBase14Font(alias).GetName(), standard);
    }
  }
}

// Fonts drawn through a standard font share its one decoded program, in
// every document (several documents are open at once when pages are drawn
// on several threads).
TEST(StandardFontTest, SubstitutesShareTheStandardProgramAcrossDocuments) {
  InitBuiltinFontTables();
  // Objects are numbered from 4 in list order, so the font is object 4 and its descriptor is the 5
  // that it refers to. The second list names the font objects.
  const std::string pdf = testing::BuildPdf(
      {"<</Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FontDescriptor 5 0 R>>",
       "<</Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [0 -200 1000 900]>>"},
      {4});
  const Int32 helvetica = Fnt::FindStandardFont("Helvetica");
  // Held for the whole test, so the program's address cannot be freed and reused between the two
  // documents.
  const std::shared_ptr<FontSupport::FontData> program = GetStandardFontProgram(helvetica);
  ASSERT_TRUE(program);
  const PDFDoc a(pdf.data(), pdf.size()), b(pdf.data(), pdf.size());
  for (const PDFDoc* doc : {&a, &b}) {
    Font font(doc->GetSDFDoc()->GetObj(UInt32(4)));
    FontImpl* impl = font.GetFontImpl();
    ASSERT_NE(impl, nullptr);
    const FT::FreeTypeFace* face = impl->GetActiveFace();
    ASSERT_NE(face, nullptr);
    // The program is compared, not the face: each document may open a face of its own over the
    // same data.
    EXPECT_EQ(face->GetSharedData(), program);
    EXPECT_EQ(impl->GetSubstituteFont(), helvetica);
    UInt32 index = 0;
    EXPECT_TRUE(font.GetGlyphIndex('A', index));
  }
}

// A Helvetica font dictionary without a program, made in `doc`.
SDF::Obj* HelveticaDict(PDFDoc& doc) {
  // Each call adds a new indirect object owned by the document, so two calls give two separate
  // fonts that can share only through the loan.
  SDF::Obj* dict = doc.GetSDFDoc()->CreateIndirectDict();
  dict->PutName("Type", "Font");
  dict->PutName("Subtype", "Type1");
  dict->PutName("BaseFont", "Helvetica");
  dict->PutName("Encoding", "WinAnsiEncoding");
  return dict;
}

TEST(StandardFontTest, FontsOfALentDocumentShareOneStandardFaceOnTheLoansThread) {
  InitBuiltinFontTables();
  PDFDoc lent, other;
  StandardFaceShare share;
  // Earlier tests may have opened faces already, so only the growth counts: one for the loan, then
  // one each for the other document, the other thread and the font made after the loan.
  const UInt64 before = StandardFaceShare::OpenCount();
  const FT::FreeTypeFace* shared = nullptr;
  {
    // The loan ends with this block while share itself lives on, so the last check shows that
    // ending the loan is enough to stop the sharing.
    StandardFaceShare::Loan loan(share, lent.GetSDFDoc());
    Font first(HelveticaDict(lent)), second(HelveticaDict(lent));
    shared = first.GetFontImpl()->GetActiveFace();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second.GetFontImpl()->GetActiveFace(), shared);
    EXPECT_EQ(StandardFaceShare::OpenCount(), before + 1);
    // Outlines come from the one face, the same for both fonts.
    EXPECT_EQ(first.GetGlyphOutline('A'), second.GetGlyphOutline('A'));

    // A document not lent to opens its own.
    Font own(HelveticaDict(other));
    EXPECT_NE(own.GetFontImpl()->GetActiveFace(), shared);
    EXPECT_EQ(StandardFaceShare::OpenCount(), before + 2);

    // Another thread never takes the loan's faces.
    const FT::FreeTypeFace* elsewhere = nullptr;
    // The join comes before elsewhere is read, so the thread's write is visible here. The pointer
    // is only compared, never followed.
    std::thread([&] { elsewhere = Font(HelveticaDict(lent)).GetFontImpl()->GetActiveFace(); }).join();
    EXPECT_NE(elsewhere, shared);
    EXPECT_EQ(StandardFaceShare::OpenCount(), before + 3);
  }
  // After the loan the document's new fonts open their own.
  Font later(HelveticaDict(lent));
  EXPECT_NE(later.GetFontImpl()->GetActiveFace(), shared);
  EXPECT_EQ(StandardFaceShare::OpenCount(), before + 4);
}

TEST(StandardFontTest, SubstituteByFlags) {
  // Descriptor flags are bits: 1 fixed pitch, 2 serif, 32 nonsymbolic, 64 italic, 1 << 18 force
  // bold. So 2 | 64 gives Times-Italic, while Foo-Bold gets its weight from the name alone. A null
  // name is accepted and leaves the choice to the flags.
  EXPECT_STREQ(gl_builtin_fonts[Fnt::StandardFontForFlags(1, "Foo")].name, "Courier");
  EXPECT_STREQ(gl_builtin_fonts[Fnt::StandardFontForFlags(2, "Foo")].name, "Times-Roman");
  EXPECT_STREQ(gl_builtin_fonts[Fnt::StandardFontForFlags(32, "Foo-Bold")].name, "Helvetica-Bold");
  EXPECT_STREQ(gl_builtin_fonts[Fnt::StandardFontForFlags(2 | 64, "Foo")].name, "Times-Italic");
  EXPECT_STREQ(gl_builtin_fonts[Fnt::StandardFontForFlags(1 << 18, nullptr)].name, "Helvetica-Bold");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
