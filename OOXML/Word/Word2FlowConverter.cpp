/*
 * Reads a Word document's settings, theme, styles, numbering and sections in the constructor, then
 * turns its bodies into flow elements item by item. BuildItem draws on m_element_provider, a stack
 * of positions that survives between calls, so a stopped conversion resumes where it stood. Nested
 * content goes through BuildContainer, with its own stack but the same item helper. m_state is 1
 * after a partial stop and 2 once the walk has run out. Finish comes after the last item.
 */
#include "OOXML/Word/Word2FlowConverter.h"

#include <algorithm>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Word/FlowRunBuilder.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word/Word2FlowModel.h"
#include "OOXML/schema/SchemaIds.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr char kSource[] = "Word2FlowConverter";
constexpr char kMalformed[] = "This document is malformed! Can MS Word open it?";

using Element = XML::ParserBranchBase;

// Whatever is not listed counts as a wrapper for NextItem to look into. w:bookmarkStart is listed
// though it builds nothing, so that the walk hands it over to be queued.
bool IsItem(const Element* e) {
  const UInt16 id = e->m_element_id;
  return id == Name::p || id == Name::tbl || id == Name::sdt || id == Name::altChunk || id == Name::bookmarkStart;
}

}  // namespace

bool Word2FlowConverter::Position::AtEnd() const { return parent == nullptr || next >= parent->GetChildren().Size(); }

XML::ParserBranchBase* Word2FlowConverter::Position::Current() const {
  return AtEnd() ? nullptr : parent->GetChildren()[next];
}

// The order of the reading steps matters: the settings tell whether the page background shows,
// theme colours are in place before the styles are built, and the section records are filled
// before the first is applied.
Word2FlowConverter::Word2FlowConverter(DocxFile& file, Layout::ConversionRunInfo* log, Int32 mode)
    : FlowConverterBase(file.GetOptions(), log, mode), m_file(file), m_model(std::make_unique<WordDocumentModel>()) {
  // Items the package skipped while opening are the run's warnings too.
  if (const OPC::Package* package = file.GetPackage())
    for (const std::string& w : package->GetWarnings()) Warn(w);
  m_flowdoc->BeginWordProcessingMode();
  // The caller's locale is the document's until a run names its own.
  if (const OfficeToPDFOptions* options = GetOptions(); options != nullptr && !options->GetLocale().IsEmpty())
    m_flowdoc->SetDefaultLocale(options->GetLocale());
  m_word.item_builder = this;
  m_word.read_run_properties = &FlowRunBuilder::ReadRunProperties;
  m_word.theme_fonts = &m_theme_fonts;
  if (m_file.GetMainDocumentPart() == nullptr)
    throw OOXMLBadOfficeDocException("m_doc", __LINE__, kSource, "kyv::OOXML::Word2FlowConverter::Word2FlowConverter",
                                     kMalformed, 0);
  Element* document = nullptr;
  // A root that cannot be parsed ends in the same bad-document exception as an absent one;
  // exceptions not derived from OOXMLException pass through.
  try {
    document = m_file.GetDocumentElement();
  } catch (const OOXMLException&) {
    document = nullptr;
  }
  if (document == nullptr || document->m_element_id != Name::document)
    throw OOXMLBadOfficeDocException("document", __LINE__, kSource,
                                     "kyv::OOXML::Word2FlowConverter::Word2FlowConverter", kMalformed, 0);
  m_document = document;
  for (Element* c : document->GetChildren())
    if (c->m_element_id == Name::body) m_bodies.push_back(c);
    else if (c->m_element_id == Name::background) m_linkback->LinkBackground(c);
  if (m_bodies.empty())
    throw OOXMLBadOfficeDocException("document->Child_body()", __LINE__, kSource,
                                     "kyv::OOXML::Word2FlowConverter::Word2FlowConverter", kMalformed, 0);
  m_model->styles = m_file.GetPartRoot(DocxFile::eStyles);
  if (m_model->styles == nullptr) {
    // A document without styles takes those of the blank document.
    EnsureBlankDocument();
    // These styles stay in the blank file's tree, so that file is held in a member rather than a
    // local.
    m_model->styles = m_blank->GetPartRoot(DocxFile::eStyles);
  }
  m_model->numbering = m_file.GetPartRoot(DocxFile::eNumbering);
  m_model->settings = m_file.GetPartRoot(DocxFile::eSettings);
  ReadSettings();
  ApplyPageBackground();
  ReadThemeFonts();
  // Borders and shading name theme colours; they resolve against the
  // document's own theme, which drawings read as well.
  m_word.theme_colors = WordDrawingContext().Theme().m_colors;
  BuildStyles();
  CollectNumbering();
  ImportEmbeddedFonts();
  PopulateSectionProperties();
  ApplySectionProperties(0, *m_flowdoc->GetCurrentSection());
  // The index of the next record to apply, not of the current section.
  m_section_index = 1;
  BuildComments();
  ResetProviderToBody(m_first_body);
}

