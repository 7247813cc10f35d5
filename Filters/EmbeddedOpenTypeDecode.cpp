/*
 * Turns an embedded open type file read from the attached filter into a plain font, handed out as
 * one window. Size and Begin decode on first need through Process, which reads the header, takes
 * off the byte mask where flagged and passes the font data to Decompress. There the data is copied
 * as it stands or unpacked into three blocks, from which the tables are rebuilt one after another
 * with new offsets, lengths and checksums. The result stays in m_font, and m_done and m_success
 * tell whether it may be used.
 */
#include "Filters/EmbeddedOpenTypeDecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Filters/LZCompDecoder.h"
#include "Filters/detail/CodecWarning.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

constexpr const char* kProcessName = "kyv::Filters::EmbeddedOpenTypeDecode::Process";
constexpr UInt32 kFlagCompressed = 0x00000004;
constexpr UInt32 kFlagObfuscated = 0x10000000;

UInt32 Tag(const char* t) {
  return (static_cast<UInt32>(static_cast<UChar>(t[0])) << 24) |
         (static_cast<UInt32>(static_cast<UChar>(t[1])) << 16) |
         (static_cast<UInt32>(static_cast<UChar>(t[2])) << 8) | static_cast<UChar>(t[3]);
}

UInt16 BE16(const UChar* p) { return static_cast<UInt16>((p[0] << 8) | p[1]); }
UInt32 BE32(const UChar* p) {
  return (static_cast<UInt32>(p[0]) << 24) | (static_cast<UInt32>(p[1]) << 16) |
         (static_cast<UInt32>(p[2]) << 8) | p[3];
}
void PutBE16(std::vector<UChar>& out, UInt32 v) {
  out.push_back(static_cast<UChar>(v >> 8));
  out.push_back(static_cast<UChar>(v));
}
void PutBE32(std::vector<UChar>& out, UInt32 v) {
  PutBE16(out, v >> 16);
  PutBE16(out, v & 0xFFFF);
}
void SetBE32(std::vector<UChar>& out, size_t at, UInt32 v) {
  out[at] = static_cast<UChar>(v >> 24);
  out[at + 1] = static_cast<UChar>(v >> 16);
  out[at + 2] = static_cast<UChar>(v >> 8);
  out[at + 3] = static_cast<UChar>(v);
}
void Pad4(std::vector<UChar>& out) {
  while (out.size() % 4) out.push_back(0);
}

// Reads little-endian fields of the EOT header and counts the bytes.
class HeaderReader {
public:
  HeaderReader(FilterReader& r, UInt32& total) : m_reader(r), m_total(total) {}
  // width may be at most 4, the size of b. The loop runs from the last byte down, so bytes 2C 01
  // read with width 2 give 0x012C, or 300. A short read fails and is not added to the total.
  bool LE(UInt32& v, int width) {
    UChar b[4] = {0, 0, 0, 0};
    if (m_reader.Read(b, static_cast<UInt32>(width)) != static_cast<UInt32>(width)) return false;
    m_total += static_cast<UInt32>(width);
    v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[i];
    return true;
  }
  bool Skip(UInt32 n) {
    UChar b[16];
    while (n > 0) {
      UInt32 k = std::min<UInt32>(n, sizeof(b));
      if (m_reader.Read(b, k) != k) return false;
      m_total += k;
      n -= k;
    }
    return true;
  }
  // Reads `size` bytes without trusting the size: the vector only grows as
  // bytes arrive.
  bool Bytes(std::vector<UChar>& out, UInt32 size, UInt32 eot_size) {
    out.clear();
    // What remains of the declared file size bounds the field. The inner minimum keeps the
    // subtraction from wrapping: with eot_size 100 and 120 bytes already counted, 0 remain and
    // only an empty field passes.
    if (size > eot_size - std::min(eot_size, m_total)) return false;
    UChar chunk[65536];
    while (out.size() < size) {
      UInt32 k = std::min<UInt32>(size - static_cast<UInt32>(out.size()), sizeof(chunk));
      UInt32 got = m_reader.Read(chunk, k);
      out.insert(out.end(), chunk, chunk + got);
      m_total += got;
      if (got != k) return false;
    }
    return true;
  }
  bool SizedString(std::vector<UChar>& out, UInt32 eot_size) {
    UInt32 size;
    return LE(size, 2) && Bytes(out, size, eot_size);
  }

private:
  FilterReader& m_reader;
  UInt32& m_total;
};

}  // namespace

