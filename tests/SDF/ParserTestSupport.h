#pragma once
// Fixtures for the tokenizer and object-parser tests: inputs that deliver a
// few bytes per window, a small PDF file built in memory with a document
// reading from it, and zlib-compressed object streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/ObjParser.h"
#include "SDF/SDFDoc.h"
#include "SDF/iConformanceRecorder.h"

namespace kyv {
namespace SDF {
namespace parsertest {

// The message of the exception thrown by fn, or "" when none is.
inline std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

// Input that hands out at most `step` bytes per window, so that tokens are
// split across windows.
class TrickleFilter : public Filters::Filter {
public:
  TrickleFilter(std::string data, UInt32 step) : m_data(std::move(data)), m_step(step) {}

  const char* GetName() const override { return "TrickleFilter"; }
  UChar* Begin() override {
    Size();
    return reinterpret_cast<UChar*>(&m_data[0]) + m_pos;
  }
  UInt32 Size() override {
    if (m_window == 0) m_window = Process();
    return m_window;
  }
  void Consume(UInt64 n) override {
    m_pos += static_cast<size_t>(n);
    m_window -= static_cast<UInt32>(n);
    m_count += n;
  }
  UInt64 Count() const override { return m_count; }
  UInt64 SetCount(UInt64 c) override {
    UInt64 old = m_count;
    m_count = c;
    return old;
  }
  void Flush() override {}
  bool IsInputFilter() const override { return true; }
  UInt32 Process() override {
    return static_cast<UInt32>(std::min<size_t>(m_step, m_data.size() - m_pos));
  }

private:
  std::string m_data;
  UInt32 m_step;
  size_t m_pos = 0;
  UInt32 m_window = 0;
  UInt64 m_count = 0;
};

// Remembers the conformance codes reported.
class CodeRecorder : public iConformanceRecorder {
public:
  void Add(int code) override { m_codes.push_back(code); }
  void AddForObj(int code, Obj*) override { m_codes.push_back(code); }
  bool Has(int code) const {
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
  }
  std::vector<int> m_codes;
};

inline std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// The text of a PDF file, object by object, with the offset of each header.
class PdfText {
public:
  PdfText() : m_text("%PDF-1.7\n") {}

  // Appends "num gen obj", the body and "endobj"; returns the header offset.
  UInt64 AddObject(UInt32 num, const std::string& body, UInt16 gen = 0) {
    const UInt64 offset = m_text.size();
    m_text += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    m_offsets[num] = offset;
    return offset;
  }

  // An object stream holding `objects` (number, text), listed and stored in
  // this order.
  UInt64 AddObjectStream(UInt32 num, const std::vector<std::pair<UInt32, std::string>>& objects,
                         const std::string& extra_dict = "", bool compress = true) {
    std::string body;
    std::vector<size_t> offsets;
    for (const auto& object : objects) {
      offsets.push_back(body.size());
      body += object.second + "\n";
    }
    std::string head;
    for (size_t i = 0; i < objects.size(); ++i) {
      head += std::to_string(objects[i].first) + " " + std::to_string(offsets[i]) + " ";
    }
    head += "\n";
    return AddObjectStreamData(num, head + body, std::to_string(objects.size()),
                               std::to_string(head.size()), extra_dict, compress);
  }

  // An object stream over prepared decoded data; N and First as written.
  UInt64 AddObjectStreamData(UInt32 num, const std::string& decoded, const std::string& n,
                             const std::string& first, const std::string& extra_dict = "",
                             bool compress = true) {
    const std::string data = compress ? Deflate(decoded) : decoded;
    std::string dict = "<< /Type /ObjStm /N " + n + " /First " + first +
                       (extra_dict.find("/Length") == std::string::npos
                            ? " /Length " + std::to_string(data.size())
                            : std::string()) +
                       (compress ? " /Filter /FlateDecode" : "") + " " + extra_dict + " >>";
    return AddObject(num, dict + "\nstream\n" + data + "\nendstream");
  }

  std::string m_text;
  std::map<UInt32, UInt64> m_offsets;
};

// A document that reads its objects from a PDF text in memory through the
// object parser.
class FileDoc {
public:
  explicit FileDoc(std::string text) : m_text(std::move(text)), m_doc(new SDFDoc()) {
    Impl()->SetInputFilter(std::make_unique<Filters::ExtBufInputFilter>(
        m_text.data(), static_cast<UInt32>(m_text.size())));
    auto parser = std::make_unique<ObjParser>(Impl(), Impl()->GetInputFilter());
    m_parser = parser.get();
    Impl()->SetObjParser(std::move(parser));
    // The new document's trailer refers to its information dictionary; with
    // the trailer released, every entry may be replaced.
    if (Indirect* trailer = Impl()->m_xref.Find(0)) trailer->Unload();
  }
  explicit FileDoc(const PdfText& pdf) : FileDoc(pdf.m_text) {
    if (!pdf.m_offsets.empty()) Impl()->m_xref.GrowToInclude(pdf.m_offsets.rbegin()->first);
    for (const auto& entry : pdf.m_offsets) SetEntry(entry.first, entry.second);
  }

  SDFDoc* Doc() { return m_doc.Get(); }
  DocImpl* Impl() { return m_doc->GetImpl(); }
  ObjParser& Parser() { return *m_parser; }

  // An in-use entry whose header lies at `offset`. The entry it replaces must
  // not be referred to by a loaded object.
  Indirect* SetEntry(UInt32 num, UInt64 offset, UInt16 gen = 0) {
    return Replace(num, new Indirect(Impl(), nullptr, offset, num, gen, Indirect::kEntryInUse,
                                     false));
  }
  // An entry stored in object stream `stream` at position `index`.
  Indirect* SetCompressed(UInt32 num, UInt32 stream, UInt16 index) {
    return Replace(num, new Indirect(Impl(), nullptr, stream, num, index,
                                     Indirect::kEntryCompressed, false));
  }
  Indirect* Entry(UInt32 num) { return Impl()->m_xref.Find(num); }

private:
  Indirect* Replace(UInt32 num, Indirect* entry) {
    Impl()->m_xref.GrowToInclude(num);
    Indirect*& slot = Impl()->m_xref[num];
    if (slot) {
      slot->Unload();
      delete slot;
    }
    slot = entry;
    return entry;
  }

  std::string m_text;
  RefPtr<SDFDoc> m_doc;
  ObjParser* m_parser = nullptr;
};

}  // namespace parsertest
}  // namespace SDF
}  // namespace kyv
