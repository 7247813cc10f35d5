/*
 * Converts the property modifiers of a paragraph, style or list level into a w:pPr element. Apply
 * reads the modifiers twice: the first pass collects facts that others depend on whatever their
 * order, the second fills pPr and separate elements for indents, spacing, borders, numbering and
 * frame. Those that stayed empty are dropped, and the finished tree goes to the writer in one
 * piece. The constructors create pPr and framePr and Apply adds to them, so an object serves one
 * call of Apply.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ParagraphPropertiesMapping.h"

#include <cstdio>

#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/SectionPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

// Throws on an argument that is too short, so damaged input ends in an exception instead of a read
// past the end.
UInt8 ByteAt(const SinglePropertyModifier& sprm, size_t at) {
  if (at >= sprm.Arguments.size()) B2X_THROW("at < sprm.Arguments.size()", kInvalidVectorSubscript);
  return sprm.Arguments[at];
}

std::string S16Text(const SinglePropertyModifier& sprm) { return std::to_string(ReadS16(sprm.Arguments, 0)); }

// The codes come from three bits, so 0 to 7 can occur; 0, 5 and 7 have no case of their own and
// give "left".
const char* TabAlignmentName(UInt8 jc) {
  switch (jc) {
    case 1: return "center";
    case 2: return "right";
    case 3: return "decimal";
    case 4: return "bar";
    case 6: return "num";
    default: return "left";
  }
}

}  // namespace

// For a paragraph that may also end a section: if section properties are given, Apply nests them
// as sectPr within pPr, and nr is passed on to the section mapping.
ParagraphPropertiesMapping::ParagraphPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, ConversionContext* ctx,
                                                       const WordDocument* doc,
                                                       std::optional<CharacterPropertyExceptions> chpx,
                                                       std::optional<SectionPropertyExceptions> sepx, Int32 nr)
    : PropertiesMapping(std::move(writer)), context(ctx), document(doc), sectionPropertiesSepx(std::move(sepx)),
      paraEndChpx(std::move(chpx)), sectionNr(nr) {
  pPr = NewElement("pPr");
  framePr = NewElement("framePr");
}

// For property sets without a section, such as styles and list levels. The flag isStyle changes
// how left indents and revision ids are treated in Apply.
ParagraphPropertiesMapping::ParagraphPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, ConversionContext* ctx,
                                                       const WordDocument* doc,
                                                       std::optional<CharacterPropertyExceptions> chpx, bool isStyle)
    : PropertiesMapping(std::move(writer)), context(ctx), document(doc), paraEndChpx(std::move(chpx)),
      isStyleProperties(isStyle) {
  pPr = NewElement("pPr");
  framePr = NewElement("framePr");
}

// The argument holds a count of cleared tabs, their 2-byte positions, a count of added tabs, their
// positions, and then one descriptor byte for each added tab. For 0xC60D with one cleared and two
// added tabs, the second count is at byte 3, the positions at 4 to 7 and the descriptors at 8 and
// 9.
void ParagraphPropertiesMapping::writeTabs(const SinglePropertyModifier& sprm) {
  auto tabs = NewElement("tabs");
  size_t p = 0;
  const UInt8 cDel = ByteAt(sprm, p++);
  for (UInt8 i = 0; i < cDel; ++i, p += 2) {
    auto tab = NewElement("tab");
    tab->SetAttribute("w:val", "clear");
    tab->SetAttribute("w:pos", std::to_string(ReadS16(sprm.Arguments, static_cast<Int64>(p))));
    tabs->AppendChild(tab);
  }
  // 0xC615 has a second 2-byte value for each cleared tab, which must be skipped to reach the
  // count of added tabs.
  if (sprm.OpCode == 0xC615) p += 2u * cDel;
  const UInt8 cAdd = ByteAt(sprm, p++);
  for (UInt8 i = 0; i < cAdd; ++i) {
    const UInt8 tbd = ByteAt(sprm, p + 2u * cAdd + i);
    auto tab = NewElement("tab");
    // The low three bits are the alignment. A descriptor of 0x0A gives alignment 2, "right", and
    // leader code 1.
    tab->SetAttribute("w:val", TabAlignmentName(tbd & 7));
    // The leader is bits 3 to 5; the two bits above them are unused (Word
    // sets them at times) and do not change it. Leaders without a name
    // have none.
    const auto& leaders = ValueNames::TabLeaderNames();
    const auto leader = leaders.find((tbd >> 3) & 7);
    tab->SetAttribute("w:leader", leader != leaders.end() ? leader->second : "none");
    tab->SetAttribute("w:pos", std::to_string(ReadS16(sprm.Arguments, static_cast<Int64>(p + 2u * i))));
    tabs->AppendChild(tab);
  }
  pPr->AppendChild(tabs);
}

void ParagraphPropertiesMapping::Apply(const ParagraphPropertyExceptions& papx) {
  auto ind = NewElement("ind");
  auto numPr = NewElement("numPr");
  auto pBdr = NewElement("pBdr");
  auto spacing = NewElement("spacing");
  auto pStyle = NewElement("pStyle");
  ElementPtr jc;

  // Direction and frame start from the style's values, so a paragraph that says nothing itself
  // still follows its style. An istd outside the style table leaves both false and writes no
  // pStyle.
  bool rtl = false;
  bool styleHasFrame = false;
  if (document && document->mStyles && papx.istd < document->mStyles->Styles.size()) {
    const auto& style = document->mStyles->Styles[papx.istd];
    if (style) {
      rtl = style->fBiDi;
      styleHasFrame = style->papx && style->papx->Find(0x2423) != nullptr;
    }
    pStyle->SetAttribute("w:val", makeStyleId(*document, papx.istd));
    pPr->AppendChild(pStyle);
  }

  // These are the properties of the paragraph mark, not of the text. An insertion or deletion of
  // the mark is recorded here as well.
  if (paraEndChpx) {
    auto rPr = NewElement("rPr");
    const RevisionData rev(paraEndChpx);
    CharacterPropertiesMapping(rPr, document, &rev, papx, false).Apply(*paraEndChpx);
    const RevisionData mark(paraEndChpx);
    if (mark.kind == RevisionKind::inserted || mark.kind == RevisionKind::deleted) {
      auto change = NewElement(mark.kind == RevisionKind::inserted ? "ins" : "del");
      RevisionMapping(change, document).Apply(mark);
      rPr->AppendChild(change);
      // The change element was appended last, but the schema wants it ahead of the formatting, so
      // the children are sorted again.
      CharacterPropertiesMapping::SortRunProperties(rPr);
    }
    if (rPr->HasChildren()) pPr->AppendChild(rPr);
  }

  bool paragraphHasFrame = false;
  bool firstLineSeen = false;
  UInt16 nest = 0;
  // This pass comes first because alignment needs the direction, frame distances need to know of a
  // frame, and left indents need the nesting value, and any of these may stand later in the list.
  for (const auto& sprm : papx.grpprl) {
    switch (sprm.OpCode) {
      // The bidi element is written in this pass; the second one passes over 0x2441.
      case 0x2441:
        appendFlagElement(pPr, sprm, "bidi", true);
        rtl = ByteAt(sprm, 0) != 0;
        break;
      case 0x2423: paragraphHasFrame = true; break;
      case 0x8460:
      case 0x8411: firstLineSeen = true; break;
      case 0x465F:
      case 0x4610: nest = ReadU16(sprm.Arguments, 0); break;
      default: break;
    }
  }
  // This number comes from the automatic numbering of older files, whose lists have level 0 alone.
  // Zero means none was assigned.
  if (papx.numId > 0) {
    appendValueElement(numPr, "numId", std::to_string(papx.numId), true);
    appendValueElement(numPr, "ilvl", "0", true);
  }

  bool leftWritten = false;
  // The nesting value is added to each left indent: 720 with a nesting of 360 gives 1080. The sum
  // is cut back to 16 bits.
  auto left = [&](Int16 v) { return std::to_string(static_cast<Int16>(v + static_cast<Int16>(nest))); };
  for (const auto& sprm : papx.grpprl) {
    switch (sprm.OpCode) {
      case 0x2405: appendFlagElement(pPr, sprm, "keepLines", true); break;
      case 0x2406: appendFlagElement(pPr, sprm, "keepNext", true); break;
      case 0x2407: appendFlagElement(pPr, sprm, "pageBreakBefore", true); break;
      case 0x240C: appendFlagElement(pPr, sprm, "suppressLineNumbers", true); break;
      case 0x242A: appendFlagElement(pPr, sprm, "suppressAutoHyphens", true); break;
      case 0x2431: appendFlagElement(pPr, sprm, "widowControl", true); break;
      case 0x2433: appendFlagElement(pPr, sprm, "kinsoku", true); break;
      case 0x2434: appendFlagElement(pPr, sprm, "wordWrap", true); break;
      case 0x2435: appendFlagElement(pPr, sprm, "overflowPunct", true); break;
      case 0x2436: appendFlagElement(pPr, sprm, "topLinePunct", true); break;
      case 0x2437: appendFlagElement(pPr, sprm, "autoSpaceDE", true); break;
      case 0x2438: appendFlagElement(pPr, sprm, "autoSpaceDN", true); break;
      case 0x2447: appendFlagElement(pPr, sprm, "snapToGrid", true); break;
      case 0x2462: appendFlagElement(pPr, sprm, "suppressOverlap", true); break;
      case 0x246D: appendFlagElement(pPr, sprm, "contextualSpacing", true); break;
      case 0x2403:
      case 0x2461: {
        Int32 v = ByteAt(sprm, 0);
        // In right-to-left paragraphs the codes 0 and 2 trade places (2 - 0 = 2, 2 - 2 = 0);
        // centred and the remaining codes stay as they are.
        if (rtl && (v == 0 || v == 2)) v = 2 - v;
        // A new element replaces an earlier one, so the last alignment modifier wins.
        jc = NewElement("jc");
        jc->SetAttribute("w:val", ValueNames::NameOrNumber(ValueNames::JustificationNames(), v));
        break;
      }
      case 0x260A:
      case 0xFFFF: appendValueElement(numPr, "ilvl", std::to_string(ByteAt(sprm, 0)), true); break;
      case 0x460B: appendValueElement(numPr, "numId", std::to_string(ReadU16(sprm.Arguments, 0)), true); break;
      case 0x2640: appendValueElement(pPr, "outlineLvl", std::to_string(ByteAt(sprm, 0)), false); break;
      case 0x6465: appendValueAttribute(pPr, "divId", std::to_string(ReadS32(sprm.Arguments, 0))); break;
      case 0x6467: {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%08x", ReadU32(sprm.Arguments, 0));
        if (context) context->AddRsid(buf);
        // A style or a list level has no place for a paragraph's revision id.
        if (!isStyleProperties && m_writer) m_writer->WriteAttribute("w", "rsidP", kWordNs, buf);
        break;
      }
      case 0x840F: {
        const Int16 v = ReadS16(sprm.Arguments, 0);
        // A style without a first-line modifier leaves out a left indent that is zero or follows
        // an earlier one. Paragraphs and list levels always write it.
        const bool skip = isStyleProperties && !firstLineSeen && (leftWritten || v == 0);
        if (!skip) appendValueAttribute(ind, "left", left(v));
        // Set even if the value was skipped, so that the nesting value alone is not written as the
        // left indent after the loop.
        leftWritten = true;
        break;
      }
      case 0x845E:
        appendValueAttribute(ind, "left", left(ReadS16(sprm.Arguments, 0)));
        leftWritten = true;
        break;
      case 0x840E:
      case 0x845D: appendValueAttribute(ind, "right", S16Text(sprm)); break;
      case 0x8411:
      case 0x8460: {
        // A negative first-line indent becomes a positive hanging indent: -360 gives hanging 360.
        // The wider type lets -32768 be negated without overflow.
        const Int32 v = ReadS16(sprm.Arguments, 0);
        if (v >= 0) appendValueAttribute(ind, "firstLine", std::to_string(v));
        else appendValueAttribute(ind, "hanging", std::to_string(-v));
        break;
      }
      case 0x4456: appendValueAttribute(ind, "leftChars", S16Text(sprm)); break;
      case 0x4455: appendValueAttribute(ind, "rightChars", S16Text(sprm)); break;
      case 0x4457: appendValueAttribute(ind, "firstLineChars", S16Text(sprm)); break;
      case 0xA413: appendValueAttribute(spacing, "before", std::to_string(ReadU16(sprm.Arguments, 0))); break;
      case 0xA414: appendValueAttribute(spacing, "after", std::to_string(ReadU16(sprm.Arguments, 0))); break;
      case 0x245B: appendValueAttribute(spacing, "beforeAutospacing", std::to_string(ByteAt(sprm, 0))); break;
      case 0x245C: appendValueAttribute(spacing, "afterAutospacing", std::to_string(ByteAt(sprm, 0))); break;
      case 0x6412: {
        const LineSpacingDescriptor lspd(sprm.Arguments);
        if (lspd.dyaLine != 0) appendValueAttribute(spacing, "line", std::to_string(std::abs(Int32(lspd.dyaLine))));
        // The sign carries the rule and the line value its size: -240 becomes exact 240 and 240
        // becomes atLeast 240. With fMultLinespace set the rule is auto whatever the sign, as it
        // is for zero, which writes no line value.
        const char* rule = lspd.fMultLinespace ? "auto" : lspd.dyaLine < 0 ? "exact" : lspd.dyaLine > 0 ? "atLeast" : "auto";
        appendValueAttribute(spacing, "lineRule", rule);
        break;
      }
      case 0x6424:
      case 0x6425:
      case 0x6426:
      case 0x6427:
      case 0x6428:
      case 0xC64E:
      case 0xC64F:
      case 0xC650:
      case 0xC651:
      case 0xC652:
      case 0x6629:
      case 0xC653: {
        static const char* const sides[] = {"top", "left", "bottom", "right", "between"};
        // The opcodes of each family run in the order of the table, so 0x6426 - 0x6424 = 2 selects
        // "bottom". The two bar opcodes must be tested first, because their differences lie beyond
        // the table.
        const char* side = (sprm.OpCode == 0x6629 || sprm.OpCode == 0xC653) ? "bar"
                           : sprm.OpCode < 0xC000                            ? sides[sprm.OpCode - 0x6424]
                                                                             : sides[sprm.OpCode - 0xC64E];
        auto border = NewElement(side);
        appendBorderAttributes(BorderCode(sprm.Arguments), border, false);
        addOrSetBorder(pBdr, border);
        break;
      }
      case 0x442D:
      case 0xC64D: appendShading(pPr, ShadingDescriptor(sprm.Arguments)); break;
      case 0xC60D:
      case 0xC615: writeTabs(sprm); break;
      case 0x2423:
        appendValueAttribute(framePr, "wrap", ValueNames::NameOrNumber(ValueNames::FrameWrapNames(), ByteAt(sprm, 0)));
        break;
      case 0x261B: {
        // The top two bits are the horizontal anchor and the next two the vertical one: 0x90 gives
        // 2 and 1. A value of 3 writes no anchor.
        const UInt8 b = ByteAt(sprm, 0);
        const Int32 pcHorz = b >> 6;
        const Int32 pcVert = (b >> 4) & 3;
        if (pcHorz != 3)
          appendValueAttribute(framePr, "hAnchor",
                               ValueNames::NameOrNumber(ValueNames::HorizontalAnchorNames(), pcHorz));
        if (pcVert != 3)
          appendValueAttribute(framePr, "vAnchor", ValueNames::NameOrNumber(ValueNames::VerticalAnchorNames(), pcVert));
        break;
      }
      case 0x8418: {
        const Int16 v = ReadS16(sprm.Arguments, 0);
        // Some values stand for an alignment and have a name; an empty name means that the number
        // is a real position. The vertical case below works the same way.
        const std::string name = frameXAlignName(v);
        if (!name.empty()) appendValueAttribute(framePr, "xAlign", name);
        else appendValueAttribute(framePr, "x", std::to_string(v));
        break;
      }
      case 0x8419: {
        const Int16 v = ReadS16(sprm.Arguments, 0);
        const std::string name = frameYAlignName(v);
        if (!name.empty()) appendValueAttribute(framePr, "yAlign", name);
        else appendValueAttribute(framePr, "y", std::to_string(v));
        break;
      }
      case 0x841A: appendValueAttribute(framePr, "w", S16Text(sprm)); break;
      // The top bit is not part of the height and is masked off: 0x8168 gives 360.
      case 0x442B: appendValueAttribute(framePr, "h", std::to_string(ReadU16(sprm.Arguments, 0) & 0x7FFF)); break;
      case 0x842F:
        // The distance to the text is written only if the style or the paragraph itself has a wrap
        // modifier; otherwise it would create a framePr and so turn a plain paragraph into a
        // frame.
        if (styleHasFrame || paragraphHasFrame) appendValueAttribute(framePr, "hSpace", S16Text(sprm));
        break;
      case 0x842E:
        if (styleHasFrame || paragraphHasFrame) appendValueAttribute(framePr, "vSpace", S16Text(sprm));
        break;
      case 0x442C: {
        // The low three bits are the kind and the upper five the number of lines: 0x19 gives
        // "drop" over 3 lines.
        const UInt8 b = ByteAt(sprm, 0);
        appendValueAttribute(framePr, "dropCap", (b & 7) == 1 ? "drop" : (b & 7) == 2 ? "margin" : "none");
        appendValueAttribute(framePr, "lines", std::to_string(b >> 3));
        break;
      }
      default: break;
    }
  }

  // From here on the collected elements are attached, each only if something was put in it, so no
  // empty elements reach the output.
  if (framePr->HasAttribute()) pPr->AppendChild(framePr);
  if (sectionPropertiesSepx) {
    auto sectPr = NewElement("sectPr");
    SectionPropertiesMapping(sectPr, context, sectionNr).Apply(*sectionPropertiesSepx);
    pPr->AppendChild(sectPr);
  }
  // A paragraph with a nesting value but no left indent of its own still has to be indented by
  // that value.
  if (!leftWritten && nest != 0) appendValueAttribute(ind, "left", std::to_string(static_cast<Int16>(nest)));
  if (ind->HasAttribute()) pPr->AppendChild(ind);
  if (spacing->HasAttribute()) pPr->AppendChild(spacing);
  if (jc) pPr->AppendChild(jc);
  if (numPr->HasChildren()) pPr->AppendChild(numPr);
  if (pBdr->HasChildren()) pPr->AppendChild(pBdr);
  // An empty pPr is not written, and without a writer the result stays in the element tree.
  if (m_writer && (pPr->HasChildren() || pPr->HasAttribute())) m_writer->WriteToMe(pPr);
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
