/*
 * Turns a byte stream into PDF operands. GetObj reads one token and pushes its value on
 * m_operand_stack, or returns false with the token left in m_token. Arrays and dictionaries
 * recurse through GetObj, note the stack height at their start and fold what lies above it into
 * one object; ReadToKeyword repeats GetObj until an operator turns up. LexNumberInWindow and
 * ScanText are shortcuts inside the stream's current window that consume nothing when they give
 * up. Under a conformance level, exceeded limits go to RecordError and parsing continues.
 */
#include "SDF/Parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/NumberLexer.h"
#include "Common/UnicodeUtils.h"
#include "Filters/Filter.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/ParseException.h"
#include "SDF/Str.h"
#include "SDF/TextPieces.h"
#include "SDF/iConformanceRecorder.h"

namespace kyv {
namespace SDF {

// Bounds the recursion of LexArray and LexDict through GetObj, so that deep nesting ends in an
// exception and not in an exhausted call stack. The test is ++m_max_nesting < 1000: counted from
// 0, the 999th open container is accepted and the 1000th throws.
const Int32 gl_max_levels = 1000;

namespace {

// '%' ends a token but is no delimiter, because ReadToken has skipped comments before it looks at
// the class. '#' stays out of kNameRegular since it opens an escape in a name. Bytes from 0x7F up
// get no bits and so belong to regular tokens.
constexpr std::array<UInt8, 256> MakeCharClasses() {
  std::array<UInt8, 256> t{};
  for (int c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) t[c] |= Parser::kWhite | Parser::kEndsToken;
  for (int c : {'(', ')', '<', '>', '[', ']', '{', '}', '/'}) {
    t[c] |= Parser::kEndsToken | Parser::kDelimiter;
  }
  t['%'] |= Parser::kEndsToken;
  for (int c = 0x21; c <= 0x7E; ++c) {
    if (!(t[c] & Parser::kEndsToken) && c != '#') t[c] |= Parser::kNameRegular;
  }
  return t;
}

constexpr std::array<UInt8, 256> kClasses = MakeCharClasses();

// The bytes a literal string does not copy as they are.
constexpr std::array<bool, 256> MakeStringSpecial() {
  std::array<bool, 256> t{};
  t['('] = t[')'] = t['\\'] = t['\r'] = true;
  return t;
}

constexpr std::array<bool, 256> kStringSpecial = MakeStringSpecial();

// Accepts the stream's -1 for end of input too and answers it like any non-digit, so callers need
// one test for both.
constexpr Int32 HexValue(Int32 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool IsDigit(Int32 c) { return c >= '0' && c <= '9'; }

// HexValue by table, for the runs of digits of hex strings.
constexpr std::array<Int8, 256> MakeHexValues() {
  // The entries must be signed: a non-digit is -1, so the OR of two entries is negative when
  // either byte is no digit. ScanText tests pairs that way.
  std::array<Int8, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<Int8>(HexValue(c));
  return t;
}

constexpr std::array<Int8, 256> kHexValues = MakeHexValues();

// The keywords around a file's objects: met inside a dictionary they mean
// its ">>" is missing, so they end it, where any other stray word is dropped.
bool FramesObject(const std::string& token) {
  for (const char* word : {"endobj", "obj", "stream", "endstream", "xref", "trailer", "startxref"}) {
    // A prefix test, so that a keyword with something glued to it, such as "endobj7", still ends
    // the dictionary.
    if (token.compare(0, std::strlen(word), word) == 0) return true;
  }
  return false;
}

}  // namespace

// A plain array cannot be initialised from a std::array, so sixteen rows of sixteen list the
// elements one by one.
const UInt8 Parser::kCharClass[256] = {
#define KYV_ROW(i)                                                                          \
  kClasses[i], kClasses[i + 1], kClasses[i + 2], kClasses[i + 3], kClasses[i + 4],         \
      kClasses[i + 5], kClasses[i + 6], kClasses[i + 7], kClasses[i + 8], kClasses[i + 9], \
      kClasses[i + 10], kClasses[i + 11], kClasses[i + 12], kClasses[i + 13],              \
      kClasses[i + 14], kClasses[i + 15]
    KYV_ROW(0),   KYV_ROW(16),  KYV_ROW(32),  KYV_ROW(48),  KYV_ROW(64),  KYV_ROW(80),
    KYV_ROW(96),  KYV_ROW(112), KYV_ROW(128), KYV_ROW(144), KYV_ROW(160), KYV_ROW(176),
    KYV_ROW(192), KYV_ROW(208), KYV_ROW(224), KYV_ROW(240),
#undef KYV_ROW
};

// ---------------------------------------------------------------------------
// Operand stack

Parser::OprStack::OprStack(Parser* parser)
    : mp_parser(parser), m_slab_pool(4096), m_slab(m_slab_pool) {
  m_values.reserve(256);
}

Parser::OprStack::~OprStack() { Clear(); }

// The stack owns `obj` from here on: DeleteOperand deletes it unless a Release or PopObj has
// handed it on first.
void Parser::OprStack::PushObj(Obj* obj) {
  StackValue v;
  v.m_type = eObject;
  v.m_obj = obj;
  m_values.push_back(v);
}

// The object stays with its owner. DeleteOperand leaves it alone, and PopObj gives out a clone.
void Parser::OprStack::PushBorrowed(Obj* obj) {
  StackValue v;
  v.m_type = eObject;
  v.m_borrowed = obj != nullptr;
  v.m_obj = obj;
  m_values.push_back(v);
}

// Costs no object: MakeObjAt calls CreateNull if one is asked for.
void Parser::OprStack::PushSharedNull() {
  StackValue v;
  v.m_type = eSharedNull;
  v.m_obj = nullptr;
  m_values.push_back(v);
}

void Parser::OprStack::PushBool(bool value) {
  StackValue v;
  v.m_type = eBool;
  v.m_obj = nullptr;
  v.m_bool = value;
  m_values.push_back(v);
}

// The text is copied into the slab because the caller's buffer, m_name in LexName, is overwritten
// by the next name. "A#00B" arrives as three bytes and is cut to "A".
void Parser::OprStack::PushName(const char* text, UInt32 length) {
  // A name holding an escaped zero byte ends there: the text is a C string.
  const void* zero = std::memchr(text, 0, length);
  if (zero) length = static_cast<UInt32>(static_cast<const char*>(zero) - text);
  StringRef copy = m_slab.CopyString(StringRef(text, length));
  StackValue v;
  v.m_type = eName;
  v.m_name = copy.IsEmpty() ? "" : copy.Data();
  m_values.push_back(v);
}

// Turns a compact value into an object in place, so a second call returns the same object. The
// slot still owns it: a caller that passes it on must call Release. The result is null for an
// empty slot or when memory runs out, and callers in this file then put a null object in its
// place.
Obj* Parser::OprStack::MakeObjAt(Int32 i) {
  StackValue& v = At(i);
  Obj* obj = nullptr;
  switch (v.m_type) {
    case eNull:
      return nullptr;
    case eObject:
      return v.m_obj;
    case eNumber:
      obj = new (std::nothrow) Number(v.m_number);
      break;
    case eName:
      obj = new (std::nothrow) Name(v.m_name);
      break;
    case eBool:
      obj = new (std::nothrow) Bool(v.m_bool);
      break;
    case eSharedNull:
      obj = mp_parser->CreateNull();
      break;
  }
  if (!obj) return nullptr;
  v.m_type = eObject;
  v.m_obj = obj;
  return obj;
}

// Deletes just what the stack owns. Compact values have no object, borrowed and indirect objects
// belong elsewhere, and a dummy merely has its owner cleared.
void Parser::OprStack::DeleteOperand(StackValue& value) noexcept {
  if (value.m_type != eObject || !value.m_obj || value.m_borrowed) return;
  Obj* obj = value.m_obj;
  if (obj->IsIndirect()) return;
  if (obj->IsDummy()) {
    obj->SetOwner(nullptr);
    return;
  }
  delete obj;
}

// The slab holds the characters of the compact names, so it can be reset when no operand is left
// to point into it.
void Parser::OprStack::OnEmpty() { m_slab.Reset(); }

void Parser::OprStack::Pop() {
  if (m_values.empty()) return;
  DeleteOperand(m_values.back());
  m_values.pop_back();
  if (m_values.empty()) OnEmpty();
}

Obj* Parser::OprStack::PopObj() {
  if (m_values.empty()) return nullptr;
  // The object is fetched before pop_back and OnEmpty, which discard the slot and the slab behind
  // it.
  Obj* obj = BackRef();
  if (m_values.back().m_borrowed && obj) obj = obj->Clone();
  m_values.pop_back();
  if (m_values.empty()) OnEmpty();
  return obj;
}

void Parser::OprStack::Clear() {
  while (!m_values.empty()) {
    DeleteOperand(m_values.back());
    m_values.pop_back();
  }
  OnEmpty();
}

// Drops slots without deleting their objects, unlike Clear and Pop. The caller must have released
// them first, as LexArray does.
void Parser::OprStack::Truncate(Int32 height) {
  if (height < 0) height = 0;
  if (static_cast<size_t>(height) >= m_values.size()) return;
  m_values.resize(static_cast<size_t>(height));
  if (m_values.empty()) OnEmpty();
}

// A reference to a number is not a number here; the value must be on the stack itself.
bool Parser::OprStack::IsNumber(Int32 i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_values.size()) return false;
  const StackValue& v = At(i);
  if (v.m_type == eNumber) return true;
  return v.m_type == eObject && v.m_obj && !v.m_obj->IsIndirect() && v.m_obj->IsNumber();
}

// Checks nothing: the index and type must have passed IsNumber, as in the integer getters below.
double Parser::OprStack::GetNumberAt(Int32 i) const {
  const StackValue& v = At(i);
  return v.m_type == eNumber ? v.m_number : v.m_obj->GetNumber();
}

Int32 Parser::OprStack::GetIntAt(Int32 i) const {
  if (!IsNumber(i)) {
    KYV_THROW("IsNumber(i)", "Identifier required to be an integer was not a number.");
  }
  return Parser::ToInt(GetNumberAt(i));
}

Int32 Parser::OprStack::GetNonNegativeIntAt(Int32 i) const {
  if (!IsNumber(i)) {
    KYV_THROW("IsNumber(i)", "Identifier required to be a non-negative integer was not a number.");
  }
  return Parser::ToNonNegativeInt(GetNumberAt(i));
}

Int32 Parser::OprStack::GetPositiveIntAt(Int32 i) const {
  if (!IsNumber(i)) {
    KYV_THROW("IsNumber(i)", "Identifier required to be a positive integer was not a number.");
  }
  return Parser::ToPositiveInt(GetNumberAt(i));
}

const char* Parser::OprStack::GetNameAt(Int32 i) const {
  if (!(i >= 0 && m_values.size() > static_cast<size_t>(i) &&
        (At(i).m_type == eName || At(i).m_type == eObject))) {
    KYV_THROW(
        "i >= 0 && m_values.size() > size32(i) && (m_values[i].m_type == eName || "
        "m_values[i].m_type == eObject)",
        "No name object at given location location");
  }
  const StackValue& v = At(i);
  if (v.m_type == eName) return v.m_name;
  return v.m_obj ? v.m_obj->GetName() : nullptr;
}

bool Parser::OprStack::IsIndirectAt(Int32 i) const {
  if (i < 0 || static_cast<size_t>(i) >= m_values.size()) return false;
  const StackValue& v = At(i);
  return v.m_type == eObject && v.m_obj && v.m_obj->IsIndirect();
}

// ---------------------------------------------------------------------------
// Parser

Parser::Parser(DocImpl* doc, Filters::Filter* input)
    : m_operand_stack(this), m_stream(input), mp_doc(doc) {
  m_token.reserve(1024);
  m_name.reserve(128);
  // SkipWhile takes a table of its own with 1 for the bytes to skip, so the white-space bit is
  // spread out into one.
  for (int i = 0; i < 256; ++i) m_whitespace[i] = (kCharClass[i] & kWhite) ? 1 : 0;
}

Parser::~Parser() {
  m_operand_stack.Clear();
  // Leaves the filter at the parser's own place and not at the end of what was buffered.
  m_stream.Commit();
}

bool Parser::IsLenientNumber() const { return false; }

// The base class handles no operators, so an operator inside an array ends it. An override that
// returns true has dealt with the operator, and the container reads on.
bool Parser::ContainerOperator(const char*) { return false; }

Obj* Parser::CreateNull() {
  if (mp_doc) return mp_doc->GetSharedNull();
  return new Null();
}

void Parser::OnString(std::vector<UInt8>&) {}

// Subclasses replace this to push another kind of number. LexNumberToken calls it while m_token
// holds the source text, which the KeepOriginalString parsers copy.
void Parser::PushNumber(double value) { m_operand_stack.PushNumber(value); }

void Parser::AttachInput(Filters::Filter* input) { m_stream.AttachFilter(input); }

// Works out the position without giving up the window: the filter stands at the window's start, so
// with Tell at 4096 and 10 bytes read the answer is 4106. It is -1 when there is no filter or it
// cannot seek.
Int64 Parser::Reader::Place() {
  Filters::Filter* input = GetFilter();
  if (!input || !input->CanSeek()) return -1;
  return input->Tell() + (mp_start ? static_cast<Int64>(mp_cur - mp_start) : 0);
}

Int64 Parser::GetPosition() {
  // Without the commit, Tell would not count the bytes already taken from the window.
  m_stream.Commit();
  return m_stream.GetFilter()->Tell();
}

Int32 Parser::GetConformanceLevel() const {
  return mp_doc ? mp_doc->GetConformanceLevel() : 0;
}

// The result is 0 when no level from 1 to 11 is set, so the limits tied to a part do not apply
// then.
Int32 Parser::GetPDFAPart() const {
  Int32 level = GetConformanceLevel();
  if (level == 1 || level == 2) return 1;
  if (level >= 3 && level <= 5) return 2;
  if (level >= 6 && level <= 8) return 3;
  if (level >= 9 && level <= 11) return 4;
  return 0;
}

bool Parser::IsChecking() const {
  Int32 level = GetConformanceLevel();
  return level >= 1 && level <= 11;
}

void Parser::RecordError(int code, Obj* obj) {
  if (!mp_recorder) return;
  if (obj) {
    mp_recorder->AddForObj(code, obj);
  } else {
    mp_recorder->Add(code);
  }
}

void Parser::SkipComment() {
  for (;;) {
    Int32 c = m_stream.Get();
    // Of a CR LF pair the LF stays behind; it is white space, and the next SkipWhile takes it.
    if (c < 0 || c == '\n' || c == '\r') return;
  }
}

// Returns the next byte without consuming it, or a negative value at the end of input. After a
// comment the white space has to be skipped again, hence the loop.
Int32 Parser::SkipWhiteAndComments() {
  for (;;) {
    Int32 c = m_stream.SkipWhile(m_whitespace);
    if (c != '%') return c;
    SkipComment();
  }
}

// An empty m_token afterwards means the end of input. A delimiter is a token of one byte, so "<<"
// comes out as "<" and GetObj peeks for the second one.
void Parser::ReadToken() {
  m_token.clear();
  Int32 c = SkipWhiteAndComments();
  if (c < 0) return;
  if (kCharClass[c] & kDelimiter) {
    m_stream.Get();
    m_token.push_back(static_cast<char>(c));
    return;
  }
  ReadRegularToken();
}

// Appends to m_token, so the caller clears it first. A token may cross windows: "12" at the end of
// one and "5 " at the start of the next give "125". The byte that ends it stays unread.
void Parser::ReadRegularToken() {
  // A regular token: find its end inside the reader's window and copy the
  // run in one step, window after window.
  for (;;) {
    UInt32 n;
    const UChar* p = m_stream.Window(n);
    if (!p) return;
    UInt32 k = 0;
    // Eight bytes are tested at once; a block that holds the end is left to the loop below, which
    // finds the exact byte.
    while (k + 8 <= n) {
      if ((kCharClass[p[k]] | kCharClass[p[k + 1]] | kCharClass[p[k + 2]] |
           kCharClass[p[k + 3]] | kCharClass[p[k + 4]] | kCharClass[p[k + 5]] |
           kCharClass[p[k + 6]] | kCharClass[p[k + 7]]) &
          kEndsToken) {
        break;
      }
      k += 8;
    }
    while (k < n && !(kCharClass[p[k]] & kEndsToken)) ++k;
    m_token.append(reinterpret_cast<const char*>(p), k);
    m_stream.Skip(k);
    if (k < n) return;
  }
}

// True means that an operand was pushed. On false the caller judges m_token: a closing bracket, an
// operator, or nothing at the end of input.
bool Parser::GetObj() {
  ReadToken();
  if (m_token.empty()) return false;
  const char c = m_token[0];
  switch (c) {
    case '(':
      LexLiteralString();
      return true;
    case ')':
      KYV_THROW("false", "')' is not matched");
    case '/':
      LexName();
      return true;
    case '<':
      if (m_stream.Peek() == '<') {
        LexDict();
      } else {
        LexHexString();
      }
      return true;
    case '[':
      // An array that is not closed is pushed all the same, but the answer is false, so that the
      // caller sees the token that ended it. The results of LexDict are not passed on in this way.
      return LexArray();
    case '+':
    case '-':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      LexNumberToken();
      return true;
    default:
      break;
  }
  // Most other tokens are operators: look at the keywords only when the
  // first letter fits.
  if (c == 't' && m_token == "true") {
    m_operand_stack.PushBool(true);
    return true;
  }
  if (c == 'f' && m_token == "false") {
    m_operand_stack.PushBool(false);
    return true;
  }
  if (c == 'n' && m_token == "null") {
    m_operand_stack.PushObj(CreateNull());
    return true;
  }
  return false;
}

// Items are gathered on the stack above `height` and then moved into the array. In "[1 [2 3]]" the
// inner array has become one operand by the time the outer one counts, so the outer size is 2.
// Returns whether "]" was found.
bool Parser::LexArray() {
  if (!(++m_max_nesting < gl_max_levels)) {
    KYV_THROW("++m_max_nesting < gl_max_levels", "Exceeds maximum nesting level");
  }
  const Int32 height = m_operand_stack.size();
  bool closed = false;
  for (;;) {
    // A hex string, the usual item of a text array, is read as GetObj
    // reads it, without the token scan.
    const Int32 next = SkipWhiteAndComments();
    // SkipWhiteAndComments has only peeked, so the '<' is consumed here, and m_token is set as
    // ReadToken would set it.
    if (next == '<') {
      m_stream.Get();
      m_token.assign(1, '<');
      if (m_stream.Peek() == '<') {
        LexDict();
      } else {
        LexHexString();
      }
      continue;
    }
    // So is a number, the other item of a text array.
    if ((next >= '0' && next <= '9') || next == '-' || next == '+' || next == '.') {
      m_token.clear();
      ReadRegularToken();
      LexNumberToken();
      continue;
    }
    if (GetObj()) continue;
    if (m_token == "]") {
      closed = true;
      break;
    }
    if (ContainerOperator(m_token.c_str())) continue;
    const Int32 level = GetConformanceLevel();
    if (level >= 1 && level <= 12) RecordError(11);
    break;
  }
  // A ContainerOperator override can take operands away, so the height is checked before it is
  // used as a size.
  const Int32 sz = m_operand_stack.size() - height;
  if (!(sz >= 0)) KYV_THROW("sz >= 0", "Incorrect array size");
  if (IsChecking() && GetPDFAPart() == 1 && sz > 8191) RecordError(1121);

  std::unique_ptr<Array> array(new Array(static_cast<UInt32>(sz)));
  for (Int32 i = height; i < height + sz; ++i) {
    Obj* obj = m_operand_stack.MakeObjAt(i);
    if (!obj) obj = CreateNull();
    array->PushBack(obj);
    // The array owns the object now. Releasing the slot keeps the stack from deleting it as well,
    // and allows the Truncate below.
    m_operand_stack.Release(i);
  }
  m_operand_stack.Truncate(height);
  m_operand_stack.PushObj(array.release());
  --m_max_nesting;
  return closed;
}

namespace {

// The value LexNumberToken gives a regular token of `length` bytes. A
// short integer reads here as the number lexer reads it, anything else
// through the lexer itself; false for a token too long for that.
inline bool NumberOfToken(const UChar* p, UInt32 length, bool lenient, bool plain_numbers, double& out) {
  // Only a minus is handled in the short forms; a token with a plus has no digits at this point
  // and goes on to the lexer.
  const UInt32 sign = p[0] == '-' ? 1 : 0;
  UInt32 digits = sign;
  UInt32 small = 0;
  // Nine digits at most, since 999999999 still fits 32 bits and a tenth digit might not.
  while (digits < length && digits < sign + 9 && p[digits] >= '0' && p[digits] <= '9') {
    small = small * 10 + (p[digits] - '0');
    ++digits;
  }
  if (plain_numbers && digits == length && length > sign) {
    out = sign ? -static_cast<double>(small) : static_cast<double>(small);
    return true;
  }
  if (plain_numbers && digits < length && p[digits] == '.') {
    // A short decimal ("12.5", "-.25"), as LexNumber reads it: its digits
    // as one integer, scaled once by an exact power of ten.
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const UInt32 int_digits = digits - sign;
    UInt32 k = digits + 1;
    UInt64 fraction = 0;
    while (k < length && k - digits <= 15 && p[k] >= '0' && p[k] <= '9') fraction = fraction * 10 + (p[k++] - '0');
    const UInt32 frac_digits = k - digits - 1;
    // For "12.5", small is 12, fraction 5 and frac_digits 1: 12 * 10 + 5 = 125, and 125 / 10 gives
    // 12.5. With at most fifteen digits the integer and the power of ten are both exact doubles,
    // so the division rounds once.
    if (k == length && int_digits + frac_digits > 0 && int_digits + frac_digits <= 15) {
      const UInt64 scaled = static_cast<UInt64>(small) * static_cast<UInt64>(kPow10[frac_digits]) + fraction;
      const double value = static_cast<double>(scaled) / kPow10[frac_digits];
      out = sign ? -value : value;
      return true;
    }
  }
  // The lexer wants a terminated string, and the window has no terminator. With the zero, up to 63
  // bytes fit.
  char text[64];
  if (length >= sizeof(text)) return false;
  std::memcpy(text, p, length);
  text[length] = 0;
  double value = 0;
  // When the lexer refuses the token, a lenient parser takes 0, and otherwise the value the lexer
  // left stands.
  if (!Filters::detail::LexNumberHook(text, &value) && lenient) value = 0;
  out = value;
  return true;
}

// NumberOfToken's short forms read in the one pass that finds the token's
// end, for the plain number lexer: an integer of at most nine digits, or a
// decimal of at most fifteen, each with an optional minus, ended within
// the window's n bytes. `length` is the token's. False for anything else,
// which the token scan and NumberOfToken then read as before.
inline bool ShortNumberInWindow(const UChar* p, UInt32 n, UInt32& length, double& out) {
  const UInt32 sign = p[0] == '-' ? 1 : 0;
  UInt32 i = sign;
  UInt32 small = 0;
  while (i < n && i < sign + 9 && p[i] >= '0' && p[i] <= '9') small = small * 10 + (p[i++] - '0');
  // The digits reach the window's end, so more may follow in the next window.
  if (i == n) return false;
  if (Parser::kCharClass[p[i]] & Parser::kEndsToken) {
    // A lone minus is no number in this form.
    if (i == sign) return false;
    length = i;
    out = sign ? -static_cast<double>(small) : static_cast<double>(small);
    return true;
  }
  // A tenth digit also ends up here, so longer integers take the general way.
  if (p[i] != '.') return false;
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const UInt32 int_digits = i - sign;
  UInt32 k = i + 1;
  UInt64 fraction = 0;
  while (k < n && k - i <= 15 && p[k] >= '0' && p[k] <= '9') fraction = fraction * 10 + (p[k++] - '0');
  // The token must end right after the fraction; a sixteenth fraction digit, a second point or a
  // letter does not qualify.
  if (k == n || !(Parser::kCharClass[p[k]] & Parser::kEndsToken)) return false;
  const UInt32 frac_digits = k - i - 1;
  if (!(int_digits + frac_digits > 0 && int_digits + frac_digits <= 15)) return false;
  const UInt64 scaled = static_cast<UInt64>(small) * static_cast<UInt64>(kPow10[frac_digits]) + fraction;
  const double value = static_cast<double>(scaled) / kPow10[frac_digits];
  length = k;
  out = sign ? -value : value;
  return true;
}

}  // namespace

// Reads a number that lies whole in the current window. On false nothing has been skipped or
// pushed, so the ordinary token path can start at the same byte.
bool Parser::LexNumberInWindow() {
  UInt32 n;
  const UChar* p = m_stream.Window(n);
  if (!p) return false;
  const UChar c = p[0];
  if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return false;
  // The conformance tests and their reports are in LexNumberToken, so a checking parser must go
  // through it.
  if (IsChecking() || mp_recorder) return false;
  // Most of a content stream's numbers are short: their value is read as
  // their end is found.
  if (Filters::detail::LexNumberHook == &Filters::detail::LexNumber) {
    UInt32 length = 0;
    double value = 0;
    if (ShortNumberInWindow(p, n, length, value)) {
      m_stream.Skip(length);
      PushNumber(value);
      return true;
    }
  }
  UInt32 k = 1;
  while (k < n && !(kCharClass[p[k]] & kEndsToken)) ++k;
  // No end in this window: the token may go on in the next one.
  if (k == n) return false;
  double value = 0;
  if (!NumberOfToken(p, k, IsLenientNumber(), Filters::detail::LexNumberHook == &Filters::detail::LexNumber, value)) {
    return false;
  }
  m_stream.Skip(k);
  PushNumber(value);
  return true;
}

UInt32 Parser::ScanTextArray(TextPieces& out) { return ScanText(out, true); }

UInt32 Parser::ScanTextString(TextPieces& out) { return ScanText(out, false); }

// Decodes a text array, or a single string, from the window without moving the stream. It returns
// the number of bytes read, which the caller has to skip, or 0 when the general parser must take
// over. "[(A) -120 <42>]" returns 15 with three pieces: a string at offset 0, the number -120 and
// a string at offset 1, over the bytes "AB". After a 0, `out` may hold a partial result.
UInt32 Parser::ScanText(TextPieces& out, bool array) {
  out.Clear();
  // The shortcut reports no conformance errors, so it stays out of the way of a checking parser.
  if (IsChecking() || mp_recorder) return 0;
  UInt32 n;
  const UChar* p = m_stream.Window(n);
  if (!p || n == 0 || (array ? p[0] != '[' : p[0] != '(' && p[0] != '<')) return 0;
  // More pieces than this go the way that counts its operands.
  constexpr size_t kMaxPieces = 1 << 16;
  const bool lenient = IsLenientNumber();
  const bool plain_numbers = Filters::detail::LexNumberHook == &Filters::detail::LexNumber;
  // The string bytes go to out.bytes[0, used); the vector only grows.
  size_t used = 0;
  const auto room = [&out, &used](size_t more) {
    // Growing may move the bytes, so the pointer returned holds until the next call, and pieces
    // store offsets instead of pointers.
    if (used + more > out.bytes.size()) out.bytes.resize(std::max(out.bytes.size() * 2, used + more + 64));
    return out.bytes.data() + used;
  };
  UInt32 i = array ? 1 : 0;
  for (;;) {
    while (array && i < n && m_whitespace[p[i]]) ++i;
    // Running out of window gives up here and below, since the rest of the text may be in the next
    // one.
    if (i == n) return 0;
    const UChar c = p[i];
    if (c == ']') {
      out.used = used;
      return i + 1;
    }
    if (out.pieces.size() >= kMaxPieces) return 0;
    TextPieces::Piece piece;
    if (c == '<') {
      // A hex string: white space may stand anywhere between its digits,
      // and an odd last digit is the high half of a last byte.
      if (i + 1 == n || p[i + 1] == '<') return 0;
      piece.is_string = true;
      piece.offset = static_cast<UInt32>(used);
      // The first digit of a pair that waits for its second, or -1.
      Int32 high = -1;
      ++i;
      // The usual string, digits in pairs straight to its '>', is decoded
      // in one go; anything else the way below.
      UInt32 end = i;
      while (end + 1 < n && (kHexValues[p[end]] | kHexValues[p[end + 1]]) >= 0) end += 2;
      if (end < n && p[end] == '>') {
        // For "<4142>" the digits span four bytes, so count is 2 and the bytes are 0x41 and 0x42.
        const size_t count = (end - i) / 2;
        UInt8* o = room(count);
        for (; i < end; i += 2) *o++ = static_cast<UInt8>((kHexValues[p[i]] << 4) | kHexValues[p[i + 1]]);
        used += count;
        ++i;
      } else {
        // Digits in pairs first, decoded as they are checked, into room made
        // a stretch at a time; then one byte at a time.
        for (bool pairs = true; pairs && i + 1 < n;) {
          // Half of what is left, so that both digits of a pair lie in the window; at least 1,
          // because i + 1 < n.
          const size_t stretch = std::min<size_t>((n - i) / 2, 256);
          UInt8* const first = room(stretch);
          UInt8* const stop = first + stretch;
          UInt8* o = first;
          while (o < stop) {
            const Int32 high_digit = kHexValues[p[i]], low_digit = kHexValues[p[i + 1]];
            if ((high_digit | low_digit) < 0) break;
            *o++ = static_cast<UInt8>((high_digit << 4) | low_digit);
            i += 2;
          }
          used += static_cast<size_t>(o - first);
          // A stretch filled to its end may have more pairs after it; a break before that means
          // white space, the '>' or a bad byte comes next.
          pairs = o == stop;
        }
        // `high` survives white space, so "4 1" still gives 0x41. A comment is refused here like
        // any other non-digit, and the general parser reads it.
        for (;; ++i) {
          if (i == n) return 0;
          const UChar d = p[i];
          if (m_whitespace[d]) continue;
          if (d == '>') {
            if (high >= 0) {
              *room(1) = static_cast<UInt8>(high << 4);
              ++used;
            }
            ++i;
            break;
          }
          const Int32 v = kHexValues[d];
          if (v < 0) return 0;
          if (high < 0) {
            high = v;
          } else {
            *room(1) = static_cast<UInt8>((high << 4) | v);
            ++used;
            high = -1;
          }
        }
      }
    } else if (c == '(') {
      piece.is_string = true;
      piece.offset = static_cast<UInt32>(used);
      // Balanced parentheses inside a string belong to its text, so only the ')' that brings the
      // depth to 0 ends it.
      Int64 depth = 1;
      ++i;
      const auto put = [&](UInt8 byte) {
        *room(1) = byte;
        ++used;
      };
      for (;;) {
        UInt32 k = i;
        while (k < n && !kStringSpecial[p[k]]) ++k;
        if (k > i) {
          std::memcpy(room(k - i), p + i, k - i);
          used += k - i;
        }
        i = k;
        if (i == n) return 0;
        const UChar d = p[i++];
        if (d == '\r') {
          // A LF may follow in the next window and would belong to this line break.
          if (i == n) return 0;
          if (p[i] == '\n') ++i;
          put('\n');
        } else if (d == '(') {
          ++depth;
          put('(');
        } else if (d == ')') {
          if (--depth == 0) break;
          put(')');
        } else {
          // A backslash.
          if (i == n) return 0;
          const UChar e = p[i++];
          switch (e) {
            // A backslash before a line break joins the lines: neither adds a byte.
            case '\n':
              break;
            case '\r':
              if (i == n) return 0;
              if (p[i] == '\n') ++i;
              break;
            case 'n':
              put('\n');
              break;
            case 'r':
              put('\r');
              break;
            case 't':
              put('\t');
              break;
            case 'b':
              put('\b');
              break;
            case 'f':
              put('\f');
              break;
            default:
              if (e >= '0' && e <= '7') {
                // One to three octal digits: "\101" gives 1 * 64 + 0 * 8 + 1 = 65. A value over
                // 255 keeps its low eight bits, so "\777" gives 255.
                Int32 value = e - '0';
                for (int m = 0; m < 2; ++m) {
                  if (i == n) return 0;
                  if (p[i] < '0' || p[i] > '7') break;
                  value = value * 8 + (p[i++] - '0');
                }
                put(static_cast<UInt8>(value & 0xFF));
              } else {
                put(e);
              }
              break;
          }
        }
      }
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
      // A short integer, the usual kerning, is read as its digits are
      // found (as NumberOfToken reads it).
      if (plain_numbers && array) {
        const UInt32 sign = c == '-' ? 1 : 0;
        UInt32 k = i + sign;
        const UInt32 limit = k + 9;
        UInt32 small = 0;
        while (k < n && k < limit && p[k] >= '0' && p[k] <= '9') small = small * 10 + (p[k++] - '0');
        // At least one digit and a proper end are needed; "12.5" or a tenth digit falls through to
        // the general reading from the same i.
        if (k > i + sign && k < n && (kCharClass[p[k]] & kEndsToken)) {
          piece.number = sign ? -static_cast<double>(small) : static_cast<double>(small);
          i = k;
          out.pieces.push_back(piece);
          continue;
        }
      }
      // The whole regular token is the number's text, as LexNumberToken
      // reads it.
      UInt32 k = i;
      while (k < n && !(kCharClass[p[k]] & kEndsToken)) ++k;
      if (k == n) return 0;
      if (!NumberOfToken(p + i, k - i, lenient, plain_numbers, piece.number)) return 0;
      i = k;
    } else {
      // Names, comments, nested arrays and keywords are left to the general parser.
      return 0;
    }
    if (piece.is_string) piece.size = static_cast<UInt32>(used) - piece.offset;
    out.pieces.push_back(piece);
    // For a single string the count ends just after its closing byte.
    if (!array) {
      out.used = used;
      return i;
    }
  }
}

// Gathers keys and values on the stack above `height`, then pairs them. GetObj has consumed the
// first '<' and seen the second. Returns whether ">>" was found; the operand is pushed either way.
bool Parser::LexDict() {
  if (!(++m_max_nesting < gl_max_levels)) {
    KYV_THROW("++m_max_nesting < gl_max_levels", "Exceeds maximum nesting level");
  }
  m_stream.Get();  // the second '<'
  const Int32 height = m_operand_stack.size();
  bool closed = false;
  for (;;) {
    if (GetObj()) continue;
    if (m_token == ">") {
      if (m_stream.Get() != '>') {
        KYV_THROW_EX(ParseException, "m_stream.Get() == '>'", "'<<' is not matched");
      }
      closed = true;
      break;
    }
    if (ContainerOperator(m_token.c_str())) continue;
    // An empty token is the end of input and must end the loop even when stray words are skipped,
    // or it would not stop.
    if (m_skip_stray_dict_tokens && !m_token.empty() && !FramesObject(m_token)) continue;
    // Any other token ends the dictionary and is dropped.
    break;
  }
  Int32 count = m_operand_stack.size() - height;
  if (!(count >= 0)) {
    KYV_THROW_EX(ParseException, "num_keys_plus_num_values>=0",
                 "The number of key and value elements must not be negative.");
  }
  // A doubled "<<" (a dictionary whose only content is a dictionary) reads
  // as the inner dictionary, as other readers take it; a page written this
  // way would otherwise be lost with its tree.
  if (count == 1) {
    const StackValue& lone = m_operand_stack.At(height);
    if (lone.m_type == eObject && lone.m_obj && !lone.m_obj->IsIndirect() && lone.m_obj->IsDict()) {
      // The inner dictionary stays on the stack as the result. This early return has to lower the
      // nesting count itself.
      --m_max_nesting;
      return closed;
    }
  }
  // Keys and values pair up from the first operand on. An operand standing
  // where a key belongs that is not a name is a stray token: it alone is
  // dropped, so the pairs after it keep their keys. A key left without a
  // value at the end is dropped too.
  const auto is_key = [&](Int32 at) {
    const StackValue& v = m_operand_stack.At(at);
    return v.m_type == eName ||
           (v.m_type == eObject && v.m_obj && !v.m_obj->IsIndirect() && v.m_obj->IsName());
  };
  // In "/A 1 5 /B 2" the keys are at 0 and 3, and the 5 is passed over. In "/A /B 2" the name /B
  // stands in a value's place, so it is the value of /A and the 2 is dropped.
  std::vector<Int32> key_slots;
  for (Int32 at = height; at < height + count;) {
    if (is_key(at) && at + 1 < height + count) {
      key_slots.push_back(at);
      at += 2;
    } else {
      ++at;
    }
  }
  const Int32 pairs = static_cast<Int32>(key_slots.size());

  std::unique_ptr<Dict> dict(new Dict());
  // From the top down, so that of repeated keys the last one in the input wins.
  for (auto slot = key_slots.rbegin(); slot != key_slots.rend(); ++slot) {
    const Int32 key_at = *slot;
    const StackValue& key_value = m_operand_stack.At(key_at);
    std::unique_ptr<Name> made;
    const Name* key;
    if (key_value.m_type == eName) {
      made.reset(new Name(key_value.m_name));
      key = made.get();
    } else {
      key = static_cast<const Name*>(key_value.m_obj);
    }
    const DictMap& map = dict->GetMap();
    // For "/A 1 /A 2" the later pair goes in first; the earlier one then finds its key present,
    // and its 1 stays on the stack to be deleted.
    if (map.find(const_cast<Name*>(key)) == map.end()) {
      Obj* value = m_operand_stack.MakeObjAt(key_at + 1);
      if (!value) value = CreateNull();
      dict->Put(*key, value);
      // The dictionary owns the value now, so the Pop loop below must not find it.
      m_operand_stack.Release(key_at + 1);
    }
  }
  // What is left (keys, repeated pairs and stray operands) is deleted here.
  while (m_operand_stack.size() > height) m_operand_stack.Pop();
  // Repeated keys count here, as the limit is tested on the pairs read and not on the entries
  // kept.
  if (IsChecking() && GetPDFAPart() == 1 && pairs > 4095) RecordError(1122);
  m_operand_stack.PushObj(dict.release());
  --m_max_nesting;
  return closed;
}

// GetObj has consumed the opening '('. Unlike ScanText, this reads escapes and line breaks through
// Get and Peek, so they may cross windows.
void Parser::LexLiteralString() {
  std::vector<UInt8> bytes;
  Int64 depth = 1;
  for (;;) {
    // Runs of ordinary bytes are copied straight out of the window.
    UInt32 n;
    if (const UChar* p = m_stream.Window(n)) {
      UInt32 k = 0;
      while (k < n && !kStringSpecial[p[k]]) ++k;
      if (k) {
        bytes.insert(bytes.end(), p, p + k);
        m_stream.Skip(k);
        // The whole window was ordinary bytes; the next one may go on the same way.
        if (k == n) continue;
      }
    }
    Int32 c = m_stream.Get();
    switch (c) {
      case -1:
        KYV_THROW("false", "Corrupt string");
      case '\r':
        if (m_stream.Peek() == '\n') m_stream.Get();
        bytes.push_back('\n');
        break;
      case '(':
        ++depth;
        bytes.push_back('(');
        break;
      case ')':
        if (--depth == 0) {
          // OnString may change the bytes, so the length is checked after it.
          OnString(bytes);
          CheckStringLength(bytes.size());
          m_operand_stack.PushObj(new Str(std::move(bytes)));
          return;
        }
        bytes.push_back(')');
        break;
      case '\\': {
        c = m_stream.Get();
        switch (c) {
          case -1:
            KYV_THROW("false", "Corrupt string");
          case '\n':
            break;
          case '\r':
            if (m_stream.Peek() == '\n') m_stream.Get();
            break;
          case 'n':
            bytes.push_back('\n');
            break;
          case 'r':
            bytes.push_back('\r');
            break;
          case 't':
            bytes.push_back('\t');
            break;
          case 'b':
            bytes.push_back('\b');
            break;
          case 'f':
            bytes.push_back('\f');
            break;
          default:
            if (c >= '0' && c <= '7') {
              // Peek before Get, so that a byte that is no octal digit stays in the string as
              // ordinary text.
              Int32 value = c - '0';
              for (int k = 0; k < 2; ++k) {
                Int32 d = m_stream.Peek();
                if (d < '0' || d > '7') break;
                m_stream.Get();
                value = value * 8 + (d - '0');
              }
              bytes.push_back(static_cast<UInt8>(value & 0xFF));
            } else {
              // Unknown escapes stand for the byte itself.
              bytes.push_back(static_cast<UInt8>(c));
            }
            break;
        }
        break;
      }
      default:
        bytes.push_back(static_cast<UInt8>(c));
        break;
    }
  }
}

// "<41 4>" shows both ways: 41 is read as a pair from the window, then the lone 4 meets '>' and
// gives 0x40. "<>" gives an empty string.
void Parser::LexHexString() {
  std::vector<UInt8> bytes;
  for (;;) {
    // Digits in pairs with nothing between them are read straight out of
    // the window, the string's closing '>' with them; anything else (white
    // space, a comment, an odd last digit, the window's end) goes the slow
    // way below, one byte at a time.
    UInt32 n;
    if (const UChar* p = m_stream.Window(n)) {
      UInt32 k = 0;
      while (k + 1 < n && kHexValues[p[k]] >= 0 && kHexValues[p[k + 1]] >= 0) k += 2;
      if (k) {
        // A string broken over lines grows as vectors grow.
        if (bytes.empty()) bytes.reserve(k / 2);
        const size_t had = bytes.size();
        bytes.resize(had + k / 2);
        UInt8* out = bytes.data() + had;
        for (UInt32 i = 0; i < k; i += 2) {
          *out++ = static_cast<UInt8>((kHexValues[p[i]] << 4) | kHexValues[p[i + 1]]);
        }
        m_stream.Skip(k);
      }
      if (k < n && p[k] == '>') {
        m_stream.Skip(1);
        break;
      }
    }
    SkipWhiteAndComments();
    Int32 c = m_stream.Get();
    if (c == '>') break;
    const Int32 high = HexValue(c);
    // The end of input lands here too, since HexValue gives -1 for it.
    if (high < 0) KYV_THROW("false", "Bad String");
    SkipWhiteAndComments();
    c = m_stream.Get();
    if (c == '>') {
      // An odd digit count: the last digit is the high nibble of a last byte.
      bytes.push_back(static_cast<UInt8>(high << 4));
      if (IsChecking()) RecordError(161);
      break;
    }
    const Int32 low = HexValue(c);
    if (low < 0) KYV_THROW("false", "Bad String");
    bytes.push_back(static_cast<UInt8>((high << 4) | low));
  }
  OnString(bytes);
  CheckStringLength(bytes.size());
  m_operand_stack.PushObj(new Str(std::move(bytes)));
}

// Just records; the string is kept at its full length. The limits are 65535 bytes for part 1 and
// 32767 for parts 2 and 3.
void Parser::CheckStringLength(size_t length) {
  if (!IsChecking()) return;
  const Int32 part = GetPDFAPart();
  if (part == 1 && length > 65535) RecordError(11211);
  if ((part == 2 || part == 3) && length > 32767) RecordError(11212);
}

// The '/' is already consumed. "#41B" gives "AB", while in "#4G" the second digit fails and the
// name stays "#4G". Escapes are read byte by byte, so they may cross windows.
void Parser::LexName() {
  m_name.clear();
  for (;;) {
    // Copy plain runs straight out of the window.
    UInt32 n;
    const UChar* p = m_stream.Window(n);
    if (!p) break;
    UInt32 k = 0;
    while (k < n && !(kCharClass[p[k]] & kEndsToken) && p[k] != '#') ++k;
    m_name.append(reinterpret_cast<const char*>(p), k);
    m_stream.Skip(k);
    // The window ended inside the name, so the end has to be looked for in the next one.
    if (k == n) continue;
    if (p[k] != '#') break;
    m_stream.Get();
    const Int32 d1 = m_stream.Peek();
    const Int32 h1 = HexValue(d1);
    if (h1 < 0) {
      // Not an escape: the # stays and the next byte is read normally.
      m_name.push_back('#');
      continue;
    }
    // The first digit is consumed before the second is known, so the failure case below puts it
    // back into the name by hand.
    m_stream.Get();
    const Int32 h2 = HexValue(m_stream.Peek());
    if (h2 < 0) {
      m_name.push_back('#');
      m_name.push_back(static_cast<char>(d1));
      continue;
    }
    m_stream.Get();
    m_name.push_back(static_cast<char>((h1 << 4) | h2));
  }

  const char* text = m_name.c_str();
  UInt32 length = static_cast<UInt32>(m_name.size());
  // The tests see the decoded name: an escape counts as one byte toward the 127.
  if (IsChecking()) {
    const Int32 part = GetPDFAPart();
    if (part >= 1 && part <= 3 && length > 127) RecordError(1123);
    if (part >= 2 && part <= 4 && length > 0 &&
        Uni::ValidateUTF8(reinterpret_cast<const UChar*>(text), length) != 1) {
      RecordError(187);
      // The error is recorded even when the name is replaced; without the repair flag the invalid
      // name is kept.
      if (mp_doc && mp_doc->m_conformance_repair) {
        text = "null";
        length = 4;
      }
    }
  }
  m_operand_stack.PushName(text, length);
}

// Takes the text from m_token, so ReadToken or ReadRegularToken must have run just before. A
// conformance error does not change the value that is pushed.
void Parser::LexNumberToken() {
  double value = 0;
  const bool ok = Filters::detail::LexNumberHook(m_token.c_str(), &value);
  const bool checking = IsChecking();
  const Int32 part = checking ? GetPDFAPart() : 0;
  if (ok) {
    if (checking) {
      if (m_token.find('.') != std::string::npos) {
        if (part == 1) {
          // Reals that are integers but for rounding noise are judged as such.
          double judged = value;
          const double nearest = std::nearbyint(value);
          // 32767.00001 lies within 1/65536 of 32767, is judged as 32767 and passes, while 32767.5
          // is recorded.
          if (std::fabs(value - nearest) < 1.0 / 65536.0) judged = nearest;
          if (judged > 32767.0 || judged < -32767.0) RecordError(1127);
        } else if (part == 2 || part == 3) {
          const double magnitude = std::fabs(value);
          // Zero is let through: the limit is for values too close to zero but not equal to it.
          if (magnitude != 0 && magnitude < 1.175e-38) RecordError(1128);
          if (magnitude > 3.403e38) RecordError(1129);
        }
      } else if (part >= 1 && part <= 3 &&
                 (value < -2147483648.0 || value > 2147483647.0)) {
        RecordError(1124);
      }
    }
  } else {
    if (IsLenientNumber()) value = 0;
    if (checking) {
      if (part == 1) RecordError(1127);
      if (part == 2 || part == 3) RecordError(1129);
    }
  }
  PushNumber(value);
}

// Collects operands until a token that is not one, and returns that token, which is empty at the
// end of input. The pointer is into m_token and holds until the next token is read.
const char* Parser::ReadToKeyword(bool clear_stack, Int64* position) {
  if (clear_stack) m_operand_stack.Clear();
  // An exception thrown inside a container skips the decrement of the count, so each run starts
  // again from 0.
  m_max_nesting = 0;
  bool first = true;
  for (;;) {
    const bool is_obj = GetObj();
    if (first && position) {
      // The position asked for is where the item after the first one starts, so the white space
      // between them is passed first.
      SkipWhiteAndComments();
      *position = GetPosition();
    }
    first = false;
    if (!is_obj) break;
  }
  return m_token.c_str();
}

// Passes at most one line end, written as CR, LF or CR LF, and consumes and returns the byte after
// it. "\r\nX", "\nX" and "X" all give 'X'.
Int32 Parser::GetAfterEol() {
  Int32 c = m_stream.Get();
  if (c == '\r') c = m_stream.Get();
  if (c == '\n') return m_stream.Get();
  return c;
}

// As GetAfterEol, but the byte after the line end stays unread.
Int32 Parser::PeekAfterEol() {
  if (m_stream.Peek() == '\r') m_stream.Get();
  if (m_stream.Peek() == '\n') m_stream.Get();
  return m_stream.Peek();
}

// ---------------------------------------------------------------------------
// Integer conversions

Int32 Parser::ToInt(double raw_num) {
  // Written as a negated range so that NaN, which fails every comparison, throws too. The test
  // must come before the cast, which is undefined for a value outside the range.
  if (!(raw_num >= -2147483648.0 && raw_num <= 2147483647.0)) {
    KYV_THROW("raw_num >= Int32_Min && raw_num <= Int32_Max", "Integer outside allowed range");
  }
  // Fractions round to the nearest integer and halves to the even one in the default rounding
  // mode: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<Int32>(std::nearbyint(raw_num));
}

Int32 Parser::ToNonNegativeInt(double raw_num) {
  // The range is tested before rounding, so -0.3 throws although it would round to zero.
  if (!(raw_num >= 0 && raw_num <= 2147483647.0)) {
    KYV_THROW("raw_num >= 0 && raw_num <= Int32_Max", "Non-negative integer outside allowed range");
  }
  return static_cast<Int32>(std::nearbyint(raw_num));
}

Int32 Parser::ToPositiveInt(double raw_num) {
  if (!(raw_num > 0 && raw_num <= 2147483647.0)) {
    KYV_THROW("raw_num > 0 && raw_num <= Int32_Max", "Positive integer outside allowed range");
  }
  return static_cast<Int32>(std::nearbyint(raw_num));
}

}  // namespace SDF
}  // namespace kyv
