#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/FreeTypeFace.h"

struct hb_font_t;
struct hb_buffer_t;

namespace kyv {

struct FeatureArray;

// The HarfBuzz font and buffer bound to one face; a face owns at most one,
// created on demand and told when the face's size changes.
class ShaperFont {
public:
  // Throws the common exception when HarfBuzz cannot create the font.
  static std::unique_ptr<ShaperFont> CreateImpl(FT::FreeTypeFace* face);
  ~ShaperFont();
  ShaperFont(const ShaperFont&) = delete;
  ShaperFont& operator=(const ShaperFont&) = delete;

  hb_font_t* GetFont() const { return m_font; }
  // Takes the face's new size. The HarfBuzz face, and the shaping plans it
  // keeps, stay: a font made anew for each size planned every run again.
  void SizeChanged();
  // Whether the font shapes over the HarfBuzz face the process shares among
  // all faces opened over the same font bytes (diagnostics and tests).
  bool SharesFace() const { return m_font != m_ft_font; }
  hb_buffer_t* GetBuffer() const { return m_buffer; }
  FT::FreeTypeFace* GetFace() const { return m_face; }
  // Whether the face's substitution table has the feature (a four-letter
  // tag such as "smcp") for some script.
  bool HasSubstitutionFeature(const char* tag) const;

  // Characters that shape the same alone as next to each other (no
  // ligature, kerning or contextual rule takes them in), with their glyphs
  // and advances, for one set of features; made on first use. Null once
  // tables for kContextFreeSets other sets are kept. A table depends only
  // on the font data, face, size and features: the process keeps the
  // kSharedContextFreeTables used most recently, so that the faces a later
  // conversion opens over the same cached data take them without a build.
  struct ContextFreeTable;
  const ContextFreeTable* ContextFree(const FeatureArray* features);
  static constexpr size_t kContextFreeSets = 8;
  static constexpr size_t kSharedContextFreeTables = 256;
  // How many tables this font made (diagnostics and tests).
  UInt64 ContextFreeTableBuilds() const { return m_context_free_builds; }
  // How many tables the whole process made (diagnostics and tests).
  static UInt64 ProcessContextFreeTableBuilds();

private:
  ShaperFont() = default;
  // The font that shapes; over the shared face when there is one, taking
  // glyphs and advances from m_ft_font, else m_ft_font itself.
  hb_font_t* m_font = nullptr;
  // The font bound to the FreeType face: glyphs, advances and the size.
  hb_font_t* m_ft_font = nullptr;
  hb_buffer_t* m_buffer = nullptr;
  FT::FreeTypeFace* m_face = nullptr;
  std::vector<std::shared_ptr<const ContextFreeTable>> m_context_free;
  UInt64 m_context_free_builds = 0;
};

// OpenType feature switches: feature n (1..22) is bit n-1 of either mask.
// 1 liga 2 rlig 3 dlig 4 smcp 5 sups 6 subs 7 falt 8 hist 9 init 10 hlig
// 11 ccmp 12 locl 13 mark 14 mkmk 15 rclt 16 curs 17 kern 18 calt 19 clig
// 20 half 21 mset 22 abvm.
struct FeatureFlags {
  UInt32 enabled = 0;
  UInt32 disabled = 0;
  FeatureFlags& Enable(UInt32 n);
  FeatureFlags& Disable(UInt32 n);
  FeatureFlags& Set(UInt32 n, bool on) { return on ? Enable(n) : Disable(n); }
};

// HarfBuzz feature records (the layout of hb_feature_t).
struct FeatureRecord {
  UInt32 tag;
  UInt32 value;
  unsigned int start;
  unsigned int end;
};

struct FeatureArray {
  std::vector<FeatureRecord> features;
};

struct ShapedRun {
  StringRef text;
  const ShapedGlyph* glyphs = nullptr;
  UInt32 count = 0;
  UInt32 script = 0;      // HarfBuzz script tag, 0 when none was found
  char direction = 'L';
  UInt8 assembled = 0;
};

// Shapes runs of UTF-8 text set in one face into positioned glyphs with
// HarfBuzz; each record also tells which characters it stands for. One
// thread at a time; the records live until the next call.
class TextShaper {
public:
  TextShaper();

  std::shared_ptr<FeatureArray> GetFeatures(UInt32 enabled, UInt32 disabled);
  ShapedRun Shape(StringRef text, ShaperFont* font, double scale, Int32 x_offset, Int32 y_offset,
                  Int32 spacing, Int32 line_step, const FeatureArray* features, bool right_to_left);

  StringRef m_context;
  bool m_countRecords = false;
  // Widens (or narrows) the glyphs' advances and x offsets by this factor;
  // the spacing is added unscaled, as a character scale leaves it.
  double m_xScale = 1.0;
  // Runs of digits, spaces and common punctuation that the font shapes
  // without context are put together from each character's own shaping,
  // which gives the same glyphs and positions at a fraction of the cost.
  bool m_contextFreeRuns = true;
  // How many runs were put together so.
  UInt64 ContextFreeRunCount() const { return m_contextFreeRunCount; }

private:
  bool ShapeContextFree(StringRef text, ShaperFont* font, double scale, Int32 x_offset, Int32 y_offset,
                        Int32 spacing, Int32 line_step, const FeatureArray* features, ShapedRun& run);

  ShapedRun ShapeBytes(StringRef text, FT::FreeTypeFace* face, double scale, Int32 x_offset,
                       Int32 y_offset, Int32 spacing);

  std::vector<ShapedGlyph> m_glyphs;
  std::string m_convertedText;
  UInt64 m_contextFreeRunCount = 0;
  std::map<std::pair<UInt32, UInt32>, std::shared_ptr<FeatureArray>> m_features;
};

}  // namespace kyv
