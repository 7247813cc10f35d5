#pragma once
#include "Common/Exception.h"

namespace kyv {
namespace FT {

// A FreeType call failed. The message is "FreeType error: " and FreeType's own
// description of the error; the error code is FreeType's error number and the
// function name is empty.
class FreeTypeException : public Common::Exception {
public:
  FreeTypeException(const char* condition, const char* file, Int32 line, Int32 ft_error);
  FreeTypeException(const FreeTypeException&) = default;
};

// FreeType's description of an error code ("unknown error" when it has none).
const char* FreeTypeErrorText(Int32 ft_error);

}  // namespace FT
}  // namespace kyv
