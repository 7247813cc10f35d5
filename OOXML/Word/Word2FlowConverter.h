#pragma once
// The Word converter: a word-processing document's body, item by item, into
// a flow document. The top-level items (paragraphs, tables, block content
// controls, alternative-format chunks) are found depth first below the body's
// wrappers; a partial conversion stops at an item boundary once its text
// budget is spent and the remainder is built on request.
#include <array>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/StyleRef.h"
#include "OOXML/FlowConverterBase.h"
#include "OOXML/Common/FlowParagraphBuilder.h"
#include "OOXML/FlowStructsWord/WordConverterState.h"
#include "OOXML/FlowStructsWord/FlowStructuredDocumentTag.h"
#include "OOXML/FlowStructsWord/WordDrawingAnchor.h"
#include "OOXML/FlowStructsWord/WordParagraphRecords.h"
#include "OOXML/Base/ThemeFonts.h"
#include "OOXML/Word/FlowMathParagraphBuilder.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OPC {
class Part;
}
namespace Layout {
class DocumentSection;
class SimpleFixedContentElement;
class SimpleParagraph;
class SimpleTextRun;
class iContentElement;
class iContentNode;
class iParagraphStyle;
class iTextStyle;
template <typename T>
class StyleRef;
}  // namespace Layout
namespace OOXML {

class DocxFile;
struct DrawingContext;
struct EquationItem;
struct FieldInstruction;
struct FieldTokens;
struct FormulaFieldContext;
class FormulaBookmarkNumbers;
class IfConditionCallback;
struct WordDocumentModel;

// Builder nesting (runs in runs, fields in fields, tables in cells, content
// controls) is capped here; deeper content is skipped with a warning.
constexpr Int32 kMaxWordNesting = 256;

// State the builders of one conversion share.
struct FlowElementSharedContext {
  Layout::iContentNode* m_block_container = nullptr;
  // Nesting flags: content below the top level is being built; a partial
  // conversion never stops then.
  bool m_in_table = false;
  bool m_in_sdt = false;
  bool m_in_header_footer = false;
  bool m_in_notes = false;
  bool m_in_textbox = false;
  bool m_spare = false;
  bool m_in_paragraph = false;
  bool m_in_simple_field = false;
  // A content control's bound value, shown once in place of the text of
  // the first run of its content; the control's other runs add no text.
  std::optional<SdtReplacement> m_sdt_replacement;
  bool m_sdt_replacement_shown = false;
  bool m_sdt_is_date = false;
  Int32 m_nesting = 0;
  bool AnyNesting() const {
    return m_in_table || m_in_sdt || m_in_header_footer || m_in_notes || m_in_textbox || m_spare;
  }
};

class Word2FlowConverter : public FlowConverterBase, public iWordItemBuilder {
public:
  // The text of a partial conversion, in UTF-8 bytes, before it may stop.
  static constexpr Int64 kPartialBudget = 20000;

  // The file is borrowed and outlives the converter; its options and run log
  // are the converter's.
  Word2FlowConverter(DocxFile& file, Layout::ConversionRunInfo* log, Int32 mode = 0);
  ~Word2FlowConverter() override;

  // ---- Provider operations ----
  Layout::SimpleFlowDocument* GetFlowDoc() override;
  Layout::SimpleFlowDocument* GetPartialFlowDoc() override;
  bool IsFinished() override { return m_state == 2; }
  void GetRemainingFlowDoc() override;
  bool NeedsPageCountCheck() override { return m_uses_total_pages; }
  Layout::iContentNode* BuildItem() override;
  OfficeFileBase* GetDocumentPackage() override;

  // ---- Item building (also for table cells, headers, notes) ----
  void BuildItem(XML::ParserBranchBase& element, Layout::iContentNode& into) override;
  Int32 BindingCount(const XML::ParserBranchBase& sdt, std::string& xpath) override;
  void BuildBoundCell(XML::ParserBranchBase& sdt, void (*build)(void*), void* context) override;
  void LinkSource(const Layout::iContentElement* element, XML::ParserBranchBase* source) override;
  // Builds the items of a container element (a cell, a header, a note) into
  // a node, with an item walk of its own.
  void BuildContainer(XML::ParserBranchBase& container, Layout::iContentNode& into);

