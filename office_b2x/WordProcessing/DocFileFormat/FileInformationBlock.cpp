/*
 * Parses the header of a binary Word file and loads the streams the rest of the reader works on.
 * The constructor reads the fixed head from the raw WordDocument bytes, since its flags decide
 * which table stream to open and whether to decrypt. It then opens the other streams, swaps in
 * decrypting wrappers if needed, and reads the story lengths and offset/length pairs from the
 * plain bytes. The cursor's position carries over between the two phases, so head and remainder
 * must be read in exactly this order.
 */
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

#include "Common/Exception.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"
#include "office_b2x/WordProcessing/DocFileFormat/DecryptingVirtualStream.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

namespace {

// The FIB's head up to cbMac lies in the clear even in an encrypted file.
constexpr Int64 kClearFibBytes = 68;

}  // namespace

// Rewinds before and after reading, so a caller's earlier position is lost and the stream is left
// at its start. An empty stream gives an empty result.
Bytes ReadWholeStream(b2x_stream& stream) {
  const Int64 length = stream.getLength64();
  if (length <= 0) return {};
  if (length > 0x7FFFFFFF) B2X_THROW("length <= INT32_MAX", "The stream is too large.");
  stream.Seek(0, 0);
  Bytes out = stream.ReadBytes(static_cast<Int32>(length));
  stream.Seek(0, 0);
  return out;
}

