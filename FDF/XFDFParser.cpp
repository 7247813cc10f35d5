/*
 * Turns an XFDF document into PDF objects in a scratch document, plus an ordered list of events
 * for field values, annotations and deletions. A start element opens state held in members, such
 * as the current annotation, action, measure or field definition; text gathers in m_character_str,
 * and the end element uses it up. Attributes pass through tables that map XFDF names to PDF keys
 * and choose how the value is stored. Both element handlers finish with Record, which turns ready
 * flags into events. Since these members are shared, the order of the checks inside the handlers
 * matters.
 */
#include "FDF/XFDFParser.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/UString.h"
#include "Common/Warn.h"
#include "Common/XMLUtils.h"
#include "FDF/CustomApParser.h"
#include "Filters/ASCIIHexDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace FDF {

namespace {

constexpr char kSource[] = "FDF/XFDFParser";
constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// Qualified names arrive as namespace, '@', local name. The last '@' is the split point, so
// "ns@body" gives "body" and a name without '@' is returned whole.
std::string Reduce(const char* name) {
  const char* at = std::strrchr(name, '@');
  return at ? std::string(at + 1) : std::string(name);
}

void PutText(SDF::Obj* dict, const char* key, const std::string& utf8) {
  dict->PutText(key, UString(StringRef(utf8.data(), UInt32(utf8.size()))));
}

// Two-byte UTF-8 sequences for U+0080 to U+00FF become their Latin-1 byte.
std::string NarrowName(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // U+0080 to U+00BF are spelled C2 followed by the Latin-1 byte itself, so dropping the lead
    // byte is enough.
    if (c == 0xC2) continue;
    if (c == 0xC3 && i + 1 < value.size()) {
      // After C3 the second byte lies 0x40 below the Latin-1 value: C3 A9 becomes E9.
      out.push_back(char(static_cast<unsigned char>(value[i + 1]) + 0x40));
      ++i;
      continue;
    }
    // A C3 as the very last byte has no partner and is dropped.
    if (c == 0xC3) continue;
    out.push_back(char(c));
  }
  return out;
}

SDF::Obj* FindOrPutDict(SDF::Obj* dict, const char* key) {
  SDF::Obj* found = dict->FindObj(key);
  // A value of another type does not count as found, so the caller gets a dictionary in either
  // case.
  if (found && found->IsDict()) return found;
  return dict->PutDict(key);
}

SDF::Obj* FindOrPutArray(SDF::Obj* dict, const char* key) {
  SDF::Obj* found = dict->FindObj(key);
  // An existing array comes back with its contents, which lets repeated elements append to one
  // list.
  if (found && found->IsArray()) return found;
  return dict->PutArray(key);
}

const char* FindAttribute(const char** attributes, const char* name) {
  for (int i = 0; attributes && attributes[i]; i += 2)
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  return nullptr;
}

int CountAttributes(const char** attributes) {
  int n = 0;
  // The index moves over name and value pairs, so half of it is the number of attributes. A null
  // list counts as zero.
  for (; attributes && attributes[n]; n += 2) {
  }
  return n / 2;
}

bool IsAnyOf(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (s == w) return true;
  return false;
}

// "%.6g" of the component brought to a multiple of `step`, read back.
double RoundComponent(double value, double step) {
  // Multiplying back by the step can leave binary noise in the last digits; printing six
  // significant digits and reading them back removes it. With step 0.0001, 128/255 = 0.50196
  // becomes 0.502.
  const double r = std::round(value / step) * step;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", r);
  return std::strtod(buf, nullptr);
}

std::string FormatComponent(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", RoundComponent(value, 0.001));
  return buf;
}

// Whole text as a 32-bit integer in base 10, 16 ("0x") or 8 (leading 0).
bool ReadWholeInt(const std::string& text, Int32& out) {
  // On failure `out` keeps its old value, so callers test the result before they use it.
  if (text.empty() || text.size() > 32) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  // Trailing text makes the whole value invalid: "12" is read, "12pt" is not. Base 0 lets the
  // prefix choose the base, so "010" gives 8 and "0x10" gives 16.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (v < std::numeric_limits<Int32>::min() || v > std::numeric_limits<Int32>::max()) return false;
  out = Int32(v);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

const std::map<std::string, int>& ActionTypes() {
  // The XFDF spelling and the PDF spelling of an action share one code, so a single switch serves
  // both kinds of element.
  static const std::map<std::string, int> table = {
      {"goto", 0},  {"GoTo", 0},   {"GoToR", 1},        {"GoToE", 2},        {"uri", 5},
      {"URI", 5},   {"hide", 8},   {"Hide", 8},         {"named", 9},        {"Named", 9},
      {"submit-form", 10},         {"SubmitForm", 10},  {"reset-form", 11},  {"ResetForm", 11},
      {"javascript", 13},          {"JavaScript", 13}};
  return table;
}


const std::map<std::string, int>& SubmitFlags() {
  // The numbers are shift counts from zero: XFDF is 5 and stands for 1 << 5 = 32. FieldFlagWords
  // counts from one instead, so the two tables must not be read the same way.
  static const std::map<std::string, int> table = {
      {"IncludeNoValueFields", 1}, {"HTML", 2},      {"GET", 3},
      {"SubmitCoordinates", 4},    {"XFDF", 5},      {"IncludeAppendSaves", 6},
      {"IncludeAnnotations", 7},   {"PDF", 8},       {"CanonicalFormat", 9},
      {"ExclNonUserAnnots", 10},   {"ExclFKey", 11}, {"EmbedForm", 13}};
  return table;
}

const std::map<std::string, unsigned>& FieldFlagWords() {
  // The numbers are bit positions from one, as PDF numbers its field flags: Multiline is 13 and
  // stands for 1 << 12 = 4096. RadiosInUnison and RichText share position 26 because the field
  // type tells them apart.
  static const std::map<std::string, unsigned> table = {
      {"ReadOnly", 1},          {"Required", 2},        {"NoExport", 3},
      {"PushButton", 17},       {"Radio", 16},          {"NoToggleToOff", 15},
      {"RadiosInUnison", 26},   {"Multiline", 13},      {"Password", 14},
      {"FileSelect", 21},       {"DoNotSpellCheck", 23}, {"DoNotScroll", 24},
      {"Comb", 25},             {"RichText", 26},       {"Combo", 18},
      {"Edit", 19},             {"Sort", 20},           {"MultiSelect", 22},
      {"CommitOnSelChange", 27}};
  return table;
}

// Appends "|", a comma list as text strings, to `array`.
void AppendFieldList(SDF::Obj* array, const std::string& list) {
  for (const std::string& piece : SplitString(list, ','))
    if (!piece.empty()) array->PushBack(new SDF::Str(UString(StringRef(piece))));
}

}  // namespace

Int32 XFDFParser::ActionCode(const std::string& name) {
  const auto& types = ActionTypes();
  const auto it = types.find(name);
  // 20 stands for "not an action" and must stay unused in the table, since SetActionFromElement
  // tests for it.
  return it == types.end() ? 20 : it->second;
}

// ---- Free converters ----

std::vector<std::string> SplitString(const std::string& text, char delimiter) {
  // Empty pieces in the middle are kept, but a trailing delimiter adds none: "a,,b," gives "a", ""
  // and "b". Empty text gives no pieces.
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string piece;
  while (std::getline(in, piece, delimiter)) out.push_back(piece);
  return out;
}

void ApplyAnnotFlagName(const std::string& word, int& flags) {
  // The values are the bits of the PDF annotation flags entry. NoPrint is the one word that clears
  // a bit, which has an effect because the caller starts with Print set. Unknown words change
  // nothing.
  if (word == "Invisible") flags |= 1;
  else if (word == "Hidden") flags |= 2;
  else if (word == "NoPrint") flags &= ~4;
  else if (word == "NoZoom") flags |= 8;
  else if (word == "NoRotate") flags |= 16;
  else if (word == "NoView") flags |= 32;
  else if (word == "Locked") flags |= 128;
  else if (word == "ToggleNoView") flags |= 256;
  else if (word == "LockedContents") flags |= 512;
}

void AnnotFlagsFromText(SDF::Obj* annot, const std::string& text) {
  // Print is on unless it is taken away: "Hidden NoPrint" goes from 4 to 6 and ends at 2, while
  // empty text stores 4.
  int flags = 4;
  if (!text.empty())
    for (const std::string& word : SplitString(text, ' ')) ApplyAnnotFlagName(word, flags);
  annot->PutNumber("F", flags);
}

void ParseNumbers(const std::string& text, SDF::Obj* array, bool semicolons) {
  std::istringstream in(text);
  for (;;) {
    double v = 0;
    // The first thing that is not a number ends the reading, and the numbers before it are kept.
    if (!(in >> v)) break;
    array->PushBackNumber(v);
    const int next = in.peek();
    // One separator is skipped, and it has to follow the number directly. "1,2;3" gives 1 2 3 when
    // semicolons are allowed and 1 2 when they are not, because the next read then stops at the
    // ';'.
    if (next == ',' || (semicolons && next == ';')) in.get();
  }
}

SDF::Obj* GetCaptionOffsetArray(SDF::Obj* annot) {
  SDF::Obj* co = annot->FindObj("CO");
  if (co && co->IsArray() && co->Size() >= 2) return co;
  // Both slots are filled with zero at once, so the horizontal and vertical offsets can arrive in
  // either order and replace their own slot.
  co = annot->PutArray("CO");
  co->PushBackNumber(0);
  co->PushBackNumber(0);
  return co;
}

RefPtr<SDF::SDFDoc> CreateEmptyFDFDocument() {
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc());
  SDF::Obj* trailer = doc->GetTrailer();
  if (SDF::Obj* info = trailer->FindObj("Info")) {
    if (info->IsDict()) {
      info->Erase("CreationDate");
      info->Erase("ModDate");
      info->Erase("Producer");
    }
    trailer->Erase("Info");
  }
  SDF::Obj* root = doc->CreateIndirectDict();
  // HandleStartElement looks for this dictionary under Root when it stores PDFInfo and skips the
  // entry when there is none.
  root->PutDict("FDF");
  trailer->Put("Root", root);
  return doc;
}

bool ReadXFDFBool(const std::string& text) {
  std::string lower;
  for (char c : text) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  // Everything but these three words counts as true, empty text included.
  return !(lower == "no" || lower == "false" || lower == "0");
}

