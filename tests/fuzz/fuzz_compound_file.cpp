// Opens arbitrary bytes as a compound file, lists it, reads every stream and
// reads an encryption header with the decryptor. Every failure must be a
// translator exception: anything else, a crash or a hang is a finding.
#include <cstdint>
#include <vector>

#include "Common/UString.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"
#include "office_b2x/Common/Crypto/DecryptingVirtualStream.h"

using namespace kyv;
using namespace kyv::b2xtranslator;

namespace {

void ReadWhole(b2x_stream& s) {
  std::vector<UInt8> buf(4096);
  while (s.Read(buf, 0, static_cast<Int32>(buf.size())) > 0) {
  }
}

void TryDecryptor(b2x_stream& s) {
  for (bool crypto_api : {true, false}) {
    try {
      s.Seek(0, 0);
      b2xtranslator::Crypto::BinaryOfficeFileDecryptor d(s, crypto_api);
      d.VerifyPassword(UString(u"VelvetSweatshop"));
      const std::vector<UInt8> key = d.ComputeBlockKey(UString(u"x"), 1);
      s.Seek(0, 0);
      b2xtranslator::Crypto::DecryptingVirtualStream dec(s, key, 16, false);
      dec.ReadBytes(64);
      dec.PeekChar();
    } catch (const b2x_exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  b2x_streamreader source(std::vector<UInt8>(data, data + size));
  try {
    StructuredStorage::Reader::StructuredStorageReader reader(source);
    reader.GetAllEntryNames();
    for (const auto& e : reader.GetAllStreamEntries()) {
      try {
        auto s = reader.GetStream(e->GetFullName());
        ReadWhole(*s);
        s->Seek(0, 0);
        TryDecryptor(*s);
      } catch (const b2x_exception&) {
      }
    }
  } catch (const b2x_exception&) {
  }
  TryDecryptor(source);
  return 0;
}
