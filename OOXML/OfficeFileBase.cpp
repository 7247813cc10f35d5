/*
 * Recognises what kind of Office input it is given and brings it to one OPC package held in
 * m_package. The constructors run Init, which detects the kind from the first bytes or the
 * compound-file stream names, then keeps the package found, translates a binary document or
 * decrypts an encrypted one. The last two feed their result through SetPackageSource, so m_kind
 * ends as 1 to 3. Word 2003 XML is the exception and stays without a package. Converters come from
 * a process-wide table, guarded by a mutex, that RegisterConverterFactory fills.
 */
#include "OOXML/OfficeFileBase.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

#include "Common/Exception.h"
#include "Common/SlabAllocator.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/OfficeFileDecryptor.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OPC/ContentTypes.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OPC/XmlTree.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/PresentationProcessing/PptToPptx.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"
#include "office_b2x/WordProcessing/DocToDocx.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr char kSourceFile[] = "OOXML/OfficeFileBase";
constexpr char kInit[] = "kyv::OOXML::OfficeFileBase::Init";
// Ends in a space because Init appends the caught message to it directly.
constexpr char kBinaryPrefix[] = "Unable to convert this document from binary to OOXML form. ";
constexpr char kWord2003Ns[] = "http://schemas.microsoft.com/office/word/2003/wordml";

// A stream path in lower case: compound-file names compare without regard
// to case, as the translators' reader finds them.
std::u16string FoldStreamName(const UString& name) {
  // The result is compared as a whole path, so "\WordDocument" becomes "\worddocument" and
  // matches, while a stream of that name inside a sub-storage has a longer path and does not.
  const UString lower = name.ToLower();
  return std::u16string(lower.GetBuffer(), lower.GetLength());
}

// Tells the kind from the first five bytes: "PK" means a package, "<?xml" a flat XML file, and the
// rest is tried as a compound file. It may throw on damaged input; DetermineOfficeFileType turns
// that into eOfficeUnknown.
int DetectKind(std::unique_ptr<Filters::Filter> input, std::unique_ptr<OPC::Package>* out) {
  if (!input || input->StreamSize() < 5) return OfficeFileBase::eOfficeUnknown;
  char head[5] = {};
  {
    // The head is read through an iterator of its own, which is gone before input is moved into
    // the package or the stream reader below.
    std::unique_ptr<Filters::Filter> peek = input->CreateInputIterator();
    Filters::FilterReader reader(*peek);
    if (reader.Read(head, 5) != 5) return OfficeFileBase::eOfficeUnknown;
  }
  if (head[0] == 'P' && head[1] == 'K') {
    auto package = std::make_unique<OPC::Package>(std::move(input), std::make_shared<SlabAllocator>(4096));
    const int kind = DetectPackageKind(*package);
    // The package is handed out only for a known kind; otherwise *out keeps what it held before,
    // which SetPackageSource has to allow for.
    if (out && kind != OfficeFileBase::eOfficeUnknown) *out = std::move(package);
    return kind;
  }
  if (std::string(head, 5) == "<?xml") {
    std::string ns, local;
    if (!OPC::ReadRootElementName(*input, ns, local)) return OfficeFileBase::eOfficeUnknown;
    return ns == kWord2003Ns && local == "wordDocument" ? OfficeFileBase::eOfficeWord2003XML
                                                         : OfficeFileBase::eOfficeUnknown;
  }
  b2x_streamreader stream(std::move(input));
  b2xtranslator::StructuredStorage::Reader::StructuredStorageReader reader(stream);
  const std::vector<UString> names = reader.GetAllStreamEntryNames();
  // An encrypted package may carry a stub document stream for readers that
  // do not know encryption; the package is what the file holds.
  bool info = false, package = false;
  // Both flags need the whole directory, hence a pass of its own. With "\WordDocument" listed
  // ahead of "\EncryptionInfo" and "\EncryptedPackage", the loop further down alone would answer 4
  // (binary Word) instead of 7 (encrypted).
  for (const UString& name : names) {
    const std::u16string text = FoldStreamName(name);
    info = info || text == u"\\encryptioninfo";
    package = package || text == u"\\encryptedpackage";
  }
  if (info && package) return OfficeFileBase::eOfficeEncrypted;
  // Otherwise the first stream of a known name decides, in directory order.
  for (const UString& name : names) {
    const std::u16string text = FoldStreamName(name);
    if (text == u"\\encryptioninfo") return OfficeFileBase::eOfficeEncrypted;
    if (text == u"\\worddocument") return OfficeFileBase::eOfficeBinaryWord;
    if (text == u"\\powerpoint document") return OfficeFileBase::eOfficeBinaryPowerPoint;
    // Excel workbooks use either stream name, depending on the generation of the binary format.
    if (text == u"\\workbook" || text == u"\\book") return OfficeFileBase::eOfficeBinaryExcel;
  }
  return OfficeFileBase::eOfficeUnknown;
}

}  // namespace

