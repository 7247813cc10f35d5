// Arbitrary bytes as the EncryptionInfo stream of an encrypted package: the
// description is read, a password is tried and the package decrypted. Every
// failure must be an exception of the common family; a crash or a long
// key derivation (a spin count past the cap) is a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "OOXML/OfficeFileDecryptor.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

using namespace kyv;

namespace {

std::vector<UInt8> CompoundFile(const std::vector<UInt8>& info) {
  b2xtranslator::StructuredStorage::Writer::StructuredStorageWriter writer;
  const std::vector<UInt8> package = {16, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(UString(u"EncryptionInfo"),
                                                          std::make_shared<b2x_streamreader>(info));
  writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(UString(u"EncryptedPackage"),
                                                          std::make_shared<b2x_streamreader>(package));
  b2x_streamwriter target;
  writer.write(target);
  Filters::Filter* f = target.GetFilterImpl();
  f->Seek(0, Filters::e_begin);
  Filters::FilterReader r(*f);
  std::vector<UInt8> out;
  r.ReadAll(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  try {
    const std::vector<UInt8> cfb = CompoundFile(std::vector<UInt8>(data, data + size));
    b2x_streamreader stream(cfb);
    OOXML::OfficeFileDecryptor::Reader reader(stream);
    OOXML::OfficeFileDecryptor decryptor(reader);
    if (decryptor.VerifyPassword(UString(std::u16string(u"password"))))
      decryptor.DecryptPackage(reader, UString(std::u16string(u"password")));
  } catch (const Common::Exception&) {
  }
  return 0;
}
