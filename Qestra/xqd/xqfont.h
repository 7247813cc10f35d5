#pragma once
#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/global/WideChar.h"

// Engine fonts: creation over library fonts and the edit-control font, the
// document's font chain, character mapping in both directions with glyph
// and width caches, font names, styles and program kinds, the document's
// font list and font choice, the substitution table and the font providers
// that new fonts are made from.
namespace kyv::PDF {
class Font;
class YzvFont;
struct YzvDescriptorRecord;
}  // namespace kyv::PDF
namespace kyv::SDF {
class Obj;
}
namespace kyv::FontSupport {
class iFontProvider;
class FontDescription;
}  // namespace kyv::FontSupport
namespace kyv::FT {
class FreeTypeFace;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQChar;
struct XQString;
struct XQPage;
struct XQVisual;
struct XQTextVisual;

// ---- Creation and the font chain ----
PDF::YzvFont* xqFontFromDict(XQDoc* doc, SDF::Obj* font_dict);
PDF::YzvFont* xqFontFromKyvFont(XQDoc* doc, const PDF::Font& font);
PDF::YzvFont* xqFontCreateEditControl(XQDoc* doc);
// The document's edit-control font, made on first use and kept beside the
// chain.
PDF::YzvFont* xqDocGetEditControlFont(XQDoc* doc);
PDF::YzvFont* xqDocGetFontChain(XQDoc* doc);
SDF::Obj* xqFontGetEmbeddedObj(XQDoc* doc, SDF::Obj* font_dict);
void xqFontChainFree(XQDoc* doc, PDF::YzvFont* first);
bool xqFontHasProgram(XQDoc* doc, PDF::YzvFont* font);
bool xqFontDictHasProgram(SDF::Obj* font_dict);

// A font request: a family and style flags, and a font to start from.
struct XQFontRequest {
  std::string family;
  uint8_t bold = 0;
  uint8_t italic = 0;
  uint8_t fixedPitch = 0;
  uint8_t sansSerif = 0;
  // Only a face of the family or of its metric stand-ins: no provider's
  // nearest face of another family.
  uint8_t familyOnly = 0;
  PDF::YzvFont* start = nullptr;
  // The language the text is in where the caller knows it (a value of
  // xqFontLanguageOfTag): it picks the face for CJK letters before the
  // letters themselves do.
  int32_t language = 0;
};
// The kind of letter a family is drawn in, which a stand-in face of
// another family keeps (a sans-serif text gets a sans-serif stand-in).
enum class XQFontClass : uint8_t { unknown, sans, serif, mono };
// A font's class as it tells it: its descriptor's fixed-pitch or serif
// bit, else a family known by name (Arial, Times, Courier...), else
// "Mono", "Sans" or "Serif" in the name, else a descriptor of plain
// letters with no serif bit (sans). `flags` are the descriptor's, -1 for
// a font with none.
XQFontClass xqFontClassOfName(const char* name, int64_t flags = -1);
XQFontClass xqFontClassOf(const PDF::YzvFont* font, const char* name);
// The request asks for a face of the class; unknown leaves it as it is.
void xqFontRequestSetClass(XQFontRequest* request, XQFontClass kind);
// A new embedded font for a face matching the request and covering the
// text (UTF-8), or null.
PDF::YzvFont* xqGetYzvFontFromKyvFont(XQDoc* doc, const XQFontRequest& request, const char* text,
                                      const char* web_font_url);
// The face lookups of the bridge; null when no provider has one.
// own_style (1 bold, 2 italic; -1 none) is the weight and slant the font
// reads as: a stand-in keeps them where its name does not spell them.
std::shared_ptr<FT::FreeTypeFace> xqGetKYVFontFileFace(const PDF::Font& font, const char* text,
                                                       const char* web_font_url, int32_t language = 0,
                                                       int own_style = -1);
// 1 for a font that reads bold (descriptor weight or name), 2 italic, 4
// lighter than regular, or'ed.
int xqFontOwnStyle(PDF::YzvFont* font);
std::shared_ptr<FT::FreeTypeFace> xqGetKYVFontFileFaceByName(const XQFontRequest& request, const char* text,
                                                             const char* web_font_url);
// The style codes a request by name gives its description, in order.
uint16_t xqFontRequestStyleCodes(const XQFontRequest& request, std::vector<uint16_t>* codes);

// ---- Font requests ----
// Each ends in the bridge with the context's web-font URL; an engine font or null.
XQFontRequest xqFontRequestFromName(const char* name);
PDF::YzvFont* xqFontRequestFind(XQDoc* doc, const char* name, bool bold, bool italic, const char* text,
                                PDF::YzvFont* font, int32_t language = 0);
PDF::YzvFont* xqFontForWideText(XQDoc* doc, const char* name, PDF::YzvFont* font, const ichar* text);
PDF::YzvFont* xqFontForChar(XQDoc* doc, const char* name, uint16_t ch);
// Mode -1 the name's own style, 3 bold italic, 1 bold, 2 italic, other plain.
// `language` as XQFontRequest's: the text's, where known.
// `like`, where given, is the font whose class a loaded face keeps.
PDF::YzvFont* xqFontForCharacters(XQDoc* doc, const char* name, const ichar* text, PDF::YzvFont* font, int mode,
                                  int32_t language = 0, const PDF::YzvFont* like = nullptr);
// The language a tag names ("zh-TW", "zh-Hant", "ja", "ko-KR") as far as
// the faces of CJK letters differ by it: Simplified, Traditional or Hong
// Kong Chinese, Japanese, Korean; 0 for any other tag or none.
int32_t xqFontLanguageOfTag(const char* tag);
// The language the CJK letters of a text suggest by themselves, as a font
// request reads them where it is told none: Japanese for kana, Korean for
// hangul, Traditional Chinese for bopomofo, Simplified Chinese for Han
// characters alone; 0 for text without CJK letters.
int32_t xqFontLettersLanguage(const ichar* text);
// The language a /Lang entry names, as xqFontLanguageOfTag reads it; 0
// for none or an entry that is no string.
int32_t xqFontLanguageOfEntry(SDF::Obj* lang);
// The document's language (its catalog's /Lang) as xqFontLanguageOfTag
// reads it.
int32_t xqDocFontLanguage(XQDoc* doc);
// The language new text written in the place of characters of the page
// (`at`, those it replaces or takes its style from; nulls passed over) is
// in, for the face of its CJK letters: the one the marked content around
// them declares, else the document's. Han characters alone, which each
// language draws in forms of its own, take with neither the one language
// the page declares elsewhere, or Traditional Chinese on a page that
// shows bopomofo, unless the font at `at` has a CJK collection, whose
// language the font request takes. 0 for text without CJK letters, whose
// faces do not follow the language (and for which the content is not read).
int32_t xqFontLanguageAt(XQPage* page, const XQTextVisual* const* at, int count, const ichar* text);
// The language of a composite font's character collection (Japanese for
// Japan1, Korean, Traditional or Simplified Chinese), 0 for another font.
int32_t xqFontCollectionLanguage(const PDF::YzvFont* font);
PDF::YzvFont* xqFontDefault(XQDoc* doc);
PDF::YzvFont* xqFontLoad(XQDoc* doc, const char* name, int mode);

// ---- Character mapping ----
constexpr uint16_t kXQUndefinedChar = 0xE501;
constexpr uint16_t kXQEmptyChar = 0xE502;

uint32_t xqFontCodeToUnicode(PDF::YzvFont* font, uint32_t code);
// A new wide string (free()), or null.
ichar* xqFontCodeToUnicodeString(PDF::YzvFont* font, uint32_t code, int mode);
// The same text into `units` without a string of its own, nul-terminated:
// how many units up to the nul, or -1 where the string would be null.
constexpr int kXQMaxCodeUnits = 21;
int xqFontCodeToUnicodeUnits(PDF::YzvFont* font, uint32_t code, int mode, ichar units[kXQMaxCodeUnits]);
// A new heap string of Unicode values (xqStringFree), or null.
XQString* xqFontStringToUnicode(PDF::YzvFont* font, const XQString* codes);
// The 16-bit units one character of a string reads as, the same units
// xqFontStringToUnicode gives it (controls not yet turned to spaces), into
// `units`; how many (at most kXQMaxCharUnits).
constexpr int kXQMaxCharUnits = 20;
int xqFontCharUnits(PDF::YzvFont* font, const XQChar& c, uint16_t units[kXQMaxCharUnits]);
bool xqFontUnicodeToCode(PDF::YzvFont* font, uint32_t value, int32_t* code);
int32_t xqFontCodeForUnicode(PDF::YzvFont* font, uint32_t value);
// Whether the font has a code for each printing character of the text;
// spaces, controls, the synthetic space and characters that print nothing
// (xqIsInvisibleFormat) need none.
bool xqFontShowsText(PDF::YzvFont* font, const std::u16string& text);
int xqFontHasChar(PDF::YzvFont* font, uint32_t value);
int xqFontCheckGlyph(PDF::YzvFont* font, uint32_t code, bool take_as_unicode);
int xqFontCodeState(PDF::YzvFont* font, uint32_t code);
void xqFontSetCodeState(PDF::YzvFont* font, uint32_t code, int state);
void xqFontFlagUndefined(PDF::YzvFont* font, XQString* string, int mode);
float xqFontGlyphWidth(PDF::YzvFont* font, uint32_t code);
float xqFontRangeWidth(PDF::YzvFont* font, uint32_t code, int* flag);
float xqFontCharWidth(PDF::YzvFont* font, uint32_t code, uint32_t value, int* flag, int* edit_control);
bool xqFontTakesUnicode(const PDF::YzvFont* font);
bool xqFontIsEditControl(const PDF::YzvFont* font);
void xqFontAddUsedChar(PDF::YzvFont* font, uint16_t ch);
// Codes of the right-to-left blocks yzvIsRightToLeft names (the specials
// too) are kept out of a font's record of codes shown and missing.
bool xqIsExemptChar(uint32_t value);
// The font's text for the code is one private-use value (a symbol font's
// sign, a µ or ° of its own): no character the engine can read or type.
bool xqFontCodeReadsPrivateUse(PDF::YzvFont* font, uint32_t code);
int32_t xqLigatureLookup(const uint8_t* bytes, size_t length);

// Reverse lookups of a character map: 20 code slots per Unicode value.
struct XQCMapReverse;
// A mapping range: type 1 one value, 2 consecutive values from `value`,
// 3 the UTF-16 text `text`.
struct XQCMapRange {
  int32_t type = 1;
  uint32_t low = 0, high = 0;
  uint16_t value = 0;
  std::u16string text;
};
struct XQCMap {
  XQCMapReverse* reverse = nullptr;
  XQCMap* parent = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> codespaces;  // at most 512
  std::vector<XQCMapRange> ranges;
  std::unordered_map<uint32_t, uint8_t> hasCode;  // 2 in the map, 1 not
  ~XQCMap();
};
// A codespace range (beyond 512 refused with code 19) and a mapping range.
int xqCMapAddCodespace(XQCMap* map, uint32_t low, uint32_t high);
void xqCMapAddRange(XQCMap* map, const XQCMapRange& range);
// Whether a mapping range of the map, or of a map it inherits from, holds
// the code.
bool xqCMapHasCode(XQCMap* map, uint32_t code);
// The characters the code maps to through the map and those it inherits
// from, at most `room`; 0 when none maps it.
int xqCMapToUnicode(XQCMap* map, PDF::YzvFont* font, ichar* out, int room, uint32_t code);
// The same, but an unmapped code with room for two gives itself,
// terminated, and 1.
int xqCMapToUnicodeOr(XQCMap* map, PDF::YzvFont* font, ichar* out, int room, uint32_t code);
// The code mapping to the character, or -1; answers are kept in the
// map's reverse lookups.
// The first lookup reads the codespaces' codes into the reverse lookups
// once, whatever their ranges and overlaps.
int32_t xqCMapFromUnicode(XQCMap* map, PDF::YzvFont* font, ichar character);
// The codes and range entries the map's reverse lookups were built from.
uint64_t xqCMapReverseWork(const XQCMap* map);
void xqCMapReverseAdd(XQCMap* map, uint32_t value, int32_t code);
void xqFontCMapReverseAdd(XQCMap* map, uint32_t value, int32_t code);
// The codes stored for a value, in slot order.
std::vector<int32_t> xqCMapReverseCodes(const XQCMap* map, uint32_t value);

// Glyph names: the list of the library's glyph table, sorted by name.
const char* xqGlyphName(int index);
bool xqGlyphNameKnown(const char* name);
int xqGlyphNameIndexForUnicode(uint32_t value);

// ---- Names, styles and kinds ----
size_t xqFontGetName(PDF::YzvFont* font, char* out, size_t size);
size_t xqFontGetDictName(SDF::Obj* font_dict, char* out, size_t size);
// The font's name as the file gives it: empty for one only the document's
// font list named.
size_t xqFontGetFileName(XQDoc* doc, PDF::YzvFont* font, char* out, size_t size);
// How a text for the user (a warning, an export's comment) names the font:
// as the file does, never by a name only the font list gave (the user finds
// no such name in the file); a font the file names not by its kind and
// object, "Type 3 font (object 12)". `doc` may be null: the font's own.
std::string xqFontShownName(PDF::YzvFont* font, XQDoc* doc = nullptr);
// " (object 12)": the object the font dictionary is, or that holds it.
std::string xqFontObjectNote(PDF::YzvFont* font);
// How a warning names two fonts, `a` first: by name, and when the names are
// the same (two objects of one subset font), each also by its object
// ("F (object 12)"), so that the sentence does not name one font twice.
std::pair<std::string, std::string> xqFontPairNames(PDF::YzvFont* a, PDF::YzvFont* b);
void xqFontSplitName(PDF::YzvFont* font, std::string* out_full, const char* name, std::string* out_family,
                     bool strip, const char* family_override);
void xqFontSplitNameSimple(PDF::YzvFont* font, std::string* out_full, const char* name,
                           std::string* out_family, bool strip);
void xqFontSplitOwnName(PDF::YzvFont* font, std::string* out_full, std::string* out_family, bool strip);
std::string xqFontFamilyName(PDF::YzvFont* font, const char* name);
uint32_t xqFontNameFlags(const char* name);
bool xqFontIsBold(PDF::YzvFont* font, const PDF::YzvDescriptorRecord* descriptor, const char* name);
bool xqFontIsBoldWide(PDF::YzvFont* font, const PDF::YzvDescriptorRecord* descriptor, const char* name);
bool xqFontIsItalic(PDF::YzvFont* font, const PDF::YzvDescriptorRecord* descriptor, const char* name);
// The style a font reads as, from its own name's style words ("Italic",
// "Oblique", "It"; "Bold", "Bd", "Black", "Heavy"...) and its descriptor
// (the italic flag or a slant; the force-bold flag or the weight).
bool xqFontReadsItalic(PDF::YzvFont* font);
bool xqFontReadsBold(PDF::YzvFont* font);
bool xqFontMatchesStyle(const char* name, PDF::YzvFont* font, int style);
int xqFontStyleOf(const char* name, PDF::YzvFont* font);
int xqFontStyleOfFont(const char* name, PDF::YzvFont* font);
bool xqFontNameIsBoldStyle(const char* name, PDF::YzvFont* font);
bool xqFontNameIsItalicStyle(const char* name, PDF::YzvFont* font);
bool xqFontNameIsBoldItalicStyle(const char* name, PDF::YzvFont* font);
bool xqStyleIsBold(int style);
bool xqStyleIsItalic(int style);
const char* xqStyleName(int style);
bool xqFontStripWeightWord(std::string& name);
bool xqFontNameIsSymbolic(const char* name);
bool xqFontIsSymbolic(PDF::YzvFont* font);
int xqFontNamesDiffer(PDF::YzvFont* a, PDF::YzvFont* b);
bool xqFontSameFamily(PDF::YzvFont* a, PDF::YzvFont* b);
bool xqFontNamesMatch(const char* a, const char* b);
int xqFontProgramKind(PDF::YzvFont* font);
int xqFontDictProgramKind(SDF::Obj* font_dict);
// The name without a subset tag ("ABCDEF+").
const char* xqFontSkipSubsetTag(const char* name);

// ---- The document's font list ----
struct XQFontListEntry {
  SDF::Obj* fontDict = nullptr;
  SDF::Obj* programObj = nullptr;
  char name[132] = {};
  PDF::YzvFont* font = nullptr;
  void* usedChars = nullptr;
  int32_t usedCount = 0;
  char* auxName = nullptr;
  char* family = nullptr;
  char* subFamily = nullptr;
  char* familyOverride = nullptr;
  std::string filePath;
  int32_t userValue = 0;
  int32_t fromResourcePages = 0;
};

XQFontListEntry* xqFontListGet(XQDoc* doc, int* count);
XQFontListEntry* xqFontListGetIfAny(XQDoc* doc, int* count);
PDF::YzvFont* xqFontListFindExact(XQDoc* doc, const char* name);
PDF::YzvFont* xqFontListFindByName(XQDoc* doc, XQFontListEntry* list, int count, const char* name, bool exact);
PDF::YzvFont* xqFontListFindFont(XQDoc* doc, const char* name);
// Every font of the list the name finds, in the list's order (the first
// is xqFontListFindFont's): a font the file does not embed and one it
// embeds may go by one name.
std::vector<PDF::YzvFont*> xqFontListFindFonts(XQDoc* doc, const char* name);
// The font the name finds for text set in `own`: own itself where it is
// one of them, else the first.
PDF::YzvFont* xqFontListFindFontFor(XQDoc* doc, const char* name, PDF::YzvFont* own);
PDF::YzvFont* xqFontListFindFontLoose(XQDoc* doc, const char* name);
PDF::YzvFont* xqFontListNextSameName(XQDoc* doc, PDF::YzvFont* font);
PDF::YzvFont* xqFontListFindEngineFont(XQDoc* doc, const char* name, bool engine_fonts_only);
PDF::YzvFont* xqFontListFindStyled(XQDoc* doc, const char* family, int style, bool engine_fonts_only);
PDF::YzvFont* xqFontFindStyleSibling(XQDoc* doc, PDF::YzvFont* font, int style, int* found,
                                     const char* name_override);
// A face of the font's family in the style (1 bold, 2 italic, 3 both) that
// shows the text: the document's own, else one found or made by its name
// ("Family-Bold"); for style 0 the font itself when it shows the text, else
// the family's regular face. Never the font itself for a style; null when
// no face shows the text. The look-ups' errors are cleared.
PDF::YzvFont* xqFontStyledFace(XQDoc* doc, PDF::YzvFont* font, int style, const std::u16string& text);
PDF::YzvFont* xqChooseDocFontByNameAndWeight(XQDoc* doc, const char* family, int style);
// Unicode values 1 to 255 the font shows, ascending.
std::vector<uint16_t> xqFontMappableChars(PDF::YzvFont* font);
// Null (code 3) for an entry without font.
uint16_t* xqFontListGetMappedCharArray(void*, XQFontListEntry* list, int index, int* count);
// A new text (free()).
char* xqFontListGetMappedCharRange(void*, XQFontListEntry* list, int count, int start, int* last);
std::string xqFormatCharRanges(const uint16_t* values, int count);
std::string xqFormatCharList(const ichar* text);
// A fresh subset tag for the font ([A-Z]{6}+base); 0, or the code reported.
int xqFontListRename(XQDoc* doc, PDF::YzvFont* font, SDF::Obj* descriptor, const char* name, bool register_it);
int xqFontListRetagCount(XQDoc* doc);
void xqFontListFree(XQFontListEntry* list, int count);
const char* xqFontListTypeName(XQFontListEntry* list, int count, int index);
const char* xqFontComputeFamilyName(XQFontListEntry* list, int index, const char* family);
PDF::YzvFont* xqFontListEntryFont(XQFontListEntry* list, int index);
const char* xqFontListEntryName(XQFontListEntry* list, int index);

// The document's font state, released with the document: the font chain
// (newest first), the edit-control font, the font list and the table of
// re-tagged fonts (dictionary and name before the new tag).
struct XQDocFontState {
  PDF::YzvFont* chain = nullptr;
  PDF::YzvFont* editControl = nullptr;
  XQFontListEntry* list = nullptr;
  int count = 0;
  std::vector<std::pair<SDF::Obj*, std::string>> retagged;
  // The keys reading a font added to the file's dictionary ("Name",
  // "KyvFont"): the engine's own marks, which a save leaves out. The font
  // is held by its object's number, as an edit may free the dictionary
  // read; a dictionary written inside another object by that object's
  // number and the keys down to it.
  struct ReadMark {
    uint32_t number = 0;  // the font's object, or the object holding it
    // From the holding object's value down to the dictionary: a key, or an
    // array's index where the key is empty. Empty for a font of its own.
    struct Step {
      std::string key;
      int index = -1;
    };
    std::vector<Step> path;
    std::string name;  // the "Name" added, or empty
    bool kyvFont = false;
    bool nameTaken = false, kyvFontTaken = false;
  };
  std::vector<ReadMark> readMarks;
  // The engine fonts made of faces, by face and code kind: a face asked
  // for again (each Set Font of a font the document lacks, each name a
  // Set Bold tries) gives the font made the first time, which the library
  // would find again only after digesting the whole program. The faces are
  // held, so that an address is not another face's.
  struct FaceFont {
    std::shared_ptr<FT::FreeTypeFace> face;
    bool glyphCodes = false;
    PDF::YzvFont* font = nullptr;
  };
  std::vector<FaceFont> faceFonts;
  int type3Counter = 0;
  // The names the font list gave fonts the file names not (a Type 3 font
  // of neither "BaseFont" nor "Name"), by dictionary. A page is read by the
  // file's own names, so that it reads the same before the list was made
  // (for another page's edit) as after.
  std::vector<std::pair<const SDF::Obj*, std::string>> listNames;
  // The pages of the document's resource pages, each held once.
  std::vector<XQPage*> resourcePages;
  bool resourcePagesLoaded = false;
};
XQDocFontState* xqDocFontState(XQDoc* doc);
PDF::YzvFont* xqDocFontsHead(XQDoc* doc);
void xqDocSetFontsHead(XQDoc* doc, PDF::YzvFont* font);
void xqDocFontsFree(XQDoc* doc);
// Around a save: the marks reading put into the file's font dictionaries
// are taken off, so a font only read is written as the file had it, and
// put back after for the engine's own use.
void xqDocFontsTakeReadMarks(XQDoc* doc);
void xqDocFontsPutBackReadMarks(XQDoc* doc);
// The number of the object a font dictionary is (0 for one written inside
// another object), and the dictionary an object number holds now.
uint32_t xqFontDictObjectNumber(XQDoc* doc, SDF::Obj* dict);
SDF::Obj* xqFontDictOfObjectNumber(XQDoc* doc, uint32_t number);
// Where a font dictionary is in the file: its own object, or the object
// holding it and the keys down to it; false for one the file does not
// reach (a free-standing dictionary, or one nested beyond the search).
bool xqFontDictPlace(XQDoc* doc, SDF::Obj* dict, XQDocFontState::ReadMark* mark);
// The dictionary at a place now, or null.
SDF::Obj* xqFontDictAtPlace(XQDoc* doc, const XQDocFontState::ReadMark& mark);
// A copy the writer made of a font dictionary (`source`) leaves out the
// engine's marks the source holds (the font list's name, the reading's
// "Name" and "KyvFont"): the save, which leaves out the source's, knows
// nothing of the copy, and the file would carry them.
void xqFontCopyDropMarks(XQDoc* doc, SDF::Obj* source, SDF::Obj* copy);

// ---- Substitution ----
void xqSubstitutionSetEnabled(uint8_t flag);
uint8_t xqSubstitutionEnabled();
void xqSubstitutionSetGlobal(const char* family);
int xqSubstitutionAdd(const char* from, const char* to);
std::string xqSubstitutedName(const char* name);
// The family, bold and italic a substituted request asks for; false when
// nothing replaces the font.
bool xqSubstituteRequest(PDF::YzvFont* font, XQFontRequest* request);
PDF::YzvFont* xqSubstituteFont(XQDoc* doc, PDF::YzvFont* font, const ichar* text);
// The report's lines.
std::string xqSubstitutionReport();
void xqSubstitutionReset();

// ---- Font providers ----
void xqFontProvidersInit(bool reset);
void xqFontProvidersFree();
void xqFontProvidersAdd(std::shared_ptr<FontSupport::iFontProvider> provider);
std::shared_ptr<FT::FreeTypeFace> xqFontProvidersFindFace(const FontSupport::FontDescription& description,
                                                          uint32_t size, uint32_t resolution);
FontSupport::iFontProvider* xqFontProvidersWebProvider();
void xqFontProvidersSetWebURL(const char* url);
const std::vector<std::shared_ptr<FontSupport::iFontProvider>>& xqFontProvidersList();

struct XQWebFontFamily {
  std::string name;
  std::vector<std::string> styles;
};
std::vector<XQWebFontFamily> xqWebFontFamilies(const char* url);

// A face for the named family in the style the given font's own name
// shows (bold, italic or both), covering the text (UTF-8).
PDF::YzvFont* xqFontFromStyle(XQDoc* doc, const char* name, PDF::YzvFont* font, const char* text);
// A face of the given font's family for the text object's first character:
// bold with flag bit 0; italic with bit 1 when that character is of a
// script that slants.
PDF::YzvFont* xqFontForText(XQDoc* doc, const XQVisual* text_object, PDF::YzvFont* font, int flags);


// Calls fn for every font dictionary of the resources (or, without fonts of
// their own, of the node's ancestors), then of their form XObjects, down to
// 64 levels (code 12 beyond), each dictionary once. A non-zero answer of
// fn ends the walk and is returned; 0 otherwise.
using XQFontResourceFn = int (*)(SDF::Obj* font_dict, void* data);
int xqWalkFontResources(SDF::Obj* resources, SDF::Obj* node, XQFontResourceFn fn, void* data);

}  // namespace kyv::Qestra
