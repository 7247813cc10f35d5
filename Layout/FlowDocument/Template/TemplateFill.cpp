// Filling a prepared template document: the walk over every template root,
// conditions that keep or drop content, loops that repeat it, the clean-up
// when the walk leaves a node, and the reset that makes a refill start
// from the document as prepared.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StartupConstants.h"
#include "Layout/FlowDocument/Template/SimpleTemplateNode.h"
#include "Layout/FlowDocument/Template/Template.h"
#include "Layout/FlowDocument/Template/TemplateDict.h"
#include "Layout/FlowDocument/Template/TemplateExpression.h"

namespace kyv {
namespace Layout {
namespace Template {

namespace {

// Loops nest at most this deep in one fill.
constexpr size_t kMaxLoopDepth = 256;

Tag::Kind KindOf(const iContentElement* e) {
  return IsTemplateNode(e) ? static_cast<const SimpleTemplateNode*>(e)->GetTag().GetKind() : Tag::eUnparsed;
}

bool IsRemoved(const iContentElement* e) { return (e->GetFlags() & TemplateFlag::kRemoved) != 0; }

bool IsListItem(const iContentElement* e) {
  if (e == nullptr || !IsA(e, ElementKind::kParagraph)) return false;
  const ListItemInfo* info = static_cast<const SimpleParagraph*>(e)->GetListItemInfo();
  return info != nullptr && info->list != nullptr;
}

bool IsCommentElement(const iContentElement* e) {
  return IsA(e, ElementKindMask::kCommentMarkerBase) || IsA(e, ElementKindMask::kSimpleCommentNode);
}

void Remove(iContentElement* e) { e->SetFlags(TemplateFlag::kRemoved); }

// Moves `path` to the next element in document order below path[floor - 1]
// (into the top's children when `descend`), calling `leave` for each element
// whose subtree it finishes; false when nothing is left there.
template <typename Leave>
bool Advance(std::vector<iContentElement*>& path, bool descend, size_t floor, Leave&& leave) {
  iContentElement* top = path.back();
  if (descend && !IsTemplateNode(top)) {
    if (iContentNode* n = top->AsContentNode()) {
      if (n->FirstChild() != nullptr && path.size() <= static_cast<size_t>(kMaxNestingDepth) * 2) {
        path.push_back(n->FirstChild());
        return true;
      }
    }
  }
  while (path.size() > floor) {
    iContentElement* e = path.back();
    leave(e);
    if (iContentElement* next = e->GetNextSibling()) {
      path.back() = next;
      return true;
    }
    path.pop_back();
  }
  return false;
}

void NoLeave(iContentElement*) {}

// Every element of a subtree, the root first.
template <typename Visit>
void ForSubtree(iContentElement* root, Visit&& visit) {
  std::vector<iContentElement*> stack{root};
  while (!stack.empty()) {
    iContentElement* e = stack.back();
    stack.pop_back();
    visit(e);
    if (iContentNode* n = e->AsContentNode())
      for (iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) stack.push_back(c);
  }
}

UInt64 CountSubtree(iContentElement* root) {
  UInt64 n = 0;
  ForSubtree(root, [&](iContentElement*) { ++n; });
  return n;
}

SimpleTemplateNode* FindCopyOf(iContentElement* root, const iContentElement* source) {
  SimpleTemplateNode* found = nullptr;
  ForSubtree(root, [&](iContentElement* e) {
    if (found == nullptr && IsTemplateNode(e) && static_cast<SimpleTemplateNode*>(e)->GetSourceNode() == source)
      found = static_cast<SimpleTemplateNode*>(e);
  });
  return found;
}

class Filler {
public:
  explicit Filler(Context& context) : m_ctx(context) {}

