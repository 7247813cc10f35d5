/*
 * Turns word-processing files and presentations, given as a path or as bytes in memory, into pages
 * appended to a caller's PDF document. Each conversion entry point passes RunOfficeConversion a
 * maker, a callable that opens the source and returns the provider of its flow document.
 * Presentations take one more step around that call: the maker also collects speaker notes, which
 * are added to the new pages once the run has succeeded. Separately, the Word converter is
 * registered for conversion by file type, during static initialisation and again on request.
 */
#include "OOXML/OfficeToPDF.h"

#include <functional>
#include <memory>

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/Filter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "OOXML/DocxFile.h"
#include "OOXML/OfficeConversionDriver.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/PPTXFile.h"
#include "OOXML/Powerpoint2FlowConverter.h"
#include "OOXML/Word2FlowConverter.h"
#include "OOXML/XLSXFile.h"
#include "PDF/Convert/OfficeConverterRegistry.h"

namespace kyv {
namespace OOXML {
bool PresentationFactoryRegistered();

namespace {

// The returned converter holds a reference to the file through KeepAlive, since the local
// shared_ptr ends with this function. The file is given the addresses of `options` and `run_info`,
// so both belong to the caller and have to outlive the provider.
std::unique_ptr<Layout::iFlowDocumentProvider> MakeWordProvider(std::unique_ptr<Filters::Filter> source,
                                                               const OfficeToPDFOptions& options,
                                                               Layout::ConversionRunInfo& run_info) {
  auto file = std::make_shared<DocxFile>(std::move(source), &options, &run_info);
  std::unique_ptr<Word2FlowConverter> converter = file->FlowDocProvider(&run_info, 0);
  converter->KeepAlive(file);
  return converter;
}

// A presentation's provider, whose speaker notes go to `notes`.
OfficeProviderMaker PresentationProviderMaker(std::shared_ptr<SpeakerNotes> notes) {
  // The sink is captured by value as a shared_ptr, so the maker and WithSpeakerNotes refer to the
  // same SpeakerNotes object and the notes can be read after the run.
  return [notes](std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions& options,
                 Layout::ConversionRunInfo& run_info) -> std::unique_ptr<Layout::iFlowDocumentProvider> {
    auto file = std::make_shared<PPTXFile>(std::move(source), &options);
    std::unique_ptr<Powerpoint2FlowConverter> converter = file->CreateConverter(&run_info);
    converter->SetSpeakerNotesSink(notes);
    converter->KeepAlive(file);
    return converter;
  };
}

OfficeToPDFResult WithSpeakerNotes(PDF::PDFDoc& out, const std::function<OfficeToPDFResult(const OfficeProviderMaker&)>& run) {
  // The count has to be taken before the run appends anything, as it locates the first new page:
  // with 10 pages already in `out`, the notes start at page 11.
  const Int32 before = static_cast<Int32>(PDF::FlowToPDFStream::PageTreeCount(out));
  auto notes = std::make_shared<SpeakerNotes>();
  OfficeToPDFResult result = run(PresentationProviderMaker(notes));
  // A failed run leaves its notes unused, and its result goes back unchanged.
  if (result.ok) AddSpeakerNoteAnnotations(out, before + 1, *notes);
  return result;
}

// The options of a conversion by file type live as long as its provider.
struct OwnedOptions {
  // `options` is built from `set`, and members are initialised in declaration order, so `set` has
  // to stay declared first.
  explicit OwnedOptions(const std::string& json) : set(StringRef(json)), options(set) {}
  JSONOptionsBase set;
  OfficeToPDFOptions options;
};

}  // namespace

void RegisterWordConverter() {
  PDF::OfficeConverterRegistry::Register(
      PDF::OfficeFileType::eDocx,
      [](std::unique_ptr<Filters::Filter> input, const std::string& options_json)
          -> std::unique_ptr<Layout::iFlowDocumentProvider> {
        // An empty string is replaced by an empty JSON object, so the parser is always given an
        // object to read.
        auto options = std::make_shared<OwnedOptions>(options_json.empty() ? std::string("{}") : options_json);
        auto file = std::make_shared<DocxFile>(std::move(input), &options->options, nullptr);
        std::unique_ptr<Word2FlowConverter> converter = file->FlowDocProvider(nullptr, 0);
        // The file was given a bare pointer into `options`, so the converter has to hold both;
        // keeping only the file would leave that pointer dangling after this lambda returns.
        converter->KeepAlive(options);
        converter->KeepAlive(file);
        return converter;
      });
}

namespace {
// The conversion by file type finds the Word converter once this library is
// linked in.
const bool kRegistered = (RegisterWordConverter(), true);
}  // namespace

OfficeToPDFResult ConvertWordToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  (void)kRegistered;
  return RunOfficeConversion(path, out, options_json, MakeWordProvider);
}

OfficeToPDFResult ConvertWordToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                   const std::string& options_json) {
  (void)kRegistered;
  return RunOfficeConversion(data, size, out, options_json, MakeWordProvider);
}

OfficeToPDFResult ConvertPresentationToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  (void)PresentationFactoryRegistered();
  return WithSpeakerNotes(out, [&](const OfficeProviderMaker& maker) {
    return RunOfficeConversion(path, out, options_json, maker);
  });
}

OfficeToPDFResult ConvertPresentationToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                           const std::string& options_json) {
  (void)PresentationFactoryRegistered();
  return WithSpeakerNotes(out, [&](const OfficeProviderMaker& maker) {
    return RunOfficeConversion(data, size, out, options_json, maker);
  });
}

void RegisterOfficeConverters() {
  RegisterWordConverter();
  PPTXFile::RegisterConverterFactory();
  XLSXFile::RegisterConverterFactory();
}

}  // namespace OOXML
}  // namespace kyv
