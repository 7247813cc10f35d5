// Word comments shown ("DisplayComments"): each comment becomes an
// annotation of its page, anchored over its commented text, with its
// author, date and text; replies answer their parent, and nothing of the
// comments is printed into the page's text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OOXML/WordConvertKit.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordCommentsTest : public PDF::LibraryCycleTest {};

// One annotation copied out of its PDF dictionary, with text left empty and numbers left zero
// where an entry is absent. in_reply_to holds the parent's NM name and not its text. quad_numbers
// counts single numbers, eight for each quadrilateral.
struct Annotation {
  std::string subtype, name, title, contents, date, in_reply_to, icon;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int quad_numbers = 0;
};

// Reads names and strings alike, since Subtype is a PDF name while Contents is a string. A missing
// key and a value of another type both give an empty string, so callers cannot tell these apart
// from an empty entry.
std::string Text(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = dict->FindObj(key);
  if (v == nullptr) return std::string();
  if (v->IsName()) return v->GetName();
  return v->IsString() ? v->GetAsPDFText() : std::string();
}

// Lists a page's annotations in the order of its Annots array; pages count from one. A page
// without such an array gives an empty list, which is what the test for hidden comments looks for.
std::vector<Annotation> Annotations(PDF::PDFDoc& doc, Int32 page_number) {
  std::vector<Annotation> out;
  SDF::Obj* annots = doc.GetPage(page_number).GetAnnots();
  if (annots == nullptr || !annots->IsArray()) return out;
  std::map<SDF::Obj*, std::string> names;
  // Names are gathered in a pass of their own because a reply may come before its parent in the
  // array. The key is the object pointer, so the lookup of IRT below needs the same pointer that
  // GetAt gave.
  for (int i = 0; i < annots->Size(); ++i) names[annots->GetAt(i)] = Text(annots->GetAt(i), "NM");
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* a = annots->GetAt(i);
    Annotation x;
    x.subtype = Text(a, "Subtype");
    x.name = Text(a, "NM");
    x.title = Text(a, "T");
    x.contents = Text(a, "Contents");
    x.date = Text(a, "M");
    x.icon = Text(a, "Name");
    if (SDF::Obj* q = a->FindObj("QuadPoints"); q != nullptr && q->IsArray()) x.quad_numbers = q->Size();
    // The modification date wins; the creation date fills in just when M gave no text.
    if (x.date.empty()) x.date = Text(a, "CreationDate");
    // The question mark tells a reply whose parent is not in this page's array from an annotation
    // that answers nothing.
    if (SDF::Obj* irt = a->FindObj("IRT")) x.in_reply_to = names.count(irt) ? names[irt] : "?";
    if (SDF::Obj* r = a->FindObj("Rect"); r != nullptr && r->IsArray() && r->Size() == 4) {
      x.x1 = r->GetAt(0)->GetNumber(), x.y1 = r->GetAt(1)->GetNumber();
      x.x2 = r->GetAt(2)->GetNumber(), x.y2 = r->GetAt(3)->GetNumber();
    }
    // Popups are left out of the result so that the tests see just the annotations that carry a
    // comment, a reply or a state.
    if (x.subtype == "Popup") continue;
    out.push_back(x);
  }
  return out;
}

// Finds by exact text, which is why the comments of a test all have different words; with equal
// texts the first one wins. The result points into the given vector and holds only as long as that
// vector does, and it is null when nothing matches.
const Annotation* Named(const std::vector<Annotation>& all, const std::string& contents) {
  for (const Annotation& a : all)
    if (a.contents == contents) return &a;
  return nullptr;
}

