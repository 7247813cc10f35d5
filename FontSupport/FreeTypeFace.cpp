/*
 * Wraps one FreeType face opened from bytes in memory: construction opens the face, picks a
 * charmap, finds the symbol base and sets the size. Character lookups fold symbol codes and apply
 * an optional symbol map before asking the charmap; measuring and drawing then load glyphs by
 * index. FreeType keeps one current glyph slot and one active size per face, so even const methods
 * change shared state, and a loaded glyph lasts only until the next load. Outlines, coverage, the
 * PostScript name, the shaper and the style weight are worked out on first use and kept.
 */
#include "FontSupport/FreeTypeFace.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H
#include FT_ADVANCES_H

#include "Common/UnicodeUtils.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FontFoundry.h"
#include "FontSupport/FreeTypeException.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/SingleByteCodePage.h"
#include "FontSupport/TextShaper.h"

namespace kyv {
namespace FT {

namespace {

constexpr FT_Int32 kDefaultLoadFlags = FT_LOAD_NO_HINTING;

// The error expression is often the FreeType call itself, so it is evaluated once into a local;
// the text becomes the exception's condition.
#define KYV_FT_CHECK(call_text, error)                                   \
  do {                                                                   \
    const FT_Error kyv_ft_error = (error);                               \
    if (kyv_ft_error != 0) throw FreeTypeException(call_text, __FILE__, __LINE__, kyv_ft_error); \
  } while (0)

// Joins surrogate pairs before encoding: D8 3D DE 00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600. A
// lone surrogate becomes U+FFFD, and an odd last byte is dropped.
std::string Utf16BeToUtf8(const FT_Byte* bytes, FT_UInt len) {
  std::string out;
  for (FT_UInt i = 0; i + 1 < len; i += 2) {
    UInt32 cp = (UInt32(bytes[i]) << 8) | bytes[i + 1];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < len) {
      const UInt32 lo = (UInt32(bytes[i + 2]) << 8) | bytes[i + 3];
      if (lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
    char buf[8];
    StringRef s = Uni::CodePoint_to_UTF8(cp, buf);
    out.append(s.Data(), s.Size());
  }
  return out;
}

std::string CharmapEncodingTag(FT_CharMap map) {
  if (map == nullptr) return std::string();
  const UInt32 e = map->encoding;
  char tag[4] = {static_cast<char>(e >> 24), static_cast<char>(e >> 16), static_cast<char>(e >> 8),
                 static_cast<char>(e)};
  return std::string(tag, 4);
}

struct OutlineSink {
  GlyphOutline* out;
};

// FreeType announces a new contour by a move and never reports its end, so the previous contour is
// closed here; GetGlyphOutline closes the last one. Returning 0 lets the decomposition go on.
int SinkMove(const FT_Vector* to, void* user) {
  GlyphOutline* o = static_cast<OutlineSink*>(user)->out;
  if (!o->ops.empty()) o->ops.push_back(GlyphOutline::kClose);
  o->ops.push_back(GlyphOutline::kMoveTo);
  o->coords.insert(o->coords.end(), {double(to->x), double(to->y)});
  return 0;
}
int SinkLine(const FT_Vector* to, void* user) {
  GlyphOutline* o = static_cast<OutlineSink*>(user)->out;
  o->ops.push_back(GlyphOutline::kLineTo);
  o->coords.insert(o->coords.end(), {double(to->x), double(to->y)});
  return 0;
}
// Control points precede the end point. A reader of coords must advance by the operation: two
// numbers for a move or line, four for a conic, six for a cubic, none for a close.
int SinkConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  GlyphOutline* o = static_cast<OutlineSink*>(user)->out;
  o->ops.push_back(GlyphOutline::kConicTo);
  o->coords.insert(o->coords.end(), {double(c->x), double(c->y), double(to->x), double(to->y)});
  return 0;
}
int SinkCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  GlyphOutline* o = static_cast<OutlineSink*>(user)->out;
  o->ops.push_back(GlyphOutline::kCubicTo);
  o->coords.insert(o->coords.end(),
                   {double(c1->x), double(c1->y), double(c2->x), double(c2->y), double(to->x), double(to->y)});
  return 0;
}
const FT_Outline_Funcs kSinkFuncs = {SinkMove, SinkLine, SinkConic, SinkCubic, 0, 0};

// Unites the spans of non-zero coverage into a box in FreeType's y-up frame.
struct InkBox {
  bool empty = true;
  int left = 0, right = 0, bottom = 0, top = 0;
};

// Spans of a row run from left to right, so the first and last covered ones bound it. The box's
// right and top are exclusive: a span at x 3 of length 4 on row 5 gives left 3, right 7, bottom 5,
// top 6.
void InkSpans(int y, int count, const FT_Span* spans, void* user) {
  InkBox* box = static_cast<InkBox*>(user);
  int first = -1, last = -1;
  for (int i = 0; i < count; ++i) {
    if (spans[i].coverage == 0) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return;
  const int l = spans[first].x;
  const int r = spans[last].x + spans[last].len;
  if (box->empty) {
    *box = InkBox{false, l, r, y, y + 1};
    return;
  }
  box->left = std::min(box->left, l);
  box->right = std::max(box->right, r);
  box->bottom = std::min(box->bottom, y);
  box->top = std::max(box->top, y + 1);
}

void TargetSpans(int y, int count, const FT_Span* spans, void* user) {
  SpanTarget* t = static_cast<SpanTarget*>(user);
  // FreeType's y grows upwards and buffer rows grow downwards: with y_origin 10, y 10 is row 0, y
  // 7 is row 3 and y 12 is dropped. The 64-bit difference can't overflow.
  const Int64 row = Int64(t->y_origin) - y;
  if (row < 0 || row >= t->height || t->buffer == nullptr) return;
  UInt8* line = t->buffer + row * Int64(t->stride);
  for (int i = 0; i < count; ++i) {
    const int c = spans[i].coverage;
    for (int k = 0; k < spans[i].len; ++k) {
      const Int64 x = Int64(spans[i].x) + k + t->x_offset;
      if (x < 0 || x >= t->width) continue;
      UInt8* p = line + x * 4;
      p[0] = static_cast<UInt8>((t->c0 * c + p[0] * (255 - c) + 128) >> 8);
      p[1] = static_cast<UInt8>((t->c1 * c + p[1] * (255 - c) + 128) >> 8);
      p[2] = static_cast<UInt8>((t->c2 * c + p[2] * (255 - c) + 128) >> 8);
      // The fourth byte keeps the largest coverage seen, so an overlapping glyph with a fainter
      // edge can't lower it.
      p[3] = std::max<UInt8>(p[3], static_cast<UInt8>(c));
    }
  }
}

}  // namespace

UInt32 GetWeightClass(FT_FaceRec_* face) {
  if (face == nullptr) return 400;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF; the bold style flag then decides
  // between 700 and 400.
  if (os2 != nullptr && os2->version != 0xFFFF) return os2->usWeightClass;
  return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

FreeTypeFace::FreeTypeFace(FreeTypeLibrary* library, std::shared_ptr<FontSupport::FontData> data,
                           const FontSource& source, Int32 char_size, UInt32 resolution)
    : mLibrary(library), mSharedData(std::move(data)), mSource(source), mResolution(resolution) {
  if (mSharedData) {
    // FreeType reads the face from this memory in place, so mSharedData has to live as long as
    // mFace.
    mData = mSharedData->Data();
    mDataSize = mSharedData->Capacity();
  }
  Open();
  mFace->generic.data = reinterpret_cast<void*>(static_cast<intptr_t>(kDefaultLoadFlags));
  try {
    SelectCharmap();
    SetSymbolFamily(StringRef(mFace->family_name != nullptr ? mFace->family_name : ""));
    if (char_size != 0 && (char_size != mCharWidth || char_size != mCharHeight)) {
      mCharWidth = mCharHeight = char_size;
      KYV_FT_CHECK("FT_Set_Char_Size(mFace, size, size, resolution, resolution)",
                   FT_Set_Char_Size(mFace, char_size, char_size, resolution, resolution));
    }
  } catch (...) {
    // The destructor doesn't run when this constructor throws, so the opened face has to be
    // released here.
    mLibrary->DoneUnsharedFace(mFace);
    throw;
  }
}

FreeTypeFace::FreeTypeFace(FreeTypeLibrary* library, const UInt8* data, UInt32 size,
                           const FontSource& source, Int32 char_size, UInt32 resolution)
    : FreeTypeFace(library,
                   [&] {
                     // Copies the caller's bytes, so the face doesn't depend on how long they
                     // live.
                     auto copy = std::make_shared<FontSupport::FontData>(size);
                     if (size != 0) std::memcpy(copy->Data(), data, size);
                     return copy;
                   }(),
                   source, char_size, resolution) {}

FreeTypeFace::~FreeTypeFace() {
  // The shaper was created on this face, so it goes first; left to member destruction it would
  // outlive mFace.
  mShaper.reset();
  mLibrary->DoneFace(mFace);
}

void FreeTypeFace::Open() {
  if (mData == nullptr || mDataSize == 0) {
    throw FreeTypeException("FT_Open_Face(mLibrary->get(), &args, id, &mFace)", __FILE__, __LINE__,
                            FT_Err_Invalid_Argument);
  }
  // FreeType's index holds the face number in its low 16 bits and the named instance above them,
  // so the number from the face id is cut to 16 bits.
  FT_Long index = static_cast<FT_Long>(mSource.GetFaceIndex() & 0xFFFF);
  const StringRef id = mSource.GetFaceId();
  const auto split = id.SplitAtFirst(' ');
  const StringRef tail = id.Contains(' ') ? split.second : StringRef();
  for (int i = 0;; ++i) {
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = mData;
    args.memory_size = static_cast<FT_Long>(mDataSize);
    FT_Face face = nullptr;
    FT_Error error = 0;
    {
      // FreeType wants faces of one library to be opened one at a time; the lock is held for just
      // that call.
      std::lock_guard<std::mutex> create(mLibrary->GetCreateLock());
      error = FT_Open_Face(mLibrary->get(), &args, index, &face);
    }
    KYV_FT_CHECK("FT_Open_Face(mLibrary->get(), &args, id, &mFace)", error);
    mFace = face;
    const StringRef family(face->family_name != nullptr ? face->family_name : "");
    const StringRef style(face->style_name != nullptr ? face->style_name : "");
    const Int32 instances = static_cast<Int16>((face->style_flags >> 16) & 0x7FFF);
    if (family == id || tail.IsEmpty() || style == tail || i + 1 >= instances) break;
    mLibrary->DoneUnsharedFace(mFace);
    // Moves to the next named instance of the same face: for "0 Bold", index 0 can be followed by
    // 0x10000 when the first style name isn't "Bold". The rejected face was released first, as
    // mFace is about to be overwritten.
    index += 0x10000;
  }
  // The box font is recognised by a name record (id 10, platform 3).
  mIsBoxFont = false;
  const FT_UInt names = FT_Get_Sfnt_Name_Count(mFace);
  // Runs backwards, so the last matching record in the table decides; unreadable records are
  // passed over.
  for (FT_UInt i = names; i > 0; --i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(mFace, i - 1, &name) != 0) continue;
    if (name.name_id == 10 && name.platform_id == 3) {
      mIsBoxFont = Utf16BeToUtf8(name.string, name.string_len) == "tovalis box font";
      break;
    }
  }
}

void FreeTypeFace::SelectCharmap() {
  if (mFace->charmap != nullptr && mFace->charmap->encoding == FT_ENCODING_UNICODE) return;
  int best = -1;
  for (int i = 0; i < mFace->num_charmaps; ++i) {
    const FT_CharMap m = mFace->charmaps[i];
    // There is no early exit: with several full-Unicode maps the last one wins. Those are
    // preferred over the 16-bit maps tried next, which can't reach beyond U+FFFF.
    if (m->platform_id == 3 && m->encoding_id == 10) best = i;
  }
  if (best < 0) {
    for (int i = 0; i < mFace->num_charmaps && best < 0; ++i) {
      const FT_CharMap m = mFace->charmaps[i];
      if ((m->platform_id == 3 && m->encoding_id == 1) || (m->platform_id == 0 && m->encoding_id == 3)) {
        best = i;
      }
    }
  }
  if (best >= 0) {
    KYV_FT_CHECK("FT_Set_Charmap(mFace, mFace->charmaps[best_index])",
                 FT_Set_Charmap(mFace, mFace->charmaps[best]));
    return;
  }
  for (int i = 0; i < mFace->num_charmaps; ++i) {
    const FT_CharMap m = mFace->charmaps[i];
    if (m->platform_id == 3 && m->encoding_id == 0) {
      KYV_FT_CHECK("FT_Set_Charmap(mFace, mFace->charmaps[i])", FT_Set_Charmap(mFace, m));
      return;
    }
  }
  // Type 1 and CFF fonts carry their own encodings rather than sfnt maps.
  if (mFace->charmap != nullptr) return;
  if (mFace->num_charmaps > 0) {
    KYV_FT_CHECK("FT_Set_Charmap(mFace, mFace->charmaps[0])", FT_Set_Charmap(mFace, mFace->charmaps[0]));
    return;
  }
  // CID-keyed programs (embedded CIDFontType0C) address glyphs by CID and
  // carry no character map at all: their users never look up by character.
  if (FT_IS_CID_KEYED(mFace)) return;
  // Likewise TrueType programs embedded for CID fonts, which are subset to
  // glyph indices and often drop the cmap table.
  if (FT_IS_SFNT(mFace) && mFace->num_charmaps == 0 && mFace->num_glyphs > 0) return;
  throw FreeTypeException("Unable to select UC2 or symbol Charmap", __FILE__, __LINE__, 0);
}

void FreeTypeFace::SetSymbolFamily(StringRef name) {
  // A base implied by the family name wins. Otherwise one symbol map anywhere in the face,
  // selected or not, gives 0xF000; an ordinary face keeps 0.
  mSymbolBase = FontSupport::GetSymbolBase(name);
  if (mSymbolBase != 0) return;
  bool symbol = HasSymbolCharmap();
  for (int i = 0; i < mFace->num_charmaps && !symbol; ++i) {
    symbol = mFace->charmaps[i]->platform_id == 3 && mFace->charmaps[i]->encoding_id == 0;
  }
  if (symbol) mSymbolBase = 0xF000;
}

bool FreeTypeFace::HasSymbolCharmap() const { return CharmapEncodingTag(mFace->charmap) == "symb"; }

ShaperFont* FreeTypeFace::GetShaperFont() {
  if (!mShaper) mShaper = ShaperFont::CreateImpl(this);
  return mShaper.get();
}

// Sizes are in 1/64 point, so 12 points is 768. The shaper is told last, when the face already has
// the new size.
void FreeTypeFace::SetCharSize(Int32 width, Int32 height) {
  if (width == mCharWidth && height == mCharHeight) return;
  mCharWidth = width;
  mCharHeight = height;
  KYV_FT_CHECK("FT_Set_Char_Size(mFace, w, h, resolution, resolution)",
               FT_Set_Char_Size(mFace, width, height, mResolution, mResolution));
  if (mShaper) mShaper->SizeChanged();
}

void FreeTypeFace::SetResolution(UInt32 resolution) {
  if (resolution == mResolution) return;
  mResolution = resolution;
  // The height takes the width's value, which drops any separate height. The size is then applied
  // again, because FreeType's scale depends on the resolution.
  mCharHeight = mCharWidth;
  KYV_FT_CHECK("FT_Set_Char_Size(mFace, width, width, r, r)",
               FT_Set_Char_Size(mFace, mCharWidth, mCharWidth, resolution, resolution));
  if (mShaper) mShaper->SizeChanged();
}

Int32 FreeTypeFace::GetAscender() const { return static_cast<Int32>(mFace->size->metrics.ascender); }
Int32 FreeTypeFace::GetDescender() const { return static_cast<Int32>(mFace->size->metrics.descender); }
Int32 FreeTypeFace::GetLineGap() const {
  // The descender is normally negative, so this is height minus (ascender minus descender): 1200 -
  // 250 - 900 leaves 50, in 1/64 pixel at the current size.
  return static_cast<Int32>(mFace->size->metrics.height + mFace->size->metrics.descender -
                            mFace->size->metrics.ascender);
}
UInt16 FreeTypeFace::GetUnitsPerEm() const { return mFace->units_per_EM; }
UInt32 FreeTypeFace::GetGlyphCount() const { return static_cast<UInt32>(mFace->num_glyphs); }

// The table belongs to the face: the pointer is null when the font lacks it, must not be freed and
// dies with the face.
const TT_HoriHeader_* FreeTypeFace::GetHheaTable() const {
  return static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(mFace, FT_SFNT_HHEA));
}
const TT_OS2_* FreeTypeFace::GetOS2Table() const {
  return static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(mFace, FT_SFNT_OS2));
}
const TT_Postscript_* FreeTypeFace::GetPostTable() const {
  return static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(mFace, FT_SFNT_POST));
}

