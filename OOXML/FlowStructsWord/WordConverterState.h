#pragma once
// The part of the Word converter's state that the shared Word routines read
// and write: document settings, compatibility switches and the table,
// paragraph and frame state of the content being built. The Word converter
// owns one; the routines can also be driven over a bare one.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowStructsWord/WordParagraphRecords.h"
#include "OOXML/Base/DrawingMLColors.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class iContentElement;
class iContentNode;
class SimpleTable;
class SimpleTableRow;
class SimpleTableCell;
class SimpleFloatingBox;
class SimpleBox;
class SimpleGroup;
}  // namespace Layout
namespace OOXML {

// Document-wide layout choices of the settings part that the pagination
// options take.
struct WordPaginationSettings {
  bool odd_and_even_pages = false;
  bool mirrored_margins = false;
  bool compress_punctuation = false;
  bool auto_hyphenation = false;
  std::optional<Int32> hyphenation_zone;  // 1/40 point
  bool split_page_break_and_paragraph_mark = false;
  bool no_html_paragraph_auto_spacing = false;
  bool do_not_expand_shift_return = false;
  bool underline_trailing_space = false;
  bool no_indent_as_numbering_tab_stop = false;
  bool align_tables_row_by_row = false;
};

// Builds one child element of a container (a paragraph, a table, ...) into
// the flow node; the Word converter's item builder implements it.
class iWordItemBuilder {
public:
  virtual ~iWordItemBuilder() = default;
  virtual void BuildItem(XML::ParserBranchBase& element, Layout::iContentNode& into) = 0;
  // How many elements a content control's binding matches (0: none, or no
  // binding), with its XPath as evaluated: repeating sections of table
  // rows take their item count from it.
  virtual Int32 BindingCount(const XML::ParserBranchBase& sdt, std::string& xpath) {
    (void)sdt;
    xpath.clear();
    return 0;
  }
  // Runs `build` (the build of the cell a cell-level content control
  // wraps) with the control's bound value, when it has one, shown in
  // place of the cell's cached text. Without a converter the cell keeps
  // its content.
  virtual void BuildBoundCell(XML::ParserBranchBase& sdt, void (*build)(void*), void* context) {
    (void)sdt;
    build(context);
  }
  // `element` of a table was built from `source` alone (a cell from its
  // w:tc, a cell's paragraph from its w:p), for writing a filled document
  // back. Without a converter nothing is recorded.
  virtual void LinkSource(const Layout::iContentElement* element, XML::ParserBranchBase* source) {
    (void)element;
    (void)source;
  }
};

// The content control of the cell being built (a cell-level w:sdt).
struct CellContentControl {
  bool valid = false;
  Int32 kind = 0;  // 0 rich text, 1 plain text, 2 picture, 3 drop-down, 4 combo box, 5 date
  std::string text;
  Int32 has_content = 0;
};

struct WordConverterState {
  // ---- Settings ----
  bool odd_and_even_headers = false;
  // The binding gutter of the page margins is added at the top, not the left.
  bool gutter_at_top = false;
  bool link_styles = false;
  bool load_default_template = false;
  bool adjust_line_height_in_table = false;
  bool allow_space_of_same_style_in_table = false;
  bool do_not_vert_align_cell_with_sp = false;
  bool split_pg_break_and_para_mark = false;
  bool do_not_use_html_paragraph_auto_spacing = false;
  bool balance_single_byte_double_byte_width = false;
  bool use_fe_layout = false;
  std::string compatibility_mode_text;
  UInt32 compatibility_mode = 0;
  std::optional<float> compatibility_version;
  bool override_table_style_font_size = false;
  // The document's default paragraph style: with the override above off, a
  // start justification this style gives yields to the table style's.
  std::string default_paragraph_style_id;
  ColorMap color_map;
  // The theme part's colour scheme (the built-in one until the converter
  // reads the theme): w:themeColor attributes resolve through it.
  FlowColorScheme theme_colors;
  WordPaginationSettings pagination;
  // Word 2003-era table-style handling (the document asks for it).
  bool word2003_table_styles = false;
  // The theme's fonts, for the theme font attributes of table styles (the
  // converter sets it once it has read the theme).
  const ThemeFontTable* theme_fonts = nullptr;
  // The converter's reader of run properties (w:rPr into the record), for
  // table styles; without one only their bold is read.
  void (*read_run_properties)(const XML::ParserBranchBase* r_pr, FlowRunProperties& props,
                              const ThemeFontTable* theme) = nullptr;

  // ---- Tables ----
  Int32 table_depth = 0;
  Int32 floating_table_count = 0;
  Layout::SimpleTable* current_table = nullptr;
  Layout::SimpleTableRow* current_row = nullptr;
  std::vector<Layout::iContentNode*>* current_row_list = nullptr;
  bool row_hidden = false;
  Layout::SimpleTableCell* current_cell = nullptr;
  UInt32 current_cell_index = 0;
  bool in_table_cell = false;
  bool table_style_formatting = false;
  // What the table style gives the paragraphs of the cell being built
  // (whole table and the cell's conditional regions): it stands over the
  // document defaults and under the paragraph's own style.
  std::optional<FlowParagraphProperties> table_style_paragraph;
  // Names that layer among the layers of this conversion (0: none), so that
  // paragraphs of equal style over it are styled once; the last one given.
  UInt32 table_style_layer = 0;
  UInt32 table_style_layers = 0;
  std::vector<Int32> cell_counters;
  UInt8 text_direction = 2;
  bool page_break_at_paragraph_start = false;
  bool cell_has_floating_object = false;
  bool first_item = false;
  bool deleted_custom_xml_range = false;
  Int32 deleted_custom_xml_range_id = -1;
  bool suppress_office_placement = false;
  CellContentControl current_content_control;

  // ---- Paragraphs ----
  bool border_suppressing = false;
  bool frame_present = false;
  bool frame_active = false;
  std::optional<FrameRecord> frame;
  // The previous framed table's frame: its floating box, box and group.
  Layout::SimpleFloatingBox* previous_frame_box = nullptr;
  Layout::SimpleBox* previous_frame_inner_box = nullptr;
  Layout::SimpleGroup* previous_frame_group = nullptr;
  std::optional<FrameRecord> previous_frame;

  // The root of the main document's web settings part, when it has one
  // (the converter parses it), and the HTML divisions read from it by id
  // on the first paragraph that names one.
  XML::ParserBranchBase* web_settings = nullptr;
  bool divisions_loaded = false;
  std::map<std::string, const XML::ParserBranchBase*> divisions;

  iWordItemBuilder* item_builder = nullptr;
  // The rewrites (literal text, replacement) that point the bindings of the
  // row being built at its own item of a repeating section.
  std::vector<std::pair<std::string, std::string>> xpath_rules;
  // Rows the document's repeating sections may add, nested tables'
  // included, and those added so far; past it the rest are left out with a
  // warning.
  Int64 max_repeated_rows = 10000;
  Int64 repeated_rows = 0;
  // Values the mappings did not know, each with the default they took.
  std::vector<std::string> warnings;

  bool IsCompatibilityMode15() const { return compatibility_mode >= 15; }
};

}  // namespace OOXML
}  // namespace kyv
