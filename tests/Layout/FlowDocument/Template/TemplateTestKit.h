/*
 * Turns a document tree into one comparable string and wraps template filling and error capture
 * for tests. Visible starts at the body and walks it recursively, writing paragraphs as "P:" lines
 * and table rows as "R:" lines, with the inline content of both written by a second walker. Hidden
 * elements are skipped together with everything below them, so the string shows only what a reader
 * of the document would see. FillJson expects a document whose placeholders have already been
 * prepared.
 */
#pragma once
// Small template documents built in tests, and a dump of what a filled
// document shows (hidden elements left out).
#include <functional>
#include <string>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/Template/SimpleTemplateNode.h"
#include "Layout/FlowDocument/Template/Template.h"
#include "Layout/FlowDocument/Template/TemplateDict.h"

namespace kyv {
namespace Layout {
namespace test {

// Appends runs and images in sibling order and descends into any other node without marking it, so
// nested inline containers leave no trace in the dump. An image of 10 by 20 that holds a code for
// "abc" gives "[image 10x20 qr=abc]".
inline void DumpInline(const iContentNode& node, std::string& out) {
  for (const iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->IsHidden()) continue;
    if (IsA(c, ElementKind::kSimpleTextRun)) {
      out += static_cast<const SimpleTextRun*>(c)->GetText().ToStdString();
    } else if (IsA(c, ElementKind::kImage)) {
      const auto* image = static_cast<const SimpleImage*>(c);
      char buf[96];
      std::snprintf(buf, sizeof buf, "[image %gx%g", image->GetWidth(), image->GetHeight());
      out += buf;
      if (image->HasQRCode()) out.append(" qr=").append(image->GetQRCodeText());
      if (!image->GetName().empty()) out.append(" url=").append(image->GetName());
      if (image->GetDataLength() != 0) out.append(" bytes=").append(std::to_string(image->GetDataLength()));
      out += "]";
    } else if (const iContentNode* n = c->AsContentNode()) {
      DumpInline(*n, out);
    }
  }
}

inline void DumpVisible(const iContentNode& node, std::string& out) {
  for (const iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->IsHidden()) continue;
    if (IsA(c, ElementKind::kParagraph)) {
      // The walk is const, but the list getters are called through a non-const paragraph. The
      // label is written only for a paragraph that really belongs to a list, as in "P[1.]:text".
      auto* p = const_cast<SimpleParagraph*>(static_cast<const SimpleParagraph*>(c));
      out += "P";
      if (p->GetListItemInfo() != nullptr && p->GetListItemInfo()->list != nullptr) {
        out += '[';
        out += p->GetListLabel();
        out += ']';
      }
      out += ":";
      DumpInline(*p, out);
      out += "\n";
    } else if (IsA(c, ElementKind::kTable)) {
      const auto* t = static_cast<const SimpleTable*>(c);
      for (UInt32 i = 0; i < t->NumRows(); ++i) {
        const SimpleTableRow* row = t->Row(i);
        if (row == nullptr || row->IsHidden()) continue;
        out += "R:";
        for (const iContentElement* cell = row->FirstChild(); cell != nullptr; cell = cell->GetNextSibling()) {
          if (!IsA(cell, ElementKind::kTableCell)) continue;
          std::string text;
          // A hidden cell adds no text but still gets its closing bar, so later cells keep their
          // column: a, hidden, c gives "R:a||c|".
          if (!cell->IsHidden()) DumpInline(*cell->AsContentNode(), text);
          const UInt32 span = static_cast<const SimpleTableCell*>(cell)->GetHorizontalSpan();
          out += text;
          // Only a span above 1 is written, so a cell "x" over two columns gives "x<2>|".
          if (span > 1) {
            out += '<';
            out += std::to_string(span);
            out += '>';
          }
          out += '|';
        }
        out += "\n";
      }
    } else if (const iContentNode* n = c->AsContentNode()) {
      DumpVisible(*n, out);
    }
  }
}

inline std::string Visible(SimpleFlowDocument& doc) {
  std::string out;
  DumpVisible(*doc.GetBody(), out);
  return out;
}

// The message of the TemplateException `f` throws, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& f) {
  // Only TemplateException is turned into text. Any other exception passes through and fails the
  // calling test.
  try {
    f();
  } catch (const TemplateException& e) {
    return e.GetMessage();
  }
  return "(no error)";
}

inline void FillJson(SimpleFlowDocument& doc, const std::string& json, bool strict = false) {
  // Each call uses a new dictionary, so no value from an earlier fill carries over. Strict mode
  // has to be set before the fill that it governs.
  TemplateDict dict;
  dict.ReadFromJsonString(StringRef(json));
  dict.SetStrictMode(strict);
  Template::FillTemplateDoc(doc, dict, nullptr);
}

}  // namespace test
}  // namespace Layout
}  // namespace kyv
