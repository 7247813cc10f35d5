/*
 * Exercises shadings from dictionary parsing to painted rows: colour and coordinate queries,
 * decoding of vertex and patch meshes, reuse of meshes, rasters and colour ramps, and finally the
 * pattern colours that wrap shadings and tilings. Most tests write PDF objects as text into a
 * small document, where the position in the list is the object number that references such as 5 0
 * R use, and then question the implementation behind a handle. Errors are matched by their text,
 * so the wording of a message is part of the tested behaviour. The caching tests compare a reused
 * result with one made afresh, and read counters that are shared by the whole process. Those tests
 * therefore measure from a starting value or put the global mode back when they finish.
 */
#include "PDF/Shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Color/ObjectTextDoc.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/Korvane.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Shading/PatchShading.h"
#include "PDF/Shading/ShadingImpl.h"

namespace kyv {
namespace PDF {
namespace {

using kyv::testing::ObjectTextDoc;
using kyv::testing::ObjText;
using kyv::testing::Stream;
using Shd::GouraudMesh;
using Shd::ShadingImpl;

// Builds binary stream data from numbers 0 to 255. Pushing the values one at a time keeps zero
// bytes, at which a C string would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Turns a thrown Common::Exception into its message so that it can be compared. An exception of
// another type is not caught here and fails the test through the test runner.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

// Red at t = 0 to blue at t = 1.
const char* kRedToBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

// The valid types are 1 to 7, so 0 and 8 probe both ends, and 2.9 is cut down to 2 instead of
// being rounded to 3. An absent type gives an error that names the key.
TEST(ShadingTest, ShadingTypeIsTruncatedAndOutOfRangeTypesAreRefused) {
  ObjectTextDoc doc({"<< /ShadingType 2.9 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 5 0 R >>",
                     "<< /ShadingType 0 /ColorSpace /DeviceRGB /Function 5 0 R >>",
                     "<< /ShadingType 8 /ColorSpace /DeviceRGB /Function 5 0 R >>",
                     "<< /ColorSpace /DeviceRGB /Function 5 0 R >>", kRedToBlue});
  EXPECT_EQ(Shading(doc.Get(1)).GetType(), ShadingImpl::kAxial);
  EXPECT_EQ(ErrorOf([&] { Shading s(doc.Get(2)); }), "Unknown shading type.");
  EXPECT_EQ(ErrorOf([&] { Shading s(doc.Get(3)); }), "Unknown shading type.");
  EXPECT_NE(ErrorOf([&] { Shading s(doc.Get(4)); }).find("ShadingType"), std::string::npos);
  // Wrapping null is allowed and can be asked about with IsNull; it is the later query on the
  // empty handle that throws.
  EXPECT_TRUE(Shading(nullptr).IsNull());
  EXPECT_EQ(ErrorOf([&] { Shading().GetType(); }), "NULL Shading");
}

// The first dictionary leaves out the optional entries to show their defaults, and the second sets
// them to show that they are read.
TEST(ShadingTest, AxialDefaultsColoursAndCommonEntries) {
  ObjectTextDoc doc({"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 20 110 20] /Function 3 0 R >>",
                     "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Function 3 0 R"
                     " /Domain [0.2 0.8] /Extend [true false] /Background [1 0 0] /BBox [10 10 0 0]"
                     " /AntiAlias true >>",
                     kRedToBlue});
  Shading axial(doc.Get(1));
  ShadingImpl& s = axial.Get();
  EXPECT_EQ(s.GetParamStart(), 0);
  EXPECT_EQ(s.GetParamEnd(), 1);
  EXPECT_FALSE(s.IsExtendStart());
  EXPECT_FALSE(s.IsExtendEnd());
  EXPECT_FALSE(s.HasBBox());
  const Rect box = s.GetBBox();
  EXPECT_EQ(box.x1 + box.y1 + box.x2 + box.y2, 0);
  EXPECT_FALSE(s.HasBackground());
  // With no Background entry the query still answers, with zeros, so HasBackground is the way to
  // tell a missing colour from black.
  const ColorPoint bg = s.GetBackground();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bg[i], 0);
  EXPECT_FALSE(s.GetAntialias());
  double x0, y0, x1, y1;
  s.GetCoords(x0, y0, x1, y1);
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(x1, 110);
  ColorPoint c;
  // The return value is the number of components, 3 for RGB. With N = 1 the blend is linear, so a
  // quarter of the way gives red 1 - 0.25 = 0.75 and blue 0.25.
  EXPECT_EQ(s.GetColor(0.25, c), 3);
  EXPECT_NEAR(c[0], 0.75, 1e-9);
  EXPECT_NEAR(c[1], 0, 1e-9);
  EXPECT_NEAR(c[2], 0.25, 1e-9);
  // The queries sit on a common base class, and those that make no sense for a type throw instead
  // of returning something empty.
  EXPECT_EQ(ErrorOf([&] { s.GetDomain(x0, x1, y0, y1); }), "GetDomain() can't be applied to this shading type");
  EXPECT_EQ(ErrorOf([&] { s.GetGouraudMesh(); }), "GetGouraudMesh() can't be applied to this shading type");

