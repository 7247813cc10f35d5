#include "PDF/ElementReaderImpl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/Filter.h"
#include "PDF/ContentColorSpace.h"
#include "PDF/DispCache/DispCache.h"
#include "PDF/DispCache/DispListBuilder.h"
#include "SDF/DispCacheIdentifier.h"
#include "PDF/Font.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/LentContent.h"
#include "PDF/OCG/VisibilityContext.h"
#include "PDF/ObjGeometry.h"
#include "PDF/Page.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamCreateDecodeFilter.h"

namespace kyv {
namespace PDF {
namespace {

// After this many failed token reads in a row the input is taken as
// unreadable (a decoder that fails at every refill) and the stream ends.
constexpr int kMaxConsecutiveReadErrors = 64;

// Encoded inline-image data longer than this is not searched for its end.
constexpr size_t kMaxInlineEncoded = 64u << 20;

const SDF::Name& CatFont() {
  static const SDF::Name n("Font");
  return n;
}
const SDF::Name& CatXObject() {
  static const SDF::Name n("XObject");
  return n;
}
const SDF::Name& CatPattern() {
  static const SDF::Name n("Pattern");
  return n;
}
const SDF::Name& CatShading() {
  static const SDF::Name n("Shading");
  return n;
}
const SDF::Name& CatProperties() {
  static const SDF::Name n("Properties");
  return n;
}
const SDF::Name& CatExtGState() {
  static const SDF::Name n("ExtGState");
  return n;
}
const SDF::Name& CatColorSpace() {
  static const SDF::Name n("ColorSpace");
  return n;
}

bool IsName(SDF::Obj* obj, const char* text) {
  return SDF::Obj::IsName(obj) && std::strcmp(obj->GetName(), text) == 0;
}

// The message alone: the common exception's what() is a multi-line report.
const char* MessageOf(const std::exception& e) {
  const auto* common = dynamic_cast<const Common::Exception*>(&e);
  return common ? common->GetMessage() : e.what();
}

// Passes an input through and keeps a copy of every byte consumed from it:
// the raw bytes an inline image takes from a content stream being recorded.
class TapFilter : public Filters::Filter {
public:
  TapFilter(Filters::Filter* inner, std::vector<UInt8>& tape) : mp_inner(inner), m_tape(tape) {}
  const char* GetName() const override { return "TapFlt"; }
  UChar* Begin() override { return mp_inner->Begin(); }
  UInt32 Size() override { return mp_inner->Size(); }
  void Consume(UInt64 n) override {
    if (n == 0) return;
    const UChar* window = mp_inner->Begin();
    m_tape.insert(m_tape.end(), window, window + n);
    mp_inner->Consume(n);
  }
  UInt64 Count() const override { return mp_inner->Count(); }
  UInt64 SetCount(UInt64 count) override { return mp_inner->SetCount(count); }
  void Flush() override {}
  bool IsInputFilter() const override { return true; }
  UInt32 Process() override { return 0; }

private:
  Filters::Filter* mp_inner;
  std::vector<UInt8>& m_tape;
};

template <typename T>
void Put(std::vector<UInt8>& out, T value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

template <typename T>
T Get(const UInt8* data, size_t& pos) {
  T value;
  std::memcpy(&value, data + pos, sizeof(T));
  pos += sizeof(T);
  return value;
}

// A tape's own operand kind, never found in a display list: the text array
// or string of a text-showing operator as the fast lexer read it, with no
// object made of it (u32 piece count, u32 byte count, u32 length of the
// pieces, the pieces each with its kind, the strings' bytes).
constexpr UInt8 kTapeTextPieces = 0x40;
// The pieces' own kinds: a number that is a 16-bit integer (i16), any other
// number (double), a string whose bytes follow the last string's (u8
// size), any other string (u32 offset, u32 size).
constexpr UInt8 kTapeSmallNumber = 1;
constexpr UInt8 kTapeNumber = 2;
constexpr UInt8 kTapeShortString = 3;
constexpr UInt8 kTapeString = 4;

// A content object's name in every instance of its document.
DispKey KeyOf(const SDF::Obj* key) { return {key->GetObjNum(), key->GetGenNum()}; }

// What names `resources` in a display list's key: its own entry, or the
// entry of the object holding it directly (a page, a page-tree node), both
// of which outlive the loading and unloading of the value.
const SDF::Obj* ResourcesKey(SDF::Obj* resources) {
  if (!SDF::Obj::IsDict(resources)) return nullptr;
  if (resources->IsIndirect()) return resources;
  const SDF::Obj* entry = resources->GetIndirect();
  return entry ? entry : resources;
}

// Each replay frame reads with an identifier of its own, so that the
// segment one frame holds stays mapped while a nested frame reads another.
UInt64 NewReaderId() {
  static std::atomic<UInt64> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Whether an operand object refers to another object: the job's references
// belong to its own instance of the document.
bool HoldsReference(const SDF::Obj* obj, int depth = 0) {
  if (!obj) return false;
  if (obj->IsIndirect() || depth > 32) return true;
  if (obj->IsArray()) {
    for (UInt32 i = 0, n = obj->Size(); i < n; ++i)
      if (HoldsReference(const_cast<SDF::Obj*>(obj)->GetAt(i), depth + 1)) return true;
  } else if (obj->IsDict()) {
    SDF::Obj* dict = const_cast<SDF::Obj*>(obj);
    for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it)
      if (HoldsReference(it->second, depth + 1)) return true;
  }
  return false;
}

// Whether the object is, or holds, an object of a document (a reference,
// or the document's shared null that "null" reads as): a tape, which may
// outlive the document, keeps none.
bool HoldsDocumentObject(const SDF::Obj* obj, int depth = 0) {
  if (!obj) return false;
  if (obj->IsIndirect() || obj->IsDummy() || depth > 32) return true;
  if (obj->IsArray()) {
    for (UInt32 i = 0, n = obj->Size(); i < n; ++i)
      if (HoldsDocumentObject(const_cast<SDF::Obj*>(obj)->GetAt(static_cast<int>(i)), depth + 1)) return true;
  } else if (obj->IsDict()) {
    SDF::Obj* dict = const_cast<SDF::Obj*>(obj);
    for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it)
      if (HoldsDocumentObject(it->second, depth + 1)) return true;
  }
  return false;
}

// The tapes alive, all told: what a tape holds stays in memory while its
// page waits for the reading that replays it.
constexpr UInt64 kMaxLiveTapeBytes = UInt64(256) << 20;
constexpr UInt64 kMaxTapeBytes = UInt64(64) << 20;
std::atomic<UInt64> g_live_tape_bytes{0};

// A rough share of memory an operand object takes, for the allowance.
UInt64 TapeCharge(const SDF::Obj* obj) {
  UInt64 bytes = 64;
  if (obj->IsArray() || obj->IsDict() || obj->IsString()) bytes += 48 * UInt64(obj->Size());
  return bytes;
}

// Mixes a plain value (null, boolean, number, name, string, or an array or
// dictionary of such) into `mix`; false for anything else, a reference
// above all, whose target may change while the reference stays.
template <typename Mix>
bool MixPlainValue(const SDF::Obj* obj, Mix& mix, int depth) {
  if (!obj || depth > 8 || obj->IsIndirect() || obj->IsDummy()) return false;
  auto mix_bytes = [&mix](const UChar* data, size_t n) {
    mix(n);
    UInt64 word = 0;
    for (size_t i = 0; i < n; ++i) {
      word = (word << 8) | data[i];
      if (i % 8 == 7) {
        mix(word);
        word = 0;
      }
    }
    mix(word);
  };
  if (obj->IsNull()) {
    mix(0x11);
  } else if (obj->IsBool()) {
    mix(obj->GetBool() ? 0x13 : 0x12);
  } else if (obj->IsNumber()) {
    const double value = obj->GetNumber();
    UInt64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    mix(0x14);
    mix(bits);
  } else if (obj->IsName()) {
    const char* text = obj->GetName();
    mix(0x15);
    mix_bytes(reinterpret_cast<const UChar*>(text), text ? std::strlen(text) : 0);
  } else if (obj->IsString()) {
    mix(0x16);
    mix_bytes(obj->GetBuffer(), obj->Size() > 0 ? static_cast<size_t>(obj->Size()) : 0);
  } else if (obj->IsStream()) {
    return false;
  } else if (obj->IsArray()) {
    mix(0x17);
    mix(static_cast<UInt64>(obj->Size()));
    for (Int32 i = 0, n = obj->Size(); i < n; ++i) {
      if (!MixPlainValue(const_cast<SDF::Obj*>(obj)->GetAt(i), mix, depth + 1)) return false;
    }
  } else if (obj->IsDict()) {
    mix(0x18);
    mix(static_cast<UInt64>(obj->Size()));
    for (auto it = obj->DictBegin(); it != obj->DictEnd(); ++it) {
      if (!MixPlainValue(it->first, mix, depth + 1) || !MixPlainValue(it->second, mix, depth + 1)) return false;
    }
  } else {
    return false;
  }
  return true;
}

// The decoded bytes of a page's content (its Contents stream, or each
// stream of a Contents array in turn) as a length and a hash; false when
// they cannot be read. A stream whose dictionary holds plain values only
// (its Length aside) is known by its encoded bytes and that dictionary,
// which decode to the same bytes every time: the page is not inflated
// again to be recognised.
bool DigestContent(SDF::Obj* contents, UInt64& hash, UInt64& size) {
  hash = 0xcbf29ce484222325ull;
  size = 0;
  auto mix = [&hash](UInt64 value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  };
  // The stream's dictionary, but for its Length: false when some value is
  // not plain.
  auto mix_dict = [&](SDF::Obj* stream) {
    UInt64 dict_hash = 0x84222325cbf29ce4ull;
    auto dict_mix = [&dict_hash](UInt64 value) {
      dict_hash ^= value + 0x9e3779b97f4a7c15ull + (dict_hash << 6) + (dict_hash >> 2);
    };
    UInt64 entries = 0;
    for (auto it = stream->DictBegin(); it != stream->DictEnd(); ++it) {
      const char* key = it->first ? it->first->GetName() : nullptr;
      if (key && std::strcmp(key, "Length") == 0) continue;
      if (!MixPlainValue(it->first, dict_mix, 0) || !MixPlainValue(it->second, dict_mix, 0)) return false;
      ++entries;
    }
    mix(0xd1c7ull);
    mix(entries);
    mix(dict_hash);
    return true;
  };
  // Hashed as it is read: a stream that inflates to gigabytes is never
  // held whole.
  auto digest = [&](SDF::Obj* stream) {
    if (!SDF::Obj::IsStream(stream)) {
      mix(0xfeedull);
      return;
    }
    const bool encoded = mix_dict(stream);
    mix(encoded ? 0xe1ull : 0xd0ull);
    std::unique_ptr<Filters::Filter> decoded = encoded ? stream->GetRawStream(true) : OpenDecodedStream(stream);
    Filters::FilterReader reader(decoded.get());
    UInt64 stream_hash = 0xcbf29ce484222325ull;
    UInt64 stream_size = 0;
    UChar buffer[16384];
    for (;;) {
      // Whole buffers, so that the words hashed are the same however the
      // decoder hands its bytes out; eight bytes a step.
      UInt32 filled = 0;
      while (filled < sizeof buffer) {
        const UInt32 n = reader.Read(buffer + filled, static_cast<UInt32>(sizeof buffer) - filled);
        if (n == 0) break;
        filled += n;
      }
      UInt32 i = 0;
      for (; i + 8 <= filled; i += 8) {
        UInt64 word = 0;
        std::memcpy(&word, buffer + i, sizeof word);
        stream_hash = (stream_hash ^ word) * 0x9e3779b97f4a7c15ull;
        stream_hash ^= stream_hash >> 32;
      }
      for (; i < filled; ++i) stream_hash = (stream_hash ^ buffer[i]) * 0x100000001b3ull;
      stream_size += filled;
      if (filled < sizeof buffer) break;
    }
    mix(stream_hash);
    mix(stream_size);
    size += stream_size;
  };
  try {
    if (SDF::Obj::IsArray(contents)) {
      for (UInt32 i = 0, n = contents->Size(); i < n; ++i) digest(contents->GetAt(static_cast<int>(i)));
    } else {
      digest(contents);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  return true;
}

bool IsTerminating(Int32 c) {
  return c < 0 || (SDF::Parser::kCharClass[c] & SDF::Parser::kEndsToken) != 0;
}

// The glyph procedure a Type 3 font draws for `code`; null when it has none.
SDF::Obj* FindType3Glyph(SDF::Obj* font, UInt32 code) {
  // The glyph name of the code: the Differences of the encoding.
  SDF::Obj* encoding = font->FindObj("Encoding");
  SDF::Obj* diffs = SDF::Obj::IsDict(encoding) ? encoding->FindObj("Differences") : nullptr;
  const char* glyph = nullptr;
  if (SDF::Obj::IsArray(diffs)) {
    Int64 at = -1;
    for (int i = 0; i < diffs->Size(); ++i) {
      SDF::Obj* item = diffs->GetAt(i);
      if (SDF::Obj::IsNumber(item)) {
        // Codes are bytes: a number past any code just matches nothing.
        const double number = item->GetNumber();
        at = number >= -65536.0 ? static_cast<Int64>(std::min(number, 65536.0)) : -65536;
      } else if (SDF::Obj::IsName(item)) {
        if (at == static_cast<Int64>(code)) glyph = item->GetName();
        ++at;
      }
    }
  }
  SDF::Obj* proc = nullptr;
  SDF::Obj* procs = font->FindObj("CharProcs");
  if (glyph && SDF::Obj::IsDict(procs)) {
    proc = procs->FindObj(glyph);
    if (!SDF::Obj::IsStream(proc)) proc = nullptr;
  }
  // Codes named by the base encoding (or by no Differences at all) are
  // found through the font object, which knows the whole encoding.
  if (!proc) {
    try {
      if (auto* type3 = dynamic_cast<Type3Font*>(Font(font).GetFontImpl())) proc = type3->GetGlyphStream(code);
    } catch (const Common::Exception&) {
      proc = nullptr;
    }
  }
  return proc;
}

}  // namespace

// What a job knows of one Type 3 font: the glyph procedure of each code
// looked up so far, and the codes whose glyph it queued already.
struct ElementReaderImpl::JobType3Font {
  std::array<SDF::Obj*, 256> glyphs{};
  std::bitset<256> looked_up;
  std::bitset<256> queued;
};
struct ElementReaderImpl::JobType3Fonts {
  std::unordered_map<const SDF::Obj*, JobType3Font> fonts;
};

struct ElementReaderImpl::Type3Glyphs {
  struct Font {
    std::array<SDF::Obj*, 256> glyphs{};
    std::bitset<256> looked_up;
  };
  std::unordered_map<const SDF::Obj*, Font> fonts;
};

SDF::Obj* ElementReaderImpl::Type3Glyph(SDF::Obj* font, UInt32 code) {
  if (code > 255) return FindType3Glyph(font, code);
  if (!m_type3_glyphs) m_type3_glyphs = std::make_unique<Type3Glyphs>();
  Type3Glyphs::Font& known = m_type3_glyphs->fonts[font];
  if (!known.looked_up[code]) {
    known.looked_up[code] = true;
    known.glyphs[code] = FindType3Glyph(font, code);
  }
  return known.glyphs[code];
}

ElementReaderImpl::ElementReaderImpl() : SDF::Parser(nullptr) {
  m_levels.reserve(3);
  m_content_objs.reserve(3);
  m_open.reserve(3);
}

ElementReaderImpl::Source::Source() = default;
ElementReaderImpl::Source::Source(Source&&) noexcept = default;
ElementReaderImpl::Source& ElementReaderImpl::Source::operator=(Source&&) noexcept = default;
ElementReaderImpl::Source::~Source() = default;

void ElementReaderImpl::SetRecordingJob(Disp* disp, DispView* root) {
  mp_job = disp;
  mp_job_root = root;
  m_job_fonts.reset();
}

ElementReaderImpl::~ElementReaderImpl() {
  ReleaseSources();
  m_operand_stack.Clear();
  m_stream.Commit();
  m_stream.AttachFilter(nullptr);
}

// ---- Set-up ----

void ElementReaderImpl::CheckSetup(SDF::SDFDoc* doc) {
  if (mp_sdfdoc != doc) m_metrics.Clear();
  mp_sdfdoc = doc;
  mp_doc = doc ? doc->GetImpl() : nullptr;
  m_resources.SetOwner(mp_doc);
  SetConformanceRecorder(mp_doc && mp_doc->GetConformanceLevel() != 0
                             ? &mp_doc->GetComplianceErrors()
                             : nullptr);
}

class ContentTape {
public:
  ContentTape(const SDF::Obj* page, const SDF::Obj* contents)
      : list(std::make_shared<DispList>(page, nullptr, -1)), mp_page(page), mp_contents(contents) {}
  ~ContentTape() { g_live_tape_bytes -= m_charged; }
  ContentTape(const ContentTape&) = delete;
  ContentTape& operator=(const ContentTape&) = delete;

  // The records, in the layout of a display list, and the objects they name.
  std::shared_ptr<DispList> list;
  const SDF::Obj* mp_page;
  const SDF::Obj* mp_contents;
  UInt64 m_hash = 0;
  UInt64 m_size = 0;
  UInt64 m_objects_charge = 0;
  UInt64 m_charged = 0;  // counted in g_live_tape_bytes
  bool m_broken = false;
};

std::shared_ptr<ContentTape> ElementReaderImpl::TakeTape() {
  // A tape that failed stays until the next Begin: the builders may still
  // point at what it holds.
  if (!m_tape || !m_tape_done || m_tape->m_broken || m_error_count != 0) return nullptr;
  ContentTape& tape = *m_tape;
  SDF::Obj* contents = const_cast<SDF::Obj*>(tape.mp_contents);
  if (!DigestContent(contents, tape.m_hash, tape.m_size)) return nullptr;
  tape.list->Bytes().push_back(kDispEnd);
  tape.list->SealInMemory();
  const UInt64 charge = tape.list->Size() + tape.m_objects_charge;
  if (g_live_tape_bytes.fetch_add(charge) + charge > kMaxLiveTapeBytes) {
    g_live_tape_bytes -= charge;
    return nullptr;
  }
  tape.m_charged = charge;
  return std::move(m_tape);
}

void ElementReaderImpl::StartTape(SDF::Obj* page, SDF::Obj* contents) {
  m_tape = std::make_shared<ContentTape>(page, contents);
  m_tape_done = false;
  m_taped_count = -1;
}

bool ElementReaderImpl::TapedRestoreAt(UInt64& place, Int32& operators_before) const noexcept {
  // The operator read last is the one taped last.
  if (!m_tape || m_tape->m_broken || m_depth != 1 || m_taped_count != m_operator_count) return false;
  // The record of a "Q" with no operands, the last on the tape.
  static constexpr UInt8 kRecord[] = {kDispOperator, 0, 0, 0, 0, 1, 'Q'};
  const std::vector<UInt8>& bytes = m_tape->list->Bytes();
  if (bytes.size() < sizeof kRecord) return false;
  const size_t at = bytes.size() - sizeof kRecord;
  if (std::memcmp(bytes.data() + at, kRecord, sizeof kRecord) != 0) return false;
  place = at;
  operators_before = m_operator_count - 1;
  return true;
}

bool ElementReaderImpl::ParsedPlace(SDF::Obj*& stream, UInt64& place) {
  if (m_depth != 1 || m_inputs.size() != 1 || m_input_objs.size() != 1 || !m_input_objs.back() ||
      m_sources.empty() || m_sources.back().replay || m_sources.back().view || m_replaying_tape) {
    return false;
  }
  const Int64 at = m_stream.Place();
  if (at < 0) return false;
  stream = m_input_objs.back();
  place = static_cast<UInt64>(at);
  return true;
}

std::shared_ptr<const std::string> ElementReaderImpl::ParsedBytes() const {
  if (m_inputs.size() != 1 || !m_inputs.back()) return nullptr;
  return LentBytesOf(m_inputs.back().get());
}

bool ElementReaderImpl::ReplayFrom(UInt64 place, Int32 operators_before) noexcept {
  if (!m_replaying_tape || m_depth != 1 || m_sources.size() != 1 || !mp_element || m_content_end) return false;
  Source& source = m_sources.back();
  const DispList* list = source.replay.get();
  if (!list || source.view || place <= source.pos || place >= list->Size()) return false;
  // Only right after a save, whose operator leaves nothing to come, and to
  // an operator's record.
  if (!mp_element->IsReady() || mp_element->GetType() != Element::e_group_begin ||
      list->Data()[place] != kDispOperator) {
    return false;
  }
  source.pos = size_t(place);
  m_operator_count = operators_before;
  return true;
}

void ElementReaderImpl::DropTape() {
  if (m_tape) m_tape->m_broken = true;
}

void ElementReaderImpl::TapeOperator() {
  ContentTape& tape = *m_tape;
  const size_t len = m_token.size();
  // An inline image reads its data from the stream itself.
  if (len > 255 || TokenIs("BI") || TokenIs("ID") || TokenIs("EI") ||
      tape.list->Bytes().size() + tape.m_objects_charge > kMaxTapeBytes) {
    DropTape();
    return;
  }
  std::vector<UInt8>& out = tape.list->Bytes();
  const Int32 n = m_operand_stack.size();
  // Parsed content makes no references: the shared null is the one
  // document object its operands may hold, and without one made since the
  // operands began none is looked for.
  const bool may_hold_nulls = m_nulls_made != m_nulls_before_operands;
  // The record is written whole, then added to the tape at once: put a
  // byte at a time onto the tape, it showed in every page's parse. Most
  // records are a few numbers and a short operator, built on the stack.
  size_t room = 1 + sizeof(UInt32) + 1 + len;
  for (Int32 i = 0; i < n; ++i) {
    const StackValue& v = m_operand_stack.At(i);
    switch (v.m_type) {
      case eNumber: room += 1 + sizeof(double); break;
      case eName: room += 1 + sizeof(UInt32) + std::strlen(v.m_name); break;
      case eBool: room += 2; break;
      case eSharedNull: room += 1; break;
      default: room += 1 + sizeof(UInt32); break;  // an object, or a kind the tape is dropped for
    }
  }
  constexpr size_t kStackRecord = 256;
  UInt8 small[kStackRecord];
  std::vector<UInt8> large;
  if (room > kStackRecord) large.resize(room);
  UInt8* const record = room > kStackRecord ? large.data() : small;
  UInt8* o = record;
  const auto put = [&o](auto value) {
    std::memcpy(o, &value, sizeof value);
    o += sizeof value;
  };
  const auto put_bytes = [&o](const char* bytes, size_t count) {
    for (size_t k = 0; k < count; ++k) *o++ = static_cast<UInt8>(bytes[k]);
  };
  *o++ = kDispOperator;
  put(static_cast<UInt32>(n));
  for (Int32 i = 0; i < n; ++i) {
    StackValue& v = m_operand_stack.At(i);
    switch (v.m_type) {
      case eNumber:
        *o++ = kDispNumber;
        put(v.m_number);
        break;
      case eName: {
        const UInt32 name_len = static_cast<UInt32>(std::strlen(v.m_name));
        *o++ = kDispName;
        put(name_len);
        put_bytes(v.m_name, name_len);
        break;
      }
      case eBool:
        *o++ = kDispBool;
        *o++ = v.m_bool ? 1 : 0;
        break;
      case eSharedNull:
        *o++ = kDispNull;
        break;
      case eObject:
        // The tape takes the object and the stack goes on lending it, as a
        // replay lends the tape's: the operator runs on it unchanged.
        if (v.m_obj && !v.m_borrowed && !(may_hold_nulls && HoldsDocumentObject(v.m_obj))) {
          *o++ = kDispObject;
          put(tape.list->AddObject(v.m_obj));
          v.m_borrowed = true;
          tape.m_objects_charge += TapeCharge(v.m_obj);
          break;
        }
        [[fallthrough]];
      default:
        DropTape();
        return;
    }
  }
  *o++ = static_cast<UInt8>(len);
  put_bytes(m_token.data(), len);
  out.insert(out.end(), record, o);
  m_taped_count = m_operator_count;
}

void ElementReaderImpl::TapeShownText(const SDF::TextPieces& pieces) {
  ContentTape& tape = *m_tape;
  std::vector<UInt8>& out = tape.list->Bytes();
  if (out.size() + tape.m_objects_charge > kMaxTapeBytes) {
    DropTape();
    return;
  }
  // Written in place into room for the longest form, then cut to size.
  const size_t start = out.size();
  const size_t room = 2 + 5 * sizeof(UInt32) + 9 * pieces.pieces.size() + pieces.used + 1 + m_token.size();
  out.resize(start + room);
  UInt8* o = out.data() + start;
  const auto put = [&o](auto value) {
    std::memcpy(o, &value, sizeof value);
    o += sizeof value;
  };
  *o++ = kDispOperator;
  put(UInt32(1));
  *o++ = kTapeTextPieces;
  put(static_cast<UInt32>(pieces.pieces.size()));
  put(static_cast<UInt32>(pieces.used));
  UInt8* length_at = o;
  o += sizeof(UInt32);
  // Kerning numbers are mostly small integers and strings follow one
  // another in the bytes: both are kept short where they come back the same.
  UInt32 next_offset = 0;
  for (const SDF::TextPieces::Piece& piece : pieces.pieces) {
    if (piece.is_string) {
      if (piece.offset == next_offset && piece.size < 256) {
        *o++ = kTapeShortString;
        *o++ = static_cast<UInt8>(piece.size);
      } else {
        *o++ = kTapeString;
        put(piece.offset);
        put(piece.size);
      }
      next_offset = piece.offset + piece.size;
      continue;
    }
    const double number = piece.number;
    const Int16 small = number >= -32768.0 && number <= 32767.0 ? static_cast<Int16>(number) : 0;
    const double back = small;
    if (std::memcmp(&back, &number, sizeof number) == 0) {
      *o++ = kTapeSmallNumber;
      put(small);
    } else {
      *o++ = kTapeNumber;
      put(number);
    }
  }
  const UInt32 length = static_cast<UInt32>(o - length_at - sizeof(UInt32));
  std::memcpy(length_at, &length, sizeof length);
  if (pieces.used) std::memcpy(o, pieces.bytes.data(), pieces.used);
  o += pieces.used;
  *o++ = static_cast<UInt8>(m_token.size());
  std::memcpy(o, m_token.data(), m_token.size());
  o += m_token.size();
  out.resize(static_cast<size_t>(o - out.data()));
}

size_t ElementReaderImpl::ReadTapedText(const UInt8* data, size_t pos) {
  SDF::TextPieces& pieces = mp_element->TextArrayPieces();
  const UInt32 count = Get<UInt32>(data, pos);
  const UInt32 used = Get<UInt32>(data, pos);
  pos += sizeof(UInt32);  // the pieces' length, for a look that skips them
  // Every field of every piece is written: the vector keeps its entries
  // from the last array, and only new ones are made.
  pieces.pieces.resize(count);
  UInt32 next_offset = 0;
  SDF::TextPieces::Piece* piece = pieces.pieces.data();
  for (SDF::TextPieces::Piece* const end = piece + count; piece != end; ++piece) {
    switch (data[pos++]) {
      case kTapeShortString:
        piece->number = 0;
        piece->is_string = true;
        piece->offset = next_offset;
        piece->size = data[pos++];
        break;
      case kTapeString:
        piece->number = 0;
        piece->is_string = true;
        piece->offset = Get<UInt32>(data, pos);
        piece->size = Get<UInt32>(data, pos);
        break;
      case kTapeSmallNumber:
        piece->number = Get<Int16>(data, pos);
        piece->offset = piece->size = 0;
        piece->is_string = false;
        continue;
      default:
        piece->number = Get<double>(data, pos);
        piece->offset = piece->size = 0;
        piece->is_string = false;
        continue;
    }
    next_offset = piece->offset + piece->size;
  }
  if (pieces.bytes.size() < used) pieces.bytes.resize(used);
  if (used) std::memcpy(pieces.bytes.data(), data + pos, used);
  pieces.used = used;
  m_text_pieces_read = true;
  return pos + used;
}

bool ElementReaderImpl::StartReplay(SDF::Obj* page, SDF::Obj* contents) {
  std::shared_ptr<ContentTape> tape = std::move(m_replay_tape);
  if (!tape || tape->mp_page != page || tape->mp_contents != contents) return false;
  UInt64 hash = 0, size = 0;
  if (!DigestContent(contents, hash, size) || hash != tape->m_hash || size != tape->m_size) return false;
  PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), nullptr);
  m_sources.back().replay = tape->list;
  m_replaying_tape = true;
  return true;
}

void ElementReaderImpl::ResetInputs() {
  m_stream.Commit();
  m_stream.AttachFilter(nullptr);
  ReleaseSources();
  m_sources.clear();
  m_inputs.clear();
  m_input_objs.clear();
}

void ElementReaderImpl::Reset() {
  m_job_records_page = false;
  m_tape.reset();
  m_tape_done = false;
  m_replaying_tape = false;
  m_operand_stack.Clear();
  m_type3_glyphs.reset();
  ResetInputs();
  m_depth = 0;
  mp_element = nullptr;
  m_resources.Clear();
  m_content_objs.clear();
  m_open.clear();
  m_oc_depths.clear();
  m_content_end = true;
  mp_contents = nullptr;
  m_contents_count = m_contents_index = 0;
  m_operator_count = 0;
  m_error_count = 0;
  m_errors.clear();
}

void ElementReaderImpl::PushInput(std::unique_ptr<Filters::Filter> filter, SDF::Obj* stream) {
  m_stream.Commit();
  m_sources.reserve(m_inputs.size() + 1);
  m_inputs.push_back(std::move(filter));
  m_input_objs.push_back(stream);
  m_sources.emplace_back();
  AttachInput(m_inputs.back().get());
}

void ElementReaderImpl::OpenInput(SDF::Obj* stream, SDF::Obj* resources) {
  const SDF::Obj* key = CacheKey(stream);
  if (key && mp_job) {
    // Not reached for forms, which JobDispatch opens; recorded all the same.
    PushInput(stream->GetDecodedStream(), stream);
    if (!mp_job->FindView(KeyOf(key))) StartViewRecording(mp_job->QueueParse(KeyOf(key)));
    return;
  }
  // A form the page's background job recorded.
  if (key && !m_sources.empty() && m_sources.front().view) {
    Disp* disp = m_sources.front().view->GetDisp();
    DispView* view = disp->FindView(KeyOf(key));
    // A view known to have failed is not read at all: the form is parsed
    // from its start like any other.
    if (view && !view->IsCachingFailed()) {
      PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), stream);
      Source& source = m_sources.back();
      source.view = view;
      source.view_it.reader = NestedReaderId(disp, m_sources.size() - 1);
      m_cache->CountReplay();
      return;
    }
  }
  const SDF::Obj* resources_key = key ? ResourcesKey(resources) : nullptr;
  if (key) {
    if (std::shared_ptr<const DispList> list = m_cache->Find(key, resources_key)) {
      PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), stream);
      m_sources.back().replay = std::move(list);
      return;
    }
  }
  PushInput(OpenDecodedStream(stream), stream);
  const bool page_content = m_job_records_page && m_sources.size() == 1;
  if (key && !page_content && WillRecord(key)) StartRecording(m_sources.back(), key, stream, resources_key);
}

