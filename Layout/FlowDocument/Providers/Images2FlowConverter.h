#pragma once
// Images as a flow document, one image per page: each image sits in a
// floating box centred on its own page, and each page takes its size from
// the options, from the image's pixel size and a resolution, or from the
// image's shape. The images come from an image source (ImagesTarget.h).
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Layout/FlowDocument/Providers/ImagesTarget.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"

namespace kyv {
class OptionsBase;
namespace Layout {

class ConversionRunInfo;
class PaginationDescription;
class SimpleFlowDocument;
class SimpleImage;

// The options of an image conversion, read once.
struct ImagesOptions {
  double dpi = 0;
  // "PageSizes": one [width, height] in points per image position; an entry
  // that is not two numbers has `valid` false.
  struct Size {
    double width = 0, height = 0;
    bool valid = false;
  };
  bool has_page_sizes = false;
  std::vector<Size> page_sizes;
  // "DefaultPageSize": the two numbers when an array gives them.
  bool has_default_size = false;
  bool default_width_given = false, default_height_given = false;
  double default_width = 612, default_height = 792;
  // A boolean "DefaultPageSize" counts as a configured page size.
  bool default_size_is_bool = false;
  bool use_jpeg_orientation = false;
  // -1 when "StretchToPage" is not a boolean.
  Int32 stretch_to_page = -1;
  bool remove_padding = false;

  static ImagesOptions Read(OptionsBase& options);
  bool PageSizeConfigured() const { return has_page_sizes || default_size_is_bool; }
};

class Images2FlowConverter : public iFlowDocumentProvider {
public:
  // The options are read here once; the set is not kept.
  Images2FlowConverter(ImagesTarget& target, const OptionsBase& options);
  ~Images2FlowConverter() override;

  // Places the next image; null when none is left.
  SimpleImage* ConvertNextItem();
  // The current path entry.
  const ImagePathEntry& NextImagePath();

  SimpleFlowDocument* GetCompleteFlowDoc() override;
  SimpleFlowDocument* GetInitialFlowDoc() override;
  SimpleFlowDocument* GetRawFlowDoc() override;
  bool IsComplete() override;
  void GetRemainingFlowDoc() override;
  PaginationDescription* GetPaginationDescription() override;

  // Skipped images are reported here when a run information is given.
  void SetRunInfo(ConversionRunInfo* run_info) { m_run_info = run_info; }
  UInt32 GetPlacedCount() const { return m_placed; }
  const std::vector<ImagePathEntry>& GetImagePaths() const { return m_image_paths; }

  // The Exif orientation (1 to 8) of JPEG bytes; 1 when there is none.
  static Int32 ReadJpegOrientation(const UInt8* data, size_t size);

private:
  struct Placement {
    SimpleImage* image = nullptr;
    double width = 0, height = 0;
    double rotation = 0;
    bool mirror_horizontal = false, mirror_vertical = false;
  };
  void ApplyDefaultPageSize();
  Placement PlaceImage(double page_width, double page_height, bool dpi_mode, double dpi);
  void Warn(const std::string& text);

  std::unique_ptr<SimpleFlowDocument> m_doc;
  std::unique_ptr<PaginationDescription> m_description;
  ImagesTarget* m_target_file;
  UInt32 m_cur_img_idx = 0;
  UInt32 m_placed = 0;
  ImagesOptions m_options;
  std::vector<ImagePathEntry> m_image_paths;
  std::vector<std::shared_ptr<std::vector<UInt8>>> m_buffers;
  ConversionRunInfo* m_run_info = nullptr;
};

}  // namespace Layout
}  // namespace kyv
