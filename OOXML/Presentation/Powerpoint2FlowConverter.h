#pragma once
// A presentation as a flow document: the converter resolves every visible
// slide against its layout, master and theme when it is made, and the
// layout engine then asks it for one slide per item (one page, or one page
// per click step in animation mode). A slide that fails is reported in the
// run log, keeps what was drawn of it, and the next slide follows.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowConverterBase.h"
#include "OOXML/FlowStructsPowerpoint/FlowSlide.h"
#include "OOXML/Presentation/PPTXFile.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
class iContentNode;
class SimpleFlowDocument;
}  // namespace Layout
namespace OPC {
class Part;
}
namespace PDF {
class PDFDoc;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

class OfficeToPDFOptions;
namespace PPT {
struct SlideConstructionContext;
}

namespace PPT {
struct FlowTableStyles;
}
// A presentation's own table styles by style id.
using TableStyleMap = std::map<std::string, std::shared_ptr<const PPT::FlowTableStyles>>;
// The tblStyle children of a tblStyleLst into the map, in document order.
void ReadTableStyleList(const XML::ParserBranchBase* list, TableStyleMap& styles);

// Slide sizes the presentation format allows, in EMU (1 to 56 inches).
constexpr Int64 kMinSlideSideEmu = 914400;
constexpr Int64 kMaxSlideSideEmu = 51206400;
// Bounds on the work a slide's animation may ask for.
constexpr size_t kMaxClickSteps = 256;
constexpr UInt32 kMaxTimeNodeDepth = 64;

// The speaker notes of a slide: the index (0-based) of the slide's first
// page among the pages the converter made, and the notes' text.
struct SpeakerNote {
  Int32 page = 0;
  std::string text;
};
using SpeakerNotes = std::vector<SpeakerNote>;

// One text annotation by "Presenter" per note, on page `first_page` + the
// note's page of `doc` (1-based first page); notes of pages the document
// lacks are left out.
void AddSpeakerNoteAnnotations(PDF::PDFDoc& doc, Int32 first_page, const SpeakerNotes& notes);

class Powerpoint2FlowConverter : public FlowConverterBase {
public:
  // Reads the presentation part, the slide list and every slide's layout,
  // master and theme. Throws OOXMLBadOfficeDocException "Not a valid pptx
  // file", "Malformed pptx file!" or "What is the size of this pptx
  // file!?" for a package that cannot be converted at all; a slide whose
  // layout or master is missing is built without it, with a warning.
  Powerpoint2FlowConverter(PPTXFile& file, const OfficeToPDFOptions* options, Layout::ConversionRunInfo* run_info,
                           PresentationFontSource font_source = {});
  ~Powerpoint2FlowConverter() override;

  // ---- The converter's operations ----
  Layout::SimpleFlowDocument* GetFlowDoc() override;
  // The first two slides, so that layout can start.
  Layout::SimpleFlowDocument* GetPartialFlowDoc() override;
  void GetRemainingFlowDoc() override;
  bool IsFinished() override { return m_next_slide >= m_slides.size(); }
  bool BuildsPerPage() override { return true; }
  void BuildForPages(Int32 pages) override;
  Int32 GetCurrentItemCount() override { return m_pages_built; }
  OfficeFileBase* GetDocumentPackage() override { return &m_file; }
  // Builds the next slide into the current section; null when none is left.
  Layout::iContentNode* BuildItem() override;

  // With speaker notes on, the notes of the slides built go here.
  void SetSpeakerNotesSink(std::shared_ptr<SpeakerNotes> sink) { m_notes = std::move(sink); }
  // The notes gathered in the sink become the pages' annotations.
  void CompleteWrittenPages(PDF::PDFDoc& doc, int first_page);

  // ---- What the slide builder reads ----
  PPTXFile& File() { return m_file; }
  size_t SlideCount() const { return m_slides.size(); }
  const PPT::FlowSlide& Slide(size_t index) const { return *m_slides[index]; }
  double SlideWidth() const { return m_slide_width; }    // inches
  double SlideHeight() const { return m_slide_height; }  // inches
  Int32 FirstSlideNumber() const { return m_first_slide_number; }
  const XML::ParserBranchBase* DefaultTextStyle() const { return m_default_text_style; }
  const std::shared_ptr<const FlowTheme>& PresentationTheme() const { return m_theme; }
  OPC::Part* PresentationThemePart() const { return m_theme_part; }
  // The pictures a part's relationships name, by relationship id, and
  // those of its legacy drawings by shape (LegacyPictureKey); loaded once
  // per part and kept while the converter lives.
  const std::map<std::string, std::string>& PartPictures(OPC::Part* part);
  // A context that lives as long as the converter: the content built with
  // it may name images it keeps until the pages are written.
  PPT::SlideConstructionContext& NewContext();
  // The flow anchor of each slide part that has a page: links to the part
  // land on that page.
  const std::map<const OPC::Part*, Int32>& SlideAnchors() const { return m_slide_anchors; }

private:
  static void AddLegacyPictures(OPC::Part* drawing, std::map<std::string, std::string>& out);
  void ReadSlideList();
  void PopulateSlideObjects();
  std::shared_ptr<PPT::FlowSlideMaster> ReadMaster(OPC::Part* part);
  std::shared_ptr<PPT::FlowSlideLayout> ReadLayout(OPC::Part* part);
  void ReadEmbeddedFonts();
  // One slide: its pages and closing items; returns the pages made.
  Int32 BuildSlide(size_t index, Layout::iContentNode& node);
  void CloseSlidePage(const PPT::FlowSlide& slide, Layout::iContentNode& node, bool page_break);
  void BuildNotes(const PPT::FlowSlide& slide, Int32 page_index);

  PPTXFile& m_file;
  PresentationFontSource m_font_source;
  OPC::Part* m_main = nullptr;
  const XML::ParserBranchBase* m_presentation = nullptr;
  const XML::ParserBranchBase* m_default_text_style = nullptr;
  std::shared_ptr<const FlowTheme> m_theme;
  OPC::Part* m_theme_part = nullptr;
  std::vector<std::unique_ptr<PPT::FlowSlide>> m_slides;
  std::map<OPC::Part*, std::shared_ptr<PPT::FlowSlideLayout>> m_layouts;
  std::map<OPC::Part*, std::shared_ptr<PPT::FlowSlideMaster>> m_masters;
  std::map<OPC::Part*, std::map<std::string, std::string>> m_pictures;
  std::vector<std::unique_ptr<PPT::SlideConstructionContext>> m_contexts;
  std::map<const OPC::Part*, Int32> m_slide_anchors;
  TableStyleMap m_table_styles;
  double m_slide_width = 10, m_slide_height = 7.5;
  Int32 m_first_slide_number = 1;
  std::shared_ptr<SpeakerNotes> m_notes;
  size_t m_next_slide = 0;
  Int32 m_pages_built = 0;
};

}  // namespace OOXML
}  // namespace kyv
