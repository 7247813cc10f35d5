/*
 * Finds the 512-byte pages that hold character and paragraph formatting and decodes them into
 * runs. A bin table in the table stream yields page offsets, and each page is then read from the
 * WordDocument stream. The last byte of a page is its run count, the run boundaries stand at its
 * front, and per-run entries after them point to property data elsewhere in the page. Boundaries,
 * entries and property lists are kept parallel, so run i has the same index in each.
 */
#include "office_b2x/WordProcessing/DocFileFormat/FormattedDiskPage.h"

#include <set>

#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

namespace {

constexpr Int64 kPageSize = 512;

// The page as stored; what lies beyond the stream reads as zero.
Bytes ReadPage(const Bytes& stream, Int64 offset) {
  // The page has its full size even at the end of a short stream, so fixed indices such as
  // page[511] are valid.
  Bytes page(kPageSize, 0);
  const Bytes stored = SliceClamped(stream, offset, kPageSize);
  std::copy(stored.begin(), stored.end(), page.begin());
  return page;
}

// Needs crun to be set. There is one boundary more than there are runs: run i spans rgfc[i] to
// rgfc[i + 1].
void ReadBoundaries(FormattedDiskPage& fkp, const Bytes& page) {
  fkp.rgfc.reserve(fkp.crun + 1u);
  for (int i = 0; i <= fkp.crun; ++i) fkp.rgfc.push_back(ReadS32(page, 4 * i));
}

}  // namespace

std::vector<BinTablePage> BinTablePages(const FileInformationBlock& fib, const Bytes& tableStream, UInt32 fc,
                                        UInt32 lcb, Int16 pnFirst, Int16 cpnBte) {
  std::vector<BinTablePage> pages;
  if (lcb == 0) return pages;
  const Bytes table = SliceClamped(tableStream, fc, lcb);
  const Int64 size = static_cast<Int64>(table.size());
  const Int64 p = fib.isWord97 ? 4 : 2;
  // The table holds n positions of 4 bytes, then n - 1 page numbers of p bytes. With p = 4 and an
  // lcb of 20, n is 16 / 8 + 1 = 3, and the page numbers stand at 12 and 16.
  const Int64 n = (static_cast<Int64>(lcb) - 4) / (4 + p) + 1;
  std::set<Int64> seen;
  auto add = [&](Int64 pn, std::optional<std::pair<Int32, Int32>> fcs) {
    if (pn < 0) return;
    // The first mention of a page fixes its place in the order and its range; later ones are
    // dropped.
    if (seen.insert(pn).second) pages.push_back(BinTablePage{pn * kPageSize, fcs});
  };
  if (fib.isWord97 || n >= cpnBte) {
    for (Int64 at = 4 * n, i = 0; at + p <= size; at += p, ++i) {
      std::optional<std::pair<Int32, Int32>> fcs;
      // Page i covers the text between positions i and i + 1; without both the range stays unset.
      if (4 * i + 8 <= size && i + 1 < n) fcs.emplace(ReadS32(table, 4 * i), ReadS32(table, 4 * i + 4));
      add(p == 4 ? ReadS32(table, at) : ReadU16(table, at), fcs);
    }
  } else {
    // An older file with too short a table has its pages in one row: pnFirst 10 and cpnBte 3 give
    // offsets 5120, 5632 and 6144. No ranges are known then.
    for (Int64 i = 0; i < cpnBte; ++i) add(static_cast<Int64>(pnFirst) + i, std::nullopt);
  }
  return pages;
}

std::vector<Int64> BinTablePageOffsets(const FileInformationBlock& fib, const Bytes& tableStream, UInt32 fc,
                                       UInt32 lcb, Int16 pnFirst, Int16 cpnBte) {
  std::vector<Int64> offsets;
  for (const BinTablePage& page : BinTablePages(fib, tableStream, fc, lcb, pnFirst, cpnBte))
    offsets.push_back(page.offset);
  return offsets;
}

FormattedDiskPageCHPX::FormattedDiskPageCHPX(const Bytes& wordStream, Int64 offset, bool isWord97, UInt16 wIdent) {
  const Bytes page = ReadPage(wordStream, offset);
  Type = 0;
  // The boundaries and the offsets must both fit before the count byte; a
  // larger count keeps the runs that do.
  crun = std::min<UInt8>(page[511], 101);
  ReadBoundaries(*this, page);
  for (int j = 0; j < crun; ++j) {
    // A successor of 0 or less leaves the boundary as it is (its mask would
    // keep every bit).
    if (rgfc[j] > rgfc[j + 1] && rgfc[j + 1] > 0) {
      // Fills m with ones below its top bit, then drops the higher bits of the boundary. With a
      // successor of 0x600, m goes from 0x5FF to 0x7FF, and 0x40000500 becomes 0x500.
      Int32 m = rgfc[j + 1] - 1;
      m |= m >> 1;
      m |= m >> 2;
      m |= m >> 4;
      m |= m >> 8;
      m |= m >> 16;
      rgfc[j] &= m;
    }
  }
  // One offset byte per run follows the boundaries. At the limit of 101 runs they end at 408 + 101
  // = 509, before the count byte.
  const Int64 base = 4 * (static_cast<Int64>(crun) + 1);
  for (int i = 0; i < crun; ++i) {
    const UInt8 w = page[base + i];
    rgb.push_back(w);
    // Offset 0 means the run has no exceptions; the empty entry keeps grpchpx in step with rgb.
    if (w == 0) {
      grpchpx.emplace_back();
      continue;
    }
    // Offsets count 16-bit words, so w = 128 points to byte 256, which holds the length of the
    // data from 257 on. The minimum keeps the slice inside the page.
    const Int64 at = 2 * static_cast<Int64>(w);
    const Int64 cb = std::min<Int64>(page[at], 511 - at);
    grpchpx.emplace_back(SliceChecked(page, at + 1, cb), isWord97, wIdent);
  }
}

