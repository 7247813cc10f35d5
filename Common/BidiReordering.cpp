/*
 * Puts ICU's bidirectional algorithm to work for line layout and for reordering whole texts.
 * BidiConverter sends each direction segment through Prepare, which builds the text ICU sees, and
 * then through CalculateAndAppendVisualRuns, which maps ICU's runs back to the caller's offsets.
 * The two share the text, the prefix length and the space runs of the segment, so they must run in
 * that order. The embedding stack outlives a call, whereas the runs are cleared at its start. The
 * free functions keep no state between calls.
 */
#include "Common/BidiReordering.h"

#include <unicode/uchar.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>

#include <algorithm>

namespace kyv {
namespace ICU {

namespace {
const char* const kBidiFile = "icu/BIDIwrap";
}

class BidiConverter::BidiConverterImpl {
public:
  ~BidiConverterImpl() {
    if (bidi != nullptr) ubidi_close(bidi);
  }

  // Builds text from the embeddings still open before this segment, followed by the segment itself
  // with each run of spaces cut to one. The prefix is fixed before the loop changes the stack, so
  // an embedding opened here becomes part of the prefix only for the next segment.
  void Prepare(const Unicode* units, Int32 length) {
    text.clear();
    text.reserve(static_cast<size_t>(length) + embeddings.size());
    for (UInt16 e : embeddings) text.push_back(static_cast<char16_t>(e));
    prefixLength = static_cast<UInt32>(embeddings.size());
    spaceRuns.clear();
    bool previous_space = false;
    for (Int32 i = 0; i < length; ++i) {
      const char16_t u = units[i];
      // A PDF closes the innermost open embedding and is ignored by the stack when none is open.
      // Either way the character itself still goes into text.
      if (u == 0x202C && !embeddings.empty()) {
        embeddings.pop_back();
      } else if (u == 0x202A || u == 0x202B || u == 0x202D || u == 0x202E) {
        embeddings.push_back(u);
      }
      // Both codes count as spaces and may mix in one run; the first of them stands for the whole
      // run.
      const bool space = u == 0x0020 || u == 0xF020;
      if (space && previous_space) {
        ++spaceRuns.back().second;
      } else {
        // A lone space is recorded too. Its length of 1 adds nothing when the offsets are mapped
        // back.
        if (space) spaceRuns.emplace_back(i, 1);
        text.push_back(u);
      }
      previous_space = space;
    }
  }

  // Maps each run in three steps: take off the prefix, put the dropped spaces back, add base. For
  // "a", three spaces and "b", ICU sees three units and reports a run of length 3; the space run
  // (1, 3) adds 2, which gives the caller's length of 5.
  void CalculateAndAppendVisualRuns(Int32 base, bool rightToLeft) {
    UErrorCode error_code = U_ZERO_ERROR;
    ubidi_setPara(bidi, reinterpret_cast<const ::UChar*>(text.data()), static_cast<int32_t>(text.size()),
                  rightToLeft ? 1 : 0, nullptr, &error_code);
    if (U_FAILURE(error_code)) {
      throw ICUException("U_FAILURE(error_code) == 0", 779, kBidiFile,
                         "kyv::ICU::BidiConverter::BidiConverterImpl::CalculateAndAppendVisualRuns",
                         u_errorName(error_code), error_code);
    }
    const int32_t n = ubidi_countRuns(bidi, &error_code);
    for (int32_t i = 0; i < n; ++i) {
      int32_t start = 0, len = 0;
      const UBiDiDirection dir = ubidi_getVisualRun(bidi, i, &start, &len);
      // A run that begins in the prefix loses the prefix's share: with a prefix of 2, a run at 0
      // of length 5 becomes one at 0 of length 3. A run wholly inside the prefix ends up with
      // length 0.
      if (static_cast<UInt32>(start) < prefixLength) {
        const int32_t cut = static_cast<int32_t>(prefixLength) - start;
        len = len > cut ? len - cut : 0;
        start = 0;
      } else {
        start -= static_cast<int32_t>(prefixLength);
      }
      // The space runs ascend and use offsets of the uncut segment. As start and len grow step by
      // step to that same scale, each comparison is valid only in this order.
      for (const auto& run : spaceRuns) {
        if (run.first < start) {
          start += run.second - 1;
        } else if (run.first >= start + len) {
          break;
        } else {
          len += run.second - 1;
        }
      }
      const VisualRun v{base + start, len, dir == UBIDI_RTL};
      // Left-to-right runs that touch in the caller's text become one, also across segments.
      // Right-to-left runs stay apart, because joining them this way would swap their places on
      // screen.
      if (!runs.empty() && !runs.back().rightToLeft && !v.rightToLeft &&
          runs.back().offset + runs.back().length == v.offset) {
        runs.back().length += len;
      } else {
        runs.push_back(v);
      }
    }
  }

