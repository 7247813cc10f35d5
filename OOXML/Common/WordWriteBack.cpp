#include "OOXML/Common/WordWriteBack.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Common/XMLUtils.h"
#include "Filters/FilterReader.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/SimpleCommentMarker.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/TableCellPadding.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Common/WordPropertyWriters.h"
#include "OOXML/Common/WordWriteBackFonts.h"
#include "OOXML/Common/WordWriteBackPictures.h"
#include "OOXML/Common/WordWriteBackNumbering.h"
#include "OOXML/FlowTableBuilder.h"
#include "OOXML/LinkBackRecord.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Base/PackageServices.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Copied source XML counts on the root declaring these.
static_assert(std::string_view(kWordNs) == kWrittenRootNamespaces[0][1] &&
              std::string_view(kRelNs) == kWrittenRootNamespaces[1][1]);
constexpr const char* kHeaderType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
constexpr const char* kFooterType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
constexpr const char* kHyperlinkType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
constexpr const char* kHeaderContent = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
constexpr const char* kFooterContent = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";

void Escape(std::string& out, StringRef text) {
  for (char c : text.ToStringView()) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab and line feed are not XML.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
}

std::string Twips(Int64 v) { return std::to_string(v); }
Int64 FwipsToTwips(Int32 fwips) { return static_cast<Int64>(std::nearbyint(fwips * 0.5)); }

// Relationship ids not known while a part's text is written stand as
// placeholders between two of these marks: a byte no XML text holds, so
// text copied from the document is never taken for one.
constexpr char kPlaceholderMark = '\x01';

std::string Placeholder(const char* kind, size_t number) {
  return kPlaceholderMark + std::string(kind) + std::to_string(number) + kPlaceholderMark;
}

// Placeholder, the relationship id it stands for.
using PlaceholderIds = std::map<std::string, std::string>;

// `xml` with each placeholder replaced by its id, in one pass; one without
// an id stays as it is.
std::string FillPlaceholders(const std::string& xml, const PlaceholderIds& ids) {
  std::string out;
  out.reserve(xml.size());
  size_t from = 0;
  for (size_t open = xml.find(kPlaceholderMark); open != std::string::npos;
       open = xml.find(kPlaceholderMark, from)) {
    const size_t close = xml.find(kPlaceholderMark, open + 1);
    if (close == std::string::npos) break;
    out.append(xml, from, open - from);
    const auto it = ids.find(xml.substr(open, close + 1 - open));
    if (it != ids.end()) out += it->second;
    else out.append(xml, open, close + 1 - open);
    from = close + 1;
  }
  out.append(xml, from, std::string::npos);
  return out;
}

// A header or footer part to add: its root text, found by relationship id.
// Links to outside the document written anew into one part: placeholder
// id, target.
using PendingLinks = std::vector<std::pair<std::string, std::string>>;

struct PendingPart {
  std::string name;
  bool header = true;
  std::string xml;
  std::string id;
  PendingLinks links;
};

// A paragraph style to add to the styles part: its id, base and the
// children of its w:pPr and w:rPr.
struct StyleDefinition {
  std::string name, based_on, paragraph, run;
  bool character = false;  // a character style: run properties only
};

// Puts `numbering` (a w:numPr) into the children of a w:pPr where the
// schema places it: after the style, keep and widow settings.
void InsertNumberingProperties(std::string& properties, const std::string& numbering);
std::vector<const Layout::SimpleTable*> TableChain(const Layout::SimpleTable& first);
std::string Attribute(StringRef text);
std::string SourceChild(const std::string& xml, const char* name);
std::string SourceChildAt(const std::string& xml, size_t at, std::string_view name);
// The width element `name` (w:tblW, w:tcW) for a flow width: a
// percentage in fiftieths of a percent, points in twips (both to the
// nearest, ties to even), anything else automatic.
std::string WriteWidth(const char* name, const Layout::WidthSpec& width);
// Where the content of `xml` starts when its root is the Word element
// `name`; npos otherwise.
size_t ContentStart(const std::string& xml, std::string_view name);
// The ids of the paragraph styles the styles part of `main` defines.
std::set<std::string> ParagraphStyleIds(OPC::Part& main);
// The ids of the styles of every type in the styles part's text.
std::set<std::string> StyleIds(const std::string& text);
OPC::Part* StylesPart(OPC::Part& main);

class Writer {
public:
  Writer(Layout::SimpleFlowDocument& doc, const Layout::PaginationDescription* pagination, OPC::Package& package,
         OPC::Part& main, const iLinkBackRecord* link_back)
      : m_doc(doc), m_pagination(pagination), m_package(package), m_main(main), m_link_back(link_back),
        m_numbering(doc, main, link_back) {
    m_pictures.SetReferencePolicy(&doc.GetImageReferencePolicy());
  }

  std::string Document();
  // The footnotes or endnotes part for the notes the document referred to,
  // with its separators; empty when there are none of the kind.
  // With `clear`, a part without notes still comes back with its
  // separators: the notes it held are gone with the body that named them.
  std::string Notes(bool endnotes, bool clear = false);
  // The comment parts; empty texts for parts not to write.
  struct CommentParts {
    std::string comments, extended, ids, extensible;
  };
  // Identifiers the package uses already: paragraph ids, durable ids.
  struct UsedIds {
    std::set<UInt32> paragraph, durable;
  };
  CommentParts WriteComments(const Layout::SimpleCommentManager& manager, const UsedIds& used);
  std::vector<PendingPart>& Parts() { return m_parts; }
  // Links to outside the document written anew into the main part, and
  // into the footnotes or endnotes part.
  const PendingLinks& Links() const { return m_links; }
  const PendingLinks& NoteLinks(bool endnotes) const { return m_note_links[endnotes ? 1 : 0]; }
  // Pictures written anew; their placeholders stand among the links.
  PictureWriter& Pictures() { return m_pictures; }
  bool OddAndEven() const { return m_odd_and_even; }
  bool HasBackground() const { return m_background; }
  // The numbering definitions that lists made in the flow need.
  const NumberingWriter& Numbering() const { return m_numbering; }
  // Named paragraph styles the paragraphs use, each base before the
  // styles derived from it.
  const std::vector<StyleDefinition>& ParagraphStyles() const { return m_styles; }
  // Notes `style` as the paragraph style `name` with its base chain: each
  // style's properties relative to its base (the named parent, else the
  // document's default paragraph style). A name the styles part has
  // already ends the chain; each name is noted once.
  void WriteParagraphStyle(const Layout::iParagraphStyle& style, const std::string& name);
  // The line numbers' text style as the paragraph style "LineNumber".
  void WriteLineNumberStyle(const Layout::LineNumbering& lines);

private:
  const Layout::SimpleSectionDescription& Description(const Layout::DocumentSection* s) const {
    if (m_pagination != nullptr) return m_pagination->GetSectionDescription(s);
    return m_doc.GetDefaultSectionDescription();
  }
  // With `end_properties`, the content is a section's: the properties go
  // into its last paragraph when that has content, else into one added.
  // `last_paragraph` receives where the last top-level w:p starts in `out`.
  void WriteSectionContent(const Layout::iContentNode& node, std::string& out, const std::string* end_properties,
                    size_t* last_paragraph = nullptr);
  void WriteParagraph(const Layout::SimpleParagraph& p, std::string& out, const std::string& section_properties);
  // Copies the source of a body element left as it was; false, writing
  // nothing, when there is none or it cannot stand in the new body.
  // With `section_properties`, the element is a paragraph that ends its
  // section and carries them.
  bool CopyFromSource(const Layout::iContentElement& e, std::string& out,
                      const std::string* section_properties = nullptr) const;
  void WriteLeadingSources(const Layout::iContentElement& e, std::string& out) const;
  // Gives source XML of `p` (the paragraph with `whole`, else its w:pPr)
  // the numbering instance planned for its item, in place of the one it
  // names; false when it cannot be told where that goes.
  bool Renumber(const Layout::SimpleParagraph& p, std::string& xml, bool whole) const;
  // Notes the bookmarks copied source XML names.
  void NoteBookmarks(const std::string& xml) const;
  // Leaves out of source XML about to be copied into a paragraph the
  // bookmarks whose names were written already (the paragraph's own, at
  // its start), with their ends.
  void DropWrittenBookmarks(std::string& xml) const;
  // The bookmark a link key "@" + id names; empty when it is no bookmark.
  std::string AnchorOf(StringRef key) const;
  // The bookmark name of reference target `id`: the one it was read with,
  // else, for a target of a paragraph that written links or page
  // references lead to (a rebuilt table of contents' headings), one made
  // for it; empty otherwise.
  std::string TargetName(Int32 id) const;
  // Walks the body once before it is written: makes the content made at
  // layout time (a rebuilt table of contents), and notes which targets
  // links lead to and which paragraphs hold them.
  void PrepareTargets();
  // The bookmarks made for the targets of `p` that have no name of their
  // own, each name once.
  std::string MadeBookmarks(const Layout::SimpleParagraph& p) const;
  // Writes a story (the body, a header, a note, a comment) into `out` with
  // `write`, with no table of contents open from another one; a table the
  // story leaves open ends in its last paragraph, or in one of its own.
  // Where that paragraph starts, npos when it was not added.
  size_t WriteStory(std::string& out, const std::function<void()>& write);
  // The content a dynamic element makes, made once.
  Layout::SimpleGroup* DynamicContent(const Layout::iContentElement& e);
  // The w:hyperlink start tag for a run linking to `key`; empty when the
  // link cannot be written (outside the main part, or to a place that is
  // no bookmark), and the run is then plain text.
  std::string HyperlinkOpen(StringRef key);
  // The HYPERLINK field code for a run linking to `key`; empty when the
  // link cannot be written, as for HyperlinkOpen.
  std::string LinkFieldCode(StringRef key) const;
  // Copies a chain of tables left as they were: each has its source and
  // they stood next to one another there, so readers join them as before.
  // A chain with a changed table is written anew as a whole, since its
  // grid is the union of all its tables'.
  bool CopyChainFromSource(const std::vector<const Layout::SimpleTable*>& chain, std::string& out) const;
  // The start of row `y` of a table written anew: with `single` (the table
  // is no part of a chain), the row keeps the properties of the source row
  // its cells came from.
  std::string RowOpen(const Layout::SimpleTable& t, UInt32 y, bool single) const;
  // Writes the start of a cell of a table written anew that is no part of
  // a chain: true when the cell was copied whole from its source, as it
  // was read; else `tc_pr` gives way to its source properties while they
  // are as they were read.
  bool CopyCellFromSource(const Layout::SimpleTableCell& cell, std::string& out, std::string& tc_pr) const;
  // With `chain_grid`, the grid is the chain's column widths in twips.
  // True when the table's source properties were copied.
  bool WriteTableOpen(const Layout::SimpleTable& t, std::string& out, const std::vector<Int64>* chain_grid = nullptr);
  std::string WriteSectionProperties(const Layout::DocumentSection& s);
  std::string WritePageBorders(const Layout::DocumentSection& s);
  // The section's header and footer references, each story written once;
  // `title_page` tells whether first pages have stories of their own.
  std::string WriteHeaderFooterReferences(const Layout::DocumentSection& s, bool& title_page);
  std::string CreateHeaderFooterPart(const Layout::DocumentSection& hf, bool header);
  // The part a header or footer left as it was was read from; null for a
  // story written anew.
  const OPC::Part* SourcePart(const Layout::DocumentSection* hf, bool header);
  // Two stories the reader built from one source that hold the same content
  // are one: one part, one reference.
  bool SameStory(const Layout::DocumentSection* a, const Layout::DocumentSection* b) const;
  // The source XML of a note left as it was, as a note of `id`; empty when
  // it is written anew.
  std::string CopiedNote(const Layout::SimpleReference& note, bool endnote, Int32 id) const;

  Layout::SimpleFlowDocument& m_doc;
  const Layout::PaginationDescription* m_pagination;
  OPC::Package& m_package;
  OPC::Part& m_main;
  const iLinkBackRecord* m_link_back;
  NumberingWriter m_numbering;
  // Sources are copied into the body only: header, note and comment parts
  // are new parts, whose relationships and identifiers differ.
  bool m_copy_sources = false;
  struct PendingNote {
    const Layout::SimpleReference* note;
    Int32 id;
    bool endnote;
  };
  std::vector<PendingNote> m_notes;
  Int32 m_footnote_counter = 0;
  Int32 m_endnote_counter = 0;
  std::vector<PendingPart> m_parts;
  PendingLinks m_links;
  PendingLinks m_note_links[2];
  // Where links go while a header, footer or note is written; null where
  // they cannot be written (comments).
  PendingLinks* m_part_links = nullptr;
  PictureWriter m_pictures;
  // Pictures are numbered across the whole document: the writer holds
  // each one's bytes by its placeholder until its part is made.
  size_t m_next_picture = 0;
  // Bookmark names the main part holds so far (escaped as written), and
  // the next id for one written anew, far above those documents use.
  mutable std::set<std::string> m_bookmarks;
  mutable Int64 m_next_bookmark = 900000000;
  std::map<const Layout::iContentElement*, std::shared_ptr<Layout::SimpleGroup>> m_dynamic_content;
  // Tables of contents a "{{TOC}}" marker began and no "{{TOC_END}}"
  // ended yet; a marker between blocks begins its field in the next
  // paragraph written.
  Int32 m_open_tocs = 0;
  bool m_toc_begins_next = false;
  // Block content controls written around their changed paragraphs: the
  // last paragraph of each, and what closes it.
  std::vector<std::pair<const Layout::iContentElement*, std::string>> m_block_shells;
  // Targets named by "@" links, and targets paragraphs hold.
  std::set<Int32> m_linked_targets, m_paragraph_targets;
  std::map<const Layout::DocumentSection*, std::string> m_written_parts;
  // A story's source part and the relationship that names it.
  std::map<const Layout::DocumentSection*, std::pair<const OPC::Part*, std::string>> m_source_parts;
  // Stories written anew, by the source they were built from.
  std::map<const void*, std::vector<const Layout::DocumentSection*>> m_written_of_source;
  // The story the last reference of each kind named: [header, footer][first, even, default].
  const Layout::DocumentSection* m_last_reference[2][3] = {};
  bool m_odd_and_even = false;
  bool m_background = false;
  std::vector<StyleDefinition> m_styles;
  std::set<std::string> m_style_names;
  std::optional<std::set<std::string>> m_present_styles;
  // Whether the styles part has a style of any type with the id
  // "LineNumber" (its own character style, as a rule).
  std::optional<bool> m_has_line_number_style;
  UInt32 m_next_part = 1;
};

