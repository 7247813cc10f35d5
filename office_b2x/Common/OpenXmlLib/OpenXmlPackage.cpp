/*
 * Builds an Office Open XML package in memory as a tree of parts and writes it out as a ZIP file.
 * A document constructor creates the main part; further calls add children, number them from
 * package, workbook or main document counters and register their content types at the root of the
 * tree. Paths come from joining directories up the chain of parents, so a part needs its parent
 * from the start. On saving, each part writes its children, its own bytes and then its
 * relationships, and the package finishes with its own relationships and the content type list.
 */
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"

#include <algorithm>
#include <climits>

#include "Common/NormalizedPath.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlConstants.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlWriter.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {

namespace {

namespace CT = ContentTypeConstants;
namespace RT = RelationshipTypeConstants;

// The part kinds: file name, numbered, extension, directory, content type,
// relationship type, kind name, settable directory, default content type.
const PartKind kChart{"chart", true, ".xml", "../charts", CT::kChart, RT::kChart, "ChartPart", false, false};
// Directories are relative to the parent part. The ".." steps out of the parent's own folder, so
// the drawing of a sheet in "xl/worksheets" lands beside that folder and not inside it.
const PartKind kDrawings{"drawing", true, ".xml", "../drawings", CT::kDrawing, RT::kDrawing, "DrawingsPart", false, false};
// Extension and content type are only nominal here, because ImagePart answers both from its image
// type.
const PartKind kImage{"image", true, ".png", "media", "image/png", RT::kImage, "ImagePart", true, false};
// The last flag registers the content type by extension instead of by part name.
// EmbeddedObjectPart chooses the actual extension and type itself.
const PartKind kEmbeddedObject{"oleObject", true, ".bin", "", CT::kOleObject, RT::kOleObject, "EmbeddedObjectPart", true, true};
const PartKind kEmbeddedFont{"font", true, ".odttf", "fonts", CT::kWordFont, RT::kFont, "EmbeddedFontPart", true, false};
// The extension "vml" is already among the package defaults, so adding such a part leaves that
// entry as it is.
const PartKind kVml{"vmlDrawing", true, ".vml", "drawings", CT::kVmlDrawing, RT::kVmlDrawing, "VmlPart", true, true};
const PartKind kTheme{"theme", true, ".xml", "theme", CT::kTheme, RT::kTheme, "ThemePart", false, false};
const PartKind kThemeOverride{"themeOverride", true, ".xml", "theme", CT::kThemeOverride, RT::kThemeOverride, "ThemeOverridePart", false, false};
const PartKind kTable{"table", true, ".xml", "../tables", CT::kTable, RT::kTable, "TablePart", false, false};
// A bare ".." places the comments one folder above the sheet: "xl/comments1.xml" for a sheet in
// "xl/worksheets".
const PartKind kSheetComments{"comments", true, ".xml", "..", CT::kSheetComments, RT::kComments, "CommentsPart", false, false};
// Needs a content type entry by name, because the package default for "bin" is the OLE object
// type.
const PartKind kVbaProject{"vbaProject", false, ".bin", "", CT::kVbaProject, RT::kVbaProject, "VbaProjectPart", false, false};
const PartKind kVbaData{"vbaData", false, ".xml", "", CT::kVbaData, RT::kWordVbaData, "VbaDataPart", false, false};
const PartKind kMainDocument{"document", false, ".xml", "word", CT::kWordDocument, RT::kOfficeDocument, "MainDocumentPart", false, false};
// Has the same file name as the main document, so the directory alone keeps the two entries apart:
// "word/document.xml" and "word/glossary/document.xml".
const PartKind kGlossary{"document", false, ".xml", "glossary", CT::kWordGlossary, RT::kGlossaryDocument, "MainDocumentPart", false, false};
const PartKind kStyleDefinitions{"styles", false, ".xml", "", CT::kWordStyles, RT::kStyles, "StyleDefinitionsPart", false, false};
const PartKind kNumberingDefinitions{"numbering", false, ".xml", "", CT::kWordNumbering, RT::kNumbering, "NumberingPart", false, false};
const PartKind kFontTable{"fontTable", false, ".xml", "", CT::kWordFontTable, RT::kFontTable, "FontTablePart", false, false};
const PartKind kSettings{"settings", false, ".xml", "", CT::kWordSettings, RT::kSettings, "SettingsPart", false, false};
const PartKind kComments{"comments", false, ".xml", "", CT::kWordComments, RT::kComments, "CommentsPart", false, false};
const PartKind kFootnotes{"footnotes", false, ".xml", "", CT::kWordFootnotes, RT::kFootnotes, "FootnotesPart", false, false};
const PartKind kEndnotes{"endnotes", false, ".xml", "", CT::kWordEndnotes, RT::kEndnotes, "EndnotesPart", false, false};
const PartKind kHeader{"header", true, ".xml", "", CT::kWordHeader, RT::kHeader, "HeaderPart", false, false};
const PartKind kFooter{"footer", true, ".xml", "", CT::kWordFooter, RT::kFooter, "FooterPart", false, false};
const PartKind kKeyMap{"customizations", false, ".xml", "", CT::kWordKeyMap, RT::kKeyMapCustomizations, "KeyMapCustomizationsPart", false, false};
const PartKind kToolbars{"attachedToolbars", false, ".bin", "", CT::kWordToolbars, RT::kAttachedToolbars, "ToolbarsPart", false, false};
const PartKind kPresentation{"presentation", false, ".xml", "ppt", CT::kPresentation, RT::kOfficeDocument, "PresentationPart", false, false};
const PartKind kSlideMaster{"slideMaster", true, ".xml", "slideMasters", CT::kSlideMaster, RT::kSlideMaster, "SlideMasterPart", false, false};
const PartKind kNotesMaster{"notesMaster", true, ".xml", "notesMasters", CT::kNotesMaster, RT::kNotesMaster, "SlideMasterPart", false, false};
const PartKind kHandoutMaster{"handoutMaster", true, ".xml", "handoutMasters", CT::kHandoutMaster, RT::kHandoutMaster, "SlideMasterPart", false, false};
// Join accepts either slash at the ends of a piece, and Slashes converts backslashes left in the
// names that go into the XML.
const PartKind kSlideLayout{"slideLayout", true, ".xml", "..\\slideLayouts", CT::kSlideLayout, RT::kSlideLayout, "SlideLayoutPart", false, false};
const PartKind kSlide{"slide", true, ".xml", "slides", CT::kSlide, RT::kSlide, "SlidePart", false, false};
const PartKind kNotesSlide{"notesSlide", true, ".xml", "notesSlides", CT::kNotesSlide, RT::kNotesSlide, "SlidePart", false, false};
const PartKind kWorkbook{"workbook", false, ".xml", "xl", CT::kWorkbook, RT::kOfficeDocument, "WorkbookPart", false, false};
const PartKind kWorksheet{"sheet", true, ".xml", "worksheets", CT::kWorksheet, RT::kWorksheet, "WorksheetPart", false, false};
// Worksheets and chartsheets are both called "sheet" plus a number from separate counters, so both
// can have a sheet1.xml; the directories keep them apart.
const PartKind kChartsheet{"sheet", true, ".xml", "chartsheets", CT::kChartsheet, RT::kChartsheet, "ChartsheetPart", false, false};
const PartKind kSharedStrings{"sharedStrings", false, ".xml", "", CT::kSharedStrings, RT::kSharedStrings, "SharedStringPart", false, false};
const PartKind kSheetStyles{"styles", false, ".xml", "", CT::kSheetStyles, RT::kStyles, "StylesPart", false, false};
const PartKind kExternalLink{"externalLink", true, ".xml", "externalLinks", CT::kExternalLink, RT::kExternalLink, "ExternalLinkPart", false, false};

// A normalised path; an empty path stays empty.
std::string Normalize(const std::string& path) {
  if (path.empty()) return {};
  Common::NormalizedPath p(path.data(), static_cast<UInt32>(path.size()));
  std::string out(p.ToStringRef().Data(), p.ToStringRef().Size());
  // The current folder counts as no path at all, so that later joins do not carry a "./" prefix.
  if (out == "./" || out == ".") return {};
  return out;
}

// One slash between two non-empty pieces, the result normalised.
std::string Join(const std::string& base, const std::string& part) {
  // Separators are stripped where the pieces meet, so "xl/" and "/media" give "xl/media".
  size_t end = base.size();
  while (end > 0 && (base[end - 1] == '/' || base[end - 1] == '\\')) --end;
  size_t start = 0;
  while (start < part.size() && (part[start] == '/' || part[start] == '\\')) ++start;
  // A base that is empty or consists of separators adds nothing, so the result has no leading
  // slash.
  if (end == 0) return Normalize(part.substr(start));
  if (start == part.size()) return Normalize(base.substr(0, end));
  return Normalize(base.substr(0, end) + "/" + part.substr(start));
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty search text would match at every position.
  if (from.empty()) return;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continues behind the inserted text, so a replacement containing the search text is not
    // replaced again.
    at += to.size();
  }
}

