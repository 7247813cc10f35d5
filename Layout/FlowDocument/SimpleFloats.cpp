/*
 * Implements the nodes placed around or inside the text flow: floating boxes, images with optional
 * QR symbols, anchors, fixed content, matrices and linked content streams. Apart from stream
 * members, a node is built by an Add method that inserts it through InsertOrDestroy, and CloneInto
 * starts from that Add method before it copies settings and children. CopyFrom leaves children and
 * identifiers alone, so a copy keeps the identifier drawn for it. WriteRecord puts a node out as
 * keys and values; ReadKey takes them back for floats, and SetProperty does so by number for
 * images. ResolveImageReference stands apart and turns a reference into bytes under a policy.
 */
#include "Layout/FlowDocument/SimpleFloats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <qrcodegen/qrcodegen.hpp>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"

namespace kyv {
namespace Layout {

namespace {

// Stops runaway recursion while a tree is copied. The CloneInto methods here call it first, so a
// throw leaves nothing half inserted at that level; copies already made at outer levels stay. A
// depth equal to kMaxNestingDepth still passes.
void CheckCloneDepth(Int32 depth) {
  if (depth > kMaxNestingDepth) {
    throw BadDocumentException("depth <= 256", __LINE__, __FILE__, KYV_FUNCTION, "flow document nested too deeply", 0);
  }
}

// Takes over a node that was made but is not yet in the tree. On success the tree holds it and the
// same pointer comes back with its concrete type; on refusal the node is destroyed and the caller
// gets null. An identifier drawn by the node's constructor is used up either way.
template <typename T>
T* InsertOrDestroy(iContentNode* target, T* e, Int32 mode, Where where) {
  if (target->InsertChild(e, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(e);
    return nullptr;
  }
  return e;
}

// The position in the table is the PageArea value, so the order must follow the enumeration and
// TableCell must stay last. Slot 0 doubles as the name for values out of range.
constexpr const char* kPageAreaNames[] = {
    "ePageAreaInvalid", "Page",        "Content",        "ContentAndHeaderFooter", "Column",
    "Line",             "LastElement", "Paragraph",      "LeadingMargin",          "TrailingMargin",
    "InnerMargin",      "OuterMargin", "ParentContainer", "TableCell"};
// Indexed by alignment value in the same way, with AlignmentNone as the last entry.
constexpr const char* kAlignmentNames[] = {"eContentAlignmentInvalid", "AlignmentBegin",   "AlignmentMiddle",
                                           "AlignmentEnd",             "AlignmentInside",  "AlignmentOutside",
                                           "AlignmentNone"};

}  // namespace

// A value past TableCell, such as 200, falls back to index 0 and gives "ePageAreaInvalid" instead
// of reading beyond the table.
StringRef PageAreaName(UInt32 area) { return StringRef(kPageAreaNames[area <= PageArea::TableCell ? area : 0]); }

// Inverse of PageAreaName by linear search. The comparison is exact, and a name that is not in the
// table gives ePageAreaInvalid, so a reader cannot tell an unknown name from a stored invalid one.
UInt32 PageAreaFromName(StringRef name) {
  for (UInt32 i = 0; i <= PageArea::TableCell; ++i)
    if (name == StringRef(kPageAreaNames[i])) return i;
  return PageArea::ePageAreaInvalid;
}

StringRef ContentAlignmentName(UInt32 alignment) {
  return StringRef(kAlignmentNames[alignment <= AlignmentNone ? alignment : 0]);
}

UInt8 ContentAlignmentFromName(StringRef name) {
  for (UInt8 i = 0; i <= AlignmentNone; ++i)
    if (name == StringRef(kAlignmentNames[i])) return i;
  return eContentAlignmentInvalid;
}

// ---- Polygons ----

SimplePolygon::Bounds SimplePolygon::GetBounds() const {
  Bounds b;
  // With no vertices there is no first point to start from, so the default Bounds goes back.
  if (m_vertices.empty()) return b;
  // The extremes are kept in 64 bits because the distance between two Int32 values may not fit in
  // 32. For x from -2000000000 to 2000000000 the width is 4000000000, which is then cut to
  // 2147483647.
  Int64 x0 = m_vertices[0].x, y0 = m_vertices[0].y, x1 = x0, y1 = y0;
  for (const PolygonVertex& v : m_vertices) {
    x0 = std::min<Int64>(x0, v.x), x1 = std::max<Int64>(x1, v.x);
    y0 = std::min<Int64>(y0, v.y), y1 = std::max<Int64>(y1, v.y);
  }
  b.x = static_cast<Int32>(x0);
  b.y = static_cast<Int32>(y0);
  b.width = static_cast<Int32>(std::min<Int64>(x1 - x0, 0x7FFFFFFF));
  b.height = static_cast<Int32>(std::min<Int64>(y1 - y0, 0x7FFFFFFF));
  return b;
}

void SimplePolygon::AddVertex(Int32 x, Int32 y) { m_vertices.push_back(PolygonVertex{x, y}); }

// Writes its keys straight into whatever object is open, so the caller must have started one and
// must end it. Vertices go out in the order they were added, which defines the outline.
void SimplePolygon::Write(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("Polygon2D"));
  w.StartArray(StringRef("Vertices"));
  for (const PolygonVertex& v : m_vertices) w.PutPair(StringRef(""), v.x, v.y);
  w.EndArray();
}

// ---- Floating boxes ----

SimpleFloatingBox::SimpleFloatingBox(iContentNode* parent, SimpleFlowDocument* doc) : iContentNode(parent, doc) {
  // Without a document there is no source of identifiers and m_id keeps its initial value.
  if (doc != nullptr) m_id = doc->NextUniqueId();
  // The sentinel would make the float indistinguishable from one without
  // an identifier: take the next one.
  if (m_id == kNoIdentifier && doc != nullptr) m_id = doc->NextUniqueId();
}

SimpleFloatingBox* iContentNode::AddFloatingBox(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  // The node is given the same target it is inserted into, because GetContentNode may name another
  // node than the one the call was made on.
  return InsertOrDestroy(target, Make<SimpleFloatingBox>(target, m_doc), mode, where);
}

// Looks at the first child alone. When that is a box, its fixed size is returned with the origin
// at 0,0; any other kind of first child gives an all-zero rectangle.
RefRect SimpleFloatingBox::GetChildBoxRect() const {
  const iContentElement* child = FirstChild();
  if (!IsA(child, ElementKind::kBox)) return RefRect{0, 0, 0, 0};
  const auto* box = static_cast<const SimpleBox*>(child);
  return RefRect{0, 0, box->fixed_width, box->fixed_height};
}

// Takes over the placement settings. Identifier, style, borders and children are not touched here;
// CloneInto deals with the last three. A new setting must be added to this list, or clones
// silently lose it.
void SimpleFloatingBox::CopyFrom(const SimpleFloatingBox& o) {
  iContentElement::SetFlags(o.GetFlags());
  m_position[0] = o.m_position[0], m_position[1] = o.m_position[1];
  m_relative[0] = o.m_relative[0], m_relative[1] = o.m_relative[1];
  m_padding = o.m_padding;
  m_range[0] = o.m_range[0], m_range[1] = o.m_range[1];
  m_size_limit[0] = o.m_size_limit[0], m_size_limit[1] = o.m_size_limit[1];
  m_alignment[0] = o.m_alignment[0], m_alignment[1] = o.m_alignment[1];
  m_space_filling = o.m_space_filling;
  m_polygon.CopyFrom(o.m_polygon);
  m_z_height = o.m_z_height;
  m_constrain[0] = o.m_constrain[0], m_constrain[1] = o.m_constrain[1];
  m_negative[0] = o.m_negative[0], m_negative[1] = o.m_negative[1];
  m_behind = o.m_behind;
  m_page_spanning = o.m_page_spanning;
  m_nested_local = o.m_nested_local;
  m_size[0] = o.m_size[0], m_size[1] = o.m_size[1];
  m_wrap_side = o.m_wrap_side;
}

iContentElement* SimpleFloatingBox::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                              Int32 depth) const {
  CheckCloneDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleFloatingBox* f = dest->AddFloatingBox(mode, where);
  if (f == nullptr) return nullptr;
  f->CopyFrom(*this);
  // The style is looked up again for the destination's document, since the copy may land in
  // another document than the source.
  f->SetStyleReference(CopyParagraphStyleFor(GetStyleReference(), *dest->GetResourceProvider()));
  f->SetBorders(GetBorders());
  // Bit 2 of options asks for the node without its children. The settings are copied in either
  // case.
  if ((options & 2) == 0) CloneChildrenInto(*f, options, depth);
  // Comes after the children, so the listener is told about a finished copy.
  dest->GetResourceProvider()->NotifyElementCopied(this, f);
  return f;
}

void SimpleFloatingBox::DumpSelf(std::string& out) const {
  char buf[160];
  // The %s arguments need zero-terminated text, which holds because PageAreaName returns entries
  // of a literal table. snprintf cuts the line at the buffer size rather than running past it.
  std::snprintf(buf, sizeof buf, "FloatingBox Id=%u Mode=%d At=(%d,%d) Range=%s/%s", m_id, m_space_filling,
                m_position[0], m_position[1], PageAreaName(m_range[0]).Data(), PageAreaName(m_range[1]).Data());
  out += buf;
  DumpFlags(out);
}

// Settings are written even at their defaults, apart from width, height and the wrap side. ReadKey
// matches these key names letter by letter, so a rename has to be made in both methods.
void SimpleFloatingBox::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  w.Put(GetPropertyName(PropertyKey::kType), 28);
  w.Put(StringRef("SpaceFillingMode"), m_space_filling);
  w.Put(StringRef("ZHeight"), m_z_height);
  w.Put(StringRef("XPosition"), m_position[0]);
  w.Put(StringRef("YPosition"), m_position[1]);
  w.Put(StringRef("XRelativeOffset"), m_relative[0]);
  w.Put(StringRef("YRelativeOffset"), m_relative[1]);
  w.Put(StringRef("ExtraOuterPadding.left"), m_padding.left);
  w.Put(StringRef("ExtraOuterPadding.up"), m_padding.up);
  w.Put(StringRef("ExtraOuterPadding.right"), m_padding.right);
  w.Put(StringRef("ExtraOuterPadding.down"), m_padding.down);
  w.Put(StringRef("HorizontalRange"), PageAreaName(m_range[0]));
  w.Put(StringRef("VerticalRange"), PageAreaName(m_range[1]));
  w.Put(StringRef("HorizontalSizeLimit"), PageAreaName(m_size_limit[0]));
  w.Put(StringRef("VerticalSizeLimit"), PageAreaName(m_size_limit[1]));
  w.Put(StringRef("HorizontalAlignment"), ContentAlignmentName(m_alignment[0]));
  w.Put(StringRef("VerticalAlignment"), ContentAlignmentName(m_alignment[1]));
  // The pair goes out as a nested object, whereas ReadKey expects the joined forms
  // "ShouldConstrainToPage.x" and "ShouldConstrainToPage.y". Whoever feeds ReadKey has to flatten
  // the nesting into dotted keys.
  w.StartObject(StringRef("ShouldConstrainToPage"));
  w.Put(StringRef("x"), m_constrain[0]);
  w.Put(StringRef("y"), m_constrain[1]);
  w.EndObject();
  w.StartObject(StringRef("AllowsNegativeMovement"));
  w.Put(StringRef("x"), m_negative[0]);
  w.Put(StringRef("y"), m_negative[1]);
  w.EndObject();
  w.Put(StringRef("IsPageSpanning"), m_page_spanning);
  w.Put(StringRef("PositionNestedFloatsLocally"), m_nested_local);
  w.StartObject(StringRef("BoundingPolygon"));
  m_polygon.Write(w);
  w.EndObject();
  w.Put(StringRef("IsBehindText"), m_behind);
  // Zero is left out, so a missing width or height key stands for a stored zero.
  if (m_size[0] != 0) w.Put(GetPropertyName(PropertyKey::kWidth), m_size[0]);
  if (m_size[1] != 0) w.Put(GetPropertyName(PropertyKey::kHeight), m_size[1]);
  // Only a one-sided wrap is written: most floats take text on both sides.
  if (m_wrap_side != FloatWrapBothSides) w.Put(StringRef("WrapSide"), static_cast<Int32>(m_wrap_side));
  WriteNodeStyleRecord(*this, w, ctx);
  // Bit 1 is cleared before the tail is written. In the image and fixed content records that bit
  // asks for defaults to be written too.
  WriteElementTail(*this, w, options & ~1u);
}

