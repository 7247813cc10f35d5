/*
 * Turns a path or an input filter into a source of images that can be listed, measured and read.
 * CreateImagesTarget looks at the first bytes, or at whether the path is a directory, and picks
 * one of four sources. Each source lists path entries, and an entry goes back to the same source
 * to be opened, measured or given a data provider. Pages of a multi-page TIFF share one in-memory
 * copy of the file, and TiffWithFirstPage re-points its header to the wanted page. Sizes, page
 * counts and compression ratios are checked against the limits in ImagesTarget.
 */
#include "Layout/FlowDocument/Providers/ImagesTarget.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/ImageWriters.h"
#include "Filters/StdFile.h"
#include "Filters/iDataProvider.h"
#include "Image/Image.h"
#include "ZIP/FileEntry.h"
#include "ZIP/PartsMergerFilter.h"
#include "ZIP/ZipFile.h"

namespace kyv {
namespace Layout {

namespace {

const char* const kFile = "Layout/FlowDocument/Providers/ImagesTarget";

// The reported line is that of the throw below, so the condition and function strings are what
// tell one caller from another. The message goes through "%s", so a percent sign in it stays plain
// text.
[[noreturn]] void Fail(const char* condition, const char* function, const char* message) {
  throw Common::Exception(condition, __LINE__, kFile, function, "%s", message);
}

// Lower case with the leading dot, because IsImageExtension compares whole strings exactly.
const char* const kImageExtensions[] = {".bmp", ".gif", ".jpe", ".jpg", ".jfif", ".jpeg", ".jp2", ".png"};

// The extension with its dot, or empty. A dot before the last separator belongs to a folder:
// "a.b/c" gives "", while "x/y.PNG" gives ".PNG" with its case kept.
std::string ExtensionOf(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return name.substr(dot);
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched
// and the locale plays no part.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsImageExtension(const std::string& ext) {
  return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                     [&](const char* e) { return ext == e; });
}

// A prefix test, so ".tif" and ".tiff" both match. It expects lower-case input, and an empty
// extension gives false.
bool IsTiffExtension(const std::string& lower_ext) { return lower_ext.compare(0, 4, ".tif") == 0; }

// Every byte of `f`, at most `cap` of them; more throws.
std::vector<UInt8> ReadAll(Filters::Filter& f, UInt64 cap) {
  std::vector<UInt8> out;
  for (;;) {
    // Size() is the length of the chunk at hand, not of the whole source; zero ends the loop.
    const UInt32 n = f.Size();
    if (n == 0) break;
    // Tested before the copy, so the buffer stays within the cap. With a cap of 10 and 8 bytes
    // held, a chunk of 2 is taken and a chunk of 3 throws.
    if (out.size() + n > cap) Fail("size <= cap", "kyv::Layout::ImagesTarget::ReadAll", "The image data is too large");
    out.insert(out.end(), f.Begin(), f.Begin() + n);
    // Consuming moves the filter past the chunk, so the bytes have to be copied first.
    f.Consume(n);
  }
  return out;
}

std::unique_ptr<Filters::Filter> OpenFile(const UString& path) {
  return std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_read_mode, 65536);
}

// The first bytes of a filter, through an iterator of its own.
std::vector<UInt8> Head(Filters::Filter& filter, UInt32 n) {
  std::unique_ptr<Filters::Filter> it = filter.CreateInputIterator();
  std::vector<UInt8> out(n);
  if (!it) return {};
  Filters::FilterReader r(it.get());
  // Shrinks to what was really read. A short source gives a short vector, which is why callers
  // test the size before they index.
  out.resize(r.Read(out.data(), n));
  return out;
}

// Two letters for the byte order, then version 42 written in that order: "II" 42 0 or "MM" 0 42.
bool IsTiffHeader(const std::vector<UInt8>& h) {
  return h.size() >= 4 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                           (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42));
}

