#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

// The section descriptor (SED).
struct SectionDescriptor {
  SectionDescriptor(ByteCursor& r, Int32 length);
  Int16 fn = 0;
  Int32 fcSepx = 0;
  Int16 fnMpr = 0;
  Int32 fcMpr = 0;
};

// The first part of a bookmark (BKF).
struct BookmarkFirst {
  BookmarkFirst(ByteCursor& r, Int32 length);
  Int16 ibkl = 0;
  Int16 bkc = 0;
};

// A text-box story break (BKD).
struct BreakDescriptor {
  BreakDescriptor(ByteCursor& r, Int32 length);
  Int16 ipgd = 0, itxbxs = 0, dcpDepend = 0;
  UInt8 icol = 0;
  bool fTableBreak = false, fColumnBreak = false, fMarked = false, fUnk = false, fTextOverflow = false;
};

// A shape anchor (FSPA).
struct FileShapeAddress {
  FileShapeAddress(ByteCursor& r, Int32 length);
  Int32 spid = 0, xaLeft = 0, yaTop = 0, xaRight = 0, yaBottom = 0;
  bool fHdr = false;
  Int32 bx = 0, by = 0;
  Int16 wr = 0, wrk = 0;
  bool fRcaSimple = false, fBelowText = false, fAnchorLock = false;
  Int32 cTxbx = 0;
};

// A comment reference (ATRD).
struct AnnotationReferenceDescriptor {
  AnnotationReferenceDescriptor(ByteCursor& r, Int32 length);
  std::u16string xstUsrInitl;
  UInt16 ibst = 0;
  Int32 lTagBkmk = 0;
};

// The later comment record (ATRDPost10).
struct AnnotationReferenceDescriptorExtra {
  AnnotationReferenceDescriptorExtra(ByteCursor& r, Int32 length);
  std::unique_ptr<DateAndTime> dttm;
  Int32 cDepth = 0;
  Int32 diatrdParent = 0;
};

// A character position and a count of characters.
struct CharacterRange {
  CharacterRange(Int32 cp_, Int32 cch_) : cp(cp_), cch(cch_) {}
  Int32 cp = 0;
  Int32 cch = 0;
};

// Plex elements of 16 bits (the note reference flags).
struct ShortElement {
  ShortElement(ByteCursor& r, Int32) : value(r.S16()) {}
  Int16 value = 0;
};

// An element type for plexes that keep only their positions.
struct NoElement {
  NoElement(ByteCursor&, Int32) {}
};

// A PLC: n + 1 character positions and n fixed-size descriptors.
template <typename T>
class Plex {
public:
  Plex() = default;
  Plex(Int32 elementSize, const Bytes& tableStream, UInt32 fc, UInt32 lcb) {
    if (lcb == 0) return;
    const Int64 n = elementSize >= 1 ? (static_cast<Int64>(lcb) - 4) / (elementSize + 4)
                                     : (static_cast<Int64>(lcb) - 4) / 4;
    if (n + 1 <= 0) return;
    // Everything the counts ask for must be in the stream before any of it
    // is allocated.
    const Int64 need = 4 * (n + 1) + (elementSize >= 1 ? n * elementSize : 0);
    B2X_CHECK(static_cast<Int64>(fc) + need <= static_cast<Int64>(tableStream.size()),
              "fc + plex size <= stream length", b2x_msg::kEndOfStream);
    ByteCursor r(tableStream, fc);
    Positions.reserve(static_cast<size_t>(n + 1));
    for (Int64 i = 0; i <= n; ++i) Positions.push_back(r.S32());
    if (elementSize >= 1) {
      Descriptors.reserve(static_cast<size_t>(n));
      for (Int64 i = 0; i < n; ++i) {
        const Int64 start = r.Position();
        Descriptors.push_back(std::make_shared<T>(r, elementSize));
        r.Seek(start + elementSize);
      }
    }
  }

  // The element whose interval starts at cp, or null.
  std::shared_ptr<T> GetStruct(Int32 cp) const {
    for (size_t i = 0; i < Positions.size(); ++i)
      if (Positions[i] == cp) return i < Descriptors.size() ? Descriptors[i] : nullptr;
    return nullptr;
  }

  std::vector<std::shared_ptr<T>> Descriptors;
  std::vector<Int32> Positions;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
