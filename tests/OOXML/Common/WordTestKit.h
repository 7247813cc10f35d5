#pragma once
// Parsing Word parts and reading flow tables back in the Word routine tests.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/schema/SchemaIds.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace wordkit {

inline constexpr char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Owns its text, since the root reads it while parsing.
struct Part {
  explicit Part(std::string xml)
      : text(std::move(xml)),
        root(std::make_unique<Filters::ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size())),
             StringRef("part")) {
    root.Parse(-1);
  }
  XML::ParserBranchBase* Document() const { return root.GetDocumentElement(); }
  // The first element in document order with this local name.
  XML::ParserBranchBase* Find(const std::string& local_name) const {
    for (XML::DescendantIterator it(Document()); !it.AtEnd(); it.Next())
      if (it.Current()->GetLocalName().ToStdString() == local_name) return it.Current();
    return nullptr;
  }
  std::string text;
  ParserRoot root;
};

inline std::string WordXml(const std::string& root, const std::string& inner) {
  return "<w:" + root + " xmlns:w=\"" + kW +
         "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
         " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">" +
         inner + "</w:" + root + ">";
}
inline std::string Body(const std::string& inner) { return WordXml("document", "<w:body>" + inner + "</w:body>"); }

inline std::string ReadFixture(const std::string& name) {
  const auto path = std::filesystem::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "word_tables" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The plain text of every paragraph below a node, paragraphs joined by "|".
inline void CollectText(const Layout::iContentElement* e, std::string& out) {
  if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(e)) {
    if (!out.empty()) out += '|';
    out += p->GetPlainText();
    return;
  }
  if (const Layout::iContentNode* node = e->AsContentNode())
    for (const Layout::iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling()) CollectText(c, out);
}
inline std::string CellText(const Layout::SimpleTable& t, UInt32 x, UInt32 y) {
  Layout::SimpleTableCell* cell = t.ConstCell(x, y);
  if (cell == nullptr || t.IsDefaultCell(cell)) return "<none>";
  std::string out;
  CollectText(cell, out);
  return out;
}

}  // namespace wordkit
}  // namespace OOXML
}  // namespace kyv
