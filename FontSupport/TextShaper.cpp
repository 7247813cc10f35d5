#include "FontSupport/TextShaper.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-aat.h>
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include "Common/Exception.h"
#include "Common/UnicodeUtils.h"
#include "FontSupport/SingleByteCodePage.h"

namespace kyv {

static_assert(sizeof(FeatureRecord) == sizeof(hb_feature_t), "feature records are hb_feature_t");
static_assert(offsetof(FeatureRecord, end) == offsetof(hb_feature_t, end), "feature layout");

namespace {

const char* const kFeatureStrings[22] = {"-liga", "-rlig", "-dlig", "-smcp", "-sups", "-subs",
                                         "-falt", "-hist", "-init", "-hlig", "-ccmp", "-locl",
                                         "-mark", "-mkmk", "-rclt", "-curs", "-kern", "-calt",
                                         "-clig", "-half", "-mset", "-abvm"};

// Nearest integer, saturated: huge spacings or runs must not overflow.
Int32 Round(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(std::nearbyint(v));
}

// Decodes one UTF-8 character at `pos`; advances pos. Malformed bytes count
// as one byte each and give U+FFFD.
UInt32 NextChar(StringRef text, UInt32& pos) {
  if (pos >= text.Size()) return 0;
  const UInt8 first = static_cast<UInt8>(text[pos]);
  if (first < 0x80) {
    ++pos;
    return first;
  }
  StringRef rest = text.SubStr(static_cast<Int32>(pos));
  UInt32 cp = 0;
  try {
    const UInt32 before = rest.Size();
    rest.PopFrontCodePoint(&cp);
    const UInt32 used = before - rest.Size();
    pos += used == 0 ? 1 : used;
    return used == 0 ? 0xFFFD : cp;
  } catch (const Common::Exception&) {
    ++pos;
    return 0xFFFD;
  }
}

// Characters a context-free run may hold: digits, the space and the
// punctuation of numbers, all of the common script, so that a run of them
// is shaped with the same (unset) script as each one alone.
constexpr char kContextFreeCandidates[] = "0123456789 .,-+%$()/:";

bool SameFeatures(const FeatureArray* a, const FeatureArray* b) {
  const size_t na = a != nullptr ? a->features.size() : 0;
  const size_t nb = b != nullptr ? b->features.size() : 0;
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i) {
    const FeatureRecord& x = a->features[i];
    const FeatureRecord& y = b->features[i];
    if (x.tag != y.tag || x.value != y.value || x.start != y.start || x.end != y.end) return false;
  }
  return true;
}

// Shapes the item [item_offset, item_offset + item_length) of `text`, the
// rest being context, with the script guessed; the segment properties go
// to `props` when given. Both the whole-run and the context-free shaping
// go through here, so that they set the buffer up alike.
void ShapeBuffer(hb_font_t* font, hb_buffer_t* buffer, const char* text, int length, unsigned item_offset,
                 int item_length, bool right_to_left, const FeatureArray* features,
                 hb_segment_properties_t* props) {
  hb_buffer_reset(buffer);
  hb_buffer_add_utf8(buffer, text, length, item_offset, item_length);
  hb_buffer_set_script(buffer, HB_SCRIPT_INVALID);
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  if (props != nullptr) hb_buffer_get_segment_properties(buffer, props);
  const bool any = features != nullptr && !features->features.empty();
  hb_shape(font, buffer, any ? reinterpret_cast<const hb_feature_t*>(features->features.data()) : nullptr,
           any ? static_cast<unsigned>(features->features.size()) : 0);
}

// Shapes `text` left to right without context as TextShaper::Shape does;
// the buffer holds the result until the next reset.
unsigned ShapeInto(hb_font_t* font, hb_buffer_t* buffer, const char* text, int length,
                   const FeatureArray* features) {
  ShapeBuffer(font, buffer, text, length, 0, length, false, features, nullptr);
  unsigned n = 0;
  hb_buffer_get_glyph_infos(buffer, &n);
  return n;
}

// Owners of HarfBuzz objects, freed on every path out.
struct SetFree {
  void operator()(hb_set_t* set) const { hb_set_destroy(set); }
};
struct PlanFree {
  void operator()(hb_shape_plan_t* plan) const { hb_shape_plan_destroy(plan); }
};
struct BlobFree {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
using SetPtr = std::unique_ptr<hb_set_t, SetFree>;
using PlanPtr = std::unique_ptr<hb_shape_plan_t, PlanFree>;
using BlobPtr = std::unique_ptr<hb_blob_t, BlobFree>;

// False for a set HarfBuzz could not make or grow: its members are no answer.
bool Whole(const SetPtr& set) { return set != nullptr && hb_set_allocation_successful(set.get()); }

// The type of each lookup of a GSUB or GPOS table, extension lookups
// taken as the type they wrap; 0 where the table cannot be read.
std::vector<UInt16> LookupTypes(hb_face_t* face, hb_tag_t tag) {
  std::vector<UInt16> types;
  const BlobPtr blob(hb_face_reference_table(face, tag));
  unsigned size = 0;
  const char* data = hb_blob_get_data(blob.get(), &size);
  auto u16 = [&](size_t at) -> UInt32 {
    return data != nullptr && at + 2 <= size ? (UInt32(UInt8(data[at])) << 8) | UInt8(data[at + 1]) : 0;
  };
  const size_t list = u16(8);
  const UInt32 count = list != 0 ? u16(list) : 0;
  const UInt32 extension = tag == HB_OT_TAG_GSUB ? 7 : 9;
  for (UInt32 i = 0; i < count; ++i) {
    const size_t lookup = list + u16(list + 2 + 2 * size_t(i));
    UInt32 type = u16(lookup);
    if (type == extension) {
      // Every subtable of an extension lookup wraps the same type.
      const UInt32 subtables = u16(lookup + 4);
      type = subtables != 0 ? u16(lookup + u16(lookup + 6) + 2) : 0;
      if (type == extension) type = 0;
    }
    types.push_back(static_cast<UInt16>(type));
  }
  return types;
}

}  // namespace

struct ShaperFont::ContextFreeTable {
  FeatureArray features;
  // Per ASCII code: the glyph (0: not context-free) and its advance.
  std::array<UInt32, 128> glyph{};
  std::array<Int32, 128> advance{};
};

namespace {

// Glyphs that the lookups these features apply read other than alone:
// false when HarfBuzz runs out of memory, the set then being no answer.
bool CollectContextGlyphs(hb_face_t* face, const hb_segment_properties_t& props, const FeatureArray* features,
                          const SetPtr& touched) {
  const bool any = features != nullptr && !features->features.empty();
  const PlanPtr plan(hb_shape_plan_create_cached(
      face, &props, any ? reinterpret_cast<const hb_feature_t*>(features->features.data()) : nullptr,
      any ? static_cast<unsigned>(features->features.size()) : 0, nullptr));
  if (plan == nullptr || plan.get() == hb_shape_plan_get_empty() || !Whole(touched)) return false;
  for (const hb_tag_t table_tag : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    const SetPtr lookups(hb_set_create());
    if (!Whole(lookups)) return false;
    hb_ot_shape_plan_collect_lookups(plan.get(), table_tag, lookups.get());
    if (!Whole(lookups)) return false;
    const std::vector<UInt16> types = LookupTypes(face, table_tag);
    const bool gsub = table_tag == HB_OT_TAG_GSUB;
    for (hb_codepoint_t index = HB_SET_VALUE_INVALID; hb_set_next(lookups.get(), &index);) {
      const UInt32 type = index < types.size() ? types[index] : 0;
      const bool alone = gsub ? (type == 1 || type == 3) : (type == 1 || type == 2);
      if (!alone)
        hb_ot_layout_lookup_collect_glyphs(face, table_tag, index, touched.get(), touched.get(), touched.get(),
                                           nullptr);
    }
  }
  return Whole(touched);
}

struct FontFree {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferFree {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// A pair of candidates, first and second character.
using CandidatePair = std::pair<char, char>;

// The candidate pairs whose shaping may differ from their two characters
// shaped alone. Pair rules and kerning move a pair by design units scaled
// to the size, so the pairs are shaped once at the face's design units,
// where no adjustment rounds away: a pair that shapes as its two
// characters there does so at every size, and only the others need
// shaping at each size. Any pair that cannot be told (a shaping that fails,
// a character not one glyph) is one of them.
std::vector<CandidatePair> PairsThatMayJoin(hb_font_t* font, const FeatureArray* features) {
  std::vector<CandidatePair> pairs;
  const unsigned upem = hb_face_get_upem(hb_font_get_face(font));
  const std::unique_ptr<hb_font_t, FontFree> units(hb_font_create_sub_font(font));
  const std::unique_ptr<hb_buffer_t, BufferFree> buffer(hb_buffer_create());
  const bool usable = units != nullptr && units.get() != hb_font_get_empty() && upem > 0 && buffer != nullptr;
  if (usable) hb_font_set_scale(units.get(), static_cast<int>(upem), static_cast<int>(upem));
  struct Alone {
    bool one = false;
    hb_codepoint_t glyph = 0;
    hb_glyph_position_t pos{};
  };
  std::array<Alone, 128> alone{};
  if (usable) {
    for (const char* c = kContextFreeCandidates; *c != '\0'; ++c) {
      const unsigned n = ShapeInto(units.get(), buffer.get(), c, 1, features);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
      Alone& a = alone[static_cast<UInt8>(*c)];
      a.one = n == 1 && count == 1 && info[0].cluster == 0;
      if (a.one) {
        a.glyph = info[0].codepoint;
        a.pos = pos[0];
      }
    }
  }
  auto same_position = [](const hb_glyph_position_t& x, const hb_glyph_position_t& y) {
    return x.x_advance == y.x_advance && x.y_advance == y.y_advance && x.x_offset == y.x_offset &&
           x.y_offset == y.y_offset;
  };
  for (const char* a = kContextFreeCandidates; *a != '\0'; ++a) {
    for (const char* b = kContextFreeCandidates; *b != '\0'; ++b) {
      const Alone& first = alone[static_cast<UInt8>(*a)];
      const Alone& second = alone[static_cast<UInt8>(*b)];
      bool same = usable && first.one && second.one;
      if (same) {
        const char pair[2] = {*a, *b};
        const unsigned n = ShapeInto(units.get(), buffer.get(), pair, 2, features);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer.get(), &count);
        same = n == 2 && count == 2 && info[0].codepoint == first.glyph && info[1].codepoint == second.glyph &&
               info[0].cluster == 0 && info[1].cluster == 1 && same_position(pos[0], first.pos) &&
               same_position(pos[1], second.pos);
      }
      if (!same) pairs.emplace_back(*a, *b);
    }
  }
  return pairs;
}

// Fills a table for one feature set: characters whose own shaping is one
// plain glyph, less those a layout rule reads with others or a pair shapes
// differently (of `pairs`, the pairs that may). False when HarfBuzz ran out
// of memory: the table, then empty, is an answer for this font only and is
// not shared.
bool FillContextFree(ShaperFont::ContextFreeTable& t, hb_font_t* font, hb_buffer_t* buffer, FT::FreeTypeFace* ft_face,
                     const FeatureArray* features, const std::vector<CandidatePair>& pairs) {
  hb_face_t* face = hb_font_get_face(font);
  // Tables that shape by state machines over whole runs: no character is
  // taken as free of context.
  if (hb_aat_layout_has_substitution(face) || hb_aat_layout_has_positioning(face) ||
      hb_aat_layout_has_tracking(face))
    return true;

  std::vector<char> candidates;
  hb_segment_properties_t props{};
  for (const char* c = kContextFreeCandidates; *c != '\0'; ++c) {
    const unsigned n = ShapeInto(font, buffer, c, 1, features);
    // All candidates are of the common script: one plan serves them all.
    hb_buffer_get_segment_properties(buffer, &props);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    if (n != 1 || info[0].codepoint == 0 || info[0].cluster != 0 || pos[0].x_offset != 0 ||
        pos[0].y_offset != 0 || pos[0].y_advance != 0)
      continue;
    const UInt8 code = static_cast<UInt8>(*c);
    t.glyph[code] = info[0].codepoint;
    t.advance[code] = pos[0].x_advance;
    candidates.push_back(*c);
  }
  if (candidates.empty()) return true;
  // Lookups that act on one glyph alone (single and alternate substitution,
  // single adjustment) keep runs free of context: the character's own
  // shaping shows them. Pair adjustment is checked pair by pair below. Any
  // other lookup these features apply that reads a glyph, as input or as
  // context, before or after substitution, takes that character out.
  const SetPtr touched(hb_set_create());
  if (!CollectContextGlyphs(face, props, features, touched)) {
    t.glyph.fill(0);
    return false;
  }
  for (char c : candidates) {
    const UInt8 code = static_cast<UInt8>(c);
    if (hb_set_has(touched.get(), t.glyph[code]) || hb_set_has(touched.get(), ft_face->GetGlyphIndex(code)))
      t.glyph[code] = 0;
  }
  // Each pair must shape as its two characters alone (the old kern table
  // and other pairwise rules outside the layout tables).
  for (const auto& [a, b] : pairs) {
    {
      const UInt8 ca = static_cast<UInt8>(a), cb = static_cast<UInt8>(b);
      if (t.glyph[ca] == 0 || t.glyph[cb] == 0) continue;
      const char pair[2] = {a, b};
      const unsigned n = ShapeInto(font, buffer, pair, 2, features);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
      const bool same = n == 2 && info[0].codepoint == t.glyph[ca] && info[1].codepoint == t.glyph[cb] &&
                        info[0].cluster == 0 && info[1].cluster == 1 && pos[0].x_advance == t.advance[ca] &&
                        pos[1].x_advance == t.advance[cb] && pos[0].x_offset == 0 && pos[1].x_offset == 0 &&
                        pos[0].y_offset == 0 && pos[1].y_offset == 0 && pos[0].y_advance == 0 &&
                        pos[1].y_advance == 0;
      if (!same) {
        t.glyph[ca] = 0;
        t.glyph[cb] = 0;
      }
    }
  }
  return true;
}

// What a context-free table depends on: the font bytes (held weakly, so
// that bytes freed and an address reused never match), the face within
// them, the character size and resolution, and the features. Faces of later
// conversions are opened over the same cached bytes.
struct SharedTableKey {
  const FontSupport::FontData* data = nullptr;
  std::weak_ptr<FontSupport::FontData> owner;
  long face_index = 0;
  Int32 width = 0;
  Int32 height = 0;
  UInt32 resolution = 0;
};

// Context-free tables of the whole process, the one used longest ago giving
// way. Its mutex is innermost: it is held only to look up or insert, never
// while a table is built.
class SharedContextFreeTables {
public:
  std::shared_ptr<const ShaperFont::ContextFreeTable> Find(const SharedTableKey& key, const FeatureArray* features) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (Entry& e : m_entries) {
      if (!Matches(e, key, features)) continue;
      e.tick = ++m_clock;
      return e.table;
    }
    return nullptr;
  }

