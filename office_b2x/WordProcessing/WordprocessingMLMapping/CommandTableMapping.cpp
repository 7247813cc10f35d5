/*
 * Turns a parsed command table into two XML documents. One Apply writes the key assignments and,
 * when the table holds toolbar bytes, copies these raw into a toolbars part and links it by
 * relationship id; the other writes an element for each macro command. Both resolve names by
 * looking up an index in the table's MacroNames. Both write straight to the stream of the part
 * given at construction, so elements must be opened and closed in document order and the writer
 * flushed at the end.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CommandTableMapping.h"

#include <cstdio>
#include <memory>

#include "Common/UString.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/StringTable.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

namespace {
std::string Utf8(const std::u16string& s) { return UString(s).ConvertToUtf8(); }
}  // namespace

void CommandTableMapping::Apply(const DocFileFormat::CommandTable& table) {
  b2x_XmlWriter w(_part->GetStream());
  w.WriteStartDocument();
  w.WriteStartElement("wne", "tcg", kWordExtensionsNs);
  w.WriteAttribute("xmlns", "wne", "", kWordExtensionsNs);
  w.WriteStartElement("wne", "keymaps", kWordExtensionsNs);
  for (const auto& kme : table.KeyMaps) {
    if (!kme) continue;
    w.WriteStartElement("wne", "keymap", kWordExtensionsNs);
    if (kme->kcm1 > 0) {
      char buf[8];
      // The cast to UInt16 caps the value at four hex digits, which fit the buffer with their
      // terminator: 65 gives "0041".
      std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(static_cast<UInt16>(kme->kcm1)));
      w.WriteAttribute("wne", "kcmPrimary", kWordExtensionsNs, buf);
    }
    // The macro element is written even when no name is found for it, so a keymap keeps the same
    // shape either way.
    w.WriteStartElement("wne", "macro", kWordExtensionsNs);
    if (kme->cid) {
      const auto it = table.MacroNames.find(kme->cid->ibstMacro);
      if (it != table.MacroNames.end()) w.WriteAttribute("wne", "macroName", kWordExtensionsNs, Utf8(it->second));
    }
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
  if (!table.Toolbars.empty()) {
    // The toolbars part is reached through the key-map part, so another kind of part fails the
    // check. A table without toolbars does not get here.
    auto* keyMap = dynamic_cast<OpenXmlLib::WordprocessingML::KeyMapCustomizationsPart*>(_part);
    B2X_CHECK_NOT_NULL(keyMap, "keyMapPart");
    auto toolbars = keyMap->GetToolbarsPart();
    b2x_stream* s = toolbars->GetStream();
    s->WriteRaw(table.Toolbars.data(), static_cast<Int32>(table.Toolbars.size()));
    // These bytes bypass the XML writer and go to another part's stream, so the flush at the end
    // of this method does not cover them.
    s->Flush();
    w.WriteStartElement("wne", "toolbars", kWordExtensionsNs);
    w.WriteStartElement("wne", "toolbarData", kWordExtensionsNs);
    w.WriteAttribute("r", "id", kRelNs, toolbars->GetRelationshipId());
    // XML lets a prefix be declared on the element that uses it, in whatever attribute order, so
    // r:id may precede its declaration.
    w.WriteAttribute("xmlns", "r", "", kRelNs);
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

void MacroDataMapping::Apply(const DocFileFormat::CommandTable& table) {
  b2x_XmlWriter w(_part->GetStream());
  w.WriteStartDocument();
  w.WriteStartElement("wne", "vbaSuppData", kWordExtensionsNs);
  w.WriteAttribute("xmlns", "wne", "", kWordExtensionsNs);
  w.WriteStartElement("wne", "mcds", kWordExtensionsNs);
  for (const auto& mcd : table.MacroCommands) {
    if (!mcd) continue;
    w.WriteStartElement("wne", "mcd", kWordExtensionsNs);
    if (!table.MacroNames.empty()) {
      const auto it = table.MacroNames.find(mcd->ibst);
      // Once the table has names, a command whose ibst is not among them fails the conversion;
      // with no names at all the attribute is left out.
      B2X_CHECK(it != table.MacroNames.end(), "it != doc.mCommandTable->MacroNames.end()", b2x_msg::kUnexpected);
      w.WriteAttribute("wne", "macroName", kWordExtensionsNs, Utf8(it->second));
    }
    if (table.CommandStrings) {
      // A name key the table does not hold writes no name; the table is
      // only read.
      const auto it = table.MacroNames.find(mcd->ibstName);
      if (it != table.MacroNames.end()) w.WriteAttribute("wne", "name", kWordExtensionsNs, Utf8(it->second));
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndDocument();
  w.Flush();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
