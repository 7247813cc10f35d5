/*
 * Converts a Word style sheet into the WordprocessingML styles part. Apply writes the document
 * defaults first, then a built-in table style if one is needed, then the filled slots in order.
 * Styles refer to each other by slot number in the source but by text id in the output, so the id
 * of a style and every reference to it go through makeStyleId. Paragraph, character and table
 * properties are left to other mappings that share this writer, so their output lands inside the
 * w:style element still open.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StyleSheetMapping.h"

#include "Common/UString.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ParagraphPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/TablePropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

// The text is passed on as it is; most single-value elements of a style have this form.
void ValElement(b2x_XmlWriter& w, const char* name, const std::string& val) {
  w.WriteStartElement("w", name, kWordNs);
  w.WriteAttribute("w", "val", kWordNs, val);
  w.WriteEndElement();
}

void EmptyElement(b2x_XmlWriter& w, const char* name) {
  w.WriteStartElement("w", name, kWordNs);
  w.WriteEndElement();
}

// Writes a width in dxa, twentieths of a point.
void DxaElement(b2x_XmlWriter& w, const char* name, const char* value) {
  w.WriteStartElement("w", name, kWordNs);
  w.WriteAttribute("w", "w", kWordNs, value);
  w.WriteAttribute("w", "type", kWordNs, "dxa");
  w.WriteEndElement();
}

}  // namespace

StyleSheetMapping::StyleSheetMapping(ConversionContext* ctx, const WordDocument* doc, OpenXmlLib::OpenXmlPart* part)
    : AbstractOpenXmlMapping(std::make_shared<b2x_XmlWriter>(part->GetStream())), context(ctx), document(doc) {}

std::string StyleSheetMapping::styleIdOfSti(UInt32 sti) {
  return ValueNames::NameOrNumber(ValueNames::StyleIdentifiers(), static_cast<Int32>(sti));
}

// Built-in styles get a fixed identifier from their sti; the two values tested here mark styles
// known by name alone. In such a name the characters listed below are replaced, so "My Style (2)"
// becomes "My_s_Style_s__op_2_cp_". Changing the scheme is harmless only if definitions and
// references change together.
std::string StyleSheetMapping::makeStyleId(const StyleSheetDescription* style) {
  if (!style) return {};
  if (style->sti != 0xFFE && style->sti != 0xFFF) return styleIdOfSti(style->sti);
  std::string name = UString(style->xstzName).ConvertToUtf8();
  // No replacement contains a character that a later round looks for, so the order of the pairs
  // does not affect the result.
  const std::pair<char, const char*> swaps[] = {{' ', "_s_"}, {'(', "_op_"}, {')', "_cp_"}, {'\'', "_sq_"}, {'"', "_bs_"}};
  for (const auto& [from, to] : swaps) {
    std::string out;
    for (char c : name) {
      if (c == from) out += to;
      else out += c;
    }
    name = std::move(out);
  }
  return name;
}

// Uses the same sti test as makeStyleId but keeps the name unaltered, spaces and brackets
// included. A null style fails the check here, while makeStyleId returns an empty id for it.
std::string StyleSheetMapping::getStyleName(const StyleSheetDescription* style) {
  B2X_CHECK_NOT_NULL(style, "std");
  if (style->sti == 0xFFE || style->sti == 0xFFF) return UString(style->xstzName).ConvertToUtf8();
  return styleIdOfSti(style->sti);
}

// The w:rFonts element is written in any case; without usable fonts it has no attributes.
void StyleSheetMapping::writeRunDefaults(const StyleSheet& sheet) {
  m_writer->WriteStartElement("w", "rPrDefault", kWordNs);
  m_writer->WriteStartElement("w", "rPr", kWordNs);
  m_writer->WriteStartElement("w", "rFonts", kWordNs);
  // Without a font table the default font indexes name nothing.
  if (sheet.stshi && document && document->FontTable) {
    const auto& fonts = document->FontTable->Data;
    const std::pair<const char*, const char*> attributes[] = {
        {"ascii", "ffnAscii"}, {"eastAsia", "ffnAsia"}, {"hAnsi", "ffnAnsi"}, {"cs", "ffnComplex"}};
    // The four default font indexes are stored in the order of the attributes above, so the pairs
    // must not be rearranged. An index beyond the font table drops its attribute, whereas a null
    // entry within the table fails the check.
    for (size_t i = 0; i < 4; ++i) {
      const UInt16 ftc = sheet.stshi->rgftcStandardChpStsh[i];
      if (ftc >= fonts.size()) continue;
      B2X_CHECK_NOT_NULL(fonts[ftc], attributes[i].second);
      m_writer->WriteAttribute("w", attributes[i].first, kWordNs, UString(fonts[ftc]->xszFfn).ConvertToUtf8());
    }
  }
  m_writer->WriteEndElement();
  m_writer->WriteEndElement();
  m_writer->WriteEndElement();
}

// A default table style with no indent and with cell margins of 108 dxa, or 5.4 points, on the
// left and right.
void StyleSheetMapping::writeTableNormalStyle() {
  auto& w = *m_writer;
  w.WriteStartElement("w", "style", kWordNs);
  w.WriteAttribute("w", "type", kWordNs, "table");
  w.WriteAttribute("w", "default", kWordNs, "1");
  w.WriteAttribute("w", "styleId", kWordNs, "TableNormal");
  ValElement(w, "name", "Normal Table");
  ValElement(w, "uiPriority", "99");
  EmptyElement(w, "semiHidden");
  EmptyElement(w, "unhideWhenUsed");
  EmptyElement(w, "qFormat");
  w.WriteStartElement("w", "tblPr", kWordNs);
  DxaElement(w, "tblInd", "0");
  w.WriteStartElement("w", "tblCellMar", kWordNs);
  DxaElement(w, "top", "0");
  DxaElement(w, "left", "108");
  DxaElement(w, "bottom", "0");
  DxaElement(w, "right", "108");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndElement();
}

void StyleSheetMapping::Apply(const StyleSheet& sheet) {
  auto& w = *m_writer;
  w.WriteStartDocument();
  w.WriteStartElement("w", "styles", kWordNs);
  w.WriteAttribute("xmlns", "w", "", kWordNs);
  w.WriteStartElement("w", "docDefaults", kWordNs);
  writeRunDefaults(sheet);
  EmptyElement(w, "pPrDefault");
  w.WriteEndElement();

  const auto& styles = sheet.Styles;
  // Slot 11 is the place of the default table style. If it is empty, or the sheet has no styles at
  // all, a substitute is written.
  if (styles.empty() || (styles.size() > 11 && !styles[11])) writeTableNormalStyle();
  // Without a document or its FIB, the table properties are read as Word 97 ones.
  const bool isWord97 = document && document->FIB ? document->FIB->isWord97 : true;
  for (const auto& style : styles) {
    // Empty slots are skipped but still count, because references are slot numbers.
    if (!style) continue;
    w.WriteStartElement("w", "style", kWordNs);
    w.WriteAttribute("w", "type", kWordNs,
                     ValueNames::NameOrNumber(ValueNames::StyleTypeNames(), static_cast<Int32>(style->stk)));
    // w:default marks the style that applies to content naming none.
    if (style->sti == 0 || style->sti == 65 || style->sti == 105 || style->sti == 107)
      w.WriteAttribute("w", "default", kWordNs, "1");
    w.WriteAttribute("w", "styleId", kWordNs, makeStyleId(style.get()));
    ValElement(w, "name", getStyleName(style.get()));
    // A reference to an empty slot would name no style: it is left out.
    auto reference = [&](const char* name, UInt32 istd) {
      if (istd < styles.size() && styles[istd]) ValElement(w, name, makeStyleId(styles[istd].get()));
    };
    // 0xFFF stands for no base style and is not a slot number.
    if (style->istdBase != 0xFFF) reference("basedOn", style->istdBase);
    reference("next", style->istdNext);
    reference("link", style->istdLink);
    if (style->fLocked) EmptyElement(w, "locked");
    if (style->fHidden) EmptyElement(w, "hidden");
    if (style->fSemiHidden) EmptyElement(w, "semiHidden");
    // Paragraph, run and table properties have to appear in this order inside w:style. Each is
    // optional.
    if (style->papx) ParagraphPropertiesMapping(m_writer, context, document, std::nullopt, true).Apply(*style->papx);
    if (style->chpx) {
      // The character mapping is given an empty revision record, which has to live until Apply
      // returns, since it is passed by pointer.
      const RevisionData none;
      CharacterPropertiesMapping(m_writer, document, &none, style->papx, true).Apply(*style->chpx);
    }
    if (style->tapx) TablePropertiesMapping(m_writer, document, isWord97, false).Apply(*style->tapx);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
