/*
 * Stores a PDF name as a single pointer that refers either to a slot of the predefined table or to
 * a heap copy the object owns. The constructors taking text, and SetName, go through Intern, which
 * tries the table first and allocates only when the text is not there. No flag records which case
 * holds: IsSlot decides it from the address, and reading, copying and releasing all depend on that
 * test. A null pointer, as left by a move, reads as an empty name.
 */
#include "SDF/Name.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "Common/Exception.h"
#include "Common/TextEncoding.h"
#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "SDF/NameTable.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

namespace {

// The addresses are compared as integers because ordering pointers into unrelated objects with <
// is not dependable in C++. Null lies outside the range, so an empty name does not count as
// predefined.
bool IsSlot(const void* p) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  const auto first = reinterpret_cast<std::uintptr_t>(kNameSlots.data());
  const auto last = reinterpret_cast<std::uintptr_t>(kNameSlots.data() + (kNameSlotCount - 1));
  return address >= first && address <= last;
}

// A slot holds a pointer to its text and needs one more dereference, while an owned copy is the
// text itself. Callers that may hold null test for it first.
const char* TextOf(const void* p) noexcept {
  if (IsSlot(p)) return *static_cast<const char* const*>(p);
  return static_cast<const char*>(p);
}

}  // namespace

Name::Name(const char* text) { Intern(text, static_cast<UInt32>(std::strlen(text))); }
Name::Name(const char* text, UInt32 length) { Intern(text, length); }
Name::Name(StringRef text) { Intern(text.DataOrEmpty(), text.Size()); }
// The id is used directly as the slot index, with no search and no range check, so it must be
// below kNameSlotCount.
Name::Name(NameId id) noexcept : m_text(&kNameSlots[static_cast<UInt32>(id)]) {}

Name::Name(const Name& other) : Obj() {
  if (other.IsPredefined()) {
    m_text = other.m_text;
  } else {
    const char* text = TextOf(other.m_text);
    // An owned text is duplicated, since both destructors would otherwise delete the same buffer.
    Intern(text, static_cast<UInt32>(std::strlen(text)));
  }
}

Name::Name(Name&& other) noexcept : Obj(), m_text(other.m_text) {
  other.m_text = nullptr;
}

Name::~Name() { ReleaseText(); }

void Name::ReleaseText() noexcept {
  if (m_text && !IsSlot(m_text)) delete[] static_cast<const char*>(m_text);
  m_text = nullptr;
}

void Name::Intern(const char* text, UInt32 length) {
  const void* interned = FindPredefinedName(text, length);
  if (!interned) {
    // The length is widened before adding 1, so the terminator's byte cannot wrap a 32-bit count
    // to zero.
    char* copy = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (!copy) {
      throw Common::BadAllocException("copy", __LINE__, __FILE__, KYV_FUNCTION, "Bad Allocation",
                                      static_cast<Int32>(length + 1));
    }
    if (length != 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    interned = copy;
  }
  // The old text goes only once the new one is ready: a failed allocation leaves the name
  // unchanged, and `text` may point into this name's own copy.
  ReleaseText();
  m_text = interned;
}

bool Name::IsPredefined() const noexcept { return IsSlot(m_text); }

UInt32 Name::GetLength() const noexcept {
  return m_text ? static_cast<UInt32>(std::strlen(TextOf(m_text))) : 0;
}

StringRef Name::GetRef() const noexcept {
  if (!m_text) return StringRef();
  const char* text = TextOf(m_text);
  return StringRef(text, static_cast<UInt32>(std::strlen(text)));
}

bool Name::Less(const Name& a, const Name& b) noexcept {
  // Texts are NUL-terminated and hold no NUL, so strcmp (which compares as
  // unsigned bytes) gives the byte order with shorter prefixes first.
  if (a.m_text == b.m_text) return false;
  const char* ta = a.m_text ? TextOf(a.m_text) : "";
  const char* tb = b.m_text ? TextOf(b.m_text) : "";
  if (ta == tb) return false;
  // Keys mostly differ in their first byte: told there without the call.
  const unsigned char fa = static_cast<unsigned char>(*ta), fb = static_cast<unsigned char>(*tb);
  if (fa != fb) return fa < fb;
  return std::strcmp(ta, tb) < 0;
}

bool operator==(const Name& a, const Name& b) noexcept {
  if (a.m_text == b.m_text) return true;
  const char* ta = a.m_text ? TextOf(a.m_text) : "";
  const char* tb = b.m_text ? TextOf(b.m_text) : "";
  return *ta == *tb && std::strcmp(ta, tb) == 0;
}

void Name::Accept(ObjVisitor& visitor) { visitor.VisitName(*this); }

Obj* Name::Clone() const { return new Name(GetRef()); }

const char* Name::GetName() const { return m_text ? TextOf(m_text) : ""; }

void Name::SetName(const char* text) {
  Intern(text, static_cast<UInt32>(std::strlen(text)));
  SetDirty(true, nullptr);
}

std::string Name::GetAsPDFText() const {
  const StringRef text = GetRef();
  for (char c : text) {
    if (static_cast<UChar>(c) >= 0x80) {
      // One byte of 0x80 or above sends the whole text through the conversion; pure ASCII is
      // returned unchanged.
      return UString(text.Data(), static_cast<Int32>(text.Size()), TextEncoding::kAscii)
          .ConvertToUtf8();
    }
  }
  return text.ToStdString();
}

namespace {

// Regular printable characters stand as they are; white space, delimiters,
// '#' and every byte outside 0x21-0x7E are escaped.
bool IsPlainNameByte(UChar c) noexcept {
  if (c < 0x21 || c > 0x7E) return false;
  switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>':
    case '[': case ']': case '{': case '}':
      return false;
    default:
      return true;
  }
}

}  // namespace

// Plain bytes are gathered into runs and written together, broken only by escapes. For "A B", the
// space (0x20) flushes "A", writes "#20" and restarts the run at "B", giving "/A#20B".
void Name::Write(Filters::FilterWriter& out, const WriteOptions*) const {
  static const char kHex[] = "0123456789ABCDEF";
  out.WriteUChar('/');
  const StringRef text = GetRef();
  const char* run = text.Data();
  const char* end = text.End();
  for (const char* p = run; p != end; ++p) {
    const UChar c = static_cast<UChar>(*p);
    if (IsPlainNameByte(c)) continue;
    if (p != run) out.WriteBuffer(run, static_cast<UInt32>(p - run));
    const char escape[3] = {'#', kHex[c >> 4], kHex[c & 15]};
    out.WriteBuffer(escape, 3);
    run = p + 1;
  }
  if (run != end) out.WriteBuffer(run, static_cast<UInt32>(end - run));
}

}  // namespace SDF
}  // namespace kyv