std::string Slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

template <typename T, typename... Args>
std::shared_ptr<T> NewPart(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace

// Returns the value after counting, so a counter at 0 yields 1. Callers that need the value before
// counting copy it first, as AddWorksheetPart does.
Int32 OpenXmlPackage::Increment(Int32& counter) {
  // Never wraps to a negative number.
  B2X_CHECK(counter < INT32_MAX, "counter < INT32_MAX", b2x_msg::kIndexOutOfRangePlain);
  return ++counter;
}

// Moves parts from the folder their parent implies to the shared folder where they belong. The
// rules run in order, each on the result of the one before. Rules starting with "/" match names
// such as those in the content type list, but not a path that begins directly with "ppt".
std::string FixUpPackagePath(std::string path) {
  // This only deletes the characters and does not step up a folder: "a/../b" becomes "a/b". Paths
  // that need real resolution must be normalised beforehand.
  ReplaceAll(path, "../", "");
  ReplaceAll(path, "/ppt/slideMasters/media/", "/ppt/media/");
  ReplaceAll(path, "/ppt/slideMasters/slideLayouts/media/", "/ppt/media/");
  ReplaceAll(path, "/ppt/notesSlides/media/", "/ppt/media/");
  // Keeps the leading slash and adds no second one before the file name.
  ReplaceAll(path, "/ppt/slides/drawings/media", "/ppt/media");
  // Has to follow the media rule. Run first, it would turn "/ppt/slides/drawings/media" into
  // "/ppt/drawings/media", which the media rule no longer matches.
  ReplaceAll(path, "/ppt/slides/drawings", "/ppt/drawings");
  // These rules put reversed folder orders right, the longer patterns first. If the next rule ran
  // before this one, "slideLayouts/slideMasters/ppt" would become "slideLayouts/ppt/slideMasters".
  ReplaceAll(path, "slideLayouts/slideMasters/ppt", "ppt/slideLayouts");
  ReplaceAll(path, "slideMasters/ppt", "ppt/slideMasters");
  ReplaceAll(path, "media/slides/ppt", "ppt/media");
  ReplaceAll(path, "slides/ppt", "ppt/slides");
  ReplaceAll(path, "theme/ppt", "ppt/theme");
  // Workbook pictures all live in the one media folder.
  ReplaceAll(path, "/xl/drawings/media/", "/xl/media/");
  ReplaceAll(path, "/xl/worksheets/media/", "/xl/media/");
  return path;
}

// ---------------------------------------------------------------------------
// OpenXmlPartContainer

OpenXmlPartContainer::~OpenXmlPartContainer() {
  // The children point back to this container without owning it. A child that a caller still holds
  // must not use its parent after this.
  m_externalRelationships.clear();
  m_referencedRelationships.clear();
  m_parts.clear();
}

// Prepends the directory of each ancestor in turn. For a picture on a slide, "media" becomes
// "slides/media" and then "ppt/slides/media", which is finally mapped to the shared "ppt/media".
std::string OpenXmlPartContainer::GetAbsoluteTargetDirectory() {
  std::string path = Normalize(GetTargetDirectory());
  for (OpenXmlPartContainer* c = m_parent; c; c = c->m_parent)
    path = Normalize(Join(Normalize(c->GetTargetDirectory()), path));
  if (!path.empty()) path = Normalize(path);
  // Compared as whole paths, because the path has no leading slash here and the media rules of
  // FixUpPackagePath expect one.
  if (path == "ppt/slides/media" || path == "ppt/slideLayouts/media" || path == "ppt/notesSlides/media")
    return "ppt/media";
  if (path == "ppt/notesSlides/embeddings") return "ppt/embeddings";
  return FixUpPackagePath(path);
}

// The result, for instance "word/document.xml", has no leading slash; code that writes it into the
// XML puts one in front.
std::string OpenXmlPartContainer::GetTargetFullName() {
  return Join(Normalize(GetAbsoluteTargetDirectory()), GetTargetName() + GetTargetExtension());
}

// Gives null when the topmost container is not a package, as with a part created without a parent.
OpenXmlPackage* OpenXmlPartContainer::GetPackage() {
  OpenXmlPartContainer* c = this;
  while (c->m_parent) c = c->m_parent;
  return dynamic_cast<OpenXmlPackage*>(c);
}

void OpenXmlPartContainer::RegisterContentType(OpenXmlPart& part, bool fixUp) {
  // Starts from the part's own parent, so a part that is merely referenced is registered with the
  // package it belongs to.
  OpenXmlPartContainer* start = part.Parent() ? part.Parent() : this;
  OpenXmlPackage* package = start->GetPackage();
  B2X_CHECK_NOT_NULL(package, "package");
  // Entries go in with emplace, so the first registration of an extension or name wins and a
  // repeated one changes nothing.
  if (part.HasDefaultContentType()) {
    std::string ext = part.GetTargetExtension();
    // The content type list names extensions without the dot, so ".xls" is registered as "xls".
    ext.erase(std::remove(ext.begin(), ext.end(), '.'), ext.end());
    package->m_defaultContentTypes.emplace(ext, part.GetContentType());
  } else {
    // The name is computed now, when the part is added. A directory or name that changes later
    // does not reach this entry.
    std::string name("/");
    name += Slashes(part.GetTargetFullName());
    if (fixUp) name = FixUpPackagePath(name);
    package->m_overrideContentTypes.emplace(name, part.GetContentType());
  }
}

// Takes shared ownership of the part. When no number is to be assigned, the part keeps the
// relationship id it already has.
void OpenXmlPartContainer::AddPartBase(const std::shared_ptr<OpenXmlPart>& part, bool assignNumber) {
  B2X_CHECK_NOT_NULL(part, "part");
  if (assignNumber) {
    OpenXmlPackage* package = GetPackage();
    B2X_CHECK_NOT_NULL(package, "package");
    // The number comes from the package, so ids do not repeat between the containers that draw on
    // this counter.
    part->SetRelationshipNumber(package->NextRelationshipNumber());
  }
  m_parts.push_back(part);
  RegisterContentType(*part, true);
}

// Records a relationship to a part that another container owns and writes. Id, type and path are
// taken at this moment, so the part must already have its relationship number.
void OpenXmlPartContainer::ReferencePart(const std::shared_ptr<OpenXmlPart>& part) {
  B2X_CHECK_NOT_NULL(part, "part");
  m_referencedRelationships.push_back(
      {part->GetRelationshipId(), part->GetRelationshipType(), part->GetTargetFullName()});
  RegisterContentType(*part, false);
}

std::shared_ptr<ExternalRelationship> OpenXmlPartContainer::AddExternalRelationship(
    std::string type, std::string target) {
  // With two external relationships present, the next id is "extId3".
  auto rel = std::make_shared<ExternalRelationship>(
      PackageNameConstants::kExternalIdPrefix + std::to_string(m_externalRelationships.size() + 1),
      std::move(type), std::move(target));
  m_externalRelationships.push_back(rel);
  return rel;
}

void OpenXmlPartContainer::WriteRelationshipsPart(const std::shared_ptr<OpenXmlWriter>& writer) {
  std::vector<PartRelationship> rels;
  rels.reserve(m_parts.size() + m_referencedRelationships.size());
  // Paths of owned parts are worked out at writing time, whereas referenced ones are used as they
  // were recorded.
  for (const auto& part : m_parts)
    rels.push_back({part->GetRelationshipId(), part->GetRelationshipType(), part->GetTargetFullName()});
  rels.insert(rels.end(), m_referencedRelationships.begin(), m_referencedRelationships.end());
  // A container without relationships gets no relationships entry.
  if (rels.empty() && m_externalRelationships.empty()) return;

  // For "word/document.xml" this gives "word/_rels/document.xml.rels".
  const std::string name =
      Join(Join(GetAbsoluteTargetDirectory(), PackageNameConstants::kRelsDirectory),
           GetTargetName() + GetTargetExtension() + PackageNameConstants::kRelsExtension);
  const char* ns = NamespaceConstants::kRelationships;
  writer->AddPart(name);
  writer->WriteStartDocument();
  writer->WriteStartElement("Relationships", ns);
  writer->WriteAttribute("xmlns", ns);
  for (const auto& ext : m_externalRelationships) {
    writer->WriteStartElement("Relationship", ns);
    writer->WriteAttribute("Id", ext->Id);
    writer->WriteAttribute("Type", ext->Type);
    writer->WriteAttribute("Target", ext->Target);
    writer->WriteAttribute("TargetMode", PackageNameConstants::kExternal);
    writer->WriteEndElement();
  }
  for (const auto& rel : rels) {
    writer->WriteStartElement("Relationship", ns);
    writer->WriteAttribute("Id", rel.Id);
    writer->WriteAttribute("Type", rel.Type);
    // Targets are written from the package root, as in "/ppt/media/image3.png", so they hold
    // whatever folder the source part lies in.
    std::string target("/");
    target += Slashes(rel.Target);
    writer->WriteAttribute("Target", target);
    writer->WriteEndElement();
  }
  writer->WriteEndElement();
  writer->WriteEndDocument();
  writer->Flush();
}

// ---------------------------------------------------------------------------
// OpenXmlPart

OpenXmlPart::OpenXmlPart(OpenXmlPartContainer* parent, Int32 partIndex)
    : OpenXmlPartContainer(parent),
      m_partIndex(partIndex),
      m_stream(std::make_unique<b2x_streamwriter>()),
      m_xmlWriter(std::make_unique<b2x_XmlWriter>(m_stream.get())) {}

// The XML writer was built on a raw pointer to the stream, so it has to go first.
OpenXmlPart::~OpenXmlPart() {
  m_xmlWriter.reset();
  m_stream.reset();
}

std::string OpenXmlPart::GetRelationshipId() const {
  return PackageNameConstants::kRelationshipIdPrefix + std::to_string(m_relId);
}

// Rewinds on each call, so a caller that keeps reading or writing must hold on to the stream
// instead of asking again.
b2x_stream* OpenXmlPart::GetStream() {
  m_stream->Seek(0, 0);
  return m_stream.get();
}

// Returns a copy of the bytes written so far and fails the check if the stream is not backed by
// memory.
std::vector<UInt8> OpenXmlPart::GetBytes() {
  auto* memory = dynamic_cast<Filters::MemoryFilter*>(m_stream->GetFilterImpl());
  B2X_CHECK_NOT_NULL(memory, "memory");
  return std::vector<UInt8>(memory->GetBuffer(), memory->GetBuffer() + memory->GetWrittenSize());
}

void OpenXmlPart::WritePart(const std::shared_ptr<OpenXmlWriter>& writer) {
  // Iterates over a copy, so a part added while the children are being written cannot invalidate
  // the loop; such a part is not written by it.
  const auto children = m_parts;
  for (const auto& child : children) child->WritePart(writer);
  // The entry is opened after the children are done, because they open entries of their own on the
  // same writer.
  writer->AddPart(GetTargetFullName());
  // The part's bytes go to the entry in one piece: the stream is a memory
  // buffer, so there is nothing to gain from chunking.
  auto* memory = dynamic_cast<Filters::MemoryFilter*>(m_stream->GetFilterImpl());
  B2X_CHECK_NOT_NULL(memory, "memory");
  b2x_ZipWriter* zip = writer->GetZipWriter();
  // A part without bytes still gets its entry, which is then empty.
  if (memory->GetWrittenSize() > 0)
    zip->WriteRaw(memory->GetBuffer(), static_cast<Int32>(memory->GetWrittenSize()));
  // The bytes went directly to the ZIP writer, so they are flushed before the relationships file
  // opens the next entry.
  zip->Flush();
  WriteRelationshipsPart(writer);
}

// The number comes from the package, so charts added by different parts do not share a file name.
// The part must hang below a package, and this holds for the similar methods that follow.
std::shared_ptr<DrawingML::ChartPart> OpenXmlPart::AddChartPart() {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<DrawingML::ChartPart>(this, OpenXmlPackage::Increment(p->m_chartCount)));
}

