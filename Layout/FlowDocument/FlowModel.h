#pragma once
// The flow document model: the in-memory tree that converters build and the
// pagination lays out. Elements live in their document's slab allocator and
// are destroyed by the node that holds them; child lists are singly linked
// with a last-child pointer.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/SlabAllocator.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/StyleRef.h"
#include "Layout/FlowDocument/iConstElement.h"
#include "Layout/FlowDocument/iFlowDocument.h"
#include "Layout/FlowDocument/iResourceProvider.h"

namespace kyv {
namespace Layout {

using Fwips = Int32;

// Kind masks: a class's mask is its base's with its own bit added, so
// IsA(e, K) is (ElementType(e) & K) == K.
namespace ElementKind {
constexpr UInt64 kConstElement = 0x1;
constexpr UInt64 kContentElement = 0x3;
constexpr UInt64 kContentNode = 0x7;
constexpr UInt64 kTextStyled = 0x23;
constexpr UInt64 kTextRunTest = 0x43;
constexpr UInt64 kSimpleTextRun = 0x73;
constexpr UInt64 kGroup = 0x97;
constexpr UInt64 kIndirectContentStream = 0x407;
constexpr UInt64 kBox = 0x817;
constexpr UInt64 kParagraph = 0x2017;
constexpr UInt64 kParagraphTest = 0x2007;
constexpr UInt64 kSection = 0x400017;
constexpr UInt64 kSectionTest = 0x400007;
constexpr UInt64 kPositionalTab = 0x40000013;
constexpr UInt64 kSignal = 0x4000000003;
constexpr UInt64 kDynamicTextRun = 0x8000000043;
constexpr UInt64 kReference = 0x2000000007;
constexpr UInt64 kConditionMarker = 0x80000000003;
constexpr UInt64 kDynamicContentElement = 0x10000000000;
}  // namespace ElementKind

namespace ElementFlag {
constexpr UInt16 kHidden = 0x0002;
constexpr UInt16 kChanged = 0x0020;
constexpr UInt16 kDetachOnUnlink = 0x0040;
constexpr UInt16 kHiddenToo = 0x0400;
// A change of any of these bits on a node tells the node its content changed.
constexpr UInt16 kNotifyMask = 0xF3DD;
}  // namespace ElementFlag

// Nesting deeper than this is refused by the walks over a tree (validation,
// cloning, the dump) instead of overflowing the stack.
constexpr Int32 kMaxNestingDepth = 256;

enum SignalType : Int32 {
  eSignalTypeInvalid = 0,
  SignalNone = 1,
  SignalTab = 2,
  SignalNewLine = 3,
  SignalPageBreak = 4,
  SignalColumnBreak = 5,
  SignalCarriageReturn = 6,
  SignalZeroWidthNoBreakSpace = 7,
  // The rule above a page's notes, and the full-width rule above notes
  // continued from the page before.
  SignalSeparator = 17,
  SignalContinuationSeparator = 18,
  // New lines that clear the floats beside the line (all, those at the
  // left, those at the right), and a move to the next free interval.
  SignalNewLineClearAll = 12,
  SignalNewLineClearLeft = 13,
  SignalNewLineClearRight = 14,
  SignalNextRange = 15,
  SignalBadFloat = 20,
};

struct TextSignal {
  SignalType type;
  UInt32 length;
};
// The signal a non-empty UTF-8 text starts with and the bytes it covers;
// an empty text fails the layout assertion "str.size() > 0".
TextSignal GetTextSignal(StringRef text);

enum DynamicContentType : Int32 {
  eDynamicContentTypeInvalid = 0,
  PageNum = 1,
  FootNoteCount = 2,
  TotalNumPages = 3,
  SectionTotalNumPages = 4,
  ReferencePageNum = 5,
  Callback = 6,
  ListNum = 7,
  FittedRoundedNumber = 8,
  eStyleRef = 9,
};

class iContentNode;
class SimpleFlowDocument;
class SimpleCommentManager;
class SimpleTrackChangesManager;
class SimpleCommentMarker;
class SimpleCommentNode;
struct SerializeContext;
class SimpleParagraph;
class SimpleTextRun;
class SimpleHyperLinkTextRun;
class SimpleDynamicTextRun;
class SimpleSignal;
class SimplePositionalTab;
class SimpleGroup;
class SimpleBox;
class DocumentSection;
class SimpleList;
class TextMeasurer;
class FontReport;
class SimplePagination;
class PaginationDescription;
class iContentHandler;
class ConversionRunInfo;
class NodeIterator;
struct DocumentServices;
class SimpleReference;
class SimpleConditionMarker;
class iConditionCallback;
class iDynamicTextCallback;
class SimpleDynamicContentElement;
class iDynamicContentCallback;
class SimpleTable;
class SimpleChart;
class SimpleFloatingBox;
class SimpleImage;
class SimpleFixedContentElement;
class SimplePositionAnchor;
class SimpleTransformAnchor;
class IndirectContentStream;
class SimpleMatrix;
struct ImageReferencePolicy;

// Where an insertion goes: an index (mode 0) or a sibling (modes 1 and 2).
struct Where {
  Where() = default;
  Where(Int32 i) : index(i) {}  // NOLINT: an index reads naturally at call sites
  Where(const iConstElement* s) : sibling(s) {}  // NOLINT
  Int32 index = -1;
  const iConstElement* sibling = nullptr;
};

inline bool IsA(const iConstElement* e, UInt64 kind) { return e != nullptr && (e->ElementType() & kind) == kind; }
class iContentElement;
class iContentNode;
// Whether the chain from `first` (its siblings, and depth first the children
// of nodes) holds an element of `kind`.
bool HasElementOfKind(const iContentElement* first, UInt64 kind);
// The last node reached going up from `e` through its parents.
iContentNode* OutermostNode(iContentElement* e);

class iContentElement : public iConstElement {
public:
  explicit iContentElement(iContentNode* parent) : m_parent(parent) {}
  ~iContentElement() override = default;

  iConstElement* ConstNext() const override { return m_next; }
  UInt64 ElementType() const override { return ElementKind::kContentElement; }
  // Layout-time elements come with the pagination engine.
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  bool SetProperty(UInt16 id, const PropertyValue& value) override;

