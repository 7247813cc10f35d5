#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/StyleSheet.h"
#include "FontSupport/iFontProvider.h"

// Faces from a web-font server: a root URL under which an index file
// "fonts.json" lists the families offered, each with its faces (a style
// name and the font file's URL, relative to the root). Nothing is fetched
// without a root URL; the fetch goes through the HTTP client for "http:"
// and "https:" URLs and reads local files for "file:" URLs, unless the
// owner installs a fetcher of its own.
namespace kyv::FontSupport {

class WebFontProvider : public iFontProvider, public std::enable_shared_from_this<WebFontProvider> {
public:
  // Fills `out` with the bytes at `url`; false when they cannot be had.
  using Fetcher = std::function<bool(const std::string& url, std::string& out)>;

  struct Face {
    std::string style;
    std::string url;
  };
  struct Family {
    std::string name;
    std::vector<Face> faces;
  };

  // `root`: the root URL, empty for none.
  explicit WebFontProvider(StringRef root = StringRef());
  ~WebFontProvider() override;

  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontDescription& request, UInt32 size,
                                            UInt32 resolution) override;
  StringRef GetName() const override { return StringRef("WebFontProvider"); }

  // Stores the URL; true when it begins with "https:" or "http:", which
  // then becomes the scheme. A changed root drops the catalogue.
  bool SetRootURL(StringRef url);
  const std::string& GetRootURL() const noexcept { return m_root; }
  const char* GetScheme() const noexcept { return m_scheme; }
  void SetFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }

  // Loads the index once (a failed fetch is tried again next time).
  bool LoadCatalogue();
  // The families offered; null until the index is loaded.
  const std::vector<Family>* GetCatalogue() const noexcept { return m_loaded ? &m_families : nullptr; }

  // The fetcher used without one of the owner's.
  static bool DefaultFetch(const std::string& url, std::string& out);

  // The URL (as the sheet writes it) of the rule of the style sheet at
  // sheet_url that answers the request best, or empty: when the sheet
  // cannot be had, does not parse, or its unicode-range does not cover the
  // request. Each sheet is parsed once and kept by its URL; a failed fetch
  // is tried again next time, a sheet that did not parse stays failed.
  // The sheet's symbol ranges become GetSymbolRanges().
  std::string FindCSSFont(const FontDescription& request, const std::string& sheet_url);
  const std::vector<SymbolMappedRange>& GetSymbolRanges() const noexcept { return m_symbolRanges; }
  // The cached entry of a sheet URL, or null.
  const StyleSheetEntry* GetStyleSheet(const std::string& sheet_url) const;

private:
  std::string Resolve(const std::string& relative) const;

  std::string m_root;
  const char* m_scheme = "https:";
  Fetcher m_fetcher;
  bool m_loaded = false;
  bool m_failed = false;
  std::vector<Family> m_families;
  std::map<std::string, StyleSheetEntry> m_styleSheets;
  std::vector<SymbolMappedRange> m_symbolRanges;
};

// The variant the editing engine asks when edited text needs a font.
class TextEditWebFontProvider : public WebFontProvider {
public:
  using WebFontProvider::WebFontProvider;
  StringRef GetName() const override { return StringRef("TextEditWebFontProvider"); }
  // Each family's name, then its faces' style names, then "EndFamily".
  void ListFamilies(std::vector<std::string>& out) const;
};

}  // namespace kyv::FontSupport