  void Insert(const SharedTableKey& key, std::shared_ptr<const ShaperFont::ContextFreeTable> table) {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_builds;
    DropGone(m_entries);
    for (const Entry& e : m_entries)
      if (Matches(e, key, &table->features)) return;
    MakeRoom(m_entries);
    m_entries.push_back(Entry{key, std::move(table), ++m_clock});
  }

  void CountBuild() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_builds;
  }

  UInt64 Builds() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_builds;
  }

  // The pairs that may join of a face (see PairsThatMayJoin), whatever its
  // size; null when not known yet.
  std::shared_ptr<const std::vector<CandidatePair>> FindPairs(const SharedTableKey& key, const FeatureArray* features) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (PairsEntry& e : m_pairs) {
      if (!SameFace(e.key, key) || !SameFeatures(&e.features, features)) continue;
      e.tick = ++m_clock;
      return e.pairs;
    }
    return nullptr;
  }

  void InsertPairs(const SharedTableKey& key, const FeatureArray* features,
                   std::shared_ptr<const std::vector<CandidatePair>> pairs) {
    std::lock_guard<std::mutex> guard(m_lock);
    DropGone(m_pairs);
    for (const PairsEntry& e : m_pairs)
      if (SameFace(e.key, key) && SameFeatures(&e.features, features)) return;
    MakeRoom(m_pairs);
    PairsEntry entry{key, FeatureArray(), std::move(pairs), ++m_clock};
    if (features != nullptr) entry.features = *features;
    m_pairs.push_back(std::move(entry));
  }

