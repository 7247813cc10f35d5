#pragma once
// Where the image provider reads its images: one image file or a folder of
// images, a ZIP package of images, a single image stream or a multi-page
// TIFF stream. A source lists its images as path entries, opens and measures
// an entry, and hands out the data provider through which an image element
// fetches its bytes when it is drawn.
//
// Reads stay where the caller pointed: a folder gives only the regular files
// directly inside it (a link counts only when it leads to a file in the same
// folder); ZIP entry names are never used as file paths, unsafe names are
// skipped and each entry is read at most kMaxEntryBytes bytes and at most
// kMaxCompressionRatio times its stored size; a TIFF file gives at most
// kMaxTiffPages pages.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace Filters {
class Filter;
class iDataProvider;
namespace zip {
class ZipFile;
}
}  // namespace Filters
namespace Layout {

class Images2FlowConverter;

// One image of a source.
struct ImagePathEntry {
  // A file path, a ZIP entry name, or empty for stream sources.
  UString path;
  // The page within a multi-page file.
  Int32 page = 0;
  // The entry is one page of a multi-page file.
  bool part = false;
};

// The pixel size of an entry (-1 by -1 when it cannot be read), its rotation
// in degrees and two mirror flags.
struct ImagePartSize {
  Int32 width = -1;
  Int32 height = -1;
  double rotation = 0;
  bool mirror_horizontal = false;
  bool mirror_vertical = false;
};

class ImagesTarget {
public:
  static constexpr UInt64 kMaxEntryBytes = UInt64(256) << 20;
  static constexpr UInt64 kMaxCompressionRatio = 1100;
  static constexpr Int32 kMaxTiffPages = 10000;
  static constexpr UInt32 kMaxZipImages = 100000;

  enum Kind : Int32 { eZip = 0, eFileOrFolder = 1, eImageStream = 2, eTiffStream = 3 };

  virtual ~ImagesTarget();
  // The entry's bytes as a new input filter, or null.
  virtual std::unique_ptr<Filters::Filter> GetPartStream(const ImagePathEntry& entry) = 0;
  virtual std::vector<ImagePathEntry> GetImagePaths() = 0;
  virtual Int32 GetKind() const = 0;
  // The provider an image element reads the entry through, or null; the
  // source keeps a reference.
  virtual std::shared_ptr<Filters::iDataProvider> GetDataProvider(const ImagePathEntry& entry) = 0;
  virtual bool UsingFilter() const { return m_has_stream && m_stream != nullptr; }
  // Only the stream sources answer; the base throws.
  virtual bool IsFilterConsumed() const;
  // One image of the source was placed.
  virtual void AdvancePart() {}

  // Never throws: an entry that cannot be measured is -1 by -1.
  ImagePartSize GetSizeForPart(const ImagePathEntry& entry);

  // A file that starts with "PK" is a ZIP package, any other file one image
  // (a TIFF file its pages), a directory a folder of images.
  static std::shared_ptr<ImagesTarget> CreateImagesTarget(const UString& path);
  // A ZIP package, a TIFF stream or one image, by the first bytes.
  static std::shared_ptr<ImagesTarget> CreateImagesTarget(std::unique_ptr<Filters::Filter> filter);

  // The provider made for this source, kept alive by it.
  void SetProvider(std::shared_ptr<Images2FlowConverter> provider);
  const std::shared_ptr<Images2FlowConverter>& GetProvider() const { return m_provider; }
  // What the source met and left out (unsafe entries, pages over the cap).
  const std::vector<std::string>& GetWarnings() const { return m_warnings; }

protected:
  void AddWarning(std::string text) { m_warnings.push_back(std::move(text)); }

  std::optional<UString> m_path;
  bool m_has_stream = false;
  Filters::Filter* m_stream = nullptr;
  std::shared_ptr<Images2FlowConverter> m_provider;
  std::vector<std::string> m_warnings;
};

// The TIFF file whose first page is page `page` of `file` (its header points
// to that page's directory); empty when the file has no such page.
std::vector<UInt8> TiffWithFirstPage(const std::vector<UInt8>& file, Int32 page);

}  // namespace Layout
}  // namespace kyv
