/*
 * Writes the structure tree of a tagged PDF from the node trees of the pages. WritePage walks one
 * page's tree, reuses or makes an element for each node it keeps, and records which element owns
 * each marked-content number in the parent tree. Tables remembered from the page before let their
 * rows and cells go on in the same elements, so pages must be written in document order. Most
 * elements are kept as packed records, and the helpers here work on both these and ordinary
 * dictionaries. AddAnnotation needs the root that WritePage sets up and takes its keys from the
 * same sequence.
 */
#include "PDF/Layout/FlowStructureWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "PDF/Layout/FlowLinks.h"
#include "PDF/Layout/StructNode.h"
#include "PDF/Struct/SElement.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NumberTree.h"
#include "SDF/PackedDict.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

using Layout::StructNode;

namespace {

// Custom structure types of converted documents and the standard types
// they stand for.
const char* const kRoleMap[][2] = {
    {"Annotation", "Sect"}, {"Artifact", "Sect"},    {"Chart", "Sect"},      {"Chartsheet", "Part"},
    {"Diagram", "Figure"},  {"DialogSheet", "Part"}, {"EndNote", "Note"},    {"Footer", "Sect"},
    {"Footnote", "Note"},   {"Header", "Sect"},      {"InlineShape", "Sect"}, {"Macrosheet", "Part"},
    {"Slide", "Part"},      {"Textbox", "Sect"},     {"Workbook", "Document"}, {"Worksheet", "Part"},
    {"UL", "L"},            {"OL", "L"},
};

// A short piece of PDF text gathered before it goes to the writer. Numbers
// are the writer's own forms: whole numbers as digits, references as
// "num gen R".
class PdfText {
public:
  explicit PdfText(Filters::FilterWriter& out) : m_out(out) {}
  // Text still in the buffer is written when the object goes out of scope, so it must not outlive
  // the writer it refers to.
  ~PdfText() { Flush(); }
  void Flush() {
    if (m_size != 0) m_out.WriteBuffer(m_buffer, m_size);
    m_size = 0;
  }
  template <size_t N>
  void Put(const char (&text)[N]) {
    // N counts the literal's closing zero, which must not reach the file. A literal has to fit the
    // 256-byte buffer, since Room can only empty it and not enlarge it.
    Room(N - 1);
    std::memcpy(m_buffer + m_size, text, N - 1);
    m_size += static_cast<UInt32>(N - 1);
  }
  void Char(char c) {
    Room(1);
    m_buffer[m_size++] = c;
  }
  void Int(UInt32 value) {
    // Ten digits are enough for the largest 32-bit value, 4294967295.
    Room(10);
    char digits[10];
    int n = 0;
    // The digits come out lowest first and are copied in reverse. The loop tests at its end so
    // that 0 still yields one digit.
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) m_buffer[m_size++] = digits[--n];
  }
  // Only an indirect object has a number to refer to; object 12 of generation 0 is written as "12
  // 0 R". The code that fills a record must see to this.
  void Ref(const SDF::Obj* ref) {
    Int(ref->GetObjNum());
    Char(' ');
    Int(ref->GetGenNum());
    Put(" R");
  }
  void Real(double value) {
    // The real number goes straight to the writer, so the text gathered before it has to go out
    // first or the two would change places.
    Flush();
    m_out.WriteReal(value);
  }

private:
  void Room(UInt32 n) {
    if (m_size + n > sizeof m_buffer) Flush();
  }
  Filters::FilterWriter& m_out;
  char m_buffer[256];
  UInt32 m_size = 0;
};

// A structure element of the common shape (type, parent, kids, page and
// perhaps a table cell's spans) held as a small record: a sheet makes
// hundreds of thousands of them, and as dictionaries each cost about 700
// bytes. The save writes the record directly; anything that reads the
// element as a dictionary gets the ordinary entries.
class PackedStructElem final : public SDF::PackedDict {
public:
  PackedStructElem(StringRef type, SDF::Obj* parent, SDF::Obj* page)
      : m_type(type), m_parent(parent), m_page(page) {}