private:
  // Entries over bytes that are gone can never match again.
  template <typename E>
  static void DropGone(std::vector<E>& entries) {
    for (size_t i = 0; i < entries.size();) {
      if (entries[i].key.owner.expired()) {
        entries[i] = std::move(entries.back());
        entries.pop_back();
      } else {
        ++i;
      }
    }
  }

  // A full store lets its least recently used entry go.
  template <typename E>
  static void MakeRoom(std::vector<E>& entries) {
    if (entries.size() < ShaperFont::kSharedContextFreeTables) return;
    size_t oldest = 0;
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].tick < entries[oldest].tick) oldest = i;
    entries[oldest] = std::move(entries.back());
    entries.pop_back();
  }

  struct PairsEntry {
    SharedTableKey key;
    FeatureArray features;
    std::shared_ptr<const std::vector<CandidatePair>> pairs;
    UInt64 tick = 0;
  };

  // The same face of the same bytes, at any size.
  static bool SameFace(const SharedTableKey& a, const SharedTableKey& b) {
    if (a.data != b.data || a.face_index != b.face_index) return false;
    const std::shared_ptr<FontSupport::FontData> alive = a.owner.lock();
    return alive != nullptr && alive.get() == b.data;
  }

  struct Entry {
    SharedTableKey key;
    std::shared_ptr<const ShaperFont::ContextFreeTable> table;
    UInt64 tick = 0;
  };

  static bool Matches(const Entry& e, const SharedTableKey& key, const FeatureArray* features) {
    if (e.key.data != key.data || e.key.face_index != key.face_index || e.key.width != key.width ||
        e.key.height != key.height || e.key.resolution != key.resolution ||
        !SameFeatures(&e.table->features, features))
      return false;
    const std::shared_ptr<FontSupport::FontData> alive = e.key.owner.lock();
    return alive != nullptr && alive.get() == key.data;
  }

  std::mutex m_lock;
  std::vector<Entry> m_entries;
  std::vector<PairsEntry> m_pairs;
  UInt64 m_clock = 0;
  UInt64 m_builds = 0;
};

