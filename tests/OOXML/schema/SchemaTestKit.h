/*
 * Turns XML text into a parsed tree and back into text, and supplies the namespaces and search
 * helpers that schema tests share. A test builds a Part from a string, calls Parse, then inspects
 * the tree from Document or takes the text from Write. The pointers handed out belong to the
 * Part's root, so the Part must outlive them.
 */
#pragma once
// Parsing and writing Office parts in the schema tests.
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"

namespace kyv {
namespace OOXML {
namespace testkit {

inline constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr char kX[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char kA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Owns its text, since the root reads it while parsing.
struct Part {
  explicit Part(std::string xml)
      : text(std::move(xml)),
        root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
             StringRef("part")) {}
  void Parse() { root.Parse(-1); }
  XML::ParserBranchBase* Document() const { return root.GetDocumentElement(); }
  std::string Write() {
    // The output is collected in memory. The writer is flushed and destroyed before the buffer is
    // read, so nothing it still held is missing from the string.
    Filters::MemoryFilter sink(256, false);
    {
      Filters::FilterWriter out(sink);
      root.WriteDocument(out);
      out.Flush();
    }
    return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
  }
  // Must stay declared before root: members are built in this order, and root's input filter
  // points into this string. It must not change while root reads from it.
  std::string text;
  ParserRoot root;
};

// The index counts from 0 and is passed on without a check against the child count.
inline XML::ParserBranchBase* Child(XML::ParserBranchBase* e, UInt32 i) { return e->GetChildren()[i]; }

}  // namespace testkit
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace testkit {

// The first element below e, in document order, with this local name.
inline XML::ParserBranchBase* Find(XML::ParserBranchBase* e, const std::string& local_name) {
  // Prefixes are ignored, so elements of different namespaces can match. The result is nullptr
  // when none does.
  for (XML::DescendantIterator it(e); !it.AtEnd(); it.Next()) {
    if (it.Current()->GetLocalName().ToStdString() == local_name) return it.Current();
  }
  return nullptr;
}

// The body goes in as raw XML, without escaping, and may use the prefixes declared here without
// declaring them again.
inline std::string WordDocument(const std::string& body) {
  return std::string("<w:document xmlns:w=\"") + kW +
         "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
         " xmlns:a=\"" + kA + "\" xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
         " xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
         " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
         " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
         " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
         " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>" +
         body + "</w:body></w:document>";
}

}  // namespace testkit
}  // namespace OOXML
}  // namespace kyv
