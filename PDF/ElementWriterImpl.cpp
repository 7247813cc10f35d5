/*
 * Turns page elements into PDF content-stream text and stores it for a page, a document or a given
 * stream. Begin chooses the destination and the resource dictionary; the write calls compare an
 * element's graphics state with the top of m_stack, which mirrors what the bytes so far have set,
 * and write operators for the differences; End stores the bytes. Text strings wait in m_runs and
 * m_run_bytes until FlushText, which has to run before an operator that would change their
 * meaning. Stamps, recorded bytes and a table of formatted numbers spare repeated work.
 */
#include "PDF/ElementWriterImpl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Common/Exception.h"
#include "Common/NumberLexer.h"
#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ContentColorSpace.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/ObjGeometry.h"
#include "PDF/Page.h"
#include "PDF/ShadowElement.h"
#include "SDF/ContentHash.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ObjEquality.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace PDF {

namespace {

constexpr UInt32 kInitialBuffer = 8192;

// Indexed by the blend-mode number of a GState, 0 to 16, so mode 2 gives Multiply. The order of
// the entries has to follow that numbering. WriteGStateChanges writes Normal for a number outside
// it.
const char* const kBlendNames[] = {
    "Compatible", "Normal",     "Multiply",  "Screen",    "Difference", "Darken",
    "Lighten",    "ColorDodge", "ColorBurn", "Exclusion", "HardLight",  "Overlay",
    "SoftLight",  "Luminosity", "Hue",       "Saturation", "Color"};

// The indirect object whose value `obj` is, or `obj` itself: resource
// lookups may hand out either, and names are remembered per indirect object.
SDF::Obj* Canonical(SDF::Obj* obj) {
  // Null comes back as null and an indirect object as itself, so callers can pass a lookup result
  // they have not checked.
  if (!obj || obj->IsIndirect()) return obj;
  SDF::Indirect* owner = obj->GetIndirect();
  // An object nested inside another's value must not be swapped for the object around it, so the
  // owner counts only when its value is this very object.
  if (owner && owner->GetValue() == obj) return owner;
  return obj;
}

bool IsIndirectObj(SDF::Obj* obj) { return obj && obj->IsIndirect(); }

// The object's text in PDF syntax.
std::string PdfText(const SDF::Obj& obj) {
  Filters::MemoryFilter mem(64, false);
  {
    Filters::FilterWriter w(mem);
    obj.Write(w, nullptr);
    // The writer has to hand over its bytes before the buffer is read below.
    w.Flush();
  }
  return std::string(reinterpret_cast<const char*>(mem.GetBuffer()), mem.GetWrittenSize());
}

bool SameSpace(const GState::ColorSide& a, const GState::ColorSide& b) {
  // Spaces are compared by identity, not by content: two equal spaces held by different objects
  // count as different, which costs one more operator but gives the same colours.
  return a.m_space.GetImpl() == b.m_space.GetImpl() && a.mp_space_obj == b.mp_space_obj &&
         a.m_family == b.m_family;
}

bool SameColor(const ContentColor& a, const ContentColor& b, Int32 n) {
  // Only the first n components are compared, as numbers: 0 equals -0, and a NaN differs even from
  // itself, so a colour with a NaN never counts as the same.
  for (Int32 i = 0; i < n; ++i) {
    if (a.Get(i) != b.Get(i)) return false;
  }
  return true;
}

bool HasKey(SDF::Obj* stream, const char* key) {
  return SDF::Obj::IsStream(stream) && stream->FindObj(key) != nullptr;
}

// A page's content that the writer wrapped in " q "/" Q " streams before.
bool IsWrapped(SDF::Obj* contents) {
  // End turns a single old stream into four entries: a wrapper marked _q, the old content, the
  // closing wrapper and the new stream marked _qQ. Only the marks on the first and last entries
  // are tested. An underlay inserted in front later hides the first mark, so the next overlay
  // wraps the whole array again.
  if (!SDF::Obj::IsArray(contents) || contents->Size() < 4) return false;
  return HasKey(contents->GetAt(0), "_q") && HasKey(contents->GetAt(contents->Size() - 1), "_qQ");
}

// Character-code keys of a font's "_Subst" array: the code's bytes
// left-aligned in 32 bits, the byte count above them.
void RecordSubstCodesIn(SDF::Obj* subst, const UInt8* data, Int32 bytes, const Int32* lengths, Int32 chars,
                        std::map<const SDF::Obj*, SubstKeys>& cache);

SDF::Obj* FindSubst(SDF::Obj* font) {
  // A font that is no dictionary, or whose entry is no array, gives null, which callers take as
  // nothing to record.
  if (!SDF::Obj::IsDict(font)) return nullptr;
  SDF::Obj* subst = font->FindObj(SDF::NameId::x_Subst);
  return SDF::Obj::IsArray(subst) ? subst : nullptr;
}

void RecordSubstCodes(SDF::Obj* font, const UInt8* data, Int32 bytes, const Int32* lengths, Int32 chars,
                      std::map<const SDF::Obj*, SubstKeys>& cache) {
  if (SDF::Obj* subst = FindSubst(font)) RecordSubstCodesIn(subst, data, bytes, lengths, chars, cache);
}

// The same for a font's "_Subst" array already found.
void RecordSubstCodesIn(SDF::Obj* subst, const UInt8* data, Int32 bytes, const Int32* lengths, Int32 chars,
                        std::map<const SDF::Obj*, SubstKeys>& cache) {
  // The array is an ascending set of numbers, one for each code used. keys mirrors it in memory,
  // so a code is found by binary search without reading objects, and two_byte answers the same
  // question for two-byte codes with a single lookup. Both have to change together with the array,
  // or the insert position below goes wrong.
  const int size = subst->Size();
  // The keys read last time serve while the array has not grown elsewhere.
  SubstKeys& entry = cache[subst];
  std::vector<double>& keys = entry.keys;
  std::vector<bool>& two_byte = entry.two_byte;
  // The byte count sits above the 32 bits of the code, so two-byte keys start at 8589934592. The
  // two-byte code 0x0041 gives 8589934592 + 65 * 65536 = 8594194432, while the one-byte code 0x41
  // gives 4294967296 + 65 * 16777216 = 5385486336, so codes of different lengths never share a
  // key.
  constexpr double kTwoBytes = 2 * 4294967296.0;
  // The size is the only sign that the array changed elsewhere. An empty two_byte marks an entry
  // the lookup has just made, which matters for an array of size 0, where the sizes already agree.
  if (keys.size() != static_cast<size_t>(size) || two_byte.empty()) {
    keys.clear();
    two_byte.assign(0x10000, false);
    keys.reserve(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
      SDF::Obj* n = subst->GetAt(i);
      // Anything else is not ours to rewrite; the text is still written.
      if (!SDF::Obj::IsNumber(n)) {
        // With keys cleared, the next call finds the sizes unequal and reads the array again
        // instead of working with half a list.
        keys.clear();
        return;
      }
      const double key = n->GetNumber();
      keys.push_back(key);
      // Undoes a two-byte key: 8594194432 gives 65. One-byte keys come out negative, longer ones
      // at 65536 or more, and a fraction means that low bits are set, so the test below lets
      // two-byte codes through alone.
      const double code = (key - kTwoBytes) / 65536;
      if (code >= 0 && code < 0x10000 && code == static_cast<double>(static_cast<UInt32>(code)))
        two_byte[static_cast<UInt32>(code)] = true;
    }
  }
  if (!data || bytes <= 0) return;
  Int32 pos = 0;
  for (Int32 i = 0; pos < bytes; ++i) {
    // A code without a length of its own, or with one outside 1 to 4, is taken as a single byte.
    // The last code is then cut to the bytes that remain, which keeps the reads below inside data.
    Int32 len = lengths && i < chars ? lengths[i] : 1;
    if (len < 1 || len > 4) len = 1;
    if (pos + len > bytes) len = bytes - pos;
    UInt64 code = 0;
    // The high byte comes first: the bytes 01 2C give 0x012C, which is 300.
    for (Int32 k = 0; k < len; ++k) code = (code << 8) | data[pos + k];
    pos += len;
    if (len == 2 && two_byte[static_cast<UInt32>(code)]) continue;
    const double key = static_cast<double>(static_cast<UInt64>(len) * 4294967296ULL +
                                           (code << (32 - 8 * len)));
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (len == 2) two_byte[static_cast<UInt32>(code)] = true;
    if (it != keys.end() && *it == key) continue;
    // The number goes into the array at the same index as into the list, so both stay in ascending
    // order. lower_bound depends on that order the next time.
    const int at = static_cast<int>(it - keys.begin());
    keys.insert(it, key);
    subst->InsertNumber(at, key);
  }
}

}  // namespace

// m_out is built on *m_buffer, so the class has to declare m_buffer before it: members are
// initialised in the order of their declaration, not in the order written here.
ElementWriterImpl::ElementWriterImpl()
    : m_buffer(std::make_unique<Filters::MemoryFilter>(kInitialBuffer, false)),
      m_out(std::make_unique<Filters::FilterWriter>(*m_buffer)) {}

ElementWriterImpl::~ElementWriterImpl() = default;

// ---- Output primitives ----

// The number slots, empty: their texts are not cleared (a slot's text is
// read only as far as it was written).
std::unique_ptr<ElementWriterImpl::NumberText[]> ElementWriterImpl::NewNumberSlots() {
  // A plain new[] does only what the type's own default initialisation does. A size of 0 marks a
  // slot as empty, so that value has to come from the type itself.
  return std::unique_ptr<NumberText[]>(new NumberText[kNumberSlots]);
}

void ElementWriterImpl::Num(double v) {
  // Only the library's own formatter is known to give a value one text;
  // one put in its place is asked every time.
  if (Filters::detail::FormatNumberHook != &Filters::detail::FormatNumber) {
    m_out->WriteReal(v);
    return;
  }
  char buf[64];
  const char* text = nullptr;
  size_t size = 0;
  // Gives the slot that holds the digits, filled just now if need be. Null means they do not fit a
  // slot; then text and size describe them, and text may point into buf.
  const NumberText* slot = NumberSlot(v, buf, &text, &size);
  if (!slot) {
    m_out->WriteBuffer(text, static_cast<UInt32>(size));
    return;
  }
  for (UInt8 i = 0; i < slot->size; ++i) m_out->WriteUChar(static_cast<UChar>(slot->text[i]));
}

// This is HeldNumber's way to the table. It is null until NumberSlot has run once on the thread.
thread_local ElementWriterImpl::NumberText* ElementWriterImpl::t_number_slots = nullptr;

inline size_t ElementWriterImpl::SlotOf(UInt64 bits) {
  // The multiplication spreads the bits of the value and the shift keeps the top kSlotBits of the
  // product. That covers the table exactly only while kNumberSlots is a power of two: 1024 slots
  // would mean 10 bits and a shift by 54.
  constexpr int kSlotBits = std::countr_zero(kNumberSlots);
  return size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

inline const ElementWriterImpl::NumberText* ElementWriterImpl::HeldNumber(double v) {
  const NumberText* slots = t_number_slots;
  if (!slots) return nullptr;
  // Values are told apart by their bits, so 0 and -0 have entries of their own and a NaN can be
  // found again, which a comparison of numbers would not allow.
  const UInt64 bits = std::bit_cast<UInt64>(v);
  const NumberText& slot = slots[SlotOf(bits)];
  return slot.size != 0 && slot.bits == bits ? &slot : nullptr;
}

const ElementWriterImpl::NumberText* ElementWriterImpl::NumberSlot(double v, char (&buf)[64], const char** text,
                                                                  size_t* size) {
  // The thread's slots, kept from one writer to the next: the pages of a
  // document share most of their coordinates, sizes and colours, and a
  // slot holds only what the library's formatter gives its value.
  // HeldNumber finds them through t_number_slots, which stops naming them
  // as they go with the thread.
  struct Slots {
    std::unique_ptr<NumberText[]> numbers = NewNumberSlots();
    ~Slots() { t_number_slots = nullptr; }
  };
  thread_local const Slots slots;
  t_number_slots = slots.numbers.get();
  const UInt64 bits = std::bit_cast<UInt64>(v);
  NumberText& slot = slots.numbers[SlotOf(bits)];
  if (slot.size != 0 && slot.bits == bits) return &slot;
  const char* made = Filters::detail::FormatNumber(v, buf, sizeof buf);
  // A value the formatter has no text for is written as 0, so the operator still gets its full
  // count of operands.
  if (!made) made = "0";
  const size_t n = std::strlen(made);
  // Text that fits no slot goes back through text and size. It may lie in buf, which is why the
  // caller owns that buffer and has to keep it until the text is used.
  if (n == 0 || n > sizeof slot.text) {
    *text = made;
    *size = n;
    return nullptr;
  }
  // A value that lands on a slot in use replaces what it held, as the table has no chains. A
  // returned slot may therefore be read only until the next number is formatted.
  slot.bits = bits;
  slot.size = static_cast<UInt8>(n);
  std::memcpy(slot.text, made, n);
  return &slot;
}

inline char* ElementWriterImpl::PutNum(char* out, double v) {
  if (const NumberText* slot = HeldNumber(v)) {
    // The whole slot text is copied, used or not, and only size bytes of it count. The room at out
    // has to hold a full slot text even for a one-digit number.
    std::memcpy(out, slot->text, sizeof slot->text);
    return out + slot->size;
  }
  return PutNewNum(out, v);
}

// Kept out of line so that the inlined PutNum stays a lookup and a copy wherever it is used.
[[gnu::noinline]] char* ElementWriterImpl::PutNewNum(char* out, double v) {
  char buf[64];
  const char* text = nullptr;
  size_t size = 0;
  const NumberText* slot = NumberSlot(v, buf, &text, &size);
  if (!slot) {
    // The caller's room is a formatter's buffer long.
    size = std::min(size, sizeof buf);
    std::memcpy(out, text, size);
    return out + size;
  }
  std::memcpy(out, slot->text, sizeof slot->text);
  return out + slot->size;
}

namespace {

// How SDF::Str::WriteLiteral writes each byte in a literal string: as it
// stands, with a backslash, or as an octal escape of as few digits as the
// value needs (`three`: all three, for a byte a digit follows, which would
// otherwise be read as part of the escape).
struct LiteralEscapes {
  struct Text {
    char text[4] = {0, 0, 0, 0};
    UInt8 size = 0;
  };
  Text shortest[256] = {};
  Text three[256] = {};
  // Fills both tables at compile time. Byte 7 is \7 in shortest and \007 in three, byte 27 is \33
  // and \033, and byte 200 needs three digits in either, \310. Printable bytes and those escaped
  // by a letter or by themselves are alike in both tables.
  constexpr LiteralEscapes() {
    for (int c = 0; c < 256; ++c) {
      for (int wide = 0; wide < 2; ++wide) {
        Text& t = wide ? three[c] : shortest[c];
        UInt8 used = 0;
        const bool plain = c >= 0x20 && c <= 0x7E && c != '(' && c != ')' && c != '\\';
        if (plain) {
          t.text[used++] = static_cast<char>(c);
          t.size = used;
          continue;
        }
        t.text[used++] = '\\';
        switch (c) {
          case 8: t.text[used++] = 'b'; break;
          case 9: t.text[used++] = 't'; break;
          case 10: t.text[used++] = 'n'; break;
          case 12: t.text[used++] = 'f'; break;
          case 13: t.text[used++] = 'r'; break;
          case '(': case ')': case '\\': t.text[used++] = static_cast<char>(c); break;
          default: {
            // One octal digit reaches 7 and two reach 63, and the largest byte, 255, is 377, so
            // three digits are enough for any byte.
            const int digits = wide ? 3 : (c < 8 ? 1 : (c < 64 ? 2 : 3));
            for (int d = digits - 1; d >= 0; --d) t.text[used++] = static_cast<char>('0' + ((c >> (3 * d)) & 7));
            break;
          }
        }
        t.size = used;
      }
    }
  }
};
constexpr LiteralEscapes kLiteralEscapes;

// The literal string of `bytes` as SDF::Str::WriteLiteral writes it, put
// at `out` (room for 4 bytes a byte and 2): where it ends.
char* PutLiteral(char* out, const UInt8* bytes, size_t n) {
  *out++ = '(';
  for (size_t i = 0; i < n; ++i) {
    // Byte 7 followed by the character 1 would read as the single escape \71 if it were written
    // short. With three digits it is \0071, which ends where it should.
    const bool digit_follows = i + 1 < n && bytes[i + 1] >= '0' && bytes[i + 1] <= '9';
    const LiteralEscapes::Text& t = digit_follows ? kLiteralEscapes.three[bytes[i]] : kLiteralEscapes.shortest[bytes[i]];
    // Four bytes are copied whatever the size, so up to three may land past the text. The next
    // byte overwrites them, and the room of 4 for each byte covers them at the end.
    std::memcpy(out, t.text, 4);
    out += t.size;
  }
  *out++ = ')';
  return out;
}

}  // namespace

void ElementWriterImpl::Space() { m_out->WriteUChar(' '); }
void ElementWriterImpl::Raw(const char* text) { m_out->WriteString(text); }

// The caller writes the operands first, and op carries its own leading blank where one is needed.
// m_state_marks counts operators, and WriteGStateChanges compares the count before and after to
// learn whether it wrote anything. An empty op writes the line end alone and still counts.
void ElementWriterImpl::Op(const char* op) {
  ++m_state_marks;
  m_out->WriteString(op);
  m_out->WriteUChar('\r');
}

// The bytes go out as they stand, so a name that needs # escapes has to hold them already.
// IndexResources keeps the names it finds in that form.
void ElementWriterImpl::Name(const std::string& name) {
  m_out->WriteUChar('/');
  m_out->WriteBuffer(name.data(), static_cast<UInt32>(name.size()));
}

void ElementWriterImpl::Matrix(const Common::Matrix2D& m) {
  const double c[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  if (Filters::detail::FormatNumberHook == &Filters::detail::FormatNumber) {
    // Made apart and written at once, as Num and Space write it.
    char text[6 * 64 + 5];
    // The block holds six numbers of up to 64 bytes and the five spaces between them, 389 bytes in
    // all.
    char* at = text;
    for (int i = 0; i < 6; ++i) {
      if (i) *at++ = ' ';
      at = PutNum(at, c[i]);
    }
    m_out->WriteBuffer(text, static_cast<UInt32>(at - text));
    return;
  }
  for (int i = 0; i < 6; ++i) {
    if (i) Space();
    Num(c[i]);
  }
}

// The text is taken as finished content-stream syntax. m_stack learns nothing of operators in it,
// so a state set this way stays unknown to later comparisons.
void ElementWriterImpl::WriteString(const std::string& text) {
  if (!m_out) KYV_THROW("m_out", "The writer was not begun");
  FlushText();
  m_out->WriteBuffer(text.data(), static_cast<UInt32>(text.size()));
}

void ElementWriterImpl::WriteMarkedContentId(const char* tag, Int32 mcid) {
  if (!m_out) KYV_THROW("m_out", "The writer was not begun");
  FlushText();
  // A sheet opens one for every cell: the text goes out without an element
  // and its dictionary.
  m_out->WriteUChar('/');
  m_out->WriteString(tag);
  // The length is given by hand and has to follow the literal: 9 bytes here, and 7 for the closing
  // part with its line end. Tag P with id 3 gives /P <</MCID 3>> BDC.
  m_out->WriteBuffer(" <</MCID ", 9);
  m_out->WriteInt(mcid);
  m_out->WriteBuffer(">> BDC\r", 7);
}

// Gives the operator that opens this element's marked content without adding it to the content.
// m_out is swapped for a writer on a local buffer, so the usual WriteMarkedContent does the work.
// A resource name made on the way stays in the resource dictionary.
std::string ElementWriterImpl::MarkedContentText(const Element& element) {
  if (!m_out) KYV_THROW("m_out", "The writer was not begun");
  // Waiting text belongs to the real content, so it goes out before the swap.
  FlushText();
  Filters::MemoryFilter buffer(64, false);
  std::unique_ptr<Filters::FilterWriter> held = std::exchange(m_out, std::make_unique<Filters::FilterWriter>(buffer));
  // The operators written into the local buffer never reach the content, so the count is put back
  // afterwards and no comparison of marks sees them.
  const UInt64 marks = m_state_marks;
  std::string text;
  try {
    WriteMarkedContent(element, true);
    m_out->Flush();
    text.assign(reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetWrittenSize());
  } catch (...) {
    // The real writer goes back on failure too. Otherwise m_out would outlive the local buffer it
    // was built on.
    m_out = std::move(held);
    m_state_marks = marks;
    throw;
  }
  m_out = std::move(held);
  m_state_marks = marks;
  return text;
}

namespace {

// Whether a value holds a reference, looked into as deep as inline
// properties reasonably nest.
bool HoldsReference(const SDF::Obj* value, int depth) {
  if (!value) return false;
  // Nesting beyond 8 levels is answered like a reference, so the caller leaves such a value out
  // and the recursion always ends.
  if (value->IsIndirect() || depth > 8) return true;
  if (value->IsArray()) {
    for (int i = 0; i < value->Size(); ++i) {
      if (HoldsReference(value->GetAt(i), depth + 1)) return true;
    }
  } else if (value->IsDict()) {
    for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) {
      if (HoldsReference(it->second, depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace

// Gives the remaining property entries as text, each key followed by its value. MCID and
// ActualText are left out, and so is a value that holds a reference, since properties written
// inline in a content stream have to be direct objects.
std::string ElementWriterImpl::MarkedContentPieceEntries(const Element& element) {
  SDF::Obj* props = element.GetMCPropertyDict();
  // Most give their MCID alone.
  if (!SDF::Obj::IsDict(props) || (props->Size() == 1 && props->FindObj("MCID"))) return {};
  Filters::MemoryFilter buffer(64, false);
  Filters::FilterWriter out(buffer);
  for (auto it = props->DictBegin(); it != props->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    if (!std::strcmp(key, "MCID") || !std::strcmp(key, "ActualText") || HoldsReference(it->second, 0)) continue;
    it->first->Write(out, nullptr);
    // The blank parts key and value. None is needed after the value, because the next key starts
    // with a slash, which ends the token before it.
    out.WriteUChar(' ');
    it->second->Write(out, nullptr);
  }
  out.Flush();
  return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetWrittenSize());
}

// The next element is then compared with a default state: values it set explicitly or that differ
// from the defaults are written again, and the rest are taken as already in force.
void ElementWriterImpl::ForgetWrittenState() {
  m_text_state_quiet = false;
  m_quiet_subst_known = false;
  if (m_stack.Current()) *m_stack.Current() = GState();
}

// Gives a copy of the content since Begin, and writing can go on afterwards. Flushing ends the
// waiting runs, so a string added later gets an operator of its own instead of joining them.
std::string ElementWriterImpl::GetWrittenText() {
  // Text runs still waiting to be joined are part of what was written.
  FlushText();
  m_out->Flush();
  return std::string(reinterpret_cast<const char*>(m_buffer->GetBuffer()),
                     m_buffer->GetWrittenSize());
}

// ---- Begin ----

void ElementWriterImpl::CommonStart(SDF::SDFDoc* doc, bool compress) {
  // What describes a single content goes back to its start here, for each kind of Begin. The
  // buffer is kept, and within one document the ExtGState register too, so equal states are shared
  // from page to page. m_name_counter is not reset, so names go on counting from one content to
  // the next.
  m_compress = compress;
  m_text_state_quiet = false;
  m_quiet_subst_known = false;
  SetFontsSteady(false);
  m_names.clear();
  m_reserved.clear();
  m_kept.clear();
  mp_named_last = nullptr;
  mp_named_category = nullptr;
  // The register holds objects of one document; the writer keeps that
  // document alive, so a new document can never reuse its address.
  if (doc != m_doc.Get()) {
    m_extgstates.clear();
    mp_spare_gs = nullptr;
    m_doc = RefPtr<SDF::SDFDoc>(doc);
  }
  // The old writer works on m_buffer, so it goes before the buffer is rewound and a new writer is
  // made on it.
  m_out.reset();
  // The previous content's block is written over: its bytes went into their
  // stream as a copy, and only what is written is ever read back. A block
  // per page cost a sheet's pages more in the allocator than in writing.
  if (m_buffer)
    m_buffer->ResetWindow();
  else
    m_buffer = std::make_unique<Filters::MemoryFilter>(kInitialBuffer, false);
  m_out = std::make_unique<Filters::FilterWriter>(*m_buffer);
  m_runs.clear();
  m_run_count = 0;
  m_run_bytes.clear();
  mp_append_font = nullptr;
  m_text_matrix = Common::Matrix2D();
  m_marks_transform = Common::Matrix2D();
  m_marks_moved = false;
  mp_pending_gs = nullptr;
  m_quiet[0] = m_quiet[1] = QuietPair();
  m_quiet_last = 0;
  // The remembered bytes contain resource names, which mean something else or nothing under
  // another resource dictionary.
  mp_writing.reset();
  m_save_stamp = 0;
  m_line_look = LineLook{};
  m_stack.Clear();
  // The first element is compared with this default state, so the stack must not be empty once a
  // content has begun.
  m_stack.Push(GState());
}

namespace {

// The page's DefaultGray, DefaultRGB and DefaultCMYK decide how device
// colours look; content written in place of the page keeps them.
void KeepDefaultColorSpaces(SDF::Obj* from, SDF::Obj* to) {
  if (!SDF::Obj::IsDict(from)) return;
  SDF::Obj* spaces = from->FindObj("ColorSpace");
  if (!SDF::Obj::IsDict(spaces)) return;
  // The ColorSpace dictionary is made only with the first default found, so a page without any
  // leaves the new resources empty.
  SDF::Obj* kept = nullptr;
  for (const char* name : {"DefaultGray", "DefaultRGB", "DefaultCMYK"}) {
    SDF::Obj* space = spaces->FindObj(name);
    if (!space) continue;
    if (!kept) kept = to->PutDict("ColorSpace");
    // An indirect space is shared by reference. A direct one is copied, so that the two
    // dictionaries do not hold the same direct object.
    kept->Put(name, space->IsIndirect() ? space : space->Clone());
  }
}

}  // namespace

// Settles the resources first and the opening operators after. A given dictionary other than the
// page's own is cloned into the page. The page's own, or the one in force when none is given, is
// extended in place. A replacement gets a new dictionary that reaches the page only in End.
void ElementWriterImpl::Begin(const Page& page, Int32 placement, bool page_coord_sys,
                              bool compress, SDF::Obj* resources) {
  SDF::Obj* dict = page.GetSDFObj();
  // Both checks come before CommonStart, so a refused page leaves the writer's earlier content as
  // it was.
  if (!SDF::Obj::IsDict(dict)) {
    KYV_THROW("m_page", "The page is not valid");
  }
  SDF::SDFDoc* doc = dict->GetDoc();
  if (!doc) KYV_THROW("m_page", "The page belongs to no document");
  CommonStart(doc, compress);
  m_placement = placement;
  mp_page = dict;
  mp_target = nullptr;
  m_resources_held = false;

  SDF::Obj* own = dict->FindObj("Resources");
  // Either side may be the reference or its value, so both are brought to one form before they are
  // compared. Without that, the page's own dictionary could be cloned needlessly.
  if (resources && Canonical(resources) != Canonical(own)) {
    SDF::Obj* clone = resources->Clone();
    dict->Put("Resources", clone);
    mp_resources = dict->FindObj("Resources");
    IndexResources(mp_resources);
  } else if (resources) {
    mp_resources = own;
    IndexResources(mp_resources);
  } else if (placement == e_replacement) {
    mp_resources = doc->CreateIndirectDict();
    m_resources_held = true;
    KeepDefaultColorSpaces(IMPL_KYV_PageFindInheritedAttribute(dict, "Resources"), mp_resources);
  } else {
    // An inherited dictionary is extended in place, so pages that share it see the added names
    // too. It is not indexed: an object it already names gets a further name the first time it is
    // used.
    SDF::Obj* inherited = IMPL_KYV_PageFindInheritedAttribute(dict, "Resources");
    if (SDF::Obj::IsDict(inherited)) {
      mp_resources = inherited;
    } else {
      mp_resources = doc->CreateIndirectDict();
      dict->Put("Resources", mp_resources);
    }
  }

  Common::Matrix2D matrix;
  if (page_coord_sys) {
    // Elements are given in the coordinates that the page's box and rotation lead to, and the
    // inverse brings them back to the space the content is written in.
    matrix = PageRotationMatrix(PagePlacementBox(dict), IMPL_KYV_PageGetRotation(dict)).Inverse();
  }

  if (placement == e_underlay) {
    // This save is written as bare bytes, and m_stack gets no entry for it. End writes the
    // matching Q for an overlay and an underlay alike.
    Raw(" q");
    Op("");
  } else if (placement == e_overlay) {
    SDF::Obj* contents = dict->FindObj("Contents");
    if (!contents) {
      Raw(" q");
      Op("");
    } else if (IsWrapped(contents)) {
      // Content already wrapped had its open saves closed by the first overlay, so it is not read
      // again.
      Raw(" q");
      Op("");
    } else {
      // Old content may leave saves open. The reader's group begins and ends are counted, and each
      // save left over is closed before the new one: content that reads q q Q leaves 1, so one Q
      // is written. A surplus of Q gives a negative count, and the loop below writes nothing.
      Int32 balance = 0;
      ElementReaderImpl reader;
      reader.Begin(dict);
      while (Element* e = reader.Next()) {
        if (e->GetType() == Element::e_group_begin) ++balance;
        if (e->GetType() == Element::e_group_end) --balance;
      }
      reader.End();
      for (Int32 i = 0; i < balance; ++i) {
        Raw(" Q");
        Op("");
      }
      Raw(" q");
      Op("");
    }
  }
  // Only the bytes get this matrix. The written state on m_stack is not told, so element
  // transforms are compared as if it were not there. An identity matrix writes nothing.
  if (matrix != Common::Matrix2D()) {
    Matrix(matrix);
    Op(" cm");
  }
}

// Starts content that belongs to no page: End returns a new stream whose Resources entry is the
// dictionary made here. The placement is stored, but End does not read it on that path.
void ElementWriterImpl::Begin(SDF::SDFDoc* doc, bool compress, Int32 placement) {
  if (!doc) KYV_THROW("doc", "No document to write into");
  m_placement = placement;
  mp_page = nullptr;
  mp_target = nullptr;
  m_resources_held = false;
  CommonStart(doc, compress);
  mp_resources = doc->CreateIndirectDict();
}

// The stream keeps its old data until End replaces it. Given resources are extended in place, not
// cloned, and with none given the stream gets a new dictionary.
void ElementWriterImpl::Begin(SDF::Obj* stream, bool compress, SDF::Obj* resources) {
  if (!SDF::Obj::IsStream(stream) || !stream->GetDoc()) {
    KYV_THROW("stream", "Not a stream of a document");
  }
  mp_page = nullptr;
  m_resources_held = false;
  CommonStart(stream->GetDoc(), compress);
  if (resources) {
    mp_resources = resources;
    IndexResources(resources);
  } else {
    mp_resources = m_doc->CreateIndirectDict();
  }
  mp_target = stream;
  m_placement = e_overlay;
}

// Lets content find the names its resources already have, so nothing is entered twice. Indirect
// ExtGState dictionaries also go into the register, and an equal state built later then gives way
// to them. Direct ones are named but not registered.
void ElementWriterImpl::IndexResources(SDF::Obj* resources) {
  if (!SDF::Obj::IsDict(resources)) return;
  SDF::Obj* gs = resources->FindObj("ExtGState");
  if (SDF::Obj::IsDict(gs)) {
    for (auto it = gs->DictBegin(); it != gs->DictEnd(); ++it) {
      if (IsIndirectObj(it->second) && SDF::Obj::IsDict(it->second)) RegisterExtGState(it->second);
    }
  }
  for (auto cat = resources->DictBegin(); cat != resources->DictEnd(); ++cat) {
    SDF::Obj* dict = cat->second;
    if (!SDF::Obj::IsDict(dict)) continue;
    const std::string category = cat->first->GetName();
    for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
      const std::string key = PdfText(*it->first);
      // The key is kept in its written form without the slash, so /F1 becomes F1, and Name can put
      // it out again with its escapes intact. An object found under two names in a category keeps
      // the later one.
      m_names[{Canonical(it->second), category}] = key.empty() ? key : key.substr(1);
    }
  }
}

// Gives the name of object within the category and enters it if needed. Only an indirect object is
// found again; a direct one is entered under a new name on each call. With reuse false a new name
// is made even for an object that has one.
std::string ElementWriterImpl::AddResource(const char* category, const char* prefix,
                                           SDF::Obj* object, bool reuse) {
  if (!mp_resources) KYV_THROW("mp_resources", "The writer was not begun");
  if (!object) KYV_THROW("object", "No object to name as a resource");
  // Asked again for what the last look-up found: the same name (the
  // register only grows until the next Begin).
  if (reuse && object == mp_named_last && category == mp_named_category) return m_named_last;
  const SDF::Obj* const asked = object;
  SDF::Obj* dict = mp_resources->FindObj(category);
  if (!SDF::Obj::IsDict(dict)) {
    dict = m_doc->CreateIndirectDict();
    mp_resources->Put(category, dict);
  }
  // The register is keyed by the indirect object, so a caller that holds only its value still
  // finds the name given earlier.
  object = Canonical(object);
  // A reader's stand-in for a missing font is its document's free dummy
  // entry: a reference to it would read as null, so its dictionary is
  // copied.
  if (IsIndirectObj(object) && object->GetDoc() && object->GetDoc()->GetImpl() &&
      object->GetDoc()->GetImpl()->IsHelveticaFont(object)) {
    SDF::Obj* value = object->GetIndirect()->GetValue();
    if (!value) KYV_THROW("value", "No object to name as a resource");
    object = value;
  }
  if (reuse && IsIndirectObj(object)) {
    auto it = m_names.find({object, category});
    if (it != m_names.end()) {
      mp_named_last = asked;
      mp_named_category = category;
      m_named_last = it->second;
      return it->second;
    }
  }
  char name[256];
  do {
    // Numbers are tried until the name is free in the dictionary and not reserved: prefix F at 3
    // gives F3, and F4 if F3 is taken. One counter serves the categories together, so Im5 may
    // follow F4.
    std::snprintf(name, sizeof(name), "%s%d", prefix, m_name_counter++);
    // WriteGStateChanges reads this count to tell whether a name was made while it wrote.
    ++m_names_made;
  } while (dict->FindObj(name) != nullptr || (!m_reserved.empty() && IsReserved(category, name)));
  dict->PutClone(name, object);
  SDF::Obj* stored = Canonical(dict->FindObj(name));
  // Keyed by the object as the dictionary now holds it, which is what a later lookup brings. The
  // object passed in serves as the key if the entry cannot be read back.
  m_names[{stored ? stored : object, category}] = name;
  return name;
}

bool ElementWriterImpl::IsReserved(const char* category, const char* name) const {
  const auto it = m_reserved.find(category);
  // The binary search needs the list sorted, which ReserveResourceNames sees to after each
  // addition.
  return it != m_reserved.end() && std::binary_search(it->second.begin(), it->second.end(), std::string(name));
}

// Collects the names of a resource dictionary so that AddResource steps over them. Calls add up
// until the next Begin, and each one leaves the lists it touched sorted and free of duplicates.
void ElementWriterImpl::ReserveResourceNames(SDF::Obj* resources) {
  if (!SDF::Obj::IsDict(resources)) return;
  for (auto cat = resources->DictBegin(); cat != resources->DictEnd(); ++cat) {
    SDF::Obj* dict = cat->second;
    if (!SDF::Obj::IsDict(dict) || !cat->first) continue;
    std::vector<std::string>& names = m_reserved[cat->first->GetName()];
    for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
      if (it->first) names.push_back(it->first->GetName());
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }
}

// Enters object under a name that is already fixed, because copied bytes use it. False means that
// the name cannot serve: it stands for another object, or the name is empty or the object null.
// Asking again for a name kept before gives true without comparing the objects.
bool ElementWriterImpl::KeepResourceName(const char* category, const std::string& name, SDF::Obj* object) {
  if (!mp_resources) KYV_THROW("mp_resources", "The writer was not begun");
  if (!object || name.empty()) return false;
  SDF::Obj* dict = mp_resources->FindObj(category);
  if (!SDF::Obj::IsDict(dict)) {
    dict = m_doc->CreateIndirectDict();
    mp_resources->Put(category, dict);
  }
  if (SDF::Obj* held = dict->FindObj(name.c_str())) {
    // Kept before for copied bytes (a direct object is held as its copy).
    for (const auto& [kept_category, kept_name] : m_kept) {
      if (kept_name == name && kept_category == category) return true;
    }
    return Canonical(held) == Canonical(object);
  }
  dict->PutClone(name.c_str(), Canonical(object));
  m_kept.emplace_back(category, name);
  SDF::Obj* stored = Canonical(dict->FindObj(name.c_str()));
  // emplace leaves an existing entry alone, so an object that already has a name goes on being
  // written under that one, and the kept name serves the copied bytes.
  m_names.emplace(std::make_pair(stored ? stored : object, std::string(category)), name);
  return true;
}

// Takes bytes that end by restoring a save already on m_stack, so one state is popped, as a group
// end does. Bytes without that restore would leave the stack one level off from the content.
void ElementWriterImpl::WriteSavedBytes(const char* data, size_t size) {
  if (!m_out) KYV_THROW("m_out", "The writer was not begun");
  FlushText();
  m_out->WriteBuffer(data, static_cast<UInt32>(size));
  Op("");
  // What the restore gave back: the state the save found.
  m_stack.Pop();
  m_marks_transform = Common::Matrix2D();
  m_marks_moved = false;
  m_text_state_quiet = false;
  m_quiet_subst_known = false;
  m_last_text_joined = false;
}

// Writes a ready-made matrix operator and notes its effect in the written state. The bytes and m
// have to say the same, or later elements are compared with a wrong state. It answers false and
// writes nothing while marked content has left a matrix waiting, as that one would have to come
// first.
bool ElementWriterImpl::WriteTransformBytes(const char* data, size_t size, const Common::Matrix2D& m) {
  if (!m_out) KYV_THROW("m_out", "The writer was not begun");
  if (m_marks_moved) return false;
  FlushText();
  m_out->WriteBuffer(data, static_cast<UInt32>(size));
  Op("");
  m_stack.Current()->Concat(m);
  m_text_state_quiet = false;
  m_quiet_subst_known = false;
  return true;
}

// Does the recording half of WriteText alone: the codes are entered in the font's array, and no
// run is added.
void ElementWriterImpl::RecordTextCodes(const Element& text) {
  const GState* gs = text.GetGState();
  if (SDF::Obj* subst = gs ? SubstOf(gs->GetFontDict()) : nullptr) {
    RecordSubstCodesIn(subst, text.GetTextData(), text.GetTextDataSize(), text.GetCharCodeLengths(),
                       text.GetCharCount(), m_subst_keys);
  }
}

// ---- Elements ----

void ElementWriterImpl::WritePlacedElement(const Element& element) {
  // The save and restore keep the element's state changes away from what follows. Text waiting
  // from before goes out ahead of q and the element's own text ahead of Q, so each string is shown
  // under the state it was given for.
  FlushText();
  Op("q");
  m_stack.Push(*m_stack.Current());
  WriteElement(element);
  FlushText();
  Op("Q");
  m_stack.Pop();
}

void ElementWriterImpl::WriteElement(const Element& element) {
  // Cleared for each element. AddTextCodes sets it again when the codes went onto the end of the
  // last run.
  m_last_text_joined = false;
  WriteOneElement(element);
  if (!element.IsReplacementTextRun()) return;
  // The builder's replacement-text runs come out all at once: the writer
  // steps the element through them (only a builder answers true here).
  Element& runs = const_cast<Element&>(element);
  while (runs.NextReplacementTextRun()) WriteOneElement(runs);
}

// Differs from WriteElement in letting a save or a text bracket skip the state comparison. The
// caller vouches that the element's state is the one written last.
void ElementWriterImpl::WriteElementUnderLastState(const Element& element) {
  m_last_text_joined = false;
  WriteOneElement(element, true);
  if (!element.IsReplacementTextRun()) return;
  Element& runs = const_cast<Element&>(element);
  while (runs.NextReplacementTextRun()) WriteOneElement(runs);
}

void ElementWriterImpl::WriteTextUnderLastState(const Element& element) {
  // Codes can go straight to the runs only while the text state is settled, and a replacement run
  // needs its offset and text handled, so anything else takes the full way.
  if (!m_text_state_quiet || element.GetType() != Element::e_text || element.IsReplacementTextRun()) {
    WriteElement(element);
    return;
  }
  // A plain text element adds its codes as codes given without one do.
  SDF::Obj* font = element.GetGState() ? element.GetGState()->GetFontDict() : nullptr;
  WriteCodesUnderLastState(font, element.GetTextData(), element.GetTextDataSize(), element.GetCharCodeLengths(),
                           element.GetCharCount(), element.GetPosAdjustment());
}

// The usual order is state differences, then waiting text, then the element's own operators. Text
// is the exception: its string ends up among the waiting runs, which lets neighbouring strings
// share one operator.
void ElementWriterImpl::WriteOneElement(const Element& element, bool under_last_state) {
  const Int32 type = element.GetType();
  // Only a text element can set this again further down. While it holds, codes without an element
  // are accepted.
  m_text_state_quiet = false;
  m_quiet_subst_known = false;
  if (type == Element::e_group_end) {
    FlushText();
    Op("Q");
    m_stack.Pop();
    // The restore undoes a matrix that was still waiting to be written.
    m_marks_transform = Common::Matrix2D();
    m_marks_moved = false;
    return;
  }
  const GState* state = element.GetGState();
  // Marked-content operators paint nothing: the state they carry is left to
  // the next element that paints, instead of being set and set back around
  // every tagged item. Their "cm" is relative, so it is kept until then;
  // dropping it would move everything drawn after the mark.
  const bool marking = type == Element::e_marked_content_begin || type == Element::e_marked_content_end ||
                       type == Element::e_marked_content_point;
  if (marking && state) {
    const Common::Matrix2D local = state->GetLocalTransform();
    if (!local.IsIdentity()) {
      // The matrices of several marks in a row are multiplied together, and WriteGStateChanges
      // puts the product in front of the next painting element's own matrix.
      m_marks_transform = m_marks_transform * local;
      // Stays set even if the product comes back to the identity, and keeps the shortcuts of
      // WriteGStateChanges off until the matrix has been dealt with.
      m_marks_moved = true;
    }
  }
  // Under the state written last, a save or a text object's bracket has
  // nothing of it to write but a matrix still waiting.
  const bool quiet = under_last_state &&
                     (type == Element::e_group_begin || type == Element::e_text_begin ||
                      type == Element::e_text_end) &&
                     m_marks_transform.IsIdentity() && (!state || state->GetLocalTransform().IsIdentity());
  if (state && !marking && !quiet) {
    // A line's first character writes the line's state; the characters
    // after it, under that state, need only their strings written.
    const bool settled = WriteGStateChanges(element, *state, false, nullptr);
    m_text_state_quiet = type == Element::e_text && settled;
  }
  // Text is left out so that its string can join the runs already waiting. Where an operator has
  // to come between them, the state comparison above has flushed already.
  if (type != Element::e_text) FlushText();
  switch (type) {
    case Element::e_path:
      WritePath(element);
      break;
    case Element::e_text_begin:
      Op("BT");
      // BT starts a text object with an identity text matrix, and the writer's record follows it.
      m_text_matrix = Common::Matrix2D();
      break;
    case Element::e_text:
      WriteText(element);
      break;
    case Element::e_text_new_line: {
      double dx = 0, dy = 0;
      element.GetNewTextLineOffset(dx, dy);
      // T* moves down by the leading, which the state comparison above has written if it changed.
      // With a leading of 12, an offset of 0 and -12 becomes T*, while 0 and -14 needs its numbers
      // and Td.
      if (dx == 0 && state && -dy == state->GetLeading()) {
        Op("T*");
      } else {
        Num(dx);
        Space();
        Num(dy);
        Op(" Td");
      }
      break;
    }
    case Element::e_text_end:
      Op("ET");
      break;
    case Element::e_image:
    case Element::e_form:
      if (SDF::Obj* x = element.GetXObject()) {
        const bool image = type == Element::e_image;
        Name(AddResource("XObject", image ? "Im" : "Fm", x));
        Op(" Do");
      }
      break;
    case Element::e_inline_image:
      WriteInlineImage(element);
      break;
    case Element::e_shading:
      if (SDF::Obj* sh = element.GetXObject()) {
        Name(AddResource("Shading", "Sh", sh));
        Op(" sh");
      }
      break;
    case Element::e_group_begin:
      Op("q");
      // The copy on top takes the changes made inside the save, and the entry below it stays as it
      // is for the matching Q.
      m_stack.Push(*m_stack.Current());
      // Lets WriteGStateChanges recognise the first text after this save: the written state still
      // carries this stamp as long as nothing has changed it.
      m_save_stamp = m_stack.Current()->GetStamp();
      break;
    case Element::e_marked_content_begin:
      WriteMarkedContent(element, true);
      break;
    case Element::e_marked_content_end:
      Op("EMC");
      break;
    case Element::e_marked_content_point:
      WriteMarkedContent(element, false);
      break;
    default:
      break;
  }
}

void ElementWriterImpl::WritePath(const Element& element) {
  const UInt8* ops = element.GetPathTypes();
  const Int32 op_count = element.GetPathTypesCount();
  const double* pts = element.GetPathPoints();
  const Int32 pt_count = element.GetPointCount();
  Int32 at = 0;
  // Checks that the points are there before they are read. The position moves on only once the
  // numbers are written.
  auto need = [&](Int32 n, const char* condition) {
    if (at + n > pt_count) {
      KYV_THROW_EX(Common::Exception, condition, "Corrupted path data.");
    }
  };
  if (ops && Filters::detail::FormatNumberHook == &Filters::detail::FormatNumber) {
    // The operators are made apart and written a few thousand bytes at a
    // time, as Num, Space and Op write them: a figure's path gives
    // thousands of numbers, each of whose bytes went to the writer alone.
    constexpr size_t kOpRoom = 6 * 64 + 8;  // six numbers, their spaces, an operator and its end
    // The room for one operator is 6 * 64 + 8 = 392 bytes, enough for a curve with its six
    // numbers. The block holds 16 of them, 6272 bytes, and is written out as soon as less than one
    // such room is left.
    char text[16 * kOpRoom];
    char* put = text;
    const auto flush = [&] {
      m_out->WriteBuffer(text, static_cast<UInt32>(put - text));
      put = text;
    };
    const auto op = [&](Int32 n, const char* name, size_t length) {
      for (Int32 k = 0; k < n; ++k) {
        if (k) *put++ = ' ';
        put = PutNum(put, pts[at + k]);
      }
      at += n;
      std::memcpy(put, name, length);
      put += length;
      *put++ = '\r';
      // Op is not called here, so the mark it would count is added by hand.
      ++m_state_marks;
    };
    for (Int32 i = 0; i < op_count; ++i) {
      if (size_t(text + sizeof text - put) < kOpRoom) flush();
      // Short data throws only once what came before is written.
      const auto numbered = [&](Int32 n, const char* name, size_t length, const char* check) {
        if (at + n > pt_count) flush();
        need(n, check);
        op(n, name, length);
      };
      switch (ops[i]) {
        case Element::e_moveto:
          numbered(2, " m", 2, "data_itr+2<=data_end");
          break;
        case Element::e_lineto:
          numbered(2, " l", 2, "data_itr+2<=data_end");
          break;
        case Element::e_cubicto:
          numbered(6, " c", 2, "data_itr+6<=data_end");
          break;
        case Element::e_rect:
          numbered(4, " re", 3, "data_itr+4<=data_end");
          break;
        case Element::e_closepath:
          op(0, "h", 1);
          break;
        // An unknown type writes nothing and takes no points, so the types after it still read
        // their own.
        default:
          break;
      }
    }
    flush();
  }
  auto nums = [&](Int32 n) {
    for (Int32 i = 0; i < n; ++i) {
      if (i) Space();
      Num(pts[at + i]);
    }
    at += n;
  };
  // True when the block above has written the operators. Otherwise the loop below writes the same
  // text one number at a time, so that a formatter put in place of the library's is asked for each
  // value.
  const bool written = ops && Filters::detail::FormatNumberHook == &Filters::detail::FormatNumber;
  for (Int32 i = 0; i < op_count && ops && !written; ++i) {
    switch (ops[i]) {
      case Element::e_moveto:
        need(2, "data_itr+2<=data_end");
        nums(2);
        Op(" m");
        break;
      case Element::e_lineto:
        need(2, "data_itr+2<=data_end");
        nums(2);
        Op(" l");
        break;
      case Element::e_cubicto:
        need(6, "data_itr+6<=data_end");
        nums(6);
        Op(" c");
        break;
      case Element::e_rect:
        need(4, "data_itr+4<=data_end");
        nums(4);
        Op(" re");
        break;
      case Element::e_closepath:
        Op("h");
        break;
      default:
        break;
    }
  }
  // The clip operator has to stand between the path and its painting operator and takes effect
  // with the latter. That is why a path neither filled nor stroked still ends in n.
  if (element.IsClippingPath()) Op(element.IsClipWindingFill() ? "W" : "W*");
  const bool fill = element.IsFilled();
  const bool stroke = element.IsStroked();
  const bool winding = element.IsWindingFill();
  if (fill && stroke) {
    Op(winding ? "B" : "B*");
  } else if (fill) {
    Op(winding ? "f" : "f*");
  } else if (stroke) {
    Op("S");
  } else {
    Op("n");
  }
}

// While fonts are steady, SubstOf remembers what it found for a font, so the caller must see to it
// that no font gains or loses its array meanwhile. Each call empties the memory, and Begin and End
// both turn the setting off.
void ElementWriterImpl::SetFontsSteady(bool steady) {
  m_fonts_steady = steady;
  for (FontSubst& slot : m_font_subst) slot = FontSubst();
  m_font_subst_next = 0;
}

SDF::Obj* ElementWriterImpl::SubstOf(SDF::Obj* font) {
  if (!m_fonts_steady || !font) return FindSubst(font);
  for (const FontSubst& slot : m_font_subst) {
    if (slot.font == font) return slot.subst;
  }
  // A font without the array is remembered as well, with null, so it is not searched again. The
  // slots are filled in turn, and the oldest entry gives way.
  SDF::Obj* subst = FindSubst(font);
  m_font_subst[m_font_subst_next] = {font, subst};
  m_font_subst_next = (m_font_subst_next + 1) % kFontSubstSlots;
  return subst;
}

void ElementWriterImpl::WriteText(const Element& element) {
  const GState* gs = element.GetGState();
  if (SDF::Obj* subst = gs ? SubstOf(gs->GetFontDict()) : nullptr) {
    RecordSubstCodesIn(subst, element.GetTextData(), element.GetTextDataSize(), element.GetCharCodeLengths(),
                       element.GetCharCount(), m_subst_keys);
  }
  AddTextRun(element);
}

void ElementWriterImpl::AddTextRun(const Element& element) {
  const UInt8* data = element.GetTextData();
  const Int32 size = element.GetTextDataSize();
  const char* bytes = data && size > 0 ? reinterpret_cast<const char*>(data) : "";
  // Missing data gives a length of 0, not an early return, so a run that carries only an
  // adjustment or an offset still takes effect.
  const size_t length = data && size > 0 ? static_cast<size_t>(size) : 0;
  const double adjust = element.GetPosAdjustment();
  if (element.IsReplacementTextRun()) {
    PendingRun& run = NewRun();
    m_run_bytes.insert(m_run_bytes.end(), bytes, bytes + length);
    run.m_size = length;
    run.m_adjust = adjust;
    run.m_replacement = true;
    if (const double* offset = element.GetRunOffset()) {
      run.m_has_offset = true;
      run.m_dx = offset[0];
      run.m_dy = offset[1];
    }
    if (SDF::Obj* text = element.GetReplacementText()) {
      UString unicode;
      text->GetAsPDFText(unicode);
      const Unicode* units = unicode.GetBuffer();
      for (UInt32 i = 0; units && i < static_cast<UInt32>(unicode.GetLength()); ++i) {
        // The units are stored high byte first, the order ActualText needs after its byte-order
        // mark: U+20AC becomes the bytes 20 AC.
        run.m_actual_text.push_back(static_cast<char>((units[i] >> 8) & 0xFF));
        run.m_actual_text.push_back(static_cast<char>(units[i] & 0xFF));
      }
    }
  } else {
    AddTextCodes(bytes, length, adjust);
  }
}

// m_run_count tells how many entries of m_runs are in use; those beyond it are left from flushed
// text and are taken again. The run notes the start of its bytes as an index, which stays right
// when the byte buffer grows, so it has to be called before the bytes are added.
ElementWriterImpl::PendingRun& ElementWriterImpl::NewRun() {
  if (m_run_count == m_runs.size()) {
    ++m_run_count;
    PendingRun& run = m_runs.emplace_back();
    run.m_begin = m_run_bytes.size();
    return run;
  }
  // A slot a flushed run left: its string keeps its buffer.
  PendingRun& run = m_runs[m_run_count++];
  run.m_begin = m_run_bytes.size();
  run.m_size = 0;
  run.m_adjust = 0;
  run.m_replacement = false;
  run.m_has_offset = false;
  run.m_dx = run.m_dy = 0;
  run.m_actual_text.clear();
  return run;
}

void ElementWriterImpl::AddTextCodes(const char* bytes, size_t length, double adjust) {
  // Codes join the last run when nothing has to stand between them: A, then B without an
  // adjustment, become the one string AB. An adjustment starts a new run, and so does a
  // replacement run just before, which is written on its own. m_keep_text_runs turns joining off.
  if (adjust != 0 || m_keep_text_runs || m_run_count == 0 || m_runs[m_run_count - 1].m_replacement) {
    // Made in place: a galley's line gives one run per character. A slot a
    // flushed run left is taken here as NewRun takes it.
    PendingRun* run;
    if (m_run_count < m_runs.size()) {
      run = &m_runs[m_run_count++];
      run->m_begin = m_run_bytes.size();
      run->m_replacement = false;
      run->m_has_offset = false;
      run->m_dx = run->m_dy = 0;
      run->m_actual_text.clear();
    } else {
      run = &NewRun();
    }
    // A galley's character is mostly a code of one byte.
    if (length == 1) {
      m_run_bytes.push_back(bytes[0]);
    } else {
      m_run_bytes.insert(m_run_bytes.end(), bytes, bytes + length);
    }
    // Set here for either kind of slot, which is why the reuse above leaves size and adjustment
    // alone.
    run->m_size = length;
    run->m_adjust = adjust;
  } else {
    // The last run's codes end the bytes: they go on there.
    if (length == 1) {
      m_run_bytes.push_back(bytes[0]);
    } else {
      m_run_bytes.insert(m_run_bytes.end(), bytes, bytes + length);
    }
    m_runs[m_run_count - 1].m_size += length;
    // Tells the caller that these codes have no run of their own.
    m_last_text_joined = true;
  }
}

// Takes codes without an element and without comparing any state. It answers false and writes
// nothing unless the text state is settled, and the caller then has to go through an element.
bool ElementWriterImpl::WriteCodesUnderLastState(SDF::Obj* font, const UInt8* data, Int32 size,
                                                 const Int32* code_lengths, Int32 chars, double adjust) {
  if (!m_text_state_quiet) return false;
  m_last_text_joined = false;
  // The array is looked up once for a stretch of settled text. Whatever ends the stretch clears
  // the flag, so the caller has to pass the same font until then.
  if (!m_quiet_subst_known) {
    mp_quiet_subst = SubstOf(font);
    m_quiet_subst_known = true;
  }
  if (mp_quiet_subst) RecordSubstCodesIn(mp_quiet_subst, data, size, code_lengths, chars, m_subst_keys);
  const bool any = data && size > 0;
  AddTextCodes(any ? reinterpret_cast<const char*>(data) : "", any ? static_cast<size_t>(size) : 0, adjust);
  return true;
}

bool ElementWriterImpl::AppendTextRun(const std::string& codes, double adjust) {
  const TextRunRef run{&codes, adjust};
  return AppendTextRuns(&run, 1) == 1;
}

// Adds strings to the text already waiting, under the font written last, and tells how many were
// taken. It stops at the first string it cannot take, so the caller goes on from that index in
// another way. With no text waiting it takes none.
size_t ElementWriterImpl::AppendTextRuns(const TextRunRef* runs, size_t count) {
  if (count == 0 || m_run_count == 0 || m_runs[m_run_count - 1].m_replacement) return 0;
  SDF::Obj* font = m_stack.Current()->GetFontDict();
  if (font != mp_append_font) {
    // What a font allows is looked up once per font in a row.
    mp_append_font = nullptr;
    if (!SDF::Obj::IsDict(font)) return 0;
    SDF::Obj* encoding = font->FindObj("Encoding");
    if (!SDF::Obj::IsName(encoding)) return 0;
    const char* name = encoding->GetName();
    // Both encodings use two bytes for each code, and the even length and the table of lengths
    // below rest on that.
    if (std::strcmp(name, "Identity-H") != 0 && std::strcmp(name, "Identity-V") != 0) return 0;
    mp_append_font = font;
  }
  // Unless fonts are steady the array is looked up for each call:
  // finishing a font removes it.
  SDF::Obj* subst = m_fonts_steady ? SubstOf(font) : font->FindObj(SDF::NameId::x_Subst);
  const bool has_subst = SDF::Obj::IsArray(subst);
  size_t done = 0;
  for (; done < count; ++done) {
    const std::string& codes = *runs[done].codes;
    const double adjust = runs[done].adjust;
    if (codes.empty() || codes.size() % 2 != 0) break;
    const Int32 chars = static_cast<Int32>(codes.size() / 2);
    // The table holds nothing but the value 2 and only grows: a string of 6 bytes has 3 codes and
    // uses the first 3 entries.
    if (m_code_lengths.size() < static_cast<size_t>(chars)) m_code_lengths.resize(static_cast<size_t>(chars), 2);
    if (has_subst)
      RecordSubstCodesIn(subst, reinterpret_cast<const UInt8*>(codes.data()), static_cast<Int32>(codes.size()),
                         m_code_lengths.data(), chars, m_subst_keys);
    if (adjust != 0 || m_keep_text_runs) {
      PendingRun& run = NewRun();
      m_run_bytes.insert(m_run_bytes.end(), codes.begin(), codes.end());
      run.m_size = codes.size();
      run.m_adjust = adjust;
    } else {
      m_run_bytes.insert(m_run_bytes.end(), codes.begin(), codes.end());
      m_runs[m_run_count - 1].m_size += codes.size();
    }
  }
  return done;
}

void ElementWriterImpl::WriteRunString(const PendingRun& run) {
  // As a string of no document writes itself, without making one per run.
  SDF::Str::WriteLiteral(*m_out, reinterpret_cast<const UChar*>(m_run_bytes.data() + run.m_begin), run.m_size);
}

// Writes the waiting runs and empties the list, and has to run before an operator that would
// change how or where they are shown. The mark is counted even when nothing waits, and the settled
// text state ends here too, so codes without an element are refused until the next text element.
void ElementWriterImpl::FlushText() {
  ++m_state_marks;
  m_text_state_quiet = false;
  m_quiet_subst_known = false;
  if (m_run_count == 0) return;
  // Runs [first, last) that need no offset or span of their own: one Tj, or
  // one TJ array with each adjustment before its string.
  auto write_group = [&](size_t first, size_t last) {
    // One string without an adjustment needs no array and becomes a plain Tj. Two runs A and V
    // with 50 on the second give an array with the number 50 between the strings (A) and (V).
    if (last - first == 1 && m_runs[first].m_adjust == 0) {
      WriteRunString(m_runs[first]);
      Op(" Tj");
      return;
    }
    // The array's text is made apart and written at once: a galley's line
    // gives a short string and an adjustment per character. Each number
    // takes at most 64 bytes, each code 4 and each string 2 more.
    if (Filters::detail::FormatNumberHook == &Filters::detail::FormatNumber) {
      // Starts with the opening bracket and adds, for each run, a number, two parentheses and the
      // codes: two runs of one byte reserve 1 + 2 * 70 = 141 bytes.
      size_t room = 1;
      for (size_t i = first; i < last; ++i) room += 64 + 2 + 4 * m_runs[i].m_size;
      // Growth is at least twofold, so lines that get a little longer each time do not resize the
      // buffer each time. It is kept from one call to the next.
      if (m_group_text.size() < room) m_group_text.resize(std::max(room, 2 * m_group_text.size()));
      char* const start = m_group_text.data();
      char* at = start;
      *at++ = '[';
      for (size_t i = first; i < last; ++i) {
        if (m_runs[i].m_adjust != 0) at = PutNum(at, m_runs[i].m_adjust);
        at = PutLiteral(at, reinterpret_cast<const UInt8*>(m_run_bytes.data() + m_runs[i].m_begin), m_runs[i].m_size);
      }
      m_out->WriteBuffer(start, static_cast<UInt32>(at - start));
    } else {
      m_out->WriteUChar('[');
      for (size_t i = first; i < last; ++i) {
        if (m_runs[i].m_adjust != 0) Num(m_runs[i].m_adjust);
        WriteRunString(m_runs[i]);
      }
    }
    Op("] TJ");
  };
  size_t i = 0;
  while (i < m_run_count) {
    // A run with an offset or a replacement text stands alone, since Td and the span's operators
    // cannot go inside a TJ array. The runs between two such runs are written as one group.
    if (!m_runs[i].Separate()) {
      size_t end = i + 1;
      while (end < m_run_count && !m_runs[end].Separate()) ++end;
      write_group(i, end);
      i = end;
      continue;
    }
    const PendingRun& run = m_runs[i];
    const bool span = !run.m_actual_text.empty();
    if (span) {
      static const char kHex[] = "0123456789ABCDEF";
      std::string open = "/Span<</ActualText<FEFF";
      // Each byte gives two hex digits after FEFF, the mark of UTF-16 text: U+0041, stored as 00
      // 41, comes out as FEFF0041.
      for (unsigned char c : run.m_actual_text) {
        open.push_back(kHex[c >> 4]);
        open.push_back(kHex[c & 15]);
      }
      Raw(open.c_str());
      Op(">>> BDC");
    }
    if (run.m_has_offset) {
      // Td rather than TD: the offset must not change the leading a later
      // T* relies on.
      Num(run.m_dx);
      Space();
      Num(run.m_dy);
      Op(" Td");
    }
    write_group(i, i + 1);
    if (span) Op("EMC");
    ++i;
  }
  // The slots and the bytes' buffer stay for the next text's runs.
  m_run_count = 0;
  m_run_bytes.clear();
}

void ElementWriterImpl::WriteInlineImage(const Element& element) {
  // The short keys are the ones inline images use. No blank is needed in front of a key, because
  // its slash ends the token before it.
  Raw("BI");
  Raw("/W ");
  Num(element.GetImageWidth());
  Raw("/H ");
  Num(element.GetImageHeight());
  Raw("/BPC ");
  Num(element.GetBitsPerComponent());
  // Whether what was written last ends in a delimiter: a number right
  // before "ID" would read as one token with it.
  bool delimited = false;
  const bool mask = element.IsImageMask();
  if (!mask) {
    if (SDF::Obj* cs = element.GetImageColorSpaceObj()) {
      delimited = true;
      Raw("/CS ");
      // A space that belongs to a document is named through the resources, as a content stream
      // cannot refer to an object directly. One without a document is written out in place.
      if (cs->GetDoc()) {
        Name(AddResource("ColorSpace", "CS", cs));
      } else {
        cs->Write(*m_out, nullptr);
      }
      Op("");
    }
  }
  if (SDF::Obj* decode = element.GetDecodeArray()) {
    delimited = true;
    Raw("/D ");
    decode->Write(*m_out, nullptr);
    Op("");
  }
  // A keyword value needs a delimiter before the next key or "ID", else
  // "true" and "ID" read as one token.
  if (mask) Op("/IM true");
  if (element.IsImageInterpolate()) Op("/I true");
  delimited = delimited || mask || element.IsImageInterpolate();
  const Int32 intent = element.GetImageRenderingIntent();
  if (intent >= GState::e_absolute_colorimetric && intent <= GState::e_perceptual) delimited = true;
  switch (intent) {
    case GState::e_absolute_colorimetric:
      Op("/Intent /AbsoluteColorimetric");
      break;
    case GState::e_relative_colorimetric:
      Op("/Intent /RelativeColorimetric");
      break;
    case GState::e_saturation:
      Op("/Intent /Saturation");
      break;
    case GState::e_perceptual:
      Op("/Intent /Perceptual");
      break;
    default:
      break;
  }
  // Ends the number after /BPC when nothing followed it. The branches above have closed their own
  // entries with a line end.
  if (!delimited) Op("");
  // The line end that Op adds is the single white space that has to part ID from the data.
  Op("ID");
  const UInt8* data = element.GetImageData();
  const Int32 size = element.GetImageDataSize();
  // The bytes go in as the element gives them, and no filter key is written for them above.
  if (data && size > 0) m_out->WriteBuffer(data, static_cast<UInt32>(size));
  Op("");
  Op("EI");
}

void ElementWriterImpl::WriteMarkedContent(const Element& element, bool begin) {
  SDF::Obj* tag = element.GetMCTag();
  if (tag) {
    tag->Write(*m_out, nullptr);
  } else {
    Raw("/null");
  }
  // With properties the operators are BDC and DP, without them BMC and MP. Properties of a
  // document are named through the resources; those without one are written inline, which works
  // only for direct values.
  SDF::Obj* props = element.GetMCPropertyDict();
  if (props) {
    Space();
    if (props->GetDoc()) {
      Name(AddResource("Properties", "Pr", props));
    } else {
      props->Write(*m_out, nullptr);
    }
    Op(begin ? " BDC" : " DP");
  } else {
    Op(begin ? " BMC" : " MP");
  }
}

// ---- Graphics-state changes ----

void ElementWriterImpl::WriteGStateChanges(Element& element) {
  const GState* state = element.GetGState();
  if (!state) return;
  // Set for builder and shadow elements, whose running state goes on to the next element. Once the
  // transform is written as a cm it is reset there, or it would be applied a second time. For any
  // other element it stays null and the state is only read.
  GState* mutable_state = nullptr;
  if (auto* builder = dynamic_cast<ElementBuilderImpl*>(&element)) {
    mutable_state = &builder->CurrentGState();
  } else if (auto* shadow = dynamic_cast<ShadowElement*>(&element)) {
    mutable_state = &shadow->EditGState();
    state = mutable_state;
  }
  WriteGStateChanges(element, *state, true, mutable_state);
}

void ElementWriterImpl::EnsureExtGState() {
  // Each branch that needs an ExtGState entry calls this first, so several changes in one
  // comparison share one dictionary and one gs operator, and no dictionary is made when none is
  // needed.
  if (mp_pending_gs) return;
  FlushText();
  if (mp_spare_gs) {
    mp_pending_gs = mp_spare_gs;
    mp_spare_gs = nullptr;
    // No content uses the spare, since an equal dictionary was found in its place. It is emptied
    // and filled again, so repeated states do not leave an unused object each in the document.
    while (mp_pending_gs->DictBegin() != mp_pending_gs->DictEnd()) {
      mp_pending_gs->Erase(mp_pending_gs->DictBegin());
    }
  } else {
    mp_pending_gs = m_doc->CreateIndirectDict();
  }
}

void ElementWriterImpl::RegisterExtGState(SDF::Obj* dict) { ShareExtGState(dict); }

SDF::Obj* ElementWriterImpl::ShareExtGState(SDF::Obj* dict) {
  SDF::Obj* direct = dict->GetDirect(true);
  // A reference to a freed or broken object is nothing to share.
  if (!SDF::Obj::IsDict(direct)) return dict;
  // The hash only narrows the search. Different dictionaries can share one, so the candidates are
  // compared by content, and the first equal one is returned while dict stays out of the register.
  const UInt32 key = SDF::GetHash(*direct);
  std::vector<SDF::Obj*>& list = m_extgstates[key];
  for (SDF::Obj* other : list) {
    if (other == dict) return other;
    SDF::Obj* other_direct = other->GetDirect(true);
    SDF::EqualityOptions options;
    if (other_direct && other_direct->IsEqual(direct, false, &options)) return other;
  }
  list.push_back(dict);
  return dict;
}

// Brings the written state to ns and tells whether comparing the two again would write nothing.
// Two shortcuts come first: a pair of stamps known to need nothing, then a remembered writing that
// is copied. Otherwise the values are compared in turn, and each change goes into last as well as
// into the bytes, which keeps the two in step. The transform of mutable_state is reset only when
// reset_matrix asks for it.
bool ElementWriterImpl::WriteGStateChanges(const Element& element, const GState& ns,
                                           bool reset_matrix, GState* mutable_state) {
  GState& last = *m_stack.Current();
  const Int32 type = element.GetType();
  mp_pending_gs = nullptr;
  const bool text_matrix = (type == Element::e_text || type == Element::e_text_new_line) && element.HasTextMatrix();
  // The element's state and the written one were compared before, as their
  // stamps tell (one of the two pairs remembered), and needed nothing
  // written: every answer below is theirs
  // alone, so none would write anything now. Only the text matrix is the
  // element's own; a matrix the marks left takes the long way.
  const bool no_marks_matrix = !m_marks_moved;
  const UInt64 state_stamp = ns.GetStamp();
  const UInt64 last_stamp = last.GetStamp();
  const bool first_pair = state_stamp == m_quiet[0].state && last_stamp == m_quiet[0].written;
  if ((first_pair || (state_stamp == m_quiet[1].state && last_stamp == m_quiet[1].written)) && no_marks_matrix) {
    m_quiet_last = first_pair ? 0 : 1;
    if (text_matrix) {
      // Waiting strings belong to the old text matrix and go out first. Without a new matrix
      // nothing is flushed, so the element's string can still join them.
      FlushText();
      m_text_matrix = element.GetTextMatrix();
      Matrix(m_text_matrix);
      Op(" Tm");
    }
    if (reset_matrix && mutable_state) mutable_state->ResetTransform();
    return true;
  }
  // The same state compared with the same written one as the writing
  // remembered: the same operators, the same written state after. What
  // they depend on besides is alike (nothing pending, no marks matrix, no
  // name made, no ExtGState), and the text matrix is written in its place.
  const bool plain = m_run_count == 0 && no_marks_matrix;
  if (plain && mp_writing && last_stamp == mp_writing->before && text_matrix == mp_writing->text_matrix &&
      SameForWriting(ns, mp_writing->state)) {
    const StateWriting& w = *mp_writing;
    // The remembered bytes are split where the text matrix stood, so a line at another position
    // uses the same operators around its own matrix.
    if (!w.head.empty()) m_out->WriteBuffer(w.head.data(), static_cast<UInt32>(w.head.size()));
    if (text_matrix) {
      m_text_matrix = element.GetTextMatrix();
      Matrix(m_text_matrix);
      Op(" Tm");
    }
    if (!w.tail.empty()) m_out->WriteBuffer(w.tail.data(), static_cast<UInt32>(w.tail.size()));
    // Has to go with the bytes just copied: they set exactly the values of this state, and the
    // comparison below and the next element rely on it.
    last = w.after;
    if (reset_matrix && mutable_state) mutable_state->ResetTransform();
    if (w.settled) NoteQuiet(ns.GetStamp(), last.GetStamp());
    return w.settled;
  }
  // A line's text first after its save is remembered when it looks like
  // the line's before it (lines that each write a state of their own, word
  // spacing set line by line, would each pay for copying two states).
  bool record = false;
  if (plain && type == Element::e_text && last_stamp == m_save_stamp && ns.GetLocalTransform().IsIdentity()) {
    // The look is noted even when it does not match, so a recording starts with the second of two
    // similar lines in a row.
    const LineLook look = LookOf(ns);
    record = look == m_line_look;
    m_line_look = look;
  }
  // Where this call's bytes begin, read before any of them is written, so that they can be cut out
  // of the buffer at the end.
  const UInt64 record_from = record ? WrittenSize() : 0;
  UInt64 matrix_from = 0, matrix_to = 0;
  const UInt64 names_before = m_names_made, gs_before = m_gs_written;
  const UInt64 marks_before = m_state_marks;
  const UInt64 written_before = last.GetStamp();
  UInt64 text_matrix_marks = 0;
  auto changed = [&](Int32 id, bool differs) {
    // A value is due when it differs, or when the element set it and the written state never did:
    // a word spacing set to 0 explicitly is written once as 0 Tw even though 0 is the default. The
    // setter then lists it in last, and it is not due again.
    return differs || (ns.IsChanged(id) && !last.IsChanged(id));
  };
  auto put_or_default = [&](const char* key, SDF::Obj* value) {
    // A null function or halftone is written as the name Default, because leaving the key out
    // would keep whatever was set before.
    if (value) {
      mp_pending_gs->PutClone(key, value);
    } else {
      mp_pending_gs->PutName(key, "Default");
    }
  };

  // The matrix the marks left is now part of local and is cleared at once, or the next element
  // would get it again. It stands first in the product because it was set before the element's
  // own.
  Common::Matrix2D local = m_marks_transform * ns.GetLocalTransform();
  m_marks_transform = Common::Matrix2D();
  m_marks_moved = false;

  if (changed(GState::e_blend_mode, ns.GetBlendMode() != last.GetBlendMode())) {
    EnsureExtGState();
    last.SetBlendMode(ns.GetBlendMode());
    const Int32 mode = ns.GetBlendMode();
    mp_pending_gs->PutName("BM", mode >= 0 && mode <= 16 ? kBlendNames[mode] : "Normal");
  }
  // The same mask set again under another matrix lies elsewhere: it is
  // set anew there.
  const bool mask_moved = ns.GetSoftMask() && ns.GetSoftMask() == last.GetSoftMask() &&
                          !ns.GetSoftMaskTransform().IsZero() && !last.GetSoftMaskTransform().IsZero() &&
                          ns.GetSoftMaskTransform() != last.GetSoftMaskTransform();
  if (changed(GState::e_soft_mask, ns.GetSoftMask() != last.GetSoftMask() || mask_moved)) {
    EnsureExtGState();
    SDF::Obj* mask = ns.GetSoftMask();
    const Common::Matrix2D& s = ns.GetSoftMaskTransform();
    if (mask && !s.IsZero()) {
      // The mask is installed under the CTM in force when it was selected.
      const Common::Matrix2D m = local * element.GetCTM().Inverse() * s;
      if (!m.IsIdentity()) {
        FlushText();
        Matrix(m);
        Op(" cm");
        last.Concat(m);
        // What the extra cm has already done is taken out of local. With plain shifts, a local of
        // 10 and a matrix m of 4 leave 6 for the cm written further down, so the element ends up
        // where it would have been without the mask.
        local = m.Inverse() * local;
      }
    }
    last.SetSoftMask(mask);
    last.SetSoftMaskTransform(s);
    if (mask) {
      mp_pending_gs->PutClone("SMask", mask);
    } else {
      mp_pending_gs->PutName("SMask", "None");
    }
  }
  if (changed(GState::e_fill_opacity, ns.GetFillOpacity() != last.GetFillOpacity())) {
    EnsureExtGState();
    last.SetFillOpacity(ns.GetFillOpacity());
    mp_pending_gs->PutNumber("ca", ns.GetFillOpacity());
  }
  if (changed(GState::e_stroke_opacity, ns.GetStrokeOpacity() != last.GetStrokeOpacity())) {
    EnsureExtGState();
    last.SetStrokeOpacity(ns.GetStrokeOpacity());
    mp_pending_gs->PutNumber("CA", ns.GetStrokeOpacity());
  }
  if (changed(GState::e_alpha_is_shape, ns.GetAISFlag() != last.GetAISFlag())) {
    EnsureExtGState();
    last.SetAISFlag(ns.GetAISFlag());
    mp_pending_gs->PutBool("AIS", ns.GetAISFlag());
  }
  // The two flags go out together, because OP without op would set the flag for filling as well.
  if (changed(GState::e_stroke_overprint, ns.GetStrokeOverprint() != last.GetStrokeOverprint()) ||
      changed(GState::e_fill_overprint, ns.GetFillOverprint() != last.GetFillOverprint())) {
    EnsureExtGState();
    last.SetStrokeOverprint(ns.GetStrokeOverprint());
    last.SetFillOverprint(ns.GetFillOverprint());
    mp_pending_gs->PutBool("OP", ns.GetStrokeOverprint());
    mp_pending_gs->PutBool("op", ns.GetFillOverprint());
  }
  if (changed(GState::e_overprint_mode, ns.GetOverprintMode() != last.GetOverprintMode())) {
    EnsureExtGState();
    last.SetOverprintMode(ns.GetOverprintMode());
    mp_pending_gs->PutNumber("OPM", ns.GetOverprintMode());
  }
  if (changed(GState::e_auto_stroke_adjust,
              ns.GetAutoStrokeAdjust() != last.GetAutoStrokeAdjust())) {
    EnsureExtGState();
    last.SetAutoStrokeAdjust(ns.GetAutoStrokeAdjust());
    mp_pending_gs->PutBool("SA", ns.GetAutoStrokeAdjust());
  }
  if (changed(GState::e_smoothness,
              ns.GetSmoothnessTolerance() != last.GetSmoothnessTolerance())) {
    EnsureExtGState();
    last.SetSmoothnessTolerance(ns.GetSmoothnessTolerance());
    mp_pending_gs->PutNumber("SM", ns.GetSmoothnessTolerance());
  }
  if (changed(GState::e_transfer_funct, ns.GetTransferFunct() != last.GetTransferFunct())) {
    EnsureExtGState();
    last.SetTransferFunct(ns.GetTransferFunct());
    put_or_default("TR2", ns.GetTransferFunct());
  }
  if (changed(GState::e_black_gen_funct, ns.GetBlackGenFunct() != last.GetBlackGenFunct())) {
    EnsureExtGState();
    last.SetBlackGenFunct(ns.GetBlackGenFunct());
    put_or_default("BG2", ns.GetBlackGenFunct());
  }
  if (changed(GState::e_ucr_funct, ns.GetUCRFunct() != last.GetUCRFunct())) {
    EnsureExtGState();
    last.SetUCRFunct(ns.GetUCRFunct());
    put_or_default("UCR2", ns.GetUCRFunct());
  }
  if (changed(GState::e_halftone, ns.GetHalftone() != last.GetHalftone())) {
    EnsureExtGState();
    last.SetHalftone(ns.GetHalftone());
    put_or_default("HT", ns.GetHalftone());
  }
  if (changed(GState::e_text_knockout, ns.IsTextKnockout() != last.IsTextKnockout())) {
    EnsureExtGState();
    last.SetTextKnockout(ns.IsTextKnockout());
    mp_pending_gs->PutBool("TK", ns.IsTextKnockout());
  }

  if (mp_pending_gs) {
    // If an equal dictionary is registered, that one is named in the content, and the one just
    // filled becomes the spare for the next change.
    SDF::Obj* shared = ShareExtGState(mp_pending_gs);
    if (shared != mp_pending_gs) mp_spare_gs = mp_pending_gs;
    // Keeps this call from being remembered for replay, as the comparison at the end sees the
    // count moved.
    ++m_gs_written;
    m_last_gs_name = AddResource("ExtGState", "G", shared);
    Name(m_last_gs_name);
    Op(" gs");
    mp_pending_gs = nullptr;
  }

  // cm multiplies onto the matrix in force, so only the element's relative transform is written,
  // and last takes the same product.
  if (local != Common::Matrix2D()) {
    FlushText();
    last.Concat(local);
    Matrix(local);
    Op(" cm");
  }
  if (reset_matrix && mutable_state) mutable_state->ResetTransform();

  if (changed(GState::e_rendering_intent, ns.GetRenderingIntent() != last.GetRenderingIntent())) {
    FlushText();
    last.SetRenderingIntent(ns.GetRenderingIntent());
    switch (ns.GetRenderingIntent()) {
      case GState::e_absolute_colorimetric:
        Op("/AbsoluteColorimetric ri");
        break;
      case GState::e_saturation:
        Op("/Saturation ri");
        break;
      case GState::e_perceptual:
        Op("/Perceptual ri");
        break;
      // An intent outside the named ones is written as relative colorimetric, the default in PDF.
      default:
        Op("/RelativeColorimetric ri");
        break;
    }
  }

  WriteColor(ns, true);
  WriteColor(ns, false);

  if (changed(GState::e_flatness, ns.GetFlatness() != last.GetFlatness())) {
    FlushText();
    last.SetFlatness(ns.GetFlatness());
    Num(ns.GetFlatness());
    Op(" i");
  }
  if (changed(GState::e_line_cap, ns.GetLineCap() != last.GetLineCap())) {
    FlushText();
    last.SetLineCap(ns.GetLineCap());
    m_out->WriteInt(ns.GetLineCap());
    Op(" J");
  }
  if (changed(GState::e_line_join, ns.GetLineJoin() != last.GetLineJoin())) {
    FlushText();
    last.SetLineJoin(ns.GetLineJoin());
    m_out->WriteInt(ns.GetLineJoin());
    Op(" j");
  }
  if (changed(GState::e_line_width, ns.GetLineWidth() != last.GetLineWidth())) {
    FlushText();
    last.SetLineWidth(ns.GetLineWidth());
    Num(ns.GetLineWidth());
    Op(" w");
  }
  if (changed(GState::e_miter_limit, ns.GetMiterLimit() != last.GetMiterLimit())) {
    FlushText();
    last.SetMiterLimit(ns.GetMiterLimit());
    Num(ns.GetMiterLimit());
    Op(" M");
  }
  // Dashes and phase share one operator, so a change in either writes both: dashes 3 and 2 with
  // phase 0 give [3 2 ] 0 d.
  if (changed(GState::e_dash_pattern, ns.GetDashes() != last.GetDashes() ||
                                          ns.GetPhase() != last.GetPhase())) {
    FlushText();
    last.SetDashPattern(ns.GetDashes(), ns.GetPhase());
    m_out->WriteUChar('[');
    for (double d : ns.GetDashes()) {
      Num(d);
      Space();
    }
    Raw("] ");
    Num(ns.GetPhase());
    Op(" d");
  }
  if (changed(GState::e_glyph_metrics, ns.GetGlyphMetrics() != last.GetGlyphMetrics())) {
    const std::vector<double>& metrics = ns.GetGlyphMetrics();
    // Two numbers give a glyph's advance, and six add its bounding box. Any other count writes
    // nothing and leaves last as it was.
    if (metrics.size() == 2 || metrics.size() == 6) {
      FlushText();
      last.SetGlyphMetrics(metrics);
      for (double v : metrics) {
        Num(v);
        Space();
      }
      Op(metrics.size() == 2 ? "d0" : "d1");
    }
  }
  if (text_matrix) {
    const UInt64 marks = m_state_marks;
    FlushText();
    // The two offsets taken around the matrix let a recording leave out the matrix, the one part
    // that differs from line to line.
    if (record) matrix_from = WrittenSize();
    m_text_matrix = element.GetTextMatrix();
    Matrix(m_text_matrix);
    Op(" Tm");
    if (record) matrix_to = WrittenSize();
    // The marks of the matrix are counted apart, so the test at the end can still tell that
    // nothing else was written.
    text_matrix_marks = m_state_marks - marks;
  }
  if (changed(GState::e_char_spacing, ns.GetCharSpacing() != last.GetCharSpacing())) {
    FlushText();
    last.SetCharSpacing(ns.GetCharSpacing());
    Num(ns.GetCharSpacing());
    Op(" Tc");
  }
  if (changed(GState::e_word_spacing, ns.GetWordSpacing() != last.GetWordSpacing())) {
    FlushText();
    last.SetWordSpacing(ns.GetWordSpacing());
    Num(ns.GetWordSpacing());
    Op(" Tw");
  }
  if (changed(GState::e_horizontal_scale,
              ns.GetHorizontalScale() != last.GetHorizontalScale())) {
    FlushText();
    last.SetHorizontalScale(ns.GetHorizontalScale());
    Num(ns.GetHorizontalScale());
    Op(" Tz");
  }
  if (changed(GState::e_leading, ns.GetLeading() != last.GetLeading())) {
    FlushText();
    last.SetLeading(ns.GetLeading());
    Num(ns.GetLeading());
    Op(" TL");
  }
  const bool font_differs = ns.GetFont().GetImpl() != last.GetFont().GetImpl() ||
                            ns.GetFontDict() != last.GetFontDict();
  // Font and size share the Tf operator, so a change in either writes both. Without a font
  // dictionary there is nothing to name: no operator is written, and last keeps its font, so the
  // change stays due.
  if ((changed(GState::e_font, font_differs) ||
       changed(GState::e_font_size, ns.GetFontSize() != last.GetFontSize())) &&
      ns.GetFontDict()) {
    FlushText();
    last.SetFont(ns.GetFont(), ns.GetFontDict(), ns.GetFontSize());
    Name(AddResource("Font", "F", ns.GetFontDict()));
    Space();
    Num(ns.GetFontSize());
    Op(" Tf");
  }
  if (changed(GState::e_text_render_mode, ns.GetTextRenderMode() != last.GetTextRenderMode())) {
    FlushText();
    last.SetTextRenderMode(ns.GetTextRenderMode());
    m_out->WriteInt(ns.GetTextRenderMode());
    Op(" Tr");
  }
  if (changed(GState::e_text_rise, ns.GetTextRise() != last.GetTextRise())) {
    FlushText();
    last.SetTextRise(ns.GetTextRise());
    Num(ns.GetTextRise());
    Op(" Ts");
  }
  // Nothing written but the text matrix, and the written state as it was.
  if (no_marks_matrix && m_state_marks - marks_before == text_matrix_marks && last.GetStamp() == written_before) {
    NoteQuiet(ns.GetStamp(), written_before);
    return true;
  }
  // Changes written: the pair is known as quiet now where the written state
  // took them as they stand, as the comparison just after would find.
  const bool settled = WrittenAsItStands(ns, last);
  if (settled) NoteQuiet(ns.GetStamp(), last.GetStamp());
  // A call that made a resource name or wrote an ExtGState is not remembered. A replay copies
  // bytes only and would not repeat that work.
  if (record && m_names_made == names_before && m_gs_written == gs_before) {
    if (!mp_writing) mp_writing = std::make_unique<StateWriting>();
    StateWriting& w = *mp_writing;
    const UInt64 record_to = WrittenSize();
    const char* bytes = reinterpret_cast<const char*>(m_buffer->GetBuffer());
    // With record_from 100, matrix_from 112, matrix_to 140 and record_to 151, head gets the 12
    // bytes before the matrix and tail the 11 after it. Without a text matrix, head gets all 51.
    const UInt64 head_to = text_matrix ? matrix_from : record_to;
    w.head.assign(bytes + record_from, bytes + head_to);
    if (text_matrix) {
      w.tail.assign(bytes + matrix_to, bytes + record_to);
    } else {
      w.tail.clear();
    }
    // The stamp from before any setter ran. A replay is allowed only onto a written state that
    // carries it, because the bytes hold differences and not a full state.
    w.before = written_before;
    w.text_matrix = text_matrix;
    w.settled = settled;
    w.state = ns;
    w.after = last;
  }
  return settled;
}

UInt64 ElementWriterImpl::WrittenSize() {
  // Bytes the writer still holds have to reach the buffer first, or the offsets taken from its
  // size would be too small.
  m_out->Commit();
  return m_buffer->GetWrittenSize();
}

namespace {

// Stricter than a comparison of numbers: 0 and -0 differ, as their texts may, and a NaN equals one
// with the same bits.
bool SameBits(double a, double b) { return std::bit_cast<UInt64>(a) == std::bit_cast<UInt64>(b); }

bool SameBits(const Common::Matrix2D& a, const Common::Matrix2D& b) {
  return SameBits(a.a, b.a) && SameBits(a.b, b.b) && SameBits(a.c, b.c) && SameBits(a.d, b.d) &&
         SameBits(a.h, b.h) && SameBits(a.v, b.v);
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // Empty vectors are settled by their sizes, since their data pointers may be null and memcmp
  // must not be given those.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace

ElementWriterImpl::LineLook ElementWriterImpl::LookOf(const GState& s) {
  // A cheap summary of the state that only decides whether a recording is worth making. It need
  // not be complete: SameForWriting compares the states in full before any bytes are replayed.
  const ContentColor& fill = s.GetFillColor();
  return {std::bit_cast<UInt64>(s.GetWordSpacing()), std::bit_cast<UInt64>(s.GetCharSpacing()),
          std::bit_cast<UInt64>(s.GetFontSize()),    std::bit_cast<UInt64>(fill.Get(0)),
          std::bit_cast<UInt64>(fill.Get(1)),        std::bit_cast<UInt64>(fill.Get(2)),
          reinterpret_cast<UInt64>(s.GetFontDict())};
}

namespace {

bool SameSideForWriting(const GState::ColorSide& a, const GState::ColorSide& b) {
  if (a.m_space.GetImpl() != b.m_space.GetImpl() || a.mp_space_obj != b.mp_space_obj ||
      a.m_space_holder != b.m_space_holder || a.m_family != b.m_family || a.m_comps != b.m_comps ||
      a.m_pattern.mp_pattern != b.m_pattern.mp_pattern || a.m_pattern.m_tag != b.m_pattern.m_tag) {
    return false;
  }
  const Int32 n = a.m_color.GetNumComps();
  // The counts are compared first, so memcmp reads no further than both colours go.
  return n == b.m_color.GetNumComps() &&
         std::memcmp(a.m_color.Data(), b.m_color.Data(), static_cast<size_t>(n) * sizeof(double)) == 0;
}

}  // namespace

// Every value WriteGStateChanges, WriteColor and WrittenAsItStands read of
// the element's state (a value added there is added here). The CTM is read
// only for a soft mask, which writes an ExtGState: such a writing is not
// remembered.
bool ElementWriterImpl::SameForWriting(const GState& a, const GState& b) {
  // The change flags matter as much as the values, because a value can be due for its flag alone.
  // They are compared as one block, one byte for each id up to and including e_null.
  if (std::memcmp(a.GetChangeBytes(), b.GetChangeBytes(), GState::e_null + 1) != 0) return false;
  const double values[][2] = {{a.GetFillOpacity(), b.GetFillOpacity()},
                              {a.GetStrokeOpacity(), b.GetStrokeOpacity()},
                              {a.GetSmoothnessTolerance(), b.GetSmoothnessTolerance()},
                              {a.GetFlatness(), b.GetFlatness()},
                              {a.GetLineWidth(), b.GetLineWidth()},
                              {a.GetMiterLimit(), b.GetMiterLimit()},
                              {a.GetPhase(), b.GetPhase()},
                              {a.GetCharSpacing(), b.GetCharSpacing()},
                              {a.GetWordSpacing(), b.GetWordSpacing()},
                              {a.GetHorizontalScale(), b.GetHorizontalScale()},
                              {a.GetLeading(), b.GetLeading()},
                              {a.GetFontSize(), b.GetFontSize()},
                              {a.GetTextRise(), b.GetTextRise()}};
  for (const auto& v : values) {
    if (!SameBits(v[0], v[1])) return false;
  }
  const Int32 numbers[][2] = {{a.GetBlendMode(), b.GetBlendMode()},
                              {a.GetOverprintMode(), b.GetOverprintMode()},
                              {a.GetRenderingIntent(), b.GetRenderingIntent()},
                              {a.GetLineCap(), b.GetLineCap()},
                              {a.GetLineJoin(), b.GetLineJoin()},
                              {a.GetTextRenderMode(), b.GetTextRenderMode()},
                              {a.GetAISFlag(), b.GetAISFlag()},
                              {a.GetStrokeOverprint(), b.GetStrokeOverprint()},
                              {a.GetFillOverprint(), b.GetFillOverprint()},
                              {a.GetAutoStrokeAdjust(), b.GetAutoStrokeAdjust()},
                              {a.IsTextKnockout(), b.IsTextKnockout()},
                              {a.IsColorLocked(), b.IsColorLocked()}};
  for (const auto& n : numbers) {
    if (n[0] != n[1]) return false;
  }
  // Objects are compared by address. An equal dictionary at another address only misses the
  // shortcut and takes the long way.
  const SDF::Obj* objects[][2] = {{a.GetSoftMask(), b.GetSoftMask()},
                                  {a.GetTransferFunct(), b.GetTransferFunct()},
                                  {a.GetBlackGenFunct(), b.GetBlackGenFunct()},
                                  {a.GetUCRFunct(), b.GetUCRFunct()},
                                  {a.GetHalftone(), b.GetHalftone()},
                                  {a.GetFontDict(), b.GetFontDict()}};
  for (const auto& o : objects) {
    if (o[0] != o[1]) return false;
  }
  return a.GetFont().GetImpl() == b.GetFont().GetImpl() && SameBits(a.GetSoftMaskTransform(), b.GetSoftMaskTransform()) &&
         SameBits(a.GetLocalTransform(), b.GetLocalTransform()) && SameBits(a.GetDashes(), b.GetDashes()) &&
         SameBits(a.GetGlyphMetrics(), b.GetGlyphMetrics()) && SameSideForWriting(a.GetStroke(), b.GetStroke()) &&
         SameSideForWriting(a.GetFill(), b.GetFill());
}

void ElementWriterImpl::NoteQuiet(UInt64 state, UInt64 written) noexcept {
  for (UInt8 i = 0; i < 2; ++i) {
    if (m_quiet[i].state == state && m_quiet[i].written == written) {
      m_quiet_last = i;
      return;
    }
  }
  // The pair used last stays and the other is overwritten: after slot 0 was used, a new pair goes
  // into slot 1. Text that alternates between two states thus keeps both known.
  m_quiet_last ^= 1;
  m_quiet[m_quiet_last] = {state, written};
}

// Every branch above that writes a change sets the written state's value
// to the element's, bit for bit, through a setter that lists it as changed;
// a branch that writes nothing changes nothing, and finds the same again.
// A comparison right after then writes nothing, but where
// - the element's own transform is other than the identity: it is not reset
//   here, and would be concatenated again;
// - a value does not equal itself (NaN): it differs every time;
// - a setter refused the value: a colour or intent under a colour lock, or
//   a soft mask it finds invalid (a dash pattern it refuses no state holds:
//   the element's went through the same setter);
// - the font size is listed as changed, which no setter lists.
// Those are checked here; the state is not compared again.
bool ElementWriterImpl::WrittenAsItStands(const GState& ns, const GState& last) {
  if (ns.GetLocalTransform() != Common::Matrix2D()) return false;
  if (last.IsColorLocked() || last.GetSoftMask() != ns.GetSoftMask()) return false;
  if (ns.IsChanged(GState::e_font_size) && !last.IsChanged(GState::e_font_size)) return false;
  // v - v is 0 for a finite value and NaN for any other (an infinity, which
  // would settle, is taken as one too): one sum tells them all.
  const Common::Matrix2D& mask = ns.GetSoftMaskTransform();
  const double values[] = {ns.GetFillOpacity(),  ns.GetStrokeOpacity(), ns.GetSmoothnessTolerance(),
                           ns.GetFlatness(),     ns.GetLineWidth(),     ns.GetMiterLimit(),
                           ns.GetPhase(),        ns.GetCharSpacing(),   ns.GetWordSpacing(),
                           ns.GetHorizontalScale(), ns.GetLeading(),    ns.GetFontSize(),
                           ns.GetTextRise(),     mask.a, mask.b, mask.c, mask.d, mask.h, mask.v};
  // A value of 3 adds 3 - 3 = 0. A NaN in the sum cannot be cancelled by later terms, and the
  // final comparison with 0 is then false.
  double probe = 0;
  for (double v : values) probe += v - v;
  for (double v : ns.GetGlyphMetrics()) probe += v - v;
  for (const ContentColor* color : {&ns.GetStrokeColor(), &ns.GetFillColor()}) {
    for (Int32 i = 0; i < color->GetNumComps(); ++i) probe += color->Data()[i] - color->Data()[i];
  }
  return probe == 0;
}

// Writes the operator that sets a device space and its colour in one step: red as 1, 0, 0 for
// filling gives 1 0 0 rg. For any other family it writes nothing and answers false, so the caller
// goes on with the general operators.
bool ElementWriterImpl::WriteDeviceColor(const GState::ColorSide& side, bool stroke) {
  const char* op = nullptr;
  Int32 n = 0;
  switch (side.m_family) {
    case ColorSpace::kDeviceGray:
      op = stroke ? " G" : " g";
      n = 1;
      break;
    case ColorSpace::kDeviceRGB:
      op = stroke ? " RG" : " rg";
      n = 3;
      break;
    case ColorSpace::kDeviceCMYK:
      op = stroke ? " K" : " k";
      n = 4;
      break;
    default:
      return false;
  }
  for (Int32 i = 0; i < n; ++i) {
    if (i) Space();
    Num(side.m_color.Get(i));
  }
  Op(op);
  return true;
}

// Handles one side, stroke or fill, in the order space, colour, pattern. The side of last is
// updated through the two helpers below right where the operators are written, so that the next
// comparison sees what the bytes have set.
void ElementWriterImpl::WriteColor(const GState& ns, bool stroke) {
  GState& last = *m_stack.Current();
  const GState::ColorSide& side = stroke ? ns.GetStroke() : ns.GetFill();
  const GState::ColorSide& old = stroke ? last.GetStroke() : last.GetFill();
  const Int32 cs_id = stroke ? GState::e_stroke_cs : GState::e_fill_cs;
  const Int32 color_id = stroke ? GState::e_stroke_color : GState::e_fill_color;
  auto set_space = [&]() {
    if (stroke) {
      last.SetStrokeColorSpace(side, false);
    } else {
      last.SetFillColorSpace(side, false);
    }
  };
  auto set_color = [&](bool with_pattern) {
    if (with_pattern) {
      if (stroke) {
        last.SetStrokeColor(side.m_pattern, side.m_color);
      } else {
        last.SetFillColor(side.m_pattern, side.m_color);
      }
    } else if (stroke) {
      last.SetStrokeColor(side.m_color);
    } else {
      last.SetFillColor(side.m_color);
    }
  };

  bool space_written = false;
  // As with the other values, a space that the element set explicitly is written once even if it
  // equals the one in force.
  if (!SameSpace(side, old) || (ns.IsChanged(cs_id) && !last.IsChanged(cs_id))) {
    FlushText();
    set_space();
    space_written = true;
    if (side.m_family == ColorSpace::kDeviceGray || side.m_family == ColorSpace::kDeviceRGB ||
        side.m_family == ColorSpace::kDeviceCMYK) {
      // The device operators choose the space along with the colour, so both are noted together
      // and no CS or cs is written.
      set_color(false);
      WriteDeviceColor(side, stroke);
      return;
    }
    SDF::Obj* cs = side.mp_space_obj ? side.mp_space_obj : side.m_space.GetSDFObj();
    const bool pattern_name = SDF::Obj::IsName(cs) && std::strcmp(cs->GetName(), "Pattern") == 0;
    // The bare pattern space is a name the operator takes directly. One with a base space is an
    // array and has to go through the resources.
    if (side.m_family == ColorSpace::kPattern && (!cs || pattern_name)) {
      Op(stroke ? "/Pattern CS" : "/Pattern cs");
    } else if (cs) {
      Name(AddResource("ColorSpace", "CS", cs));
      Op(stroke ? " CS" : " cs");
    }
  }
  // Refers to last as it stands after a change of space, not to a copy. A new space also resets
  // the colour to its initial value in a viewer, which is why space_written forces the colour out
  // even when the numbers agree.
  const GState::ColorSide& now = stroke ? last.GetStroke() : last.GetFill();
  const Int32 n = side.m_family == ColorSpace::kPattern ? 0 : side.m_comps;
  if (n > 0) {
    if (space_written || !SameColor(side.m_color, now.m_color, n) ||
        (ns.IsChanged(color_id) && !last.IsChanged(color_id))) {
      FlushText();
      set_color(false);
      // Reached with a device family when the space stayed and only the colour changed.
      if (WriteDeviceColor(side, stroke)) return;
      for (Int32 i = 0; i < n; ++i) {
        Num(side.m_color.Get(i));
        Space();
      }
      Op(stroke ? "SCN" : "scn");
    }
    return;
  }
  SDF::Obj* pattern = side.m_pattern.mp_pattern;
  if (!pattern) return;
  // The pattern may be at hand as the reference on one side and as its value on the other, so both
  // are brought to one form before they are compared.
  const bool to_write = space_written || Canonical(pattern) != Canonical(now.m_pattern.mp_pattern) ||
                        (ns.IsChanged(color_id) && !last.IsChanged(color_id));
  SDF::Obj* paint = pattern->FindObj("PaintType");
  SDF::Obj* kind = pattern->FindObj("PatternType");
  // A tiling pattern, type 1, with paint type 2 describes only a shape, and the colour has to come
  // with the operator.
  const bool uncoloured = SDF::Obj::IsNumber(kind) && kind->GetNumber() == 1 &&
                          SDF::Obj::IsNumber(paint) && paint->GetNumber() == 2;
  if (uncoloured) {
    SDF::Obj* space = side.mp_space_obj;
    // The base space is the second entry of the pattern space's array: with [/Pattern /DeviceRGB]
    // three numbers go before the pattern's name.
    SDF::Obj* base = SDF::Obj::IsArray(space) && space->Size() >= 2 ? space->GetAt(1) : nullptr;
    // An uncoloured pattern needs the colour of its base space: without a
    // base there is nothing to paint it with.
    if (!base) return;
    Int32 comps = GetColorSpaceComponentCount(base);
    if (comps < 0) comps = 0;
    // The same pattern in another colour still has to be written, so the components are compared
    // as well.
    if (!to_write && SameColor(side.m_color, now.m_color, comps)) return;
    FlushText();
    for (Int32 i = 0; i < comps; ++i) {
      Num(side.m_color.Get(i));
      Space();
    }
    set_color(true);
    Name(AddResource("Pattern", "PT", pattern));
    Op(stroke ? " SCN" : " scn");
    return;
  }
  if (!to_write) return;
  FlushText();
  set_color(true);
  Name(AddResource("Pattern", "PT", pattern));
  Op(stroke ? " SCN" : " scn");
}

// ---- End ----

SDF::Obj* ElementWriterImpl::NewStream() {
  // Flushed before the pointer and the size are taken, since bytes that arrive later could change
  // both.
  m_out->Flush();
  const char* data = reinterpret_cast<const char*>(m_buffer->GetBuffer());
  const UInt32 size = m_buffer->GetWrittenSize();
  std::unique_ptr<Filters::Filter> encoder;
  if (m_compress) {
    // A level outside 0 to 9 means that none was chosen, and the default for document streams is
    // used.
    const Int32 level =
        m_compress_level >= 0 && m_compress_level <= 9 ? m_compress_level : Filters::kDocumentStreamCompression;
    if (m_deflate_beside) {
      // The plain bytes and the level are handed over, and no encoder is made on this way.
      return SDF::StreamDataWriter::CreateIndirectDeflating(*m_doc, data, data ? size : 0, level);
    }
    encoder = std::make_unique<Filters::FlateEncode>(nullptr, level, 4096, false, false);
  }
  // Without a buffer an empty string with size 0 is passed, so empty content still gives a stream
  // object.
  return m_doc->CreateIndirectStream(data ? data : "", data ? size : 0, std::move(encoder));
}

// What Begin chose decides the outcome: a given stream gets the bytes as its data, content without
// a page comes back as a new stream tied to nothing, and for a page the new stream is also entered
// in its Contents. Text still waiting is written first.
SDF::Obj* ElementWriterImpl::End() {
  FlushText();
  m_out->Flush();
  SetFontsSteady(false);
  // The states it holds keep their fonts and colour spaces.
  mp_writing.reset();
  if (!m_doc) KYV_THROW("m_doc", "The writer was not begun");
  if (mp_target) {
    std::unique_ptr<Filters::Filter> encoder;
    if (m_compress) {
      encoder = std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false);
    }
    const char* data = reinterpret_cast<const char*>(m_buffer->GetBuffer());
    mp_target->SetStreamData(data ? data : "", data ? m_buffer->GetWrittenSize() : 0,
                             std::move(encoder));
    // The names written into the content are found through this entry, so the stream has to carry
    // the dictionary they were entered in.
    mp_target->Put("Resources", mp_resources);
    SDF::Obj* target = mp_target;
    mp_target = nullptr;
    return target;
  }
  if (!mp_page) {
    SDF::Obj* stream = NewStream();
    stream->Put("Resources", mp_resources);
    return stream;
  }

  SDF::Obj* page = mp_page;
  if (m_placement == e_replacement) {
    // The page keeps its former resources until now, so a replacement that is never ended leaves
    // them as they were.
    if (m_resources_held || page->FindObj("Resources") != mp_resources) {
      page->Put("Resources", mp_resources);
    }
  } else {
    // Closes the save that Begin wrote for an overlay or an underlay. A replacement began without
    // one.
    Raw(" Q ");
  }
  SDF::Obj* stream = NewStream();
  SDF::Obj* contents = page->FindObj("Contents");
  // An empty array counts as no content, so the new stream takes its place and nothing is wrapped.
  const bool has_content = SDF::Obj::IsStream(contents) ||
                           (SDF::Obj::IsArray(contents) && contents->Size() > 0);
  if (has_content && m_placement != e_replacement) {
    auto wrapper = [&](const char* text, const char* key) {
      // The length of 3 is the operator with a blank on either side, which keeps it apart from the
      // streams before and after.
      SDF::Obj* w = m_doc->CreateIndirectStream(text, 3);
      w->PutBool(key, true);
      return w;
    };
    if (SDF::Obj::IsStream(contents)) {
      // Contents refers to streams, so the array has to hold the indirect object and not the value
      // a lookup may have given.
      SDF::Obj* old = Canonical(contents);
      SDF::Obj* array = m_doc->CreateIndirectArray();
      if (m_placement == e_underlay) {
        // Painted first, the new stream lies under the old content, and its own save and restore
        // leave the state as the old content expects it.
        array->PushBack(stream);
        array->PushBack(old);
      } else {
        // The new stream follows the wrapped old one: q, old, Q, new. The restore undoes state the
        // old content left behind, and the mark on the last entry lets IsWrapped recognise the
        // array next time.
        stream->PutBool("_qQ", true);
        array->PushBack(wrapper(" q ", "_q"));
        array->PushBack(old);
        array->PushBack(wrapper(" Q ", "_Q"));
        array->PushBack(stream);
      }
      page->Put("Contents", array);
    } else if (m_placement == e_underlay) {
      contents->Insert(0, stream);
    } else {
      stream->PutBool("_qQ", true);
      // Wrapping happens once. A second overlay is just added at the end, giving q, old, Q, first,
      // second, as each overlay closes its own save.
      if (!IsWrapped(contents)) {
        contents->Insert(0, wrapper(" q ", "_q"));
        contents->PushBack(wrapper(" Q ", "_Q"));
      }
      contents->PushBack(stream);
    }
  } else {
    page->Put("Contents", stream);
  }
  mp_page = nullptr;
  return stream;
}

// Records codes of one fixed length as used by a font, without an element and without writing any
// text: 6 bytes with a code_length of 2 give three lengths of 2. A length outside 1 to 4 or an
// empty input records nothing.
void ElementWriterImpl::RecordUsedCodes(SDF::Obj* font, const UInt8* codes, Int32 bytes, Int32 code_length) {
  if (code_length < 1 || code_length > 4 || bytes <= 0) return;
  const std::vector<Int32> lengths(static_cast<size_t>(bytes / code_length), code_length);
  RecordSubstCodes(font, codes, bytes, lengths.data(), static_cast<Int32>(lengths.size()), m_subst_keys);
}

}  // namespace PDF
}  // namespace kyv