SharedContextFreeTables& SharedTables() {
  // Never destroyed: faces may shape while static objects go away at exit.
  static SharedContextFreeTables* tables = new SharedContextFreeTables();
  return *tables;
}

}  // namespace

const ShaperFont::ContextFreeTable* ShaperFont::ContextFree(const FeatureArray* features) {
  for (const auto& t : m_context_free)
    if (SameFeatures(&t->features, features)) return t.get();
  // A face shaped with many feature sets keeps the first few: runs with
  // any other set take the whole-run shaping, since rebuilding a table
  // costs far more than the runs it serves.
  if (m_context_free.size() >= kContextFreeSets) return nullptr;
  SharedTableKey key;
  const std::shared_ptr<FontSupport::FontData> data = m_face->GetSharedData();
  key.owner = data;
  key.data = data.get();
  key.face_index = m_face->GetFTFace()->face_index;
  key.width = m_face->GetCharSize().first;
  key.height = m_face->GetCharSize().second;
  key.resolution = m_face->GetResolution();
  if (key.data != nullptr) {
    if (auto shared = SharedTables().Find(key, features)) {
      m_context_free.push_back(std::move(shared));
      return m_context_free.back().get();
    }
  }
  ++m_context_free_builds;
  // The pairs are found once for the face, not again at each of its sizes.
  std::shared_ptr<const std::vector<CandidatePair>> pairs;
  if (key.data != nullptr) pairs = SharedTables().FindPairs(key, features);
  if (pairs == nullptr) {
    pairs = std::make_shared<const std::vector<CandidatePair>>(PairsThatMayJoin(m_font, features));
    if (key.data != nullptr) SharedTables().InsertPairs(key, features, pairs);
  }
  // Kept only once whole: a throw part way leaves nothing half checked.
  auto table = std::make_shared<ContextFreeTable>();
  if (features != nullptr) table->features = *features;
  const bool whole = FillContextFree(*table, m_font, m_buffer, m_face, features, *pairs);
  hb_buffer_reset(m_buffer);
  if (whole && key.data != nullptr)
    SharedTables().Insert(key, table);
  else
    SharedTables().CountBuild();
  m_context_free.push_back(std::move(table));
  return m_context_free.back().get();
}

