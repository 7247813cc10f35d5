#include "office_b2x/WordProcessing/DocFileFormat/StyleSheet.h"

#include <set>

#include "Common/UString.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

namespace {

// Bit b + k of the byte sequence, least significant bit of byte 0 first.
UInt32 Bits(const Bytes& b, int first, int width) {
  UInt32 v = 0;
  for (int k = 0; k < width; ++k) {
    const int bit = first + k;
    if (static_cast<size_t>(bit / 8) < b.size() && (b[bit / 8] >> (bit % 8)) & 1) v |= 1u << k;
  }
  return v;
}

std::string Utf8(const std::u16string& s) { return UString(s).ConvertToUtf8(); }

}  // namespace

StyleSheetInformation::StyleSheetInformation(const Bytes& b) {
  const size_t n = b.size();
  cstd = ReadU16(b, 0);
  cbSTDBaseInFile = ReadU16(b, 2);
  fStdStylenamesWritten = n >= 5 && b[4] == 1;
  if (n >= 8) stiMaxWhenSaved = ReadU16(b, 6);
  if (n >= 10) istdMaxFixedWhenSaved = ReadU16(b, 8);
  if (n >= 12) nVerBuiltInNamesWhenSaved = ReadU16(b, 10);
  for (size_t i = 0; i < 4; ++i)
    if (n >= 14 + 2 * i) rgftcStandardChpStsh[i] = ReadU16(b, static_cast<Int64>(12 + 2 * i));
  if (n > 20) {
    cbLSD = ReadU16(b, 20);
    // Every entry must be there before the list is made.
    B2X_CHECK(stiMaxWhenSaved == 0 ||
                  22 + (static_cast<Int64>(stiMaxWhenSaved) - 1) * cbLSD + 4 <= static_cast<Int64>(n),
              "start_index <= (int)val.size() - 4", b2x_msg::kNotEnoughForUInt32);
    for (UInt16 j = 0; j < stiMaxWhenSaved; ++j) {
      auto lsd = std::make_shared<LatentStyleData>();
      lsd->grflsd = ReadU32(b, 22 + static_cast<Int64>(j) * cbLSD);
      lsd->fLocked = lsd->grflsd & 1;
      mpstilsd.push_back(lsd);
    }
  }
}

StyleSheetDescription::StyleSheetDescription(const Bytes& bytes, Int32 cbStdBase, const Bytes* dataStream,
                                             bool isWord97, UInt16 wIdent) {
  const Int64 n = static_cast<Int64>(bytes.size());
  if (cbStdBase >= 2) {
    sti = Bits(bytes, 0, 12);
    fScratch = Bits(bytes, 12, 1);
    fInvalHeight = Bits(bytes, 13, 1);
    fHasUpe = Bits(bytes, 14, 1);
    fMassCopy = Bits(bytes, 15, 1);
  }
  if (cbStdBase >= 4) {
    stk = Bits(bytes, 16, 4);
    istdBase = Bits(bytes, 20, 12);
  }
  if (cbStdBase >= 6) {
    cupx = static_cast<UInt16>(Bits(bytes, 32, 4));
    istdNext = Bits(bytes, 36, 12);
  }
  if (cbStdBase >= 8) bchUpe = static_cast<UInt16>(Bits(bytes, 48, 16));
  const Int64 ch = isWord97 ? 2 : 1;
  Int64 base = cbStdBase;
  Int64 count = ReadU8(bytes, base);
  if (base + ch >= n || base + ch + count * ch > n) {
    base = 10;
    count = ReadU8(bytes, base);
  }
  if (base >= 10) {
    bool* flags[] = {&fAutoRedef, &fHidden, &f97LidsSet, &fCopyLang, &fPersonalCompose, &fPersonalReply,
                     &fPersonal, &fNoHtmlExport, &fSemiHidden, &fLocked, &fInternalUse};
    for (int i = 0; i < 11; ++i) *flags[i] = Bits(bytes, 64 + i, 1);
  }
  if (base >= 12) {
    istdLink = Bits(bytes, 80, 12);
    fHasOriginalStyle = Bits(bytes, 92, 1);
  }
  if (base >= 16) rsid = Bits(bytes, 96, 32);
  const Int64 nameLength = count * ch;
  B2X_CHECK(base + ch < n && base + ch + nameLength <= n,
            "cbStdBase + strLenBytes < bytes.size() && cbStdBase + strLenBytes + (int)name.size() <= bytes.size()",
            kArrayIndexOutOfRange);
  xstzName = Tools::Utils::DecodeBytesRange(bytes, static_cast<size_t>(base + ch), static_cast<size_t>(nameLength),
                                            isWord97 ? 0 : 2);
  Int64 at = base + ch + (count + 1) * ch;
  for (UInt16 u = 0; u < cupx; ++u) {
    at += at & 1;
    if (at >= n) break;
    const Int64 cb = ReadU16(bytes, at);
    if (cb != 0) {
      if (at + 2 >= n || at + 2 + cb > n) return;
      const Bytes upx(bytes.begin() + at + 2, bytes.begin() + at + 2 + cb);
      switch (stk) {
        case 1:
          if (u == 0) papx.emplace(upx, dataStream, isWord97, wIdent);
          else if (u == 1) chpx.emplace(upx, isWord97, wIdent);
          break;
        case 2:
          if (u == 0) chpx.emplace(upx, isWord97, wIdent);
          break;
        case 3:
          if (u == 0) {
            TablePropertyExceptions t;
            t.grpprl = PropertyExceptions(upx, isWord97, wIdent).grpprl;
            tapx = std::move(t);
          } else if (u == 1) {
            papx.emplace(upx, dataStream, isWord97, wIdent);
          } else if (u == 2) {
            chpx.emplace(upx, isWord97, wIdent);
          }
          break;
        case 4:
          if (u == 0) papx.emplace(upx, dataStream, isWord97, wIdent);
          break;
        default: break;
      }
    }
    at += cb + 2;
  }
  if (papx) {
    if (const auto* bidi = papx->Find(0x2441)) fBiDi = !bidi->Arguments.empty() && bidi->Arguments[0] != 0;
  }
}

StyleSheet::StyleSheet(const FileInformationBlock& fib, const Bytes& t, const Bytes* dataStream) {
  ByteCursor r(t, fib.fcStshf);
  const Int64 cbStshi = r.S16();
  if (cbStshi < 4) return;
  stshi = std::make_unique<StyleSheetInformation>(r.Take(cbStshi));
  std::set<std::string> names;
  const Int64 length = static_cast<Int64>(t.size());
  for (UInt16 i = 0; i < stshi->cstd; ++i) {
    if (r.Position() >= length) {
      // The slots past the end are empty; there is nothing more to read.
      Styles.resize(stshi->cstd);
      break;
    }
    const Int64 cbStd = r.U16();
    if (cbStd <= 12) {
      r.Skip(cbStd);
      Styles.push_back(nullptr);
      continue;
    }
    auto std = std::make_shared<StyleSheetDescription>(r.Take(cbStd), stshi->cbSTDBaseInFile, dataStream,
                                                       fib.isWord97, fib.wIdent);
    while (!names.insert(Utf8(std->xstzName)).second) {
      std::string suffix = "_";
      suffix += std::to_string(i);
      std->xstzName += std::u16string(suffix.begin(), suffix.end());
    }
    Styles.push_back(std::move(std));
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
