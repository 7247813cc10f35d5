// A flow document built in the test is written back into a python-docx
// document and read again by python3-docx (skipped without it): paragraphs,
// tables, section properties, headers and footers come through. Saving is
// all or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/TableCellPadding.h"
#include "OOXML/Common/WordWriteBack.h"
#include "OOXML/Common/WordWriteBackNumbering.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/FlowConverterBase.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OOXML/Word/Word2FlowFields.h"
#include "Layout/FlowDocument/SimpleDynamicContentElement.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

namespace fs = std::filesystem;

bool HavePythonDocx() { return std::system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") == 0; }

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

void BuildDocument(Layout::SimpleFlowDocument& doc) {
  Layout::DocumentSection* first = doc.GetCurrentSection();
  Layout::StyleRef<Layout::iParagraphStyle> salutation =
      doc.GetStyleManager().GetNamedParagraphStyle(StringRef("Salutation"));
  salutation->SetKeepWithNext(true);
  first->AddParagraph(salutation)->AppendText("Dear <customer> & co");
  Layout::SimpleTable* t = first->AddTable();
  for (int r = 0; r < 2; ++r) {
    Layout::SimpleTableRow* row = t->AddRow();
    if (r == 0) {
      row->AddHMergedCell(2)->AddParagraph()->AppendText("wide");
    } else {
      row->AddCell()->AddParagraph()->AppendText("a");
      row->AddCell()->AddParagraph()->AppendText("b");
    }
  }
  Layout::SimpleParagraph* end = first->AddParagraph();
  end->AppendText("End of one");
  end->AddFootnote()->GetNoteContent()->AddParagraph()->AppendText("See below");
  first->GetOrCreateHeaderFooter(1, 3)->AddParagraph()->AppendText("Head");
  first->GetOrCreateHeaderFooter(2, 3)->AddParagraph()->AppendText("Foot");
  Layout::DocumentSection* second = doc.AddBodySection();
  second->AddParagraph()->AppendText("Second\tsection");
  second->page_break_type = 4;
  second->GetOrCreateLineNumbering()->distance = 760;
  second->GetOrCreateEndnoteProperties()->position = 0;
  second->vertical_justification = 2;
  // A page background and a page border round the first section's pages.
  doc.GetBody()->EditBorders().SetBackground(0xFFFFF2CCu);
  for (Int32 side = 0; side < 4; ++side) first->EditBorders().GetBorder(side).SetThickness(60).SetOffset(510).SetColor(0xFF2F5496u);
  // A transparent line is no border: the section has none.
  second->EditBorders().GetBorder(1).SetThickness(60);
}

TEST(WordWriteBack, WrittenDocumentOpensInPythonDocx) {
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  doc.GetDefaultSectionDescription().SetPageSize(600.125, 800.375);
  BuildDocument(doc);
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const fs::path out = fs::temp_directory_path() / ("writeback-" + std::to_string(::getpid()) + ".docx");
  file.SavePackageToFile(out.string());
  const std::string script =
      "import docx,sys\n"
      "d=docx.Document(sys.argv[1])\n"
      "print('|'.join(p.text for p in d.paragraphs))\n"
      "t=d.tables[0]\n"
      "print(len(d.tables), len(t.rows), ','.join(c.text for c in t.rows[0].cells), ','.join(c.text for c in t.rows[1].cells))\n"
      "print(len(d.sections), d.sections[0].page_width.twips, d.sections[0].page_height.twips, d.sections[1].start_type)\n"
      "print(d.sections[0].header.paragraphs[0].text, d.sections[0].footer.paragraphs[0].text)\n"
      "s = d.sections[1]._sectPr.xml\n"
      "print('w:distance=\"380\"' in s, '<w:pos/>' in s, s.index('vAlign') < s.index('lnNumType') if 'lnNumType' in s else None)\n"
      "b = d.element.find('{http://schemas.openxmlformats.org/wordprocessingml/2006/main}background')\n"
      "print(b.get('{http://schemas.openxmlformats.org/wordprocessingml/2006/main}color'), "
      "d.sections[0]._sectPr.xml.count('w:sz=\"12\"'), 'pgBorders' in d.sections[1]._sectPr.xml)\n"
      "print(d.paragraphs[0].style.name, d.paragraphs[0].style.paragraph_format.keep_with_next)\n";
  const fs::path py = fs::temp_directory_path() / ("writeback-" + std::to_string(::getpid()) + ".py");
  {
    FILE* f = std::fopen(py.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
  const std::string result = RunCommand("/usr/bin/python3 " + py.string() + " " + out.string() + " 2>&1");
  fs::remove(py);
  fs::remove(out);
  // The first section's properties sit in its last paragraph, which has
  // content. Ties round to even: 600.125 points are 12002 twips.
  EXPECT_EQ(result,
            "Dear <customer> & co|End of one|Second\tsection\n"
            "1 2 wide,wide a,b\n"
            "2 12002 16008 CONTINUOUS (0)\n"
            "Head Foot\n"
            "True True False\n"
            "FFF2CC 4 False\n"
            "Salutation True\n");
}

TEST(WordWriteBack, NumberFormatsAndTwips) {
  EXPECT_EQ(ToWordNumberFormat(1), "decimal");
  EXPECT_EQ(ToWordNumberFormat(11), "decimalZero");
  EXPECT_EQ(ToWordNumberFormat(12), "");
  EXPECT_EQ(PointsToTwips(600.125), 12002);
  EXPECT_EQ(PointsToTwips(600.375), 12008);
}

TEST(WordWriteBack, DeepTablesAreWrittenWithoutRecursion) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::iContentNode* node = doc.GetCurrentSection();
  for (int i = 0; i < 20000; ++i) node = node->AddTable()->AddRow()->AddCell();
  node->AddParagraph()->AppendText("deep");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  Filters::MemoryFilter sink(1 << 20, false);
  Filters::FilterWriter w(sink);
  file.SavePackage(w);
  w.Flush();
  EXPECT_GT(sink.GetWrittenSize(), 1000u);
}

TEST(WordWriteBack, FailedSaveLeavesNoFileBehind) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  const fs::path dir = fs::temp_directory_path() / ("writeback-dir-" + std::to_string(::getpid()));
  fs::create_directories(dir / "target.docx");  // a directory where the file should go: the move fails
  EXPECT_THROW(file.SavePackageToFile((dir / "target.docx").string()), Common::Exception);
  EXPECT_FALSE(fs::exists(dir / "target.docx.partial"));
  EXPECT_TRUE(fs::is_directory(dir / "target.docx"));
  fs::remove_all(dir);
}

std::string PartText(OPC::Package& package, const char* name) {
  OPC::Part* part = package.GetPart(StringRef(name));
  if (part == nullptr) return "<missing>";
  return officetest::ReadAll(part->GetContent()->GetStream().get());
}

TEST(WordCommentsWriteBack, RepliesResolvedStatesReactionsAndFreeIdentifiers) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  // The document uses the first two paragraph identifiers and the first
  // durable one the counters would give.
  OPC::Part* taken = file.GetPackage()->AddPart("/word/people.xml", "application/xml", OPC::Package::kReplace);
  const std::string ids =
      "<x><y w14:paraId=\"000C5440\"/><y w14:paraId=\"000C5441\" w16cid:durableId=\"000C5440\"/></x>";
  taken->SetBytes(ids.data(), ids.size());

  Layout::SimpleFlowDocument doc;
  doc.GetCurrentSection()->AddParagraph()->AppendText("Body");
  Layout::SimpleCommentManager comments(&doc);
  const Layout::iAuthor* ann = comments.GetOrAddAuthor("Ann <A>");
  Layout::CommentBase* first = comments.CreateComment(ann, 1, 0, 1);
  first->GetContent()->AddParagraph()->AppendText("one");
  first->GetContent()->AddParagraph()->AppendText("two");
  first->AddReaction(ann, 0, 1);
  first->AddReaction(ann, 0, 2);
  Layout::CommentBase* empty = comments.CreateComment(ann, 2, 0, 0);
  Layout::CommentBase* reply = comments.CreateComment(ann, 3, 0, 0);
  reply->GetContent()->AddParagraph()->AppendText("re");
  first->AddReply(*reply);
  Layout::CommentBase* orphan = comments.CreateComment(ann, 4, 0, 0);
  orphan->GetContent()->AddParagraph()->AppendText("to nothing");
  empty->AddReply(*orphan);

  WriteBackSettings settings;
  settings.comments = &comments;
  file.WriteBackFlowDocument(doc, &settings, nullptr, nullptr);
  OPC::Package& p = *file.GetPackage();
  const std::string c = PartText(p, "/word/comments.xml");
  EXPECT_NE(c.find("w:author=\"Ann &lt;A&gt;\""), std::string::npos) << c;
  EXPECT_EQ(c.find("w:initials"), std::string::npos);
  // The second paragraph carries the identifier: the next unused one.
  EXPECT_NE(c.find("<w:p w14:paraId=\"000C5442\" w14:textId=\"77777777\"><w:r><w:t xml:space=\"preserve\">two"),
            std::string::npos)
      << c;
  const std::string ex = PartText(p, "/word/commentsExtended.xml");
  EXPECT_NE(ex.find("<w15:commentEx w15:paraId=\"000C5442\" w15:done=\"1\"/>"), std::string::npos) << ex;
  EXPECT_NE(ex.find("<w15:commentEx w15:done=\"0\"/>"), std::string::npos) << ex;  // no paragraph
  EXPECT_NE(ex.find("w15:paraIdParent=\"000C5442\""), std::string::npos) << ex;
  // The reply to a comment without a paragraph names no parent.
  EXPECT_EQ(ex.find("00000000"), std::string::npos) << ex;
  const std::string cid = PartText(p, "/word/commentsIds.xml");
  EXPECT_NE(cid.find("w16cid:paraId=\"000C5442\" w16cid:durableId=\"000C5441\""), std::string::npos) << cid;
  const std::string cex = PartText(p, "/word/commentsExtensible.xml");
  EXPECT_NE(cex.find("<cr:reaction reactionType=\"1\"><cr:reactionInfo dateUtc=\"1899-12-30T00:00:00Z\">"
                     "<cr:user userId=\"S\" userName=\"Ann &lt;A&gt;\" userProvider=\"\"/></cr:reactionInfo></cr:reaction>"),
            std::string::npos)
      << cex;
}

TEST(WordCommentsWriteBack, NoCommentsLeaveThePartsAlone) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::SimpleCommentManager comments(&doc);
  WriteBackSettings settings;
  settings.comments = &comments;
  file.WriteBackFlowDocument(doc, &settings, nullptr, nullptr);
  EXPECT_EQ(file.GetPackage()->GetPart(StringRef("/word/comments.xml")), nullptr);
}

// Page numbering keeps its chapter number and separator.
// Tables written anew say their widths: 100 percent as 5000 fiftieths,
// 300 points as 6000 twips, a cell's own width in twips, and no width as
// automatic.
TEST(WordWriteBack, TablesWrittenAnewSayTheirWidths) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* section = doc.GetCurrentSection();
  struct Case {
    Layout::WidthSpec table, cell;
  };
  for (const Case& c : {Case{{1, 100}, {2, 150}}, Case{{2, 300}, {1, 50}}, Case{{}, {}}}) {
    Layout::SimpleTable* t = section->AddTable();
    t->SetPreferredWidth(c.table);
    Layout::SimpleTableCell* cell = t->AddRow()->AddCell();
    cell->SetPreferredWidth(c.cell);
    cell->AddParagraph()->AppendText("x");
    section->AddParagraph()->AppendText("between");
  }
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  const auto count = [&document](const std::string& what) {
    size_t n = 0;
    for (size_t at = document.find(what); at != std::string::npos; at = document.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<w:tblW w:w=\"5000\" w:type=\"pct\"/>"), 1u) << document;
  EXPECT_EQ(count("<w:tblW w:w=\"6000\" w:type=\"dxa\"/>"), 1u) << document;
  EXPECT_EQ(count("<w:tblW w:w=\"0\" w:type=\"auto\"/>"), 1u) << document;
  EXPECT_EQ(count("<w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>"), 1u) << document;
  EXPECT_EQ(count("<w:tcPr><w:tcW w:w=\"2500\" w:type=\"pct\"/></w:tcPr>"), 1u) << document;
  EXPECT_EQ(count("<w:tcW"), 2u) << document;
}

// Rows written anew say what they are: a fixed height exactly, another
// height at least, a row that cannot split, a repeated header; a row of
// the table's default height says nothing.
TEST(WordWriteBack, RowsWrittenAnewSayTheirHeightsAndKinds) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* t = doc.GetCurrentSection()->AddTable();
  for (int r = 0; r < 3; ++r) t->AddRow()->AddCell()->AddParagraph()->AppendText("row");
  t->Row(0)->SetHeight(20);
  t->Row(0)->SetRowFlag(Layout::SimpleTableRow::FixedHeight);
  t->Row(0)->SetRowFlag(Layout::SimpleTableRow::IsRepeatedHeader);
  t->Row(1)->SetHeight(30.5);
  t->Row(1)->SetRowFlag(Layout::SimpleTableRow::CantSplitRow);
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_NE(document.find("<w:tr><w:trPr><w:trHeight w:val=\"400\" w:hRule=\"exact\"/><w:tblHeader/></w:trPr>"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("<w:tr><w:trPr><w:cantSplit/><w:trHeight w:val=\"610\" w:hRule=\"atLeast\"/></w:trPr>"),
            std::string::npos)
      << document;
  size_t rows = 0, plain = 0;
  for (size_t at = document.find("<w:tr>"); at != std::string::npos; at = document.find("<w:tr>", at + 1)) {
    ++rows;
    plain += document.compare(at, 11, "<w:tr><w:tc") == 0;
  }
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(plain, 1u) << document;
}

TEST(WordWriteBack, PageNumberingKeepsItsChapterNumbers) {
  struct Case {
    Int32 style;
    UInt8 separator;
    const char* expected;  // the written w:pgNumType, empty for none
  };
  for (const Case& k : {Case{-1, 2, ""}, Case{1, 0, "<w:pgNumType w:chapStyle=\"1\"/>"},
                        Case{2, 1, "<w:pgNumType w:chapStyle=\"2\" w:chapSep=\"period\"/>"},
                        Case{3, 2, "<w:pgNumType w:chapStyle=\"3\" w:chapSep=\"colon\"/>"},
                        Case{4, 3, "<w:pgNumType w:chapStyle=\"4\" w:chapSep=\"emDash\"/>"},
                        Case{5, 4, "<w:pgNumType w:chapStyle=\"5\" w:chapSep=\"enDash\"/>"}}) {
    SCOPED_TRACE(k.style * 10 + k.separator);
    const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
    OfficeFileBase file(officetest::StreamOf(source), nullptr);
    Layout::SimpleFlowDocument doc;
    doc.GetCurrentSection()->AddParagraph()->AppendText("Chapter");
    doc.GetDefaultSectionDescription().SetChapterStyle(k.style);
    doc.GetDefaultSectionDescription().chapter_separator = k.separator;
    file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
    const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
    if (*k.expected != 0)
      EXPECT_NE(document.find(k.expected), std::string::npos) << document;
    else
      EXPECT_EQ(document.find("<w:pgNumType"), std::string::npos) << document;
  }
}

TEST(WordWriteBack, SettingsTakeEmbeddingAndOddEvenHeaders) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  s->AddParagraph()->AppendText("x");
  s->GetOrCreateHeaderFooter(1, 3)->AddParagraph()->AppendText("odd");
  s->GetOrCreateHeaderFooter(1, 2)->AddParagraph()->AppendText("even");
  WriteBackSettings settings;
  settings.font_embedding_mode = 2;
  file.WriteBackFlowDocument(doc, &settings, nullptr, nullptr);
  const std::string text = PartText(*file.GetPackage(), "/word/settings.xml");
  EXPECT_NE(text.find("evenAndOddHeaders"), std::string::npos) << text;
  EXPECT_NE(text.find("embedTrueTypeFonts"), std::string::npos) << text;
  // Added children take their places in the schema's order.
  EXPECT_LT(text.find("<w:zoom "), text.find("<w:embedTrueTypeFonts"));
  EXPECT_LT(text.find("<w:embedTrueTypeFonts"), text.find("<w:defaultTabStop "));
  EXPECT_LT(text.find("<w:defaultTabStop "), text.find("<w:evenAndOddHeaders"));
  EXPECT_LT(text.find("<w:evenAndOddHeaders"), text.find("<w:characterSpacingControl "));
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_NE(document.find("w:type=\"even\""), std::string::npos) << document;
}

TEST(WordWriteBack, HeadersTheOldBodyNamedAreDropped) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  doc.GetCurrentSection()->GetOrCreateHeaderFooter(1, 3)->AddParagraph()->AppendText("one");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  Layout::SimpleFlowDocument again;
  again.GetCurrentSection()->GetOrCreateHeaderFooter(1, 3)->AddParagraph()->AppendText("two");
  file.WriteBackFlowDocument(again, nullptr, nullptr, nullptr);
  int headers = 0;
  for (OPC::Part* part : file.GetPackage()->GetParts())
    if (part->GetName().ToStringView().find("header") != std::string_view::npos) ++headers;
  EXPECT_EQ(headers, 1);
}

// A list item that restarts its numbering in a header or a note gets an
// instance of its own that starts its level again, as one in the body does;
// a restart at a given number starts there.
TEST(WordWriteBack, ListRestartsInHeadersAndNotesGetTheirInstances) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::StyleRef<Layout::iListStyle> style = doc.GetStyleManager().CreateListStyle();
  style->GetOrCreateLevel(0).SetOrdered(true);
  style->GetOrCreateLevel(0).SetNumberingStart(1);
  style->GetOrCreateLevel(0).AddFormatPart(0, StringRef("."));
  const Int32 list = doc.GetListManager().CreateList(style)->GetId();
  Layout::DocumentSection* section = doc.GetCurrentSection();
  const auto item = [&](Layout::iContentNode& into, const char* text, bool restart, std::optional<Int32> at) {
    Layout::SimpleParagraph* p = into.AddParagraph();
    p->AppendText(StringRef(text));
    p->AttachToList(list, 0);
    p->GetListItemInfo()->restart = restart;
    p->GetListItemInfo()->restart_at = at;
    return p;
  };
  Layout::SimpleParagraph* body = item(*section, "BodyItem", false, std::nullopt);
  Layout::iContentNode& note = *body->AddFootnote()->GetNoteContent();
  item(note, "NoteItem", true, std::nullopt);
  item(*section->GetOrCreateHeaderFooter(1, 3), "HeadItem", true, 5);
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string numbering = PartText(*file.GetPackage(), "/word/numbering.xml");
  const std::string notes = PartText(*file.GetPackage(), "/word/footnotes.xml");
  std::string header;
  for (OPC::Part* part : file.GetPackage()->GetParts())
    if (part->GetName().ToStringView().find("header") != std::string_view::npos)
      header = PartText(*file.GetPackage(), part->GetName().ToStdString().c_str());
  const auto num_of = [](const std::string& xml, const std::string& text) {
    const size_t at = xml.find(text);
    const size_t p = at == std::string::npos ? std::string::npos : xml.rfind("<w:p>", at);
    const size_t id = p == std::string::npos ? std::string::npos : xml.find("<w:numId w:val=\"", p);
    if (id == std::string::npos || id > at) return std::string();
    const size_t from = id + 16;
    return xml.substr(from, xml.find('"', from) - from);
  };
  const std::string in_body = num_of(PartText(*file.GetPackage(), "/word/document.xml"), "BodyItem");
  const std::string in_note = num_of(notes, "NoteItem");
  const std::string in_header = num_of(header, "HeadItem");
  ASSERT_FALSE(in_body.empty());
  ASSERT_FALSE(in_note.empty()) << notes;
  ASSERT_FALSE(in_header.empty()) << header;
  EXPECT_NE(in_note, in_body);
  EXPECT_NE(in_header, in_body);
  EXPECT_NE(in_header, in_note);
  EXPECT_NE(numbering.find("<w:num w:numId=\"" + in_note + "\"><w:abstractNumId w:val=\""), std::string::npos) << numbering;
  const size_t head_num = numbering.find("<w:num w:numId=\"" + in_header + "\">");
  ASSERT_NE(head_num, std::string::npos) << numbering;
  EXPECT_NE(numbering.find("<w:startOverride w:val=\"5\"/>", head_num), std::string::npos) << numbering;
}

TEST(WordWriteBack, NotesGoToTheirPartsWithSeparators) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  p->AppendText("Text");
  p->AddFootnote()->GetNoteContent()->AddParagraph()->AppendText("A note");
  p->AppendText(" more");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_NE(document.find("Text</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                          "<w:footnoteReference w:id=\"1\"/></w:r><w:r><w:t xml:space=\"preserve\"> more"),
            std::string::npos)
      << document;
  const std::string notes = PartText(*file.GetPackage(), "/word/footnotes.xml");
  EXPECT_NE(notes.find("w:type=\"separator\" w:id=\"-1\""), std::string::npos) << notes;
  EXPECT_NE(notes.find("<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
                       "<w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\">A note"),
            std::string::npos)
      << notes;
  EXPECT_EQ(file.GetPackage()->GetPart(StringRef("/word/endnotes.xml")), nullptr);
  // A document that has no notes any more keeps the part with its
  // separators only.
  Layout::SimpleFlowDocument none;
  none.GetCurrentSection()->AddParagraph()->AppendText("No notes");
  file.WriteBackFlowDocument(none, nullptr, nullptr, nullptr);
  const std::string cleared = PartText(*file.GetPackage(), "/word/footnotes.xml");
  EXPECT_EQ(cleared.find("A note"), std::string::npos) << cleared;
  EXPECT_NE(cleared.find("w:type=\"continuationSeparator\" w:id=\"0\""), std::string::npos) << cleared;
}

// The body node's background and the section node's borders are the page
// background and page borders; white or transparent backgrounds and
// borderless sides write nothing.
TEST(WordWriteBack, BackgroundAndPageBorders) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  struct Case {
    UInt32 background;
    bool written;
  };
  for (const Case c : {Case{0xFF336699u, true}, Case{0xFFFFFFFFu, false}, Case{0x00336699u, false}}) {
    OfficeFileBase file(officetest::StreamOf(source), nullptr);
    Layout::SimpleFlowDocument doc;
    doc.GetBody()->EditBorders().SetBackground(c.background);
    Layout::DocumentSection* s = doc.GetCurrentSection();
    s->AddParagraph()->AppendText("framed");
    // 1 point top and bottom lines 4 points from the text; left and right none.
    for (Int32 side : {1, 3}) s->EditBorders().GetBorder(side).SetThickness(40).SetOffset(180).SetColor(0xFFFF0000u);
    file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
    const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
    EXPECT_EQ(document.find("<w:background w:color=\"336699\"/><w:body>") != std::string::npos, c.written) << document;
    const std::string settings = PartText(*file.GetPackage(), "/word/settings.xml");
    EXPECT_EQ(settings.find("displayBackgroundShape") != std::string::npos, c.written) << settings;
    if (c.written) {
      EXPECT_LT(settings.find("<w:zoom "), settings.find("<w:displayBackgroundShape"));
      EXPECT_LT(settings.find("<w:displayBackgroundShape"), settings.find("<w:proofState "));
    }
    EXPECT_NE(document.find("<w:pgBorders w:offsetFrom=\"text\"><w:top w:val=\"single\" w:color=\"FF0000\" w:sz=\"8\" "
                            "w:space=\"4\"/><w:bottom "),
              std::string::npos)
        << document;
    EXPECT_EQ(document.find("<w:left "), std::string::npos) << document;
    // The schema's order: pgBorders after pgMar, before lnNumType and cols.
    EXPECT_LT(document.find("<w:pgMar "), document.find("<w:pgBorders"));
  }
  // The pages the border shows on and its place behind the text come back.
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  s->AddParagraph()->AppendText("framed");
  s->EditBorders().GetBorder(1).SetThickness(40).SetOffset(-980).SetColor(0xFF0000FFu);
  s->border_area = 1;
  s->border_rule = 2;
  s->border_behind = true;
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_NE(document.find("<w:pgBorders w:offsetFrom=\"page\" w:display=\"notFirstPage\" w:zOrder=\"back\"><w:top "
                          "w:val=\"single\" w:color=\"0000FF\" w:sz=\"8\" w:space=\"24\"/></w:pgBorders>"),
            std::string::npos)
      << document;
}