// One counter serves the different image types, so a PNG followed by a JPEG become image1.png and
// image2.jpg if counting starts at 1.
std::shared_ptr<ImagePart> OpenXmlPart::AddImagePart(Int32 imageType) {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<ImagePart>(imageType, this, OpenXmlPackage::Increment(p->m_imageCount)));
}

std::shared_ptr<EmbeddedObjectPart> OpenXmlPart::AddEmbeddedObjectPart(Int32 objectType) {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<EmbeddedObjectPart>(objectType, this,
                                             OpenXmlPackage::Increment(p->m_embeddedObjectCount)));
}

std::shared_ptr<EmbeddedFontPart> OpenXmlPart::AddEmbeddedFontPart() {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<EmbeddedFontPart>(this, OpenXmlPackage::Increment(p->m_fontCount)));
}

std::shared_ptr<VmlPart> OpenXmlPart::AddVmlPart() {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<VmlPart>(this, OpenXmlPackage::Increment(p->m_vmlDrawingCount)));
}

std::shared_ptr<PresentationML::SlidePart> OpenXmlPart::AddSlidePart() {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<PresentationML::SlidePart>(this, OpenXmlPackage::Increment(p->m_slideCount)));
}

std::shared_ptr<PresentationML::NotePart> OpenXmlPart::AddNotePart() {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<PresentationML::NotePart>(this, OpenXmlPackage::Increment(p->m_notesSlideCount)));
}

