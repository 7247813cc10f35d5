// Engine fonts over library fonts: creation, the document's font chain, the
// bridge that makes new embedded fonts from provider faces, and character
// mapping with its caches.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "PDF/Font.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/FontCreation.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/GlyphList.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv::Qestra {

using PDF::YzvFont;

// ---- Creation and the chain ----

PDF::YzvFont* xqDocGetFontChain(XQDoc* doc) { return doc ? xqDocFontsHead(doc) : nullptr; }

std::string xqFontObjectNote(PDF::YzvFont* font) {
  // The number of the object the font dictionary is; a dictionary written
  // inside another object (or one the engine made) has none of its own.
  SDF::Obj* dict = font ? font->GetFontDict() : nullptr;
  UInt32 number = 0;
  if (dict && dict->IsIndirect()) {
    number = dict->GetObjNum();
  } else if (SDF::SDFDoc* file = dict ? dict->GetDoc() : nullptr) {
    try {
      // A loaded value knows the object that holds it; inside another
      // object's tree that is the other object.
      const UInt32 holder = dict->GetObjNum();
      if (SDF::Indirect* ref = file->GetObjOrNull(holder); ref && ref->GetValue() == dict) number = holder;
    } catch (const Common::Exception&) {
      number = 0;
    }
  }
  return number ? " (object " + std::to_string(number) + ")" : " (an unnumbered object)";
}

std::pair<std::string, std::string> xqFontPairNames(PDF::YzvFont* a, PDF::YzvFont* b) {
  std::pair<std::string, std::string> out{xqFontShownName(a), xqFontShownName(b)};
  if (a == b || out.first != out.second) return out;
  const std::string of_a = xqFontObjectNote(a), of_b = xqFontObjectNote(b);
  auto ends = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  // Fonts the file names not are named by their objects already.
  if (ends(out.first, of_a) && ends(out.second, of_b)) return out;
  out.first += of_a;
  out.second += of_b;
  return out;
}

uint32_t xqFontDictObjectNumber(XQDoc* doc, SDF::Obj* dict) {
  SDF::SDFDoc* file = xqDocGetKyvDoc(doc) ? xqDocGetKyvDoc(doc)->GetSDFDoc() : nullptr;
  if (!dict || !file) return 0;
  try {
    SDF::Obj* direct = dict->GetDirect(true);
    const UInt32 number = dict->IsIndirect() ? dict->GetObjNum() : direct ? direct->GetObjNum() : 0;
    SDF::Indirect* ref = number ? file->GetObjOrNull(number) : nullptr;
    return ref && ref->GetValue() == direct ? number : 0;
  } catch (const Common::Exception&) {
    return 0;
  }
}