double ReadXFDFNumber(const std::string& text) {
  // atof gives 0 for text that is no number and ignores what follows the digits: "12pt" gives 12.
  // Infinity and NaN become 0 too, so no such value gets into an object.
  const double v = std::atof(text.c_str());
  return std::isfinite(v) ? v : 0;
}

bool FindBoolAttribute(const char** attributes, const char* name, bool& out) {
  const char* value = FindAttribute(attributes, name);
  if (!value) return false;
  std::string text(value);
  // Only the first word counts, so " True x" is read as true.
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  text = text.substr(b);
  text = text.substr(0, text.find(' '));
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (text == "true" || text == "t") {
    out = true;
    return true;
  }
  if (text == "false" || text == "f") {
    out = false;
    return true;
  }
  // An unknown word is treated like a missing attribute: `out` is untouched and the callers write
  // no entry.
  return false;
}

void ParseNamedElement(SDF::Obj* action, const char*, const char** attributes) {
  for (int i = 0; attributes && attributes[i]; i += 2) {
    if (std::strcmp(attributes[i], "name") == 0) {
      action->PutName("N", attributes[i + 1]);
      action->PutName("S", "Named");
    }
  }
}

void ParseResetFormElement(SDF::Obj* action, const char* element, const char** attributes) {
  // Runs for the action element and again for its children, so the element name decides which part
  // of the action is written.
  const std::string name = element;
  if (name == "reset-form") {
    action->PutName("S", "ResetForm");
    for (int i = 0; attributes && attributes[i]; i += 2)
      if (std::strcmp(attributes[i], "exclude") == 0 && std::strcmp(attributes[i + 1], "false") != 0)
        action->PutNumber("Flags", 1);
  } else if (name == "ffield") {
    for (int i = 0; attributes && attributes[i]; i += 2)
      if (std::strcmp(attributes[i], "name") == 0 && attributes[i + 1][0] != '\0')
        FindOrPutArray(action, "Fields")->PushBack(new SDF::Str(UString(StringRef(attributes[i + 1]))));
  }
}

void BuildHideAction(SDF::Obj* action, const char* element, const char** attributes) {
  // Written again for each child element with the same value, so it does not matter which element
  // comes first.
  action->PutName("S", "Hide");
  const std::string name = element;
  for (int i = 0; attributes && attributes[i]; i += 2) {
    const std::string key = attributes[i];
    const std::string value = attributes[i + 1];
    if (value.empty()) continue;
    if (name == "hide" && key == "hide") action->PutBool("H", value == "true");
    if (name == "ffield" && key == "name")
      FindOrPutArray(action, "T")->PushBack(new SDF::Str(UString(StringRef(value))));
  }
}

void BuildURIAction(SDF::Obj* action, const char*, const char** attributes) {
  for (int i = 0; attributes && attributes[i]; i += 2) {
    if (std::strcmp(attributes[i], "uri") == 0) {
      PutText(action, "URI", attributes[i + 1]);
      action->PutName("S", "URI");
    }
  }
}

// ---- Attribute handlers ----

void XFDFParser::ParseColor(const std::string& text, SDF::Obj* array) {
  // Five characters are the least for which the last substr below stays in range: at length 5 it
  // starts right at the end and yields an empty piece, while a shorter text would make it throw
  // out_of_range.
  if (text.size() < 5)
    throw Common::Exception("text.size() >= 5", __LINE__, kSource, "kyv::FDF::XFDFParser::ParseColor",
                            "Colour value too short: '%s'", text.c_str());
  // The first character is skipped without a look at it. "#FF8000" gives 1, 0.50196 and 0; a
  // missing last pair counts as 0.
  const std::string pieces[3] = {text.substr(1, 2), text.substr(3, 2), text.substr(5, 2)};
  for (const std::string& piece : pieces)
    array->PushBackNumber(double(std::strtoul(piece.c_str(), nullptr, 16)) / 255.0);
}

void XFDFParser::SetFlags(SDF::Obj* annot, const std::string& text) {
  struct Word {
    const char* text;
    int value;
    int rule;  // 0 anywhere, 1 at the start or after a comma, 2 at the end or before a comma
  };
  // Two words also occur inside longer ones, hence the rules. In "togglenoview,lockedcontents",
  // noview follows an 'e' and locked is followed by a 'c', so neither counts and the sum is 256 +
  // 512 = 768.
  static const Word kWords[] = {{"invisible", 1, 0}, {"hidden", 2, 0},        {"print", 4, 0},
                                {"nozoom", 8, 0},    {"norotate", 16, 0},     {"noview", 32, 1},
                                {"readonly", 64, 0}, {"locked", 128, 2},      {"togglenoview", 256, 0},
                                {"lockedcontents", 512, 0}};
  int sum = 0;
  for (const Word& w : kWords) {
    const size_t len = std::strlen(w.text);
    // A rejected hit does not end the search, so "togglenoview,noview" still finds the second
    // noview. The break after a good hit keeps a repeated word from being added twice.
    for (size_t pos = text.find(w.text); pos != std::string::npos; pos = text.find(w.text, pos + 1)) {
      bool ok = true;
      if (w.rule == 1) ok = pos == 0 || text[pos - 1] == ',';
      if (w.rule == 2) ok = pos + len == text.size() || text[pos + len] == ',';
      if (ok) {
        sum += w.value;
        break;
      }
    }
  }
  annot->PutNumber("F", sum);
}

void XFDFParser::SetColor(SDF::Obj* annot, const char* key, const std::string& text) {
  if (text.size() < 5) {
    // A colour too short to hold its three components is left out.
    Common::Warn("text.size() >= 5", __LINE__, kSource, "kyv::FDF::XFDFParser::SetColor",
                 ("Colour value too short: '" + text + "'").c_str());
    return;
  }
  ParseColor(text, annot->PutArray(key));
  if (std::strcmp(key, "C") == 0) {
    // A redaction gets the same colour as its OC entry. This relies on Subtype being written
    // before the attributes are applied, which StartAnnot does.
    SDF::Obj* subtype = annot->FindObj("Subtype");
    if (subtype && subtype->IsName() && std::strcmp(subtype->GetName(), "Redact") == 0)
      ParseColor(text, annot->PutArray("OC"));
  }
}

void XFDFParser::SetRect(SDF::Obj* annot, const std::string& text) {
  ParseNumbers(text, annot->PutArray("Rect"));
}

void XFDFParser::SetHeadLineEnding(SDF::Obj* annot, const std::string& text) {
  SDF::Obj* subtype = annot->FindObj("Subtype");
  // A FreeText annotation has a single line ending and stores it as a name. Other subtypes use an
  // array of head and tail.
  if (subtype && subtype->IsName() && std::strcmp(subtype->GetName(), "FreeText") == 0) {
    annot->PutName("LE", text.c_str());
    return;
  }
  SDF::Obj* le = annot->FindObj("LE");
  if (le && le->IsArray() && le->Size() >= 1) {
    le->Replace(0, new SDF::Name(text.c_str()));
    return;
  }
  le = annot->PutArray("LE");
  // The half not yet known is stored as None. Head "Square" gives [Square None], and a later tail
  // "Circle" replaces slot 1 to give [Square Circle].
  le->PushBackName(text.c_str());
  le->PushBackName("None");
}

void XFDFParser::SetTailLineEnding(SDF::Obj* annot, const std::string& text) {
  SDF::Obj* subtype = annot->FindObj("Subtype");
  // The single name of a FreeText annotation belongs to the head, so its tail is ignored.
  if (subtype && subtype->IsName() && std::strcmp(subtype->GetName(), "FreeText") == 0) return;
  SDF::Obj* le = annot->FindObj("LE");
  if (le && le->IsArray() && le->Size() >= 2) {
    le->Replace(1, new SDF::Name(text.c_str()));
    return;
  }
  le = annot->PutArray("LE");
  le->PushBackName("None");
  le->PushBackName(text.c_str());
}

