#pragma once
// The content-handler chain: every piece of laid-out flow content reaches its
// consumer as calls on these interfaces, in 1/40-point integers relative to
// a pen (x to the right, y downward). Single inheritance with one ordered
// list of 52 virtual operations; each level appends to the one below:
//   iPathContentHandler     0-8   destructor, relative path building
//   iDrawingContentHandler  9-20  drawing state
//   iBasicContentHandler    21-30 signals, structure, text, boxes, pictures
//   iContentHandler         31-51 pages, document, clipping, transforms,
//                                 layout bookkeeping
// The order of the declarations below is the order of the operations and
// must not change: recorded content and every handler rely on it.
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace Common {
class Matrix2D;
}
namespace FontSupport {
class FontDescription;
}

namespace Layout {

class iPathContentHandler {
public:
  virtual ~iPathContentHandler() = default;                                   // 0
  // Moves the pen; starts a new subpath when a path is open.
  virtual void MoveBy(Int32 dx, Int32 dy) = 0;                                 // 1
  virtual void LineBy(Int32 dx, Int32 dy) = 0;                                 // 2
  virtual void CurveBy(const CubicSegment& seg) = 0;                           // 3
  virtual void QuadCurveBy(const QuadraticSegment& seg) = 0;                   // 4
  virtual void ArcBy(const ArcSegment& seg) = 0;                               // 5
  // A closed rectangle at pen + (x, y); the pen does not move. The default
  // builds it from moves and lines and returns the pen to where it was.
  virtual void Rect(Int32 x, Int32 y, Int32 width, Int32 height);             // 6
  virtual void ClosePath() = 0;                                                // 7
  // Replays recorded path elements onto this handler; returns `count`.
  virtual UInt32 AddPathElements(const uStreamContent* els, UInt32 count);     // 8

  // Dispatches the element at `el` (kinds 1-7; others are skipped) and
  // returns its size. `remaining` is the number of units left in the array:
  // an element that does not fit is refused before it is read.
  UInt32 DispatchPathElement(const uStreamContent* el, UInt32 remaining);
};

class iDrawingContentHandler : public iPathContentHandler {
public:
  virtual void SetLineWidth(Int32 width) = 0;                                  // 9
  virtual void SetStrokeGradient(const Gradient& gradient) = 0;               // 10
  virtual void SetStrokeColor(UInt32 argb) = 0;                                // 11
  virtual void SetFillColor(UInt32 argb) = 0;                                  // 12
  virtual void SetFillGradient(const Gradient& gradient) = 0;                 // 13
  virtual void SetLineCap(Int32 cap) = 0;                                      // 14
  virtual void SetLineCapAlt(Int32 cap) = 0;                                   // 15
  virtual void SetLineJoin(Int32 join) = 0;                                    // 16
  virtual void SetMiterLimit(double limit) = 0;                                // 17
  // Dash lengths; a count of 0 means solid.
  virtual void SetDashPattern(const Int32* lengths, UInt32 count) = 0;        // 18
  virtual void SetFillRule(Int32 rule) = 0;                                    // 19
  virtual void SetBlendMode(Int32 mode) = 0;                                   // 20
};

class iBasicContentHandler : public iDrawingContentHandler {
public:
  // An instruction text embedded in the content ("{{URL}}", ...).
  virtual void OnSignal(StringRef text) = 0;                                   // 21
  virtual void BeginStructure(StringRef tag) = 0;                              // 22
  virtual void EndStructure(StringRef tag) = 0;                                // 23
  virtual void SetTextStyle(const TextStyleRecord& style) = 0;                // 24
  // The face pointer belongs to the caller and must outlive every recording
  // that holds it.
  virtual void SetFont(const FontSupport::FontDescription& font, const TextMetrics& metrics,
                       void* face) = 0;                                        // 25
  virtual void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) = 0;    // 26
  // A box relative to the pen with a kind code (1 and 2 content boxes, 8 a
  // box measured only on request, 16 a pending comment's box).
  virtual void OnBoundingBox(Int32 x, Int32 y, Int32 width, Int32 height, Int32 kind) = 0;  // 27
  virtual void DrawPicture(const ImageFill& picture) = 0;                     // 28
  // The nesting depth of the content that follows.
  virtual void OnValue(Int32 value) = 0;                                       // 29
  // Replays recorded basic elements onto this handler.
  virtual void AddBasicElements(const uStreamContent* els, UInt32 count);     // 30