bool Writer::CopyFromSource(const Layout::iContentElement& e, std::string& out,
                            const std::string* section_properties) const {
  if (m_link_back == nullptr || !m_copy_sources) return false;
  // What holds a list item renumbered for a restart is written anew
  // around it; the item itself is copied with its new instance.
  const auto* paragraph = dynamic_cast<const Layout::SimpleParagraph*>(&e);
  if (paragraph == nullptr && m_numbering.Renumbers(e)) return false;
  std::vector<std::string> sources = m_link_back->LinkedSourceXml(e);
  if (sources.empty()) return false;
  if (paragraph != nullptr && m_numbering.AssignedNum(*paragraph) != 0 &&
      (sources.size() != 1 || !Renumber(*paragraph, sources.front(), true)))
    return false;
  // A paragraph ending its section takes the section's properties written
  // now in place of the ones it was read with, in its own w:pPr.
  if (section_properties != nullptr) {
    if (sources.size() != 1) return false;
    std::string& xml = sources.front();
    const size_t properties = xml.find("<w:pPr>");
    const size_t properties_end = xml.find("</w:pPr>");
    const size_t at = xml.find("<w:sectPr");
    if (properties == std::string::npos || properties_end == std::string::npos || at == std::string::npos ||
        at < properties || at > properties_end || xml.find("<w:sectPr", at + 1) < properties_end)
      return false;
    const size_t tag_end = xml.find('>', at);
    size_t end = std::string::npos;
    if (tag_end != std::string::npos && xml[tag_end - 1] == '/') end = tag_end + 1;
    else if (const size_t close = xml.find("</w:sectPr>", at); close < properties_end) end = close + 11;
    if (end == std::string::npos || end > properties_end) return false;
    xml.replace(at, end - at, *section_properties);
    // What is left must name no other section.
    if (xml.find("sectPr", at + section_properties->size()) != std::string::npos ||
        xml.rfind("sectPr", at == 0 ? 0 : at - 1) != std::string::npos)
      return false;
  }
  // Section breaks, notes and comments are written afresh with their parts,
  // so a source naming them is not copied.
  static const char* const kRewritten[] = {"footnoteReference", "endnoteReference", "commentReference",
                                           "commentRangeStart", "commentRangeEnd"};
  for (const std::string& xml : sources) {
    for (const char* name : kRewritten)
      if (xml.find(name) != std::string::npos) return false;
    if (section_properties == nullptr && xml.find("sectPr") != std::string::npos) return false;
  }
  // A heading a rebuilt table of contents leads to takes the bookmark made
  // for it, after its properties. A source with no room for it is written
  // anew with it: nothing is noted as written before the copy is sure.
  size_t made_at = std::string::npos;
  if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(&e); p != nullptr && sources.size() == 1) {
    bool needs_bookmarks = false;
    for (const Int32 id : p->GetReferenceTargets())
      needs_bookmarks = needs_bookmarks || (m_link_back->AnchorName(id).empty() && !TargetName(id).empty());
    if (needs_bookmarks) {
      const std::string& xml = sources.front();
      made_at = ContentStart(xml, "p");
      if (made_at == std::string::npos) return false;
      made_at += SourceChildAt(xml, made_at, "pPr").size();
    }
  }
  for (const std::string& xml : sources) NoteBookmarks(xml);
  if (made_at != std::string::npos)
    sources.front().insert(made_at, MadeBookmarks(*static_cast<const Layout::SimpleParagraph*>(&e)));
  for (const std::string& xml : sources) out += xml;
  return true;
}

bool Writer::Renumber(const Layout::SimpleParagraph& p, std::string& xml, bool whole) const {
  const Int32 num = m_numbering.AssignedNum(p);
  if (num == 0) return true;
  const Layout::ListItemInfo* item = p.GetListItemInfo();
  const std::string numbering = "<w:numPr><w:ilvl w:val=\"" + std::to_string(std::clamp<Int32>(item->level, 0, 8)) +
                                "\"/><w:numId w:val=\"" + std::to_string(num) + "\"/></w:numPr>";
  size_t at = 0;
  if (whole) {
    at = ContentStart(xml, "p");
    if (at == std::string::npos) return false;
    if (SourceChildAt(xml, at, "pPr").empty()) {
      // Properties under another prefix are no place to add to.
      const size_t name_end = xml.find_first_of(" />", at);
      if (name_end != std::string::npos && name_end >= at + 4 && xml.compare(name_end - 4, 4, ":pPr") == 0) return false;
      xml.insert(at, "<w:pPr>" + numbering + "</w:pPr>");
      return true;
    }
  }
  const std::string properties = SourceChildAt(xml, at, "pPr");
  if (properties.empty()) return false;
  const size_t tag_end = Common::XMLTagEnd(properties, 0);
  if (tag_end == std::string::npos) return false;
  std::string children;
  if (properties[tag_end - 1] != '/') children = properties.substr(tag_end + 1, properties.size() - (tag_end + 1) - 8);
  // The numbering the properties state goes; the rest stays in its order.
  for (size_t i = 0; i < children.size();) {
    if (children[i] != '<') return false;
    size_t name_end = i + 1;
    while (name_end < children.size() && children[name_end] != ' ' && children[name_end] != '/' && children[name_end] != '>')
      ++name_end;
    const std::string name = children.substr(i + 1, name_end - i - 1);
    if (name.compare(0, 2, "w:") != 0) return false;
    const std::string child = SourceChildAt(children, i, name.substr(2));
    if (child.empty()) return false;
    if (name == "w:numPr") children.erase(i, child.size());
    else i += child.size();
  }
  InsertNumberingProperties(children, numbering);
  const std::string open = properties[tag_end - 1] == '/' ? properties.substr(0, tag_end - 1) + ">" : properties.substr(0, tag_end + 1);
  xml.replace(at, properties.size(), open + children + "</w:pPr>");
  return true;
}

void Writer::NoteBookmarks(const std::string& xml) const {
  static constexpr std::string_view kStart = "<w:bookmarkStart ";
  for (size_t at = xml.find(kStart); at != std::string::npos; at = xml.find(kStart, at + 1)) {
    const size_t end = xml.find('>', at);
    const size_t name = xml.find(" w:name=\"", at);
    if (name == std::string::npos || name > end) continue;
    const size_t from = name + 9, to = xml.find('"', from);
    if (to != std::string::npos) m_bookmarks.insert(xml.substr(from, to - from));
  }
}

void Writer::DropWrittenBookmarks(std::string& xml) const {
  static constexpr std::string_view kStart = "<w:bookmarkStart ", kEnd = "<w:bookmarkEnd ";
  const auto value = [&xml](size_t at, size_t end, std::string_view attribute) -> std::string {
    const size_t found = xml.find(attribute, at);
    if (found == std::string::npos || found > end) return std::string();
    const size_t from = found + attribute.size(), to = xml.find('"', from);
    return to == std::string::npos || to > end ? std::string() : xml.substr(from, to - from);
  };
  std::set<std::string> dropped;
  for (size_t at = xml.find(kStart); at != std::string::npos; at = xml.find(kStart, at)) {
    const size_t end = Common::XMLTagEnd(xml, at);
    if (end == std::string::npos) return;
    if (xml[end - 1] == '/' && m_bookmarks.count(value(at, end, " w:name=\"")) != 0) {
      dropped.insert(value(at, end, " w:id=\""));
      xml.erase(at, end + 1 - at);
    } else {
      at = end;
    }
  }
  if (dropped.empty()) return;
  for (size_t at = xml.find(kEnd); at != std::string::npos; at = xml.find(kEnd, at)) {
    const size_t end = Common::XMLTagEnd(xml, at);
    if (end == std::string::npos) return;
    if (xml[end - 1] == '/' && dropped.count(value(at, end, " w:id=\"")) != 0) xml.erase(at, end + 1 - at);
    else at = end;
  }
}

namespace {

// A kept table of contents between its markers is a field of that name,
// its entries the result.
constexpr const char* kTocBegin =
    "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">TOC</w:instrText></w:r>"
    "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
constexpr const char* kTocEnd = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";

// 1 for a marker beginning a table of contents, 2 for one ending it, 0
// for anything else.
int TocMarker(const Layout::iContentElement* e) {
  const auto* node = dynamic_cast<const Layout::SimpleCommentNode*>(e);
  if (node == nullptr) return 0;
  return node->GetText() == StringRef("{{TOC}}") ? 1 : node->GetText() == StringRef("{{TOC_END}}") ? 2 : 0;
}

}  // namespace

size_t Writer::WriteStory(std::string& out, const std::function<void()>& write) {
  const Int32 open_tocs = m_open_tocs;
  const bool toc_begins_next = m_toc_begins_next;
  m_open_tocs = 0;
  m_toc_begins_next = false;
  write();
  size_t added = std::string::npos;
  if (m_open_tocs > 0) {
    std::string ends;
    for (Int32 i = 0; i < m_open_tocs; ++i) ends += kTocEnd;
    if (out.size() >= 6 && out.compare(out.size() - 6, 6, "</w:p>") == 0) {
      out.insert(out.size() - 6, ends);
    } else {
      added = out.size();
      out += "<w:p>" + ends + "</w:p>";
    }
  }
  m_open_tocs = open_tocs;
  m_toc_begins_next = toc_begins_next;
  return added;
}

std::string Writer::AnchorOf(StringRef key) const {
  if (key.Size() < 2 || key.Data()[0] != '@') return std::string();
  Int32 id = 0;
  if (!StringRef(key.Data() + 1, key.Size() - 1).ToInt32(&id)) return std::string();
  return TargetName(id);
}

std::string Writer::TargetName(Int32 id) const {
  std::string name = m_link_back != nullptr ? m_link_back->AnchorName(id) : std::string();
  if (name.empty() && m_linked_targets.count(id) != 0 && m_paragraph_targets.count(id) != 0)
    name = "_Toc" + std::to_string(900000000LL + id);
  return name;
}

Layout::SimpleGroup* Writer::DynamicContent(const Layout::iContentElement& e) {
  auto known = m_dynamic_content.find(&e);
  if (known != m_dynamic_content.end()) return known->second.get();
  const auto* dynamic = static_cast<const Layout::SimpleDynamicContentElement*>(&e);
  std::shared_ptr<Layout::iDynamicContentCallback> callback = dynamic->GetCallback();
  std::shared_ptr<Layout::SimpleGroup> group;
  if (callback) {
    group.reset(m_doc.New<Layout::SimpleGroup>(nullptr, &m_doc),
                [](Layout::SimpleGroup* g) { Layout::SimpleFlowDocument::DestroyElement(g); });
    callback->CreateContent(*group);
  }
  return m_dynamic_content.emplace(&e, std::move(group)).first->second.get();
}

void Writer::PrepareTargets() {
  const auto note_key = [this](StringRef key) {
    Int32 id = 0;
    if (key.Size() >= 2 && key.Data()[0] == '@' && StringRef(key.Data() + 1, key.Size() - 1).ToInt32(&id))
      m_linked_targets.insert(id);
  };
  std::vector<const Layout::iContentElement*> work{m_doc.GetBody()};
  while (!work.empty()) {
    const Layout::iContentElement* e = work.back();
    work.pop_back();
    if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(e))
      m_paragraph_targets.insert(p->GetReferenceTargets().begin(), p->GetReferenceTargets().end());
    if (const auto* run = dynamic_cast<const Layout::SimpleTextRun*>(e)) note_key(run->GetLinkTarget());
    else if (const auto* page = dynamic_cast<const Layout::SimpleDynamicTextRun*>(e)) note_key(page->GetLinkTarget());
    const Layout::iContentNode* node = e->AsContentNode();
    if (Layout::IsA(e, Layout::ElementKind::kDynamicContentElement)) node = DynamicContent(*e);
    if (node == nullptr) continue;
    for (const Layout::iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling()) work.push_back(c);
  }
}

std::string Writer::MadeBookmarks(const Layout::SimpleParagraph& p) const {
  std::string out;
  for (const Int32 id : p.GetReferenceTargets()) {
    if (m_link_back != nullptr && !m_link_back->AnchorName(id).empty()) continue;
    const std::string name = TargetName(id);
    if (name.empty() || !m_bookmarks.insert(Attribute(StringRef(name))).second) continue;
    const std::string n = std::to_string(m_next_bookmark++);
    out += "<w:bookmarkStart w:id=\"" + n + "\" w:name=\"" + Attribute(StringRef(name)) + "\"/><w:bookmarkEnd w:id=\"" + n +
           "\"/>";
  }
  return out;
}

std::string Writer::HyperlinkOpen(StringRef key) {
  PendingLinks* links = m_copy_sources ? &m_links : m_part_links;
  if (links == nullptr || key.IsEmpty()) return std::string();
  if (key.Data()[0] == '@') {
    const std::string name = AnchorOf(key);
    return name.empty() ? std::string() : "<w:hyperlink w:anchor=\"" + Attribute(StringRef(name)) + "\">";
  }
  links->push_back({Placeholder("ln", links->size() + 1), key.ToStdString()});
  return "<w:hyperlink r:id=\"" + links->back().first + "\">";
}

std::string Writer::LinkFieldCode(StringRef key) const {
  if (key.IsEmpty() || (!m_copy_sources && m_part_links == nullptr)) return std::string();
  // Field codes know no escapes: a quote in a target is percent-encoded,
  // as in an address.
  const auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) out += c == '"' ? std::string("%22") : std::string(1, c);
    return out + "\"";
  };
  if (key.Data()[0] == '@') {
    const std::string name = AnchorOf(key);
    return name.empty() ? std::string() : "HYPERLINK \\l " + quoted(name);
  }
  return "HYPERLINK " + quoted(key.ToStringView());
}

bool Writer::CopyChainFromSource(const std::vector<const Layout::SimpleTable*>& chain, std::string& out) const {
  if (m_link_back == nullptr || !m_copy_sources || chain.empty()) return false;
  for (size_t i = 1; i < chain.size(); ++i)
    if (!m_link_back->SourcesAdjacent(*chain[i - 1], *chain[i])) return false;
  std::string copied;
  for (const Layout::SimpleTable* t : chain)
    if (!CopyFromSource(*t, copied)) return false;
  out += copied;
  return true;
}

void Writer::WriteLeadingSources(const Layout::iContentElement& e, std::string& out) const {
  if (m_link_back == nullptr || !m_copy_sources) return;
  for (const std::string& xml : m_link_back->LeadingSourceXml(e)) {
    NoteBookmarks(xml);
    out += xml;
  }
}

