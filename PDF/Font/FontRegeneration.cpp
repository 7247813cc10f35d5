#include "PDF/Font/FontRegeneration.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "Common/UString.h"
#include "Common/Warn.h"
#include "Filters/FlateEncode.h"
#include "FontSupport/FontData.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "PDF/Font.h"
#include "PDF/Font/CMapWriter.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/Font/FontStream.h"
#include "SDF/DeletingDirtCleaner.h"
#include "SDF/DocImpl.h"
#include "PDF/Font/FontGenerator.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/iResourceCache.h"

namespace kyv {
namespace PDF {
namespace {

constexpr double k2To32 = 4294967296.0;
// A compact program holds at most 65,535 glyphs.
constexpr size_t kMaxGlyphs = 65535;

// The base name: /BaseFont as a name or as text, without a subset tag.
std::string BaseName(SDF::Obj* font) {
  SDF::Obj* base = FindEntry(font, "BaseFont");
  std::string name;
  if (base != nullptr && base->IsName())
    name = base->GetName();
  else if (base != nullptr && base->IsString())
    name = base->GetAsPDFText();
  const size_t plus = name.find('+');
  if (plus != std::string::npos) name.erase(0, plus + 1);
  return name;
}

// A direct copy of a value: an indirect one is loaded and copied.
SDF::Obj* DirectCopy(SDF::Obj* value) {
  SDF::Obj* direct = value != nullptr ? value->GetDirect(true) : nullptr;
  return direct != nullptr ? direct->Clone() : nullptr;
}

// Consecutive CIDs share one width array.
void WriteWidths(SDF::Obj* w, const std::vector<std::pair<UInt32, double>>& widths) {
  SDF::Obj* run = nullptr;
  UInt32 last = 0;
  for (const auto& [cid, width] : widths) {
    if (run == nullptr || cid != last + 1) {
      w->PushBackNumber(cid);
      run = w->PushBackArray();
    }
    run->PushBackNumber(width);
    last = cid;
  }
}

// The charstrings subsets wrote, by program, glyph, width, scale and
// rounding: a face the process holds is subset again in every document that
// uses it, mostly with the same glyphs, whose outlines would be loaded and
// encoded number by number each time. Programs are told apart by their
// owner, which a weak reference keeps distinct from any program made after
// it is gone; the store starts again once it holds a few hundred kilobytes.
class WrittenGlyphs {
public:
  struct Key {
    UInt32 glyph;
    UInt32 grid;
    UInt64 width;
    UInt64 scale;
    bool operator==(const Key& o) const {
      return glyph == o.glyph && grid == o.grid && width == o.width && scale == o.scale;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      UInt64 h = k.width * 0x9E3779B97F4A7C15ull ^ k.scale;
      h ^= (static_cast<UInt64>(k.glyph) << 32 | k.grid) * 0xC2B2AE3D27D4EB4Full;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  struct Glyph {
    std::vector<UInt8> charstring;
    double box[4];
  };

  static WrittenGlyphs& Get() {
    static WrittenGlyphs store;
    return store;
  }
  static Key MakeKey(UInt32 glyph, double width, const SDF::FontGenerator& generator) {
    Key key{glyph, generator.GetGrid(), 0, 0};
    const double scale = generator.GetScale();
    std::memcpy(&key.width, &width, sizeof width);
    std::memcpy(&key.scale, &scale, sizeof scale);
    return key;
  }
  // Adds the glyph's stored charstring to the generator; false when none is
  // stored.
  bool AddStored(const std::shared_ptr<FontSupport::FontData>& program, const Key& key,
                 SDF::FontGenerator& generator) {
    std::lock_guard<std::mutex> hold(m_mutex);
    Glyphs* glyphs = Find(program);
    if (glyphs == nullptr) return false;
    auto found = glyphs->find(key);
    if (found == glyphs->end()) return false;
    const Glyph& glyph = found->second;
    generator.AddWrittenGlyph(glyph.charstring.data(), static_cast<UInt32>(glyph.charstring.size()), glyph.box);
    return true;
  }
  // Keeps the glyph the generator added last.
  void Store(const std::shared_ptr<FontSupport::FontData>& program, const Key& key,
             const SDF::FontGenerator& generator) {
    Glyph glyph;
    UInt32 size = 0;
    const UInt8* bytes = generator.LastGlyph(&size, glyph.box);
    const size_t cost = size + sizeof(Glyph) + sizeof(Key) + 32;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_bytes + cost > kMostBytes) {
      m_programs.clear();
      m_bytes = 0;
    }
    Glyphs* glyphs = Find(program);
    if (glyphs == nullptr) {
      // Programs gone since make room first.
      for (size_t i = m_programs.size(); i-- > 0;)
        if (m_programs[i].first.expired()) m_programs.erase(m_programs.begin() + static_cast<std::ptrdiff_t>(i));
      m_programs.emplace_back(program, Glyphs());
      glyphs = &m_programs.back().second;
    }
    glyph.charstring.assign(bytes, bytes + size);
    if (glyphs->emplace(key, std::move(glyph)).second) m_bytes += cost;
  }

private:
  using Glyphs = std::unordered_map<Key, Glyph, KeyHash>;
  static constexpr size_t kMostBytes = 768u << 10;

