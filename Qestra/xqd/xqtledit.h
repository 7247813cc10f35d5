#pragma once

// Paragraph structure of text lines inferred from their geometry: where
// paragraphs break, their leading, space after and indents, and their
// alignment.
namespace kyv::Qestra {

struct XQTextLine;
struct XQGalley;

// The leading between a and the following b: "Auto" (a factor of the font
// size) or "Exactly" (a distance) into mode (8 bytes); 0 when a ends its
// paragraph.
float xqTLComputeLeading(XQTextLine* a, XQTextLine* b, char mode[8]);
// Sets the paragraphs' leading, ending a paragraph where the line distance
// changes by more than 6 % between lines of one size.
int xqTLComputeParaLeading(XQTextLine* line);
// Splits left-aligned paragraphs where the left edge moves after the first line.
int xqTLComputeIndentParaBreaks(XQTextLine* line);
int xqTLComputeSpaceAfter(XQTextLine* line);
int xqTLComputeIndents(XQTextLine* line);
// Classifies the paragraph starting at the line and stores "TextAlign".
int xqTLComputeTextAlign(XQTextLine* line);
bool xqTLIsLeftAligned(XQTextLine* line, float x);
bool xqTLIsRightAligned(XQTextLine* line, int* moved, float x);
bool xqTLIsCentred(XQTextLine* line, float x);
bool xqTLIsJustified(XQTextLine* line, float x);
float xqTLQuarterSize(XQTextLine* line);
// The passes after the lines of a galley are built: a closing paragraph
// end, paragraph breaks, leading, space after, indents and alignment.
int xqTLGalleyAnalyse(XQGalley* galley);

}  // namespace kyv::Qestra
