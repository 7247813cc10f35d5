#pragma once
// Conversion by file type: a file path or an input filter becomes the
// conversion that suits it, chosen by the extension (from the options'
// "FileExtension" or the path) and, for data without a usable extension,
// by the content.
#include <memory>
#include <string>

#include "Convert/iDocumentConversion.h"

namespace kyv {
class WorkerVar;
namespace PDF {
class PDFDoc;

class UniversalConversion {
public:
  // Options: a dictionary ("FileExtension", "Password", ...); anything else
  // reads as no options. Throws `Unable to create conversion for filetype
  // "<ext>"` for types outside the tables; an Office file that is of
  // another type, damaged, or encrypted without its password is refused
  // with a message that names the cause (see BuiltinOfficeConversion).
  static RefPtr<iDocumentConversion> CreateFromPathWithDoc(PDFDoc& doc, const UString& path,
                                                           const WorkerVar& options);
  static RefPtr<iDocumentConversion> CreateFromPathWithDoc(PDFDoc& doc, const std::string& utf8_path,
                                                           const WorkerVar& options);
  static RefPtr<iDocumentConversion> CreateFromFilterWithDoc(PDFDoc& doc, std::unique_ptr<Filters::Filter> filter,
                                                             const WorkerVar& options);

  // The lower-cased extension with its dot ("" when none): the option's
  // value with a dot put in front, else the last name component's.
  static std::string ExtensionOf(const std::string& utf8_path);
  static std::string OptionExtension(const WorkerVar& options);
};

// The library's conversion module: conversions into a new document.
class iConvertModule {
public:
  virtual ~iConvertModule() = default;
  virtual RefPtr<iDocumentConversion> CreateFromFilter(std::unique_ptr<Filters::Filter> filter,
                                                       const WorkerVar& options) = 0;
  virtual RefPtr<iDocumentConversion> CreateFromPath(const UString& path, const WorkerVar& options) = 0;
};

// The module the library registered at start-up (never null).
iConvertModule& GetConvertModule();

}  // namespace PDF

namespace convert_impl {

class KorvaneConvertModuleImpl : public PDF::iConvertModule {
public:
  RefPtr<PDF::iDocumentConversion> CreateFromFilter(std::unique_ptr<Filters::Filter> filter,
                                                    const WorkerVar& options) override;
  RefPtr<PDF::iDocumentConversion> CreateFromPath(const UString& path, const WorkerVar& options) override;
};

}  // namespace convert_impl
}  // namespace kyv
