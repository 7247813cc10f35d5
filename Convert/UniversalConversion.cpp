#include "Convert/UniversalConversion.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Common/StringStream.h"
#include "Common/WorkerVar.h"
#include "Common/WorkerVarJsonWriter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "Image/Image.h"
#include "OOXML/OfficeFileBase.h"
#include "Convert/ConversionOptions.h"
#include "Convert/ImagesConversion.h"
#include "Convert/MarkdownConversion.h"
#include "Convert/MetafileConversion.h"
#include "Convert/OfficeConversion.h"
#include "Convert/PDFToPDFConversion.h"
#include "Convert/TextConversion.h"
#include "EMF2PDF/EMF2PDF_Base.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

const char* const kOffice[] = {".docx", ".docm", ".dotx", ".dotm", ".doc", ".dot", ".pptx", ".pptm",
                               ".ppsx", ".ppsm", ".potx", ".potm", ".ppt", ".pps", ".pot", ".xlsx",
                               ".xlsm", ".xltx", ".xltm", ".xls", ".xlt"};
const char* const kImage[] = {".cbz", ".zip", ".bmp", ".gif", ".jpe", ".jpg", ".jfif",
                              ".jpeg", ".jp2", ".jpc", ".tiff", ".tif", ".png"};
const char* const kText[] = {".txt", ".xml", ".log", ".cpp", ".hpp", ".monotext", ".plaintext"};

template <size_t N>
bool In(const char* const (&table)[N], const std::string& ext) {
  return std::any_of(table, table + N, [&](const char* e) { return ext == e; });
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string OptionsJson(const WorkerVar& options) { return ConversionOptionsJson(options); }

// Markdown text read whole; more than this is refused.
constexpr UInt64 kMaxMarkdownBytes = UInt64(256) << 20;

std::string ReadAllText(Filters::Filter& filter) {
  std::string out;
  std::unique_ptr<Filters::Filter> it = filter.CreateInputIterator();
  Filters::Filter& f = it ? *it : filter;
  for (;;) {
    const UInt32 n = f.Size();
    if (n == 0) break;
    if (out.size() + n > kMaxMarkdownBytes)
      throw Common::Exception("size <= kMaxMarkdownBytes", __LINE__, "PDF/UniversalConversion",
                              "kyv::PDF::UniversalConversion", "The Markdown text is too large");
    out.append(reinterpret_cast<const char*>(f.Begin()), n);
    f.Consume(n);
  }
  return out;
}

// Source-code layout for ".xml", ".cpp" and ".hpp" (the option's extension
// first, else the path's).
bool Monospace(const WorkerVar& options, const std::string& path_ext) {
  std::string ext = UniversalConversion::OptionExtension(options);
  if (ext.empty()) ext = path_ext;
  return TextConversion::IsMonospaceExtension(ext);
}

RefPtr<iDocumentConversion> Text(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input,
                                 const WorkerVar& options, const std::string& path_ext) {
  return RefPtr<iDocumentConversion>(new TextConversion(target, std::move(input), options, Monospace(options, path_ext)));
}

[[noreturn]] void UnknownType(const std::string& ext, const char* function) {
  throw Common::Exception("false", __LINE__, "PDF/UniversalConversion", function,
                          "Unable to create conversion for filetype \"%s\"", ext.c_str());
}

// The first bytes of the data, through an iterator of its own.
std::vector<UInt8> Head(Filters::Filter& filter, UInt32 n) {
  std::vector<UInt8> out;
  std::unique_ptr<Filters::Filter> it = filter.CreateInputIterator();
  if (!it) return out;
  Filters::FilterReader r(it.get());
  out.resize(n);
  out.resize(r.Read(out.data(), n));
  return out;
}

const char* MainExtension(OfficeFileType type) {
  switch (type) {
  case OfficeFileType::ePptx: return ".pptx";
  case OfficeFileType::eXlsx: return ".xlsx";
  case OfficeFileType::eDoc: return ".doc";
  case OfficeFileType::ePpt: return ".ppt";
  case OfficeFileType::eXls: return ".xls";
  default: return ".docx";
  }
}

// The type of the package inside an encrypted one, opened with the
// "Password" option; still eEncrypted when it does not open, which leaves
// the refusal to the Office file.
OfficeFileType DecryptedType(Filters::Filter& filter, const WorkerVar& options) {
  std::string password;
  if (options.AsDictionary() != nullptr) {
    const WorkerVar value = options.GetMember("Password");
    if (value.GetType() == WorkerVar::kString) password = value.AsString();
  }
  try {
    std::unique_ptr<Filters::Filter> copy = filter.CreateInputIterator();
    switch (OOXML::OfficeFileBase::DetermineOfficeFileTypeWithPassword(copy, UString(password, TextEncoding::kUTF8))) {
    case OOXML::OfficeFileBase::eOfficePowerPoint: return OfficeFileType::ePptx;
    case OOXML::OfficeFileBase::eOfficeExcel: return OfficeFileType::eXlsx;
    case OOXML::OfficeFileBase::eOfficeWord: return OfficeFileType::eDocx;
    default: break;
    }
  } catch (const Common::BadAllocException&) {
    throw;
  } catch (const Common::Exception&) {
  }
  return OfficeFileType::eEncrypted;
}

// The content test of data whose extension chose nothing.
RefPtr<iDocumentConversion> ByContent(PDFDoc& doc, std::unique_ptr<Filters::Filter> filter, const WorkerVar& options,
                                      const std::string& ext, const char* function, bool text_fallback) {
  const std::vector<UInt8> head = Head(*filter, 1024);
  const std::string text(head.begin(), head.end());
  RefPtr<SDF::SDFDoc> target(doc.GetSDFDoc());
  if (text.find("%PDF") != std::string::npos)
    return RefPtr<iDocumentConversion>(new PDFToPDFConversion(target, std::move(filter)));
  if (EMF::IsEmfHeader(head.data(), head.size()) || EMF::IsWmfHeader(head.data(), head.size()))
    return RefPtr<iDocumentConversion>(new MetafileConversion(target, std::move(filter)));
  OfficeFileType type = OfficeFileType::eUnknown;
  try {
    type = Office2PDFNative::DetectFileType(*filter);
  } catch (const Common::Exception&) {
  }
  if (type == OfficeFileType::eEncrypted) type = DecryptedType(*filter, options);
  if (type != OfficeFileType::eUnknown)
    return Office2PDFNative::CreateConversion(target, std::move(filter), MainExtension(type), OptionsJson(options));
  if (text_fallback) return Text(target, std::move(filter), options, ext);
  if (ImagesConversion::IsImageContent(head.data(), head.size()))
    return RefPtr<iDocumentConversion>(new ImagesConversion(target, std::move(filter), options));
  UnknownType(ext, function);
}

}  // namespace

