// A tagged page's structure elements name its marked-content sequences by
// MCID. An edit that empties a sequence, or writes its text in pieces,
// must leave every MCID the structure names in the content, each opening
// one sequence, with each element's MCIDs holding its text in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv::Qestra::test {
namespace {

// One page of Helvetica 12 whose content is `content`, tagged: a Document
// element holding one P element per entry of `mcids`, each naming those
// MCIDs of the page (integers under /K, the page its /Pg), and the parent
// tree giving the page's MCIDs their elements.
std::string TaggedPdf(const std::string& content, const std::vector<std::vector<int>>& mcids) {
  const int first = 8;  // the first P element's object number
  std::string kids, parents;
  std::map<int, int> owner;
  for (size_t i = 0; i < mcids.size(); ++i) {
    kids += std::to_string(first + int(i)) + " 0 R ";
    for (int m : mcids[i]) owner[m] = first + int(i);
  }
  const int top = owner.empty() ? -1 : owner.rbegin()->first;
  for (int m = 0; m <= top; ++m) parents += owner.count(m) ? std::to_string(owner[m]) + " 0 R " : "null ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      HelveticaFont(),
      Stream(content),
      "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [" + parents + "]] >> >>",
      "<< /Type /StructElem /S /Document /P 6 0 R /K [" + kids + "] >>",
  };
  for (const std::vector<int>& ids : mcids) {
    std::string k;
    for (int m : ids) k += std::to_string(m) + " ";
    objects.push_back("<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K [" + k + "] >>");
  }
  return MakePdf(objects);
}

// What a saved tagged page holds: per MCID the sequences its content opens
// with it and their text; per structure element (in the Document's order)
// its MCIDs of the page in /K order; the parent tree's element numbers by
// MCID; and whether every sequence nests within the text objects and
// saves it is begun in.
struct TaggedPage {
  std::map<int, int> opened;
  std::map<int, std::string> text;
  std::vector<std::vector<int>> elements;
  std::map<int, int> parents;  // MCID -> index in `elements`, -1 for another object
  bool nested = true;
};

TaggedPage ReadTagged(const std::string& path) {
  TaggedPage out;
  const std::string bytes = ReadAll(path);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::Page page = doc.GetPage(1);
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(page.GetSDFObj());
  std::vector<int> open;  // 0 text object, 1 save, 2 sequence
  while (PDF::Element* e = reader.Next()) {
    const Int32 type = e->GetType();
    int begin = -1, end = -1;
    if (type == PDF::Element::e_text_begin) begin = 0;
    if (type == PDF::Element::e_group_begin) begin = 1;
    if (type == PDF::Element::e_marked_content_begin) begin = 2;
    if (type == PDF::Element::e_text_end) end = 0;
    if (type == PDF::Element::e_group_end) end = 1;
    if (type == PDF::Element::e_marked_content_end) end = 2;
    if (begin >= 0) open.push_back(begin);
    if (end >= 0) {
      if (open.empty() || open.back() != end) {
        out.nested = false;
      } else {
        open.pop_back();
      }
    }
    if (type == PDF::Element::e_marked_content_begin && e->GetStructMCID() >= 0) ++out.opened[e->GetStructMCID()];
    if (type == PDF::Element::e_text && e->GetStructMCID() >= 0) {
      out.text[e->GetStructMCID()].append(reinterpret_cast<const char*>(e->GetTextData()),
                                          size_t(e->GetTextDataSize()));
    }
  }
  reader.End();
  if (!open.empty()) out.nested = false;

  SDF::Obj* root = doc.GetSDFDoc()->GetTrailer()->FindObj("Root");
  SDF::Obj* tree = root->FindObj("StructTreeRoot");
  SDF::Obj* document = tree->FindObj("K");
  SDF::Obj* kids = document->FindObj("K");
  std::map<UInt32, int> index;
  for (int i = 0; i < kids->Size(); ++i) {
    SDF::Obj* element = kids->GetAt(i);
    index[element->GetObjNum()] = i;
    std::vector<int> ids;
    SDF::Obj* k = element->FindObj("K");
    auto take = [&](SDF::Obj* kid) {
      if (kid->IsNumber()) ids.push_back(int(kid->GetNumber()));
      if (kid->IsDict() && kid->FindObj("MCID")) {
        EXPECT_EQ(kid->FindObj("Pg")->GetObjNum(), page.GetSDFObj()->GetObjNum());
        ids.push_back(int(kid->FindObj("MCID")->GetNumber()));
      }
    };
    if (k && k->IsArray()) {
      for (int j = 0; j < k->Size(); ++j) take(k->GetAt(j));
    } else if (k) {
      take(k);
    }
    out.elements.push_back(ids);
  }
  SDF::Obj* nums = tree->FindObj("ParentTree")->FindObj("Nums");
  SDF::Obj* array = nums->GetAt(1);
  for (int m = 0; m < array->Size(); ++m) {
    SDF::Obj* element = array->GetAt(m);
    if (!element->IsDict()) continue;
    auto it = index.find(element->GetObjNum());
    out.parents[m] = it == index.end() ? -1 : it->second;
  }
  return out;
}

