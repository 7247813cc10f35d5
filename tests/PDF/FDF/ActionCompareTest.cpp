#include "PDF/ActionCompare.h"

#include <gtest/gtest.h>

#include <string>

#include "PDF/Action.h"
#include "PDF/AnnotationContext.h"
#include "PDF/ContentTestKit.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OpenedPdf;
using testing::PdfBuilder;

// Pages 3 and 4 (200 x 800); objects 10 and 11 are the two actions.
bool Same(const std::string& first, const std::string& second) {
  PdfBuilder b;
  b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 800] >>");
  b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 800] >>");
  b.Set(10, first);
  b.Set(11, second);
  OpenedPdf pdf(b);
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  SDF::Obj* a = doc->GetObj(10);
  return CompareActions(a, doc->GetObj(11), IMPL_KYV_ActionGetType(a));
}

TEST(ActionCompare, SameTypeActions) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      // Go-to views within 0.006 on the same page; zoom and page count.
      {"<< /S /GoTo /D [3 0 R /XYZ 0 792 0] >>", "<< /S /GoTo /D [3 0 R /XYZ 0 792.004 0] >>", true},
      {"<< /S /GoTo /D [3 0 R /XYZ 0 792 1] >>", "<< /S /GoTo /D [3 0 R /XYZ 0 792 2] >>", false},
      {"<< /S /GoTo /D [3 0 R /XYZ 0 792 0] >>", "<< /S /GoTo /D [4 0 R /XYZ 0 792 0] >>", false},
      // A page number in the incoming destination names the same page.
      {"<< /S /GoTo /D [3 0 R /Fit] >>", "<< /S /GoTo /D [0 /Fit] >>", true},
      // An open left is the page's own left.
      {"<< /S /GoTo /D [3 0 R /XYZ null 700 0] >>", "<< /S /GoTo /D [3 0 R /XYZ 0 700 0] >>", true},
      {"<< /S /GoTo /D [3 0 R /FitH 700] >>", "<< /S /GoTo /D [3 0 R /FitH 710] >>", false},
      // The last page's views are compared too.
      {"<< /S /GoTo /D [4 0 R /FitH 700] >>", "<< /S /GoTo /D [4 0 R /FitH 710] >>", false},
      {"<< /S /GoTo /D [3 0 R /Fit] >>", "<< /S /GoTo /D [3 0 R /Fit 5 6] >>", true},
      {"<< /S /GoTo /D [3 0 R /Fit] >>", "<< /S /GoTo >>", false},
      // Remote go-to: a named destination as string or name, the file
      // specification as string or dictionary, NewWindow on one side.
      {"<< /S /GoToR /D (Chapter1) /F (doc.pdf) >>", "<< /S /GoToR /D /Chapter1 /F << /F (doc.pdf) >> >>", true},
      {"<< /S /GoToR /D (Chapter1) /F (doc.pdf) >>", "<< /S /GoToR /D /Chapter1 /F << /F (other.pdf) >> >>", false},
      {"<< /S /GoToR /D (C) /NewWindow true >>", "<< /S /GoToR /D /C >>", false},
      // Embedded targets compared along their chains.
      {"<< /S /GoToE /D (C) /T << /R /C /N (a) /T << /R /C /N (b) >> >> >>",
       "<< /S /GoToE /D /C /T << /R /C /N (a) >> >>", false},
      {"<< /S /GoToE /D (C) /T << /R /C /N (a) >> >>", "<< /S /GoToE /D /C /T << /R /C /N (a) >> >>", true},
      // Hide: a missing H is true.
      {"<< /S /Hide /T (f) /H true >>", "<< /S /Hide /T [(f)] >>", true},
      {"<< /S /Hide /T (f) /H false >>", "<< /S /Hide /T [(f)] >>", false},
      // Reset: only the include/exclude bit of Flags counts.
      {"<< /S /ResetForm /Flags 1 /Fields [(a)] >>", "<< /S /ResetForm /Flags 5 /Fields [(a)] >>", true},
      {"<< /S /ResetForm /Flags 0 /Fields [(a)] >>", "<< /S /ResetForm /Flags 1 /Fields [(a)] >>", false},
      {"<< /S /ResetForm /Fields [(a)] >>", "<< /S /ResetForm /Fields [(b)] >>", false},
      // Submit: an address is required on the second side.
      {"<< /S /SubmitForm >>", "<< /S /SubmitForm >>", false},
      {"<< /S /SubmitForm /F << /F (http://x) >> >>", "<< /S /SubmitForm /F << /F (http://x) >> /Flags 0 >>", true},
      {"<< /S /SubmitForm /F << /F (http://x) >> /Flags 4 >>", "<< /S /SubmitForm /F << /F (http://x) >> >>", false},
      {"<< /S /Named /N /NextPage >>", "<< /S /Named /N /NextPage >>", true},
      {"<< /S /Named /N /NextPage >>", "<< /S /Named /N /PrevPage >>", false},
      {"<< /S /URI /URI (http://a) >>", "<< /S /URI /URI (http://b) >>", false},
      {"<< /S /JavaScript /JS (a\r\nb) >>", "<< /S /JavaScript /JS (a\nb) >>", true},
      {"<< /S /JavaScript /JS (a) >>", "<< /S /JavaScript /JS (b) >>", false},
      // Types without content rules are always the same.
      {"<< /S /Launch /F (a.exe) >>", "<< /S /Launch /F (b.exe) >>", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Same(c.first, c.second), c.same) << c.first << " / " << c.second;
}

