#pragma once
// The font providers the flow engine brings beside the system fonts: faces
// embedded in the flow document, font packs stored in a chunked container
// (the plain pack, the box pack that is also the last resort, the plug-in
// pack with its table of metric-compatible families). Every provider loads
// its faces through the FreeType library's face cache and is itself the data
// provider of those faces ("embed:", "packed:" and "box:" paths), so font
// bytes are never copied out of the container or the document.
#include <memory>
#include <string>

#include "Filters/iDataProvider.h"
#include "FontSupport/FontRequest.h"
#include "FontSupport/iFontProvider.h"

namespace kyv {
namespace FT {
class FreeTypeLibrary;
}
namespace Filters {
class ChunkedFileContainer;
}
namespace FontSupport {
class FontMatcher;
}

namespace Layout {

class iResourceProvider;

class PackedFontLibrary : public FontSupport::iFontProvider,
                          public Filters::iDataProvider,
                          public std::enable_shared_from_this<PackedFontLibrary> {
public:
  // Over a container the caller keeps alive.
  PackedFontLibrary(Filters::ChunkedFileContainer* container, std::shared_ptr<FT::FreeTypeLibrary> cache);
  // Over container bytes the caller keeps alive. Damaged bytes throw the
  // container's exception.
  PackedFontLibrary(const UInt8* bytes, UInt32 length, std::shared_ptr<FT::FreeTypeLibrary> cache);
  ~PackedFontLibrary() override;

  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontRequest& request, UInt32 size,
                                            UInt32 resolution) override;
  StringRef GetName() const override { return StringRef("PackedFontLibrary"); }
  // A face by its entry name.
  std::shared_ptr<FT::FreeTypeFace> GetFaceByName(StringRef file, UInt32 size, UInt32 resolution) override;
  std::unique_ptr<Filters::Filter> GetDataForPath(const char* path) override;

  virtual StringRef GetPathPrefix() const { return StringRef("packed:"); }
  Filters::ChunkedFileContainer* GetContainer() const { return m_container; }
  bool HasMatcher() const { return m_matcher != nullptr; }
  // The entry the library would load for the request ("" when none).
  std::string EntryFor(const FontSupport::FontRequest& request) const;

protected:
  std::shared_ptr<FT::FreeTypeFace> LoadEntry(const std::string& entry, const FontSupport::FontRequest& request,
                                              UInt32 size, UInt32 resolution);

private:
  void LoadMetadata();

  std::unique_ptr<Filters::ChunkedFileContainer> m_owned;
  Filters::ChunkedFileContainer* m_container = nullptr;
  std::shared_ptr<FT::FreeTypeLibrary> m_cache;
  std::unique_ptr<FontSupport::FontMatcher> m_matcher;
};

// A packed library that also serves as the last resort of the lookup.
class BoxFontLibrary : public PackedFontLibrary {
public:
  using PackedFontLibrary::PackedFontLibrary;
  StringRef GetName() const override { return StringRef("BoxFontLibrary"); }
  StringRef GetPathPrefix() const override { return StringRef("box:"); }
};

// A packed library answering requests for common proprietary families with
// metric-compatible free ones.
class PluginFontProvider : public PackedFontLibrary {
public:
  using PackedFontLibrary::PackedFontLibrary;
  StringRef GetName() const override { return StringRef("PluginFontProvider"); }
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontRequest& request, UInt32 size,
                                            UInt32 resolution) override;
  // The family the plug-in pack serves for a requested one (case ignored).
  static StringRef MapFamily(StringRef family);
};

class EmbeddedFontProvider : public FontSupport::iFontProvider,
                             public Filters::iDataProvider,
                             public std::enable_shared_from_this<EmbeddedFontProvider> {
public:
  // The resources must outlive the provider.
  EmbeddedFontProvider(const iResourceProvider* resources, std::shared_ptr<FT::FreeTypeLibrary> cache);
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontRequest& request, UInt32 size,
                                            UInt32 resolution) override;
  StringRef GetName() const override { return StringRef("EmbeddedFontProvider"); }
  std::unique_ptr<Filters::Filter> GetDataForPath(const char* path) override;

  // "embed:" + family + "," + "b" for bold + "i" for italic.
  static std::string MakePath(const FontSupport::FontRequest& request);
  struct ParsedPath {
    std::string family;
    bool bold = false;
    bool italic = false;
  };
  // False when the path is not an embedded-font path.
  static bool ParsePath(StringRef path, ParsedPath& out);

private:
  const iResourceProvider* m_resources;
  std::shared_ptr<FT::FreeTypeLibrary> m_cache;
};

}  // namespace Layout
}  // namespace kyv
