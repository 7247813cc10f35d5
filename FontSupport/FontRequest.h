#pragma once
// Font requests as the flow engine makes them: a FontDescription used as the
// question put to font providers, with the few operations the layout lookup
// needs beside the description's own.
#include <string>

#include "FontSupport/FontDescription.h"

namespace kyv {
namespace FontSupport {

using FontRequest = FontDescription;

// The family followed by " Italic" (or " Oblique") when the request is italic.
std::string RequestFullName(const FontRequest& request);
// The readable form used in log lines: family, weight word, slant.
std::string DescribeRequest(const FontRequest& request);
// A copy that asks for no particular code points.
FontRequest WithoutCodePoints(const FontRequest& request);
// Asks for a face of the family itself: no provider may answer with a
// stand-in (the opposite of kAllowFallback).
inline void AskWithoutFallback(FontRequest& request) { request.DisallowFallback(); }


}  // namespace FontSupport
}  // namespace kyv
