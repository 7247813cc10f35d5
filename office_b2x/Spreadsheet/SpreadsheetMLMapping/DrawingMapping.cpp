/*
 * Writes the drawings of a sheet: shapes, groups, pictures, charts and form controls in a drawing
 * part, cell comments with their VML boxes, and header and footer pictures as VML. Joined record
 * bytes become a tree of drawing records, which SheetDrawingWriter walks twice, first counting
 * anchors with no output and then writing. Shapes with client data are paired with the sheet's Obj
 * records purely by order, so both passes must take objects from the list in the same way. Images
 * are shared by blip index, within a drawing and across the package through the context.
 */
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/DrawingMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

#include "Common/Warn.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/PresetNames.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/LineMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextBodyProperties.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ChartMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/FormulaPelmorMapping.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ChartSequences.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ObjectsSequence.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

namespace DC = Spreadsheet::XlsFileFormat::DataContainer;
namespace StyleData = Spreadsheet::XlsFileFormat::StyleData;
namespace OD = OfficeDrawing;
namespace PM = PresentationMLMapping;
namespace msg = Spreadsheet::XlsFileFormat::msg;

// The records of a joined byte run, in order; a fault keeps those before it.
std::vector<std::shared_ptr<OD::Record>> ReadDrawingRecords(const std::vector<UInt8>& bytes) {
  // Parses from a shared copy of the bytes, so the caller's vector may go away afterwards. An
  // empty input gives an empty list without a warning. When a record throws, the ones already
  // collected are still returned.
  std::vector<std::shared_ptr<OD::Record>> out;
  if (bytes.empty()) return out;
  OD::RegisterDrawingRecordReaders();
  auto buffer = std::make_shared<const std::vector<UInt8>>(bytes);
  OD::RecordBodyReader reader(buffer, 0, buffer->size());
  try {
    while (reader.getPosition64() < reader.getLength64()) {
      const Int64 at = reader.getPosition64();
      auto record = OD::Record::ReadRecord(reader);
      if (!record) break;
      out.push_back(std::move(record));
      if (reader.getPosition64() <= at) break;  // never stand still
    }
  } catch (const b2x_exception&) {
    KYV_WARN("drawing records read", msg::kDrawingUnreadable);
  }
  return out;
}

namespace {

const char kNsXdr[] = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
const char kNsA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char kNsR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Reads a little-endian value: bytes 34 12 (hex) give 0x1234. There is no bounds check, so the
// caller must know that at + 1 lies inside the vector.
UInt16 Le16(const std::vector<UInt8>& b, size_t at) { return static_cast<UInt16>(b[at] | (b[at + 1] << 8)); }

// Looks at direct children only and matches by dynamic type, so a class derived from T is found as
// well. Returns null when there is none.
template <class T>
std::shared_ptr<T> FirstChild(const OD::RegularContainer& c) {
  for (const auto& child : c.m_children)
    if (auto t = std::dynamic_pointer_cast<T>(child)) return t;
  return nullptr;
}

// Objects the older layout draws: lines, rectangles and ovals that are
// visible (option bits 9 and 10) and not left out of drawing (bit 8).
bool IsWritableLegacyObject(const DC::LegacyObjData& o) {
  // The type range 1 to 3 also bounds the index into the geometry names in WriteLegacyObject.
  // Options 0x0600 with type 2 pass; 0x0700 fails because bit 8 is set.
  return !(o.grbit & 0x0100) && (o.grbit & 0x0200) && (o.grbit & 0x0400) && o.ot >= 1 && o.ot <= 3;
}

// One drawing part being written.
class SheetDrawingWriter {
public:
  // With a null part there is no XML writer, and the object is good for Count alone. The sheet and
  // the object list are held by reference and must outlive the writer. The two callbacks capture
  // this, so a copied or moved writer would leave them pointing at the old one.
  SheetDrawingWriter(ExcelContext* context, OpenXmlLib::DrawingML::DrawingsPart* part, const DC::WorkSheetData& sheet,
                     const std::vector<const DC::ObjData*>& objects)
      : m_context(context), m_part(part), m_sheet(sheet), m_objects(objects), m_w(part ? part->GetXmlWriter() : nullptr) {
    m_environment.blipByIndex = [this](UInt32 index) { return BlipOfIndex(index); };
    m_environment.addImage = [this](const std::vector<UInt8>& bytes, Int32 type) { return AddImage(bytes, type); };
  }

  // How many anchors Write gives: a drawing without any is not written.
  Int32 Count(const std::vector<std::shared_ptr<OD::Record>>& records) {
    // Runs the same walk as Write with output switched off, so the skipping rules live in one
    // place. The object cursor and the anchor count are put back to zero afterwards, because the
    // walk moves both.
    m_counting = true;
    for (const auto& record : records)
      if (auto c = std::dynamic_pointer_cast<OD::RegularContainer>(record)) Walk(*c, 0);
    for (const auto& o : m_sheet.legacyObjects)
      if (IsWritableLegacyObject(o)) ++anchors;
    m_counting = false;
    m_nextObject = 0;
    const Int32 n = anchors;
    anchors = 0;
    return n;
  }

  // Shapes from the drawing records come first and objects of the older layout after them, which
  // also sets their stacking order, since later anchors are drawn on top.
  void Write(const std::vector<std::shared_ptr<OD::Record>>& records) {
    m_w->WriteStartDocument();
    m_w->WriteStartElement("xdr:wsDr");
    m_w->WriteAttribute("xmlns:xdr", kNsXdr);
    m_w->WriteAttribute("xmlns:a", kNsA);
    m_w->WriteAttribute("xmlns:r", kNsR);
    for (const auto& record : records)
      if (auto c = std::dynamic_pointer_cast<OD::RegularContainer>(record)) Walk(*c, 0);
    for (const auto& o : m_sheet.legacyObjects) WriteLegacyObject(o);
    m_w->WriteEndElement();
    m_w->WriteEndDocument();
    m_w->Flush();
  }

  // Raised by StartAnchor in both passes, and by Count itself for objects of the older layout.
  // Count reads it and clears it.
  Int32 anchors = 0;

private:
  // Top-level shapes and groups of the drawing, each in its own anchor.
  void Walk(const OD::RegularContainer& c, int depth) {
    // The depth cap keeps a damaged, deeply nested file from exhausting the stack.
    if (depth > OD::kMaxRecordNesting) return;
    for (const auto& child : c.m_children) {
      if (auto group = std::dynamic_pointer_cast<OD::GroupContainer>(child)) {
        auto first = group->m_children.empty() ? nullptr
                                               : std::dynamic_pointer_cast<OD::ShapeContainer>(group->m_children[0]);
        // The group's own shape carries the anchor; a patriarch only holds.
        if (first && FirstChild<OD::ClientAnchor>(*first)) {
          if (const auto* obj = NextObject(*first); obj && !IsDrawnObjectType(obj->ot)) continue;
          ClientAnchorSheet anchor;
          if (!StartAnchor(*first, anchor)) continue;
          if (m_counting) {
            // WriteGroup would take the objects of the members here. The counting pass has to take
            // the same number, or later shapes would be paired with the wrong objects and the
            // count would differ from what Write produces.
            SkipGroupObjects(*group, 0);
            continue;
          }
          WriteGroup(*group, 0);
          EndAnchor();
        } else {
          Walk(*group, depth + 1);
        }
      } else if (auto shape = std::dynamic_pointer_cast<OD::ShapeContainer>(child)) {
        if (!FirstChild<OD::ClientAnchor>(*shape)) {
          // The shape is not drawn, yet its object must still be taken so that the next shape gets
          // its own.
          NextObject(*shape);
          continue;
        }
        // Taken before any test below, so that a shape dropped later has still used up its object.
        const DC::ObjData* obj = NextObject(*shape);
        if (obj && obj->ot == 5) {
          // A chart object shows its chart; without a readable one it goes.
          if (!obj->chart || !IsWritableChart(*obj->chart)) continue;
          ClientAnchorSheet anchor;
          if (!StartAnchor(*shape, anchor)) continue;
          // Counted in StartAnchor; nothing was opened, so there is nothing to end.
          if (m_counting) continue;
          WriteChartFrame(*obj);
          EndAnchor();
          continue;
        }
        if (obj && IsFramedControlType(obj->ot)) {
          // A form control prints as a plain frame with its caption, and
          // only when it is set to print with the sheet.
          if (!obj->printed) continue;
          ClientAnchorSheet anchor;
          if (!StartAnchor(*shape, anchor)) continue;
          if (m_counting) continue;
          WriteControlFrame(*obj);
          EndAnchor();
          continue;
        }
        if (obj && !IsDrawnObjectType(obj->ot)) continue;
        ClientAnchorSheet anchor;
        // Must come before StartAnchor, which counts the anchor and opens its element at once.
        if (!IsDrawn(*shape)) continue;
        if (!StartAnchor(*shape, anchor)) continue;
        if (m_counting) continue;
        // A shape without an object, or with object id 0, passes 0 and gets a running number in
        // WriteNonVisual.
        WriteShape(*shape, obj && obj->id ? obj->id : 0, obj);
        EndAnchor();
      } else if (auto inner = std::dynamic_pointer_cast<OD::RegularContainer>(child)) {
        Walk(*inner, depth + 1);
      }
    }
  }

