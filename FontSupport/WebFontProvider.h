#pragma once
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/CharacterSet.h"
#include "FontSupport/StyleSheet.h"
#include "Filters/iDataProvider.h"
#include "FontSupport/iFontProvider.h"

// Faces from a web-font server: a root URL under which an index file
// "fonts.json" lists the families offered, each with its faces (a style
// name and the font file's URL, relative to the root). Without a root of
// its own a provider uses the default root (see DefaultRootURL); the fetch
// goes through the HTTP client for "http:" and "https:" URLs (only once
// downloads are switched on) and reads local files for "file:" URLs,
// unless the owner installs a fetcher of its own.
//
// Faces are made by the FreeType library from a source whose data provider
// is this provider: the font file is fetched when the library first reads
// it, and an equal request later is answered from the library's cache
// when the face cached is one this provider made under its present root.
//
// Settings (read from the environment once, on first use):
//   RASTAVO_WEBFONT_ROOT  the default root URL; unset means
//                         kDefaultRootURL, empty means no default server.
namespace kyv {
class WorkerVar;
}
namespace kyv::FontSupport {
class FontMatcher;
}

namespace kyv::FontSupport {

// One entry of the server's index ("fonts" of "fonts.json"): a style sheet
// (relative to the root), the family-name prefix it serves, its language,
// its kind (0x40 serif, 0x80 monospaced) and the characters it covers.
struct ServerFont {
  std::string css;
  std::string startsWith;
  char lang[8] = {};
  UInt32 flags = 0;
  CharacterSet coverage;
};
struct ServerFontList {
  std::vector<std::unique_ptr<ServerFont>> fonts;
  std::string version = "0.1";
  bool invalid = false;
};

class WebFontProvider : public iFontProvider,
                        public Filters::iDataProvider,
                        public std::enable_shared_from_this<WebFontProvider> {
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

  // `root`: the root URL, empty for the default root.
  explicit WebFontProvider(StringRef root = StringRef());

  // The default server's root: the value of RASTAVO_WEBFONT_ROOT when set,
  // else kDefaultRootURL. Built once for the process.
  static constexpr const char* kDefaultRootURL = "https://webfonts.rastavo.org/webfonts/v2/";
  static const std::string& DefaultRootURL();
  ~WebFontProvider() override;

  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontDescription& request, UInt32 size,
                                            UInt32 resolution) override;
  StringRef GetName() const override { return StringRef("WebFontProvider"); }

