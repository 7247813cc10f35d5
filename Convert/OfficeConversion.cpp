#include "Convert/OfficeConversion.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/SlabAllocator.h"
#include "Common/WorkerVar.h"
#include "Convert/FlowDocumentProvider.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Presentation/PPTXFile.h"
#include "OOXML/Presentation/Powerpoint2FlowConverter.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Workbook/XLSXFile.h"
#include "OPC/Package.h"
#include "office_b2x/PresentationProcessing/PptToPptx.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"
#include "office_b2x/WordProcessing/DocToDocx.h"

namespace kyv {
namespace PDF {

namespace {

constexpr char kSource[] = "Convert/OfficeConversion";
constexpr char kConstructor[] = "kyv::PDF::BuiltinOfficeConversion::BuiltinOfficeConversion";

// What each family is called in messages.
const char* FamilyName(OfficeFileType family) {
  switch (family) {
  case OfficeFileType::ePptx: return "PowerPoint presentation";
  case OfficeFileType::eXlsx: return "Excel workbook";
  default: return "Word document";
  }
}

// What the content was found to be, by the opener's kinds 1 to 8.
const char* KindName(int kind) {
  switch (kind) {
  case OOXML::OfficeFileBase::eOfficeWord: return "a Word document";
  case OOXML::OfficeFileBase::eOfficePowerPoint: return "a PowerPoint presentation";
  case OOXML::OfficeFileBase::eOfficeExcel: return "an Excel workbook";
  case OOXML::OfficeFileBase::eOfficeBinaryWord: return "a Word 97\u20132003 document";
  case OOXML::OfficeFileBase::eOfficeBinaryPowerPoint: return "a PowerPoint 97\u20132003 presentation";
  case OOXML::OfficeFileBase::eOfficeBinaryExcel: return "an Excel 97\u20132003 workbook";
  case OOXML::OfficeFileBase::eOfficeWord2003XML: return "a Word 2003 XML document";
  default: return "no Office document";
  }
}

bool KindFitsFamily(int kind, OfficeFileType family) {
  switch (family) {
  case OfficeFileType::ePptx:
    return kind == OOXML::OfficeFileBase::eOfficePowerPoint || kind == OOXML::OfficeFileBase::eOfficeBinaryPowerPoint;
  case OfficeFileType::eXlsx:
    return kind == OOXML::OfficeFileBase::eOfficeExcel || kind == OOXML::OfficeFileBase::eOfficeBinaryExcel;
  default:
    return kind == OOXML::OfficeFileBase::eOfficeWord || kind == OOXML::OfficeFileBase::eOfficeBinaryWord ||
           kind == OOXML::OfficeFileBase::eOfficeWord2003XML;
  }
}

bool IsBinaryExtension(const std::string& ext) {
  for (const char* e : {".doc", ".dot", ".ppt", ".pps", ".pot", ".xls", ".xlt"})
    if (ext == e) return true;
  return false;
}

// The file type as messages name it: the extension, or the family's
// usual one for data without a name.
std::string TypeLabel(OfficeFileType family, const std::string& ext) {
  if (!ext.empty()) return ext;
  switch (family) {
  case OfficeFileType::ePptx: return ".pptx";
  case OfficeFileType::eXlsx: return ".xlsx";
  default: return ".docx";
  }
}

[[noreturn]] void Refuse(const char* condition, int line, const std::string& message) {
  throw OOXML::OOXMLBadOfficeDocException(condition, line, kSource, kConstructor, message.c_str(), 0);
}

// Binary data read for the translator's own verdict; the translators refuse
// a file by its header and directory, which lie at its start.
constexpr UInt32 kDiagnosisBytes = 64u << 20;

std::vector<UInt8> Head(Filters::Filter& input, UInt32 n) {
  std::vector<UInt8> out;
  std::unique_ptr<Filters::Filter> it = input.CreateInputIterator();
  if (!it) return out;
  Filters::FilterReader reader(it.get());
  out.resize(n);
  out.resize(reader.Read(out.data(), n));
  return out;
}

// Binary data that the opener did not recognise goes to the family's
// translator, whose refusal ("not a Word 97-2003 document", encryption)
// says why better than any guess here.
void RefuseThroughTranslator(OfficeFileType family, Filters::Filter& input, const std::string& password) {
  const std::vector<UInt8> bytes = Head(input, kDiagnosisBytes);
  const UString pass(password, TextEncoding::kUTF8);
  try {
    switch (family) {
    case OfficeFileType::ePptx: b2xtranslator::ConvertPptToPptx(bytes, pass); break;
    case OfficeFileType::eXlsx: b2xtranslator::ConvertXlsToXlsx(bytes, pass, 0); break;
    default: {
      b2xtranslator::DocConversionOptions options;
      options.password = pass;
      b2xtranslator::ConvertDocToDocx(bytes, options);
      break;
    }
    }
  } catch (const Common::BadAllocException&) {
    throw;
  } catch (const Common::Exception& e) {
    static const UInt8 kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const bool compound = bytes.size() >= 8 && std::equal(kCompound, kCompound + 8, bytes.begin());
    // The presentation and workbook translators leave a file that is no
    // compound file at all to the compound-file reader, whose words name
    // no document; the reader's words go into the condition.
    if (!compound && family != OfficeFileType::eDocx) {
      const char* what = family == OfficeFileType::ePptx ? "The file is not a PowerPoint 97\u20132003 presentation."
                                                         : "The file is not an Excel 97\u20132003 workbook.";
      throw OOXML::OOXMLBadOfficeDocException(e.GetMessage(), __LINE__, kSource, kConstructor, what, 0);
    }
    throw OOXML::OOXMLBadOfficeDocException(e);
  }
}

// Checks that the input is a document of `family` before its converter
// opens it, so that a wrong or damaged file is refused with its cause. The
// package it opened to see that is handed on, for the converter not to open
// the file again (null when the input is no package).
std::unique_ptr<OPC::Package> CheckContent(OfficeFileType family, const std::string& ext, Filters::Filter& input,
                                           const std::string& password) {
  std::unique_ptr<OPC::Package> package;
  const int kind = OOXML::OfficeFileBase::DetermineOfficeFileType(input.CreateInputIterator(), &package);
  // Encrypted packages are opened (and refused) by the opener with the
  // password.
  if (kind == OOXML::OfficeFileBase::eOfficeEncrypted || KindFitsFamily(kind, family)) return package;
  const std::string type = TypeLabel(family, ext);
  if (kind != OOXML::OfficeFileBase::eOfficeUnknown)
    Refuse("KindFitsFamily(kind, family)", __LINE__,
           "The " + type + " file holds " + KindName(kind) + ", not a " + FamilyName(family) + ".");
  const std::vector<UInt8> head = Head(input, 8);
  static const UInt8 kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  const bool compound = head.size() == 8 && std::equal(kCompound, kCompound + 8, head.begin());
  const bool zip = head.size() >= 2 && head[0] == 'P' && head[1] == 'K';
  if (IsBinaryExtension(ext) && !zip) {
    RefuseThroughTranslator(family, input, password);
    // The translator took it after all: the opener has the last word.
    return nullptr;
  }
  if (head.empty()) Refuse("size > 0", __LINE__, "The " + type + " file is empty.");
  if (zip) {
    try {
      OPC::Package package(input.CreateInputIterator(), std::make_shared<SlabAllocator>(4096));
    } catch (const Common::BadAllocException&) {
      throw;
    } catch (const Common::Exception& e) {
      Refuse("zip archive readable", __LINE__, "The " + type + " file is a damaged ZIP archive: " + e.GetMessage());
    }
    Refuse("main part", __LINE__,
           "The " + type + " file is a ZIP archive without a " + FamilyName(family) + " in it.");
  }
  if (compound)
    Refuse("known compound-file stream", __LINE__,
           "The " + type + " file is a compound file with neither an encrypted package nor a document stream in it.");
  Refuse("ZIP or compound file", __LINE__,
         "The " + type + " file is not an Office document: it is neither a ZIP package nor a compound file.");
}

std::string PasswordOf(const std::string& options_json) {
  const WorkerVar options = WorkerVar::FromJSON(StringRef(options_json));
  if (options.AsDictionary() == nullptr) return std::string();
  const WorkerVar value = options.GetMember("Password");
  return value.GetType() == WorkerVar::kString ? value.AsString() : std::string();
}

// The options of a conversion live as long as its provider.
struct OwnedOptions {
  explicit OwnedOptions(const std::string& json) : set(StringRef(json)), options(set) {}
  JSONOptionsBase set;
  OOXML::OfficeToPDFOptions options;
};

std::unique_ptr<Layout::iFlowDocumentProvider> CreateProviderOver(OfficeFileType family,
                                                                  std::unique_ptr<Filters::Filter> input,
                                                                  std::unique_ptr<OPC::Package> opened,
                                                                  const std::string& options_json,
                                                                  Layout::ConversionRunInfo* run_info);

}  // namespace

BuiltinOfficeConversion::BuiltinOfficeConversion(const RefPtr<SDF::SDFDoc>& target,
                                                 std::unique_ptr<Filters::Filter> input, OfficeFileType family,
                                                 const std::string& ext, const std::string& options_json)
    : FlowToPDFConversion(target), m_family(family), m_ext(ext), m_options_json(options_json) {
  if (!input)
    throw Common::Exception("m_input_filter.get()", __LINE__, kSource,
                            "kyv::PDF::BuiltinOfficeConversion::InitFlowDocProvider",
                            "Error while initializing document pagination: no input data!");
  m_source_copy = input->CreateInputIterator();
  std::unique_ptr<OPC::Package> opened = CheckContent(family, ext, *input, PasswordOf(options_json));
  // The converter reports into the run: its warnings (formula cycles, pivot
  // tables left out) reach the conversion's report.
  m_provider = CreateProviderOver(family, std::move(input), std::move(opened), options_json, &RunInfo());
  if (!m_provider)
    throw Common::Exception("m_provider", __LINE__, kSource, kConstructor, "The %s converter made no document",
                            FamilyName(family));
  m_provider->GetInitialFlowDoc();
}

BuiltinOfficeConversion::BuiltinOfficeConversion(const RefPtr<SDF::SDFDoc>& target,
                                                 std::unique_ptr<Layout::iFlowDocumentProvider> provider,
                                                 std::unique_ptr<Filters::Filter> input, OfficeFileType family,
                                                 const std::string& ext, const std::string& options_json)
    : FlowToPDFConversion(target), m_source_copy(std::move(input)), m_provider(std::move(provider)),
      m_family(family), m_ext(ext), m_options_json(options_json) {
  if (!m_provider)
    throw Common::Exception("m_provider", __LINE__, kSource, kConstructor, "The %s converter made no document",
                            FamilyName(family));
  m_provider->GetInitialFlowDoc();
}

BuiltinOfficeConversion::~BuiltinOfficeConversion() = default;

void BuiltinOfficeConversion::OnLayoutStarting() {
  // A resource location the caller gave that cannot be read is reported.
  const WorkerVar options = WorkerVar::FromJSON(StringRef(m_options_json));
  if (options.AsDictionary() != nullptr) {
    for (const char* key : {"LayoutResourcesPluginPath", "SmartSubstitutionPluginPath", "ResourceDocPath"}) {
      const WorkerVar value = options.GetMember(key);
      if (value.GetType() != WorkerVar::kString || value.AsString().empty()) continue;
      const std::string path = value.AsString();
      if (!std::ifstream(path).good()) RunInfo().AddWarningOnce("Unable to load resource data from " + path);
    }
  }
  // The packed font-metric resources are not shipped: layout measures with
  // the installed fonts.
  RunInfo().AddWarningOnce("Unable to load layout font metrics; installed fonts are used");
}

void BuiltinOfficeConversion::OnPagesWritten(PDFDoc& doc, Int32 first_page) {
  // A presentation's speaker notes become annotations of the written pages.
  auto* slides = dynamic_cast<OOXML::Powerpoint2FlowConverter*>(m_provider.get());
  if (slides == nullptr) return;
  // The pages stand whatever their completion does.
  try {
    slides->CompleteWrittenPages(doc, first_page);
  } catch (const Common::Exception& e) {
    RunInfo().AddWarningOnce(std::string("The pages could not be completed: ") + e.GetMessage());
  } catch (const std::exception& e) {
    RunInfo().AddWarningOnce(std::string("The pages could not be completed: ") + e.what());
  }
}

RefPtr<iDocumentConversion> BuiltinOfficeConversion::CreateCopy(const RefPtr<SDF::SDFDoc>& doc) {
  return Office2PDFNative::CreateConversion(doc, m_source_copy ? m_source_copy->CreateInputIterator() : nullptr,
                                            m_ext, m_options_json);
}

RefPtr<iDocumentConversion> Office2PDFNative::CreateConversion(const RefPtr<SDF::SDFDoc>& target,
                                                               std::unique_ptr<Filters::Filter> input,
                                                               const std::string& ext,
                                                               const std::string& options_json) {
  static const char* const kPresentation[] = {".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm", ".ppt", ".pps", ".pot"};
  static const char* const kWord[] = {".docx", ".docm", ".dotx", ".dotm", ".doc", ".dot"};
  static const char* const kWorkbook[] = {".xlsx", ".xlsm", ".xltx", ".xltm", ".xls", ".xlt"};
  for (const char* e : kPresentation)
    if (ext == e) return RefPtr<iDocumentConversion>(new PptxConversion(target, std::move(input), ext, options_json));
  for (const char* e : kWord)
    if (ext == e) return RefPtr<iDocumentConversion>(new DocxConversion(target, std::move(input), ext, options_json));
  for (const char* e : kWorkbook)
    if (ext == e) return RefPtr<iDocumentConversion>(new XlsxConversion(target, std::move(input), ext, options_json));
  throw Common::Exception("false", __LINE__, "PDF/Office2PDFNative", "kyv::PDF::Office2PDFNative::CreateConversion",
                          "This file type is not supported for Korvane builtin conversion!", 0);
}

std::unique_ptr<Layout::iFlowDocumentProvider> Office2PDFNative::CreateProvider(OfficeFileType family,
                                                                                std::unique_ptr<Filters::Filter> input,
                                                                                const std::string& options_json,
                                                                                Layout::ConversionRunInfo* run_info) {
  return CreateProviderOver(family, std::move(input), nullptr, options_json, run_info);
}

namespace {

// The provider as above; a Word document opens over the package `opened`
// from the input when there is one.
std::unique_ptr<Layout::iFlowDocumentProvider> CreateProviderOver(OfficeFileType family,
                                                                  std::unique_ptr<Filters::Filter> input,
                                                                  std::unique_ptr<OPC::Package> opened,
                                                                  const std::string& options_json,
                                                                  Layout::ConversionRunInfo* run_info) {
  // Binary and encrypted files are translated or decrypted by the Office
  // file, which then holds the package its converter reads.
  auto options = std::make_shared<OwnedOptions>(options_json.empty() ? std::string("{}") : options_json);
  switch (family) {
  case OfficeFileType::ePptx: {
    opened.reset();  // opened again by the file
    auto file = std::make_shared<OOXML::PPTXFile>(std::move(input), &options->options);
    std::unique_ptr<OOXML::Powerpoint2FlowConverter> converter = file->CreateConverter(run_info);
    // The conversion hands the written pages back for their notes.
    converter->SetSpeakerNotesSink(std::make_shared<OOXML::SpeakerNotes>());
    converter->KeepAlive(options);
    converter->KeepAlive(file);
    return converter;
  }
  case OfficeFileType::eXlsx: {
    opened.reset();  // opened again by the file
    auto file = std::make_shared<OOXML::XLSXFile>(std::move(input), &options->options);
    std::unique_ptr<OOXML::Excel2FlowConverter> converter = file->FlowDocProvider(run_info);
    converter->SetReleaseCellsWhenBuilt(true);
    converter->KeepAlive(options);
    converter->KeepAlive(file);
    return converter;
  }
  default: {
    auto file = std::make_shared<OOXML::DocxFile>(std::move(input), std::move(opened), &options->options, nullptr);
    std::unique_ptr<OOXML::Word2FlowConverter> converter = file->FlowDocProvider(run_info, 0);
    converter->KeepAlive(options);
    converter->KeepAlive(file);
    return converter;
  }
  }
}

}  // namespace

OfficeFileType Office2PDFNative::DetectFileType(Filters::Filter& input) {
  switch (OOXML::OfficeFileBase::DetermineOfficeFileType(input.CreateInputIterator(), nullptr)) {
  case OOXML::OfficeFileBase::eOfficeWord:
  case OOXML::OfficeFileBase::eOfficeWord2003XML: return OfficeFileType::eDocx;
  case OOXML::OfficeFileBase::eOfficePowerPoint: return OfficeFileType::ePptx;
  case OOXML::OfficeFileBase::eOfficeExcel: return OfficeFileType::eXlsx;
  case OOXML::OfficeFileBase::eOfficeBinaryWord: return OfficeFileType::eDoc;
  case OOXML::OfficeFileBase::eOfficeBinaryPowerPoint: return OfficeFileType::ePpt;
  case OOXML::OfficeFileBase::eOfficeBinaryExcel: return OfficeFileType::eXls;
  case OOXML::OfficeFileBase::eOfficeEncrypted: return OfficeFileType::eEncrypted;
  default: return OfficeFileType::eUnknown;
  }
}

}  // namespace PDF
}  // namespace kyv