// ---- Display lists ----

void ElementReaderImpl::SetDispCache(std::shared_ptr<DispCache> cache) { m_cache = std::move(cache); }

const SDF::Obj* ElementReaderImpl::CacheKey(SDF::Obj* root) {
  if ((!m_cache && !mp_job) || !root) return nullptr;
  // Conformance checks note where each error arose, which a replay cannot
  // tell: such documents are always parsed.
  if (GetConformanceLevel() != 0 || IsChecking()) return nullptr;
  // Only an object of its own has an entry that outlives the loading and
  // unloading of its value.
  if (root->IsIndirect()) return root;
  SDF::Indirect* entry = root->GetIndirect();
  if (!entry || !entry->IsLoaded() || entry->GetDirect(false) != root) return nullptr;
  return entry;
}

bool ElementReaderImpl::WillRecord(const SDF::Obj* key) {
  // Content read once or twice (a page drawn once, or as a thumbnail and
  // then in full) costs nothing more than parsing: no recording, and for a
  // page no job, no second instance of the document and no thread. What
  // is read a third time is likely read again and is recorded then, or at
  // once when the drawing says it will read it again. A core to spare only
  // changes who records a page: its background job instead of this thread.
  return DrawnAgainScope::IsOpen() || m_cache->NoteReading(key);
}