std::string FreeTypeFace::GetVendorId() const {
  const TT_OS2* os2 = GetOS2Table();
  if (os2 == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(os2->achVendID), 4);
}

// Turns a symbol code into the code to look up. 0xF041 is first reduced to 0x41; a range with
// first 0x41, count 26 and target 0x391 then turns 0x43 into 0x393. Bytes that no range covers go
// to the 0xF000 page, and other codes from 256 up come back unchanged.
UInt32 FreeTypeFace::MapSymbolCode(UInt32 code) const {
  if (code > 0xE000 && code < 0xF900) code &= 0xFF;
  if (code >= 256) return code;
  const auto& ranges = mSymbolMap.ranges;
  if (ranges.empty()) return 0xF000 | code;
  // Finds the first range ending beyond the code, which relies on the order SetSymbolMap sorts
  // into; the next test rejects a code lying in the gap before that range.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code,
                             [](UInt32 c, const FontSupport::SymbolMappedRange& r) { return c < r.first + r.count; });
  if (it != ranges.end() && it->first <= code) return it->target + (code - it->first);
  return 0xF000 | code;
}

UInt32 FreeTypeFace::FoldSymbolBase(UInt32 code) const {
  // Brings a face's own symbol page to the common one: with base 0xF100, 0xF141 becomes 0xF041.
  // Other codes pass through.
  if (mSymbolBase != 0 && (code & ~0xFFu) == mSymbolBase) return 0xF000 | (code & 0xFF);
  return code;
}