  iContentElement* GetNextSibling() const { return m_next; }
  void SetNextSibling(iContentElement* e) { m_next = e; }
  void InsertNextSibling(iContentElement* e) {
    if (e == nullptr) return;
    e->m_next = m_next;
    m_next = e;
  }
  iContentNode* GetParent() const { return m_parent; }
  void SetParent(iContentNode* node) { m_parent = node; }
  UInt16 GetFlags() const { return m_flags; }
  virtual UInt16 SetFlags(UInt16 mask);
  virtual UInt16 ClearFlags(UInt16 mask);
  // Hidden by flag alone; a context can hide more once pagination lands.
  bool IsHidden() const { return (m_flags & (ElementFlag::kHidden | ElementFlag::kHiddenToo)) != 0; }

  virtual iContentNode* AsContentNode() { return nullptr; }
  const iContentNode* AsContentNode() const { return const_cast<iContentElement*>(this)->AsContentNode(); }
  // Copies the element into `target` (InsertChild(copy, mode, where)); option
  // bit 0 leaves text out. `depth` bounds the recursion.
  virtual iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                     Int32 depth = 0) const = 0;
  // Appends validation findings; false when the element is malformed.
  virtual bool ValidateInto(std::vector<std::string>& findings, Int32 depth) const;
  // One line of the text dump (without children).
  virtual void DumpSelf(std::string& out) const = 0;
  // The element record without children: "Type" (1) with the layout class,
  // the class's properties, then "Flags" (7). Option bit 0 writes defaults.
  virtual void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const = 0;
  SimpleFlowDocument* GetDocument() const;

protected:
  void DumpFlags(std::string& out) const;

private:
  friend class iContentNode;
  iContentElement* m_next = nullptr;
  iContentNode* m_parent = nullptr;
  UInt16 m_flags = 0;
};

class iContentNode : public iContentElement {
public:
  iContentNode(iContentNode* parent, SimpleFlowDocument* doc);
  ~iContentNode() override;

  UInt64 ElementType() const override { return ElementKind::kContentNode; }
  iContentNode* AsContentNode() override { return this; }
  UInt16 SetFlags(UInt16 mask) override;
  UInt16 ClearFlags(UInt16 mask) override;
  bool ValidateInto(std::vector<std::string>& findings, Int32 depth = 0) const override;

  SimpleFlowDocument* GetResourceProvider() const { return m_doc; }
  iContentElement* FirstChild() const { return m_first; }
  iContentElement* LastChild() const { return m_last; }
  // Iterators over the children (NodeIterator.h).
  NodeIterator ChildrenBegin() const;
  NodeIterator ChildrenEnd() const;
  // The node that receives children (a node forwards to itself here).
  virtual iContentNode* GetContentNode() { return this; }

  void AppendChild(iContentElement* e);
  // Mode 0: `where` is an index for InsertChildAt; mode 1 before
  // the child `where`; mode 2 after it. A sibling that is not a child of
  // this node, or any other mode, inserts nothing and answers null.
  iContentElement* InsertChild(iContentElement* e, Int32 mode, Where where);
  iContentElement* InsertChildAt(iContentElement* e, Int32 index);
  void RemoveChild(iContentElement* e);
  void DeleteChildAfter(iContentElement* e, iContentElement* previous);
  // Unlinks `e` and inserts it into `target` (or only unlinks without one).
  bool MoveChild(iContentElement* e, iContentNode* target, Int32 mode, Where where);
  // The children before `e` that count; -1 when `e` is not a child.
  Int32 IndexOf(const iContentElement* e, bool count_skipped = true) const;
  Int32 CountChildren(bool count_skipped = true) const;
  bool HasChildren(bool count_skipped = true) const { return CountChildren(count_skipped) != 0; }
  // Mode 0: the child at index x; 1: the child before x; 2: the sibling after x.
  iContentElement* GetChild(Int32 mode, Where x) const;
  void WrapChildren(iContentNode& wrapper);
  void SwapChildren(iContentNode& other);
  // Appends the next sibling's children when it is a node and deletes it.
  bool MergeNextSibling();
  // Splits the node after its child r: mode 0 takes r as the child before
  // index `reference`, mode 1 as the child before the child `reference` (the
  // last child without one), mode 2 as `reference` itself. A copy of the
  // node without its children goes right after it in its parent and takes
  // the children after r. Without a child to split after, or with nothing
  // to move, the node comes back unchanged unless bit 0 of `split_flags`
  // asks for the (empty) copy anyway; so does a node without a parent or a
  // reference that is not a child. `path`, when given, receives the child
  // indices from the root down to this node, then r's index (-1 for none).
  iContentNode* SplitAt(Int32 mode, Where reference, UInt32 split_flags = 0, std::vector<Int32>* path = nullptr);
  void ChildrenChanged();
  void CloneChildrenInto(iContentNode& target, UInt32 options, Int32 depth) const;

  // The node's borders and background, a box border made on first edit.
  // Table cells keep theirs interned per table (SimpleTable.h): code that
  // may meet a cell edits through EditBorders, never through a held
  // SimpleBoxBorder reference.
  virtual const SimpleBoxBorder* GetBorders() const { return m_borders.get(); }
  SimpleBoxBorder& GetOrCreateBorders();
  virtual iBoxBorder& EditBorders() { return GetOrCreateBorders(); }
  // A copy of `borders`; null removes them.
  virtual void SetBorders(const iBoxBorder* borders);
  // "Borders" (81) gives the node's box border, null without one.
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;
  // The readable structure dump: "Children", the text runs below the node in
  // order ({"Type": "TextRun", "Text": ...}; nodes have no structure type of
  // their own, so they let their runs stand in their place), then what a
  // tree writer collected.
  void DumpChildren(KeyValueSerializerBase& writer) const override;

  // Paragraph style: the node's own, else the document default (empty ref).
  const StyleRef<iParagraphStyle>& GetStyleReference() const { return m_style; }
  void SetStyleReference(const StyleRef<iParagraphStyle>& style) { m_style = style; }
  iParagraphStyle* GetParagraphStyle() const;

