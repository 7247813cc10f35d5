#pragma once
// The common base of the Office converters: a flow-document provider that
// owns the flow document, the pagination description it is laid out with and
// the linkback, reads the display options once, and keeps the run log that
// the conversion's warnings go to. A converter builds its document item by
// item; the provider operations map onto the converter's full, partial and
// remaining conversions.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"
#include "Layout/FlowDocument/iFlowDocument.h"
#include "OOXML/LinkBackRecord.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}  // namespace XML
namespace OPC {
class PartContent;
}  // namespace OPC
namespace Layout {
class ConversionRunInfo;
class iContentNode;
class SimpleFlowDocument;
class PaginationDescription;
}  // namespace Layout
namespace OOXML {

class OfficeFileBase;
class OfficeToPDFOptions;

namespace FlowDocToWord {
// The record of which source elements flow elements came from, for writing a
// filled document back. An enabled one listens to the document: a copy made
// while filling (a repeated row, a template loop) is traced to the element it
// was first copied from and shares its source; removed elements are
// forgotten, and copies of a removed original count as new. A disabled one
// records nothing.
class Linkback : public Layout::iResourceChangeListener, public iLinkBackRecord {
public:
  Linkback(Layout::SimpleFlowDocument* document, bool enabled);
  ~Linkback() override;
  Linkback(const Linkback&) = delete;
  Linkback& operator=(const Linkback&) = delete;
  bool IsEnabled() const { return m_enabled; }
  void OnElementRemoved(Layout::iContentElement* element) override;
  void OnElementCopied(const Layout::iContentElement* source, Layout::iContentElement* copy) override;
  // The element a copy was first made from; the element itself when it is
  // no copy.
  const Layout::iContentElement* GetOriginal(const Layout::iContentElement* element) const;
  Layout::SimpleFlowDocument* GetDocument() const { return m_document; }

  // `element` was built from `source`; ignored when disabled, after
  // freezing, or for a null argument. The source tree must outlive the
  // record (the package keeps its parsed parts).
  void Link(const Layout::iContentElement* element, XML::ParserBranchBase* source);
  // `elements`, paragraphs that follow one another, were all built from
  // `source` (a block-level content control): the source is copied for
  // them only while every one of them is as it was; each keeps its own
  // link for when one of them changed. A later group led by the same
  // element (an enclosing control) replaces an earlier one.
  void LinkGroup(const std::vector<const Layout::iContentElement*>& elements, XML::ParserBranchBase* source);
  std::string GroupSourceXml(const Layout::iContentElement& first,
                             std::vector<const Layout::iContentElement*>& followers) const override;
  bool GroupShellXml(const Layout::iContentElement& first, std::vector<const Layout::iContentElement*>& followers,
                     std::string& open, std::string& close) const override;
  // What goes around the elements of a run-level group written anew.
  enum class InlineShell : UInt8 {
    kNone,            // nothing: they are written plainly
    kContentControl,  // the control, its properties as read
    kElement,         // the source's start and end tags (a simple field, a tracked change)
    kComplexField,    // the field's runs up to its separator, and its end
  };
  // `elements`, children of one paragraph that follow one another, were
  // built from `sources`, sibling elements of the source paragraph; the
  // first `open_count` of them (a complex field's) go before the elements
  // written anew, the last one after them. A later group led by the same
  // element replaces an earlier one.
  void LinkInline(const std::vector<const Layout::iContentElement*>& elements, std::vector<XML::ParserBranchBase*> sources,
                  InlineShell shell, size_t open_count = 0);
  bool InlineSourceXml(const Layout::iContentElement& first, size_t& count, std::string& copy, std::string& open,
                       std::string& close) const override;
  // `story`, a header or footer, was built from `root`, the document
  // element of its part; its whole content counts, not only its settings.
  void LinkStory(const Layout::iContentElement* story, XML::ParserBranchBase* root);
  // `root` is the document element of the part whose content is `content`.
  void NoteStoryPart(const XML::ParserBranchBase* root, const std::shared_ptr<OPC::PartContent>& content);
  // `background` is the document's w:background.
  void LinkBackground(XML::ParserBranchBase* background) {
    if (m_enabled && !m_frozen) m_background = background;
  }
  std::string BackgroundSourceXml() const override;
  // `source` made no flow element and goes just before `element`.
  void LinkLeading(const Layout::iContentElement* element, XML::ParserBranchBase* source);
  // The flow elements built from `source`, in the order they were linked.
  std::vector<const Layout::iContentElement*> ElementsOf(const XML::ParserBranchBase* source) const;