// A comment over "Commented", a reply to it (its commentEx names the first
// comment's paragraph as parent) and a comment with only a reference.
WordParts ThreadParts() {
  // Comment 8 has no mark in the body at all. Its only tie to the page is the paragraph id that
  // the extended part links to comment 7, so the same parts serve the tests with and without
  // threads.
  WordParts parts;
  parts.body = Para("Opening words of the page") +
               "<w:p><w:r><w:t xml:space=\"preserve\">Before </w:t></w:r><w:commentRangeStart w:id=\"7\"/>"
               "<w:r><w:t>Commented</w:t></w:r><w:commentRangeEnd w:id=\"7\"/><w:r><w:commentReference w:id=\"7\"/></w:r>"
               "<w:r><w:t xml:space=\"preserve\"> after and then </w:t></w:r>"
               "<w:r><w:t>Pointed</w:t></w:r><w:r><w:commentReference w:id=\"9\"/></w:r></w:p>";
  // Declared on each comment paragraph itself, so the fragments do not lean on the namespaces of
  // the element that WordPackage puts around them.
  const std::string w14 = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  parts.comments =
      "<w:comment w:id=\"7\" w:author=\"Reviewer\" w:date=\"2024-03-05T10:20:30Z\">"
      "<w:p w14:paraId=\"1A2B3C4D\"" + w14 + "><w:r><w:t>Remarktext</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"8\" w:author=\"Answerer\" w:date=\"2024-03-06T08:00:00Z\">"
      "<w:p w14:paraId=\"00000B0B\"" + w14 + "><w:r><w:t>Replytext</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"9\" w:author=\"Reviewer\" w:date=\"2024-03-07T09:00:00Z\">"
      "<w:p w14:paraId=\"00000C0C\"" + w14 + "><w:r><w:t>Pointtext</w:t></w:r></w:p></w:comment>";
  return parts;
}

// The package, with the threads' commentsExtended part or without it.
std::string ThreadPackage(WordParts parts, bool with_threads) {
  // The parts come by value, so adding the extended part leaves the caller's copy alone. Its
  // entries join comments by paragraph id: 00000B0B answers 1A2B3C4D, and 00000C0C is marked done.
  if (with_threads)
    parts.comments_extended =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w15:commentsEx "
        "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
        "<w15:commentEx w15:paraId=\"1A2B3C4D\" w15:done=\"0\"/>"
        "<w15:commentEx w15:paraId=\"00000B0B\" w15:paraIdParent=\"1A2B3C4D\" w15:done=\"0\"/>"
        "<w15:commentEx w15:paraId=\"00000C0C\" w15:done=\"1\"/></w15:commentsEx>";
  return WordPackage(parts);
}

// Follows three comments through one conversion: one with a range, its reply, and a done one with
// a bare reference. Links, authors and dates are checked without need of the printed words; the
// positions are compared only where the word was found.
TEST_F(WordCommentsTest, ShownCommentsAreAnnotationsAtTheirRanges) {
  const std::string bytes = ThreadPackage(ThreadParts(), true);
  PDF::PDFDoc doc;
  Converted c;
  c.result = ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{\"DisplayComments\": 1}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  Save(doc, c, "comments");
  ReadBack(c);
  // Read from the document still in memory, whereas the words in c come from reading the result
  // back.
  const std::vector<Annotation> all = Annotations(doc, 1);

  // The page prints the body only: no note, no author heading.
  for (const char* gone : {"Remarktext", "Replytext", "Pointtext", "Reviewer:", "Answerer:"})
    EXPECT_EQ(c.Find(gone), nullptr) << gone << ": " << c.AllText();

  const Annotation* comment = Named(all, "Remarktext");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->title, "Reviewer");
  // Sixteen characters cover D: and the fourteen digits down to the second, so
  // 2024-03-05T10:20:30Z must give D:20240305102030. Whatever zone suffix follows is not compared.
  EXPECT_EQ(comment->date.substr(0, 16), "D:20240305102030");
  EXPECT_TRUE(comment->in_reply_to.empty());
  // Over the commented word: its box inside the annotation's, in PDF space
  // (pdftotext measures from the top).
  if (const Word* w = c.Find("Commented"); w != nullptr) {
    const double page_h = c.page_sizes.at(0).second;
    EXPECT_NEAR(comment->x1, w->x0, 1.5);
    EXPECT_NEAR(comment->x2, w->x1, 1.5);
    // Word boxes count down from the page's top and annotations up from its bottom, so the height
    // is flipped. On a page 792 high, a word from 100 to 112 has its middle at 792 - 106 = 686.
    const double middle = page_h - (w->y0 + w->y1) / 2;
    EXPECT_LT(comment->y1, middle);
    EXPECT_GT(comment->y2, middle);
  }

  // The reply answers the comment, with its own author and date.
  const Annotation* reply = Named(all, "Replytext");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->title, "Answerer");
  EXPECT_EQ(reply->date.substr(0, 16), "D:20240306080000");
  // Both sides are NM names, so this holds only if the reply's IRT entry leads to the comment's
  // own object.
  EXPECT_EQ(reply->in_reply_to, comment->name);

  // A comment with only a reference stands at the reference, after its word.
  const Annotation* point = Named(all, "Pointtext");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->title, "Reviewer");
  // Its thread is done: a review state answers it.
  const Annotation* done = Named(all, "Completed set by Reviewer");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->in_reply_to, point->name);
  if (const Word* w = c.Find("Pointed"); w != nullptr) {
    // The left edge of the note is held against the right edge of the word, because the reference
    // follows "Pointed" in the text.
    EXPECT_NEAR(point->x1, w->x1, 3.0);
    const double page_h = c.page_sizes.at(0).second;
    const double middle = page_h - (w->y0 + w->y1) / 2;
    EXPECT_LT(point->y1, middle);
    EXPECT_GT(point->y2, middle);
  }
}

