#pragma once
// The form-field handle: one dictionary of the field tree (a widget, a field
// merged with its widget, or a field node), read through the parent chain
// for the attributes a field may inherit and written on the nearest named
// node. Also the helpers that move between widgets and fields, turn values
// into display text, match choice options and compare values, and the
// record of what a value change touched.
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/Rect.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "SDF/FieldTree.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class Annot;

// Thrown when a field's type is asked of a field without /FT.
class FieldTypeException : public Common::Exception {
public:
  FieldTypeException(const char* condition, Int32 line, const char* file, const char* function,
                     const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  explicit FieldTypeException(const Common::Exception& other) : Exception(other) {}
  FieldTypeException(const FieldTypeException&) = default;
  const char* GetTypeName() const override { return "FieldTypeException"; }
};

class Field;

// What a value change touched: rectangles and annotations with their page
// numbers (filled only by change collectors), the fields whose value
// changed, in order, and the page the scripts asked to show (-1 for none).
class ValueChangeRecord {
public:
  ValueChangeRecord();
  explicit ValueChangeRecord(const std::vector<Field>& fields);
  ValueChangeRecord(const ValueChangeRecord&);
  ValueChangeRecord& operator=(const ValueChangeRecord&);
  ~ValueChangeRecord();

  void AddRect(const Rect& rect) { m_rects.push_back(rect); }
  // Records the annotation with the number of the page its /P names (0
  // when it names none of the document's pages).
  void AddAnnot(SDF::Obj* annot);
  void AddField(const Field& field);

  const std::vector<Rect>& GetRects() const noexcept { return m_rects; }
  const std::vector<std::pair<SDF::Obj*, Int32>>& GetAnnots() const noexcept { return m_annots; }
  const std::vector<Field>& GetFields() const noexcept { return m_fields; }
  bool HasFields() const noexcept { return !m_fields.empty(); }
  Int32 GetPageRequest() const noexcept { return m_page; }
  void SetPageRequest(Int32 page) noexcept { m_page = page; }

private:
  std::vector<Rect> m_rects;
  std::vector<std::pair<SDF::Obj*, Int32>> m_annots;
  std::vector<Field> m_fields;
  Int32 m_page = -1;
};
// The names other parts of the library give the same record.
using FieldChangeRecord = ValueChangeRecord;
using FieldUpdateList = ValueChangeRecord;

class Field {
public:
  enum Type : int {
    e_button = 0,
    e_check = 1,
    e_radio = 2,
    e_text = 3,
    e_choice = 4,
    e_signature = 5,
    e_null = 6,
  };
  // Indexes of the flag table (GetFlag, SetFlag).
  enum Flag : int {
    e_read_only = 0,
    e_required,
    e_no_export,
    e_pushbutton_flag,
    e_radio_flag,
    e_toggle_to_off,
    e_radios_in_unison,
    e_multiline,
    e_password,
    e_file_select,
    e_no_spellcheck,
    e_no_scroll,
    e_comb,
    e_rich_text,
    e_combo,
    e_edit,
    e_sort,
    e_multiselect,
    e_commit_on_sel_change,
  };
  static constexpr int kFlagCount = 19;
  // The XFDF name of a flag index ("ReadOnly", ...); the index 5 entry names
  // the inverted bit ("NoToggleToOff"). Null outside 0 to 18.
  static const char* GetFlagName(int index);
  // The /Ff bit of a flag index, 0 outside 0 to 18.
  static UInt32 GetFlagBit(int index);

  Field() = default;
  explicit Field(SDF::Obj* node) : mp_leaf_node(node) {}

  SDF::Obj* GetSDFObj() const noexcept { return mp_leaf_node; }
  // Present, not free, and /FT found on it or an ancestor.
  bool IsValid() const;
  // The nearest named node: the node itself when it has /T, else its Parent.
  Field GetActualField() const;
  // The fully qualified name: the partial names from the top down, joined
  // by "."; empty when there is none.
  UString GetName() const;
  // 0 to 6 (Type). Throws FieldTypeException without /FT.
  int GetType() const;

  bool GetFlag(int index) const;
  void SetFlag(int index, bool value);
  // /Q: 0 left, 1 centred, 2 right.
  int GetJustification() const;
  // /Opt of the nearest named node when it is an array, else null.
  SDF::Obj* GetOpt() const;
  // /MaxLen, 0 when absent.
  Int32 GetMaxLen() const;
  // The attribute looked up inheritably from the actual field; null when the
  // field is not valid.
  SDF::Obj* GetInheritedAttribute(const char* key) const;
  // The current value: the waiting XFA value, else the inheritable /V.
  SDF::Obj* GetValue() const;

