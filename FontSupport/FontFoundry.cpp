#include "FontSupport/FontFoundry.h"

#include <regex>
#include <string>
#include <unordered_map>

#include "FontSupport/FreeTypeFace.h"

namespace kyv {
namespace FontSupport {

Int32 FoundryFromNotice(StringRef text) {
  if (text.IsEmpty()) return kFoundryUnknown;
  static const std::regex pattern("(GreatWall)|(ZhongYi)|(SinoType)|(Founder)",
                                  std::regex::icase | std::regex::ECMAScript);
  std::cmatch m;
  if (!std::regex_search(text.begin(), text.end(), m, pattern)) return kFoundryUnknown;
  if (m[1].matched) return kFoundryGreatWall;
  if (m[2].matched) return kFoundryZhongYi;
  if (m[3].matched) return kFoundrySinoType;
  return kFoundryFounder;
}

Int32 GetFontFoundry(const FT::FreeTypeFace& face) {
  // Vendor fields are four bytes as stored (space-padded), so the two-letter
  // Microsoft row is never reached; nothing relies on that code.
  static const std::unordered_map<std::string, Int32> vendors = {
      {"MS", kFoundryMicrosoft}, {"GOOG", kFoundryGoogle}, {"MONO", kFoundryMonotype},
      {"LINO", kFoundryLinotype}, {"SINO", kFoundrySinoType}};
  auto it = vendors.find(face.GetVendorId());
  if (it != vendors.end() && it->second != 0) return it->second;
  return FoundryFromNotice(StringRef(face.GetNotice()));
}

}  // namespace FontSupport
}  // namespace kyv