// A paragraph of a named style names it; the style goes into the styles
// part once, with its properties; a style id the part has is left alone.
TEST(WordWriteBack, NamedParagraphStylesGoToTheStylesPart) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::StyleRef<Layout::iParagraphStyle> quote = doc.GetStyleManager().GetNamedParagraphStyle(StringRef("BoxedQuote"));
  quote->SetKeepWithNext(true);
  Layout::StyleRef<Layout::iParagraphStyle> header = doc.GetStyleManager().GetNamedParagraphStyle(StringRef("Header"));
  header->SetKeepWithNext(true);
  Layout::DocumentSection* s = doc.GetCurrentSection();
  s->AddParagraph(quote)->AppendText("one");
  s->AddParagraph(quote)->AppendText("two");
  s->AddParagraph(header)->AppendText("three");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_NE(document.find("<w:pPr><w:pStyle w:val=\"BoxedQuote\"/><w:keepNext/>"), std::string::npos) << document;
  EXPECT_NE(document.find("<w:pStyle w:val=\"Header\"/>"), std::string::npos) << document;
  const std::string styles = PartText(*file.GetPackage(), "/word/styles.xml");
  const size_t added = styles.find("<w:style w:type=\"paragraph\" w:styleId=\"BoxedQuote\"><w:name w:val=\"BoxedQuote\"/>"
                                   "<w:pPr><w:keepNext/>");
  ASSERT_NE(added, std::string::npos) << styles.substr(styles.size() - 400);
  EXPECT_LT(added, styles.rfind("</w:styles>"));
  EXPECT_EQ(styles.find("w:styleId=\"BoxedQuote\""), styles.rfind("w:styleId=\"BoxedQuote\""));
  EXPECT_EQ(styles.find("w:styleId=\"Header\""), styles.rfind("w:styleId=\"Header\""));
}

// A style's base chain is written base first, each base once, with the
// run and paragraph properties that differ from the base; a base the
// styles part holds already ends the chain.
TEST(WordWriteBack, ParagraphStylesCarryTheirBaseChainAndRunProperties) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::iStyleManager* manager = &doc.GetStyleManager();
  Layout::InheritableParagraphStyle root(manager), middle(manager), leaf(manager), sibling(manager);
  root.SetName(StringRef("ChainRoot"));
  root.SetBold(true).SetFontSize(14);
  root.SetSpaceAfter(6);
  middle.SetName(StringRef("ChainMiddle"));
  middle.AddParent(&root, false, 0);
  middle.SetItalic(true);
  leaf.SetName(StringRef("ChainLeaf"));
  leaf.AddParent(&middle, false, 0);
  leaf.SetFontSize(9).SetUnderline(2);
  leaf.SetKeepWithNext(true);
  sibling.SetName(StringRef("ChainSibling"));
  sibling.AddParent(&middle, false, 0);
  sibling.SetColor(Layout::ColorValue{0xFFC00000u, false});
  OPC::Part& main = *file.GetMainDocumentPart();
  const std::string text = ParagraphStyleDefinitions(doc, *file.GetPackage(), main, leaf, "ChainLeaf");
  const auto at = [&](const char* id) { return text.find(std::string("w:styleId=\"") + id + "\""); };
  ASSERT_NE(at("ChainLeaf"), std::string::npos) << text;
  EXPECT_EQ(text,
            "<w:style w:type=\"paragraph\" w:styleId=\"ChainRoot\"><w:name w:val=\"ChainRoot\"/>"
            "<w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr></w:style>"
            // Against its base only the italic differs: no bold, no size again.
            "<w:style w:type=\"paragraph\" w:styleId=\"ChainMiddle\"><w:name w:val=\"ChainMiddle\"/>"
            "<w:basedOn w:val=\"ChainRoot\"/><w:rPr><w:i/></w:rPr></w:style>"
            "<w:style w:type=\"paragraph\" w:styleId=\"ChainLeaf\"><w:name w:val=\"ChainLeaf\"/>"
            "<w:basedOn w:val=\"ChainMiddle\"/><w:pPr><w:keepNext/></w:pPr>"
            "<w:rPr><w:sz w:val=\"18\"/><w:u w:val=\"single\"/></w:rPr></w:style>");
  // A style the template has writes nothing, its base chain neither.
  Layout::InheritableParagraphStyle heading(manager);
  heading.SetName(StringRef("Heading1"));
  heading.AddParent(&middle, false, 0);
  EXPECT_EQ(ParagraphStyleDefinitions(doc, *file.GetPackage(), main, heading, "Heading1"), "");
  // A base the template has ends the chain there.
  Layout::InheritableParagraphStyle normal(manager), under(manager);
  normal.SetName(StringRef("Normal"));
  under.SetName(StringRef("UnderNormal"));
  under.AddParent(&normal, false, 0);
  under.SetStrikeout(true);
  EXPECT_EQ(ParagraphStyleDefinitions(doc, *file.GetPackage(), main, under, "UnderNormal"),
            "<w:style w:type=\"paragraph\" w:styleId=\"UnderNormal\"><w:name w:val=\"UnderNormal\"/>"
            "<w:basedOn w:val=\"Normal\"/><w:rPr><w:strike/></w:rPr></w:style>");
  // The document's own named style of the base name is the base.
  Layout::StyleRef<Layout::iParagraphStyle> named = doc.GetStyleManager().GetNamedParagraphStyle(StringRef("ChainMiddle"));
  named->SetFontFace(StringRef("Liberation Serif"));
  const std::string over_named = ParagraphStyleDefinitions(doc, *file.GetPackage(), main, sibling, "ChainSibling");
  EXPECT_NE(over_named.find("<w:basedOn w:val=\"ChainMiddle\"/>"), std::string::npos) << over_named;
  EXPECT_NE(over_named.find("<w:color w:val=\"C00000\"/>"), std::string::npos) << over_named;
  EXPECT_LT(over_named.find("w:styleId=\"ChainMiddle\""), over_named.find("w:styleId=\"ChainSibling\""));
  EXPECT_NE(over_named.find("w:ascii=\"Liberation Serif\""), std::string::npos) << over_named;
}

// Tables that follow one another directly are written as one Word table
// over the union of their column edges; a table of unknown widths, or one
// after a paragraph, stays a table of its own.
TEST(WordWriteBack, AdjacentTablesShareOneGrid) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  const auto table = [&](std::initializer_list<double> widths, const char* prefix, bool fixed = true) {
    Layout::SimpleTable* t = s->AddTable();
    Layout::SimpleTableRow* row = t->AddRow();
    int i = 0;
    for (double w : widths) {
      (void)w;
      row->AddCell()->AddParagraph()->AppendText(prefix + std::to_string(++i));
    }
    if (fixed) {
      UInt32 x = 0;
      for (double w : widths) t->SetColumnWidth(x++, Layout::WidthSpec{2, w});
    }
    return t;
  };
  table({100, 100}, "A");
  Layout::SimpleTable* b = table({50, 100, 50}, "B");
  Layout::SimpleBorder red;
  red.SetThickness(20).SetColor(0xFFFF0000u);
  b->TableStyle().SetBorder(1, red);
  s->AddParagraph()->AppendText("between");
  table({100}, "C");
  table({80, 80}, "D", false);
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  const size_t first = document.find("<w:tbl>");
  ASSERT_NE(first, std::string::npos) << document;
  const std::string chain = document.substr(first, document.find("</w:tbl>") - first);
  EXPECT_NE(chain.find("<w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/>"
                       "<w:gridCol w:w=\"1000\"/></w:tblGrid>"),
            std::string::npos)
      << chain;
  // A's two cells span two grid columns each; B's middle cell two.
  EXPECT_NE(chain.find("<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t xml:space=\"preserve\">A1"),
            std::string::npos)
      << chain;
  EXPECT_NE(chain.find("<w:tr><w:tblPrEx><w:tblBorders><w:top w:val=\"single\" w:color=\"FF0000\""), std::string::npos)
      << chain;
  EXPECT_NE(chain.find("<w:tc><w:p><w:r><w:t xml:space=\"preserve\">B1"), std::string::npos) << chain;
  EXPECT_NE(chain.find("<w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t xml:space=\"preserve\">B2"), std::string::npos)
      << chain;
  // C follows a paragraph; D, right after it, has no widths: three tables.
  size_t tables = 0;
  for (size_t at = document.find("<w:tbl>"); at != std::string::npos; at = document.find("<w:tbl>", at + 1)) ++tables;
  EXPECT_EQ(tables, 3u);
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const fs::path out = fs::temp_directory_path() / ("writeback-chain-" + std::to_string(::getpid()) + ".docx");
  file.SavePackageToFile(out.string());
  const std::string report =
      RunCommand("/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); t=d.tables[0]; "
                 "print(len(d.tables), len(t.rows), '|'.join(c.text for c in t.rows[0].cells), "
                 "'|'.join(c.text for c in t.rows[1].cells))\" " + out.string() + " 2>&1");
  if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
  fs::remove(out);
  EXPECT_EQ(report, "3 2 A1|A1|A2|A2 B1|B2|B2|B3\n");
}

// A document read with the linkback on is written back: paragraphs left as
// they were keep their source XML, even what the writer never writes (a
// highlight, a bookmark), a filled paragraph is written anew, and a copy
// made while filling repeats its original without its paragraph id and
// bookmark, and the section keeps the grid, direction and form protection it
// was read with.
// With the linkback off, everything is written anew.
TEST(WordWriteBack, UnchangedParagraphsAreCopiedFromTheirSource) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  const std::string body =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"") + wordkit::kW +
      "\" xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><w:body>"
      "<w:p w14:paraId=\"1A2B3C4D\" w14:textId=\"77777777\"><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
      "<w:bookmarkStart w:id=\"0\" w:name=\"keep\"/><w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr>"
      "<w:t>Kept as it was</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>"
      "<w:p><w:r><w:rPr><w:highlight w:val=\"green\"/></w:rPr><w:t>Dear NAME</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:formProt w:val=\"0\"/><w:textDirection w:val=\"tbRl\"/>"
      "<w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr></w:body></w:document>";
  for (const Int32 mode : {1, 0}) {
    SCOPED_TRACE(mode);
    DocxFile file(officetest::StreamOf(source), nullptr);
    file.GetMainDocumentPart()->SetBytes(body.data(), body.size());
    std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(nullptr, mode);
    Layout::SimpleFlowDocument* doc = converter->GetFlowDoc();
    ASSERT_NE(doc, nullptr);
    auto* section = dynamic_cast<Layout::DocumentSection*>(doc->GetBody()->FirstChild());
    ASSERT_NE(section, nullptr);
    std::vector<Layout::SimpleParagraph*> paragraphs;
    for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e)) paragraphs.push_back(p);
    ASSERT_EQ(paragraphs.size(), 2u);
    // Filling changes the second paragraph's text and repeats the first.
    bool filled = false;
    std::vector<Layout::iContentElement*> work{paragraphs[1]};
    while (!work.empty()) {
      Layout::iContentElement* e = work.back();
      work.pop_back();
      if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e)) {
        run->SetText(StringRef("Dear Ada"));
        filled = true;
      } else if (Layout::iContentNode* n = e->AsContentNode()) {
        for (Layout::iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) work.push_back(c);
      }
    }
    ASSERT_TRUE(filled);
    Layout::iContentElement* copy = paragraphs[0]->CloneInto(*section, 0, 1, Layout::Where(paragraphs[1]), 0);
    ASSERT_NE(copy, nullptr);
    doc->NotifyElementCopied(paragraphs[0], copy);
    if (mode != 0) {
      EXPECT_EQ(converter->GetLinkback().IndexedParent(paragraphs[0]), section);
    }

    file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);
    const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
    const auto count = [&document](const std::string& what) {
      size_t n = 0;
      for (size_t at = document.find(what); at != std::string::npos; at = document.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("Kept as it was"), 2u) << document;
    EXPECT_EQ(count("Dear Ada"), 1u) << document;
    EXPECT_EQ(count("Dear NAME"), 0u) << document;
    EXPECT_EQ(count("w:val=\"green\""), 0u) << document;  // the filled paragraph is new
    EXPECT_EQ(count("w:val=\"yellow\""), mode != 0 ? 2u : 0u) << document;
    EXPECT_EQ(count("w:name=\"keep\""), mode != 0 ? 1u : 0u) << document;  // not in the copy
    EXPECT_EQ(count("1A2B3C4D"), mode != 0 ? 1u : 0u) << document;  // the copy drops it
    // The section keeps what the flow does not hold, in the schema's order.
    const std::string kept = "<w:formProt w:val=\"0\"/><w:textDirection w:val=\"tbRl\"/>"
                             "<w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>";
    EXPECT_EQ(count(kept), mode != 0 ? 1u : 0u) << document;

    if (HavePythonDocx()) {
      const fs::path out = fs::temp_directory_path() / ("linkback-" + std::to_string(::getpid()) + ".docx");
      file.SavePackageToFile(out.string());
      const std::string result = RunCommand(
          "/usr/bin/python3 -c \"import docx,sys; print('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\" " +
          out.string() + " 2>&1");
      fs::remove(out);
      EXPECT_EQ(result, "Kept as it was|Kept as it was|Dear Ada\n");
    }
  }
}

// Each named corpus document, read with the linkback on and written back
// unchanged, gives `report` (a python3-docx command that takes the file)
// what the original gives. Skipped without the corpus or python3-docx.
void ExpectUnchangedRoundTrips(std::initializer_list<const char*> names, const std::string& report) {
  const char* corpus = std::getenv("KYV_OFFICE_CORPUS");
  if (corpus == nullptr || !fs::is_directory(fs::path(corpus) / "docx")) GTEST_SKIP() << "no Office corpus";
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path in = fs::path(corpus) / "docx" / (std::string(name) + ".docx");
    if (!fs::exists(in)) continue;
    DocxFile file(officetest::StreamOf(officetest::ReadFile(in.string())), nullptr);
    std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(nullptr, 1);
    Layout::SimpleFlowDocument* doc = converter->GetFlowDoc();
    ASSERT_NE(doc, nullptr);
    file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);
    const fs::path out = fs::temp_directory_path() / ("linkback-corpus-" + std::to_string(::getpid()) + ".docx");
    file.SavePackageToFile(out.string());
    // Kept for a look in LibreOffice at development time.
    if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK_DIR"))
      fs::copy_file(out, fs::path(keep) / (std::string(name) + ".docx"), fs::copy_options::overwrite_existing);
    const std::string before = RunCommand(report + in.string() + " 2>&1");
    const std::string after = RunCommand(report + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(after, before);
  }
}

// Real documents read with the linkback on and written back unchanged open
// in python3-docx with the same body paragraph texts as the originals (page
// breaks among them, which paragraphs written anew lose).
TEST(WordWriteBack, UnchangedCorpusDocumentsKeepTheirParagraphs) {
  const std::string texts = "/usr/bin/python3 -c \"import docx,sys; print('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\" ";
  ExpectUnchangedRoundTrips({"SampleDoc", "Styles", "heading123", "bookmarks", "drawing", "WithGIF", "Numbering",
                             "sample", "ThreeColHead"}, texts);
}

// Real documents with tables, read with the linkback on and written back
// unchanged, give python3-docx the same tables, row by row and cell by
// cell: the tables are copied, not rebuilt.
TEST(WordWriteBack, UnchangedCorpusDocumentsKeepTheirTables) {
  const std::string cells =
      "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
      "print(len(d.tables), ' / '.join(';'.join('|'.join(c.text for c in r.cells) for r in t.rows) for t in d.tables))\" ";
  ExpectUnchangedRoundTrips({"TestTableColumns", "bug57031", "drawing", "Bug55142", "checkboxes", "tika-3816"}, cells);
}

// Page numbers in a footer written anew stay fields, so that readers
// number their pages, with the run's text (else 1) shown until then; a
// positional tab stays one.
TEST(WordWriteBack, PageNumbersAreWrittenAsFields) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* section = doc.GetCurrentSection();
  section->AddParagraph()->AppendText("One\fTwo");
  Layout::SimpleParagraph* foot = section->GetOrCreateHeaderFooter(2, 3)->AddParagraph();
  foot->AddPositionalTab(3, true, StringRef("."));
  foot->AppendText("Page ");
  foot->AddDynamicTextRun(Layout::PageNum);
  foot->AppendText(" of <all> ");
  foot->AddDynamicTextRun(Layout::TotalNumPages)->SetText(StringRef("9"));
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string footer = PartText(*file.GetPackage(), "/word/footer_wb1.xml");
  EXPECT_NE(footer.find("<w:r><w:ptab w:relativeTo=\"margin\" w:alignment=\"right\" w:leader=\"dot\"/></w:r>"
                        "<w:r><w:t xml:space=\"preserve\">Page </w:t></w:r><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t>"
                        "</w:r></w:fldSimple><w:r><w:t xml:space=\"preserve\"> of &lt;all&gt; </w:t></w:r>"
                        "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>9</w:t></w:r></w:fldSimple></w:p>"),
            std::string::npos)
      << footer;
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const fs::path out = fs::temp_directory_path() / ("writeback-pages-" + std::to_string(::getpid()) + ".docx");
  file.SavePackageToFile(out.string());
  const std::string result = RunCommand(
      "/usr/bin/python3 -c \"import docx,sys; f=docx.Document(sys.argv[1]).sections[0].footer.paragraphs[0]; "
      "print(f._p.xml.count('fldSimple w:instr'))\" " + out.string() + " 2>&1");
  if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
  fs::remove(out);
  EXPECT_EQ(result, "2\n");
}

// A document read with the linkback on from a body of our own.
struct LinkedDocument {
  explicit LinkedDocument(const std::string& body)
      : file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                        "/../OOXML/data/word_tables/grid3x3.docx")),
             nullptr) {
    file.GetMainDocumentPart()->SetBytes(body.data(), body.size());
    converter = file.CreateConverter(nullptr, 1);
    doc = converter->GetFlowDoc();
  }
  // Writes the document back through the linkback; the written body.
  std::string WriteBack() {
    file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);
    return PartText(*file.GetPackage(), "/word/document.xml");
  }
  // The paragraph texts of the saved package as our own reader reads them.
  std::string ReadBack() {
    Filters::MemoryFilter sink(1024, false);
    {
      Filters::FilterWriter out(sink);
      file.SavePackage(out);
      out.Flush();
    }
    const std::string bytes(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
    DocxFile again(officetest::StreamOf(bytes), nullptr);
    std::shared_ptr<FlowConverterBase> reader = again.CreateConverter(nullptr, 0);
    std::string text;
    wordkit::CollectText(reader->GetFlowDoc()->GetBody(), text);
    return text;
  }
  DocxFile file;
  std::shared_ptr<FlowConverterBase> converter;
  Layout::SimpleFlowDocument* doc = nullptr;
};

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first write-back replaces the part that owned the source tree: a
// second one through the same linkback writes everything anew instead of
// copying from the freed tree, and both give documents that read back.
TEST(WordWriteBack, ASecondWriteBackThroughTheSameLinkbackWritesAnew) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr><w:t>Kept as it was</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Dear NAME</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  std::vector<Layout::iContentElement*> work{d.doc->GetBody()};
  while (!work.empty()) {
    Layout::iContentElement* e = work.back();
    work.pop_back();
    if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e); run != nullptr && run->GetText() == StringRef("Dear NAME"))
      run->SetText(StringRef("Dear Ada"));
    else if (Layout::iContentNode* n = e->AsContentNode())
      for (Layout::iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) work.push_back(c);
  }
  const std::string first = d.WriteBack();
  EXPECT_EQ(Occurrences(first, "w:val=\"yellow\""), 1u) << first;
  EXPECT_EQ(Occurrences(first, "w:linePitch=\"312\""), 1u) << first;
  const std::string once = d.ReadBack();
  EXPECT_NE(once.find("Kept as it was|Dear Ada"), std::string::npos) << once;
  const std::string second = d.WriteBack();
  EXPECT_EQ(Occurrences(second, "w:val=\"yellow\""), 0u) << second;
  EXPECT_EQ(Occurrences(second, "w:linePitch=\"312\""), 0u) << second;
  EXPECT_EQ(Occurrences(second, "Kept as it was"), 1u) << second;
  EXPECT_EQ(Occurrences(second, "Dear Ada"), 1u) << second;
  EXPECT_EQ(d.ReadBack(), once);
}

// A copied paragraph declares only the namespaces it uses, and none the
// written root declares: the source uses w14 in one paragraph only.
TEST(WordWriteBack, CopiedParagraphsDeclareOnlyTheNamespacesTheyUse) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr><w:t>Plain</w:t></w:r></w:p>"
      "<w:p w14:paraId=\"0000AAAA\"><w:r><w:rPr><w:highlight w:val=\"green\"/></w:rPr><w:t>Tagged</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  const std::string document = d.WriteBack();
  const size_t plain = document.rfind("<w:p", document.find("Plain"));
  ASSERT_NE(plain, std::string::npos) << document;
  const std::string first = document.substr(plain, document.find("</w:p>", plain) - plain);
  EXPECT_NE(first.find("yellow"), std::string::npos) << first;  // copied
  EXPECT_EQ(first.find("xmlns"), std::string::npos) << first;
  EXPECT_EQ(Occurrences(document, "xmlns:w="), 1u) << document;  // the root's
  EXPECT_EQ(Occurrences(document, "xmlns:w14="), 1u) << document;
  const size_t tagged = document.find("<w:p w14:paraId=\"0000AAAA\"");
  ASSERT_NE(tagged, std::string::npos) << document;
  EXPECT_NE(document.find("xmlns:w14=", tagged), std::string::npos) << document;
  EXPECT_EQ(document.find("xmlns:w14="), document.find("xmlns:w14=", tagged)) << document;
  EXPECT_NE(d.ReadBack().find("Plain|Tagged"), std::string::npos);
}

