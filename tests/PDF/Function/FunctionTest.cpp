/*
 * Builds PDF functions from object text and compares their outputs, or the exact text of their
 * errors, with expected values. Each document numbers its objects from 1 in the order given, and
 * the function under test is usually object 1, with sub-functions after it. Malformed dictionaries
 * and programs must fail while the Function is constructed, whereas PostScript stack and
 * arithmetic errors appear only when it is evaluated. Some numeric tests allow a small tolerance;
 * those named bit for bit compare exactly, against a reference calculation or an equivalent
 * function. A few tests look into the implementation object for its result cache, its compiled
 * program or its identity.
 */
#include "PDF/Function/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PDF/Color/ObjectTextDoc.h"
#include "Common/Exception.h"
#include "PDF/Function/FunctionImpl.h"
#include "PDF/Function/PostScript.h"
#include "PDF/Function/Sampled.h"

namespace kyv {
namespace PDF {
namespace {

using kyv::testing::ObjectTextDoc;
using kyv::testing::ObjText;
using kyv::testing::Stream;

// Only construction runs here, nothing is evaluated. An empty result means success, so this helper
// cannot tell an exception with an empty message from no exception; the evaluation error test
// catches its exceptions itself.
std::string ErrorOf(const std::vector<ObjText>& objects) {
  ObjectTextDoc doc(objects);
  try {
    Function f(doc.Get(1));
    return "";
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
}

// The vector is prefilled with -999, so an output that the function leaves unwritten shows up as a
// wrong value instead of passing as zero. The caller must give as many inputs as the function
// takes, since nothing here checks it.
std::vector<double> Eval(const Function& f, std::vector<double> in) {
  std::vector<double> out(size_t(f.GetOutputCardinality()), -999);
  f.Eval(in.data(), out.data());
  return out;
}

// A sampled function's stream of raw bytes.
ObjText SampledStream(const std::string& dict, const std::vector<int>& bytes) {
  std::string data;
  // Bytes are given as ints so that the cases can write 255; the cast turns that into the byte
  // 0xFF.
  for (int b : bytes) data.push_back(static_cast<char>(b));
  return Stream(dict, data);
}

// The extra letter in the last name shows that the whole name is compared, not just its beginning.
TEST(FunctionTest, IdentityNameInAnyCaseAndNothingElse) {
  for (const char* name : {"/identity", "/Identity", "/IDENTITY"}) {
    ObjectTextDoc doc({ObjText(name)});
    Function f(doc.Get(1));
    EXPECT_EQ(f.GetType(), FunctionImpl::kIdentity) << name;
    EXPECT_EQ(f.GetInputCardinality(), 1);
    // Equality is exact on purpose: identity hands the input through without arithmetic that could
    // round it.
    EXPECT_EQ(Eval(f, {0.3})[0], 0.3);
  }
  EXPECT_EQ(ErrorOf({{"/Identitys"}}), "Unknown function type.");
}

TEST(FunctionTest, FunctionTypeIsTruncatedAndCheckedAtConstruction) {
  struct Case {
    const char* dict;
    std::string error;
  };
  // An empty error marks a dictionary that must build: 2.9 is cut to type 2, not rounded to 3. In
  // the last case, Bounds must hold one entry fewer than Functions, which no array can do when
  // there are no functions.
  const Case cases[] = {
      {"<< /FunctionType 2.9 /Domain [0 1] /N 1 >>", ""},
      {"<< /FunctionType 1 /Domain [0 1] >>", "Unknown function type."},
      {"<< /FunctionType 7 /Domain [0 1] >>", "Unknown function type."},
      {"<< /Domain [0 1] /N 1 >>", "The dictionary does not contain required key: FunctionType"},
      {"<< /FunctionType 2 /N 1 >>", "The dictionary does not contain required key: Domain"},
      {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>", "Exponential function expects a single input."},
      {"<< /FunctionType 2 /Domain [0 1] >>", "The dictionary does not contain required key: N"},
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /C0 [0] /N 1 >>", "Invalid size of function's C0 array."},
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 1] /C1 [0 1] /N 1 >>", "Invalid size of function's C1 array."},
      // C0 and C1 of two lengths would leave outputs without a value.
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1] /N 1 >>", "Invalid size of function's C1 array."},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>",
       "Invalid size of Stitching Bounds array"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf({{c.dict}}), c.error) << c.dict;
}

TEST(FunctionTest, DomainOfUpTo1024Inputs) {
  std::string domain;
  // 2049 numbers make 1024 pairs with one left over, which passes the input limit and fails only
  // at the exponential type's own check. One more number completes pair 1025, and the limit itself
  // answers.
  for (int i = 0; i < 2049; ++i) domain += "0 ";
  EXPECT_EQ(ErrorOf({{"<< /FunctionType 2 /Domain [" + domain + "] /N 1 >>"}}),
            "Exponential function expects a single input.");
  EXPECT_EQ(ErrorOf({{"<< /FunctionType 2 /Domain [" + domain + "0 ] /N 1 >>"}}),
            "Function has invalid number of inputs.");
}

TEST(FunctionTest, ExponentialValues) {
  struct Case {
    const char* dict;
    double x;
    std::vector<double> expected;
  };
  // Each output is C0 + x^N * (C1 - C0), with C0 and C1 defaulting to 0 and 1. The third case at
  // 0.5 gives 0.5, 1 - 0.5 = 0.5 and 0 + 0.5 * 2 = 1; in the last, 0.9 is cut to the Range's 0.4.
  const Case cases[] = {
      {"<< /FunctionType 2 /Domain [0 1] /N 2 >>", 0.5, {0.25}},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", 1.5, {1}},  // clamped to the Domain
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 0 2] /N 1 >>", 0.5, {0.5, 0.5, 1}},
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 0.4] /C0 [0] /C1 [1] /N 1 >>", 0.9, {0.4}},
  };
  for (const Case& c : cases) {
    ObjectTextDoc doc({ObjText(c.dict)});
    Function f(doc.Get(1));
    const std::vector<double> out = Eval(f, {c.x});
    // Must stop the test on a mismatch, because the loop below indexes both vectors with the one
    // size.
    ASSERT_EQ(out.size(), c.expected.size()) << c.dict;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-12) << c.dict;
  }
}