bool MTXCursor::ReadU8(UInt8& v) {
  if (pos >= size) return false;
  v = data[pos++];
  return true;
}
bool MTXCursor::ReadU16(UInt16& v) {
  if (size < 2 || pos > size - 2) return false;
  v = BE16(data + pos);
  pos += 2;
  return true;
}
bool MTXCursor::ReadU32(UInt32& v) {
  if (size < 4 || pos > size - 4) return false;
  v = BE32(data + pos);
  pos += 4;
  return true;
}
bool MTXCursor::ReadBytes(size_t n, const UChar*& p) {
  // Comparing n with what is left, instead of pos + n with size, cannot overflow for a large n.
  // The pointer given back looks into the cursor's own data and copies nothing.
  if (pos > size || n > size - pos) return false;
  p = data + pos;
  pos += n;
  return true;
}

EmbeddedOpenTypeDecode::EmbeddedOpenTypeDecode(std::unique_ptr<Filter> source, UInt32 buffer_size)
    : BufFilter(std::move(source), buffer_size, true) {
  m_reader.AttachFilter(m_attached);
}

EmbeddedOpenTypeDecode::~EmbeddedOpenTypeDecode() { m_reader.AttachFilter(nullptr); }

void EmbeddedOpenTypeDecode::AttachFilter(Filter* f) {
  m_reader.AttachFilter(f);
  BufFilter::AttachFilter(f);
}

const std::vector<UChar>* EmbeddedOpenTypeDecode::GetDecodedFont() const {
  return m_done && m_success ? &m_font : nullptr;
}

void EmbeddedOpenTypeDecode::Flush() { Process(); }

// The whole font is handed out as a single window. m_delivered then moves to its end, so once that
// window has been used up the next call finds nothing left and returns 0, as it also does after a
// failed decode.
UInt32 EmbeddedOpenTypeDecode::Size() {
  if (m_window_len == 0) {
    if (!m_done) Process();
    if (m_success && m_delivered < m_font.size()) {
      mp_window = m_font.data() + m_delivered;
      m_window_len = static_cast<UInt32>(m_font.size() - m_delivered);
      m_delivered = m_font.size();
    }
  }
  return m_window_len;
}

UChar* EmbeddedOpenTypeDecode::Begin() {
  Size();
  return mp_window;
}

// total must be 0 on entry, as the field limits are measured against it. Each name, the root
// string and the signature follow two bytes that are read into v and dropped.
bool EmbeddedOpenTypeDecode::ReadHeader(EOTHeader& h, UInt32& total) {
  HeaderReader r(m_reader, total);
  UInt32 v;
  if (!r.LE(h.EOTSize, 4) || !r.LE(h.FontDataSize, 4) || !r.LE(h.Version, 4)) return false;
  if (h.Version != 0x00010000 && h.Version != 0x00020001 && h.Version != 0x00020002) return false;
  // PANOSE to the reserved fields: 10 + 1 + 1 + 4 + 2 + 2 + 16 + 8 + 4 + 16 bytes.
  if (!r.LE(h.Flags, 4) || !r.Skip(64)) return false;
  std::vector<UChar>* names[4] = {&h.FamilyName, &h.StyleName, &h.VersionName, &h.FullName};
  for (std::vector<UChar>* name : names) {
    if (!r.LE(v, 2) || !r.SizedString(*name, h.EOTSize)) return false;
  }
  if (h.Version != 0x00010000) {
    if (!r.LE(v, 2) || !r.SizedString(h.RootString, h.EOTSize)) return false;
  }
  if (h.Version == 0x00020002) {
    if (!r.LE(h.RootStringCheckSum, 4) || !r.LE(h.EUDCCodePage, 4) || !r.LE(v, 2) ||
        !r.SizedString(h.Signature, h.EOTSize) || !r.LE(h.EUDCFlags, 4))
      return false;
    UInt32 eudc_size;
    if (!r.LE(eudc_size, 4) || !r.Bytes(h.EUDCFontData, eudc_size, h.EOTSize)) return false;
  }
  if (!r.Bytes(h.FontData, h.FontDataSize, h.EOTSize)) return false;
  return total == h.EOTSize;
}

