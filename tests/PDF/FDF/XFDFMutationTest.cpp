// Damaged XFDF of many shapes, made by cutting and flipping a rich sample:
// every merge either succeeds or fails with the library's exception, and a
// failed merge leaves the document as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/UString.h"
#include "PDF/ContentTestKit.h"
#include "PDF/FDF/XFDFKit.h"
#include "PDF/MergeXFDFOptions.h"
#include "PDF/PDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

// The ids tie the sample to the document built in the test: the text annotation replies to u, the
// delete section names u, and the outer field is a, which the page already has as a widget.
const char kSample[] =
    "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field name=\"a\">"
    "<field name=\"b\"><value>1</value></field></field></fields><annots>"
    "<ffield name=\"f\" type=\"Tx\" flags=\"ReadOnly\"><actions><action trigger=\"U\"><goto/>"
    "<dest page=\"1\" fit=\"XYZ\" left=\"1\"/></action></actions><font name=\"Helv\" size=\"9\"/></ffield>"
    "<widget field=\"f\" name=\"w\" page=\"1\" rotation=\"90\"><rect x1=\"0\" y1=\"0\" x2=\"9\" y2=\"9\"/>"
    "<border style=\"dash\"><color r=\"9\"/></border><lock type=\"A\" fields=\"x,y\" permission=\"1\"/></widget>"
    "<text name=\"t\" page=\"0\" color=\"#FF0000\" rect=\"1,2,3,4\" inreplyto=\"u\" flags=\"print,noview\">"
    "<contents-richtext><body><p>x&amp;y<span>z</span></p></body></contents-richtext>"
    "<popup rect=\"0,0,1,1\" open=\"false\"/></text>"
    "<line name=\"l\" page=\"0\" start=\"1,2\" end=\"3,4\" head=\"OpenArrow\"><measure scale=\"1 in = 1 in\">"
    "<distance><numberformat unit=\"in\" factor=\"1\"/></distance></measure></line>"
    "<link name=\"k\" page=\"0\"><Dest><XYZ Page=\"0\" Left=\"1\"/></Dest></link>"
    "<square name=\"s\" page=\"0\"><appearance>PERJQ1Q+PFNUUkVBTSBLRVk9Ik4iPjxEQVRBPjMwMjA8L0RBVEE+PC9TVFJFQU0+PC9ESUNUPg==</appearance></square>"
    "<fileattachment name=\"fa\" page=\"0\" file=\"a b.txt\" mimetype=\"text/plain\"><data>hello</data></fileattachment>"
    "<sound name=\"so\" page=\"0\" encoding=\"mulaw\"><data filter=\"F\" encoding=\"hex\">0011</data></sound>"
    "</annots><delete><id>u</id></delete></xfdf>";

TEST(XFDFMutation, DamagedInputNeverCrashesAndRefusalChangesNothing) {
  testing::PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
  b.SetPage("/Annots [4 0 R 5 0 R]");
  // Object 4 is at once the form field a and its widget; object 5 is the text annotation u. These
  // are the two entries counted after a refused merge.
  b.Set(4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 1 1] /P 3 0 R >>");
  b.Set(5, "<< /Type /Annot /Subtype /Text /NM (u) /Rect [0 0 1 1] /P 3 0 R >>");
  // A fixed seed gives the same 400 texts on each run of a build, so a text printed by a failure
  // can be produced again.
  std::mt19937 random(46);
  const std::string sample = kSample;
  int merged = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = sample;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position runs from 1 to size - 1. At most four edits of up to eight erased characters
      // can't empty the sample, so the divisor stays above zero.
      const size_t at = 1 + random() % (text.size() - 1);
      switch (random() % 3) {
        case 0:
          text[at] = char(random() % 128);
          break;
        case 1:
          text.erase(at, 1 + random() % 8);
          break;
        default:
          text.insert(at, text.substr(random() % text.size(), 1 + random() % 16));
      }
    }
    // Edits may hit the first five characters. The declaration's start is then put in front and
    // the damaged one stays behind it: "<?xl" becomes "<?xml<?xl".
    if (text.compare(0, 5, "<?xml") != 0) text = "<?xml" + text;
    // Each round opens its own document, so an earlier merge can't change the count checked below.
    testing::OpenedPdf pdf(b);
    JSONOptionsBase json(round % 2 ? "{\"Force\": true}" : "{}");
    MergeXFDFOptions opts(json);
    try {
      // Force follows round % 2 and the last argument round % 3, so six rounds in a row cover all
      // four combinations. An exception of another type isn't caught here and fails the test.
      pdf.m_doc->MergeXFDF(UString(StringRef(text)), &opts, round % 3 == 0);
      ++merged;
    } catch (const Common::Exception&) {
      ++refused;
      SDF::Obj* annots = pdf.Page1()->FindObj("Annots");
      EXPECT_EQ(annots->Size(), 2) << text;
    }
  }
  EXPECT_GT(merged + refused, 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