// N 1 gives, bit for bit, what the power gives, over a Domain reaching below
// zero and at its ends.
TEST(FunctionTest, ExponentialOfOneIsThePowerBitForBit) {
  ObjectTextDoc doc({ObjText("<< /FunctionType 2 /Domain [-2 3] /C0 [0.25 1] /C1 [0.75 -3] /N 1 >>")});
  Function f(doc.Get(1));
  for (double x : {-2.5, -2.0, -0.7, -0.0, 0.0, 1e-300, 0.1, 1.0 / 3.0, 0.999999, 1.0, 2.75, 3.0, 7.0}) {
    // The inputs -2.5 and 7 lie outside the Domain and must behave as -2 and 3.
    const double clamped = x < -2 ? -2 : x > 3 ? 3 : x;
    const double p = std::pow(clamped, 1.0);
    const std::vector<double> out = Eval(f, {x});
    ASSERT_EQ(out.size(), 2u);
    // The expression keeps the form C0 + p * (C1 - C0). A mathematically equal rearrangement may
    // round differently and break the exact comparison. At x = 3 the outputs are 0.25 + 3 * 0.5 =
    // 1.75 and 1 + 3 * -4 = -11.
    EXPECT_EQ(out[0], 0.25 + p * (0.75 - 0.25)) << x;
    EXPECT_EQ(out[1], 1 + p * (-3 - 1.0)) << x;
  }
}