  // Called once the last item is built: the source tree is fixed from here,
  // and the elements are indexed. `source` is the content that owns the
  // tree; the record copies nothing once it is gone.
  void Freeze(const void* package, const void* body, const std::shared_ptr<OPC::PartContent>& source) {
    if (!m_enabled) return;
    m_package = package;
    m_body = body;
    m_source = source;
    m_frozen = true;
    IndexElements();
  }
  bool IsFrozen() const { return m_frozen; }
  // Walks the document once: notes the node that holds each linked element,
  // and how each linked element looks, so that a later change (a filled
  // value) is told from an element left as it was.
  void IndexElements();
  // The node holding a linked element when the document was indexed; null
  // when it is unknown or was no content node.
  const Layout::iContentNode* IndexedParent(const Layout::iContentElement* element) const;
  // The text element whose link has the key `key` (a hyperlink's target, a
  // linked page reference's "@" and target id) when the document was
  // indexed; of several, the last in document order. Null when none.
  const Layout::iContentElement* LinkedElement(StringRef key) const;

  // A copy shares its original's source; one whose paragraph identifiers
  // would repeat the original's has them left out.
  std::vector<std::string> LinkedSourceXml(const Layout::iContentElement& element) const override;
  std::vector<std::string> LeadingSourceXml(const Layout::iContentElement& element) const override;
  std::string SettingsSourceXml(const Layout::iContentElement& element) const override;
  std::string SourceHolderXml(const Layout::iContentElement& element) const override;
  bool SourcesAdjacent(const Layout::iContentElement& first, const Layout::iContentElement& second) const override;
  bool ReadsFrom(const OPC::PartContent* content) const override;
  bool StoryReadFrom(const Layout::iContentElement& story, const OPC::Part& part) const override;
  // Reference target `id` is the bookmark `name`; the first name given wins.
  void NoteAnchor(Int32 id, const std::string& name) {
    if (m_enabled) m_anchor_names.emplace(id, name);
  }
  std::string AnchorName(int id) const override {
    auto it = m_anchor_names.find(id);
    return it != m_anchor_names.end() ? it->second : std::string();
  }
  // Flow list `list_id` was made for numbering instance `num_id`.
  void NoteListNumbering(Int32 list_id, Int32 num_id) {
    if (m_enabled) m_list_numbering.emplace(list_id, num_id);
  }
  int ListNumbering(int list_id) const override {
    auto it = m_list_numbering.find(list_id);
    return m_enabled && it != m_list_numbering.end() ? it->second : 0;
  }
  // Paragraph style `style_id` numbers its paragraphs with instance
  // `num_id` (0: it takes numbering off) at `level`.
  void NoteStyleNumbering(const std::string& style_id, Int32 num_id, Int32 level) {
    if (m_enabled) m_style_numbering.emplace(style_id, std::make_pair(num_id, level));
  }
  bool StyleNumbering(const std::string& style_id, int& num_id, int& level) const override {
    auto it = m_style_numbering.find(style_id);
    if (!m_enabled || it == m_style_numbering.end()) return false;
    num_id = it->second.first;
    level = it->second.second;
    return true;
  }
  // The converter's section page settings; borrowed, they outlive the record.
  void SetSectionDescriptions(const Layout::PaginationDescription* pagination) { m_pagination = pagination; }
  const Layout::PaginationDescription* SectionDescriptions() const override {
    return m_enabled ? m_pagination : nullptr;
  }
  const void* StorySource(const Layout::iContentElement& story) const override;
  bool StoriesAlike(const Layout::iContentElement& a, const Layout::iContentElement& b) const override;

private:
  struct Entry {
    std::vector<XML::ParserBranchBase*> sources;
    std::vector<XML::ParserBranchBase*> leading;
    std::string look;      // the element's subtree as indexed
    std::string settings;  // its own settings as indexed
    std::string holder;    // a cell's row's settings as indexed
    bool indexed = false;
    bool story = false;  // a header or footer: its content is its look
  };
  struct Group {
    XML::ParserBranchBase* source = nullptr;
    std::vector<const Layout::iContentElement*> members;  // the first leads
    std::string look;                                     // their looks as indexed
    bool broken = false;                                  // a member went
    // A run-level group: its sources, and what surrounds it written anew.
    bool inline_group = false;
    std::vector<XML::ParserBranchBase*> sources;
    InlineShell shell = InlineShell::kNone;
    size_t open_count = 0;
  };
  static std::string GroupLook(const Group& group);
  const Entry* EntryOf(const Layout::iContentElement& element) const;
  // The one source of `element` while its own settings are as indexed.
  const XML::ParserBranchBase* SettingsSource(const Layout::iContentElement& element) const;

