#pragma once
// An opened Office document: the kind of the input is recognised, an
// encrypted package is decrypted, and the file ends up holding one package.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "OOXML/LinkBackRecord.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters
namespace OPC {
class Package;
class Part;
}  // namespace OPC
namespace Layout {
class ConversionRunInfo;
class SimpleFlowDocument;
class SimpleCommentManager;
}
namespace XML {
class ParserRootBase;
}
namespace OOXML {

class FlowConverterBase;
class NamedBufferStorage;
class OfficeToPDFOptions;

// The document kind of a package's main part: 1 word processing,
// 2 presentation, 3 spreadsheet, 0 none of these.
int DetectPackageKind(OPC::Package& package);

// How a write-back treats embedded fonts: 0 removes them from the font
// table, 1 (the default) keeps them with the embedding switches off, 2 turns
// TrueType embedding on, 3 system-font embedding too. From 2 on, the fonts
// the text uses go into the package as well.
struct WriteBackSettings {
  Int32 font_embedding_mode = 1;
  // The flow document's comments, written into the four comment parts.
  const Layout::SimpleCommentManager* comments = nullptr;
  // Hears of what the write-back leaves out (a font that may not be
  // embedded); may be empty.
  std::function<void(const std::string&)> warn;
};

class OfficeFileBase {
public:
  enum FileKind : int {
    eOfficeUnknown = 0,
    eOfficeWord = 1,
    eOfficePowerPoint = 2,
    eOfficeExcel = 3,
    eOfficeBinaryWord = 4,
    eOfficeBinaryPowerPoint = 5,
    eOfficeBinaryExcel = 6,
    eOfficeEncrypted = 7,
    eOfficeWord2003XML = 8,
  };

  // Opens the source; every failure is an OOXMLBadOfficeDocException.
  OfficeFileBase(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options);
  // The same with the caller's run information (may be null), which then
  // takes the file's messages and times.
  OfficeFileBase(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options,
                 Layout::ConversionRunInfo* run_info);
  // The same over the package a caller has already opened from the source
  // (as DetermineOfficeFileType hands it out), which is then not opened
  // again; without one the source is opened as above.
  OfficeFileBase(std::unique_ptr<Filters::Filter> source, std::unique_ptr<OPC::Package> opened,
                 const OfficeToPDFOptions* options);
  virtual ~OfficeFileBase();

  // The converter of the document's kind, kept as the file's converter and
  // returned; `link_back` non-zero records where flow elements came from.
  // Document classes make their own; a plain file uses the factory
  // registered for its kind, and throws OOXMLException without one.
  virtual std::shared_ptr<FlowConverterBase> CreateConverter(Layout::ConversionRunInfo* run_info, Int32 link_back);
  using ConverterFactory =
      std::function<std::shared_ptr<FlowConverterBase>(OfficeFileBase&, Layout::ConversionRunInfo*, Int32)>;
  // Replaces the factory of a kind (the converter modules register theirs
  // when they are linked in).
  static void RegisterConverterFactory(int kind, ConverterFactory factory);
  std::shared_ptr<FlowConverterBase> GetConverter() const { return m_converter; }
  // Whether the document declares protection against changes: a
  // "writeProtection" in a Word document's settings, a "modifyVerifier" in a
  // presentation, a "fileSharing" in a workbook. Parts that do not parse
  // declare nothing.
  virtual bool HasModifyProtection();
  OfficeFileBase(const OfficeFileBase&) = delete;
  OfficeFileBase& operator=(const OfficeFileBase&) = delete;

  // The kind 0 to 8 of an input; never throws for damaged or unknown input.
  // A package of kind 1 to 3 is handed out through `out` when it is given.
  static int DetermineOfficeFileType(std::unique_ptr<Filters::Filter> input, std::unique_ptr<OPC::Package>* out);
  // The same; when a package or compound file could not be read, `failure`
  // receives what was refused and why, for the message of the refusal.
  static int DetermineOfficeFileType(std::unique_ptr<Filters::Filter> input, std::unique_ptr<OPC::Package>* out,
                                     std::string* failure);
  static bool IsOfficeFile(std::unique_ptr<Filters::Filter> input);
  // The kind of the source; an encrypted one is replaced by its decrypted
  // package and the kind of that is given.
  static int DetermineOfficeFileTypeWithPassword(std::unique_ptr<Filters::Filter>& source, const UString& password);

  void SetPackageSource(std::unique_ptr<Filters::Filter> filter);
  int FileType() const { return m_kind; }
  const OfficeToPDFOptions* GetOptions() const { return m_options; }
  OPC::Package* GetPackage() const { return m_package.get(); }
  // What translating a binary file into its package left out, one line each.
  const std::vector<std::string>& GetTranslationWarnings() const { return m_translation_warnings; }
  StringRef GetFileName() const { return m_file_name; }
  OPC::Part* GetMainDocumentPart();
  // The main document part parsed into the Office schema (once; the part
  // keeps the tree), or null without a main part. Its time is booked to the
  // run information's parse category.
  XML::ParserRootBase* ParseMainDocument();
  // The caller's run information, or the file's own one when none was given.
  Layout::ConversionRunInfo* GetRunInformation();
  // The pictures prepared for the conversion, made on first request and
  // kept as long as the file.
  NamedBufferStorage& GetNamedBufferStorage();
  void SavePackage(Filters::FilterWriter& out);
  // Writes the package as a ZIP archive to the file at the UTF-8 path. The
  // archive is written beside it and moved into place only when complete, so
  // a failure leaves no half-written file under the path.
  void SavePackageToFile(StringRef path);
  // Rebuilds the Word document's body, sections, headers and footers from
  // the flow document (a filled template). The package is changed only once
  // every part has been written; a failure leaves it as it was. With
  // `link_back` (the converter's linkback, or null), top-level paragraphs
  // left as they were read are copied from the source.
  void WriteBackFlowDocument(Layout::SimpleFlowDocument& doc, const WriteBackSettings* settings,
                             const iLinkBackRecord* link_back, void* caller_value);

private:
  void Init(std::unique_ptr<Filters::Filter> source, std::unique_ptr<OPC::Package> opened = nullptr);

  std::string m_file_name;
  int m_kind = eOfficeUnknown;
  std::unique_ptr<OPC::Package> m_package;
  std::vector<std::string> m_translation_warnings;
  OPC::Part* m_main_part = nullptr;
  const OfficeToPDFOptions* m_options;
  std::shared_ptr<FlowConverterBase> m_converter;
  // Held by shared pointers so that this layer needs neither type whole.
  std::shared_ptr<Layout::ConversionRunInfo> m_own_run_info;
  Layout::ConversionRunInfo* m_run_info = nullptr;
  std::shared_ptr<NamedBufferStorage> m_named_buffers;

protected:
  void SetConverter(std::shared_ptr<FlowConverterBase> converter) { m_converter = std::move(converter); }
};

}  // namespace OOXML
}  // namespace kyv
