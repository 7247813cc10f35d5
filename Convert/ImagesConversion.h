#pragma once
// Images as a conversion, one image per page: one image file, a folder of
// images, a ZIP or comic-book package of images, a single image stream or a
// multi-page TIFF.
#include <memory>
#include <optional>

#include "Common/UString.h"
#include "Common/WorkerVar.h"
#include "Convert/FlowToPDFConversion.h"

namespace kyv {
class JSONOptionsBase;
namespace Layout {
class Images2FlowConverter;
class ImagesTarget;
}  // namespace Layout
namespace PDF {

class ImagesConversion : public FlowToPDFConversion {
public:
  ImagesConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input,
                   const WorkerVar& options);
  ImagesConversion(const RefPtr<SDF::SDFDoc>& target, const UString& path, const WorkerVar& options);
  ~ImagesConversion() override;

  const char* GetKindName() const override { return "Image"; }
  const char* GetQualifiedName() const override { return "PDF::ImagesConversion::Convert()"; }
  Layout::iFlowDocumentProvider* GetFlowDocProvider() override;
  RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) override;

  // Data an image conversion takes: a package ("PK") or an image header.
  static bool IsImageContent(const UInt8* head, size_t size);

private:
  std::unique_ptr<Filters::Filter> m_input_filter;
  std::optional<UString> m_path;
  WorkerVar m_options;
  std::unique_ptr<JSONOptionsBase> m_option_set;
  std::shared_ptr<Layout::ImagesTarget> m_images_target;
  Layout::Images2FlowConverter* m_provider = nullptr;
};

}  // namespace PDF
}  // namespace kyv