  // The handle is a temporary and is gone after this statement. The reference stays usable because
  // the document's cache holds the implementation, so the document must outlive it.
  ShadingImpl& t = Shading(doc.Get(2)).Get();
  EXPECT_DOUBLE_EQ(t.GetParamStart(), 0.2);
  EXPECT_DOUBLE_EQ(t.GetParamEnd(), 0.8);
  EXPECT_TRUE(t.IsExtendStart());
  EXPECT_FALSE(t.IsExtendEnd());
  EXPECT_TRUE(t.GetAntialias());
  // The box is written with its corners swapped, [10 10 0 0]. Reading x2 as 10 shows that the
  // corners are put in order.
  EXPECT_EQ(t.GetBBox().x2, 10);
  // HasBackground reports only that the entry is there. The colour has three numbers where
  // DeviceCMYK needs four, which comes out when it is fetched.
  EXPECT_TRUE(t.HasBackground());
  EXPECT_EQ(ErrorOf([&] { t.GetBackground(); }), "Invalid background color in shading dictionary");
}

// A handle from the object, one from a reference to it and a plain copy all lead to one
// implementation. The caches tested further down live in that implementation, so separate uses of
// an object can profit from each other's work.
TEST(ShadingTest, HandlesOfOneObjectShareTheImplementation) {
  ObjectTextDoc doc({"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 2 0 R >>", kRedToBlue});
  Shading a(doc.Get(1));
  Shading b(doc.Ref(1));
  Shading c = a;
  EXPECT_EQ(a.GetImpl(), b.GetImpl());
  EXPECT_EQ(a.GetImpl(), c.GetImpl());
}

TEST(ShadingTest, RadialWithAFunctionPerComponent) {
  ObjectTextDoc doc({"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 1 5 5 10]"
                     " /Function [2 0 R 3 0 R 4 0 R] >>",
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
                     "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>",
                     // Two outputs: only the first fills its component.
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0.5 9] /C1 [0.5 9] /N 1 >>"});
  // Function takes an array here, with one function for each colour component. At 0.25 the rising
  // one gives 0.25, the falling one 0.75 and the constant one 0.5; its second output, 9, must not
  // spill over into another component.
  ShadingImpl& s = Shading(doc.Get(1)).Get();
  EXPECT_EQ(s.GetType(), ShadingImpl::kRadial);
  ColorPoint c;
  ASSERT_EQ(s.GetColor(0.25, c), 3);
  EXPECT_NEAR(c[0], 0.25, 1e-9);
  EXPECT_NEAR(c[1], 0.75, 1e-9);
  EXPECT_NEAR(c[2], 0.5, 1e-9);
  double v[6];
  // The order is x, y and radius of the first circle, then of the second. The form with four
  // values belongs to axial shadings and is refused below.
  s.GetCoords(v[0], v[1], v[2], v[3], v[4], v[5]);
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(v[5], 10);
  EXPECT_EQ(ErrorOf([&] { s.GetCoords(v[0], v[1], v[2], v[3]); }), "GetCoords() can't be applied to this shading type");
}

TEST(ShadingTest, FunctionBasedEvaluatesTwoInputs) {
  ObjectTextDoc doc({"<< /ShadingType 1 /ColorSpace /DeviceGray /Function 2 0 R >>",
                     Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ pop }"),
                     "<< /ShadingType 1 /ColorSpace /DeviceGray /Function 2 0 R /Domain [1 2 3 4]"
                     " /Matrix [2 0 0 2 5 6] >>",
                     "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] >>"});
  // The calculator function pops its second input and leaves the first as the result, so the
  // colour at (0.25, 0.75) is 0.25. Swapped inputs would give 0.75.
  ShadingImpl& s = Shading(doc.Get(1)).Get();
  ColorPoint c;
  ASSERT_EQ(s.GetColor(0.25, 0.75, c), 1);
  EXPECT_NEAR(c[0], 0.25, 1e-9);
  EXPECT_TRUE(s.GetMatrix().IsIdentity());
  double d[4];
  // The domain comes back as two x limits followed by two y limits, not as two corners. In the
  // third object [1 2 3 4] therefore puts 3, the lower y limit, at index 2.
  s.GetDomain(d[0], d[1], d[2], d[3]);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(d[3], 1);
  EXPECT_EQ(ErrorOf([&] { s.GetColor(0.5, c); }), "GetColor() can't be applied to this shading type");
  EXPECT_EQ(ErrorOf([&] { s.GetCoords(d[0], d[1], d[2], d[3]); }), "GetCoords() can't be applied to this shading type");
  ShadingImpl& t = Shading(doc.Get(3)).Get();
  t.GetDomain(d[0], d[1], d[2], d[3]);
  EXPECT_EQ(d[2], 3);
  // The field h is the horizontal translation, the fifth number of the matrix [2 0 0 2 5 6].
  EXPECT_EQ(t.GetMatrix().h, 5);
  // Object 4 is an axial shading without its Function entry, which such a shading requires; the
  // error must name the key.
  EXPECT_NE(ErrorOf([&] { Shading x(doc.Get(4)); }).find("Function"), std::string::npos);
}

// Short lengths are lifted to 50 steps, and a fraction such as 120.2 goes up to 121. NaN takes the
// minimum and 1e300 the maximum of 1,000,000; casting either straight to an integer would be
// undefined behaviour in C++.
TEST(ShadingTest, StepCounts) {
  EXPECT_EQ(ShadingImpl::AxialSteps(10), 50);
  EXPECT_EQ(ShadingImpl::AxialSteps(120.2), 121);
  EXPECT_EQ(ShadingImpl::RadialSteps(100, 0, 10, 1.0), 110);
  EXPECT_EQ(ShadingImpl::AxialSteps(std::nan("")), 50);
  EXPECT_EQ(ShadingImpl::AxialSteps(1e300), 1000000);
}

// 8-bit flag, coordinates and components; RGB colour in [0, 1].
const char* kFreeForm =
    "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
    " /Decode [0 255 0 255 0 1 0 1 0 1] >>";

// A row of six bytes is one vertex: flag, x, y, red, green, blue. Flag 1 continues from the last
// two vertices of the previous triangle, and flag 2 from its first and last, so E joins B and D to
// give {1, 3, 4}.
TEST(ShadingTest, FreeFormMeshBuildsStripsAndFans) {
  const std::string data = Bytes({0, 0, 0, 255, 0, 0,       // A
                                  0, 10, 0, 0, 255, 0,      // B
                                  0, 0, 10, 0, 0, 255,      // C
                                  1, 10, 10, 255, 255, 0,   // D: shares B-C
                                  2, 20, 5, 0, 255, 255});  // E: shares B-D
  ObjectTextDoc doc({Stream(kFreeForm, data)});
  Shading sh(doc.Get(1));
  EXPECT_EQ(sh.GetType(), ShadingImpl::kFreeFormMesh);
  const GouraudMesh mesh = sh.Get().GetGouraudMesh();
  ASSERT_EQ(mesh.vertex_count, 5);
  ASSERT_EQ(mesh.triangle_count, 3);
  // Three triangles have nine sides, but B-C and B-D are shared and stored once each, which leaves
  // seven.
  ASSERT_EQ(mesh.edge_count, 7);
  const int want[3][3] = {{0, 1, 2}, {1, 2, 3}, {1, 3, 4}};
  for (int t = 0; t < 3; ++t) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.triangles[t].v[i], want[t][i]);
  }
  // B-C has triangles 0 and 1, B-D triangles 1 and 2.
  EXPECT_EQ(mesh.edges[1].v0, 1);
  EXPECT_EQ(mesh.edges[1].v1, 2);
  EXPECT_EQ(mesh.edges[1].tri0, 0);
  EXPECT_EQ(mesh.edges[1].tri1, 1);
  // Edges are numbered as the triangles bring them in. Triangle 0 adds 0 to 2; triangle 1 reuses
  // B-C and adds C-D as 3 and B-D as 4. The smaller vertex index is stored first, hence 1 and 3.
  EXPECT_EQ(mesh.edges[4].v0, 1);
  EXPECT_EQ(mesh.edges[4].v1, 3);
  EXPECT_EQ(mesh.edges[4].tri1, 2);
  EXPECT_EQ(mesh.vertices[3].x, 10);
  EXPECT_NEAR(mesh.vertices[3].color[1], 1.0, 1e-9);
  EXPECT_NEAR(mesh.vertices[4].color[0], 0.0, 1e-9);
  // The arrays are decoded once.
  EXPECT_EQ(sh.Get().GetGouraudMesh().vertices, mesh.vertices);
}

TEST(ShadingTest, FreeFormFlagZeroRestarts) {
  // The last two vertices carry flags 1 and 2. They only complete the triangle begun by the fourth
  // vertex, so their flags must be passed over; obeying them would produce further triangles.
  const std::string data = Bytes({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                  0, 5, 5, 0, 0, 0, 1, 6, 6, 0, 0, 0, 2, 7, 7, 0, 0, 0});
  ObjectTextDoc doc({Stream(kFreeForm, data)});
  const GouraudMesh mesh = Shading(doc.Get(1)).Get().GetGouraudMesh();
  EXPECT_EQ(mesh.vertex_count, 6);
  // The fourth vertex restarts: it and the next two form the second triangle.
  ASSERT_EQ(mesh.triangle_count, 2);
  EXPECT_EQ(mesh.triangles[1].v[0], 3);
  EXPECT_EQ(mesh.triangles[1].v[2], 5);
}

