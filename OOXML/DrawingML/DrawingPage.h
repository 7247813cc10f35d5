#pragma once
// One call from a DrawingML shape tree to a one-page PDF: for tests,
// fuzzing and programs that hold a drawing without its document.
#include <array>
#include <map>
#include <string>
#include <string_view>

namespace kyv {
namespace Layout {
class ConversionRunInfo;
}
namespace OOXML {

struct DrawingPageOptions {
  double width_pt = 720, height_pt = 540;        // one page, no margins
  std::string theme_xml;                         // an a:theme part; empty: the default theme
  std::map<std::string, std::string> parts;      // relationship id -> part bytes (pictures, blip fills)
  Layout::ConversionRunInfo* run_info = nullptr;  // warnings and skipped objects
  // Page margins for WordDrawingToPDF (left, top, right, bottom), in twips.
  std::array<int, 4> margins_twips{0, 0, 0, 0};
};

// A p:spTree (p:sp, p:cxnSp, p:grpSp, p:pic, p:graphicFrame with a:tbl), placed at its
// a:off from the page's top-left, each shape's p:txBody laid out in its box; the colour map is the identity of a slide master
// (bg1=lt1, tx1=dk1, bg2=lt2, tx2=dk2). Returns the bytes of a one-page PDF.
// Malformed XML throws OOXMLException; an object that fails is skipped with a
// warning. The library must be initialised.
std::string DrawingMLToPDF(std::string_view sp_tree_xml, const DrawingPageOptions& options = {});

// A w:pict, w:object or w:drawing element (or a w:r holding them), placed on
// one page of the options' size in a paragraph of an otherwise empty Word
// document: the page is the section page, margins 0 unless margins_twips
// says otherwise, and the reference for relative sizes and for positions
// relative to page and margin. Pictures are found in options.parts by
// relationship id (r:embed, r:id, o:relid). Returns the bytes of the PDF's
// first page. Malformed XML throws OOXMLException; a shape that fails is
// dropped with a warning to run_info. The library must be initialised.
std::string WordDrawingToPDF(std::string_view xml, const DrawingPageOptions& options = {});

}  // namespace OOXML
}  // namespace kyv