// The pages of a TIFF file, bounded: a hostile file that claims more pages
// than anyone scans gives the first kMaxTiffPages.
Int32 BoundedTiffPageCount(const std::vector<UInt8>& file, bool* capped) {
  Int32 n = 0;
  try {
    n = Img::GetTIFFPageCount(file);
  } catch (const std::exception&) {
    // A file the TIFF reader rejects counts as having no pages; the callers decide what that
    // means.
    n = 0;
  }
  *capped = n > ImagesTarget::kMaxTiffPages;
  // The cap is noted before clamping. A count of 12000 sets capped and returns 10000, and a
  // negative count becomes 0.
  return std::clamp(n, 0, ImagesTarget::kMaxTiffPages);
}

// The bytes of a multi-page file, read once on first use and shared by the
// providers of its pages.
class SharedFileBytes {
public:
  explicit SharedFileBytes(std::unique_ptr<Filters::Filter> file) : m_file(std::move(file)) {}
  const std::vector<UInt8>& Get() {
    if (!m_loaded) {
      // Set before the read, so a read that throws is not tried again; later calls then return the
      // empty vector.
      m_loaded = true;
      if (m_file) {
        std::unique_ptr<Filters::Filter> it = m_file->CreateInputIterator();
        // A filter that offers no iterator is read directly.
        Filters::Filter& f = it ? *it : *m_file;
        m_bytes = ReadAll(f, ImagesTarget::kMaxEntryBytes);
      }
      // Once the bytes are in memory the file is no longer needed, so it is closed here.
      m_file.reset();
    }
    return m_bytes;
  }

private:
  std::unique_ptr<Filters::Filter> m_file;
  std::vector<UInt8> m_bytes;
  bool m_loaded = false;
};

// Files up to this size give each page as the whole file re-pointed at the
// page; larger ones give each page on its own, re-encoded, so that a page
// does not carry the whole file with it.
constexpr size_t kWholeFilePageBytes = size_t(4) << 20;

// A page decoded and written as a PNG file: gray or RGB samples of 8 or 16
// bits, with or without alpha, or palette indexes. Empty for other pages.
std::vector<UInt8> PageAsPng(const std::vector<UInt8>& file, Int32 page) {
  Img::ImportOptions options;
  options.page_number = page;
  std::unique_ptr<Img::Image> image = Img::Image::Create(file.data(), file.size(), options);
  if (!image || !image->IsValid()) return {};
  const Int32 kind = image->GetColorSpaceKind();
  const UInt16 bpc = image->GetBitsPerComponent(), comps = image->GetNumComps();
  const bool alpha = image->HasAlpha();
  // Stays -1 for a layout PNGCompress is not given here. Otherwise 0 is gray, 1 gray with alpha, 2
  // RGB, 3 RGB with alpha and 4 palette indexes. The component count includes alpha, so RGB with
  // alpha must have 4.
  int pixel_kind = -1;
  if (kind == Img::kGray && (bpc == 8 || bpc == 16)) pixel_kind = alpha ? (comps == 2 ? 1 : -1) : (comps == 1 ? 0 : -1);
  else if (kind == Img::kRGB && (bpc == 8 || bpc == 16)) pixel_kind = alpha ? (comps == 4 ? 3 : -1) : (comps == 3 ? 2 : -1);
  else if (kind == Img::kIndexed && bpc == 8 && comps == 1 && !alpha) pixel_kind = 4;
  if (pixel_kind < 0) return {};
  const UInt32 width = static_cast<UInt32>(image->GetWidth()), height = static_cast<UInt32>(image->GetHeight());
  // Bytes per row, rounded up, in 64 bits so that a large width cannot overflow. An RGB row of 100
  // pixels at 16 bits is 100 * 3 * 16 = 4800 bits, or 600 bytes.
  const UInt64 stride = (UInt64(width) * comps * bpc + 7) / 8;
  // PNGCompress gets a bare pointer, so a sample buffer shorter than the stated dimensions is
  // refused before it could be read past its end.
  if (image->Samples().size() < stride * height) return {};
  const std::vector<UChar>& palette = image->GetPalette();
  std::vector<UInt8> out;
  // The palette holds three bytes per colour, so 768 bytes are passed as 256 entries.
  Filters::PNG::PNGCompress(out, image->Samples().data(), height, width, static_cast<UInt32>(stride), pixel_kind, bpc,
                            pixel_kind == 4 ? palette.data() : nullptr, image->GetDPIX(), nullptr,
                            pixel_kind == 4 ? static_cast<int>(palette.size() / 3) : 0, -1);
  return out;
}

// One page of a multi-page file, handed to the image that shows it.
class MultiPageDataProvider : public Filters::iDataProvider {
public:
  MultiPageDataProvider(Int32 page, std::shared_ptr<SharedFileBytes> file) : m_page(page), m_file(std::move(file)) {}
  // The path argument is ignored, since the page was fixed when the provider was made. Small
  // files, and large ones whose page PageAsPng cannot convert, come back as the whole file with
  // its header pointing to the page.
  std::unique_ptr<Filters::Filter> GetDataForPath(const char*) override {
    if (!m_file) return nullptr;
    const std::vector<UInt8>& file = m_file->Get();
    if (file.size() > kWholeFilePageBytes) {
      // A decoding failure is not final: it falls through to the re-pointed copy below.
      try {
        std::vector<UInt8> png = PageAsPng(file, m_page);
        if (!png.empty()) return Img::MemoryFilterOf(png);
      } catch (const std::exception&) {
      }
    }
    std::vector<UInt8> page = TiffWithFirstPage(file, m_page);
    if (page.empty()) return nullptr;
    return Img::MemoryFilterOf(page);
  }
  Int32 GetPageIndex() const { return m_page; }

private:
  Int32 m_page;
  std::shared_ptr<SharedFileBytes> m_file;
};

// A file of a folder read by its path (never by the image's name).
class FileDataProvider : public Filters::iDataProvider {
public:
  explicit FileDataProvider(UString path) : m_path(std::move(path)) {}
  // Each call opens the file anew, so readers do not share a position.
  std::unique_ptr<Filters::Filter> GetDataForPath(const char*) override { return OpenFile(m_path); }

private:
  UString m_path;
};

// ---- One file or a folder ----

class ImageFileOrFolder : public ImagesTarget {
public:
  // Fills m_entries once, so the list reflects the disk at construction. A folder is read without
  // descending into subfolders.
  ImageFileOrFolder(const UString& path, bool single_file) : m_single_file(single_file) {
    m_path = path;
    if (single_file) {
      AddFile(path);
      return;
    }
    namespace fs = std::filesystem;
    const fs::path folder(path.ConvertToUtf8());
    std::error_code ec;
    // Link targets are compared with the resolved folder, because the given path may be relative
    // or pass through a link itself.
    const fs::path canonical_folder = fs::canonical(folder, ec);
    // The error_code overloads make a folder that cannot be read end the loop instead of throwing.
    // The iterator has no defined order, and the entries keep whatever order it gives.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      // This test follows links, so a link to a regular file gets past it and needs the check
      // below.
      if (!it->is_regular_file(ec)) continue;
      if (it->is_symlink(ec)) {
        // A link counts only when it leads to a file of the same folder.
        const fs::path target = fs::canonical(p, ec);
        // In folder /pics, a link that resolves to /pics/a.png is kept, while one to
        // /pics/sub/a.png has another parent and is skipped.
        if (ec || target.parent_path() != canonical_folder) {
          ec.clear();
          continue;
        }
      }
      const std::string ext = Lower(p.extension().string());
      const UString full(p.string(), TextEncoding::kUTF8);
      if (IsImageExtension(ext)) m_entries.push_back({full, 0, false});
      else if (IsTiffExtension(ext)) AddTiffPages(full);
    }
  }

  std::unique_ptr<Filters::Filter> GetPartStream(const ImagePathEntry& entry) override {
    return OpenFile(entry.path);
  }
  std::vector<ImagePathEntry> GetImagePaths() override { return m_entries; }
  Int32 GetKind() const override { return eFileOrFolder; }
  // Pages of one TIFF share a SharedFileBytes found by path, so the file is read once however many
  // of its pages are shown. Plain entries get a provider that opens the file on demand.
  std::shared_ptr<Filters::iDataProvider> GetDataProvider(const ImagePathEntry& entry) override {
    std::shared_ptr<Filters::iDataProvider> p;
    if (entry.part) {
      // The map lookup inserts an empty pointer for a path met for the first time, and the next
      // line fills it.
      std::shared_ptr<SharedFileBytes>& bytes = m_tiff_files[entry.path.ConvertToUtf8()];
      if (!bytes) bytes = std::make_shared<SharedFileBytes>(OpenFile(entry.path));
      p = std::make_shared<MultiPageDataProvider>(entry.page, bytes);
    } else {
      p = std::make_shared<FileDataProvider>(entry.path);
    }
    m_providers.push_back(p);
    return p;
  }
  bool UsingFilter() const override { return false; }