  // ---- For tests ----
  Int32 ConversionState() const { return m_state; }
  std::optional<Int64> LastQuitPosition() const { return m_last_quit_iter_pos; }
  const WordConverterState& State() const { return m_word; }
  // Marks that the pages show the total page count.
  void SetUsesTotalPages() { m_uses_total_pages = true; }
  FlowElementSharedContext& SharedContext() { return m_shared_ctx; }
  DocxFile& File() { return m_file; }
  WordDocumentModel& Model() { return *m_model; }
  // Spends the text budget of a partial conversion.
  void SpendBudget(size_t bytes) {
    if (m_budget) *m_budget -= static_cast<Int64>(bytes);
  }
  Int32 CurrentSectionIndex() const { return m_section_index; }
  // The reference-target id of a bookmark name (case does not matter, as
  // in the authoring program), made on first request so that a reference
  // ahead of its bookmark works.
  Int32 GetReferenceTarget(const std::string& name);

  // ---- Styles, numbering and sections (read before the first item) ----
  // The resolved properties of a paragraph style (the document defaults and
  // its basedOn chain); the default paragraph style for an unknown id.
  const FlowParagraphProperties& ParagraphStyleProperties(StringRef style_id);
  // What the style's own chain sets, without the document defaults.
  FlowParagraphProperties StyleChainProperties(StringRef style_id);
  // Whether the style that gives a paragraph style its font size is the
  // document's default paragraph style.
  bool FontSizeFromDefaultStyle(StringRef style_id);
  Layout::StyleRef<Layout::iParagraphStyle> FlowParagraphStyle(StringRef style_id);
  // The run properties of a character style and its basedOn chain.
  const FlowRunProperties& CharacterStyleProperties(StringRef style_id);
  // The w:style of an id and type (0 any); the first definition wins.
  XML::ParserBranchBase* FindStyle(StringRef style_id, UInt16 type = 0) const;
  const FlowParagraphProperties& DefaultParagraphProperties() const { return m_default_paragraph_properties; }
  const ThemeFontTable& ThemeFonts() const { return m_theme_fonts; }
  // The flow list of a numbering instance, made on first use; 0 for none.
  Int32 ListForNumbering(Int32 num_id, Int32 level);
  // The document's background colour behind every page, when the settings
  // ask for it to be shown (w:displayBackgroundShape).
  void ApplyPageBackground();
  // The w:lvl of a numbering instance (overrides first), or null.
  XML::ParserBranchBase* NumberingLevel(Int32 num_id, Int32 level);
  // The start an instance's level override gives `level`; none without one.
  std::optional<Int32> StartOverride(Int32 num_id, Int32 level) const;
  // A list item of a shared list starts its level again at its instance's
  // override, on the instance's first item at that level.
  void RestartAtStartOverride(Layout::SimpleParagraph& para, Int32 num_id, Int32 level);
  Int32 SectionCount() const { return static_cast<Int32>(m_section_records.size()); }

private:
  struct Position {
    XML::ParserBranchBase* parent = nullptr;
    UInt32 next = 0;
    bool AtEnd() const;
    XML::ParserBranchBase* Current() const;
  };
  using ElementProvider = std::vector<Position>;

  // Empty: nothing more here; engaged null: an element that built nothing.
  std::optional<Layout::iContentNode*> BuildItemHelper(ElementProvider& ep, Layout::iContentNode* node);
  XML::ParserBranchBase* NextItem(ElementProvider& ep, Int32 max_depth);
  bool ShouldQuit() const;
  void ResetProviderToBody(size_t body_index);
  void Finish();
  void SetDefaultPageShape();

