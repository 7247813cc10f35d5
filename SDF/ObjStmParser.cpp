#include "SDF/ObjStmParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {

// Object streams whose N or First live in further object streams form a
// chain; a longer one than this is taken for a loop.
constexpr int kMaxCycleDepth = 64;

// The raw value of `key` in the dictionary of the object stream held by
// `entry`: nothing is loaded but the object stream itself.
Obj* RawStreamEntry(Indirect* entry, NameId key) {
  if (!entry || entry->GetField1() != Indirect::kEntryInUse) return nullptr;
  Obj* value = entry->GetRefObj();
  if (!value || value->IsIndirect() || !value->IsStream()) return nullptr;
  const Dict* dict = static_cast<Stream*>(value)->GetDict();
  if (!dict) return nullptr;
  Name name(key);
  auto it = dict->GetMap().find(&name);
  return it == dict->GetMap().end() ? nullptr : it->second;
}

// The cycle test with a set of streams already cleared, so that streams
// reached along several paths are examined once.
bool CycleTest(Obj* obj, const Obj* compressed_obj, DocImpl* doc, std::set<const Obj*>& on_path,
               std::set<const Obj*>& cleared, int depth) {
  if (!obj || !obj->IsIndirect()) return false;
  Indirect* ind = static_cast<Indirect*>(obj);
  if (ind->GetField1() != Indirect::kEntryCompressed) return false;
  if (on_path.count(compressed_obj)) return true;
  if (depth >= kMaxCycleDepth) return true;
  on_path.insert(compressed_obj);
  bool result = false;
  const UInt64 c = ind->GetOffset();
  if (doc && c < doc->m_xref.Size()) {
    Indirect* stm = doc->m_xref[static_cast<UInt32>(c)];
    if (stm && !cleared.count(stm)) {
      result = CycleTest(RawStreamEntry(stm, NameId::N), stm, doc, on_path, cleared, depth + 1) ||
               CycleTest(RawStreamEntry(stm, NameId::First), stm, doc, on_path, cleared,
                         depth + 1);
      if (!result) cleared.insert(stm);
    }
  }
  on_path.erase(compressed_obj);
  return result;
}

}  // namespace

void ObjStmParser::GrowTable(XRefTable& xref, UInt32 num) {
  if (num < xref.Size()) return;
  if (!(num < kMaxGrowObjNum)) KYV_THROW("obj_num<1048576", "Bad obj num");
  // Room grows geometrically, so that a stream naming ever higher numbers
  // does not copy the table once per number.
  const UInt64 room = std::max<UInt64>(static_cast<UInt64>(num) + XRefTable::kGrowthReserve,
                                       2 * static_cast<UInt64>(xref.Capacity()));
  xref.Reserve(std::min<UInt64>(room, kMaxGrowObjNum + XRefTable::kGrowthReserve));
  xref.GrowToInclude(num);
}

bool HasObjectStreamCycle(Obj* obj, Obj* compressed_obj, DocImpl* doc,
                          std::set<const Obj*>& visited) {
  std::set<const Obj*> cleared;
  return CycleTest(obj, compressed_obj, doc, visited, cleared, 0);
}

ObjStmParser::ObjStmParser(Obj* object_stream, DocImpl* doc, bool grow)
    : Parser(doc), m_object_stream(object_stream), m_grow(grow) {
  m_skip_stray_dict_tokens = true;
  Obj* n_obj = object_stream->Get(Name(NameId::N))->second;
  Obj* first_obj = object_stream->Get(Name(NameId::First))->second;
  Obj* compressed_obj = object_stream->GetIndirect();
  if (!compressed_obj) compressed_obj = object_stream;
  std::set<const Obj*> pr;
  if (!(!HasObjectStreamCycle(n_obj, compressed_obj, doc, pr) && Obj::IsNumber(n_obj) &&
        !HasObjectStreamCycle(first_obj, compressed_obj, doc, pr) && Obj::IsNumber(first_obj))) {
    KYV_THROW(
        "!HasObjectStreamCycle(n_obj, compressed_obj, doc, pr) && Obj::IsNumber(n_obj) && "
        "!HasObjectStreamCycle(first_obj, compressed_obj, doc, pr) && Obj::IsNumber(first_obj)",
        "Compressed object stream is corrupt");
  }
  // Both truncated toward zero; values beyond what a table can hold are cut.
  const double n = std::trunc(n_obj->GetNumber());
  m_count = n > 0 ? static_cast<Int32>(std::min<double>(n, kMaxCount)) : 0;
  const double first = std::trunc(first_obj->GetNumber());
  m_first = first > 0 ? static_cast<UInt64>(std::min<double>(first, 9.0e18)) : 0;

  m_data = object_stream->GetDecodedStream();
  AttachInput(m_data.get());
  try {
    ReadHead();
  } catch (...) {
    // The destructor does not run: the reader must let go of the data here.
    m_operand_stack.Clear();
    AttachInput(nullptr);
    throw;
  }
}

size_t ObjStmParser::ReadPlainPair(Int32 pair[2]) {
  UInt32 n = 0;
  const UChar* w = m_stream.Window(n);
  UInt32 i = 0;
  for (int k = 0; k < 2; ++k) {
    while (i < n && m_whitespace[w[i]]) ++i;
    const UInt32 start = i;
    Int32 value = 0;
    for (; i < n && i - start < 9 && w[i] >= '0' && w[i] <= '9'; ++i) value = value * 10 + (w[i] - '0');
    // Anything else (a sign, a point, a comment, more digits, the window's
    // end) is left to the object reader.
    if (i == start || i >= n || !m_whitespace[w[i]]) return 0;
    pair[k] = value;
  }
  // As the object reader leaves it: the white space after the number unread.
  m_stream.Skip(i);
  return i;
}

