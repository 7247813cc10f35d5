/*
 * Records drawing calls into a flat array of units, replays that array into handlers and checks
 * that the same calls come out. An element is a head unit, holding its kind and a lead integer,
 * followed by payload units; replay derives the size from the head and steps from one element to
 * the next. ContentBufferSink does the recording, and CallLog turns the calls it receives into
 * strings for comparison. Plain recordings keep pointers to glyphs and picture data, so the
 * caller's memory must outlive replay, while value-types recordings carry copies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FontSupport/FontDescription.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "CallLog.h"
#include "LayoutAssert.h"

using namespace kyv;
using namespace kyv::Layout;
using kyv::Layout::testing::CallLog;

namespace {

// The geometry is fixed, so tests vary the stops alone. GradientRebuildsStopsAtBothEnds relies on
// m_geom[2] being 30.
Gradient MakeGradient(std::vector<GradientStop> stops) {
  Gradient g;
  g.m_type = eGradientLinear;
  g.m_geom[0] = 1;
  g.m_geom[1] = 2;
  g.m_geom[2] = 30;
  g.m_geom[3] = 40;
  g.m_stops = std::move(stops);
  return g;
}

// One table row: record makes a single call, units is the full element size with its head, and
// lead is the integer expected in the head. Since record is a plain function pointer, the lambdas
// in the table cannot capture anything.
struct SizeCase {
  const char* name;
  void (*record)(ContentBufferSink&);
  UInt32 units;
  Int32 kind;
  Int32 lead;
};

// Lives at namespace scope so that captureless lambdas can name it.
const Int32 kDash3[] = {10, 20, 30};

// A unit holds two 32-bit values, so a cubic with six coordinates takes 1 + 3 = 4 units. The lead
// integer depends on the kind: a subtype for shape properties, a byte count for comments and
// traces, an entry count for dashes, the whole size for text styles and links. A gradient's lead
// is its size less the head, and a middle stop adds two units.
const SizeCase kSizeCases[] = {
    {"move", [](ContentBufferSink& s) { s.MoveBy(1, 2); }, 2, eMoveRelative, 0},
    {"line", [](ContentBufferSink& s) { s.LineBy(1, 2); }, 2, eLineRelative, 0},
    {"cubic", [](ContentBufferSink& s) { s.CurveBy({1, 2, 3, 4, 5, 6}); }, 4, eCubicRelative, 0},
    {"quadratic", [](ContentBufferSink& s) { s.QuadCurveBy({1, 2, 3, 4}); }, 3, eQuadraticRelative, 0},
    {"arc", [](ContentBufferSink& s) { s.ArcBy({4, 5, 6, 7, 0.5, eCCWSmall}); }, 4, eArcRelative, 4},
    {"close", [](ContentBufferSink& s) { s.ClosePath(); }, 1, eClosePath, 0},
    {"rectangle", [](ContentBufferSink& s) { s.Rect(1, 2, 3, 4); }, 3, eRectangle, 0},
    {"width", [](ContentBufferSink& s) { s.SetLineWidth(7); }, 2, eShapeProperty, eStrokeWidth},
    {"stroke colour", [](ContentBufferSink& s) { s.SetStrokeColor(0xFF00FF00u); }, 2, eShapeProperty, eStrokeColor},
    {"fill colour", [](ContentBufferSink& s) { s.SetFillColor(1); }, 2, eShapeProperty, eFillColor},
    {"start cap", [](ContentBufferSink& s) { s.SetLineCap(2); }, 2, eShapeProperty, eLineStartCap},
    {"end cap", [](ContentBufferSink& s) { s.SetLineCapAlt(2); }, 2, eShapeProperty, eLineEndCap},
    {"join", [](ContentBufferSink& s) { s.SetLineJoin(3); }, 2, eShapeProperty, eLineJoinStyle},
    {"miter", [](ContentBufferSink& s) { s.SetMiterLimit(4.5); }, 2, eShapeProperty, eMiterLimit},
    {"winding", [](ContentBufferSink& s) { s.SetFillRule(2); }, 2, eShapeProperty, eWindingRule},
    {"blend", [](ContentBufferSink& s) { s.SetBlendMode(3); }, 2, eShapeProperty, eBlendMode},
    {"two-stop gradient",
     [](ContentBufferSink& s) { s.SetFillGradient(MakeGradient({{0, 1}, {1, 2}})); }, 7, eGradientFill, 6},
    {"three-stop gradient",
     [](ContentBufferSink& s) { s.SetStrokeGradient(MakeGradient({{0, 1}, {0.5, 3}, {1, 2}})); }, 9,
     eGradientStroke, 8},
    {"dash of three", [](ContentBufferSink& s) { s.SetDashPattern(kDash3, 3); }, 3, eDashArray, 3},
    {"solid dash", [](ContentBufferSink& s) { s.SetDashPattern(nullptr, 0); }, 1, eDashArray, 0},
    {"text style, 5-byte face",
     [](ContentBufferSink& s) {
       // Faces of 5 and 8 bytes give the same 7 units, whereas a link below grows with its text.
       TextStyleRecord st;
       st.face = StringRef("Arial");
       s.SetTextStyle(st);
     },
     7, eTextStyle, 7},
    {"text style, 8-byte face",
     [](ContentBufferSink& s) {
       TextStyleRecord st;
       st.face = StringRef("Courier!");
       s.SetTextStyle(st);
     },
     7, eTextStyle, 7},
    {"glyphs by pointer",
     [](ContentBufferSink& s) {
       // Static because the sink stores the address and not the glyphs. The size is therefore 3
       // whatever the glyph count.
       static const FT::cGlyphPos g[2] = {};
       s.DrawGlyphs(g, 2);
     },
     3, eGlyphArray, 3},
    {"begin page", [](ContentBufferSink& s) { s.BeginPage(100, 200); }, 2, eBeginPage, 0},
    {"end page", [](ContentBufferSink& s) { s.EndPage(); }, 1, eEndPage, 0},
    {"bounding box", [](ContentBufferSink& s) { s.OnBoundingBox(1, 2, 3, 4, 8); }, 3, eBoundingBox, 8},
    {"link, no text", [](ContentBufferSink& s) { s.AddLink(LinkDescription()); }, 3, eLink, 3},
    {"link, 4 bytes",
     [](ContentBufferSink& s) {
       LinkDescription l;
       l.m_text = "abcd";
       s.AddLink(l);
     },
     4, eLink, 4},
    {"link, 5 bytes",
     [](ContentBufferSink& s) {
       // The text follows a 32-bit length in the same unit. Four characters fill that unit; the
       // fifth opens another, which takes the link from 4 units to 5.
       LinkDescription l;
       l.m_text = "abcde";
       s.AddLink(l);
     },
     5, eLink, 5},
    {"begin doc", [](ContentBufferSink& s) { s.BeginDocument(); }, 1, eBeginDoc, 0},
    {"end doc", [](ContentBufferSink& s) { s.EndDocument(); }, 1, eEndDoc, 0},
    {"comment", [](ContentBufferSink& s) { s.OnSignal("{{URL}}x"); }, 2, eComment, 8},
    {"trace", [](ContentBufferSink& s) { s.OnNamedPosition("123456789"); }, 3, eTrace, 9},
    {"nesting", [](ContentBufferSink& s) { s.OnValue(-5); }, 1, eNesting, -5},
    {"ref position", [](ContentBufferSink& s) { s.SetFloatRect(0x405, {1, 2, 3, 4}); }, 3, eRefPosition, 0x405},
    {"internal data", [](ContentBufferSink& s) { s.OnLayoutRecord(MakeInternalData(2, 1, 2)); }, 3, eInternalData, 2},
    {"begin region", [](ContentBufferSink& s) { s.BeginStructure("<<Table::"); }, 3, eBeginRegion, 9},
    {"end region", [](ContentBufferSink& s) { s.EndStructure(""); }, 1, eEndRegion, 0},
    {"resource", [](ContentBufferSink& s) { s.AddNamedElements("ab", "cdefghijk"); }, 5, eResource, 24},
    {"clipping path",
     [](ContentBufferSink& s) {
       // A whole rectangle element: the head and two payload units left at zero.
       uStreamContent path[3] = {};
       path[0].m_op_and_int = {eRectangle, 0};
       s.SetClipPath(path, 3);
     },
     4, eClippingPath, 3},
    {"push clipping path",
     [](ContentBufferSink& s) {
       // A move is a head and one payload unit, so two units form a complete path.
       uStreamContent path[2] = {};
       path[0].m_op_and_int = {eMoveRelative, 0};
       s.BeginClipGroup("clip", path, 2);
     },
     5, ePushClippingPath, 3},
    {"pop clipping path", [](ContentBufferSink& s) { s.EndClipGroup("clip"); }, 2, ePopClippingPath, 4},
    {"push transform, 1-byte name",
     [](ContentBufferSink& s) { s.BeginTransformGroup("T", Common::Matrix2D()); }, 8, ePushTransform, 1},
    {"pop transform", [](ContentBufferSink& s) { s.EndTransformGroup("T"); }, 2, ePopTransform, 1},
    {"push depth", [](ContentBufferSink& s) { s.PushOffset(2.5, true); }, 2, ePushDepthLevel, 1},
    {"pop depth", [](ContentBufferSink& s) { s.PopOffset(2.5, false); }, 2, ePopDepthLevel, 0},
    {"reference clip", [](ContentBufferSink& s) { s.PushReferenceClippingPath("ab", 1, 2, 3, 4); }, 5,
     ePushReferenceClippingPath, 3},
    {"footnote reference", [](ContentBufferSink& s) { s.AddReference(7, 9); }, 2, eFootnoteReference, 9},
};

TEST(RecordedContent, EveryOperationRecordsItsUnitsAndLeadInteger) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.name);
    ContentBufferSink sink;
    c.record(sink);
    // A count mismatch ends the whole test, so later rows are not tried; it also keeps the
    // following lines from reading a head that was not recorded.
    ASSERT_EQ(sink.GetElementCount(), c.units);
    EXPECT_EQ(sink.ElementAt(0)->m_op_and_int.m_element_type, c.kind);
    EXPECT_EQ(sink.ElementAt(0)->m_op_and_int.m_int, c.lead);
    // ElementSize works from the head alone. Replay steps by that size, so it has to agree with
    // what the sink wrote.
    EXPECT_EQ(ElementSize(sink.ElementAt(0)), static_cast<Int64>(c.units));
  }
}

TEST(RecordedContent, KindsHaveDisplayNames) {
  EXPECT_STREQ(ElementTypeName(eMoveRelative), "move");
  EXPECT_STREQ(ElementTypeName(ePushReferenceClippingPath), "push reference clipping path");
  // 0 and 41 are the nearest values on either side of the valid kinds.
  EXPECT_STREQ(ElementTypeName(0), "invalid");
  EXPECT_STREQ(ElementTypeName(41), "invalid");
}

// Drives the same calls into any handler.
void DriveAll(iContentHandler& h, const FT::cGlyphPos* glyphs) {
  // These first seven calls are the path calls. BasicAndPathReplaysSkipHigherKinds counts on their
  // number and order, so a path call added to this function changes its expected 13 entries.
  h.MoveBy(10, 20);
  h.LineBy(30, 0);
  h.CurveBy({1, 2, 3, 4, 5, 6});
  h.QuadCurveBy({7, 8, 9, 10});
  h.ArcBy({400, 300, 800, 0, 0.25, eCWSmall});
  h.ClosePath();
  h.Rect(1, 2, 3, 4);
  h.SetLineWidth(40);
  h.SetStrokeColor(0xFF112233u);
  h.SetFillColor(0x80FFFFFFu);
  h.SetLineCap(eLineCapRound);
  h.SetLineCapAlt(eLineCapSquare);
  h.SetLineJoin(eLineJoinBevel);
  h.SetMiterLimit(10);
  h.SetDashPattern(kDash3, 3);
  h.SetFillRule(eWindingEvenOdd);
  h.SetBlendMode(eBlendMode);
  // The end stops sit at 0 and 1 because replay puts them there whatever was recorded. The stop at
  // 0.3 checks that a middle position is kept.
  h.SetFillGradient(MakeGradient({{0, 1}, {0.3, 5}, {1, 2}}));
  h.SetStrokeGradient(MakeGradient({{0, 1}, {1, 2}}));
  h.OnSignal("{{PotentialParaBreak}}");
  h.BeginStructure("<<H1::>>");
  TextStyleRecord style;
  style.size = 480;
  style.face = StringRef("Helvetica Neue");
  h.SetTextStyle(style);
  // A plain sink keeps this pointer, so the caller's array has to live until replay is done.
  h.DrawGlyphs(glyphs, 2);
  h.OnBoundingBox(-1, -2, 3, 4, 2);
  h.OnValue(3);
  h.EndStructure("<<H1::>>");
  h.BeginPage(23800, 33600);
  LinkDescription link;
  link.m_values[0] = 5;
  link.m_text = "https://example.org/";
  h.AddLink(link);
  h.BeginTransformGroup("rot", Common::Matrix2D(2, 0, 0, 2, 7, 8));
  h.EndTransformGroup("rot");
  h.AddNamedElements("name", "data");
  h.OnNamedPosition("here");
  h.SetFloatRect(16, {1, 2, 3, 4});
  h.OnLayoutRecord(MakeInternalData(1, 77, 88));
  h.AddReference(3, 4);
  h.PushOffset(1.5, true);
  h.PopOffset(1.5, true);
  // The reference clip is closed by EndClipGroup under the same name.
  h.PushReferenceClippingPath("ref", 1, 2, 3, 4);
  h.EndClipGroup("ref");
  h.EndPage();
  h.BeginDocument();
  h.EndDocument();
}

// One log receives the calls directly, the other by way of a recording, and both must hold the
// same strings in the same order. AddElements returns the number of units consumed, which equals
// the full count when nothing is left over.
TEST(RecordedContent, ReplayReproducesEveryCall) {
  const FT::cGlyphPos glyphs[2] = {{0, 0, 36, 500, 'A', 0}, {500, 0, 37, 480, 'B', 0}};
  CallLog direct;
  DriveAll(direct, glyphs);
  ContentBufferSink sink;
  DriveAll(sink, glyphs);
  CallLog replayed;
  EXPECT_EQ(replayed.AddElements(sink.ElementAt(0), sink.GetElementCount()), sink.GetElementCount());
  EXPECT_EQ(replayed.calls, direct.calls);
}

TEST(RecordedContent, BasicAndPathReplaysSkipHigherKinds) {
  const FT::cGlyphPos glyphs[2] = {};
  ContentBufferSink sink;
  DriveAll(sink, glyphs);
  CallLog basic;
  basic.AddBasicElements(sink.ElementAt(0), sink.GetElementCount());
  for (const std::string& c : basic.calls) {
    // rfind with position 0 can match just at the start of the string, so this is a prefix test.
    EXPECT_NE(c.rfind("page", 0), 0u);
    EXPECT_NE(c.rfind("link", 0), 0u);
  }
  // The recording also holds styles, text and page elements; a path replay steps over them.
  // Entries 0 to 5 are the single path calls, and the rectangle's seven follow.
  CallLog path;
  path.AddPathElements(sink.ElementAt(0), sink.GetElementCount());
  ASSERT_EQ(path.calls.size(), 13u);  // six path calls; the rectangle decomposes into seven
  EXPECT_EQ(path.calls[0], "move 10 20");
  EXPECT_EQ(path.calls[5], "close");
}

TEST(RecordedContent, GradientRebuildsStopsAtBothEnds) {
  ContentBufferSink sink;
  // The stops at 0.2 and 0.9 come back at 0 and 1: the first and last positions are not kept, so a
  // gradient is taken to span its whole range.
  sink.SetFillGradient(MakeGradient({{0.2, 1}, {0.9, 2}}));
  struct Capture : CallLog {
    Gradient g;
    void SetFillGradient(const Gradient& x) override { g = x; }
  } cap;
  cap.AddElements(sink.ElementAt(0), sink.GetElementCount());
  ASSERT_EQ(cap.g.m_stops.size(), 2u);
  EXPECT_EQ(cap.g.m_stops[0].position, 0.0);
  EXPECT_EQ(cap.g.m_stops[1].position, 1.0);
  EXPECT_EQ(cap.g.m_geom[2], 30);
}

TEST(RecordedContent, RectangleReplaysAsOneCallWhateverItsLeadInteger) {
  uStreamContent el[3] = {};
  // The lead of 12345 must be ignored, since a rectangle's size of 3 follows from its kind. Taken
  // as a size, it would run far past the array.
  el[0].m_op_and_int = {eRectangle, 12345};
  el[1].m_i32[0] = 5;
  el[2].m_i32[1] = 9;
  struct Rects : CallLog {
    int rects = 0;
    void Rect(Int32, Int32, Int32, Int32) override { ++rects; }
  } h;
  h.AddElements(el, 3);
  EXPECT_EQ(h.rects, 1);
  // An empty log shows that Rect was called as such and not broken into moves and lines.
  EXPECT_TRUE(h.calls.empty());
}

TEST(RecordedContent, TransformNameLosesItsZeroPadding) {
  ContentBufferSink sink;
  // The ten name bytes are padded with zeros to 16, or two units. With the head and six units for
  // the matrix that makes 9, one more than for a one-letter name. The padding must not show up in
  // the name.
  sink.BeginTransformGroup("ABCDEFGHIJ", Common::Matrix2D());
  CallLog log;
  log.AddElements(sink.ElementAt(0), sink.GetElementCount());
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], "transform ABCDEFGHIJ 1.000000 0.000000");
  EXPECT_EQ(sink.GetElementCount(), 9u);
}

// A shape property with a subtype that has no setter is stepped over silently. This differs from
// an unknown element kind, which asserts.
TEST(RecordedContent, ShapePropertyDashStyleAndUnknownSubtypesReplayAsNothing) {
  for (Int32 sub : {6, 11, 0, -3}) {
    uStreamContent el[2] = {};
    el[0].m_op_and_int = {eShapeProperty, sub};
    CallLog log;
    log.AddElements(el, 2);
    EXPECT_TRUE(log.calls.empty()) << sub;
  }
}

TEST(RecordedContent, GlyphArraysReplayByPointerOrFromTheCopy) {
  auto glyphs = std::make_unique<FT::cGlyphPos[]>(2);
  glyphs[0].glyph = 11;
  glyphs[1].glyph = 12;
  ContentBufferSink plain;
  ValueTypesContentBufferSink values;
  plain.DrawGlyphs(glyphs.get(), 2);
  values.DrawGlyphs(glyphs.get(), 2);
  EXPECT_EQ(plain.GetElementCount(), 3u);
  // The value-types sink appends the glyphs after the usual three units, at three units a glyph.
  EXPECT_EQ(values.GetElementCount(), 3u + 6u);
  {
    struct Ptr : CallLog {
      const FT::cGlyphPos* seen = nullptr;
      void DrawGlyphs(const FT::cGlyphPos* g, UInt32) override { seen = g; }
    } h;
    // Runs before the array is released, because the plain recording still points at it. The
    // handler gets the caller's own address back.
    h.AddElements(plain.ElementAt(0), plain.GetElementCount());
    EXPECT_EQ(h.seen, glyphs.get());
  }
  glyphs.reset();  // the value-types recording no longer needs the caller's array
  CallLog log;
  log.AddElements(values.ElementAt(0), values.GetElementCount());
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], "glyphs 11 12");
}

TEST(RecordedContent, ValueTypesRecordingKeepsPictureBytes) {
  // Nine bytes do not fill whole units, so the length has to be recorded for the data to come back
  // without padding.
  auto bytes = std::make_unique<std::string>("PNGDATA!!");
  ImageFill image;
  image.data = reinterpret_cast<const UInt8*>(bytes->data());
  image.length = static_cast<UInt32>(bytes->size());
  image.width = 400;
  image.height = 200;
  image.flags = ImageFill::kOpacity | ImageFill::kTiles;
  image.opacity = 0.5;
  image.tiles_x = -2;
  image.tiles_y = 3;
  ValueTypesContentBufferSink values;
  ContentBufferSink plain;
  values.DrawPicture(image);
  plain.DrawPicture(image);
  // The copying sink stores null in place of the pointer and sets kDataCopied, which tells replay
  // to find the bytes inside the recording. The plain sink keeps the pointer and leaves the flag
  // clear.
  EXPECT_EQ(values.ElementAt(1)->m_ptr, nullptr);
  EXPECT_TRUE(values.ElementAt(2)->m_u32[1] & ImageFill::kDataCopied);
  EXPECT_EQ(plain.ElementAt(1)->m_ptr, image.data);
  EXPECT_FALSE(plain.ElementAt(2)->m_u32[1] & ImageFill::kDataCopied);
  // From here on the plain recording holds a dangling pointer, so the values recording is the one
  // replayed.
  bytes.reset();
  struct Pic : CallLog {
    ImageFill got;
    std::string data;
    void DrawPicture(const ImageFill& p) override {
      got = p;
      // The bytes are copied during the call, as p.data is a borrowed pointer.
      data.assign(reinterpret_cast<const char*>(p.data), p.length);
    }
  } h;
  h.AddElements(values.ElementAt(0), values.GetElementCount());
  EXPECT_EQ(h.data, "PNGDATA!!");
  EXPECT_EQ(h.got.opacity, 0.5);
  EXPECT_EQ(h.got.tiles_x, -2);
  EXPECT_EQ(h.got.tiles_y, 3);
}

TEST(RecordedContent, FontFaceTravelsWithItsDescription) {
  FontSupport::FontDescription font;
  font.SetName("Noto Sans");
  ContentBufferSink sink;
  // The face is passed through as an untyped pointer. The test compares addresses, so any object
  // will do.
  int face_object = 0;
  sink.SetFont(font, TextMetrics{{800, -200, 5}}, &face_object);
  struct Font : CallLog {
    std::string name;
    TextMetrics metrics{};
    void* face = nullptr;
    void SetFont(const FontSupport::FontDescription& f, const TextMetrics& m, void* p) override {
      name = f.GetName().ToStdString();
      metrics = m;
      face = p;
    }
  } h;
  h.AddElements(sink.ElementAt(0), sink.GetElementCount());
  EXPECT_EQ(h.name, "Noto Sans");
  EXPECT_EQ(h.metrics.v[1], -200);
  EXPECT_EQ(h.face, &face_object);
}

// A link has three fixed units, then a 4-byte length and the text, rounded up to whole units;
// empty text adds nothing. For 12 characters 4 + 12 = 16 bytes give 3 + 2 = 5 units, and a
// thirteenth makes it 6.
TEST(RecordedContent, LinkLayoutCarriesTextAfterItsLength) {
  struct Case {
    const char* text;
    UInt32 units;
  } cases[] = {{"", 3}, {"a", 4}, {"abcd", 4}, {"abcde", 5}, {"abcdefghijkl", 5}, {"abcdefghijklm", 6}};
  for (const Case& c : cases) {
    LinkDescription link;
    link.m_text = c.text;
    EXPECT_EQ(link.NumStreamElementsRequired(), c.units) << c.text;
    ContentBufferSink sink;
    sink.AddLink(link);
    LinkDescription back(sink.ElementAt(0));
    EXPECT_EQ(back.m_text, c.text);
  }
  LinkDescription l;
  l.m_text = "abc";
  uStreamContent out[3];
  // "abc" needs four units. The output size must match exactly, so three are refused.
  EXPECT_LAYOUT_ASSERT(l.SerializeInto(out, 3), "out_stream.size() == NumStreamElementsRequired()");
  uStreamContent line[2] = {};
  line[0].m_op_and_int = {eLineRelative, 0};
  EXPECT_LAYOUT_ASSERT(LinkDescription{line}, "el->m_op_and_int.m_element_type == eLink");
  uStreamContent short_link[2] = {};
  // The kind is right, but a lead of 2 is below the three fixed units that a link must have.
  short_link[0].m_op_and_int = {eLink, 2};
  EXPECT_LAYOUT_ASSERT(LinkDescription{short_link}, "el->m_op_and_int.m_int >= 3");
}

TEST(RecordedContent, ReplayAssertions) {
  // An element that runs past the array is refused before it is read.
  {
    ContentBufferSink sink;
    sink.LineBy(1, 2);
    sink.CurveBy({1, 2, 3, 4, 5, 6});
    CallLog log;
    // The line takes 2 units and the cubic 4, so passing 5 cuts the cubic short. The line has
    // already been replayed by then: a failed replay does not undo earlier calls.
    EXPECT_LAYOUT_ASSERT(log.AddElements(sink.ElementAt(0), sink.GetElementCount() - 1), "index == els.size()");
    EXPECT_EQ(log.calls, std::vector<std::string>{"line 1 2"});
    CallLog basic;
    EXPECT_LAYOUT_ASSERT(basic.AddBasicElements(sink.ElementAt(0), 3), "index == els.size()");
    EXPECT_EQ(basic.calls.size(), 1u);
  }
  // An element of size 0.
  {
    uStreamContent el[2] = {};
    // A text style takes its size from the lead integer. A size of 0 would keep replay on the same
    // element for good.
    el[0].m_op_and_int = {eTextStyle, 0};
    CallLog log;
    EXPECT_LAYOUT_ASSERT(log.AddElements(el, 2), "num_els > 0");
  }
  // Kinds outside 1 to 40.
  {
    uStreamContent el[2] = {};
    CallLog log;
    // Zeroed units have kind 0. The path and basic replays word their assertion differently from
    // AddElements, which also tests the upper bound.
    EXPECT_LAYOUT_ASSERT(log.AddPathElements(el, 2), "op != eInvalidElement");
    EXPECT_LAYOUT_ASSERT(log.AddBasicElements(el, 2), "op != eInvalidElement");
    EXPECT_LAYOUT_ASSERT(log.AddElements(el, 2), "op < eNumElementTypes && op != eInvalidElement");
    el[0].m_op_and_int = {41, 0};
    EXPECT_LAYOUT_ASSERT(log.AddElements(el, 2), "op < eNumElementTypes && op != eInvalidElement");
    el[0].m_op_and_int = {-7, 0};
    EXPECT_LAYOUT_ASSERT(log.AddElements(el, 2), "op < eNumElementTypes && op != eInvalidElement");
  }
  // A nested buffer never reaches a handler.
  {
    uStreamContent el[1] = {};
    el[0].m_op_and_int = {eNestedBuffer, 3};
    CallLog log;
    EXPECT_LAYOUT_ASSERT(log.AddElements(el, 1), "false && \"Nested buffers should never reach this place!\"");
  }
  // A payload that claims more than its element holds.
  {
    uStreamContent el[4] = {};
    // The lead of 4 matches the array, so the bounds check passes. The count of 1000 glyphs is
    // what cannot fit, and it must be caught before the handler is called.
    el[0].m_op_and_int = {eGlyphArray, 4};
    el[2].m_i32[0] = 1000;
    CallLog log;
    EXPECT_LAYOUT_ASSERT(log.AddElements(el, 4), "element payload fits its size");
    EXPECT_TRUE(log.calls.empty());
  }
}

TEST(ContentHandlerInterface, BaseRectangleMakesSevenCallsAndKeepsThePen) {
  struct PathOnly : CallLog {
    // The qualified call bypasses virtual dispatch and runs the base version, whose moves and
    // lines then arrive in this log.
    void Rect(Int32 x, Int32 y, Int32 w, Int32 h) override { iContentHandler::Rect(x, y, w, h); }
  } log;
  log.Rect(10, 20, 30, 40);
  // Coordinates are relative. The four lines add up to zero, and the last move takes back the
  // first, so the pen ends where it was before the call.
  const std::vector<std::string> expected = {"move 10 20", "line 30 0",  "line 0 40",  "line -30 0",
                                             "line 0 -40", "close",      "move -10 -20"};
  EXPECT_EQ(log.calls, expected);
}

TEST(ContentHandlerInterface, NullStreamAcceptsEveryCallAndStillReplays) {
  const FT::cGlyphPos glyphs[2] = {};
  ContentBufferSink sink;
  DriveAll(sink, glyphs);
  NullContentStream null;
  DriveAll(null, glyphs);
  EXPECT_EQ(null.AddElements(sink.ElementAt(0), sink.GetElementCount()), sink.GetElementCount());
  null.AddBasicElements(sink.ElementAt(0), sink.GetElementCount());
  EXPECT_EQ(null.AddPathElements(sink.ElementAt(0), sink.GetElementCount()), sink.GetElementCount());
  uStreamContent bad[1] = {};
  // A move needs two units and one is given. Discarding the calls does not switch off the checks
  // on the elements.
  bad[0].m_op_and_int = {eMoveRelative, 0};
  EXPECT_LAYOUT_ASSERT(null.AddElements(bad, 1), "index == els.size()");
}

TEST(ContentBufferSinks, NestedElementsPassThroughAddElements) {
  uStreamContent els[3] = {};
  // The nested buffer takes one unit and the move two. A sink copies the elements as they are,
  // whereas replaying a nested buffer into a handler asserts.
  els[0].m_op_and_int = {eNestedBuffer, 4};
  els[1].m_op_and_int = {eMoveRelative, 0};
  ContentBufferSink sink;
  sink.AddElements(els, 3);
  ASSERT_EQ(sink.GetElementCount(), 3u);
  EXPECT_EQ(sink.ElementAt(0)->m_op_and_int.m_element_type, eNestedBuffer);
  EXPECT_EQ(sink.ElementAt(0)->m_op_and_int.m_int, 4);
}

TEST(ContentBufferSinks, SavedStreamAndSwapRules) {
  ContentBufferSink plain;
  const ElementView empty = static_cast<const ContentBufferSink&>(plain).SavedStream(false);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_FALSE(plain.AllowsNestedBuffers());
  EXPECT_FALSE(plain.IsValueTypesOnly());

  NestableContentBufferSink nestable;
  EXPECT_TRUE(nestable.AllowsNestedBuffers());
  // False says that the caller does not expect nested buffers, and a nestable sink refuses that
  // even while empty. The cast below repeats the check on a const sink.
  EXPECT_LAYOUT_ASSERT(nestable.SavedStream(false), "allow_nested_buffers");
  EXPECT_LAYOUT_ASSERT(static_cast<const NestableContentBufferSink&>(nestable).SavedStream(false),
                       "allow_nested_buffers");

  ValueTypesContentBufferSink values;
  // Both sinks must agree on whether they hold values alone, so a swap cannot change what kind of
  // data a sink promises.
  EXPECT_LAYOUT_ASSERT(plain.swap(values), "IsValueTypesOnly() == other.IsValueTypesOnly()");

  ContentBufferSink other;
  plain.MoveBy(1, 1);
  other.LineBy(2, 2);
  other.LineBy(3, 3);
  plain.swap(other);
  EXPECT_EQ(plain.GetElementCount(), 4u);
  EXPECT_EQ(other.GetElementCount(), 2u);
  nestable.LineBy(1, 1);
  NestableContentBufferSink nestable2;
  nestable.swap(nestable2);
  EXPECT_EQ(nestable2.GetElementCount(), 2u);
}

TEST(ContentBufferSinks, PoolOfNestableRecordersGrowsByMoving) {
  FlexVector<NestableContentBufferSink> pool;
  for (int i = 0; i < 40; ++i) {
    pool.EmplaceBack();
    // Back() is fetched anew for each call instead of being held, because growing the pool can
    // move its elements.
    pool.Back().LineBy(i, i);
    pool.Back().NestedHandles().PushBack(i);
  }
  for (int i = 0; i < 40; ++i) {
    // A line is two units and its x sits in the second, so the value i shows that each stream and
    // its handles stayed together through the moves.
    ASSERT_EQ(pool[i].GetElementCount(), 2u);
    EXPECT_EQ(pool[i].ElementAt(1)->m_i32[0], i);
    EXPECT_EQ(pool[i].NestedHandles()[0], i);
  }
}

}  // namespace