UInt32 FreeTypeFace::GetGlyphIndex(UInt32 code) const {
  const UInt32 folded = FoldSymbolBase(code);
  // Symbol-code mapping serves symbol faces; an ordinary Unicode face looks
  // its characters up as they are ('H' is not U+F048 there).
  if (!IsSymbolic() && !HasSymbolMap()) return FT_Get_Char_Index(mFace, folded);
  // Glyph 0 means "not found", so each miss leads to another lookup. Without a map, 0x41 is tried
  // as 0xF041 and then as 0x41.
  UInt32 gid = FT_Get_Char_Index(mFace, MapSymbolCode(folded));
  if (gid == 0) gid = FT_Get_Char_Index(mFace, folded);
  // Some symbol maps hold their codes at the byte values rather than U+F0xx.
  if (gid == 0 && (folded & 0xFF00) == 0xF000) gid = FT_Get_Char_Index(mFace, folded & 0xFF);
  return gid;
}

UInt32 FreeTypeFace::GetGlyphIndexDirect(UInt32 code) const {
  return FT_Get_Char_Index(mFace, FoldSymbolBase(code));
}

// Returns a character code, not a glyph. Without a symbol charmap, a map installed for one family
// leaves the plain bytes of another alone; beyond that, only codes on the symbol base's page are
// mapped. With base 0 that page is the bytes 0 to 255.
UInt32 FreeTypeFace::MapCharCode(UInt32 code, StringRef family) const {
  const bool symb = HasSymbolCharmap();
  if (HasSymbolMap() && !symb) {
    if (code < 256 && family != StringRef(mSymbolMap.family)) return code;
    return (code & ~0xFFu) == mSymbolBase ? MapSymbolCode(code) : code;
  }
  return symb ? MapSymbolCode(code) : code;
}