  // Whether the shape writes an element: decided before its anchor opens,
  // so that no anchor stands empty.
  bool IsDrawn(const OD::ShapeContainer& container) {
    // Shapes with no options are drawn with defaults. Hidden shapes are dropped, and a picture is
    // kept only when image bytes can be had for it.
    if (!FirstChild<OD::Shape>(container)) return false;  // nothing says what to draw
    auto options = FirstChild<OD::ShapeOptions>(container);
    if (!options) return true;
    if (const auto flags = PM::OptionValue(*options, 0x03BF)) {
      const OD::GroupShapeBooleanProperties group(*flags);
      // The hidden flag counts only when its companion use flag is set too; otherwise the shape is
      // taken as visible.
      if (group.fUsefHidden && group.fHidden) return false;
    }
    const auto* pib = options->FindOption(0x0104);
    if (!pib) return true;
    // An image already written for this blip index needs no decoding again. Complex properties are
    // left out of the lookup, as their op value is not used as a key.
    if (!pib->fComplex && (m_imageByBlip.count(pib->op) || m_context->m_imageParts.count(pib->op))) return true;
    Int32 type = 0;
    const auto blip = PM::FillMapping::FindBlip(*pib, m_environment);
    if (blip && !PM::FillMapping::BlipBytes(*blip, type).empty()) return true;
    // A link to no part is refused by strict readers: the picture goes.
    if (!m_counting) KYV_WARN("picture with image data", msg::kPictureWithoutData);
    return false;
  }

  // The Obj record of a shape with client data: they come in the same order.
  const DC::ObjData* NextObject(const OD::ShapeContainer& shape) {
    // A shape without client data has no object, and the cursor must stay where it is. When the
    // list runs out, the remaining shapes get null and are handled as shapes without an object.
    if (!FirstChild<OD::ClientData>(shape)) return nullptr;
    if (m_nextObject >= m_objects.size()) return nullptr;
    return m_objects[m_nextObject++];
  }

  // The shape must have a ClientAnchor, which the callers check, because the record is used
  // without a null test. On true in the writing pass the anchor element is left open for
  // EndAnchor; on false nothing has been counted or opened.
  bool StartAnchor(const OD::ShapeContainer& shape, ClientAnchorSheet& anchor) {
    const auto record = FirstChild<OD::ClientAnchor>(shape);
    if (!ReadClientAnchor(record->m_bytes, anchor)) {
      if (!m_counting) KYV_WARN("ClientAnchor of 18 bytes", msg::kAnchorTooShort);
      return false;
    }
    ++anchors;
    if (m_counting) return true;
    m_w->WriteStartElement("xdr:twoCellAnchor");
    m_w->WriteAttribute("editAs", AnchorEditAs(anchor));
    WriteMarker("xdr:from", anchor.colL, anchor.dxL, anchor.rwT, anchor.dyT);
    WriteMarker("xdr:to", anchor.colR, anchor.dxR, anchor.rwB, anchor.dyB);
    return true;
  }

  void EndAnchor() {
    // Every anchor ends with its client data, empty here.
    m_w->WriteStartElement("xdr:clientData");
    // The first end closes the client data, the second the anchor element that StartAnchor or
    // WriteLegacyObject opened. The content of the anchor must be fully closed before this is
    // called.
    m_w->WriteEndElement();
    m_w->WriteEndElement();
  }

  // Row and column are zero-based in both formats and go out unchanged. The row offset comes as a
  // fraction of the row's height, so it needs the sheet and the row to be turned into EMU.
  void WriteMarker(const char* name, UInt16 col, UInt16 dx, UInt16 row, UInt16 dy) {
    m_w->WriteStartElement(name);
    TextElement("xdr:col", std::to_string(col));
    TextElement("xdr:colOff", std::to_string(dx));
    TextElement("xdr:row", std::to_string(row));
    TextElement("xdr:rowOff", std::to_string(RowOffsetToEmu(m_sheet, dy, row)));
    m_w->WriteEndElement();
  }

  // A line, rectangle or oval of the older layout in its own anchor, with
  // a preset geometry, its fill and its line. The anchor keeps its client
  // data, which every two-cell anchor needs.
  void WriteLegacyObject(const DC::LegacyObjData& o) {
    // Write passes the whole list, so the test is made here again. It uses the same rule as Count,
    // which keeps the two in agreement.
    if (!IsWritableLegacyObject(o)) return;
    // Indexed by object type; the first entry is a filler, since type 0 does not get this far.
    static const char* const kGeometry[] = {"", "line", "rect", "ellipse"};
    m_w->WriteStartElement("xdr:twoCellAnchor");
    const bool size = o.grbit & 0x0004, move = o.grbit & 0x0002;
    m_w->WriteAttribute("editAs", size ? (move ? "twoCell" : "oneCell") : "absolute");
    WriteMarker("xdr:from", o.colL, o.dxL, o.rwT, o.dyT);
    WriteMarker("xdr:to", o.colR, o.dxR, o.rwB, o.dyB);
    m_w->WriteStartElement("xdr:sp");
    m_w->WriteStartElement("xdr:nvSpPr");
    m_w->WriteStartElement("xdr:cNvPr");
    m_w->WriteAttribute("id", std::to_string(o.id));
    m_w->WriteAttribute("name", "[b2x]");
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:cNvSpPr");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:spPr");
    // The direction says at which corner the line starts, expressed as mirroring: 1 gives flipH, 2
    // gives both flips, 3 gives flipV. Direction 0 needs no transform at all, as the anchor
    // already gives place and size.
    if (o.lineDirection != 0) {
      StartA("xfrm");
      if (o.lineDirection == 1 || o.lineDirection == 2) m_w->WriteAttribute("flipH", "1");
      if (o.lineDirection == 2 || o.lineDirection == 3) m_w->WriteAttribute("flipV", "1");
      m_w->WriteEndElement();
    }
    StartA("prstGeom");
    m_w->WriteAttribute("prst", kGeometry[o.ot]);
    StartA("avLst");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    if (o.hasFill) {
      StartA("solidFill");
      WriteIndexedColor(o.fillColor);
      m_w->WriteEndElement();
    } else {
      StartA("noFill");
      m_w->WriteEndElement();
    }
    StartA("ln");
    if (o.hasLine && o.lineStyle != 5) {
      static const char* const kWidths[] = {"12700", "25400", "38100"};
      // Widths are in EMU, 12700 to the point: weights 0, 1 and 2 give 1, 2 and 3 points, and
      // other values a hairline of a quarter point.
      m_w->WriteAttribute("w", o.lineWeight >= 0 && o.lineWeight <= 2 ? kWidths[o.lineWeight] : "3175");
      StartA("solidFill");
      WriteIndexedColor(o.lineColor);
      m_w->WriteEndElement();
      static const char* const kDashes[] = {"solid", "lgDash", "sysDash", "lgDashDot", "lgDashDotDot"};
      StartA("prstDash");
      // Style 5 was taken out above as no line; larger, unknown styles fall back to solid so that
      // the table is not read past its end.
      m_w->WriteAttribute("val", o.lineStyle <= 4 ? kDashes[o.lineStyle] : "solid");
      m_w->WriteEndElement();
    } else {
      StartA("noFill");
      m_w->WriteEndElement();
    }
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    EndAnchor();
  }

  // a:srgbClr of a palette index: the workbook's palette, else the default one.
  void WriteIndexedColor(UInt8 icv) {
    Int32 rgb = 0;
    // A negative result means no colour was found, and black is written in its place.
    if (m_context && m_context->m_workBook) rgb = m_context->m_workBook->styleData.ColorRgb(icv);
    StartA("srgbClr");
    m_w->WriteAttribute("val", FormatRgb(rgb < 0 ? 0 : static_cast<UInt32>(rgb)));
    m_w->WriteEndElement();
  }

  void TextElement(const char* name, const std::string& text) {
    m_w->WriteStartElement(name);
    m_w->WriteString(text);
    m_w->WriteEndElement();
  }

