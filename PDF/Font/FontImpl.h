#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Types.h"
#include "FontSupport/FreeTypeFace.h"
#include "SDF/SharedResource.h"

namespace kyv {
class UString;
namespace FontSupport {
class FontDescription;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class CMap;

// Font kinds, the values of GetType.
enum FontKind : Int32 {
  kFontType1 = 0,
  kFontTrueType = 1,
  kFontMMType1 = 2,
  kFontType3 = 3,
  kFontType0 = 4,
  kFontCIDType0 = 5,
  kFontCIDType2 = 6,
};

// The standard fonts by index in gl_builtin_fonts; 14 is none.
constexpr Int32 kNoStandardFont = 14;

namespace Fnt {
// The kind of a font dictionary by its Subtype: "OpenType" is TrueType and
// any unknown name (or a missing Subtype) is Type 1.
Int32 GetFontType(SDF::Obj* dict);
// The standard font a BaseFont name stands for, aliases (Arial, TimesNewRoman,
// CourierNew, "Helvetica,Bold", ...) and subset prefixes included; 14 when the
// name names none.
Int32 FindStandardFont(const char* base_font);
// The standard font for descriptor flags and a font name's style words.
Int32 StandardFontForFlags(UInt32 flags, const char* base_font);
}  // namespace Fnt

// The decoded program of a standard font, decoded once for the process and
// shared by every face opened on it, in every document; null when the
// resources cannot be read.
std::shared_ptr<FontSupport::FontData> GetStandardFontProgram(Int32 index);

// Standard font faces (and faces of embedded programs) opened once for the
// fonts of throwaway documents made and drawn on one thread: annotation
// appearances are drawn from a scratch document each, and each font there
// would open and parse its program again. Only fonts of a document lent to with a Loan, on the Loan's
// thread and while it lives, take their standard substitute from here, so a
// face is never used by two threads; the faces' glyph outlines are shared
// too. Loans nest; the inner one holds until it goes.
class StandardFaceShare {
public:
  StandardFaceShare();
  ~StandardFaceShare();
  StandardFaceShare(const StandardFaceShare&) = delete;
  StandardFaceShare& operator=(const StandardFaceShare&) = delete;

  class Loan {
  public:
    Loan(StandardFaceShare& share, SDF::SDFDoc* doc);
    ~Loan();
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;

  private:
    StandardFaceShare* mp_outer_share;
    SDF::SDFDoc* mp_outer_doc;
  };

  // The face of standard font `index` for a font of `doc`: shared when a Loan
  // on this thread covers `doc`, else null (the caller opens its own).
  static std::shared_ptr<FT::FreeTypeFace> Find(SDF::SDFDoc* doc, Int32 index,
                                                const std::shared_ptr<FontSupport::FontData>& program);
  // How many faces of standard programs fonts have opened in this process.
  static UInt64 OpenCount() noexcept;

  // The face of an embedded program for a font of `doc`, shared in the same
  // way: the copies of one font in each scratch document (and any other font
  // carrying the same bytes) open the program once. Null without a Loan
  // covering `doc` on this thread, or when the share already holds
  // kMostEmbedded programs (the caller opens its own).
  static std::shared_ptr<FT::FreeTypeFace> FindEmbedded(SDF::SDFDoc* doc,
                                                        const std::shared_ptr<FontSupport::FontData>& program);
  // How many faces of embedded programs fonts have opened in this process.
  static UInt64 EmbeddedOpenCount() noexcept;
  static void CountEmbeddedOpen() noexcept;
  static constexpr size_t kMostEmbedded = 32;

private:
  std::shared_ptr<FT::FreeTypeFace> m_faces[14];
  struct Embedded {
    std::shared_ptr<FontSupport::FontData> program;
    std::shared_ptr<FT::FreeTypeFace> face;
  };
  std::vector<Embedded> m_embedded;
};

// One font dictionary's implementation, shared by all handles of the
// dictionary within its document. Faces open lazily, once, under the font's
// mutex: the embedded program when there is one that FreeType accepts, else
// the standard font that best stands in for the font (with the reason kept
// in GetLoadError). Glyph outlines come in the face's font units (y up) and
// are cached per font by code.
class FontImpl : public SDF::SharedResource {
public:
  explicit FontImpl(SDF::Obj* dict);
  ~FontImpl() override;

  SDF::Obj* GetSDFObj() const override { return mp_font_dict; }
  SDF::SDFDoc* GetDoc() const override { return mp_doc; }

  virtual Int32 GetType() const = 0;
  virtual bool IsSimple() const { return false; }
  SDF::Obj* GetDescriptor() const { return mp_font_descriptor; }
  // The BaseFont name; empty without one.
  virtual std::string GetName() const;
  UInt32 GetFlags() const { return m_flags; }
  bool IsFixedWidth() const { return (m_flags & 1) != 0; }
  bool IsSerif() const { return (m_flags & 2) != 0; }
  bool IsSymbolic() const { return (m_flags & 4) != 0 && (m_flags & 32) == 0; }
  bool IsItalic() const { return (m_flags & 64) != 0; }
  bool IsForceBold() const { return (m_flags & (1u << 18)) != 0; }
  virtual bool IsHorizontalMode() const { return true; }

  // The advance of a code in 1/1000 of text space.
  virtual double GetWidth(UInt32 code) = 0;
  virtual double GetMissingWidth() const { return m_missing_width; }
  double GetAscent() const { return m_ascent; }
  double GetDescent() const { return m_descent; }
  const std::array<double, 4>& GetBBox() const { return m_bbox; }

