#pragma once
// A flat Word 2003 XML document (one file whose root is w:wordDocument) as
// a word-processing package in memory: its body, styles, fonts and
// settings become the standard parts, its section headers and footers
// parts of their own, and its embedded pictures (w:binData) media parts.
// Lists are not carried over: list paragraphs convert as plain paragraphs.
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace OOXML {

// A name of the Word 2003 vocabulary in its ECMA-376 form: "fareast" is
// "eastAsia", hyphenated names turn to camel case ("h-ansi" is "hAnsi").
std::string Word2003Name(const std::string& name);

// The package's bytes (a ZIP archive). Input that is not well-formed XML,
// or whose root is no w:wordDocument, throws OOXMLBadOfficeDocException;
// what is left out is noted in `warnings` (may be null).
std::vector<UInt8> Convert2003XML(const std::vector<UInt8>& xml, std::vector<std::string>* warnings = nullptr);

}  // namespace OOXML
}  // namespace kyv
