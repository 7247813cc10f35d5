// Metafiles converted by us and by LibreOffice: the fixtures written by
// data/make_metafile_fixtures.py and the office corpus's metafiles, each
// with the expectation that script took from LibreOffice's rendering (the
// aspect of the inked region, the mean colour of a coarse grid of cells
// over it, the words of its text). LibreOffice itself never runs here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Convert/UniversalConversion.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveTestSupport.h"

namespace kyv {
namespace PDF {
namespace {

const std::string kData = std::string(KYV_TEST_DATA_DIR) + "/../EMF2PDF/data";

struct Expectation {
  std::string name, source;
  double aspect = 0;  // 0: LibreOffice drew nothing
  Int32 rows = 0, cols = 0;
  std::vector<unsigned> cells;
  std::vector<std::string> words;
};

Expectation Read(const std::string& name, const std::string& suffix = ".expect") {
  Expectation e;
  e.name = name;
  std::ifstream in(kData + "/metafiles/" + name + suffix);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "source") s >> e.source;
    else if (key == "aspect") s >> e.aspect;
    else if (key == "grid") {
      s >> e.rows >> e.cols;
      for (Int32 r = 0; r < e.rows && std::getline(in, line); ++r) {
        std::istringstream cells(line);
        std::string hex;
        while (cells >> hex) e.cells.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
      }
    } else if (key == "text") {
      std::string w;
      s >> w;
      e.words.push_back(w);
    }
  }
  return e;
}

struct Measured {
  double aspect = 0;
  Int32 height = 0;
  std::vector<unsigned> cells;
};

// The same measure as the script's: the inked box at 72 dpi and the mean
// colour of each cell of it.
Measured Measure(Page page, Int32 rows, Int32 cols) {
  PDFDraw draw(72);
  Int32 w, h, stride;
  double dpi;
  const UChar* px = draw.GetBitmap(page, w, h, stride, dpi, PDFDraw::kRGB);
  Int32 x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (Int32 y = 0; y < h; ++y)
    for (Int32 x = 0; x < w; ++x) {
      const UChar* p = px + y * stride + 3 * x;
      if (std::min({p[0], p[1], p[2]}) < 235) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  Measured m;
  if (x1 < 0 || rows <= 0 || cols <= 0) return m;
  ++x1, ++y1;
  m.aspect = double(x1 - x0) / (y1 - y0);
  m.height = std::min(x1 - x0, y1 - y0);
  std::vector<double> sums(size_t(rows * cols) * 4, 0);
  for (Int32 y = y0; y < y1; ++y)
    for (Int32 x = x0; x < x1; ++x) {
      const Int32 cy = std::min(rows - 1, (y - y0) * rows / (y1 - y0)), cx = std::min(cols - 1, (x - x0) * cols / (x1 - x0));
      double* s = &sums[size_t(cy * cols + cx) * 4];
      const UChar* p = px + y * stride + 3 * x;
      s[0] += p[0], s[1] += p[1], s[2] += p[2], s[3] += 1;
    }
  for (size_t i = 0; i < sums.size(); i += 4) {
    const double n = std::max(1.0, sums[i + 3]);
    m.cells.push_back(unsigned(sums[i] / n) << 16 | unsigned(sums[i + 1] / n) << 8 | unsigned(sums[i + 2] / n));
  }
  return m;
}

bool Close(unsigned a, unsigned b, int tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

std::vector<std::string> ExpectationNames(const std::string& suffix = ".expect") {
  std::vector<std::string> names;
  FILE* p = popen(("ls '" + kData + "/metafiles'").c_str(), "r");
  if (!p) return names;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string n(buf);
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(n.substr(0, n.size() - suffix.size()));
  }
  pclose(p);
  return names;
}

// Fixtures where LibreOffice leaves out what the raster operations mean
// (the pen's mix modes, the XOR-AND-XOR, shape and PATINVERT masks, which
// it draws unmasked or black, and masked and transparent blits, of which it
// draws nothing) and we draw it: the colours of their cells are not
// compared with LibreOffice's; EMFPlayback checks them.
bool DrawsMoreThanLibreOffice(const std::string& name) {
  return name == "rop2.emf" || name == "mask_xor_and_xor.emf" || name == "mask_patinvert.emf" ||
         name == "mask_vector.emf" || name == "mask_blt.emf" || name == "transparent_blt.emf";
}

TEST(MetafileReference, AgreesWithLibreOfficeOnPlaceColourAndText) {
  const std::vector<std::string> names = ExpectationNames();
  ASSERT_FALSE(names.empty());
  const bool have_pdftotext = std::system("pdftotext -v >/dev/null 2>&1") == 0;
  for (const std::string& name : names) {
    const Expectation e = Read(name);
    const std::string path = kData + "/" + e.source;
    if (!std::ifstream(path).good()) continue;  // a corpus file that is not there
    PDFDoc doc;
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(doc, path, WorkerVar::NewDictionary());
    ASSERT_EQ(c->TryConvert(), iDocumentConversion::eDone) << name << ": " << c->GetErrorTextUtf8();
    ASSERT_EQ(doc.GetPageCount(), 1) << name;
    if (const char* dump = std::getenv("KYV_METAFILE_DUMP"))
      SDF::savetest::WriteFile(std::string(dump) + "/" + name + ".pdf", SDF::savetest::SaveToString(*doc.GetSDFDoc(), 0));
    if (e.aspect == 0) continue;
    const Measured m = Measure(doc.GetPage(1), e.rows, e.cols);
    ASSERT_GT(m.aspect, 0) << name << " drew nothing";
    const bool corpus = name.rfind("corpus_", 0) == 0;
    // Within 2 % (5 % for pictures with text, whose font metrics differ
    // between the two), give or take the two edge pixels anti-aliasing adds
    // to either measure.
    const bool text = corpus || !e.words.empty();
    const double tolerance = (text ? 0.05 : 0.02) + 2.0 / std::max(1, m.height);
    EXPECT_NEAR(m.aspect / e.aspect, 1.0, tolerance) << name << " ours " << m.aspect << " theirs " << e.aspect;
    if (!DrawsMoreThanLibreOffice(name)) {
      size_t same = 0;
      std::string shown;
      for (size_t i = 0; i < e.cells.size() && i < m.cells.size(); ++i) {
        const bool ok = Close(e.cells[i], m.cells[i], 64);
        same += ok;
        char buf[40];
        std::snprintf(buf, sizeof buf, "%06x/%06x%s ", m.cells[i], e.cells[i], ok ? "" : "!");
        shown += buf;
        if ((i + 1) % size_t(e.cols) == 0) shown += "\n";
      }
      EXPECT_GE(double(same), (corpus ? 0.6 : 0.8) * double(e.cells.size())) << name << " ours/theirs:\n" << shown;
    }
    if (have_pdftotext && !e.words.empty()) {
      const std::string out = SDF::savetest::TempPath("reference.pdf");
      SDF::savetest::WriteFile(out, SDF::savetest::SaveToString(*doc.GetSDFDoc(), 0));
      ASSERT_EQ(std::system(("pdftotext -q '" + out + "' '" + out + ".txt'").c_str()), 0);
      // Spacing the file gives may split words: compare without spaces.
      std::string text;
      for (char ch : SDF::savetest::ReadFile(out + ".txt"))
        if (ch != ' ' && ch != '\n') text += ch;
      for (const std::string& w : e.words) EXPECT_NE(text.find(w), std::string::npos) << name << ": " << w;
      std::remove(out.c_str());
      std::remove((out + ".txt").c_str());
    }
  }
}

// WMF pictures as libwmf's wmf2svg reads them: the page has the picture's
// aspect, and the words of its text are found.
TEST(MetafileReference, WmfPagesAgreeWithLibwmf) {
  const std::vector<std::string> names = ExpectationNames(".wmf2svg");
  ASSERT_FALSE(names.empty());
  const bool have_pdftotext = std::system("pdftotext -v >/dev/null 2>&1") == 0;
  for (const std::string& name : names) {
    const Expectation e = Read(name, ".wmf2svg");
    const std::string path = kData + "/" + e.source;
    if (!std::ifstream(path).good()) continue;
    PDFDoc doc;
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(doc, path, WorkerVar::NewDictionary());
    ASSERT_EQ(c->TryConvert(), iDocumentConversion::eDone) << name << ": " << c->GetErrorTextUtf8();
    ASSERT_EQ(doc.GetPageCount(), 1) << name;
    Rect box = doc.GetPage(1).GetMediaBox();
    box.Normalize();
    ASSERT_GT(box.y2 - box.y1, 0) << name;
    EXPECT_NEAR(box.Width() / (box.y2 - box.y1) / e.aspect, 1.0, 0.02) << name;
    if (have_pdftotext && !e.words.empty()) {
      const std::string out = SDF::savetest::TempPath("libwmf.pdf");
      SDF::savetest::WriteFile(out, SDF::savetest::SaveToString(*doc.GetSDFDoc(), 0));
      ASSERT_EQ(std::system(("pdftotext -q '" + out + "' '" + out + ".txt'").c_str()), 0);
      std::string text;
      for (char ch : SDF::savetest::ReadFile(out + ".txt"))
        if (ch != ' ' && ch != '\n') text += ch;
      for (const std::string& w : e.words) EXPECT_NE(text.find(w), std::string::npos) << name << ": " << w;
      std::remove(out.c_str());
      std::remove((out + ".txt").c_str());
    }
  }
}

// The raster idioms LibreOffice does not draw: pixels at known places of
// the fixtures (one fixture pixel is 0.264 mm, 0.748 points).
TEST(MetafileReference, RasterIdiomsDrawTheirMeaning) {
  struct Probe {
    const char* file;
    double x, y;  // fixture pixels
    unsigned rgb;
  };
  const Probe probes[] = {
      {"rop2.emf", 50, 50, 0xFF0000},         // R2_COPYPEN
      {"rop2.emf", 150, 50, 0x00FFFF},        // R2_NOTCOPYPEN
      {"rop2.emf", 250, 50, 0x800000},        // R2_MASKPEN: red times grey
      {"rop2.emf", 350, 50, 0xFF8080},        // R2_MERGEPEN: red screened on grey
      {"rop2.emf", 450, 50, 0x808080},        // R2_NOP
      {"mask_xor_and_xor.emf", 80, 100, 0xFF0000},
      {"mask_xor_and_xor.emf", 120, 100, 0x0000FF},
      {"mask_xor_and_xor.emf", 10, 10, 0x00FF00},
      {"mask_patinvert.emf", 100, 100, 0x0000FF},
      {"mask_patinvert.emf", 10, 10, 0x00FF00},
      {"mask_and_or.emf", 80, 100, 0xFF0000},
      {"mask_and_or.emf", 10, 190, 0x00FF00},
      {"mask_vector.emf", 80, 100, 0xFF0000},
      {"mask_vector.emf", 120, 100, 0x0000FF},
      {"mask_vector.emf", 10, 10, 0x00FF00},
      {"mask_blt.emf", 80, 100, 0xFF0000},
      {"mask_blt.emf", 120, 100, 0x0000FF},
      {"mask_blt.emf", 10, 10, 0x00FF00},
      {"transparent_blt.emf", 80, 100, 0xFF0000},
      {"transparent_blt.emf", 120, 100, 0x0000FF},
      {"transparent_blt.emf", 10, 10, 0x00FF00},
  };
  for (const Probe& p : probes) {
    PDFDoc doc;
    RefPtr<iDocumentConversion> c = UniversalConversion::CreateFromPathWithDoc(
        doc, kData + "/metafiles/" + p.file, WorkerVar::NewDictionary());
    ASSERT_EQ(c->TryConvert(), iDocumentConversion::eDone) << p.file;
    PDFDraw draw(72);
    Int32 w, h, stride;
    double dpi;
    const UChar* px = draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, PDFDraw::kRGB);
    const Int32 x = Int32(p.x * 0.264 / 25.4 * 72), y = Int32(p.y * 0.264 / 25.4 * 72);
    ASSERT_LT(x, w);
    ASSERT_LT(y, h);
    const UChar* q = px + y * stride + 3 * x;
    const unsigned got = unsigned(q[0]) << 16 | unsigned(q[1]) << 8 | q[2];
    EXPECT_TRUE(Close(got, p.rgb, 24)) << p.file << " at " << p.x << "," << p.y << ": " << std::hex << got;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
