/*
 * Merges XFDF data into a stored document and holds the annotation, widget and appearance helpers
 * that this needs. The input is parsed into a scratch FDF document, whose events are checked as a
 * whole and then applied in their own order as field values, annotations and deletions.
 * Annotations are copied from the scratch document into the target, tied to the form when they are
 * widgets, given an appearance and placed in a page's Annots array. Two steps must come last:
 * values whose field was unknown are tried again, and links and replies between merged annotations
 * are resolved. The helper object shares a page list, per-page name indexes and a field index
 * between the events, and an edit to Annots or the form has to update or invalidate the matching
 * index.
 */
#include "PDF/PDFDocFDF.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/ActionTrigger.h"
#include "Common/Base64.h"
#include "Common/Warn.h"
#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/StringRef.h"
#include "FDF/XFDFParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "PDF/Annot.h"
#include "PDF/AnnotNameGenerator.h"
#include "PDF/AnnotationContext.h"
#include "PDF/Destination.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/Field.h"
#include "PDF/FieldRefresh.h"
#include "PDF/Image/Image.h"
#include "PDF/Image/ImageCreation.h"
#include "PDF/MergeXFDFOptions.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FieldTree.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameTree.h"
#include "SDF/NumberTree.h"
#include "SDF/Null.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace PDF {

namespace {

constexpr char kSource[] = "PDF/PDFDoc";

// Gives null for a freed indirect object, so that a reference to a deleted object is treated like
// a missing entry.
SDF::Obj* Live(SDF::Obj* o) {
  if (!o) return nullptr;
  if (o->IsIndirect() && o->IsFree()) return nullptr;
  return o;
}

// Accepts null, so lookups can be chained: Entry(Entry(trailer, "Root"), "StructTreeRoot") gives
// null as soon as one link is missing, freed or not a dictionary or stream.
SDF::Obj* Entry(SDF::Obj* dict, const char* key) {
  dict = Live(dict);
  if (!dict || (!dict->IsDict() && !dict->IsStream())) return nullptr;
  return Live(dict->FindObj(key));
}

bool IsLiveDict(SDF::Obj* o) {
  o = Live(o);
  return o && o->IsDict();
}

// Two nulls do not count as the same, so a missing entry matches nothing.
bool Same(SDF::Obj* a, SDF::Obj* b) { return a && b && a->IsEqual(b); }

bool HasName(SDF::Obj* dict, const char* key, const char* name) {
  SDF::Obj* v = Entry(dict, key);
  return v && v->IsName() && std::strcmp(v->GetName(), name) == 0;
}

// Copies an annotation built in the scratch document, with everything it
// refers to, into the document.
SDF::Obj* ImportIntoDocument(SDF::SDFDoc* target, SDF::Obj* obj) {
  return target->GetImpl()->ImportObj(obj, true);
}

// The name an annotation is matched by: its NM, or the generated name.
std::string AnnotKey(SDF::Obj* annot) {
  SDF::Obj* nm = Entry(annot, "NM");
  if (nm) return ObjToUTF8(nm);
  // A direct annotation has no object number to be named by, so without an NM it gets the empty
  // key.
  if (!annot->IsIndirect()) return std::string();
  try {
    return AnnotNameGenerator::GenerateName(annot, false, false);
  } catch (const Common::Exception&) {
    return std::string();
  }
}

// The widget's field name, with "...." and its position after the first.
std::string WidgetKey(SDF::Obj* widget) {
  // An empty result stands for anything that is not a widget of a valid field, including one whose
  // field lookup throws.
  if (!HasName(widget, "Subtype", "Widget")) return std::string();
  try {
    Field field = GetWidgetField(widget);
    if (!field.IsValid()) return std::string();
    std::string key = field.GetName().ConvertToUtf8();
    const int position = GetWidgetIndex(field, widget);
    // The widgets of a field "City" get the keys "City", "City....1" and "City....2"; ModifyAnnot
    // builds the same form from the event's widget index, so the two must change together.
    if (position > 0) key += "...." + std::to_string(position);
    return key;
  } catch (const Common::Exception&) {
    return std::string();
  }
}

// The page index of an XFDF annotation; -1 when missing or out of range.
Int32 ReadPageIndex(SDF::Obj* annot) {
  SDF::Obj* page = Entry(annot, "Page");
  if (!page || !page->IsNumber()) return -1;
  // Rounds to the nearest index: 2.6 gives 3, and -0.4 gives negative zero, which is not below 0
  // and so means the first page. The range is tested before the cast because converting a double
  // that does not fit an integer is undefined.
  const double v = std::round(page->GetNumber());
  if (!std::isfinite(v) || v < 0 || v > 2147483647.0) return -1;
  return Int32(v);
}

// Four numbers separated by commas or blanks.
bool ReadRectText(const std::string& text, Rect& rect) {
  // "10,20, 110,70" gives the corners (10, 20) and (110, 70). Text after the fourth number is
  // ignored, and `rect` is left untouched when a number is missing or not finite.
  double v[4];
  const char* p = text.c_str();
  for (int i = 0; i < 4; ++i) {
    while (*p == ',' || *p == ' ') ++p;
    char* end = nullptr;
    v[i] = std::strtod(p, &end);
    // strtod leaves `end` at `p` when it finds no number, which is how text that is too short is
    // noticed.
    if (end == p || !std::isfinite(v[i])) return false;
    p = end;
  }
  rect = Rect(v[0], v[1], v[2], v[3]);
  return true;
}

// Keys the merge's reader stores for its own use; none stays in a document.
const char* const kPrivateKeys[] = {"Page", "OnState", "imagedata", "Aprefs", "AppearanceState",
                                    "AnnotState", "FileName"};

// Carries out one merge into one document. A helper is meant for a single Run: CollectPages
// appends to m_pages and m_merged is not emptied, so a second run would see the pages twice. The
// document and the options are held as plain pointers and must outlive the helper.
class XFDFMergeHelper {
public:
  XFDFMergeHelper(SDF::SDFDoc* doc, const MergeXFDFOptions* opts, bool refresh)
      : m_doc(doc), m_opts(opts), m_refresh(refresh) {}

  void Run(Filters::FilterReader& reader) {
    // The events point at annotations inside this document, so it has to live until the last event
    // has been applied.
    RefPtr<SDF::SDFDoc> scratch = FDF::CreateEmptyFDFDocument();
    {
      FDF::XFDFParser parser(&reader, scratch);
      parser.ParseAll();
      CollectPages();
      const std::vector<FDF::XFDFEvent>& events = parser.GetEvents();
      // Runs parallel to `events`: a zero-based page index, -1 when no page is known, or kDropped.
      std::vector<Int32> pages(events.size(), -1);
      Validate(events, pages);
      for (size_t i = 0; i < events.size(); ++i) {
        const FDF::XFDFEvent& e = events[i];
        switch (e.kind) {
          case FDF::XFDFEvent::kField:
            MergeField(e);
            break;
          case FDF::XFDFEvent::kAnnot:
            if (pages[i] != kDropped) ModifyAnnot(e, pages[i]);
            break;
          case FDF::XFDFEvent::kDeleteId:
            DeleteAnnot(e.id);
            break;
        }
      }
      // A value can come before the widget that creates its field, so values that found no field
      // are tried again once all events are applied. With `queue` false a value that still finds
      // none is dropped instead of being listed once more.
      std::vector<std::pair<UString, UString>> pending;
      pending.swap(m_pending);
      for (const auto& [name, value] : pending) MergeFieldValue(name, value, false);
      PostProcess();
    }
    // The scratch document goes with `scratch`.
  }

private:
  // Marks an annotation aimed past the last page. It differs from -1, which makes ModifyAnnot look
  // through the pages.
  static constexpr Int32 kDropped = -2;