// The numbers returned equal eOfficeWord, eOfficePowerPoint, eOfficeExcel and eOfficeUnknown, and
// callers store them straight into m_kind, so the two sets must stay in step.
int DetectPackageKind(OPC::Package& package) {
  OPC::Part* part =
      package.GetRelationships()->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/officeDocument"));
  if (!part) return 0;
  const std::string ct = part->GetContentType().ToStdString();
  // A substring test covers documents, templates and macro-enabled variants alike:
  // "application/vnd.ms-word.document.macroEnabled.main+xml" contains "vnd.ms-word" and gives 1.
  auto has = [&ct](const char* s) { return ct.find(s) != std::string::npos; };
  if (has("wordprocessingml") || has("vnd.ms-word")) return 1;
  if (has("presentationml") || has("vnd.ms-powerpoint")) return 2;
  if (has("spreadsheetml") || has("vnd.ms-excel")) return 3;
  return 0;
}

int OfficeFileBase::DetermineOfficeFileType(std::unique_ptr<Filters::Filter> input,
                                            std::unique_ptr<OPC::Package>* out) {
  return DetermineOfficeFileType(std::move(input), out, nullptr);
}

int OfficeFileBase::DetermineOfficeFileType(std::unique_ptr<Filters::Filter> input, std::unique_ptr<OPC::Package>* out,
                                            std::string* failure) {
  // What the input claims to be, for a refusal's message.
  const char* container = nullptr;
  // This runs before input is moved into DetectKind. The variable container stays null unless
  // failure was given, so the handlers below need to test container alone before writing through
  // failure.
  if (failure && input && input->StreamSize() >= 8) {
    UChar head[8] = {};
    std::unique_ptr<Filters::Filter> peek = input->CreateInputIterator();
    Filters::FilterReader reader(*peek);
    if (reader.Read(head, 8) == 8) {
      static const UChar kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
      if (head[0] == 'P' && head[1] == 'K') container = "The package cannot be read: ";
      if (std::equal(head, head + 8, kCompound)) container = "The compound file cannot be read: ";
    }
  }
  // Running out of memory says nothing about the input, so it is passed on. Its handlers must
  // stand ahead of the general ones: std::bad_alloc is a std::exception and would otherwise be
  // reported as an unknown file.
  try {
    return DetectKind(std::move(input), out);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::BadAllocException&) {
    throw;
  } catch (const Common::Exception& e) {
    // Damaged or unknown input of any kind is simply not an Office file; a
    // container refused for a reason keeps the reason.
    if (container) *failure = std::string(container) + e.GetMessage();
    return eOfficeUnknown;
  } catch (const std::exception& e) {
    if (container) *failure = std::string(container) + e.what();
    return eOfficeUnknown;
  }
}

// Encrypted files and Word 2003 XML count as Office files too, since their kinds 7 and 8 differ
// from eOfficeUnknown; a null input does not.
bool OfficeFileBase::IsOfficeFile(std::unique_ptr<Filters::Filter> input) {
  return DetermineOfficeFileType(std::move(input), nullptr) != eOfficeUnknown;
}

