/*
 * Maps character positions to byte offsets in the document stream and decodes text through that
 * map. The constructor builds Pieces, from the CLX or as a single piece without one, and then
 * indexes them by their end position. The position lookups use that index, while GetAllChars and
 * GetChars walk Pieces in stored order.
 */
#include "office_b2x/WordProcessing/DocFileFormat/PieceTable.h"

#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

Int32 PieceDescriptor::BytesPerCp() const { return Tools::Utils::IsTwoByteEncoding(encoding) ? 2 : 1; }

PieceTable::PieceTable(const FileInformationBlock& fib, const Bytes& tableStream, Int32 documentEncoding) {
  if (fib.lcbClx == 0) {
    // Without a CLX the text is one run from reserved5 to reserved6. With offsets 1024 and 1524
    // and a one-byte encoding, cpEnd is 500.
    PieceDescriptor pcd;
    pcd.fc = static_cast<UInt32>(fib.reserved5);
    pcd.encoding = documentEncoding;
    pcd.cpStart = 0;
    pcd.cpEnd = static_cast<Int32>((static_cast<Int64>(fib.reserved6) - fib.reserved5) / pcd.BytesPerCp());
    Pieces.push_back(pcd);
  } else {
    ScanClx(SliceClamped(tableStream, fib.fcClx, fib.lcbClx), fib.isWord97, documentEncoding);
  }
  // Built after Pieces is complete, because it stores indexes into it. If two pieces share a
  // cpEnd, emplace keeps the first.
  for (size_t i = 0; i < Pieces.size(); ++i) PiecesByCpEnd.emplace(Pieces[i].cpEnd, i);
}

void PieceTable::ScanClx(const Bytes& clx, bool isWord97, Int32 documentEncoding) {
  const Int64 size = static_cast<Int64>(clx.size());
  Int64 pos = 0;
  try {
    while (pos < size) {
      const UInt8 type = clx[static_cast<size_t>(pos)];
      if (type == 1) {
        const Int16 cbGrpprl = ReadS16(clx, pos + 1);
        // A negative size would move the scan backwards: the CLX ends here.
        if (cbGrpprl < 0) return;
        // Steps over the type byte, the two-byte size and the property bytes.
        pos += 3 + cbGrpprl;
        continue;
      }
      if (type != 2) return;
      const Int32 lcb = ReadS32(clx, pos + 1);
      B2X_CHECK(lcb >= 0, "lcb >= 0", b2x_msg::kNegativeGrow);
      B2X_CHECK(pos + 5 < size && pos + 5 + lcb <= size,
                "pos + 5 < bytes.size() && pos + 5 + (int)piecetable.size() <= bytes.size()", kArrayIndexOutOfRange);
      const Bytes plc(clx.begin() + pos + 5, clx.begin() + pos + 5 + lcb);
      // The table holds n + 1 positions of 4 bytes and then n descriptors of 8, so lcb is 12 * n +
      // 4. An lcb of 28 gives 2 pieces, with descriptors at offsets 12 and 20.
      const Int64 n = (static_cast<Int64>(lcb) - 4) / 12;
      Pieces.reserve(static_cast<size_t>(std::max<Int64>(n, 0)));
      for (Int64 i = 0; i < n; ++i) {
        PieceDescriptor pcd;
        pcd.cpStart = ReadS32(plc, 4 * i);
        pcd.cpEnd = ReadS32(plc, 4 * i + 4);
        const Int64 indexPcd = (n + 1) * 4 + 8 * i;
        B2X_CHECK(indexPcd < lcb && indexPcd + 8 <= lcb,
                  "indexPcd < piecetable.size() && indexPcd + (int)pcdBytes.size() <= piecetable.size()",
                  kArrayIndexOutOfRange);
        const UInt32 fcWord = ReadU32(plc, indexPcd + 2);
        if (isWord97) {
          // Bit 30 marks text stored with one byte per character, whose offset is stored doubled.
          // 0x40000800 becomes 0x800 without the flag and then offset 0x400.
          const bool compressed = fcWord & 0x40000000u;
          const UInt32 fc = fcWord & 0xBFFFFFFFu;
          pcd.encoding = compressed ? 2 : 0;
          pcd.fc = compressed ? fc >> 1 : fc;
        } else {
          pcd.encoding = documentEncoding;
          pcd.fc = fcWord;
        }
        Pieces.push_back(pcd);
      }
      // Only the first piece table is read; whatever follows it in the CLX is ignored.
      return;
    }
  } catch (const Common::Exception&) {
    // A damaged CLX keeps the pieces read before the damage.
  }
}