  SDF::Obj* Page() const noexcept { return m_page; }
  // Kids are held in one of two ways: a lone content number in m_bare_mcid with an empty list, or
  // the list with m_bare_mcid at -1.
  bool HasKids() const noexcept { return m_bare_mcid >= 0 || !m_kids.empty(); }
  Int32 KidCount() const noexcept { return m_bare_mcid >= 0 ? 1 : static_cast<Int32>(m_kids.size()); }
  // The element kid at `index`; null for content and for other kids.
  SDF::Obj* ElementAt(Int32 index) const noexcept {
    if (m_bare_mcid >= 0 || index < 0 || index >= static_cast<Int32>(m_kids.size())) return nullptr;
    const Kid& kid = m_kids[static_cast<size_t>(index)];
    return kid.kind == kElement ? kid.ref : nullptr;
  }
  // Meant for an element without kids: the writing code looks at the lone number first and would
  // pass over a list that is already filled.
  void SetBareMcid(Int32 mcid) noexcept { m_bare_mcid = mcid; }
  void AppendElement(SDF::Obj* element) { Push(Kid{element, nullptr, 0, kElement}); }
  void AppendMcid(Int32 mcid) { Push(Kid{nullptr, nullptr, mcid, kNumber}); }
  void AppendMcr(SDF::Obj* page, Int32 mcid) { Push(Kid{nullptr, page, mcid, kMcr}); }
  void AppendObjr(SDF::Obj* annot, SDF::Obj* page) { Push(Kid{annot, page, 0, kObjr}); }
  void SetSpans(double row_span, double col_span) noexcept {
    m_table_attributes = true;
    m_row_span = row_span;
    m_col_span = col_span;
  }

  // Reports the objects this record points to, which are not visible as dictionary entries while
  // it is packed. A new kind of reference must be added here as well as to the two output methods.
  void AcceptReferences(SDF::ObjVisitor& visitor) override {
    for (const Kid& kid : m_kids) {
      if (kid.ref != nullptr) kid.ref->Accept(visitor);
      if (kid.page != nullptr) kid.page->Accept(visitor);
    }
    m_parent->Accept(visitor);
    m_page->Accept(visitor);
  }

protected:
  // Most elements are written a few dozen bytes at a time: the text is put
  // together here and handed over in one piece.
  void WritePacked(Filters::FilterWriter& out) const override {
    PdfText text(out);
    text.Put("<<");
    if (m_table_attributes) {
      text.Put("/A<<");
      // A comparison with itself is false only for NaN, which stands for a span the cell does not
      // give; such an entry is left out.
      if (m_col_span == m_col_span) {
        text.Put("/ColSpan ");
        text.Real(m_col_span);
      }
      text.Put("/O/Table");
      if (m_row_span == m_row_span) {
        text.Put("/RowSpan ");
        text.Real(m_row_span);
      }
      text.Put(">>");
    }
    // A lone number is written as "/K 5" without an array. ExpandEntries makes the same choice, so
    // both forms of the element say the same.
    if (m_bare_mcid >= 0) {
      text.Put("/K ");
      text.Int(static_cast<UInt32>(m_bare_mcid));
    } else if (!m_kids.empty()) {
      text.Put("/K[");
      const size_t n = m_kids.size();
      for (size_t i = 0; i < n; ++i) {
        const Kid& kid = m_kids[i];
        switch (kid.kind) {
          case kNumber:
            text.Int(static_cast<UInt32>(kid.mcid));
            break;
          case kElement:
            text.Ref(kid.ref);
            break;
          case kMcr:
            text.Put("<</MCID ");
            text.Int(static_cast<UInt32>(kid.mcid));
            text.Put("/Pg ");
            text.Ref(kid.page);
            text.Put("/Type/MCR>>");
            break;
          case kObjr:
            text.Put("<</Obj ");
            text.Ref(kid.ref);
            if (kid.page != nullptr) {
              text.Put("/Pg ");
              text.Ref(kid.page);
            }
            text.Put("/Type/OBJR>>");
            break;
        }
        // The last kid gets no separator. The others are followed by a space, or by a line break
        // after the 51st, the 101st and so on.
        if (i + 1 == n) break;
        // The array's own line breaks.
        text.Char((i + 1) % 50 == 1 && i + 1 > 1 ? '\n' : ' ');
      }
      text.Char(']');
    }
    text.Put("/P ");
    text.Ref(m_parent);
    text.Put("/Pg ");
    text.Ref(m_page);
    text.Put("/S");
    // The type name writes itself directly to the output, so the buffer is emptied first to keep
    // "/S" in front of it. What follows the name bypasses the buffer too.
    text.Flush();
    m_type.Write(out, nullptr);
    out.WriteBuffer("/Type/StructElem>>", 18);
  }

  // Turns the record into ordinary entries when something reads it as a dictionary. The entries
  // must match those of WritePacked, so a change to one method belongs in the other too.
  void ExpandEntries() override {
    PutName(SDF::NameId::Type, SDF::NameId::StructElem);
    PutName(SDF::NameId::S, m_type.GetRef());
    Put(SDF::NameId::P, m_parent);
    if (m_table_attributes) {
      SDF::Obj* a = PutDict("A");
      a->PutName("O", "Table");
      if (m_row_span == m_row_span) a->PutNumber("RowSpan", m_row_span);
      if (m_col_span == m_col_span) a->PutNumber("ColSpan", m_col_span);
    }
    if (m_bare_mcid >= 0) {
      PutNumber(SDF::NameId::K, m_bare_mcid);
    } else if (!m_kids.empty()) {
      SDF::Obj* k = PutArray(SDF::NameId::K);
      for (const Kid& kid : m_kids) {
        switch (kid.kind) {
          case kNumber:
            k->PushBackNumber(kid.mcid);
            break;
          case kElement:
            k->PushBack(kid.ref);
            break;
          case kMcr: {
            SDF::Obj* mcr = k->PushBackDict();
            mcr->PutName("Type", "MCR");
            mcr->Put(SDF::Name("Pg"), kid.page);
            mcr->PutNumber("MCID", kid.mcid);
            break;
          }
          case kObjr: {
            SDF::Obj* objr = k->PushBackDict();
            objr->PutName("Type", "OBJR");
            objr->Put(SDF::Name("Obj"), kid.ref);
            if (kid.page != nullptr) objr->Put(SDF::Name("Pg"), kid.page);
            break;
          }
        }
      }
    }
    Put(SDF::NameId::Pg, m_page);
    // Swapping with an empty vector gives the memory back, which clear() need not do. The kids now
    // live in the K entry, so the record's own list must not be used again; Packed sees to that by
    // refusing expanded records.
    std::vector<Kid>().swap(m_kids);
  }

private:
  enum KidKind : UInt8 { kNumber, kElement, kMcr, kObjr };
  // Which fields count depends on the kind: a number uses mcid, an element ref, a marked-content
  // reference page and mcid, and an object reference ref and perhaps page.
  struct Kid {
    SDF::Obj* ref;
    SDF::Obj* page;
    Int32 mcid;
    KidKind kind;
  };
  void Push(const Kid& kid) {
    // A lone number becomes the array's first kid, as K does.
    if (m_bare_mcid >= 0) {
      m_kids.push_back(Kid{nullptr, nullptr, m_bare_mcid, kNumber});
      m_bare_mcid = -1;
    }
    m_kids.push_back(kid);
  }

  SDF::Name m_type;
  SDF::Obj* m_parent;
  SDF::Obj* m_page;
  std::vector<Kid> m_kids;
  double m_row_span = std::numeric_limits<double>::quiet_NaN();
  double m_col_span = std::numeric_limits<double>::quiet_NaN();
  Int32 m_bare_mcid = -1;
  bool m_table_attributes = false;
};

// The element's record while it is still one.
PackedStructElem* Packed(SDF::Obj* element) {
  // Only indirect objects are looked into, because the cast below relies on it. A record can
  // expand at a later read, so callers ask here each time and do not keep the pointer for long.
  if (element == nullptr || !element->IsIndirect()) return nullptr;
  auto* packed = dynamic_cast<PackedStructElem*>(static_cast<SDF::Indirect*>(element)->GetValue());
  return packed != nullptr && !packed->IsExpanded() ? packed : nullptr;
}

bool IsCell(const StructNode& n) { return n.Type() == "TD" || n.Type() == "TH"; }

// A cell's row or column span from its attribute `item`, within 1 and a
// million; NaN when the cell does not give one (or gives no number).
double CellSpan(const StructNode& cell, const char* item) {
  const std::string text = cell.AttributeItem(item);
  if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double span = std::atof(text.c_str());
  // A span of 0 becomes 1 and one of 2000000 becomes a million. NaN is passed through before the
  // clamp, as it is the sign for "not given".
  return std::isnan(span) ? span : std::clamp(span, 1.0, 1e6);
}

// Tells elements from the other things a K entry can hold, such as content numbers and MCR or OBJR
// dictionaries. The Type entry is optional for an element, so its absence is accepted. The packed
// test comes first because reading entries would expand the record.
bool IsStructElem(SDF::Obj* o) {
  if (Packed(o) != nullptr) return true;
  if (o == nullptr || !o->IsDict()) return false;
  SDF::Obj* type = o->FindObj(SDF::NameId::Type);
  return type == nullptr || (type->IsName() && std::strcmp(type->GetName(), "StructElem") == 0);
}

// Hides the forms K can take: an array is indexed, and a single value counts as kid 0. The result
// may be something other than an element when the dictionary form is read, so FindReusable checks
// it.
SDF::Obj* KidAt(SDF::Obj* element, Int32 index) {
  if (PackedStructElem* packed = Packed(element)) return packed->ElementAt(index);
  SDF::Obj* k = element != nullptr ? element->FindObj(SDF::NameId::K) : nullptr;
  if (k == nullptr) return nullptr;
  if (k->IsArray()) return index >= 0 && index < k->Size() ? k->GetAt(index) : nullptr;
  return index == 0 ? k : nullptr;
}

Int32 KidCount(SDF::Obj* element) {
  if (PackedStructElem* packed = Packed(element)) return packed->KidCount();
  SDF::Obj* k = element != nullptr ? element->FindObj(SDF::NameId::K) : nullptr;
  if (k == nullptr) return 0;
  return k->IsArray() ? k->Size() : 1;
}

// The K array of the element, made from a single kid when needed.
SDF::Obj* KidArray(SDF::Obj* element) {
  // The element must be a dictionary here; asking a packed record for K makes it expand, so
  // callers try the packed route first.
  SDF::Obj* k = element->FindObj(SDF::NameId::K);
  if (k != nullptr && k->IsArray()) return k;
  if (k == nullptr) return element->PutArray(SDF::NameId::K);
  SDF::Obj* array = new SDF::Array();
  // A kid with an object number is kept as a reference, so its identity is not lost. A direct
  // value still belongs to the dictionary, whose K entry is about to be replaced, so the array
  // gets a copy.
  if (k->IsIndirect()) {
    array->PushBack(k);
  } else if (k->IsNumber()) {
    array->PushBackNumber(k->GetNumber());
  } else {
    array->PushBack(k->Clone());
  }
  element->Put(SDF::NameId::K, array);
  return element->FindObj(SDF::NameId::K);
}

UString Text(const std::string& s) { return UString(s, TextEncoding::kUTF8); }

// Adds the spacer cells a row lists and orders its cells by column.
void CompleteRow(StructNode& row) {
  std::string spacers = row.AttributeItem("spacer_cols");
  // The row's own text gives its index, but a cell that knows its position overrides it, so
  // spacers carry the same row number as the real cells.
  Int32 row_index = static_cast<Int32>(std::strtol(row.Text().c_str(), nullptr, 10));
  std::vector<Int32> present;
  for (const auto& kid : row.Children()) {
    Int32 c = 0, r = 0;
    if (IsCell(*kid) && kid->CellPosition(c, r)) {
      present.push_back(c);
      row_index = r;
    }
  }
  // For cells at columns 0 and 1 of row 7, a list of "[2;4]" adds empty TD nodes with the
  // positions "[2,7]" and "[4,7]". Spacers matter because FindReusable takes a cell's column as
  // its index among the row's kids.
  if (!spacers.empty() && spacers.front() == '[') {
    const char* p = spacers.c_str() + 1;
    while (*p != '\0' && *p != ']') {
      char* end = nullptr;
      const long c = std::strtol(p, &end, 10);
      // No digits were read, so the list is malformed or at its end; without this exit the loop
      // would stay on the same character.
      if (end == p) break;
      // Columns outside the range are skipped, and so are those that already have a cell. Added
      // columns join `present`, so a number listed twice yields one cell.
      if (c >= 0 && c <= 100000 &&
          std::find(present.begin(), present.end(), static_cast<Int32>(c)) == present.end()) {
        std::string cell(1, '[');
        cell += std::to_string(c);
        cell += ',';
        cell += std::to_string(row_index);
        cell += ']';
        row.AddChild(std::make_unique<StructNode>("TD", "", cell));
        present.push_back(static_cast<Int32>(c));
      }
      p = end;
      while (*p == ';' || *p == ' ') ++p;
    }
  }
}