TEST(ActionCompare, HelpersAndPageNumbers) {
  PdfBuilder b;
  b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 800] >>");
  b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 800] >>");
  b.Set(10, "[4 0 R /Fit]");
  b.Set(11, "[3 /Fit]");
  b.Set(12, "(a\r\nb)");
  b.Set(13, "(a\nb)");
  OpenedPdf pdf(b);
  SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
  EXPECT_EQ(FindPageNumber(doc->GetObj(4)), 2);
  EXPECT_EQ(FindPageNumber(doc->GetObj(10)), 0);
  EXPECT_EQ(GetDestinationPageNumber(doc->GetObj(10)), 2);
  EXPECT_EQ(GetDestinationPageNumber(doc->GetObj(11)), 4);
  EXPECT_EQ(GetDestinationPageNumber(nullptr), -1);
  EXPECT_TRUE(CompareText(doc->GetObj(12), doc->GetObj(13)));
  EXPECT_TRUE(IsEmptyValue(doc->CreateIndirectArray()));
  EXPECT_FALSE(IsEmptyValue(doc->GetObj(10)));
  EXPECT_FALSE(IsEmptyValue(nullptr));
}

// A link whose /Dest matches the incoming go-to action within tolerance
// counts nothing; a go-to of the document without a usable destination
// differs rather than failing the comparison.
TEST(ActionCompare, LinkDestinationsThroughTheChainComparison) {
  struct Case {
    const char* existing;
    const char* incoming;
    int differences;
  } cases[] = {
      {"<< /Subtype /Link /Rect [0 0 1 1] /NM (l) /Dest [3 0 R /XYZ 0 792 0] >>",
       "<< /Subtype /Link /Rect [0 0 1 1] /NM (l) /A << /S /GoTo /D [0 /XYZ 0 792.004 0] >> >>", 0},
      {"<< /Subtype /Link /Rect [0 0 1 1] /NM (l) /Dest [3 0 R /XYZ 0 792 0] >>",
       "<< /Subtype /Link /Rect [0 0 1 1] /NM (l) /A << /S /GoTo /D [0 /XYZ 0 500 0] >> >>", 1},
      {"<< /Subtype /Link /Rect [0 0 1 1] /NM (l) /A << /S /GoTo /D << /X 1 >> >> >>",
       "<< /Subtype /Link /Rect [0 0 1 1] /NM (l) /A << /S /GoTo /D [0 /Fit] >> >>", 1},
  };
  for (const Case& c : cases) {
    PdfBuilder b;
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 800] >>");
    b.Set(10, c.existing);
    b.Set(11, c.incoming);
    OpenedPdf pdf(b);
    SDF::SDFDoc* doc = pdf.m_doc->GetSDFDoc();
    AnnotationContext context(3);
    EXPECT_EQ(context.GetNumAnnotationDifferences(doc->GetObj(10), doc->GetObj(11)), c.differences)
        << c.existing << " / " << c.incoming;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