  bool Force() const { return m_opts && m_opts->GetForce(); }

  // Fills the list in page order, so m_pages[0] is page 1. It appends, which is why RealisePage
  // clears the list before calling it again.
  void CollectPages() {
    PDFDoc pdf{RefPtr<SDF::SDFDoc>(m_doc)};
    for (PageIterator it = pdf.PageBegin(), end = pdf.PageEnd(); it != end; ++it)
      m_pages.push_back(it.Current().GetSDFObj());
  }

  // Everything that can refuse the input is checked before anything changes.
  void Validate(const std::vector<FDF::XFDFEvent>& events, std::vector<Int32>& pages) {
    // Holds the names met so far in this input; names already in the document play no part in the
    // duplicate check.
    std::set<std::string> seen;
    for (size_t i = 0; i < events.size(); ++i) {
      const FDF::XFDFEvent& e = events[i];
      if (e.kind != FDF::XFDFEvent::kAnnot) continue;
      const Int32 p = ReadPageIndex(e.annot);
      // With three pages the valid indexes are 0 to 2, so index 3 is dropped. This comes before
      // the name checks, so an unnamed annotation on a page that does not exist does not refuse
      // the input.
      if (p >= Int32(m_pages.size())) {
        pages[i] = kDropped;
        continue;
      }
      pages[i] = p;
      // With Force set, unnamed and duplicate names pass; a later duplicate then finds the earlier
      // annotation by its name and replaces it.
      if (Force()) continue;
      const std::string id = ObjToUTF8(Entry(e.annot, "NM"));
      if (id.empty())
        throw Common::Exception(
            "!id.empty() || m_opts.GetForce()", __LINE__, kSource,
            "kyv::PDF::(anonymous namespace)::XFDFMergeHelper::ModifyAnnot", "%s",
            "XFDF contains unnamed annotation or widget - MergeXFDF algorithm is not designed to "
            "handle this situation. If you still want to proceed and add all the "
            "annotations/widgets to the document, set Force option to true");
      if (!seen.insert(id).second)
        throw Common::Exception(
            "m_encounteredIDs.find(id) == m_encounteredIDs.end()", __LINE__, kSource,
            "kyv::PDF::(anonymous namespace)::XFDFMergeHelper::ModifyAnnot",
            "XFDF contains duplicate annotation or widget name (%s) - MergeXFDF algorithm is not "
            "designed to handle this situation. If you still want to proceed and add only the "
            "last annotation/widget with duplicate name to the document, set Force option to true",
            id.c_str());
    }
  }

  // ---- Fields ----

  void MergeField(const FDF::XFDFEvent& e) {
    const UString name{StringRef(e.field_name)};
    // No value at all is merged as an empty string, which goes the same way as a single empty
    // value.
    if (e.values.size() < 2) {
      MergeFieldValue(name, UString(StringRef(e.values.empty() ? std::string() : e.values[0])), true);
      return;
    }
    SDF::Obj* node = FindField(name);
    if (!node) return;
    Field field(node);
    int type = Field::e_null;
    // A field without a type throws here; it falls through to MergeFieldValue, which stores the
    // first value as text.
    try {
      type = field.GetType();
    } catch (const FieldTypeException&) {
      type = Field::e_null;
    }
    if (type == Field::e_signature) return;
    // A choice field takes the whole list as its selection. Other types hold one value, so they
    // fall through and take the first of the list.
    if (type == Field::e_choice) {
      std::vector<UString> values;
      for (const std::string& v : e.values) values.emplace_back(StringRef(v));
      if (field.SetValue(values) && m_refresh) RefreshField(field);
      return;
    }
    MergeFieldValue(name, UString(StringRef(e.values[0])), true);
  }

  // Sets one value on the field called `name`. `queue` tells whether a value without a field is
  // kept for the second pass in Run.
  void MergeFieldValue(const UString& name, const UString& value, bool queue) {
    SDF::Obj* node = FindField(name);
    if (!node) {
      if (queue) m_pending.emplace_back(name, value);
      return;
    }
    // A node with Kids and no type of its own may be there just to group other fields, so an empty
    // value does not touch it.
    if (Entry(node, "Kids") && !Entry(node, "FT") && value.Empty()) return;
    Field field(node);
    int type = Field::e_null;
    try {
      type = field.GetType();
    } catch (const FieldTypeException&) {
      // A field without a type (a widget whose XFDF gave none) keeps the
      // value as text.
      node->PutText("V", value);
      return;
    }
    // A signature field's value is its signature dictionary, so text from the input must not
    // replace it.
    if (type == Field::e_signature) return;
    ValueChangeRecord record;
    if (type == Field::e_check || type == Field::e_radio) {
      // The value of a check box or radio button names an appearance state and is passed as a
      // name; the empty value is passed as an empty string instead.
      if (value.Empty()) {
        SDF::Str empty("");
        record = field.SetValue(&empty, 0);
      } else {
        SDF::Name on(StringRef(value.ConvertToUtf8()));
        record = field.SetValue(&on, 0);
      }
    } else {
      SDF::Str text(value);
      record = field.SetValue(&text, 0);
    }
    // Drawing is needed when the change record lists fields. Push buttons, check boxes and radio
    // buttons are left out, as their appearance is not drawn from a text value.
    if (m_refresh && record.HasFields() && type != Field::e_button && type != Field::e_check &&
        type != Field::e_radio)
      RefreshField(field);
  }

  // The field of a fully qualified name, through an index of the form built
  // once and again after widgets changed the form, so that many values cost
  // one walk of the field tree rather than one each.
  SDF::Obj* FindField(const UString& name) {
    if (!m_fields_valid) {
      m_fields.clear();
      m_fields_valid = true;
      SDF::Obj* fields = Entry(GetAcroForm(m_doc), "Fields");
      std::vector<std::pair<SDF::Obj*, std::string>> stack;
      // Guards against Kids that lead back to a node already visited, which would otherwise keep
      // the walk going for ever.
      std::set<SDF::Obj*> seen;
      // Pushed from last to first so that nodes come off the stack in document order; emplace
      // below then keeps the first of several nodes with one name.
      for (int i = fields && fields->IsArray() ? fields->Size() - 1 : -1; i >= 0; --i)
        stack.emplace_back(fields->GetAt(i), std::string());
      while (!stack.empty()) {
        auto [node, prefix] = stack.back();
        stack.pop_back();
        SDF::Obj* dict = Live(node);
        if (!dict || !dict->IsDict() || !seen.insert(dict->GetDirect(false)).second) continue;
        std::string full = prefix;
        // A node without a partial name keeps its parent's full name. With "Address" holding a kid
        // "City", the kid is stored as "Address.City"; an unnamed widget under it yields that name
        // again, and emplace keeps the field found first.
        if (SDF::Obj* t = Entry(dict, "T"); t && !ObjToUTF8(t).empty())
          full = prefix.empty() ? ObjToUTF8(t) : prefix + "." + ObjToUTF8(t);
        if (!full.empty()) m_fields.emplace(full, node);
        SDF::Obj* kids = Entry(dict, "Kids");
        for (int i = kids && kids->IsArray() ? kids->Size() - 1 : -1; i >= 0; --i)
          stack.emplace_back(kids->GetAt(i), full);
      }
    }
    auto it = m_fields.find(name.ConvertToUtf8());
    return it == m_fields.end() ? nullptr : it->second;
  }

