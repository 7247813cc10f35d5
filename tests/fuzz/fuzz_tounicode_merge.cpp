// ToUnicode supplements merged into arbitrary CMap text: the merge either
// leaves the text or writes a new one; it never crashes or grows without
// bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "PDF/Font/CMapWriter.h"
#include "PDF/Font/FontStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/Dict.h"
#include "SDF/SDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  try {
    kyv::PDF::PDFDoc doc;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kyv::SDF::Obj* stream = kyv::PDF::CreateCompressedStream(*doc.GetSDFDoc(), text);
    kyv::SDF::Dict supplement;
    supplement.PutNumber("0003", 0x66);
    supplement.PutNumber("0100", 0x1F600);
    supplement.PutString("00FF", "ffi");
    supplement.PutNumber("FFFF", -5);
    kyv::PDF::MergeToUnicodeSupplement(stream, &supplement);
    std::vector<kyv::UInt8> merged;
    kyv::PDF::ReadFontStream(stream, merged);
    if (merged.size() > 2 * size + 4096) __builtin_trap();
  } catch (const kyv::Common::Exception&) {
  }
  return 0;
}