private:
  // A file named outright is accepted with any extension, unlike one found in a folder, where
  // unknown extensions are passed over.
  void AddFile(const UString& path) {
    const std::string ext = Lower(ExtensionOf(path.ConvertToUtf8()));
    if (IsTiffExtension(ext)) AddTiffPages(path);
    else m_entries.push_back({path, 0, false});
  }

  // A TIFF with 3 pages becomes three entries with pages 0, 1 and 2. The whole file is read here
  // just to count, and those bytes are then dropped.
  void AddTiffPages(const UString& path) {
    Int32 pages = 0;
    bool capped = false;
    try {
      std::unique_ptr<Filters::Filter> f = OpenFile(path);
      pages = BoundedTiffPageCount(ReadAll(*f, kMaxEntryBytes), &capped);
    } catch (const std::exception&) {
      // Also reached when the file exceeds kMaxEntryBytes, since ReadAll throws then.
      pages = 0;
    }
    if (capped)
      AddWarning(path.ConvertToUtf8() + ": only the first " + std::to_string(kMaxTiffPages) + " pages are taken");
    // One page, or none that could be counted, is listed as an ordinary image, so the file still
    // appears among the entries.
    if (pages < 2) {
      m_entries.push_back({path, 0, false});
      return;
    }
    for (Int32 i = 0; i < pages; ++i) m_entries.push_back({path, i, true});
  }

  bool m_single_file;
  std::vector<ImagePathEntry> m_entries;
  std::vector<std::shared_ptr<Filters::iDataProvider>> m_providers;
  std::map<std::string, std::shared_ptr<SharedFileBytes>> m_tiff_files;
};

// ---- A ZIP package ----

// Names that could mean something outside the package, or that no image
// entry has, are left out.
bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.size() > 4096 || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  // The unsigned type keeps UTF-8 bytes of 0x80 and above from turning negative and being taken
  // for control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  size_t start = 0;
  // Walks the parts between separators of either kind. For "a/.." it checks "a" at 0, then ".." at
  // 2 and returns false; "a..b" is a single part and passes. Stepping past the end of the name
  // finishes the loop.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// Judges an entry by the sizes the package declares, before anything is unpacked; OpenZipEntry
// limits the real bytes separately.
struct ZipLimits {
  static bool Acceptable(const Filters::zip::FileEntry& e) {
    const UInt64 size = e.getUncompressedSize(), stored = e.getCompressedSize();
    if (size > ImagesTarget::kMaxEntryBytes) return false;
    // Small entries may compress well; a large one that claims more than the
    // ratio cap is a bomb.
    return size <= (UInt64(1) << 20) || size / std::max<UInt64>(stored, 1) <= ImagesTarget::kMaxCompressionRatio;
  }
};