// The row's children in column order; cells without a position keep their
// place after the positioned ones.
std::vector<StructNode*> OrderedChildren(StructNode& node) {
  std::vector<StructNode*> out;
  out.reserve(node.Children().size());
  for (const auto& kid : node.Children()) out.push_back(kid.get());
  // Only rows are sorted; other nodes keep the document's order, which is their reading order.
  if (node.Type() != "TR") return out;
  // Each position is read once, not at every comparison.
  struct Keyed {
    bool positioned;
    Int32 column;
    StructNode* node;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(out.size());
  bool ordered = true;
  for (StructNode* kid : out) {
    Int32 c = 0, r = 0;
    const bool p = IsCell(*kid) && kid->CellPosition(c, r);
    if (!keyed.empty()) {
      const Keyed& last = keyed.back();
      // The order is broken when a positioned cell follows one without a position or has a smaller
      // column than its predecessor. Most rows are expected to pass, and then the sort is spared.
      if (p ? (!last.positioned || c < last.column) : false) ordered = false;
    }
    keyed.push_back(Keyed{p, c, kid});
  }
  if (ordered) return out;
  // Columns 2, none, 0 come out as 0, 2, none. The sort is stable, so cells with equal columns and
  // nodes without a position keep their order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.positioned != b.positioned) return a.positioned;
    return a.positioned && a.column < b.column;
  });
  for (size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].node;
  return out;
}

bool IsEmptyNode(const StructNode& n) {
  // An empty cell is kept: dropping it would shift the cells after it to a wrong column.
  if (IsCell(n)) return false;
  // A table counts by its rows alone, so attributes or content numbers do not save one without
  // children.
  if (n.Type() == "Table") return n.Children().empty();
  return n.Attributes().empty() && n.Children().empty() && n.mcids.empty();
}

}  // namespace

namespace {
// The element's own dictionary: through the reference every look-up would
// find the value again.
SDF::Obj* ElementDict(SDF::Obj* element) {
  SDF::Obj* dict = element->IsIndirect() ? element->GetDirect(true) : element;
  return dict != nullptr ? dict : element;
}
}  // namespace

void AppendStructKid(SDF::Obj* element, SDF::Obj* kid) {
  // A packed record can only write references, so a kid without an object number takes the
  // dictionary route, which expands the record.
  if (PackedStructElem* packed = Packed(element); packed != nullptr && kid->IsIndirect()) {
    packed->AppendElement(kid);
    return;
  }
  KidArray(ElementDict(element))->PushBack(kid);
}

void AppendStructKid(SDF::Obj* element, Int32 mcid) {
  // The number counts on the element's own page. Content of another page has to be added as a
  // marked-content reference instead, as WritePage does.
  if (PackedStructElem* packed = Packed(element)) {
    packed->AppendMcid(mcid);
    return;
  }
  KidArray(ElementDict(element))->PushBackNumber(mcid);
}

// Called for each page, but the root and the Document element are made only once. Without a
// catalog the root stays null, and WritePage and AddAnnotation test for that.
void FlowStructureWriter::EnsureRoot() {
  SDF::Obj* trailer = m_doc.GetTrailer();
  SDF::Obj* catalog = trailer != nullptr ? trailer->FindObj("Root") : nullptr;
  if (catalog == nullptr || !catalog->IsDict()) return;
  if (mp_root == nullptr) {
    mp_root = m_doc.CreateIndirectDict();
    mp_root->PutName("Type", "StructTreeRoot");
    mp_document = m_doc.CreateIndirectDict();
    mp_document->PutName("Type", "StructElem");
    mp_document->PutName("S", "Document");
    mp_document->Put(SDF::Name("P"), mp_root);
    mp_root->PutArray("K")->PushBack(mp_document);
    catalog->Put(SDF::Name("StructTreeRoot"), mp_root);
    SDF::Obj* mark = catalog->FindObj("MarkInfo");
    // An existing MarkInfo dictionary is kept with its other entries, and only Marked is set.
    if (mark == nullptr || !mark->IsDict()) mark = catalog->PutDict("MarkInfo");
    mark->PutBool("Marked", true);
  }
  SDF::Obj* roles = mp_root->PutDict("RoleMap");
  for (const auto& entry : kRoleMap) roles->PutName(entry[0], entry[1]);
}

