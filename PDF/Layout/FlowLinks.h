#pragma once
// Anchors, link annotations and the bookmark outline of the flow writer.
// Anchors come from "#" structure tags; links from "{{URL}}" and "{{REF}}"
// signals around glyph runs ("@n" targets lead to anchor n, others are
// URIs); bookmarks from the anchors with a title, headings nested by level.
#include <map>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
class StructNode;
}  // namespace Layout
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class FlowStructureWriter;

struct FlowAnchor {
  Int32 page = 0;
  Int32 level = 0;
  std::string title;
  double x = 0, y = 0;
  bool grouping = false;
};

// One link rectangle (points, lower-left corner).
struct FlowAnnotLink {
  std::string target;
  double x = 0, y = 0, width = 0, height = 0;
  double descent = 0;
  Int32 anchor = 0;
  Int32 page = 0;
  Layout::StructNode* node = nullptr;
  SDF::Obj* element = nullptr;
};

class FlowLinkSet {
public:
  explicit FlowLinkSet(SDF::SDFDoc& doc) : m_doc(doc) {}

  // ---- Anchors ----
  // A "#" tag's anchor: kept when `id` is new; the anchor (new or not)
  // waits for its first glyph run.
  void SetAnchor(Int32 id, Int32 page, double x, double y, const std::string& type, const std::string& title);
  // The waiting anchor's top rises to `top` when that is higher.
  void OnGlyphRun(double top);
  const std::map<Int32, FlowAnchor>& Anchors() const noexcept { return m_anchors; }

  // ---- Links ----
  void BeginLink(const std::string& target, Int32 page, Layout::StructNode* node);
  void EndLink() noexcept { m_in_link = false; }
  bool InLink() const noexcept { return m_in_link; }
  void SetLinkMetrics(double height, double descent) noexcept;
  // Records the rectangle of a run drawn inside the link.
  void AddRun(double pen_x, double pen_y, double width);
  std::vector<FlowAnnotLink>& PageLinks() noexcept { return m_page_links; }

  // The page object of each page number, for links to earlier pages.
  void SetPage(Int32 number, SDF::Obj* page) { m_pages[number] = page; }
  // Makes the annotations of links whose anchor is now known and of this
  // page's links; links to unknown anchors wait.
  void ResolvePage(FlowStructureWriter* structure);
  // One warning per anchor that links wait for and that never appeared.
  void ReportMissing(Layout::ConversionRunInfo* log);
  // Builds the outline; anchors that are not headings go under one
  // "Bookmarks" item when `group` is set.
  void BuildBookmarks(bool group);

  // Creates a Link annotation with a URI action on `page`.
  static SDF::Obj* AddUriLink(SDF::SDFDoc& doc, SDF::Obj* page, double x1, double y1, double x2, double y2,
                              const std::string& uri, bool contents);

private:
  void MakeAnnotation(FlowAnnotLink& link, FlowStructureWriter* structure);
  SDF::Obj* PageObject(Int32 number) const;
  SDF::Obj* GoTo(const FlowAnchor& anchor) const;

  SDF::SDFDoc& m_doc;
  std::map<Int32, FlowAnchor> m_anchors;
  Int32 m_waiting = 0;
  bool m_in_link = false;
  FlowAnnotLink m_template;
  double m_link_height = 12, m_link_descent = 3;
  std::vector<FlowAnnotLink> m_page_links;
  std::map<Int32, std::vector<FlowAnnotLink>> m_pending;
  std::map<Int32, SDF::Obj*> m_pages;
};

}  // namespace PDF
}  // namespace kyv