  void ReadSettings();
  void ReadThemeFonts();
  void BuildStyles();
  void CollectNumbering();
  void PopulateSectionProperties();
  void ApplySectionProperties(Int32 index, Layout::DocumentSection& section);
  void BuildHeaderFooter(XML::ParserBranchBase& root, Layout::iContentNode& into);
  void BuildNotes();
  void ImportEmbeddedFonts();
  // Fonts the document names but does not embed, from the resource document
  // the options name, when it embeds them.
  void ImportResourceDocFonts();
  // Fonts neither the document nor the system has take the first
  // alternative name their font-table entry gives, when that is to be had.
  void RegisterAlternativeFontNames();
  std::vector<XML::ParserBranchBase*> StyleChain(StringRef style_id, UInt16 type);

  Layout::iContentNode* BuildParagraph(XML::ParserBranchBase& p, Layout::iContentNode& into);
  // A paragraph whose mark is deleted by a tracked change: marked deleted
  // when changes show, hidden when they do not and nothing of it is left.
  void MarkDeletedParagraph(XML::ParserBranchBase* p_pr, Layout::SimpleParagraph& para);
  // Tracked inserted, deleted or moved run content (kind: the change's),
  // in runs of its own that carry the change.
  void BuildChangedRunContent(XML::ParserBranchBase& change, Layout::SimpleParagraph& para,
                              const FlowRunProperties& base, Int32 depth, UInt8 kind);
  void BuildRunContent(XML::ParserBranchBase& container, Layout::SimpleParagraph& para,
                       const FlowRunProperties& base, Int32 depth);
  void BuildRun(XML::ParserBranchBase& r, Layout::SimpleParagraph& para, const FlowRunProperties& base);
  void EmitText(Layout::SimpleParagraph& para, const FlowRunProperties& props, StringRef text);
  void EmitTextPiece(Layout::SimpleParagraph& para, const FlowRunProperties& props, StringRef text, Int32 cls);
  // The text of the run after `r` in its paragraph, when nothing but marks
  // stands between them; empty otherwise.
  // `cursor` (may be null) keeps where the last run was found.
  static StringRef NextRunText(const XML::ParserBranchBase& r, SiblingCursor* cursor = nullptr);
  Layout::iContentNode* BuildTable(XML::ParserBranchBase& tbl, Layout::iContentNode& into);
  Layout::iContentNode* BuildSDTBlock(XML::ParserBranchBase& sdt, Layout::iContentNode& into);
  Layout::iContentNode* BuildAltChunk(XML::ParserBranchBase& chunk, Layout::iContentNode& into);

  DocxFile& m_file;
  // The built-in blank document, opened for documents without styles.
  std::unique_ptr<DocxFile> m_blank;
  void EnsureBlankDocument();
  std::unique_ptr<WordDocumentModel> m_model;
  WordConverterState m_word;
  FlowElementSharedContext m_shared_ctx;
  XML::ParserBranchBase* m_document = nullptr;
  std::vector<XML::ParserBranchBase*> m_bodies;
  size_t m_body_index = 0;
  // The first body walked, and after each body the next one walked (the
  // count of bodies at the end): bodies without content are passed over.
  size_t m_first_body = 0;
  std::vector<size_t> m_next_body;
  // The body walked after the current one; the count of bodies when none.
  size_t NextBody() const { return m_body_index < m_next_body.size() ? m_next_body[m_body_index] : m_bodies.size(); }
  ElementProvider m_element_provider;
  std::vector<XML::ParserBranchBase*> m_pending_bookmarks;
  std::map<std::string, Int32> m_reference_targets;
  // A w:bookmarkStart's target starts in the paragraph.
  void AttachBookmark(const XML::ParserBranchBase& bookmark, Layout::SimpleParagraph& para);
  // The style id of a paragraph style named as STYLEREF names it (its
  // w:name, or its id); the text itself when no style has it.
  std::string StyleIdForName(const std::string& name) const;
  bool HasParagraphStyle(const std::string& id) const;
  Int32 m_state = 0;
  std::optional<Int64> m_budget;
  // Text boxes being built, one inside the other; hostile nesting is capped.
  UInt32 m_text_box_depth = 0;
  std::optional<Int64> m_last_quit_iter_pos;
  Int32 m_section_index = 1;
  bool m_uses_total_pages = false;
  bool m_page_shape_set = false;

