#pragma once
// The path store of the bitmap output: one array of vertices and a parallel
// array of path commands that the scanline rasteriser reads back as a
// vertex source. Finish prepares it for reading: trailing move-tos (a
// flush leaves one behind) are dropped and reading starts at the first
// vertex.
#include <agg_basics.h>
#include <agg_math.h>

#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

class AGGVertexStore {
public:
  struct Vertex {
    double x, y;
  };
  // The first byte is the path command (1 move-to, 2 line-to, 3 and 4
  // curve points, 0x0F polygon end with its flags).
  struct OpType {
    UInt8 command;
    UInt8 reserved;
  };

  void remove_all() {
    m_vertices.clear();
    m_commands.clear();
    Unpublish();
  }
  void move_to(double x, double y) { Add(x, y, agg::path_cmd_move_to); }
  void line_to(double x, double y) { Add(x, y, agg::path_cmd_line_to); }
  void curve3(double cx, double cy, double x, double y) {
    Add(cx, cy, agg::path_cmd_curve3);
    Add(x, y, agg::path_cmd_curve3);
  }
  void curve4(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    Add(c1x, c1y, agg::path_cmd_curve4);
    Add(c2x, c2y, agg::path_cmd_curve4);
    Add(x, y, agg::path_cmd_curve4);
  }
  // Closes the open polygon when its last entry is a point.
  void close_polygon() {
    if (!m_commands.empty() && agg::is_vertex(m_commands.back().command))
      Add(0, 0, unsigned(agg::path_cmd_end_poly) | unsigned(agg::path_flags_close));
  }
  // Appends another source's vertices; its first move-to continues the
  // open figure as a line unless it starts at the last point.
  template <class Source>
  void join_path(Source& source, unsigned path_id = 0) {
    double x = 0, y = 0;
    source.rewind(path_id);
    unsigned cmd = source.vertex(&x, &y);
    if (agg::is_stop(cmd)) return;
    if (agg::is_vertex(cmd)) {
      if (!m_commands.empty() && agg::is_vertex(m_commands.back().command)) {
        const Vertex& last = m_vertices.back();
        if (agg::calc_distance(x, y, last.x, last.y) > agg::vertex_dist_epsilon) {
          Add(x, y, agg::is_move_to(cmd) ? unsigned(agg::path_cmd_line_to) : cmd);
        }
      } else {
        if (m_commands.empty()) cmd = agg::path_cmd_move_to;
        else if (agg::is_move_to(cmd)) cmd = agg::path_cmd_line_to;
        Add(x, y, cmd);
      }
    }
    while (!agg::is_stop(cmd = source.vertex(&x, &y)))
      Add(x, y, agg::is_move_to(cmd) ? unsigned(agg::path_cmd_line_to) : cmd);
  }

  // Drops trailing move-tos (a single remaining one stays), publishes the
  // arrays and starts reading at the first entry.
  void Finish() {
    while (m_commands.size() > 1 && m_commands.back().command == agg::path_cmd_move_to) {
      m_commands.pop_back();
      m_vertices.pop_back();
    }
    mp_vertices = m_vertices.empty() ? nullptr : m_vertices.data();
    m_vertex_count = static_cast<UInt32>(m_vertices.size());
    mp_commands = m_commands.empty() ? nullptr : m_commands.data();
    m_command_count = static_cast<UInt32>(m_commands.size());
    m_read = 0;
  }
  const Vertex* PublishedVertices() const noexcept { return mp_vertices; }
  UInt32 PublishedVertexCount() const noexcept { return m_vertex_count; }
  const OpType* PublishedCommands() const noexcept { return mp_commands; }
  UInt32 PublishedCommandCount() const noexcept { return m_command_count; }
  UInt32 ReadPosition() const noexcept { return m_read; }

  // ---- Vertex source (after Finish) ----
  void rewind(unsigned) { m_read = 0; }
  unsigned vertex(double* x, double* y) {
    if (m_read >= m_command_count || m_read >= m_vertex_count) return agg::path_cmd_stop;
    *x = mp_vertices[m_read].x;
    *y = mp_vertices[m_read].y;
    return mp_commands[m_read++].command;
  }

private:
  void Add(double x, double y, unsigned cmd) {
    m_vertices.push_back(Vertex{x, y});
    m_commands.push_back(OpType{static_cast<UInt8>(cmd), 0});
    Unpublish();
  }
  void Unpublish() {
    mp_vertices = nullptr;
    mp_commands = nullptr;
    m_vertex_count = m_command_count = 0;
    m_read = 0;
  }

  std::vector<Vertex> m_vertices;
  std::vector<OpType> m_commands;
  const Vertex* mp_vertices = nullptr;
  const OpType* mp_commands = nullptr;
  UInt32 m_vertex_count = 0, m_command_count = 0;
  UInt32 m_read = 0;
};

}  // namespace Layout
}  // namespace kyv
