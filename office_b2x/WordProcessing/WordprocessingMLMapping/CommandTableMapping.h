#pragma once
#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace DocFileFormat {
class CommandTable;
}
namespace WordprocessingMLMapping {

inline constexpr const char kWordExtensionsNs[] = "http://schemas.microsoft.com/office/word/2006/wordml";

// The key assignments of the command table as wne:tcg in the key-map
// customisations part.
class CommandTableMapping {
public:
  explicit CommandTableMapping(OpenXmlLib::OpenXmlPart* keyMapPart) : _part(keyMapPart) {}
  void Apply(const DocFileFormat::CommandTable& table);

private:
  OpenXmlLib::OpenXmlPart* _part;
};

// The macro commands as wne:vbaSuppData in the VBA data part.
class MacroDataMapping {
public:
  explicit MacroDataMapping(OpenXmlLib::OpenXmlPart* vbaDataPart) : _part(vbaDataPart) {}
  void Apply(const DocFileFormat::CommandTable& table);

private:
  OpenXmlLib::OpenXmlPart* _part;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
