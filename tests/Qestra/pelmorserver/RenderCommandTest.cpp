#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Qestra/pelmorserver/ServerFixture.h"

namespace kyv::Qestra::test {
namespace {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Darkest channel sum in the box of top-left pixel coordinates.
  int Darkest(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    int darkest = 765;
    for (uint32_t y = y0; y < y1 && y < height; ++y) {
      for (uint32_t x = x0; x < x1 && x < width; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        darkest = std::min(darkest, p[0] + p[1] + p[2]);
      }
    }
    return darkest;
  }
};

Image ReadPng(const std::string& path) {
  Image out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    out.width = image.width;
    out.height = image.height;
  }
  png_image_free(&image);
  return out;
}

class RenderCommandTest : public ServerTest {
protected:
  void SetUp() override {
    ServerTest::SetUp();
    out = ::testing::TempDir() + "pelmor_render_" + std::to_string(::getpid());
    ::mkdir(out.c_str(), 0700);
  }
  std::string out;
};

TEST_F(RenderCommandTest, PagesBecomeImagesWithTextWhereTheWordsStand) {
  const ServerRun run = Run(Commands("<Command Name=\"Render\"><File>" + out +
                                         "/page.png</File><Scale>1</Scale></Command>",
                                     ServerData("two_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  XmlTree root = ParseResults(run.results);
  const auto results = Results(root.get());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"});
  int boxes = 0;
  for (ezxml_t b = ezxml_child(results[1], "BBox"); b; b = b->next) ++boxes;
  EXPECT_EQ(boxes, 2);
  const Image page = ReadPng(out + "/page-1.png");
  ASSERT_EQ(page.width, 612u);
  ASSERT_EQ(page.height, 792u);
  // "Harbour" stands at x 90 to 138, y 96 to 114 from the top (pdftotext).
  EXPECT_LT(page.Darkest(90, 96, 138, 114), 400);  // the heading is dark blue
  EXPECT_EQ(page.Darkest(400, 700, 600, 780), 765);
}

TEST_F(RenderCommandTest, SizesPatchesAndRefusals) {
  const std::string doc = ServerData("two_pages.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Render\"><File>" + out + "/w%d.png</File><EndPage>1</EndPage><Width>100</Width></Command>"
      "<Command Name=\"Render\"><File>" + out + "/patch.png</File><EndPage>1</EndPage>"
      "<Patch><Left>0</Left><Top>792</Top><Right>306</Right><Bottom>396</Bottom></Patch></Command>"
      "<Command Name=\"Render\"><File>" + out + "/empty.png</File><EndPage>1</EndPage>"
      "<Patch><Left>5</Left><Top>5</Top><Right>5</Right><Bottom>5</Bottom></Patch></Command>"
      "<Command Name=\"Render\"><File>" + out + "/huge.png</File><Scale>1000000</Scale></Command>"
      "<Command Name=\"Render\"><EndPage>1</EndPage></Command>",
      doc));
  ASSERT_EQ(run.status, 0);
  XmlTree root = ParseResults(run.results);
  const auto results = Results(root.get());
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"});
  EXPECT_EQ(Statuses(results[3]), std::vector<std::string>{"Error:12"});
  EXPECT_EQ(Statuses(results[4]), std::vector<std::string>{"Error:24"});
  EXPECT_EQ(Statuses(results[5]), std::vector<std::string>{"Error:11"});
  const Image narrow = ReadPng(out + "/w1.png");
  EXPECT_EQ(narrow.width, 100u);
  EXPECT_EQ(narrow.height, 129u);  // the page's proportion
  const Image patch = ReadPng(out + "/patch.png");
  EXPECT_EQ(patch.width, 306u);
  EXPECT_EQ(patch.height, 396u);
  EXPECT_LT(patch.Darkest(90, 96, 138, 114), 400);
}

}  // namespace
}  // namespace kyv::Qestra::test