  // Builders: allocate in the document, insert with InsertChild(mode, where).
  SimpleParagraph* AddParagraph(Int32 mode = 0, Where where = Where());
  SimpleParagraph* AddParagraph(const StyleRef<iParagraphStyle>& style, Int32 mode = 0, Where where = Where());
  SimpleGroup* AddGroup(Int32 mode = 0, Where where = Where());
  SimpleBox* AddBox(Int32 mode = 0, Where where = Where());
  // A box whose frame `painter` draws (see CustomBorderPainterBox); a
  // plain box without one.
  SimpleBox* AddBox(std::unique_ptr<iDrawableBox> painter, Int32 mode = 0, Where where = Where());
  SimpleSignal* AddSignal(SignalType type, Int32 mode = 0, Where where = Where());
  SimpleTextRun* AddTextRun(StringRef text = StringRef());
  // A paragraph in the default style holding `text` in one run, appended.
  SimpleParagraph* AddTextParagraph(StringRef text);
  SimpleHyperLinkTextRun* AddHyperLinkTextRun(StringRef text, StringRef link);
  SimpleDynamicTextRun* AddDynamicTextRun(DynamicContentType kind, Int32 mode = 0, Where where = Where());
  SimplePositionalTab* AddPositionalTab(Int32 alignment, Int32 mode = 0, Where where = Where());
  // With the tab's "relative to margin" flag and its leader text.
  SimplePositionalTab* AddPositionalTab(Int32 alignment, bool relative_to_margin, StringRef leader, Int32 mode = 0,
                                        Where where = Where());
  // A table (SimpleTable.h).
  SimpleTable* AddTable(Int32 mode = 0, Where where = Where());
  // A chart (impl/Chart/SimpleChart.h).
  SimpleChart* AddChart(Int32 mode = 0, Where where = Where());
  // Floats, pictures, anchors and fixed content (SimpleFloats.h).
  SimpleFloatingBox* AddFloatingBox(Int32 mode = 0, Where where = Where());
  SimpleImage* AddImage(Int32 mode = 0, Where where = Where());
  SimpleFixedContentElement* AddFixedContentElement(Int32 mode = 0, Where where = Where());
  // A fixed-content element holding what `draw` draws into it.
  SimpleFixedContentElement* AddFixedContent(void (*draw)(iContentHandler&, void*), void* data, Int32 mode = 0,
                                             Where where = Where());
  SimplePositionAnchor* AddPositionAnchor(Int32 mode = 0, Where where = Where());
  // The head of a linked stream: its children are the stream's content,
  // shown in its members' places in order (IndirectContentStream::AddMember).
  IndirectContentStream* AddIndirectContentStream(Int32 stream_index, Int32 mode = 0, Where where = Where());
  // Children laid out in a grid of columns (SimpleFloats.h).
  SimpleMatrix* AddMatrix(Int32 mode = 0, Where where = Where());
  SimpleTransformAnchor* AddTransformAnchor(Int32 mode = 0, Where where = Where());
  // Builders of classes that later work brings; they throw LayoutException.
  // A comment text carried in the body (SimpleCommentMarker.h).
  SimpleCommentNode* AddCommentNode(StringRef text, Int32 mode = 0, Where where = Where());
  // Where the range of comment `comment_id` starts (or ends, `is_end`); the
  // comment, when the manager holds it already, records the marker.
  SimpleCommentMarker* AddCommentMarker(Int32 comment_id, bool is_end, Int32 mode = 0, Where where = Where());
  // Note references (SimpleReference.h) and condition markers
  // (SimpleConditionMarker.h).
  SimpleReference* AddFootnote(Int32 mode = 0, Where where = Where());
  SimpleReference* AddEndnote(Int32 mode = 0, Where where = Where());
  SimpleConditionMarker* AddConditionMarker(Int32 marker_type, std::shared_ptr<iConditionCallback> condition,
                                            Int32 mode = 0, Where where = Where());
  // SimpleDynamicContentElement.h.
  SimpleDynamicContentElement* AddDynamicContentElement(std::shared_ptr<iDynamicContentCallback> callback,
                                                        Int32 mode = 0, Where where = Where());

  // Told before a child leaves the node (removed or moved away).
  virtual void BeforeChildUnlinked(iContentElement*) {}

  // Content the node owns outside its children (a note's content), handed
  // over for destruction so that nesting never recurses.
  virtual iContentElement* ReleaseOwnedContent() { return nullptr; }

protected:
  template <typename T, typename... Args>
  T* Make(Args&&... args);
  SimpleFlowDocument* m_doc;

private:
  friend class SimpleFlowDocument;
  void Unlink(iContentElement* e, iContentElement* previous);
  iContentElement* FindPrevious(const iContentElement* e, bool* found) const;
  iContentElement* m_first = nullptr;
  iContentElement* m_last = nullptr;
  StyleRef<iParagraphStyle> m_style;
  std::unique_ptr<SimpleBoxBorder> m_borders;
};

class SimpleGroup : public iContentNode {
public:
  using iContentNode::iContentNode;
  UInt64 ElementType() const override { return ElementKind::kGroup; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
};

class SimpleBox : public iContentNode {
public:
  using iContentNode::iContentNode;
  UInt64 ElementType() const override { return ElementKind::kBox; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  // Fwips per side: 0 left, 1 top, 2 right, 3 bottom.
  Fwips padding[4] = {0, 0, 0, 0};
  UInt32 background_argb = 0;
  // A fixed size of the box (padding included); 0 takes the content's.
  Fwips fixed_width = 0;
  Fwips fixed_height = 0;
  // The box is not split across pages.
  bool keep_together = false;
  // The gradient lives in the node's borders, made for it on demand.
  const Gradient* GetBackgroundGradient() const {
    return GetBorders() != nullptr ? GetBorders()->GetBackgroundGradient() : nullptr;
  }
  void SetBackgroundGradient(const Gradient* gradient);
};

// Where a list item stands: its list, level, restart flag and label.
struct ListItemInfo {
  SimpleList* list = nullptr;
  Int32 level = 0;
  bool restart = false;
  // The number a restart starts its level at; none: the level's own start.
  // Set without `restart`, the item restarts as the document it was read
  // from says already (its own numbering instance), which a writer keeps.
  std::optional<Int32> restart_at;
  // An item that keeps its number and does not advance the counts.
  bool skip_numbering = false;
  // 0 none, 1 "_", 2 "~": marks of tracked changes.
  UInt8 change_mark = 0;
  std::string label;
  std::string previous_label;
};

// The label as shown: "~previous~_" when a previous text exists, else the
// change mark; the number text and the level separator; the mark again.
std::string GetDisplayNumberText(const ListItemInfo& item, StringRef separator);

// Markdown labels: ordered items in decimal (0), letters (1) or roman (other
// formats) with ".\t"; bullets by nesting depth with a tab.
std::string MarkdownListLabel(bool ordered, Int32 number, Int32 style_format, Int32 depth);

class SimpleParagraph : public iContentNode {
public:
  SimpleParagraph(iContentNode* parent, SimpleFlowDocument* doc, Int32 id);
  ~SimpleParagraph() override;
  UInt64 ElementType() const override { return ElementKind::kParagraph; }
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  bool ValidateInto(std::vector<std::string>& findings, Int32 depth = 0) const override;
  // The layout-time paragraph, linked after `prev`.
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  Int32 GetId() const { return m_id; }
  // A reader restores the number the paragraph was written with.
  void SetId(Int32 id) { m_id = id; }
  // Splits the text into runs and signals (tabs, line, page and column
  // breaks, byte-order marks); an empty text still makes a run.
  void AppendText(StringRef text);
  // The paragraph's plain text (signals as their characters).
  std::string GetPlainText() const;
  // The structure label of tagged output: "<<" + prefix + "H<level + 1>"
  // for an outline level of 0 to 8, else "P"; a list item's
  // ":OL|<level>_<list>:" or ":UL|...:", otherwise "::"; the paragraph's
  // identifier and ">>", and after a heading's label its plain text.
  std::string GetLabelText(StringRef prefix = StringRef()) const;
  // A run with another run's text and (a copy of) its style, appended.
  SimpleTextRun* AppendTextRunFrom(const SimpleTextRun& other);
  // A paragraph in the same style appended as the last child.
  SimpleParagraph* AddNestedParagraph();

