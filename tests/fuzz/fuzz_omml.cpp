// Office math from the input inside one paragraph of a fixed
// word-processing package, and an EQ field code from the input after the
// first NUL byte, converted by the Word converter and laid out into a null
// stream under the nesting caps. Every failure must be an exception of the
// common family; a crash, a hang or unbounded memory is a finding.
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "PDF/Korvane.h"
#include "WordFuzzKit.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  static const bool initialised = (Korvane::Initialize(nullptr), true);
  (void)initialised;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string math = input.substr(0, nul);
  std::string code = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  for (char& c : code)
    if (c == '<' || c == '&') c = ' ';
  const std::string document =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body><w:p><w:r><w:t>before</w:t></w:r>"
      "<m:oMath>" + math + "</m:oMath><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>EQ " + code +
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:body></w:document>";
  try {
    const std::string bytes = fuzz::WordPackage(document, std::string(), std::string());
    fuzz::ConvertWordPackage(bytes.data(), bytes.size());
  } catch (const Common::Exception&) {
  }
  return 0;
}