Word2FlowConverter::~Word2FlowConverter() = default;

void Word2FlowConverter::EnsureBlankDocument() {
  if (!m_blank) m_blank = std::make_unique<DocxFile>();
}

OfficeFileBase* Word2FlowConverter::GetDocumentPackage() { return &m_file; }

void Word2FlowConverter::ResetProviderToBody(size_t body_index) {
  m_body_index = body_index;
  m_element_provider.clear();
  if (body_index < m_bodies.size()) m_element_provider.push_back({m_bodies[body_index], 0});
}

void Word2FlowConverter::SetDefaultPageShape() {
  // The first section's page is set up at construction; every later section
  // gets its own when its first paragraph is built.
  m_page_shape_set = true;
}

// Walks depth first without recursion: items are returned unopened, childless wrappers passed over
// and other wrappers pushed as a new level. Null means the stack is empty.
XML::ParserBranchBase* Word2FlowConverter::NextItem(ElementProvider& ep, Int32 max_depth) {
  while (!ep.empty()) {
    Position& top = ep.back();
    if (top.AtEnd()) {
      ep.pop_back();
      continue;
    }
    Element* e = top.Current();
    ++top.next;
    if (IsItem(e)) {
      // Dropping a level as soon as it is used up lets an empty stack mean that nothing is left,
      // which BuildItem relies on to tell a stop from the end.
      if (top.AtEnd()) ep.pop_back();
      return e;
    }
    if (e->GetChildren().Size() == 0) continue;
    // top refers into the vector and dangles after pop_back, so the answer is kept in a bool and
    // top is not used again.
    const bool popped = top.AtEnd();
    if (popped) ep.pop_back();
    // A level popped in this step still counts, as the walk stood in it.
    if (static_cast<Int32>(ep.size()) + 1 + (popped ? 1 : 0) > max_depth) {
      // With a limit of 256, a wrapper found in the 256th level is dropped with all it holds: 256
      // + 1 exceeds 256, and so does 255 + 1 + 1 when its level was just popped.
      Warn("Content nested deeper than " + std::to_string(max_depth) + " levels is skipped");
      continue;
    }
    ep.push_back({e, 0});
  }
  return nullptr;
}

// A stop needs a spent budget and a place between top-level items, from the second section on:
// m_section_index is still 1 in the first, which is therefore built whole even when it exceeds the
// budget.
bool Word2FlowConverter::ShouldQuit() const {
  if (m_shared_ctx.AnyNesting()) return false;
  if (m_shared_ctx.m_block_container != m_flowdoc->GetCurrentSection()) return false;
  if (m_section_index < 2) return false;
  return m_budget.has_value() && *m_budget <= 0;
}