namespace {
// Accepts a real boolean or a number, where anything but zero counts as true. Other kinds, text
// included, read as false.
bool Flag(const PropertyValue& v) { return v.kind == PropertyValue::eBool ? v.boolean : v.kind == PropertyValue::eNumber && v.number != 0; }
}  // namespace

// Takes one flattened key and its value. The result says only whether the key is known: a known
// key with a value of the wrong kind still returns true, and may reset the setting. Sizes and the
// wrap side go through their setters, the rest straight into the fields.
bool SimpleFloatingBox::ReadKey(StringRef key, const PropertyValue& v) {
  // A value that is not text becomes an empty name, which matches no table entry, so range and
  // alignment keys then store their invalid value.
  auto text = [&v]() { return v.kind == PropertyValue::eText ? StringRef(v.data, v.length) : StringRef(); };
  if (key == StringRef("SpaceFillingMode")) m_space_filling = PropertyToInt32(v);
  else if (key == StringRef("ZHeight")) m_z_height = PropertyToInt32(v);
  else if (key == StringRef("XPosition")) m_position[0] = PropertyToInt32(v);
  else if (key == StringRef("YPosition")) m_position[1] = PropertyToInt32(v);
  else if (key == StringRef("XRelativeOffset")) m_relative[0] = v.kind == PropertyValue::eNumber ? v.number : 0;
  else if (key == StringRef("YRelativeOffset")) m_relative[1] = v.kind == PropertyValue::eNumber ? v.number : 0;
  else if (key == StringRef("ExtraOuterPadding.left")) m_padding.left = PropertyToInt32(v);
  else if (key == StringRef("ExtraOuterPadding.up")) m_padding.up = PropertyToInt32(v);
  else if (key == StringRef("ExtraOuterPadding.right")) m_padding.right = PropertyToInt32(v);
  else if (key == StringRef("ExtraOuterPadding.down")) m_padding.down = PropertyToInt32(v);
  else if (key == StringRef("HorizontalRange")) m_range[0] = PageAreaFromName(text());
  else if (key == StringRef("VerticalRange")) m_range[1] = PageAreaFromName(text());
  else if (key == StringRef("HorizontalSizeLimit")) m_size_limit[0] = PageAreaFromName(text());
  else if (key == StringRef("VerticalSizeLimit")) m_size_limit[1] = PageAreaFromName(text());
  else if (key == StringRef("HorizontalAlignment")) m_alignment[0] = ContentAlignmentFromName(text());
  else if (key == StringRef("VerticalAlignment")) m_alignment[1] = ContentAlignmentFromName(text());
  else if (key == StringRef("ShouldConstrainToPage.x")) m_constrain[0] = Flag(v);
  else if (key == StringRef("ShouldConstrainToPage.y")) m_constrain[1] = Flag(v);
  else if (key == StringRef("AllowsNegativeMovement.x")) m_negative[0] = Flag(v);
  else if (key == StringRef("AllowsNegativeMovement.y")) m_negative[1] = Flag(v);
  else if (key == StringRef("IsPageSpanning")) m_page_spanning = Flag(v);
  else if (key == StringRef("PositionNestedFloatsLocally")) m_nested_local = Flag(v);
  else if (key == StringRef("IsBehindText")) m_behind = Flag(v);
  else if (key == GetPropertyName(PropertyKey::kWidth)) SetWidth(PropertyToInt32(v));
  else if (key == GetPropertyName(PropertyKey::kHeight)) SetHeight(PropertyToInt32(v));
  else if (key == StringRef("WrapSide")) SetWrapSide(static_cast<UInt8>(std::clamp(PropertyToInt32(v), 0, 255)));
  else return false;
  return true;
}

