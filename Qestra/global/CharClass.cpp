/*
 * Classifies code points by ICU properties and fixed ranges, decides where text set without spaces
 * may break, and changes the case of zero-terminated ichar strings. A line break passes through
 * yzvSetsUnspaced, then the space test, then the two rules on what may open or end a line. The
 * case routines map one unit to one unit, so a text keeps its length. istrTitleCase hands modes
 * other than 3 to istrCase; in mode 3 it carries a word state that the caller may keep between
 * calls, and records the latest word start in the globals.
 */
#include "Qestra/global/CharClass.h"

#include <unicode/uchar.h>

#include <cstring>

#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

// Searched from end to end by yzvIsBullet, so the order carries no meaning. Hyphens such as U+002D
// are listed too and therefore count as bullets.
constexpr uint16_t kBullets[] = {
    0x002D, 0x00AD, 0x2010, 0x2011, 0x2027, 0x2043, 0xFE63, 0xFF0D, 0x2022, 0x2219, 0x30FB, 0x25E6,
    0x25CF, 0x25CB, 0x25CE, 0x25C9, 0x29BF, 0x204C, 0x204D, 0x25A0, 0x25A1, 0x2610, 0x2611, 0xFE0E,
    0x2612, 0x25AA, 0x25AB, 0x25FB, 0x25FC, 0x25D8, 0x25C6, 0x25C7, 0x2756, 0x25B6, 0x25B7, 0x2023,
    0x25B8, 0x25B9, 0x25BA, 0x25BB, 0x25C0, 0x25C1, 0x25BC, 0x25BD, 0x25BE, 0x25BF, 0x25B4, 0x25B5,
    0x25B2, 0x25B3, 0x261E, 0x261B, 0x27A2, 0x27A3, 0x27A4, 0x2722, 0x2723, 0x2724, 0x2725, 0x2726,
    0x2727, 0x2605, 0x2606, 0x2B50, 0x272F, 0x2721, 0x2729, 0x272A, 0x272B, 0x272C, 0x272D, 0x272E,
    0x2736, 0x2737, 0x2735, 0x2738, 0x2739, 0x273A, 0x274A, 0x273B, 0x273D, 0x273C, 0x2749, 0x2731,
    0x2732, 0x273E, 0x2743, 0x274B, 0x2733, 0x2734, 0x2747, 0x2748, 0x203B, 0x2745, 0x2746, 0x2744,
    0x273F, 0x2740, 0x2741, 0x2742, 0x2713, 0x2714, 0x2715, 0x2716, 0x2717, 0x2718, 0x274D, 0x274F,
    0x2750, 0x2751, 0x2752, 0x2730, 0x2764, 0x2765, 0x2619, 0x2767, 0x2766, 0x2761,
};

// A slash ends a word only for title case: "his/her" becomes "His/Her" in istrTitleCase and
// "His/her" in istrCase.
bool IsWordSeparator(ichar c, bool title) {
  switch (c) {
    case ' ': case '!': case '&': case ',': case '.': case ':': case ';': case '?':
      return true;
    case '/':
      return title;
    default:
      return false;
  }
}

// Entries must be lower case, because IsSmallWord folds only the word it is given.
constexpr const char* kSmallWords[] = {"the", "of", "and", "for", "in", "position", "or", "tenured"};

// The length is passed because the word lies in output still being written, with no terminator
// yet.
bool IsSmallWord(const ichar* word, size_t length) {
  for (const char* small : kSmallWords) {
    if (std::strlen(small) != length) continue;
    size_t i = 0;
    while (i < length && yzvToLower(word[i]) == ichar(small[i])) ++i;
    if (i == length) return true;
  }
  return false;
}

}  // namespace

int yzvIsAlpha(int32_t c) { return u_isalpha(c) ? 1 : 0; }
int yzvIsDigit(int32_t c) { return u_isdigit(c) ? 1 : 0; }
int yzvIsAlnum(int32_t c) { return (u_isalpha(c) || u_isdigit(c)) ? 1 : 0; }
// Letters without case, such as U+4E00, map to themselves both ways and so pass this test and the
// upper-case one.
int yzvIsLowerLetter(int32_t c) { return u_isalpha(c) && u_tolower(c) == c ? 1 : 0; }
int yzvIsUpperLetter(int32_t c) { return u_isalpha(c) && u_toupper(c) == c ? 1 : 0; }
int yzvIsDiacritic(int32_t c) { return u_hasBinaryProperty(c, UCHAR_DIACRITIC) ? 1 : 0; }
// These are the characters that stay attached to the one before them in a grapheme cluster.
int yzvIsClusterExtend(int32_t c) {
  const int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK || kind == U_GCB_ZWJ ? 1 : 0;
}

int yzvIsSpaceChar(int32_t c) {
  if (c == 9 || c == 10 || c == 13 || c == 32) return 1;
  // Takes in the C1 controls, the no-break space at 160, and U+2000 to U+200D, so the zero-width
  // space and both zero-width joiner codes count as spaces.
  if ((c >= 128 && c <= 160) || (c >= 8192 && c <= 8205) || c == 0xE500 || c == 0xE501) return 1;
  return u_isspace(c) ? 1 : 0;
}