  Layout::SimpleFlowDocument* m_document;
  bool m_enabled;
  bool m_frozen = false;
  const void* m_package = nullptr;
  const void* m_body = nullptr;
  XML::ParserBranchBase* m_background = nullptr;
  // The body's background colour when the document was indexed: the
  // source background is copied only while it is unchanged.
  UInt32 m_indexed_background = 0;
  // Not owned: a write-back replaces the content, and the tree with it.
  std::weak_ptr<OPC::PartContent> m_source;
  // Copy to original, and original to its copies (so that an original's
  // removal unlinks them before its address can be reused).
  std::unordered_map<const Layout::iContentElement*, const Layout::iContentElement*> m_originals;
  std::unordered_map<const Layout::iContentElement*, std::vector<const Layout::iContentElement*>> m_copies;
  // Element to its sources, and source to the elements built from it.
  std::unordered_map<const Layout::iContentElement*, Entry> m_links;
  std::unordered_map<const XML::ParserBranchBase*, std::vector<const Layout::iContentElement*>> m_elements_of;
  // Groups by the element that leads them, and each member to its leader.
  std::unordered_map<const Layout::iContentElement*, Group> m_groups;
  std::unordered_map<const Layout::iContentElement*, const Layout::iContentElement*> m_member_of;
  std::map<const Layout::iContentElement*, const Layout::iContentNode*> m_parents;
  // Link key to the element holding it, and back (to forget removed ones).
  std::map<std::string, const Layout::iContentElement*, std::less<>> m_link_objects;
  std::unordered_map<const Layout::iContentElement*, std::string> m_link_keys;
  const Layout::PaginationDescription* m_pagination = nullptr;
  std::map<Int32, std::string> m_anchor_names;
  std::map<Int32, Int32> m_list_numbering;
  std::map<std::string, std::pair<Int32, Int32>> m_style_numbering;
  // The content of the part each story root was read from.
  std::unordered_map<const XML::ParserBranchBase*, std::weak_ptr<OPC::PartContent>> m_story_parts;
};
}  // namespace FlowDocToWord

class FlowConverterBase : public Layout::iFlowDocumentProvider {
public:
  // `options` (may be null: every option takes its default) and `run_info`
  // (may be null: warnings are only kept) are borrowed and outlive the
  // converter. `mode` 0 is a plain conversion; any other value enables the
  // linkback.
  FlowConverterBase(const OfficeToPDFOptions* options, Layout::ConversionRunInfo* run_info, Int32 mode = 0);
  ~FlowConverterBase() override;
  FlowConverterBase(const FlowConverterBase&) = delete;
  FlowConverterBase& operator=(const FlowConverterBase&) = delete;

  // ---- The provider interface over the converter's operations ----
  Layout::SimpleFlowDocument* GetCompleteFlowDoc() override { return GetFlowDoc(); }
  Layout::SimpleFlowDocument* GetInitialFlowDoc() override { return GetPartialFlowDoc(); }
  // Throws OOXMLException "m_flowdoc.get()" when there is no document.
  Layout::SimpleFlowDocument* GetRawFlowDoc() override;
  bool IsComplete() override { return IsFinished(); }
  Layout::PaginationDescription* GetPaginationDescription() override { return m_pagination.get(); }

