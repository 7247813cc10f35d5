#pragma once
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

class FileInformationBlock;

// A 512-byte page of run boundaries and their property exceptions.
class FormattedDiskPage {
public:
  virtual ~FormattedDiskPage() = default;
  Int32 Type = 0;
  UInt8 crun = 0;
  std::vector<Int32> rgfc;
  // The file positions [first, end) the bin table gives the page's text,
  // when its table lists them (a damaged page is told by them).
  std::optional<std::pair<Int32, Int32>> binRange;
};

class FormattedDiskPageCHPX : public FormattedDiskPage {
public:
  FormattedDiskPageCHPX(const Bytes& wordStream, Int64 offset, bool isWord97, UInt16 wIdent);
  // One page per entry of the character bin table; a page listed twice is
  // read once.
  static void GetAllCHPXFKPs(const FileInformationBlock& fib, const Bytes& wordStream, const Bytes& tableStream,
                             std::vector<std::unique_ptr<FormattedDiskPageCHPX>>& out);

  std::vector<UInt8> rgb;
  std::vector<CharacterPropertyExceptions> grpchpx;
};

struct ParagraphHeight {
  explicit ParagraphHeight(const Bytes& bytes);
  bool fSpare = false, fUnk = false, fDiffLines = false;
  Int32 dxaCol = 0, dymLine = 0, dymHeight = 0;
};

struct BX {
  UInt8 wordOffset = 0;
  std::optional<ParagraphHeight> phe;
};

class FormattedDiskPagePAPX : public FormattedDiskPage {
public:
  FormattedDiskPagePAPX(const Bytes& wordStream, Int64 offset, const Bytes* dataStream, bool isWord97,
                        UInt16 wIdent);
  static void GetAllPAPXFKPs(const FileInformationBlock* fib, const Bytes& wordStream, const Bytes& tableStream,
                             const Bytes* dataStream, std::vector<std::unique_ptr<FormattedDiskPagePAPX>>& out);

  std::vector<BX> rgbx;
  std::vector<ParagraphPropertyExceptions> grppapx;
};

// A page a bin table lists: its byte offset and, when the table gives the
// page numbers, the file positions of the page's text.
struct BinTablePage {
  Int64 offset = 0;
  std::optional<std::pair<Int32, Int32>> fcs;
};

// The pages a bin table lists, in table order, without repeats.
std::vector<BinTablePage> BinTablePages(const FileInformationBlock& fib, const Bytes& tableStream, UInt32 fc,
                                        UInt32 lcb, Int16 pnFirst, Int16 cpnBte);

// The byte offsets of the same pages.
std::vector<Int64> BinTablePageOffsets(const FileInformationBlock& fib, const Bytes& tableStream, UInt32 fc,
                                       UInt32 lcb, Int16 pnFirst, Int16 cpnBte);

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