std::string UniversalConversion::ExtensionOf(const std::string& utf8_path) {
  const std::string lower = Lower(utf8_path);
  const size_t slash = lower.find_last_of('/');
  const std::string name = slash == std::string::npos ? lower : lower.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string UniversalConversion::OptionExtension(const WorkerVar& options) {
  if (options.AsDictionary() == nullptr) return std::string();
  const WorkerVar value = options.GetMember("FileExtension");
  if (value.GetType() != WorkerVar::kString) return std::string();
  std::string ext = Lower(value.AsString());
  if (!ext.empty() && ext[0] != '.') ext = "." + ext;
  return ext;
}

RefPtr<iDocumentConversion> UniversalConversion::CreateFromPathWithDoc(PDFDoc& doc, const std::string& utf8_path,
                                                                       const WorkerVar& options) {
  return CreateFromPathWithDoc(doc, UString(utf8_path, TextEncoding::kUTF8), options);
}

RefPtr<iDocumentConversion> UniversalConversion::CreateFromPathWithDoc(PDFDoc& doc, const UString& path,
                                                                       const WorkerVar& options) {
  static const char* kFunction = "kyv::PDF::UniversalConversion::CreateFromPathWithDoc";
  std::string ext = OptionExtension(options);
  if (ext.empty()) ext = ExtensionOf(path.ConvertToUtf8());
  RefPtr<SDF::SDFDoc> target(doc.GetSDFDoc());
  auto open = [&]() { return std::unique_ptr<Filters::Filter>(new Filters::StdFile(path, 0, 65536)); };
  if (ext == ".pdf") return RefPtr<iDocumentConversion>(new PDFToPDFConversion(target, open()));
  if (ext == ".emf" || ext == ".wmf") return RefPtr<iDocumentConversion>(new MetafileConversion(target, open()));
  if (ext == ".md") {
    bool readable = false;
    std::string text;
    try {
      std::unique_ptr<Filters::Filter> f = open();
      text = ReadAllText(*f);
      readable = true;
    } catch (const Common::Exception&) {
    }
    if (readable) return RefPtr<iDocumentConversion>(new MarkdownToPDFConversion(target, std::move(text), options));
  }
  if (In(kOffice, ext)) return Office2PDFNative::CreateConversion(target, open(), ext, OptionsJson(options));
  if (In(kImage, ext)) return RefPtr<iDocumentConversion>(new ImagesConversion(target, path, options));
  // XML is Word 2003 XML or text: its content decides.
  if (ext == ".xml") return ByContent(doc, open(), options, ext, kFunction, true);
  if (In(kText, ext)) return Text(target, open(), options, ExtensionOf(path.ConvertToUtf8()));
  // A folder (whatever its name) is a folder of images.
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(path.ConvertToUtf8()), ec))
    return RefPtr<iDocumentConversion>(new ImagesConversion(target, path, options));
  UnknownType(ext, kFunction);
}