// Defined by exclusion, so combining marks and most control characters are symbols here.
int yzvIsSymbolChar(int32_t c) { return !yzvIsSpaceChar(c) && !yzvIsAlnum(c) ? 1 : 0; }
int yzvIsApostrophe(int32_t c) { return c == 39 || c == 180 || c == 8217 || c == 8242 ? 1 : 0; }
// The last range, U+2010 to U+2015, includes the en and em dashes.
int yzvIsHyphen(int32_t c) { return c == 45 || c == 173 || (c >= 8208 && c <= 8213) ? 1 : 0; }

// Goes by code range and not by bidi class, so digits inside a range count as well: U+0660 gives
// 1.
int yzvIsRightToLeft(int32_t c) {
  return (c >= 1424 && c <= 2047) || (c >= 2112 && c <= 2304) || (c >= 64336 && c <= 65023) ||
                 (c >= 65136 && c <= 65279) || (c >= 65520 && c <= 65534)
             ? 1
             : 0;
}

// Covers everything from the space up to U+024F, digits and punctuation included, not letters
// alone.
int yzvIsLatinRange(int32_t c) { return (c >= 32 && c <= 591) || (c >= 7682 && c <= 7923) ? 1 : 0; }

int yzvIsBullet(int32_t c) {
  for (uint16_t bullet : kBullets) {
    if (bullet == c) return 1;
  }
  return 0;
}

int yzvIsHexDigitW(int32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? 1 : 0;
}

// The tests run in ascending order and several rely on the earlier ones having returned. Brackets,
// the middle dot U+30FB and the voicing marks U+3099 to U+309C fall through to 0, while Hangul
// syllables give 1.
int yzvIsUnspacedLetter(int32_t c) {
  if (c < 0x3005) return 0;
  if (c <= 0x303C) return (c <= 0x3007 || (c >= 0x3021 && c <= 0x3029) || c >= 0x3038) ? 1 : 0;
  if (c <= 0x30FF) return (c >= 0x3041 && c <= 0x3096) || (c >= 0x309D && c != 0x30A0 && c != 0x30FB) ? 1 : 0;
  if (c >= 0x3105 && c <= 0x31BF) return (c <= 0x312F || c >= 0x31A0) ? 1 : 0;
  if (c >= 0x31F0 && c <= 0x31FF) return 1;
  if (c >= 0x3400 && c <= 0x4DBF) return 1;
  if (c >= 0x4E00 && c <= 0x9FFF) return 1;
  if (c >= 0xAC00 && c <= 0xD7A3) return 1;
  if (c >= 0xF900 && c <= 0xFAFF) return 1;
  return c >= 0xFF66 && c <= 0xFF9D ? 1 : 0;
}

int yzvUnspacedWordBreak(int32_t before, int32_t after) {
  // A voicing mark belongs to the kana before it, so this test must come before the letter tests,
  // which could otherwise allow a break.
  if (yzvIsKanaVoicingMark(after)) return 0;
  return yzvIsUnspacedLetter(before) || yzvIsUnspacedLetter(after) ? 1 : 0;
}

int yzvSetsUnspaced(int32_t c) {
  if (c < 0x2E80) return 0;
  // Korean is written with spaces between words. This must precede the next test, since
  // yzvIsUnspacedLetter accepts Hangul syllables.
  if (c >= 0xAC00 && c <= 0xD7A3) return 0;
  if (yzvIsUnspacedLetter(c)) return 1;
  // Radicals, the ideographic punctuation and brackets, the middle dot,
  // the vertical and full-width forms and the half-width punctuation.
  return (c <= 0x2FDF || (c >= 0x3001 && c <= 0x303F) || c == 0x30FB || (c >= 0xFE30 && c <= 0xFE4F) ||
          (c >= 0xFF01 && c <= 0xFF65))
             ? 1
             : 0;
}

namespace {

// No line opens with it: closing punctuation, small kana and the marks
// that belong to the letter before them.
bool OpensNoLine(int32_t c) {
  switch (u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) {
    case U_LB_CLOSE_PUNCTUATION:
    case U_LB_CLOSE_PARENTHESIS:
    case U_LB_EXCLAMATION:
    case U_LB_INFIX_NUMERIC:
    case U_LB_NONSTARTER:
    case U_LB_CONDITIONAL_JAPANESE_STARTER:
    case U_LB_COMBINING_MARK:
    case U_LB_ZWJ:
    case U_LB_GLUE:
    case U_LB_INSEPARABLE:
    case U_LB_POSTFIX_NUMERIC:
    case U_LB_BREAK_AFTER:
    case U_LB_HYPHEN:
      return true;
    default:
      break;
  }
  // Curly closing quotes such as U+201D have the line break class for quotation, which is not
  // listed above; their general category catches them. EndsNoLine does the same for opening
  // quotes.
  return yzvIsKanaVoicingMark(c) || u_charType(c) == U_FINAL_PUNCTUATION;
}

// No line ends with it: opening punctuation and brackets, a currency sign
// before its amount.
bool EndsNoLine(int32_t c) {
  switch (u_getIntPropertyValue(c, UCHAR_LINE_BREAK)) {
    case U_LB_OPEN_PUNCTUATION:
    case U_LB_PREFIX_NUMERIC:
    // Glue and the joiner appear in both functions, so they bar a break on either side.
    case U_LB_GLUE:
    case U_LB_ZWJ:
      return true;
    default:
      break;
  }
  return u_charType(c) == U_INITIAL_PUNCTUATION;
}

}  // namespace

