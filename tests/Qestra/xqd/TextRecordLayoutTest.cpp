#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// A text record's fields in declaration order, each with its offset and
// size: every one must start where the one before it ends (no padding
// hole), as a page holds thousands of these records and each byte of one
// is paid for on every walk over the page.
struct RecordField {
  const char* name;
  size_t offset;
  size_t size;
};

#define KYV_TEXT_RECORD_FIELD(f) RecordField{#f, offsetof(XQTextVisual, f), sizeof(XQTextVisual::f)}
constexpr RecordField kTextRecordFields[] = {
    KYV_TEXT_RECORD_FIELD(header), KYV_TEXT_RECORD_FIELD(props), KYV_TEXT_RECORD_FIELD(decoration),
    KYV_TEXT_RECORD_FIELD(actualText), KYV_TEXT_RECORD_FIELD(string), KYV_TEXT_RECORD_FIELD(font),
    KYV_TEXT_RECORD_FIELD(flags), KYV_TEXT_RECORD_FIELD(endId), KYV_TEXT_RECORD_FIELD(render),
    KYV_TEXT_RECORD_FIELD(syntheticBold), KYV_TEXT_RECORD_FIELD(lineBreaks), KYV_TEXT_RECORD_FIELD(spacingHeld),
    KYV_TEXT_RECORD_FIELD(rise), KYV_TEXT_RECORD_FIELD(fontDict), KYV_TEXT_RECORD_FIELD(size),
    KYV_TEXT_RECORD_FIELD(hScale), KYV_TEXT_RECORD_FIELD(matrix), KYV_TEXT_RECORD_FIELD(fill),
    KYV_TEXT_RECORD_FIELD(stroke), KYV_TEXT_RECORD_FIELD(charSpacing), KYV_TEXT_RECORD_FIELD(wordSpacing),
    KYV_TEXT_RECORD_FIELD(glyphList), KYV_TEXT_RECORD_FIELD(fontSize), KYV_TEXT_RECORD_FIELD(lineWidth),
    KYV_TEXT_RECORD_FIELD(savedCharSpacing), KYV_TEXT_RECORD_FIELD(savedWordSpacing),
    KYV_TEXT_RECORD_FIELD(heldCharSpacing), KYV_TEXT_RECORD_FIELD(heldWordSpacing), KYV_TEXT_RECORD_FIELD(glyphCount),
    KYV_TEXT_RECORD_FIELD(tabWidth), KYV_TEXT_RECORD_FIELD(galleyNumber), KYV_TEXT_RECORD_FIELD(rangeStart),
    KYV_TEXT_RECORD_FIELD(auxByteA), KYV_TEXT_RECORD_FIELD(auxByteB), KYV_TEXT_RECORD_FIELD(galleyRef),
    KYV_TEXT_RECORD_FIELD(nextRange), KYV_TEXT_RECORD_FIELD(structItem), KYV_TEXT_RECORD_FIELD(markedContent),
    KYV_TEXT_RECORD_FIELD(levelValue), KYV_TEXT_RECORD_FIELD(originalSize), KYV_TEXT_RECORD_FIELD(gapSpaces),
    KYV_TEXT_RECORD_FIELD(rangeQuad), KYV_TEXT_RECORD_FIELD(markSlot), KYV_TEXT_RECORD_FIELD(colourDoc), KYV_TEXT_RECORD_FIELD(gapNext),
    KYV_TEXT_RECORD_FIELD(spreadNext), KYV_TEXT_RECORD_FIELD(pieceElements), KYV_TEXT_RECORD_FIELD(spreadExtra),
    KYV_TEXT_RECORD_FIELD(spreadPlaced), KYV_TEXT_RECORD_FIELD(shadow),
};
#undef KYV_TEXT_RECORD_FIELD

constexpr bool TextRecordHasNoHoles() {
  size_t end = 0;
  for (const RecordField& f : kTextRecordFields) {
    if (f.offset != end) return false;
    end = f.offset + f.size;
  }
  return end == sizeof(XQTextVisual);
}

// Records are cast to their header: it comes first.
static_assert(offsetof(XQTextVisual, header) == 0);
static_assert(TextRecordHasNoHoles(), "a text record's fields leave a padding hole");
// The justifier reads each spacing pair as one 8-byte word.
static_assert(offsetof(XQTextVisual, wordSpacing) == offsetof(XQTextVisual, charSpacing) + 4);
static_assert(offsetof(XQTextVisual, savedWordSpacing) == offsetof(XQTextVisual, savedCharSpacing) + 4);
static_assert(offsetof(XQTextVisual, heldWordSpacing) == offsetof(XQTextVisual, heldCharSpacing) + 4);

// What nearly every walk over a line's characters reads with the header
// (the string, font, flags, mode, rise and font dictionary, and the tagged
// content, decoration and ActualText the commit's facts read) lies in the
// 64 bytes after it: records are not aligned to cache lines, so a walk that
// reads only those touches at most two lines past the header's.
TEST(TextRecordLayout, FieldsMostWalksReadFollowTheHeader) {
  const size_t start = sizeof(XQVisual);
  const RecordField hot[] = {
      {"string", offsetof(XQTextVisual, string), sizeof(XQString*)},
      {"font", offsetof(XQTextVisual, font), sizeof(void*)},
      {"flags", offsetof(XQTextVisual, flags), sizeof(int32_t)},
      {"endId", offsetof(XQTextVisual, endId), sizeof(int32_t)},
      {"render", offsetof(XQTextVisual, render), 1},
      {"rise", offsetof(XQTextVisual, rise), sizeof(float)},
      {"fontDict", offsetof(XQTextVisual, fontDict), sizeof(void*)},
      {"props", offsetof(XQTextVisual, props), sizeof(void*)},
      {"decoration", offsetof(XQTextVisual, decoration), sizeof(void*)},
      {"actualText", offsetof(XQTextVisual, actualText), sizeof(void*)},
  };
  for (const RecordField& f : hot) {
    EXPECT_GE(f.offset, start) << f.name;
    EXPECT_LE(f.offset + f.size, start + 64) << f.name;
  }
  // The fields of editing and tagging that few walks read are past all of
  // those the line digest and the run writer read.
  EXPECT_GT(offsetof(XQTextVisual, glyphCount), offsetof(XQTextVisual, glyphList));
  EXPECT_GT(offsetof(XQTextVisual, rangeQuad), offsetof(XQTextVisual, heldWordSpacing));
}

// A text record made by the engine is the size of its layout and zeroed
// past the header's set fields: a field moved must still start cleared.
TEST(TextRecordLayout, CreatedRecordIsWholeAndCleared) {
  EXPECT_EQ(xqVisRecordSize(XQ_VIS_TEXT), sizeof(XQTextVisual));
  yzvChain* chain = yzvChainBlockCreate(4096);
  ASSERT_NE(chain, nullptr);
  for (int round = 0; round < 3; ++round) {
    auto* t = reinterpret_cast<XQTextVisual*>(xqVisCreate(chain, XQ_VIS_TEXT, 7));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % alignof(XQTextVisual), 0u);
    EXPECT_EQ(t->header.type, XQ_VIS_TEXT);
    EXPECT_EQ(t->header.mcProps, 7u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(t);
    size_t nonzero = 0;
    for (size_t k = sizeof(XQVisual); k < sizeof(XQTextVisual); ++k) nonzero += bytes[k] ? 1 : 0;
    EXPECT_EQ(nonzero, 0u);
  }
  yzvChainFreeAll(chain, __FILE__, __LINE__);
}

}  // namespace
}  // namespace kyv::Qestra