// Needs mp_root. The tree starts as one node with an empty Nums array, to which the number tree
// adds its entries.
SDF::Obj* FlowStructureWriter::ParentTree() {
  SDF::Obj* tree = mp_root->FindObj("ParentTree");
  if (tree == nullptr || !tree->IsDict()) {
    tree = m_doc.CreateIndirectDict();
    tree->PutArray("Nums");
    mp_root->Put(SDF::Name("ParentTree"), tree);
    tree = mp_root->FindObj("ParentTree");
  }
  return tree;
}

// Pages and annotations index the same parent tree, so they draw from one sequence: a first page
// may get 0, its link annotation 1 and the next page 2. The counter is stored in the root, where a
// program that extends the file later also looks for it.
Int32 FlowStructureWriter::NextParentKey() {
  SDF::Obj* next = mp_root->FindObj("ParentTreeNextKey");
  const Int32 key = next != nullptr && next->IsNumber() ? static_cast<Int32>(next->GetNumber()) : 0;
  mp_root->PutNumber("ParentTreeNextKey", key + 1);
  return key;
}

// Looks for the element that a node continues from the page before. A table is found by its text,
// and its rows and cells are then found by their place inside it. Null means a new element is to
// be made.
SDF::Obj* FlowStructureWriter::FindReusable(StructNode& node, SDF::Obj* enclosing) {
  SDF::Obj* found = nullptr;
  if (node.Type() == "Table") {
    auto it = m_prev_tables.find(node.Text());
    if (it != m_prev_tables.end()) found = it->second;
  } else if (node.Type() == "TR") {
    char* end = nullptr;
    const long i = std::strtol(node.Text().c_str(), &end, 10);
    // A row continues only if it is the last one so far: row "4" matches when the table has
    // exactly 5 kids. With fewer kids the row is new. The text must be a whole number, so "4a"
    // does not match.
    if (end != node.Text().c_str() && *end == '\0' && i >= 0 && i < 1000000000 && KidCount(enclosing) == i + 1)
      found = KidAt(enclosing, static_cast<Int32>(i));
  } else if (IsCell(node)) {
    Int32 column = 0, row = 0;
    // The column serves directly as the index among the row's kids, which holds as long as spacer
    // cells fill the gaps and cells are added in column order.
    if (node.CellPosition(column, row)) found = KidAt(enclosing, column);
  }
  return IsStructElem(found) ? found : nullptr;
}

SDF::Obj* FlowStructureWriter::MakeElement(StructNode& node, SDF::Obj* enclosing, SDF::Obj* page) {
  // A paragraph's label names it by its number, which is no text for a
  // reader: only other texts become its Alt.
  const bool numbered = std::all_of(node.Text().begin(), node.Text().end(), [](char c) { return c >= '0' && c <= '9'; });
  // A figure gets its text as Alt in any case. A paragraph needs at least four characters that are
  // not all digits: "Total" qualifies, "0012" and "abc" do not.
  const bool alt = node.Type() == "Figure" || (node.Type() == "P" && node.Text().size() >= 4 && !numbered);
  // The packed record has no place for Alt or user properties and stores its parent and page as
  // references. A node that needs more, or a parent or page without an object number, gets a full
  // dictionary.
  if (!alt && node.Type() != "NonStruct" && enclosing->IsIndirect() && page->IsIndirect()) {
    auto* record = new PackedStructElem(StringRef(node.Type()), enclosing, page);
    SDF::Obj* e = m_doc.CreateIndirect(record);
    if (IsCell(node) && !node.Attributes().empty()) {
      record->SetSpans(CellSpan(node, "rs"), CellSpan(node, "cs"));
    }
    // The new element is linked both ways: it was given its parent above, and here the parent
    // takes it as its last kid. The order of these calls is therefore the reading order.
    AppendStructKid(enclosing, e);
    if (node.Type() == "Table") m_tables[node.Text()] = e;
    return e;
  }
  SDF::Obj* e = m_doc.CreateIndirectDict();
  // Entries go into the dictionary itself: through the reference each one
  // would look the value up again, and a sheet makes hundreds of thousands.
  SDF::Obj* dict = ElementDict(e);
  dict->PutName(SDF::NameId::Type, SDF::NameId::StructElem);
  dict->PutName(SDF::NameId::S, StringRef(node.Type()));
  dict->Put(SDF::NameId::P, enclosing);
  AppendStructKid(enclosing, e);
  if (alt) dict->PutText("Alt", Text(node.Text()));
  if (IsCell(node) && !node.Attributes().empty()) {
    SDF::Obj* a = dict->PutDict("A");
    a->PutName("O", "Table");
    const double row_span = CellSpan(node, "rs"), col_span = CellSpan(node, "cs");
    if (!std::isnan(row_span)) a->PutNumber("RowSpan", row_span);
    if (!std::isnan(col_span)) a->PutNumber("ColSpan", col_span);
  }
  // The node's text and attributes have no standard entry here, so they are kept as two user
  // properties named "id" and "alias".
  if (node.Type() == "NonStruct") {
    SDF::Obj* a = dict->PutDict("A");
    a->PutName("O", "UserProperties");
    SDF::Obj* p = a->PutArray("P");
    SDF::Obj* id = p->PushBackDict();
    id->PutText("N", Text("id"));
    id->PutText("V", Text(node.Text()));
    SDF::Obj* alias = p->PushBackDict();
    alias->PutText("N", Text("alias"));
    alias->PutText("V", Text(node.Attributes()));
  }
  if (node.Type() == "Table") m_tables[node.Text()] = e;
  dict->Put(SDF::NameId::Pg, page);
  return e;
}

