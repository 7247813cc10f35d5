#pragma once
// Where a review comment's range starts or ends in the body. The comment
// itself lives in the document's comment manager; the marker names it by
// identifier and sends "{{CommentMarkerStart}}" or "{{CommentMarkerEnd}}"
// with the identifier to the page where it lands.
#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

class SimpleCommentMarker : public iContentElement {
public:
  SimpleCommentMarker(iContentNode* parent, Int32 comment_id, bool is_end)
      : iContentElement(parent), m_comment_id(comment_id), m_is_end(is_end) {}

  UInt64 ElementType() const override;
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  // "Type" "CommentMarkerStart" or "CommentMarkerEnd", and "Id".
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  Int32 GetCommentId() const { return m_comment_id; }
  bool IsEnd() const { return m_is_end; }
  // A byte handed to the layout-time marker as given.
  UInt8 GetExtra() const { return m_extra; }
  void SetExtra(UInt8 v) { m_extra = v; }

private:
  Int32 m_comment_id;
  bool m_is_end;
  UInt8 m_extra = 0;
};

// A comment text carried in the body: its text is sent to the page as it
// stands where the node is placed among blocks.
class SimpleCommentNode : public iContentElement {
public:
  SimpleCommentNode(iContentNode* parent, StringRef text) : iContentElement(parent), m_text(text.ToStdString()) {}

  UInt64 ElementType() const override;
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  // "Comment" with the text, then the element's own properties.
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  bool SetProperty(UInt16 id, const PropertyValue& value) override;

  StringRef GetText() const { return StringRef(m_text); }
  void SetText(StringRef text) { m_text = text.ToStdString(); }

private:
  std::string m_text;
};

}  // namespace Layout
}  // namespace kyv