  // The field's widgets show the merged value at once; a field whose
  // appearance cannot be made here is left to whoever reads the document
  // next.
  void RefreshField(const Field& field) {
    // Catches the failure here so that one field that cannot be drawn does not end the merge after
    // part of it has been applied.
    try {
      RefreshFieldAppearance(field);
    } catch (const Common::Exception&) {
      SDF::Obj* form = GetAcroForm(m_doc);
      if (form) form->PutBool("NeedAppearances", true);
    }
  }

  // ---- Annotations ----

  struct PageIndex {
    // The array the positions were taken from; when the page has another array by now, the index
    // is built anew.
    SDF::Obj* annots = nullptr;
    // Maps a key to the lowest position that bears it. Inserting or removing an entry shifts later
    // positions, so such edits must call Invalidate.
    std::unordered_map<std::string, Int32> first;
    bool valid = false;
  };

  // Null covers a missing Annots as well as one that is not an array; InsertPageAnnot makes a new
  // array in both cases.
  SDF::Obj* PageAnnots(SDF::Obj* page) {
    SDF::Obj* annots = Entry(page, "Annots");
    return annots && annots->IsArray() ? annots : nullptr;
  }

  // The first annotation of the page with `key`, through a per-page index so
  // that merging many annotations onto one page stays linear.
  SDF::Obj* FindOnPage(SDF::Obj* page, const std::string& key, Int32& index) {
    index = -1;
    PageIndex& pi = m_index[page];
    SDF::Obj* annots = PageAnnots(page);
    if (!annots) return nullptr;
    if (!pi.valid || pi.annots != annots) {
      pi.first.clear();
      pi.annots = annots;
      for (int i = 0, n = annots->Size(); i < n; ++i) {
        SDF::Obj* a = Live(annots->GetAt(i));
        if (!a || !a->IsDict()) continue;
        // emplace does not overwrite, so of several annotations with one key the first in the
        // array is found.
        pi.first.emplace(AnnotKey(a), i);
      }
      pi.valid = true;
    }
    auto it = pi.first.find(key);
    // A stored position beyond the end of the array counts as not found, so GetAt is not called
    // out of range.
    if (it == pi.first.end() || it->second >= annots->Size()) return nullptr;
    index = it->second;
    return annots->GetAt(index);
  }

  void Invalidate(SDF::Obj* page) { m_index[page].valid = false; }

  // Call this after the annotation was appended, since its position is taken as the last one: with
  // five entries it is stored at 4. Extending the index this way spares a rebuild for each new
  // annotation. An index that is not valid, or belongs to another array, is left to be rebuilt by
  // the next lookup.
  void NoteAppended(SDF::Obj* page, SDF::Obj* annot) {
    PageIndex& pi = m_index[page];
    SDF::Obj* annots = PageAnnots(page);
    if (!pi.valid || pi.annots != annots || !annots) {
      pi.valid = false;
      return;
    }
    pi.first.emplace(AnnotKey(annot), annots->Size() - 1);
  }

  // Scans the array without an index, comparing field names with their widget positions. It serves
  // widgets that carry no NM.
  SDF::Obj* FindWidgetOnPage(SDF::Obj* page, const std::string& key, Int32& index) {
    index = -1;
    SDF::Obj* annots = PageAnnots(page);
    if (!annots) return nullptr;
    for (int i = 0, n = annots->Size(); i < n; ++i) {
      SDF::Obj* a = Live(annots->GetAt(i));
      if (!a || !a->IsDict()) continue;
      if (WidgetKey(a) == key) {
        index = i;
        return annots->GetAt(i);
      }
    }
    return nullptr;
  }

  // Finds the page and slot an incoming annotation belongs to, then hands both to ApplyAnnot.
  // `index` stays -1 when there is nothing to replace.
  void ModifyAnnot(const FDF::XFDFEvent& e, Int32 p) {
    SDF::Obj* d = e.annot;
    const std::string id = ObjToUTF8(Entry(d, "NM"));
    SDF::Obj* target = nullptr;
    size_t position = 0;
    Int32 index = -1;
    // With a known page, that page alone is searched. Without one the pages are tried in order up
    // to the first match; when none matches, `target` stays on the last page tried with `index`
    // -1, so the annotation is added there.
    auto search = [&](auto&& find) {
      if (p == -1) {
        for (size_t i = 0; i < m_pages.size(); ++i) {
          target = m_pages[i];
          position = i;
          if (find(target)) return;
        }
      } else if (size_t(p) < m_pages.size()) {
        target = m_pages[size_t(p)];
        position = size_t(p);
        find(target);
      }
    };
    // An empty name gets this far under Force alone, because Validate refuses it otherwise.
    // Widgets can then still be matched by field name and position.
    if (!id.empty()) {
      search([&](SDF::Obj* page) { return FindOnPage(page, id, index) != nullptr; });
    } else if (HasName(d, "Subtype", "Widget")) {
      std::string key = ObjToUTF8(Entry(d, "T"));
      if (!key.empty() && e.widget_index != 0) key += "...." + std::to_string(e.widget_index);
      search([&](SDF::Obj* page) { return FindWidgetOnPage(page, key, index) != nullptr; });
    }
    // Reached when no search was made, as for an unnamed annotation that is not a widget: it is
    // added to the page it names.
    if (!target && p >= 0 && size_t(p) < m_pages.size()) {
      target = m_pages[size_t(p)];
      position = size_t(p);
    }
    // A placeholder cannot hold annotations, so it has to become a real page before ApplyAnnot
    // writes to it.
    if (target && target->IsDummyPage()) target = RealisePage(position);
    if (!target || !IsLiveDict(target)) return;
    if (SDF::Obj* added = ApplyAnnot(e, d, target, index)) {
      // An annotation merged more than once is listed once, so PostProcess handles it a single
      // time.
      if (m_merged_set.insert(added->GetObjNum()).second) m_merged.push_back(added);
    }
  }

  // The page at `position` when the tree stands a placeholder there (a
  // broken Kids entry): the page the tree gives now, or else a blank page
  // of the default size put in the placeholder's place.
  SDF::Obj* RealisePage(size_t position) {
    PDFDoc pdf{RefPtr<SDF::SDFDoc>(m_doc)};
    const Int32 number = Int32(position) + 1;
    PageIterator at = pdf.PageFind(number);
    // PageFind gives the end position for a number without a page, and then the page number does
    // not match.
    if (at.GetPageNumber() != number) return nullptr;
    SDF::Obj* page = at.Current().GetSDFObj();
    // The tree may give a real page here by now, so the stored pointer is brought up to date and
    // nothing is inserted.
    if (page && !page->IsDummyPage()) {
      m_pages[position] = page;
      return page;
    }
    // A tree that refuses the edit keeps its placeholder, and the
    // annotation is dropped like one aimed at a page that does not exist.
    try {
      // Made before the placeholder is removed, so that a failure to create the page leaves the
      // tree as it was.
      Page fresh = pdf.PageCreate(Rect(0, 0, 612, 792));
      pdf.PageRemove(at);
      // Once page 2 of 3 is removed, the old page 3 is page 2, and inserting before it puts the
      // new page second. If the placeholder was the last page, nothing has that number any more
      // and the new page goes to the end.
      PageIterator before = pdf.PageFind(number);
      if (before.GetPageNumber() != number) before = pdf.PageEnd();
      pdf.PageInsert(before, fresh);
      // Later events look pages up in this list and would otherwise meet the placeholder again.
      m_pages[position] = fresh.GetSDFObj();
      return fresh.GetSDFObj();
    } catch (const Common::Exception& e) {
      Common::Warn(e.GetCondition(), e.GetLineNumber(), e.GetFileName(), e.GetFunction(), e.GetMessage());
      // The tree may have lost the placeholder: the pages are counted again.
      m_pages.clear();
      CollectPages();
      return nullptr;
    }
  }