std::shared_ptr<ThemePart> OpenXmlPart::AddThemePart() {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<ThemePart>(this, OpenXmlPackage::Increment(p->m_themeCount)));
}

// Shares the theme counter, so numbers run across both sorts: after theme1.xml the override is
// themeOverride2.xml.
std::shared_ptr<ThemeOverridePart> OpenXmlPart::AddThemeOverridePart() {
  OpenXmlPackage* p = GetPackage();
  return AddPart(NewPart<ThemeOverridePart>(this, OpenXmlPackage::Increment(p->m_themeCount)));
}

// ---------------------------------------------------------------------------
// Part kinds

KindPart::KindPart(OpenXmlPartContainer* parent, Int32 partIndex, const PartKind& kind)
    : OpenXmlPart(parent, partIndex), m_kind(&kind), m_directory(kind.directory) {}

// "slide" with index 3 gives "slide3", while an unnumbered kind such as "workbook" ignores the
// index. The kind is held by pointer, so it must outlive the part, as the constants above do.
std::string KindPart::GetTargetName() {
  return m_kind->numbered ? m_kind->name + std::to_string(m_partIndex) : std::string(m_kind->name);
}

// For kinds with a fixed directory the call is silently ignored.
void KindPart::SetTargetDirectory(std::string directory) {
  if (m_kind->settableDirectory) m_directory = std::move(directory);
}

// A type handed to the constructor, as the main parts do, takes precedence over the one of the
// kind.
std::string KindPart::GetContentType() {
  return m_contentType.empty() ? std::string(m_kind->contentType) : m_contentType;
}

// These classes differ only in the kind they pass on, so one line each defines their constructors.
#define KYV_OXML_SIMPLE_PART_CTOR(Class, Kind) \
  Class::Class(OpenXmlPartContainer* parent, Int32 partIndex) : KindPart(parent, partIndex, Kind) {}
// The same for classes in a nested namespace, whose constructors are defined here from outside
// that namespace.
#define KYV_OXML_NS_PART_CTOR(Ns, Class, Kind) \
  Ns::Class::Class(OpenXmlPartContainer* parent, Int32 partIndex) : KindPart(parent, partIndex, Kind) {}
