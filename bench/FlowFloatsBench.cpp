// Floats: 200 pages of text, each page with a picture floating at the start
// of its first paragraph and the text wrapped around it, laid out and
// written as PDF pages in memory; against LibreOffice's conversion of a Word
// document with the same pages (made with python-docx, the pictures turned
// into anchored, square-wrapped drawings), converted by soffice in the same
// run and skipped when either is missing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;
using namespace kyv::Layout;

// Used by BuildFloats and pasted into the Python script, so both documents change together.
constexpr int kPages = 200;
// Words of one page's paragraph: a page of 11 pt text less the float.
constexpr int kWordsPerPage = 420;

// The script in MakeFloatsDocx carries its own copy of this list. Words are picked by index, so
// both the order and the count must match there or the two documents stop having the same text.
const char* const kVocabulary[] = {"float", "around", "picture", "text", "wraps", "beside", "column", "margin",
                                   "square", "anchor", "page", "line", "paragraph", "writer", "layout", "gap"};

// Yields the same text for a given page on each run, because the seed depends on the page number
// alone. Page 0 starts from seed 1; the first step gives 1103527590, whose upper half is 16838,
// and 16838 % 16 = 6 picks "column".
std::string PageText(int page) {
  std::string s;
  UInt32 seed = static_cast<UInt32>(page) * 2654435761u + 1;
  for (int i = 0; i < kWordsPerPage; ++i) {
    // Unsigned arithmetic wraps at 32 bits here. The Python copy gets the same sequence by masking
    // with 0xffffffff after each step.
    seed = seed * 1103515245u + 12345u;
    if (!s.empty()) s += ' ';
    // The upper 16 bits are used because the low bits of such a generator repeat with very short
    // periods, which would show up as a repeating word pattern.
    s += kVocabulary[(seed >> 16) % (sizeof kVocabulary / sizeof *kVocabulary)];
  }
  return s + ".";
}

// A grey 16 x 16 PNG.
const std::vector<UInt8>& PictureBytes() {
  // Being static, the vector is filled once and lives until the program ends, so the pointer
  // handed to SetData stays valid for any document built from it.
  static const std::vector<UInt8> png = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x98, 0xA0, 0xBD, 0x00, 0x00, 0x00,
      0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x70, 0x60, 0x18, 0x05, 0xA3, 0x60, 0x14, 0x8C, 0x54, 0x00,
      0x00, 0x6D, 0x30, 0x01, 0x01, 0x6B, 0x0F, 0x37, 0x8F, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
      0x42, 0x60, 0x82};
  return png;
}

// Builds the whole model from two styles that differ only in the page break. The first paragraph
// takes the one without a break, so no break is asked for ahead of page one; each later paragraph
// starts its own page.
void BuildFloats(SimpleFlowDocument& doc) {
  doc.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  StyleRef<iParagraphStyle> first = doc.GetStyleManager().CreateParagraphStyle();
  first->SetFontFace(StringRef("Liberation Serif"));
  first->SetFontSize(11);
  StyleRef<iParagraphStyle> next = doc.GetStyleManager().CreateParagraphStyle();
  next->SetFontFace(StringRef("Liberation Serif"));
  next->SetFontSize(11);
  next->SetPageBreakBefore(true);
  DocumentSection& section = *doc.GetCurrentSection();
  for (int page = 0; page < kPages; ++page) {
    SimpleParagraph* p = section.AddParagraph(page == 0 ? first : next);
    SimpleFloatingBox* f = p->AddFloatingBox();
    f->SetSpaceFillingMode(SpaceFillingAround);
    f->SetHorizontalRange(PageArea::Column);
    f->SetVerticalRange(PageArea::Paragraph);
    // Lengths here are in fortieths of a point, so 9 * 40 = 360 is 9 points on each side. The Word
    // document asks for the same gap as 114300 EMU, at 12700 to the point.
    for (Int32 side = 0; side < 4; ++side) f->SetExtraOuterPadding(side, 9 * 40);
    SimpleImage* image = f->AddImage();
    image->SetData(PictureBytes().data(), static_cast<UInt32>(PictureBytes().size()));
    // The 16-pixel picture is stretched to 108 points, an inch and a half, as in the script's
    // Pt(108).
    image->SetWidth(108);
    image->SetHeight(108);
    // The text goes into the very paragraph that holds the floating box, which is what the box's
    // vertical range refers to.
    p->AppendText(StringRef(PageText(page)));
  }
}

