// Flow documents built here, paginated into the page writer and judged by
// real readers: qpdf accepts the file, pdffonts lists every font embedded,
// pdftotext gives every word back in order and inside the content area of
// its page, and both our renderer and pdftoppm put ink only inside the
// margins (the header and footer bands included).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleReference.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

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

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      w += c;
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

const char* const kVocabulary[] = {"paragraph", "justified", "against", "margins", "writer", "measure", "column",
                                   "section", "balance", "letters", "reading", "order", "within", "pages", "sample",
                                   "content", "quietly", "carried", "through", "lines"};

std::string Sentence(UInt32& seed, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (!s.empty()) s += ' ';
    s += kVocabulary[(seed >> 16) % (sizeof kVocabulary / sizeof *kVocabulary)];
  }
  return s + ".";
}

struct Built {
  SimpleFlowDocument flow;
  std::vector<std::string> body_words;  // in reading order
  // Footnotes: the note's words and the body word its mark follows.
  struct Note {
    std::vector<std::string> words;
    std::string after;
  };
  std::vector<Note> notes;
};

// A heading, styled runs, justified paragraphs, a three-level list, a page
// break; then a second section in two columns with its header and footer.
void Build(Built& b) {
  SimpleFlowDocument& flow = b.flow;
  SimpleSectionDescription& d = flow.GetDefaultSectionDescription();
  d.SetMargins(72, 72, 72, 72);
  d.header_margin = 36 * 40;
  d.footer_margin = 36 * 40;
  auto& styles = flow.GetStyleManager();
  auto para_style = [&](double size, UInt8 justification) {
    StyleRef<iParagraphStyle> s = styles.CreateParagraphStyle();
    s->SetFontFace(StringRef("Liberation Serif"));
    s->SetFontSize(size);
    s->SetJustification(justification);
    s->SetSpaceAfter(6);
    return s;
  };
  auto add = [&](iContentNode& node, const StyleRef<iParagraphStyle>& style, const std::string& text) {
    SimpleParagraph* p = node.AddParagraph(style);
    p->AppendText(StringRef(text));
    for (const std::string& w : Words(text)) b.body_words.push_back(w);
    return p;
  };
  UInt32 seed = 7;
  DocumentSection& first = *flow.GetCurrentSection();
  StyleRef<iParagraphStyle> heading = para_style(20, 1);
  heading->SetBold(true);
  add(first, heading, "Flowing Heading");
  // Styled runs: sizes, a colour, bold and italic.
  StyleRef<iParagraphStyle> body = para_style(11, 4);
  SimpleParagraph* runs = first.AddParagraph(body);
  const char* const pieces[] = {"Plain words then ", "larger blue words ", "and bold italic ones close it."};
  for (int i = 0; i < 3; ++i) {
    SimpleTextRun* run = runs->AddTextRun(StringRef(pieces[i]));
    StyleRef<iTextStyle> ts = styles.CreateTextStyle();
    ts->SetFontFace(StringRef(i == 1 ? "Liberation Sans" : "Liberation Serif"));
    ts->SetFontSize(i == 1 ? 14 : 11);
    if (i == 1) ts->SetColor(ColorValue{0xFF0000C0, false});
    if (i == 2) {
      ts->SetBold(true);
      ts->SetItalic(true);
    }
    run->GetTextStyleRef() = ts;
    for (const std::string& w : Words(pieces[i])) b.body_words.push_back(w);
  }
  StyleRef<iParagraphStyle> note_style = para_style(9, 1);
  const char* const note_texts[] = {"Firstnote explains kindly.", "Secondnote remarks further."};
  for (int i = 0; i < 4; ++i) {
    SimpleParagraph* p = add(first, body, Sentence(seed, 70));
    if (i % 2 == 1) continue;
    // A footnote at the paragraph's end.
    SimpleReference* ref = p->AddFootnote();
    const char* text = note_texts[i / 2];
    ref->GetNoteContent()->AddParagraph(note_style)->AppendText(StringRef(text));
    b.notes.push_back(Built::Note{Words(text), b.body_words.back()});
  }
  // A three-level list.
  StyleRef<iListStyle> list = styles.CreateListStyle();
  for (Int32 level = 0; level < 3; ++level) {
    iListStyle::iLevel& def = list->GetOrCreateLevel(level);
    def.SetOrdered(true);
    def.SetNumberFormat(level == 1 ? 4 : 1);
    def.SetNumberingStart(1);
  }
  Int32 list_id = 0;
  const Int32 levels[] = {0, 1, 2, 2, 1, 0};
  for (Int32 level : levels) {
    SimpleParagraph* item = add(first, body, Sentence(seed, 6));
    if (list_id == 0) {
      list_id = item->StartNewList(list);
    } else {
      item->AttachToList(list_id, level);
    }
  }
  // A page break, then more text on the next page.
  SimpleParagraph* before = add(first, body, Sentence(seed, 12));
  before->AddSignal(SignalPageBreak);
  add(first, body, Sentence(seed, 40));
  // Two columns with a header and a footer.
  DocumentSection* second = flow.AddBodySection();
  second->page_break_type = 2;  // a new page
  DocumentSection::Column column;
  column.width = 220 * 40;
  column.space_after = 28 * 40;
  second->columns = {column, column};
  second->GetOrCreateHeaderFooter(1, 1)->AddParagraph(body)->AppendText(StringRef("Headerword"));
  second->GetOrCreateHeaderFooter(2, 1)->AddParagraph(body)->AppendText(StringRef("Footerword"));
  for (int i = 0; i < 8; ++i) add(*second, body, Sentence(seed, 50));
}

// A word pdftotext read, with its box (points, y down) and page.
struct Placed {
  int page;
  double x0, y0, x1, y1;
  std::string text;
};

