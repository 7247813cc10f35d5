/*
 * Turns a pptx, given as a path or as bytes in memory, into the bytes of a PDF. Both public
 * overloads check their input, wrap it in a filter and hand that to one shared routine, which has
 * the slides written into a fresh PDF document and saves that to a string. Speaker notes are
 * gathered in a shared list while slides are built and become annotations only once the pages
 * exist.
 */
#include "OOXML/Presentation/PresentationToPDF.h"

#include <filesystem>
#include <system_error>

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/StdFile.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Conversion/OfficeConversionDriver.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Presentation/PPTXFile.h"
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr char kFile[] = "OOXML/PresentationToPDF";
constexpr char kFunction[] = "kyv::OOXML::ConvertPresentationToPDF";

std::string Convert(std::unique_ptr<Filters::Filter> source, const PresentationToPDFOptions& options) {
  // The two flags travel as JSON numbers: notes on and animation off gives
  // {"DisplaySpeakerNotes":1,"AnimationMode":0}.
  std::string json = "{\"DisplaySpeakerNotes\":";
  json += options.speaker_notes ? "1" : "0";
  json += ",\"AnimationMode\":";
  json += options.animation_steps ? "1" : "0";
  json += "}";
  JSONOptionsBase option_set{StringRef(json)};
  const OfficeToPDFOptions office_options(option_set);
  Layout::ConversionRunInfo own_info;
  Layout::ConversionRunInfo& info = options.run_info != nullptr ? *options.run_info : own_info;

  PDF::PDFDoc doc;
  {
    PPTXFile file(std::move(source), &office_options);
    std::unique_ptr<Powerpoint2FlowConverter> converter = file.CreateConverter(&info, options.font_source);
    // Shared ownership lets the list outlive the converter, which is reset before the notes are
    // read.
    auto notes = std::make_shared<SpeakerNotes>();
    converter->SetSpeakerNotesSink(notes);
    converter->GetInitialFlowDoc();
    bool ok = false;
    WriteProviderPages(*converter, doc, info, ok);
    converter.reset();
    AddSpeakerNoteAnnotations(doc, 1, *notes);
  }
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  return std::string(buffer, size);
}

}  // namespace

std::string ConvertPresentationToPDF(const std::string& pptx_path, const PresentationToPDFOptions& options) {
  std::error_code ec;
  // With the error code overload, a missing file, a directory and a path that cannot be examined
  // all end in the same exception.
  if (!std::filesystem::is_regular_file(std::filesystem::path(pptx_path), ec)) {
    const std::string message = "Unable to open the file " + pptx_path;
    throw OOXMLBadOfficeDocException("is_regular_file(pptx_path)", __LINE__, kFile, kFunction, message.c_str());
  }
  return Convert(std::make_unique<Filters::StdFile>(pptx_path.c_str(), Filters::StdFile::e_read_mode), options);
}

std::string ConvertPresentationToPDF(const void* data, size_t size, const PresentationToPDFOptions& options) {
  // The memory filter takes a 32-bit size, so 0xFFFFFFFF is the largest size the cast below keeps
  // intact.
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFu)
    throw OOXMLBadOfficeDocException("data && size", __LINE__, kFile, kFunction,
                                     size > 0xFFFFFFFFu ? "The input is larger than 4 GB" : "The input is empty");
  return Convert(std::make_unique<Filters::ExtBufInputFilter>(data, static_cast<UInt32>(size)), options);
}

}  // namespace OOXML
}  // namespace kyv