void ElementReaderImpl::StartRecording(Source& source, const SDF::Obj* key, SDF::Obj* root,
                                       const SDF::Obj* resources) {
  source.record = std::make_shared<DispList>(key, root, m_cache->GetCurrentPage(), resources);
  source.charged = 0;
}

DispView* ElementReaderImpl::RootView(SDF::Obj* page, const SDF::Obj* key, std::optional<bool>& due) {
  // On one core a job would only take turns with the renderer.
  if (!m_cache || !mp_doc || mp_job || m_cache->IsSingleCore()) return nullptr;
  std::string path;
  if (!DispListBuilder::CanRecordInBackground(*mp_doc, path)) return nullptr;
  SDF::SDFDoc* doc = page->GetDoc();
  if (!doc) return nullptr;
  // A page with a job already is replayed from it (or recorded again when
  // it changed); another starts its job only once its recording is due.
  if (!m_cache->FindDisp(KeyOf(key))) {
    due = WillRecord(key);
    if (!*due) return nullptr;
  }
  const UInt64 reader = NewReaderId();
  // The renderer's own document tells when the recorded page changed.
  const auto stale = [](Disp& disp) {
    auto guard = std::static_pointer_cast<SDF::DispCacheIdentifier>(disp.GetGuard());
    return !guard || guard->IsInvalid();
  };
  const auto make_guard = [page]() -> std::shared_ptr<void> {
    return std::make_shared<SDF::DispCacheIdentifier>(page);
  };
  DispView* view = m_cache->GetRootDispView(KeyOf(key), m_cache->GetCurrentPage(), reader,
                                            DispListBuilder::MakeJob(m_cache.get(), path, doc->XRefSize()),
                                            stale, make_guard, doc);
  if (!view) return nullptr;
  PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), nullptr);
  Source& source = m_sources.back();
  source.view = view;
  source.root_view = true;
  source.view_it.reader = reader;
  return view;
}

bool ElementReaderImpl::RootViewServes(SDF::Obj* page, const SDF::Obj* key, std::optional<bool>& due) {
  DispView* view = RootView(page, key, due);
  if (!view) return false;
  if (view->IsCachingFailed()) {
    // Its job could not record it: parsed here, as without the cache.
    ResetInputs();
    return false;
  }
  if (!m_replay_finished_only || view->IsDone()) return true;
  // The job is still recording it: parsed here, and the job goes on. The
  // page's own content is not recorded here as well: the job's list serves
  // the next reading, and recording it twice would cost this draw what the
  // job spares it.
  m_job_records_page = true;
  Source& source = m_sources.back();
  if (mp_nested_disp == view->GetDisp()) ReleaseNestedReaders();
  m_cache->ReleaseDispView(source.view_it.reader, view);
  source.view = nullptr;
  source.root_view = false;
  ResetInputs();
  return false;
}

void ElementReaderImpl::StartViewRecording(DispView* view) {
  for (size_t i = m_sources.size() - 1; i-- > 0;) {
    if (m_sources[i].writer) {
      m_sources[i].writer->Stop();
      break;
    }
  }
  Source& source = m_sources.back();
  source.record_view = view;
  source.previous_view = mp_job->BeginView(*view);
  source.writer = std::make_unique<CacheWriter>(*mp_job);
}

UInt64 ElementReaderImpl::NestedReaderId(Disp* disp, size_t level) {
  if (mp_nested_disp != disp) ReleaseNestedReaders();
  mp_nested_disp = disp;
  if (m_nested_readers.size() <= level) m_nested_readers.resize(level + 1, 0);
  UInt64& id = m_nested_readers[level];
  if (!id) {
    id = NewReaderId();
    disp->AddReader(id);
  }
  return id;
}

void ElementReaderImpl::ReleaseNestedReaders() {
  if (mp_nested_disp) {
    for (UInt64 id : m_nested_readers)
      if (id) mp_nested_disp->RemoveReader(id);
  }
  m_nested_readers.clear();
  mp_nested_disp = nullptr;
}

void ElementReaderImpl::ReleaseSource(Source& source) {
  DropRecording(source);
  source.replay.reset();
  if (source.view) {
    if (source.root_view) {
      // A page left before its end: its job may stop when others run.
      const bool abandoned = !source.view->IsDone();
      const DispKey root = source.view->GetDisp()->GetRoot();
      if (mp_nested_disp == source.view->GetDisp()) ReleaseNestedReaders();
      m_cache->ReleaseDispView(source.view_it.reader, source.view);
      if (abandoned) m_cache->CancelDisp(root);
    }
    // A nested frame's reader keeps its segment mapped for the next frame
    // opened at its level (a page shows many Type 3 glyphs, each a frame);
    // the page's release lets them all go.
    source.view = nullptr;
    source.range = nullptr;
    source.range_size = 0;
  }
}

void ElementReaderImpl::ReleaseSources() {
  // Innermost first: a nested frame lets go before the root's list may
  // become idle.
  for (size_t i = m_sources.size(); i-- > 0;) ReleaseSource(m_sources[i]);
}

bool ElementReaderImpl::ReadViewRange(Source& source) {
  DispView::Range range;
  try {
    range = source.view->Next(source.view_it);
  } catch (const Common::Exception&) {
    // Content the job could not read: parsed directly, the error comes again.
    throw CacheException("Caching Failed for this DispView, revert to ElementReader");
  }
  source.range = range.begin;
  source.range_size = static_cast<size_t>(range.end - range.begin);
  source.pos = 0;
  return !range.Empty();
}

void ElementReaderImpl::EndRecord(Source& source) {
  if (!source.writer) return;
  try {
    source.writer->EndRecord();
  } catch (const CacheException&) {
    DropRecording(source);
  }
}

void ElementReaderImpl::DropRecording(Source& source) {
  if (source.writer) {
    // What was published stays; the reader parses the rest itself.
    source.writer->Rewind();
    try {
      source.writer->Stop();
    } catch (const CacheException&) {
    }
    if (mp_job->GetCurrentView() == source.record_view) {
      mp_job->CachingFailed();
      mp_job->EndView(source.previous_view);
    } else {
      source.record_view->SetCachingFailed();
    }
    source.writer.reset();
    source.record_view = nullptr;
  }
  if (source.record && source.charged && m_cache) m_cache->Release(source.charged);
  source.record.reset();
  source.charged = 0;
}

void ElementReaderImpl::RecordBytes(Source& source, const UInt8* data, size_t n) {
  if (source.writer) {
    try {
      source.writer->Append(data, n);
    } catch (const CacheException&) {
      DropRecording(source);
    }
    return;
  }
  if (!source.record) return;
  DispList& list = *source.record;
  std::vector<UInt8>& bytes = list.Bytes();
  const UInt64 total = bytes.size() + n;
  if (total > source.charged) {
    try {
      // Charged ahead in steps, so that the cache is asked now and then.
      const UInt64 want = std::max<UInt64>(total, source.charged + (source.charged >> 1) + 4096);
      const UInt64 before = source.charged;
      m_cache->Reserve(want, before);
      source.charged = std::max(before, (want + DispCache::Granularity() - 1) /
                                            DispCache::Granularity() * DispCache::Granularity());
    } catch (const CacheException&) {
      // A full cache loses the recording, never the page.
      DropRecording(source);
      return;
    }
  }
  bytes.insert(bytes.end(), data, data + n);
}

void ElementReaderImpl::RecordReport(Source& source, const char* text) {
  std::vector<UInt8>& out = m_record_scratch;
  out.clear();
  const UInt32 len = static_cast<UInt32>(std::strlen(text));
  out.push_back(kDispError);
  Put<UInt32>(out, len);
  out.insert(out.end(), text, text + len);
  RecordBytes(source, out.data(), out.size());
  EndRecord(source);
}

bool ElementReaderImpl::EncodeOperator(Source& source, std::vector<UInt8>& out, bool take_objects) {
  m_taken.clear();
  const Int32 n = m_operand_stack.size();
  const size_t len = m_token.size();
  if (len > 255) return false;
  // The record's size first, so that it is written in place in one piece:
  // content records run to hundreds of thousands on a page.
  size_t need = 1 + sizeof(UInt32) + 1 + len;
  for (Int32 i = 0; i < n; ++i) {
    const StackValue& v = m_operand_stack.At(i);
    switch (v.m_type) {
      case eNumber:
      case eObject:
        need += 1 + sizeof(UInt64);
        break;
      case eName:
        need += 1 + sizeof(UInt32) + std::strlen(v.m_name);
        break;
      case eBool:
        need += 2;
        break;
      case eSharedNull:
        need += 1;
        break;
      default:
        return false;
    }
  }
  if (out.size() < need) out.resize(need);
  UInt8* const base = out.data();
  UInt8* at = base;
  const auto put = [&at](const auto value) {
    std::memcpy(at, &value, sizeof(value));
    at += sizeof(value);
  };
  *at++ = kDispOperator;
  put(static_cast<UInt32>(n));
  for (Int32 i = 0; i < n; ++i) {
    const StackValue& v = m_operand_stack.At(i);
    switch (v.m_type) {
      case eNumber:
        *at++ = kDispNumber;
        put(v.m_number);
        break;
      case eName: {
        const UInt32 name_len = static_cast<UInt32>(std::strlen(v.m_name));
        *at++ = kDispName;
        put(name_len);
        std::memcpy(at, v.m_name, name_len);
        at += name_len;
        break;
      }
      case eBool:
        *at++ = kDispBool;
        *at++ = v.m_bool ? 1 : 0;
        break;
      case eSharedNull:
        *at++ = kDispNull;
        break;
      default: {
        // A reference standing alone would be shared with the document,
        // not owned by the operands: such content is parsed every time.
        if (!v.m_obj || v.m_obj->IsIndirect()) return false;
        *at++ = kDispObject;
        if (source.writer) {
          // Kept by the display list and read in place by each replay.
          if (HoldsReference(v.m_obj)) return false;
          if (take_objects && !v.m_obj->IsDummy()) {
            // The operand itself moves to the list once the record is whole.
            put(reinterpret_cast<UInt64>(v.m_obj));
            m_taken.push_back(i);
          } else {
            SDF::Obj* copy = v.m_obj->Clone();
            put(reinterpret_cast<UInt64>(copy));
            mp_job->KeepObject(copy);
          }
        } else {
          put(static_cast<UInt32>(source.record->AddObject(v.m_obj->Clone())));
        }
        break;
      }
    }
  }
  *at++ = static_cast<UInt8>(len);
  std::memcpy(at, m_token.data(), len);
  at += len;
  out.resize(static_cast<size_t>(at - base));
  for (Int32 i : m_taken) {
    mp_job->KeepObject(m_operand_stack.At(i).m_obj);
    m_operand_stack.Release(i);
  }
  return true;
}

void ElementReaderImpl::RecordForJob() {
  while (!m_content_end) {
    if (mp_job->IsInterruptRequested()) throw InterruptedException();
    ParseNext();
  }
}

void ElementReaderImpl::JobDispatch(Source& source) {
  if (mp_job->IsInterruptRequested()) throw InterruptedException();
  // Only what changes the records runs: an inline image consumes its data,
  // and nested content is recorded where it is selected. Everything else
  // is done by the reader that replays the records.
  if (TokenIs("ID")) {
    if (IsRecording(source)) {
      DispatchRecorded(source);
    } else {
      DispatchChecked(m_token.c_str());
    }
    // Nobody reads the image element.
    if (mp_element) mp_element->NullifyCurrentElement();
    return;
  }
  TrackJobFont(source);
  // The nested views exist before the record that selects them can be
  // published, so that a reader meeting that record finds them.
  std::vector<JobNested> nested;
  if (static_cast<Int32>(m_inputs.size()) < kMaxDepth) CollectJobNested(nested);
  if (IsRecording(source)) {
    // The job runs no operator but "ID": the operands can go to the list.
    std::vector<UInt8>& op_record = m_op_scratch;
    if (!EncodeOperator(source, op_record, source.writer != nullptr)) {
      DropRecording(source);
    } else {
      RecordBytes(source, op_record.data(), op_record.size());
      EndRecord(source);
    }
  }
  if (nested.empty()) return;
  source.nested = std::move(nested);
  source.nested_next = 0;
  StartJobNested();
}

void ElementReaderImpl::QueueJobNested(std::vector<JobNested>& out, SDF::Obj* content, SDF::Obj* resources) {
  if (!SDF::Obj::IsStream(content)) return;
  const SDF::Obj* key = CacheKey(content);
  // A view made already, by this operator or any before, serves every use:
  // content is recorded once per display list, and never inside itself.
  if (!key || mp_job->FindView(KeyOf(key))) return;
  out.push_back({content, SDF::Obj::IsDict(resources) ? resources : nullptr, mp_job->QueueParse(KeyOf(key))});
}

void ElementReaderImpl::CollectJobNested(std::vector<JobNested>& out) {
  const Int32 n = Count();
  const SDF::Name resources_key(SDF::NameId::Resources);
  // A lookup that fails here fails for the replaying reader too, which
  // then reports it: nothing is recorded for it.
  try {
    if (TokenIs("Do")) {
      if (n < 1 || !IsNameAt(n - 1)) return;
      SDF::Obj* xobject = m_resources.GetResource(CatXObject(), NameAt(n - 1));
      SDF::Obj* subtype = SDF::Obj::IsStream(xobject) ? xobject->FindObj("Subtype") : nullptr;
      if (IsName(subtype, "Form")) QueueJobNested(out, xobject, xobject->FindObj(resources_key));
    } else if (TokenIs("scn") || TokenIs("SCN") || TokenIs("sc") || TokenIs("SC")) {
      // A tiling pattern has content; a shading pattern is a dictionary.
      if (n < 1 || !IsNameAt(n - 1)) return;
      SDF::Obj* pattern = m_resources.FindResource(CatPattern(), NameAt(n - 1));
      if (SDF::Obj::IsStream(pattern)) QueueJobNested(out, pattern, pattern->FindObj(resources_key));
    } else if (TokenIs("gs")) {
      if (n < 1 || !IsNameAt(n - 1)) return;
      SDF::Obj* state = m_resources.FindResource(CatExtGState(), NameAt(n - 1));
      SDF::Obj* smask = SDF::Obj::IsDict(state) ? state->FindObj("SMask") : nullptr;
      SDF::Obj* group = SDF::Obj::IsDict(smask) ? smask->FindObj(SDF::Name(SDF::NameId::G)) : nullptr;
      if (SDF::Obj::IsStream(group)) QueueJobNested(out, group, group->FindObj(resources_key));
    } else if (TokenIs("Tf")) {
      // TrackJobFont has just looked the font up.
      if (SDF::Obj* font = m_sources.back().job_font) QueueJobGlyphRange(out, font);
    } else if (TokenIs("Tj") || TokenIs("TJ") || TokenIs("'") || TokenIs("\"")) {
      SDF::Obj* font = m_sources.back().job_font;
      // Only an object operand can be text; a number stays as it is.
      if (font && n >= 1 && m_operand_stack.At(n - 1).m_type == eObject) {
        QueueJobGlyphsShown(out, font, m_operand_stack.At(n - 1).m_obj);
      }
    }
  } catch (const std::exception&) {
    // Views made before the failure are recorded all the same.
  }
}

