// WMF bytes translated to EMF and played into a form: any record sizes and
// parameter lists must give a form or nothing, never a read outside the
// data, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "EMF2PDF/EMF2PDF_Base.h"
#include "EMF2PDF/WMF2EMF.h"
#include "PDF/PDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  if (size > (1 << 18)) return 0;
  std::vector<UInt8> bytes;
  if (!PDF::EMF::IsWmfHeader(data, size)) {
    // A standard header in front of the fuzzed records.
    static const UInt8 kHeader[18] = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.assign(kHeader, kHeader + 18);
  }
  bytes.insert(bytes.end(), data, data + size);
  try {
    PDF::EMF::WMF2EMF translator(bytes.data(), bytes.size());
    translator.Convert();
    PDF::PDFDoc doc;
    PDF::EMF::DrawMetafileForm(doc, bytes.data(), bytes.size());
  } catch (const Common::Exception&) {
  }
  return 0;
}