  // List membership.
  void AttachToList(Int32 list_id, Int32 level = 0);
  Int32 StartNewList(const StyleRef<iListStyle>& style);
  void RemoveListItemInfo();
  void ResetListItemInfo() { RemoveListItemInfo(); }
  ListItemInfo* GetListItemInfo() const { return m_list_item.get(); }
  // The label from the list's numbering (renumbers the list when needed).
  std::string GetListLabel();
  // The label with its separator; with `marks`, the tracked-change marks
  // around it ("~before~_", "_", "~"). The page shows it without them.
  std::string GetDisplayNumberText(bool marks = true);

  // A flag set once by the converters and kept by copies, and four setting
  // bytes stored for them as given.
  void SetFlagA() { m_flag_a = 1; }
  UInt8 GetFlagA() const { return m_flag_a; }
  void SetSettingB(UInt8 v) { m_settings[0] = v; }
  UInt8 GetSettingB() const { return m_settings[0]; }
  void SetSettingC(UInt8 v) { m_settings[1] = v; }
  UInt8 GetSettingC() const { return m_settings[1]; }
  void SetSettingD(UInt8 v) { m_settings[2] = v; }
  UInt8 GetSettingD() const { return m_settings[2]; }
  void SetSettingE(UInt8 v) { m_settings[3] = v; }
  UInt8 GetSettingE() const { return m_settings[3]; }

  // Reference targets (bookmarks) that start in this paragraph: the layout
  // records the page each lands on and places a link destination there.
  // Copies do not take them, so a target stays in one place.
  void AddReferenceTarget(Int32 id) { Targets().ids.push_back(id); }
  const std::vector<Int32>& GetReferenceTargets() const;
  // A target that starts inside the paragraph, after the child `after`: the
  // page its line lands on replaces the paragraph's first page.
  void AddInlineReferenceTarget(Int32 id, const iContentElement* after) { Targets().inline_ids.emplace_back(id, after); }
  const std::vector<std::pair<Int32, const iContentElement*>>& GetInlineReferenceTargets() const;

private:
  // Few paragraphs hold targets: they live apart, made on first use, so
  // that a table of many cells does not carry two empty lists per cell.
  struct ReferenceTargets {
    std::vector<Int32> ids;
    std::vector<std::pair<Int32, const iContentElement*>> inline_ids;
  };
  ReferenceTargets& Targets() {
    if (!m_targets) m_targets = std::make_unique<ReferenceTargets>();
    return *m_targets;
  }

