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
  // Lower is better: from Match, fontconfig's rank plus penalties; from
  // Rank, the mismatch (the maximum score less the face's), 0 when perfect.
  Int32 score = 0;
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
  // The installed font chosen by the substitution ranking: every face
  // fontconfig lists is scored by name, italic, weight and code point
  // coverage (SubstitutionWeights), the search widening from the requested
  // family (with the families fontconfig offers as its metric aliases) to
  // every installed face, then to the face fontconfig itself would use for a
  // name in a non-Latin script, then to Arial and Arial Unicode MS (or Arial
  // Black for a black weight), again through their aliases. A face with a
  // perfect score ends the search. Without a face that covers every code
  // point the best partial one is returned (covers_all false); empty when
  // no face can win at all. `layout` selects the layout engine's weights.
  std::optional<SystemFontMatch> Rank(const FontDescription& request, const std::vector<UInt32>& code_points,
                                      bool layout = false) const;
  // Every installed scalable font.
  std::vector<SystemFont> ListFonts() const;
  // Whether an installed face is of `family`, or of a family fontconfig
  // binds to it as its metric alias.
  static bool HasFamily(const std::string& family);
  // The folders fontconfig searches.
  static std::vector<std::string> GetFontFolders();
  // The configuration files fontconfig read.
  static std::vector<std::string> GetConfigurationFiles();

private:
  std::shared_ptr<FT::FreeTypeLibrary> m_library;
  mutable std::mutex m_lock;
};

// The weights of the substitution ranking: italic, weight, three parts of the
// name and coverage. The maximum score is their sum.
struct SubstitutionWeights {
  Int32 italic, weight, name_words, name_similarity, name_run, coverage;
  Int32 Max() const { return italic + weight + name_words + name_similarity + name_run + coverage; }
  Int32 Name() const { return name_words + name_similarity + name_run; }
};
constexpr SubstitutionWeights kPdfSubstitutionWeights{1401, 2000, 400, 200, 400, 16384};
constexpr SubstitutionWeights kLayoutSubstitutionWeights{901, 900, 400, 200, 400, 16384};

// The name part of the ranking for an installed family against the wanted
// one (both as the ranking spells them): all three name weights when the two
// are the same name but for spaces, "+", "-", case and a shared leading
// "Adobe"; otherwise, when other families are allowed and both or neither
// are symbol fonts, a similarity share of them (possibly 0); else -1: the
// face cannot stand in for the name at all.
Int32 SubstitutionNameScore(const std::string& candidate, const std::string& wanted, bool allow_others,
                            const SubstitutionWeights& weights);
// The wanted family as the ranking looks for it: an empty name is Arial, the
// Times names are Times New Roman, and a few names written without their
// spaces get them back.
std::string SubstitutionFamily(const std::string& name);
// The numeric weight (100 to 900) the ranking compares for a weight code.
Int32 SubstitutionWeight(UInt16 weight_code);

// Our weight numbers (Regular 500, Medium 550) to OpenType's and back.
UInt32 WeightToOpenType(UInt32 weight);
UInt32 WeightFromOpenType(UInt32 ot_weight);

}  // namespace FontSupport
}  // namespace kyv