UInt64 ShaperFont::ProcessContextFreeTableBuilds() { return SharedTables().Builds(); }

bool ShaperFont::HasSubstitutionFeature(const char* tag) const {
  if (m_font == nullptr || tag == nullptr || std::strlen(tag) != 4) return false;
  hb_face_t* face = hb_font_get_face(m_font);
  const hb_tag_t wanted = HB_TAG(tag[0], tag[1], tag[2], tag[3]);
  hb_tag_t tags[64];
  unsigned int start = 0;
  // Bounded: a damaged table may claim any number of features.
  for (unsigned int round = 0; round < 64; ++round) {
    unsigned int count = 64;
    const unsigned int total = hb_ot_layout_table_get_feature_tags(face, HB_OT_TAG_GSUB, start, &count, tags);
    for (unsigned int i = 0; i < count; ++i)
      if (tags[i] == wanted) return true;
    start += count;
    if (count == 0 || start >= total) break;
  }
  return false;
}

namespace {

// HarfBuzz faces of the whole process, one per face of the same font bytes:
// a face keeps the shaping plans and the table accelerators, which depend
// on the font alone, so every size and every later conversion that opens
// the same bytes plans nothing again. A face holds its bytes; one whose
// bytes nobody else holds any more gives way, as does the one used longest
// ago beyond kSharedFaces. Its mutex is innermost.
class SharedHarfBuzzFaces {
public:
  static constexpr size_t kSharedFaces = 64;

  // A new reference to the shared face for the FreeType face, made on first
  // use, or null where it cannot be told to shape as the FreeType face's own
  // (bytes FreeType does not read in place, variable fonts).
  hb_face_t* Take(FT::FreeTypeFace* face) {
    FT_Face ft = face->GetFTFace();
    const std::shared_ptr<FontSupport::FontData> data = face->GetSharedData();
    if (ft == nullptr || data == nullptr || data->IsEmpty() || ft->stream == nullptr || ft->stream->read != nullptr ||
        FT_HAS_MULTIPLE_MASTERS(ft))
      return nullptr;
    const char* base = reinterpret_cast<const char*>(ft->stream->base);
    const char* begin = reinterpret_cast<const char*>(data->Data());
    const unsigned long size = ft->stream->size;
    // FreeType reads some formats from bytes it unpacked itself, which go
    // with its face.
    if (base == nullptr || base < begin || size > data->Capacity() ||
        static_cast<size_t>(base - begin) > data->Capacity() - size)
      return nullptr;
    const unsigned index = static_cast<unsigned>(ft->face_index);
    const unsigned upem = ft->units_per_EM;
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_entries.size();) {
      // The store's own reference is the last: nothing can open these bytes again.
      if (m_entries[i].owner.use_count() <= 1) {
        hb_face_destroy(m_entries[i].face);
        m_entries[i] = m_entries.back();
        m_entries.pop_back();
      } else {
        ++i;
      }
    }
    for (Entry& e : m_entries) {
      if (e.base != base || e.size != size || e.index != index || e.upem != upem) continue;
      const std::shared_ptr<FontSupport::FontData> alive = e.owner.lock();
      if (alive.get() != data.get()) continue;
      e.tick = ++m_clock;
      return hb_face_reference(e.face);
    }
    // The blob keeps the bytes alive for as long as HarfBuzz may read them.
    auto* hold = new std::shared_ptr<FontSupport::FontData>(data);
    hb_blob_t* blob = hb_blob_create(base, static_cast<unsigned>(size), HB_MEMORY_MODE_READONLY, hold,
                                     [](void* p) { delete static_cast<std::shared_ptr<FontSupport::FontData>*>(p); });
    hb_face_t* shared = hb_face_create(blob, index);
    hb_blob_destroy(blob);
    // As the FreeType face's own HarfBuzz face is set up.
    hb_face_set_index(shared, index);
    hb_face_set_upem(shared, upem);
    if (m_entries.size() >= kSharedFaces) {
      size_t oldest = 0;
      for (size_t i = 1; i < m_entries.size(); ++i)
        if (m_entries[i].tick < m_entries[oldest].tick) oldest = i;
      hb_face_destroy(m_entries[oldest].face);
      m_entries[oldest] = m_entries.back();
      m_entries.pop_back();
    }
    m_entries.push_back(Entry{data, base, size, index, upem, shared, ++m_clock});
    return hb_face_reference(shared);
  }

private:
  struct Entry {
    std::weak_ptr<FontSupport::FontData> owner;
    const char* base = nullptr;
    unsigned long size = 0;
    unsigned index = 0;
    unsigned upem = 0;
    hb_face_t* face = nullptr;
    UInt64 tick = 0;
  };

