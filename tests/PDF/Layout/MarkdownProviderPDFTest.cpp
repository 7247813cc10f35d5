// Markdown through the Markdown provider, paginated into the page writer:
// pdftotext reads back the words in the order and block structure that
// python3-markdown gives the same text (headings, paragraphs, list items
// with their markers, table cells).
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/Providers/MarkDown2Flow.h"
#include "Layout/FlowDocument/RC/RC2Flow.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/Template/HTMLToLayout.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace Layout {
namespace {

namespace st = SDF::savetest;

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

bool Succeeds(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The system's python3 holds the Debian packages; a python3 earlier on the
// PATH may not.
std::string PythonWithMarkdown() {
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (Succeeds(std::string(python) + " -c 'import markdown'")) return python;
  return std::string();
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// One block a line: "<kind>\t<words>", kinds "block" and "cell"; list items
// carry their markers as python3-markdown's lists would be numbered.
const char kOracle[] = R"PY(
import sys, markdown
from html.parser import HTMLParser
html = markdown.markdown(open(sys.argv[1], encoding='utf-8').read(), extensions=['tables'])
BLOCKS = {'h1','h2','h3','h4','h5','h6','p','li','th','td','pre'}
def letters(n):
    s = ''
    while n > 0:
        n, r = divmod(n - 1, 26)
        s = chr(97 + r) + s
    return s
class Walk(HTMLParser):
    def __init__(self):
        super().__init__()
        self.out, self.words, self.kind, self.lists = [], [], None, []
    def flush(self):
        if self.kind is not None and self.words:
            self.out.append(self.kind + '\t' + ' '.join(self.words))
        self.words = []
    def handle_starttag(self, tag, attrs):
        if tag in ('ul', 'ol'):
            self.flush()
            self.lists.append([tag, 0])
        if tag in BLOCKS:
            self.flush()
            self.kind = 'cell' if tag in ('th', 'td') else 'block'
            if tag == 'li':
                lst = self.lists[-1]
                lst[1] += 1
                depth = len(self.lists) - 1
                if lst[0] == 'ul':
                    self.words.append('\u2022')
                else:
                    self.words.append((str(lst[1]) if depth == 0 else letters(lst[1])) + '.')
    def handle_endtag(self, tag):
        if tag in BLOCKS:
            self.flush()
        if tag in ('ul', 'ol'):
            self.flush()
            self.lists.pop()
    def handle_data(self, data):
        self.words.extend(data.split())
w = Walk()
w.feed(html)
w.flush()
print('\n'.join(w.out))
)PY";

const char kMarkdown[] = R"MD(# Markdown Heading

First paragraph with **strong** words and *emphasis* inside it.

## Second Level

- apple item
- banana item
- cherry item

Steps to follow below.

1. first step
2. second step
    1. nested alpha
    2. nested beta
3. third step

| Name | Value |
|------|-------|
| alpha | one |
| beta | two |

> Quoted words stand here.

    code line one
    code line two

Closing paragraph text.
)MD";

bool Paginate(SimpleFlowDocument& flow, const PaginationDescription& description, iContentHandler& out,
              ConversionRunInfo& info) {
  std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, out, &info);
  pagination->Core().SetUpFonts(PaginationFontOptions());
  while (pagination->PaginateNextPage()) {
  }
  pagination->Finish();
  return !pagination->Failed();
}

std::string WritePDF(SimpleFlowDocument& flow, const PaginationDescription& description, const std::string& name) {
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  EXPECT_TRUE(Paginate(flow, description, writer, info)) << (info.Errors().empty() ? "" : info.Errors()[0]);
  const std::string path = st::TempPath(name);
  st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
  return path;
}

class MarkdownProviderPDFTest : public PDF::LibraryCycleTest {};

