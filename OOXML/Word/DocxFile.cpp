/*
 * Opens a word-processing file and gives access to its parts as parsed XML. A Word 2003 XML source
 * is first converted to a package in memory, so the rest of the class deals with packages alone.
 * Parts are found through the main document's relationships, parsed on request, and the roots of
 * the common ones are remembered. The class also makes the flow converter, finds custom XML items
 * by store id, and supplies a shared blank document.
 */
#include "OOXML/Word/DocxFile.h"

#include <optional>

#include "Common/Exception.h"
#include "Common/SlabAllocator.h"
#include "Filters/Filter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/2003XML/Convert2003XML.h"
#include "OOXML/Word/BlankDocument.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"
#include "OPC/ContentTypes.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr char kSource[] = "Word2FlowConverter";
constexpr char kRelationshipPrefix[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// One factory serves all parts, so each is parsed with the same schema-aware root.
const OPC::Part::RootFactory& SchemaRootFactory() {
  static const OPC::Part::RootFactory factory = [](std::unique_ptr<Filters::Filter> in, StringRef name,
                                                   std::shared_ptr<SlabAllocator> alloc) {
    return std::make_unique<ParserRoot>(std::move(in), name, std::move(alloc));
  };
  return factory;
}

// A Word 2003 XML document is opened as the package made from it; any
// other source as it is.
std::unique_ptr<Filters::Filter> PackageSource(std::unique_ptr<Filters::Filter> source) {
  if (!source) return source;
  // Only a file that starts as XML can be one; a package is not opened here
  // just to learn that it is none.
  {
    char head[5] = {};
    std::unique_ptr<Filters::Filter> peek = source->CreateInputIterator();
    Filters::FilterReader reader(*peek);
    // The first five bytes have to be exactly "<?xml"; a shorter file, or one with anything before
    // that text, is passed on unchanged.
    if (reader.Read(head, 5) != 5 || std::string(head, 5) != "<?xml") return source;
  }
  // Starting as XML is not enough, since other XML files do too; only the detected Word 2003 type
  // goes on to conversion.
  if (OfficeFileBase::DetermineOfficeFileType(source->CreateInputIterator(), nullptr) !=
      OfficeFileBase::eOfficeWord2003XML)
    return source;
  std::vector<UInt8> xml;
  {
    std::unique_ptr<Filters::Filter> in = source->CreateInputIterator();
    Filters::FilterReader reader(in.get());
    reader.ReadAll(xml);
  }
  const std::vector<UInt8> zip = Convert2003XML(xml);
  auto memory = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(zip.size()), false);
  {
    Filters::FilterWriter writer(*memory);
    if (!zip.empty()) writer.WriteBuffer(zip.data(), static_cast<UInt32>(zip.size()));
    writer.Flush();
  }
  // The filter was filled by writing and is now handed on for reading, so it is switched over
  // after the flush.
  memory->SetAsInputFilter();
  return memory;
}

}  // namespace

DocxFile::DocxFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options,
                   Layout::ConversionRunInfo* run_info)
    : OfficeFileBase(PackageSource(std::move(source)), options), m_run_info(run_info) {
  // The base class has already opened the source at this point; throwing here means no DocxFile
  // ever exists for a spreadsheet, a presentation or an unreadable package.
  if (FileType() != eOfficeWord || GetPackage() == nullptr)
    throw OOXMLBadOfficeDocException("FileType() == eOfficeWord", __LINE__, kSource, "kyv::OOXML::DocxFile::DocxFile",
                                     "The file is not a word-processing document.", 0);
}

// Takes over a package that the caller has already opened, along with its source, and holds it to
// the same check.
DocxFile::DocxFile(std::unique_ptr<Filters::Filter> source, std::unique_ptr<OPC::Package> opened,
                   const OfficeToPDFOptions* options, Layout::ConversionRunInfo* run_info)
    : OfficeFileBase(PackageSource(std::move(source)), std::move(opened), options),
      m_run_info(run_info) {
  if (FileType() != eOfficeWord || GetPackage() == nullptr)
    throw OOXMLBadOfficeDocException("FileType() == eOfficeWord", __LINE__, kSource, "kyv::OOXML::DocxFile::DocxFile",
                                     "The file is not a word-processing document.", 0);
}

// The buffer is the static string of BlankDocumentPackage, which outlives the filter reading it.
// Options are null, so callers of the blank document cannot count on any being set.
DocxFile::DocxFile()
    : OfficeFileBase(std::make_unique<Filters::ExtBufInputFilter>(
                         BlankDocumentPackage().data(), static_cast<UInt32>(BlankDocumentPackage().size())),
                     nullptr) {}