std::vector<Placed> ReadWordBoxes(const std::string& path) {
  std::vector<Placed> placed;
  const std::string bbox = Shell("pdftotext -bbox '" + path + "' -");
  int page = 0;
  for (size_t at = 0; at < bbox.size();) {
    const size_t word = bbox.find("<word ", at), next_page = bbox.find("<page ", at);
    if (word == std::string::npos) break;
    if (next_page != std::string::npos && next_page < word) {
      ++page;
      at = next_page + 1;
      continue;
    }
    Placed w{page, 0, 0, 0, 0, ""};
    std::sscanf(bbox.c_str() + word, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.x0, &w.y0,
                &w.x1, &w.y1);
    const size_t close = bbox.find('>', word);
    w.text = bbox.substr(close + 1, bbox.find('<', close) - close - 1);
    placed.push_back(w);
    at = close;
  }
  return placed;
}

// PaginateAll with the fonts a conversion sets up: the installed ones.
bool Paginate(SimpleFlowDocument& flow, iContentHandler& out, ConversionRunInfo& info) {
  PaginationDescription description(flow.GetDefaultSectionDescription());
  std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, out, &info);
  pagination->Core().SetUpFonts(PaginationFontOptions());
  while (pagination->PaginateNextPage()) {
  }
  pagination->Finish();
  return !pagination->Failed();
}

class FlowEndToEndTest : public PDF::LibraryCycleTest {};

// Forty notes, footnotes and endnotes by turns, one footnote holding a note
// and one longer than a page: pdftotext reads every note once, the
// footnotes where their marks are or later, the endnotes after the body in
// order, and the long note on more than one page.
TEST_F(FlowEndToEndTest, NotesOfEveryKindReadBackOnceAndInOrder) {
  SimpleFlowDocument flow;
  auto& styles = flow.GetStyleManager();
  StyleRef<iParagraphStyle> body = styles.CreateParagraphStyle();
  body->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  body->SetSuppressAutoHyphens(true);
  StyleRef<iParagraphStyle> small = styles.CreateParagraphStyle();
  small->SetFontFace(StringRef("Liberation Serif")).SetFontSize(9);
  small->SetSuppressAutoHyphens(true);
  DocumentSection& section = *flow.GetCurrentSection();
  UInt32 seed = 11;
  std::string long_note;
  for (int i = 0; i < 1200; ++i) long_note += "lw" + std::to_string(i) + " ";
  for (int i = 0; i < 40; ++i) {
    SimpleParagraph* p = section.AddParagraph(body);
    p->AppendText(StringRef("Bodypara" + std::to_string(i) + " " + Sentence(seed, 30)));
    SimpleReference* ref = i % 2 == 0 ? p->AddFootnote() : p->AddEndnote();
    SimpleParagraph* note = ref->GetNoteContent()->AddParagraph(small);
    note->AppendText(StringRef("Notetext" + std::to_string(i) + " " + Sentence(seed, 8)));
    if (i == 4) {
      SimpleReference* inner = note->AddFootnote();
      inner->GetNoteContent()->AddParagraph(small)->AppendText(StringRef("Innernote holds on."));
    }
    if (i == 10) ref->GetNoteContent()->AddParagraph(small)->AppendText(StringRef(long_note));
  }
  section.AddParagraph(body)->AppendText(StringRef("Lastbodyword."));
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  ASSERT_TRUE(Paginate(flow, writer, info)) << (info.Errors().empty() ? "" : info.Errors()[0]);
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string path = st::TempPath("flow-notes.pdf");
  st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
  const std::vector<Placed> words = ReadWordBoxes(path);
  auto where = [&](const std::string& text) {
    std::vector<size_t> at;
    for (size_t k = 0; k < words.size(); ++k)
      if (words[k].text == text) at.push_back(k);
    return at;
  };
  ASSERT_EQ(where("Lastbodyword.").size(), 1u);
  const int last_body_page = words[where("Lastbodyword.")[0]].page;
  int previous_endnote_page = last_body_page;
  for (int i = 0; i < 40; ++i) {
    const std::vector<size_t> note = where("Notetext" + std::to_string(i));
    const std::vector<size_t> mark = where("Bodypara" + std::to_string(i));
    ASSERT_EQ(note.size(), 1u) << i;
    ASSERT_EQ(mark.size(), 1u) << i;
    const int note_page = words[note[0]].page;
    EXPECT_GE(note_page, words[mark[0]].page) << i;
    if (i % 2 == 1) {
      // Endnotes after the body, in the order of their marks.
      EXPECT_GE(note_page, last_body_page) << i;
      EXPECT_GE(note_page, previous_endnote_page) << i;
      previous_endnote_page = note_page;
    }
  }
  EXPECT_EQ(where("Innernote").size(), 1u);
  std::set<int> long_pages;
  size_t previous = 0;
  for (int i = 0; i < 1200; ++i) {
    const std::vector<size_t> at = where("lw" + std::to_string(i));
    ASSERT_EQ(at.size(), 1u) << i;
    // The long note reads on page after page, nothing lost.
    if (i > 0) {
      EXPECT_GE(words[at[0]].page, words[previous].page) << i;
    }
    previous = at[0];
    long_pages.insert(words[at[0]].page);
  }
  EXPECT_GE(long_pages.size(), 2u);
}

// Characters the run's font lacks are drawn in a fallback face that has
// them: the page embeds both fonts, reads back the same text, and the
// Latin words around the others keep their own font.
TEST_F(FlowEndToEndTest, CharactersTheFontLacksAreDrawnInAFallbackFace) {
  SimpleFlowDocument flow;
  StyleRef<iParagraphStyle> body = flow.GetStyleManager().CreateParagraphStyle();
  body->SetFontFace(StringRef("Liberation Serif")).SetFontSize(12);
  const std::string text = "Before \xED\x95\x98\xEC\xB2\x9C\xEA\xB4\x80\xEB\xA6\xAC middle "
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 after";
  flow.GetCurrentSection()->AddParagraph(body)->AppendText(StringRef(text));
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  ASSERT_TRUE(Paginate(flow, writer, info));
  if (!Have("pdftotext") || !Have("pdffonts")) GTEST_SKIP() << "poppler tools are not installed";
  const std::string path = st::TempPath("flow-fallback.pdf");
  st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
  const std::string fonts = Shell("pdffonts '" + path + "'");
  if (fonts.find("LiberationSerif") == std::string::npos) GTEST_SKIP() << "Liberation Serif is not installed";
  if (Shell("fc-list ':charset=d558' family").empty()) GTEST_SKIP() << "no font has Hangul";
  // Two fonts: the paragraph's and the fallback.
  EXPECT_GE(Count(fonts, "Identity-H"), 2) << fonts;
  std::string read = Shell("pdftotext '" + path + "' -");
  while (!read.empty() && (read.back() == '\n' || read.back() == '\f')) read.pop_back();
  EXPECT_EQ(read, text);
}

