/*
 * Parses Markdown with cmark-gfm in the constructor and replays the tree as virtual callbacks in
 * Walk. Walk takes events from the cmark iterator, keeps the current node in m_current and the
 * nesting in m_depth, and hands nodes to OnLeaf, OnEnter and OnExit, which pick the specific
 * callback. The Current accessors read m_current, so a writer calls them from inside a callback.
 */
#include "Layout/FlowDocument/Template/MarkdownHandler.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <mutex>
#include <new>

namespace kyv {
namespace cmark {

namespace {

// Extensions can be found by name only after registration, and call_once keeps concurrent first
// uses from registering twice.
void EnsureExtensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// Must list the node types for which cmark sends no exit event. A leaf missing here would raise
// m_depth in Walk without lowering it again.
bool IsLeaf(Int32 type) {
  switch (type) {
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_THEMATIC_BREAK:
    case CMARK_NODE_TEXT:
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE: return true;
    default: return false;
  }
}

// The view points at memory of the cmark node and is valid as long as the document tree; a null
// string gives an empty view.
StringRef View(const char* s) { return s != nullptr ? StringRef(s, static_cast<UInt32>(std::strlen(s))) : StringRef(); }

}  // namespace

MarkdownHandler::MarkdownHandler(const char* text, size_t length) {
  EnsureExtensions();
  m_parser = cmark_parser_new(CMARK_OPT_SMART);
  if (m_parser == nullptr) throw std::bad_alloc();
  // Attached before feeding, since cmark consults block extensions such as tables while it reads
  // the lines. An extension that is not found is skipped.
  for (const char* name : {"table", "strikethrough"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(m_parser, ext);
  }
  if (text != nullptr && length != 0) cmark_parser_feed(m_parser, text, length);
  m_document = cmark_parser_finish(m_parser);
  if (m_document == nullptr) {
    // The destructor does not run when a constructor throws, so the parser is freed by hand.
    cmark_parser_free(m_parser);
    throw std::bad_alloc();
  }
  m_iter = cmark_iter_new(m_document);
  // Consumes the document's own enter event.
  cmark_iter_next(m_iter);
  m_current = cmark_iter_get_node(m_iter);
}

MarkdownHandler::~MarkdownHandler() {
  // The iterator refers to nodes of the document and goes first.
  if (m_iter != nullptr) cmark_iter_free(m_iter);
  // The document belongs to the caller of cmark_parser_finish.
  if (m_document != nullptr) cmark_node_free(m_document);
  if (m_parser != nullptr) cmark_parser_free(m_parser);
}

bool MarkdownHandler::IsStrikethrough(Int32 type) const {
  (void)type;
  // Extension node types get their numbers at run time and cannot be case labels, so the node is
  // recognised by its type name. That name comes from m_current, which must be the node in
  // question.
  const char* name = m_current != nullptr ? cmark_node_get_type_string(m_current) : nullptr;
  return name != nullptr && std::strcmp(name, "strikethrough") == 0;
}

void MarkdownHandler::Walk() {
  while (true) {
    const cmark_event_type ev = cmark_iter_next(m_iter);
    if (ev == CMARK_EVENT_DONE || ev == CMARK_EVENT_NONE) break;
    m_current = cmark_iter_get_node(m_iter);
    // The document's enter event was consumed in the constructor; skipping its exit event as well
    // keeps m_depth balanced.
    if (m_current == m_document) continue;
    const Int32 type = static_cast<Int32>(cmark_node_get_type(m_current));
    if (ev == CMARK_EVENT_ENTER) {
      if (IsLeaf(type)) {
        OnLeaf(type);
        continue;
      }
      // Leaves never get an exit event; empty branches get both.
      ++m_depth;
      // With the default limit of 256, the 256th nested element is still delivered and the 257th
      // goes to TooDeep. Leaves are not counted.
      if (m_depth > m_max_depth) {
        TooDeep();
        continue;
      }
      OnEnter(type);
    } else if (ev == CMARK_EVENT_EXIT) {
      // Read before the decrement, so the exit is judged at the same depth as its enter and both
      // are delivered or both left out.
      const bool deep = m_depth > m_max_depth;
      --m_depth;
      if (!deep) OnExit(type);
    }
  }
}

void MarkdownHandler::OnLeaf(Int32 type) {
  switch (type) {
    case CMARK_NODE_CODE_BLOCK: CodeBlock(); break;
    case CMARK_NODE_HTML_BLOCK:
    // Inline code and HTML blocks share a callback that carries no text; a writer can tell them
    // apart with CurrentTypeString and read them with CurrentLiteral.
    case CMARK_NODE_CODE: HtmlBlock(); break;
    case CMARK_NODE_THEMATIC_BREAK: ThematicBreak(); break;
    case CMARK_NODE_TEXT: {
      const StringRef text = CurrentLiteral();
      Text(text.Data() != nullptr ? text.Data() : "", text.Size());
      break;
    }
    case CMARK_NODE_SOFTBREAK:
    // Soft and hard breaks are not distinguished.
    case CMARK_NODE_LINEBREAK: LineBreak(); break;
    case CMARK_NODE_HTML_INLINE: {
      const StringRef text = CurrentLiteral();
      HtmlInline(text.Data() != nullptr ? text.Data() : "", text.Size());
      break;
    }
    default: UnhandledLeafItem(); break;
  }
}

void MarkdownHandler::OnEnter(Int32 type) {
  switch (type) {
    case CMARK_NODE_BLOCK_QUOTE: EnterBlockQuote(); break;
    case CMARK_NODE_LIST: EnterList(cmark_node_get_list_type(m_current) == CMARK_ORDERED_LIST); break;
    case CMARK_NODE_ITEM: EnterItem(); break;
    case CMARK_NODE_PARAGRAPH: EnterParagraph(); break;
    case CMARK_NODE_HEADING: EnterHeading(cmark_node_get_heading_level(m_current)); break;
    case CMARK_NODE_EMPH: EnterEmph(); break;
    case CMARK_NODE_STRONG: EnterStrong(); break;
    case CMARK_NODE_LINK: EnterLink(); break;
    case CMARK_NODE_IMAGE: EnterImage(); break;
    default:
      if (IsStrikethrough(type)) {
        EnterStrikethrough();
      } else {
        UnhandledBranchItem();
      }
      break;
  }
}

void MarkdownHandler::OnExit(Int32 type) {
  switch (type) {
    case CMARK_NODE_BLOCK_QUOTE: ExitBlockQuote(); break;
    case CMARK_NODE_LIST: ExitList(); break;
    case CMARK_NODE_ITEM: ExitItem(); break;
    case CMARK_NODE_PARAGRAPH: ExitParagraph(); break;
    case CMARK_NODE_HEADING: ExitHeading(); break;
    case CMARK_NODE_EMPH: ExitEmph(); break;
    case CMARK_NODE_STRONG: ExitStrong(); break;
    case CMARK_NODE_LINK: ExitLink(); break;
    case CMARK_NODE_IMAGE: ExitImage(); break;
    default:
      // Other branches were already reported on enter, so their exit passes silently.
      if (IsStrikethrough(type)) ExitStrikethrough();
      break;
  }
}

std::string MarkdownHandler::CurrentTypeString() const {
  const char* name = m_current != nullptr ? cmark_node_get_type_string(m_current) : nullptr;
  return name != nullptr ? std::string(name) : std::string();
}

StringRef MarkdownHandler::CurrentLiteral() const {
  return m_current != nullptr ? View(cmark_node_get_literal(m_current)) : StringRef();
}

StringRef MarkdownHandler::CurrentUrl() const {
  return m_current != nullptr ? View(cmark_node_get_url(m_current)) : StringRef();
}

Int32 MarkdownHandler::CurrentListStart() const {
  return m_current != nullptr ? cmark_node_get_list_start(m_current) : 0;
}

Int32 MarkdownHandler::CurrentHeadingLevel() const {
  return m_current != nullptr ? cmark_node_get_heading_level(m_current) : 0;
}

Int32 MarkdownHandler::CurrentTableColumns() const {
  return m_current != nullptr ? cmark_gfm_extensions_get_table_columns(m_current) : 0;
}

}  // namespace cmark
}  // namespace kyv