DocxFile::~DocxFile() = default;

const char* DocxFile::PartBaseName(int kind) {
  // The position in this table is the part kind, so an entry may only move together with its
  // constant.
  static const char* const kNames[kPartKinds] = {"fontTable", "numbering", "footnotes",
                                                 "endnotes",  "styles",    "settings"};
  return kind >= 0 && kind < kPartKinds ? kNames[kind] : "";
}

std::string DocxFile::PartContentType(StringRef base_name) {
  return "application/vnd.openxmlformats-officedocument.wordprocessingml." + base_name.ToStdString() + "+xml";
}

std::string DocxFile::PartRelationshipType(StringRef base_name) {
  return std::string(kRelationshipPrefix) + base_name.ToStdString();
}

// Null means there is nothing to parse; broken XML can show up as an exception instead, which
// StoreItemIdOf catches.
XML::ParserRootBase* DocxFile::ParsePart(OPC::Part* part) {
  if (part == nullptr || !part->HasContent()) return nullptr;
  return part->GetParsedRoot(SchemaRootFactory());
}

XML::ParserBranchBase* DocxFile::GetRelatedPartRoot(StringRef type_name, OPC::Part* part) {
  if (part == nullptr) return nullptr;
  OPC::Relationships* rels = part->GetRelationshipsIfAny();
  if (rels == nullptr) return nullptr;
  // Transitional and strict packages name the type under different roots.
  std::string suffix(1, '/');
  suffix.append(type_name.Data(), type_name.Size());
  for (const OPC::Relationships::Rel& rel : rels->FindAll(OPC::Relationships::Query::ByTypeSuffix(StringRef(suffix)))) {
    if (rel.IsExternal()) continue;
    OPC::Part* target = rels->GetTargetPart(rel);
    if (target == nullptr) continue;
    XML::ParserRootBase* root = ParsePart(target);
    // The first internal relationship with an existing target decides; if that part has no content
    // the answer is null and later matches are not tried.
    return root != nullptr ? root->GetDocumentElement() : nullptr;
  }
  return nullptr;
}

XML::ParserBranchBase* DocxFile::GetPartRoot(int kind, int mode) {
  if (kind < 0 || kind >= kPartKinds) return nullptr;
  // Null stands both for not looked up yet and for absent, so only a root that was found is
  // answered from the cache.
  if (m_part_roots[kind] != nullptr) return m_part_roots[kind];
  m_part_roots[kind] = GetRelatedPartRoot(StringRef(PartBaseName(kind)), GetMainDocumentPart());
  (void)mode;  // parts are never created by the conversion to PDF
  return m_part_roots[kind];
}

// Never returns null: GetDocument throws when there is no document element, and that includes a
// main part without content.
XML::ParserBranchBase* DocxFile::GetDocumentElement() {
  XML::ParserRootBase* root = ParsePart(GetMainDocumentPart());
  return GetDocument(root);
}

bool DocxFile::IsWriteProtected() {
  XML::ParserBranchBase* settings = GetPartRoot(eSettings, eFindOnly);
  if (settings == nullptr) return false;
  // The mere presence of the element counts; its attributes are not examined.
  for (XML::ParserBranchBase* c : settings->GetChildren())
    if (c->GetLocalName() == StringRef("writeProtection")) return true;
  return false;
}

std::unique_ptr<Word2FlowConverter> DocxFile::FlowDocProvider(Layout::ConversionRunInfo* log, Int32 mode) {
  return std::make_unique<Word2FlowConverter>(*this, log, mode);
}

std::shared_ptr<FlowConverterBase> DocxFile::CreateConverter(Layout::ConversionRunInfo* run_info, Int32 link_back) {
  std::shared_ptr<FlowConverterBase> converter = FlowDocProvider(run_info, link_back);
  // The converter is registered with the base class as well as returned, so both share it; one
  // taken straight from FlowDocProvider belongs to the caller alone.
  SetConverter(converter);
  return converter;
}