void FlowStructureWriter::WritePage(SDF::Obj* page, StructNode& page_node, std::vector<FlowAnnotLink>& links) {
  EnsureRoot();
  if (mp_root == nullptr || page == nullptr) return;
  m_tables.clear();
  // This array is the page's entry in the parent tree: the element at index n owns the content
  // marked with number n on this page.
  SDF::Obj* parents = m_doc.CreateIndirectArray();
  auto record = [&](const StructNode& node, SDF::Obj* element) {
    for (Int32 mcid : node.mcids) {
      // The array is filled up to the highest number, so an absurd one would make it huge; numbers
      // outside the range are left out.
      if (mcid < 0 || mcid > 10000000) continue;
      // Numbers mostly come in order: the next slot is appended.
      if (parents->Size() == mcid) {
        // For numbers 0, 1 and 4 the first two are appended here. For 4 the array is padded with
        // nulls to five entries and the last one is replaced, so indexes still match the numbers.
        parents->PushBack(element);
        continue;
      }
      while (parents->Size() <= mcid) parents->PushBackNull();
      parents->Replace(mcid, element);
    }
  };

  // An element first made on an earlier page (a cell or row that goes on)
  // names this page's content through marked-content references, since its
  // bare numbers count on its own /Pg.
  auto append_content = [&](const StructNode& node, SDF::Obj* element) {
    if (node.mcids.empty()) return;
    if (PackedStructElem* packed = Packed(element)) {
      SDF::Obj* pg = packed->Page();
      // The same page may be reached through different objects, so the object numbers are compared
      // as well as the pointers.
      const bool here = pg == page || pg->GetObjNum() == page->GetObjNum();
      // Only a single number on the element's own page, with no kids before it, can be stored
      // without a list.
      if (here && node.mcids.size() == 1 && !packed->HasKids()) {
        packed->SetBareMcid(node.mcids[0]);
        return;
      }
      for (Int32 mcid : node.mcids) {
        if (here) {
          packed->AppendMcid(mcid);
        } else {
          packed->AppendMcr(page, mcid);
        }
      }
      return;
    }
    SDF::Obj* dict = ElementDict(element);
    const bool is_dict = dict->IsDict();
    SDF::Obj* pg = is_dict ? dict->FindObj(SDF::NameId::Pg) : nullptr;
    // An element without a Pg entry is treated as belonging to the current page.
    const bool here = pg == nullptr || pg == page || pg->GetObjNum() == page->GetObjNum();
    // A lone number needs no array (most of a sheet's cells).
    if (here && node.mcids.size() == 1 && is_dict && dict->FindObj(SDF::NameId::K) == nullptr) {
      dict->PutNumber(SDF::NameId::K, node.mcids[0]);
      return;
    }
    for (Int32 mcid : node.mcids) {
      if (here) {
        AppendStructKid(element, mcid);
        continue;
      }
      SDF::Obj* mcr = KidArray(element)->PushBackDict();
      mcr->PutName("Type", "MCR");
      mcr->Put(SDF::Name("Pg"), page);
      mcr->PutNumber("MCID", mcid);
    }
  };
  // The walk keeps its own stack instead of recursing. A frame holds the ordered children and the
  // index of the next one, so the walk can resume after a subtree is done.
  struct Frame {
    StructNode* node;
    SDF::Obj* element;
    std::vector<StructNode*> kids;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&page_node, mp_document, OrderedChildren(page_node), 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.kids.size()) {
      // Content of a node with children follows them in its element.
      if (!top.node->Children().empty() || top.node->Type() == "Page" || top.node == &page_node) {
        append_content(*top.node, top.element);
        record(*top.node, top.element);
      }
      stack.pop_back();
      continue;
    }
    // The index moves on before anything is pushed. A push may move the frames in memory, so `top`
    // must not be used after it; the node and its enclosing element are taken out first.
    StructNode& node = *top.kids[top.next++];
    SDF::Obj* enclosing = top.element;
    // Skipping a node here drops its whole subtree from the structure, and its content numbers get
    // no entry in the parent array.
    if (node.Type() == "Decorative" || IsEmptyNode(node)) continue;
    if (node.Type() == "Page") {
      // A page node makes no element of its own: its children go directly under the Document
      // element, however deep the node lies.
      stack.push_back(Frame{&node, mp_document, OrderedChildren(node), 0});
      continue;
    }
    // The spacers must exist before OrderedChildren collects the row's kids at the end of this
    // pass, or they would get no elements.
    if (node.Type() == "TR") CompleteRow(node);
    SDF::Obj* element = FindReusable(node, enclosing);
    if (element == nullptr) element = MakeElement(node, enclosing, page);
    // A reused table has to be registered again, since MakeElement only does so for new ones;
    // without this it would be lost on the third page.
    if (node.Type() == "Table") m_tables[node.Text()] = element;
    if (node.Type() == "Link") {
      // The link is matched by the node's address, so the list must point into this very tree.
      // Storing the element lets the annotation be tied to it later through AddAnnotation.
      for (FlowAnnotLink& link : links)
        if (link.node == &node) link.element = element;
      const std::string id = "Link" + node.Text();
      Struct::SElement(element).SetID(id.c_str(), static_cast<Int32>(id.size()));
    }
    if (node.Children().empty()) {
      append_content(node, element);
      record(node, element);
    }
    // The walk's depth is bounded by the node tree's, which refuses
    // nesting beyond its limit.
    stack.push_back(Frame{&node, element, OrderedChildren(node), 0});
  }

  // "S" makes the tab key follow the structure order on this page.
  page->PutName("Tabs", "S");
  const Int32 key = NextParentKey();
  page->PutNumber("StructParents", key);
  // The array goes in after the walk, when its entries are complete. The page's StructParents
  // holds the same key, which is how a reader gets from page content to its elements.
  SDF::NumberTree(ParentTree()).Put(key, parents);
  // Only the tables of this page are offered to the next one, so a table that pauses for a page
  // starts anew.
  m_prev_tables.swap(m_tables);
  m_tables.clear();
}

