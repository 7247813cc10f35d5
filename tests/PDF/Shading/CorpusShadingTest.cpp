// Every shading and pattern of every corpus file is built and evaluated:
// colours at a few parameters, triangle meshes decoded, patch meshes
// subdivided. Nothing may crash or hang; meshes must index inside their
// arrays; failures are listed with their reasons.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "PDF/PatternColor.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"
#include "support/CorpusObjects.h"

namespace kyv {
namespace PDF {
namespace {

struct Tally {
  size_t by_kind[7] = {};
  size_t patterns[4] = {};
  size_t triangles = 0;
  std::map<std::string, size_t> causes;
};

void CheckMesh(const Shd::GouraudMesh& mesh) {
  for (int t = 0; t < mesh.triangle_count; ++t) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_GE(mesh.triangles[t].v[i], 0);
      ASSERT_LT(mesh.triangles[t].v[i], mesh.vertex_count);
    }
  }
}

void Exercise(Shd::ShadingImpl& s, Tally& tally) {
  ColorPoint c;
  switch (s.GetType()) {
    case Shd::ShadingImpl::kFunctionBased: {
      double d[4];
      s.GetDomain(d[0], d[1], d[2], d[3]);
      for (int k = 0; k <= 4; ++k) s.GetColor(d[0] + (d[1] - d[0]) * k / 4, d[2] + (d[3] - d[2]) * k / 4, c);
      break;
    }
    case Shd::ShadingImpl::kAxial:
    case Shd::ShadingImpl::kRadial: {
      const double t0 = s.GetParamStart(), t1 = s.GetParamEnd();
      for (int k = 0; k <= 4; ++k) s.GetColor(t0 + (t1 - t0) * k / 4, c);
      break;
    }
    case Shd::ShadingImpl::kFreeFormMesh:
    case Shd::ShadingImpl::kLatticeMesh: {
      const Shd::GouraudMesh mesh = s.GetGouraudMesh();
      CheckMesh(mesh);
      tally.triangles += size_t(mesh.triangle_count);
      break;
    }
    default: {
      std::vector<Shd::GouraudMesh> meshes;
      s.GetGouraudMeshes(meshes, Common::Matrix2D(2, 0, 0, 2, 0, 0), Rect(-1e4, -1e4, 1e4, 1e4), 2.0, true);
      for (const auto& m : meshes) {
        CheckMesh(m);
        tally.triangles += size_t(m.triangle_count);
      }
    }
  }
}

void Walk(SDF::SDFDoc* sdf, const std::string& file, Tally& tally) {
  const SDF::Name shading_type("ShadingType");
  const SDF::Name pattern_type("PatternType");
  kyv::testing::ForEachObject(sdf, [&](UInt32 num, SDF::Obj* value) {
    if (!(value->IsDict() || value->IsStream())) return;
    const std::string where = file + " object " + std::to_string(num);
    try {
      if (value->FindObj(shading_type)) {
        Shading sh(value);
        ++tally.by_kind[sh.GetType()];
        Exercise(sh.Get(), tally);
      } else if (value->FindObj(pattern_type)) {
        PatternColor p(value);
        ++tally.patterns[p.GetType()];
        if (p.GetType() == PatternColor::e_uncolored_tiling_pattern ||
            p.GetType() == PatternColor::e_colored_tiling_pattern) {
          p.GetBBox();
          p.GetXStep();
        }
      }
    } catch (const Common::Exception& e) {
      ++tally.causes[e.GetMessage()];
      std::cout << "  " << where << ": " << e.GetMessage() << "\n";
    }
  });
}

TEST(CorpusShading, EveryShadingAndPatternBuildsOrFailsWithAReason) {
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  Tally tally;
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
  std::cout << "shadings by type 1..7:";
  for (size_t n : tally.by_kind) std::cout << " " << n;
  std::cout << "\npatterns (uncoloured, coloured, shading, other): " << tally.patterns[0] << " "
            << tally.patterns[1] << " " << tally.patterns[2] << " " << tally.patterns[3] << "\n";
  std::cout << "mesh triangles: " << tally.triangles << "\n";
  for (const auto& [message, count] : tally.causes) std::cout << "  " << count << " x " << message << "\n";
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