// A symbol no installed face has is measured and drawn as its font's
// .notdef: the written font states that advance for it, so the symbol ends
// where the layout starts the spaces and word after it, and pdftotext keeps
// them apart.
TEST_F(FlowEndToEndTest, AMissingSymbolIsAsWideInThePdfAsInTheLayout) {
  // Symbol, missing here, is drawn in the symbol stand-in.
  if (Shell("fc-match -f '%{family}' OpenSymbol").find("OpenSymbol") == std::string::npos)
    GTEST_SKIP() << "OpenSymbol is not installed";
  SimpleFlowDocument flow;
  auto& styles = flow.GetStyleManager();
  StyleRef<iParagraphStyle> body = styles.CreateParagraphStyle();
  body->SetFontFace(StringRef("Liberation Serif")).SetFontSize(10);
  SimpleParagraph* p = flow.GetCurrentSection()->AddParagraph(body);
  p->AddTextRun(StringRef("DESP "));
  SimpleTextRun* sym = p->AddTextRun(StringRef("\xEF\x82\x94"));  // U+F094: no glyph in any face
  StyleRef<iTextStyle> symbol = styles.CreateTextStyle();
  symbol->SetFontFace(StringRef("Symbol"));
  sym->GetTextStyleRef() = symbol;
  p->AddTextRun(StringRef("   DESPTEL"));
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  ASSERT_TRUE(Paginate(flow, writer, info));
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);

  // The runs as our reader finds them in the saved file: start and end in
  // page space, from the font's stated widths.
  struct Run {
    std::string font;
    double start, end, size;
  };
  std::vector<Run> runs;
  PDF::PDFDoc saved(pdf.data(), pdf.size());
  PDF::ElementReaderImpl reader;
  reader.Begin(saved.GetPage(1).GetSDFObj());
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text || e->GetCharCount() == 0) continue;
    const Common::Matrix2D m = e->GetCTM() * e->GetTextMatrix();
    double x0, y0, x1, y1;
    e->GetStartPoint(x0, y0);
    e->GetCurrentPoint(x1, y1);
    SDF::Obj* dict = e->GetGState()->GetFontDict();
    SDF::Obj* base = dict != nullptr ? dict->FindObj("BaseFont") : nullptr;
    runs.push_back(Run{base != nullptr && base->IsName() ? base->GetName() : "",
                       m.a * x0 + m.c * y0 + m.h, m.a * x1 + m.c * y1 + m.h, e->GetGState()->GetFontSize() * m.d});
  }
  size_t at = runs.size();
  for (size_t i = 0; i < runs.size(); ++i)
    if (runs[i].font.find("Symbol") != std::string::npos) at = i;
  ASSERT_LT(at + 1, runs.size()) << "no symbol run followed by text";
  const Run& s = runs[at];
  const Run& next = runs[at + 1];
  // The layout put the text after the symbol one symbol advance on: the
  // face's .notdef (OpenSymbol's is 0.37 em), not a whole em.
  EXPECT_NEAR(next.start - s.start, s.size * 0.367, 0.05) << s.size;
  EXPECT_NEAR(s.end, next.start, 0.02) << "stated " << s.end - s.start << " pt, laid out " << next.start - s.start;

  if (!Have("pdftotext")) return;
  const std::string path = st::TempPath("flow-missing-symbol.pdf");
  st::WriteFile(path, pdf);
  const std::string bbox = Shell("pdftotext -bbox '" + path + "' -");
  EXPECT_NE(bbox.find(">DESPTEL</word>"), std::string::npos) << bbox;
  std::remove(path.c_str());
}

