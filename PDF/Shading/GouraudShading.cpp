/*
 * Reads triangle meshes from a shading stream and hands them out as vertices, triangles and edges.
 * The first GetGouraudMesh call parses under a mutex; later calls return pointers into the same
 * vectors, or fail with the stored message. Parse checks the dictionary, sizes the arrays and lets
 * ReadVertices decode the bits. Free-form meshes are connected while they are read, from the flags
 * of their vertices, whereas lattice meshes are connected afterwards by BuildLattice.
 */
#include "PDF/Shading/GouraudShading.h"

#include <cmath>
#include <exception>

#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Shd {

using Color::GetEntry;
using Color::NumberAt;

namespace {

Int32 ReadBits(SDF::Obj* obj, const char* key) {
  const Int32 bits = Color::TruncToInt32(GetEntry(obj, SDF::Name(key))->GetNumber());
  if (bits < 1 || bits > 32) {
    KYV_THROW("bits >= 1 && bits <= 32", "BitsPerSample per sample is not valid.");
  }
  return bits;
}

// Worked out in double so that 32 bits give 4294967295 without an integer shift; 8 bits give 255.
double MaxValue(Int32 bits) { return std::ldexp(1.0, bits) - 1.0; }

}  // namespace

void MeshDecode::Read(SDF::Obj* obj, bool with_flag, const char* decode_message) {
  bits_coord = ReadBits(obj, "BitsPerCoordinate");
  bits_comp = ReadBits(obj, "BitsPerComponent");
  if (bits_comp > 16) KYV_THROW("bits_comp <= 16", "BitsPerSample per sample is not valid.");
  if (with_flag) {
    bits_flag = ReadBits(obj, "BitsPerFlag");
    if (bits_flag > 8) KYV_THROW("bits_flag <= 8", "BitsPerSample per sample is not valid.");
  }
  SDF::Obj* decode = GetEntry(obj, SDF::Name("Decode"));
  if (!decode->IsArray() || decode->Size() < 6) KYV_THROW("decode->Size() >= 6", "%s", decode_message);
  // The largest raw value maps to the upper end of the range: with 8 bits and a Decode pair of 0
  // and 510 the step is 2, and raw 255 gives 510.
  const double cmax = MaxValue(bits_coord);
  x_min = NumberAt(decode, 0);
  sx = (NumberAt(decode, 1) - x_min) / cmax;
  y_min = NumberAt(decode, 2);
  sy = (NumberAt(decode, 3) - y_min) / cmax;
  const double vmax = MaxValue(bits_comp);
  comp_min.clear();
  comp_step.clear();
  const int size = decode->Size();
  // Takes complete pairs after the x and y ranges: a Decode of 6 numbers gives one colour value,
  // one of 10 gives three.
  for (int k = 0; k < 32 && 5 + 2 * k < size; ++k) {
    const double lo = NumberAt(decode, 4 + 2 * k);
    comp_min.push_back(lo);
    comp_step.push_back((NumberAt(decode, 5 + 2 * k) - lo) / vmax);
  }
}

GouraudShading::GouraudShading(SDF::Obj* obj, bool lattice) : ShadingImpl(obj), m_lattice(lattice) {}

GouraudMesh GouraudShading::GetGouraudMesh() {
  std::lock_guard<std::mutex> lock(m_parse_mutex);
  if (m_failed) KYV_THROW("!m_failed", "%s", m_error.c_str());
  if (!m_parsed) {
    try {
      Parse();
    } catch (const std::exception& e) {
      // Nothing half-built stays behind for the next request.
      m_vertices = {};
      m_triangles = {};
      m_edges = {};
      m_failed = true;
      const auto* own = dynamic_cast<const Common::Exception*>(&e);
      m_error = own ? own->GetMessage() : e.what();
      throw;
    }
    // Also reached when the object is no stream: Parse then returns early and the mesh is empty,
    // not failed.
    m_parsed = true;
  }
  GouraudMesh mesh;
  mesh.vertex_count = static_cast<Int32>(m_vertices.size());
  mesh.triangle_count = static_cast<Int32>(m_triangles.size());
  mesh.edge_count = static_cast<Int32>(m_edges.size());
  mesh.vertices = m_vertices.empty() ? nullptr : m_vertices.data();
  mesh.triangles = m_triangles.empty() ? nullptr : m_triangles.data();
  mesh.edges = m_edges.empty() ? nullptr : m_edges.data();
  return mesh;
}

