// Layers the document's default configuration turns off stay off the page,
// whether they mark a form XObject or a marked-content section.
#include <gtest/gtest.h>

#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderFirstPage;

TEST(OptionalContentDrawTest, DefaultConfigurationHidesLayersThatAreOff) {
  // Object 5 is on, 6 off; form 7 belongs to the hidden layer, form 8 to the
  // shown one; the marked-content sections use the page's properties.
  const std::string content =
      "/Hidden Do /Shown Do "
      "/OC /POff BDC 0 0 1 rg 0 80 20 20 re f EMC "
      "/OC /POn BDC 0 1 0 rg 80 80 20 20 re f EMC";
  const std::string resources =
      "<< /XObject << /Hidden 7 0 R /Shown 8 0 R >> /Properties << /POff 6 0 R /POn 5 0 R >> >>";
  auto form = [](const char* oc, const std::string& body) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC " + std::string(oc) + " /Length " +
           std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
  };
  const std::string form_hidden = form("6 0 R", "1 0 0 rg 0 0 50 50 re f");
  const std::string form_shown = form("5 0 R", "1 0 0 rg 50 0 50 50 re f");
  const std::vector<std::string> objects = {"<< /Type /OCG /Name (On) >>", "<< /Type /OCG /Name (Off) >>",
                                            form_hidden, form_shown};
  const std::string with_layers = OnePage(content, resources, objects,
                                          "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >>");
  const testing::RenderedPage r = RenderFirstPage(with_layers);
  EXPECT_EQ(r.RGB(25, 75), 0xFFFFFFu);  // hidden form
  EXPECT_EQ(r.RGB(75, 75), 0xFF0000u);  // shown form
  EXPECT_EQ(r.RGB(10, 10), 0xFFFFFFu);  // hidden section
  EXPECT_EQ(r.RGB(90, 10), 0x00FF00u);  // shown section

  // Without optional-content properties in the catalog everything draws.
  const testing::RenderedPage all = RenderFirstPage(OnePage(content, resources, objects));
  EXPECT_EQ(all.RGB(25, 75), 0xFF0000u);
  EXPECT_EQ(all.RGB(10, 10), 0x0000FFu);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
