/*
 * Ties the elements of a flow document to the XML branches they were read from, so that whatever
 * is unchanged can be written back as its source markup. While a document is read, links are
 * recorded between elements, groups, stories and branches; IndexElements then stores a textual
 * look of each linked thing as the baseline. Once m_frozen is set no link is added, and the source
 * queries compare the present look with the baseline, answering with markup, with a shell to put
 * around new content, or with nothing. The document reports removals and copies to the Linkback as
 * a listener, which keeps its pointer-keyed maps free of dead addresses. The converter base owns
 * the document and its Linkback, reads the options, hands out ids for names and collects warnings.
 */
#include "OOXML/FlowConverterBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Common/Exception.h"
#include "Common/JsonSerializer.h"
#include "Common/XMLUtils.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Base/PackageServices.h"
#include "OPC/Part.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OOXML {

namespace FlowDocToWord {

// The document keeps this address as a listener, so the document must outlive the Linkback: the
// destructor calls it once more to unregister.
Linkback::Linkback(Layout::SimpleFlowDocument* document, bool enabled) : m_document(document), m_enabled(enabled) {
  if (m_enabled && m_document != nullptr) m_document->AddResourceListener(this);
}

Linkback::~Linkback() {
  if (m_enabled && m_document != nullptr) m_document->RemoveResourceListener(this);
}

namespace {

// A cell's own settings, without where it stands: a cell of a repeated row
// looks as the one it was copied from. Everything the writer states for a
// cell counts: a cell changed in any of it is written anew.
std::string CellSettings(const Layout::SimpleTableCell& cell) {
  // The result is a key that is only compared with other results of the same function, never
  // parsed. A setting left out here would let a changed cell pass as unchanged.
  std::string out = "TableCell Span=" + std::to_string(cell.GetHorizontalSpan()) + "x" +
                    std::to_string(cell.GetVerticalSpan()) + " Flags=" + std::to_string(cell.GetFlags());
  out += " Padding=";
  // The comma after each side keeps neighbouring values apart: 1,12 and 11,2 would otherwise both
  // read 112.
  for (Layout::Fwips side : cell.padding) out += std::to_string(side) + ',';
  const Layout::WidthSpec w = cell.GetPreferredWidth();
  out += " Width=" + std::to_string(w.kind) + ':' + std::to_string(w.value);
  out += " Direction=" + std::to_string(cell.GetTextDirection()) + " NoWrap=" + std::to_string(cell.GetNoWrap());
  out += " Hidden=";
  // One digit for each side in index order: a cell with only side 1 hidden gives 0100.
  for (Int32 side = 0; side < 4; ++side) out += cell.IsBorderHidden(side) ? '1' : '0';
  // A cell without a border object adds nothing here, so it differs from one whose border object
  // merely has background 0.
  if (const Layout::SimpleBoxBorder* b = cell.GetBorders()) {
    out += " Background=" + std::to_string(b->GetBackground());
    JsonSerializer edges(false, false, true);
    b->SerializeProperties(edges, true);
    const StringRef text = edges.Flush();
    out += " Borders=";
    out.append(text.Data(), text.Size());
  }
  return out;
}

// A table's own settings: its columns and their widths (not its rows, which
// filling repeats), its style (borders, spacing, indent, justification),
// default cell padding and preferred width.
std::string TableSettings(const Layout::SimpleTable& table) {
  // The column count and each column's width go into the key, so a table with a column added,
  // dropped or resized no longer matches its source settings.
  std::string out = "Table Columns=" + std::to_string(table.NumColumns()) + " Flags=" + std::to_string(table.GetFlags());
  for (UInt32 x = 0; x < table.NumColumns(); ++x) {
    const Layout::WidthSpec w = table.ColumnWidth(x);
    out += ' ' + std::to_string(w.kind) + ':' + std::to_string(w.value);
  }
  const Layout::PaddingX4& pad = table.DefaultCellPadding();
  out += " Padding=" + std::to_string(pad.left) + ',' + std::to_string(pad.up) + ',' + std::to_string(pad.right) + ',' +
         std::to_string(pad.down);
  const Layout::WidthSpec w = table.PreferredWidth();
  out += " Width=" + std::to_string(w.kind) + ':' + std::to_string(w.value);
  JsonSerializer style(false, false, true);
  table.TableStyle().Serialize(style, 1);
  const StringRef text = style.Flush();
  out += " Style=";
  out.append(text.Data(), text.Size());
  return out;
}

// A row's own settings: its height and flags.
std::string RowSettings(const Layout::SimpleTableRow* row) {
  // Having no row gives the empty text, which equals no real row's text, as those begin with a
  // label.
  if (row == nullptr) return std::string();
  char height[32];
  // Seventeen significant digits tell any two doubles apart, so even the smallest change of height
  // shows. The longest such number takes 24 characters and fits the buffer.
  std::snprintf(height, sizeof height, "%.17g", row->GetHeight());
  return std::string("Row Height=") + height + " Flags=" + std::to_string(row->GetRowFlags());
}

// An element's own settings, not its content.
std::string SettingsLookOf(const Layout::iContentElement& element) {
  // Tables and cells have keys of their own, built above. Other elements use their own dump line,
  // with paragraphs adjusted below so that a copy compares equal to its original.
  std::string out;
  if (const auto* table = dynamic_cast<const Layout::SimpleTable*>(&element)) return TableSettings(*table);
  if (const auto* cell = dynamic_cast<const Layout::SimpleTableCell*>(&element)) return CellSettings(*cell);
  element.DumpSelf(out);
  if (const auto* paragraph = dynamic_cast<const Layout::SimpleParagraph*>(&element)) {
    // The number every paragraph draws afresh is no setting; its style is.
    static constexpr std::string_view kId = "Paragraph Id=";
    // Only a label at the very start is taken: "Paragraph Id=17 X" becomes "Paragraph Id= X".
    if (out.compare(0, kId.size(), kId) == 0) {
      size_t end = kId.size();
      while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
      out.erase(kId.size(), end - kId.size());
    }
    char style[40];
    // The style is told by the address of the resolved object. Such a text means something only
    // within this run, and two equal styles held as separate objects count as different.
    std::snprintf(style, sizeof style, " Style=%p", static_cast<const void*>(paragraph->GetStyleReference().Resolve()));
    out += style;
  }
  return out;
}

// How an element's subtree looks (a section's own settings only): its dump, without the paragraph numbers
// that every new paragraph (a copy among them) draws afresh.
std::string LookOf(const Layout::iContentElement& element, bool whole) {
  // An empty result means the look could not be taken. Callers must treat it as changed and not as
  // a value to compare, or two failures would look alike.
  std::string dump;
  // A section's content is linked on its own; the section is its settings.
  // A header or footer is its content.
  if (!whole && dynamic_cast<const Layout::DocumentSection*>(&element) != nullptr) {
    element.DumpSelf(dump);
    return dump;
  }
  try {
    // A cell is its settings and content, wherever it stands.
    if (const auto* cell = dynamic_cast<const Layout::SimpleTableCell*>(&element)) {
      dump = CellSettings(*cell) + '\n';
      for (const Layout::iContentElement* c = cell->FirstChild(); c != nullptr; c = c->GetNextSibling())
        Layout::SimpleFlowDocument::DumpTree(*c, dump);
    } else {
      Layout::SimpleFlowDocument::DumpTree(element, dump);
    }
  } catch (const std::exception&) {
    return std::string();  // too deep to compare: never taken as unchanged
  }
  static constexpr std::string_view kId = "Paragraph Id=";
  std::string out;
  out.reserve(dump.size());
  for (size_t at = 0; at < dump.size();) {
    const size_t hit = dump.find(kId, at);
    if (hit == std::string::npos) {
      out.append(dump, at, std::string::npos);
      break;
    }
    // Copies up to and including the label, then steps over the digits behind it. "Paragraph Id=12
    // A" and "Paragraph Id=345 A" both come out as "Paragraph Id= A".
    out.append(dump, at, hit + kId.size() - at);
    at = hit + kId.size();
    while (at < dump.size() && dump[at] >= '0' && dump[at] <= '9') ++at;
  }
  return out;
}

// Writes one branch of the source tree, with the namespaces of the written root handed over as
// already declared. That list is built on the first call and reused afterwards.
std::string SourceXml(const XML::ParserBranchBase& source) {
  Filters::MemoryFilter sink(1024, false);
  {
    Filters::FilterWriter out(sink);
    static const std::vector<XML::ParserRootBase::DeclaredNamespace> declared = [] {
      std::vector<XML::ParserRootBase::DeclaredNamespace> list;
      for (const auto& ns : kWrittenRootNamespaces) list.push_back({StringRef(ns[0]), StringRef(ns[1])});
      return list;
    }();
    source.Root()->WriteFragment(out, source, declared);
    out.Flush();
  }
  // The length is given explicitly, since the sink's buffer is bytes and not a terminated string;
  // the writer has been flushed and destroyed by now.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// Leaves the paragraph and text identifiers out of every start tag (a
// table's rows and paragraphs carry them too), and the bookmarks out of the
// content, so that a copy does not repeat its original's.
void DropParagraphIds(std::string& xml) {
  // Walks the markup tag by tag and builds a new string; text between tags is carried over as it
  // stands, so an identifier spelled out in the content is not touched.
  std::string out;
  out.reserve(xml.size());
  const auto tag_end = [&xml](size_t at) { return Common::XMLTagEnd(xml, at); };
  const auto starts = [&xml](size_t at, std::string_view what) { return xml.compare(at, what.size(), what) == 0; };
  for (size_t at = 0; at < xml.size();) {
    const size_t open = xml.find('<', at);
    if (open == std::string::npos) {
      out.append(xml, at, std::string::npos);
      break;
    }
    out.append(xml, at, open - at);
    const size_t end = tag_end(open);
    // A tag that never ends is copied as it is, together with all that follows.
    if (end == std::string::npos) {
      out.append(xml, open, std::string::npos);
      break;
    }
    // Bookmarks are named once in a document: the copy goes without them.
    if ((starts(open, "<w:bookmarkStart ") || starts(open, "<w:bookmarkEnd ")) && xml[end - 1] == '/') {
      // Only the self-closed form is passed over, because dropping a lone start tag would leave
      // its end tag behind. The index end is that of the closing bracket, so reading goes on right
      // after it.
      at = end + 1;
      continue;
    }
    std::string tag = xml.substr(open, end + 1 - open);
    // End tags, processing instructions, comments and declarations carry no such attributes and
    // pass unchanged.
    if (tag.size() > 1 && tag[1] != '/' && tag[1] != '?' && tag[1] != '!') {
      // The search starts at the colon, so any namespace prefix matches. In <w:p w:paraId="1A"
      // w:x="2"> the cut runs from the space before the prefix to the quote after 1A, leaving <w:p
      // w:x="2">.
      for (const char* name : {":paraId=\"", ":textId=\""}) {
        const size_t hit = tag.find(name);
        if (hit == std::string::npos) continue;
        const size_t space = tag.rfind(' ', hit);
        const size_t close = tag.find('"', hit + std::strlen(name));
        if (space == std::string::npos || close == std::string::npos) continue;
        tag.erase(space, close + 1 - space);
      }
    }
    out += tag;
    at = end + 1;
  }
  xml = std::move(out);
}

// A source read under the alternate namespace URIs would bring them into a
// document written under the usual ones: such sources are written anew.
bool Copyable(const std::vector<XML::ParserBranchBase*>& sources) {
  // One such source is enough to refuse the whole list. An empty list passes, so callers that need
  // a source must test for that themselves.
  for (const XML::ParserBranchBase* source : sources)
    if (source->Root()->UsesAlternateUris()) return false;
  return true;
}

}  // namespace

// Calls add up: an element may have several sources and a source several elements. The order of
// calls is kept and matters, since LinkedSourceXml returns the sources in it and SourcesAdjacent
// looks at the first and the last. Linking the same pair twice would write that source twice.
void Linkback::Link(const Layout::iContentElement* element, XML::ParserBranchBase* source) {
  if (!m_enabled || m_frozen || element == nullptr || source == nullptr) return;
  m_links[element].sources.push_back(source);
  m_elements_of[source].push_back(element);
}

// Binds a run of elements to the one branch that encloses them, filed under the first element, the
// leader. A null anywhere in the list refuses the whole group.
void Linkback::LinkGroup(const std::vector<const Layout::iContentElement*>& elements, XML::ParserBranchBase* source) {
  if (!m_enabled || m_frozen || elements.empty() || source == nullptr) return;
  for (const Layout::iContentElement* e : elements)
    if (e == nullptr) return;
  Group& group = m_groups[elements.front()];
  // When a leader is linked again its former members are released first, but only those that still
  // name this leader; one that has since joined another group stays there.
  for (const Layout::iContentElement* m : group.members)
    if (auto it = m_member_of.find(m); it != m_member_of.end() && it->second == elements.front()) m_member_of.erase(it);
  group = Group();
  group.source = source;
  group.members = elements;
  for (const Layout::iContentElement* m : elements) m_member_of[m] = elements.front();
}

namespace {

// What goes around a content control's content written anew: its
// properties, less the mark that its content is the placeholder text (it
// is content now), and its end.
void ControlShell(const XML::ParserBranchBase& sdt, bool copied, std::string& open, std::string& close) {
  // Only direct children are looked at, so the properties of a control nested in the content are
  // not mixed in.
  std::string properties;
  for (XML::ParserBranchBase* c : sdt.GetChildren()) {
    const StringRef name = c->GetLocalName();
    if (name != StringRef("sdtPr") && name != StringRef("sdtEndPr")) continue;
    std::string part = SourceXml(*c);
    if (copied) DropParagraphIds(part);
    // After an erase the same offset holds the text that followed the mark, so the search resumes
    // there without skipping anything.
    for (size_t at = part.find("<w:showingPlcHdr"); at != std::string::npos; at = part.find("<w:showingPlcHdr", at)) {
      const size_t end = Common::XMLTagEnd(part, at);
      // Leaving the loop is needed here: a mark that is not self-closed stays in place, and
      // searching from the same offset would find it for ever.
      if (end == std::string::npos || part[end - 1] != '/') break;
      part.erase(at, end + 1 - at);
    }
    properties += part;
  }
  open = "<w:sdt>" + properties + "<w:sdtContent>";
  close = "</w:sdtContent></w:sdt>";
}

}  // namespace

// Serves a block group whose content changed while all its members are still there; the looks are
// therefore not compared. The leader is looked up by its own address, without GetOriginal, so a
// copied leader finds no group.
bool Linkback::GroupShellXml(const Layout::iContentElement& first, std::vector<const Layout::iContentElement*>& followers,
                             std::string& open, std::string& close) const {
  followers.clear();
  if (!m_enabled || !m_frozen || m_source.expired()) return false;
  auto it = m_groups.find(&first);
  if (it == m_groups.end()) return false;
  const Group& group = it->second;
  if (group.inline_group || group.broken || !Copyable({group.source})) return false;
  // The leader is left out: a group of three yields two followers. LinkGroup refuses empty lists,
  // so there is always a first member to step over.
  followers.assign(group.members.begin() + 1, group.members.end());
  ControlShell(*group.source, false, open, close);
  return true;
}

// Binds neighbouring inline elements to one or more source branches. The shell says what can be
// kept around the content if it is written anew, and open_count how many leading sources make up
// the opening of a complex field.
void Linkback::LinkInline(const std::vector<const Layout::iContentElement*>& elements,
                          std::vector<XML::ParserBranchBase*> sources, InlineShell shell, size_t open_count) {
  if (!m_enabled || m_frozen || elements.empty() || sources.empty()) return;
  for (const Layout::iContentElement* e : elements)
    if (e == nullptr) return;
  for (const XML::ParserBranchBase* source : sources)
    if (source == nullptr) return;
  // A complex field needs at least one source to open it and another to close it. With five
  // sources 1 to 4 are accepted; at 5 the last one would be written both as opening and as
  // closing, so the group falls back to no shell.
  if (shell == InlineShell::kComplexField && (open_count == 0 || open_count >= sources.size())) shell = InlineShell::kNone;
  Group& group = m_groups[elements.front()];
  group = Group();
  group.inline_group = true;
  // The first source is read before the vector is moved from on the next line.
  group.source = sources.front();
  group.sources = std::move(sources);
  group.members = elements;
  group.shell = shell;
  group.open_count = open_count;
  // Members are told by where they stand, never looked at once the edit
  // may have removed them: the group needs no member index.
}

// False means that no group applies and the element is to be handled alone. True means that count
// elements from first on are covered: either copy holds their unchanged markup, or copy is empty
// and their content is written anew between open and close, which may be empty too.
bool Linkback::InlineSourceXml(const Layout::iContentElement& first, size_t& count, std::string& copy, std::string& open,
                               std::string& close) const {
  count = 0;
  copy.clear();
  open.clear();
  close.clear();
  if (!m_enabled || !m_frozen || m_source.expired()) return false;
  // The lookup goes through the original, so the first of a copied run finds the group it was
  // copied from.
  auto it = m_groups.find(GetOriginal(&first));
  if (it == m_groups.end() || !it->second.inline_group) return false;
  const Group& group = it->second;
  if (!Copyable(group.sources)) return false;
  // The members must stand together still, each one or a copy of it.
  std::string look;
  const Layout::iContentElement* e = &first;
  for (const Layout::iContentElement* member : group.members) {
    // The group is refused if the siblings run out early, or if another element was put between
    // the members or their order changed.
    if (e == nullptr || GetOriginal(e) != member) return false;
    const std::string one = LookOf(*e, false);
    if (one.empty()) return false;
    // The text must be put together just as GroupLook does it, separator included, or no group
    // would ever match its baseline.
    look += one;
    look += "\n--\n";
    e = e->GetNextSibling();
  }
  count = group.members.size();
  const bool copied = GetOriginal(&first) != &first;
  const auto xml = [copied](const XML::ParserBranchBase& source) {
    std::string text = SourceXml(source);
    if (copied) DropParagraphIds(text);
    return text;
  };
  if (!group.broken && !group.look.empty() && look == group.look) {
    for (const XML::ParserBranchBase* source : group.sources) copy += xml(*source);
    return true;
  }
  switch (group.shell) {
    // Both ends stay empty, yet the result is still true: the content is written with nothing
    // around it.
    case InlineShell::kNone: break;
    case InlineShell::kContentControl:
      ControlShell(*group.source, copied, open, close);
      break;
    // Keeps the start tag and makes the end tag from its name. From <w:hyperlink r:id="rId4"> the
    // name ends at index 12, so 11 characters from index 1 give </w:hyperlink>. A self-closed
    // source has no content to surround and leaves both ends empty.
    case InlineShell::kElement: {
      const std::string whole = xml(*group.source);
      const size_t end = Common::XMLTagEnd(whole, 0);
      const size_t name_end = whole.find_first_of(" />", 1);
      if (end != std::string::npos && whole[end - 1] != '/' && name_end != std::string::npos && whole[0] == '<') {
        open = whole.substr(0, end + 1);
        close = "</" + whole.substr(1, name_end - 1) + ">";
      }
      break;
    }
    case InlineShell::kComplexField:
      // The sources between the opening and the last one are the old content and are left out.
      // With five sources and open_count 3, sources 0 to 2 open, source 4 closes and source 3 is
      // dropped.
      for (size_t i = 0; i < group.open_count; ++i) open += xml(*group.sources[i]);
      close = xml(*group.sources.back());
      break;
  }
  return true;
}

// If one member's look cannot be taken the group has none, and an empty group look is never
// accepted as unchanged.
std::string Linkback::GroupLook(const Group& group) {
  std::string look;
  for (const Layout::iContentElement* m : group.members) {
    const std::string one = LookOf(*m, false);
    if (one.empty()) return std::string();
    look += one;
    look += "\n--\n";
  }
  return look;
}

std::string Linkback::GroupSourceXml(const Layout::iContentElement& first,
                                     std::vector<const Layout::iContentElement*>& followers) const {
  followers.clear();
  if (!m_enabled || !m_frozen || m_source.expired()) return std::string();
  auto it = m_groups.find(&first);
  if (it == m_groups.end()) return std::string();
  const Group& group = it->second;
  // The order of these tests matters: GroupLook reads the members, so a group marked broken by a
  // removal must be turned down before its pointers are followed.
  if (group.inline_group || group.broken || group.look.empty() || !Copyable({group.source}) || GroupLook(group) != group.look)
    return std::string();
  // The returned markup already holds the followers, so a caller that writes it must not write
  // them again.
  followers.assign(group.members.begin() + 1, group.members.end());
  return SourceXml(*group.source);
}

// A story has exactly one source, its root, so the entry is assigned and not added to; the story
// queries below insist on that one source.
void Linkback::LinkStory(const Layout::iContentElement* story, XML::ParserBranchBase* root) {
  if (!m_enabled || m_frozen || story == nullptr || root == nullptr) return;
  Entry& entry = m_links[story];
  entry.sources.assign(1, root);
  entry.story = true;
  m_elements_of[root].push_back(story);
}

void Linkback::NoteStoryPart(const XML::ParserBranchBase* root, const std::shared_ptr<OPC::PartContent>& content) {
  if (!m_enabled || m_frozen || root == nullptr || content == nullptr) return;
  m_story_parts[root] = content;
}

// True only if the story still looks as it did when indexed and the part holds the very content
// object its root was noted with. The noted content is not kept alive from here, so one that is
// gone gives false.
bool Linkback::StoryReadFrom(const Layout::iContentElement& story, const OPC::Part& part) const {
  const Entry* entry = EntryOf(story);
  if (entry == nullptr || !entry->story || !entry->indexed || entry->sources.size() != 1 || !Copyable(entry->sources))
    return false;
  auto it = m_story_parts.find(entry->sources.front());
  if (it == m_story_parts.end()) return false;
  const std::shared_ptr<OPC::PartContent> content = it->second.lock();
  return content != nullptr && content == part.GetSharedContent() && LookOf(story, true) == entry->look;
}

// The pointer serves as an identity to compare. It says where the story came from, not that it is
// unchanged.
const void* Linkback::StorySource(const Layout::iContentElement& story) const {
  const Entry* entry = EntryOf(story);
  return entry != nullptr && entry->story && entry->sources.size() == 1 ? entry->sources.front() : nullptr;
}

// Comparing the sources first spares two full dumps when the stories have different roots. Two
// stories read from one root and then edited differently are not alike.
bool Linkback::StoriesAlike(const Layout::iContentElement& a, const Layout::iContentElement& b) const {
  const void* source = StorySource(a);
  if (source == nullptr || source != StorySource(b)) return false;
  const std::string look = LookOf(a, true);
  return !look.empty() && look == LookOf(b, true);
}

// Leading sources stand before the element and are no source of it, so they are not entered in
// m_elements_of. An element may thus have an entry whose sources list is empty.
void Linkback::LinkLeading(const Layout::iContentElement* element, XML::ParserBranchBase* source) {
  if (!m_enabled || m_frozen || element == nullptr || source == nullptr) return;
  m_links[element].leading.push_back(source);
}

std::vector<const Layout::iContentElement*> Linkback::ElementsOf(const XML::ParserBranchBase* source) const {
  auto it = m_elements_of.find(source);
  return it != m_elements_of.end() ? it->second : std::vector<const Layout::iContentElement*>();
}

namespace {

// The key of the link a text element carries; empty when it is no link.
std::string LinkKeyOf(const Layout::iContentElement& e) {
  if (!Layout::IsA(&e, Layout::ElementKind::kTextRunTest)) return std::string();
  if (const auto* run = dynamic_cast<const Layout::SimpleTextRun*>(&e)) return run->GetLinkTarget().ToStdString();
  if (const auto* run = dynamic_cast<const Layout::SimpleDynamicTextRun*>(&e))
    if (run->IsLinked()) return run->GetLinkTarget().ToStdString();
  return std::string();
}

}  // namespace

namespace {
UInt32 BodyBackground(Layout::SimpleFlowDocument& doc) {
  const Layout::SimpleBoxBorder* b = doc.GetBody()->GetBorders();
  return b != nullptr ? b->GetBackground() : 0;
}
}  // namespace

// Takes the baseline, so it has to run after the linking is done and before the first edit: what
// is changed earlier would pass as read. It follows the stored element pointers, so linked
// elements and group members must still exist.
void Linkback::IndexElements() {
  m_parents.clear();
  m_link_objects.clear();
  m_link_keys.clear();
  for (auto& [leader, group] : m_groups) group.look = GroupLook(group);
  for (auto& [element, entry] : m_links) {
    entry.look = LookOf(*element, entry.story);
    // An entry without a look is kept but never answers with its own markup; its leading sources
    // can still be written.
    entry.indexed = !entry.look.empty();
    if (!entry.story) entry.settings = SettingsLookOf(*element);
    if (const auto* cell = dynamic_cast<const Layout::SimpleTableCell*>(element))
      entry.holder = RowSettings(cell->GetRowNode());
  }
  if (m_document == nullptr || m_document->GetBody() == nullptr) return;
  m_indexed_background = BodyBackground(*m_document);
  // Depth first over the element tree, each element with the one above it.
  std::vector<std::pair<const Layout::iContentElement*, const Layout::iContentElement*>> work;
  work.emplace_back(m_document->GetBody(), nullptr);
  while (!work.empty()) {
    // The pair is copied, not referenced, since pop_back destroys the entry it came from. A work
    // list in place of recursion keeps deep nesting off the call stack.
    const auto [e, above] = work.back();
    work.pop_back();
    // Parents are recorded for linked elements only, and the body, having nothing above it, gets
    // none.
    if (above != nullptr && m_links.count(e) != 0) m_parents[e] = above->AsContentNode();
    if (std::string key = LinkKeyOf(*e); !key.empty()) {
      // The later element wins; the earlier one keeps no key.
      auto [at, added] = m_link_objects.try_emplace(key, e);
      if (!added) {
        m_link_keys.erase(at->second);
        at->second = e;
      }
      // The key may be moved from now, as m_link_objects took its own copy above.
      m_link_keys[e] = std::move(key);
    }
    // Children go on in reverse, so that they are met in document order.
    if (const Layout::iContentNode* n = e->AsContentNode()) {
      const size_t first = work.size();
      for (const Layout::iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling())
        work.emplace_back(c, e);
      // Children A, B, C are stored as C, B, A, so A is popped first. Without this the rule that
      // the later element wins would pick the wrong one.
      std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
    }
  }
}

const Layout::iContentElement* Linkback::LinkedElement(StringRef key) const {
  if (key.IsEmpty()) return nullptr;
  auto it = m_link_objects.find(std::string_view(key.Data(), key.Size()));
  return it != m_link_objects.end() ? it->second : nullptr;
}

// Gives the parent as it was when indexed, so a caller can tell whether an element has been moved
// since.
const Layout::iContentNode* Linkback::IndexedParent(const Layout::iContentElement* element) const {
  auto it = m_parents.find(element);
  return it != m_parents.end() ? it->second : nullptr;
}

// Compares the last source of the first element with the first source of the second. If these are
// children 1 and 2 of one parent the result is true; any child between them makes it false.
bool Linkback::SourcesAdjacent(const Layout::iContentElement& first, const Layout::iContentElement& second) const {
  const Entry* a = EntryOf(first);
  const Entry* b = EntryOf(second);
  if (a == nullptr || b == nullptr || a->sources.empty() || b->sources.empty()) return false;
  const XML::ParserBranchBase* last = a->sources.back();
  const XML::ParserBranchBase* next = b->sources.front();
  const XML::ParserBranchBase* parent = last->GetParent();
  if (parent == nullptr || parent != next->GetParent()) return false;
  const ConstArrayRef<XML::ParserBranchBase*> children = parent->GetChildren();
  for (UInt32 i = 0; i + 1 < children.Size(); ++i)
    if (children[i] == last) return children[i + 1] == next;
  return false;
}

bool Linkback::ReadsFrom(const OPC::PartContent* content) const {
  // The null test is needed: an expired source locks to null and would otherwise equal a null
  // content.
  if (!m_enabled || !m_frozen || content == nullptr) return false;
  const std::shared_ptr<OPC::PartContent> source = m_source.lock();
  return source.get() == content;
}

// The common gate of the queries on single elements. It refuses before m_frozen is set and once
// the source content is gone, when the stored branch pointers must not be followed. A copy gets
// the entry of its original.
const Linkback::Entry* Linkback::EntryOf(const Layout::iContentElement& element) const {
  if (!m_enabled || !m_frozen || m_source.expired()) return nullptr;
  auto it = m_links.find(GetOriginal(&element));
  return it != m_links.end() ? &it->second : nullptr;
}

std::vector<std::string> Linkback::LinkedSourceXml(const Layout::iContentElement& element) const {
  std::vector<std::string> out;
  const Entry* entry = EntryOf(element);
  // The look of the element itself is compared, so a copy that was edited is refused while its
  // untouched original still gets its markup.
  if (entry == nullptr || !entry->indexed || entry->sources.empty() || !Copyable(entry->sources) ||
      LookOf(element, entry->story) != entry->look)
    return out;
  const bool copy = GetOriginal(&element) != &element;
  for (const XML::ParserBranchBase* source : entry->sources) {
    out.push_back(SourceXml(*source));
    if (copy) DropParagraphIds(out.back());
  }
  return out;
}

// Looks at the element's own settings only: a cell whose text changed still answers. With several
// sources there is no single branch to take the settings from, and stories have no recorded
// settings.
const XML::ParserBranchBase* Linkback::SettingsSource(const Layout::iContentElement& element) const {
  const Entry* entry = EntryOf(element);
  if (entry == nullptr || !entry->indexed || entry->story || entry->sources.size() != 1 || !Copyable(entry->sources) ||
      SettingsLookOf(element) != entry->settings)
    return nullptr;
  return entry->sources.front();
}

std::string Linkback::SettingsSourceXml(const Layout::iContentElement& element) const {
  const XML::ParserBranchBase* source = SettingsSource(element);
  if (source == nullptr) return std::string();
  std::string xml = SourceXml(*source);
  if (GetOriginal(&element) != &element) DropParagraphIds(xml);
  return xml;
}

std::string Linkback::SourceHolderXml(const Layout::iContentElement& element) const {
  // A source that is not null implies an entry, so the row test below may use EntryOf without
  // checking it, provided the source is tested first.
  const XML::ParserBranchBase* source = SettingsSource(element);
  // A cell's row changed since reading states its own properties.
  if (const auto* cell = dynamic_cast<const Layout::SimpleTableCell*>(&element);
      source != nullptr && cell != nullptr && RowSettings(cell->GetRowNode()) != EntryOf(element)->holder)
    return std::string();
  XML::ParserBranchBase* holder = source != nullptr ? source->GetParent() : nullptr;
  if (holder == nullptr || !Copyable({holder})) return std::string();
  std::string xml = SourceXml(*holder);
  if (GetOriginal(&element) != &element) DropParagraphIds(xml);
  return xml;
}

// The background is compared by its value in the body's borders, where a missing border object
// counts as 0.
std::string Linkback::BackgroundSourceXml() const {
  if (!m_enabled || !m_frozen || m_source.expired() || m_background == nullptr || !Copyable({m_background}))
    return std::string();
  // A background changed or cleared since reading is written anew.
  if (m_document == nullptr || m_document->GetBody() == nullptr || BodyBackground(*m_document) != m_indexed_background)
    return std::string();
  return SourceXml(*m_background);
}

std::vector<std::string> Linkback::LeadingSourceXml(const Layout::iContentElement& element) const {
  std::vector<std::string> out;
  // A copy's original is preceded by them already.
  if (GetOriginal(&element) != &element) return out;
  // No look is compared here: what stands before an element is kept even if the element itself was
  // changed.
  if (const Entry* entry = EntryOf(element); entry != nullptr && Copyable(entry->leading))
    for (const XML::ParserBranchBase* source : entry->leading) out.push_back(SourceXml(*source));
  return out;
}

// Clears every map of the element, which serves as a key only and is never read here. An entry
// left behind would attach to whatever is later created at the same address.
void Linkback::OnElementRemoved(Layout::iContentElement* element) {
  // A group that lost a member no longer stands as its source did; one
  // that lost its leader is gone.
  if (auto member = m_member_of.find(element); member != m_member_of.end()) {
    if (auto group = m_groups.find(member->second); group != m_groups.end()) group->second.broken = true;
    m_member_of.erase(member);
  }
  if (auto group = m_groups.find(element); group != m_groups.end()) {
    // The leader's other members are released along with the group, unless they have joined
    // another one since.
    for (const Layout::iContentElement* m : group->second.members)
      if (auto it = m_member_of.find(m); it != m_member_of.end() && it->second == element) m_member_of.erase(it);
    m_groups.erase(group);
  }
  auto linked = m_links.find(element);
  if (linked != m_links.end()) {
    // Takes the element out of the reverse index, and drops a source's list once it is empty.
    for (const XML::ParserBranchBase* source : linked->second.sources) {
      auto of = m_elements_of.find(source);
      if (of == m_elements_of.end()) continue;
      std::vector<const Layout::iContentElement*>& list = of->second;
      list.erase(std::remove(list.begin(), list.end(), element), list.end());
      if (list.empty()) m_elements_of.erase(of);
    }
    m_links.erase(linked);
  }
  m_parents.erase(element);
  // The stored key finds the entry without asking the element for it. An earlier element with the
  // same key does not come back: the key then finds nothing.
  if (auto key = m_link_keys.find(element); key != m_link_keys.end()) {
    m_link_objects.erase(key->second);
    m_link_keys.erase(key);
  }
  // First the element as a copy, which leaves its original's list; below, the element as an
  // original.
  auto it = m_originals.find(element);
  if (it != m_originals.end()) {
    auto copies = m_copies.find(it->second);
    if (copies != m_copies.end()) {
      std::vector<const Layout::iContentElement*>& list = copies->second;
      list.erase(std::remove(list.begin(), list.end(), element), list.end());
      if (list.empty()) m_copies.erase(copies);
    }
    m_originals.erase(it);
  }
  auto copies = m_copies.find(element);
  if (copies != m_copies.end()) {
    // The copies now count as their own originals, for which no link is recorded, so they are
    // written anew.
    for (const Layout::iContentElement* copy : copies->second) m_originals.erase(copy);
    m_copies.erase(copies);
  }
}

void Linkback::OnElementCopied(const Layout::iContentElement* source, Layout::iContentElement* copy) {
  if (copy == nullptr || source == nullptr || copy == source) return;
  OnElementRemoved(copy);  // a reused address starts afresh
  // Chains are flattened: if B is a copy of A and C a copy of B, C is filed under A, and
  // GetOriginal needs just one step. The lookup comes after the clearing above, so a stale entry
  // cannot make the copy its own original.
  const Layout::iContentElement* original = GetOriginal(source);
  m_originals[copy] = original;
  m_copies[original].push_back(copy);
}

const Layout::iContentElement* Linkback::GetOriginal(const Layout::iContentElement* element) const {
  auto it = m_originals.find(element);
  return it != m_originals.end() ? it->second : element;
}

}  // namespace FlowDocToWord

FlowConverterBase::FlowConverterBase(const OfficeToPDFOptions* options, Layout::ConversionRunInfo* run_info,
                                     Int32 mode)
    : m_options(options), m_run_info(run_info), m_conversion_mode(mode) {
  if (m_options != nullptr) {
    m_display_change_tracking = m_options->GetDisplayChangeTracking();
    m_display_hidden_text = m_options->GetBool("DisplayHiddenText", false);
    m_display_hidden_cells = m_options->GetBool("DisplayHiddenCells", false);
    m_display_comments = m_options->GetDisplayComments();
    m_display_speaker_notes = m_options->GetDisplaySpeakerNotes();
    const double update = m_options->GetNumber("UpdateDynamicFields", 0);
    // The value becomes a whole number in the signed 32-bit range: 2.7 gives 2 and 3e9 gives
    // 2147483647. Infinity and NaN give 0, which is why they are tested before the clamp.
    m_update_dynamic_fields = std::isfinite(update) ? std::trunc(std::clamp(update, -2147483648.0, 2147483647.0)) : 0;
    m_animation_mode = m_options->GetAnimationMode();
  }
  m_pagination = std::make_unique<Layout::PaginationDescription>();
  m_flowdoc = std::make_unique<Layout::SimpleFlowDocument>();
  // A Linkback exists in every mode, so callers need no null test; with mode 0 it is disabled and
  // its Link calls do nothing. It takes plain pointers to the document and the pagination, which
  // must be created first.
  m_linkback = std::make_unique<FlowDocToWord::Linkback>(m_flowdoc.get(), mode != 0);
  m_linkback->SetSectionDescriptions(m_pagination.get());
}

FlowConverterBase::~FlowConverterBase() {
  // The order is needed: the Linkback's destructor unregisters from the document, so the document
  // must still exist.
  m_linkback.reset();
  m_flowdoc.reset();
  m_pagination.reset();
}

Layout::SimpleFlowDocument* FlowConverterBase::GetRawFlowDoc() {
  if (!m_flowdoc)
    throw OOXMLException("m_flowdoc.get()", __LINE__, "FlowConverterBase",
                         "kyv::OOXML::FlowConverterBase::GetRawFlowDoc", "m_flowdoc.get()", 0);
  return m_flowdoc.get();
}

// The first request for a name draws an id from the document and later ones get the same, so a
// link and its target meet whichever comes first. The string is built only for a new name.
UInt32 FlowConverterBase::GetIdForName(StringRef name) {
  const std::string_view key = name.ToStringView();
  auto it = m_named_ids.find(key);
  if (it != m_named_ids.end()) return it->second;
  const UInt32 id = m_flowdoc->NextUniqueId();
  m_named_ids.emplace(std::string(key), id);
  return id;
}

std::string FlowConverterBase::ResolveRelationshipLink(StringRef source_part, StringRef id) {
  OfficeFileBase* file = nullptr;
  try {
    file = GetDocumentPackage();
  } catch (const Common::Exception&) {
    // Failing to get the package yields an empty link. The resolving call below stands outside the
    // try block, so its exceptions reach the caller.
    return {};
  }
  return OOXML::ResolveRelationshipLink(file ? file->GetPackage() : nullptr, source_part, id,
                                        [this](StringRef name) { return GetIdForName(name); });
}

void FlowConverterBase::Warn(const std::string& text) {
  // Compares the exact text with all warnings so far, those of WarnAlways included, so a message
  // differing only in a number is reported again.
  if (std::find(m_warnings.begin(), m_warnings.end(), text) != m_warnings.end()) return;
  WarnAlways(text);
}

void FlowConverterBase::WarnAlways(const std::string& text) {
  // The text is kept here even when there is no run info to pass it to.
  m_warnings.push_back(text);
  if (m_run_info != nullptr) m_run_info->AddWarning(text);
}

}  // namespace OOXML
}  // namespace kyv