  // The first child is the group's own shape and gives the frame; the members start at index 1.
  // The group must have at least one child, which both callers check.
  void WriteGroup(const OD::GroupContainer& group, int depth) {
    // Returns before an element is opened, so a group nested too deeply leaves the XML around it
    // well formed.
    if (depth >= OD::kMaxRecordNesting) {
      KYV_WARN("group nesting within its cap", msg::kGroupTooDeep);
      return;
    }
    m_w->WriteStartElement("xdr:grpSp");
    m_w->WriteStartElement("xdr:nvGrpSpPr");
    WriteNonVisual(0, "");
    m_w->WriteStartElement("xdr:cNvGrpSpPr");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:grpSpPr");
    auto own = std::dynamic_pointer_cast<OD::ShapeContainer>(group.m_children[0]);
    if (auto rect = own ? FirstChild<OD::GroupShapeRecord>(*own) : nullptr) {
      const auto& b = rect->m_rcgBounds;
      auto child = FirstChild<OD::ChildAnchor>(*own);
      StartA("xfrm");
      // chOff and chExt state the coordinate space the members are placed in. A nested group has a
      // child anchor saying where that space lands in its parent. A top-level group has none and
      // repeats its own bounds, which gives a scale of one.
      if (child) WriteOffExt("off", "ext", child->m_left, child->m_top, child->m_right, child->m_bottom);
      else WriteOffExt("off", "ext", b.X, b.Y, b.X + b.Width, b.Y + b.Height);
      WriteOffExt("chOff", "chExt", b.X, b.Y, b.X + b.Width, b.Y + b.Height);
      m_w->WriteEndElement();
    }
    m_w->WriteEndElement();
    for (size_t i = 1; i < group.m_children.size(); ++i) {
      const auto& child = group.m_children[i];
      if (auto inner = std::dynamic_pointer_cast<OD::GroupContainer>(child)) {
        if (!inner->m_children.empty() && std::dynamic_pointer_cast<OD::ShapeContainer>(inner->m_children[0])) {
          // The inner group's own shape may have an object of its own. It is taken here and
          // dropped, so that the first member gets the right one.
          NextObject(*std::dynamic_pointer_cast<OD::ShapeContainer>(inner->m_children[0]));
          WriteGroup(*inner, depth + 1);
        }
      } else if (auto shape = std::dynamic_pointer_cast<OD::ShapeContainer>(child)) {
        // The object is taken while the argument is evaluated, so it is used up even when
        // WriteShape returns early for a hidden member.
        WriteShape(*shape, 0, NextObject(*shape));
      }
    }
    m_w->WriteEndElement();
  }

  // Passes over the objects of a group's members, as WriteGroup takes them.
  void SkipGroupObjects(const OD::GroupContainer& group, int depth) {
    // Mirrors the member loop of WriteGroup, including its start index, its depth cap and its test
    // for an own shape. A change to one has to be made in the other.
    if (depth >= OD::kMaxRecordNesting) return;
    for (size_t i = 1; i < group.m_children.size(); ++i) {
      if (auto inner = std::dynamic_pointer_cast<OD::GroupContainer>(group.m_children[i])) {
        if (inner->m_children.empty()) continue;
        if (auto own = std::dynamic_pointer_cast<OD::ShapeContainer>(inner->m_children[0])) {
          NextObject(*own);
          SkipGroupObjects(*inner, depth + 1);
        }
      } else if (auto shape = std::dynamic_pointer_cast<OD::ShapeContainer>(group.m_children[i])) {
        NextObject(*shape);
      }
    }
  }

  void WriteOffExt(const char* off, const char* ext, Int64 l, Int64 t, Int64 r, Int64 b) {
    StartA(off);
    m_w->WriteAttribute("x", std::to_string(l));
    m_w->WriteAttribute("y", std::to_string(t));
    m_w->WriteEndElement();
    StartA(ext);
    // An extent may not be negative in DrawingML, so reversed edges are clamped: left 500 and
    // right 300 give 0.
    m_w->WriteAttribute("cx", std::to_string(std::max<Int64>(0, r - l)));
    m_w->WriteAttribute("cy", std::to_string(std::max<Int64>(0, b - t)));
    m_w->WriteEndElement();
  }

  void StartA(const char* local) { m_w->WriteStartElement("a", local, kNsA); }

  void WriteNonVisual(Int32 objectId, const std::string& name) {
    m_w->WriteStartElement("xdr:cNvPr");
    // A running number is drawn only when there is no positive object id, so shapes with their own
    // id leave no gaps in the count.
    m_w->WriteAttribute("id", std::to_string(objectId > 0 ? objectId : ++m_nextId));
    m_w->WriteAttribute("name", "[b2x]" + name);
    m_w->WriteEndElement();
  }

  // Only members of a group have a child anchor. A top-level shape writes no transform here, its
  // place being given by the anchor around it.
  void WriteChildTransform(const OD::ShapeContainer& shape) {
    if (auto child = FirstChild<OD::ChildAnchor>(shape)) {
      StartA("xfrm");
      WriteOffExt("off", "ext", child->m_left, child->m_top, child->m_right, child->m_bottom);
      m_w->WriteEndElement();
    }
  }

  void WriteShape(const OD::ShapeContainer& container, Int32 objectId, const DC::ObjData* obj) {
    auto shape = FirstChild<OD::Shape>(container);
    if (!shape) return;  // nothing says what to draw
    auto found = FirstChild<OD::ShapeOptions>(container);
    const OD::ShapeOptions empty;
    const OD::ShapeOptions& options = found ? *found : empty;
    // IsDrawn sees top-level shapes only, so hidden members of a group are caught here.
    if (const auto flags = PM::OptionValue(options, 0x03BF)) {
      const OD::GroupShapeBooleanProperties group(*flags);
      if (group.fUsefHidden && group.fHidden) return;
    }
    // An image reference makes the shape a picture, whatever its type says. Nothing has been
    // written yet, so WritePicture starts its own element.
    if (found && options.FindOption(0x0104)) {
      WritePicture(container, options);
      return;
    }
    const Int32 type = static_cast<Int32>(shape->m_instance);
    const bool connector = shape->m_fConnector;
    m_w->WriteStartElement(connector ? "xdr:cxnSp" : "xdr:sp");
    // Value 9 of option 0x0180 is expressed as an attribute of the shape element; connectors do
    // not have that attribute, so it is left off there.
    if (!connector && PM::OptionValue(options, 0x0180) == 9u) m_w->WriteAttribute("useBgFill", "1");
    m_w->WriteStartElement(connector ? "xdr:nvCxnSpPr" : "xdr:nvSpPr");
    WriteNonVisual(objectId, "");
    m_w->WriteStartElement(connector ? "xdr:cNvCxnSpPr" : "xdr:cNvSpPr");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:spPr");
    WriteChildTransform(container);
    // A type other than 0 that has a preset name is written as that preset, even when it carries
    // option 0x0146. Type 0 and types without a name take their path from the options.
    if (type == 0 || (PM::HasOption(options, 0x0146) && Tools::ShapeTypeToPresetGeometry(type).empty()))
      PM::WriteCustomGeometry(*m_w, options);
    else if (!Tools::ShapeTypeToPresetGeometry(type).empty())
      PM::WritePresetGeometry(*m_w, type, options);
    else
      PM::WriteCustomGeometry(*m_w, options);
    PM::WriteShapeProperties(*m_w, m_environment, options, type, false);
    m_w->WriteEndElement();
    // Connectors cannot hold a text body. Text from the object wins over WordArt text held in the
    // shape's options.
    if (!connector && obj && obj->hasText) {
      WriteTextBody(*obj, type, options, nullptr);
    } else if (!connector && type >= 136 && type <= 175) {  // the text-effect shape types
      DC::ObjData text;
      StyleData::FontData font;
      // The font is passed as the body's own font. That gives one piece for the whole text and
      // makes the runs take the shape's fill colour.
      if (WordArtText(options, text, font)) WriteTextBody(text, type, options, &font);
    }
    m_w->WriteEndElement();
  }

  // A form control as it prints: a rectangle (grey for a button, white and
  // outlined for a list, grey-outlined for a group box, bare for the
  // rest) holding the control's caption. A check box or option button is
  // named with its kind and state ("[b2x]CheckBox:1"), which the package's
  // reader draws as its box and mark.
  void WriteControlFrame(const DC::ObjData& obj) {
    // The type alone picks the look: 0x07 is filled grey with a black outline, 0x12 and 0x14 white
    // with a black outline, 0x13 outlined in grey without a fill. The other framed types have
    // neither fill nor outline.
    const bool button = obj.ot == 0x07, list = obj.ot == 0x12 || obj.ot == 0x14, group = obj.ot == 0x13;
    std::string name;
    if (obj.ot == 0x0B || obj.ot == 0x0C) name = std::string(obj.ot == 0x0B ? "CheckBox:" : "Radio:") + (obj.checked ? "1" : "0");
    m_w->WriteStartElement("xdr:sp");
    m_w->WriteStartElement("xdr:nvSpPr");
    WriteNonVisual(obj.id, name);
    m_w->WriteStartElement("xdr:cNvSpPr");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:spPr");
    StartA("prstGeom");
    m_w->WriteAttribute("prst", "rect");
    StartA("avLst");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    // Serves the shape's fill and the outline alike: called inside an open ln element, it colours
    // the line.
    const auto solid = [&](const char* rgb) {
      StartA("solidFill");
      StartA("srgbClr");
      m_w->WriteAttribute("val", rgb);
      m_w->WriteEndElement();
      m_w->WriteEndElement();
    };
    if (button || list) {
      solid(button ? "F0F0F0" : "FFFFFF");
    } else {
      StartA("noFill");
      m_w->WriteEndElement();
    }
    StartA("ln");
    if (button || list || group) {
      m_w->WriteAttribute("w", "9525");
      solid(group ? "808080" : "000000");
    } else {
      StartA("noFill");
      m_w->WriteEndElement();
    }
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    // A list takes its text from cells and ignores a caption. Without a usable cell range it stays
    // an empty box.
    if (list) WriteListEntries(obj);
    else if (obj.hasText) WriteTextBody(obj, 1, OD::ShapeOptions(), nullptr);
    m_w->WriteEndElement();
  }

