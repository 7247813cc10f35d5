/*
 * Keeps review comments, their reply threads and their authors, and turns comment data into
 * annotation fields. The manager's map owns the comments, while threads are raw pointers between
 * them, so a comment has to be unlinked before it is erased. Threads stay one level deep: AddReply
 * enforces this, and GetThreadRoot and GetReplies rely on it. The annotation helpers at the end
 * touch no manager state and just build strings.
 */
#include "Layout/FlowDocument/SimpleCommentManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

namespace {

// Opaque ARGB values. AuthorColor repeats the count of 20, so a change of the table's length has
// to be made there too.
const UInt32 kAuthorColors[20] = {
    0xFFD13438, 0xFF0078D4, 0xFF5C2E91, 0xFF498205, 0xFFCC3595, 0xFF7160E8, 0xFF038387,
    0xFF6D5700, 0xFFCF0F1F, 0xFF4E6AED, 0xFFB146C2, 0xFF394146, 0xFF0B6A0B, 0xFFCA5010,
    0xFF750B1C, 0xFF5D5A58, 0xFF881798, 0xFF69797E, 0xFF005B70, 0xFF8E562E,
};

}  // namespace

// The remainder takes the sign of the index, hence the correction: 21 gives entry 1, and -1 gives
// -1, then 19.
UInt32 AuthorColor(Int32 index) {
  const Int32 i = index % 20;
  return kAuthorColors[i < 0 ? i + 20 : i];
}

// Names are matched exactly, so a difference in case makes a new author. The index is the count
// before insertion, 0 for the first, and the returned pointer stays valid while the map grows.
iAuthorManager::Author* iAuthorManager::GetOrAddAuthor(StringRef name) {
  const std::string key = name.ToStdString();
  auto it = m_authors.find(key);
  if (it != m_authors.end()) return it->second.get();
  const Int32 index = static_cast<Int32>(m_authors.size());
  return m_authors.emplace(key, std::make_unique<Author>(key, index)).first->second.get();
}

// ---- Comments ----

CommentBase::CommentBase(SimpleCommentManager& manager, const iAuthor* author, Int32 id, Int64 date, bool resolved)
    : m_date(date), m_id(id), mp_author(author), m_resolved(resolved), m_manager(manager) {
  // Without a document mp_content stays null; GetText and the destructor both test for that.
  if (SimpleFlowDocument* doc = manager.GetDocument()) mp_content = doc->New<SimpleGroup>(nullptr, doc);
}

CommentBase::~CommentBase() {
  if (mp_content != nullptr) SimpleFlowDocument::DestroyElement(mp_content);
}

