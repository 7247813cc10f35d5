/*
 * Turns the images of an ImagesTarget into a flow document with one page-sized section for each
 * image that can be placed. The constructor reads the options and fixes the image order;
 * ConvertNextItem then works out a page size, lets PlaceImage build the section and its floating
 * box, and fills in the image's name, rotation, flips and bytes. The position m_cur_img_idx and
 * the target's own part counter have to move together, because NextImagePath, IsComplete and the
 * per-position page sizes depend on them. An image that can't be placed is reported through Warn
 * and gets no section. The converter owns the document, the page descriptions and the buffered
 * stream bytes, so the pointers it hands out end with it.
 */
#include "Layout/FlowDocument/Providers/Images2FlowConverter.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "Common/Options/KeyValuePair.h"
#include "Common/Options/OptionsBase.h"
#include "Common/TaggedOwnerPtr.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {

namespace {

const char* const kFile = "Layout/FlowDocument/Providers/Images2FlowConverter";

// Image pages in points at most: beyond this no viewer shows a page.
constexpr double kMaxPagePoints = 14400 * 20;

// Leaves `out` untouched on failure, so callers keep their preset default. Infinities and NaN are
// refused here, which lets the later size arithmetic and clamping assume finite options.
bool Number(const KeyValuePair& v, double& out) {
  if (!v.IsNumber()) return false;
  const double d = v.GetDouble();
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

bool Bool(OptionsBase& o, const char* key, Int32& out) {
  KeyValuePair v;
  o.GetValue(StringRef(key), v);
  if (!v.IsBool()) return false;
  out = v.GetBool() ? 1 : 0;
  return true;
}

UInt32 Get16(const UInt8* p, bool big) { return big ? (UInt32(p[0]) << 8) | p[1] : (UInt32(p[1]) << 8) | p[0]; }
// Each byte is widened before shifting; a byte promoted to a signed int could overflow when
// shifted by 24.
UInt32 Get32(const UInt8* p, bool big) {
  return big ? (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]
             : (UInt32(p[3]) << 24) | (UInt32(p[2]) << 16) | (UInt32(p[1]) << 8) | p[0];
}

// Orientation (274) from the first directory of an Exif TIFF block.
Int32 ExifOrientation(const UInt8* t, size_t n) {
  if (n < 8) return 1;
  const bool big = t[0] == 'M';
  if (!((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M'))) return 1;
  const UInt32 ifd = Get32(t + 4, big);
  // The order of the tests matters: with ifd > n ruled out first, the unsigned n - ifd can't wrap
  // around.
  if (ifd > n || n - ifd < 2) return 1;
  const UInt32 count = Get16(t + ifd, big);
  for (UInt32 i = 0; i < count; ++i) {
    // Entries are 12 bytes each and follow the two-byte count: with the directory at 8, the second
    // entry starts at 8 + 2 + 12 = 22.
    const size_t at = size_t(ifd) + 2 + size_t(i) * 12;
    if (at + 12 > n) break;
    if (Get16(t + at, big) == 274) {
      // The value field starts 8 bytes into the entry, and a 16-bit value sits in its first two
      // bytes in either byte order.
      const UInt32 v = Get16(t + at + 8, big);
      return v >= 1 && v <= 8 ? static_cast<Int32>(v) : 1;
    }
  }
  return 1;
}

}  // namespace

// ---- Options ----

ImagesOptions ImagesOptions::Read(OptionsBase& o) {
  ImagesOptions r;
  KeyValuePair v;
  o.GetValue(StringRef("DPI"), v);
  double dpi = 0;
  if (Number(v, dpi) && dpi > 0) r.dpi = dpi;

  o.GetValue(StringRef("PageSizes"), v);
  if (v.IsArray()) {
    r.has_page_sizes = true;
    TaggedOwnerPtr<OptionsBase> sizes = o.OpenSubOptions(v);
    const UInt32 n = sizes ? sizes->GetSize() : 0;
    for (UInt32 i = 0; i < n; ++i) {
      Size s;
      const KeyValuePair e = sizes->GetValueAt(i);
      if (e.IsArray()) {
        TaggedOwnerPtr<OptionsBase> pair = sizes->OpenSubOptions(e);
        if (pair && pair->GetSize() >= 2) {
          const KeyValuePair w = pair->GetValueAt(0);
          double width = 0;
          const bool has_w = Number(w, width);
          const KeyValuePair h = pair->GetValueAt(1);
          double height = 0;
          s.valid = has_w && Number(h, height);
          s.width = width;
          s.height = height;
        }
      }
      // An unusable entry is stored too, with `valid` false, because sizes are looked up by image
      // position; dropping it would shift the sizes of all later images.
      r.page_sizes.push_back(s);
    }
  }

  o.GetValue(StringRef("DefaultPageSize"), v);
  if (v.IsBool()) {
    r.default_size_is_bool = true;
  } else if (v.IsArray()) {
    // Set for any array, even one without usable numbers; the two "given" flags decide per
    // dimension. [500] gives 500 x 792, while an array whose first element is no number gives 612
    // x 792, since the height is read only after a valid width.
    r.has_default_size = true;
    TaggedOwnerPtr<OptionsBase> pair = o.OpenSubOptions(v);
    if (pair && pair->GetSize() >= 1) {
      double width = 0;
      if (Number(pair->GetValueAt(0), width)) {
        r.default_width = width;
        r.default_width_given = true;
        double height = 0;
        if (pair->GetSize() >= 2 && Number(pair->GetValueAt(1), height)) {
          r.default_height = height;
          r.default_height_given = true;
        }
      }
    }
  }
  Int32 b = 0;
  if (Bool(o, "UseJpegOrientation", b)) r.use_jpeg_orientation = b != 0;
  // Kept as a number rather than a bool so that -1 can still mean "not set", which PlaceImage
  // treats differently from false.
  if (Bool(o, "StretchToPage", b)) r.stretch_to_page = b;
  if (Bool(o, "RemovePadding", b)) r.remove_padding = b != 0;
  return r;
}

// ---- The provider ----

Images2FlowConverter::Images2FlowConverter(ImagesTarget& target, const OptionsBase& options)
    : m_target_file(&target) {
  // Reading an option set may move its reading state; the values read are
  // the same, so the caller's set is read as it stands.
  m_options = ImagesOptions::Read(const_cast<OptionsBase&>(options));
  m_image_paths = target.GetImagePaths();
  if (target.GetKind() != ImagesTarget::eTiffStream) {
    // Paths compare by UTF-16 code unit, not by numeric value, so "img10" comes before "img2";
    // pages of the same file follow in page order. A TIFF stream keeps the order its target gave,
    // because its pages are consumed in sequence.
    std::stable_sort(m_image_paths.begin(), m_image_paths.end(), [](const ImagePathEntry& a, const ImagePathEntry& b) {
      const std::u16string& x = a.path.GetRep();
      const std::u16string& y = b.path.GetRep();
      if (x != y) return x < y;
      return a.page < b.page;
    });
  }
  m_doc = std::make_unique<SimpleFlowDocument>();
  m_description = std::make_unique<PaginationDescription>();
}

// Members would otherwise be destroyed in reverse order of declaration, the buffers before the
// document. The document goes first here because its images were given raw pointers into those
// buffers.
Images2FlowConverter::~Images2FlowConverter() {
  m_doc.reset();
  m_buffers.clear();
  m_image_paths.clear();
  m_description.reset();
}

void Images2FlowConverter::Warn(const std::string& text) {
  if (m_run_info != nullptr) m_run_info->AddWarning(text);
}

void Images2FlowConverter::ApplyDefaultPageSize() {
  if (!m_description) return;
  double w = 612, h = 792;
  if (m_options.has_default_size) {
    if (m_options.default_width_given) w = m_options.default_width;
    if (m_options.default_height_given) h = m_options.default_height;
  }
  // A configured size of zero or less becomes 1 point here. This affects only the default
  // description; PlaceImage copies it for each section and then sets that page's own size.
  m_description->GetDefaultSectionDescription().SetPageSize(std::clamp(w, 1.0, kMaxPagePoints),
                                                            std::clamp(h, 1.0, kMaxPagePoints));
}

SimpleFlowDocument* Images2FlowConverter::GetCompleteFlowDoc() {
  ApplyDefaultPageSize();
  while (ConvertNextItem() != nullptr) {
  }
  return m_doc.get();
}

// Converts everything, just like GetCompleteFlowDoc; there is no partial first document.
// GetRawFlowDoc is the one that returns the document without converting.
SimpleFlowDocument* Images2FlowConverter::GetInitialFlowDoc() {
  ApplyDefaultPageSize();
  GetRemainingFlowDoc();
  return m_doc.get();
}

SimpleFlowDocument* Images2FlowConverter::GetRawFlowDoc() { return m_doc.get(); }

PaginationDescription* Images2FlowConverter::GetPaginationDescription() { return m_description.get(); }

// For the two stream kinds the target decides, since the path list need not describe them; for the
// others the run ends when the index passes the last path.
bool Images2FlowConverter::IsComplete() {
  const Int32 kind = m_target_file->GetKind();
  if (kind == ImagesTarget::eImageStream || kind == ImagesTarget::eTiffStream) return m_target_file->IsFilterConsumed();
  return m_cur_img_idx >= m_image_paths.size();
}

void Images2FlowConverter::GetRemainingFlowDoc() {
  while (ConvertNextItem() != nullptr) {
  }
}

// Does not advance: repeated calls return the same entry until ConvertNextItem raises the index.
// With no paths at all, the target must be reading from a filter, and a shared empty entry stands
// for its data.
const ImagePathEntry& Images2FlowConverter::NextImagePath() {
  if (!m_image_paths.empty()) {
    if (!(m_cur_img_idx < m_image_paths.size()))
      throw Common::Exception("m_cur_img_idx < m_image_paths.size()", __LINE__, kFile,
                              "kyv::Layout::Images2FlowConverter::NextImagePath", "Index out of range!");
    return m_image_paths[m_cur_img_idx];
  }
  if (!m_target_file->UsingFilter())
    throw Common::Exception("m_target_file->UsingFilter()", __LINE__, kFile,
                            "kyv::Layout::Images2FlowConverter::NextImagePath", "Wrong!");
  static const ImagePathEntry kStreamEntry;
  return kStreamEntry;
}

// Walks the JPEG segments from the start marker until an Exif block is found. Truncated or
// malformed data ends the walk with 1, the upright orientation.
Int32 Images2FlowConverter::ReadJpegOrientation(const UInt8* f, size_t n) {
  if (n < 4 || f[0] != 0xFF || f[1] != 0xD8) return 1;
  size_t at = 2;
  while (at + 4 <= n) {
    if (f[at] != 0xFF) return 1;
    const UInt8 marker = f[at + 1];
    // A marker may be preceded by any number of 0xFF fill bytes; step over one and look again.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // End of image or start of scan: the metadata segments come before this point, and what
    // follows a scan header is compressed data without segment lengths.
    if (marker == 0xD9 || marker == 0xDA) break;
    // These markers stand alone without a length field, so reading one would misinterpret the
    // bytes that follow.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker. A segment at 2 with length 16 has 14
    // payload bytes from offset 6, and the next marker is at 2 + 2 + 16 = 20.
    const size_t len = (size_t(f[at + 2]) << 8) | f[at + 3];
    if (len < 2 || at + 2 + len > n) break;
    const UInt8* p = f + at + 4;
    const size_t plen = len - 2;
    // Offsets inside the Exif block count from the byte after this six-byte signature. Another
    // kind of APP1 segment, such as XMP, is skipped like any other.
    if (marker == 0xE1 && plen >= 6 && std::equal(p, p + 6, "Exif\0\0")) return ExifOrientation(p + 6, plen - 6);
    at += 2 + len;
  }
  return 1;
}

// A null `image` in the result means nothing was placed. All checks come before the document is
// touched, so a rejected image leaves no section behind.
Images2FlowConverter::Placement Images2FlowConverter::PlaceImage(double page_width, double page_height,
                                                                bool dpi_mode, double dpi) {
  Placement r;
  const ImagePathEntry& entry = NextImagePath();
  const ImagePartSize px = m_target_file->GetSizeForPart(entry);
  r.rotation = px.rotation;
  if (m_options.use_jpeg_orientation) {
    // Failing to read the orientation isn't fatal: the image is still placed with the rotation its
    // source reported.
    try {
      if (std::unique_ptr<Filters::Filter> s = m_target_file->GetPartStream(entry)) {
        Filters::FilterReader reader(s.get());
        std::vector<UInt8> head(256 * 1024);
        head.resize(reader.Read(head.data(), static_cast<UInt32>(head.size())));
        // Only the mirrored orientations are handled here; 3, 6 and 8 fall to the default and keep
        // the source's rotation.
        switch (ReadJpegOrientation(head.data(), head.size())) {
        case 2: r.mirror_horizontal = true; break;
        case 4: r.mirror_vertical = true; break;
        case 5: r.rotation = 90, r.mirror_vertical = true; break;
        case 7: r.rotation = 90, r.mirror_horizontal = true; break;
        default: break;
        }
      }
    } catch (const std::exception&) {
    }
  }
  const double degrees = std::isfinite(r.rotation) ? std::nearbyint(r.rotation) : 0;
  const Int64 whole = static_cast<Int64>(degrees);
  // True for odd multiples of 90 degrees, where width and height trade places: 90, 270 and -90
  // count, 180 and 45 don't. It has to follow the orientation step, which may replace the
  // rotation.
  const bool turned = whole != 0 && whole % 90 == 0 && whole % 180 != 0;
  double W = 0, H = 0;
  if (!dpi_mode) {
    W = page_width, H = page_height;
  } else if (dpi > 0 && px.width > 0 && px.height > 0) {
    // Pixels to points: 3000 x 2000 pixels at 300 dpi give 720 x 480, or a 480 x 720 page when
    // turned.
    W = px.width * 72.0 / dpi;
    H = px.height * 72.0 / dpi;
    if (turned) std::swap(W, H);
  }
  // A page of no size or a size no page can have places nothing.
  if (!(W > 0 && W <= kMaxPagePoints) || !(H > 0 && H <= kMaxPagePoints)) W = H = 0;
  r.width = W, r.height = H;
  if (px.width < 1 || px.height < 1 || W == 0 || H == 0) return r;

  // The first image placed takes the document's first section, so that an
  // unplaceable first image leaves no empty page.
  DocumentSection* section = m_placed == 0 ? m_doc->GetCurrentSection() : m_doc->AddBodySection();
  SimpleSectionDescription& d = m_description->SectionDescriptionFor(section);
  // `d` is a reference, so this overwrites the section's own description with the defaults; the
  // margins and size must therefore be set afterwards.
  d = m_description->GetDefaultSectionDescription();
  d.SetMargins(0, 0, 0, 0);
  d.SetPageSize(W, H);

  SimpleFloatingBox* box = section->AddFloatingBox();
  box->SetHorizontalRange(PageArea::Page);
  box->SetVerticalRange(PageArea::Page);
  box->SetHorizontalAlignment(AlignmentMiddle);
  box->SetVerticalAlignment(AlignmentMiddle);

  double iw = W, ih = H;
  const double ratio = turned ? double(px.height) / px.width : double(px.width) / px.height;
  const double page_ratio = W / H;
  bool fit;
  // An explicit "StretchToPage" wins. Without it, the image keeps its proportions unless a page
  // size is configured and padding is not to be removed, in which case it fills the page.
  if (m_options.stretch_to_page >= 0) fit = m_options.stretch_to_page == 0;
  else fit = !m_options.PageSizeConfigured() || m_options.remove_padding;
  if (fit) {
    // The image is relatively wider than the page, so the width limits it: a 1000 x 500 image on a
    // 612 x 792 page becomes 612 x 306. Removing the padding shrinks the page to the same 306
    // height.
    if (ratio >= page_ratio) {
      ih = W / ratio;
      if (m_options.remove_padding) d.SetPageSize(W, ih);
    } else {
      iw = ratio * H;
      if (m_options.remove_padding) d.SetPageSize(iw, H);
    }
  }
  // The sizes so far describe the image as seen on the page; the image itself takes its size
  // before rotation, so a turned one needs them swapped back.
  if (turned) std::swap(iw, ih);
  r.width = iw, r.height = ih;
  r.image = box->AddImage();
  return r;
}

SimpleImage* Images2FlowConverter::ConvertNextItem() {
  for (;;) {
    if (IsComplete()) return nullptr;
    // A resolution counts only while no page size is configured. An array "DefaultPageSize" does
    // not count as configured, so a positive "DPI" takes precedence over it.
    const bool dpi_mode = !m_options.PageSizeConfigured() && m_options.dpi > 0;
    double pw = 612, ph = 792;
    if (!dpi_mode) {
      const ImagesOptions::Size* own = nullptr;
      // The index is the position after sorting, and skipped images use up a position too.
      if (m_options.has_page_sizes && m_cur_img_idx < m_options.page_sizes.size() &&
          m_options.page_sizes[m_cur_img_idx].valid)
        own = &m_options.page_sizes[m_cur_img_idx];
      if (own != nullptr) {
        pw = own->width, ph = own->height;
      } else if (m_options.has_default_size) {
        if (m_options.default_width_given) pw = m_options.default_width;
        if (m_options.default_height_given) ph = m_options.default_height;
      }
    }
    const Placement placed = PlaceImage(pw, ph, dpi_mode, m_options.dpi);
    const Int32 kind = m_target_file->GetKind();
    if (placed.image == nullptr) {
      // The entry must be fetched before the index moves, since NextImagePath would then return
      // the next entry or throw at the end.
      const ImagePathEntry& entry = NextImagePath();
      std::string which = entry.part ? "page " + std::to_string(entry.page + 1) : std::string();
      if (!entry.path.Empty()) which += (which.empty() ? "" : " of ") + entry.path.ConvertToUtf8();
      Warn("Image " + (which.empty() ? std::string("data") : which) + " could not be read or placed; skipped");
      // A single image stream has nothing further to try, so the run ends here instead of looping.
      if (kind == ImagesTarget::eImageStream) {
        m_target_file->AdvancePart();
        return nullptr;
      }
      // The stream's page counter moves with the index, so the run ends
      // normally after the last page.
      ++m_cur_img_idx;
      if (kind == ImagesTarget::eTiffStream) m_target_file->AdvancePart();
      continue;
    }
    const ImagePathEntry& entry = NextImagePath();
    SimpleImage* image = placed.image;
    image->SetWidth(placed.width);
    image->SetHeight(placed.height);
    // The name uses the zero-based page number, whereas the warning above counts pages from 1.
    image->SetName(StringRef(entry.part ? std::to_string(entry.page) : entry.path.ConvertToUtf8()));
    image->SetRotation(placed.rotation);
    image->SetFlipHorizontal(placed.mirror_horizontal);
    image->SetFlipVertical(placed.mirror_vertical);
    // Neither a path nor a part: the bytes exist only in the stream, so they are gathered in
    // memory.
    if (entry.path.Empty() && !entry.part) {
      auto buffer = std::make_shared<std::vector<UInt8>>();
      if (std::unique_ptr<Filters::Filter> s = m_target_file->GetPartStream(entry)) {
        for (;;) {
          const UInt32 n = s->Size();
          if (n == 0) break;
          if (buffer->size() + n > ImagesTarget::kMaxEntryBytes) {
            buffer->clear();
            break;
          }
          buffer->insert(buffer->end(), s->Begin(), s->Begin() + n);
          s->Consume(n);
        }
      }
      // Keeps the bytes alive beyond this block, because the image receives only a raw pointer and
      // a size.
      m_buffers.push_back(buffer);
      image->SetData(buffer->data(), static_cast<UInt32>(buffer->size()));
    } else {
      // Every image reads its bytes through its source: a package entry, a
      // page of a multi-page file, or the file the source listed.
      image->SetSource(m_target_file->GetDataProvider(entry));
    }
    ++m_cur_img_idx;
    ++m_placed;
    m_target_file->AdvancePart();
    return image;
  }
}

}  // namespace Layout
}  // namespace kyv
