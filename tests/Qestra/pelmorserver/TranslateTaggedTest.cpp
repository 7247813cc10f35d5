// A translation of a tagged paragraph goes back into the marked content
// its text stood in: a note mark's text stays in its Link element, the
// paragraph's words in the paragraph's own sequences. A mark the
// translation drops leaves its element empty, and the answer says so.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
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

// A tagged page in `f1` and `f2` (Courier and Courier-Bold unless told): `content` draws
// it, `elements` are the structure root's paragraphs (objects 8 on), each
// a dictionary whose /K lists its MCIDs; `parents` is the page's
// parent-tree array.
std::string TaggedPagePdf(const std::string& content, const std::vector<std::string>& elements,
                          const std::string& parents, const std::string& f1 = CourierFont(),
                          const std::string& f2 = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding "
                                                  "/WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths " +
                                                  test::CourierWidths() + " >>") {
  std::string kids;
  for (size_t i = 0; i < elements.size(); ++i) kids += std::to_string(8 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R /F2 6 0 R >> >> /Contents 5 0 R >>",
      f1,
      Stream(content),
      f2,
      "<< /Type /StructTreeRoot /K [" + kids + "] /ParentTree << /Nums [0 " + parents + "] >> >>",
  };
  for (const std::string& e : elements) objects.push_back("<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R " + e + " >>");
  return MakePdf(objects);
}

// The saved page read by marked content: each structure root paragraph's
// sequences in /K order, and the text drawn in no sequence (an
// artifact's, or none's).
struct Sequences {
  std::vector<std::vector<std::string>> paragraphs;
  std::string untagged;
};

Sequences ReadSequences(const std::string& path) {
  Sequences out;
  const std::string bytes = ReadAll(path);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::Page page = doc.GetPage(1);
  std::map<int, std::string> text;
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(page.GetSDFObj());
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const std::string t(reinterpret_cast<const char*>(e->GetTextData()), size_t(e->GetTextDataSize()));
    if (e->GetStructMCID() >= 0) {
      text[e->GetStructMCID()] += t;
    } else {
      out.untagged += t;
    }
  }
  reader.End();
  SDF::Obj* root = doc.GetSDFDoc()->GetTrailer()->FindObj("Root");
  SDF::Obj* kids = root->FindObj("StructTreeRoot")->FindObj("K");
  for (int i = 0; kids && i < kids->Size(); ++i) {
    std::vector<std::string> seqs;
    SDF::Obj* k = kids->GetAt(i)->FindObj("K");
    const auto take = [&](SDF::Obj* kid) {
      if (kid->IsNumber()) seqs.push_back(text[int(kid->GetNumber())]);
      if (kid->IsDict() && kid->FindObj("MCID")) seqs.push_back(text[int(kid->FindObj("MCID")->GetNumber())]);
    };
    if (k && k->IsArray()) {
      for (int j = 0; j < k->Size(); ++j) take(k->GetAt(j));
    } else if (k) {
      take(k);
    }
    out.paragraphs.push_back(seqs);
  }
  return out;
}

