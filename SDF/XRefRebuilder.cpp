/*
 * Rebuilds a document's object table by scanning the file from its header to its end, without
 * relying on any stored offsets. The main loop runs to the next keyword while numbers collect on
 * the operand stack, then passes object headers to HandleObject and trailers to FoundTrailer. Most
 * objects are parsed just to find where they end, and only their position is kept; streams stay
 * loaded with a measured length. Object streams wait in m_pending until the next trailer or the
 * end of the scan. Exceptions are caught per object or trailer, and Finish then settles the gaps,
 * the unresolved references and entry 0.
 */
#include "SDF/XRefRebuilder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Common/ApproxEqual.h"
#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/ObjParser.h"
#include "SDF/XRefParser.h"

namespace kyv {
namespace SDF {

namespace {

// Marks an entry that a reference created before its object was found. StoreObject overwrites it
// with the real position; Finish turns unloaded entries that still carry it into free ones.
constexpr UInt64 kUnknownOffset = ~UInt64(0);

inline bool IsDigit(Int32 c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(Int32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// End of input arrives as a negative value, so the sign is tested before c is used as a table
// index.
inline bool IsWhiteOrDelim(Int32 c) {
  return c >= 0 && (Parser::kCharClass[c] & (Parser::kWhite | Parser::kDelimiter)) != 0;
}

// The operands kept while scanning: an object header needs only the last two
// numbers, so a long run of numbers is cut back to them.
constexpr Int32 kMaxScanOperands = 64;

// Gaps in a rebuilt table are filled with free entries up to this many
// beyond eight per object found.
constexpr UInt64 kMaxFilledGaps = 65536;

// The value stored under `key`, looked up without loading anything: during
// the scan most references lead to objects whose place is not known yet.
Obj* RawValue(Obj* dict, const char* key) {
  // The result can itself be a reference. Code that needs the real type tests IsIndirect first.
  for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
    if (std::strcmp(it->first->GetName(), key) == 0) return it->second;
  }
  return nullptr;
}

}  // namespace

// The base class gets no input here. Rebuild makes its own cursor over the source and attaches it,
// so an input that cannot seek is reported there and not by the constructor.
XRefRebuilderImpl::XRefRebuilderImpl(DocImpl* doc, Filters::Filter* input)
    : Parser(doc, nullptr), mp_source(input ? input : doc->GetInputFilter()) {
  m_skip_stray_dict_tokens = true;
  if (doc->GetConformanceLevel() != 0) SetConformanceRecorder(&doc->GetComplianceErrors());
}

XRefRebuilderImpl::~XRefRebuilderImpl() {
  // A destructor body runs before any member is destroyed, so the stream lets go of its filter
  // while m_stream_owner still holds it.
  m_operand_stack.Clear();
  m_stream.Commit();
  m_stream.AttachFilter(nullptr);
}

// ---- Header ----

void XRefRebuilderImpl::SkipHeader() {
  // Accepts '%', letters, '-', digits, '.', digits. For "%PDF-1.7" at position 0 followed by a
  // line end, i is 0 and p stops at 8, so the header text is those eight bytes and the scan starts
  // at 8.
  UChar bytes[kHeaderSearch];
  const UInt32 n = m_stream.Read(bytes, kHeaderSearch);
  for (UInt32 i = 0; i < n; ++i) {
    if (bytes[i] != '%') continue;
    UInt32 p = i + 1;
    const UInt32 letters = p;
    while (p < n && IsAlpha(bytes[p])) ++p;
    if (p == letters || p >= n || bytes[p] != '-') continue;
    const UInt32 major = ++p;
    while (p < n && IsDigit(bytes[p])) ++p;
    if (p == major || p >= n || bytes[p] != '.') continue;
    const UInt32 minor = ++p;
    while (p < n && IsDigit(bytes[p])) ++p;
    if (p == minor) continue;
    // The header must be followed by at least one more byte in the buffer and be at most 20
    // characters long; otherwise the search ends in the throw below.
    if (p >= n || p - i > 20) break;
    m_header.assign(reinterpret_cast<const char*>(bytes + i), p - i);
    // The read above took bytes beyond the header, so the stream is committed before the filter
    // under it is moved. The index p serves as a file position because Rebuild starts the read at
    // 0.
    m_stream.Commit();
    m_stream_owner->Seek(p, Filters::e_begin);
    return;
  }
  KYV_THROW("false", "PDF header not found. The file is not a valid PDF document.");
}

// ---- Tokens ----

void XRefRebuilderImpl::SkipLiteralString() {
  // Starts at 1 because the caller has consumed the opening parenthesis. In "(a(b)c)" the depth
  // goes 1, 2, 1, 0, and the last parenthesis ends the string.
  Int64 depth = 1;
  for (;;) {
    const Int32 c = m_stream.Get();
    if (c < 0) return;
    if (c == '\\') {
      // The byte after a backslash is dropped unseen, so an escaped parenthesis does not change
      // the depth.
      m_stream.Get();
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return;
    }
  }
}

void XRefRebuilderImpl::SkipHexString() {
  for (;;) {
    const Int32 c = m_stream.Get();
    if (c < 0 || c == '>') return;
  }
}

void XRefRebuilderImpl::SkipNameChars() {
  for (;;) {
    // Peeks first, so that the delimiter or white space that ends the name stays for the next
    // token.
    const Int32 c = m_stream.Peek();
    if (c < 0 || (kCharClass[c] & kEndsToken)) return;
    m_stream.Get();
  }
}

// Returns the position of the object number for "obj", and of the keyword itself for "xref",
// "trailer" and "startxref". For "12 0 obj" with 12 at 500 and 0 at 503, the zero shifts 500 into
// pos_before_last, which is returned. With fewer than two numbers before "obj" the result is -1,
// so the caller must check the stack.
Int64 XRefRebuilderImpl::ScanToKeyword() {
  m_operand_stack.Clear();
  Int64 pos_before_last = -1;
  Int64 pos_last = -1;
  for (;;) {
    const Int32 c = SkipWhiteAndComments();
    if (c < 0) {
      // An empty token is how Rebuild learns that the input has ended.
      m_token.clear();
      return -1;
    }
    switch (c) {
      case '(':
        m_stream.Get();
        SkipLiteralString();
        continue;
      case '/':
        m_stream.Get();
        SkipNameChars();
        continue;
      case '<':
        m_stream.Get();
        if (m_stream.Peek() == '<') {
          m_stream.Get();
          // The contents of a dictionary are scanned like anything else; the break only drops the
          // numbers collected before it.
          break;
        }
        SkipHexString();
        continue;
      case ')':
      case '>':
      case '[':
      case ']':
      case '{':
      case '}':
        m_stream.Get();
        break;
      default: {
        if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
          const Int64 at = GetPosition();
          ReadToken();
          if (m_operand_stack.size() >= kMaxScanOperands) {
            const double a = m_operand_stack.GetNumberAt(m_operand_stack.size() - 2);
            const double b = m_operand_stack.GetNumberAt(m_operand_stack.size() - 1);
            m_operand_stack.Clear();
            m_operand_stack.PushNumber(a);
            m_operand_stack.PushNumber(b);
          }
          LexNumberToken();
          pos_before_last = pos_last;
          pos_last = at;
          continue;
        }
        // The position has to be noted before ReadToken moves on. It is taken just for the letters
        // that can start xref, trailer, startxref or endobj, the words whose position is used
        // below.
        const Int64 at = (c == 'x' || c == 't' || c == 's' || c == 'e') ? GetPosition() : -1;
        ReadToken();
        if (m_token == "obj") return pos_before_last;
        if (m_token == "xref" || m_token == "trailer" || m_token == "startxref") return at;
        // Some writers glue the next object number to "endobj" ("endobj12 0
        // obj"): the digits are the number that heads the next object.
        if (m_token.size() > 6 && m_token.compare(0, 6, "endobj") == 0 &&
            m_token.find_first_not_of("0123456789", 6) == std::string::npos) {
          // With "endobj12 0 obj" at 900, pos_last becomes 906. The following 0 moves it to
          // pos_before_last, so object 12 is reported at 906.
          m_operand_stack.Clear();
          m_operand_stack.PushNumber(std::strtod(m_token.c_str() + 6, nullptr));
          pos_before_last = -1;
          pos_last = at + 6;
          continue;
        }
        break;
      }
    }
    // Any other keyword or delimiter: the numbers before it head no object.
    m_operand_stack.Clear();
    pos_before_last = pos_last = -1;
  }
}

void XRefRebuilderImpl::SkipToEndobj() {
  static const char kWord[] = "endobj";
  // Starting with a space lets an "endobj" right at the cursor match. Later ones must follow white
  // space or a delimiter, so "xendobj" is passed over.
  Int32 prev = ' ';
  Int32 matched = 0;
  for (;;) {
    const Int32 c = m_stream.Get();
    if (c < 0) return;
    if (matched > 0) {
      if (c == kWord[matched]) {
        if (++matched == 6) return;
        prev = c;
        continue;
      }
      matched = 0;
    }
    if (c == 'e' && IsWhiteOrDelim(prev)) matched = 1;
    prev = c;
  }
}

void XRefRebuilderImpl::SkipXRefTable() {
  m_operand_stack.Clear();
  for (;;) {
    ReadToken();
    // Numbers and the n and f keywords of the entries pass by. The loop stops at the first token
    // starting with 't' or at the end of input, and anything but "trailer" there throws into
    // Rebuild's handler.
    if (m_token.empty() || m_token[0] == 't') break;
  }
  if (std::strncmp(m_token.c_str(), "trailer", 7) != 0) {
    KYV_THROW(
        "opr_str[0] == 't' && opr_str[1] == 'r' && opr_str[2] == 'a' && opr_str[3] == 'i' && "
        "opr_str[4] == 'l' && opr_str[5] == 'e' && opr_str[6] == 'r'",
        "Trailer expected.");
  }
}

// ---- Table ----

void XRefRebuilderImpl::XRefResize(UInt32 obj_num) {
  // Must run before a slot for obj_num is used. The limit keeps a damaged number from stretching
  // the table without bound.
  XRefTable& xref = mp_doc->m_xref;
  if (obj_num < xref.Size()) return;
  if (!(obj_num <= XRefTable::kMaxObjNum)) KYV_THROW("obj_num <= 8388607", "Bad obj num");
  xref.GrowToInclude(obj_num);
}

bool XRefRebuilderImpl::ContainerOperator(const char* token) {
  // Other keywords inside a damaged container end it.
  if (std::strcmp(token, "R") != 0) return false;
  const Int32 stack_size = m_operand_stack.size();
  if (!(stack_size >= 2)) KYV_THROW("stack_size>=2", "Reference expects two arguments");
  const UInt32 num = static_cast<UInt32>(m_operand_stack.GetNonNegativeIntAt(stack_size - 2));
  const UInt16 gen = static_cast<UInt16>(m_operand_stack.GetNonNegativeIntAt(stack_size - 1));
  m_operand_stack.Pop();
  m_operand_stack.Pop();
  // Object 0 is the head of the free list and here holds the trailer, so a reference to it becomes
  // null.
  if (num == 0) {
    m_operand_stack.PushObj(CreateNull());
    return true;
  }
  XRefResize(num);
  Indirect*& slot = mp_doc->m_xref[num];
  // A reference may come before its object. The entry made here is the one StoreObject fills in
  // later, so references already handed out lead to the object once it is found. An existing entry
  // keeps its generation, whatever this reference states.
  if (!slot) {
    slot = new Indirect(mp_doc, nullptr, kUnknownOffset, num, gen, Indirect::kEntryInUse, true);
  }
  m_operand_stack.PushObj(slot);
  return true;
}

void XRefRebuilderImpl::RemovePending(const Obj* stream) {
  // m_pending holds plain pointers to values that entries own, so a stream has to leave the list
  // before its entry is unloaded.
  auto it = std::find(m_pending.begin(), m_pending.end(), stream);
  if (it != m_pending.end()) m_pending.erase(it);
}

void XRefRebuilderImpl::ExpandPendingStreams() {
  // Each stream is expanded once: one that fails is dropped, so that a file
  // of many broken object streams and many trailers is not read over and
  // over.
  std::vector<Obj*> streams;
  streams.swap(m_pending);
  for (Obj* stream : streams) {
    Indirect* entry = stream->GetIndirect();
    if (!entry) continue;
    try {
      m_loader->LoadCompressedObjects(entry, true);
    } catch (const Common::Exception&) {
      // The objects it holds stay unknown.
    }
  }
}

void XRefRebuilderImpl::StoreObject(UInt32 num, UInt16 gen, Int64 obj_start, Obj* value) {
  // The number must already lie inside the table; HandleObject sees to that. A null value records
  // just the position, and the object is loaded from there when needed. If object 5 stands at 200
  // and again at 900, the entry ends with offset 900 and the earlier value is unloaded.
  XRefTable& xref = mp_doc->m_xref;
  Indirect*& slot = xref[num];
  if (!slot) {
    slot = new Indirect(mp_doc, nullptr, static_cast<UInt64>(obj_start), num, gen,
                        Indirect::kEntryInUse, true);
  } else {
    // The object that comes last in the file wins.
    if (Obj* old = slot->GetValue()) {
      RemovePending(old);
      slot->Unload();
    }
    slot->SetOffset(static_cast<UInt64>(obj_start));
    slot->SetGenNum(gen);
    slot->SetField1(Indirect::kEntryInUse);
  }
  if (value) slot->SetRefObj(value, true);
}

bool XRefRebuilderImpl::FoundTrailer(Obj* candidate) {
  // A null candidate means the trailer is on top of the operand stack. A candidate passed in still
  // belongs to the caller when the result is false; on true, entry 0 has taken it.
  const bool from_stack = candidate == nullptr;
  if (from_stack) {
    if (m_operand_stack.empty()) KYV_THROW("!m_operand_stack.size()==0", "rebuild error");
    if (m_operand_stack.IsIndirectAt(m_operand_stack.size() - 1)) {
      KYV_THROW("direct_obj->IsDict() || direct_obj->IsStream()", "rebuild error");
    }
    candidate = m_operand_stack.BackRef();
  }
  if (!candidate || !(candidate->IsDict() || candidate->IsStream())) {
    KYV_THROW("direct_obj->IsDict() || direct_obj->IsStream()", "rebuild error");
  }
  // This happens before the trailer is judged, so waiting streams are expanded even when the
  // trailer is then turned down.
  ExpandPendingStreams();

  XRefTable& xref = mp_doc->m_xref;
  // While entry 0 does not exist, whatever trailer comes is taken. After that, only one without a
  // Prev key replaces it.
  const bool accept = xref.Empty() || !xref[0] || !RawValue(candidate, "Prev");
  if (!accept) return false;
  if (xref.Empty()) xref.Resize(1);
  if (!xref[0]) {
    xref[0] = new Indirect(mp_doc, nullptr, 0, 0, 65535, Indirect::kEntryFree, true);
  }
  // A later trailer often names only what changed (the last trailer of a
  // linearised file has no Root, a hybrid file's stream no Info): what it
  // lacks is kept from the trailer it replaces.
  if (Obj* old = xref[0]->GetValue(); old && old != candidate && (old->IsDict() || old->IsStream())) {
    // The missing values are cloned, because the originals belong to the old trailer, and this
    // must be done before SetRefObj puts the new one in its place.
    for (const char* key : {"Root", "Info", "ID", "Encrypt"}) {
      Obj* value = RawValue(old, key);
      if (value && !RawValue(candidate, key)) candidate->Put(Name(key), value->Clone());
    }
  }
  Obj* value = from_stack ? m_operand_stack.PopObj() : candidate;
  xref[0]->SetRefObj(value, true);
  return true;
}

// ---- Objects ----

void XRefRebuilderImpl::HandleObject(Int64 obj_start, bool& pending, Int64& pending_pos) {
  const Int32 size = m_operand_stack.size();
  // The caller guarantees two operands, but they need not be numbers.
  if (!m_operand_stack.IsNumber(size - 2) || !m_operand_stack.IsNumber(size - 1)) return;
  const double num_raw = m_operand_stack.GetNumberAt(size - 2);
  // A header numbered 0 (or negative, or beyond 32 bits) names no object:
  // its body is passed over and the scan goes on.
  if (!(num_raw >= 0.5 && num_raw <= 2147483647.0)) {
    m_operand_stack.Clear();
    SkipToEndobj();
    return;
  }
  const UInt32 num = static_cast<UInt32>(ToPositiveInt(num_raw));
  const UInt16 gen = static_cast<UInt16>(m_operand_stack.GetNonNegativeIntAt(size - 1));

  Int64 saved = 0;
  try {
    // Both numbers have been copied off the stack by now, since it is cleared for parsing the
    // body.
    XRefResize(num);
    m_operand_stack.Clear();
    m_max_nesting = 0;
    if (GetObj()) {
      SkipWhiteAndComments();
      // If "endobj" is missing, this is where the next object's number stands, which is the
      // position that object must be recorded at.
      saved = GetPosition();
      ReadToKeyword(false);
    }
    if (m_token == "endobj") {
      StoreObject(num, gen, obj_start, nullptr);
    } else if (m_token == "obj") {
      StoreObject(num, gen, obj_start, nullptr);
      // In "5 0 obj null 6 0 obj" the search for object 5's end has already consumed the header of
      // object 6. Its numbers are still on the stack and its position is in saved, so Rebuild is
      // told to handle it without scanning again.
      if (m_operand_stack.size() >= 2 && saved > 0) {
        pending = true;
        pending_pos = saved;
      }
    } else if (m_token == "stream") {
      HandleStream(num, gen, obj_start);
    } else {
      KYV_THROW("false", "Unexpected operator encountered");
    }
  } catch (const Common::Exception&) {
    // The damage costs this object only: go on after its "endobj".
    pending = false;
    m_operand_stack.Clear();
    m_max_nesting = 0;
    // If "endobj" was the last token read, skipping to another one would lose the next object.
    if (m_token != "endobj") SkipToEndobj();
  }
}

void XRefRebuilderImpl::HandleStream(UInt32 num, UInt16 gen, Int64 obj_start) {
  bool crlf = false;
  // One byte is taken as the line end after "stream", or two for CR LF. The CR LF case is
  // remembered as a sign that the data may be followed by CR LF as well.
  if (m_stream.Get() == '\r' && m_stream.Peek() == '\n') {
    m_stream.Get();
    crlf = true;
  }
  const Int64 data_start = GetPosition();
  if (!(m_operand_stack.size() == 1)) {
    KYV_THROW("m_operand_stack.size() == 1", "Stream expects a dictionary as an argument");
  }
  if (m_operand_stack.IsIndirectAt(0) || !m_operand_stack.BackRef() ||
      !m_operand_stack.BackRef()->IsDict()) {
    KYV_THROW("m_operand_stack.BackRef() && m_operand_stack.BackRef()->IsDict()",
              "Stream expects a dictionary as an argument");
  }
  std::unique_ptr<Dict> dict(static_cast<Dict*>(m_operand_stack.PopObj()));
  // The dictionary is released only after the constructor has returned, so it is still freed if
  // the constructor throws.
  std::unique_ptr<FileStream> stream(
      new FileStream(dict.get(), static_cast<UInt64>(data_start), num, gen));
  dict.release();

  // Find "endstream"; the data is taken to end one byte before it. A file
  // that ends first was cut inside the stream: the data runs to its end.
  static const char kWord[] = "endstream";
  Int32 matched = 0;
  bool cut_short = false;
  for (;;) {
    if (matched == 0) {
      // Jump to the next 'e' inside the window.
      UInt32 n = 0;
      const UChar* p = m_stream.Window(n);
      if (!p) {
        cut_short = true;
        break;
      }
      const void* e = std::memchr(p, 'e', n);
      if (!e) {
        m_stream.Skip(n);
        continue;
      }
      // Consumes everything up to and including the 'e', which counts as the first matched letter.
      m_stream.Skip(static_cast<UInt32>(static_cast<const UChar*>(e) - p) + 1);
      matched = 1;
      continue;
    }
    const Int32 c = m_stream.Get();
    if (c < 0) {
      cut_short = true;
      break;
    }
    if (c == kWord[matched]) {
      if (++matched == 9) break;
    } else if (matched == 7 && c == 'n') {
      matched = 2;  // "endstre" + "n": the last 'e' starts a new match
    } else {
      // The failing byte may itself start the word: in "eendstream" the second 'e' keeps the count
      // at 1.
      matched = c == 'e' ? 1 : 0;
    }
  }
  if (cut_short) {
    StoreCutStream(num, gen, obj_start, std::move(stream), GetPosition() - data_start);
    return;
  }
  const Int64 after = GetPosition();
  SkipWhiteAndComments();
  bool endobj_follows = false;
  {
    const Int64 here = GetPosition();
    char word[6];
    // Looks ahead for "endobj". If it is there, the cursor stays behind it; if not, the cursor
    // returns so that the main scan sees those bytes.
    endobj_follows = m_stream.Read(word, 6) == 6 && std::memcmp(word, "endobj", 6) == 0;
    if (!endobj_follows) {
      m_stream.Commit();
      m_stream_owner->Seek(here, Filters::e_begin);
    }
  }

  // Takes off the nine letters of "endstream" and one line-end byte. With data_start 1000, 50
  // bytes of data and a LF, the word ends at 1060, and 1060 - 10 - 1000 gives 50.
  Int64 length = after - 10 - data_start;
  // With CR LF after the same data, the word ends at 1061 and the length comes out as 51. The two
  // bytes at 1050 are then CR LF, so one more is taken off. Without both signs, a CR before the
  // line feed is counted as data.
  if (crlf && endobj_follows && after - 11 >= data_start) {
    const Int64 here = GetPosition();
    m_stream.Commit();
    m_stream_owner->Seek(after - 11, Filters::e_begin);
    char two[2];
    if (m_stream.Read(two, 2) == 2 && two[0] == '\r' && two[1] == '\n') --length;
    m_stream.Commit();
    m_stream_owner->Seek(here, Filters::e_begin);
  }
  // "endstream" right after "stream": no data.
  if (length < 0) length = 0;
  if (length > 0xFFFFFFFFll) length = 0xFFFFFFFFll;

  const Int32 level = GetConformanceLevel();
  // The stated length is compared only when a conformance level is set. Failing to resolve it is
  // ignored, since the measured length replaces it either way.
  if (level != 0) {
    try {
      Obj* stated = RawValue(stream.get(), "Length");
      if (stated && stated->IsIndirect()) stated = stated->GetDirect(false);
      if (!Obj::IsNumber(stated) ||
          !Common::ApproxEqual(stated->GetNumber(), static_cast<double>(length))) {
        RecordError(173);
      }
    } catch (const Common::Exception&) {
    }
  }
  stream->PutNumber(NameId::Length, static_cast<double>(length));

  enum { kPlain, kXRef, kObjStm } kind = kPlain;
  try {
    Obj* type = RawValue(stream.get(), "Type");
    // A Type given as a reference is not followed, as its object may not have been found yet; such
    // a stream is stored as a plain one.
    if (type && !type->IsIndirect() && type->IsName()) {
      if (std::strcmp(type->GetName(), "XRef") == 0) kind = kXRef;
      if (std::strcmp(type->GetName(), "ObjStm") == 0) kind = kObjStm;
    }
  } catch (const Common::Exception&) {
  }

  if (kind == kXRef) {
    // An accepted cross-reference stream becomes the value of entry 0 and gets no entry under its
    // own number here. One that is turned down still belongs to this method and is stored below
    // like any other stream.
    if (FoundTrailer(stream.get())) {
      stream.release();
      m_xref_stream = true;
      return;
    }
  } else if (kind == kObjStm) {
    XRefTable& xref = mp_doc->m_xref;
    Indirect*& slot = xref[num];
    Obj* value = stream.release();
    if (!slot) {
      slot = new Indirect(mp_doc, value, static_cast<UInt64>(obj_start), num, gen,
                          Indirect::kEntryInUse, true);
    } else {
      if (Obj* old = slot->GetValue()) {
        RemovePending(old);
        slot->Unload();
      }
      slot->SetRefObj(value, true);
    }
    // Queued after the entry has taken the stream, because ExpandPendingStreams gets from the
    // stream back to its entry.
    m_pending.push_back(value);
    return;
  }
  // Unlike other objects, a stream is stored with its value: the measured Length exists only in
  // this dictionary, not in the file.
  StoreObject(num, gen, obj_start, stream.release());
}

void XRefRebuilderImpl::StoreCutStream(UInt32 num, UInt16 gen, Int64 obj_start,
                                       std::unique_ptr<FileStream> stream, Int64 length) {
  // Only content-like data is worth keeping in part: a cut cross-reference
  // or object stream describes objects that are not there.
  Obj* type = RawValue(stream.get(), "Type");
  // The throw is caught in HandleObject, which then leaves the object out of the table.
  if (type && !type->IsIndirect() && type->IsName() &&
      (std::strcmp(type->GetName(), "XRef") == 0 || std::strcmp(type->GetName(), "ObjStm") == 0))
    KYV_THROW("byte != EOF", "Unexpected end of stream");
  // Here the length runs to the end of the file, with no line-end byte taken off.
  if (length < 0) length = 0;
  if (length > 0xFFFFFFFFll) length = 0xFFFFFFFFll;
  stream->PutNumber(NameId::Length, static_cast<double>(length));
  stream->MarkCutShort();
  StoreObject(num, gen, obj_start, stream.release());
}

// ---- The scan ----

void XRefRebuilderImpl::Rebuild() {
  // The table is built from nothing, so what an earlier attempt left in it is dropped first.
  mp_doc->m_xref.Clear();
  m_pending.clear();
  m_header.clear();
  m_xref_stream = false;

  m_stream_owner.reset();
  if (mp_source) {
    try {
      m_stream_owner = mp_source->CreateInputIterator();
    } catch (const Common::Exception&) {
      m_stream_owner.reset();
    }
  }
  // A source that could not make a cursor ends up here too, and is reported like one that cannot
  // seek.
  if (!(m_stream_owner && m_stream_owner->CanSeek() && m_stream_owner->IsInputFilter())) {
    KYV_THROW("m_stream_owner.get() && m_stream_owner->CanSeek() && m_stream_owner->IsInputFilter()",
              "The input filter is not seekable");
  }
  m_stream_owner->Seek(0, Filters::e_begin);
  AttachInput(m_stream_owner.get());
  // This is outside the loop's handler, so a missing header ends the rebuild with an exception.
  SkipHeader();

  // Must exist before the first trailer is met, because FoundTrailer expands the waiting object
  // streams through it.
  m_loader = std::make_unique<ObjParser>(mp_doc, nullptr);
  m_loader->SetConformanceRecorder(mp_recorder);

  bool pending = false;
  Int64 pending_pos = 0;
  for (;;) {
    // Kept so that the handler below can tell whether a failed pass consumed anything.
    const Int64 pass_start = GetPosition();
    try {
      Int64 obj_start = 0;
      if (!pending) {
        SkipWhiteAndComments();
        const Int64 noted = GetPosition();
        const Int64 reported = ScanToKeyword();
        // Falls back to the place where the scan began when the keyword came with no position.
        obj_start = reported > 0 ? reported : noted;
      } else {
        // HandleObject left m_token at "obj" and the two numbers on the stack, so this pass goes
        // straight to the object without scanning.
        obj_start = pending_pos;
        pending = false;
      }
      if (m_token.empty()) break;

      if (m_token == "xref") {
        SkipXRefTable();
        m_operand_stack.Clear();
        m_max_nesting = 0;
        GetObj();
        FoundTrailer(nullptr);
        continue;
      }
      if (m_token == "trailer") {
        m_operand_stack.Clear();
        m_max_nesting = 0;
        GetObj();
        FoundTrailer(nullptr);
        continue;
      }
      if (m_token == "startxref") {
        m_operand_stack.Clear();
        m_max_nesting = 0;
        GetObj();
        SkipWhiteAndComments();
        const Int64 noted = GetPosition();
        const Int64 reported = ScanToKeyword();
        obj_start = reported > 0 ? reported : noted;
        if (m_token.empty()) break;
        // GetObj has already consumed the number after startxref, so an object header that follows
        // has exactly two numbers on the stack.
        if (!(m_token == "obj" && m_operand_stack.size() == 2)) continue;
      }
      if (m_token == "obj" && m_operand_stack.size() >= 2) {
        HandleObject(obj_start, pending, pending_pos);
      }
    } catch (const Common::Exception&) {
      // A broken trailer or table: the scan goes on behind it.
      pending = false;
      m_operand_stack.Clear();
      m_max_nesting = 0;
      // If the failed pass did not move the cursor, one byte is taken by force. This keeps the
      // loop from repeating the same failure forever, and ends it when no byte is left.
      if (GetPosition() == pass_start && m_stream.Get() < 0) break;
    }
  }
  m_operand_stack.Clear();
  Finish();
}

void XRefRebuilderImpl::Finish() {
  // Comes before the counting below, since expanding the last streams can still add entries.
  ExpandPendingStreams();
  XRefTable& xref = mp_doc->m_xref;
  // Numbers between the objects found become free entries. A table that a
  // few objects with huge numbers stretched keeps its gaps as empty slots
  // (which read as "no entry"): one object must not cost millions of
  // entries.
  UInt64 present = 0;
  for (UInt32 n = 1; n < xref.Size(); ++n) present += xref[n] != nullptr;
  // With 10 objects the limit is 65536 + 80 = 65616 slots. A single object numbered 5000000 makes
  // a table far above its limit of 65544, so its gaps stay empty.
  const bool fill_gaps = xref.Size() <= kMaxFilledGaps + 8 * present;
  for (UInt32 n = 1; n < xref.Size(); ++n) {
    Indirect*& slot = xref[n];
    if (!slot) {
      // A loaded entry is left alone even when its offset is unknown, because its value is already
      // in memory.
      if (fill_gaps) slot = new Indirect(mp_doc, nullptr, 0, n, 1, Indirect::kEntryFree, true);
    } else if (!slot->IsLoaded() && slot->GetOffset() == kUnknownOffset) {
      // Referred to but never found.
      slot->SetField1(Indirect::kEntryFree);
      slot->SetOffset(0);
      slot->SetDirty(true, nullptr);
    }
  }
  // Entry 0 leaves here with a value in each case: a file in which no trailer was accepted gets an
  // empty dictionary.
  if (xref.Empty()) xref.Resize(1);
  if (!xref[0]) {
    xref[0] = new Indirect(mp_doc, new Dict(), 0, 0, 65535, Indirect::kEntryFree, true);
  } else if (!xref[0]->GetValue()) {
    xref[0]->SetRefObj(new Dict(), true);
  }
}

// ---------------------------------------------------------------------------

void FixXRef(DocImpl& doc, Filters::Filter& input, XRefFileInfo* info) {
  XRefRebuilderImpl rebuilder(&doc, &input);
  rebuilder.Rebuild();
  // Filled in only after Rebuild has succeeded; if it throws, info is left untouched.
  if (info) {
    info->m_header = rebuilder.GetHeader();
    info->m_xref_stream = rebuilder.FoundXRefStream();
    // The scan records positions counted from the start of the file, not from the header, so the
    // offset to add to them is 0.
    info->m_header_offset = 0;
    info->m_last_startxref = 0;
  }
}

}  // namespace SDF
}  // namespace kyv