  // Copies the annotation `d` into the document and puts it in slot `index` of the page, or
  // appends it when that slot holds nothing to replace. Returns the copy, or null when the
  // existing annotation is left as it is.
  SDF::Obj* ApplyAnnot(const FDF::XFDFEvent& e, SDF::Obj* d, SDF::Obj* page, Int32 index) {
    const bool widget = HasName(d, "Subtype", "Widget");
    AnnotationContext annot_context(3);
    WidgetContext widget_context;
    AnnotationContextBase& context =
        widget ? static_cast<AnnotationContextBase&>(widget_context) : annot_context;
    SDF::Obj* annots = PageAnnots(page);
    SDF::Obj* existing = nullptr;
    if (annots && index >= 0 && index < annots->Size()) existing = Live(annots->GetAt(index));
    // An annotation listed outside the add, modify and delete sections changes nothing when it
    // does not differ from the existing one, which then keeps its object and appearance.
    if (!e.in_add && !e.in_modify && !e.in_delete && existing &&
        context.GetNumAnnotationDifferences(existing, d) == 0)
      return nullptr;

    // Works on the incoming annotation before the import, so that the StructParent key it sets is
    // copied along.
    TieToStructure(d);
    SDF::Obj* annot = ImportIntoDocument(m_doc, d);
    context.FindOrAddFontInDR(annot, m_doc);
    // Must run while the incoming annotation still has its appearance references; they are matched
    // against objects of the target document.
    ResolveAppearanceReferences(m_doc, annot, d);
    if (SDF::Obj* state = Entry(annot, "AppearanceState"))
      if (state->IsName()) annot->PutName("AS", state->GetName());
    if (widget) {
      // The new widget joins the form before the old one is detached. In the other order a field
      // whose sole widget is being replaced would be left without Kids and be taken out of Fields,
      // and its value would be lost to the new widget.
      UpdateFieldsAndRefreshWidgetAPEntry(m_doc, annot, {}, m_refresh);
      // The form's tree has changed, so the name index must be rebuilt before the next field
      // lookup.
      m_fields_valid = false;
      if (existing && HasName(existing, "Subtype", "Widget")) DetachWidget(existing);
    }
    if (Entry(annot, "imagedata")) IMPL_KYV_FDFDocPutAP(m_doc, annot);
    // Erased after the steps above have read them; they have no meaning in a finished document.
    for (const char* key : kPrivateKeys) annot->Erase(key);

    SDF::Obj* popup = Entry(annot, "Popup");
    SDF::Obj* popup_ref = popup ? annot->Get("Popup")->second : nullptr;
    // Only an indirect popup can stand in the page's list as well.
    if (popup && popup_ref->IsIndirect()) {
      bool placed = false;
      SDF::Obj* old_popup = existing ? Entry(existing, "Popup") : nullptr;
      // The new popup takes over the slot of the old one, so the old popup does not stay behind in
      // the list.
      if (old_popup && annots) {
        for (int i = 0; i < annots->Size(); ++i) {
          if (Same(annots->GetAt(i), old_popup)) {
            annots->Replace(i, popup_ref);
            placed = true;
            break;
          }
        }
      }
      if (!placed) {
        if (existing) {
          // Places the popup right behind its annotation: for index 2 it goes to 3. When the
          // annotation is the last entry, the position equals the size and InsertPageAnnot
          // appends. Later positions shift, so the name index is invalidated.
          InsertPageAnnot(page, index + 1, popup_ref, false);
          Invalidate(page);
        } else {
          InsertPageAnnot(page, -1, popup_ref, false);
          NoteAppended(page, popup_ref);
        }
      }
      popup->PutName("Type", "Annot");
      popup->Erase("Page");
      // Links the popup back to the new copy; the parent it came with may be missing or be another
      // annotation.
      popup->Put("Parent", annot);
      // InsertPageAnnot may have made the array just now, so the pointer is read again.
      annots = PageAnnots(page);
    }

    if (existing && annots) {
      // The popup may have moved the slot.
      Int32 slot = -1;
      // A popup inserted above goes behind `index`, so earlier slots need no look.
      for (int i = index; i < annots->Size(); ++i)
        if (Same(annots->GetAt(i), existing)) {
          slot = i;
          break;
        }
      if (slot < 0) {
        InsertPageAnnot(page, -1, annot, false);
        Invalidate(page);
      } else {
        annots->Replace(slot, annot);
        // P is a reference to the page, which a direct page object cannot supply.
        if (page->IsIndirect()) annot->Put("P", page);
        Invalidate(page);
      }
    } else {
      InsertPageAnnot(page, -1, annot, false);
      NoteAppended(page, annot);
    }
    annot->Erase("Page");
    // Done last, when the annotation is in place and has its page. An appearance that came with
    // it, was taken over by reference or was made from picture data is kept.
    if (m_refresh && !Entry(annot, "AP"))
      RefreshMergedAppearance(annot, m_opts && m_opts->GetUseNonStandardRotation());
    return annot;
  }

  // An annotation whose custom data names a structure element by its ID is
  // given the next key of the parent tree, which maps it to that element.
  void TieToStructure(SDF::Obj* d) {
    if (!Entry(d, "KyvCustomData")) return;
    Annot handle(d);
    const std::string id = handle.GetCustomDataMember("StructNodeID");
    if (id.empty()) return;
    // Taken out before the lookups below, so it does not reach the document even when no element
    // is found.
    handle.RemoveCustomDataMember("StructNodeID");
    SDF::Obj* trailer = m_doc->GetTrailer();
    SDF::Obj* root = Entry(Entry(trailer, "Root"), "StructTreeRoot");
    SDF::Obj* ids = Entry(root, "IDTree");
    if (!IsLiveDict(root) || !IsLiveDict(ids)) return;
    SDF::Obj* element = SDF::NameTree(ids).GetValue(reinterpret_cast<const UChar*>(id.data()),
                                                     Int32(id.size()));
    // The parent tree stores a reference to the element, so a direct one cannot be used.
    if (!IsLiveDict(element) || !element->IsIndirect()) return;
    SDF::Obj* type = Entry(element, "Type");
    // A missing Type is accepted, as it is optional for structure elements; a different one is
    // not.
    if (type && !(type->IsName() && std::strcmp(type->GetName(), "StructElem") == 0)) return;
    SDF::Obj* parents = Entry(root, "ParentTree");
    if (!IsLiveDict(parents)) {
      parents = m_doc->CreateIndirectDict();
      parents->PutArray("Nums");
      root->Put("ParentTree", parents);
    }
    SDF::NumberTree tree(parents);
    SDF::Obj* next_obj = Entry(root, "ParentTreeNextKey");
    double next = next_obj && next_obj->IsNumber() ? next_obj->GetNumber() : 0;
    // Written as a negated test so that NaN, which fails both comparisons, also falls back to 0.
    if (!(next >= 0 && next < 2147483647.0)) next = 0;
    Int32 key = Int32(next);
    // A missing or stale next key must not take a key already in use.
    for (int tries = 0; tree.GetValue(key) && tries < (1 << 20) && key < 2147483647; ++tries) ++key;
    // The search stops after about a million tries or at the largest key; if that key is taken as
    // well, the annotation stays untied rather than displacing another entry.
    if (tree.GetValue(key)) return;
    tree.Put(key, element);
    d->PutNumber("StructParent", key);
    // With a next key of 5, and 5 and 6 in use, the annotation gets 7 and the root then says 8.
    // The sum is made in double because the largest key plus one does not fit an Int32.
    root->PutNumber("ParentTreeNextKey", double(key) + 1);
  }

