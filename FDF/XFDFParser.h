#pragma once
// The XFDF reader: turns XFDF (field values, annotations, this library's
// field definitions and widgets) into PDF objects of a scratch document.
// It never touches the document the data is merged into: the merge reads
// what the parser recorded, in document order, once the whole input has
// been read, so that bad input leaves the target untouched.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/RefPtr.h"
#include "Common/Types.h"
#include "Expat/XMLParser.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace FDF {

class XFDFParser;

// Converts one attribute's text into entries of the target dictionary.
using AttributeConverter = std::function<void(XFDFParser&, SDF::Obj*, const std::string&)>;

// How the attributes of one kind of element become dictionary entries.
struct AttributeTable {
  std::map<std::string, std::string> keys;  // XFDF attribute name to PDF key
  std::map<std::string, AttributeConverter> converters;
  std::set<std::string> name_keys;
  std::set<std::string> number_keys;
  std::set<std::string> bool_keys;
};

// What the parser completed, in the order the input completed it.
struct XFDFEvent {
  enum Kind { kField, kAnnot, kDeleteId };
  Kind kind = kField;
  std::string field_name;               // kField: the fully qualified name
  std::vector<std::string> values;      // kField: the values so far
  SDF::Obj* annot = nullptr;            // kAnnot: a dictionary of the scratch document
  bool in_add = false, in_modify = false, in_delete = false;
  Int32 widget_index = 0;
  std::string id;                       // kDeleteId
};

// ---- Small converters shared with other readers ----

// Cuts at `delimiter`: adjacent delimiters give empty pieces, a final one
// gives no empty last piece, the empty text gives none.
std::vector<std::string> SplitString(const std::string& text, char delimiter);
// The widget flag words (Invisible, Hidden, NoPrint, ...) over the start
// value 4, stored as F.
void AnnotFlagsFromText(SDF::Obj* annot, const std::string& text);
void ApplyAnnotFlagName(const std::string& word, int& flags);
// Appends the numbers of the text; a comma right after a number is skipped
// (and a semicolon too with `semicolons`). Stops at the first non-number.
void ParseNumbers(const std::string& text, SDF::Obj* array, bool semicolons = false);
// /CO, created as [0 0] when missing.
SDF::Obj* GetCaptionOffsetArray(SDF::Obj* annot);
// The document the XFDF is read into: no Info, a Root holding an empty FDF.
RefPtr<SDF::SDFDoc> CreateEmptyFDFDocument();
// "no", "false" and "0" in any letter case are false; everything else true.
bool ReadXFDFBool(const std::string& text);
// The number of the text, or 0 when it holds none.
double ReadXFDFNumber(const std::string& text);
// Compact and standard action readers that keep no parser state.
void ParseNamedElement(SDF::Obj* action, const char* element, const char** attributes);
void ParseResetFormElement(SDF::Obj* action, const char* element, const char** attributes);
bool FindBoolAttribute(const char** attributes, const char* name, bool& out);
void BuildHideAction(SDF::Obj* action, const char* element, const char** attributes);
void BuildURIAction(SDF::Obj* action, const char* element, const char** attributes);

class XFDFParser : public XML::XMLParser {
public:
  // Element text beyond this is refused: no real XFDF comes near it.
  static constexpr size_t kMaxElementText = size_t(256) << 20;

  XFDFParser(Filters::FilterReader* reader, RefPtr<SDF::SDFDoc> scratch);
  ~XFDFParser();

  // Reads the whole input; malformed XML and converter failures throw.
  void ParseAll();

  // The completed fields, annotations and delete ids in input order.
  const std::vector<XFDFEvent>& GetEvents() const noexcept { return m_events; }
  SDF::SDFDoc* GetScratchDoc() const noexcept { return m_doc.Get(); }
  // The annotation being built; replaced by a new empty one.
  SDF::Obj* TakeCurrentAnnot();
  SDF::Obj* GetCurrentAnnot() const noexcept { return m_annot; }

  void HandleStartElement(const char* name, const char** attributes) override;
  void HandleEndElement(const char* name) override;
  void HandleCharacterData(const char* text, Int32 length) override;

  // The code of an action type as XFDF names it ("GoTo" or "goto" 0,
  // "GoToE" 2, "JavaScript" 13, ...); 20 for a name it does not know.
  static Int32 ActionCode(const std::string& name);

