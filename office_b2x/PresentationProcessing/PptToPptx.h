#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace b2xtranslator {

// A binary presentation (.ppt, .pps; plain or RC4 CryptoAPI encrypted) as the
// bytes of a PresentationML package. Every failure is a b2x_exception.
std::vector<UInt8> ConvertPptToPptx(const std::vector<UInt8>& ppt, const UString& password = UString());

// The same from file to file; a failed conversion leaves no output file.
void ConvertPptFileToPptx(const std::string& ppt_path, const std::string& pptx_path,
                          const UString& password = UString());

}  // namespace b2xtranslator
}  // namespace kyv