  // Takes a replaced widget out of the form.
  void DetachWidget(SDF::Obj* old) {
    SDF::Obj* form = GetAcroForm(m_doc);
    SDF::Obj* fields = Entry(form, "Fields");
    auto remove_from = [](SDF::Obj* array, SDF::Obj* item) {
      if (!array || !array->IsArray()) return;
      for (int i = 0; i < array->Size(); ++i)
        if (Same(array->GetAt(i), item)) {
          array->EraseAt(i);
          return;
        }
    };
    SDF::Obj* parent = Entry(old, "Parent");
    if (parent && parent->IsDict()) {
      // A widget with a parent is listed in the parent's Kids. A parent left without kids is
      // removed from Fields too; one nested deeper is not listed there, and then nothing more
      // happens.
      SDF::Obj* kids = Entry(parent, "Kids");
      remove_from(kids, old);
      if (!kids || !kids->IsArray() || kids->Size() == 0) remove_from(fields, parent);
    } else {
      // Without a parent the widget is a field of its own and stands directly in Fields.
      remove_from(fields, old);
    }
  }

  // Deletes the first annotation with this name in page order and then stops; a name that is not
  // found is ignored.
  void DeleteAnnot(const std::string& id) {
    for (SDF::Obj* page : m_pages) {
      if (!IsLiveDict(page)) continue;
      Int32 index = -1;
      SDF::Obj* found = FindOnPage(page, id, index);
      if (!found) continue;
      if (found->IsIndirect()) {
        const UInt32 num = found->GetObjNum();
        // An annotation merged earlier in the same input must also leave the merged list, or
        // PostProcess would go on to bind a deleted annotation.
        if (m_merged_set.erase(num)) {
          for (size_t i = 0; i < m_merged.size(); ++i)
            if (m_merged[i]->GetObjNum() == num) {
              m_merged.erase(m_merged.begin() + Int64(i));
              break;
            }
        }
      }
      RemovePageAnnot(page, found);
      Invalidate(page);
      return;
    }
  }

  // Runs after all events because a reply or a link may refer to something that was merged later
  // than itself.
  void PostProcess() {
    // A temporary array that lets LinkInReplyTo search the merged annotations in the same way as a
    // page's Annots.
    auto added = std::make_unique<SDF::Array>();
    for (SDF::Obj* annot : m_merged) added->PushBack(annot);
    for (SDF::Obj* annot : m_merged) {
      if (!IsLiveDict(annot)) continue;
      BindLinkDestinationPage(annot);
      SDF::Obj* page = Entry(annot, "P");
      if (IsLiveDict(page)) ResolveInReplyTo(annot, added.get(), PageAnnots(page));
    }
  }

  SDF::SDFDoc* m_doc;
  const MergeXFDFOptions* m_opts;
  bool m_refresh;
  // Pages in order, indexed by page number less one; RealisePage keeps it in step with the tree.
  std::vector<SDF::Obj*> m_pages;
  std::vector<std::pair<UString, UString>> m_pending;
  // Merged annotations in order of arrival; m_merged_set holds their object numbers, and the two
  // must change together.
  std::vector<SDF::Obj*> m_merged;
  std::set<UInt32> m_merged_set;
  std::unordered_map<SDF::Obj*, PageIndex> m_index;
  std::unordered_map<std::string, SDF::Obj*> m_fields;
  bool m_fields_valid = false;
};

}  // namespace

// ---- Public entry points ----

void MergeXFDF(SDF::SDFDoc* doc, const UString& xfdf, const MergeXFDFOptions* opts, bool refresh) {
  if (!doc) KYV_THROW("doc", "No document");
  const std::string text = xfdf.ConvertToUtf8();
  // Empty input is accepted and changes nothing.
  if (text.empty()) return;
  XFDFMergeHelper helper(doc, opts, refresh);
  // The test is made on the first five bytes, so text with a blank or another character in front
  // of the markup is taken as a file path.
  if (text.compare(0, 5, "<?xml") == 0 || text.compare(0, 5, "<xfdf") == 0) {
    if (text.size() > 0xFFFFFFFFu) KYV_THROW("size <= 4 GiB", "XFDF text too large");
    Filters::ExtBufInputFilter input(text.data(), UInt32(text.size()));
    Filters::FilterReader reader(&input);
    helper.Run(reader);
    return;
  }
  Filters::StdFile file(text.c_str(), Filters::StdFile::e_read_mode, 65536);
  Filters::FilterReader reader(&file);
  helper.Run(reader);
}

void PDFDoc::MergeXFDF(const UString& xfdf, const MergeXFDFOptions* opts, bool refresh) {
  PDF::MergeXFDF(GetSDFDoc(), xfdf, opts, refresh);
}

// Draws a normal appearance through the class that fits the annotation's subtype. Nothing happens
// when no typed annotation can be made.
void RefreshMergedAppearance(SDF::Obj* annot, bool use_non_standard_rotation) {
  if (!annot || !annot->IsDict()) return;
  RefreshAppearanceOptions options;
  options.SetUseNonStandardRotation(use_non_standard_rotation);
  std::unique_ptr<Annot> typed = Annot::CreateTypedAnnot(annot);
  if (typed) typed->RefreshAppearance(&options);
}

