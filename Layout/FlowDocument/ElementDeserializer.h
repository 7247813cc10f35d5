#pragma once
// Rebuilds elements from the records that SimpleFlowDocument::Serialize
// writes: a writer whose events ("Type", the class's properties, "Children")
// create the elements inside a given node. Sections get back their columns
// and header and footer content, paragraphs their numbers and list items,
// nodes their borders, notes their content; condition markers and dynamic
// content elements and charts are rebuilt too. Other classes are skipped with their
// properties and children.
//
// Styles come back too: a reference by name ("Style": "PStyle1") is resolved
// against the "Resources" section that follows the document, and a style
// written in place (by an inlining tree writer) is read where it stands.
// Either is interned in the target document's style manager. With
// kReadDocumentStyles the default and named styles of "Styles" replace the
// target document's.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/KeyValueSerializerBase.h"
#include "Common/KeyValueTree.h"
#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

class SimpleTableStyle;

class StyleDeserializer;

class ElementDeserializer : public KeyValueSerializerBase {
public:
  enum Options : UInt32 {
    // Read "Styles" into the target's document, and let the first section
    // record take the place of an empty section the body starts with.
    kReadDocumentStyles = 1,
  };

  explicit ElementDeserializer(iContentNode& target, UInt32 options = 0);
  ~ElementDeserializer() override;

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // Elements created so far.
  size_t GetCreatedCount() const { return m_created; }
  // Style references by name that no resource has answered (yet).
  size_t GetUnresolvedStyleCount() const { return m_pending.size(); }

private:
  enum class Kind {
    kIgnore, kRoot, kElement, kChildren, kListInfo, kNumbers, kColumns, kColumn,
    kResources, kStyles, kNamedStyles, kStyle, kNoteContent,
    // Tables: width and height arrays, table styles and their borders,
    // range styles with their rectangles.
    kValues, kTableStyle, kTableStyleBorders, kRangeStyles, kRangeStyle, kRange,
    // A section's line numbering and note settings.
    kSectionSettings,
    // An object of an element's values ("Crop", "ShouldConstrainToPage",
    // "BoundingPolygon"...), read as "Object.key"; a polygon's vertices.
    kSubRecord, kVertices,
  };
  // An entry of a value array: a number or a text.
  struct Value {
    bool is_text = false;
    double number = 0;
    std::string text;
  };
  // Where a style being read goes once it is complete.
  enum class StyleUse { kResource, kElement, kDefault, kNamedText, kNamedParagraph, kBorders };
  struct Frame {
    Kind kind = Kind::kIgnore;
    iContentNode* node = nullptr;  // where children of this frame go
    iContentElement* element = nullptr;
    bool built = false;
    // The class the element was built as: a later "Type" in the same record
    // changes nothing.
    Int32 built_type = 0;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<double> list;  // numbers of an array value
    std::vector<DocumentSection::Column> columns;
    std::string key;
    std::vector<Value> values;                       // a value array being read
    std::map<std::string, std::vector<Value>> value_lists;  // the element's value arrays
    SimpleTableStyle* table_style = nullptr;
    StyleRef<iParagraphStyle> paragraph_style;  // read in place
    StyleRef<iTextStyle> text_style;
    bool has_style = false;
    // A chart's record, read whole: its classes look their values up by key.
    std::unique_ptr<KeyValueNode> record;
  };
  struct StyleReading;
  struct Pending {
    iContentElement* element;
    std::string name;
    // Set when the style is a section's line-numbering style.
    LineNumbering* numbering = nullptr;
  };

  void Build(Frame& frame);
  // Events of a record kept whole: nested objects and arrays, and its end.
  KeyValueSerializerBase& CaptureStart(StringRef key, bool array);
  void EndCapture();
  // Applies a finished line-numbering or note-settings record to its section.
  void ApplySectionSettings(const Frame& done, Frame& parent);
  // A nested object of a table style, a table's range styles.
  bool StartTableObject(Frame& f, const std::string& key, Frame& next);
  void FinishTable(Frame& f);
  void Finish(Frame& frame);
  void ReadTrackedChanges(Frame& frame);
  void BeginStyle(const std::string& name, StyleUse use, bool text_only);
  void EndStyle();
  void ApplyStyle(iContentElement* e, const StyleRef<iParagraphStyle>& p, const StyleRef<iTextStyle>& t);
  void ResolvePending();
  SimpleFlowDocument* Document() const { return m_target.GetResourceProvider(); }

  iContentNode& m_target;
  UInt32 m_options;
  DocumentSection* m_reusable_section = nullptr;
  std::vector<Frame> m_frames;
  size_t m_created = 0;
  // The style being read: every event goes to its reader until its object
  // ends.
  std::unique_ptr<StyleReading> m_style;
  // The record being kept whole (a chart's): every event inside the element
  // goes to it until the element's object ends.
  std::unique_ptr<KeyValueTreeBuilder> m_capture;
  std::map<std::string, StyleRef<iParagraphStyle>> m_paragraph_resources;
  std::map<std::string, StyleRef<iTextStyle>> m_text_resources;
  std::vector<Pending> m_pending;
};

}  // namespace Layout
}  // namespace kyv