std::optional<Layout::iContentNode*> Word2FlowConverter::BuildItemHelper(ElementProvider& ep,
                                                                         Layout::iContentNode* node) {
  struct Restore {
    FlowElementSharedContext& ctx;
    Layout::iContentNode* saved;
    ~Restore() { ctx.m_block_container = saved; }
  } restore{m_shared_ctx, m_shared_ctx.m_block_container};
  m_shared_ctx.m_block_container = node;
  if (ShouldQuit()) {
    // A nested walk keeps its stack in a local of BuildContainer, so a stop there could not be
    // resumed and would lose the rest of the container; it is an error instead.
    if (&ep != &m_element_provider)
      throw OOXMLException("(&m_element_provider == &ep)", __LINE__, kSource,
                           "kyv::OOXML::Word2FlowConverter::BuildItemHelper",
                           "Not the top-level element provider! Not supposed to quit!", 0);
    return std::nullopt;
  }
  Element* item = NextItem(ep, kMaxWordNesting);
  if (item == nullptr) {
    if (&ep == &m_element_provider && NextBody() < m_bodies.size()) {
      ResetProviderToBody(NextBody());
      // The body just left ended its last section: the next body's items go
      // into a section of their own, set up from the next record.
      if (node == m_flowdoc->GetCurrentSection() && m_section_index < static_cast<Int32>(m_section_records.size())) {
        Layout::DocumentSection* next = m_flowdoc->AddBodySection();
        ApplySectionProperties(m_section_index, *next);
        ++m_section_index;
        // The engaged null sends BuildItem round its loop, where it picks up the new section as
        // parent; node still names the old one.
        return static_cast<Layout::iContentNode*>(nullptr);
      }
      return BuildItemHelper(m_element_provider, node);
    }
    return std::nullopt;
  }
  if (item->m_element_id == Name::bookmarkStart) {
    m_pending_bookmarks.push_back(item);
    return static_cast<Layout::iContentNode*>(nullptr);
  }
  switch (item->m_element_id) {
    case Name::p: {
      // The write-back copies a paragraph left as it was from its source,
      // when the paragraph made exactly one flow element.
      const Layout::iContentElement* before = node->LastChild();
      // The link needs the new element to be both the last child and the one right behind
      // `before`. With A and B present and P added, both tests find P; an extra element on either
      // side of P breaks one of them.
      Layout::iContentNode* para = BuildParagraph(*item, *node);
      if (para != nullptr && node->LastChild() == para &&
          (before == nullptr ? node->FirstChild() == para : before->GetNextSibling() == para))
        m_linkback->Link(para, item);
      return para;
    }
    case Name::tbl: {
      // Tables are copied like paragraphs: one w:tbl makes one flow table.
      const Layout::iContentElement* before = node->LastChild();
      Layout::iContentNode* table = BuildTable(*item, *node);
      if (table != nullptr && node->LastChild() == table &&
          (before == nullptr ? node->FirstChild() == table : before->GetNextSibling() == table))
        m_linkback->Link(table, item);
      return table;
    }
    case Name::sdt: {
      // A content control that made paragraphs only is copied whole, as
      // long as every one of them stays as it was read.
      const Layout::iContentElement* before = node->LastChild();
      Layout::iContentNode* built = BuildSDTBlock(*item, *node);
      std::vector<const Layout::iContentElement*> made;
      bool paragraphs = true;
      // Starts at the first element the control made and stops at the first that is no paragraph,
      // which is already in `made`; the flag then keeps the group from being linked.
      for (const Layout::iContentElement* e = before != nullptr ? before->GetNextSibling() : node->FirstChild();
           e != nullptr && paragraphs; e = e->GetNextSibling()) {
        made.push_back(e);
        paragraphs = dynamic_cast<const Layout::SimpleParagraph*>(e) != nullptr;
      }
      if (paragraphs && !made.empty()) m_linkback->LinkGroup(made, item);
      return built;
    }
    case Name::altChunk: return BuildAltChunk(*item, *node);
    default: return static_cast<Layout::iContentNode*>(nullptr);
  }
}

// Items that build nothing are passed over until one gives an element. Null means either the end
// of the document or a spent budget, and IsFinished tells them apart.
Layout::iContentNode* Word2FlowConverter::BuildItem() {
  if (IsFinished()) return nullptr;
  if (!m_flowdoc)
    throw OOXMLException("(m_flowdoc)", __LINE__, kSource, "kyv::OOXML::Word2FlowConverter::BuildItem",
                         "No current flowdoc!?", 0);
  for (;;) {
    Layout::iContentNode* parent = m_flowdoc->GetCurrentSection();
    m_shared_ctx.m_block_container = parent;
    std::optional<Layout::iContentNode*> built = BuildItemHelper(m_element_provider, parent);
    if (!built) break;
    if (*built != nullptr) return *built;
  }
  // A quit at the end of a body that is not the last leaves an empty walk
  // with bodies still to build.
  if (m_budget && (!m_element_provider.empty() || NextBody() < m_bodies.size())) return nullptr;
  m_state = 2;
  return nullptr;
}

