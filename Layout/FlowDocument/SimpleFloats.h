#pragma once
// Content that leaves the text flow or is drawn at a place of its own:
// floating boxes positioned against a page area with the text wrapping
// around them, pictures, position and transform anchors, and recorded
// fixed content. Lengths are stored in 1/40 pt unless a setter says points.
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Filters {
class iDataProvider;
}
namespace Layout {

class ContentBufferSink;
class iContentHandler;

namespace ElementKind {
constexpr UInt64 kFloatingBox = 0x8000017;
constexpr UInt64 kImage = 0x40013;
constexpr UInt64 kPositionAnchor = 0x4000000000007;
constexpr UInt64 kTransformAnchor = 0x400000000017;
constexpr UInt64 kFixedContentElement = 0x800017;
}  // namespace ElementKind

// The page areas a float's position and size refer to.
namespace PageArea {
enum Value : UInt32 {
  ePageAreaInvalid = 0,
  Page = 1,
  Content = 2,
  ContentAndHeaderFooter = 3,
  Column = 4,
  Line = 5,
  LastElement = 6,
  Paragraph = 7,
  LeadingMargin = 8,
  TrailingMargin = 9,
  InnerMargin = 10,
  OuterMargin = 11,
  ParentContainer = 12,
  TableCell = 13,
};
}  // namespace PageArea
StringRef PageAreaName(UInt32 area);
// 0 (invalid) for a name that is none of the above.
UInt32 PageAreaFromName(StringRef name);

enum ContentAlignment : UInt8 {
  eContentAlignmentInvalid = 0,
  AlignmentBegin = 1,
  AlignmentMiddle = 2,
  AlignmentEnd = 3,
  AlignmentInside = 4,
  AlignmentOutside = 5,
  AlignmentNone = 6,
};
StringRef ContentAlignmentName(UInt32 alignment);
UInt8 ContentAlignmentFromName(StringRef name);

// How text gives way to a float.
enum SpaceFillingMode : Int32 {
  eSpaceFillingInvalid = 0,
  SpaceFillingNone = 1,      // text runs across the float
  SpaceFillingThrough = 2,   // text wraps the outline polygon (the box without one)
  SpaceFillingTight = 4,     // the same, kept for tight wrapping
  SpaceFillingAround = 5,    // text wraps the float's box
  SpaceFillingNotBeside = 6, // no text beside the float: lines go below it
};

struct PolygonVertex {
  Int32 x = 0;
  Int32 y = 0;
  friend bool operator==(const PolygonVertex&, const PolygonVertex&) = default;
};

// The sides of a float text may take: both, only its left or its right,
// or the wider of the two free sides of each line.
enum FloatWrapSide : UInt8 {
  FloatWrapBothSides = 0,
  FloatWrapLeft = 1,
  FloatWrapRight = 2,
  FloatWrapLargest = 3,
};

// A vertex list; the list exists from its first write.
class SimplePolygon {
public:
  struct Bounds {
    Int32 x = 0, y = 0, width = 0, height = 0;
  };
  Bounds GetBounds() const;
  void AddVertex(Int32 x, Int32 y);
  void CopyFrom(const SimplePolygon& other) { m_vertices = other.m_vertices; }
  const std::vector<PolygonVertex>& GetVertices() const { return m_vertices; }
  void SetVertices(const PolygonVertex* vertices, UInt32 count) { m_vertices.assign(vertices, vertices + count); }
  bool IsEmpty() const { return m_vertices.empty(); }
  // "Type" "Polygon2D" and "Vertices" as [x, y] pairs.
  void Write(KeyValueSerializerBase& w) const;

private:
  std::vector<PolygonVertex> m_vertices;
};

class SimpleFloatingBox : public iContentNode {
public:
  // What an identifier never is: a float without one.
  static constexpr UInt32 kNoIdentifier = 0xCDCDCDCDu;