void Writer::WriteParagraph(const Layout::SimpleParagraph& p, std::string& out, const std::string& section_properties) {
  out += "<w:p>";
  std::string properties;
  // A paragraph whose text was filled but whose own settings (style, list,
  // level) are as they were read keeps its source properties: its
  // numbering, spacing and the rest the flow does not hold.
  std::string source_properties;
  if (section_properties.empty() && m_copy_sources && m_link_back != nullptr) {
    const std::string source = m_link_back->SettingsSourceXml(p);
    const size_t at = ContentStart(source, "p");
    if (at != std::string::npos) source_properties = SourceChildAt(source, at, "pPr");
    if (source_properties.find("sectPr") != std::string::npos) source_properties.clear();
    if (!source_properties.empty() && !Renumber(p, source_properties, false)) source_properties.clear();
  }
  if (!source_properties.empty()) {
    out += source_properties;
  } else if (const Layout::iParagraphStyle* style = p.GetStyleReference().Resolve()) {
    const Layout::iParagraphStyle* base = m_doc.GetDefaultParagraphStyle();
    // A named style is written to the styles part and named; w:pStyle
    // leads the properties.
    const std::string name = base != style ? style->GetName().ToStdString() : std::string();
    if (!name.empty()) {
      WriteParagraphStyle(*style, name);
      properties = "<w:pStyle w:val=\"";
      Escape(properties, StringRef(name));
      properties += "\"/>";
    }
    if (base != nullptr && base != style) properties += WriteParagraphProperties(*style, *base);
  }
  // A list item written anew names its numbering instance, unless its
  // style gives it; copied source properties hold their own.
  if (source_properties.empty()) {
    const Layout::iParagraphStyle* style = p.GetStyleReference().Resolve();
    InsertNumberingProperties(properties,
                              m_numbering.NumberingProperties(p, style != nullptr ? style->GetName().ToStdString() : std::string()));
  }
  properties += section_properties;
  if (source_properties.empty() && !properties.empty()) out += "<w:pPr>" + properties + "</w:pPr>";
  // The bookmarks the paragraph was read with, so that links and page
  // references to them still find them; a name copied already stays once.
  if (m_copy_sources)
    for (const Int32 id : p.GetReferenceTargets()) {
      const std::string name = TargetName(id);
      if (name.empty() || !m_bookmarks.insert(Attribute(StringRef(name))).second) continue;
      const std::string n = std::to_string(m_next_bookmark++);
      out += "<w:bookmarkStart w:id=\"" + n + "\" w:name=\"" + Attribute(StringRef(name)) + "\"/><w:bookmarkEnd w:id=\"" +
             n + "\"/>";
    }
  if (m_toc_begins_next) {
    out += kTocBegin;
    m_toc_begins_next = false;
    ++m_open_tocs;
  }
  std::string run;
  // The run properties of the text gathered in `run`: where its run's
  // style differs from the paragraph's.
  std::string run_properties;
  const auto flush = [&]() {
    if (run.empty()) return;
    out += "<w:r>" + run_properties + "<w:t xml:space=\"preserve\">";
    Escape(out, run);
    out += "</w:t></w:r>";
    run.clear();
  };
  const auto text = [&](const std::string& t) {
    for (size_t i = 0; i < t.size(); ++i) {
      const char c = t[i];
      if (c == '\t') flush(), out += "<w:r>" + run_properties + "<w:tab/></w:r>";
      else if (c == '\n' || c == '\v') flush(), out += "<w:r>" + run_properties + "<w:br/></w:r>";
      else if (c == '\f') flush(), out += "<w:r><w:br w:type=\"page\"/></w:r>";
      // Optional and non-breaking hyphens are the elements they were read
      // from.
      else if (t.compare(i, 2, "\xC2\xAD") == 0) flush(), out += "<w:r>" + run_properties + "<w:softHyphen/></w:r>", ++i;
      else if (t.compare(i, 3, "\xE2\x80\x91") == 0)
        flush(), out += "<w:r>" + run_properties + "<w:noBreakHyphen/></w:r>", i += 2;
      else run += c;
    }
  };
  const Layout::iTextStyle* paragraph_style = p.GetStyleReference().Resolve();
  if (paragraph_style == nullptr) paragraph_style = m_doc.GetDefaultParagraphStyle();
  // Tracked changes read from the document written around their content
  // now, and how many of them are deletions.
  size_t change_shells = 0, deletion_shells = 0;
  const auto properties_of = [&](const Layout::iContentElement* c) -> std::string {
    const auto* r = dynamic_cast<const Layout::SimpleTextRun*>(c);
    const Layout::iTextStyle* style = r != nullptr ? r->GetTextStyleRef().Resolve() : nullptr;
    if (style == nullptr || paragraph_style == nullptr || style == paragraph_style) return std::string();
    std::string differences = WriteRunPropertyDifferences(*style, *paragraph_style);
    // The strike a shown deletion is read with marks it on the page: as a
    // property of its runs, a rejected deletion would stay struck.
    if (deletion_shells > 0)
      if (const size_t at = differences.find("<w:strike/>"); at != std::string::npos) differences.erase(at, 11);
    return differences.empty() ? std::string() : "<w:rPr>" + differences + "</w:rPr>";
  };
  // Runs whose formatting differs from the paragraph's are written one by
  // one, each with its own properties.
  const auto set_properties = [&](const Layout::iContentElement* c) {
    std::string next = properties_of(c);
    if (next != run_properties) flush(), run_properties = std::move(next);
  };
  // The page-number field a dynamic run stands for; null for other runs.
  const auto page_field = [](const Layout::iContentElement* c) -> const char* {
    const auto* dynamic = dynamic_cast<const Layout::SimpleDynamicTextRun*>(c);
    if (dynamic == nullptr) return nullptr;
    switch (dynamic->GetKind()) {
      case Layout::PageNum: return " PAGE ";
      case Layout::TotalNumPages: return " NUMPAGES ";
      case Layout::SectionTotalNumPages: return " SECTIONPAGES ";
      default: return nullptr;
    }
  };
  // A page reference's bookmark; empty for other runs, or when its target
  // is no bookmark of the document.
  const auto page_reference = [this](const Layout::iContentElement* c) -> std::string {
    const auto* dynamic = dynamic_cast<const Layout::SimpleDynamicTextRun*>(c);
    if (dynamic == nullptr || dynamic->GetKind() != Layout::ReferencePageNum) return std::string();
    return AnchorOf(dynamic->GetLinkTarget());
  };
  const auto linked = [](const Layout::iContentElement* c) {
    const auto* run = dynamic_cast<const Layout::SimpleTextRun*>(c);
    return run != nullptr && !run->GetLinkTarget().IsEmpty();
  };
  // A drawing left as it was read is written as it was, in a run of its
  // own; empty for other children.
  const auto drawing_source = [this](const Layout::iContentElement* c) -> std::string {
    if (!m_copy_sources || m_link_back == nullptr || dynamic_cast<const Layout::SimpleTextRun*>(c) != nullptr)
      return std::string();
    const std::vector<std::string> sources = m_link_back->LinkedSourceXml(*c);
    if (sources.size() != 1) return std::string();
    for (const char* root : {"<w:drawing", "<w:pict", "<w:object", "<mc:AlternateContent"})
      if (sources.front().compare(0, std::strlen(root), root) == 0) return sources.front();
    return std::string();
  };
  const auto floating_picture = [](const Layout::iContentElement* c) {
    const auto* box = dynamic_cast<const Layout::SimpleFloatingBox*>(c);
    return box != nullptr && PictureWriter::OnlyPicture(*box) != nullptr;
  };
  // The run-level group a child leads (a content control, a field): its
  // source while it is as it was read, else what goes around it.
  struct InlineGroup {
    size_t count = 0;
    std::string copy, open, close;
  };
  const auto inline_group = [this](const Layout::iContentElement* c, InlineGroup& g) {
    if (!m_copy_sources || m_link_back == nullptr || !m_link_back->InlineSourceXml(*c, g.count, g.copy, g.open, g.close))
      return false;
    // Notes and comments are numbered anew with their parts: a source
    // naming them is written anew, inside its control or field.
    for (const char* name : {"footnoteReference", "endnoteReference", "commentReference", "commentRangeStart",
                             "commentRangeEnd", "sectPr"})
      if (g.copy.find(name) != std::string::npos) g.copy.clear();
    return g.count > 0;
  };
  // Notes, page numbers, links, positional tabs, drawings, content
  // controls and fields break the paragraph's text into the runs around
  // them.
  // Text the flow marks deleted; a deletion read from the document is
  // written with its own record, around its content.
  const Layout::SimpleTrackChangesManager* changes = m_doc.FindTrackChangesManager();
  if (changes != nullptr && !changes->HasChanges()) changes = nullptr;
  const auto deletion_of = [changes](const Layout::iContentElement* c) -> const Layout::iTrackedChange* {
    const Layout::iTrackedChange* d = changes != nullptr ? changes->GetDeletion(c) : nullptr;
    return d != nullptr && d->GetType() == Layout::kChangeDeletion ? d : nullptr;
  };
  // Insertions and moves the flow marks: the change and the element that
  // records it (a move's origin is deleted text, its destination inserted).
  struct MarkedChange {
    const Layout::iTrackedChange* change = nullptr;
    const char* element = nullptr;
    bool deleted = false;
  };
  const auto other_change_of = [changes](const Layout::iContentElement* c) {
    MarkedChange m;
    if (changes == nullptr) return m;
    if (const Layout::iTrackedChange* d = changes->GetDeletion(c); d != nullptr && d->GetType() == Layout::kChangeMovedAway)
      return MarkedChange{d, "w:moveFrom", true};
    if (const Layout::iTrackedChange* i = changes->GetInsertion(c)) {
      if (i->GetType() == Layout::kChangeInsertion) return MarkedChange{i, "w:ins", false};
      if (i->GetType() == Layout::kChangeMovedHere) return MarkedChange{i, "w:moveTo", false};
    }
    return m;
  };
  bool has_notes = false;
  InlineGroup probe;
  for (const Layout::iContentElement* c = p.FirstChild(); c != nullptr; c = c->GetNextSibling())
    has_notes = has_notes || inline_group(c, probe) || TocMarker(c) != 0 ||
                Layout::IsA(c, Layout::ElementKind::kReference) || page_field(c) != nullptr ||
                dynamic_cast<const Layout::SimplePositionalTab*>(c) != nullptr || linked(c) ||
                !page_reference(c).empty() || !properties_of(c).empty() || !drawing_source(c).empty() ||
                Layout::IsA(c, Layout::ElementKind::kImage) || floating_picture(c) || deletion_of(c) != nullptr ||
                other_change_of(c).change != nullptr ||
                (Layout::IsA(c, Layout::ElementKind::kSignal) &&
                 static_cast<const Layout::SimpleSignal*>(c)->GetType() == Layout::SignalColumnBreak);
  // Controls and fields written anew around their content, closed after
  // their last element.
  struct OpenShell {
    const Layout::iContentElement* last;
    std::string close;
    // A deletion's text written anew is deleted text: from here on in
    // `out`, its w:t become w:delText.
    size_t from = std::string::npos;
    // A tracked change holds runs only: links in it are fields.
    bool change = false;
  };
  std::vector<OpenShell> shells;
  // The text written into `out` from `from` on becomes deleted text.
  const auto as_deleted = [&out](size_t from) {
    std::string deleted = out.substr(from);
    out.resize(from);
    static const std::pair<const char*, const char*> kDeleted[] = {
        {"<w:t>", "<w:delText>"}, {"<w:t ", "<w:delText "}, {"</w:t>", "</w:delText>"},
        {"<w:instrText", "<w:delInstrText"}, {"</w:instrText>", "</w:delInstrText>"}};
    for (size_t at = 0; at < deleted.size(); ++at) {
      if (deleted[at] != '<') continue;
      for (const auto& [plain, replacement] : kDeleted)
        if (deleted.compare(at, std::strlen(plain), plain) == 0) {
          deleted.replace(at, std::strlen(plain), replacement);
          break;
        }
    }
    out += deleted;
  };
  const auto close_shells = [&](const Layout::iContentElement* c) {
    while (!shells.empty() && shells.back().last == c) {
      flush();
      if (const size_t from = shells.back().from; from != std::string::npos) as_deleted(from), --deletion_shells;
      if (shells.back().change) --change_shells;
      out += shells.back().close;
      shells.pop_back();
    }
  };
  if (!has_notes) {
    text(p.GetPlainText());
  } else {
    for (const Layout::iContentElement* c = p.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
      if (InlineGroup g; inline_group(c, g)) {
        const Layout::iContentElement* last = c;
        for (size_t i = 1; i < g.count && last->GetNextSibling() != nullptr; ++i) last = last->GetNextSibling();
        if (!g.copy.empty()) {
          flush();
          DropWrittenBookmarks(g.copy);
          NoteBookmarks(g.copy);
          out += g.copy;
          c = last;
          close_shells(c);
          continue;
        }
        if (!g.open.empty()) {
          flush();
          out += g.open;
          const bool deletion = g.close == "</w:del>" || g.close == "</w:moveFrom>";
          const bool change = deletion || g.close == "</w:ins>" || g.close == "</w:moveTo>";
          shells.push_back({last, std::move(g.close), deletion ? out.size() : std::string::npos, change});
          deletion_shells += deletion ? 1 : 0;
          change_shells += change ? 1 : 0;
        }
      }
      if (const int marker = TocMarker(c)) {
        flush();
        if (marker == 1) {
          out += kTocBegin;
          ++m_open_tocs;
        } else if (m_open_tocs > 0) {
          out += kTocEnd;
          --m_open_tocs;
        }
      } else if (const std::string drawing = drawing_source(c); !drawing.empty()) {
        flush();
        NoteBookmarks(drawing);
        out += "<w:r>" + drawing + "</w:r>";
      } else if (const auto* qr = dynamic_cast<const Layout::SimpleImage*>(c); qr != nullptr && qr->HasQRCode()) {
        // A QR code is the DISPLAYBARCODE field it was read from, or stands
        // for: readers that compute the field draw it from its code, the
        // others show its symbol, the result.
        flush();
        const std::string code = BarcodeFieldCode(*qr);
        if (!code.empty()) {
          out += "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> ";
          Escape(out, StringRef(code));
          out += " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
          if (PendingLinks* links = m_copy_sources ? &m_links : m_part_links) {
            std::vector<UInt8> png;
            try {
              png = BarcodePicture(*qr);
            } catch (const Common::Exception&) {
              png.clear();  // the field stays, without a result
            }
            if (!png.empty()) {
              std::shared_ptr<Layout::SimpleImage> symbol(m_doc.New<Layout::SimpleImage>(nullptr, &m_doc),
                                                          [](Layout::SimpleImage* i) { Layout::SimpleFlowDocument::DestroyElement(i); });
              symbol->SetOwnedData(std::make_shared<const std::vector<UInt8>>(std::move(png)));
              symbol->SetWidth(qr->GetWidth());
              symbol->SetHeight(qr->GetHeight());
              const std::string id = Placeholder("im", ++m_next_picture);
              const std::string drawing = m_pictures.Inline(*symbol, id);
              if (!drawing.empty()) {
                links->push_back({id, std::string()});
                out += "<w:r>" + drawing + "</w:r>";
              }
            }
          }
          out += "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
        }
      } else if (Layout::IsA(c, Layout::ElementKind::kImage) || floating_picture(c)) {
        // A picture the source did not hold, inline or floating: its part
        // is made with the relationships of the part it goes into.
        flush();
        if (PendingLinks* links = m_copy_sources ? &m_links : m_part_links) {
          const std::string id = Placeholder("im", ++m_next_picture);
          const auto* image = dynamic_cast<const Layout::SimpleImage*>(c);
          const auto* box = dynamic_cast<const Layout::SimpleFloatingBox*>(c);
          const std::string drawing =
              image != nullptr ? m_pictures.Inline(*image, id) : box != nullptr ? m_pictures.Anchor(*box, id) : std::string();
          if (!drawing.empty()) {
            links->push_back({id, std::string()});
            out += "<w:r>" + drawing + "</w:r>";
          }
        }
      } else if (const auto* note = dynamic_cast<const Layout::SimpleReference*>(c)) {
        flush();
        const bool endnote = note->GetNoteType() == Layout::SimpleReference::kEndnote;
        const Int32 id = ++(endnote ? m_endnote_counter : m_footnote_counter);
        out += std::string("<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:") +
               (endnote ? "endnoteReference" : "footnoteReference") + " w:id=\"" + std::to_string(id) + "\"/></w:r>";
        m_notes.push_back({note, id, endnote});
      } else if (const auto* t = dynamic_cast<const Layout::SimpleTextRun*>(c)) {
        set_properties(c);
        // Inside a tracked change a link is the field it is read from.
        const std::string code = change_shells > 0 ? LinkFieldCode(t->GetLinkTarget()) : std::string();
        const std::string open = change_shells > 0 ? std::string() : HyperlinkOpen(t->GetLinkTarget());
        if (!open.empty()) flush(), out += open;
        if (!code.empty()) {
          flush();
          out += "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> ";
          Escape(out, StringRef(code));
          out += " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
        }
        // A deletion made in the flow gets its record here, inside the
        // link (a deletion holds runs only).
        MarkedChange marked;
        if (const Layout::iTrackedChange* deletion = deletion_of(c)) marked = {deletion, "w:del", true};
        else marked = other_change_of(c);
        // A change the source's own record holds already is not repeated.
        for (const OpenShell& shell : shells)
          if (shell.from != std::string::npos || (shell.change && !marked.deleted)) marked.change = nullptr;
        size_t deleted_from = std::string::npos;
        if (marked.change != nullptr) {
          flush();
          const Layout::iAuthor* author = marked.change->GetAuthor();
          out += std::string("<") + marked.element + " w:id=\"" + std::to_string(m_next_bookmark++) + "\" w:author=\"" +
                 Attribute(author != nullptr ? author->GetName() : StringRef()) + "\"";
          // The readers' placeholder date (1) is no date.
          if (marked.change->GetDate() > 1) out += " w:date=\"" + FormatUtcTimestamp(marked.change->GetDate()) + "\"";
          out += ">";
          deleted_from = out.size();
        }
        text(t->GetText().ToStdString());
        if (marked.change != nullptr) {
          flush();
          if (marked.deleted) as_deleted(deleted_from);
          out += std::string("</") + marked.element + ">";
        }
        if (!open.empty()) flush(), out += "</w:hyperlink>";
        if (!code.empty()) flush(), out += "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
      } else if (const auto* ptab = dynamic_cast<const Layout::SimplePositionalTab*>(c)) {
        flush();
        const Int32 a = ptab->GetAlignment();
        const std::string& l = ptab->GetLeader();
        out += std::string("<w:r><w:ptab w:relativeTo=\"") + (ptab->GetRelativeToMargin() ? "margin" : "indent") +
               "\" w:alignment=\"" + (a == 2 ? "center" : a == 3 ? "right" : "left") + "\" w:leader=\"" +
               (l == "." ? "dot" : l == "-" ? "hyphen" : l == "_" ? "underscore" : "none") + "\"/></w:r>";
      } else if (const std::string bookmark = page_reference(c); !bookmark.empty()) {
        // The page of a bookmark stays a field; its text until readers
        // update it is the run's.
        flush();
        const std::string& shown = dynamic_cast<const Layout::SimpleDynamicTextRun*>(c)->GetText();
        out += "<w:fldSimple w:instr=\" PAGEREF " + Attribute(StringRef(bookmark)) + " \\h \"><w:r><w:t>";
        Escape(out, shown);
        out += "</w:t></w:r></w:fldSimple>";
      } else if (const char* field = page_field(c)) {
        // Written as the field, so that readers number their own pages;
        // the text shown until then is the run's, else 1.
        flush();
        const std::string& shown = dynamic_cast<const Layout::SimpleDynamicTextRun*>(c)->GetText();
        out += std::string("<w:fldSimple w:instr=\"") + field + "\"><w:r><w:t>";
        Escape(out, shown.empty() ? std::string("1") : shown);
        out += "</w:t></w:r></w:fldSimple>";
      } else if (const auto* dynamic = dynamic_cast<const Layout::SimpleDynamicTextRun*>(c)) {
        text(std::string(dynamic->GetText()));
      } else if (const auto* signal = dynamic_cast<const Layout::SimpleSignal*>(c)) {
        switch (signal->GetType()) {
          case Layout::SignalTab: text("\t"); break;
          case Layout::SignalNewLine: text("\n"); break;
          case Layout::SignalPageBreak: text("\f"); break;
          case Layout::SignalColumnBreak:
            flush();
            out += "<w:r>" + run_properties + "<w:br w:type=\"column\"/></w:r>";
            break;
          // The note separators of a separator story.
          case Layout::SignalSeparator:
            flush();
            out += "<w:r><w:separator/></w:r>";
            break;
          case Layout::SignalContinuationSeparator:
            flush();
            out += "<w:r><w:continuationSeparator/></w:r>";
            break;
          default: break;
        }
      }
      close_shells(c);
    }
  }
  flush();
  for (; !shells.empty(); shells.pop_back()) out += shells.back().close;
  out += "</w:p>";
}

