#include "EMF2PDF/WMF2EMF.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {
namespace EMF {
namespace {

constexpr UInt32 kPlaceableKey = 0x9AC6CDD7u;
constexpr Int32 kDevice = 16384;

Int32 Nearest(double x) { return static_cast<Int32>(std::nearbyint(x)); }

// Colour-table bytes of a DIB header as the bitmap file header counts them.
size_t ColorTableBytes(const UInt8* dib, size_t n) {
  if (n < 36) return 0;
  UInt32 used;
  std::memcpy(&used, dib + 32, 4);
  UInt16 bits;
  std::memcpy(&bits, dib + 14, 2);
  if (used != 0) return std::min<size_t>(size_t(used) * 4, 1u << 20);
  if (bits < 16) return size_t(4) << bits;
  return 0;
}

}  // namespace

size_t WMF2EMF::Reader::Read(void* out, size_t n) {
  const size_t k = std::min(n, m_left);
  std::memset(out, 0, n);
  std::memcpy(out, mp_p, k);
  mp_p += k;
  m_left -= k;
  return k;
}
Int16 WMF2EMF::Reader::I16(size_t* got) {
  Int16 v;
  const size_t k = Read(&v, 2);
  if (got) *got = k;
  return v;
}
UInt16 WMF2EMF::Reader::U16(size_t* got) {
  UInt16 v;
  const size_t k = Read(&v, 2);
  if (got) *got = k;
  return v;
}
UInt32 WMF2EMF::Reader::U32(size_t* got) {
  UInt32 v;
  const size_t k = Read(&v, 4);
  if (got) *got = k;
  return v;
}
void WMF2EMF::Reader::Skip(size_t n) {
  n = std::min(n, m_left);
  mp_p += n;
  m_left -= n;
}

WMF2EMF::WMF2EMF(const UInt8* data, size_t size) : mp_data(data), m_size(data ? size : 0) {
  m_out.reserve(std::min<size_t>(m_size * 2, size_t(64) << 20));
  m_headerValid = ReadHeader();
}

bool WMF2EMF::ReadHeader() {
  Reader r(mp_data, m_size);
  size_t got = 0;
  const UInt32 first = r.U32(&got);
  if (got != 4) return false;
  UInt16 header_size;
  if (first == kPlaceableKey) {
    m_placeable = true;
    r.U16();  // HWmf
    for (Int16& b : m_box) b = r.I16();
    m_inch = r.U16();
    r.U32();  // Reserved
    r.U16();  // Checksum, not verified
    r.U16();  // Type
    header_size = r.U16(&got);
    if (got != 2) return false;
  } else {
    header_size = static_cast<UInt16>(first >> 16);
  }
  if (header_size != 9) return false;
  r.U16();  // Version
  r.U32();  // Size
  r.U16();  // NumberOfObjects
  r.U32();  // MaxRecord
  r.U16(&got);  // NumberOfMembers
  m_pos = m_size - r.Left();
  return got == 2;
}

UInt32 WMF2EMF::AllocateObjectSlot() {
  UInt32 slot;
  if (!m_freeSlots.empty()) {
    auto it = std::min_element(m_freeSlots.begin(), m_freeSlots.end());
    slot = *it;
    m_freeSlots.erase(it);
  } else {
    slot = static_cast<UInt32>(m_usedSlots.size());
  }
  m_usedSlots.push_back(slot);
  return slot + 1;
}

void WMF2EMF::IncludeBounds(Int32 l, Int32 t, Int32 r, Int32 b) {
  if (!m_haveBounds) {
    m_bounds[0] = l, m_bounds[1] = t, m_bounds[2] = r, m_bounds[3] = b;
    m_haveBounds = true;
    return;
  }
  m_bounds[0] = std::min(m_bounds[0], l);
  m_bounds[1] = std::min(m_bounds[1], t);
  m_bounds[2] = std::max(m_bounds[2], r);
  m_bounds[3] = std::max(m_bounds[3], b);
}

size_t WMF2EMF::Begin(UInt32 type) {
  const size_t start = m_out.size();
  PutU32(type);
  PutU32(0);
  return start;
}
void WMF2EMF::End(size_t start) {
  while ((m_out.size() - start) % 4 != 0) m_out.push_back(0);
  const UInt32 size = static_cast<UInt32>(m_out.size() - start);
  std::memcpy(m_out.data() + start + 4, &size, 4);
}
void WMF2EMF::Put32(Int32 v) { PutBytes(reinterpret_cast<const UInt8*>(&v), 4); }
void WMF2EMF::PutU32(UInt32 v) { PutBytes(reinterpret_cast<const UInt8*>(&v), 4); }
void WMF2EMF::Put16(Int16 v) { PutBytes(reinterpret_cast<const UInt8*>(&v), 2); }
void WMF2EMF::PutF(float v) { PutBytes(reinterpret_cast<const UInt8*>(&v), 4); }
void WMF2EMF::PutBytes(const UInt8* p, size_t n) { m_out.insert(m_out.end(), p, p + n); }

std::vector<UInt8> WMF2EMF::CreateBitmapBufferFromWMF(Reader& r, size_t size) {
  if (r.Left() < size || size < 40)
    KYV_THROW("read == size_dib_buffer", "Wrong!");
  std::vector<UInt8> out(size + 14);
  out[0] = 'B';
  out[1] = 'M';
  const UInt32 total = static_cast<UInt32>(size + 14);
  std::memcpy(&out[2], &total, 4);
  r.Read(out.data() + 14, size);
  UInt32 hdr;
  std::memcpy(&hdr, out.data() + 14, 4);
  const UInt32 off = static_cast<UInt32>(14 + std::min<UInt32>(hdr, 1u << 20) +
                                         ColorTableBytes(out.data() + 14, size));
  std::memcpy(&out[10], &off, 4);
  return out;
}

std::vector<UInt8> WMF2EMF::Convert() {
  m_out.clear();
  const double inch = m_inch != 0 ? m_inch : 1440;
  const Int32 mm = Nearest(kDevice / inch * 25.4);
  // Header, completed at the end.
  size_t h = Begin(1);
  for (int i = 0; i < 8; ++i) Put32(0);  // bounds, frame
  PutU32(0x464D4520);
  PutU32(0x10000);
  for (int i = 0; i < 3; ++i) PutU32(0);  // bytes, records, handles (+reserved)
  PutU32(0);                              // nDescription
  PutU32(0);                              // offDescription
  PutU32(0);                              // nPalEntries
  Put32(kDevice);
  Put32(kDevice);
  Put32(mm);
  Put32(mm);
  while (m_out.size() - h < 108) m_out.push_back(0);
  End(h);
  ++m_recordCount;
  h = Begin(11);
  Put32(kDevice);
  Put32(kDevice);
  End(h);
  ++m_recordCount;

  if (m_headerValid) {
    while (m_pos + 6 <= m_size) {
      UInt32 words;
      std::memcpy(&words, mp_data + m_pos, 4);
      UInt16 function;
      std::memcpy(&function, mp_data + m_pos + 4, 2);
      if (words < 3) break;
      // A record that claims more than the data holds ends the translation.
      if (UInt64(words) * 2 > m_size - m_pos) break;
      Reader params(mp_data + m_pos + 6, size_t(words) * 2 - 6);
      m_pos += size_t(words) * 2;
      try {
        if (ConvertWMRToEMR(function, params, words)) ++m_recordCount;
      } catch (const Common::BadAllocException&) {
        throw;
      } catch (const Common::Exception&) {
        // A damaged record leaves the translation with what came before.
        break;
      }
    }
  }
  FinishHeader();
  return std::move(m_out);
}

void WMF2EMF::FinishHeader() {
  const Int32 inch = m_inch != 0 ? m_inch : 1440;
  Int32 B[4] = {0, 0, 0, 0};
  if (m_haveBounds) {
    B[0] = m_bounds[0] - m_winOrgX, B[2] = m_bounds[2] - m_winOrgX;
    B[1] = m_bounds[1] - m_winOrgY, B[3] = m_bounds[3] - m_winOrgY;
  }
  Int32 P[4] = {m_box[0], m_box[1], m_box[2], m_box[3]};
  if ((P[2] == P[0] || P[3] == P[1]) && m_haveBounds)
    for (int i = 0; i < 4; ++i) P[i] = m_bounds[i];
  if (P[2] == P[0] || P[3] == P[1]) {
    P[2] = P[0] + inch;
    P[1] = P[3] + inch;
  }
  const Int32 w = P[2] - P[0], hgt = P[3] - P[1];
  P[0] -= m_winOrgX, P[2] -= m_winOrgX, P[1] -= m_winOrgY, P[3] -= m_winOrgY;
  if (B[3] == B[1] || B[2] == B[0]) {
    std::memcpy(B, P, sizeof B);
  } else if (!m_flipY) {
    if (0 < P[2] - B[2] && P[2] - B[2] < B[2]) B[2] = P[2];
    if (0 < P[3] - B[3] && P[3] - B[3] < B[3]) B[3] = P[3];
    B[0] = std::min(P[0], B[0]);
    B[1] = std::min(P[1], B[1]);
  }
  if (B[2] == B[0]) B[2] = B[0] + inch;
  if (B[3] == B[1]) B[3] = B[1] + inch;
  Int32 F[4] = {0, 0, 0, 0};
  const double k = 25.4 / inch * 1000;
  if (m_winExtX != 0 && m_winExtY != 0) {
    F[2] = Nearest(m_winExtX * k * 0.1);
    if (!m_flipY) {
      F[3] = Nearest(m_winExtY * k * 0.1);
    } else {
      F[3] = Nearest(B[3] * k * 0.1);
      F[1] = F[3] + Nearest(m_winExtY * k * 0.1);
    }
  } else {
    const Int32 m = std::max(std::abs(w), std::abs(hgt));
    const double s = m == 0 ? 1 : double(inch) / m;
    F[2] = Nearest(std::abs(w) * k * s);
    F[3] = Nearest(std::abs(hgt) * k * s);
  }
  std::memcpy(m_out.data() + 8, B, 16);
  std::memcpy(m_out.data() + 24, F, 16);
  const UInt32 bytes = static_cast<UInt32>(m_out.size());
  std::memcpy(m_out.data() + 48, &bytes, 4);
  std::memcpy(m_out.data() + 52, &m_recordCount, 4);
  const UInt16 handles = static_cast<UInt16>(std::min<UInt32>(m_handleCount, 0xFFFF));
  std::memcpy(m_out.data() + 56, &handles, 2);
}

void WMF2EMF::WriteStretchDIBits(Reader& r, Int32 rop, Int32 sx, Int32 sy, Int32 sw, Int32 sh,
                                 Int32 dx, Int32 dy, Int32 dw, Int32 dh, UInt32 usage) {
  const size_t D = r.Left();
  if (D < 40) KYV_THROW("read == size_dib_buffer", "Wrong!");
  const size_t C = ColorTableBytes(r.Pos(), D);
  if (40 + C > D) KYV_THROW("read == size_dib_buffer", "Wrong!");
  Int32 l = dx, t = dy, rr = dx + dw - 1, b = dy + dh - 1;
  if (l > rr) std::swap(l, rr);
  if (t > b) std::swap(t, b);
  IncludeBounds(l, t, rr, b);
  const size_t s = Begin(81);
  Put32(l), Put32(t), Put32(rr), Put32(b);
  Put32(dx), Put32(dy), Put32(sx), Put32(sy), Put32(sw), Put32(sh);
  PutU32(80), PutU32(static_cast<UInt32>(40 + C)), PutU32(static_cast<UInt32>(120 + C));
  PutU32(static_cast<UInt32>(D - 40 - C));
  PutU32(usage), Put32(rop), Put32(dw), Put32(dh);
  PutBytes(r.Pos(), D);
  r.Skip(D);
  End(s);
}

bool WMF2EMF::ConvertWMRToEMR(UInt16 function, Reader& r, size_t record_words) {
  size_t got = 0;
  auto i16 = [&]() { return static_cast<Int32>(r.I16()); };
  auto color = [&]() {
    UInt8 c[4];
    r.Read(c, 4);
    return UInt32(c[0]) | UInt32(c[1]) << 8 | UInt32(c[2]) << 16;
  };
  size_t s;
  switch (function) {
  case 0x0000:  // EOF
    s = Begin(14);
    PutU32(0), PutU32(16), PutU32(20);
    End(s);
    return true;
  case 0x001E:
    s = Begin(33);
    End(s);
    return true;
  case 0x0102:
  case 0x0104:
  case 0x0106:
  case 0x0107:
  case 0x012E: {
    const UInt32 type = function == 0x0102 ? 18 : function == 0x0104 ? 20 : function == 0x0106 ? 19
                        : function == 0x0107 ? 21 : 22;
    const UInt16 mode = r.U16();
    s = Begin(type);
    PutU32(mode);
    End(s);
    return true;
  }
  case 0x0127: {
    const Int32 n = i16();
    s = Begin(34);
    Put32(n);
    End(s);
    return true;
  }
  case 0x012D:
  case 0x01F0: {
    const UInt16 slot = r.U16();
    s = Begin(function == 0x012D ? 37 : 40);
    PutU32(UInt32(slot) + 1);
    End(s);
    if (function == 0x01F0) {
      m_freeSlots.push_back(slot);
      auto it = std::find(m_usedSlots.begin(), m_usedSlots.end(), slot);
      if (it != m_usedSlots.end()) m_usedSlots.erase(it);
    }
    return true;
  }
  case 0x0142: {  // DIBCREATEPATTERNBRUSH
    r.U16();
    const UInt16 usage = r.U16();
    const UInt32 index = AllocateObjectSlot();
    ++m_handleCount;
    const size_t D = r.Left();
    UInt32 H = 0;
    if (D >= 4) std::memcpy(&H, r.Pos(), 4);
    const size_t C = ColorTableBytes(r.Pos(), D);
    if (D < 40 || H > D || H + C > D) return true;
    s = Begin(94);
    PutU32(index), PutU32(usage), PutU32(32), PutU32(static_cast<UInt32>(H + C));
    PutU32(static_cast<UInt32>(32 + H + C)), PutU32(static_cast<UInt32>(D - H - C));
    PutBytes(r.Pos(), D);
    End(s);
    return true;
  }
  case 0x0201:
  case 0x0209: {
    const UInt32 c = color();
    s = Begin(function == 0x0201 ? 25 : 24);
    PutU32(c);
    End(s);
    return true;
  }
  case 0x020B: {
    const Int16 y = r.I16(), x = r.I16();
    m_winOrgX = x, m_winOrgY = y;
    s = Begin(10);
    Put32(x), Put32(y);
    End(s);
    return true;
  }
  case 0x020C: {
    const Int32 y = i16(), x = i16();
    m_winExtX = x, m_winExtY = y;
    const bool flip = y < 0;
    if (flip && !m_flipY && m_haveBounds) {
      if (m_bounds[1] <= 0) {
        const Int32 t = m_bounds[1];
        m_bounds[1] = -m_bounds[3];
        m_bounds[3] = -t;
      } else {
        m_bounds[1] = m_bounds[1] - m_bounds[3];
        m_bounds[3] = 0;
      }
    }
    m_flipY = flip;
    s = Begin(9);
    Put32(x), Put32(y);
    End(s);
    return true;
  }
  case 0x020E: {
    const Int32 y = i16(), x = i16();
    s = Begin(11);
    Put32(x), Put32(y);
    End(s);
    return true;
  }
  case 0x0213:
  case 0x0214: {
    const Int32 y = i16(), x = i16();
    s = Begin(function == 0x0213 ? 54 : 27);
    Put32(x), Put32(Y(y));
    End(s);
    if (function == 0x0213) {
      IncludeBounds(std::min<Int32>(m_curX, x), std::min<Int32>(Y(m_curY), Y(y)),
                    std::max<Int32>(m_curX, x), std::max<Int32>(Y(m_curY), Y(y)));
    }
    m_curX = static_cast<Int16>(x), m_curY = static_cast<Int16>(y);
    return true;
  }
  case 0x0234: {
    const UInt16 slot = r.U16();
    s = Begin(48);
    PutU32(slot);
    End(s);
    return true;
  }
  case 0x02FA: {
    const UInt16 style = r.U16();
    const Int32 wx = i16();
    i16();
    const UInt32 c = color();
    const UInt32 index = AllocateObjectSlot();
    ++m_handleCount;
    s = Begin(38);
    PutU32(index), PutU32(style), Put32(wx), Put32(0), PutU32(c);
    End(s);
    return true;
  }
  case 0x02FB: {
    const UInt32 index = AllocateObjectSlot();
    ++m_handleCount;
    Int32 v[5];
    for (Int32& x : v) x = i16();
    UInt8 b8[8];
    r.Read(b8, 8);
    UInt8 face[32];
    const size_t n = r.Read(face, std::min<size_t>(32, r.Left()));
    s = Begin(82);
    PutU32(index);
    for (Int32 x : v) Put32(x);
    PutBytes(b8, 8);
    UInt8 wide[64] = {};
    for (size_t i = 0; i < n && i < 32 && face[i] != 0; ++i) wide[2 * i] = face[i] & 0x7F;
    PutBytes(wide, 64);  // face name
    UInt8 full[128] = {};
    std::memcpy(full, wide, 64);
    PutBytes(full, 128);  // full name
    while (m_out.size() - s < 332) m_out.push_back(0);
    End(s);
    return true;
  }
  case 0x02FC: {
    const UInt16 style = r.U16();
    const UInt32 c = color();
    const UInt16 hatch = r.U16();
    const UInt32 index = AllocateObjectSlot();
    ++m_handleCount;
    s = Begin(39);
    PutU32(index), PutU32(style), PutU32(c), PutU32(hatch);
    End(s);
    return true;
  }
  case 0x0324:
  case 0x0325: {
    const UInt16 n = r.U16();
    if (function == 0x0324 && r.Left() != size_t(n) * 4)
      KYV_THROW("tmp == tmp1", "Something is very wrong!");
    // A point list that runs past its record is dropped.
    if (r.Left() < size_t(n) * 4) return true;
    std::vector<Int16> pts(size_t(n) * 2);
    Int32 minx = 0, miny = 0, maxx = 0, maxy = 0;
    for (size_t i = 0; i < n; ++i) {
      const Int32 x = i16(), y = Y(i16());
      pts[2 * i] = static_cast<Int16>(x), pts[2 * i + 1] = static_cast<Int16>(y);
      if (i == 0) minx = maxx = x, miny = maxy = y;
      minx = std::min(minx, x), maxx = std::max(maxx, x);
      miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    s = Begin(function == 0x0324 ? 86 : 87);
    Put32(minx), Put32(miny), Put32(maxx), Put32(maxy), PutU32(n);
    for (Int16 v : pts) Put16(v);
    End(s);
    if (n > 0) IncludeBounds(minx, miny, maxx, maxy);
    return true;
  }
  case 0x0412: {
    const Int32 yd = i16(), yn = i16(), xd = i16(), xn = i16();
    s = Begin(31);
    Put32(xn), Put32(xd), Put32(yn), Put32(yd);
    End(s);
    return true;
  }
  case 0x0416:
  case 0x0418:
  case 0x041B: {
    const Int32 b = i16(), rr = i16(), t = i16(), l = i16();
    s = Begin(function == 0x0416 ? 30 : function == 0x0418 ? 42 : 43);
    Put32(l), Put32(Y(t)), Put32(rr), Put32(Y(b));
    End(s);
    if (function != 0x0416) IncludeBounds(l, Y(t), rr, Y(b));
    return true;
  }
  case 0x0521: {  // TEXTOUT
    const UInt16 n = r.U16();
    if (r.Left() < size_t(n)) return true;
    std::vector<UInt8> text(r.Pos(), r.Pos() + n);
    r.Skip(size_t(n) + (n & 1));
    const Int32 y = i16(), x = i16();
    s = Begin(108);
    Put32(x), Put32(Y(y)), PutU32(n), PutU32(0x300), PutU32(1), PutF(1.0f), PutF(1.0f);
    PutBytes(text.data(), text.size());
    End(s);
    return true;
  }
  case 0x0538: {  // POLYPOLYGON
    const UInt16 p = r.U16();
    if (r.Left() < size_t(p) * 2) return true;
    std::vector<UInt16> counts(p);
    size_t total = 0;
    for (UInt16& c : counts) total += (c = r.U16());
    if (r.Left() < total * 4) return true;
    std::vector<Int16> pts(total * 2);
    Int32 minx = 0, miny = 0, maxx = 0, maxy = 0;
    for (size_t i = 0; i < total; ++i) {
      const Int32 x = i16(), y = Y(i16());
      pts[2 * i] = static_cast<Int16>(x), pts[2 * i + 1] = static_cast<Int16>(y);
      if (i == 0) minx = maxx = x, miny = maxy = y;
      minx = std::min(minx, x), maxx = std::max(maxx, x);
      miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    s = Begin(91);
    Put32(minx), Put32(miny), Put32(maxx), Put32(maxy), PutU32(p), PutU32(static_cast<UInt32>(total));
    for (UInt16 c : counts) PutU32(c);
    for (Int16 v : pts) Put16(v);
    End(s);
    if (total > 0) IncludeBounds(minx, miny, maxx, maxy);
    return true;
  }
  case 0x061C: {
    const Int32 hh = i16(), ww = i16(), b = i16(), rr = i16(), t = i16(), l = i16();
    s = Begin(44);
    Put32(l), Put32(Y(t)), Put32(rr), Put32(Y(b)), Put32(ww), Put32(hh);
    End(s);
    IncludeBounds(l, Y(t), rr, Y(b));
    return true;
  }
  case 0x061D: {  // PATBLT
    r.U32();
    Int32 hh = i16(), ww = i16();
    const Int32 y = i16(), x = i16();
    if (ww < hh) ww /= 2;
    if (ww > hh) hh /= 2;
    // Negated under the flip like every other drawing record, so that the
    // rectangle is not mirrored.
    s = Begin(43);
    Put32(x), Put32(Y(y + hh)), Put32(x + ww), Put32(Y(y));
    End(s);
    IncludeBounds(x, Y(y + hh), x + ww, Y(y));
    return true;
  }
  case 0x0817:
  case 0x081A:
  case 0x0830: {
    const Int32 ey = i16(), ex = i16(), sy = i16(), sx = i16();
    const Int32 b = i16(), rr = i16(), t = i16(), l = i16();
    s = Begin(function == 0x0817 ? 45 : function == 0x081A ? 47 : 46);
    Put32(l), Put32(Y(t)), Put32(rr), Put32(Y(b)), Put32(sx), Put32(Y(sy)), Put32(ex), Put32(Y(ey));
    End(s);
    IncludeBounds(l, Y(t), rr, Y(b));
    return true;
  }
  case 0x0922: {  // BITBLT with a bitmap
    const Int32 rop = static_cast<Int32>(r.U32());
    const Int32 sy = i16(), sx = i16(), hh = i16(), ww = i16(), dy = i16();
    const Int32 dx = r.I16(&got);
    if (got == 0) KYV_THROW("read != 0", "Wrong!");
    if (record_words == size_t(function >> 8) + 3) return true;
    WriteStretchDIBits(r, rop, sx, sy, ww, hh, dx, dy, ww, hh, 0);
    return true;
  }
  case 0x0940: {  // DIBBITBLT
    const Int32 rop = static_cast<Int32>(r.U32());
    const Int32 a = i16(), b = i16();
    Int32 c = i16();
    bool no_bitmap = false;
    if (c == 0) {
      c = i16();
      no_bitmap = true;
    }
    const Int32 ww = i16(), dy = i16();
    const Int32 dx = r.I16(&got);
    if (got == 0) KYV_THROW("read != 0", "Wrong!");
    if (UInt32(rop) == 0x00F00021u && r.Left() == 0) {
      Int32 l = dx, t = dy, rr = dx + ww - 1, bb = dy + c - 1;
      if (l > rr) std::swap(l, rr);
      if (t > bb) std::swap(t, bb);
      IncludeBounds(l, t, rr, bb);
      s = Begin(76);
      Put32(l), Put32(t), Put32(rr), Put32(bb);
      Put32(dx), Put32(dy), Put32(ww), Put32(c), PutU32(0x00F00021u), Put32(b), Put32(a);
      PutF(1), PutF(0), PutF(0), PutF(1), PutF(0), PutF(0);
      for (int i = 0; i < 6; ++i) PutU32(0);
      End(s);
      return true;
    }
    if (no_bitmap || record_words == size_t(function >> 8) + 3) return true;
    WriteStretchDIBits(r, rop, b, a, ww, c, dx, dy, ww, c, 0);
    return true;
  }
  case 0x0B41:
  case 0x0F43:
  case 0x0B23: {  // DIBSTRETCHBLT, STRETCHDIB and the old STRETCHBLT
    const Int32 rop = static_cast<Int32>(r.U32());
    UInt32 usage = 0;
    if (function == 0x0F43) usage = r.U16();
    const Int32 sh = i16(), sw = i16(), sy = i16(), sx = i16();
    const Int32 dh = i16(), dw = i16(), dy = i16();
    const Int32 dx = r.I16(&got);
    if (got == 0) KYV_THROW("read != 0", "Wrong!");
    if (r.Left() == 0) return true;
    WriteStretchDIBits(r, rop, sx, sy, sw, sh, dx, Y(dy), dw, m_flipY ? -dh : dh, usage);
    return true;
  }
  case 0x0D33: {  // SETDIBTODEV
    const UInt16 usage = r.U16();
    const Int32 scans = i16(), start = i16(), sy = i16(), sx = i16();
    const Int32 hh = i16(), ww = i16(), dy = i16();
    const Int32 dx = r.I16(&got);
    if (got == 0) KYV_THROW("read != 0", "Wrong!");
    const size_t D = r.Left();
    if (D < 40) return true;
    const size_t C = ColorTableBytes(r.Pos(), D);
    if (40 + C > D) return true;
    IncludeBounds(dx, dy, dx + ww - 1, dy + hh - 1);
    s = Begin(80);
    Put32(dx), Put32(dy), Put32(dx + ww - 1), Put32(dy + hh - 1);
    Put32(dx), Put32(dy), Put32(sx), Put32(sy), Put32(ww), Put32(hh);
    PutU32(76), PutU32(static_cast<UInt32>(40 + C)), PutU32(static_cast<UInt32>(116 + C));
    PutU32(static_cast<UInt32>(D - 40 - C)), PutU32(usage), Put32(start), Put32(scans);
    PutBytes(r.Pos(), D);
    End(s);
    return true;
  }
  case 0x0A32: {  // EXTTEXTOUT
    const Int32 y = i16(), x = i16();
    const UInt16 n = r.U16();
    const UInt16 options = r.U16();
    Int32 rc[4] = {0, 0, 0, 0};
    if (options & 0x2C96)
      for (Int32& v : rc) v = i16();
    const size_t rest = r.Left();
    s = Begin(84);
    Put32(rc[0]), Put32(rc[1]), Put32(rc[2]), Put32(rc[3]);
    PutU32(2), PutF(1), PutF(1);
    Put32(x), Put32(Y(y)), PutU32(n), PutU32(76), PutU32(options);
    Put32(rc[0]), Put32(rc[1]), Put32(rc[2]), Put32(rc[3]);
    const UInt32 dx_off = 76 + n + (n & 1);
    PutU32(76 + rest > dx_off ? dx_off : 0);
    PutBytes(r.Pos(), rest);
    r.Skip(rest);
    End(s);
    return true;
  }
  case 0x00F7:
  case 0x01F9:
  case 0x06FF:
    AllocateObjectSlot();
    ++m_handleCount;
    return true;
  case 0x0035: case 0x0037: case 0x0103: case 0x0105: case 0x0108: case 0x012A:
  case 0x012B: case 0x012C: case 0x0139: case 0x0149: case 0x020A: case 0x020D:
  case 0x020F: case 0x0211: case 0x0220: case 0x0228: case 0x0231: case 0x0410:
  case 0x0415: case 0x0419: case 0x041F: case 0x0429: case 0x0436: case 0x0548:
    return true;
  default:
    return false;
  }
}

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
