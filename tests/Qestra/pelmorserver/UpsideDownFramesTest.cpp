// A page its /Rotate shows upside down, its text upright on the page's own
// space (as a viewer's rotate command leaves a file): its text boxes are
// the boxes of the same page unturned, and an edit fits as it does there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

struct FrameBox {
  std::string oid;
  double left = 0, bottom = 0, right = 0, top = 0;
};

// The text boxes "Edit Page" lists, each its quad's bounds.
std::vector<FrameBox> TextBoxFrames(ezxml_t result) {
  std::vector<FrameBox> out;
  ezxml_t page = ezxml_child(result, "Page");
  for (ezxml_t o = page ? ezxml_child(page, "Object") : nullptr; o; o = o->next) {
    const char* sub = ezxml_attr(o, "Subtype");
    if (!sub || std::string(sub) != "Text") continue;
    FrameBox b;
    b.oid = ezxml_attr(o, "OID") ? ezxml_attr(o, "OID") : "";
    bool first = true;
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      const double x = std::atof(ezxml_attr(p, "X")), y = std::atof(ezxml_attr(p, "Y"));
      b.left = first ? x : std::min(b.left, x);
      b.right = first ? x : std::max(b.right, x);
      b.bottom = first ? y : std::min(b.bottom, y);
      b.top = first ? y : std::max(b.top, y);
      first = false;
    }
    out.push_back(b);
  }
  return out;
}

class UpsideDownFramesTest : public test::ServerTest {};

// Page 1 of a corpus file alone, and that page turned a half by its
// /Rotate as a viewer's rotate command writes it; false when qpdf fails.
bool UprightAndUpsideDown(const std::string& source, const std::string& upright, const std::string& turned) {
  const std::string take = "qpdf --empty --pages '" + source + "' 1 -- '" + upright + "' >/dev/null 2>&1";
  const std::string turn = "qpdf --rotate=+180:1 '" + upright + "' '" + turned + "' >/dev/null 2>&1";
  const auto ran = [](const std::string& command) {
    const int rc = std::system(command.c_str());
    return rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3);  // 3: done with warnings
  };
  return ran(take) && ran(turn);
}

// Read upside down, a box was kept to its lines' extent (no room past its
// widest line, a lone line in the right half none to the margin), and a
// label in a form's drawn field or cell reached past the field's side: the
// boxes of each page turned a half are the upright page's, box for box.
TEST_F(UpsideDownFramesTest, TextBoxesOfAPageShownUpsideDownAreThoseOfThePageUnturned) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("qpdf")) GTEST_SKIP() << "qpdf missing";
  const auto frames = [&](const std::string& in) {
    const auto [run, root, r] = RunParsed(Commands(test::EditPageCommand(), in));
    EXPECT_EQ(run.status, 0) << run.results;
    return r.size() >= 2 ? TextBoxFrames(r[1]) : std::vector<FrameBox>{};
  };
  for (const char* name : {"pikepdf-form_dd0293.pdf", "pdfjs-issue6127.pdf", "plumber-pr-138-example.pdf"}) {
    SCOPED_TRACE(name);
    const std::string upright_pdf = TempPath("upside_down_frames_0.pdf"), turned_pdf = TempPath("upside_down_frames_180.pdf");
    ASSERT_TRUE(UprightAndUpsideDown(kyv::testing::CorpusPath(name), upright_pdf, turned_pdf));
    const std::vector<FrameBox> upright = frames(upright_pdf), turned = frames(turned_pdf);
    std::remove(upright_pdf.c_str());
    std::remove(turned_pdf.c_str());
    ASSERT_GE(upright.size(), 10u);
    ASSERT_EQ(turned.size(), upright.size());
    size_t same = 0;
    for (size_t k = 0; k < upright.size(); ++k) {
      const bool alike = turned[k].oid == upright[k].oid && std::fabs(turned[k].left - upright[k].left) <= 0.5 &&
                         std::fabs(turned[k].right - upright[k].right) <= 0.5 &&
                         std::fabs(turned[k].bottom - upright[k].bottom) <= 0.5 &&
                         std::fabs(turned[k].top - upright[k].top) <= 0.5;
      if (alike) {
        ++same;
      } else {
        ADD_FAILURE() << upright[k].oid << " upright " << upright[k].left << " " << upright[k].bottom << " "
                      << upright[k].right << " " << upright[k].top << ", upside down " << turned[k].left << " "
                      << turned[k].bottom << " " << turned[k].right << " " << turned[k].top;
      }
    }
    EXPECT_EQ(same, upright.size());
  }
}

}  // namespace
}  // namespace kyv::Qestra