// A w:tbl of two cells, the first shaded with `fill` (the writer never
// writes cell shading, so the colour shows a copy), the second saying
// `text`; `first` is the first cell's paragraph, tagged and bookmarked.
std::string SourceTable(const std::string& fill, const std::string& first, const std::string& text) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
         "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr w14:paraId=\"0000" + fill.substr(0, 4) + "\"><w:tc><w:tcPr>"
         "<w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + fill +
         "\"/></w:tcPr><w:p w14:paraId=\"1111" + fill.substr(0, 4) + "\"><w:bookmarkStart w:id=\"" + fill.substr(0, 1) +
         "\" w:name=\"b" + fill + "\"/><w:r><w:t>" + first + "</w:t></w:r><w:bookmarkEnd w:id=\"" + fill.substr(0, 1) +
         "\"/></w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" + text +
         "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
}

// Tables read with the linkback on and left as they were are copied from
// their source, with what the writer never writes (cell shading, row and
// paragraph ids, bookmarks); a filled one is written anew around the cells
// left as they were, which are copied, and a copy made
// while filling repeats its original without ids and bookmarks. Tables
// that stood next to one another are copied together when both are left
// as they were, and written anew together (over one grid) when one of them
// is filled. Python-docx reads the same cells back.
TEST(WordWriteBack, UnchangedTablesAreCopiedFromTheirSource) {
  struct Case {
    const char* name;
    bool fill_chain;  // fill the second of the two adjacent tables
  };
  for (const Case& c : {Case{"chain kept", false}, Case{"chain filled", true}}) {
    SCOPED_TRACE(c.name);
    LinkedDocument d(
        "<w:document xmlns:w=\"" + std::string(wordkit::kW) +
        "\" xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><w:body>"
        "<w:p><w:r><w:t>Intro</w:t></w:r></w:p>" + SourceTable("A1A1A1", "Kept", "as it was") +
        "<w:p><w:r><w:t>between</w:t></w:r></w:p>" + SourceTable("B2B2B2", "Filled", "Dear NAME") +
        "<w:p><w:r><w:t>then</w:t></w:r></w:p>" + SourceTable("C3C3C3", "Left", "one") +
        SourceTable("D4D4D4", "Right", "TWO") +
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>");
    ASSERT_NE(d.doc, nullptr);
    auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
    ASSERT_NE(section, nullptr);
    std::vector<Layout::SimpleTable*> tables;
    for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (auto* t = dynamic_cast<Layout::SimpleTable*>(e)) tables.push_back(t);
    ASSERT_EQ(tables.size(), 4u);
    std::vector<Layout::iContentElement*> work{d.doc->GetBody()};
    while (!work.empty()) {
      Layout::iContentElement* e = work.back();
      work.pop_back();
      if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e)) {
        if (run->GetText() == StringRef("Dear NAME")) run->SetText(StringRef("Dear Ada"));
        if (c.fill_chain && run->GetText() == StringRef("TWO")) run->SetText(StringRef("two"));
      } else if (Layout::iContentNode* n = e->AsContentNode()) {
        for (Layout::iContentElement* k = n->FirstChild(); k != nullptr; k = k->GetNextSibling()) work.push_back(k);
      }
    }
    // The first table is repeated before everything.
    Layout::iContentElement* copy = tables[0]->CloneInto(*section, 0, 1, Layout::Where(section->FirstChild()), 0);
    ASSERT_NE(copy, nullptr);
    d.doc->NotifyElementCopied(tables[0], copy);

    const std::string document = d.WriteBack();
    // Copied, the adjacent tables stay two w:tbl; written anew, one.
    EXPECT_EQ(Occurrences(document, "</w:tbl>"), c.fill_chain ? 4u : 5u) << document;
    // Cells written anew end in their paragraph, with no empty one added.
    EXPECT_EQ(Occurrences(document, "<w:p/>"), 0u) << document;
    EXPECT_EQ(Occurrences(document, "w:fill=\"A1A1A1\""), 2u) << document;  // original and copy
    EXPECT_EQ(Occurrences(document, "w:name=\"bA1A1A1\""), 1u) << document;
    EXPECT_EQ(Occurrences(document, "0000A1A1"), 1u) << document;  // the row id, not in the copy
    EXPECT_EQ(Occurrences(document, "1111A1A1"), 1u) << document;  // the paragraph id, not in the copy
    // Filled: the table is written anew, its untouched cell copied with its shading.
    EXPECT_EQ(Occurrences(document, "w:fill=\"B2B2B2\""), 1u) << document;
    EXPECT_EQ(Occurrences(document, "w:name=\"bB2B2B2\""), 1u) << document;
    EXPECT_EQ(Occurrences(document, "Dear NAME"), 0u) << document;
    EXPECT_EQ(Occurrences(document, "Dear Ada"), 1u) << document;
    EXPECT_EQ(Occurrences(document, "w:fill=\"C3C3C3\""), c.fill_chain ? 0u : 1u) << document;
    EXPECT_EQ(Occurrences(document, "w:fill=\"D4D4D4\""), c.fill_chain ? 0u : 1u) << document;
    EXPECT_EQ(Occurrences(document, c.fill_chain ? "TWO" : "two"), 0u) << document;

    if (HavePythonDocx()) {
      const fs::path out = fs::temp_directory_path() / ("linkback-tables-" + std::to_string(::getpid()) + ".docx");
      d.file.SavePackageToFile(out.string());
      const std::string result = RunCommand(
          "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
          "print(' / '.join(';'.join('|'.join(x.text for x in r.cells) for r in t.rows) for t in d.tables))\" " +
          out.string() + " 2>&1");
      if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
      fs::remove(out);
      EXPECT_EQ(result, std::string("Kept|as it was / Kept|as it was / Filled|Dear Ada / ") +
                            (c.fill_chain ? "Left|one;Right|two" : "Left|one / Right|TWO") + "\n");
    }
  }
}

// The record indexes the links of a converted document by key: of two
// links to one bookmark the later wins, a run without a link has none, and
// a removed link is forgotten.
TEST(WordWriteBack, TheLinkbackIndexesLinksByTheirKey) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"here\"/><w:r><w:t>Target</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>"
      "<w:p><w:hyperlink w:anchor=\"here\"><w:r><w:t>first</w:t></w:r></w:hyperlink></w:p>"
      "<w:p><w:hyperlink w:anchor=\"here\"><w:r><w:t>second</w:t></w:r></w:hyperlink><w:r><w:t>plain</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  std::map<std::string, Layout::SimpleTextRun*> runs;
  std::vector<Layout::iContentElement*> work{d.doc->GetBody()};
  while (!work.empty()) {
    Layout::iContentElement* e = work.back();
    work.pop_back();
    if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e)) runs[run->GetText().ToStdString()] = run;
    else if (Layout::iContentNode* n = e->AsContentNode())
      for (Layout::iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) work.push_back(c);
  }
  ASSERT_TRUE(runs.count("first") && runs.count("second") && runs.count("plain"));
  const std::string key = runs["first"]->GetLinkTarget().ToStdString();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(runs["second"]->GetLinkTarget().ToStdString(), key);
  EXPECT_TRUE(runs["plain"]->GetLinkTarget().IsEmpty());
  FlowDocToWord::Linkback& linkback = d.converter->GetLinkback();
  EXPECT_EQ(linkback.LinkedElement(StringRef(key)), runs["second"]);
  EXPECT_EQ(linkback.LinkedElement(StringRef("")), nullptr);
  EXPECT_EQ(linkback.LinkedElement(StringRef("@nothing")), nullptr);
  Layout::iContentNode* holder = runs["second"]->GetParent();
  ASSERT_NE(holder, nullptr);
  holder->RemoveChild(runs["second"]);
  EXPECT_EQ(linkback.LinkedElement(StringRef(key)), nullptr);
}

// A source read under the alternate (purl.oclc.org) URIs is written anew:
// copied, it would bring them into a document written under the usual ones.
TEST(WordWriteBack, ParagraphsOfAnAlternateUriSourceAreWrittenAnew) {
  LinkedDocument d(
      "<w:document xmlns:w=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"><w:body>"
      "<w:p><w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr><w:t>Strict text</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:docGrid w:type=\"lines\" w:linePitch=\"312\"/></w:sectPr>"
      "</w:body></w:document>");
  ASSERT_NE(d.doc, nullptr);
  const std::string document = d.WriteBack();
  EXPECT_EQ(document.find("purl.oclc.org"), std::string::npos) << document;
  EXPECT_EQ(document.find("yellow"), std::string::npos) << document;
  EXPECT_EQ(Occurrences(document, "Strict text"), 1u) << document;
  EXPECT_NE(d.ReadBack().find("Strict text"), std::string::npos);
}

// A copy leaves out a bookmark whose name holds "/>" whole.
TEST(WordWriteBack, ACopyDropsABookmarkWhoseNameHoldsATagEnd) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"a/>b\"/><w:r><w:t>Marked</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  Layout::iContentElement* first = section->FirstChild();
  ASSERT_NE(first, nullptr);
  Layout::iContentElement* copy = first->CloneInto(*section, 0, 1, Layout::Where(first), 0);
  ASSERT_NE(copy, nullptr);
  d.doc->NotifyElementCopied(first, copy);
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, "Marked"), 2u) << document;
  EXPECT_EQ(Occurrences(document, "<w:bookmarkStart "), 1u) << document;
  EXPECT_EQ(Occurrences(document, "b\"/>"), 1u) << document;  // no stray tail in the copy
}

// Every text run below `e`, notes' content and `section`'s headers and
// footers included, that says `from` says `to` instead.
void Fill(Layout::iContentElement* e, const std::string& from, const std::string& to) {
  std::vector<Layout::iContentElement*> work{e};
  if (auto* section = dynamic_cast<Layout::DocumentSection*>(e))
    for (Int32 which = 1; which <= 2; ++which)
      for (Int32 variant = 1; variant <= 3; ++variant)
        if (Layout::DocumentSection* story = section->GetHeaderFooter(which, variant)) work.push_back(story);
  while (!work.empty()) {
    Layout::iContentElement* at = work.back();
    work.pop_back();
    if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(at)) {
      if (run->GetText() == StringRef(from)) run->SetText(StringRef(to));
      continue;
    }
    if (auto* note = dynamic_cast<Layout::SimpleReference*>(at)) work.push_back(note->GetNoteContent());
    if (Layout::iContentNode* n = at->AsContentNode())
      for (Layout::iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) work.push_back(c);
  }
}

// Headers, footers and notes read with the linkback on: one left as it was
// keeps its source (a header its part, with the field and highlight the
// writer never writes; a note its XML, under its new number, with the link
// its part's relationship names), and a filled one is written anew. The
// default stories the reader repeats for first and even pages switch
// neither title pages nor even-page headers on. Python-docx reads it all.
TEST(WordWriteBack, UnchangedHeadersFootersAndNotesKeepTheirSource) {
  constexpr const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string ns = std::string(" xmlns:w=\"") + wordkit::kW + "\" xmlns:r=\"" + kRels + "\"";
  const std::string header =
      "<w:hdr" + ns + "><w:p><w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr><w:t>Head kept</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
      "</w:p></w:hdr>";
  const std::string footer =
      "<w:ftr" + ns + "><w:p><w:r><w:rPr><w:highlight w:val=\"green\"/></w:rPr><w:t>Foot NAME</w:t></w:r></w:p></w:ftr>";
  const std::string notes =
      "<w:footnotes" + ns + "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>"
      "<w:footnote w:id=\"7\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:rPr><w:highlight w:val=\"cyan\"/></w:rPr>"
      "<w:t xml:space=\"preserve\">Note kept </w:t></w:r><w:hyperlink r:id=\"rIdL1\"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p></w:footnote>"
      "<w:footnote w:id=\"9\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:rPr><w:highlight w:val=\"red\"/></w:rPr>"
      "<w:t>Note NAME</w:t></w:r></w:p></w:footnote></w:footnotes>";
  const std::string body = "<w:document" + ns + "><w:body><w:p><w:r><w:t>One</w:t></w:r><w:r><w:footnoteReference w:id=\"7\"/></w:r>"
      "<w:r><w:t xml:space=\"preserve\"> two</w:t></w:r><w:r><w:footnoteReference w:id=\"9\"/></w:r></w:p>"
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>"
      "<w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
  DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                          "/../OOXML/data/word_tables/grid3x3.docx")),
                nullptr);
  OPC::Package& package = *file.GetPackage();
  OPC::Part& main = *file.GetMainDocumentPart();
  main.SetBytes(body.data(), body.size());
  struct Added {
    const char* name;
    const char* content_type;
    const char* type;
    const char* id;
    const std::string* xml;
  };
  const std::string w = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  const std::string types[] = {w + "header+xml", w + "footer+xml", w + "footnotes+xml"};
  for (const Added& a : {Added{"/word/header1.xml", types[0].c_str(), "header", "rIdH1", &header},
                         Added{"/word/footer1.xml", types[1].c_str(), "footer", "rIdF1", &footer},
                         Added{"/word/footnotes.xml", types[2].c_str(), "footnotes", "rIdN1", &notes}}) {
    OPC::Part* part = package.AddPart(StringRef(a.name), StringRef(a.content_type), OPC::Package::kFail);
    part->SetBytes(a.xml->data(), a.xml->size());
    main.GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRels) + "/" + a.type), StringRef(a.id));
  }
  package.GetPart(StringRef("/word/footnotes.xml"))
      ->GetRelationships()
      ->AddRelationship(StringRef("http://example.com/"), StringRef(std::string(kRels) + "/hyperlink"), true,
                        StringRef("rIdL1"));

  std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(nullptr, 1);
  Layout::SimpleFlowDocument* doc = converter->GetFlowDoc();
  ASSERT_NE(doc, nullptr);
  auto* section = dynamic_cast<Layout::DocumentSection*>(doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->GetHeaderFooter(1, 3), nullptr);
  Fill(section, "Foot NAME", "Foot Ada");
  Fill(section, "Note NAME", "Note Ada");
  file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);

  const std::string document = PartText(package, "/word/document.xml");
  EXPECT_NE(document.find("<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"), std::string::npos) << document;
  EXPECT_EQ(Occurrences(document, "<w:headerReference "), 1u) << document;
  EXPECT_EQ(Occurrences(document, "<w:footerReference w:type=\"default\""), 1u) << document;
  EXPECT_EQ(document.find("r:id=\"rIdF1\""), std::string::npos) << document;
  EXPECT_EQ(document.find("titlePg"), std::string::npos) << document;
  EXPECT_EQ(PartText(package, "/word/settings.xml").find("evenAndOddHeaders"), std::string::npos);
  const std::string kept = PartText(package, "/word/header1.xml");
  EXPECT_NE(kept.find("yellow"), std::string::npos) << kept;
  EXPECT_NE(kept.find("fldChar"), std::string::npos) << kept;
  // The filled footer is a new part; the old one goes with its reference.
  EXPECT_EQ(package.GetPart(StringRef("/word/footer1.xml")), nullptr);
  std::string footer_text;
  for (OPC::Part* part : package.GetParts())
    if (part->GetName().ToStringView().find("/word/footer") == 0) footer_text += PartText(package, part->GetName().Data());
  EXPECT_NE(footer_text.find("Foot Ada"), std::string::npos) << footer_text;
  EXPECT_EQ(footer_text.find("green"), std::string::npos) << footer_text;
  const std::string written_notes = PartText(package, "/word/footnotes.xml");
  EXPECT_NE(written_notes.find("<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:rPr><w:highlight w:val=\"cyan\"/>"),
            std::string::npos)
      << written_notes;
  EXPECT_NE(written_notes.find("r:id=\"rIdL1\""), std::string::npos) << written_notes;
  EXPECT_NE(written_notes.find("Note Ada"), std::string::npos) << written_notes;
  EXPECT_EQ(written_notes.find("red"), std::string::npos) << written_notes;
  EXPECT_EQ(Occurrences(written_notes, "w:id=\"-1\""), 1u) << written_notes;
  const OPC::Relationships* note_rels = package.GetPart(StringRef("/word/footnotes.xml"))->GetRelationshipsIfAny();
  ASSERT_NE(note_rels, nullptr);
  EXPECT_EQ(note_rels->GetExternalTarget(OPC::Relationships::Query::ById(StringRef("rIdL1"))).ToStdString(),
            "http://example.com/");

  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("linkback-stories-" + std::to_string(::getpid()) + ".docx");
    file.SavePackageToFile(out.string());
    if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); s=d.sections[0]; "
        "print('|'.join(p.text for p in d.paragraphs), s.header.paragraphs[0].text, s.footer.paragraphs[0].text, "
        "s.different_first_page_header_footer, d.settings.odd_and_even_pages_header_footer)\" " +
        out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "One two Head kept1 Foot Ada False False\n");
  }
}

// Real documents with headers and footers, read with the linkback on and
// written back unchanged, give python3-docx the same stories for every
// section and every page kind shown (first pages with a title page, even
// ones with the even-page switch), the same inherited ones, and the same
// page size and header and footer distances: the parts are kept, not
// rebuilt.
TEST(WordWriteBack, UnchangedCorpusDocumentsKeepTheirHeadersAndFooters) {
  const std::string stories =
      "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
      "t=lambda h: '<prev>' if h.is_linked_to_previous else '/'.join(p.text for p in h.paragraphs); "
      "e=d.settings.odd_and_even_pages_header_footer; "
      "print(';'.join(','.join([t(s.header), t(s.footer)] + "
      "([t(s.first_page_header), t(s.first_page_footer)] if s.different_first_page_header_footer else []) + "
      "([t(s.even_page_header), t(s.even_page_footer)] if e else []) + "
      "[str(s.page_width), str(s.header_distance), str(s.footer_distance)]) for s in d.sections), e)\" ";
  ExpectUnchangedRoundTrips({"headerFooter", "Headers", "headerPic", "FancyFoot", "ThreeColHead", "Bug51170"}, stories);
}

// Links in a paragraph written anew stay links: one to a web address gets
// a relationship of its own, one to a bookmark and a page reference name
// the bookmark they were read with. Python-docx finds the links.
TEST(WordWriteBack, LinksOfAParagraphWrittenAnewStayLinks) {
  constexpr const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string body = std::string("<w:document xmlns:w=\"") + wordkit::kW + "\" xmlns:r=\"" + kRels +
      "\"><w:body><w:p><w:bookmarkStart w:id=\"0\" w:name=\"Target\"/><w:r><w:t>Target here</w:t></w:r>"
      "<w:bookmarkEnd w:id=\"0\"/></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">Dear NAME, see </w:t></w:r><w:hyperlink r:id=\"rIdX\"><w:r><w:t>site</w:t></w:r>"
      "</w:hyperlink><w:r><w:t xml:space=\"preserve\"> and </w:t></w:r><w:hyperlink w:anchor=\"Target\"><w:r><w:t>there</w:t>"
      "</w:r></w:hyperlink><w:r><w:t xml:space=\"preserve\"> on page </w:t></w:r><w:fldSimple w:instr=\" PAGEREF Target \\h \">"
      "<w:r><w:t>4</w:t></w:r></w:fldSimple></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
  DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                          "/../OOXML/data/word_tables/grid3x3.docx")),
                nullptr);
  file.GetMainDocumentPart()->SetBytes(body.data(), body.size());
  file.GetMainDocumentPart()->GetRelationships()->AddRelationship(
      StringRef("http://example.com/page"), StringRef(std::string(kRels) + "/hyperlink"), true, StringRef("rIdX"));
  std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(nullptr, 1);
  Layout::SimpleFlowDocument* doc = converter->GetFlowDoc();
  ASSERT_NE(doc, nullptr);
  Fill(doc->GetBody(), "Dear NAME, see ", "Dear Ada, see ");
  file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_EQ(Occurrences(document, "Dear Ada"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "w:name=\"Target\""), 1u) << document;  // the unchanged paragraph's
  EXPECT_NE(document.find("<w:hyperlink w:anchor=\"Target\"><w:r><w:t xml:space=\"preserve\">there</w:t></w:r></w:hyperlink>"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("PAGEREF Target \\h"), std::string::npos) << document;
  const size_t link = document.find("<w:hyperlink r:id=\"");
  ASSERT_NE(link, std::string::npos) << document;
  const size_t from = link + 19;
  const std::string id = document.substr(from, document.find('"', from) - from);
  EXPECT_EQ(file.GetMainDocumentPart()
                ->GetRelationships()
                ->GetExternalTarget(OPC::Relationships::Query::ById(StringRef(id)))
                .ToStdString(),
            "http://example.com/page");
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("linkback-links-" + std::to_string(::getpid()) + ".docx");
    file.SavePackageToFile(out.string());
    if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; from docx.oxml.ns import qn; d=docx.Document(sys.argv[1]); "
        "p=d.paragraphs[1]._p; r=qn('r:id'); "
        "print([(d.part.rels[h.get(r)].target_ref if h.get(r) else h.get(qn('w:anchor')), "
        "''.join(t.text for t in h.iter(qn('w:t')))) for h in p.findall(qn('w:hyperlink'))])\" " + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "[('http://example.com/page', 'site'), ('Target', 'there')]\n");
  }
}

// A paragraph that ends its section and is left as it was keeps its source,
// with the section's properties written now in its own w:pPr: no empty
// paragraph is added, and the section keeps its page size.
TEST(WordWriteBack, AnUnchangedParagraphEndingItsSectionCarriesItsProperties) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/><w:type w:val=\"continuous\"/>"
      "</w:sectPr></w:pPr><w:r><w:rPr><w:highlight w:val=\"yellow\"/></w:rPr><w:t>First ends here</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Second</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, "<w:p>"), 2u) << document;
  EXPECT_EQ(Occurrences(document, "w:val=\"yellow\""), 1u) << document;
  EXPECT_EQ(Occurrences(document, "<w:sectPr>"), 2u) << document;
  const size_t first = document.find("First ends here");
  const size_t section = document.find("<w:sectPr>");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(section, first) << document;  // in the first paragraph's w:pPr
  EXPECT_NE(document.find("<w:pgSz w:w=\"15840\" w:h=\"12240\"/>", section), std::string::npos) << document;
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("linkback-section-end-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
        "print('|'.join(p.text for p in d.paragraphs), [s.page_width.twips for s in d.sections], d.sections[1].start_type)\" " +
        out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "First ends here|Second [15840, 12240] NEW_PAGE (2)\n");
  }
}

// A filled paragraph keeps the bookmark it was read with, so that the link
// to it still leads there; a bookmark a copied paragraph holds is not
// written twice.
TEST(WordWriteBack, AFilledParagraphKeepsItsBookmark) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"Spot\"/><w:r><w:t>Dear NAME</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>"
      "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"Kept\"/><w:r><w:t>As it was</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>"
      "<w:p><w:hyperlink w:anchor=\"Spot\"><w:r><w:t>back</w:t></w:r></w:hyperlink></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  Fill(d.doc->GetBody(), "Dear NAME", "Dear Ada");
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, "w:name=\"Spot\""), 1u) << document;
  EXPECT_EQ(Occurrences(document, "w:name=\"Kept\""), 1u) << document;
  const size_t filled = document.find("Dear Ada");
  ASSERT_NE(filled, std::string::npos) << document;
  const size_t paragraph = document.rfind("<w:p>", filled);
  EXPECT_NE(document.find("w:name=\"Spot\"", paragraph), std::string::npos) << document;
  EXPECT_LT(document.find("w:name=\"Spot\"", paragraph), filled) << document;
  EXPECT_NE(document.find("<w:hyperlink w:anchor=\"Spot\">"), std::string::npos) << document;
  EXPECT_NE(d.ReadBack().find("Dear Ada|As it was|back"), std::string::npos);
}

