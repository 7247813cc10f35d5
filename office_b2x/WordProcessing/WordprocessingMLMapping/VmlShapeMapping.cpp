/*
 * Turns a drawing shape, or a group with its members, into VML. Apply looks at the first record of
 * a container and hands over to convertShape or convertGroup; a group runs a new mapping object
 * for each member it converts, one level deeper. convertShape walks the shape's options once,
 * writing some values straight into the open start tag and collecting the others in member
 * elements, which follow as children when the tag is complete. Position and size come from
 * buildShapeStyle, outlines from buildPath and images from blipPart, which shares stored parts
 * through the context's ImageTrackers.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlShapeMapping.h"

#include <climits>
#include <cstdio>

#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/Record.h"
#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/OfficeArtContent.h"
#include "office_b2x/WordProcessing/DocFileFormat/PictureDescriptor.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StoryMappings.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlPictureMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlShapeTypeMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace OfficeDrawing;
using Entry = ShapeOptions::PropertyEntry;

namespace {

// Coordinates from the file are added in 64 bits and kept in 32.
Int32 Saturate(Int64 v) { return static_cast<Int32>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX)); }

std::string Colour(UInt32 op) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", op & 0xFF, (op >> 8) & 0xFF, (op >> 16) & 0xFF);
  return buf;
}

// Reads a 16.16 fixed-point number: the high half is the signed whole part, the low half an
// unsigned fraction added to it. 0x002D8000 gives 45.5 and 0xFFFF8000 gives -1 + 0.5 = -0.5.
double Fixed(UInt32 op) { return static_cast<Int16>(op >> 16) + (op & 0xFFFF) / 65536.0; }
// There are 12700 EMU to the point, and the division keeps whole points, cut towards zero: 114300
// gives 9, 19050 gives 1.
Int32 EmuPoints(UInt32 op) { return static_cast<Int32>(op) / 12700; }
// Takes 64 bits so that callers can pass the difference of two 32-bit coordinates without
// overflow. 20 twips make a point: 30 gives "1.5pt".
std::string TwipPoints(Int64 twips) { return FormatDouble17(static_cast<double>(twips) / 20.0) + "pt"; }

std::string ShortReal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void Style(std::string& s, const char* name, const std::string& value) {
  s += name;
  s += ':';
  s += value;
  s += ';';
}

// UTF-16LE text of complex data, without the characters XML cannot hold.
std::string Utf16Text(const std::vector<UInt8>& bytes, bool dropLineFeeds) {
  std::u16string units;
  // Pairs of bytes make one unit, low byte first; an odd byte at the end is left out.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) continue;  // NULs would end the XML text
    if (dropLineFeeds && c == u'\n') continue;
    units.push_back(c);
  }
  return Utf16ToUtf8Lenient(units);
}

// For m_spid 1026 the id is "_x0000_s1026". The link to the next text box at the end of
// convertShape builds the same form by hand, so the two have to change together.
std::string makeShapeId(const Shape& shape) {
  std::string id = std::to_string(shape.m_spid);
  id.insert(0, "_x0000_s");
  return id;
}

// The value is unsigned, so a negative number from the file becomes a large one and gets the
// fallback as well. The count is passed by hand and must not exceed the length of the array.
const char* Pick(const char* const* names, size_t count, UInt32 v, const char* otherwise) {
  return v < count ? names[v] : otherwise;
}

}  // namespace

// A top-level shape is placed by its address or, failing that, by its picture header; members of a
// group get null for both and are placed by their own anchor. The address and the picture are kept
// as plain pointers, so they have to outlive this object.
VMLShapeMapping::VMLShapeMapping(std::shared_ptr<b2x_XmlWriter> writer, OpenXmlLib::OpenXmlPart* part,
                                 const DocFileFormat::FileShapeAddress* address,
                                 const DocFileFormat::PictureDescriptor* picture, ConversionContext* ctx, int depth)
    : PropertiesMapping(std::move(writer)), targetPart(part), shapeAddress(address), pictureDescriptor(picture),
      _ctx(ctx), _depth(depth) {
  // The context is checked here once. The image and text box steps further down use it and its
  // document without another test.
  B2X_CHECK_NOT_NULL(_ctx ? _ctx->getDoc() : nullptr, "_ctx->getDoc()");
  const auto* doc = _ctx->getDoc();
  if (doc->mOfficeArtContent && doc->mOfficeArtContent->DrawingGroupData) {
    // The first record of type 0xF001 is taken as the document's list of images, which number
    // references in the options point into. Without one, blipPart gives no image for such
    // references.
    for (const auto& c : doc->mOfficeArtContent->DrawingGroupData->m_children) {
      if (c && c->m_typeCode == 0xF001) {
        _blipStore = dynamic_cast<const BlipStoreContainer*>(c.get());
        B2X_CHECK_NOT_NULL(_blipStore, "_blipStore");
        break;
      }
    }
  }
  b2x_XmlDocument* f = Factory();
  // These elements start out pending: convertShape fills them while it reads the options and
  // writes them after the start tag. They keep their attributes, so one mapping object serves one
  // shape.
  fillElement = f->CreateElement("v", "fill", kVmlNs);
  strokeElement = f->CreateElement("v", "stroke", kVmlNs);
  shadowElement = f->CreateElement("v", "shadow", kVmlNs);
  imageDataElement = f->CreateElement("v", "imagedata", kVmlNs);
  imageDataElement->SetAttribute("xmlns:v", kVmlNs);
  extrusionElement = f->CreateElement("o", "extrusion", kOfficeNs);
  textPathElement = f->CreateElement("v", "textpath", kVmlNs);
}

// The first record tells the two kinds apart: 0xF00A opens a single shape, 0xF009 the container in
// which a group describes itself. In the second case the members are siblings of this container,
// so the parent record is converted. An empty container, or one with a null first record, writes
// nothing.
void VMLShapeMapping::Apply(const ShapeContainer& container) {
  if (container.m_children.empty() || !container.m_children[0]) return;
  const UInt32 type = container.m_children[0]->m_typeCode;
  if (type == 0xF00A) {
    convertShape(container);
  } else if (type == 0xF009) {
    convertGroup(dynamic_cast<const GroupContainer*>(container.getParentRecord()));
  }
}

std::string VMLShapeMapping::makeWrapCoordinates(const Entry& e) {
  std::string out;
  const auto& b = e.opComplex;
  // The values start after a six-byte array header and are signed 32-bit numbers, low byte first.
  // 22 bytes of data thus give (22 - 6) / 4 = 4 numbers, each followed by a space; a rest of fewer
  // than four bytes is ignored.
  for (size_t at = 6; at + 4 <= b.size(); at += 4) {
    const Int32 v = static_cast<Int32>(static_cast<UInt32>(b[at]) | (static_cast<UInt32>(b[at + 1]) << 8) |
                                       (static_cast<UInt32>(b[at + 2]) << 16) | (static_cast<UInt32>(b[at + 3]) << 24));
    out += std::to_string(v) + " ";
  }
  return out;
}

// Joins two options into a VML path: 0x0146 lists the segments, 0x0145 the points they use up in
// turn. The segments move, line with count 2 and close over the points (0,0), (100,0), (100,50)
// give "m0,0l100,0l100,50xe". If either option is missing or empty, the result is empty and
// convertShape writes no path attribute.
std::string VMLShapeMapping::buildPath(const std::vector<Entry>& options) {
  const Entry* vertices = nullptr;
  const Entry* segments = nullptr;
  for (const auto& e : options) {
    if (e.pid == 0x0145) vertices = &e;
    if (e.pid == 0x0146) segments = &e;
  }
  if (!vertices || !segments || vertices->opComplex.empty() || segments->opComplex.empty()) return {};
  const PathParser path(segments->opComplex, vertices->opComplex);
  const auto& pts = path.m_values;
  std::string out;
  // Index of the next unused point. A move takes one point, a line one per count and a curve three
  // per count, so each case has to advance it by exactly what it consumed or the later segments
  // would draw from the wrong points.
  size_t p = 0;
  auto point = [&](size_t i) { return std::to_string(pts[i].x) + "," + std::to_string(pts[i].y); };
  for (const auto& seg : path.m_segments) {
    if (!seg) continue;
    // A segment with a count of 0 or less still stands for one line or curve.
    const size_t n = static_cast<size_t>(std::max(seg->m_count, 1));
    bool stop = false;
    switch (seg->m_type) {
      case 0:
        for (size_t i = 0; i < n && !stop; ++i) {
          // When the points run out, the path is cut at the last complete piece instead of reading
          // past the end. The loop over the segments then ends, and the closing "e" is still added
          // below.
          if (p + i >= pts.size()) stop = true;
          else {
            out += 'l';
            out += point(p + i);
          }
        }
        p += n;
        break;
      case 1:
        for (size_t i = 0; i < n && !stop; ++i) {
          if (p + 3 * i + 2 >= pts.size()) stop = true;
          else {
            out += 'c';
            out += point(p + 3 * i);
            out += ',';
            out += point(p + 3 * i + 1);
            out += ',';
            out += point(p + 3 * i + 2);
          }
        }
        p += 3 * n;
        break;
      case 2:
        if (p >= pts.size()) stop = true;
        else {
          out += 'm';
          out += point(p);
        }
        p += 1;
        break;
      case 3: out += "x"; break;
      case 4: out += "e"; break;
      default: break;
    }
    if (stop) break;
  }
  if (out.empty() || out.back() != 'e') out += "e";
  return out;
}

// Builds the style attribute. Placement comes from the first source that applies: a line has its
// from and to attributes instead, then the shape address in twips, the anchor within a group, and
// last the size in the picture header. Flip, rotation, text anchor, wrap distances, relative
// positions and the z-index follow.
std::string VMLShapeMapping::buildShapeStyle(const Shape& shape, const ChildAnchor* anchor,
                                             const std::vector<Entry>& options, Int32 zIndex) {
  std::string s;
  bool twist = false, textRelative = false;
  // Both flags are needed before any placement is written, although their options may stand
  // anywhere in the list, hence a pass of its own ahead of the main loop.
  for (const auto& e : options) {
    // Bit 13 counts only if bit 29, its partner 16 places higher, marks it as set. Width and
    // height then change places in the branches below: 100pt by 20pt is written as width 20pt,
    // height 100pt.
    if (e.pid == 0x00FF && (e.op & (1u << 13)) && (e.op & (1u << 29))) twist = true;
    if ((e.pid == 0x0390 || e.pid == 0x0392) && e.op == 3) textRelative = true;
  }
  const bool line = shape.m_shapeType && shape.m_shapeType->GetClassName() == "LineType";
  if (line) {
    if (!anchor) {
      Style(s, "position", "absolute");
      Style(s, "left", "0");
    }
  } else if (shapeAddress) {
    const auto& a = *shapeAddress;
    // A shape placed relative to a character or line (value 3), with bx and by both 2, gets no
    // absolute position and so stays in the flow of the text.
    if (!(textRelative && a.bx == 2 && a.by == 2)) Style(s, "position", "absolute");
    Style(s, "margin-left", TwipPoints(a.xaLeft));
    Style(s, "margin-top", TwipPoints(a.yaTop));
    std::string w = TwipPoints(static_cast<Int64>(a.xaRight) - a.xaLeft);
    std::string h = TwipPoints(static_cast<Int64>(a.yaBottom) - a.yaTop);
    if (twist) std::swap(w, h);
    Style(s, "width", w);
    Style(s, "height", h);
  } else if (anchor) {
    Style(s, "position", "absolute");
    // Anchor values are in the coordinate units of the enclosing group, as given by its
    // coordorigin and coordsize, so they are written without a unit.
    Style(s, "left", std::to_string(anchor->m_rcgBounds.X));
    Style(s, "top", std::to_string(anchor->m_rcgBounds.Y));
    std::string w = std::to_string(anchor->m_rcgBounds.Width), h = std::to_string(anchor->m_rcgBounds.Height);
    if (twist) std::swap(w, h);
    Style(s, "width", w);
    Style(s, "height", h);
  } else if (pictureDescriptor) {
    double w = pictureDescriptor->dxaGoal * (pictureDescriptor->mx / 1000.0);
    double h = pictureDescriptor->dyaGoal * (pictureDescriptor->my / 1000.0);
    if (twist) std::swap(w, h);
    Style(s, "width", FormatDouble17(w / 20) + "pt");
    Style(s, "height", FormatDouble17(h / 20) + "pt");
  }
  if (shape.m_fFlipH || shape.m_fFlipV) Style(s, "flip", shape.m_fFlipH && shape.m_fFlipV ? "x y" : shape.m_fFlipH ? "x" : "y");
  static const char* const anchors[] = {"top",         "middle",         "bottom",
                                        "top-center",  "middle-center",  "bottom-center",
                                        "top-baseline", "bottom-baseline", "top-center-baseline",
                                        "bottom-center-baseline"};
  // The option's value is the index into these tables, so their order is fixed by the file format:
  // value 2 of option 0x038F gives "center". A value past the end gets the default named in the
  // call.
  static const char* const posh[] = {"absolute", "left", "center", "right", "inside", "outside"};
  static const char* const posrelh[] = {"margin", "page", "text", "char"};
  static const char* const posv[] = {"absolute", "top", "center", "bottom", "inside", "outside"};
  static const char* const posrelv[] = {"margin", "page", "text", "line"};
  bool behind = false;
  for (const auto& e : options) {
    switch (e.pid) {
      case 0x0004: Style(s, "rotation", FormatDouble17(Fixed(e.op))); break;
      case 0x0087: Style(s, "v-text-anchor", Pick(anchors, 10, e.op, "top")); break;
      case 0x0384: Style(s, "mso-wrap-distance-left", FormatDouble17(EmuPoints(e.op)) + "pt"); break;
      case 0x0385: Style(s, "mso-wrap-distance-top", FormatDouble17(EmuPoints(e.op)) + "pt"); break;
      case 0x0386: Style(s, "mso-wrap-distance-right", FormatDouble17(EmuPoints(e.op)) + "pt"); break;
      case 0x0387: Style(s, "mso-wrap-distance-bottom", FormatDouble17(EmuPoints(e.op)) + "pt"); break;
      case 0x038F: Style(s, "mso-position-horizontal", Pick(posh, 6, e.op, "absolute")); break;
      case 0x0390: Style(s, "mso-position-horizontal-relative", Pick(posrelh, 4, e.op, "margin")); break;
      case 0x0391: Style(s, "mso-position-vertical", Pick(posv, 6, e.op, "absolute")); break;
      case 0x0392: Style(s, "mso-position-vertical-relative", Pick(posrelv, 4, e.op, "margin")); break;
      case 0x03BF:
        // Both the flag, bit 5, and the bit that marks it as set, bit 21, are required, as in
        // 0x00200020. The -1 puts the shape behind the text and takes the place of the zIndex
        // argument, so the attribute never holds two z-index entries from this step.
        if ((e.op & (1u << 21)) && (e.op & (1u << 5))) {
          Style(s, "z-index", "-1");
          behind = true;
        }
        break;
      default: break;
    }
  }
  if (!behind) Style(s, "z-index", std::to_string(zIndex));
  return s;
}

// Copies an image of the blip store into a new part. Its bytes are read from the WordDocument
// stream at m_foDelay, not from the entry's own blip as VMLPictureMapping does. The type numbers
// agree with VMLPictureMapping::imageTypeOfBlip, but blip types 4 and 7 give no part here.
std::shared_ptr<OpenXmlLib::ImagePart> VMLShapeMapping::copyPicture(BlipStoreEntry* bse) {
  Int32 type = -1;
  switch (bse->m_btWin32) {
    case 2: type = 1; break;
    case 3: type = 7; break;
    case 5:
    case 18: type = 4; break;
    case 6: type = 5; break;
    case 17: type = 6; break;
    default: break;
  }
  if (type < 0) return nullptr;
  auto part = targetPart->AddImagePart(type);
  const auto* doc = _ctx->getDoc();
  B2X_CHECK_NOT_NULL(doc->FIB ? doc->FIB->WordDocumentBytes.get() : nullptr, "reader");
  const auto& word = *doc->FIB->WordDocumentBytes;
  // An offset at or past the end of the stream would make the range below invalid. The part is
  // returned all the same, without any bytes written to it.
  if (bse->m_foDelay >= word.size()) return part;
  // The length of the record is not known before it is read, so the reader gets the whole rest of
  // the stream.
  b2x_streamreader reader(std::vector<UInt8>(word.begin() + bse->m_foDelay, word.end()));
  const auto record = Record::ReadRecord(reader);
  std::vector<UInt8> bytes;
  if (auto meta = std::dynamic_pointer_cast<MetafilePictBlip>(record)) bytes = meta->Decrompress();
  else if (auto bit = std::dynamic_pointer_cast<BitmapBlip>(record)) bytes = bit->m_pvBits;
  b2x_stream* s = part->GetStream();
  if (!bytes.empty()) s->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
  s->Flush();
  return part;
}

// Finds or creates the image part an option refers to. A complex option carries the blip record in
// its own data; otherwise op is a position in the blip store. With tracked set, a stored image is
// shared through the context; without it, as for fills, each call makes a new copy. Null means
// that there is no usable image, and the callers then set no r:id.
std::shared_ptr<OpenXmlLib::ImagePart> VMLShapeMapping::blipPart(const Entry& e, bool tracked) {
  if (e.fComplex) {
    b2x_streamreader reader(std::vector<UInt8>(e.opComplex));
    const auto record = Record::ReadRecord(reader);
    if (!record) return nullptr;
    std::vector<UInt8> bytes;
    if (auto bit = std::dynamic_pointer_cast<BitmapBlip>(record)) bytes = bit->m_pvBits;
    else if (auto meta = std::dynamic_pointer_cast<MetafilePictBlip>(record)) bytes = meta->Decrompress();
    else return nullptr;
    // The part is added once the record is known to be a bitmap or a metafile, so unusable data
    // leaves no empty part behind.
    auto part = targetPart->AddImagePart(OpenXmlLib::ImagePart::ImageTypeForBlip(record->m_typeCode));
    b2x_stream* s = part->GetStream();
    if (!bytes.empty()) s->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
    s->Flush();
    return part;
  }
  // Positions count from 1: op 3 means m_children[2], and op 0 means no image.
  if (!_blipStore || e.op < 1 || e.op > _blipStore->m_children.size()) return nullptr;
  auto bse = std::dynamic_pointer_cast<BlipStoreEntry>(_blipStore->m_children[e.op - 1]);
  B2X_CHECK_NOT_NULL(bse, "bse");
  if (!tracked) return copyPicture(bse.get());
  const Int32 key = static_cast<Int32>(bse->m_foDelay);
  const auto it = _ctx->ImageTrackers.find(key);
  if (it != _ctx->ImageTrackers.end()) {
    // The image was stored for another target part, so it is attached to this one as well before
    // its relationship id is used here.
    if (it->second->targetPartId != targetPart->GetRelationshipNumber()) targetPart->AttachPart(it->second->imagePart);
    return it->second->imagePart;
  }
  auto part = copyPicture(bse.get());
  // VMLPictureMapping::Apply uses the same table and the same rule: offsets that are 0, or
  // negative as an Int32, are not registered, so they are not shared.
  if (part && key > 0) {
    auto tracker = std::make_shared<ConversionContext::ImageTracker>();
    tracker->targetPartId = targetPart->GetRelationshipNumber();
    tracker->imagePart = part;
    _ctx->ImageTrackers.emplace(key, tracker);
  }
  return part;
}

// Relies on a fixed layout: the first child of the group container describes the group itself,
// with the coordinate system as its first record and the shape, which gives the id and the flips,
// as its second. The children after it are the members. A group that breaks this layout is an
// error, not skipped.
void VMLShapeMapping::convertGroup(const GroupContainer* container) {
  B2X_CHECK_NOT_NULL(container, "container");
  if (container->m_children.empty()) B2X_THROW("!container->m_children.empty()", DocFileFormat::kInvalidVectorSubscript);
  auto groupShape = std::dynamic_pointer_cast<ShapeContainer>(container->m_children[0]);
  B2X_CHECK_NOT_NULL(groupShape, "groupShape");
  if (groupShape->m_children.size() < 2) B2X_THROW("groupShape->m_children.size() >= 2", DocFileFormat::kInvalidVectorSubscript);
  auto gsr = std::dynamic_pointer_cast<GroupShapeRecord>(groupShape->m_children[0]);
  B2X_CHECK_NOT_NULL(gsr, "gsr");
  auto shape = std::dynamic_pointer_cast<Shape>(groupShape->m_children[1]);
  B2X_CHECK_NOT_NULL(shape, "shape");
  const auto options = groupShape->ExtractOptions();
  const ChildAnchor* anchor = nullptr;
  for (const auto& c : groupShape->m_children)
    if (c && c->m_typeCode == 0xF00F) {
      anchor = dynamic_cast<const ChildAnchor*>(c.get());
      break;
    }
  auto& w = *m_writer;
  w.WriteStartElement("v", "group", kVmlNs);
  w.WriteAttribute("", "id", "", makeShapeId(*shape));
  w.WriteAttribute("", "style", "", buildShapeStyle(*shape, anchor, options, container->m_index));
  const Rect32& r = gsr->m_rcgBounds;
  // These two attributes set the units for the members' anchors. In a group shown 100pt wide with
  // a coordsize width of 2000, a member 500 units wide takes up 500 / 2000 * 100 = 25pt.
  w.WriteAttribute("", "coordorigin", "", std::to_string(r.X) + "," + std::to_string(r.Y));
  w.WriteAttribute("", "coordsize", "", std::to_string(r.Width) + "," + std::to_string(r.Height));
  for (const auto& e : options)
    if (e.pid == 0x0383) w.WriteAttribute("", "wrapcoords", "", makeWrapCoordinates(e));
  static const char* const wraps[] = {"square", "topAndBottom", "square", "through", "tight", "tight"};
  // A group inside a group has no address, so the name stays empty and no wrap element is written.
  // The cast to UInt16 turns a negative wr into a large number, which gives "none"; wr 3 gives
  // "through", which is expressed by leaving the element out.
  const std::string wrap = shapeAddress ? Pick(wraps, 6, static_cast<UInt16>(shapeAddress->wr), "none") : "";
  // Nesting beyond the cap is left out rather than followed.
  if (_depth < kMaxGroupDepth) {
    // Starts at 1 because child 0 is the group's own description, already used for the start tag.
    for (size_t i = 1; i < container->m_children.size(); ++i) {
      const auto& child = container->m_children[i];
      if (!child) continue;
      if (child->m_typeCode == 0xF004) {
        auto member = std::dynamic_pointer_cast<ShapeContainer>(child);
        B2X_CHECK_NOT_NULL(member, "childShape");
        // A new object per member keeps the pending fill, stroke and other elements of one shape
        // out of the next.
        VMLShapeMapping(m_writer, targetPart, nullptr, nullptr, _ctx, _depth + 1).Apply(*member);
      } else if (child->m_typeCode == 0xF003) {
        auto group = std::dynamic_pointer_cast<GroupContainer>(child);
        B2X_CHECK_NOT_NULL(group, "childGroup");
        // The record reader leaves the groups below its nesting cap without
        // their records: such a group is cut, not converted.
        if (group->m_children.empty() || !group->m_children[0] || group->m_children[0]->m_typeCode != 0xF004) continue;
        const auto* own = dynamic_cast<const ShapeContainer*>(group->m_children[0].get());
        // convertGroup throws for fewer than two records here, so a group cut short is passed over
        // and the rest of the drawing is still converted.
        if (!own || own->m_children.size() < 2) continue;
        VMLShapeMapping(m_writer, targetPart, nullptr, nullptr, _ctx, _depth + 1).convertGroup(group.get());
      }
    }
  }
  if (!wrap.empty() && wrap != "through") {
    w.WriteStartElement("w10", "wrap", kWord10Ns);
    w.WriteAttribute("xmlns", "w10", "", kWord10Ns);
    w.WriteAttribute("", "type", "", wrap);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// Works in three steps whose order matters: the start tag with its style, then the options and the
// attributes computed from them, then the child elements. After the first child has been written,
// no attribute can be added to the shape any more.
void VMLShapeMapping::convertShape(const ShapeContainer& container) {
  if (container.m_children.empty()) B2X_THROW("!container.m_children.empty()", DocFileFormat::kInvalidVectorSubscript);
  auto shape = std::dynamic_pointer_cast<Shape>(container.m_children[0]);
  B2X_CHECK_NOT_NULL(shape, "shape");
  const auto options = container.ExtractOptions();
  const ChildAnchor* anchor = nullptr;
  for (const auto& c : container.m_children)
    if (c && c->m_typeCode == 0xF00F) {
      anchor = dynamic_cast<const ChildAnchor*>(c.get());
      break;
    }
  const auto* type = shape->m_shapeType.get();
  const std::string_view cls = type ? type->GetClassName() : std::string_view();
  const char* element = cls == "OvalType"               ? "oval"
                        : cls == "RoundedRectangleType" ? "roundrect"
                        : cls == "RectangleType"        ? "rect"
                        : cls == "LineType"             ? "line"
                                                        : "shape";
  // The shape type has to be written before the shape's start tag is opened, or it would end up
  // inside the shape that refers to it.
  if (type && std::string_view(element) == "shape") VMLShapeTypeMapping(m_writer).Apply(type);
  auto& w = *m_writer;
  w.WriteStartElement("v", element, kVmlNs);
  w.WriteAttribute("xmlns", "v", "", kVmlNs);
  w.WriteAttribute("", "id", "", makeShapeId(*shape));
  if (type) {
    std::string ref = VMLShapeTypeMapping::makeShapeTypeId(type);
    ref.insert(ref.begin(), '#');
    w.WriteAttribute("", "type", "", ref);
  }
  w.WriteAttribute("", "style", "", buildShapeStyle(*shape, anchor, options, container.m_index));
  if (cls == "LineType") {
    if (shapeAddress) {
      // A line is given by its two ends: in points from the address, or in group units from the
      // anchor, where X 100 and Width 50 give an end at 150. That sum is taken in 64 bits and then
      // limited to the 32-bit range.
      w.WriteAttribute("", "from", "", TwipPoints(shapeAddress->xaLeft) + "," + TwipPoints(shapeAddress->yaTop));
      w.WriteAttribute("", "to", "", TwipPoints(shapeAddress->xaRight) + "," + TwipPoints(shapeAddress->yaBottom));
    } else if (anchor) {
      const Rect32& r = anchor->m_rcgBounds;
      w.WriteAttribute("", "from", "", std::to_string(r.X) + "," + std::to_string(r.Y));
      w.WriteAttribute("", "to", "",
                       std::to_string(Saturate(static_cast<Int64>(r.X) + r.Width)) + "," +
                           std::to_string(Saturate(static_cast<Int64>(r.Y) + r.Height)));
    }
  }
  // Fill and stroke count as on until an option switches them off; both are written explicitly
  // after the loop.
  bool filled = true, stroked = true;
  Int32 textboxId = -1, textFlow = -1, nextShape = -1;
  TextboxMapping::Insets insets;
  Int32 geoLeft = 0, geoTop = 0, geoRight = 0, geoBottom = 0;
  std::string adjust[8];
  int adjustCount = 0;
  std::optional<Int32> offX, offY, off2X, off2Y, viewX, viewY, viewZ;
  double originX = 0, originY = 0;
  static const char* const fillTypes[] = {"solid", "tile", "pattern", "frame", "gradient", "gradientRadial",
                                          "gradientRadial", "gradient"};
  static const char* const lineStyles[] = {"single", "thinThin", "thinThick", "thickThin", "thickBetweenThin"};
  static const char* const arrowHeads[] = {"none", "block", "classic", "diamond", "oval", "open"};
  static const char* const arrowWidths[] = {"narrow", "medium", "wide"};
  static const char* const arrowLengths[] = {"short", "medium", "long"};
  static const char* const shadows[] = {"single", "double", "perspective", "shaperelative", "drawingrelative", "emboss"};
  for (const auto& e : options) {
    switch (e.pid) {
      // The number is in the high 16 bits: 0x00020000 gives 2. A client text box record, read near
      // the end, replaces it.
      case 0x0080: textboxId = static_cast<Int32>(e.op) / 65536; break;
      case 0x0081: insets.left = static_cast<Int32>(e.op); break;
      case 0x0082: insets.top = static_cast<Int32>(e.op); break;
      case 0x0083: insets.right = static_cast<Int32>(e.op); break;
      case 0x0084: insets.bottom = static_cast<Int32>(e.op); break;
      case 0x0088: textFlow = static_cast<Int32>(e.op); break;
      case 0x008A: nextShape = static_cast<Int32>(e.op); break;
      case 0x00C0: textPathElement->SetAttribute("string", Utf16Text(e.opComplex, true)); break;
      case 0x00C5: {
        const std::string font = Utf16Text(e.opComplex, false);
        if (!font.empty()) {
          std::string quoted(1, '"');
          quoted += font;
          quoted += '"';
          Style(textPathStyle, "font-family", quoted);
        }
        break;
      }
      case 0x00FF: {
        // A flag counts when its bit and the partner bit 16 places higher are both set. Bold, bit
        // 5, needs 0x00200020; 0x00000020 alone changes nothing.
        auto on = [&](int bit) { return (e.op & (1u << bit)) && (e.op & (1u << (bit + 16))); };
        if (on(8)) textPathElement->SetAttribute("fitshape", "t");
        if (on(9)) textPathElement->SetAttribute("trim", "t");
        if (on(13)) Style(textPathStyle, "v-rotate-letters", "t");
        if (on(12)) Style(textPathStyle, "v-text-kern", "t");
        if (on(4)) Style(textPathStyle, "font-style", "italic");
        if (on(5)) Style(textPathStyle, "font-weight", "bold");
        break;
      }
      case 0x0104:
        if (auto part = blipPart(e, true)) {
          imageDataElement->SetAttribute("r:id", part->GetRelationshipId());
          imageDataElement->SetAttribute("xmlns:r", kRelNs);
        }
        break;
      case 0x0108: imageDataElement->SetAttribute("gain", std::to_string(static_cast<Int32>(e.op)) + "f"); break;
      case 0x0109: imageDataElement->SetAttribute("blacklevel", std::to_string(static_cast<Int32>(e.op)) + "f"); break;
      case 0x0140: geoLeft = static_cast<Int32>(e.op); break;
      case 0x0141: geoTop = static_cast<Int32>(e.op); break;
      case 0x0142: geoRight = static_cast<Int32>(e.op); break;
      case 0x0143: geoBottom = static_cast<Int32>(e.op); break;
      case 0x0147:
      case 0x0148:
      case 0x0149:
      case 0x014A:
      case 0x014B:
      case 0x014C:
      case 0x014D:
      case 0x014E:
        // The case labels run from 0x0147 to 0x014E, so the index stays within 0 to 7. Handles
        // that are not given keep an empty string.
        adjust[e.pid - 0x0147] = std::to_string(static_cast<Int32>(e.op));
        ++adjustCount;
        break;
      case 0x017F:
        if ((e.op & (1u << 19)) && !(e.op & (1u << 3))) stroked = false;
        if (!((e.op & (1u << 16)) && (e.op & 1u))) filled = false;
        break;
      case 0x0180: fillElement->SetAttribute("type", Pick(fillTypes, 8, e.op, "solid")); break;
      case 0x0181: w.WriteAttribute("", "fillcolor", "", Colour(e.op)); break;
      case 0x0182: fillElement->SetAttribute("opacity", std::to_string(static_cast<Int32>(e.op)) + "f"); break;
      case 0x0183: fillElement->SetAttribute("color2", Colour(e.op)); break;
      case 0x0186:
        // If the picture header already brings its own image, the fill image is not copied as
        // well.
        if (pictureDescriptor && pictureDescriptor->blipStoreEntry) break;
        if (auto part = blipPart(e, false)) {
          fillElement->SetAttribute("r:id", part->GetRelationshipId());
          imageDataElement->SetAttribute("o:title", "");
          imageDataElement->SetAttribute("xmlns:o", kOfficeNs);
        }
        break;
      case 0x018B: fillElement->SetAttribute("angle", FormatDouble17(Fixed(e.op))); break;
      case 0x018C: fillElement->SetAttribute("focus", std::to_string(static_cast<Int32>(e.op)) + "%"); break;
      case 0x0197: {
        const auto& b = e.opComplex;
        // The colour list has a six-byte header, whose first two bytes are the count, and eight
        // bytes per entry: a colour and a position in 1/65536 parts. Colour 0x000000FF at 32768
        // gives "32768f #ff0000;". The loop also ends where the data does, so a count that is too
        // large does no harm.
        if (b.size() < 6) break;
        const size_t count = b[0] | (b[1] << 8);
        std::string colours;
        for (size_t i = 0, at = 6; i < count && at + 8 <= b.size(); ++i, at += 8) {
          const UInt32 colour = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<UInt32>(b[at + 3]) << 24);
          const Int32 pos = static_cast<Int32>(b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) |
                                               (static_cast<UInt32>(b[at + 7]) << 24));
          colours += std::to_string(pos) + "f " + Colour(colour) + ";";
        }
        if (!colours.empty()) fillElement->SetAttribute("colors", colours);
        break;
      }
      case 0x019C: {
        // The method is in the top four bits: 0x40000000 gives 4, "linear sigma".
        const UInt32 m = e.op >> 28;
        fillElement->SetAttribute("method", m == 0 ? "none" : m == 2 ? "linear" : m == 4 ? "linear sigma" : "any");
        break;
      }
      case 0x01BF:
        // An explicit no is needed: 0x00100000 has the marking bit 20 without the value bit 4 and
        // turns the fill off, while an op of 0 leaves it as it was.
        if ((e.op & (1u << 20)) && !(e.op & (1u << 4))) filled = false;
        break;
      case 0x01C0: w.WriteAttribute("", "strokecolor", "", Colour(e.op)); break;
      case 0x01CB: w.WriteAttribute("", "strokeweight", "", std::to_string(static_cast<Int32>(e.op))); break;
      case 0x01CD: strokeElement->SetAttribute("linestyle", Pick(lineStyles, 5, e.op, "single")); break;
      case 0x01CE:
        strokeElement->SetAttribute("dashstyle",
                                    ValueNames::NameOrNumber(ValueNames::DashStyleNames(), static_cast<Int32>(e.op)));
        break;
      case 0x01D0: strokeElement->SetAttribute("startarrow", Pick(arrowHeads, 6, e.op, "none")); break;
      case 0x01D1: strokeElement->SetAttribute("endarrow", Pick(arrowHeads, 6, e.op, "none")); break;
      case 0x01D2: strokeElement->SetAttribute("startarrowwidth", Pick(arrowWidths, 3, e.op, "narrow")); break;
      case 0x01D3: strokeElement->SetAttribute("startarrowlength", Pick(arrowLengths, 3, e.op, "short")); break;
      case 0x01D4: strokeElement->SetAttribute("endarrowwidth", Pick(arrowWidths, 3, e.op, "narrow")); break;
      case 0x01D5: strokeElement->SetAttribute("endarrowlength", Pick(arrowLengths, 3, e.op, "short")); break;
      case 0x01FF:
        if ((e.op & (1u << 19)) && !(e.op & (1u << 3))) stroked = false;
        break;
      case 0x0200: shadowElement->SetAttribute("type", Pick(shadows, 6, e.op, "single")); break;
      case 0x0201: shadowElement->SetAttribute("color", Colour(e.op)); break;
      case 0x0205: offX = EmuPoints(e.op); break;
      case 0x0206: offY = EmuPoints(e.op); break;
      case 0x0207: off2X = EmuPoints(e.op); break;
      case 0x0208: off2Y = EmuPoints(e.op); break;
      case 0x0210: originX = static_cast<Int32>(e.op) / 65536; break;
      case 0x0211: originY = static_cast<Int32>(e.op) / 65536; break;
      case 0x0285: extrusionElement->SetAttribute("backdepth", FormatDouble17(EmuPoints(e.op))); break;
      // The high half holds the whole degrees or units as a signed number; the fraction in the low
      // half is dropped.
      case 0x02CB: viewX = static_cast<Int16>(e.op >> 16); break;
      case 0x02CC: viewY = static_cast<Int16>(e.op >> 16); break;
      case 0x02CD: viewZ = static_cast<Int16>(e.op >> 16); break;
      case 0x02D0: extrusionElement->SetAttribute("skewangle", FormatDouble17(Fixed(e.op))); break;
      case 0x0383: w.WriteAttribute("", "wrapcoords", "", makeWrapCoordinates(e)); break;
      default: break;
    }
  }
  const std::string path = buildPath(options);
  if (!path.empty()) w.WriteAttribute("", "path", "", path);
  // Explicit values: a shape type of the catalogue defaults both to "f".
  w.WriteAttribute("", "filled", "", filled ? "t" : "f");
  w.WriteAttribute("", "stroked", "", stroked ? "t" : "f");
  // The difference is taken in 64 bits because two 32-bit edges can lie further apart than an
  // Int32 holds. Left -100 and right 900 give 1000. An area without width or height gets neither
  // attribute.
  const Int64 gw = std::abs(static_cast<Int64>(geoRight) - geoLeft);
  const Int64 gh = std::abs(static_cast<Int64>(geoBottom) - geoTop);
  if (gw >= 1 && gh >= 1) {
    w.WriteAttribute("", "coordorigin", "", std::to_string(geoLeft) + "," + std::to_string(geoTop));
    w.WriteAttribute("", "coordsize", "", std::to_string(Saturate(gw)) + "," + std::to_string(Saturate(gh)));
  }
  // Places count in this list, so handles that are not given still keep their comma: 500 in the
  // second place alone is written as ",500,,,,,,".
  if (adjustCount > 0) {
    std::string adj;
    for (int i = 0; i < 8; ++i) {
      if (i) adj += ',';
      adj += adjust[i];
    }
    w.WriteAttribute("", "adj", "", adj);
  }
  // The second value keeps its leading comma when the first is missing, so it is still read as the
  // vertical one: 1 and 2 give "1pt,2pt", 2 alone gives ",2pt".
  auto pair = [](const std::optional<Int32>& a, const std::optional<Int32>& b) {
    std::string s;
    if (a) s += ShortReal(*a) + "pt";
    if (b) {
      s += ',';
      s += ShortReal(*b);
      s += "pt";
    }
    return s;
  };
  const std::string offset = pair(offX, offY), offset2 = pair(off2X, off2Y);
  if (!offset.empty()) shadowElement->SetAttribute("offset", offset);
  if (!offset2.empty()) shadowElement->SetAttribute("offset2", offset2);
  if (originX != 0 && originY != 0)
    shadowElement->SetAttribute("origin", FormatDouble17(originX) + "," + FormatDouble17(originY));
  // The element is switched on after the test. Setting "on" earlier would make HasAttribute true
  // and give each shape a shadow; the extrusion below follows the same rule.
  if (shadowElement->HasAttribute()) {
    shadowElement->SetAttribute("on", "t");
    w.WriteToMe(shadowElement);
  }
  if (extrusionElement->HasAttribute()) {
    extrusionElement->SetAttribute("v:ext", "view");
    extrusionElement->SetAttribute("on", "t");
    if (viewX || viewY || viewZ) {
      std::string v = viewX ? std::to_string(*viewX) : "";
      if (viewY) {
        v += ',';
        v += std::to_string(*viewY);
      }
      if (viewZ) {
        v += ',';
        v += std::to_string(*viewZ);
      }
      extrusionElement->SetAttribute("viewpoint", v);
    }
    w.WriteToMe(extrusionElement);
  }
  if (shapeAddress) {
    static const char* const wraps[] = {"square", "topAndBottom", "square", "through", "tight", "tight"};
    const std::string wrap = Pick(wraps, 6, static_cast<UInt16>(shapeAddress->wr), "none");
    if (wrap != "through") {
      w.WriteStartElement("w10", "wrap", kWord10Ns);
      w.WriteAttribute("xmlns", "w10", "", kWord10Ns);
      w.WriteAttribute("", "type", "", wrap);
      w.WriteEndElement();
    }
  }
  if (strokeElement->HasAttribute()) w.WriteToMe(strokeElement);
  if (fillElement->HasAttribute()) w.WriteToMe(fillElement);
  if (textPathElement->HasAttribute()) {
    textPathElement->SetAttribute("style", textPathStyle);
    w.WriteToMe(textPathElement);
  }
  // Written without a test: the constructor already gave this element an attribute, so
  // HasAttribute could not tell whether an image was found.
  w.WriteToMe(imageDataElement);
  for (const auto& c : container.m_children) {
    if (!c || c->m_typeCode != 0xF00D) continue;
    const auto* box = dynamic_cast<const ClientTextbox*>(c.get());
    B2X_CHECK_NOT_NULL(box, "box");
    // The number is a signed 16-bit value in bytes 2 and 3, low byte first. A record shorter than
    // four bytes gives 0, which means no text box even if option 0x0080 named one. The first such
    // record decides.
    textboxId = box->m_bytes.size() >= 4 ? static_cast<Int16>(box->m_bytes[2] | (box->m_bytes[3] << 8)) : 0;
    break;
  }
  // Text box numbers count from 1 and TextboxMapping is given an index from 0, so 0 and the
  // initial -1 both mean that there is none. The call stands before the end tag, which places the
  // text box inside the shape.
  if (textboxId >= 1) {
    const std::string flow = textFlow == 0 || textFlow == 4 ? "horizontal"
                             : textFlow == 1                ? "vertical-ideographic"
                             : textFlow == 5                ? "vertical"
                                                            : "";
    std::string next;
    if (nextShape >= 1) {
      next = std::to_string(nextShape);
      next.insert(0, "#_x0000_s");
    }
    TextboxMapping(_ctx, textboxId - 1, targetPart, m_writer, insets, flow, next).Apply(*_ctx->getDoc());
  }
  w.WriteEndElement();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
