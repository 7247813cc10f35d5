/*
 * Writes small supporting parts of the package: the font table, the settings and a comments part
 * with an empty root. Each function opens its part with Begin, adds its elements and finishes with
 * End, so no writer outlives the call.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/SupportPartsMapping.h"

#include <memory>

#include "Common/UString.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

// Leaves the root open for the caller, who must pass the writer to End.
std::shared_ptr<b2x_XmlWriter> Begin(OpenXmlLib::OpenXmlPart& part, const char* root) {
  auto w = std::make_shared<b2x_XmlWriter>(part.GetStream());
  w->WriteStartDocument();
  w->WriteStartElement("w", root, kWordNs);
  w->WriteAttribute("xmlns", "w", "", kWordNs);
  return w;
}

void End(b2x_XmlWriter& w) {
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

// A null val leaves the attribute out, which for an on/off setting means on.
void Empty(b2x_XmlWriter& w, const char* name, const char* val = nullptr) {
  w.WriteStartElement("w", name, kWordNs);
  if (val) w.WriteAttribute("w", "val", kWordNs, val);
  w.WriteEndElement();
}

}  // namespace

void WriteFontTablePart(ConversionContext&, const WordDocument& doc, OpenXmlLib::OpenXmlPart& part) {
  auto w = Begin(part, "fonts");
  if (doc.FontTable) {
    for (const auto& ffn : doc.FontTable->Data) {
      // Fonts are identified by name here, so an entry without one is skipped.
      if (!ffn || ffn->xszFfn.empty()) continue;
      w->WriteStartElement("w", "font", kWordNs);
      w->WriteAttribute("w", "name", kWordNs, UString(ffn->xszFfn).ConvertToUtf8());
      w->WriteEndElement();
    }
  }
  End(*w);
}

// The settings schema fixes the order of these elements, so new ones must go in at their proper
// place. Ids added to ctx.AllRsids after this call are not written.
void WriteSettingsPart(ConversionContext& ctx, const WordDocument& doc, OpenXmlLib::OpenXmlPart& part,
                       bool backgroundWritten) {
  auto w = Begin(part, "settings");
  if (backgroundWritten) Empty(*w, "displayBackgroundShape");
  if (doc.mDocumentProperties && doc.mDocumentProperties->dxaTab != 0) {
    // The temporary string lives until the call ends, so its pointer stays valid. The value is in
    // twentieths of a point: 720 is half an inch.
    Empty(*w, "defaultTabStop", std::to_string(doc.mDocumentProperties->dxaTab).c_str());
  }
  if (doc.mDocumentProperties && doc.mDocumentProperties->fFacingPages) Empty(*w, "evenAndOddHeaders");
  if (!ctx.AllRsids.empty()) {
    w->WriteStartElement("w", "rsids", kWordNs);
    for (const auto& rsid : ctx.AllRsids) Empty(*w, "rsid", rsid.c_str());
    w->WriteEndElement();
  }
  End(*w);
}

void WriteCommentsPart(ConversionContext&, const WordDocument&, OpenXmlLib::OpenXmlPart& part) {
  auto w = Begin(part, "comments");
  End(*w);
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
