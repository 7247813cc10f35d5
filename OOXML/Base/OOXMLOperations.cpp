/*
 * Evaluates the operators of shape guide formulas on doubles. A keyword goes through KindOf to an
 * OperationKind and through MakeKind to an operator object, whose GetValue computes the result
 * from the argument list. CreateOperation gives the caller a new object with its own angle units,
 * while DrawingMLOperation shares one set built on first use. An unknown keyword does not fail but
 * ends in OperationInvalid, which yields 0. BuiltInGuideFormulas supplies the predefined guide
 * names as formula text.
 */
#include "OOXML/Base/OOXMLOperations.h"

#include <cmath>
#include <limits>

#include "OOXML/Base/OOXMLInternalException.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr double kPi = 3.141592653589793;
// Reported as the source file of a failed argument check, a fixed text that does not depend on the
// build path.
constexpr const char* kSourceFile = "OOXML/OOXMLOperations";

// Has to run before the arguments are indexed, since GetValue then reads args without further
// checks. Too few arguments throw; surplus ones are ignored.
void RequireArguments(const OperationArguments& args, UInt32 count, const char* condition,
                      const char* function, Int32 line) {
  if (args.size() < count) {
    throw OOXMLInternalException(condition, line, kSourceFile, function, "Not enough arguments!");
  }
}

// A macro rather than a call so that __LINE__ is the line of the failing GetValue. It expects the
// argument list to be named args where it is used.
#define KYV_REQUIRE_ARGS(count, condition, function) \
  RequireArguments(args, count, condition, function, __LINE__)

// With 60000 units to the degree, 5400000 becomes 90 degrees and so pi / 2.
double Radians(double angle, double unitsPerDegree) { return angle / unitsPerDegree * kPi / 180; }

// The origin is given the angle 0 explicitly: std::atan2 would return pi for a zero y with a
// negative zero x, and the comparison with 0 catches both signs of zero.
double Atan2Value(double y, double x) { return (x == 0 && y == 0) ? 0.0 : std::atan2(y, x); }

}  // namespace

// The name is only a label here; keywords are matched against kKeywords. The two can differ:
// Product is named "product" but found as "prod".
std::string_view Val::GetName() const noexcept { return "val"; }
// Repeats the count that GetValue checks, here and in the classes below, so the two have to change
// together.
UInt32 Val::MinParameters() const noexcept { return 1; }
double Val::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(1, "args.size() >= 1", "kyv::OOXML::Val::GetValue");
  return args[0];
}

std::string_view Abs::GetName() const noexcept { return "abs"; }
UInt32 Abs::MinParameters() const noexcept { return 1; }
double Abs::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(1, "args.size() >= 1", "kyv::OOXML::Abs::GetValue");
  return std::fabs(args[0]);
}

std::string_view Sqrt::GetName() const noexcept { return "sqrt"; }
UInt32 Sqrt::MinParameters() const noexcept { return 1; }
// A negative argument gives NaN, not an exception.
double Sqrt::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(1, "args.size() >= 1", "kyv::OOXML::Sqrt::GetValue");
  return std::sqrt(args[0]);
}

std::string_view Max::GetName() const noexcept { return "max"; }
UInt32 Max::MinParameters() const noexcept { return 2; }
// When either argument is NaN the comparison is false and the second argument is returned; Min
// behaves the same way.
double Max::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(2, "args.size() >= 2", "kyv::OOXML::Max::GetValue");
  return args[0] > args[1] ? args[0] : args[1];
}

std::string_view Min::GetName() const noexcept { return "min"; }
UInt32 Min::MinParameters() const noexcept { return 2; }
double Min::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(2, "args.size() >= 2", "kyv::OOXML::Min::GetValue");
  return args[0] < args[1] ? args[0] : args[1];
}