// A link in a footer or a note written anew is a relationship of that part.
TEST(WordWriteBack, LinksInFootersAndNotesBelongToTheirParts) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  Layout::SimpleParagraph* p = s->AddParagraph();
  p->AppendText("Body");
  p->AddFootnote()->GetNoteContent()->AddParagraph()->AddHyperLinkTextRun(StringRef("note link"),
                                                                          StringRef("http://example.com/note"));
  s->GetOrCreateHeaderFooter(2, 3)->AddParagraph()->AddHyperLinkTextRun(StringRef("foot link"),
                                                                        StringRef("http://example.com/foot"));
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  OPC::Package& package = *file.GetPackage();
  for (const auto& [prefix, target] : {std::pair<std::string, std::string>{"/word/footer", "http://example.com/foot"},
                                       {"/word/footnotes.xml", "http://example.com/note"}}) {
    SCOPED_TRACE(prefix);
    OPC::Part* part = nullptr;
    for (OPC::Part* candidate : package.GetParts())
      if (candidate->GetName().ToStringView().find(prefix) == 0) part = candidate;
    ASSERT_NE(part, nullptr);
    const std::string xml = PartText(package, part->GetName().Data());
    const size_t link = xml.find("<w:hyperlink r:id=\"");
    ASSERT_NE(link, std::string::npos) << xml;
    const size_t from = link + 19;
    const std::string id = xml.substr(from, xml.find('"', from) - from);
    ASSERT_NE(part->GetRelationshipsIfAny(), nullptr);
    EXPECT_EQ(part->GetRelationshipsIfAny()->GetExternalTarget(OPC::Relationships::Query::ById(StringRef(id))).ToStdString(),
              target);
  }
}

// Every link of a paragraph written anew gets the relationship id of its
// own target, however many the paragraph holds, and no placeholder is left.
TEST(WordWriteBack, ManyLinksInOneParagraphEachGetTheirId) {
  constexpr int kLinks = 20000;
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  for (int i = 0; i < kLinks; ++i) {
    const std::string n = std::to_string(i);
    p->AddHyperLinkTextRun(StringRef(n), StringRef(std::string("http://example.com/").append(n)));
  }
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_EQ(document.find('\x01'), std::string::npos);
  const OPC::Relationships* rels = file.GetMainDocumentPart()->GetRelationshipsIfAny();
  ASSERT_NE(rels, nullptr);
  std::vector<std::string> ids;
  for (size_t at = document.find("<w:hyperlink r:id=\""); at != std::string::npos;
       at = document.find("<w:hyperlink r:id=\"", at + 1)) {
    const size_t from = at + 19;
    ids.push_back(document.substr(from, document.find('"', from) - from));
  }
  ASSERT_EQ(ids.size(), static_cast<size_t>(kLinks));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (int i = 0; i < kLinks; i += 997)
    EXPECT_EQ(rels->GetExternalTarget(OPC::Relationships::Query::ById(StringRef(ids[i]))).ToStdString(),
              "http://example.com/" + std::to_string(i));
}

// Text of an unchanged paragraph that reads like a link's or a header's
// placeholder is copied as it was; the link of the paragraph written anew
// gets its id.
TEST(WordWriteBack, TextLikeAPlaceholderIsNotTakenForOne) {
  constexpr const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string kept = "r:id=\"#ln1\" r:id=\"#wb1\"";
  const std::string body = std::string("<w:document xmlns:w=\"") + wordkit::kW + "\" xmlns:r=\"" + kRels +
      "\"><w:body><w:p><w:r><w:t>" + kept + "</w:t></w:r></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">Dear NAME, see </w:t></w:r><w:hyperlink r:id=\"rIdX\"><w:r><w:t>site</w:t>"
      "</w:r></w:hyperlink></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
  DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                          "/../OOXML/data/word_tables/grid3x3.docx")),
                nullptr);
  file.GetMainDocumentPart()->SetBytes(body.data(), body.size());
  file.GetMainDocumentPart()->GetRelationships()->AddRelationship(
      StringRef("http://example.com/page"), StringRef(std::string(kRels) + "/hyperlink"), true, StringRef("rIdX"));
  std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(nullptr, 1);
  Layout::SimpleFlowDocument* doc = converter->GetFlowDoc();
  ASSERT_NE(doc, nullptr);
  Fill(doc->GetBody(), "Dear NAME, see ", "Dear Ada, see ");
  file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_EQ(Occurrences(document, "<w:t>" + kept + "</w:t>"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "Dear Ada"), 1u) << document;
  const size_t link = document.find("<w:hyperlink r:id=\"");
  ASSERT_NE(link, std::string::npos) << document;
  const size_t from = link + 19;
  const std::string id = document.substr(from, document.find('"', from) - from);
  EXPECT_EQ(file.GetMainDocumentPart()
                ->GetRelationships()
                ->GetExternalTarget(OPC::Relationships::Query::ById(StringRef(id)))
                .ToStdString(),
            "http://example.com/page");
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("placeholder-text-" + std::to_string(::getpid()) + ".docx");
    file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; from docx.oxml.ns import qn; d=docx.Document(sys.argv[1]); "
        "print(d.paragraphs[0].text); h=d.paragraphs[1]._p.find(qn('w:hyperlink')); "
        "print(d.part.rels[h.get(qn('r:id'))].target_ref)\" " + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, kept + "\nhttp://example.com/page\n");
  }
}

// Columns read as sharing the text width equally are written so, with
// their spacing; columns with widths of their own keep them.
// Cell margins are written where a Word reader takes them: the table's
// from its first cell, each cell's sides that differ from that cell's, in
// twips with ties to even and in schema order.
TEST(WordWriteBack, CellMarginsAreStatedAgainstTheFirstCell) {
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* t = doc.GetCurrentSection()->AddTable();
  Layout::SimpleTableRow* row = t->AddRow();
  Layout::SimpleTableCell* cells[4];
  for (auto& c : cells) c = row->AddCell();
  const auto pad = [](Layout::SimpleTableCell* c, Int32 l, Int32 top, Int32 r, Int32 b) {
    c->padding[0] = l, c->padding[1] = top, c->padding[2] = r, c->padding[3] = b;
  };
  pad(cells[0], 216, 216, 216, 216);  // 5.4 points
  pad(cells[1], 216, 0, 216, 0);
  pad(cells[2], 5, 15, 0, 0);  // 0.125 and 0.375 points
  struct Row {
    int cell;
    int reference;  // -1: none
    const char* expected;
  };
  const Row rows[] = {
      {0, -1, "<w:top w:w=\"108\"/><w:left w:w=\"108\"/><w:bottom w:w=\"108\"/><w:right w:w=\"108\"/>"},
      {0, 1, "<w:top w:w=\"108\"/><w:bottom w:w=\"108\"/>"},
      {1, 1, ""},
      {3, -1, ""},  // no padding of its own, none by default
      {2, -1, "<w:top w:w=\"8\"/><w:left w:w=\"2\"/>"},
      // Against a reference every differing side is written, 0 too.
      {2, 0, "<w:top w:w=\"8\"/><w:left w:w=\"2\"/><w:bottom w:w=\"0\"/><w:right w:w=\"0\"/>"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(WriteCellMargins(*t, cells[r.cell], r.reference < 0 ? nullptr : cells[r.reference]), r.expected)
        << r.cell << " against " << r.reference;
  // A cell without padding of its own has the table's.
  Layout::PaddingX4 defaults;
  defaults[0] = 40;
  t->SetDefaultCellPadding(defaults);
  EXPECT_DOUBLE_EQ(GetCellMargin(*t, cells[3], 0), 1.0);
  EXPECT_EQ(WriteCellMargins(*t, cells[3], nullptr), "<w:left w:w=\"20\"/>");
  EXPECT_DOUBLE_EQ(GetCellMargin(*t, nullptr, 0), 1.0);
}

// A table read from Word and written anew keeps its margins: the table's
// go to w:tblCellMar, a cell's own to w:tcMar, and the room the reader made
// for the top border is not stated as margin, so reading the written file
// gives the cells the padding they had.
TEST(WordWriteBack, ATableWrittenAnewKeepsItsCellMargins) {
  LinkedDocument d(wordkit::Body(
      "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"24\" w:space=\"0\" w:color=\"000000\"/>"
      "</w:tblBorders><w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
      "</w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
      "<w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcMar><w:top w:w=\"60\" w:type=\"dxa\"/>"
      "<w:left w:w=\"0\" w:type=\"dxa\"/></w:tcMar></w:tcPr><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl><w:p/>"));
  ASSERT_NE(d.doc, nullptr);
  const auto first_table = [](Layout::SimpleFlowDocument& doc) -> const Layout::SimpleTable* {
    std::vector<const Layout::iContentElement*> todo{doc.GetBody()};
    while (!todo.empty()) {
      const Layout::iContentElement* e = todo.back();
      todo.pop_back();
      if (const auto* t = dynamic_cast<const Layout::SimpleTable*>(e)) return t;
      if (const Layout::iContentNode* n = e->AsContentNode()) {
        const size_t at = todo.size();
        for (const Layout::iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) todo.push_back(c);
        std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(at), todo.end());
      }
    }
    return nullptr;
  };
  const auto paddings = [](const Layout::SimpleTable& t) {
    std::vector<Int32> out;
    for (UInt32 y = 0; y < t.NumRows(); ++y)
      for (UInt32 x = 0; x < t.NumColumns(); ++x) {
        Int32 pad[4];
        Layout::CellPadding(t, t.ValidCell(t.ConstCell(x, y)), pad);
        out.insert(out.end(), pad, pad + 4);
      }
    return out;
  };
  const Layout::SimpleTable* read = first_table(*d.doc);
  ASSERT_NE(read, nullptr);
  const std::vector<Int32> before = paddings(*read);
  // The first row's cells sit below the 3-point border: room the file
  // does not state.
  ASSERT_EQ(before[1], 120);
  EXPECT_DOUBLE_EQ(GetCellMargin(*read, read->ConstCell(0, 0), 1), 0.0);
  EXPECT_DOUBLE_EQ(GetCellMargin(*read, read->ConstCell(1, 0), 1), 3.0);
  d.file.WriteBackFlowDocument(*d.doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*d.file.GetPackage(), "/word/document.xml");
  EXPECT_NE(document.find("<w:tblLayout w:type=\"autofit\"/><w:tblCellMar><w:left w:w=\"100\"/><w:right w:w=\"100\"/>"
                          "</w:tblCellMar></w:tblPr>"),
            std::string::npos)
      << document;
  // After the cell's width, in schema order.
  EXPECT_NE(document.find("<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:tcMar><w:top w:w=\"60\"/>"
                          "<w:left w:w=\"0\"/></w:tcMar></w:tcPr>"),
            std::string::npos)
      << document;
  EXPECT_EQ(Occurrences(document, "<w:tcMar>"), 1u) << document;
  Filters::MemoryFilter sink(1024, false);
  {
    Filters::FilterWriter out(sink);
    d.file.SavePackage(out);
    out.Flush();
  }
  DocxFile again(officetest::StreamOf(std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize())),
                 nullptr);
  std::shared_ptr<FlowConverterBase> reader = again.CreateConverter(nullptr, 0);
  const Layout::SimpleTable* reread = first_table(*reader->GetFlowDoc());
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(paddings(*reread), before);
}

// The grid of a chain of tables has every column edge of each; a zero-width
// column stays a column, shared where tables have one at the same place.
TEST(WordWriteBack, TheChainGridHasEveryTablesEdges) {
  struct Row {
    std::vector<std::vector<Int64>> widths;
    std::vector<Int64> grid;
    std::vector<std::vector<UInt32>> edges;
  };
  const Row rows[] = {
      {{{100, 200}, {150, 150}}, {100, 50, 150}, {{0, 1, 3}, {0, 2, 3}}},
      {{{100}, {150}}, {100, 50}, {{0, 1}, {0, 2}}},
      {{{}, {}}, {}, {{0}, {0}}},
      {{{}, {40, 60}}, {40, 60}, {{0}, {0, 1, 2}}},
      {{{100, 0, 200}, {150, 150}}, {100, 0, 50, 150}, {{0, 1, 2, 4}, {0, 3, 4}}},
      {{{100, 0, 200}, {100, 0, 0, 200}}, {100, 0, 0, 200}, {{0, 1, 2, 4}, {0, 1, 2, 3, 4}}},
      {{{0, 100}, {100}}, {0, 100}, {{0, 1, 2}, {0, 2}}},
      {{{-50, 100}}, {0, 100}, {{0, 1, 2}}},
  };
  for (const Row& r : rows) {
    const TableChainGrid g(r.widths);
    EXPECT_EQ(g.grid, r.grid);
    EXPECT_EQ(g.column_widths, r.widths);
    for (size_t i = 0; i < r.edges.size(); ++i) EXPECT_EQ(g.Edges(i), r.edges[i]) << "table " << i;
  }
  // A long chain merges in a map, not by rescanning every table per column.
  std::vector<std::vector<Int64>> many(20000, std::vector<Int64>(50, 7));
  const TableChainGrid long_chain(many);
  EXPECT_EQ(long_chain.grid, std::vector<Int64>(50, 7));
}

TEST(WordWriteBack, EqualColumnsAreWrittenEqual) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:cols w:num=\"2\" w:space=\"360\"/></w:sectPr></w:pPr>"
      "<w:r><w:t>Two equal</w:t></w:r></w:p><w:p><w:r><w:t>Own widths</w:t></w:r></w:p><w:sectPr>"
      "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:cols w:num=\"2\" w:equalWidth=\"0\"><w:col w:w=\"3000\" w:space=\"400\"/>"
      "<w:col w:w=\"5000\"/></w:cols></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  const std::string document = d.WriteBack();
  EXPECT_NE(document.find("<w:cols w:num=\"2\" w:sep=\"0\" w:space=\"360\"/>"), std::string::npos) << document;
  EXPECT_NE(document.find("<w:col w:w=\"3000\" w:space=\"400\"/><w:col w:w=\"5000\" w:space=\"0\"/>"), std::string::npos)
      << document;
  EXPECT_EQ(document.find("<w:col w:w=\"0\""), std::string::npos) << document;
}

// A background the document shows (w:displayBackgroundShape) is the flow
// body's background; kept, it is copied as it stood; cleared in the flow, it
// is not written back.
TEST(WordWriteBack, AShownBackgroundClearedInTheFlowStaysCleared) {
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "cleared" : "kept");
    DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                            "/../OOXML/data/word_tables/grid3x3.docx")),
                  nullptr);
    const std::string body = wordkit::WordXml(
        "document", "<w:background w:color=\"FFE699\"/><w:body><w:p><w:r><w:t>Shown</w:t></w:r></w:p>"
                    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body>");
    file.GetMainDocumentPart()->SetBytes(body.data(), body.size());
    const std::string settings = wordkit::WordXml("settings", "<w:displayBackgroundShape/>");
    OPC::Part* settings_part = file.GetPackage()->GetPart("/word/settings.xml");
    ASSERT_NE(settings_part, nullptr);
    settings_part->SetBytes(settings.data(), settings.size());
    std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(nullptr, 1);
    Layout::SimpleFlowDocument* doc = converter->GetFlowDoc();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetBody()->GetBorders(), nullptr);
    EXPECT_EQ(doc->GetBody()->GetBorders()->GetBackground(), 0xFFFFE699u);
    if (clear) doc->GetBody()->EditBorders().SetBackground(0);
    file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);
    const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
    EXPECT_EQ(Occurrences(document, "<w:background"), clear ? 0u : 1u) << document;
  }
}

// The background a document was read with is copied as it stood, with
// what the flow does not hold (its theme colour), and readers are told to
// show it; a text style of the line numbers becomes the character style
// "LineNumber" (run properties only), unless the styles part has a style of
// that id already, however its attributes are quoted.
TEST(WordWriteBack, ALinkedBackgroundIsCopiedAndLineNumbersNameTheirStyle) {
  LinkedDocument d(wordkit::WordXml(
      "document", "<w:background w:color=\"C0504D\" w:themeColor=\"accent2\"/><w:body><w:p><w:r><w:t>Coloured</w:t>"
                  "</w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:lnNumType w:countBy=\"5\"/>"
                  "</w:sectPr></w:body>"));
  ASSERT_NE(d.doc, nullptr);
  auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  ASSERT_NE(section->GetOrCreateLineNumbering(), nullptr);
  Layout::StyleRef<Layout::iTextStyle> numbers = d.doc->GetStyleManager().CreateTextStyle();
  numbers->SetFontSize(8);
  numbers->SetItalic(true);
  section->GetOrCreateLineNumbering()->style = numbers;
  const std::string document = d.WriteBack();
  EXPECT_NE(document.find("<w:background w:color=\"C0504D\" w:themeColor=\"accent2\"/><w:body>"), std::string::npos)
      << document;
  EXPECT_EQ(Occurrences(document, "<w:background"), 1u) << document;
  EXPECT_NE(PartText(*d.file.GetPackage(), "/word/settings.xml").find("displayBackgroundShape"), std::string::npos);
  const std::string styles = PartText(*d.file.GetPackage(), "/word/styles.xml");
  const size_t style = styles.find("<w:style w:type=\"character\" w:styleId=\"LineNumber\">");
  ASSERT_NE(style, std::string::npos) << styles.substr(styles.size() - 600);
  const std::string written = styles.substr(style, styles.find("</w:style>", style) - style);
  EXPECT_NE(written.find("<w:i/>"), std::string::npos) << written;
  EXPECT_NE(written.find("<w:sz w:val=\"16\"/>"), std::string::npos) << written;
  EXPECT_EQ(written.find("<w:pPr>"), std::string::npos) << written;
  EXPECT_EQ(Occurrences(styles, "w:styleId=\"LineNumber\""), 1u);
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("background-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
        "print(d.paragraphs[0].text, int(d.styles['LineNumber'].type))\" " + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "Coloured 2\n");  // WD_STYLE_TYPE.CHARACTER
  }

  // A styles part with its own "LineNumber" keeps it alone, whatever the
  // quotes and type of its attributes.
  for (const char* own_style :
       {"<w:style w:type=\"character\" w:styleId=\"LineNumber\"><w:name w:val=\"line number\"/></w:style>",
        "<w:style w:type='character' w:styleId='LineNumber'><w:name w:val='line number'/></w:style>",
        "<w:style w:styleId='LineNumber'><w:name w:val='line number'/></w:style>"}) {
    SCOPED_TRACE(own_style);
    const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
    OfficeFileBase file(officetest::StreamOf(source), nullptr);
    OPC::Part* styles_part = file.GetPackage()->GetPart("/word/styles.xml");
    ASSERT_NE(styles_part, nullptr);
    std::string own = PartText(*file.GetPackage(), "/word/styles.xml");
    own.insert(own.rfind("</w:styles>"), own_style);
    styles_part->SetBytes(own.data(), own.size());
    Layout::SimpleFlowDocument doc;
    doc.GetCurrentSection()->AddParagraph()->AppendText("x");
    doc.GetCurrentSection()->GetOrCreateLineNumbering()->style = doc.GetStyleManager().CreateTextStyle();
    file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
    const std::string kept = PartText(*file.GetPackage(), "/word/styles.xml");
    EXPECT_EQ(Occurrences(kept, "LineNumber"), 1u) << kept.substr(kept.size() - 400);
    // Without a linked source and with no colour of the body's, no background.
    EXPECT_EQ(PartText(*file.GetPackage(), "/word/document.xml").find("<w:background"), std::string::npos);
  }
}

// The linked background is copied only while the page background is as it
// was read: a changed colour is written anew, white (the page's own) not at all.
TEST(WordWriteBack, AChangedOrClearedBackgroundIsNotCopiedFromTheSource) {
  struct Case {
    const char* name;
    bool change;
    UInt32 argb;
    const char* expected;  // the written background, empty for none
  };
  for (const Case& k : {Case{"unchanged", false, 0, "<w:background w:color=\"C0504D\" w:themeColor=\"accent2\"/>"},
                        Case{"changed", true, 0xFF336699u, "<w:background w:color=\"336699\"/>"},
                        Case{"changed to white", true, 0xFFFFFFFFu, ""}}) {
    SCOPED_TRACE(k.name);
    LinkedDocument d(wordkit::WordXml(
        "document", "<w:background w:color=\"C0504D\" w:themeColor=\"accent2\"/><w:body><w:p><w:r><w:t>Page</w:t>"
                    "</w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body>"));
    ASSERT_NE(d.doc, nullptr);
    if (k.change) {
      d.doc->GetBody()->EditBorders().SetBackground(0xFFFFF2CCu);  // touched twice: only the last counts
      d.doc->GetBody()->EditBorders().SetBackground(k.argb);
    }
    const std::string document = d.WriteBack();
    if (*k.expected != 0) {
      EXPECT_NE(document.find(std::string(k.expected) + "<w:body>"), std::string::npos) << document;
      EXPECT_EQ(Occurrences(document, "<w:background"), 1u) << document;
    } else {
      EXPECT_EQ(document.find("<w:background"), std::string::npos) << document;
    }
  }
}

