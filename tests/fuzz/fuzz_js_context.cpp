// Fuzzes the script context: with the switch on, the document scripts of
// the input document and every field's Format script run under a 100 ms
// limit per evaluation. The resource document's implementation script is the
// library's own (empty unless a build supplies one), so the document scripts
// and the engine's limits are what is exercised.
#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "JS/FieldScripts.h"
#include "JS/JSEngine.h"
#include "PDF/Field.h"
#include "PDF/PDFDoc.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PDF::SetJavaScriptEnabled(true);
  js::SetJavaScriptTimeLimit(0.1);
  js::SetJavaScriptMemoryLimit(16u << 20);
  try {
    PDF::PDFDoc doc(data, size);
    doc.InitSecurityHandler();
    js::GetJSContext(*doc.GetSDFDoc());
    for (PDF::FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
      if (!js::IsScriptingOn(*doc.GetSDFDoc())) break;
      PDF::Field field = it.Current();
      if (field.IsValid()) PDF::JsFormatFieldValue(field);
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