// Cell margins in points, sides 0 left, 1 top, 2 right, 3 bottom.
using CellMarginSet = std::array<double, 4>;

// The border room the table builder gave each side (1/40 point).
using BorderRoom = std::array<Int32, 4>;

// `room`: the table builder's border room in the cell, taken off each side.
CellMarginSet MarginsOf(const Layout::SimpleTable& t, const Layout::SimpleTableCell* cell, const BorderRoom& room) {
  Int32 pad[4];
  Layout::CellPadding(t, cell, pad);
  CellMarginSet m;
  for (Int32 side = 0; side < 4; ++side) m[side] = std::max(0.0, pad[side] / 40.0 - room[side] * 0.025);
  return m;
}

CellMarginSet MarginsOf(const Layout::SimpleTable& t, const Layout::SimpleTableCell* cell) {
  return MarginsOf(t, cell, cell != nullptr ? CellBorderRoom(t, cell->GetColumn(), cell->GetRow()) : BorderRoom{});
}

std::string MarginChildren(const CellMarginSet& m, const CellMarginSet* reference) {
  static const std::pair<Int32, const char*> kSides[] = {{1, "top"}, {0, "left"}, {3, "bottom"}, {2, "right"}};
  std::string out;
  for (const auto& [side, name] : kSides) {
    if (reference != nullptr ? m[side] == (*reference)[side] : m[side] == 0) continue;
    out += std::string("<w:") + name + " w:w=\"" + Twips(PointsToTwips(m[side])) + "\"/>";
  }
  return out;
}

// The content of a table's w:tblPr. The first cell's margins are the
// table's; the other cells state how theirs differ.
std::string WriteTableProperties(const Layout::SimpleTable& t) {
  std::string out = WriteWidth("tblW", t.PreferredWidth());
  // 1 left (the default), 2 centred, 3 right; only a left table is indented.
  const UInt8 justification = t.TableStyle().HorizontalJustification();
  if (justification == 2 || justification == 3)
    out += std::string("<w:jc w:val=\"") + (justification == 2 ? "center" : "right") + "\"/>";
  // Readers double the stated spacing: it is each cell's share of the gap.
  if (const double spacing = t.TableStyle().CellSpacing(); spacing > 0 && std::isfinite(spacing))
    out += "<w:tblCellSpacing w:w=\"" + Twips(PointsToTwips(spacing / 2)) + "\" w:type=\"dxa\"/>";
  if (const double indent = t.TableStyle().Indent(); justification <= 1 && indent != 0 && std::isfinite(indent))
    out += "<w:tblInd w:w=\"" + Twips(PointsToTwips(indent)) + "\" w:type=\"dxa\"/>";
  const std::string borders = WriteTableBorders(t.TableStyle());
  if (!borders.empty()) out += "<w:tblBorders>" + borders + "</w:tblBorders>";
  out += "<w:tblLayout w:type=\"autofit\"/>";
  if (const Layout::SimpleTableCell* first = t.ValidCell(t.ConstCell(0, 0))) {
    const std::string margins = WriteCellMargins(t, first, nullptr);
    if (!margins.empty()) out += "<w:tblCellMar>" + margins + "</w:tblCellMar>";
  }
  return out;
}

// The content of the w:tcPr of a cell in the row it starts: `grid` the
// grid columns it spans, `reference` the margins of the Word table's first
// cell (none without one), `room` the builder's border room in it.
std::string WriteCellProperties(const Layout::SimpleTable& t, const Layout::SimpleTableCell& cell, UInt32 grid,
                                const CellMarginSet* reference, const BorderRoom& room) {
  std::string out;
  if (grid > 1) out += "<w:gridSpan w:val=\"" + std::to_string(grid) + "\"/>";
  if (cell.GetVerticalSpan() > 1) out += "<w:vMerge w:val=\"restart\"/>";
  const std::string margins = MarginChildren(MarginsOf(t, &cell, room), reference);
  if (!margins.empty()) out += "<w:tcMar>" + margins + "</w:tcMar>";
  return out;
}

// The tables written into one Word table with `first`: it and the tables
// that follow it with nothing between, as long as every column of each has
// a width in points (the grid is the union of their edges). Each table is
// looked at once: the chain's tables are not asked again.
bool HasColumnWidths(const Layout::SimpleTable& t) {
  if (t.NumColumns() == 0) return false;
  for (UInt32 x = 0; x < t.NumColumns(); ++x)
    if (t.ColumnWidth(x).kind != 2 || t.ColumnWidth(x).value <= 0) return false;
  return true;
}

std::vector<const Layout::SimpleTable*> TableChain(const Layout::SimpleTable& first) {
  std::vector<const Layout::SimpleTable*> chain{&first};
  if (!HasColumnWidths(first)) return chain;
  for (const Layout::iContentElement* e = first.GetNextSibling(); e != nullptr; e = e->GetNextSibling()) {
    const auto* t = dynamic_cast<const Layout::SimpleTable*>(e);
    if (t == nullptr || !HasColumnWidths(*t)) break;
    chain.push_back(t);
  }
  return chain;
}


std::string Writer::RowOpen(const Layout::SimpleTable& t, UInt32 y, bool single) const {
  // The row's own properties: it cannot split, its height, a repeated
  // header. A height in points is twips by 20; exact when fixed.
  const auto own = [&t, y]() -> std::string {
    const Layout::SimpleTableRow* r = t.Row(y);
    if (r == nullptr) return "<w:tr>";
    std::string p;
    if (r->HasRowFlag(Layout::SimpleTableRow::CantSplitRow)) p += "<w:cantSplit/>";
    const double h = r->GetHeight();
    if (h > 0 && std::isfinite(h) && h != t.DefaultRowHeight())
      p += "<w:trHeight w:val=\"" + std::to_string(PointsToTwips(h)) + "\" w:hRule=\"" +
           (r->HasRowFlag(Layout::SimpleTableRow::FixedHeight) ? "exact" : "atLeast") + "\"/>";
    if (r->HasRowFlag(Layout::SimpleTableRow::IsRepeatedHeader)) p += "<w:tblHeader/>";
    return p.empty() ? std::string("<w:tr>") : "<w:tr><w:trPr>" + p + "</w:trPr>";
  };
  if (!single || !m_copy_sources || m_link_back == nullptr) return own();
  std::string row;
  for (UInt32 x = 0; x < t.NumColumns(); ++x) {
    const Layout::SimpleTableCell* cell = t.ConstCell(x, y);
    if (cell == nullptr || t.IsDefaultCell(cell) || cell->GetRow() != y) continue;
    // Cells standing in for the source's skipped grid columns are written
    // as cells: the source's skips would count them twice.
    if (cell->IsSpacer()) return own();
    if (row.empty()) row = m_link_back->SourceHolderXml(*cell);
  }
  const size_t at = ContentStart(row, "tr");
  if (at == std::string::npos) return own();
  std::string kept = SourceChildAt(row, at, "tblPrEx");
  kept += SourceChildAt(row, at + kept.size(), "trPr");
  return "<w:tr>" + kept;
}

bool Writer::CopyCellFromSource(const Layout::SimpleTableCell& cell, std::string& out, std::string& tc_pr) const {
  if (!m_copy_sources || m_link_back == nullptr) return false;
  if (CopyFromSource(cell, out)) return true;
  const std::string source = m_link_back->SettingsSourceXml(cell);
  const size_t at = ContentStart(source, "tc");
  if (at == std::string::npos) return false;
  const std::string own = SourceChildAt(source, at, "tcPr");
  if (!own.empty()) tc_pr = own;
  return false;
}

bool Writer::WriteTableOpen(const Layout::SimpleTable& t, std::string& out, const std::vector<Int64>* chain_grid) {
  // A filled table whose columns are as they were read keeps its source
  // properties and grid: its style, widths and look.
  if (chain_grid == nullptr && m_copy_sources && m_link_back != nullptr) {
    const std::string source = m_link_back->SettingsSourceXml(t);
    const size_t start = ContentStart(source, "tbl");
    if (start != std::string::npos) {
      const std::string properties = SourceChildAt(source, start, "tblPr");
      const std::string grid =
          properties.empty() ? std::string() : SourceChildAt(source, start + properties.size(), "tblGrid");
      if (!grid.empty()) {
        out += "<w:tbl>" + properties + grid;
        return true;
      }
    }
  }
  out += "<w:tbl><w:tblPr>" + WriteTableProperties(t) + "</w:tblPr><w:tblGrid>";
  if (chain_grid != nullptr) {
    for (Int64 width : *chain_grid) out += "<w:gridCol w:w=\"" + Twips(width) + "\"/>";
    out += "</w:tblGrid>";
    return false;
  }
  for (UInt32 x = 0; x < t.NumColumns(); ++x) {
    const Layout::WidthSpec w = t.ColumnWidth(x);
    out += w.kind == 2 ? "<w:gridCol w:w=\"" + Twips(PointsToTwips(w.value)) + "\"/>" : std::string("<w:gridCol/>");
  }
  out += "</w:tblGrid>";
  return false;
}

