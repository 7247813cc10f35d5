#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Types.h"

namespace kyv {

class b2x_stream;
class b2x_streamwriter;
class b2x_XmlWriter;

namespace Filters {
class Filter;
}

namespace b2xtranslator {
namespace OpenXmlLib {

class OpenXmlPackage;
class OpenXmlPart;
class OpenXmlWriter;
class ImagePart;
class EmbeddedObjectPart;
class EmbeddedFontPart;
class VmlPart;
class ThemePart;
class ThemeOverridePart;
namespace DrawingML {
class ChartPart;
}
namespace PresentationML {
class SlidePart;
class NotePart;
}

// A relationship to a part that another container holds.
struct PartRelationship {
  std::string Id;
  std::string Type;
  std::string Target;
};

// A relationship that points outside the package.
class ExternalRelationship {
public:
  ExternalRelationship(std::string id, std::string type, std::string target)
      : Id(std::move(id)), Type(std::move(type)), Target(std::move(target)) {}
  std::string Id;
  std::string Type;
  std::string Target;
};

// Moves media, drawings and layouts of presentation parts, and the pictures
// of workbook drawings and sheets, into the folders
// the package uses for them.
std::string FixUpPackagePath(std::string path);

// Anything that holds parts and relationships: the package or a part.
class OpenXmlPartContainer {
public:
  explicit OpenXmlPartContainer(OpenXmlPartContainer* parent) : m_parent(parent) {}
  OpenXmlPartContainer(const OpenXmlPartContainer&) = delete;
  OpenXmlPartContainer& operator=(const OpenXmlPartContainer&) = delete;

  virtual std::string GetTargetName() { return {}; }
  virtual std::string GetTargetExtension() { return {}; }
  virtual std::string GetTargetDirectory() { return {}; }
  virtual void SetTargetDirectory(std::string /*directory*/) {}
  virtual std::string GetAbsoluteTargetDirectory();
  virtual std::string GetTargetFullName();
  virtual ~OpenXmlPartContainer();
  virtual void WriteRelationshipsPart(const std::shared_ptr<OpenXmlWriter>& writer);

  // Adds a new child part; with assignNumber it gets the package's next
  // relationship number first.
  template <typename T>
  std::shared_ptr<T> AddPart(std::shared_ptr<T> part, bool assignNumber = true) {
    AddPartBase(part, assignNumber);
    return part;
  }
  void ReferencePart(const std::shared_ptr<OpenXmlPart>& part);
  std::shared_ptr<ExternalRelationship> AddExternalRelationship(std::string type, std::string target);
  void AttachPart(const std::shared_ptr<OpenXmlPart>& part) { AddPartBase(part, false); }
  OpenXmlPackage* GetPackage();

  const std::vector<std::shared_ptr<OpenXmlPart>>& Parts() const { return m_parts; }
  OpenXmlPartContainer* Parent() const { return m_parent; }

  std::vector<std::shared_ptr<OpenXmlPart>> m_parts;
  std::vector<PartRelationship> m_referencedRelationships;
  std::vector<std::shared_ptr<ExternalRelationship>> m_externalRelationships;

protected:
  void AddPartBase(const std::shared_ptr<OpenXmlPart>& part, bool assignNumber);
  void RegisterContentType(OpenXmlPart& part, bool fixUp);

  OpenXmlPartContainer* m_parent = nullptr;
};

// One part: its content stream, its XML writer and its relationships.
class OpenXmlPart : public OpenXmlPartContainer {
public:
  OpenXmlPart(OpenXmlPartContainer* parent, Int32 partIndex);
  ~OpenXmlPart() override;

  std::string GetTargetExtension() override { return ".xml"; }
  virtual std::string GetContentType() = 0;
  virtual std::string GetRelationshipType() = 0;
  virtual bool HasDefaultContentType() { return false; }
  virtual void WritePart(const std::shared_ptr<OpenXmlWriter>& writer);

  std::string GetRelationshipId() const;
  void SetRelationshipNumber(const Int32& number) { m_relId = number; }
  Int32 GetRelationshipNumber() const { return m_relId; }
  Int32 GetPartIndex() const { return m_partIndex; }
  // The part's stream, put back at its start.
  b2x_stream* GetStream();
  // The writer over the part's stream that the part owns.
  b2x_XmlWriter* GetXmlWriter() { return m_xmlWriter.get(); }
  // The part's bytes written so far.
  std::vector<UInt8> GetBytes();

