#include "SDF/XRefParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Array.h"
#include "SDF/AssocIndirectVst.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"

namespace kyv {
namespace SDF {

namespace {

constexpr UInt64 kUnknownOffset = ~UInt64(0);

inline bool IsDigit(Int32 c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(Int32 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsPdfWhite(Int32 c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// A number from the file as an unsigned 64-bit value: negative and NaN read
// as 0, values beyond the range as the largest value.
UInt64 ToUInt64Sat(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return ~UInt64(0);
  return static_cast<UInt64>(v);
}

UInt32 ToUInt32Sat(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<UInt32>(v);
}

// The count of a subsection, truncated to 32 signed bits like the first
// number is to 32 unsigned bits.
Int64 ToCount(double v) {
  if (!(v > -2147483648.0)) return -2147483647 - 1;
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<Int64>(v);
}

double NumberAt(Parser::OprStack& stack, Int32 i) {
  if (!stack.IsNumber(i)) KYV_THROW("m_operand_stack.IsNumber(i)", "Bad xref");
  return stack.GetNumberAt(i);
}

// Looks for "%", letters, "-", digits, ".", digits in `bytes`. Returns the
// position of the first candidate and its length through `length`; -1 when
// there is none or when the first candidate is unusable (its digits run to
// the end of the bytes, or it is longer than `max_length`).
Int64 FindHeaderText(const UChar* bytes, UInt32 n, UInt32 max_length, UInt32& length) {
  for (UInt32 i = 0; i < n; ++i) {
    if (bytes[i] != '%') continue;
    UInt32 p = i + 1;
    const UInt32 letters = p;
    while (p < n && IsAlpha(bytes[p])) ++p;
    if (p == letters || p >= n || bytes[p] != '-') continue;
    ++p;
    const UInt32 major = p;
    while (p < n && IsDigit(bytes[p])) ++p;
    if (p == major || p >= n || bytes[p] != '.') continue;
    ++p;
    const UInt32 minor = p;
    while (p < n && IsDigit(bytes[p])) ++p;
    if (p == minor) continue;
    // Digits up to the end of what was read may go on beyond it.
    if (p >= n || p - i > max_length) return -1;
    length = p - i;
    return i;
  }
  return -1;
}

// The text before the first space of `text`, converted as a whole like
// strtol with base 0; false when it is empty or not wholly a number.
bool WholeInt(const std::string& text, Int64& value) {
  const size_t space = text.find(' ');
  const std::string head = text.substr(0, space);
  if (head.empty() || !(IsDigit(static_cast<UChar>(head[0])) || head[0] == '-' || head[0] == '+')) {
    return false;
  }
  char* end = nullptr;
  value = std::strtoll(head.c_str(), &end, 0);
  return end && *end == '\0';
}

// Unloads every indirect object reachable from `start`, each once, so that
// objects loaded while the table was incomplete are read again later.
void UnloadReachable(Obj* start) {
  std::unordered_set<const Obj*> seen;
  std::vector<Obj*> work{start};
  while (!work.empty()) {
    Obj* obj = work.back();
    work.pop_back();
    if (!obj || !seen.insert(obj).second) continue;
    if (obj->IsIndirect()) {
      Indirect* ind = static_cast<Indirect*>(obj);
      Obj* value = ind->GetValue();
      if (value && !value->IsDummy()) {
        work.push_back(value);
        // Children are collected before the value goes.
        std::vector<Obj*> children;
        if (value->GetType() == kDict || value->GetType() == kStream) {
          for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) {
            children.push_back(it->second);
          }
        } else if (value->GetType() == kArray) {
          for (int i = 0; i < value->Size(); ++i) children.push_back(value->GetAt(i));
        }
        work.pop_back();
        ind->Unload();
        for (Obj* child : children) work.push_back(child);
      }
      continue;
    }
    if (obj->GetType() == kDict || obj->GetType() == kStream) {
      for (auto it = obj->DictBegin(); it != obj->DictEnd(); ++it) work.push_back(it->second);
    } else if (obj->GetType() == kArray) {
      for (int i = 0; i < obj->Size(); ++i) work.push_back(obj->GetAt(i));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

XRefSectionInfo::XRefSectionInfo() = default;
XRefSectionInfo::XRefSectionInfo(XRefSectionInfo&&) noexcept = default;
XRefSectionInfo& XRefSectionInfo::operator=(XRefSectionInfo&& other) noexcept {
  // The trailer goes before the stand-in owner it points at.
  m_owned = std::move(other.m_owned);
  m_temp_owner = std::move(other.m_temp_owner);
  m_first_obj_num = other.m_first_obj_num;
  m_offset = other.m_offset;
  m_obj = other.m_obj;
  return *this;
}
XRefSectionInfo::~XRefSectionInfo() { m_owned.reset(); }

// ---------------------------------------------------------------------------

XRefParser::XRefParser(DocImpl* doc, Filters::Filter* input) : Parser(doc, nullptr), mp_input(input) {
  m_skip_stray_dict_tokens = true;
  try {
    m_input_owner = input->CreateInputIterator();
  } catch (const Common::Exception&) {
    m_input_owner.reset();
  }
  if (m_input_owner && m_input_owner->CanSeek()) mp_input = m_input_owner.get();
  AttachInput(mp_input);
  if (doc->GetConformanceLevel() != 0) SetConformanceRecorder(&doc->GetComplianceErrors());
}

XRefParser::~XRefParser() {
  m_operand_stack.Clear();
  m_stream.Commit();
  m_stream.AttachFilter(nullptr);
}

bool XRefParser::LevelIn(Int32 low, Int32 high) const {
  const Int32 level = GetConformanceLevel();
  return level >= low && level <= high;
}

bool XRefParser::ContainerOperator(const char*) {
  const Int32 stack_size = m_operand_stack.size();
  if (!(stack_size >= 2)) KYV_THROW("stack_size>=2", "R takes 2 args");
  const UInt32 num = static_cast<UInt32>(m_operand_stack.GetNonNegativeIntAt(stack_size - 2));
  const UInt16 gen = static_cast<UInt16>(m_operand_stack.GetNonNegativeIntAt(stack_size - 1));
  m_operand_stack.Pop();
  m_operand_stack.Pop();
  XRefTable& xref = mp_doc->m_xref;
  xref.GrowToInclude(num);
  Indirect*& slot = xref[num];
  if (!slot) slot = new Indirect(mp_doc, nullptr, kUnknownOffset, num, gen, Indirect::kEntryFree, false);
  m_operand_stack.PushObj(slot);
  return true;
}

// ---- Header ----

UInt32 XRefParser::FindHeaderOffset() {
  m_stream.Commit();
  mp_input->Seek(0, Filters::e_begin);
  UChar bytes[kHeaderSearch];
  const UInt32 n = m_stream.Read(bytes, kHeaderSearch);
  const bool checking = IsChecking();
  const Int32 part = GetPDFAPart();

  if (checking && part >= 2) {
    bool bad = n < 14;
    if (!bad) {
      bad = std::memcmp(bytes, part == 4 ? "%PDF-2." : "%PDF-1.", 7) != 0;
      const UChar last = bytes[7];
      if (part == 4 ? last != '0' : !(last >= '0' && last <= '7')) bad = true;
      const UChar* eol = bytes + 8;
      const bool eol_ok = (eol[0] == '\r' && eol[1] == '\n' && eol[2] == '%') ||
                          (eol[0] == '\r' && eol[1] == '%') || (eol[0] == '\n' && eol[1] == '%');
      if (!eol_ok) bad = true;
    }
    if (bad) RecordError(123);
  }

  UInt32 length = 0;
  const Int64 at = FindHeaderText(bytes, n, 30, length);
  if (at < 0) {
    if (checking) RecordError(121);
    return 0;
  }
  const UInt32 h = static_cast<UInt32>(at);
  m_info.m_header.assign(reinterpret_cast<const char*>(bytes + h), length);
  UInt32 p = h + length;

  if (checking) {
    if (h != 0) {
      RecordError(121);
    } else {
      UInt32 q = p;
      while (q < n && IsPdfWhite(bytes[q])) ++q;
      bool ok = q < n && bytes[q] == '%' && q + 4 < n;
      for (UInt32 k = 1; ok && k <= 4; ++k) ok = bytes[q + k] >= 128;
      if (!ok) RecordError(122);
    }
  }

  // The first object number: the first run of digits after any comment
  // lines that follow the header.
  auto skip_to_percent_or_digit = [&]() {
    while (p < n && bytes[p] != '%' && !IsDigit(bytes[p])) ++p;
  };
  skip_to_percent_or_digit();
  while (p < n && bytes[p] == '%') {
    while (p < n && bytes[p] != '\r' && bytes[p] != '\n') ++p;
    skip_to_percent_or_digit();
  }
  UInt64 number = 0;
  for (UInt32 digits = 0; p < n && IsDigit(bytes[p]) && digits < 15; ++p, ++digits) {
    number = number * 10 + static_cast<UInt64>(bytes[p] - '0');
  }
  m_info.m_first_obj_num = static_cast<UInt32>(number);
  return h;
}

// ---- startxref ----

UInt64 XRefParser::FindXRefOffset() {
  static const char kKeyword[] = "startxref";
  constexpr UInt32 kLen = 9;
  const UInt64 size = mp_input->StreamSize();
  // A file too short to hold the keyword: nothing before its start is read.
  if (size < kLen) {
    KYV_THROW("file_size >= 9", "PDF startxref not found. The file is not a valid PDF document.");
  }
  UInt64 chunk = size % kChunkSize;
  if (chunk < kLen) chunk += kChunkSize;
  if (chunk > size) chunk = size;
  UInt64 start = size - chunk;

  std::vector<UChar> buf(kChunkSize * 2 + kLen);
  Int64 found = -1;
  bool last = true;
  for (;;) {
    // Earlier chunks also see the first bytes of the chunk after them, for a
    // keyword that straddles the boundary.
    const UInt64 want = last ? chunk : std::min<UInt64>(chunk + kLen - 1, size - start);
    m_stream.Commit();
    mp_input->Seek(static_cast<Int64>(start), Filters::e_begin);
    const UInt32 got = m_stream.Read(buf.data(), static_cast<UInt32>(want));
    if (got != want) {
      KYV_THROW(last ? "read_bytes == last_chunk_size" : "read_bytes == full_chunk_size",
                "Backing Filter failed to return the expected bytes. Document failed to load.");
    }
    for (Int64 i = static_cast<Int64>(got) - kLen; i >= 0; --i) {
      if (buf[static_cast<size_t>(i)] == 's' &&
          std::memcmp(&buf[static_cast<size_t>(i)], kKeyword, kLen) == 0) {
        found = static_cast<Int64>(start) + i;
        break;
      }
    }
    if (found >= 0) break;
    if (start == 0) {
      KYV_THROW("seek_offset >= 0", "PDF startxref not found. The file is not a valid PDF document.");
    }
    const UInt64 earlier = start >= kChunkSize ? start - kChunkSize : 0;
    chunk = start - earlier;
    start = earlier;
    last = false;
  }

  m_stream.Commit();
  mp_input->Seek(found + kLen, Filters::e_begin);
  m_operand_stack.Clear();
  m_max_nesting = 0;
  GetObj();
  if (!(m_operand_stack.size() == 1) || !m_operand_stack.IsNumber(0)) {
    KYV_THROW("m_operand_stack.size() == 1", "startxref expects a single argument");
  }
  const UInt64 value = ToUInt64Sat(m_operand_stack.GetNumberAt(0));

  if (IsChecking()) {
    // Only white space, "%%EOF" and one line end may follow.
    bool ok = false;
    while (IsPdfWhite(m_stream.Peek())) m_stream.Get();
    char eof[5];
    if (m_stream.Read(eof, 5) == 5 && std::memcmp(eof, "%%EOF", 5) == 0) {
      if (m_stream.Peek() == '\r') m_stream.Get();
      if (m_stream.Peek() == '\n') m_stream.Get();
      ok = m_stream.Peek() < 0;
    }
    if (!ok) RecordError(133);
  }
  m_operand_stack.Clear();
  return value;
}

// ---- The chain ----

void XRefParser::ParseImpl(UInt32 hint_first_obj_num, UInt64 hint_offset) {
  XRefTable& xref = mp_doc->m_xref;
  const UInt64 h = FindHeaderOffset();
  const UInt64 x = m_use_xref_offset ? m_xref_offset : FindXRefOffset();
  m_info.m_last_startxref = x;
  m_info.m_header_offset = h;
  m_info.m_xref_stream = false;

  std::unordered_set<UInt64> visited;
  XRefSectionInfo newest = ParseXRef(h + x, h, true, hint_first_obj_num, hint_offset);
  if (!newest.m_obj) KYV_THROW("trailer1.m_obj", "Could not read the trailer.");
  const bool newest_is_stream = newest.m_obj->IsStream();
  visited.insert(h + x);

  Obj* trailer = newest.m_obj;
  if (Obj* size = trailer->FindObj(Name(NameId::Size)); Obj::IsNumber(size)) {
    const double s = size->GetNumber();
    if (s > xref.Size()) xref.Resize(ToUInt64Sat(s));
  }

  UInt32 oldest_first = newest.m_first_obj_num;
  UInt64 oldest_offset = newest.m_offset;
  XRefSectionInfo current;  // the older section being followed
  bool several = false;
  std::unordered_set<UInt64> streams_read;
  for (;;) {
    Obj* prev = trailer->FindObj(Name(NameId::Prev));
    UInt64 p = 0;
    if (prev) {
      p = h + ToUInt64Sat(prev->GetNumber());
      if (visited.count(p)) {
        // A sink installed by the embedding program learns of the loop even
        // though the repair scan may then open the file anyway.
        Common::ReportToSink(4, "XRef reference loop");
        KYV_THROW("false", "XRef reference loop detected. The file is not a valid PDF document.");
      }
    }
    // A hybrid section's stream supplements it before the older sections.
    // It is read also when there is no older section: the objects it lists
    // are in no table.
    if (Obj* stm = trailer->FindObj(Name(NameId::XRefStm)); Obj::IsNumber(stm)) {
      const UInt64 pos = h + ToUInt64Sat(stm->GetNumber());
      if (streams_read.insert(pos).second) {
        ParseXRef(pos, h, false, hint_first_obj_num, hint_offset);
        visited.insert(pos);
      }
    }
    if (!prev) break;
    XRefSectionInfo older = ParseXRef(p, h, false, hint_first_obj_num, hint_offset);
    if (!older.m_obj) KYV_THROW("trailer", "Could not read the trailer.");
    visited.insert(p);
    several = true;
    oldest_first = older.m_first_obj_num;
    oldest_offset = older.m_offset;
    // The trailer before is no longer needed; this one is.
    current = std::move(older);
    trailer = current.m_obj;
  }

  // Renumbering check: a table whose first subsection starts at N while its
  // entries really start at object 0.
  const UInt32 n = oldest_first;
  const bool first_run = hint_first_obj_num == 0;
  if (n != 0 && first_run) {
    if (!ObjectNumberAt(n)) {
      if (LevelIn(1, 12)) RecordError(11);
      m_operand_stack.Clear();
      current = XRefSectionInfo();
      newest = XRefSectionInfo();
      xref.Clear();
      ParseImpl(n, oldest_offset);
      return;
    }
  }

  if (IsChecking()) {
    CheckTrailerConformance(newest.m_obj, several ? current.m_obj : nullptr, several,
                            newest_is_stream);
  }
}

bool XRefParser::ObjectNumberAt(UInt32 n) {
  Indirect* entry = mp_doc->m_xref.Find(n);
  if (!entry || entry->GetField1() != Indirect::kEntryInUse) return false;
  try {
    m_stream.Commit();
    mp_input->Seek(static_cast<Int64>(entry->GetOffset()), Filters::e_begin);
    char text[16] = {};
    const UInt32 got = m_stream.Read(text, 15);
    Int64 value = 0;
    return WholeInt(std::string(text, got), value) && value == static_cast<Int64>(n);
  } catch (const Common::Exception&) {
    return false;
  }
}

void XRefParser::CheckTrailerConformance(Obj* newest, Obj* oldest, bool several,
                                         bool newest_is_stream) {
  const Int32 level = GetConformanceLevel();
  if (newest_is_stream && (level == 1 || level == 2)) RecordError(15);
  auto id_pair = [](Obj* trailer, Obj*& a, Obj*& b) {
    Obj* id = trailer ? trailer->FindObj(Name(NameId::ID)) : nullptr;
    if (!id || id->IsIndirect() || !id->IsArray() || id->Size() != 2) return false;
    a = id->GetAt(0);
    b = id->GetAt(1);
    return Obj::IsString(a) && Obj::IsString(b);
  };
  Obj* a = nullptr;
  Obj* b = nullptr;
  if (!id_pair(newest, a, b)) {
    RecordError(131);
    return;
  }
  if (level >= 3 && (a->Size() == 0 || b->Size() == 0)) {
    RecordError(135);
    return;
  }
  Obj* c = nullptr;
  Obj* d = nullptr;
  if (several && id_pair(oldest, c, d)) {
    auto same = [](Obj* x, Obj* y) {
      return x->Size() == y->Size() &&
             (x->Size() == 0 || std::memcmp(x->GetBuffer(), y->GetBuffer(), x->Size()) == 0);
    };
    if (!same(a, c) || !same(b, d)) RecordError(134);
  }
}

// ---- One section ----

XRefSectionInfo XRefParser::ParseXRef(UInt64 pos, UInt64 header_offset, bool first_section,
                                      UInt32 hint_first_obj_num, UInt64 hint_offset) {
  XRefSectionInfo info;
  info.m_offset = pos;
  m_stream.Commit();
  mp_input->Seek(static_cast<Int64>(pos), Filters::e_begin);
  m_operand_stack.Clear();
  const Int32 c = SkipWhiteAndComments();
  if (c == 'x') {
    char kw[4];
    if (m_stream.Read(kw, 4) != 4 || std::memcmp(kw, "xref", 4) != 0) {
      KYV_THROW("false", "xref table not found");
    }
    const UInt32 shift = hint_offset == pos ? hint_first_obj_num : 0;
    ReadClassicSection(info, pos, header_offset, first_section, shift);
  } else {
    ReadStreamSection(info, header_offset, first_section);
  }
  return info;
}

void XRefParser::ApplyClassicEntry(UInt32 num, double offset_read, double gen_read, bool free_kw,
                                   UInt64 header_offset) {
  XRefTable& xref = mp_doc->m_xref;
  const UInt64 offset = ToUInt64Sat(offset_read);
  const UInt16 gen = static_cast<UInt16>(ToUInt64Sat(gen_read) & 0xFFFF);
  bool in_use = !free_kw;
  // An in-use entry at offset 0 cannot be right, except for the object that
  // a renumbered table puts there.
  if (in_use && offset == 0 && num != m_info.m_first_obj_num) in_use = false;
  const UInt64 stored = in_use ? header_offset + offset : offset;
  const UInt8 kind = in_use ? Indirect::kEntryInUse : Indirect::kEntryFree;

  xref.GrowToInclude(num);
  Indirect*& slot = xref[num];
  if (!slot) {
    slot = new Indirect(mp_doc, nullptr, stored, num, gen, kind, false);
  } else if (slot->GetOffset() == kUnknownOffset) {
    slot->SetOffset(stored);
    slot->SetGenNum(gen);
    slot->SetField1(kind);
  }
}

bool XRefParser::ReadLaidOutEntry(double& offset, double& gen, bool& free_kw) {
  // The tokenizer costs about a thousand instructions an entry, which tables
  // of thousands of objects feel at every opening; nearly every entry is laid
  // out this way. Comments, other widths and an entry across two windows go
  // through the tokenizer.
  UInt32 n = 0;
  const UChar* p = m_stream.Window(n);
  if (p == nullptr) return false;
  UInt32 i = 0;
  while (i < n && (kCharClass[p[i]] & kWhite)) ++i;
  if (n - i < 19) return false;
  const UChar* e = p + i;
  UInt64 value = 0;
  for (int k = 0; k < 10; ++k) {
    if (e[k] < '0' || e[k] > '9') return false;
    value = value * 10 + static_cast<UInt64>(e[k] - '0');
  }
  UInt32 generation = 0;
  for (int k = 11; k < 16; ++k) {
    if (e[k] < '0' || e[k] > '9') return false;
    generation = generation * 10 + static_cast<UInt32>(e[k] - '0');
  }
  if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') || !(kCharClass[e[18]] & kWhite))
    return false;
  offset = static_cast<double>(value);
  gen = static_cast<double>(generation);
  free_kw = e[17] == 'f';
  m_stream.Skip(i + 18);
  return true;
}

void XRefParser::ReadClassicSection(XRefSectionInfo& info, UInt64, UInt64 header_offset,
                                    bool first_section, UInt32 shift) {
  XRefTable& xref = mp_doc->m_xref;
  const bool checking = IsChecking();
  if (checking) {
    if (m_stream.Peek() == '\r') m_stream.Get();
    if (m_stream.Peek() == '\n') m_stream.Get();
    if (!IsDigit(m_stream.Peek())) RecordError(142);
  }

  bool first_subsection = true;
  m_operand_stack.Clear();
  m_max_nesting = 0;
  while (GetObj()) {
    if (checking) {
      if (m_stream.Peek() != ' ') {
        RecordError(141);
      } else {
        m_stream.Get();
        if (!IsDigit(m_stream.Peek())) RecordError(141);
      }
    }
    ReadToKeyword(false);
    if (m_token.empty() || m_token[0] == 't') break;

    // Empty subsections ("5 0") are passed over: their numbers are followed
    // by the next subsection's header.
    while (m_operand_stack.size() == 4 && m_operand_stack.IsNumber(1) &&
           NumberAt(m_operand_stack, 1) == 0) {
      // Drop the empty header, keep the next one and read its first entry.
      const double a = NumberAt(m_operand_stack, 2);
      const double b = NumberAt(m_operand_stack, 3);
      m_operand_stack.Clear();
      m_operand_stack.PushNumber(a);
      m_operand_stack.PushNumber(b);
      ReadToKeyword(false);
      if (m_token.empty() || m_token[0] == 't') break;
    }
    if (m_token.empty() || m_token[0] == 't') break;
    if (!(m_operand_stack.size() == 4)) KYV_THROW("m_operand_stack.size() == 4", "Bad xref");

    const UInt32 first = ToUInt32Sat(NumberAt(m_operand_stack, 0));
    const Int64 count = ToCount(NumberAt(m_operand_stack, 1));
    const Int64 end = static_cast<Int64>(first) + count;
    if (!(count > 0 && end <= 0xFFFFFFFFll)) KYV_THROW("sect_start <= sect_end", "Bad xref");
    if (first_subsection) {
      info.m_first_obj_num = first;
      first_subsection = false;
    }
    if (first < shift) KYV_THROW("sect_start >= shift", "Bad xref");
    const UInt32 base = first - shift;

    ApplyClassicEntry(base, NumberAt(m_operand_stack, 2), NumberAt(m_operand_stack, 3),
                      m_token[0] == 'f', header_offset);
    for (Int64 i = 1; i < count; ++i) {
      double offset = 0, gen = 0;
      bool free_kw = false;
      if (!checking && ReadLaidOutEntry(offset, gen, free_kw)) {
        ApplyClassicEntry(base + static_cast<UInt32>(i), offset, gen, free_kw, header_offset);
        continue;
      }
      ReadToKeyword(true);
      const bool kw_ok = (m_token[0] == 'f' || m_token[0] == 'n') && m_token.size() == 1;
      if (!kw_ok) {
        KYV_THROW("(opr_str[0] == 'f' || opr_str[0] == 'n') && opr_str[1] == '\\0'",
                  "Cross reference table is corrupt.");
      }
      if (!(m_operand_stack.size() == 2)) {
        KYV_THROW("m_operand_stack.size() == 2", "Cross reference table is corrupt.");
      }
      ApplyClassicEntry(base + static_cast<UInt32>(i), NumberAt(m_operand_stack, 0),
                        NumberAt(m_operand_stack, 1), m_token[0] == 'f', header_offset);
    }
    m_operand_stack.Clear();
    m_max_nesting = 0;
  }

  if (xref.Empty()) xref.Resize(1);
  if (!xref[0]) {
    xref[0] = new Indirect(mp_doc, nullptr, kUnknownOffset, 0, 65535, Indirect::kEntryFree, false);
  }

  if (std::strncmp(m_token.c_str(), "trailer", 7) != 0) KYV_THROW("false", "Missing trailer.");
  m_operand_stack.Clear();
  m_max_nesting = 0;
  GetObj();
  if (!(m_operand_stack.size() == 1 && m_operand_stack[0] && m_operand_stack[0]->IsDict() &&
        !m_operand_stack.IsIndirectAt(0))) {
    KYV_THROW("m_operand_stack.size() == 1 && m_operand_stack[0]->IsDict()",
              "Operator trailer expects a single dictionary");
  }
  Obj* dict = m_operand_stack.PopObj();
  info.m_obj = dict;
  if (first_section) {
    Indirect* zero = xref[0];
    zero->SetRefObj(dict, true);
    if (!zero->IsFree()) {
      zero->SetField1(Indirect::kEntryFree);
      if (LevelIn(1, 12)) RecordError(11);
    }
  } else {
    info.m_owned.reset(dict);
  }
}

void XRefParser::ReadStreamSection(XRefSectionInfo& info, UInt64 header_offset,
                                   bool first_section) {
  XRefTable& xref = mp_doc->m_xref;
  ReadToKeyword(true);
  if (std::strncmp(m_token.c_str(), "obj", 3) != 0) KYV_THROW("false", "Object header not found");
  if (!(m_operand_stack.size() == 2)) {
    KYV_THROW("m_operand_stack.size() == 2", "Operator obj expects two arguments");
  }
  const UInt32 obj_num = ToUInt32Sat(NumberAt(m_operand_stack, 0));
  const UInt16 gen = static_cast<UInt16>(ToUInt64Sat(NumberAt(m_operand_stack, 1)) & 0xFFFF);

  ReadToKeyword(true);
  if (m_token != "stream") KYV_THROW("false", "PDF 1.5 XRef table is not a stream object");
  if (m_stream.Get() == '\r' && m_stream.Peek() == '\n') m_stream.Get();
  const UInt64 data_pos = static_cast<UInt64>(GetPosition());
  if (!(m_operand_stack.size() == 1)) {
    KYV_THROW("m_operand_stack.size() == 1", "Stream expects a dictionary as an argument");
  }
  if (m_operand_stack.IsIndirectAt(0) || !m_operand_stack.BackRef() ||
      !m_operand_stack.BackRef()->IsDict()) {
    KYV_THROW("dict != NULL && dict->IsDict()", "Stream expects a dictionary as an argument");
  }
  std::unique_ptr<Dict> dict(static_cast<Dict*>(m_operand_stack.PopObj()));
  std::unique_ptr<FileStream> stream(new FileStream(dict.get(), data_pos, obj_num, gen));
  dict.release();

  // A stand-in owner gives the stream its document while it is read.
  info.m_temp_owner.reset(
      new Indirect(mp_doc, nullptr, kUnknownOffset, 0, 65535, Indirect::kEntryFree, false));
  {
    AssocIndirectVst assoc(info.m_temp_owner.get());
    stream->Accept(assoc);
  }
  const double size_raw = stream->Get(Name(NameId::Size))->second->GetNumber();
  const UInt32 size = static_cast<UInt32>(ToNonNegativeInt(size_raw));

  FileStream* s = stream.get();
  if (first_section) {
    xref.Resize(size == 0 ? 1 : size);
    Indirect*& zero = xref[0];
    if (!zero) {
      zero = new Indirect(mp_doc, nullptr, kUnknownOffset, 0, 65535, Indirect::kEntryFree, false);
    } else {
      // Made by a reference to object 0 in the dictionary: kept, since the
      // dictionary points at it.
      zero->SetOffset(kUnknownOffset);
      zero->SetGenNum(65535);
      zero->SetField1(Indirect::kEntryFree);
    }
    zero->SetRefObj(stream.release(), true);
    m_info.m_xref_stream = true;
  } else {
    if (size > xref.Size()) xref.Resize(size);
    info.m_owned.reset(stream.release());
  }
  info.m_obj = s;

  Obj* index = s->FindObj(Name(NameId::Index));
  Obj* w = s->Get(Name(NameId::W))->second;
  const UInt32 w1 = static_cast<UInt32>(ToNonNegativeInt(w->GetAt(0)->GetNumber()));
  const UInt32 w2 = static_cast<UInt32>(ToNonNegativeInt(w->GetAt(1)->GetNumber()));
  const UInt32 w3 = static_cast<UInt32>(ToNonNegativeInt(w->GetAt(2)->GetNumber()));

  std::unique_ptr<Filters::Filter> data = s->GetDecodedStream();
  if (Obj* length = s->FindObj(Name(NameId::Length)); length && length->IsIndirect()) {
    UnloadReachable(length);
  }
  Reader reader(data.get());
  if (index && index->IsArray()) {
    const int n = index->Size();
    for (int i = 0; i < n; i += 2) {
      const UInt32 first = static_cast<UInt32>(ToNonNegativeInt(index->GetAt(i)->GetNumber()));
      const UInt32 count = static_cast<UInt32>(ToNonNegativeInt(index->GetAt(i + 1)->GetNumber()));
      ReadXRefStream(reader, w1, w2, w3, first, count, header_offset);
    }
  } else {
    ReadXRefStream(reader, w1, w2, w3, 0, size, header_offset);
  }
  m_operand_stack.Clear();
}

void XRefParser::ReadXRefStream(Reader& data, UInt32 w1, UInt32 w2, UInt32 w3, UInt32 first, UInt32 count,
                                UInt64 header_offset) {
  if (!(w1 < 64 && w2 < 64 && w3 < 64)) {
    KYV_THROW("field1_sz<64 && field2_sz<64 && field3_sz<64", "Bad xref");
  }
  // Entries without a single byte would describe any count of objects from
  // no data at all.
  if (w1 + w2 + w3 == 0) KYV_THROW("field1_sz + field2_sz + field3_sz > 0", "Bad xref");
  XRefTable& xref = mp_doc->m_xref;
  const UInt32 entry_size = w1 + w2 + w3;
  UChar spanning[3 * 64];
  UInt64 i = 0;
  while (i < count) {
    // The entries are read where the decoded window holds them, a run at a
    // time: tables of many thousands of objects are common, and a read call
    // per entry cost more than the entry itself. One across two windows is
    // copied together.
    UInt32 available = 0;
    const UChar* window = data.Window(available);
    if (window == nullptr) return;
    UInt64 run = available / entry_size;
    const UChar* entries = window;
    if (run == 0) {
      if (data.Read(spanning, entry_size) != entry_size) return;
      entries = spanning;
      run = 1;
    }
    run = std::min<UInt64>(run, count - i);
    // A number past the table's limit is refused before the table grows for
    // it: growing first would make room for millions of slots only to throw.
    if (static_cast<UInt64>(first) + i > XRefTable::kMaxObjNum) {
      KYV_THROW("obj_num <= XRefTable::kMaxObjNum", "Bad obj num");
    }
    // The table grows with the entries the data really holds, never ahead of
    // them.
    const UInt64 last64 = static_cast<UInt64>(first) + i + run - 1;
    xref.GrowToInclude(static_cast<UInt32>(std::min<UInt64>(last64, XRefTable::kMaxObjNum)));
    for (UInt64 r = 0; r < run; ++r) {
      const UChar* entry = entries + r * entry_size;
      const UInt64 num64 = static_cast<UInt64>(first) + i + r;
      if (num64 > XRefTable::kMaxObjNum) {
        KYV_THROW("obj_num <= XRefTable::kMaxObjNum", "Bad obj num");
      }
      const UInt32 num = static_cast<UInt32>(num64);
      const UChar type = w1 == 0 ? 1 : entry[w1 - 1];
      Indirect*& slot = xref[num];
      if (type > 2) {
        if (!slot) {
          slot = new Indirect(mp_doc, nullptr, 0, num, 0, Indirect::kEntryInUse, true);
          // A reference to the null object.
          slot->SetRefObj(mp_doc->GetSharedNull(), false);
        }
        continue;
      }
      UInt64 field2 = 0;
      for (UInt32 k = 0; k < w2; ++k) field2 = (field2 << 8) | entry[w1 + k];
      UInt32 field3 = 0;
      for (UInt32 k = 0; k < w3; ++k) field3 = (field3 << 8) | entry[w1 + w2 + k];
      if (type == 1) field2 += header_offset;
      const UInt16 gen = static_cast<UInt16>(field3);
      if (!slot) {
        slot = new Indirect(mp_doc, nullptr, field2, num, gen, type, false);
      } else if (slot->GetOffset() == kUnknownOffset) {
        slot->SetOffset(field2);
        slot->SetGenNum(gen);
        slot->SetField1(type);
      }
    }
    if (entries == window) data.Skip(static_cast<UInt32>(run * entry_size));
    i += run;
  }
}

}  // namespace SDF
}  // namespace kyv
