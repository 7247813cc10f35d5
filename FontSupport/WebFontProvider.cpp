#include "FontSupport/WebFontProvider.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>

#include "Common/Platform/CurlHttp.h"
#include "Common/WorkerVar.h"
#include "FontSupport/FontDescription.h"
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

std::string LowerText(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

WebFontProvider::WebFontProvider(StringRef root) {
  if (!root.empty()) SetRootURL(root);
}

WebFontProvider::~WebFontProvider() = default;

bool WebFontProvider::SetRootURL(StringRef url) {
  std::string root = url.ToStdString();
  if (root != m_root) {
    m_loaded = m_failed = false;
    m_families.clear();
  }
  m_root = std::move(root);
  if (StartsWith(m_root, "https:")) {
    m_scheme = "https:";
    return true;
  }
  if (StartsWith(m_root, "http:")) {
    m_scheme = "http:";
    return true;
  }
  return false;
}

bool WebFontProvider::DefaultFetch(const std::string& url, std::string& out) {
  if (StartsWith(url, "file://")) {
    std::ifstream in(url.substr(7), std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return out.size() <= kMaxDownload;
  }
  if (!StartsWith(url, "http:") && !StartsWith(url, "https:")) return false;
  try {
    Common::Platform::CurlHttpExchange exchange;
    exchange.url = url;
    exchange.max_body = kMaxDownload;
    Common::Platform::PerformCurlExchange(exchange);
    if (exchange.status != 200) return false;
    out = std::move(exchange.body_out);
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

std::string WebFontProvider::Resolve(const std::string& relative) const {
  if (relative.find("://") != std::string::npos) return relative;
  if (StartsWith(relative, "//")) return m_scheme + relative;
  std::string root = m_root;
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
    const Fetcher& fetch = m_fetcher ? m_fetcher : Fetcher(&WebFontProvider::DefaultFetch);
    if (!fetch(sheet_url, text)) return std::string();  // tried again next time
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
  if (m_failed || m_root.empty()) return false;
  std::string text;
  const Fetcher& fetch = m_fetcher ? m_fetcher : Fetcher(&WebFontProvider::DefaultFetch);
  if (!fetch(Resolve("fonts.json"), text)) return false;
  const WorkerVar index = WorkerVar::FromJSON(StringRef(text.data(), text.size()));
  if (!index.AsDictionary()) {
    m_failed = true;
    return false;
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

std::shared_ptr<FT::FreeTypeFace> WebFontProvider::GetFace(const FontDescription& request, UInt32 size,
                                                           UInt32 resolution) {
  if (m_root.empty() || !LoadCatalogue()) return nullptr;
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
  std::string bytes;
  const Fetcher& fetch = m_fetcher ? m_fetcher : Fetcher(&WebFontProvider::DefaultFetch);
  if (!fetch(Resolve(chosen->url), bytes) || bytes.empty()) return nullptr;
  std::shared_ptr<FT::FreeTypeLibrary> library = FT::GetGlobalLibrary();
  if (!library) return nullptr;
  try {
    return library->OpenFaceFromMemory(reinterpret_cast<const UInt8*>(bytes.data()), UInt32(bytes.size()),
                                       StringRef(), Int32(size) * 64, resolution);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return nullptr;
  }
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