  void FillRoot(iContentNode& root) {
    m_ctx.loops.clear();
    m_ctx.resume_path.clear();
    m_ctx.list_continuation.clear();
    m_ctx.path.assign(1, &root);
    if (root.FirstChild() == nullptr) return;
    m_ctx.path.push_back(root.FirstChild());
    Walk(1, nullptr, 0, nullptr);
  }

private:
  // Enters elements from the path's top on: stops when nothing is left
  // below path[floor - 1], after entering `stop`, or when path[level] is no
  // longer one of `units`.
  void Walk(size_t floor, iContentElement* stop, size_t level, const std::unordered_set<const iContentElement*>* units) {
    auto leave = [this](iContentElement* e) { Leave(e); };
    for (;;) {
      iContentElement* e = m_ctx.path.back();
      Enter(e);
      if (e == stop) return;
      bool descend = true;
      if (!m_ctx.resume_path.empty()) {
        Jump();
        descend = false;
      }
      if (!Advance(m_ctx.path, descend, floor, leave)) return;
      if (units != nullptr && (m_ctx.path.size() <= level || units->count(m_ctx.path[level]) == 0)) return;
    }
  }

  // Takes the path to the resume position, finishing the nodes left behind.
  void Jump() {
    std::vector<iContentElement*> target;
    target.swap(m_ctx.resume_path);
    size_t common = 0;
    while (common < target.size() && common < m_ctx.path.size() && target[common] == m_ctx.path[common]) ++common;
    for (size_t k = m_ctx.path.size(); k-- > common;)
      if (k + 1 != m_ctx.path.size()) Leave(m_ctx.path[k]);
    m_ctx.path = std::move(target);
  }

  void Enter(iContentElement* e) {
    if (!IsTemplateNode(e) || IsRemoved(e)) return;
    auto* node = static_cast<SimpleTemplateNode*>(e);
    const Tag& tag = node->GetTag();
    switch (tag.GetKind()) {
      case Tag::eValue: {
        WorkerVar value;
        if (tag.GetExpression()) tag.GetExpression()->Eval(value, m_ctx, tag, false);
        CheckStrict(value, tag);
        node->Fill(value, m_ctx);
        break;
      }
      case Tag::eLoop: ExpandLoop(node); break;
      case Tag::eIf: {
        Remove(node);
        const bool truth = tag.GetExpression() && tag.GetExpression()->EvalAsBool(m_ctx, tag, false);
        if (!truth) DropForward(true);
        break;
      }
      case Tag::eElse:
        // The true branch ends here: the rest goes up to the endif.
        Remove(node);
        DropForward(false);
        break;
      case Tag::eEndIf:
      case Tag::eEndLoop: Remove(node); break;
      default: break;
    }
  }

  void CheckStrict(const WorkerVar& value, const Tag& tag) const {
    if (!m_ctx.Dict().StrictMode()) return;
    KYV_TEMPLATE_CHECK(value.GetType() != WorkerVar::kEmpty && value.GetType() != WorkerVar::kNull,
                       "Template error: Template value missing with strict mode enabled for tag: '%s'",
                       tag.GetText().c_str());
  }

  // From the path's top forward to the tag that closes it: an endloop for
  // a loop; an else or endif for an if (`else_too`), an endif otherwise.
  // The path of that tag, or empty when the root ends first.
  std::vector<iContentElement*> FindClosing(const std::vector<iContentElement*>& from, bool loop, bool else_too) const {
    std::vector<iContentElement*> p = from;
    Int32 depth = 0;
    bool descend = false;
    while (Advance(p, descend, 1, NoLeave)) {
      const Tag::Kind k = KindOf(p.back());
      if (k == Tag::eLoop || k == Tag::eIf) {
        ++depth;
      } else if (k == Tag::eEndLoop || k == Tag::eEndIf) {
        if (depth == 0) return p;
        --depth;
      } else if (k == Tag::eElse && depth == 0 && !loop && else_too) {
        return p;
      }
      descend = true;
    }
    // Preparation makes this impossible.
    throw Common::Exception("has_next", __LINE__, __FILE__, KYV_FUNCTION, "Template internal error.", 0);
  }