  std::mutex m_lock;
  std::vector<Entry> m_entries;
  UInt64 m_clock = 0;
};

SharedHarfBuzzFaces& SharedFaces() {
  // Never destroyed: faces may shape while static objects go away at exit.
  static SharedHarfBuzzFaces* faces = new SharedHarfBuzzFaces();
  return *faces;
}

// The shaping font over the shared face takes the FreeType font's size.
void FollowSize(hb_font_t* font, hb_font_t* ft_font) {
  if (font == ft_font) return;
  int x = 0, y = 0;
  hb_font_get_scale(ft_font, &x, &y);
  hb_font_set_scale(font, x, y);
  unsigned px = 0, py = 0;
  hb_font_get_ppem(ft_font, &px, &py);
  hb_font_set_ppem(font, px, py);
  hb_font_set_ptem(font, hb_font_get_ptem(ft_font));
}

}  // namespace

std::unique_ptr<ShaperFont> ShaperFont::CreateImpl(FT::FreeTypeFace* face) {
  std::unique_ptr<ShaperFont> shaper(new ShaperFont());
  shaper->m_face = face;
  shaper->m_buffer = hb_buffer_create();
  shaper->m_ft_font = hb_ft_font_create(face->GetFTFace(), nullptr);
  if (shaper->m_ft_font == nullptr || shaper->m_ft_font == hb_font_get_empty()) {
    shaper->m_ft_font = nullptr;
    throw Common::Exception("m_font", __LINE__, __FILE__, "kyv::ShaperFont::CreateImpl",
                            "Failed to Create hb_font object", 0);
  }
  shaper->m_font = shaper->m_ft_font;
  if (hb_face_t* shared = SharedFaces().Take(face)) {
    hb_font_t* font = hb_font_create(shared);
    hb_face_destroy(shared);
    if (font != nullptr && font != hb_font_get_empty()) {
      // Glyphs, advances and outlines come from the FreeType font as before;
      // the layout tables and plans from the shared face.
      hb_font_set_funcs(font, hb_font_funcs_get_empty(), nullptr, nullptr);
      hb_font_set_parent(font, shaper->m_ft_font);
      shaper->m_font = font;
      FollowSize(font, shaper->m_ft_font);
    }
  }
  return shaper;
}

void ShaperFont::SizeChanged() {
  hb_ft_font_changed(m_ft_font);
  FollowSize(m_font, m_ft_font);
  // Tables hold advances at the old size; the process's store keeps them.
  m_context_free.clear();
}

ShaperFont::~ShaperFont() {
  if (m_font != nullptr && m_font != m_ft_font) hb_font_destroy(m_font);
  if (m_ft_font != nullptr) hb_font_destroy(m_ft_font);
  if (m_buffer != nullptr) hb_buffer_destroy(m_buffer);
}

FeatureFlags& FeatureFlags::Enable(UInt32 n) {
  if (n >= 1 && n <= 22) {
    enabled |= 1u << (n - 1);
    disabled &= ~(1u << (n - 1));
  }
  return *this;
}

FeatureFlags& FeatureFlags::Disable(UInt32 n) {
  if (n >= 1 && n <= 22) {
    disabled |= 1u << (n - 1);
    enabled &= ~(1u << (n - 1));
  }
  return *this;
}

TextShaper::TextShaper() { m_glyphs.reserve(1024); }

std::shared_ptr<FeatureArray> TextShaper::GetFeatures(UInt32 enabled, UInt32 disabled) {
  auto& slot = m_features[{enabled, disabled}];
  if (slot) return slot;
  slot = std::make_shared<FeatureArray>();
  for (UInt32 n = 0; n < 22; ++n) {
    if ((enabled & (1u << n)) == 0 || (disabled & (1u << n)) != 0) continue;
    hb_feature_t f;
    if (hb_feature_from_string(kFeatureStrings[n] + 1, -1, &f)) {
      slot->features.push_back(FeatureRecord{f.tag, f.value, f.start, f.end});
    }
  }
  for (UInt32 n = 0; n < 22; ++n) {
    if ((disabled & (1u << n)) == 0) continue;
    hb_feature_t f;
    if (hb_feature_from_string(kFeatureStrings[n], -1, &f)) {
      slot->features.push_back(FeatureRecord{f.tag, f.value, f.start, f.end});
    }
  }
  return slot;
}

