// Fuzzes the object-stream reader: the input (after a header byte) is the
// decoded data of an object stream, whose N and First come from the header
// and from the data itself, stored as it is or Flate-compressed. Objects 3 to
// 12 of the document are placed in the stream; the document's file is the same
// bytes, so references to objects outside the stream are parsed from there.
// The stream is loaded with and without growing the table, and every object is
// then read. Only the library's own exception may come out.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/ExtBufInputFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/ObjParser.h"
#include "SDF/SDFDoc.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  const uint8_t n = data[1];
  const uint8_t first = data[2];
  data += 3;
  size -= 3;

  RefPtr<SDF::SDFDoc> handle(new SDF::SDFDoc());
  SDF::DocImpl* doc = handle->GetImpl();
  doc->SetInputFilter(std::make_unique<Filters::ExtBufInputFilter>(data, static_cast<UInt32>(size)));
  doc->SetObjParser(std::make_unique<SDF::ObjParser>(doc, doc->GetInputFilter()));
  auto* parser = static_cast<SDF::ObjParser*>(doc->GetObjParser());

  std::vector<UInt8> bytes(data, data + size);
  auto* dict = new SDF::Dict();
  dict->PutNumber("N", (mode & 1) ? n / 4.0 : n % 16);
  dict->PutNumber("First", first);
  if (mode & 2) {
    uLongf out_size = compressBound(static_cast<uLong>(size));
    std::vector<UInt8> packed(out_size);
    compress(packed.data(), &out_size, bytes.data(), static_cast<uLong>(size));
    packed.resize(out_size);
    bytes.swap(packed);
    dict->PutName("Filter", "FlateDecode");
  }
  SDF::Indirect* stream = nullptr;
  try {
    stream = doc->AddObj(new SDF::FileStream(dict, std::move(bytes)));
  } catch (const Common::Exception&) {
    return 0;
  }
  const UInt32 s = stream->GetObjNum();
  doc->m_xref.GrowToInclude(12);
  for (UInt32 num = 3; num <= 12; ++num) {
    if (num == s || doc->m_xref[num]) continue;
    if (mode & 4) {
      // Entries "in the file": their offsets point into the same bytes.
      doc->m_xref[num] = new SDF::Indirect(doc, nullptr, (num * 7u) % (size + 1), num, 0,
                                           SDF::Indirect::kEntryInUse, false);
    } else {
      doc->m_xref[num] = new SDF::Indirect(doc, nullptr, s, num, static_cast<UInt16>(num - 3),
                                           SDF::Indirect::kEntryCompressed, false);
    }
  }

  try {
    parser->LoadCompressedObjects(stream, (mode & 8) != 0);
  } catch (const Common::Exception&) {
  }
  const UInt32 count = doc->m_xref.Size();
  for (UInt32 num = 0; num < count && num < 64; ++num) {
    SDF::Indirect* entry = doc->m_xref.Find(num);
    if (!entry) continue;
    try {
      SDF::Obj* value = entry->GetRefObj();
      if (value && value->IsDict()) value->FindObj("Length");
    } catch (const Common::Exception&) {
    }
  }
  return 0;
}