// Nodes are walked with an explicit stack: documents nest tables in cells
// without bound, and a deep one must not exhaust the call stack.
void Writer::WriteSectionContent(const Layout::iContentNode& root, std::string& out, const std::string* end_properties,
                          size_t* last_paragraph) {
  struct Frame {
    const Layout::iContentElement* next;  // the next child to write
    std::string close;                    // written when the children end
    bool needs_paragraph = false;         // a cell must end in a paragraph
    bool last_was_paragraph = false;
    // Table frames walk the grid instead of children.
    const Layout::SimpleTable* table = nullptr;
    UInt32 x = 0, y = 0;
    // In a chain of tables written as one Word table: the chain's grid
    // column at each of this table's column edges, the borders its rows
    // carry, and whether this table ends the w:tbl.
    std::vector<UInt32> edges;
    std::string row_exceptions;
    bool closes = true;
    // The margins of the cell whose margins are the Word table's (the
    // first cell of the chain's first table), which the cells compare
    // theirs with; none without such a cell.
    std::optional<CellMarginSet> reference_margins;
    // The border room over the row being written (unspaced tables).
    BorderRoom row_room{};
  };
  // The grid columns a cell from column `x` spanning `span` covers.
  const auto grid_span = [](const Frame& f, UInt32 x, UInt32 span) -> UInt32 {
    if (f.edges.empty()) return span;
    const UInt32 end = std::min<UInt32>(x + span, static_cast<UInt32>(f.edges.size() - 1));
    return f.edges[end] > f.edges[x] ? f.edges[end] - f.edges[x] : 1;
  };
  std::vector<Frame> stack;
  Frame top;
  top.next = root.FirstChild();
  stack.push_back(std::move(top));
  const Layout::iContentElement* last_top = root.LastChild();
  bool section_end_written = false;

  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.table != nullptr) {
      const Layout::SimpleTable& t = *f.table;
      if (f.y >= t.NumRows()) {
        if (f.closes) out += "</w:tbl>";
        stack.pop_back();
        if (!stack.empty()) stack.back().last_was_paragraph = false;
        continue;
      }
      if (f.x == 0) {
        out += RowOpen(t, f.y, f.edges.empty()) + f.row_exceptions;
        f.row_room = t.TableStyle().CellSpacing() > 0 ? BorderRoom{} : CellBorderRoom(t, 0, f.y);
      }
      if (f.x >= t.NumColumns()) {
        out += "</w:tr>";
        f.x = 0;
        ++f.y;
        continue;
      }
      const UInt32 x = f.x, y = f.y;
      Layout::SimpleTableCell* cell = t.ConstCell(x, y);
      if (cell == nullptr || t.IsDefaultCell(cell)) {
        const UInt32 g = grid_span(f, x, 1);
        out += g > 1 ? "<w:tc><w:tcPr><w:gridSpan w:val=\"" + std::to_string(g) + "\"/></w:tcPr><w:p/></w:tc>"
                     : std::string("<w:tc><w:p/></w:tc>");
        ++f.x;
        continue;
      }
      const UInt32 span = std::max<UInt32>(1, cell->GetHorizontalSpan());
      f.x = cell->GetColumn() + span;
      if (f.x <= x) f.x = x + 1;
      // A cell's own width, where it has one (a merged cell's is its span's).
      std::string tc_w;
      if (f.edges.empty()) {
        const Layout::WidthSpec width = cell->GetPreferredWidth();
        if (width.kind == 1 || width.kind == 2) tc_w = WriteWidth("tcW", width);
      }
      const UInt32 grid = grid_span(f, x, f.x - x);
      if (cell->GetRow() != y) {
        out += "<w:tc><w:tcPr>" + tc_w +
               (grid > 1 ? "<w:gridSpan w:val=\"" + std::to_string(grid) + "\"/>" : std::string()) +
               "<w:vMerge/></w:tcPr><w:p/></w:tc>";
        continue;
      }
      const BorderRoom room = t.TableStyle().CellSpacing() > 0 ? CellBorderRoom(t, x, y) : f.row_room;
      std::string tc_pr = "<w:tcPr>" + tc_w +
                          WriteCellProperties(t, *cell, grid, f.reference_margins ? &*f.reference_margins : nullptr, room) +
                          "</w:tcPr>";
      // Over the table's own grid, a cell as it was read is its source.
      if (f.edges.empty() && CopyCellFromSource(*cell, out, tc_pr)) continue;
      out += "<w:tc>";
      if (tc_pr != "<w:tcPr></w:tcPr>") out += tc_pr;
      Frame child;
      child.next = cell->FirstChild();
      child.close = "</w:tc>";
      child.needs_paragraph = true;
      stack.push_back(std::move(child));
      continue;
    }
    if (f.next == nullptr) {
      if (f.needs_paragraph && !f.last_was_paragraph) out += "<w:p/>";
      out += f.close;
      // A group's content ends its holder's as it ends; a cell's does not
      // reach past the cell.
      const bool ended_in_paragraph = f.close.empty() && f.last_was_paragraph;
      stack.pop_back();
      if (!stack.empty()) stack.back().last_was_paragraph = ended_in_paragraph;
      continue;
    }
    const Layout::iContentElement* e = f.next;
    f.next = e->GetNextSibling();
    if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(e)) {
      // A content control's paragraphs, standing together as they were
      // read, are the control again.
      bool leading_written = false;
      if (stack.size() == 1 && m_link_back != nullptr && m_copy_sources) {
        std::vector<const Layout::iContentElement*> covered;
        const std::string group = m_link_back->GroupSourceXml(*e, covered);
        const Layout::iContentElement* after = e->GetNextSibling();
        bool together = !group.empty();
        for (const Layout::iContentElement* c : covered) {
          if (!together || after != c) {
            together = false;
            break;
          }
          after = after->GetNextSibling();
        }
        // Section properties cannot go into a control; what is written
        // afresh with its own part cannot be copied.
        const Layout::iContentElement* last = covered.empty() ? e : covered.back();
        if (together && end_properties != nullptr && last == last_top) together = false;
        for (const char* name : {"footnoteReference", "endnoteReference", "commentReference", "commentRangeStart",
                                 "commentRangeEnd", "sectPr"})
          together = together && group.find(name) == std::string::npos;
        together = together && !m_numbering.Renumbers(*e);
        for (const Layout::iContentElement* c : covered) together = together && !m_numbering.Renumbers(*c);
        if (together) {
          WriteLeadingSources(*e, out);
          NoteBookmarks(group);
          out += group;
          f.next = after;
          f.last_was_paragraph = true;
          continue;
        }
        // A control whose paragraphs changed stays around them: its
        // properties, then each paragraph copied or written anew.
        std::string open, close;
        if (group.empty() && m_link_back->GroupShellXml(*e, covered, open, close)) {
          const Layout::iContentElement* next = e->GetNextSibling();
          bool standing = true;
          for (const Layout::iContentElement* c : covered) {
            standing = standing && next == c;
            if (next != nullptr) next = next->GetNextSibling();
          }
          const Layout::iContentElement* last = covered.empty() ? e : covered.back();
          if (standing && !(end_properties != nullptr && last == last_top)) {
            WriteLeadingSources(*e, out);
            leading_written = true;
            out += open;
            m_block_shells.emplace_back(last, std::move(close));
          }
        }
      }
      // A section that ends in a paragraph carries its properties there,
      // as Word's own section-ending paragraph (empty as a rule) does.
      const bool carries = stack.size() == 1 && e == last_top && end_properties != nullptr;
      if (stack.size() == 1 && !leading_written) WriteLeadingSources(*e, out);
      if (stack.size() == 1 && last_paragraph != nullptr) *last_paragraph = out.size();
      // Paragraphs of cells are linked too: copied while as they were read.
      // One that begins a table of contents is written anew with its field.
      if (m_toc_begins_next || !CopyFromSource(*e, out, carries ? end_properties : nullptr))
        WriteParagraph(*p, out, carries ? *end_properties : std::string());
      if (stack.size() == 1 && !m_block_shells.empty() && m_block_shells.back().first == e) {
        out += m_block_shells.back().second;
        m_block_shells.pop_back();
      }
      section_end_written = section_end_written || carries;
      f.last_was_paragraph = true;
    } else if (const auto* t = dynamic_cast<const Layout::SimpleTable*>(e)) {
      f.last_was_paragraph = false;
      if (stack.size() == 1) WriteLeadingSources(*e, out);
      std::vector<const Layout::SimpleTable*> chain = TableChain(*t);
      if (CopyChainFromSource(chain, out)) {
        f.next = chain.back()->GetNextSibling();
        continue;
      }
      const Layout::SimpleTableCell* first_cell = t->ValidCell(t->ConstCell(0, 0));
      std::optional<CellMarginSet> reference;
      if (first_cell != nullptr) reference = MarginsOf(*t, first_cell);
      if (chain.size() < 2) {
        // The source properties state the table's own margins, which the
        // cells then differ from.
        if (WriteTableOpen(*t, out)) reference = MarginsOf(*t, nullptr);
        Frame table;
        table.table = t;
        table.reference_margins = reference;
        stack.push_back(std::move(table));
        continue;
      }
      // Tables that follow one another directly are one table to Word
      // readers: they are written as one, over the union of their column
      // edges, each later table's borders in its rows' exceptions.
      f.next = chain.back()->GetNextSibling();
      const TableChainGrid grid(chain);
      WriteTableOpen(*t, out, &grid.grid);
      for (size_t i = chain.size(); i-- > 0;) {
        Frame table;
        table.table = chain[i];
        table.closes = i + 1 == chain.size();
        table.edges = grid.Edges(i);
        table.reference_margins = reference;
        if (i > 0) {
          const std::string borders = WriteTableBorders(chain[i]->TableStyle());
          table.row_exceptions = "<w:tblPrEx>" + (borders.empty() ? std::string("<w:tblBorders/>")
                                                                   : "<w:tblBorders>" + borders + "</w:tblBorders>") +
                                 "</w:tblPrEx>";
        }
        stack.push_back(std::move(table));
      }
    } else if (const int marker = TocMarker(e)) {
      // Markers between blocks: the field begins in the next paragraph and
      // ends in the last one written, or in a paragraph of its own.
      if (marker == 1) {
        m_toc_begins_next = true;
      } else if (m_toc_begins_next) {
        m_toc_begins_next = false;  // nothing between the markers
      } else if (m_open_tocs > 0) {
        --m_open_tocs;
        const size_t end = out.size() >= 6 ? out.size() - 6 : std::string::npos;
        if (f.last_was_paragraph && end != std::string::npos && out.compare(end, 6, "</w:p>") == 0) out.insert(end, kTocEnd);
        else out += std::string("<w:p>") + kTocEnd + "</w:p>";
      }
    } else if (Layout::IsA(e, Layout::ElementKind::kDynamicContentElement)) {
      // Content made at layout time (a rebuilt table of contents) is made
      // now into a group of its own, and written as the group's content.
      if (Layout::SimpleGroup* content = DynamicContent(*e)) {
        Frame child;
        child.next = content->FirstChild();
        child.last_was_paragraph = f.last_was_paragraph;
        stack.push_back(std::move(child));
      }
    } else if (const Layout::iContentNode* node = e->AsContentNode()) {
      // Groups, boxes and other containers are written element by element.
      Frame child;
      child.next = node->FirstChild();
      child.last_was_paragraph = f.last_was_paragraph;
      stack.push_back(std::move(child));
    }
  }
  if (end_properties != nullptr && !section_end_written)
    out += "<w:p><w:pPr>" + *end_properties + "</w:pPr></w:p>";
}

const OPC::Part* Writer::SourcePart(const Layout::DocumentSection* hf, bool header) {
  if (hf == nullptr || m_link_back == nullptr) return nullptr;
  auto known = m_source_parts.find(hf);
  if (known != m_source_parts.end()) return known->second.first;
  std::pair<const OPC::Part*, std::string> found{nullptr, std::string()};
  const OPC::Relationships* rels = m_main.GetRelationshipsIfAny();
  const StringRef type(header ? "/header" : "/footer");
  if (rels != nullptr)
    for (const OPC::Relationships::Rel& rel : rels->FindAll(OPC::Relationships::Query::ByTypeSuffix(type))) {
      if (rel.IsExternal()) continue;
      const OPC::Part* part = rels->GetTargetPart(rel);
      if (part != nullptr && m_link_back->StoryReadFrom(*hf, *part)) {
        found = {part, rel.GetId().ToStdString()};
        break;
      }
    }
  return m_source_parts.emplace(hf, std::move(found)).first->second.first;
}

bool Writer::SameStory(const Layout::DocumentSection* a, const Layout::DocumentSection* b) const {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || m_link_back == nullptr) return false;
  const void* source = m_link_back->StorySource(*a);
  return source != nullptr && source == m_link_back->StorySource(*b) && m_link_back->StoriesAlike(*a, *b);
}

std::string Writer::CreateHeaderFooterPart(const Layout::DocumentSection& hf, bool header) {
  auto known = m_written_parts.find(&hf);
  if (known != m_written_parts.end()) return known->second;
  // A story left as it was keeps the part it was read from, with what the
  // writer cannot write (fields, pictures, shapes) and its relationships.
  if (SourcePart(&hf, header) != nullptr) return m_written_parts[&hf] = m_source_parts[&hf].second;
  // One like a story of its source written already shares its part.
  const void* source = m_link_back != nullptr ? m_link_back->StorySource(hf) : nullptr;
  if (source != nullptr) {
    for (const Layout::DocumentSection* other : m_written_of_source[source])
      if (SameStory(other, &hf)) return m_written_parts[&hf] = m_written_parts[other];
    m_written_of_source[source].push_back(&hf);
  }
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:") +
                    (header ? "hdr" : "ftr") + " xmlns:w=\"" + kWordNs + "\" xmlns:r=\"" + kRelNs + "\">";
  PendingLinks links;
  m_part_links = &links;
  // Restarts of lists in the story get their instances as the body's do.
  m_numbering.PlanRestarts(hf);
  WriteStory(xml, [&] { WriteSectionContent(hf, xml, nullptr); });
  m_part_links = nullptr;
  if (hf.FirstChild() == nullptr) xml += "<w:p/>";
  xml += std::string("</w:") + (header ? "hdr" : "ftr") + ">";
  PendingPart part;
  part.header = header;
  part.name = std::string("/word/") + (header ? "header" : "footer") + "_wb" + std::to_string(m_next_part++) + ".xml";
  part.xml = std::move(xml);
  part.links = std::move(links);
  part.id = Placeholder("wb", m_parts.size() + 1);
  m_parts.push_back(std::move(part));
  m_written_parts[&hf] = m_parts.back().id;
  return m_parts.back().id;
}

// A section's w:footnotePr or w:endnotePr; empty when it holds nothing
// but defaults.
std::string WriteNoteProperties(const Layout::FootnoteEndnoteProperties* p, bool endnotes) {
  if (p == nullptr) return std::string();
  std::string inner;
  if (p->number_format != (endnotes ? 2 : 1)) {
    const std::string fmt = ToWordNumberFormat(p->number_format);
    inner += fmt.empty() ? std::string("<w:numFmt/>") : "<w:numFmt w:val=\"" + fmt + "\"/>";
  }
  if (p->numbering_start != 1) inner += "<w:numStart w:val=\"" + std::to_string(p->numbering_start) + "\"/>";
  if (p->restart != 0)
    inner += p->restart == 2 ? "<w:numRestart w:val=\"eachPage\"/>"
             : p->restart == 3 ? "<w:numRestart w:val=\"eachSect\"/>"
                               : "<w:numRestart/>";
  // w:pos comes first in the schema's order.
  std::string pos;
  if (!endnotes && p->position != 2) {
    static const char* const kPos[] = {"beneathText", "docEnd", "", "sectEnd"};
    pos = p->position >= 0 && p->position <= 3 && p->position != 2
              ? std::string("<w:pos w:val=\"") + kPos[p->position] + "\"/>"
              : std::string("<w:pos/>");
  } else if (endnotes && p->position != 1) {
    pos = p->position == 3 ? "<w:pos w:val=\"sectEnd\"/>" : "<w:pos/>";
  }
  inner = pos + inner;
  if (inner.empty()) return std::string();
  return std::string(endnotes ? "<w:endnotePr>" : "<w:footnotePr>") + inner + (endnotes ? "</w:endnotePr>" : "</w:footnotePr>");
}

std::string WriteFootnoteProperties(const Layout::DocumentSection& s) { return WriteNoteProperties(s.GetFootnoteProperties(), false); }
std::string WriteEndnoteProperties(const Layout::DocumentSection& s) { return WriteNoteProperties(s.GetEndnoteProperties(), true); }