KYV_OXML_SIMPLE_PART_CTOR(EmbeddedFontPart, kEmbeddedFont)
KYV_OXML_SIMPLE_PART_CTOR(VmlPart, kVml)
KYV_OXML_SIMPLE_PART_CTOR(ThemePart, kTheme)
KYV_OXML_SIMPLE_PART_CTOR(ThemeOverridePart, kThemeOverride)
KYV_OXML_SIMPLE_PART_CTOR(TablePart, kTable)
KYV_OXML_SIMPLE_PART_CTOR(VbaDataPart, kVbaData)
KYV_OXML_SIMPLE_PART_CTOR(VbaProjectPart, kVbaProject)
KYV_OXML_NS_PART_CTOR(DrawingML, ChartPart, kChart)
KYV_OXML_NS_PART_CTOR(DrawingML, DrawingsPart, kDrawings)
KYV_OXML_NS_PART_CTOR(WordprocessingML, StyleDefinitionsPart, kStyleDefinitions)
KYV_OXML_NS_PART_CTOR(WordprocessingML, NumberingDefinitionsPart, kNumberingDefinitions)
KYV_OXML_NS_PART_CTOR(WordprocessingML, FontTablePart, kFontTable)
KYV_OXML_NS_PART_CTOR(WordprocessingML, SettingsPart, kSettings)
KYV_OXML_NS_PART_CTOR(WordprocessingML, CommentsPart, kComments)
KYV_OXML_NS_PART_CTOR(WordprocessingML, FootnotesPart, kFootnotes)
KYV_OXML_NS_PART_CTOR(WordprocessingML, EndnotesPart, kEndnotes)
KYV_OXML_NS_PART_CTOR(WordprocessingML, HeaderPart, kHeader)
KYV_OXML_NS_PART_CTOR(WordprocessingML, FooterPart, kFooter)
KYV_OXML_NS_PART_CTOR(WordprocessingML, ToolbarsPart, kToolbars)
KYV_OXML_NS_PART_CTOR(WordprocessingML, KeyMapCustomizationsPart, kKeyMap)
KYV_OXML_NS_PART_CTOR(PresentationML, SlideLayoutPart, kSlideLayout)
KYV_OXML_NS_PART_CTOR(SpreadsheetML, SharedStringPart, kSharedStrings)
KYV_OXML_NS_PART_CTOR(SpreadsheetML, StylesPart, kSheetStyles)
KYV_OXML_NS_PART_CTOR(SpreadsheetML, CommentsPart, kSheetComments)
KYV_OXML_NS_PART_CTOR(SpreadsheetML, WorksheetPart, kWorksheet)
KYV_OXML_NS_PART_CTOR(SpreadsheetML, ChartsheetPart, kChartsheet)
KYV_OXML_NS_PART_CTOR(SpreadsheetML, ExternalLinkPart, kExternalLink)
#undef KYV_OXML_SIMPLE_PART_CTOR
#undef KYV_OXML_NS_PART_CTOR

ImagePart::ImagePart(Int32 imageType, OpenXmlPartContainer* parent, Int32 partIndex)
    : KindPart(parent, partIndex, kImage), m_imageType(imageType) {}

namespace {
// Extension and content type stand together so that a file name and its declared type cannot drift
// apart.
struct TypeAnswer {
  const char* extension;
  const char* contentType;
};
// The position is the image type number: 0 is .bmp, 4 is .jpg, 8 is .pct. A new order would break
// ImageTypeForBlip, which returns these numbers.
const TypeAnswer kImageTypes[] = {
    {".bmp", "image/bmp"},  {".emf", "image/x-emf"},  {".gif", "image/gif"},
    {".ico", "image/x-icon"}, {".jpg", "image/jpeg"}, {".png", "image/png"},
    {".tif", "image/tiff"}, {".wmf", "image/x-wmf"},  {".pct", "image/x-pict"}};
// Object types 0, 1 and 2, in this order.
const TypeAnswer kObjectTypes[] = {
    {".xls", CT::kExcel}, {".doc", CT::kWord}, {".ppt", CT::kPowerPoint}};

const TypeAnswer& ImageAnswer(Int32 type) {
  // Type numbers outside 0 to 8 are treated as type 5, .png.
  return type >= 0 && type <= 8 ? kImageTypes[type] : kImageTypes[5];
}
// Returns by value because the fallback for other numbers is a temporary, to which a reference
// would dangle.
TypeAnswer ObjectAnswer(Int32 type) {
  return type >= 0 && type <= 2 ? kObjectTypes[type] : TypeAnswer{".bin", CT::kOleObject};
}
}  // namespace

// Maps a picture record type to an index into kImageTypes: 0xF01A gives 1 and so .emf, 0xF01B
// gives 7 and so .wmf.
Int32 ImagePart::ImageTypeForBlip(UInt32 recordType) {
  switch (recordType) {
    case 0xF01A: return 1;
    case 0xF01B: return 7;
    case 0xF01D:
    // Two record types lead to the same image type, .jpg.
    case 0xF02A: return 4;
    case 0xF01F: return 0;
    case 0xF020: return 6;
    // Record types without a case of their own are written as .png.
    default: return 5;
  }
}

std::string ImagePart::GetTargetExtension() { return ImageAnswer(m_imageType).extension; }
std::string ImagePart::GetContentType() { return ImageAnswer(m_imageType).contentType; }

EmbeddedObjectPart::EmbeddedObjectPart(Int32 objectType, OpenXmlPartContainer* parent, Int32 partIndex)
    : KindPart(parent, partIndex, kEmbeddedObject), m_objectType(objectType) {}

// Type 1 gives ".doc" and the Word type; a number such as 7 falls back to ".bin" and the OLE
// object type.
std::string EmbeddedObjectPart::GetTargetExtension() { return ObjectAnswer(m_objectType).extension; }
std::string EmbeddedObjectPart::GetContentType() { return ObjectAnswer(m_objectType).contentType; }

// The first call creates and registers the part, so merely asking for it puts it into the package.
// Later calls return the same part.
std::shared_ptr<VbaDataPart> VbaProjectPart::GetVbaDataPart() {
  if (!m_vbaDataPart) m_vbaDataPart = AddPart(NewPart<VbaDataPart>(this));
  return m_vbaDataPart;
}

