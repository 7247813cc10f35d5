#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FontSupport/CharacterSet.h"
#include "FontSupport/iFontProvider.h"

namespace kyv {
namespace FT {
class FreeTypeLibrary;
}
namespace FontSupport {

// An installed font as fontconfig reports it.
struct SystemFont {
  std::string path;
  UInt32 index = 0;         // face index in a collection
  std::string family;       // first family name
  std::string style;
  UInt32 weight = 500;      // in font support's scale (Regular 500)
  bool italic = false;
  bool monospace = false;
  CharacterSet coverage;    // filled by Match, empty in ListFonts
};

// The result of matching a request against the installed fonts.
struct SystemFontMatch {
  SystemFont font;
  Int32 score = 0;          // lower is better: fontconfig's rank plus penalties
  bool covers_all = false;  // every requested code point is in the font
};

// The installed fonts, found through fontconfig (FcFontSort to rank them for
// a request, FcCharSet for coverage) and opened with FreeType through the
// process-wide library's face cache.
class SystemFontProvider : public iFontProvider {
public:
  // Null library: the process-wide one.
  explicit SystemFontProvider(std::shared_ptr<FT::FreeTypeLibrary> library = nullptr);
  ~SystemFontProvider() override;

  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontDescription& request, UInt32 size,
                                            UInt32 resolution) override;
  std::shared_ptr<FT::FreeTypeFace> GetFaceByName(StringRef family_name, UInt32 size,
                                                  UInt32 resolution) override;
  StringRef GetName() const override { return StringRef("SystemFontProvider"); }

  // The best installed font for the request's family, weight, slant and
  // monospace need that holds the request's coverage and `code_points`.
  // Candidates come in fontconfig's order of preference (which applies the
  // metric aliases: Arial to Liberation Sans and so on); the first one that
  // covers everything wins, else the one that covers the most. Empty when
  // fontconfig knows no font at all.
  std::optional<SystemFontMatch> Match(const FontDescription& request,
                                       const std::vector<UInt32>& code_points = {}) const;
  // Every installed scalable font.
  std::vector<SystemFont> ListFonts() const;
  // The folders fontconfig searches.
  static std::vector<std::string> GetFontFolders();

private:
  std::shared_ptr<FT::FreeTypeLibrary> m_library;
  mutable std::mutex m_lock;
};

// Our weight numbers (Regular 500, Medium 550) to OpenType's and back.
UInt32 WeightToOpenType(UInt32 weight);
UInt32 WeightFromOpenType(UInt32 ot_weight);

}  // namespace FontSupport
}  // namespace kyv
