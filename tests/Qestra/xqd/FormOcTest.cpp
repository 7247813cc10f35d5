// A form changed below it is written again as a copy drawn in its place:
// the copy keeps the form's optional content ("OC"), and a form without
// one gets none.
#include <gtest/gtest.h>

#include <string>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// MakePdf's strings are referred to by their place in the list, counted from 1, so the "null"
// sixth entry keeps the layer at object 7. The layer is in the catalog in both variants; only the
// form's own /OC reference comes and goes. The form paints two squares, so deleting one still
// leaves something to draw.
std::string FormPdf(bool with_oc) {
  const std::string oc = with_oc ? "/OC 7 0 R " : "";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R] /D << /ON [7 0 R] >> >> >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Resources << /XObject << /Fm1 5 0 R >> >> >>",
                  Stream("/Fm1 Do\n"),
                  Stream("0 g 10 10 20 20 re f\n0 g 50 50 20 20 re f\n",
                         "/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + oc),
                  "null",
                  "<< /Type /OCG /Name (Layer) >>"});
}

// Finds the copy by elimination: the first XObject in the page's resources under a name other than
// Fm1, the one name FormPdf gives. Null means the save added no such entry. Pages count from 1
// here, but from 0 in xqDocGetPage.
SDF::Obj* DrawnForm(PDF::PDFDoc& doc) {
  SDF::Obj* xobjects = doc.GetPage(1).GetSDFObj()->FindObj("Resources")->FindObj("XObject");
  for (auto it = xobjects->DictBegin(); it != xobjects->DictEnd(); ++it) {
    if (std::string(it->first->GetName()) != "Fm1") return it->second;
  }
  return nullptr;
}

TEST_F(XqdTest, ARewrittenFormKeepsItsOptionalContent) {
  // The run without /OC guards against a copy that gains an entry its source never had.
  for (bool with_oc : {true, false}) {
    const std::string path = WriteTemp(with_oc ? "xqd_oc.pdf" : "xqd_no_oc.pdf", FormPdf(with_oc));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    XQVisual* inside = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v && !inside; v = xqVisNextInOrder(v)) {
      // A path with a group was drawn through the form; deleting it changes the form's content,
      // not the page's own.
      if (v->type == XQ_VIS_PATH && v->group) inside = v;
    }
    ASSERT_NE(inside, nullptr);
    ASSERT_EQ(xqPageDeleteObject(page, inside), 0);
    // The process id keeps test runs going on at the same time from writing over each other's
    // output.
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + (with_oc ? "_oc_out.pdf" : "_no_oc_out.pdf");
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    xqPageRelease(page);
    xqDocFree(doc);
    PDF::PDFDoc saved(out.c_str());
    SDF::Obj* copy = DrawnForm(saved);
    ASSERT_NE(copy, nullptr) << with_oc;
    // Checks both directions: present when the source had it, absent when it did not.
    EXPECT_EQ(copy->FindObj("OC") != nullptr, with_oc);
    const std::string content = test::ReadAll(out);
    EXPECT_EQ(content.find("BDC"), std::string::npos);
  }
}

}  // namespace
}  // namespace kyv::Qestra