void ElementReaderImpl::TrackJobFont(Source& source) {
  if (TokenIs("q")) {
    // As deep as the renderer's own state stack goes, no deeper, so that
    // each "Q" restores what the renderer's restores.
    if (source.job_saved_fonts.size() + 1 < size_t(ElementBuilderImpl::kMaxGStateDepth)) {
      source.job_saved_fonts.push_back(source.job_font);
    }
  } else if (TokenIs("Q")) {
    if (!source.job_saved_fonts.empty()) {
      source.job_font = source.job_saved_fonts.back();
      source.job_saved_fonts.pop_back();
    }
  } else if (TokenIs("Tf")) {
    // Without a name and a size the renderer keeps its font.
    const Int32 n = Count();
    if (n < 2 || !IsNameAt(n - 2) || !m_operand_stack.IsNumber(n - 1)) return;
    SDF::Obj* font = nullptr;
    try {
      font = m_resources.FindResource(CatFont(), NameAt(n - 2));
      if (!(SDF::Obj::IsDict(font) && IsName(font->FindObj("Subtype"), "Type3"))) font = nullptr;
    } catch (const std::exception&) {
      font = nullptr;
    }
    source.job_font = font;
  }
}

ElementReaderImpl::JobType3Font& ElementReaderImpl::JobGlyphsOf(SDF::Obj* font) {
  if (!m_job_fonts) m_job_fonts = std::make_unique<JobType3Fonts>();
  return m_job_fonts->fonts[font];
}

void ElementReaderImpl::QueueJobGlyph(std::vector<JobNested>& out, SDF::Obj* font, JobType3Font& glyphs,
                                      UInt32 code) {
  if (glyphs.queued[code]) return;
  glyphs.queued[code] = true;
  if (!glyphs.looked_up[code]) {
    glyphs.looked_up[code] = true;
    glyphs.glyphs[code] = FindType3Glyph(font, code);
  }
  if (SDF::Obj* glyph = glyphs.glyphs[code]) {
    QueueJobNested(out, glyph, font->FindObj(SDF::Name(SDF::NameId::Resources)));
  }
}

void ElementReaderImpl::QueueJobGlyphRange(std::vector<JobNested>& out, SDF::Obj* font) {
  // Only codes are walked, so a font's glyphs take at most 256 views. A
  // range that runs backwards (a LastChar of -1 among them) walks none:
  // what text shows of such a font is queued where it is shown.
  SDF::Obj* first = font->FindObj("FirstChar");
  SDF::Obj* last = font->FindObj("LastChar");
  if (!SDF::Obj::IsNumber(first) || !SDF::Obj::IsNumber(last)) return;
  const double from = first->GetNumber();
  const double to = last->GetNumber();
  if (!(from <= to) || to < 0 || from > 255) return;
  JobType3Font& glyphs = JobGlyphsOf(font);
  const UInt32 lo = from <= 0 ? 0 : static_cast<UInt32>(std::ceil(from));
  const UInt32 hi = to >= 255 ? 255 : static_cast<UInt32>(to);
  for (UInt32 code = lo; code <= hi; ++code) QueueJobGlyph(out, font, glyphs, code);
}

void ElementReaderImpl::QueueJobGlyphsShown(std::vector<JobNested>& out, SDF::Obj* font, SDF::Obj* text) {
  JobType3Font& glyphs = JobGlyphsOf(font);
  // A Type 3 font's codes are single bytes.
  const auto queue_string = [&](SDF::Obj* string) {
    if (!SDF::Obj::IsString(string)) return;
    const UChar* bytes = string->GetBuffer();
    const int size = string->Size();
    for (int i = 0; bytes && i < size; ++i) QueueJobGlyph(out, font, glyphs, bytes[i]);
  };
  if (SDF::Obj::IsArray(text)) {
    for (int i = 0; i < text->Size(); ++i) queue_string(text->GetAt(i));
  } else {
    queue_string(text);
  }
}

bool ElementReaderImpl::StartJobNested() {
  for (;;) {
    Source& parent = m_sources.back();
    if (parent.nested_next >= parent.nested.size()) {
      parent.nested.clear();
      parent.nested_next = 0;
      return false;
    }
    const JobNested item = parent.nested[parent.nested_next++];
    std::unique_ptr<Filters::Filter> input;
    if (static_cast<Int32>(m_inputs.size()) < kMaxDepth) {
      try {
        input = item.content->GetDecodedStream();
      } catch (const std::exception&) {
        input.reset();
      }
    }
    if (!input) {
      // Its reader opens it itself and meets the same error.
      item.view->SetCachingFailed();
      continue;
    }
    SDF::Obj* const font = parent.job_font;
    m_resources.Push(item.resources);
    PushInput(std::move(input), item.content);
    m_sources.back().job_font = font;
    StartViewRecording(item.view);
    return true;
  }
}

bool ElementReaderImpl::InlineImageNamesResource() {
  const Int32 n = Count();
  for (Int32 i = 0; i + 1 < n; i += 2) {
    if (!IsNameAt(i) || !IsNameAt(i + 1)) continue;
    const char* key = NameAt(i);
    if (std::strcmp(key, "CS") != 0 && std::strcmp(key, "ColorSpace") != 0) continue;
    SDF::Name space(NameAt(i + 1));
    if (ClassifyColorSpace(&space) == ColorSpace::kUnknownSpace) return true;
  }
  return false;
}

bool ElementReaderImpl::DispatchRecorded(Source& source) {
  if (mp_job && mp_job->IsInterruptRequested()) throw InterruptedException();
  // The operands go first: running the operator may take them over. The
  // scratch keeps its capacity from one operator to the next.
  std::vector<UInt8>& op_record = m_op_scratch;
  if (!EncodeOperator(source, op_record)) {
    DropRecording(source);
    return DispatchChecked(m_token.c_str());
  }
  const bool inline_image = m_token == "ID";
  if (inline_image && m_sources.size() > 1 && InlineImageNamesResource()) {
    // Such an image takes as many bytes as the colour space found in the
    // resources says, and nested content may be read again with other
    // resources than it was recorded with: it is parsed at every reading.
    DropRecording(source);
    return DispatchChecked(m_token.c_str());
  }
  if (!inline_image) {
    RecordBytes(source, op_record.data(), op_record.size());
    EndRecord(source);
    return DispatchChecked(m_token.c_str());
  }
  // The image's operator is recorded after its data: kept apart from the
  // scratch while the image is read.
  const std::vector<UInt8> image_op = op_record;
  std::vector<UInt8> tape;
  m_stream.Commit();
  TapFilter tap(m_inputs.back().get(), tape);
  AttachInput(&tap);
  bool result = false;
  try {
    result = DispatchChecked(m_token.c_str());
  } catch (...) {
    m_stream.Commit();
    AttachInput(m_inputs.back().get());
    throw;
  }
  m_stream.Commit();
  AttachInput(m_inputs.back().get());
  if (IsRecording(source)) {
    // The image looks one byte past what it takes to find its end; the
    // replay must see that byte too (or the end of the input).
    const Int32 next = m_stream.Peek();
    if (next >= 0) tape.push_back(static_cast<UInt8>(next));
    if (tape.size() > 0xFFFFFFF0u) {
      DropRecording(source);
      return result;
    }
    std::vector<UInt8> head;
    head.push_back(kDispInlineData);
    Put<UInt32>(head, static_cast<UInt32>(tape.size()));
    RecordBytes(source, head.data(), head.size());
    // The data and its operator make one record: they are read together.
    if (IsRecording(source)) RecordBytes(source, tape.data(), tape.size());
    if (IsRecording(source)) RecordBytes(source, image_op.data(), image_op.size());
    EndRecord(source);
  }
  return result;
}

void ElementReaderImpl::FinishRecording(Source& source) {
  if (source.writer) {
    const UInt8 end = kDispEnd;
    RecordBytes(source, &end, 1);
    EndRecord(source);
    if (!source.writer) return;
    try {
      source.writer->Stop();
    } catch (const CacheException&) {
      DropRecording(source);
      return;
    }
    source.record_view->SetFinished();
    mp_job->EndView(source.previous_view);
    source.writer.reset();
    source.record_view = nullptr;
    return;
  }
  if (!source.record) return;
  const UInt8 end = kDispEnd;
  RecordBytes(source, &end, 1);
  if (!source.record) return;
  source.record->SetCharged(source.charged);
  // Content of an encrypted document stays in memory.
  m_cache->Publish(std::move(source.record), !mp_doc || !mp_doc->GetInputSecurityHandler());
  source.record.reset();
  source.charged = 0;
}

bool ElementReaderImpl::ReplayNext() {
  Source& source = m_sources.back();
  const DispList* list = source.replay.get();
  for (;;) {
    // A view comes in ranges of whole records as its job publishes them.
    if (source.view && source.pos >= source.range_size && !ReadViewRange(source)) break;
    const UInt8* data = source.view ? source.range : list->Data();
    const size_t size = source.view ? source.range_size : list->Size();
    if (source.pos >= size) break;
    const UInt8 tag = data[source.pos++];
    if (tag == kDispEnd) {
      if (!source.view) break;
      continue;
    }
    const UInt8* inline_data = nullptr;
    UInt32 inline_size = 0;
    if (tag == kDispError) {
      const UInt32 len = Get<UInt32>(data, source.pos);
      const std::string text(reinterpret_cast<const char*>(data + source.pos), len);
      source.pos += len;
      ReportErrorAndSkip(text.c_str());
      continue;
    }
    if (tag == kDispInlineData) {
      // The operator that consumed the data follows in the same range.
      inline_size = Get<UInt32>(data, source.pos);
      inline_data = data + source.pos;
      source.pos += inline_size;
      if (data[source.pos++] != kDispOperator) break;
    }
    // An operator.
    m_operand_stack.Clear();
    m_text_pieces_read = false;
    const UInt32 count = Get<UInt32>(data, source.pos);
    for (UInt32 i = 0; i < count; ++i) {
      const UInt8 kind = data[source.pos++];
      switch (kind) {
        case kDispNumber:
          m_operand_stack.PushNumber(Get<double>(data, source.pos));
          break;
        case kDispName: {
          const UInt32 len = Get<UInt32>(data, source.pos);
          m_operand_stack.PushName(reinterpret_cast<const char*>(data + source.pos), len);
          source.pos += len;
          break;
        }
        case kDispBool:
          m_operand_stack.PushBool(data[source.pos++] != 0);
          break;
        case kDispNull:
          m_operand_stack.PushSharedNull();
          break;
        case kTapeTextPieces:
          source.pos = ReadTapedText(data, source.pos);
          break;
        default: {
          const SDF::Obj* obj = source.view ? reinterpret_cast<const SDF::Obj*>(Get<UInt64>(data, source.pos))
                                            : list->GetObject(Get<UInt32>(data, source.pos));
          // Read in place: the list keeps its objects while it is replayed.
          if (obj) {
            m_operand_stack.PushBorrowed(const_cast<SDF::Obj*>(obj));
          } else {
            m_operand_stack.PushObj(CreateNull());
          }
          break;
        }
      }
    }
    const UInt8 len = data[source.pos++];
    m_token.assign(reinterpret_cast<const char*>(data + source.pos), len);
    source.pos += len;
    if (m_depth == 1) ++m_operator_count;
    bool result;
    if (inline_data) {
      Filters::ExtBufInputFilter bytes(inline_data, inline_size);
      m_stream.Commit();
      AttachInput(&bytes);
      try {
        result = DispatchChecked(m_token.c_str());
      } catch (...) {
        m_stream.Commit();
        AttachInput(m_inputs.back().get());
        throw;
      }
      m_stream.Commit();
      AttachInput(m_inputs.back().get());
    } else if (!source.view && LeaveShowUnmeasured(data, size, source.pos)) {
      const UInt32 serial = mp_element->GetShowSerial() + 1;
      mp_element->LeaveShowUnmeasured(serial);
      result = DispatchChecked(m_token.c_str());
      // An operator refused before it began showing leaves the next alone.
      if (mp_element->GetShowSerial() != serial) mp_element->LeaveShowUnmeasured(0);
    } else {
      result = DispatchChecked(m_token.c_str());
    }
    if (!result) return true;
  }
  // The end of the recorded content.
  if (!source.view) source.pos = list->Size();
  m_operand_stack.Clear();
  m_token.clear();
  if (m_inputs.size() > 1) {
    EndLevelInput();
    return false;
  }
  m_content_end = true;
  return false;
}

bool ElementReaderImpl::PenUnaskedAfter(const UInt8* data, size_t size, size_t pos) {
  // After a "Tm" a text-showing operator places itself.
  bool placed = false;
  for (int records = 0; records < 32; ++records) {
    if (pos >= size) return false;
    const UInt8 tag = data[pos++];
    if (tag == kDispEnd) return true;
    // A report or an inline image: asked, as far as this look goes.
    if (tag != kDispOperator || pos + sizeof(UInt32) > size) return false;
    const UInt32 count = Get<UInt32>(data, pos);
    for (UInt32 i = 0; i < count; ++i) {
      if (pos >= size) return false;
      switch (data[pos++]) {
        case kDispNumber: pos += sizeof(double); break;
        case kDispName: {
          if (pos + sizeof(UInt32) > size) return false;
          pos += Get<UInt32>(data, pos);
          break;
        }
        case kDispBool: pos += 1; break;
        case kDispNull: break;
        case kTapeTextPieces: {
          if (pos + 3 * sizeof(UInt32) > size) return false;
          pos += sizeof(UInt32);
          const UInt32 used = Get<UInt32>(data, pos);
          const UInt32 length = Get<UInt32>(data, pos);
          pos += size_t(length) + used;
          break;
        }
        default: pos += sizeof(UInt32); break;
      }
    }
    if (pos >= size) return false;
    const size_t len = data[pos++];
    if (pos + len > size) return false;
    const std::string_view op(reinterpret_cast<const char*>(data + pos), len);
    pos += len;
    // The end of the text object and the moves to a line's start set the
    // pen from the line, not from where text left it.
    if (op == "ET" || op == "Td" || op == "TD" || op == "T*" || op == "'" || op == "\"") return true;
    if (op == "Tj" || op == "TJ") return placed;
    if (op == "Tm") {
      placed = true;
      continue;
    }
    // Operators that only set the state: no element, no use of the pen.
    static constexpr std::string_view kState[] = {"Tf", "Tc", "Tw", "Tz", "TL", "Ts", "Tr", "rg", "RG", "g",
                                                  "G",  "k",  "K",  "cs", "CS", "sc", "SC", "scn", "SCN", "gs",
                                                  "w",  "J",  "j",  "M",  "d",  "ri", "i",  "cm"};
    if (std::find(std::begin(kState), std::end(kState), op) == std::end(kState)) return false;
  }
  return false;
}