void FormattedDiskPageCHPX::GetAllCHPXFKPs(const FileInformationBlock& fib, const Bytes& wordStream,
                                           const Bytes& tableStream,
                                           std::vector<std::unique_ptr<FormattedDiskPageCHPX>>& out) {
  for (Int64 offset : BinTablePageOffsets(fib, tableStream, fib.fcPlcfBteChpx, fib.lcbPlcfBteChpx, fib.pnChpFirst,
                                          fib.cpnBteChp))
    out.push_back(std::make_unique<FormattedDiskPageCHPX>(wordStream, offset, fib.isWord97, fib.wIdent));
}

ParagraphHeight::ParagraphHeight(const Bytes& bytes) {
  // The 6-byte form is accepted but not decoded, so its members stay at their defaults.
  if (bytes.size() == 12) {
    const UInt16 flags = ReadU16(bytes, 0);
    fSpare = flags & 0x1;
    fUnk = flags & 0x2;
    fDiffLines = flags & 0x4;
    dxaCol = ReadS32(bytes, 4);
    dymLine = ReadS32(bytes, 8);
    dymHeight = dymLine;
  } else if (bytes.size() != 6) {
    B2X_THROW("false", "Cannot parse the struct ParagraphHeight, the length of the struct doesn't match");
  }
}

FormattedDiskPagePAPX::FormattedDiskPagePAPX(const Bytes& wordStream, Int64 offset, const Bytes* dataStream,
                                             bool isWord97, UInt16 wIdent) {
  const Bytes page = ReadPage(wordStream, offset);
  Type = 1;
  // 126 runs need 127 boundaries, 508 bytes, which still fit before the count byte. Whether the
  // entries fit too is checked in the loop.
  crun = std::min<UInt8>(page[511], 126);
  ReadBoundaries(*this, page);
  Int64 j = 4 * (static_cast<Int64>(crun) + 1);
  const Int64 b = isWord97 ? 12 : 6;
  for (int i = 0; i < crun; ++i) {
    // Keeps the runs whose entries fit and cuts the boundaries to match. With 13-byte entries and
    // a count of 40 the entries start at 164, so 26 fit and crun becomes 26.
    if (j + 1 >= kPageSize || j + 1 + b > kPageSize) {
      crun = static_cast<UInt8>(i);
      rgfc.resize(static_cast<size_t>(i) + 1);
      break;
    }
    BX bx;
    bx.wordOffset = page[j];
    bx.phe.emplace(Bytes(page.begin() + j + 1, page.begin() + j + 1 + b));
    j += 1 + b;
    const UInt8 w = bx.wordOffset;
    rgbx.push_back(std::move(bx));
    if (w == 0) {
      grppapx.emplace_back();
      continue;
    }
    Int64 at = 2 * static_cast<Int64>(w);
    // The length counts 16-bit words; if it is 0, the next byte holds it instead.
    Int64 cw = page[at];
    at += 1;
    if (cw == 0) {
      cw = at < kPageSize ? page[at] : 0;
      at += 1;
    }
    // Data that is empty or would leave the page becomes an empty entry, so grppapx stays in step
    // with rgbx.
    if (cw == 0 || at >= kPageSize || at + 2 * cw > kPageSize) {
      grppapx.emplace_back();
      continue;
    }
    grppapx.emplace_back(Bytes(page.begin() + at, page.begin() + at + 2 * cw), dataStream, isWord97, wIdent);
  }
}

void FormattedDiskPagePAPX::GetAllPAPXFKPs(const FileInformationBlock* fib, const Bytes& wordStream,
                                           const Bytes& tableStream, const Bytes* dataStream,
                                           std::vector<std::unique_ptr<FormattedDiskPagePAPX>>& out) {
  B2X_CHECK_NOT_NULL(fib, "fib");
  for (const BinTablePage& page : BinTablePages(*fib, tableStream, fib->fcPlcfBtePapx, fib->lcbPlcfBtePapx,
                                                fib->pnPapFirst, fib->cpnBtePap)) {
    out.push_back(std::make_unique<FormattedDiskPagePAPX>(wordStream, page.offset, dataStream, fib->isWord97,
                                                          fib->wIdent));
    out.back()->binRange = page.fcs;
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