// Resets the earlier result and returns the number of source bytes the header reader counted, not
// the size of the font; that count comes back on failure too. A partly built font is dropped when
// decoding reports failure.
UInt32 EmbeddedOpenTypeDecode::Process() {
  UInt32 total = 0;
  bool ok;
  m_font.clear();
  m_delivered = 0;
  m_window_len = 0;
  {
    EOTHeader header;
    if (!ReadHeader(header, total)) {
      KYV_CODEC_WARNING(kProcessName, "false", "embedded open type file header information invalid");
      KYV_CODEC_WARNING(kProcessName, "false", "embedded open type file decoding aborted");
      ok = false;
    } else {
      if (header.Flags & kFlagObfuscated)
        for (UChar& b : header.FontData) b ^= 0x50;
      ok = Decompress(m_font, header);
      if (!ok) KYV_CODEC_WARNING(kProcessName, "false", "embedded open type file decoding aborted");
    }
  }
  if (!ok) m_font.clear();
  m_done = true;
  m_success = ok;
  return total;
}

// Adds the data up as big-endian 32-bit words modulo 2^32. A last partial word counts as if zeros
// followed it, so the five bytes 00 00 00 01 80 give 1 + 0x80000000 = 0x80000001, the same as
// after padding with Pad4.
UInt32 EmbeddedOpenTypeDecode::CalcTableChecksum(const UChar* data, size_t length) {
  UInt32 sum = 0;
  size_t words = (length + 3) / 4;
  for (size_t i = 0; i < words; ++i) {
    UChar w[4] = {0, 0, 0, 0};
    for (size_t k = 0; k < 4 && 4 * i + k < length; ++k) w[k] = data[4 * i + k];
    sum += BE32(w);
  }
  return sum;
}

// value comes in as the previous entry and goes out as the next one, since the table stores
// differences. A first byte below 238 is the difference itself; 238 announces a signed 16-bit one.
bool EmbeddedOpenTypeDecode::DecryptCVT(Int16& value, MTXCursor& c) {
  UInt8 b, d;
  if (!c.ReadU8(b)) return false;
  if (b < 238) {
    value = static_cast<Int16>(value + b);
  } else if (b == 238) {
    UInt16 w;
    if (!c.ReadU16(w)) return false;
    value = static_cast<Int16>(value + static_cast<Int16>(w));
  } else {
    if (!c.ReadU8(d)) return false;
    if (d >= 238) {
      KYV_CODEC_WARNING("kyv::Filters::EmbeddedOpenTypeDecode::DecryptCVT", "d < 238",
                        "Out of bounds when decryting OET CVT");
      return false;
    }
    // First bytes 239 to 247 go down and 248 to 255 go up, in steps of 238 with d as the
    // remainder. So 240, 5 subtracts 1 * 238 + 5 = 243, while 248, 0 adds 238, the first step
    // beyond the 237 that a single byte reaches.
    if (b <= 247)
      value = static_cast<Int16>(value - ((b - 239) * 238 + d));
    else
      value = static_cast<Int16>(value + ((b - 247) * 238 + d));
  }
  return true;
}

namespace {

// Bits from the least significant bit of each byte upwards; an exhausted
// stream reads zeros.
struct LsbBits {
  MTXCursor& c;
  UInt8 current = 0;
  int left = 0;
  bool exhausted = false;
  int Bit() {
    if (left == 0) {
      if (!c.ReadU8(current)) {
        exhausted = true;
        return 0;
      }
      left = 8;
    }
    int b = current & 1;
    current >>= 1;
    --left;
    return b;
  }
  // Magnitude in unary, then the sign bit when the magnitude is not 0.
  Int32 Surprise() {
    // Byte 0x0B gives the bits 1, 1, 0, 1: two ones, the closing zero and a set sign bit, hence
    // -2, with four bits left for the next call. The cap at 0xFFFF ends a long run of ones.
    Int32 magnitude = 0;
    while (true) {
      int b = Bit();
      if (exhausted) return magnitude;
      if (b == 0) break;
      ++magnitude;
      if (magnitude > 0xFFFF) return magnitude;
    }
    if (magnitude == 0) return 0;
    int sign = Bit();
    if (exhausted) return magnitude;
    return sign ? -magnitude : magnitude;
  }
  void AlignToByte() {
    left = 0;
  }
};

}  // namespace