// Turns picture data of the form "data:image/png;base64,..." into a form XObject and makes it the
// normal appearance. The form is sized to the picture, or to the unrotated box for a free
// rotation. Corrupt data throws; IMPL_KYV_FDFDocPutAP turns that into a warning.
void CreateStampAppearanceFromImageData(SDF::SDFDoc* doc, SDF::Obj* annot) {
  SDF::Obj* data = Entry(annot, "imagedata");
  if (!data) return;
  const std::string text = ObjToUTF8(data);
  // Erased before the first exit, so the raw data does not remain when the steps below return or
  // throw.
  annot->Erase("imagedata");
  if (Entry(annot, "AP")) return;
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return;
  std::string b64;
  // The text may be wrapped over several lines, so white space is removed before decoding.
  for (size_t i = comma + 1; i < text.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(text[i]))) b64.push_back(text[i]);
  const std::string bytes = Base64Decode(b64);
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) KYV_THROW("!bytes.empty()", "Corrupt image data");
  SDF::Obj* image = CreateImageFromFile(
      doc, std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), UInt32(bytes.size())));
  // Without a rotation box the form is drawn at one unit per pixel; the viewer scales it to the
  // annotation's Rect.
  double w = Image(image).GetImageWidth();
  double h = Image(image).GetImageHeight();
  if (w <= 0 || h <= 0) KYV_THROW("w > 0 && h > 0", "Corrupt image data");
  int turns = 0;
  // A free rotation draws the picture on the unrotated box and turns the
  // finished appearance; `rect` is the rectangle it goes back to.
  bool turn_after = false;
  double angle = 0;
  Rect rect;
  if (SDF::Obj* rotate = Entry(annot, "Rotate"); rotate && rotate->IsNumber() && std::isfinite(rotate->GetNumber())) {
    const double r = rotate->GetNumber();
    const double q = std::trunc(r);
    // Whole quarter turns are handled by the matrix below, the others by turning the finished
    // appearance. The fraction is cut off for this test, so 90.4 counts as a quarter turn, while
    // 30 goes through this branch.
    if (std::fmod(q, 90.0) != 0) {
      Rect box;
      bool have_box = false;
      if (annot->IsIndirect()) {
        const std::string unrotated = Annot(annot).GetCustomDataMember("kyv-unrotated-rect");
        have_box = !unrotated.empty() && ReadRectText(unrotated, box);
      }
      double v[4];
      SDF::Obj* rect_obj = Entry(annot, "Rect");
      bool have_rect = rect_obj && rect_obj->IsArray() && rect_obj->Size() >= 4;
      for (int i = 0; have_rect && i < 4; ++i) {
        SDF::Obj* n = Live(rect_obj->GetAt(i));
        have_rect = n && n->IsNumber() && std::isfinite(n->GetNumber());
        if (have_rect) v[i] = n->GetNumber();
      }
      if (have_rect) rect = Rect(v[0], v[1], v[2], v[3]);
      if (!have_box && have_rect && HasName(annot, "Subtype", "Stamp")) {
        // W and H bound the turned picture: W = c*bw + sn*bh and H = sn*bw + c*bh, solved for bw.
        // At 30 degrees a box of 100 by 50 has bounds of 111.6 by 93.3, and (0.866*111.6 -
        // 0.5*93.3) / 0.5 gives back 100. The height then follows from the picture's proportions.
        const double W = rect.Width(), H = rect.Height();
        const double a = r * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
        const double det = c * c - sn * sn;
        // At 45 degrees (and each quarter turn from it) the box has no single
        // solution: the picture keeps its own size.
        if (std::fabs(det) > 1e-9) {
          const double bw = std::fabs((c * W - sn * H) / det);
          const double bh = bw * h / w;
          if (bw > 0 && bh > 0 && std::isfinite(bw) && std::isfinite(bh)) {
            // Centres the unrotated box in the rectangle: bounds 111.6 wide and a box 100 wide
            // leave 5.8 on each side.
            const double x = std::min(v[0], v[2]) + (W - bw) / 2, y = std::min(v[1], v[3]) + (H - bh) / 2;
            box = Rect(x, y, x + bw, y + bh);
            have_box = true;
          }
        }
      }
      if (have_box) {
        // The corners may have been given in any order, and the size tests need positive sides.
        box.Normalize();
        if (box.Width() > 0 && box.Height() > 0) {
          w = box.Width();
          h = box.Height();
          // Turning afterwards needs the rectangle to go back to; without one, just the size of
          // the box is used.
          turn_after = have_rect && annot->IsIndirect();
          angle = r;
        }
      }
    } else {
      // Brings the angle into 0 to 359: 450 gives 90, and -90 gives 270, which is three turns.
      int deg = int(std::fmod(q, 360.0));
      if (deg < 0) deg += 360;
      turns = deg == 90 ? 1 : deg == 180 ? 2 : deg == 270 ? 3 : 0;
    }
  }
  static const double kAngles[] = {0, 270, 180, 90};
  const double degrees = kAngles[turns];
  // Maps the angle to the range from minus half a turn up to half a turn: 270 degrees gives 0.25,
  // and theta is then -90 degrees.
  double frac = std::fmod(degrees / 360.0 + 0.5, 1.0);
  const double theta = (frac - 0.5) * 2 * M_PI;
  // A quarter turn exchanges the sides of the form's box.
  if (turns == 1 || turns == 3) std::swap(w, h);
  // T · S · R · C on the unit square: centred, turned, stretched, moved.
  const double cs = std::cos(theta), sn = std::sin(theta);
  // For a 200 by 100 picture with Rotate 90, w and h are now 100 and 200, theta is -90 degrees and
  // the matrix is 0 200 -100 0 100 0. It takes the unit corner (0, 0) to (100, 0) and (1, 1) to
  // (0, 200), which fills the box exactly.
  const double a = w * cs, b = -h * sn, c = w * sn, d = h * cs;
  const double e = w / 2 + (-0.5 * a + -0.5 * c), f = h / 2 + (-0.5 * b + -0.5 * d);
  char content[256];
  // Fixed notation is needed because PDF numbers have no exponent form, and the cosine of a
  // quarter turn is a tiny value rather than zero.
  std::snprintf(content, sizeof content, "q %.6f %.6f %.6f %.6f %.6f %.6f cm /Im0 Do Q", a, b, c, d, e, f);
  SDF::Obj* form = doc->CreateIndirectStream(content, std::strlen(content));
  form->PutRect("BBox", 0, 0, w, h);
  form->PutName("Subtype", "Form");
  form->PutName("Type", "XObject");
  form->PutDict("Resources")->PutDict("XObject")->Put("Im0", image);
  if (HasName(annot, "Subtype", "Stamp")) {
    SDF::Obj* ca = Entry(annot, "CA");
    // Opacity needs a graphics state in the resources and a "gs" operator before the picture, so
    // the content is written again. Values from 0.999 up are drawn as opaque. The picture is
    // painted with "ca"; "CA" is set to match.
    if (ca && ca->IsNumber() && ca->GetNumber() < 0.999) {
      SDF::Obj* gs = Entry(form, "Resources")->PutDict("ExtGState")->PutDict("GS0");
      gs->PutNumber("CA", ca->GetNumber());
      gs->PutNumber("ca", ca->GetNumber());
      std::snprintf(content, sizeof content, "q /GS0 gs %.6f %.6f %.6f %.6f %.6f %.6f cm /Im0 Do Q", a, b,
                    c, d, e, f);
      SDF::StreamDataWriter::SetStreamData(form, content, UInt32(std::strlen(content)), nullptr);
    }
  }
  annot->PutDict("AP")->Put("N", form);
  if (turn_after) {
    Annot handle(annot);
    handle.RotateAppearance(angle);
    handle.SetRect(rect);
  }
}

// Gives `annot` the appearances that its incoming form names by object and generation number in
// this document. A reference is used when its target is a page or an annotation close enough to
// the incoming one; the others are passed over one by one. `threshold` is the number of
// differences still accepted.
void ResolveAppearanceReferences(SDF::SDFDoc* doc, SDF::Obj* annot, SDF::Obj* incoming) {
  // An appearance made from picture data may still give way to a reference
  // to an identical annotation; any other carried appearance stays.
  Int32 threshold = 2;
  if (SDF::Obj* own = Entry(annot, "AP")) {
    // The mark tells an appearance made from picture data from a carried one. It is removed here
    // so that it does not stay in the document.
    if (!own->IsDict() || !Entry(own, "__kyvFromImage")) return;
    own->Erase("__kyvFromImage");
    threshold = 0;
  }
  SDF::Obj* refs = Entry(incoming, "Aprefs");
  if (!refs || !refs->IsArray()) return;
  const bool widget = HasName(incoming, "Subtype", "Widget");
  for (int i = 0; i < refs->Size(); ++i) {
    SDF::Obj* ref = Live(refs->GetAt(i));
    // A reference with a FileName is skipped, since the lookup below searches this document alone.
    if (!IsLiveDict(ref) || Entry(ref, "FileName")) continue;
    SDF::Obj* num = Entry(ref, "ObjNum");
    SDF::Obj* gen = Entry(ref, "GenNum");
    if (!num || !num->IsNumber() || !gen || !gen->IsNumber()) continue;
    const double n = num->GetNumber();
    // The range is checked before the cast to an object number; NaN fails the test as well.
    if (!(n >= 1 && n < 4294967295.0)) continue;
    SDF::Obj* target = doc->GetObjOrNull(UInt32(n));
    // A different generation means the number now belongs to another object.
    if (!target || target->IsFree() || double(target->GetGenNum()) != gen->GetNumber()) continue;
    if (!IsLiveDict(target)) continue;
    const std::string kind_text = ObjToUTF8(Entry(ref, "AnnotState"));
    const Annot::AppearanceType kind = kind_text == "Down"       ? Annot::e_down
                                       : kind_text == "Rollover" ? Annot::e_rollover
                                                                 : Annot::e_normal;
    const std::string state = ObjToUTF8(Entry(ref, "AppearanceState"));
    // Null stands for an appearance without named states.
    const char* state_name = state.empty() ? nullptr : state.c_str();
    SDF::Obj* stream = nullptr;
    if (HasName(target, "Type", "Page")) {
      // A page is no annotation to compare with: its content, clipped to
      // its crop box, becomes the appearance.
      if (target->IsDummyPage()) continue;
      try {
        ElementBuilder builder;
        stream = builder.CreateFormFromPage(target).GetXObject();
      } catch (const Common::Exception&) {
        continue;
      }
    } else {
      if (!Entry(target, "AP")) continue;
      AnnotationContext annot_context(3);
      WidgetContext widget_context;
      AnnotationContextBase& context =
          widget ? static_cast<AnnotationContextBase&>(widget_context) : annot_context;
      if (context.GetNumAnnotationDifferences(target, incoming) > threshold) continue;
      stream = Annot(target).GetAppearance(kind, state_name);
      if (!stream || !stream->IsStream() || !stream->IsIndirect() || stream->IsFree()) continue;
      SDF::Obj* current = Annot(annot).GetAppearance(kind, state_name);
      // An equal stream is already in place, so the annotation keeps its own.
      if (current && current->IsStream() && (Same(current, stream) || current->IsEqual(stream, true, nullptr))) continue;
    }
    Annot(annot).SetAppearance(stream, kind, state_name);
  }
}