namespace {

constexpr char kCorePropertiesStoreItem[] = "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}";

// The ds:itemID of a custom XML properties part, or none.
std::optional<std::string> StoreItemIdOf(DocxFile& file, OPC::Part* props) {
  XML::ParserRootBase* parsed = nullptr;
  try {
    parsed = file.ParsePart(props);
  } catch (const Common::Exception&) {
    // A properties part that cannot be parsed counts as having no id, so it does not stop the
    // search through the others.
    return std::nullopt;
  }
  const XML::ParserBranchBase* root = parsed != nullptr ? parsed->GetDocumentElement() : nullptr;
  if (root == nullptr || !(root->GetLocalName() == StringRef("datastoreItem"))) return std::nullopt;
  // A datastoreItem without an itemID gives an empty id, which is different from none: it still
  // satisfies a search for any item.
  return AttributeText(root, "itemID").value_or("");
}

// The number N of a name "/customXml/<stem>N.xml", or none.
std::optional<std::string> CustomXmlNumber(const std::string& name, const std::string& stem) {
  const std::string prefix = "/customXml/" + stem;
  // The added 4 is the length of ".xml", and the strict comparison leaves at least one character
  // for the number. "/customXml/itemProps3.xml" gives "3" for the stem itemProps, but none for the
  // stem item, because "Props3" is not all digits.
  if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - 4, 4, ".xml") != 0)
    return std::nullopt;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return digits;
}

}  // namespace

// Looks first through the main document's relationships and returns the first item whose
// properties match; an empty store id accepts the first item with readable properties. Only when
// that finds nothing are the package's part names searched, where an empty id collects every
// numbered item and any other id yields at most one path.
std::vector<std::string> DocxFile::DocumentCustomXmlPaths(const std::string& store_item_id) {
  std::vector<std::string> out;
  OPC::Part* main = GetMainDocumentPart();
  if (main == nullptr) return out;
  // The core properties have no custom XML item of their own, so this id is answered with their
  // fixed path, without checking that the part exists.
  if (store_item_id == kCorePropertiesStoreItem) return {"/docProps/core.xml"};
  if (OPC::Relationships* rels = main->GetRelationshipsIfAny()) {
    for (OPC::Part* data : rels->GetTargetParts(OPC::Relationships::Query::ByTypeSuffix(StringRef("/customXml")))) {
      OPC::Relationships* own = data != nullptr ? data->GetRelationshipsIfAny() : nullptr;
      OPC::Part* props = own != nullptr ? own->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(StringRef("/customXmlProps")))
                                        : nullptr;
      if (props == nullptr) continue;
      const std::optional<std::string> id = StoreItemIdOf(*this, props);
      if (id && (store_item_id.empty() || *id == store_item_id)) return {data->GetName().ToStdString()};
    }
  }
  OPC::Package* package = GetPackage();
  if (package == nullptr) return out;
  for (OPC::Part* part : package->GetParts()) {
    const std::string name = part->GetName().ToStdString();
    if (store_item_id.empty()) {
      if (CustomXmlNumber(name, "item")) out.push_back(name);
      continue;
    }
    const std::optional<std::string> number = CustomXmlNumber(name, "itemProps");
    if (!number) continue;
    const std::optional<std::string> id = StoreItemIdOf(*this, part);
    if (!id || *id != store_item_id) continue;
    // Here the item is tied to its properties by number alone: itemProps2.xml leads to item2.xml,
    // which is returned only if the package holds it.
    const std::string item = "/customXml/item" + *number + ".xml";
    if (package->GetPart(StringRef(item)) != nullptr) return {item};
  }
  return out;
}

// A document element is preferred over a wordDocument one, wherever each stands among the
// children. The parse root's own document element is tried only when neither was found, and a null
// root ends in the exception.
XML::ParserBranchBase* GetDocument(XML::ParserRootBase* root) {
  XML::ParserBranchBase* document = nullptr;
  XML::ParserBranchBase* word_document = nullptr;
  if (root != nullptr) {
    if (XML::ParserBranchBase* top = root->GetRootElement()) {
      for (XML::ParserBranchBase* c : top->GetChildren()) {
        if (document == nullptr && c->m_element_id == Name::document) document = c;
        if (word_document == nullptr && c->GetLocalName() == StringRef("wordDocument")) word_document = c;
      }
    }
    if (document == nullptr && word_document == nullptr) {
      XML::ParserBranchBase* e = root->GetDocumentElement();
      if (e != nullptr && e->m_element_id == Name::document) document = e;
    }
  }
  if (document == nullptr && word_document == nullptr)
    throw OOXMLException("(document || word_document)", __LINE__, kSource, "kyv::OOXML::GetDocument",
                         "Malformed word document!", 0);
  return document != nullptr ? document : word_document;
}

DocxFile& GetDefaultDocxFile() {
  // Built on first use and kept until the program ends, so references into its parsed parts stay
  // valid for every caller.
  static DocxFile& file = []() -> DocxFile& {
    static DocxFile blank;
    // The part-root cache is filled here, under the static guard, and only
    // read afterwards.
    for (int kind = 0; kind < DocxFile::kPartKinds; ++kind) blank.GetPartRoot(kind, DocxFile::eFindOnly);
    return blank;
  }();
  return file;
}

}  // namespace OOXML
}  // namespace kyv