  // Styles.
  FlowParagraphProperties m_default_paragraph_properties;
  std::map<std::string, XML::ParserBranchBase*> m_styles_by_id;
  std::map<std::string, FlowParagraphProperties> m_paragraph_properties_by_style;
  // The named paragraph styles as built, one for each converter state their
  // build reads (see `ParagraphStyleBuildState`): a paragraph takes the one
  // built under its own state, so a build for a table cell leaves the
  // paragraphs of that style outside it as they are. The first build is the
  // style of that name in the flow; later ones are styles of their own.
  std::map<std::string, std::vector<std::pair<UInt32, Layout::StyleRef<Layout::iParagraphStyle>>>>
      m_paragraph_style_builds;
  UInt32 ParagraphStyleBuildState() const;
  std::map<std::string, FlowRunProperties> m_run_properties_by_style;
  std::string m_default_paragraph_style_id;
  std::string m_default_table_style_id;  // empty without one
  // The character style of links: the one named "Hyperlink", whatever its
  // identifier. The kept result of a table of contents leaves it off its
  // links, as Word shows them.
  std::string m_hyperlink_style_id = "Hyperlink";
  bool InKeptTableOfContents() const;
  ThemeFontScheme m_theme_scheme;
  ThemeFontTable m_theme_fonts;
  // Numbering: w:num by id, w:abstractNum by id, flow list per w:num.
  std::map<Int32, XML::ParserBranchBase*> m_nums;
  std::map<Int32, XML::ParserBranchBase*> m_abstract_nums;
  std::map<Int32, Int32> m_lists;
  // Numbering instances of one abstract definition that redefine none of
  // its levels count on as one list: the flow list of each abstract id, the
  // instances numbered in it, and the (instance, level) pairs whose start
  // override has restarted their level.
  std::map<Int32, Int32> m_lists_by_abstract;
  std::set<Int32> m_shared_list_nums;
  std::set<std::pair<Int32, Int32>> m_started_overrides;
  // Sections: the w:sectPr of every section in order (null: the default).
  std::vector<XML::ParserBranchBase*> m_section_records;
  std::map<std::pair<Int32, Int32>, XML::ParserBranchBase*> m_last_header_footer;
  // The state of each open complex field, outermost first. A field past
  // the nesting cap only counts in m_field_overflow, so that its separate
  // and end do not act on the field around it.
  struct FlowFieldState {
    bool in_result = false;
    // The cached result is replaced by content made here (a page number).
    bool replaced = false;
    bool locked = false;
    bool has_result_props = false;
    // A field nested in the code: it adds only a placeholder or its cached
    // result to the code, so the field keeps its own cached result (an IF
    // of a header or footer excepted, which is decided on each page).
    bool nested_in_code = false;
    std::string code;
    std::string cached;
    // The look of the cached result, which computed text keeps; the code's
    // when there is no result.
    FlowRunProperties props;
    // The begin character's form-field data (w:ffData), or null.
    const XML::ParserBranchBase* form_data = nullptr;
    // A HYPERLINK field links its result; the link around it comes back
    // at its end.
    bool link_set = false;
    std::string saved_link;
    // A table of contents rebuilt from the headings: its cached table is
    // dropped.
    bool rebuilt_toc = false;
    // For the linkback: the runs holding the begin and separator
    // characters when each starts or ends its run as a field's own does,
    // the paragraph the field began in and its last child then.
    XML::ParserBranchBase* begin_run = nullptr;
    XML::ParserBranchBase* separate_run = nullptr;
    const Layout::SimpleParagraph* begin_para = nullptr;
    const Layout::iContentElement* before = nullptr;
  };
  std::vector<FlowFieldState> m_fields;
  // Tables of contents rebuilt from the headings once the whole document
  // is converted ("UpdateTableOfContents"): the field's code, the
  // paragraph it began in and the paragraphs its cached table made.
  struct TocToRebuild {
    std::string code;
    Layout::SimpleParagraph* first = nullptr;
    std::vector<Layout::SimpleParagraph*> paragraphs;
  };
  std::vector<TocToRebuild> m_tocs;
  static constexpr size_t kMaxRebuiltTables = 16;
  // TC fields' entries for rebuilt tables: text, level, type letter and
  // the target placed in their paragraph.
  struct TocEntry {
    std::string text;
    Int32 level = 1;
    std::string type;
    Int32 target = 0;
  };
  std::map<const Layout::SimpleParagraph*, std::vector<TocEntry>> m_tc_entries;
  // SEQ captions for tables of figures: the sequence names (upper case) of
  // each caption paragraph, and the target placed there.
  struct CaptionEntry {
    std::vector<std::string> sequences;
    Int32 target = 0;
  };
  std::map<const Layout::SimpleParagraph*, CaptionEntry> m_captions;
  // Paragraphs with an outline level of their own (0-based, 9 is body
  // text) and the level their style gives (-1: none): a rebuilt table
  // takes the own level only with "\u".
  std::map<const Layout::SimpleParagraph*, std::pair<Int32, Int32>> m_own_outline_levels;
  // Reference targets a bookmark has placed so far: a page reference with
  // "\p" to one of them points above itself.
  std::set<Int32> m_placed_targets;
  void RecordTocEntry(Layout::SimpleParagraph& para, const std::string& code);
  bool m_toc_open = false;
  bool UpdatesTableOfContents() const;
  // In the body, content controls and tables included: where tables of
  // contents and their entries count (not headers, notes or text boxes).
  bool InMainStory() const {
    return !m_shared_ctx.m_in_header_footer && !m_shared_ctx.m_in_notes && !m_shared_ctx.m_in_textbox;
  }
  void RebuildTablesOfContents();
  // SEQ counters by upper-cased identifier.
  std::map<std::string, Int32> m_sequence_counters;
  Int32 m_field_overflow = 0;
  bool FieldShowsText() const;
  void OnFieldBegin(bool locked, const XML::ParserBranchBase* form_data = nullptr);
  // Form fields and buttons: a drawn checkbox, a drop-down's entry, a
  // button's display text, a QR code; false keeps the cached result.
  bool EmitFormField(Layout::SimpleParagraph& para, const FieldInstruction& field, const std::string& code,
                     const FieldTokens& tokens, const FlowRunProperties& props,
                     const XML::ParserBranchBase* form_data);
  // An EQ field's items on their line: fractions with a bar, scripts
  // raised and lowered, brackets, radicals, integrals, lists and arrays.
  void EmitEquation(Layout::SimpleParagraph& para, const std::vector<EquationItem>& items,
                    const FlowRunProperties& props, Int32 depth);
  void OnFieldSeparate(Layout::SimpleParagraph& para);
  // What a field ending inside another field's code adds to that code.
  std::string NestedFieldText(const std::string& code, const std::string& cached);
  // The condition of an IF field that a header or footer decides per page;
  // null elsewhere and for a code that names no branch or no known operator.
  std::shared_ptr<IfConditionCallback> PerPageCondition(const FieldTokens& tokens) const;
  // A branch's text, with nested page fields as page-number runs.
  void EmitBranchText(Layout::SimpleParagraph& para, const std::string& text, const FlowRunProperties& props);
  // Both branches between condition markers; the layout shows one per page.
  void EmitPageCondition(Layout::SimpleParagraph& para, const FieldTokens& tokens,
                         std::shared_ptr<IfConditionCallback> condition, const FlowRunProperties& props);
  void OnFieldEnd(Layout::SimpleParagraph& para);
  // Whether the field's result is made here rather than kept as cached.
  bool ComputesResult(const FieldTokens& tokens, bool locked) const;
  // The text a field computes without the layout (SEQ, LISTNUM, formulas,
  // DATE and TIME, document properties, symbols, SET and ASK, REF to a value
  // they set); none when it computes none.
  std::optional<std::string> ComputedFieldText(const FieldInstruction& field, const std::string& code);
  // An IF whose operands are known now (no page number in them), outside
  // the headers and footers that decide theirs per page.
  bool DecidesIfNow(const FieldTokens& tokens) const;
  // A LISTNUM's number in its list's form for its level.
  std::string ListNumText(const FieldInstruction& field);
  // Text values SET and ASK gave bookmarks, by upper-cased name.
  std::map<std::string, std::string> m_bookmark_values;
  // Those values that read as numbers, as formula fields take them, with
  // the numbers they held before; shared by all formula fields.
  std::shared_ptr<FormulaBookmarkNumbers> m_bookmark_numbers = NewBookmarkNumbers();
  static std::shared_ptr<FormulaBookmarkNumbers> NewBookmarkNumbers();
  // LISTNUM: legal numbering's counters by level, the plain counter (0 not
  // started), whether the last number was legal.
  std::vector<Int32> m_listnum_levels;
  Int32 m_listnum_plain = 0;
  bool m_listnum_legal = false;
  // The computed result of a field: page fields as dynamic runs (drawn in
  // the cached result's text style), DATE and TIME as text; false when nothing
  // was made, and the caller shows the cached result.
  bool EmitFieldResult(Layout::SimpleParagraph& para, const FieldInstruction& field, const FieldTokens& tokens,
                       StringRef code, StringRef cached, const FlowRunProperties& props);
  // SEQ, formulas, SYMBOL and core-property fields as text; false keeps
  // the cached result.
  bool EmitComputedText(Layout::SimpleParagraph& para, const FieldInstruction& field, const std::string& code,
                        const FlowRunProperties& props);
  // The run properties of a w:r over `base`.
  FlowRunProperties RunProperties(XML::ParserBranchBase* r, const FlowRunProperties& base);
  bool m_warned_drawing = false;
  // Notes: w:footnote and w:endnote by id (read on first use), the numbers
  // given so far, and the number of the note being built.
  std::map<Int32, XML::ParserBranchBase*> m_footnotes;
  std::map<Int32, XML::ParserBranchBase*> m_endnotes;
  bool m_notes_read = false;
  Int32 m_footnote_count = 0;
  Int32 m_endnote_count = 0;
  std::string m_current_note_mark;
  // The last text run emitted and what it was made from: text that follows
  // it with the same properties joins it, so that the layout sees one word
  // where the file split it into runs.
  Layout::SimpleTextRun* m_last_run = nullptr;
  // The paragraph built last, for spacing between paragraphs of one style
  // (w:contextualSpacing): its style id and whether it drops that spacing.
  const Layout::iContentElement* m_previous_para = nullptr;
  std::string m_previous_para_style;
  // Where the last paragraph and the last run were found among their
  // siblings (paragraphs and runs are built in document order).
  SiblingCursor m_paragraph_cursor;
  SiblingCursor m_run_cursor;
  // Paragraph styles with a table style's layer over them, by the named
  // style, its id, the layer and what else their making reads; each with the
  // merged layer's properties (at most kMaxLayeredStyles, then made anew).
  struct LayeredStyleKey {
    const void* named;
    std::string id;
    UInt32 layer;
    bool style_formatting;
    bool border_suppressing;
    bool operator<(const LayeredStyleKey& o) const {
      return std::tie(named, layer, style_formatting, border_suppressing, id) <
             std::tie(o.named, o.layer, o.style_formatting, o.border_suppressing, o.id);
    }
  };
  struct LayeredStyle {
    FlowParagraphProperties layer;
    Layout::StyleRef<Layout::iParagraphStyle> style;
  };
  static constexpr size_t kMaxLayeredStyles = 4096;
  std::map<LayeredStyleKey, LayeredStyle> m_layered_styles;
  // The values of those layered styles (never written again, and held by
  // them): runs in paragraphs of one of them with equal properties take
  // equal text styles, made once (at most kMaxRunStyles a style and class).
  std::set<const void*> m_settled_paragraph_values;
  static constexpr size_t kMaxRunStyles = 16;
  std::map<std::pair<const void*, Int32>, std::vector<std::pair<FlowRunProperties, Layout::StyleRef<Layout::iTextStyle>>>>
      m_run_styles;
  bool m_previous_para_contextual = false;
  // Its numbering id (0 when it is no list item), and whether its space
  // after is automatic.
  Int32 m_previous_para_numbering = 0;
  bool m_previous_para_after_auto = false;
  // The paragraph being built and its last PAGE run, for
  // "HideTotalNumberOfPages"; cleared with each paragraph, so that hiding
  // never reaches into another one.
  Layout::SimpleParagraph* m_last_page_para = nullptr;
  Layout::iContentElement* m_last_page_run = nullptr;
  FlowRunProperties m_last_run_props;
  std::string m_last_run_link;
  Int32 m_last_run_class = -1;
  // Whether the paragraph being built stands on the document grid.
  bool m_paragraph_on_grid = true;
  // The character grid's spacing (points, added to the default font size to
  // give the grid's pitch) of each section record; NaN until asked, 0 for a
  // section without a character grid.
  std::vector<double> m_character_grid;
  double CharacterGridSpacing();
  // The font size of the default paragraph style, which the grid's pitch
  // starts from; asked once.
  double m_grid_base_size = -1;
  double GridBaseFontSize();
  // The line grid's pitch of the current section (points), 0 without a
  // grid of lines; and the paragraph style that snaps its lines to it.
  double LineGridPitch() const;
  void SnapLinesToGrid(Layout::StyleRef<Layout::iParagraphStyle>& style, const FlowParagraphProperties& props);
  // The font-slot state of the paragraph being built (its last slot, the
  // East Asian layout, the next run's text).
  FlowRunProperties::FontSlotContext m_font_slots;
  const Layout::SimpleParagraph* m_font_slot_para = nullptr;
  // The external target of the hyperlink whose runs are being built.
  std::string m_link_target;
  // Comments (built only with "DisplayComments") go to the comment
  // manager; their ranges are marked in the text. The state of each
  // comment's range: 1 started, 2 closed or referenced.
  std::map<Int32, UInt8> m_comment_state;
  void BuildComments();
  // A comment that is no reply and not yet marked as far as this.
  bool AnchorableComment(Int32 id) const;
  void AddCommentRangeAnchor(Layout::SimpleParagraph& para, XML::ParserBranchBase& range);
  void AddCommentReferenceAnchor(Layout::SimpleParagraph& para, XML::ParserBranchBase& reference);
  void BuildNoteReference(XML::ParserBranchBase& reference, bool endnote, Layout::SimpleParagraph& para,
                          const FlowRunProperties& props);
  bool m_page_break_pending = false;

