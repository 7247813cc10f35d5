/*
 * Adds, copies and writes out two body elements: a marker that refers to a comment by identifier,
 * and a node that carries its text itself. Both are created through a content node, which inserts
 * the new element or destroys it when insertion is refused. Cloning goes through the same add
 * methods and then copies what the constructor does not take.
 */
#include "Layout/FlowDocument/SimpleCommentMarker.h"

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/StartupConstants.h"

namespace kyv {
namespace Layout {

namespace {

// Shared by WriteRecord and SetProperty, so the text is written and set under the same property.
constexpr UInt16 kCommentKey = 184;

}  // namespace

SimpleCommentMarker* iContentNode::AddCommentMarker(Int32 comment_id, bool is_end, Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  auto* m = Make<SimpleCommentMarker>(target, comment_id, is_end);
  // Insertion comes before registration with the comment, so a refused marker can be destroyed
  // without leaving its address in the comment's list.
  if (target->InsertChild(m, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(m);
    return nullptr;
  }
  // The comment learns of its marker when it exists already.
  if (SimpleFlowDocument* doc = m->GetDocument())
    if (SimpleCommentManager* comments = doc->FindCommentManager())
      if (CommentBase* c = comments->GetComment(comment_id)) c->AddMarker(m);
  return m;
}

SimpleCommentNode* iContentNode::AddCommentNode(StringRef text, Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  auto* n = Make<SimpleCommentNode>(target, text);
  if (target->InsertChild(n, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(n);
    return nullptr;
  }
  return n;
}

UInt64 SimpleCommentMarker::ElementType() const { return ElementKindMask::kSimpleCommentMarker; }

// Going through AddCommentMarker also registers the copy with the comment of that identifier in
// the target's document, if there is one.
iContentElement* SimpleCommentMarker::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where, Int32) const {
  SimpleCommentMarker* m = target.GetContentNode()->AddCommentMarker(m_comment_id, m_is_end, mode, where);
  if (m == nullptr) return nullptr;
  // Not a constructor argument, so it is carried over by hand; a new field of this kind needs a
  // line here as well.
  m->m_extra = m_extra;
  m->iContentElement::SetFlags(GetFlags());
  // Sent last, so whoever is notified sees the extra byte and the flags already in place.
  if (SimpleFlowDocument* doc = m->GetDocument()) doc->NotifyElementCopied(this, m);
  return m;
}

void SimpleCommentMarker::DumpSelf(std::string& out) const {
  out += m_is_end ? "CommentMarkerEnd Id=" : "CommentMarkerStart Id=";
  out += std::to_string(m_comment_id);
  DumpFlags(out);
}

void SimpleCommentMarker::WriteRecord(KeyValueSerializerBase& w, UInt32, SerializeContext&) const {
  w.Put(GetPropertyName(PropertyKey::kType), StringRef(m_is_end ? "CommentMarkerEnd" : "CommentMarkerStart"));
  w.Put(StringRef("Id"), m_comment_id);
}

UInt64 SimpleCommentNode::ElementType() const { return ElementKindMask::kSimpleCommentNode; }

iContentElement* SimpleCommentNode::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where, Int32) const {
  SimpleCommentNode* n = target.GetContentNode()->AddCommentNode(GetText(), mode, where);
  if (n == nullptr) return nullptr;
  n->iContentElement::SetFlags(GetFlags());
  if (SimpleFlowDocument* doc = n->GetDocument()) doc->NotifyElementCopied(this, n);
  return n;
}

void SimpleCommentNode::DumpSelf(std::string& out) const {
  out += "CommentNode Text=";
  out += m_text;
  DumpFlags(out);
}

void SimpleCommentNode::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  w.Put(GetPropertyName(kCommentKey), StringRef(m_text));
  WriteElementTail(*this, w, options);
}

// Identifiers other than the comment key go to the base class. For the key itself, a value that is
// not text empties the node and still counts as handled.
bool SimpleCommentNode::SetProperty(UInt16 id, const PropertyValue& value) {
  if (id != kCommentKey) return iContentElement::SetProperty(id, value);
  if (value.kind == PropertyValue::eText) {
    // Copies by length, so the data needs no terminator and embedded zeros survive.
    m_text.assign(value.data, value.length);
  } else {
    m_text.clear();
  }
  return true;
}

}  // namespace Layout
}  // namespace kyv
