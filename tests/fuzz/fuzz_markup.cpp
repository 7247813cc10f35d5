// Markup from template data and Markdown files: the first byte picks HTML or
// Markdown written at a template tag's place, the Markdown provider, CSS
// declarations or annotation rich text; the rest is the input. Nothing may
// crash or hang, template errors are the only exceptions markup may throw,
// and every document written must still pass the model's own check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/Providers/MarkDown2Flow.h"
#include "Layout/FlowDocument/RC/RC2Flow.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/CSSToLayout.h"
#include "Layout/FlowDocument/Template/HTMLToLayout.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

void MustValidate(const SimpleFlowDocument& doc) {
  const std::vector<std::string> findings = doc.CollectFindings();
  if (findings.empty()) return;
  for (const std::string& f : findings) std::fprintf(stderr, "finding: %s\n", f.c_str());
  std::abort();
}

void IntoTemplate(const std::string& text, Int32 kind) {
  SimpleFlowDocument doc;
  StyleRef<iParagraphStyle> style = doc.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
  SimpleParagraph* para = doc.GetCurrentSection()->AddParagraph(style);
  para->AddTextRun(StringRef("before "));
  SimpleTextRun* run = para->AddTextRun(StringRef());
  run->SetFlags(Template::kTemplateInsertedFlag);
  para->AddTextRun(StringRef(" after"));
  ConversionRunInfo info;
  try {
    Template::InsertMarkupAtRun(StringRef(text), kind, *run, &info);
  } catch (const TemplateException&) {
  }
  MustValidate(doc);
}

void Css(const std::string& text) {
  SimpleTextStyle style;
  SimpleListStyleLevel level(1);
  try {
    ApplyCSS(StringRef(text), &style, &level, &style);
  } catch (const TemplateException&) {
  }
  try {
    ReadCSSLength(StringRef(text), &style, nullptr, StringRef("px"));
  } catch (const TemplateException&) {
  }
  try {
    ReadCSSColor(StringRef(text));
  } catch (const TemplateException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: IntoTemplate(text, Template::eMarkupHTML); break;
    case 1: IntoTemplate(text, Template::eMarkupMarkdown); break;
    case 2: {
      MarkDown2Flow provider(StringRef(text), false, StringRef());
      MustValidate(*provider.GetInitialFlowDoc());
      break;
    }
    case 3: Css(text); break;
    default: {
      RichTextDefaults defaults;
      defaults.plain_text = text.substr(0, text.size() / 3);
      try {
        RC2Flow provider(StringRef(text), defaults);
        MustValidate(*provider.GetCompleteFlowDoc());
      } catch (const Common::Exception&) {
        // Malformed XHTML is refused by the XML reader.
      }
      break;
    }
  }
  return 0;
}