void GouraudShading::Parse() {
  MeshDecode d;
  d.Read(m_obj, !m_lattice, "Bad Decode array");
  Int32 per_row = 0;
  if (m_lattice) {
    per_row = Color::TruncToInt32(GetEntry(m_obj, SDF::Name("VerticesPerRow"))->GetNumber());
    if (per_row < 2) KYV_THROW("per_row >= 2", "VerticesPerRow must be greater than 2");
  }
  const MeshColorSetup colors = SetUpMeshColors(m_lattice ? "5" : "4");
  if (colors.indexed && d.ValueCount() != 1) {
    KYV_THROW("m == 1", "Invalid parameter in type 4 shading");
  }
  if (!m_obj->IsStream()) return;
  const std::vector<Byte> data = Color::ReadDecoded(m_obj, kMaxMeshDataBytes + 1);
  if (data.size() > kMaxMeshDataBytes) KYV_THROW("size <= limit", "Shading data is too large");
  MeshBitReader in(data.data(), data.size());
  const UInt64 bits = UInt64(m_lattice ? 0 : d.bits_flag) + 2 * UInt64(d.bits_coord) +
                      UInt64(colors.indexed ? 1 : d.ValueCount()) * UInt64(d.bits_comp);
  // A vertex fills whole bytes, as ReadVertices aligns after each one. With an 8-bit flag, 16-bit
  // coordinates and three 8-bit components it takes 64 bits, so 800 bytes reserve room for 100
  // vertices.
  const UInt64 expected = data.size() / ((bits + 7) / 8);
  m_vertices.reserve(size_t(expected < kMaxMeshVertices ? expected : kMaxMeshVertices));
  if (!m_lattice) {
    m_triangles.reserve(m_vertices.capacity());
    m_edges.reserve(2 * m_vertices.capacity() + 1);
  }
  ReadVertices(d, colors, in);
  if (m_lattice) BuildLattice(per_row);
}