namespace WordprocessingML {

// The toolbars are a child of the key map part, so the relationship to them is written into that
// part's relationships file.
std::shared_ptr<ToolbarsPart> KeyMapCustomizationsPart::GetToolbarsPart() {
  if (!m_toolbars) m_toolbars = AddPart(NewPart<ToolbarsPart>(this));
  return m_toolbars;
}

MainDocumentPart::MainDocumentPart(OpenXmlPartContainer* parent, std::string contentType)
    : MainDocumentPart(parent, std::move(contentType), kMainDocument) {}

// Index 0 is never shown, as the kinds passed here are unnumbered.
MainDocumentPart::MainDocumentPart(OpenXmlPartContainer* parent, std::string contentType,
                                   const PartKind& kind)
    : KindPart(parent, 0, kind) {
  m_contentType = std::move(contentType);
}

// Being a main document part itself, the glossary can have its own styles, fonts and settings,
// which land in "word/glossary".
GlossaryPart::GlossaryPart(OpenXmlPartContainer* parent, std::string contentType)
    : MainDocumentPart(parent, std::move(contentType), kGlossary) {}

// Each getter creates its part on first use and keeps it, so a document contains just the parts
// that were asked for.
#define KYV_OXML_GETTER(Method, Class, Member)            \
  std::shared_ptr<Class> MainDocumentPart::Method() {      \
    if (!Member) Member = AddPart(NewPart<Class>(this));   \
    return Member;                                         \
  }
KYV_OXML_GETTER(GetStyleDefinitionsPart, StyleDefinitionsPart, m_styles)
KYV_OXML_GETTER(GetFontTablePart, FontTablePart, m_fontTable)
KYV_OXML_GETTER(GetNumberingDefinitionsPart, NumberingDefinitionsPart, m_numbering)
KYV_OXML_GETTER(GetSettingsPart, SettingsPart, m_settings)
KYV_OXML_GETTER(GetFootnotesPart, FootnotesPart, m_footnotes)
KYV_OXML_GETTER(GetEndnotesPart, EndnotesPart, m_endnotes)
KYV_OXML_GETTER(GetCommentsPart, CommentsPart, m_comments)
KYV_OXML_GETTER(GetVbaProjectPart, VbaProjectPart, m_vbaProject)
KYV_OXML_GETTER(GetKeyMapCustomizationsPart, KeyMapCustomizationsPart, m_keyMap)
#undef KYV_OXML_GETTER

std::shared_ptr<GlossaryPart> MainDocumentPart::GetGlossaryPart() {
  if (!m_glossary) m_glossary = AddPart(NewPart<GlossaryPart>(this, CT::kWordGlossary));
  return m_glossary;
}

// Counted in this main document. The glossary has its own counters, and its separate folder keeps
// equal numbers from clashing.
std::shared_ptr<HeaderPart> MainDocumentPart::AddHeaderPart() {
  return AddPart(NewPart<HeaderPart>(this, OpenXmlPackage::Increment(m_headerCount)));
}

std::shared_ptr<FooterPart> MainDocumentPart::AddFooterPart() {
  return AddPart(NewPart<FooterPart>(this, OpenXmlPackage::Increment(m_footerCount)));
}

// Both the list and the cached pointers have to be emptied, since either would keep a part alive.
// Counters and content types already registered in the package stay, and a getter called
// afterwards creates a new part.
void MainDocumentPart::ReleaseParts() {
  m_parts.clear();
  m_referencedRelationships.clear();
  m_externalRelationships.clear();
  m_styles.reset();
  m_fontTable.reset();
  m_numbering.reset();
  m_settings.reset();
  m_footnotes.reset();
  m_endnotes.reset();
  m_comments.reset();
  m_vbaProject.reset();
  m_glossary.reset();
  m_keyMap.reset();
}

}  // namespace WordprocessingML

namespace PresentationML {

SlideMasterPart::SlideMasterPart(OpenXmlPartContainer* parent, Int32 partIndex)
    : KindPart(parent, partIndex, kSlideMaster) {}
// Lets the notes and handout masters reuse this class with their own kind, and so with their own
// folder and content type.
SlideMasterPart::SlideMasterPart(OpenXmlPartContainer* parent, Int32 partIndex, const PartKind& kind)
    : KindPart(parent, partIndex, kind) {}
NotesMasterPart::NotesMasterPart(OpenXmlPartContainer* parent, Int32 partIndex)
    : SlideMasterPart(parent, partIndex, kNotesMaster) {}
HandoutMasterPart::HandoutMasterPart(OpenXmlPartContainer* parent, Int32 partIndex)
    : SlideMasterPart(parent, partIndex, kHandoutMaster) {}
SlidePart::SlidePart(OpenXmlPartContainer* parent, Int32 partIndex)
    : KindPart(parent, partIndex, kSlide) {}
// Lets NotePart reuse this class with the notes slide kind.
SlidePart::SlidePart(OpenXmlPartContainer* parent, Int32 partIndex, const PartKind& kind)
    : KindPart(parent, partIndex, kind) {}
NotePart::NotePart(OpenXmlPartContainer* parent, Int32 partIndex)
    : SlidePart(parent, partIndex, kNotesSlide) {}

PresentationPart::PresentationPart(OpenXmlPartContainer* parent, std::string contentType)
    : KindPart(parent, 0, kPresentation) {
  m_contentType = std::move(contentType);
}

// The master is held twice, in the general part list for writing and in m_slideMasters with its
// own type.
std::shared_ptr<SlideMasterPart> PresentationPart::AddSlideMasterPart() {
  OpenXmlPackage* p = GetPackage();
  auto part = AddPart(NewPart<SlideMasterPart>(this, OpenXmlPackage::Increment(p->m_slideMasterCount)));
  m_slideMasters.push_back(part);
  return part;
}

std::shared_ptr<NotesMasterPart> PresentationPart::AddNotesMasterPart() {
  OpenXmlPackage* p = GetPackage();
  auto part = AddPart(NewPart<NotesMasterPart>(this, OpenXmlPackage::Increment(p->m_notesMasterCount)));
  m_notesMasters.push_back(part);
  return part;
}

std::shared_ptr<HandoutMasterPart> PresentationPart::AddHandoutMasterPart() {
  OpenXmlPackage* p = GetPackage();
  auto part =
      AddPart(NewPart<HandoutMasterPart>(this, OpenXmlPackage::Increment(p->m_handoutMasterCount)));
  m_handoutMasters.push_back(part);
  return part;
}

// Works on the master that is passed in, not on this object, because the layout needs a shared
// pointer to refer back to.
std::shared_ptr<SlideLayoutPart> SlideMasterPart::CreateSlideLayoutPart(
    const std::shared_ptr<SlideMasterPart>& master) {
  return AddSlideLayoutPart(master);
}

// The master owns the layout, and the layout only records a reference back, so there is no cycle
// of ownership. The master must already have been added to its presentation, because the reference
// copies its relationship id.
std::shared_ptr<SlideLayoutPart> AddSlideLayoutPart(const std::shared_ptr<SlideMasterPart>& master) {
  B2X_CHECK_NOT_NULL(master, "master");
  OpenXmlPackage* p = master->GetPackage();
  auto layout = NewPart<SlideLayoutPart>(master.get(), OpenXmlPackage::Increment(p->m_slideLayoutCount));
  layout->ReferencePart(master);
  return master->AddPart(layout);
}

}  // namespace PresentationML