std::string_view Mid::GetName() const noexcept { return "mid"; }
UInt32 Mid::MinParameters() const noexcept { return 2; }
double Mid::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(2, "args.size() >= 2", "kyv::OOXML::Mid::GetValue");
  // Truncation goes toward zero: 3 and 4 give 3, while -3 and -4 give -3.
  const double mid = std::trunc((args[0] + args[1]) / 2);
  // The value is a 32-bit integer: out-of-range halves saturate rather than
  // overflow the conversion.
  if (std::isnan(mid)) return 0;
  // Both 32-bit limits are exact as doubles, so these comparisons leave only values that the cast
  // below can hold.
  if (mid >= static_cast<double>(std::numeric_limits<Int32>::max()))
    return std::numeric_limits<Int32>::max();
  if (mid <= static_cast<double>(std::numeric_limits<Int32>::min()))
    return std::numeric_limits<Int32>::min();
  return static_cast<Int32>(mid);
}

std::string_view DivideAndMulti::GetName() const noexcept { return "*/"; }
UInt32 DivideAndMulti::MinParameters() const noexcept { return 3; }
// Multiplies before dividing and keeps the fraction: 5, 1 and 2 give 2.5. A zero divisor follows
// floating-point rules and gives an infinity or NaN.
double DivideAndMulti::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= MinParameters()", "kyv::OOXML::DivideAndMulti::GetValue");
  return args[0] * args[1] / args[2];
}

std::string_view Product::GetName() const noexcept { return "product"; }
UInt32 Product::MinParameters() const noexcept { return 3; }
// Unlike DivideAndMulti, rounds up to a whole number: 7, 1 and 2 give 4, and -7, 1 and 2 give -3.
double Product::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::Product::GetValue");
  return std::ceil(args[0] * args[1] / args[2]);
}

std::string_view AddSubstract::GetName() const noexcept { return "+-"; }
UInt32 AddSubstract::MinParameters() const noexcept { return 3; }
double AddSubstract::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= MinParameters()", "kyv::OOXML::AddSubstract::GetValue");
  return args[0] + args[1] - args[2];
}

std::string_view Sum::GetName() const noexcept { return "sum"; }
UInt32 Sum::MinParameters() const noexcept { return 3; }
// Same arithmetic as AddSubstract under the word keyword: 10, 5 and 3 give 12.
double Sum::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::Sum::GetValue");
  return args[0] + args[1] - args[2];
}

std::string_view AddDivide::GetName() const noexcept { return "+/"; }
UInt32 AddDivide::MinParameters() const noexcept { return 3; }
// The sum is formed before the division: 10, 20 and 4 give 7.5.
double AddDivide::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= MinParameters()", "kyv::OOXML::AddDivide::GetValue");
  return (args[0] + args[1]) / args[2];
}

std::string_view SumAngle::GetName() const noexcept { return "sumangle"; }
UInt32 SumAngle::MinParameters() const noexcept { return 3; }
// The second and third arguments are degrees, scaled to 1/65536 degree, the unit of the first. 0,
// 90 and 45 give 45 * 65536 = 2949120. The factor is fixed, so SetAngleUnits has no effect on it.
double SumAngle::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::SumAngle::GetValue");
  return args[0] + args[1] * 65536 - args[2] * 65536;
}

std::string_view If::GetName() const noexcept { return "If"; }
UInt32 If::MinParameters() const noexcept { return 3; }
// Only a value above 0 selects the second argument; 0, negative values and NaN select the third.
double If::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::If::GetValue");
  return args[0] > 0 ? args[1] : args[2];
}

std::string_view Mod::GetName() const noexcept { return "mod"; }
UInt32 Mod::MinParameters() const noexcept { return 3; }
// The length of a three-dimensional vector, not a remainder: 2, 3 and 6 give the root of 49, which
// is 7.
double Mod::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::Mod::GetValue");
  return std::sqrt(args[0] * args[0] + args[1] * args[1] + args[2] * args[2]);
}