// ---- Image references ----

namespace {

// Searching backwards from position 0 can only match at the very start, so the rest of a long
// string is not scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Compares whole path components, not characters: /img2/a.png is not under /img, although the text
// begins the same way. Both paths should already be canonical, because links and dot parts are not
// resolved here.
bool UnderFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
    // A folder written with a trailing separator ends in an empty component, which has no
    // counterpart to compare.
    if (it->empty()) continue;
    if (f == file.end() || *f != *it) return false;
  }
  return true;
}

}  // namespace

// Loads the bytes that a reference names, either by download or from a file below one of the
// policy's base folders. On true, out holds the bytes and why is left as it was; on false, out is
// empty and why holds the reason. Downloads are settled in the first branch and never fall through
// to the folder search.
bool ResolveImageReference(StringRef reference, const ImageReferencePolicy& policy, std::vector<UInt8>& out,
                           std::string& why) {
  out.clear();
  std::string ref = reference.ToStdString();
  if (ref.empty()) {
    why = "empty image reference";
    return false;
  }
  // The lower-case copy serves the prefix tests only. The original spelling is kept for fetching
  // and opening, where case can matter.
  std::string lower = ref;
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which bytes above 127 would give where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (StartsWith(lower, "http://") || StartsWith(lower, "https://")) {
    // Both the switch and a downloader object are needed; with either one absent the reference is
    // refused without a fetch.
    if (!policy.allow_downloads || !policy.downloader) {
      why = "image download refused (downloads are off): " + ref;
      return false;
    }
    if (!policy.downloader->Fetch(ref, policy.max_image_bytes, out)) {
      why = "image download failed: " + ref;
      out.clear();
      return false;
    }
    // The limit was handed to the downloader, but the result is measured again here, so the limit
    // holds even if an implementation returns more.
    if (out.size() > policy.max_image_bytes) {
      why = "image larger than the byte limit: " + ref;
      out.clear();
      return false;
    }
    return true;
  }
  if (StartsWith(lower, "file://")) ref = ref.substr(7);
  if (ref.find("://") != std::string::npos || StartsWith(lower, "data:")) {
    why = "image reference of an unsupported kind: " + reference.ToStdString();
    return false;
  }
  const std::filesystem::path path(ref);
  // Drive letters and a leading backslash are tested by hand because std::filesystem treats them
  // as ordinary name characters on POSIX systems. There "C:\a.png" would otherwise pass as a
  // relative name.
  const bool drive = ref.size() >= 2 && ref[1] == ':';
  if (path.is_absolute() || path.has_root_directory() || drive || ref[0] == '\\') {
    why = "image reference with an absolute path refused: " + ref;
    return false;
  }
  // A parent step is refused wherever it stands, so "a/../b.png" fails too, although it would
  // resolve inside the folder.
  for (const auto& part : path) {
    if (part == "..") {
      why = "image reference leaving its folder refused: " + ref;
      return false;
    }
  }
  if (policy.base_folders.empty()) {
    why = "image reference refused (no image folder is set): " + ref;
    return false;
  }
  std::error_code ec;
  // Folders are tried in order and the first readable match wins. A folder that cannot be
  // resolved, lacks the file or fails to open it is passed over, but a file above the byte limit
  // ends the search at once.
  for (const std::string& base : policy.base_folders) {
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::path(base), ec);
    if (ec) continue;
    // Resolves links in the part of the path that exists, so the containment test below compares
    // real locations and not the spelling of the reference.
    const std::filesystem::path file = std::filesystem::weakly_canonical(folder / path, ec);
    // Links must not lead out of the folder either.
    if (ec || !UnderFolder(file, folder) || !std::filesystem::is_regular_file(file, ec)) continue;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) continue;
    // Checked before the resize, so the buffer never grows past the policy's limit for a file.
    if (size > policy.max_image_bytes) {
      why = "image larger than the byte limit: " + ref;
      return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    out.resize(static_cast<size_t>(size));
    // An empty file skips the read and counts as found, with out empty. A short read clears the
    // partly filled buffer before the next folder is tried.
    if (size != 0 && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) {
      out.clear();
      continue;
    }
    return true;
  }
  why = "image file not found below the image folders: " + ref;
  return false;
}

