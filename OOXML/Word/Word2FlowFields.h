#pragma once
// Word field codes: the tokenizer, the keyword and switch parser, the
// number formats of the page fields, the page placeholders and the per-page
// IF condition. Pure functions over the code text, so tests and fuzzers
// reach them without a document.
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/StyleRef.h"

namespace kyv {
namespace OOXML {

enum FieldType : Int32 {
  kPageField = 0,
  kNumPagesField = 1,
  kFormCheckboxField = 2,
  kPageRefField = 3,
  kIfField = 4,
  kDisplayBarcodeField = 5,
  kRefField = 6,
  kMacroButtonField = 7,
  kAskField = 8,
  kSetField = 9,
  kHyperlinkField = 10,
  kFormDropdownField = 11,
  kTocField = 12,
  kSectionPagesField = 13,
  kTcField = 14,
  kSeqField = 15,
  kFormulaField = 16,
  kListNumField = 17,
  kStyleRefField = 18,
  kEqField = 19,
  kDateField = 20,
  kDocPropertyField = 21,
  kSymbolField = 22,
  kGoToButtonField = 23,
  kUnknownField = 24,
};

struct FieldTokens {
  std::vector<std::string> tokens;
  // Byte range of each token's characters in the code.
  std::vector<std::pair<size_t, size_t>> spans;
  // The code ends inside an open quote.
  bool inside_quotes = false;
};

struct FieldInstruction {
  std::string m_name;
  FieldType m_type = kUnknownField;
  // Switch as written (backslash and case kept) to its argument.
  std::map<std::string, std::string> m_switches;
  std::vector<std::string> m_arguments;
  // The argument of every "\*" switch in order: the map keeps only the
  // last, and "\* roman \* MERGEFORMAT" must still read roman.
  std::vector<std::string> m_format_words;

  const std::string* Switch(const char* key) const {
    auto it = m_switches.find(key);
    return it == m_switches.end() ? nullptr : &it->second;
  }
};

// The link key of a reference target: "@" and the id in decimal.
std::string ReferenceKey(Int32 id);

// Tokens never hold their quotes; typographic double quotes pair with the
// plain one, the apostrophe only with itself.
FieldTokens TokenizeFieldCode(StringRef code);
FieldType GetFieldType(StringRef first_token);
FieldInstruction ParseFieldInstruction(StringRef code);
// The same over the code's tokens, when the caller has them already.
FieldInstruction ParseFieldInstruction(StringRef code, const FieldTokens& tokens);

// The flow numbering style (ListNumberFormat codes) a "\*" switch asks for;
// 0 when it names none. Only the switch's own argument counts, as a whole
// word, so a bookmark called "Romania" stays a bookmark.
UInt8 FieldNumberFormat(const FieldInstruction& field);

// A DATE or TIME result: `picture` as a date format code over the ISO 8601
// date and time `date_text`, or over now when it is empty; none when the
// text is no date or the picture cannot format it.
std::optional<std::string> FormatFieldDate(const std::string& picture, const std::string& date_text);

// A style name from a TOC's "\t" list with a localised heading, title or
// subtitle word in front replaced by its English name ("Überschrift 1" is
// "heading 1"); the name is folded to lower case.
std::string NormaliseHeadingStyleName(const std::string& name);

// The switches of a DISPLAYBARCODE field over their defaults. A switch is
// known by the letter after its backslash, in either case; its argument
// reads as below, and one that does not read leaves the value.
struct FlowBarcodeSwitches {
  Int32 height = 20;             // \h, twips
  UInt16 scaling_percent = 100;  // \s, 10 to 1000
  UInt8 error_correction = 2;    // \q: 0 L, 1 M, 2 Q, 3 H
  Int32 postal_code_style = 0;   // \p: STD, SUP2, SUP5, CASE
  bool flag_x = false;           // \x
  bool flag_d = false;           // \d
  Int32 case_style = 0;          // \c: STD, EXT, ADD
  UInt8 rotation = 0;            // \r: quarter turns, 0 to 3
  UInt32 foreground = 0xFF000000u;  // \f, ARGB
  UInt32 background = 0xFFFFFFFFu;  // \b, ARGB
  bool flag_t = false;           // \t

  FlowBarcodeSwitches() = default;
  // `switches`: switch as written to its argument, as the field parser
  // gives them.
  explicit FlowBarcodeSwitches(const std::map<std::string, std::string>& switches);
};

// The first character of a UTF-8 text (a delimiter, an accent); 0 when empty.
UInt32 FirstCodePoint(const std::string& text);

// ---- Page placeholders and per-page conditions ----

// A page field nested in another field's code stands there as a
// placeholder: "{PAGE}", "{NUMPAGES}" or "{SECTIONPAGES}" followed by the
// cached count, or "{PAGEREF}", the target id, a form feed and the cached
// page. The number it means on `page`, or that of a plain integer; false
// for any other text. A count still unknown falls back to the cached one,
// and to 2147483647 without one.
bool ResolvePagePlaceholder(StringRef text, const Layout::ConditionPage& page, Int32& number);

// An IF field of a header or footer: "left op right" decided on each page,
// numerically when both sides resolve to numbers, else as byte strings.
class IfConditionCallback : public Layout::iConditionCallback {
public:
  IfConditionCallback(std::string op, std::string left, std::string right)
      : m_op(std::move(op)), m_left(std::move(left)), m_right(std::move(right)) {}
  // Decided with nothing known of the page.
  bool Evaluate() const override { return EvaluateOnPage(Layout::ConditionPage()); }
  bool EvaluateOnPage(const Layout::ConditionPage& page) const override;
  std::string Describe() const override { return m_left + " " + m_op + " " + m_right; }
  // "=", "<>", "<", ">", "<=" and ">="; an IF with another operator keeps
  // its cached result, since no branch can be chosen.
  static bool KnownOperator(const std::string& op);

private:
  std::string m_op, m_left, m_right;
};

// A table of contents rebuilt from the headings: the converter chooses its
// entries once the document is built (each heading then has its target),
// and the table is made when layout reaches its place, each entry's page
// a reference the pages fill in.
class TOCCallback : public Layout::iDynamicContentCallback {
public:
  struct Entry {
    Layout::StyleRef<Layout::iParagraphStyle> style;
    // The text, its kept tabs and line breaks as '\t' and '\n'.
    std::string text;
    std::string key;        // the target's link key
    bool page = true;       // ends in its page number
    std::string separator;  // between text and page; a tab when empty
  };
  TOCCallback(std::vector<Entry> entries, bool links) : m_entries(std::move(entries)), m_links(links) {}
  void CreateContent(Layout::SimpleGroup& group) override;
  const std::vector<Entry>& Entries() const { return m_entries; }

private:
  std::vector<Entry> m_entries;
  bool m_links;
};

// One item of an EQ field's code: a backslash command with its options and
// comma-separated arguments, or text.
struct EquationItem {
  bool command = false;
  std::string name;
  std::vector<std::string> options;
  std::vector<std::vector<EquationItem>> arguments;
  std::string text;
};

// A field's code, and a value SET gives a bookmark, keep at most this many
// bytes, so a runaway or self-building code cannot grow without end.
constexpr size_t kMaxFieldCode = 65536;

// Arguments nest no deeper than this in an EQ code; a deeper code throws
// OOXMLMathException and the equation is left out.
constexpr Int32 kMaxEquationDepth = 64;

// The code after the EQ keyword as items.
std::vector<EquationItem> ParseEquationCode(StringRef code, Int32 depth = 0);

}  // namespace OOXML
}  // namespace kyv