  // Creators of parts that any part may hold.
  std::shared_ptr<DrawingML::ChartPart> AddChartPart();
  std::shared_ptr<ImagePart> AddImagePart(Int32 imageType);
  std::shared_ptr<EmbeddedObjectPart> AddEmbeddedObjectPart(Int32 objectType);
  std::shared_ptr<EmbeddedFontPart> AddEmbeddedFontPart();
  std::shared_ptr<VmlPart> AddVmlPart();
  std::shared_ptr<PresentationML::SlidePart> AddSlidePart();
  std::shared_ptr<PresentationML::NotePart> AddNotePart();
  virtual std::shared_ptr<ThemePart> AddThemePart();
  virtual std::shared_ptr<ThemeOverridePart> AddThemeOverridePart();
  // The names the presentation and workbook mappings create parts by.
  std::shared_ptr<ThemePart> CreateThemePart() { return AddThemePart(); }
  std::shared_ptr<ThemeOverridePart> CreateThemeOverridePart() { return AddThemeOverridePart(); }
  std::shared_ptr<VmlPart> CreateVmlPart() { return AddVmlPart(); }

protected:
  Int32 m_relId = 0;
  Int32 m_partIndex = 0;
  std::unique_ptr<b2x_streamwriter> m_stream;
  std::unique_ptr<b2x_XmlWriter> m_xmlWriter;
};

// Parts that answer their kind's name.
class ContentPart {
public:
  virtual ~ContentPart() = default;
  virtual std::string_view GetPartKindName() const = 0;
};

// What fixes a part kind: file name (numbered or not), extension, directory,
// content type, relationship type and kind name.
struct PartKind {
  const char* name;
  bool numbered;
  const char* extension;
  const char* directory;
  const char* contentType;
  const char* relationshipType;
  const char* kindName;
  bool settableDirectory;
  bool defaultContentType;
};

// A part whose answers come from its kind; the directory may be replaced for
// the kinds that allow it, and the content type for main parts.
class KindPart : public OpenXmlPart, public ContentPart {
public:
  KindPart(OpenXmlPartContainer* parent, Int32 partIndex, const PartKind& kind);

  std::string GetTargetName() override;
  std::string GetTargetExtension() override { return m_kind->extension; }
  std::string GetTargetDirectory() override { return m_directory; }
  void SetTargetDirectory(std::string directory) override;
  std::string GetContentType() override;
  std::string GetRelationshipType() override { return m_kind->relationshipType; }
  bool HasDefaultContentType() override { return m_kind->defaultContentType; }
  std::string_view GetPartKindName() const override { return m_kind->kindName; }

protected:
  const PartKind* m_kind;
  std::string m_directory;
  std::string m_contentType;
};

#define KYV_OXML_SIMPLE_PART(Class, Kind)                                       \
  class Class : public KindPart {                                               \
  public:                                                                       \
    Class(OpenXmlPartContainer* parent, Int32 partIndex = 0);                   \
  };

class ImagePart : public KindPart {
public:
  ImagePart(Int32 imageType, OpenXmlPartContainer* parent, Int32 partIndex);
  // The image type of an OfficeArt picture record type; PICT pictures are
  // written as PNG.
  static Int32 ImageTypeForBlip(UInt32 recordType);
  std::string GetTargetExtension() override;
  std::string GetContentType() override;
  Int32 m_imageType;
};

class EmbeddedObjectPart : public KindPart {
public:
  EmbeddedObjectPart(Int32 objectType, OpenXmlPartContainer* parent, Int32 partIndex);
  std::string GetTargetExtension() override;
  std::string GetContentType() override;
  Int32 m_objectType;
};

KYV_OXML_SIMPLE_PART(EmbeddedFontPart, kEmbeddedFont)
KYV_OXML_SIMPLE_PART(VmlPart, kVml)
KYV_OXML_SIMPLE_PART(ThemePart, kTheme)
KYV_OXML_SIMPLE_PART(ThemeOverridePart, kThemeOverride)
KYV_OXML_SIMPLE_PART(TablePart, kTable)
KYV_OXML_SIMPLE_PART(VbaDataPart, kVbaData)

class VbaProjectPart : public KindPart {
public:
  VbaProjectPart(OpenXmlPartContainer* parent, Int32 partIndex = 0);
  std::shared_ptr<VbaDataPart> GetVbaDataPart();
  std::shared_ptr<VbaDataPart> m_vbaDataPart;
};

namespace DrawingML {
KYV_OXML_SIMPLE_PART(ChartPart, kChart)
KYV_OXML_SIMPLE_PART(DrawingsPart, kDrawings)
}  // namespace DrawingML

namespace WordprocessingML {
class StyleDefinitionsPart;
class NumberingDefinitionsPart;
class FontTablePart;
class SettingsPart;
class FootnotesPart;
class EndnotesPart;
class CommentsPart;
class GlossaryPart;
class KeyMapCustomizationsPart;
class HeaderPart;
class FooterPart;

KYV_OXML_SIMPLE_PART(StyleDefinitionsPart, kStyleDefinitions)
KYV_OXML_SIMPLE_PART(NumberingDefinitionsPart, kNumberingDefinitions)
KYV_OXML_SIMPLE_PART(FontTablePart, kFontTable)
KYV_OXML_SIMPLE_PART(SettingsPart, kSettings)
KYV_OXML_SIMPLE_PART(CommentsPart, kComments)
KYV_OXML_SIMPLE_PART(FootnotesPart, kFootnotes)
KYV_OXML_SIMPLE_PART(EndnotesPart, kEndnotes)
KYV_OXML_SIMPLE_PART(HeaderPart, kHeader)
KYV_OXML_SIMPLE_PART(FooterPart, kFooter)
KYV_OXML_SIMPLE_PART(ToolbarsPart, kToolbars)

class KeyMapCustomizationsPart : public KindPart {
public:
  KeyMapCustomizationsPart(OpenXmlPartContainer* parent, Int32 partIndex = 0);
  std::shared_ptr<ToolbarsPart> GetToolbarsPart();
  std::shared_ptr<ToolbarsPart> m_toolbars;
};

class MainDocumentPart : public KindPart {
public:
  MainDocumentPart(OpenXmlPartContainer* parent, std::string contentType);

