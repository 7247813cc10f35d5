/*
 * Runs one Office conversion from raw input to pages in the caller's PDF. The path and buffer
 * overloads only check and open their input, then hand a filter to the overload that takes one, so
 * option checks, building, layout and error reporting happen in one place. That overload asks the
 * maker for a provider, lets WriteProviderPages stream it into the document, and turns exceptions
 * into a message. The run log is shared by the maker, the writer and the page loop, and its
 * warnings are copied into the result at the end.
 */
#include "OOXML/Conversion/OfficeConversionDriver.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <new>
#include <system_error>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/WorkerVar.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/StdFile.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/CommentAnnotationWriter.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"

namespace kyv {
namespace OOXML {

namespace {

// An empty string counts as blank too, because the search finds no character and gives npos.
bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Copies the warnings only. Errors stay in the run log, and the caller picks one of them as the
// result's message.
void CollectRunLog(const Layout::ConversionRunInfo& run_info, OfficeToPDFResult& result) {
  for (const std::string& w : run_info.Warnings()) result.warnings.push_back(w);
}

}  // namespace

void ApplyWriterOptions(const OfficeToPDFOptions& options, PDF::FlowToPDFSettings& settings) {
  // Only exactly 1 turns tagging off; other numbers leave the default.
  if (options.GetNumber("structure_tag_level", 0) == 1.0) settings.structure_tag_level = 1;
  // The current setting is passed as the fallback, so a missing key writes back the value that was
  // already there.
  settings.incremental_save = options.GetBool("IncrementalSave", settings.incremental_save);
  settings.include_bookmarks = options.GetBool("IncludeBookmarks", settings.include_bookmarks);
}

// The page count comes from the growth of the page tree, not from the loop. A document that had 3
// pages and now has 8 gives 5, and one that did not grow gives 0. The loop's success goes out
// separately through ok, so a failed run can still report pages it had already appended.
Int32 WriteProviderPages(Layout::iFlowDocumentProvider& provider, PDF::PDFDoc& out,
                         Layout::ConversionRunInfo& run_info, bool& ok, const OfficeToPDFOptions* options) {
  const Int64 before = PDF::FlowToPDFStream::PageTreeCount(out);
  {
    // The inner scope destroys the writer before the tree is counted again, so pages added as late
    // as its destructor are in the count. Settings and comment records have to be in place before
    // the loop starts drawing.
    PDF::FlowToPDFStream writer(out, &run_info);
    if (options != nullptr) ApplyWriterOptions(*options, writer.Settings());
    // Comments the converter kept are drawn at their anchors.
    if (Layout::SimpleFlowDocument* doc = provider.GetRawFlowDoc())
      if (const Layout::SimpleCommentManager* comments = doc->FindCommentManager(); comments && comments->HasComments())
        writer.SetCommentRecords(Layout::CommentRecordsOf(*comments));
    ok = Layout::RunProviderPageLoop(provider, writer, &run_info);
  }
  const Int64 after = PDF::FlowToPDFStream::PageTreeCount(out);
  // The difference is capped in 64 bits before the cast, so it cannot wrap to a negative Int32.
  return after > before ? static_cast<Int32>(std::min<Int64>(after - before, INT32_MAX)) : 0;
}

OfficeToPDFResult RunOfficeConversion(std::unique_ptr<Filters::Filter> source, PDF::PDFDoc& out,
                                      const std::string& options_json, const OfficeProviderMaker& make_provider) {
  OfficeToPDFResult result;
  // Declared outside the try block so that warnings logged before an exception are still there for
  // the collection at the end.
  Layout::ConversionRunInfo run_info;
  try {
    if (!source) {
      result.error = "No input to convert";
      return result;
    }
    // Blank options become an empty object, so callers may pass an empty string. The named string
    // also lives until the end of the try block, longer than the options built from it.
    const std::string json = IsBlank(options_json) ? std::string("{}") : options_json;
    // Only a JSON object passes. An array such as [1] has no dictionary and ends here, before the
    // input is handed to the converter.
    if (WorkerVar::FromJSON(StringRef(json)).AsDictionary() == nullptr) {
      result.error = "The conversion options are not a JSON object";
      return result;
    }
    JSONOptionsBase option_set{StringRef(json)};
    const OfficeToPDFOptions options(option_set);
    // The provider is declared after the options and the run log, so it is also destroyed before
    // them on an exception. It may hold references to both.
    std::unique_ptr<Layout::iFlowDocumentProvider> provider = make_provider(std::move(source), options, run_info);
    if (!provider) {
      result.error = "The converter made no document";
      CollectRunLog(run_info, result);
      return result;
    }
    // The first document is built here, ahead of WriteProviderPages, which asks for the raw
    // document to find its comments before the page loop runs.
    provider->GetInitialFlowDoc();
    bool ok = false;
    result.pages = WriteProviderPages(*provider, out, run_info, ok, &options);
    // Destroying the provider before the log is read means that anything it reports while shutting
    // down is still collected.
    provider.reset();
    if (!ok) {
      // The last logged error is used as the message, with a general text when the log has none.
      // Pages already appended stay in the output and in the count.
      result.error = run_info.Errors().empty() ? std::string("The pages could not be laid out")
                                               : run_info.Errors().back();
    } else if (result.pages == 0) {
      result.error = "The document gave no pages";
    } else {
      result.ok = true;
    }
  } catch (const Common::Exception& e) {
    result.ok = false;
    result.error = e.GetMessage();
    // Falls back to what() so that a failure does not end with an empty message. The bad_alloc
    // handler must stay ahead of the std::exception one, which is its base class and would catch
    // it first.
    if (result.error.empty()) result.error = e.what();
  } catch (const std::bad_alloc&) {
    result.ok = false;
    result.error = "Out of memory";
  } catch (const std::exception& e) {
    result.ok = false;
    result.error = e.what();
  } catch (...) {
    result.ok = false;
    result.error = "The conversion failed";
  }
  CollectRunLog(run_info, result);
  return result;
}

OfficeToPDFResult RunOfficeConversion(const std::string& path, PDF::PDFDoc& out, const std::string& options_json,
                                      const OfficeProviderMaker& make_provider) {
  std::error_code ec;
  // The error_code form reports a failed lookup as false instead of throwing. A directory is
  // refused here as well.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) {
    OfficeToPDFResult result;
    result.error = "Unable to open the file " + path;
    return result;
  }
  std::unique_ptr<Filters::Filter> source;
  try {
    // Opening has its own try block so that the message can name the path, which the shared
    // overload does not know.
    source = std::make_unique<Filters::StdFile>(path.c_str(), Filters::StdFile::e_read_mode);
  } catch (const std::exception&) {
    OfficeToPDFResult result;
    result.error = "Unable to open the file " + path;
    return result;
  }
  return RunOfficeConversion(std::move(source), out, options_json, make_provider);
}

OfficeToPDFResult RunOfficeConversion(const UChar* data, size_t size, PDF::PDFDoc& out,
                                      const std::string& options_json, const OfficeProviderMaker& make_provider) {
  // The filter takes a 32-bit size. Without the upper limit, a buffer of 4294967306 bytes would be
  // cast to 10 and read as a tiny, cut-off file.
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFu) {
    OfficeToPDFResult result;
    result.error = size == 0 || data == nullptr ? "The input is empty" : "The input is larger than 4 GB";
    return result;
  }
  return RunOfficeConversion(std::make_unique<Filters::ExtBufInputFilter>(data, static_cast<UInt32>(size)), out,
                             options_json, make_provider);
}

}  // namespace OOXML
}  // namespace kyv