// Compares pdftotext's words of `pdf` with python3-markdown's blocks of
// `markdown`: the same words in the same order, every block (and the first
// cell of every two-cell table row) at the start of a line.
void ExpectBlocksOfPythonMarkdown(const std::string& pdf, const std::string& markdown, const std::string& name) {
  const std::string python = PythonWithMarkdown();
  if (!Succeeds("command -v pdftotext") || python.empty())
    GTEST_SKIP() << "pdftotext or python3-markdown is not installed";
  if (Succeeds("command -v qpdf")) {
    EXPECT_TRUE(Succeeds("qpdf --check '" + pdf + "'"));
  }
  const std::string md_path = st::TempPath(name + ".md");
  const std::string py_path = st::TempPath("markdown-oracle.py");
  st::WriteFile(md_path, markdown);
  st::WriteFile(py_path, kOracle);
  const std::string oracle = Shell(python + " '" + py_path + "' '" + md_path + "'");
  ASSERT_FALSE(oracle.empty());
  std::vector<std::string> read;
  std::vector<size_t> line_starts;  // indices into `read` where a line begins
  {
    std::istringstream in(Shell("pdftotext -layout '" + pdf + "' -"));
    std::string line;
    while (std::getline(in, line)) {
      const std::vector<std::string> words = Split(line);
      if (words.empty()) continue;
      line_starts.push_back(read.size());
      read.insert(read.end(), words.begin(), words.end());
    }
  }
  std::vector<std::string> expected;
  std::istringstream blocks(oracle);
  std::string block;
  bool previous_cell = false;
  size_t cells_in_row = 0;
  while (std::getline(blocks, block)) {
    const size_t tab = block.find('\t');
    ASSERT_NE(tab, std::string::npos) << block;
    const bool cell = block.substr(0, tab) == "cell";
    cells_in_row = cell && previous_cell ? cells_in_row + 1 : 0;
    previous_cell = cell;
    const std::vector<std::string> words = Split(block.substr(tab + 1));
    if (!cell || cells_in_row % 2 == 0) {
      EXPECT_NE(std::find(line_starts.begin(), line_starts.end(), expected.size()), line_starts.end())
          << "block does not start a line: " << block;
    }
    expected.insert(expected.end(), words.begin(), words.end());
  }
  EXPECT_EQ(read, expected);
}

TEST_F(MarkdownProviderPDFTest, WordsAndBlocksMatchPythonMarkdown) {
  MarkDown2Flow provider(StringRef(kMarkdown), false, StringRef());
  SimpleFlowDocument* flow = provider.GetInitialFlowDoc();
  const std::string pdf = WritePDF(*flow, *provider.GetPaginationDescription(), "markdown-provider.pdf");
  ExpectBlocksOfPythonMarkdown(pdf, kMarkdown, "markdown-provider");
}

// Markdown written at a template tag's place (what {"markdown": ...} fills
// in): headings, paragraphs and numbered lists read back as python3-markdown
// has them, the tag paragraph's own text around them.
TEST_F(MarkdownProviderPDFTest, TemplateMarkdownMatchesPythonMarkdown) {
  const std::string markdown =
      "# Template Heading\n\nFirst filled paragraph with **strong** words.\n\n"
      "1. first step\n2. second step\n3. third step\n\nClosing filled words.\n";
  SimpleFlowDocument flow;
  StyleRef<iParagraphStyle> style = flow.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  SimpleParagraph* para = flow.GetCurrentSection()->AddParagraph(style);
  SimpleTextRun* run = para->AddTextRun(StringRef());
  run->SetFlags(Template::kTemplateInsertedFlag);
  ConversionRunInfo info;
  Template::InsertMarkupAtRun(StringRef(markdown), Template::eMarkupMarkdown, *run, &info);
  PaginationDescription description(flow.GetDefaultSectionDescription());
  const std::string pdf = WritePDF(flow, description, "markdown-template.pdf");
  ExpectBlocksOfPythonMarkdown(pdf, markdown, "markdown-template");
}