  std::shared_ptr<StyleDefinitionsPart> GetStyleDefinitionsPart();
  std::shared_ptr<FontTablePart> GetFontTablePart();
  std::shared_ptr<NumberingDefinitionsPart> GetNumberingDefinitionsPart();
  std::shared_ptr<SettingsPart> GetSettingsPart();
  std::shared_ptr<FootnotesPart> GetFootnotesPart();
  std::shared_ptr<EndnotesPart> GetEndnotesPart();
  std::shared_ptr<CommentsPart> GetCommentsPart();
  std::shared_ptr<VbaProjectPart> GetVbaProjectPart();
  std::shared_ptr<GlossaryPart> GetGlossaryPart();
  std::shared_ptr<KeyMapCustomizationsPart> GetKeyMapCustomizationsPart();
  std::shared_ptr<HeaderPart> AddHeaderPart();
  std::shared_ptr<FooterPart> AddFooterPart();
  void ReleaseParts();

protected:
  MainDocumentPart(OpenXmlPartContainer* parent, std::string contentType, const PartKind& kind);

  std::shared_ptr<StyleDefinitionsPart> m_styles;
  std::shared_ptr<FontTablePart> m_fontTable;
  std::shared_ptr<NumberingDefinitionsPart> m_numbering;
  std::shared_ptr<SettingsPart> m_settings;
  std::shared_ptr<FootnotesPart> m_footnotes;
  std::shared_ptr<EndnotesPart> m_endnotes;
  std::shared_ptr<CommentsPart> m_comments;
  std::shared_ptr<VbaProjectPart> m_vbaProject;
  std::shared_ptr<GlossaryPart> m_glossary;
  std::shared_ptr<KeyMapCustomizationsPart> m_keyMap;
  Int32 m_headerCount = 0;
  Int32 m_footerCount = 0;
};

class GlossaryPart : public MainDocumentPart {
public:
  GlossaryPart(OpenXmlPartContainer* parent, std::string contentType);
};
}  // namespace WordprocessingML

namespace PresentationML {
class SlideLayoutPart;
class SlideMasterPart : public KindPart, public std::enable_shared_from_this<SlideMasterPart> {
public:
  SlideMasterPart(OpenXmlPartContainer* parent, Int32 partIndex);
  static std::shared_ptr<SlideLayoutPart> CreateSlideLayoutPart(const std::shared_ptr<SlideMasterPart>& master);

protected:
  SlideMasterPart(OpenXmlPartContainer* parent, Int32 partIndex, const PartKind& kind);
};
class NotesMasterPart : public SlideMasterPart {
public:
  NotesMasterPart(OpenXmlPartContainer* parent, Int32 partIndex);
};
class HandoutMasterPart : public SlideMasterPart {
public:
  HandoutMasterPart(OpenXmlPartContainer* parent, Int32 partIndex);
};
KYV_OXML_SIMPLE_PART(SlideLayoutPart, kSlideLayout)
class SlidePart : public KindPart {
public:
  SlidePart(OpenXmlPartContainer* parent, Int32 partIndex);

protected:
  SlidePart(OpenXmlPartContainer* parent, Int32 partIndex, const PartKind& kind);
};
class NotePart : public SlidePart {
public:
  NotePart(OpenXmlPartContainer* parent, Int32 partIndex);
};

class PresentationPart : public KindPart {
public:
  PresentationPart(OpenXmlPartContainer* parent, std::string contentType);
  std::shared_ptr<SlideMasterPart> AddSlideMasterPart();
  std::shared_ptr<NotesMasterPart> AddNotesMasterPart();
  std::shared_ptr<HandoutMasterPart> AddHandoutMasterPart();
  std::shared_ptr<NotePart> CreateNotePart() { return AddNotePart(); }
  std::shared_ptr<NotesMasterPart> CreateNotesMasterPart() { return AddNotesMasterPart(); }
  std::shared_ptr<SlideMasterPart> CreateSlideMasterPart() { return AddSlideMasterPart(); }
  std::shared_ptr<SlidePart> CreateSlidePart() { return AddSlidePart(); }

