/*
 * Rebuilds document elements from a stream of key-value calls. Each call goes to an open chart
 * capture first, then to an open style reader, and otherwise to the top of a stack of frames,
 * which tells what the current object or array means. Frames gather values; Build creates the
 * element once something needs it, and Finish sets the remaining properties at the object's end.
 * Style names that no resource answers yet wait in m_pending for ResolvePending. Starts and ends
 * must balance, because each end closes what the matching start opened.
 */
#include "Layout/FlowDocument/ElementDeserializer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleCommentMarker.h"
#include "Layout/FlowDocument/SimpleConditionMarker.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/TrackedChangeDeserializer.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleDeserializer.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

namespace kyv {
namespace Layout {

namespace {
std::string Key(StringRef k) { return std::string(k.Data() != nullptr ? k.Data() : "", k.Size()); }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Truncates towards zero. Anything outside the 32-bit range gives 0, and so does NaN, because the
// comparisons fail for it: -2.7 gives -2 and 3e9 gives 0. An unchecked cast of such values would
// be undefined.
Int32 ToInt(double v) { return v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<Int32>(v) : 0; }

// The header and footer arrays of a section record: {which, variant}.
struct HeaderFooterSlot {
  const char* key;
  Int32 which, variant;
};
const HeaderFooterSlot kHeaderFooterSlots[] = {
    {"HeaderFirstPage", 1, 1}, {"HeaderEvenPage", 1, 2}, {"HeaderOddPage", 1, 3},
    {"FooterFirstPage", 2, 1}, {"FooterEvenPage", 2, 2}, {"FooterOddPage", 2, 3},
};

// The text run (7) and the dynamic text run (40) take a text style; the style of any other class
// is read as a paragraph style.
bool IsTextClass(Int32 type) { return type == 7 || type == 40; }
}  // namespace

// A style or border record being read; while one is open, its reader receives the calls instead of
// the frames. Either paragraph or text is set, and neither for borders, which the reader writes
// straight into their owner. The reader is declared last so that it is destroyed before the style
// object it writes to.
struct ElementDeserializer::StyleReading {
  StyleUse use;
  std::string name;
  std::unique_ptr<SimpleParagraphStyle> paragraph;
  std::unique_ptr<SimpleTextStyle> text;
  std::unique_ptr<StyleDeserializer> reader;
};

ElementDeserializer::ElementDeserializer(iContentNode& target, UInt32 options)
    : m_target(target), m_options(options) {
  // A new document starts with one empty section; a document read into its
  // body takes that section over instead of adding one in front of its own.
  if ((options & kReadDocumentStyles) != 0 && Document() != nullptr && &target == Document()->GetBody()) {
    // Only a lone section without children, name, columns, headers or footers qualifies, so a body
    // that already holds content keeps it and gets a new section.
    iContentElement* first = target.FirstChild();
    if (first != nullptr && first->GetNextSibling() == nullptr && IsA(first, ElementKind::kSection) &&
        first->AsContentNode()->FirstChild() == nullptr) {
      auto* s = static_cast<DocumentSection*>(first);
      bool bare = s->name.empty() && s->columns.empty();
      for (Int32 which = 1; which <= 2; ++which)
        for (Int32 variant = 1; variant <= 3; ++variant) bare = bare && s->GetHeaderFooter(which, variant) == nullptr;
      if (bare) m_reusable_section = s;
    }
  }
}

ElementDeserializer::~ElementDeserializer() = default;

// Frame kinds with named fields store the number under its key, and a repeated key overwrites the
// earlier value. Number arrays and value lists keep the order of arrival instead, and a table
// style takes the keys it knows at once. In the remaining kinds the number is dropped, which is
// how unknown records are skipped.
KeyValueSerializerBase& ElementDeserializer::Put(StringRef key, double value) {
  if (m_capture) return m_capture->Put(key, value), *this;
  if (m_style) {
    m_style->reader->Put(key, value);
    return *this;
  }
  if (m_frames.empty()) return *this;
  Frame& f = m_frames.back();
  if (f.kind == Kind::kElement || f.kind == Kind::kListInfo || f.kind == Kind::kColumn || f.kind == Kind::kRange ||
      f.kind == Kind::kSectionSettings || f.kind == Kind::kSubRecord)
    f.numbers[Key(key)] = value;
  if (f.kind == Kind::kNumbers) f.list.push_back(value);
  if (f.kind == Kind::kValues) f.values.push_back(Value{false, value, std::string()});
  if (f.kind == Kind::kTableStyle && f.table_style != nullptr) {
    const std::string k = Key(key);
    // A key that is not listed gives id 0 and is passed over.
    const UInt16 id = k == "CellSpacing" ? 84 : k == "Indent" ? 141 : k == "HorizontalJustification" ? 74 : 0;
    if (id != 0) f.table_style->SetProperty(id, MakeNumberValue(value));
  }
  return *this;
}

// A capture or a style reader gets the real bool. In the frames it becomes 1 or 0, which is why
// Build and Finish test flags with != 0.
KeyValueSerializerBase& ElementDeserializer::Put(StringRef key, bool value) {
  if (m_capture) return m_capture->Put(key, value), *this;
  if (m_style) {
    m_style->reader->Put(key, value);
    return *this;
  }
  return Put(key, value ? 1.0 : 0.0);
}

// The frames store nothing for a null, so a named field then reads as its default, just like a
// missing key.
KeyValueSerializerBase& ElementDeserializer::PutNull(StringRef key) {
  if (m_capture) return m_capture->PutNull(key), *this;
  if (m_style) m_style->reader->PutNull(key);
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::Put(StringRef key, StringRef value) {
  if (m_capture) return m_capture->Put(key, value), *this;
  if (m_style) {
    m_style->reader->Put(key, value);
    return *this;
  }
  // A chart names its class as text; the rest of its record is kept whole.
  if (!m_frames.empty() && m_frames.back().kind == Kind::kElement && !m_frames.back().built && Key(key) == "Type" &&
      Key(value) == "Chart") {
    // The capture begins after this key, so Type would be missing from the captured record. It is
    // kept in the frame because Build chooses AddChart by it.
    m_frames.back().texts["Type"] = "Chart";
    m_capture = std::make_unique<KeyValueTreeBuilder>();
    return *this;
  }
  if (!m_frames.empty() && (m_frames.back().kind == Kind::kElement || m_frames.back().kind == Kind::kSectionSettings ||
                            m_frames.back().kind == Kind::kSubRecord))
    m_frames.back().texts[Key(key)] = Key(value);
  if (!m_frames.empty() && m_frames.back().kind == Kind::kValues)
    m_frames.back().values.push_back(Value{true, 0, Key(value)});
  if (!m_frames.empty() && m_frames.back().kind == Kind::kTableStyle && m_frames.back().table_style != nullptr &&
      Key(key) == "BaseName")
    m_frames.back().table_style->SetBaseName(value);
  if (!m_frames.empty() && m_frames.back().kind == Kind::kNoteContent && Key(key) == "Style" &&
      m_frames.back().element != nullptr) {
    // The name may belong to a resource that comes later in the stream, so it is queued first and
    // looked up at once only when paragraph resources are already known.
    m_pending.push_back(Pending{m_frames.back().element, Key(value)});
    if (!m_paragraph_resources.empty()) ResolvePending();
  }
  return *this;
}

// An array without a meaning here still pushes a kIgnore frame, because EndArray pops one frame
// per array. No branch matches inside a kIgnore frame, so a whole unknown subtree passes without
// effect.
KeyValueSerializerBase& ElementDeserializer::StartArray(StringRef key) {
  if (m_capture) return CaptureStart(key, true);
  if (m_style) {
    m_style->reader->StartArray(key);
    return *this;
  }
  Frame next;
  next.kind = Kind::kIgnore;
  if (!m_frames.empty()) {
    Frame& f = m_frames.back();
    std::string k = Key(key);
    if ((f.kind == Kind::kElement || f.kind == Kind::kRoot || f.kind == Kind::kNoteContent) && k == "Children") {
      // The element must exist before children can be attached to it. The values Build reads, such
      // as Type, Text or NumColumns, therefore have to precede Children in the record, while those
      // only Finish reads may also follow it.
      if (f.kind == Kind::kElement) Build(f);
      next.kind = f.node != nullptr ? Kind::kChildren : Kind::kIgnore;
      next.node = f.node;
    } else if (f.kind == Kind::kSubRecord && k == "Vertices") {
      next.kind = Kind::kVertices;
    } else if (f.kind == Kind::kVertices) {
      next.kind = Kind::kNumbers;
    } else if (f.kind == Kind::kElement && k == "InnerPadding") {
      next.kind = Kind::kNumbers;
      next.key = k;
    } else if (f.kind == Kind::kElement && k == "Columns") {
      next.kind = Kind::kColumns;
    } else if (f.kind == Kind::kElement && (k == "ColumnWidths" || k == "RowHeights")) {
      next.kind = Kind::kValues;
      next.key = k;
    } else if (f.kind == Kind::kElement && k == "DefaultRangeStyles") {
      Build(f);
      // Range styles are meaningful for a table only; for another element the array is read and
      // dropped.
      next.kind = IsA(f.element, ElementKind::kTable) ? Kind::kRangeStyles : Kind::kIgnore;
      next.element = f.element;
    } else if (f.kind == Kind::kElement) {
      for (const HeaderFooterSlot& slot : kHeaderFooterSlots) {
        if (k != slot.key) continue;
        Build(f);
        if (IsA(f.element, ElementKind::kSection)) {
          next.kind = Kind::kChildren;
          // From here on the header or footer is filled like any other node, only with the
          // section's own group as the parent.
          next.node = static_cast<DocumentSection*>(f.element)->GetOrCreateHeaderFooter(slot.which, slot.variant);
        }
      }
    }
  }
  m_frames.push_back(std::move(next));
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::EndArray() {
  if (m_capture) return m_capture->EndArray(), *this;
  if (m_style) {
    m_style->reader->EndArray();
    return *this;
  }
  if (m_frames.empty()) return *this;
  // Popped first, so that m_frames.back() is now the frame around the array.
  Frame done = std::move(m_frames.back());
  m_frames.pop_back();
  // A vertex that does not have two numbers is dropped whole, so the flat list stays in x, y
  // pairs: (1, 2), (3), (5, 6) gives 1, 2, 5, 6.
  if (done.kind == Kind::kNumbers && !m_frames.empty() && m_frames.back().kind == Kind::kVertices) {
    // One vertex (x, y).
    if (done.list.size() == 2) m_frames.back().list.insert(m_frames.back().list.end(), done.list.begin(), done.list.end());
    return *this;
  }
  if (done.kind == Kind::kVertices && m_frames.size() >= 2) {
    // Kept by the element the polygon belongs to.
    Frame& element = m_frames[m_frames.size() - 2];
    // With Vertices popped, the top frame is the polygon's own record and the element lies one
    // below it.
    std::vector<Value>& out = element.value_lists["BoundingPolygon"];
    for (double v : done.list) out.push_back(Value{false, v, std::string()});
    return *this;
  }
  if (done.kind == Kind::kNumbers && !m_frames.empty()) {
    // Each entry becomes a number of its own: InnerPadding with 10, 20, 30, 40 is stored as
    // InnerPadding0 = 10 up to InnerPadding3 = 40, the names Finish asks for. Entries past the
    // fourth are ignored, and missing ones later read as 0.
    for (size_t i = 0; i < done.list.size() && i < 4; ++i) {
      m_frames.back().numbers[done.key + std::to_string(i)] = done.list[i];
    }
  }
  if (done.kind == Kind::kColumns && !m_frames.empty()) m_frames.back().columns = std::move(done.columns);
  if (done.kind == Kind::kValues && !m_frames.empty()) m_frames.back().value_lists[done.key] = std::move(done.values);
  return *this;
}

// Opens a reader that receives the following calls up to the style's own end. No frame is pushed
// for it, so the frame that owns the style is still on top when EndStyle runs.
void ElementDeserializer::BeginStyle(const std::string& name, StyleUse use, bool text_only) {
  m_style = std::make_unique<StyleReading>();
  m_style->use = use;
  m_style->name = name;
  if (text_only) {
    m_style->text = std::make_unique<SimpleTextStyle>();
    m_style->reader = std::make_unique<StyleDeserializer>(*m_style->text, nullptr);
  } else {
    m_style->paragraph = std::make_unique<SimpleParagraphStyle>();
    m_style->reader = std::make_unique<StyleDeserializer>(*m_style->paragraph, m_style->paragraph.get());
  }
}

void ElementDeserializer::EndStyle() {
  // Taking the reading out of m_style first sends the next calls to the frames again, even when
  // the method returns early for lack of a document.
  std::unique_ptr<StyleReading> done = std::move(m_style);
  SimpleFlowDocument* doc = Document();
  if (doc == nullptr) return;
  FrugalStyleManager& styles = doc->GetStyleManager();
  switch (done->use) {
    // The reader has already written into the owner's border, so nothing is left to store.
    case StyleUse::kBorders:
      break;
    case StyleUse::kResource:
      if (done->paragraph)
        m_paragraph_resources[done->name] = styles.CreateParagraphStyle(*done->paragraph);
      else
        m_text_resources[done->name] = styles.CreateTextStyle(*done->text);
      break;
    case StyleUse::kElement:
      // The style waits in the frame, since the element may not be built yet. Finish,
      // ApplySectionSettings or the end of a note's content takes it from there.
      if (!m_frames.empty()) {
        Frame& f = m_frames.back();
        f.has_style = true;
        if (done->paragraph)
          f.paragraph_style = styles.CreateParagraphStyle(*done->paragraph);
        else
          f.text_style = styles.CreateTextStyle(*done->text);
      }
      break;
    case StyleUse::kDefault:
      // The default style always has a face; a record without one keeps it.
      if (done->paragraph->GetFontFace().Size() == 0)
        done->paragraph->SetFontFace(styles.GetDefaultParagraphStyle()->GetFontFace());
      styles.SetDefaultParagraphStyle(*done->paragraph);
      break;
    case StyleUse::kNamedText:
      // The formatting goes into the style the manager finds under this name; when it finds none,
      // the record has no effect.
      if (iTextStyle* s = styles.GetNamedTextStyle(StringRef(done->name)).Resolve()) s->CopyFormatting(*done->text, false);
      break;
    case StyleUse::kNamedParagraph:
      if (iParagraphStyle* s = styles.GetNamedParagraphStyle(StringRef(done->name)).Resolve())
        s->CopyParagraphFormatting(*done->paragraph, false);
      break;
  }
}

// An object either pushes one frame or opens a style reader without a frame, and EndObject relies
// on this to know what it closes. A level of nested elements takes two frames, one for the element
// and one for its Children array, which is why the limit below doubles kMaxNestingDepth.
KeyValueSerializerBase& ElementDeserializer::StartObject(StringRef key) {
  if (m_capture) return CaptureStart(key, false);
  if (m_style) {
    m_style->reader->StartObject(key);
    return *this;
  }
  // Nesting is bounded like the writer's, so hostile streams stay cheap.
  if (m_frames.size() > static_cast<size_t>(kMaxNestingDepth) * 2 + 8) {
    throw BadDocumentException("depth <= 256", __LINE__, __FILE__, KYV_FUNCTION, "flow record nested too deeply", 0);
  }
  std::string k = Key(key);
  Frame next;
  next.kind = Kind::kIgnore;
  // At the top level only Document, Resources and, if the option asks for them, Styles are read.
  // Resources may come before or after Document, because names that are met too early wait in
  // m_pending.
  if (m_frames.empty()) {
    if (k == "Document") {
      next.kind = Kind::kRoot;
      next.node = &m_target;
    } else if (k == "Resources") {
      next.kind = Kind::kResources;
    } else if (k == "Styles" && (m_options & kReadDocumentStyles) != 0) {
      next.kind = Kind::kStyles;
    }
  } else {
    Frame& f = m_frames.back();
    if (StartTableObject(f, k, next)) {
      // A border reader was opened. Its end is handled by EndStyle, which pops no frame, so
      // pushing one here would leave the stack one too deep.
      if (m_style) return *this;
    } else if (f.kind == Kind::kChildren && k.empty()) {
      next.kind = Kind::kElement;
    } else if (f.kind == Kind::kElement && k == "ListInfo") {
      next.kind = Kind::kListInfo;
    } else if (f.kind == Kind::kElement && (k == "LineNumbering" || k == "FootnoteProperties" ||
                                            k == "EndnoteProperties")) {
      next.kind = Kind::kSectionSettings;
      next.key = k;
    } else if (f.kind == Kind::kElement && (k == "ShouldConstrainToPage" || k == "AllowsNegativeMovement" ||
                                            k == "Crop" || k == "Margin" || k == "BoundingPolygon" ||
                                            k == "TrackedInsertion" || k == "TrackedDeletion" ||
                                            k == "TrackedStyleChange")) {
      next.kind = Kind::kSubRecord;
      next.key = k;
    } else if (f.kind == Kind::kColumns) {
      next.kind = Kind::kColumn;
    } else if (f.kind == Kind::kElement && k == "Target") {
      // A note's content: its children go into the note's group.
      Build(f);
      // Only a reference has note content; under any other element the target is ignored together
      // with its children.
      if (IsA(f.element, ElementKind::kReference)) {
        next.kind = Kind::kNoteContent;
        next.node = static_cast<SimpleReference*>(f.element)->GetNoteContent();
        next.element = next.node;
        // Cleared so that the content has a style only when the record gives it one, as Build does
        // for other nodes.
        if (next.node != nullptr) next.node->SetStyleReference(StyleRef<iParagraphStyle>());
      }
    } else if (f.kind == Kind::kElement && (k == "Borders" || k == "81")) {
      // A node's borders are read straight into it.
      Build(f);
      // Without a node there is no border to write into, and the record then gets the kIgnore
      // frame pushed at the end.
      if (f.node != nullptr) {
        m_style = std::make_unique<StyleReading>();
        m_style->use = StyleUse::kBorders;
        m_style->reader = std::make_unique<StyleDeserializer>(f.node->EditBorders());
        return *this;
      }
    } else if ((f.kind == Kind::kElement || f.kind == Kind::kNoteContent) && (k == "Style" || k == "3")) {
      auto it = f.numbers.find("Type");
      // The kind of style must be known before its first value arrives. It follows from the built
      // type or, before that, from the Type number read so far, so in a text run's record Type has
      // to precede Style. With no Type the record is read as a paragraph style.
      const bool text = f.built ? IsTextClass(f.built_type) : it != f.numbers.end() && IsTextClass(ToInt(it->second));
      BeginStyle(k, StyleUse::kElement, text);
      return *this;
    } else if (f.kind == Kind::kSectionSettings && (k == "Style" || k == "3")) {
      // A line-numbering style written in place.
      BeginStyle(k, StyleUse::kElement, true);
      return *this;
    } else if (f.kind == Kind::kResources && (StartsWith(k, "PStyle") || StartsWith(k, "TStyle"))) {
      // The whole key, prefix included, is the name under which Style texts look the resource up.
      BeginStyle(k, StyleUse::kResource, StartsWith(k, "TStyle"));
      return *this;
    } else if (f.kind == Kind::kStyles && k == "DefaultParagraphStyle") {
      BeginStyle(k, StyleUse::kDefault, false);
      return *this;
    } else if (f.kind == Kind::kStyles && (k == "NamedTextStyles" || k == "NamedParagraphStyles")) {
      next.kind = Kind::kNamedStyles;
      next.key = k;
    } else if (f.kind == Kind::kNamedStyles) {
      // The frame's key remembers which of the two tables is being read, since the keys in it are
      // just style names.
      const bool text = f.key == "NamedTextStyles";
      BeginStyle(k, text ? StyleUse::kNamedText : StyleUse::kNamedParagraph, text);
      return *this;
    }
  }
  m_frames.push_back(std::move(next));
  return *this;
}

KeyValueSerializerBase& ElementDeserializer::EndObject() {
  if (m_capture) {
    // The depth counts what was opened inside the capture. At 0 this end belongs to the chart
    // element itself, whose start came before the capture, so control goes on to Build and Finish
    // below.
    if (m_capture->GetDepth() > 0) return m_capture->EndObject(), *this;
    // The element's own end: its record is complete.
    EndCapture();
  }
  if (m_style) {
    // The same rule as for a capture: at depth 0 the end is that of the style record, and
    // otherwise that of an object inside it.
    if (m_style->reader->GetDepth() == 0)
      EndStyle();
    else
      m_style->reader->EndObject();
    return *this;
  }
  if (m_frames.empty()) return *this;
  if (m_frames.back().kind == Kind::kElement) {
    // An element without children is often built only here; for one that is already built the call
    // returns at once. Both calls come before the pop, because Build finds the parent one frame
    // below the top.
    Build(m_frames.back());
    Finish(m_frames.back());
  }
  Frame done = std::move(m_frames.back());
  m_frames.pop_back();
  if (done.kind == Kind::kSectionSettings && !m_frames.empty()) ApplySectionSettings(done, m_frames.back());
  if (done.kind == Kind::kListInfo && !m_frames.empty()) {
    // Nested records are flattened into their owner under a dotted name, so ListId becomes
    // ListInfo.ListId and Left of Crop becomes Crop.Left. Without the prefix, the Type of a
    // tracked change would overwrite the element's own Type.
    for (const auto& [k, v] : done.numbers) m_frames.back().numbers["ListInfo." + k] = v;
  }
  if (done.kind == Kind::kColumn && !m_frames.empty()) {
    DocumentSection::Column c;
    auto num = [&done](const char* k) {
      auto it = done.numbers.find(k);
      return it != done.numbers.end() ? it->second : 0.0;
    };
    c.width = ToInt(num("Width"));
    c.space_after = ToInt(num("SpaceAfter"));
    c.separator = num("Separator") != 0;
    m_frames.back().columns.push_back(c);
  }
  // Names queued while the document stood before its resources can be answered now.
  if (done.kind == Kind::kResources) ResolvePending();
  if (done.kind == Kind::kSubRecord && !m_frames.empty()) {
    for (const auto& [k, v] : done.numbers) m_frames.back().numbers[done.key + "." + k] = v;
    for (const auto& [k, v] : done.texts) m_frames.back().texts[done.key + "." + k] = v;
    auto poly = done.value_lists.find("BoundingPolygon");
    if (poly != done.value_lists.end()) m_frames.back().value_lists["BoundingPolygon"] = std::move(poly->second);
  }
  if (done.kind == Kind::kRange && !m_frames.empty()) {
    // Handed up to the range style, whose Style record needs the rectangle in StartTableObject.
    for (const auto& [k, v] : done.numbers) m_frames.back().numbers["Range." + k] = v;
  }
  // Note content is not an element frame and so never reaches Finish; its style is applied here
  // instead.
  if (done.kind == Kind::kNoteContent && done.has_style && done.element != nullptr)
    ApplyStyle(done.element, done.paragraph_style, done.text_style);
  return *this;
}

// The settings may be the first thing that needs the section to exist, hence the call of Build.
// The settings frame is already popped by then, so parent is the top frame, as Build requires.
void ElementDeserializer::ApplySectionSettings(const Frame& done, Frame& parent) {
  Build(parent);
  if (!IsA(parent.element, ElementKind::kSection)) return;
  auto* section = static_cast<DocumentSection*>(parent.element);
  auto num = [&done](const char* k, double fallback) {
    // Infinite and NaN values count as missing, so the casts further down never see them.
    auto it = done.numbers.find(k);
    return it != done.numbers.end() && std::isfinite(it->second) ? it->second : fallback;
  };
  // Values are kept as the document gives them (within 64 bits); layout
  // refuses the ones out of range with a warning.
  auto wide = [&num](const char* k, double fallback) {
    const double v = num(k, fallback);
    // The bounds lie just inside the Int64 range of about 9.22e18, which keeps the cast defined. A
    // start of 1e30 gives the fallback 1.
    return v >= -9.2e18 && v <= 9.2e18 ? static_cast<Int64>(v) : static_cast<Int64>(fallback);
  };
  if (done.key == "LineNumbering") {
    LineNumbering* n = section->GetOrCreateLineNumbering();
    n->start = wide("NumberingStart", 1);
    n->distance = wide("Indent", 0);
    n->count_by = wide("181", 1);
    n->restart = ToInt(num("LineNumberingMode", LineNumbering::kContinuous));
    auto format = done.texts.find("Format");
    if (format != done.texts.end()) n->format = format->second;
    auto style = done.texts.find("Style");
    if (done.has_style) {
      n->style = done.text_style;
    } else if (style != done.texts.end()) {
      // The third member marks the entry as line numbering: ResolvePending then sets n->style and
      // leaves the section's own style alone.
      m_pending.push_back(Pending{section, style->second, n});
      if (!m_text_resources.empty()) ResolvePending();
    }
    return;
  }
  const bool endnotes = done.key == "EndnoteProperties";
  FootnoteEndnoteProperties* p =
      endnotes ? section->GetOrCreateEndnoteProperties() : section->GetOrCreateFootnoteProperties();
  // The present value serves as the fallback, so a key the record leaves out does not reset the
  // property.
  p->numbering_start = ToInt(num("NumberingStart", p->numbering_start));
  const double format = num("NumberFormat", p->number_format);
  // A format that does not fit into 8 bits is passed over, and the present one stays.
  if (format >= 0 && format <= 255) p->number_format = static_cast<UInt8>(format);
  p->restart = ToInt(num("LineNumberingMode", p->restart));
  p->position = ToInt(num("NotePosition", p->position));
}

KeyValueSerializerBase& ElementDeserializer::CaptureStart(StringRef key, bool array) {
  // Bounded like every other record, so that hostile streams stay cheap.
  if (m_frames.size() + m_capture->GetDepth() > static_cast<size_t>(kMaxNestingDepth) * 2 + 8) {
    throw BadDocumentException("depth <= 256", __LINE__, __FILE__, KYV_FUNCTION, "flow record nested too deeply", 0);
  }
  if (array) {
    // Reached only while both depths together are within the limit, since the captured tree hangs
    // below the frames already open.
    m_capture->StartArray(key);
  } else {
    m_capture->StartObject(key);
  }
  return *this;
}

void ElementDeserializer::EndCapture() {
  std::unique_ptr<KeyValueTreeBuilder> done = std::move(m_capture);
  if (m_frames.empty()) return;
  Frame& f = m_frames.back();
  // The record is kept with the frame until Finish gives it to the chart as a whole.
  f.record = std::make_unique<KeyValueNode>(done->TakeRoot());
  // The element's common values (flags, style) are read as for any element.
  for (const KeyValueNode& c : f.record->children) {
    // Only the top level of the record is copied. Texts other than Style stay in the record alone.
    if (c.kind == KeyValueNode::Kind::kNumber) f.numbers[c.key] = c.number;
    if (c.kind == KeyValueNode::Kind::kText && c.key == "Style") f.texts[c.key] = c.text;
  }
}

// Creates the element from the values gathered so far and attaches it to its parent. Several
// places call it, and the first call decides, because built is set before anything can fail. After
// a failure element and node stay null, so children are ignored and Finish does nothing. The frame
// passed in must be the top one.
void ElementDeserializer::Build(Frame& f) {
  if (f.built) return;
  f.built = true;
  // An element frame always stands directly in the children frame of the
  // node that receives it.
  if (m_frames.size() < 2) return;
  iContentNode* parent = m_frames[m_frames.size() - 2].node;
  if (parent == nullptr) return;
  auto num = [&f](const char* k, double fallback) {
    auto it = f.numbers.find(k);
    return it != f.numbers.end() ? it->second : fallback;
  };
  auto text = [&f](const char* k) {
    auto it = f.texts.find(k);
    return it != f.texts.end() ? it->second : std::string();
  };
  // A Type given as text leaves no number behind, so type is 0 and the default branch looks at the
  // text.
  Int32 type = ToInt(num("Type", 0));
  iContentElement* e = nullptr;
  iContentNode* node = nullptr;
  std::string t = text("Text"), href = text("HRef");
  switch (type) {
    case 7:
      // The presence of HRef decides, so even an empty one makes a hyperlink run.
      e = f.texts.count("HRef") != 0 ? static_cast<iContentElement*>(parent->AddHyperLinkTextRun(StringRef(t), StringRef(href)))
                                     : parent->AddTextRun(StringRef(t));
      break;
    case 8: node = parent->AddGroup(); break;
    case 12: node = parent->AddBox(); break;
    case 14: node = parent->AddParagraph(); break;
    case 23: {
      SimpleFlowDocument* doc = parent->GetResourceProvider();
      DocumentSection* s = nullptr;
      // The empty section found by the constructor goes to the first section record of the body,
      // and only once. Later ones are added to the body, while a section elsewhere is created
      // directly and appended to its parent.
      if (m_reusable_section != nullptr && parent == doc->GetBody()) {
        s = m_reusable_section;
        m_reusable_section = nullptr;
      } else if (parent == doc->GetBody()) {
        s = doc->AddBodySection();
      } else {
        s = doc->New<DocumentSection>(parent, doc);
        parent->AppendChild(s);
      }
      node = s;
      break;
    }
    case 31:
      e = parent->AddPositionalTab(ToInt(num("Alignment", 0)), num("RelativeToMargin", 0) != 0,
                                   StringRef(text("FillString")));
      break;
    case 39: {
      Int32 st = ToInt(num("SignalType", 1));
      // The number is checked before it is cast to SignalType; an unlisted value is treated like a
      // missing one and becomes 1.
      const bool known = (st >= 0 && st <= 7) || (st >= SignalNewLineClearAll && st <= SignalNextRange) ||
                         st == SignalSeparator || st == SignalContinuationSeparator || st == SignalBadFloat;
      e = parent->AddSignal(static_cast<SignalType>(known ? st : 1));
      break;
    }
    case 38:
      // Any value other than kFootnote makes an endnote.
      node = ToInt(num("NoteType", 1)) == SimpleReference::kFootnote ? static_cast<iContentNode*>(parent->AddFootnote())
                                                                      : parent->AddEndnote();
      break;
    case 41: e = parent->AddDynamicContentElement(nullptr); break;
    case 28: node = parent->AddFloatingBox(); break;
    case 19: e = parent->AddImage(); break;
    case 24: node = parent->AddFixedContentElement(); break;
    case 47: node = parent->AddTransformAnchor(); break;
    case 3:
      // Type 3 is shared by two classes, and the Class text tells them apart; with any other text
      // nothing is built.
      if (text("Class") == "PositionAnchor") node = parent->AddPositionAnchor();
      if (text("Class") == "Matrix") node = parent->AddMatrix();
      break;
    case 44: {
      std::shared_ptr<iConditionCallback> condition;
      // The marker gets a callback with the stored result, true only for the exact text True.
      // Without a Condition it gets a null callback.
      if (f.texts.count("Condition") != 0)
        condition = std::make_shared<SimpleConditionCallback>(f.texts["Condition"] == "True");
      e = parent->AddConditionMarker(ToInt(num("MarkerType", 0)), std::move(condition));
      break;
    }
    case 40: {
      Int32 kind = ToInt(num("Kind", 0));
      e = parent->AddDynamicTextRun(static_cast<DynamicContentType>(kind >= 0 && kind <= 9 ? kind : 0));
      break;
    }
    case kTableRecordType: {
      SimpleTable* table = parent->AddTable();
      node = table;
      if (table != nullptr) {
        // The count is set before the widths because the loop below stops at NumColumns: with 2
        // columns and 3 widths, the third is ignored. A negative count becomes 0.
        table->SetNumColumns(static_cast<UInt32>(std::max(0, ToInt(num("NumColumns", 0)))));
        auto widths = f.value_lists.find("ColumnWidths");
        if (widths != f.value_lists.end()) {
          for (size_t i = 0; i < widths->second.size() && i < table->NumColumns(); ++i) {
            const Value& v = widths->second[i];
            PropertyValue pv = v.is_text ? PropertyValue::Text(StringRef(v.text)) : MakeNumberValue(v.number);
            // The index tells which column the width belongs to; the property id is the same for
            // all of them.
            pv.index = static_cast<Int32>(i);
            table->SetProperty(145, pv);
          }
        }
      }
      break;
    }
    case kTableRowRecordType:
      // A row outside a table, like a cell outside a row, is not built, and its children are
      // dropped with it.
      if (IsA(parent, ElementKind::kTable)) node = static_cast<SimpleTable*>(parent)->AddRow();
      break;
    case kTableCellRecordType:
      if (IsA(parent, ElementKind::kTableRow)) {
        // A span of 0 or less becomes 1. One beyond 32 bits does too, because ToInt first turns it
        // into 0.
        auto span = [&num](const char* k) { return static_cast<UInt32>(std::clamp(ToInt(num(k, 1)), 1, 0x7FFFFFFF)); };
        node = static_cast<SimpleTableRow*>(parent)->AddCellAt(
            static_cast<UInt32>(std::max(0, ToInt(num("Column", 0)))), span("HorizontalSpan"), span("VerticalSpan"));
      }
      break;
    default:
      // Charts and comment markers arrive here with type 0, which is therefore their built_type in
      // Finish as well.
      if (text("Type") == "Chart") e = parent->AddChart();
      if (text("Type") == "CommentMarkerStart" || text("Type") == "CommentMarkerEnd")
        e = parent->AddCommentMarker(ToInt(num("Id", 0)), text("Type") == "CommentMarkerEnd");
      break;  // other classes not rebuilt here are left out
  }
  if (node != nullptr) e = node;
  if (e == nullptr) return;
  ++m_created;
  // What the record says, and only that: a node's builder lends it its
  // parent's style, which the record names itself when it has one.
  if (node != nullptr) node->SetStyleReference(StyleRef<iParagraphStyle>());
  // For an element that is no node, f.node stays null, and a Children array in its record is then
  // ignored.
  f.element = e;
  f.node = node;
  f.built_type = type;
}

// Sets what Build did not need, at the end of the object, when values from the whole record have
// arrived and the children exist too. The casts rely on built_type, which Build sets together with
// the element.
void ElementDeserializer::Finish(Frame& f) {
  iContentElement* e = f.element;
  if (e == nullptr) return;
  ReadTrackedChanges(f);
  auto num = [&f](const char* k, double fallback) {
    auto it = f.numbers.find(k);
    return it != f.numbers.end() ? it->second : fallback;
  };
  auto text = [&f](const char* k) {
    auto it = f.texts.find(k);
    return it != f.texts.end() ? it->second : std::string();
  };
  switch (f.built_type) {
    case 28: {
      auto* fb = static_cast<SimpleFloatingBox*>(e);
      // The box is offered every key gathered, including the dotted ones of nested records such as
      // Margin.Left.
      for (const auto& [k, v] : f.numbers) fb->ReadKey(StringRef(k), MakeNumberValue(v));
      for (const auto& [k, v] : f.texts) fb->ReadKey(StringRef(k), PropertyValue::Text(StringRef(v)));
      auto poly = f.value_lists.find("BoundingPolygon");
      if (poly != f.value_lists.end()) {
        std::vector<PolygonVertex> vertices;
        // The list is flat, x before y, so the loop takes two values at a time and stops before a
        // half pair.
        for (size_t i = 0; i + 1 < poly->second.size(); i += 2)
          vertices.push_back(PolygonVertex{ToInt(poly->second[i].number), ToInt(poly->second[i + 1].number)});
        fb->SetBoundingPolygonVertices(vertices.data(), static_cast<UInt32>(vertices.size()));
      }
      break;
    }
    case 19: {
      auto* image = static_cast<SimpleImage*>(e);
      // The record holds sizes 40 times as large as the image takes them: a Width of 4000 gives
      // 100.
      image->SetWidth(num("Width", 0) / 40);
      image->SetHeight(num("Height", 0) / 40);
      image->SetName(StringRef(text("Name")));
      image->SetRotation(num("Rotation", 0));
      image->SetFlipHorizontal(num("FlipHorizontal", 0) != 0);
      image->SetFlipVertical(num("FlipVertical", 0) != 0);
      image->SetCrop(num("Crop.Left", 0), num("Crop.Up", 0), num("Crop.Right", 0), num("Crop.Down", 0));
      // The record describes a QR code only if this text is there; without it the related settings
      // are not touched.
      if (f.texts.count("QRCodeData") != 0) {
        image->SetQRCode(StringRef(text("QRCodeData")));
        image->SetECCLevel(num("ECCLevel", 2));
        image->SetBorders(num("Borders", 4));
        // Clamped because casting a double outside the UInt32 range is undefined: -5 gives 0, and
        // 5e9 gives 4294967295.
        image->SetQRForeground(static_cast<UInt32>(std::clamp(num("Foreground", 4278190080.0), 0.0, 4294967295.0)));
        image->SetQRBackground(static_cast<UInt32>(std::clamp(num("Background", 4294967295.0), 0.0, 4294967295.0)));
        image->SetQRRotation(num("QRRotation", 0));
      }
      if (f.texts.count("AltText") != 0) image->SetAltText(StringRef(text("AltText")));
      break;
    }
    case 24: {
      auto* fixed = static_cast<SimpleFixedContentElement*>(e);
      // The order is that of the side index SetFrameSide receives, from 0 for Left to 3 for Down.
      const char* sides[] = {"Margin.Left", "Margin.Up", "Margin.Right", "Margin.Down"};
      for (Int32 i = 0; i < 4; ++i) fixed->SetFrameSide(i, ToInt(num(sides[i], 0)));
      fixed->SetHorizontalJustification(static_cast<UInt8>(ToInt(num("HorizontalJustification", 1))));
      fixed->SetVerticalJustification(static_cast<UInt8>(ToInt(num("VerticalJustification", 1))));
      fixed->SetAlias(StringRef(text("Alias")));
      fixed->SetBaselineDepth(ToInt(num("BaselineDepth", 0)));
      break;
    }
    case 47: {
      double m[6] = {1, 0, 0, 1, 0, 0};
      const std::string t = text("Transform");
      // All six numbers have to parse. A shorter text may fill some entries of m, but the anchor
      // then keeps the matrix it was created with.
      if (!t.empty() && std::sscanf(t.c_str(), "%lf %lf %lf %lf %lf %lf", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) == 6)
        static_cast<SimpleTransformAnchor*>(e)->SetMatrix(Common::Matrix2D(m[0], m[1], m[2], m[3], m[4], m[5]));
      break;
    }
    case 3:
      if (IsA(e, ElementKind::kPositionAnchor)) {
        auto* a = static_cast<SimplePositionAnchor*>(e);
        a->SetXPosition(ToInt(num("XPosition", 0)));
        a->SetYPosition(ToInt(num("YPosition", 0)));
        a->SetAffectsResultBox(num("AffectsResultBox", 0) != 0);
      } else if (text("Class") == "Matrix") {
        auto* m = static_cast<SimpleMatrix*>(e);
        m->SetNumColumns(ToInt(num("NumColumns", 1)));
        m->SetAlignment(static_cast<UInt8>(ToInt(num("SetAlignment", 0))));
        m->SetMinDistanceBetweenBaselines(num("SetMinDistanceBetweenBaselines", 0));
        m->SetMinDistanceBetweenColumnEdges(num("SetMinDistanceBetweenColumnEdges", 0));
        m->SetMinDistanceBetweenColumns(num("SetMinDistanceBetweenColumns", 0));
      }
      break;
    case 12: {
      auto* b = static_cast<SimpleBox*>(e);
      for (int i = 0; i < 4; ++i) b->padding[i] = ToInt(num(("InnerPadding" + std::to_string(i)).c_str(), 0));
      // A value that does not fit into 32 bits becomes 0 here instead of the nearest limit.
      b->background_argb = static_cast<UInt32>(num("Background", 0) >= 0 && num("Background", 0) <= 4294967295.0
                                                   ? num("Background", 0)
                                                   : 0);
      break;
    }
    case kTableRecordType: FinishTable(f); break;
    case 0:
      // Comment markers share type 0 with charts, so the cast picks out the charts, which also
      // need their captured record.
      if (auto* chart = dynamic_cast<SimpleChart*>(e); chart != nullptr && f.record) chart->ReadRecord(*f.record);
      break;
    case kTableRowRecordType: {
      auto* row = static_cast<SimpleTableRow*>(e);
      row->SetRowFlags(static_cast<UInt32>(std::clamp(num("RowFlags", 0), 0.0, 4294967295.0)));
      // Set only when the record has it, so that a missing Height is not mistaken for a height of
      // 0.
      if (f.numbers.count("Height") != 0) row->SetProperty(PropertyKey::kHeight, MakeNumberValue(num("Height", 0)));
      break;
    }
    case kTableCellRecordType: {
      auto* cell = static_cast<SimpleTableCell*>(e);
      for (int i = 0; i < 4; ++i) cell->padding[i] = ToInt(num(("InnerPadding" + std::to_string(i)).c_str(), 0));
      const double bg = num("Background", 0);
      cell->background_argb = static_cast<UInt32>(bg >= 0 && bg <= 4294967295.0 ? bg : 0);
      const UInt16 flags[] = {148, 107, 149};
      for (UInt16 id : flags) {
        // The record stores these flags under their property names, so the key is looked up from
        // the id. A flag that is absent stays unset rather than being set to false.
        const StringRef name = GetPropertyName(id);
        auto it = f.numbers.find(std::string(name.Data(), name.Size()));
        if (it != f.numbers.end()) cell->SetProperty(id, PropertyValue::Bool(it->second != 0));
      }
      if (f.numbers.count("TextDirection") != 0) cell->SetProperty(150, MakeNumberValue(num("TextDirection", 2)));
      break;
    }
    case 14: {
      auto* p = static_cast<SimpleParagraph*>(e);
      if (f.numbers.count("Id") != 0) p->SetId(ToInt(num("Id", 0)));
      // ListId alone decides whether the paragraph joins a list; a missing level counts as 0. The
      // restart flag is set after attaching, and only if there is list information to hold it.
      if (f.numbers.count("ListInfo.ListId") != 0) {
        p->AttachToList(ToInt(num("ListInfo.ListId", 0)), ToInt(num("ListInfo.IndentationLevel", 0)));
        if (ListItemInfo* info = p->GetListItemInfo())
          info->restart = num("ListInfo.RestartNumberingOverride", 0) != 0;
      }
      break;
    }
    case 23: {
      auto* s = static_cast<DocumentSection*>(e);
      // Missing keys write their defaults here, so a section taken over from the new document ends
      // up with the same settings as a newly added one.
      s->page_break_type = ToInt(num("PageBreakType", 1));
      s->border_area = ToInt(num("BorderArea", 0));
      s->border_rule = ToInt(num("BorderRule", 3));
      s->vertical_justification = ToInt(num("VerticalJustification", 1));
      s->right_to_left = num("DisplayRtl", 0) != 0;
      s->name = text("Name");
      s->columns = f.columns;
      break;
    }
    case 40: {
      auto* d = static_cast<SimpleDynamicTextRun*>(e);
      const double format = num("NumberFormat", 0);
      d->SetNumberFormat(format >= 0 && format <= 255 ? static_cast<UInt8>(format) : 0);
      d->SetText(StringRef(text("Text")));
      d->SetLinkTarget(StringRef(text("HRef")));
      break;
    }
    default: break;
  }
  // Done for every class that was built; a record without Flags writes 0.
  e->SetProperty(7, PropertyValue::Number(num("Flags", 0)));
  // A style written in place wins over a style name, which is then not looked up.
  if (f.has_style) {
    ApplyStyle(e, f.paragraph_style, f.text_style);
  } else if (f.texts.count("Style") != 0) {
    m_pending.push_back(Pending{e, f.texts["Style"]});
    // Resources read before the document answer at once.
    if (!m_paragraph_resources.empty() || !m_text_resources.empty()) ResolvePending();
  }
}

// Takes the objects that belong to tables. True means the object is handled: either next describes
// the frame to push, or m_style has been opened and no frame is wanted. False lets StartObject try
// its other branches.
bool ElementDeserializer::StartTableObject(Frame& f, const std::string& k, Frame& next) {
  static const char* const kSides[4] = {"Left", "Up", "Right", "Down"};
  auto read_border = [this](iBorder& border) {
    m_style = std::make_unique<StyleReading>();
    m_style->use = StyleUse::kBorders;
    m_style->reader = std::make_unique<StyleDeserializer>(border);
  };
  if (f.kind == Kind::kElement && k == "TableStyle") {
    // The table or row must exist first, because the style is read straight into it. For any other
    // element table_style stays null and the contents are passed over.
    Build(f);
    next.kind = Kind::kTableStyle;
    if (IsA(f.element, ElementKind::kTable)) {
      next.table_style = &static_cast<SimpleTable*>(f.element)->TableStyle();
    } else if (IsA(f.element, ElementKind::kTableRow)) {
      next.table_style = &static_cast<SimpleTableRow*>(f.element)->GetOrCreateRowStyle();
    }
    return true;
  }
  if (f.kind == Kind::kTableStyle && f.table_style != nullptr) {
    if (k == "Borders") {
      next.kind = Kind::kTableStyleBorders;
      // The style is carried on to a frame of its own, in which the keys are the names of sides.
      next.table_style = f.table_style;
      return true;
    }
    if (k == "InsideHorizontalBorder" || k == "InsideVerticalBorder") {
      read_border(f.table_style->GetMutableInnerBorder(k == "InsideHorizontalBorder" ? 0 : 1));
      return true;
    }
    return false;
  }
  if (f.kind == Kind::kTableStyleBorders && f.table_style != nullptr) {
    for (Int32 side = 0; side < 4; ++side) {
      if (k != kSides[side]) continue;
      // The position in kSides is the side number, from 0 for Left to 3 for Down.
      read_border(f.table_style->GetMutableBorder(side));
      return true;
    }
    return false;
  }
  if (f.kind == Kind::kRangeStyles) {
    next.kind = Kind::kRangeStyle;
    // The table is handed down from frame to frame, so that the Style record inside can create its
    // style there.
    next.element = f.element;
    return true;
  }
  if (f.kind == Kind::kRangeStyle && k == "Range") {
    next.kind = Kind::kRange;
    return true;
  }
  if (f.kind == Kind::kRangeStyle && k == "Style" && IsA(f.element, ElementKind::kTable)) {
    auto num = [&f](const char* key) {
      // Range has to precede Style, because its numbers arrive here only when the Range object
      // ends. Missing or negative numbers read as 0.
      auto it = f.numbers.find(std::string("Range.") + key);
      return it != f.numbers.end() ? static_cast<UInt32>(std::max(0, ToInt(it->second))) : 0u;
    };
    // Using the kind of an ordinary table style lets the same branches fill in its properties and
    // borders.
    next.kind = Kind::kTableStyle;
    next.table_style = static_cast<SimpleTable*>(f.element)->CreateDefaultRangeStyle(
        TableRange2D(num("Left"), num("Width"), num("Top"), num("Height")));
    return true;
  }
  return false;
}

// The element's tracked changes, one per place, into the document's manager.
void ElementDeserializer::ReadTrackedChanges(Frame& f) {
  static const struct {
    const char* key;
    UInt8 kind;
  } kPlaces[] = {{"TrackedInsertion", kChangeInsertion}, {"TrackedDeletion", kChangeDeletion},
                 {"TrackedStyleChange", kChangeProperties}};
  SimpleFlowDocument* doc = Document();
  if (doc == nullptr) return;
  for (const auto& place : kPlaces) {
    // EndObject has left the values under names such as TrackedInsertion.Author.
    const std::string prefix = std::string(place.key) + ".";
    auto author = f.texts.find(prefix + "Author");
    auto date = f.numbers.find(prefix + "Date");
    // With neither an author nor a date, the change counts as absent, even if it has a Type.
    if (author == f.texts.end() && date == f.numbers.end()) continue;
    TrackedChangeDeserializer reader(doc->GetTrackChangesManager(), *f.element, place.kind);
    if (auto type = f.numbers.find(prefix + "Type"); type != f.numbers.end())
      reader.SetProperty(1, PropertyValue::Number(type->second));
    if (author != f.texts.end()) reader.SetProperty(168, PropertyValue::Text(StringRef(author->second)));
    if (date != f.numbers.end()) reader.SetProperty(169, PropertyValue::Number(date->second));
    reader.Finish();
  }
}

// Sets the table's own properties once its rows are there. Row heights have to wait until now
// because rows are added as children after Build, whereas the column count was known early enough
// for the widths.
void ElementDeserializer::FinishTable(Frame& f) {
  auto* table = static_cast<SimpleTable*>(f.element);
  auto num = [&f](const char* k, double fallback) {
    auto it = f.numbers.find(k);
    return it != f.numbers.end() ? it->second : fallback;
  };
  auto heights = f.value_lists.find("RowHeights");
  if (heights != f.value_lists.end()) {
    for (size_t i = 0; i < heights->second.size() && i < table->NumRows(); ++i) {
      // Texts are skipped, but they still count for the index: 10, a text and 30 set the heights
      // of rows 0 and 2.
      if (heights->second[i].is_text) continue;
      PropertyValue pv = MakeNumberValue(heights->second[i].number);
      pv.index = static_cast<Int32>(i);
      table->SetProperty(146, pv);
    }
  }
  // A width given as text goes before a number, and with neither the property is not touched.
  if (f.texts.count("PreferredWidth") != 0) {
    table->SetProperty(144, PropertyValue::Text(StringRef(f.texts["PreferredWidth"])));
  } else if (f.numbers.count("PreferredWidth") != 0) {
    table->SetProperty(144, MakeNumberValue(num("PreferredWidth", 0)));
  }
  table->SetProperty(PropertyKey::kSpaceBefore, MakeNumberValue(num("SpaceBefore", 0)));
  table->SetProperty(PropertyKey::kSpaceAfter, MakeNumberValue(num("SpaceAfter", 0)));
  table->SetRightToLeft(num("RightToLeft", 0) != 0);
  table->SetAutoLayout(num("AutoLayout", 0) != 0);
}

// Nodes take the paragraph style and the two kinds of text run the text style; other elements take
// none. An empty reference leaves the element's present style in place.
void ElementDeserializer::ApplyStyle(iContentElement* e, const StyleRef<iParagraphStyle>& p,
                                     const StyleRef<iTextStyle>& t) {
  if (iContentNode* n = e->AsContentNode()) {
    if (!p.IsEmpty()) n->SetStyleReference(p);
  } else if (IsA(e, ElementKind::kSimpleTextRun)) {
    if (!t.IsEmpty()) static_cast<SimpleTextRun*>(e)->GetTextStyleRef() = t;
  } else if (IsA(e, ElementKind::kDynamicTextRun)) {
    if (!t.IsEmpty()) static_cast<SimpleDynamicTextRun*>(e)->GetTextStyleRef() = t;
  }
}

// Answers the waiting style names it can and keeps the rest, so it may run again whenever names or
// resources are added. The entries hold plain pointers, so the elements must stay alive until
// their names are resolved.
void ElementDeserializer::ResolvePending() {
  std::vector<Pending> left;
  for (const Pending& p : m_pending) {
    auto pi = m_paragraph_resources.find(p.name);
    auto ti = m_text_resources.find(p.name);
    if (p.numbering != nullptr) {
      // Line numbering takes a text style only and goes on waiting even if a paragraph style has
      // the same name.
      if (ti != m_text_resources.end()) {
        p.numbering->style = ti->second;
      } else {
        left.push_back(p);
      }
    } else if (pi != m_paragraph_resources.end() && p.element->AsContentNode() != nullptr) {
      // If both tables hold the name, the element's class decides: nodes come here, text runs go
      // to the next branch.
      ApplyStyle(p.element, pi->second, StyleRef<iTextStyle>());
    } else if (ti != m_text_resources.end() &&
               (IsA(p.element, ElementKind::kSimpleTextRun) || IsA(p.element, ElementKind::kDynamicTextRun))) {
      ApplyStyle(p.element, StyleRef<iParagraphStyle>(), ti->second);
    } else {
      left.push_back(p);
    }
  }
  // Exchanged only after the loop, which is still reading m_pending until then.
  m_pending.swap(left);
}

}  // namespace Layout
}  // namespace kyv