bool ElementReaderImpl::LeaveShowUnmeasured(const UInt8* data, size_t size, size_t pos) {
  if (!m_left_out_unmeasured || m_depth != 1 || !mp_element || m_token.size() != 2 || m_token[0] != 'T' ||
      (m_token[1] != 'J' && m_token[1] != 'j')) {
    return false;
  }
  // Clipping text adds its glyphs to the clip: it is measured.
  if (mp_element->CurrentGState().GetTextRenderMode() >= 4) return false;
  Int32 runs = 0;
  if (m_text_pieces_read) {
    // Strings and numbers only, each string a run of its own.
    for (const SDF::TextPieces::Piece& piece : mp_element->TextArrayPieces().pieces) runs += piece.is_string;
    return runs > 0 && PenUnaskedAfter(data, size, pos) && ShowIsLeftOut(runs);
  }
  const Int32 n = m_operand_stack.size();
  if (n < 1) return false;
  const StackValue& top = m_operand_stack.At(n - 1);
  if (top.m_type != eObject || !top.m_obj) return false;
  if (m_token[1] == 'j') {
    if (!SDF::Obj::IsString(top.m_obj)) return false;
    runs = 1;
  } else {
    // A content array holds its items directly.
    const auto* array = dynamic_cast<const SDF::Array*>(top.m_obj);
    if (!array) return false;
    for (const SDF::Obj* item : array->GetElements()) {
      if (!item || item->IsIndirect()) return false;
      const int type = item->GetType();
      if (type == SDF::kString) {
        ++runs;
      } else if (type != SDF::kNumber) {
        return false;  // a run placed on its own
      }
    }
  }
  return runs > 0 && PenUnaskedAfter(data, size, pos) && ShowIsLeftOut(runs);
}

bool ElementReaderImpl::OpenNextContentsEntry() {
  while (m_contents_index < m_contents_count) {
    SDF::Obj* entry = mp_contents->GetAt(m_contents_index++);
    if (!SDF::Obj::IsStream(entry)) {
      if (GetConformanceLevel() >= 1 && GetConformanceLevel() <= 12) RecordError(12);
      continue;
    }
    try {
      std::unique_ptr<Filters::Filter> filter = OpenDecodedStream(entry);
      if (m_inputs.empty()) {
        PushInput(std::move(filter), entry);
      } else {
        // The next stream of the page replaces the one that ended.
        m_stream.Commit();
        m_inputs.back() = std::move(filter);
        m_input_objs.back() = entry;
        AttachInput(m_inputs.back().get());
      }
      return true;
    } catch (const std::exception& e) {
      ReportErrorAndSkip(MessageOf(e));
    }
  }
  return false;
}

ElementBuilderImpl* ElementReaderImpl::BeginLevel(const GState* state, SDF::Obj* content) {
  if (m_depth >= static_cast<Int32>(m_levels.size())) {
    m_levels.push_back(std::make_unique<ElementBuilderImpl>(&m_metrics));
  }
  ElementBuilderImpl* builder = m_levels[static_cast<size_t>(m_depth)].get();
  mp_element = builder;
  m_content_objs.push_back(content);
  m_open.push_back(content);
  m_resources.PushOwner(content);
  m_oc_depths.push_back(mp_oc ? mp_oc->GetStack().size() : 0);
  ++m_depth;
  builder->Begin(state);
  builder->SetStructContent(content);
  // The level's own resources may name defaults for the device spaces.
  SDF::Obj* resources = m_resources.GetTop();
  if (resources) {
    try {
      SDF::Obj* spaces = resources->FindObj(CatColorSpace());
      if (SDF::Obj::IsDict(spaces)) {
        static const char* const kKeys[3] = {"DefaultGray", "DefaultRGB", "DefaultCMYK"};
        static const Int32 kComps[3] = {1, 3, 4};
        for (Int32 family = 0; family < 3; ++family) {
          SDF::Obj* cs = spaces->FindObj(kKeys[family]);
          if (!cs) continue;
          const Int32 kind = ClassifyColorSpace(cs);
          if (GetColorSpaceComponentCount(cs) != kComps[family]) continue;
          if (family == ColorSpace::kDeviceRGB && kind == ColorSpace::kLab) continue;
          if (family == ColorSpace::kDeviceGray && kind == ColorSpace::kIndexed) continue;
          if (kind == ColorSpace::kPattern || kind == ColorSpace::kUnknownSpace) continue;
          builder->SetDefaultColorSpace(family, MakeColorSide(cs, nullptr));
        }
      }
    } catch (const std::exception& e) {
      ReportErrorAndSkip(MessageOf(e));
    }
  }
  return builder;
}

bool ElementReaderImpl::IsOpen(SDF::Obj* content) const {
  return content && std::find(m_open.begin(), m_open.end(), content) != m_open.end();
}

void ElementReaderImpl::Begin(SDF::Obj* page, OCG::VisibilityContext* oc) {
  SDF::SDFDoc* doc = nullptr;
  if (page && !page->IsFree() && page->IsDict()) doc = page->GetDoc();
  if (!doc) KYV_THROW("doc", "The page is not valid");
  Reset();
  CheckSetup(doc);
  mp_oc = oc;
  if (mp_oc) {
    while (!mp_oc->GetStack().empty()) mp_oc->PopOC();
  }
  SDF::Obj* contents = page->FindObj(SDF::Name(SDF::NameId::Contents));
  if (SDF::Obj::IsNull(contents)) return;
  if (!contents->IsStream() && !contents->IsArray()) KYV_THROW("mp_contents->IsArray() == true", "Bad page");
  SDF::Obj* resources = IMPL_KYV_PageFindInheritedAttribute(page, "Resources");
  const SDF::Obj* page_key = CacheKey(page);
  // Whether this reading records the page, once asked.
  std::optional<bool> due;
  if (!mp_job && m_replay_tape && StartReplay(page, contents)) {
    // Replayed from the tape of an earlier reading.
    m_content_end = false;
  } else if (mp_job && page_key) {
    // A background job: the page's content, whole, goes into the root
    // view; what opening its streams reports is recorded with it.
    if (contents->IsStream()) {
      PushInput(contents->GetDecodedStream(), contents);
    } else {
      PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), nullptr);
      mp_contents = contents;
      m_contents_count = contents->Size();
      m_contents_index = 0;
    }
    Source& root = m_sources.back();
    root.record_view = mp_job_root;
    root.previous_view = mp_job->BeginView(*mp_job_root);
    root.writer = std::make_unique<CacheWriter>(*mp_job);
    m_content_end = false;
    if (mp_contents) {
      m_lexing = true;
      m_content_end = !OpenNextContentsEntry();
      m_lexing = false;
    }
  } else if (page_key && RootViewServes(page, page_key, due)) {
    // Replayed as a background job records it.
    m_content_end = false;
  } else if (contents->IsStream()) {
    // Pages may share a stream but not their resources.
    OpenInput(contents, resources);
    m_content_end = false;
  } else {
    // Split content is recorded as one list of the page.
    const SDF::Obj* key = page_key;
    std::shared_ptr<const DispList> list = key ? m_cache->Find(key) : nullptr;
    if (list) {
      PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), nullptr);
      m_sources.back().replay = std::move(list);
      m_content_end = false;
    } else {
      mp_contents = contents;
      m_contents_count = contents->Size();
      m_contents_index = 0;
      if (key && !m_job_records_page && (due ? *due : WillRecord(key))) {
        PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), nullptr);
        StartRecording(m_sources.back(), key, page);
      }
      // What opening the streams reports belongs to the recording.
      m_lexing = true;
      m_content_end = !OpenNextContentsEntry();
      m_lexing = false;
    }
  }
  m_replay_tape.reset();
  // A tape is recorded from the parser only: content replayed, recorded
  // for the cache or read for a job keeps none.
  if (m_tape_wanted && !mp_job && !m_replaying_tape && m_inputs.size() == 1 && !m_sources.back().replay &&
      !m_sources.back().view && !IsRecording(m_sources.back())) {
    StartTape(page, contents);
  }
  m_resources.Push(SDF::Obj::IsDict(resources) ? resources : nullptr);
  BeginLevel(nullptr, page);
  m_operator_count = 0;
}

void ElementReaderImpl::Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc,
                              bool ignore_matrix) {
  if (!SDF::Obj::IsStream(stream)) KYV_THROW("stream", "Bad stream");
  Reset();
  CheckSetup(stream->GetDoc());
  mp_oc = oc;
  SDF::Obj* own = stream->FindObj(SDF::Name(SDF::NameId::Resources));
  // Resources given from outside are the reader's, not the stream's.
  OpenInput(stream, resources != own ? resources : nullptr);
  m_content_end = false;
  bool pushed = false;
  if (SDF::Obj::IsDict(resources)) {
    m_resources.Push(resources);
    pushed = true;
  }
  if (SDF::Obj::IsDict(own) && own != resources) {
    m_resources.Push(own);
    pushed = true;
  }
  if (!pushed) m_resources.Push(nullptr);
  BeginLevel(nullptr, stream);
  if (!ignore_matrix) {
    SDF::Obj* matrix = stream->FindObj(SDF::Name(SDF::NameId::Matrix));
    if (matrix) mp_element->m_base_matrix = MatrixFromArray(matrix);
  }
  if (mp_oc) mp_element->SetVisible(mp_oc->IsVisible());
}

void ElementReaderImpl::BeginContent(std::unique_ptr<Filters::Filter> content,
                                     SDF::Obj* resources, SDF::SDFDoc* doc,
                                     OCG::VisibilityContext* oc) {
  Reset();
  CheckSetup(doc);
  mp_oc = oc;
  PushInput(std::move(content), nullptr);
  m_content_end = false;
  m_resources.Push(SDF::Obj::IsDict(resources) ? resources : nullptr);
  BeginLevel(nullptr, nullptr);
}

// ---- Element iteration ----

Element* ElementReaderImpl::Current() {
  return mp_element && mp_element->IsReady() ? mp_element : nullptr;
}

Element* ElementReaderImpl::NextArrayString() {
  if (!mp_element || !mp_element->NextPieceRun()) return nullptr;
  if (mp_oc) mp_element->SetVisible(mp_oc->IsVisible());
  mp_element->SetSequenceNumber(m_operator_count);
  return mp_element;
}

Element* ElementReaderImpl::Next() {
  if (!mp_element) return nullptr;
  // The next string of a text array already read: no operator to parse.
  if (Element* string = NextArrayString()) return string;
  if (mp_oc) {
    if (mp_element->IsReady() &&
        (mp_element->GetType() == Element::e_form || mp_element->GetType() == Element::e_image)) {
      mp_oc->PopOC();
    }
    mp_element->SetVisible(mp_oc->IsVisible());
  }
  mp_element->NullifyCurrentElement();
  while (mp_element && !mp_element->IsReady() && ParseNext()) {
  }
  if (!mp_element || !mp_element->IsReady()) return nullptr;
  if (mp_oc) mp_element->SetVisible(mp_oc->IsVisible());
  mp_element->SetSequenceNumber(m_operator_count);
  return mp_element;
}

bool ElementReaderImpl::ParseNext() {
  if (m_content_end) return false;
  if (!m_sources.empty() && (m_sources.back().replay || m_sources.back().view)) return ReplayNext();
  int read_errors = 0;
  bool keep_operands = false;
  // Reports of the tokenizer go into the recording of the level read.
  struct Lexing {
    bool& flag;
    ~Lexing() { flag = false; }
  } lexing{m_lexing};
  while (!m_content_end) {
    m_lexing = true;
    // Operands run on from one stream of a Contents array into the next.
    if (!keep_operands) {
      m_operand_stack.Clear();
      m_nulls_before_operands = m_nulls_made;
    }
    keep_operands = false;
    m_max_nesting = 0;
    m_text_pieces_read = false;
    // Text arrays are read without objects where nothing needs them as
    // objects: not while a display list or a job records the operators.
    const bool fast = mp_element && !mp_job && !m_sources.empty() && !IsRecording(m_sources.back());
    try {
      for (;;) {
        if (fast) {
          // Shown text and plain numbers, the bulk of content, are read
          // straight from the window; anything else as GetObj reads it.
          const Int32 next = SkipWhiteAndComments();
          if (next == '[' || next == '(' || next == '<') {
            if (m_operand_stack.empty() && ReadShownText()) break;
          } else if (next >= 0 && LexNumberInWindow()) {
            if (m_operand_stack.size() > kMaxOperands) {
              m_operand_stack.Clear();
              ReportErrorAndSkip("Too many operands");
            }
            continue;
          }
        }
        if (!GetObj()) break;
        if (m_operand_stack.size() > kMaxOperands) {
          m_operand_stack.Clear();
          ReportErrorAndSkip("Too many operands");
        }
      }
      read_errors = 0;
    } catch (const std::exception& e) {
      m_max_nesting = 0;
      m_operand_stack.Clear();
      ReportErrorAndSkip(MessageOf(e));
      if (++read_errors < kMaxConsecutiveReadErrors) continue;
      // The input fails at every read: it ends here.
      m_token.clear();
    }
    if (m_token.empty()) {
      if (m_inputs.size() > 1 && mp_job) {
        // A form recorded in the middle of its parent: the parent goes on.
        m_lexing = false;
        FinishRecording(m_sources.back());
        ReleaseSource(m_sources.back());
        m_stream.Commit();
        m_sources.pop_back();
        m_inputs.pop_back();
        m_input_objs.pop_back();
        AttachInput(m_inputs.back().get());
        m_resources.Pop();
        // The parent's next nested content, if any, before its own goes on.
        StartJobNested();
        continue;
      }
      if (m_inputs.size() > 1) {
        m_lexing = false;
        FinishRecording(m_sources.back());
        EndLevelInput();
        return false;
      }
      if (mp_contents && m_inputs.size() == 1 && OpenNextContentsEntry()) {
        keep_operands = true;
        continue;
      }
      m_lexing = false;
      if (!m_sources.empty()) FinishRecording(m_sources.back());
      m_content_end = true;
      if (m_tape && m_depth == 1) m_tape_done = true;
      break;
    }
    m_lexing = false;
    if (m_depth == 1) ++m_operator_count;
    Source& source = m_sources.back();
    if (mp_job) {
      JobDispatch(source);
      continue;
    }
    if (m_tape && !m_tape->m_broken && m_depth == 1 && m_inputs.size() == 1) {
      // The tape keeps the text as the pieces the builder shows.
      if (m_text_pieces_read) {
        TapeShownText(mp_element->TextArrayPieces());
      } else {
        TapeOperator();
      }
    }
    if (IsRecording(source) ? !DispatchRecorded(source) : !DispatchChecked(m_token.c_str())) return true;
  }
  return false;
}

bool ElementReaderImpl::ReadShownText() {
  const Int32 first = SkipWhiteAndComments();
  if (first != '[' && first != '(' && first != '<') return false;
  const bool array = first == '[';
  SDF::TextPieces& pieces = mp_element->TextArrayPieces();
  const UInt32 size = array ? ScanTextArray(pieces) : ScanTextString(pieces);
  if (size == 0) return false;
  // The operator must follow in the same window, whole.
  UInt32 n;
  const UChar* p = m_stream.Window(n);
  UInt32 i = size;
  while (i < n && m_whitespace[p[i]]) ++i;
  if (i + 2 >= n || p[i] != 'T' || p[i + 1] != (array ? 'J' : 'j') || !(kCharClass[p[i + 2]] & kEndsToken)) {
    return false;
  }
  m_stream.Skip(i + 2);
  m_token.assign(array ? "TJ" : "Tj", 2);
  m_text_pieces_read = true;
  return true;
}

SDF::Obj* ElementReaderImpl::CreateNull() {
  ++m_nulls_made;
  return SDF::Parser::CreateNull();
}

bool ElementReaderImpl::ContainerOperator(const char* token) {
  if (*token == 0) {
    // The end of the data inside an array or dictionary: a Contents array
    // may go on in its next stream.
    if (mp_contents && m_inputs.size() == 1 && OpenNextContentsEntry()) return true;
    ReportErrorAndSkip("Illegal content stream end");
    return false;
  }
  // Any other keyword ends the open container, which is taken as it stands,
  // and is read as the operator that follows it: "[(a) 10 (b) TJ" shows the
  // array.
  if (GetConformanceLevel() >= 1 && GetConformanceLevel() <= 12) RecordError(12);
  ReportErrorAndSkip("Unterminated array or dictionary");
  return false;
}