std::string_view Pin::GetName() const noexcept { return "pin"; }
UInt32 Pin::MinParameters() const noexcept { return 3; }
// Holds the middle argument between the first and the third: 0, 150, 100 gives 100 and 0, -5, 100
// gives 0. The lower bound is tested first, so it wins when the bounds are reversed.
double Pin::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= MinParameters()", "kyv::OOXML::Pin::GetValue");
  if (args[0] > args[1]) return args[0];
  if (args[1] > args[2]) return args[2];
  return args[1];
}

std::string_view Ellipse::GetName() const noexcept { return "ellipse"; }
UInt32 Ellipse::MinParameters() const noexcept { return 3; }
// The height of an ellipse at offset args[0], with half axes args[1] along and args[2] across: 3,
// 5 and 10 give 10 * sqrt(1 - 0.36) = 8. An offset beyond the half axis makes the root NaN.
double Ellipse::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::Ellipse::GetValue");
  const double ratio = args[0] / args[1];
  return args[2] * std::sqrt(1 - ratio * ratio);
}

std::string_view OperationInvalid::GetName() const noexcept { return "invalid"; }
UInt32 OperationInvalid::MinParameters() const noexcept { return 0; }
// Ignores its arguments and checks no count, so an unknown keyword evaluates to 0 whatever follows
// it.
double OperationInvalid::GetValue(const OperationArguments&) const { return 0; }

std::string_view Atan2::GetName() const noexcept { return "atan2"; }
UInt32 Atan2::MinParameters() const noexcept { return 2; }
// The formula states x before y, hence the swapped indices. The result is in the set angle units:
// 1 and 1 give 45 degrees, which is 2700000 at 60000 units per degree.
double Atan2::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(2, "args.size() >= 2", "kyv::OOXML::Atan2::GetValue");
  return Atan2Value(args[1], args[0]) * 180 / kPi * m_unitsPerDegree;
}

std::string_view Sin::GetName() const noexcept { return "sin"; }
UInt32 Sin::MinParameters() const noexcept { return 2; }
// Only the second argument is an angle; the first scales the result. At 60000 units per degree,
// 100 and 5400000 give 100.
double Sin::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(2, "args.size() >= 2", "kyv::OOXML::Sin::GetValue");
  return args[0] * std::sin(Radians(args[1], m_unitsPerDegree));
}

std::string_view Cos::GetName() const noexcept { return "cos"; }
UInt32 Cos::MinParameters() const noexcept { return 2; }
double Cos::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(2, "args.size() >= 2", "kyv::OOXML::Cos::GetValue");
  return args[0] * std::cos(Radians(args[1], m_unitsPerDegree));
}

std::string_view Tan::GetName() const noexcept { return "tan"; }
UInt32 Tan::MinParameters() const noexcept { return 2; }
// Since pi is rounded, an angle of 90 degrees gives a very large number rather than an infinity.
double Tan::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(2, "args.size() >= 2", "kyv::OOXML::Tan::GetValue");
  return args[0] * std::tan(Radians(args[1], m_unitsPerDegree));
}

std::string_view Cosatan2::GetName() const noexcept { return "cosatan2"; }
UInt32 Cosatan2::MinParameters() const noexcept { return 3; }
// Scales by the cosine of the direction of the point (args[1], args[2]): 10, 3 and 4 give 6. The
// angle stays in radians throughout, so the angle units play no part. For the point (0, 0) the
// angle is 0 and args[0] comes back.
double Cosatan2::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::Cosatan2::GetValue");
  return args[0] * std::cos(Atan2Value(args[2], args[1]));
}

std::string_view Sinatan2::GetName() const noexcept { return "sinatan2"; }
UInt32 Sinatan2::MinParameters() const noexcept { return 3; }
// The sine counterpart of Cosatan2: 10, 3 and 4 give 8, and the point (0, 0) gives 0.
double Sinatan2::GetValue(const OperationArguments& args) const {
  KYV_REQUIRE_ARGS(3, "args.size() >= 3", "kyv::OOXML::Sinatan2::GetValue");
  return args[0] * std::sin(Atan2Value(args[2], args[1]));
}

