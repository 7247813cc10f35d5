// The font side of the pagination context: its providers, their order and
// the cached lookup.
#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Common/NumberFormat.h"
#include "Filters/ChunkedFileContainer.h"
#include "FontSupport/CachedFontProvider.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SystemFontProvider.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/FontLibraries.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {

using FontSupport::FontRequest;

// ---- FontLookupCache ----

FontLookupCache::State FontLookupCache::Find(const FontRequest& request) {
  // New records gather unsorted in m_recent and are merged here once there are more than
  // kMaxRecent, so Add stays cheap and the linear scan below stays bounded. The sort is stable: of
  // two equal requests the one added first stays in front, and the lower_bound below lands on it.
  if (m_recent.size() > kMaxRecent) {
    for (Record& r : m_recent) m_sorted.push_back(std::move(r));
    m_recent.clear();
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const Record& a, const Record& b) { return a.request < b.request; });
  }
  auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), request,
                             [](const Record& r, const FontRequest& q) { return r.request < q; });
  // lower_bound gives the first record not less than the request; the second test rules out one
  // that is greater.
  if (it != m_sorted.end() && !(request < it->request)) return it->state;
  for (const Record& r : m_recent) {
    if (r.request == request) return r.state;
  }
  return kUnknown;
}

void FontLookupCache::Add(const FontRequest& request, State state) { m_recent.push_back(Record{state, request}); }

// ---- Providers ----

namespace {

bool NameIs(StringRef name, const char* wanted) {
  const UInt32 n = static_cast<UInt32>(std::strlen(wanted));
  return name.Size() == n && std::memcmp(name.Data(), wanted, n) == 0;
}

bool IsExcluded(const std::vector<StringRef>& excluded, StringRef name) {
  for (StringRef e : excluded) {
    if (e.Size() == name.Size() && std::memcmp(e.Data(), name.Data(), name.Size()) == 0) return true;
  }
  return false;
}

// The installed fonts under the name the log leaves out: what fontconfig
// gives is what the system has, not a stand-in worth reporting.
class SystemCachedFontProvider : public FontSupport::iFontProvider {
public:
  explicit SystemCachedFontProvider(std::shared_ptr<FT::FreeTypeLibrary> library) : m_system(std::move(library)) {}
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontRequest& request, UInt32 size, UInt32 resolution) override {
    try {
      return m_system.GetFace(request, size, resolution);
    } catch (const Common::Exception&) {
      return nullptr;  // an installed file FreeType cannot open serves nothing
    }
  }
  StringRef GetName() const override { return StringRef("CachedFontProvider"); }

private:
  FontSupport::SystemFontProvider m_system;
};

}  // namespace

// Rebuilds the provider list from nothing. Its order is the order in which GetFontFace asks: the
// face cache's own provider first, then embedded, packed and box fonts, and the installed fonts
// last. m_face_cache has to be set before the rest, since the providers are constructed with it.
void PaginationContextCore::SetUpFonts(const PaginationFontOptions& options,
                                       std::shared_ptr<FT::FreeTypeLibrary> cache) {
  m_face_cache = cache ? std::move(cache) : FT::GetGlobalLibrary();
  m_font_providers.clear();
  // Without this, a box library from an earlier set-up would go on serving BoxFallback when the
  // new options name none.
  m_box_library.reset();
  // The face cache's own provider, which owns nothing: a non-owning handle.
  if (FontSupport::iFontProvider* cached = m_face_cache->GetCachedFontProvider()) {
    // The aliasing constructor points at the provider but shares the reference count of
    // m_face_cache, so the library lives at least as long as this entry.
    m_font_providers.push_back(std::shared_ptr<FontSupport::iFontProvider>(m_face_cache, cached));
  }
  m_font_providers.push_back(std::make_shared<EmbeddedFontProvider>(options.resources, m_face_cache));
  if (options.packed_container != nullptr) {
    m_font_providers.push_back(std::make_shared<PackedFontLibrary>(options.packed_container, m_face_cache));
  }
  if (options.packed_bytes != nullptr) {
    m_font_providers.push_back(
        std::make_shared<PackedFontLibrary>(options.packed_bytes, options.packed_length, m_face_cache));
  }
  // One box library at most is made, and a container wins over bytes, while the packed fonts above
  // may come from both sources at once. It is kept in m_box_library as well as in the list because
  // BoxFallback asks it directly.
  if (options.box_container != nullptr) {
    m_box_library = std::make_shared<BoxFontLibrary>(options.box_container, m_face_cache);
  } else if (options.box_bytes != nullptr) {
    m_box_library = std::make_shared<BoxFontLibrary>(options.box_bytes, options.box_length, m_face_cache);
  }
  if (m_box_library) m_font_providers.push_back(m_box_library);
  if (options.system_fonts) AddFontProvider(std::make_shared<SystemCachedFontProvider>(m_face_cache));
}

void PaginationContextCore::AddFontProvider(std::shared_ptr<FontSupport::iFontProvider> provider) {
  m_font_providers.push_back(std::move(provider));
  CheckProviderOrder();
}