  Int32 m_id;
  std::unique_ptr<ListItemInfo> m_list_item;
  std::unique_ptr<ReferenceTargets> m_targets;
  UInt8 m_flag_a = 0;
  UInt8 m_settings[4] = {0, 0, 0, 0};
};

// Line numbers beside the lines of a section's body. Values come from
// documents as given and are checked when pages are laid out, where values
// out of range are refused with a warning.
struct LineNumbering {
  enum Restart : Int32 { kContinuous = 0, kPerPage = 2, kPerSection = 3 };
  Int64 start = 1;     // the number of the first line
  Int64 count_by = 1;  // only multiples of it are shown
  Int64 distance = 0;  // from the text, 1/40 pt; 0 takes 18 pt
  Int32 restart = kContinuous;
  std::string format = "{{#}}";  // "{{#}}" stands for the number
  StyleRef<iTextStyle> style;    // empty: the paragraph's
};

// How a section's notes are numbered and where they go.
struct FootnoteEndnoteProperties {
  enum Position : Int32 { kBeneathText = 0, kDocumentEnd = 1, kPageBottom = 2, kSectionEnd = 3 };
  enum Restart : Int32 { kContinuous = 0, kPerPage = 2, kPerSection = 3 };
  explicit FootnoteEndnoteProperties(bool endnotes)
      : kind(endnotes ? 1 : 0), number_format(endnotes ? 2 : 1), position(endnotes ? kDocumentEnd : kPageBottom) {}
  UInt8 kind;
  Int32 numbering_start = 1;
  UInt8 number_format;  // a list number format
  Int32 restart = kContinuous;
  Int32 position;
};

class DocumentSection : public iContentNode {
public:
  using iContentNode::iContentNode;
  ~DocumentSection() override;
  UInt64 ElementType() const override { return ElementKind::kSection; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  // which: 1 header, 2 footer; variant: 1 first, 2 even, 3 odd page.
  DocumentSection* GetOrCreateHeaderFooter(Int32 which, Int32 variant);
  DocumentSection* GetHeaderFooter(Int32 which, Int32 variant) const;
  void ShareHeadersFootersOf(const DocumentSection& other);

  LineNumbering* GetOrCreateLineNumbering();
  const LineNumbering* GetLineNumbering() const { return m_line_numbering.get(); }
  void RemoveLineNumbering() { m_line_numbering.reset(); }
  FootnoteEndnoteProperties* GetOrCreateFootnoteProperties();
  FootnoteEndnoteProperties* GetOrCreateEndnoteProperties();
  const FootnoteEndnoteProperties* GetFootnoteProperties() const { return m_footnote_properties.get(); }
  const FootnoteEndnoteProperties* GetEndnoteProperties() const { return m_endnote_properties.get(); }
  void RemoveFootnoteProperties() { m_footnote_properties.reset(); }
  void RemoveEndnoteProperties() { m_endnote_properties.reset(); }

  struct Column {
    Fwips width = 0;
    Fwips space_after = 0;
    bool separator = false;
  };
  std::vector<Column> columns;
  Int32 page_break_type = 1;
  Int32 vertical_justification = 1;
  // Columns run from right to left.
  bool right_to_left = false;
  std::string name;
  // The node's own borders are its page border: `border_area` 1 measures
  // their offsets from the page edge, anything else from the text area;
  // `border_rule` 1 shows them on the section's first page only, 2 on all
  // but its first, 3 on every page. Behind the page content when
  // `border_behind`.
  Int32 border_area = 0;
  Int32 border_rule = 3;
  bool border_behind = false;

private:
  std::shared_ptr<DocumentSection> m_header_footer[2][3];
  std::unique_ptr<LineNumbering> m_line_numbering;
  std::unique_ptr<FootnoteEndnoteProperties> m_footnote_properties;
  std::unique_ptr<FootnoteEndnoteProperties> m_endnote_properties;
};

class SimpleTextRun : public iContentElement {
public:
  SimpleTextRun(iContentNode* parent, StringRef text) : iContentElement(parent) { SetText(text); }
  UInt64 ElementType() const override { return ElementKind::kSimpleTextRun; }
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool IsText() const override { return true; }
  // False, with a finding, when the text is not valid UTF-8 (the setters
  // accept it as given).
  bool ValidateInto(std::vector<std::string>& findings, Int32 depth = 0) const override;

  void SetText(StringRef text);
  StringRef GetText() const { return StringRef(m_text.data(), static_cast<UInt32>(m_text.size())); }
  // A negative position counts from the end; positions past the end append.
  void InsertText(StringRef text, Int32 position);
  void EraseText(UInt32 position, UInt32 count);
  virtual StringRef GetLinkTarget() const { return StringRef(); }
  StyleRef<iTextStyle>& GetTextStyleRef() { return m_style; }
  const StyleRef<iTextStyle>& GetTextStyleRef() const { return m_style; }

protected:
  std::string m_text;
  StyleRef<iTextStyle> m_style;
};

class SimpleHyperLinkTextRun : public SimpleTextRun {
public:
  SimpleHyperLinkTextRun(iContentNode* parent, StringRef text, StringRef link)
      : SimpleTextRun(parent, text), m_link(link.Data() != nullptr ? link.Data() : "", link.Size()) {}
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  StringRef GetLinkTarget() const override { return StringRef(m_link.data(), static_cast<UInt32>(m_link.size())); }

private:
  std::string m_link;
};

class SimpleDynamicTextRun : public iContentElement {
public:
  SimpleDynamicTextRun(iContentNode* parent, DynamicContentType kind) : iContentElement(parent), m_kind(kind) {}
  UInt64 ElementType() const override { return ElementKind::kDynamicTextRun; }
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool IsText() const override { return true; }

  DynamicContentType GetKind() const { return m_kind; }
  void SetKind(DynamicContentType kind) { m_kind = kind; }
  UInt8 GetNumberFormat() const { return m_format; }
  void SetNumberFormat(UInt8 format) { m_format = format; }
  const std::string& GetText() const { return m_text; }
  void SetText(StringRef text) { m_text.assign(text.Data() != nullptr ? text.Data() : "", text.Size()); }
  // Prefix, inserted text, rest; a negative position counts from the end.
  void InsertText(StringRef text, Int32 position);
  void EraseText(UInt32 position, UInt32 count);
  // The text for a known page number: PageNum formats it, counts fall back to
  // the run's own text or "N".
  std::string ComputeText(Int32 page_number, Int32 total_pages, UInt8 default_format) const;
  // For a page reference, the key "@" + target id; the run's text is then
  // the fallback shown while the target's page is unknown.
  void SetLinkTarget(StringRef link) { m_link.assign(link.Data() != nullptr ? link.Data() : "", link.Size()); }
  StringRef GetLinkTarget() const { return StringRef(m_link.data(), static_cast<UInt32>(m_link.size())); }
  // A linked page reference is also a link to its target.
  void SetLinked(bool linked) { m_linked = linked; }
  bool IsLinked() const { return m_linked; }
  // The run's own text style; empty: the paragraph's.
  StyleRef<iTextStyle>& GetTextStyleRef() { return m_style; }
  const StyleRef<iTextStyle>& GetTextStyleRef() const { return m_style; }
  // Where a Callback run's text comes from; shared by the run's copies.
  void SetCallback(std::shared_ptr<const iDynamicTextCallback> callback) { m_callback = std::move(callback); }
  const std::shared_ptr<const iDynamicTextCallback>& GetCallback() const { return m_callback; }

private:
  std::shared_ptr<const iDynamicTextCallback> m_callback;
  DynamicContentType m_kind;
  UInt8 m_format = 0;
  bool m_linked = false;
  std::string m_text;
  std::string m_link;
  StyleRef<iTextStyle> m_style;
};

class SimpleSignal : public iContentElement {
public:
  SimpleSignal(iContentNode* parent, SignalType type) : iContentElement(parent), m_type(type) {}
  UInt64 ElementType() const override { return ElementKind::kSignal; }
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool IsPageBreak() const override { return m_type == SignalPageBreak; }
  bool IsColumnBreak() const override { return m_type == SignalColumnBreak; }
  SignalType GetType() const { return m_type; }

private:
  SignalType m_type;
};

class SimplePositionalTab : public iContentElement {
public:
  SimplePositionalTab(iContentNode* parent, Int32 alignment) : iContentElement(parent), m_alignment(alignment) {}
  UInt64 ElementType() const override { return ElementKind::kPositionalTab; }
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  Int32 GetAlignment() const { return m_alignment; }
  // A centre tab measured from the line's own start instead of the
  // paragraph's edge.
  bool GetRelativeToMargin() const { return m_relative_to_margin; }
  void SetRelativeToMargin(bool on) { m_relative_to_margin = on; }
  // The text repeated across the gap the tab leaves (may be empty).
  const std::string& GetLeader() const { return m_leader; }
  void SetLeader(StringRef leader) { m_leader = leader.ToStdString(); }

private:
  Int32 m_alignment;
  bool m_relative_to_margin = false;
  std::string m_leader;
};

// Page geometry of a section: sizes and margins in Fwips.
class SimpleSectionDescription {
public:
  Fwips margins[4] = {0, 0, 0, 0};  // left, top, right, bottom
  Fwips header_margin = 0;
  Fwips footer_margin = 0;
  Fwips page_width = 24480;
  Fwips page_height = 31680;
  Int32 first_page_number = static_cast<Int32>(0x80000000u);
  Int32 chapter_style = -1;
  // Between the chapter number and the page number: 0 "-", 1 ".", 2 ":",
  // 3 an em dash, 4 an en dash.
  UInt8 chapter_separator = 0;
  Fwips grid_char_space = 0;
  UInt8 page_number_format = 1;
  // Page clip values (left, top, right, bottom) in the order stored.
  Fwips clip[4] = {0, 0, 0, 0};
  // Headers and footers do not move the body area.
  bool body_area_fixed = false;