void FreeTypeFace::SetSymbolMap(const FontSupport::SymbolMappedRange* ranges, UInt32 count,
                                StringRef family) {
  std::vector<FontSupport::SymbolMappedRange> fresh(ranges, ranges + count);
  if (fresh == mSymbolMap.ranges) return;
  // MapSymbolCode searches by range end, so the ranges are ordered by end and not by start.
  std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) {
    return a.first + a.count < b.first + b.count;
  });
  mSymbolMap.ranges.swap(fresh);
  // The coverage depends on the map, so the kept set is dropped and GetCoverage builds it anew.
  mCoverage.reset();
  if (family != StringRef(mSymbolMap.family)) mSymbolMap.family = family.ToStdString();
  if (mSymbolBase == 0 && !family.IsEmpty()) SetSymbolFamily(family);
}

const CharacterSet& FreeTypeFace::GetCoverage() {
  if (mCoverage) return *mCoverage;
  std::vector<UInt32> cps;
  for (UInt32 c = 1; c <= 32; ++c) cps.push_back(c);
  cps.push_back(160);
  cps.push_back(65279);
  const UInt32 base = mSymbolBase;
  auto add = [&](UInt32 c) {
    cps.push_back(c);
    // A symbol glyph answers to several codes. With base 0xF100, 0x41 also adds 0xF141 and 0xF041;
    // with base 0xF000 it adds just 0xF041. Codes such as U+20AC, neither bytes nor private use,
    // are added alone.
    if (base == 0 || (c >= 256 && (c < 0xE001 || c > 0xF8FF))) return;
    const UInt32 l = c & 0xFF;
    if ((base | l) != c) cps.push_back(base | l);
    if ((0xF000 + l) != c && base != 0xF000) cps.push_back(0xF000 + l);
  };
  if (HasSymbolMap()) {
    for (const auto& r : mSymbolMap.ranges) {
      for (UInt32 k = 0; k < r.count && k < 0x110000; ++k) add(r.first + k);
    }
  } else {
    FT_UInt gid = 0;
    for (FT_ULong c = FT_Get_First_Char(mFace, &gid); gid != 0; c = FT_Get_Next_Char(mFace, c, &gid)) {
      add(static_cast<UInt32>(c));
    }
  }
  // FromSortedCodePoints takes ascending input, and the aliases above arrive out of order.
  std::sort(cps.begin(), cps.end());
  mCoverage = std::make_unique<CharacterSet>();
  mCoverage->FromSortedCodePoints(cps.data(), static_cast<UInt32>(cps.size()));
  return *mCoverage;
}

