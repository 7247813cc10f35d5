#pragma once
// Fixtures for the cross-reference reader and the repair scanner: PDF files
// assembled in code (classic tables, cross-reference streams, hybrid files,
// Prev chains) and a document that reads them the way opening does: the
// reader first, the repair scan when the reader fails.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/ObjParser.h"
#include "SDF/SDFDoc.h"
#include "SDF/XRefParser.h"
#include "SDF/XRefRebuilder.h"

namespace kyv {
namespace SDF {
namespace xreftest {

// A PDF file built object by object; the cross-reference sections are
// appended by the caller in whatever form the test needs.
class PdfBuilder {
public:
  explicit PdfBuilder(std::string prefix = "") : m_text(std::move(prefix)) {
    m_header = m_text.size();
    m_text += "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  }

  // "num gen obj body endobj"; returns the offset relative to the header.
  UInt64 Add(UInt32 num, const std::string& body, UInt16 gen = 0) {
    const UInt64 at = Rel();
    m_text += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    m_offsets[num] = at;
    return at;
  }

  UInt64 Rel() const { return m_text.size() - m_header; }

  // A classic section for `nums` (one subsection per run of numbers is not
  // needed here: one subsection from `first` over `count` numbers, free
  // where no object was added). Returns the section's relative offset.
  UInt64 Classic(UInt32 first, UInt32 count, const std::string& trailer_extra,
                 const std::string& eol = "\r\n") {
    const UInt64 at = Rel();
    m_text += "xref\n" + std::to_string(first) + " " + std::to_string(count) + "\n";
    for (UInt32 n = first; n < first + count; ++n) {
      m_text += Entry(n, eol);
    }
    m_text += "trailer\n<< /Size " + std::to_string(first + count) + " " + trailer_extra + " >>\n";
    return at;
  }

  std::string Entry(UInt32 n, const std::string& eol = "\r\n") const {
    char line[32];
    auto it = m_offsets.find(n);
    if (it == m_offsets.end()) {
      std::snprintf(line, sizeof line, "%010u %05u f", 0u, n == 0 ? 65535u : 0u);
    } else {
      std::snprintf(line, sizeof line, "%010llu %05u n", static_cast<unsigned long long>(it->second), 0u);
    }
    return std::string(line) + eol;
  }

  // A cross-reference stream object `num` holding `entries` (already packed
  // to the widths of `w`), uncompressed.
  UInt64 XRefStream(UInt32 num, const std::string& entries, const std::string& dict_extra) {
    const UInt64 at = Rel();
    m_text += std::to_string(num) + " 0 obj\n<< /Type /XRef /Length " +
              std::to_string(entries.size()) + " " + dict_extra + " >>\nstream\n" + entries +
              "\nendstream\nendobj\n";
    return at;
  }

  // Packs one stream entry of widths w1, w2, w3.
  static std::string Pack(int w1, UInt64 f1, int w2, UInt64 f2, int w3, UInt64 f3) {
    std::string out;
    auto put = [&out](int w, UInt64 v) {
      for (int i = w - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(w1, f1);
    put(w2, f2);
    put(w3, f3);
    return out;
  }

  // An in-use entry of widths 1 2 1 for the object added as `num`.
  std::string Used(UInt32 num) const { return Pack(1, 1, 2, m_offsets.at(num), 1, 0); }

  void StartXRef(UInt64 rel) { m_text += "startxref\n" + std::to_string(rel) + "\n%%EOF\n"; }

  std::string m_text;
  size_t m_header = 0;
  std::map<UInt32, UInt64> m_offsets;
};

// The message of the library exception thrown by fn, or "".
template <typename Fn>
std::string ErrorOf(Fn&& fn) {
  try {
    fn();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

// A document over bytes in memory whose table is read like an opening does.
class XRefDoc {
public:
  explicit XRefDoc(std::string text, bool allow_repair = true, Int32 level = 0)
      : m_text(std::move(text)), m_doc(new SDFDoc()) {
    DocImpl* impl = Impl();
    impl->SetConformanceLevel(level);
    impl->SetInputFilter(std::make_unique<Filters::ExtBufInputFilter>(
        m_text.data(), static_cast<UInt32>(m_text.size())));
    impl->SetObjParser(std::make_unique<ObjParser>(impl, impl->GetInputFilter()));
    impl->m_xref.Clear();
    try {
      XRefParser parser(impl, impl->GetInputFilter());
      parser.ParseImpl();
      m_info = parser.GetFileInfo();
    } catch (const Common::Exception& e) {
      m_error = e.GetMessage();
      impl->m_xref.Clear();
      if (!allow_repair) return;
      impl->GetObjParser()->Reset();
      m_repaired = true;
      FixXRef(*impl, *impl->GetInputFilter(), &m_info);
    }
  }

  DocImpl* Impl() { return m_doc->GetImpl(); }
  XRefTable& Table() { return Impl()->m_xref; }
  Indirect* Entry(UInt32 n) { return Table().Find(n); }
  Obj* Trailer() { return Entry(0) ? Entry(0)->GetValue() : nullptr; }
  // The value of object n as loaded, or null when it cannot be loaded.
  Obj* Load(UInt32 n) {
    Indirect* e = Entry(n);
    if (!e) return nullptr;
    try {
      return e->GetRefObj();
    } catch (const Common::Exception&) {
      return nullptr;
    }
  }
  // Loads every entry; answers how many failed.
  size_t LoadAll() {
    size_t failed = 0;
    for (UInt32 n = 1; n < Table().Size(); ++n) {
      Indirect* e = Entry(n);
      if (!e || e->IsFree()) continue;
      try {
        e->GetRefObj();
      } catch (const Common::Exception&) {
        ++failed;
      }
    }
    return failed;
  }

  std::string m_text;
  RefPtr<SDFDoc> m_doc;
  XRefFileInfo m_info;
  std::string m_error;
  bool m_repaired = false;
};

}  // namespace xreftest
}  // namespace SDF
}  // namespace kyv
