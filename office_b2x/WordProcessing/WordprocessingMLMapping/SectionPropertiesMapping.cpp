/*
 * Turns the property modifiers of one section into a w:sectPr element and creates the header and
 * footer parts it refers to. Apply first adds the header and footer references, then walks the
 * modifiers and gathers their values in detached child elements, and at the end fills in defaults,
 * works out column widths and attaches the children that have content. The finished element goes
 * to the mapping's own writer or stays in the caller's tree, depending on the constructor. Page
 * width, margins and column lists are fields that carry values from the modifier loop to the
 * column calculation; they are not reset, so a second Apply on the same object would start from
 * the first one's values.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/SectionPropertiesMapping.h"

#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StoryMappings.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/NumberingMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {
// S16 and U16 read the same two bytes with and without sign: FF FF is -1 for the first and 65535
// for the second.
Int16 S16(const SinglePropertyModifier& s) { return ReadS16(s.Arguments, 0); }
UInt16 U16(const SinglePropertyModifier& s) { return ReadU16(s.Arguments, 0); }
UInt8 Byte0(const SinglePropertyModifier& s) {
  if (s.Arguments.empty()) B2X_THROW("!sprm->Arguments.empty()", kInvalidVectorSubscript);
  return s.Arguments[0];
}
}  // namespace

SectionPropertiesMapping::SectionPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, ConversionContext* ctx,
                                                   Int32 sectionNr)
    : PropertiesMapping(std::move(writer)), _ownWriter(true), _sectionNr(sectionNr), _ctx(ctx) {
  // The element can be created only in the body, once the base class has its document.
  _sectPr = NewElement("sectPr");
}

// The base is initialised before the members, so sectPr is read for its owner before it is moved
// into _sectPr. Using the owner as factory puts new children in the same document as the element
// they are added to. A null sectPr leaves the factory null, and NewElement then fails its check.
SectionPropertiesMapping::SectionPropertiesMapping(ElementPtr sectPr, ConversionContext* ctx, Int32 sectionNr)
    : PropertiesMapping(sectPr ? sectPr->m_owner : nullptr), _sectPr(std::move(sectPr)), _ownWriter(false),
      _sectionNr(sectionNr), _ctx(ctx) {}

void SectionPropertiesMapping::appendReferenceElement(const ElementPtr& parent, const char* name, const char* type,
                                                      const std::string& id) {
  auto e = NewElement(name);
  e->SetAttribute("w:type", type);
  e->SetAttribute("r:id", id);
  // Nothing of the same name is removed here, because a section may hold up to three references of
  // one name that differ in w:type.
  parent->AppendChild(e);
}

// Section number _sectionNr is the index into each of the table's lists. Without a document or a
// header table the section gets no references at all.
void SectionPropertiesMapping::writeHeadersAndFooters() {
  WordDocument* doc = _ctx->getDoc();
  if (!doc || !doc->mHeaderAndFooterTable) return;
  const HeaderAndFooterTable& table = *doc->mHeaderAndFooterTable;
  auto main = _ctx->getDocx()->GetMainDocumentPart();
  // The odd-page list decides for all three kinds: if it is empty, the even and first-page lists
  // are not looked at.
  if (!table.oddPageHeaders.empty()) {
    const std::pair<const std::vector<std::shared_ptr<CharacterRange>>*, const char*> lists[] = {
        {&table.evenPageHeaders, "even"}, {&table.oddPageHeaders, "default"}, {&table.firstPageHeaders, "first"}};
    for (const auto& [list, type] : lists) {
      // The lists may differ in length and may hold null entries. In either case no reference is
      // written, and by the rules of WordprocessingML the section then takes over the previous
      // section's header of that type.
      if (_sectionNr < 0 || static_cast<size_t>(_sectionNr) >= list->size()) continue;
      const auto& range = (*list)[static_cast<size_t>(_sectionNr)];
      if (!range) continue;
      // The part is added only after the checks above, so a missing header leaves no empty part in
      // the package. Its relationship id is what ties the reference to it.
      auto part = main->AddHeaderPart();
      HeaderMapping(_ctx, part.get(), range.get()).Apply(*doc);
      appendReferenceElement(_sectPr, "headerReference", type, part->GetRelationshipId());
    }
  }
  // Footers work the same way, but depend on their own odd-page list and not on whether there were
  // headers.
  if (!table.oddPageFooters.empty()) {
    const std::pair<const std::vector<std::shared_ptr<CharacterRange>>*, const char*> lists[] = {
        {&table.evenPageFooters, "even"}, {&table.oddPageFooters, "default"}, {&table.firstPageFooters, "first"}};
    for (const auto& [list, type] : lists) {
      if (_sectionNr < 0 || static_cast<size_t>(_sectionNr) >= list->size()) continue;
      const auto& range = (*list)[static_cast<size_t>(_sectionNr)];
      if (!range) continue;
      auto part = main->AddFooterPart();
      FooterMapping(_ctx, part.get(), range.get()).Apply(*doc);
      appendReferenceElement(_sectPr, "footerReference", type, part->GetRelationshipId());
    }
  }
}

void SectionPropertiesMapping::Apply(const SectionPropertyExceptions& sepx) {
  // These elements stay detached during the loop because several modifiers, in no fixed order,
  // contribute to one element. They are attached at the end if they were used.
  auto pgMar = NewElement("pgMar");
  auto pgSz = NewElement("pgSz");
  auto docGrid = NewElement("docGrid");
  auto cols = NewElement("cols");
  auto pgBorders = NewElement("pgBorders");
  auto paperSrc = NewElement("paperSrc");
  auto footnotePr = NewElement("footnotePr");
  auto pgNumType = NewElement("pgNumType");
  auto lnNumType = NewElement("lnNumType");
  // Records the opcodes seen, so that a value never given can be told from one given as 0 when
  // defaults are filled in.
  std::set<Int32> met;
  bool restart = false;
  UInt16 pageStart = 0;

  // Runs before the loop because the schema wants the header and footer references ahead of the
  // other children of w:sectPr.
  writeHeadersAndFooters();

  auto border = [&](const SinglePropertyModifier& sprm, const char* side) {
    auto e = NewElement(side);
    appendBorderAttributes(BorderCode(sprm.Arguments), e, false);
    addOrSetBorder(pgBorders, e);
  };
  // The first operand byte is the column index and the two after it the value. Both lists get the
  // same size because the column loop pairs them by index: index 2 with width 3000 on empty lists
  // grows both to three slots and sets _colWidths[2].
  auto columnSlot = [&](const SinglePropertyModifier& sprm, std::vector<Int16>& list) {
    const UInt8 i = Byte0(sprm);
    if (i >= _colWidths.size()) {
      _colWidths.resize(static_cast<size_t>(i) + 1, 0);
      _colSpacings.resize(static_cast<size_t>(i) + 1, 0);
    }
    list[i] = ReadS16(sprm.Arguments, 1);
  };
  for (const auto& sprm : sepx.grpprl) {
    met.insert(sprm.OpCode);
    switch (sprm.OpCode) {
      case 0x3009: _breakType = Byte0(sprm); break;
      case 0x300A: appendFlagElement(_sectPr, sprm, "titlePg", true); break;
      case 0x300E:
        appendValueAttribute(pgNumType, "fmt", ValueNames::NameOrNumber(ValueNames::NumberFormatNames(), Byte0(sprm)));
        break;
      // The restart flag and the start number come in separate modifiers, so both are kept until
      // the loop is over; the number is written only if the flag is set.
      case 0x3011: restart = Byte0(sprm) != 0; break;
      case 0x3013: {
        const UInt8 v = Byte0(sprm);
        appendValueAttribute(lnNumType, "restart",
                             v == 0 ? "newPage" : v == 1 ? "newSection" : v == 2 ? "continuous" : "");
        break;
      }
      case 0x301A: {
        // The page's vertical alignment by its name: a number is no value
        // of w:vAlign, and the alignment would be lost. Another value keeps
        // the default, top.
        const UInt8 v = Byte0(sprm);
        const char* name = v == 0 ? "top" : v == 1 ? "center" : v == 2 ? "both" : v == 3 ? "bottom" : nullptr;
        if (name != nullptr) appendValueElement(_sectPr, "vAlign", name, true);
        break;
      }
      case 0x301D:
        appendValueAttribute(pgSz, "orient", ValueNames::NameOrNumber(ValueNames::PageOrientationNames(), Byte0(sprm)));
        break;
      case 0x303B: {
        // The operand may be one or two bytes long, and its size decides how it is read. Only the
        // value 2 leads to output.
        const Int32 v = sprm.Arguments.size() == 2 ? U16(sprm) : Byte0(sprm);
        if (v == 2) appendValueElement(footnotePr, "pos", "beneathText", true);
        break;
      }
      case 0x303C: {
        // Here a missing operand is accepted too and counts as 0.
        const Int32 v = sprm.Arguments.size() == 2 ? S16(sprm) : sprm.Arguments.size() == 1 ? sprm.Arguments[0] : 0;
        appendValueElement(footnotePr, "numRestart", ValueNames::NameOrNumber(ValueNames::FootnoteRestartNames(), v),
                           true);
        break;
      }
      case 0x3228: appendFlagElement(_sectPr, sprm, "bidi", true); break;
      case 0x322A: appendFlagElement(_sectPr, sprm, "rtlGutter", true); break;
      case 0x5007: appendValueAttribute(paperSrc, "first", std::to_string(S16(sprm))); break;
      case 0x5008: appendValueAttribute(paperSrc, "other", std::to_string(S16(sprm))); break;
      case 0x500B: {
        // The operand is the number of columns less one, so 2 means three columns. The check stops
        // a negative count, for example from -2, before the cast to size_t would make it a huge
        // size.
        _colNumber = S16(sprm) + 1;
        B2X_CHECK(_colNumber >= 0, "_colNumber >= 0", b2x_msg::kNegativeGrow);
        _colSpacings.assign(static_cast<size_t>(_colNumber), 0);
        appendValueAttribute(cols, "num", std::to_string(_colNumber));
        break;
      }
      case 0x5015:
        // Zero and negative values are left out instead of being written.
        if (S16(sprm) > 0) appendValueAttribute(lnNumType, "countBy", std::to_string(S16(sprm)));
        break;
      case 0x501B: appendValueAttribute(lnNumType, "start", std::to_string(S16(sprm))); break;
      case 0x501C:
      case 0x7044: pageStart = U16(sprm); break;
      case 0x5032:
        appendValueAttribute(docGrid, "type", ValueNames::NameOrNumber(ValueNames::DocGridTypeNames(), S16(sprm)));
        break;
      case 0x503F: appendValueElement(footnotePr, "numStart", std::to_string(S16(sprm)), true); break;
      case 0x5040:
        appendValueElement(footnotePr, "numFmt", NumberingMapping::GetNumberFormat(S16(sprm)),
                           true);
        break;
      // Each side has two opcodes. Whichever comes last replaces the border already set for that
      // side.
      case 0x702B:
      case 0xD234: border(sprm, "top"); break;
      case 0x702C:
      case 0xD235: border(sprm, "left"); break;
      case 0x702D:
      case 0xD236: border(sprm, "bottom"); break;
      case 0x702E:
      case 0xD237: border(sprm, "right"); break;
      case 0x7030: appendValueAttribute(docGrid, "charSpace", std::to_string(S16(sprm))); break;
      case 0x900C: appendValueAttribute(cols, "space", std::to_string(S16(sprm))); break;
      case 0x9016:
        if (S16(sprm) > 0) appendValueAttribute(lnNumType, "distance", std::to_string(S16(sprm)));
        break;
      case 0x9023: appendValueAttribute(pgMar, "top", std::to_string(S16(sprm))); break;
      case 0x9024: appendValueAttribute(pgMar, "bottom", std::to_string(S16(sprm))); break;
      case 0x9031: appendValueAttribute(docGrid, "linePitch", std::to_string(S16(sprm))); break;
      case 0xB017: appendValueAttribute(pgMar, "header", std::to_string(S16(sprm))); break;
      case 0xB018: appendValueAttribute(pgMar, "footer", std::to_string(S16(sprm))); break;
      case 0xB01F:
        // The signed copy feeds the column calculation below, while the attribute takes the
        // unsigned reading.
        _pageWidth = S16(sprm);
        appendValueAttribute(pgSz, "w", std::to_string(U16(sprm)));
        break;
      case 0xB020: appendValueAttribute(pgSz, "h", std::to_string(U16(sprm))); break;
      case 0xB021:
        _leftMargin = S16(sprm);
        appendValueAttribute(pgMar, "left", std::to_string(S16(sprm)));
        break;
      case 0xB022:
        _rightMargin = S16(sprm);
        appendValueAttribute(pgMar, "right", std::to_string(S16(sprm)));
        break;
      case 0xB025: appendValueAttribute(pgMar, "gutter", std::to_string(S16(sprm))); break;
      case 0xF203: columnSlot(sprm, _colWidths); break;
      case 0xF204: columnSlot(sprm, _colSpacings); break;
      default: break;
    }
  }
  // The defaults are in twentieths of a point: 12240 by 15840 is 8.5 by 11 inches, and 720 is half
  // an inch. _pageWidth is set as well because the column calculation needs it.
  if (!met.count(0xB01F)) {
    appendValueAttribute(pgSz, "w", "12240");
    _pageWidth = 12240;
  }
  if (!met.count(0xB020)) appendValueAttribute(pgSz, "h", "15840");
  if (!met.count(0xB017)) appendValueAttribute(pgMar, "header", "720");
  if (!met.count(0xB018)) appendValueAttribute(pgMar, "footer", "720");
  if (!_colWidths.empty()) {
    appendValueAttribute(cols, "equalWidth", "0");
    // A last width of 0 stands for the rest of the text area. With a page of 12240, margins of
    // 1800 each, a first column of 4000 and a spacing of 720, the last column gets 12240 - 3600 -
    // 4720 = 3920.
    if (_colWidths.back() == 0) {
      Int16 w = static_cast<Int16>(_pageWidth - _rightMargin - _leftMargin);
      for (size_t i = 0; i + 1 < _colWidths.size(); ++i)
        w = static_cast<Int16>(w - (_colWidths[i] + _colSpacings.at(i)));
      _colWidths.back() = w;
    }
    for (size_t i = 0; i < _colWidths.size(); ++i) {
      if (i >= _colSpacings.size()) B2X_THROW("i < _colSpacings.size()", kInvalidVectorSubscript);
      auto col = NewElement("col");
      col->SetAttribute("w:w", std::to_string(_colWidths[i]));
      col->SetAttribute("w:space", std::to_string(_colSpacings[i]));
      cols->AppendChild(col);
    }
  }
  // A break type without a name becomes "continuous". The lookup is tested first because it
  // returns null for an unknown value.
  appendValueElement(_sectPr, "type", ValueNames::Find(ValueNames::SectionBreakNames(), _breakType)
                                          ? ValueNames::Find(ValueNames::SectionBreakNames(), _breakType)
                                          : "continuous",
                     true);
  if (footnotePr->HasChildren()) _sectPr->AppendChild(footnotePr);
  // Width and height have a value by now, from a modifier or a default, so w:pgSz is written for
  // every section.
  if (pgSz->HasAttribute()) _sectPr->AppendChild(pgSz);
  if (pgBorders->HasChildren()) _sectPr->AppendChild(pgBorders);
  // Header and footer distances are set by now in any case, so HasAttribute alone would let an
  // incomplete element through. The margins are written only if all four sides were given.
  if (pgMar->HasAttribute() && met.count(0xB021) && met.count(0xB022) && met.count(0x9023) && met.count(0x9024))
    _sectPr->AppendChild(pgMar);
  if (paperSrc->HasAttribute()) _sectPr->AppendChild(paperSrc);
  if (cols->HasAttribute() || cols->HasChildren()) _sectPr->AppendChild(cols);
  if (docGrid->HasAttribute()) _sectPr->AppendChild(docGrid);
  // Has to come before the test below, since the start number may be the only attribute of
  // pgNumType.
  if (restart) appendValueAttribute(pgNumType, "start", std::to_string(pageStart));
  if (pgNumType->HasAttribute()) _sectPr->AppendChild(pgNumType);
  if (lnNumType->HasAttribute()) _sectPr->AppendChild(lnNumType);
  // In the other case m_writer is empty and the caller writes the tree that holds _sectPr.
  if (_ownWriter) m_writer->WriteToMe(_sectPr);
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
