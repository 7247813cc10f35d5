#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Qestra/global/Ezxml.h"

// Formatted fragments: a small XML element tree (a field's text, a
// translated segment, pasted HTML) flattened into plain text and one run
// format record per piece of text, holding what the enclosing elements and
// their inline styles give that piece.
namespace kyv::Qestra {

enum : uint32_t {
  kRunBold = 1u << 0,
  kRunUnderline = 1u << 1,
  kRunSize = 1u << 2,
  kRunRise = 1u << 3,
  kRunColour = 1u << 4,
  kRunFamily = 1u << 5,
  kRunScale = 1u << 6,
  kRunAlign = 1u << 7,
  kRunItalic = 1u << 8,
  kRunLink = 1u << 9,
  kRunAllPending = 0x3FF,
};

struct xqRunFormat {
  uint32_t pending = kRunAllPending;
  int32_t start = 0, end = -1;  // inclusive character positions in the flat text
  float size = 0;
  float relativeSize = -1;
  // A size given outside 0.5 to 4000, as written (at most 99 bytes):
  // `size` stays unset but for one above 0.
  std::string sizeRefused;
  uint8_t bold = 0, italic = 0, underline = 0, secondDecoration = 0;
  uint8_t familyResolved = 0;
  int32_t align = 0;
  int32_t listLevel = 0;
  std::string listType;
  int32_t paragraphId = 0;
  int32_t styleIndex = -1;
  int32_t colourGiven = 0;
  uint32_t colour = 0;
  int32_t colourIndex = -1;
  int32_t rawChars = 0;
  std::string family;  // at most 511 bytes
  std::string link;    // at most 255 bytes
  float rise = 0;
  float scale = -1;
  std::string leadingMode;  // at most 99 bytes
  float leading = -1, textIndent = -1, startIndent = -1, endIndent = -1;
  std::string elementName;  // at most 29 characters
  ezxml_t element = nullptr;
};

// Field sizes of the style values; a longer value is ignored with a warning.
constexpr size_t kFamilyBytes = 511;
constexpr size_t kLinkBytes = 255;
constexpr size_t kValueBytes = 99;

// The flat text (UTF-8); runs are appended, one per piece outside the root
// "Text"; warnings get the text of each value that was too long.
std::string xqFragmentToText(ezxml_t element, std::vector<xqRunFormat>* runs, std::vector<std::string>* warnings);
// The runs count characters; text made from the flat text by UTF-16
// counts two units for a character outside the basic plane. Moves each
// run's ends onto the units of `text` (its end onto the last unit of its
// last character); a run beyond the text is left out.
void xqFragmentRunsToUnits(const std::u16string& text, std::vector<xqRunFormat>* runs);
// Fills the pending properties of the run from an inline style.
void xqFragmentParseStyle(xqRunFormat* run, const char* style, std::vector<std::string>* warnings);

}  // namespace kyv::Qestra
