#pragma once
// The JSON description of a document's form given to the script engine:
// every field once with its value, default value, type, options, flags and
// scripts; the check-box and radio-button widgets with their appearance
// states; and the calculation order.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/KeyValueSerializerBase.h"

namespace kyv {
namespace SDF {
class Obj;
}  // namespace SDF
namespace PDF {
class Field;
class PDFDoc;
namespace Annots {
class Widget;
}  // namespace Annots
}  // namespace PDF
namespace js {

class JsonPDFInfoExport {
public:
  // Writes "fields", "widgets" and "calculationOrder" into the open object.
  void Export(KeyValueSerializerBase& out, const PDF::PDFDoc& doc);
  void WriteFields(KeyValueSerializerBase& out, const PDF::PDFDoc& doc);
  void WriteWidgets(KeyValueSerializerBase& out, const PDF::PDFDoc& doc);
  // One field record; throws before writing anything for a field that is
  // missing, free or without /FT.
  void WriteField(KeyValueSerializerBase& out, const PDF::Field& field);
  // The script texts of the C, V, K and F actions the field has, each along
  // its /Next chain.
  using ActionScripts = std::vector<std::pair<const char*, std::vector<std::string>>>;
  ActionScripts CollectActions(const PDF::Field& field);
  void WriteActions(KeyValueSerializerBase& out, const ActionScripts& scripts);
  void WriteWidget(KeyValueSerializerBase& out, const PDF::Annots::Widget& widget);

private:
  std::set<std::string> m_written_names;
};

// The whole description as JSON text (one top-level object).
std::string ExportJsonPDFInfo(const PDF::PDFDoc& doc);

}  // namespace js
}  // namespace kyv