// A centred section followed by one starting on an odd page keeps its
// alignment through reading and writing back.
TEST(WordWriteBack, VerticalAlignmentSurvivesAFollowingPageSection) {
  for (const char* type : {"oddPage", "evenPage", "nextPage", "continuous"}) {
    SCOPED_TRACE(type);
    LinkedDocument d(wordkit::Body(
        "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:vAlign w:val=\"center\"/></w:sectPr></w:pPr>"
        "<w:r><w:t>Centred</w:t></w:r></w:p><w:p><w:r><w:t>Next</w:t></w:r></w:p><w:sectPr><w:type w:val=\"" +
        std::string(type) + "\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
    ASSERT_NE(d.doc, nullptr);
    auto* first = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->vertical_justification, 2);
    const std::string document = d.WriteBack();
    EXPECT_EQ(Occurrences(document, "<w:vAlign w:val=\"center\"/>"), 1u) << document;
  }
}

// Every vertical alignment of a section is written back as it was read
// (a justified one used to come back as the top).
TEST(WordWriteBack, EachVerticalAlignmentIsWrittenBack) {
  for (const char* align : {"center", "bottom", "both"}) {
    SCOPED_TRACE(align);
    LinkedDocument d(wordkit::Body("<w:p><w:r><w:t>Aligned</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" "
                                   "w:h=\"15840\"/><w:vAlign w:val=\"" + std::string(align) + "\"/></w:sectPr>"));
    ASSERT_NE(d.doc, nullptr);
    const std::string document = d.WriteBack();
    EXPECT_EQ(Occurrences(document, "<w:vAlign w:val=\"" + std::string(align) + "\"/>"), 1u) << document;
  }
}

// A table of contents rebuilt from the headings is made when layout
// reaches it; written back, its entries are made then too, and stand in
// place of the cached table.
TEST(WordWriteBack, ARebuiltTableOfContentsIsWrittenWithItsEntries) {
  const std::string field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>TOC \\u \\h</w:instrText></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Old entry</w:t></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  LinkedDocument d(wordkit::Body("<w:p>" + field + "</w:p><w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:r><w:t>Fresh "
                                 "heading</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  // In the flow the table is one dynamic element, filled at layout time.
  auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  const Layout::iContentElement* first = section->FirstChild();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(Layout::IsA(first, Layout::ElementKind::kDynamicContentElement));
  const auto* toc = dynamic_cast<const TOCCallback*>(
      static_cast<const Layout::SimpleDynamicContentElement*>(first)->GetCallback().get());
  ASSERT_NE(toc, nullptr);
  ASSERT_EQ(toc->Entries().size(), 1u);
  EXPECT_EQ(toc->Entries()[0].text, "Fresh heading");
  const std::string document = d.WriteBack();
  EXPECT_EQ(document.find("Old entry"), std::string::npos) << document;
  const size_t entry = document.find("Fresh heading");
  ASSERT_NE(entry, std::string::npos) << document;
  EXPECT_LT(entry, document.rfind("Fresh heading"));  // the entry, then the heading
  EXPECT_LT(document.find("<w:tab/>", entry), document.rfind("Fresh heading"));  // before its page
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("toc-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; print(len(docx.Document(sys.argv[1]).paragraphs))\" " + out.string() +
        " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "2\n");
  }
}

// A rebuilt table of contents written back leads to its headings through
// their bookmarks: a heading's own "_Toc" bookmark is kept and named by its
// entry's page reference and link, whether the heading is copied or
// written anew; a heading without one gets a bookmark made for it.
TEST(WordWriteBack, TableOfContentsEntriesLeadToTheirHeadingsBookmarks) {
  const std::string field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>TOC \\u \\h</w:instrText></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Old entry</w:t></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string kept = "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:bookmarkStart w:id=\"0\" w:name=\"_Toc100\"/>"
                           "<w:r><w:t>Kept heading</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>";
  const std::string body = wordkit::Body("<w:p>" + field + "</w:p>" + kept +
                                         "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:r><w:t>Fresh heading</w:t></w:r></w:p>"
                                         "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>");
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename);
    LinkedDocument d(body);
    ASSERT_NE(d.doc, nullptr);
    if (rename) Fill(d.doc->GetBody(), "Kept heading", "Renamed heading");
    const std::string document = d.WriteBack();
    EXPECT_EQ(Occurrences(document, "w:name=\"_Toc100\""), 1u) << document;
    EXPECT_EQ(Occurrences(document, kept), rename ? 0u : 1u) << document;
    EXPECT_EQ(Occurrences(document, "PAGEREF _Toc100 \\h"), 1u) << document;
    EXPECT_EQ(Occurrences(document, "<w:hyperlink w:anchor=\"_Toc100\">"), 1u) << document;
    // The fresh heading's bookmark, after its properties, and the entry
    // that names it.
    const size_t fresh = document.rfind("Fresh heading");
    const size_t start = document.rfind("<w:p>", fresh);
    ASSERT_NE(start, std::string::npos);
    const std::string heading = document.substr(start, fresh - start);
    const size_t name_at = heading.find("<w:bookmarkStart w:id=\"");
    ASSERT_NE(name_at, std::string::npos) << heading;
    EXPECT_LT(heading.find("</w:pPr>"), name_at) << heading;
    const size_t quote = heading.find("w:name=\"", name_at) + 8;
    const std::string name = heading.substr(quote, heading.find('"', quote) - quote);
    EXPECT_EQ(name.rfind("_Toc", 0), 0u) << name;
    EXPECT_EQ(Occurrences(document, "PAGEREF " + name + " \\h"), 1u) << document;
    EXPECT_EQ(Occurrences(document, "<w:hyperlink w:anchor=\"" + name + "\">"), 1u) << document;
    if (rename) {
      EXPECT_NE(document.find("Renamed heading"), std::string::npos);
    }
    if (HavePythonDocx()) {
      const fs::path out = fs::temp_directory_path() / ("toc-marks-" + std::to_string(::getpid()) + ".docx");
      d.file.SavePackageToFile(out.string());
      const std::string result = RunCommand(
          "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
          "print(len(d.paragraphs), len(d.element.body.xpath('.//w:bookmarkStart')))\" " + out.string() + " 2>&1");
      fs::remove(out);
      EXPECT_EQ(result, "4 2\n");
    }
  }
}

// A heading whose source cannot take the bookmark made for it (an empty
// <w:p/>) is written anew with it: the link to it still finds it.
TEST(WordWriteBack, AMadeBookmarkOfAnEmptySourceParagraphIsWritten) {
  LinkedDocument d(wordkit::Body("<w:p><w:r><w:t>Text</w:t></w:r></w:p><w:p/>"
                                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  std::vector<Layout::SimpleParagraph*> paragraphs;
  for (Layout::iContentElement* e = d.doc->GetBody()->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* section = dynamic_cast<Layout::DocumentSection*>(e))
      for (Layout::iContentElement* c = section->FirstChild(); c != nullptr; c = c->GetNextSibling())
        if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(c)) paragraphs.push_back(p);
  ASSERT_EQ(paragraphs.size(), 2u);
  paragraphs[0]->AddHyperLinkTextRun(" see", "@77");
  paragraphs[1]->AddReferenceTarget(77);
  const std::string document = d.WriteBack();
  const size_t at = document.find("<w:hyperlink w:anchor=\"");
  ASSERT_NE(at, std::string::npos) << document;
  const size_t from = at + 23;
  const std::string anchor = document.substr(from, document.find('"', from) - from);
  EXPECT_EQ(Occurrences(document, "<w:bookmarkStart w:id=\""), 1u) << document;
  EXPECT_EQ(Occurrences(document, "w:name=\"" + anchor + "\""), 1u) << document;
}

// A run-level content control survives its paragraph being written anew:
// copied whole while its content is as it was read; around its new content,
// with its properties, once filled (no longer marked as showing its
// placeholder).
TEST(WordWriteBack, RunLevelContentControlsSurviveARewrittenParagraph) {
  const std::string control =
      "<w:sdt><w:sdtPr><w:alias w:val=\"Name\"/><w:tag w:val=\"name\"/><w:id w:val=\"7\"/><w:showingPlcHdr/></w:sdtPr>"
      "<w:sdtContent><w:r><w:t>NAME</w:t></w:r></w:sdtContent></w:sdt>";
  const std::string body = wordkit::Body("<w:p><w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r>" + control +
                                         "<w:r><w:t>, welcome</w:t></w:r></w:p>"
                                         "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>");
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside);
    LinkedDocument d(body);
    ASSERT_NE(d.doc, nullptr);
    if (inside) Fill(d.doc->GetBody(), "NAME", "Ada");
    else Fill(d.doc->GetBody(), "Dear ", "Hello ");
    const std::string document = d.WriteBack();
    EXPECT_EQ(Occurrences(document, "<w:sdt>"), 1u) << document;
    if (inside) {
      EXPECT_NE(document.find("<w:sdt><w:sdtPr><w:alias w:val=\"Name\"/><w:tag w:val=\"name\"/><w:id w:val=\"7\"/></w:sdtPr>"
                              "<w:sdtContent><w:r><w:t xml:space=\"preserve\">Ada</w:t></w:r></w:sdtContent></w:sdt>"),
                std::string::npos)
          << document;
      EXPECT_NE(d.ReadBack().find("Dear Ada, welcome"), std::string::npos);
    } else {
      EXPECT_EQ(Occurrences(document, control), 1u) << document;
      EXPECT_NE(document.find("Hello "), std::string::npos) << document;
      EXPECT_NE(d.ReadBack().find("Hello NAME, welcome"), std::string::npos);
    }
    if (HavePythonDocx()) {
      const fs::path out = fs::temp_directory_path() / ("run-sdt-" + std::to_string(::getpid()) + ".docx");
      d.file.SavePackageToFile(out.string());
      const std::string result = RunCommand(
          "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); p=d.paragraphs[0]._p; "
          "print(len(p.xpath('./w:sdt')), ''.join(t.text for t in p.xpath('.//w:t')))\" " + out.string() + " 2>&1");
      fs::remove(out);
      EXPECT_EQ(result, inside ? "1 Dear Ada, welcome\n" : "1 Hello NAME, welcome\n");
    }
  }
}

// Fields of a paragraph written anew keep their code: a field left as it
// was is copied byte for byte (a simple field, and a complex field's runs);
// a field whose result was filled is written with its code around the new
// result. A column break stays one.
TEST(WordWriteBack, FieldsOfARewrittenParagraphKeepTheirCode) {
  const std::string simple = "<w:fldSimple w:instr=\" MERGEFIELD City \"><w:r><w:t>CITY</w:t></w:r></w:fldSimple>";
  const std::string begin = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                            "<w:r><w:instrText xml:space=\"preserve\"> MERGEFIELD Name </w:instrText></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string complex = begin + "<w:r><w:t>NAME</w:t></w:r>" + end;
  const std::string body = wordkit::Body("<w:p><w:r><w:t xml:space=\"preserve\">To </w:t></w:r>" + complex +
                                         "<w:r><w:t xml:space=\"preserve\"> in </w:t></w:r>" + simple +
                                         "<w:r><w:t>a</w:t><w:br w:type=\"column\"/><w:t>b</w:t></w:r></w:p>"
                                         "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>");
  for (const bool results : {false, true}) {
    SCOPED_TRACE(results);
    LinkedDocument d(body);
    ASSERT_NE(d.doc, nullptr);
    if (results) {
      Fill(d.doc->GetBody(), "NAME", "Ada");
      Fill(d.doc->GetBody(), "CITY", "Paris");
    } else {
      Fill(d.doc->GetBody(), "To ", "For ");
    }
    const std::string document = d.WriteBack();
    if (results) {
      EXPECT_EQ(Occurrences(document, begin + "<w:r><w:t xml:space=\"preserve\">Ada</w:t></w:r>" + end), 1u) << document;
      EXPECT_EQ(Occurrences(document, "<w:fldSimple w:instr=\" MERGEFIELD City \"><w:r><w:t xml:space=\"preserve\">Paris</w:t>"
                                      "</w:r></w:fldSimple>"),
                1u)
          << document;
    } else {
      EXPECT_EQ(Occurrences(document, complex), 1u) << document;
      EXPECT_EQ(Occurrences(document, simple), 1u) << document;
    }
    EXPECT_EQ(Occurrences(document, "<w:br w:type=\"column\"/>"), 1u) << document;
    if (HavePythonDocx()) {
      const fs::path out = fs::temp_directory_path() / ("run-fields-" + std::to_string(::getpid()) + ".docx");
      d.file.SavePackageToFile(out.string());
      const std::string result = RunCommand(
          "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); p=d.paragraphs[0]._p; "
          "print(len(p.xpath('./w:fldSimple')), len(p.xpath('.//w:fldChar')), ''.join(t.text for t in p.xpath('.//w:t')))\" " +
          out.string() + " 2>&1");
      fs::remove(out);
      EXPECT_EQ(result, results ? "1 3 To Ada in Parisab\n" : "1 3 For NAME in CITYab\n");
    }
  }
}

// A QR code of a rewritten paragraph is its DISPLAYBARCODE field again:
// the one read, copied while it is as it was; one whose text changed, and
// one made in the flow, written anew with their code around their symbol
// as a picture (the result). Read again, each is the same QR code; python3-
// docx finds the fields and their pictures.
TEST(WordWriteBack, QRCodesOfARewrittenParagraphStayBarcodeFields) {
  const std::string field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                            "<w:r><w:instrText xml:space=\"preserve\"> DISPLAYBARCODE \"hello\" QR \\q 3 </w:instrText></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>X</w:t></w:r>"
                            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string body = wordkit::Body("<w:p><w:r><w:t xml:space=\"preserve\">Code </w:t></w:r>" + field +
                                         "</w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>");
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    LinkedDocument d(body);
    ASSERT_NE(d.doc, nullptr);
    Fill(d.doc->GetBody(), "Code ", "Label ");
    auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
    ASSERT_NE(section, nullptr);
    auto* p = dynamic_cast<Layout::SimpleParagraph*>(section->FirstChild());
    ASSERT_NE(p, nullptr);
    auto* read = dynamic_cast<Layout::SimpleImage*>(p->LastChild());
    ASSERT_NE(read, nullptr);
    ASSERT_TRUE(read->HasQRCode());
    const double side = read->GetWidth();
    if (changed) {
      read->SetQRCode(StringRef("world"));
      // One made in the flow, twice the size, in colour.
      Layout::SimpleImage* made = p->AddImage();
      made->SetQRCode(StringRef("say \"hi\""));
      made->SetECCLevel(0);
      made->SetQRForeground(0xFF2040C0u);
      const double made_side = Layout::QRCodeSize(StringRef("say \"hi\""), 0, 4) * 6.0;
      made->SetWidth(made_side);
      made->SetHeight(made_side);
    }
    const std::string document = d.WriteBack();
    if (!changed) {
      EXPECT_EQ(Occurrences(document, field), 1u) << document;
      continue;
    }
    EXPECT_EQ(Occurrences(document, "<w:instrText xml:space=\"preserve\"> DISPLAYBARCODE &quot;world&quot; QR \\q Q \\s 100 "
                                    "</w:instrText>"),
              1u)
        << document;
    EXPECT_EQ(Occurrences(document, "<w:instrText xml:space=\"preserve\"> DISPLAYBARCODE 'say &quot;hi&quot;' QR \\q L \\s 200 "
                                    "\\f 0xC04020 </w:instrText>"),
              1u)
        << document;
    // Each result is its symbol, between the separator and the end.
    const size_t separate = document.find("<w:fldChar w:fldCharType=\"separate\"/>");
    const size_t drawing = document.find("<w:drawing>", separate);
    ASSERT_NE(drawing, std::string::npos) << document;
    EXPECT_LT(drawing, document.find("<w:fldChar w:fldCharType=\"end\"/>", separate));
    EXPECT_EQ(Occurrences(document, "<w:drawing>"), 2u) << document;
    Filters::MemoryFilter sink(1024, false);
    {
      Filters::FilterWriter w(sink);
      d.file.SavePackage(w);
      w.Flush();
    }
    const std::string bytes(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
    DocxFile again(officetest::StreamOf(bytes), nullptr);
    std::shared_ptr<FlowConverterBase> reader = again.CreateConverter(nullptr, 0);
    auto* body_again = dynamic_cast<Layout::DocumentSection*>(reader->GetFlowDoc()->GetBody()->FirstChild());
    ASSERT_NE(body_again, nullptr);
    auto* p_again = dynamic_cast<Layout::SimpleParagraph*>(body_again->FirstChild());
    ASSERT_NE(p_again, nullptr);
    std::vector<const Layout::SimpleImage*> images;
    for (Layout::iContentElement* c = p_again->FirstChild(); c != nullptr; c = c->GetNextSibling())
      if (auto* image = dynamic_cast<Layout::SimpleImage*>(c)) images.push_back(image);
    ASSERT_EQ(images.size(), 2u);  // the results are not read as pictures of their own
    EXPECT_EQ(images[0]->GetQRCodeText(), "world");
    EXPECT_EQ(images[0]->GetWidth(), side);
    EXPECT_EQ(images[1]->GetQRCodeText(), "say \"hi\"");
    EXPECT_EQ(images[1]->GetECCLevel(), 0);
    EXPECT_EQ(images[1]->GetQRForeground(), 0xFF2040C0u);
    if (HavePythonDocx()) {
      const fs::path out = fs::temp_directory_path() / ("barcode-" + std::to_string(::getpid()) + ".docx");
      d.file.SavePackageToFile(out.string());
      const std::string result = RunCommand(
          "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); p=d.paragraphs[0]._p; "
          "print(len(p.xpath('.//w:fldChar')), len(d.inline_shapes), d.paragraphs[0].text)\" " + out.string() + " 2>&1");
      fs::remove(out);
      EXPECT_EQ(result, "6 2 Label \n");
    }
  }
}

// A bookmark inside a field's result is written once when its paragraph
// is written anew: the paragraph names it at its start, and the copied
// field goes without it and its end.
TEST(WordWriteBack, ABookmarkInsideACopiedFieldIsWrittenOnce) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:r><w:t>Dear NAME</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\"> MERGEFIELD Town </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:bookmarkStart w:id=\"3\" w:name=\"Inner\"/>"
      "<w:r><w:t>TOWN</w:t></w:r><w:bookmarkEnd w:id=\"3\"/><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:p><w:hyperlink w:anchor=\"Inner\"><w:r><w:t>to the town</w:t></w:r></w:hyperlink></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  Fill(d.doc->GetBody(), "Dear NAME", "Dear Ada");
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, "w:name=\"Inner\""), 1u) << document;
  EXPECT_EQ(Occurrences(document, "<w:bookmarkEnd w:id=\"3\"/>"), 0u) << document;
  EXPECT_EQ(Occurrences(document, "<w:r><w:t>TOWN</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"), 1u) << document;
  EXPECT_NE(d.ReadBack().find("Dear AdaTOWN|to the town"), std::string::npos);
}

// Tracked changes keep their records in a paragraph written anew: a
// deletion and an insertion left as they were are copied; deleted text
// written anew stays deleted text. Optional hyphens stay elements.
TEST(WordWriteBack, TrackedChangesOfARewrittenParagraphStayChanges) {
  const std::string deletion = "<w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText>gone</w:delText></w:r></w:del>";
  const std::string insertion = "<w:ins w:id=\"2\" w:author=\"A\"><w:r><w:t>new</w:t></w:r></w:ins>";
  LinkedDocument d(wordkit::Body("<w:p><w:r><w:t>Keep NAME</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:softHyphen/>"
                                 "<w:t>x</w:t></w:r>" + deletion + insertion +
                                 "</w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  Fill(d.doc->GetBody(), "Keep NAME", "Keep Ada");
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, deletion), 1u) << document;
  EXPECT_EQ(Occurrences(document, insertion), 1u) << document;
  EXPECT_EQ(Occurrences(document, "<w:softHyphen/>"), 1u) << document;
  EXPECT_EQ(document.find("<w:t>gone"), std::string::npos) << document;
  // The deleted text itself filled: written anew, still deleted.
  LinkedDocument e(wordkit::Body("<w:p><w:r><w:t>Keep</w:t></w:r>" + deletion +
                                 "</w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(e.doc, nullptr);
  Fill(e.doc->GetBody(), "gone", "went");
  Fill(e.doc->GetBody(), "Keep", "Kept");
  const std::string changed = e.WriteBack();
  // The deletion is shown, so it is flow text the fill reaches.
  const size_t at = changed.find("<w:del w:id=\"1\" w:author=\"A\">");
  ASSERT_NE(at, std::string::npos) << changed;
  EXPECT_NE(changed.find("<w:delText xml:space=\"preserve\">went</w:delText></w:r></w:del>", at), std::string::npos)
      << changed;
  EXPECT_EQ(changed.find("<w:t xml:space=\"preserve\">went"), std::string::npos) << changed;
  // The strike that shows it on the page is no property of its runs.
  EXPECT_EQ(changed.find("w:strike"), std::string::npos) << changed;
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("tracked-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; p=docx.Document(sys.argv[1]).paragraphs[0]._p; "
        "print(''.join(t.text for t in p.xpath('.//w:t')), len(p.xpath('./w:del')), len(p.xpath('./w:ins')))\" " +
        out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "Keep Adaaxnew 1 1\n");
  }
}

// Text the flow marks deleted, with no deletion of the document behind it,
// is written as a deletion: its author and date in the record, its text
// deleted text, inside the link it belongs to. python3-docx finds the
// deletion and no longer counts its text as the paragraph's.
// Insertions and moves made in the flow are written as tracked insertions
// and moves with their author and date, not as plain text; a move's origin
// is deleted text.
TEST(WordWriteBack, InsertionsAndMovesMadeInTheFlowAreWrittenTracked) {
  LinkedDocument d(wordkit::Body("<w:p><w:r><w:t>Kept</w:t></w:r></w:p>"
                                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  auto* p = dynamic_cast<Layout::SimpleParagraph*>(section->FirstChild());
  ASSERT_NE(p, nullptr);
  Layout::SimpleTrackChangesManager& changes = d.doc->GetTrackChangesManager();
  const Int64 date = ((45293LL * 86400 + 3 * 3600 + 4 * 60 + 5) * 1000000);
  changes.AddChange(Layout::kChangeInsertion, p->AddTextRun(StringRef(" added")), changes.GetOrAddAuthor(StringRef("Ann")),
                    date);
  changes.AddChange(Layout::kChangeMovedAway, p->AddTextRun(StringRef(" went")), changes.GetOrAddAuthor(StringRef("Bo")), 1);
  changes.AddChange(Layout::kChangeMovedHere, p->AddTextRun(StringRef(" came")), changes.GetOrAddAuthor(StringRef("Bo")), 1);
  const std::string document = d.WriteBack();
  EXPECT_NE(document.find("<w:ins w:id=\""), std::string::npos) << document;
  EXPECT_NE(document.find("w:author=\"Ann\" w:date=\"2024-01-02T03:04:05Z\"><w:r><w:t xml:space=\"preserve\"> added</w:t>"
                          "</w:r></w:ins>"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("w:author=\"Bo\"><w:r><w:delText xml:space=\"preserve\"> went</w:delText></w:r></w:moveFrom>"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("w:author=\"Bo\"><w:r><w:t xml:space=\"preserve\"> came</w:t></w:r></w:moveTo>"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("<w:moveFrom w:id=\""), std::string::npos) << document;
  EXPECT_NE(document.find("<w:moveTo w:id=\""), std::string::npos) << document;
}

TEST(WordWriteBack, DeletionsMadeInTheFlowAreWrittenAsDeletions) {
  LinkedDocument d(wordkit::Body("<w:p><w:r><w:t>Kept</w:t></w:r></w:p>"
                                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  auto* p = dynamic_cast<Layout::SimpleParagraph*>(section->FirstChild());
  ASSERT_NE(p, nullptr);
  Layout::SimpleTrackChangesManager& changes = d.doc->GetTrackChangesManager();
  Layout::SimpleTextRun* gone = p->AddTextRun(StringRef(" gone\tfor good"));
  changes.AddChange(Layout::kChangeDeletion, gone, changes.GetOrAddAuthor(StringRef("Ada & Co")), 1);
  Layout::SimpleTextRun* link = p->AddHyperLinkTextRun(StringRef(" site"), StringRef("https://example.com/"));
  // 2024-01-02 03:04:05 on the formatter's day scale.
  const Int64 date = ((45293LL * 86400 + 3 * 3600 + 4 * 60 + 5) * 1000000);
  changes.AddChange(Layout::kChangeDeletion, link, changes.GetOrAddAuthor(StringRef("Bo")), date);
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, "<w:del w:id=\"900000000\" w:author=\"Ada &amp; Co\"><w:r><w:delText xml:space=\"preserve\"> "
                                  "gone</w:delText></w:r><w:r><w:tab/></w:r><w:r><w:delText xml:space=\"preserve\">for good"
                                  "</w:delText></w:r></w:del>"),
            1u)
      << document;
  const size_t hyperlink = document.find("<w:hyperlink r:id=");
  ASSERT_NE(hyperlink, std::string::npos) << document;
  EXPECT_EQ(document.find("<w:del w:id=\"900000001\" w:author=\"Bo\" w:date=\"2024-01-02T03:04:05Z\"><w:r><w:delText "
                          "xml:space=\"preserve\"> site</w:delText></w:r></w:del></w:hyperlink>"),
            document.find("<w:del w:id=\"900000001\"", hyperlink))
      << document;
  EXPECT_NE(document.find("<w:del w:id=\"900000001\""), std::string::npos) << document;
  EXPECT_EQ(document.find("<w:t xml:space=\"preserve\"> gone"), std::string::npos) << document;
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("flow-deleted-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; q=docx.Document(sys.argv[1]).paragraphs[0]; p=q._p; "
        "print(q.text, len(p.xpath('.//w:del')), ''.join(t.text for t in p.xpath('.//w:delText')))\" " + out.string() +
        " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "Kept 2  gonefor good site\n");
  }
}

// A deletion or insertion holding a link, its text changed, keeps its
// record: the link is the field it was read as inside it (a tracked change
// holds runs only), and deleted text stays deleted text.
TEST(WordWriteBack, ALinkInsideAChangedTrackedChangeKeepsTheChange) {
  const auto change = [](const char* element, const char* text_element, const char* instr_element) {
    return std::string("<w:") + element + " w:id=\"1\" w:author=\"A\"><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:" +
           instr_element + " xml:space=\"preserve\"> HYPERLINK \"http://example.com/\" </w:" + instr_element +
           "></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:" + text_element + ">Lance</w:" + text_element +
           "></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:" + text_element + " xml:space=\"preserve\"> gone</w:" +
           text_element + "></w:r></w:" + element + ">";
  };
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted);
    const char* element = deleted ? "del" : "ins";
    LinkedDocument d(wordkit::Body("<w:p><w:r><w:t xml:space=\"preserve\">Keep </w:t></w:r>" +
                                   change(element, deleted ? "delText" : "t", deleted ? "delInstrText" : "instrText") +
                                   "</w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
    ASSERT_NE(d.doc, nullptr);
    Fill(d.doc->GetBody(), "Lance", "LANCE");
    const std::string document = d.WriteBack();
    const size_t at = document.find(std::string("<w:") + element + " w:id=\"1\" w:author=\"A\">");
    ASSERT_NE(at, std::string::npos) << document;
    const size_t close = document.find(std::string("</w:") + element + ">", at);
    ASSERT_NE(close, std::string::npos) << document;
    const std::string text = deleted ? "delText" : "t";
    const std::string instr = deleted ? "delInstrText" : "instrText";
    EXPECT_LT(document.find("<w:" + text + " xml:space=\"preserve\">LANCE</w:" + text + ">", at), close) << document;
    EXPECT_LT(document.find("<w:" + instr + " xml:space=\"preserve\"> HYPERLINK &quot;http://example.com/&quot; </w:" + instr + ">", at),
              close)
        << document;
    EXPECT_EQ(document.find("<w:hyperlink"), std::string::npos) << document;
    if (deleted) {
      EXPECT_EQ(document.find("<w:t xml:space=\"preserve\">LANCE"), std::string::npos) << document;
      EXPECT_EQ(document.find("w:strike"), std::string::npos) << document;
    }
    EXPECT_EQ(document.find('\x01'), std::string::npos);
  }
}

// A kept table of contents between its "{{TOC}}" and "{{TOC_END}}" markers
// is written as a field whose code is the word TOC and whose result is
// what stands between them: markers between paragraphs begin the field in
// the next paragraph and end it in the last one; markers inside one
// paragraph stand where they are. An end without a beginning writes
// nothing.
TEST(WordWriteBack, TableOfContentsMarkersBecomeATocField) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  s->AddCommentNode(StringRef("{{TOC_END}}"));
  s->AddParagraph()->AppendText("Before");
  s->AddCommentNode(StringRef("{{TOC}}"));
  s->AddParagraph()->AppendText("Entry one");
  s->AddParagraph()->AppendText("Entry two");
  s->AddCommentNode(StringRef("{{TOC_END}}"));
  Layout::SimpleParagraph* inline_toc = s->AddParagraph();
  inline_toc->AppendText("Lead ");
  inline_toc->AddCommentNode(StringRef("{{TOC}}"));
  inline_toc->AppendText("Entry");
  inline_toc->AddCommentNode(StringRef("{{TOC_END}}"));
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  const std::string begin =
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">TOC</w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
  const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  EXPECT_EQ(Occurrences(document, begin), 2u) << document;
  EXPECT_EQ(Occurrences(document, end), 2u) << document;
  EXPECT_NE(document.find(begin + "<w:r><w:t xml:space=\"preserve\">Entry one</w:t></w:r></w:p>"), std::string::npos) << document;
  EXPECT_NE(document.find("Entry two</w:t></w:r>" + end + "</w:p>"), std::string::npos) << document;
  EXPECT_NE(document.find("Lead </w:t></w:r>" + begin + "<w:r><w:t xml:space=\"preserve\">Entry</w:t></w:r>" + end),
            std::string::npos)
      << document;
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("toc-markers-" + std::to_string(::getpid()) + ".docx");
    file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
        "print('|'.join(p.text for p in d.paragraphs), len(d.element.body.xpath('.//w:fldChar')))\" " + out.string() +
        " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "Before|Entry one|Entry two|Lead Entry 6\n");
  }
}

// Each story ends the tables of contents it began: one a header leaves
// open ends in its last paragraph, never in the body, and an end marker of
// the body closes nothing a header began; a body table without its end
// marker ends in the body's last paragraph.
TEST(WordWriteBack, ATableOfContentsEndsInTheStoryThatBeganIt) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  Layout::SimpleParagraph* head = s->GetOrCreateHeaderFooter(1, 3)->AddParagraph();
  head->AddCommentNode(StringRef("{{TOC}}"));
  head->AppendText("Head");
  s->AddParagraph()->AppendText("Before");
  s->AddCommentNode(StringRef("{{TOC_END}}"));
  s->AddCommentNode(StringRef("{{TOC}}"));
  s->AddParagraph()->AppendText("Entry");
  s->AddParagraph()->AppendText("Last");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  const std::string begin = "<w:fldChar w:fldCharType=\"begin\"/>";
  const std::string end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_EQ(Occurrences(document, begin), 1u) << document;
  EXPECT_EQ(Occurrences(document, end), 1u) << document;
  EXPECT_NE(document.find("Last</w:t></w:r>" + end + "</w:p>"), std::string::npos) << document;
  OPC::Part* main = file.GetPackage()->GetPart(StringRef("/word/document.xml"));
  ASSERT_NE(main, nullptr);
  OPC::Part* header = main->GetRelationships()->GetPartByType(OPC::Relationships::Query::ByTypeSuffix(StringRef("/header")));
  ASSERT_NE(header, nullptr);
  const std::string head_xml = PartText(*file.GetPackage(), header->GetName().ToStdString().c_str());
  EXPECT_EQ(Occurrences(head_xml, begin), 1u) << head_xml;
  EXPECT_NE(head_xml.find("Head</w:t></w:r>" + end + "</w:p>"), std::string::npos) << head_xml;
}

// Hidden text, which the conversion leaves out, is kept by a paragraph
// written anew, where it stood.
TEST(WordWriteBack, HiddenTextOfARewrittenParagraphIsKept) {
  const std::string hidden = "<w:r><w:rPr><w:vanish/></w:rPr><w:t>secret</w:t></w:r>";
  LinkedDocument d(wordkit::Body("<w:p><w:r><w:t>Dear NAME</w:t></w:r>" + hidden +
                                 "<w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r></w:p>"
                                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  Fill(d.doc->GetBody(), "Dear NAME", "Dear Ada");
  const std::string document = d.WriteBack();
  const size_t at = document.find(hidden);
  ASSERT_NE(at, std::string::npos) << document;
  EXPECT_LT(document.find("Dear Ada"), at);
  EXPECT_LT(at, document.find("bold"));
  EXPECT_NE(d.ReadBack().find("Dear Adabold"), std::string::npos);
}

// A document with a default header alone shows it on every page: the
// settings get no even-page switch, which would leave even pages blank.
TEST(WordWriteBack, ADefaultHeaderAloneTakesNoEvenPageSwitch) {
  const std::string source = officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_tables/grid3x3.docx");
  OfficeFileBase file(officetest::StreamOf(source), nullptr);
  Layout::SimpleFlowDocument doc;
  Layout::DocumentSection* s = doc.GetCurrentSection();
  s->AddParagraph()->AppendText("x");
  s->GetOrCreateHeaderFooter(1, 3)->AddParagraph()->AppendText("every page");
  file.WriteBackFlowDocument(doc, nullptr, nullptr, nullptr);
  EXPECT_EQ(PartText(*file.GetPackage(), "/word/settings.xml").find("evenAndOddHeaders"), std::string::npos);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_EQ(Occurrences(document, "<w:headerReference w:type=\"default\""), 1u) << document;
  EXPECT_EQ(document.find("w:type=\"even\""), std::string::npos) << document;
}

// The w:p elements of a document part's text, in order.
std::vector<std::string> ParagraphElements(const std::string& xml) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t start = xml.find("<w:p>", at);
    const size_t open = xml.find("<w:p ", at);
    if (open < start) start = open;
    if (start == std::string::npos) break;
    const size_t end = xml.find("</w:p>", start);
    if (end == std::string::npos) break;
    out.push_back(xml.substr(start, end + 6 - start));
    at = end + 6;
  }
  return out;
}

// The update entry point: without an edit the written package reads as the
// source did; an edit of one paragraph's text rewrites that paragraph only,
// every other one keeping its source XML byte for byte. A package that
// cannot be put in place leaves nothing behind and reports it.
TEST(UpdateWordFromFlow, AnEditRewritesOnlyItsParagraph) {
  const std::string source = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_docx/styled.docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto document_of = [](const std::string& path) {
    OfficeFileBase file(officetest::StreamOf(officetest::ReadFile(path)), nullptr);
    return PartText(*file.GetPackage(), "/word/document.xml");
  };
  const std::vector<std::string> before = ParagraphElements(document_of(source));
  ASSERT_GE(before.size(), 3u);

  const std::string same = (dir / "same.docx").string();
  OfficeToPDFResult r = UpdateWordFromFlow(source, same);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ParagraphElements(document_of(same)), before);
  if (HavePythonDocx()) {
    const std::string texts = "/usr/bin/python3 -c \"import docx,sys; print('|'.join(p.text for p in "
                              "docx.Document(sys.argv[1]).paragraphs))\" ";
    EXPECT_EQ(RunCommand(texts + same + " 2>&1"), RunCommand(texts + source + " 2>&1"));
  }

  // The second paragraph's first text run takes a new text.
  const std::string edited = (dir / "edited.docx").string();
  bool changed = false;
  r = UpdateWordFromFlow(source, edited, [&](Layout::SimpleFlowDocument& doc) {
    auto* section = dynamic_cast<Layout::DocumentSection*>(doc.GetBody()->FirstChild());
    if (section == nullptr) return;
    int index = 0;
    for (Layout::iContentElement* e = section->FirstChild(); e != nullptr && !changed; e = e->GetNextSibling()) {
      auto* para = dynamic_cast<Layout::SimpleParagraph*>(e);
      if (para == nullptr || index++ != 1) continue;
      for (Layout::iContentElement* c = para->FirstChild(); c != nullptr && !changed; c = c->GetNextSibling())
        if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(c)) {
          run->SetText(StringRef("Replaced words"));
          changed = true;
        }
    }
  });
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(changed);
  const std::vector<std::string> after = ParagraphElements(document_of(edited));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (i == 1) {
      EXPECT_NE(after[i].find("Replaced words"), std::string::npos) << after[i];
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }

  // Into a folder that does not exist: nothing is written, and it says so.
  const std::string nowhere = (dir / "missing" / "out.docx").string();
  r = UpdateWordFromFlow(source, nowhere);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(fs::exists(nowhere));
  r = UpdateWordFromFlow((dir / "absent.docx").string(), edited);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Unable to open the file " + (dir / "absent.docx").string());
  size_t left = 0;
  for (const auto& entry : fs::directory_iterator(dir)) left += entry.path().string().find(".update-") != std::string::npos;
  EXPECT_EQ(left, 0u);
  fs::remove_all(dir);
}

// A filled cell of a table rewrites that cell's paragraph only: the table
// keeps its source properties and grid, every other cell and paragraph is
// copied byte for byte, and the filled cell keeps its own properties.
TEST(UpdateWordFromFlow, AnEditInATableCellRewritesOnlyItsParagraph) {
  const std::string source = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_docx/table3.docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-cell-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto document_of = [](const std::string& path) {
    OfficeFileBase file(officetest::StreamOf(officetest::ReadFile(path)), nullptr);
    return PartText(*file.GetPackage(), "/word/document.xml");
  };
  const std::string original = document_of(source);
  const std::vector<std::string> before = ParagraphElements(original);
  ASSERT_GE(before.size(), 14u);
  const std::string edited = (dir / "edited.docx").string();
  bool changed = false;
  const OfficeToPDFResult r = UpdateWordFromFlow(source, edited, [&](Layout::SimpleFlowDocument& doc) {
    std::vector<Layout::iContentElement*> work{doc.GetBody()};
    while (!work.empty()) {
      Layout::iContentElement* e = work.back();
      work.pop_back();
      if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e)) {
        if (run->GetText() == StringRef("r1c1")) run->SetText(StringRef("filled")), changed = true;
      } else if (Layout::iContentNode* n = e->AsContentNode()) {
        for (Layout::iContentElement* k = n->FirstChild(); k != nullptr; k = k->GetNextSibling()) work.push_back(k);
      }
    }
  });
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(changed);
  const std::string document = document_of(edited);
  const std::vector<std::string> after = ParagraphElements(document);
  ASSERT_EQ(after.size(), before.size()) << document;
  size_t rewritten = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].find("r1c1") != std::string::npos) {
      EXPECT_NE(after[i].find("filled"), std::string::npos) << after[i];
      ++rewritten;
    } else {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_EQ(rewritten, 1u);
  EXPECT_EQ(Occurrences(document, "<w:tblStyle w:val=\"TableGrid\"/>"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "<w:gridCol w:w=\"2880\"/>"), 3u) << document;
  EXPECT_EQ(Occurrences(document, "<w:tcW w:w=\"2880\" w:type=\"dxa\"/>"), 12u) << document;
  if (HavePythonDocx()) {
    const std::string cells =
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
        "print(' / '.join(';'.join('|'.join(c.text for c in r.cells) for r in t.rows) for t in d.tables))\" ";
    EXPECT_EQ(RunCommand(cells + edited + " 2>&1"),
              "r0c0|r0c1|r0c2;r1c0|filled|r1c2;r2c0|r2c1|r2c2;r3c0|r3c1|r3c2\n");
  }
  fs::remove_all(dir);
}

// A table written anew around its filled cells keeps what its source rows
// and cells said: row heights, cell properties with their change records
// (taken whole, nested properties and all). A row whose source skips grid
// columns is written without its source properties: its skips are cells of
// the flow.
TEST(WordWriteBack, AFilledTableKeepsItsRowsAndCellsProperties) {
  LinkedDocument d(
      "<w:document xmlns:w=\"" + std::string(wordkit::kW) + "\"><w:body>"
      "<w:tbl><w:tblPr><w:tblW w:w=\"4000\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
      "<w:tr><w:trPr><w:trHeight w:val=\"777\" w:hRule=\"exact\"/></w:trPr>"
      "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E1E1E1\"/>"
      "<w:tcPrChange w:id=\"5\" w:author=\"A\"><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/></w:tcPr></w:tcPrChange>"
      "</w:tcPr><w:p><w:r><w:t>NAME</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F2F2\"/>"
      "</w:tcPr><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>kept</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/><w:trHeight w:val=\"555\"/></w:trPr>"
      "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>PLACE</w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl><w:p><w:r><w:t>end</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>");
  ASSERT_NE(d.doc, nullptr);
  std::vector<Layout::iContentElement*> work{d.doc->GetBody()};
  Layout::SimpleTable* table = nullptr;
  while (!work.empty()) {
    Layout::iContentElement* e = work.back();
    work.pop_back();
    if (auto* t = dynamic_cast<Layout::SimpleTable*>(e)) table = t;
    if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e)) {
      if (run->GetText() == StringRef("NAME")) run->SetText(StringRef("Ada"));
      if (run->GetText() == StringRef("PLACE")) run->SetText(StringRef("Paris"));
    } else if (Layout::iContentNode* n = e->AsContentNode()) {
      for (Layout::iContentElement* k = n->FirstChild(); k != nullptr; k = k->GetNextSibling()) work.push_back(k);
    }
  }
  ASSERT_NE(table, nullptr);
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, "<w:tblW w:w=\"4000\" w:type=\"dxa\"/>"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "<w:trHeight w:val=\"777\" w:hRule=\"exact\"/>"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "w:fill=\"E1E1E1\""), 1u) << document;  // the filled cell's own properties
  EXPECT_EQ(Occurrences(document, "<w:tcPrChange w:id=\"5\" w:author=\"A\"><w:tcPr><w:tcW w:w=\"1000\" "
                                  "w:type=\"dxa\"/></w:tcPr></w:tcPrChange></w:tcPr>"),
            1u)
      << document;
  EXPECT_EQ(Occurrences(document, "<w:r><w:rPr><w:b/></w:rPr><w:t>kept</w:t></w:r>"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "w:fill=\"F2F2F2\""), 1u) << document;
  // The row with a skipped grid column: no source row properties, so the
  // skip is written once, as the cell the flow holds.
  EXPECT_EQ(Occurrences(document, "gridBefore"), 0u) << document;
  EXPECT_EQ(Occurrences(document, "Ada"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "Paris"), 1u) << document;
  EXPECT_EQ(Occurrences(document, "NAME"), 0u) << document;
  EXPECT_EQ(d.ReadBack().find("NAME"), std::string::npos);
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("linkback-cells-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
        "print(';'.join('|'.join(c.text for c in r.cells) for r in d.tables[0].rows))\" " + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "Ada|kept;|Paris\n");
  }
}

// A filled table whose cell, row or table settings changed after reading:
// what changed is written anew, never copied from its source, and what was
// left as it was still is. Each source element carries what the writer
// never writes (a w:tcPrChange, the fixed layout, the exact row height), so
// its copy shows.
TEST(WordWriteBack, ChangedTableSettingsAreNotCopiedFromTheSource) {
  struct Case {
    const char* name;
    void (*change)(Layout::SimpleTable& t);
    size_t fixed, first_cell, second_cell, row_height;
    const char* written;  // also in the written table; empty: nothing
  };
  static const Case kCases[] = {
      {"only filled", [](Layout::SimpleTable&) {}, 1, 1, 1, 1, ""},
      {"cell padding",
       [](Layout::SimpleTable& t) {
         for (UInt32 x = 0; x < 2; ++x)
           for (Layout::Fwips& side : t.ConstCell(x, 0)->padding) side = 400;
       },
       // The top less the room the bordered cell's row keeps over its text.
       1, 0, 0, 1, "<w:tcMar><w:top w:w=\"190\"/><w:left w:w=\"200\"/><w:bottom w:w=\"200\"/><w:right w:w=\"200\"/></w:tcMar>"},
      {"cell border",
       [](Layout::SimpleTable& t) { t.ConstCell(1, 0)->EditBorders().GetBorder(3).SetThickness(40); }, 1, 1, 0, 1, ""},
      {"cell text direction", [](Layout::SimpleTable& t) { t.ConstCell(0, 0)->SetTextDirection(3); }, 1, 0, 1, 1, ""},
      {"cell no-wrap", [](Layout::SimpleTable& t) { t.ConstCell(1, 0)->SetNoWrap(true); }, 1, 1, 0, 1, ""},
      {"table indent", [](Layout::SimpleTable& t) { t.TableStyle().SetIndent(36); }, 0, 1, 1, 1,
       "<w:tblInd w:w=\"720\" w:type=\"dxa\"/>"},
      {"table centred", [](Layout::SimpleTable& t) { t.TableStyle().SetHorizontalJustification(2); }, 0, 1, 1, 1,
       "<w:tblW w:w=\"4000\" w:type=\"dxa\"/><w:jc w:val=\"center\"/>"},
      {"table spacing", [](Layout::SimpleTable& t) { t.TableStyle().SetCellSpacing(2); }, 0, 1, 1, 1, ""},
      {"table border",
       [](Layout::SimpleTable& t) {
         Layout::SimpleBorder b;
         b.SetThickness(40);
         t.TableStyle().SetBorder(1, b);
       },
       0, 1, 1, 1, ""},
      {"table cell padding", [](Layout::SimpleTable& t) { t.SetDefaultCellPadding(Layout::PaddingX4(0, 0, 400, 0)); }, 0,
       1, 1, 1, ""},
      {"table width", [](Layout::SimpleTable& t) { t.SetPreferredWidth({2, 150}); }, 0, 1, 1, 1,
       "<w:tblW w:w=\"3000\" w:type=\"dxa\"/>"},
      {"row height and split",
       [](Layout::SimpleTable& t) {
         t.Row(0)->SetHeight(50);
         t.Row(0)->SetRowFlag(Layout::SimpleTableRow::CantSplitRow);
       },
       1, 1, 1, 0, "<w:trPr><w:cantSplit/><w:trHeight w:val=\"1000\" w:hRule=\"exact\"/></w:trPr>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LinkedDocument d(
        "<w:document xmlns:w=\"" + std::string(wordkit::kW) + "\"><w:body>"
        "<w:tbl><w:tblPr><w:tblW w:w=\"4000\" w:type=\"dxa\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr>"
        "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
        "<w:tr><w:trPr><w:trHeight w:val=\"777\" w:hRule=\"exact\"/></w:trPr>"
        "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:tcPrChange w:id=\"5\" w:author=\"A\"><w:tcPr/>"
        "</w:tcPrChange></w:tcPr><w:p><w:r><w:t>NAME</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:tcBorders><w:top w:val=\"single\" w:sz=\"4\"/>"
        "</w:tcBorders><w:tcPrChange w:id=\"6\" w:author=\"A\"><w:tcPr/></w:tcPrChange></w:tcPr><w:p><w:r><w:t>kept</w:t></w:r></w:p></w:tc></w:tr>"
        "</w:tbl><w:p><w:r><w:t>end</w:t></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>");
    ASSERT_NE(d.doc, nullptr);
    Fill(d.doc->GetBody(), "NAME", "Ada");
    Layout::SimpleTable* table = nullptr;
    for (Layout::iContentElement* e = d.doc->GetBody()->FirstChild()->AsContentNode()->FirstChild();
         e != nullptr && table == nullptr; e = e->GetNextSibling())
      table = dynamic_cast<Layout::SimpleTable*>(e);
    ASSERT_NE(table, nullptr);
    c.change(*table);
    const std::string document = d.WriteBack();
    EXPECT_EQ(Occurrences(document, "<w:tblLayout w:type=\"fixed\"/>"), c.fixed) << document;
    EXPECT_EQ(Occurrences(document, "<w:tcPrChange w:id=\"5\""), c.first_cell) << document;
    EXPECT_EQ(Occurrences(document, "<w:tcPrChange w:id=\"6\""), c.second_cell) << document;
    EXPECT_EQ(Occurrences(document, "w:val=\"777\""), c.row_height) << document;
    if (*c.written != '\0') {
      EXPECT_NE(document.find(c.written), std::string::npos) << document;
    }
    EXPECT_EQ(Occurrences(document, "Ada"), 1u) << document;
    EXPECT_EQ(Occurrences(document, "kept"), 1u) << document;
  }
}

// A table with spaced cells: the reader keeps each cell's text clear of its
// borders on all four sides, the writer takes that room off each side
// again, so reading the written file gives the cells the padding they had
// (no margin grows with every save).
TEST(WordWriteBack, ASpacedTableKeepsItsCellMarginsThroughASave) {
  const std::string border = " w:val=\"single\" w:sz=\"24\" w:space=\"0\" w:color=\"000000\"/>";
  std::string body = wordkit::Body(
      "<w:tbl><w:tblPr><w:tblCellSpacing w:w=\"100\" w:type=\"dxa\"/><w:tblBorders><w:top" + border + "<w:left" +
      border + "<w:bottom" + border + "<w:right" + border + "<w:insideH" + border + "<w:insideV" + border +
      "</w:tblBorders><w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
      "</w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
      "<w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr>"
      "<w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc></w:tr>"
      "</w:tbl><w:p/>");
  const auto first_table = [](Layout::SimpleFlowDocument& doc) -> const Layout::SimpleTable* {
    for (const Layout::iContentElement* e = doc.GetBody()->FirstChild()->AsContentNode()->FirstChild(); e != nullptr;
         e = e->GetNextSibling())
      if (const auto* t = dynamic_cast<const Layout::SimpleTable*>(e)) return t;
    return nullptr;
  };
  const auto paddings = [](const Layout::SimpleTable& t) {
    std::vector<Int32> out;
    for (UInt32 y = 0; y < t.NumRows(); ++y)
      for (UInt32 x = 0; x < t.NumColumns(); ++x) {
        Int32 pad[4];
        Layout::CellPadding(t, t.ValidCell(t.ConstCell(x, y)), pad);
        out.insert(out.end(), pad, pad + 4);
      }
    return out;
  };
  std::vector<Int32> first;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    LinkedDocument d(body);
    ASSERT_NE(d.doc, nullptr);
    const Layout::SimpleTable* read = first_table(*d.doc);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->NumRows(), 2u);
    // The file's margins: 5 points left and right, none above or below.
    for (UInt32 y = 0; y < 2; ++y)
      for (UInt32 x = 0; x < 2; ++x) {
        const Layout::SimpleTableCell* cell = read->ConstCell(x, y);
        EXPECT_DOUBLE_EQ(GetCellMargin(*read, cell, 0), 5.0) << x << "," << y;
        EXPECT_DOUBLE_EQ(GetCellMargin(*read, cell, 1), 0.0) << x << "," << y;
        EXPECT_DOUBLE_EQ(GetCellMargin(*read, cell, 2), 5.0) << x << "," << y;
        EXPECT_DOUBLE_EQ(GetCellMargin(*read, cell, 3), 0.0) << x << "," << y;
      }
    if (round == 0) first = paddings(*read);
    EXPECT_EQ(paddings(*read), first);
    d.file.WriteBackFlowDocument(*d.doc, nullptr, nullptr, nullptr);
    body = PartText(*d.file.GetPackage(), "/word/document.xml");
  }
}

// A paragraph written anew keeps the formatting of its runs: each run whose
// properties differ from its paragraph's gets them in its own w:rPr, and
// runs formatted as the paragraph stay plain. Its own settings left as they
// were, it keeps its source properties (numbering among them).
TEST(WordWriteBack, RunsOfAParagraphWrittenAnewKeepTheirFormatting) {
  const std::string properties =
      "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"7\"/></w:numPr>"
      "<w:spacing w:after=\"240\" w:line=\"360\" w:lineRule=\"auto\"/><w:jc w:val=\"center\"/></w:pPr>";
  LinkedDocument d(
      "<w:document xmlns:w=\"" + std::string(wordkit::kW) + "\"><w:body>"
      "<w:p>" + properties + "<w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r><w:r><w:rPr><w:b/><w:color w:val=\"C00000\"/>"
      "<w:sz w:val=\"32\"/></w:rPr><w:t>NAME</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">, "
      "welcome</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>");
  ASSERT_NE(d.doc, nullptr);
  bool filled = false;
  std::vector<Layout::iContentElement*> work{d.doc->GetBody()};
  while (!work.empty()) {
    Layout::iContentElement* e = work.back();
    work.pop_back();
    if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(e)) {
      if (run->GetText() == StringRef("NAME")) run->SetText(StringRef("Ada")), filled = true;
    } else if (Layout::iContentNode* n = e->AsContentNode()) {
      for (Layout::iContentElement* k = n->FirstChild(); k != nullptr; k = k->GetNextSibling()) work.push_back(k);
    }
  }
  ASSERT_TRUE(filled);
  const std::string document = d.WriteBack();
  EXPECT_EQ(Occurrences(document, "<w:p>" + properties + "<w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r>"), 1u)
      << document;
  EXPECT_EQ(Occurrences(document, "<w:b/><w:color w:val=\"C00000\"/><w:sz w:val=\"32\"/></w:rPr><w:t xml:space=\"preserve\">Ada<"),
            1u)
      << document;
  EXPECT_EQ(Occurrences(document, "<w:i/></w:rPr><w:t xml:space=\"preserve\">, welcome<"), 1u) << document;
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("linkback-runs-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; p=docx.Document(sys.argv[1]).paragraphs[0]; "
        "print(';'.join('%s/%s/%s' % (r.text, r.bold, r.italic) for r in p.runs))\" " + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "Dear /None/None;Ada/True/None;, welcome/None/True\n");
  }
}

// Every committed Word fixture goes through the update entry point without
// an edit and opens in python3-docx with the same paragraph texts and the
// same table cells as its source (sections ending in their own empty
// paragraph among them). A document without a body is refused with a
// message. A rebuilt table of contents keeps its texts in another form: it
// has its page numbers once a reader lays the document out.
TEST(UpdateWordFromFlow, EveryWordFixtureRoundTrips) {
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const fs::path fixtures = fs::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "word_docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-all-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string report =
      "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
      "print('|'.join(p.text for p in d.paragraphs)); "
      "print(' / '.join(';'.join('|'.join(c.text for c in r.cells) for r in t.rows) for t in d.tables))\" ";
  size_t tried = 0;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".docx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string out = (dir / entry.path().filename()).string();
    const OfficeToPDFResult r = UpdateWordFromFlow(entry.path().string(), out);
    const std::string name = entry.path().filename().string();
    if (name == "nobody.docx") {
      EXPECT_FALSE(r.ok);
      EXPECT_FALSE(r.error.empty());
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    // Kept for a look in LibreOffice at development time.
    if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK_DIR"))
      fs::copy_file(out, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    if (name == "references.docx") continue;
    EXPECT_EQ(RunCommand(report + out + " 2>&1"), RunCommand(report + entry.path().string() + " 2>&1"));
    ++tried;
  }
  EXPECT_GE(tried, 10u);
  fs::remove_all(dir);
}

// Every committed Word fixture with every body paragraph written anew (an
// empty run added to each): the texts python3-docx reads are the source's,
// with the fields, content controls and drawings of those paragraphs.
TEST(UpdateWordFromFlow, EveryWordFixtureRoundTripsWithItsParagraphsWrittenAnew) {
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const fs::path fixtures = fs::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "word_docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-rewritten-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string report =
      "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
      "print('|'.join(''.join(t.text or '' for t in p._p.xpath('.//w:t')) for p in d.paragraphs)); "
      "print(len(d.element.body.xpath('.//w:sdt')), len(d.element.body.xpath('.//w:fldSimple|.//w:fldChar')), "
      "len(d.inline_shapes))\" ";
  size_t tried = 0;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".docx" || name == "nobody.docx" || name == "references.docx") continue;
    SCOPED_TRACE(name);
    const std::string out = (dir / entry.path().filename()).string();
    const OfficeToPDFResult r = UpdateWordFromFlow(entry.path().string(), out, [](Layout::SimpleFlowDocument& doc) {
      for (Layout::iContentElement* s = doc.GetBody()->FirstChild(); s != nullptr; s = s->GetNextSibling())
        if (Layout::iContentNode* section = s->AsContentNode())
          for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
            if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e); p != nullptr && p->HasChildren())
              p->AddTextRun(StringRef(""));
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(RunCommand(report + out + " 2>&1"), RunCommand(report + entry.path().string() + " 2>&1"));
    ++tried;
  }
  EXPECT_GE(tried, 10u);
  fs::remove_all(dir);
}

// Real documents with every top-level paragraph written anew (an empty run
// added to each) keep their text, fields and content controls for
// python3-docx. Skipped without the corpus.
TEST(UpdateWordFromFlow, CorpusDocumentsKeepTheirTextWithParagraphsWrittenAnew) {
  const char* corpus = std::getenv("KYV_OFFICE_CORPUS");
  if (corpus == nullptr || !fs::is_directory(fs::path(corpus) / "docx")) GTEST_SKIP() << "no Office corpus";
  if (!HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed";
  const fs::path dir = fs::temp_directory_path() / ("update-word-corpus-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string report =
      "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
      "print('|'.join(''.join(t.text or '' for t in p._p.xpath('.//w:t')) for p in d.paragraphs)); "
      "print(len(d.element.body.xpath('.//w:sdt')), len(d.element.body.xpath('.//w:fldSimple|.//w:fldChar')), "
      "len(d.inline_shapes))\" ";
  // KYV_ALL_CORPUS set: every corpus document, those that cannot be
  // opened (damaged, encrypted) passed over.
  std::vector<std::string> names;
  const bool all = std::getenv("KYV_ALL_CORPUS") != nullptr;
  if (all) {
    for (const auto& entry : fs::directory_iterator(fs::path(corpus) / "docx"))
      if (entry.path().extension() == ".docx") names.push_back(entry.path().stem().string());
  } else {
    names = {"SampleDoc", "Styles",   "heading123", "bookmarks", "Numbering", "sample",
             "ThreeColHead", "checkboxes", "delins", "58067", "Tika-792", "drawing"};
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path in = fs::path(corpus) / "docx" / (name + ".docx");
    if (!fs::exists(in)) continue;
    const std::string out = (dir / (name + ".docx")).string();
    const OfficeToPDFResult r = UpdateWordFromFlow(in.string(), out, [](Layout::SimpleFlowDocument& doc) {
      for (Layout::iContentElement* s = doc.GetBody()->FirstChild(); s != nullptr; s = s->GetNextSibling())
        if (Layout::iContentNode* section = s->AsContentNode())
          for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
            if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e); p != nullptr && p->HasChildren())
              p->AddTextRun(StringRef(""));
    });
    if (!r.ok) {
      if (!all) ADD_FAILURE() << r.error;
      continue;
    }
    // Kept for a look in LibreOffice at development time.
    if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK_DIR"))
      fs::copy_file(out, fs::path(keep) / (name + ".docx"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(RunCommand(report + out + " 2>&1"), RunCommand(report + in.string() + " 2>&1"));
  }
  fs::remove_all(dir);
}

// A block-level content control whose paragraphs are left as they were is
// copied whole, with its properties; once one of its paragraphs is filled,
// it stands around its paragraphs with its properties, the filled one
// written anew and the others copied; once one is removed, its paragraphs
// go one by one.
TEST(WordWriteBack, ContentControlsLeftAsTheyWereAreCopiedWhole) {
  const std::string body =
      "<w:document xmlns:w=\"" + std::string(wordkit::kW) + "\"><w:body>"
      "<w:sdt><w:sdtPr><w:alias w:val=\"Address\"/><w:tag w:val=\"addr\"/><w:id w:val=\"42\"/></w:sdtPr>"
      "<w:sdtContent><w:p><w:r><w:t>Street NAME</w:t></w:r></w:p><w:p><w:r><w:t>Town</w:t></w:r></w:p></w:sdtContent>"
      "</w:sdt><w:p><w:r><w:t>after</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
  enum class Edit { kNone, kFill, kRemove };
  for (const Edit edit : {Edit::kNone, Edit::kFill, Edit::kRemove}) {
    SCOPED_TRACE(static_cast<int>(edit));
    LinkedDocument d(body);
    ASSERT_NE(d.doc, nullptr);
    auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
    ASSERT_NE(section, nullptr);
    std::vector<Layout::SimpleParagraph*> paragraphs;
    for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e)) paragraphs.push_back(p);
    ASSERT_EQ(paragraphs.size(), 3u);
    if (edit == Edit::kFill) {
      for (Layout::iContentElement* c = paragraphs[0]->FirstChild(); c != nullptr; c = c->GetNextSibling())
        if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(c)) run->SetText(StringRef("Street Main"));
    } else if (edit == Edit::kRemove) {
      section->RemoveChild(paragraphs[1]);
    }
    const std::string document = d.WriteBack();
    const bool kept = edit != Edit::kRemove;
    EXPECT_EQ(Occurrences(document, "<w:sdt>"), kept ? 1u : 0u) << document;
    EXPECT_EQ(Occurrences(document, "<w:tag w:val=\"addr\"/>"), kept ? 1u : 0u) << document;
    if (edit == Edit::kFill) {
      EXPECT_NE(document.find("<w:sdtContent><w:p>"), std::string::npos) << document;
      EXPECT_NE(document.find("<w:p><w:r><w:t>Town</w:t></w:r></w:p></w:sdtContent></w:sdt>"), std::string::npos) << document;
    }
    EXPECT_EQ(Occurrences(document, "<w:p><w:r><w:t>Street NAME</w:t></w:r></w:p>"), edit == Edit::kFill ? 0u : 1u)
        << document;
    EXPECT_EQ(Occurrences(document, "Street Main"), edit == Edit::kFill ? 1u : 0u) << document;
    EXPECT_EQ(Occurrences(document, "<w:p><w:r><w:t>Town</w:t></w:r></w:p>"), edit == Edit::kRemove ? 0u : 1u) << document;
    EXPECT_EQ(Occurrences(document, ">after<"), 1u) << document;
  }
}

// ---- Numbering of list paragraphs written anew ----

// Levels are written from the flow level: "%1." and "%1.%2)" from their
// parts, bullets with their literal, a restart only below the level above.
TEST(WordWriteBackNumbering, LevelsSayWhatTheFlowLevelSays) {
  Layout::SimpleFlowDocument doc;
  Layout::SimpleListStyleLevel first(0);
  first.SetOrdered(true);
  first.AddFormatPart(0, StringRef("."));
  EXPECT_EQ(WriteNumberingLevel(doc, first, 0),
            "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:suff w:val=\"tab\"/>"
            "<w:lvlText w:val=\"%1.\"/></w:lvl>");
  Layout::SimpleListStyleLevel second(1);
  second.SetOrdered(true);
  second.SetNumberFormat(4);
  second.SetNumberingStart(3);
  second.AddFormatPart(0, StringRef("."));
  second.AddFormatPart(1, StringRef(")"));
  second.SetRestartLevel(0);  // the level above: no lvlRestart
  second.SetSeparator(StringRef(" "));
  second.SetJustification(3);
  EXPECT_EQ(WriteNumberingLevel(doc, second, 1),
            "<w:lvl w:ilvl=\"1\"><w:start w:val=\"3\"/><w:numFmt w:val=\"lowerLetter\"/><w:suff w:val=\"space\"/>"
            "<w:lvlText w:val=\"%1.%2)\"/><w:lvlJc w:val=\"center\"/></w:lvl>");
  Layout::SimpleListStyleLevel third(2);
  third.SetOrdered(true);
  third.SetRestartLevel(0);
  third.SetSeparator(StringRef(""));
  third.AddFormatPart(2, StringRef(""));
  const std::string restarted = WriteNumberingLevel(doc, third, 2);
  EXPECT_NE(restarted.find("<w:lvlRestart w:val=\"1\"/>"), std::string::npos) << restarted;
  EXPECT_NE(restarted.find("<w:suff w:val=\"nothing\"/><w:lvlText w:val=\"%3\"/>"), std::string::npos) << restarted;
  Layout::SimpleListStyleLevel bullet(0);
  bullet.AddFormatPart(-1, StringRef("\xE2\x97\xA6"));
  const std::string bullets = WriteNumberingLevel(doc, bullet, 0);
  EXPECT_NE(bullets.find("<w:numFmt w:val=\"bullet\"/>"), std::string::npos) << bullets;
  EXPECT_NE(bullets.find("<w:lvlText w:val=\"\xE2\x97\xA6\"/>"), std::string::npos) << bullets;
  // An ordered level without parts shows its own number.
  Layout::SimpleListStyleLevel bare(2);
  bare.SetOrdered(true);
  const std::string numbered = WriteNumberingLevel(doc, bare, 2);
  EXPECT_NE(numbered.find("<w:lvlText w:val=\"%3.\"/>"), std::string::npos) << numbered;
  // The reader's chineseCountingThousand comes back as itself.
  EXPECT_EQ(ToWordNumberFormat(9), "chineseCountingThousand");
  EXPECT_EQ(ToWordNumberFormat(16), "arabicAbjad");
  EXPECT_EQ(ToWordNumberFormat(42), "");
  Layout::SimpleListStyleLevel unknown(0);
  unknown.SetOrdered(true);
  unknown.SetNumberFormat(42);
  EXPECT_NE(WriteNumberingLevel(doc, unknown, 0).find("<w:numFmt w:val=\"decimal\"/>"), std::string::npos);
}

// Definitions go where the schema puts them: abstract ones before every
// instance, instances before the clean-up list; a root that binds another
// prefix has each addition declare its own.
TEST(WordWriteBackNumbering, DefinitionsGoInTheSchemasOrder) {
  const std::string a = "<w:abstractNum w:abstractNumId=\"9\"></w:abstractNum>";
  const std::string n = "<w:num w:numId=\"10\"><w:abstractNumId w:val=\"9\"/></w:num>";
  const std::string w = std::string(" xmlns:w=\"") + wordkit::kW + "\"";
  EXPECT_EQ(AddNumberingDefinitions("<?xml version=\"1.0\"?><w:numbering" + w +
                                        "><!-- x --><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"/></w:abstractNum>"
                                        "<w:num w:numId=\"1\"/><w:numIdMacAtCleanup w:val=\"1\"/></w:numbering>",
                                    a, n),
            "<?xml version=\"1.0\"?><w:numbering" + w +
                "><!-- x --><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"/></w:abstractNum>" + a +
                "<w:num w:numId=\"1\"/>" + n + "<w:numIdMacAtCleanup w:val=\"1\"/></w:numbering>");
  // An empty root holds nothing to keep: the part is made anew.
  EXPECT_NE(AddNumberingDefinitions("<x:numbering xmlns:x=\"" + std::string(wordkit::kW) + "\"/>", a, n).find("<w:numbering"),
            std::string::npos);
  const std::string other = AddNumberingDefinitions("<x:numbering xmlns:x=\"" + std::string(wordkit::kW) + "\"></x:numbering>", a, n);
  EXPECT_EQ(other, "<x:numbering xmlns:x=\"" + std::string(wordkit::kW) + "\"><w:abstractNum" + w +
                       " w:abstractNumId=\"9\"></w:abstractNum><w:num" + w +
                       " w:numId=\"10\"><w:abstractNumId w:val=\"9\"/></w:num></x:numbering>");
  const std::string made = AddNumberingDefinitions("", a, n);
  EXPECT_NE(made.find("<w:numbering" + w + ">" + a + n + "</w:numbering>"), std::string::npos) << made;
}

// New ids follow the largest the part holds, whatever their order; a part
// whose ids reach the int range's end, or whose children cannot be told
// apart, is left alone and the new list goes without numbering.
TEST(WordWriteBackNumbering, NewIdsFollowTheLargestOrNoneAreMade) {
  struct Case {
    const char* what;
    std::string part;
    std::string numbering;  // the w:numPr of the new item
  };
  const std::string w = std::string("<w:numbering xmlns:w=\"") + wordkit::kW + "\">";
  const Case cases[] = {
      {"largest", w + "<w:abstractNum w:abstractNumId=\"12\"/><w:abstractNum w:abstractNumId=\"3\"/>"
                      "<w:num w:numId=\"41\"><w:abstractNumId w:val=\"3\"/></w:num><w:num w:numId=\"7\"/></w:numbering>",
       "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"42\"/></w:numPr>"},
      {"end of range", w + "<w:num w:numId=\"2147483647\"/></w:numbering>", ""},
      {"unreadable", w + "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                            "/../OOXML/data/word_tables/grid3x3.docx")),
                  nullptr);
    OPC::Part* part = file.GetMainDocumentPart()->GetRelationships()->GetPartByType(
        OPC::Relationships::Query::ByTypeSuffix("/numbering"));
    ASSERT_NE(part, nullptr);
    part->SetBytes(c.part.data(), c.part.size());
    Layout::SimpleFlowDocument doc;
    Layout::StyleRef<Layout::iListStyle> style = doc.GetStyleManager().CreateListStyle();
    style->GetOrCreateLevel(0).SetOrdered(true);
    Layout::SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
    p->AttachToList(doc.GetListManager().CreateList(style)->GetId(), 0);
    NumberingWriter writer(doc, *file.GetMainDocumentPart(), nullptr);
    EXPECT_EQ(writer.NumberingProperties(*p, std::string()), c.numbering);
    EXPECT_EQ(writer.HasAdditions(), !c.numbering.empty());
    if (writer.HasAdditions()) {
      const std::string text = writer.PartText();
      EXPECT_NE(text.find("<w:abstractNum w:abstractNumId=\"13\">"), std::string::npos) << text;
      EXPECT_NE(text.find("<w:num w:numId=\"42\"><w:abstractNumId w:val=\"13\"/></w:num></w:numbering>"), std::string::npos)
          << text;
    }
  }
}

