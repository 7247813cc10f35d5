#pragma once
// The rich text of a PDF annotation (an XHTML fragment whose p and span
// elements carry CSS declarations in style attributes) as a flow document,
// styled from the annotation's default appearance. The whole document is
// built by the constructor.
#include <memory>
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"

namespace kyv {
namespace Layout {

class PaginationDescription;
class RCToFlowImpl;

struct RichTextDefaults {
  std::string default_style;  // CSS declarations, may be empty
  std::string font_name;
  double font_size = 12;
  double character_spacing = 0;
  double leading = 0;
  double horizontal_scaling = 100;  // percent
  bool color_given = false;
  bool font_given = false;
  bool size_given = false;
  bool font_descriptor_given = false;
  std::string descriptor_font_name;
  std::string second_descriptor_font_name;
  Int32 font_weight = 400;  // 700 and above is bold
  bool italic = false;
  UInt32 color = 0xFF000000u;
  std::string plain_text;  // the annotation's contents, with its line breaks
  Int32 alignment = -1;    // -1 none, 0 left, 1 centred, 2 right
  double opacity = 1.0;
};

// The most a declaration may set: font sizes up to the largest markup font
// size, lengths up to the largest the layout engine keeps in 1/40 pt.
constexpr double kLargestRichTextLength = static_cast<double>(0x3FFFFFFF / 40);

class RC2Flow : public iFlowDocumentProvider {
public:
  // Malformed XHTML throws the XML parser's error.
  RC2Flow(StringRef rich_text, const RichTextDefaults& defaults);
  ~RC2Flow() override;

  SimpleFlowDocument* GetCompleteFlowDoc() override;
  SimpleFlowDocument* GetInitialFlowDoc() override;
  SimpleFlowDocument* GetRawFlowDoc() override;
  bool IsComplete() override { return true; }
  void GetRemainingFlowDoc() override {}
  PaginationDescription* GetPaginationDescription() override;

  // Where the annotation places the laid-out text vertically.
  bool IsTopAligned() const;
  bool IsVerticallyCentered() const;

private:
  std::unique_ptr<RCToFlowImpl> m_impl;
};

// Applies `font_name` to `style` as a PostScript-like name: "Arial-BoldItalic"
// is the face Arial, bold and italic; "Arial-Black" stays as it is.
class iTextStyle;
void ApplyRichTextFontFace(iTextStyle& style, StringRef font_name);

}  // namespace Layout
}  // namespace kyv
