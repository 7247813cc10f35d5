/*
 * Walks the record tree of a drawing and writes the matching shape tree, with its groups,
 * identifiers and transforms. ApplyRecord is the hub: it picks a handler by record type, and the
 * container handlers call back into it for their children, while a shared depth counter limits the
 * recursion. The constructor fills m_environment with callbacks that find stored pictures and add
 * image parts. IdentifierFor keeps one number per shape id, on which shapes and connectors both
 * rely. The transform helpers expect an open xfrm element, except WriteChildTransform, which opens
 * its own.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/MappingXml.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

using namespace xml;

double RotationDegrees(UInt32 operand) { return Tools::FixedPointNumber(operand).ToDouble(); }

bool Valid(Int64 left, Int64 top, Int64 right, Int64 bottom) { return right >= left && bottom >= top; }

}  // namespace

ShapeTreeMapping::DepthGuard::DepthGuard(int& depth) : m_depth(depth) {
  // A constructor that throws gets no destructor call, so the count is taken back by hand before
  // the throw; otherwise the shared counter would stay one too high.
  if (++m_depth > kMaxDepth) {
    --m_depth;
    B2X_THROW("depth <= kMaxDepth", "Shape tree nested too deeply");
  }
}

// The id is remapped at most once; the result is not looked up in the remap table again. An
// unknown id gives null, and the document keeps ownership of the record.
const Slide* ShapeTreeMapping::MasterRecordFor(UInt32 masterId) const {
  const auto remapped = m_document.MasterIdRemap.find(masterId);
  if (remapped != m_document.MasterIdRemap.end()) masterId = remapped->second;
  const auto found = m_document.MastersById.find(masterId);
  return found != m_document.MastersById.end() ? found->second.get() : nullptr;
}

ShapeTreeMapping::ShapeTreeMapping(b2x_XmlWriter& writer, PowerpointDocument& document, OpenXmlLib::OpenXmlPart& part,
                                   const RegularContainer* page)
    : m_writer(writer), m_document(document), m_part(part), m_page(page) {
  m_environment.colorPage = page;
  // Both callbacks capture this and are kept in a member, so a copied or moved mapping would carry
  // callbacks that still point at the old object.
  m_environment.blipByIndex = [this](UInt32 index) -> std::shared_ptr<Record> {
    if (!m_document.DocumentRecord) return nullptr;
    auto group = FindChild<PPDrawingGroup>(*m_document.DocumentRecord);
    auto drawing = group ? FindChild<OfficeDrawing::DrawingGroup>(*group) : nullptr;
    auto store = drawing ? FindChild<OfficeDrawing::BlipStoreContainer>(*drawing) : nullptr;
    // Blip indexes start at 1 and 0 means no picture: index 3 reads m_children[2], and an index
    // past the store gives null.
    if (!store || index == 0 || index > store->m_children.size()) return nullptr;
    auto entry = RecordCast<OfficeDrawing::BlipStoreEntry>(store->m_children[index - 1]);
    if (!entry) return nullptr;
    // A picture held in the entry itself wins; otherwise its delay offset is the key into the
    // separate pictures record.
    if (entry->m_blip) return entry->m_blip;
    if (!m_document.PicturesRecord) return nullptr;
    const auto found = m_document.PicturesRecord->BlipsByOffset.find(entry->m_foDelay);
    return found != m_document.PicturesRecord->BlipsByOffset.end() ? found->second : nullptr;
  };
  m_environment.addImage = [this](const std::vector<UInt8>& bytes, Int32 type) {
    auto image = m_part.AddImagePart(type);
    image->SetTargetDirectory("..\\media");
    image->GetStream()->WriteRaw(bytes.data(), static_cast<Int32>(bytes.size()));
    return image->GetRelationshipId();
  };
}

void ShapeTreeMapping::SetListTexts(std::vector<std::shared_ptr<TextHeaderAtom>> texts) {
  m_listTexts = std::move(texts);
  m_usedListTexts.assign(m_listTexts.size(), false);
}

void ShapeTreeMapping::MarkListTextUsed(size_t index) {
  if (index < m_usedListTexts.size()) m_usedListTexts[index] = true;
}

Int32 ShapeTreeMapping::IdentifierFor(Int32 spid) {
  const auto found = m_shapeIds.find(spid);
  if (found != m_shapeIds.end()) return found->second;
  // Numbers are given in order of first request, whether by the shape itself or by a connector
  // that names it. Asking again for the same spid returns the same number.
  return m_shapeIds[spid] = ++m_lastShapeId;
}

std::string ShapeTreeMapping::WriteNonVisualProperties(Int32 spid, const std::string& name) {
  const std::string id = std::to_string(IdentifierFor(spid));
  StartP(m_writer, "cNvPr");
  m_writer.WriteAttribute("id", id);
  m_writer.WriteAttribute("name", name);
  End(m_writer);
  return id;
}

void ShapeTreeMapping::WriteTreeGroupProperties() {
  if (m_treeStarted) return;
  // The flag makes the tree's header appear once, however many drawing containers follow.
  m_treeStarted = true;
  StartP(m_writer, "nvGrpSpPr");
  WriteNonVisualProperties(-1, "");
  StartP(m_writer, "cNvGrpSpPr");
  End(m_writer);
  StartP(m_writer, "nvPr");
  End(m_writer);
  End(m_writer);
  StartP(m_writer, "grpSpPr");
  StartA(m_writer, "xfrm");
  for (const auto& [element, x, y] : {std::tuple<const char*, const char*, const char*>{"off", "x", "y"},
                                      {"ext", "cx", "cy"}, {"chOff", "x", "y"}, {"chExt", "cx", "cy"}}) {
    StartA(m_writer, element);
    m_writer.WriteAttribute(x, "0");
    m_writer.WriteAttribute(y, "0");
    End(m_writer);
  }
  End(m_writer);
  End(m_writer);
}

void ShapeTreeMapping::Apply(const RegularContainer& drawing) {
  DepthGuard guard(m_depth);
  for (const auto& child : drawing.m_children) ApplyRecord(*child);
}

void ShapeTreeMapping::ApplyRecord(const Record& record) {
  // The order of the tests matters: DrawingContainer and PPDrawing are RegularContainers
  // themselves, so that general case comes last, or it would take them before their own handlers.
  // Records that match no test are passed over.
  if (auto* drawing = dynamic_cast<const OfficeDrawing::DrawingContainer*>(&record)) {
    ApplyDrawingContainer(*drawing);
  } else if (auto* group = dynamic_cast<const OfficeDrawing::GroupContainer*>(&record)) {
    ApplyGroup(*group);
  } else if (auto* page = dynamic_cast<const PPDrawing*>(&record)) {
    Apply(*page);
  } else if (auto* textbox = dynamic_cast<const OfficeDrawing::ClientTextbox*>(&record)) {
    WriteTextBody(*textbox, false);
  } else if (auto* shape = dynamic_cast<const OfficeDrawing::ShapeContainer*>(&record)) {
    ApplyShape(*shape, u"", u"", u"");
  } else if (auto* container = dynamic_cast<const RegularContainer*>(&record)) {
    ApplyChildren(*container);
  }
}

void ShapeTreeMapping::ApplyChildren(const RegularContainer& container) {
  DepthGuard guard(m_depth);
  for (const auto& child : container.m_children) ApplyRecord(*child);
}

void ShapeTreeMapping::ApplyDrawingContainer(const RegularContainer& container) {
  DepthGuard guard(m_depth);
  auto group = FindChild<OfficeDrawing::GroupContainer>(container);
  if (!group || group->m_children.empty()) return;
  WriteTreeGroupProperties();
  // Child 0 is skipped because it describes the root group itself, whose place is taken by the
  // tree's group properties.
  for (size_t i = 1; i < group->m_children.size(); ++i) ApplyRecord(*group->m_children[i]);
}

void ShapeTreeMapping::ApplyGroup(const OfficeDrawing::GroupContainer& group) {
  DepthGuard guard(m_depth);
  auto sc = FindChild<OfficeDrawing::ShapeContainer>(group);
  std::shared_ptr<OfficeDrawing::GroupShapeRecord> gsr;
  std::shared_ptr<OfficeDrawing::ClientAnchor> ca;
  std::shared_ptr<OfficeDrawing::ChildAnchor> cha;
  std::vector<std::shared_ptr<OfficeDrawing::ShapeOptions>> opts;
  if (sc) {
    gsr = FindChild<OfficeDrawing::GroupShapeRecord>(*sc);
    ca = FindChild<OfficeDrawing::ClientAnchor>(*sc);
    cha = FindChild<OfficeDrawing::ChildAnchor>(*sc);
    opts = CollectChildren<OfficeDrawing::ShapeOptions>(*sc);
  }
  for (const auto& o : opts) {
    // Bit 0 marks the group as a table, and the whole value goes on to WriteTable. The container's
    // property tables are searched in turn, since the value need not be in the first.
    if (const auto table = OptionValue(*o, 0x039F); table && (*table & 1)) {
      WriteTable(group, *table);
      return;
    }
  }
  WriteGroup(group);
}

void ShapeTreeMapping::WriteGroup(const OfficeDrawing::GroupContainer& group) {
  auto sc = FindChild<OfficeDrawing::ShapeContainer>(group);
  std::shared_ptr<OfficeDrawing::GroupShapeRecord> gsr;
  std::shared_ptr<OfficeDrawing::ClientAnchor> ca;
  std::shared_ptr<OfficeDrawing::ChildAnchor> cha;
  std::shared_ptr<OfficeDrawing::ShapeOptions> first;
  if (sc) {
    gsr = FindChild<OfficeDrawing::GroupShapeRecord>(*sc);
    ca = FindChild<OfficeDrawing::ClientAnchor>(*sc);
    cha = FindChild<OfficeDrawing::ChildAnchor>(*sc);
    first = FindChild<OfficeDrawing::ShapeOptions>(*sc);
  }
  StartP(m_writer, "grpSp");
  StartP(m_writer, "nvGrpSpPr");
  WriteNonVisualProperties(NextPseudoShapeId(), "");
  StartP(m_writer, "cNvGrpSpPr");
  End(m_writer);
  StartP(m_writer, "nvPr");
  End(m_writer);
  End(m_writer);
  StartP(m_writer, "grpSpPr");
  const OfficeDrawing::Rect32 childRect = gsr ? gsr->m_rcgBounds : OfficeDrawing::Rect32{};
  // A usable client anchor wins and is converted to EMU; a child anchor is written in the units of
  // the enclosing group.
  if (ca && Valid(ca->Left(), ca->Top(), ca->Right(), ca->Bottom())) {
    StartA(m_writer, "xfrm");
    WriteGroupRotation(first.get());
    WriteOffsetAndExtent(ca->Left(), ca->Top(), ca->Right(), ca->Bottom(), 0, false, true);
    // The child space stays in stored units to match the child anchors inside, which are written
    // unconverted too; readers scale from chExt to ext.
    if (gsr) WriteChildOffsetAndExtent(childRect);
    End(m_writer);
  } else if (cha && Valid(cha->m_left, cha->m_top, cha->m_right, cha->m_bottom)) {
    auto shape = FindChild<OfficeDrawing::Shape>(*sc);
    if (shape) {
      WriteChildTransform(*sc, shape.get(), *cha, childRect);
    } else {
      StartA(m_writer, "xfrm");
      WriteGroupRotation(first.get());
      WriteOffsetAndExtent(cha->m_left, cha->m_top, cha->m_right, cha->m_bottom, 0, false, false);
      if (gsr) WriteChildOffsetAndExtent(childRect);
      End(m_writer);
    }
  }
  End(m_writer);
  // The group's own container describes the group, not a shape of it: its
  // anchor is in the outer space, so as a child it would stand outside the
  // group's box (and stretch that box for readers that measure it).
  for (const auto& child : group.m_children) {
    // Only a container flagged as a group is left out; without that flag it is an ordinary shape
    // and gets written.
    if (child.get() == sc.get())
      if (auto own = FindChild<OfficeDrawing::Shape>(*sc); own && own->m_fGroup) continue;
    ApplyRecord(*child);
  }
  End(m_writer);
}

void ShapeTreeMapping::WriteOffsetAndExtent(Int64 left, Int64 top, Int64 right, Int64 bottom, Int64 shift,
                                            bool swapSides, bool toEmu) {
  auto text = [&](Int64 v) {
    if (toEmu) return std::to_string(MasterUnitsToEmu(v));
    return std::to_string(std::clamp<Int64>(v, INT32_MIN, INT32_MAX));
  };
  // Extents of a box that is not upside down are never negative; the
  // subtraction is done in 64 bits so that no anchor overflows it.
  Int64 cx = right - left;
  Int64 cy = bottom - top;
  if (swapSides) std::swap(cx, cy);
  StartA(m_writer, "off");
  m_writer.WriteAttribute("x", text(left - shift));
  m_writer.WriteAttribute("y", text(top + shift));
  End(m_writer);
  StartA(m_writer, "ext");
  m_writer.WriteAttribute("cx", text(cx));
  m_writer.WriteAttribute("cy", text(cy));
  End(m_writer);
}

void ShapeTreeMapping::WriteChildOffsetAndExtent(const OfficeDrawing::Rect32& rect) {
  StartA(m_writer, "chOff");
  m_writer.WriteAttribute("x", std::to_string(rect.X));
  m_writer.WriteAttribute("y", std::to_string(rect.Y));
  End(m_writer);
  StartA(m_writer, "chExt");
  m_writer.WriteAttribute("cx", std::to_string(rect.Width));
  m_writer.WriteAttribute("cy", std::to_string(rect.Height));
  End(m_writer);
}

void ShapeTreeMapping::WriteRotationAndFlips(const OfficeDrawing::Shape* shape,
                                             const OfficeDrawing::ShapeOptions* options, Int64 left, Int64 top,
                                             Int64 right, Int64 bottom, bool& swapSides, Int64& shift) {
  double deg = 0;
  if (options)
    if (const auto rotation = OptionValue(*options, 0x0004)) deg = RotationDegrees(*rotation);
  // One flip mirrors the direction of rotation; two flips cancel out.
  if (shape && shape->m_fFlipH != shape->m_fFlipV) deg = -deg;
  const double magnitude = std::fabs(deg);
  // swapSides and shift are set only in this branch, so callers must start them at false and 0.
  // The limits are exclusive: exactly 45 or 135 degrees does not swap.
  if ((magnitude > 45 && magnitude < 135) || (magnitude > 225 && magnitude < 315)) {
    swapSides = true;
    // For a box from 100,200 to 500,300 turned by 90 degrees the shift is (100 - 400) / 2 = -150.
    // WriteOffsetAndExtent then starts the box at 250,50 and makes it 100 by 400, with its centre
    // still at 300,250.
    shift = ((bottom - top) - (right - left)) / 2;
  }
  // rot counts 60000ths of a degree, so 45 degrees give 2700000. These attributes must come before
  // any child of xfrm.
  if (deg != 0) m_writer.WriteAttribute("rot", FormatNumber(std::floor(deg * 60000)));
  if (shape && shape->m_fFlipH) m_writer.WriteAttribute("flipH", "1");
  if (shape && shape->m_fFlipV) m_writer.WriteAttribute("flipV", "1");
}

void ShapeTreeMapping::WriteGroupRotation(const OfficeDrawing::ShapeOptions* options) {
  if (!options) return;
  const auto rotation = OptionValue(*options, 0x0004);
  if (!rotation) return;
  // Unlike in WriteRotationAndFlips, the angle is not negated for flips, and no side swap goes
  // with it.
  const double deg = RotationDegrees(*rotation);
  if (deg != 0) m_writer.WriteAttribute("rot", std::to_string(static_cast<Int64>(std::floor(deg * 60000))));
}

void ShapeTreeMapping::WriteChildTransform(const OfficeDrawing::ShapeContainer& container,
                                           const OfficeDrawing::Shape* shape, const OfficeDrawing::ChildAnchor& anchor,
                                           const OfficeDrawing::Rect32& childRect) {
  StartA(m_writer, "xfrm");
  auto options = FindChild<OfficeDrawing::ShapeOptions>(container);
  bool swap = false;
  Int64 shift = 0;
  WriteRotationAndFlips(shape, options.get(), anchor.m_left, anchor.m_top, anchor.m_right, anchor.m_bottom, swap,
                        shift);
  WriteOffsetAndExtent(anchor.m_left, anchor.m_top, anchor.m_right, anchor.m_bottom, shift, swap, false);
  // A child space without width or height gives readers nothing to scale by, so it is left out.
  // ApplyShape passes an empty rectangle for this reason, as a plain shape has no child space.
  if (childRect.Width != 0 && childRect.Height != 0) WriteChildOffsetAndExtent(childRect);
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