// The shell's own lookup answers through its exit status, 0 when the tool is found; its output is
// thrown away. The argument goes into the command unquoted, so it has to be a plain command name.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The model is built once, outside the timed loop, and paginated again in each iteration into a
// new PDF document. The time therefore covers layout, page writing and saving, but not model
// building.
void BM_FlowFloats200PagesToPdf(benchmark::State& state) {
  SimpleFlowDocument doc;
  BuildFloats(doc);
  Int64 pages = 0;
  for (auto _ : state) {
    // The document and the run info are declared before the writer and the pagination that use
    // them. Locals are destroyed in reverse order, so they outlive both users.
    PDF::PDFDoc pdf;
    ConversionRunInfo info;
    PDF::FlowToPDFStream writer(pdf, &info);
    PaginationDescription description(doc.GetDefaultSectionDescription());
    std::unique_ptr<SimplePagination> pagination = doc.CreatePagination(description, writer, &info);
    pagination->Core().SetUpFonts(PaginationFontOptions());
    // The call in the condition does the work of a page and turns false when there are no more,
    // hence the empty body.
    while (pagination->PaginateNextPage()) {
    }
    // Comes before saving and counting, so both see the finished document.
    pagination->Finish();
    const char* out = nullptr;
    UInt32 size = 0;
    pdf.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
    pages += pdf.GetPageCount();
    benchmark::DoNotOptimize(size);
  }
  // The sum over all iterations is divided back to pages per document, which makes a change in
  // pagination visible beside the timing. The lower bound of 1 avoids dividing by zero.
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages) / std::max<Int64>(1, state.iterations()));
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlowFloats200PagesToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pages as a Word document, made once per run.
std::string MakeFloatsDocx(const std::string& dir) {
  // The script goes into the caller's temporary directory, next to the document it makes, so
  // removing that directory clears both.
  const std::string script = dir + "/make_floats.py";
  std::ofstream py(script);
  // The script adds each picture inline, then moves the inline element's children into a new
  // anchor element. It puts the wrapSquare element just before docPr because the schema fixes the
  // order of an anchor's children, with the wrap ahead of docPr.
  py << "import docx, io, struct, sys, zlib\n"
        "from docx.oxml import parse_xml\n"
        "from docx.oxml.ns import qn\n"
        "from docx.shared import Pt, Inches\n"
        "def png():\n"
        "    raw = b''.join(b'\\x00' + b'\\x80' * 16 for _ in range(16))\n"
        "    def chunk(t, d):\n"
        "        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
        "    return (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 0, 0, 0, 0)) +\n"
        "            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))\n"
        "vocab = " << "['float', 'around', 'picture', 'text', 'wraps', 'beside', 'column', 'margin', 'square', "
                      "'anchor', 'page', 'line', 'paragraph', 'writer', 'layout', 'gap']\n"
        "def text(page):\n"
        "    seed = (page * 2654435761 + 1) & 0xffffffff\n"
        "    out = []\n"
        "    for i in range(" << kWordsPerPage << "):\n"
        "        seed = (seed * 1103515245 + 12345) & 0xffffffff\n"
        "        out.append(vocab[(seed >> 16) % len(vocab)])\n"
        "    return ' '.join(out) + '.'\n"
        "WP = 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing'\n"
        "d = docx.Document()\n"
        "s = d.sections[0]\n"
        "s.page_width = Inches(8.5)\n"
        "s.page_height = Inches(11)\n"
        "s.left_margin = s.right_margin = s.top_margin = s.bottom_margin = Inches(1)\n"
        "st = d.styles['Normal']\n"
        "st.font.name = 'Liberation Serif'\n"
        "st.font.size = Pt(11)\n"
        "st.paragraph_format.space_after = Pt(0)\n"
        "for page in range(" << kPages << "):\n"
        "    p = d.add_paragraph()\n"
        "    if page > 0:\n"
        "        p.paragraph_format.page_break_before = True\n"
        "    run = p.add_run()\n"
        "    run.add_picture(io.BytesIO(png()), width=Pt(108), height=Pt(108))\n"
        "    inline = run._r.find('.//' + qn('wp:inline'))\n"
        "    anchor = parse_xml('<wp:anchor xmlns:wp=\"' + WP + '\" distT=\"114300\" distB=\"114300\" "
        "distL=\"114300\" distR=\"114300\" simplePos=\"0\" relativeHeight=\"%d\" behindDoc=\"0\" locked=\"0\" "
        "layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH "
        "relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH><wp:positionV "
        "relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV></wp:anchor>' % (page + 1))\n"
        "    for child in list(inline):\n"
        "        if child.tag == qn('wp:docPr'):\n"
        "            anchor.append(parse_xml('<wp:wrapSquare xmlns:wp=\"' + WP + '\" wrapText=\"bothSides\"/>'))\n"
        "        anchor.append(child)\n"
        "    inline.getparent().replace(inline, anchor)\n"
        "    p.add_run(text(page))\n"
        "d.save(sys.argv[1])\n";
  // Closing flushes the script to disk. Without it Python could read a truncated file, since the
  // stream would otherwise stay open until the function returns.
  py.close();
  const std::string docx = dir + "/floats.docx";
  // Shared by both interpreter attempts. The second runs only if the first exits with an error,
  // and if both fail the function returns an empty string, which the caller takes as a reason to
  // skip.
  const std::string args = " '" + script + "' '" + docx + "' >/dev/null 2>&1";
  // The system's python3 carries python-docx when the package is installed.
  if (std::system(("/usr/bin/python3" + args).c_str()) != 0 && std::system(("python3" + args).c_str()) != 0)
    return std::string();
  return docx;
}