SDF::Obj* xqFontDictOfObjectNumber(XQDoc* doc, uint32_t number) {
  SDF::SDFDoc* file = xqDocGetKyvDoc(doc) ? xqDocGetKyvDoc(doc)->GetSDFDoc() : nullptr;
  if (!file || !number) return nullptr;
  try {
    SDF::Indirect* ref = file->GetObjOrNull(number);
    SDF::Obj* value = ref ? ref->GetValue() : nullptr;
    return value && value->IsDict() ? value : nullptr;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

namespace {

using MarkStep = XQDocFontState::ReadMark::Step;

// The keys from `from` down to the dictionary `target` written inside it,
// through its own dictionaries and arrays only (a reference leads to
// another object). The search is bounded: a holder too large or too deep
// is not searched to its end.
bool PathTo(SDF::Obj* from, SDF::Obj* target, std::vector<MarkStep>& path, int depth, int& budget) {
  if (!from || depth > 8 || --budget < 0) return false;
  if (from->IsArray()) {
    for (int i = 0, n = from->Size(); i < n; ++i) {
      SDF::Obj* value = from->GetAt(i);
      if (!value || value->IsIndirect()) continue;
      path.push_back(MarkStep{std::string(), i});
      if (value == target || PathTo(value, target, path, depth + 1, budget)) return true;
      path.pop_back();
    }
  } else if (from->IsDict() || from->IsStream()) {
    // A stream (a form's resources) answers for its dictionary.
    for (auto pos = from->DictBegin(); pos != from->DictEnd(); ++pos) {
      SDF::Obj* value = pos->second;
      if (!value || value->IsIndirect() || !(value->IsDict() || value->IsArray())) continue;
      path.push_back(MarkStep{pos->first->GetName(), -1});
      if (value == target || PathTo(value, target, path, depth + 1, budget)) return true;
      path.pop_back();
    }
  }
  return false;
}

SDF::Obj* HolderValue(XQDoc* doc, uint32_t number) {
  SDF::SDFDoc* file = xqDocGetKyvDoc(doc) ? xqDocGetKyvDoc(doc)->GetSDFDoc() : nullptr;
  SDF::Indirect* ref = file && number ? file->GetObjOrNull(number) : nullptr;
  return ref ? ref->GetValue() : nullptr;
}

}  // namespace

bool xqFontDictPlace(XQDoc* doc, SDF::Obj* dict, XQDocFontState::ReadMark* mark) {
  if (!doc || !dict || !mark) return false;
  mark->path.clear();
  mark->number = xqFontDictObjectNumber(doc, dict);
  if (mark->number) return true;
  try {
    SDF::Obj* direct = dict->GetDirect(true);
    if (!direct || !direct->IsDict() || direct->IsIndirect() || !direct->GetIndirect()) return false;
    const uint32_t holder = direct->GetObjNum();
    SDF::Obj* value = HolderValue(doc, holder);
    int budget = 4096;
    if (!value || !PathTo(value, direct, mark->path, 0, budget)) {
      mark->path.clear();
      return false;
    }
    mark->number = holder;
    return true;
  } catch (const Common::Exception&) {
    mark->path.clear();
    mark->number = 0;
    return false;
  }
}

SDF::Obj* xqFontDictAtPlace(XQDoc* doc, const XQDocFontState::ReadMark& mark) {
  if (mark.path.empty()) return xqFontDictOfObjectNumber(doc, mark.number);
  try {
    SDF::Obj* at = HolderValue(doc, mark.number);
    for (const MarkStep& step : mark.path) {
      if (!at) return nullptr;
      if (step.key.empty()) {
        at = at->IsArray() && step.index >= 0 && step.index < at->Size() ? at->GetAt(step.index) : nullptr;
      } else {
        at = at->IsDict() || at->IsStream() ? at->FindObj(SDF::Name(step.key.c_str())) : nullptr;
      }
      // Only the holder's own dictionaries: a reference is another object.
      if (at && at->IsIndirect()) return nullptr;
    }
    return at && at->IsDict() && !at->IsStream() ? at : nullptr;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

namespace {
PDF::YzvFont* FontFromDict(XQDoc* doc, SDF::Obj* font_dict);
}  // namespace

PDF::YzvFont* xqFontFromDict(XQDoc* doc, SDF::Obj* font_dict) {
  if (!doc || !font_dict) return nullptr;
  try {
    return FontFromDict(doc, font_dict);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::Exception& e) {
    // A font dictionary that cannot be read: no engine font for it.
    YZV_REPORT(35, "%s", e.GetMessage());
    return nullptr;
  }
}

namespace {

PDF::YzvFont* FontFromDict(XQDoc* doc, SDF::Obj* font_dict) {
  SDF::Obj* direct = font_dict->GetDirect(true);
  if (!direct || !direct->IsDict()) {
    YZV_REPORT(35, "Font is not a dictionary");
    return nullptr;
  }
  for (YzvFont* f = xqDocFontsHead(doc); f; f = f->next) {
    SDF::Obj* dict = f->GetSDFObj();
    if (dict && (dict == font_dict || dict->GetDirect(true) == direct)) return f;
  }
  // Each dictionary a glyph may take its font from is told, whether or not
  // a font can be made from it (one found above was told as it was made).
  xqTLNoteFontDict(font_dict);
  YzvFont* font = nullptr;
  try {
    font = new YzvFont(font_dict);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "YzvFont");
    return nullptr;
  } catch (const Common::Exception& e) {
    YZV_REPORT(35, "%s", e.GetMessage());
    return nullptr;
  }
  font->origin = 0;
  xqTLNoteFontDict(font->GetSDFObj());
  try {
    const std::string name = font->GetName();
    XQDocFontState::ReadMark mark;
    const bool placed = xqFontDictPlace(doc, direct, &mark);
    if (!name.empty() && !direct->FindObj("Name")) {
      direct->PutName("Name", name.c_str());
      mark.name = name;
    }
    if (!direct->FindObj("KyvFont")) {
      direct->PutBool("KyvFont", true);
      mark.kyvFont = true;
    }
    if (XQDocFontState* state = xqDocFontState(doc); state && placed && (mark.kyvFont || !mark.name.empty())) {
      state->readMarks.push_back(std::move(mark));
    }
  } catch (const std::bad_alloc&) {
    delete font;
    throw;
  } catch (...) {
  }
  for (int32_t& state : font->codeState) state = 2;
  const int16_t missing = int16_t(std::clamp(font->GetMissingWidth(), -32768.0, 32767.0));
  font->missingWidth = missing != 0 ? missing : (font->GetKind() & PDF::kYzvKindSimple) ? 0 : 250;
  font->next = xqDocFontsHead(doc);
  xqDocSetFontsHead(doc, font);
  return font;
}

}  // namespace

void xqDocFontsTakeReadMarks(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return;
  for (XQDocFontState::ReadMark& mark : state->readMarks) {
    mark.nameTaken = mark.kyvFontTaken = false;
    SDF::Obj* dict = xqFontDictAtPlace(doc, mark);
    if (!dict) continue;
    // Only a mark still as reading left it: a value the engine set since
    // is its own change and is written.
    if (!mark.name.empty()) {
      SDF::Obj* name = dict->FindObj("Name");
      if (name && name->IsName() && mark.name == name->GetName()) {
        dict->Erase("Name");
        mark.nameTaken = true;
      }
    }
    if (mark.kyvFont) {
      SDF::Obj* flag = dict->FindObj("KyvFont");
      if (flag && flag->IsBool() && flag->GetBool()) {
        dict->Erase("KyvFont");
        mark.kyvFontTaken = true;
      }
    }
  }
}

void xqFontCopyDropMarks(XQDoc* doc, SDF::Obj* source, SDF::Obj* copy) {
  XQDocFontState* state = doc ? xqDocFontState(doc) : nullptr;
  if (!state || !source || !copy || copy == source) return;
  const SDF::Obj* direct = xqObjDirect(source);
  auto drop_name = [&](const std::string& name) {
    SDF::Obj* held = name.empty() ? nullptr : copy->FindObj("Name");
    if (held && held->IsName() && name == held->GetName()) copy->Erase("Name");
  };
  for (const auto& [dict, name] : state->listNames) {
    if (dict == direct) drop_name(name);
  }
  for (const XQDocFontState::ReadMark& mark : state->readMarks) {
    SDF::Obj* dict = xqFontDictAtPlace(doc, mark);
    if (!dict || xqObjDirect(dict) != direct) continue;
    drop_name(mark.name);
    SDF::Obj* flag = mark.kyvFont ? copy->FindObj("KyvFont") : nullptr;
    if (flag && flag->IsBool() && flag->GetBool()) copy->Erase("KyvFont");
  }
}

void xqDocFontsPutBackReadMarks(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return;
  for (XQDocFontState::ReadMark& mark : state->readMarks) {
    SDF::Obj* dict = mark.nameTaken || mark.kyvFontTaken ? xqFontDictAtPlace(doc, mark) : nullptr;
    if (dict && mark.nameTaken && !dict->FindObj("Name")) dict->PutName("Name", mark.name.c_str());
    if (dict && mark.kyvFontTaken && !dict->FindObj("KyvFont")) dict->PutBool("KyvFont", true);
    mark.nameTaken = mark.kyvFontTaken = false;
  }
}

PDF::YzvFont* xqFontFromKyvFont(XQDoc* doc, const PDF::Font& font) {
  return xqFontFromDict(doc, font.GetSDFObj());
}

PDF::YzvFont* xqFontCreateEditControl(XQDoc* doc) {
  if (!doc) return nullptr;
  auto* font = new (std::nothrow) YzvFont();
  if (!font) YZV_REPORT(4, "YzvFont");
  return font;
}

SDF::Obj* xqFontGetEmbeddedObj(XQDoc* doc, SDF::Obj* font_dict) {
  if (!doc || !font_dict || !font_dict->IsDict()) return nullptr;
  SDF::Obj* subtype = font_dict->FindObj("Subtype");
  if (subtype && subtype->IsName() && !std::strcmp(subtype->GetName(), "Type3")) return font_dict;
  // The program of the font itself, or of a Type 0 font's descendant.
  SDF::Obj* holder = font_dict;
  SDF::Obj* kids = font_dict->FindObj("DescendantFonts");
  if (kids && kids->IsArray() && kids->Size() > 0 && kids->GetAt(0) && kids->GetAt(0)->IsDict()) {
    holder = kids->GetAt(0);
  }
  SDF::Obj* descriptor = holder->FindObj("FontDescriptor");
  if (!descriptor || !descriptor->IsDict()) return nullptr;
  for (const char* key : {"FontFile3", "FontFile2", "FontFile"}) {
    SDF::Obj* file = descriptor->FindObj(key);
    if (file && file->IsStream()) return file;
  }
  return nullptr;
}

void xqFontChainFree(XQDoc* doc, PDF::YzvFont* first) {
  for (YzvFont* f = first; f;) {
    YzvFont* next = f->next;
    delete f;
    f = next;
  }
  (void)doc;
}

namespace {

SDF::Obj* DescriptorStream(SDF::Obj* dict, const char* key) {
  SDF::Obj* descriptor = dict ? dict->FindObj("FontDescriptor") : nullptr;
  SDF::Obj* file = descriptor && descriptor->IsDict() ? descriptor->FindObj(key) : nullptr;
  return file && file->IsStream() ? file : nullptr;
}

bool NameIs(SDF::Obj* dict, const char* key, const char* value) {
  SDF::Obj* name = dict ? dict->FindObj(key) : nullptr;
  return name && name->IsName() && !std::strcmp(name->GetName(), value);
}

}  // namespace

bool xqFontDictHasProgram(SDF::Obj* dict) {
  if (!dict || !dict->IsDict()) return false;
  for (const char* key : {"FontFile3", "FontFile2", "FontFile"}) {
    if (DescriptorStream(dict, key)) return true;
  }
  SDF::Obj* subtype = dict->FindObj("Subtype");
  if (!subtype || !subtype->IsName()) return false;
  const char* kind = subtype->GetName();
  if (dict->FindObj("BaseFont")) {
    if (!std::strcmp(kind, "Type1") || !std::strcmp(kind, "MMType1")) return DescriptorStream(dict, "FontFile");
    if (!std::strcmp(kind, "Type0") || !std::strcmp(kind, "CIDFontType2")) {
      SDF::Obj* kids = dict->FindObj("DescendantFonts");
      if (!kids || !kids->IsArray() || kids->Size() != 1) return false;
      SDF::Obj* kid = kids->GetAt(0);
      if (!kid || !kid->IsDict()) return false;
      if (NameIs(kid, "Subtype", "CIDFontType2")) {
        return DescriptorStream(kid, "FontFile2") || DescriptorStream(kid, "FontFile");
      }
      if (NameIs(kid, "Subtype", "CIDFontType0")) return DescriptorStream(kid, "FontFile3");
      return false;
    }
    return false;
  }
  SDF::Obj* procs = dict->FindObj("CharProcs");
  return procs && procs->IsDict();
}

bool xqFontHasProgram(XQDoc*, PDF::YzvFont* font) {
  if (!font || font->isEditControl) return false;
  return xqFontDictHasProgram(font->GetFontDict());
}

// ---- The bridge to provider faces ----

namespace {

void ReportUnexpected(const char* where) {
  const std::string text = std::string("Unexpected exception in ") + where;
  Common::ReportToSink(14, text.c_str());
}

struct StyleRow {
  uint32_t flag;
  uint16_t code;
};
constexpr StyleRow kStyleRows[] = {{0x1, 128},    {0x2, 64},     {0x40, 16},     {0x100000, 5},
                                   {0x200, 6},    {0x400, 1},    {0x800, 3},     {0x1000, 4},
                                   {0x4000, 8},   {0x200000, 9}, {0x400000, 7}};

// What a letter tells of the CJK language it is written in: Japanese for
// kana, Korean for hangul. Han characters, shared by them all, and
// bopomofo, written beside Traditional Chinese, are noted for the end.
int32_t CJKLetterLanguage(uint32_t ch, bool* han, bool* bopomofo) {
  if ((ch >= 0x3040 && ch <= 0x30FF) || (ch >= 0x31F0 && ch <= 0x31FF) || (ch >= 0xFF66 && ch <= 0xFF9F))
    return FontSupport::kLangJapanese;
  if ((ch >= 0x1100 && ch <= 0x11FF) || (ch >= 0x3130 && ch <= 0x318F) || (ch >= 0xAC00 && ch <= 0xD7AF))
    return FontSupport::kLangKorean;
  *bopomofo = *bopomofo || (ch >= 0x3100 && ch <= 0x312F) || (ch >= 0x31A0 && ch <= 0x31BF);
  *han = *han || (ch >= 0x3400 && ch <= 0x4DBF) || (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0xF900 && ch <= 0xFAFF) ||
         (ch >= 0x20000 && ch <= 0x3FFFF);
  return FontSupport::kLangNone;
}

int32_t CJKLettersLanguage(bool han, bool bopomofo) {
  if (bopomofo) return FontSupport::kLangTraditionalChinese;
  return han ? FontSupport::kLangSimplifiedChinese : FontSupport::kLangNone;
}

// The language whose face suits CJK letters of the text: Japanese for
// kana, Korean for hangul, Traditional Chinese for bopomofo, else Chinese
// for Han characters; none without them. The collections' faces differ in
// the forms of shared characters.
int32_t CJKLanguageOf(const char* text) {
  bool han = false, bopomofo = false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (p && *p) {
    uint32_t ch = *p;
    int more = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC0 ? 1 : 0;
    if (more > 0) ch &= 0x3F >> more;
    ++p;
    for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p) ch = (ch << 6) | (*p & 0x3F);
    if (const int32_t language = CJKLetterLanguage(ch, &han, &bopomofo)) return language;
  }
  return CJKLettersLanguage(han, bopomofo);
}

// The language whose face the text's CJK letters take: the text's own
// where the caller knows it, else the letters'. Text without CJK letters
// keeps none, so that other letters find their faces as they did.
int32_t CJKFaceLanguage(const char* text, int32_t known) {
  const int32_t letters = CJKLanguageOf(text);
  return letters != FontSupport::kLangNone && known != FontSupport::kLangNone ? known : letters;
}

std::shared_ptr<FT::FreeTypeFace> AskProviders(FontSupport::FontDescription& description, const char* text,
                                               bool fallback = true, int32_t known = 0) {
  if (text && *text) description.AddText(text);
  if (description.GetLanguage() == FontSupport::kLangNone)
    description.SetLanguage(CJKFaceLanguage(text, known));
  // The first flag bit allows fallback faces: first without, then with.
  description.DisallowFallback();
  std::shared_ptr<FT::FreeTypeFace> face = xqFontProvidersFindFace(description, 12, 72);
  if (face || !fallback) return face;
  description.AllowFallback();
  return xqFontProvidersFindFace(description, 12, 72);
}

}  // namespace

uint16_t xqFontRequestStyleCodes(const XQFontRequest& request, std::vector<uint16_t>* codes) {
  std::vector<uint16_t> out;
  if (request.bold) out.push_back(6);
  if (request.italic) out.push_back(16);
  if (request.fixedPitch) out.push_back(128);
  if (!request.sansSerif) out.push_back(64);
  const uint32_t flags = xqFontNameFlags(request.family.c_str());
  for (const StyleRow& row : kStyleRows) {
    if (flags & row.flag) out.push_back(row.code);
  }
  FontSupport::FontDescription description;
  description.ClearStyle();
  for (uint16_t code : out) description.SetStyleFlags(code);
  if (codes) *codes = out;
  return description.GetStyle();
}

namespace {

// The language of a CID font's character collection, 0 for another.
int32_t CollectionLanguage(const PDF::CIDFont* cid) {
  static const struct {
    const char* ordering;
    int32_t language;
  } kOrderings[] = {{"Japan1", FontSupport::kLangJapanese},
                    {"Korea1", FontSupport::kLangKorean},
                    {"CNS1", FontSupport::kLangTraditionalChinese},
                    {"GB1", FontSupport::kLangSimplifiedChinese}};
  for (const auto& row : kOrderings)
    if (cid && cid->GetOrdering() == row.ordering) return row.language;
  return FontSupport::kLangNone;
}

}  // namespace

int32_t xqFontCollectionLanguage(const PDF::YzvFont* font) {
  if (!font) return FontSupport::kLangNone;
  try {
    const auto* type0 = dynamic_cast<const PDF::Type0Font*>(font->GetFontImpl());
    return CollectionLanguage(type0 ? type0->GetDescendant() : nullptr);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return FontSupport::kLangNone;
  }
}

namespace {

// A PostScript name that ends in its vendor's tag with no style part
// ("ArialMT", "TimesNewRomanPSMT"): read as one, its family is the name
// before the tag, as in "Arial-BoldMT". Read as a spaced name it asked
// for "Arial MT", which no installed font is, and the nearest serif face
// came instead.
bool VendorTaggedPostScriptName(const std::string& name) {
  if (name.find_first_of(" -,") != std::string::npos) return false;
  for (const char* tag : {"PSMT", "MT"}) {
    const size_t n = std::strlen(tag);
    if (name.size() > n + 1 && name.compare(name.size() - n, n, tag) == 0) {
      return std::islower(static_cast<unsigned char>(name[name.size() - n - 1])) != 0;
    }
  }
  return false;
}

// Whether the font's own widths (/Widths, or a composite font's /W) hold
// more than one advance besides zero: such a font is no fixed-pitch font
// whatever its flags say (a producer marks Arial Unicode MS so).
bool WidthsVary(SDF::Obj* dict) {
  if (!dict || !dict->IsDict()) return false;
  SDF::Obj* widths = dict->FindObj("Widths");
  bool composite = false;
  if (SDF::Obj* kids = dict->FindObj("DescendantFonts"); kids && kids->IsArray() && kids->Size() > 0) {
    SDF::Obj* kid = kids->GetAt(0);
    widths = kid && kid->IsDict() ? kid->FindObj("W") : nullptr;
    composite = true;
  }
  if (!widths || !widths->IsArray()) return false;
  double first = 0;
  // Bounded: a long array is read as far as it takes to see two advances.
  constexpr int kMostRead = 4096;
  auto differs = [&first](SDF::Obj* value) {
    if (!value || !value->IsNumber()) return false;
    const double w = value->GetNumber();
    if (w <= 0) return false;
    if (first <= 0) first = w;
    return std::fabs(w - first) > 0.5;
  };
  for (int i = 0, n = std::min(widths->Size(), kMostRead); i < n; ++i) {
    SDF::Obj* item = widths->GetAt(i);
    if (!composite) {
      if (differs(item)) return true;
    } else if (item && item->IsArray()) {
      // c [w1 w2 ...]
      for (int k = 0, m = std::min(item->Size(), kMostRead); k < m; ++k)
        if (differs(item->GetAt(k))) return true;
    } else if (i + 2 < n && item && item->IsNumber()) {
      // c1 c2 w
      SDF::Obj* second = widths->GetAt(i + 1);
      if (second && second->IsNumber()) {
        if (differs(widths->GetAt(i + 2))) return true;
        i += 2;
      }
    }
  }
  return false;
}

// The font's descriptor flags (a composite font's are its descendant's),
// -1 for a font with no descriptor. The fixed-pitch bit of a font whose
// widths vary is dropped.
int64_t DescriptorFlags(const PDF::Font& font) {
  try {
    const PDF::FontImpl* impl = font.GetFontImpl();
    if (const auto* type0 = dynamic_cast<const PDF::Type0Font*>(impl)) impl = type0->GetDescendant();
    if (!impl || !impl->GetDescriptor()) return -1;
    int64_t flags = impl->GetFlags();
    if ((flags & 1) != 0 && WidthsVary(font.GetSDFObj())) flags &= ~int64_t(1);
    return flags;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return -1;
  }
}

// The description a font name asks for.
void ParseFontName(FontSupport::FontDescription* description, const std::string& name) {
  if (VendorTaggedPostScriptName(name)) {
    description->ParsePostScriptName(StringRef(name));
  } else {
    description->ParseName(StringRef(name));
  }
}

}  // namespace

std::shared_ptr<FT::FreeTypeFace> xqGetKYVFontFileFace(const PDF::Font& font, const char* text,
                                                       const char* web_font_url, int32_t known, int own_style) {
  try {
    if (web_font_url && *web_font_url) xqFontProvidersSetWebURL(web_font_url);
    FontSupport::FontDescription description;
    ParseFontName(&description, font.GetName());
    if (own_style >= 0) {
      // A short style word ("-Bd", "-It") or a descriptor's weight the name
      // leaves unsaid: the stand-in keeps the look of the letters beside it.
      const UInt16 weight = description.GetWeightCode();
      if ((own_style & 1) && weight < FontSupport::kWeightSemiBold) {
        description.SetStyleFlags(FontSupport::kWeightBold);
      } else if (!(own_style & 1) && weight >= FontSupport::kWeightSemiBold) {
        description.SetStyleFlags(FontSupport::kWeightRegular);
      }
      if (own_style & 2) description.SetStyleFlags(FontSupport::kStyleItalic);
    }
    const int32_t language = CJKLanguageOf(text);
    if (language == FontSupport::kLangNone) {
      // A stand-in keeps the font's class: a sans-serif font with no face
      // installed takes the sans-serif face, not the nearest serif one.
      switch (xqFontClassOfName(font.GetName().c_str(), DescriptorFlags(font))) {
        case XQFontClass::mono: description.SetStyleFlags(FontSupport::kStyleMonospace); break;
        case XQFontClass::serif: description.SetStyleFlags(FontSupport::kStyleSerif); break;
        case XQFontClass::sans: description.ClearStyleFlags(FontSupport::kStyleSerif); break;
        case XQFontClass::unknown: break;
      }
    } else {
      const PDF::FontImpl* impl = font.GetFontImpl();
      // A composite font's descriptor and collection are its descendant's.
      const auto* type0 = dynamic_cast<const PDF::Type0Font*>(impl);
      const PDF::CIDFont* cid = type0 ? type0->GetDescendant() : nullptr;
      if (type0) impl = cid;
      // CJK letters take the serif face of their script for a font whose
      // descriptor says it is serif (a Mincho, a Song), though its name
      // does not: the name tells the Latin faces alone.
      const std::string family = description.GetName().ToStdString();
      if (!description.HasStyleFlags(FontSupport::kStyleSerif) && impl && impl->IsSerif() &&
          family.find("Sans") == std::string::npos && family.find("Gothic") == std::string::npos)
        description.SetStyleFlags(FontSupport::kStyleSerif);
      // Han characters alone are read in the language of the font's own
      // character collection (Japanese kanji for a Japan1 font), which
      // draws them in that language's forms.
      if (known != FontSupport::kLangNone) {
        description.SetLanguage(known);
      } else if (language == FontSupport::kLangSimplifiedChinese && cid) {
        if (const int32_t collection = CollectionLanguage(cid)) description.SetLanguage(collection);
      }
    }
    return AskProviders(description, text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ReportUnexpected("xqGetKYVFontFileFace");
    return nullptr;
  }
}

std::shared_ptr<FT::FreeTypeFace> xqGetKYVFontFileFaceByName(const XQFontRequest& request, const char* text,
                                                             const char* web_font_url) {
  try {
    if (web_font_url && *web_font_url) xqFontProvidersSetWebURL(web_font_url);
    FontSupport::FontDescription description;
    ParseFontName(&description, request.family);
    std::vector<uint16_t> codes;
    xqFontRequestStyleCodes(request, &codes);
    for (uint16_t code : codes) description.SetStyleFlags(code);
    return AskProviders(description, text, !request.familyOnly, request.language);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ReportUnexpected("xqGetKYVFontFileFace");
    return nullptr;
  }
}

namespace {

// A face whose glyphs are symbols rather than letters: its codes (a
// built-in encoding, a symbol character map) put its own glyphs on the
// Latin letters' values.
bool IsSymbolFace(const FT::FreeTypeFace& face) {
  if (face.IsSymbolic() || face.HasSymbolCharmap()) return true;
  FT_Face ft = face.GetFTFace();
  if (!ft) return false;
  for (int i = 0; i < ft->num_charmaps; ++i) {
    const FT_Encoding e = ft->charmaps[i]->encoding;
    if (e == FT_ENCODING_MS_SYMBOL || e == FT_ENCODING_ADOBE_CUSTOM) return true;
  }
  return xqFontNameIsSymbolic(ft->family_name) || xqFontNameIsSymbolic(FT_Get_Postscript_Name(ft));
}

// Whether a symbol face draws another character than the value at its
// code: the glyph it would draw is named for another character (or for
// none). The symbol codes of the private use area are the face's own.
bool DrawsAnotherCharacter(const FT::FreeTypeFace& face, uint32_t value) {
  if (value <= 0x20 || (value >= 0xF000 && value <= 0xF0FF)) return false;
  FT_Face ft = face.GetFTFace();
  if (!ft) return false;
  const UInt32 gid = face.GetGlyphIndex(value);
  if (gid == 0) return false;  // no glyph at all: the lookup says so itself
  if (!FT_HAS_GLYPH_NAMES(ft)) return true;
  char name[64] = {};
  if (FT_Get_Glyph_Name(ft, gid, name, sizeof name) != 0 || !name[0]) return true;
  const UInt32 named = PDF::GlyphNameToUnicode(name);
  if (named == value) return false;
  return PDF::GlyphNameToUnicode(name, true) != value;
}

}  // namespace

namespace {

// A new embedded font of the face, or null when the face's program is one
// the library cannot embed.
PDF::YzvFont* FontOfFace(XQDoc* doc, const std::shared_ptr<FT::FreeTypeFace>& face, const char* text) {
  if (!face) return nullptr;
  const auto [data, size] = face->GetData();
  if (!data || size == 0) return nullptr;
  // A font whose codes are Unicode values holds the basic plane alone:
  // text beyond it takes a font whose codes are the face's glyphs.
  bool astral = false;
  for (const char* p = text; p && *p && !astral; ++p) astral = static_cast<unsigned char>(*p) >= 0xF0;
  // For text with CJK letters a face with CFF outlines (the CJK
  // collections) is embedded as such, its codes always the face's glyphs.
  // Other text takes such a face as it did (a collection's cannot be had,
  // and other letters keep the installed face of their own kind).
  const UInt32 face_index = face->GetSource().GetFaceIndex();
  const bool cff =
      PDF::Fnt::HasCFFOutlines(data, size, face_index) && CJKLanguageOf(text) != FontSupport::kLangNone;
  if (cff) astral = true;
  XQDocFontState* state = xqDocFontState(doc);
  if (state) {
    // Faces sharing a program (a provider's second face over the same
    // bytes) make the same font.
    for (const XQDocFontState::FaceFont& made : state->faceFonts) {
      const auto [made_data, made_size] = made.face->GetData();
      if (made_data == data && made_size == size && made.glyphCodes == astral &&
          made.face->GetSource().GetFaceIndex() == face_index)
        return made.font;
    }
  }
  try {
    SDF::SDFDoc& sdf = *xqDocGetKyvDoc(doc)->GetSDFDoc();
    PDF::Font created =
        cff ? PDF::Type0Font::CreateCIDOpenTypeFont(sdf, data, size, static_cast<Int32>(face_index), true)
            : PDF::Type0Font::CreateCIDTrueTypeFont(sdf, data, size, true, true,
                                                    astral ? PDF::Fnt::GlyphIndexCIDs : 0);
    PDF::YzvFont* font = xqFontFromKyvFont(doc, created);
    // The engine's own font keeps its marks in the file.
    if (font && state) {
      const uint32_t number = xqFontDictObjectNumber(doc, created.GetSDFObj());
      std::erase_if(state->readMarks,
                    [number](const XQDocFontState::ReadMark& m) { return m.number == number && m.path.empty(); });
      constexpr size_t kMostFaceFonts = 16;
      if (state->faceFonts.size() >= kMostFaceFonts) state->faceFonts.erase(state->faceFonts.begin());
      state->faceFonts.push_back({face, astral, font});
    }
    return font;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

}  // namespace

PDF::YzvFont* xqGetYzvFontFromKyvFont(XQDoc* doc, const XQFontRequest& request, const char* text,
                                      const char* web_font_url) {
  if (!doc || !xqDocGetKyvDoc(doc)) return nullptr;
  try {
    std::shared_ptr<FT::FreeTypeFace> face;
    const bool stands_in = request.start && !request.start->isEditControl && request.start->GetSDFObj();
    if (stands_in) {
      face = xqGetKYVFontFileFace(*request.start, text, web_font_url, request.language,
                                  xqFontOwnStyle(request.start));
    } else {
      face = xqGetKYVFontFileFaceByName(request, text, web_font_url);
    }
    if (!face) return nullptr;
    if (PDF::YzvFont* made = FontOfFace(doc, face, text)) {
      // A symbol face asked for by name is checked letter by letter; one
      // standing in for a document's own symbol font keeps that font's
      // reading of its codes (a bullet stored as "l").
      if (!stands_in && IsSymbolFace(*face)) made->symbolFace = face;
      return made;
    }
    // The face found cannot be embedded: where any face may serve, the
    // installed face of the request's kind (sans serif, serif, fixed
    // pitch) stands in, so that letters of a font name whose only
    // installed faces are such collections still find a font.
    if (request.familyOnly) return nullptr;
    XQFontRequest generic =
        xqFontRequestFromName(request.fixedPitch ? "monospace" : request.sansSerif ? "sans-serif" : "serif");
    generic.bold = request.bold;
    generic.italic = request.italic;
    generic.language = request.language;
    std::shared_ptr<FT::FreeTypeFace> other = xqGetKYVFontFileFaceByName(generic, text, web_font_url);
    if (!other || other->GetData().first == face->GetData().first) return nullptr;
    return FontOfFace(doc, other, text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ReportUnexpected("xqGetYzvFontFromKyvFont");
    return nullptr;
  }
}

// ---- Font requests ----

namespace {

std::string Utf8Of(const ichar* text) {
  std::string out;
  if (!text) return out;
  char* utf8 = istrtoUTF8Alloc(text);
  if (utf8) out = utf8;
  std::free(utf8);
  return out;
}

// The character at *p, a surrogate pair read as the one value it stands
// for (a lone half stays itself, which no font shows); p moves past it.
uint32_t NextChar(const ichar*& p, const ichar* end) {
  int units = 1;
  const uint32_t ch = yzvCodePointAt(p, size_t(end - p), 0, &units);
  p += units;
  return ch;
}

bool FontShows(PDF::YzvFont* font, const ichar* text) {
  if (!font) return false;
  if (font->isEditControl || !text) return true;
  const ichar* end = text;
  while (*end) ++end;
  for (const ichar* p = text; p != end;) {
    if (xqFontCodeForUnicode(font, NextChar(p, end)) < 0) return false;
  }
  return true;
}

}  // namespace

namespace {

// Families known by name, written as the name reads in lower case with no
// spaces, hyphens or underscores ("TimesNewRomanPS-BoldMT", "Gill Sans").
// Fixed pitch is read first: "Lucida Console" is no Lucida Sans.
constexpr const char* kMonoFamilies[] = {"courier", "consolas", "menlo", "monaco", "lucidaconsole",
                                         "lucidatypewriter", "andalemono", "inconsolata", "sourcecode",
                                         "letragothic", "ocra", "ocrb"};
constexpr const char* kSansFamilies[] = {
    "arial",     "helvetica", "verdana", "tahoma",     "calibri",    "segoe",   "myriad",      "frutiger",
    "univers",   "futura",    "gillsans", "lucidasans", "lucidagrande", "trebuchet", "centurygothic", "franklingothic",
    "candara",   "corbel",    "geneva",  "optima",     "avenir",     "roboto",  "lato",        "ubuntu",
    "dejavusans", "liberationsans", "carlito", "arimo", "opensans", "notosans", "sourcesans", "microsoftyahei",
    "meiryo",    "malgungothic"};
constexpr const char* kSerifFamilies[] = {
    "times",       "georgia",   "garamond", "cambria", "palatino", "bookantiqua", "minion",  "baskerville",
    "bodoni",      "caslon",    "century",  "constantia", "didot", "perpetua",    "sabon",   "utopia",
    "charter",     "bookman",   "newcenturyschlbk", "lucidabright", "goudy", "plantin", "tinos", "caladea",
    "liberationserif", "dejavuserif", "notoserif", "sourceserif", "mincho", "simsun", "batang"};

bool HoldsAny(const std::string& compact, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (compact.find(names[i]) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

XQFontClass xqFontClassOfName(const char* name, int64_t flags) {
  if (flags >= 0 && (flags & 1) != 0) return XQFontClass::mono;
  if (flags >= 0 && (flags & 2) != 0) return XQFontClass::serif;
  std::string compact;
  for (const char* p = name; p && *p && compact.size() < 127; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '-' || c == '_') continue;
    compact += char(std::tolower(c));
  }
  // The subset tag is no part of the family.
  if (const size_t plus = compact.find('+'); plus != std::string::npos) compact.erase(0, plus + 1);
  // "Mono" names a fixed-pitch member of any family ("DejaVu Sans Mono");
  // "Monotype" is a foundry.
  std::string words = compact;
  for (size_t at; (at = words.find("monotype")) != std::string::npos;) words.erase(at, 8);
  if (HoldsAny(compact, kMonoFamilies, std::size(kMonoFamilies)) || words.find("mono") != std::string::npos)
    return XQFontClass::mono;
  if (HoldsAny(compact, kSansFamilies, std::size(kSansFamilies))) return XQFontClass::sans;
  if (HoldsAny(compact, kSerifFamilies, std::size(kSerifFamilies))) return XQFontClass::serif;
  if (compact.find("sans") != std::string::npos || compact.find("gothic") != std::string::npos ||
      compact.find("grotesk") != std::string::npos)
    return XQFontClass::sans;
  if (compact.find("serif") != std::string::npos) return XQFontClass::serif;
  // A descriptor of plain (nonsymbolic) letters without the serif bit.
  if (flags >= 0 && (flags & 32) != 0 && (flags & 4) == 0) return XQFontClass::sans;
  return XQFontClass::unknown;
}

XQFontClass xqFontClassOf(const PDF::YzvFont* font, const char* name) {
  return xqFontClassOfName(name, font && !font->isEditControl ? DescriptorFlags(*font) : -1);
}

void xqFontRequestSetClass(XQFontRequest* request, XQFontClass kind) {
  if (!request || kind == XQFontClass::unknown) return;
  request->fixedPitch = kind == XQFontClass::mono;
  // A fixed-pitch request asks for no serif face beside it.
  request->sansSerif = kind != XQFontClass::serif;
}

XQFontRequest xqFontRequestFromName(const char* name) {
  XQFontRequest request;
  request.family = name ? std::string(name).substr(0, 127) : std::string();
  xqFontRequestSetClass(&request, xqFontClassOfName(request.family.c_str()));
  return request;
}

PDF::YzvFont* xqFontRequestFind(XQDoc* doc, const char* name, bool bold, bool italic, const char* text,
                                PDF::YzvFont* font, int32_t language) {
  if (!doc) return nullptr;
  char own[128] = {};
  if (font) xqFontGetName(font, own, 127);
  XQFontRequest request = xqFontRequestFromName(font ? own : xqSubstitutedName(name ? name : "").c_str());
  if (font) xqFontRequestSetClass(&request, xqFontClassOf(font, own));
  request.bold = bold;
  request.italic = italic;
  request.language = language;
  const bool western = yzvIsWesternText(text ? text : "") != 0;
  if (font && ((!xqFontIsItalic(font, nullptr, own) && xqFontStyleOf(own, font) != 3) || western)) {
    request.start = font;
  }
  return xqGetYzvFontFromKyvFont(doc, request, text ? text : "", xqGetWebFontURL());
}

PDF::YzvFont* xqFontForWideText(XQDoc* doc, const char* name, PDF::YzvFont* font, const ichar* text) {
  if (!doc) return nullptr;
  XQFontRequest request = xqFontRequestFromName(name);
  (void)font;
  return xqGetYzvFontFromKyvFont(doc, request, Utf8Of(text).c_str(), xqGetWebFontURL());
}

PDF::YzvFont* xqFontForChar(XQDoc* doc, const char* name, uint16_t ch) {
  if (!doc) return nullptr;
  XQFontRequest request = xqFontRequestFromName(xqSubstitutedName(name ? name : "").c_str());
  const ichar text[2] = {ichar(ch), 0};
  return xqGetYzvFontFromKyvFont(doc, request, Utf8Of(text).c_str(), xqGetWebFontURL());
}

PDF::YzvFont* xqFontForCharacters(XQDoc* doc, const char* name, const ichar* text, PDF::YzvFont* font, int mode,
                                  int32_t language, const PDF::YzvFont* like) {
  if (!doc) return nullptr;
  static const ichar kSpace[] = {0x20, 0};
  if (!text || !*text) text = kSpace;
  if (font && FontShows(font, text)) return font;
  if (name) {
    if (PDF::YzvFont* listed = xqFontListFindFont(doc, name); listed && FontShows(listed, text)) return listed;
    yzvErrorClear();
  }
  const std::string utf8 = Utf8Of(text);
  if (font) {
    char own[128] = {};
    xqFontGetName(font, own, 127);
    // The weight and slant the font reads as, from its descriptor or a
    // short style word ("-Bd", "-It") as well as a spelt-out one.
    if (PDF::YzvFont* found = xqFontRequestFind(doc, own, xqFontReadsBold(font), xqFontReadsItalic(font),
                                                utf8.c_str(), font, language)) {
      return found;
    }
  }
  const std::string family = xqSubstitutedName(name ? name : "");
  XQFontRequest request = xqFontRequestFromName(family.c_str());
  if (like) {
    char like_name[128] = {};
    xqFontGetName(const_cast<PDF::YzvFont*>(like), like_name, 127);
    xqFontRequestSetClass(&request, xqFontClassOf(like, like_name));
  }
  const bool western = yzvIsWesternText(utf8.c_str()) != 0;
  bool bold = false, italic = false;
  switch (mode) {
    case -1:
      if (xqFontNameIsBoldItalicStyle(family.c_str(), nullptr)) {
        bold = true;
        italic = western;
      } else if (xqFontNameIsBoldStyle(family.c_str(), nullptr)) {
        bold = true;
      } else if (xqFontNameIsItalicStyle(family.c_str(), nullptr)) {
        italic = western;
      }
      break;
    case 3: bold = true; italic = western; break;
    case 1: bold = true; break;
    case 2: italic = western; break;
    default: break;
  }
  request.bold = bold;
  request.italic = italic;
  request.language = language;
  return xqGetYzvFontFromKyvFont(doc, request, utf8.c_str(), xqGetWebFontURL());
}

int32_t xqFontLanguageOfTag(const char* tag) {
  if (!tag) return FontSupport::kLangNone;
  // The tag's subtags, lower case: "zh-Hant-TW" -> zh, hant, tw.
  std::vector<std::string> parts(1);
  for (const char* p = tag; *p && parts.size() < 8; ++p) {
    if (*p == '-' || *p == '_') {
      parts.emplace_back();
    } else if (parts.back().size() < 8) {
      parts.back() += char(std::tolower(static_cast<unsigned char>(*p)));
    }
  }
  auto has = [&parts](const char* subtag) {
    return std::find(parts.begin() + 1, parts.end(), subtag) != parts.end();
  };
  const std::string& primary = parts.front();
  if (primary == "ja") return FontSupport::kLangJapanese;
  if (primary == "ko") return FontSupport::kLangKorean;
  if (primary != "zh") return FontSupport::kLangNone;
  if (has("hans")) return FontSupport::kLangSimplifiedChinese;
  if (has("hk") || has("mo")) return FontSupport::kLangHongKongChinese;
  if (has("hant") || has("tw")) return FontSupport::kLangTraditionalChinese;
  return FontSupport::kLangSimplifiedChinese;
}

int32_t xqFontLettersLanguage(const ichar* text) {
  bool han = false, bopomofo = false;
  for (size_t k = 0; text && text[k]; ++k) {
    uint32_t ch = text[k];
    if (ch >= 0xD800 && ch <= 0xDBFF && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (uint32_t(text[k + 1]) - 0xDC00);
      ++k;
    }
    if (const int32_t language = CJKLetterLanguage(ch, &han, &bopomofo)) return language;
  }
  return CJKLettersLanguage(han, bopomofo);
}

int32_t xqFontLanguageOfEntry(SDF::Obj* lang) {
  if (!lang || !lang->IsString()) return FontSupport::kLangNone;
  // A text string: some files write the tag in UTF-16.
  UString text;
  lang->GetAsPDFText(text);
  std::string tag;
  for (char16_t c : text.GetRep()) {
    if (c == 0 || c > 0x7F || tag.size() >= 64) break;
    tag += char(c);
  }
  return xqFontLanguageOfTag(tag.c_str());
}

int32_t xqDocFontLanguage(XQDoc* doc) {
  SDF::Obj* root = xqDocGetRoot(doc);
  return root ? xqFontLanguageOfEntry(xqObjDirect(root->FindObj("Lang"))) : FontSupport::kLangNone;
}

int32_t xqFontLanguageAt(XQPage* page, const XQTextVisual* const* at, int count, const ichar* text) {
  const int32_t letters = xqFontLettersLanguage(text);
  if (letters == FontSupport::kLangNone || !page) return 0;
  for (int k = 0; at && k < count; ++k) {
    if (const int32_t language = xqTextMarkedLanguage(page, at[k])) return language;
  }
  if (const int32_t language = xqDocFontLanguage(xqPageGetDoc(page))) return language;
  if (letters != FontSupport::kLangSimplifiedChinese) return 0;
  // The collection of a CID font the text stands in tells more of Han
  // characters than the rest of the page: it goes on to decide.
  for (int k = 0; at && k < count; ++k) {
    if (at[k] && xqFontCollectionLanguage(at[k]->font)) return 0;
  }
  if (const int32_t language = xqPageDeclaredLanguage(page)) return language;
  return xqPageShowsBopomofo(page) ? FontSupport::kLangTraditionalChinese : 0;
}

PDF::YzvFont* xqFontDefault(XQDoc* doc) {
  if (void* font = xqGetDefaultEditFont()) {
    // The setting holds a font of some document: it serves only its own.
    for (PDF::YzvFont* f = xqDocFontsHead(doc); f; f = f->next) {
      if (f == font) return f;
    }
  }
  PDF::YzvFont* font = xqFontRequestFind(doc, "NotoSansRegular", false, false, "", nullptr);
  if (font) xqSetDefaultEditFont(font);
  return font;
}

PDF::YzvFont* xqFontLoad(XQDoc* doc, const char* name, int mode) {
  return xqFontForCharacters(doc, name, nullptr, nullptr, mode);
}

// ---- Character mapping ----

namespace {

struct Ligature {
  uint16_t value;
  const char* bytes;  // Windows-1252
};

// Codes that map to several characters, turned into one composed character.
constexpr Ligature kLigatures[] = {
    {0xE502, ""},       {0xFB00, "ff"},     {0xFB01, "fi"},     {0xFB02, "fl"},     {0xFB03, "ffi"},
    {0xFB04, "ffl"},    {0xFB05, "ft"},     {0xFB06, "st"},     {0x0131, "i"},      {0x0132, "IJ"},
    {0x0133, "ij"},     {0x013D, "L\x92"},  {0x013E, "l\x92"},  {0x013F, "L\xB7"},  {0x0140, "l\xB7"},
    {0x0141, "L"},      {0x0142, "l"},      {0x0149, "\x92n"},  {0x0152, "\x8C"},   {0x0153, "\x9C"},
    {0x0160, "\x8A"},   {0x0161, "\x9A"},   {0x0178, "\xFF"},   {0x017D, "Z"},      {0x017E, "\x9E"},
    {0x0192, "\x83"},   {0x01A0, "O'"},     {0x01A1, "o'"},     {0x01AF, "U'"},     {0x01B0, "u'"},
    {0x01C4, "DZ"},     {0x01C5, "D\x9E"},  {0x01C6, "d\x9E"},  {0x01C7, "LJ"},     {0x01C8, "Lj"},
    {0x01C9, "lj"},     {0x01CA, "NJ"},     {0x01CA, "NJ"},     {0x01CB, "Nj"},     {0x01CC, "nj"},
    {0x01F1, "DZ"},     {0x01F2, "Dz"},     {0x01F3, "dz"},     {0x2013, "\x96"},   {0x2014, "\x97"},
    {0x2019, "\x92"},   {0x201A, ","},      {0x201C, "\x93"},   {0x201D, "\x94"},   {0x201E, "\x84"},
    {0x2018, "'"},      {0x2020, "\x86"},   {0x2021, "/"},      {0x2022, "\x95"},   {0x2024, "."},
    {0x2025, ".."},     {0x2026, "\x85"},   {0x2027, "\xB7"},   {0x2030, "\x89"},   {0x2032, "\x92"},
    {0x2033, "\x94"},   {0x2034, "\x92\x92\x92"}, {0x2035, "\x91"}, {0x2036, "\x93"}, {0x2037, "\x91\x91\x91"},
    {0x2038, "^"},      {0x2039, "\x8B"},   {0x203A, "\x9B"},   {0x203C, "!!"},     {0x203D, "?!"},
    {0x203E, "-"},      {0x2044, "/"},      {0x2070, "0"},      {0x2071, "1"},      {0x2072, "2"},
    {0x2073, "3"},      {0x2074, "4"},      {0x2075, "5"},      {0x2076, "6"},      {0x2077, "7"},
    {0x2078, "8"},      {0x2079, "9"},      {0x2080, "0"},      {0x2081, "1"},      {0x2082, "2"},
    {0x2083, "3"},      {0x2084, "4"},      {0x2085, "5"},      {0x2086, "6"},      {0x2087, "7"},
    {0x2088, "8"},      {0x2089, "9"},      {0x20AC, "\x80"},   {0x2100, "a/c"},    {0x2101, "a/s"},
    {0x2102, "C"},      {0x2103, "\xB0" "C"}, {0x2105, "c/o"},  {0x2106, "c/u"},    {0x2109, "\xB0" "F"},
    {0x2114, "lb"},     {0x2115, "'N'"},    {0x2116, "No"},     {0x2117, "(p)"},    {0x2120, "SM"},
    {0x2121, "TEL"},    {0x2122, "\x92"},   {0x2153, "1/3"},    {0x2154, "2/3"},    {0x2155, "1/5"},
    {0x2156, "2/5"},    {0x2157, "3/5"},    {0x2158, "4/5"},    {0x2159, "1/6"},    {0x215A, "5/6"},
    {0x215B, "1/8"},    {0x215C, "3/8"},    {0x215D, "5/8"},    {0x215E, "7/8"},    {0x215F, "1/"},
    {0x2160, "I"},      {0x2161, "II"},     {0x2162, "III"},    {0x2163, "IV"},     {0x2164, "V"},
    {0x2165, "VI"},     {0x2166, "VII"},    {0x2167, "VIII"},   {0x2168, "IX"},     {0x2169, "X"},
    {0x216A, "XI"},     {0x216B, "XII"},    {0x2171, "ii"},     {0x2172, "iii"},    {0x2173, "iv"},
    {0x2174, "v"},      {0x2175, "vi"},     {0x2176, "vii"},    {0x2177, "viii"},   {0x2178, "ix"},
    {0x2179, "x"},      {0x217A, "xi"},     {0x217B, "xii"},    {0x2212, "-"},      {0x02BB, "'"},
    {0x02BC, "'"},      {0x02BD, "`"},      {0x02C4, "^"},
};

// Set while a glyph check runs: nested state queries answer "cannot tell".
thread_local int g_glyph_check_depth = 0;

bool IsPrivateUse(uint32_t v) { return v >= 0xE000 && v <= 0xF8FF; }

// Values beyond the basic plane travel as surrogate pairs in the 16-bit
// records and strings; a value past U+10FFFF is no character at all.
bool IsAstral(uint32_t v) { return v > 0xFFFF && v <= 0x10FFFF; }

// One code's values through the library (at most 10), a ligature made one.
int MapCode(YzvFont* font, uint32_t code, uint32_t out[10]) {
  const UInt32 n = font->MapToUnicode(code, out, 10);
  if (n >= 2) {
    uint8_t bytes[10];
    for (UInt32 i = 0; i < n; ++i) bytes[i] = uint8_t(out[i] & 0xFF);
    const int32_t composed = xqLigatureLookup(bytes, n);
    if (composed >= 0) {
      out[0] = uint32_t(composed);
      return 1;
    }
  }
  return int(n);
}

XQString* NewHeapString(int32_t capacity) {
  const size_t size = sizeof(XQString) + sizeof(XQChar) * size_t(std::max(capacity, 1));
  auto* s = static_cast<XQString*>(std::calloc(1, size));
  if (!s) {
    YZV_REPORT(4, "xqFontStringToUnicode");
    return nullptr;
  }
  s->owner = 0;
  s->capacity = std::max(capacity, 1);
  return s;
}

// The value of a code (cached), 0 without one, 32 for controls; a code read
// as several characters gives the first. `count`, when asked, is how many
// characters the code reads as (only single ones are cached).
uint32_t SingleValue(YzvFont* font, uint32_t code, int* count = nullptr) {
  if (const uint32_t cached = font->CachedUnicode(code)) {
    if (count) *count = 1;
    return cached;
  }
  uint32_t values[10];
  const int n = MapCode(font, code, values);
  if (count) *count = std::max(n, 0);
  if (n <= 0) return 0;
  if (values[0] < 32) return 32;
  if (code > 32 && n == 1) font->SetCachedUnicode(code, values[0]);
  return values[0];
}

// Whether new text may write the value with the code: it must read as the
// value alone. A ligature's code ("ti" where the font has no "t" of its
// own) reads as its first letter too, yet writing every "t" with it shows
// "ti".
bool ShowsValueAlone(YzvFont* font, uint32_t code, uint32_t value) {
  if (font->isEditControl || code == kXQUndefinedChar) return xqFontCodeToUnicode(font, code) == value;
  int count = 0;
  return SingleValue(font, code, &count) == value && count == 1;
}

// A character of a composite font read with no map giving it text reads
// as its code: noted, so that new text of that value can go back in it.
void NoteReadAsOwnCode(YzvFont* font, const XQChar& c) {
  if (c.ch != c.code || c.code < 0x20) return;
  if (font->ownValueCodes.empty()) {
    if (!(font->GetKind() & PDF::kYzvKindType0)) return;
    font->ownValueCodes.assign(0x10000 / 64, 0);
  }
  uint64_t& word = font->ownValueCodes[c.code >> 6];
  const uint64_t bit = uint64_t(1) << (c.code & 63);
  if (word & bit) return;
  word |= bit;
  // A lookup made before the code was read found no code for its value.
  if (font->UnicodeToCode(c.code) == -1) font->SetUnicodeToCodeEntry(c.code, 0);
}

bool IsHighMissing(const YzvFont* font, uint32_t code) {
  for (int32_t i = 0; i < font->missingHighCount && i < 256; ++i) {
    if (font->missingHigh[i] == code) return true;
  }
  return false;
}

}  // namespace

int32_t xqLigatureLookup(const uint8_t* bytes, size_t length) {
  for (const Ligature& row : kLigatures) {
    const size_t n = std::strlen(row.bytes);
    if (n == length && std::memcmp(row.bytes, bytes, n) == 0) return row.value;
  }
  return -1;
}

bool xqIsExemptChar(uint32_t v) { return v <= 0xFFFF && yzvIsRightToLeft(int32_t(v)); }

bool xqFontCodeReadsPrivateUse(PDF::YzvFont* font, uint32_t code) {
  if (!font || font->isEditControl || code == kXQUndefinedChar) return false;
  uint32_t values[10];
  return MapCode(font, code, values) == 1 && IsPrivateUse(values[0]);
}

bool xqFontTakesUnicode(const PDF::YzvFont* font) { return font && font->unicodeCodes; }
bool xqFontIsEditControl(const PDF::YzvFont* font) { return font && font->isEditControl; }
void xqFontAddUsedChar(PDF::YzvFont* font, uint16_t ch) {
  if (font) font->AddUsedChar(ch);
}

XQString* xqFontStringToUnicode(PDF::YzvFont* font, const XQString* codes) {
  if (!codes) return nullptr;
  const int32_t count = std::max(codes->length, 0);
  if (!font || font->isEditControl) {
    XQString* copy = NewHeapString(count);
    if (!copy) return nullptr;
    std::memcpy(copy->chars, codes->chars, sizeof(XQChar) * size_t(count));
    copy->length = count;
    return copy;
  }
  // Every character's values in one array (a string is mapped whenever its
  // text is read: one allocation per character showed in every page's cost),
  // kept from call to call: most strings are one character, read again and
  // again as lines are searched and set.
  thread_local std::vector<uint32_t> mapped;
  thread_local std::vector<int32_t> starts;
  mapped.clear();
  starts.assign(size_t(count) + 1, 0);
  mapped.reserve(size_t(count));
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    starts[size_t(i)] = int32_t(mapped.size());
    uint32_t values[10];
    const int n = codes->chars[i].attributes ? 0 : MapCode(font, codes->chars[i].code, values);
    if (codes->chars[i].attributes) {
      mapped.push_back(codes->chars[i].attributes);
    } else if (n <= 0) {
      NoteReadAsOwnCode(font, codes->chars[i]);
      mapped.push_back(codes->chars[i].ch);
    } else {
      mapped.insert(mapped.end(), values, values + n);
    }
    for (size_t j = size_t(starts[size_t(i)]); j < mapped.size(); ++j) total += IsAstral(mapped[j]) ? 2 : 1;
  }
  starts[size_t(count)] = int32_t(mapped.size());
  XQString* out = NewHeapString(total);
  if (!out) return nullptr;
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = starts[size_t(i)]; j < starts[size_t(i) + 1]; ++j) {
      const uint32_t v = mapped[size_t(j)];
      XQChar c = codes->chars[i];
      if (IsAstral(v)) {
        // Both halves keep the code and position of the glyph they came from.
        c.ch = yzvHighSurrogate(v);
        out->chars[k++] = c;
        c.ch = yzvLowSurrogate(v);
      } else if (!IsPrivateUse(v) && v <= 0xFFFF) {
        c.ch = uint16_t(v);
      }
      out->chars[k++] = c;
    }
  }
  out->length = k;
  // A long string's arrays are not kept.
  if (mapped.capacity() > 4096) std::vector<uint32_t>().swap(mapped);
  if (starts.capacity() > 4096) std::vector<int32_t>().swap(starts);
  return out;
}

int xqFontCharUnits(PDF::YzvFont* font, const XQChar& c, uint16_t units[kXQMaxCharUnits]) {
  if (!font || font->isEditControl) {
    units[0] = c.ch;
    return 1;
  }
  uint32_t values[10];
  int n = 0;
  if (c.attributes) {
    values[n++] = c.attributes;
  } else {
    n = MapCode(font, c.code, values);
    if (n <= 0) {
      NoteReadAsOwnCode(font, c);
      values[0] = c.ch;
      n = 1;
    }
  }
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t v = values[i];
    if (IsAstral(v)) {
      units[k++] = yzvHighSurrogate(v);
      units[k++] = yzvLowSurrogate(v);
    } else {
      units[k++] = !IsPrivateUse(v) && v <= 0xFFFF ? uint16_t(v) : c.ch;
    }
  }
  return k;
}

uint32_t xqFontCodeToUnicode(PDF::YzvFont* font, uint32_t code) {
  if (!font) return code;
  if (code == kXQUndefinedChar) return 0x20;
  if (font->isEditControl) return code;
  return SingleValue(font, code);
}

int xqFontCodeToUnicodeUnits(PDF::YzvFont* font, uint32_t code, int mode, ichar units[kXQMaxCodeUnits]) {
  auto one = [units](uint32_t v) {
    if (IsAstral(v)) {
      units[0] = ichar(yzvHighSurrogate(v));
      units[1] = ichar(yzvLowSurrogate(v));
      units[2] = 0;
      return 2;
    }
    units[0] = ichar(v);
    units[1] = 0;
    return v ? 1 : 0;
  };
  if (code == kXQUndefinedChar) return one(0x20);
  if (!font || font->isEditControl) return one(code);
  if (code >= 32) {
    if (const uint32_t cached = font->CachedUnicode(code)) return one(cached);
  }
  uint32_t values[10];
  const int n = MapCode(font, code, values);
  if (n <= 0) return -1;
  if (n == 1) {
    // The one-character string the undefined check reads, on the stack.
    XQString s{};
    s.length = 1;
    s.capacity = 1;
    s.chars[0].code = uint16_t(code);
    // A value beyond the plane is checked through its first half, which is
    // neither a space nor exempt: a missing glyph still reads as undefined.
    const bool astral = IsAstral(values[0]);
    s.chars[0].ch = astral ? yzvHighSurrogate(values[0]) : uint16_t(values[0]);
    xqFontFlagUndefined(font, &s, mode);
    uint32_t v = s.chars[0].ch;
    if (v == kXQUndefinedChar) v = 0x20;
    else if (astral) v = values[0];
    if (v < 32) v = 32;
    if (code > 32) font->SetCachedUnicode(code, v);
    return one(v);
  }
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (IsAstral(values[i])) {
      units[k++] = ichar(yzvHighSurrogate(values[i]));
      units[k++] = ichar(yzvLowSurrogate(values[i]));
    } else {
      units[k++] = ichar(values[i]);
    }
  }
  units[k] = 0;
  // Up to the first nul, as a caller of the string would read it.
  int length = 0;
  while (length < k && units[length]) ++length;
  return length;
}

ichar* xqFontCodeToUnicodeString(PDF::YzvFont* font, uint32_t code, int mode) {
  ichar units[kXQMaxCodeUnits];
  const int n = xqFontCodeToUnicodeUnits(font, code, mode, units);
  if (n < 0) return nullptr;
  auto* text = static_cast<ichar*>(std::calloc(size_t(std::max(n, 2)) + 1, sizeof(ichar)));
  if (!text) return nullptr;
  std::memcpy(text, units, sizeof(ichar) * size_t(n));
  return text;
}

void xqFontSetCodeState(PDF::YzvFont* font, uint32_t code, int state) {
  if (!font || xqIsExemptChar(code)) return;
  if (code >= 256) {
    if (state != 0 || IsHighMissing(font, code)) return;
    if (font->missingHighCount >= 256) return;  // "Too many big weird spaces for oveflow!"
    font->missingHigh[font->missingHighCount++] = uint16_t(code);
    return;
  }
  font->SetCodeStateRaw(code, state);
}

int xqFontCheckGlyph(PDF::YzvFont* font, uint32_t code, bool take_as_unicode) {
  if (take_as_unicode && font) {
    const int32_t c = xqFontCodeForUnicode(font, code);
    if (c == -1) {
      YZV_REPORT(26, "Font has no raw Font");
      return 26;
    }
    code = uint32_t(c);
  }
  if (!font) return 0;
  if (code == kXQUndefinedChar || font->isEditControl) return 73;
  if (code >= 256 && IsHighMissing(font, code)) return 73;
  if (code < 256 && font->codeState[code] == 0) return 73;
  if (code < 256 && font->codeState[code] == 1) return 0;
  if (code >= 256 && (font->GetKind() & PDF::kYzvKindSimple)) {
    xqFontSetCodeState(font, code, 0);
    return 2;
  }
  if (font->GetGlyphPath(code)) {
    if (code < 256 && !xqIsExemptChar(code)) font->SetCodeStateRaw(code, 1);
    return 0;
  }
  xqFontSetCodeState(font, code, 0);
  return 73;
}

int xqFontCodeState(PDF::YzvFont* font, uint32_t code) {
  if (!font) return 1;
  if (code == kXQUndefinedChar || font->isEditControl) return 0;
  if (code >= 256 && IsHighMissing(font, code)) return 0;
  if (code < 256 && font->codeState[code] != 2) return font->codeState[code];
  if (g_glyph_check_depth > 0) return 2;
  ++g_glyph_check_depth;
  int result = 0;
  try {
    result = xqFontCheckGlyph(font, code, false);
  } catch (...) {
    --g_glyph_check_depth;
    throw;
  }
  --g_glyph_check_depth;
  return result == 73 ? 0 : result == 0 ? 1 : 2;
}

void xqFontFlagUndefined(PDF::YzvFont* font, XQString* string, int mode) {
  if (!string) return;
  for (int32_t i = 0; i < string->length; ++i) {
    XQChar& c = string->chars[i];
    int state;
    if (!font || c.code == kXQUndefinedChar) {
      state = 1;
    } else if (mode != 0) {
      state = font->isEditControl ? 0 : 1;
    } else if (c.code >= 256 && !IsHighMissing(font, c.code)) {
      state = 2;
    } else if (c.code < 256 && !font->isEditControl && font->codeState[c.code] != 2) {
      // A code whose glyph was looked at before: its state as known.
      state = font->codeState[c.code];
    } else {
      state = xqFontCodeState(font, c.code);
    }
    if (state == 2) {
      // A simple font has no glyph for a code past one byte (2): the check
      // has listed it as missing, and so it reads the first time as well.
      const int r = xqFontCheckGlyph(font, c.code, false);
      state = r == 73 || r == 2 ? 0 : 1;
      xqFontSetCodeState(font, c.code, state);
    }
    if (state != 0) continue;
    if (c.ch == 0x20 || c.ch == kXQUndefinedChar) continue;
    if (font && !font->isEditControl) {
      // A subset numbers its glyphs from 1 and its space glyph has no
      // outline: whether such a low code maps to U+0020 alone is asked
      // once, not at every space of the page.
      if (c.ch > 0 && c.ch < 32) {
        int8_t& known = font->lowMapsToSpace[c.ch];
        if (known == 0) {
          UInt32 values[10];
          known = font->MapToUnicode(c.ch, values, 10) == 1 && values[0] == 0x20 ? 1 : 2;
        }
        if (known == 1) continue;
      }
      const uint32_t value = SingleValue(font, c.ch);
      if (value == 0x20 || value == kXQUndefinedChar) continue;
    }
    if (!xqIsExemptChar(c.ch)) c.ch = kXQUndefinedChar;
  }
}

float xqFontGlyphWidth(PDF::YzvFont* font, uint32_t code) {
  if (!font) return 0;
  if (!font->isEditControl && font->IsEmbedded() && font->GetKind() != PDF::kYzvKindType3) {
    UInt32 index = 0;
    if (!font->GetGlyphIndex(code, index) || index == 0) {
      if (xqFontCodeToUnicode(font, code) != 0x20) return 0;
    }
  }
  return float(font->GetWidth(code));
}

float xqFontRangeWidth(PDF::YzvFont* font, uint32_t code, int* flag) {
  if (flag) *flag = 0;
  if (!font) return 0;
  if (code >= 256 && (font->GetKind() & PDF::kYzvKindSimple) && !font->isEditControl) {
    if (flag) *flag = 1;
    return 0;
  }
  return xqFontGlyphWidth(font, code);
}

float xqFontCharWidth(PDF::YzvFont* font, uint32_t code, uint32_t value, int* flag, int* edit_control) {
  if (edit_control) *edit_control = font && font->isEditControl ? 1 : 0;
  int local_flag = 0;
  if (!font) {
    if (flag) *flag = 0;
    return 0;
  }
  const float cached = font->CachedWidth(code);
  if (cached > 0) {
    if (flag) *flag = 0;
    return cached;
  }
  float width = xqFontRangeWidth(font, code, &local_flag);
  if (std::isnan(width)) width = 0;
  if ((local_flag == 1 || width == 0) && value != 0x20 && xqFontCodeToUnicode(font, code) == 0xA0) {
    // A no-break space without a width of its own is as wide as a space.
    const int32_t space = xqFontCodeForUnicode(font, 0x20);
    if (space >= 0) width = xqFontCharWidth(font, uint32_t(space), 0x20, &local_flag, nullptr);
  }
  if (local_flag != 1) font->SetCachedWidth(code, width);
  if (flag) *flag = local_flag;
  return width;
}

namespace {

// Keeps the first code found for each value (codes arrive in ascending
// order), or where a later one's glyph is held and the first's is not
// (`held`: HeldGlyphs below), the first held one.
template <typename Held>
void SetAstralCodes(YzvFont* font, std::vector<std::pair<uint32_t, int32_t>> codes, Held& held) {
  std::stable_sort(codes.begin(), codes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<uint32_t, int32_t>> kept;
  for (size_t i = 0; i < codes.size();) {
    size_t end = i + 1;
    while (end < codes.size() && codes[end].first == codes[i].first) ++end;
    size_t pick = i;
    if (end - i > 1 && !held(codes[i].second)) {
      for (size_t j = i + 1; j < end; ++j) {
        if (held(codes[j].second)) {
          pick = j;
          break;
        }
      }
    }
    kept.push_back(codes[pick]);
    i = end;
  }
  font->astralCodes = std::move(kept);
  font->astralCodesBuilt = true;
}

using CodeRanges = std::vector<std::pair<UInt32, UInt32>>;

// The codes 1 to 65534 that can have text, as ascending disjoint ranges:
// those the font's own mappings list, and those the character collection's
// map reaches when the font leaves a code without text. False when they
// cannot be listed soundly.
bool ListTextCodes(YzvFont* font, CodeRanges& ranges) {
  ranges.clear();
  if (!font->GetSDFObj()) return true;
  try {
    if (!font->GetTextCodeRanges(ranges)) return false;
    uint32_t probe[1];
    Qestra::xqFontCollectionUnicode(font, 0, probe, 1);
    if (font->collectionState == 1) {
      const auto* type0 = dynamic_cast<const PDF::Type0Font*>(font->GetFontImpl());
      const PDF::CMap* map = font->collectionUnicode.get();
      if (!type0 || !type0->GetEncoding() || !map) return false;
      if (!type0->GetEncoding()->AppendCodeRangesReaching(*map, ranges)) return false;
      std::sort(ranges.begin(), ranges.end());
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  CodeRanges kept;
  for (auto [first, last] : ranges) {
    first = std::max<UInt32>(first, 1);
    last = std::min<UInt32>(last, 65534);
    if (first > last) continue;
    if (!kept.empty() && first <= kept.back().second + 1) {
      kept.back().second = std::max(kept.back().second, last);
      continue;
    }
    kept.emplace_back(first, last);
  }
  ranges = std::move(kept);
  return true;
}

// xqFontGlyphWidth over the many codes of one walk: whether the font's
// glyphs are looked at is asked once (the face is opened once, and its
// embedding never changes after), and a code whose text was just read is
// not mapped again.
class WalkWidths {
public:
  explicit WalkWidths(YzvFont* font) : m_font(font) {}
  // `values` (`mapped` of them) are the code's text when known, else null.
  float operator()(uint32_t code, const uint32_t* values = nullptr, UInt32 mapped = 0) {
    if (m_checks < 0) {
      m_checks = !m_font->isEditControl && m_font->IsEmbedded() && m_font->GetKind() != PDF::kYzvKindType3 ? 1 : 0;
    }
    if (m_checks == 1) {
      UInt32 index = 0;
      if (!m_font->GetGlyphIndex(code, index) || index == 0) {
        if (!ReadsAsSpace(code, values, mapped)) return 0;
      }
    }
    return float(m_font->GetWidth(code));
  }

private:
  // Whether xqFontCodeToUnicode gives the code as a space. Codes of 256 and
  // above have no cached value: theirs follows from their text.
  bool ReadsAsSpace(uint32_t code, const uint32_t* values, UInt32 mapped) const {
    if (!values || code < 256 || code == kXQUndefinedChar) return xqFontCodeToUnicode(m_font, code) == 0x20;
    uint32_t first = mapped > 0 ? values[0] : 0;
    if (mapped >= 2) {
      uint8_t bytes[10];
      for (UInt32 i = 0; i < mapped && i < 10; ++i) bytes[i] = uint8_t(values[i] & 0xFF);
      const int32_t composed = xqLigatureLookup(bytes, std::min<UInt32>(mapped, 10));
      if (composed >= 0) first = uint32_t(composed);
    }
    return mapped > 0 && (first < 32 || first == 0x20);
  }

  YzvFont* m_font;
  int8_t m_checks = -1;
};

// Whether an embedded program draws a code's glyph, asked only where
// several codes show one value: a subset keeps the glyphs its text used,
// yet a CID-keyed program (or a TrueType subset that keeps its glyph
// numbers) answers a glyph index for every CID, and the collection's map
// and ToUnicode reach CIDs the subset dropped. Taking one of those for new
// text shows nothing. Programs that are not looked at (not embedded, Type
// 3, the edit-control font) hold every code.
class HeldGlyphs {
public:
  explicit HeldGlyphs(YzvFont* font)
      : m_font(font),
        m_checks(!font->isEditControl && font->IsEmbedded() && font->GetKind() != PDF::kYzvKindType3) {}
  bool operator()(int32_t code) {
    if (!m_checks) return true;
    const auto [it, added] = m_known.try_emplace(code, false);
    if (added) it->second = m_font->GetGlyphPath(uint32_t(code));
    return it->second;
  }
  bool checks() const { return m_checks; }

private:
  YzvFont* m_font;
  bool m_checks;
  std::map<int32_t, bool> m_known;
};

// Values whose glyph draws nothing in any font: an empty outline is no sign
// of a glyph left out. The line and paragraph separators are among them: a
// file may map a blank glyph between two words to one.
bool IsBlankValue(uint32_t v) {
  return v == 0x20 || v == 0xA0 || v == 0x1680 || (v >= 0x2000 && v <= 0x200B) || v == 0x2028 || v == 0x2029 ||
         v == 0x202F || v == 0x205F || v == 0x3000 || v == 0xFEFF;
}

// Whether new text set in the code shows the value: an embedded subset may
// map letters it left out (its text map taken from the whole font, their
// glyphs blank or gone), and text set in such a code drew nothing, the
// letter gone from the page while the edit said it went in. Asked once a
// code; blanks and Type 3 fonts (asked by their procedures) are taken as
// they are. A composite font not embedded is drawn through its character
// collection: a code its encoding gives no character of it (a Korean
// letter through a Japanese font's Unicode encoding) draws nothing in any
// viewer; other codes of fonts not embedded are taken as they are. In a
// vertical font, a code whose default vector would hang its glyph over the
// one before it (xqFontHangsInItsCell) does not draw the new text right
// either.
bool CodeDraws(YzvFont* font, uint32_t value, int32_t code) {
  if (code <= 0 || code > 0xFFFF || IsBlankValue(value)) return true;
  if (font->glyphChecks == 0) {
    const bool own = !font->isEditControl && font->GetKind() != PDF::kYzvKindType3;
    font->glyphChecks = own && font->IsEmbedded()                             ? 1
                        : own && (font->GetKind() & PDF::kYzvKindType0) != 0 ? 3
                                                                              : 2;
  }
  if (font->glyphChecks == 3) {
    if (font->codeDraws.empty()) font->codeDraws.assign(0x10000, 0);
    uint8_t& known = font->codeDraws[size_t(code)];
    if (known == 0) known = font->CodeHasNoCID(uint32_t(code)) || !xqFontHangsInItsCell(font, uint32_t(code)) ? 2 : 1;
    return known == 1;
  }
  if (font->glyphChecks != 1) return true;
  // A simple font's codes end at 255.
  if (font->codeDraws.empty()) font->codeDraws.assign((font->GetKind() & PDF::kYzvKindSimple) ? 256 : 0x10000, 0);
  if (size_t(code) >= font->codeDraws.size()) return true;
  uint8_t& known = font->codeDraws[size_t(code)];
  if (known == 0) {
    UInt32 index = 0;
    // A program that cannot be read tells nothing.
    const bool lacks = font->GetGlyphIndex(uint32_t(code), index) && (index == 0 || !font->GetGlyphPath(uint32_t(code)));
    known = lacks || !xqFontHangsInItsCell(font, uint32_t(code)) ? 2 : 1;
  }
  return known == 1;
}

// Enters one code of a value as MappedUnicodeLutSet does (a low code
// displaces an earlier one, a high code does not), except that between a
// code whose glyph the program holds and one it does not, the held one
// stays: where neither or both are held, the order decides as before.
void EnterCode(YzvFont* font, uint32_t value, int32_t code, HeldGlyphs& held) {
  const int32_t current = font->UnicodeToCode(value);
  if (held.checks() && current > 0 && current != code && !IsBlankValue(value)) {
    if (code <= 256) {
      if (held(current) && !held(code)) return;
    } else if (!held(current) && held(code)) {
      font->SetUnicodeToCodeEntry(value, code);
      return;
    }
  }
  font->MappedUnicodeLutSet(value, code);
}

// Calls visit(code) in ascending order for every code 1 to 65534 that can
// have text: a subset's font lists a few hundred, where asking each of the
// 65,534 codes cost tens of millions of instructions a font.
template <typename Visit>
void ForEachTextCode(YzvFont* font, Visit&& visit) {
  CodeRanges ranges;
  if (!ListTextCodes(font, ranges)) ranges.assign(1, {1, 65534});
  for (const auto& [first, last] : ranges) {
    for (uint32_t c = first; c <= last; ++c) visit(c);
  }
}

// Whether new text may be set in the code: it needs a width of its own. A
// simple font's code that its Widths array leaves out (beyond LastChar, as
// for the letters a document never used) advances by MissingWidth in every
// viewer, though the engine measures a standard font's letter by the
// standard metrics: the new letters were laid out apart and drawn on top
// of each other.
// Whether the code draws an Arabic mark (a vowel sign set over or under
// its letter), whose glyph has no advance of its own and is kept for all
// that: only where the font holds its outline.
bool DrawsZeroAdvanceMark(YzvFont* font, uint32_t code, uint32_t value) {
  return xqArabicJoiningType(value) == 'T' && value >= 0x0610 && !font->isEditControl &&
         font->GetKind() != PDF::kYzvKindType3 && font->GetGlyphPath(code);
}

bool HasOwnWidth(YzvFont* font, uint32_t code) {
  if (xqFontGlyphWidth(font, code) == 0) return false;
  if (font->GetKind() != PDF::kYzvKindSimple || !font->GetSDFObj()) return true;
  try {
    const auto* simple = dynamic_cast<const PDF::SimpleFont*>(font->GetFontImpl());
    return !simple || !simple->LacksListedWidth(code);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return true;  // no library font: its width above stands alone
  }
}

// Whether the code `value` of a composite font is one the page's text read
// as that very value: a code of an Identity encoding that no map gives text
// is read as its own number (a subset embedded without a ToUnicode, whose
// text is then its glyph numbers: "黎" read as U+54FE). New text of that
// value goes in that code, which draws the glyph the page showed for it;
// set in a fallback face, the page's "黎" printed as "哾". Only codes the
// text showed: a subset holds glyphs its text never used under numbers
// that read as letters, and "I" set in its code printed "f".
bool ReadsAsItsOwnCode(YzvFont* font, uint32_t value) {
  if (value < 0x20 || value > 0xFFFE || (value >= 0xD800 && value <= 0xDFFF) || IsPrivateUse(value)) return false;
  if (font->ownValueCodes.empty() || !(font->ownValueCodes[value >> 6] & (uint64_t(1) << (value & 63)))) return false;
  if (font->isEditControl || !font->GetSDFObj() || !font->IsEmbedded()) return false;
  try {
    const auto* type0 = dynamic_cast<const PDF::Type0Font*>(font->GetFontImpl());
    if (!type0 || !type0->GetEncoding() || !type0->GetEncoding()->IsIdentity()) return false;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  uint32_t values[10];
  if (font->MapToUnicode(value, values, 10) != 0) return false;
  UInt32 index = 0;
  if (!font->GetGlyphIndex(value, index) || index == 0 || !font->GetGlyphPath(value)) return false;
  return HasOwnWidth(font, value);
}

}  // namespace

bool xqFontUnicodeToCode(PDF::YzvFont* font, uint32_t value, int32_t* code) {
  if (code) *code = -1;
  if (!font) return false;
  int32_t found = 0;
  if ((font->GetKind() & PDF::kYzvKindSimple) || font->isEditControl) {
    UInt32 c = 0;
    if (!font->MapToCharcode(value, c)) return false;
    found = int32_t(c);
    if (font->isEditControl) {
      if (code) *code = found;
      return true;
    }
  } else {
    if (font->unicodeToCodeSize == 0) {
      // Built once: the first code found for a value stays among high codes.
      std::vector<std::pair<uint32_t, int32_t>> astral;
      WalkWidths width(font);
      HeldGlyphs held(font);
      ForEachTextCode(font, [&](uint32_t c) {
        // A code without text cannot enter the table, and its glyph and
        // width are not looked up.
        uint32_t values[10];
        const UInt32 mapped = font->MapToUnicode(c, values, 10);
        if (mapped == 0) return;
        if (width(c, values, mapped) <= 0 && !(mapped == 1 && DrawsZeroAdvanceMark(font, c, values[0]))) return;
        if (mapped != 1) return;
        // The table holds the basic plane only: a value beyond it would
        // take the slot of the one sharing its low 16 bits.
        if (values[0] > 0xFFFF) {
          astral.emplace_back(values[0], int32_t(c));
        } else if (!IsPrivateUse(values[0])) {
          EnterCode(font, values[0], int32_t(c), held);
        }
      });
      if (font->unicodeToCodeSize == 0) font->MappedUnicodeLutSet(0, 0);
      if (!font->astralCodesBuilt) SetAstralCodes(font, std::move(astral), held);
    }
    found = font->UnicodeToCode(value);
    // No code's text is the value: the page may read it from a code with
    // no text at all.
    if (found < 1 && ReadsAsItsOwnCode(font, value)) {
      if (code) *code = int32_t(value);
      return true;
    }
  }
  if (found < 1) return false;
  if (!ShowsValueAlone(font, uint32_t(found), value)) return false;
  if (!HasOwnWidth(font, uint32_t(found)) && !DrawsZeroAdvanceMark(font, uint32_t(found), value)) return false;
  if (font->GetKind() == PDF::kYzvKindType3 && value != 0x20 && !font->GetGlyphPath(uint32_t(found))) return false;
  if (code) *code = found;
  return true;
}

namespace {

// Values a simple font has no direct code for: a code whose own Unicode
// value is the asked one, and nothing more.
int32_t FindCodeBySearch(YzvFont* font, uint32_t value) {
  for (uint32_t c = 1; c < 256; ++c) {
    if (ShowsValueAlone(font, c, value) && HasOwnWidth(font, c)) return int32_t(c);
  }
  return -1;
}

}  // namespace

namespace {

// A value beyond the basic plane has no slot in the 16-bit table: its code
// is searched, and only a code whose own value it is will do.
int32_t AstralCode(YzvFont* font, uint32_t value) {
  if (!IsAstral(value)) return -1;
  int32_t code = -1;
  if (xqFontUnicodeToCode(font, value, &code)) return code;
  if (font->isEditControl) return -1;
  if (font->GetKind() & PDF::kYzvKindSimple) return FindCodeBySearch(font, value);
  // The table may have been started before the pass that fills the
  // astral codes: then they are gathered here, once.
  if (!font->astralCodesBuilt) {
    std::vector<std::pair<uint32_t, int32_t>> astral;
    WalkWidths width(font);
    ForEachTextCode(font, [&](uint32_t c) {
      if (width(c) <= 0) return;
      uint32_t values[10];
      if (font->MapToUnicode(c, values, 10) == 1 && values[0] > 0xFFFF) astral.emplace_back(values[0], int32_t(c));
    });
    HeldGlyphs held(font);
    SetAstralCodes(font, std::move(astral), held);
  }
  const auto& codes = font->astralCodes;
  const auto it = std::lower_bound(codes.begin(), codes.end(), std::make_pair(value, INT32_MIN));
  return it != codes.end() && it->first == value ? it->second : -1;
}

}  // namespace

int32_t xqFontCodeForUnicode(PDF::YzvFont* font, uint32_t value) {
  if (!font) return -1;
  // A symbol face's glyph at a letter's code is not that letter.
  if (font->symbolFace && DrawsAnotherCharacter(*font->symbolFace, value)) return -1;
  // A subset may map a letter beyond the basic plane it left out, as it
  // may one inside it: new text set in that code would show nothing.
  if (value > 0xFFFF) {
    const int32_t code = AstralCode(font, value);
    return code > 0 && !CodeDraws(font, value, code) ? -1 : code;
  }
  const uint32_t index = value & 0xFFFF;
  if (const int32_t cached = font->UnicodeToCode(index)) return cached > 0 && !CodeDraws(font, value, cached) ? -1 : cached;
  int32_t code = -1;
  if (!xqFontUnicodeToCode(font, value, &code)) {
    code = -1;
    if (font->GetKind() & PDF::kYzvKindSimple) {
      if (value < 256) {
        if (!xqFontUnicodeToCode(font, value, &code)) code = -1;
      }
      if (code == -1) code = FindCodeBySearch(font, value);
    }
  }
  if (code == -1) {
    font->SetUnicodeToCodeEntry(index, -1);
    return -1;
  }
  if (yzvErrorGet() != 78) font->SetUnicodeToCodeEntry(index, code);
  return CodeDraws(font, value, code) ? code : -1;
}

bool xqFontShowsText(PDF::YzvFont* font, const std::u16string& text) {
  const ichar* end = text.data() + text.size();
  for (const ichar* p = text.data(); p != end;) {
    const uint32_t c = NextChar(p, end);
    if (c > u' ' && c != kXQCharSyntheticSpace && !xqIsInvisibleFormat(c) && xqFontCodeForUnicode(font, c) < 0) {
      return false;
    }
  }
  return true;
}

int xqFontHasChar(PDF::YzvFont* font, uint32_t value) {
  if (!font) return 0;
  if (font->isEditControl) return 0;
  if (xqFontCodeForUnicode(font, value) >= 0) return 0;
  YZV_REPORT(26, "No such character in font");
  return 26;
}

// ---- Reverse lookups ----

struct XQCMapReverse {
  std::map<uint16_t, std::array<int32_t, 20>> nodes;
  // Whether every code of the codespaces has been read into `nodes`; the
  // first code whose several characters start with an ASCII one.
  bool built = false;
  std::array<int32_t, 128> multi{};
  uint64_t work = 0;  // codes and range entries the builds went through
};

XQCMap::~XQCMap() { delete reverse; }

void xqCMapReverseAdd(XQCMap* map, uint32_t value, int32_t code) {
  if (!map) return;
  if (!map->reverse) {
    map->reverse = new (std::nothrow) XQCMapReverse;
    if (!map->reverse) {
      YZV_REPORT(4, "Qestra/xqd/xqcmap");
      return;
    }
  }
  auto [it, added] = map->reverse->nodes.try_emplace(uint16_t(value));
  if (added) it->second.fill(-2);
  std::array<int32_t, 20>& slots = it->second;
  if (slots[19] != -2) return;
  for (int32_t& slot : slots) {
    if (slot == -2) {
      slot = code;
      return;
    }
  }
}

void xqFontCMapReverseAdd(XQCMap* map, uint32_t value, int32_t code) {
  if (map) xqCMapReverseAdd(map, value, code);
}

std::vector<int32_t> xqCMapReverseCodes(const XQCMap* map, uint32_t value) {
  std::vector<int32_t> out;
  if (!map || !map->reverse) return out;
  auto it = map->reverse->nodes.find(uint16_t(value));
  if (it == map->reverse->nodes.end()) return out;
  for (int32_t slot : it->second) {
    if (slot != -2) out.push_back(slot);
  }
  return out;
}

// ---- Character-map lookups ----

namespace {

// Inheritance deeper than this is a loop of maps: the walk stops there.
constexpr int kMaxCMapChain = 32;

}  // namespace

namespace {

// The reverse lookups read from the ranges: stale once they change.
void ForgetReverse(XQCMap* map) {
  if (!map->reverse) return;
  map->reverse->nodes.clear();
  map->reverse->built = false;
}

// Answers kept per map: a hostile content stream can ask for any code.
constexpr size_t kMaxHasCodeAnswers = 1 << 16;

}  // namespace

int xqCMapAddCodespace(XQCMap* map, uint32_t low, uint32_t high) {
  if (!map) return 0;
  if (map->codespaces.size() >= 512) {
    YZV_REPORT(19, "Too many codespace ranges");
    return 19;
  }
  map->codespaces.emplace_back(std::min(low, high), std::max(low, high));
  ForgetReverse(map);
  return 0;
}

void xqCMapAddRange(XQCMap* map, const XQCMapRange& range) {
  if (!map) return;
  map->ranges.push_back(range);
  map->hasCode.clear();
  ForgetReverse(map);
}

bool xqCMapHasCode(XQCMap* map, uint32_t code) {
  XQCMap* m = map;
  for (int depth = 0; m && depth < kMaxCMapChain; ++depth, m = m->parent) {
    auto cached = m->hasCode.find(code);
    uint8_t answer = cached == m->hasCode.end() ? 0 : cached->second;
    if (!answer) {
      answer = 1;
      for (const XQCMapRange& r : m->ranges) {
        if (r.low <= code && code <= r.high) {
          answer = 2;
          break;
        }
      }
      if (m->hasCode.size() >= kMaxHasCodeAnswers) m->hasCode.clear();
      m->hasCode[code] = answer;
    }
    if (answer == 2) return true;
  }
  return false;
}

namespace {

// The characters range `found` gives the code, at most `room`.
int RangeToUnicode(const XQCMapRange* found, ichar* out, int room, uint32_t code) {
  auto single = [&](uint32_t value) {
    out[0] = value == 0xFFFD ? ichar(code) : ichar(value);
    return 1;
  };
  switch (found->type) {
    case 1: return single(found->value);
    case 2: return single(uint32_t(found->value) + (code - found->low));
    case 3: {
      const std::u16string& text = found->text;
      if (text.size() == 1) return single(text[0]);
      const int wanted = int(std::min<size_t>(text.size(), size_t(room)));
      int copied = 0;
      for (; copied < wanted; ++copied) {
        // A control character ends a long mapping: what follows is not text.
        if (text[size_t(copied)] < 32 && wanted > 3) break;
        out[copied] = text[size_t(copied)];
      }
      return copied;
    }
    default: out[0] = u' '; return 1;
  }
}

}  // namespace

int xqCMapToUnicode(XQCMap* map, PDF::YzvFont*, ichar* out, int room, uint32_t code) {
  if (!out || room <= 0) return 0;
  XQCMap* m = map;
  for (int depth = 0; m && depth < kMaxCMapChain; ++depth, m = m->parent) {
    for (const XQCMapRange& r : m->ranges) {
      if (r.low <= code && code <= r.high) return RangeToUnicode(&r, out, room, code);
    }
  }
  return 0;
}

int xqCMapToUnicodeOr(XQCMap* map, PDF::YzvFont* font, ichar* out, int room, uint32_t code) {
  const int n = xqCMapToUnicode(map, font, out, room, code);
  if (n > 0 || !out || room < 2) return n;
  out[0] = ichar(code);
  out[1] = 0;
  return 1;
}

namespace {

constexpr uint32_t kMaxReverseCode = 0xFFFF;

// For each code up to kMaxReverseCode, the first of the map's ranges that
// holds it, or -1. Each code is given once, whatever the ranges' number
// and overlaps: a skip list takes a range past the codes given before.
std::vector<int32_t> FirstRanges(const XQCMap* m, uint64_t& work) {
  const size_t n = size_t(kMaxReverseCode) + 1;
  std::vector<int32_t> owner(n, -1);
  std::vector<uint32_t> skip(n + 1);
  for (size_t i = 0; i <= n; ++i) skip[i] = uint32_t(i);
  auto find = [&](uint32_t c) {
    uint32_t root = c;
    while (skip[root] != root) root = skip[root];
    while (skip[c] != root) {
      const uint32_t up = skip[c];
      skip[c] = root;
      c = up;
    }
    return root;
  };
  for (size_t i = 0; i < m->ranges.size(); ++i) {
    const XQCMapRange& r = m->ranges[i];
    ++work;
    if (r.low > r.high || r.low > kMaxReverseCode) continue;
    const uint32_t high = std::min(r.high, kMaxReverseCode);
    for (uint32_t c = find(r.low); c <= high; c = find(c)) {
      owner[c] = int32_t(i);
      skip[c] = c + 1;
      ++work;
    }
  }
  return owner;
}

// Reads every code of the map's codespaces into its reverse lookups once,
// with the characters the map and those it inherits from give it.
void BuildReverse(XQCMap* map) {
  if (!map->reverse) {
    map->reverse = new (std::nothrow) XQCMapReverse;
    if (!map->reverse) {
      YZV_REPORT(4, "Qestra/xqd/xqcmap");
      return;
    }
  }
  XQCMapReverse& reverse = *map->reverse;
  if (reverse.built) return;
  reverse.built = true;
  reverse.multi.fill(-1);
  std::vector<std::pair<uint32_t, uint32_t>> spaces;
  for (const auto& [low, high] : map->codespaces) {
    if (low <= kMaxReverseCode) spaces.emplace_back(low, std::min(high, kMaxReverseCode));
  }
  if (spaces.empty()) return;
  std::sort(spaces.begin(), spaces.end());
  std::vector<const XQCMap*> chain;
  for (const XQCMap* m = map; m && chain.size() < size_t(kMaxCMapChain); m = m->parent) {
    if (std::find(chain.begin(), chain.end(), m) != chain.end()) break;
    chain.push_back(m);
  }
  std::vector<std::vector<int32_t>> owners;
  for (const XQCMap* m : chain) owners.push_back(FirstRanges(m, reverse.work));
  uint32_t next = 0;  // codes below are done: codespaces overlap
  for (auto [low, high] : spaces) {
    for (uint32_t code = std::max(low, next); code <= high; ++code) {
      ++reverse.work;
      ichar chars[9];
      int n = 0;
      for (size_t k = 0; k < chain.size(); ++k) {
        const int32_t r = owners[k][code];
        if (r >= 0) {
          n = RangeToUnicode(&chain[k]->ranges[size_t(r)], chars, 9, code);
          break;
        }
      }
      if (n == 0) {
        // An unmapped code stands for itself.
        xqCMapReverseAdd(map, code, int32_t(code));
      } else if (n == 1) {
        xqCMapReverseAdd(map, chars[0], int32_t(code));
      } else if (chars[0] < 0x80 && reverse.multi[chars[0]] < 0) {
        reverse.multi[chars[0]] = int32_t(code);
      }
    }
    next = std::max(next, high + 1);
    if (high >= kMaxReverseCode) break;
  }
}

}  // namespace

uint64_t xqCMapReverseWork(const XQCMap* map) { return map && map->reverse ? map->reverse->work : 0; }

int32_t xqCMapFromUnicode(XQCMap* map, PDF::YzvFont*, ichar character) {
  if (!map) return -1;
  XQCMap* m = map;
  for (int depth = 0; m && depth < kMaxCMapChain; ++depth, m = m->parent) {
    BuildReverse(m);
    if (!m->reverse) return -1;
    const std::vector<int32_t> cached = xqCMapReverseCodes(m, character);
    const int32_t single = cached.empty() ? -1 : cached.front();
    // Several characters: their first, as UTF-8, must be this one.
    const int32_t multi = character < 0x80 ? m->reverse->multi[character] : -1;
    if (single >= 0 && (multi < 0 || single < multi)) return single;
    if (multi >= 0) return multi;
  }
  xqCMapReverseAdd(map, character, -1);
  return -1;
}

// ---- Glyph names ----

const char* xqGlyphName(int index) {
  return index >= 0 && index < PDF::gl_adobe_glyph_list_size ? PDF::gl_adobe_glyph_list[index].name : nullptr;
}

bool xqGlyphNameKnown(const char* name) {
  if (!name) return false;
  int lo = 0, hi = PDF::gl_adobe_glyph_list_size - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = std::strcmp(PDF::gl_adobe_glyph_list[mid].name, name);
    if (c == 0) return true;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return false;
}

int xqGlyphNameIndexForUnicode(uint32_t value) {
  for (int i = 0; i < PDF::gl_adobe_glyph_list_size; ++i) {
    if (PDF::gl_adobe_glyph_list[i].unicode == value) return i;
  }
  return -1;
}

PDF::YzvFont* xqFontFromStyle(XQDoc* doc, const char* name, PDF::YzvFont* font, const char* text) {
  if (!doc) return nullptr;
  XQFontRequest request = xqFontRequestFromName(name ? name : "");
  char own[128] = {};
  if (font) xqFontGetName(font, own, 127);
  const bool both = font && xqFontNameIsBoldItalicStyle(own, font);
  request.bold = both || (font && xqFontNameIsBoldStyle(own, font));
  request.italic = both || (font && xqFontNameIsItalicStyle(own, font));
  return xqGetYzvFontFromKyvFont(doc, request, text ? text : "", xqGetWebFontURL());
}

PDF::YzvFont* xqFontForText(XQDoc* doc, const XQVisual* text_object, PDF::YzvFont* font, int flags) {
  if (!doc) return nullptr;
  ichar first[2] = {0x20, 0};
  if (text_object && text_object->type == XQ_VIS_TEXT) {
    const auto* text = reinterpret_cast<const XQTextVisual*>(text_object);
    if (text->string && text->string->length > 0) first[0] = text->string->chars[0].ch;
  }
  char own[128] = {};
  if (font) xqFontGetName(font, own, 127);
  XQFontRequest request = xqFontRequestFromName(xqFontFamilyName(font, own).c_str());
  const std::string utf8 = Utf8Of(first);
  request.bold = (flags & 1) != 0;
  request.italic = (flags & 2) != 0 && yzvIsWesternText(utf8.c_str()) != 0;
  return xqGetYzvFontFromKyvFont(doc, request, utf8.c_str(), xqGetWebFontURL());
}

}  // namespace kyv::Qestra
