#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "PDF/Shading/ShadingImpl.h"

namespace kyv {
namespace PDF {
namespace Shd {

// The bit widths and Decode ranges of a mesh or patch stream.
struct MeshDecode {
  Int32 bits_coord = 0;
  Int32 bits_comp = 0;
  Int32 bits_flag = 0;
  double x_min = 0, sx = 0, y_min = 0, sy = 0;
  // One (min, step) per colour value read.
  std::vector<double> comp_min;
  std::vector<double> comp_step;

  // Reads the entries; `decode_message` is the kind's text for a bad Decode.
  void Read(SDF::Obj* obj, bool with_flag, const char* decode_message);
  int ValueCount() const { return static_cast<int>(comp_min.size()); }
};

// ShadingType 4 (free-form) and 5 (lattice-form) triangle meshes.
class GouraudShading : public ShadingImpl {
public:
  GouraudShading(SDF::Obj* obj, bool lattice);
  int GetType() const override { return m_lattice ? kLatticeMesh : kFreeFormMesh; }
  GouraudMesh GetGouraudMesh() override;

private:
  void Parse();
  void ReadVertices(const MeshDecode& d, const MeshColorSetup& colors, MeshBitReader& in);
  void BuildLattice(Int32 per_row);

  bool m_lattice;
  bool m_parsed = false;
  // Set when a parse failed: later requests fail the same way at no cost.
  bool m_failed = false;
  std::string m_error;
  std::vector<MeshVertex> m_vertices;
  std::vector<MeshTriangle> m_triangles;
  std::vector<MeshEdge> m_edges;
  std::mutex m_parse_mutex;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace kyv
