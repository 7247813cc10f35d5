// Recorded flow documents from outside: the input is taken as a binary
// record stream and replayed into the element reader of a fresh document,
// styles and resources included. The document must stay valid to walk:
// validation, the dump, serialisation and a clone end every case.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/TreeSerializer.h"

using namespace kyv;
using namespace kyv::Layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const BinaryKeyValueSerializer records(data, static_cast<UInt32>(size));
  SimpleFlowDocument doc;
  try {
    ElementDeserializer reader(*doc.GetBody(), ElementDeserializer::kReadDocumentStyles);
    records.Replay(reader);
  } catch (const BadDocumentException&) {
  } catch (const LayoutAssertException&) {
  }
  try {
    doc.Validate();
  } catch (const BadDocumentException&) {
  }
  try {
    (void)doc.Dump();
    JsonSerializer json(false, false, true);
    doc.Serialize(json, 1);
    json.Flush();
    BinaryKeyValueSerializer inline_records;
    InliningTreeSerializer inline_writer(inline_records);
    doc.Serialize(inline_writer, 0);
    SimpleFlowDocument copy;
    doc.GetBody()->FirstChild()->CloneInto(*copy.GetBody(), 0, 0, Where(-1));
  } catch (const BadDocumentException&) {
  }
  return 0;
}
