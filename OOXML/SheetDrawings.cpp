/*
 * Reads a worksheet's drawing into a list of anchored objects and a map of picture bytes by
 * relationship id. One pass walks the anchor elements and turns each one's object into a drawing
 * object; the other walks the whole tree for embedded pictures and loads them from the related
 * parts. Both fill the same output and report through its context, so a bad or oversized item
 * costs a warning and not the sheet. Values that are absent or unreadable stay empty optionals and
 * are not replaced by zero.
 */
#include "OOXML/SheetDrawings.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "OOXML/ExcelFormula/CellValueContainer.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

using Element = XML::ParserBranchBase;

// 64 MiB, that is 67108864 bytes, for one picture; the budget of CollectSheetPictures bounds their
// sum.
constexpr Int64 kMaxPictureBytes = 64ll << 20;

bool Is(const Element* e, const char* name) { return e != nullptr && e->GetLocalName() == StringRef(name); }

// Accepts a whole decimal integer with XML white space around it: " 12 " gives 12, while "12pt",
// "+5", an empty text and a value beyond 64 bits give none.
std::optional<Int64> Number(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\n' || text[a] == '\r')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\n' || text[b - 1] == '\r')) --b;
  Int64 value = 0;
  const auto r = std::from_chars(text.data() + a, text.data() + b, value);
  if (r.ec != std::errc() || r.ptr != text.data() + b) return std::nullopt;
  return value;
}

std::optional<Int64> AttributeNumber(const Element* e, const char* name) {
  const std::optional<std::string> text = AttributeText(e, name);
  return text ? Number(*text) : std::nullopt;
}

// The marker exists whenever its element does, but each field may still be empty, so users have to
// test column and row separately.
std::optional<FlowAnchorMarker> ReadMarker(const Element* e) {
  if (e == nullptr) return std::nullopt;
  FlowAnchorMarker m;
  // A cell past the sheet's last column or row is no cell.
  const auto index = [](const Element* c, Int64 limit) -> std::optional<UInt32> {
    const std::optional<Int64> v = c != nullptr ? Number(ElementText(c)) : std::nullopt;
    // Indices count from zero, so the limit itself is already one past the last cell.
    if (!v || *v < 0 || *v >= limit) return std::nullopt;
    return static_cast<UInt32>(*v);
  };
  m.m_column = index(FindChild(e, "col"), kMaxColumns);
  m.m_row = index(FindChild(e, "row"), kMaxRows);
  if (const Element* c = FindChild(e, "colOff")) m.m_column_offset = Number(ElementText(c));
  if (const Element* c = FindChild(e, "rowOff")) m.m_row_offset = Number(ElementText(c));
  return m;
}

std::optional<std::pair<Int64, Int64>> ReadPair(const Element* e, const char* x, const char* y) {
  if (e == nullptr) return std::nullopt;
  const std::optional<Int64> a = AttributeNumber(e, x), b = AttributeNumber(e, y);
  // Half a pair is of no use for a size or a position, so one unreadable attribute drops both.
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

bool IsObjectElement(const Element* e) {
  return Is(e, "sp") || Is(e, "cxnSp") || Is(e, "pic") || Is(e, "grpSp") || Is(e, "graphicFrame");
}

// The anchored object: a direct child, or the fallback (else the choice) of
// a markup-compatibility block.
const Element* FindObjectElement(const Element* anchor) {
  for (const Element* c : anchor->GetChildren()) {
    if (IsObjectElement(c)) return c;
    if (!Is(c, "AlternateContent")) continue;
    // The Fallback is searched in full before the Choice, whatever their order in the markup; a
    // block with no object in either lets the search go on to the next child.
    for (const char* branch : {"Fallback", "Choice"})
      for (const Element* b : c->GetChildren())
        if (Is(b, branch))
          for (const Element* k : b->GetChildren())
            if (IsObjectElement(k)) return k;
  }
  return nullptr;
}

}  // namespace

// Markers count from zero and the returned cells from one: column 2, row 4 becomes column 3, row
// 5. A marker without both indices leaves its cell at the default, and only a two-cell anchor can
// fill the second one.
std::pair<FlowAnchorCell, FlowAnchorCell> FlowAnchorBase::AnchorRange() const {
  std::pair<FlowAnchorCell, FlowAnchorCell> out;
  if (m_kind == kAbsolute) return out;
  const auto cell = [](const std::optional<FlowAnchorMarker>& m, FlowAnchorCell& c) {
    if (!m || !m->m_column || !m->m_row) return;
    c.row = static_cast<Int32>(*m->m_row) + 1;
    c.column = static_cast<Int32>(*m->m_column) + 1;
  };
  cell(m_from, out.first);
  if (m_kind == kTwoCell) cell(m_to, out.second);
  return out;
}