// ---- Images ----

ImageReferencePolicy& SimpleFlowDocument::GetImageReferencePolicy() {
  // Created on first use, so a document that never asks for it carries none. Later calls return
  // the same object, and changes made through the reference last.
  if (!m_image_policy) m_image_policy = std::make_shared<ImageReferencePolicy>();
  return *m_image_policy;
}

SimpleImage::SimpleImage(iContentNode* parent, SimpleFlowDocument* doc)
    : iContentElement(parent), m_id(doc != nullptr ? doc->NextUniqueId() : 0) {}

SimpleImage* iContentNode::AddImage(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDestroy(target, Make<SimpleImage>(target, m_doc), mode, where);
}

// The identifier is left out on purpose of the list: the copy keeps the one its constructor drew.
// The QR fields are copied even when m_has_qr is false, so settings made ahead of a code survive.
void SimpleImage::CopyFrom(const SimpleImage& o) {
  iContentElement::SetFlags(o.GetFlags());
  m_data = o.m_data;
  m_length = o.m_length;
  m_owned = o.m_owned;
  m_source = o.m_source;
  m_name = o.m_name;
  m_width = o.m_width;
  m_height = o.m_height;
  m_rotation = o.m_rotation;
  m_flip[0] = o.m_flip[0], m_flip[1] = o.m_flip[1];
  std::copy(o.m_crop, o.m_crop + 4, m_crop);
  m_has_qr = o.m_has_qr;
  m_qr_text = o.m_qr_text;
  m_ecc = o.m_ecc;
  m_borders = o.m_borders;
  m_foreground = o.m_foreground;
  m_background = o.m_background;
  m_qr_rotation = o.m_qr_rotation;
  m_alt_text = o.m_alt_text;
}