void ObjStmParser::ReadHead() {
  m_entries.reserve(2 * static_cast<size_t>(std::min<Int32>(m_count, 4096)));
  // The head is mostly plain numbers: those are read here, without making
  // an object of each.
  const bool plain = !IsChecking();
  for (Int32 i = 0; i < m_count; ++i) {
    Int32 pair[2];
    if (plain && ReadPlainPair(pair)) {
      m_entries.push_back(pair[0]);
      m_entries.push_back(pair[1]);
      continue;
    }
    m_max_nesting = 0;
    if (!GetObj() || !GetObj()) KYV_THROW("GetObj()", "Compressed object is corrupt");
    if (!(m_operand_stack.size() == 2)) {
      KYV_THROW("m_operand_stack.size()==2", "Compressed object is corrupt");
    }
    m_entries.push_back(m_operand_stack.GetNonNegativeIntAt(0));
    m_entries.push_back(m_operand_stack.GetNonNegativeIntAt(1));
    m_operand_stack.Clear();
  }
  m_cursor = 0;
  SkipTo(m_first);
}

ObjStmParser::~ObjStmParser() {
  m_operand_stack.Clear();
  // The reader must let go of the data before the data goes.
  AttachInput(nullptr);
}

UInt64 ObjStmParser::DataPosition() {
  m_stream.Commit();
  return m_data->Count();
}

void ObjStmParser::SkipTo(UInt64 target) {
  UInt64 p = DataPosition();
  if (p >= target) return;
  if (m_buffered) {
    const UInt64 to = std::min<UInt64>(target, m_buffer.size());
    m_data->Seek(static_cast<Int64>(to), Filters::e_begin);
    m_data->SetCount(to);
    return;
  }
  UChar scratch[4096];
  while (p < target) {
    const UInt32 want = static_cast<UInt32>(std::min<UInt64>(sizeof(scratch), target - p));
    const UInt32 got = m_stream.Read(scratch, want);
    p += got;
    if (got < want) break;
  }
}

Obj* ObjStmParser::GetNextObj() {
  if (AtEnd()) return nullptr;
  const UInt64 p = DataPosition();
  const UInt64 target = m_first + static_cast<UInt64>(m_entries[m_cursor + 1]);
  if (target < p) return nullptr;
  SkipTo(target);
  m_operand_stack.Clear();
  m_max_nesting = 0;
  if (!GetObj()) KYV_THROW("GetObj()", "Compressed object is corrupt");
  m_cursor += 2;
  if (!(m_operand_stack.size() == 1)) {
    KYV_THROW("m_operand_stack.size()==1", "Compressed object is corrupt");
  }
  return m_operand_stack.PopObj();
}

void ObjStmParser::Rewind() {
  m_operand_stack.Clear();
  if (!m_buffered) {
    // Decoding the stream again for every object out of order would cost a
    // full decode per object; a copy of the data serves every later rewind.
    std::unique_ptr<Filters::Filter> data = m_object_stream->GetDecodedStream();
    Filters::FilterReader reader(*data);
    std::vector<UInt8> buffer;
    for (;;) {
      const size_t old = buffer.size();
      if (old >= kMaxBufferedData) {
        KYV_THROW("decoded size <= kMaxBufferedData", "Bad obj stream");
      }
      const size_t step = std::min<size_t>(std::max<size_t>(old, 65536), kMaxBufferedData - old);
      buffer.resize(old + step);
      const UInt32 got = reader.Read(buffer.data() + old, static_cast<UInt32>(step));
      if (got < step) {
        buffer.resize(old + got);
        break;
      }
    }
    reader.Commit();
    m_buffer = std::move(buffer);
    auto fresh = std::make_unique<Filters::ExtBufInputFilter>(
        m_buffer.data(), static_cast<UInt32>(m_buffer.size()));
    AttachInput(fresh.get());
    m_data = std::move(fresh);
    m_buffered = true;
  }
  m_stream.Commit();
  m_data->Seek(0, Filters::e_begin);
  m_data->SetCount(0);
  SkipTo(m_first);
}

bool ObjStmParser::ContainerOperator(const char* token) {
  if (std::strcmp(token, "R") != 0) return false;
  const Int32 n = m_operand_stack.size();
  if (n < 2 || m_operand_stack.IsIndirectAt(n - 1) || m_operand_stack.IsIndirectAt(n - 2)) {
    return false;
  }
  const Int32 obj_num = m_operand_stack.GetNonNegativeIntAt(n - 2);
  const Int32 gen_num = m_operand_stack.GetNonNegativeIntAt(n - 1);
  m_operand_stack.Pop();
  m_operand_stack.Pop();
  if (!mp_doc) {
    m_operand_stack.PushObj(CreateNull());
    return true;
  }
  XRefTable& xref = mp_doc->m_xref;
  const UInt32 num = static_cast<UInt32>(obj_num);
  if (m_grow) {
    GrowTable(xref, num);
    if (!xref[num]) {
      xref[num] = new Indirect(mp_doc, nullptr, ~UInt64(0), num, static_cast<UInt16>(gen_num),
                               Indirect::kEntryInUse, true);
    }
  }
  m_operand_stack.PushObj(mp_doc->GetObj(num));
  return true;
}

}  // namespace SDF
}  // namespace kyv
