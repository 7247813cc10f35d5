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

struct Annotation {
  std::string subtype, name, title, contents, date, in_reply_to;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

std::string Text(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = dict->FindObj(key);
  if (v == nullptr) return std::string();
  if (v->IsName()) return v->GetName();
  return v->IsString() ? v->GetAsPDFText() : std::string();
}

std::vector<Annotation> Annotations(PDF::PDFDoc& doc, Int32 page_number) {
  std::vector<Annotation> out;
  SDF::Obj* annots = doc.GetPage(page_number).GetAnnots();
  if (annots == nullptr || !annots->IsArray()) return out;
  std::map<SDF::Obj*, std::string> names;
  for (int i = 0; i < annots->Size(); ++i) names[annots->GetAt(i)] = Text(annots->GetAt(i), "NM");
  for (int i = 0; i < annots->Size(); ++i) {
    SDF::Obj* a = annots->GetAt(i);
    Annotation x;
    x.subtype = Text(a, "Subtype");
    x.name = Text(a, "NM");
    x.title = Text(a, "T");
    x.contents = Text(a, "Contents");
    x.date = Text(a, "M");
    if (x.date.empty()) x.date = Text(a, "CreationDate");
    if (SDF::Obj* irt = a->FindObj("IRT")) x.in_reply_to = names.count(irt) ? names[irt] : "?";
    if (SDF::Obj* r = a->FindObj("Rect"); r != nullptr && r->IsArray() && r->Size() == 4) {
      x.x1 = r->GetAt(0)->GetNumber(), x.y1 = r->GetAt(1)->GetNumber();
      x.x2 = r->GetAt(2)->GetNumber(), x.y2 = r->GetAt(3)->GetNumber();
    }
    if (x.subtype == "Popup") continue;
    out.push_back(x);
  }
  return out;
}

const Annotation* Named(const std::vector<Annotation>& all, const std::string& contents) {
  for (const Annotation& a : all)
    if (a.contents == contents) return &a;
  return nullptr;
}

// A comment over "Commented", a reply to it (its commentEx names the first
// comment's paragraph as parent) and a comment with only a reference.
WordParts ThreadParts() {
  WordParts parts;
  parts.body = Para("Opening words of the page") +
               "<w:p><w:r><w:t xml:space=\"preserve\">Before </w:t></w:r><w:commentRangeStart w:id=\"7\"/>"
               "<w:r><w:t>Commented</w:t></w:r><w:commentRangeEnd w:id=\"7\"/><w:r><w:commentReference w:id=\"7\"/></w:r>"
               "<w:r><w:t xml:space=\"preserve\"> after and then </w:t></w:r>"
               "<w:r><w:t>Pointed</w:t></w:r><w:r><w:commentReference w:id=\"9\"/></w:r></w:p>";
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
  if (with_threads)
    parts.comments_extended =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w15:commentsEx "
        "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
        "<w15:commentEx w15:paraId=\"1A2B3C4D\" w15:done=\"0\"/>"
        "<w15:commentEx w15:paraId=\"00000B0B\" w15:paraIdParent=\"1A2B3C4D\" w15:done=\"0\"/>"
        "<w15:commentEx w15:paraId=\"00000C0C\" w15:done=\"1\"/></w15:commentsEx>";
  return WordPackage(parts);
}

TEST_F(WordCommentsTest, ShownCommentsAreAnnotationsAtTheirRanges) {
  const std::string bytes = ThreadPackage(ThreadParts(), true);
  PDF::PDFDoc doc;
  Converted c;
  c.result = ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, "{\"DisplayComments\": 1}");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  Save(doc, c, "comments");
  ReadBack(c);
  const std::vector<Annotation> all = Annotations(doc, 1);

  // The page prints the body only: no note, no author heading.
  for (const char* gone : {"Remarktext", "Replytext", "Pointtext", "Reviewer:", "Answerer:"})
    EXPECT_EQ(c.Find(gone), nullptr) << gone << ": " << c.AllText();

  const Annotation* comment = Named(all, "Remarktext");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->title, "Reviewer");
  EXPECT_EQ(comment->date.substr(0, 16), "D:20240305102030");
  EXPECT_TRUE(comment->in_reply_to.empty());
  // Over the commented word: its box inside the annotation's, in PDF space
  // (pdftotext measures from the top).
  if (const Word* w = c.Find("Commented"); w != nullptr) {
    const double page_h = c.page_sizes.at(0).second;
    EXPECT_NEAR(comment->x1, w->x0, 1.5);
    EXPECT_NEAR(comment->x2, w->x1, 1.5);
    const double middle = page_h - (w->y0 + w->y1) / 2;
    EXPECT_LT(comment->y1, middle);
    EXPECT_GT(comment->y2, middle);
  }

  // The reply answers the comment, with its own author and date.
  const Annotation* reply = Named(all, "Replytext");
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->title, "Answerer");
  EXPECT_EQ(reply->date.substr(0, 16), "D:20240306080000");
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
    EXPECT_NEAR(point->x1, w->x1, 3.0);
    const double page_h = c.page_sizes.at(0).second;
    const double middle = page_h - (w->y0 + w->y1) / 2;
    EXPECT_LT(point->y1, middle);
    EXPECT_GT(point->y2, middle);
  }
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
  for (const Annotation& a : all) EXPECT_TRUE(a.in_reply_to.empty()) << a.contents;
}

TEST_F(WordCommentsTest, HiddenCommentsLeaveNoAnnotation) {
  const std::string bytes = ThreadPackage(ThreadParts(), true);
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