  // True when the font's own program draws its glyphs (after the first glyph
  // request, false for a program FreeType refused).
  virtual bool IsEmbedded();
  // The reason the embedded program is not used; empty when it is, or when
  // there is none.
  virtual const std::string& GetLoadError();
  // The face glyphs come from (embedded or substitute); null when none.
  virtual FT::FreeTypeFace* GetActiveFace();
  // The standard font drawing the text; 14 when the embedded program does.
  Int32 GetSubstituteFont();
  // What draws the text of a font without a usable program, for reports:
  // the configured file, standard font or installed face; empty when the
  // font's own program draws, or when the font is a standard font by name
  // and its standard face draws it.
  virtual std::string GetSubstituteName();

  // The descriptor of what draws a font without a usable program: the
  // font's own when it gives a /FontBBox; otherwise that descriptor (made
  // and put under /FontDescriptor when missing) filled from the substitute,
  // the standard font's metrics or the installed or configured face. A font
  // drawn by its own program, or without any face, gives its descriptor as
  // it is (null without one).
  virtual SDF::Obj* InitSubstFontDescriptor();

  // The glyph index of a code in the active face; false (index 0) without one.
  virtual bool GetGlyphIndex(UInt32 code, UInt32& index);
  virtual UInt16 GetUnitsPerEm();
  // The glyph outline of a code in the active face's font units; null when
  // the font has no face (Type 3, no usable program).
  virtual const FT::GlyphOutline* GetGlyphOutline(UInt32 code);

  // At most capacity code points of the code's text; returns the count.
  virtual UInt32 MapToUnicode(UInt32 code, UInt32* out, UInt32 capacity) = 0;
  // Appends [first, last] ranges holding every code MapToUnicode gives text
  // for (they may hold codes without text too, and overlap); false when the
  // font's text source cannot be listed, so that any code may have text.
  virtual bool AppendTextCodeRanges(std::vector<std::pair<UInt32, UInt32>>&) { return false; }
  // Reads one code from a string; returns the bytes used (1 for simple fonts).
  virtual UInt32 NextCode(const UChar* data, size_t size, UInt32& code) const;
  virtual Int32 GetStandardType1FontType() const { return kNoStandardFont; }

  std::recursive_mutex& GetFontMutex() { return m_mutex; }

  // Text about to be drawn; fonts drawn through a substitute chosen for a
  // description make the substitute cover it.
  virtual void PrepareToRenderText(const UString&) {}
  // Records the description that chooses the substitute, in the font
  // dictionary under "__kyvSubst" (read back when the font is made again).
  virtual void SetSubstDescription(const FontSupport::FontDescription& desc);

  // Builds the implementation for a font dictionary by its kind.
  static std::unique_ptr<FontImpl> CreateImplByType(SDF::Obj* dict, Int32 depth = 0);

protected:
  // Opens m_face; called once under m_mutex.
  void EnsureFace();
  // Opens the embedded program into m_face; false (with m_load_error) when
  // there is none or FreeType refuses it.
  virtual bool LoadFont();
  // The substitute for a missing or damaged program: a font file
  // configured for the name, the standard font for text in the standard
  // Latin repertoire, else the installed face that covers the text.
  virtual void InitSubstFont();
  // The standard font face by name or, failing that, by flags.
  void InitStandardSubstitute();
  // A font file configured for `name`; false when none is, or it cannot be
  // opened.
  bool InitConfiguredSubstitute(const std::string& name);
  // The code points the substitute must cover (simple fonts: those of the
  // glyph names of the codes the font uses).
  virtual std::vector<UInt32> GetSubstituteCodePoints() { return {}; }
  // Called once after a face is opened (cmap choice and the like).
  virtual void OnFaceOpened() {}
  // The glyph of a code in the active face, under m_mutex with the face open.
  virtual bool LookupGlyph(UInt32 code, UInt32& index) = 0;
  const CMap* GetToUnicode();

  std::recursive_mutex m_mutex;
  SDF::Obj* mp_font_dict;
  SDF::SDFDoc* mp_doc;
  SDF::Obj* mp_font_descriptor = nullptr;
  UInt32 m_flags = 0;
  bool m_embedded = false;
  double m_missing_width = 0;
  double m_ascent = 950;
  double m_descent = -350;
  std::array<double, 4> m_bbox{};

  bool m_face_tried = false;
  // Faces point at their library: it goes after them, even when library
  // termination has already let go of it.
  std::shared_ptr<FT::FreeTypeLibrary> m_library;
  std::shared_ptr<FT::FreeTypeFace> m_face;
  // Faces replaced after their outlines were handed out: glyph caches key
  // coverage by outline address, which must not be reused while the font
  // lives, and readers without the lock may still hold an outline.
  std::vector<std::shared_ptr<FT::FreeTypeFace>> m_retired_faces;
  Int32 m_subst_font = kNoStandardFont;
  std::string m_subst_name;
  std::string m_load_error;
  bool m_program_is_cff = false;

  bool m_to_unicode_loaded = false;
  std::shared_ptr<const CMap> mp_to_unicode;

  std::unordered_map<UInt32, const FT::GlyphOutline*> m_outlines;
  // The outlines of codes below 256 once found, read without the lock:
  // text asks for one per glyph drawn. Made with the first outline found
  // (under the lock), and cleared with m_outlines.
  static constexpr UInt32 kQuickCodes = 256;
  using QuickOutline = std::atomic<const FT::GlyphOutline*>;
  std::unique_ptr<QuickOutline[]> m_quick_storage;
  std::atomic<QuickOutline*> m_quick_outlines{nullptr};
  void ForgetOutlines();
};

}  // namespace PDF
}  // namespace kyv
