#pragma once
// Windows Metafiles (16-bit records, optional placeable header) translated
// into Enhanced Metafile records held in memory, for the EMF player. The
// translator keeps the WMF's logical units, emulates the WMF object table so
// that object indices stay valid, and completes the EMF header from the
// drawing bounds at the end.
//
// The input comes from files: every record is read inside the data, a
// record that runs past the data ends the translation, and point lists that
// run past their record are dropped.
#include <map>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace EMF {

class WMF2EMF {
public:
  WMF2EMF(const UInt8* data, size_t size);

  bool IsHeaderValid() const noexcept { return m_headerValid; }
  // Runs the whole translation; the result belongs to the caller.
  std::vector<UInt8> Convert();

  // Reads one parameter list; `Read` reports how many bytes it could copy
  // (fewer at the end of the record).
  class Reader {
  public:
    Reader(const UInt8* p, size_t n) : mp_p(p), m_left(n) {}
    size_t Read(void* out, size_t n);
    Int16 I16(size_t* got = nullptr);
    UInt16 U16(size_t* got = nullptr);
    UInt32 U32(size_t* got = nullptr);
    size_t Left() const noexcept { return m_left; }
    const UInt8* Pos() const noexcept { return mp_p; }
    void Skip(size_t n);

  private:
    const UInt8* mp_p;
    size_t m_left;
  };

  // The 14-byte "BM" file header followed by `size` DIB bytes of the reader.
  // Throws "Wrong!" when fewer bytes remain.
  static std::vector<UInt8> CreateBitmapBufferFromWMF(Reader& r, size_t size);

  // Smallest free slot first; EMF indices are slot + 1.
  UInt32 AllocateObjectSlot();

private:
  bool ReadHeader();
  bool ConvertWMRToEMR(UInt16 function, Reader& r, size_t record_words);
  void FinishHeader();
  void IncludeBounds(Int32 l, Int32 t, Int32 r, Int32 b);
  Int32 Y(Int32 y) const { return m_flipY ? -y : y; }

  // Output helpers: a record is begun with its type, filled, then ended,
  // which writes its size (padded to 4 bytes).
  size_t Begin(UInt32 type);
  void End(size_t start);
  void Put32(Int32 v);
  void PutU32(UInt32 v);
  void Put16(Int16 v);
  void PutF(float v);
  void PutBytes(const UInt8* p, size_t n);
  void WriteStretchDIBits(Reader& r, Int32 rop, Int32 sx, Int32 sy, Int32 sw, Int32 sh, Int32 dx,
                          Int32 dy, Int32 dw, Int32 dh, UInt32 usage);

  const UInt8* mp_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_headerValid = false;
  std::vector<UInt32> m_freeSlots;
  std::vector<UInt32> m_usedSlots;
  UInt32 m_recordCount = 0;
  UInt32 m_handleCount = 1;
  bool m_placeable = false;
  Int16 m_box[4] = {0, 0, 0, 0};
  UInt16 m_inch = 0;
  Int16 m_curX = 0, m_curY = 0;
  Int16 m_winOrgX = 0, m_winOrgY = 0;
  Int32 m_winExtX = 0, m_winExtY = 0;
  bool m_haveBounds = false;
  Int32 m_bounds[4] = {0, 0, 0, 0};
  bool m_flipY = false;
  std::vector<UInt8> m_out;
};

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
