#include "office_b2x/WordProcessing/WordprocessingMLMapping/FormFieldDataMapping.h"

#include "Common/UString.h"
#include "office_b2x/WordProcessing/DocFileFormat/FormFieldData.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

namespace {
std::string Utf8(const std::u16string& s) { return UString(s).ConvertToUtf8(); }
std::string S16(UInt16 v) { return std::to_string(static_cast<Int16>(v)); }
}  // namespace

FormFieldDataMapping::FormFieldDataMapping(std::shared_ptr<b2x_XmlWriter> writer)
    : AbstractOpenXmlMapping(std::move(writer)) {}

void FormFieldDataMapping::Apply(const DocFileFormat::FormFieldData& f) {
  auto& w = *m_writer;
  auto val = [&](const char* name, const std::string& value) {
    w.WriteStartElement("w", name, kWordNs);
    w.WriteAttribute("w", "val", kWordNs, value);
    w.WriteEndElement();
  };
  auto text = [&](const char* name, const std::u16string& value) {
    if (value.empty()) return;
    w.WriteStartElement("w", name, kWordNs);
    w.WriteAttribute("w", "type", kWordNs, "text");
    w.WriteAttribute("w", "val", kWordNs, Utf8(value));
    w.WriteEndElement();
  };
  w.WriteStartElement("w", "ffData", kWordNs);
  val("name", Utf8(f.xstzName));
  val("calcOnExit", f.fRecalc ? "1" : "0");
  if (!f.xstzEntMcr.empty()) val("entryMacro", Utf8(f.xstzEntMcr));
  if (!f.xstzExitMcr.empty()) val("exitMacro", Utf8(f.xstzExitMcr));
  text("helpText", f.xstzHelpText);
  text("statusText", f.xstzStatText);
  switch (f.iType) {
    case 1:
      w.WriteStartElement("w", "checkBox", kWordNs);
      if (f.iRes != 25) val("checked", S16(f.iRes));
      if (f.hps >= 2 && f.hps <= 3168) {
        val("size", S16(f.hps));
      } else {
        w.WriteStartElement("w", "sizeAuto", kWordNs);
        w.WriteEndElement();
      }
      val("default", S16(f.wDef));
      w.WriteEndElement();
      break;
    case 2:
      w.WriteStartElement("w", "ddList", kWordNs);
      if (f.iRes != 25) val("result", S16(f.iRes));
      for (const auto& entry : f.hsttbDropList) val("listEntry", Utf8(entry));
      w.WriteEndElement();
      break;
    default:
      w.WriteStartElement("w", "textInput", kWordNs);
      if (f.iType == 0) {
        if (f.iTypeTxt != 0)
          val("type", ValueNames::NameOrNumber(ValueNames::TextFormFieldTypeNames(), static_cast<Int32>(f.iTypeTxt)));
        if (static_cast<Int16>(f.cch) > 0) val("maxLength", S16(f.cch));
        if (!f.xstzTextFormat.empty()) val("format", Utf8(f.xstzTextFormat));
        if (!f.xstzTextDef.empty()) val("default", Utf8(f.xstzTextDef));
      }
      w.WriteEndElement();
      break;
  }
  w.WriteEndElement();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
