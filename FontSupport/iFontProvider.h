#pragma once
#include <memory>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace FT {
class FreeTypeFace;
}
namespace FontSupport {
class FontDescription;

// A source of fonts: given a request (family, weight, style, language and the
// code points to cover), which face draws it? Callers ask a list of providers
// in turn; an empty pointer means "nothing here", never an error.
class iFontProvider {
public:
  virtual std::shared_ptr<FT::FreeTypeFace> GetFace(const FontDescription& request, UInt32 size,
                                                    UInt32 resolution) = 0;
  virtual ~iFontProvider() = default;
  // A fixed name identifying the kind of provider.
  virtual StringRef GetName() const = 0;
  virtual std::shared_ptr<FT::FreeTypeFace> GetFaceByName(StringRef family_name, UInt32 size,
                                                          UInt32 resolution) {
    return nullptr;
  }
};

}  // namespace FontSupport
}  // namespace kyv