bool EmbeddedOpenTypeDecode::DecompressHDMX(std::vector<UChar>& out, MTXCursor hdmx,
                                            UInt32 units_per_em, MTXCursor hmtx,
                                            UInt32 num_glyphs) {
  UInt16 version, num_records;
  UInt32 size_device_record;
  if (!hdmx.ReadU16(version) || !hdmx.ReadU16(num_records) || !hdmx.ReadU32(size_device_record))
    return false;
  if (units_per_em == 0) return false;
  // Two leading bytes plus one per glyph, rounded up to a multiple of 4: five glyphs give 7, so 8
  // bytes. The limit is tested in 64 bits before the widths are allocated.
  UInt64 record_size = (2 + static_cast<UInt64>(num_glyphs) + 3) / 4 * 4;
  if (out.size() + 8 + record_size * num_records > kMaxFontSize) return false;
  PutBE16(out, version);
  PutBE16(out, num_records);
  PutBE32(out, size_device_record);
  std::vector<OTHDMXDEVICERECORD> records(num_records);
  for (OTHDMXDEVICERECORD& r : records) {
    if (!hdmx.ReadU8(r.pixelSize) || !hdmx.ReadU8(r.maxWidth)) return false;
  }
  LsbBits bits{hdmx};
  for (OTHDMXDEVICERECORD& r : records) {
    r.widths.resize(num_glyphs);
    for (UInt32 g = 0; g < num_glyphs; ++g) {
      if (static_cast<UInt64>(4) * g + 2 > hmtx.size) return false;
      UInt32 advance = BE16(hmtx.data + 4 * static_cast<size_t>(g));
      // The advance is scaled to 1/64 pixel and rounded to whole pixels; the stream holds only the
      // deviation. For pixel size 12, advance 1110 and 2048 units per em, 853504 / 2048 = 416,
      // plus 32 is 448, and 448 / 64 = 7. The largest product, 64 * 255 * 65535, still fits 32
      // bits.
      UInt32 t = (64 * static_cast<UInt32>(r.pixelSize) * advance + units_per_em / 2) /
                     units_per_em + 32;
      Int32 predicted = static_cast<Int32>(t / 64);
      r.widths[g] = static_cast<UInt8>(predicted + bits.Surprise());
    }
  }
  for (const OTHDMXDEVICERECORD& r : records) {
    out.push_back(r.pixelSize);
    out.push_back(r.maxWidth);
    out.insert(out.end(), r.widths.begin(), r.widths.end());
    for (UInt64 k = 2 + static_cast<UInt64>(num_glyphs); k % 4; ++k) out.push_back(0);
  }
  return true;
}