void GouraudShading::ReadVertices(const MeshDecode& d, const MeshColorSetup& colors, MeshBitReader& in) {
  const int m = d.ValueCount();
  const int comps = colors.comps;
  const size_t nfunc = colors.functions.size();
  // Free-form state: vertices since the last restart.
  int pending = 0;
  // pending runs from 0 to 3: two vertices are stored, the third closes a triangle, and from then
  // on the flag decides. The flags of the second and third vertex are read but not looked at.
  Int32 first = 0, second = 0;
  while (in.HasByte()) {
    const UInt32 flag = m_lattice ? 0 : in.Get(d.bits_flag);
    MeshVertex vx;
    vx.x = d.x_min + in.Get(d.bits_coord) * d.sx;
    vx.y = d.y_min + in.Get(d.bits_coord) * d.sy;
    vx.color.SetNumComps(comps);
    for (int c = 0; c < comps; ++c) vx.color[c] = 0;
    if (colors.indexed) {
      const double value = d.comp_min[0] + in.Get(d.bits_comp) * d.comp_step[0];
      Int32 index = Color::TruncToInt32(value);
      const Int32 hival = colors.cs.GetHighVal();
      if (index < 0) index = 0;
      if (index > hival) index = hival;
      colors.cs.GetBaseColor(static_cast<Byte>(index), vx.color);
    } else {
      double t = 0;
      for (int k = 0; k < m; ++k) {
        const double value = d.comp_min[size_t(k)] + in.Get(d.bits_comp) * d.comp_step[size_t(k)];
        // With functions in use, the first value is the parameter they are evaluated at.
        if (k == 0) t = value;
        if (k < comps) vx.color[k] = value;
      }
      if (nfunc == 1) {
        double out[32];
        colors.functions[0].Eval(&t, out);
        for (int c = 0; c < comps; ++c) vx.color[c] = out[c];
      } else if (nfunc > 1) {
        for (size_t i = 0; i < nfunc; ++i) {
          double out = 0;
          colors.functions[i].Eval(&t, &out);
          vx.color[int(i)] = out;
        }
      }
    }
    in.AlignToByte();
    if (m_vertices.size() >= kMaxMeshVertices) KYV_THROW("count <= limit", "Shading mesh has too many vertices");
    m_vertices.push_back(vx);
    if (m_lattice) continue;

    const Int32 d_index = static_cast<Int32>(m_vertices.size() - 1);
    if (pending < 2) {
      if (pending == 0) first = d_index;
      else second = d_index;
      ++pending;
      continue;
    }
    const Int32 tri = static_cast<Int32>(m_triangles.size());
    MeshTriangle t;
    if (pending == 2) {
      t.v[0] = first;
      t.v[1] = second;
      t.v[2] = d_index;
      m_triangles.push_back(t);
      m_edges.push_back({first, second, tri, -1, -1});
      m_edges.push_back({second, d_index, tri, -1, -1});
      m_edges.push_back({d_index, first, tri, -1, -1});
      pending = 3;
      continue;
    }
    // prev refers into m_triangles, so its corners are copied before push_back can move the array.
    // The last two edges are kept as corners 1-2 and 0-2 of the last triangle, in that order, and
    // the new triangle is entered as second neighbour of the one it shares. After triangle (0, 1,
    // 2), vertex 3 with flag 1 makes (1, 2, 3), sets tri1 of edge (1, 2) and adds (3, 2) and (1,
    // 3).
    const MeshTriangle& prev = m_triangles.back();
    const size_t ne = m_edges.size();
    if (flag == 1) {
      const Int32 b = prev.v[1], c = prev.v[2];
      t.v[0] = b;
      t.v[1] = c;
      t.v[2] = d_index;
      m_edges[ne - 2].tri1 = tri;
      m_triangles.push_back(t);
      m_edges.push_back({d_index, c, tri, -1, -1});
      m_edges.push_back({b, d_index, tri, -1, -1});
    } else if (flag == 2) {
      const Int32 a = prev.v[0], c = prev.v[2];
      t.v[0] = a;
      t.v[1] = c;
      t.v[2] = d_index;
      m_edges[ne - 1].tri1 = tri;
      m_triangles.push_back(t);
      m_edges.push_back({c, d_index, tri, -1, -1});
      m_edges.push_back({d_index, a, tri, -1, -1});
    } else {
      first = d_index;
      pending = 1;
    }
  }
}

void GouraudShading::BuildLattice(Int32 per_row) {
  const Int64 count = static_cast<Int64>(m_vertices.size());
  // An incomplete last row is left out: 7 vertices in rows of 3 give two rows.
  const Int64 rows = count / per_row;
  if (rows < 2) return;
  const Int32 cols = per_row;
  m_triangles.reserve(size_t((rows - 1) * (cols - 1) * 2));
  for (Int64 r = 0; r + 1 < rows; ++r) {
    for (Int32 c = 0; c + 1 < cols; ++c) {
      const Int32 i = static_cast<Int32>(r * per_row + c);
      const Int32 j = i + per_row;
      const Int32 k = static_cast<Int32>(m_triangles.size());
      MeshTriangle t0, t1;
      t0.v[0] = i;
      t0.v[1] = i + 1;
      t0.v[2] = j;
      t1.v[0] = i + 1;
      t1.v[1] = j;
      t1.v[2] = j + 1;
      m_triangles.push_back(t0);
      m_triangles.push_back(t1);
      // A cell adds two triangles, so the second one of the cell above lies 2 * (per_row - 1) - 1
      // before k. With 3 vertices per row, the first cell of row 1 has k = 4 and finds triangle 1.
      const Int32 above = r == 0 ? -1 : k + 1 - 2 * (per_row - 1);
      m_edges.push_back({i, i + 1, above, k, -1});
      m_edges.push_back({i + 1, j, k + 1, k, -1});
      if (c + 2 < cols) {
        m_edges.push_back({i + 1, j + 1, k + 2, k + 1, -1});
      } else {
        m_edges.push_back({i + 1, j + 1, -1, k + 1, -1});
      }
      // The left and bottom edges are added on the mesh border only; elsewhere the neighbouring
      // cell adds them as its right or top edge.
      if (c == 0) m_edges.push_back({i, j, k, -1, -1});
      if (r + 2 == rows) m_edges.push_back({j, j + 1, k + 1, -1, -1});
    }
  }
}

}  // namespace Shd
}  // namespace PDF
}  // namespace kyv
