// A translation of a tagged paragraph goes back into the marked content
// its text stood in: a note mark's text stays in its Link element, the
// paragraph's words in the paragraph's own sequences. A mark the
// translation drops leaves its element empty, and the answer says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// A tagged page in Courier (7.2 points a letter at 12): a paragraph whose
// words stand in MCIDs 0 and 2 with a raised note mark "1" (7 points) in
// MCID 1 between them, owned by a Link element inside the paragraph; and
// a second paragraph in MCID 3.
std::string NoteMarkPdf() {
  const std::string content =
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (The survey began in spring) Tj ET EMC\n"
      "/Link <</MCID 1>> BDC BT /F1 7 Tf 259.2 704 Td (1) Tj ET EMC\n"
      "/P <</MCID 2>> BDC BT /F1 12 Tf 263.4 700 Td ( and lasted until summer.) Tj ET EMC\n"
      "/P <</MCID 3>> BDC BT /F1 12 Tf 72 660 Td (A second paragraph in plain words.) Tj ET EMC\n";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      CourierFont(),
      Stream(content),
      "<< /Type /StructTreeRoot /K [7 0 R 9 0 R] /ParentTree << /Nums [0 [7 0 R 8 0 R 7 0 R 9 0 R]] >> >>",
      "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K [0 8 0 R 2] >>",
      "<< /Type /StructElem /S /Link /P 7 0 R /Pg 3 0 R /K 1 >>",
      "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 3 >>",
  });
}

// The saved page's text by structure element: the first paragraph's own
// MCIDs, its Link's, and the second paragraph's, each in /K order.
struct Elements {
  std::string paragraph, link, second;
};

Elements ReadElements(const std::string& path) {
  Elements out;
  const std::string bytes = ReadAll(path);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::Page page = doc.GetPage(1);
  std::map<int, std::string> text;
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(page.GetSDFObj());
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() == PDF::Element::e_text && e->GetStructMCID() >= 0) {
      text[e->GetStructMCID()].append(reinterpret_cast<const char*>(e->GetTextData()), size_t(e->GetTextDataSize()));
    }
  }
  reader.End();
  // An element's own text: its MCIDs' (integers or marked-content
  // references), not its child elements'.
  const auto own = [&](SDF::Obj* element, std::vector<SDF::Obj*>* children) {
    std::string s;
    SDF::Obj* k = element ? element->FindObj("K") : nullptr;
    const auto take = [&](SDF::Obj* kid) {
      if (kid->IsNumber()) s += text[int(kid->GetNumber())];
      if (kid->IsDict() && kid->FindObj("MCID")) s += text[int(kid->FindObj("MCID")->GetNumber())];
      if (kid->IsDict() && kid->FindObj("S") && children) children->push_back(kid);
    };
    if (k && k->IsArray()) {
      for (int j = 0; j < k->Size(); ++j) take(k->GetAt(j));
    } else if (k) {
      take(k);
    }
    return s;
  };
  SDF::Obj* root = doc.GetSDFDoc()->GetTrailer()->FindObj("Root");
  SDF::Obj* kids = root->FindObj("StructTreeRoot")->FindObj("K");
  std::vector<SDF::Obj*> children;
  out.paragraph = own(kids->GetAt(0), &children);
  for (SDF::Obj* c : children) out.link += own(c, nullptr);
  out.second = own(kids->GetAt(1), nullptr);
  return out;
}

TEST_F(ServerTest, TranslatedTaggedParagraphKeepsItsNoteMarkInItsLink) {
  const std::string in = WriteTemp("translate_tagged.pdf", NoteMarkPdf());
  const std::string xliff = TempPath("translate_tagged.xlf"), out = TempPath("translate_tagged_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  const size_t mark = exported.find(">1</g>");
  ASSERT_NE(mark, std::string::npos) << exported;
  const size_t id_at = exported.rfind("<g id='", mark);
  ASSERT_NE(id_at, std::string::npos);
  const std::string g = exported.substr(id_at, mark + 1 - id_at);  // "<g id='1-1' ctype='x-cstyle'>"
  struct Case {
    const char* name;
    std::string first, second;  // the targets of the two units
    std::string paragraph, link;
    bool named;  // whether the answer names the Link left empty
  };
  const Case cases[] = {
      {"mark kept", "Le releve a commence au printemps" + g + "1</g> et a dure jusqu'a l'ete, longtemps.",
       "Un second paragraphe en mots simples.", "Le releve a commence au printemps et a dure jusqu'a l'ete, longtemps.",
       "1", false},
      {"text as it was", "The survey began in spring" + g + "1</g> and lasted until summer.",
       "A second paragraph in plain words.", "The survey began in spring and lasted until summer.", "1", false},
      {"mark dropped", "Le releve a commence au printemps et a dure jusqu'a l'ete.", "Un second paragraphe.",
       "Le releve a commence au printemps et a dure jusqu'a l'ete.", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string filled = exported;
    for (const std::string* target : {&c.first, &c.second}) {
      const size_t at = filled.find("<target/>");
      ASSERT_NE(at, std::string::npos) << filled;
      filled.replace(at, 9, "<target>" + *target + "</target>");
    }
    std::ofstream(xliff, std::ios::binary) << filled;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const Elements e = ReadElements(out);
    EXPECT_EQ(e.paragraph, c.paragraph);
    EXPECT_EQ(e.link, c.link);
    EXPECT_EQ(e.second, c.second);
    const bool named = run.results.find("tagged elements left empty: Link &quot;1&quot;") != std::string::npos ||
                       run.results.find("tagged elements left empty: Link \"1\"") != std::string::npos;
    EXPECT_EQ(named, c.named) << run.results;
    if (c.named) {
      EXPECT_NE(run.results.find("<Status>Warning</Status>"), std::string::npos) << run.results;
    }
  }
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