  // Points in, Fwips stored (x 40, ties to even, saturated).
  void SetMargins(double left, double top, double right, double bottom);
  void SetPageSize(double width, double height);
  // Only 0 to 9 are chapter levels.
  void SetChapterStyle(Int32 level) {
    if (level >= 0 && level <= 9) chapter_style = level;
  }
  // Lengths (187 to 190, 193) and numbers (191, 192) by property id; false
  // for other ids.
  bool SetProperty(UInt16 id, const PropertyValue& value);
  // The same by key name (that of `WriteProperties`), the chapter
  // separator's "ChapterSeparator" included.
  bool SetProperty(StringRef name, const PropertyValue& value);
  static constexpr const char* kChapterSeparatorKey = "ChapterSeparator";
  // The properties that differ from their defaults (all with `all`): the
  // margins as an object, then the lengths and numbers.
  void WriteProperties(KeyValueSerializerBase& w, bool all) const;
  double GetContentWidth() const { return (static_cast<double>(page_width) - margins[0] - margins[2]) * 0.025; }
  double GetContentHeight() const { return (static_cast<double>(page_height) - margins[1] - margins[3]) * 0.025; }
};


class SimpleList {
public:
  SimpleList(Int32 id, const StyleRef<iListStyle>& style) : m_id(id), m_style(style) {}
  Int32 GetId() const { return m_id; }
  const StyleRef<iListStyle>& GetListStyle() const { return m_style; }
  const std::vector<SimpleParagraph*>& GetMembers() const { return m_members; }
  void AddMember(SimpleParagraph* p);
  void RemoveMember(SimpleParagraph* p);
  void SetDirty() { m_dirty = true; }
  // Bullet levels without a pattern get the default bullet and its font.
  void ApplyDefaultBullets();
  // Labels every member in document order when something changed.
  void Renumber();

private:
  friend class SimpleParagraph;
  // Puts the members back into document order after moves.
  void SortMembers();
  Int32 m_id;
  StyleRef<iListStyle> m_style;
  std::vector<SimpleParagraph*> m_members;
  bool m_dirty = true;
  // Members numbered so far: an appended item only extends the numbering.
  size_t m_numbered = 0;
  std::vector<std::pair<Int32, bool>> m_counters;
  // The counts before tracked changes (with changes only).
  std::vector<std::pair<Int32, bool>> m_original;
  // Whether the counts so far were made with tracked changes.
  bool m_with_changes = false;
};

class SimpleListManager {
public:
  SimpleList* FindList(Int32 id);
  // A new list gets the highest id in use + 1, or 1.
  SimpleList* CreateList(const StyleRef<iListStyle>& style);
  SimpleList* CreateListWithId(Int32 id, const StyleRef<iListStyle>& style);
  void RemoveList(Int32 id);
  size_t GetListCount() const { return m_lists.size(); }

private:
  std::map<Int32, std::unique_ptr<SimpleList>> m_lists;
};

// Every operation of iFlowDocument and iResourceProvider is implemented here;
// none is marked as an override so that later operations can join the
// interfaces without touching these declarations.
class SimpleFlowDocument : public iFlowDocument, public iResourceProvider {
public:
  SimpleFlowDocument();
  ~SimpleFlowDocument();
  SimpleFlowDocument(const SimpleFlowDocument&) = delete;
  SimpleFlowDocument& operator=(const SimpleFlowDocument&) = delete;

  SlabAllocator& GetAllocator() { return m_alloc; }
  // Template fills: the allocator's position before the first fill and
  // after the last one, so that a refill can give back what the previous
  // fill allocated.
  std::vector<SlabAllocator::Checkpoint>& TemplateAllocCheckpoints() { return m_template_alloc_checkpoints; }
  FrugalStyleManager& GetStyleManager() { return *m_styles; }
  SimpleListManager& GetListManager();

  SimpleParagraph* NewParagraph();
  // Links a new paragraph after `after` (which must be in a node), or
  // creates it unlinked for a null `after`.
  SimpleParagraph* InsertParagraph(iContentElement* after);
  SimpleGroup* GetBody() { return m_body; }
  SimpleGroup* GetAuxiliaryGroup() { return m_aux; }
  DocumentSection* AddBodySection();
  DocumentSection* GetCurrentSection() { return m_current; }
  DocumentSection* GetTrailingSection() { return m_trailing; }
  DocumentSection* EnsureTrailingSection();

