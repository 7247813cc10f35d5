// Rebuilds TrueType glyph records from the compact glyf table of MicroType
// Express: triplet-coded points, delta-coded contour ends, and instructions
// split into a push-value stream and a code stream.
#include <array>
#include <vector>

#include "Filters/EmbeddedOpenTypeDecode.h"
#include "Filters/detail/CodecWarning.h"

namespace kyv {
namespace Filters {

namespace {

// The packing of one kind of point. byte_count includes the flag byte, so byte_count - 1 data
// bytes follow in the glyph stream; their top x_bits hold the x magnitude and the next y_bits the
// y magnitude, to which the deltas are added before the sign is applied.
struct Triplet {
  UInt8 byte_count, x_bits, y_bits;
  UInt16 delta_x, delta_y;
  Int8 x_sign, y_sign;  // -1, +1, or 0 for an axis that does not move
};

// Builds the table indexed by the low seven bits of a point's flag byte. The groups must fill all
// 128 places in this order, because the index alone selects the packing.
std::array<Triplet, 128> MakeTriplets() {
  std::array<Triplet, 128> t{};
  // Bit 0 of j gives the sign of x and bit 1 the sign of y, a set bit meaning positive: j % 4 == 1
  // is +x, -y.
  auto signs = [](int j, Int8& xs, Int8& ys) {
    xs = (j % 4) & 1 ? 1 : -1;
    ys = (j % 4) & 2 ? 1 : -1;
  };
  // Moves along y only. Index 3 has delta_y 256 and a positive sign, so a data byte of 10 gives dy
  // = 266.
  for (int j = 0; j < 10; ++j)
    t[j] = {2, 0, 8, 0, static_cast<UInt16>(256 * (j / 2)), 0, static_cast<Int8>(j % 2 ? 1 : -1)};
  for (int j = 0; j < 10; ++j)
    t[10 + j] = {2, 8, 0, static_cast<UInt16>(256 * (j / 2)), 0, static_cast<Int8>(j % 2 ? 1 : -1),
                 0};
  // One data byte shared by both axes, four bits each. Index 57 is j = 37, with deltas 33 and 17
  // and signs +x, -y; the byte 0x5A then gives dx = 33 + 5 = 38 and dy = -(17 + 10) = -27.
  for (int j = 0; j < 64; ++j) {
    Triplet& e = t[20 + j];
    e = {2, 4, 4, static_cast<UInt16>(1 + 16 * (j / 16)),
         static_cast<UInt16>(1 + 16 * ((j / 4) % 4)), 0, 0};
    signs(j, e.x_sign, e.y_sign);
  }
  for (int j = 0; j < 36; ++j) {
    Triplet& e = t[84 + j];
    e = {3, 8, 8, static_cast<UInt16>(1 + 256 * (j / 12)),
         static_cast<UInt16>(1 + 256 * ((j / 4) % 3)), 0, 0};
    signs(j, e.x_sign, e.y_sign);
  }
  // Here the magnitudes are wide enough to need no added delta: two 12-bit values in three bytes,
  // or two 16-bit values in four.
  for (int j = 0; j < 4; ++j) {
    t[120 + j] = {4, 12, 12, 0, 0, 0, 0};
    signs(j, t[120 + j].x_sign, t[120 + j].y_sign);
    t[124 + j] = {5, 16, 16, 0, 0, 0, 0};
    signs(j, t[124 + j].x_sign, t[124 + j].y_sign);
  }
  return t;
}

const std::array<Triplet, 128>& Triplets() {
  static const std::array<Triplet, 128> table = MakeTriplets();
  return table;
}

void PutBE16(std::vector<UChar>& out, UInt32 v) {
  out.push_back(static_cast<UChar>(v >> 8));
  out.push_back(static_cast<UChar>(v));
}

bool Copy(std::vector<UChar>& out, MTXCursor& c, size_t n) {
  const UChar* p;
  if (!c.ReadBytes(n, p)) return false;
  out.insert(out.end(), p, p + n);
  return true;
}

// The instructions of a glyph: pushes rebuilt from the push stream, then
// codeSize bytes of the code stream.
bool ReadInstructions(MTXCursor& glyphs, MTXCursor& push, MTXCursor& code,
                      std::vector<UChar>& instructions) {
  // Only the two counts lie in the glyph stream; the values and the code come from the other two
  // cursors. Each cursor is left where this glyph's share ends, so glyphs must be decoded in
  // stream order.
  UInt16 push_count, code_size;
  if (!EmbeddedOpenTypeDecode::Read255UShort(glyphs, push_count)) return false;
  if (push_count != 0) {
    std::vector<Int16> values;
    if (!EmbeddedOpenTypeDecode::DecodeHopCodes(values, push, push_count)) return false;
    EmbeddedOpenTypeDecode::BuildPushInstructions(instructions, values);
  }
  if (!EmbeddedOpenTypeDecode::Read255UShort(glyphs, code_size)) return false;
  return Copy(instructions, code, code_size);
}

// Writes one TrueType push instruction for n values starting at `from`. The caller keeps n at 255
// or less, since the long form stores the count in one byte.
void WritePushRun(std::vector<UChar>& out, const std::vector<Int16>& values, size_t from, size_t n,
                  bool words) {
  // The caller also flushes before its first run has any values, and that must write nothing.
  if (n == 0) return;
  // Up to eight values fit the short opcodes, which carry the count in their low three bits (PUSHB
  // from 0xB0, PUSHW from 0xB8); more need NPUSHB or NPUSHW with a count byte.
  if (n <= 8) {
    out.push_back(static_cast<UChar>((words ? 0xB8 : 0xB0) + (n - 1)));
  } else {
    out.push_back(words ? 0x41 : 0x40);
    out.push_back(static_cast<UChar>(n));
  }
  for (size_t i = from; i < from + n; ++i) {
    if (words)
      PutBE16(out, static_cast<UInt16>(values[i]));
    else
      out.push_back(static_cast<UChar>(values[i]));
  }
}

// Reads everything the glyph needs before writing to `out`, so a failed read leaves `out` as it
// was. With compute_box the box is worked out from the points, otherwise the caller's box is
// written.
bool DecodeSimpleGlyph(std::vector<UChar>& out, MTXCursor& glyphs, MTXCursor& push,
                       MTXCursor& code, Int16 contours, bool compute_box, Int16 box[4]) {
  // A glyph without contours succeeds with no bytes written, not even a header.
  if (contours == 0) return true;
  if (contours < 0) return false;
  std::vector<UInt16> end_points(static_cast<size_t>(contours));
  UInt16 last = 0;
  // The first end point is absolute and the later ones are distances from the one before: 3, 4
  // gives end points 3 and 7, hence 8 points.
  for (Int32 i = 0; i < contours; ++i) {
    UInt16 v;
    if (!EmbeddedOpenTypeDecode::Read255UShort(glyphs, v)) return false;
    last = static_cast<UInt16>(i == 0 ? v : last + v);
    end_points[static_cast<size_t>(i)] = last;
  }
  size_t num_points = static_cast<size_t>(last) + 1;
  const UChar* point_flags;
  if (!glyphs.ReadBytes(num_points, point_flags)) return false;

  std::vector<Int32> dxs(num_points), dys(num_points);
  std::vector<UChar> flags(num_points);
  Int16 x = 0, y = 0;
  Int16 x_min = 0x7FFF, y_min = 0x7FFF, x_max = -32768, y_max = -32768;
  // All flag bytes come first, then the data bytes of the points in the same order, so the two are
  // read from separate places.
  for (size_t i = 0; i < num_points; ++i) {
    const Triplet& t = Triplets()[point_flags[i] & 0x7F];
    const UChar* p;
    if (!glyphs.ReadBytes(t.byte_count - 1u, p)) return false;
    UInt32 v = 0;
    for (int k = 0; k < t.byte_count - 1; ++k) v = (v << 8) | p[k];
    // The fields are taken from the top of v down. An axis with zero bits gets an empty mask and
    // so contributes only its delta, which is 0.
    int bits = 8 * (t.byte_count - 1);
    Int32 dx = static_cast<Int32>((v >> (bits - t.x_bits)) & ((1u << t.x_bits) - 1)) + t.delta_x;
    Int32 dy = static_cast<Int32>((v >> (bits - t.x_bits - t.y_bits)) & ((1u << t.y_bits) - 1)) +
               t.delta_y;
    if (t.x_sign < 0) dx = -dx;
    if (t.y_sign < 0) dy = -dy;
    x = static_cast<Int16>(x + dx);
    y = static_cast<Int16>(y + dy);
    dxs[i] = dx;
    dys[i] = dy;
    if (compute_box) {
      x_min = std::min(x_min, x), x_max = std::max(x_max, x);
      y_min = std::min(y_min, y), y_max = std::max(y_max, y);
    }
    // The stream's top bit marks an off-curve point, while TrueType's bit 0 marks an on-curve one,
    // hence the inversion.
    UChar f = (point_flags[i] & 0x80) ? 0 : 1;
    // For a one-byte x, bit 0x02 is set and 0x10 means positive; without 0x02, 0x10 means that x
    // is unchanged and has no bytes. A larger move sets neither bit and takes two bytes. Bits 0x04
    // and 0x20 do the same for y.
    if (dx == 0)
      f |= 0x10;
    else if (dx >= -255 && dx <= -1)
      f |= 0x02;
    else if (dx >= 1 && dx <= 255)
      f |= 0x12;
    if (dy == 0)
      f |= 0x20;
    else if (dy >= -255 && dy <= -1)
      f |= 0x04;
    else if (dy >= 1 && dy <= 255)
      f |= 0x24;
    flags[i] = f;
  }
  std::vector<UChar> instructions;
  if (!ReadInstructions(glyphs, push, code, instructions)) return false;
  // The glyph record stores the instruction length in 16 bits.
  if (instructions.size() > 0xFFFF) return false;

  PutBE16(out, static_cast<UInt16>(contours));
  if (compute_box) {
    box[0] = x_min, box[1] = y_min, box[2] = x_max, box[3] = y_max;
  }
  for (int k = 0; k < 4; ++k) PutBE16(out, static_cast<UInt16>(box[k]));
  for (UInt16 e : end_points) PutBE16(out, e);
  PutBE16(out, static_cast<UInt16>(instructions.size()));
  out.insert(out.end(), instructions.begin(), instructions.end());
  // Equal flags are packed as one flag with the repeat bit 0x08 and a count of further copies:
  // four flags of 0x37 become 0x3F, 3. The comparison uses `flags`, which never has the repeat bit
  // set. While repeat_open holds, the last byte of `out` is that count.
  size_t last_flag_at = 0;
  bool repeat_open = false;
  for (size_t i = 0; i < num_points; ++i) {
    if (i > 0 && flags[i] == flags[i - 1]) {
      if (!repeat_open) {
        out[last_flag_at] |= 0x08;
        out.push_back(1);
        repeat_open = true;
      } else if (out.back() < 255) {
        ++out.back();
      } else {
        // The count byte is full, so the flag is written afresh and can open a new repeat.
        last_flag_at = out.size();
        out.push_back(flags[i]);
        repeat_open = false;
      }
    } else {
      last_flag_at = out.size();
      out.push_back(flags[i]);
      repeat_open = false;
    }
  }
  // TrueType stores all x moves before all y moves. Sizes must match the flag bits chosen above:
  // nothing for 0, a magnitude byte up to 255, else a signed word, so -300 becomes 0xFED4.
  for (const std::vector<Int32>* deltas : {&dxs, &dys}) {
    for (Int32 d : *deltas) {
      if (d == 0) continue;
      if (d >= -255 && d <= 255)
        out.push_back(static_cast<UChar>(d < 0 ? -d : d));
      else
        PutBE16(out, static_cast<UInt16>(d));
    }
  }
  return true;
}

// Copies the component records through as they are read, so `out` may hold part of a glyph when
// this fails.
bool DecodeCompositeGlyph(std::vector<UChar>& out, MTXCursor& glyphs, MTXCursor& push,
                          MTXCursor& code, const Int16 box[4]) {
  PutBE16(out, 0xFFFF);
  for (int k = 0; k < 4; ++k) PutBE16(out, static_cast<UInt16>(box[k]));
  UInt16 flags;
  do {
    UInt16 index;
    if (!glyphs.ReadU16(flags) || !glyphs.ReadU16(index)) return false;
    PutBE16(out, flags);
    PutBE16(out, index);
    if (!Copy(out, glyphs, (flags & 0x0001) ? 4 : 2)) return false;
    // Bytes of the component's transform: a full 2x2 matrix, separate x and y scales, a single
    // scale, or none.
    size_t transform = (flags & 0x0080) ? 8 : (flags & 0x0040) ? 4 : (flags & 0x0008) ? 2 : 0;
    if (!Copy(out, glyphs, transform)) return false;
  } while (flags & 0x0020);
  // `flags` still holds the last component's flags, and those decide whether instructions follow.
  if (flags & 0x0100) {
    std::vector<UChar> instructions;
    if (!ReadInstructions(glyphs, push, code, instructions)) return false;
    if (instructions.size() > 0xFFFF) return false;
    PutBE16(out, static_cast<UInt16>(instructions.size()));
    out.insert(out.end(), instructions.begin(), instructions.end());
  }
  return true;
}

}  // namespace

// Values below 253 take one byte. 255 and 254 add a byte to 253 or 506, so 255, 10 is 263; 253
// announces a full 16-bit value.
bool EmbeddedOpenTypeDecode::Read255UShort(MTXCursor& c, UInt16& v) {
  UInt8 code, b;
  if (!c.ReadU8(code)) return false;
  if (code == 253) return c.ReadU16(v);
  if (code == 255 || code == 254) {
    if (!c.ReadU8(b)) return false;
    v = static_cast<UInt16>(b + (code == 255 ? 253 : 506));
    return true;
  }
  v = code;
  return true;
}

// The signed form: a leading 250 negates what follows, and 255 or 254 add a byte to 250 or 500. So
// 250, 255, 4 is -254.
bool EmbeddedOpenTypeDecode::Read255Short(MTXCursor& c, Int16& v) {
  UInt8 code, b;
  if (!c.ReadU8(code)) return false;
  if (code == 253) {
    UInt16 w;
    if (!c.ReadU16(w)) return false;
    v = static_cast<Int16>(w);
    return true;
  }
  bool negative = false;
  if (code == 250) {
    negative = true;
    if (!c.ReadU8(code)) return false;
  }
  Int32 magnitude;
  if (code == 255 || code == 254) {
    if (!c.ReadU8(b)) return false;
    magnitude = b + (code == 255 ? 250 : 500);
  } else {
    magnitude = code;
  }
  v = static_cast<Int16>(negative ? -magnitude : magnitude);
  return true;
}

bool EmbeddedOpenTypeDecode::DecodeHopCodes(std::vector<Int16>& values, MTXCursor& push,
                                            UInt32 count) {
  values.clear();
  while (values.size() < count) {
    UInt8 c;
    if (!push.ReadU8(c)) return false;
    size_t remaining = count - values.size();
    // Hop codes repeat the value two places back around new ones. After 5, 9, code 251 with 7
    // appends 5, 7, 5; code 252 with 7 and 8 appends 5, 7, 5, 8, 5. They need two earlier values
    // and must not run past `count`.
    if (c == 251 || c == 252) {
      size_t need = c == 251 ? 3 : 5;
      if (remaining < need || values.size() < 2) {
        KYV_CODEC_WARNING("kyv::Filters::EmbeddedOpenTypeDecode::DecodeHopCodes", "false",
                          "Insufficient data when decoding glyph hop codes");
        return false;
      }
      Int16 a = values[values.size() - 2], b, c2;
      if (!Read255Short(push, b)) return false;
      if (c == 251) {
        values.insert(values.end(), {a, b, a});
      } else {
        if (!Read255Short(push, c2)) return false;
        values.insert(values.end(), {a, b, a, c2, a});
      }
    } else {
      // The byte was no hop code but the start of a plain number, so it is given back and read
      // again.
      push.pos -= 1;
      Int16 v;
      if (!Read255Short(push, v)) return false;
      values.push_back(v);
    }
  }
  return true;
}

void EmbeddedOpenTypeDecode::BuildPushInstructions(std::vector<UChar>& out,
                                                   const std::vector<Int16>& values) {
  // Byte pushes are zero-extended, so a negative value needs a word; the unsigned cast puts it
  // above 255.
  auto needs_word = [](Int16 v) { return static_cast<UInt16>(v) > 255; };
  bool run_words = false;
  size_t run_start = 0, run_len = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    bool words = needs_word(values[i]);
    // A byte value between word values is cheaper kept in the word run.
    if (!words && run_words && run_len > 0 &&
        (i + 1 == values.size() || needs_word(values[i + 1])))
      words = true;
    // A run ends when the width changes or the count byte is full. The values 300, 5, 400 stay one
    // word run, 0xBA and six bytes, one byte less than three separate pushes.
    if (words != run_words || run_len == 255) {
      WritePushRun(out, values, run_start, run_len, run_words);
      run_start = i;
      run_len = 0;
      run_words = words;
    }
    ++run_len;
  }
  WritePushRun(out, values, run_start, run_len, run_words);
}

bool EmbeddedOpenTypeDecode::DecodeGlyph(std::vector<UChar>& out, MTXCursor& glyphs,
                                         MTXCursor& push, MTXCursor& code) {
  UInt16 raw;
  if (!glyphs.ReadU16(raw)) return false;
  Int16 contours = static_cast<Int16>(raw);
  Int16 box[4] = {0, 0, 0, 0};
  auto read_box = [&]() {
    for (Int16& b : box) {
      UInt16 v;
      if (!glyphs.ReadU16(v)) return false;
      b = static_cast<Int16>(v);
    }
    return true;
  };
  // Any negative count means a composite glyph, whose box is always stored.
  if (contours < 0) {
    return read_box() && DecodeCompositeGlyph(out, glyphs, push, code, box);
  }
  // 0x7FFF is an escape, not a count: the real count and an explicit box follow. Other simple
  // glyphs have their box computed.
  if (contours == 0x7FFF) {
    if (!glyphs.ReadU16(raw)) return false;
    contours = static_cast<Int16>(raw);
    return read_box() && DecodeSimpleGlyph(out, glyphs, push, code, contours, false, box);
  }
  return DecodeSimpleGlyph(out, glyphs, push, code, contours, true, box);
}

}  // namespace Filters
}  // namespace kyv