  // Removes everything between the path's top and the tag that closes it
  // (an else too when `else_too`), which is removed as well; the walk goes
  // on after that tag.
  void DropForward(bool else_too) {
    const std::vector<iContentElement*> closing = FindClosing(m_ctx.path, false, else_too);
    RemoveBetween(m_ctx.path, closing);
    Remove(closing.back());
    m_ctx.resume_path = closing;
  }

  static void RemoveBetween(const std::vector<iContentElement*>& from, const std::vector<iContentElement*>& to) {
    const std::unordered_set<const iContentElement*> keep(to.begin(), to.end());
    std::vector<iContentElement*> p = from;
    bool descend = false;
    while (Advance(p, descend, 1, NoLeave)) {
      iContentElement* e = p.back();
      if (e == to.back()) return;
      if (keep.count(e) != 0) {
        descend = true;
        continue;
      }
      Remove(e);
      descend = false;
    }
  }

  void ExpandLoop(SimpleTemplateNode* loop) {
    Remove(loop);
    const Tag& tag = loop->GetTag();
    WorkerVar array;
    if (tag.GetExpression()) tag.GetExpression()->Eval(array, m_ctx, tag, false);
    CheckStrict(array, tag);
    if (array.GetType() == WorkerVar::kEmpty) array = WorkerVar::NewArray();
    KYV_TEMPLATE_CHECK(array.GetType() == WorkerVar::kArray,
                       "Template error: The JSON value for the loop '%s' is not an array.", tag.GetText().c_str());
    const UInt32 n = array.Size();

    const std::vector<iContentElement*> path_l = m_ctx.path;
    const std::vector<iContentElement*> path_e = FindClosing(path_l, true, false);
    size_t cp = 0;
    while (cp < path_l.size() && cp < path_e.size() && path_l[cp] == path_e[cp]) ++cp;
    // path_l[cp - 1] is the deepest node holding both tags.
    KYV_TEMPLATE_CHECK(cp >= 1 && cp < path_l.size() && cp < path_e.size(), "Template internal error.");
    iContentElement* closing_row = nullptr;
    if (IsA(path_l[cp - 1], ElementKind::kTableRow) && cp >= 2) {
      // Tags in two cells of one row: the row is the unit.
      --cp;
    } else if (IsA(path_l[cp - 1], ElementKind::kTable) && IsA(path_e[cp], ElementKind::kTableRow) &&
               cp + 1 < path_e.size() && IsA(path_e[cp + 1], ElementKind::kTableCell)) {
      const auto* cell = static_cast<const SimpleTableCell*>(path_e[cp + 1]);
      bool last = true;
      for (const iContentElement* c = cell->GetNextSibling(); c != nullptr; c = c->GetNextSibling())
        if (IsA(c, ElementKind::kTableCell)) last = false;
      // An endloop alone in the first cell of a later row: that row only
      // closes the loop.
      if (!last && path_e[cp] != path_l[cp]) closing_row = path_e[cp];
    }
    auto* parent = static_cast<iContentNode*>(path_l[cp - 1]);
    std::vector<iContentElement*> units;
    for (iContentElement* u = path_l[cp]; u != nullptr; u = u->GetNextSibling()) {
      if (u == closing_row) break;
      units.push_back(u);
      if (u == path_e[cp]) break;
    }
    const bool row_unit = IsA(parent, ElementKind::kTable);

    if (n == 0) {
      if (row_unit) {
        for (iContentElement* u : units) Remove(u);
        if (closing_row != nullptr) Remove(closing_row);
        std::vector<iContentElement*> resume(path_l.begin(), path_l.begin() + static_cast<std::ptrdiff_t>(cp));
        resume.push_back(closing_row != nullptr ? closing_row : units.back());
        m_ctx.resume_path = std::move(resume);
      } else {
        RemoveBetween(path_l, path_e);
        Remove(path_e.back());
        m_ctx.resume_path = path_e;
      }
      return;
    }

    KYV_TEMPLATE_CHECK(m_ctx.loops.size() < kMaxLoopDepth, "Template error: Loops nested deeper than %d levels",
                       static_cast<int>(kMaxLoopDepth));
    UInt64 unit_size = 0;
    for (iContentElement* u : units) unit_size += CountSubtree(u);
    const UInt64 cap = m_ctx.Dict().MaxFillElements();
    KYV_TEMPLATE_CHECK(unit_size == 0 || n <= cap / unit_size, "Template error: The fill would create more than %llu elements",
                       static_cast<unsigned long long>(cap));
    m_ctx.CheckRoomFor(unit_size * n);

    LoopEntry entry;
    entry.node = loop;
    entry.array = array;
    entry.paragraph = IsA(loop->GetParent(), ElementKind::kParagraph) ? static_cast<SimpleParagraph*>(loop->GetParent())
                                                                      : nullptr;
    m_ctx.loops.push_back(entry);
    const iContentElement* source_e = closing_row != nullptr ? nullptr : path_e.back();
    iContentElement* insert_after = units.back();
    const std::vector<iContentElement*> prefix(path_l.begin(), path_l.begin() + static_cast<std::ptrdiff_t>(cp));
    for (UInt32 i = 0; i < n; ++i) {
      m_ctx.loops.back().index = i;
      m_ctx.loops.back().iteration = ++m_ctx.iterations;
      std::vector<iContentElement*> copies;
      for (iContentElement* u : units) {
        iContentElement* c = CopyAfter(*u, *parent, insert_after, row_unit);
        KYV_TEMPLATE_CHECK(c != nullptr, "Template internal error.");
        insert_after = c;
        copies.push_back(c);
        UInt64 made = 0;
        ForSubtree(c, [&](iContentElement* x) {
          x->SetFlags(TemplateFlag::kInserted);
          ++made;
        });
        m_ctx.NoteCreated(made);
      }
      SimpleTemplateNode* lc = nullptr;
      for (iContentElement* c : copies)
        if ((lc = FindCopyOf(c, loop)) != nullptr) break;
      SimpleTemplateNode* ec = nullptr;
      if (source_e != nullptr)
        for (iContentElement* c : copies)
          if ((ec = FindCopyOf(c, source_e)) != nullptr) break;
      KYV_TEMPLATE_CHECK(lc != nullptr && (source_e == nullptr || ec != nullptr), "Template internal error.");
      if (i > 0) TrimAround(lc, parent, true);
      if (i + 1 < n && ec != nullptr) TrimAround(ec, parent, false);
      // The walk of this copy starts after its loop tag.
      std::vector<iContentElement*> chain;
      for (iContentElement* x = lc; x != parent && x != nullptr; x = x->GetParent()) chain.push_back(x);
      std::reverse(chain.begin(), chain.end());
      m_ctx.path = prefix;
      m_ctx.path.insert(m_ctx.path.end(), chain.begin(), chain.end());
      auto leave = [this](iContentElement* e) { Leave(e); };
      if (!Advance(m_ctx.path, false, cp, leave)) continue;
      const std::unordered_set<const iContentElement*> unit_copies(copies.begin(), copies.end());
      if (unit_copies.count(m_ctx.path[cp]) == 0) continue;
      Walk(cp, ec, cp, &unit_copies);
      if (i + 1 < n) {
        // This copy ends at its endloop: what holds it is finished.
        for (size_t k = m_ctx.path.size(); k-- > cp;)
          if (k + 1 != m_ctx.path.size()) Leave(m_ctx.path[k]);
      }
    }
    for (iContentElement* u : units) Remove(u);
    if (closing_row != nullptr) Remove(closing_row);
    m_ctx.loops.pop_back();
    // The rest of the last copy (after its endloop) is walked as usual.
    if (ec_path_valid(source_e)) {
      m_ctx.resume_path = m_ctx.path;
    } else {
      std::vector<iContentElement*> resume = prefix;
      resume.push_back(closing_row != nullptr ? closing_row : insert_after);
      m_ctx.resume_path = std::move(resume);
    }
  }

  // A copy of `unit` linked right after `after` in `parent`. Rows go
  // through their table; everything else is copied into a holder and
  // linked in place, so that a long run of siblings is never searched.
  iContentElement* CopyAfter(const iContentElement& unit, iContentNode& parent, iContentElement* after, bool row) {
    if (row || parent.LastChild() == after)
      return unit.CloneInto(parent, 0, 2, Where(static_cast<const iConstElement*>(after)));
    if (m_holder == nullptr) m_holder = m_ctx.Document().New<SimpleGroup>(nullptr, &m_ctx.Document());
    iContentElement* c = unit.CloneInto(*m_holder, 0, 0, Where(-1));
    if (c == nullptr) return nullptr;
    m_holder->MoveChild(c, nullptr, 0, Where());
    c->SetParent(&parent);
    after->InsertNextSibling(c);
    parent.ChildrenChanged();
    return c;
  }

  bool ec_path_valid(const iContentElement* source_e) const {
    return source_e != nullptr && !m_ctx.path.empty() && IsTemplateNode(m_ctx.path.back()) &&
           static_cast<const SimpleTemplateNode*>(m_ctx.path.back())->GetSourceNode() == source_e;
  }

  // Deletes, at every level between the unit and `tag`, what precedes the
  // tag (`before`) or what follows it.
  static void TrimAround(iContentElement* tag, iContentNode* unit_parent, bool before) {
    iContentElement* child = tag;
    for (iContentNode* level = tag->GetParent(); level != nullptr && level != unit_parent; level = level->GetParent()) {
      if (before) {
        while (level->FirstChild() != nullptr && level->FirstChild() != child)
          level->DeleteChildAfter(level->FirstChild(), nullptr);
      } else {
        while (child->GetNextSibling() != nullptr) level->DeleteChildAfter(child->GetNextSibling(), child);
      }
      child = level;
    }
  }

  void Leave(iContentElement* e) {
    if (IsRemoved(e) || IsTemplateNode(e)) return;
    iContentNode* node = e->AsContentNode();
    if (node == nullptr) return;
    // Cells keep their place in the grid and sections their pages, even
    // when all they held is gone.
    if (node->FirstChild() != nullptr && !IsA(node, ElementKind::kTableCell) && !IsA(node, ElementKind::kSection)) {
      bool all = true;
      for (iContentElement* c = node->FirstChild(); c != nullptr && all; c = c->GetNextSibling())
        all = IsRemoved(c) || IsCommentElement(c);
      if (all && IsRemoved(node->LastChild())) {
        Remove(node);
        return;
      }
    }
    if (IsA(node, ElementKind::kTable)) {
      // Rows that are left out leave the table's row list.
      auto* table = static_cast<SimpleTable*>(node);
      for (UInt32 i = table->NumRows(); i-- > 0;) {
        SimpleTableRow* row = table->Row(i);
        if (row != nullptr && IsRemoved(row)) table->DeleteRows(i, 1, false);
      }
    }
    if (IsListItem(node)) ContinueList(*static_cast<SimpleParagraph*>(node));
  }

  // Lists inside a repeated unit restart in every repetition; items of a
  // list the loop itself runs through continue numbering.
  void ContinueList(SimpleParagraph& p) {
    ListItemInfo* info = p.GetListItemInfo();
    const Int32 list_id = info->list->GetId();
    const LoopEntry* mismatch = nullptr;
    for (size_t k = m_ctx.loops.size(); k-- > 0;) {
      const LoopEntry& entry = m_ctx.loops[k];
      if (IsListItem(entry.paragraph) && entry.paragraph->GetListItemInfo()->list->GetId() == list_id) continue;
      mismatch = &entry;
      break;
    }
    if (mismatch == nullptr) return;
    const auto key = std::make_pair(list_id, mismatch->iteration);
    auto it = m_ctx.list_continuation.find(key);
    if (it == m_ctx.list_continuation.end()) {
      SimpleList* list = m_ctx.Document().GetListManager().CreateList(info->list->GetListStyle());
      it = m_ctx.list_continuation.emplace(key, list->GetId()).first;
    }
    if (it->second == list_id) return;
    const Int32 level = info->level;
    const bool restart = info->restart;
    p.AttachToList(it->second, level);
    p.GetListItemInfo()->restart = restart;
  }