// Tracked changes shown marked: the inserted word is drawn in its author's
// colour with a line below it, the deleted one is struck through in its
// author's colour, the unchanged text stays black; shown as the text
// stands, nothing is coloured.
TEST_F(FlowEndToEndTest, TrackedChangesShowInTheirAuthorsColours) {
  if (!Have("pdftotext") || !Have("pdftoppm")) GTEST_SKIP() << "poppler tools are not installed";
  for (const Int32 mode : {2, 0}) {
    SimpleFlowDocument flow;
    StyleRef<iParagraphStyle> body = flow.GetStyleManager().CreateParagraphStyle();
    body->SetFontFace(StringRef("Liberation Sans")).SetFontSize(24);
    SimpleParagraph* p = flow.GetCurrentSection()->AddParagraph(body);
    p->AppendText(StringRef("Kept "));
    SimpleTextRun* added = p->AddTextRun(StringRef("Added"));
    p->AppendText(StringRef(" "));
    SimpleTextRun* gone = p->AddTextRun(StringRef("Gone"));
    SimpleTrackChangesManager& changes = flow.GetTrackChangesManager();
    const iAuthor* ann = changes.GetOrAddAuthor(StringRef("Ann"));
    const iAuthor* bob = changes.GetOrAddAuthor(StringRef("Bob"));
    changes.AddChange(kChangeInsertion, added, ann, 1);
    changes.AddChange(kChangeDeletion, gone, bob, 2);
    flow.SetTrackedChangeDisplayMode(mode);
    PDF::PDFDoc doc;
    ConversionRunInfo info;
    PDF::FlowToPDFStream writer(doc, &info);
    ASSERT_TRUE(Paginate(flow, writer, info));
    const std::string path = st::TempPath("flow-tracked-" + std::to_string(mode) + ".pdf");
    st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
    const std::string xml = Shell("pdftotext -bbox '" + path + "' - 2>/dev/null");
    struct Box {
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::map<std::string, Box> words;
    for (size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
      Box b;
      if (std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &b.x0, &b.y0,
                      &b.x1, &b.y1) != 4)
        continue;
      const size_t open = xml.find('>', at), close = xml.find("</word>", at);
      words[xml.substr(open + 1, close - open - 1)] = b;
    }
    ASSERT_EQ(words.count("Added"), 1u) << xml;
    ASSERT_EQ(words.count("Gone"), 1u) << xml;
    ASSERT_EQ(words.count("Kept"), 1u) << xml;
    std::system(("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + path + "' '" + path + "'").c_str());
    std::ifstream in(path + ".ppm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    std::remove((path + ".ppm").c_str());
    ASSERT_EQ(magic, "P6");
    // Pixels near an opaque colour inside a word's box (a little below it
    // too, where an underline goes).
    const auto count = [&](const Box& b, UInt32 argb) {
      int n = 0;
      const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, bl = argb & 0xFF;
      for (int y = static_cast<int>(b.y0); y <= static_cast<int>(b.y1) + 4 && y < h; ++y)
        for (int x = static_cast<int>(b.x0); x <= static_cast<int>(b.x1) && x < w; ++x) {
          const unsigned char* px = rgb.data() + 3 * (static_cast<size_t>(y) * w + x);
          if (std::abs(px[0] - r) < 40 && std::abs(px[1] - g) < 40 && std::abs(px[2] - bl) < 40) ++n;
        }
      return n;
    };
    if (mode == 2) {
      EXPECT_GT(count(words["Added"], ann->GetColor()), 20);
      EXPECT_GT(count(words["Gone"], bob->GetColor()), 20);
      EXPECT_EQ(count(words["Kept"], ann->GetColor()), 0);
      // The underline of the insertion reaches below the word's baseline.
      int below = 0;
      const Box& a = words["Added"];
      for (int y = static_cast<int>(a.y1) - 6; y <= static_cast<int>(a.y1) + 4 && y < h; ++y) {
        int run = 0;
        for (int x = static_cast<int>(a.x0); x <= static_cast<int>(a.x1) && x < w; ++x) {
          const unsigned char* px = rgb.data() + 3 * (static_cast<size_t>(y) * w + x);
          run = px[0] > 150 && px[1] < 110 ? run + 1 : 0;
          below = std::max(below, run);
        }
      }
      EXPECT_GT(below, static_cast<int>((a.x1 - a.x0) * 0.8)) << "no line under the insertion";
    } else {
      EXPECT_EQ(count(words["Added"], ann->GetColor()), 0);
      EXPECT_EQ(count(words["Gone"], bob->GetColor()), 0);
    }
    std::remove(path.c_str());
  }
}

// Line numbers counted by five and restarting on every page sit beside
// their lines, left of the text; a paragraph that asks for none has none.
TEST_F(FlowEndToEndTest, LineNumbersCountByFiveBesideTheirLines) {
  SimpleFlowDocument flow;
  StyleRef<iParagraphStyle> body = flow.GetStyleManager().CreateParagraphStyle();
  body->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  StyleRef<iParagraphStyle> unnumbered = flow.GetStyleManager().CreateParagraphStyle();
  unnumbered->SetFontFace(StringRef("Liberation Serif")).SetFontSize(11);
  unnumbered->SetShouldSkipLineNumbering(true);
  DocumentSection& section = *flow.GetCurrentSection();
  LineNumbering* numbering = section.GetOrCreateLineNumbering();
  numbering->count_by = 5;
  numbering->restart = LineNumbering::kPerPage;
  UInt32 seed = 3;
  for (int i = 0; i < 30; ++i) {
    const bool skip = i % 5 == 4;
    section.AddParagraph(skip ? unnumbered : body)
        ->AppendText(StringRef((skip ? "Unnumbered " : "Numbered ") + Sentence(seed, 40)));
  }
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  ASSERT_TRUE(Paginate(flow, writer, info));
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string path = st::TempPath("flow-line-numbers.pdf");
  st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
  const std::vector<Placed> words = ReadWordBoxes(path);
  std::map<int, std::vector<const Placed*>> numbers;
  for (const Placed& w : words) {
    if (w.x1 < 72) numbers[w.page].push_back(&w);
  }
  ASSERT_GE(numbers.size(), 2u);
  for (auto& [page, list] : numbers) {
    std::sort(list.begin(), list.end(), [](const Placed* a, const Placed* b) { return a->y1 < b->y1; });
    for (size_t k = 0; k < list.size(); ++k) {
      EXPECT_EQ(list[k]->text, std::to_string(5 * (k + 1))) << "page " << page;
      // Beside a line of text, on its baseline, never one asking for none.
      bool beside = false;
      for (const Placed& w : words) {
        if (w.page != page || w.x0 < 72 - 1 || std::abs(w.y1 - list[k]->y1) > 0.5) continue;
        beside = true;
      }
      EXPECT_TRUE(beside) << list[k]->text << " on page " << page;
    }
  }
  // The lines of the unnumbered paragraphs: none has a number beside it.
  bool in_unnumbered = false;
  double line_y = -1;
  int line_page = -1;
  for (const Placed& w : words) {
    if (w.x1 < 72) continue;
    if (w.text == "Unnumbered") in_unnumbered = true;
    if (w.text == "Numbered") in_unnumbered = false;
    if (!in_unnumbered || (w.page == line_page && std::abs(w.y1 - line_y) < 0.5)) continue;
    line_page = w.page;
    line_y = w.y1;
    for (const Placed* n : numbers[w.page]) EXPECT_GT(std::abs(n->y1 - line_y), 0.5) << n->text;
  }
}

TEST_F(FlowEndToEndTest, PagesPassTheReadersAndKeepInsideTheirMargins) {
  Built b;
  Build(b);
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  ASSERT_TRUE(Paginate(b.flow, writer, info))
      << (info.Errors().empty() ? "" : info.Errors()[0]);
  const Int32 pages = doc.GetPageCount();
  ASSERT_GE(pages, 3);
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  const std::string path = st::TempPath("flow-e2e.pdf");
  st::WriteFile(path, pdf);

  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  if (Have("pdffonts")) {
    const std::string fonts = Shell("pdffonts '" + path + "'");
    std::istringstream lines(fonts);
    std::string line;
    int listed = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
      if (n < 2 || line.empty()) continue;
      ++listed;
      EXPECT_NE(line.find(" yes "), std::string::npos) << line;  // embedded
    }
    EXPECT_GE(listed, 2) << fonts;
  }
  if (Have("pdftotext")) {
    // Every word, with its box, page by page.
    std::vector<Placed> placed = ReadWordBoxes(path);
    ASSERT_FALSE(placed.empty());
    // Every word inside the content area of its page; the header and the
    // footer words in their bands.
    for (const Placed& w : placed) {
      EXPECT_GE(w.x0, 72 - 1) << w.text;
      EXPECT_LE(w.x1, 540 + 1) << w.text;
      if (w.text == "Headerword") {
        EXPECT_GE(w.y0, 36 - 1);
        EXPECT_LE(w.y1, 72 + 1);
      } else if (w.text == "Footerword") {
        EXPECT_GE(w.y0, 720 - 1);
        EXPECT_LE(w.y1, 756 + 1);
      } else {
        EXPECT_GE(w.y0, 72 - 1) << w.text;
        EXPECT_LE(w.y1, 720 + 1) << w.text;
      }
    }
    // Each note on the page of its mark, numbered in order, then out of
    // the body's words.
    for (size_t n = 0; n < b.notes.size(); ++n) {
      const Built::Note& note = b.notes[n];
      int note_page = -1, mark_page = -1, seen = 0;
      for (const Placed& w : placed) {
        if (w.text.find(note.words[0]) != std::string::npos) note_page = w.page, ++seen;
        if (mark_page < 0 && w.text.find(note.after) == 0) mark_page = w.page;
      }
      EXPECT_EQ(seen, 1) << note.words[0];  // once, at the foot only
      EXPECT_EQ(note_page, mark_page) << note.words[0];
      const std::string number = std::to_string(n + 1);
      EXPECT_TRUE(std::any_of(placed.begin(), placed.end(), [&](const Placed& w) {
        return w.page == note_page && Words(w.text) == std::vector<std::string>{number};
      })) << "the note's number " << number;
    }
    std::set<std::string> note_words;
    for (const Built::Note& note : b.notes) note_words.insert(note.words.begin(), note.words.end());
    placed.erase(std::remove_if(placed.begin(), placed.end(),
                                [&](const Placed& w) {
                                  const std::vector<std::string> ws = Words(w.text);
                                  if (ws.empty()) return false;
                                  if (note_words.count(ws[0]) != 0) return true;
                                  // The marks: the notes' numbers.
                                  return ws.size() == 1 && ws[0].size() == 1 && ws[0][0] >= '1' &&
                                         ws[0][0] < static_cast<char>('1' + b.notes.size());
                                }),
                 placed.end());
    // Reading order of the body: page, then column on the two-column pages
    // (those with the header; the second column starts 248 pt into the
    // content), then line, then along the line; hyphenated words rejoined.
    std::set<int> two_columns;
    for (const Placed& w : placed)
      if (w.text == "Headerword") two_columns.insert(w.page);
    placed.erase(std::remove_if(placed.begin(), placed.end(),
                                [](const Placed& w) { return w.text == "Headerword" || w.text == "Footerword"; }),
                 placed.end());
    auto column = [&](const Placed& w) { return two_columns.count(w.page) != 0 && w.x0 >= 72 + 248 - 2; };
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
      const int ca = column(a), cb = column(b);
      if (a.page != b.page) return a.page < b.page;
      if (ca != cb) return ca < cb;
      if (std::abs(a.y1 - b.y1) > 2) return a.y1 < b.y1;
      return a.x0 < b.x0;
    });
    std::string joined;
    for (const Placed& w : placed) {
      joined += w.text;
      if (!w.text.empty() && w.text.back() == '-') {
        joined.pop_back();
      } else {
        joined += ' ';
      }
    }
    const std::vector<std::string> got = Words(joined);
    size_t k = 0;
    for (const std::string& w : got) {
      if (k < b.body_words.size() && w == b.body_words[k]) ++k;
    }
    EXPECT_EQ(k, b.body_words.size()) << "stopped before \"" << (k < b.body_words.size() ? b.body_words[k] : "")
                                      << "\" (word " << k << ")\n" << joined;
    // Nothing else: every word read is a body word.
    EXPECT_EQ(got.size(), b.body_words.size()) << joined;
  }
  // Ink only inside the margins and the header and footer bands, in our
  // rendering and in pdftoppm's.
  PDF::PDFDoc saved(pdf.data(), pdf.size());
  PDF::PDFDraw draw(72);
  for (Int32 p = 1; p <= pages; ++p) {
    const testing::RenderedPage r = testing::DrawPage(draw, saved.GetPage(p), PDF::PDFDraw::kRGB);
    int outside = 0, inside = 0;
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        if (r.RGB(x, y) == 0xFFFFFF) continue;
        (x < 71 || x > 541 || y < 35 || y > 757 ? outside : inside)++;
      }
    }
    EXPECT_EQ(outside, 0) << "page " << p;
    EXPECT_GT(inside, 0) << "page " << p;
  }
  if (Have("pdftoppm")) {
    const std::string prefix = st::TempPath("flow-e2e-ppm");
    std::system(("pdftoppm -r 72 -gray '" + path + "' '" + prefix + "'").c_str());
    for (Int32 p = 1; p <= pages; ++p) {
      char name[64];
      std::snprintf(name, sizeof name, "-%d.pgm", p);
      std::string image = st::ReadFile(prefix + name);
      if (image.empty()) {
        std::snprintf(name, sizeof name, "-%02d.pgm", p);
        image = st::ReadFile(prefix + name);
      }
      ASSERT_FALSE(image.empty()) << p;
      int w = 0, h = 0, max = 0, consumed = 0;
      ASSERT_EQ(std::sscanf(image.c_str(), "P5 %d %d %d%n", &w, &h, &max, &consumed), 3);
      const unsigned char* px = reinterpret_cast<const unsigned char*>(image.data()) + consumed + 1;
      int outside = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (px[y * w + x] < 250 && (x < 71 || x > 541 || y < 35 || y > 757)) ++outside;
      EXPECT_EQ(outside, 0) << "pdftoppm page " << p;
      std::remove((prefix + name).c_str());
    }
  }
  std::remove(path.c_str());
}


