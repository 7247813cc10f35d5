#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/DrawingEnvironment.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace PptFileFormat {
class PowerpointDocument;
class TextHeaderAtom;
class StyleTextProp9Atom;
class OEPlaceHolderAtom;
class Slide;
class TextMasterStyleAtom;
class ExOleEmbedContainer;
class AnimationInfoContainer;
}  // namespace PptFileFormat
namespace PresentationMLMapping {

// The "type" of "p:ph" for a binary placement id; empty for ids of no type.
std::string PlaceholderTypeName(UInt32 placementId);

// Writes the content of one page's "spTree" from its drawing, and holds the
// state the page's shape, text and picture writers share: the identifiers
// handed out, the property table of the shape being written.
class ShapeTreeMapping {
public:
  // Drawings nested deeper than this fail instead of exhausting the stack.
  static constexpr int kMaxDepth = 64;

  // Counts the nesting of one walk; the level is left however it ends.
  class DepthGuard {
  public:
    explicit DepthGuard(int& depth);
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    int& m_depth;
  };

  ShapeTreeMapping(b2x_XmlWriter& writer, PptFileFormat::PowerpointDocument& document,
                   OpenXmlLib::OpenXmlPart& part, const OfficeDrawing::RegularContainer* page);

  // The tree's own group properties, identifier 1; written once, before
  // anything else of the tree.
  void WriteTreeGroupProperties();
  // Every record of the page's drawing, in order.
  void Apply(const OfficeDrawing::RegularContainer& drawing);
  void ApplyRecord(const OfficeDrawing::Record& record);

  // The texts of the slide list that the page's shapes point into.
  void SetListTexts(std::vector<std::shared_ptr<PptFileFormat::TextHeaderAtom>> texts);
  const std::vector<std::shared_ptr<PptFileFormat::TextHeaderAtom>>& ListTexts() const { return m_listTexts; }
  // Which of them a shape has written.
  const std::vector<bool>& UsedListTexts() const { return m_usedListTexts; }
  void MarkListTextUsed(size_t index);

  // "cNvPr" with the identifier of an OfficeArt shape id, the same for every
  // use of that id on the page; returns the identifier.
  std::string WriteNonVisualProperties(Int32 spid, const std::string& name);
  Int32 IdentifierFor(Int32 spid);
  Int32 NextPseudoShapeId() { return --m_groupShapeId; }
  Int32 LastShapeId() const { return m_lastShapeId; }
  // OfficeArt shape id -> written id.
  const std::map<Int32, Int32>& ShapeIds() const { return m_shapeIds; }
  // The animation record of each animated shape, in the order met, with the
  // shape's written id.
  const std::vector<std::pair<std::shared_ptr<PptFileFormat::AnimationInfoContainer>, Int32>>& ShapeAnimations() const {
    return m_shapeAnimations;
  }

  void WriteOffsetAndExtent(Int64 left, Int64 top, Int64 right, Int64 bottom, Int64 shift, bool swapSides,
                            bool toEmu);
  void WriteChildOffsetAndExtent(const OfficeDrawing::Rect32& rect);
  void WriteRotationAndFlips(const OfficeDrawing::Shape* shape, const OfficeDrawing::ShapeOptions* options,
                             Int64 left, Int64 top, Int64 right, Int64 bottom, bool& swapSides, Int64& shift);
  void WriteGroupRotation(const OfficeDrawing::ShapeOptions* options);
  void WriteChildTransform(const OfficeDrawing::ShapeContainer& container, const OfficeDrawing::Shape* shape,
                           const OfficeDrawing::ChildAnchor& anchor, const OfficeDrawing::Rect32& childRect);

  // One shape, connector or picture; the texts fill its footer, header and
  // date fields (master placeholders copied onto a slide).
  void ApplyShape(const OfficeDrawing::ShapeContainer& container, const std::u16string& footerText,
                  const std::u16string& headerText, const std::u16string& dateText);
  // A picture shape as "p:pic"; false when it has no picture to show.
  bool WritePicture(const OfficeDrawing::ShapeContainer& container);
  // The client data of a shape: writes its "p:ph" unless reportOnly; gives
  // the placeholder atom and the external object id it names.
  void MapClientData(const OfficeDrawing::ClientData* clientData, const OfficeDrawing::ShapeContainer& container,
                     std::shared_ptr<PptFileFormat::OEPlaceHolderAtom>& placeholder, Int32& externalObjectId,
                     bool reportOnly);
  // An embedded object as a graphic frame with its storage part; false when
  // its storage cannot be read whole (nothing is written then).
  bool WriteOleFrame(const OfficeDrawing::ShapeContainer& container,
                     const std::shared_ptr<PptFileFormat::ExOleEmbedContainer>& object);
  // The page's VML drawing of the embedded objects written; once per page.
  void WriteVmlDrawing();