RefPtr<iDocumentConversion> UniversalConversion::CreateFromFilterWithDoc(PDFDoc& doc,
                                                                         std::unique_ptr<Filters::Filter> filter,
                                                                         const WorkerVar& options) {
  static const char* kFunction = "kyv::PDF::UniversalConversion::CreateFromFilterWithDoc";
  if (!filter) KYV_THROW("filter", "No source document");
  std::string ext = OptionExtension(options);
  if (ext.empty()) ext = ExtensionOf(filter->GetFilePath().ConvertToUtf8());
  RefPtr<SDF::SDFDoc> target(doc.GetSDFDoc());
  if (ext == ".pdf") return RefPtr<iDocumentConversion>(new PDFToPDFConversion(target, std::move(filter)));
  if (ext == ".emf" || ext == ".wmf")
    return RefPtr<iDocumentConversion>(new MetafileConversion(target, std::move(filter)));
  if (ext == ".md") {
    // Markdown with at least one byte; empty data goes to the content test.
    std::string text = ReadAllText(*filter);
    if (!text.empty()) return RefPtr<iDocumentConversion>(new MarkdownToPDFConversion(target, std::move(text), options));
    return ByContent(doc, std::move(filter), options, ext, kFunction, false);
  }
  if (In(kOffice, ext)) return Office2PDFNative::CreateConversion(target, std::move(filter), ext, OptionsJson(options));
  if (In(kImage, ext)) return RefPtr<iDocumentConversion>(new ImagesConversion(target, std::move(filter), options));
  if (ext == ".xml") return ByContent(doc, std::move(filter), options, ext, kFunction, true);
  if (In(kText, ext)) {
    const std::string path_ext = ExtensionOf(filter->GetFilePath().ConvertToUtf8());
    return Text(target, std::move(filter), options, path_ext);
  }
  return ByContent(doc, std::move(filter), options, ext, kFunction, false);
}

iConvertModule& GetConvertModule() {
  static convert_impl::KorvaneConvertModuleImpl module;
  return module;
}

}  // namespace PDF

namespace convert_impl {

RefPtr<PDF::iDocumentConversion> KorvaneConvertModuleImpl::CreateFromFilter(std::unique_ptr<Filters::Filter> filter,
                                                                           const WorkerVar& options) {
  PDF::PDFDoc doc;
  return PDF::UniversalConversion::CreateFromFilterWithDoc(doc, std::move(filter), options);
}

RefPtr<PDF::iDocumentConversion> KorvaneConvertModuleImpl::CreateFromPath(const UString& path,
                                                                         const WorkerVar& options) {
  PDF::PDFDoc doc;
  return PDF::UniversalConversion::CreateFromPathWithDoc(doc, path, options);
}

}  // namespace convert_impl
}  // namespace kyv
