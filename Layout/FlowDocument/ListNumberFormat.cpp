/*
 * Turns an integer into label text in UTF-8. FormatListNumber splits off the sign and hands the
 * magnitude to the formatter its format code selects; the word forms go through LanguageOf to one
 * language's builder, with English as the fallback. The builders cut a number into thousands,
 * hundreds and a remainder, and look the pieces up in constant tables where index 0 is mostly an
 * empty string. Nothing is kept between calls. Zero has no roman, letter or word form and gives an
 * empty string there, while numbers too large for the roman, letter and CJK forms come out as
 * decimal digits.
 */
#include "Layout/FlowDocument/ListNumberFormat.h"

#include <cstdio>

namespace kyv {
namespace Layout {

namespace {

// Repetition limits: past these a hostile start value would make labels of
// megabytes, so the number is written in decimal digits instead.
constexpr UInt32 kMaxLetterValue = 780;
constexpr UInt32 kMaxRomanValue = 39999;
// Counts repetitions, not a value, so the largest number written in letters depends on the
// alphabet: with 28 letters it is 30 * 28 = 840, and 841 becomes digits.
constexpr UInt32 kMaxAlphabetRepeats = 30;

// Raises an ASCII first letter only. A word that starts with a multi-byte UTF-8 character stays as
// it is, because its first byte lies outside 'a' to 'z'.
void Capitalise(std::string& s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
}

enum class Lang { kEnglish, kSpanish, kFrench, kGerman };

// Cuts the tag at the first hyphen, so "es-MX" is read as "es". The comparison is case-sensitive,
// and an empty or unlisted tag means English.
Lang LanguageOf(StringRef tag) {
  std::string t(tag.Data() != nullptr ? tag.Data() : "", tag.Size());
  size_t dash = t.find('-');
  if (dash != std::string::npos) t.resize(dash);
  if (t == "es") return Lang::kSpanish;
  if (t == "fr") return Lang::kFrench;
  if (t == "de") return Lang::kGerman;
  return Lang::kEnglish;
}

// ---- English -------------------------------------------------------------

const char* const kEnUnits[20] = {"",        "one",     "two",       "three",    "four",
                                  "five",    "six",     "seven",     "eight",    "nine",
                                  "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kEnTens[10] = {"",      "ten",   "twenty",  "thirty", "forty",
                                 "fifty", "sixty", "seventy", "eighty", "ninety"};
// Shares its indexes with kEnUnits, so the ordinal flag picks the table and the index stays the
// same.
const char* const kEnOrdUnits[20] = {"",           "first",       "second",     "third",
                                     "fourth",     "fifth",       "sixth",      "seventh",
                                     "eighth",     "ninth",       "tenth",      "eleventh",
                                     "twelfth",    "thirteenth",  "fourteenth", "fifteenth",
                                     "sixteenth",  "seventeenth", "eighteenth", "nineteenth"};
const char* const kEnOrdTens[10] = {"",          "tenth",     "twentieth", "thirtieth", "fortieth",
                                    "fiftieth",  "sixtieth",  "seventieth", "eightieth", "ninetieth"};
// Scale words of the groups of three digits above the lowest.
const char* const kEnScales[4] = {"", "thousand", "million", "billion"};

// Needs r below 100. Numbers under 20 have a word of their own; above that, only the unit turns
// ordinal: 42 gives "forty-two" or "forty-second", while 40 gives "fortieth".
void EnglishBelowHundred(UInt32 r, bool ordinal, std::string& out) {
  if (r == 0) return;
  if (r < 20) {
    out += ordinal ? kEnOrdUnits[r] : kEnUnits[r];
  } else if (r % 10 != 0) {
    out += kEnTens[r / 10];
    out += '-';
    out += ordinal ? kEnOrdUnits[r % 10] : kEnUnits[r % 10];
  } else {
    out += ordinal ? kEnOrdTens[r / 10] : kEnTens[r / 10];
  }
}

// Words for 1..999; with `ordinal` the last word is the ordinal one.
void EnglishBelowThousand(UInt32 m, bool ordinal, std::string& out) {
  UInt32 h = m / 100, r = m % 100;
  if (h != 0) {
    out += kEnUnits[h];
    if (r != 0) {
      out += " hundred ";
    } else {
      // Without a remainder "hundred" is the last word and has to carry the ordinal ending: 300
      // gives "three hundredth", but 305 gives "three hundred fifth".
      out += ordinal ? " hundredth" : " hundred";
      return;
    }
  }
  EnglishBelowHundred(r, ordinal, out);
}

// The groups of three digits with their scale words; the ordinal form makes
// the last written word ordinal. Below 20,000 this is the classic form:
// "Nineteen thousand nine hundred ninety-nine".
std::string EnglishWords(UInt32 n, bool ordinal) {
  std::string out;
  if (n == 0) return out;
  // Lowest group first: 1,002,003 becomes {3, 2, 1, 0}. The top group needs no modulo, since a
  // UInt32 divided by a billion is at most 4.
  UInt32 groups[4] = {n % 1000, (n / 1000) % 1000, (n / 1000000) % 1000, n / 1000000000};
  // The lowest non-zero group is the one written last. The search ends because n is not zero here,
  // so at least one group is non-zero.
  int lowest = 0;
  while (groups[lowest] == 0) ++lowest;
  for (int g = 3; g >= 0; --g) {
    if (groups[g] == 0) continue;
    if (!out.empty()) out += ' ';
    bool last = g == lowest;
    if (g == 0) {
      EnglishBelowThousand(groups[g], ordinal, out);
    } else {
      // The digits of a scaled group stay cardinal, since the scale word follows them and takes
      // the ending: 2000 gives "Two thousandth" and 2001 gives "Two thousand first".
      EnglishBelowThousand(groups[g], false, out);
      out += ' ';
      out += kEnScales[g];
      if (last && ordinal) out += "th";
    }
  }
  Capitalise(out);
  return out;
}

// ---- Spanish ---------------------------------------------------------------

const char* const kEsUnits[30] = {
    "",           "uno",         "dos",         "tres",         "cuatro",      "cinco",
    "seis",       "siete",       "ocho",        "nueve",        "diez",        "once",
    "doce",       "trece",       "catorce",     "quince",       "dieciséis",   "diecisiete",
    "dieciocho",  "diecinueve",  "veinte",      "veintiuno",    "veintidós",   "veintitrés",
    "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
const char* const kEsTens[10] = {"",          "diez",    "veinte",  "treinta", "cuarenta",
                                 "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
// The word table as the format defines it, spelling included.
const char* const kEsHundreds[10] = {"",           "cien",       "doscientos", "trescientos",
                                     "cuatroscientos", "quinientos", "seisientos", "setecientos",
                                     "ochocientos", "novecientos"};
const char* const kEsOrdUnits[20] = {"",              "primero",        "segundo",       "tercero",
                                     "cuarto",        "quinto",         "sexto",         "séptimo",
                                     "octavo",        "noveno",         "décimo",        "undécimo",
                                     "duodécimo",     "decimotercero",  "decimocuarto",  "decimoquinto",
                                     "decimosexto",   "decimoséptimo",  "decimoctavo",   "decimonoveno"};
const char* const kEsOrdTens[10] = {"",             "décimo",     "vigésimo",     "trigésimo",
                                    "cuadragésimo", "quincuagésimo", "sexagésimo", "septuagésimo",
                                    "octogésimo",   "nonagésimo"};
const char* const kEsOrdHundreds[10] = {"",               "centésimo",      "ducentésimo",
                                        "tricentésimo",   "cuadringentésimo", "quingentésimo",
                                        "sexcentésimo",   "septingentésimo", "octingentésimo",
                                        "noningentésimo"};

// Reduces m modulo 1000 itself, so SpanishCardinalText can pass the whole number for its last
// group. `shorten_one` is for a count standing before "mil": 31 gives "treinta y un" instead of
// "treinta y uno".
std::string SpanishCardinalBelowThousand(UInt32 m, bool shorten_one) {
  m %= 1000;
  std::string out;
  UInt32 h = m / 100, r = m % 100;
  if (h != 0) {
    out += kEsHundreds[h];
    if (r != 0) {
      // "cien" is the form for exactly 100; before a remainder it grows to "ciento", as in "ciento
      // dos" for 102.
      if (h == 1) out += "to";
      out += ' ';
    }
  }
  // Up to 29 the numbers are single words in kEsUnits; from 30 on they are built from tens, " y "
  // and a unit.
  if (r >= 1 && r <= 29) {
    out += kEsUnits[r];
  } else if (r >= 30) {
    out += kEsTens[r / 10];
    if (r % 10 != 0) {
      out += " y ";
      out += (r % 10 == 1 && shorten_one) ? "un" : kEsUnits[r % 10];
    }
  }
  return out;
}

// Callers keep n at or below 1,000,000; above that the count of thousands would itself lose digits
// in the modulo. Zero gives an empty string.
std::string SpanishCardinalText(UInt32 n) {
  if (n == 1000000) return "un millón";
  std::string out;
  UInt32 th = n / 1000;
  // A single thousand is written without a count: 1500 gives "Mil quinientos".
  if (th == 1) {
    out = "mil";
  } else if (th == 21) {
    out = "veintiún mil";
  } else if (th != 0) {
    out = SpanishCardinalBelowThousand(th, true) + " mil";
  }
  if (n % 1000 != 0) {
    if (!out.empty()) out += ' ';
    out += SpanishCardinalBelowThousand(n, false);
  }
  Capitalise(out);
  return out;
}

// Needs n of at most 1000, because n / 100 indexes a table of ten entries. Every part is ordinal,
// not just the last: 125 gives "Centésimo vigésimo quinto".
std::string SpanishOrdinalText(UInt32 n) {
  if (n == 1000) return "milèsimo";
  std::string out;
  UInt32 h = n / 100, r = n % 100;
  if (h != 0) {
    out += kEsOrdHundreds[h];
    if (r != 0) out += ' ';
  }
  if (r >= 1 && r <= 19) {
    out += kEsOrdUnits[r];
  } else if (r >= 20) {
    out += kEsOrdTens[r / 10];
    if (r % 10 != 0) {
      out += ' ';
      out += kEsOrdUnits[r % 10];
    }
  }
  Capitalise(out);
  return out;
}

// ---- French ----------------------------------------------------------------

const char* const kFrUnits[20] = {"",     "un",    "deux",  "trois",  "quatre",   "cinq",    "six",
                                  "sept", "huit",  "neuf",  "dix",    "onze",     "douze",   "treize",
                                  "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
// The first two entries stay empty because numbers below 20 come from kFrUnits. The entries for 70
// and 90 are whole words for the round numbers, and FrenchCardinalText cuts off their "-dix" for
// the numbers between.
const char* const kFrTens[10] = {"",          "",         "vingt",        "trente",       "quarante",
                                 "cinquante", "soixante", "soixante-dix", "quatre-vingts", "quatre-vingt-dix"};

// Changes the end of a word just appended so that "ième" can follow: "cinq" becomes "cinqu" and
// "neuf" becomes "neuv". k is the value of that last word, not of the whole number.
void FrenchOrdinalStem(std::string& s, UInt32 k) {
  if (k == 5) {
    s += 'u';
  } else if ((k == 9 || k == 19) && !s.empty()) {
    s.back() = 'v';
  }
}

// Calls itself for the count of hundreds, the count of thousands and the remainder. `ordinal_stem`
// is passed on only to the remainder, as the ending belongs to the last word. Zero and numbers
// above 1,000,000 give an empty string.
std::string FrenchCardinalText(UInt32 n, bool capitalise, bool ordinal_stem) {
  std::string out;
  if (n == 0) return out;
  if (n == 1000000) return "Un million";
  if (n > 1000000) return out;
  if (n < 20) {
    out = kFrUnits[n];
    if (ordinal_stem) FrenchOrdinalStem(out, n);
  } else if (n < 100) {
    UInt32 t = n / 10, u = n % 10;
    if (t == 8 && u == 0) {
      // The plural "s" of "quatre-vingts" is dropped before the ordinal ending, which gives
      // "quatre-vingtième".
      out = ordinal_stem ? "quatre-vingt" : "quatre-vingts";
    } else if ((t == 7 || t == 9) && u > 0) {
      // 71 to 79 and 91 to 99 count on from ten. For 75 "soixante-dix" is cut at its last hyphen
      // to "soixante", and kFrUnits[15] follows: "soixante-quinze". 71 takes " et " instead of the
      // hyphen: "soixante et onze".
      std::string tens = kFrTens[t];
      tens.resize(tens.rfind('-'));
      out = tens + ((t == 7 && u == 1) ? " et " : "-") + kFrUnits[10 + u];
      if (ordinal_stem) FrenchOrdinalStem(out, 10 + u);
    } else if (t == 8 && u > 0) {
      out = std::string("quatre-vingt-") + kFrUnits[u];
      if (ordinal_stem) FrenchOrdinalStem(out, u);
    } else if (u > 0) {
      out = std::string(kFrTens[t]) + (u == 1 ? " et " : "-") + kFrUnits[u];
      if (ordinal_stem) FrenchOrdinalStem(out, u);
    } else {
      out = kFrTens[t];
    }
  } else if (n == 100) {
    out = "cent";
  } else if (n < 1000) {
    UInt32 h = n / 100, r = n % 100;
    out = h == 1 ? "cent" : FrenchCardinalText(h, false, false) + " cent";
    if (r != 0) {
      out += ' ';
      out += FrenchCardinalText(r, false, ordinal_stem);
    } else if (h != 1 && !ordinal_stem) {
      out += 's';
    }
  } else if (n == 1000) {
    out = "mille";
  } else {
    UInt32 th = n / 1000, r = n % 1000;
    out = th == 1 ? "mille" : FrenchCardinalText(th, false, false) + " mille";
    if (r != 0) {
      out += ' ';
      out += FrenchCardinalText(r, false, ordinal_stem);
    }
    // Capitalises without looking at the flag. The inner calls pass values below 1000 and so never
    // arrive here, which keeps capitals out of the middle of a number.
    Capitalise(out);
    return out;
  }
  if (capitalise) Capitalise(out);
  return out;
}

std::string FrenchOrdinalText(UInt32 n) {
  if (n == 0) return std::string();
  if (n == 1) return "Premier";
  std::string out = FrenchCardinalText(n, true, true);
  // A final "e" gives way to the ending: "Quatre" becomes "Quatr" and then "Quatrième".
  if (!out.empty() && out.back() == 'e') out.pop_back();
  out += "ième";
  return out;
}

// ---- German ----------------------------------------------------------------

const char* const kDeUnits[20] = {"",       "eins",    "zwei",     "drei",     "vier",
                                  "fünf",   "sechs",   "sieben",   "acht",     "neun",
                                  "zehn",   "elf",     "zwölf",    "dreizehn", "vierzehn",
                                  "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};
const char* const kDeTens[10] = {"",        "",        "zwanzig", "dreißig", "vierzig",
                                 "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"};

// "eins" standing first in a compound is "ein" (einundzwanzig, einhundert).
std::string GermanCountWord(std::string s) {
  // Tests the end of the string, so longer counts lose the "s" too: 101,000 gives "einhundertein"
  // and then "einhunderteintausend".
  if (s.size() >= 4 && s.compare(s.size() - 4, 4, "eins") == 0) s.pop_back();
  return s;
}

// The unit is written before the tens: 21 is "ein" + "und" + "zwanzig".
std::string GermanCardinalBelowHundred(UInt32 i) {
  if (i <= 19) return kDeUnits[i];
  std::string out;
  if (i % 10 != 0) out = GermanCountWord(kDeUnits[i % 10]) + "und";
  out += kDeTens[i / 10];
  return out;
}

std::string GermanCardinalBelowThousand(UInt32 a) {
  if (a <= 99) return GermanCardinalBelowHundred(a);
  std::string out = GermanCountWord(kDeUnits[a / 100]) + "hundert";
  if (a % 100 != 0) out += GermanCardinalBelowHundred(a % 100);
  return out;
}

// Covers numbers up to 999,999; the callers write 1,000,000 themselves as "eine Million". The
// result is not capitalised, unlike that of the other languages.
std::string GermanCardinalText(UInt32 n) {
  if (n <= 999) return GermanCardinalBelowThousand(n);
  std::string out = GermanCountWord(GermanCardinalBelowThousand((n / 1000) % 1000)) + "tausend";
  if (n % 1000 != 0) out += GermanCardinalBelowThousand(n % 1000);
  return out;
}

// Works on the finished cardinal text, not on the number. Irregular words are matched first; then
// a final "g" takes "ste" ("zwanzigste") and the rest take "te" ("zweite").
std::string GermanOrdinalFromCardinal(const std::string& c) {
  if (c.empty()) return c;
  if (c == "eins") return "erste";
  if (c == "drei") return "dritte";
  if (c == "sieben") return "siebte";
  if (c == "acht") return "achte";
  if (c == "einhundert") return "hundertste";
  if (c == "eintausend") return "tausendste";
  // Has to match, letter for letter, the text NumberToOrdinalText passes for 1,000,000.
  if (c == "eine Million") return "millionste";
  if (c.back() == 'g') return c + "ste";
  return c + "te";
}

// ---- Alphabets ---------------------------------------------------------------

const char* const kArabicAlpha[28] = {"أ", "ب", "ت", "ث", "ج", "ح", "خ", "د", "ذ", "ر", "ز", "س", "ش", "ص",
                                      "ض", "ط", "ظ", "ع", "غ", "ف", "ق", "ك", "ل", "م", "ن", "ه", "و", "ي"};
const char* const kArabicAbjad[28] = {"أ", "ب", "ج", "د", "ه", "و", "ز", "ح", "ط", "ي", "ك", "ل", "م", "ن",
                                      "س", "ع", "ف", "ص", "ق", "ر", "ش", "ت", "ث", "خ", "ذ", "ض", "ظ", "غ"};

// Used where a zero digit has to be visible; kCjkUnits below leaves zero empty, so that 20 is
// written 二十 with nothing after it.
const char* const kCjkDigits[10] = {"○", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
const char* const kCjkUnits[10] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// A lone ten has no leading one (12 is 十二), but after a hundred it has: 112 is 一百一十二. A zero in
// the tens place is written as 〇, so 105 is 一百〇五.
std::string CjkCountingBelowThousand(UInt32 n) {
  std::string out;
  if (n < 10) return kCjkUnits[n];
  if (n < 20) return std::string("十") + kCjkUnits[n % 10];
  if (n < 100) return std::string(kCjkUnits[n / 10]) + "十" + kCjkUnits[n % 10];
  UInt32 r = n % 100;
  out = std::string(kCjkUnits[n / 100]) + "百";
  if (r == 0) return out;
  if (r < 10) return out + "〇" + kCjkUnits[r];
  return out + kCjkUnits[r / 10] + "十" + kCjkUnits[r % 10];
}

}  // namespace

// Pads with zeros on the left: 7 with three digits gives "007". The width is a minimum, so longer
// numbers are not cut, and ten digits at most fit well inside the buffer.
std::string NumberToDecimal(UInt32 n, UInt32 min_digits) {
  if (min_digits >= 10) min_digits = 9;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*u", static_cast<int>(min_digits), static_cast<unsigned>(n));
  return buf;
}

std::string NumberToRoman(UInt32 n, bool lower_case) {
  if (n > kMaxRomanValue) return NumberToDecimal(n, 1);
  static const struct {
    UInt32 value;
    const char* symbol;
  } kPairs[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string out;
  // The pairs must run from large to small, with the subtractive ones in between, so that the
  // greedy loop finds "CM" before "D": 1994 gives M, CM, XC, IV.
  for (const auto& p : kPairs) {
    while (n >= p.value) {
      out += p.symbol;
      n -= p.value;
    }
  }
  if (lower_case) {
    for (char& c : out) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string NumberToUpperRoman(UInt32 n) { return NumberToRoman(n, false); }

// Repeats one letter instead of counting in base 26: 26 is "Z", 27 is "AA" and 28 is "BB".
// Subtracting one first keeps 26 in the first round.
std::string NumberToLetters(UInt32 n, char first_letter) {
  if (n == 0) return std::string();
  if (n > kMaxLetterValue) return NumberToDecimal(n, 1);
  return std::string((n - 1) / 26 + 1, static_cast<char>(first_letter + (n - 1) % 26));
}

std::string NumberToUpperLetters(UInt32 n) { return NumberToLetters(n, 'A'); }

std::string NumberToOrdinalSuffix(UInt32 n) {
  std::string out = NumberToDecimal(n, 1);
  UInt32 r100 = n % 100, r10 = n % 10;
  // 11, 12 and 13 take "th" despite their last digit, and the test on n % 100 also catches 111,
  // while 121 goes on to "st".
  if (r100 >= 11 && r100 <= 13) return out + "th";
  if (r10 == 1) return out + "st";
  if (r10 == 2) return out + "nd";
  if (r10 == 3) return out + "rd";
  return out + "th";
}

std::string NumberToCJKDigits(UInt32 n) {
  if (n == 0 || n >= 10000) return NumberToDecimal(n, 1);
  if (n < 10) return kCjkDigits[n];
  if (n < 20) return std::string("十") + kCjkUnits[n % 10];
  if (n < 100) return std::string(kCjkDigits[n / 10]) + "十" + kCjkUnits[n % 10];
  // From 100 on the digits are written one by one without place words: 105 gives 一○五.
  std::string out;
  for (char c : NumberToDecimal(n, 1)) out += kCjkDigits[c - '0'];
  return out;
}

// Place words are kept up to 9999, unlike in NumberToCJKDigits: 1234 gives 一千二百三十四. Zero and
// larger numbers become decimal digits.
std::string NumberToCJKCounting(UInt32 n) {
  if (n == 0 || n >= 10000) return NumberToDecimal(n, 1);
  if (n < 1000) return CjkCountingBelowThousand(n);
  UInt32 b = n % 1000;
  std::string out = std::string(kCjkUnits[n / 1000]) + "千";
  if (b == 0) return out;
  if (b < 10) return out + "〇" + kCjkUnits[b];
  // After the thousands even a tens count of one is written: 一千〇一十.
  if (b < 100) return out + "〇" + kCjkUnits[b / 10] + "十" + kCjkUnits[b % 10];
  return out + CjkCountingBelowThousand(b);
}

// Repeats one letter as NumberToLetters does, for an alphabet of any size: with 28 letters, 29
// gives the first letter twice.
std::string NumberToAlphabetLetters(UInt32 n, const char* const* letters, UInt32 count) {
  if (n == 0 || count == 0) return std::string();
  UInt32 repeats = (n - 1) / count + 1;
  if (repeats > kMaxAlphabetRepeats) return NumberToDecimal(n, 1);
  UInt32 index = n % count;
  // The last letter of a round has remainder 0, for example 56 % 28, and must map to `count`, as
  // the lookup below subtracts one.
  if (index == 0) index = count;
  std::string out;
  for (UInt32 i = 0; i < repeats; ++i) {
    // These bytes are U+200C, the zero-width non-joiner, which keeps neighbouring Arabic letters
    // from joining into one cursive shape.
    if (i != 0) out += "\xE2\x80\x8C";
    out += letters[index - 1];
  }
  return out;
}

// Outside the range its builder covers, a language falls back to English words: Spanish above
// 1000, French and German above 1,000,000.
std::string NumberToOrdinalText(UInt32 n, StringRef language) {
  Lang lang = LanguageOf(language);
  if (lang == Lang::kSpanish && n <= 1000) return SpanishOrdinalText(n);
  if (lang == Lang::kFrench && n <= 1000000) return FrenchOrdinalText(n);
  if (lang == Lang::kGerman && n <= 1000000) {
    return GermanOrdinalFromCardinal(n == 1000000 ? std::string("eine Million") : GermanCardinalText(n));
  }
  return EnglishWords(n, true);
}

std::string NumberToCardinalText(UInt32 n, StringRef language) {
  Lang lang = LanguageOf(language);
  if (n <= 1000000) {
    if (lang == Lang::kSpanish) return SpanishCardinalText(n);
    if (lang == Lang::kFrench) return FrenchCardinalText(n, true, false);
    if (lang == Lang::kGerman) return n == 1000000 ? std::string("eine Million") : GermanCardinalText(n);
  }
  return EnglishWords(n, false);
}

std::string FormatListNumber(Int32 value, UInt8 format, StringRef language) {
  std::string out;
  UInt32 n = static_cast<UInt32>(value);
  if (value < 0) {
    out.push_back('-');
    // Negating in unsigned arithmetic also covers the smallest Int32, whose magnitude 2147483648
    // does not fit in a signed value.
    n = 0u - n;
  }
  switch (format) {
    case Decimal: out += NumberToDecimal(n, 1); break;
    case LowerRoman: out += NumberToRoman(n, true); break;
    case UpperRoman: out += NumberToRoman(n, false); break;
    case LowerLetter: out += NumberToLetters(n, 'a'); break;
    case UpperLetter: out += NumberToLetters(n, 'A'); break;
    case Ordinal: out += NumberToOrdinalSuffix(n); break;
    case OrdinalText: out += NumberToOrdinalText(n, language); break;
    case ChineseCounting: out += NumberToCJKDigits(n); break;
    case ChineseCountingThousand: out += NumberToCJKCounting(n); break;
    case CardinalText: out += NumberToCardinalText(n, language); break;
    case DecimalZero: out += NumberToDecimal(n, 2); break;
    case DecimalDoubleZero: out += NumberToDecimal(n, 3); break;
    case DecimalTripleZero: out += NumberToDecimal(n, 4); break;
    case DecimalQuadrupleZero: out += NumberToDecimal(n, 5); break;
    case ArabicAlpha: out += NumberToAlphabetLetters(n, kArabicAlpha, 28); break;
    case ArabicAbjad: out += NumberToAlphabetLetters(n, kArabicAbjad, 28); break;
    // An unknown code leaves just the sign, or an empty string when the value is not negative.
    default: break;
  }
  return out;
}

}  // namespace Layout
}  // namespace kyv
