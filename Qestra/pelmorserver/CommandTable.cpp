/*
 * Keeps the command names in one fixed array and pairs them with handlers. A new table holds the
 * names with null handlers; Bind fills handlers in and Find searches from the front. commandTable
 * builds the shared table on first use by handing it to each group's registration function, then
 * gives it out as const, so its callers can only read it.
 */
#include "Qestra/pelmorserver/CommandTable.h"

namespace kyv::Qestra {
namespace {

// The names in their fixed order; three stand twice and share their handler.
constexpr const char* kNames[] = {
    "Replace Text", "Render", "Translate Import", "Translate Export", "Set State", "Version", "LoadPDF",
    "Page BBox", "Dump Core Fonts", "Set Substitute Font", "Edit Page", "Replace Image OID",
    "Dump Text Box", "Insert Text", "Delete Text", "Copy Text", "Insert Undo", "Get Text Attributes",
    "Get Text Attribs", "Set Para Attribs", "Get Para Attribs", "Get Text Spacing", "Set Text Align",
    "Get Text Align", "Get Disc Fonts", "Get Doc Fonts", "Set Font", "Set Font Size", "Set Font Size",
    "Set Bold", "Set Underline", "Set Strike", "Set Italic", "Set Text Colour", "Set Text Stroke Width",
    "Set Char Space", "Set Word Space", "ShowInvisibles", "SavePDF", "AlignParaText", "Transform",
    "TransformOID", "TransformToRect", "DeleteObject", "Dump Security", "Dump Annots", "Dump Widgets",
    "Get Problems", "Has Problems", "Set Profile", "Get Profile", "Get Swatch Colour", "Get Selected",
    "IgnoreOID", "Get Swatches", "Set Swatches", "Get Stroke Widths", "Get Swatch Colour", "Set Colour",
    "Set Stroke Width", "Set Text Stroke Width", "Exit", "Set All Meta", "Security", "Set Doc Features",
    "Replace Fielded Text", "Generate Fielded XML", "Replace Named Images", "DumpObjectBBox", "Copy BBox",
    "Text Sel From Points", "Place Text", "Insert Text Box", "Insert Hyperlink", "Delete Hyperlink",
    "Get Hyperlink URL", "Add Annot Dicts", "SendToBack", "SendToFront", "SendBackward", "BringForward",
    "SendForward", "HideOID", "Document Contains Text", "Place Image"};
constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]);
// The constructor fills kCount entries and then one more, so an array sized for fewer names would
// be overrun. A name added to the list stops the build here until kSize is raised too.
static_assert(kCount == CommandTable::kSize);

}  // namespace

CommandTable::CommandTable() {
  for (size_t i = 0; i < kCount; ++i) m_entries[i] = {kNames[i], nullptr};
  m_entries[kCount] = {nullptr, nullptr};
}

bool CommandTable::Bind(std::string_view name, CommandHandler handler) {
  bool found = false;
  // The scan goes on after a match: binding "Set Font Size" must reach both of its entries.
  for (size_t i = 0; i < kCount; ++i) {
    if (name == m_entries[i].name) {
      m_entries[i].handler = handler;
      found = true;
    }
  }
  return found;
}

// A listed name that no group has bound still gives an entry, with a null handler.
const CommandEntry* CommandTable::Find(std::string_view name) const {
  for (size_t i = 0; i < kCount; ++i) {
    if (name == m_entries[i].name) return &m_entries[i];
  }
  return nullptr;
}

const CommandTable& commandTable() {
  // Registration runs inside this initialiser, so a Register function must not call commandTable
  // itself.
  static const CommandTable table = [] {
    CommandTable t;
    RegisterServerCommands(t);
    RegisterDocumentCommands(t);
    RegisterEditCommands(t);
    RegisterFieldedCommands(t);
    RegisterFindCommands(t);
    RegisterTranslateCommands(t);
    RegisterImageCommands(t);
    return t;
  }();
  return table;
}

}  // namespace kyv::Qestra
