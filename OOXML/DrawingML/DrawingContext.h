#pragma once
// The core every DrawingML converter context shares: the theme (colours,
// format scheme, fonts), the colour map, the package parts that pictures
// name, and where warnings go. The sheet, slide and Word contexts extend
// it; the colour walks of OOXML/DrawingMLColors.h take any of them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OOXML/Base/DrawingMLColors.h"
#include "OOXML/Base/DrawingMLValues.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
}
namespace OPC {
class Part;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {
namespace Excel {
class WorkbookNames;
}

struct FlowDrawingObject;
namespace PPT {
struct FlowTableStyles;
}

struct FlowFormatScheme {
  std::vector<FlowFillProperties> m_fill_styles;
  std::vector<FlowOutline> m_line_styles;
  std::vector<FlowFillProperties> m_background_fill_styles;
  std::vector<FlowShadow> m_effect_styles;  // a:effectStyleLst, their outer shadows
};

struct FlowTheme {
  std::string m_name;
  FlowColorScheme m_colors;
  FlowFormatScheme m_format;
};

// The built-in theme used when a document gives none (accent1 4472C4 ...).
std::shared_ptr<const FlowTheme> DefaultTheme();
// An a:theme part; throws OOXMLException for XML that does not parse.
std::shared_ptr<const FlowTheme> ReadTheme(std::string_view theme_xml);

struct DrawingContext {
  DrawingContext();
  virtual ~DrawingContext() = default;
  DrawingContext(const DrawingContext&) = default;
  DrawingContext& operator=(const DrawingContext&) = default;

  // Called for every object collected from a shape tree, with the element
  // it was read from, before the object is kept: a converter whose objects
  // inherit from elsewhere (slide placeholders) completes them here.
  virtual void CompleteObject(const XML::ParserBranchBase& element, FlowDrawingObject& object) {
    (void)element, (void)object;
  }

  ColorMap color_map;  // scheme name ("bg1") to theme slot name ("lt1")
  ThemeFontScheme theme_fonts;
  UInt32 compatibility_mode = 0;
  std::vector<std::string> warnings;
  Layout::ConversionRunInfo* run_info = nullptr;
  // Relationship id to part bytes, for pictures and picture fills; not owned.
  const std::map<std::string, std::string>* parts = nullptr;
  // The part whose relationship ids the objects name, for objects kept in
  // parts of their own (charts, diagrams, embedded objects); its package is
  // reached through it. Not owned; null when the caller has no package.
  OPC::Part* source_part = nullptr;
  // The document's own table styles by style id (a presentation's
  // tableStyles part), looked up before the built-in ones; not owned.
  const std::map<std::string, std::shared_ptr<const PPT::FlowTableStyles>>* table_styles = nullptr;
  // The workbook whose cells the drawing's charts name, for references
  // saved without values (set by the workbook converter); not owned.
  Excel::WorkbookNames* workbook = nullptr;
  // Pattern tiles made for this drawing, by resource name: made once each,
  // and alive as long as the context, which content naming them must not
  // outlive.
  std::map<std::string, std::shared_ptr<const std::string>> images;
  // The font faces WordArt outlines came from, by request ("Calibri/b/i"),
  // found once for all the drawing's shapes; null where none was found.
  // Held untyped to keep the font headers out of here.
  std::map<std::string, std::shared_ptr<void>> text_warp_faces;
  // Glyph records that drawn content points into (the text of warped
  // letters); as the tiles, content must not outlive the context.
  std::vector<std::shared_ptr<const void>> glyph_records;

  // A new theme invalidates every colour resolved against the old one.
  void SetTheme(std::shared_ptr<const FlowTheme> theme);
  const FlowTheme& Theme() const { return *m_theme; }
  // The slide master's identity map: bg1 lt1, tx1 dk1, bg2 lt2, tx2 dk2.
  void SetMasterColorMap();
  void Warn(std::string text);
  // The part of a relationship id, or null.
  const std::string* FindPart(const std::string& id) const;

  // The context side of ResolveColor.
  UInt64 ThemeId() const { return m_theme_id; }
  std::optional<ThemeSlot> MapSchemeColor(ST::SchemeColorVal value) const;
  UInt32 ThemeColor(ThemeSlot slot) const { return m_theme->m_colors.GetColor(slot); }

private:
  std::shared_ptr<const FlowTheme> m_theme;
  UInt64 m_theme_id = 0;
};

}  // namespace OOXML
}  // namespace kyv