namespace {

// The values index the table in DrawingMLOperation, so they must run from 0 without gaps, and
// kInvalid must stay last because kKindCount is derived from it.
enum class OperationKind {
  kVal, kSum, kProduct, kMid, kAbs, kMin, kMax, kIf, kMod, kAtan2, kSin, kCos, kCosatan2,
  kSinatan2, kSqrt, kSumAngle, kEllipse, kTan, kDivideAndMulti, kAddSubstract, kAddDivide, kPin,
  kInvalid
};

// Several rows may share a kind: "if" and "?:" both give kIf, "atan2" and "at2" both give kAtan2.
struct KeywordRow {
  std::string_view keyword;
  OperationKind kind;
};

// In the order keywords are tried.
constexpr KeywordRow kKeywords[] = {
    {"val", OperationKind::kVal},         {"sum", OperationKind::kSum},
    {"prod", OperationKind::kProduct},    {"mid", OperationKind::kMid},
    {"abs", OperationKind::kAbs},         {"min", OperationKind::kMin},
    {"max", OperationKind::kMax},         {"if", OperationKind::kIf},
    {"?:", OperationKind::kIf},           {"mod", OperationKind::kMod},
    {"atan2", OperationKind::kAtan2},     {"at2", OperationKind::kAtan2},
    {"sin", OperationKind::kSin},         {"cos", OperationKind::kCos},
    {"cosatan2", OperationKind::kCosatan2}, {"cat2", OperationKind::kCosatan2},
    {"sinatan2", OperationKind::kSinatan2}, {"sat2", OperationKind::kSinatan2},
    {"sqrt", OperationKind::kSqrt},       {"sumangle", OperationKind::kSumAngle},
    {"ellipse", OperationKind::kEllipse}, {"tan", OperationKind::kTan},
    {"*/", OperationKind::kDivideAndMulti}, {"+-", OperationKind::kAddSubstract},
    {"+/", OperationKind::kAddDivide},    {"pin", OperationKind::kPin},
};

// The whole keyword must match, including case: "If" is not found although "if" is.
OperationKind KindOf(std::string_view keyword) {
  for (const KeywordRow& row : kKeywords) {
    if (row.keyword == keyword) return row.kind;
  }
  return OperationKind::kInvalid;
}

// Never returns null. The angle units are still to be set by the caller.
std::unique_ptr<OOXMLOperations> MakeKind(OperationKind kind) {
  switch (kind) {
    case OperationKind::kVal: return std::make_unique<Val>();
    case OperationKind::kSum: return std::make_unique<Sum>();
    case OperationKind::kProduct: return std::make_unique<Product>();
    case OperationKind::kMid: return std::make_unique<Mid>();
    case OperationKind::kAbs: return std::make_unique<Abs>();
    case OperationKind::kMin: return std::make_unique<Min>();
    case OperationKind::kMax: return std::make_unique<Max>();
    case OperationKind::kIf: return std::make_unique<If>();
    case OperationKind::kMod: return std::make_unique<Mod>();
    case OperationKind::kAtan2: return std::make_unique<Atan2>();
    case OperationKind::kSin: return std::make_unique<Sin>();
    case OperationKind::kCos: return std::make_unique<Cos>();
    case OperationKind::kCosatan2: return std::make_unique<Cosatan2>();
    case OperationKind::kSinatan2: return std::make_unique<Sinatan2>();
    case OperationKind::kSqrt: return std::make_unique<Sqrt>();
    case OperationKind::kSumAngle: return std::make_unique<SumAngle>();
    case OperationKind::kEllipse: return std::make_unique<Ellipse>();
    case OperationKind::kTan: return std::make_unique<Tan>();
    case OperationKind::kDivideAndMulti: return std::make_unique<DivideAndMulti>();
    case OperationKind::kAddSubstract: return std::make_unique<AddSubstract>();
    case OperationKind::kAddDivide: return std::make_unique<AddDivide>();
    case OperationKind::kPin: return std::make_unique<Pin>();
    // Leaves the switch for the fallback below. With no default label, a compiler can warn about a
    // kind that has no case.
    case OperationKind::kInvalid: break;
  }
  return std::make_unique<OperationInvalid>();
}

constexpr int kKindCount = static_cast<int>(OperationKind::kInvalid) + 1;

}  // namespace