void CollectSheetAnchors(const XML::ParserBranchBase& drawing, FlowSheetDrawing& out) {
  DrawingContext& ctx = out.m_context;
  for (const Element* a : drawing.GetChildren()) {
    FlowAnchorBase anchor;
    if (Is(a, "twoCellAnchor")) anchor.m_kind = FlowAnchorBase::kTwoCell;
    else if (Is(a, "oneCellAnchor")) anchor.m_kind = FlowAnchorBase::kOneCell;
    else if (Is(a, "absoluteAnchor")) anchor.m_kind = FlowAnchorBase::kAbsolute;
    else continue;
    // Tested before the anchor is read, so it counts the objects kept; anchors that yielded no
    // object do not use up the allowance.
    if (out.m_anchors.size() >= kMaxSheetAnchors) {
      ctx.Warn("A drawing holds more than " + std::to_string(kMaxSheetAnchors) + " objects; the rest are left out");
      break;
    }
    if (anchor.m_kind != FlowAnchorBase::kAbsolute) anchor.m_from = ReadMarker(FindChild(a, "from"));
    if (anchor.m_kind == FlowAnchorBase::kTwoCell) {
      anchor.m_to = ReadMarker(FindChild(a, "to"));
      anchor.m_edit_as = AttributeText(a, "editAs").value_or(std::string());
    } else {
      // One-cell and absolute anchors have no end marker, so their size comes from the ext
      // element.
      anchor.m_extent = ReadPair(FindChild(a, "ext"), "cx", "cy");
    }
    if (anchor.m_kind == FlowAnchorBase::kAbsolute) anchor.m_position = ReadPair(FindChild(a, "pos"), "x", "y");
    const Element* object = FindObjectElement(a);
    if (object == nullptr) continue;
    anchor.m_object = CollectDrawingObject(*object, ctx);
    if (anchor.m_object) out.m_anchors.push_back(std::move(anchor));
  }
}

// Returns an empty string for a null part, one without content and one over the limit alike; a
// caller cannot tell these apart.
std::string ReadSheetPartBytes(OPC::Part* part, Int64 limit) {
  if (part == nullptr || !part->HasContent()) return {};
  std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
  if (!stream) return {};
  std::string bytes;
  Filters::FilterReader reader(stream.get());
  UInt8 buf[65536];
  for (UInt32 n; (n = reader.Read(buf, sizeof buf)) > 0;) {
    // Checked before the append, so the string never grows past the limit and no cut-off picture
    // is returned.
    if (static_cast<Int64>(bytes.size() + n) > limit) return {};
    bytes.append(reinterpret_cast<const char*>(buf), n);
  }
  return bytes;
}

void CollectSheetPictures(const XML::ParserBranchBase& drawing, OPC::Part* part, FlowSheetDrawing& out,
                          Int64& budget) {
  OPC::Relationships* rels = part != nullptr ? part->GetRelationshipsIfAny() : nullptr;
  if (rels == nullptr) return;
  DrawingContext& ctx = out.m_context;
  for (XML::DescendantIterator it(const_cast<Element*>(&drawing)); !it.AtEnd(); it.Next()) {
    const Element* e = it.Current();
    if (!Is(e, "blip")) continue;
    const std::optional<std::string> id = AttributeText(e, "embed");
    // An id used by several blips is loaded and charged to the budget once.
    if (!id || id->empty() || out.m_pictures.count(*id) != 0) continue;
    try {
      OPC::Part* target = rels->GetTargetPartById(StringRef(*id));
      if (target == nullptr) continue;
      std::string bytes = ReadSheetPartBytes(target, kMaxPictureBytes);
      if (bytes.empty()) {
        ctx.Warn("A picture of a drawing is empty or too large and is left out");
        continue;
      }
      if (static_cast<Int64>(bytes.size()) > budget) {
        ctx.Warn("The workbook's pictures exceed what one conversion holds; the rest are left out");
        continue;
      }
      // The budget is the caller's variable and is charged only for pictures that are kept, so it
      // can run on across several drawings.
      budget -= static_cast<Int64>(bytes.size());
      out.m_pictures.emplace(*id, std::move(bytes));
    } catch (const Common::Exception& x) {
      ctx.Warn(std::string("A picture of a drawing could not be read: ") + x.GetMessage());
    }
  }
  // The context points at the map inside the output, so that map has to stay in place while the
  // context is used.
  ctx.parts = &out.m_pictures;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