// An entry of a package by name, read whole under the caps: its stored
// name, then with "/" for "\", then as interleaved pieces.
std::unique_ptr<Filters::Filter> OpenZipEntry(Filters::zip::ZipFile& zip, const std::string& name) {
  // The name may come from an image element rather than from GetImagePaths, so it is checked here
  // as well.
  if (name.empty() || !IsSafeEntryName(name)) return nullptr;
  auto read = [&](const std::string& n) -> std::unique_ptr<Filters::Filter> {
    Filters::zip::FileEntry* e = zip.FindEntry(n.c_str());
    if (e == nullptr) return nullptr;
    if (!ZipLimits::Acceptable(*e)) return nullptr;
    std::unique_ptr<Filters::Filter> f = zip.GetEntryStream(*e);
    if (!f) return nullptr;
    // Limits the bytes actually delivered, because a declared size can be false. With 2000 bytes
    // stored the cap is 2,200,000; with 500 stored, 550,000 is raised to 1 MiB. Nothing goes
    // beyond kMaxEntryBytes.
    const UInt64 cap = std::min<UInt64>(ImagesTarget::kMaxEntryBytes,
                                        std::max<UInt64>(UInt64(1) << 20, e->getCompressedSize() *
                                                                              ImagesTarget::kMaxCompressionRatio));
    return Img::MemoryFilterOf(ReadAll(*f, cap));
  };
  if (std::unique_ptr<Filters::Filter> f = read(name)) return f;
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (std::unique_ptr<Filters::Filter> f = read(slashed)) return f;
  // A part split into pieces has no entry under its own name, so its first piece is what shows
  // that it exists.
  if (zip.FindEntry((slashed + "/[0].piece").c_str()) != nullptr) {
    std::unique_ptr<opc::PartsMergerFilter> merged = opc::PartsMergerFilter::Open(slashed, zip);
    if (merged) return Img::MemoryFilterOf(ReadAll(*merged, ImagesTarget::kMaxEntryBytes));
  }
  return nullptr;
}

// What an image element of a package reads its bytes through.
class ZipEntryProvider : public Filters::iDataProvider {
public:
  explicit ZipEntryProvider(std::shared_ptr<Filters::zip::ZipFile> zip) : m_zip(std::move(zip)) {}
  std::unique_ptr<Filters::Filter> GetDataForPath(const char* path) override {
    return path != nullptr ? OpenZipEntry(*m_zip, path) : nullptr;
  }

private:
  std::shared_ptr<Filters::zip::ZipFile> m_zip;
};

// Keeps the source filter for its whole life, beside the package that reads through an iterator
// made from it. One provider serves all entries, as the image element passes the entry name to it.
class ZipImageFile : public ImagesTarget {
public:
  // From a path: the file; from a stream: the stream, which the caller keeps.
  ZipImageFile(const UString& path) {
    m_path = path;
    m_source = OpenFile(path);
    Open(*m_source);
  }
  explicit ZipImageFile(std::unique_ptr<Filters::Filter> stream) {
    // Together with m_stream this makes UsingFilter() true, which marks the source as a stream
    // rather than a path.
    m_has_stream = true;
    m_source = std::move(stream);
    m_stream = m_source.get();
    Open(*m_source);
  }

  // Needs three bytes although two are compared, the same threshold CreateImagesTarget uses when
  // it chooses a package.
  static void CheckFileHeader(Filters::Filter& source) {
    const std::vector<UInt8> h = Head(source, 3);
    if (h.size() <= 2)
      Fail("source.Size() > 2", "kyv::Layout::ZipImageFile::CheckFileHeader",
           "source is too small to be a valid ZIP package");
    if (!(h[0] == 'P' && h[1] == 'K'))
      Fail("first == 'P' && second == 'K'", "kyv::Layout::ZipImageFile::CheckFileHeader",
           "source has an invalid file header");
  }