// The caller owns the object and may change its units without touching the shared ones. Of the
// operators here, the units matter to Atan2, Sin, Cos and Tan.
std::unique_ptr<OOXMLOperations> CreateOperation(std::string_view keyword, double unitsPerDegree) {
  std::unique_ptr<OOXMLOperations> op = MakeKind(KindOf(keyword));
  op->SetAngleUnits(unitsPerDegree);
  return op;
}

// Avoids an allocation per formula by returning a shared object, which the caller must not delete.
// The static initialiser runs once, even when threads make the first call together.
const OOXMLOperations& DrawingMLOperation(std::string_view keyword) {
  static const auto* const operations = [] {
    // The table is never freed, so the returned references stay valid until the process ends, even
    // while other static objects are being destroyed.
    auto* table = new std::unique_ptr<OOXMLOperations>[kKindCount];
    for (int i = 0; i < kKindCount; ++i) {
      table[i] = MakeKind(static_cast<OperationKind>(i));
      // Units are set before the table is published; afterwards callers see the objects only as
      // const.
      table[i]->SetAngleUnits(kDrawingMLAngleUnits);
    }
    return table;
  }();
  // An unknown keyword maps to kInvalid, the last slot, so the index is always within the table.
  return *operations[static_cast<int>(KindOf(keyword))];
}

// Angles are in 1/60000 degree: "cd4", a quarter circle, is 90 * 60000 = 5400000. Entries may
// refer to other entries: for w = 400 and h = 200, "ss" is 200 and "ssd8" is 25. "w" and "h" stand
// for themselves, so their values have to come from outside this table.
const std::map<std::string, std::string, std::less<>>& BuiltInGuideFormulas() {
  // The transparent comparator lets a string_view be looked up without building a std::string.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"3cd4", "16200000.0"},      {"3cd8", "8100000.0"},       {"5cd8", "13500000.0"},
      {"7cd8", "18900000.0"},      {"b", "h"},                  {"cd2", "10800000.0"},
      {"cd4", "5400000.0"},        {"cd8", "2700000.0"},        {"h", "h"},
      {"hc", "*/ w 1.0 2.0"},      {"hd2", "*/ h 1.0 2.0"},     {"hd3", "*/ h 1.0 3.0"},
      {"hd4", "*/ h 1.0 4.0"},     {"hd5", "*/ h 1.0 5.0"},     {"hd6", "*/ h 1.0 6.0"},
      {"hd8", "*/ h 1.0 8.0"},     {"l", "0"},                  {"ls", "max w h"},
      {"r", "w"},                  {"ss", "min w h"},           {"ssd2", "*/ ss 1.0 2.0"},
      {"ssd4", "*/ ss 1.0 4.0"},   {"ssd6", "*/ ss 1.0 6.0"},   {"ssd8", "*/ ss 1.0 8.0"},
      {"ssd16", "*/ ss 1.0 16.0"}, {"ssd32", "*/ ss 1.0 32.0"}, {"t", "0"},
      {"vc", "*/ h 1.0 2.0"},      {"w", "w"},                  {"wd2", "*/ w 1.0 2.0"},
      {"wd3", "*/ w 1.0 3.0"},     {"wd4", "*/ w 1.0 4.0"},     {"wd5", "*/ w 1.0 5.0"},
      {"wd6", "*/ w 1.0 6.0"},     {"wd8", "*/ w 1.0 8.0"},     {"wd10", "*/ w 1.0 10.0"},
      {"wd12", "*/ w 1.0 12.0"},   {"wd32", "*/ w 1.0 32.0"},
  };
  return table;
}

}  // namespace OOXML
}  // namespace kyv
