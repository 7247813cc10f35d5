/*
 * Turns lists of binary table modifiers into WordprocessingML property elements at three levels:
 * the table (w:tblPr), the row (w:tblPrEx and w:trPr) and the cell (w:tcPr). Each level's Apply
 * walks the list in order and switches on the opcode. Simple values become child elements at once,
 * while borders, indents and cell widths wait in slots or locals until the loop ends, so that a
 * later modifier can replace an earlier one. The finished elements then go to the XML writer. The
 * constructors create the elements and Apply adds to them, so an object is good for one Apply
 * call.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/TablePropertiesMapping.h"

#include <cstdio>
#include <cstdlib>

#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

// Bounds-checked read of one operand byte: asking for index 0 of an empty operand throws instead
// of reading past the end.
UInt8 ByteAt(const SinglePropertyModifier& sprm, size_t at) {
  if (at >= sprm.Arguments.size()) B2X_THROW("at < sprm.Arguments.size()", kInvalidVectorSubscript);
  return sprm.Arguments[at];
}

Int16 S16At(const SinglePropertyModifier& sprm, Int64 at) { return ReadS16(sprm.Arguments, at); }

// With unique set, an earlier element of the same name is removed before the new one goes in, so
// repeated modifiers leave one element holding the last value. The name comes without a prefix;
// the search adds "w:" itself.
void AppendDxa(PropertiesMapping& m, const ElementPtr& parent, const char* name, Int32 value, bool unique) {
  auto e = m.NewElement(name);
  e->SetAttribute("w:w", std::to_string(value));
  e->SetAttribute("w:type", "dxa");
  if (unique) PropertiesMapping::RemoveFirstNamed(parent, std::string("w:") + name);
  parent->AppendChild(e);
}

// The width type sits in byte 3 and the signed width starts at byte 4, for tables and rows alike.
// Nothing earlier is removed here, so both callers keep a spacingSeen flag that lets just the
// first spacing through.
void AppendCellSpacing(PropertiesMapping& m, const SinglePropertyModifier& sprm, const ElementPtr& parent) {
  if (sprm.Arguments.size() < 4) B2X_THROW("sprm.Arguments.size() >= 4", kInvalidVectorSubscript);
  auto e = m.NewElement("tblCellSpacing");
  e->SetAttribute("w:w", std::to_string(S16At(sprm, 4)));
  e->SetAttribute("w:type", widthTypeName(sprm.Arguments[3]));
  parent->AppendChild(e);
}

BorderSlot ReadBrc(const Bytes& operand, size_t at, size_t size, const char* condition) {
  // Both the start and the end of the slice must lie in the operand. With 24 bytes cut into slices
  // of 4, the last one starts at 20 and 20 + 4 just fits.
  B2X_CHECK(at < operand.size() && at + size <= operand.size(), condition, kArrayIndexOutOfRange);
  return std::make_shared<BorderCode>(Bytes(operand.begin() + static_cast<std::ptrdiff_t>(at),
                                            operand.begin() + static_cast<std::ptrdiff_t>(at + size)));
}

void WriteBorder(PropertiesMapping& m, const ElementPtr& parent, const char* side, const BorderSlot& slot,
                 bool forceNone) {
  auto e = m.NewElement(side);
  // An empty slot is written from a default BorderCode. The row mapping relies on this when it
  // passes forceNone for sides that have no border.
  PropertiesMapping::appendBorderAttributes(slot ? *slot : BorderCode(), e, forceNone);
  PropertiesMapping::addOrSetBorder(parent, e);
}

// Whether the cell index c lies in the range the first two operand bytes give.
bool InRange(const SinglePropertyModifier& sprm, Int32 c) {
  // The range is half open: bytes 1 and 3 select cells 1 and 2, and equal bytes select no cell. A
  // negative index is never in range, because the bytes are unsigned.
  return ByteAt(sprm, 0) <= c && c < ByteAt(sprm, 1);
}

}  // namespace

// Type 3 gives "dxa"; a type outside the table, such as 7, comes back as the text "7".
std::string widthTypeName(Int32 type) { return ValueNames::NameOrNumber(ValueNames::WidthTypeNames(), type); }

// ---------------------------------------------------------------------------
// Table

TablePropertiesMapping::TablePropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, const WordDocument* doc,
                                               bool isWord97, bool inHeader)
    : PropertiesMapping(std::move(writer)), _doc(doc), _isWord97(isWord97), _inHeader(inHeader) {
  tblPr = NewElement("tblPr");
  tblBorders = NewElement("tblBorders");
}

void TablePropertiesMapping::ReadSprmTblBorders(const SinglePropertyModifier& sprm, BorderSlot& left, BorderSlot& top,
                                                BorderSlot& bottom, BorderSlot& right, BorderSlot& insideH,
                                                BorderSlot& insideV) {
  // The operand stores top before left, while the parameters list left before top. This array maps
  // operand position to slot, so its order must follow the operand and not the signature.
  BorderSlot* slots[] = {&top, &left, &bottom, &right, &insideH, &insideV};
  const Bytes& a = sprm.Arguments;
  // Here the six borders have a fixed size of 4 bytes, at offsets 0, 4, 8 and so on up to 20.
  if (sprm.OpCode == 0xD605) {
    static const char* const conditions[] = {
        "0 < sprm.Arguments.size() && 0 + (int)brc80.size() <= sprm.Arguments.size()",
        "4 < sprm.Arguments.size() && 4 + (int)brc80.size() <= sprm.Arguments.size()",
        "8 < sprm.Arguments.size() && 8 + (int)brc80.size() <= sprm.Arguments.size()",
        "12 < sprm.Arguments.size() && 12 + (int)brc80.size() <= sprm.Arguments.size()",
        "16 < sprm.Arguments.size() && 16 + (int)brc80.size() <= sprm.Arguments.size()",
        "20 < sprm.Arguments.size() && 20 + (int)brc80.size() <= sprm.Arguments.size()"};
    for (size_t i = 0; i < 6; ++i) *slots[i] = ReadBrc(a, 4 * i, 4, conditions[i]);
  } else if (sprm.OpCode == 0xD613) {
    static const char* const conditions[] = {
        "0 < sprm.Arguments.size() && 0 + (int)brc.size() <= sprm.Arguments.size()",
        "cbBorder < sprm.Arguments.size() && cbBorder + (int)brc.size() <= sprm.Arguments.size()",
        "cbBorder * 2 < sprm.Arguments.size() && cbBorder * 2 + (int)brc.size() <= sprm.Arguments.size()",
        "cbBorder * 3 < sprm.Arguments.size() && cbBorder * 3 + (int)brc.size() <= sprm.Arguments.size()",
        "cbBorder * 4 < sprm.Arguments.size() && cbBorder * 4 + (int)brc.size() <= sprm.Arguments.size()",
        "cbBorder * 5 < sprm.Arguments.size() && cbBorder * 5 + (int)brc.size() <= sprm.Arguments.size()"};
    // The border size follows from the operand length: 48 bytes give 8 per border, so the sixth is
    // read from bytes 40 to 47.
    const size_t cb = a.size() / 6;
    for (size_t i = 0; i < 6; ++i) *slots[i] = ReadBrc(a, cb * i, cb, conditions[i]);
  }
}

// Most modifiers write straight into tblPr. Position attributes, cell margins and borders are
// gathered in elements or slots of their own and appended after the loop, so their place in tblPr
// does not depend on the order of the modifiers.
void TablePropertiesMapping::Apply(const TablePropertyExceptions& tapx) {
  auto tblCellMar = NewElement("tblCellMar");
  auto tblLayout = NewElement("tblLayout");
  auto tblpPr = NewElement("tblpPr");
  std::string layoutType = "fixed";
  bool spacingSeen = false;
  Int16 gap = 0, indent = 0, marginLeft = 0, marginRight = 0;
  for (const auto& sprm : tapx.grpprl) {
    switch (sprm.OpCode) {
      case 0x3465: appendValueElement(tblPr, "tblOverlap", ByteAt(sprm, 0) == 1 ? "never" : "overlap", true); break;
      case 0x3488: appendValueElement(tblPr, "tblStyleRowBandSize", std::to_string(ByteAt(sprm, 0)), true); break;
      case 0x3489: appendValueElement(tblPr, "tblStyleColBandSize", std::to_string(ByteAt(sprm, 0)), true); break;
      case 0x360D: {
        // Two anchors share this byte: the top two bits are horizontal, the next two vertical. For
        // 0x60 the shifts give 1 and 2, which are "margin" and "text".
        const UInt8 b = ByteAt(sprm, 0);
        tblpPr->SetAttribute("w:horzAnchor", ValueNames::NameOrNumber(ValueNames::HorizontalAnchorNames(), b >> 6));
        tblpPr->SetAttribute("w:vertAnchor", ValueNames::NameOrNumber(ValueNames::VerticalAnchorNames(), (b >> 4) & 3));
        break;
      }
      case 0x3615:
        if (ByteAt(sprm, 0) == 1) layoutType = "auto";
        break;
      case 0x5400:
      case 0x548A:
        // The mask keeps the lookup within 0 to 3, so the result is left, center, right or both.
        appendValueElement(tblPr, "jc", ValueNames::NameOrNumber(ValueNames::JustificationNames(), ByteAt(sprm, 0) & 3),
                           true);
        break;
      case 0x560B:
      case 0x5664: appendValueElement(tblPr, "bidiVisual", std::to_string(S16At(sprm, 0)), true); break;
      case 0x563A:
      case 0xD63D: {
        const Int16 istd = S16At(sprm, 0);
        // A negative index, or one past the end of the style sheet, is skipped without error, as
        // is a mapping that was given no document.
        if (istd >= 0 && _doc && _doc->mStyles && static_cast<size_t>(istd) < _doc->mStyles->Styles.size()) {
          const std::string id = makeStyleId(*_doc, static_cast<UInt32>(istd));
          if (id != "TableNormal") appendValueElement(tblPr, "tblStyle", id, true);
        }
        break;
      }
      case 0x740A: {
        // The look word is 16 bits: four hex digits even with its top bit set.
        char buf[8];
        // The cast to UInt16 stops sign extension. The word 0x80A0 is read as -32608; widened
        // directly it would print as ffff80a0, which the 8-byte buffer cuts to seven digits.
        std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(static_cast<UInt16>(S16At(sprm, 2))));
        appendValueElement(tblPr, "tblLook", buf, true);
        break;
      }
      case 0x940E: {
        const Int16 v = S16At(sprm, 0);
        const std::string name = frameXAlignName(v);
        // One value yields one attribute: a value with an alignment name goes to the Spec
        // attribute, and any other is written as a plain offset.
        if (!name.empty()) tblpPr->SetAttribute("w:tblpXSpec", name);
        else tblpPr->SetAttribute("w:tblpX", std::to_string(v));
        break;
      }
      case 0x940F: {
        const Int16 v = S16At(sprm, 0);
        const std::string name = frameYAlignName(v);
        if (!name.empty()) tblpPr->SetAttribute("w:tblpYSpec", name);
        else tblpPr->SetAttribute("w:tblpY", std::to_string(v));
        break;
      }
      case 0x9410: tblpPr->SetAttribute("w:leftFromText", std::to_string(S16At(sprm, 0))); break;
      case 0x9411: tblpPr->SetAttribute("w:topFromText", std::to_string(S16At(sprm, 0))); break;
      case 0x941E: tblpPr->SetAttribute("w:rightFromText", std::to_string(S16At(sprm, 0))); break;
      case 0x941F: tblpPr->SetAttribute("w:bottomFromText", std::to_string(S16At(sprm, 0))); break;
      // The gap feeds the indent calculation of 0xD608, so it takes effect there only if this
      // modifier comes earlier in the list. The side margins use it after the loop, wherever it
      // stood.
      case 0x9602: gap = S16At(sprm, 0); break;
      case 0xD605:
      case 0xD613: ReadSprmTblBorders(sprm, brcLeft, brcTop, brcBottom, brcRight, brcHorz, brcVert); break;
      case 0xD608: {
        const SprmTDefTable def(sprm.Arguments, _isWord97);
        (void)def;
        // The signed word after the first operand byte, moved right by the gap. With a gap of 108
        // and a word of -108 the indent is 0, and no w:tblInd is written.
        indent = static_cast<Int16>(S16At(sprm, 1) + gap);
        break;
      }
      case 0xD632:
      case 0xD634:
      case 0xD638: {
        if (sprm.Arguments.size() <= 2) B2X_THROW("sprm.Arguments.size() > 2", kInvalidVectorSubscript);
        const Int16 m = S16At(sprm, 4);
        // The bits select sides: 1 top, 2 left, 4 bottom, 8 right, so 5 means top and bottom. Left
        // and right are only noted here, since their final value may come from the gap once the
        // loop is done.
        const UInt8 bits = sprm.Arguments[2];
        if (bits & 1) AppendDxa(*this, tblCellMar, "top", m, true);
        if (bits & 2) marginLeft = m;
        if (bits & 4) AppendDxa(*this, tblCellMar, "bottom", m, true);
        if (bits & 8) marginRight = m;
        break;
      }
      case 0xD633:
        // The first spacing in the list wins. Tables in a header get none.
        if (!_inHeader && !spacingSeen) AppendCellSpacing(*this, sprm, tblPr);
        spacingSeen = true;
        break;
      case 0xD660: appendShading(tblPr, ShadingDescriptor(sprm.Arguments)); break;
      case 0xF614: {
        auto tblW = NewElement("tblW");
        tblW->SetAttribute("w:type", widthTypeName(ByteAt(sprm, 0)));
        tblW->SetAttribute("w:w", std::to_string(S16At(sprm, 1)));
        // A width given twice (the row's and its style's) is one element.
        RemoveFirstNamed(tblPr, "w:tblW");
        tblPr->AppendChild(tblW);
        break;
      }
      // Replaces the indent outright, without the gap. Between this and 0xD608, whichever comes
      // last in the list decides.
      case 0xF661: indent = S16At(sprm, 1); break;
      default: break;
    }
  }
  if (indent != 0) AppendDxa(*this, tblPr, "tblInd", indent, false);
  // Without a position attribute the element is left out, since its mere presence would mark the
  // table as floating.
  if (tblpPr->HasAttribute()) tblPr->AppendChild(tblpPr);
  const std::pair<const char*, BorderSlot*> sides[] = {{"top", &brcTop},        {"left", &brcLeft},
                                                       {"bottom", &brcBottom},  {"right", &brcRight},
                                                       {"insideH", &brcHorz},   {"insideV", &brcVert}};
  for (const auto& [name, slot] : sides)
    if (*slot) WriteBorder(*this, tblBorders, name, *slot, false);
  if (tblBorders->HasChildren()) {
    tblPr->AppendChild(tblBorders);
    // HasBorders reports this flag, so its answer means something only after Apply.
    _hasBorders = true;
  }
  tblLayout->SetAttribute("w:type", layoutType);
  tblPr->AppendChild(tblLayout);
  // Unlike top and bottom, the side margins are written for every table. Zero counts as not given:
  // a gap of 108 and a left margin of 0 give 108, while zero for both writes 0.
  AppendDxa(*this, tblCellMar, "left", (marginLeft == 0 && gap != 0) ? gap : marginLeft, true);
  AppendDxa(*this, tblCellMar, "right", (marginRight == 0 && gap != 0) ? gap : marginRight, true);
  tblPr->AppendChild(tblCellMar);
  m_writer->WriteToMe(tblPr);
}

// ---------------------------------------------------------------------------
// Row

TableRowPropertiesMapping::TableRowPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer,
                                                     std::optional<CharacterPropertyExceptions> rowEndChpx,
                                                     const TableRowContext& context, UInt32 nFib)
    : PropertiesMapping(std::move(writer)), _rowEndChpx(std::move(rowEndChpx)), _context(context) {
  // An nFib of 0 counts as Word 97 and as 2002 or later, but not as 97 or 2000. For 193 the three
  // flags are true, true, false; for 257 they are true, false, true. The second flag reads the
  // first, so the order of these lines matters.
  isWord97 = nFib == 0 || nFib >= 193;
  isWord97Or2000 = isWord97 && (nFib == 193 || nFib == 217);
  isWord2002OrLater = nFib == 0 || nFib >= 257;
  trPr = NewElement("trPr");
  tblPrEx = NewElement("tblPrEx");
  tblBorders = NewElement("tblBorders");
}

void TableRowPropertiesMapping::Apply(const TablePropertyExceptions& tapx) {
  if (_rowEndChpx && RevisionData(_rowEndChpx).kind == RevisionKind::deleted) trPr->AppendChild(NewElement("del"));
  // Looked up before the loop because the 0x3403 case needs the answer even when the 0xD62B
  // modifier stands later in the list.
  const bool hasVertMerge = tapx.Find(0xD62B) != nullptr;
  bool bordersSeen = false;
  bool spacingSeen = false;
  for (const auto& sprm : tapx.grpprl) {
    switch (sprm.OpCode) {
      case 0x3403:
        if (isWord2002OrLater || (isWord97Or2000 && !hasVertMerge)) appendFlagElement(trPr, sprm, "cantSplit", true);
        break;
      case 0x3466:
        if (isWord97Or2000) appendFlagElement(trPr, sprm, "cantSplit", true);
        break;
      case 0x3404:
        if (ByteAt(sprm, 0) == 1) {
          RemoveFirstNamed(trPr, "w:tblHeader");
          trPr->AppendChild(NewElement("tblHeader"));
        }
        break;
      case 0x548A: {
        // Values other than 1 and 2 fall back to left.
        const UInt16 v = ReadU16(sprm.Arguments, 0);
        appendValueElement(trPr, "jc", v == 1 ? "center" : v == 2 ? "right" : "left", true);
        break;
      }
      case 0x7469: appendValueElement(trPr, "divId", std::to_string(ReadS32(sprm.Arguments, 0)), true); break;
      case 0x9407: {
        const Int16 h = S16At(sprm, 0);
        // Zero leaves the switch before anything is removed, so a height given earlier for the row
        // stays in force.
        if (h == 0) break;
        auto e = NewElement("trHeight");
        // The sign carries the rule and the magnitude the height: -400 becomes 400 with "exact",
        // 400 stays 400 with "atLeast". In Int32 even -32768 has a positive counterpart.
        e->SetAttribute("w:val", std::to_string(std::abs(static_cast<Int32>(h))));
        e->SetAttribute("w:hRule", h < 0 ? "exact" : "atLeast");
        // The last height given for the row holds.
        RemoveFirstNamed(trPr, "w:trHeight");
        trPr->AppendChild(e);
        break;
      }
      case 0xD605:
      case 0xD613:
        TablePropertiesMapping::ReadSprmTblBorders(sprm, brcLeft, brcTop, brcBottom, brcRight, brcHorz, brcVert);
        bordersSeen = true;
        break;
      case 0xD608:
        // In a bordered table the first cell's definition fills just the sides that are still
        // empty. It leaves bordersSeen alone, so without a table-borders modifier the sides still
        // empty after the loop are written as none.
        if (_context.tableHasBorders) {
          const SprmTDefTable def(sprm.Arguments, isWord97);
          if (!def.rgTc80.empty()) {
            const auto& first = def.rgTc80.front();
            if (!brcLeft) brcLeft = first.brcLeft;
            if (!brcTop) brcTop = first.brcTop;
            if (!brcBottom) brcBottom = first.brcBottom;
            if (!brcRight) brcRight = first.brcRight;
          }
        }
        break;
      case 0xD633:
        if (!spacingSeen) AppendCellSpacing(*this, sprm, trPr);
        spacingSeen = true;
        break;
      case 0xF617: {
        const Int16 w = S16At(sprm, 1);
        // A zero width before the row writes nothing, whereas the width after the row is written
        // even when it is zero.
        if (w != 0) AppendDxa(*this, trPr, "wBefore", w, true);
        break;
      }
      case 0xF618: AppendDxa(*this, trPr, "wAfter", S16At(sprm, 1), true); break;
      default: break;
    }
  }
  const TableGrid* grid = _context.grid;
  // Without a grid, with a row index outside it, or with a row that has no boundaries, the counts
  // stay 0 and neither grid element is written.
  if (grid && _context.rowIndex >= 0 && static_cast<size_t>(_context.rowIndex) < grid->rowBoundaries.size() &&
      !grid->rowBoundaries[static_cast<size_t>(_context.rowIndex)].empty()) {
    const auto& row = grid->rowBoundaries[static_cast<size_t>(_context.rowIndex)];
    const auto& widths = grid->columnWidths;
    // Counts the grid columns between the table's left edge and the row's first boundary. If the
    // row starts 1500 in and the columns are 1000 wide, the sum reaches 1000 and then 2000, so
    // gridBefore is 2: a partly covered column counts in full.
    Int16 d = static_cast<Int16>(row.front() - grid->left);
    if (d > 0) {
      Int32 sum = 0;
      for (size_t i = 0; i < widths.size() && sum < d; ++i) {
        sum += widths[i];
        ++gridBefore;
      }
      appendValueElement(trPr, "gridBefore", std::to_string(gridBefore), true);
    }
    // The same count from the other end, taking columns from the last one backwards until the
    // space right of the row is covered.
    d = static_cast<Int16>(grid->right - row.back());
    if (d > 0) {
      Int32 sum = 0;
      for (size_t i = widths.size(); i > 0 && sum < d; --i) {
        sum += widths[i - 1];
        ++gridAfter;
      }
      appendValueElement(trPr, "gridAfter", std::to_string(gridAfter), true);
    }
  }
  const std::pair<const char*, BorderSlot*> sides[] = {{"top", &brcTop},       {"left", &brcLeft},
                                                       {"bottom", &brcBottom}, {"right", &brcRight},
                                                       {"insideH", &brcHorz},  {"insideV", &brcVert}};
  // If no table-borders modifier was seen, empty sides are written with forceNone, so the row
  // states "no border" explicitly. If one was seen, only filled slots are written.
  for (const auto& [name, slot] : sides)
    if (*slot || !bordersSeen) WriteBorder(*this, tblBorders, name, *slot, !*slot);
  if (tblBorders->HasChildren()) tblPrEx->AppendChild(tblBorders);
  // The w:tblPrEx element has to precede w:trPr inside a WordprocessingML row, so it is written
  // first.
  if (tblPrEx->HasChildren()) m_writer->WriteToMe(tblPrEx);
  if (trPr->HasChildren() || trPr->HasAttribute()) m_writer->WriteToMe(trPr);
}

// ---------------------------------------------------------------------------
// Cell

TableCellPropertiesMapping::TableCellPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, const TableGrid* grid,
                                                       Int32 gridIndex, Int32 cellIndex, bool isWord97)
    : PropertiesMapping(std::move(writer)), _grid(grid), _gridIndex(gridIndex), _cellIndex(cellIndex),
      _isWord97(isWord97) {
  tcPr = NewElement("tcPr");
  tcMar = NewElement("tcMar");
  tcBorders = NewElement("tcBorders");
}

void TableCellPropertiesMapping::apppendCellShading(const Bytes& operand, Int32 index) {
  // The entry size is inferred from the length: a multiple of 10 means ten-byte entries, anything
  // else two-byte ones. With 30 bytes, index 2 starts at byte 20. An index beyond the operand
  // leaves the cell unshaded, but an entry cut short fails the check.
  const size_t size = operand.size() % 10 == 0 ? 10 : 2;
  const size_t at = static_cast<size_t>(index) * size;
  if (index < 0 || at >= operand.size()) return;
  B2X_CHECK(at + size <= operand.size(),
            "cellIndex * (int)shdBytes.size() < sprmArg.size() && (int)shdBytes.size() + cellIndex * "
            "(int)shdBytes.size() <= sprmArg.size()",
            kArrayIndexOutOfRange);
  const Bytes entry(operand.begin() + static_cast<std::ptrdiff_t>(at),
                    operand.begin() + static_cast<std::ptrdiff_t>(at + size));
  appendCellShd(ShadingDescriptor(entry));
}

void TableCellPropertiesMapping::appendCellShd(const ShadingDescriptor& shd) {
  // A cell has one shading: the old and the newer shading modifiers of the
  // same cell replace each other, the later one winning.
  auto before = tcPr->getChildren().size();
  appendShading(tcPr, shd);
  // If appendShading added nothing, the shading the cell already had is kept.
  if (tcPr->getChildren().size() == before) return;
  auto added = tcPr->getChildren().back();
  for (const auto& child : tcPr->getChildren()) {
    if (child != added && child->getName() == "w:shd") {
      // One removal is enough, because each call leaves at most one w:shd behind. Leaving the loop
      // at once also avoids walking on through a child list that has just changed.
      tcPr->RemoveChild(child);
      break;
    }
  }
}

// The first pass only records where the last table-borders modifier stands and whether cell
// borders are set separately; the 0xD608 case of the second pass needs both facts in advance. The
// width is settled after the loop, and the grid span is derived from it.
void TableCellPropertiesMapping::Apply(const TablePropertyExceptions& tapx) {
  const Int32 c = _cellIndex;
  Int64 lastBorders = -1;
  bool hasSetBrc = false;
  for (size_t i = 0; i < tapx.grpprl.size(); ++i) {
    const Int32 op = tapx.grpprl[i].OpCode;
    if (op == 0xD613 || op == 0xD605) lastBorders = static_cast<Int64>(i);
    if (op == 0xD62F) hasSetBrc = true;
  }
  // The opcode for the newer shading depends on the cell's index: cell 25 looks for 0xD616. If it
  // is present, the older 0xD609 shading is ignored.
  const Int32 newerShd = c <= 20 ? 0xD612 : c <= 42 ? 0xD616 : 0xD60C;
  const bool hasNewerShd = tapx.Find(newerShd) != nullptr;
  for (size_t i = 0; i < tapx.grpprl.size(); ++i) {
    const auto& sprm = tapx.grpprl[i];
    switch (sprm.OpCode) {
      case 0xD608: {
        const SprmTDefTable def(sprm.Arguments, _isWord97);
        // A cell index beyond the definition leaves tc as it was, and the lines below then use
        // those values.
        if (c >= 0 && static_cast<size_t>(c) < def.rgTc80.size()) tc = def.rgTc80[static_cast<size_t>(c)];
        appendValueElement(tcPr, "textDirection", ValueNames::NameOrNumber(ValueNames::TextFlowNames(), tc.textFlow),
                           false);
        if (tc.vertMerge == 1) appendValueElement(tcPr, "vMerge", "continue", false);
        else if (tc.vertMerge == 3) appendValueElement(tcPr, "vMerge", "restart", false);
        appendValueElement(tcPr, "vAlign", ValueNames::NameOrNumber(ValueNames::VerticalAlignNames(), tc.vertAlign),
                           false);
        if (tc.fFitText) appendValueElement(tcPr, "tcFitText", "", false);
        if (tc.fNoWrap) appendValueElement(tcPr, "noWrap", "", true);
        if (c >= 0 && static_cast<size_t>(c) + 1 < def.rgdxaCenter.size()) {
          // The width is the distance between neighbouring boundaries. For boundaries 0, 2000 and
          // 5000, cell 1 gets 3000. Type 3 is "dxa".
          width = static_cast<Int16>(def.rgdxaCenter[static_cast<size_t>(c) + 1] - def.rgdxaCenter[static_cast<size_t>(c)]);
          widthType = 3;
        } else {
          width = tc.wWidth;
          widthType = tc.ftsWidth;
        }
        // The definition's cell borders are passed over when a table-borders modifier follows it
        // and a 0xD62F modifier exists too; the slots then keep what they hold.
        if (!(lastBorders > static_cast<Int64>(i) && hasSetBrc)) {
          // A cell border left all zero names no border of the cell's own:
          // the table's borders apply there. Written as "none" it hid the
          // table's whole grid.
          auto own = [](const std::shared_ptr<BorderCode>& b) {
            return b && !(b->brcType == 0 && b->dptLineWidth == 0 && b->cv == 0 && b->ico <= 0 && b->dptSpace == 0 &&
                          !b->fShadow && !b->fFrame && !b->fNil)
                       ? b
                       : nullptr;
          };
          // These assignments also clear slots, since own returns null for an all-zero border. A
          // 0xD62F border survives only if it comes later in the list.
          brcTop = own(tc.brcTop);
          brcLeft = own(tc.brcLeft);
          brcBottom = own(tc.brcBottom);
          brcRight = own(tc.brcRight);
        }
        break;
      }
      case 0xD609:
        if (hasNewerShd || sprm.Arguments.size() % 2 != 0) break;
        // Entries are two bytes each: cell 3 uses bytes 6 and 7 and needs an operand of at least 8
        // bytes.
        if (c >= 0 && static_cast<size_t>(2 * c + 2) <= sprm.Arguments.size())
          appendCellShd(ShadingDescriptor(Bytes(sprm.Arguments.begin() + 2 * c, sprm.Arguments.begin() + 2 * c + 2)));
        break;
      case 0xD612:
      case 0xD670:
        if (c <= 20) apppendCellShading(sprm.Arguments, c);
        break;
      case 0xD616:
      case 0xD671:
        // Each opcode group covers a block of cells and counts from its own start, so cell 25 is
        // entry 4 here.
        if (c >= 21 && c <= 42) apppendCellShading(sprm.Arguments, c - 21);
        break;
      case 0xD60C:
      case 0xD672:
        if (c >= 43) apppendCellShading(sprm.Arguments, c - 43);
        break;
      case 0xD632: {
        const Int16 m = S16At(sprm, 4);
        const UInt8 bits = ByteAt(sprm, 2);
        // The operand is read before the range test, so one that is too short is rejected even
        // when it concerns other cells.
        if (!InRange(sprm, c)) break;
        if (bits & 1) AppendDxa(*this, tcMar, "top", m, true);
        if (bits & 2) AppendDxa(*this, tcMar, "left", m, true);
        if (bits & 4) AppendDxa(*this, tcMar, "bottom", m, true);
        if (bits & 8) AppendDxa(*this, tcMar, "right", m, true);
        break;
      }
      case 0xD635: {
        const Int16 w = S16At(sprm, 3);
        const UInt8 type = ByteAt(sprm, 2);
        if (!InRange(sprm, c)) break;
        // Type and value are replaced together, as the number has no meaning without its unit.
        widthType = type;
        width = w;
        break;
      }
      case 0xD62C: {
        const UInt8 v = ByteAt(sprm, 2);
        if (InRange(sprm, c))
          appendValueElement(tcPr, "vAlign", ValueNames::NameOrNumber(ValueNames::VerticalAlignNames(), v), true);
        break;
      }
      case 0xD62F: {
        if (!InRange(sprm, c)) break;
        B2X_CHECK(3 < sprm.Arguments.size() && 3 + 8 <= sprm.Arguments.size(),
                  "3 < sprm.Arguments.size() && 3 + 8 <= sprm.Arguments.size()", kArrayIndexOutOfRange);
        // The eight border bytes follow the two range bytes and the side bits. All selected sides
        // share this one object.
        auto brc = std::make_shared<BorderCode>(Bytes(sprm.Arguments.begin() + 3, sprm.Arguments.begin() + 11));
        const UInt8 bits = sprm.Arguments[2];
        if (bits & 1) brcTop = brc;
        if (bits & 2) brcLeft = brc;
        if (bits & 4) brcBottom = brc;
        if (bits & 8) brcRight = brc;
        break;
      }
      case 0xF636: {
        const UInt8 v = ByteAt(sprm, 2);
        if (InRange(sprm, c)) appendValueElement(tcPr, "tcFitText", std::to_string(v), true);
        break;
      }
      default: break;
    }
  }
  // Merged widths are added only to a "dxa" width; a percentage or automatic width has a different
  // unit. The caller must set mergedWidth before Apply.
  if (mergedWidth > 0 && widthType == 3) width = static_cast<Int16>(width + mergedWidth);
  auto tcW = NewElement("tcW");
  tcW->SetAttribute("w:type", widthTypeName(widthType));
  tcW->SetAttribute("w:w", std::to_string(width));
  tcPr->AppendChild(tcW);

  gridSpan = 1;
  if (_grid) {
    const auto& widths = _grid->columnWidths;
    const Int32 g = _gridIndex;
    const Int32 n = static_cast<Int32>(widths.size());
    // A span is worked out if the cell is wider than its own grid column or if the next column is
    // just 1 wide. Either condition implies g < n, which the index below depends on.
    const bool compute = g >= 0 && ((g < n && width > widths[static_cast<size_t>(g)]) ||
                                    (g + 1 < n && widths[static_cast<size_t>(g) + 1] == 1));
    if (compute) {
      Int32 sum = widths[static_cast<size_t>(g)];
      for (Int32 i = g + 1; i < n; ++i) {
        const Int32 wi = widths[static_cast<size_t>(i)];
        // A further column is taken if at least half of it fits in the remaining width, or if it
        // is 1 wide. With columns of 1000 and a cell of 1600, 600 remain after the first, which is
        // at least 500, so gridSpan becomes 2.
        if (!(wi == 1 || width - sum >= wi / 2)) break;
        ++gridSpan;
        sum += wi;
        // Once the width is used up the loop goes on only to absorb a following column that is 1
        // wide.
        if (sum >= width && !(i + 1 < n && widths[static_cast<size_t>(i) + 1] == 1)) break;
      }
      appendValueElement(tcPr, "gridSpan", std::to_string(gridSpan), true);
    }
  }
  if (tcMar->HasChildren()) tcPr->AppendChild(tcMar);
  const std::pair<const char*, BorderSlot*> sides[] = {
      {"top", &brcTop}, {"left", &brcLeft}, {"bottom", &brcBottom}, {"right", &brcRight}};
  for (const auto& [name, slot] : sides)
    if (*slot) WriteBorder(*this, tcBorders, name, *slot, false);
  if (tcBorders->HasChildren()) tcPr->AppendChild(tcBorders);
  m_writer->WriteToMe(tcPr);
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
