/*
 * Creates, copies, checks and writes footnotes and endnotes. The note's text sits in a group with
 * no parent, apart from the node's own children, so destruction, cloning, validation and writing
 * each handle that group explicitly. New notes come in through AddFootnote and AddEndnote, and
 * CloneInto uses the same two calls, so a copy gets its own id and content group before it is
 * filled.
 */
#include "Layout/FlowDocument/SimpleReference.h"

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

namespace {

// A depth equal to kMaxNestingDepth still passes. Note content is visited at depth + 1, so notes
// nested inside notes reach this limit too.
void CheckNoteDepth(Int32 depth) {
  if (depth > kMaxNestingDepth) {
    throw BadDocumentException("depth <= 256", __LINE__, __FILE__, KYV_FUNCTION, "flow document nested too deeply", 0);
  }
}

}  // namespace

// Without a document the id is 0 and there is no content group, which is why the other methods
// test m_content.
SimpleReference::SimpleReference(iContentNode* parent, SimpleFlowDocument* doc, Int32 note_type)
    : iContentNode(parent, doc),
      m_note_type(note_type),
      m_id(doc != nullptr ? doc->NextUniqueId() : 0),
      m_content(doc != nullptr ? doc->New<SimpleGroup>(nullptr, doc) : nullptr) {}

SimpleReference::~SimpleReference() {
  // Normally taken over by the document's iterative destruction already.
  SimpleFlowDocument::DestroyElement(m_content);
}

// Clearing the pointer passes ownership to the caller; otherwise the destructor would destroy the
// group a second time.
iContentElement* SimpleReference::ReleaseOwnedContent() {
  iContentElement* content = m_content;
  m_content = nullptr;
  return content;
}

namespace {

SimpleReference* AddNote(iContentNode& node, SimpleFlowDocument* doc, Int32 note_type, Int32 mode, Where where) {
  iContentNode* target = node.GetContentNode();
  auto* r = doc->New<SimpleReference>(target, doc, note_type);
  // The note's text starts in the paragraph style of the node it is noted in.
  if (SimpleGroup* content = r->GetNoteContent()) content->SetStyleReference(target->GetStyleReference());
  if (target->InsertChild(r, mode, where) == nullptr) {
    // The note was never linked, so nothing else owns it; destroying it also releases its content
    // group.
    SimpleFlowDocument::DestroyElement(r);
    return nullptr;
  }
  return r;
}

}  // namespace

SimpleReference* iContentNode::AddFootnote(Int32 mode, Where where) {
  return AddNote(*this, m_doc, SimpleReference::kFootnote, mode, where);
}

SimpleReference* iContentNode::AddEndnote(Int32 mode, Where where) {
  return AddNote(*this, m_doc, SimpleReference::kEndnote, mode, where);
}

iContentElement* SimpleReference::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                            Int32 depth) const {
  CheckNoteDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleFlowDocument* doc = dest->GetResourceProvider();
  // A footnote stays a footnote; anything else becomes an endnote.
  SimpleReference* r = m_note_type == kFootnote ? dest->AddFootnote(mode, where) : dest->AddEndnote(mode, where);
  if (r == nullptr) return nullptr;
  r->SetStyleReference(CopyParagraphStyleFor(GetStyleReference(), *doc));
  r->SetBorders(GetBorders());
  // Bit 2 leaves out only the children at the reference point: options 3 skips them, options 1
  // copies them. The note's text is copied either way.
  if ((options & 2) == 0) CloneChildrenInto(*r, options, depth);
  if (m_content != nullptr && r->m_content != nullptr) {
    // Replaces the style AddNote took from the destination node.
    r->m_content->SetStyleReference(CopyParagraphStyleFor(m_content->GetStyleReference(), *doc));
    m_content->CloneChildrenInto(*r->m_content, options, depth + 1);
  }
  r->iContentElement::SetFlags(GetFlags());
  doc->NotifyElementCopied(this, r);
  return r;
}

bool SimpleReference::ValidateInto(std::vector<std::string>& findings, Int32 depth) const {
  CheckNoteDepth(depth);
  bool ok = iContentNode::ValidateInto(findings, depth);
  // Runs even when the children already failed, so findings cover both parts.
  if (m_content != nullptr && !m_content->ValidateInto(findings, depth + 1)) ok = false;
  return ok;
}

void SimpleReference::DumpSelf(std::string& out) const {
  out += m_note_type == kFootnote ? "Footnote" : "Endnote";
  DumpFlags(out);
}

void SimpleReference::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  w.Put(GetPropertyName(PropertyKey::kType), 38);
  WriteNodeStyleRecord(*this, w, ctx);
  w.Put(StringRef("NoteType"), m_note_type);
  // A note without content gets no "Target" object.
  if (m_content != nullptr) {
    w.StartObject(StringRef("Target"));
    WriteNodeStyleRecord(*m_content, w, ctx);
    WriteChildElements(*m_content, w, options, ctx, GetPropertyName(PropertyKey::kChildren));
    w.EndObject();
  }
  WriteElementTail(*this, w, options);
}

}  // namespace Layout
}  // namespace kyv