TEST(ShadingTest, LatticeMeshAndItsChecks) {
  // Lattice vertices have no flag byte: x, y and one grey value make three bytes. Ten vertices in
  // rows of three leave one over, at index 9, which belongs to no whole row.
  std::string data;
  for (int i = 0; i < 10; ++i) data += Bytes({i % 3 * 10, i / 3 * 10, 128});
  const char* dict =
      "<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
      " /VerticesPerRow %d /Decode [0 255 0 255 0 1] >>";
  char buf[256];
  std::snprintf(buf, sizeof buf, dict, 3);
  std::string three = buf;
  std::snprintf(buf, sizeof buf, dict, 2);
  std::string two = buf;
  std::snprintf(buf, sizeof buf, dict, 1);
  std::string one = buf;
  ObjectTextDoc doc({Stream(three, data), Stream(two, data), Stream(one, data)});
  const GouraudMesh mesh = Shading(doc.Get(1)).Get().GetGouraudMesh();
  EXPECT_EQ(mesh.vertex_count, 10);
  // Three whole rows of three vertices make 2 x 2 cells of two triangles each, so 8. The leftover
  // vertex is still counted among the vertices but is used by no triangle.
  ASSERT_EQ(mesh.triangle_count, 8);
  EXPECT_EQ(mesh.triangles[0].v[0], 0);
  EXPECT_EQ(mesh.triangles[0].v[1], 1);
  // A cell's first triangle takes a vertex, its right neighbour and the vertex one row on, so 0, 1
  // and 0 + 3. The last triangle ends at index 8, the final vertex of the third row.
  EXPECT_EQ(mesh.triangles[0].v[2], 3);
  EXPECT_EQ(mesh.triangles[7].v[2], 8);
  EXPECT_NEAR(mesh.vertices[4].color[0], 128 / 255.0, 1e-9);
  // Every triangle index stays inside the vertices that form rows.
  for (int t = 0; t < mesh.triangle_count; ++t) {
    for (int i = 0; i < 3; ++i) EXPECT_LT(mesh.triangles[t].v[i], 9);
  }
  for (int e = 0; e < mesh.edge_count; ++e) {
    EXPECT_LT(mesh.edges[e].tri0, mesh.triangle_count);
    EXPECT_LT(mesh.edges[e].tri1, mesh.triangle_count);
  }
  // In rows of two, the ten vertices form five rows and thus 4 x 1 cells, again 8 triangles. A
  // single vertex per row has no neighbour to form a cell with and is refused.
  EXPECT_EQ(Shading(doc.Get(2)).Get().GetGouraudMesh().triangle_count, 8);
  EXPECT_EQ(ErrorOf([&] { Shading(doc.Get(3)).Get().GetGouraudMesh(); }), "VerticesPerRow must be greater than 2");
}

// Each stream spoils one thing in a free-form mesh. Object 5 is the function that two of the
// others refer to, which is why the numbers tested below skip it.
TEST(ShadingTest, MeshErrors) {
  const std::string vertex = Bytes({0, 1, 2, 3, 4, 5});
  ObjectTextDoc doc(
      {Stream("<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
              " /BitsPerFlag 8 /Decode [0 1 0 1 0] >>",
              vertex),
       Stream("<< /ShadingType 4 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerCoordinate 8"
              " /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] /Function 5 0 R >>",
              vertex),
       Stream("<< /ShadingType 4 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerCoordinate 8"
              " /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1] >>",
              vertex),
       Stream("<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
              " /BitsPerFlag 8 /Decode [0 1 0 1 0 1] /Function 5 0 R >>",
              vertex),
       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
       Stream("<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 40 /BitsPerComponent 8"
              " /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1] >>",
              vertex)});
  // Creating the shading and decoding its mesh both happen inside the guarded call, so an error
  // counts whichever of the two steps raises it.
  auto mesh_error = [&](int n) { return ErrorOf([&] { Shading(doc.Get(n)).Get().GetGouraudMesh(); }); };
  // Decode has five numbers, so the limits for the colour lack their second half.
  EXPECT_EQ(mesh_error(1), "Bad Decode array");
  EXPECT_EQ(mesh_error(2), "Indexed color space is not allowed if evaluation function is present");
  // An indexed colour is one component, yet Decode gives limits for two. A Decode with one pair of
  // colour limits works for the same colour space in MeshColoursThroughIndexedAndFunctions.
  EXPECT_EQ(mesh_error(3), "Invalid parameter in type 4 shading");
  // The function has a single output while DeviceRGB needs three.
  EXPECT_EQ(mesh_error(4), "Bad Function entry in Type 4 shading");
  // Coordinates of 40 bits are wider than the 32 that the PDF format allows. The message is the
  // one that data cut short produces as well.
  EXPECT_EQ(mesh_error(6), "BitsPerSample per sample is not valid.");
}

TEST(ShadingTest, MeshThatEndsInsideAVertexFailsTheSameWayEveryTime) {
  // Three whole vertices make a triangle; the fourth is cut short.
  const std::string data = Bytes({0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 9, 9});
  ObjectTextDoc doc({Stream(kFreeForm, data)});
  Shading sh(doc.Get(1));
  // A first failure must not leave the finished triangle behind as if it were the whole mesh. The
  // second request has to throw again and not hand out the partly decoded arrays.
  const std::string first = ErrorOf([&] { sh.Get().GetGouraudMesh(); });
  EXPECT_EQ(first, "BitsPerSample per sample is not valid.");
  EXPECT_EQ(ErrorOf([&] { sh.Get().GetGouraudMesh(); }), first);
}

TEST(ShadingTest, MeshColoursThroughIndexedAndFunctions) {
  const std::string two = Bytes({0, 0, 0, 1, 0, 9, 0, 0, 0, 9, 1});
  ObjectTextDoc doc(
      {Stream("<< /ShadingType 4 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerCoordinate 8"
              " /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 255] >>",
              Bytes({0, 0, 0, 1, 0, 9, 0, 0, 0, 0, 9, 1})),
       Stream("<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
              " /BitsPerFlag 8 /Decode [0 255 0 255 0 1] /Function 3 0 R >>",
              Bytes({0, 0, 0, 255, 0, 9, 0, 0})),
       kRedToBlue});
  // A vertex is four bytes here: flag, x, y and the index. Decode maps 0..255 onto itself, so the
  // byte is the palette index; limits of 0 to 1 would shrink it to a fraction.
  const GouraudMesh indexed = Shading(doc.Get(1)).Get().GetGouraudMesh();
  ASSERT_EQ(indexed.vertex_count, 3);
  EXPECT_NEAR(indexed.vertices[0].color[1], 1.0, 1e-9);  // index 1: green
  EXPECT_NEAR(indexed.vertices[1].color[0], 1.0, 1e-9);  // index 0: red
  const GouraudMesh fn = Shading(doc.Get(2)).Get().GetGouraudMesh();
  // Two vertices are too few for a triangle, but they are decoded all the same, with their colours
  // already passed through the function.
  ASSERT_EQ(fn.vertex_count, 2);
  EXPECT_NEAR(fn.vertices[0].color[2], 1.0, 1e-9);  // t = 1: blue
  EXPECT_NEAR(fn.vertices[1].color[0], 1.0, 1e-9);  // t = 0: red
  (void)two;
}

// A Coons patch over the square [0, 30] x [0, 30], its control points a third
// of the way along each side; corner colours red, green, blue, white.
std::string SquarePatch(int flag = 0) {
  // One patch takes 37 bytes: the flag, 12 points of two bytes and 4 colours of three. The points
  // run up the left side, along the top, down the right side and back along the bottom, so the
  // corners are points 1, 4, 7 and 10.
  std::string s = Bytes({flag});
  const int pts[12][2] = {{0, 0},   {0, 10},  {0, 20},  {0, 30},  {10, 30}, {20, 30},
                          {30, 30}, {30, 20}, {30, 10}, {30, 0},  {20, 0},  {10, 0}};
  for (const auto& p : pts) s += Bytes({p[0], p[1]});
  s += Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  return s;
}

const char* kCoons =
    "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
    " /Decode [0 255 0 255 0 1 0 1 0 1] >>";

TEST(ShadingTest, CoonsPatchSurfaceAndSharedEdges) {
  // The second patch (flag 2) takes points 7..10 and colours 3, 4.
  std::string data = SquarePatch();
  // A patch that shares an edge stores just the 8 points and 2 colours it doesn't inherit. The
  // coordinates 40 to 47 and the colour bytes 10 and 20 can't be mistaken for values from the
  // first patch.
  data += Bytes({2});
  for (int i = 0; i < 8; ++i) data += Bytes({40 + i, 40 + i});
  data += Bytes({10, 10, 10, 20, 20, 20});
  ObjectTextDoc doc({Stream(kCoons, data)});
  Shading sh(doc.Get(1));
  auto* patches = dynamic_cast<Shd::PatchShading*>(sh.GetImpl());
  ASSERT_NE(patches, nullptr);
  // Patches are read from the stream by Parse, so it has to run before they are counted or fetched
  // directly.
  patches->Parse();
  ASSERT_EQ(patches->GetPatchCount(), 2u);
  const Shd::ShadingPatch& p = *patches->GetPatch(0);
  double x, y;
  // The first parameter, u, runs from left to right and v from bottom to top in this square: (0,
  // 1) is the top left corner, stream point 4.
  p.EvalPoint(0, 1, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 30);
  p.EvalPoint(0.5, 0.5, x, y);
  EXPECT_NEAR(x, 15, 1e-9);
  EXPECT_NEAR(y, 15, 1e-9);
  ColorPoint c;
  p.EvalColor(0.5, 0.5, c);
  EXPECT_NEAR(c[0], 0.5, 1e-9);  // (1 + 0 + 0 + 1) / 4
  const Shd::ShadingPatch& q = *patches->GetPatch(1);
  EXPECT_EQ(q.px[0], 30);  // point 7 of the first patch
  EXPECT_EQ(q.py[0], 30);
  EXPECT_EQ(q.px[3], 30);  // point 10
  EXPECT_EQ(q.py[3], 0);
  // Index 4 is the first point that the second patch brings itself; indices 0 to 3 were taken over
  // from its neighbour.
  EXPECT_EQ(q.px[4], 40);
  EXPECT_NEAR(q.colors[0][2], 1.0, 1e-9);  // colour 3: blue
  EXPECT_NEAR(q.colors[1][0], 1.0, 1e-9);  // colour 4: white
  EXPECT_NEAR(q.colors[2][0], 10 / 255.0, 1e-9);
}

TEST(ShadingTest, TensorCornersAndPatchErrors) {
  std::string data = Bytes({0});
  // All sixteen points differ, with x = 3k and y = 100 - k, so the coordinates found at a corner
  // reveal which stream point was put there.
  for (int k = 0; k < 16; ++k) data += Bytes({k * 3, 100 - k});
  data += Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ObjectTextDoc doc({Stream("<< /ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
                            " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1] >>",
                            data),
                     Stream(kCoons, Bytes({5, 0, 0})),
                     Stream("<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
                            " /BitsPerFlag 8 /Decode [0 255 0 255] >>",
                            Bytes({0})),
                     Stream(kCoons, SquarePatch().substr(0, 20))});
  Shading tensor(doc.Get(1));
  EXPECT_EQ(tensor.GetType(), ShadingImpl::kTensorPatch);
  auto* patches = dynamic_cast<Shd::PatchShading*>(tensor.GetImpl());
  patches->Parse();
  double x, y;
  patches->GetPatch(0)->EvalPoint(1, 0, x, y);
  EXPECT_EQ(x, 27);  // p30 is stream point 10 (index 9)
  EXPECT_EQ(y, 91);
  std::vector<GouraudMesh> meshes;
  auto error = [&](int n) {
    // A fresh handle is made per call, but handles of one object share an implementation, so
    // asking twice for the same object tests what the first failure left behind.
    return ErrorOf([&] {
      Shading(doc.Get(n)).Get().GetGouraudMeshes(meshes, Common::Matrix2D(), Rect(0, 0, 100, 100), 1.0, true);
    });
  };
  // Patch flags run from 0 to 3, so 5 is out of range. Being first in its stream, the patch has no
  // earlier one to share an edge with either.
  EXPECT_EQ(error(2), "Invalid edge flag in type 6 shading");
  // Decode covers x and y but gives no limits for the colours. The message is spelled with a
  // capital A, unlike the one for free-form meshes, and the match is exact.
  EXPECT_EQ(error(3), "Bad Decode Array");
  // A patch cut short leaves nothing to draw, now or on the next request.
  EXPECT_EQ(error(4), "BitsPerSample per sample is not valid.");
  EXPECT_EQ(error(4), "BitsPerSample per sample is not valid.");
}

TEST(ShadingTest, MeshGenerationMovesWithEveryRebuildOnly) {
  ObjectTextDoc doc({Stream(kCoons, SquarePatch())});
  Shading sh(doc.Get(1));
  ShadingImpl& s = sh.Get();
  std::vector<GouraudMesh> meshes;
  s.GetGouraudMeshes(meshes, Common::Matrix2D(), Rect(0, 0, 100, 100), 1.0, true);
  // The generation number tells a caller that mesh contents have changed. Array addresses can't do
  // that, since a translation refills the same arrays, as PatchMeshesFollowTransformAndClip shows.
  const UInt64 first = s.MeshGeneration();
  // The same request rebuilds nothing.
  s.GetGouraudMeshes(meshes, Common::Matrix2D(), Rect(0, 0, 100, 100), 1.0, true);
  EXPECT_EQ(s.MeshGeneration(), first);
  // A new scale, a translation, a clip, a tolerance: each rebuilds.
  struct Case {
    Common::Matrix2D mtx;
    Rect clip;
    double tolerance;
  };
  // An entry differs from the one before it in a single respect, so their order matters:
  // reordering them would change several things at once and hide which one caused the rebuild.
  const Case cases[] = {{Common::Matrix2D(2, 0, 0, 2, 0, 0), Rect(0, 0, 100, 100), 1.0},
                        {Common::Matrix2D(2, 0, 0, 2, 3, 0), Rect(0, 0, 100, 100), 1.0},
                        {Common::Matrix2D(2, 0, 0, 2, 3, 0), Rect(0, 0, 50, 100), 1.0},
                        {Common::Matrix2D(2, 0, 0, 2, 3, 0), Rect(0, 0, 50, 100), 0.5}};
  UInt64 last = first;
  for (const Case& c : cases) {
    s.GetGouraudMeshes(meshes, c.mtx, c.clip, c.tolerance, true);
    EXPECT_GT(s.MeshGeneration(), last);
    last = s.MeshGeneration();
  }
}

TEST(ShadingTest, KeptRasterAnswersItsOwnKeyWithinItsBounds) {
  // The byte count covers all shadings in the process, so the test compares with this starting
  // value and not with zero.
  const size_t before = ShadingImpl::KeptRasterBytesForTesting();
  {
    // The inner block makes the document and the handle go away before the last check, which
    // expects the kept bytes to go with them.
    ObjectTextDoc doc({Stream(kCoons, SquarePatch())});
    Shading a(doc.Get(1));
    ShadingImpl& s = a.Get();
    const std::vector<Byte> key = {1, 2, 3}, other = {1, 2, 4};
    auto pixels = std::make_shared<const std::vector<UChar>>(500, UChar(7));
    EXPECT_TRUE(s.KeepRaster(key, pixels));
    // This compares shared pointers: the raster comes back as the same buffer, not as an equal
    // copy.
    EXPECT_EQ(s.KeptRaster(key), pixels);
    EXPECT_EQ(s.KeptRaster(other), nullptr);
    // The key counts towards the size along with the pixels: 500 + 3 = 503 bytes.
    EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), before + 503);
    // A second raster takes the place of the first.
    EXPECT_TRUE(s.KeepRaster(other, pixels));
    EXPECT_EQ(s.KeptRaster(key), nullptr);
    EXPECT_EQ(s.KeptRaster(other), pixels);
    EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), before + 503);
    // Past the bound of one shading: nothing is kept, the earlier one goes.
    auto large = std::make_shared<const std::vector<UChar>>(ShadingImpl::kMaxKeptRasterBytes, UChar(0));
    EXPECT_FALSE(s.KeepRaster(key, large));
    EXPECT_EQ(s.KeptRaster(key), nullptr);
    EXPECT_EQ(s.KeptRaster(other), nullptr);
    EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), before);
    // Leaves a raster in place on purpose, so that the check after the block has something to see
    // released.
    EXPECT_TRUE(s.KeepRaster(key, pixels));
  }
  // The raster goes with its shading.
  EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), before);
}

TEST(ShadingTest, KeptRastersStayWithinTheirTotalOverAllShadings) {
  // Rasters just within one shading's bound, kept by shading after shading
  // until the total refuses one; a raster let go makes room again.
  const std::vector<Byte> key = {9};
  // One byte is left for the key, so pixels and key together come to exactly the limit for one
  // shading.
  const auto pixels =
      std::make_shared<const std::vector<UChar>>(ShadingImpl::kMaxKeptRasterBytes - key.size(), UChar(1));
  const size_t each = pixels->size() + key.size();
  const size_t before = ShadingImpl::KeptRasterBytesForTesting();
  ASSERT_LE(before, ShadingImpl::kMaxKeptRasterTotal);
  // Whole division gives the number of full-size rasters that still fit below the total, whatever
  // other shadings in the process hold already.
  const size_t fit = (ShadingImpl::kMaxKeptRasterTotal - before) / each;
  std::vector<std::unique_ptr<ObjectTextDoc>> docs;
  std::vector<Shading> shadings;
  // Runs to fit inclusive, so there is one shading more than there is room for. Each gets its own
  // document, and so an implementation of its own.
  for (size_t i = 0; i <= fit; ++i) {
    docs.push_back(std::make_unique<ObjectTextDoc>(std::vector<ObjText>{Stream(kCoons, SquarePatch())}));
    shadings.emplace_back(docs.back()->Get(1));
  }
  for (size_t i = 0; i < fit; ++i) ASSERT_TRUE(shadings[i].Get().KeepRaster(key, pixels)) << i;
  EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), before + fit * each);
  // One more does not fit: refused, and nothing counted for it.
  ShadingImpl& last = shadings[fit].Get();
  EXPECT_FALSE(last.KeepRaster(key, pixels));
  EXPECT_EQ(last.KeptRaster(key), nullptr);
  EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), before + fit * each);
  // A smaller raster in the room left still fits.
  const size_t room = ShadingImpl::kMaxKeptRasterTotal - before - fit * each;
  // The space left is less than one full raster and may be too small even for the key, in which
  // case there is nothing to try. Otherwise pixels and key fill it to the last byte, showing that
  // reaching the total exactly is allowed.
  if (room > key.size()) {
    const auto small = std::make_shared<const std::vector<UChar>>(room - key.size(), UChar(2));
    EXPECT_TRUE(last.KeepRaster(key, small));
    EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), ShadingImpl::kMaxKeptRasterTotal);
    EXPECT_FALSE(last.KeepRaster(key, pixels));
  }
  // The first shading lets go of its raster: the refused one fits now.
  EXPECT_FALSE(shadings[0].Get().KeepRaster(key, nullptr));
  // With the first shading's raster gone, fit - 1 full ones remain besides this one, so the sum
  // returns to the level that was accepted above.
  EXPECT_TRUE(last.KeepRaster(key, pixels));
  EXPECT_EQ(last.KeptRaster(key), pixels);
  // The handles go before the documents whose objects they wrap.
  shadings.clear();
  docs.clear();
  EXPECT_EQ(ShadingImpl::KeptRasterBytesForTesting(), before);
}

// One row of a shading's paint (four colour bytes, then the alpha, per
// pixel) over a 100 x 100 area.
std::vector<UChar> PaintRow(ShadingImpl& s, const Render::ShadingPaintSetup& setup, Int32 y) {
  // The result holds 400 colour bytes followed by 100 alpha bytes, and callers split it at offset
  // 400. If no paint could be made the row is empty.
  std::string errors;
  std::unique_ptr<Render::PaintSource> paint = Render::MakeShadingPaint(s, setup, errors);
  EXPECT_EQ(errors, "");
  if (!paint) return {};
  std::vector<UChar> colour(4 * 100), alpha(100);
  paint->Span(0, y, 100, colour.data(), alpha.data());
  colour.insert(colour.end(), alpha.begin(), alpha.end());
  return colour;
}

// A Coons patch in DeviceCMYK over (0,0)-(100,100): a corner each of cyan,
// magenta, yellow and black.
std::string CmykPatch() {
  // The closing > marks the end of the hex data and is part of the string, so the Length taken
  // from its size covers it too.
  const std::string data =
      "00 0000 0021 0043 0064 2164 4364 6464 6443 6421 6400 4300 2100 FF000000 00FF0000 0000FF00 000000FF>";
  return "<< /ShadingType 6 /ColorSpace /DeviceCMYK /BitsPerCoordinate 8 /BitsPerComponent 8"
         " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1 0 1] /Filter /ASCIIHexDecode /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(ShadingTest, KeptMeshBufferServesOnlyWhatItWasPaintedFor) {
  // The colour-management mode is process-wide: put back after.
  const Int32 mode = Korvane::GetColorManagementMode();
  Render::ShadingPaintSetup base;
  base.area = Rect(0, 0, 100, 100);
  struct Case {
    const char* what;
    Render::ShadingPaintSetup setup;
    Int32 mode;
  };
  // Each copy changes one field of the base setup, so a stale buffer can be blamed on that field
  // alone.
  Render::ShadingPaintSetup moved = base, aliased = base, cmyk = base;
  moved.mtx = Common::Matrix2D(1, 0, 0, 1, 7, 3);
  aliased.anti_alias = false;
  cmyk.kind = Render::SurfaceKind::kCMYK;
  const Case cases[] = {{"colour management switched on", base, kColorManagementLittleCMS},
                        {"colour management switched off", base, kColorManagementOff},
                        {"a moved matrix", moved, kColorManagementOff},
                        {"anti-aliasing off", aliased, kColorManagementOff},
                        {"a CMYK surface", cmyk, kColorManagementOff}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Painted twice, so that its buffer is kept: under the other mode where
    // the mode is what changes.
    const bool mode_case = &c < cases + 2;
    // For the mode cases the buffer is built under the opposite mode and then asked for under the
    // wanted one. The other cases keep the mode fixed, so the setup is the one thing that changes.
    const Int32 other = c.mode == kColorManagementOff ? kColorManagementLittleCMS : kColorManagementOff;
    Korvane::SetColorManagement(mode_case ? other : c.mode);
    ObjectTextDoc doc({ObjText(CmykPatch())});
    Shading kept(doc.Get(1));
    const std::vector<UChar> before = PaintRow(kept.Get(), base, 50);
    // The second paint must match the first as well as cause the buffer to be kept.
    ASSERT_EQ(PaintRow(kept.Get(), base, 50), before);
    Korvane::SetColorManagement(c.mode);
    // A shading never painted gives what the kept one must now give.
    ObjectTextDoc fresh_doc({ObjText(CmykPatch())});
    Shading fresh(fresh_doc.Get(1));
    for (Int32 y : {5, 50, 94}) {
      SCOPED_TRACE(y);
      const std::vector<UChar> want = PaintRow(fresh.Get(), c.setup, y);
      const std::vector<UChar> got = PaintRow(kept.Get(), c.setup, y);
      ASSERT_EQ(got.size(), want.size());
      // Colours are compared at four columns, left, middle and right, but the alpha below is
      // compared over the whole row.
      for (size_t x : {size_t(2), size_t(10), size_t(50), size_t(97)})
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(got[4 * x + k], want[4 * x + k]) << x << " " << k;
      EXPECT_EQ(std::vector<UChar>(got.begin() + 400, got.end()), std::vector<UChar>(want.begin() + 400, want.end()));
    }
  }
  Korvane::SetColorManagement(mode);
}

// A CMYK gradient along x over (0,0)-(100,0), and a radial one between two
// circles there: their colours differ with the surface kind and with
// colour management.
const char* kCmykAxial =
    "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 100 0] /Extend [true true]"
    " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0.2 0] /C1 [0 0.9 0 0.3] /N 1 >> >>";
const char* kCmykRadial =
    "<< /ShadingType 3 /ColorSpace /DeviceCMYK /Coords [50 50 5 50 50 60] /Extend [false true]"
    " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 1 0] /C1 [0.7 0.1 0 0.1] /N 1 >> >>";

TEST(ShadingTest, KeptRampsServeOnlyWhatTheyWerePaintedFor) {
  // The colour-management mode is shared by the whole process, so it is saved here and put back at
  // the end.
  const Int32 mode = Korvane::GetColorManagementMode();
  Render::ShadingPaintSetup base;
  base.area = Rect(0, 0, 100, 100);
  Render::ShadingPaintSetup scaled = base, cmyk = base, parts = base;
  // Twice the device length: twice the steps.
  scaled.mtx = Common::Matrix2D(2, 0, 0, 2, -40, 0);
  cmyk.kind = Render::SurfaceKind::kCMYK;
  parts.kind = Render::SurfaceKind::kCMYK;
  parts.separation = Render::kProcessInks;
  struct Case {
    const char* what;
    const char* shading;
    Render::ShadingPaintSetup setup;
    // The mode the first paint is made under (the second is made under
    // colour management).
    Int32 first_mode;
    // Ramps kept at the end: a second one unless the two paints share one.
    size_t ramps;
  };
  const Case cases[] = {
      {"the same paint again", kCmykAxial, base, kColorManagementLittleCMS, 1},
      {"another step count", kCmykAxial, scaled, kColorManagementLittleCMS, 2},
      {"a CMYK surface", kCmykAxial, cmyk, kColorManagementLittleCMS, 2},
      {"process inks only", kCmykAxial, parts, kColorManagementLittleCMS, 2},
      {"colour management switched on", kCmykAxial, base, kColorManagementOff, 2},
      {"a radial shading", kCmykRadial, base, kColorManagementLittleCMS, 1},
      {"a radial shading, switched on", kCmykRadial, base, kColorManagementOff, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectTextDoc doc({ObjText(c.shading)});
    ObjectTextDoc fresh_doc({ObjText(c.shading)});
    Shading kept(doc.Get(1));
    Shading fresh(fresh_doc.Get(1));
    // The paint wanted: made outside any scope, from a ramp of its own.
    Korvane::SetColorManagement(kColorManagementLittleCMS);
    std::vector<std::vector<UChar>> want;
    for (Int32 y : {5, 50, 94}) want.push_back(PaintRow(fresh.Get(), c.setup, y));
    {
      // Ramps are shared between paints while such a scope is alive. It is opened after the
      // expected rows are made, so those can't come from a kept ramp.
      const Render::ShadingRampScope scope;
      Korvane::SetColorManagement(c.first_mode);
      // The whole row, so that every entry it reaches is filled.
      for (Int32 y : {5, 50, 94}) PaintRow(kept.Get(), base, y);
      // Each row makes a paint of its own, so three paints have been made and a single ramp has
      // served them all.
      EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 1u);
      Korvane::SetColorManagement(kColorManagementLittleCMS);
      size_t i = 0;
      for (Int32 y : {5, 50, 94}) {
        SCOPED_TRACE(y);
        // Rows are visited in the order in which the expected ones were stored, so the counter
        // moves in step with y.
        EXPECT_EQ(PaintRow(kept.Get(), c.setup, y), want[i++]);
      }
      // Painted again from what is kept now, the same.
      i = 0;
      for (Int32 y : {5, 50, 94}) EXPECT_EQ(PaintRow(kept.Get(), c.setup, y), want[i++]);
      // Two ramps mean that the second paint could not use the first one's. The repeated rows must
      // have added nothing.
      EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), c.ramps);
    }
    // Ending the scope lets go of its ramps, so the next case starts from none.
    EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 0u);
  }
  Korvane::SetColorManagement(mode);
}

TEST(ShadingTest, RampsOfAShadingTheDocumentDoesNotHoldAreNotKeptNorReadAgain) {
  ObjectTextDoc doc({ObjText(kCmykAxial)});
  // Made outside the document's cache: a page never shares it, so no ramp
  // is kept for it, and looking for one must not read the shading again.
  const std::unique_ptr<ShadingImpl> loose(ShadingImpl::Create(doc.Get(1)));
  Render::ShadingPaintSetup setup;
  setup.area = Rect(0, 0, 100, 100);
  // Painted before the scope opens, so the expected row comes from a ramp that belongs to the
  // paint itself.
  const std::vector<UChar> want = PaintRow(*loose, setup, 50);
  const Render::ShadingRampScope scope;
  // The count is taken after the loose shading was created. A rise during the paints below would
  // mean that one of them had built a shading from the object again.
  const UInt64 made = ShadingImpl::MadeForTesting();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PaintRow(*loose, setup, 50), want);
  EXPECT_EQ(ShadingImpl::MadeForTesting(), made);
  EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 0u);
  // The document's own shading for the object is kept as before.
  Shading shared(doc.Get(1));
  // The shading that the document holds paints the same row from the same object, and this time
  // its ramp is kept.
  EXPECT_EQ(PaintRow(shared.Get(), setup, 50), want);
  EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 1u);
}