int OfficeFileBase::DetermineOfficeFileTypeWithPassword(std::unique_ptr<Filters::Filter>& source,
                                                        const UString& password) {
  // Detection consumes the filter it is given, so it gets an iterator and source remains usable
  // for the caller or the decryption.
  const int kind = DetermineOfficeFileType(source->CreateInputIterator(), nullptr);
  if (kind != eOfficeEncrypted) return kind;
  // Ownership goes into the decryption and the plain package comes back into source. The second
  // detection then sees the content, so an encrypted Word document reports 1 rather than 7.
  source = DecryptEncryptedPackage(std::move(source), password);
  return DetermineOfficeFileType(source->CreateInputIterator(), nullptr);
}

// The options are kept as a bare pointer, not copied, so they have to outlive this object.
OfficeFileBase::OfficeFileBase(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options)
    : m_options(options) {
  Init(std::move(source));
}

OfficeFileBase::OfficeFileBase(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options,
                               Layout::ConversionRunInfo* run_info)
    : m_options(options), m_run_info(run_info) {
  Init(std::move(source));
}

OfficeFileBase::OfficeFileBase(std::unique_ptr<Filters::Filter> source, std::unique_ptr<OPC::Package> opened,
                               const OfficeToPDFOptions* options)
    : m_options(options) {
  Init(std::move(source), std::move(opened));
}

namespace {

std::mutex& FactoryMutex() {
  // A function-local static is built on first use, so factories can be registered from static
  // initialisers of other modules whatever order those run in.
  static std::mutex mutex;
  return mutex;
}

// The reference is to shared state: hold FactoryMutex for as long as the map or an iterator into
// it is used.
std::map<int, OfficeFileBase::ConverterFactory>& Factories() {
  static std::map<int, OfficeFileBase::ConverterFactory> factories;
  return factories;
}

}  // namespace

// A second registration for the same kind replaces the first. Registering an empty function has
// the effect of removing the kind, because CreateConverter tests the function before calling it.
void OfficeFileBase::RegisterConverterFactory(int kind, ConverterFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  Factories()[kind] = std::move(factory);
}

std::shared_ptr<FlowConverterBase> OfficeFileBase::CreateConverter(Layout::ConversionRunInfo* run_info,
                                                                   Int32 link_back) {
  // The factory is copied out under the lock and called after it is released. std::mutex is not
  // recursive, so a factory that itself registered or created a converter would otherwise
  // deadlock.
  ConverterFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    auto it = Factories().find(m_kind);
    if (it != Factories().end()) factory = it->second;
  }
  if (factory) {
    std::shared_ptr<FlowConverterBase> converter = factory(*this, run_info, link_back);
    m_converter = converter;
    return converter;
  }
  throw OOXMLException("(false)", __LINE__, "OOXML/OfficeFileBase", "kyv::OOXML::OfficeFileBase::CreateConverter",
                       "No converter for this kind of document.", 0);
}

namespace {

// Whether the root element of the part has a child of that local name; a
// part that is missing or does not parse has none.
bool RootHasChild(OPC::Part* part, StringRef local) {
  if (part == nullptr || !part->HasContent()) return false;
  try {
    std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
    if (!stream) return false;
    std::unique_ptr<OPC::XmlElement> root = OPC::ParseXmlTree(*stream, "part");
    if (!root) return false;
    // Direct children are enough: the elements HasModifyProtection asks for sit immediately under
    // the root of their part.
    for (const auto& child : root->children)
      if (StringRef(child->name) == local) return true;
  } catch (const Common::Exception&) {
  }
  // Reached both when no child matches and when a Common::Exception was swallowed above, so an
  // unreadable part counts as unprotected.
  return false;
}

}  // namespace

