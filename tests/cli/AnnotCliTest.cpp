// Annotations through the command line: drawn by default, chosen by their
// flags with --printmode, and left out with --noannots.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "cli/RenderPdfKit.h"

namespace {

// Three squares without appearances: red printable, blue for the screen
// only, green printable but not for the screen.
std::string AnnotatedPage() {
  cli::PdfPage page;
  page.media_box = "0 0 200 200";
  page.content = "";
  page.extra =
      "/Annots [<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /IC [1 0 0] /F 4 >> "
      "<< /Type /Annot /Subtype /Square /Rect [120 20 180 80] /IC [0 0 1] >> "
      "<< /Type /Annot /Subtype /Square /Rect [20 120 80 180] /IC [0 1 0] /F 36 >>]";
  return cli::MakePdf({page});
}

TEST(AnnotCli, PrintModeAndNoAnnotsChooseWhatIsDrawn) {
  struct Case {
    std::vector<std::string> options;
    bool red, blue, green;
  };
  const Case cases[] = {
      {{}, true, true, false},
      {{"--printmode"}, true, false, true},
      {{"--noannots"}, false, false, false},
  };
  for (const Case& c : cases) {
    cli::TempFolder folder;
    folder.Write("doc.pdf", AnnotatedPage());
    std::vector<std::string> args = {"-o", "out", "--dpi", "72", "-f", "raw"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("doc.pdf");
    const cli::Result result = cli::RunRastavoIn(folder.Path(), args);
    const std::string label = c.options.empty() ? "default" : c.options[0];
    ASSERT_EQ(result.status, 0) << label << result.out << result.err;
    // Raw RGB rows of 200 pixels; page point (x, y) is pixel (x, 200 - y).
    std::ifstream in(folder / "out/doc.raw", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(raw.size(), 200u * 200u * 3u) << label;
    auto at = [&raw](int x, int y) {
      return reinterpret_cast<const unsigned char*>(raw.data()) + (y * 200 + x) * 3;
    };
    const unsigned char* red = at(50, 150);
    const unsigned char* blue = at(150, 150);
    const unsigned char* green = at(50, 50);
    EXPECT_EQ(red[1] < 50, c.red) << label;
    EXPECT_EQ(blue[0] < 50, c.blue) << label;
    EXPECT_EQ(green[0] < 50 && green[2] < 50, c.green) << label;
  }
}

}  // namespace
