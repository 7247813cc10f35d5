#include "FontSupport/WebFontProvider.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <new>
#include <cstring>

#include "Common/Platform/CurlHttp.h"
#include "Common/RefCountedBuffer.h"
#include "Common/WorkerVar.h"
#include "Filters/BrotliDecode.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/LZMADecode.h"
#include "Common/JsonReader.h"
#include "FontSupport/CachedFontProvider.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FontSource.h"
#include "FontSupport/FontMatcher.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"

namespace kyv::FontSupport {
namespace {

// Font files are a few megabytes; anything far larger is not a font.
constexpr UInt64 kMaxDownload = 64u << 20;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Family names compare without case and without spaces, hyphens or
// underscores: "Noto Sans" is "NotoSans".
std::string Folded(StringRef name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[UInt32(i)]);
    if (c == ' ' || c == '-' || c == '_') continue;
    out += char(std::tolower(c));
  }
  return out;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The process's memory cache of fetched resources, the latest used first,
// and the downloads switch.
struct CachedResource {
  std::string url;
  std::shared_ptr<const std::string> bytes;
  bool large = false;  // a font among the few large ones kept
};
struct MemoryCache {
  std::mutex lock;
  std::list<CachedResource> recent;
  std::map<std::string, std::list<CachedResource>::iterator> byURL;
  size_t bytes = 0;
  size_t largeCount = 0;
};
MemoryCache& Cache() {
  static MemoryCache cache;
  return cache;
}
std::atomic<bool> g_downloads{false};

// Resources smaller than this, and every style sheet and index, are kept
// until the cache is full; larger ones only while among the last two used.
constexpr size_t kSmallResource = 204800;
constexpr size_t kRecentFonts = 2;

void Evict(MemoryCache& cache, std::list<CachedResource>::iterator it) {
  cache.bytes -= it->bytes->size();
  if (it->large) --cache.largeCount;
  cache.byURL.erase(it->url);
  cache.recent.erase(it);
}

std::string LowerText(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

WebFontProvider::WebFontProvider(StringRef root) {
  SetRootURL(root);
}

const std::string& WebFontProvider::DefaultRootURL() {
  static const std::string root = [] {
    const char* set = std::getenv("RASTAVO_WEBFONT_ROOT");
    return std::string(set ? set : kDefaultRootURL);
  }();
  return root;
}

WebFontProvider::~WebFontProvider() = default;

bool WebFontProvider::SetRootURL(StringRef url) {
  std::string root = url.ToStdString();
  if (root != m_root) {
    // Nothing of the old server's may be joined onto the new root.
    m_loaded = m_failed = false;
    m_families.clear();
    m_index.reset();
    m_matcher.reset();
    m_symbolFamily.clear();
    m_symbolRanges.clear();
    m_ownSources.clear();
  }
  m_root = std::move(root);
  // The scheme follows the root in use, the default one included.
  const std::string& in_use = GetRootURL();
  if (StartsWith(in_use, "https:")) {
    m_scheme = "https:";
    return !m_root.empty();
  }
  if (StartsWith(in_use, "http:")) {
    m_scheme = "http:";
    return !m_root.empty();
  }
  return false;
}

void WebFontProvider::CleanCacheFolder(StringRef path) {
  const std::string folder = path.ToStdString();
  if (folder.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool own = folder.find(kCacheFolderName) != std::string::npos;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!own && it->path().filename().string().find(kCacheFolderName) == std::string::npos) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

void WebFontProvider::SetCacheFolder(StringRef path) {
  try {
    std::string base = path.ToStdString();
    if (base.empty()) {
      CleanCacheFolder(StringRef(m_cacheFolder.data(), UInt32(m_cacheFolder.size())));
      m_cacheFolder.clear();
      return;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + (base.back() == '/' ? "" : "/") + kCacheFolderName;
    if (folder != m_cacheFolder) {
      CleanCacheFolder(StringRef(m_cacheFolder.data(), UInt32(m_cacheFolder.size())));
      m_cacheFolder = folder;
    }
    const std::string version_file = folder + "/version.id";
    std::string version;
    {
      std::ifstream in(version_file, std::ios::binary);
      if (in) version.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (version != "2.0") CleanCacheFolder(StringRef(folder.data(), UInt32(folder.size())));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
      m_cacheFolder.clear();
      return;
    }
    std::ofstream(version_file, std::ios::binary | std::ios::trunc) << "2.0";
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    m_cacheFolder.clear();
  }
}

void WebFontProvider::EnableDownloads() { g_downloads = true; }
bool WebFontProvider::DownloadsEnabled() { return g_downloads; }

void WebFontProvider::AddToMemoryCache(const std::string& url, const std::string& bytes) {
  MemoryCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  const bool large = bytes.size() >= kSmallResource && !EndsWith(url, ".css") && !EndsWith(url, ".json");
  if (auto found = cache.byURL.find(url); found != cache.byURL.end()) {
    cache.recent.splice(cache.recent.begin(), cache.recent, found->second);
    if (large && found->second->large) return;  // its bytes stay as they were
    Evict(cache, found->second);
  }
  if (bytes.size() > kMemoryCacheBytes) return;
  cache.recent.push_front(CachedResource{url, std::make_shared<const std::string>(bytes), large});
  cache.byURL[url] = cache.recent.begin();
  cache.bytes += bytes.size();
  if (large) ++cache.largeCount;
  // The least recently used go first: large fonts beyond the few kept, then
  // anything while the total is over the cap.
  for (auto it = cache.recent.end(); cache.largeCount > kRecentFonts && it != cache.recent.begin();) {
    --it;
    if (!it->large) continue;
    const auto newer = std::next(it);
    Evict(cache, it);
    it = newer;
  }
  while (cache.bytes > kMemoryCacheBytes) Evict(cache, std::prev(cache.recent.end()));
}

bool WebFontProvider::LookupMemoryCache(const std::string& url, std::string& out) {
  MemoryCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto found = cache.byURL.find(url);
  if (found == cache.byURL.end()) return false;
  cache.recent.splice(cache.recent.begin(), cache.recent, found->second);
  out = *found->second->bytes;
  return true;
}

bool WebFontProvider::DefaultFetch(const std::string& url, std::string& out) {
  if (LookupMemoryCache(url, out)) return true;
  if (StartsWith(url, "file:/")) {
    // Local files are read each time, never cached.
    std::string path = url.substr(5);
    if (StartsWith(path, "//")) path = path.substr(2);
    // Only regular files: a device or a pipe could block the open or never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
      const auto n = static_cast<size_t>(in.gcount());
      if (bytes.size() + n > kMaxDownload) return false;  // a file may grow while read
      bytes.append(chunk, n);
    }
    if (in.bad()) return false;
    out = std::move(bytes);
    return !out.empty();
  }
  if (!DownloadsEnabled() || (!StartsWith(url, "http:") && !StartsWith(url, "https:"))) return false;
  try {
    Common::Platform::CurlHttpExchange exchange;
    exchange.url = url;
    exchange.max_body = kMaxDownload;
    exchange.header_lines.push_back("Cache-Control: max-age=0");
    Common::Platform::PerformCurlExchange(exchange);
    if (exchange.status != 200 || exchange.body_out.empty()) return false;
    out = std::move(exchange.body_out);
    AddToMemoryCache(url, out);
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

bool WebFontProvider::Fetch(const std::string& url, std::string& out) const {
  return m_fetcher ? m_fetcher(url, out) : DefaultFetch(url, out);
}

std::string WebFontProvider::Resolve(const std::string& relative) const {
  if (StartsWith(relative, "file:") && !StartsWith(GetRootURL(), "file:")) return std::string();
  if (relative.find("://") != std::string::npos) return relative;
  if (StartsWith(relative, "//")) return m_scheme + relative;
  std::string root = GetRootURL();
  if (!root.empty() && root.back() != '/') root += '/';
  return root + relative;
}

std::string WebFontProvider::FindCSSFont(const FontDescription& request, const std::string& sheet_url) {
  if (sheet_url.empty()) return std::string();
  auto [it, fresh] = m_styleSheets.try_emplace(sheet_url);
  StyleSheetEntry& entry = it->second;
  if (fresh) entry.m_preferBrotli = true;
  if (entry.m_failed || (!entry.m_text.empty() && entry.m_rules.empty())) return std::string();
  if (entry.m_rules.empty()) {
    std::string text;
    if (!Fetch(sheet_url, text)) return std::string();  // tried again next time
    if (!entry.Parse(StringRef(text))) {
      entry.m_failed = true;
      return std::string();
    }
  }
  if (entry.m_unicodeRanges.TotalCount() > 0 && !entry.m_unicodeRanges.Covers(request.GetCoverage())) {
    return std::string();
  }
  m_symbolRanges = entry.m_symbolRanges;
  const CSSFont* best = entry.Best(request);
  return best ? best->m_url.ToStdString() : std::string();
}

const StyleSheetEntry* WebFontProvider::GetStyleSheet(const std::string& sheet_url) const {
  auto it = m_styleSheets.find(sheet_url);
  return it == m_styleSheets.end() ? nullptr : &it->second;
}

bool WebFontProvider::LoadCatalogue() {
  if (m_loaded) return true;
  if (m_failed || GetRootURL().empty()) return false;
  std::string text;
  if (!Fetch(Resolve("fonts.json"), text)) return false;
  const WorkerVar index = WorkerVar::FromJSON(StringRef(text.data(), text.size()));
  if (!index.AsDictionary()) {
    m_failed = true;
    return false;
  }
  ReadIndex(index);
  // A collection of version 2 or later also describes its files for a matcher.
  if (index.GetMember("fontList").AsArray() && index.GetMember("versionMajor").AsInt() >= 2) {
    try {
      const JsonReader json(StringRef(text.data(), text.size()));
      m_matcher = std::make_unique<FontMatcher>(json);
      if (StartsWith(GetRootURL(), "file:")) {
        // Local folders hold the uncompressed files: "otf" first, then "ttf".
        m_matcher->PreferFormat(StringRef("ttf"));
        m_matcher->PreferFormat(StringRef("otf"));
      }
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      m_matcher.reset();
      m_failed = true;
    }
  }
  const WorkerVar families = index.GetMember("families");
  if (const WorkerVar* list = families.AsArray()) {
    for (UInt32 i = 0; i < list->Size(); ++i) {
      const WorkerVar& entry = list->GetAt(i);
      if (!entry.AsDictionary()) continue;
      Family family;
      family.name = entry.GetMember("name").AsString();
      const WorkerVar faces = entry.GetMember("faces");
      if (const WorkerVar* face_list = faces.AsArray()) {
        for (UInt32 k = 0; k < face_list->Size(); ++k) {
          const WorkerVar& face = face_list->GetAt(k);
          if (!face.AsDictionary()) continue;
          family.faces.push_back({face.GetMember("style").AsString(), face.GetMember("url").AsString()});
        }
      }
      if (!family.name.empty()) m_families.push_back(std::move(family));
    }
  }
  m_loaded = true;
  return true;
}


void WebFontProvider::ReadIndex(const WorkerVar& root) {
  auto list = std::make_unique<ServerFontList>();
  const WorkerVar fonts = root.GetMember("fonts");
  const WorkerVar* array = fonts.AsArray();
  if (!array) {
    list->invalid = true;
  } else {
    for (UInt32 i = 0; i < array->Size(); ++i) {
      const WorkerVar& entry = array->GetAt(i);
      if (!entry.AsDictionary()) {
        list->invalid = true;  // the entries read so far stay
        break;
      }
      auto font = std::make_unique<ServerFont>();
      font->css = entry.GetMember("css").AsString();
      font->startsWith = entry.GetMember("startsWith").AsString();
      const std::string coverage = entry.GetMember("coverage").AsString();
      font->coverage = CharacterSet::FromText(StringRef(coverage.data(), coverage.size()));
      if (entry.GetMember("serif").AsBool()) font->flags |= 0x40;
      if (entry.GetMember("mono").AsBool()) font->flags |= 0x80;
      const std::string lang = entry.GetMember("lang").AsString();
      std::memcpy(font->lang, lang.data(), std::min<size_t>(lang.size(), sizeof(font->lang) - 1));
      list->fonts.push_back(std::move(font));
    }
  }
  m_index = std::move(list);
}

bool WebFontProvider::HasFonts() {
  if (!LoadCatalogue()) return false;
  return (m_index && !m_index->fonts.empty()) || (m_matcher && !m_matcher->GetFonts().empty());
}

std::string WebFontProvider::ChooseStyleSheet(const FontDescription& request) {
  std::string root = GetRootURL();
  if (!m_index || m_index->invalid) return root + "OpenSans.css";
  const auto& fonts = m_index->fonts;
  const CharacterSet& wanted = request.GetCoverage();
  const ServerFont* found = nullptr;
  if (const char* tag = request.GetLanguageTag(); tag && *tag) {
    for (const auto& f : fonts) {
      if (std::strcmp(f->lang, tag) == 0) {
        found = f.get();
        break;
      }
    }
  }
  if (!found && request.HasStyleFlags(kStyleMonospace)) {
    for (const auto& f : fonts) {
      if (f->flags & 0x80) {
        found = f.get();
        break;
      }
    }
  }
  if (!found) {
    const StringRef name = request.GetName();
    const std::string family = name.ToStdString();
    for (const auto& f : fonts) {
      if (!f->startsWith.empty() && StartsWith(family, f->startsWith.c_str())) {
        found = f.get();
        break;
      }
    }
  }
  if (!found && request.HasStyleFlags(kStyleSerif)) {
    for (const auto& f : fonts) {
      if (f->flags & 0x40) found = f.get();  // the last serif entry
    }
  }
  if (found && !found->coverage.Covers(wanted)) found = nullptr;
  if (!found) {
    for (const auto& f : fonts) {
      if (f->coverage.Covers(wanted)) {
        found = f.get();
        break;
      }
    }
  }
  if (!found || found->css.empty()) return std::string();
  if (!found->startsWith.empty()) m_symbolFamily = found->startsWith;
  return root + found->css;
}

std::string WebFontProvider::FindFontFile(const FontDescription& request) {
  if (!LoadCatalogue()) return std::string();
  std::string name;
  if (m_index && !m_index->fonts.empty()) {
    name = FindCSSFont(request, ChooseStyleSheet(request));
  } else if (m_matcher) {
    const SubstituteFont* font = nullptr;
    const std::string& root = GetRootURL();
    name = m_matcher->FindFont(request, StringRef(root.data(), UInt32(root.size())), &font).ToStdString();
    if (font) {
      m_symbolRanges.clear();
      m_symbolFamily.clear();
      const auto [ranges, count] = font->GetRemappedRanges();
      if (count > 0) m_symbolFamily = font->GetFamily().ToStdString();
      for (UInt32 i = 0; i < count; ++i) {
        m_symbolRanges.push_back(SymbolMappedRange{ranges[i].first & 0xFF, ranges[i].count & 0xFF, ranges[i].target});
      }
    }
  } else {
    return std::string();
  }
  if (name.empty()) return name;
  // The server's data may name local files only when the root is itself local.
  if (StartsWith(name, "file:") && !StartsWith(GetRootURL(), "file:")) return std::string();
  if (!StartsWith(name, "/") && !StartsWith(name, "http") && !StartsWith(name, "file:")) {
    std::string root = GetRootURL();
    while (!root.empty() && root.back() == '/') root.pop_back();
    size_t from = 0;
    while (from < name.size() && name[from] == '/') ++from;
    name = root + "/" + name.substr(from);
  }
  if (StartsWith(name, "//")) return m_scheme + name;
  if (StartsWith(name, "/")) {
    // Root-relative: the root's scheme and host, not the scheme alone.
    const size_t host = GetRootURL().find("://");
    if (host == std::string::npos) return std::string();
    const size_t path = GetRootURL().find('/', host + 3);
    return GetRootURL().substr(0, path) + name;
  }
  if (StartsWith(name, "http:")) return m_scheme + name.substr(5);
  return name;
}

std::string WebFontProvider::SourceNameFor(const std::string& url) const {
  if (m_symbolRanges.empty() || m_symbolFamily.empty()) return url;
  return url + "#" + m_symbolFamily;
}

std::unique_ptr<Filters::Filter> WebFontProvider::GetDataForPath(const char* path) {
  std::string url = path ? path : "";
  // A fragment is never part of what is fetched; a source name carries the
  // symbol family there.
  if (const size_t hash = url.find('#'); hash != std::string::npos) url.resize(hash);
  std::string bytes;
  if (url.empty() || !Fetch(url, bytes) || bytes.size() > 0xFFFFFFF0u) return nullptr;
  RefPtr<RefCountedLargeBuffer> buffer = RefCountedLargeBuffer::Create(UInt32(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
  std::unique_ptr<Filters::Filter> plain =
      std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>(buffer), UInt32(bytes.size()));
  if (EndsWith(url, ".brotli")) return std::make_unique<Filters::BrotliDecode>(std::move(plain), 65536);
  if (EndsWith(url, ".lzma")) return std::make_unique<Filters::LZMADecode>(std::move(plain), 16384, nullptr);
  return plain;
}

bool WebFontProvider::FaceCoversRequest(FT::FreeTypeFace& face, const FontDescription& request) {
  for (UInt32 cp : request.GetCoverage().ToCodePoints()) {
    if (cp < 32 || cp == 0x200B || cp == 0xF8FF || cp == 0xFEFF) continue;
    if (!face.GetCoverage().Contains(cp)) return false;
  }
  return true;
}

std::shared_ptr<FT::FreeTypeFace> WebFontProvider::FaceFromSource(const std::string& url, const FontDescription& request,
                                                                  UInt32 size, UInt32 resolution) {
  std::shared_ptr<FT::FreeTypeLibrary> library = FT::GetGlobalLibrary();
  FontSupport::CachedFontProvider* cached = library ? library->GetCachedFontProvider() : nullptr;
  if (!cached || url.empty()) return nullptr;
  std::shared_ptr<WebFontProvider> self = weak_from_this().lock();
  if (!self) throw std::bad_weak_ptr();  // a provider no shared pointer owns cannot hand itself out
  const FT::FontSource source(StringRef(SourceNameFor(url)), std::shared_ptr<Filters::iDataProvider>(self, self.get()));
  SymbolMap map;
  if (!m_symbolRanges.empty()) {
    map.family = m_symbolFamily;
    map.ranges = m_symbolRanges;
  }
  try {
    std::shared_ptr<FT::FreeTypeFace> face =
        cached->GetFaceFromSource(source, request, size, resolution, nullptr, map.ranges.empty() ? nullptr : &map);
    if (face) m_ownSources.insert(face->GetSource().GetName().ToStdString());
    return face;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return nullptr;  // a damaged font: the next provider is asked
  }
}

std::shared_ptr<FT::FreeTypeFace> WebFontProvider::GetFace(const FontDescription& request, UInt32 size,
                                                           UInt32 resolution) {
  if (GetRootURL().empty()) return nullptr;
  std::shared_ptr<FT::FreeTypeLibrary> library = FT::GetGlobalLibrary();
  FontSupport::CachedFontProvider* cached = library ? library->GetCachedFontProvider() : nullptr;
  // A face the library already made for an equal request from one of this
  // provider's files under its present root: nothing fetched. The library
  // answers for every provider and root; their faces are not this one's.
  std::shared_ptr<FT::FreeTypeFace> face = cached ? cached->GetFace(request, size, resolution) : nullptr;
  if (face && m_ownSources.count(face->GetSource().GetName().ToStdString()) == 0) face = nullptr;
  if (!face) {
    if (!LoadCatalogue()) return nullptr;
    // The server's index first: a style sheet's rule, or the matcher, names
    // the file, which the library reads when it makes the face.
    if ((m_index && !m_index->fonts.empty()) || m_matcher) {
      m_symbolRanges.clear();
      m_symbolFamily.clear();
      face = FaceFromSource(FindFontFile(request), request, size, resolution);
    }
  }
  if (face) {
    if (FaceCoversRequest(*face, request)) return face;
    if (cached) cached->ForgetFace(request, size, resolution);
    return nullptr;
  }
  const std::string wanted = Folded(request.GetName());
  const Family* family = nullptr;
  for (const Family& f : m_families) {
    if (Folded(StringRef(f.name.data(), f.name.size())) == wanted) {
      family = &f;
      break;
    }
  }
  if (!family && request.AllowsFallback() && !m_families.empty()) family = &m_families.front();
  if (!family || family->faces.empty()) return nullptr;
  // The face whose style words say the requested weight and slant; else the first.
  const bool bold = request.IsBold(), italic = request.IsItalic();
  const Face* chosen = &family->faces.front();
  for (const Face& face : family->faces) {
    const std::string style = LowerText(face.style);
    const bool face_bold = style.find("bold") != std::string::npos;
    const bool face_italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
    if (face_bold == bold && face_italic == italic) {
      chosen = &face;
      break;
    }
  }
  m_symbolRanges.clear();
  m_symbolFamily.clear();
  face = FaceFromSource(Resolve(chosen->url), request, size, resolution);
  if (face && !FaceCoversRequest(*face, request)) {
    if (cached) cached->ForgetFace(request, size, resolution);
    return nullptr;
  }
  return face;
}

void TextEditWebFontProvider::ListFamilies(std::vector<std::string>& out) const {
  out.clear();
  const std::vector<Family>* catalogue = GetCatalogue();
  if (!catalogue) return;
  for (const Family& family : *catalogue) {
    out.push_back(family.name);
    for (const Face& face : family.faces) out.push_back(face.style);
    out.push_back("EndFamily");
  }
}

}  // namespace kyv::FontSupport