bool ElementReaderImpl::End() {
  if (m_depth == 0) return true;
  EndLevelInput();
  m_stream.Commit();
  --m_depth;
  if (!m_open.empty()) m_open.pop_back();
  if (!m_content_objs.empty()) m_content_objs.pop_back();
  m_resources.PopOwner();
  // Marked content a level left open ends with it, so that a hidden
  // section in a form does not hide the rest of the page.
  if (!m_oc_depths.empty()) {
    if (mp_oc) {
      while (mp_oc->GetStack().size() > m_oc_depths.back()) mp_oc->PopOC();
    }
    m_oc_depths.pop_back();
  }
  if (m_depth == 0) {
    // Content left before its end was not recorded whole; lists replayed
    // are let go.
    ReleaseSources();
    mp_element = nullptr;
    return true;
  }
  mp_element = m_levels[static_cast<size_t>(m_depth - 1)].get();
  m_content_end = false;
  return false;
}

void ElementReaderImpl::EndLevelInput() {
  // Once per level: the level's end in ParseNext or End, whichever is first.
  if (!mp_element || m_inputs.empty()) return;
  if (m_inputs.size() > 1) {
    m_stream.Commit();
    // A level left before its end was not recorded whole.
    ReleaseSource(m_sources.back());
    m_sources.pop_back();
    m_inputs.pop_back();
    m_input_objs.pop_back();
    AttachInput(m_inputs.back().get());
  }
  // The page's own stream stays attached.
  m_resources.Pop();
  mp_element = nullptr;
}

// ---- Errors ----

bool ElementReaderImpl::ReportErrorAndSkip(const char* text) {
  if (m_lexing && !m_sources.empty() && IsRecording(m_sources.back())) RecordReport(m_sources.back(), text);
  ++m_error_count;
  if (m_errors.size() < kMaxKeptReports) m_errors.emplace_back(text);
  const Int32 level = GetConformanceLevel();
  if (level >= 1 && level <= 12) {
    RecordError(12, m_input_objs.empty() ? nullptr : m_input_objs.back());
  }
  return true;
}

bool ElementReaderImpl::DispatchChecked(const char* op) {
  mp_current_op = op;
  try {
    return OprDispatch(op);
  } catch (const Common::Exception& e) {
    std::string text(op);
    text += ": ";
    text += e.GetMessage();
    return ReportErrorAndSkip(text.c_str());
  } catch (const std::exception& e) {
    std::string text(op);
    text += ": ";
    text += e.what();
    return ReportErrorAndSkip(text.c_str());
  }
}

// ---- Operands ----

void ElementReaderImpl::CheckOperandRoom() {
  if (m_operand_stack.size() >= kMaxContainerOperands) {
    KYV_THROW("m_operand_stack.size() < kMaxContainerOperands", "Too many operands");
  }
}

void ElementReaderImpl::PushNumber(double value) {
  CheckOperandRoom();
  m_operand_stack.PushNumber(value);
}

void ElementReaderImpl::OnString(std::vector<UInt8>&) { CheckOperandRoom(); }

double ElementReaderImpl::Num(Int32 i) {
  const StackValue& v = m_operand_stack.At(i);
  switch (v.m_type) {
    case eNumber:
      return v.m_number;
    case eObject:
      if (v.m_obj) return v.m_obj->GetNumber();
      break;
    default:
      break;
  }
  KYV_THROW("IsNumber(i)", "GetNumber() can't be invoked on Obj of this type.");
}

bool ElementReaderImpl::IsNameAt(Int32 i) {
  const StackValue& v = m_operand_stack.At(i);
  if (v.m_type == eName) return true;
  return v.m_type == eObject && v.m_obj && v.m_obj->IsName();
}

const char* ElementReaderImpl::NameAt(Int32 i) {
  if (!IsNameAt(i)) KYV_THROW("IsName()", "GetName() can't be invoked on Obj of this type.");
  return m_operand_stack.GetNameAt(i);
}

SDF::Obj* ElementReaderImpl::TakeAt(Int32 i) {
  const bool borrowed = m_operand_stack.IsBorrowedAt(i);
  SDF::Obj* obj = m_operand_stack.MakeObjAt(i);
  if (!obj) return nullptr;
  m_operand_stack.Release(i);
  // A replayed operand belongs to its display list, and "null" is the
  // document's shared null, which no container deletes: the taker gets a
  // copy of either.
  return borrowed || obj->IsIndirect() || obj->IsDummy() ? obj->Clone() : obj;
}

SDF::Obj* ElementReaderImpl::LendAt(Int32 i, bool& owned) {
  owned = !m_operand_stack.IsBorrowedAt(i);
  SDF::Obj* obj = m_operand_stack.MakeObjAt(i);
  if (obj) {
    m_operand_stack.Release(i);
    if (obj->IsIndirect() || obj->IsDummy()) owned = false;
  }
  return obj;
}

// ---- Dispatch ----

bool ElementReaderImpl::OprDispatch(const char* op) {
  ElementBuilderImpl& b = *mp_element;
  GState& gs = b.CurrentGState();
  const Int32 n = Count();
  const size_t len = op == m_token.c_str() ? m_token.size() : std::strlen(op);
  // Operators are one to three bytes; a longer keyword is unknown.
  const char c0 = op[0];
  const char c1 = len > 1 ? op[1] : 0;
  const char c2 = len > 2 ? op[2] : 0;
  if (len > 3) {
    if (std::strcmp(op, "endstream") == 0) return true;
    if (GetPDFAPart() != 0) RecordError(2101, m_input_objs.empty() ? nullptr : m_input_objs.back());
    return ReportErrorAndSkip(op);
  }
#define KYV_NEED(count)                                  \
  do {                                                   \
    if (n < (count)) return ReportErrorAndSkip(op);      \
  } while (0)
  switch (c0) {
    case 'b':
      if (c1 == 0 || (c1 == '*' && c2 == 0)) {
        b.ClosePath();
        return b.PaintPath(true, true, c1 == 0);
      }
      break;
    case 'B':
      if (c1 == 0 || (c1 == '*' && c2 == 0)) return b.PaintPath(true, true, c1 == 0);
      if (c1 == 'T' && c2 == 0) return b.BT();
      if (c1 == 'I' && c2 == 0) return true;
      if (c1 == 'X' && c2 == 0) {
        b.SetCompatibilityDepth(1);
        return true;
      }
      if (c1 == 'M' && c2 == 'C') return DoMarkedContent(op, true, false);
      if (c1 == 'D' && c2 == 'C') return DoMarkedContent(op, true, false);
      break;
    case 'c':
      if (c1 == 0) {
        KYV_NEED(6);
        return b.CurveTo(Num(n - 6), Num(n - 5), Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1));
      }
      if (c1 == 'm' && c2 == 0) {
        KYV_NEED(6);
        return b.cm(Num(n - 6), Num(n - 5), Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1));
      }
      if (c1 == 's' && c2 == 0) return DoColorSpace(false);
      break;
    case 'C':
      if (c1 == 'S' && c2 == 0) return DoColorSpace(true);
      break;
    case 'd':
      if (c1 == 0) return DoDash();
      if (c1 == '0' && c2 == 0) {
        KYV_NEED(2);
        gs.SetGlyphMetrics({Num(n - 2), Num(n - 1)});
        return true;
      }
      if (c1 == '1' && c2 == 0) {
        KYV_NEED(6);
        gs.SetGlyphMetrics(
            {Num(n - 6), Num(n - 5), Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1)});
        gs.SetColorLock();
        return true;
      }
      break;
    case 'D':
      if (c1 == 'o' && c2 == 0) return DoXObject();
      if (c1 == 'P' && c2 == 0) return DoMarkedContent(op, false, true);
      break;
    case 'E':
      if (c1 == 'T' && c2 == 0) return b.ET();
      if (c1 == 'I' && c2 == 0) return true;
      if (c1 == 'X' && c2 == 0) {
        b.SetCompatibilityDepth(-1);
        return true;
      }
      if (c1 == 'M' && c2 == 'C') {
        if (mp_oc) mp_oc->PopOC();
        return b.EMC();
      }
      break;
    case 'f':
    case 'F':
      if (c1 == 0) return b.PaintPath(false, true, true);
      if (c0 == 'f' && c1 == '*' && c2 == 0) return b.PaintPath(false, true, false);
      break;
    case 'g':
      if (c1 == 0) {
        KYV_NEED(1);
        const double v = Num(n - 1);
        return b.SetDeviceColor(false, ColorSpace::kDeviceGray, &v, 1);
      }
      if (c1 == 's' && c2 == 0) return DoExtGState();
      break;
    case 'G':
      if (c1 == 0) {
        KYV_NEED(1);
        const double v = Num(n - 1);
        return b.SetDeviceColor(true, ColorSpace::kDeviceGray, &v, 1);
      }
      break;
    case 'h':
      if (c1 == 0) return b.ClosePath();
      break;
    case 'i':
      if (c1 == 0) {
        KYV_NEED(1);
        gs.SetFlatness(Num(n - 1));
        return true;
      }
      break;
    case 'I':
      if (c1 == 'D' && c2 == 0) return DoInlineImage();
      break;
    case 'j':
      if (c1 == 0) {
        KYV_NEED(1);
        gs.SetLineJoin(static_cast<Int32>(Num(n - 1)));
        return true;
      }
      break;
    case 'J':
      if (c1 == 0) {
        KYV_NEED(1);
        gs.SetLineCap(static_cast<Int32>(Num(n - 1)));
        return true;
      }
      break;
    case 'k':
    case 'K':
      if (c1 == 0) {
        KYV_NEED(4);
        const double v[4] = {Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1)};
        return b.SetDeviceColor(c0 == 'K', ColorSpace::kDeviceCMYK, v, 4);
      }
      break;
    case 'l':
      if (c1 == 0) {
        KYV_NEED(2);
        return b.LineTo(Num(n - 2), Num(n - 1));
      }
      break;
    case 'm':
      if (c1 == 0) {
        KYV_NEED(2);
        return b.MoveTo(Num(n - 2), Num(n - 1));
      }
      break;
    case 'M':
      if (c1 == 0) {
        KYV_NEED(1);
        gs.SetMiterLimit(Num(n - 1));
        return true;
      }
      if (c1 == 'P' && c2 == 0) return DoMarkedContent(op, false, true);
      break;
    case 'n':
      if (c1 == 0) return b.EndPath();
      break;
    case 'q':
      if (c1 == 0) {
        if (b.GetStackDepth() >= 4096) return ReportErrorAndSkip("q: nesting too deep");
        return b.q();
      }
      break;
    case 'Q':
      if (c1 == 0) return b.Q();
      break;
    case 'r':
      if (c1 == 'e' && c2 == 0) {
        KYV_NEED(4);
        return b.Rect(Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1));
      }
      if (c1 == 'g' && c2 == 0) {
        KYV_NEED(3);
        const double v[3] = {Num(n - 3), Num(n - 2), Num(n - 1)};
        return b.SetDeviceColor(false, ColorSpace::kDeviceRGB, v, 3);
      }
      if (c1 == 'i' && c2 == 0) {
        KYV_NEED(1);
        if (!IsNameAt(n - 1)) break;
        gs.SetRenderingIntent(GState::RenderingIntentFromName(NameAt(n - 1)));
        return true;
      }
      break;
    case 'R':
      if (c1 == 'G' && c2 == 0) {
        KYV_NEED(3);
        const double v[3] = {Num(n - 3), Num(n - 2), Num(n - 1)};
        return b.SetDeviceColor(true, ColorSpace::kDeviceRGB, v, 3);
      }
      break;
    case 's':
      if (c1 == 0) {
        b.ClosePath();
        return b.PaintPath(true, false, true);
      }
      if (c1 == 'c' && c2 == 0) return DoSetColor(false, false);
      if (c1 == 'c' && c2 == 'n') return DoSetColor(false, true);
      if (c1 == 'h' && c2 == 0) return DoShading();
      break;
    case 'S':
      if (c1 == 0) return b.PaintPath(true, false, true);
      if (c1 == 'C' && c2 == 0) return DoSetColor(true, false);
      if (c1 == 'C' && c2 == 'N') return DoSetColor(true, true);
      break;
    case 'T':
      if (c2 != 0) break;
      switch (c1) {
        case 'c':
          KYV_NEED(1);
          if (!m_operand_stack.IsNumber(n - 1)) return ReportErrorAndSkip("Tc");
          gs.SetCharSpacing(Num(n - 1));
          return true;
        case 'w':
          KYV_NEED(1);
          gs.SetWordSpacing(Num(n - 1));
          return true;
        case 'z':
          KYV_NEED(1);
          gs.SetHorizontalScale(Num(n - 1));
          return true;
        case 'L':
          KYV_NEED(1);
          gs.SetLeading(Num(n - 1));
          return true;
        case 'f':
          KYV_NEED(2);
          return DoFont();
        case 'r':
          KYV_NEED(1);
          gs.SetTextRenderMode(static_cast<Int32>(Num(n - 1)));
          return true;
        case 's':
          KYV_NEED(1);
          gs.SetTextRise(Num(n - 1));
          return true;
        case 'd':
          KYV_NEED(2);
          return b.Td(Num(n - 2), Num(n - 1));
        case 'D':
          KYV_NEED(2);
          return b.TD(Num(n - 2), Num(n - 1));
        case 'm':
          KYV_NEED(6);
          return b.Tm(Num(n - 6), Num(n - 5), Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1));
        case '*':
          return b.TT();
        case 'j': {
          if (m_text_pieces_read) {
            m_text_pieces_read = false;
            return b.TjPieces();
          }
          KYV_NEED(1);
          SDF::Obj* str = ObjAt(n - 1);
          if (!SDF::Obj::IsString(str)) return ReportErrorAndSkip("Tj");
          bool owned;
          SDF::Obj* text = LendAt(n - 1, owned);
          return b.Tj(text, owned);
        }
        case 'J': {
          if (m_text_pieces_read) {
            m_text_pieces_read = false;
            return b.TJPieces();
          }
          KYV_NEED(1);
          SDF::Obj* arr = ObjAt(n - 1);
          if (!SDF::Obj::IsArray(arr)) return ReportErrorAndSkip("TJ");
          bool owned;
          SDF::Obj* text = LendAt(n - 1, owned);
          return b.TJ(text, owned);
        }
        default:
          break;
      }
      break;
    case 'v':
      if (c1 == 0) {
        KYV_NEED(4);
        return b.CurveToV(Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1));
      }
      break;
    case 'w':
      if (c1 == 0) {
        KYV_NEED(1);
        gs.SetLineWidth(Num(n - 1));
        return true;
      }
      break;
    case 'W':
      if (c1 == 0) return b.Clip(true);
      if (c1 == '*' && c2 == 0) return b.Clip(false);
      break;
    case 'y':
      if (c1 == 0) {
        KYV_NEED(4);
        return b.CurveToY(Num(n - 4), Num(n - 3), Num(n - 2), Num(n - 1));
      }
      break;
    case '\'':
      if (c1 == 0) {
        if (n < 1) return ReportErrorAndSkip("Special1 '");
        SDF::Obj* str = ObjAt(n - 1);
        if (!SDF::Obj::IsString(str)) return ReportErrorAndSkip("Special1 '");
        bool owned;
        SDF::Obj* text = LendAt(n - 1, owned);
        return b.Quote(text, owned);
      }
      break;
    case '"':
      if (c1 == 0) {
        if (n < 3) return ReportErrorAndSkip("Special2 \"");
        SDF::Obj* str = ObjAt(n - 1);
        if (!SDF::Obj::IsString(str)) return ReportErrorAndSkip("Special2 \"");
        gs.SetWordSpacing(Num(n - 3));
        gs.SetCharSpacing(Num(n - 2));
        bool owned;
        SDF::Obj* text = LendAt(n - 1, owned);
        return b.Quote(text, owned);
      }
      break;
    default:
      break;
  }
#undef KYV_NEED
  // Unknown operators are skipped, inside and outside BX/EX alike.
  if (GetPDFAPart() != 0) RecordError(2101, m_input_objs.empty() ? nullptr : m_input_objs.back());
  return ReportErrorAndSkip(op);
}

// ---- Operators that need more than a line ----