// Words as they read, blanks collapsed.
std::string Collapsed(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Whether a paragraph's sequences, one after the other, read `want` and
// part only between words (a blank on one side of each join).
::testing::AssertionResult ReadsInOrder(const std::vector<std::string>& seqs, const std::string& want) {
  std::string joined, prev;
  for (const std::string& s : seqs) {
    if (s.empty()) continue;
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    if (!prev.empty() && word(prev.back()) && word(s.front())) {
      return ::testing::AssertionFailure() << "a word parted between \"" << prev << "\" and \"" << s << "\"";
    }
    joined += s;
    prev = s;
  }
  if (Collapsed(joined) != Collapsed(want)) {
    return ::testing::AssertionFailure() << "tags read \"" << joined << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Exports `in`, gives each unit the target `fill` makes of its source,
// imports and saves to `out` (each through `run_commands`): the answer.
ServerRun TranslateEach(const std::function<ServerRun(const std::string&)>& run_commands, const std::string& in,
                        const std::string& out, const std::function<std::string(const std::string&)>& fill) {
  const std::string xliff = out + ".xlf";
  ServerRun run = run_commands(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  if (run.status != 0) return run;
  std::string filled = ReadAll(xliff);
  const std::vector<std::string> sources = test::XliffSources(filled);
  for (const std::string& source : sources) {
    const size_t at = filled.find("<target/>");
    if (at == std::string::npos) break;
    filled.replace(at, 9, "<target>" + fill(source) + "</target>");
  }
  std::ofstream(xliff, std::ios::binary) << filled;
  run = run_commands(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                    "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                in));
  std::remove(xliff.c_str());
  return run;
}

// A paragraph standing in one sequence a line, its term in bold (whose
// letters are wider than the plain ones: setting its style again lays
// the lines out anew), set again with a longer text: its lines break
// elsewhere, and its sequences still read, one after the other, as the
// page does.
TEST_F(ServerTest, TranslatedTaggedParagraphOfManySequencesReadsInOrder) {
  const std::string content =
      "/P <</MCID 0>> BDC BT /F2 12 Tf 72 700 Td (aperture) Tj ET EMC\n"
      "/P <</MCID 1>> BDC BT /F1 12 Tf 120.0 700 Td ( the opening in a lens through which) Tj ET EMC\n"
      "/P <</MCID 2>> BDC BT /F1 12 Tf 72 686 Td (light passes; its size is given as an) Tj ET EMC\n"
      "/P <</MCID 3>> BDC BT /F1 12 Tf 72 672 Td (f-number, and a smaller number means a) Tj ET EMC\n"
      "/P <</MCID 4>> BDC BT /F1 12 Tf 72 658 Td (wider opening.) Tj ET EMC\n"
      "/P <</MCID 5>> BDC BT /F2 12 Tf 72 640 Td (artefact) Tj ET EMC\n"
      "/P <</MCID 6>> BDC BT /F1 12 Tf 120.0 640 Td ( an unwanted mark in an image.) Tj ET EMC\n";
  const std::string in = WriteTemp("tagged_lines.pdf", TaggedPagePdf(content, {"/K [0 1 2 3 4]", "/K [5 6]"}, "[8 0 R 8 0 R 8 0 R 8 0 R 8 0 R 9 0 R 9 0 R]",
                                              test::HelveticaFont(),
                                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold "
                                              "/Encoding /WinAnsiEncoding >>"));
  const std::string out = TempPath("tagged_lines_out.pdf");
  std::vector<std::string> targets;
  const ServerRun run = TranslateEach([this](const std::string& x) { return Run(x); }, in, out, [&](const std::string& source) {
    targets.push_back(source + " plus extra words for testing longer translations");
    return targets.back();
  });
  ASSERT_EQ(run.status, 0) << run.results;
  const Sequences s = ReadSequences(out);
  ASSERT_EQ(s.paragraphs.size(), 2u);
  ASSERT_EQ(targets.size(), 2u) << run.results;
  for (size_t i = 0; i < 2; ++i) {
    std::string words = targets[i];
    for (size_t at; (at = words.find('<')) != std::string::npos;) words.erase(at, words.find('>', at) + 1 - at);
    EXPECT_TRUE(ReadsInOrder(s.paragraphs[i], words)) << i;
  }
  EXPECT_EQ(run.results.find("left empty"), std::string::npos) << run.results;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A contents line: its title and its page number in the entry's own
// sequences, the dotted leader between them an artifact. The longer
// title's words stay in the entry's tags (none moves into the artifact),
// the page number in its own, and the answer names nothing left empty.
// A second entry's title in one sequence and a trailing blank in another
// takes its longer title at a word's end.
TEST_F(ServerTest, TranslatedContentsEntryKeepsItsTagsAndNumber) {
  const std::string content =
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (1 The Winter Roads) Tj ET EMC\n"
      "/Artifact BMC BT /F1 12 Tf 201.6 700 Td (....................) Tj ET EMC\n"
      "/P <</MCID 1>> BDC BT /F1 12 Tf 345.6 700 Td (3) Tj ET EMC\n"
      "/P <</MCID 2>> BDC BT /F1 12 Tf 72 640 Td (Overview) Tj ET EMC\n"
      "/P <</MCID 3>> BDC BT /F1 12 Tf 129.6 640 Td ( ) Tj ET EMC\n";
  const std::string in =
      WriteTemp("tagged_contents.pdf", TaggedPagePdf(content, {"/K [0 1]", "/K [2 3]"}, "[8 0 R 8 0 R 9 0 R 9 0 R]"));
  const std::string out = TempPath("tagged_contents_out.pdf");
  std::vector<std::string> targets;
  const ServerRun run = TranslateEach([this](const std::string& x) { return Run(x); }, in, out, [&](const std::string& source) {
    std::string t = source;
    if (t.find("Winter") != std::string::npos) {
      t.replace(t.find("The Winter Roads"), 16, "Les routes de l'hiver");
      t += " extra";
    } else {
      t += " extra";
    }
    targets.push_back(t);
    return t;
  });
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(targets.size(), 2u) << run.results;
  const Sequences s = ReadSequences(out);
  ASSERT_EQ(s.paragraphs.size(), 2u);
  EXPECT_TRUE(ReadsInOrder(s.paragraphs[0], targets[0]));
  ASSERT_GE(s.paragraphs[0].size(), 2u);
  EXPECT_EQ(s.paragraphs[0].back().substr(0, 1), "3");
  EXPECT_NE(s.paragraphs[0].front().find("Les routes de l'hiver"), std::string::npos);
  EXPECT_EQ(s.untagged.find_first_not_of(". "), std::string::npos) << s.untagged;
  EXPECT_TRUE(ReadsInOrder(s.paragraphs[1], targets[1]));
  EXPECT_EQ(run.results.find("left empty"), std::string::npos) << run.results;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A bold lead-in and its plain text in sequences of their own, translated
// with words in the lead-in's style after the plain text: those words go
// on in the plain text's sequence, so the tags read as the page does (not
// back in the lead-in's).
TEST_F(ServerTest, TranslatedTaggedLeadInKeepsItsWordsInReadingOrder) {
  const std::string content =
      "/P <</MCID 0>> BDC BT /F2 12 Tf 72 700 Td (Powers and Duties) Tj ET EMC\n"
      "/P <</MCID 1>> BDC BT /F1 12 Tf 194.4 700 Td ( - Members of the Committee are) Tj ET EMC\n";
  const std::string in = WriteTemp("tagged_leadin.pdf", TaggedPagePdf(content, {"/K [0 1]"}, "[8 0 R 8 0 R]"));
  const std::string out = TempPath("tagged_leadin_out.pdf");
  std::string target;
  const ServerRun run = TranslateEach([this](const std::string& x) { return Run(x); }, in, out, [&](const std::string& source) {
    // The export sets the lead-in in a "g" range: the new words go in
    // another of the same style, after the plain text.
    const size_t end = source.find('>');
    target = source + (end == std::string::npos ? "" : source.substr(0, end + 1)) + " extra words</g>";
    return target;
  });
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(target.rfind("<g id=", 0), 0u) << target;
  const Sequences s = ReadSequences(out);
  ASSERT_EQ(s.paragraphs.size(), 1u);
  ASSERT_EQ(s.paragraphs[0].size(), 2u);
  EXPECT_EQ(s.paragraphs[0][0], "Powers and Duties");
  EXPECT_TRUE(ReadsInOrder(s.paragraphs[0], "Powers and Duties - Members of the Committee are extra words"));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