void XFDFParser::SetReplyType(SDF::Obj* annot, const std::string& text) {
  // Brings the word into the form of a PDF name: "group" and "GROUP" both become "Group", and
  // "reply" becomes "Reply" and then "R".
  std::string copy = text;
  for (size_t i = 0; i < copy.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(copy[i]);
    copy[i] = char(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  // The PDF name of a reply is R; "Reply" would name no reply type.
  if (copy == "Reply") copy = "R";
  annot->PutName("RT", copy.c_str());
}

void XFDFParser::SetSymbol(SDF::Obj* annot, const std::string& text) {
  annot->PutName("Sy", text == "paragraph" ? "P" : "None");
}

void XFDFParser::SetCaptionOffsetH(SDF::Obj* annot, const std::string& text) {
  GetCaptionOffsetArray(annot)->Replace(0, new SDF::Number(ReadXFDFNumber(text)));
}

void XFDFParser::SetCaptionOffsetV(SDF::Obj* annot, const std::string& text) {
  GetCaptionOffsetArray(annot)->Replace(1, new SDF::Number(ReadXFDFNumber(text)));
}

void XFDFParser::SetJustification(SDF::Obj* annot, const std::string& text) {
  // Two spellings of each word are accepted because the annotation table and the widget table both
  // use this converter. Other words mean left, which is 0.
  int q = 0;
  if (text == "Right-justified" || text == "right") q = 2;
  else if (text == "Centered" || text == "centered") q = 1;
  annot->PutNumber("Q", q);
}

void XFDFParser::SetWidgetAppearanceState(SDF::Obj* annot, const std::string& text) {
  // _DEFAULT marks an appearance that has no state name of its own, so no AS entry is written for
  // it.
  if (text != "_DEFAULT") annot->PutName("AS", text.c_str());
}

void XFDFParser::SetWidgetPage(SDF::Obj* annot, const std::string& text) {
  // Widget pages count from one and the stored page counts from zero: "1" gives 0. The page
  // attribute of other annotations is stored as it stands.
  annot->PutNumber("Page", ReadXFDFNumber(text) - 1);
}

// ---- Construction and tables ----

XFDFParser::XFDFParser(Filters::FilterReader* reader, RefPtr<SDF::SDFDoc> scratch)
    : XMLParser(reader, false), m_doc(std::move(scratch)) {
  BuildTables();
  // Handlers write to m_annot without checking whether an annotation is open, so there is a
  // dictionary for them from the start.
  m_annot = NewDict();
}

XFDFParser::~XFDFParser() = default;

SDF::Obj* XFDFParser::NewDict() { return m_doc->CreateIndirectDict(); }

void XFDFParser::BuildTables() {
  // The table has two uses: the presence of a name makes an element an annotation in both element
  // handlers, and the value is its PDF Subtype.
  m_annot_elements = {{"line", "Line"},         {"text", "Text"},
                      {"highlight", "Highlight"}, {"underline", "Underline"},
                      {"strikeout", "StrikeOut"}, {"squiggly", "Squiggly"},
                      {"circle", "Circle"},     {"square", "Square"},
                      {"caret", "Caret"},       {"polygon", "Polygon"},
                      {"polyline", "PolyLine"}, {"stamp", "Stamp"},
                      {"ink", "Ink"},           {"freetext", "FreeText"},
                      {"fileattachment", "FileAttachment"}, {"sound", "Sound"},
                      {"link", "Link"},         {"redact", "Redact"},
                      {"widget", "Widget"},     {"projection", "Projection"}};

  AttributeTable& a = m_annot_table;
  // Several right-hand names, such as L1, LE1, BS1 and CO-h, are not PDF keys. They select a
  // converter below, and that converter writes the real key.
  a.keys = {{"aprefs", "Aprefs"},
            {"gennum", "GenNum"},
            {"objnum", "ObjNum"},
            {"x", "X"},
            {"y", "Y"},
            {"appearance-state", "AppearanceState"},
            {"annotation-state", "AnnotState"},
            {"file-name", "FileName"},
            {"blend-mode", "BlendMode"},
            {"measure", "Measure"},
            {"justification", "Q"},
            {"creationdate", "CreationDate"},
            {"name", "NM"},
            {"date", "M"},
            {"page", "Page"},
            {"subject", "Subj"},
            {"title", "T"},
            {"icon", "Name"},
            {"state", "State"},
            {"statemodel", "StateModel"},
            {"IT", "IT"},
            {"opacity", "CA"},
            {"intensity", "I"},
            {"rotation", "Rotate"},
            {"open", "Open"},
            {"overlay-text", "OverlayText"},
            {"overlay-text-repeat", "Repeat"},
            {"inreplyto", "IRT"},
            {"defaultappearance", "DA"},
            {"bits", "B"},
            {"defaultstyle", "DS"},
            {"flags", "F"},
            {"color", "C"},
            {"unredacted-interior-color", "AFC"},
            {"interior-color", "IC"},
            {"rect", "Rect"},
            {"callout", "CL"},
            {"start", "L1"},
            {"end", "L2"},
            {"head", "LE1"},
            {"tail", "LE2"},
            {"dashes", "BS1"},
            {"style", "BS2"},
            {"width", "BS3"},
            {"fringe", "RD"},
            {"coords", "QuadPoints"},
            {"replyType", "RT"},
            {"FontSize", "FontSize"},
            {"TextColor", "TextColor"},
            {"caption", "Cap"},
            {"caption-style", "CP"},
            {"leader-offset", "LLO"},
            {"leaderExtend", "LLE"},
            {"leaderLength", "LL"},
            {"symbol", "Sy"},
            {"caption-offset-h", "CO-h"},
            {"caption-offset-v", "CO-v"},
            {"encoding", "E"},
            {"channels", "channels"},
            {"rate", "R"}};
  using P = XFDFParser;
  a.converters["F"] = [](P&, SDF::Obj* d, const std::string& v) { SetFlags(d, v); };
  a.converters["Q"] = [](P&, SDF::Obj* d, const std::string& v) { SetJustification(d, v); };
  for (const char* key : {"C", "AFC", "IC", "TextColor"}) {
    const std::string k = key;
    a.converters[k] = [k](P&, SDF::Obj* d, const std::string& v) { SetColor(d, k.c_str(), v); };
  }
  for (const char* key : {"Rect", "RD", "QuadPoints"}) {
    const std::string k = key;
    a.converters[k] = [k](P&, SDF::Obj* d, const std::string& v) {
      ParseNumbers(v, d->PutArray(k.c_str()));
    };
  }
  a.converters["CL"] = [](P&, SDF::Obj* d, const std::string& v) {
    ParseNumbers(v, d->PutArray("CL"), true);
  };
  // L holds start and end as four numbers, and the attributes may come in either order. If end
  // came first, its two numbers are kept and put behind the start: end "30,40" and then start
  // "10,20" gives [10 20 30 40].
  a.converters["L1"] = [](P&, SDF::Obj* d, const std::string& v) {
    SDF::Obj* l = d->FindObj("L");
    if (!l || !l->IsArray()) {
      ParseNumbers(v, d->PutArray("L"));
      return;
    }
    if (l->Size() < 2) return;
    // The numbers are copied out before PutArray puts a new array in place of the one they sit in.
    const double x = l->GetAt(0)->IsNumber() ? l->GetAt(0)->GetNumber() : 0;
    const double y = l->GetAt(1)->IsNumber() ? l->GetAt(1)->GetNumber() : 0;
    SDF::Obj* fresh = d->PutArray("L");
    ParseNumbers(v, fresh);
    fresh->PushBackNumber(x);
    fresh->PushBackNumber(y);
  };
  a.converters["L2"] = [](P&, SDF::Obj* d, const std::string& v) {
    // Appends, so after start this completes the line, and without start it leaves the two numbers
    // that the L1 converter looks for.
    ParseNumbers(v, FindOrPutArray(d, "L"));
  };
  a.converters["LE1"] = [](P&, SDF::Obj* d, const std::string& v) { SetHeadLineEnding(d, v); };
  a.converters["LE2"] = [](P&, SDF::Obj* d, const std::string& v) { SetTailLineEnding(d, v); };
  auto border_style = [](P& p, SDF::Obj* d) {
    SDF::Obj* bs = d->FindObj("BS");
    if (bs && bs->IsDict()) return bs;
    // Dashes, style and width share one BS dictionary; whichever attribute comes first creates it.
    bs = p.NewDict();
    d->Put("BS", bs);
    return bs;
  };
  a.converters["BS1"] = [border_style](P& p, SDF::Obj* d, const std::string& v) {
    ParseNumbers(v, border_style(p, d)->PutArray("D"));
  };
  a.converters["BS2"] = [border_style](P& p, SDF::Obj* d, const std::string& v) {
    // The cloudy style is a border effect in PDF and goes to BE, the dictionary that also receives
    // the intensity. The other styles go to BS.
    SDF::Obj* target = v == "cloudy" ? FindOrPutDict(d, "BE") : border_style(p, d);
    const char* s = "";
    if (v == "solid" || v == "Solid") s = "S";
    else if (v == "cloudy") s = "C";
    else if (v == "dash" || v == "Dashed") s = "D";
    else if (v == "bevelled" || v == "Beveled") s = "B";
    else if (v == "inset" || v == "Inset") s = "I";
    else if (v == "underline" || v == "Underline") s = "U";
    target->PutName("S", s);
  };
  a.converters["BS3"] = [border_style](P& p, SDF::Obj* d, const std::string& v) {
    border_style(p, d)->PutNumber("W", ReadXFDFNumber(v));
  };
  a.converters["I"] = [](P&, SDF::Obj* d, const std::string& v) {
    FindOrPutDict(d, "BE")->PutNumber("I", ReadXFDFNumber(v));
  };
  a.converters["RT"] = [](P&, SDF::Obj* d, const std::string& v) { SetReplyType(d, v); };
  a.converters["Sy"] = [](P&, SDF::Obj* d, const std::string& v) { SetSymbol(d, v); };
  a.converters["CO-h"] = [](P&, SDF::Obj* d, const std::string& v) { SetCaptionOffsetH(d, v); };
  a.converters["CO-v"] = [](P&, SDF::Obj* d, const std::string& v) { SetCaptionOffsetV(d, v); };
  // These sets choose the value type for keys that have no converter. Keys in no set are stored as
  // text.
  a.name_keys = {"Subtype", "AppearanceState", "AnnotState", "BlendMode", "S", "IT",
                 "RT",      "Name",            "Filter",     "CP",        "E", "Sy"};
  a.number_keys = {"F",  "Page", "CA",  "W",  "Rotate", "I",      "Size",   "Length",
                   "DL", "FontSize", "LLO", "LLE", "LL", "GenNum", "ObjNum", "X",
                   "Y",  "channels", "R",  "B",  "Q"};
  a.bool_keys = {"Open", "Cap", "Repeat"};

  AttributeTable& w = m_widget_table;
  // The same attribute name can mean something else on a widget: title goes to Author here,
  // because T holds the field name. Normal, Rollover and Down serve the captions element, which
  // applies this table to the MK dictionary.
  w.keys = {{"field", "T"},          {"tooltip-name", "TU"},    {"max-len", "MaxLen"},
            {"quadding", "Q"},       {"page", "Page"},          {"Normal", "CA"},
            {"Rollover", "RC"},      {"Down", "AC"},            {"appearance", "AS"},
            {"index", "__widgetIndex"}, {"flags", "F"},         {"modified-date", "M"},
            {"rotation", "R"},       {"NewWindow", "NewWindow"}, {"title", "Author"},
            {"name", "NM"},          {"Name", "D"}};
  w.converters["Q"] = [](P&, SDF::Obj* d, const std::string& v) { SetJustification(d, v); };
  w.converters["Page"] = [](P&, SDF::Obj* d, const std::string& v) { SetWidgetPage(d, v); };
  w.converters["F"] = [](P&, SDF::Obj* d, const std::string& v) { AnnotFlagsFromText(d, v); };
  w.converters["R"] = [](P& p, SDF::Obj* d, const std::string& v) {
    const double r = ReadXFDFNumber(v);
    FindOrPutDict(d, "MK")->PutNumber("R", r);
    // The rotation is also remembered on the parser, because the rect element that follows needs
    // it to turn the rectangle.
    p.m_widget_rotation = r;
  };
  w.converters["AS"] = [](P&, SDF::Obj* d, const std::string& v) { SetWidgetAppearanceState(d, v); };
  // The index is not an entry of the annotation. It travels on the parser into the event that
  // Record makes, and an unreadable value leaves the 0 that StartAnnot set.
  w.converters["__widgetIndex"] = [](P& p, SDF::Obj*, const std::string& v) {
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (end == v.c_str() || errno == ERANGE || n < std::numeric_limits<Int32>::min() ||
        n > std::numeric_limits<Int32>::max())
      return;
    p.m_widget_index = Int32(n);
  };
  w.number_keys = {"Page", "MaxLen", "F", "Q"};
  w.bool_keys = {"NewWindow"};

  AttributeTable& m = m_measure_table;
  // Serves the measure element and its number formats alike, so keys such as RD and RT mean the
  // decimal and thousand symbols here, not what they mean for annotations.
  m.keys = {{"scale", "R"},          {"subtype", "Subtype"}, {"cyx", "CYX"},
            {"unit", "U"},           {"decimal-symbol", "RD"}, {"thousand-symbol", "RT"},
            {"unit-suffix", "SS"},   {"display", "F"},       {"factor", "C"},
            {"precision", "D"},      {"unit-position", "O"}, {"unit-prefix", "PS"},
            {"reduce", "FD"}};
  m.name_keys = {"Subtype", "O", "F"};
  m.number_keys = {"CYX", "C", "D"};
  m.bool_keys = {"FD"};

  AttributeTable& f = m_file_table;
  // The right-hand names are the keys under which RecordFileAttributes keeps the values until the
  // data element ends.
  f.keys = {{"file", "F"},          {"size", "DL"},           {"filter", "Filter"},
            {"mimetype", "Subtype"}, {"creation", "CreationDate"}, {"modification", "ModDate"},
            {"encoding", "encoding"}, {"length", "Length"}};
  f.converters["DL"] = [](P&, SDF::Obj* d, const std::string& v) {
    const double n = ReadXFDFNumber(v);
    d->PutNumber("DL", n);
    FindOrPutDict(d, "Params")->PutNumber("Size", n);
  };
  f.name_keys = {"Filter", "Subtype"};
  f.number_keys = {"Length"};
}

void XFDFParser::StoreAttribute(SDF::Obj* dict, const std::string& key, const std::string& value,
                                const AttributeTable& table) {
  // Converters come before the type sets, so a key listed in both, such as F or Q, is handled by
  // its converter.
  auto conv = table.converters.find(key);
  if (conv != table.converters.end()) {
    conv->second(*this, dict, value);
    return;
  }
  if (table.name_keys.count(key)) {
    dict->PutName(key.c_str(), value.c_str());
  } else if (table.number_keys.count(key)) {
    // A number that does not fit a double counts as missing.
    const double v = std::atof(value.c_str());
    if (std::isfinite(v)) dict->PutNumber(key.c_str(), v);
  } else if (table.bool_keys.count(key)) {
    dict->PutBool(key.c_str(), ReadXFDFBool(value));
  } else {
    PutText(dict, key.c_str(), value);
  }
}

void XFDFParser::ApplyAttributeTable(SDF::Obj* dict, const char** attributes,
                                     const AttributeTable& table) {
  for (int i = 0; attributes && attributes[i]; i += 2) {
    auto it = table.keys.find(attributes[i]);
    // Attributes that the table does not know are dropped without a warning.
    if (it == table.keys.end()) continue;
    const std::string& key = it->second;
    std::string value = attributes[i + 1];
    // Names are stored with one byte per character where Latin-1 allows it, so the UTF-8 bytes C3
    // A9 go in as E9. Measure names keep their UTF-8 bytes.
    if (table.name_keys.count(key) && &table != &m_measure_table) value = NarrowName(value);
    StoreAttribute(dict, key, value, table);
  }
}

// ---- Driving ----

void XFDFParser::ParseAll() { ParseToEnd(); }

SDF::Obj* XFDFParser::TakeCurrentAnnot() {
  // The fresh dictionary separates the finished annotation from whatever is written next; without
  // it, later elements would change an annotation already handed out.
  SDF::Obj* taken = m_annot;
  m_annot = NewDict();
  return taken;
}

void XFDFParser::Record() {
  // The flag goes down once the event is made, since Record runs after each start and end element
  // and would otherwise repeat it.
  if (m_field_ready) {
    XFDFEvent e;
    e.kind = XFDFEvent::kField;
    e.field_name = m_ready_field_name;
    e.values = m_field_values;
    m_events.push_back(std::move(e));
    m_field_ready = false;
  }
  if (m_annot_ready) {
    XFDFEvent e;
    e.kind = XFDFEvent::kAnnot;
    // The event keeps the state of the enclosing add, modify or delete section, because the
    // parser's own flags are cleared when that section ends.
    e.in_add = m_in_add;
    e.in_modify = m_in_modify;
    e.in_delete = m_in_delete;
    e.widget_index = m_widget_index;
    e.annot = TakeCurrentAnnot();
    m_events.push_back(std::move(e));
    m_annot_ready = false;
  } else if (m_in_delete && m_id_ready) {
    // An id inside a delete section names an annotation to remove, so the event carries text and
    // no annotation object.
    XFDFEvent e;
    e.kind = XFDFEvent::kDeleteId;
    e.id = m_id_text;
    m_events.push_back(std::move(e));
    m_id_ready = false;
  }
}

void XFDFParser::HandleCharacterData(const char* text, Int32 length) {
  if (m_character_str.size() + size_t(length) > kMaxElementText)
    throw Common::Exception("size <= 256 MiB", __LINE__, kSource,
                            "kyv::FDF::XFDFParser::HandleCharacterData", "%s",
                            "XFDF element text exceeds 256 MiB");
  m_character_str.append(text, size_t(length));
}

void XFDFParser::AppendEscapedRichText(const std::string& text) {
  m_rich_text += Common::ConvertUStringToUTF16XML(UString(StringRef(text)));
}

void XFDFParser::RebuildStartTag(const std::string& reduced, const char** attributes) {
  if (reduced == "body") {
    // The body tag starts the rich text anew with a fixed header, and this assignment drops
    // whatever was gathered before it.
    m_rich_text =
        "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Acrobat:10.1.3\" "
        "xfa:spec=\"2.0.2\"";
    for (int i = 0; attributes && attributes[i]; i += 2) {
      // Qualified attributes are left out because the fixed header already brings its own.
      if (std::strchr(attributes[i], '@')) continue;
      m_rich_text += std::string(" ") + attributes[i] + "=\"" +
                     Common::EscapeForXMLAttribute(attributes[i + 1]) + "\"";
    }
    m_rich_text += ">";
    return;
  }
  m_rich_text += "<" + reduced;
  const std::string xml_prefix = std::string(kXmlNamespace) + "@";
  for (int i = 0; attributes && attributes[i]; i += 2) {
    std::string name = attributes[i];
    // The long name of the XML namespace is turned back into its fixed prefix, so its "space"
    // attribute comes out as "xml:space".
    if (name.compare(0, xml_prefix.size(), xml_prefix) == 0) name = "xml:" + name.substr(xml_prefix.size());
    m_rich_text += " " + name + "=\"" + Common::EscapeForXMLAttribute(attributes[i + 1]) + "\"";
  }
  m_rich_text += ">";
}

void XFDFParser::StartAction() {
  m_action = NewDict();
  // HandleEndElement compares its depth with this value to tell the end of the action from the end
  // of an element inside it.
  m_action_depth = m_depth;
}

void XFDFParser::StartAnnot(const std::string& element, const char** attributes) {
  m_annot_element = element;
  // Without this reset, the first action of this annotation could be chained onto the last action
  // of the one before.
  m_last_action = nullptr;
  if (element == "widget") {
    m_widget_index = 0;
    const char* field = FindAttribute(attributes, "field");
    // A widget begins as a copy of the definition of its field, so the ffield element has to come
    // before the widgets that use it. A widget with no known field starts empty.
    auto def = m_definitions.find(field ? field : "");
    if (def != m_definitions.end()) {
      m_annot = m_doc->GetImpl() ? static_cast<SDF::Obj*>(m_doc->CreateIndirectDict()) : nullptr;
      SDF::Obj* src = def->second;
      // The entries are cloned so that several widgets of one field do not share objects and can
      // be changed apart.
      for (auto it = src->DictBegin(); it != src->DictEnd(); ++it)
        m_annot->Put(*it->first, it->second->Clone());
    } else {
      m_annot = NewDict();
    }
    // These names and the widget's own attributes are written after the copied entries and
    // therefore win over them.
    m_annot->PutName("Subtype", "Widget");
    m_annot->PutName("Type", "Annot");
    ApplyAttributeTable(m_annot, attributes, m_widget_table);
    return;
  }
  m_annot = NewDict();
  // The lookup cannot fail, because the caller has just found the element in this table.
  const std::string& subtype = m_annot_elements.at(element);
  // Subtype has to be there before the attributes are applied: the colour and line ending
  // converters read it to choose the form of their entry.
  m_annot->PutName("Subtype", subtype.c_str());
  m_annot->PutName("Type", "Annot");
  if (subtype == "FileAttachment") {
    StartFileAttachment(attributes);
  } else {
    ApplyAttributeTable(m_annot, attributes, m_annot_table);
  }
}

void XFDFParser::StartPopup(const char** attributes) {
  SDF::Obj* popup = NewDict();
  // The popup is attached to the current annotation, so its element has to stand inside that
  // annotation. It uses the same attribute table as its parent.
  m_annot->Put("Popup", popup);
  popup->PutName("Subtype", "Popup");
  ApplyAttributeTable(popup, attributes, m_annot_table);
}

void XFDFParser::RecordFileAttributes(const char** attributes) {
  for (int i = 0; attributes && attributes[i]; i += 2) {
    auto it = m_file_table.keys.find(attributes[i]);
    // emplace keeps the first value for a key, so what the fileattachment element says wins over
    // the data element inside it.
    if (it != m_file_table.keys.end()) m_fs_attribs_map.emplace(it->second, attributes[i + 1]);
  }
}

void XFDFParser::StartFileAttachment(const char** attributes) {
  SDF::Obj* fs = NewDict();
  m_annot->Put("FS", fs);
  fs->PutName("Type", "Filespec");
  // The attributes are used twice: here they are kept for the stream that the data element makes
  // later, and below they fill the annotation itself.
  RecordFileAttributes(attributes);
  ApplyAttributeTable(m_annot, attributes, m_annot_table);
}

void XFDFParser::StartMeasure(const char** attributes) {
  // While m_measure is set, HandleStartElement sends the elements it does not treat earlier to
  // MeasureChild; the end of the measure element clears it.
  m_measure = FindOrPutDict(m_annot, "Measure");
  for (int i = 0; attributes && attributes[i]; i += 2) {
    const std::string name = attributes[i];
    auto it = m_measure_table.keys.find(name);
    if (it != m_measure_table.keys.end()) {
      StoreAttribute(m_measure, it->second, attributes[i + 1], m_measure_table);
    } else if (name == "origin") {
      // The origin needs its own branch because the table gives the key O to the unit position,
      // which is a name in a number format.
      ParseNumbers(attributes[i + 1], m_measure->PutArray("O"));
    }
  }
}

void XFDFParser::MeasureChild(const std::string& name, const char** attributes) {
  static const std::map<std::string, const char*> kArrays = {
      {"axis", "X"}, {"axis-y", "Y"}, {"distance", "D"}, {"area", "A"}, {"angle", "T"}, {"slope", "S"}};
  if (name == "numberformat") {
    // A number format belongs to the list opened before it. Without such a list there is no place
    // for it, and it is skipped.
    if (!m_number_formats) return;
    SDF::Obj* format = m_number_formats->PushBackDict();
    ApplyAttributeTable(format, attributes, m_measure_table);
    return;
  }
  auto it = kArrays.find(name);
  // The list stays selected for the number formats that follow, until another list element or the
  // end of the measure.
  if (it != kArrays.end()) m_number_formats = FindOrPutArray(m_measure, it->second);
}

void XFDFParser::HandleStartElement(const char* raw_name, const char** attributes) {
  // In rich text, the text before a nested tag has to be written before the buffer is cleared. In
  // "a<b>c</b>" the "a" would be lost otherwise.
  if (m_in_rich_text) AppendEscapedRichText(m_character_str);
  m_character_str.clear();
  const std::string name = Reduce(raw_name);

  if (name == "fields") m_section = 1;
  else if (name == "annots") m_section = 2;

  if (name == "field") {
    // Nested fields build a full name: "b" inside "a" gives "a.b". The name is the value of the
    // first attribute, and HandleEndElement removes the part again.
    if (!m_field_name.empty()) m_field_name += ".";
    if (attributes && attributes[0]) m_field_name += attributes[1];
    m_field_values.clear();
  }

  // A name in m_def_name means that a definition is open. The else keeps the ffield that opens it
  // from being treated as its own child, while an ffield inside an action of the definition does
  // count as a child.
  if (!m_def_name.empty()) {
    FieldDefinitionChild(name, attributes);
  } else if (name == "ffield") {
    StartFieldDefinition(attributes);
  }

  // A link may hold a Dest without an Action around it. Opening the action here lets the same
  // element reach SetActionFromElement below, which makes it a GoTo.
  if (!m_action && m_annot_element == "link" && name == "Dest") StartAction();

  // The first match in this chain wins. An annotation element starts an annotation even while an
  // action is open; other elements go to the open action if there is one.
  if (m_annot_elements.count(name)) {
    StartAnnot(name, attributes);
  } else if (!m_action) {
    if (name == "Action") {
      StartAction();
    } else if (name == "popup") {
      StartPopup(attributes);
    } else if (name == "data") {
      RecordFileAttributes(attributes);
    } else if (!m_in_rich_text) {
      if (m_measure) {
        MeasureChild(name, attributes);
      } else if (m_section == 2 && name == "measure") {
        StartMeasure(attributes);
      } else if (name == "kyv-custom-data") {
        if (attributes && attributes[0]) PutText(m_annot, "KyvCustomData", attributes[1]);
      } else if (name == "apref") {
        SDF::Obj* aprefs = FindOrPutArray(m_annot, "Aprefs");
        SDF::Obj* entry = aprefs->PushBackDict();
        ApplyAttributeTable(entry, attributes, m_annot_table);
      }
    } else {
      RebuildStartTag(name, attributes);
    }
  } else {
    SetActionFromElement(m_action, name.c_str(), attributes);
  }

  // Runs in addition to the chain above, because widget children carry details that the chain does
  // not know.
  if (m_annot_element == "widget") WidgetChild(name, attributes);

  if (name == "contents-richtext") {
    // Set after the chain has run, so the contents-richtext tag itself is not copied into the rich
    // text.
    m_in_rich_text = true;
  } else if (name == "pdf-info") {
    const char* version = FindAttribute(attributes, "import-version");
    if (version) {
      SDF::Obj* info = NewDict();
      info->PutNumber("ImportVersion", ReadXFDFNumber(version));
      SDF::Obj* root = m_doc->GetTrailer()->FindObj("Root");
      // Each step down to the FDF dictionary is checked, and the version is dropped when one of
      // them is missing.
      SDF::Obj* fdf = root && root->IsDict() ? root->FindObj("FDF") : nullptr;
      if (fdf && fdf->IsDict()) fdf->Put("PDFInfo", info);
    }
  } else if (name == "aappearance") {
    const char* state = FindAttribute(attributes, "name");
    m_appearance_state_name = state ? state : "";
    std::string lower = m_appearance_state_name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The first named state that is neither _DEFAULT nor a spelling of "off" becomes the on state;
    // later ones do not replace it.
    if (m_appearance_state_name != "_DEFAULT" && lower != "off" && !m_annot->FindObj("OnState"))
      m_annot->PutName("OnState", UString(StringRef(m_appearance_state_name)).ConvertToAscii().c_str());
  } else if (name == "add") {
    m_in_add = true;
  } else if (name == "modify") {
    m_in_modify = true;
  } else if (name == "delete") {
    m_in_delete = true;
  }
  Record();
}

void XFDFParser::HandleEndElement(const char* raw_name) {
  const std::string name = Reduce(raw_name);
  // This is a reference and not a copy, so the code that uses the text has to run before the
  // buffer is cleared near the end.
  const std::string& text = m_character_str;

  if (name == "fields") {
    // While an action trigger is open, a fields element belongs to that action, and its end does
    // not close the section.
    if (m_field_trigger.empty()) m_section = 0;
  } else if (name == "annots") {
    m_section = 0;
  }

  if (m_action) {
    if (name == "JavaScript") {
      PutText(m_action, "JS", text);
    } else if (m_depth == m_action_depth - 1) {
      // An action that gained no entry is not attached. The first one becomes A and each later one
      // the Next of the one before, so three actions form the chain A, Next, Next.
      if (m_action->Size() > 0) {
        SDF::Obj* first = m_annot->FindObj("A");
        if (!first) {
          m_annot->Put("A", m_action);
        } else {
          SDF::Obj* last = m_last_action ? m_last_action : first;
          last->Put("Next", m_action);
        }
        m_last_action = m_action;
      }
      m_action = nullptr;
      m_action_depth = -1;
    }
  }

  if (m_section == 1 && name == "value") {
    // Values add up within a field, and Record runs after each one. Two values therefore give two
    // events, the first with one value and the second with both.
    m_field_values.push_back(text);
    m_ready_field_name = m_field_name;
    m_field_ready = true;
  }

  if (name == "field") {
    // A field without a value still gives an event, with an empty list. So does a parent that only
    // groups other fields, because its children leave the list empty.
    if (m_field_values.empty()) {
      m_ready_field_name = m_field_name;
      m_field_ready = true;
    } else {
      m_field_values.clear();
    }
    // Removes the last part of the name: "a.b" goes back to "a" when "b" ends. A name without a
    // dot, or a field this near the root, clears it.
    const size_t dot = m_field_name.rfind('.');
    if (m_depth < 3 || dot == std::string::npos) m_field_name.clear();
    else m_field_name.erase(dot);
  }

  FieldDefinitionEnd(name);

  if (m_annot_elements.count(name)) {
    // Only a flag is set here. The annotation is handed over by Record at the end, after the steps
    // below have written their entries.
    m_annot_ready = true;
    m_annot_element.clear();
    m_action = nullptr;
    m_action_depth = -1;
  }

  if ((name == "defaultappearance" || name == "defaultstyle") && !text.empty())
    PutText(m_annot, name == "defaultappearance" ? "DA" : "DS", text);

  if (name == "contents-richtext") {
    // Without nested tags nothing was rebuilt, so the plain text itself becomes the rich text.
    if (m_rich_text.empty()) m_rich_text = text;
    PutText(m_annot, "RC", m_rich_text);
    m_in_rich_text = false;
    m_rich_text.clear();
  } else if (m_in_rich_text) {
    // Writes the text since the last tag before the closing tag. Together with the start handler
    // this puts each stretch of text in once and in its place.
    if (!text.empty()) AppendEscapedRichText(text);
    m_rich_text += "</" + name + ">";
  }

  if (name == "measure") {
    m_measure = nullptr;
    m_number_formats = nullptr;
  } else if (name == "contents") {
    m_annot->Erase("Contents");
    PutText(m_annot, "Contents", text);
  } else if (name == "imagedata") {
    m_annot->PutName("imagedata", text.c_str());
  } else if (name == "appearance" || name == "AP") {
    ReadCustomAppearance();
  } else if (name == "gesture") {
    // Each gesture becomes its own array inside InkList, so separate strokes stay separate.
    ParseNumbers(text, FindOrPutArray(m_annot, "InkList")->PushBackArray(), true);
  } else if (name == "vertices") {
    ParseNumbers(text, m_annot->PutArray("Vertices"), true);
  } else if (name == "data") {
    if (m_annot_element == "sound") InsertSoundStreamData();
    else InsertFileAttachmentData();
    // The attributes belong to one data element. Since the first value for a key wins, leftovers
    // would override those of the next attachment.
    m_fs_attribs_map.clear();
  } else if (name == "add") {
    m_in_add = false;
  } else if (name == "modify") {
    m_in_modify = false;
  } else if (name == "delete") {
    m_in_delete = false;
  } else if (name == "aappearance") {
    m_appearance_state_name.clear();
  } else if (name == "Normal") {
    if (m_appearance_state_name == "_DEFAULT") m_annot->PutName("imagedata", text.c_str());
  } else if (name == "id") {
    m_id_text = text;
    m_id_ready = true;
  }
  m_character_str.clear();
  // Record comes last so that an annotation that ends here goes out complete.
  Record();
}

void XFDFParser::ReadCustomAppearance() {
  try {
    // The FDF:: prefix selects the free function; the bare name would call this method again.
    // Streams are made in the scratch document, where the annotation lives too.
    SDF::Obj* ap = FDF::ReadCustomAppearance(m_character_str, m_doc.Get());
    m_annot->Put("AP", ap);
  } catch (const Common::Exception& e) {
    // A broken appearance drops only itself; the annotation goes on.
    Common::Warn(e.GetCondition(), e.GetLineNumber(), e.GetFileName(), e.GetFunction(),
                 e.GetMessage());
  }
}

// ---- Field definitions and widgets ----

void XFDFParser::StartFieldDefinition(const char** attributes) {
  m_def = NewDict();
  m_def_opt = nullptr;
  // With fewer than two attributes m_def_name stays empty, so the children are not read as part of
  // a definition. The test also keeps a null list away from the loop.
  if (CountAttributes(attributes) < 2) return;
  for (int i = 0; attributes[i]; i += 2) {
    const std::string key = attributes[i];
    const std::string value = attributes[i + 1];
    if (key == "name") {
      m_def_name = value;
      // The map holds the dictionary that the child elements go on filling. With two definitions
      // of one name, emplace keeps the first, and widgets copy from that one.
      m_definitions.emplace(value, m_def);
    } else if (key == "type") {
      m_def->PutName("FT", value.c_str());
    } else if (key == "tooltip-name") {
      PutText(m_def, "TU", value);
    } else if (key == "flags") {
      unsigned ff = 0;
      for (const std::string& word : SplitString(value, ' ')) {
        auto it = FieldFlagWords().find(word);
        // The table counts bits from one: "ReadOnly Multiline" gives 1 | 4096 = 4097. Unknown
        // words are skipped.
        if (it != FieldFlagWords().end()) ff |= 1u << (it->second - 1);
      }
      if (ff) m_def->PutNumber("Ff", ff);
    } else if (key == "max-len") {
      m_def->PutNumber("MaxLen", ReadXFDFNumber(value));
    }
  }
}

void XFDFParser::FieldDefinitionChild(const std::string& name, const char** attributes) {
  // Runs before the trigger is set below, so the action element that sets it is not passed on as
  // part of its own action.
  if (!m_field_trigger.empty()) FieldActionElement(name, attributes, m_def);
  // m_action_state is shared by definitions and widgets: 0 inside an actions element, 1 after a
  // fill colour, 2 after a widget border colour, and 3 once such an element has ended.
  if (m_action_state == 0 && name == "action") {
    m_field_trigger = attributes && attributes[0] ? attributes[1] : "";
    DefaultAppearanceElement(name, attributes);
    return;
  }
  if (name == "actions") {
    m_action_state = 0;
  } else if (name == "option") {
    if (m_def_opt) {
      SDF::Obj* pair = nullptr;
      std::string display;
      for (int i = 0; attributes && attributes[i]; i += 2) {
        const std::string key = attributes[i];
        if (key == "display-value") {
          // An option with a display text becomes a pair with the value first, as PDF expects:
          // display-value "One" followed by value "1" gives [(1) (One)]. A value alone is stored
          // as a plain string.
          pair = m_def_opt->PushBackArray();
          display = attributes[i + 1];
        } else if (key == "value") {
          if (pair) {
            pair->PushBack(new SDF::Str(UString(StringRef(attributes[i + 1]))));
            pair->PushBack(new SDF::Str(UString(StringRef(display))));
          } else {
            m_def_opt->PushBack(new SDF::Str(UString(StringRef(attributes[i + 1]))));
          }
        }
      }
    }
  } else if (name == "options") {
    m_def_opt = m_def->PutArray("Opt");
  }
  DefaultAppearanceElement(name, attributes);
}

void XFDFParser::DefaultAppearanceElement(const std::string& name, const char** attributes) {
  if (name != "stroke-color" && name != "fill-color" && name != "font") return;
  std::map<std::string, std::string> attrs;
  for (int i = 0; attributes && attributes[i]; i += 2) attrs.emplace(attributes[i], attributes[i + 1]);
  auto has = [&](const char* k) { return attrs.count(k) != 0; };
  std::string piece;
  // The operators are added in a fixed order whatever the order of the attributes. A font with
  // name "Helv" and size "12" gives "/Helv 12 Tf".
  if (has("text-rendering")) piece += attrs["text-rendering"] + " Tr ";
  if (has("name")) piece += "/" + attrs["name"];
  if (has("size")) piece += " " + attrs["size"];
  else if (name == "font") piece += " 0";
  if (has("name")) piece += " Tf";
  if (has("horizontal-scaling")) piece += " " + attrs["horizontal-scaling"] + " Tz";
  auto components = [&](bool& any) {
    std::string out;
    for (const char* c : {"r", "g", "b"}) {
      if (has(c)) {
        any = true;
        // Components run from 0 to 255 in the XML and from 0 to 1 in PDF, so 128 becomes 0.502.
        // Missing components count as 0.
        out += " " + FormatComponent(ReadXFDFNumber(attrs[c]) / 255.0);
      } else {
        out += " 0";
      }
    }
    return out;
  };
  if (name == "stroke-color") {
    bool any = false;
    piece += components(any) + " RG";
  } else if (name == "fill-color") {
    bool any = false;
    const std::string c = components(any);
    if (any) piece += c + " rg";
    // Remembered even when no component was given, so that the end of the font element does not
    // add the default black.
    m_action_state = 1;
  }
  if (!piece.empty()) m_da_text += piece;
}

void XFDFParser::FieldDefinitionEnd(const std::string& name) {
  const std::string& text = m_character_str;
  if (!m_def_name.empty() && name == "default-value") {
    SDF::Obj* ft = m_def->FindObj("FT");
    // The default of a button is the name of one of its states, while other fields take text. This
    // relies on the field type having been read from the ffield attributes.
    if (ft && ft->IsName() && std::strcmp(ft->GetName(), "Btn") == 0) m_def->PutName("DV", text.c_str());
    else PutText(m_def, "DV", text);
  }
  if (m_action_state == 0 && !m_field_trigger.empty() && name == "javascript" && m_field_action)
    PutText(m_field_action, "JS", text);
  if (m_action_state == 0 && name == "action") {
    // Clearing the three together makes the next action element start a new chain instead of
    // adding to this one.
    m_field_action_element.clear();
    m_field_trigger.clear();
    m_field_action = nullptr;
  }
  if ((!m_def_name.empty() || m_annot_element == "widget") && name == "actions") m_action_state = 3;
  if ((!m_def_name.empty() || m_in_extra) && name == "font") {
    // Without a fill colour the text is set to black, so "/Helv 12 Tf" ends as "/Helv 12 Tf 0 g".
    if (m_action_state != 1) m_da_text += " 0 g";
    // A font inside the extra element of a widget changes that widget alone; otherwise it belongs
    // to the definition and is copied into its widgets.
    SDF::Obj* target = m_in_extra ? m_annot : m_def;
    if (target) PutText(target, "DA", m_da_text);
    m_da_text.clear();
    m_action_state = 3;
  }
  if (name == "extra") m_in_extra = false;
  // An ffield inside an action has the same element name. While the trigger is set, its end must
  // not close the definition.
  if (!m_def_name.empty() && m_field_trigger.empty() && name == "ffield") {
    m_def_name.clear();
    m_def = nullptr;
    m_def_opt = nullptr;
  }
  if (m_annot_element == "widget") {
    // A widget that carries no flags is printed, the same default as in AnnotFlagsFromText.
    if (name == "widget" && !m_annot->FindObj("F")) m_annot->PutNumber("F", 4);
    if (name == "border") {
      // State 2 says that a color element was seen inside the border. Without one, the border
      // colour becomes black.
      if (m_action_state != 2) {
        SDF::Obj* bc = FindOrPutArray(FindOrPutDict(m_annot, "MK"), "BC");
        for (int i = 0; i < 3; ++i) bc->PushBackNumber(0);
      }
      m_action_state = 3;
    }
  }
  // The widget element itself is cleared by the annotation end; its checks
  // above run first because the annotation element is cleared after this.
}

void XFDFParser::FieldActionElement(const std::string& name, const char** attributes,
                                    SDF::Obj* target) {
  // Tells the element that opens an action, such as uri or hide, from its children, such as dest
  // or ffield.
  const bool is_type = ActionTypes().count(name) != 0;
  if (!target) return;
  // A second action under the same trigger becomes the Next of the first, and the elements that
  // follow go to the new one.
  if (is_type && m_field_action && !m_field_action_element.empty()) {
    SDF::Obj* next = NewDict();
    m_field_action->Put("Next", next);
    m_field_action = next;
  }
  // The kind is kept because child elements do not name it, and ParseActionElement needs it to
  // choose a reader.
  if (is_type) m_field_action_element = name;
  if (!m_field_action && is_type) {
    // PDF runs the A entry when the mouse button is released in the widget, so trigger U goes
    // there. The other triggers become keys of the AA dictionary.
    if (m_field_trigger == "U") {
      m_field_action = FindOrPutDict(target, "A");
    } else {
      SDF::Obj* aa = FindOrPutDict(target, "AA");
      m_field_action = NewDict();
      aa->Put(SDF::Name(m_field_trigger.c_str()), m_field_action);
    }
  }
  if (m_field_action && !m_field_action_element.empty())
    ParseActionElement(m_field_action, m_field_action_element, name.c_str(), attributes);
}

void XFDFParser::WidgetChild(const std::string& name, const char** attributes) {
  // As in FieldDefinitionChild, this runs before the trigger is set, so the action element does
  // not feed itself.
  if (!m_field_trigger.empty()) FieldActionElement(name, attributes, m_annot);
  bool skip = false;
  if (m_action_state == 0 && name == "action") {
    m_field_trigger = attributes && attributes[0] ? attributes[1] : "";
    skip = true;
  }
  if (!skip) {
    if (name == "actions") {
      m_action_state = 0;
    } else if (name == "rect") {
      WidgetRect(attributes);
    } else if (name == "color") {
      WidgetColor("BC", attributes);
      // Set even when the colour is fully transparent, so the end of the border does not add black
      // in that case.
      m_action_state = 2;
    } else if (name == "background-color") {
      WidgetColor("BG", attributes);
    } else if (name == "border") {
      if (CountAttributes(attributes) > 0) {
        for (int i = 0; attributes[i]; i += 2) {
          const std::string key = attributes[i];
          const std::string value = attributes[i + 1];
          if (value.empty()) continue;
          // The converters of the annotation table are reused, so a border on a widget accepts the
          // same style words as other annotations.
          if (key == "style") m_annot_table.converters.at("BS2")(*this, m_annot, value);
          if (key == "width") m_annot_table.converters.at("BS3")(*this, m_annot, value);
        }
        SDF::Obj* bs = m_annot->FindObj("BS");
        if (!bs || !bs->IsDict()) {
          bs = NewDict();
          m_annot->Put("BS", bs);
        }
        // A border with attributes but no usable width gets the width 1.
        if (!bs->FindObj("W")) bs->PutNumber("W", 1);
      }
    } else if (name == "captions") {
      if (attributes && attributes[0] && attributes[1][0] != '\0')
        ApplyAttributeTable(FindOrPutDict(m_annot, "MK"), attributes, m_widget_table);
    } else if (name == "lock") {
      WidgetLock(attributes);
    }
  }
  // The flag is tested before it is set, so the extra element itself is not read as a font or
  // colour. FieldDefinitionEnd clears it.
  if (m_in_extra) DefaultAppearanceElement(name, attributes);
  else if (name == "extra") m_in_extra = true;
}

void XFDFParser::WidgetRect(const char** attributes) {
  auto read = [&](const char* k) {
    const char* v = FindAttribute(attributes, k);
    return v ? ReadXFDFNumber(v) : 0.0;
  };
  double x1 = read("x1"), y1 = read("y1"), x2 = read("x2"), y2 = read("y2");
  if (m_widget_rotation == 90 || m_widget_rotation == 270) {
    // A quarter turn swaps width and height around the corner (x1, y2). Corners 0,0 and 100,20
    // become 0,-80 and 20,20, so 100 by 20 turns into 20 by 100. Both results are computed before
    // either is stored, since each formula needs the old values.
    const double nx2 = x1 + (y2 - y1);
    const double ny1 = y2 - (x2 - x1);
    x2 = nx2;
    y1 = ny1;
  }
  SDF::Obj* rect = FindOrPutArray(m_annot, "Rect");
  for (double v : {x1, y1, x2, y2}) rect->PushBackNumber(v);
  // The rotation belongs to one widget; left in place, it would turn the next one that names no
  // rotation.
  m_widget_rotation = 0;
}

void XFDFParser::WidgetColor(const char* key, const char** attributes) {
  const int n = CountAttributes(attributes);
  double comp[3] = {0, 0, 0};
  for (int i = n - 1; i >= 0; --i) {
    const std::string a = attributes[2 * i];
    const std::string v = attributes[2 * i + 1];
    // Alpha 0 means no colour: the key is left out instead of being stored as black.
    if (a == "a" && v == "0") {
      FindOrPutDict(m_annot, "MK");
      return;
    }
    // Rounded to four decimals: 128 gives 0.502.
    if (a == "r") comp[0] = RoundComponent(ReadXFDFNumber(v) / 255.0, 0.0001);
    if (a == "g") comp[1] = RoundComponent(ReadXFDFNumber(v) / 255.0, 0.0001);
    if (a == "b") comp[2] = RoundComponent(ReadXFDFNumber(v) / 255.0, 0.0001);
  }
  SDF::Obj* array = FindOrPutArray(FindOrPutDict(m_annot, "MK"), key);
  for (double c : comp) array->PushBackNumber(c);
}

void XFDFParser::WidgetLock(const char** attributes) {
  SDF::Obj* lock = m_annot->PutDict("Lock");
  for (int i = 0; attributes && attributes[i]; i += 2) {
    const std::string key = attributes[i];
    const std::string value = attributes[i + 1];
    if (key == "type") {
      lock->PutName("Type", value.c_str());
    } else if (key == "action") {
      lock->PutName("Action", value.c_str());
    } else if (key == "fields") {
      SDF::Obj* fields = lock->PutArray("Fields");
      for (const std::string& f : SplitString(value, ','))
        fields->PushBack(new SDF::Str(UString(StringRef(f))));
    } else if (key == "permission") {
      Int32 p = 0;
      // Text that is not wholly a number, such as "4x", leaves P out instead of storing a part of
      // it.
      if (ReadWholeInt(value, p)) lock->PutNumber("P", p);
    }
  }
}

// ---- Action readers ----

void XFDFParser::ParseActionElement(SDF::Obj* action, const std::string& kind, const char* element,
                                    const char** attributes) {
  // The choice follows the kind of the open action and not the element name, so an ffield reaches
  // the hide, submit or reset reader according to what surrounds it.
  switch (ActionCode(kind)) {
    case 0:
      ParseGoToElement(action, element, attributes);
      break;
    case 1:
      ParseGoToRElement(action, element, attributes);
      break;
    case 5:
      BuildURIAction(action, element, attributes);
      break;
    case 8:
      BuildHideAction(action, element, attributes);
      break;
    case 9:
      ParseNamedElement(action, element, attributes);
      break;
    case 10:
      ParseSubmitFormElement(action, element, attributes);
      break;
    case 11:
      ParseResetFormElement(action, element, attributes);
      break;
    case 13:
      // The script itself is the text of the element, which FieldDefinitionEnd stores when the
      // element ends.
      action->PutName("S", "JavaScript");
      break;
    default:
      break;
  }
}

namespace {

// A compact "dest" element: page (1-based), fit and coordinates.
void ReadCompactDest(SDF::Obj* action, const char** attributes) {
  SDF::Obj* d = nullptr;
  std::string fit;
  std::map<std::string, double> coords;
  for (int i = 0; attributes && attributes[i]; i += 2) {
    const std::string key = attributes[i];
    const std::string value = attributes[i + 1];
    if (key == "page") {
      const double p = ReadXFDFNumber(value);
      // Pages count from one here, so 0, which is also what unreadable text gives, means that no
      // destination is written.
      if (p == 0) return;
      d = action->PutArray("D");
      d->PushBackNumber(p - 1);
    } else if (key == "fit") {
      fit = value;
    } else if (IsAnyOf(key, {"left", "bottom", "right", "top", "zoom"})) {
      coords[key] = ReadXFDFNumber(value);
    }
  }
  if (!d) return;
  if (!fit.empty()) d->PushBackName(fit.c_str());
  // The operands follow a fixed order whatever the order of the attributes. Page "3", fit "XYZ",
  // left "10" and top "700" give [2 /XYZ 10 700].
  for (const char* k : {"left", "bottom", "right", "top", "zoom"}) {
    auto it = coords.find(k);
    if (it != coords.end()) d->PushBackNumber(it->second);
  }
}

}  // namespace

void XFDFParser::ParseGoToElement(SDF::Obj* action, const char* element, const char** attributes) {
  const std::string name = element;
  if (name == "goto") action->PutName("S", "GoTo");
  else if (name == "dest") ReadCompactDest(action, attributes);
}

void XFDFParser::ParseGoToRElement(SDF::Obj* action, const char* element, const char** attributes) {
  const std::string name = element;
  if (name == "GoToR") {
    action->PutName("S", "GoToR");
    bool window = false;
    if (FindBoolAttribute(attributes, "NewWindow", window)) action->PutBool("NewWindow", window);
  } else if (name == "file") {
    if (!attributes || !attributes[0]) return;
    SDF::Obj* f = FindOrPutDict(action, "F");
    PutText(f, "F", attributes[1]);
    f->PutName("Type", "Filespec");
  } else if (name == "dest") {
    if (!attributes || !attributes[0]) return;
    // A destination whose first attribute is Name refers to a named one and is stored as text;
    // otherwise it is read as page and fit.
    if (std::strcmp(attributes[0], "Name") == 0) PutText(action, "D", attributes[1]);
    else ReadCompactDest(action, attributes);
  }
}

void XFDFParser::ParseSubmitFormElement(SDF::Obj* action, const char* element,
                                        const char** attributes) {
  const std::string name = element;
  if (name == "ffield") {
    // The fields of a submit action are listed like those of a reset action, so the same reader
    // fills the Fields array.
    ParseResetFormElement(action, element, attributes);
    return;
  }
  if (name != "submit-form") return;
  action->PutName("S", "SubmitForm");
  unsigned sum = 0;
  for (int i = 0; attributes && attributes[i]; i += 2) {
    const std::string key = attributes[i];
    const std::string value = attributes[i + 1];
    if (key == "url") {
      SDF::Obj* f = action->PutDict("F");
      PutText(f, "F", value);
      f->PutName("FS", "URL");
    } else if (key == "flags" || key == "format" || key == "method") {
      if (value.empty()) continue;
      for (const std::string& token : SplitString(value, ' ')) {
        auto it = SubmitFlags().find(token);
        // Flags, format and method end up in one number: "XFDF" and "GET" give 32 + 8 = 40.
        // Unknown words add nothing.
        if (it != SubmitFlags().end()) sum |= 1u << it->second;
      }
    } else if (key == "exclude") {
      if (value != "false") sum |= 1;
    }
  }
  // Zero is the PDF default, so the entry is left out.
  if (sum) action->PutNumber("Flags", sum);
}

void XFDFParser::SetActionFromElement(SDF::Obj* action, const char* element, const char** attributes) {
  const std::string name = element;
  SDF::Obj* s = action->FindObj("S");
  // S divides the work: until it is set, an element is taken as the action type, and afterwards
  // elements describe the destination or the file.
  if (s && s->IsName()) {
    const std::string type = s->GetName();
    if (name == "File") {
      if (const char* original = FindAttribute(attributes, "OriginalName")) {
        SDF::Obj* f = action->PutDict("F");
        PutText(f, "F", original);
        f->PutName("Type", "Filespec");
      }
      return;
    }
    // The elements below describe destinations, which the GoTo family has. Target itself holds
    // nothing, as its Child and Parent elements do the work.
    if (type.compare(0, 4, "GoTo") != 0 || name == "Target") return;
    if (name == "Child" || name == "Parent") {
      // The chain of targets starts at the action; ParseTargetElement then moves the holder
      // inward.
      if (!m_target_holder) m_target_holder = action;
      ParseTargetElement(element, attributes);
      return;
    }
    if (name == "Named") {
      if (const char* dest = FindAttribute(attributes, "Name")) PutText(action, "D", dest);
      return;
    }
    // For each fit, the list gives the coordinates in the order in which PDF expects them after
    // the fit name.
    static const std::map<std::string, std::vector<const char*>> kFits = {
        {"XYZ", {"Left", "Top", "Zoom"}}, {"Fit", {}},          {"FitB", {}},
        {"FitH", {"Top"}},                {"FitBH", {"Top"}},   {"FitV", {"Left"}},
        {"FitBV", {"Left"}},              {"FitR", {"Left", "Bottom", "Right", "Top"}}};
    auto fit = kFits.find(name);
    if (fit == kFits.end()) return;
    SDF::Obj* d = action->PutArray("D");
    const char* page = FindAttribute(attributes, "Page");
    // The page goes in as written, without the step from one-based to zero-based that
    // ReadCompactDest makes.
    d->PushBackNumber(page ? ReadXFDFNumber(page) : 0);
    d->PushBackName(name.c_str());
    for (const char* k : fit->second) {
      const char* v = FindAttribute(attributes, k);
      if (v && *v) d->PushBackNumber(ReadXFDFNumber(v));
      else d->PushBackNull();
    }
    return;
  }
  if (name == "Dest") {
    action->PutName("S", "GoTo");
    return;
  }
  const int type = ActionCode(name);
  // An unknown element leaves S unset, so a later element can still name the type.
  if (type == 20) return;
  switch (type) {
    case 1:
    case 2: {
      bool window = false;
      if (FindBoolAttribute(attributes, "NewWindow", window)) action->PutBool("NewWindow", window);
      break;
    }
    case 5: {
      if (const char* uri = FindAttribute(attributes, "Name")) PutText(action, "URI", uri);
      bool map = false;
      if (FindBoolAttribute(attributes, "IsMap", map)) action->PutBool("IsMap", map);
      break;
    }
    case 9:
      if (const char* n = FindAttribute(attributes, "Name")) action->PutName("N", n);
      break;
    case 8:
    case 10:
    case 11:
      for (int i = 0; attributes && attributes[i]; i += 2) {
        const std::string key = attributes[i];
        const std::string value = attributes[i + 1];
        if (key == "Hide") {
          action->PutBool("H", ReadXFDFBool(value));
        } else if (key == "Fields") {
          // A Hide action names its fields in T, while submit and reset actions use Fields.
          AppendFieldList(FindOrPutArray(action, type == 8 ? "T" : "Fields"), value);
        } else if (key == "URL") {
          SDF::Obj* f = action->PutDict("F");
          PutText(f, "F", value);
          f->PutName("FS", "URL");
        } else if (key == "Flags") {
          action->PutNumber("Flags", ReadXFDFNumber(value));
        }
      }
      break;
    default:
      break;
  }
  // The name is stored as spelled in the element, after the entries above are in place.
  action->PutName("S", name.c_str());
}

void XFDFParser::ParseTargetElement(const char* element, const char** attributes) {
  // Each step is nested in the one before: the first target is the T of the action, the second the
  // T of the first target.
  SDF::Obj* target = m_target_holder->PutDict("T");
  target->PutName("R", std::strcmp(element, "Child") == 0 ? "C" : "P");
  if (const char* file = FindAttribute(attributes, "FileName")) target->PutString("N", file);
  // A named destination wins over a page number, and below, an annotation name wins over an index.
  // Numbers that cannot be read whole are left out.
  if (const char* named = FindAttribute(attributes, "NamedDest")) {
    target->PutString("P", named);
  } else if (const char* page = FindAttribute(attributes, "Page")) {
    Int32 p = 0;
    if (ReadWholeInt(page, p)) target->PutNumber("P", p);
  }
  if (const char* annot = FindAttribute(attributes, "AnnotName")) {
    target->PutString("A", annot);
  } else if (const char* index = FindAttribute(attributes, "Annot")) {
    Int32 a = 0;
    if (ReadWholeInt(index, a)) target->PutNumber("A", a);
  }
  m_target_holder = target;
}

// ---- Attachment and sound data ----

void XFDFParser::InsertFileAttachmentData() {
  SDF::Obj* fs = m_annot->FindObj("FS");
  if (!fs || !fs->IsDict()) {
    // Data without a file specification has nowhere to go.
    return;
  }
  SDF::Obj* ef = fs->PutDict("EF");
  auto get = [&](const char* k) {
    auto it = m_fs_attribs_map.find(k);
    return it == m_fs_attribs_map.end() ? std::string() : it->second;
  };
  SDF::Indirect* stream = nullptr;
  // Plain text arrives as readable characters and is compressed here. Other types arrive as hex
  // digits of bytes that already have the encoding named in the attributes.
  const bool plain = get("Subtype") == "text/plain";
  if (plain) {
    auto encoder = std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false);
    stream = m_doc->CreateIndirectStream(m_character_str.data(), m_character_str.size(),
                                         std::move(encoder));
  } else {
    // Hex digits of either case; white space between them is skipped.
    std::string bytes;
    int high = -1;
    for (char c : m_character_str) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      const int v = HexValue(c);
      // Unlike a broken custom appearance, bad data here raises an exception that is not caught in
      // this method.
      if (v < 0)
        throw Common::Exception("IsHexDigit(c)", __LINE__, kSource,
                                "kyv::FDF::XFDFParser::InsertFileAttachmentData", "%s",
                                "Invalid Hexadecimal string in file attachment.");
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(char(high * 16 + v));
        high = -1;
      }
    }
    // An odd number of digits is an error here, while HexBytes in the appearance parser fills up
    // the last byte.
    if (high >= 0)
      throw Common::Exception("m_character_str.length() % 2 == 0", __LINE__, kSource,
                              "kyv::FDF::XFDFParser::InsertFileAttachmentData", "%s",
                              "Invalid Hexadecimal string in file attachment.");
    stream = m_doc->CreateIndirectStream(bytes.data(), bytes.size());
  }
  ef->Put("F", stream);
  SDF::Obj* params = stream->PutDict("Params");
  for (const auto& [key, value] : m_fs_attribs_map) {
    if (key == "F") {
      const UString original{StringRef(value)};
      // F gets a plain spelling in which a character other than an ASCII letter, a digit, a dot or
      // an underscore becomes an underscore; UF keeps the original if something changed. "my
      // file.txt" gives F "my_file.txt" and UF "my file.txt".
      UString cleaned = original;
      bool replaced = false;
      for (UInt32 i = 0; i < cleaned.GetLength(); ++i) {
        const Unicode u = cleaned.GetAt(Int32(i));
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '.' || u == '_';
        if (!ok) {
          cleaned.GetRep()[i] = u'_';
          replaced = true;
        }
      }
      fs->PutText("F", cleaned);
      if (replaced) fs->PutText("UF", original);
    } else if (key == "DL") {
      const double n = ReadXFDFNumber(value);
      // The decoded length is kept twice: as DL of the stream and as Size among the parameters of
      // the embedded file.
      stream->PutNumber("DL", n);
      params->PutNumber("Size", n);
    } else if (key == "Filter") {
      if (plain) {
        SDF::Obj* filters = stream->PutArray("Filter");
        // FlateDecode comes first because the compression made here is the outermost layer; the
        // named filter applies to what comes out of it.
        filters->PushBackName("FlateDecode");
        filters->PushBackName(value.c_str());
      } else {
        stream->PutName("Filter", value.c_str());
      }
    } else if (key == "Subtype") {
      stream->PutName("Subtype", value.c_str());
    } else if (key == "CreationDate" || key == "ModDate") {
      PutText(params, key.c_str(), value);
    }
  }
}

