#pragma once
#include "Common/ColorPoint.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Shd {

// A mesh vertex: position in shading space and its colour. The colour is in
// the shading's colour space, or in the base space when that is Indexed
// (meshes hold base colours, never palette indices).
struct MeshVertex {
  double x = 0;
  double y = 0;
  ColorPoint color;
  // Outgoing and incoming border edge of a patch-border vertex, else -1.
  Int32 edge_out = -1;
  Int32 edge_in = -1;
  // Patch parameters of a vertex made by patch subdivision, else -1.
  double u = -1.0;
  double v = -1.0;
  Byte flag = 0;
};

// Three indices into the vertex array. Patch meshes set the flag to 1 on
// triangles of visible cells.
struct MeshTriangle {
  Int32 v[3] = {0, 0, 0};
  Byte flag = 0;
};

// An edge with the triangles on either side (second is -1 while the edge
// borders one triangle only). In patch meshes `opposite` is the vertex across
// the edge in its triangle; mesh shadings leave it -1.
struct MeshEdge {
  Int32 v0 = 0;
  Int32 v1 = 0;
  Int32 tri0 = -1;
  Int32 tri1 = -1;
  Int32 opposite = -1;
};

// What a renderer paints: triangles with colours at their corners. Pointers
// refer into arrays the shading owns (see GetGouraudMesh/GetGouraudMeshes for
// how long they stay valid); a null pointer goes with a zero count.
struct GouraudMesh {
  Int32 vertex_count = 0;
  Int32 triangle_count = 0;
  Int32 edge_count = 0;
  const MeshVertex* vertices = nullptr;
  const MeshTriangle* triangles = nullptr;
  const MeshEdge* edges = nullptr;
  // Indices into `edges` of the edges on the patch border (patch meshes only).
  Int32 border_edge_count = 0;
  const Int32* border_edges = nullptr;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace kyv