void FreeTypeFace::SetCoverage(const CharacterSet& set) {
  // The old set is destroyed, so a reference taken earlier from GetCoverage ends here.
  mCoverage = std::make_unique<CharacterSet>();
  mCoverage->Assign(set);
}

void FreeTypeFace::LoadGlyph(UInt32 glyph_index, bool need_outline) const {
  // The result lands in the face's glyph slot and replaces the previous glyph. Callers that work
  // on the outline pass true, which stops FreeType from delivering an embedded bitmap in its
  // place.
  const FT_Int32 flags = need_outline ? FT_LOAD_NO_BITMAP : 0;
  KYV_FT_CHECK("FT_Load_Glyph(mFace, long_index, flags|flags_in)",
               FT_Load_Glyph(mFace, glyph_index, kDefaultLoadFlags | flags));
}

const GlyphOutline& FreeTypeFace::GetGlyphOutline(UInt32 glyph_index) {
  auto found = mOutlines.find(glyph_index);
  if (found != mOutlines.end()) return found->second;
  if (glyph_index >= static_cast<UInt32>(mFace->num_glyphs)) {
    throw FreeTypeException("glyph_index < num_glyphs", __FILE__, __LINE__, FT_Err_Invalid_Glyph_Index);
  }
  // FT_LOAD_NO_SCALE gives font units, so the kept outline stays valid when the size or resolution
  // changes.
  KYV_FT_CHECK("FT_Load_Glyph(mFace, long_index, flags|flags_in)",
               FT_Load_Glyph(mFace, glyph_index, FT_LOAD_NO_SCALE | kDefaultLoadFlags | FT_LOAD_NO_BITMAP));
  GlyphOutline outline;
  outline.advance = static_cast<Int32>(mFace->glyph->metrics.horiAdvance);
  if (mFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE && mFace->glyph->outline.n_points > 0) {
    OutlineSink sink{&outline};
    const FT_Error error = FT_Outline_Decompose(&mFace->glyph->outline, &kSinkFuncs, &sink);
    if (error != 0) throw FreeTypeException("FT_Outline_Decompose", __FILE__, __LINE__, error);
    if (!outline.ops.empty()) outline.ops.push_back(GlyphOutline::kClose);
    outline.has_outline = !outline.ops.empty();
  }
  return mOutlines.emplace(glyph_index, std::move(outline)).first->second;
}