  // ---- Attribute handlers without parser state ----
  static void ParseColor(const std::string& text, SDF::Obj* array);
  static void SetFlags(SDF::Obj* annot, const std::string& text);
  static void SetColor(SDF::Obj* annot, const char* key, const std::string& text);
  static void SetRect(SDF::Obj* annot, const std::string& text);
  static void SetHeadLineEnding(SDF::Obj* annot, const std::string& text);
  static void SetTailLineEnding(SDF::Obj* annot, const std::string& text);
  static void SetReplyType(SDF::Obj* annot, const std::string& text);
  static void SetSymbol(SDF::Obj* annot, const std::string& text);
  static void SetCaptionOffsetH(SDF::Obj* annot, const std::string& text);
  static void SetCaptionOffsetV(SDF::Obj* annot, const std::string& text);
  static void SetJustification(SDF::Obj* annot, const std::string& text);
  static void SetWidgetAppearanceState(SDF::Obj* annot, const std::string& text);
  static void SetWidgetPage(SDF::Obj* annot, const std::string& text);

  // Stores one attribute through `table`.
  void StoreAttribute(SDF::Obj* dict, const std::string& key, const std::string& value,
                      const AttributeTable& table);
  void ApplyAttributeTable(SDF::Obj* dict, const char** attributes, const AttributeTable& table);

  // Compact action readers (field definitions and widgets).
  void ParseActionElement(SDF::Obj* action, const std::string& kind, const char* element,
                          const char** attributes);
  void ParseGoToElement(SDF::Obj* action, const char* element, const char** attributes);
  void ParseGoToRElement(SDF::Obj* action, const char* element, const char** attributes);
  void ParseSubmitFormElement(SDF::Obj* action, const char* element, const char** attributes);
  // Standard action reader (annotation "Action" elements).
  void SetActionFromElement(SDF::Obj* action, const char* element, const char** attributes);
  void ParseTargetElement(const char* element, const char** attributes);

  // Data element ends.
  void InsertFileAttachmentData();
  void InsertSoundStreamData();

  Int32 GetWidgetIndex() const noexcept { return m_widget_index; }

  const AttributeTable& AnnotTable() const noexcept { return m_annot_table; }

private:
  SDF::Obj* NewDict();
  void Record();
  void StartAnnot(const std::string& element, const char** attributes);
  void StartPopup(const char** attributes);
  void StartAction();
  void RebuildStartTag(const std::string& reduced, const char** attributes);
  void AppendEscapedRichText(const std::string& text);
  void StartFieldDefinition(const char** attributes);
  void FieldDefinitionChild(const std::string& name, const char** attributes);
  void FieldDefinitionEnd(const std::string& name);
  void WidgetChild(const std::string& name, const char** attributes);
  void FieldActionElement(const std::string& name, const char** attributes, SDF::Obj* target);
  void DefaultAppearanceElement(const std::string& name, const char** attributes);
  void WidgetRect(const char** attributes);
  void WidgetColor(const char* key, const char** attributes);
  void WidgetLock(const char** attributes);
  void StartFileAttachment(const char** attributes);
  void RecordFileAttributes(const char** attributes);
  void StartMeasure(const char** attributes);
  void MeasureChild(const std::string& name, const char** attributes);
  void ReadCustomAppearance();
  void BuildTables();

  // Character data of the element being read.
  std::string m_character_str;
  std::vector<std::string> m_field_values;
  std::string m_field_name;
  std::string m_ready_field_name;
  bool m_field_ready = false;
  SDF::Obj* m_annot = nullptr;
  bool m_annot_ready = false;
  std::string m_rich_text;
  Int32 m_section = 0;
  bool m_in_rich_text = false, m_in_add = false, m_in_modify = false, m_in_delete = false;
  bool m_id_ready = false;
  std::string m_id_text;
  std::string m_annot_element;
  Int32 m_widget_index = 0;

  AttributeTable m_annot_table, m_widget_table, m_measure_table, m_file_table;
  std::map<std::string, std::string> m_annot_elements;

  SDF::Obj* m_action = nullptr;       // the open annotation action
  SDF::Obj* m_last_action = nullptr;  // the last action of the chain
  Int32 m_action_depth = -1;
  SDF::Obj* m_target_holder = nullptr;

  RefPtr<SDF::SDFDoc> m_doc;

  SDF::Obj* m_measure = nullptr;
  SDF::Obj* m_number_formats = nullptr;

  std::map<std::string, SDF::Obj*> m_definitions;
  SDF::Obj* m_def = nullptr;
  std::string m_def_name;
  SDF::Obj* m_def_opt = nullptr;
  Int32 m_action_state = 3;
  std::string m_field_trigger;
  std::string m_field_action_element;
  SDF::Obj* m_field_action = nullptr;
  bool m_in_extra = false;
  std::string m_da_text;
  double m_widget_rotation = 0;

  std::map<std::string, std::string> m_fs_attribs_map;
  std::string m_appearance_state_name;

  std::vector<XFDFEvent> m_events;
};

}  // namespace FDF
}  // namespace kyv