// A list made in the flow defines all nine levels at its first item, so an
// item that goes deeper later names a level that exists; an empty root of
// the numbering part takes the new definitions like a missing part.
TEST(WordWriteBackNumbering, ANewListDefinesEveryLevel) {
  for (const bool empty_root : {false, true}) {
    SCOPED_TRACE(empty_root);
    DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                            "/../OOXML/data/word_tables/grid3x3.docx")),
                  nullptr);
    if (empty_root) {
      OPC::Part* part = file.GetMainDocumentPart()->GetRelationships()->GetPartByType(
          OPC::Relationships::Query::ByTypeSuffix("/numbering"));
      ASSERT_NE(part, nullptr);
      const std::string root = std::string("<?xml version=\"1.0\"?><w:numbering xmlns:w=\"") + wordkit::kW + "\"/>";
      part->SetBytes(root.data(), root.size());
    }
    Layout::SimpleFlowDocument doc;
    Layout::StyleRef<Layout::iListStyle> style = doc.GetStyleManager().CreateListStyle();
    style->GetOrCreateLevel(0).SetOrdered(true);
    const Int32 list = doc.GetListManager().CreateList(style)->GetId();
    Layout::SimpleParagraph* first = doc.GetCurrentSection()->AddParagraph();
    first->AttachToList(list, 0);
    Layout::SimpleParagraph* deep = doc.GetCurrentSection()->AddParagraph();
    deep->AttachToList(list, 3);
    NumberingWriter writer(doc, *file.GetMainDocumentPart(), nullptr);
    const std::string numbering = writer.NumberingProperties(*first, std::string());
    ASSERT_FALSE(numbering.empty());
    const std::string id = numbering.substr(numbering.find("<w:numId"));
    EXPECT_NE(writer.NumberingProperties(*deep, std::string()).find(id), std::string::npos);
    const std::string part = writer.PartText();
    const size_t made = part.rfind("<w:abstractNum ");
    ASSERT_NE(made, std::string::npos) << part;
    const std::string text = part.substr(made, part.find("</w:abstractNum>", made) - made);
    for (Int32 level = 0; level < 9; ++level)
      EXPECT_EQ(Occurrences(text, "<w:lvl w:ilvl=\"" + std::to_string(level) + "\">"), 1u) << text;
    EXPECT_NE(text.find("<w:lvl w:ilvl=\"3\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<w:lvlText w:val=\"%4.\"/>"), std::string::npos) << text;
  }
}

// A list paragraph written anew names its numbering: a new item of a list
// read from the document keeps that list's instance, unless its style
// gives it; a list made in the flow gets an abstract definition and an
// instance after the largest ids the part holds; a paragraph taken off
// its style's list states instance 0.
TEST(WordWriteBackNumbering, NewListParagraphsGetTheirNumbering) {
  LinkedDocument d(wordkit::Body(
      "<w:p><w:pPr><w:pStyle w:val=\"ListNumber\"/></w:pPr><w:r><w:t>styled one</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"8\"/></w:numPr></w:pPr><w:r><w:t>direct one</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>plain</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  std::vector<Layout::SimpleParagraph*> read;
  for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e)) read.push_back(p);
  ASSERT_EQ(read.size(), 3u);
  ASSERT_NE(read[0]->GetListItemInfo(), nullptr);
  ASSERT_NE(read[1]->GetListItemInfo(), nullptr);
  const Int32 styled_list = read[0]->GetListItemInfo()->list->GetId();
  const Int32 direct_list = read[1]->GetListItemInfo()->list->GetId();
  // Another item of each list read, and a list of two levels made here.
  section->AddParagraph(read[0]->GetStyleReference())->AppendText("styled two");
  static_cast<Layout::SimpleParagraph*>(section->LastChild())->AttachToList(styled_list, 0);
  section->AddParagraph()->AppendText("direct two");
  static_cast<Layout::SimpleParagraph*>(section->LastChild())->AttachToList(direct_list, 0);
  Layout::StyleRef<Layout::iListStyle> style = d.doc->GetStyleManager().CreateListStyle();
  Layout::iListStyle::iLevel& l0 = style->GetOrCreateLevel(0);
  l0.SetOrdered(true);
  l0.AddFormatPart(0, StringRef("."));
  Layout::iListStyle::iLevel& l1 = style->GetOrCreateLevel(1);
  l1.SetOrdered(true);
  l1.SetNumberFormat(4);
  l1.AddFormatPart(0, StringRef("."));
  l1.AddFormatPart(1, StringRef(")"));
  const Int32 made = d.doc->GetListManager().CreateList(style)->GetId();
  section->AddParagraph()->AppendText("new a");
  static_cast<Layout::SimpleParagraph*>(section->LastChild())->AttachToList(made, 0);
  section->AddParagraph()->AppendText("new b");
  static_cast<Layout::SimpleParagraph*>(section->LastChild())->AttachToList(made, 1);
  read[0]->RemoveListItemInfo();
  const std::string document = d.WriteBack();
  const std::vector<std::string> paragraphs = ParagraphElements(document);
  ASSERT_EQ(paragraphs.size(), 7u) << document;
  EXPECT_NE(paragraphs[0].find("<w:pStyle w:val=\"ListNumber\"/>"), std::string::npos) << paragraphs[0];
  EXPECT_NE(paragraphs[0].find("<w:pageBreakBefore w:val=\"0\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"0\"/></w:numPr>"),
            std::string::npos)
      << paragraphs[0];
  EXPECT_NE(paragraphs[1].find("<w:numId w:val=\"8\"/>"), std::string::npos) << paragraphs[1];  // copied
  EXPECT_EQ(paragraphs[2], "<w:p><w:r><w:t>plain</w:t></w:r></w:p>");
  EXPECT_NE(paragraphs[3].find("<w:pStyle w:val=\"ListNumber\"/>"), std::string::npos) << paragraphs[3];
  EXPECT_EQ(paragraphs[3].find("numPr"), std::string::npos) << paragraphs[3];  // its style numbers it
  EXPECT_NE(paragraphs[4].find("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"8\"/></w:numPr>"), std::string::npos)
      << paragraphs[4];
  EXPECT_NE(paragraphs[5].find("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"10\"/></w:numPr>"), std::string::npos)
      << paragraphs[5];
  EXPECT_NE(paragraphs[6].find("<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"10\"/></w:numPr>"), std::string::npos)
      << paragraphs[6];
  const std::string numbering = PartText(*d.file.GetPackage(), "/word/numbering.xml");
  EXPECT_EQ(Occurrences(numbering, "<w:num w:numId=\"10\"><w:abstractNumId w:val=\"9\"/></w:num>"), 1u) << numbering;
  const size_t abstract = numbering.find("<w:abstractNum w:abstractNumId=\"9\">");
  ASSERT_NE(abstract, std::string::npos) << numbering;
  EXPECT_LT(abstract, numbering.find("<w:num "));
  EXPECT_NE(numbering.find("<w:lvlText w:val=\"%1.\"/>", abstract), std::string::npos);
  EXPECT_NE(numbering.find("<w:numFmt w:val=\"lowerLetter\"/><w:suff w:val=\"tab\"/><w:lvlText w:val=\"%1.%2)\"/>", abstract),
            std::string::npos);
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("numbering-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys\n"
        "d=docx.Document(sys.argv[1])\n"
        "def num(p):\n"
        "  n=p._p.pPr.numPr if p._p.pPr is not None else None\n"
        "  return '-' if n is None else '%s/%s' % (n.numId.val, n.ilvl.val)\n"
        "print(';'.join('%s=%s' % (p.text, num(p)) for p in d.paragraphs))\n"
        "e=d.part.numbering_part.element\n"
        "print(e.num_having_numId(10).abstractNumId.val)\" " + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result,
              "styled one=0/0;direct one=8/0;plain=-;styled two=-;direct two=8/0;new a=10/0;new b=10/1\n"
              "9\n");
  }
  // Read again by our own reader, the new items are numbered "1." and "1.a)".
  Filters::MemoryFilter sink(1024, false);
  {
    Filters::FilterWriter w(sink);
    d.file.SavePackage(w);
    w.Flush();
  }
  DocxFile again(officetest::StreamOf(std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize())),
                 nullptr);
  std::shared_ptr<FlowConverterBase> reader = again.CreateConverter(nullptr, 0);
  auto* body = dynamic_cast<Layout::DocumentSection*>(reader->GetFlowDoc()->GetBody()->FirstChild());
  ASSERT_NE(body, nullptr);
  std::vector<std::string> labels;
  for (Layout::iContentElement* e = body->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e))
      labels.push_back(p->GetListItemInfo() != nullptr ? p->GetListLabel() : std::string("-"));
  ASSERT_EQ(labels.size(), 7u);
  EXPECT_EQ(labels[0], "-");
  EXPECT_EQ(labels[5], "1.");
  EXPECT_EQ(labels[6], "1.a)");
}

// An item that restarts its numbering gets an instance of its own over its
// list's abstract definition, starting its level again; the items after it
// name that instance too, the copied one keeping the rest of its source
// properties. A list made in the flow restarts the same way over the
// definition made for it. Read again, the numbers restart where the flow's
// did, and python3-docx finds each item's instance.
TEST(WordWriteBackNumbering, ARestartingItemGetsAnInstanceThatStartsAgain) {
  const std::string item = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"8\"/></w:numPr>%</w:pPr>"
                           "<w:r><w:t>#</w:t></w:r></w:p>";
  std::string items;
  for (const char* text : {"one", "two", "three", "four"}) {
    std::string p = item;
    p.replace(p.find('#'), 1, text);
    p.replace(p.find('%'), 1, std::string(text) == "four" ? "<w:jc w:val=\"center\"/>" : "");
    items += p;
  }
  LinkedDocument d(wordkit::Body(items + "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>"));
  ASSERT_NE(d.doc, nullptr);
  auto* section = dynamic_cast<Layout::DocumentSection*>(d.doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  std::vector<Layout::SimpleParagraph*> read;
  for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e)) read.push_back(p);
  ASSERT_EQ(read.size(), 4u);
  ASSERT_NE(read[2]->GetListItemInfo(), nullptr);
  read[2]->GetListItemInfo()->restart = true;
  Layout::StyleRef<Layout::iListStyle> style = d.doc->GetStyleManager().CreateListStyle();
  style->GetOrCreateLevel(0).SetOrdered(true);
  style->GetOrCreateLevel(0).SetNumberingStart(3);
  style->GetOrCreateLevel(0).AddFormatPart(0, StringRef(")"));
  const Int32 made = d.doc->GetListManager().CreateList(style)->GetId();
  for (const char* text : {"a", "b", "c"}) {
    Layout::SimpleParagraph* p = section->AddParagraph();
    p->AppendText(StringRef(text));
    p->AttachToList(made, 0);
    if (std::string(text) == "c") p->GetListItemInfo()->restart = true;
  }
  const std::string document = d.WriteBack();
  const std::vector<std::string> paragraphs = ParagraphElements(document);
  ASSERT_EQ(paragraphs.size(), 7u) << document;
  EXPECT_EQ(paragraphs[0], "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"8\"/></w:numPr></w:pPr>"
                           "<w:r><w:t>one</w:t></w:r></w:p>");
  EXPECT_NE(paragraphs[1].find("<w:numId w:val=\"8\"/>"), std::string::npos) << paragraphs[1];
  EXPECT_NE(paragraphs[2].find("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"10\"/></w:numPr>"), std::string::npos)
      << paragraphs[2];
  EXPECT_EQ(paragraphs[3], "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"10\"/></w:numPr><w:jc w:val=\"center\"/>"
                           "</w:pPr><w:r><w:t>four</w:t></w:r></w:p>");
  for (size_t i = 4; i < 7; ++i)
    EXPECT_NE(paragraphs[i].find(std::string("<w:numId w:val=\"") + (i < 6 ? "11" : "12") + "\"/>"), std::string::npos)
        << paragraphs[i];
  const std::string numbering = PartText(*d.file.GetPackage(), "/word/numbering.xml");
  EXPECT_EQ(Occurrences(numbering, "<w:num w:numId=\"10\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
                                   "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"),
            1u)
      << numbering;
  EXPECT_EQ(Occurrences(numbering, "<w:num w:numId=\"11\"><w:abstractNumId w:val=\"9\"/></w:num>"), 1u) << numbering;
  EXPECT_EQ(Occurrences(numbering, "<w:num w:numId=\"12\"><w:abstractNumId w:val=\"9\"/><w:lvlOverride w:ilvl=\"0\">"
                                   "<w:startOverride w:val=\"3\"/></w:lvlOverride></w:num>"),
            1u)
      << numbering;
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("numbering-restart-" + std::to_string(::getpid()) + ".docx");
    d.file.SavePackageToFile(out.string());
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); e=d.part.numbering_part.element; "
        "print(' '.join(str(p._p.pPr.numPr.numId.val) for p in d.paragraphs), "
        "e.num_having_numId(10).abstractNumId.val, e.num_having_numId(12).abstractNumId.val)\" " + out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "8 8 10 10 11 11 12 1 9\n");
  }
  Filters::MemoryFilter sink(1024, false);
  {
    Filters::FilterWriter w(sink);
    d.file.SavePackage(w);
    w.Flush();
  }
  DocxFile again(officetest::StreamOf(std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize())),
                 nullptr);
  std::shared_ptr<FlowConverterBase> reader = again.CreateConverter(nullptr, 0);
  auto* body = dynamic_cast<Layout::DocumentSection*>(reader->GetFlowDoc()->GetBody()->FirstChild());
  ASSERT_NE(body, nullptr);
  std::string labels;
  for (Layout::iContentElement* e = body->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e))
      labels += (p->GetListItemInfo() != nullptr ? p->GetListLabel() : std::string("-")) + " " + p->GetPlainText() + "|";
  EXPECT_EQ(labels, "1. one|2. two|1. three|2. four|3) a|4) b|3) c|");
}

// A level override's start is where the instance's numbers begin.
TEST(WordWriteBackNumbering, TheReaderStartsALevelWhereItsOverrideSays) {
  DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                          "/../OOXML/data/word_tables/grid3x3.docx")),
                nullptr);
  OPC::Part* part = file.GetMainDocumentPart()->GetRelationships()->GetPartByType(
      OPC::Relationships::Query::ByTypeSuffix("/numbering"));
  ASSERT_NE(part, nullptr);
  const std::string numbering = std::string("<w:numbering xmlns:w=\"") + wordkit::kW +
                                "\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                                "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>"
                                "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                                "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
                                "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num></w:numbering>";
  part->SetBytes(numbering.data(), numbering.size());
  std::string items;
  for (const char* num : {"1", "1", "2", "2"})
    items += std::string("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"") + num +
             "\"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
  const std::string body = wordkit::Body(items + "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>");
  file.GetMainDocumentPart()->SetBytes(body.data(), body.size());
  std::shared_ptr<FlowConverterBase> reader = file.CreateConverter(nullptr, 0);
  auto* section = dynamic_cast<Layout::DocumentSection*>(reader->GetFlowDoc()->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  std::string labels;
  for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e); p != nullptr && p->GetListItemInfo() != nullptr)
      labels += p->GetListLabel() + "|";
  EXPECT_EQ(labels, "1.|2.|5.|6.|");
}

// A package without a numbering part gets one for a list made in the flow,
// with its relationship and content type, and the written package opens.
TEST(WordWriteBackNumbering, APackageWithoutNumberingGetsItsPart) {
  DocxFile file(officetest::StreamOf(officetest::ReadFile(std::string(KYV_TEST_DATA_DIR) +
                                                          "/../OOXML/data/word_tables/grid3x3.docx")),
                nullptr);
  OPC::Relationships* rels = file.GetMainDocumentPart()->GetRelationships();
  const auto query = OPC::Relationships::Query::ByTypeSuffix("/numbering");
  OPC::Part* numbering = rels->GetPartByType(query);
  ASSERT_NE(numbering, nullptr);
  rels->Remove(rels->FindFirst(query));
  file.GetPackage()->RemovePart(numbering);
  const std::string body = wordkit::Body("<w:p><w:r><w:t>Intro</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>");
  file.GetMainDocumentPart()->SetBytes(body.data(), body.size());
  std::shared_ptr<FlowConverterBase> converter = file.CreateConverter(nullptr, 1);
  Layout::SimpleFlowDocument* doc = converter->GetFlowDoc();
  ASSERT_NE(doc, nullptr);
  Layout::StyleRef<Layout::iListStyle> style = doc->GetStyleManager().CreateListStyle();
  style->GetOrCreateLevel(0).SetOrdered(true);
  style->GetOrCreateLevel(0).AddFormatPart(0, StringRef("."));
  const Int32 list = doc->GetListManager().CreateList(style)->GetId();
  auto* section = dynamic_cast<Layout::DocumentSection*>(doc->GetBody()->FirstChild());
  ASSERT_NE(section, nullptr);
  for (const char* text : {"one", "two"}) {
    section->AddParagraph()->AppendText(StringRef(text));
    static_cast<Layout::SimpleParagraph*>(section->LastChild())->AttachToList(list, 0);
  }
  file.WriteBackFlowDocument(*doc, nullptr, &converter->GetLinkback(), nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_EQ(Occurrences(document, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"), 2u) << document;
  const std::string made = PartText(*file.GetPackage(), "/word/numbering.xml");
  EXPECT_NE(made.find("<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"), std::string::npos)
      << made;
  EXPECT_NE(made.find("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"), std::string::npos) << made;
  ASSERT_NE(rels->GetPartByType(query), nullptr);
  EXPECT_EQ(rels->GetPartByType(query)->GetContentType().ToStdString(),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
  if (HavePythonDocx()) {
    const fs::path out = fs::temp_directory_path() / ("numbering-made-" + std::to_string(::getpid()) + ".docx");
    file.SavePackageToFile(out.string());
    if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
        "print('|'.join(p.text for p in d.paragraphs), d.part.numbering_part.element.num_having_numId(1).abstractNumId.val)\" " +
        out.string() + " 2>&1");
    fs::remove(out);
    EXPECT_EQ(result, "Intro|one|two 0\n");
  }
}

// Through the update entry point: a real document gains an item of its
// numbered list and a new list of two levels. The written package reads
// back with the labels the flow had, "4." for the list read and "1.",
// "1.a)", "2." for the new one, and python3-docx finds the new instance.
TEST(UpdateWordFromFlow, ANewListInARealDocumentIsNumbered) {
  const std::string source = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_docx/lists.docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-list-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string edited = (dir / "edited.docx").string();
  const OfficeToPDFResult r = UpdateWordFromFlow(source, edited, [](Layout::SimpleFlowDocument& doc) {
    auto* section = dynamic_cast<Layout::DocumentSection*>(doc.GetBody()->FirstChild());
    if (section == nullptr) return;
    auto* first = dynamic_cast<Layout::SimpleParagraph*>(section->FirstChild());
    if (first == nullptr || first->GetListItemInfo() == nullptr) return;
    Layout::SimpleParagraph* more = section->AddParagraph(first->GetStyleReference());
    more->AppendText("Numbered four");
    more->AttachToList(first->GetListItemInfo()->list->GetId(), 0);
    Layout::StyleRef<Layout::iListStyle> style = doc.GetStyleManager().CreateListStyle();
    for (Int32 i = 0; i < 2; ++i) {
      Layout::iListStyle::iLevel& level = style->GetOrCreateLevel(i);
      level.SetOrdered(true);
      level.SetNumberFormat(i == 0 ? 1 : 4);
      for (Int32 k = 0; k <= i; ++k) level.AddFormatPart(k, StringRef(k == 0 ? "." : ")"));
    }
    const Int32 list = doc.GetListManager().CreateList(style)->GetId();
    const std::pair<const char*, Int32> steps[] = {{"Step one", 0}, {"Step detail", 1}, {"Step two", 0}};
    for (const auto& [text, level] : steps) {
      Layout::SimpleParagraph* p = section->AddParagraph();
      p->AppendText(StringRef(text));
      p->AttachToList(list, level);
    }
  });
  ASSERT_TRUE(r.ok) << r.error;
  if (const char* keep = std::getenv("KYV_KEEP_WRITEBACK")) fs::copy_file(edited, keep, fs::copy_options::overwrite_existing);
  DocxFile again(officetest::StreamOf(officetest::ReadFile(edited)), nullptr);
  std::shared_ptr<FlowConverterBase> reader = again.CreateConverter(nullptr, 0);
  auto* body = dynamic_cast<Layout::DocumentSection*>(reader->GetFlowDoc()->GetBody()->FirstChild());
  ASSERT_NE(body, nullptr);
  std::string labels;
  for (Layout::iContentElement* e = body->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* p = dynamic_cast<Layout::SimpleParagraph*>(e); p != nullptr && p->GetListItemInfo() != nullptr &&
                                                            p->GetListItemInfo()->list->GetListStyle()->GetLevel(0).IsOrdered())
      labels += p->GetListLabel() + " " + p->GetPlainText() + "|";
  EXPECT_EQ(labels,
            "1. Numbered one|2. Numbered two|3. Numbered three|4. Numbered four|1. Step one|1.a) Step detail|2. Step two|");
  if (HavePythonDocx()) {
    const std::string result = RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); p=d.paragraphs[-1]._p.pPr.numPr; "
        "print(p.numId.val, d.part.numbering_part.element.num_having_numId(p.numId.val).abstractNumId.val)\" " + edited +
        " 2>&1");
    EXPECT_EQ(result, "10 9\n");
  }
  fs::remove_all(dir);
}

// A paragraph written anew keeps the drawings it was read with: a picture
// alone in its paragraph, and a legacy picture between two texts, stand in
// runs of their own as they were read.
TEST(UpdateWordFromFlow, AParagraphWrittenAnewKeepsItsDrawings) {
  const std::string source = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/word_docx/drawings.docx";
  const fs::path dir = fs::temp_directory_path() / ("update-word-drawings-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string edited = (dir / "edited.docx").string();
  int changed = 0;
  const OfficeToPDFResult r = UpdateWordFromFlow(source, edited, [&](Layout::SimpleFlowDocument& doc) {
    auto* section = dynamic_cast<Layout::DocumentSection*>(doc.GetBody()->FirstChild());
    if (section == nullptr) return;
    for (Layout::iContentElement* e = section->FirstChild(); e != nullptr; e = e->GetNextSibling()) {
      auto* para = dynamic_cast<Layout::SimpleParagraph*>(e);
      if (para == nullptr) continue;
      const std::string text = para->GetPlainText();
      if (text.empty() && para->HasChildren()) para->AppendText(" caption"), ++changed;  // the picture's paragraph
      for (Layout::iContentElement* c = para->FirstChild(); c != nullptr; c = c->GetNextSibling())
        if (auto* run = dynamic_cast<Layout::SimpleTextRun*>(c); run != nullptr && run->GetText() == StringRef(" VmlAfter"))
          run->SetText(StringRef(" VmlAfter, edited")), ++changed;
    }
  });
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(changed, 2);
  OfficeFileBase file(officetest::StreamOf(officetest::ReadFile(edited)), nullptr);
  const std::string document = PartText(*file.GetPackage(), "/word/document.xml");
  EXPECT_NE(document.find("caption"), std::string::npos) << document;
  EXPECT_NE(document.find("VmlAfter, edited"), std::string::npos) << document;
  EXPECT_EQ(Occurrences(document, "r:embed=\"rId9\""), 1u) << document;
  EXPECT_EQ(Occurrences(document, "<v:imagedata "), 1u) << document;
  EXPECT_EQ(Occurrences(document, "r:id=\"rId10\""), 1u) << document;
  const size_t before = document.find("VmlBefore"), picture = document.find("rId10"), after = document.find("VmlAfter");
  EXPECT_LT(before, picture);
  EXPECT_LT(picture, after);
  if (HavePythonDocx()) {
    const std::string shapes = "/usr/bin/python3 -c \"import docx,sys; print(len(docx.Document(sys.argv[1]).inline_shapes))\" ";
    EXPECT_EQ(RunCommand(shapes + edited + " 2>&1"), RunCommand(shapes + source + " 2>&1"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