// Ratios and group offsets are copied unchanged, and only the first offset is used to find the
// groups, which are read one after another from there.
bool EmbeddedOpenTypeDecode::DecompressVDMX(std::vector<UChar>& out, MTXCursor vdmx) {
  constexpr const char* kName = "kyv::Filters::EmbeddedOpenTypeDecode::DecompressVDMX";
  UInt16 version, num_recs, num_ratios;
  if (!vdmx.ReadU16(version) || !vdmx.ReadU16(num_recs) || !vdmx.ReadU16(num_ratios))
    return false;
  PutBE16(out, version);
  PutBE16(out, num_recs);
  PutBE16(out, num_ratios);
  size_t table_start = 0;
  UInt16 first_offset = 0;
  if (num_ratios > 0) {
    const UChar* p;
    if (!vdmx.ReadBytes(4u * num_ratios, p)) {
      KYV_CODEC_WARNING(kName, "false", "Invalid VDMX table data within embedded open type file.");
      return false;
    }
    out.insert(out.end(), p, p + 4u * num_ratios);
    if (!vdmx.ReadU16(first_offset)) {
      KYV_CODEC_WARNING(kName, "false", "Invalid VDMX table data within embedded open type file.");
      return false;
    }
    PutBE16(out, first_offset);
    if (num_ratios >= 2) {
      if (!vdmx.ReadBytes(2u * num_ratios - 2, p)) {
        KYV_CODEC_WARNING(kName, "false",
                          "Invalid VDMX table data within embedded open type file.");
        return false;
      }
      out.insert(out.end(), p, p + 2u * num_ratios - 2);
    }
  }
  if (table_start + first_offset > vdmx.size) return false;
  vdmx.pos = table_start + first_offset;
  for (UInt32 g = 0; g < num_recs; ++g) {
    UInt16 recs, ymax_mult_u, ymin_mult_u;
    if (!vdmx.ReadU16(recs) || !vdmx.ReadU16(ymax_mult_u) || !vdmx.ReadU16(ymin_mult_u))
      return false;
    if (out.size() + 4 + 6 * static_cast<UInt64>(recs) > kMaxFontSize) return false;
    Int32 ymax_mult = static_cast<Int16>(ymax_mult_u), ymin_mult = static_cast<Int16>(ymin_mult_u);
    OTVDMXGROUP group;
    group.recs = recs;
    group.entries.resize(recs);
    LsbBits bits{vdmx};
    Int32 base = 8;
    for (OTVDMXVTABLE& e : group.entries) {
      // Declarators are evaluated from left to right, which keeps the three values in stream
      // order; as arguments of one call they might not be.
      Int32 d1 = bits.Surprise(), d2 = bits.Surprise(), d3 = bits.Surprise();
      // Heights are expected to rise by one, starting at 8, so d1 is 0 throughout an unbroken run.
      // With height 8 and ymax_mult 2000, (16000 + 1024) / 2048 = 8, to which d2 is added;
      // ymin_mult is scaled alike but subtracted.
      e.yPelHeight = static_cast<UInt16>(base + d1);
      base = e.yPelHeight + 1;
      Int32 h = e.yPelHeight;
      e.yMax = static_cast<Int16>((h * ymax_mult + 1024) / 2048 + d2);
      e.yMin = static_cast<Int16>(d3 - (h * ymin_mult + 1024) / 2048);
    }
    bits.AlignToByte();
    if (recs > 0) {
      group.startsz = static_cast<UInt8>(group.entries.front().yPelHeight);
      group.endsz = static_cast<UInt8>(group.entries.back().yPelHeight);
    }
    PutBE16(out, group.recs);
    out.push_back(group.startsz);
    out.push_back(group.endsz);
    for (const OTVDMXVTABLE& e : group.entries) {
      PutBE16(out, e.yPelHeight);
      PutBE16(out, static_cast<UInt16>(e.yMax));
      PutBE16(out, static_cast<UInt16>(e.yMin));
    }
  }
  return true;
}

