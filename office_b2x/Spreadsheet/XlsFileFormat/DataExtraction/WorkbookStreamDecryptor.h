#pragma once
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv::b2xtranslator::Crypto {
class BinaryOfficeFileDecryptor;
}

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction {

// Decrypts an RC4 or RC4 CryptoAPI workbook stream in place, from the record
// at `from` to the end. Every 1024-byte block has its own key; record headers
// and the records the format leaves in the clear (BOF, FilePass and the
// revision headers whole, the stream offset of BoundSheet8) keep their bytes.
// Records are walked once, front to back, so the work is linear.
void DecryptWorkbookStream(std::vector<UInt8>& stream, size_t from,
                           const Crypto::BinaryOfficeFileDecryptor& decryptor,
                           const UString& password);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction
