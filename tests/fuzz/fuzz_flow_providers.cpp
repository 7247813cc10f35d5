// The content providers over hostile input: text in every encoding laid out
// through the provider page loop, image sources (ZIP packages, TIFF files,
// single images) with options from the input, and comment records written
// as XFDF. Failures are exceptions; nothing may crash, hang or grow without
// bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Options/JSONOptionsBase.h"
#include "Common/WorkerVar.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/CommentAnnotationWriter.h"
#include "Layout/FlowDocument/Providers/Images2FlowConverter.h"
#include "Layout/FlowDocument/Providers/ImagesTarget.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/Text2FlowConverter.h"
#include "PDF/Korvane.h"
#include "support/FuzzBytes.h"

using namespace kyv;

// libFuzzer calls this once, before the first input, so the library is set up a single time and
// not per case.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

namespace {

// The first bytes choose encoding, source code mode and options; what is left is the text itself.
void Text(fuzz::FuzzBytes& in) {
  const Int32 encoding = in.Byte() % 11;
  const bool source_code = in.Byte() & 1;
  // Built from numbers, so the JSON is always well formed and the odd part is the values: font
  // sizes 0 to 39 and page widths 0 to 11, zero included.
  const std::string options_json = "{\"FontSize\":" + std::to_string(in.Byte() % 40) +
                                   ",\"PageWidth\":" + std::to_string(in.Byte() % 12) + "}";
  // Capped at 8192 bytes to bound the layout. The filter is given a pointer and a length, and this
  // copy outlives both filter and provider because it is declared outside the try.
  const std::string text(reinterpret_cast<const char*>(in.p), std::min<size_t>(in.n, 8192));
  JSONOptionsBase options{StringRef(options_json)};
  Layout::ConversionRunInfo info;
  Layout::Text2PDFOptions view(options, &info);
  try {
    Layout::Text2FlowConverter provider(
        view, std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())), encoding,
        source_code);
    provider.GetInitialFlowDoc();
    Layout::RunProviderPageLoop(provider, Layout::NullContentStream::Shared(), &info);
  } catch (const Common::Exception&) {
  }
}

// The options come from a fixed set of well-formed JSON, while the image bytes are raw. The last
// set has a page size with one number where the other has two.
void Images(fuzz::FuzzBytes& in) {
  static const char* const kOptions[] = {
      "{}", R"({"DPI":150})", R"({"DefaultPageSize":[300,200],"RemovePadding":true})", R"({"StretchToPage":true})",
      R"({"UseJpegOrientation":true,"PageSizes":[[100,100],[7]]})"};
  JSONOptionsBase options{StringRef(kOptions[in.Byte() % 5])};
  const std::string bytes(reinterpret_cast<const char*>(in.p), in.n);
  Layout::ConversionRunInfo info;
  try {
    // The order matters: the provider is built on the target, gets its run info, and is then
    // handed back to the target before any page is made.
    std::shared_ptr<Layout::ImagesTarget> target = Layout::ImagesTarget::CreateImagesTarget(
        std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size())));
    auto provider = std::make_shared<Layout::Images2FlowConverter>(*target, options);
    provider->SetRunInfo(&info);
    target->SetProvider(provider);
    provider->GetInitialFlowDoc();
    Layout::RunProviderPageLoop(*provider, Layout::NullContentStream::Shared(), &info);
  } catch (const Common::Exception&) {
  }
}

// Anchors and records are filled under the same id, so each id has as many of one as of the other.
// Ids run from 0 to 3 and there are up to 5 entries, so five entries always repeat an id.
void Comments(fuzz::FuzzBytes& in) {
  Layout::CommentAnchors anchors;
  Layout::CommentRecords records;
  const int count = in.Byte() % 6;
  for (int i = 0; i < count; ++i) {
    const Int32 id = in.Byte() % 4;
    anchors[id].push_back({in.Int(), in.Int(), in.Int(), in.Int()});
    const std::string json = in.Bytes(200);
    WorkerVar record = WorkerVar::FromJSON(StringRef(json));
    // JSON that is no dictionary, such as a bare number or a list, becomes an empty dictionary, so
    // the writer always receives dictionaries.
    if (record.AsDictionary() == nullptr) record = WorkerVar::NewDictionary();
    records[id].push_back(record);
  }
  Filters::MemoryFilter out(256, false);
  try {
    Layout::WriteCommentAnnotations(anchors, records, in.Byte(), out);
  } catch (const Common::Exception&) {
  }
}

}  // namespace

// The first byte picks the provider and the rest belongs to it: byte 7 gives 7 % 3 = 1, the
// images.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes are the least that leave something after the selector; the upper limit of 1 MiB
  // bounds the time per case.
  if (size < 2 || size > (1u << 20)) return 0;
  fuzz::FuzzBytes in{data, size};
  switch (in.Byte() % 3) {
  case 0: Text(in); break;
  case 1: Images(in); break;
  default: Comments(in); break;
  }
  return 0;
}
