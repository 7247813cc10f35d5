// Regenerated appearances: 200 widgets, lines and stamps redrawn, and the
// opening of a 5,000-field form that asks for NeedAppearances and carries
// XFA data for every field.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "PDF/RefreshAppearanceOptions.h"

namespace {

using namespace kyv;

// Serialises numbered object bodies into a PDF held in memory, with a classic cross-reference
// table. Object 1 has to be the catalog, because the trailer names it as /Root. Numbers may have
// gaps: {1, 2, 3, 5} gives a table of size 6 in which entry 4 is marked free.
std::string Build(const std::map<int, std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> offsets;
  int max = 0;
  for (const auto& [num, body] : objects) {
    // Taken before the object's header is appended, since a table entry must point at the "N 0
    // obj" line itself.
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    max = num > max ? num : max;
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f \n";
  for (int n = 1; n <= max; ++n) {
    // Each entry must be exactly 20 bytes, the space before the newline included, because readers
    // find entry n by multiplication.
    char line[32];
    auto it = offsets.find(n);
    if (it == offsets.end())
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    else
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(max + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void InitOnce() {
  // The static's initialiser runs once per process, so each benchmark can call this first,
  // whichever of them a filter selects.
  static bool done = [] {
    Korvane::Initialize(nullptr);
    return true;
  }();
  (void)done;
}

// 200 annotations on one page: text widgets, lines with endings and
// captions, and stamps, in turn.
const std::string& MixedPage() {
  // Built on the first call and kept until exit, so the documents opened over these bytes never
  // outlive them.
  static const std::string bytes = [] {
    std::map<int, std::string> o;
    std::string annots, fields;
    for (int i = 0; i < 200; ++i) {
      const int num = 10 + i;
      annots += std::to_string(num) + " 0 R ";
      // A grid of 10 columns by 20 rows that stays inside the 612 x 792 page: i = 199 gives x =
      // 532, y = 732 and a top right corner of (587, 762).
      const double x = 10 + (i % 10) * 58, y = 10 + (i / 10) * 38;
      char rect[96];
      std::snprintf(rect, sizeof rect, "/Rect [%g %g %g %g]", x, y, x + 55, y + 30);
      // The turns give 67 widgets, 67 lines and 66 stamps. None has an /AP entry, and only the
      // widgets are listed in the form's /Fields.
      switch (i % 3) {
        case 0:
          fields += std::to_string(num) + " 0 R ";
          // A size of 0 in /DA asks for automatic font sizing, so the text must be fitted to each
          // box. /Helv resolves through the form's /DR.
          o[num] = std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f") + std::to_string(i) + ") " +
                   rect + " /DA (/Helv 0 Tf 0 g) /MK << /BC [0] /BG [1 1 0.8] >> /V (value " +
                   std::to_string(i) + ") >>";
          break;
        case 1: {
          char l[96];
          std::snprintf(l, sizeof l, "/L [%g %g %g %g]", x, y + 5, x + 55, y + 25);
          o[num] = std::string("<< /Type /Annot /Subtype /Line ") + rect + " " + l +
                   " /C [1 0 0] /IC [0 0 1] /LE [/OpenArrow /ClosedArrow] /LL 3 /Cap true "
                   "/Contents (cap) >>";
          break;
        }
        default:
          o[num] = std::string("<< /Type /Annot /Subtype /Stamp ") + rect + " /Name /Approved >>";
      }
    }
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
           "] /DR << /Font << /Helv 5 0 R >> >> >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    return Build(o);
  }();
  return bytes;
}

void BM_Regenerate200Annotations(benchmark::State& state) {
  InitOnce();
  const std::string& bytes = MixedPage();
  for (auto _ : state) {
    state.PauseTiming();
    // A new document each time, opened with the clock stopped, so that every refresh starts from
    // annotations without appearances.
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    doc.InitSecurityHandler();
    PDF::RefreshAppearanceOptions options;
    options.SetRefreshExisting(true);
    state.ResumeTiming();
    doc.RefreshAnnotAppearances(&options);
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Regenerate200Annotations)->Unit(benchmark::kMillisecond);

// 5,000 text fields on 50 pages, form1[0].page<p>[0].f<k>[0], with their
// values waiting in the XFA datasets.
const std::string& NeedAppearancesForm() {
  static const std::string bytes = [] {
    constexpr int kFields = 5000;
    std::map<int, std::string> o;
    std::string kids, top;
    std::string xml =
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>";
    // Pages take 100 to 149, their field nodes 200 to 249 and the widgets 1000 to 5999. A larger
    // kFields must keep these ranges apart, and the /Count of 50 and the benchmark's 5000 items
    // have to follow it.
    const int first_page = 100, first_field = 1000;
    for (int p = 0; p < kFields / 100; ++p) {
      std::string annots;
      xml += "<page" + std::to_string(p) + ">";
      const int page_node = 200 + p;
      std::string page_kids;
      for (int k = p * 100; k < (p + 1) * 100; ++k) {
        const int num = first_field + k;
        annots += std::to_string(num) + " 0 R ";
        page_kids += std::to_string(num) + " 0 R ";
        // The position within the page, laid out as 4 columns by 25 rows: k = 4321 is 21 on page
        // 43, so column 1, row 5 and /Rect [160 165 290 190].
        const int row = k % 100;
        char rect[96];
        std::snprintf(rect, sizeof rect, "/Rect [%d %d %d %d]", 20 + (row % 4) * 140, 20 + (row / 4) * 29,
                      150 + (row % 4) * 140, 45 + (row / 4) * 29);
        // No /V and no /DA here: the default appearance is inherited from the AcroForm dictionary.
        o[num] = "<< /Type /Annot /Subtype /Widget /FT /Tx /Parent " + std::to_string(page_node) +
                 " 0 R /T (f" + std::to_string(k) + "[0]) " + rect + " /P " +
                 std::to_string(first_page + p) + " 0 R >>";
        // Element names leave out the [0] of the field names: form1[0].page43[0].f4321[0]
        // corresponds to form1/page43/f4321, holding v4321.
        xml += "<f" + std::to_string(k) + ">v" + std::to_string(k) + "</f" + std::to_string(k) + ">";
      }
      xml += "</page" + std::to_string(p) + ">";
      o[page_node] = "<< /T (page" + std::to_string(p) + "[0]) /Parent 6 0 R /Kids [" + page_kids + "] >>";
      top += std::to_string(page_node) + " 0 R ";
      o[first_page + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
      kids += std::to_string(first_page + p) + " 0 R ";
    }
    xml += "</form1></xfa:data></xfa:datasets>";
    // Only the root field is listed; the others are reached through /Kids. /XFA pairs a packet
    // name with its stream.
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /NeedAppearances true "
           "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> /XFA [(datasets) 7 0 R] >> >>";
    o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 50 >>";
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    o[6] = "<< /T (form1[0]) /Kids [" + top + "] >>";
    o[7] = "<< /Length " + std::to_string(xml.size()) + " >>\nstream\n" + xml + "\nendstream";
    return Build(o);
  }();
  return bytes;
}

void BM_OpenNeedAppearances5000(benchmark::State& state) {
  InitOnce();
  const std::string& bytes = NeedAppearancesForm();
  for (auto _ : state) {
    // Nothing is paused here: parsing, the security handler and the form's first access are all
    // timed together.
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    if (!doc.InitSecurityHandler()) state.SkipWithError("not opened");
    benchmark::DoNotOptimize(doc.GetAcroForm());
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_OpenNeedAppearances5000)->Unit(benchmark::kMillisecond);

}  // namespace
