#pragma once
// The built-in blank word-processing document: one empty paragraph on a US
// Letter page with one-inch margins, the four standard styles and the common
// document defaults. The converter reads its styles for documents that have
// none, and its section for the default page.
#include <string>

namespace kyv {
namespace OOXML {

// The package's bytes (a ZIP archive of its twelve parts), made once.
const std::string& BlankDocumentPackage();

}  // namespace OOXML
}  // namespace kyv
