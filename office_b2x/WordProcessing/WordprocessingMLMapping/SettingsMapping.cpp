/*
 * Writes the settings part of a WordprocessingML document from the document properties, straight
 * to the part's stream and without building an element tree. Apply sets the sequence: it opens
 * w:settings, writes the single settings, calls the methods for the compatibility options and the
 * revision ids, and closes the document. Those two methods write into whatever element is open, so
 * they belong between its start and its end.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/SettingsMapping.h"

#include <cstdio>

#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/DocumentProperties.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

// An empty element switches a setting on. "Off" is expressed by not calling this, so the decision
// lies with the caller.
void Flag(b2x_XmlWriter& w, const char* name) {
  w.WriteStartElement("w", name, kWordNs);
  w.WriteEndElement();
}

void Val(b2x_XmlWriter& w, const char* name, const std::string& value) {
  w.WriteStartElement("w", name, kWordNs);
  w.WriteAttribute("w", "val", kWordNs, value);
  w.WriteEndElement();
}

// The compatibility options that depend on the DOP: the element, which of
// the two words holds its bit, the bit, and whether a clear bit writes it.
struct CompatOption {
  const char* element;
  // 1 selects copts; any other value selects copts2.
  int word;
  // Counted from the lowest bit. It must stay within 0 to 31, as the word is shifted right by it.
  int bit;
  // True for options whose element has the opposite sense of the bit.
  bool whenClear;
};
// The elements come out in the order of this table. An entry such as ulTrailSpace, with word 1,
// bit 14 and true, is written when bit 14 of copts is 0.
constexpr CompatOption kCompatOptions[] = {
    {"adjustLineHeightInTable", 2, 3, true},
    {"alignTablesRowByRow", 2, 6, false},
    {"applyBreakingRules", 2, 13, false},
    {"autoSpaceLikeWord95", 2, 5, false},
    {"balanceSingleByteDoubleByteWidth", 1, 15, true},
    {"convMailMergeEsc", 1, 6, false},
    {"doNotBreakWrappedTables", 2, 10, false},
    {"doNotExpandShiftReturn", 1, 13, true},
    {"doNotLeaveBackslashAlone", 1, 12, true},
    {"doNotSnapToGridInCell", 2, 11, false},
    {"doNotUseEastAsianBreakRules", 2, 15, false},
    {"doNotUseHTMLParagraphAutoSpacing", 2, 2, false},
    {"doNotWrapTextWithPunct", 2, 14, false},
    {"footnoteLayoutLikeWW8", 2, 1, false},
    {"forgetLastTabAlignment", 2, 4, false},
    {"growAutofit", 2, 17, false},
    {"useNormalStyleForList", 2, 18, false},
    {"doNotUseIndentAsNumberingTabStop", 2, 19, false},
    {"layoutRawTableWidth", 2, 7, false},
    {"layoutTableRowsApart", 2, 8, false},
    {"lineWrapLikeWord6", 1, 25, false},
    {"mwSmallCaps", 1, 21, false},
    {"noColumnBalance", 1, 5, false},
    {"noLeading", 1, 19, false},
    {"noSpaceRaiseLower", 1, 1, false},
    {"noTabHangInd", 1, 0, false},
    {"printBodyTextBeforeHeader", 1, 18, false},
    {"printColBlack", 1, 4, false},
    {"selectFldWithFirstOrLastChar", 2, 12, false},
    {"shapeLayoutLikeWW8", 2, 0, false},
    {"showBreaksInFrames", 1, 10, false},
    {"spaceForUL", 1, 20, false},
    {"spacingInWholePoints", 1, 17, false},
    {"subFontBySize", 1, 24, false},
    {"suppressSpBfAfterPgBrk", 1, 2, false},
    {"suppressTopSpacing", 1, 7, false},
    {"swapBordersFacingPages", 1, 11, false},
    {"ulTrailSpace", 1, 14, true},
    {"usePrinterMetrics", 1, 31, false},
    {"useWord2002TableStyleRules", 2, 16, false},
    {"useWord97LineBreakRules", 2, 9, false},
    {"wpJustification", 1, 30, false},
    {"wpSpaceWidth", 1, 29, false},
    {"wrapTrailSpaces", 1, 3, false},
};

}  // namespace

// The base class gets a new writer on the part's stream. The context may be null, which writeRsids
// allows for.
SettingsMapping::SettingsMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, bool displayBackgroundShape)
    : PropertiesMapping(std::make_shared<b2x_XmlWriter>(part->GetStream())), _ctx(ctx),
      _displayBackgroundShape(displayBackgroundShape) {}

void SettingsMapping::writeCompatibilitySettings(const DocumentProperties& dop) {
  auto& w = *m_writer;
  w.WriteStartElement("w", "compat", kWordNs);
  // These options are written for every document, whatever its properties say.
  for (const char* always :
       {"useAltKinsokuLineBreakRules", "allowSpaceOfSameStyleInTable", "doNotSuppressIndentation",
        "doNotAutofitConstrainedTables", "autofitToFirstFixedWidthCell", "displayHangulFixedWidth",
        "splitPgBreakAndParaMark", "doNotVertAlignCellWithSp", "doNotBreakConstrainedForcedTable",
        "doNotVertAlignInTxbx", "useAnsiKerningPairs", "cachedColBalance"})
    Flag(w, always);
  for (const auto& o : kCompatOptions) {
    const UInt32 word = o.word == 1 ? dop.copts : dop.copts2;
    const bool set = (word >> o.bit) & 1u;
    // Writes the element for a set bit, or for a clear one if whenClear is true. For
    // adjustLineHeightInTable (word 2, bit 3, true) a copts2 of 8 gives set = true and no element,
    // while a copts2 of 0 writes it.
    if (set != o.whenClear) Flag(w, o.element);
  }
  w.WriteEndElement();
}

void SettingsMapping::writeRsids() {
  auto& w = *m_writer;
  w.WriteStartElement("w", "rsids", kWordNs);
  // Takes the ids the context holds at this moment, so they must have been collected before Apply
  // runs. Without a context the w:rsids element is still written, but empty.
  if (_ctx)
    for (const auto& rsid : _ctx->AllRsids) Val(w, "rsid", rsid);
  w.WriteEndElement();
}

void SettingsMapping::Apply(const DocumentProperties& dop) {
  auto& w = *m_writer;
  w.WriteStartDocument();
  w.WriteStartElement("w", "settings", kWordNs);
  // The w prefix is declared on the root element, for everything written inside it.
  w.WriteAttribute("xmlns", "w", "", kWordNs);
  w.WriteStartElement("w", "zoom", kWordNs);
  w.WriteAttribute("w", "percent", kWordNs, std::to_string(dop.pctWwdSaved));
  if (dop.zkSaved != 0) w.WriteAttribute("w", "val", kWordNs, ValueNames::NameOrNumber(ValueNames::ZoomTypeNames(), dop.zkSaved));
  w.WriteEndElement();
  if (_displayBackgroundShape) Flag(w, "displayBackgroundShape");
  // The property is a negative one, so the element is written when it is not set.
  if (!dop.fDoNotEmbedSystemFont) Flag(w, "embedSystemFonts");
  if (dop.fMirrorMargins) Flag(w, "mirrorMargins");
  // Even-page headers and footers that the sections refer to take effect only with this setting.
  if (dop.fFacingPages) Flag(w, "evenAndOddHeaders");
  if (dop.fGramAllClean) {
    w.WriteStartElement("w", "proofState", kWordNs);
    w.WriteAttribute("w", "grammar", kWordNs, "clean");
    w.WriteEndElement();
  }
  if (dop.grfFmtFilter != 0) {
    char buf[8];
    // Padded to four hex digits: 0x24 becomes "0024".
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(dop.grfFmtFilter));
    Val(w, "stylePaneFormatFilter", buf);
  }
  Val(w, "defaultTabStop", std::to_string(dop.dxaTab));
  // The drawing grid and the typography settings are optional, and their elements are left out if
  // the document has none.
  if (dop.dogrid) {
    Val(w, "displayHorizontalDrawingGridEvery", std::to_string(dop.dogrid->dxGridDisplay));
    Val(w, "displayVerticalDrawingGridEvery", std::to_string(dop.dogrid->dyGridDisplay));
    if (!dop.dogrid->fFollowMargins) Flag(w, "doNotUseMarginsForDrawingGridOrigin");
  }
  if (dop.doptypography) {
    if (!dop.doptypography->fKerningPunct) Flag(w, "noPunctuationKerning");
    // 0 writes nothing, 1 compresses punctuation only, and any other value compresses Japanese
    // kana too.
    if (dop.doptypography->iJustification != 0)
      Val(w, "characterSpacingControl",
          dop.doptypography->iJustification == 1 ? "compressPunctuation" : "compressPunctuationAndJapaneseKana");
  }
  // The condition repeats the three tests inside, so that w:footnotePr is never written empty. A
  // new child needs its test added here as well.
  if (dop.fpc == 2 || dop.nFtn != 0 || dop.rncFtn != 0) {
    w.WriteStartElement("w", "footnotePr", kWordNs);
    if (dop.fpc == 2) Val(w, "pos", "beneathText");
    if (dop.nFtn != 0) Val(w, "numStart", std::to_string(dop.nFtn));
    if (dop.rncFtn != 0) Val(w, "numRestart", ValueNames::NameOrNumber(ValueNames::FootnoteRestartNames(), dop.rncFtn));
    w.WriteEndElement();
  }
  writeCompatibilitySettings(dop);
  writeRsids();
  w.WriteEndElement();
  w.WriteEndDocument();
  // Comes last, so that what the writer may still hold, including the closing tags, reaches the
  // part's stream.
  w.Flush();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
