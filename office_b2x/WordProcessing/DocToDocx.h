#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace b2xtranslator {

struct DocConversionOptions {
  UString password;
  // A document with a VBA project becomes a macro-enabled package holding
  // it; false drops the project and gives a plain document package.
  bool keep_macros = true;
};

// The refusal of an input that is no binary Word document of a version the
// converter reads.
inline constexpr const char kNotAWordDocument[] = "The file is not a Word 97\u20132003 document.";

// A translated document: the package's bytes and whether it is a
// macro-enabled document (it holds the VBA project; its main part has the
// macro-enabled content type), which a caller names .docm, not .docx.
struct DocConversionResult {
  std::vector<UInt8> package;
  bool macro_enabled = false;
};

// Converts a binary Word document (Word 6 and later) into the bytes of a
// .docx package. Every failure is a kyv::Common::Exception: a b2x_exception,
// a b2x_nullptr_exception, or the encrypted-document error (code 2).
std::vector<UInt8> ConvertDocToDocx(const std::vector<UInt8>& doc, const DocConversionOptions& options = {});

// The same, saying which kind of package was made.
DocConversionResult TranslateDoc(const std::vector<UInt8>& doc, const DocConversionOptions& options = {});

// The same from a file into a file; the output appears only when the
// conversion is complete and never as a partial file. True when the package
// is macro-enabled (the file is then best named .docm).
bool ConvertDocFileToDocx(const std::string& doc_path, const std::string& docx_path,
                          const DocConversionOptions& options = {});

}  // namespace b2xtranslator
}  // namespace kyv
