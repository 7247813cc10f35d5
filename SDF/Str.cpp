#include "SDF/Str.h"

#include <cstring>

#include "Common/Exception.h"
#include "Common/TextEncoding.h"
#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "Common/RefPtr.h"
#include "Filters/Filter.h"
#include "SDF/DirectPath.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/ObjParser.h"
#include "SDF/ObjVisitor.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"

namespace kyv {
namespace SDF {

namespace {

std::vector<UInt8> PDFTextBytes(const UString& text) {
  const auto encoded = text.ConvertToPDFText();
  return std::vector<UInt8>(encoded.begin(), encoded.end());
}

std::vector<UInt8> CopyBytes(const void* data, UInt32 size) {
  const auto* bytes = static_cast<const UInt8*>(data);
  return size != 0 ? std::vector<UInt8>(bytes, bytes + size) : std::vector<UInt8>();
}

}  // namespace

Str::Str(const Str& other) : Obj(), m_bytes(other.m_bytes) {}
Str::Str(const UString& text) : m_bytes(PDFTextBytes(text)) {}
Str::Str(const char* text) : m_bytes(CopyBytes(text, static_cast<UInt32>(std::strlen(text)))) {}
Str::Str(const char* data, UInt32 size) : m_bytes(CopyBytes(data, size)) {}
Str::Str(const UChar* data, UInt32 size) : m_bytes(CopyBytes(data, size)) {}
Str::Str(std::vector<UInt8> bytes) noexcept : m_bytes(std::move(bytes)) {}

void Str::Accept(ObjVisitor& visitor) { visitor.VisitStr(*this); }

Obj* Str::Clone() const { return new Str(*this); }

const UChar* Str::GetBuffer() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }

void Str::GetAsPDFText(UString& out) const {
  if (m_bytes.empty()) {
    out = UString();
    return;
  }
  out.Assign(reinterpret_cast<const char*>(m_bytes.data()), static_cast<Int32>(m_bytes.size()),
             TextEncoding::kPDFText);
}

std::string Str::GetAsPDFText() const {
  UString text;
  GetAsPDFText(text);
  return text.ConvertToUtf8();
}

void Str::SetString(const UString& text) {
  m_bytes = PDFTextBytes(text);
  SetDirty(true, nullptr);
}

void Str::SetString(const char* data, UInt32 size) {
  m_bytes = CopyBytes(data, size);
  SetDirty(true, nullptr);
}

namespace {

// Follows a path found in one copy of an indirect object through another
// copy: an array step needs an array, a key step a dictionary or a stream; a
// missing or free object or a wrong kind ends the walk with null.
Obj* FollowPath(Obj* node, const std::vector<DirectPathStep>& path) {
  for (const DirectPathStep& step : path) {
    if (Obj::IsNull(node)) return nullptr;
    if (step.kind == kArray) {
      if (!node->IsArray() || static_cast<UInt32>(step.index) >= static_cast<UInt32>(node->Size())) {
        return nullptr;
      }
      node = node->GetAt(step.index);
    } else {
      if (!node->IsDict() && !node->IsStream()) return nullptr;
      auto pos = node->Find(Name(StringRef(step.key)));
      if (pos == node->DictEnd()) return nullptr;
      node = pos->second;
    }
  }
  return Obj::IsNull(node) ? nullptr : node;
}

}  // namespace

std::vector<UInt8> Str::GetRawBuffer() const {
  const Indirect* owner = GetIndirect();
  if (!owner || !owner->IsIndirect()) {
    KYV_THROW("mp_ref_obj->IsIndirect()", "The parent object is not indirect");
  }
  DocImpl* doc = owner->GetDocImpl();
  // Strings inside an object stream are not encrypted one by one (the stream
  // as a whole is), so their stored bytes are the bytes in memory.
  if (!doc || owner->GetField1() == Indirect::kEntryCompressed) return m_bytes;
  Filters::Filter* input = doc->GetInputFilter();
  if (!input || owner->GetField1() != Indirect::kEntryInUse || owner->GetOffset() == 0) {
    KYV_THROW("input && obj is stored in the file",
              "The string is not stored in the document's file");
  }

  std::vector<DirectPathStep> path;
  FindDirectPath(*this, path);

  // Read the object again into a scratch document, which has no security
  // handler, so nothing is decrypted.
  RefPtr<SDFDoc> scratch(new SDFDoc());
  DocImpl* scratch_impl = scratch->GetImpl();
  Indirect* copy = scratch_impl->AddObj(nullptr);
  copy->SetOffset(owner->GetOffset());
  copy->SetGenNum(owner->GetGenField());
  copy->SetField1(owner->GetField1());
  std::unique_ptr<Filters::Filter> reader = input->CreateInputIterator();
  {
    ObjParser parser(scratch_impl, reader.get());
    parser.GetObj(*copy);
  }

  Obj* found = FollowPath(copy->GetDirect(false), path);
  if (!found || !found->IsString()) {
    KYV_THROW("found && found->IsString()",
              "The string is no longer where the stored object holds it");
  }
  const UChar* bytes = found->GetBuffer();
  return bytes ? std::vector<UInt8>(bytes, bytes + found->Size()) : std::vector<UInt8>();
}

namespace {

void WriteLiteralBytes(Filters::FilterWriter& out, const UInt8* bytes, size_t n) {
  // Made in a buffer of its own and written a block at a time: codes of a
  // subset font are mostly escapes, one write each otherwise.
  char text[256];
  size_t used = 0;
  auto flush = [&] {
    out.WriteBuffer(text, static_cast<UInt32>(used));
    used = 0;
  };
  text[used++] = '(';
  for (size_t i = 0; i < n; ++i) {
    if (used + 4 > sizeof text) flush();
    const UInt8 c = bytes[i];
    const bool plain = c >= 0x20 && c <= 0x7E && c != '(' && c != ')' && c != '\\';
    if (plain) {
      text[used++] = static_cast<char>(c);
      continue;
    }
    text[used++] = '\\';
    switch (c) {
      case 8: text[used++] = 'b'; break;
      case 9: text[used++] = 't'; break;
      case 10: text[used++] = 'n'; break;
      case 12: text[used++] = 'f'; break;
      case 13: text[used++] = 'r'; break;
      case '(': case ')': case '\\': text[used++] = static_cast<char>(c); break;
      default: {
        // As few octal digits as the value needs, but all three when a digit
        // follows, which would otherwise be read as part of the escape.
        const bool digit_follows = i + 1 < n && bytes[i + 1] >= '0' && bytes[i + 1] <= '9';
        const int digits = digit_follows ? 3 : (c < 8 ? 1 : (c < 64 ? 2 : 3));
        for (int d = digits - 1; d >= 0; --d) text[used++] = static_cast<char>('0' + ((c >> (3 * d)) & 7));
        break;
      }
    }
  }
  if (used + 1 > sizeof text) flush();
  text[used++] = ')';
  flush();
}

void WriteHex(Filters::FilterWriter& out, const std::vector<UInt8>& bytes) {
  out.WriteUChar('<');
  if (!bytes.empty()) out.WriteHexBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
  out.WriteUChar('>');
}

}  // namespace

void Str::WriteLiteral(Filters::FilterWriter& out, const UChar* data, size_t size) {
  WriteLiteralBytes(out, data, size);
}

void Str::Write(Filters::FilterWriter& out, const WriteOptions*) const {
  SDFDoc* doc = GetDoc();
  if (!doc) {
    WriteLiteralBytes(out, m_bytes.data(), m_bytes.size());
    return;
  }
  DocImpl* impl = doc->GetImpl();
  SecurityHandler* handler = impl->GetSecurityHandler();
  if (handler && impl->m_encrypt_strings_on_write) {
    std::vector<UInt8> encrypted = m_bytes;
    handler->EncryptString(encrypted, static_cast<Int32>(GetObjNum()), GetGenNum());
    WriteHex(out, encrypted);
  } else if (impl->m_hex_strings) {
    WriteHex(out, m_bytes);
  } else {
    WriteLiteralBytes(out, m_bytes.data(), m_bytes.size());
  }
}

}  // namespace SDF
}  // namespace kyv
