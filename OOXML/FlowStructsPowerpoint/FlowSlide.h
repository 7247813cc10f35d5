#pragma once
// The records of a presentation's slides, resolved once before any page is
// built: each visible slide with its layout, the layout's master and the
// master's theme. Elements point into parse trees the package keeps for as
// long as the converter lives.
#include <array>
#include <memory>
#include <string>

#include "Common/Types.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace OPC {
class Part;
}
namespace XML {
class ParserBranchBase;
}
namespace OOXML {
namespace PPT {

struct FlowSlideMaster {
  FlowSlideMaster() = default;
  FlowSlideMaster(const FlowSlideMaster&) = delete;
  FlowSlideMaster& operator=(const FlowSlideMaster&) = delete;

  OPC::Part* m_part = nullptr;
  const XML::ParserBranchBase* m_root = nullptr;  // p:sldMaster
  std::shared_ptr<const FlowTheme> m_theme;       // null: the presentation's
  OPC::Part* m_theme_part = nullptr;              // whose pictures the theme's fills name
  // The theme's typefaces (major and minor: latin, east Asian, complex);
  // m_fonts views them.
  std::array<std::string, 6> m_typefaces;
  ThemeFontScheme m_fonts;
  ColorMap m_color_map;
  // p:txStyles: each holds lvl1pPr ... lvl9pPr like a list style.
  const XML::ParserBranchBase* m_title_style = nullptr;
  const XML::ParserBranchBase* m_body_style = nullptr;
  const XML::ParserBranchBase* m_other_style = nullptr;
};

struct FlowSlideLayout {
  OPC::Part* m_part = nullptr;
  const XML::ParserBranchBase* m_root = nullptr;  // p:sldLayout
  bool m_use_master_mapping = true;  // no override of its own
  ColorMap m_override;
  std::shared_ptr<FlowSlideMaster> m_master;  // null when the part is missing
};

struct FlowSlide {
  std::string m_relationship_id;
  OPC::Part* m_part = nullptr;
  const XML::ParserBranchBase* m_root = nullptr;  // p:sld
  bool m_use_master_mapping = true;
  ColorMap m_override;
  std::shared_ptr<FlowSlideLayout> m_layout;  // null when the part is missing
  OPC::Part* m_notes_part = nullptr;
};

}  // namespace PPT
}  // namespace OOXML
}  // namespace kyv