// One side setting unspaced is enough to consider a break. U+6F22 before U+3001 gives 0, because
// the comma may not open a line; the reverse order gives 1.
int yzvUnspacedLineBreak(int32_t before, int32_t after) {
  if (!yzvSetsUnspaced(before) && !yzvSetsUnspaced(after)) return 0;
  if (yzvIsSpaceChar(before) || yzvIsSpaceChar(after)) return 0;
  return OpensNoLine(after) || EndsNoLine(before) ? 0 : 1;
}

ichar yzvToLower(ichar c) {
  if (c < 128) return (c >= 'A' && c <= 'Z') ? ichar(c + 32) : c;
  const UChar32 lower = u_tolower(c);
  // A mapping beyond 0xFFFF is not stored, and the character is kept.
  return lower <= 0xFFFF ? ichar(lower) : c;
}

ichar yzvToUpper(ichar c) {
  if (c < 128) return (c >= 'a' && c <= 'z') ? ichar(c - 32) : c;
  const UChar32 upper = u_toupper(c);
  return upper <= 0xFFFF ? ichar(upper) : c;
}

// The text must not be null; it is read at once.
void istrlwr2(ichar* s) {
  for (; *s; ++s) *s = yzvToLower(*s);
}

// Only the first character and those after a space are raised; the rest keep their case, so
// "mcDonald bar" becomes "McDonald Bar".
void istrCapitalise(ichar* s) {
  if (!s || !*s) return;
  s[0] = yzvToUpper(s[0]);
  for (size_t i = 1; s[i]; ++i) {
    if (yzvIsSpaceChar(s[i - 1])) s[i] = yzvToUpper(s[i]);
  }
}

// Returns 1 only for a mode outside 1 to 3. Null pointers give 0 with nothing written.
int istrCase(ichar* destination, const ichar* source, int mode) {
  if (mode < 1 || mode > 3) return 1;
  if (!destination || !source) return 0;
  if (mode != 3) {
    size_t i = 0;
    for (; source[i]; ++i) destination[i] = mode == 1 ? yzvToUpper(source[i]) : yzvToLower(source[i]);
    destination[i] = 0;
    return 0;
  }
  while (*source) {
    while (*source && !yzvIsAlpha(*source)) *destination++ = *source++;
    if (!*source) break;
    *destination++ = yzvToUpper(*source++);
    while (*source && !IsWordSeparator(*source, false)) *destination++ = yzvToLower(*source++);
  }
  *destination = 0;
  return 0;
}

// State 1 means the next letter starts a word, 2 that a word is under way. With a shared state,
// "wor" and then "ld" give "Wor" and "ld"; with a null state, each call begins at a word start.
int istrTitleCase(ichar* destination, const ichar* source, int mode, int* state) {
  if (mode != 3) return istrCase(destination, source, mode);
  if (!destination || !source) return 0;
  int local_state = 1;
  int& word_state = state ? *state : local_state;
  yzvGlobals* globals = yzvGetGlobals();
  ichar* out = destination;
  long first_word_start = -1;
  while (*source) {
    const ichar c = *source;
    if (!yzvIsAlpha(c)) {
      *out++ = *source++;
      word_state = 1;
      continue;
    }
    // A capital followed by a lower-case letter ends the recasing: everything from there on is
    // copied as it stands. "the Cat SAT" gives "The Cat SAT".
    if (c == yzvToUpper(c) && source[1] && yzvIsAlpha(source[1]) && source[1] == yzvToLower(source[1])) {
      // A word already in title form: the writer's own capitals are kept.
      while (*source) *out++ = *source++;
      break;
    }
    long word_start = -1;
    if (word_state == 1) {
      word_start = long(out - destination);
      // The offset counts from this call's destination, and each later word overwrites it.
      globals->title_word_start = int32_t(word_start);
      if (first_word_start < 0) first_word_start = word_start;
      *out++ = yzvToUpper(*source++);
      word_state = 2;
    } else {
      *out++ = yzvToLower(*source++);
    }
    while (*source && !IsWordSeparator(*source, true)) *out++ = yzvToLower(*source++);
    // The first word started in this call keeps its capital. In "lord of", the second word starts
    // at 5 and out stands at 7, so two characters are compared and "Of" returns to "of". Lowering
    // one letter is enough, as the others already are lower case.
    if (word_start >= 0 && word_start != first_word_start &&
        IsSmallWord(destination + word_start, size_t(out - destination - word_start))) {
      destination[word_start] = yzvToLower(destination[word_start]);
    }
  }
  *out = 0;
  return 0;
}

}  // namespace kyv::Qestra