// ---- Tables ---------------------------------------------------------------------

// Writes `flow` through the page writer; the saved file's path, or empty.
std::string WriteFlowPdf(SimpleFlowDocument& flow, const char* name, Int32* pages = nullptr) {
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  EXPECT_TRUE(Paginate(flow, writer, info)) << (info.Errors().empty() ? "" : info.Errors()[0]);
  if (pages != nullptr) *pages = doc.GetPageCount();
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  const std::string path = st::TempPath(name);
  st::WriteFile(path, pdf);
  return path;
}

StyleRef<iParagraphStyle> CellStyle(SimpleFlowDocument& flow, double size = 10) {
  StyleRef<iParagraphStyle> s = flow.GetStyleManager().CreateParagraphStyle();
  s->SetFontFace(StringRef("Liberation Serif"));
  s->SetFontSize(size);
  return s;
}

// A cell's words: "T<table>R<row>C<col>W<k>", one per word.
std::string CellText(int table, int row, int col, int words) {
  std::string s;
  for (int k = 0; k < words; ++k) {
    if (k != 0) s += ' ';
    for (const auto& [letter, n] : {std::pair{'T', table}, {'R', row}, {'C', col}, {'W', k}}) {
      s += letter;
      s += std::to_string(n);
    }
  }
  return s;
}