// The options go unused, as this method has no children to copy.
iContentElement* SimpleImage::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where, Int32 depth) const {
  CheckCloneDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleImage* image = dest->AddImage(mode, where);
  if (image == nullptr) return nullptr;
  image->CopyFrom(*this);
  dest->GetResourceProvider()->NotifyElementCopied(this, image);
  return image;
}

void SimpleImage::DumpSelf(std::string& out) const {
  char buf[128];
  std::snprintf(buf, sizeof buf, "Image %gx%g", m_width, m_height);
  out += buf;
  if (m_has_qr) {
    // The symbol's settings, so that a changed code is told from the one
    // read (the write-back copies what looks as it was).
    out += " QR \"" + m_qr_text + "\"";
    std::snprintf(buf, sizeof buf, " ECC=%g Border=%g Fg=%08X Bg=%08X Turn=%g", m_ecc, m_borders,
                  static_cast<unsigned>(m_foreground), static_cast<unsigned>(m_background), m_qr_rotation);
    out += buf;
  }
  DumpFlags(out);
}

namespace {
// These ids share one switch in SetProperty with the PropertyKey values, so two equal ids there
// would fail to compile as duplicate cases.
constexpr UInt16 kQRCodeData = 118, kECCLevel = 119, kBordersKey = 81, kRotationKey = 39, kFlipH = 112,
                 kFlipV = 113, kCropKey = 114, kDataSize = 117, kBackgroundKey = 17, kForegroundKey = 20;
}  // namespace

void SimpleImage::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  // Bit 1 asks for values at their defaults as well. Without it, only what differs from the
  // default is written, while type, width and height always are.
  const bool all = (options & 1) != 0;
  w.Put(GetPropertyName(PropertyKey::kType), 19);
  // Sizes are stored as whole fortieths: 12.5 is written as 500, and SetProperty turns 500 back
  // into 12.5. Anything finer than 1/40 is lost in the rounding.
  w.Put(GetPropertyName(PropertyKey::kWidth), RoundToInt32(m_width * 40));
  w.Put(GetPropertyName(PropertyKey::kHeight), RoundToInt32(m_height * 40));
  if (all || !m_name.empty()) w.Put(GetPropertyName(PropertyKey::kName), StringRef(m_name));
  if (all || m_rotation != 0) w.Put(StringRef("Rotation"), m_rotation);
  if (all || m_flip[0]) w.Put(StringRef("FlipHorizontal"), m_flip[0]);
  if (all || m_flip[1]) w.Put(StringRef("FlipVertical"), m_flip[1]);
  if (all || m_crop[0] != 0 || m_crop[1] != 0 || m_crop[2] != 0 || m_crop[3] != 0) {
    w.StartObject(StringRef("Crop"));
    // Relies on the four side keys having consecutive ids from kLeft, in the same order as m_crop.
    for (Int32 i = 0; i < 4; ++i) w.Put(GetPropertyName(static_cast<UInt16>(PropertyKey::kLeft + i)), m_crop[i]);
    w.EndObject();
  }
  if (all || m_length != 0) w.Put(StringRef("DataSize"), m_length);
  // The symbol's settings are written only together with a code, even when bit 1 of options is
  // set.
  if (m_has_qr) {
    w.Put(StringRef("QRCodeData"), StringRef(m_qr_text));
    w.Put(StringRef("ECCLevel"), m_ecc);
    w.Put(StringRef("Borders"), m_borders);
    w.Put(StringRef("Foreground"), m_foreground);
    w.Put(StringRef("Background"), m_background);
    if (m_qr_rotation != 0) w.Put(StringRef("QRRotation"), m_qr_rotation);
  }
  if (!m_alt_text.empty()) w.Put(StringRef("AltText"), StringRef(m_alt_text));
  WriteElementTail(*this, w, options);
}

// Returns true for an id it knows, even when the value was ignored for its kind or index; unknown
// ids go to the base class.
bool SimpleImage::SetProperty(UInt16 id, const PropertyValue& v) {
  // A value that is not a number counts as 0, so text given for the width sets it to 0. Name and
  // QR text differ: a value of the wrong kind leaves them unchanged.
  const double number = v.kind == PropertyValue::eNumber ? v.number : 0;
  switch (id) {
    case PropertyKey::kWidth: m_width = number / 40; return true;
    case PropertyKey::kHeight: m_height = number / 40; return true;
    case PropertyKey::kName:
      if (v.kind == PropertyValue::eText) m_name.assign(v.data, v.length);
      return true;
    case kRotationKey: m_rotation = number; return true;
    case kFlipH: m_flip[0] = PropertyToBool(v); return true;
    case kFlipV: m_flip[1] = PropertyToBool(v); return true;
    case kQRCodeData:
      if (v.kind == PropertyValue::eText) SetQRCode(StringRef(v.data, v.length));
      return true;
    case kECCLevel: m_ecc = number; return true;
    case kBordersKey: m_borders = number; return true;
    case kForegroundKey: m_foreground = PropertyToUInt32(v); return true;
    case kBackgroundKey: m_background = PropertyToUInt32(v); return true;
    case kCropKey:
      // One crop side arrives per call, picked by the value's index; indexes outside 0 to 3 are
      // dropped.
      if (v.index >= 0 && v.index < 4) m_crop[v.index] = number;
      return true;
    case kDataSize: return true;  // the bytes themselves are not serialised
    default: return iContentElement::SetProperty(id, v);
  }
}