// HTML written at a template tag's place: its paragraphs, heading and
// numbered items read back in order, each on a line of its own, after the
// tag paragraph's own text and before what followed the tag.
TEST_F(MarkdownProviderPDFTest, TemplateHtmlReadsBackInBlocks) {
  SimpleFlowDocument flow;
  StyleRef<iParagraphStyle> style = flow.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  SimpleParagraph* para = flow.GetCurrentSection()->AddParagraph(style);
  para->AddTextRun(StringRef("Opening words "));
  SimpleTextRun* run = para->AddTextRun(StringRef());
  run->SetFlags(Template::kTemplateInsertedFlag);
  para->AddTextRun(StringRef(" trailing words"));
  ConversionRunInfo info;
  Template::InsertMarkupAtRun(
      StringRef("inline <b>bold</b> &amp; <a href=\"http://x.test/\">linked</a>"
                "<h2>Html Heading</h2><p>A filled paragraph.</p><ol><li>first item</li><li>second item</li></ol>"
                "<p>Last filled paragraph.</p>"),
      Template::eMarkupHTML, *run, &info);
  PaginationDescription description(flow.GetDefaultSectionDescription());
  const std::string pdf = WritePDF(flow, description, "html-template.pdf");
  if (!Succeeds("command -v pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(Shell("pdftotext -layout '" + pdf + "' -"));
  std::string line;
  while (std::getline(in, line))
    if (!Split(line).empty()) lines.push_back(Split(line));
  const std::vector<std::vector<std::string>> expected = {
      {"Opening", "words", "inline", "bold", "&", "linked"},
      {"Html", "Heading"},
      {"A", "filled", "paragraph."},
      {"1.", "first", "item"},
      {"2.", "second", "item"},
      {"Last", "filled", "paragraph."},
      // A list item moves what followed the tag into a paragraph after it.
      {"trailing", "words"}};
  EXPECT_EQ(lines, expected) << Shell("pdftotext -layout '" + pdf + "' -");
}

// A picture below the caller's resource root is drawn into the page at its
// size (4 x 2 pixels at 72 dpi); one outside it is not read.
TEST_F(MarkdownProviderPDFTest, PicturesBelowTheRootAreDrawn) {
  const std::string root = st::TempPath("markdown-pictures");
  std::system(("mkdir -p '" + root + "'").c_str());
  static const char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02"
      "\x00\x00\x00\xf0\xca\xea\x34\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x47\x0c\xc8"
      "\x1c\x00\x6f\xaa\x07\xf9\x80\xdc\x00\x28\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  st::WriteFile(root + "/red.png", std::string(kPng, sizeof kPng - 1));
  ImageReferencePolicy policy;
  policy.base_folders.push_back(root);
  const std::string markdown = "Before ![red](red.png) after ![gone](../red.png) end.\n";
  MarkDown2Flow provider(StringRef(markdown), false, StringRef(), &policy);
  const std::string pdf =
      WritePDF(*provider.GetInitialFlowDoc(), *provider.GetPaginationDescription(), "markdown-picture.pdf");
  if (!Succeeds("command -v pdfimages")) GTEST_SKIP() << "pdfimages is not installed";
  // Two header lines, then one row per image: page num type width height ...
  std::istringstream rows(Shell("pdfimages -list '" + pdf + "'"));
  std::vector<std::vector<std::string>> images;
  std::string row;
  for (int line = 0; std::getline(rows, row); ++line)
    if (line >= 2 && !Split(row).empty()) images.push_back(Split(row));
  ASSERT_EQ(images.size(), 1u);
  ASSERT_GE(images[0].size(), 5u);
  EXPECT_EQ(images[0][2], "image");
  EXPECT_EQ(images[0][3], "4");
  EXPECT_EQ(images[0][4], "2");
}

// Rich text end to end: a paragraph of its own per p, the plain text's line
// break kept, every word read back in order.
TEST_F(MarkdownProviderPDFTest, RichTextReadsBackInOrder) {
  RichTextDefaults defaults;
  defaults.font_name = "Helvetica-Bold";
  defaults.font_given = true;
  defaults.font_size = 11;
  defaults.size_given = true;
  defaults.plain_text = "Alpha beta\ngamma delta\nSecond paragraph words";
  const char* xhtml =
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:11pt\">"
      "<p>Alpha beta<span style=\"color:#FF0000\">gamma</span> delta</p>"
      "<p style=\"text-align:right\">Second paragraph words</p></body>";
  RC2Flow provider(StringRef(xhtml), defaults);
  SimpleFlowDocument* flow = provider.GetCompleteFlowDoc();
  const std::string pdf = WritePDF(*flow, *provider.GetPaginationDescription(), "rich-text.pdf");
  if (!Succeeds("command -v pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  std::vector<std::string> lines;
  std::istringstream in(Shell("pdftotext '" + pdf + "' -"));
  std::string line;
  while (std::getline(in, line))
    if (!Split(line).empty()) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << Shell("pdftotext '" + pdf + "' -");
  EXPECT_EQ(Split(lines[0]), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(Split(lines[1]), (std::vector<std::string>{"gamma", "delta"}));
  EXPECT_EQ(Split(lines[2]), (std::vector<std::string>{"Second", "paragraph", "words"}));
}

// Hostile sizes and spacing are clamped when read: the document still lays
// out, page after page, without overflowing its 1/40-pt lengths.
TEST_F(MarkdownProviderPDFTest, HostileRichTextSizesStillLayOut) {
  RichTextDefaults defaults;
  defaults.character_spacing = 1e300;
  defaults.leading = 1e300;
  const char* xhtml =
      "<body xmlns=\"http://www.w3.org/1999/xhtml\"><p style=\"line-height:1e308\">"
      "<span style=\"font-size:1e308pt\">Huge</span></p><p>small words</p></body>";
  RC2Flow provider(StringRef(xhtml), defaults);
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  // Whether every page fits is the paginator's call; it must end.
  Paginate(*provider.GetCompleteFlowDoc(), *provider.GetPaginationDescription(), writer, info);
  SUCCEED();
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