std::string CommentBase::GetText() const {
  std::string out;
  if (mp_content == nullptr) return out;
  // Depth first without recursion: the content may nest deeply.
  std::vector<const iContentElement*> stack{mp_content};
  while (!stack.empty()) {
    const iContentElement* e = stack.back();
    stack.pop_back();
    if (IsA(e, ElementKind::kSimpleTextRun)) {
      out += static_cast<const SimpleTextRun*>(e)->GetText().ToStdString();
      continue;
    }
    // The line feed goes before a paragraph, and not while the text is still empty: "A", "B" gives
    // "A\nB" with none at the end, and an empty first paragraph adds nothing.
    if (IsA(e, ElementKind::kParagraphTest) && !out.empty()) out += '\n';
    if (const iContentNode* node = e->AsContentNode()) {
      std::vector<const iContentElement*> kids;
      for (const iContentElement* k = node->FirstChild(); k != nullptr; k = k->GetNextSibling()) kids.push_back(k);
      // Pushed last to first because the stack pops the newest entry: children A, B, C go in as C,
      // B, A and come out in document order.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
  }
  return out;
}

CommentBase* CommentBase::GetThreadRoot() noexcept { return HasReplies() ? this : mp_parent; }

// Asked of a reply, this is the root's list, which contains that reply itself.
const std::vector<CommentBase*>& CommentBase::GetReplies() const noexcept {
  return mp_parent != nullptr ? mp_parent->m_replies : m_replies;
}

bool CommentBase::AddReply(CommentBase& reply) {
  // Replies collect on the root; the parent chain is one step long.
  CommentBase* root = mp_parent != nullptr ? mp_parent : this;
  // A comment that has a parent or replies of its own is refused, which keeps threads flat and
  // makes adding the same reply twice fail the second time. With B a reply to A, B.AddReply(C)
  // puts C on A.
  if (&reply == root || reply.mp_parent != nullptr || reply.HasReplies()) return false;
  root->m_replies.push_back(&reply);
  reply.mp_parent = root;
  return true;
}

// Authors match by pointer or by index, so two author objects with one index count as the same,
// and so do two null authors. The result points into a vector: a later added or removed reaction
// may invalidate it.
const CommentReaction* CommentBase::AddReaction(const iAuthor* author, Int64 date, Int32 kind) {
  for (const CommentReaction& r : m_reactions)
    if (r.author == author || (r.author != nullptr && author != nullptr && r.author->GetIndex() == author->GetIndex()))
      return nullptr;
  m_reactions.push_back(CommentReaction{author, kind, date});
  return &m_reactions.back();
}

bool CommentBase::RemoveReaction(const iAuthor* author) {
  for (auto it = m_reactions.begin(); it != m_reactions.end(); ++it) {
    if (it->author == author || (it->author != nullptr && author != nullptr && it->author->GetIndex() == author->GetIndex())) {
      // Erasing invalidates the iterator, so the loop ends here; AddReaction admits one reaction
      // per author, so no second match is left behind.
      m_reactions.erase(it);
      return true;
    }
  }
  return false;
}

bool CommentBase::RemoveMarker(const void* marker) {
  auto it = std::find(m_markers.begin(), m_markers.end(), marker);
  if (it == m_markers.end()) return false;
  m_markers.erase(it);
  return true;
}

// Works from both ends: a reply leaves its root's list, and a root's replies become lone comments
// rather than being deleted.
void CommentBase::Unlink() {
  if (mp_parent != nullptr) {
    auto& list = mp_parent->m_replies;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    mp_parent = nullptr;
  }
  for (CommentBase* r : m_replies) r->mp_parent = nullptr;
  m_replies.clear();
}

// ---- Manager ----

SimpleCommentManager::~SimpleCommentManager() = default;

CommentBase* SimpleCommentManager::CreateComment(const iAuthor* author, Int32 id, Int64 date, bool resolved) {
  // Tested before construction, so a taken identifier does not create a content group just to
  // destroy it.
  if (m_comments.count(id) != 0) return nullptr;
  auto comment = std::make_unique<CommentBase>(*this, author, id, date, resolved);
  return m_comments.emplace(id, std::move(comment)).first->second.get();
}

CommentBase* SimpleCommentManager::GetComment(Int32 id) const {
  auto it = m_comments.find(id);
  return it == m_comments.end() ? nullptr : it->second.get();
}

std::vector<CommentBase*> SimpleCommentManager::GetComments() const {
  std::vector<CommentBase*> out;
  for (const auto& [id, c] : m_comments) out.push_back(c.get());
  return out;
}

void SimpleCommentManager::RemoveComment(Int32 id) {
  auto it = m_comments.find(id);
  if (it == m_comments.end()) return;
  // No other comment keeps a pointer to it.
  it->second->Unlink();
  // Runs the comment's destructor and with it destroys the content; pointers obtained earlier from
  // GetComment or GetComments dangle from here on.
  m_comments.erase(it);
}

Int32 SimpleCommentManager::NextCommentId() const {
  if (m_comments.empty()) return 0;
  const Int32 last = m_comments.rbegin()->first;
  // Adding 1 to the largest Int32 would overflow, so that value is returned as it is;
  // CreateComment then answers null because it is taken. Gaps are not reused: identifiers 3 and 7
  // give 8.
  return last == 0x7FFFFFFF ? last : last + 1;
}

// ---- Comment annotations ----

std::string CommentAnnotationName(Int64 id, Int32 page) {
  return "comment-" + std::to_string(id) + "-page-" + std::to_string(page);
}

std::string PdfDateFromText(StringRef text) {
  const std::string s = text.ToStdString();
  // YYYY-MM-DD[Thh:mm[:ss[.fff]]][Z|+hh:mm|-hh:mm]
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  size_t at = 0;
  // Reads exactly n digits and moves the position on success alone.
  auto digits = [&](int n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
      // The cast matters because isdigit is undefined for negative char values.
      if (!std::isdigit(static_cast<unsigned char>(s[at + i]))) return false;
      out = out * 10 + (s[at + i] - '0');
    }
    at += n;
    return true;
  };
  auto expect = [&](char c) {
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  };
  if (!digits(4, y) || !expect('-') || !digits(2, mo) || !expect('-') || !digits(2, d)) return std::string();
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::string();
  std::string zone;
  // The time is optional: "2024-03-05" gives "D:20240305000000" without a zone.
  if (expect('T') || expect(' ')) {
    if (!digits(2, h) || !expect(':') || !digits(2, mi)) return std::string();
    if (expect(':') && !digits(2, sec)) return std::string();
    // Fractions of a second are skipped, since the output has whole seconds.
    if (expect('.')) while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    // Second 60 is let through for leap seconds.
    if (h > 23 || mi > 59 || sec > 60) return std::string();
    if (expect('Z')) {
      zone = "Z";
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
      const char sign = s[at++];
      int oh = 0, om = 0;
      if (!digits(2, oh)) return std::string();
      // Neither the colon nor the minutes are required: "+02:00", "+0200" and "+02" all become
      // "+02'00'".
      expect(':');
      digits(2, om);
      if (oh > 23 || om > 59) return std::string();
      char buf[32];
      std::snprintf(buf, sizeof buf, "%c%02d'%02d'", sign, oh, om);
      zone = buf;
    }
  }
  char out[32];
  std::snprintf(out, sizeof out, "D:%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, sec);
  return out + zone;
}

CommentAnnotationFields FillCommonAnnotationFields(Int64 id, StringRef date, Int64 parent, Int32 page,
                                                   StringRef color) {
  CommentAnnotationFields f;
  f.name = CommentAnnotationName(id, page);
  if (!date.IsEmpty()) f.date = PdfDateFromText(date);
  // Zero is a valid parent, as NextCommentId starts there. The name uses the reply's own page:
  // parent 2 on page 1 gives "comment-2-page-1".
  if (parent >= 0) f.in_reply_to = CommentAnnotationName(parent, page);
  f.flags = "print,nozoom,norotate";
  f.color = color.ToStdString();
  f.icon = "Comment";
  return f;
}

}  // namespace Layout
}  // namespace kyv