struct CellWord {
  int table = -1, row = -1, col = -1;
};
CellWord ParseCellWord(const std::string& w) {
  CellWord c;
  int k = 0;
  if (std::sscanf(w.c_str(), "T%dR%dC%dW%d", &c.table, &c.row, &c.col, &k) != 4) c.table = -1;
  return c;
}

class FlowTableEndToEndTest : public PDF::LibraryCycleTest {};

// Fixed, percent and automatic widths, merges, right to left and a nested
// table: every word once, inside its column, rows stacking downward.
TEST_F(FlowTableEndToEndTest, CellWordsStayInTheirColumns) {
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  StyleRef<iParagraphStyle> style = CellStyle(flow);
  DocumentSection& body = *flow.GetCurrentSection();
  // Expected column bounds (points from the page's left) of the tables
  // whose widths are known up front; the others are checked for order.
  std::map<int, std::vector<double>> bounds;
  const PaddingX4 pad(4 * 40, 2 * 40, 4 * 40, 2 * 40);
  auto fill = [&](SimpleTable* t, int id, int rows, int cols) {
    t->SetDefaultCellPadding(pad);
    t->SetSpaceAfter(12);
    for (int r = 0; r < rows; ++r) {
      SimpleTableRow* row = t->AddRow();
      for (int c = 0; c < cols; ++c) row->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(id, r, c, 2 + (r + c) % 5)));
    }
  };
  // 1: fixed widths.
  SimpleTable* fixed = body.AddTable();
  fixed->SetNumColumns(3);
  fixed->SetColumnWidth(0, WidthSpec{2, 120});
  fixed->SetColumnWidth(1, WidthSpec{2, 150});
  fixed->SetColumnWidth(2, WidthSpec{2, 198});
  fill(fixed, 1, 4, 3);
  bounds[1] = {72, 192, 342, 540};
  // 2: percentages of the whole width.
  SimpleTable* percent = body.AddTable();
  percent->SetNumColumns(3);
  percent->SetPreferredWidth(WidthSpec{1, 100});
  percent->SetColumnWidth(0, WidthSpec{1, 20});
  percent->SetColumnWidth(1, WidthSpec{1, 30});
  percent->SetColumnWidth(2, WidthSpec{1, 50});
  fill(percent, 2, 3, 3);
  bounds[2] = {72, 72 + 93.6, 72 + 93.6 + 140.4, 540};
  // 3: widths from the content.
  SimpleTable* automatic = body.AddTable();
  automatic->SetAutoLayout(true);
  fill(automatic, 3, 3, 4);
  // 4: merges: a cell over two columns, one over two rows.
  SimpleTable* merged = body.AddTable();
  merged->SetDefaultCellPadding(pad);
  merged->SetNumColumns(3);
  for (UInt32 i = 0; i < 3; ++i) merged->SetColumnWidth(i, WidthSpec{2, 156});
  SimpleTableRow* m0 = merged->AddRow();
  m0->AddHMergedCell(2)->AddParagraph(style)->AppendText(StringRef(CellText(4, 0, 0, 12)));
  m0->AddVMergedCell(1, 2)->AddParagraph(style)->AppendText(StringRef(CellText(4, 0, 2, 20)));
  SimpleTableRow* m1 = merged->AddRow();
  m1->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(4, 1, 0, 3)));
  m1->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(4, 1, 1, 3)));
  merged->SetSpaceAfter(12);
  // 5: right to left: column 0 on the right.
  SimpleTable* rtl = body.AddTable();
  rtl->SetRightToLeft(true);
  rtl->SetNumColumns(2);
  rtl->SetColumnWidth(0, WidthSpec{2, 200});
  rtl->SetColumnWidth(1, WidthSpec{2, 100});
  fill(rtl, 5, 2, 2);
  // Placed on the right, column 0 rightmost: [c0 lo, c0 hi, c1 lo, c1 hi].
  bounds[5] = {340, 540, 240, 340};
  // 6: a table in a cell.
  SimpleTable* outer = body.AddTable();
  outer->SetNumColumns(2);
  outer->SetColumnWidth(0, WidthSpec{2, 100});
  outer->SetColumnWidth(1, WidthSpec{2, 300});
  SimpleTableRow* o0 = outer->AddRow();
  o0->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(6, 0, 0, 3)));
  SimpleTable* inner = o0->AddCell()->AddTable();
  inner->SetNumColumns(2);
  inner->SetColumnWidth(0, WidthSpec{2, 150});
  inner->SetColumnWidth(1, WidthSpec{2, 150});
  fill(inner, 7, 2, 2);
  bounds[7] = {172, 322, 472};

  const std::string path = WriteFlowPdf(flow, "flow-tables-columns.pdf");
  const std::vector<Placed> placed = ReadWordBoxes(path);
  std::map<std::string, int> seen;
  // Per table and column: the horizontal extent of its words; per table
  // and row: the vertical one.
  std::map<std::pair<int, int>, std::pair<double, double>> col_extent, row_extent;
  for (const Placed& w : placed) {
    const CellWord c = ParseCellWord(w.text);
    ASSERT_GE(c.table, 1) << w.text;
    ++seen[w.text];
    auto grow = [](std::map<std::pair<int, int>, std::pair<double, double>>& m, std::pair<int, int> key, double lo,
                   double hi) {
      auto it = m.find(key);
      if (it == m.end()) {
        m[key] = {lo, hi};
      } else {
        it->second = {std::min(it->second.first, lo), std::max(it->second.second, hi)};
      }
    };
    grow(col_extent, {c.table, c.col}, w.x0, w.x1);
    grow(row_extent, {c.table, c.row}, w.y0, w.y1);
    EXPECT_GE(w.x0, 72 - 1) << w.text;
    EXPECT_LE(w.x1, 540 + 1) << w.text;
    auto it = bounds.find(c.table);
    if (it == bounds.end()) continue;
    const std::vector<double>& b = it->second;
    double lo, hi;
    if (c.table == 5) {
      lo = b[2 * c.col], hi = b[2 * c.col + 1];
    } else {
      lo = b[c.col], hi = b[c.col + 1];
    }
    // Inside the column, its padding of 4 points included.
    EXPECT_GE(w.x0, lo + 4 - 1) << w.text;
    EXPECT_LE(w.x1, hi - 4 + 1) << w.text;
  }
  for (const auto& [word, count] : seen) EXPECT_EQ(count, 1) << word;
  // Every word of every cell was read.
  EXPECT_EQ(seen.count(CellText(4, 0, 2, 20).substr(CellText(4, 0, 2, 20).rfind(' ') + 1)), 1u);
  // Columns stand left to right (right to left for table 5), rows top down.
  for (const auto& [key, e] : col_extent) {
    auto next = col_extent.find({key.first, key.second + 1});
    if (next == col_extent.end() || key.first == 4) continue;
    if (key.first == 5) {
      EXPECT_LT(next->second.second, e.first + 0.5) << "table " << key.first << " column " << key.second;
    } else {
      EXPECT_LT(e.second, next->second.first + 0.5) << "table " << key.first << " column " << key.second;
    }
  }
  for (const auto& [key, e] : row_extent) {
    auto next = row_extent.find({key.first, key.second + 1});
    if (next == row_extent.end() || key.first == 4) continue;
    EXPECT_LT(e.second, next->second.first + 0.5) << "table " << key.first << " row " << key.second;
  }
  // The merged cell spans two columns: its words reach into the second.
  EXPECT_GT((col_extent[{4, 0}].second), 72 + 156);
  std::remove(path.c_str());
}

