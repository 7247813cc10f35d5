/*
 * Exercises the FreeType wrapper from opening a font to drawing it. A library object opens faces
 * from files or memory, or finds them through a source and a request; the face then supplies
 * tables, glyph numbers, outlines, boxes and pixels. Along the way the tests pin down which things
 * are shared: file bytes, live faces, remembered sources, the list of recent faces and the cached
 * outlines. Threaded cases use the global library, and where one face is shared between threads
 * the caller holds the global lock. Sizes are passed in 1/64 point together with a resolution.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <memory>
#include <thread>
#include <vector>

#include "Filters/iDataProvider.h"
#include "FontSupport/CachedFontProvider.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeException.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontTestFiles.h"

using namespace kyv;
using namespace kyv::FT;
using kyv::FontSupport::FontData;
using kyv::FontSupport::FontDescription;
using kyv_test_fonts::ReadFile;

namespace {

// Copies the bytes into the shared buffer type, so that several faces can be opened on one block
// of data.
std::shared_ptr<FontData> ToData(const std::vector<UInt8>& bytes) {
  auto data = std::make_shared<FontData>(static_cast<UInt32>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), data->Data());
  return data;
}

TEST(FreeTypeLibrary, GlobalLibraryIsCreatedOnceWithItsLock) {
  std::shared_ptr<FreeTypeLibrary> a = GetGlobalLibrary();
  std::shared_ptr<FreeTypeLibrary> b = GetGlobalLibrary();
  EXPECT_EQ(a, b);
  EXPECT_NE(a->get(), nullptr);
  // The library hands out the address of the process-wide lock, not a lock of its own.
  EXPECT_EQ(a->GetGlobalLock(), &gl_ft_lock);
  EXPECT_EQ(a->GetCachedFontProvider()->GetName().ToStdString(), "CachedFontProvider");
  EXPECT_EQ(a->GetCachedFontProvider()->GetFaceByName("Arial", 12 * 64, 72), nullptr);
  { FreeTypeLockGuard hold; }
}

TEST(FreeTypeFace, OpensFromFileWithMetricsTablesAndNames) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  // 12 * 64 is 12 points; at 72 dpi a point is one pixel, so the em is 12 pixels high.
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular, "", 12 * 64, 72);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetUnitsPerEm(), 2048);
  EXPECT_EQ(face->GetFamilyName(), "Liberation Sans");
  EXPECT_EQ(face->GetStyleName(), "Regular");
  EXPECT_EQ(face->GetPostScriptName(), "LiberationSans");
  EXPECT_EQ(face->GetFontFormatKind(), 1);
  ASSERT_NE(face->GetOS2Table(), nullptr);
  // 400 is the regular weight in the OS/2 table, which Describe reports further down as
  // kWeightRegular.
  EXPECT_EQ(face->GetOS2Table()->usWeightClass, 400);
  ASSERT_NE(face->GetPostTable(), nullptr);
  ASSERT_NE(face->GetHheaTable(), nullptr);
  EXPECT_EQ(face->GetVendorId().size(), 4u);
  // 12 pt at 72 dpi: the ascender is about 0.905 em.
  EXPECT_NEAR(face->GetAscender() / 64.0, 0.905 * 12, 1.0);
  EXPECT_LT(face->GetDescender(), 0);
  EXPECT_FALSE(face->IsSymbolic());
  EXPECT_TRUE(face->HasCharacter(0xFEFF));
  EXPECT_TRUE(face->HasCharacter('A'));
  EXPECT_FALSE(face->HasCharacter(0x4E00));

  FontDescription described;
  face->Describe(described);
  EXPECT_EQ(described.GetName().ToStdString(), "Liberation Sans");
  EXPECT_EQ(described.GetWeightCode(), FontSupport::kWeightRegular);
  EXPECT_TRUE(described.GetCoverage().Contains('Z'));
}

TEST(FreeTypeFace, OutlinesAreInFontUnitsAndCached) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular);
  ASSERT_NE(face, nullptr);
  const UInt32 gid = face->GetGlyphIndex('H');
  ASSERT_NE(gid, 0u);
  const GlyphOutline& h = face->GetGlyphOutline(gid);
  ASSERT_TRUE(h.has_outline);
  EXPECT_EQ(h.ops.front(), GlyphOutline::kMoveTo);
  EXPECT_EQ(h.ops.back(), GlyphOutline::kClose);
  double max_y = 0;
  // Coordinates are stored as x, y pairs, so the y values sit at the odd indices.
  for (size_t i = 1; i < h.coords.size(); i += 2) max_y = std::max(max_y, h.coords[i]);
  EXPECT_NEAR(max_y, 1409, 2);  // cap height of Liberation Sans in font units
  EXPECT_EQ(h.advance, face->GetGlyphAdvance(gid));
  // Equal addresses show that the second call returned the cached outline instead of building
  // another.
  EXPECT_EQ(&face->GetGlyphOutline(gid), &h);
  // A space draws nothing but still moves the pen, so a missing outline must not be treated as a
  // missing glyph.
  const GlyphOutline& space = face->GetGlyphOutline(face->GetGlyphIndex(' '));
  EXPECT_FALSE(space.has_outline);
  EXPECT_GT(space.advance, 0);
  // An index beyond the glyph count throws; it does not come back as an empty outline.
  EXPECT_THROW(face->GetGlyphOutline(face->GetGlyphCount() + 5), FreeTypeException);
}

TEST(FreeTypeFace, OpensFromMemoryAndOwnsItsBytes) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  std::shared_ptr<FreeTypeFace> face;
  {
    std::vector<UInt8> bytes = ReadFile(kyv_test_fonts::kSansRegular);
    face = lib.OpenFaceFromMemory(bytes.data(), static_cast<UInt32>(bytes.size()));
    // The buffer is overwritten before it is released, so a face still reading it would meet 0xAB
    // bytes instead of passing by luck on stale memory.
    std::fill(bytes.begin(), bytes.end(), 0xAB);
  }
  // The caller's buffer is gone; the face reads its own copy.
  const GlyphOutline& o = face->GetGlyphOutline(face->GetGlyphIndex('o'));
  EXPECT_TRUE(o.has_outline);
  EXPECT_NE(face->GetData().first, nullptr);
}

TEST(FreeTypeFace, DamagedBuffersFailWithAClearError) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  std::vector<UInt8> bytes = ReadFile(kyv_test_fonts::kSansRegular);
  // Three kinds of damage: bytes with no font signature, a valid header whose table list is cut
  // off, and a collection header that claims 0xFFFFFFFF faces but carries no offsets.
  const std::vector<std::vector<UInt8>> damaged = {
      std::vector<UInt8>(100, 0x55),
      std::vector<UInt8>(bytes.begin(), bytes.begin() + 12),
      {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  for (const auto& d : damaged) {
    try {
      lib.OpenFaceFromMemory(d.data(), static_cast<UInt32>(d.size()));
      ADD_FAILURE() << "damaged data opened";
    } catch (const FreeTypeException& e) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      EXPECT_EQ(std::string(e.GetMessage()).rfind("FreeType error: ", 0), 0u);
      EXPECT_NE(e.GetErrorCode(), 0);
    }
  }
  EXPECT_THROW(lib.OpenFaceFromMemory(nullptr, 0), FreeTypeException);
  // A missing file gives a null face, whereas bad memory data throws; callers have to handle both.
  EXPECT_EQ(lib.OpenFaceFromFile("/nonexistent/font.ttf"), nullptr);
}

TEST(FreeTypeException, MessageAndCode) {
  FreeTypeException e("FT_Something()", "file.cpp", 12, 0x01);
  EXPECT_EQ(std::string(e.GetMessage()).rfind("FreeType error: ", 0), 0u);
  EXPECT_STREQ(e.GetFunction(), "");
  EXPECT_EQ(e.GetErrorCode(), 1);
  EXPECT_STREQ(e.GetTypeName(), "unspecified");
}

TEST(FreeTypeFace, CollectionFacesByIndex) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kCjkCollection);
  FreeTypeLibrary lib;
  auto first = lib.OpenFaceFromFile(kyv_test_fonts::kCjkCollection, "0");
  // The face id is text whose leading zeros do not count: "002" selects face 2.
  auto third = lib.OpenFaceFromFile(kyv_test_fonts::kCjkCollection, "002");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_NE(first->GetFamilyName(), third->GetFamilyName());
  EXPECT_TRUE(first->HasCharacter(0x4E00));
  // The file was read once: the second face shares the cached bytes.
  EXPECT_EQ(first->GetSharedData(), third->GetSharedData());
}

TEST(FontSource, FaceIndexParsing) {
  // Leading blanks are skipped and digits are read up to the first other character. 4294967295 is
  // the largest 32-bit value and is kept; one more no longer fits and gives 0 instead of wrapping
  // or clamping.
  const std::pair<const char*, UInt32> cases[] = {
      {"", 0}, {"2", 2}, {"007 Bold", 7}, {"  12", 12}, {"x", 0}, {"4294967295", 4294967295u},
      {"4294967296", 0}, {"12345678901", 0}};
  for (auto [id, index] : cases) {
    FontSource s;
    s.SetFaceId(id);
    EXPECT_EQ(s.GetFaceIndex(), index) << id;
  }
}

// A provider that serves one file under any name and can be dropped.
class OneFileProvider : public Filters::iDataProvider {
public:
  // The path asked for is ignored, so a made-up name such as "virtual-name" still leads to a real
  // font.
  std::unique_ptr<Filters::Filter> GetDataForPath(const char* path) override {
    return GetFileDataProvider()->GetDataForPath(kyv_test_fonts::kSansRegular);
  }
};

TEST(FreeTypeLibrary, FaceLookupRemembersSourcesAndReusesFaces) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  FontSource source(kyv_test_fonts::kSansRegular, GetFileDataProvider());
  FontDescription request("Arial", 5);
  request.AddText("Hello");
  // This first call opens the face and records the source under the request, which the lookups
  // below depend on.
  auto face = lib.GetFace(source, request, 10 * 64, 96, nullptr, nullptr);
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->IsSize(10 * 64, 96));
  // The same request again, now by the default source: the remembered source
  // and its live face answer.
  EXPECT_EQ(lib.GetFace(request, 10 * 64, 96), face);
  // A different coverage with m_find_compatible finds the same face.
  FontDescription other("Arial", 5);
  // "World" needs other characters than "Hello", so this request is not equal to the remembered
  // one.
  other.AddText("World");
  other.m_find_compatible = 1;
  EXPECT_EQ(lib.GetFace(other, 10 * 64, 96), face);
  // A request the source cannot cover gets nothing.
  FontDescription cjk("Arial", 5);
  // Liberation Sans has no glyph for U+4E00, so the same source and family name are refused.
  const UInt32 han = 0x4E00;
  cjk.AddCodePoints(&han, 1);
  EXPECT_EQ(lib.GetFace(source, cjk, 10 * 64, 96, nullptr, nullptr), nullptr);
  // The bytes of the opened file count towards the cache total, and this font is larger than
  // 100000 bytes.
  EXPECT_GT(lib.GetDataCacheTotal(), 100000u);

  lib.Forget(request, 1, 1);
  // The remembered source is gone; the live face stays with its source.
  EXPECT_EQ(lib.GetFace(source, request, 10 * 64, 96, nullptr, nullptr), face);
}

TEST(FreeTypeLibrary, SourceWhoseProviderIsGoneIsForgotten) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  auto provider = std::make_shared<OneFileProvider>();
  FontDescription request("Helvetica", 9);
  {
    // The face lives in this inner block so that it is released before the provider; afterwards
    // the remembered source is all that could answer.
    auto face = lib.GetFace(FontSource("virtual-name", provider), request, 64, 72, nullptr, nullptr);
    ASSERT_NE(face, nullptr);
  }
  // This is the last strong reference. The remembered source does not keep its provider alive, so
  // the provider ends here.
  provider.reset();
  // The remembered source lost its provider: it is dropped, and nothing else
  // answers the request.
  EXPECT_EQ(lib.GetFace(request, 64, 72), nullptr);
}

// Nine sizes, 10 to 18 points, give nine faces for eight places. Face 0 is delivered again after
// face 1, so the order from newest becomes 0, 1; faces 2 to 8 then go in front, and face 1 is the
// ninth and drops out.
TEST(FreeTypeLibrary, RecentFacesKeepTheEightLatest) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  auto data = ToData(ReadFile(kyv_test_fonts::kSansRegular));
  // Plain pointers own nothing here; they serve as identities to ask about once the shared pointer
  // of each round is gone.
  std::vector<FreeTypeFace*> faces;
  for (int i = 0; i < 9; ++i) {
    FontDescription request("Liberation Sans", 15);
    auto face = lib.GetFace(FontSource(kyv_test_fonts::kSansRegular, GetFileDataProvider()), request,
                            static_cast<UInt32>((10 + i) * 64), 72, data, nullptr);
    ASSERT_NE(face, nullptr);
    faces.push_back(face.get());
    if (i == 1) {
      // Delivering the first face again moves it to the front.
      FontDescription again("Liberation Sans", 15);
      // No data is passed this time, and the live 10-point face is returned.
      EXPECT_EQ(lib.GetFace(FontSource(kyv_test_fonts::kSansRegular, GetFileDataProvider()), again,
                            10 * 64, 72, nullptr, nullptr).get(),
                faces[0]);
    }
  }
  EXPECT_EQ(lib.GetRecentFaceCount(), 8u);
  EXPECT_TRUE(lib.IsRecent(faces[0]));
  EXPECT_FALSE(lib.IsRecent(faces[1]));
  EXPECT_TRUE(lib.IsRecent(faces[8]));
}

TEST(FreeTypeFace, SharedFaceUnderTheGlobalLockFromSeveralThreads) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  auto lib = GetGlobalLibrary();
  auto face = lib->OpenFaceFromFile(kyv_test_fonts::kSansRegular);
  ASSERT_NE(face, nullptr);
  std::vector<std::thread> threads;
  // Each thread adds to its own element, and the totals are read after the joins.
  std::vector<size_t> counts(3, 0);
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (UInt32 c = 'A'; c <= 'z'; ++c) {
        // The guard has to span the whole step. GetGlyphOutline returns a reference into the
        // cache, and another thread's ClearOutlineCache could destroy that outline before its size
        // is read.
        FreeTypeLockGuard hold;
        face->ClearOutlineCache();
        counts[t] += face->GetGlyphOutline(face->GetGlyphIndex(c)).ops.size();
      }
    });
  }
  for (auto& t : threads) t.join();
  // The threads walk the same 58 codes from 'A' to 'z', so intact outlines give equal sums.
  EXPECT_EQ(counts[0], counts[1]);
  EXPECT_EQ(counts[1], counts[2]);
}

TEST(FreeTypeFace, SymbolCodeMapping) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular);
  EXPECT_EQ(face->MapSymbolCode(0xF041), 0xF041u);
  // A byte-sized code moves into the private-use block: 0xF000 + 0x41. Codes already there, and
  // larger ones such as 0x2022, stay unchanged.
  EXPECT_EQ(face->MapSymbolCode(0x41), 0xF041u);
  EXPECT_EQ(face->MapSymbolCode(0x2022), 0x2022u);
  // The range covers three codes, 0x20 to 0x22. Code 0x21 is one past the start and becomes 0x2190
  // + 1; 0x23 is just outside and falls back to the 0xF000 form.
  const FontSupport::SymbolMappedRange range{0x20, 3, 0x2190};
  face->SetSymbolMap(&range, 1, "Arrows");
  EXPECT_EQ(face->MapSymbolCode(0x21), 0x2191u);
  EXPECT_EQ(face->MapSymbolCode(0x23), 0xF023u);
  EXPECT_TRUE(face->HasCharacter(0x21));
  // With the map set, 'A' is looked up as 0xF041, which this font lacks, although it does have a
  // plain 'A'.
  EXPECT_FALSE(face->HasCharacter('A'));
}

TEST(FreeTypeFace, GlyphRunsBoxesAndRendering) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular, "", 20 * 64, 72);
  const std::vector<ShapedGlyph> glyphs = face->TextToGlyphs("HI");
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].x, 0);
  // The second glyph starts where the first one's advance ends.
  EXPECT_EQ(glyphs[1].x, glyphs[0].advance);
  const BoxI box = face->GetOutlineBox(glyphs.data(), 2, 0, 0);
  EXPECT_GT(box.width, 0);
  // The cap height is 1409 of 2048 units, so at 20 pixels per em the box is about 13.8 pixels
  // high. Boxes are in 1/64 pixel, hence the division.
  EXPECT_NEAR(box.height / 64.0, 20 * 1409.0 / 2048, 1.0);
  EXPECT_LT(box.y, 0);  // y-down frame: the glyphs rise above the baseline

  auto big = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular, "", 40 * 64, 72);
  const ShapedGlyph h = big->TextToGlyphs("H")[0];
  std::vector<UInt8> pixels(80 * 60 * 4, 0);
  SpanTarget target;
  // Row 50 of 60 is the baseline, which leaves ten rows below it for the check that nothing is
  // drawn there.
  target.y_origin = 50;
  target.c0 = 255;
  target.buffer = pixels.data();
  target.width = 80;
  target.height = 60;
  // The stride is in bytes: 80 pixels of 4 bytes make 320, the figure used in the index sums
  // below.
  target.stride = 80 * 4;
  // 4 * 64 moves the glyph 4 pixels to the right, in the same 1/64 units.
  big->RenderGlyphs(&h, 1, 4 * 64, 0, &target);
  // Turns a height above the baseline into a row counted from the top and picks the fourth byte of
  // the pixel. For (8, 5) that is row 45, byte 45 * 320 + 32 + 3 = 14435.
  auto alpha = [&](int x, int y_up) { return pixels[(50 - y_up) * 320 + x * 4 + 3]; };
  // The left stem of H lies at about x = 7..10; the gap between the stems
  // above the bar is empty; nothing is drawn below the baseline.
  EXPECT_EQ(alpha(8, 5), 255);
  // Full coverage blends as (255 * 255 + 128) >> 8.
  EXPECT_EQ(pixels[(50 - 5) * 320 + 8 * 4], 254);
  EXPECT_EQ(alpha(18, 22), 0);
  EXPECT_EQ(alpha(8, -3), 0);
  // Glyph numbers do not depend on size, so the H shaped on the 40-point face can be measured on
  // the 20-point one.
  const BoxI ink = face->GetInkBox(&h, 1, 0, 0);
  EXPECT_GT(ink.width, 8);
  EXPECT_GT(ink.height, 12);
}

}  // namespace

namespace {

// The threads share the library and the font bytes, but each face stays within one thread. No lock
// is taken here, so opening and closing have to be coordinated inside the library.
TEST(FreeTypeLibrary, FacesOpenAndCloseOnSeveralThreads) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  auto lib = GetGlobalLibrary();
  auto data = ToData(ReadFile(kyv_test_fonts::kSansRegular));
  std::vector<std::thread> threads;
  std::vector<int> opened(3, 0);
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto face = lib->OpenFaceFromMemory(data, StringRef(), 12 * 64, 72);
        // The codes run from 'a' to 't', letters that all have outlines, so three threads of 20
        // rounds must count 60.
        opened[t] += face->GetGlyphOutline(face->GetGlyphIndex('a' + i)).has_outline ? 1 : 0;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened[0] + opened[1] + opened[2], 60);
}

}  // namespace

namespace {

// Uses the relabelled font, whose letters still sit at plain byte values while its map claims to
// be a symbol map.
TEST(FreeTypeFace, SymbolCharacterMapFace) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FreeTypeLibrary lib;
  const std::vector<UInt8> bytes = kyv_test_fonts::SymbolFlavouredFont();
  auto face = lib.OpenFaceFromMemory(bytes.data(), static_cast<UInt32>(bytes.size()), "", 12 * 64, 72);
  EXPECT_TRUE(face->HasSymbolCharmap());
  EXPECT_EQ(face->GetSymbolBase(), 0xF000u);
  EXPECT_TRUE(face->HasCharacter(0x41));
  EXPECT_TRUE(face->HasCharacter(0xF041));
  // Symbol codes and their private-use forms reach the same glyph.
  EXPECT_NE(face->GetGlyphIndex(0x41), 0u);
  // The font stores this glyph under 0x41 and has no entry at 0xF041, so the lookup must bring
  // both codes together.
  EXPECT_EQ(face->GetGlyphIndex(0xF041), face->GetGlyphIndex(0x41));
  const std::vector<ShapedGlyph> run = face->TextToGlyphs("AB");
  ASSERT_EQ(run.size(), 2u);
  // Glyph 0 is the missing-glyph box; shaping text must use the symbol lookup as well, or it would
  // end up there.
  EXPECT_NE(run[0].glyph, 0);
  EXPECT_GT(run[1].x, 0);
}

}  // namespace
