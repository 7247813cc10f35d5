#pragma once

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace StructuredStorage::Reader {
class StructuredStorageReader;
}
namespace DocFileFormat {
class WordDocument;
}
namespace WordprocessingMLMapping {

// Whether the compound file holds the VBA project storage "\Macros".
bool HasMacroStorage(StructuredStorage::Reader::StructuredStorageReader& storage);

// Copies the document's VBA project ("\Macros") into a compound file of its
// own, the package's VBA project part: the storage "VBA" with every stream of
// "\Macros\VBA", and the streams "PROJECT" and "PROJECTwm".
class MacroBinaryMapping {
public:
  explicit MacroBinaryMapping(OpenXmlLib::OpenXmlPart* vbaProjectPart) : _part(vbaProjectPart) {}
  void Apply(const DocFileFormat::WordDocument& doc);

private:
  OpenXmlLib::OpenXmlPart* _part;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
