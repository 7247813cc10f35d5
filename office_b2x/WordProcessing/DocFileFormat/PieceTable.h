#pragma once
#include <map>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

class FileInformationBlock;

// One piece of the text: where its characters lie and how they are encoded.
struct PieceDescriptor {
  UInt32 fc = 0;
  Int32 encoding = 0;
  Int32 cpStart = 0;
  Int32 cpEnd = 0;

  Int32 BytesPerCp() const;
  Int64 FcEnd() const {
    return static_cast<Int64>(fc) + (static_cast<Int64>(cpEnd) - cpStart) * BytesPerCp();
  }
};

// The piece table: character positions to file positions and text.
class PieceTable {
public:
  PieceTable(const FileInformationBlock& fib, const Bytes& tableStream, Int32 documentEncoding);

  void GetAllChars(const Bytes& wordStream, std::vector<char16_t>& out) const;
  void GetChars(Int32 fcStart, Int32 fcEnd, const Bytes& wordStream, std::vector<char16_t>& out) const;
  Int32 GetFcOfCp(Int32 cp, bool isEnd) const;
  const PieceDescriptor* GetPieceAtCp(Int32 cp) const;

  std::vector<PieceDescriptor> Pieces;
  std::map<Int32, size_t> PiecesByCpEnd;

private:
  void ScanClx(const Bytes& clx, bool isWord97, Int32 documentEncoding);
  static void Decode(const Bytes& bytes, Int32 encoding, bool raw, std::vector<char16_t>& out);
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
