#pragma once
// Word comments into the flow document's comment manager: each w:comment
// with its author, date, done state and body; replies join the thread of
// the comment their w15:commentEx names as parent; reactions come from the
// durable identifiers and the extensible comments. The XML tree drops the
// paragraph identifiers the threads are keyed by, so they are read from the
// parts' text.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class CommentBase;
class iContentNode;
class SimpleCommentManager;
}  // namespace Layout
namespace OOXML {

class FlowCommentBuilder {
public:
  // Builds a comment's paragraphs into a content node.
  using BodyBuilder = std::function<void(XML::ParserBranchBase& comment, Layout::iContentNode& into)>;
  // The texts of the comments part, commentsExtended, commentsIds and
  // commentsExtensible (each may be empty).
  struct PartTexts {
    std::string comments, extended, ids, extensible;
  };

  FlowCommentBuilder(Layout::SimpleCommentManager& manager, const PartTexts& texts, BodyBuilder body);

  // One w:comment; ignored when it has no identifier or one already taken.
  void BuildComment(XML::ParserBranchBase& comment);

  // "2024-03-05T10:20:30Z" (an offset or none taken as given) as
  // microseconds since 1899-12-30 UTC; 0 for a text that is no date.
  static Int64 ParseDateTimeValue(const std::string& text);

private:
  struct Extension {
    UInt32 parent = 0;
    bool has_parent = false;
    bool done = false;
  };
  struct Reaction {
    std::string author;
    std::string date;
  };
  std::vector<UInt32> CollectParagraphIds(Int32 id) const;
  void CollectReactions(Layout::CommentBase& flow, const std::vector<UInt32>& paragraph_ids);
  void ReadParts(const PartTexts& texts);

  Layout::SimpleCommentManager& m_manager;
  BodyBuilder m_body;
  std::map<Int32, std::vector<UInt32>> m_paragraph_ids;   // comment w:id -> its paragraphs' w14:paraId
  std::map<UInt32, Extension> m_extensions;               // w15:paraId -> its commentEx
  std::map<UInt32, UInt32> m_durable_ids;                 // paraId -> durableId
  std::map<UInt32, std::vector<Reaction>> m_reactions;    // durableId -> the last "1" reaction's people
  std::map<UInt32, Int32> m_comment_id_by_para_id;
};

}  // namespace OOXML
}  // namespace kyv
