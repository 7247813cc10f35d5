// Preparing a template document: tags found between the delimiters become
// template nodes, the structure of loops and conditions is checked, keys
// read inside loops are qualified, and the key schema is built.
#include "Layout/FlowDocument/Template/TemplateDocument.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Common/StringStream.h"
#include "Common/WorkerVarJsonWriter.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/FlowUtilityRoutines.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/Template/SimpleTemplateNode.h"
#include "Layout/FlowDocument/Template/TemplateExpression.h"

namespace kyv {
namespace Layout {
namespace Template {

namespace {

// Both the info and its list must be present; IsOrderedItem and the list checks of
// ValidateConstructPath dereference them without asking again.
bool IsListItem(const iContentElement* e) {
  if (!IsA(e, ElementKind::kParagraph)) return false;
  const ListItemInfo* info = static_cast<const SimpleParagraph*>(e)->GetListItemInfo();
  return info != nullptr && info->list != nullptr;
}

// Needs a paragraph for which IsListItem holds. Without a resolvable style or any levels the item
// counts as unordered. The level is clamped to those the style has, so level 5 in a three-level
// style is judged by level index 2.
bool IsOrderedItem(const SimpleParagraph& p) {
  const ListItemInfo* info = p.GetListItemInfo();
  const iListStyle* style = info->list->GetListStyle().Resolve();
  if (style == nullptr || style->GetLevelCount() == 0) return false;
  const Int32 level = std::clamp<Int32>(info->level, 0, static_cast<Int32>(style->GetLevelCount()) - 1);
  return style->GetLevel(level).IsOrdered();
}

bool IsLastCellOfRow(const SimpleTableCell& cell) {
  for (const iContentElement* c = cell.GetNextSibling(); c != nullptr; c = c->GetNextSibling())
    if (IsA(c, ElementKind::kTableCell)) return false;
  return true;
}

// Depth-first search in document order. Content nested deeper than kMaxNestingDepth is passed
// over, which bounds the recursion.
const SimpleTemplateNode* FirstTemplateNodeIn(const iContentNode& node, Int32 depth) {
  if (depth > kMaxNestingDepth) return nullptr;
  for (const iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsTemplateNode(c)) return static_cast<const SimpleTemplateNode*>(c);
    if (const iContentNode* n = c->AsContentNode())
      if (const SimpleTemplateNode* t = FirstTemplateNodeIn(*n, depth + 1)) return t;
  }
  return nullptr;
}

// Two references match when they are the same, when neither resolves, or when both resolve to
// styles with equal content; so a tag split over runs with separate but equal styles is accepted.
bool SameStyle(const StyleRef<iTextStyle>& a, const StyleRef<iTextStyle>& b) {
  if (a == b) return true;
  const iTextStyle* x = a.Resolve();
  const iTextStyle* y = b.Resolve();
  if (x == nullptr || y == nullptr) return x == y;
  return x->IsEqual(*y);
}

bool IsBlank(StringRef s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// Gathers the unrooted DataAccess nodes an expression reads: equal(a.b, c) yields a and c, while
// ::a and items::a yield nothing.
void CollectPlainAccesses(const Expression& e, std::vector<DataAccess*>& out) {
  switch (e.GetKind()) {
    case Expression::eDataAccess: {
      // The const is cast away because QualifyKeys later sets an alias on these nodes, in the tree
      // the tag holds.
      auto& d = const_cast<DataAccess&>(static_cast<const DataAccess&>(e));
      if (!d.IsRooted()) out.push_back(&d);
      break;
    }
    case Expression::eMemberAccess: {
      const auto& m = static_cast<const MemberAccess&>(e);
      // The left side of "::" names the loop's array, not an item's member.
      if (m.GetNamespaced() == 0) CollectPlainAccesses(*m.GetLeft(), out);
      break;
    }
    case Expression::eUnaryOperator:
      CollectPlainAccesses(*static_cast<const UnaryOperator&>(e).GetOperand(), out);
      break;
    case Expression::eBinaryOperator:
      CollectPlainAccesses(*static_cast<const BinaryOperator&>(e).GetFirst(), out);
      CollectPlainAccesses(*static_cast<const BinaryOperator&>(e).GetSecond(), out);
      break;
    default: break;
  }
}

// Calls `visit(node, path)` for each template node of the root in document
// order; `path` runs from the root to the node.
template <typename Visit>
void ForEachTemplateNode(iContentNode& root, Visit&& visit) {
  // path and next grow and shrink together: next[i] is the child of path[i] to visit next. A null
  // there means that node's children are done, and both are popped.
  std::vector<iContentElement*> path{&root};
  std::vector<iContentElement*> next{root.FirstChild()};
  while (!next.empty()) {
    iContentElement* e = next.back();
    if (e == nullptr) {
      next.pop_back();
      path.pop_back();
      continue;
    }
    next.back() = e->GetNextSibling();
    if (IsTemplateNode(e)) {
      path.push_back(e);
      visit(static_cast<SimpleTemplateNode*>(e), path);
      path.pop_back();
      continue;
    }
    if (iContentNode* n = e->AsContentNode()) {
      if (path.size() > static_cast<size_t>(kMaxNestingDepth)) continue;
      path.push_back(n);
      next.push_back(n->FirstChild());
    }
  }
}

struct RunPiece {
  SimpleTextRun* run;
  UInt32 start;
  UInt32 end;
};

// Turns the tags of one content root into template nodes. CreateTemplateNodes walks the tree and
// hands each paragraph to CreateTemplateNodesForParagraph, which checks a tag against the open
// constructs before CutAndInsert replaces its text. m_keys is null when no keys are to be
// gathered.
class Preparer {
public:
  Preparer(SimpleFlowDocument& doc, StringRef left, StringRef right, LoopKeyMap* keys)
      : m_doc(doc), m_left(left.ToStdString()), m_right(right.ToStdString()), m_keys(keys) {}

  void CreateTemplateNodes(iContentNode& root) {
    // One scope serves the whole root: a loop may open in one paragraph and close in another, but
    // not in another root, as the check after the walk demands that every construct is closed.
    Scope scope;
    std::vector<iContentElement*> path{&root};
    std::vector<iContentElement*> next{root.FirstChild()};
    while (!next.empty()) {
      iContentElement* e = next.back();
      if (e == nullptr) {
        next.pop_back();
        path.pop_back();
        continue;
      }
      // Read before e is handled, because a dynamic element may be removed below and could then no
      // longer lead to its sibling.
      next.back() = e->GetNextSibling();
      if (IsA(e, ElementKind::kParagraph)) {
        path.push_back(e);
        CreateTemplateNodesForParagraph(scope, *static_cast<SimpleParagraph*>(e), path);
        path.pop_back();
        continue;
      }
      if (IsTemplateNode(e)) continue;
      if (IsA(e, ElementKind::kDynamicContentElement)) {
        // Content that a callback attaches becomes part of the template: it
        // is made now, in a group in the element's place, and prepared.
        auto* dynamic = static_cast<SimpleDynamicContentElement*>(e);
        auto* parent = static_cast<iContentNode*>(path.back());
        if (std::shared_ptr<iDynamicContentCallback> callback = dynamic->GetCallback()) {
          SimpleGroup* group = parent->AddGroup(2, Where(static_cast<const iConstElement*>(e)));
          if (group != nullptr) {
            callback->CreateContent(*group);
            parent->RemoveChild(e);
            // next.back() held the sibling after e. Pointing it at the group makes the walk enter
            // the new content, and the group's own next sibling leads on from there.
            next.back() = group;
          }
        }
        continue;
      }
      if (IsA(e, ElementKind::kTable)) {
        auto* table = static_cast<SimpleTable*>(e);
        // Taken before the walk enters the cells, so a new snapshot shows the table before this
        // pass replaces the tags in it; an existing snapshot is kept.
        if (!table->HasTemplateSnapshot()) table->SaveTemplateSnapshot();
      }
      if (iContentNode* n = e->AsContentNode()) {
        if (path.size() > static_cast<size_t>(kMaxNestingDepth)) continue;
        path.push_back(n);
        next.push_back(n->FirstChild());
      }
    }
    KYV_TEMPLATE_CHECK(scope.IsTopLevel(),
                       "Template error: Unmatched template construct (missing closing endloop/endif).");
  }

private:
  // Replaces one tag per pass. The joined text and the run ranges are rebuilt each time because
  // CutAndInsert edits the runs. Joining them lets a tag be split over several runs, but both its
  // delimiters must lie in the same paragraph.
  void CreateTemplateNodesForParagraph(Scope& scope, SimpleParagraph& paragraph, std::vector<iContentElement*>& path) {
    UInt32 search = 0;
    for (;;) {
      std::vector<RunPiece> runs;
      std::string text;
      for (iContentElement* c = paragraph.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
        // Template nodes add nothing to the text: the tag text they keep is in a run of their own,
        // so it is not found again.
        if (!IsA(c, ElementKind::kSimpleTextRun)) continue;
        auto* run = static_cast<SimpleTextRun*>(c);
        const UInt32 start = static_cast<UInt32>(text.size());
        text.append(run->GetText().Data() != nullptr ? run->GetText().Data() : "", run->GetText().Size());
        runs.push_back(RunPiece{run, start, static_cast<UInt32>(text.size())});
      }
      const StringRef whole(text);
      const size_t l = text.find(m_left, search);
      const size_t r = text.find(m_right, search);
      if (l == std::string::npos && r == std::string::npos) return;
      if (r == std::string::npos) {
        const TagLocation at(whole, static_cast<UInt32>(l), static_cast<UInt32>(l + m_left.size()));
        KYV_TEMPLATE_CHECK(false, "Template error: %sUnmatched tag left-delimiter:%s", "", at.ErrorExcerpt().c_str());
      }
      // A right delimiter is unmatched if no left one begins before it ends. Comparing with its
      // end rather than its start lets both delimiters be the same string: with %% and the text
      // %%a%%, l and r are both 0 and the closing one is found at 3.
      if (l == std::string::npos || l >= r + m_right.size()) {
        const TagLocation at(whole, static_cast<UInt32>(r), static_cast<UInt32>(r + m_right.size()));
        KYV_TEMPLATE_CHECK(false, "Template error: %sUnmatched tag right-delimiter:%s", "", at.ErrorExcerpt().c_str());
      }
      // Searched again from behind the left delimiter, since r may be that very text when the
      // delimiters are equal. The first match ends the tag, even inside a quoted string.
      const size_t r2 = text.find(m_right, l + m_left.size());
      if (r2 == std::string::npos) {
        const TagLocation at(whole, static_cast<UInt32>(l), static_cast<UInt32>(l + m_left.size()));
        KYV_TEMPLATE_CHECK(false, "Template error: %sUnmatched tag left-delimiter:%s", "", at.ErrorExcerpt().c_str());
      }
      // ts and te enclose the tag with its delimiters, is and ie the text between them. For Hi
      // {{name}}! they are 3, 11, 5 and 9.
      const UInt32 ts = static_cast<UInt32>(l);
      const UInt32 te = static_cast<UInt32>(r2 + m_right.size());
      const UInt32 is = static_cast<UInt32>(l + m_left.size());
      const UInt32 ie = static_cast<UInt32>(r2);
      const TagLocation location(whole, ts, te);

      // The tag's style: the first run part between the delimiters that is
      // not blank; every later one must match it.
      StyleRef<iTextStyle> style;
      bool have_style = false;
      for (const RunPiece& p : runs) {
        const StringRef part = RunTextInRange(p.run->GetText(), p.start, is, ie);
        if (part.IsEmpty() || IsBlank(part)) continue;
        const UInt32 a = std::max(p.start, is), b = a + part.Size();
        if (!have_style) {
          style = p.run->GetTextStyleRef();
          have_style = true;
        } else if (!SameStyle(style, p.run->GetTextStyleRef())) {
          const TagLocation at(whole, a, b);
          KYV_TEMPLATE_CHECK(false, "Template error: %sInconsistency in text style of tag:%s", "",
                             at.ErrorExcerpt().c_str());
        }
      }
      const std::string whole_tag = text.substr(ts, te - ts);
      Tag tag(StringRef(text.data() + is, ie - is), location);
      scope.Validate(tag, location);
      if (m_keys != nullptr && tag.GetExpression()) {
        const SimpleTemplateNode* loop = nullptr;
        // Entries run from the outermost in, so the last loop found is the innermost; if and else
        // entries are passed over. The tag itself is not pushed yet, so a loop's own key is filed
        // under the loop around it, or under null at the top.
        for (const Scope::Entry& entry : scope.Entries())
          if (entry.node->GetTag().GetKind() == Tag::eLoop) loop = entry.node;
        std::vector<DataAccess*> plain;
        CollectPlainAccesses(*tag.GetExpression(), plain);
        for (DataAccess* d : plain) (*m_keys)[loop].insert(d->GetName());
      }

      SimpleTemplateNode* node = CutAndInsert(paragraph, runs, ts, te, tag, style, whole_tag);
      path.push_back(node);
      // This check reads the open construct's entry, so it must come before PopConstruct. path
      // ends with the new node here, as does the path given to Push.
      if (tag.GetKind() == Tag::eEndLoop || tag.GetKind() == Tag::eEndIf) scope.ValidateConstructPath(path, node, location);
      if (tag.GetKind() == Tag::eLoop || tag.GetKind() == Tag::eIf || tag.GetKind() == Tag::eElse) {
        scope.Push(node, path);
      } else if (tag.GetKind() == Tag::eEndLoop || tag.GetKind() == Tag::eEndIf) {
        scope.PopConstruct();
      }
      path.pop_back();
      // The tag's bytes are gone from the runs: the text after it now
      // starts where the tag started.
      search = ts;
    }
  }

  // Cuts the bytes ts to te out of the runs and puts a node in their place. first holds the tag's
  // first byte and last its final one. With the runs "Hi {{na" and "me}}!" the tag spans 3 to 11;
  // the runs shrink to "Hi " and "!", and the node goes between them.
  SimpleTemplateNode* CutAndInsert(SimpleParagraph& paragraph, const std::vector<RunPiece>& runs, UInt32 ts, UInt32 te,
                                   const Tag& tag, const StyleRef<iTextStyle>& style, const std::string& whole_tag) {
    const RunPiece* first = nullptr;
    const RunPiece* last = nullptr;
    for (const RunPiece& p : runs) {
      if (p.start <= ts && ts < p.end && first == nullptr) first = &p;
      if (p.start < te && te <= p.end) last = &p;
    }
    std::vector<SimpleTextRun*> doomed;
    // The element the node goes after (null: first in the paragraph).
    iContentElement* after = nullptr;
    const std::string before_text = first->run->GetText().ToStdString().substr(0, ts - first->start);
    const std::string after_text = last->run->GetText().ToStdString().substr(te - last->start);
    // Runs wholly inside the tag, and empty runs at its edges, have nothing left to keep. The fate
    // of first and last is decided below by their remainders.
    for (const RunPiece& p : runs) {
      if (&p != first && &p != last && p.start >= ts && p.end <= te) doomed.push_back(p.run);
    }
    if (first == last) {
      if (!before_text.empty()) {
        first->run->SetText(StringRef(before_text));
        after = first->run;
        if (!after_text.empty()) {
          SimpleTextRun* rest = m_doc.New<SimpleTextRun>(&paragraph, StringRef(after_text));
          rest->GetTextStyleRef() = first->run->GetTextStyleRef();
          // The remainder goes behind first, and later the node goes behind first too, which puts
          // the node between the two.
          paragraph.InsertChild(rest, 2, Where(static_cast<const iConstElement*>(first->run)));
        }
      } else if (!after_text.empty()) {
        first->run->SetText(StringRef(after_text));
        after = PreviousKept(paragraph, first->run, doomed);
      } else {
        after = PreviousKept(paragraph, first->run, doomed);
        doomed.push_back(first->run);
      }
    } else {
      if (!before_text.empty()) {
        first->run->SetText(StringRef(before_text));
        after = first->run;
      } else {
        after = PreviousKept(paragraph, first->run, doomed);
        doomed.push_back(first->run);
      }
      if (!after_text.empty()) {
        last->run->SetText(StringRef(after_text));
      } else {
        doomed.push_back(last->run);
      }
    }
    // after was chosen among the children that stay, so removing the doomed runs first does not
    // invalidate the insertion point.
    for (SimpleTextRun* run : doomed) paragraph.RemoveChild(run);
    auto* node = m_doc.New<SimpleTemplateNode>(&paragraph, &m_doc, tag, style);
    if (after == nullptr) {
      paragraph.InsertChildAt(node, 0);
    } else {
      paragraph.InsertChild(node, 2, Where(static_cast<const iConstElement*>(after)));
    }
    SimpleTextRun* run = node->AddTextRun(StringRef(whole_tag));
    if (run != nullptr) run->GetTextStyleRef() = style;
    node->SetPreparedText(StringRef(whole_tag));
    return node;
  }

  // Returns the last child before e that is not about to be removed. It may be of any kind, so a
  // template node made from an earlier tag counts. Null makes the new node the paragraph's first
  // child.
  static iContentElement* PreviousKept(SimpleParagraph& paragraph, const iContentElement* e,
                                       const std::vector<SimpleTextRun*>& doomed) {
    iContentElement* kept = nullptr;
    for (iContentElement* c = paragraph.FirstChild(); c != nullptr && c != e; c = c->GetNextSibling())
      if (std::find(doomed.begin(), doomed.end(), c) == doomed.end()) kept = c;
    return kept;
  }

  SimpleFlowDocument& m_doc;
  std::string m_left;
  std::string m_right;
  LoopKeyMap* m_keys;
};

// The plain keys each loop's tags read (null: the top level), from the
// template nodes of a prepared root.
LoopKeyMap CollectLoopKeys(iContentNode& root) {
  LoopKeyMap keys;
  std::vector<const SimpleTemplateNode*> loops;
  ForEachTemplateNode(root, [&](SimpleTemplateNode* node, const std::vector<iContentElement*>&) {
    const Tag& tag = node->GetTag();
    if (tag.GetKind() == Tag::eEndLoop) {
      if (!loops.empty()) loops.pop_back();
      return;
    }
    if (tag.GetExpression()) {
      std::vector<DataAccess*> plain;
      CollectPlainAccesses(*tag.GetExpression(), plain);
      for (DataAccess* d : plain) keys[loops.empty() ? nullptr : loops.back()].insert(d->GetName());
    }
    // Pushed after the loop's own expression has been read, so that its key counts for the
    // enclosing level and not for the loop itself.
    if (tag.GetKind() == Tag::eLoop) loops.push_back(node);
  });
  return keys;
}

void QualifyKeys(iContentNode& root, const LoopKeyMap& keys) {
  // A key that a top-level tag also reads stays plain. Any other goes to the outermost enclosing
  // loop whose tags read it. If loop orders reads id and its inner loop lines reads id and qty,
  // both ids get the alias orders::id and qty gets lines::qty.
  const auto top = keys.find(nullptr);
  std::vector<const SimpleTemplateNode*> loops;
  ForEachTemplateNode(root, [&](SimpleTemplateNode* node, const std::vector<iContentElement*>&) {
    const Tag& tag = node->GetTag();
    if (tag.GetKind() == Tag::eEndLoop) {
      if (!loops.empty()) loops.pop_back();
      return;
    }
    if (tag.GetExpression()) {
      std::vector<DataAccess*> plain;
      CollectPlainAccesses(*tag.GetExpression(), plain);
      for (DataAccess* d : plain) {
        if (top != keys.end() && top->second.count(d->GetName()) != 0) continue;
        for (const SimpleTemplateNode* loop : loops) {
          const auto it = keys.find(loop);
          if (it == keys.end() || it->second.count(d->GetName()) == 0) continue;
          d->SetAlias(std::make_unique<MemberAccess>(loop->GetTag().GetExpression(), d->GetName(), 1));
          break;
        }
      }
    }
    if (tag.GetKind() == Tag::eLoop) loops.push_back(node);
  });
}

}  // namespace

// ---- Scope --------------------------------------------------------------------------------

void Scope::PopConstruct() {
  if (m_entries.empty()) return;
  // An else is pushed on top of its if rather than replacing it, so closing it takes both entries;
  // a loop, or an if without else, takes one.
  const bool was_else = m_entries.back().node->GetTag().GetKind() == Tag::eElse;
  m_entries.pop_back();
  if (was_else && !m_entries.empty()) m_entries.pop_back();
}

bool Scope::HasOpenLoopOver(const Expression& left) const {
  // Loops are matched by equal expressions, not by identity, and any open loop will do, not just
  // the innermost.
  for (const Entry& entry : m_entries) {
    const Tag& tag = entry.node->GetTag();
    if (tag.GetKind() == Tag::eLoop && tag.GetExpression() && tag.GetExpression()->IsEqual(left)) return true;
  }
  return false;
}

// Tags that read data have their expression checked against the open constructs. The others close
// something, so a construct must be open, and its kind and any repeated expression must fit. After
// an else the innermost entry is that else, which is why a second else fails.
void Scope::Validate(const Tag& tag, const TagLocation& location) const {
  switch (tag.GetKind()) {
    case Tag::eValue:
    case Tag::eLoop:
    case Tag::eIf:
      if (tag.GetExpression()) tag.GetExpression()->Validate(*this, location);
      return;
    default: break;
  }
  KYV_TEMPLATE_CHECK(!IsTopLevel(), "Template error: %sClosing tag without matching opening tag:%s", "",
                     location.ErrorExcerpt().c_str());
  const Tag& open = TightestOpenNode()->GetTag();
  KYV_TEMPLATE_CHECK(open.IsCompletedBy(tag), "Template error: %sInvalid closing tag for corresponding opening tag '%s':%s",
                     "", open.GetText().c_str(), location.ErrorExcerpt().c_str());
}

// Checks where a loop's two tags stand and stores the kind of repetition. Both paths run from the
// root to a template node; what differs behind their shared beginning decides. Conditions return
// early and are not restricted here.
void Scope::ValidateConstructPath(const std::vector<iContentElement*>& path, SimpleTemplateNode* closing,
                                  const TagLocation& location) const {
  (void)closing;
  if (m_entries.empty()) return;
  const Entry* construct = &m_entries.back();
  if (construct->node->GetTag().GetKind() == Tag::eElse && m_entries.size() >= 2) construct = &m_entries[m_entries.size() - 2];
  if (construct->node->GetTag().GetKind() != Tag::eLoop) return;
  const std::vector<iContentElement*>& open = construct->path;
  size_t common = 0;
  while (common < open.size() && common < path.size() && open[common] == path[common]) ++common;
  // 0 means that neither a list nor a table row was found, and is stored as 1 at the end; 2 and 3
  // are unordered and ordered lists, 4 is table rows. GetTemplateKeysJson turns these numbers into
  // names.
  Int32 kind = 0;
  // The element before the node is the paragraph that holds the tag. When both tags share one
  // paragraph the list rules do not apply, even inside a list item.
  iContentElement* open_par = open.size() >= 2 ? open[open.size() - 2] : nullptr;
  iContentElement* close_par = path.size() >= 2 ? path[path.size() - 2] : nullptr;
  if (open_par != close_par) {
    if (IsListItem(open_par)) {
      KYV_TEMPLATE_CHECK(IsListItem(close_par), "Template error: %sList loop tag's matching endloop is outside of the list:%s",
                         "", location.ErrorExcerpt().c_str());
      const auto* a = static_cast<const SimpleParagraph*>(open_par);
      const auto* b = static_cast<const SimpleParagraph*>(close_par);
      KYV_TEMPLATE_CHECK(IsOrderedItem(*a) == IsOrderedItem(*b) &&
                             a->GetListItemInfo()->list->GetId() == b->GetListItemInfo()->list->GetId(),
                         "Template error: %sList loop tag starts in a different list than it ends in:%s", "",
                         location.ErrorExcerpt().c_str());
      KYV_TEMPLATE_CHECK(a->GetListItemInfo()->level == b->GetListItemInfo()->level,
                         "Template error: %sList loop tag ends in a different indentation level than it ends in:%s", "",
                         location.ErrorExcerpt().c_str());
      kind = IsOrderedItem(*a) ? 3 : 2;
    } else {
      KYV_TEMPLATE_CHECK(!IsListItem(close_par),
                         "Template error: %sLoop tag is not in a list, but its corresponding endloop is inside a list:%s",
                         "", location.ErrorExcerpt().c_str());
    }
  }
  const SimpleTable* open_table = nullptr;
  // Starts just above the node and stops before the shared part, so it finds the innermost cell
  // that the two tags do not share. A loop that opens and closes inside one cell finds none and is
  // not a row loop.
  for (size_t k = open.size() - 1; k-- > common;) {
    if (!IsA(open[k], ElementKind::kTableCell)) continue;
    const auto* cell = static_cast<const SimpleTableCell*>(open[k]);
    KYV_TEMPLATE_CHECK(cell->GetColumn() == 0, "Template error: %sRow loop tag must be in the first column of the table:%s",
                       "", location.ErrorExcerpt().c_str());
    // Replaces a list kind found above: tags in list items of different cells still repeat rows.
    kind = 4;
    open_table = cell->GetTable();
    break;
  }
  const SimpleTable* close_table = nullptr;
  for (size_t k = path.size() - 1; k-- > common;) {
    if (!IsA(path[k], ElementKind::kTableCell)) continue;
    const auto* cell = static_cast<const SimpleTableCell*>(path[k]);
    const bool last = IsLastCellOfRow(*cell);
    KYV_TEMPLATE_CHECK(cell->GetColumn() == 0 || last,
                       "Template error: %sRow loop endloop tag must be in the first or last column of the table:%s", "",
                       location.ErrorExcerpt().c_str());
    if (!last) {
      // The closing node is already in its paragraph, so the search can find it; it must be the
      // first template node of the cell. A cell that is both first and last skips this test.
      KYV_TEMPLATE_CHECK(FirstTemplateNodeIn(*cell, 0) == path.back(),
                         "Template error: %sRow loop endloop tag must be the only thing in it's cell:%s", "",
                         location.ErrorExcerpt().c_str());
    }
    close_table = cell->GetTable();
    break;
  }
  // Both are null when neither tag has a cell of its own, and that passes. A loop with one tag
  // outside the other's table fails, as does one that spans two tables.
  KYV_TEMPLATE_CHECK(open_table == close_table,
                     "Template error: %sRow loop opening and closing tags must be in the same table:%s", "",
                     location.ErrorExcerpt().c_str());
  construct->node->SetScopeKind(kind == 0 ? 1 : kind);
}

// ---- Entry points -------------------------------------------------------------------------

void PrepareTemplateDoc(SimpleFlowDocument& document, StringRef left, StringRef right, bool qualify) {
  // An empty string is found at every position, so an empty delimiter would match everywhere.
  KYV_TEMPLATE_CHECK(!left.IsEmpty(), "Template error: Left delimiter cannot be an empty string");
  KYV_TEMPLATE_CHECK(!right.IsEmpty(), "Template error: Right delimiter cannot be an empty string");
  std::vector<iContentNode*> roots;
  document.GetContentRoots(roots);
  for (iContentNode* root : roots) {
    LoopKeyMap keys;
    Preparer preparer(document, left, right, qualify ? &keys : nullptr);
    preparer.CreateTemplateNodes(*root);
    if (qualify) QualifyKeys(*root, keys);
  }
}

std::string GetTemplateKeysJson(SimpleFlowDocument& document) {
  std::vector<iContentNode*> roots;
  document.GetContentRoots(roots);
  // A document prepared for filling only has its keys qualified now.
  for (iContentNode* root : roots) QualifyKeys(*root, CollectLoopKeys(*root));
  // One table serves all roots, so a key used in two of them gets one record, and conflicting uses
  // are found across roots as well.
  TypeTable table;
  for (iContentNode* root : roots) {
    ForEachTemplateNode(*root, [&](SimpleTemplateNode* node, const std::vector<iContentElement*>&) {
      const Tag& tag = node->GetTag();
      if (!tag.GetExpression()) return;
      switch (tag.GetKind()) {
        case Tag::eValue: tag.GetExpression()->TypeCheck(table, eFillValue, tag); break;
        case Tag::eLoop:
          // Each loop over the same key adds its scope kind, so loopType lists one entry per loop
          // tag, in walking order. Else and closing tags put no demand on a type.
          if (TypeRecord* record = tag.GetExpression()->TypeCheck(table, eArray, tag))
            record->scope_kinds.push_back(node->GetScopeKind());
          break;
        case Tag::eIf: tag.GetExpression()->TypeCheck(table, eBoolean, tag); break;
        default: break;
      }
    });
  }
  WorkerVar schema = WorkerVar::NewDictionary();
  WorkerVar keys = WorkerVar::NewDictionary();
  schema.Set(StringRef("keys"), keys);
  // The map is sorted and a key comes before any longer key that begins with it, so orders has its
  // entry by the time orders::id looks for its itemSchema.
  for (const auto& [key, record] : table) {
    WorkerVar target = keys;
    StringRef rest(key);
    bool lost = false;
    for (;;) {
      // Follows the key one separator at a time, whichever comes first: a dot leads into
      // properties, a :: into itemSchema. For orders::customer.name the cuts are at 6 and then at
      // 8, leaving name to be set in the properties of customer.
      const UInt32 dot = rest.Find('.');
      UInt32 scope = StringRef::npos;
      for (UInt32 i = 0; i + 1 < rest.Size(); ++i)
        if (rest[i] == ':' && rest[i + 1] == ':') {
          scope = i;
          break;
        }
      if (dot == StringRef::npos && scope == StringRef::npos) break;
      const bool by_dot = scope == StringRef::npos || (dot != StringRef::npos && dot < scope);
      const UInt32 cut = by_dot ? dot : scope;
      const WorkerVar member = target.GetType() == WorkerVar::kDictionary ? target.GetMember(rest.SubStr(0, cut))
                                                                           : WorkerVar();
      const WorkerVar inner = member.GetType() == WorkerVar::kDictionary
                                  ? member.GetMember(StringRef(by_dot ? "properties" : "itemSchema"))
                                  : WorkerVar();
      // The parent has no entry, or its type offers no such dictionary, as with a dot after an
      // array. The key is then left out of the schema without an error.
      if (inner.GetType() != WorkerVar::kDictionary) {
        lost = true;
        break;
      }
      target = inner;
      rest = rest.SubStr(static_cast<Int32>(cut + (by_dot ? 1 : 2)));
    }
    if (lost) continue;
    WorkerVar entry = WorkerVar::NewDictionary();
    entry.Set(StringRef("docOrder"), record.doc_order);
    const char* type_id = nullptr;
    switch (record.type) {
      case eBoolean: type_id = "TemplateSchemaBool"; break;
      case eArray: type_id = "TemplateSchemaLoop"; break;
      case eFillValue: type_id = "TemplateSchemaContent"; break;
      case eString: type_id = "TemplateSchemaString"; break;
      case eObject: type_id = "TemplateSchemaObject"; break;
      default: break;
    }
    if (type_id != nullptr) entry.Set(StringRef("typeId"), type_id);
    if (record.type == eArray) {
      // Set even while empty, since keys of the items that come later look for it.
      entry.Set(StringRef("itemSchema"), WorkerVar::NewDictionary());
      WorkerVar kinds = WorkerVar::NewArray();
      for (Int32 k : record.scope_kinds)
        kinds.Append(WorkerVar(k == 2 ? "unorderedList" : k == 3 ? "orderedList" : k == 4 ? "tableRow" : "other"));
      entry.Set(StringRef("loopType"), kinds);
    } else if (record.type == eObject) {
      entry.Set(StringRef("properties"), WorkerVar::NewDictionary());
    }
    target.Set(rest, entry);
  }
  StdStringStream sink;
  return ToJSON(schema, sink, false).ToStdString();
}

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