// Ties an annotation to its element in both directions: the parent tree leads from the annotation
// to the element, and an object reference among the kids leads back. Returns false and changes
// nothing when an argument it needs is null or no page has set up the root yet.
bool FlowStructureWriter::AddAnnotation(SDF::Obj* annot, SDF::Obj* element, SDF::Obj* page) {
  if (mp_root == nullptr || annot == nullptr || element == nullptr) return false;
  const Int32 key = NextParentKey();
  annot->PutNumber("StructParent", key);
  // An annotation's entry is the element itself, not an array as for a page, because the
  // annotation is a single item with no content numbers.
  SDF::NumberTree(ParentTree()).Put(key, element);
  // The packed form refers to the annotation by number, so a direct annotation goes through the
  // dictionary below.
  if (PackedStructElem* packed = Packed(element); packed != nullptr && annot->IsIndirect()) {
    packed->AppendObjr(annot, page);
    return true;
  }
  // An object reference makes the annotation part of the link's content,
  // as readers of tagged files expect.
  SDF::Obj* objr = KidArray(element)->PushBackDict();
  objr->PutName("Type", "OBJR");
  objr->Put(SDF::Name("Obj"), annot);
  // The page is optional here, and without it the reference simply has no Pg entry.
  if (page != nullptr) objr->Put(SDF::Name("Pg"), page);
  return true;
}

}  // namespace PDF
}  // namespace kyv
