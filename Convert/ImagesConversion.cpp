#include "Convert/ImagesConversion.h"

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/Filter.h"
#include "Image/Image.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/Images2FlowConverter.h"
#include "Layout/FlowDocument/Providers/ImagesTarget.h"
#include "Convert/ConversionOptions.h"

namespace kyv {
namespace PDF {

ImagesConversion::ImagesConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input,
                                   const WorkerVar& options)
    : FlowToPDFConversion(target), m_input_filter(std::move(input)), m_options(options) {
  m_option_set = std::make_unique<JSONOptionsBase>(StringRef(ConversionOptionsJson(options)));
}

ImagesConversion::ImagesConversion(const RefPtr<SDF::SDFDoc>& target, const UString& path, const WorkerVar& options)
    : FlowToPDFConversion(target), m_path(path), m_options(options) {
  m_option_set = std::make_unique<JSONOptionsBase>(StringRef(ConversionOptionsJson(options)));
}

ImagesConversion::~ImagesConversion() {
  // The provider lives in the source; the document it built goes first.
  m_provider = nullptr;
  m_images_target.reset();
}

bool ImagesConversion::IsImageContent(const UInt8* head, size_t size) {
  if (size >= 2 && head[0] == 'P' && head[1] == 'K') return true;
  return Img::Image::DetectImageType(head, size) != Img::kUnknownImage;
}

Layout::iFlowDocumentProvider* ImagesConversion::GetFlowDocProvider() {
  if (m_provider != nullptr) return m_provider;
  if (m_path) {
    m_images_target = Layout::ImagesTarget::CreateImagesTarget(*m_path);
  } else if (m_input_filter) {
    m_images_target = Layout::ImagesTarget::CreateImagesTarget(m_input_filter->CreateInputIterator());
  } else {
    throw Common::Exception("false", __LINE__, "Convert/ImagesConversion",
                            "kyv::PDF::ImagesConversion::InitFlowDocProvider", "Shocked to be here!");
  }
  auto provider = std::make_shared<Layout::Images2FlowConverter>(*m_images_target, *m_option_set);
  provider->SetRunInfo(&RunInfo());
  m_images_target->SetProvider(provider);
  m_provider = provider.get();
  m_provider->GetInitialFlowDoc();
  for (const std::string& w : m_images_target->GetWarnings()) RunInfo().AddWarning(w);
  if (m_provider->GetPlacedCount() == 0)
    throw Common::Exception("placed > 0", __LINE__, "Convert/ImagesConversion",
                            "kyv::PDF::ImagesConversion::InitFlowDocProvider", "No image of the source could be placed");
  return m_provider;
}

RefPtr<iDocumentConversion> ImagesConversion::CreateCopy(const RefPtr<SDF::SDFDoc>& doc) {
  if (m_path) return RefPtr<iDocumentConversion>(new ImagesConversion(doc, *m_path, m_options));
  if (m_input_filter)
    return RefPtr<iDocumentConversion>(new ImagesConversion(doc, m_input_filter->CreateInputIterator(), m_options));
  throw Common::Exception("m_input_filter.get() || m_path", __LINE__, "Convert/ImagesConversion",
                          "kyv::PDF::ImagesConversion::CreateCopy", "invalid sources");
}

}  // namespace PDF
}  // namespace kyv
