#include "FontSupport/FreeTypeException.h"

#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kyv {
namespace FT {

namespace {

// FreeType builds without its error strings on most distributions, so the
// table is taken from its error list here.
struct ErrorText {
  int code;
  const char* text;
};

#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
const ErrorText kErrorTexts[] =
#include FT_ERRORS_H

}  // namespace

const char* FreeTypeErrorText(Int32 ft_error) {
  for (const ErrorText* e = kErrorTexts; e->text != nullptr; ++e) {
    if (e->code == (ft_error & 0xFF)) return e->text;
  }
  return "unknown error";
}

FreeTypeException::FreeTypeException(const char* condition, const char* file, Int32 line,
                                     Int32 ft_error)
    : Common::Exception(condition, line, file, "",
                        (std::string("FreeType error: ") + FreeTypeErrorText(ft_error)).c_str(),
                        ft_error) {}

}  // namespace FT
}  // namespace kyv
