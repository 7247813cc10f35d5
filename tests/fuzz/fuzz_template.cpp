// Input bytes give a template (paragraphs, list items and table cells of
// tag text, with delimiters of their own) and two data dictionaries: the
// template is prepared, its key schema built, and it is filled twice under
// a small element cap, then reset.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/Template.h"
#include "Layout/FlowDocument/Template/TemplateDict.h"
#include "support/FuzzBytes.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Opening and closing mark of each pair. The row index is pick, whose low bit also sets the last
// argument of PrepareTemplateDoc, so the "|" and "[" rows go with true.
const char* const kDelimiters[][2] = {{"{{", "}}"}, {"|", "|"}, {"<%", "%>"}, {"[", "]"}};

void FillOnce(SimpleFlowDocument& doc, const std::string& json) {
  TemplateDict dict;
  try {
    dict.ReadFromJsonString(StringRef(json));
  } catch (const Common::Exception&) {
    // Text that does not read as JSON falls back to an empty object, so the fill below still runs.
    dict.ReadFromJsonString(StringRef("{}"));
  }
  // Strictness follows the length of the input text, even after the fallback: 6 bytes give strict
  // mode, 7 do not.
  dict.SetStrictMode(json.size() % 3 == 0);
  dict.SetMaxFillElements(20000);
  try {
    Template::FillTemplateDoc(doc, dict, nullptr);
  } catch (const Common::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzBytes in{data, size};
  SimpleFlowDocument doc;
  iContentNode* section = doc.GetCurrentSection();
  const uint8_t pick = in.Byte() % 4;
  StyleRef<iListStyle> list_style = doc.GetStyleManager().CreateListStyle();
  // Negative until the first list item starts a list; later items join that same list.
  Int32 list = -1;
  const int parts = 1 + in.Byte() % 12;
  for (int i = 0; i < parts; ++i) {
    const std::string text = in.Bytes(120);
    switch (in.Byte() % 4) {
      case 0:
      case 1: section->AddTextParagraph(StringRef(text)); break;
      case 2: {
        SimpleParagraph* p = section->AddTextParagraph(StringRef(text));
        if (list < 0) {
          list = p->StartNewList(list_style);
        } else {
          p->AttachToList(list, in.Byte() % 2);
        }
        break;
      }
      default: {
        SimpleTable* table = section->AddTable();
        const int rows = 1 + in.Byte() % 3, cols = 1 + in.Byte() % 3;
        for (int r = 0; r < rows; ++r) {
          SimpleTableRow* row = table->AddRow();
          // The first cell takes the text already read; the others read their own.
          for (int c = 0; c < cols; ++c) row->AddCell()->AddTextParagraph(StringRef(r == 0 && c == 0 ? text : in.Bytes(24)));
        }
        break;
      }
    }
  }
  const std::string first = in.Bytes(250);
  const std::string second = in.Bytes(250);
  try {
    Template::PrepareTemplateDoc(doc, kDelimiters[pick][0], kDelimiters[pick][1], (pick & 1) != 0);
  } catch (const Common::Exception&) {
    // A template that failed to prepare is not filled.
    return 0;
  }
  try {
    Template::GetTemplateKeysJson(doc);
  } catch (const Common::Exception&) {
  }
  FillOnce(doc, first);
  // Works on the document as the first fill left it, since the reset comes only afterwards.
  FillOnce(doc, second);
  // Outside any try block, so an exception from here ends the run as a failure.
  Template::ResetTemplateDoc(doc);
  return 0;
}