bool OfficeFileBase::HasModifyProtection() {
  OPC::Part* main = GetMainDocumentPart();
  if (main == nullptr) return false;
  switch (m_kind) {
    case eOfficeWord: {
      OPC::Relationships* rels = main->GetRelationshipsIfAny();
      if (rels == nullptr) return false;
      // The first internal settings relationship decides the answer; external ones are passed over
      // because their target is not a part of this package.
      for (const OPC::Relationships::Rel& rel : rels->FindAll(OPC::Relationships::Query::ByTypeSuffix("/settings"))) {
        if (!rel.IsExternal()) return RootHasChild(rels->GetTargetPart(rel), "writeProtection");
      }
      return false;
    }
    // Presentations and workbooks carry the mark in the main part itself, so no relationship has
    // to be followed.
    case eOfficePowerPoint: return RootHasChild(main, "modifyVerifier");
    case eOfficeExcel: return RootHasChild(main, "fileSharing");
    default: return false;
  }
}

// Defined here and not in the header because destroying m_package needs the complete OPC::Package
// type, which the header only declares.
OfficeFileBase::~OfficeFileBase() = default;

void OfficeFileBase::SetPackageSource(std::unique_ptr<Filters::Filter> filter) {
  // The cached part belongs to the package about to be replaced and would dangle after the change.
  m_main_part = nullptr;
  std::string failure;
  m_kind = DetermineOfficeFileType(std::move(filter), &m_package, &failure);
  // Anything but a package would leave the file without one, to be met by
  // its converter later.
  if (m_kind < eOfficeWord || m_kind > eOfficeExcel || !m_package) {
    // DetectKind leaves m_package alone when it finds no package, so an earlier one could still be
    // here next to the new m_kind. Decrypted or translated bytes that turn out to be, say, a
    // binary Word file (kind 4) are refused here too, not translated again.
    m_package.reset();
    throw OOXMLBadOfficeDocException("false", __LINE__, kSourceFile, "kyv::OOXML::OfficeFileBase::SetPackageSource",
                                     failure.empty() ? "File is not a valid zip archive." : failure.c_str(), 0);
  }
}

