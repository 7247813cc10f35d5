#pragma once
#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace DocFileFormat {
class WordDocument;
}
namespace WordprocessingMLMapping {

class ConversionContext;

// The parts that carry no text, in the small valid form they have until
// styles, numbering, fonts and settings are converted in full: the document
// defaults, an empty numbering, the font names and the default tab stop.
void WriteFontTablePart(ConversionContext& ctx, const DocFileFormat::WordDocument& doc, OpenXmlLib::OpenXmlPart& part);
void WriteSettingsPart(ConversionContext& ctx, const DocFileFormat::WordDocument& doc, OpenXmlLib::OpenXmlPart& part,
                       bool backgroundWritten);
void WriteCommentsPart(ConversionContext& ctx, const DocFileFormat::WordDocument& doc, OpenXmlLib::OpenXmlPart& part);

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