Int32 FreeTypeFace::GetGlyphAdvance(UInt32 glyph_index) const {
  FT_Fixed advance = 0;
  KYV_FT_CHECK("FT_Get_Advance", FT_Get_Advance(mFace, glyph_index, FT_LOAD_NO_SCALE | kDefaultLoadFlags,
                                                &advance));
  return static_cast<Int32>(advance);
}

std::vector<ShapedGlyph> FreeTypeFace::TextToGlyphs(StringRef bytes) const {
  std::vector<ShapedGlyph> out;
  out.reserve(bytes.Size());
  Int32 pen = 0;
  for (UInt32 i = 0; i < bytes.Size(); ++i) {
    const UInt32 code = static_cast<UInt8>(bytes[i]);
    const UInt32 gid = GetGlyphIndex(code);
    LoadGlyph(gid, false);
    ShapedGlyph g;
    g.x = pen;
    g.glyph = static_cast<Int32>(gid);
    // Read before the next load replaces the slot. Advances of 640 and 512 put the first three
    // glyphs at 0, 640 and 1152.
    g.advance = static_cast<Int32>(mFace->glyph->advance.x);
    g.count = 1;
    pen += g.advance;
    out.push_back(g);
  }
  return out;
}

BoxI FreeTypeFace::GetOutlineBox(const ShapedGlyph* glyphs, UInt32 count, Int32 x, Int32 y) const {
  bool any = false;
  FT_BBox all{0, 0, 0, 0};
  for (UInt32 i = 0; i < count; ++i) {
    LoadGlyph(static_cast<UInt32>(glyphs[i].glyph), true);
    FT_Outline_Translate(&mFace->glyph->outline, glyphs[i].x - x, glyphs[i].y - y);
    FT_BBox box;
    FT_Outline_Get_CBox(&mFace->glyph->outline, &box);
    if (!any) {
      all = box;
      any = true;
    } else {
      all.xMin = std::min(all.xMin, box.xMin);
      all.yMin = std::min(all.yMin, box.yMin);
      all.xMax = std::max(all.xMax, box.xMax);
      all.yMax = std::max(all.yMax, box.yMax);
    }
  }
  BoxI out;
  out.x = static_cast<Int32>(all.xMin);
  // Flips y for a top-down frame: yMax 700 and yMin -200 give y -700 and height 900.
  out.y = static_cast<Int32>(-all.yMax);
  out.width = static_cast<Int32>(all.xMax - all.xMin);
  out.height = static_cast<Int32>(all.yMax - all.yMin);
  if (out.width != 0 && out.height != 0) return out;
  // The box font still gets an extent when its outlines have no area, built from the glyph
  // advances and the line metrics: ascender 900 and descender -250 make it 1150 high.
  if (mIsBoxFont) {
    const Int32 asc = GetAscender();
    const Int32 right = count == 0 ? 0 : glyphs[count - 1].x + glyphs[count - 1].advance;
    return BoxI{x, y - asc, count == 0 ? 0 : right, count == 0 ? 0 : asc - GetDescender()};
  }
  return out;
}