namespace SpreadsheetML {

namespace {

// Sheet parts are numbered across the workbook, so each counts on its
// workbook's counters.
WorkbookPart& OwningWorkbook(OpenXmlPartContainer* parent) {
  // A sheet whose direct parent is not a workbook fails the check below.
  auto* workbook = dynamic_cast<WorkbookPart*>(parent);
  B2X_CHECK_NOT_NULL(workbook, "workbook");
  return *workbook;
}

}  // namespace

// The counter advances only when the part is created, so repeated calls use up no numbers.
// Chartsheets draw on the same counter, since their drawings go to the same folder.
std::shared_ptr<DrawingML::DrawingsPart> WorksheetPart::GetDrawingsPart() {
  if (!m_drawing)
    m_drawing = AddPart(NewPart<DrawingML::DrawingsPart>(this, OpenXmlPackage::Increment(OwningWorkbook(m_parent).m_drawingCount)));
  return m_drawing;
}

std::shared_ptr<CommentsPart> WorksheetPart::GetCommentsPart() {
  if (!m_comments)
    m_comments = AddPart(NewPart<CommentsPart>(this, OpenXmlPackage::Increment(OwningWorkbook(m_parent).m_commentsCount)));
  return m_comments;
}

// Uses the same counter as GetVmlDrawingPart, so a sheet with both gets two different file names.
std::shared_ptr<VmlPart> WorksheetPart::GetCommentsVmlPart() {
  if (!m_commentsVml)
    m_commentsVml = AddPart(NewPart<VmlPart>(this, OpenXmlPackage::Increment(OwningWorkbook(m_parent).m_vmlDrawingCount)));
  return m_commentsVml;
}

// A sheet holds at most one table part here, numbered across the workbook.
std::shared_ptr<TablePart> WorksheetPart::GetTablePart() {
  if (!m_table)
    m_table = AddPart(NewPart<TablePart>(this, OpenXmlPackage::Increment(OwningWorkbook(m_parent).m_tableCount)));
  return m_table;
}

std::shared_ptr<VmlPart> WorksheetPart::GetVmlDrawingPart() {
  if (!m_vml)
    m_vml = AddPart(NewPart<VmlPart>(this, OpenXmlPackage::Increment(OwningWorkbook(m_parent).m_vmlDrawingCount)));
  return m_vml;
}

std::shared_ptr<DrawingML::DrawingsPart> ChartsheetPart::GetDrawingsPart() {
  if (!m_drawing)
    m_drawing = AddPart(NewPart<DrawingML::DrawingsPart>(this, OpenXmlPackage::Increment(OwningWorkbook(m_parent).m_drawingCount)));
  return m_drawing;
}

WorkbookPart::WorkbookPart(OpenXmlPartContainer* parent, std::string contentType)
    : KindPart(parent, 0, kWorkbook) {
  m_contentType = std::move(contentType);
}

// The file name has no number, so this is to be called once per workbook; a second call would add
// another part under the same name.
std::shared_ptr<SharedStringPart> WorkbookPart::AddSharedStringPart() {
  m_sharedStrings = AddPart(NewPart<SharedStringPart>(this));
  return m_sharedStrings;
}

// Also to be called once, for the same reason.
std::shared_ptr<StylesPart> WorkbookPart::AddStylesPart() {
  m_styles = AddPart(NewPart<StylesPart>(this));
  return m_styles;
}

std::shared_ptr<WorksheetPart> WorkbookPart::AddWorksheetPart() {
  // The counter holds the next free number, so it is read before it is advanced: at 1, the sheet
  // becomes sheet1.xml and the counter moves to 2.
  const Int32 number = m_worksheetCount;
  OpenXmlPackage::Increment(m_worksheetCount);
  m_lastWorksheet = AddPart(NewPart<WorksheetPart>(this, number));
  return m_lastWorksheet;
}

std::shared_ptr<ChartsheetPart> WorkbookPart::AddChartsheetPart() {
  const Int32 number = m_chartsheetCount;
  OpenXmlPackage::Increment(m_chartsheetCount);
  return AddPart(NewPart<ChartsheetPart>(this, number));
}

std::shared_ptr<ExternalLinkPart> WorkbookPart::AddExternalLinkPart() {
  // Takes the number before counting, like the sheets do.
  auto part = NewPart<ExternalLinkPart>(this, m_externalLinkCount);
  OpenXmlPackage::Increment(m_externalLinkCount);
  return AddPart(part);
}

std::shared_ptr<VbaProjectPart> WorkbookPart::GetVbaProjectPart() {
  if (!m_vbaProject) m_vbaProject = AddPart(NewPart<VbaProjectPart>(this));
  return m_vbaProject;
}

// Counts on the workbook's own counter, which the theme override below shares, and not on the
// package counter that OpenXmlPart::AddThemePart uses.
std::shared_ptr<ThemePart> WorkbookPart::AddThemePart() {
  return AddPart(NewPart<ThemePart>(this, OpenXmlPackage::Increment(m_themeCount)));
}

std::shared_ptr<ThemeOverridePart> WorkbookPart::AddThemeOverridePart() {
  return AddPart(NewPart<ThemeOverridePart>(this, OpenXmlPackage::Increment(m_themeCount)));
}

}  // namespace SpreadsheetML

// ---------------------------------------------------------------------------
// OpenXmlPackage and the documents

