#pragma once
// Reads the XML spelling of PDF objects that XFDF appearance elements carry
// (DICT, STREAM, ARRAY, NAME, INT, BOOL, FIXED, STRING, DATA, NULL, as the
// object model's XFDF writer produces them) and rebuilds the objects in a
// document: streams become indirect objects, everything else is direct.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "Expat/XMLParser.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace FDF {

// Destroys direct objects only: an indirect object belongs to its document.
struct DirectObjDeleter {
  void operator()(SDF::Obj* obj) const;
};
using OwnedObj = std::unique_ptr<SDF::Obj, DirectObjDeleter>;

class CustomApParser : public XML::XMLParser {
public:
  CustomApParser(Filters::FilterReader* reader, SDF::SDFDoc* doc);
  ~CustomApParser();

  // Reads the whole document and hands over the one object it spells out.
  OwnedObj Process();

  void HandleStartElement(const char* name, const char** attributes) override;
  void HandleEndElement(const char* name) override;
  void HandleCharacterData(const char* text, Int32 length) override;

private:
  void CreateStream();

  std::string m_buffer;
  SDF::SDFDoc* m_doc;
  bool m_ascii = false;
  bool m_reading_data = false;
  bool m_filtered = false;
  bool m_string_hex = false;
  bool m_last_was_text = false;
  std::vector<std::pair<std::string, OwnedObj>> m_curObj;
  std::map<std::string, std::function<SDF::Obj*(const char*)>> m_factories;
};

// The AP dictionary an XFDF appearance element carries: whitespace dropped,
// Base64 decoded, read by CustomApParser into `doc`. Failures of the common
// family propagate; callers that drop only the appearance catch them.
SDF::Obj* ReadCustomAppearance(const std::string& base64_text, SDF::SDFDoc* doc);

}  // namespace FDF
}  // namespace kyv