void PieceTable::Decode(const Bytes& bytes, Int32 encoding, bool raw, std::vector<char16_t>& out) {
  const std::u16string text = Tools::Utils::DecodeBytes(bytes, encoding, raw);
  out.insert(out.end(), text.begin(), text.end());
}

void PieceTable::GetAllChars(const Bytes& wordStream, std::vector<char16_t>& out) const {
  // Pieces cannot describe more text than the stream holds (plus a margin
  // for a cut last piece): overlapping or oversized pieces are refused
  // instead of growing the text without end.
  const Int64 limit = static_cast<Int64>(wordStream.size()) + 0x10000;
  for (const auto& pcd : Pieces) {
    const Int64 cb = static_cast<Int64>(pcd.cpEnd - static_cast<Int64>(pcd.cpStart)) * pcd.BytesPerCp();
    B2X_CHECK(cb >= 0, "cb >= 0", b2x_msg::kNegativeGrow);
    const Int64 units = cb / pcd.BytesPerCp();
    // out.size() includes the text of earlier pieces, so the limit applies to the running total
    // and is tested before the buffer is allocated.
    B2X_CHECK(static_cast<Int64>(out.size()) + units <= limit, "text length <= stream length",
              "The piece table describes more text than the document holds.");
    Bytes buffer = SliceClamped(wordStream, pcd.fc, cb);
    // Pads a piece cut off by the end of the stream with zeros, so that cb bytes are decoded and
    // later text isn't moved forward.
    buffer.resize(static_cast<size_t>(cb), 0);
    Decode(buffer, pcd.encoding, true, out);
  }
}

// Collects the text between two byte offsets, piece by piece. With pieces at 100 to 200 and 200 to
// 300, the range 150 to 250 takes 150 to 200 from the first and 200 to 250 from the second, then
// returns.
void PieceTable::GetChars(Int32 fcStart, Int32 fcEnd, const Bytes& wordStream, std::vector<char16_t>& out) const {
  auto read = [&](Int64 a, Int64 b, const PieceDescriptor& pcd, std::vector<char16_t>& into) {
    const Int64 cb = b - a;
    B2X_CHECK(cb >= 0, "cb >= 0", b2x_msg::kNegativeGrow);
    Bytes buffer = SliceClamped(wordStream, a, cb);
    Decode(buffer, pcd.encoding, false, into);
  };
  const UInt32 start = static_cast<UInt32>(fcStart);
  const UInt32 end = static_cast<UInt32>(fcEnd);
  for (const auto& pcd : Pieces) {
    const UInt32 s = pcd.fc;
    const Int64 e = pcd.FcEnd();
    if (e < fcStart) continue;
    if (start >= s && fcEnd > e) {
      read(fcStart, e, pcd, out);
    } else if (start <= s && fcEnd >= e) {
      read(s, e, pcd, out);
    } else if (start >= s) {
      // The range ends within this piece, so its text replaces whatever out held, while the other
      // cases append.
      std::vector<char16_t> only;
      read(fcStart, fcEnd, pcd, only);
      out.swap(only);
      return;
    } else if (s <= end) {
      read(s, fcEnd, pcd, out);
      return;
    }
  }
}

Int32 PieceTable::GetFcOfCp(Int32 cp, bool isEnd) const {
  // cpEnd is exclusive, so upper_bound finds the piece that contains key. An end position belongs
  // to the piece before it: with pieces 0 to 100 and 100 to 200, end 100 looks up 99 and gives the
  // end offset of the first piece, not the start of the second.
  const Int32 key = (isEnd && cp != 0) ? cp - 1 : cp;
  const auto it = PiecesByCpEnd.upper_bound(key);
  if (it == PiecesByCpEnd.end()) return -1;
  const PieceDescriptor& pcd = Pieces[it->second];
  return static_cast<Int32>(static_cast<Int64>(pcd.fc) + static_cast<Int64>(cp - static_cast<Int64>(pcd.cpStart)) * pcd.BytesPerCp());
}

// The pointer refers into Pieces and is valid only as long as that vector isn't changed; a
// position at or past the last end gives null.
const PieceDescriptor* PieceTable::GetPieceAtCp(Int32 cp) const {
  const auto it = PiecesByCpEnd.upper_bound(cp);
  return it == PiecesByCpEnd.end() ? nullptr : &Pieces[it->second];
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