// ---- QR codes ----

Int32 ClampECCLevel(double ecc) {
  // The negated test also catches NaN, for which each comparison is false. Limiting comes before
  // the cast, since converting a double outside the Int32 range is undefined. Thus -1 gives 0, 2.9
  // gives 2 and 10 gives 3, which are all valid Ecc values.
  if (!(ecc >= 0)) return 0;
  return static_cast<Int32>(std::min(ecc, 3.0));
}

Int32 ClampQRBorder(double border) {
  // Same scheme with 100 as the upper limit: 4.7 becomes 4 and NaN becomes 0.
  if (!(border >= 0)) return 0;
  return static_cast<Int32>(std::min(border, 100.0));
}

// Fills modules row by row, so the module at column x and row y is at y * side + x; true means
// dark. On false the text does not fit a QR symbol at this level, and both outputs are left empty.
bool EncodeQRCode(StringRef text, double ecc, std::vector<bool>& modules, Int32& side) {
  modules.clear();
  side = 0;
  const std::vector<qrcodegen::QrSegment> segments =
      qrcodegen::QrSegment::makeSegments(text.ToStdString().c_str());
  try {
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeSegments(segments, static_cast<qrcodegen::QrCode::Ecc>(ClampECCLevel(ecc)));
    side = code.getSize();
    // Widened before multiplying so that the product is formed in size_t.
    modules.resize(static_cast<size_t>(side) * side);
    for (Int32 y = 0; y < side; ++y)
      for (Int32 x = 0; x < side; ++x) modules[static_cast<size_t>(y) * side + x] = code.getModule(x, y);
    return true;
  } catch (const qrcodegen::data_too_long&) {
    side = 0;
    return false;
  }
}

// Side length in modules with the border on both sides: a 21-module symbol with border 4 gives 21
// + 2 * 4 = 29. Zero means the text cannot be encoded. The symbol is fully encoded for this, so
// repeated calls repeat that work.
Int32 QRCodeSize(StringRef text, double ecc, double border) {
  std::vector<bool> modules;
  Int32 side = 0;
  if (!EncodeQRCode(text, ecc, modules, side)) return 0;
  return side + 2 * ClampQRBorder(border);
}

// ---- Anchors ----

SimplePositionAnchor* iContentNode::AddPositionAnchor(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDestroy(target, Make<SimplePositionAnchor>(target, m_doc), mode, where);
}

void SimplePositionAnchor::CopyFrom(const SimplePositionAnchor& o) {
  iContentElement::SetFlags(o.GetFlags());
  m_position[0] = o.m_position[0], m_position[1] = o.m_position[1];
  m_affects = o.m_affects;
}

iContentElement* SimplePositionAnchor::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                                 Int32 depth) const {
  CheckCloneDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimplePositionAnchor* a = dest->AddPositionAnchor(mode, where);
  if (a == nullptr) return nullptr;
  a->CopyFrom(*this);
  // The children follow the anchor's own settings, and depth is passed along so that nested clones
  // remain limited.
  if ((options & 2) == 0) CloneChildrenInto(*a, options, depth);
  dest->GetResourceProvider()->NotifyElementCopied(this, a);
  return a;
}

void SimplePositionAnchor::DumpSelf(std::string& out) const {
  out += "PositionAnchor (" + std::to_string(m_position[0]) + "," + std::to_string(m_position[1]) + ")";
  DumpFlags(out);
}

void SimplePositionAnchor::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  w.Put(GetPropertyName(PropertyKey::kType), 3);
  // SimpleMatrix writes the same type number, so a reader has to use Class to tell the two apart.
  w.Put(StringRef("Class"), StringRef("PositionAnchor"));
  w.Put(StringRef("XPosition"), m_position[0]);
  w.Put(StringRef("YPosition"), m_position[1]);
  w.Put(StringRef("AffectsResultBox"), m_affects);
  WriteNodeStyleRecord(*this, w, ctx);
  WriteElementTail(*this, w, options & ~1u);
}

SimpleTransformAnchor* iContentNode::AddTransformAnchor(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDestroy(target, Make<SimpleTransformAnchor>(target, m_doc), mode, where);
}

void SimpleTransformAnchor::CopyFrom(const SimpleTransformAnchor& o) {
  iContentElement::SetFlags(o.GetFlags());
  m_matrix = o.m_matrix;
}

iContentElement* SimpleTransformAnchor::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                                  Int32 depth) const {
  CheckCloneDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleTransformAnchor* a = dest->AddTransformAnchor(mode, where);
  if (a == nullptr) return nullptr;
  a->CopyFrom(*this);
  if ((options & 2) == 0) CloneChildrenInto(*a, options, depth);
  dest->GetResourceProvider()->NotifyElementCopied(this, a);
  return a;
}