  std::vector<std::shared_ptr<SlideMasterPart>> m_slideMasters;
  std::vector<std::shared_ptr<NotesMasterPart>> m_notesMasters;
  std::vector<std::shared_ptr<HandoutMasterPart>> m_handoutMasters;
};

// A layout under a master; the layout refers back to its master.
std::shared_ptr<SlideLayoutPart> AddSlideLayoutPart(const std::shared_ptr<SlideMasterPart>& master);
}  // namespace PresentationML

namespace SpreadsheetML {
class WorkbookPart;
KYV_OXML_SIMPLE_PART(SharedStringPart, kSharedStrings)
KYV_OXML_SIMPLE_PART(StylesPart, kSheetStyles)
KYV_OXML_SIMPLE_PART(CommentsPart, kSheetComments)

class WorksheetPart : public KindPart {
public:
  WorksheetPart(OpenXmlPartContainer* parent, Int32 partIndex);
  std::shared_ptr<DrawingML::DrawingsPart> GetDrawingsPart();
  std::shared_ptr<TablePart> GetTablePart();
  std::shared_ptr<VmlPart> GetVmlDrawingPart();
  // The cell comments and the VML drawing of their boxes, apart from the
  // header and footer pictures' VML drawing.
  std::shared_ptr<CommentsPart> GetCommentsPart();
  std::shared_ptr<VmlPart> GetCommentsVmlPart();
  std::shared_ptr<DrawingML::DrawingsPart> m_drawing;
  std::shared_ptr<TablePart> m_table;
  std::shared_ptr<VmlPart> m_vml;
  std::shared_ptr<CommentsPart> m_comments;
  std::shared_ptr<VmlPart> m_commentsVml;
};

class ChartsheetPart : public KindPart {
public:
  ChartsheetPart(OpenXmlPartContainer* parent, Int32 partIndex);
  std::shared_ptr<DrawingML::DrawingsPart> GetDrawingsPart();
  std::shared_ptr<DrawingML::DrawingsPart> m_drawing;
};

class ExternalLinkPart : public KindPart {
public:
  ExternalLinkPart(OpenXmlPartContainer* parent, Int32 partIndex);
};

class WorkbookPart : public KindPart {
public:
  WorkbookPart(OpenXmlPartContainer* parent, std::string contentType);
  std::shared_ptr<SharedStringPart> AddSharedStringPart();
  std::shared_ptr<StylesPart> AddStylesPart();
  std::shared_ptr<WorksheetPart> AddWorksheetPart();
  std::shared_ptr<ChartsheetPart> AddChartsheetPart();
  std::shared_ptr<ExternalLinkPart> AddExternalLinkPart();
  std::shared_ptr<VbaProjectPart> GetVbaProjectPart();
  std::shared_ptr<ThemePart> AddThemePart() override;
  std::shared_ptr<ThemeOverridePart> AddThemeOverridePart() override;
  std::shared_ptr<SharedStringPart> CreateSharedStringPart() { return AddSharedStringPart(); }
  std::shared_ptr<StylesPart> CreateStylesPart() { return AddStylesPart(); }
  std::shared_ptr<WorksheetPart> CreateWorksheetPart() { return AddWorksheetPart(); }

