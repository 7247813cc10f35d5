#pragma once
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/StyleData.h"

namespace kyv {
class b2x_XmlWriter;
}

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

// A font element: "font", or "rPr" of a text run (names written as rFont).
void WriteFont(b2x_XmlWriter& w, const Spreadsheet::XlsFileFormat::StyleData::FontData& font,
               const Spreadsheet::XlsFileFormat::StyleData::StyleData& styles, bool run);

// A colour element of a palette index; nothing for the automatic colour.
void WriteColor(b2x_XmlWriter& w, const char* name, UInt16 icv,
                const Spreadsheet::XlsFileFormat::StyleData::StyleData& styles);

// A colour element of an extension colour when it is set, else of the
// palette index.
void WriteFullColor(b2x_XmlWriter& w, const char* name, const Spreadsheet::XlsFileFormat::StyleData::FullColor& color,
                    UInt16 icv, const Spreadsheet::XlsFileFormat::StyleData::StyleData& styles);

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping
