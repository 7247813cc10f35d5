// Patches that fold over themselves: found once, their overlapping cells
// split, and the cells ordered so that larger v paints last.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "PDF/Color/ObjectTextDoc.h"
#include "PDF/Shading.h"
#include "PDF/Shading/PatchShading.h"

namespace kyv {
namespace PDF {
namespace {

using kyv::testing::ObjectTextDoc;
using kyv::testing::Stream;

// One Coons patch, 8-bit coordinates in user units; corners red, green,
// blue, black.
std::string Patch(const std::vector<int>& points) {
  std::string s(1, '\0');
  for (int p : points) s.push_back(static_cast<char>(p));
  for (int c : {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}) s.push_back(static_cast<char>(c));
  return s;
}

const char kDict[] =
    "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
    " /Decode [0 255 0 255 0 1 0 1 0 1] >>";

TEST(PatchFoldTest, FoldedPatchIsFoundAndPaintsInParameterOrder) {
  // The u = 1 side runs down while the u = 0 side runs up, so the line v = 1
  // crosses the line v = 0.
  ObjectTextDoc doc({Stream(kDict, Patch({10, 50, 10, 63, 10, 77, 10, 90, 37, 63, 63, 37, 90, 10, 90, 23, 90, 37,
                                          90, 50, 63, 50, 37, 50}))});
  Shading sh(doc.Get(1));
  auto& patches = static_cast<Shd::PatchShading&>(sh.Get());
  std::vector<Shd::GouraudMesh> meshes;
  patches.GetGouraudMeshes(meshes, Common::Matrix2D(4, 0, 0, 4, 0, 0), Rect(0, 0, 400, 400), 2.0, true);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(patches.GetPatch(0)->fold, 1);
  // The bucket grid that found the fold is not kept with the shading.
  EXPECT_EQ(patches.FoldScratchKeptForTesting(), 0u);
  const Shd::GouraudMesh& m = meshes[0];
  ASSERT_GT(m.triangle_count, 2);
  // Every triangle holds its cell's first corner, the lowest v of the cell.
  double last = -1;
  for (Int32 t = 0; t < m.triangle_count; ++t) {
    double low = 2;
    for (int i = 0; i < 3; ++i) low = std::min(low, m.vertices[m.triangles[t].v[i]].v);
    EXPECT_GE(low, last - 1e-12) << t;
    last = low;
  }
}

TEST(PatchFoldTest, PlainPatchDoesNotFold) {
  ObjectTextDoc doc({Stream(kDict, Patch({10, 10, 10, 37, 10, 63, 10, 90, 37, 90, 63, 90, 90, 90, 90, 63, 90, 37,
                                          90, 10, 63, 10, 37, 10}))});
  Shading sh(doc.Get(1));
  auto& patches = static_cast<Shd::PatchShading&>(sh.Get());
  std::vector<Shd::GouraudMesh> meshes;
  patches.GetGouraudMeshes(meshes, Common::Matrix2D(4, 0, 0, 4, 0, 0), Rect(0, 0, 400, 400), 2.0, true);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(patches.GetPatch(0)->fold, 0);
}

TEST(PatchFoldTest, FoldsAreFoundWhereverTheCrossingLies) {
  // Most pairs of lines are passed over by their boxes; a crossing in one
  // corner only, or along a thin patch, must still be found.
  struct Case {
    const char* name;
    std::vector<int> points;
    int fold;
  };
  const Case cases[] = {
      // The far corner p33 pulled back over the patch: only the lines near
      // u = 1, v = 1 cross.
      {"corner", {10, 10, 10, 37, 10, 63, 10, 90, 37, 90, 63, 90, 20, 20, 90, 63, 90, 37, 90, 10, 63, 10, 37, 10}, 1},
      // The u = 1 side reversed on a patch 3 units tall.
      {"thin", {10, 50, 10, 51, 10, 52, 10, 53, 37, 52, 63, 51, 90, 50, 90, 51, 90, 52, 90, 53, 63, 53, 37, 53}, 1},
      // Straight and thin: boxes touch along every line, nothing crosses.
      {"thin plain", {10, 50, 10, 51, 10, 52, 10, 53, 37, 53, 63, 53, 90, 53, 90, 52, 90, 51, 90, 50, 63, 50, 37, 50},
       0},
  };
  for (const Case& c : cases) {
    ObjectTextDoc doc({Stream(kDict, Patch(c.points))});
    Shading sh(doc.Get(1));
    auto& patches = static_cast<Shd::PatchShading&>(sh.Get());
    std::vector<Shd::GouraudMesh> meshes;
    patches.GetGouraudMeshes(meshes, Common::Matrix2D(4, 0, 0, 4, 0, 0), Rect(0, 0, 400, 400), 2.0, true);
    ASSERT_EQ(meshes.size(), 1u) << c.name;
    EXPECT_EQ(patches.GetPatch(0)->fold, c.fold) << c.name;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
