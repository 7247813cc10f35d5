/*
 * Turns a cross-reference entry into its value, either by parsing the input at the entry's byte
 * offset or by reading the object stream that holds it. Both paths end in SetRefObj on the entry
 * or in an exception. Operands gather on m_operand_stack while GetObj() answers true, and the word
 * that ends the run stays in m_token, so the two must be read together. With conformance checking
 * on, the same syntax is read in smaller steps, so that layout faults can be recorded by number
 * while loading goes on.
 */
#include "SDF/ObjParser.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/ObjStmParser.h"
#include "SDF/SecurityHandler.h"

namespace kyv {
namespace SDF {

namespace {

inline bool IsEol(Int32 c) { return c == '\r' || c == '\n'; }
inline bool IsDigit(Int32 c) { return c >= '0' && c <= '9'; }

}  // namespace

ObjParser::ObjParser(DocImpl* doc, Filters::Filter* input) : Parser(doc, input) {
  m_skip_stray_dict_tokens = true;
}

ObjParser::~ObjParser() = default;

void ObjParser::Reset() {
  m_token.clear();
  m_operand_stack.Clear();
  m_stream.Commit();
}

Obj* ObjParser::CreateNull() {
  if (mp_doc) return mp_doc->GetSharedNull();
  return new Null();
}

void ObjParser::OnString(std::vector<UInt8>& bytes) {
  if (!mp_doc) return;
  if (SecurityHandler* handler = mp_doc->GetInputSecurityHandler()) {
    // The encryption dictionary's own strings are never encrypted: read
    // again after the open (a repair, an object let go), it stays as written.
    if (m_obj_num != 0 && mp_doc->IsEncryptDictionaryObject(m_obj_num)) return;
    handler->DecryptString(bytes, m_obj_num, m_gen_num);
  }
}

bool ObjParser::ContainerOperator(const char* token) {
  if (std::strcmp(token, "R") != 0) return false;
  // Only the top two operands are consumed: with 5 12 0 on the stack, R replaces 12 and 0 by
  // object 12 and leaves 5 below.
  const Int32 stack_size = m_operand_stack.size();
  if (!(stack_size >= 2)) KYV_THROW("stack_size>=2", "Reference expects two arguments");
  const Int32 obj_num = m_operand_stack.GetIntAt(stack_size - 2);
  m_operand_stack.GetNonNegativeIntAt(stack_size - 1);  // checked, not used for the lookup
  m_operand_stack.Pop();
  m_operand_stack.Pop();
  // A negative number yields null instead of failing the whole container.
  if (obj_num < 0 || !mp_doc) {
    m_operand_stack.PushObj(CreateNull());
  } else {
    m_operand_stack.PushObj(mp_doc->GetObj(static_cast<UInt32>(obj_num)));
  }
  return true;
}

void ObjParser::GetObj(Indirect& indirect) {
  switch (indirect.GetField1()) {
    case Indirect::kEntryInUse:
      LoadAtOffset(indirect);
      break;
    case Indirect::kEntryCompressed:
      LoadFromObjectStream(indirect);
      break;
    default:
      KYV_THROW("false", "Unknown object type");
  }
}

void ObjParser::ReadHeaderChecked(Indirect& indirect) {
  Filters::Filter* input = m_stream.GetFilter();
  const UInt64 offset = indirect.GetOffset();
  m_stream.Commit();
  // Starts one byte early to see what precedes the header: for offset 120 byte 119 must be CR or
  // LF. Offset 0 has no byte before it, so the test is skipped. The Commit must come first, or the
  // reader would go on serving bytes from its old window.
  input->Seek(static_cast<Int64>(offset == 0 ? 0 : offset - 1), Filters::e_begin);
  if (offset != 0) {
    Int32 c = m_stream.Peek();
    if (!IsEol(c)) {
      RecordError(183, &indirect);
      // Drops the byte before the offset, so that the header is still read from the offset itself.
      m_stream.Get();
    } else {
      while (IsEol(m_stream.Peek())) m_stream.Get();
      if (!IsDigit(m_stream.Peek())) RecordError(183, &indirect);
    }
  }
  m_operand_stack.Clear();
  m_max_nesting = 0;
  // Reads the object number and leaves the byte after it unread. Exactly one space must follow:
  // "12 0 obj" passes, while "12  0 obj" records 181 because the byte after the first space is no
  // digit.
  GetObj();
  if (m_stream.Peek() != ' ') {
    RecordError(181, &indirect);
  } else {
    m_stream.Get();
    if (!IsDigit(m_stream.Peek())) RecordError(181, &indirect);
  }
  GetObj();
  if (m_stream.Peek() != ' ') {
    RecordError(182, &indirect);
  } else {
    m_stream.Get();
    if (m_stream.Peek() != 'o') RecordError(182, &indirect);
  }
  m_max_nesting = 0;
  // Runs up to the keyword, leaving it in m_token and both numbers on the stack for LoadAtOffset
  // to check.
  while (GetObj()) {
  }
  if (!IsEol(m_stream.Peek())) RecordError(185, &indirect);
}

// Reads through the first LF, CR, CR LF or zero byte, or to the end of input, so that the reader
// stands at the stream data. Only LF or CR LF directly after the keyword counts as good: a space
// before the LF is skipped all the same, but is recorded for parts 1 to 3.
void ObjParser::SkipStreamLineEnd(Indirect& indirect) {
  const Int32 first = m_stream.Get();
  bool good = first == '\n';
  Int32 c = first;
  for (;;) {
    if (c < 0 || c == '\n' || c == 0) break;
    if (c == '\r') {
      if (m_stream.Peek() == '\n') {
        m_stream.Get();
        if (first == '\r') good = true;
      }
      break;
    }
    c = m_stream.Get();
  }
  if (IsChecking() && GetPDFAPart() >= 1 && GetPDFAPart() <= 3 && !good) {
    RecordError(171, &indirect);
  }
}

void ObjParser::LoadAtOffset(Indirect& indirect) {
  if (!m_stream.GetFilter()) {
    KYV_THROW("m_stream.GetFilter() != NULL", "Document is not attached to a file");
  }
  const bool checking = IsChecking();
  if (!checking) {
    m_stream.Commit();
    m_stream.GetFilter()->Seek(static_cast<Int64>(indirect.GetOffset()), Filters::e_begin);
    m_operand_stack.Clear();
    m_max_nesting = 0;
    while (GetObj()) {
    }
  } else {
    ReadHeaderChecked(indirect);
  }

  if (std::strncmp(m_token.c_str(), "obj", 3) != 0) KYV_THROW("false", "Object header not found");
  // Catches an offset that lands too early: "7 12 0 obj" leaves three operands and throws.
  if (!(m_operand_stack.size() == 2)) {
    KYV_THROW("m_operand_stack.size() == 2", "Operator obj expects two arguments");
  }
  // Must be set before the value is parsed, since OnString decrypts with these numbers during the
  // parse.
  m_obj_num = m_operand_stack.GetPositiveIntAt(0);
  m_gen_num = static_cast<UInt16>(m_operand_stack.GetNonNegativeIntAt(1));

  bool have_value = true;
  m_operand_stack.Clear();
  m_max_nesting = 0;
  if (!checking) {
    while (GetObj()) {
    }
  } else {
    // Reads a single value first, so that the bytes between it and the closing word can be
    // examined. In an object without a value this call already meets the closing word, and null is
    // stored further down.
    have_value = GetObj();
    if (have_value) {
      Int32 c = m_stream.Peek();
      while (c == ' ' || c == '\t' || c == '\f' || c == 0) {
        m_stream.Get();
        c = m_stream.Peek();
      }
      bool eol_then_e = false;
      if (IsEol(c)) {
        while (IsEol(m_stream.Peek())) m_stream.Get();
        eol_then_e = m_stream.Peek() == 'e';
      }
      m_max_nesting = 0;
      while (GetObj()) {
      }
      // "5 endobj" is recorded, "5", a line end and "endobj" is not. Testing for 'e' keeps the
      // stream keyword out of this check.
      if (!eol_then_e && !m_token.empty() && m_token[0] == 'e') RecordError(184, &indirect);
    }
  }

  if (have_value && m_token == "stream") {
    SkipStreamLineEnd(indirect);
    // The dictionary must be written in place: a reference to one is refused, and so is a second
    // operand.
    const bool ok = m_operand_stack.size() == 1 && !m_operand_stack.IsIndirectAt(0) &&
                    m_operand_stack.BackRef() && m_operand_stack.BackRef()->IsDict();
    if (!ok) {
      KYV_THROW("m_operand_stack.size() == 1 && m_operand_stack.BackRef()->IsDict()",
                "Stream expects a dictionary as an argument");
    }
    const Int64 position = GetPosition();
    std::unique_ptr<Dict> dict(static_cast<Dict*>(m_operand_stack.PopObj()));
    auto stream = std::make_unique<FileStream>(dict.get(), static_cast<UInt64>(position),
                                               static_cast<UInt32>(m_obj_num), m_gen_num);
    // Let go only once the stream exists, so that a throw while building it still frees the
    // dictionary.
    dict.release();
    m_operand_stack.PushObj(stream.release());
  } else if (checking) {
    if (!IsEol(m_stream.Peek())) RecordError(186, &indirect);
  }

  if (m_operand_stack.empty()) m_operand_stack.PushObj(CreateNull());
  // The bottom operand is the value: for "5 6 endobj" that is 5, and 6 is dropped by Clear.
  // Release must come before Clear, so that the stack gives the value up first.
  Obj* value = m_operand_stack.MakeObjAt(0);
  if (!value) value = CreateNull();
  m_operand_stack.Release(0);
  m_operand_stack.Clear();
  indirect.SetRefObj(value, true);
}

void ObjParser::LoadFromObjectStream(Indirect& indirect) {
  // For a compressed entry the offset field holds the object number of its stream, not a byte
  // position. It is compared in 64 bits before the cast, since 4294967301 would otherwise be cut
  // to 5.
  const UInt64 cs_obj_num = indirect.GetOffset();
  if (!(cs_obj_num < mp_doc->m_xref.Size())) {
    KYV_THROW("cs_obj_num < mp_doc->m_xref.size()", "Bad obj stream");
  }
  Indirect* ind_obj_stm = mp_doc->m_xref[static_cast<UInt32>(cs_obj_num)];
  // The holder must itself lie at a byte offset; an object stream stored inside another one is
  // refused.
  if (!(ind_obj_stm && ind_obj_stm->GetField1() == Indirect::kEntryInUse &&
        ind_obj_stm->IsStream())) {
    KYV_THROW("ind_obj_stm && ind_obj_stm->GetField1() == 1 && ind_obj_stm->IsStream()",
              "Bad obj stream");
  }
  if (IsChecking() && GetPDFAPart() == 1) RecordError(14, ind_obj_stm);
  LoadCompressedObject(indirect, ind_obj_stm);
}

void ObjParser::LoadCompressedObject(Indirect& indirect, Obj* object_stream) {
  LoadCompressedObjects(object_stream, false, &indirect);
  // The load can finish without reaching this object, when the stream does not list it or the
  // table places it elsewhere.
  if (!indirect.IsLoaded()) KYV_THROW("indirect_obj.IsLoaded()", "Bad obj stream");
}

void ObjParser::LoadCompressedObjects(Obj* object_stream, bool grow, const Indirect* wanted) {
  // An object stream whose own dictionary needs an object stored in it (or
  // in a stream that needs it in turn) would be loaded inside itself forever.
  if (std::find(m_loading_streams.begin(), m_loading_streams.end(), object_stream) !=
          m_loading_streams.end() ||
      m_loading_streams.size() >= kMaxNestedObjectStreams) {
    KYV_THROW("!IsBeingLoaded(object_stream)", "Bad obj stream");
  }
  m_loading_streams.push_back(object_stream);
  // Pops on a throw as well; otherwise a stream that failed once would count as being loaded from
  // then on.
  struct PopGuard {
    std::vector<const Obj*>& v;
    ~PopGuard() { v.pop_back(); }
  } guard{m_loading_streams};

  ObjStmParser parser(object_stream, mp_doc, grow);
  parser.SetConformanceRecorder(mp_recorder);
  const UInt32 s = object_stream->GetObjNum();
  XRefTable& xref = mp_doc->m_xref;

  for (Int32 i = 0; i < parser.GetCount(); ++i) {
    if (parser.AtEnd()) continue;
    const Int32 objnum_raw = parser.GetCurrentObjNum();
    const UInt32 objnum = static_cast<UInt32>(objnum_raw);
    if (objnum == 0) {
      parser.SkipPair();
      continue;
    }
    if (objnum >= xref.Size()) {
      if (!grow) KYV_THROW("objnum<UInt32(mp_doc->m_xref.size())", "Bad obj stream");
      // Numbers come from the file: the table grows no further than a
      // reference inside an object stream may make it grow.
      ObjStmParser::GrowTable(xref, objnum);
    }
    // A plain pointer: reading the object may grow the table and move its slots.
    Indirect* entry = xref[objnum];
    if (!entry) {
      if (!grow) KYV_THROW("false", "Bad obj stream");
      // The index within the stream goes where the generation number is kept; it is set to 0 once
      // the value is loaded.
      entry = new Indirect(mp_doc, nullptr, s, objnum, static_cast<UInt16>(i),
                           Indirect::kEntryCompressed, false);
      xref[objnum] = entry;
    } else if (grow) {
      // When growing, the stream's own head overrides the table, so the test below then skips only
      // objects already loaded.
      entry->SetOffset(s);
      entry->SetField1(Indirect::kEntryCompressed);
    }
    // The table decides which copy counts: if it places object 14 in another stream or at a byte
    // offset, the copy listed here is passed over.
    if (entry->IsLoaded() || entry->GetField1() != Indirect::kEntryCompressed ||
        entry->GetOffset() != s) {
      parser.SkipPair();
      continue;
    }
    Obj* value = nullptr;
    const size_t cursor = parser.GetCursor();
    bool rewinding = false;
    try {
      value = parser.GetNextObj();
      if (!value) {
        // Objects not in ascending order: read again from the start.
        rewinding = true;
        parser.Rewind();
        rewinding = false;
        value = parser.GetNextObj();
        if (!value) KYV_THROW("GetObj()", "Compressed object is corrupt");
      }
    } catch (const Common::Exception&) {
      // One damaged object must not take its neighbours with it: were the
      // asked-for object read before the failure, the failed load would
      // still leave it loaded, and the next request would succeed where
      // this one failed. The damaged object stays unloaded, to fail alone
      // when asked for; the next read seeks to its own offset. A stream
      // that cannot be read again from the start fails for all.
      if (!wanted || entry == wanted || rewinding) throw;
      // GetNextObj may throw before or after moving to the next pair. Skipping only when the
      // cursor has not moved keeps the following object from being lost.
      if (parser.GetCursor() == cursor) parser.SkipPair();
      continue;
    }
    entry->SetRefObj(value, true);
    entry->SetGenNum(0);
  }
}

}  // namespace SDF
}  // namespace kyv