// Keeps the box fonts ahead of the web fonts. With the web provider at index 1 and the box library
// at 3 the two trade places and the provider at 2 stays; a web provider already behind the box
// library is left alone. An index of -1 means the provider is not in the list.
void PaginationContextCore::CheckProviderOrder() {
  m_provider_order_flag = 1;
  Int64 box = -1;
  Int64 web = -1;
  for (size_t i = 0; i < m_font_providers.size(); ++i) {
    if (!m_font_providers[i]) continue;
    const StringRef name = m_font_providers[i]->GetName();
    if (NameIs(name, "BoxFontLibrary")) box = static_cast<Int64>(i);
    if (NameIs(name, "WebFontProvider")) web = static_cast<Int64>(i);
  }
  if (box >= 0 && web >= 0 && web < box) std::swap(m_font_providers[box], m_font_providers[web]);
}

// Looks for a box entry under the request's full name, for a request the provider list did not
// serve or one the cache remembers as found this way. Null when there is no container or no such
// entry.
std::shared_ptr<FT::FreeTypeFace> PaginationContextCore::BoxFallback(const FontRequest& request, UInt32 size,
                                                                     UInt32 resolution) {
  if (!m_box_library || m_box_library->GetContainer() == nullptr) return nullptr;
  Filters::ChunkedFileContainer& container = *m_box_library->GetContainer();
  const std::string full = FontSupport::RequestFullName(request);
  if (!container.HasEntry(StringRef(full))) return nullptr;
  const StringRef family = request.GetName();
  if (!(family == StringRef(full)) && container.HasEntry(family)) {
    // The style is cleared on a copy, so the caller's request stays as it was.
    FontRequest plain(request);
    plain.ClearStyle();
    // The plain family serves the request itself: the fallback has nothing
    // to add.
    if (m_box_library->GetFace(plain, size, resolution)) return nullptr;
  }
  return m_box_library->GetFace(FontSupport::WithoutCodePoints(request), size, resolution);
}

// Asks the lookup cache, then the providers in list order, then BoxFallback. The cache remembers
// misses and box fallbacks; a face that a provider gives is not recorded here.
std::shared_ptr<FT::FreeTypeFace> PaginationContextCore::GetFontFace(const FontRequest& request, UInt32 size,
                                                                     UInt32 resolution,
                                                                     const std::vector<StringRef>& excluded) {
  const bool skip_box = IsExcluded(excluded, StringRef("BoxFontLibrary"));
  std::shared_ptr<FT::FreeTypeFace> face;
  StringRef found_by;
  switch (m_font_lookup_cache.Find(request)) {
    case FontLookupCache::kFoundThroughBox:
      // The box library is where this request was found before, so excluding it ends the lookup.
      // When it is allowed but gives no face this time, the provider search below still runs.
      if (skip_box) return nullptr;
      face = BoxFallback(request, size, resolution);
      found_by = StringRef("BoxFontLibrary");
      break;
    case FontLookupCache::kMissingBoxExcluded:
      // A miss noted while the box library was excluded says nothing about that library, so it is
      // final only if the library is excluded again; otherwise the full search runs.
      if (skip_box) return nullptr;
      break;
    case FontLookupCache::kMissing:
      return nullptr;
    default:
      break;
  }
  if (!face) {
    for (size_t i = 0; i < m_font_providers.size(); ++i) {
      if (!m_font_providers[i]) {
        throw LayoutAssertException("m_font_providers[i]", __LINE__, "Layout/FlowDocument/impl/PaginationContext",
                                    "kyv::Layout::PaginationContextCore::GetFontFace", "m_font_providers[i]", 0);
      }
      const StringRef name = m_font_providers[i]->GetName();
      if (IsExcluded(excluded, name)) continue;
      // Set before the attempt; the loop ends at the first face, so the name left here is that of
      // the provider that gave it.
      found_by = name;
      try {
        face = m_font_providers[i]->GetFace(request, size, resolution);
      } catch (const Common::Exception&) {
        // A face FreeType refuses (damaged data, a size it does not take)
        // is no face: the text keeps its fallback metrics.
        face.reset();
      }
      if (face) break;
    }
  }
  if (!face && m_box_library && !skip_box && request.AllowsFallback()) {
    face = BoxFallback(request, size, resolution);
    if (face) {
      m_font_lookup_cache.Add(request, FontLookupCache::kFoundThroughBox);
      found_by = StringRef("BoxFontLibrary");
    }
  }
  if (!face) {
    m_font_lookup_cache.Add(request, skip_box ? FontLookupCache::kMissingBoxExcluded : FontLookupCache::kMissing);
    return nullptr;
  }
  // SystemCachedFontProvider answers to the second of these names, which keeps installed fonts out
  // of the list. The size is in 64ths of a point: 768 is reported as 12.
  if (m_run_info != nullptr && !NameIs(found_by, "CachedFontFinder") && !NameIs(found_by, "CachedFontProvider")) {
    m_run_info->AppendToList(StringRef("fonts"), "found " + FontSupport::DescribeRequest(request) + " " +
                                                     FormatDouble(size / 64.0) + "pt using the " +
                                                     found_by.ToStdString());
  }
  return face;
}

bool PaginationCtx::SetTextStyle(const iTextStyle& style, bool force) { return m_core->Text().SetTextStyle(style, force); }

ShapedText PaginationCtx::ShapeText(StringRef text, Int32 offset, bool allow_fallback, Int32 direction) {
  return m_core->Text().ShapeText(text, offset, allow_fallback, direction);
}

Int32 PaginationCtx::BaselineShift() { return m_core->Text().BaselineShift(); }

TextContext& PaginationContextCore::Text() {
  // Made on first use and then shared by the callers of this context, so a text style set by one
  // stays in force for the next.
  if (!m_text) m_text = std::make_unique<TextContext>(*this);
  return *m_text;
}

}  // namespace Layout
}  // namespace kyv
