#pragma once
// The first handler of every page's chain: passes content through, except
// that a font whose face is missing or lacks characters of the text is
// replaced. Glyph runs are split into pieces drawn with the requested face
// and pieces drawn with a replacement face found through the font
// providers, with the font changes and pen moves between them; the pen ends
// where the unchanged run would have ended. Characters no face can show
// are drawn with the requested face's missing glyph, and the run
// information gets a warning naming the font and the characters.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FontSupport/FontRequest.h"
#include "FontSupport/iFontProvider.h"
#include "Layout/FlowDocument/impl/ContentStream/PassThroughContentHandler.h"

namespace kyv {
namespace Layout {

class ConversionRunInfo;

class FontReplacingContentStream : public PassThroughContentHandler {
public:
  explicit FontReplacingContentStream(iContentHandler* target = nullptr, ConversionRunInfo* run_info = nullptr);
  ~FontReplacingContentStream() override;

  // Replaced by the paginator before each page.
  void SetFontProviders(std::vector<std::shared_ptr<FontSupport::iFontProvider>> providers) {
    m_providers = std::move(providers);
  }

  void SetFont(const FontSupport::FontDescription& request, const TextMetrics& metrics, void* face) override;
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override;

  // The request named after a face: its name followed by the face's family,
  // unless one of the two starts with the other.
  static FontSupport::FontRequest NameAfterFace(const FontSupport::FontRequest& request, StringRef family);

  bool InSubstitution() const { return m_substituting; }
  UInt32 ProviderQueries() const { return m_provider_queries; }

private:
  std::shared_ptr<FT::FreeTypeFace> AskProviders(const FontSupport::FontRequest& request, bool want_covering);
  void Warn(const std::vector<UInt32>& missing);

  ConversionRunInfo* m_run_info;
  std::vector<std::shared_ptr<FontSupport::iFontProvider>> m_providers;
  CharacterSet m_replacement_coverage;
  std::shared_ptr<FT::FreeTypeFace> m_replacement;
  std::map<FontSupport::FontRequest, std::shared_ptr<FT::FreeTypeFace>> m_replacement_cache;
  std::set<FontSupport::FontRequest> m_handled;
  FontSupport::FontRequest m_set_request;
  FontSupport::FontRequest m_replacement_request;
  TextMetrics m_metrics{};
  FT::FreeTypeFace* m_requested_face = nullptr;
  FT::FreeTypeFace* m_face_on_target = nullptr;
  bool m_substituting = false;
  UInt32 m_provider_queries = 0;
  std::set<std::pair<std::string, UInt32>> m_warned;
};

}  // namespace Layout
}  // namespace kyv