  // Inches in; stored in the default section description.
  void SetPageSize(double width, double height);
  void SetPageMargins(double left, double top, double right, double bottom);
  SimpleSectionDescription& GetDefaultSectionDescription() { return m_default_description; }

  void BeginWordProcessingMode() { m_mode = 1; }
  void EndWordProcessingMode() { if (m_mode == 1) m_mode = 0; }
  void BeginSpreadsheetMode() { m_mode = 2; }
  void EndSpreadsheetMode() { if (m_mode == 2) m_mode = 0; }
  void BeginPresentationMode() { m_mode = 3; }
  void EndPresentationMode() { if (m_mode == 3) m_mode = 0; }
  Int32 GetMode() const { return m_mode; }
  // Word documents: the compatibility version of the file (15 and above:
  // current rules; below: the older table and line rules).
  void SetCompatibilityVersion(Int32 version) { m_compat_version = version; }
  Int32 GetCompatibilityVersion() const { return m_compat_version; }
  // Word documents: the font size (points) that a character grid's cells
  // add their spacing to, that of the paragraph style named "Normal" in the
  // file; 0 when the document gives none.
  void SetGridBaseFontSize(double points) { m_grid_base_font_size = points; }
  double GetGridBaseFontSize() const { return m_grid_base_font_size; }
  // Justified lines that a line feed ends are stretched to the full length
  // as well (Word's rule; off, they are set like a paragraph's last line).
  void SetJustifyLinesBeforeLineFeeds(bool on) { m_justify_before_line_feeds = on; }
  bool GetJustifyLinesBeforeLineFeeds() const { return m_justify_before_line_feeds; }
  // Words are hyphenated at line ends where paragraphs allow it (on unless
  // a converter says otherwise: presentations and workbooks never hyphenate,
  // Word documents only when their settings ask for it). Soft hyphens in the
  // text are break points either way.
  void SetAutoHyphenation(bool on) { m_auto_hyphenation = on; }
  bool GetAutoHyphenation() const { return m_auto_hyphenation; }

  // Special note content of type 0 to 2 ("type >= 0 && type < 3").
  SimpleGroup* SpecialFootnoteContent(Int32 type);
  SimpleGroup* GetSpecialFootnoteContent(Int32 type) const;
  SimpleGroup* SpecialEndnoteContent(Int32 type);
  SimpleGroup* GetSpecialEndnoteContent(Int32 type) const;

  UInt32 NextUniqueId() { return m_next_unique_id++; }
  Int32 NextSequenceNumber() { return m_next_sequence++; }
  Int32 GetSequenceNumber() const { return m_next_sequence; }
  Int32 NextParagraphId() { return m_next_paragraph_id++; }
  // Reference targets share the paragraphs' numbers, so a link destination
  // never takes a heading's.
  Int32 NewReferenceTarget() { return NextParagraphId(); }
  UInt32 GetChangeCounter() const { return m_change_counter; }
  void NoteChange() { ++m_change_counter; }

  // Throws BadDocumentException "broken flow doc" with the findings.
  void Validate() const;
  std::vector<std::string> CollectFindings() const;
  // The text dump of the body, one element a line, indented by depth.
  std::string Dump() const;
  static void DumpTree(const iContentElement& root, std::string& out);
  // "Document" (the body's records with their "Children"), "Styles" (the
  // default and named styles) and "Resources" (each distinct paragraph and
  // text style once, named PStyle1, PStyle2, ... and TStyle1, ...). A tree
  // writer given as `w` decides where styles go (an inlining one writes them
  // in place); any other writer is wrapped in a TreeSerializer.
  void Serialize(KeyValueSerializerBase& w, UInt32 options) const;

  // A table without a parent, for the caller to insert.
  SimpleTable* NewTable();
  // Validates the tree, then makes a paginator writing into `output`.
  std::unique_ptr<SimplePagination> CreatePagination(const PaginationDescription& description,
                                                     iContentHandler& output, ConversionRunInfo* run_info);
  // Writes every page into `output`; false when the run failed (the run
  // information holds why).
  bool PaginateAll(const PaginationDescription& description, iContentHandler& output, ConversionRunInfo* run_info);
  bool PaginateAll(const SimpleSectionDescription& section, iContentHandler& output, ConversionRunInfo* run_info);
  // A text set on one line in a style (the default paragraph style when
  // null): its width and height in 1/40 pt. The last measurement is kept.
  struct TextExtent {
    Int32 width = 0;
    Int32 height = 0;
  };
  TextExtent EstimateTextSize(StringRef text, const iTextStyle* style = nullptr);
  // An element laid out outside any page in an area of the given size: its
  // extents and its margins (left, up, right, down; 1/40 pt).
  struct ElementExtent {
    PaddingX4 extent;
    PaddingX4 margins;
  };
  ElementExtent EstimateElementSize(const iContentElement& e, Int32 width = 0x3fffffff, Int32 height = 0x3fffffff);
  // The fonts the document's text asks for, what the installed and embedded
  // fonts answer and which characters they miss.
  std::shared_ptr<FontReport> CreateFontReport();
  // The document's tracked changes, made on first request (and registered
  // as a listener of the document then); the document owns them.
  SimpleTrackChangesManager& GetTrackChangesManager();
  SimpleTrackChangesManager* FindTrackChangesManager() const { return m_changes.get(); }
  // How tracked changes show when the document is laid out: 0 as the text
  // stands (the default), 2 with the changes marked (insertions in their
  // author's colour and underlined, deletions struck out).
  void SetTrackedChangeDisplayMode(Int32 mode) { m_tracked_display = mode; }
  Int32 GetTrackedChangeDisplayMode() const { return m_tracked_display; }
  // The document's review comments, made on first request; the document
  // owns them and destroys them before its content.
  SimpleCommentManager& GetCommentManager();
  SimpleCommentManager* FindCommentManager() const { return m_comments.get(); }
  // Where images that name a file or URL may be read from (nothing by
  // default): base folders, downloads, the byte cap (SimpleFloats.h).
  ImageReferencePolicy& GetImageReferencePolicy();

  template <typename T, typename... Args>
  T* New(Args&&... args) {
    void* place = m_alloc.Allocate(static_cast<UInt32>(sizeof(T)));
    return new (place) T(std::forward<Args>(args)...);
  }
  // Destroys a subtree without recursion (deep nesting stays safe).
  static void DestroyElement(iContentElement* e);