// The text an element's MCIDs hold, in its order.
std::string ElementText(const TaggedPage& page, size_t element) {
  std::string text;
  for (int m : page.elements.at(element)) {
    auto it = page.text.find(m);
    if (it != page.text.end()) text += it->second;
  }
  return text;
}

// Every MCID an element names opens one sequence, is its own in the
// parent tree, and no other MCID is used twice; what the tree does not
// name is not opened at all.
void ExpectSound(const TaggedPage& page) {
  EXPECT_TRUE(page.nested);
  std::set<int> named;
  for (size_t i = 0; i < page.elements.size(); ++i) {
    for (int m : page.elements[i]) {
      named.insert(m);
      auto opened = page.opened.find(m);
      EXPECT_TRUE(opened != page.opened.end() && opened->second == 1)
          << "MCID " << m << " opens " << (opened == page.opened.end() ? 0 : opened->second) << " sequences";
      auto parent = page.parents.find(m);
      EXPECT_TRUE(parent != page.parents.end() && parent->second == int(i)) << "MCID " << m;
    }
  }
  for (const auto& [m, count] : page.opened) {
    EXPECT_TRUE(named.count(m)) << "MCID " << m << " is named by no element";
  }
}

const char* kReplace =
    "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>%s"
    "</Text></From><To><Text>%s</Text></To></Replace></Command>";

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  char xml[512];
  std::snprintf(xml, sizeof xml, kReplace, from.c_str(), to.c_str());
  return xml;
}

