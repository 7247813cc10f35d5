/*
 * Turns HTML events into paragraphs, runs and boxes of a flow document, starting at a given run.
 * The cursor is the last two entries of m_stack, a paragraph and a run in it, plus m_offset, a
 * byte position in that run's text. Block elements go through NewParagraph, which splits at the
 * cursor and keeps whatever followed behind the new content. Text is written with m_style, the
 * current text style. m_node_stack holds the open elements with their style overrides, so start
 * and end events must balance, and InsertMarkup checks at the end that the stack is empty.
 */
#include "Layout/FlowDocument/Template/HTMLToLayout.h"

#include <string>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/CSSToLayout.h"
#include "Layout/FlowDocument/Template/MarkdownToLayout.h"
#include "Layout/FlowDocument/TextUtf8.h"

namespace kyv {
namespace Layout {
namespace Template {

namespace {

constexpr const char* kSource = "Layout/FlowDocument/Template/MarkupWriter";

[[noreturn]] void Fail(const char* condition, const char* function, const char* message) {
  throw TemplateException(condition, 0, kSource, function, message, 0);
}

// The formatting of `source` over `base`: a style without a face keeps the
// base's.
SimpleTextStyle TextPart(const iTextStyle& source, const SimpleTextStyle* base = nullptr) {
  SimpleTextStyle out;
  if (base != nullptr) out = *base;
  out.CopyFormatting(source, false);
  return out;
}

// Text as the model keeps it: malformed UTF-8 sequences become U+FFFD.
std::string WellFormed(StringRef text) {
  std::string out;
  out.reserve(text.Size());
  // Utf8Next moves pos forward itself, which is why the loop has no step.
  for (UInt32 pos = 0; pos < text.Size();) Utf8Append(out, Utf8Next(text, pos));
  return out;
}

SimpleParagraph* AsParagraph(iContentElement* e) {
  return IsA(e, ElementKind::kParagraph) ? static_cast<SimpleParagraph*>(e) : nullptr;
}

}  // namespace

HTMLToLayout::HTMLToLayout(SimpleFlowDocument& doc, const std::vector<iContentElement*>& element_stack,
                           ConversionRunInfo* run_info)
    : m_run_info(run_info), m_doc(&doc), m_stack(element_stack) {
  // Run() casts the last entry unchecked and Paragraph() takes the one before it, so the path must
  // end in a text run preceded by its own parent.
  KYV_LAYOUT_ASSERT(m_stack.size() >= 2 && IsA(m_stack.back(), ElementKind::kSimpleTextRun) &&
                    m_stack[m_stack.size() - 2]->AsContentNode() != nullptr &&
                    m_stack.back()->GetParent() == m_stack[m_stack.size() - 2]);
  FrugalStyleManager& styles = doc.GetStyleManager();
  const iParagraphStyle* base = Paragraph()->GetParagraphStyle();
  if (base == nullptr) base = doc.GetDefaultParagraphStyle();
  // The writer's base style is the paragraph's style, or the document default, with the insertion
  // run's formatting on top. Markup without formatting of its own thus looks like the run it
  // replaces.
  m_para_style = styles.CreateParagraphStyle(*base);
  const iTextStyle* run_style = Run()->GetTextStyleRef().Resolve();
  if (run_style != nullptr) m_para_style->CopyFormatting(*run_style, false);
  m_style = TextPart(*m_para_style.Resolve());
  // Writing starts behind text the run already has: with "abc" in it the offset is 3.
  m_offset = Run()->GetText().Size();
}

HTMLToLayout::~HTMLToLayout() = default;

SimpleTextRun* HTMLToLayout::Run() const { return static_cast<SimpleTextRun*>(m_stack.back()); }

iContentNode* HTMLToLayout::Paragraph() const { return m_stack[m_stack.size() - 2]->AsContentNode(); }

void HTMLToLayout::CheckDepth(size_t depth) const {
  // StartElement passes the number of elements already open, so with a limit of N the Nth nested
  // element gets in and the next one throws.
  if (depth >= static_cast<size_t>(kMaxNestingDepth))
    Fail("depth < kMaxNestingDepth", "kyv::Layout::Template::HTMLToLayout::CheckDepth",
         "Template error: Markup is nested too deeply.");
}

StyleRef<iTextStyle> HTMLToLayout::Intern() { return m_doc->GetStyleManager().CreateTextStyle(m_style); }

// Mode 0 puts the run first in the parent; a null where appends it; otherwise mode 1 means in
// front of where and 2 behind it. The run comes without kTemplateInsertedFlag, so AppendText fills
// it with SetText unless the caller sets the flag.
SimpleTextRun* HTMLToLayout::NewEmptyRunLike(const SimpleTextRun& model, iContentNode& parent, Int32 mode,
                                             const iContentElement* where) {
  SimpleTextRun* r = m_doc->New<SimpleTextRun>(&parent, StringRef());
  r->GetTextStyleRef() = model.GetTextStyleRef();
  if (mode == 0) {
    parent.InsertChild(r, 0, Where(Int32{0}));
  } else if (where == nullptr) {
    parent.AppendChild(r);
  } else {
    parent.InsertChild(r, mode, Where(where));
  }
  return r;
}

// Guarantees that the cursor stands at the end of its run. After NewParagraph the cursor can be at
// offset 0 of a template run such as "tail"; a new empty run is then put in front and becomes the
// cursor.
void HTMLToLayout::ClearRunAhead() {
  SimpleTextRun* run = Run();
  if (run->GetText().Size() <= m_offset) return;
  m_stack.back() = NewEmptyRunLike(*run, *Paragraph(), 1, run);
  m_offset = 0;
}

void HTMLToLayout::ForgetItemOfCopy(iContentNode* copy) {
  // A copy of one of the items written here is no item of its own.
  SimpleParagraph* p = AsParagraph(copy);
  if (p == nullptr || p->GetListItemInfo() == nullptr || p->GetListItemInfo()->list == nullptr) return;
  // Items of the template's own lists keep their place; the loop matches only ids that ListItem
  // recorded.
  const Int32 id = p->GetListItemInfo()->list->GetId();
  for (Int32 ours : m_lists_made)
    if (ours == id) {
      p->RemoveListItemInfo();
      return;
    }
}

// Moves what follows the cursor into another paragraph and leaves the cursor where it is. Returns
// that paragraph, or null when nothing followed the run or SplitAt gave back the same paragraph.
iContentNode* HTMLToLayout::SplitAfterRun() {
  // Has to come first: it turns text beyond the offset into a sibling of the cursor's run, which
  // the sibling test below can then see.
  ClearRunAhead();
  SimpleTextRun* run = Run();
  iContentNode* para = Paragraph();
  iContentNode* moved = nullptr;
  if (run->GetNextSibling() != nullptr) {
    iContentNode* split = para->SplitAt(2, Where(run));
    if (split != para) moved = split;
  }
  para->SetFlags(kMarkupSplitFlag);
  ForgetItemOfCopy(moved);
  return moved;
}

// Content after the cursor is split off and the cursor moves to its front; with nothing after it,
// the split yields a fresh paragraph to write in. Example: with runs "A", the cursor's run and
// "B", the first call leaves "B" in a second paragraph with the cursor before it. Writing "x"
// gives "x", "B" there, and the next call moves "B" on to a third.
iContentNode* HTMLToLayout::NewParagraph() {
  // A template run the cursor stands in front of belongs to what follows.
  ClearRunAhead();
  if (Run()->GetNextSibling() != nullptr) {
    iContentNode* next = SplitAfterRun();
    if (next != nullptr) {
      iContentElement* first = next->FirstChild();
      m_stack[m_stack.size() - 2] = next;
      if (IsA(first, ElementKind::kSimpleTextRun)) {
        m_stack.back() = first;
      } else {
        // The moved content starts with something other than a text run, but the cursor needs one.
        // Run() still returns the old run here and supplies the style, so m_stack.back() is
        // replaced afterwards.
        SimpleTextRun* r = NewEmptyRunLike(*Run(), *next, 0, nullptr);
        r->SetFlags(kTemplateInsertedFlag);
        m_stack.back() = r;
      }
      m_offset = 0;
      return next;
    }
  }
  iContentNode* para = Paragraph();
  SimpleTextRun* run = Run();
  iContentNode* copy = para->SplitAt(2, Where(run), 1);
  if (copy == para || copy == nullptr) {
    // A paragraph without a parent cannot be split: go on writing in it.
    return para;
  }
  copy->SetFlags(kTemplateInsertedFlag);
  ForgetItemOfCopy(copy);
  SimpleTextRun* r = NewEmptyRunLike(*run, *copy, 2, nullptr);
  m_stack[m_stack.size() - 2] = copy;
  m_stack.back() = r;
  m_offset = 0;
  return copy;
}

void HTMLToLayout::StartParagraph(const StyleRef<iParagraphStyle>& style) {
  iContentNode* p = NewParagraph();
  const iParagraphStyle* source = style.Resolve();
  if (source == nullptr) source = m_para_style.Resolve();
  p->SetStyleReference(m_doc->GetStyleManager().CreateParagraphStyle(*source));
  // The writer's text style lies underneath, so a heading style without a font face keeps the face
  // of the surrounding text.
  const SimpleTextStyle writer = TextPart(*m_para_style.Resolve());
  m_style = TextPart(*source, &writer);
  // The paragraph may come from splitting an item of a template list; outside a list of this
  // writer it must not remain an item.
  if (m_list_level < 0) {
    if (SimpleParagraph* sp = AsParagraph(p)) sp->RemoveListItemInfo();
  }
  m_paragraph_open = true;
}

StyleRef<iParagraphStyle> HTMLToLayout::ResolveHeadingStyle(Int32 level) {
  KYV_LAYOUT_ASSERT(1 <= level && level <= 6);
  FrugalStyleManager& styles = m_doc->GetStyleManager();
  // Falls back to the next larger heading: level 3 tries Heading3, Heading2 and Heading1, then
  // settles for the writer's own style.
  for (Int32 l = level; l >= 1; --l) {
    StyleRef<iParagraphStyle> found = styles.LookupParagraphStyle(StringRef("Heading" + std::to_string(l)));
    if (!found.IsEmpty()) return found;
  }
  return m_para_style;
}

// One list style serves a top-level list and those nested in it, with one level per depth. The
// depth is raised before the early return, so EndList's decrement matches even when null is
// returned. A second nested list at a depth already defined therefore keeps the first one's
// markers.
iListStyle::iLevel* HTMLToLayout::StartList(bool numbered) {
  ++m_list_level;
  FrugalStyleManager& styles = m_doc->GetStyleManager();
  if (m_list_style.IsEmpty()) m_list_style = styles.CreateListStyle();
  iListStyle* list = m_list_style.Resolve();
  if (list->GetLevelCount() > static_cast<UInt32>(m_list_level)) return nullptr;
  iListStyle::iLevel& def = list->GetOrCreateLevel(m_list_level);
  def.SetOrdered(numbered);
  StyleRef<iParagraphStyle> level_style = styles.CreateParagraphStyle();
  // Depth 0 is indented by 36 and depth 1 by 72; the text indent pulls the first line back by 18
  // to make room for the marker.
  level_style->SetStartIndent((m_list_level + 1) * 36.0);
  level_style->SetTextIndent(-18.0);
  def.SetParagraphStyle(level_style);
  static const char* const kBulleted[3] = {
      "list-style: '\xEE\xB6\xB7'; font-family: 'Symbol'",
      "list-style: 'o';            font-family: 'Courier New'",
      "list-style: '\xEE\xBA\xA7'; font-family: 'Wingdings'"};
  static const char* const kNumbered[3] = {"list-style: decimal", "list-style: lower-alpha",
                                           "list-style: lower-roman"};
  // Markers repeat after three depths, so a numbered list at depth 3 is decimal again, like depth
  // 0.
  const Int32 k = m_list_level % 3;
  ApplyCSS(StringRef(numbered ? kNumbered[k] : kBulleted[k]), nullptr, &def, m_doc->GetStyleManager().GetDefaultTextStyle());
  return &def;
}

void HTMLToLayout::EndList() {
  if (m_list_level < 0) return;
  --m_list_level;
  if (m_list_level >= 0) return;
  // The outermost list has closed. Dropping its number, style and id makes the next top-level list
  // a new one instead of a continuation.
  m_item_number = static_cast<Int32>(0x80000000u);
  m_list_style.Reset();
  m_list_id = 0;
}

void HTMLToLayout::ListItem() {
  NewParagraph();
  // NewParagraph may have left the cursor in front of the template's remaining content. Splitting
  // again moves that content out, so it does not become part of the item.
  SplitAfterRun();
  SimpleParagraph* p = AsParagraph(Paragraph());
  if (p != nullptr && m_list_level >= 0) {
    // The list is started by its first item, since an id comes from a paragraph. Nested lists
    // reuse that id and differ only by level.
    if (m_item_number == static_cast<Int32>(0x80000000u) || m_list_id == 0) {
      m_list_id = p->StartNewList(m_list_style);
      m_lists_made.push_back(m_list_id);
      m_item_number = 0;
    }
    p->AttachToList(m_list_id, m_list_level);
    ++m_item_number;
    StyleRef<iParagraphStyle> style = m_doc->GetStyleManager().CreateParagraphStyle(
        p->GetParagraphStyle() != nullptr ? *p->GetParagraphStyle() : *m_para_style.Resolve());
    style->SetSpaceAfter(0);
    p->SetStyleReference(style);
  }
  m_paragraph_open = true;
}

void HTMLToLayout::HorizontalRule() {
  iContentNode* p = NewParagraph();
  SimpleBox* box = m_doc->New<SimpleBox>(p, m_doc);
  p->InsertChild(box, 0, Where(Int32{0}));
  box->SetFlags(kTemplateInsertedFlag);
  box->fixed_height = 60;  // 1.5 pt
  box->background_argb = 0xFF808080u;
  // Makes Characters open another paragraph instead of writing next to the rule.
  m_paragraph_open = false;
}

void HTMLToLayout::AppendText(StringRef raw) {
  if (raw.Size() == 0) return;
  const bool valid = IsValidUtf8(raw);
  const std::string repaired = valid ? std::string() : WellFormed(raw);
  const StringRef text = valid ? raw : StringRef(repaired);
  SimpleTextRun* run = Run();
  const iTextStyle* current = run->GetTextStyleRef().Resolve();
  // Text in an unchanged style extends the run written before: "ab" and then "cd" give one run
  // "abcd", and the offset goes from 2 to 4. Link runs are excluded, or plain text after a link
  // would join it.
  if ((run->GetFlags() & kTemplateInsertedFlag) != 0 && run->GetLinkTarget().Size() == 0 && current != nullptr &&
      current->IsEqual(m_style) && m_offset <= run->GetText().Size()) {
    run->InsertText(text, static_cast<Int32>(m_offset));
    m_offset += text.Size();
    return;
  }
  ClearRunAhead();
  run = Run();
  // An empty run, such as the insertion run or one made by NewParagraph, is filled instead of
  // being left behind as an empty sibling.
  if (run->GetText().Size() == 0 && run->GetLinkTarget().Size() == 0) {
    run->SetText(text);
    run->GetTextStyleRef() = Intern();
  } else {
    SimpleTextRun* r = m_doc->New<SimpleTextRun>(Paragraph(), text);
    r->GetTextStyleRef() = Intern();
    Paragraph()->InsertChild(r, 2, Where(run));
    m_stack.back() = r;
    run = r;
  }
  run->SetFlags(kTemplateInsertedFlag);
  m_offset = text.Size();
}

void HTMLToLayout::AppendLinkText(StringRef raw, StringRef link) {
  const bool valid = IsValidUtf8(raw);
  const std::string repaired = valid ? std::string() : WellFormed(raw);
  const StringRef text = valid ? raw : StringRef(repaired);
  // The link run goes behind the cursor's run, so text beyond the offset must first be moved out
  // of that run, or the link would land after it.
  ClearRunAhead();
  SimpleHyperLinkTextRun* r = m_doc->New<SimpleHyperLinkTextRun>(Paragraph(), text, link);
  r->GetTextStyleRef() = Intern();
  Paragraph()->InsertChild(r, 2, Where(Run()));
  r->SetFlags(kTemplateInsertedFlag);
  m_stack.back() = r;
  m_offset = text.Size();
}

// Creates the record's override on first use, seeded from the nearest enclosing one: an i element
// inside b starts out bold and adds italic. Later calls return the same style.
SimpleTextStyle& HTMLToLayout::OverrideFor(NodeRecord& record) {
  if (!record.m_override) {
    const SimpleTextStyle* enclosing = nullptr;
    for (size_t i = m_node_stack.size(); i-- > 0;) {
      if (&m_node_stack[i] == &record) continue;
      if (m_node_stack[i].m_override) {
        enclosing = m_node_stack[i].m_override.get();
        break;
      }
    }
    record.m_override = enclosing != nullptr ? std::make_unique<SimpleTextStyle>(*enclosing)
                                             : std::make_unique<SimpleTextStyle>(TextPart(*m_para_style.Resolve()));
  }
  return *record.m_override;
}

void HTMLToLayout::RestoreStyle() {
  for (size_t i = m_node_stack.size(); i-- > 0;) {
    if (m_node_stack[i].m_override) {
      m_style = *m_node_stack[i].m_override;
      return;
    }
  }
  m_style = TextPart(*m_para_style.Resolve());
}

void HTMLToLayout::StartElement(const HTMLElement& el) {
  CheckDepth(m_node_stack.size());
  // The reference taken next points into the vector, so nothing further down in this method may
  // push to m_node_stack.
  m_node_stack.push_back(NodeRecord{el.m_tag, nullptr});
  NodeRecord& record = m_node_stack.back();
  iListStyle::iLevel* level = nullptr;
  switch (el.m_tag) {
    case HTMLTag::kP: StartParagraph(m_para_style); break;
    case HTMLTag::kA:
      if (const HTMLAttribute* href = el.Find(StringRef("href"))) {
        m_link = href->value;
        OverrideFor(record).SetColor(ColorValue{0xFF0000FFu, false});
        OverrideFor(record).SetUnderline(2);
      }
      break;
    case HTMLTag::kB:
    case HTMLTag::kStrong: OverrideFor(record).SetBold(true); break;
    case HTMLTag::kEm:
    case HTMLTag::kI: OverrideFor(record).SetItalic(true); break;
    case HTMLTag::kU:
    case HTMLTag::kIns: OverrideFor(record).SetUnderline(2); break;
    case HTMLTag::kOl: {
      level = StartList(true);
      if (const HTMLAttribute* start = el.Find(StringRef("start"))) {
        Int32 n = 0;
        if (!StringRef(start->value).ToInt32(&n)) {
          ParseError(0, StringRef("List numbering start attribute is not a number"));
        } else if (level != nullptr) {
          level->SetNumberingStart(n < 0 ? 0 : n);
        }
      }
      break;
    }
    case HTMLTag::kUl: level = StartList(false); break;
    case HTMLTag::kLi: ListItem(); break;
    default:
      // Tags 14 to 19 are the heading levels 1 to 6.
      if (el.m_tag >= 14 && el.m_tag <= 19) StartParagraph(ResolveHeadingStyle(el.m_tag - 13));
      break;
  }
  // Runs after the switch so that the style attribute wins over what the tag itself set, and so
  // that the level made by StartList exists.
  if (const HTMLAttribute* style = el.Find(StringRef("style"))) {
    ApplyCSS(StringRef(style->value), &OverrideFor(record), level, m_doc->GetStyleManager().GetDefaultTextStyle());
  }
  // Comes last because StartParagraph above has reset m_style.
  if (record.m_override) m_style = *record.m_override;
}

void HTMLToLayout::EndElement(const HTMLElement& el) {
  if (!(!m_node_stack.empty() && m_node_stack.back().m_tag == el.m_tag))
    Fail("!m_node_stack.empty() && m_node_stack.back().m_tag == el.m_tag",
         "kyv::Layout::Template::HTMLToLayout::EndElement", "Template error: Mismatched HTML tags.");
  const bool had_override = m_node_stack.back().m_override != nullptr;
  m_node_stack.pop_back();
  // The record is popped first; otherwise RestoreStyle would find the override of the element
  // being closed.
  if (had_override) RestoreStyle();
  switch (el.m_tag) {
    case HTMLTag::kP:
    case HTMLTag::kLi: m_paragraph_open = false; break;
    case HTMLTag::kA: m_link.clear(); break;
    case HTMLTag::kOl:
    case HTMLTag::kUl: EndList(); break;
    default: break;
  }
}

void HTMLToLayout::EmptyElement(const HTMLElement& el) {
  if (el.m_tag == HTMLTag::kBr) {
    AppendText(StringRef("\n"));
  } else if (el.m_tag == HTMLTag::kHr) {
    HorizontalRule();
  }
}

void HTMLToLayout::Characters(StringRef text) {
  // The flag starts out true, so leading text continues the tag's paragraph; after a closed block,
  // loose text gets a paragraph of its own.
  if (!m_paragraph_open) StartParagraph(m_para_style);
  if (!m_link.empty()) {
    AppendLinkText(text, StringRef(m_link));
  } else {
    AppendText(text);
  }
}

void HTMLToLayout::Whitespace(StringRef) {
  // Whitespace becomes a single space inside a paragraph and is dropped between blocks, where it
  // would otherwise need a paragraph.
  if (m_paragraph_open) AppendText(StringRef(" "));
}

void HTMLToLayout::ParseError(UInt32, StringRef message) {
  if (m_run_info == nullptr) return;
  m_run_info->Report(RunInfoSink::kWarning, "HTML parse error: " + message.ToStdString(), StringRef(kSource), 333, 1);
}

void InsertMarkup(StringRef text, Int32 kind, SimpleFlowDocument& doc,
                  const std::vector<iContentElement*>& element_stack, ConversionRunInfo* run_info) {
  if (kind == eMarkupHTML) {
    HTMLToLayout writer(doc, element_stack, run_info);
    HTMLTokenizer tokenizer(writer, text, true, true);
    tokenizer.Run();
    if (!writer.HTMLStackIsEmpty())
      Fail("writer.HTMLStackIsEmpty()", "kyv::Layout::Template::InsertMarkup", "Template error: Unclosed HTML tag.");
  } else if (kind == eMarkupMarkdown) {
    MarkdownToLayout writer(text, doc, element_stack, run_info);
    writer.Walk();
    // Inline HTML in Markdown uses the same element stack, so a b element left open there is
    // caught here too.
    if (!writer.HTMLStackIsEmpty())
      Fail("writer.HTMLStackIsEmpty()", "kyv::Layout::Template::InsertMarkup", "Template error: Unclosed HTML tag.");
  }
}

void InsertMarkupAtRun(StringRef text, Int32 kind, SimpleTextRun& insertion_run, ConversionRunInfo* run_info) {
  std::vector<iContentElement*> path;
  // Inserting at the front turns the walk upwards into the order the constructor expects, root
  // first and run last.
  for (iContentElement* e = &insertion_run; e != nullptr; e = e->GetParent()) path.insert(path.begin(), e);
  SimpleFlowDocument* doc = insertion_run.GetDocument();
  KYV_LAYOUT_ASSERT(doc != nullptr);
  InsertMarkup(text, kind, *doc, path, run_info);
}

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
