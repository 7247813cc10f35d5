#pragma once
// Where the Office converters announce themselves: one factory per family
// (word-processing, presentation, workbook) that makes the flow-document
// provider from the input and the options as JSON. A family without a
// factory is a conversion that is not supported yet.
#include <functional>
#include <memory>
#include <string>

namespace kyv {
namespace Filters {
class Filter;
}
namespace Layout {
class iFlowDocumentProvider;
}
namespace PDF {
class PDFDoc;

// A provider that completes its pages once the last one is written, with
// what the page writer does not make (a presentation's speaker-note
// annotations). The conversion by file type calls it after a successful
// conversion into a PDF document.
class iCompletesWrittenPages {
public:
  virtual ~iCompletesWrittenPages() = default;
  // `first_page` is the 1-based number of the provider's first page in `doc`.
  virtual void CompleteWrittenPages(PDFDoc& doc, int first_page) = 0;
};

// Office file types: the three families, their binary forms and the
// encrypted package.
enum class OfficeFileType : int {
  eUnknown = 0,
  eDocx = 1,
  ePptx = 2,
  eXlsx = 3,
  eDoc = 4,
  ePpt = 5,
  eXls = 6,
  eEncrypted = 7,
};

class OfficeConverterRegistry {
public:
  using Factory = std::function<std::unique_ptr<Layout::iFlowDocumentProvider>(
      std::unique_ptr<Filters::Filter>, const std::string& options_json)>;

  // Keyed by family (eDocx, ePptx or eXlsx); a second registration replaces
  // the first, an empty factory removes it.
  static void Register(OfficeFileType family, Factory factory);
  // Null when the family has none.
  static Factory Find(OfficeFileType family);
};

}  // namespace PDF
}  // namespace kyv