  // The entries a list shows from its cells, one a line at 8 points from
  // the top: every entry of a list box, the chosen one of a drop-down list.
  void WriteListEntries(const DC::ObjData& obj) {
    // Returns before the text body is opened when there is no range, no workbook or no sheet to
    // read, so no partial element is left behind.
    if (!obj.hasList || m_context == nullptr || m_context->m_workBook == nullptr) return;
    const DC::WorkBookData& book = *m_context->m_workBook;
    const DC::WorkSheetData* sheet = &m_sheet;
    // The cells may lie on another sheet. The index leads through the extern sheet table to a
    // supporting book, which must be this workbook itself, and then to a zero-based sheet number.
    // An index out of range at some step gives no entries.
    if (obj.listExternal) {
      sheet = nullptr;
      if (obj.listIxti < book.externSheets.size()) {
        const DC::XtiData& x = book.externSheets[obj.listIxti];
        if (x.iSupBook < book.supBooks.size() && book.supBooks[x.iSupBook].self && x.itabFirst >= 0 &&
            static_cast<size_t>(x.itabFirst) < book.sheets.size())
          sheet = book.sheets[x.itabFirst].get();
      }
      if (sheet == nullptr) return;
    }
    constexpr UInt32 kMostEntries = 1000;
    // Caps the number of lines: rows 10 to 5000 are cut to 10 to 1009, so a list over a whole
    // column does not swell the drawing.
    UInt32 first = obj.listRwFirst, last = std::min<UInt32>(obj.listRwLast, first + kMostEntries - 1);
    if (obj.ot == 0x14) {
      // The selection counts from 1 and 0 means nothing chosen. With a first row of 4, selection 3
      // shows row 6; a selection beyond the last row shows nothing.
      if (obj.listSel == 0 || first + obj.listSel - 1 > obj.listRwLast) return;
      first = last = first + obj.listSel - 1;
    }
    std::vector<std::string> entries;
    for (UInt32 r = first; r <= last; ++r) {
      // A row without a matching cell still adds an empty line, so that the entries below keep
      // their positions.
      std::string text;
      const auto row = sheet->rows.find(r);
      if (row != sheet->rows.end())
        for (const DC::CellData& c : row->second.cells)
          if (c.col == obj.listColFirst) text = CellText(book, c);
      entries.push_back(std::move(text));
    }
    // In the workbook's own face, as its cells show them.
    const StyleData::FontData* face = FontOfIndex(0);
    m_w->WriteStartElement("xdr:txBody");
    StartA("bodyPr");
    for (const char* inset : {"lIns", "tIns", "rIns", "bIns"}) m_w->WriteAttribute(inset, "12700");
    m_w->WriteAttribute("anchor", "t");
    m_w->WriteAttribute("vertOverflow", "clip");
    m_w->WriteAttribute("horzOverflow", "clip");
    m_w->WriteEndElement();
    StartA("lstStyle");
    m_w->WriteEndElement();
    for (const std::string& entry : entries) {
      StartA("p");
      StartA("r");
      StartA("rPr");
      m_w->WriteAttribute("lang", "en-US");
      // In hundredths of a point, so 800 is 8 points.
      m_w->WriteAttribute("sz", "800");
      StartA("solidFill");
      StartA("srgbClr");
      m_w->WriteAttribute("val", "000000");
      m_w->WriteEndElement();
      m_w->WriteEndElement();
      if (face != nullptr && !face->name.empty()) {
        StartA("latin");
        m_w->WriteAttribute("typeface", face->name);
        m_w->WriteEndElement();
      }
      m_w->WriteEndElement();
      StartA("t");
      m_w->WriteString(entry);
      m_w->WriteEndElement();
      m_w->WriteEndElement();
      m_w->WriteEndElement();
    }
    m_w->WriteEndElement();
  }

  // A cell's value as a list shows it: texts as they are, numbers in their
  // shortest form, truth values as TRUE and FALSE.
  static std::string CellText(const DC::WorkBookData& book, const DC::CellData& cell) {
    const auto number = [](double v) {
      char buf[32];
      // Fifteen significant digits hide the binary rounding: 0.1 stays 0.1, and 3.0 is shown as 3.
      std::snprintf(buf, sizeof buf, "%.15g", v);
      return std::string(buf);
    };
    switch (cell.kind) {
      case DC::CellKind::Number: return number(cell.number);
      case DC::CellKind::Boolean: return cell.boolErr ? "TRUE" : "FALSE";
      case DC::CellKind::String:
        // A string index beyond the table, or a workbook without one, gives an empty entry instead
        // of a read out of range.
        return book.sstData && cell.sst < book.sstData->strings.size() ? book.sstData->strings[cell.sst].text : "";
      case DC::CellKind::StringValue: return cell.text;
      case DC::CellKind::Formula:
        if (!cell.formula) return "";
        // A formula cell shows its stored result, read from the field that matches the result
        // type; nothing is calculated here. Other result types show as empty.
        switch (cell.formula->resultType) {
          case 1: return number(cell.number);
          case 2: return cell.boolErr ? "TRUE" : "FALSE";
          case 4: return cell.text;
          default: return "";
        }
      default: return "";
    }
  }

  // The shape's text: the body properties from the shape's options, then a
  // paragraph a line, each with the pieces of the formatting runs it holds.
  void WriteTextBody(const DC::ObjData& obj, Int32 type, const OD::ShapeOptions& options,
                     const StyleData::FontData* ownFont) {
    // A non-null ownFont marks WordArt text. It is then the font of the whole text, and the
    // shape's options supply the colour.
    m_w->WriteStartElement("xdr:txBody");
    PM::BodyPropertiesSwitches switches;
    switches.skip3D = false;
    // Alignment and rotation come from the object and not from the shape's options, so they are
    // handed over as switches. Rotation 0 leaves the vertical mode unset.
    switches.workbookVerticalAlignment = obj.vAlignment;
    if (obj.rot == 1) switches.workbookVertical = "wordArtVert";
    else if (obj.rot == 2) switches.workbookVertical = "vert270";
    else if (obj.rot == 3) switches.workbookVertical = "vert";
    PM::WriteBodyProperties(*m_w, type, options, m_environment.colorPage, switches);
    StartA("lstStyle");
    m_w->WriteEndElement();
    static const char* const kAligns[] = {"l", "l", "ctr", "r", "just", "l", "l", "dist"};
    // The mask keeps the index within the eight entries; 2 is centred and 7 distributed.
    const char* align = kAligns[obj.hAlignment & 7];
    const std::vector<TextPiece> pieces = TextPieces(obj, ownFont);
    size_t at = 0;
    // The body runs at least once, since a text body needs a paragraph even for empty text.
    // "A\r\nB" gives lines at bytes 0 to 1 and 3 to 4. "A\n" gives a second, empty paragraph,
    // because the loop still runs when at equals the size.
    do {
      size_t end = obj.text.find_first_of("\r\n", at);
      if (end == std::string::npos) end = obj.text.size();
      StartA("p");
      StartA("pPr");
      m_w->WriteAttribute("algn", align);
      m_w->WriteEndElement();
      for (const TextPiece& piece : pieces) {
        // The overlap of piece and line. A piece spanning a line break is split into a run in each
        // paragraph, and the break characters belong to neither.
        const size_t from = std::max(piece.begin, at), to = std::min(piece.end, end);
        if (from >= to) continue;
        StartA("r");
        WriteRunProperties(piece.font, ownFont != nullptr ? &options : nullptr);
        StartA("t");
        m_w->WriteString(obj.text.substr(from, to - from));
        m_w->WriteEndElement();
        m_w->WriteEndElement();
      }
      StartA("endParaRPr");
      m_w->WriteAttribute("lang", "en-US");
      m_w->WriteEndElement();
      m_w->WriteEndElement();
      // A CR LF pair ends one line.
      if (end < obj.text.size() && obj.text[end] == '\r' && end + 1 < obj.text.size() && obj.text[end + 1] == '\n') ++end;
      at = end + 1;
    } while (at <= obj.text.size());
    m_w->WriteEndElement();
  }

  // A stretch of the text (in bytes) with the font it is shown in.
  struct TextPiece {
    size_t begin = 0, end = 0;
    const StyleData::FontData* font = nullptr;
  };

  // The formatting runs as byte ranges of the text. A run starting at the
  // text's end shows nothing (as the first run: the whole text plain) and
  // ends the list; one whose successor starts earlier runs to the end.
  std::vector<TextPiece> TextPieces(const DC::ObjData& obj, const StyleData::FontData* ownFont) const {
    std::vector<TextPiece> out;
    if (obj.runs.empty()) {
      out.push_back({0, obj.text.size(), ownFont});
      return out;
    }
    // Run starts count UTF-16 units while the text is held in bytes, so positions are compared in
    // units and converted only when a piece is stored. In "Hello", runs at 0 and 3 give bytes 0 to
    // 3 and 3 to 5.
    const UInt32 length = Spreadsheet::XlsFileFormat::Utf16Length(obj.text);
    for (size_t i = 0; i < obj.runs.size(); ++i) {
      const UInt16 start = obj.runs[i].first;
      if (start >= length) {
        if (i == 0) out.push_back({0, obj.text.size(), nullptr});
        break;
      }
      // The cast makes a successor that starts earlier wrap round: start 5 and next 3 give 65534
      // units, which the minimum below cuts to the end of the text.
      const UInt32 count = i + 1 < obj.runs.size() ? static_cast<UInt16>(obj.runs[i + 1].first - start) : length - start;
      const UInt32 last = std::min<UInt32>(length, start + count);
      out.push_back({Spreadsheet::XlsFileFormat::Utf16UnitToByte(obj.text, start),
                     Spreadsheet::XlsFileFormat::Utf16UnitToByte(obj.text, last), FontOfIndex(obj.runs[i].second)});
    }
    return out;
  }