TEST(FunctionTest, StitchingPicksTheSubFunctionOnTheRightOfABound) {
  // Object 2 serves as both the first and the third piece, each with its own Encode pair. The
  // second bound equals the end of the Domain, which leaves the third piece no width.
  ObjectTextDoc doc({{"<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 3 0 R 2 0 R] /Bounds [0.5 1] "
                      "/Encode [0 1 0 1 0.25 0.75] >>"},
                     {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
                     {"<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>"}});
  Function f(doc.Get(1));
  // The first piece maps 0 to 0.5 onto 0 to 1, so 0.25 becomes 0.5. In the second piece, 0.75 lies
  // halfway between its bounds and gives 10 + 0.5 * 10 = 15.
  EXPECT_NEAR(Eval(f, {0.25})[0], 0.5, 1e-12);
  EXPECT_NEAR(Eval(f, {0.5})[0], 10, 1e-12);   // t = Encode[2]
  EXPECT_NEAR(Eval(f, {0.75})[0], 15, 1e-12);
  // Mapping a piece of zero width would divide by zero, so the start of its Encode pair is used
  // directly.
  EXPECT_NEAR(Eval(f, {1})[0], 0.25, 1e-12);   // the zero-width third piece at Encode[4]
  // The sub-function objects are shared with other users of the document.
  Function sub(doc.Ref(2));
  Function again(doc.Get(2));
  // Comparing pointers, not values: both handles for object 2 must lead to the same implementation
  // object.
  EXPECT_EQ(sub.GetImpl(), again.GetImpl());
}

TEST(FunctionTest, StitchingRefusesSubFunctionsThatDoNotFitItsOutputs) {
  // Range of 2 outputs over 1-output sub-functions: the sub-function would
  // leave part of the caller's array unwritten; more outputs would write
  // past it.
  EXPECT_EQ(ErrorOf({{"<< /FunctionType 3 /Domain [0 1] /Range [0 1 0 1] /Functions [2 0 R] /Bounds [] /Encode [0 1] >>"},
                     {"<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}),
            "Stitching functions must have the same cardinality");
  // Without a Range there is no declared output count, so the two sub-functions are held against
  // each other: one has a single output, the other two.
  EXPECT_EQ(ErrorOf({{"<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R 3 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>"},
                     {"<< /FunctionType 2 /Domain [0 1] /N 1 >>"},
                     {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>"}}),
            "Stitching functions must have the same cardinality");
  // The first sub-function must take one input too.
  EXPECT_EQ(ErrorOf({{"<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R] /Bounds [] /Encode [0 1] >>"},
                     Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add }")}),
            "Stitching functions must have the same cardinality");
  // Encode needs two numbers for each sub-function, so three for one sub-function are refused.
  EXPECT_EQ(ErrorOf({{"<< /FunctionType 3 /Domain [0 1] /Functions [2 0 R] /Bounds [] /Encode [0 1 2] >>"},
                     {"<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}),
            "Invalid size of Stitching Encode array");
}

TEST(FunctionTest, StitchingThatContainsItselfFailsInsteadOfRecursingForever) {
  // Object 1 names itself as its only sub-function. The nesting limit turns this into an ordinary
  // exception where unlimited construction would exhaust the stack.
  EXPECT_EQ(ErrorOf({{"<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R] /Bounds [] /Encode [0 1] >>"}}),
            "Functions are nested too deeply.");
}

TEST(FunctionTest, SampledInterpolatesClampsAndDecodes) {
  // In the grid the first input varies fastest: the samples 0 and 255 lie along y = 0, and 51 and
  // 102 along y = 1. Its Order 3 asks for cubic interpolation, yet the results expected below are
  // the linear ones.
  ObjectTextDoc doc({SampledStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", {0, 255}),
                     SampledStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Decode [1 0] /Size [2] /BitsPerSample 8 >>",
                                   {0, 255}),
                     SampledStream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8 /Order 3 >>",
                                   {0, 255, 51, 102})});
  Function f(doc.Get(1));
  EXPECT_NEAR(Eval(f, {0.25})[0], 0.25, 1e-12);
  EXPECT_EQ(Eval(f, {1})[0], 1.0);
  // Inputs outside the Domain take the value at the nearer end.
  EXPECT_EQ(Eval(f, {-3})[0], 0.0);
  EXPECT_EQ(Eval(f, {7})[0], 1.0);
  Function inverted(doc.Get(2));
  // Decode [1 0] runs the samples backwards, so the interpolated 0.25 becomes 1 - 0.25 = 0.75.
  EXPECT_NEAR(Eval(inverted, {0.25})[0], 0.75, 1e-12);
  Function grid(doc.Get(3));
  // At the centre all four corners weigh the same: 408 / 4 = 102, and 102 / 255 = 0.4.
  EXPECT_NEAR(Eval(grid, {0.5, 0.5})[0], (0 + 255 + 51 + 102) / 4.0 / 255, 1e-12);
  EXPECT_NEAR(Eval(grid, {1, 0})[0], 1, 1e-12);
  EXPECT_NEAR(Eval(grid, {0, 1})[0], 0.2, 1e-12);
}

// Functions of one and two inputs are each the function of three inputs
// whose last axes have a single point (its samples laid out alike), bit for
// bit: on and between nodes, on the faces, beyond the domain, NaN, with
// Encode reversing an axis and Decode stretching the outputs.
TEST(FunctionTest, SampledOfOneOrTwoInputsAsWithAFlatAxisMore) {
  // Four by three grid points with three outputs each make 36 samples. The one-input functions
  // need only the first 12 of the same bytes.
  std::vector<int> bytes(4 * 3 * 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = int((i * 71 + 5) % 256);
  const std::string common = " /BitsPerSample 8 /Range [0 1 0 1 0 1] /Decode [0 1 1 0 0.2 0.9]";
  // The objects come in pairs: 1 and 2 are the two-input table without and with a flat axis, 3 and
  // 4 the one-input table without and with two. An axis of Size 1 has nothing to interpolate, so
  // the 0.5 passed for it must not matter.
  ObjectTextDoc doc({SampledStream("<< /FunctionType 0 /Domain [0 1 -1 2] /Size [4 3] /Encode [0 3 2 0]" + common + " >>",
                                   bytes),
                     SampledStream("<< /FunctionType 0 /Domain [0 1 -1 2 0 1] /Size [4 3 1] /Encode [0 3 2 0 0 0]" +
                                       common + " >>",
                                   bytes),
                     SampledStream("<< /FunctionType 0 /Domain [0 1] /Size [4]" + common + " >>", bytes),
                     SampledStream("<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Size [4 1 1]" + common + " >>", bytes)});
  const Function two(doc.Get(1)), three(doc.Get(2)), one(doc.Get(3)), one_more(doc.Get(4));
  const double nan = std::nan("");
  const std::vector<double> xs = {-0.5, 0.0, 0.1, 1.0 / 3.0, 0.5, 0.77, 1.0, 1.5, nan};
  const std::vector<double> ys = {-2.0, -1.0, -0.25, 0.5, 1.3, 2.0, 3.0, nan};
  // Bytes are compared, not numbers: with ==, a NaN would differ from itself, and 0.0 would equal
  // -0.0.
  auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return false;
    return true;
  };
  for (double x : xs) {
    EXPECT_TRUE(same(Eval(one, {x}), Eval(one_more, {x, 0.5, 0.5}))) << x;
    for (double y : ys) EXPECT_TRUE(same(Eval(two, {x, y}), Eval(three, {x, y, 0.5}))) << x << ", " << y;
  }
  // And the corners are blended as the inputs weigh them.
  EXPECT_NEAR(Eval(one, {0.5})[0], (bytes[3] + bytes[6]) / 2.0 / 255, 1e-12);
}

// Three inputs of 3, 2 and 4 points, two outputs: at points on and between
// the grid's nodes, on its faces and beyond it, each output is the corners
// weighed input by input in the inputs' order, bit for bit.
TEST(FunctionTest, SampledMultilinearBitForBit) {
  const int size[3] = {3, 2, 4};
  std::vector<int> bytes(3 * 2 * 4 * 2);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = int((i * 37 + 11) % 256);
  ObjectTextDoc doc({SampledStream(
      "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1] /Size [3 2 4] /BitsPerSample 8 >>", bytes)});
  Function f(doc.Get(1));
  // Computes one output independently of the library: place each input on its axis, gather the
  // surrounding corners, then blend them axis by axis. The operations and their order are part of
  // the expectation, since the results are compared exactly.
  auto reference = [&](const double in[3], int output) {
    int lo[3];
    double frac[3];
    int active[3];
    int k = 0;
    // Two outputs are stored side by side, so the stride starts at 2 and grows to 6 and 12 for the
    // second and third axes.
    long base = 0, stride = 2;
    long strides[3];
    for (int i = 0; i < 3; ++i) {
      // The default Encode maps the Domain onto 0 to size - 1; for example, x = 0.77 over three
      // points gives 1.54, so lo is 1 and frac 0.54. The terms that add or divide by nothing spell
      // out the general formula.
      double e = (in[i] - 0.0) * (double(size[i] - 1) * (1.0 / (1.0 - 0.0))) + 0.0;
      e = e < 0 ? 0 : e > size[i] - 1 ? size[i] - 1 : e;
      lo[i] = int(e);
      // At the last point there is no upper neighbour, so hi stays on lo.
      const int hi = lo[i] + 1 >= size[i] ? lo[i] : lo[i] + 1;
      frac[i] = e - lo[i];
      strides[i] = stride;
      // Only axes that fall between two points take part. An input exactly on a point, such as z =
      // 1/3, which becomes 1 of 0 to 3, needs no second corner.
      if (hi != lo[i] && frac[i] != 0) active[k++] = i;
      base += lo[i] * stride;
      stride *= size[i];
    }
    // One value per corner: 8 when all three axes are active, a single sample when none is.
    std::vector<double> v(size_t(1) << k);
    for (size_t c = 0; c < v.size(); ++c) {
      long index = base + output;
      // Bit a of the corner number chooses the upper neighbour on the a-th active axis.
      for (int a = 0; a < k; ++a)
        if ((c >> a) & 1) index += strides[active[a]];
      // Multiplying by 1/255 is kept, since dividing by 255 can round differently.
      v[c] = bytes[size_t(index)] * (1.0 / 255.0);
    }
    size_t count = v.size();
    // Neighbours in v differ in the lowest remaining bit, so each pass blends away one axis and
    // halves the count, 8 to 4 to 2 to 1. Writing to c / 2 in place never overwrites a value that
    // is still to be read.
    for (int a = 0; a < k; ++a, count /= 2)
      for (size_t c = 0; c + 1 < count; c += 2) v[c / 2] = v[c + 1] * frac[active[a]] + v[c] * (1 - frac[active[a]]);
    return 0.0 + v[0] * (1.0 - 0.0);
  };
  for (double x : {-0.5, 0.0, 0.2, 0.5, 0.77, 1.0, 1.5})
    for (double y : {0.0, 0.3, 1.0})
      for (double z : {0.0, 1.0 / 3.0, 0.6, 0.95, 1.0, 2.0}) {
        const double in[3] = {x, y, z};
        const std::vector<double> out = Eval(f, {x, y, z});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], reference(in, 0)) << x << " " << y << " " << z;
        EXPECT_EQ(out[1], reference(in, 1)) << x << " " << y << " " << z;
      }
}

TEST(FunctionTest, SampledBitDepths) {
  // 12 bits: 0xABC and 0xDEF in three bytes; 1 bit: the first sample in the
  // top bit; 32 bits: the largest sample is exactly 1.
  ObjectTextDoc doc({SampledStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12 >>",
                                   {0xAB, 0xCD, 0xEF}),
                     SampledStream("<< /FunctionType 0 /Domain [0 7] /Range [0 1] /Size [8] /BitsPerSample 1 >>", {0xA0}),
                     SampledStream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 32 >>",
                                   {0, 0, 0, 0, 255, 255, 255, 255})});
  // The two samples share the middle byte: 0xAB and the upper half of 0xCD form the first, and the
  // rest forms the second. The largest 12-bit value, 4095, stands for 1.
  Function twelve(doc.Get(1));
  EXPECT_NEAR(Eval(twelve, {0})[0], 0xABC / 4095.0, 1e-12);
  EXPECT_NEAR(Eval(twelve, {1})[0], 0xDEF / 4095.0, 1e-12);
  Function one(doc.Get(2));
  // The Domain 0 to 7 over eight points puts each whole input on its own sample. 0xA0 is 10100000
  // in binary, so the first three samples are 1, 0 and 1.
  EXPECT_EQ(Eval(one, {0})[0], 1.0);
  EXPECT_EQ(Eval(one, {1})[0], 0.0);
  EXPECT_EQ(Eval(one, {2})[0], 1.0);
  Function wide(doc.Get(3));
  EXPECT_EQ(Eval(wide, {1})[0], 1.0);
}

TEST(FunctionTest, SampledRefusesTablesItCannotRead) {
  const std::string base = "<< /FunctionType 0 /Domain [0 1] /Range [0 1] ";
  struct Case {
    std::string dict;
    std::vector<int> bytes;
    std::string error;
  };
  // The first case gives one byte where two samples need two, and is reported with the
  // BitsPerSample message. 65536 * 65536 is 2^32, which is 0 in 32-bit arithmetic; the larger pair
  // comes near 2^62 and passes 64 bits once multiplied by 8 bits per sample. Neither product may
  // wrap into a small, acceptable size.
  const Case cases[] = {
      {base + "/Size [2] /BitsPerSample 8 >>", {0}, "BitsPerSample per sample is not valid."},
      {base + "/Size [2] /BitsPerSample 7 >>", {0, 0}, "BitsPerSample per sample is not valid."},
      {base + "/Size [2] /BitsPerSample 0 >>", {0, 0}, "BitsPerSample per sample is not valid."},
      {base + "/Size [2] /BitsPerSample 64 >>", {0, 0}, "BitsPerSample per sample is not valid."},
      {base + "/Size [0] /BitsPerSample 8 >>", {0}, "The function has invalid sample size."},
      {base + "/Size [-4] /BitsPerSample 8 >>", {0}, "The function has invalid sample size."},
      {base + "/Size [2 2] /BitsPerSample 8 >>", {0, 0}, "The function has invalid sample size."},
      {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [65536 65536] /BitsPerSample 8 >>", {0},
       "The function has invalid sample size."},
      {"<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2147483647 2147483647] /BitsPerSample 8 >>", {0},
       "The function has invalid sample size."},
      {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", {0, 0}, "Sampled function is missing the range"},
      {base + "/Size [2] /Encode [0 1 2] /BitsPerSample 8 >>", {0, 0}, "The function has invalid Encode array."},
      {base + "/Size [2] /Decode [0] /BitsPerSample 8 >>", {0, 0}, "The function has invalid Decode array."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf({SampledStream(c.dict, c.bytes)}), c.error) << c.dict;
  // 2^12 corners for each of 512 outputs would make every evaluation a hang.
  std::string domain, range;
  for (int i = 0; i < 12; ++i) domain += "0 1 ";
  for (int i = 0; i < 512; ++i) range += "0 1 ";
  // The table would need 4096 * 512 = 2097152 samples and gets one byte. The message is still the
  // one about the size, so this limit is tested before the length of the data.
  EXPECT_EQ(ErrorOf({SampledStream("<< /FunctionType 0 /Domain [" + domain + "] /Range [" + range +
                                       "] /Size [2 2 2 2 2 2 2 2 2 2 2 2] /BitsPerSample 8 >>",
                                   {0})}),
            "The function has invalid sample size.");
}

TEST(FunctionTest, SampledWithSixInputsMemoisesItsResults) {
  // Six axes of two points have 2^6 = 64 corners. All hold 0x80, so the blend is 128 / 255
  // whatever the weights.
  std::string data(64, '\x80');
  ObjectTextDoc doc({Stream("<< /FunctionType 0 /Domain [0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1] "
                            "/Size [2 2 2 2 2 2] /BitsPerSample 8 >>",
                            data)});
  Function f(doc.Get(1));
  auto* sampled = dynamic_cast<Funct::Sampled*>(f.GetImpl());
  ASSERT_TRUE(sampled && sampled->HasCache());
  const std::vector<double> first = Eval(f, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  const std::vector<double> second = Eval(f, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  EXPECT_EQ(first, second);
  EXPECT_NEAR(first[0], 128 / 255.0, 1e-12);
  // Two evaluations of the same input leave one entry: the second found the first's result instead
  // of adding its own.
  EXPECT_EQ(sampled->CacheSize(), 1u);
}

// PostScript programs of one input and one output unless the case says so.
struct PsCase {
  const char* program;
  std::vector<double> in;
  std::vector<double> expected;
  int outputs = 1;
};

TEST(FunctionTest, PostScriptOperators) {
  // With more outputs on the stack than declared, the top ones count: "1 2" with one output gives
  // 2. Shifts are logical, so -1 by -28 leaves 15, and a shift of 32 or more gives 0. Halves round
  // away from zero. Arithmetic without a result does not fail here: ln of 0 gives 0, sqrt of -4
  // keeps -4, and dividing 5 or 7 by 0 leaves the dividend.
  const PsCase cases[] = {
      {"{ dup 1 gt { pop 1 } if }", {1.5}, {1}},
      {"{ dup 1 gt { pop 1 } if }", {0.5}, {0.5}},
      {"{ dup 0.5 lt { pop 0 } { pop 1 } ifelse }", {0.2}, {0}},
      {"{ dup 0.5 lt { pop 0 } { pop 1 } ifelse }", {0.7}, {1}},
      {"{ pop 1 2 }", {0}, {2}},
      {"{ pop 1 2 }", {0}, {0, 1, 2}, 3},
      {"{ 360 mul sin }", {0.25}, {1}},
      {"{ 0 cos }", {0}, {0, 1}, 2},
      {"{ pop 1 0 atan }", {0}, {90}},
      {"{ pop 0 -1 atan }", {0}, {180}},
      {"{ pop -1 0 atan }", {0}, {270}},
      {"{ pop 1 3 bitshift }", {0}, {8}},
      {"{ pop 8 -3 bitshift }", {0}, {1}},
      {"{ pop -1 -28 bitshift }", {0}, {15}},
      {"{ pop 1 32 bitshift }", {0}, {0}},
      {"{ pop 255 -40 bitshift }", {0}, {0}},
      {"{ pop -2.5 round }", {0}, {-3}},
      {"{ pop 2.5 round }", {0}, {3}},
      {"{ pop -2.7 truncate }", {0}, {-2}},
      {"{ pop -2.7 cvi }", {0}, {-2}},
      {"{ pop 2.2 ceiling 2.7 floor add }", {0}, {5}},
      {"{ pop 0 ln }", {0}, {0}},
      {"{ pop 100 log }", {0}, {2}},
      {"{ pop -4 sqrt }", {0}, {-4}},
      {"{ pop 5 0 div }", {0}, {5}},
      {"{ pop 7 0 idiv }", {0}, {7}},
      {"{ pop 7 2 idiv }", {0}, {3}},
      {"{ pop -7 2 mod }", {0}, {-1}},
      {"{ pop 2 8 exp }", {0}, {256}},
      {"{ pop -3 abs neg }", {0}, {-3}},
      {"{ pop 12 10 and 12 10 or 12 10 xor }", {0}, {8, 14, 6}, 3},
      {"{ pop 0 not }", {0}, {-1}},
      {"{ pop 1 2 3 3 1 roll }", {0}, {3, 1, 2}, 3},
      {"{ pop 1 2 3 3 -1 roll }", {0}, {2, 3, 1}, 3},
      {"{ pop 1 2 3 1 index }", {0}, {1, 2, 3, 2}, 4},
      {"{ pop 1 2 2 copy }", {0}, {1, 2, 1, 2}, 4},
      {"{ pop 1 2 exch }", {0}, {2, 1}, 2},
      {"{ pop 3 4 eq { 5 } if 6 }", {0}, {6}},
      {"{ pop 3 3 eq { 5 } if }", {0}, {5}},
      {"{ pop 3 4 ne 3 4 lt and { 1 } { 0 } ifelse }", {0}, {1}},
      // A number as a condition: true for if, false for ifelse.
      {"{ pop 7 { 1 } if }", {0}, {1}},
      {"{ pop 7 { 1 } { 2 } ifelse }", {0}, {2}},
      {"{ pop true { 4 } { 5 } ifelse }", {0}, {4}},
      {"{ pop false not { 4 } if }", {0}, {4}},
      {"{ cvr }", {0.3}, {0.3}},
      {"{ dup 0.5 gt { dup 0.75 gt { pop 3 } { pop 2 } ifelse } { pop 1 } ifelse }", {0.8}, {3}},
      {"{ dup 0.5 gt { dup 0.75 gt { pop 3 } { pop 2 } ifelse } { pop 1 } ifelse }", {0.6}, {2}},
      {"{ dup 0.5 gt { dup 0.75 gt { pop 3 } { pop 2 } ifelse } { pop 1 } ifelse }", {0.1}, {1}},
  };
  for (const PsCase& c : cases) {
    std::string range;
    // The Range is wide enough to leave the expected values alone, the largest of which is 270; a
    // tight one would clamp them and hide wrong results.
    for (int i = 0; i < c.outputs; ++i) range += "-1000 1000 ";
    ObjectTextDoc doc({Stream("<< /FunctionType 4 /Domain [0 1] /Range [" + range + "] >>", c.program)});
    Function f(doc.Get(1));
    const std::vector<double> out = Eval(f, c.in);
    ASSERT_EQ(out.size(), c.expected.size()) << c.program;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-9) << c.program << " #" << i;
  }
}

TEST(FunctionTest, PostScriptEvaluationErrors) {
  struct Case {
    const char* program;
    const char* condition;
  };
  // The stack starts with the single input. The long program pushes 50 numbers onto it, making 51,
  // and copying 50 more would give 101, one beyond the limit. INT_MIN divided by -1 has no int
  // result. mod by zero fails, although idiv by zero returns its dividend in the operator test.
  const Case cases[] = {
      {"{ add }", "exec_stack.size()>=2"},
      {"{ pop abs }", "!exec_stack.empty()"},
      {"{ exch }", "stack_sz>=2"},
      {"{ and }", "sz>=2"},
      {"{ 5 copy }", "i1<=stack_sz && i1+stack_sz<101"},
      {"{ -1 copy }", "i1<=stack_sz && i1+stack_sz<101"},
      {"{ 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 "
       "39 40 41 42 43 44 45 46 47 48 49 50 50 copy }",
       "i1<=stack_sz && i1+stack_sz<101"},
      {"{ 3 index }", "i1<stack_sz"},
      {"{ -1 index }", "i1<stack_sz"},
      {"{ 5 1 roll }", "i1>=0 && i1<=stack_sz"},
      {"{ 7 0 mod }", "int(b) != 0"},
      {"{ -2147483648 -1 idiv }", "!(int(a) == INT_MIN && int(b) == -1)"},
      {"{ -2147483648 -1 mod }", "!(int(a) == INT_MIN && int(b) == -1)"},
  };
  for (const Case& c : cases) {
    ObjectTextDoc doc({Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", c.program)});
    // Built outside the try block: these programs must compile, and only running them may throw.
    Function f(doc.Get(1));
    double in = 0.5;
    double out = 0;
    try {
      f.Eval(&in, &out);
      ADD_FAILURE() << c.program << " did not fail";
    } catch (const Common::Exception& e) {
      // The condition is compared as literal text, so even a change of spacing in the
      // interpreter's checks has to be repeated in the table above.
      EXPECT_STREQ(e.GetCondition(), c.condition) << c.program;
      EXPECT_STREQ(e.GetMessage(), "") << c.program;
    }
  }
}

TEST(FunctionTest, PostScriptCompilerErrors) {
  struct Case {
    const char* program;
    const char* error;
  };
  // Braces inside the program are valid only when followed by if with one procedure or ifelse with
  // two. Strings and names are refused as operands, while an unknown word is quoted in its
  // message. An empty stream is not an empty program, which would still need its braces.
  const Case cases[] = {
      {"1 { }", "Invalid PostScript function"},
      {"{ { 1 } }", "Invalid PostScript function. if/ifelse statements don't match the procedure brackets."},
      {"{ 1 } if", "Invalid PostScript function. if/ifelse statements don't match the procedure brackets."},
      {"{ { 1 } ifelse }", "Invalid PostScript function. if/ifelse statements don't match the procedure brackets."},
      {"{ 1 } if if", "Invalid PostScript function"},
      {"{ (text) }", "Invalid operand to a PostScript function"},
      {"{ /name }", "Invalid operand to a PostScript function"},
      {"{ 1 frobnicate }", "Unknown operator: frobnicate encountered in a PostScript function"},
      {"", "Invalid PostScript function"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf({Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", c.program)}), c.error)
        << c.program;
  }
  EXPECT_EQ(ErrorOf({Stream("<< /FunctionType 4 /Domain [0 1] >>", "{ }")}), "PostScript function is missing the range");
  // Deep nesting is refused at compile time: it bounds the interpreter's
  // recursion.
  std::string deep = "{ ";
  // The text is well formed, with each inner brace closed and followed by its if, so the depth of
  // 200 is the only reason to refuse it.
  for (int i = 0; i < 200; ++i) deep += "dup { ";
  for (int i = 0; i < 200; ++i) deep += "} if ";
  deep += "}";
  EXPECT_EQ(ErrorOf({Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", deep)}), "Invalid PostScript function");
}

TEST(FunctionTest, PostScriptCompiledFormAndResultCache) {
  ObjectTextDoc doc({Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 2] >>", "{ dup 1 gt { pop 1 } if }"),
                     Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 100] >>", ""),
                     Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 100] >>", "")});
  Function f(doc.Get(1));
  const auto* ps = dynamic_cast<Funct::PostScript*>(f.GetImpl());
  ASSERT_NE(ps, nullptr);
  // { dup 1 gt if-start pop 1 }: the if sits where its brace stood and jumps
  // past the body.
  const auto& program = ps->GetProgram();
  // The seven entries are the outer brace, dup, 1, gt, if, pop and 1. The first holds 6, the
  // number of entries after it; the if at index 4 holds 7, the index just past its body at 5 and
  // 6.
  ASSERT_EQ(program.size(), 7u);
  EXPECT_EQ(program[0].instruct_id, Funct::PostScript::e_expression);
  EXPECT_EQ(program[0].operand, 6);
  EXPECT_EQ(program[4].instruct_id, Funct::PostScript::e_if);
  EXPECT_EQ(program[4].operand, 7);
  // 80 instructions with the outer brace: no cache; 81: cached.
  auto program_of = [](int count) {
    std::string text = "{";
    // The outer brace counts as one instruction, so 80 means 79 operators. cvr leaves its operand
    // unchanged, which makes the expected output equal the input.
    for (int i = 0; i < count - 1; ++i) text += " cvr";
    return text + " }";
  };
  ObjectTextDoc sizes({Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", program_of(80)),
                       Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", program_of(81))});
  Function eighty(sizes.Get(1));
  Function eighty_one(sizes.Get(2));
  EXPECT_FALSE(dynamic_cast<Funct::PostScript*>(eighty.GetImpl())->HasCache());
  EXPECT_TRUE(dynamic_cast<Funct::PostScript*>(eighty_one.GetImpl())->HasCache());
  EXPECT_NEAR(Eval(eighty_one, {0.25})[0], 0.25, 1e-12);
  // The repeated input must give the same answer now that a result for it may come from the cache.
  EXPECT_NEAR(Eval(eighty_one, {0.25})[0], 0.25, 1e-12);
}

TEST(FunctionTest, NullHandleThrows) {
  Function none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_THROW(none.GetType(), Common::Exception);
  // The cast selects the constructor taking an object. A null object gives a null handle without
  // throwing; the exception comes only when such a handle is used, as with GetType above.
  Function from_null(static_cast<SDF::Obj*>(nullptr));
  EXPECT_TRUE(from_null.IsNull());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