  // Value setters. `mode` is accepted and changes nothing. With scripting on
  // for the document, a scalar value goes through the field's keystroke and
  // validate scripts first, as a viewer would run them.
  ValueChangeRecord SetValue(SDF::Obj* value, int mode = 0);
  ValueChangeRecord SetValue(const UString& text, int mode = 0);
  ValueChangeRecord SetValue(const char* bytes, int length, int mode);
  ValueChangeRecord SetValue(bool on, int mode = 0);
  ValueChangeRecord SetValue(const char* bytes) = delete;
  // Several choice values at once; false when the field has no /Opt.
  bool SetValue(const std::vector<UString>& values);
  // The core of every scalar setter; true when something changed.
  bool SetValueImpl(SDF::Obj* value, bool update_states);

  // While one lives on this thread, the scalar setters take their direct
  // path: the script wrappers set values this way, so a script's own
  // updates never run the scripts again.
  class DirectValueScope {
  public:
    DirectValueScope();
    ~DirectValueScope();
    DirectValueScope(const DirectValueScope&) = delete;
    DirectValueScope& operator=(const DirectValueScope&) = delete;
  };

  // Makes `other`, a field dictionary of the same name from elsewhere, a
  // widget of this field.
  void MergeField(SDF::Obj* other, bool overwrite);
  // Detaches the node from the field tree, with the ancestors it leaves empty.
  void RemoveAcroformReferences();

  friend bool operator==(const Field& a, const Field& b) { return a.mp_leaf_node == b.mp_leaf_node; }

private:
  SDF::Obj* mp_leaf_node = nullptr;
};

// The widgets of one field: a field that is its own widget first, then the
// nameless kids of the field.
class FieldWidgetList {
public:
  explicit FieldWidgetList(const Field& field);
  const std::vector<SDF::Obj*>& GetWidgets() const noexcept { return m_widgets; }

  std::vector<SDF::Obj*> m_widgets;
  std::vector<SDF::Obj*>::iterator m_cursor{};
};

// ---- Widgets and fields ----

// The widget's field: itself when it has /T, else its Parent; empty when
// neither.
Field GetWidgetField(SDF::Obj* widget);
// The inheritable `key` of the widget's field; null without a field or /FT.
SDF::Obj* FindWidgetFieldAttribute(SDF::Obj* widget, const char* key);
// The inheritable lookup of `key` from the node, or from its Parent when the
// node has no /T.
SDF::Obj* FindFieldAttribute(SDF::Obj* node, const char* key);
// The inheritable /DA, else the form's /DA, when it is a string.
SDF::Obj* GetFieldDefaultAppearance(const Field& field);
// Removes /AP from every widget of the field.
void EraseFieldAppearances(const Field& field);
// The widget's position among the field's widgets, -1 when not one of them.
int GetWidgetIndex(const Field& field, SDF::Obj* widget);

// ---- Values ----

// The waiting XFA value of the field's name, or null.
SDF::Obj* GetPendingValue(const Field& field);
// The current value as display text, by the field type.
UString GetFieldValueText(const Field& field);
// The display text of a choice value under /Opt.
UString GetOptionDisplayText(SDF::Obj* value, SDF::Obj* opt);
// The export value of a display text under the field's /Opt; empty when none.
UString GetOptionExportValue(const Field& field, const UString& display);
// The index in /Opt of a string value (an entry of the same bytes, or a pair
// whose display text has them); -1 when none.
int FindOptionIndex(SDF::Obj* opt, SDF::Obj* value);
// The /Opt indexes the widget's field value selects: a string gives its
// index (-1 when it is not listed), an array the index of each element in
// order, anything else nothing.
std::vector<int> GetSelectedOptions(SDF::Obj* widget);
// Whether `value` equals the field's current value.
bool IsFieldValueEqual(const Field& field, SDF::Obj* value);
// The form has a calculation order.
bool HasCalculationOrder(SDF::SDFDoc* doc);
// Writes the waiting XFA values into their fields and removes /XFA.
void ApplyPendingValues(SDF::SDFDoc* doc);
// True unless the widget's /AP /N /BBox matches the rectangle within 0.01.
bool WidgetAppearanceSizeChanged(SDF::Obj* widget, const Rect& rect);

// The field's additional action for a trigger key, or null.
SDF::Obj* GetAdditionalAction(SDF::Obj* node, const std::string& key);

// How the rasteriser highlights a widget: kind 0 none, 1 a fillable field,
// 2 an unsigned signature field.
struct WidgetHighlight {
  Int32 m_kind = 0;
  UInt8 m_required = 0;
  UInt8 m_combo = 0;
};
WidgetHighlight GetWidgetHighlight(const Annot& annot);

// The library-wide JavaScript switch: field scripts run only while it is on.
// It starts off; only tests and fuzz targets turn it on.
bool IsJavaScriptEnabled() noexcept;
void SetJavaScriptEnabled(bool enabled) noexcept;

// Converts a /Ff, /Q or /MaxLen number to an integer, saturating: NaN gives
// 0, values beyond the range give its end.
Int32 SaturatedInt32(double value);
// The flag word: -2^31 to 2^32-1 kept (two's complement below 0), beyond
// saturated.
UInt32 FlagWord(double value);

}  // namespace PDF
}  // namespace kyv
