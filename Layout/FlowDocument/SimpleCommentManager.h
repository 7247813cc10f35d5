#pragma once
// Review comments of a flow document, kept outside the body: the comment
// manager owns the comments by identifier; a comment owns a content group
// with its paragraphs, knows its author and date, its reactions and the
// markers of its range, and takes part in one reply thread (replies always
// collect on the thread's root). Authors are kept by name; each has an
// index in order of first appearance and a display colour.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class SimpleFlowDocument;
class SimpleGroup;

class iAuthor {
public:
  virtual ~iAuthor() = default;
  virtual StringRef GetName() const = 0;
  virtual UInt32 GetColor() const = 0;
  virtual Int32 GetIndex() const = 0;
};

// The display colour of the author with this index (20 colours in turn).
UInt32 AuthorColor(Int32 index);

class iAuthorManager {
public:
  class Author : public iAuthor {
  public:
    Author(std::string name, Int32 index) : m_name(std::move(name)), m_index(index) {}
    StringRef GetName() const override { return StringRef(m_name); }
    UInt32 GetColor() const override { return AuthorColor(m_index); }
    Int32 GetIndex() const override { return m_index; }

  private:
    std::string m_name;
    Int32 m_index;
  };

  virtual ~iAuthorManager() = default;
  // The author of that name, added with the next index when new.
  Author* GetOrAddAuthor(StringRef name);
  size_t AuthorCount() const noexcept { return m_authors.size(); }

private:
  std::map<std::string, std::unique_ptr<Author>> m_authors;
};

class SimpleCommentManager;

struct CommentReaction {
  const iAuthor* author = nullptr;
  Int32 kind = 0;
  Int64 date = 0;
};

class CommentBase {
public:
  CommentBase(SimpleCommentManager& manager, const iAuthor* author, Int32 id, Int64 date, bool resolved);
  ~CommentBase();
  CommentBase(const CommentBase&) = delete;
  CommentBase& operator=(const CommentBase&) = delete;

  Int64 GetDate() const noexcept { return m_date; }
  const iAuthor* GetAuthor() const noexcept { return mp_author; }
  // The comment's paragraphs; null when the manager has no document.
  SimpleGroup* GetContent() const noexcept { return mp_content; }
  // The plain text: the runs in order, paragraphs apart by one line feed.
  std::string GetText() const;
  Int32 GetId() const noexcept { return m_id; }
  // A resolved comment is one its thread marked done.
  bool IsResolved() const noexcept { return m_resolved; }
  void SetResolved(bool resolved) noexcept { m_resolved = resolved; }
  CommentBase* GetParent() const noexcept { return mp_parent; }
  // The thread: the comment itself when it has replies, else its parent
  // (null for a lone comment).
  CommentBase* GetThreadRoot() noexcept;
  bool HasReplies() const noexcept { return !m_replies.empty(); }
  // The root's replies, also when asked of a reply.
  const std::vector<CommentBase*>& GetReplies() const noexcept;
  // Adds a reply to this comment's thread; a reply added to a reply goes to
  // the root. False for the comment itself or one already in a thread.
  bool AddReply(CommentBase& reply);

  // Null when that author has reacted already.
  const CommentReaction* AddReaction(const iAuthor* author, Int64 date, Int32 kind);
  bool RemoveReaction(const iAuthor* author);
  const std::vector<CommentReaction>& GetReactions() const noexcept { return m_reactions; }

  // Markers of the comment's range in the body (identities only).
  void AddMarker(const void* marker) { m_markers.push_back(marker); }
  bool RemoveMarker(const void* marker);
  const std::vector<const void*>& GetMarkers() const noexcept { return m_markers; }

private:
  friend class SimpleCommentManager;
  // Leaves its thread: a reply leaves its root's list, a root frees its
  // replies of their parent.
  void Unlink();

  Int64 m_date;
  Int32 m_id;
  const iAuthor* mp_author;
  bool m_resolved;
  SimpleGroup* mp_content = nullptr;
  SimpleCommentManager& m_manager;
  std::vector<CommentBase*> m_replies;
  std::vector<CommentReaction> m_reactions;
  std::vector<const void*> m_markers;
  CommentBase* mp_parent = nullptr;
};

class SimpleCommentManager : public iAuthorManager {
public:
  // Comments' content groups come from `doc` (none without one).
  explicit SimpleCommentManager(SimpleFlowDocument* doc) : mp_doc(doc) {}
  ~SimpleCommentManager() override;

  // Null when the identifier is taken.
  CommentBase* CreateComment(const iAuthor* author, Int32 id, Int64 date = 0, bool resolved = false);
  // Null when no comment has the identifier.
  CommentBase* GetComment(Int32 id) const;
  // Every comment in identifier order.
  std::vector<CommentBase*> GetComments() const;
  // Ignores an identifier no comment has.
  void RemoveComment(Int32 id);
  bool HasComments() const noexcept { return !m_comments.empty(); }
  UInt8 GetFlag() const noexcept { return m_flag; }
  void SetFlag(UInt8 flag) noexcept { m_flag = flag; }
  // The largest identifier + 1; 0 without comments.
  Int32 NextCommentId() const;
  SimpleFlowDocument* GetDocument() const noexcept { return mp_doc; }

private:
  SimpleFlowDocument* mp_doc;
  std::map<Int32, std::unique_ptr<CommentBase>> m_comments;
  UInt8 m_flag = 0;
};

// ---- Comment annotations (XFDF export) ----

// "comment-" id "-page-" page.
std::string CommentAnnotationName(Int64 id, Int32 page);
// A PDF date ("D:YYYYMMDDHHmmSS" and the offset) from a date text such as
// "2024-03-05T10:20:30Z" or "2024-03-05T10:20:30+02:00": the text's own
// offset, "Z" for UTC, none when the text has none. Empty for a text that is
// no date.
std::string PdfDateFromText(StringRef text);

// The fields every exported comment annotation shares.
struct CommentAnnotationFields {
  std::string name;
  std::string date;
  std::string in_reply_to;
  std::string flags;
  std::string color;
  std::string icon;
};
// `date` empty when the comment has none; `parent` negative when it has
// none (no in-reply-to: the annotation it would name does not exist).
CommentAnnotationFields FillCommonAnnotationFields(Int64 id, StringRef date, Int64 parent, Int32 page,
                                                   StringRef color = StringRef("#FFFF00"));

}  // namespace Layout
}  // namespace kyv