  // ---- Math ----
  // The equations of the document's paragraphs (and the EQ fields' stacks).
  friend class FlowMathParagraphBuilder;
  FlowMathParagraphBuilder m_math{*this};

  // ---- Content controls ----
  // Reads a control's settings and resolves its binding: the replacement
  // of its content, if any. Bound values that cannot be used are reported
  // and leave the control's own content.
  std::optional<SdtReplacement> PrepareContentControl(XML::ParserBranchBase& sdt, FlowStructuredDocumentTag& tag,
                                                      bool block);
  // The same, with unreadable settings reported and taken as no replacement.
  std::optional<SdtReplacement> TryPrepareContentControl(XML::ParserBranchBase& sdt, FlowStructuredDocumentTag& tag,
                                                         bool block);
  // The bound value of the control, from the custom XML part its store
  // item ID names; `xpath_out` gets the normalised XPath. Sets `count` to
  // the matches of the last step.
  std::optional<SdtReplacement> ResolveDataBinding(const FlowStructuredDocumentTag& tag, Int32& count,
                                                   std::string* xpath_out = nullptr);
  void BuildSDTRun(XML::ParserBranchBase& sdt, Layout::SimpleParagraph& para, const FlowRunProperties& base,
                   Int32 depth);
  // The format of the last date control that had one, and the last full
  // date formatted.
  std::string m_date_format;
  std::optional<std::string> m_formatted_full_date;

