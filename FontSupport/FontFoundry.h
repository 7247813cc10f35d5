#pragma once
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace FT {
class FreeTypeFace;
}
namespace FontSupport {

enum FontFoundry : Int32 {
  kFoundryUnknown = 0,
  kFoundryMicrosoft = 1,
  kFoundryGoogle = 2,
  kFoundryMonotype = 3,
  kFoundryLinotype = 4,
  kFoundrySinoType = 5,
  kFoundryZhongYi = 6,
  kFoundryFounder = 7,
  kFoundryGreatWall = 10,
};

// The foundry of a face: by its OS/2 vendor field, else by its notice text.
Int32 GetFontFoundry(const FT::FreeTypeFace& face);
// GreatWall, ZhongYi, SinoType or Founder anywhere in the text (any case);
// the leftmost match decides.
Int32 FoundryFromNotice(StringRef text);

}  // namespace FontSupport
}  // namespace kyv
