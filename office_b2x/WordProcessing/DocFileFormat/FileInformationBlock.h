#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"
#include "office_b2x/WordProcessing/DocFileFormat/FibFields.inc"

namespace kyv {
class b2x_stream;
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {
class StructuredStorageReader;
}
}  // namespace StructuredStorage

namespace DocFileFormat {

// The message of a missing or wrong password, shown to the user as it stands.
inline constexpr const char kDocumentEncrypted[] =
    "The document is encrypted. The correct password has to be provided to open the document.";

// The file information block: the version, the flags, the story lengths and
// the position of every other structure. It opens the three streams of the
// document and, for an encrypted file, decrypts them.
class FileInformationBlock {
public:
  FileInformationBlock(StructuredStorage::Reader::StructuredStorageReader* reader, int fibOffset,
                       const UString& password);

  bool isWord97 = true;
  UInt16 wIdent = 0;
  UInt32 nFib = 0;
  UInt16 lid = 0;
  Int16 pnNext = 0;
  bool fDot = false, fGlsy = false, fComplex = false, fHasPic = false;
  UInt16 cQuickSaves = 0;
  bool fEncrypted = false, fWhichTblStm = false, fReadOnlyRecommended = false,
       fWriteReservation = false, fExtChar = false, fLoadOverride = false, fFarEast = false,
       fObfuscated = false;
  UInt16 nFibBack = 0;
  Int32 lKey = 0;
  UInt8 envr = 0;
  bool fMac = false, fEmptySpecial = false, fLoadOverridePage = false, reserved1 = false,
       reserved2 = false;
  Int32 reserved5 = 0, reserved6 = 0;
  Int16 lidFE = 0;
  Int32 cbMac = 0;
  Int32 ccpText = 0, ccpFtn = 0, ccpHdd = 0, ccpAtn = 0, ccpEdn = 0, ccpTxbx = 0, ccpHdrTxbx = 0;

#define KYV_FIB_DECLARE_PAIR(name) UInt32 fc##name = 0, lcb##name = 0;
#define KYV_FIB_DECLARE_SKIP()
  KYV_FIB_BLOCK_97_1(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
  KYV_FIB_BLOCK_97_2(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
  KYV_FIB_BLOCK_97_3A(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
  UInt32 dwLowDateTime = 0, dwHighDateTime = 0;
  KYV_FIB_BLOCK_97_3B(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
  KYV_FIB_BLOCK_2000(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
  KYV_FIB_BLOCK_2002(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
  KYV_FIB_BLOCK_2003(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
  KYV_FIB_BLOCK_2007(KYV_FIB_DECLARE_PAIR, KYV_FIB_DECLARE_SKIP)
#undef KYV_FIB_DECLARE_PAIR
#undef KYV_FIB_DECLARE_SKIP

  UInt32 nFibNew = 0;
  UInt16 cQuickSavesNew = 0;
  UInt16 csw = 0, cslw = 0, cbRgFcLcb = 0, cswNew = 0;
  Int16 pnChpFirst = 0, pnPapFirst = 0, cpnBteChp = 0, cpnBtePap = 0;

  // The three streams (decrypting wrappers for an encrypted file); the data
  // stream may be null.
  std::shared_ptr<b2x_stream> WordDocumentStream;
  std::shared_ptr<b2x_stream> TableStream;
  std::shared_ptr<b2x_stream> DataStream;

  // Their whole content, in the clear, as every reader parses it.
  std::shared_ptr<const Bytes> WordDocumentBytes;
  std::shared_ptr<const Bytes> TableBytes;
  std::shared_ptr<const Bytes> DataBytes;  // null without a data stream

private:
  void OpenTableAndDataStreams(StructuredStorage::Reader::StructuredStorageReader* reader);
};

// Reads a whole stream from its start; the count is what the stream holds.
Bytes ReadWholeStream(b2x_stream& stream);

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