  std::unique_ptr<Filters::Filter> GetPartStream(const ImagePathEntry& entry) override {
    if (entry.path.Empty()) return nullptr;
    return OpenZipEntry(*m_zip, entry.path.ConvertToUtf8());
  }
  // Walks the package anew on each call. Entries without a listed extension are passed over
  // silently; images refused for their name, size, ratio or the entry cap are counted.
  std::vector<ImagePathEntry> GetImagePaths() override {
    std::vector<ImagePathEntry> out;
    UInt32 skipped = 0;
    for (Filters::zip::FileEntry* e : m_zip->GetEntries()) {
      if (e == nullptr || e->IsDirectory()) continue;
      const std::string name = e->getFileName();
      if (!IsImageExtension(ExtensionOf(name))) continue;
      if (!IsSafeEntryName(name) || !ZipLimits::Acceptable(*e) || out.size() >= kMaxZipImages) {
        ++skipped;
        continue;
      }
      out.push_back({UString(name, TextEncoding::kUTF8), 0, false});
    }
    // The warning is given on the first listing alone, so repeated calls do not pile up copies.
    if (skipped != 0 && !m_listed)
      AddWarning(std::to_string(skipped) + " image entries of the package are left out (unsafe name, too large, "
                 "too highly compressed or past the entry cap)");
    m_listed = true;
    return out;
  }
  Int32 GetKind() const override { return eZip; }
  std::shared_ptr<Filters::iDataProvider> GetDataProvider(const ImagePathEntry&) override { return m_provider_of_zip; }

private:
  // The order matters: the header is checked before the package is opened, and the provider is
  // made last because it shares m_zip.
  void Open(Filters::Filter& source) {
    CheckFileHeader(source);
    std::unique_ptr<Filters::Filter> reader = source.CreateInputIterator();
    if (!reader) Fail("reader", "kyv::Layout::ZipImageFile::ZipImageFile", "The package cannot be read");
    m_zip = std::make_shared<Filters::zip::ZipFile>(std::move(reader));
    m_provider_of_zip = std::make_shared<ZipEntryProvider>(m_zip);
  }

  std::unique_ptr<Filters::Filter> m_source;
  std::shared_ptr<Filters::zip::ZipFile> m_zip;
  std::shared_ptr<Filters::iDataProvider> m_provider_of_zip;
  bool m_listed = false;
};

// ---- A single image stream ----

class ImageFilterTarget : public ImagesTarget {
public:
  explicit ImageFilterTarget(std::unique_ptr<Filters::Filter> filter) : m_filt(std::move(filter)) {
    m_has_stream = true;
    m_stream = m_filt.get();
  }
  std::unique_ptr<Filters::Filter> GetPartStream(const ImagePathEntry&) override {
    if (!m_filt) Fail("m_filt.get()", "kyv::Layout::ImageFilterTarget::GetPartStream", "Wrong!");
    // A new iterator each time, so measuring the image and drawing it do not disturb each other.
    return m_filt->CreateInputIterator();
  }
  // A lone stream has no entries. Its one image is tracked by IsFilterConsumed and AdvancePart
  // instead.
  std::vector<ImagePathEntry> GetImagePaths() override { return {}; }
  Int32 GetKind() const override { return eImageStream; }
  std::shared_ptr<Filters::iDataProvider> GetDataProvider(const ImagePathEntry&) override { return nullptr; }
  bool IsFilterConsumed() const override { return m_consumed; }
  void AdvancePart() override { m_consumed = true; }

protected:
  std::unique_ptr<Filters::Filter> m_filt;
  bool m_consumed = false;
};

// ---- A multi-page TIFF stream ----

class TiffImageFilterTarget : public ImageFilterTarget {
public:
  explicit TiffImageFilterTarget(std::unique_ptr<Filters::Filter> filter) : ImageFilterTarget(std::move(filter)) {
    bool capped = false;
    std::unique_ptr<Filters::Filter> it = m_filt->CreateInputIterator();
    // ReadAll runs before BoundedTiffPageCount can catch anything, so a stream over kMaxEntryBytes
    // throws out of this constructor. Without an iterator the count stays 0.
    if (it) m_page_count = BoundedTiffPageCount(ReadAll(*it, kMaxEntryBytes), &capped);
    if (capped) AddWarning("Only the first " + std::to_string(kMaxTiffPages) + " pages of the TIFF image are taken");
    // A second iterator, read when the first page is fetched; all page providers share the result.
    auto bytes = std::make_shared<SharedFileBytes>(m_filt->CreateInputIterator());
    for (Int32 i = 0; i < m_page_count; ++i) m_providers.push_back(std::make_shared<MultiPageDataProvider>(i, bytes));
  }
  std::vector<ImagePathEntry> GetImagePaths() override {
    std::vector<ImagePathEntry> out;
    for (Int32 i = 0; i < m_page_count; ++i) out.push_back({UString(), i, true});
    return out;
  }
  Int32 GetKind() const override { return eTiffStream; }
  std::shared_ptr<Filters::iDataProvider> GetDataProvider(const ImagePathEntry& entry) override {
    // Guards the index below, as entries may be made by callers.
    if (entry.page < 0 || entry.page >= m_page_count) return nullptr;
    return m_providers[static_cast<size_t>(entry.page)];
  }
  // True once AdvancePart has run for each page, and from the start when there are no pages.
  bool IsFilterConsumed() const override { return m_current >= m_page_count; }
  void AdvancePart() override { ++m_current; }

private:
  Int32 m_current = 0;
  Int32 m_page_count = 0;
  std::vector<std::shared_ptr<Filters::iDataProvider>> m_providers;
};

// Assembles the value byte by byte, so neither the machine's byte order nor alignment matters. The
// bytes 08 00 00 00 give 8 in little-endian order. Callers make sure four bytes are there.
UInt32 Read32(const UInt8* p, bool big) {
  return big ? (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]
             : (UInt32(p[3]) << 24) | (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | p[0];
}
UInt64 Read64(const UInt8* p, bool big) {
  const UInt64 a = Read32(p, big), b = Read32(p + 4, big);
  return big ? (a << 32) | b : (b << 32) | a;
}
UInt32 Read16(const UInt8* p, bool big) { return big ? (UInt32(p[0]) << 8) | p[1] : (UInt32(p[1]) << 8) | p[0]; }

}  // namespace