BoxI FreeTypeFace::GetInkBox(const ShapedGlyph* glyphs, UInt32 count, Int32 origin_x,
                             Int32 origin_y) const {
  if (mIsBoxFont) return GetOutlineBox(glyphs, count, origin_x, origin_y);
  InkBox ink;
  for (UInt32 i = 0; i < count; ++i) {
    LoadGlyph(static_cast<UInt32>(glyphs[i].glyph), true);
    FT_Outline_Translate(&mFace->glyph->outline, origin_x + glyphs[i].x, origin_y + glyphs[i].y);
    FT_Raster_Params params{};
    // The direct flag makes FreeType hand over spans instead of filling a bitmap; with
    // antialiasing they carry coverage.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = InkSpans;
    params.user = &ink;
    KYV_FT_CHECK("FT_Outline_Render( mLibrary->get(), &mFace->glyph->outline, &rp)",
                 FT_Outline_Render(mLibrary->get(), &mFace->glyph->outline, &params));
  }
  FT_Set_Transform(mFace, nullptr, nullptr);
  if (ink.empty) return BoxI{};
  return BoxI{ink.left, ink.bottom, ink.right - ink.left, ink.top - ink.bottom};
}

void FreeTypeFace::RenderGlyphs(const ShapedGlyph* glyphs, UInt32 count, Int32 x, Int32 y,
                                SpanTarget* target) const {
  for (UInt32 i = 0; i < count; ++i) {
    LoadGlyph(static_cast<UInt32>(glyphs[i].glyph), true);
    // Moving the outline before rasterising keeps fractions of a pixel: an x of 96 is 1.5 pixels.
    // Later glyphs blend over earlier ones in the target.
    FT_Outline_Translate(&mFace->glyph->outline, x + glyphs[i].x, y + glyphs[i].y);
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = TargetSpans;
    params.user = target;
    KYV_FT_CHECK("FT_Outline_Render( mLibrary->get(), &mFace->glyph->outline, &rp)",
                 FT_Outline_Render(mLibrary->get(), &mFace->glyph->outline, &params));
  }
}

std::string FreeTypeFace::GetStyleName() const {
  return mFace->style_name != nullptr ? mFace->style_name : "";
}

std::string FreeTypeFace::GetFamilyName(bool strip_weight_tag) const {
  std::string family = mFace->family_name != nullptr ? mFace->family_name : "";
  if (!strip_weight_tag) return family;
  const size_t w = family.find('W');
  // Looks at the first 'W' alone and drops it with the two digits after it, "W05" for example. The
  // foundry is asked last, when the pattern already fits.
  if (w != std::string::npos && w + 2 < family.size() && IsDigit(family[w + 1]) &&
      IsDigit(family[w + 2]) && FontSupport::GetFontFoundry(*this) == FontSupport::kFoundryMonotype) {
    family.erase(w, 3);
  }
  return family;
}

std::string FreeTypeFace::GetFullName(bool strip_weight_tag) const {
  return GetFamilyName(strip_weight_tag) + " " + GetStyleName();
}

std::string FreeTypeFace::GetPostScriptName() const {
  // Asked once per run of glyphs by the page writer: the name table is
  // read once.
  if (!mPostScriptName) mPostScriptName = ReadPostScriptName();
  return *mPostScriptName;
}

std::string FreeTypeFace::ReadPostScriptName() const {
  const FT_UInt n = FT_Get_Sfnt_Name_Count(mFace);
  // Macintosh records come first, with single-byte text, then Windows records in UTF-16. Empty
  // strings are passed over. If nothing is found, family and style are joined, as in "Sans-Bold";
  // a font without a name table goes straight there.
  for (int platform : {1, 3}) {
    for (FT_UInt i = 0; i < n; ++i) {
      FT_SfntName name;
      KYV_FT_CHECK("FT_Get_Sfnt_Name(mFace, i, &fn)", FT_Get_Sfnt_Name(mFace, i, &name));
      if (name.name_id != 6 || name.platform_id != platform) continue;
      std::string text = platform == 1
                             ? std::string(reinterpret_cast<const char*>(name.string), name.string_len)
                             : Utf16BeToUtf8(name.string, name.string_len);
      if (!text.empty()) return text;
    }
  }
  std::string out = GetFamilyName();
  const std::string style = GetStyleName();
  if (!style.empty()) out += "-" + style;
  return out;
}

