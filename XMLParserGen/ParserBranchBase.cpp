/*
 * Implements the elements of a schema-driven XML tree: creating them while parsing, editing them,
 * and preparing them for output. An element holds no child list of its own. Its children are a run
 * of m_child_count slots from m_first_child in the root's level for its depth. Attributes and
 * values are reached through descriptor tables, and content models decide which children fit. The
 * root also keeps a stack of open elements from which a new element takes its depth, so editing
 * methods call MakeCurrent before they create a child and mostly finish with Adopt.
 */
#include "XMLParserGen/ParserBranchBase.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Filters/FilterWriter.h"
#include "XMLParserGen/ParserRootBase.h"
#include "XMLParserGen/UnknownXML.h"
#include "XMLParserGen/XMLCallbackParser.h"

namespace kyv {
namespace XML {

namespace {

// Sizes and first bytes first: most rows differ there, and the full compare
// is a call.
bool RowMatches(const AttributeInfo& row, StringRef local_name, UInt8 attr_ns) {
  // An unqualified row also accepts an attribute without a namespace (0), while a qualified row
  // needs the exact namespace id.
  return row.name.Size() == local_name.Size() &&
         (local_name.IsEmpty() ||
          (row.name[0] == local_name[0] && SameBytes(row.name.Data(), local_name.Data(), local_name.Size()))) &&
         (attr_ns == row.ns_id || (!row.qualified && attr_ns == 0));
}

void ParseAttribute(ParserBranchBase* e, ConstArrayRef<AttributeInfo> table, StringRef local_name, UInt8 attr_ns,
                    StringRef value, ParserRootBase* root) {
  // The first matching row takes the value, and an attribute that matches no row is dropped.
  for (const AttributeInfo& row : table) {
    if (RowMatches(row, local_name, attr_ns)) {
      Parse(row.type, row.member(e), value, root);
      return;
    }
  }
}

// Calls fn for every space-separated word of list.
template <typename Fn>
void ForEachWord(StringRef list, Fn fn) {
  UInt32 start = 0;
  while (start < list.Size()) {
    UInt32 end = list.Find(' ', start);
    if (end == StringRef::npos) end = list.Size();
    // Repeated spaces give empty words, which are skipped: "a  b" calls fn for "a" and "b" only.
    if (end > start) fn(list.SubStr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

const SimpleTypeInfo* StringType() { return &kStringType; }

ParserBranchBase::ParserBranchBase(ParserRootBase* root) {
  // The parent must be on top of the root's stack here, because the stack height becomes the
  // depth. With three elements open the new one gets depth 3, and its children will start at the
  // current end of level 3.
  m_depth = root->Depth();
  m_first_child = root->LevelSize(m_depth);
  const ParserBranchBase* current = root->CurrentElement();
  m_preserve_space = current ? current->m_preserve_space : 0;
}

void* ParserBranchBase::ValueHolder() const {
  const ValueInfo* vd = GetValueDescriptor();
  return vd ? vd->member(const_cast<ParserBranchBase*>(this)) : nullptr;
}

// Text is dropped for a type without a value descriptor.
void ParserBranchBase::OnCharacters(StringRef text) {
  if (const ValueInfo* vd = GetValueDescriptor()) Parse(vd->type, vd->member(this), text, Root());
}

void ParserBranchBase::OnAttribute(StringRef ns, StringRef local_name, StringRef value) {
  ParserRootBase* const root = Root();
  ParseAttribute(this, GetAttributeTable(), local_name, root->NamespaceIdForURI(ns), value, root);
}

// Attributes come out in table order, not in the order they were read, and unset ones are left
// out. A qualified name is written bare when its namespace has an empty prefix.
void ParserBranchBase::WriteAttributes(Filters::FilterWriter& out) const {
  auto* self = const_cast<ParserBranchBase*>(this);
  for (const AttributeInfo& row : GetAttributeTable()) {
    const void* holder = row.member(self);
    if (!IsSet(row.type, holder)) continue;
    out.WriteUChar(' ');
    if (row.qualified) {
      const StringRef prefix = Root()->GetNamespace(row.ns_id).prefix;
      if (!prefix.IsEmpty()) {
        out.WriteBuffer(prefix.Data(), prefix.Size());
        out.WriteUChar(':');
      }
    }
    out.WriteBuffer(row.name.Data(), row.name.Size());
    out.WriteString("=\"");
    WriteValue(row.type, holder, out, true);
    out.WriteUChar('"');
  }
}

void ParserBranchBase::CopyAttributesFrom(const ParserBranchBase& source) {
  auto* src = const_cast<ParserBranchBase*>(&source);
  // The rows of this element's table are applied to both elements, so source must hold the members
  // those rows reach.
  for (const AttributeInfo& row : GetAttributeTable()) {
    const void* holder = row.member(src);
    if (!IsSet(row.type, holder)) continue;
    Assign(row.type, row.member(this), holder, Root());
    if (row.ns_id == kCompatibilityNamespace && row.name == StringRef("Requires") &&
        row.type->kind == kKindString) {
      // The namespaces a Requires value names must exist in the target too.
      ForEachWord(static_cast<const ST::StringBase*>(holder)->Get(), [&](StringRef prefix) {
        const UInt32 index = source.Root()->NamespaceIndexForPrefix(prefix);
        // Index 0 means that the source knows no such prefix, so there is nothing to declare.
        if (index == 0) return;
        const Namespace& ns = source.Root()->GetNamespace(index);
        Root()->OnNamespaceDecl(ns.uri, ns.prefix);
      });
    }
  }
}

StringRef ParserBranchBase::GetLocalName() const {
  const SchemaTables* schema = Root()->GetSchema();
  return m_element_id < schema->name_count ? StringRef(schema->names[m_element_id]) : StringRef();
}

// ------------------------------------------------------------------ parsing

void ParserBranchBase::OnStartElement(StringRef ns, UInt8 ns_id, StringRef local_name,
                                      ConstArrayRef<AttributePair> attributes) {
  ParserRootBase* const root = Root();
  // This method plays two roles. Called on the current element, it announces a child tag: the
  // child is created and the call is passed on to it. The child is not yet current, so there the
  // call falls through, pushes the child and reads its attributes.
  if (root->IsCurrentElement(this)) {
    const UInt16 element_id = root->GetSchema()->LookupElement(local_name.Data(), local_name.Size());
    ParserBranchBase* child = CreateChild(element_id, ns_id, local_name, ns);
    // Counted only now, because CreateChild uses the old count as the new child's position.
    ++m_child_count;
    child->OnStartElement(ns, ns_id, local_name, attributes);
    return;
  }
  root->Push(this);
  if (attributes.Empty()) return;
  // Only foreign elements keep attributes their own way; every other class
  // matches them against its table, fetched once for the whole tag.
  const bool foreign = GetTypeID() == kForeignType;
  const ConstArrayRef<AttributeInfo> table = foreign ? ConstArrayRef<AttributeInfo>() : GetAttributeTable();
  for (const AttributePair& a : attributes) {
    // The name's size first: one attribute in a thousand is xml:space.
    if (a.local_name.Size() == 5 && a.ns_number != kNoNamespace && a.local_name == StringRef("space") &&
        a.ns == StringRef(kXmlNamespaceUri) && a.value == StringRef("preserve")) {
      // Children are created after this point and copy the flag in their constructor, so it
      // reaches the whole subtree.
      m_preserve_space = 1;
    }
    if (foreign) {
      OnAttribute(a.ns, a.local_name, a.value);
    } else {
      ParseAttribute(this, table, a.local_name, a.ns_number, a.value, root);
    }
  }
}

// Tries the element's own content model first, then the two fallbacks below, and finally keeps the
// tag as a foreign element, so that markup the schema does not expect here is not lost. The caller
// raises m_child_count.
ParserBranchBase* ParserBranchBase::CreateChild(UInt16 element_id, UInt8 ns_id, const StringRef& local_name,
                                                const StringRef& ns) {
  if (ParserBranchBase* c = TryCreateChild(element_id, ns_id, m_child_count)) return c;
  ParserRootBase* const root = Root();
  // A bare "xml" document element (legacy drawing parts) holds elements
  // that stand as document elements would: they are read as such.
  if (GetTypeID() == kForeignType && root->GetRootElement() != nullptr && root->GetDocumentElement() == this &&
      GetLocalName() == StringRef("xml")) {
    const SchemaTables* schema = root->GetSchema();
    const UInt16 holder = root->GetRootElement()->GetTypeID();
    ChildQuery query{element_id, kAnyType, ns_id, 0};
    if (holder < schema->content_model_count && MatchChild(schema->content_models[holder], query)) {
      ParserBranchBase* child = root->InsertChild(this, query.type_id, m_child_count, StringRef(), StringRef());
      child->m_element_id = query.element_id;
      child->m_ns_id = query.ns_id;
      return child;
    }
  }
  // The same element name may be allowed here under another namespace id; 0 means that there is
  // none to try.
  const UInt8 alt = root->AlternateNamespace(this, element_id, ns_id);
  if (alt != 0) {
    if (ParserBranchBase* c = TryCreateChild(element_id, alt, m_child_count)) return c;
  }
  ParserBranchBase* foreign = root->InsertChild(this, kForeignType, m_child_count, local_name, ns);
  foreign->m_ns_id = ns_id;
  // The schema may know the name even though it is not allowed here. Keeping its id lets CopyChild
  // create a typed element from it under a parent that does allow it.
  foreign->m_element_id = root->GetSchema()->LookupElement(local_name.Data(), local_name.Size());
  return foreign;
}

// A successful match also completes query: wildcards are replaced by the actual type, element and
// namespace ids, and order receives the place in the model. Callers read these back.
bool ParserBranchBase::Allows(ChildQuery& query) const {
  const SchemaTables* schema = Root()->GetSchema();
  const UInt16 type = GetTypeID();
  if (type >= schema->content_model_count) return false;
  return MatchChild(schema->content_models[type], query);
}

// Returns null when the content model refuses the child. On success the child sits in the run but
// is not yet counted, which is left to OnStartElement or Adopt.
ParserBranchBase* ParserBranchBase::TryCreateChild(UInt16 element_id, UInt8 ns_id, UInt32 position) {
  // As Allows, with the root taken once for the match and the new child.
  ParserRootBase* const root = Root();
  ChildQuery query{element_id, kAnyType, ns_id, 0};
  if (!root->MatchChildOf(GetTypeID(), query)) return nullptr;
  ParserBranchBase* child = root->InsertChild(this, query.type_id, position, StringRef(), StringRef());
  child->m_element_id = query.element_id;
  child->m_ns_id = query.ns_id;
  return child;
}

// ------------------------------------------------------------------ content

ConstArrayRef<ParserBranchBase*> ParserBranchBase::GetChildren() const {
  // A childless element may have m_first_child at the very end of its level, where there is no
  // slot to ask for. Otherwise the result is a view of the root's storage, so code that edits the
  // tree fetches it again after each change.
  if (m_child_count == 0) return {};
  ParserRootBase* const root = Root();
  // Both ends are checked, so a stale run fails instead of reading past.
  root->ChildSlot(m_depth, m_first_child + m_child_count - 1);
  return ConstArrayRef<ParserBranchBase*>(root->ChildSlot(m_depth, m_first_child), m_child_count);
}

// Looks at the element's own string value, then at its first child only. For an element holding a
// tag followed by the text "x" this returns nothing, while GetInnerText finds "x".
StringRef ParserBranchBase::GetText() const {
  const ValueInfo* vd = GetValueDescriptor();
  if (vd && vd->type->kind == kKindString) return static_cast<const ST::StringBase*>(ValueHolder())->Get();
  const auto children = GetChildren();
  if (!children.Empty() && children[0]->GetTypeID() == kInnerTextType) return children[0]->GetText();
  return StringRef();
}

StringRef ParserBranchBase::GetInnerText() const {
  for (const ParserBranchBase* c : GetChildren()) {
    if (c->GetTypeID() == kInnerTextType) return c->GetText();
  }
  return StringRef();
}

void ParserBranchBase::SetText(StringRef text) {
  OnCharacters(text);
  // Leading or trailing spaces and tabs would be at risk without xml:space, so " a" sets the
  // attribute and "a b" does not. An element whose table has no such row is left as it is.
  if (!(text.StartsWith(' ') || text.EndsWith(' ') || text.Contains('\t'))) return;
  const UInt8 xml_ns = Root()->NamespaceIdForURI(StringRef(kXmlNamespaceUri));
  for (const AttributeInfo& row : GetAttributeTable()) {
    if (RowMatches(row, StringRef("space"), xml_ns)) {
      Parse(row.type, row.member(this), StringRef("preserve"), Root());
      return;
    }
  }
}

UnknownXML* ParserBranchBase::FindUnknownChild(StringRef local_name) const {
  for (ParserBranchBase* c : GetChildren()) {
    if (c->GetTypeID() == kForeignType && c->GetLocalName() == local_name) return static_cast<UnknownXML*>(c);
  }
  return nullptr;
}

bool ParserBranchBase::HasValue() const {
  const ValueInfo* vd = GetValueDescriptor();
  return vd && IsSet(vd->type, ValueHolder());
}

void ParserBranchBase::WriteText(Filters::FilterWriter& out) const {
  if (HasValue()) WriteValue(GetValueDescriptor()->type, ValueHolder(), out, false);
}

// ------------------------------------------------------------------ editing

namespace {

// The element whose run holds e, the document node for the document element.
ParserBranchBase* ParentOf(const ParserBranchBase* e) {
  ParserRootBase* root = e->Root();
  if (e->m_depth == 0) return nullptr;
  if (e->m_depth == 1) return root->GetRootElement();
  // Elements keep no parent pointer, so the parent is found by position. An element of depth 3
  // sits in level 2, and its parent is the element in level 1 whose run covers that index. An
  // element no longer in its level has no parent.
  const UInt32 level = e->m_depth - 1;
  const UInt32 index = root->IndexInLevel(level, e);
  if (index == root->LevelSize(level)) return nullptr;
  return root->RunHolder(level - 1, index);
}

}  // namespace

// Rebuilds the root's stack as the path from the document node to this
// element, so that children are created with the right depth and inherited
// xml:space; an appending builder finds its path already in place.
void ParserBranchBase::MakeCurrent() {
  std::vector<ParserBranchBase*> chain;
  ParserBranchBase* e = this;
  // Climbs until it meets an ancestor already on the stack at its own depth. With document, a and
  // b stacked, and c being another child of a, only c is collected: the stack is cut back to a and
  // c is pushed.
  while (e && !(Root()->Depth() > e->m_depth && Root()->StackEntry(e->m_depth) == e)) {
    chain.push_back(e);
    e = ParentOf(e);
  }
  Root()->TruncateStack(e ? e->m_depth + 1 : 0);
  // The chain was collected from the bottom up, so it is pushed in reverse to put parents before
  // children.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) Root()->Push(*it);
}

// Lets null through, so a refused creation can be passed in directly. Pushing the child makes it
// current, which spares the next append below it a climb in MakeCurrent.
ParserBranchBase* ParserBranchBase::Adopt(ParserBranchBase* child) {
  if (!child) return nullptr;
  ++m_child_count;
  Root()->Push(child);
  return child;
}

ParserBranchBase* ParserBranchBase::AddChild(UInt16 element_id, UInt16 type_id) {
  ChildQuery query{element_id, type_id, 0, 0};
  // Checked before MakeCurrent, so a refusal leaves the stack as it was.
  if (!Allows(query)) return nullptr;
  MakeCurrent();
  ParserBranchBase* child = Root()->InsertChild(this, query.type_id, m_child_count, StringRef(), StringRef());
  child->m_element_id = query.element_id;
  child->m_ns_id = query.ns_id;
  return Adopt(child);
}

ParserBranchBase* ParserBranchBase::AppendChild(UInt16 element_id, UInt8 ns_id) {
  return InsertChildAt(element_id, ns_id, m_child_count);
}

ParserBranchBase* ParserBranchBase::InsertChildAt(UInt16 element_id, UInt8 ns_id, UInt32 position) {
  MakeCurrent();
  // A position past the end appends: 5 in an element with three children becomes 3.
  return Adopt(TryCreateChild(element_id, ns_id, std::min(position, m_child_count)));
}

// Copies a single node with its attributes and value but not its children, which DeepCopy adds.
// Returns null if this element's content model has no place for the node.
ParserBranchBase* ParserBranchBase::CopyChild(const ParserBranchBase& source) {
  const UInt16 type = source.GetTypeID();
  if (type == kInnerTextType) {
    // OnCharacters may join the text to an existing text child or store it as this element's own
    // value. The result is therefore the last text child, or null if there is none.
    OnCharacters(source.GetText());
    const auto children = GetChildren();
    if (!children.Empty() && children[children.Size() - 1]->GetTypeID() == kInnerTextType) {
      return children[children.Size() - 1];
    }
    return nullptr;
  }
  if (type == kForeignType) {
    const auto& src = static_cast<const UnknownXML&>(source);
    const Namespace& ns = source.Root()->GetNamespace(src.m_ns_index);
    // Declared before the copy is created, so that the namespace is known to the target root when
    // the element and its attributes refer to it.
    Root()->OnNamespaceDecl(ns.uri, ns.prefix);
    MakeCurrent();
    ParserBranchBase* child = Adopt(CreateChild(source.m_element_id, source.m_ns_id, src.m_local_name, ns.uri));
    for (const UnknownXML::Attribute& a : src.m_attributes) {
      child->OnAttribute(source.Root()->GetNamespace(a.ns_index).uri, a.local_name, a.value);
    }
    return child;
  }
  MakeCurrent();
  ParserBranchBase* child = Adopt(TryCreateChild(source.m_element_id, source.m_ns_id, m_child_count));
  if (!child) return nullptr;
  child->CopyAttributesFrom(source);
  const ValueInfo* vd = child->GetValueDescriptor();
  const ValueInfo* svd = source.GetValueDescriptor();
  // The parent here may map the same name to another type, and a value is assigned only between
  // holders of the same type.
  if (vd && svd && source.HasValue() && SameType(vd->type, svd->type)) {
    Assign(vd->type, child->ValueHolder(), source.ValueHolder(), Root());
  }
  return child;
}

// Walks the source in document order with an explicit stack of frames, so deep trees do not use up
// the call stack. For a holding b and d, with c inside b, the copies are made as a, b, c, d.
ParserBranchBase* ParserBranchBase::DeepCopy(const ParserBranchBase& source) {
  ParserBranchBase* top = CopyChild(source);
  if (!top) return nullptr;
  struct Frame {
    ParserBranchBase* target;
    const ParserBranchBase* source;
    UInt32 next;
    UInt32 count;  // fixed when the frame starts, so copying into the source terminates
  };
  std::vector<Frame> frames;
  if (source.GetTypeID() != kInnerTextType) frames.push_back({top, &source, 0, source.m_child_count});
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next >= f.count || f.next >= f.source->m_child_count) {
      frames.pop_back();
      continue;
    }
    const ParserBranchBase* child_source = f.source->GetChildren()[f.next++];
    ParserBranchBase* copy = f.target->CopyChild(*child_source);
    // A refused child is skipped with everything below it. The push may move the frames and leave
    // f dangling, so f must not be used after it.
    if (copy && child_source->GetTypeID() != kInnerTextType && child_source->m_child_count) {
      frames.push_back({copy, child_source, 0, child_source->m_child_count});
    }
  }
  return top;
}

// Returns the address of the slot, not the child, so that callers can work out the position by
// subtracting the start of the run.
ParserBranchBase* const* ParserBranchBase::FindChild(const ParserBranchBase* child) const {
  const auto children = GetChildren();
  for (UInt32 i = 0; i < children.Size(); ++i) {
    if (children[i] == child) return children.Data() + i;
  }
  return nullptr;
}

// The document element reports no parent, although ParentOf would give the document node.
ParserBranchBase* ParserBranchBase::GetParent() const { return m_depth < 2 ? nullptr : ParentOf(this); }

void ParserBranchBase::RemoveChild(ParserBranchBase* child) {
  if (ParserBranchBase* const* slot = FindChild(child)) RemoveChildAtSlot(slot);
}

void ParserBranchBase::RemoveChildAtSlot(ParserBranchBase* const* slot) {
  const auto children = GetChildren();
  // A slot outside the current run is ignored. It has to come from a fresh lookup, because
  // removals shift the children that follow.
  if (slot < children.begin() || slot >= children.end()) return;
  const UInt32 position = static_cast<UInt32>(slot - children.Data());
  ParserBranchBase* child = *slot;
  Root()->DestroyElement(child);
  Root()->RemoveChildAt(this, position);
  --m_child_count;
}

void ParserBranchBase::RemoveChildIfLeaf(ParserBranchBase* child) {
  if (!child || child->m_child_count != 0) return;
  // Cuts the stack back to this element, so that the child is not left on it once it is destroyed.
  Root()->TruncateStack(m_depth + 1);
  RemoveChild(child);
}

void ParserBranchBase::RemoveLastChildIfBare(ParserBranchBase* child) {
  const auto children = GetChildren();
  if (children.Empty() || children[children.Size() - 1] != child) return;
  // Only the attributes in the child's table decide whether it counts as bare; its content is not
  // looked at.
  for (const AttributeInfo& row : child->GetAttributeTable()) {
    if (IsSet(row.type, row.member(child))) return;
  }
  Root()->TruncateStack(m_depth + 1);
  RemoveChild(child);
}

// Takes the children out without destroying them, unlike RemoveChild, and reports each one to the
// root. It works from the last child to the first, so the remaining positions stay valid.
void ParserBranchBase::DetachChildren() {
  if (Root()->Depth() > m_depth && Root()->StackEntry(m_depth) == this) Root()->TruncateStack(m_depth + 1);
  while (m_child_count > 0) {
    const UInt32 position = m_child_count - 1;
    Root()->NoteDetached(GetChildren()[position]);
    Root()->RemoveChildAt(this, position);
    --m_child_count;
  }
  // The empty run moves to the end of the level, where children added later will start.
  m_first_child = Root()->LevelSize(m_depth);
}

// Removes everything from from through to in document order, climbing to the parent when a run is
// used up. With a holding b and c, and d holding e and f, the range c to e leaves a with b and d
// with f. It returns true when the work is over, and false only from a nested call that emptied
// its container without meeting to.
bool ParserBranchBase::RemoveRange(ParserBranchBase* from, ParserBranchBase* to, ParserBranchBase* container,
                                   bool nested, bool start_after) {
  for (;;) {
    if (!container) container = from->GetParent();
    if (!container) return true;
    ParserBranchBase* const* slot = container->FindChild(from);
    if (!slot) return true;
    // The climb has come out of to itself, so the range ends here and to stays.
    if (*slot == to && start_after) return true;
    const UInt32 position =
        static_cast<UInt32>(slot - container->GetChildren().Data()) + (start_after ? 1 : 0);
    // The position does not advance, because each removal moves the next sibling into it.
    while (position < container->m_child_count) {
      ParserBranchBase* s = container->GetChildren()[position];
      // Recursion follows the tree's depth, which parsing caps.
      if (s->m_child_count > 0 && RemoveRange(s->GetChildren()[0], to, s, true, false)) return true;
      // Compared before the removal, which destroys s.
      const bool was_to = s == to;
      container->RemoveChild(s);
      if (was_to) return true;
    }
    if (nested) return false;
    // Goes on behind the container just finished, which itself stays in the tree.
    from = container;
    container = nullptr;
    start_after = true;
  }
}

// ------------------------------------------------------------------ writing

UInt8 ParserBranchBase::GroupOrder(const ParserBranchBase& child) const {
  const ParserBranchBase* c = &child;
  // An alternate-content wrapper is placed by what it wraps; when this
  // element's model does not list that, by the wrapper's own place in it.
  while (c->m_ns_id == kCompatibilityNamespace && c->m_child_count > 0) c = c->GetChildren()[0];
  ChildQuery query{c->m_element_id, kAnyType, c->m_ns_id, 0};
  if (Allows(query)) return query.order;
  // No wrapper was stepped through, so the child's own place has already been tried. An order of 0
  // means that the model gives it none.
  if (c == &child) return 0;
  ChildQuery own{child.m_element_id, kAnyType, child.m_ns_id, 0};
  return Allows(own) ? own.order : 0;
}

ConstArrayRef<ParserBranchBase*> ParserBranchBase::GetChildrenForWriting(
    std::vector<ParserBranchBase*>& scratch) const {
  const auto children = GetChildren();
  if (children.Size() <= 1 || !IsOrdered()) return children;
  bool out_of_order = false;
  for (UInt32 i = 1; i < children.Size() && !out_of_order; ++i) {
    const ParserBranchBase* p = children[i - 1];
    const ParserBranchBase* c = children[i];
    if (p->m_element_id && c->m_element_id) {
      const UInt8 po = GroupOrder(*p);
      out_of_order = po != 0 && GroupOrder(*c) < po;
    }
  }
  if (!out_of_order) return children;
  // The run itself keeps its order and only the copy in scratch is sorted, so scratch must outlive
  // the returned view. Orders 1, 3, 2 are noticed at the pair 3, 2 and written as 1, 2, 3, with
  // equal orders staying in document order.
  scratch.assign(children.begin(), children.end());
  std::stable_sort(scratch.begin(), scratch.end(), [this](const ParserBranchBase* x, const ParserBranchBase* y) {
    if (!x->m_element_id || !y->m_element_id) return false;
    const UInt8 oy = GroupOrder(*y);
    return oy != 0 && GroupOrder(*x) < oy;
  });
  return ConstArrayRef<ParserBranchBase*>(scratch.data(), static_cast<UInt32>(scratch.size()));
}

// ------------------------------------------------------------------ kinds

void MixedParserBranch::OnCharacters(StringRef text) {
  const auto children = GetChildren();
  // Text that follows text is joined, so "ab" and then "cd" give one child "abcd", while text
  // after an element starts a new child. The joined string is built separately because parsing
  // overwrites the value it is read from.
  if (!children.Empty() && children[children.Size() - 1]->GetTypeID() == kInnerTextType) {
    auto* last = static_cast<InnerText*>(children[children.Size() - 1]);
    std::string joined = last->m_value.Get().ToStdString();
    joined.append(text.Data(), text.Size());
    Parse(&kStringType, &last->m_value, StringRef(joined), Root());
    return;
  }
  MakeCurrent();
  ParserBranchBase* child = Root()->InsertChild(this, kInnerTextType, m_child_count, StringRef(), StringRef());
  // The text child is counted but not pushed, so this element stays current for whatever follows.
  ++m_child_count;
  child->OnCharacters(text);
}

// ------------------------------------------------------------------ iterators

ChildIterator::ChildIterator(UInt16 type_filter, ParserBranchBase* parent, UInt16 element_filter)
    : m_parent(parent), m_type_filter(type_filter), m_element_filter(element_filter) {
  // The iterator keeps a window into the parent's run, m_remaining slots from m_cursor, and does
  // not refresh it when children are added or removed.
  const auto children = parent->GetChildren();
  m_cursor = children.Data();
  m_remaining = children.Size();
  SkipToMatch();
}

bool ChildIterator::Matches(const ParserBranchBase* e) const {
  return (m_type_filter == kAnyType || e->GetTypeID() == m_type_filter) &&
         (m_element_filter == kAnyElement || e->m_element_id == m_element_filter);
}

ParserBranchBase* ChildIterator::Current() const {
  if (m_remaining == 0) return nullptr;
  // Going forward the current child is the first in the window, and in reverse it is the last, so
  // reverse steps only shrink m_remaining.
  return m_reverse ? m_cursor[m_remaining - 1] : *m_cursor;
}

void ChildIterator::SkipToMatch() {
  while (m_remaining && !Matches(Current())) {
    if (!m_reverse) ++m_cursor;
    --m_remaining;
  }
}

bool ChildIterator::Next() {
  if (m_remaining == 0) return false;
  if (!m_reverse) ++m_cursor;
  --m_remaining;
  SkipToMatch();
  return m_remaining != 0;
}

// Turns round within the window that is left. Standing on index 2 of five children, it jumps to
// index 4 and then steps back as far as 2.
void ChildIterator::Reverse() {
  m_reverse = !m_reverse;
  SkipToMatch();
}

// Counts the matches still ahead, including the current one.
UInt32 ChildIterator::Count() const {
  UInt32 n = 0;
  for (UInt32 i = 0; i < m_remaining; ++i) n += Matches(m_cursor[i]) ? 1 : 0;
  return n;
}

// Going forward, this is the position among all children, not just matching ones: 5 children with
// 3 remaining give 2.
UInt32 ChildIterator::Index() const { return m_parent ? m_parent->m_child_count - m_remaining : 0; }

bool ChildIterator::operator==(const ChildIterator& other) const {
  // Any two finished iterators are equal, even over different parents.
  return (AtEnd() && other.AtEnd()) || (!AtEnd() && Current() == other.Current());
}

UInt16 ChildIterator::CurrentElementId() const {
  if (m_element_filter != kAnyElement) return m_element_filter;
  const ParserBranchBase* c = Current();
  return c ? c->m_element_id : 0;
}

// The filters serve as the request, so the new child is of the kind being iterated. The iterator
// itself does not move to it.
ParserBranchBase* ChildIterator::AddNew() { return m_parent->AddChild(m_element_filter, m_type_filter); }

ParserBranchBase* ChildIterator::GetOrAdd() {
  if (AtEnd()) return AddNew();
  ParserRootBase* root = m_parent->Root();
  root->TruncateStack(m_parent->m_depth + 1);
  // Leaves an existing child current, as Adopt does for a new one, provided the parent is on the
  // stack. Otherwise a later edit rebuilds the path through MakeCurrent.
  if (root->IsCurrentElement(m_parent)) root->Push(Current());
  return Current();
}

DescendantIterator::DescendantIterator(ParserBranchBase* element) {
  // The walk starts with the children, so the element itself is not visited. Each entry of m_runs
  // is the unvisited rest of a run on the path down, and the current element is the first of the
  // last entry.
  const auto children = element->GetChildren();
  if (!children.Empty()) m_runs.push_back(children);
}

ParserBranchBase* DescendantIterator::Current() const { return m_runs.empty() ? nullptr : m_runs.back()[0]; }

bool DescendantIterator::Next() {
  if (m_runs.empty()) return false;
  ParserBranchBase* current = Current();
  ConstArrayRef<ParserBranchBase*>& top = m_runs.back();
  // The current element is dropped from its run before its children are pushed, because the push
  // may move the vector and invalidate top. Children come before the next sibling: with b inside
  // a, and c after a, the order is a, b, c.
  top = ConstArrayRef<ParserBranchBase*>(top.Data() + 1, top.Size() - 1);
  if (current->m_child_count) m_runs.push_back(current->GetChildren());
  while (!m_runs.empty() && m_runs.back().Empty()) m_runs.pop_back();
  return !m_runs.empty();
}

}  // namespace XML
}  // namespace kyv
