// Tags: lexing, string literals, the tag-kind parser, the expression parser,
// the error excerpt, the type narrowing of the key schema and the fill
// context's lookups.
#include "Layout/FlowDocument/Template/Template.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Layout/FlowDocument/Template/SimpleTemplateNode.h"
#include "Layout/FlowDocument/Template/TemplateDict.h"
#include "Layout/FlowDocument/Template/TemplateExpression.h"

namespace kyv {
namespace Layout {
namespace Template {

// Formats in two passes: the first vsnprintf measures the message, the second writes it. Each pass
// consumes its argument list, so the measuring pass gets a copy. A format that fails or yields
// nothing gives an empty message.
void ThrowTemplateError(const char* condition, Int32 line, const char* file, const char* function,
                        const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  throw TemplateException(condition, line, file, function, message.c_str(), 0);
}

// ---- Error excerpt ----------------------------------------------------------------------

std::string TagLocation::ErrorExcerpt() const {
  // Both ends are clamped into the text and the end is raised to at least the start, so a reversed
  // span becomes empty and one past the end is shortened.
  const UInt32 s = std::min(start, length);
  const UInt32 e = std::min(std::max(end, s), length);
  Int64 chars = 0;
  for (UInt32 i = s; i < e; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
  // Up to 27 bytes of context precede the span. For ten ASCII bytes at 40 to 50 in a text of 200,
  // begin is 13, 64 bytes are taken, both ellipses appear, and the marker line has 30 spaces, a
  // caret and nine tildes.
  const bool lead = s > 27;
  const UInt32 begin = lead ? s - 27 : 0;
  const UInt64 want = static_cast<UInt64>(std::min<Int64>(chars + 54, 500));
  const UInt32 take = static_cast<UInt32>(std::min<UInt64>(want, length - begin));
  std::string excerpt(text != nullptr ? text + begin : "", take);
  // Tabs and newlines become spaces so that the excerpt stays on one line and the caret below it
  // still lines up.
  for (char& c : excerpt)
    if (c == '\t' || c == '\n') c = ' ';
  const bool trail = static_cast<UInt64>(e) + 27 < length;
  std::string out = "\n\t";
  if (lead) out += "...";
  out += excerpt;
  if (trail) out += "...";
  out += "\n\t";
  const Int64 caret = static_cast<Int64>(s - begin) + (lead ? 3 : 0);
  out.append(static_cast<size_t>(std::min<Int64>(caret, 500)), ' ');
  out += '^';
  // Signed: an empty span has no tildes.
  out.append(static_cast<size_t>(std::clamp<Int64>(chars - 1, 0, 500)), '~');
  return out;
}

// ---- Lexing -------------------------------------------------------------------------------

namespace {

bool IsIdByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == '-' ||
         c == '_';
}

// The typographic quotes in UTF-8: E2 80 98/99 (single), E2 80 9C/9D (double).
bool StartsWithTypographic(StringRef in, bool double_family) {
  if (in.Size() < 3 || static_cast<unsigned char>(in[0]) != 0xE2 || static_cast<unsigned char>(in[1]) != 0x80)
    return false;
  const unsigned char c = static_cast<unsigned char>(in[2]);
  return double_family ? (c == 0x9C || c == 0x9D) : (c == 0x98 || c == 0x99);
}

// Consumes a quote of the family; the byte count, 0 when none starts `in`.
UInt32 QuoteLength(StringRef in, bool double_family) {
  if (in.IsEmpty()) return 0;
  if (in[0] == (double_family ? '"' : '\'')) return 1;
  return StartsWithTypographic(in, double_family) ? 3 : 0;
}

}  // namespace

StringRef ReadStringLiteral(StringRef& input, std::vector<std::unique_ptr<std::string>>& literals,
                            const TagLocation& location) {
  // The opening quote fixes the family and any quote of that family closes the literal, so a
  // typographic opening may end with a straight quote. Quotes of the other family are plain text:
  // "it's" yields it's.
  bool double_family = true;
  UInt32 q = QuoteLength(input, true);
  if (q == 0) {
    double_family = false;
    q = QuoteLength(input, false);
  }
  // Lex sends every 0xE2 byte here, though it also starts other characters such as the euro sign;
  // those are rejected at this point.
  KYV_TEMPLATE_CHECK(q != 0, "Template error: %sTemplate key uses illegal character%s", "",
                     location.ErrorExcerpt().c_str());
  input = input.SubStr(static_cast<Int32>(q));
  // Each literal gets its own heap string because the returned reference points into it: growing
  // the vector moves the pointers but leaves the strings where they are.
  literals.push_back(std::make_unique<std::string>());
  std::string& out = *literals.back();
  for (;;) {
    UInt32 run = 0;
    while (run < input.Size()) {
      const unsigned char c = static_cast<unsigned char>(input[run]);
      if (c == '\\' || c == '"' || c == '\'' || c == 0xE2) break;
      ++run;
    }
    out.append(input.Data(), run);
    input = input.SubStr(static_cast<Int32>(run));
    KYV_TEMPLATE_CHECK(!input.IsEmpty(), "Template error: %sUnmatched quote:%s", "", location.ErrorExcerpt().c_str());
    if (const UInt32 close = QuoteLength(input, double_family); close != 0) {
      input = input.SubStr(static_cast<Int32>(close));
      break;
    }
    if (input[0] == '\\') {
      // A backslash may precede just a straight single or double quote. The pair is consumed as a
      // unit, so the escaped quote cannot close the literal.
      KYV_TEMPLATE_CHECK(input.Size() > 1, "Template error: %sInvalid character escape:%s", "",
                         location.ErrorExcerpt().c_str());
      const char next = input[1];
      KYV_TEMPLATE_CHECK(next == '"' || next == '\'', "Template error: %sUnrecognized character escape: '\\%c':%s", "",
                         next, location.ErrorExcerpt().c_str());
      out += next;
      input = input.SubStr(2);
      continue;
    }
    // Reached for a quote of the other family or for an 0xE2 that starts no quote of this one. The
    // remaining bytes of a multi-byte character follow with the next run.
    out += input[0];
    input = input.SubStr(1);
  }
  return StringRef(out);
}

void Tag::Lex(StringRef text, std::vector<Token>& tokens, std::vector<std::unique_ptr<std::string>>& literals,
              const TagLocation& location) {
  StringRef rest = text;
  // A name is gathered as a pointer and a length over the text itself. The other branches flush or
  // throw, so the gathered bytes are contiguous.
  const char* pending = nullptr;
  UInt32 pending_len = 0;
  auto flush = [&]() {
    if (pending_len != 0) tokens.push_back(Token{Token::eId, StringRef(pending, pending_len)});
    pending = nullptr;
    pending_len = 0;
  };
  while (!rest.IsEmpty()) {
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      flush();
      rest = rest.SubStr(1);
    } else if (c == '"' || c == '\'' || c == 0xE2) {
      flush();
      const StringRef literal = ReadStringLiteral(rest, literals, location);
      tokens.push_back(Token{Token::eString, literal});
    } else if (c == '(' || c == ')' || c == ',' || c == '.') {
      flush();
      const Token::Kind kind = c == '(' ? Token::eOpenParen
                               : c == ')' ? Token::eCloseParen
                               : c == ',' ? Token::eComma
                                          : Token::eDot;
      tokens.push_back(Token{kind, rest.SubStr(0, 1)});
      rest = rest.SubStr(1);
    } else if (c == ':') {
      flush();
      KYV_TEMPLATE_CHECK(rest.Size() > 1 && rest[1] == ':', "Template error: %sTemplate key uses illegal character ':':%s",
                         "", location.ErrorExcerpt().c_str());
      tokens.push_back(Token{Token::eScope, rest.SubStr(0, 2)});
      rest = rest.SubStr(2);
    } else if (IsIdByte(c)) {
      if (pending_len == 0) pending = rest.Data();
      ++pending_len;
      rest = rest.SubStr(1);
    } else {
      KYV_TEMPLATE_CHECK(false, "Template error: %sTemplate key uses illegal character '%c':%s", "",
                         static_cast<char>(c), location.ErrorExcerpt().c_str());
    }
  }
  // A name that runs to the end of the text has no delimiter behind it to flush it.
  flush();
}

// ---- Parsing ------------------------------------------------------------------------------

Tag::Tag(StringRef text, const TagLocation& location) : m_text(text.ToStdString()) {
  // Tokens refer to bytes of m_text or to strings in literals, so the text is copied first and the
  // copy is lexed. The literals end with this constructor.
  std::vector<Token> tokens;
  tokens.reserve(8);
  std::vector<std::unique_ptr<std::string>> literals;
  Lex(StringRef(m_text), tokens, literals, location);
  Parse(tokens.data(), static_cast<UInt32>(tokens.size()), location);
}

// The first token chooses the kind and the rest form the expression. loop and if need one; endloop
// and endif may leave it out, and ParseExpression then returns null. With no keyword in front, the
// whole token list is the value's expression.
void Tag::Parse(const Token* tokens, UInt32 count, const TagLocation& location) {
  KYV_TEMPLATE_CHECK(count != 0, "Template error: %sTag cannot be empty%s", "", location.ErrorExcerpt().c_str());
  const StringRef first = tokens[0].text;
  const Token* rest = tokens + 1;
  const UInt32 n = count - 1;
  if (first == StringRef("loop")) {
    m_kind = eLoop;
    KYV_TEMPLATE_CHECK(n != 0, "Template error: %sTag loop must specify a tag to loop over:%s", "",
                       location.ErrorExcerpt().c_str());
    m_expression = ParseExpression(rest, n, location);
  } else if (first == StringRef("endloop")) {
    m_kind = eEndLoop;
    m_expression = ParseExpression(rest, n, location);
  } else if (first == StringRef("if")) {
    m_kind = eIf;
    KYV_TEMPLATE_CHECK(n != 0, "Template error: %sTag `if` block must specify a condition:%s", "",
                       location.ErrorExcerpt().c_str());
    m_expression = ParseExpression(rest, n, location);
  } else if (first == StringRef("else")) {
    m_kind = eElse;
  } else if (first == StringRef("endif")) {
    m_kind = eEndIf;
    m_expression = ParseExpression(rest, n, location);
  } else {
    m_kind = eValue;
    m_expression = ParseExpression(tokens, count, location);
  }
}

namespace {

// One slot of the parser's stack: a token not yet reduced or, when is_expr is set, a finished
// expression.
struct StackEntry {
  bool is_expr = false;
  Token token;
  std::shared_ptr<Expression> expr;
};

// k counts down from the top of the stack, 0 being the top. A depth beyond the stack gives false,
// so patterns can be probed freely; At has no such check and relies on an earlier probe.
bool IsTok(const std::vector<StackEntry>& s, size_t k, Token::Kind kind) {
  return k < s.size() && !s[s.size() - 1 - k].is_expr && s[s.size() - 1 - k].token.kind == kind;
}
bool IsExpr(const std::vector<StackEntry>& s, size_t k) { return k < s.size() && s[s.size() - 1 - k].is_expr; }
StackEntry& At(std::vector<StackEntry>& s, size_t k) { return s[s.size() - 1 - k]; }

// Pops n slots and pushes e. Because e is built before the call, it already shares ownership of
// its operands when the slots that held them are destroyed.
void Replace(std::vector<StackEntry>& s, size_t n, std::shared_ptr<Expression> e) {
  s.resize(s.size() - n);
  StackEntry entry;
  entry.is_expr = true;
  entry.expr = std::move(e);
  s.push_back(std::move(entry));
}

}  // namespace

// Shift-reduce parser: pushes each token, then reduces what stands on top. In equal(a.b, "x") the
// arguments are reduced first, and the closing parenthesis then folds six slots into one
// BinaryOperator. Every reduction leaves an expression on top, which no rule starts from, so the
// inner loop ends on its next pass.
std::shared_ptr<Expression> Tag::ParseExpression(const Token* tokens, UInt32 count, const TagLocation& location) {
  if (count == 0) return nullptr;
  std::vector<StackEntry> s;
  s.reserve(count);
  for (UInt32 i = 0; i < count; ++i) {
    StackEntry entry;
    entry.token = tokens[i];
    s.push_back(std::move(entry));
    // One token of lookahead tells a function name from a key: an id before an opening parenthesis
    // stays on the stack as a token.
    const bool next_is_open = i + 1 < count && tokens[i + 1].kind == Token::eOpenParen;
    for (;;) {
      if (IsTok(s, 0, Token::eId)) {
        const std::string name = At(s, 0).token.text.ToStdString();
        // Tried before the lookahead. Reducing at once makes chains bind to the left: a.b.c is c
        // read from a.b.
        if (IsTok(s, 1, Token::eDot)) {
          KYV_TEMPLATE_CHECK(IsExpr(s, 2), "Template error: %sObject property access missing left argument:%s", "",
                             location.ErrorExcerpt().c_str());
          Replace(s, 3, std::make_shared<MemberAccess>(At(s, 2).expr, name, 0));
        } else if (IsTok(s, 1, Token::eScope) && IsExpr(s, 2)) {
          // With an expression to its left, as in items::name, the scope mark makes a member
          // access; with none, as in ::name, it makes a rooted one.
          Replace(s, 3, std::make_shared<MemberAccess>(At(s, 2).expr, name, 1));
        } else if (IsTok(s, 1, Token::eScope)) {
          Replace(s, 2, std::make_shared<DataAccess>(name, true));
        } else if (next_is_open) {
          break;
        } else {
          Replace(s, 1, std::make_shared<DataAccess>(name, false));
        }
        continue;
      }
      if (IsTok(s, 0, Token::eString)) {
        Replace(s, 1, std::make_shared<Literal>(At(s, 0).token.text));
        continue;
      }
      if (IsTok(s, 0, Token::eCloseParen)) {
        KYV_TEMPLATE_CHECK(IsExpr(s, 1), "Template error: %sParse error in tag expression:%s", "",
                           location.ErrorExcerpt().c_str());
        // A comma two slots down means two arguments: from the top the slots are the closing
        // parenthesis, second argument, comma, first argument, opening parenthesis and name. With
        // three arguments slot 4 holds another comma and the check fails.
        if (IsTok(s, 2, Token::eComma)) {
          KYV_TEMPLATE_CHECK(IsTok(s, 4, Token::eOpenParen), "Template error: %sUnmatched closing parenthesis:%s", "",
                             location.ErrorExcerpt().c_str());
          KYV_TEMPLATE_CHECK(IsExpr(s, 3) && IsTok(s, 5, Token::eId), "Template error: %sParse error in tag expression:%s",
                             "", location.ErrorExcerpt().c_str());
          const StringRef fn = At(s, 5).token.text;
          BinaryOperator::Op op = BinaryOperator::eEqual;
          if (fn == StringRef("equal")) {
            op = BinaryOperator::eEqual;
          } else if (fn == StringRef("format_date")) {
            op = BinaryOperator::eFormatDate;
          } else {
            KYV_TEMPLATE_CHECK(false, "Template error: %sUnsupported function: '%s'%s", "", fn.ToStdString().c_str(),
                               location.ErrorExcerpt().c_str());
          }
          auto e = std::make_shared<BinaryOperator>(op, At(s, 3).expr, At(s, 1).expr);
          Replace(s, 6, std::move(e));
        } else {
          KYV_TEMPLATE_CHECK(IsTok(s, 2, Token::eOpenParen), "Template error: %sUnmatched closing parenthesis:%s", "",
                             location.ErrorExcerpt().c_str());
          // An id that is still a token here was kept by the lookahead, so it names a function;
          // without one the parentheses just group.
          if (IsTok(s, 3, Token::eId)) {
            const StringRef fn = At(s, 3).token.text;
            UnaryOperator::Op op = UnaryOperator::eNot;
            if (fn == StringRef("not")) {
              op = UnaryOperator::eNot;
            } else if (fn == StringRef("empty")) {
              op = UnaryOperator::eEmpty;
            } else {
              KYV_TEMPLATE_CHECK(false, "Template error: %sUnsupported function: '%s'%s", "", fn.ToStdString().c_str(),
                                 location.ErrorExcerpt().c_str());
            }
            auto e = std::make_shared<UnaryOperator>(op, At(s, 1).expr);
            Replace(s, 4, std::move(e));
          } else {
            std::shared_ptr<Expression> inner = At(s, 1).expr;
            Replace(s, 3, std::move(inner));
          }
        }
        continue;
      }
      break;
    }
  }
  // Leftovers show up here: a b leaves two expressions, and (a leaves an open parenthesis below
  // one.
  KYV_TEMPLATE_CHECK(s.size() == 1 && s[0].is_expr, "Template error: %sParse error in tag expression:%s", "",
                     location.ErrorExcerpt().c_str());
  return s[0].expr;
}

// A closing tag may repeat the opener's expression, which must then be equal: loop a accepts
// endloop and endloop a, but not endloop b. An else both closes an if and is closed by endif.
bool Tag::IsCompletedBy(const Tag& closing) const {
  // An else has no expression to compare with: any closing expression is
  // accepted there.
  if (closing.m_expression && m_expression && !m_expression->IsEqual(*closing.m_expression)) return false;
  switch (m_kind) {
    case eLoop: return closing.m_kind == eEndLoop;
    case eIf: return closing.m_kind == eElse || closing.m_kind == eEndIf;
    case eElse: return closing.m_kind == eEndIf;
    default: return false;
  }
}

// ---- Types --------------------------------------------------------------------------------

const char* TagTypePhrase(Int32 type) {
  switch (type) {
    case eBoolean: return "a boolean";
    case eArray: return "an array";
    case eFillValue: return "a fill value (e.g. a string)";
    case eString: return "a string";
    case eObject: return "an object";
    default: return "";
  }
}

// The relation runs one way: an array, a fill value, a string or an object may serve as a boolean,
// and a string as a fill value, but not the reverse. eAny is a subtype of itself alone.
bool IsSubtype(Int32 actual, Int32 expected) {
  if (actual == expected) return true;
  switch (actual) {
    case eBoolean: return expected == eAny;
    case eArray: return expected == eAny || expected == eBoolean;
    case eFillValue: return expected == eAny || expected == eBoolean;
    case eString: return expected == eAny || expected == eBoolean || expected == eFillValue;
    case eObject: return expected == eAny || expected == eBoolean;
    default: return false;
  }
}

TypeRecord& NarrowType(TypeTable& table, const std::string& key, Int32 type, const Tag& tag) {
  // A missing key is added as eAny and is already counted in size(), so the first key gets order 0
  // and the next 1. Map nodes do not move, so the returned reference survives later additions.
  TypeRecord& record = table[key];
  if (record.type == eAny) record.doc_order = static_cast<Int32>(table.size()) - 1;
  // Keeps the narrower type whichever tag comes first: a key both tested by if and looped over
  // ends as eArray in either order. eArray against eString fails, since neither is a subtype of
  // the other.
  if (IsSubtype(type, record.type)) {
    record.type = type;
  } else if (!IsSubtype(record.type, type)) {
    KYV_TEMPLATE_CHECK(false,
                       "Template error: Type error: '%s' is expected to be %s in this tag: '%s', however it was "
                       "expected to be %s in another tag.",
                       key.c_str(), TagTypePhrase(type), tag.GetText().c_str(), TagTypePhrase(record.type));
  }
  return record;
}

StringRef TrimCSSText(StringRef text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  UInt32 b = 0, e = text.Size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.SubStr(static_cast<Int32>(b), e - b);
}

// ---- Context ------------------------------------------------------------------------------

Context::Context(SimpleFlowDocument& document, TemplateDict& dict, ConversionRunInfo* run_info)
    : m_document(&document), m_dict(&dict), m_run_info(run_info) {}

const WorkerVar& Context::Root() const { return m_dict->GetDict(); }

void Context::Lookup(WorkerVar& result, StringRef name) const {
  // An inner loop's item shadows outer ones and the dictionary. A member of type kEmpty counts as
  // missing and the search goes on outward; any other type ends it.
  for (size_t k = loops.size(); k-- > 0;) {
    const LoopEntry& entry = loops[k];
    const WorkerVar& item = entry.array.GetAt(entry.index);
    KYV_TEMPLATE_CHECK(item.GetType() == WorkerVar::kDictionary,
                       "Template error: The loop array argument for '%s' with index [%d] is not a JSON object.",
                       entry.node != nullptr ? entry.node->GetTag().GetText().c_str() : "", static_cast<int>(entry.index));
    if (item.HasMember(name)) {
      WorkerVar v = item.GetMember(name);
      if (v.GetType() != WorkerVar::kEmpty) {
        result = std::move(v);
        return;
      }
    }
  }
  result = m_dict->GetMember(name);
}

void Context::CheckRoomFor(UInt64 count) const {
  const UInt64 cap = m_dict->MaxFillElements();
  // Subtracting from the cap avoids an overflow of m_created + count, and testing count first
  // keeps the subtraction from wrapping. With a cap of 1000000 and 999999 created, one more passes
  // and two fail.
  KYV_TEMPLATE_CHECK(count <= cap && m_created <= cap - count,
                     "Template error: The fill would create more than %llu elements",
                     static_cast<unsigned long long>(cap));
}

void Context::NoteCreated(UInt64 count) {
  // Checked before adding, so a refused count leaves the total as it was.
  CheckRoomFor(count);
  m_created += count;
}

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
