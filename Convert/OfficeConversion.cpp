#include "Convert/OfficeConversion.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Convert/FlowDocumentProvider.h"

namespace kyv {
namespace PDF {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<OfficeFileType, OfficeConverterRegistry::Factory>& Registry() {
  static std::map<OfficeFileType, OfficeConverterRegistry::Factory> r;
  return r;
}

const char* KindOf(OfficeFileType family) {
  switch (family) {
  case OfficeFileType::ePptx: return "Pptx";
  case OfficeFileType::eXlsx: return "Xlsx";
  default: return "Docx";
  }
}

// Bytes read for content detection: the names that tell the family sit in
// the first part of a package or compound file.
constexpr UInt32 kDetectBytes = 8u << 20;

bool Contains(const std::vector<UInt8>& data, const std::string& needle) {
  if (needle.empty() || data.size() < needle.size()) return false;
  return std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}
std::string Utf16(const char* ascii) {
  std::string out;
  for (const char* p = ascii; *p; ++p) out += *p, out += '\0';
  return out;
}

}  // namespace

void OfficeConverterRegistry::Register(OfficeFileType family, Factory factory) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (factory) Registry()[family] = std::move(factory);
  else Registry().erase(family);
}

OfficeConverterRegistry::Factory OfficeConverterRegistry::Find(OfficeFileType family) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(family);
  return it == Registry().end() ? Factory() : it->second;
}

BuiltinOfficeConversion::BuiltinOfficeConversion(const RefPtr<SDF::SDFDoc>& target,
                                                 std::unique_ptr<Filters::Filter> input, OfficeFileType family,
                                                 const std::string& ext, const std::string& options_json)
    : FlowToPDFConversion(target), m_family(family), m_ext(ext), m_options_json(options_json) {
  OfficeConverterRegistry::Factory factory = OfficeConverterRegistry::Find(family);
  if (!factory)
    throw Common::Exception("factory", __LINE__, "PDF/BuiltinOfficeConversion",
                            "kyv::PDF::BuiltinOfficeConversion::BuiltinOfficeConversion",
                            "Conversion of %s files (%s) is not supported yet", KindOf(family), ext.c_str());
  if (input) m_source_copy = input->CreateInputIterator();
  m_provider = factory(std::move(input), options_json);
  if (!m_provider)
    throw Common::Exception("m_provider", __LINE__, "PDF/BuiltinOfficeConversion",
                            "kyv::PDF::BuiltinOfficeConversion::BuiltinOfficeConversion",
                            "The %s converter made no document", KindOf(family));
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
  auto* completion = dynamic_cast<iCompletesWrittenPages*>(m_provider.get());
  if (completion == nullptr) return;
  // The pages stand whatever their completion does.
  try {
    completion->CompleteWrittenPages(doc, first_page);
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

OfficeFileType Office2PDFNative::DetectFileType(Filters::Filter& input) {
  std::unique_ptr<Filters::Filter> it = input.CreateInputIterator();
  if (!it) return OfficeFileType::eUnknown;
  Filters::FilterReader r(it.get());
  std::vector<UInt8> data(kDetectBytes);
  data.resize(r.Read(data.data(), kDetectBytes));
  static const UInt8 kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (data.size() >= 8 && std::equal(kCompound, kCompound + 8, data.begin())) {
    if (Contains(data, Utf16("EncryptedPackage"))) return OfficeFileType::eEncrypted;
    if (Contains(data, Utf16("WordDocument"))) return OfficeFileType::eDoc;
    if (Contains(data, Utf16("PowerPoint Document"))) return OfficeFileType::ePpt;
    if (Contains(data, Utf16("Workbook")) || Contains(data, Utf16("Book"))) return OfficeFileType::eXls;
    return OfficeFileType::eUnknown;
  }
  if (data.size() >= 4 && data[0] == 'P' && data[1] == 'K' && Contains(data, "[Content_Types].xml")) {
    if (Contains(data, "word/")) return OfficeFileType::eDocx;
    if (Contains(data, "ppt/")) return OfficeFileType::ePptx;
    if (Contains(data, "xl/")) return OfficeFileType::eXlsx;
  }
  return OfficeFileType::eUnknown;
}

}  // namespace PDF
}  // namespace kyv