TEST(ShadingTest, RampsPastTheScopeBudgetAreThePaintsOwn) {
  ObjectTextDoc doc({ObjText(kCmykAxial)});
  Shading sh(doc.Get(1));
  Render::ShadingPaintSetup huge;
  huge.area = Rect(0, 0, 100, 100);
  // A million steps: five megabytes of ramp, past what a scope keeps.
  huge.mtx = Common::Matrix2D(1e5, 0, 0, 1e5, -5e6, 0);
  Render::ShadingPaintSetup small = huge;
  small.mtx = Common::Matrix2D();
  const std::vector<UChar> want = PaintRow(sh.Get(), huge, 50);
  const std::vector<UChar> want_small = PaintRow(sh.Get(), small, 50);
  const Render::ShadingRampScope scope;
  // Refusing to keep a ramp must not change the picture: the paint uses one of its own and gives
  // the same row as outside the scope.
  EXPECT_EQ(PaintRow(sh.Get(), huge, 50), want);
  EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 0u);
  EXPECT_EQ(Render::ShadingRampScope::BytesForTesting(), 0u);
  // A small one is kept still, within the budget.
  EXPECT_EQ(PaintRow(sh.Get(), small, 50), want_small);
  EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 1u);
  EXPECT_LE(Render::ShadingRampScope::BytesForTesting(), Render::ShadingRampScope::kMaxBytes);
  {
    // An inner scope serves on its own, and the outer one again after it.
    const Render::ShadingRampScope inner;
    EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 0u);
    EXPECT_EQ(PaintRow(sh.Get(), small, 50), want_small);
    EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 1u);
  }
  EXPECT_EQ(Render::ShadingRampScope::RampsForTesting(), 1u);
}

TEST(ShadingTest, PatchMeshesFollowTransformAndClip) {
  ObjectTextDoc doc({Stream(kCoons, SquarePatch())});
  Shading sh(doc.Get(1));
  ShadingImpl& s = sh.Get();
  auto* patches = dynamic_cast<Shd::PatchShading*>(sh.GetImpl());
  std::vector<GouraudMesh> meshes;
  // Outside the clip: no mesh.
  s.GetGouraudMeshes(meshes, Common::Matrix2D(), Rect(100, 100, 200, 200), 1.0, true);
  EXPECT_TRUE(meshes.empty());
  // Tiny on the device: a single cell of two triangles.
  s.GetGouraudMeshes(meshes, Common::Matrix2D(0.01, 0, 0, 0.01, 0, 0), Rect(0, 0, 100, 100), 1.0, true);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0].triangle_count, 2);
  EXPECT_EQ(meshes[0].vertex_count, 4);
  // At unit scale the straight sides need no edge splits; the colours refine
  // the cells.
  s.GetGouraudMeshes(meshes, Common::Matrix2D(), Rect(0, 0, 100, 100), 1.0, true);
  ASSERT_EQ(meshes.size(), 1u);
  const Shd::ShadingPatch& p = *patches->GetPatch(0);
  EXPECT_LE(p.u_set.size(), 3u);
  // Copying the mesh copies its counts and its pointers, not the arrays. The later checks rely on
  // that to compare addresses.
  const GouraudMesh first = meshes[0];
  EXPECT_GT(first.triangle_count, 2);
  EXPECT_GT(first.border_edge_count, 0);
  // Every border edge runs along the square's sides.
  for (int i = 0; i < first.border_edge_count; ++i) {
    // Border edges are indices into the edge list, whose entries are in turn indices into the
    // vertices.
    const Shd::MeshEdge& e = first.edges[first.border_edges[i]];
    const Shd::MeshVertex& a = first.vertices[e.v0];
    const Shd::MeshVertex& b = first.vertices[e.v1];
    const bool on_side = (a.x == b.x && (a.x == 0 || a.x == 30)) || (a.y == b.y && (a.y == 0 || a.y == 30));
    EXPECT_TRUE(on_side);
  }
  // Colours at the vertices are the bilinear blend at their parameters.
  for (int i = 0; i < first.vertex_count; ++i) {
    const Shd::MeshVertex& v = first.vertices[i];
    // Red is 1 at the corners (0, 0) and (1, 0), the red and the white one, and 0 at the other
    // two, so only those two weights appear. At the centre they give 0.25 + 0.25 = 0.5.
    const double red = (1 - v.u) * (1 - v.v) + v.u * (1 - v.v);
    EXPECT_NEAR(v.color[0], red, 1e-9);
  }
  // The same arguments give the same arrays; a translation keeps the grid.
  s.GetGouraudMeshes(meshes, Common::Matrix2D(), Rect(0, 0, 100, 100), 1.0, true);
  EXPECT_EQ(meshes[0].vertices, first.vertices);
  const size_t u_values = p.u_set.size();
  s.GetGouraudMeshes(meshes, Common::Matrix2D(1, 0, 0, 1, 5, 5), Rect(0, 0, 100, 100), 1.0, true);
  // Moving the patch changes neither its size nor its colours, so the subdivision still fits and
  // the vertex array is filled anew in place.
  EXPECT_EQ(p.u_set.size(), u_values);
  EXPECT_EQ(meshes[0].vertices, first.vertices);
}

TEST(ShadingTest, PatchColoursJustOutsideTheUnitRangeAreHeld) {
  // Decode takes the colour values to 1.02 at most.
  ObjectTextDoc doc({Stream("<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
                            " /BitsPerFlag 8 /Decode [0 255 0 255 -0.01 1.02 0 1 0 1] >>",
                            SquarePatch())});
  // The red limits run from -0.01 to 1.02, so byte 0 lands just below the range and byte 255 just
  // above it. At scale 0.03 the square is 0.9 of a pixel wide.
  std::vector<GouraudMesh> meshes;
  // A tiny patch takes its edges by colour.
  Shading(doc.Get(1)).Get().GetGouraudMeshes(meshes, Common::Matrix2D(0.03, 0, 0, 0.03, 0.1, 0.1),
                                             Rect(0, 0, 10, 10), 1.0, true);
  EXPECT_EQ(meshes.size(), 1u);
}

TEST(ShadingTest, CurvedPatchesSplitTheirEdges) {
  // The bottom edge bows far below its chord.
  std::string data = Bytes({0});
  // The last two points pull the bottom edge from y = 50 towards 0. Halfway along, the curve is at
  // (50 + 3 x 0 + 3 x 0 + 50) / 8 = 12.5, which is 150 pixels from its chord at scale 4.
  const int pts[12][2] = {{0, 50},  {0, 60},  {0, 70},   {0, 80},   {10, 80}, {20, 80},
                          {30, 80}, {30, 70}, {30, 60},  {30, 50},  {20, 0},  {10, 0}};
  for (const auto& p : pts) data += Bytes({p[0], p[1]});
  // All corners are black, so colour differences can't cause splits and the curve alone must.
  data += Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ObjectTextDoc doc({Stream(kCoons, data)});
  Shading sh(doc.Get(1));
  std::vector<GouraudMesh> meshes;
  sh.Get().GetGouraudMeshes(meshes, Common::Matrix2D(4, 0, 0, 4, 0, 0), Rect(0, 0, 1000, 1000), 2.0, true);
  ASSERT_EQ(meshes.size(), 1u);
  const auto* patches = dynamic_cast<Shd::PatchShading*>(sh.GetImpl());
  // The bowed edge runs along u, so that is the set of grid lines which has to grow.
  EXPECT_GT(patches->GetPatch(0)->u_set.size(), 4u);
  EXPECT_LE(patches->GetPatch(0)->u_set.size(), Shd::PatchShading::kMaxGridLines);
  // A huge transform stays within the grid caps.
  sh.Get().GetGouraudMeshes(meshes, Common::Matrix2D(1e6, 0, 0, 1e6, 0, 0), Rect(0, 0, 1e9, 1e9), 2.0, true);
  EXPECT_LE(patches->GetPatch(0)->vertices.size(), Shd::PatchShading::kMaxGridLines *
                                                       Shd::PatchShading::kMaxGridLines * 4);
}