std::string Writer::WriteHeaderFooterReferences(const Layout::DocumentSection& s, bool& title_page) {
  std::string out;
  // Stories read from one part and left as they were are one story: the
  // reader made a first-page and an even-page one of the default where the
  // document had none of its own. Without an even-page story even pages
  // show the default one, so it takes no switch that would blank them.
  bool odd_and_even = false;
  title_page = false;
  for (Int32 which = 1; which <= 2; ++which) {
    const Layout::DocumentSection* odd = s.GetHeaderFooter(which, 3);
    const Layout::DocumentSection* even = s.GetHeaderFooter(which, 2);
    odd_and_even = odd_and_even || (even != nullptr && !SameStory(even, odd));
    const Layout::DocumentSection* first = s.GetHeaderFooter(which, 1);
    title_page = title_page || (first != nullptr && !SameStory(first, odd));
  }
  static const std::pair<Int32, const char*> kKinds[] = {{1, "first"}, {3, "default"}, {2, "even"}};
  for (const auto& [variant, name] : kKinds) {
    if ((variant == 2 && !odd_and_even) || (variant == 1 && !title_page)) continue;
    for (Int32 which = 1; which <= 2; ++which) {
      const Layout::DocumentSection* hf = s.GetHeaderFooter(which, variant);
      if (hf == nullptr || !hf->HasChildren()) continue;
      // A section without a reference of a kind has the last one written.
      const Layout::DocumentSection*& last = m_last_reference[which - 1][variant - 1];
      if (last != nullptr && SameStory(last, hf)) continue;
      last = hf;
      const std::string id = CreateHeaderFooterPart(*hf, which == 1);
      out += std::string("<w:") + (which == 1 ? "headerReference" : "footerReference") + " w:type=\"" + name +
             "\" r:id=\"" + id + "\"/>";
    }
  }
  if (odd_and_even) m_odd_and_even = true;
  return out;
}

std::string Writer::WriteSectionProperties(const Layout::DocumentSection& s) {
  std::string out = "<w:sectPr>";
  bool title_page = false;
  out += WriteHeaderFooterReferences(s, title_page);
  out += WriteFootnoteProperties(s);
  out += WriteEndnoteProperties(s);
  switch (s.page_break_type) {
    case 2: out += "<w:type w:val=\"oddPage\"/>"; break;
    case 3: out += "<w:type w:val=\"evenPage\"/>"; break;
    case 4: out += "<w:type w:val=\"continuous\"/>"; break;
    case 5: out += "<w:type w:val=\"nextColumn\"/>"; break;
    default: break;
  }
  const Layout::SimpleSectionDescription& d = Description(&s);
  const auto clamp0 = [](Int64 v) { return v < 0 ? Int64{0} : v; };
  out += "<w:pgSz w:w=\"" + Twips(clamp0(FwipsToTwips(d.page_width))) + "\" w:h=\"" +
         Twips(clamp0(FwipsToTwips(d.page_height))) + "\"/>";
  out += "<w:pgMar w:top=\"" + Twips(FwipsToTwips(d.margins[1])) + "\" w:right=\"" +
         Twips(clamp0(FwipsToTwips(d.margins[2]))) + "\" w:bottom=\"" + Twips(FwipsToTwips(d.margins[3])) +
         "\" w:left=\"" + Twips(clamp0(FwipsToTwips(d.margins[0]))) + "\" w:header=\"" +
         Twips(clamp0(FwipsToTwips(d.header_margin))) + "\" w:footer=\"" + Twips(clamp0(FwipsToTwips(d.footer_margin))) +
         "\" w:gutter=\"0\"/>";
  out += WritePageBorders(s);
  if (const Layout::LineNumbering* lines = s.GetLineNumbering()) {
    out += "<w:lnNumType w:countBy=\"" + std::to_string(lines->count_by) + "\"";
    // The file holds the number before the first line.
    if (lines->start > 1) out += " w:start=\"" + std::to_string(lines->start - 1) + "\"";
    // The distance is held in 1/40 point; 18 points is the default.
    if (lines->distance != 720) out += " w:distance=\"" + Twips(static_cast<Int64>(std::nearbyint(lines->distance * 0.5))) + "\"";
    if (lines->restart == 0) out += " w:restart=\"continuous\"";
    else if (lines->restart == 2) out += " w:restart=\"newPage\"";
    else if (lines->restart == 3) out += " w:restart=\"newSection\"";
    out += "/>";
    WriteLineNumberStyle(*lines);
  }
  std::string page_numbers;
  if (d.page_number_format != 1) {
    const std::string fmt = ToWordNumberFormat(d.page_number_format);
    if (!fmt.empty()) page_numbers += " w:fmt=\"" + fmt + "\"";
  }
  if (d.first_page_number != static_cast<Int32>(0x80000000u))
    page_numbers += " w:start=\"" + std::to_string(d.first_page_number) + "\"";
  // Page numbers led by a chapter number, and what stands between them.
  if (d.chapter_style >= 0) {
    page_numbers += " w:chapStyle=\"" + std::to_string(d.chapter_style) + "\"";
    static const char* const kSeparators[] = {"hyphen", "period", "colon", "emDash", "enDash"};
    if (d.chapter_separator != 0 && d.chapter_separator < 5)
      page_numbers += std::string(" w:chapSep=\"") + kSeparators[d.chapter_separator] + "\"";
  }
  if (!page_numbers.empty()) out += "<w:pgNumType" + page_numbers + "/>";
  if (!s.columns.empty()) {
    out += "<w:cols w:num=\"" + std::to_string(s.columns.size()) + "\" w:sep=\"" +
           (s.columns[0].separator ? "1" : "0") + "\"";
    // Columns without widths share the text width equally: written with
    // their zero widths, they would be columns of no width at all.
    bool equal = true;
    for (const auto& c : s.columns) equal = equal && c.width <= 0;
    if (equal) {
      out += " w:space=\"" + Twips(clamp0(FwipsToTwips(s.columns[0].space_after))) + "\"/>";
    } else {
      out += " w:equalWidth=\"0\">";
      for (const auto& c : s.columns)
        out += "<w:col w:w=\"" + Twips(clamp0(FwipsToTwips(c.width))) + "\" w:space=\"" +
               Twips(clamp0(FwipsToTwips(c.space_after))) + "\"/>";
      out += "</w:cols>";
    }
  }
  // What the flow section does not hold comes from the section properties
  // it was read from, when it is unchanged.
  std::string source;
  if (m_link_back != nullptr)
    for (const std::string& xml : m_link_back->LinkedSourceXml(s))
      if (xml.rfind("<w:sectPr", 0) == 0 && (xml[9] == ' ' || xml[9] == '>' || xml[9] == '/')) {
        source = xml;
        break;
      }
  // Children in the schema's order: vAlign before titlePg.
  out += SourceChild(source, "formProt");
  if (s.vertical_justification != 1)
    out += std::string("<w:vAlign w:val=\"") +
           (s.vertical_justification == 2   ? "center"
            : s.vertical_justification == 3 ? "bottom"
            : s.vertical_justification == 4 ? "both"
                                            : "top") + "\"/>";
  if (title_page) out += "<w:titlePg/>";
  for (const char* name : {"textDirection", "bidi", "docGrid"}) out += SourceChild(source, name);
  return out + "</w:sectPr>";
}

void Writer::WriteParagraphStyle(const Layout::iParagraphStyle& style, const std::string& name) {
  if (!m_present_styles) m_present_styles = ParagraphStyleIds(m_main);
  const Layout::iParagraphStyle* fallback = m_doc.GetDefaultParagraphStyle();
  const auto& table = m_doc.GetStyleManager().GetNamedParagraphStyles();
  std::vector<StyleDefinition> chain;
  const Layout::iParagraphStyle* s = &style;
  std::string id = name;
  // The style system refuses cycles; the names seen end the walk anyway.
  while (s != nullptr && m_style_names.insert(id).second && m_present_styles->count(Attribute(StringRef(id))) == 0) {
    StyleDefinition d;
    d.name = id;
    const Layout::InheritableStyleBase* based_on_style = nullptr;
    if (const Layout::InheritableStyleBase* own = s->GetInheritable()) {
      UInt32 count = 0;
      const Layout::InheritableStyleBase* const* parents = own->GetParents(&count);
      for (UInt32 i = 0; i < count && d.based_on.empty(); ++i)
        if (parents[i] != nullptr) {
          d.based_on = parents[i]->GetTextStyleView()->GetName().ToStdString();
          based_on_style = parents[i];
        }
    }
    // The base is the document's style of that name; a parent the table
    // does not know stands for itself when it is a paragraph style.
    const Layout::iParagraphStyle* base = fallback;
    const Layout::iParagraphStyle* next = nullptr;
    if (!d.based_on.empty()) {
      auto it = table.find(d.based_on);
      if (it != table.end()) next = it->second.Resolve();
      else if (based_on_style != nullptr) next = based_on_style->GetTextStyleView()->AsParagraphStyle();
      if (next != nullptr) base = next;
    }
    if (base != nullptr && base != s) {
      d.paragraph = WriteParagraphProperties(*s, *base);
      d.run = WriteRunPropertyDifferences(*s, *base);
    }
    chain.push_back(std::move(d));
    s = next;
    id = chain.back().based_on;
  }
  // Bases first: a reader meets every w:basedOn after the style it names.
  for (size_t i = chain.size(); i-- > 0;) m_styles.push_back(std::move(chain[i]));
}

void Writer::WriteLineNumberStyle(const Layout::LineNumbering& lines) {
  const Layout::iTextStyle* style = lines.style.Resolve();
  if (style == nullptr) return;
  // A style of that id the document has already (its character style for
  // line numbers) is the one readers use; a second of the same id would
  // make the part invalid.
  if (!m_has_line_number_style) {
    OPC::Part* part = StylesPart(m_main);
    m_has_line_number_style = part != nullptr && StyleIds(ReadPartText(*part)).count("LineNumber") != 0;
  }
  if (*m_has_line_number_style) return;
  // Line numbers are runs: a character style of the text's run properties
  // over the document's defaults.
  if (!m_style_names.insert("LineNumber").second) return;
  StyleDefinition d;
  d.name = "LineNumber";
  d.character = true;
  if (const Layout::iParagraphStyle* base = m_doc.GetDefaultParagraphStyle()) d.run = WriteRunPropertyDifferences(*style, *base);
  m_styles.push_back(std::move(d));
}

// The section node's own box border holds its page borders.
std::string Writer::WritePageBorders(const Layout::DocumentSection& s) {
  const Layout::SimpleBoxBorder* borders = s.GetBorders();
  if (borders == nullptr) return std::string();
  std::string sides;
  static const std::pair<Int32, const char*> kSides[] = {{1, "top"}, {0, "left"}, {3, "bottom"}, {2, "right"}};
  for (const auto& [side, name] : kSides) {
    const Layout::SimpleBorder& line = borders->GetBorder(side);
    // A side without width or with a transparent line draws nothing.
    if (line.GetThickness() <= 0 || (line.GetColor() >> 24) == 0) continue;
    sides += std::string("<w:") + name + WriteBorder(line, true) + "/>";
  }
  if (sides.empty()) return std::string();
  // A negative top offset measures from the page edge.
  const bool from_page = s.border_area == 1 || borders->GetBorder(1).GetOffset() < 0;
  std::string shown;
  if (s.border_rule == 1) shown = " w:display=\"firstPage\"";
  else if (s.border_rule == 2) shown = " w:display=\"notFirstPage\"";
  if (s.border_behind) shown += " w:zOrder=\"back\"";
  return std::string("<w:pgBorders w:offsetFrom=\"") + (from_page ? "page" : "text") + "\"" + shown + ">" + sides +
         "</w:pgBorders>";
}

std::string Writer::Notes(bool endnotes, bool clear) {
  const char* element = endnotes ? "w:endnote" : "w:footnote";
  std::string body;
  // Notes inside notes are written on the next pass over the list.
  for (size_t i = 0; i < m_notes.size(); ++i) {
    const PendingNote note = m_notes[i];
    if (note.endnote != endnotes) continue;
    if (std::string copied = CopiedNote(*note.note, endnotes, note.id); !copied.empty()) {
      body += copied;
      continue;
    }
    std::string content;
    m_part_links = &m_note_links[endnotes ? 1 : 0];
    m_numbering.PlanRestarts(*note.note->GetNoteContent());
    WriteStory(content, [&] { WriteSectionContent(*note.note->GetNoteContent(), content, nullptr); });
    m_part_links = nullptr;
    if (content.find("<w:p>") == std::string::npos && content.find("<w:p ") == std::string::npos) content += "<w:p/>";
    // The note's number leads its first paragraph.
    const std::string mark = std::string("<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:") +
                             (endnotes ? "endnoteRef" : "footnoteRef") + "/></w:r>";
    size_t at = content.find("<w:p>");
    if (at != std::string::npos) {
      at += 5;
      if (content.compare(at, 7, "<w:pPr>") == 0) at = content.find("</w:pPr>", at) + 8;
      content.insert(at, mark);
    } else if ((at = content.find("<w:p/>")) != std::string::npos) {
      content.replace(at, 6, "<w:p>" + mark + "</w:p>");
    }
    body += std::string("<") + element + " w:id=\"" + std::to_string(note.id) + "\">" + content + "</" + element + ">";
  }
  if (body.empty() && !clear) return std::string();
  const char* root = endnotes ? "w:endnotes" : "w:footnotes";
  // The two separators Word expects before the notes.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<") + root + " xmlns:w=\"" +
         kWordNs + "\" xmlns:r=\"" + kRelNs + "\"><" + element +
         " w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></" + element + "><" + element +
         " w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></" + element +
         ">" + body + "</" + root + ">";
}

std::string Writer::CopiedNote(const Layout::SimpleReference& note, bool endnote, Int32 id) const {
  if (m_link_back == nullptr || note.GetNoteContent() == nullptr) return std::string();
  const std::vector<std::string> sources = m_link_back->LinkedSourceXml(*note.GetNoteContent());
  if (sources.size() != 1) return std::string();
  const std::string& xml = sources.front();
  const std::string element = endnote ? "<w:endnote" : "<w:footnote";
  if (xml.compare(0, element.size(), element) != 0 || xml.size() <= element.size() ||
      (xml[element.size()] != ' ' && xml[element.size()] != '>'))
    return std::string();
  // Notes, comments and section breaks inside are numbered anew with their
  // parts; such a note is written anew too.
  for (const char* name : {"footnoteReference", "endnoteReference", "commentReference", "commentRangeStart",
                           "commentRangeEnd", "sectPr"})
    if (xml.find(name) != std::string::npos) return std::string();
  // The start tag, quotes followed: it takes the new id and keeps only the
  // namespaces it declares for what it holds.
  const size_t end = std::min(Common::XMLTagEnd(xml, element.size()), xml.size());
  std::string declarations;
  if (end >= xml.size() || xml[end - 1] == '/') return std::string();  // an empty note
  for (size_t at = xml.find(" xmlns", element.size()); at != std::string::npos && at < end;
       at = xml.find(" xmlns", at + 1)) {
    const size_t equals = xml.find('=', at);
    if (equals == std::string::npos || equals + 1 >= end) break;
    const char quote = xml[equals + 1];
    const size_t close = xml.find(quote, equals + 2);
    if (close == std::string::npos || close >= end) break;
    declarations.append(xml, at, close + 1 - at);
    at = close;
  }
  return element + " w:id=\"" + std::to_string(id) + "\"" + declarations + xml.substr(end);
}