  // ---- Drawings ----
  // A w:drawing's frames (wp:inline, wp:anchor) into the paragraph: inline
  // ones as objects in its lines, anchored ones as floats.
  void BuildDrawing(XML::ParserBranchBase& drawing, Layout::SimpleParagraph& para);
  void BuildDrawingFrame(XML::ParserBranchBase& frame, Layout::SimpleParagraph& para);
  // An mc:AlternateContent in a run: the DrawingML choice, else the
  // fallback's drawings.
  void BuildAlternateDrawing(XML::ParserBranchBase& alternate, Layout::SimpleParagraph& para);
  // A w:pict's pictures and text boxes.
  void BuildVmlDrawing(XML::ParserBranchBase& pict, Layout::SimpleParagraph& para);
  // Runs `build`, which builds `drawing` into `para`, and links what it made.
  void LinkDrawing(XML::ParserBranchBase& drawing, Layout::SimpleParagraph& para, const std::function<void()>& build);
  // Builds run content with `build` and links what it made in `para` to
  // `sources` (siblings in the source paragraph) as one run-level group,
  // when the linkback records and the first source stands in the
  // paragraph itself. Text is not merged across the group's edges.
  // `shell` is read once `build` has run, which may change it.
  void LinkInlineGroup(std::vector<XML::ParserBranchBase*> sources, Layout::SimpleParagraph& para,
                       const FlowDocToWord::Linkback::InlineShell& shell, const std::function<void()>& build);
  // At a complex field's end (the run `end_run` holds its end character):
  // links the field's result to its runs when begin, separator and end
  // stand in runs of their own in one source paragraph.
  void LinkComplexField(const FlowFieldState& field, XML::ParserBranchBase& end_run, Layout::SimpleParagraph& para);
  // The element a drawing is drawn into: inline in the paragraph or in a
  // float placed as the anchor says; width and height in 1/40 point.
  Layout::SimpleFixedContentElement* AddDrawingHolder(Layout::SimpleParagraph& para,
                                                      const FlowWordDrawingAnchor& anchor, Int32 width, Int32 height);
  // A w:txbxContent's items into a box at (x, y) of `holder`, inside its
  // insets (EMU); lengths in 1/40 point. A box that grows with its text
  // (`grows`) is made as high as its paragraphs need: the return is how
  // much it grew (0 when the saved size holds the text).
  double BuildTextBox(const XML::ParserBranchBase* content, double x, double y, double width, double height,
                      const std::array<Int64, 4>& insets, Layout::SimpleFixedContentElement& holder,
                      bool grows = false);
  // The drawing context of the conversion, made on first use. Drawn
  // content names its images: the context and the images outlive the
  // layout, as the converter does.
  DrawingContext& WordDrawingContext();
  // w14:textFill and w14:textOutline of a w:rPr: colours through the
  // document's theme; a gradient gives the glyphs its middle colour.
  void ReadTextEffects(const XML::ParserBranchBase* r_pr, FlowRunProperties& props);
  // Points the context at the part the drawing's relationships belong to
  // and reads the images it names.
  void PrepareDrawingParts(const XML::ParserBranchBase& drawing, DrawingContext& ctx);
  // The part (document, header, footer, notes) whose tree holds `element`.
  OPC::Part* StoryPartOf(const XML::ParserBranchBase& element);
  std::unique_ptr<DrawingContext> m_drawing_ctx;
  std::map<OPC::Part*, std::map<std::string, std::string>> m_part_images;
  std::map<const XML::ParserBranchBase*, OPC::Part*> m_story_parts;
  Int64 m_image_bytes = 0;
  // The page of the section being built, for drawings sized against it.
  WordPageGeometry m_page_geometry;
};

}  // namespace OOXML
}  // namespace kyv