// Goes over the table directory twice: the first pass gathers the values that other tables depend
// on, whatever their order, and the second writes the tables. Data not flagged as compressed is
// copied without being looked at.
bool EmbeddedOpenTypeDecode::Decompress(std::vector<UChar>& out, const EOTHeader& header) {
  const std::vector<UChar>& data = header.FontData;
  if (!(header.Flags & kFlagCompressed)) {
    out = data;
    return true;
  }
  if (data.size() < 10 || data[0] != 3) return false;
  auto u24 = [&](size_t at) {
    return (static_cast<UInt32>(data[at]) << 16) | (data[at + 1] << 8) | data[at + 2];
  };
  // Block 0 starts after the 10-byte header and the two offsets cut up the rest. The test that
  // follows keeps them in rising order and inside the data, so none of the three block lengths can
  // wrap.
  size_t offset1 = u24(4), offset2 = u24(7);
  if (offset1 < 10 || offset2 < offset1 || offset2 > data.size()) return false;

  std::vector<UChar> blocks[3];
  {
    MTXMemoryHandler* mem = MTXMemoryHandler_Create(std::malloc, std::realloc, std::free);
    MTXLZCompDecoder* decoder = mem ? MTXLZCompDecoder_Create(mem) : nullptr;
    if (!decoder) {
      MTXMemoryHandler_Destroy(mem);
      return false;
    }
    size_t starts[3] = {10, offset1, offset2}, ends[3] = {offset1, offset2, data.size()};
    bool first_failed = false;
    for (int b = 0; b < 3; ++b) {
      size_t n = 0;
      UChar* p = MTXLZCompDecoder_UnpackMemory(decoder, data.data() + starts[b],
                                               ends[b] - starts[b], &n, 3);
      if (p) {
        blocks[b].assign(p, p + n);
        mem->free(p);
      }
      // Only an error in the first block, which holds the table directory, ends the decode; for
      // the other two whatever was returned is kept, possibly nothing.
      if (b == 0 && MTXLZCompDecoder_HasError(decoder)) {
        first_failed = true;
        break;
      }
    }
    MTXLZCompDecoder_Destroy(decoder);
    MTXMemoryHandler_Destroy(mem);
    // Raised only after decoder and handler are destroyed, since an exception thrown inside the
    // loop would skip those calls.
    if (first_failed)
      KYV_FILTER_THROW("kyv::Filters::EmbeddedOpenTypeDecode::Decompress", "error_code == 0",
                       "Microtype decompression failed");
  }
  std::vector<UChar>& tables = blocks[0];
  if (tables.size() < 12) return false;
  UInt32 sfnt_version = BE32(tables.data());
  UInt16 num_tables = BE16(tables.data() + 4);
  bool truetype = sfnt_version == 0x00010000;
  if (!truetype && sfnt_version != 0x4F54544F) {
    KYV_CODEC_WARNING("kyv::Filters::EmbeddedOpenTypeDecode::Decompress", "false",
                      "Skipping unsupported embedded font indicator type.");
    return false;
  }
  if (12 + 16 * static_cast<UInt64>(num_tables) > tables.size()) return false;
  struct Entry {
    UInt32 tag, offset, length;
  };
  std::vector<Entry> entries(num_tables);
  auto inside = [&](const Entry& e) {
    return static_cast<UInt64>(e.offset) + e.length <= tables.size();
  };
  UInt32 units_per_em = 2048, index_to_loc = 0, num_glyphs = 0;
  MTXCursor hmtx;
  bool has_loca = false;
  int required = 0;
  for (UInt32 i = 0; i < num_tables; ++i) {
    const UChar* d = tables.data() + 12 + 16 * static_cast<size_t>(i);
    Entry& e = entries[i];
    e = {BE32(d), BE32(d + 8), BE32(d + 12)};
    if (!inside(e)) return false;
    UChar* t = tables.data() + e.offset;
    if (e.tag == Tag("head")) {
      if (e.length < 52) {
        KYV_CODEC_WARNING("kyv::Filters::EmbeddedOpenTypeDecode::ProcessHead", "false",
                          "Invalid head table length within embedded open type file.");
      } else {
        units_per_em = BE16(t + 18);
        index_to_loc = BE16(t + 50);
      }
      // This is the font's checksum adjustment, which has to be 0 while checksums are formed; the
      // real value is filled in at the end.
      if (e.length >= 12) std::memset(t + 8, 0, 4);
      ++required;
    } else if (e.tag == Tag("maxp")) {
      if (e.length >= 6) num_glyphs = BE16(t + 4);
      ++required;
    } else if (e.tag == Tag("hmtx")) {
      // hmtx points into tables, so that vector must not grow or be reassigned while the cursor is
      // in use.
      hmtx = MTXCursor(t, e.length);
      ++required;
    } else if (e.tag == Tag("hhea") || e.tag == Tag("name") || e.tag == Tag("OS/2") ||
               e.tag == Tag("cmap") || e.tag == Tag("post")) {
      ++required;
    } else if (e.tag == Tag("loca")) {
      has_loca = true;
    }
  }
  if (required != 8) {
    KYV_CODEC_WARNING("kyv::Filters::EmbeddedOpenTypeDecode::Decompress", "false",
                      "Cannot find required tables within embedded open type file.");
    return false;
  }
  if (truetype && !has_loca) {
    KYV_CODEC_WARNING(
        "kyv::Filters::EmbeddedOpenTypeDecode::Decompress", "false",
        "Cannot find required tables related to True Type Outlines within embedded open type file.");
    return false;
  }
  // The header and tags are kept from the input; checksum, offset and length in each entry are
  // overwritten as its table is finished.
  out.assign(tables.begin(), tables.begin() + 12 + 16 * static_cast<size_t>(num_tables));

  MTXCursor push(blocks[1].data(), blocks[1].size());
  MTXCursor code(blocks[2].data(), blocks[2].size());
  std::vector<UInt32> glyph_ends;
  size_t head_at = 0;
  bool have_head = false;
  for (UInt32 i = 0; i < num_tables; ++i) {
    Pad4(out);
    size_t start = out.size();
    const Entry& e = entries[i];
    if (!inside(e)) return false;
    MTXCursor table(tables.data() + e.offset, e.length);
    if (e.tag == Tag("hdmx")) {
      if (!DecompressHDMX(out, table, units_per_em, hmtx, num_glyphs)) return false;
    } else if (e.tag == Tag("VDMX")) {
      if (!DecompressVDMX(out, table)) return false;
    } else if (e.tag == Tag("cvt ")) {
      UInt16 count;
      if (!table.ReadU16(count)) return false;
      Int16 value = 0;
      for (UInt32 k = 0; k < count; ++k) {
        if (!DecryptCVT(value, table)) return false;
        PutBE16(out, static_cast<UInt16>(value));
      }
    } else if (e.tag == Tag("glyf")) {
      for (UInt32 g = 0; g < num_glyphs; ++g) {
        if (!DecodeGlyph(out, table, push, code)) return false;
        // An even length lets the short loca form store half offsets without loss.
        if (out.size() % 2) out.push_back(0);
        if (out.size() > kMaxFontSize) return false;
        glyph_ends.push_back(static_cast<UInt32>(out.size() - start));
      }
    } else if (e.tag == Tag("loca")) {
      // Rebuilt from glyph_ends and not from the stored bytes, so glyf has to come earlier in the
      // directory. Glyphs ending at 10 and 24 give 0, 5, 12 in the short form and 0, 10, 24 in the
      // long one.
      if (index_to_loc == 0) {
        PutBE16(out, 0);
        for (UInt32 end : glyph_ends) {
          // Short offsets hold half the byte offset; a glyf past 128 KiB
          // cannot be addressed and would alias earlier glyphs.
          if (end / 2 > 0xFFFF) return false;
          PutBE16(out, end / 2);
        }
      } else if (index_to_loc == 1) {
        PutBE32(out, 0);
        for (UInt32 end : glyph_ends) PutBE32(out, end);
      } else {
        return false;
      }
    } else {
      if (e.tag == Tag("head")) {
        head_at = start;
        have_head = e.length >= 12;
      }
      out.insert(out.end(), table.data, table.data + e.length);
    }
    if (out.size() > kMaxFontSize) return false;
    // Taken before padding, because the directory records the unpadded length.
    size_t length = out.size() - start;
    UInt32 checksum = length ? CalcTableChecksum(out.data() + start, length) : 0;
    Pad4(out);
    UChar* dir = out.data() + 12 + 16 * static_cast<size_t>(i);
    SetBE32(out, static_cast<size_t>(dir - out.data()) + 4, checksum);
    SetBE32(out, static_cast<size_t>(dir - out.data()) + 8, static_cast<UInt32>(start));
    SetBE32(out, static_cast<size_t>(dir - out.data()) + 12, static_cast<UInt32>(length));
  }
  if (have_head) {
    // By now the directory entries are final. The adjustment field is still 0 and lies on a 4-byte
    // boundary, so writing 0xB1B0AFBA - sum there makes the whole font add up to 0xB1B0AFBA, the
    // total OpenType prescribes.
    UInt32 sum = CalcTableChecksum(out.data(), out.size());
    SetBE32(out, head_at + 8, 0xB1B0AFBAu - sum);
  }
  return true;
}

}  // namespace Filters
}  // namespace kyv
