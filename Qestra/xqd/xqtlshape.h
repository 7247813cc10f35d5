#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Arabic joining for text an edit sets. A page's font shows each joined
// form of a letter by a code of its own, all of them mapping back to the
// plain letter: the page's own text tells which code draws which form.
// New letters take the code of the form their neighbours call for, so a
// new word is drawn joined and still reads, and finds, as plain letters.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQTextLine;
struct XQTextVisual;
struct XQVisual;
struct XQPage;

enum XQJoinForm : int8_t { kXQJoinIsolated = 0, kXQJoinFinal = 1, kXQJoinInitial = 2, kXQJoinMedial = 3 };

// The joining type of a value: 'D' joins both sides, 'R' only the letter
// before it, 'C' causes joining (the stretching mark), 'T' is passed over
// (vowel marks), 'U' joins nothing.
char xqArabicJoiningType(uint32_t u);
bool xqTextHasArabicJoining(const char16_t* text, size_t count);

// Lam-alef's ligature glyph and the vowel signs over it read together by an
// ActualText of lam, the signs and the alef: the ligature reads as the
// whole text, a sign as nothing. False (and `text` untouched) for any other
// character.
bool xqLamAlefSignsText(const XQTextVisual* c, std::u16string* text);

// Whether the value is one of the letter's presentation forms (the glyph
// of a joined letter, whose text is the plain letter).
bool xqIsArabicPresentationFormOf(uint32_t value, uint32_t letter);
// The form (an XQJoinForm) `value` draws `letter` in, or -1 when it is none of its.
int xqArabicPresentationFormIndex(uint32_t value, uint32_t letter);

// The form of the letter at k of a run in reading order, as the joining
// types of its neighbours call for (marks passed over).
XQJoinForm xqArabicFormAt(const uint32_t* values, size_t count, size_t k);

// Reads, once for the font, which form each of its codes draws, from the
// lines of the page chained with `line` (shown left to right). Codes seen
// in two forms are left out.
void xqTLLearnJoinForms(XQTextLine* line, PDF::YzvFont* font);
// Whether the font has learned forms for some of its codes.
bool xqFontKnowsJoinForms(const PDF::YzvFont* font);
// The font's code drawing the letter in the form, or -1.
// Whether the page draws some letter of the font by two codes, one per
// form: the font joins its letters by shapes of their own.
bool xqFontDrawsFormsApart(const PDF::YzvFont* font);
int32_t xqFontJoinFormCode(const PDF::YzvFont* font, uint32_t letter, XQJoinForm form);

// Each font of the Arabic letters of first..last (shown left to right)
// that has not learned its forms learns them: no letter was set in it yet,
// its letters on the page are the producer's.
void xqTLLearnParaJoinForms(XQTextLine* first, XQTextLine* last);
// Gives each Arabic letter of the run (in reading order) the code of its
// form, where its font has one: the number of letters changed.
int xqTLJoinArabicRun(XQPage* page, XQTextVisual* const* chars, size_t count);

// Lam before alef is drawn as one glyph: each pair of the line (shown left
// to right) in one font becomes one character, drawn by the font's glyph
// for the two and reading as the two letters. Letters of a font without
// that glyph stay apart. The number of pairs joined; on failure minus the
// code.
int xqTLJoinLamAlef(XQTextLine* line);

// The fonts (by name) in which a letter set since the last call wanted a
// joined form the font has no code for, on this thread; taken, so that a
// command warns of its own letters only. The warning that names one.
std::vector<std::string> xqTLTakeUnjoinedFonts();
std::string xqTLUnjoinedWarning(const std::string& font);

// Takes out of a line (shown left to right) the marks a producer stretched
// its Arabic words with: signs glued between two letters of the font, the
// one before joining on. They draw no letter, and a new layout of the
// line has no use for them: left in, they stand wherever the words no
// longer are. The number taken out; on failure minus the code.
int xqTLDropStretchMarks(XQTextLine* line);
// Whether the line's character i is such a mark (a sign, or a glyph its
// font gives no text, glued between two letters, the one before joining
// on): it draws no letter of the word, and reading the word passes it by.
bool xqTLIsStretchMark(const XQTextLine* line, int i);
// The same marks drawn apart from the lines, as text pieces of the page
// standing on the paragraph's lines (first..last): taken off the page. The
// number; on failure minus the code.
int xqTLDropLooseStretchMarks(XQTextLine* first, XQTextLine* last);
// Those marks standing on the lines first..last (to the galley's last line
// without `last`): lines that move take them along.
std::vector<XQVisual*> xqTLLooseStretchMarks(XQTextLine* first, XQTextLine* last);

}  // namespace kyv::Qestra