// Header rows at the top of every page, body rows once and in order; an
// unsplittable row whole on one page; a row taller than a page continued.
TEST_F(FlowTableEndToEndTest, RowsCrossPagesWithTheirHeadersAndFlags) {
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext is missing";
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  StyleRef<iParagraphStyle> style = CellStyle(flow, 11);
  DocumentSection& body = *flow.GetCurrentSection();
  SimpleTable* t = body.AddTable();
  t->SetNumColumns(2);
  t->SetColumnWidth(0, WidthSpec{2, 150});
  t->SetColumnWidth(1, WidthSpec{2, 300});
  for (int h = 0; h < 3; ++h) {
    SimpleTableRow* r = t->AddRow();
    r->SetRowFlag(SimpleTableRow::IsRepeatedHeader);
    r->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(1, h, 0, 1)));
    r->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(1, h, 1, 1)));
  }
  const int body_rows = 50;
  for (int r = 3; r < 3 + body_rows; ++r) {
    SimpleTableRow* row = t->AddRow();
    // Every seventh row cannot split and holds several lines.
    const bool whole = r % 7 == 0;
    if (whole) row->SetRowFlag(SimpleTableRow::CantSplitRow);
    row->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(1, r, 0, 1)));
    row->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(1, r, 1, whole ? 40 : 3)));
  }
  // A second table with one row taller than a page.
  SimpleTable* tall = body.AddTable();
  tall->SetNumColumns(1);
  tall->SetColumnWidth(0, WidthSpec{2, 400});
  tall->AddRow()->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(2, 0, 0, 900)));
  tall->AddRow()->AddCell()->AddParagraph(style)->AppendText(StringRef(CellText(2, 1, 0, 2)));

  Int32 pages = 0;
  const std::string path = WriteFlowPdf(flow, "flow-tables-pages.pdf", &pages);
  ASSERT_GE(pages, 4);
  std::vector<Placed> placed = ReadWordBoxes(path);
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.page != b.page) return a.page < b.page;
    if (std::abs(a.y0 - b.y0) > 2) return a.y0 < b.y0;
    return a.x0 < b.x0;
  });
  std::map<int, std::vector<const Placed*>> by_page;
  for (const Placed& w : placed) by_page[w.page].push_back(&w);
  // The first table's pages: each begins with the three header rows.
  std::vector<int> rows_seen;
  std::map<int, std::set<int>> pages_of_row;
  int table1_pages = 0;
  for (const auto& [page, words] : by_page) {
    const CellWord first = ParseCellWord(words.front()->text);
    if (first.table != 1) continue;
    ++table1_pages;
    std::vector<int> heads;
    for (const Placed* w : words) {
      const CellWord c = ParseCellWord(w->text);
      if (c.table != 1) continue;
      if (c.row < 3) {
        if (c.col == 0) heads.push_back(c.row);
        continue;
      }
      pages_of_row[c.row].insert(page);
      if (c.col == 0) rows_seen.push_back(c.row);
    }
    EXPECT_EQ(heads, (std::vector<int>{0, 1, 2})) << "page " << page;
    EXPECT_EQ(ParseCellWord(words.front()->text).row, 0) << "page " << page;
  }
  EXPECT_GE(table1_pages, 2);
  ASSERT_EQ(rows_seen.size(), static_cast<size_t>(body_rows));
  for (int i = 0; i < body_rows; ++i) EXPECT_EQ(rows_seen[i], i + 3);
  for (const auto& [row, on] : pages_of_row) {
    if (row % 7 == 0) {
      EXPECT_EQ(on.size(), 1u) << "unsplittable row " << row;
    }
  }
  // The tall row: all 900 words once, in reading order over the pages.
  int next = 0;
  for (const Placed& w : placed) {
    const CellWord c = ParseCellWord(w.text);
    if (c.table != 2 || c.row != 0) continue;
    EXPECT_EQ(w.text, CellText(2, 0, 0, next + 1).substr(CellText(2, 0, 0, next + 1).rfind(' ') + 1));
    ++next;
  }
  EXPECT_EQ(next, 900);
  std::remove(path.c_str());
}