  UBiDi* bidi = nullptr;
  std::u16string text;
  // Offset within the segment and length of each run of spaces, ascending.
  std::vector<std::pair<Int32, Int32>> spaceRuns;
  std::vector<VisualRun> runs;
  UInt32 prefixLength = 0;
  // Embedding characters still open, outermost first; carried from segment to segment and from
  // call to call.
  std::vector<UInt16> embeddings;
};

BidiConverter::BidiConverter() : m_impl(std::make_unique<BidiConverterImpl>()) {}
BidiConverter::~BidiConverter() = default;

void BidiConverter::CalculateVisualRuns(const UString& text, const DirectionSegments& segments,
                                        bool reverse) {
  BidiConverterImpl& impl = *m_impl;
  impl.runs.clear();
  if (impl.bidi == nullptr) impl.bidi = ubidi_open();
  const Int32 total = static_cast<Int32>(text.GetLength());
  const size_t n = segments.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t s = reverse ? n - 1 - k : k;
    // Offsets are clamped to the text and an end never lies before its start, so a segment can be
    // empty but not negative. The end comes from the logically next segment even when reverse
    // walks them backwards: offsets 0 and 4 in a text of 10 units give 0 to 4 and 4 to 10.
    const Int32 start = std::clamp(segments[s].second, 0, total);
    const Int32 end = s + 1 < n ? std::clamp(segments[s + 1].second, start, total) : total;
    impl.Prepare(text.GetBuffer() + start, end - start);
    impl.CalculateAndAppendVisualRuns(start, segments[s].first != 0);
  }
}

UInt32 BidiConverter::GetRunCount() const { return static_cast<UInt32>(m_impl->runs.size()); }
// The index must be below GetRunCount().
VisualRun BidiConverter::GetRun(UInt32 index) const { return m_impl->runs[index]; }

// The pointer leads into the converter's own stack and holds only until the stack is next changed.
std::pair<const UInt16*, UInt32> BidiConverter::GetEmbeddingState() const {
  const auto& e = m_impl->embeddings;
  return {e.empty() ? nullptr : e.data(), static_cast<UInt32>(e.size())};
}

void BidiConverter::SetEmbeddingState(const UInt16* units, UInt32 count) {
  m_impl->embeddings.assign(units, units + (units == nullptr ? 0 : count));
}

UString LogicalToVisual(const UString& text, UInt8 paragraphLevel, bool reverse) {
  const UInt32 length = text.GetLength();
  if (length == 0) return UString();
  std::u16string work(text.GetBuffer(), length);
  UBiDi* bidi = ubidi_open();
  if (bidi == nullptr) {
    throw Common::Exception("bidi != NULL", 311, kBidiFile, "kyv::ICU::LogicalToVisual",
                            "ubidi_open failed", 0);
  }
  // Closes the ICU object on every way out, including the exceptions thrown by fail.
  struct Closer {
    UBiDi* b;
    ~Closer() { ubidi_close(b); }
  } closer{bidi};
  const uint16_t options = UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS | (reverse ? UBIDI_OUTPUT_REVERSE : 0);
  auto fail = [](int line, UErrorCode code) {
    throw Common::Exception("U_FAILURE(error_code) == 0", line, kBidiFile, "kyv::ICU::LogicalToVisual",
                            u_errorName(code), code);
  };
  std::u16string result;
  result.reserve(length);
  std::vector<::UChar> reordered, shaped;
  UInt32 start = 0;
  // The bound includes length so that a text ending in a break gets one last, empty line, which
  // leaves the loop through has_break.
  while (start <= length) {
    UInt32 end = start;
    while (end < length && work[end] != 0x0A && work[end] != 0x0C && work[end] != 0x0D) ++end;
    const UInt32 line_len = end - start;
    const bool has_break = end < length;
    if (line_len > 0) {
      UErrorCode error_code = U_ZERO_ERROR;
      ubidi_setReorderingMode(bidi, UBIDI_REORDER_DEFAULT);
      ubidi_setPara(bidi, reinterpret_cast<const ::UChar*>(work.data() + start), static_cast<int32_t>(line_len),
                    paragraphLevel, nullptr, &error_code);
      if (U_FAILURE(error_code)) fail(357, error_code);
      // No marks are inserted, so the reordered line is never longer than its source.
      reordered.assign(line_len, 0);
      const int32_t l = ubidi_writeReordered(bidi, reordered.data(), static_cast<int32_t>(line_len),
                                             options, &error_code);
      if (U_FAILURE(error_code)) fail(361, error_code);
      // The extra unit keeps the buffer from being empty when the line held nothing but
      // directional controls.
      shaped.assign(static_cast<size_t>(l) + 1, 0);
      // The letters already stand in visual order, and ICU must be told so to join them with the
      // right neighbours.
      const int32_t j = u_shapeArabic(reordered.data(), l, shaped.data(), l,
                                      U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_VISUAL_LTR,
                                      &error_code);
      if (U_FAILURE(error_code)) fail(365, error_code);
      for (int32_t k = 0; k < j; ++k) {
        const ::UChar u = shaped[k];
        // The halving folds two neighbouring codes into one sign: 0xFE76 and 0xFE77 both give
        // 0x064B + 3 = 0x064E.
        if (u >= 0xFE70 && u <= 0xFE7F) {
          // Shaped vowel signs go back to their nominal combining forms.
          if (k + 1 < j && shaped[k + 1] != 0xFE76) result.push_back(static_cast<char16_t>(0x064B + (u - 0xFE70) / 2));
          continue;
        }
        result.push_back(static_cast<char16_t>(u));
      }
    }
    if (has_break) result.push_back(work[end]);
    if (!has_break) break;
    start = end + 1;
  }
  return UString(result);
}

Int32 GetStrongDirection(UInt32 codePoint) {
  switch (u_charDirection(static_cast<UChar32>(codePoint))) {
    case U_LEFT_TO_RIGHT:
    // European digits are only weakly directional in Unicode but count as left-to-right here;
    // digits of the Arabic number class fall to the default.
    case U_EUROPEAN_NUMBER:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_LEFT_TO_RIGHT_ISOLATE:
      return 0;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
      return 1;
    default:
      return 2;
  }
}

std::vector<UInt8> ResolveLevels(const char16_t* units, UInt32 count, UInt8 paragraphLevel) {
  std::vector<UInt8> levels(count, paragraphLevel);
  if (count == 0) return levels;
  UBiDi* bidi = ubidi_open();
  if (bidi == nullptr) throw ICUException("bidi", __LINE__, __FILE__, KYV_FUNCTION, "ubidi_open failed", 0);
  struct Closer {
    UBiDi* b;
    ~Closer() { ubidi_close(b); }
  } closer{bidi};
  UErrorCode error = U_ZERO_ERROR;
  ubidi_setPara(bidi, reinterpret_cast<const ::UChar*>(units), static_cast<int32_t>(count),
                static_cast<UBiDiLevel>(paragraphLevel & 1), nullptr, &error);
  // The level array belongs to the ICU object, so it has to be copied out before closer runs.
  const UBiDiLevel* resolved = U_SUCCESS(error) ? ubidi_getLevels(bidi, &error) : nullptr;
  if (U_FAILURE(error) || resolved == nullptr)
    throw ICUException("U_SUCCESS(error)", __LINE__, __FILE__, KYV_FUNCTION, u_errorName(error), error);
  for (UInt32 i = 0; i < count; ++i) levels[i] = resolved[i];
  return levels;
}

// Levels 0, 1, 1, 0 give the order 0, 2, 1, 3: the two right-to-left runs change places.
std::vector<Int32> VisualOrder(const std::vector<UInt8>& levels) {
  std::vector<Int32> order(levels.size());
  if (levels.empty()) return order;
  std::vector<UBiDiLevel> clamped(levels.size());
  // ICU does not fill the order when a level exceeds what it accepts.
  for (size_t i = 0; i < levels.size(); ++i) clamped[i] = static_cast<UBiDiLevel>(std::min<UInt8>(levels[i], 125));
  ubidi_reorderVisual(clamped.data(), static_cast<int32_t>(clamped.size()), order.data());
  return order;
}

}  // namespace ICU
}  // namespace kyv
