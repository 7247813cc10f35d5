/*
 * Collects glyphs as charstrings in one growing buffer, then wraps them in the header,
 * dictionaries and indexes of a CFF program. The Top DICT holds offsets of tables that come after
 * it, so WriteProgram repeats WritePass, feeding the positions one pass measured into the next.
 * Scale and rounding must be set before glyphs are added, because each outline is encoded at once.
 * Names must be registered through AddString before a pass looks up their SIDs. The finished
 * program sits in a member buffer that Reset leaves alone, which keeps the returned pointer
 * usable.
 */
#include "PDF/Font/FontGenerator.h"

#include <algorithm>

#include "PDF/Font/CFFEncoding.h"

namespace kyv {
namespace SDF {
namespace {

// Minima start at this value and maxima at its negative, so a box without points is inverted;
// WritePass tests for that.
constexpr double kNoBound = 99999999.0;
constexpr int kMaxPasses = 5;

void Put16(std::vector<UInt8>& out, UInt32 v) {
  out.push_back(static_cast<UInt8>(v >> 8));
  out.push_back(static_cast<UInt8>(v));
}

void Put32(std::vector<UInt8>& out, UInt32 v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<UInt8>(v >> shift));
}

void Op(std::vector<UInt8>& out, UInt8 op) { out.push_back(op); }

void Op2(std::vector<UInt8>& out, UInt8 op) {
  out.push_back(12);
  out.push_back(op);
}

// A blue-zone list: the first value, then the differences between
// neighbours.
void Deltas(std::vector<UInt8>& out, std::initializer_list<double> values) {
  // Starting from 0 leaves the first value as it is: -16, 0, 424, 438 are written as -16, 16, 424,
  // 14.
  double last = 0;
  for (double v : values) {
    CFFWriteDictNumber(out, v - last);
    last = v;
  }
}

// An INDEX of one item with 4-byte offsets.
void SingleItemIndex(std::vector<UInt8>& out, const std::vector<UInt8>& item) {
  CFFWriteIndexHeader(out, 1, 4);
  // INDEX offsets count from 1, so an item of 20 bytes ends at 21.
  Put32(out, static_cast<UInt32>(item.size()) + 1);
  out.insert(out.end(), item.begin(), item.end());
}

}  // namespace

FontGenerator::FontGenerator() {
  Reset();
  m_charstrings.reserve(16000);
  m_program.reserve(32000);
}

void FontGenerator::Reset() {
  m_glyph_count = 0;
  m_bbox[0] = m_bbox[1] = m_last_box[0] = m_last_box[1] = kNoBound;
  m_bbox[2] = m_bbox[3] = m_last_box[2] = m_last_box[3] = -kNoBound;
  m_strings.clear();
  m_string_list.clear();
  m_charstrings.clear();
  m_glyph_ends.clear();
}

UInt16 FontGenerator::AddString(const std::string& text) {
  auto found = m_strings.find(text);
  if (found != m_strings.end()) return found->second;
  // SIDs 0 to 390 belong to the standard strings of CFF. The position in m_string_list must match
  // the SID, since the String INDEX is written in list order.
  const UInt16 sid = static_cast<UInt16>(391 + m_string_list.size());
  m_strings.emplace(text, sid);
  m_string_list.push_back(text);
  return sid;
}

void FontGenerator::AddGlyph(double width, const std::vector<double>& points, const std::vector<UInt8>& ops) {
  // The glyph's own box, then the font's: minima and maxima come out the
  // same in any order, and the glyph's box can be kept with its bytes.
  m_last_box[0] = m_last_box[1] = kNoBound;
  m_last_box[2] = m_last_box[3] = -kNoBound;
  // Only the charstring is scaled here. The box stays in outline units and is scaled when FontBBox
  // is written.
  CFFWriteCharstring(m_charstrings, width * m_scale + 0.5, ops, points, m_scale, GetGrid(), m_last_box);
  WidenBox(m_last_box);
  m_glyph_ends.push_back(static_cast<UInt32>(m_charstrings.size()));
  ++m_glyph_count;
}

const UInt8* FontGenerator::LastGlyph(UInt32* size, double box[4]) const {
  // With ends 120 and 200 the last glyph starts at 120 and has 80 bytes; a single glyph starts at
  // 0, and without glyphs the size is 0.
  const UInt32 end = m_glyph_ends.empty() ? 0 : m_glyph_ends.back();
  const UInt32 start = m_glyph_ends.size() < 2 ? 0 : m_glyph_ends[m_glyph_ends.size() - 2];
  *size = end - start;
  for (int i = 0; i < 4; ++i) box[i] = m_last_box[i];
  return m_charstrings.data() + start;
}

void FontGenerator::AddWrittenGlyph(const UInt8* charstring, UInt32 size, const double box[4]) {
  // `charstring` must not point into this generator's own buffer, which may move while it grows.
  m_charstrings.insert(m_charstrings.end(), charstring, charstring + size);
  for (int i = 0; i < 4; ++i) m_last_box[i] = box[i];
  WidenBox(m_last_box);
  m_glyph_ends.push_back(static_cast<UInt32>(m_charstrings.size()));
  ++m_glyph_count;
}

void FontGenerator::WidenBox(const double box[4]) {
  // The inverted box of a glyph without points changes nothing here.
  m_bbox[0] = std::min(m_bbox[0], box[0]);
  m_bbox[1] = std::min(m_bbox[1], box[1]);
  m_bbox[2] = std::max(m_bbox[2], box[2]);
  m_bbox[3] = std::max(m_bbox[3], box[3]);
}

void FontGenerator::WritePass(const Layout& used, Layout& measured, const std::string& font_name,
                              const std::vector<UInt16>& charset) {
  std::vector<UInt8>& out = m_program;
  out.clear();
  // Header.
  for (UInt8 b : {1, 0, 4, 4}) out.push_back(b);
  // Name INDEX.
  SingleItemIndex(out, std::vector<UInt8>(font_name.begin(), font_name.end()));

  // Top DICT INDEX.
  std::vector<UInt8> top;
  // The lookups by at() throw when a string was not registered, so WriteProgram adds all of them
  // first. ROS comes first in the Top DICT because it marks the font as CID-keyed.
  CFFWriteDictNumber(top, m_strings.at("Tovalis"));
  CFFWriteDictNumber(top, m_strings.at("Identity"));
  CFFWriteDictNumber(top, 0);
  Op2(top, 30);  // ROS
  // CIDCount is one more than the highest CID, not the number of glyphs: CIDs 3, 17 and 5 give 18.
  UInt32 cid_count = 0;
  for (UInt16 cid : charset) cid_count = std::max<UInt32>(cid_count, static_cast<UInt32>(cid) + 1);
  CFFWriteDictNumber(top, cid_count);
  Op2(top, 34);  // CIDCount
  const bool empty_box = m_bbox[0] > m_bbox[2] || m_bbox[1] > m_bbox[3];
  for (int i = 0; i < 4; ++i) CFFWriteDictNumber(top, empty_box ? 0.0 : m_bbox[i] * m_scale);
  Op(top, 5);  // FontBBox
  for (double v : {0.001, 0.0, 0.0, 0.001, 0.0, 0.0}) CFFWriteDictNumber(top, v);
  Op2(top, 7);  // FontMatrix
  // Operators 15 and 17 are charset and CharStrings; the escaped 37 and 36 are FDSelect and
  // FDArray. In the first pass these offsets are still 0.
  CFFWriteDictNumber(top, used.charset);
  Op(top, 15);
  CFFWriteDictNumber(top, used.charstrings);
  Op(top, 17);
  CFFWriteDictNumber(top, 5);
  Op2(top, 31);  // CIDFontVersion
  CFFWriteDictNumber(top, used.fdselect);
  Op2(top, 37);
  CFFWriteDictNumber(top, used.fdarray);
  Op2(top, 36);
  SingleItemIndex(out, top);

  // String INDEX.
  Put16(out, static_cast<UInt32>(m_string_list.size()));
  // An empty INDEX is its count alone, without offset size or offsets.
  if (!m_string_list.empty()) {
    out.push_back(4);
    // Strings of 7 and 8 bytes give the offsets 1, 8 and 16.
    UInt32 offset = 1;
    Put32(out, offset);
    for (const std::string& s : m_string_list) {
      offset += static_cast<UInt32>(s.size());
      Put32(out, offset);
    }
    for (const std::string& s : m_string_list) out.insert(out.end(), s.begin(), s.end());
  }
  // Global Subr INDEX: empty.
  Put16(out, 0);

  // charset, format 0.
  measured.charset = static_cast<UInt32>(out.size());
  // No length is stored: readers take it from the glyph count, so `charset` needs one CID for each
  // glyph except glyph 0.
  out.push_back(0);
  for (UInt16 cid : charset) Put16(out, cid);

  // FDSelect, format 3: every glyph uses Font DICT 0.
  measured.fdselect = static_cast<UInt32>(out.size());
  out.push_back(3);
  // One range starting at glyph 0; the glyph count after it is the sentinel that closes the range.
  Put16(out, 1);
  Put16(out, 0);
  out.push_back(0);
  Put16(out, m_glyph_count);

  // CharStrings INDEX.
  measured.charstrings = static_cast<UInt32>(out.size());
  Put16(out, m_glyph_count);
  if (m_glyph_count > 0) {
    out.push_back(4);
    Put32(out, 1);
    for (UInt32 end : m_glyph_ends) Put32(out, end + 1);
    out.insert(out.end(), m_charstrings.begin(), m_charstrings.end());
  }

  // Font DICT INDEX.
  measured.fdarray = static_cast<UInt32>(out.size());
  std::vector<UInt8> font_dict;
  // The identity matrix, because the Top DICT already scales by 0.001.
  for (double v : {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}) CFFWriteDictNumber(font_dict, v);
  Op2(font_dict, 7);
  CFFWriteDictNumber(font_dict, m_strings.at(font_name));
  Op2(font_dict, 38);  // FontName
  CFFWriteDictNumber(font_dict, used.private_size);
  CFFWriteDictNumber(font_dict, used.private_offset);
  Op(font_dict, 18);  // Private
  SingleItemIndex(out, font_dict);

  // Private DICT.
  measured.private_offset = static_cast<UInt32>(out.size());
  Deltas(out, {-16, 0, 424, 438, 656, 670, 676, 692, 738, 746});
  Op(out, 6);  // BlueValues
  Deltas(out, {-244, -244, 260, 266, 400, 400});
  Op(out, 7);  // OtherBlues
  Deltas(out, {-16, 0, 416, 428, 646, 658, 676, 692, 732, 742});
  Op(out, 8);  // FamilyBlues
  Deltas(out, {-242, -242, 256, 263, 394, 394});
  Op(out, 9);  // FamilyOtherBlues
  CFFWriteDictNumber(out, 36);
  Op(out, 10);  // StdHW
  CFFWriteDictNumber(out, 136);
  Op(out, 11);  // StdVW
  // Measured before the two zero bytes, which are not part of the dictionary.
  measured.private_size = static_cast<UInt32>(out.size()) - measured.private_offset;
  out.push_back(0);
  out.push_back(0);
}

const UInt8* FontGenerator::WriteProgram(UInt32* size, const char* font_name, const char* second_name,
                                         const std::vector<UInt16>& charset) {
  if (size != nullptr) *size = 0;
  const std::string name = font_name != nullptr ? font_name : "";
  AddString(name);
  AddString(second_name != nullptr ? second_name : "");
  AddString("Tovalis");
  AddString("Identity");
  // Offsets are those the pass before measured; their encoded sizes move
  // what follows, so the layout is repeated until it holds still.
  Layout used, measured;
  // The first pass cannot match, since its offsets are 0 and the charset lies behind the header;
  // success takes at least two passes.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    WritePass(used, measured, name, charset);
    if (measured == used) {
      if (size != nullptr) *size = static_cast<UInt32>(m_program.size());
      Reset();
      return m_program.data();
    }
    used = measured;
  }
  return nullptr;
}

}  // namespace SDF
}  // namespace kyv