  // An embedded object's entry in the page's VML drawing.
  struct VmlEntry {
    std::shared_ptr<OfficeDrawing::BlipStoreEntry> blip;
    std::shared_ptr<OfficeDrawing::Shape> shape;
    std::shared_ptr<OfficeDrawing::ShapeOptions> options;
    Int64 x = 0, y = 0, width = 0, height = 0;  // master units
    std::string spid;
  };
  const std::vector<VmlEntry>& OleObjects() const { return m_oleObjects; }

  // A group that stands for a table, as a graphic frame with its grid.
  void WriteTable(const OfficeDrawing::GroupContainer& group, UInt32 tableProperties);
  // The text body of a shape or table cell.
  void WriteTextBody(const OfficeDrawing::ClientTextbox& textbox, bool insideTable);

  // The master (main or title) a page's SlideAtom names; null when none.
  const PptFileFormat::Slide* MasterRecordFor(UInt32 masterId) const;

  b2x_XmlWriter& Writer() { return m_writer; }
  PptFileFormat::PowerpointDocument& Document() { return m_document; }
  OpenXmlLib::OpenXmlPart& Part() { return m_part; }
  const OfficeDrawing::RegularContainer* Page() const { return m_page; }
  const DrawingEnvironment& Environment() const { return m_environment; }
  const OfficeDrawing::ShapeOptions* CurrentShapeOptions() const { return m_currentOptions; }
  // Placeholders of the type write this list style rather than their own
  // (layouts drawn from a title master).
  void SetPlaceholderListStyle(const std::string& type, std::shared_ptr<PptFileFormat::TextMasterStyleAtom> style) {
    m_placeholderListStyles[type] = std::move(style);
  }
  // For text written outside any shape: no shape's properties apply.
  void ClearCurrentShapeOptions() { m_currentOptions = &m_emptyOptions; }
  const std::shared_ptr<PptFileFormat::StyleTextProp9Atom>& StyleTextProp9() const { return m_styleTextProp9; }
  bool EastAsianVertical = true;
  std::u16string FooterText, HeaderText, DateText;

private:
  void ApplyDrawingContainer(const OfficeDrawing::RegularContainer& container);
  void ApplyGroup(const OfficeDrawing::GroupContainer& group);
  void WriteGroup(const OfficeDrawing::GroupContainer& group);
  void ApplyChildren(const OfficeDrawing::RegularContainer& container);
  void WritePlaceholder(const PptFileFormat::OEPlaceHolderAtom& atom, const OfficeDrawing::ClientData& clientData);
  void WriteDefaultTextBody(const OfficeDrawing::ShapeContainer& container, const OfficeDrawing::Shape* shape);

  b2x_XmlWriter& m_writer;
  PptFileFormat::PowerpointDocument& m_document;
  OpenXmlLib::OpenXmlPart& m_part;
  const OfficeDrawing::RegularContainer* m_page;
  DrawingEnvironment m_environment;
  std::map<UInt32, std::string> m_imagesByBlip;  // blip store index -> relationship id
  std::map<Int32, Int32> m_shapeIds;
  Int32 m_lastShapeId = 0;
  Int32 m_groupShapeId = -10;
  int m_depth = 0;
  bool m_treeStarted = false;
  OfficeDrawing::ShapeOptions m_emptyOptions;
  const OfficeDrawing::ShapeOptions* m_currentOptions = &m_emptyOptions;
  std::shared_ptr<PptFileFormat::StyleTextProp9Atom> m_styleTextProp9;
  std::vector<std::pair<std::shared_ptr<PptFileFormat::AnimationInfoContainer>, Int32>> m_shapeAnimations;
  std::vector<VmlEntry> m_oleObjects;
  bool m_vmlWritten = false;
  std::map<std::string, std::shared_ptr<PptFileFormat::TextMasterStyleAtom>> m_placeholderListStyles;
  std::string m_currentPlaceholderType;
  std::vector<std::shared_ptr<PptFileFormat::TextHeaderAtom>> m_listTexts;
  std::vector<bool> m_usedListTexts;
};

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
