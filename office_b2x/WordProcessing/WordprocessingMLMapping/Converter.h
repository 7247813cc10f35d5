#pragma once

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
namespace WordprocessingML {
class WordprocessingDocument;
}
}  // namespace OpenXmlLib
namespace DocFileFormat {
class WordDocument;
}
namespace WordprocessingMLMapping {

// Writes every part of a word-processing package from a parsed document.
class Converter {
public:
  static void Convert(DocFileFormat::WordDocument& doc, OpenXmlLib::WordprocessingML::WordprocessingDocument* docx);
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