  Int32 m_worksheetCount = 1;
  Int32 m_chartsheetCount = 1;
  Int32 m_drawingCount = 0;
  Int32 m_vmlDrawingCount = 0;
  Int32 m_externalLinkCount = 1;
  Int32 m_themeCount = 0;
  Int32 m_tableCount = 0;
  Int32 m_commentsCount = 0;
  std::shared_ptr<WorksheetPart> m_lastWorksheet;
  std::shared_ptr<SharedStringPart> m_sharedStrings;
  std::shared_ptr<VbaProjectPart> m_vbaProject;
  std::shared_ptr<StylesPart> m_styles;
};
}  // namespace SpreadsheetML

#undef KYV_OXML_SIMPLE_PART

// The package root: content types, the package's counters and its writer.
class OpenXmlPackage : public OpenXmlPartContainer {
public:
  explicit OpenXmlPackage(std::string name);
  ~OpenXmlPackage() override;

  // The archive of the package; saved once, then the same bytes again.
  std::unique_ptr<Filters::Filter> Save(const std::shared_ptr<OpenXmlWriter>& writer = nullptr);
  std::vector<UInt8> SaveToBytes();
  void WritePackage(const std::shared_ptr<OpenXmlWriter>& writer);

  // Next value of a package counter; the package numbers its own parts, so
  // two conversions give the same names and ids.
  Int32 NextRelationshipNumber();
  static Int32 Increment(Int32& counter);

  std::string m_name;
  std::map<std::string, std::string> m_defaultContentTypes;
  std::map<std::string, std::string> m_overrideContentTypes;
  std::shared_ptr<OpenXmlWriter> m_packageWriter;
  Int32 m_imageCount = 0;
  Int32 m_fontCount = 0;
  Int32 m_vmlDrawingCount = 0;
  Int32 m_embeddedObjectCount = 0;
  // Counts that numbered parts of a process in older designs; here they
  // belong to the package.
  Int32 m_relationshipCounter = 1;
  Int32 m_chartCount = 0;
  Int32 m_slideMasterCount = 0;
  Int32 m_notesMasterCount = 0;
  Int32 m_handoutMasterCount = 0;
  Int32 m_slideLayoutCount = 0;
  Int32 m_slideCount = 0;
  Int32 m_notesSlideCount = 0;
  Int32 m_themeCount = 0;
};

namespace WordprocessingML {
class WordprocessingDocument : public OpenXmlPackage {
public:
  // 0 document, 1 macro-enabled document, 2 macro-enabled template, 3 template.
  static std::shared_ptr<WordprocessingDocument> Create(Int32 type);
  explicit WordprocessingDocument(Int32 type);
  std::shared_ptr<MainDocumentPart> GetMainDocumentPart() const { return m_mainDocumentPart; }
  Int32& GetDocumentType() { return m_documentType; }
  void ReleaseParts();

private:
  Int32 m_documentType;
  std::shared_ptr<MainDocumentPart> m_mainDocumentPart;
};
}  // namespace WordprocessingML

namespace PresentationML {
class PresentationDocument : public OpenXmlPackage {
public:
  // 0 presentation, 1 macro-enabled presentation.
  static std::shared_ptr<PresentationDocument> Create(Int32 type);
  explicit PresentationDocument(Int32 type);
  std::shared_ptr<PresentationPart> GetPresentationPart() const { return m_presentationPart; }

private:
  std::shared_ptr<PresentationPart> m_presentationPart;
  Int32 m_documentType;
};
}  // namespace PresentationML

namespace SpreadsheetML {
class SpreadsheetDocument : public OpenXmlPackage {
public:
  // 0 workbook, 1 macro-enabled workbook.
  static std::shared_ptr<SpreadsheetDocument> Create(Int32 type);
  explicit SpreadsheetDocument(Int32 type);
  std::shared_ptr<WorkbookPart> GetWorkbookPart() const { return m_workbookPart; }
  Int32& GetDocumentType() { return m_documentType; }

private:
  std::shared_ptr<WorkbookPart> m_workbookPart;
  Int32 m_documentType;
};
}  // namespace SpreadsheetML

}  // namespace OpenXmlLib
}  // namespace b2xtranslator
}  // namespace kyv