// Leaves through one of the early returns on success. Failures raised as Common::Exception meet in
// the handler at the end, which rethrows them as OOXMLBadOfficeDocException.
void OfficeFileBase::Init(std::unique_ptr<Filters::Filter> source, std::unique_ptr<OPC::Package> opened) {
  // Tells the final handler whether to put kBinaryPrefix before the message. The translating
  // branches set it before they read the input, and clear it again for a password error.
  bool binary = false;
  try {
    if (!source) throw OOXMLException("file_source.get()", __LINE__, kSourceFile, kInit, "file_source.get()", 0);
    const std::string path = source->GetFilePath().ConvertToUtf8();
    // Both separators are accepted on any platform: "C:\docs\a.docx" and "/docs/a.docx" both give
    // "a.docx", and a path without a separator is kept whole.
    const size_t slash = path.find_last_of("/\\");
    m_file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (opened) {
      // A package handed in with an unrecognised main part is not an error yet: control falls
      // through and the source is examined from the start.
      m_kind = DetectPackageKind(*opened);
      if (m_kind >= eOfficeWord && m_kind <= eOfficeExcel) {
        m_package = std::move(opened);
        return;
      }
    }
    std::string failure;
    // An iterator is used so that source can be read again from the beginning by the branches
    // below.
    m_kind = DetermineOfficeFileType(source->CreateInputIterator(), &m_package, &failure);
    if (m_package) return;
    switch (m_kind) {
      case eOfficeUnknown:
        throw OOXMLBadOfficeDocException("false", __LINE__, kSourceFile, kInit,
                                         failure.empty() ? "File is not a valid zip archive." : failure.c_str(), 0);
      case eOfficeBinaryWord: {
        // A binary Word document is translated into a package in memory,
        // which is then opened like any other.
        binary = true;
        std::vector<UInt8> bytes;
        {
          // The inner block ends the iterator and its reader before the translation, which works
          // on the byte vector alone.
          std::unique_ptr<Filters::Filter> in = source->CreateInputIterator();
          Filters::FilterReader reader(in.get());
          reader.ReadAll(bytes);
        }
        b2xtranslator::DocConversionOptions options;
        if (m_options && m_options->HasKey("Password"))
          options.password = UString(m_options->GetPassword().ToStdString(), TextEncoding::kUTF8);
        std::vector<UInt8> docx;
        try {
          docx = b2xtranslator::ConvertDocToDocx(bytes, options);
        } catch (const Common::Exception& e) {
          // The password error reaches the user as for encrypted packages.
          if (std::string(e.GetFunction()) == "Encrypted Document") binary = false;
          throw;
        }
        auto memory = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(docx.size()), false);
        {
          Filters::FilterWriter writer(*memory);
          // An empty result is not written but still goes on to SetPackageSource, where an input
          // below five bytes is refused as no Office file.
          if (!docx.empty()) writer.WriteBuffer(docx.data(), static_cast<UInt32>(docx.size()));
          writer.Flush();
        }
        // The writer must be flushed and gone before the filter is switched to reading, or bytes
        // it still holds would be lacking from the package.
        memory->SetAsInputFilter();
        // This also resets m_kind, so FileType() reports 1 for a translated binary document, not
        // 4. A refusal here still gets the binary prefix.
        SetPackageSource(std::move(memory));
        return;
      }
      case eOfficeBinaryExcel: {
        // A binary workbook becomes a SpreadsheetML package in memory.
        binary = true;
        std::vector<UInt8> xls;
        {
          auto input = source->CreateInputIterator();
          Filters::FilterReader reader(input.get());
          reader.ReadAll(xls);
        }
        UString password;
        if (m_options && m_options->HasKey("Password"))
          password = UString(m_options->GetPassword().ToStdString(), TextEncoding::kUTF8);
        const Int64 cells = m_options ? m_options->GetExcelMaxAllowedCellCount() : 0;
        std::vector<UInt8> xlsx;
        try {
          b2xtranslator::XlsConversionOptions translation;
          translation.password = password;
          translation.max_cells = cells;
          translation.keep_macros = false;
          // Of the three translators only this one is handed the warnings list; it writes directly
          // into the member that GetTranslationWarnings returns.
          m_translation_warnings.clear();
          translation.warnings = &m_translation_warnings;
          xlsx = b2xtranslator::ConvertXlsToXlsx(xls, translation);
        } catch (const Common::Exception& e) {
          // The password error reaches the user as for encrypted packages.
          if (std::string(e.GetFunction()) == "Encrypted Document") binary = false;
          throw;
        }
        auto package = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(xlsx.size()), false);
        {
          Filters::FilterWriter writer(*package);
          if (!xlsx.empty()) writer.WriteBuffer(xlsx.data(), static_cast<UInt32>(xlsx.size()));
          writer.Flush();
        }
        package->SetAsInputFilter();
        SetPackageSource(std::move(package));
        return;
      }
      case eOfficeBinaryPowerPoint: {
        // A binary presentation becomes a PresentationML package in memory.
        binary = true;
        std::vector<UInt8> ppt;
        {
          auto input = source->CreateInputIterator();
          Filters::FilterReader reader(input.get());
          reader.ReadAll(ppt);
        }
        UString password;
        if (m_options && m_options->HasKey("Password"))
          password = UString(m_options->GetPassword().ToStdString(), TextEncoding::kUTF8);
        std::vector<UInt8> pptx;
        try {
          pptx = b2xtranslator::ConvertPptToPptx(ppt, password);
        } catch (const Common::Exception& e) {
          // The password error reaches the user as for encrypted packages.
          if (std::string(e.GetFunction()) == "Encrypted Document") binary = false;
          throw;
        }
        auto package = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(pptx.size()), false);
        {
          Filters::FilterWriter writer(*package);
          if (!pptx.empty()) writer.WriteBuffer(pptx.data(), static_cast<UInt32>(pptx.size()));
          writer.Flush();
        }
        package->SetAsInputFilter();
        SetPackageSource(std::move(package));
        return;
      }
      case eOfficeEncrypted: {
        // The steps match DecryptEncryptedPackage, but here a missing password and a wrong one
        // give different errors.
        b2x_streamreader stream(source->CreateInputIterator());
        OfficeFileDecryptor::Reader reader(stream);
        OfficeFileDecryptor decryptor(reader);
        // The default password is tried before the options are looked at, so a file locked with it
        // opens even if the caller gave no password or another one.
        const UString fixed = OfficeFileDecryptor::GetDefaultPassword();
        if (!fixed.Empty() && decryptor.VerifyPassword(fixed)) {
          SetPackageSource(decryptor.DecryptPackage(reader, fixed));
          return;
        }
        if (!m_options || !m_options->HasKey("Password")) {
          // "Encrypted Document" in the function argument is a marker, the same one the
          // translating branches compare with GetFunction(), so its spelling must not change in
          // one place alone.
          throw Common::Exception("", 0, "", "Encrypted Document",
                                  "The document is encrypted. The correct password has to be provided to open the "
                                  "document.",
                                  2);
        }
        const UString password(m_options->GetPassword().ToStdString(), TextEncoding::kUTF8);
        if (!decryptor.VerifyPassword(password)) {
          throw OOXMLException("decryptor.VerifyPassword(GetOptions()->GetPassword())", __LINE__, kSourceFile, kInit,
                               "The provided password is not valid for the document.", 0);
        }
        SetPackageSource(decryptor.DecryptPackage(reader, password));
        return;
      }
      default:
        // Since m_package stays null, GetMainDocumentPart gives null and the save methods write
        // nothing.
        return;  // Word 2003 XML is read by the Word converter itself.
    }
  } catch (const Common::Exception& e) {
    if (!binary) throw OOXMLBadOfficeDocException(e);
    // Condition, position and error code are carried over unchanged, so callers can still tell the
    // cause; the message alone grows, to the prefix followed by, for example, "File is not a valid
    // zip archive."
    throw OOXMLBadOfficeDocException(e.GetCondition(), e.GetLineNumber(), e.GetFileName(), e.GetFunction(),
                                     (std::string(kBinaryPrefix) + e.GetMessage()).c_str(), e.GetErrorCode());
  }
}