FileInformationBlock::FileInformationBlock(StructuredStorage::Reader::StructuredStorageReader* reader,
                                           int fibOffset, const UString& password) {
  B2X_CHECK_NOT_NULL(reader, "reader");
  std::shared_ptr<b2x_stream> word = reader->GetStream(UString(u"WordDocument"));
  B2X_CHECK_NOT_NULL(word, "WordDocumentStream");
  WordDocumentStream = word;
  auto raw = std::make_shared<Bytes>(ReadWholeStream(*word));
  const Bytes& w = *raw;

  ByteCursor r(w, fibOffset);
  wIdent = r.U16();
  nFib = r.U16();
  // An nFib of 0 is treated as the newer layout too; only 1 to 0xC0 selects the older one, which
  // has a shorter head and different skips below.
  isWord97 = nFib == 0 || nFib >= 0xC1;
  r.Skip(2);
  lid = r.U16();
  pnNext = r.S16();
  const UInt16 flags = r.U16();
  fDot = flags & 0x0001;
  fGlsy = flags & 0x0002;
  fComplex = flags & 0x0004;
  fHasPic = flags & 0x0008;
  cQuickSaves = static_cast<UInt16>((flags & 0x00F0) >> 4);
  fEncrypted = flags & 0x0100;
  fWhichTblStm = flags & 0x0200;
  fReadOnlyRecommended = flags & 0x0400;
  fWriteReservation = flags & 0x0800;
  fExtChar = flags & 0x1000;
  fLoadOverride = flags & 0x2000;
  fFarEast = flags & 0x4000;
  fObfuscated = flags & 0x8000;
  nFibBack = r.U16();
  lKey = r.S32();
  envr = r.U8();
  const UInt8 flags2 = r.U8();
  fMac = flags2 & 0x01;
  fEmptySpecial = flags2 & 0x02;
  fLoadOverridePage = flags2 & 0x04;
  reserved1 = flags2 & 0x08;
  reserved2 = flags2 & 0x10;
  r.Skip(4);
  reserved5 = r.S32();
  reserved6 = r.S32();
  if (isWord97) {
    csw = r.U16();
    r.Skip(26);
    lidFE = r.S16();
    cslw = r.U16();
  }
  // In the newer layout the cursor now stands 68 bytes past fibOffset (32 + 2 + 26 + 2 + 2 + 4),
  // which is where the clear part ends.
  cbMac = r.S32();

  // Must follow the flags, which choose the table stream, and precede decryption, which reads its
  // header from that stream.
  OpenTableAndDataStreams(reader);

  std::shared_ptr<const Bytes> plain = raw;
  if (fEncrypted) {
    if (fObfuscated)
      B2X_THROW("false", "XOR-obfuscated DOC files are not supported at this time.");
    if (!isWord97) B2X_THROW("false", "Encrypted Word95 DOC files are not supported at this time.");
    // The encryption header opens the table stream: two version words, then
    // the rest of it as the decryptor reads it.
    TableStream->Seek(0, 0);
    const UInt16 vMajor = TableStream->ReadUInt16();
    const UInt16 vMinor = TableStream->ReadUInt16();
    const bool cryptoApi = !(vMajor == 1 && vMinor == 1);
    TableStream->Seek(0, 0);  // the decryptor reads the version words itself
    auto decryptor = std::make_shared<Crypto::BinaryOfficeFileDecryptor>(*TableStream, cryptoApi);
    // An empty password counts as a wrong one and is not tried.
    if (password.Empty() || !decryptor->VerifyPassword(password))
      throw Common::Exception("", 0, "", "Encrypted Document", kDocumentEncrypted, 2);
    // The wrappers share one decryptor and the verified password. A null stream stays null, so a
    // missing data stream is still seen as missing.
    auto wrap = [&](const std::shared_ptr<b2x_stream>& s) -> std::shared_ptr<b2x_stream> {
      if (!s) return nullptr;
      return std::make_shared<DecryptingVirtualStream>(s, decryptor, password);
    };
    WordDocumentStream = wrap(WordDocumentStream);
    TableStream = wrap(TableStream);
    const bool dataIsTable = DataStream && DataBytes == TableBytes;
    DataStream = dataIsTable ? TableStream : wrap(DataStream);
    auto decrypted = std::make_shared<Bytes>(ReadWholeStream(*WordDocumentStream));
    // What precedes the rest of the FIB stays as read in the clear.
    const Int64 clearEnd = std::min<Int64>(static_cast<Int64>(decrypted->size()), fibOffset + kClearFibBytes);
    // These bytes were never encrypted, so running them through the decryptor spoils them; the raw
    // ones are put back. With fibOffset 0 that is bytes 0 to 67.
    for (Int64 i = std::max<Int64>(0, fibOffset); i < clearEnd; ++i) (*decrypted)[i] = w[i];
    plain = decrypted;
    // The bytes loaded when the stream was opened are still encrypted, so they are read again
    // through the wrapper.
    TableBytes = std::make_shared<Bytes>(ReadWholeStream(*TableStream));
    if (DataStream) DataBytes = dataIsTable ? TableBytes : std::make_shared<Bytes>(ReadWholeStream(*DataStream));
  }
  WordDocumentBytes = plain;
  if (!isWord97) {
    // Older files keep their tables in the WordDocument stream itself.
    TableBytes = plain;
    // A separate Data stream keeps its own bytes; without one, data offsets refer to the
    // WordDocument bytes.
    if (!DataBytes || DataStream == TableStream) DataBytes = plain;
  }

  // Goes on where the head ended, but over the plain bytes, because everything past the head may
  // have been encrypted.
  ByteCursor f(*plain, r.Position());
  f.Skip(isWord97 ? 8 : 16);
  ccpText = f.S32();
  ccpFtn = f.S32();
  ccpHdd = f.S32();
  f.Skip(4);
  ccpAtn = f.S32();
  ccpEdn = f.S32();
  ccpTxbx = f.S32();
  ccpHdrTxbx = f.S32();
  if (isWord97) {
    f.Skip(44);
    cbRgFcLcb = f.U16();
  } else {
    f.Skip(4);
  }

// Each pair is a 32-bit offset followed by a 32-bit length. The block lists also declare the
// members in the header, so a change to a list alters both the fields and the position of all that
// follows.
#define KYV_FIB_READ_PAIR(name) \
  fc##name = f.U32();           \
  lcb##name = f.U32();
#define KYV_FIB_READ_SKIP() f.Skip(8);
  KYV_FIB_BLOCK_97_1(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP)
  if (!isWord97) {
    // The older layout holds the page numbers of the bin tables between the first two blocks;
    // BinTablePages falls back on them when the table is incomplete.
    f.Skip(2);
    pnChpFirst = f.S16();
    pnPapFirst = f.S16();
    cpnBteChp = f.S16();
    cpnBtePap = f.S16();
  }
  KYV_FIB_BLOCK_97_2(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP)
  if (isWord97) {
    KYV_FIB_BLOCK_97_3A(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP)
    dwLowDateTime = f.U32();
    dwHighDateTime = f.U32();
    KYV_FIB_BLOCK_97_3B(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP)
  }
  // The blocks add up: an nFib of 0x0101 reads the 2000 and 2002 blocks and leaves the fields of
  // the later ones at 0.
  const Int32 version = static_cast<Int32>(nFib);
  if (version >= 0x00D9) { KYV_FIB_BLOCK_2000(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP) }
  if (version >= 0x0101) { KYV_FIB_BLOCK_2002(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP) }
  if (version >= 0x010C) { KYV_FIB_BLOCK_2003(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP) }
  if (version >= 0x0112) { KYV_FIB_BLOCK_2007(KYV_FIB_READ_PAIR, KYV_FIB_READ_SKIP) }
#undef KYV_FIB_READ_PAIR
#undef KYV_FIB_READ_SKIP
  // The trailing counts belong to the FIB only where the block sizes say so;
  // a file that ends here is still read.
  if (f.Remaining() >= 2) {
    cswNew = f.U16();
    if (cswNew != 0 && f.Remaining() >= 4) {
      nFibNew = f.U16();
      cQuickSavesNew = f.U16();
    }
  }
}

void FileInformationBlock::OpenTableAndDataStreams(StructuredStorage::Reader::StructuredStorageReader* reader) {
  if (isWord97) {
    // A failure to get the table stream is not caught here, unlike one for the data stream, which
    // is optional.
    TableStream = reader->GetStream(UString(fWhichTblStm ? u"1Table" : u"0Table"));
    TableBytes = std::make_shared<Bytes>(ReadWholeStream(*TableStream));
  } else {
    TableStream = reader->GetStream(UString(u"WordDocument"));
  }
  try {
    DataStream = reader->GetStream(UString(u"Data"));
  } catch (const Common::Exception&) {
    DataStream = nullptr;
  }
  if (DataStream) {
    DataBytes = std::make_shared<Bytes>(ReadWholeStream(*DataStream));
  } else if (!isWord97) {
    // Only the stream is shared here. DataBytes stays null until the constructor has the plain
    // bytes to give it.
    DataStream = TableStream;
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