bool ElementReaderImpl::DoDash() {
  const Int32 n = Count();
  if (n < 2) return ReportErrorAndSkip("d");
  SDF::Obj* arr = ObjAt(n - 2);
  if (!SDF::Obj::IsArray(arr)) return ReportErrorAndSkip("d");
  std::vector<double> dashes;
  const int size = arr->Size();
  dashes.reserve(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) dashes.push_back(arr->GetAt(i)->GetNumber());
  mp_element->CurrentGState().SetDashPattern(dashes, Num(n - 1));
  return true;
}

GState::ColorSide ElementReaderImpl::MakeColorSide(SDF::Obj* cs, std::shared_ptr<SDF::Obj> holder) {
  GState::ColorSide side;
  side.mp_space_obj = cs;
  side.m_space_holder = std::move(holder);
  side.m_family = ClassifyColorSpace(cs);
  side.m_comps = GetColorSpaceComponentCount(cs);
  if (side.m_family == ColorSpace::kUnknownSpace) {
    KYV_THROW("cs", "Unknown color space");
  }
  try {
    side.m_space = CreateContentColorSpace(cs);
  } catch (const std::exception&) {
    // The family and count still let the content be read; the colour
    // subsystem will refuse the space when it is drawn.
  }
  return side;
}

bool ElementReaderImpl::DoColorSpace(bool stroke) {
  const char* op = stroke ? "CS" : "cs";
  const Int32 n = Count();
  if (n < 1) return ReportErrorAndSkip(op);
  ElementBuilderImpl& b = *mp_element;
  try {
    if (IsNameAt(n - 1)) {
      const char* name = NameAt(n - 1);
      if (std::strcmp(name, "DeviceRGB") == 0 || std::strcmp(name, "DeviceGray") == 0 ||
          std::strcmp(name, "DeviceCMYK") == 0 || std::strcmp(name, "Pattern") == 0) {
        const Int32 family = ClassifyColorSpace(ObjAt(n - 1));
        GState::ColorSide side;
        side.m_family = family;
        side.m_comps =
            family == ColorSpace::kPattern ? 0 : GetColorSpaceComponentCount(ObjAt(n - 1));
        side.m_space = CreateContentColorSpace(ObjAt(n - 1));
        return b.SetColorSpace(stroke, side);
      }
      SDF::Obj* cs = m_resources.FindResource(CatColorSpace(), name);
      if (!cs) return ReportErrorAndSkip(op);
      return b.SetColorSpace(stroke, MakeColorSide(cs, nullptr));
    }
    SDF::Obj* arr = ObjAt(n - 1);
    if (!SDF::Obj::IsArray(arr)) return ReportErrorAndSkip(op);
    std::shared_ptr<SDF::Obj> holder(TakeAt(n - 1));
    SDF::Obj* cs = holder.get();
    return b.SetColorSpace(stroke, MakeColorSide(cs, std::move(holder)));
  } catch (const std::exception&) {
    return ReportErrorAndSkip(op);
  }
}

Int32 ElementReaderImpl::ConvertResourceId2DisplistId(Int32 index) const {
  if (index < 0) return -1;
  const Int32 entries = m_resources.GetLevelCount();
  if (m_depth > 0 && (entries == m_depth || entries == m_depth + 1)) {
    const Int32 level = index - (entries - m_depth);
    return level >= 0 && level < m_depth ? level : -1;
  }
  return -1;
}

bool ElementReaderImpl::DoSetColor(bool stroke, bool named) {
  const Int32 n = Count();
  ElementBuilderImpl& b = *mp_element;
  if (!named && (n == 1 || n == 3 || n == 4)) {
    double comps[4];
    for (Int32 i = 0; i < n; ++i) comps[i] = Num(i);
    return b.SetColor(stroke, comps, n);
  }
  const char* op = stroke ? "SCN" : "scn";
  if (n < 1) return ReportErrorAndSkip(op);
  try {
    double comps[ContentColor::kMaxComps];
    if (IsNameAt(n - 1)) {
      const Int32 count = std::min<Int32>(n - 1, ContentColor::kMaxComps);
      for (Int32 i = 0; i < count; ++i) comps[i] = Num(n - 1 - count + i);
      Int32 level = -1;
      SDF::Obj* pattern = m_resources.GetResource(CatPattern(), NameAt(n - 1), &level);
      if (IsOpen(pattern)) {
        ReportErrorAndSkip(stroke ? "SCN: Recursive Patterns are Invalid."
                                  : "scn: Recursive Patterns are Invalid.");
        GState::ColorSide white;
        white.m_family = ColorSpace::kDeviceRGB;
        white.m_comps = 3;
        white.m_space = ColorSpace::CreateDeviceRGB();
        const double one[3] = {1, 1, 1};
        b.SetColorSpace(stroke, white);
        return b.SetColor(stroke, one, 3);
      }
      return b.SetPatternColor(stroke, pattern, comps, count, ConvertResourceId2DisplistId(level));
    }
    const Int32 count = std::min<Int32>(n, ContentColor::kMaxComps);
    for (Int32 i = 0; i < count; ++i) comps[i] = Num(n - count + i);
    return b.SetColor(stroke, comps, count);
  } catch (const std::exception&) {
    return ReportErrorAndSkip(op);
  }
}

bool ElementReaderImpl::DoExtGState() {
  const Int32 n = Count();
  if (n < 1) return ReportErrorAndSkip("gs");
  try {
    SDF::Obj* dict = m_resources.FindResource(CatExtGState(), NameAt(n - 1));
    if (!SDF::Obj::IsDict(dict)) return ReportErrorAndSkip("gs");
    SDF::Obj* smask = dict->FindObj("SMask");
    if (smask && IsOpen(smask)) return ReportErrorAndSkip("gs: Recursive Soft Masks are Invalid.");
    return mp_element->ApplyExtGState(dict);
  } catch (const std::exception&) {
    return ReportErrorAndSkip("gs: Skipping Invalid GState");
  }
}

bool ElementReaderImpl::DoFont() {
  const Int32 n = Count();
  try {
    const char* name = NameAt(n - 2);
    const double size = Num(n - 1);
    SDF::Obj* font = m_resources.FindResource(CatFont(), name);
    if (!font && m_replace_fonts && mp_sdfdoc) {
      SDF::Obj* top = m_resources.GetTop();
      if (!top && !m_content_objs.empty() && SDF::Obj::IsDict(m_content_objs.back())) {
        SDF::Obj* content = m_content_objs.back();
        top = content->FindObj(SDF::Name(SDF::NameId::Resources));
        if (!SDF::Obj::IsDict(top)) top = content->PutDict("Resources");
      }
      font = mp_sdfdoc->CreateAndAddReplacementFontDictToResourceDict(top, name);
    }
    if (!font) {
      ReportErrorAndSkip("Tf: Font reference not found");
      // The text still carries its codes and positions, in Helvetica.
      font = FallbackFont();
    }
    return mp_element->Tf(font, size);
  } catch (const std::exception&) {
    return ReportErrorAndSkip("Tf");
  }
}

SDF::Obj* ElementReaderImpl::FallbackFont() {
  // The document's own default font, so that every reader of a document
  // (direct or replaying) names one object for it.
  if (mp_doc) {
    try {
      return mp_doc->GetHelveticaFont();
    } catch (const Common::Exception&) {
      // A full object table: the reader's own dictionary below.
    }
  }
  if (!m_fallback_font) {
    auto dict = std::make_unique<SDF::Dict>();
    dict->PutName("Type", "Font");
    dict->PutName("Subtype", "Type1");
    dict->PutName("BaseFont", "Helvetica");
    dict->PutName("Encoding", "WinAnsiEncoding");
    m_fallback_font = std::move(dict);
  }
  return m_fallback_font.get();
}

bool ElementReaderImpl::DoXObject() {
  const Int32 n = Count();
  if (n < 1) return ReportErrorAndSkip("Do");
  ElementBuilderImpl& b = *mp_element;
  try {
    SDF::Obj* xobject = m_resources.GetResource(CatXObject(), NameAt(n - 1));
    if (!SDF::Obj::IsStream(xobject)) return ReportErrorAndSkip("Do");
    if (IsOpen(xobject)) return ReportErrorAndSkip("Do: Recursive forms are invalid.");
    const bool pushed_oc = mp_oc != nullptr;
    if (mp_oc) {
      SDF::Obj* oc = xobject->FindObj("OC");
      mp_oc->PushOC(SDF::Obj::IsDict(oc) ? oc : nullptr);
      b.SetVisible(mp_oc->IsVisible());
    }
    const bool state_only = b.Do(xobject);
    if (state_only) {
      if (pushed_oc) mp_oc->PopOC();
      if (GetPDFAPart() >= 1 && GetPDFAPart() <= 3) RecordError(271, xobject);
    } else if (b.GetType() == Element::e_form && m_depth >= kMaxDepth) {
      // A form this deep is not drawn: an acyclic chain must end too.
      if (pushed_oc) mp_oc->PopOC();
      b.NullifyCurrentElement();
      return ReportErrorAndSkip("Do: Forms are nested too deeply.");
    }
    return state_only;
  } catch (const std::exception&) {
    return ReportErrorAndSkip("Do");
  }
}

bool ElementReaderImpl::DoShading() {
  const Int32 n = Count();
  if (n < 1 || !IsNameAt(n - 1)) return ReportErrorAndSkip("sh");
  try {
    SDF::Obj* shading = m_resources.GetResource(CatShading(), NameAt(n - 1));
    // Mesh shadings are streams, the others dictionaries.
    if (!SDF::Obj::IsDict(shading) && !SDF::Obj::IsStream(shading)) return ReportErrorAndSkip("sh");
    return mp_element->Shading(shading);
  } catch (const std::exception&) {
    return ReportErrorAndSkip("sh");
  }
}

bool ElementReaderImpl::DoMarkedContent(const char* op, bool begin, bool point) {
  const Int32 n = Count();
  const bool with_props = std::strcmp(op, "BDC") == 0 || std::strcmp(op, "DP") == 0;
  if (begin && !with_props && mp_oc) mp_oc->PushOC(nullptr);
  const Int32 need = with_props ? 2 : 1;
  // A sequence whose opening is damaged still ends at its own EMC.
  if (n < need || !SDF::Obj::IsName(ObjAt(n - need))) {
    if (begin && mp_oc && with_props) mp_oc->PushOC(nullptr);
    if (begin) mp_element->OpenUnreadSequence();
    return ReportErrorAndSkip(op);
  }
  const Int32 tag_at = n - need;
  SDF::Obj* tag = ObjAt(tag_at);
  SDF::Obj* resource_props = nullptr;
  SDF::Obj* inline_props = nullptr;
  if (with_props) {
    if (IsNameAt(n - 1)) {
      resource_props = m_resources.FindResource(CatProperties(), NameAt(n - 1));
      if (!resource_props && point) return ReportErrorAndSkip(op);
    } else if (SDF::Obj::IsDict(ObjAt(n - 1))) {
      inline_props = TakeAt(n - 1);
    }
  }
  SDF::Obj* props = resource_props ? resource_props : inline_props;
  if (begin && with_props && mp_oc) {
    mp_oc->PushOC(IsName(tag, "OC") && SDF::Obj::IsDict(props) ? props : nullptr);
  }
  SDF::Obj* owned_tag = TakeAt(tag_at);
  ElementBuilderImpl& b = *mp_element;
  if (mp_oc) b.SetVisible(mp_oc->IsVisible());
  if (point) return b.MarkedContentPoint(owned_tag, inline_props, resource_props);
  return b.BeginMarkedContent(owned_tag, inline_props, resource_props);
}

bool ElementReaderImpl::DoInlineImage() {
  ElementBuilderImpl::InlineImageParams params;
  SDF::Obj* filter = nullptr;
  SDF::Obj* parms = nullptr;
  std::unique_ptr<SDF::Obj> filter_owned, parms_owned;
  const Int32 n = Count();
  for (Int32 i = 0; i < n; i += 2) {
    if (i + 1 >= n) KYV_THROW("index != sz", "Invalid inline image dictionary.");
    if (!IsNameAt(i)) KYV_THROW("index != sz", "Invalid inline image dictionary.");
    const char* key = NameAt(i);
    auto is = [key](const char* a, const char* b) {
      return std::strcmp(key, a) == 0 || std::strcmp(key, b) == 0;
    };
    if (is("W", "Width")) {
      params.m_width = static_cast<Int32>(std::max(-1.0, std::min(Num(i + 1), 2147483647.0)));
    } else if (is("H", "Height")) {
      params.m_height = static_cast<Int32>(std::max(-1.0, std::min(Num(i + 1), 2147483647.0)));
    } else if (is("BPC", "BitsPerComponent")) {
      params.m_bpc = static_cast<Int32>(std::max(-1.0, std::min(Num(i + 1), 32.0)));
    } else if (is("CS", "ColorSpace")) {
      params.m_cs.reset(TakeAt(i + 1));
    } else if (is("D", "Decode")) {
      params.m_decode.reset(TakeAt(i + 1));
    } else if (is("DP", "DecodeParms")) {
      parms_owned.reset(TakeAt(i + 1));
      parms = parms_owned.get();
    } else if (is("F", "Filter")) {
      filter_owned.reset(TakeAt(i + 1));
      filter = filter_owned.get();
    } else if (is("IM", "ImageMask")) {
      SDF::Obj* v = ObjAt(i + 1);
      params.m_image_mask = v && v->GetBool();
      if (params.m_image_mask) params.m_bpc = 1;
    } else if (is("I", "Interpolate")) {
      SDF::Obj* v = ObjAt(i + 1);
      params.m_interpolate = v && v->GetBool();
    } else if (std::strcmp(key, "Intent") == 0) {
      if (IsNameAt(i + 1)) params.m_intent = GState::RenderingIntentFromName(NameAt(i + 1));
    }
  }
  if (params.m_width < 0) KYV_THROW("width>=0", "Inline image is missing W");
  if (params.m_height < 0) KYV_THROW("height>=0", "Inline image is missing H");
  if (params.m_bpc < 1) KYV_THROW("bpc>0", "Inline image is missing BPC");

  // Components.
  if (params.m_image_mask) {
    params.m_comps = 1;
  } else if (params.m_cs) {
    SDF::Obj* cs = params.m_cs.get();
    SDF::Obj* first = SDF::Obj::IsArray(cs) && cs->Size() > 0 ? cs->GetAt(0) : cs;
    const Int32 family = ClassifyColorSpace(first);
    if (SDF::Obj::IsName(cs) && family == ColorSpace::kUnknownSpace) {
      SDF::Obj* res = m_resources.FindResource(CatColorSpace(), cs->GetName());
      if (!res) {
        ReportErrorAndSkip("ID: Unable to find color space, assuming 3 components");
        params.m_comps = 3;
      } else {
        params.mp_cs_resource = res;
        const Int32 count = GetColorSpaceComponentCount(res);
        params.m_comps = count > 0 ? count : 1;
      }
    } else {
      const Int32 count = GetColorSpaceComponentCount(cs);
      params.m_comps = count > 0 ? count : 1;
    }
  }
  // Every row is padded to a whole byte; 64-bit arithmetic, the builder caps.
  const UInt64 row = (static_cast<UInt64>(params.m_bpc) * static_cast<UInt64>(params.m_width) *
                          static_cast<UInt64>(params.m_comps) +
                      7) /
                     8;
  const UInt64 height = static_cast<UInt64>(params.m_height);
  const UInt64 size = row != 0 && height > ~UInt64(0) / row ? ~UInt64(0) : row * height;

  // The separator after ID.
  m_stream.Get();
  ElementBuilderImpl& b = *mp_element;
  if (SDF::Obj::IsNull(filter) || (SDF::Obj::IsArray(filter) && filter->Size() == 0)) {
    std::string read_error;
    b.SetInlineImage(params, m_stream, size, &read_error);
    if (!read_error.empty()) ReportErrorAndSkip(("ID: " + read_error).c_str());
  } else {
    std::vector<SDF::Obj*> names;
    std::vector<SDF::Obj*> name_parms;
    if (SDF::Obj::IsArray(filter)) {
      for (int i = 0; i < filter->Size(); ++i) names.push_back(filter->GetAt(i));
      if (SDF::Obj::IsArray(parms) && parms->Size() != filter->Size()) {
        KYV_THROW("inline_filter_params->Size() == inline_filter->Size()",
                  "DP doesn't match filters");
      }
      for (int i = 0; i < filter->Size(); ++i) {
        name_parms.push_back(SDF::Obj::IsArray(parms) ? parms->GetAt(i)
                                                      : (i == 0 ? parms : nullptr));
      }
    } else {
      names.push_back(filter);
      name_parms.push_back(SDF::Obj::IsArray(parms) && parms->Size() > 0 ? parms->GetAt(0) : parms);
    }
    for (SDF::Obj* name : names) {
      if (!SDF::Obj::IsName(name)) KYV_THROW("name", "Unknown filter");
      const char* fname = name->GetName();
      if (std::strcmp(fname, "JBIG2Decode") == 0) {
        KYV_THROW("strcmp(inline_filter->GetName(), \"JBIG2Decode\")",
                  "JBIG2 filter is not allowed for inline images.");
      }
      if (GetPDFAPart() != 0) {
        if (std::strcmp(fname, "LZWDecode") == 0 || std::strcmp(fname, "LZW") == 0) {
          RecordError(1101);
        } else {
          static const char* const kAllowed[] = {"FlateDecode", "Fl", "ASCIIHexDecode", "AHx",
                                                 "ASCII85Decode", "A85", "RunLengthDecode", "RL",
                                                 "CCITTFaxDecode", "CCF", "DCTDecode", "DCT"};
          bool ok = false;
          for (const char* a : kAllowed) ok = ok || std::strcmp(fname, a) == 0;
          if (!ok) RecordError(1103);
        }
      }
    }
    // The encoded data runs to the EI keyword: white space, "EI", then a
    // byte that ends a token.
    std::vector<UInt8> encoded;
    for (;;) {
      const Int32 c = m_stream.Get();
      if (c < 0) break;
      encoded.push_back(static_cast<UInt8>(c));
      const size_t k = encoded.size();
      if (k >= 3 && encoded[k - 1] == 'I' && encoded[k - 2] == 'E' &&
          (kCharClass[encoded[k - 3]] & kWhite) && IsTerminating(m_stream.Peek())) {
        encoded.resize(k - 3);
        break;
      }
      if (k > kMaxInlineEncoded) KYV_THROW("size <= max", "Inline image data is too large");
    }
    std::unique_ptr<Filters::Filter> chain = std::make_unique<Filters::ExtBufInputFilter>(
        encoded.data(), static_cast<UInt32>(encoded.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      std::unique_ptr<Filters::Filter> next;
      SDF::StreamCreateDecodeFilter(next, names[i], name_parms[i], std::move(chain), nullptr);
      chain = std::move(next);
    }
    Filters::FilterReader reader(chain.get());
    std::string read_error;
    // Data that fails to decode still gives the image, with what decoded.
    b.SetInlineImage(params, reader, size, &read_error);
    reader.AttachFilter(nullptr);
    if (!read_error.empty()) ReportErrorAndSkip(("ID: " + read_error).c_str());
    return false;
  }
  // The end keyword, tolerantly: white space after the data ends the image
  // (the tokenizer then reads EI, which is ignored); otherwise EI must follow.
  Int32 c = m_stream.Peek();
  if (c < 0 || (kCharClass[c] & kWhite)) {
    m_stream.Get();
  } else if (c == 'E' || c == 'I') {
    m_stream.Get();
    if (c == 'E') {
      if (m_stream.Peek() == 'I') {
        m_stream.Get();
      } else {
        ReportErrorAndSkip("Bad IImage");
      }
    }
    if (!IsTerminating(m_stream.Peek())) ReportErrorAndSkip("Bad IImage");
  } else {
    ReportErrorAndSkip("Bad IImage");
  }
  return false;
}

// ---- Nested content ----

void ElementReaderImpl::FinishNestedBegin(SDF::Obj* stream) {
  if (stream) {
    OpenInput(stream);
  } else {
    // A level without content still gets an input entry, so that End pops
    // exactly what the begin pushed.
    PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), nullptr);
  }
  m_content_end = false;
}