// Everything that prepares the input, from the tool check to the Word document, happens before the
// loop, so only the conversion itself is timed.
void BM_FlowFloats200PagesLibreOffice(benchmark::State& state) {
  if (!Have("soffice")) {
    state.SkipWithError("soffice is missing: no LibreOffice comparison");
    return;
  }
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/flowfloats-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = tmpl;
  const std::string docx = MakeFloatsDocx(dir);
  if (docx.empty()) {
    state.SkipWithError("python3-docx is missing: no LibreOffice comparison");
    return;
  }
  Int64 pages = 0;
  for (auto _ : state) {
    // A profile inside the temporary directory keeps the run apart from the user's own settings
    // and from an office instance that is already open. It stays between iterations, so only the
    // first one has to create it.
    const std::string cmd = "soffice -env:UserInstallation=file://" + dir +
                            "/profile --headless --convert-to pdf --outdir '" + dir + "' '" + docx + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
    // Counting pages is not part of the conversion, so the clock is stopped. If qpdf is missing or
    // prints no number, n stays 0 and the page counters drop while the timing remains valid.
    state.PauseTiming();
    FILE* p = popen(("qpdf --show-npages '" + dir + "/floats.pdf' 2>/dev/null").c_str(), "r");
    int n = 0;
    if (p != nullptr) {
      if (std::fscanf(p, "%d", &n) != 1) n = 0;
      pclose(p);
    }
    pages += n;
    state.ResumeTiming();
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages) / std::max<Int64>(1, state.iterations()));
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  // A failed conversion leaves the loop by break and not by return, so it also reaches this
  // cleanup.
  std::system(("rm -rf '" + dir + "'").c_str());
}
// Wall-clock time is essential here: the work is done in a child process, whose CPU time is not
// charged to the benchmark. The count is fixed at two because each iteration starts a whole office
// program.
BENCHMARK(BM_FlowFloats200PagesLibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