void SimpleTransformAnchor::DumpSelf(std::string& out) const {
  char buf[160];
  std::snprintf(buf, sizeof buf, "TransformAnchor [%g %g %g %g %g %g]", m_matrix.a, m_matrix.b, m_matrix.c, m_matrix.d,
                m_matrix.h, m_matrix.v);
  out += buf;
  DumpFlags(out);
}

void SimpleTransformAnchor::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  w.Put(GetPropertyName(PropertyKey::kType), 47);
  char buf[160];
  // Seventeen significant digits are enough to restore a double exactly. The longest such number
  // takes 24 characters, so six of them with five spaces and the terminator need 150 of the 160
  // bytes.
  std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %.17g %.17g %.17g", m_matrix.a, m_matrix.b, m_matrix.c,
                m_matrix.d, m_matrix.h, m_matrix.v);
  w.Put(StringRef("Transform"), StringRef(buf));
  WriteNodeStyleRecord(*this, w, ctx);
  WriteElementTail(*this, w, options & ~1u);
}

// ---- Fixed content ----

SimpleFixedContentElement::SimpleFixedContentElement(iContentNode* parent, SimpleFlowDocument* doc)
    : iContentNode(parent, doc),
      m_recording(std::make_unique<ContentBufferSink>()),
      m_id(doc != nullptr ? doc->NextUniqueId() : 0) {}

// Defined here, where ContentBufferSink is a complete type, as the unique_ptr member needs for
// deleting it.
SimpleFixedContentElement::~SimpleFixedContentElement() = default;

SimpleFixedContentElement* iContentNode::AddFixedContentElement(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDestroy(target, Make<SimpleFixedContentElement>(target, m_doc), mode, where);
}

// Inserts the element first and then lets draw record into it, so draw is not called when
// insertion fails. The call finishes before this returns, and data is not kept by this method. A
// null draw gives an element with no content.
SimpleFixedContentElement* iContentNode::AddFixedContent(void (*draw)(iContentHandler&, void*), void* data,
                                                         Int32 mode, Where where) {
  SimpleFixedContentElement* e = AddFixedContentElement(mode, where);
  if (e != nullptr && draw != nullptr) draw(e->GetContentSink(), data);
  return e;
}

// m_recording is never null, as the constructor and ClearContent both set a fresh one. The
// reference ends with the next ClearContent or CopyFrom, which replace the object, so callers must
// not hold on to it.
iContentHandler& SimpleFixedContentElement::GetContentSink() { return *m_recording; }

void SimpleFixedContentElement::ClearContent() { m_recording = std::make_unique<ContentBufferSink>(); }

void SimpleFixedContentElement::ReplayContent(iContentHandler& handler) const {
  // An empty recording has no element 0 to point at, hence the test. Otherwise the units go over
  // as one run starting at the first.
  if (m_recording->GetElementCount() != 0) handler.AddElements(m_recording->ElementAt(0), m_recording->GetElementCount());
}

void SimpleFixedContentElement::CopyFrom(const SimpleFixedContentElement& o) {
  iContentElement::SetFlags(o.GetFlags());
  ClearContent();
  // Replays into this element's own new recording, so the two do not share a sink. The source must
  // be another element, because the old recording is already gone at this point.
  o.ReplayContent(*m_recording);
  m_frame = o.m_frame;
  m_justification[0] = o.m_justification[0], m_justification[1] = o.m_justification[1];
  m_alias = o.m_alias;
  m_baseline_depth = o.m_baseline_depth;
  m_bounds = o.m_bounds;
  m_has_bounds = o.m_has_bounds;
}

// Chooses the sides used for placement. The frame counts as open when its left and right, or its
// up and down, add up to zero, as with -100 and 100; the bounds then stand in, if there are any.
// The sums use 64 bits so that large sides cannot overflow. The result refers to a member and
// lives only as long as the element.
const PaddingX4& SimpleFixedContentElement::PlacementSides() const {
  const bool open = static_cast<Int64>(m_frame.left) + m_frame.right == 0 ||
                    static_cast<Int64>(m_frame.up) + m_frame.down == 0;
  return m_has_bounds && open ? m_bounds : m_frame;
}

iContentElement* SimpleFixedContentElement::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                                      Int32 depth) const {
  CheckCloneDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleFixedContentElement* e = dest->AddFixedContentElement(mode, where);
  if (e == nullptr) return nullptr;
  e->CopyFrom(*this);
  if ((options & 2) == 0) CloneChildrenInto(*e, options, depth);
  dest->GetResourceProvider()->NotifyElementCopied(this, e);
  return e;
}

void SimpleFixedContentElement::DumpSelf(std::string& out) const {
  out += "FixedContent " + std::to_string(m_recording->GetElementCount()) + " units";
  DumpFlags(out);
}

void SimpleFixedContentElement::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  const bool all = (options & 1) != 0;
  w.Put(GetPropertyName(PropertyKey::kType), 24);
  if (all || m_frame.left != 0 || m_frame.up != 0 || m_frame.right != 0 || m_frame.down != 0) {
    w.StartObject(StringRef("Margin"));
    for (Int32 i = 0; i < 4; ++i)
      if (all || m_frame[i] != 0) w.Put(GetPropertyName(static_cast<UInt16>(PropertyKey::kLeft + i)), m_frame[i]);
    w.EndObject();
  }
  // 1 is the value that goes unwritten, for both directions.
  if (all || m_justification[0] != 1) w.Put(StringRef("HorizontalJustification"), m_justification[0]);
  if (all || m_justification[1] != 1) w.Put(StringRef("VerticalJustification"), m_justification[1]);
  if (all || !m_alias.empty()) w.Put(StringRef("Alias"), StringRef(m_alias));
  // Only elements that hang below the baseline (stacked math) carry it.
  if (m_baseline_depth != 0) w.Put(StringRef("BaselineDepth"), m_baseline_depth);
  WriteNodeStyleRecord(*this, w, ctx);
  WriteElementTail(*this, w, options);
}