  // ---- What a converter implements ----
  // The whole conversion; returns the document.
  virtual Layout::SimpleFlowDocument* GetFlowDoc() = 0;
  // The first part of an incremental conversion; the default converts all.
  virtual Layout::SimpleFlowDocument* GetPartialFlowDoc() { return GetFlowDoc(); }
  virtual bool IsFinished() = 0;
  // The next top-level item's flow node, or null when nothing more is built
  // now.
  virtual Layout::iContentNode* BuildItem() { return nullptr; }
  virtual void SetProviderContext(void* context) { m_provider_context = context; }
  void* GetProviderContext() const { return m_provider_context; }
  virtual void ProviderHook(Int32 value) { (void)value; }
  // The opened document the converter reads; throws when there is none.
  virtual OfficeFileBase* GetDocumentPackage() = 0;

  // ---- Options, read once at construction ----
  const OfficeToPDFOptions* GetOptions() const { return m_options; }
  bool DisplayChangeTracking() const { return m_display_change_tracking; }
  bool DisplayHiddenText() const { return m_display_hidden_text; }
  bool DisplayHiddenCells() const { return m_display_hidden_cells; }
  bool DisplayComments() const { return m_display_comments; }
  bool DisplaySpeakerNotes() const { return m_display_speaker_notes; }
  bool AnimationMode() const { return m_animation_mode; }
  // Whole numbers only: the option is truncated toward zero.
  double UpdateDynamicFields() const { return m_update_dynamic_fields; }
  Int32 GetConversionMode() const { return m_conversion_mode; }
  // The date the conversion shows for date fields; empty is today.
  const std::string& GetConversionDateText() const { return m_conversion_date_text; }
  void SetConversionDateText(std::string text) { m_conversion_date_text = std::move(text); }

  // ---- The run log ----
  Layout::ConversionRunInfo* GetRunInfo() const { return m_run_info; }
  // A warning for the run log; the same text is reported once.
  void Warn(const std::string& text);
  // A warning reported every time (counts of repeated events matter).
  void WarnAlways(const std::string& text);
  const std::vector<std::string>& GetWarnings() const { return m_warnings; }

  FlowDocToWord::Linkback& GetLinkback() { return *m_linkback; }

  // The flow-resource identifier that stands for a name (a part name, for
  // links to parts): drawn from the flow document on the first request, the
  // same on every later one.
  UInt32 GetIdForName(StringRef name);
  // The flow link of relationship `id` of the source part of the converted
  // document: the external target, "@" and the part's identifier, or empty.
  std::string ResolveRelationshipLink(StringRef source_part, StringRef id);

  // Objects the converter keeps alive for as long as it lives (the opened
  // file, the option set), released after the document.
  void KeepAlive(std::shared_ptr<void> owned) { m_kept.push_back(std::move(owned)); }

protected:
  Layout::SimpleFlowDocument* FlowDoc() const { return m_flowdoc.get(); }

  // Declared first so that what it holds outlives the document.
  std::vector<std::shared_ptr<void>> m_kept;
  std::unique_ptr<Layout::PaginationDescription> m_pagination;
  std::unique_ptr<Layout::SimpleFlowDocument> m_flowdoc;
  std::unique_ptr<FlowDocToWord::Linkback> m_linkback;

private:
  const OfficeToPDFOptions* m_options;
  Layout::ConversionRunInfo* m_run_info;
  Int32 m_conversion_mode;
  bool m_display_change_tracking = true;
  bool m_display_hidden_text = false;
  bool m_display_hidden_cells = false;
  bool m_display_comments = false;
  bool m_display_speaker_notes = false;
  bool m_animation_mode = false;
  double m_update_dynamic_fields = 0;
  std::string m_conversion_date_text;
  void* m_provider_context = nullptr;
  std::vector<std::string> m_warnings;
  std::map<std::string, UInt32, std::less<>> m_named_ids;
};

}  // namespace OOXML
}  // namespace kyv