void Word2FlowConverter::Finish() {
  // Comes first because rebuilding still changes the flow document, which should be settled when
  // the linkback is frozen.
  RebuildTablesOfContents();
  m_linkback->Freeze(m_file.GetPackage(), m_body_index < m_bodies.size() ? m_bodies[m_body_index] : nullptr,
                     m_file.GetMainDocumentPart()->GetSharedContent());
}

// Also completes a partial conversion: the walk is kept, so building goes on behind the last item.
Layout::SimpleFlowDocument* Word2FlowConverter::GetFlowDoc() {
  if (!IsFinished()) {
    SetDefaultPageShape();
    m_budget.reset();
    while (BuildItem() != nullptr) {
    }
    Finish();
  }
  return m_flowdoc.get();
}

Layout::SimpleFlowDocument* Word2FlowConverter::GetPartialFlowDoc() {
  if (m_state == 1 || m_state == 2) return m_flowdoc.get();
  m_budget = kPartialBudget;
  SetDefaultPageShape();
  while (BuildItem() != nullptr) {
  }
  // A document that runs out before a stop is finished here, which leaves GetRemainingFlowDoc
  // nothing to do.
  if (IsFinished()) {
    Finish();
    return m_flowdoc.get();
  }
  // Where the remainder starts: the children of the bodies before the
  // element at the top of the walk.
  Int64 count = 0;
  // With bodies of 3 and 5 children and the walk at the second child of the second body, the count
  // is 3 + 1 = 4. An empty walk matches no child, so all of them are counted.
  const Element* at = m_element_provider.empty() ? nullptr : m_element_provider.front().Current();
  for (size_t b = 0; b < m_bodies.size(); ++b) {
    bool found = false;
    for (Element* c : m_bodies[b]->GetChildren()) {
      if (c == at) {
        found = true;
        break;
      }
      ++count;
    }
    if (found) break;
  }
  m_last_quit_iter_pos = count;
  m_state = 1;
  return m_flowdoc.get();
}

// Without a partial conversion before it, this builds the whole document; once finished it returns
// at once, so Finish does not run twice.
void Word2FlowConverter::GetRemainingFlowDoc() {
  if (IsFinished()) return;
  m_budget.reset();
  if (m_state == 1 && !m_last_quit_iter_pos)
    throw Common::Exception("m_last_quit_iter_pos", __LINE__, kSource,
                            "kyv::OOXML::Word2FlowConverter::GetRemainingFlowDoc",
                            "How come there is not last quit iter position!?");
  SetDefaultPageShape();
  while (BuildItem() != nullptr) {
  }
  Finish();
}

// Builds one given element without linking it to its source here; an element of another kind is
// opened and its children are built.
void Word2FlowConverter::BuildItem(XML::ParserBranchBase& element, Layout::iContentNode& into) {
  switch (element.m_element_id) {
    case Name::p: BuildParagraph(element, into); break;
    case Name::tbl: BuildTable(element, into); break;
    case Name::sdt: BuildSDTBlock(element, into); break;
    case Name::altChunk: BuildAltChunk(element, into); break;
    default: BuildContainer(element, into); break;
  }
}

// m_nesting counts the containers open within one another across the whole conversion, which
// bounds the recursion: with 256 open, the next one is skipped.
void Word2FlowConverter::BuildContainer(XML::ParserBranchBase& container, Layout::iContentNode& into) {
  if (m_shared_ctx.m_nesting >= kMaxWordNesting) {
    Warn("Content nested deeper than " + std::to_string(kMaxWordNesting) + " levels is skipped");
    return;
  }
  ++m_shared_ctx.m_nesting;
  // Lowers the count on an exception as well, or later content would meet the cap too early.
  struct Lower {
    Int32& n;
    ~Lower() { --n; }
  } lower{m_shared_ctx.m_nesting};
  ElementProvider ep;
  ep.push_back({&container, 0});
  for (;;) {
    std::optional<Layout::iContentNode*> built = BuildItemHelper(ep, &into);
    if (!built) break;
  }
}

}  // namespace OOXML
}  // namespace kyv
