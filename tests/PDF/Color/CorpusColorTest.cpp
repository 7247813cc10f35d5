// Every colour space and function of every corpus file is built and asked
// for a few colours: nothing may crash or hang, and the ones that fail to
// build are listed with their reasons.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function/Function.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"
#include "support/CorpusObjects.h"
#include "PDF/Color/ColorModeGuard.h"

namespace kyv {
namespace PDF {
namespace {

struct Tally {
  size_t spaces = 0;
  size_t functions = 0;
  std::map<std::string, size_t> causes;
};

void Exercise(const ColorSpace& cs) {
  const int n = cs.GetComponentNum();
  ColorPoint color;
  cs.InitColor(color);
  ColorPoint out;
  cs.Convert2Gray(color, out);
  cs.Convert2RGB(color, out);
  cs.Convert2CMYK(color, out);
  std::vector<double> low, range;
  cs.InitComponentRanges(low, range);
  if (n <= 0 || n > 32) return;
  std::vector<Byte> row(size_t(n) * 4);
  for (size_t i = 0; i < row.size(); ++i) row[i] = Byte(i * 37);
  std::vector<Byte> dst(16);
  cs.Convert2Gray(row.data(), row.size(), dst.data());
  cs.Convert2RGB(row.data(), row.size(), dst.data());
  cs.Convert2CMYK(row.data(), row.size(), dst.data());
}

void Exercise(const Function& f) {
  const int m = f.GetInputCardinality();
  const int n = f.GetOutputCardinality();
  std::vector<double> in(size_t(m > 0 ? m : 1));
  std::vector<double> out(size_t(n > 0 ? n : 1) + 1);
  for (double x : {0.0, 0.25, 0.5, 1.0}) {
    for (double& v : in) v = x;
    f.Eval(in.data(), out.data());
  }
}

void TryColorSpace(SDF::Obj* obj, const std::string& where, Tally& tally) {
  ++tally.spaces;
  try {
    ColorSpace cs(obj);
    if (cs.GetImpl()) Exercise(cs);
  } catch (const Common::Exception& e) {
    ++tally.causes[std::string("colour space: ") + e.GetMessage()];
    std::cout << "  " << where << ": " << e.GetMessage() << "\n";
  }
}

void TryFunction(SDF::Obj* obj, const std::string& where, Tally& tally) {
  ++tally.functions;
  try {
    Function f(obj);
    if (!f.IsNull()) Exercise(f);
  } catch (const Common::Exception& e) {
    ++tally.causes[std::string("function: ") + e.GetMessage()];
    std::cout << "  " << where << ": " << e.GetMessage() << "\n";
  }
}

void Walk(SDF::SDFDoc* sdf, const std::string& file, Tally& tally) {
  const SDF::Name colorspace("ColorSpace");
  const SDF::Name cs_key("CS");
  const SDF::Name function_type("FunctionType");
  kyv::testing::ForEachObject(sdf, [&](UInt32 num, SDF::Obj* value) {
    if (!(value->IsDict() || value->IsStream())) return;
    const std::string where = file + " object " + std::to_string(num);
    if (value->FindObj(function_type)) TryFunction(value, where, tally);
    for (const SDF::Name* key : {&colorspace, &cs_key}) {
      SDF::Obj* found = value->FindObj(*key);
      SDF::Obj* direct = found ? found->GetDirect(true) : nullptr;
      if (!direct) continue;
      if (direct->IsDict()) {
        // A resource dictionary's colour spaces.
        for (auto it = direct->DictBegin(); it != direct->DictEnd(); ++it) {
          TryColorSpace(it->second, where + " /" + it->first->GetName(), tally);
        }
      } else {
        TryColorSpace(found, where, tally);
      }
    }
  });
}

TEST(CorpusColor, EveryColorSpaceAndFunctionBuildsOrFailsWithAReason) {
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  Tally off_tally;
  Tally on_tally;
  for (Int32 mode : {kColorManagementOff, kColorManagementLittleCMS}) {
    kyv::testing::ColorModeGuard guard(mode);
    Tally& tally = mode == kColorManagementOff ? off_tally : on_tally;
    for (const auto& f : files) {
      try {
        PDFDoc doc(f.Path().c_str());
        if (!doc.InitSecurityHandler()) {
          const std::string password = f.KnownPassword();
          if (password.empty() || !doc.InitStdSecurityHandler(UString(StringRef(password.c_str())))) continue;
        }
        Walk(doc.GetSDFDoc(), f.file, tally);
      } catch (const Common::Exception&) {
        // Files that do not open are the document layer's concern.
      }
    }
  }
  for (const Tally* tally : {&off_tally, &on_tally}) {
    std::cout << (tally == &off_tally ? "colour management off: " : "colour management on: ") << tally->spaces
              << " colour spaces, " << tally->functions << " functions\n";
    for (const auto& [message, count] : tally->causes) std::cout << "  " << count << " x " << message << "\n";
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
