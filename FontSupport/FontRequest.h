#pragma once
// Font requests as the flow engine makes them: a FontDescription used as the
// question put to font providers, with the few operations the layout lookup
// needs beside the description's own.
#include <string>

#include "FontSupport/FontDescription.h"

namespace kyv {
namespace FT {
class FreeTypeFace;
}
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

// A face that only stands in for the requested family: its family name is
// neither the request's nor starts with it (case ignored). An empty request
// family accepts any face.
bool IsSubstituteFace(const FT::FreeTypeFace& face, const FontRequest& request);
// The face's glyph for a code point through FreeType's character map, 0
// when the face has none (the coverage test the shaping relies on).
UInt32 FaceGlyphFor(const FT::FreeTypeFace& face, UInt32 cp);

}  // namespace FontSupport
}  // namespace kyv
