/*
 * Resolves font requests to FreeType faces, either from a chunked container or from fonts embedded
 * in the document. A request is first turned into a container entry or an embedded font, then into
 * a prefixed path, and the shared face cache is asked for that path with the provider itself as
 * data source. GetDataForPath runs the other way: it takes such a path apart and opens the bytes
 * behind it, so path building and path parsing must change together. A provider has to be owned by
 * a shared_ptr before faces are requested from it. Failed lookups give null, not an exception.
 */
#include "Layout/FlowDocument/impl/FontLibraries.h"

#include <cctype>
#include <cstring>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Filters/ChunkedFileContainer.h"
#include "Filters/ExtBufInputFilter.h"
#include "FontSupport/FontMatcher.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/iResourceProvider.h"

namespace kyv {
namespace Layout {

using FontSupport::FontRequest;

namespace {

constexpr char kMetadataEntry[] = "fonts_metadata.json";

// The size test comes first so that memcmp never reads past the end of a shorter text.
bool StartsWith(StringRef text, StringRef prefix) {
  return text.Size() >= prefix.Size() && std::memcmp(text.Data(), prefix.Data(), prefix.Size()) == 0;
}

// Compares the first n characters only: a longer `a` still matches, so "Arial Narrow" equals
// "arial" for n = 5. Callers wanting the whole name check the size themselves.
bool EqualsNoCase(StringRef a, const char* b, UInt32 n) {
  if (a.Size() < n) return false;
  for (UInt32 i = 0; i < n; ++i) {
    // The casts matter: std::tolower is undefined for negative values, which bytes above 127
    // become where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<Filters::Filter> FilterOver(StringRef bytes) {
  if (bytes.IsEmpty()) return nullptr;
  return std::make_unique<Filters::ExtBufInputFilter>(bytes.Data(), bytes.Size());
}

}  // namespace

// ---- PackedFontLibrary ----

PackedFontLibrary::PackedFontLibrary(Filters::ChunkedFileContainer* container,
                                     std::shared_ptr<FT::FreeTypeLibrary> cache)
    : m_container(container), m_cache(std::move(cache)) {
  LoadMetadata();
}

// m_owned is declared before m_container in the class, so it is already built when its pointer is
// taken here; swapping the declarations would break this.
PackedFontLibrary::PackedFontLibrary(const UInt8* bytes, UInt32 length, std::shared_ptr<FT::FreeTypeLibrary> cache)
    : m_owned(std::make_unique<Filters::ChunkedFileContainer>(bytes, length, nullptr)),
      m_container(m_owned.get()),
      m_cache(std::move(cache)) {
  LoadMetadata();
}

// Defined here because the unique_ptr members need the complete container and matcher types, which
// the header only forward declares.
PackedFontLibrary::~PackedFontLibrary() = default;

// Leaving early keeps m_matcher null, which EntryFor takes as the sign to look faces up by full
// name.
void PackedFontLibrary::LoadMetadata() {
  if (m_container == nullptr) return;
  const StringRef text = m_container->GetData(StringRef(kMetadataEntry));
  if (text.IsEmpty()) return;
  JsonReader json{text};
  if (json.HasParseError()) return;
  try {
    m_matcher = std::make_unique<FontSupport::FontMatcher>(json);
  } catch (const Common::Exception&) {
    // A pack with unusable metadata still serves its faces by full name.
    m_matcher.reset();
  }
}

std::string PackedFontLibrary::EntryFor(const FontRequest& request) const {
  if (!m_matcher) return FontSupport::RequestFullName(request);
  const auto url = m_matcher->FindFont(request, StringRef());
  // Copied into a string so that leading slashes can be cut: "/a/b.ttf" becomes "a/b.ttf", the
  // form used as entry name.
  std::string entry(url.Data(), url.Size());
  while (!entry.empty() && entry[0] == '/') entry.erase(0, 1);
  return entry;
}

std::shared_ptr<FT::FreeTypeFace> PackedFontLibrary::LoadEntry(const std::string& entry, const FontRequest& request,
                                                              UInt32 size, UInt32 resolution) {
  if (entry.empty() || !m_cache || m_container == nullptr || !m_container->HasEntry(StringRef(entry))) {
    return nullptr;
  }
  // The prefix is virtual: the same entry "a.ttf" becomes "packed:a.ttf" here and "box:a.ttf" in
  // BoxFontLibrary.
  const std::string path = GetPathPrefix().ToStdString() + entry;
  // Aliasing constructor: the pointer is to the iDataProvider base but shares ownership of the
  // whole library, so whoever keeps it keeps the library alive.
  std::shared_ptr<Filters::iDataProvider> self(shared_from_this(), static_cast<Filters::iDataProvider*>(this));
  try {
    return m_cache->GetFace(FT::FontSource(StringRef(path), self), request, size, resolution, nullptr, nullptr);
  } catch (const Common::Exception&) {
    return nullptr;  // a damaged face in the pack is no face
  }
}

std::shared_ptr<FT::FreeTypeFace> PackedFontLibrary::GetFace(const FontRequest& request, UInt32 size,
                                                             UInt32 resolution) {
  return LoadEntry(EntryFor(request), request, size, resolution);
}

// Bypasses the matcher and any family mapping; the file name doubles as the name in the request.
std::shared_ptr<FT::FreeTypeFace> PackedFontLibrary::GetFaceByName(StringRef file, UInt32 size, UInt32 resolution) {
  if (m_container == nullptr || !m_container->HasEntry(file)) return nullptr;
  FontRequest request;
  request.SetName(file);
  return LoadEntry(file.ToStdString(), request, size, resolution);
}

std::unique_ptr<Filters::Filter> PackedFontLibrary::GetDataForPath(const char* path) {
  if (path == nullptr || m_container == nullptr) return nullptr;
  const StringRef full(path);
  const StringRef prefix = GetPathPrefix();
  // Paths of another prefix are refused: a "box:" path gets null from a "packed:" library.
  if (!StartsWith(full, prefix)) return nullptr;
  return FilterOver(m_container->GetData(full.SubStr(static_cast<Int32>(prefix.Size()))));
}

// ---- PluginFontProvider ----

StringRef PluginFontProvider::MapFamily(StringRef family) {
  // The size test turns the prefix comparison into a whole-name one: "Calibri" is mapped, "Calibri
  // Light" is returned unchanged.
  auto whole = [&](const char* name) {
    const UInt32 n = static_cast<UInt32>(std::strlen(name));
    return family.Size() == n && EqualsNoCase(family, name, n);
  };
  if (EqualsNoCase(family, "Arial", 5)) return StringRef("Liberation Sans");
  if (whole("Calibri")) return StringRef("Open Sans");
  if (whole("Verdana") || whole("Tahoma")) return StringRef("DejaVu Sans");
  if (whole("Georgia") || whole("Cambria")) return StringRef("Caladea");
  if (whole("Garamond")) return StringRef("EB Garamond 12");
  if (EqualsNoCase(family, "Comic", 5)) return StringRef("Comic Neue");
  if (EqualsNoCase(family, "WingDing", 8)) return StringRef("OpenSymbol");
  return family;
}

std::shared_ptr<FT::FreeTypeFace> PluginFontProvider::GetFace(const FontRequest& request, UInt32 size,
                                                              UInt32 resolution) {
  FontRequest copy(request);
  // MapFamily may return a view of the request's own name; the local string holds the characters
  // until the lookup has returned.
  const std::string mapped = MapFamily(request.GetName()).ToStdString();
  copy.SetName(StringRef(mapped));
  return PackedFontLibrary::GetFace(copy, size, resolution);
}

// ---- EmbeddedFontProvider ----

EmbeddedFontProvider::EmbeddedFontProvider(const iResourceProvider* resources,
                                           std::shared_ptr<FT::FreeTypeLibrary> cache)
    : m_resources(resources), m_cache(std::move(cache)) {}

// The comma is written even without style letters, since ParsePath splits there. Family "Foo" at
// weight 700 in italic gives "embed:Foo,bi", at weight 400 upright "embed:Foo,".
std::string EmbeddedFontProvider::MakePath(const FontRequest& request) {
  std::string path = "embed:" + request.GetName().ToStdString() + ",";
  if (request.GetWeight() > 699) path += "b";
  if (request.IsItalic()) path += "i";
  return path;
}

// `out` is left untouched when the prefix is missing. Without a comma the whole rest is the
// family, neither bold nor italic.
bool EmbeddedFontProvider::ParsePath(StringRef path, ParsedPath& out) {
  const StringRef prefix("embed:");
  if (!StartsWith(path, prefix)) return false;
  std::string rest = path.SubStr(static_cast<Int32>(prefix.Size())).ToStdString();
  // The family may itself hold commas: the style letters follow the last one.
  const size_t comma = rest.rfind(',');
  std::string letters;
  if (comma != std::string::npos) {
    letters = rest.substr(comma + 1);
    rest.resize(comma);
  }
  out = ParsedPath();
  // Letters are taken from the end, the reverse of how MakePath appends them: "bi" loses its "i"
  // first, and only then is "b" last. Testing for "b" first would miss bold in "bi".
  if (!letters.empty() && letters.back() == 'i') {
    out.italic = true;
    letters.pop_back();
  }
  if (!letters.empty() && letters.back() == 'b') {
    out.bold = true;
    letters.pop_back();
  }
  out.family = rest;
  return true;
}

std::shared_ptr<FT::FreeTypeFace> EmbeddedFontProvider::GetFace(const FontRequest& request, UInt32 size,
                                                                UInt32 resolution) {
  if (m_resources == nullptr || !m_cache) return nullptr;
  const EmbeddedFont* font = m_resources->FindEmbeddedFont(request.GetName(), request.IsBold(), request.IsItalic());
  // Checked before the cache is involved, so a family the document doesn't embed yields null at
  // once.
  if (font == nullptr || !font->HasData()) return nullptr;
  const std::string path = MakePath(request);
  // Throws std::bad_weak_ptr when the provider is not held by a shared owner.
  std::shared_ptr<EmbeddedFontProvider> strong = shared_from_this();
  std::shared_ptr<Filters::iDataProvider> self(strong, static_cast<Filters::iDataProvider*>(this));
  try {
    return m_cache->GetFace(FT::FontSource(StringRef(path), self), request, size, resolution, nullptr, nullptr);
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

std::unique_ptr<Filters::Filter> EmbeddedFontProvider::GetDataForPath(const char* path) {
  if (path == nullptr || m_resources == nullptr) return nullptr;
  ParsedPath parsed;
  if (!ParsePath(StringRef(path), parsed)) return nullptr;
  // The font is looked up afresh from the parsed path; no pointer from GetFace is kept between the
  // calls.
  const EmbeddedFont* font = m_resources->FindEmbeddedFont(StringRef(parsed.family), parsed.bold, parsed.italic);
  if (font == nullptr || !font->HasData()) return nullptr;
  return FilterOver(StringRef(reinterpret_cast<const char*>(font->data->data()),
                              static_cast<UInt32>(font->data->size())));
}

}  // namespace Layout
}  // namespace kyv