std::string Writer::Document() {
  std::string out = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"") +
                    kWordNs + "\" xmlns:r=\"" + kRelNs + "\">";
  // The background the document was read with is copied as it stood (a
  // fill or picture the flow does not hold). Otherwise the page background
  // is the body node's background colour; opaque white and transparent
  // backgrounds are the page's own.
  if (std::string source = m_link_back != nullptr ? m_link_back->BackgroundSourceXml() : std::string();
      !source.empty()) {
    out += source;
    m_background = true;
  } else if (const Layout::SimpleBoxBorder* b = m_doc.GetBody()->GetBorders()) {
    const UInt32 argb = b->GetBackground();
    if ((argb >> 24) != 0 && argb != 0xFFFFFFFFu) {
      char hex[7];
      std::snprintf(hex, sizeof hex, "%06X", argb & 0xFFFFFFu);
      out += std::string("<w:background w:color=\"") + hex + "\"/>";
      m_background = true;
    }
  }
  out += "<w:body>";
  PrepareTargets();
  m_numbering.PlanRestarts(*m_doc.GetBody());
  std::vector<const Layout::DocumentSection*> sections;
  for (const Layout::iContentElement* e = m_doc.GetBody()->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (const auto* s = dynamic_cast<const Layout::DocumentSection*>(e)) sections.push_back(s);
  std::string properties;
  WriteStory(out, [&] {
    for (size_t i = 0; i < sections.size(); ++i) {
      const bool last = i + 1 == sections.size();
      // Every section but the last ends in a paragraph holding its
      // properties; the last one's are the body's own.
      properties = WriteSectionProperties(*sections[i]);
      m_copy_sources = true;
      WriteSectionContent(*sections[i], out, last ? nullptr : &properties);
      m_copy_sources = false;
      if (!last) properties.clear();
    }
  });
  out += properties;
  out += "</w:body></w:document>";
  return out;
}


// The direct child `name` of a source element's XML, as written there;
// empty when it has none. Only the empty-content children of section
// properties are asked for, so nesting is no concern.
std::string SourceChild(const std::string& xml, const char* name) {
  const std::string open = std::string("<w:") + name;
  const size_t tag_end = xml.find('>');
  for (size_t at = xml.find(open, tag_end); at != std::string::npos; at = xml.find(open, at + 1)) {
    const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
    if (next != ' ' && next != '/' && next != '>') continue;
    const size_t end = xml.find('>', at);
    if (end == std::string::npos) return std::string();
    if (xml[end - 1] == '/') return xml.substr(at, end + 1 - at);
    const std::string close = std::string("</w:") + name + ">";
    const size_t stop = xml.find(close, end);
    return stop == std::string::npos ? std::string() : xml.substr(at, stop + close.size() - at);
  }
  return std::string();
}

// Whether every prefix the tags of `xml` name is one the written root
// declares: a fragment taken out of a source element must not lean on a
// declaration its holder made.
bool UsesRootPrefixesOnly(const std::string& xml) {
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const size_t end = Common::XMLTagEnd(xml, at);
    if (end == std::string::npos) return false;
    char quote = 0;
    for (size_t i = at + 1; i < end; ++i) {
      const char c = xml[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      if (c != ':') continue;
      size_t from = i;
      while (from > at + 1 && xml[from - 1] != ' ' && xml[from - 1] != '<' && xml[from - 1] != '/') --from;
      const std::string_view prefix(xml.data() + from, i - from);
      if (prefix != "w" && prefix != "r" && prefix != "xml") return false;
    }
    at = end;
  }
  return true;
}

// The element `name` that starts at `at` in `xml`, with what it holds
// (elements of its own name inside, such as a change record's former
// properties, included); empty when none starts there, or when it names a
// prefix the written root does not declare.
std::string SourceChildAt(const std::string& xml, size_t at, std::string_view name) {
  const std::string open = "<w:" + std::string(name), close = "</w:" + std::string(name) + ">";
  const auto opens = [&](size_t i) {
    if (xml.compare(i, open.size(), open) != 0) return false;
    const char next = i + open.size() < xml.size() ? xml[i + open.size()] : '\0';
    return next == ' ' || next == '/' || next == '>';
  };
  if (at >= xml.size() || !opens(at)) return std::string();
  const size_t end = Common::XMLTagEnd(xml, at);
  if (end == std::string::npos) return std::string();
  size_t stop = end + 1;
  if (xml[end - 1] != '/') {
    for (Int32 depth = 1; depth > 0;) {
      const size_t lt = xml.find('<', stop);
      if (lt == std::string::npos) return std::string();
      if (xml.compare(lt, close.size(), close) == 0) {
        --depth;
        stop = lt + close.size();
      } else if (opens(lt)) {
        const size_t e = Common::XMLTagEnd(xml, lt);
        if (e == std::string::npos) return std::string();
        if (xml[e - 1] != '/') ++depth;
        stop = e + 1;
      } else {
        stop = lt + 1;
      }
    }
  }
  std::string child = xml.substr(at, stop - at);
  return UsesRootPrefixesOnly(child) ? child : std::string();
}

size_t ContentStart(const std::string& xml, std::string_view name) {
  const std::string open = "<w:" + std::string(name);
  if (xml.compare(0, open.size(), open) != 0 || xml.size() <= open.size() ||
      (xml[open.size()] != '>' && xml[open.size()] != ' '))
    return std::string::npos;
  const size_t end = Common::XMLTagEnd(xml, 0);
  return end == std::string::npos || xml[end - 1] == '/' ? std::string::npos : end + 1;
}

std::string WriteWidth(const char* name, const Layout::WidthSpec& width) {
  const auto value = [](double v) { return std::to_string(static_cast<Int64>(std::nearbyint(std::max(0.0, v)))); };
  const std::string open = std::string("<w:") + name;
  if (width.kind == 1 && std::isfinite(width.value)) return open + " w:w=\"" + value(width.value * 50) + "\" w:type=\"pct\"/>";
  if (width.kind == 2 && std::isfinite(width.value)) return open + " w:w=\"" + value(width.value * 20) + "\" w:type=\"dxa\"/>";
  return open + " w:w=\"0\" w:type=\"auto\"/>";
}

std::string Hex8(UInt32 v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::string Attribute(StringRef text) {
  std::string out;
  Escape(out, text);
  return out;
}

constexpr const char* kCommentNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\""
    " xmlns:w16=\"http://schemas.microsoft.com/office/word/2018/wordml\""
    " xmlns:w16cid=\"http://schemas.microsoft.com/office/word/2016/wordml/cid\""
    " xmlns:w16cex=\"http://schemas.microsoft.com/office/word/2018/wordml/cex\""
    " xmlns:cr=\"http://schemas.microsoft.com/office/comments/2020/reactions\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

Writer::CommentParts Writer::WriteComments(const Layout::SimpleCommentManager& manager, const UsedIds& used) {
  CommentParts parts;
  if (!manager.HasComments()) return parts;
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  std::string comments = head + "<w:comments" + kCommentNamespaces + ">";
  std::string extended = head + "<w15:commentsEx" + kCommentNamespaces + ">";
  std::string ids, extensible;
  // Identifiers count up from 808000, past every one the package uses.
  UInt32 next_paragraph = 808000, next_durable = 808000;
  const auto next_free = [](UInt32& counter, const std::set<UInt32>& taken) {
    while (taken.count(counter) != 0) ++counter;
    return counter++;
  };
  std::map<Int32, UInt32> paragraph_of;  // comment id -> paragraph id
  struct Reply {
    size_t slot;  // where the w15:commentEx's parent attribute goes
    const Layout::CommentBase* parent;
  };
  std::vector<Reply> replies;
  for (const Layout::CommentBase* c : manager.GetComments()) {
    std::string body;
    size_t last_paragraph = std::string::npos;
    if (c->GetContent() != nullptr)
      if (const size_t added = WriteStory(body, [&] { WriteSectionContent(*c->GetContent(), body, nullptr, &last_paragraph); });
          added != std::string::npos)
        last_paragraph = added;
    std::optional<UInt32> paragraph;
    if (last_paragraph != std::string::npos) {
      paragraph = next_free(next_paragraph, used.paragraph);
      body.insert(last_paragraph + 4, " w14:paraId=\"" + Hex8(*paragraph) + "\" w14:textId=\"77777777\"");
      paragraph_of.emplace(c->GetId(), *paragraph);
    }
    const StringRef author = c->GetAuthor() != nullptr ? c->GetAuthor()->GetName() : StringRef();
    comments += "<w:comment w:id=\"" + std::to_string(c->GetId()) + "\" w:author=\"" + Attribute(author) +
                "\" w:date=\"" + FormatUtcTimestamp(c->GetDate()) + "\">" + body + "</w:comment>";
    extended += "<w15:commentEx";
    if (paragraph) extended += " w15:paraId=\"" + Hex8(*paragraph) + "\"";
    if (c->GetParent() != nullptr) replies.push_back({extended.size(), c->GetParent()});
    extended += std::string(" w15:done=\"") + (c->IsResolved() ? "1" : "0") + "\"/>";
    if (paragraph && !c->GetReactions().empty()) {
      const UInt32 durable = next_free(next_durable, used.durable);
      ids += "<w16cid:commentId w16cid:paraId=\"" + Hex8(*paragraph) + "\" w16cid:durableId=\"" + Hex8(durable) + "\"/>";
      extensible += "<w16cex:commentExtensible w16cex:durableId=\"" + Hex8(durable) +
                    "\"><w16cex:extLst><w16:ext w16:uri=\"{CE6994B0-6A32-4C9F-8C6B-6E91EDA988CE}\"><cr:reactions>"
                    "<cr:reaction reactionType=\"1\">";
      for (const Layout::CommentReaction& r : c->GetReactions()) {
        if (r.kind != 1) continue;
        const StringRef name = r.author != nullptr ? r.author->GetName() : StringRef();
        extensible += "<cr:reactionInfo dateUtc=\"" + FormatUtcTimestamp(r.date) + "\"><cr:user userId=\"S\" userName=\"" +
                      Attribute(name) + "\" userProvider=\"\"/></cr:reactionInfo>";
      }
      extensible += "</cr:reaction></cr:reactions></w16:ext></w16cex:extLst></w16cex:commentExtensible>";
    }
  }
  // Replies name their parent's paragraph; a parent without one is left
  // unnamed rather than pointing at paragraph 0.
  for (size_t i = replies.size(); i-- > 0;) {
    auto it = paragraph_of.find(replies[i].parent->GetId());
    if (it != paragraph_of.end()) extended.insert(replies[i].slot, " w15:paraIdParent=\"" + Hex8(it->second) + "\"");
  }
  parts.comments = comments + "</w:comments>";
  parts.extended = extended + "</w15:commentsEx>";
  if (!ids.empty()) {
    parts.ids = head + "<w16cid:commentsIds" + kCommentNamespaces + ">" + ids + "</w16cid:commentsIds>";
    parts.extensible =
        head + "<w16cex:commentsExtensible" + kCommentNamespaces + ">" + extensible + "</w16cex:commentsExtensible>";
  }
  return parts;
}

void InsertNumberingProperties(std::string& properties, const std::string& numbering) {
  if (numbering.empty()) return;
  static const char* const kBefore[] = {"pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl"};
  size_t at = 0;
  for (bool moved = true; moved && at < properties.size();) {
    moved = false;
    for (const char* name : kBefore) {
      const std::string child = SourceChildAt(properties, at, name);
      if (child.empty()) continue;
      at += child.size();
      moved = true;
      break;
    }
  }
  properties.insert(at, numbering);
}

// Paragraph and durable identifiers the package's parts use already.
Writer::UsedIds UsedIdentifiers(OPC::Package& package) {
  Writer::UsedIds used;
  for (OPC::Part* part : package.GetParts()) {
    if (part->GetContentType().ToStringView().find("xml") == std::string_view::npos || !part->HasContent()) continue;
    const std::string text = ReadPartText(*part);
    const auto scan = [&text](const char* key, std::set<UInt32>& into) {
      const size_t length = std::strlen(key);
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        UInt32 v = 0;
        if (at + length + 8 <= text.size() && StringRef(text.data() + at + length, 8).HexToUInt32(&v)) into.insert(v);
      }
    };
    scan("paraId=\"", used.paragraph);
    scan("durableId=\"", used.durable);
  }
  return used;
}

// Sets an on/off child of `parent` (added when missing and `add` is set).
void SetOnOff(XML::ParserBranchBase& parent, UInt16 name, bool on, bool add) {
  XML::ParserBranchBase* e = WordAccess::FirstChild(&parent, name);
  if (e == nullptr) {
    if (!add) return;
    e = InsertInSchemaOrder(parent, name);
  }
  if (auto* onoff = dynamic_cast<w::CT::OnOff*>(e)) onoff->m_val = XML::ST::BoolBase(on);
}

// The settings and font table parts after a write-back: the font-embedding
// switches of the mode and the odd-and-even headers. Each is parsed,
// changed and written to bytes; nothing is put in place here.
struct RewrittenPart {
  OPC::Part* part = nullptr;
  std::string xml;
};

std::vector<RewrittenPart> RewriteSettings(OPC::Part& main, Int32 mode, bool odd_and_even, bool background) {
  std::vector<RewrittenPart> out;
  OPC::Relationships* rels = main.GetRelationships();
  if (OPC::Part* settings = rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/settings"))) {
    const std::string text = ReadPartText(*settings);
    ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
                    StringRef("settings"));
    root.Parse(-1);
    if (XML::ParserBranchBase* s = root.GetDocumentElement(); s != nullptr && s->m_element_id == Name::settings) {
      SetOnOff(*s, Name::embedTrueTypeFonts, mode >= 2, mode >= 2);
      SetOnOff(*s, Name::embedSystemFonts, mode >= 3, mode >= 3);
      if (odd_and_even) SetOnOff(*s, Name::evenAndOddHeaders, true, true);
      // Readers show a page background only when the settings ask for it.
      if (background) SetOnOff(*s, Name::displayBackgroundShape, true, true);
      out.push_back({settings, WriteRootText(root)});
    }
  }
  if (mode == 0) {
    if (OPC::Part* fonts = rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/fontTable"))) {
      const std::string text = ReadPartText(*fonts);
      ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
                      StringRef("fonts"));
      root.Parse(-1);
      if (XML::ParserBranchBase* f = root.GetDocumentElement()) {
        auto list = f->GetChildren();
        for (UInt32 i = list.Size(); i-- > 0;) {
          XML::ParserBranchBase* font = list[i];
          auto children = font->GetChildren();
          for (UInt32 j = children.Size(); j-- > 0;) {
            const UInt16 id = children[j]->m_element_id;
            if (id == Name::embedRegular || id == Name::embedBold || id == Name::embedItalic || id == Name::embedBoldItalic)
              font->RemoveChild(children[j]);
          }
        }
        out.push_back({fonts, WriteRootText(root)});
      }
    }
  }
  return out;
}

// The styles part's w:style elements, each with its id and type (a style
// without a type is a paragraph style).
std::vector<std::pair<std::string, UInt16>> StylesOf(const std::string& text) {
  std::vector<std::pair<std::string, UInt16>> out;
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
                  StringRef("styles"));
  root.Parse(-1);
  XML::ParserBranchBase* styles = root.GetDocumentElement();
  if (styles == nullptr || styles->m_element_id != Name::styles) return out;
  for (XML::ParserBranchBase* c : styles->GetChildren())
    if (const auto* style = dynamic_cast<const w::CT::Style*>(c); style != nullptr && style->m_styleId.IsSet())
      out.emplace_back(std::string(style->m_styleId.Get().ToStringView()),
                       style->m_type.IsSet() ? style->m_type.Get() : static_cast<UInt16>(Tok::paragraph));
  return out;
}

