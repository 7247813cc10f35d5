#include "FontSupport/FontRequest.h"

#include <cctype>

#include "FontSupport/FreeTypeFace.h"

namespace kyv {
namespace FontSupport {

namespace {

bool StartsWithNoCase(StringRef text, StringRef prefix) {
  if (prefix.Size() > text.Size()) return false;
  for (UInt32 i = 0; i < prefix.Size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string RequestFullName(const FontRequest& request) {
  std::string name = request.GetName().ToStdString();
  if (request.IsItalic()) name += (request.m_slant_flags & 1) ? " Oblique" : " Italic";
  return name;
}

std::string DescribeRequest(const FontRequest& request) {
  const auto display = request.GetDisplayName();
  return std::string(display.Data(), display.Size());
}

FontRequest WithoutCodePoints(const FontRequest& request) {
  FontRequest copy(request);
  copy.ClearCoverage();
  return copy;
}

bool IsSubstituteFace(const FT::FreeTypeFace& face, const FontRequest& request) {
  const StringRef wanted = request.GetName();
  if (wanted.IsEmpty()) return false;
  const std::string family = face.GetFamilyName();
  return !StartsWithNoCase(StringRef(family), wanted) && !StartsWithNoCase(wanted, StringRef(family));
}

UInt32 FaceGlyphFor(const FT::FreeTypeFace& face, UInt32 cp) { return face.GetGlyphIndex(cp); }

}  // namespace FontSupport
}  // namespace kyv