void ElementReaderImpl::FormBegin() {
  ElementBuilderImpl* e = mp_element;
  if (!(e && e->IsReady() && e->GetType() == Element::e_form && e->GetXObject())) {
    KYV_THROW(
        "mp_element && mp_element->ElementReady() && mp_element->GetType()==Element::e_form && "
        "mp_element->GetXObject()",
        "Failed to open a Form XObject");
  }
  if (m_depth >= kMaxDepth) KYV_THROW("depth < max", "Failed to open a Form XObject");
  m_stream.Commit();
  SDF::Obj* form = e->GetXObject();
  SDF::Obj* res = form->FindObj(SDF::Name(SDF::NameId::Resources));
  m_resources.Push(SDF::Obj::IsDict(res) ? res : nullptr);
  const Int32 parent = m_depth - 1;
  const Common::Matrix2D ctm = e->GetCTM();
  ElementBuilderImpl* nb = BeginLevel(&e->CurrentGState(), form);
  nb->m_level_kind = e_form_level;
  nb->m_parent_level = parent;
  Common::Matrix2D base = ctm;
  SDF::Obj* matrix = form->FindObj(SDF::Name(SDF::NameId::Matrix));
  if (matrix) {
    const Common::Matrix2D m = MatrixFromArray(matrix);
    nb->CurrentGState().Concat(m);
    base = base * m;
  }
  nb->m_base_matrix = base;
  try {
    FinishNestedBegin(form);
  } catch (...) {
    End();
    throw;
  }
}

void ElementReaderImpl::GroupFormBegin() {
  FormBegin();
  mp_element->m_level_kind = e_group_level;
  GState& gs = mp_element->CurrentGState();
  gs.SetFillOpacity(1.0);
  gs.SetStrokeOpacity(1.0);
  gs.SetSoftMask(nullptr);
  gs.SetBlendMode(GState::e_bl_normal);
}

void ElementReaderImpl::SoftMaskBegin(bool no_ctm) {
  ElementBuilderImpl* e = mp_element;
  if (!(e && e->IsReady())) KYV_THROW("mp_element && mp_element->ElementReady()", "Bad stream");
  SDF::Obj* smask = e->CurrentGState().GetSoftMask();
  if (!smask) KYV_THROW("smask", "Failed to open a Soft Mask.");
  if (m_depth >= kMaxDepth || IsOpen(smask)) KYV_THROW("smask", "Failed to open a Soft Mask.");
  m_stream.Commit();
  SDF::Obj* group = smask->FindObj(SDF::Name(SDF::NameId::G));
  SDF::Obj* res = group->FindObj(SDF::Name(SDF::NameId::Resources));
  m_resources.Push(SDF::Obj::IsDict(res) ? res : nullptr);
  const GState& src = e->CurrentGState();
  GState::ColorSide fill = src.GetFill();
  GState::ColorSide stroke = src.GetStroke();
  Common::Matrix2D m;
  if (!no_ctm) {
    m = src.GetSoftMaskTransform() * MatrixFromArray(group->FindObj(SDF::Name(SDF::NameId::Matrix)));
  }
  const Int32 parent = m_depth - 1;
  ElementBuilderImpl* nb = BeginLevel(nullptr, smask);
  nb->m_level_kind = e_softmask_level;
  nb->m_parent_level = parent;
  GState& gs = nb->CurrentGState();
  gs.SetCTM(m);
  nb->m_base_matrix = m;
  gs.SetFillColorSpace(fill, false);
  gs.SetFillColor(fill.m_pattern, fill.m_color);
  gs.SetStrokeColorSpace(stroke, false);
  gs.SetStrokeColor(stroke.m_pattern, stroke.m_color);
  try {
    FinishNestedBegin(group);
  } catch (...) {
    End();
    throw;
  }
}

Int32 ElementReaderImpl::FindPatternAncestor(Int32 level, bool& through_softmask,
                                             Int32& softmask_level) const {
  through_softmask = false;
  softmask_level = -1;
  int guard = 0;
  while (level > 0 && level < m_depth && ++guard < 4 * kMaxDepth) {
    const ElementBuilderImpl& l = *m_levels[static_cast<size_t>(level)];
    Int32 parent = l.m_parent_level;
    if (parent >= level) parent = level - 1;
    if (parent < 0) return -1;
    if (l.m_level_kind >= e_softmask_level && l.m_level_kind <= e_form_level) {
      if (l.m_level_kind == e_softmask_level) {
        through_softmask = true;
        softmask_level = level;
      }
      return parent;
    }
    const ElementBuilderImpl& p = *m_levels[static_cast<size_t>(parent)];
    const Int32 grand = p.m_parent_level;
    if (p.m_level_kind == e_form_level || grand < 0 || p.m_level_kind == e_softmask_level) {
      if (p.m_level_kind == e_softmask_level) {
        through_softmask = true;
        softmask_level = parent;
      }
      return grand < 0 ? parent : grand;
    }
    level = grand;
  }
  return -1;
}

void ElementReaderImpl::PatternBegin(const GState& gs, bool fill, bool reset_ctm) {
  const PatternRef& pattern = fill ? gs.GetFillPattern() : gs.GetStrokePattern();
  if (!pattern.mp_pattern) KYV_THROW("pattern.GetSDFObj()", "Failed to open a Pattern.");
  if (m_depth >= kMaxDepth || IsOpen(pattern.mp_pattern)) {
    KYV_THROW("pattern.GetSDFObj()", "Failed to open a Pattern.");
  }
  m_stream.Commit();
  SDF::Obj* pat = pattern.mp_pattern;
  SDF::Obj* res = pat->FindObj(SDF::Name(SDF::NameId::Resources));
  m_resources.Push(SDF::Obj::IsDict(res) ? res : nullptr);
  Int32 level = pattern.m_tag;
  if (level < 0 || level >= m_depth) level = 0;
  const Common::Matrix2D level_base = m_levels[static_cast<size_t>(level)]->m_base_matrix;
  // Which state the cell starts from.
  GState start;
  bool through_softmask = false;
  Int32 softmask_level = -1;
  const Int32 ancestor =
      level == 0 || m_depth < 2 ? -1 : FindPatternAncestor(level, through_softmask, softmask_level);
  if (ancestor >= 0 && through_softmask && softmask_level >= 0) {
    start.SetCTM(m_levels[static_cast<size_t>(softmask_level)]->m_base_matrix);
  } else if (ancestor >= 0) {
    start = m_levels[static_cast<size_t>(ancestor)]->CurrentGState();
    if (m_levels[static_cast<size_t>(level)]->m_level_kind == e_group_level) {
      start.SetCTM(m_levels[static_cast<size_t>(ancestor)]->m_base_matrix);
      start.SetFillOpacity(1.0);
      start.SetStrokeOpacity(1.0);
      start.SetSoftMask(nullptr);
    }
  }
  ElementBuilderImpl* nb = BeginLevel(&start, pat);
  nb->m_level_kind = e_pattern_level;
  nb->m_parent_level = level;
  Common::Matrix2D space;
  if (!reset_ctm) space = level_base * MatrixFromArray(pat->FindObj(SDF::Name(SDF::NameId::Matrix)));
  GState& ngs = nb->CurrentGState();
  ngs.SetCTM(space);
  nb->m_base_matrix = space;
  // Uncoloured tiling patterns paint in the colour given with the pattern.
  SDF::Obj* paint_type = pat->FindObj("PaintType");
  const GState::ColorSide& side = fill ? gs.GetFill() : gs.GetStroke();
  if (SDF::Obj::IsNumber(paint_type) && paint_type->GetNumber() == 2 &&
      SDF::Obj::IsArray(side.mp_space_obj) && side.mp_space_obj->Size() >= 2) {
    try {
      GState::ColorSide under = MakeColorSide(side.mp_space_obj->GetAt(1), side.m_space_holder);
      under.m_color = side.m_color;
      ngs.SetFillColorSpace(under, false);
      ngs.SetFillColor(PatternRef(), side.m_color);
      ngs.SetStrokeColorSpace(under, false);
      ngs.SetStrokeColor(PatternRef(), side.m_color);
    } catch (const std::exception& e) {
      ReportErrorAndSkip(MessageOf(e));
    }
  }
  try {
    FinishNestedBegin(SDF::Obj::IsStream(pat) ? pat : nullptr);
  } catch (...) {
    End();
    throw;
  }
}

void ElementReaderImpl::Type3FontBegin(UInt32 code, double x, double y, SDF::Obj* resources) {
  ElementBuilderImpl* e = mp_element;
  if (!(e && e->GetType() == Element::e_text)) {
    KYV_THROW("mp_element && mp_element->GetType()==Element::e_text", "Bad stream");
  }
  m_stream.Commit();
  const GState& src = e->CurrentGState();
  SDF::Obj* font = src.GetFontDict();
  SDF::Obj* proc = nullptr;
  SDF::Obj* font_res = nullptr;
  Common::Matrix2D font_matrix(0.001, 0, 0, 0.001, 0, 0);
  if (SDF::Obj::IsDict(font)) {
    font_res = font->FindObj(SDF::Name(SDF::NameId::Resources));
    font_matrix = MatrixFromArray(font->FindObj("FontMatrix"));
    proc = Type3Glyph(font, code);
  }
  if (proc && (IsOpen(proc) || m_depth >= kMaxDepth)) {
    ReportErrorAndSkip("Recursive Type3 Fonts are Invalid.");
    proc = nullptr;
  }
  SDF::Obj* res = SDF::Obj::IsDict(font_res) ? font_res : resources;
  m_resources.Push(SDF::Obj::IsDict(res) ? res : nullptr);
  const Int32 parent = m_depth - 1;
  const Common::Matrix2D text_matrix = e->GetTextMatrix();
  const double size = src.GetFontSize();
  const double h = src.GetHorizontalScale() / 100.0;
  ElementBuilderImpl* nb = BeginLevel(&src, proc);
  nb->m_level_kind = e_form_level;
  nb->m_parent_level = parent;
  Common::Matrix2D glyph_to_user = text_matrix;
  glyph_to_user.Translate(x, y);
  glyph_to_user = glyph_to_user * Common::Matrix2D(h * size, 0, 0, size, 0, 0) * font_matrix;
  GState& gs = nb->CurrentGState();
  gs.Concat(glyph_to_user);
  nb->m_base_matrix = glyph_to_user;
  if (!proc) {
    // Nothing to read: the caller still calls End.
    PushInput(std::make_unique<Filters::ExtBufInputFilter>("", 0), nullptr);
    m_content_end = true;
    return;
  }
  GState::ColorSide fill = gs.GetFill();
  gs.SetStrokeColorSpace(fill, false);
  gs.SetStrokeColor(fill.m_pattern, fill.m_color);
  try {
    FinishNestedBegin(proc);
  } catch (...) {
    End();
    throw;
  }
}

bool ElementReaderImpl::IsFormEmpty() {
  if (!mp_element) KYV_THROW("mp_element", "Bad stream");
  if (!mp_element->IsReady() || mp_element->GetType() != Element::e_form) return false;
  std::unique_ptr<Filters::Filter> data = mp_element->GetXObject()->GetDecodedStream();
  Filters::FilterReader reader(data.get());
  return reader.Get() < 0;
}

Common::Matrix2D ElementReaderImpl::GetPatternBaseMatrix(const GState& gs, bool fill) const {
  const Int32 tag = fill ? gs.GetFillPattern().m_tag : gs.GetStrokePattern().m_tag;
  if (tag < 0 || tag >= m_depth) return Common::Matrix2D();
  return m_levels[static_cast<size_t>(tag)]->m_base_matrix;
}

}  // namespace PDF
}  // namespace kyv