class TaggedSequencesTest : public ServerTest {
protected:
  // The page saved after `edit` (the OIDs of its boxes as "OID0", "OID1"
  // ... stand in it for the boxes Edit Page lists, in order).
  TaggedPage Edited(const std::string& pdf, std::string edit, size_t boxes) {
    const std::string in = WriteTemp("tagged_sequences.pdf", pdf);
    const std::vector<std::string> oids = TextBoxOids(RunEditPage(in).results);
    EXPECT_EQ(oids.size(), boxes);
    for (size_t i = 0; i < oids.size(); ++i) {
      const std::string token = "OID" + std::to_string(i);
      for (size_t at; (at = edit.find(token)) != std::string::npos;) edit.replace(at, token.size(), oids[i]);
    }
    const std::string out = TempPath("tagged_sequences_out.pdf");
    const ServerRun run =
        Run(Commands(EditPageCommand() + edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
    TaggedPage page = ReadTagged(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return page;
  }
};

// Three paragraphs, P elements of MCIDs 0, 1 and 2, each a box of its own:
// in one text object, or each in a text object inside its sequence.
std::string ThreeParagraphs(bool one_object) {
  const char* text[] = {"Alpha words of the first paragraph", "Beta words of the second paragraph",
                        "Gamma words stay as they are"};
  std::string content = one_object ? "BT /F1 12 Tf\n" : "";
  for (int i = 0; i < 3; ++i) {
    const std::string move = one_object ? (i == 0 ? "72 700 Td" : "0 -30 Td") : "72 " + std::to_string(700 - 30 * i) + " Td";
    const std::string show = move + " (" + text[i] + ") Tj";
    content += "/P << /MCID " + std::to_string(i) + " >> BDC " +
               (one_object ? show : "BT /F1 12 Tf " + show + " ET") + " EMC\n";
  }
  if (one_object) content += "ET\n";
  return TaggedPdf(content, {{0}, {1}, {2}});
}

// A paragraph whose text is all deleted keeps its sequence, empty, for its
// element: written after a box rewritten before it in the same text
// object, the emptied sequence had been left out, the element pointing at
// nothing.
TEST_F(TaggedSequencesTest, AnEmptiedParagraphKeepsItsSequence) {
  const struct {
    const char* what;
    bool one_object;
    std::string edit;
    const char* texts[3];
  } cases[] = {
      {"the second deleted after the first was rewritten, one object", true,
       "<Command Name=\"Delete Text\" OID=\"OID1\"/>" + ReplaceCommand("Alpha", "Alpha, new,"),
       {"Alpha, new, words of the first paragraph", "", "Gamma words stay as they are"}},
      {"the second deleted before the first is rewritten, one object", true,
       ReplaceCommand("Alpha", "Alpha, new,") + "<Command Name=\"Delete Text\" OID=\"OID1\"/>",
       {"Alpha, new, words of the first paragraph", "", "Gamma words stay as they are"}},
      {"the first deleted, one object", true, "<Command Name=\"Delete Text\" OID=\"OID0\"/>",
       {"", "Beta words of the second paragraph", "Gamma words stay as they are"}},
      {"the second deleted and the third rewritten, one object", true,
       "<Command Name=\"Delete Text\" OID=\"OID1\"/>" + ReplaceCommand("Gamma", "Gamma, new,"),
       {"Alpha words of the first paragraph", "", "Gamma, new, words stay as they are"}},
      {"the second deleted after the first was rewritten, objects of their own", false,
       "<Command Name=\"Delete Text\" OID=\"OID1\"/>" + ReplaceCommand("Alpha", "Alpha, new,"),
       {"Alpha, new, words of the first paragraph", "", "Gamma words stay as they are"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TaggedPage page = Edited(ThreeParagraphs(c.one_object), c.edit, 3);
    ExpectSound(page);
    ASSERT_EQ(page.elements.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(page.elements[i], std::vector<int>{int(i)});
      EXPECT_EQ(ElementText(page, i), c.texts[i]) << "element " << i;
    }
  }
}

// A span (MCID 1) inside a paragraph's sequence (MCID 0), its element
// beside the paragraph's: its words deleted, the box is written anew and
// the span had gone with them; it stays, empty, inside the paragraph.
TEST_F(TaggedSequencesTest, AnEmptiedSpanKeepsItsSequence) {
  const std::string pdf = TaggedPdf(
      "BT /F1 12 Tf 72 700 Td\n/P << /MCID 0 >> BDC (Alpha words ) Tj /Span << /MCID 1 >> BDC (with a span) Tj "
      "EMC ( of the first paragraph) Tj EMC\n/P << /MCID 2 >> BDC 0 -100 Td (Gamma words stay as they are) Tj EMC\n"
      "ET\n",
      {{0}, {1}, {2}});
  const std::string span_words = "<Command Name=\"Delete Text\" OID=\"OID0\" Pos=\"12\" GlyphCount=\"11\"/>";
  const struct {
    const char* what;
    std::string edit;
    const char* first;
  } cases[] = {
      {"its words deleted", span_words, "Alpha words  of the first paragraph"},
      {"its words deleted, the box rewritten too", span_words + ReplaceCommand("Alpha", "Alpha, new,"),
       "Alpha, new, words  of the first paragraph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TaggedPage page = Edited(pdf, c.edit, 2);
    ExpectSound(page);
    ASSERT_EQ(page.elements.size(), 3u);
    EXPECT_EQ(ElementText(page, 0), c.first);
    EXPECT_EQ(ElementText(page, 1), "");
    EXPECT_EQ(ElementText(page, 2), "Gamma words stay as they are");
  }
}

// One P element (MCID 0) whose sequence holds three boxes a hundred
// points apart in one text object, and a second (MCID 1) after it. A box
// rewritten from the sequence's middle or start is written outside the
// text object, so the sequence goes out in pieces: each piece had opened
// under MCID 0, one MCID for several sequences. Now the first piece keeps
// MCID 0 and each further one takes a new MCID that the element lists
// after it, so that the element holds all its text, in order.
TEST_F(TaggedSequencesTest, ASequenceWrittenInPiecesGivesEachPieceItsOwnMcid) {
  const std::string content =
      "BT /F1 12 Tf\n/P << /MCID 0 >> BDC 72 700 Td (Alpha words of the first box) Tj 0 -100 Td "
      "(Beta words far below it) Tj 0 -100 Td (Gamma words further below) Tj EMC\n"
      "/P << /MCID 1 >> BDC 0 -100 Td (Delta words here) Tj EMC\nET\n";
  const struct {
    const char* what;
    std::string edit;
    const char* parts[3];  // what the first element holds, in order
    size_t pieces;         // the MCIDs it has after
  } cases[] = {
      {"the middle box rewritten", ReplaceCommand("Beta", "Beta, new,"),
       {"Alpha words of the first box", "Beta, new, words far below it", "Gamma words further below"}, 3},
      {"the first box rewritten", ReplaceCommand("Alpha", "Alpha, new,"),
       {"Alpha, new, words of the first box", "Beta words far below it", "Gamma words further below"}, 2},
      {"the last box rewritten", ReplaceCommand("Gamma", "Gamma, new,"),
       {"Alpha words of the first box", "Beta words far below it", "Gamma, new, words further below"}, 2},
      {"the middle box deleted", "<Command Name=\"Delete Text\" OID=\"OID1\"/>",
       {"Alpha words of the first box", "", "Gamma words further below"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TaggedPage page = Edited(TaggedPdf(content, {{0}, {1}}), c.edit, 4);
    ExpectSound(page);
    ASSERT_EQ(page.elements.size(), 2u);
    EXPECT_EQ(page.elements[0].size(), c.pieces);
    if (!page.elements[0].empty()) {
      EXPECT_EQ(page.elements[0][0], 0);
    }
    EXPECT_EQ(page.elements[1], std::vector<int>{1});
    const std::string first = ElementText(page, 0);
    size_t at = 0;
    for (const char* part : c.parts) {
      if (!*part) continue;
      const size_t found = first.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << " in order in: " << first;
      if (found != std::string::npos) at = found + std::strlen(part);
    }
    EXPECT_EQ(ElementText(page, 1), "Delta words here");
  }
}

}  // namespace
}  // namespace kyv::Qestra::test
