// Searches the name trees of arbitrary bytes read as a PDF for keys taken
// from the input's first bytes. Cycles, shared kids and deep trees must end
// the search with a report, never a hang or a stack overflow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqnumtree.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  if (size < 4 || size > 1 << 20) return 0;
  const size_t key_length = data[0] % 8;
  if (size < 1 + key_length) return 0;
  const std::string key(reinterpret_cast<const char*>(data + 1), key_length);
  try {
    PDF::PDFDoc doc(data + 1 + key_length, size - 1 - key_length);
    if (!doc.InitSecurityHandler()) return 0;
    SDF::Obj* root = doc.GetRoot();
    SDF::Obj* names = root && root->IsDict() ? root->FindObj("Names") : nullptr;
    if (!names || !names->IsDict()) return 0;
    for (const char* tree : {"Dests", "EmbeddedFiles", "JavaScript", "AP"}) {
      SDF::Obj* node = names->FindObj(tree);
      if (node) Qestra::xqNameTreeGet(node, key.c_str());
    }
  } catch (const Common::Exception&) {
  }
  Qestra::yzvErrorClear();
  return 0;
}