UInt32 FreeTypeFace::GetNames(std::vector<std::pair<UInt32, std::string>>& names) const {
  const FT_UInt n = FT_Get_Sfnt_Name_Count(mFace);
  // With no records the caller's vector isn't even cleared. Otherwise the return value counts all
  // records, including those with ids above 7 that are left out of the vector.
  if (n == 0) return 0;
  names.clear();
  for (FT_UInt i = 0; i < n; ++i) {
    FT_SfntName name;
    KYV_FT_CHECK("FT_Get_Sfnt_Name(mFace, i, &fn)", FT_Get_Sfnt_Name(mFace, i, &name));
    if (name.name_id > 7) continue;
    if (name.platform_id == 0 || name.platform_id == 3) {
      names.emplace_back(name.name_id, Utf16BeToUtf8(name.string, name.string_len));
    } else {
      names.emplace_back(name.name_id,
                         std::string(reinterpret_cast<const char*>(name.string), name.string_len));
    }
  }
  return n;
}

std::vector<std::string> FreeTypeFace::GetNamesById(UInt32 name_id) const {
  std::vector<std::pair<UInt32, std::string>> names;
  GetNames(names);
  std::vector<std::string> out;
  for (auto& n : names) {
    if (n.first == name_id) out.push_back(std::move(n.second));
  }
  return out;
}

std::string FreeTypeFace::GetNotice() const {
  std::vector<std::string> notices = GetNamesById(0);
  return notices.empty() ? std::string() : notices.front();
}

void FreeTypeFace::Describe(FontSupport::FontDescription& description) {
  description.ParseName(StringRef(GetFullName(true)));
  // The style words come from the full name, the family is the face's own:
  // parsing would take words such as "Roman" or "Book" for style and leave
  // a family ("Nimbus") that names another face.
  const std::string family = GetFamilyName(true);
  if (!family.empty()) description.SetName(StringRef(family));
  description.m_coverage.Assign(GetCoverage());
  if (FT_IS_FIXED_WIDTH(mFace) || GetFamilyName().find("Mono") != std::string::npos) {
    description.m_style |= FontSupport::kStyleMonospace;
  }
}

UInt8 FreeTypeFace::GetFontFormatKind() const {
  static const std::map<std::string, UInt8> kinds = {
      {"TrueType", 1}, {"Type 1", 2}, {"BDF", 3}, {"PCF", 4}, {"Type 42", 5},
      {"CID Type 1", 6}, {"CFF", 7}, {"PFR", 8}, {"Windows FNT", 9}};
  const char* format = FT_Get_Font_Format(mFace);
  if (format == nullptr) return 0;
  auto it = kinds.find(format);
  return it == kinds.end() ? 0 : it->second;
}

bool FreeTypeFace::NeedsSyntheticBold(const FontSupport::FontDescription& request) {
  if (request.IsSyntheticBoldSuppressed()) return false;
  if (mStyleWeight == 0xFFFF) {
    FontSupport::FontDescription style;
    const std::string name = GetStyleName();
    style.ApplyStyleText(name.data(), static_cast<int>(name.size()));
    mStyleWeight = static_cast<UInt16>(style.GetWeight());
    // The weight that counts: the style name's or the OS/2 table's,
    // whichever is further from regular.
    const Int32 a = static_cast<Int32>(GetWeightClass(mFace));
    const Int32 b = mStyleWeight;
    // A style weight of 700 with a table weight of 400 gives 700, as 300 is more than 0. On a tie
    // the table's value is kept.
    mEffectiveWeight = std::abs(b - 400) > std::abs(a - 400) ? b : a;
  }
  const Int32 w = mEffectiveWeight;
  // Weight codes 5 to 7 want a face of at least 600, 8 and 9 one of at least 900. A face of 700 is
  // thus emboldened for 8 but not for 7.
  switch (request.GetWeightCode()) {
    case 5: case 6: case 7: return w < 600;
    case 8: case 9: return w < 900;
    default: return false;
  }
}

bool FreeTypeFace::NeedsSyntheticItalic(const FontSupport::FontDescription& request) const {
  // FreeType's italic flag alone speaks for the face; the style name isn't consulted.
  return request.IsItalic() && (mFace->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
}

}  // namespace FT
}  // namespace kyv