  // Document services (FlowDocumentServices.cpp).
  void SetDefaultLocale(StringRef locale);
  StringRef GetDefaultLocale() const;
  iParagraphStyle* GetDefaultParagraphStyle();
  std::shared_ptr<EmbeddedFont> AddEmbeddedFont(StringRef family, bool bold, bool italic, std::vector<UInt8> data);
  std::shared_ptr<EmbeddedFont> GetEmbeddedFont(StringRef family, bool bold, bool italic) const;
  void GetAllEmbeddedFonts(std::vector<EmbeddedFontEntry>& out) const;
  bool IsMissingFont(StringRef family, bool bold, bool italic) const;
  // The family a document names in place of `family` when that is not to
  // be had (a Word font table's alternative name); empty when none. Names
  // compare without case. The name returned lives as long as the document
  // (a family is given its substitute once).
  void SetFontSubstitute(StringRef family, StringRef substitute);
  StringRef GetFontSubstitute(StringRef family) const;
  bool HasFontSubstitutes() const;
  // Whether a family is installed; the font lookup passes the system's.
  using FamilyProbe = bool (*)(const std::string& family);
  // The name to ask for in place of `family` in one style: its substitute,
  // when the document does not carry the family in that style, the probe
  // does not find it and the substitute is carried or found; else empty.
  // Each family is probed once, when first asked for.
  StringRef ResolveFontSubstitute(StringRef family, bool bold, bool italic, FamilyProbe probe);
  // Tests: a probe used in place of the one the lookup passes.
  void SetFamilyProbe(FamilyProbe probe);
  // The family names registered under the key of (family, bold, italic).
  std::vector<std::string> GetEmbeddedFontFamilies(StringRef family, bool bold, bool italic) const;
  const EmbeddedFont* FindEmbeddedFont(StringRef family, bool bold, bool italic) const;
  void GetContentRoots(std::vector<iContentNode*>& out);
  void GetAllContentRoots(std::vector<iContentNode*>& out);
  void AddResourceListener(iResourceChangeListener* listener);
  void RemoveResourceListener(iResourceChangeListener* listener);
  void NotifyElementRemoved(iContentElement* element);
  void NotifyElementCopied(const iContentElement* source, iContentElement* copy);
  void NotifyResource(Int32 value);
  void SetNamedValue(StringRef name, StringRef value);
  bool LookupNamedValue(StringRef name, std::string& value) const;
  void SetDocumentName(StringRef name);
  StringRef GetDocumentName() const;
  iResourceProvider* GetResourceProvider() { return this; }
  const iResourceProvider* GetResourceProvider() const { return this; }
  iFlowDocument* GetDocument() { return this; }
  // Numbers of content roots outside the body: 1, 2, ... on first request
  // (one more than the highest in use); the body has none (null) and 0.
  std::shared_ptr<ContentRootRecord> GetNodeResource(iContentNode* node);
  std::shared_ptr<ContentRootRecord> GetResource(Int32 number) const;
  // -1 for a node with a parent or without a number, 0 for the body.
  Int32 GetNodeResourceNumber(const iContentNode* node) const;
  // A change-tracking test aid: marks `count` times an element of the body,
  // drawn from a generator seeded with seed + 1, as changed (0x0020).
  void FlagRandomElementsChanged(UInt32 seed, UInt32 count);

private:
  SlabAllocator m_alloc;
  std::unique_ptr<FrugalStyleManager> m_styles;
  std::unique_ptr<SimpleListManager> m_lists;
  std::unique_ptr<SimpleCommentManager> m_comments;
  std::unique_ptr<SimpleTrackChangesManager> m_changes;
  SimpleGroup* m_body = nullptr;
  SimpleGroup* m_aux = nullptr;
  SimpleGroup* m_special_footnotes[3] = {nullptr, nullptr, nullptr};
  SimpleGroup* m_special_endnotes[3] = {nullptr, nullptr, nullptr};
  DocumentSection* m_current = nullptr;
  DocumentSection* m_trailing = nullptr;
  SimpleSectionDescription m_default_description;
  UInt32 m_next_unique_id = 1;
  Int32 m_next_sequence = 0;
  Int32 m_next_paragraph_id = 1;
  UInt32 m_change_counter = 0;
  Int32 m_mode = 0;
  Int32 m_compat_version = 15;
  double m_grid_base_font_size = 0;
  bool m_justify_before_line_feeds = false;
  bool m_auto_hyphenation = true;
  Int32 m_tracked_display = 0;
  // The placement context of measurements, made on first use.
  std::unique_ptr<TextMeasurer> m_measurer;
  // Created on first use; shared_ptr so that its type stays in its .cpp.
  mutable std::shared_ptr<DocumentServices> m_services;
  std::shared_ptr<ImageReferencePolicy> m_image_policy;
  std::vector<SlabAllocator::Checkpoint> m_template_alloc_checkpoints;
  DocumentServices& Services() const;
  // Tells the listeners and forgets the element's content-root number.
  void ElementDestroyed(iContentElement* e);
};

// Pieces of the element records for element classes outside this file:
// the children of `node` as an array under `key` (the form of "Children",
// one level below the record being written); a node's style reference; the
// common tail (borders of nodes, then "Flags").
void WriteChildElements(const iContentNode& node, KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx,
                        StringRef key);
// One element with its children as a document record ("Document" holding
// "Children" with the element alone), styles in place, for an
// ElementDeserializer to read back into any node.
void SerializeElement(const iContentElement& e, KeyValueSerializerBase& w, UInt32 options);
void WriteNodeStyleRecord(const iContentNode& node, KeyValueSerializerBase& w, SerializeContext& ctx);
void WriteElementTail(const iContentElement& e, KeyValueSerializerBase& w, UInt32 options);
// A reference to `style` (of another document, maybe) for `doc`'s manager.
StyleRef<iParagraphStyle> CopyParagraphStyleFor(const StyleRef<iParagraphStyle>& style, SimpleFlowDocument& doc);

template <typename T, typename... Args>
T* iContentNode::Make(Args&&... args) {
  return m_doc->New<T>(std::forward<Args>(args)...);
}

}  // namespace Layout
}  // namespace kyv
