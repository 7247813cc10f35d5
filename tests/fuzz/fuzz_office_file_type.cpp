// Runs Office kind detection over the input, then reads it as a compound
// file with the package decryptor: the encryption description is read and a
// password tried and, when one is accepted, the package decrypted. Kind
// detection must never throw; the decryptor only with the common family.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/OfficeFileDecryptor.h"
#include "OPC/Package.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  OPC::PackageLimits limits;
  limits.max_item_bytes = 8u << 20;
  limits.max_total_bytes = 32u << 20;
  OPC::PackageLimits::Set(limits);
  try {
    OOXML::OfficeFileBase::DetermineOfficeFileType(
        std::make_unique<Filters::ExtBufInputFilter>(data, UInt32(size)), nullptr);
  } catch (...) {
    std::abort();
  }
  try {
    b2x_streamreader stream(std::vector<UInt8>(data, data + size));
    OOXML::OfficeFileDecryptor::Reader reader(stream);
    OOXML::OfficeFileDecryptor decryptor(reader);
    // A spin count within the cap still costs time; small ones are tried in full.
    if (decryptor.SpinCount() > 5000) return 0;
    const UString password(std::u16string(u"VelvetSweatshop"));
    if (decryptor.VerifyPassword(password)) decryptor.DecryptPackage(reader, password);
  } catch (const Common::Exception&) {
  }
  return 0;
}