  // Stores the URL; true when it begins with "https:" or "http:", which
  // then becomes the scheme. A changed root drops the catalogue, the index,
  // the matcher and the symbol family and ranges chosen from them, and the
  // faces made from the old root's files are no longer served. An empty
  // URL goes back to the default root.
  bool SetRootURL(StringRef url);
  // The root set, or the default root when none is.
  const std::string& GetRootURL() const noexcept { return m_root.empty() ? DefaultRootURL() : m_root; }
  const char* GetScheme() const noexcept { return m_scheme; }
  void SetFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }

  // Loads the index once (a failed fetch is tried again next time).
  bool LoadCatalogue();
  // The families offered; null until the index is loaded.
  const std::vector<Family>* GetCatalogue() const noexcept { return m_loaded ? &m_families : nullptr; }

  // The folder of the provider's cached files: `path` joined with the fixed
  // folder name kCacheFolderName. A folder whose "version.id" does not hold
  // "2.0" is emptied first; the folder is made with its parents and given
  // that version. An empty path cleans the old folder and leaves none;
  // failures leave none either.
  static constexpr const char* kCacheFolderName = "RastavoWebFonts1";
  void SetCacheFolder(StringRef path);
  const std::string& GetCacheFolder() const noexcept { return m_cacheFolder; }
  // Within a path naming the fixed folder, every entry is deleted (the
  // folder stays); elsewhere only entries whose names hold that name.
  static void CleanCacheFolder(StringRef path);

  // The fetcher used without one of the owner's: the process's memory
  // cache, then "file:" URLs (regular files, no larger than a download),
  // then (once some owner switched downloads on) an HTTP GET, whose result
  // the cache keeps.
  static bool DefaultFetch(const std::string& url, std::string& out);
  // Downloads are off for the process until an owner switches them on;
  // nothing switches them off again.
  static void EnableDownloads();
  static bool DownloadsEnabled();
  // The process-wide memory cache: small resources (under 200 KiB, and
  // every ".css" and ".json") by URL, the two large fonts used last, and
  // never more than kMemoryCacheBytes in all, the least recently used
  // going first.
  static constexpr size_t kMemoryCacheBytes = 32u << 20;
  static void AddToMemoryCache(const std::string& url, const std::string& bytes);
  static bool LookupMemoryCache(const std::string& url, std::string& out);

  // The server's index, read with the catalogue; null until then, or when
  // "fonts.json" has no "fonts" list (an index flagged invalid then).
  const ServerFontList* GetIndex() const noexcept { return m_index.get(); }
  // The file matcher built from an index of version 2 or later; null else.
  const FontMatcher* GetMatcher() const noexcept { return m_matcher.get(); }
  // True when the catalogue loads and its index offers at least one style
  // sheet, or its matcher a font.
  bool HasFonts();
  // The style sheet (full URL) for the request: by language, monospace,
  // family prefix, then serif, each accepted only where its coverage
  // covers the request's, else the first entry that covers it; empty for
  // none. Without a usable index, the root's "OpenSans.css".
  std::string ChooseStyleSheet(const FontDescription& request);
  // The full URL of the font file for the request, through the index's
  // style sheets; empty for none or when the catalogue cannot be loaded.
  std::string FindFontFile(const FontDescription& request);
  // The family a symbol font's codes are remapped to, from the entry last
  // chosen; empty for none.
  const std::string& GetSymbolFamily() const noexcept { return m_symbolFamily; }
  // The bytes at a URL as a filter (null when they cannot be had), through
  // a Brotli or LZMA decoder for a path ending ".brotli" or ".lzma". A
  // source name carries a symbol font's family after '#' (see
  // SourceNameFor); that part is not fetched.
  std::unique_ptr<Filters::Filter> GetDataForPath(const char* path) override;
  // Whether the face has every character of the request's coverage
  // (controls, U+200B, U+F8FF and U+FEFF never count against it).
  static bool FaceCoversRequest(FT::FreeTypeFace& face, const FontDescription& request);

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

  // The face source's name for a font URL: the URL, then '#' and the
  // symbol family when the lookup chose symbol ranges.
  std::string SourceNameFor(const std::string& url) const;

private:
  std::string Resolve(const std::string& relative) const;
  // The face from the library for a font URL, with the symbol ranges of the
  // lookup; the library reads the file through GetDataForPath.
  std::shared_ptr<FT::FreeTypeFace> FaceFromSource(const std::string& url, const FontDescription& request, UInt32 size,
                                                   UInt32 resolution);
  bool Fetch(const std::string& url, std::string& out) const;
  void ReadIndex(const kyv::WorkerVar& root);

  std::string m_root;
  const char* m_scheme = "https:";
  Fetcher m_fetcher;
  bool m_loaded = false;
  bool m_failed = false;
  std::vector<Family> m_families;
  std::map<std::string, StyleSheetEntry> m_styleSheets;
  std::vector<SymbolMappedRange> m_symbolRanges;
  std::string m_symbolFamily;
  std::unique_ptr<ServerFontList> m_index;
  std::string m_cacheFolder;
  // The file matcher an index of version 2 or later describes ("fontList").
  std::unique_ptr<FontMatcher> m_matcher;
  // Source names of the faces this provider made since its root was set.
  std::set<std::string> m_ownSources;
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