// Finds the name of a button's on state: OnState if given, else the first referenced state of the
// normal appearance other than "off" in any letter case, else "Yes". References to the states
// "Off" and "Choice1" give "Choice1". With `erase` the entries read are removed from `incoming`.
std::string GetOnStateHint(SDF::Obj* incoming, bool erase) {
  std::string hint;
  if (SDF::Obj* on = Entry(incoming, "OnState")) {
    hint = ObjToUTF8(on);
    if (erase) incoming->Erase("OnState");
  } else if (SDF::Obj* refs = Entry(incoming, "Aprefs"); refs && refs->IsArray()) {
    for (int i = 0; i < refs->Size() && hint.empty(); ++i) {
      SDF::Obj* ref = Live(refs->GetAt(i));
      // A reference with an AnnotState belongs to the down or rollover appearance and is not
      // asked.
      if (!IsLiveDict(ref) || !Entry(ref, "AppearanceState") || Entry(ref, "AnnotState")) continue;
      std::string state = ObjToUTF8(Entry(ref, "AppearanceState"));
      std::string lower = state;
      for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (lower != "off") hint = state;
    }
  }
  if (erase && Entry(incoming, "Aprefs")) incoming->Erase("Aprefs");
  return hint.empty() ? "Yes" : hint;
}

// Reduces an unusable picture to a warning, so that the annotation is still merged without it.
void IMPL_KYV_FDFDocPutAP(SDF::SDFDoc* doc, SDF::Obj* annot) {
  try {
    CreateStampAppearanceFromImageData(doc, annot);
  } catch (const Common::Exception& e) {
    Common::Warn(e.GetCondition(), e.GetLineNumber(), e.GetFileName(), e.GetFunction(), e.GetMessage());
  }
}

// Puts `annot` into the page's list at `index`, or at the end when `index` is negative or past the
// last entry, and makes the list if needed. Callers that keep positions in this list must refresh
// them afterwards.
void InsertPageAnnot(SDF::Obj* page, Int32 index, SDF::Obj* annot, bool add_page_rotation) {
  if (!IsLiveDict(annot) || !IsLiveDict(page)) return;
  SDF::Obj* annots = Entry(page, "Annots");
  if (!annots || !annots->IsArray()) {
    annots = page->GetDoc() ? static_cast<SDF::Obj*>(page->GetDoc()->CreateIndirectArray())
                            : page->PutArray("Annots");
    page->Put("Annots", annots);
  }
  if (page->IsIndirect()) annot->Put("P", page);
  if (add_page_rotation) {
    const Int32 turns = IMPL_KYV_PageGetRotation(page);
    if (turns != 0) {
      // Widgets and screen annotations keep their rotation in the MK dictionary under R, the
      // others in Rotate.
      const bool mk = HasName(annot, "Subtype", "Widget") || HasName(annot, "Subtype", "Screen");
      SDF::Obj* holder = mk ? annot->FindObj("MK") : annot;
      if (mk && !IsLiveDict(holder)) holder = annot->PutDict("MK");
      SDF::Obj* r = Entry(holder, mk ? "R" : "Rotate");
      const double current = r && r->IsNumber() ? r->GetNumber() : 0;
      // Adds to a rotation already present: 270 with a page turned once gives 360, stored as 0.
      holder->PutNumber(mk ? "R" : "Rotate", std::fmod(current + 90.0 * turns, 360.0));
    }
  }
  if (index < 0 || index >= annots->Size()) annots->PushBack(annot);
  else annots->Insert(index, annot);
}

// Removes the annotation from the page's list together with its popup, unless another listed
// annotation uses the same popup. The objects themselves are not deleted.
void RemovePageAnnot(SDF::Obj* page, SDF::Obj* annot) {
  if (!annot) return;
  SDF::Obj* annots = Entry(page, "Annots");
  if (!annots || !annots->IsArray()) return;
  SDF::Obj* popup = Entry(annot, "Popup");
  Int32 found = -1;
  // The loop goes on past the match, because a later entry may share the popup.
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* entry = Live(annots->GetAt(i));
    if (!entry || !entry->IsDict()) continue;
    if (found < 0 && Same(annots->GetAt(i), annot)) {
      found = i;
      annot->Erase("P");
      annot->Erase("Rotate");
    } else if (popup && Same(Entry(entry, "Popup"), popup)) {
      popup = nullptr;  // shared with another annotation: it stays
    }
  }
  // Erased after the loop, so positions do not shift while it runs.
  if (found >= 0) annots->EraseAt(found);
  // A popup with a Popup of its own is not followed, so the recursion ends after one step even for
  // entries that point at each other.
  if (popup && !Entry(popup, "Popup") && !Same(popup, annot)) RemovePageAnnot(page, popup);
}

// Scans the list on each call and keeps no index, unlike the helper's FindOnPage. The entry is
// returned as stored in the array, with its position in `index`.
SDF::Obj* FindAnnotByName(SDF::Obj* page, const std::string& key, Int32& index) {
  index = -1;
  SDF::Obj* annots = Entry(page, "Annots");
  if (!annots || !annots->IsArray()) return nullptr;
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* a = Live(annots->GetAt(i));
    if (!a || !a->IsDict()) continue;
    if (AnnotKey(a) == key) {
      index = i;
      return annots->GetAt(i);
    }
  }
  return nullptr;
}

// Trigger 0 is the plain A action; 1 to 21 are looked up in the AA dictionary by their key. Null
// means that there is no action or no such trigger.
SDF::Obj* GetTriggerAction(SDF::Obj* dict, Int32 trigger) {
  if (!IsLiveDict(dict)) return nullptr;
  if (trigger == 0) return dict->FindObj("A");
  SDF::Obj* aa = Entry(dict, "AA");
  if (!aa || !aa->IsDict()) return nullptr;
  if (trigger < 1 || trigger > 21) return nullptr;
  const std::string key = TriggerKey(trigger);
  if (key.empty()) return nullptr;
  return aa->FindObj(key.c_str());
}