  Context& m_ctx;
  // Where copies are made before they are linked into place.
  SimpleGroup* m_holder = nullptr;

public:
  ~Filler() {
    if (m_holder != nullptr) SimpleFlowDocument::DestroyElement(m_holder);
  }
};

void ResetRoot(iContentNode& root) {
  std::vector<iContentNode*> tables;
  std::vector<iContentNode*> stack{&root};
  while (!stack.empty()) {
    iContentNode* node = stack.back();
    stack.pop_back();
    if ((node->GetFlags() & TemplateFlag::kSplit) != 0) {
      while (iContentElement* next = node->GetNextSibling()) {
        const bool stop = (next->GetFlags() & TemplateFlag::kSplit) == 0;
        if (!node->MergeNextSibling()) break;
        if (stop) break;
      }
      node->ClearFlags(TemplateFlag::kSplit);
    }
    if (IsA(node, ElementKind::kTable)) tables.push_back(node);
    if (IsTemplateNode(node)) {
      auto* t = static_cast<SimpleTemplateNode*>(node);
      iContentElement* first = t->FirstChild();
      if (first != nullptr && IsA(first, ElementKind::kSimpleTextRun))
        static_cast<SimpleTextRun*>(first)->SetText(StringRef(t->GetPreparedText()));
    }
    iContentElement* previous = nullptr;
    for (iContentElement* c = node->FirstChild(); c != nullptr;) {
      iContentElement* next = c->GetNextSibling();
      if ((c->GetFlags() & TemplateFlag::kInserted) != 0) {
        // With its predecessor known, no search for it.
        node->DeleteChildAfter(c, previous);
      } else {
        c->ClearFlags(TemplateFlag::kRemoved);
        if (iContentNode* n = c->AsContentNode()) stack.push_back(n);
        previous = c;
      }
      c = next;
    }
  }
  for (iContentNode* t : tables) static_cast<SimpleTable*>(t)->RestoreTemplateSnapshot();
}

}  // namespace

void ResetTemplateDoc(SimpleFlowDocument& document) {
  std::vector<iContentNode*> roots;
  document.GetContentRoots(roots);
  for (iContentNode* root : roots) {
    root->ClearFlags(TemplateFlag::kRemoved);
    ResetRoot(*root);
  }
}

void FillTemplateDoc(SimpleFlowDocument& document, TemplateDict& dict, ConversionRunInfo* run_info) {
  SlabAllocator& alloc = document.GetAllocator();
  std::vector<SlabAllocator::Checkpoint>& checkpoints = document.TemplateAllocCheckpoints();
  if (!checkpoints.empty()) {
    // Only when nothing else was allocated since the last fill ended is
    // everything after the first checkpoint the previous fill's own, and
    // given back; otherwise that memory stays and the new fill starts here.
    const bool clean = alloc.CreateCheckpoint() == checkpoints.back();
    ResetTemplateDoc(document);
    checkpoints.resize(1);
    if (clean) {
      alloc.RewindToCheckpoint(checkpoints[0]);
    } else {
      checkpoints[0] = alloc.CreateCheckpoint();
    }
  } else {
    checkpoints.push_back(alloc.CreateCheckpoint());
  }
  std::vector<iContentNode*> roots;
  document.GetContentRoots(roots);
  try {
    // One context for the whole fill: the element cap counts all roots.
    Context context(document, dict, run_info);
    Filler filler(context);
    for (iContentNode* root : roots) filler.FillRoot(*root);
  } catch (...) {
    // A failed fill leaves the template as prepared, ready for the next.
    ResetTemplateDoc(document);
    alloc.RewindToCheckpoint(checkpoints[0]);
    throw;
  }
  checkpoints.push_back(alloc.CreateCheckpoint());
}

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