std::set<std::string> ParagraphStyleIds(const std::string& text) {
  std::set<std::string> present;
  for (auto& [id, type] : StylesOf(text))
    if (type == Tok::paragraph) present.insert(std::move(id));
  return present;
}

std::set<std::string> StyleIds(const std::string& text) {
  std::set<std::string> present;
  for (auto& [id, type] : StylesOf(text)) present.insert(std::move(id));
  return present;
}

OPC::Part* StylesPart(OPC::Part& main) {
  return main.GetRelationships()->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/styles"));
}

std::set<std::string> ParagraphStyleIds(OPC::Part& main) {
  OPC::Part* part = StylesPart(main);
  return part != nullptr ? ParagraphStyleIds(ReadPartText(*part)) : std::set<std::string>();
}

std::string StyleXml(const StyleDefinition& s) {
  const std::string id = Attribute(StringRef(s.name));
  std::string out = std::string("<w:style w:type=\"") + (s.character ? "character" : "paragraph") + "\"" +
                    std::string(s.name == "Normal" && !s.character ? " w:default=\"1\"" : "") + " w:styleId=\"" + id +
                    "\"><w:name w:val=\"" + id + "\"/>";
  if (!s.based_on.empty()) out += "<w:basedOn w:val=\"" + Attribute(StringRef(s.based_on)) + "\"/>";
  if (!s.paragraph.empty() && !s.character) out += "<w:pPr>" + s.paragraph + "</w:pPr>";
  if (!s.run.empty()) out += "<w:rPr>" + s.run + "</w:rPr>";
  return out + "</w:style>";
}

// The styles part with the styles it lacks appended; a style whose id the
// part has already is left as it is.
std::vector<RewrittenPart> RewriteStyles(OPC::Part& main, const std::vector<StyleDefinition>& styles) {
  std::vector<RewrittenPart> out;
  if (styles.empty()) return out;
  OPC::Part* part = StylesPart(main);
  if (part == nullptr) return out;
  std::string text = ReadPartText(*part);
  const size_t end = text.rfind("</w:styles>");
  if (end == std::string::npos) return out;
  // An id of any type is taken: a second style of it would make the part invalid.
  const std::set<std::string> present = StyleIds(text);
  std::string added;
  for (const StyleDefinition& s : styles)
    if (present.count(Attribute(StringRef(s.name))) == 0) added += StyleXml(s);
  if (added.empty()) return out;
  text.insert(end, added);
  out.push_back({part, std::move(text)});
  return out;
}

// Gives `part` a relationship to each link's target, the id for the link's
// placeholder in `ids`.
void AddLinks(OPC::Part& part, const PendingLinks& links, PlaceholderIds& ids, PictureWriter& pictures,
              OPC::Package& package) {
  for (const auto& [placeholder, target] : links)
    ids[placeholder] =
        pictures.Holds(placeholder)
            ? pictures.AddTo(package, part, placeholder)
            : part.GetRelationships()->AddRelationship(StringRef(target), StringRef(kHyperlinkType), true, StringRef());
}

}  // namespace

XML::ParserBranchBase* InsertInSchemaOrder(XML::ParserBranchBase& parent, UInt16 name) {
  XML::ChildQuery query{name, XML::kAnyType, Ns::w, 0};
  const auto children = parent.GetChildren();
  UInt32 position = children.Size();
  if (parent.Allows(query) && query.order != 0) {
    for (UInt32 i = 0; i < children.Size(); ++i) {
      if (children[i]->m_element_id == 0) continue;
      if (parent.GroupOrder(*children[i]) > query.order) {
        position = i;
        break;
      }
    }
  }
  return parent.InsertChildAt(name, Ns::w, position);
}

std::string ReadPartText(OPC::Part& part) {
  std::string text;
  if (!part.HasContent()) return text;
  std::unique_ptr<Filters::Filter> stream = part.GetContent()->GetStream();
  if (!stream) return text;
  Filters::FilterReader reader(*stream);
  std::vector<UInt8> buffer(65536);
  for (UInt32 n; (n = reader.Read(buffer.data(), static_cast<UInt32>(buffer.size()))) > 0;)
    text.append(reinterpret_cast<const char*>(buffer.data()), n);
  return text;
}

std::string WriteRootText(ParserRoot& root) {
  Filters::MemoryFilter sink(4096, false);
  {
    Filters::FilterWriter out(sink);
    root.WriteDocument(out);
    out.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

double GetCellMargin(const Layout::SimpleTable& table, const Layout::SimpleTableCell* cell, Int32 side) {
  if (side < 0 || side > 3) return 0;
  return MarginsOf(table, cell)[side];
}

std::string WriteCellMargins(const Layout::SimpleTable& table, const Layout::SimpleTableCell* cell,
                             const Layout::SimpleTableCell* reference) {
  if (reference == nullptr) return MarginChildren(MarginsOf(table, cell), nullptr);
  const CellMarginSet r = MarginsOf(table, reference);
  return MarginChildren(MarginsOf(table, cell), &r);
}

TableChainGrid::TableChainGrid(const std::vector<const Layout::SimpleTable*>& chain) {
  for (const Layout::SimpleTable* t : chain) {
    std::vector<Int64>& widths = column_widths.emplace_back();
    for (UInt32 x = 0; x < t->NumColumns(); ++x) widths.push_back(PointsToTwips(t->ColumnWidth(x).value));
  }
  Merge();
}

TableChainGrid::TableChainGrid(std::vector<std::vector<Int64>> widths) : column_widths(std::move(widths)) { Merge(); }

namespace {

// The right edges of a table's columns from its left edge, each with how
// many columns before it in a row end at the same place (zero widths).
template <typename F>
void ForEachColumnEnd(const std::vector<Int64>& widths, F&& f) {
  Int64 at = 0;
  size_t run = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    const Int64 w = std::max<Int64>(0, widths[i]);
    const Int64 next = w > std::numeric_limits<Int64>::max() - at ? std::numeric_limits<Int64>::max() : at + w;
    run = i > 0 && next == at ? run + 1 : 0;
    at = next;
    f(at, run);
  }
}

}  // namespace

// Taking the narrowest column left at every step, and cutting it off the
// others, is merging the tables' column edges: each edge once, or as often
// as the table with the most zero-width columns there has it. So the edges
// are merged in a map, n log n, whatever the chain's length.
void TableChainGrid::Merge() {
  std::map<Int64, size_t> ends;
  for (const std::vector<Int64>& widths : column_widths)
    ForEachColumnEnd(widths, [&](Int64 at, size_t run) {
      size_t& most = ends[at];
      most = std::max(most, run + 1);
    });
  Int64 previous = 0;
  for (const auto& [at, count] : ends) {
    grid.push_back(at - previous);
    grid.insert(grid.end(), count - 1, 0);
    previous = at;
  }
}

std::vector<UInt32> TableChainGrid::Edges(size_t index) const {
  std::vector<UInt32> edges{0};
  if (index >= column_widths.size()) return edges;
  // The grid's edges from its left one: edge k lies after k columns.
  std::vector<Int64> at{0};
  for (Int64 w : grid) at.push_back(at.back() + w);
  ForEachColumnEnd(column_widths[index], [&](Int64 end, size_t run) {
    const size_t first = static_cast<size_t>(std::lower_bound(at.begin() + 1, at.end(), end) - at.begin());
    edges.push_back(static_cast<UInt32>(std::min(first + run, at.size() - 1)));
  });
  return edges;
}

std::string FormatUtcTimestamp(Int64 microseconds) {
  const double days = static_cast<double>(microseconds) / 86400000000.0;
  Common::DataFormatter formatter;
  return formatter.Format(days, 2, "yyyy-mm-ddThh:mm:ssZ").m_value;
}

Int64 PointsToTwips(double points) { return static_cast<Int64>(std::nearbyint(points * 20.0)); }

std::string ToWordNumberFormat(Int32 format) {
  static const char* const kFormats[] = {"decimal", "lowerRoman", "upperRoman", "lowerLetter", "upperLetter",
                                         "ordinal", "ordinalText", "chineseCounting", "chineseCountingThousand",
                                         "cardinalText", "decimalZero"};
  if (format == 15) return "arabicAlpha";
  if (format == 16) return "arabicAbjad";
  return format >= 1 && format <= 11 ? kFormats[format - 1] : "";
}

std::string ParagraphStyleDefinitions(Layout::SimpleFlowDocument& doc, OPC::Package& package, OPC::Part& main,
                                      const Layout::iParagraphStyle& style, const std::string& name) {
  Writer writer(doc, nullptr, package, main, nullptr);
  writer.WriteParagraphStyle(style, name);
  std::string out;
  for (const StyleDefinition& s : writer.ParagraphStyles()) out += StyleXml(s);
  return out;
}

void WriteFlowDocumentToDocx(Layout::SimpleFlowDocument& doc, const Layout::PaginationDescription* pagination,
                             OPC::Package& package, OPC::Part& main, const WriteBackSettings* settings,
                             const iLinkBackRecord* link_back) {
  // A record read from content an earlier write-back replaced points into a
  // freed tree: everything is written anew.
  if (link_back != nullptr && !link_back->ReadsFrom(main.GetSharedContent().get())) link_back = nullptr;
  // Each section keeps the page settings it was read with; the flow
  // document's default alone would give every section the first one's
  // size and no header or footer distance.
  if (pagination == nullptr && link_back != nullptr) pagination = link_back->SectionDescriptions();
  Writer writer(doc, pagination, package, main, link_back);
  const std::string document = writer.Document();
  const OPC::Relationships* source_rels = main.GetRelationshipsIfAny();
  const auto has_part = [source_rels](const char* suffix) {
    return source_rels != nullptr && source_rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(suffix)) != nullptr;
  };
  const std::string footnotes = writer.Notes(false, has_part("/footnotes"));
  const std::string endnotes = writer.Notes(true, has_part("/endnotes"));
  Writer::CommentParts comments;
  if (settings != nullptr && settings->comments != nullptr)
    comments = writer.WriteComments(*settings->comments, UsedIdentifiers(package));
  std::vector<RewrittenPart> rewritten =
      RewriteSettings(main, settings != nullptr ? settings->font_embedding_mode : 1, writer.OddAndEven(),
                      writer.HasBackground());
  for (RewrittenPart& r : RewriteStyles(main, writer.ParagraphStyles())) rewritten.push_back(std::move(r));
  // Mode 0 has rewritten the font table already, without embedding.
  const Int32 font_mode = settings != nullptr ? settings->font_embedding_mode : 1;
  std::optional<FontTableUpdate> fonts;
  if (font_mode != 0)
    fonts.emplace(doc, package, main, CollectUsedFonts(doc), font_mode, InstalledFontFiles(),
                  [settings](const std::string& m) { if (settings != nullptr && settings->warn) settings->warn(m); });
  // Lists made in the flow add their definitions to the numbering part,
  // made for them when the package has none.
  std::string new_numbering;
  if (writer.Numbering().HasAdditions()) {
    if (OPC::Part* part = writer.Numbering().SourcePart()) rewritten.push_back({part, writer.Numbering().PartText()});
    else new_numbering = writer.Numbering().PartText();
  }
  // Nothing has changed so far; from here on the parts are put in place.
  for (const RewrittenPart& r : rewritten) r.part->SetBytes(r.xml.data(), r.xml.size());
  if (fonts) fonts->Apply(package, main);
  OPC::Relationships* rels = main.GetRelationships();
  if (!new_numbering.empty())
    if (OPC::Part* part = rels->CreateRelatedPart(
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering", "numbering.xml",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml", OPC::Package::kReplace))
      part->SetBytes(new_numbering.data(), new_numbering.size());
  PlaceholderIds main_ids;
  for (PendingPart& p : writer.Parts()) {
    OPC::Part* part = package.AddPart(p.name, p.header ? kHeaderContent : kFooterContent, OPC::Package::kRename);
    PlaceholderIds ids;
    AddLinks(*part, p.links, ids, writer.Pictures(), package);
    const std::string xml = FillPlaceholders(p.xml, ids);
    part->SetBytes(xml.data(), xml.size());
    // The document names the part by the id the relationship got.
    main_ids[p.id] = rels->AddRelationshipTo(*part, p.header ? kHeaderType : kFooterType, StringRef());
  }
  AddLinks(main, writer.Links(), main_ids, writer.Pictures(), package);
  const std::string text = FillPlaceholders(document, main_ids);
  struct CommentPart {
    const std::string* xml;
    const char* type;
    const char* target;
    const char* content_type;
    const PendingLinks* links = nullptr;
  };
  const CommentPart comment_parts[] = {
      {&comments.comments, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments", "comments.xml",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"},
      {&comments.extended, "http://schemas.microsoft.com/office/2011/relationships/commentsExtended",
       "commentsExtended.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtended+xml"},
      {&comments.ids, "http://schemas.microsoft.com/office/2016/09/relationships/commentsIds", "commentsIds.xml",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsIds+xml"},
      {&comments.extensible, "http://schemas.microsoft.com/office/2018/08/relationships/commentsExtensible",
       "commentsExtensible.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtensible+xml"},
  };
  const CommentPart note_parts[] = {
      {&footnotes, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes", "footnotes.xml",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml", &writer.NoteLinks(false)},
      {&endnotes, "http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes", "endnotes.xml",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml", &writer.NoteLinks(true)},
  };
  for (const CommentPart& c : note_parts) {
    if (c.xml->empty()) continue;
    // The notes part there is keeps its relationships: a note copied from
    // it may name its pictures and links.
    const std::string_view type(c.type);
    OPC::Part* part = rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(
        StringRef(type.data() + type.rfind('/'), static_cast<UInt32>(type.size() - type.rfind('/')))));
    if (part == nullptr) part = rels->CreateRelatedPart(c.type, c.target, c.content_type, OPC::Package::kReplace);
    if (part == nullptr) continue;
    PlaceholderIds ids;
    AddLinks(*part, *c.links, ids, writer.Pictures(), package);
    const std::string xml = FillPlaceholders(*c.xml, ids);
    part->SetBytes(xml.data(), xml.size());
  }
  for (const CommentPart& c : comment_parts) {
    if (c.xml->empty()) continue;
    OPC::Part* part = rels->CreateRelatedPart(c.type, c.target, c.content_type, OPC::Package::kReplace);
    if (part != nullptr) part->SetBytes(c.xml->data(), c.xml->size());
  }
  main.SetBytes(text.data(), text.size());
  // Header, footer and picture parts the old body named go with it.
  RemoveUnreferencedResources(package);
}

}  // namespace OOXML

void OOXML::OfficeFileBase::WriteBackFlowDocument(Layout::SimpleFlowDocument& doc, const WriteBackSettings* settings,
                                                  const iLinkBackRecord* link_back, void* caller_value) {
  (void)caller_value;
  OPC::Part* main = GetMainDocumentPart();
  if (GetPackage() == nullptr || main == nullptr) return;
  WriteFlowDocumentToDocx(doc, nullptr, *GetPackage(), *main, settings, link_back);
}

}  // namespace kyv