bool IsTriggerInapplicable(SDF::Obj* dict, std::string trigger) {
  const bool annotation = dict->FindObj("Subtype") != nullptr;
  const bool field = acroforms::HasPartialName(dict);
  // These four keys belong to form fields, which are recognised by a partial name; the other
  // triggers need an annotation, recognised by its Subtype. A widget merged with its field accepts
  // both kinds. `dict` must not be null.
  if (trigger == "C" || trigger == "K" || trigger == "V" || trigger == "F") return !field;
  return !annotation;
}

// Points IRT at the first annotation in `annots` whose NM equals `text`. Without a match the
// annotation is not changed.
void LinkInReplyTo(UString text, SDF::Obj* annots, SDF::Obj* annot) {
  annots = Live(annots);
  if (!annots || !annots->IsArray()) return;
  const int n = annots->Size();
  for (int i = 0; i < n; ++i) {
    SDF::Obj* element = annots->GetAt(i);
    SDF::Obj* target = Live(element);
    // Only indirect dictionaries can be pointed at from a second place.
    if (!target || !target->IsDict() || !element->IsIndirect()) continue;
    SDF::Obj* nm = Entry(target, "NM");
    if (!nm || !nm->IsString()) continue;
    UString name;
    nm->GetAsPDFText(name);
    if (name.Compare(text) != 0) continue;
    annot->Erase("IRT");
    annot->Put("IRT", element);
    return;
  }
}

void ResolveInReplyTo(SDF::Obj* annot, SDF::Obj* added, SDF::Obj* page_annots) {
  SDF::Obj* irt = Entry(annot, "IRT");
  // A string is the name of the annotation replied to, as read from the input; an IRT that already
  // refers to a dictionary needs no work.
  if (!irt || irt->GetType() != SDF::kString) return;
  UString text;
  irt->GetAsPDFText(text);
  LinkInReplyTo(text, page_annots, annot);
  // Searched second so that a match among the newly merged annotations replaces one found on the
  // page.
  LinkInReplyTo(text, added, annot);
}

// Gives the empty string for null, freed objects and types other than strings and names, so
// callers need a single test.
std::string ObjToUTF8(SDF::Obj* obj) {
  obj = Live(obj);
  if (obj && obj->IsIndirect()) obj = obj->GetDirect(true);
  if (!obj) return std::string();
  if (obj->IsString()) return obj->GetAsPDFText();
  if (obj->IsName()) return obj->GetName();
  return std::string();
}

void RenameWidgetOnState(SDF::Obj* widget, const std::string& name) {
  if (!IsLiveDict(widget) || name.empty()) return;
  const std::string current = acroforms::GetOnState(widget);
  SDF::Obj* holder = widget;
  const std::string value = ObjToUTF8(acroforms::FindInheritableAttribute(holder, "V"));
  // When the field's value is this state, the widget must show it, even if the appearances already
  // bear the name.
  if (value == name) widget->PutName("AS", name.c_str());
  if (current == name) return;
  // The down appearance follows the normal one, so both states keep one name.
  SDF::Obj* ap = Entry(widget, "AP");
  for (const char* kind : {"N", "D"}) {
    SDF::Obj* states = Entry(ap, kind);
    // A dictionary that already has a state of the new name is left alone, so that state is not
    // overwritten.
    if (!states || !states->IsDict() || states->FindObj(name.c_str())) continue;
    auto it = states->Get(current.c_str());
    if (it == states->DictEnd()) continue;
    SDF::Obj* stream = it->second;
    // For the name "Choice1", states Yes and Off become Choice1 and Off; the stream itself is
    // reused.
    states->Put(name.c_str(), stream);
    states->Erase(current.c_str());
  }
}

void UpdateFieldsAndRefreshWidgetAPEntry(SDF::SDFDoc* doc, SDF::Obj* widget,
                                         const std::map<UString, UString>&, bool refresh) {
  // The on state the imported data named; the appearance made below is
  // drawn under "Yes" and takes that name afterwards.
  const std::string on_state = Entry(widget, "OnState") ? GetOnStateHint(widget, false) : std::string();
  if (widget && widget->IsDict()) widget->Erase("OnState");
  // T holds the full dotted name at this point; below it is erased or cut to its last part.
  const std::string name = ObjToUTF8(Entry(widget, "T"));
  if (name.empty()) return;
  SDF::Obj* root = doc->GetTrailer() ? Entry(doc->GetTrailer(), "Root") : nullptr;
  if (!IsLiveDict(root)) return;
  SDF::Obj* form = Entry(root, "AcroForm");
  if (!form || !form->IsDict()) {
    form = doc->CreateIndirectDict();
    root->Put("AcroForm", form);
  }
  SDF::Obj* fields = Entry(form, "Fields");
  if (!fields || !fields->IsArray()) fields = form->PutArray("Fields");

  UString rest;
  SDF::Obj* node = acroforms::FindFieldName(doc, UString(StringRef(name)), rest);
  // An empty `rest` means that the whole name was found, so the widget becomes one more kid of
  // that field. When the node is the widget itself, it is already in the form and neither branch
  // runs.
  if (node && rest.Empty() && !Same(node, widget)) {
    SDF::Obj* field = node;
    // A field merged with its widget cannot take a second widget, so it is first split into a
    // field and a kid.
    if (Entry(node, "Subtype")) {
      SDF::Obj* parent = Entry(node, "Parent");
      field = SplitWidgetFromField(node, parent ? parent : fields);
    }
    // These belong to the field; left on the widget they would override what it inherits, and a T
    // would make it a field of its own.
    for (const char* key : {"T", "FT", "Ff", "V", "DV", "Opt", "TU", "TM", "MaxLen", "Kids"})
      widget->Erase(key);
    widget->Put("Parent", field);
    SDF::Obj* kids = Entry(field, "Kids");
    if (!kids || !kids->IsArray()) kids = field->PutArray("Kids");
    kids->PushBack(widget);
  } else if (!node || !rest.Empty()) {
    // A new field: its dotted parents are found or made.
    SDF::Obj* parent = nullptr;
    SDF::Obj* list = fields;
    size_t start = 0;
    // For "a.b.c" the loop finds or makes "a", then "a.b" with the partial name "b", and leaves
    // `start` at "c". A name without dots skips the loop and goes straight into Fields.
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
      const std::string prefix = name.substr(0, dot);
      UString prefix_rest;
      SDF::Obj* found = acroforms::FindFieldName(doc, UString(StringRef(prefix)), prefix_rest);
      if (!found || !prefix_rest.Empty()) {
        found = doc->CreateIndirectDict();
        found->PutText("T", UString(StringRef(name.substr(start, dot - start))));
        found->PutArray("Kids");
        if (parent) found->Put("Parent", parent);
        list->PushBack(found);
      }
      parent = found;
      // The next level is added to this node's Kids, which a field found in the document may not
      // have yet.
      list = Entry(found, "Kids");
      if (!list || !list->IsArray()) list = found->PutArray("Kids");
      start = dot + 1;
    }
    if (parent) {
      // The parents now supply the rest of the name, so the widget keeps just its last part.
      widget->PutText("T", UString(StringRef(name.substr(start))));
      widget->Put("Parent", parent);
    }
    list->PushBack(widget);
  }
  // Drawn after the widget is in the tree, since its type and value may be inherited from the
  // parent.
  if (refresh && !Entry(widget, "AP")) RefreshMergedAppearance(widget, false);
  if (refresh && !on_state.empty() && on_state != "Yes") RenameWidgetOnState(widget, on_state);
}

}  // namespace PDF
}  // namespace kyv