// Looked up on first use and then cached as a bare pointer. A null result is not remembered, so
// the lookup is repeated on the next call.
OPC::Part* OfficeFileBase::GetMainDocumentPart() {
  if (!m_main_part && m_package) {
    m_main_part =
        m_package->GetRelationships()->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/officeDocument"));
  }
  return m_main_part;
}

void OfficeFileBase::SavePackage(Filters::FilterWriter& out) {
  if (m_package) m_package->Save(out);
}

void OfficeFileBase::SavePackageToFile(StringRef path) {
  if (!m_package) return;
  // Written beside the target and renamed when complete: a failure part way
  // must not leave a truncated archive that looks saved.
  const std::string target = path.ToStdString();
  // "out/a.docx" is written as "out/a.docx.partial". Staying in the same directory keeps the
  // rename within one file system, where no copying is needed.
  const std::string partial = target + ".partial";
  try {
    {
      // The block closes the file before the rename, since Windows does not normally rename a file
      // that is still open.
      Filters::StdFile file(UString(partial, TextEncoding::kUTF8), Filters::StdFile::e_write_mode, 65536);
      Filters::FilterWriter writer(file);
      m_package->Save(writer);
      writer.Flush();
    }
    std::error_code error;
    // The error_code form does not throw on a file system failure, so the message can name the
    // target. A file already at the target is replaced.
    std::filesystem::rename(std::filesystem::u8path(partial), std::filesystem::u8path(target), error);
    if (error) {
      const std::string message = "Cannot save the package to " + target + ": " + error.message();
      throw OOXMLException("(false)", __LINE__, "OOXML/OfficeFileBase", "kyv::OOXML::OfficeFileBase::SavePackageToFile",
                           message.c_str(), 0);
    }
  } catch (...) {
    // Failed writes and a failed rename both arrive here. Removal takes an error_code so that its
    // own failure cannot hide the exception being rethrown.
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(partial), ignored);
    throw;
  }
}

}  // namespace OOXML
}  // namespace kyv