// The border grid at 72 dpi: ink only on the grid lines, on every line.
TEST_F(FlowTableEndToEndTest, BorderInkLiesOnTheGridLines) {
  if (!Have("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  SimpleTable* t = flow.GetCurrentSection()->AddTable();
  t->SetNumColumns(3);
  for (UInt32 i = 0; i < 3; ++i) t->SetColumnWidth(i, WidthSpec{2, 100});
  SimpleBorder thin, dashed, dbl;
  thin.SetThickness(40).SetStyle(Single).SetColor(0xFF000000);
  dashed.SetThickness(40).SetStyle(Dashed).SetColor(0xFF0000FF);
  dbl.SetThickness(20).SetStyle(Double).SetColor(0xFF000000);
  for (int r = 0; r < 4; ++r) {
    SimpleTableRow* row = t->AddRow();
    row->SetHeight(30);
    for (int c = 0; c < 3; ++c) {
      SimpleTableCell* cell = row->AddCell();
      FrugalBoxBorder& b = cell->GetOrCreateBorders();
      for (Int32 s = 0; s < 4; ++s) b.GetBorder(s).CopyFrom(r == 1 ? dashed : thin);
      if (c == 1 && r == 2) b.GetBorder(0).CopyFrom(dbl);  // wins its edge: 60 against 40
    }
  }
  Int32 pages = 0;
  const std::string path = WriteFlowPdf(flow, "flow-tables-borders.pdf", &pages);
  ASSERT_EQ(pages, 1);
  const std::string prefix = st::TempPath("flow-tables-borders");
  std::system(("pdftoppm -r 72 -gray '" + path + "' '" + prefix + "'").c_str());
  std::string image = st::ReadFile(prefix + "-1.pgm");
  if (image.empty()) image = st::ReadFile(prefix + "-01.pgm");
  ASSERT_FALSE(image.empty());
  int w = 0, h = 0, max = 0, consumed = 0;
  ASSERT_EQ(std::sscanf(image.c_str(), "P5 %d %d %d%n", &w, &h, &max, &consumed), 3);
  const unsigned char* px = reinterpret_cast<const unsigned char*>(image.data()) + consumed + 1;
  const int xs[] = {72, 172, 272, 372};
  const int ys[] = {72, 102, 132, 162, 192};
  auto near = [](int v, const int* lines, int n) {
    for (int i = 0; i < n; ++i)
      if (std::abs(v - lines[i]) <= 2) return true;
    return false;
  };
  int off_grid = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[y * w + x] < 200 && !(near(x, xs, 4) && y >= 70 && y <= 194) && !(near(y, ys, 5) && x >= 70 && x <= 374))
        ++off_grid;
  EXPECT_EQ(off_grid, 0);
  // Every edge of the grid carries ink (dashes leave gaps, so the whole
  // edge is looked at).
  for (int x : xs)
    for (int r = 0; r < 4; ++r) {
      int dark = 0;
      for (int y = ys[r] + 3; y < ys[r + 1] - 3; ++y)
        for (int dx = -2; dx <= 2; ++dx) dark += px[y * w + x + dx] < 200;
      EXPECT_GT(dark, 5) << "vertical line " << x << " row " << r;
    }
  for (int y : ys)
    for (int c = 0; c < 3; ++c) {
      int dark = 0;
      for (int x = xs[c] + 3; x < xs[c + 1] - 3; ++x)
        for (int dy = -2; dy <= 2; ++dy) dark += px[(y + dy) * w + x] < 200;
      EXPECT_GT(dark, 5) << "horizontal line " << y << " column " << c;
    }
  std::remove((prefix + "-1.pgm").c_str());
  std::remove((prefix + "-01.pgm").c_str());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