  Glyphs* Find(const std::shared_ptr<FontSupport::FontData>& program) {
    for (auto& [owner, glyphs] : m_programs)
      if (!owner.owner_before(program) && !program.owner_before(owner) && !owner.expired()) return &glyphs;
    return nullptr;
  }

  std::mutex m_mutex;
  std::vector<std::pair<std::weak_ptr<FontSupport::FontData>, Glyphs>> m_programs;
  size_t m_bytes = 0;
};

// The program whose glyphs a font's codes name directly (Identity-H codes
// and an /Identity CIDToGIDMap: code, CID and glyph index are one), else
// null: only such glyphs are stored by program and glyph.
std::shared_ptr<FontSupport::FontData> ProgramOfGlyphCodes(SDF::Obj* font, SDF::Obj* descendant, FontImpl* impl) {
  SDF::Obj* encoding = FindEntry(font, "Encoding");
  SDF::Obj* to_gid = FindEntry(descendant, "CIDToGIDMap");
  SDF::Obj* subtype = FindEntry(descendant, "Subtype");
  if (encoding == nullptr || !encoding->IsName() || std::strcmp(encoding->GetName(), "Identity-H") != 0) return nullptr;
  if (to_gid == nullptr || !to_gid->IsName() || std::strcmp(to_gid->GetName(), "Identity") != 0) return nullptr;
  if (subtype == nullptr || !subtype->IsName() || std::strcmp(subtype->GetName(), "CIDFontType2") != 0) return nullptr;
  // A substitute face draws other glyphs than the program's own.
  FT::FreeTypeFace* face = impl != nullptr && impl->IsEmbedded() ? impl->GetActiveFace() : nullptr;
  return face != nullptr ? face->GetSharedData() : nullptr;
}

// The descriptor holding the metrics of a font's glyphs: a composite
// font's is its descendant's.
SDF::Obj* MetricsDescriptor(FontImpl* impl) {
  if (auto* type0 = dynamic_cast<Type0Font*>(impl))
    return type0->GetDescendant() != nullptr ? type0->GetDescendant()->GetDescriptor() : nullptr;
  return impl->GetDescriptor();
}

// The descriptor numbers of the face the glyphs come from, in 1/1000 em;
// those it cannot give stay NaN.
struct FaceNumbers {
  double ascent = NAN, descent = NAN, cap_height = NAN, stem = NAN;
};

FaceNumbers ReadFaceNumbers(FT::FreeTypeFace* holder) {
  FaceNumbers numbers;
  FT_Face face = holder != nullptr ? holder->GetFTFace() : nullptr;
  if (face == nullptr) return numbers;
  FT::FreeTypeLockGuard lock;
  const double upem = face->units_per_EM != 0 ? face->units_per_EM : 1000;
  const auto scaled = [upem](double v) { return std::nearbyint(v * 1000 / upem); };
  if (face->ascender > 0) numbers.ascent = scaled(face->ascender);
  if (face->descender < 0) numbers.descent = scaled(face->descender);
  // Glyphs are read unscaled: the face's size belongs to the outlines in use.
  const auto glyph_metrics = [face](char c) -> const FT_Glyph_Metrics* {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    return index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0 ? &face->glyph->metrics : nullptr;
  };
  // The cap height the face states, else the height of its "X".
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 != nullptr && os2->version >= 2 &&
                                                                            os2->sCapHeight > 0)
    numbers.cap_height = scaled(os2->sCapHeight);
  else if (const FT_Glyph_Metrics* x = glyph_metrics('X'); x != nullptr && x->height > 0)
    numbers.cap_height = scaled(static_cast<double>(x->height));
  if (const FT_Glyph_Metrics* l = glyph_metrics('l'); l != nullptr && l->width > 0)
    numbers.stem = scaled(static_cast<double>(l->width));
  return numbers;
}

}  // namespace

std::map<UInt32, UInt8> DecodeUsedCodes(SDF::Obj* subst) {
  std::map<UInt32, UInt8> codes;
  if (subst == nullptr || !subst->IsArray()) return codes;
  const int size = subst->Size();
  for (int i = 0; i < size; ++i) {
    SDF::Obj* v = subst->GetAt(i);
    if (v == nullptr || !v->IsNumber()) continue;
    const double value = v->GetNumber();
    if (!std::isfinite(value) || value < k2To32 || value >= 5 * k2To32) continue;
    const UInt32 length = static_cast<UInt32>(value / k2To32);
    const UInt64 bits = static_cast<UInt64>(value - length * k2To32);
    codes[static_cast<UInt32>(bits >> ((4 - length) * 8))] = static_cast<UInt8>(length);
  }
  return codes;
}

bool SubsetFlaggedFont(SDF::SDFDoc& doc, SDF::Obj* font_dict, Int32* font_counter, SDF::FontGenerator& generator,
                       UInt32 glyph_rounding, SDF::Obj** kept_old) {
  if (kept_old != nullptr) *kept_old = nullptr;
  if (font_dict == nullptr || !font_dict->IsDict()) return false;
  SDF::Obj* subst = font_dict->FindObj(SDF::Name("_Subst"));
  if (subst == nullptr) return false;
  UInt16 units = 1000;
  {
    Font font(font_dict->GetDirect(true));
    units = font.GetUnitsPerEm();
  }
  if (units == 0) units = 1000;
  generator.SetScale(1000.0 / units);
  generator.SetRounding(glyph_rounding,
                        static_cast<Int32>(std::nearbyint(static_cast<double>(glyph_rounding) * units / 1000.0)));
  const std::map<UInt32, UInt8> codes = DecodeUsedCodes(subst);
  char counter[32];
  std::snprintf(counter, sizeof counter, "%d", font_counter != nullptr ? *font_counter : 0);
  if (font_counter != nullptr) ++*font_counter;
  return GenerateAndReplaceFont(doc, font_dict, codes, counter, generator, kept_old);
}

bool GenerateAndReplaceFont(SDF::SDFDoc& doc, SDF::Obj* old_font, const std::map<UInt32, UInt8>& codes,
                            const std::string& counter_text, SDF::FontGenerator& generator,
                            SDF::Obj** kept_old) {
  if (kept_old != nullptr) *kept_old = nullptr;
  SDF::Indirect* old_ref = old_font != nullptr ? old_font->GetIndirect() : nullptr;
  if (old_ref == nullptr || old_ref->IsFree()) return false;
  SDF::Obj* old_dict = old_ref->GetDirect(true);
  if (old_dict == nullptr || !old_dict->IsDict()) return false;

  SDF::Obj* new_ref = nullptr;
  {
    Font font(old_dict);
    FontImpl* impl = font.GetFontImpl();
    const bool simple = font.IsSimple();
    SDF::Obj* old_descendant = nullptr;
    SDF::Obj* old_encoding = FindEntry(old_dict, "Encoding");
    if (!simple) {
      SDF::Obj* kids = FindEntry(old_dict, "DescendantFonts");
      old_descendant = kids != nullptr && kids->IsArray() && kids->Size() > 0 ? kids->GetAt(0) : nullptr;
      if (old_descendant != nullptr) old_descendant = old_descendant->GetDirect(true);
      // Without its encoding or descendant the font cannot be rebuilt; it
      // stays as it is.
      if (old_encoding == nullptr || old_descendant == nullptr || !old_descendant->IsDict()) return false;
    }
    const double s = font.GetUnitsPerEm() / 1000.0;

    SDF::Obj* n = doc.CreateIndirectDict();
    new_ref = n;
    n->PutName("Type", "Font");
    n->PutName("Subtype", "Type0");
    bool long_codes = false;
    // Text the content writer recorded beside the font fills in what the font
    // cannot say itself.
    n->Put(SDF::Name("ToUnicode"),
           WriteGeneratedToUnicode(doc, codes, font, &long_codes, FindEntry(old_dict, "__toUnicodeSup")));
    // With three- and four-byte codes the CIDs are the codes' places in
    // the code-point table.
    std::vector<UInt32> code_points;
    UInt32 threshold = 0xFFFFFFFFu;
    if (long_codes) {
      code_points.push_back(0);
      for (const auto& entry : codes) {
        if (entry.first > 0xFFFF && threshold == 0xFFFFFFFFu) threshold = static_cast<UInt32>(code_points.size());
        code_points.push_back(entry.first);
      }
    }

    const std::string base = BaseName(old_dict);
    n->PutName("BaseFont", base.c_str());
    SDF::Obj* d = doc.CreateIndirectDict();
    n->PutArray("DescendantFonts")->PushBack(d);
    d->PutName("Type", "Font");
    d->PutName("Subtype", "CIDFontType0");
    d->PutName("BaseFont", base.c_str());
    bool have_info = false;
    if (!simple) {
      if (old_encoding->IsName())
        n->PutName("Encoding", old_encoding->GetName());
      else
        n->Put(SDF::Name("Encoding"), old_encoding);
      SDF::Obj* info = FindEntry(old_descendant, "CIDSystemInfo");
      if (info != nullptr && info->IsDict()) {
        SDF::Obj* copy = d->PutDict("CIDSystemInfo");
        for (auto it = info->DictBegin(); it != info->DictEnd(); ++it)
          if (SDF::Obj* value = DirectCopy(it->second)) copy->Put(*it->first, value);
        have_info = true;
      }
    }
    SDF::Obj* info_ref = nullptr;
    if (simple || !have_info) {
      info_ref = doc.CreateIndirectDict();
      info_ref->PutString("Registry", "Tovalis");
      info_ref->PutString("Ordering", "Identity");
      info_ref->PutNumber("Supplement", 0);
      d->Put(SDF::Name("CIDSystemInfo"), info_ref);
    }
    if (simple) {
      SDF::Obj* cmap = CreateCompressedStream(doc, kOneByteIdentityCMap);
      cmap->PutName("Type", "CMap");
      cmap->PutName("CMapName", "Generic");
      cmap->PutNumber("WMode", 0);
      cmap->Put(SDF::Name("CIDSystemInfo"), info_ref);
      n->Put(SDF::Name("Encoding"), cmap);
    }

    // The descriptor: the old one's entries without its program (or any
    // other stream, which the old font's objects take with them) and
    // without the working entries the writers keep there.
    SDF::Obj* old_fd = MetricsDescriptor(impl);
    SDF::Obj* fd = doc.CreateIndirectDict();
    if (old_fd != nullptr && old_fd->IsDict()) {
      for (auto it = old_fd->DictBegin(); it != old_fd->DictEnd(); ++it) {
        SDF::Obj* value = it->second != nullptr ? it->second->GetDirect(true) : nullptr;
        if (value == nullptr || value->IsStream() || it->first->GetName()[0] == '_') continue;
        fd->Put(*it->first, value->Clone());
      }
    }
    for (const char* key : {"FontFile", "FontFile2", "FontFile3", "CIDSet"}) fd->Erase(SDF::Name(key));
    fd->PutName("Type", "FontDescriptor");
    fd->PutName("FontName", base.c_str());
    // Readers size the glyphs' boxes by these: what the descriptor lacks
    // comes from the face drawing the glyphs, and made-up values stand only
    // where neither says. A zero ascent or descent says nothing.
    std::optional<FaceNumbers> face;
    const auto number = [old_fd, impl, &face](const char* key, double FaceNumbers::*from_face, double fallback,
                                              bool zero_says_nothing) {
      const double value = FindNumber(old_fd, key, NAN);
      if (std::isfinite(value) && !(zero_says_nothing && value == 0)) return value;
      if (from_face == nullptr) return fallback;
      if (!face) face = ReadFaceNumbers(impl->GetActiveFace());
      return std::isfinite((*face).*from_face) ? (*face).*from_face : fallback;
    };
    const double ascent = number("Ascent", &FaceNumbers::ascent, 950, true);
    // A descent given as a positive number means the same depth.
    const double descent = -std::fabs(number("Descent", &FaceNumbers::descent, -350, true));
    fd->PutNumber("Flags", number("Flags", nullptr, 4, false));
    fd->PutNumber("ItalicAngle", number("ItalicAngle", nullptr, 0, false));
    fd->PutNumber("Ascent", ascent);
    fd->PutNumber("Descent", descent);
    fd->PutNumber("CapHeight", number("CapHeight", &FaceNumbers::cap_height, 950, false));
    fd->PutNumber("StemV", number("StemV", &FaceNumbers::stem, 0, false));
    d->Put(SDF::Name("FontDescriptor"), fd);

    SDF::Obj* w = d->PutArray("W");
    if (!simple) {
      for (const char* key : {"DW", "W2", "DW2"})
        if (SDF::Obj* value = DirectCopy(FindEntry(old_descendant, key))) d->Put(SDF::Name(key), value);
    }

    // Glyph 0 is the code 0's glyph when that is used, else an empty glyph.
    generator.Reset();
    if (codes.empty() || (codes.begin()->first & 0xFFFF) != 0) generator.AddGlyph(800 * s, {}, {});
    std::vector<UInt16> charset;
    std::vector<std::pair<UInt32, double>> widths;
    std::set<UInt32> cids_seen;
    auto* type0 = dynamic_cast<Type0Font*>(impl);
    const std::shared_ptr<FontSupport::FontData> glyph_program =
        simple ? nullptr : ProgramOfGlyphCodes(old_dict, old_descendant, impl);
    static const std::vector<double> kNoPoints;
    static const std::vector<UInt8> kNoOps;
    for (const auto& [code, length] : codes) {
      if (generator.GetGlyphCount() >= kMaxGlyphs) break;
      UInt32 cid = 0;
      if (code != 0) {
        if (simple) {
          cid = code;
        } else if (long_codes) {
          const auto at = std::lower_bound(code_points.begin() + 1, code_points.end(), code);
          cid = at != code_points.end() && *at == code ? static_cast<UInt32>(at - code_points.begin()) : 0;
        } else {
          cid = type0 != nullptr ? type0->MapToCID(code) : code;
        }
        // A glyph stands once in the program, under a CID it can name.
        if (cid == 0 || cid > 0xFFFF || !cids_seen.insert(cid).second) continue;
        charset.push_back(static_cast<UInt16>(cid));
      } else if (generator.GetGlyphCount() != 0) {
        continue;
      }
      const double width = font.GetWidth(code);
      widths.emplace_back(cid, width);
      const WrittenGlyphs::Key key = WrittenGlyphs::MakeKey(code, width * s, generator);
      if (glyph_program && WrittenGlyphs::Get().AddStored(glyph_program, key, generator)) continue;
      const FT::GlyphOutline* outline = font.GetGlyphOutline(code);
      if (outline != nullptr)
        generator.AddGlyph(width * s, outline->coords, outline->ops);
      else
        generator.AddGlyph(width * s, kNoPoints, kNoOps);
      if (glyph_program) WrittenGlyphs::Get().Store(glyph_program, key, generator);
    }
    WriteWidths(w, widths);

    if (SDF::Obj* keep = FindEntry(old_dict, "_kyvKeepAscentDescentBox");
        keep != nullptr && keep->IsBool() && keep->GetBool() && ascent != 0 && descent != 0)
      generator.SetVerticalBounds(descent * s, ascent * s);
    // The box the font reports; a font without one (made from a
    // description) takes its glyphs'.
    const auto& box = impl->GetBBox();
    const double* glyph_box = generator.GetBBox();
    SDF::Obj* bbox = fd->PutArray("FontBBox");
    const bool reported = box[0] != box[2] && box[1] != box[3];
    const bool from_glyphs = !reported && glyph_box[0] <= glyph_box[2];
    for (int i = 0; i < 4; ++i)
      bbox->PushBackNumber(reported ? box[i] : from_glyphs ? std::nearbyint(glyph_box[i] / s) : 0);

    UInt32 size = 0;
    const std::string name = "Generic" + counter_text;
    const UInt8* program = generator.WriteProgram(&size, (name + "-Regular").c_str(), name.c_str(), charset);
    if (program == nullptr) {
      // An empty program would lose the font's text: the old font stays and
      // the new objects go.
      generator.Reset();
      KYV_WARN("program", "No stable font program could be generated; the font is kept as it was");
      if (SDF::Obj* shared = n->FindObj(SDF::Name("Encoding")); shared != nullptr && shared == old_encoding)
        n->Erase(SDF::Name("Encoding"));
      SDF::DeletingDirtCleaner cleaner(&doc);
      n->Accept(cleaner);
      return false;
    }
    // At the level of the document's own streams a subset program is some 1%
    // larger than at zlib's default and compressed in half the time (a
    // workbook batch spent a twentieth of its time there).
    SDF::Obj* file = doc.CreateIndirectStream(
        reinterpret_cast<const char*>(program), size,
        std::make_unique<Filters::FlateEncode>(nullptr, Filters::kDocumentStreamCompression, 4096, false, false));
    file->PutName("Subtype", "CIDFontType0C");
    fd->Put(SDF::Name("FontFile3"), file);

    if (long_codes) {
      SDF::Obj* cmap = WriteUnicodeToCIDCMap(doc, code_points, threshold);
      cmap->PutName("Type", "CMap");
      cmap->PutName("CMapName", "Generic");
      cmap->Put(SDF::Name("CIDSystemInfo"), d->FindObj(SDF::Name("CIDSystemInfo"))->Clone());
      n->Put(SDF::Name("Encoding"), cmap);
    }
  }

  // Handles made before now lose their implementations; the new font takes
  // the old one's number, and the old font's objects are freed.
  if (SDF::DocImpl* impl = doc.GetImpl(); impl != nullptr && impl->GetResourceCache() != nullptr)
    impl->GetResourceCache()->Clear();
  doc.GetImpl()->Swap(new_ref->GetObjNum(), old_ref->GetObjNum());
  if (kept_old != nullptr) {
    // The old font's dictionary, now under the new font's first number,
    // keeps everything it reaches for those that still hold it.
    *kept_old = new_ref;
    return true;
  }
  SDF::Obj* moved = new_ref->GetDirect(true);
  SDF::Obj* current = old_ref->GetDirect(true);
  // An encoding stream the new font shares must outlive the old font.
  if (moved != nullptr && moved->IsDict() && current != nullptr && current->IsDict()) {
    SDF::Obj* shared = moved->FindObj(SDF::Name("Encoding"));
    if (shared != nullptr && !shared->IsName() && shared == current->FindObj(SDF::Name("Encoding")))
      moved->Erase(SDF::Name("Encoding"));
  }
  SDF::DeletingDirtCleaner cleaner(&doc);
  new_ref->Accept(cleaner);
  return true;
}

}  // namespace PDF
}  // namespace kyv
