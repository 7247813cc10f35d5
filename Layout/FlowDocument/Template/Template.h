#pragma once
// The template language: tags written between caller-chosen delimiters in
// flow text, their lexer and parser, the error excerpt every tag error
// carries, the fill context, and the entry points that prepare a flow
// document, describe the data it expects and fill it from a dictionary.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/Template/MarkupKind.h"

namespace kyv {

class TemplateDict;

namespace Layout {

class SimpleFlowDocument;
class ConversionRunInfo;
class iContentElement;
class iContentNode;
class SimpleParagraph;
class SimpleTemplateNode;

namespace Template {

class Expression;

// Where a tag (or another erroneous span) sits in a larger text: the whole
// text and the byte span [start, end).
struct TagLocation {
  const char* text = nullptr;
  UInt32 length = 0;
  UInt32 start = 0;
  UInt32 end = 0;

  TagLocation() = default;
  TagLocation(StringRef whole, UInt32 s, UInt32 e) : text(whole.Data()), length(whole.Size()), start(s), end(e) {}
  // Two lines: the text around the span, then a caret under its first byte
  // and a tilde under each further character.
  std::string ErrorExcerpt() const;
};

struct Token {
  enum Kind : Int32 { eId, eString, eOpenParen, eCloseParen, eComma, eScope, eDot };
  Kind kind = eId;
  // Into the tag text; a string literal's own unescaped text otherwise.
  StringRef text;
};

class Tag {
public:
  enum Kind : Int32 { eUnparsed, eValue, eLoop, eEndLoop, eIf, eElse, eEndIf };

  Tag() = default;
  // Lexes and parses `text`; every error is a TemplateException whose
  // excerpt points at `location`.
  Tag(StringRef text, const TagLocation& location);

  Kind GetKind() const { return m_kind; }
  const std::string& GetText() const { return m_text; }
  const std::shared_ptr<Expression>& GetExpression() const { return m_expression; }
  // Whether `closing` closes this opening tag.
  bool IsCompletedBy(const Tag& closing) const;

  // Literal texts live in `literals` until the expression has copied them.
  static void Lex(StringRef text, std::vector<Token>& tokens, std::vector<std::unique_ptr<std::string>>& literals,
                  const TagLocation& location);
  void Parse(const Token* tokens, UInt32 count, const TagLocation& location);
  static std::shared_ptr<Expression> ParseExpression(const Token* tokens, UInt32 count, const TagLocation& location);

private:
  Kind m_kind = eUnparsed;
  std::string m_text;
  std::shared_ptr<Expression> m_expression;
};

// Consumes a string literal that `input` starts with (on its opening quote)
// and returns its unescaped text, kept in `literals`.
StringRef ReadStringLiteral(StringRef& input, std::vector<std::unique_ptr<std::string>>& literals,
                            const TagLocation& location);

// Type check of the key schema.
enum TagType : Int32 { eAny = 0, eBoolean = 1, eArray = 2, eFillValue = 3, eString = 4, eObject = 5 };
const char* TagTypePhrase(Int32 type);
bool IsSubtype(Int32 actual, Int32 expected);

struct TypeRecord {
  Int32 type = eAny;
  std::vector<Int32> scope_kinds;
  Int32 doc_order = 0;
};
using TypeTable = std::map<std::string, TypeRecord>;
TypeRecord& NarrowType(TypeTable& table, const std::string& key, Int32 type, const Tag& tag);

// One loop being expanded.
struct LoopEntry {
  SimpleTemplateNode* node = nullptr;
  WorkerVar array;
  UInt32 index = 0xFFFFFFFFu;
  Int32 iteration = 0;
  SimpleParagraph* paragraph = nullptr;
};

// The state of one fill.
class Context {
public:
  Context(SimpleFlowDocument& document, TemplateDict& dict, ConversionRunInfo* run_info);

  SimpleFlowDocument& Document() const { return *m_document; }
  TemplateDict& Dict() const { return *m_dict; }
  ConversionRunInfo* RunInfo() const { return m_run_info; }

  // Loop items innermost first, then the dictionary.
  void Lookup(WorkerVar& result, StringRef name) const;
  const WorkerVar& Root() const;

  // Counts elements a fill creates against the dictionary's cap; past it a
  // TemplateException ends the fill.
  void NoteCreated(UInt64 count);
  void CheckRoomFor(UInt64 count) const;
  UInt64 Created() const { return m_created; }

  // The path of open elements from the root down to the current one.
  std::vector<iContentElement*> path;
  std::vector<LoopEntry> loops;
  Int32 iterations = 0;
  // Set by a step that has walked content itself: the walk goes on after
  // the last element of this path, without entering it again.
  std::vector<iContentElement*> resume_path;
  // (list id, iteration) to the list made for that repetition.
  std::map<std::pair<Int32, Int32>, Int32> list_continuation;

private:
  SimpleFlowDocument* m_document;
  TemplateDict* m_dict;
  ConversionRunInfo* m_run_info;
  UInt64 m_created = 0;
};

// Replaces every tag of the document's template roots by a template node
// and checks the template's structure. With `qualify`, plain keys read
// inside loops that stand for members of the loop's items are recorded as
// such for the key schema.
void PrepareTemplateDoc(SimpleFlowDocument& document, StringRef left, StringRef right, bool qualify);
// The key schema of a prepared document as JSON text.
std::string GetTemplateKeysJson(SimpleFlowDocument& document);
// Fills the prepared document from `dict`. A later fill first undoes the
// previous one; a failed fill is undone before the exception leaves.
void FillTemplateDoc(SimpleFlowDocument& document, TemplateDict& dict, ConversionRunInfo* run_info);
// Undoes every fill: the document is as prepared again.
void ResetTemplateDoc(SimpleFlowDocument& document);

// The text without leading and trailing " \t\n\r\f" (CSS values of
// inserted markup are read trimmed).
StringRef TrimCSSText(StringRef text);

// The markup kinds a value can carry.

// Writes `text` (HTML or Markdown) into the document where a tag stood.
// `stack` is the element path from the root down to the insertion run: its
// last element is an empty text run (flagged 0x800, in the tag's style)
// placed right after the hidden template node, the element before it the
// paragraph that holds the tag. The writer takes its starting text style
// from that run and its paragraph style from that paragraph, writes at the
// run and after it, flags what it creates 0x800 (0x1000 on paragraphs it
// splits), reports parse warnings to `context.RunInfo()` and counts its
// elements with `context.NoteCreated`.
void InsertMarkup(StringRef text, Int32 kind, SimpleFlowDocument& document, std::vector<iContentElement*>& stack,
                  Context& context);

}  // namespace Template
}  // namespace Layout
}  // namespace kyv

// Throws TemplateException when `cond` does not hold, with a printf-style
// message built from the rest.
#define KYV_TEMPLATE_CHECK(cond, ...)                                                              \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      ::kyv::Layout::Template::ThrowTemplateError("(" #cond ")", __LINE__, __FILE__, KYV_FUNCTION, \
                                                  __VA_ARGS__);                                    \
  } while (0)

namespace kyv {
namespace Layout {
namespace Template {
[[noreturn]] void ThrowTemplateError(const char* condition, Int32 line, const char* file, const char* function,
                                     const char* format, ...) __attribute__((format(printf, 5, 6)));
}  // namespace Template
}  // namespace Layout
}  // namespace kyv