// ---- Matrices ----

SimpleMatrix* iContentNode::AddMatrix(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDestroy(target, Make<SimpleMatrix>(target, m_doc), mode, where);
}

// Carries the column count, alignment and three distances; the cells are children and come across
// in CloneInto.
void SimpleMatrix::CopyFrom(const SimpleMatrix& o) {
  iContentElement::SetFlags(o.GetFlags());
  m_columns = o.m_columns;
  m_alignment = o.m_alignment;
  std::copy(o.m_distances, o.m_distances + 3, m_distances);
}

iContentElement* SimpleMatrix::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                         Int32 depth) const {
  CheckCloneDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleMatrix* m = dest->AddMatrix(mode, where);
  if (m == nullptr) return nullptr;
  m->CopyFrom(*this);
  if ((options & 2) == 0) CloneChildrenInto(*m, options, depth);
  dest->GetResourceProvider()->NotifyElementCopied(this, m);
  return m;
}

void SimpleMatrix::DumpSelf(std::string& out) const {
  out += "Matrix " + std::to_string(m_columns) + " columns";
  DumpFlags(out);
}

void SimpleMatrix::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  w.Put(GetPropertyName(PropertyKey::kType), 3);
  w.Put(StringRef("Class"), StringRef("Matrix"));
  w.Put(StringRef("NumColumns"), m_columns);
  w.Put(StringRef("SetAlignment"), static_cast<Int32>(m_alignment));
  // The three slots are, in order, baselines, column edges and columns; code that fills
  // m_distances must keep to that order.
  w.Put(StringRef("SetMinDistanceBetweenBaselines"), m_distances[0]);
  w.Put(StringRef("SetMinDistanceBetweenColumnEdges"), m_distances[1]);
  w.Put(StringRef("SetMinDistanceBetweenColumns"), m_distances[2]);
  WriteNodeStyleRecord(*this, w, ctx);
  WriteElementTail(*this, w, options & ~1u);
}

// ---- Linked streams ----

IndirectContentStream::IndirectContentStream(iContentNode* parent, SimpleFlowDocument* doc, IndirectContentStream* head,
                                             Int32 stream)
    : iContentNode(parent, doc), m_head(head), m_stream(stream), m_order_or_size(head == nullptr ? 1 : 0) {}

IndirectContentStream* iContentNode::AddIndirectContentStream(Int32 stream_index, Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDestroy(target, Make<IndirectContentStream>(target, m_doc, nullptr, stream_index), mode, where);
}

// Works from a head or a member, since GetHead leads to the head either way. The new member takes
// the head's stream index and the current count as its order: with a count of 1 the first member
// gets order 1 and the count becomes 2, then the next gets 2.
IndirectContentStream* IndirectContentStream::AddMember(iContentNode& target, Int32 mode, Where where) {
  IndirectContentStream* head = GetHead();
  iContentNode* dest = target.GetContentNode();
  auto* member = dest->GetResourceProvider()->New<IndirectContentStream>(dest, dest->GetResourceProvider(), head,
                                                                         head->m_stream);
  member->m_order_or_size = head->m_order_or_size;
  if (dest->InsertChild(member, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(member);
    return nullptr;
  }
  // Raised only after the insertion succeeded, so a refused member leaves no gap in the numbering.
  ++head->m_order_or_size;
  return member;
}

iContentElement* IndirectContentStream::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                                  Int32 depth) const {
  CheckCloneDepth(depth);
  iContentNode* dest = target.GetContentNode();
  // A head copies as a new head with its content; a member joins its
  // head's list when the copy stays in the same document.
  if (!IsHead() && dest->GetResourceProvider() == GetResourceProvider())
    return const_cast<IndirectContentStream*>(this)->AddMember(*dest, mode, where);
  // Reached by heads, and by members copied into another document. Such a member becomes a head of
  // its own with the same stream index, and its children are not copied.
  IndirectContentStream* copy = dest->AddIndirectContentStream(m_stream, mode, where);
  if (copy != nullptr && IsHead() && (options & 2) == 0) CloneChildrenInto(*copy, options, depth);
  return copy;
}

void IndirectContentStream::DumpSelf(std::string& out) const {
  out += "IndirectContentStream " + std::to_string(m_stream) + " #" + std::to_string(GetListOrder()) + "/" +
         std::to_string(GetListSize());
  DumpFlags(out);
}

void IndirectContentStream::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  w.Put(GetPropertyName(PropertyKey::kType), 11);
  w.Put(StringRef("StreamIndex"), m_stream);
  w.Put(StringRef("ListOrder"), GetListOrder());
  w.Put(StringRef("ListSize"), GetListSize());
  // True for members and false for a head, which tells a reader the role of this record.
  w.Put(StringRef("HasHeadStream"), m_head != nullptr);
  WriteNodeStyleRecord(*this, w, ctx);
  WriteElementTail(*this, w, options);
}

}  // namespace Layout
}  // namespace kyv