// TIFF directories form a linked list, so the code follows page links and writes the offset it
// reaches into a copy's header. For page 1 of a classic file whose first directory is at 8 with 10
// entries, the link sits at 8 + 2 + 10 * 12 = 130. If it holds 500, the header then points to 500.
std::vector<UInt8> TiffWithFirstPage(const std::vector<UInt8>& file, Int32 page) {
  if (page < 0 || file.size() < 8) return {};
  const bool big = file[0] == 'M';
  if (!((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M'))) return {};
  const UInt32 version = Read16(file.data() + 2, big);
  const bool bigtiff = version == 43;
  if (version != 42 && !bigtiff) return {};
  if (bigtiff && file.size() < 16) return {};
  const size_t head = bigtiff ? 8 : 4;  // where the first directory's offset sits
  UInt64 offset = bigtiff ? Read64(file.data() + 8, big) : Read32(file.data() + 4, big);
  // Each step must move forward or at least visit a new directory; the walk
  // is bounded by the page number and the file's size.
  for (Int32 i = 0; i < page; ++i) {
    const size_t count_size = bigtiff ? 8 : 2, entry_size = bigtiff ? 20 : 12, next_size = bigtiff ? 8 : 4;
    // The offset is compared with the file size before the subtraction, which would otherwise wrap
    // around in unsigned arithmetic. Offsets inside the header are refused too.
    if (offset < head + (bigtiff ? 8 : 4) || offset > file.size() || file.size() - offset < count_size) return {};
    const UInt64 count = bigtiff ? Read64(file.data() + offset, big) : Read16(file.data() + offset, big);
    // Dividing instead of multiplying bounds the count first, so the product on the next line
    // cannot overflow.
    if (count > (file.size() - offset) / entry_size) return {};
    const UInt64 next_at = offset + count_size + count * entry_size;
    if (next_at > file.size() || file.size() - next_at < next_size) return {};
    const UInt64 next = bigtiff ? Read64(file.data() + next_at, big) : Read32(file.data() + next_at, big);
    // Zero ends the chain, meaning the file has no such page; a directory that links to itself
    // would make no progress.
    if (next == 0 || next == offset) return {};
    offset = next;
  }
  if (offset == 0 || offset >= file.size()) return {};
  // The rest of the file stays as it is: TIFF offsets count from the start of the file, so the
  // page's data is still found.
  std::vector<UInt8> out = file;
  UInt8* at = out.data() + (bigtiff ? 8 : 4);
  const size_t width = bigtiff ? 8 : 4;
  for (size_t k = 0; k < width; ++k) {
    // Writes the offset in the file's own byte order. In four bytes 500 is F4 01 00 00 for "II"
    // and 00 00 01 F4 for "MM".
    const size_t shift = 8 * (big ? width - 1 - k : k);
    at[k] = static_cast<UInt8>((offset >> shift) & 0xFF);
  }
  return out;
}

ImagesTarget::~ImagesTarget() = default;

bool ImagesTarget::IsFilterConsumed() const {
  Fail("false", "kyv::Layout::ImagesTarget::IsFilterConsumed", "Should not be called in base class");
}

void ImagesTarget::SetProvider(std::shared_ptr<Images2FlowConverter> provider) { m_provider = std::move(provider); }

ImagePartSize ImagesTarget::GetSizeForPart(const ImagePathEntry& entry) {
  ImagePartSize size;
  try {
    std::unique_ptr<Filters::Filter> stream = GetPartStream(entry);
    if (!stream) return size;
    Int32 w = -1, h = -1;
    double rotation = 0;
    // The results go through local variables, so a failed measurement leaves the -1 by -1 default
    // whole. The page number counts for page entries alone; others are measured at page 0.
    if (!Img::Image::GetImageSize(std::move(stream), w, h, rotation, entry.part ? entry.page : 0)) return size;
    size.width = w;
    size.height = h;
    size.rotation = rotation;
  } catch (...) {
    return ImagePartSize();
  }
  return size;
}

// Chooses by content, not by extension, so a package under any name is recognised. A path that is
// neither a regular file nor a directory, including one that does not exist, throws.
std::shared_ptr<ImagesTarget> ImagesTarget::CreateImagesTarget(const UString& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path.ConvertToUtf8());
  if (fs::is_regular_file(p, ec)) {
    std::unique_ptr<Filters::Filter> f = OpenFile(path);
    const std::vector<UInt8> h = Head(*f, 3);
    if (h.size() > 2 && h[0] == 'P' && h[1] == 'K') return std::make_shared<ZipImageFile>(path);
    return std::make_shared<ImageFileOrFolder>(path, true);
  }
  if (fs::is_directory(p, ec)) return std::make_shared<ImageFileOrFolder>(path, false);
  Fail("false", "kyv::Layout::ImagesTarget::CreateImagesTarget", "Unsupported input file!");
}

std::shared_ptr<ImagesTarget> ImagesTarget::CreateImagesTarget(std::unique_ptr<Filters::Filter> filter) {
  if (!filter) Fail("filter", "kyv::Layout::ImagesTarget::CreateImagesTarget", "Unsupported input file!");
  const std::vector<UInt8> h = Head(*filter, 64);
  if (h.size() >= 3 && h[0] == 'P' && h[1] == 'K') return std::make_shared<ZipImageFile>(std::move(filter));
  // Tested before the general detection, because ImageFilterTarget would present a TIFF as one
  // image and list no pages.
  if (IsTiffHeader(h)) return std::make_shared<TiffImageFilterTarget>(std::move(filter));
  if (Img::Image::DetectImageType(h.data(), h.size()) == Img::kUnknownImage)
    Fail("imgType != kyv::Img::Image::e_unknown_img", "kyv::Layout::ImagesTarget::CreateImagesTarget",
         "Image format not recognized. It is likely that the file is corrupt or has the wrong extension.");
  return std::make_shared<ImageFilterTarget>(std::move(filter));
}

}  // namespace Layout
}  // namespace kyv