  // The font of a file font index: index 4 does not exist.
  const StyleData::FontData* FontOfIndex(UInt16 ifnt) const {
    // Null stands for no such font, and the run is then written without font properties. Because
    // of the gap at 4, a file index is not a position in the list and has to go through
    // FontPosition.
    if (ifnt == 4 || !m_context || !m_context->m_workBook) return nullptr;
    const auto& fonts = m_context->m_workBook->styleData.fonts;
    const size_t at = StyleData::StyleData::FontPosition(ifnt);
    return at < fonts.size() ? &fonts[at] : nullptr;
  }

  // a:rPr of a run: plain without a font; WordArt text takes the shape's
  // fill colour.
  void WriteRunProperties(const StyleData::FontData* font, const OD::ShapeOptions* wordArt) {
    StartA("rPr");
    m_w->WriteAttribute("lang", "en-US");
    if (font) {
      // The height is in twentieths of a point and sz in hundredths, hence the factor 5: 200 gives
      // 1000, which is 10 points. A height of 0 writes no size, leaving it to the reader's
      // default.
      if (font->dyHeight != 0) m_w->WriteAttribute("sz", std::to_string(font->dyHeight * 5));
      if (font->bls >= 700) m_w->WriteAttribute("b", "1");
      if (font->italic) m_w->WriteAttribute("i", "1");
      if (font->uls == 1 || font->uls == 33) m_w->WriteAttribute("u", "sng");
      else if (font->uls == 2 || font->uls == 34) m_w->WriteAttribute("u", "dbl");
      if (font->strike) m_w->WriteAttribute("strike", "sngStrike");
      // Baseline shifts are in thousandths of a percent of the font size: 30 percent up for
      // superscript, 25 percent down for subscript.
      if (font->sss == 1) m_w->WriteAttribute("baseline", "30000");
      else if (font->sss == 2) m_w->WriteAttribute("baseline", "-25000");
      else if (font->sss != 0) m_w->WriteAttribute("baseline", std::to_string(font->sss));
      // The schema fixes the order of these children: outline, fill, effects, then typeface.
      // Strict readers reject another order.
      if (font->outline) {
        StartA("ln");
        m_w->WriteEndElement();
      }
      std::string colour;
      if (wordArt) {
        if (const auto fill = PM::OptionValue(*wordArt, 0x0181)) {
          const auto resolved = OD::ResolveOfficeArtColor(*fill, m_environment.colorPage, wordArt, false);
          // A scheme colour does not resolve to a hex value here, so no fill is written and the
          // text keeps the default colour.
          if (!resolved.isSchemeColor) colour = resolved.value;
        }
      } else if (m_context && m_context->m_workBook) {
        const Int32 rgb = m_context->m_workBook->styleData.ColorRgb(font->icv);
        colour = FormatRgb(rgb < 0 ? 0 : static_cast<UInt32>(rgb));
      }
      // Only a full six-digit value may go into srgbClr; an unresolved colour leaves the string
      // empty and the element out.
      if (colour.size() == 6) {
        StartA("solidFill");
        StartA("srgbClr");
        m_w->WriteAttribute("val", colour);
        m_w->WriteEndElement();
        m_w->WriteEndElement();
      }
      if (font->shadow) {
        StartA("effectLst");
        StartA("outerShdw");
        m_w->WriteEndElement();
        m_w->WriteEndElement();
      }
      if (!font->name.empty()) {
        StartA("latin");
        m_w->WriteAttribute("typeface", font->name);
        m_w->WriteEndElement();
      }
    }
    m_w->WriteEndElement();
  }

  static std::string FormatRgb(UInt32 rgb) {
    char hex[8];
    // The mask drops the top byte, so the result has exactly six digits and fits the buffer: 0xFF
    // gives 0000FF.
    std::snprintf(hex, sizeof hex, "%06X", rgb & 0xFFFFFFu);
    return hex;
  }

  // The text of a WordArt shape, kept in its own properties: the text, the
  // font name and size, bold and italic.
  bool WordArtText(const OD::ShapeOptions& options, DC::ObjData& text, StyleData::FontData& font) const {
    // Without text in the options the method returns false and leaves both outputs untouched. On
    // success it fills an object that has no runs, so TextPieces uses the given font throughout.
    const auto* unicode = options.FindOption(0x00C0);
    if (!unicode || !unicode->fComplex) return false;
    size_t units = unicode->opComplex.size() / 2;
    while (units > 0 && unicode->opComplex[2 * units - 2] == 0 && unicode->opComplex[2 * units - 1] == 0) --units;
    if (units == 0) return false;
    Spreadsheet::XlsFileFormat::AppendUtf16(text.text, unicode->opComplex.data(), units);
    text.hasText = true;
    text.hAlignment = 2;
    text.vAlignment = 2;
    if (const auto* name = options.FindOption(0x00C5); name && name->fComplex) {
      size_t n = name->opComplex.size() / 2;
      while (n > 0 && name->opComplex[2 * n - 2] == 0 && name->opComplex[2 * n - 1] == 0) --n;
      Spreadsheet::XlsFileFormat::AppendUtf16(font.name, name->opComplex.data(), n);
    }
    // The size in 16.16 points; at most 4000 points.
    const UInt32 size = PM::OptionValue(options, 0x00C3).value_or(36u << 16);
    font.dyHeight = static_cast<UInt16>(std::min<UInt32>(size >> 16, 4000) * 20);
    const OD::GeometryTextBooleanProperties flags(PM::OptionValue(options, 0x00FF).value_or(0));
    // Each style bit counts only together with its use bit; otherwise the text is normal weight
    // and upright.
    font.bls = flags.fUsegtextFBold && flags.gtextFBold ? 700 : 400;
    font.italic = flags.fUsegtextFItalic && flags.gtextFItalic;
    return true;
  }

  void WriteChartFrame(const DC::ObjData& obj) {
    // Walk has checked that the chart is present and writable, so the pointer is used directly.
    // The chart part must exist before the frame, which names its relationship id.
    const std::string relationship = AddChartPart(m_context, m_part, *obj.chart, false);
    const Int32 id = obj.id ? obj.id : ++m_nextId;
    WriteChartGraphicFrame(*m_w, id, "Chart " + std::to_string(id), relationship);
  }