TEST(ShadingTest, ColourEdgeInOnePixelSplitsUpToTheExtentLimit) {
  ObjectTextDoc doc({Stream(kCoons, SquarePatch())});
  Shading sh(doc.Get(1));
  auto* patches = dynamic_cast<Shd::PatchShading*>(sh.GetImpl());
  // Parsing comes first, because the test then overwrites the points and colours that were read
  // and calls the edge subdivision directly.
  patches->Parse();
  Shd::ShadingPatch& p = *patches->GetPatch(0);
  // Edge 0 starts and ends inside pixel (0, 0); its inner control points
  // make the patch 3 units wide. Red runs from 0 to 0.5 along it.
  for (int k = 0; k < 12; ++k) {
    p.px[k] = 0.1;
    p.py[k] = 0.1 + 0.01 * k;
  }
  p.px[9] = 0.6;
  p.py[9] = 0.1;
  // The inner points of the edge lie at x = 3.1 while its start is at 0.1, which gives the extent
  // of 3 that limits the splits.
  p.px[10] = 3.1;
  p.px[11] = 3.1;
  for (int k = 0; k < 4; ++k) p.colors[k].Set(0, 0, 0, 0);
  p.colors[3][0] = 0.5;
  patches->SubdividePatchEdges(p, Common::Matrix2D(), 1.0);
  // The split limit is 3: taking stops once more than 4 values are held.
  EXPECT_EQ(p.u_set.size(), 5u);
}

TEST(ShadingTest, MeshBitReaderReadsAlignedAndUnalignedValues) {
  const Byte data[] = {0xA5, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  Shd::MeshBitReader in(data, sizeof(data));
  // The values are read high bits first. After 8, 16 and 4 bits the reader stands in the middle of
  // the byte 0x56, so the next 8 bits join its 6 with the 7 of the following byte.
  EXPECT_EQ(in.Get(8), 0xA5u);
  EXPECT_EQ(in.Get(16), 0x1234u);
  EXPECT_EQ(in.Get(4), 0x5u);
  // Whole bytes off a byte boundary.
  EXPECT_EQ(in.Get(8), 0x67u);
  EXPECT_EQ(in.Get(12), 0x89Au);
  EXPECT_EQ(in.Get(24), 0xBCDEF0u);
  // The reads add up to 8 + 16 + 4 + 8 + 12 + 24 = 72 bits, exactly the nine bytes given, so a
  // further read has to throw.
  EXPECT_FALSE(in.HasByte());
  EXPECT_THROW(in.Get(8), Common::Exception);

  Shd::MeshBitReader whole(data, sizeof(data));
  EXPECT_EQ(whole.Get(32), 0xA5123456u);
  // This takes the top bit of 0x78, which is 0. Aligning then skips the other seven bits, and the
  // next read starts at 0x9A.
  EXPECT_EQ(whole.Get(1), 0u);
  whole.AlignToByte();
  EXPECT_EQ(whole.Get(24), 0x9ABCDEu);
  // Four bytes asked where one is left.
  EXPECT_THROW(whole.Get(32), Common::Exception);
}

// Covers the three usable kinds of pattern and the null kind, and shows for each which queries it
// answers and which it refuses.
TEST(PatternColorTest, ClassificationAndQueries) {
  ObjectTextDoc doc({Stream("<< /PatternType 1 /PaintType 2 /TilingType 3 /BBox [0 0 10 20] /XStep 10"
                            " /YStep 20 >>",
                            ""),
                     Stream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1"
                            " /Matrix [2 0 0 2 3 4] >>",
                            ""),
                     "<< /PatternType 2 /Shading 4 0 R >>",
                     "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 5 0 R >>",
                     kRedToBlue,
                     "<< /PatternType 9 >>",
                     Stream("<< /PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 1 1] /XStep 1 /YStep 1 >>",
                            "")});
  PatternColor uncoloured(doc.Ref(1), 7);
  // PaintType decides between the coloured and uncoloured kinds of tiling. The second constructor
  // argument is kept as a tag and handed back unchanged.
  EXPECT_EQ(uncoloured.GetType(), PatternColor::e_uncolored_tiling_pattern);
  EXPECT_EQ(uncoloured.GetTag(), 7);
  // TilingType 3 is reported as 2, while types 1 and 2 both come back as 0 below, so the result is
  // not simply the stored number less one.
  EXPECT_EQ(uncoloured.GetTilingType(), 2);
  EXPECT_EQ(uncoloured.GetBBox().y2, 20);
  EXPECT_EQ(uncoloured.GetXStep(), 10);
  EXPECT_EQ(uncoloured.GetYStep(), 20);
  EXPECT_TRUE(uncoloured.GetMatrix().IsIdentity());
  EXPECT_EQ(ErrorOf([&] { uncoloured.GetShading(); }), "GetShading() can't be applied to this type of pattern.");

  PatternColor coloured(doc.Get(2));
  EXPECT_EQ(coloured.GetType(), PatternColor::e_colored_tiling_pattern);
  EXPECT_EQ(coloured.GetTilingType(), 0);
  EXPECT_EQ(coloured.GetMatrix().h, 3);
  EXPECT_EQ(PatternColor(doc.Get(7)).GetTilingType(), 0);

  PatternColor shading(doc.Get(3));
  EXPECT_EQ(shading.GetType(), PatternColor::e_shading);
  EXPECT_EQ(ErrorOf([&] { shading.GetBBox(); }), "GetBBox() can't be applied to this type of pattern.");
  EXPECT_EQ(ErrorOf([&] { shading.GetXStep(); }), "GetXStep() can't be applied to this type of pattern.");
  // A copied pattern leads to the same shading implementation as the original, so anything cached
  // there is shared by both.
  PatternColor copy = shading;
  EXPECT_EQ(copy.GetShading().GetImpl(), shading.GetShading().GetImpl());
  EXPECT_EQ(copy.GetShading().GetType(), Shd::ShadingImpl::kAxial);

  PatternColor none(nullptr);
  EXPECT_EQ(none.GetType(), PatternColor::e_null);
  EXPECT_FALSE(none.IsValid());
  EXPECT_TRUE(none.GetMatrix().IsIdentity());
  // An unknown PatternType does not throw when the pattern is made; it gives the null kind. Asking
  // that for tiling details does throw, whereas GetMatrix on a null pattern answers with the
  // identity.
  EXPECT_EQ(PatternColor(doc.Get(6)).GetType(), PatternColor::e_null);
  EXPECT_EQ(ErrorOf([&] { PatternColor(doc.Get(6)).GetTilingType(); }),
            "GetTilingType() can't be applied to this type of pattern.");
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
