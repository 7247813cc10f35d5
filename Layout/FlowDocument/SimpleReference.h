#pragma once
// A footnote or endnote reference: a node whose children stand in the text
// at the reference point (the reference mark) and which owns the note's
// content, a group outside the tree.
#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

class SimpleReference : public iContentNode {
public:
  enum NoteType : Int32 { kFootnote = 1, kEndnote = 2 };

  // The id comes from the document's unique-id counter.
  SimpleReference(iContentNode* parent, SimpleFlowDocument* doc, Int32 note_type);
  ~SimpleReference() override;

  UInt64 ElementType() const override { return ElementKind::kReference; }
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  bool ValidateInto(std::vector<std::string>& findings, Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  // "NoteType", "Id", then the note content's children under "Target".
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  iContentElement* ReleaseOwnedContent() override;

  Int32 GetNoteType() const { return m_note_type; }
  UInt32 GetId() const { return m_id; }
  // The group that holds the note's text.
  SimpleGroup* GetNoteContent() const { return m_content; }

private:
  Int32 m_note_type;
  UInt32 m_id;
  SimpleGroup* m_content;
};

}  // namespace Layout
}  // namespace kyv
