/*
 * Supplies the tables that turn a one-byte character code of a simple font into a glyph name. A
 * font's encoding name first goes through EncodingKindFromName, and the resulting kind then
 * selects a table in GetEncodingTable. Three tables are spelled out here; the other kinds borrow
 * the encoding of a built-in font, found by its name. Nothing is allocated or changed, so callers
 * share the returned pointers and must not free them. A caller has to expect null at two levels:
 * for the whole table, when a built-in font is not found, and for a single code without a glyph.
 */
#include "PDF/Font/Encoding.h"

#include <cstring>

#include "PDF/BuiltinFont.h"

namespace kyv {
namespace PDF {
namespace {

// The Windows ANSI and Mac OS Roman encodings of simple fonts, by glyph name.
const char* const kWinAnsi[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,
    "Euro", nullptr, "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger", "daggerdbl",
    "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", nullptr, "Zcaron", nullptr,
    nullptr, "quoteleft", "quoteright", "quotedblleft", "quotedblright", "bullet", "endash", "emdash",
    "tilde", "trademark", "scaron", "guilsinglright", "oe", nullptr, "zcaron", "Ydieresis",
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered", "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph", "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis",
};

// An entry's position is its code, eight to a row, so the row that starts with "Adieresis" is row
// 16 counted from zero and begins at 16 * 8 = 0x80. Adding or dropping one name shifts every later
// code, and a table left short still compiles, with nulls at its end. Codes 0x20 to 0x7E agree
// with kWinAnsi; above them the two part: 0x80 is "Euro" there, and its "Adieresis" sits at 0xC4.
// A name can occur twice, as "space" does at 0x20 and 0xCA, so a search from name to code has no
// single answer.
const char* const kMacRoman[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,
    "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute",
    "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave",
    "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute",
    "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex", "udieresis",
    "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph", "germandbls",
    "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE", "Oslash",
    "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff", "summation",
    "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae", "oslash",
    "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal", "Delta", "guillemotleft",
    "guillemotright", "ellipsis", "space", "Agrave", "Atilde", "Otilde", "OE", "oe",
    "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft", "quoteright", "divide", "lozenge",
    "ydieresis", "Ydieresis", "fraction", "currency", "guilsinglleft", "guilsinglright", "fi", "fl",
    "daggerdbl", "periodcentered", "quotesinglbase", "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute",
    "Edieresis", "Egrave", "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex",
    "apple", "Ograve", "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde",
    "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron",
};

// MacExpertEncoding: the expert glyphs (small capitals, old-style and
// superior figures, fractions) of the expert sets of Type 1 fonts.
const char* const kMacExpert[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "space", "exclamsmall", "Hungarumlautsmall", "centoldstyle", "dollaroldstyle", "dollarsuperior", "ampersandsmall", "Acutesmall",
    "parenleftsuperior", "parenrightsuperior", "twodotenleader", "onedotenleader", "comma", "hyphen", "period", "fraction",
    "zerooldstyle", "oneoldstyle", "twooldstyle", "threeoldstyle", "fouroldstyle", "fiveoldstyle", "sixoldstyle", "sevenoldstyle",
    "eightoldstyle", "nineoldstyle", "colon", "semicolon", nullptr, "threequartersemdash", nullptr, "questionsmall",
    nullptr, nullptr, nullptr, nullptr, "Ethsmall", nullptr, nullptr, "onequarter",
    "onehalf", "threequarters", "oneeighth", "threeeighths", "fiveeighths", "seveneighths", "onethird", "twothirds",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "ff", "fi",
    "fl", "ffi", "ffl", "parenleftinferior", nullptr, "parenrightinferior", "Circumflexsmall", "hypheninferior",
    "Gravesmall", "Asmall", "Bsmall", "Csmall", "Dsmall", "Esmall", "Fsmall", "Gsmall",
    "Hsmall", "Ismall", "Jsmall", "Ksmall", "Lsmall", "Msmall", "Nsmall", "Osmall",
    "Psmall", "Qsmall", "Rsmall", "Ssmall", "Tsmall", "Usmall", "Vsmall", "Wsmall",
    "Xsmall", "Ysmall", "Zsmall", "colonmonetary", "onefitted", "rupiah", "Tildesmall", nullptr,
    nullptr, "asuperior", "centsuperior", nullptr, nullptr, nullptr, nullptr, "Aacutesmall",
    "Agravesmall", "Acircumflexsmall", "Adieresissmall", "Atildesmall", "Aringsmall", "Ccedillasmall", "Eacutesmall", "Egravesmall",
    "Ecircumflexsmall", "Edieresissmall", "Iacutesmall", "Igravesmall", "Icircumflexsmall", "Idieresissmall", "Ntildesmall", "Oacutesmall",
    "Ogravesmall", "Ocircumflexsmall", "Odieresissmall", "Otildesmall", "Uacutesmall", "Ugravesmall", "Ucircumflexsmall", "Udieresissmall",
    nullptr, "eightsuperior", "fourinferior", "threeinferior", "sixinferior", "eightinferior", "seveninferior", "Scaronsmall",
    nullptr, "centinferior", "twoinferior", nullptr, "Dieresissmall", nullptr, "Caronsmall", "osuperior",
    "fiveinferior", nullptr, "commainferior", "periodinferior", "Yacutesmall", nullptr, "dollarinferior", nullptr,
    nullptr, "Thornsmall", nullptr, "nineinferior", "zeroinferior", "Zcaronsmall", "AEsmall", "Oslashsmall",
    "questiondownsmall", "oneinferior", "Lslashsmall", nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, "Cedillasmall", nullptr, nullptr, nullptr, nullptr, nullptr, "OEsmall",
    "figuredash", "hyphensuperior", nullptr, nullptr, nullptr, nullptr, "exclamdownsmall", nullptr,
    "Ydieresissmall", nullptr, "onesuperior", "twosuperior", "threesuperior", "foursuperior", "fivesuperior", "sixsuperior",
    "sevensuperior", "ninesuperior", "zerosuperior", nullptr, "esuperior", "rsuperior", "tsuperior", nullptr,
    nullptr, "isuperior", "ssuperior", "dsuperior", nullptr, nullptr, nullptr, nullptr,
    nullptr, "lsuperior", "Ogoneksmall", "Brevesmall", "Macronsmall", "bsuperior", "nsuperior", "msuperior",
    "commasuperior", "periodsuperior", "Dotaccentsmall", "Ringsmall", nullptr, nullptr, nullptr, nullptr,
};

// Borrows the encoding of a built-in font instead of repeating its names here. The result points
// into gl_builtin_fonts and lives as long as that table does.
const char* const* BuiltinEncoding(const char* font_name) {
  Int32 index = FindBuiltinFont(font_name);
  // A negative index means that no built-in font has this name. It must be caught before the array
  // access, and it reaches the caller of GetEncodingTable as a null table.
  return index < 0 ? nullptr : gl_builtin_fonts[index].encoding;
}

}  // namespace

// The caller indexes the result directly with a code from 0 to 255; no bounds are checked and no
// length is returned. The table has to be tested before the entry, as WinAnsiUnicode does in
// FontCreation.cpp: first table != nullptr, then table[code] != nullptr. The WinAnsi, MacRoman and
// MacExpert kinds give a table in every case, the others only when their built-in font is found.
const char* const* GetEncodingTable(EncodingKind kind) {
  switch (kind) {
    case EncodingKind::kWinAnsi:
      return kWinAnsi;
    case EncodingKind::kMacRoman:
      return kMacRoman;
    case EncodingKind::kMacExpert:
      // Unlike the two Roman tables this one has gaps among the printable codes and other glyphs
      // at the letters: 0x61 gives "Asmall" where they give "a", and 0x41 gives null where they
      // give "A". Text shown with the wrong table therefore changes its glyphs even for plain
      // ASCII.
      return kMacExpert;
    case EncodingKind::kSymbol:
      // Symbol fonts have names of their own for the same codes, so their table comes from the
      // font itself and not from one of the Latin encodings.
      return BuiltinEncoding("Symbol");
    case EncodingKind::kZapfDingbats:
      return BuiltinEncoding("ZapfDingbats");
    case EncodingKind::kStandard:
    // A value outside the enumeration ends here as well and is read as the standard encoding, so
    // an unexpected kind does not by itself yield null.
    default:
      // Helvetica stands in for the standard encoding: the table is the one its built-in entry
      // carries, so a change to that entry changes what kStandard means for every font.
      return BuiltinEncoding("Helvetica");
  }
}

// Writes kind only on success. On false it keeps its earlier value, so a caller can set a default
// first and ignore the result, but one that passes an uninitialised variable must check it. Symbol
// and ZapfDingbats have no name here: their kinds can only be chosen by other means, such as from
// the font itself.
bool EncodingKindFromName(const char* name, EncodingKind& kind) {
  // A missing name is an ordinary "not recognised" answer; without this test strcmp would read
  // through a null pointer.
  if (name == nullptr) return false;
  // The comparison is exact, with case and without a leading slash: "MacRomanEncoding" sets
  // kMacRoman, while "MacRoman", "/MacRomanEncoding" and "Identity-H" fall through to the final
  // else and return false.
  if (std::strcmp(name, "WinAnsiEncoding") == 0) kind = EncodingKind::kWinAnsi;
  else if (std::strcmp(name, "MacRomanEncoding") == 0) kind = EncodingKind::kMacRoman;
  else if (std::strcmp(name, "MacExpertEncoding") == 0) kind = EncodingKind::kMacExpert;
  else if (std::strcmp(name, "StandardEncoding") == 0) kind = EncodingKind::kStandard;
  else return false;
  // Reached only after one of the four names matched, so kind has been set.
  return true;
}

}  // namespace PDF
}  // namespace kyv