  // Finds the image in three steps: already used in this drawing, already written for another
  // drawing of the package, or new. The last two are remembered by blip index, so a logo on many
  // sheets is stored once.
  void WritePicture(const OD::ShapeContainer& container, const OD::ShapeOptions& options) {
    const auto* pib = options.FindOption(0x0104);
    std::string name;
    Int32 id = ++m_context->m_shapeCounter;
    if (const auto* n = options.FindOption(0x0105); n && n->fComplex) {
      size_t units = n->opComplex.size() / 2;
      while (units > 0 && n->opComplex[2 * units - 2] == 0 && n->opComplex[2 * units - 1] == 0) --units;
      Spreadsheet::XlsFileFormat::AppendUtf16(name, n->opComplex.data(), units);
    }
    // A number stored with the picture replaces the running one, but the counter has moved on in
    // either case.
    if (const auto v = PM::OptionValue(options, 0x0110)) id = static_cast<Int32>(*v);
    std::string relationship;
    const auto known = pib->fComplex ? m_imageByBlip.end() : m_imageByBlip.find(pib->op);
    const auto shared = pib->fComplex ? m_context->m_imageParts.end() : m_context->m_imageParts.find(pib->op);
    if (known != m_imageByBlip.end()) {
      relationship = known->second;
    } else if (shared != m_context->m_imageParts.end()) {
      // Relationship numbers are unique in the package: the part keeps its
      // own id in every drawing that shows it.
      m_part->ReferencePart(shared->second);
      relationship = shared->second->GetRelationshipId();
      m_imageByBlip[pib->op] = relationship;
    } else if (auto blip = PM::FillMapping::FindBlip(*pib, m_environment)) {
      Int32 type = 0;
      const auto bytes = PM::FillMapping::BlipBytes(*blip, type);
      std::shared_ptr<OpenXmlLib::ImagePart> image;
      if (!bytes.empty()) image = AddImagePart(bytes, type);
      if (image) relationship = image->GetRelationshipId();
      // A complex property is not cached, since its op value is no blip index.
      if (!pib->fComplex && image) {
        m_imageByBlip[pib->op] = relationship;
        m_context->m_imageParts[pib->op] = image;
      }
    }
    // No element has been opened up to here, so the return leaves the XML intact.
    if (relationship.empty()) return;  // IsDrawn has told
    m_w->WriteStartElement("xdr:pic");
    m_w->WriteStartElement("xdr:nvPicPr");
    m_w->WriteStartElement("xdr:cNvPr");
    m_w->WriteAttribute("id", std::to_string(id));
    m_w->WriteAttribute("name", "[b2x]" + name);
    m_w->WriteAttribute("descr", "");
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:cNvPicPr");
    StartA("picLocks");
    m_w->WriteAttribute("noChangeAspect", "1");
    m_w->WriteAttribute("noChangeArrowheads", "1");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:blipFill");
    StartA("blip");
    m_w->WriteAttribute("r", "embed", kNsR, relationship);
    const auto brightness = PM::OptionValue(options, 0x0109);
    if (brightness || PM::HasOption(options, 0x0108)) {
      StartA("lum");
      if (brightness) {
        // The value is signed, with 32768 as full scale, and the output is in thousandths of a
        // percent: 16384 gives 50000, which is 50 percent. The special value 0x0FFF8000 is taken
        // as no change.
        const Int32 v = *brightness == 0x0FFF8000u ? 0 : static_cast<Int32>(*brightness);
        m_w->WriteAttribute("bright", PM::FormatNumber(std::floor(v / 32768.0 * 100000)));
      }
      m_w->WriteEndElement();
    }
    m_w->WriteEndElement();
    StartA("srcRect");
    // Crops are signed 16.16 fractions of the picture's size, written in thousandths of a percent:
    // 0x4000 is a quarter and gives 25000. The cast keeps negative crops, which add a margin
    // instead of cutting.
    for (const auto& [pid, attr] :
         {std::pair<Int32, const char*>{0x0102, "l"}, {0x0100, "t"}, {0x0103, "r"}, {0x0101, "b"}})
      if (const auto crop = PM::OptionValue(options, pid))
        m_w->WriteAttribute(attr, PM::FormatNumber(std::floor(static_cast<Int32>(*crop) / 65536.0 * 100000)));
    m_w->WriteEndElement();
    StartA("stretch");
    StartA("fillRect");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    m_w->WriteStartElement("xdr:spPr");
    WriteChildTransform(container);
    StartA("prstGeom");
    m_w->WriteAttribute("prst", "rect");
    StartA("avLst");
    m_w->WriteEndElement();
    m_w->WriteEndElement();
    // The line alone: a picture's default fill would paint over it.
    if (PM::HasOption(options, 0x01FF) || PM::HasOption(options, 0x01C0))
      PM::WriteShapeProperties(*m_w, m_environment, options, 75, true);
    m_w->WriteEndElement();
    m_w->WriteEndElement();
  }

  std::shared_ptr<OD::Record> BlipOfIndex(UInt32 index) {
    if (!m_storeRead) {
      // Set before reading, so a store that is missing or cannot be read is looked for once and
      // not again for each picture.
      m_storeRead = true;
      if (m_context->m_workBook) m_groupRecords = ReadDrawingRecords(m_context->m_workBook->drawingGroupBytes);
      for (const auto& r : m_groupRecords) {
        auto group = std::dynamic_pointer_cast<OD::RegularContainer>(r);
        if (!group) continue;
        if (auto store = FirstChild<OD::BlipStoreContainer>(*group)) {
          m_store = store;
          break;
        }
      }
    }
    // Blip indexes count from 1 and 0 means no image, so index 1 is child 0. An entry of another
    // kind, or one without a blip, gives null as well.
    if (!m_store || index == 0 || index > m_store->m_children.size()) return nullptr;
    auto entry = std::dynamic_pointer_cast<OD::BlipStoreEntry>(m_store->m_children[index - 1]);
    return entry ? entry->m_blip : nullptr;
  }

  std::shared_ptr<OpenXmlLib::ImagePart> AddImagePart(const std::vector<UInt8>& bytes, Int32 type) {
    // Makes a new part on each call and needs a real drawing part, so it must not be reached while
    // counting. Sharing is left to WritePicture; images added through the environment callback are
    // not looked up.
    auto image = m_part->AddImagePart(type);
    image->SetTargetDirectory("../media");
    image->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
    return image;
  }

  std::string AddImage(const std::vector<UInt8>& bytes, Int32 type) {
    return AddImagePart(bytes, type)->GetRelationshipId();
  }

  ExcelContext* m_context;
  OpenXmlLib::DrawingML::DrawingsPart* m_part;
  const DC::WorkSheetData& m_sheet;
  // In the order of the shapes that have client data; NextObject depends on that order.
  const std::vector<const DC::ObjData*>& m_objects;
  b2x_XmlWriter* m_w;
  PM::DrawingEnvironment m_environment;
  size_t m_nextObject = 0;
  // While set, the XML writer may be null, and code reached from Walk must return before writing.
  bool m_counting = false;
  Int32 m_nextId = 0;
  bool m_storeRead = false;
  // Keeps the parsed drawing group with the writer, next to the store found in it.
  std::vector<std::shared_ptr<OD::Record>> m_groupRecords;
  std::shared_ptr<OD::BlipStoreContainer> m_store;
  // From blip index to relationship id, valid inside this drawing part alone; the context keeps
  // the parts for the whole package.
  std::map<UInt32, std::string> m_imageByBlip;
};

}  // namespace

// Shares no value with IsDrawnObjectType. Charts (5) and comments (25) are in neither list: Walk
// handles the first itself, and WriteSheetComments writes the second.
bool IsFramedControlType(UInt16 ot) {
  switch (ot) {
    case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x12: case 0x13: case 0x14: return true;
    default: return false;
  }
}

bool IsDrawnObjectType(UInt16 ot) {
  switch (ot) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x06: case 0x08: case 0x09: case 0x1E: return true;
    default: return false;
  }
}

