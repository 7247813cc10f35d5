/*
 * Provides the Word and presentation entry points and the write-back of an edited Word document.
 * The conversions supply a maker for their file family and leave the rest to RunOfficeConversion.
 * Presentations add a step around it: speaker notes are gathered during the run and attached to
 * the new pages afterwards. UpdateWordFromFlow does not use the driver; it converts, edits, saves
 * to a temporary file, reopens that file and renames it over the target, in that order.
 */
#include "OOXML/Conversion/OfficeToPDF.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <unistd.h>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/WorkerVar.h"
#include "Filters/Filter.h"
#include "Filters/StdFile.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "OOXML/Common/WordWriteBackFonts.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Conversion/OfficeConversionDriver.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Presentation/PPTXFile.h"
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Workbook/XLSXFile.h"

namespace kyv {
namespace OOXML {
namespace {

// The converter goes on reading from the file object after this function returns, so it is given a
// share in its ownership. Without KeepAlive the file would be destroyed here, along with the last
// local pointer.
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
  // The lambda holds its own share of the notes. The driver destroys the converter before it
  // returns, yet the collected notes remain with whoever created them.
  return [notes](std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions& options,
                 Layout::ConversionRunInfo& run_info) -> std::unique_ptr<Layout::iFlowDocumentProvider> {
    auto file = std::make_shared<PPTXFile>(std::move(source), &options);
    std::unique_ptr<Powerpoint2FlowConverter> converter = file->CreateConverter(&run_info);
    converter->SetSpeakerNotesSink(notes);
    converter->KeepAlive(file);
    return converter;
  };
}

// The page count is taken before the run because the notes need the number of the first new page.
// With 4 pages already in the document, the presentation starts at page 5, which is before + 1.
// Notes are attached only after a successful run, since a failed one may have left just part of
// its pages.
OfficeToPDFResult WithSpeakerNotes(PDF::PDFDoc& out, const std::function<OfficeToPDFResult(const OfficeProviderMaker&)>& run) {
  const Int32 before = static_cast<Int32>(PDF::FlowToPDFStream::PageTreeCount(out));
  auto notes = std::make_shared<SpeakerNotes>();
  OfficeToPDFResult result = run(PresentationProviderMaker(notes));
  if (result.ok) AddSpeakerNoteAnnotations(out, before + 1, *notes);
  return result;
}

}  // namespace

OfficeToPDFResult ConvertWordToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  return RunOfficeConversion(path, out, options_json, MakeWordProvider);
}

OfficeToPDFResult ConvertWordToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                   const std::string& options_json) {
  return RunOfficeConversion(data, size, out, options_json, MakeWordProvider);
}

// Success here means that the updated file is in place. No PDF pages are made, so the page count
// in the result stays 0. The early returns all come before anything is written, so they have no
// temporary file to remove.
OfficeToPDFResult UpdateWordFromFlow(const std::string& docx, const std::string& out_path,
                                     const std::function<void(Layout::SimpleFlowDocument&)>& edit,
                                     const std::string& options_json) {
  namespace fs = std::filesystem;
  OfficeToPDFResult result;
  Layout::ConversionRunInfo run_info;
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(docx), ec)) {
    result.error = "Unable to open the file " + docx;
    return result;
  }
  if (out_path.empty()) {
    result.error = "No output path for the updated document";
    return result;
  }
  const fs::path target(out_path);
  // The temporary file sits in the target's own directory, so the final rename stays within one
  // directory and does not have to cross file systems. The process id keeps two processes updating
  // the same target apart: report.docx under process 812 is first written as
  // report.docx.update-812.
  const fs::path written = target.parent_path() / (target.filename().string() + ".update-" + std::to_string(::getpid()));
  try {
    const std::string json = options_json.find_first_not_of(" \t\r\n") == std::string::npos ? "{}" : options_json;
    if (WorkerVar::FromJSON(StringRef(json)).AsDictionary() == nullptr) {
      result.error = "The conversion options are not a JSON object";
      return result;
    }
    JSONOptionsBase option_set{StringRef(json)};
    const OfficeToPDFOptions options(option_set);
    {
      // The scope closes the source package before the result is checked and moved. This matters
      // when the input and output paths name the same file. The converter is declared after the
      // file and so is destroyed before it.
      DocxFile file(std::make_unique<Filters::StdFile>(docx.c_str(), Filters::StdFile::e_read_mode), &options,
                    &run_info);
      std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(&run_info, 1);
      Layout::SimpleFlowDocument* doc = converter ? converter->GetFlowDoc() : nullptr;
      if (doc == nullptr) {
        result.error = "The converter made no document";
      } else {
        // An empty function is skipped, since calling one would throw std::bad_function_call. The
        // document is then written back without edits.
        if (edit) edit(*doc);
        // A document that carries its fonts goes on carrying them, with
        // those an edit brings in.
        WriteBackSettings settings;
        if (OPC::Part* main = file.GetMainDocumentPart()) settings.font_embedding_mode = FontEmbeddingLevelOf(*main);
        // The callback refers to the run log, which is declared at the top of the function and
        // outlives these settings.
        settings.warn = [&run_info](const std::string& m) { run_info.AddWarning(m); };
        // The linkback belongs to the converter and ties flow elements to their source, so the
        // converter must still be alive at this point.
        file.WriteBackFlowDocument(*doc, &settings, &converter->GetLinkback(), nullptr);
        file.SavePackageToFile(StringRef(written.string()));
      }
    }
    if (result.error.empty()) {
      // What was written must open again as a Word document before it
      // replaces anything.
      DocxFile check(std::make_unique<Filters::StdFile>(written.string().c_str(), Filters::StdFile::e_read_mode),
                     nullptr);
      if (check.GetDocumentElement() == nullptr) result.error = "The updated document does not open again";
    }
    if (result.error.empty()) {
      // Rename replaces an existing target in one step. With the error_code form a failure becomes
      // a message instead of an exception, and the old target stays as it was.
      fs::rename(written, target, ec);
      if (ec) result.error = "The updated document could not be moved to " + out_path + ": " + ec.message();
      else result.ok = true;
    }
  } catch (const Common::Exception& e) {
    result.error = e.GetMessage();
    if (result.error.empty()) result.error = e.what();
  } catch (const std::bad_alloc&) {
    result.error = "Out of memory";
  } catch (const std::exception& e) {
    result.error = e.what();
  } catch (...) {
    result.error = "The update failed";
  }
  // Removes the temporary file after any failure that gets this far. It may never have been
  // created, and the error code keeps that case from throwing.
  if (!result.ok) fs::remove(written, ec);
  for (const std::string& w : run_info.Warnings()) result.warnings.push_back(w);
  return result;
}

OfficeToPDFResult ConvertPresentationToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  // Capturing by reference is enough because WithSpeakerNotes calls the function before it returns
  // and does not store it.
  return WithSpeakerNotes(out, [&](const OfficeProviderMaker& maker) {
    return RunOfficeConversion(path, out, options_json, maker);
  });
}

OfficeToPDFResult ConvertPresentationToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                           const std::string& options_json) {
  return WithSpeakerNotes(out, [&](const OfficeProviderMaker& maker) {
    return RunOfficeConversion(data, size, out, options_json, maker);
  });
}

void RegisterOfficeConverters() {
  // The conversion by file type names the converters itself: nothing is
  // left to register.
}

}  // namespace OOXML
}  // namespace kyv