OpenXmlPackage::OpenXmlPackage(std::string name) : OpenXmlPartContainer(nullptr), m_name(std::move(name)) {
  // These defaults are written into each package whether or not a part uses them. Being entered
  // first, they also win over later registrations of the same extension.
  m_defaultContentTypes.emplace("rels", CT::kRelationships);
  m_defaultContentTypes.emplace("xml", CT::kXml);
  m_defaultContentTypes.emplace("bin", CT::kOleObject);
  m_defaultContentTypes.emplace("vml", CT::kVmlDrawing);
  m_defaultContentTypes.emplace("emf", CT::kEmf);
  m_defaultContentTypes.emplace("wmf", CT::kWmf);
}

OpenXmlPackage::~OpenXmlPackage() = default;

// Returns the number before counting, so the counter always holds the next free one.
Int32 OpenXmlPackage::NextRelationshipNumber() {
  const Int32 number = m_relationshipCounter;
  Increment(m_relationshipCounter);
  return number;
}

// With a writer given, the package is written anew. Without one, the first result is kept and
// later calls return it again, so parts changed after the first such save do not show up.
std::unique_ptr<Filters::Filter> OpenXmlPackage::Save(const std::shared_ptr<OpenXmlWriter>& writer) {
  if (writer) {
    writer->Open();
    WritePackage(writer);
    // A ZIP file has its directory at the end, so the writer is closed before its output is read.
    writer->Close();
    return writer->CreateInputIterator();
  }
  if (m_packageWriter) return m_packageWriter->CreateInputIterator();
  auto own = std::make_shared<OpenXmlWriter>();
  m_packageWriter = own;
  own->Open();
  WritePackage(own);
  own->Close();
  return own->CreateInputIterator();
}

// Goes through Save without a writer and therefore returns the kept result once there is one.
std::vector<UInt8> OpenXmlPackage::SaveToBytes() {
  std::unique_ptr<Filters::Filter> filter = Save();
  // The reader works on a raw pointer, so the filter is declared first and outlives it.
  Filters::FilterReader reader(filter.get());
  std::vector<UInt8> bytes;
  UInt8 chunk[1 << 16];
  for (;;) {
    const UInt32 got = reader.Read(chunk, sizeof chunk);
    // A read that delivers nothing marks the end; shorter chunks before that are simply appended.
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

void OpenXmlPackage::WritePackage(const std::shared_ptr<OpenXmlWriter>& writer) {
  // The copied list lives until the loop ends and shields it from changes to m_parts while the
  // parts are written.
  for (const auto& part : std::vector<std::shared_ptr<OpenXmlPart>>(m_parts)) part->WritePart(writer);
  WriteRelationshipsPart(writer);
  const char* ns = NamespaceConstants::kContentTypes;
  // Comes last, so content types registered while the parts were being written are still included.
  writer->AddPart(PackageNameConstants::kContentTypesPart);
  writer->WriteStartDocument();
  writer->WriteStartElement("Types", ns);
  writer->WriteAttribute("xmlns", ns);
  for (const auto& [ext, type] : m_defaultContentTypes) {
    writer->WriteStartElement("Default", ns);
    writer->WriteAttribute("Extension", ext);
    writer->WriteAttribute("ContentType", type);
    writer->WriteEndElement();
  }
  // The names already carry the leading slash that RegisterContentType put in front.
  for (const auto& [name, type] : m_overrideContentTypes) {
    writer->WriteStartElement("Override", ns);
    writer->WriteAttribute("PartName", name);
    writer->WriteAttribute("ContentType", type);
    writer->WriteEndElement();
  }
  writer->WriteEndElement();
  writer->WriteEndDocument();
  writer->Flush();
}

namespace WordprocessingML {

// The type is an index into the table below: 0 document, 1 macro document, 2 macro template, 3
// template.
WordprocessingDocument::WordprocessingDocument(Int32 type) : OpenXmlPackage(""), m_documentType(type) {
  static const char* const kTypes[] = {CT::kWordDocument, CT::kWordMacroDocument,
                                       CT::kWordMacroTemplate, CT::kWordTemplate};
  // Must precede the table access, which has no bounds check of its own.
  B2X_CHECK(type >= 0 && type <= 3, "type >= 0 && type <= 3", b2x_msg::kUnexpected);
  // The package base is fully constructed at this point, so the new part can already find its
  // package and draw a number from it.
  m_mainDocumentPart = AddPart(NewPart<MainDocumentPart>(this, kTypes[type]));
}

std::shared_ptr<WordprocessingDocument> WordprocessingDocument::Create(Int32 type) {
  return std::make_shared<WordprocessingDocument>(type);
}

// The main part is emptied first, so its children are let go even if a caller still holds the main
// part itself. The pointer to the main part is null afterwards.
void WordprocessingDocument::ReleaseParts() {
  if (m_mainDocumentPart) m_mainDocumentPart->ReleaseParts();
  m_mainDocumentPart.reset();
  m_parts.clear();
  m_referencedRelationships.clear();
  m_externalRelationships.clear();
}

}  // namespace WordprocessingML

namespace PresentationML {

// Type 0 is a plain presentation, 1 one with macros; the difference lies in the content type of
// the main part.
PresentationDocument::PresentationDocument(Int32 type) : OpenXmlPackage(""), m_documentType(type) {
  B2X_CHECK(type == 0 || type == 1, "type == 0 || type == 1", b2x_msg::kUnexpected);
  m_presentationPart =
      AddPart(NewPart<PresentationPart>(this, type == 0 ? CT::kPresentation : CT::kMacroPresentation));
}

std::shared_ptr<PresentationDocument> PresentationDocument::Create(Int32 type) {
  return std::make_shared<PresentationDocument>(type);
}

}  // namespace PresentationML

namespace SpreadsheetML {

// Type 0 is a plain workbook and 1 one with macros; other numbers fail the check before a part is
// created.
SpreadsheetDocument::SpreadsheetDocument(Int32 type) : OpenXmlPackage(""), m_documentType(type) {
  B2X_CHECK(type == 0 || type == 1, "type == 0 || type == 1", b2x_msg::kUnexpected);
  m_workbookPart = AddPart(NewPart<WorkbookPart>(this, type == 0 ? CT::kWorkbook : CT::kMacroWorkbook));
}

std::shared_ptr<SpreadsheetDocument> SpreadsheetDocument::Create(Int32 type) {
  return std::make_shared<SpreadsheetDocument>(type);
}

}  // namespace SpreadsheetML

}  // namespace OpenXmlLib
}  // namespace b2xtranslator
}  // namespace kyv
