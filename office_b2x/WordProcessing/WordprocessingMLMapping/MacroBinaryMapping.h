#pragma once
#include <memory>

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class VbaProjectPart;
namespace WordprocessingML {
class MainDocumentPart;
}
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
// own, the main part's VBA project part: the storage "VBA" with every stream
// of "\Macros\VBA", the streams "PROJECT" and "PROJECTwm", and the
// project's other storages (form designers) where they stand. A project
// that lacks PROJECT or PROJECTwm, or cannot be read, is reported and left
// out, and Apply gives null; the document is whole without it.
class MacroBinaryMapping {
public:
  explicit MacroBinaryMapping(OpenXmlLib::WordprocessingML::MainDocumentPart* main) : _main(main) {}
  std::shared_ptr<OpenXmlLib::VbaProjectPart> Apply(const DocFileFormat::WordDocument& doc);

private:
  OpenXmlLib::WordprocessingML::MainDocumentPart* _main;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