// Checks the highlight in both directions: each word of the range has to lie under a
// quadrilateral, and each word outside it has to stay clear.
TEST_F(WordCommentsTest, ARangeOverLinesIsHighlightedFromItsStartToItsEnd) {
  // Words w0 .. w59 over several lines; the range runs from w5 to w40.
  std::string body = "<w:p>";
  for (int i = 0; i < 60; ++i) {
    // The start goes in before the run of w5 and the end after the run of w40, so both words
    // belong to the range, 36 in all.
    if (i == 5) body += "<w:commentRangeStart w:id=\"3\"/>";
    body += "<w:r><w:t xml:space=\"preserve\">w" + std::to_string(i) + " </w:t></w:r>";
    if (i == 40) body += "<w:commentRangeEnd w:id=\"3\"/><w:r><w:commentReference w:id=\"3\"/></w:r>";
  }
  body += "</w:p>";
  WordParts parts;
  parts.body = body;
  parts.comments = "<w:comment w:id=\"3\" w:author=\"Reader\">" + Para("Longremark") + "</w:comment>";
  const std::string bytes = WordPackage(parts);
  PDF::PDFDoc doc;
  Converted c;
  c.result = ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{\"DisplayComments\": 1}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  Save(doc, c, "comment-lines");
  ReadBack(c);
  const Word* first = c.Find("w5");
  const Word* last = c.Find("w40");
  const Word* before = c.Find("w4");
  const Word* after = c.Find("w41");
  // Has to come before the check on the words, which would otherwise fail on a machine without the
  // tool instead of skipping. The checks on the highlight below are skipped with it.
  if (!HasTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
  ASSERT_TRUE(first && last && before && after) << c.AllText();
  // Guards the test itself: were all words on one line, a single box would do and the range over
  // lines would go untested.
  ASSERT_GT(last->y0, first->y0 + 1) << "the range should run over lines";
  SDF::Obj* annots = doc.GetPage(1).GetAnnots();
  ASSERT_NE(annots, nullptr);
  SDF::Obj* highlight = nullptr;
  // Keeps the last highlight it meets, which is enough here as the document has one comment.
  for (int i = 0; i < annots->Size(); ++i)
    if (Text(annots->GetAt(i), "Subtype") == "Highlight") highlight = annots->GetAt(i);
  ASSERT_NE(highlight, nullptr);
  EXPECT_EQ(Text(highlight, "Contents"), "Longremark");
  SDF::Obj* quads = highlight->FindObj("QuadPoints");
  // A quadrilateral takes eight numbers, so at least 16 means two or more of them, as a range over
  // several lines needs, and the remainder test rules out a broken one.
  ASSERT_TRUE(quads != nullptr && quads->IsArray() && quads->Size() >= 16 && quads->Size() % 8 == 0);
  const double page_h = c.page_sizes.at(0).second;
  // Whether a quad covers a word's middle.
  const auto covered = [&](const Word& w) {
    // The middle of the word is tested and not its corners, so small differences between the
    // measured box and the drawn one do not matter.
    const double x = (w.x0 + w.x1) / 2, y = page_h - (w.y0 + w.y1) / 2;
    for (int q = 0; q + 8 <= quads->Size(); q += 8) {
      // Takes the lower left corner from the third point and, below, the right edge from the
      // second and the top edge from the first. This relies on points in the order upper left,
      // upper right, lower left, lower right; another order would make the box empty.
      const double x1 = quads->GetAt(q + 4)->GetNumber(), y1 = quads->GetAt(q + 5)->GetNumber();
      const double x2 = quads->GetAt(q + 2)->GetNumber(), y2 = quads->GetAt(q + 1)->GetNumber();
      if (x >= x1 && x <= x2 && y >= y1 && y <= y2) return true;
    }
    return false;
  };
  for (const Word& w : c.words) {
    // Keeps std::stoi from getting a text without digits, on which it throws. The body's words are
    // all a w and a number, so w12 gives 12.
    if (w.text.size() < 2 || w.text[0] != 'w') continue;
    const int n = std::stoi(w.text.substr(1));
    EXPECT_EQ(covered(w), n >= 5 && n <= 40) << w.text;
  }
}

// The range opens after "Lead" on page 1 and closes after "Secondpart" on page 2, with the page
// break inside it. Each page should therefore carry an annotation of the same comment over its own
// share of the words.
TEST_F(WordCommentsTest, ARangeOverAPageBreakIsAnchoredOnBothPages) {
  WordParts parts;
  parts.body = "<w:p><w:r><w:t xml:space=\"preserve\">Lead </w:t></w:r><w:commentRangeStart w:id=\"4\"/>"
               "<w:r><w:t>Firstpart</w:t></w:r></w:p>"
               "<w:p><w:r><w:br w:type=\"page\"/><w:t>Secondpart</w:t></w:r><w:commentRangeEnd w:id=\"4\"/>"
               "<w:r><w:commentReference w:id=\"4\"/></w:r><w:r><w:t xml:space=\"preserve\"> Tail</w:t></w:r></w:p>";
  parts.comments = "<w:comment w:id=\"4\" w:author=\"Reader\">" + Para("Spanning") + "</w:comment>";
  const std::string bytes = WordPackage(parts);
  PDF::PDFDoc doc;
  Converted c;
  c.result = ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{\"DisplayComments\": 1}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  // Has to hold before page 2 is asked for its annotations, and shows that the break really fell
  // inside the range.
  ASSERT_EQ(doc.GetPageCount(), 2);
  Save(doc, c, "comment-pages");
  ReadBack(c);
  for (Int32 page : {1, 2}) {
    const Annotation* a = Named(Annotations(doc, page), "Spanning");
    ASSERT_NE(a, nullptr) << "page " << page;
    const Word* w = c.Find(page == 1 ? "Firstpart" : "Secondpart", page);
    const Word* out = c.Find(page == 1 ? "Lead" : "Tail", page);
    if (w == nullptr || out == nullptr) continue;
    EXPECT_NEAR(a->x1, w->x0, 1.5) << page;
    EXPECT_NEAR(a->x2, w->x1, 1.5) << page;
  }
}

TEST_F(WordCommentsTest, ACommentWithoutTextToCoverIsANoteAtItsReference) {
  // Page 1: a comment over "Marked". Page 2: a comment with only its
  // reference after "Noted", a reply to it, and one whose range closes where
  // it opens, before "Gap".
  WordParts parts;
  // Comment 13 has no mark here, being a reply. Comment 14 has its empty range before "Gap" but
  // its reference after it, so the two places can be told apart by position.
  parts.body = "<w:p><w:r><w:t xml:space=\"preserve\">First </w:t></w:r><w:commentRangeStart w:id=\"11\"/>"
               "<w:r><w:t>Marked</w:t></w:r><w:commentRangeEnd w:id=\"11\"/><w:r><w:commentReference w:id=\"11\"/>"
               "</w:r></w:p>"
               "<w:p><w:r><w:br w:type=\"page\"/><w:t xml:space=\"preserve\">Lead words </w:t></w:r>"
               "<w:r><w:t>Noted</w:t></w:r><w:r><w:commentReference w:id=\"12\"/></w:r>"
               "<w:r><w:t xml:space=\"preserve\"> then </w:t></w:r>"
               "<w:commentRangeStart w:id=\"14\"/><w:commentRangeEnd w:id=\"14\"/>"
               "<w:r><w:t>Gap</w:t></w:r><w:r><w:commentReference w:id=\"14\"/></w:r></w:p>";
  const std::string w14 = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  // Gives every comment the same date and one paragraph whose id the extended part can refer to.
  const auto comment = [&](const char* id, const char* author, const char* para, const char* text) {
    return std::string("<w:comment w:id=\"") + id + "\" w:author=\"" + author +
           "\" w:date=\"2024-05-01T09:30:00Z\"><w:p w14:paraId=\"" + para + "\"" + w14 + "><w:r><w:t>" + text +
           "</w:t></w:r></w:p></w:comment>";
  };
  parts.comments = comment("11", "Ann", "00001111", "Rangetext") + comment("12", "Ann", "00001212", "Bareref") +
                   comment("13", "Bo", "00001313", "Bareanswer") + comment("14", "Cy", "00001414", "Emptyrange");
  // Only the thread of 12 and 13 is listed. Comments 11 and 14 have no entry and must still be
  // shown.
  parts.comments_extended =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w15:commentsEx "
      "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
      "<w15:commentEx w15:paraId=\"00001212\" w15:done=\"0\"/>"
      "<w15:commentEx w15:paraId=\"00001313\" w15:paraIdParent=\"00001212\" w15:done=\"0\"/></w15:commentsEx>";
  const std::string bytes = WordPackage(parts);
  PDF::PDFDoc doc;
  Converted c;
  c.result = ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{\"DisplayComments\": 1}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(doc.GetPageCount(), 2);
  Save(doc, c, "comment-notes");
  ReadBack(c);
  // Both lists stay alive to the end of the test, since the pointers found below point into them.
  const std::vector<Annotation> first = Annotations(doc, 1), second = Annotations(doc, 2);

  // The comment with a range keeps its highlight, one quadrilateral.
  const Annotation* ranged = Named(first, "Rangetext");
  ASSERT_NE(ranged, nullptr);
  EXPECT_EQ(ranged->subtype, "Highlight");
  EXPECT_EQ(ranged->quad_numbers, 8);
  // The reply is in this list too: it belongs on the page of its parent, not on the first page
  // that has a comment.
  for (const char* elsewhere : {"Bareref", "Bareanswer", "Emptyrange"})
    EXPECT_EQ(Named(first, elsewhere), nullptr) << elsewhere;

  // The bare reference is a note on page 2, with its author and date.
  const Annotation* bare = Named(second, "Bareref");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->subtype, "Text");
  EXPECT_EQ(bare->icon, "Comment");
  EXPECT_EQ(bare->title, "Ann");
  EXPECT_EQ(bare->date.substr(0, 16), "D:20240501093000");
  EXPECT_TRUE(bare->in_reply_to.empty());
  // The bounds allow for any sensible icon size while ruling out both an empty box and one
  // stretched over the line.
  EXPECT_GT(bare->x2 - bare->x1, 4);
  EXPECT_LT(bare->x2 - bare->x1, 30);
  // Its reply answers it.
  const Annotation* answer = Named(second, "Bareanswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->subtype, "Text");
  EXPECT_EQ(answer->title, "Bo");
  EXPECT_EQ(answer->in_reply_to, bare->name);
  // The empty range is a note too.
  const Annotation* empty = Named(second, "Emptyrange");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->subtype, "Text");
  EXPECT_EQ(empty->title, "Cy");

  // The kinds, authors and links above are checked even without the tool; only the positions need
  // the words it measures.
  if (!HasTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
  // Sizes are indexed from zero, so this is the height of page 2, where both notes stand.
  const double page_h = c.page_sizes.at(1).second;
  const auto on_line = [&](const Annotation& a, const Word& w) {
    const double middle = page_h - (w.y0 + w.y1) / 2;
    return a.y1 < middle && a.y2 > middle;
  };
  const Word* noted = c.Find("Noted", 2);
  const Word* gap = c.Find("Gap", 2);
  ASSERT_TRUE(noted && gap) << c.AllText();
  EXPECT_NEAR(bare->x1, noted->x1, 3.0);
  EXPECT_TRUE(on_line(*bare, *noted));
  // Held against the left edge of "Gap": the note stands where the empty range is, not at the
  // reference behind the word.
  EXPECT_NEAR(empty->x1, gap->x0, 3.0);
  EXPECT_TRUE(on_line(*empty, *gap));
  if (const Word* marked = c.Find("Marked", 1)) {
    EXPECT_NEAR(ranged->x1, marked->x0, 1.5);
    EXPECT_NEAR(ranged->x2, marked->x1, 1.5);
  }
}

// A reaction reaches its comment in two steps: paragraph 1A2B3C4D has the durable id 0000ABCD in
// one part, and that id carries the reaction in the other. Breaking either id loses the link. No
// extended part is added, so reactions have to work without threads.
TEST_F(WordCommentsTest, ReactionsAnswerTheirComment) {
  WordParts parts = ThreadParts();
  const std::string cid = "http://schemas.microsoft.com/office/word/2016/wordml/cid";
  const std::string cex = "http://schemas.microsoft.com/office/word/2018/wordml/cex";
  // Each related part gives its relationship type, its name in the package, its content type and
  // its content, in that order.
  parts.related.push_back(
      {"http://schemas.microsoft.com/office/2016/09/relationships/commentsIds", "/word/commentsIds.xml",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsIds+xml",
       "<?xml version=\"1.0\"?><w16cid:commentsIds xmlns:w16cid=\"" + cid +
           "\"><w16cid:commentId w16cid:paraId=\"1A2B3C4D\" w16cid:durableId=\"0000ABCD\"/></w16cid:commentsIds>"});
  parts.related.push_back(
      {"http://schemas.microsoft.com/office/2018/08/relationships/commentsExtensible", "/word/commentsExtensible.xml",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.commentsExtensible+xml",
       "<?xml version=\"1.0\"?><w16cex:commentsExtensible xmlns:w16cex=\"" + cex +
           "\" xmlns:w16=\"http://schemas.microsoft.com/office/word/2018/wordml\" "
           "xmlns:cr=\"http://schemas.microsoft.com/office/comments/2020/reactions\">"
           "<w16cex:commentExtensible w16cex:durableId=\"0000ABCD\"><w16cex:extLst><w16:ext w16:uri=\"{x}\">"
           "<cr:reactions><cr:reaction reactionType=\"1\"><cr:reactionInfo dateUtc=\"2024-04-01T12:00:00Z\">"
           "<cr:user userId=\"S\" userName=\"Liker\" userProvider=\"\"/></cr:reactionInfo></cr:reaction></cr:reactions>"
           "</w16:ext></w16cex:extLst></w16cex:commentExtensible></w16cex:commentsExtensible>"});
  const std::string bytes = WordPackage(parts);
  PDF::PDFDoc doc;
  const OfficeToPDFResult result =
      ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{\"DisplayComments\": 1}");
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<Annotation> all = Annotations(doc, 1);
  const Annotation* comment = Named(all, "Remarktext");
  // As with a done thread, the reaction shows as a state that answers the comment; its title and
  // date come from the reacting user and dateUtc, not from the comment.
  const Annotation* liked = Named(all, "Accepted set by Liker");
  ASSERT_NE(comment, nullptr);
  ASSERT_NE(liked, nullptr);
  EXPECT_EQ(liked->in_reply_to, comment->name);
  EXPECT_EQ(liked->title, "Liker");
  EXPECT_EQ(liked->date.substr(0, 16), "D:20240401120000");
}

TEST_F(WordCommentsTest, WithoutThreadsEveryCommentStandsAlone) {
  // No commentsExtended: the would-be reply is a comment of its own, but it
  // has no place in the text and so no annotation.
  const std::string bytes = ThreadPackage(ThreadParts(), false);
  PDF::PDFDoc doc;
  const OfficeToPDFResult result =
      ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{\"DisplayComments\": 1}");
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<Annotation> all = Annotations(doc, 1);
  ASSERT_NE(Named(all, "Remarktext"), nullptr);
  EXPECT_EQ(Named(all, "Replytext"), nullptr);
  // This covers the state of comment 9 as well: its done flag lives in the part left out here, so
  // no state annotation may answer it.
  for (const Annotation& a : all) EXPECT_TRUE(a.in_reply_to.empty()) << a.contents;
}

TEST_F(WordCommentsTest, HiddenCommentsLeaveNoAnnotation) {
  const std::string bytes = ThreadPackage(ThreadParts(), true);
  // Leaving the option out and setting it to 0 have to act alike, so hidden is the default. Each
  // round converts the same bytes into a fresh document, which keeps annotations of one round out
  // of the next.
  for (const char* options : {"{}", "{\"DisplayComments\": 0}"}) {
    PDF::PDFDoc doc;
    const OfficeToPDFResult result =
        ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(Annotations(doc, 1).empty()) << options;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
