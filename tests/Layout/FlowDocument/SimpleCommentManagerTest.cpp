// Comments and authors: identifiers, author indices and colours, threads,
// reactions, markers, the plain text of a comment, and the fields of the
// annotations comments are exported as.
#include <gtest/gtest.h>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"

namespace kyv {
namespace Layout {
namespace {

// The null document shows that authors need none. The name is the key: asking for A again returns
// the same object, and indices follow the order of first use.
TEST(SimpleCommentManagerTest, AuthorsKeepTheirIndexAndColour) {
  SimpleCommentManager m(nullptr);
  const iAuthor* a = m.GetOrAddAuthor("A");
  const iAuthor* b = m.GetOrAddAuthor("B");
  EXPECT_EQ(m.GetOrAddAuthor("A"), a);
  EXPECT_EQ(a->GetIndex(), 0);
  EXPECT_EQ(b->GetIndex(), 1);
  EXPECT_EQ(m.AuthorCount(), 2u);
  EXPECT_EQ(a->GetColor(), 0xFFD13438u);
  EXPECT_EQ(b->GetColor(), 0xFF0078D4u);
  const iAuthor* last = nullptr;
  // Adds 19 authors to the two above, so the last one has index 20. The colours repeat after
  // twenty: 20 % 20 = 0 is the first and 21 % 20 = 1 the second.
  for (int i = 2; i <= 20; ++i) last = m.GetOrAddAuthor(StringRef("author " + std::to_string(i)));
  // The 21st author has the first colour again.
  EXPECT_EQ(last->GetIndex(), 20);
  EXPECT_EQ(last->GetColor(), 0xFFD13438u);
  EXPECT_EQ(AuthorColor(21), 0xFF0078D4u);
}

TEST(SimpleCommentManagerTest, IdentifiersAreUniqueAndCountOn) {
  SimpleFlowDocument doc;
  SimpleCommentManager m(&doc);
  // The next identifier is the highest one in use plus 1, or 0 without comments: 3 and 7 give 8,
  // and once 7 is removed the answer is 4. A freed identifier can thus come back.
  EXPECT_EQ(m.NextCommentId(), 0);
  EXPECT_FALSE(m.HasComments());
  const iAuthor* a = m.GetOrAddAuthor("Ann");
  CommentBase* c3 = m.CreateComment(a, 3, 1000, true);
  ASSERT_NE(c3, nullptr);
  EXPECT_TRUE(c3->IsResolved());
  c3->SetResolved(false);
  EXPECT_FALSE(c3->IsResolved());
  ASSERT_NE(m.CreateComment(a, 7), nullptr);
  EXPECT_FALSE(m.GetComment(7)->IsResolved());
  // A duplicate identifier gives null and leaves the first comment as it was, author and date
  // included.
  EXPECT_EQ(m.CreateComment(nullptr, 3), nullptr);
  EXPECT_EQ(m.GetComment(3)->GetAuthor(), a);
  EXPECT_EQ(m.GetComment(3)->GetDate(), 1000);
  EXPECT_EQ(m.NextCommentId(), 8);
  EXPECT_EQ(m.GetComments().size(), 2u);
  EXPECT_EQ(m.GetComment(5), nullptr);
  m.RemoveComment(7);
  m.RemoveComment(99);
  EXPECT_EQ(m.NextCommentId(), 4);
}

TEST(SimpleCommentManagerTest, RepliesCollectOnTheThreadsRoot) {
  SimpleFlowDocument doc;
  SimpleCommentManager m(&doc);
  CommentBase* root = m.CreateComment(nullptr, 1);
  CommentBase* reply = m.CreateComment(nullptr, 2);
  CommentBase* second = m.CreateComment(nullptr, 3);
  // A comment without replies belongs to no thread, so it has no root, not even itself.
  EXPECT_EQ(root->GetThreadRoot(), nullptr);
  ASSERT_TRUE(root->AddReply(*reply));
  // A reply to the reply goes to the root.
  ASSERT_TRUE(reply->AddReply(*second));
  EXPECT_EQ(second->GetParent(), root);
  EXPECT_EQ(root->GetThreadRoot(), root);
  EXPECT_EQ(reply->GetThreadRoot(), root);
  // Asked of a reply, GetReplies gives the root's list, which holds reply itself and second.
  EXPECT_EQ(reply->GetReplies().size(), 2u);
  // No comment replies to itself or joins a second thread; no loops.
  EXPECT_FALSE(root->AddReply(*root));
  EXPECT_FALSE(second->AddReply(*reply));
  EXPECT_FALSE(reply->AddReply(*root));
  // Deleting a reply leaves the thread whole.
  m.RemoveComment(2);
  ASSERT_EQ(root->GetReplies().size(), 1u);
  EXPECT_EQ(root->GetReplies()[0], second);
  // Removing the root unlinks the reply that stays, or second would keep a pointer to a removed
  // comment.
  m.RemoveComment(1);
  EXPECT_EQ(second->GetParent(), nullptr);
}

TEST(SimpleCommentManagerTest, ReactionsMarkersAndText) {
  SimpleFlowDocument doc;
  SimpleCommentManager m(&doc);
  const iAuthor* a = m.GetOrAddAuthor("A");
  CommentBase* c = m.CreateComment(a, 1);
  EXPECT_NE(c->AddReaction(a, 5, 1), nullptr);
  // An author has one reaction per comment: the second is refused with null, even with other
  // values.
  EXPECT_EQ(c->AddReaction(a, 6, 2), nullptr);
  EXPECT_TRUE(c->RemoveReaction(a));
  EXPECT_FALSE(c->RemoveReaction(a));
  EXPECT_TRUE(c->GetReactions().empty());
  // Markers are told apart by address; the two ints just supply distinct addresses, and their
  // equal values do not matter.
  int start = 0, end = 0;
  c->AddMarker(&start);
  c->AddMarker(&end);
  EXPECT_TRUE(c->RemoveMarker(&start));
  EXPECT_FALSE(c->RemoveMarker(&start));
  ASSERT_EQ(c->GetMarkers().size(), 1u);
  EXPECT_EQ(c->GetText(), "");
  ASSERT_NE(c->GetContent(), nullptr);
  c->GetContent()->AddParagraph()->AddTextRun("a");
  c->GetContent()->AddParagraph()->AddTextRun("b");
  // Paragraphs are joined by a line break, with none after the last.
  EXPECT_EQ(c->GetText(), "a\nb");
}

TEST(CommentAnnotationTest, NamesDatesAndSharedFields) {
  EXPECT_EQ(CommentAnnotationName(12, 3), "comment-12-page-3");
  EXPECT_EQ(CommentAnnotationName(-1, 2), "comment--1-page-2");
  // The offset's colon gives way to apostrophes, +02:00 to +02'00', fractions of a second are
  // dropped, and missing time parts become zeros. Text that is no date, or has month 13, gives an
  // empty string.
  struct Case {
    const char* text;
    const char* pdf;
  } dates[] = {
      {"2024-03-05T10:20:30Z", "D:20240305102030Z"},
      {"2024-03-05T10:20:30+02:00", "D:20240305102030+02'00'"},
      {"2024-03-05T10:20:30.125-07:30", "D:20240305102030-07'30'"},
      {"2024-03-05T10:20", "D:20240305102000"},
      {"2024-03-05", "D:20240305000000"},
      {"yesterday", ""},
      {"2024-13-05T10:20:30Z", ""},
  };
  for (const Case& c : dates) EXPECT_EQ(PdfDateFromText(StringRef(c.text)), c.pdf) << c.text;
  // Comment 12 answers comment 4 on page 3. The parent's name is built by the same scheme with the
  // same page, so the link matches the name given to the parent there.
  const CommentAnnotationFields reply = FillCommonAnnotationFields(12, "2024-03-05T10:20:30Z", 4, 3);
  EXPECT_EQ(reply.name, "comment-12-page-3");
  EXPECT_EQ(reply.in_reply_to, "comment-4-page-3");
  EXPECT_EQ(reply.date, "D:20240305102030Z");
  EXPECT_EQ(reply.flags, "print,nozoom,norotate");
  EXPECT_EQ(reply.color, "#FFFF00");
  EXPECT_EQ(reply.icon, "Comment");
  // Without a date or a parent; a parent of -1 names no annotation.
  const CommentAnnotationFields lone = FillCommonAnnotationFields(5, StringRef(), -1, 1);
  EXPECT_TRUE(lone.date.empty());
  EXPECT_TRUE(lone.in_reply_to.empty());
  EXPECT_EQ(lone.flags, "print,nozoom,norotate");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