  SimpleFloatingBox(iContentNode* parent, SimpleFlowDocument* doc);
  UInt64 ElementType() const override { return ElementKind::kFloatingBox; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  // Every key in its fixed order, then the node's own properties.
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  // Copies every setting (not the children, not the identifier).
  void CopyFrom(const SimpleFloatingBox& other);
  // Reads one key of the serialised form; false for a key that is not one.
  bool ReadKey(StringRef key, const PropertyValue& value);

  UInt32 GetIdNumber() const { return m_id; }
  Int32 GetSpaceFillingMode() const { return m_space_filling; }
  void SetSpaceFillingMode(Int32 mode) { m_space_filling = mode; }
  Int32 GetZHeight() const { return m_z_height; }
  void SetZHeight(Int32 z) { m_z_height = z; }
  Int32 GetXPosition() const { return m_position[0]; }
  void SetXPosition(Int32 x) { m_position[0] = x; }
  Int32 GetYPosition() const { return m_position[1]; }
  void SetYPosition(Int32 y) { m_position[1] = y; }
  double GetXRelativeOffset() const { return m_relative[0]; }
  void SetXRelativeOffset(double v) { m_relative[0] = v; }
  double GetYRelativeOffset() const { return m_relative[1]; }
  void SetYRelativeOffset(double v) { m_relative[1] = v; }
  // The distance kept free around the float (left, up, right, down).
  const PaddingX4& GetExtraOuterPadding() const { return m_padding; }
  void SetExtraOuterPadding(Int32 side, Int32 value) { m_padding[side & 3] = value; }
  UInt32 GetHorizontalRange() const { return m_range[0]; }
  void SetHorizontalRange(UInt32 area) { m_range[0] = area; }
  UInt32 GetVerticalRange() const { return m_range[1]; }
  void SetVerticalRange(UInt32 area) { m_range[1] = area; }
  UInt32 GetHorizontalSizeLimit() const { return m_size_limit[0]; }
  void SetHorizontalSizeLimit(UInt32 area) { m_size_limit[0] = area; }
  UInt32 GetVerticalSizeLimit() const { return m_size_limit[1]; }
  void SetVerticalSizeLimit(UInt32 area) { m_size_limit[1] = area; }
  UInt8 GetHorizontalAlignment() const { return m_alignment[0]; }
  void SetHorizontalAlignment(UInt8 a) { m_alignment[0] = a; }
  UInt8 GetVerticalAlignment() const { return m_alignment[1]; }
  void SetVerticalAlignment(UInt8 a) { m_alignment[1] = a; }
  bool GetIsBehindText() const { return m_behind; }
  void SetIsBehindText(bool behind) { m_behind = behind; }
  bool GetShouldConstrainToPage(Int32 axis) const { return m_constrain[axis & 1]; }
  void SetShouldConstrainToPage(bool x, bool y) { m_constrain[0] = x, m_constrain[1] = y; }
  bool GetAllowsNegativeMovement(Int32 axis) const { return m_negative[axis & 1]; }
  void SetAllowsNegativeMovement(bool x, bool y) { m_negative[0] = x, m_negative[1] = y; }
  bool GetIsPageSpanning() const { return m_page_spanning; }
  void SetIsPageSpanning(bool v) { m_page_spanning = v; }
  bool GetPositionNestedFloatsLocally() const { return m_nested_local; }
  void SetPositionNestedFloatsLocally(bool v) { m_nested_local = v; }
  const SimplePolygon& GetBoundingPolygon() const { return m_polygon; }
  SimplePolygon& GetBoundingPolygon() { return m_polygon; }
  void SetBoundingPolygonVertices(const PolygonVertex* vertices, UInt32 count) { m_polygon.SetVertices(vertices, count); }
  void SetBoundingPolygon(const SimplePolygon& polygon) { m_polygon.CopyFrom(polygon); }
  // A size given to the float's content (0: the content's own size).
  Int32 GetWidth() const { return m_size[0]; }
  Int32 GetHeight() const { return m_size[1]; }
  void SetWidth(Int32 w) { m_size[0] = std::max(0, w); }
  void SetHeight(Int32 h) { m_size[1] = std::max(0, h); }
  // The rectangle (0, 0, width, height) of the box that is the float's
  // first child, in stored units; all zeros when that child is no box.
  RefRect GetChildBoxRect() const;
  // Where text goes beside the float (FloatWrapSide).
  UInt8 GetWrapSide() const { return m_wrap_side; }
  void SetWrapSide(UInt8 side) { m_wrap_side = side <= FloatWrapLargest ? side : static_cast<UInt8>(FloatWrapBothSides); }
  // Obstructs the text flow (every mode but "none", unless behind the text).
  bool Obstructs() const { return m_space_filling != SpaceFillingNone && !m_behind; }

private:
  Int32 m_position[2] = {0, 0};
  double m_relative[2] = {0, 0};
  PaddingX4 m_padding;
  UInt32 m_range[2] = {PageArea::Page, PageArea::Page};
  UInt32 m_size_limit[2] = {PageArea::Page, PageArea::Page};
  UInt8 m_alignment[2] = {AlignmentNone, AlignmentNone};
  Int32 m_space_filling = SpaceFillingNone;
  SimplePolygon m_polygon;
  Int32 m_z_height = 0;
  UInt32 m_id = kNoIdentifier;
  bool m_constrain[2] = {true, true};
  bool m_negative[2] = {true, true};
  bool m_behind = false;
  bool m_page_spanning = false;
  bool m_nested_local = false;
  Int32 m_size[2] = {0, 0};
  UInt8 m_wrap_side = FloatWrapBothSides;
};

// Where an image's bytes may come from when it names a file or a URL
// instead of carrying them: local files only below the folders given
// (relative names without ".."), downloads only when turned on, and
// never more than the byte cap. The default reads nothing.
class iImageDownloader {
public:
  virtual ~iImageDownloader() = default;
  // The body of `url`, at most `max_bytes` of it; false when it failed.
  virtual bool Fetch(const std::string& url, UInt64 max_bytes, std::vector<UInt8>& out) = 0;
};

struct ImageReferencePolicy {
  static constexpr UInt64 kDefaultMaxImageBytes = 64ull << 20;
  std::vector<std::string> base_folders;
  bool allow_downloads = false;
  std::shared_ptr<iImageDownloader> downloader;
  UInt64 max_image_bytes = kDefaultMaxImageBytes;
};

// Reads what a reference names under `policy`; false with the reason in
// `why` when it is refused or cannot be read.
bool ResolveImageReference(StringRef reference, const ImageReferencePolicy& policy, std::vector<UInt8>& out,
                           std::string& why);

class SimpleImage : public iContentElement {
public:
  SimpleImage(iContentNode* parent, SimpleFlowDocument* doc);
  UInt64 ElementType() const override { return ElementKind::kImage; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  void CopyFrom(const SimpleImage& other);

  UInt32 GetImageId() const { return m_id; }
  // The bytes are not copied: they must live as long as the document.
  void SetData(const UInt8* data, UInt32 length) {
    m_data = data;
    m_length = data != nullptr ? length : 0;
  }
  // Bytes the image shares the ownership of: they live as long as the
  // image and its copies, whatever happens to where they came from.
  void SetOwnedData(std::shared_ptr<const std::vector<UInt8>> bytes) {
    m_owned = std::move(bytes);
    m_data = m_owned ? m_owned->data() : nullptr;
    m_length = m_owned ? static_cast<UInt32>(m_owned->size()) : 0;
  }
  const UInt8* GetData() const { return m_data; }
  UInt32 GetDataLength() const { return m_length; }
  // A provider that resolves the name into bytes.
  void SetSource(std::shared_ptr<Filters::iDataProvider> provider) { m_source = std::move(provider); }
  const std::shared_ptr<Filters::iDataProvider>& GetSource() const { return m_source; }
  // The source path or URI ("file://..." or "http...").
  void SetName(StringRef name) { m_name = name.ToStdString(); }
  const std::string& GetName() const { return m_name; }
  // Points.
  void SetWidth(double points) { m_width = points; }
  void SetHeight(double points) { m_height = points; }
  double GetWidth() const { return m_width; }
  double GetHeight() const { return m_height; }
  // Degrees, counter-clockwise about the picture's centre.
  void SetRotation(double degrees) { m_rotation = degrees; }
  double GetRotation() const { return m_rotation; }
  void SetFlipHorizontal(bool flip) { m_flip[0] = flip; }
  void SetFlipVertical(bool flip) { m_flip[1] = flip; }
  bool GetFlipHorizontal() const { return m_flip[0]; }
  bool GetFlipVertical() const { return m_flip[1]; }
  // Fractions of the picture cut away at the left, top, right and bottom.
  void SetCrop(double left, double top, double right, double bottom) {
    m_crop[0] = left, m_crop[1] = top, m_crop[2] = right, m_crop[3] = bottom;
  }
  const double* GetCrop() const { return m_crop; }
  // The text that stands for the picture in tagged output (the figure's
  // alternate description).
  void SetAltText(StringRef text) { m_alt_text = text.ToStdString(); }
  const std::string& GetAltText() const { return m_alt_text; }
  // A QR code symbol of `text` instead of a picture; the numbers are the
  // error-correction level (0 to 3, default 2), the quiet zone in modules
  // (0 to 100, default 4), the colours (ARGB) and a rotation in degrees.
  void SetQRCode(StringRef text) { m_qr_text = text.ToStdString(), m_has_qr = true; }
  bool HasQRCode() const { return m_has_qr; }
  const std::string& GetQRCodeText() const { return m_qr_text; }
  void SetECCLevel(double level) { m_ecc = level; }
  void SetBorders(double modules) { m_borders = modules; }
  void SetQRForeground(UInt32 argb) { m_foreground = argb; }
  void SetQRBackground(UInt32 argb) { m_background = argb; }
  void SetQRRotation(double degrees) { m_qr_rotation = degrees; }
  double GetECCLevel() const { return m_ecc; }
  double GetBorders() const { return m_borders; }
  UInt32 GetQRForeground() const { return m_foreground; }
  UInt32 GetQRBackground() const { return m_background; }
  double GetQRRotation() const { return m_qr_rotation; }

private:
  UInt32 m_id;
  const UInt8* m_data = nullptr;
  UInt32 m_length = 0;
  std::shared_ptr<const std::vector<UInt8>> m_owned;
  std::shared_ptr<Filters::iDataProvider> m_source;
  std::string m_name;
  double m_width = 0;
  double m_height = 0;
  double m_rotation = 0;
  bool m_flip[2] = {false, false};
  double m_crop[4] = {0, 0, 0, 0};
  bool m_has_qr = false;
  std::string m_qr_text;
  double m_ecc = 2;
  double m_borders = 4;
  UInt32 m_foreground = 0xFF000000u;
  UInt32 m_background = 0xFFFFFFFFu;
  double m_qr_rotation = 0;
  std::string m_alt_text;
};

// The side in modules of the QR code of `text` with its quiet zone of
// `border` modules on each side; 0 when the text is too long for any
// symbol. The level is clamped to 0..3 and the border to 0..100.
Int32 QRCodeSize(StringRef text, double ecc = 2, double border = 4);
// The symbol's dark modules, row by row (side x side, quiet zone not
// included); false when the text does not fit a symbol.
bool EncodeQRCode(StringRef text, double ecc, std::vector<bool>& modules, Int32& side);
Int32 ClampECCLevel(double ecc);
Int32 ClampQRBorder(double border);

// Content pinned at an offset from where the anchor stands in the flow.
class SimplePositionAnchor : public iContentNode {
public:
  using iContentNode::iContentNode;
  UInt64 ElementType() const override { return ElementKind::kPositionAnchor; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  void CopyFrom(const SimplePositionAnchor& other);
  Int32 GetXPosition() const { return m_position[0]; }
  Int32 GetYPosition() const { return m_position[1]; }
  void SetXPosition(Int32 x) { m_position[0] = x; }
  void SetYPosition(Int32 y) { m_position[1] = y; }
  bool GetAffectsResultBox() const { return m_affects; }
  void SetAffectsResultBox(bool v) { m_affects = v; }

private:
  Int32 m_position[2] = {0, 0};
  bool m_affects = false;
};

// Content drawn under an affine matrix about the anchor's place.
class SimpleTransformAnchor : public iContentNode {
public:
  using iContentNode::iContentNode;
  UInt64 ElementType() const override { return ElementKind::kTransformAnchor; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  void CopyFrom(const SimpleTransformAnchor& other);
  const Common::Matrix2D& GetMatrix() const { return m_matrix; }
  void SetMatrix(const Common::Matrix2D& m) { m_matrix = m; }

private:
  Common::Matrix2D m_matrix;
};

// Children laid out in a grid: row by row, `NumColumns` to a row, each
// column as wide as its widest child, children aligned in their column
// (1 start, 2 centre, 3 end) with distances kept between columns and rows.
class SimpleMatrix : public iContentNode {
public:
  using iContentNode::iContentNode;
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  void CopyFrom(const SimpleMatrix& other);
  Int32 GetNumColumns() const { return m_columns; }
  void SetNumColumns(Int32 n) { m_columns = n; }
  UInt8 GetAlignment() const { return m_alignment; }
  void SetAlignment(UInt8 a) { m_alignment = a; }
  // Points.
  double GetMinDistanceBetweenBaselines() const { return m_distances[0]; }
  double GetMinDistanceBetweenColumnEdges() const { return m_distances[1]; }
  double GetMinDistanceBetweenColumns() const { return m_distances[2]; }
  void SetMinDistanceBetweenBaselines(double v) { m_distances[0] = v; }
  void SetMinDistanceBetweenColumnEdges(double v) { m_distances[1] = v; }
  void SetMinDistanceBetweenColumns(double v) { m_distances[2] = v; }

private:
  Int32 m_columns = 1;
  UInt8 m_alignment = 0;
  double m_distances[3] = {0, 0, 0};
};

// Recorded drawing of a fixed size, placed as one unit; children, when it
// has any, are placed on top of the recording.
class SimpleFixedContentElement : public iContentNode {
public:
  SimpleFixedContentElement(iContentNode* parent, SimpleFlowDocument* doc);
  ~SimpleFixedContentElement() override;
  UInt64 ElementType() const override { return ElementKind::kFixedContentElement; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  void CopyFrom(const SimpleFixedContentElement& other);

  // Draw into this; the recording is replayed where the element is placed.
  iContentHandler& GetContentSink();
  void ClearContent();
  void ReplayContent(iContentHandler& handler) const;
  // The frame (left, up, right, down) around the origin of the recording.
  const PaddingX4& GetFrame() const { return m_frame; }
  void SetFrameSide(Int32 side, Int32 value) { m_frame[side & 3] = value; }
  UInt8 GetHorizontalJustification() const { return m_justification[0]; }
  UInt8 GetVerticalJustification() const { return m_justification[1]; }
  void SetHorizontalJustification(UInt8 v) { m_justification[0] = v; }
  void SetVerticalJustification(UInt8 v) { m_justification[1] = v; }
  StringRef GetAlias() const { return StringRef(m_alias.data(), static_cast<UInt32>(m_alias.size())); }
  void SetAlias(StringRef alias) { m_alias = alias.ToStdString(); }
  UInt32 GetIdNumber() const { return m_id; }
  // Bounds (left, up, right, down around the recording's origin) that
  // stand for the recording's own when the frame leaves a side open; null
  // when none are set. Not serialised: they come with the recording.
  const PaddingX4* GetExplicitBounds() const { return m_has_bounds ? &m_bounds : nullptr; }
  void SetExplicitBounds(const PaddingX4* bounds) {
    m_has_bounds = bounds != nullptr;
    m_bounds = bounds != nullptr ? *bounds : PaddingX4();
  }
  // The sides the element takes where it is placed: the frame, or the
  // explicit bounds where the frame has no width or no height.
  const PaddingX4& PlacementSides() const;
  const ContentBufferSink& Recording() const { return *m_recording; }
  // How far an inline element hangs below the baseline of its line (a
  // stacked fraction's denominator); 0 stands it on the baseline.
  Int32 GetBaselineDepth() const { return m_baseline_depth; }
  void SetBaselineDepth(Int32 depth) { m_baseline_depth = std::max(0, depth); }

private:
  std::unique_ptr<ContentBufferSink> m_recording;
  PaddingX4 m_frame;
  PaddingX4 m_bounds;
  bool m_has_bounds = false;
  Int32 m_baseline_depth = 0;
  UInt8 m_justification[2] = {1, 1};
  std::string m_alias;
  UInt32 m_id;
};

// One share of a content stream poured through several places in order
// (linked text frames). The list's head holds the stream's content as its
// children and counts the members; every member knows its place.
class IndirectContentStream : public iContentNode {
public:
  IndirectContentStream(iContentNode* parent, SimpleFlowDocument* doc, IndirectContentStream* head, Int32 stream);
  UInt64 ElementType() const override { return ElementKind::kIndirectContentStream; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  // A new member of this node's list in `target`, placed after the others.
  IndirectContentStream* AddMember(iContentNode& target, Int32 mode = 0, Where where = Where());
  IndirectContentStream* GetHead() { return m_head != nullptr ? m_head : this; }
  const IndirectContentStream* GetHead() const { return m_head != nullptr ? m_head : this; }
  bool IsHead() const { return m_head == nullptr; }
  Int32 GetStreamIndex() const { return m_stream; }
  // The member's place in the list (0 for the head).
  Int32 GetListOrder() const { return m_head != nullptr ? m_order_or_size : 0; }
  Int32 GetListSize() const { return GetHead()->m_order_or_size; }

private:
  IndirectContentStream* m_head;
  Int32 m_stream;
  Int32 m_order_or_size;
};

}  // namespace Layout
}  // namespace kyv