  // Kinds 1-14, 17, 21, 23, 24, 28 and 29; other kinds are skipped.
  UInt32 DispatchBasicElement(const uStreamContent* el, UInt32 remaining);
};

class iContentHandler : public iBasicContentHandler {
public:
  virtual void BeginPage(Int32 width, Int32 height) = 0;                       // 31
  virtual void EndPage() = 0;                                                  // 32
  virtual void BeginDocument() = 0;                                            // 33
  virtual void EndDocument() = 0;                                              // 34
  virtual void AddLink(const LinkDescription& link) = 0;                      // 35
  // Replaces the clipping path by the recorded path; count 0 removes it.
  virtual void SetClipPath(const uStreamContent* els, UInt32 count) = 0;     // 36
  virtual void BeginClipGroup(StringRef name, const uStreamContent* els, UInt32 count) = 0;  // 37
  // A named clipping rectangle whose edges come from the reference
  // positions of four kinds.
  virtual void PushReferenceClippingPath(StringRef name, Int32 left, Int32 top, Int32 right,
                                         Int32 bottom) = 0;                    // 38
  virtual void EndClipGroup(StringRef name) = 0;                               // 39
  virtual void BeginTransformGroup(StringRef name, const Common::Matrix2D& matrix) = 0;  // 40
  virtual void EndTransformGroup(StringRef name) = 0;                          // 41
  virtual void AddNamedElements(StringRef first, StringRef second) = 0;       // 42
  // Replays recorded elements of every kind; returns `count`.
  virtual UInt32 AddElements(const uStreamContent* els, UInt32 count);        // 43
  virtual void OnNamedPosition(StringRef name) = 0;                            // 44
  // Bit 0x400 of `kind` keeps only the vertical part, 0x800 the horizontal.
  virtual void SetFloatRect(Int32 kind, const RefRect& rect) = 0;            // 45
  virtual void OnLayoutRecord(const InternalStreamData& data) = 0;           // 46
  virtual void AddCallbackElements(iObstruction* obstruction, const uStreamContent* els,
                                   UInt32 count) = 0;                          // 47
  virtual void AddReference(Int32 first, Int32 second) = 0;                   // 48
  // Depth levels order floating content; `relative` adds the enclosing
  // level's offset.
  virtual void PushOffset(double offset, bool relative) = 0;                  // 49
  virtual void PopOffset(double offset, bool relative) = 0;                   // 50
  // Called by the paginator at the end of every page step.
  virtual void OnPaginationStep() {}                                          // 51
  // A box's layer marks around its drawing (value and flag as pagination
  // gave them to the box): the back mark before its background, the front
  // mark before its borders. Content buffers may keep them; pages ignore
  // them.
  virtual void SetBoxLayerBack(double value, bool flag) { (void)value, (void)flag; }
  virtual void SetBoxLayerFront(double value, bool flag) { (void)value, (void)flag; }
  // A named transformation defined on one handler and used on another.
  virtual void DefineTransform(StringRef name, const Common::Matrix2D& matrix) { (void)name, (void)matrix; }
  virtual void UseTransform(StringRef name) { (void)name; }
  // Content that belongs to a place written on an earlier page (a kind-2
  // layout record naming `id`): the handler that receives it, null when
  // the output cannot fill earlier pages, then its end.
  virtual iContentHandler* BeginDeferredContent(Int32 id) { (void)id; return nullptr; }
  virtual void EndDeferredContent(Int32 id) { (void)id; }

  // Every kind 1-40; a nested-buffer element is a fault here.
  UInt32 DispatchElement(const uStreamContent* el, UInt32 remaining);
};

}  // namespace Layout
}  // namespace kyv