namespace {

// A quick test before the full count. It finds a shape with an anchor at some depth but does not
// ask whether that shape would be drawn, so a true answer still needs Count. Shape containers are
// not searched further.
bool HasAnchoredShape(const OD::RegularContainer& c, int depth) {
  if (depth > OD::kMaxRecordNesting) return false;
  for (const auto& child : c.m_children) {
    auto inner = std::dynamic_pointer_cast<OD::RegularContainer>(child);
    if (!inner) continue;
    if (std::dynamic_pointer_cast<OD::ShapeContainer>(inner)) {
      if (FirstChild<OD::ClientAnchor>(*inner)) return true;
    } else if (HasAnchoredShape(*inner, depth + 1)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadClientAnchor(const std::vector<UInt8>& body, ClientAnchorSheet& out) {
  // Nine 16-bit fields make 18 bytes. A shorter body leaves the output as it was; further bytes
  // are ignored.
  if (body.size() < 18) return false;
  const UInt16 flags = Le16(body, 0);
  out.fMove = (flags & 1) != 0;
  out.fSize = (flags & 2) != 0;
  out.colL = Le16(body, 2);
  out.dxL = Le16(body, 4);
  out.rwT = Le16(body, 6);
  out.dyT = Le16(body, 8);
  out.colR = Le16(body, 10);
  out.dxR = Le16(body, 12);
  out.rwB = Le16(body, 14);
  out.dyB = Le16(body, 16);
  return true;
}

const char* AnchorEditAs(const ClientAnchorSheet& a) {
  // Resizing without moving has no counterpart in the format and falls through to absolute.
  if (a.fMove && a.fSize) return "twoCell";
  if (a.fMove) return "oneCell";
  return "absolute";
}

UInt64 RowOffsetToEmu(const DC::WorkSheetData& sheet, UInt16 dy, UInt32 row) {
  // Heights are in twips, 20 to the point, and a point is 12700 EMU. With the default of 255 twips
  // the row is 161925 EMU high, so an offset of 128 in 256ths gives 80962 after truncation.
  double twips = sheet.defaultRowHeight ? *sheet.defaultRowHeight : 255;
  const auto found = sheet.rows.find(row);
  // A row known only from its cells has no height of its own and keeps the default. The mask
  // removes the top bit, which is not part of the height.
  if (found != sheet.rows.end() && found->second.hasRecord) twips = found->second.height & 0x7FFF;
  const double heightEmu = twips / 20.0 * 12700.0;
  // Offsets past the row's end are held at its full height, so a marker cannot reach into the next
  // row.
  const UInt32 offset = std::min<UInt32>(dy, 256);
  return static_cast<UInt64>(offset / 256.0 * heightEmu);
}

DrawingMapping::DrawingMapping(ExcelContext* context, const DC::WorkSheetData* sheet,
                               OpenXmlLib::SpreadsheetML::WorksheetPart* sheetPart)
    : m_context(context), m_sheet(sheet), m_worksheetPart(sheetPart), m_noSheetData(sheet == nullptr) {}

DrawingMapping::DrawingMapping(ExcelContext* context, OpenXmlLib::SpreadsheetML::ChartsheetPart* sheetPart)
    : m_context(context), m_chartsheetPart(sheetPart) {}

void DrawingMapping::Apply(const Spreadsheet::XlsFileFormat::ObjectsSequence* objects) {
  if (m_noSheetData || !m_worksheetPart) return;
  const DC::WorkSheetData& sheet = *m_sheet;
  // A sheet may have objects of the older layout without a drawing sequence, so a missing sequence
  // alone does not end the work.
  if (objects == nullptr && sheet.legacyObjects.empty()) return;
  const std::vector<UInt8> bytes = objects != nullptr ? objects->JoinedDrawing() : std::vector<UInt8>();
  // Must live until both writers are done, as they keep a reference to it.
  const std::vector<const DC::ObjData*> shapes_objects =
      objects != nullptr ? objects->Objects() : std::vector<const DC::ObjData*>();
  if (bytes.empty() && sheet.legacyObjects.empty()) return;
  const auto records = ReadDrawingRecords(bytes);
  bool any = std::any_of(sheet.legacyObjects.begin(), sheet.legacyObjects.end(), IsWritableLegacyObject);
  for (const auto& r : records)
    if (auto c = std::dynamic_pointer_cast<OD::RegularContainer>(r); c && HasAnchoredShape(*c, 0)) any = true;
  if (!any) return;
  // The part is made only for a drawing with something in it.
  {
    // A separate writer with no part, since asking the worksheet for its drawings part would
    // already create one. Its caches and cursor are thrown away with it.
    SheetDrawingWriter counter(m_context, nullptr, sheet, shapes_objects);
    if (counter.Count(records) == 0) return;
  }
  auto part = m_worksheetPart->GetDrawingsPart();
  SheetDrawingWriter writer(m_context, part.get(), sheet, shapes_objects);
  writer.Write(records);
  // Set only after a drawing was written, so the earlier returns leave the relationship as it was.
  m_relationship = part->GetRelationshipId();
}

void DrawingMapping::Apply(Spreadsheet::XlsFileFormat::ChartSheetSequence* chart_sequence) {
  if (!m_chartsheetPart || chart_sequence == nullptr || !IsWritableChart(*chart_sequence)) return;
  const Spreadsheet::XlsFileFormat::ChartSheetSequence& chart = *chart_sequence;
  auto part = m_chartsheetPart->GetDrawingsPart();
  b2x_XmlWriter* w = part->GetXmlWriter();
  // The chart goes into a part of its own, and its relationship id has to be known before the
  // frame is written below.
  const std::string relationship = AddChartPart(m_context, part.get(), chart, true);
  Int64 cx = 0, cy = 0;
  ChartExtent(chart, cx, cy);
  w->WriteStartDocument();
  w->WriteStartElement("xdr:wsDr");
  w->WriteAttribute("xmlns:xdr", kNsXdr);
  w->WriteAttribute("xmlns:a", kNsA);
  w->WriteAttribute("xmlns:r", kNsR);
  // A chart sheet's one chart fills the sheet from its corner.
  w->WriteStartElement("xdr:absoluteAnchor");
  w->WriteStartElement("xdr:pos");
  w->WriteAttribute("x", "0");
  w->WriteAttribute("y", "0");
  w->WriteEndElement();
  w->WriteStartElement("xdr:ext");
  w->WriteAttribute("cx", std::to_string(cx));
  w->WriteAttribute("cy", std::to_string(cy));
  w->WriteEndElement();
  WriteChartGraphicFrame(*w, ++m_context->m_shapeCounter, "Chart", relationship);
  w->WriteStartElement("xdr:clientData");
  w->WriteEndElement();
  w->WriteEndElement();
  w->WriteEndElement();
  w->WriteEndDocument();
  w->Flush();
  m_relationship = part->GetRelationshipId();
}

namespace {

// The shape containers of a drawing, depth first in child order.
void CollectShapes(const OD::RegularContainer& c, int depth, std::vector<const OD::ShapeContainer*>& out) {
  if (depth > OD::kMaxRecordNesting) return;
  if (const auto* shape = dynamic_cast<const OD::ShapeContainer*>(&c)) {
    out.push_back(shape);
    return;
  }
  for (const auto& child : c.m_children)
    if (auto inner = std::dynamic_pointer_cast<OD::RegularContainer>(child)) CollectShapes(*inner, depth + 1, out);
}

// One header or footer picture: its position name ("LH", "CF"...), size
// in pixels and image bytes.
struct VMLEntry {
  std::string name;
  Int32 width = 0, height = 0;
  std::vector<UInt8> bytes;
  Int32 imageType = 0;
};

}  // namespace

// Pairs comment objects, which hold the text, with notes, which hold cell, author and visibility,
// by object id. It writes the comments part and then the VML boxes, both in object order, and
// returns the relationship id of the VML part, or an empty string when there are no comments.
std::string WriteSheetComments(ExcelContext* context, OpenXmlLib::SpreadsheetML::WorksheetPart* sheetPart,
                               const DC::WorkSheetData& sheet) {
  if (!sheetPart) return {};
  struct Comment {
    const DC::NoteData* note;
    const DC::ObjData* object;
  };
  std::vector<Comment> comments;
  std::vector<std::string> authors;
  size_t orphans = 0;
  const std::vector<const DC::ObjData*> objects =
      sheet.objectsSequence ? sheet.objectsSequence->Objects() : std::vector<const DC::ObjData*>();
  for (const DC::ObjData* object : objects) {
    const DC::ObjData& o = *object;
    if (o.ot != 25) continue;
    const auto note = std::find_if(sheet.notes.begin(), sheet.notes.end(),
                                   [&](const DC::NoteData& n) { return n.objectId == o.id; });
    if (note == sheet.notes.end()) {
      // Counted first and reported once after the loop, however many there are.
      ++orphans;
      continue;
    }
    // Both pointers refer to data owned by the sheet, which must not change until the parts are
    // written.
    comments.push_back({&*note, &o});
    // Authors are listed once, in order of first use, and comments refer to them by position.
    if (std::find(authors.begin(), authors.end(), note->author) == authors.end()) authors.push_back(note->author);
  }
  if (orphans != 0) KYV_WARN("every comment with its note", msg::kCommentWithoutNote);
  if (comments.empty()) return {};

  auto part = sheetPart->GetCommentsPart();
  b2x_XmlWriter* w = part->GetXmlWriter();
  w->WriteStartDocument();
  w->WriteStartElement("comments");
  w->WriteAttribute("xmlns", "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
  w->WriteStartElement("authors");
  for (const std::string& a : authors) {
    w->WriteStartElement("author");
    w->WriteString(a);
    w->WriteEndElement();
  }
  w->WriteEndElement();
  w->WriteStartElement("commentList");
  for (const Comment& c : comments) {
    w->WriteStartElement("comment");
    w->WriteAttribute("ref", CellReference(c.note->row, c.note->col));
    // The search cannot fail, as each kept comment had its author added above.
    const auto author = std::find(authors.begin(), authors.end(), c.note->author) - authors.begin();
    w->WriteAttribute("authorId", std::to_string(author));
    w->WriteStartElement("text");
    w->WriteStartElement("r");
    w->WriteStartElement("t");
    // Without this, leading and trailing spaces of the text could be lost by an XML reader.
    w->WriteAttribute("xml:space", "preserve");
    w->WriteString(c.object->text);
    w->WriteEndElement();
    w->WriteEndElement();
    w->WriteEndElement();
    w->WriteEndElement();
  }
  w->WriteEndElement();
  w->WriteEndElement();
  w->WriteEndDocument();
  w->Flush();

  // The boxes: a note shape a comment, beside its cell, hidden unless the
  // note shows.
  auto vml = sheetPart->GetCommentsVmlPart();
  vml->SetTargetDirectory("../drawings");
  // Each sheet with comments gets the next number, which keeps the shape ids of different sheets
  // apart.
  const Int32 block = ++context->m_commentDrawingCount;
  b2x_XmlWriter* v = vml->GetXmlWriter();
  v->WriteStartDocument();
  v->WriteStartElement("xml");
  v->WriteAttribute("xmlns:v", "urn:schemas-microsoft-com:vml");
  v->WriteAttribute("xmlns:o", "urn:schemas-microsoft-com:office:office");
  v->WriteAttribute("xmlns:x", "urn:schemas-microsoft-com:office:excel");
  v->WriteStartElement("o:shapelayout");
  v->WriteAttribute("v:ext", "edit");
  v->WriteStartElement("o:idmap");
  v->WriteAttribute("v:ext", "edit");
  v->WriteAttribute("data", std::to_string(block));
  v->WriteEndElement();
  v->WriteEndElement();
  v->WriteStartElement("v:shapetype");
  v->WriteAttribute("id", "_x0000_t202");
  v->WriteAttribute("coordsize", "21600,21600");
  v->WriteAttribute("o:spt", "202");
  v->WriteAttribute("path", "m,l,21600r21600,l21600,xe");
  v->WriteStartElement("v:stroke");
  v->WriteAttribute("joinstyle", "miter");
  v->WriteEndElement();
  v->WriteStartElement("v:path");
  v->WriteAttribute("gradientshapeok", "t");
  v->WriteAttribute("o:connecttype", "rect");
  v->WriteEndElement();
  v->WriteEndElement();
  Int32 n = 0;
  for (const Comment& c : comments) {
    const UInt32 row = c.note->row, col = c.note->col;
    v->WriteStartElement("v:shape");
    // Ids start in the sheet's own block of 1024: block 1 gives 1025, 1026 and so on. The
    // increment happens here, so the z-index below starts at 1.
    v->WriteAttribute("id", "_x0000_s" + std::to_string(block * 1024 + 1 + n++));
    v->WriteAttribute("type", "#_x0000_t202");
    v->WriteAttribute("style", std::string("position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
                                           "height:59.25pt;z-index:") +
                                   std::to_string(n) + (c.note->show ? ";visibility:visible" : ";visibility:hidden"));
    v->WriteAttribute("fillcolor", "#ffffe1");
    v->WriteAttribute("o:insetmode", "auto");
    v->WriteStartElement("v:fill");
    v->WriteAttribute("color2", "#ffffe1");
    v->WriteEndElement();
    v->WriteStartElement("v:shadow");
    v->WriteAttribute("on", "t");
    v->WriteAttribute("color", "black");
    v->WriteAttribute("obscured", "t");
    v->WriteEndElement();
    v->WriteStartElement("v:path");
    v->WriteAttribute("o:connecttype", "none");
    v->WriteEndElement();
    v->WriteStartElement("v:textbox");
    v->WriteAttribute("style", "mso-direction-alt:auto");
    v->WriteStartElement("div");
    v->WriteAttribute("style", "text-align:left");
    v->WriteEndElement();
    v->WriteEndElement();
    v->WriteStartElement("x:ClientData");
    v->WriteAttribute("ObjectType", "Note");
    v->WriteStartElement("x:MoveWithCells");
    v->WriteEndElement();
    v->WriteStartElement("x:SizeWithCells");
    v->WriteEndElement();
    const auto text = [&](const char* name, const std::string& value) {
      v->WriteStartElement(name);
      v->WriteString(value);
      v->WriteEndElement();
    };
    // Pairs of cell and offset: left, top, right, bottom. The box starts one column right of the
    // cell and ends two columns and four rows further on. A note at row 4, column 1 gives "2, 15,
    // 4, 2, 4, 15, 8, 16".
    text("x:Anchor", std::to_string(col + 1) + ", 15, " + std::to_string(row) + ", 2, " + std::to_string(col + 3) +
                         ", 15, " + std::to_string(row + 4) + ", 16");
    text("x:AutoFill", "False");
    text("x:Row", std::to_string(row));
    text("x:Column", std::to_string(col));
    // Has to agree with the visibility in the style above, which is why both read the same flag.
    if (c.note->show) {
      v->WriteStartElement("x:Visible");
      v->WriteEndElement();
    }
    v->WriteEndElement();
    v->WriteEndElement();
  }
  v->WriteEndElement();
  v->WriteEndDocument();
  v->Flush();
  return vml->GetRelationshipId();
}

std::string WriteHeaderFooterPictures(ExcelContext* context, OpenXmlLib::SpreadsheetML::WorksheetPart* sheetPart,
                                      const DC::WorkSheetData& sheet) {
  // The shapes belong to the sheet and the images to the workbook, in a store separate from that
  // of ordinary drawings. Without either there is nothing to write, and the empty id says so.
  if (!sheetPart || !context->m_workBook || sheet.headerFooterDrawings.empty() ||
      context->m_workBook->headerFooterDrawingGroupBytes.empty())
    return {};
  std::shared_ptr<OD::BlipStoreContainer> store;
  const auto groupRecords = ReadDrawingRecords(context->m_workBook->headerFooterDrawingGroupBytes);
  for (const auto& r : groupRecords)
    if (auto group = std::dynamic_pointer_cast<OD::RegularContainer>(r))
      if ((store = FirstChild<OD::BlipStoreContainer>(*group))) break;
  if (!store) return {};
  std::vector<VMLEntry> entries;
  // A later record's pictures replace the earlier ones: one document per part.
  for (const auto& drawing : sheet.headerFooterDrawings) {
    std::vector<VMLEntry> found;
    for (const auto& record : ReadDrawingRecords(drawing)) {
      auto container = std::dynamic_pointer_cast<OD::RegularContainer>(record);
      if (!container) continue;
      std::vector<const OD::ShapeContainer*> shapes;
      CollectShapes(*container, 0, shapes);
      for (const OD::ShapeContainer* shape : shapes) {
        if (!FirstChild<OD::Shape>(*shape)) continue;
        const auto anchor = FirstChild<OD::ClientAnchor>(*shape);
        // These anchors hold just a width and a height of four bytes each, unlike the 18-byte cell
        // anchors that ReadClientAnchor reads.
        if (!anchor || anchor->m_bytes.size() < 8) continue;
        VMLEntry entry;
        // Defaults for a shape without options: the centre header and the first image of the
        // store.
        entry.name = "CH";
        UInt32 index = 1;
        if (auto options = FirstChild<OD::ShapeOptions>(*shape)) {
          if (const auto* n = options->FindOption(0x0380); n && n->fComplex && n->opComplex.size() >= 4) {
            // The name is UTF-16, so the bytes at 0 and 2 are the low halves of its two letters:
            // 4C 00 48 00 (hex) gives "LH". The size test above covers both.
            entry.name = std::string{static_cast<char>(n->opComplex[0]), static_cast<char>(n->opComplex[2])};
          }
          if (const auto* pib = options->FindOption(0x0104); pib && pib->fBid) index = pib->op;
        }
        const auto& a = anchor->m_bytes;
        // The top byte is widened to unsigned first, because shifting a set high bit into a signed
        // int would overflow.
        entry.width = static_cast<Int32>(a[0] | (a[1] << 8) | (a[2] << 16) | (static_cast<UInt32>(a[3]) << 24));
        entry.height = static_cast<Int32>(a[4] | (a[5] << 8) | (a[6] << 16) | (static_cast<UInt32>(a[7]) << 24));
        // The store is indexed from 1. A picture pointing outside it is skipped and the rest are
        // kept.
        if (index < 1 || index > store->m_children.size()) continue;
        auto bse = std::dynamic_pointer_cast<OD::BlipStoreEntry>(store->m_children[index - 1]);
        if (!bse || !bse->m_blip) continue;
        entry.bytes = PM::FillMapping::BlipBytes(*bse->m_blip, entry.imageType);
        // A blip of another class than its type says, or one without a file
        // form, is left out; the other pictures stay.
        if (entry.bytes.empty()) {
          KYV_WARN("header or footer picture of a known blip class", msg::kNullPtrAssertion);
          continue;
        }
        found.push_back(std::move(entry));
      }
    }
    // A later record without usable pictures does not wipe out what an earlier one gave.
    if (!found.empty()) entries = std::move(found);
  }
  if (entries.empty()) return {};
  auto vml = sheetPart->GetVmlDrawingPart();
  vml->SetTargetDirectory("../drawings");
  b2x_XmlWriter* w = vml->GetXmlWriter();
  w->WriteStartDocument();
  w->WriteStartElement("xml");
  w->WriteAttribute("xmlns:v", "urn:schemas-microsoft-com:vml");
  w->WriteAttribute("xmlns:o", "urn:schemas-microsoft-com:office:office");
  w->WriteAttribute("xmlns:x", "urn:schemas-microsoft-com:office:excel");
  w->WriteStartElement("o:shapelayout");
  w->WriteAttribute("v:ext", "edit");
  w->WriteStartElement("o:idmap");
  w->WriteAttribute("v:ext", "edit");
  w->WriteAttribute("data", "1079");
  w->WriteEndElement();
  w->WriteEndElement();
  // The picture frame's shape type.
  w->WriteStartElement("v:shapetype");
  w->WriteAttribute("id", "_x0000_t75");
  w->WriteAttribute("coordsize", "21600,21600");
  w->WriteAttribute("o:spt", "75");
  w->WriteAttribute("o:preferrelative", "t");
  w->WriteAttribute("path", "m@4@5l@4@11@9@11@9@5xe");
  w->WriteAttribute("filled", "f");
  w->WriteAttribute("stroked", "f");
  w->WriteStartElement("v:stroke");
  w->WriteAttribute("joinstyle", "miter");
  w->WriteEndElement();
  w->WriteStartElement("o:lock");
  w->WriteAttribute("v:ext", "edit");
  w->WriteAttribute("aspectratio", "t");
  w->WriteEndElement();
  w->WriteEndElement();
  for (const auto& entry : entries) {
    // The image is added to the VML part and not to the sheet, since o:relid is looked up in the
    // relationships of the part it stands in.
    auto image = vml->AddImagePart(entry.imageType);
    image->SetTargetDirectory("../media");
    image->GetStream()->WriteRaw(entry.bytes.data(), static_cast<Int32>(entry.bytes.size()));
    w->WriteStartElement("v:shape");
    w->WriteAttribute("id", entry.name);
    w->WriteAttribute("type", "#_x0000_t75");
    // Pixels at 96 per inch to points.
    w->WriteAttribute("style", "position:absolute;left:0pt;top:0pt;width:" +
                                   std::to_string(static_cast<Int64>(entry.width * 0.75)) + "pt;height:" +
                                   std::to_string(static_cast<Int64>(entry.height * 0.75)) + "pt;");
    w->WriteStartElement("v:imagedata");
    w->WriteAttribute("o:relid", image->GetRelationshipId());
    w->WriteAttribute("o:title", "");
    w->WriteEndElement();
    w->WriteEndElement();
  }
  w->WriteEndElement();
  w->WriteEndDocument();
  w->Flush();
  return vml->GetRelationshipId();
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
