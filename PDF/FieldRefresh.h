#pragma once
// Field appearances the library draws itself: the text and choice widgets
// (single-line, multi-line, comb, password, combo and list boxes) laid out
// inside the /Tx block of their appearance, the native number formatter of
// Format actions, and the document-wide refreshes of fields and
// annotations.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/UString.h"
#include "PDF/Font.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class ElementWriterImpl;
class Field;
class RefreshAppearanceOptions;

// ---- Format actions ----

// Rewrites `value` by the field's Format action when that is a call of
// AFNumber_Format; every other script, and every failure, leaves it.
void JsFormatText(const Field& field, UString& value);
// The number formatter (six arguments; any other count changes nothing).
// Throws std::invalid_argument for arguments that are no numbers or out of
// range.
void AFNumber_Format(UString& value, const UString args[], int count);
UString JsUnescapeString(const UString& script);
// The argument count of a complete call, -1 otherwise.
int JsParseFunctionCall(const UString& text, UString& name, UString args[], int max);

// ---- Appearance pieces ----

// The /DA with its font operators removed, padded with one space at each
// end (empty stays empty).
void RemoveFontOperators(std::string& da);
// Type, Subtype, FormType, BBox and Matrix of a widget appearance of
// `width` x `height` by the widget's /MK /R.
void SetFormXObjectGeometry(SDF::Obj* stream, double width, double height, SDF::Obj* widget);
// The widget's background and border in its own box (origin 0, width and
// height exchanged for quarter turns), as content text.
std::string WidgetBackgroundAndBorder(SDF::Obj* widget, const RefreshAppearanceOptions* options);

// A font the appearance text is written in, with what measuring and
// encoding need.
class FieldTextFont {
public:
  // The field's DA font when it can show `text` and lives in `doc`, else
  // the standard font `fallback` of `doc` when that can, else a font made
  // for the text (Identity-H, two-byte codes) asked for by `fallback`.
  static FieldTextFont Choose(SDF::Obj* da_font, const UString& text, SDF::SDFDoc* doc,
                              const char* fallback = "Helvetica");
  // A standard font of `doc` by its name (Helvetica, ZapfDingbats...).
  static FieldTextFont Standard(SDF::SDFDoc* doc, const char* base_font);

  SDF::Obj* GetDict() const noexcept { return mp_dict; }
  // Width at size 1.
  double Width(const UString& text) const;
  // The text's codes as a PDF string literal.
  std::string Literal(const UString& text) const;
  // The text's codes as bytes (two per unit for Identity fonts); line ends
  // are left out, units the font lacks become its '?'.
  std::string Codes(const UString& text) const;
  // |descent| per unit of size.
  double Descent() const noexcept { return m_descent; }
  bool CanShow(const UString& text) const;
  // How many times a font's codes and widths have been read in this process
  // (standard fonts are read once and shared by every document).
  static UInt64 ReadCount() noexcept;

private:
  friend class FieldFontScope;
  void Load(SDF::Obj* dict);
  // `dict` read, or taken from the thread's FieldFontScope when it has it.
  static FieldTextFont Read(SDF::Obj* dict);
  SDF::Obj* mp_dict = nullptr;
  bool m_two_byte = false;
  Font m_font;
  // Standard fonts: widths by code, shared; measuring then needs no Font.
  std::shared_ptr<const std::vector<double>> m_widths;
  // The code of a UTF-16 unit, -1 when the font has none.
  Int32 CodeOf(char16_t unit) const;
  // Simple fonts: the units their codes stand for (a small sorted table).
  std::vector<std::pair<char16_t, UInt8>> m_codes;
  double m_descent = 0.2;
};

// While one lives on a thread, each font of `doc` that field appearances are
// written in is read once, however many appearances use it, and stays open
// until the scope ends (appearances are made in a scratch document each, and
// the document's own cache may let a font go between two fields). The
// annotation pass of page drawing holds one. An inner scope leaves the outer
// one in charge.
class FieldFontScope {
public:
  explicit FieldFontScope(SDF::SDFDoc* doc);
  ~FieldFontScope();
  FieldFontScope(const FieldFontScope&) = delete;
  FieldFontScope& operator=(const FieldFontScope&) = delete;

private:
  friend class FieldTextFont;
  SDF::SDFDoc* mp_doc;
  bool m_active;
  std::map<const SDF::Obj*, FieldTextFont> m_fonts;
};

// A run of text of the other direction being gathered into a line: `s` and
// `r` are the parts before and after the run's insertion point.
struct TextRunJoin {
  bool open = false;
  std::u16string s, r;
};
// True when the first strong character of `text` is right-to-left.
bool IsRightToLeftText(const std::u16string& text);
// Adds `piece` to `line`, which is built in visual order. In a
// left-to-right line a right-to-left piece goes in front of the run of
// such pieces it continues, anything else at the end; in a right-to-left
// line a piece with a Latin letter goes at the end of its run, a piece
// starting a new line at the end, anything else in front of the line.
std::u16string JoinRunText(const std::u16string& line, const std::u16string& piece, bool rtl_line,
                           TextRunJoin& run);

// The word-wrapped lines of `text` at size 1 in `font` within `width` (text
// space at the size the caller scales by): each line's text; at most
// `max_lines`.
std::vector<UString> WrapTextLines(const UString& text, const FieldTextFont& font, double size,
                                   double width, int max_lines);

// The content between BT and ET of a text or choice widget (`rotation` its
// quarter turn); the font is registered with `writer`.
std::string GenerateTextFieldContent(SDF::Obj* widget, const Rect& rect, int rotation,
                                     SDF::SDFDoc* target_doc, ElementWriterImpl& writer);
// The widget's normal appearance of a text or choice field.
void RefreshTextFieldAppearance(SDF::Obj* widget, RefreshAppearanceOptions& options);
// Brings a check box's or radio button's /AS in line with its value.
void UpdateCheckState(SDF::Obj* widget, const RefreshAppearanceOptions& options);
// The per-field step of the form refresh: a kid's own value moves to its
// parent, then the widget's appearance is refreshed.
void RefreshFieldWidgetAppearance(const Field& field);

// The appearances of every text and choice widget of the field. Throws
// FieldTypeException ("Required field attribute (/FT) not found") for a
// field without /FT.
void RefreshFieldAppearance(const Field& field);
class ValueChangeRecord;
// After a value change: the changed fields other than buttons lose their
// appearances and the custom data that made them stale, and get new ones.
void RefreshChangedFieldAppearances(const ValueChangeRecord& record);

// ---- Document-wide ----

// Every annotation of every page, last first; with `options` null only the
// annotations without a normal appearance.
void IMPL_KYV_PDFDocRefreshAnnotAppearances(SDF::SDFDoc* doc, RefreshAppearanceOptions* options);
// Every leaf of the field tree; fields of one name merge into the first.
void IMPL_KYV_PDFDocRefreshFieldAppearances(SDF::SDFDoc* doc);
// When the form asks for NeedAppearances: the fields are refreshed and the
// flag is cleared (in memory); one retry after loading every page.
void RefreshNeedAppearances(SDF::SDFDoc* doc);
// Asked before the security handler is initialised: the form check then
// draws only the widgets without a normal appearance and leaves the other
// appearances, the field tree and NeedAppearances as the file has them, so
// that saving a document whose fields were not changed writes its form as
// read.
void KeepFieldAppearancesAtUnlock(SDF::SDFDoc* doc);

}  // namespace PDF
}  // namespace kyv