ShapedRun TextShaper::ShapeBytes(StringRef text, FT::FreeTypeFace* face, double scale, Int32 x_offset,
                                 Int32 y_offset, Int32 spacing) {
  ShapedRun run;
  run.text = text;
  double pen = 0;
  for (UInt32 i = 0; i < text.Size(); ++i) {
    const UInt8 byte = static_cast<UInt8>(text[i]);
    const UInt32 gid = face->GetGlyphIndex(byte);
    const double advance = face->GetGlyphAdvance(gid) * m_xScale;
    ShapedGlyph g;
    g.x = x_offset + Round(pen * scale);
    g.y = y_offset;
    g.glyph = static_cast<Int32>(gid);
    g.advance = Round(advance * scale + spacing);
    g.character = byte;
    g.count = 1;
    m_glyphs.push_back(g);
    pen += advance + spacing;
  }
  run.glyphs = m_glyphs.empty() ? nullptr : m_glyphs.data();
  run.count = static_cast<UInt32>(m_glyphs.size());
  run.direction = 'L';
  return run;
}

bool TextShaper::ShapeContextFree(StringRef text, ShaperFont* font, double scale, Int32 x_offset,
                                  Int32 y_offset, Int32 spacing, Int32 line_step, const FeatureArray* features,
                                  ShapedRun& run) {
  for (UInt32 i = 0; i < text.Size(); ++i) {
    const UInt8 c = static_cast<UInt8>(text[i]);
    if (c >= 0x80 || std::strchr(kContextFreeCandidates, c) == nullptr || c == 0) return false;
  }
  const ShaperFont::ContextFreeTable* table = font->ContextFree(features);
  if (table == nullptr) return false;
  for (UInt32 i = 0; i < text.Size(); ++i)
    if (table->glyph[static_cast<UInt8>(text[i])] == 0) return false;
  // The records Shape makes from HarfBuzz's output when each character is
  // its own glyph and cluster.
  double pen_x = 0, pen_y = 0;
  for (UInt32 i = 0; i < text.Size(); ++i) {
    const UInt8 c = static_cast<UInt8>(text[i]);
    const double advance = table->advance[c] * scale * m_xScale + spacing;
    ShapedGlyph rec;
    rec.x = Round(pen_x) + x_offset;
    rec.y = Round(pen_y) + y_offset;
    rec.glyph = static_cast<Int32>(table->glyph[c]);
    rec.count = 1;
    rec.character = c;
    rec.advance = Round(advance);
    m_glyphs.push_back(rec);
    pen_x += advance;
    pen_y += line_step;
  }
  run.text = text;
  run.glyphs = m_glyphs.data();
  run.count = static_cast<UInt32>(m_glyphs.size());
  run.script = 0;
  run.direction = 'N';
  ++m_contextFreeRunCount;
  return true;
}