void XFDFParser::InsertSoundStreamData() {
  auto dict = std::make_unique<SDF::Dict>();
  // The attribute table put these entries on the annotation, but PDF expects them in the sound
  // stream. They are cloned before the originals are erased.
  for (const char* key : {"B", "R"}) {
    if (SDF::Obj* v = m_annot->FindObj(key)) {
      dict->Put(key, v->Clone());
      m_annot->Erase(key);
    }
  }
  if (SDF::Obj* e = m_annot->FindObj("E")) {
    std::string value = e->IsName() ? e->GetName() : "";
    // The XFDF words are turned into the spelling of the PDF names; a word not listed goes through
    // unchanged.
    if (value == "raw") value = "Raw";
    else if (value == "signed") value = "Signed";
    else if (value == "mulaw") value = "muLaw";
    else if (value == "alaw") value = "ALaw";
    dict->PutName("E", value.c_str());
    m_annot->Erase("E");
  }
  if (SDF::Obj* c = m_annot->FindObj("channels")) {
    // channels is a working key of the annotation, and C is its name in the stream.
    dict->Put("C", c->Clone());
    m_annot->Erase("channels");
  }
  // Both attributes have to be present before a stream is created, so a failure here leaves no
  // half-made stream in the document.
  if (m_fs_attribs_map.count("Filter") == 0)
    throw Common::Exception("m_fs_attribs_map.count(\"Filter\") > 0", __LINE__, kSource,
                            "kyv::FDF::XFDFParser::InsertSoundStreamData", "%s",
                            "Corrupt sound stream : no encoding");
  if (m_fs_attribs_map.count("encoding") == 0)
    throw Common::Exception("m_fs_attribs_map.count(\"encoding\") > 0", __LINE__, kSource,
                            "kyv::FDF::XFDFParser::InsertSoundStreamData", "%s",
                            "Corrupt sound stream: no encoding");
  const std::string& filter = m_fs_attribs_map["Filter"];
  SDF::Indirect* stream = nullptr;
  const bool ascii = m_fs_attribs_map["encoding"] == "ASCII";
  if (ascii) {
    auto encoder = std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false);
    stream = SDF::StreamDataWriter::CreateIndirectHelper(
        *m_doc, nullptr, m_character_str.data(), UInt32(m_character_str.size()), std::move(encoder),
        dict.release(), nullptr);
  } else {
    std::string hex;
    for (char c : m_character_str)
      if (!std::isspace(static_cast<unsigned char>(c))) hex.push_back(c);
    auto input = std::make_unique<Filters::ExtBufInputFilter>(hex.data(), UInt32(hex.size()));
    Filters::ASCIIHexDecode decoder(std::move(input), 256);
    Filters::FilterReader reader(&decoder);
    // The hex digits are decoded while the stream is written, and the bytes keep the encoding that
    // the filter names, so one filter is enough in this branch.
    stream = SDF::StreamDataWriter::CreateIndirectHelper(*m_doc, &reader, nullptr, 0, nullptr,
                                                         dict.release(), nullptr);
  }
  m_annot->Put("Sound", stream);
  if (ascii) {
    // The bytes were Flate-compressed here: FlateDecode undoes that first.
    SDF::Obj* filters = stream->PutArray("Filter");
    filters->PushBackName("FlateDecode");
    filters->PushBackName(filter.c_str());
  } else {
    stream->PutName("Filter", filter.c_str());
  }
  stream->PutName("Type", "Sound");
}

}  // namespace FDF
}  // namespace kyv
