#include "office_b2x/WordProcessing/WordprocessingMLMapping/FontTableMapping.h"

#include <cstdio>

#include "Common/UString.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using namespace DocFileFormat;

namespace {

std::string Hex(UInt32 v, int digits) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%0*x", digits, v);
  return buf;
}

void Val(b2x_XmlWriter& w, const char* name, const std::string& value) {
  w.WriteStartElement("w", name, kWordNs);
  w.WriteAttribute("w", "val", kWordNs, value);
  w.WriteEndElement();
}

}  // namespace

FontTableMapping::FontTableMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part)
    : AbstractOpenXmlMapping(std::make_shared<b2x_XmlWriter>(part->GetStream())), _ctx(ctx), _fontTablePart(part) {}

void FontTableMapping::Apply(const StringTable& fontTable) {
  auto& w = *m_writer;
  w.WriteStartDocument();
  w.WriteStartElement("w", "fonts", kWordNs);
  w.WriteAttribute("xmlns", "w", "", kWordNs);
  w.WriteAttribute("xmlns", "r", "", kRelNs);
  static const char* const families[] = {"auto", "roman", "swiss", "modern", "script", "decorative"};
  static const char* const pitches[] = {"default", "fixed", "variable"};
  const WordDocument* doc = _ctx ? _ctx->getDoc() : nullptr;
  for (size_t i = 0; i < fontTable.Data.size(); ++i) {
    const auto& font = fontTable.Data[i];
    B2X_CHECK_NOT_NULL(font, "font");
    w.WriteStartElement("w", "font", kWordNs);
    w.WriteAttribute("w", "name", kWordNs, UString(font->xszFfn).ConvertToUtf8());
    if (!font->xszAlt.empty()) Val(w, "altName", UString(font->xszAlt).ConvertToUtf8());
    Val(w, "charset", Hex(font->chs, 2));
    Val(w, "family", font->ff < 6 ? families[font->ff] : std::to_string(font->ff));
    std::string panose;
    for (UInt8 b : font->panose) panose += Hex(b, 2);
    Val(w, "panose1", panose);
    Val(w, "pitch", font->prq < 3 ? pitches[font->prq] : std::to_string(font->prq));
    if (!font->fTrueType) Val(w, "notTrueType", "true");
    w.WriteStartElement("w", "sig", kWordNs);
    for (int k = 0; k < 4; ++k) w.WriteAttribute("w", "usb" + std::to_string(k), kWordNs, Hex(font->fsUsb[k], 8));
    for (int k = 0; k < 2; ++k) w.WriteAttribute("w", "csb" + std::to_string(k), kWordNs, Hex(font->fsCsb[k], 8));
    w.WriteEndElement();
    if (doc && doc->mEmbeddedFonts) {
      for (const auto& e : doc->mEmbeddedFonts->fonts) {
        if (e.ifnt != i || e.fontData.empty()) continue;
        auto part = _fontTablePart->AddEmbeddedFontPart();
        b2x_stream* s = part->GetStream();
        s->WriteRaw(e.fontData.data(), static_cast<Int32>(e.fontData.size()));
        s->Flush();
        const char* element = e.fBold && e.fItalic ? "embedBoldItalic"
                              : e.fBold            ? "embedBold"
                              : e.fItalic          ? "embedItalic"
                                                   : "embedRegular";
        w.WriteStartElement("w", element, kWordNs);
        w.WriteAttribute("r", "id", kRelNs, part->GetRelationshipId());
        w.WriteEndElement();
      }
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