ShapedRun TextShaper::Shape(StringRef text, ShaperFont* font, double scale, Int32 x_offset,
                            Int32 y_offset, Int32 spacing, Int32 line_step,
                            const FeatureArray* features, bool right_to_left) {
  m_glyphs.clear();
  ShapedRun empty;
  empty.text = text;
  if (text.IsEmpty() || font == nullptr) return empty;
  FT::FreeTypeFace* face = font->GetFace();

  if (m_contextFreeRuns && m_context.IsEmpty() && !right_to_left && !face->HasSymbolCharmap() &&
      face->GetSymbolBase() == 0) {
    ShapedRun run;
    if (ShapeContextFree(text, font, scale, x_offset, y_offset, spacing, line_step, features, run)) return run;
  }

  const UInt8 first = static_cast<UInt8>(text[0]);
  if (face->HasSymbolCharmap() && first >= 1 && first <= 127) {
    return ShapeBytes(text, face, scale, x_offset, y_offset, spacing);
  }

  const UInt32 base = face->GetSymbolBase();
  bool mapped = false;
  bool box_font = false;
  if (base != 0 && base != 0xF000) {
    if (text.Data() != m_convertedText.data() || text.Size() != m_convertedText.size()) {
      m_convertedText.assign(text.Data(), text.Size());
    }
    if (face->HasSymbolMap()) {
      // Codes reach the map's targets through the face's own mapping.
      std::string converted;
      UInt32 pos = 0;
      while (pos < m_convertedText.size()) {
        const UInt32 cp = NextChar(StringRef(m_convertedText), pos);
        char buf[8];
        StringRef s = Uni::CodePoint_to_UTF8(face->MapSymbolCode(cp), buf);
        converted.append(s.Data(), s.Size());
      }
      m_convertedText.swap(converted);
      mapped = true;
    } else {
      FontSupport::ToSymbolPUA(m_convertedText, 0xF000);
    }
    text = StringRef(m_convertedText);
    box_font = face->IsBoxFont();
  }

  hb_buffer_t* buffer = font->GetBuffer();
  UInt32 text_start = 0;
  hb_segment_properties_t props;
  if (m_context.IsEmpty()) {
    ShapeBuffer(font->GetFont(), buffer, text.Data(), static_cast<int>(text.Size()), 0,
                static_cast<int>(text.Size()), right_to_left, features, &props);
  } else {
    const Int64 offset = text.Data() - m_context.Data();
    if (offset < 0 || offset > static_cast<Int64>(m_context.Size())) return empty;
    UInt32 length = text.Size();
    if (offset + length > m_context.Size()) length = m_context.Size() - static_cast<UInt32>(offset);
    text_start = static_cast<UInt32>(offset);
    ShapeBuffer(font->GetFont(), buffer, m_context.Data(), static_cast<int>(m_context.Size()),
                static_cast<unsigned>(offset), static_cast<int>(length), right_to_left, features, &props);
    text = StringRef(text.Data(), length);
  }

  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  ShapedRun run;
  run.text = text;
  if (n == 0) {
    hb_buffer_reset(buffer);
    return run;
  }

  // Cluster map: per glyph, (cluster start in the run, byte count) for the
  // first glyph of each group of equal clusters, 0 count for the others.
  struct Group {
    unsigned first;
    UInt32 cluster;
  };
  std::vector<Group> groups;
  for (unsigned i = 0; i < n; ++i) {
    const UInt32 c = info[i].cluster >= text_start ? info[i].cluster - text_start : 0;
    if (i == 0 || info[i].cluster != info[i - 1].cluster) groups.push_back(Group{i, c});
  }
  std::vector<std::pair<UInt32, Int32>> map(n, {0, 0});
  const size_t g_count = groups.size();
  for (size_t k = 0; k < g_count; ++k) {
    const size_t logical = right_to_left ? g_count - 1 - k : k;
    const Group& g = groups[logical];
    const UInt32 start = k == 0 ? 0 : g.cluster;
    UInt32 next = text.Size();
    if (k + 1 < g_count) next = groups[right_to_left ? g_count - 2 - k : k + 1].cluster;
    if (next > text.Size()) next = text.Size();
    map[g.first] = {start, next > start ? static_cast<Int32>(next - start) : 0};
  }

  auto transform = [&](UInt32 c) {
    if (c == 0xA0) c = 0x20;
    if (base != 0 && !mapped) c = FontSupport::MapToSymbolBase(c, base);
    if (box_font) c = FontSupport::SymbolPUAToUnicode(c);
    if (right_to_left) {
      const UInt32 m = Uni::GetMirroredChar(c);
      if (m != 0) c = m;
    }
    return c;
  };

  double pen_x = 0, pen_y = 0;
  UInt32 cursor = 0;
  UInt32 pending_end = 0;
  bool pending = false;
  size_t cluster_first = 0;
  for (unsigned i = 0; i < n; ++i) {
    const Int32 count = map[i].second;
    if (info[i].codepoint == 0 && pos[i].x_advance == 0 && count == 0 && !pending) continue;
    double advance = pos[i].x_advance * scale * m_xScale + spacing;
    ShapedGlyph rec;
    rec.x = Round(pen_x + pos[i].x_offset * scale * m_xScale) + x_offset;
    rec.y = Round(pen_y - pos[i].y_offset * scale) + y_offset;
    rec.glyph = static_cast<Int32>(info[i].codepoint);
    rec.count = count;
    if (count != 0) {
      cursor = map[i].first;
      pending_end = cursor + static_cast<UInt32>(count);
      pending = true;
      cluster_first = m_glyphs.size();
    }
    if (pending && cursor < pending_end) {
      rec.character = transform(NextChar(text, cursor));
      if (rec.glyph == 0 && rec.count == 0) advance = 0;
    }
    rec.advance = Round(advance);
    m_glyphs.push_back(rec);
    const bool last = i + 1 == n;
    if (pending && (last || map[i + 1].second != 0)) {
      while (cursor < pending_end) {
        ShapedGlyph extra;
        extra.x = rec.x;
        extra.y = rec.y;
        extra.glyph = -1;
        extra.character = transform(NextChar(text, cursor));
        m_glyphs.push_back(extra);
      }
    }
    if (pending && cursor >= pending_end) {
      pending = false;
      const size_t records = m_glyphs.size() - cluster_first;
      if (right_to_left && records > 1) {
        for (size_t a = cluster_first, b = m_glyphs.size() - 1; a < b; ++a, --b) {
          std::swap(m_glyphs[a].character, m_glyphs[b].character);
        }
      }
      if (m_countRecords) m_glyphs[cluster_first].count = static_cast<Int32>(records);
    }
    pen_x += advance;
    pen_y += pos[i].y_advance * scale + line_step;
  }
  hb_buffer_reset(buffer);
  run.glyphs = m_glyphs.empty() ? nullptr : m_glyphs.data();
  run.count = static_cast<UInt32>(m_glyphs.size());
  run.script = props.script == HB_SCRIPT_INVALID ? 0 : static_cast<UInt32>(props.script);
  run.direction = run.script == 0 ? 'N' : (props.direction == HB_DIRECTION_RTL ? 'L' : 'R');
  return run;
}

}  // namespace kyv
