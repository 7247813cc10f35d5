// WMF records translated into EMF records: header, object slots, the y
// flip, bounds, record sizes, and records that run past their data.
#include "EMF2PDF/WMF2EMF.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EMF2PDF/EMF2PDF_Base.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include <tuple>
#include <memory>
#include <string>
#include "support/MetafileBuilder.h"

namespace kyv {
namespace PDF {
namespace EMF {
namespace {

using testing::WmfBuilder;

// One EMF record seen in place. I32 takes offsets from the start of the record, so the first field
// after type and size is at 8. It copies the four bytes out instead of casting, because p need not
// be aligned for an Int32.
struct Record {
  UInt32 type, size;
  const UInt8* p;
  Int32 I32(size_t off) const {
    Int32 v;
    std::memcpy(&v, p + off, 4);
    return v;
  }
};

// Each record's p points into bytes, so the two belong together: a copy of this struct would still
// point into the buffer of the one it was copied from. H32 reads at offsets from the start of the
// file, which are also offsets into the EMF header. Body needs at least two records, since it
// starts at begin() + 2.
struct Translated {
  std::vector<UInt8> bytes;
  std::vector<Record> records;
  const UInt8* Header() const { return bytes.data(); }
  Int32 H32(size_t off) const {
    Int32 v;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
  }
  // The records after the header and the viewport record.
  std::vector<Record> Body() const { return {records.begin() + 2, records.end()}; }
};

// Converts the builder's bytes, then splits the result by following each record's own size field.
// The walk ends once fewer than 8 bytes remain, as a type and a size no longer fit.
Translated Translate(const WmfBuilder& w) {
  Translated t;
  WMF2EMF conv(w.Bytes().data(), w.Bytes().size());
  t.bytes = conv.Convert();
  for (size_t off = 0; off + 8 <= t.bytes.size();) {
    Record r;
    std::memcpy(&r.type, &t.bytes[off], 4);
    std::memcpy(&r.size, &t.bytes[off + 4], 4);
    r.p = &t.bytes[off];
    t.records.push_back(r);
    // A size below 8 cannot cover the record's own type and size, and a zero would keep the loop
    // at the same offset for ever. The record is stored before the check, so a test can still see
    // it.
    if (r.size < 8) break;
    off += r.size;
  }
  return t;
}

// The rectangle's parameters run bottom, right, top, left, so {50, 100, 0, 0} is 100 wide and 50
// high. Header offsets used here: 32 and 36 are the frame's right and bottom in hundredths of a
// millimetre, 48 the byte count, 52 the record count, 72 and 76 the device size in pixels, and 80
// its width in millimetres.
TEST(WMF2EMF, HeaderAndFrame) {
  const Translated t = Translate(WmfBuilder().Rec(0x041B, {50, 100, 0, 0}).Eof());
  ASSERT_GE(t.records.size(), 4u);
  EXPECT_EQ(t.records[0].type, 1u);
  EXPECT_EQ(t.records[0].size, 108u);
  EXPECT_EQ(t.H32(72), 16384);
  EXPECT_EQ(t.H32(76), 16384);
  EXPECT_EQ(t.H32(80), 289);  // nearest(16384 / 1440 * 25.4)
  EXPECT_EQ(t.records[1].type, 11u);
  // A 100 x 50 drawing without placeable header or window extent.
  EXPECT_EQ(t.H32(32), 25400);
  EXPECT_EQ(t.H32(36), 12700);
  EXPECT_EQ(t.H32(48), static_cast<Int32>(t.bytes.size()));
  EXPECT_EQ(t.H32(52), static_cast<Int32>(t.records.size()));
  // A placeable header's Inch sets the millimetres.
  const Translated p = Translate(WmfBuilder(576, 0, 0, 576, 288).Eof());
  EXPECT_EQ(p.H32(80), 722);  // nearest(16384 / 576 * 25.4) = nearest(722.49)
}

// A WMF object has no index of its own: it takes the lowest free slot, and later records refer to
// that slot. The EMF index is the slot plus one, because EMF keeps index 0 for the metafile
// itself. In the second case the pens take slots 0 and 1, slot 0 is freed, the first brush takes
// it again and the second gets slot 2, which is index 3.
TEST(WMF2EMF, ObjectSlotsTakeTheSmallestFreeOne) {
  struct Case {
    const char* label;
    std::vector<std::pair<UInt16, std::vector<Int16>>> records;
    Int32 last_index;
  };
  const std::vector<Int16> pen = {0, 1, 0, 0, 0};
  const std::vector<Int16> brush = {0, 0, 0, 0};
  const Case cases[] = {
      {"deleted slot reused", {{0x02FA, pen}, {0x02FA, pen}, {0x01F0, {0}}, {0x02FC, brush}}, 1},
      {"then the next new slot", {{0x02FA, pen}, {0x02FA, pen}, {0x01F0, {0}}, {0x02FC, brush}, {0x02FC, brush}}, 3},
      {"a palette takes a slot", {{0x02FA, pen}, {0x00F7, {0, 0}}, {0x02FA, pen}}, 3},
      {"a region takes a slot", {{0x02FA, pen}, {0x06FF, {0, 0}}, {0x02FA, pen}}, 3},
  };
  for (const Case& c : cases) {
    WmfBuilder w;
    for (const auto& [f, params] : c.records) {
      // A WMF record gives its size in 16-bit words, counting the two words of the size and the
      // one of the function: a pen with 5 parameters is 8 words.
      w.U32(static_cast<UInt32>(3 + params.size()));
      w.U16(f);
      for (Int16 v : params) w.U16(static_cast<UInt16>(v));
    }
    const Translated t = Translate(w.Eof());
    // Only pen (38) and brush (39) creations are looked at, so a palette or region shows itself
    // through the gap it leaves in the numbering. The value stays -1 if neither kind was written.
    Int32 last = -1;
    for (const Record& r : t.Body())
      if (r.type == 38 || r.type == 39) last = r.I32(8);
    EXPECT_EQ(last, c.last_index) << c.label;
  }
}

// WMF parameters come y first, so this is an extent of 500 by -500 and a line to (10, 20). The
// extent passes through unchanged as record 9, while the y of the LINETO (54) is negated to -20.
TEST(WMF2EMF, NegativeWindowExtentFlipsY) {
  const Translated t = Translate(WmfBuilder().Rec(0x020C, {-500, 500}).Rec(0x0213, {20, 10}).Eof());
  const std::vector<Record> body = t.Body();
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(body[0].type, 9u);
  EXPECT_EQ(body[0].I32(12), -500);
  EXPECT_EQ(body[1].type, 54u);
  EXPECT_EQ(body[1].I32(8), 10);
  EXPECT_EQ(body[1].I32(12), -20);
}

TEST(WMF2EMF, RecordTranslations) {
  struct Case {
    const char* label;
    WmfBuilder wmf;
    UInt32 type;  // 0: no record besides EOF
    UInt32 size;
    std::vector<std::pair<size_t, Int32>> fields;
  };
  std::vector<Case> cases;
  // The first two words are the raster operation, low word first (0x00F00021, PATCOPY), then
  // height, width, y and x. The result is a RECTANGLE (43) with left, top, right and bottom at 8
  // to 20: a height of 4 with a width of 10 gives a top of 2, while the 6 x 6 case below keeps its
  // 6.
  cases.push_back({"PATBLT halves the height", WmfBuilder().Rec(0x061D, {0x21, 0xF0, 4, 10, 0, 0}), 43, 24,
                   {{8, 0}, {12, 2}, {16, 10}, {20, 0}}});
  cases.push_back({"PATBLT square stays", WmfBuilder().Rec(0x061D, {0x21, 0xF0, 6, 6, 0, 0}), 43, 24,
                   {{12, 6}, {16, 6}}});
  cases.push_back({"PATBLT is flipped with the rest",
                   WmfBuilder().Rec(0x020C, {-100, 100}).Rec(0x061D, {0x21, 0xF0, 4, 10, 0, 0}), 43, 24,
                   {{12, -2}, {20, 0}}});
  // The string is padded to whole words, so 5 characters fill three words and y and x follow them.
  // The SMALLTEXTOUT record has 36 fixed bytes and one byte per character, rounded up to a
  // multiple of four: 41 becomes 44, and 4 characters give exactly 40.
  cases.push_back({"TEXTOUT of 5 characters", WmfBuilder().Rec(0x0521, {5, 0x6548, 0x6C6C, 0x006F, 7, 3}), 108,
                   44, {{8, 3}, {12, 7}, {16, 5}}});
  cases.push_back({"TEXTOUT of 4 characters", WmfBuilder().Rec(0x0521, {4, 0x6548, 0x6C6C, 7, 3}), 108, 40, {}});
  // Were the four rectangle words not skipped, they would be taken for the string. The size is 76
  // fixed bytes plus two UTF-16 characters.
  cases.push_back({"EXTTEXTOUT 0x10 reads a rectangle",
                   WmfBuilder().Rec(0x0A32, {7, 3, 2, 0x10, 1, 2, 30, 40, 0x6948}), 84, 80,
                   {{8, 1}, {12, 2}, {16, 30}, {20, 40}, {36, 3}, {40, 7}, {44, 2}}});
  cases.push_back({"DIBBITBLT PATCOPY without bitmap",
                   WmfBuilder().Rec(0x0940, {0x21, 0xF0, 0, 0, 0, 20, 30, 5, 6}), 76, 100,
                   {{24, 6}, {28, 5}, {32, 30}, {36, 20}}});
  // SRCCOPY needs source pixels, so without a bitmap there is nothing to draw, unlike the PATCOPY
  // above, which needs only the brush.
  cases.push_back({"BITBLT without bitmap", WmfBuilder().Rec(0x0922, {0x20, 0xCC, 0, 0, 0, 10, 10, 0, 0}), 0, 0, {}});
  cases.push_back({"POLYLINE past its record is dropped", WmfBuilder().Rec(0x0325, {50, 1, 2, 3, 4}), 0, 0, {}});
  // The size is 8 bytes of type and size, 16 of bounds, 4 of count and two points of 4 bytes each.
  // The bounds at 8 to 20 are computed from the points.
  cases.push_back({"POLYLINE", WmfBuilder().Rec(0x0325, {2, 1, 2, 30, 40}), 87, 36,
                   {{8, 1}, {12, 2}, {16, 30}, {20, 40}, {24, 2}}});
  for (const Case& c : cases) {
    // Eof appends to the builder and the cases are const, so it works on a copy.
    const Translated t = Translate(Case(c).wmf.Eof());
    const std::vector<Record> body = t.Body();
    if (c.type == 0) {
      ASSERT_EQ(body.size(), 1u) << c.label;
      EXPECT_EQ(body[0].type, 14u) << c.label;
      continue;
    }
    const Record* found = nullptr;
    for (const Record& r : body)
      if (r.type == c.type) found = &r;
    ASSERT_NE(found, nullptr) << c.label;
    EXPECT_EQ(found->size, c.size) << c.label;
    for (const auto& [off, v] : c.fields) EXPECT_EQ(found->I32(off), v) << c.label << " @" << off;
  }
}

TEST(WMF2EMF, CountsRecognisedRecordsOnly) {
  // SETMAPMODE is recognised without output; ESCAPE is not recognised.
  const Translated t = Translate(WmfBuilder().Rec(0x0103, {8}).Rec(0x0626, {1, 0}).Eof());
  // The header counts four records although the stream holds three, so this field cannot stand in
  // for the number of records actually written.
  EXPECT_EQ(t.H32(52), 4);  // header, viewport, SETMAPMODE, EOF
  EXPECT_EQ(t.Body().size(), 1u);
}

// The rectangle before the bad record must survive, and the one after it must not appear: with no
// usable size there is no way to tell where the next record starts.
TEST(WMF2EMF, OverrunningRecordEndsTheTranslation) {
  WmfBuilder w;
  w.Rec(0x041B, {50, 100, 0, 0});
  w.U32(0x7FFFFFFF);  // a record claiming far more words than remain
  w.U16(0x041B);
  w.U16(0), w.U16(0), w.U16(0), w.U16(0);
  w.Rec(0x041B, {60, 100, 0, 0});
  const Translated t = Translate(w.Eof());
  int rectangles = 0;
  for (const Record& r : t.Body()) rectangles += r.type == 43;
  EXPECT_EQ(rectangles, 1);
}

TEST(WMF2EMF, StretchBltBecomesStretchDIBits) {
  // META_STRETCHBLT with a 1 x 1 24-bit DIB.
  std::vector<UInt8> params;
  // Appends a word low byte first. The cast to UInt16 makes the shift work on the bit pattern of a
  // negative value too.
  auto p16 = [&](Int16 v) { params.push_back(UInt8(v)), params.push_back(UInt8(UInt16(v) >> 8)); };
  p16(0x0020), p16(0x00CC);  // SRCCOPY
  for (Int16 v : {1, 1, 0, 0, 10, 10, 0, 0}) p16(v);
  // 40 bytes of BITMAPINFOHEADER and one row of pixels: three bytes of colour padded to four. The
  // bytes set below are blue, green and red, so the pixel is red.
  const UInt8 dib[44] = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
  params.insert(params.end(), dib, dib + 44);
  params[params.size() - 4] = 0, params[params.size() - 3] = 0, params[params.size() - 2] = 255;
  const Translated t = Translate(WmfBuilder().RawRec(0x0B23, params).Eof());
  const std::vector<Record> body = t.Body();
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].type, 81u);
  EXPECT_EQ(body[0].I32(72), 10);  // destination width
}

TEST(WMF2EMF, TextDecodesInTheFontsCharacterSet) {
  // A Shift-JIS font (character set 128) and the bytes 0x82 0xA0: one
  // character, U+3042; a Western font keeps single bytes (0xE9 is U+00E9).
  for (const auto& [charset, bytes, want] :
       {std::make_tuple(128, 0xA082, "<3042>"), std::make_tuple(0, 0x00E9, "<00E9>")}) {
    WmfBuilder w(1440, 0, 0, 1440, 720);
    // The character set is the high byte of the seventh word, after the strikeout flag. 128 << 8
    // is 0x8000, which becomes negative as an Int16 but keeps its bits.
    w.Rec(0x02FB, {-200, 0, 0, 0, 400, 0, Int16(charset << 8), 0, 0, 0x41});
    w.Rec(0x012D, {0});
    // The count is in bytes, not characters: 2 for the single Shift-JIS character. 0xA082 is
    // stored low byte first and so gives 0x82, 0xA0.
    w.Rec(0x0A32, {100, 100, Int16(charset == 128 ? 2 : 1), 0, Int16(bytes)});
    const std::vector<UInt8> data = w.Eof().Bytes();
    PDFDoc doc;
    SDF::Obj* form = DrawMetafileForm(doc, data.data(), data.size());
    ASSERT_NE(form, nullptr);
    std::unique_ptr<Filters::Filter> f = form->GetDecodedStream();
    Filters::FilterReader r(f.get());
    std::vector<UInt8> text;
    r.ReadAll(text);
    const std::string content(text.begin(), text.end());
    EXPECT_NE(content.find(want), std::string::npos) << charset << "\n" << content;
  }
}

// The brush takes slot 0 and the pen slot 1, which the two select records name. Pen style 5 is the
// null pen, so no outline touches the probed colours.
TEST(WMF2EMF, TranslatedPictureDraws) {
  // A placeable WMF, 1 inch by half an inch at 1440 units per inch, a red
  // rectangle over its left half.
  const std::vector<UInt8> bytes = WmfBuilder(1440, 0, 0, 1440, 720)
                                       .Rec(0x020B, {0, 0})
                                       .Rec(0x020C, {720, 1440})
                                       .Rec(0x02FC, {0, 0x00FF, 0, 0})
                                       .Rec(0x012D, {0})
                                       .Rec(0x02FA, {5, 0, 0, 0, 0})
                                       .Rec(0x012D, {1})
                                       .Rec(0x041B, {720, 720, 0, 0})
                                       .Eof()
                                       .Bytes();
  Rect frame;
  ASSERT_TRUE(GetMetafileFrame(bytes.data(), bytes.size(), frame));
  EXPECT_DOUBLE_EQ(frame.x2, 72);
  EXPECT_DOUBLE_EQ(frame.y2, 36);
  PDFDoc doc;
  Page page = doc.PageCreate(Rect(0, 0, 200, 100));
  doc.PagePushBack(page);
  EMF2PDF_Base front(doc);
  EMF2PDF_Options options;
  // The box has the picture's 2:1 shape, so the rectangle covers x from 0 to 100. At 72 dpi a
  // point is a pixel, which puts the probes at 50 and 150 in the middle of each half.
  options.m_targetBox = Rect(0, 0, 200, 100);
  front.ConvertBytes(page, bytes.data(), bytes.size(), options);
  PDFDraw draw(72);
  Int32 w, h, stride;
  double dpi;
  const UChar* px = draw.GetBitmap(page, w, h, stride, dpi, PDFDraw::kRGB);
  auto rgb = [&](int x, int y) {
    const UChar* p = px + y * stride + 3 * x;
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(rgb(50, 50), 0xFF0000);
  EXPECT_EQ(rgb(150, 50), 0xFFFFFF);
}

}  // namespace
}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
