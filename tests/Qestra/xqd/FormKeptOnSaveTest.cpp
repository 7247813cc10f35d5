// A form that asks viewers to draw its fields (NeedAppearances true) and
// carries appearances of its own, saved without a field changed: every
// widget's appearance and the flag come out as the file had them, so a
// viewer draws the form as before. A save used to write the library's own
// drawing of every field with the flag cleared, which moved a list box's
// items on a page nobody had touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
// Named: the test files of a batch are compiled as one.
namespace formkept {

using test::BuildLines;
using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::WriteTemp;

// The list box's own drawing: its items at known places in its box.
const char kListDrawing[] =
    "/Tx BMC q BT /Helv 10 Tf 0 g 2 40 Td (Alpha) Tj 0 -12 Td (Beta) Tj 0 -12 Td (Gamma) Tj ET Q EMC";

// Page 3 with a line of text, a list box (5) drawn by stream 7 and a text
// field (8) with no appearance at all.
std::string FormFile() {
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 8 0 R] /NeedAppearances true "
      "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R "
      "/Resources << /Font << /F1 6 0 R >> >> /Annots [5 0 R 8 0 R] >>",
      Stream("BT /F1 12 Tf 40 350 Td (The quick brown fox) Tj ET"),
      "<< /Subtype /Widget /Type /Annot /FT /Ch /T (list) /P 3 0 R /Rect [40 200 160 250] "
      "/Opt [(Alpha) (Beta) (Gamma)] /V (Beta) /DA (/Helv 10 Tf 0 g) /AP << /N 7 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      Stream(kListDrawing, "/Type /XObject /Subtype /Form /BBox [0 0 120 50] "
                           "/Resources << /Font << /Helv 6 0 R >> >>"),
      "<< /Subtype /Widget /Type /Annot /FT /Tx /T (name) /P 3 0 R /Rect [40 100 160 120] /V (Ada) "
      "/DA (/Helv 10 Tf 0 g) >>",
  });
}

std::string Decoded(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> data = stream->GetDecodedStream();
  Filters::FilterReader reader(*data);
  std::string out;
  char buf[512];
  while (UInt32 got = reader.Read(reinterpret_cast<UChar*>(buf), sizeof buf)) out.append(buf, got);
  return out;
}

struct SavedForm {
  bool flag_found = false;
  bool flag = false;
  std::string list_drawing;  // the list box's normal appearance, decoded
  std::string name_drawing;  // the text field's, decoded; empty when none
  std::string page_content;  // the page's content, decoded
};

// The saved file read as it stands: no form check runs on it.
SavedForm ReadSaved(const std::string& path) {
  SavedForm saved;
  const std::string bytes = ReadAll(path);
  RefPtr<SDF::SDFDoc> sdf(new SDF::SDFDoc(bytes.data(), UInt32(bytes.size())));
  SDF::Obj* root = sdf->GetTrailer()->FindObj("Root");
  SDF::Obj* form = root ? root->FindObj("AcroForm") : nullptr;
  SDF::Obj* need = form ? form->FindObj("NeedAppearances") : nullptr;
  if (need && need->IsBool()) {
    saved.flag_found = true;
    saved.flag = need->GetBool();
  }
  SDF::Obj* pages = root ? root->FindObj("Pages") : nullptr;
  SDF::Obj* kids = pages ? pages->FindObj("Kids") : nullptr;
  SDF::Obj* page = kids && kids->IsArray() && kids->Size() > 0 ? kids->GetAt(0) : nullptr;
  SDF::Obj* content = page ? page->FindObj("Contents") : nullptr;
  if (content && content->IsArray()) {
    for (int i = 0; i < int(content->Size()); ++i) {
      if (content->GetAt(i)->IsStream()) saved.page_content += Decoded(content->GetAt(i)) + "\n";
    }
  } else if (content && content->IsStream()) {
    saved.page_content = Decoded(content);
  }
  SDF::Obj* fields = form ? form->FindObj("Fields") : nullptr;
  for (int i = 0; fields && fields->IsArray() && i < int(fields->Size()); ++i) {
    SDF::Obj* field = fields->GetAt(i);
    SDF::Obj* name = field ? field->FindObj("T") : nullptr;
    SDF::Obj* ap = field ? field->FindObj("AP") : nullptr;
    SDF::Obj* normal = ap && ap->IsDict() ? ap->FindObj("N") : nullptr;
    if (!name || !name->IsString() || !normal || !normal->IsStream()) continue;
    const std::string t(reinterpret_cast<const char*>(name->GetRawBuffer().data()), name->GetRawBuffer().size());
    (t == "list" ? saved.list_drawing : saved.name_drawing) = Decoded(normal);
  }
  return saved;
}

// Colours the word "fox" of the page's line, as an edit of the page.
void ColourFox(XQDoc* doc) {
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{370, 30, 340, 280}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  const int fox = 16;  // "The quick brown fox"
  XQTextSelection* word = xqTLSelectionFromPositions(lines[0], fox, lines[0], fox + 2);
  ASSERT_NE(word, nullptr);
  XQColour colour{};
  xqColourSetRGB24(&colour, 0xcc0000);
  ASSERT_EQ(xqTLSelectSetColour(word, &colour, 0), 0);
  xqTLSelectFree(word);
  xqPageRelease(page);
}

class FormKeptOnSaveTest : public test::XqdTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FormKeptOnSaveTest, TheFieldsAppearancesAndTheFlagAreWrittenAsRead) {
  const bool edit_page = GetParam();
  const std::string tag = edit_page ? "edited" : "bare";
  const std::string in = WriteTemp("form_kept_" + tag + "_in.pdf", FormFile());
  const std::string out = WriteTemp("form_kept_" + tag + "_out.pdf", "");
  XQDoc* doc = xqDocOpen(in.c_str());
  ASSERT_NE(doc, nullptr);
  if (edit_page) ColourFox(doc);
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqDocFree(doc);

  const SavedForm saved = ReadSaved(out);
  EXPECT_TRUE(saved.flag_found);
  EXPECT_TRUE(saved.flag);
  EXPECT_EQ(saved.list_drawing, kListDrawing);
  // The field the file gave nothing to show is drawn with its value.
  EXPECT_NE(saved.name_drawing.find("(Ada) Tj"), std::string::npos) << saved.name_drawing;
  if (edit_page) {
    // The edit itself was written.
    EXPECT_NE(saved.page_content.find("0.8 0 0 rg"), std::string::npos) << saved.page_content;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

INSTANTIATE_TEST_SUITE_P(Saves, FormKeptOnSaveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterAPageEdit" : "WithNoEdit";
                         });

}  // namespace formkept
}  // namespace kyv::Qestra
