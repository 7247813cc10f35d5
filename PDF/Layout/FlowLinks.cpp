#include "PDF/Layout/FlowLinks.h"

#include <cmath>
#include <cstdlib>

#include "Common/UString.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/Annot.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/Layout/FlowStructureWriter.h"
#include "PDF/Layout/StructNode.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

UString Text(const std::string& s) { return UString(s, TextEncoding::kUTF8); }

bool Finite(double v) { return std::isfinite(v); }

// Appends the annotation to the page's Annots, making the array first.
void AppendAnnot(SDF::Obj* page, SDF::Obj* annot) {
  SDF::Obj* annots = page->FindObj("Annots");
  if (annots == nullptr || !annots->IsArray()) annots = page->PutArray("Annots");
  annots->PushBack(annot);
}

SDF::Obj* NewLink(SDF::SDFDoc& doc, double x1, double y1, double x2, double y2) {
  if (!Finite(x1) || !Finite(y1) || !Finite(x2) || !Finite(y2)) return nullptr;
  SDF::Obj* annot = Annot::Create(doc, Annot::e_Link, Rect(x1, y1, x2, y2)).GetSDFObj();
  if (annot == nullptr || !annot->IsDict()) return nullptr;
  SDF::Obj* border = annot->PutArray("Border");
  for (int i = 0; i < 3; ++i) border->PushBackNumber(0);
  return annot;
}

}  // namespace

void FlowLinkSet::SetAnchor(Int32 id, Int32 page, double x, double y, const std::string& type,
                            const std::string& title) {
  if (id == 0) return;
  if (m_anchors.find(id) == m_anchors.end()) {
    FlowAnchor a;
    a.page = page;
    a.x = x;
    a.y = y;
    a.title = title;
    Int32 level = 0;
    if (type.size() >= 2 && type[0] == 'H') {
      char* end = nullptr;
      const long n = std::strtol(type.c_str() + 1, &end, 10);
      if (end != type.c_str() + 1 && *end == '\0' && n >= 1) level = static_cast<Int32>(std::min(n, 64L)) - 1;
      a.grouping = !(end != type.c_str() + 1 && *end == '\0' && n >= 1);
    } else {
      a.grouping = true;
    }
    a.level = level;
    m_anchors.emplace(id, a);
  }
  m_waiting = id;
}

void FlowLinkSet::OnGlyphRun(double top) {
  if (m_waiting == 0) return;
  auto it = m_anchors.find(m_waiting);
  if (it != m_anchors.end() && top > it->second.y) it->second.y = top;
  m_waiting = 0;
}

void FlowLinkSet::BeginLink(const std::string& target, Int32 page, Layout::StructNode* node) {
  m_in_link = true;
  m_template = FlowAnnotLink();
  m_template.target = target;
  m_template.page = page;
  m_template.node = node;
  if (!target.empty() && target[0] == '@') {
    char* end = nullptr;
    const long id = std::strtol(target.c_str() + 1, &end, 10);
    if (end != target.c_str() + 1 && *end == '\0' && id > 0 && id <= 0x7FFFFFFF) m_template.anchor = static_cast<Int32>(id);
  }
  m_link_height = 12;
  m_link_descent = 3;
}

void FlowLinkSet::SetLinkMetrics(double height, double descent) noexcept {
  // A font without metrics keeps the last usable ones.
  if (!(height > 0) || !Finite(height) || !Finite(descent)) return;
  m_link_height = height;
  m_link_descent = descent;
}

void FlowLinkSet::AddRun(double pen_x, double pen_y, double width) {
  if (!m_in_link) return;
  FlowAnnotLink link = m_template;
  link.x = pen_x;
  link.y = pen_y - m_link_descent;
  link.width = width;
  link.height = m_link_height;
  link.descent = m_link_descent;
  m_page_links.push_back(link);
}

SDF::Obj* FlowLinkSet::PageObject(Int32 number) const {
  auto it = m_pages.find(number);
  return it != m_pages.end() ? it->second : nullptr;
}

SDF::Obj* FlowLinkSet::GoTo(const FlowAnchor& anchor) const {
  SDF::Obj* page = PageObject(anchor.page);
  if (page == nullptr || !page->IsIndirect()) return nullptr;
  SDF::Obj* action = m_doc.CreateIndirectDict();
  action->PutName("S", "GoTo");
  action->Put(SDF::Name("D"), IMPL_KYV_DestinationCreateXYZ(page, anchor.x, anchor.y, 0));
  return action;
}

SDF::Obj* FlowLinkSet::AddUriLink(SDF::SDFDoc& doc, SDF::Obj* page, double x1, double y1, double x2, double y2,
                                  const std::string& uri, bool contents) {
  if (page == nullptr) return nullptr;
  SDF::Obj* annot = NewLink(doc, x1, y1, x2, y2);
  if (annot == nullptr) return nullptr;
  SDF::Obj* action = annot->PutDict("A");
  action->PutName("S", "URI");
  action->PutString("URI", uri.data(), static_cast<UInt32>(uri.size()));
  if (contents) annot->PutText("Contents", Text(uri));
  AppendAnnot(page, annot);
  return annot;
}

void FlowLinkSet::MakeAnnotation(FlowAnnotLink& link, FlowStructureWriter* structure) {
  SDF::Obj* page = PageObject(link.page);
  if (page == nullptr) return;
  const double x2 = link.x + link.width, y2 = link.y + link.height;
  SDF::Obj* annot = nullptr;
  if (link.anchor != 0) {
    auto it = m_anchors.find(link.anchor);
    if (it == m_anchors.end()) return;
    SDF::Obj* action = GoTo(it->second);
    if (action == nullptr) return;
    annot = NewLink(m_doc, link.x, link.y, x2, y2);
    if (annot == nullptr) return;
    annot->Put(SDF::Name("A"), action);
    AppendAnnot(page, annot);
  } else {
    annot = AddUriLink(m_doc, page, link.x, link.y, x2, y2, link.target, true);
  }
  if (annot != nullptr && structure != nullptr && link.element != nullptr)
    structure->AddAnnotation(annot, link.element, page);
}

void FlowLinkSet::ResolvePage(FlowStructureWriter* structure) {
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    if (m_anchors.count(it->first) == 0) {
      ++it;
      continue;
    }
    for (FlowAnnotLink& link : it->second) MakeAnnotation(link, structure);
    it = m_pending.erase(it);
  }
  for (FlowAnnotLink& link : m_page_links) {
    // The page's nodes are released after this page.
    link.node = nullptr;
    if (link.anchor != 0 && m_anchors.count(link.anchor) == 0) {
      m_pending[link.anchor].push_back(link);
    } else {
      MakeAnnotation(link, structure);
    }
  }
  m_page_links.clear();
  m_template.node = nullptr;
}

void FlowLinkSet::ReportMissing(Layout::ConversionRunInfo* log) {
  if (log != nullptr) {
    for (const auto& [id, links] : m_pending)
      log->AddWarning("Link target @" + std::to_string(id) + " was never found; " + std::to_string(links.size()) +
                      " link area(s) to it were left out");
  }
  m_pending.clear();
}

void FlowLinkSet::BuildBookmarks(bool group) {
  SDF::Obj* trailer = m_doc.GetTrailer();
  SDF::Obj* catalog = trailer != nullptr ? trailer->FindObj("Root") : nullptr;
  if (catalog == nullptr || !catalog->IsDict()) return;
  SDF::Obj* outlines = nullptr;
  auto top_level = [&](const std::string& title) {
    if (outlines == nullptr) {
      outlines = catalog->FindObj("Outlines");
      if (outlines == nullptr || !outlines->IsDict() || !outlines->IsIndirect()) {
        outlines = m_doc.CreateIndirectDict();
        outlines->PutName("Type", "Outlines");
        catalog->Put(SDF::Name("Outlines"), outlines);
      }
    }
    return IMPL_KYV_BookmarkAddChild(outlines, Text(title));
  };
  SDF::Obj* prev = nullptr;
  Int32 prev_level = -1;
  std::map<Int32, SDF::Obj*> at_level;
  std::vector<const FlowAnchor*> aside;
  for (const auto& [id, anchor] : m_anchors) {
    if (anchor.title.empty()) continue;
    SDF::Obj* item = nullptr;
    if (anchor.level == 0) {
      if (anchor.grouping) {
        aside.push_back(&anchor);
        continue;
      }
      item = top_level(anchor.title);
      at_level.clear();
    } else if (prev == nullptr) {
      item = top_level(anchor.title);
    } else if (anchor.level > prev_level) {
      item = IMPL_KYV_BookmarkAddChild(prev, Text(anchor.title));
    } else if (anchor.level == prev_level) {
      item = IMPL_KYV_BookmarkAddNext(prev, Text(anchor.title));
    } else {
      auto it = at_level.find(anchor.level);
      item = it != at_level.end() ? IMPL_KYV_BookmarkAddNext(it->second, Text(anchor.title)) : top_level(anchor.title);
    }
    at_level.erase(at_level.upper_bound(anchor.level), at_level.end());
    at_level[anchor.level] = item;
    if (SDF::Obj* action = GoTo(anchor)) IMPL_KYV_BookmarkSetAction(item, action);
    prev = item;
    prev_level = anchor.level;
  }
  if (group && !aside.empty()) {
    SDF::Obj* parent = top_level("Bookmarks");
    for (const FlowAnchor* anchor : aside) {
      SDF::Obj* item = IMPL_KYV_BookmarkAddChild(parent, Text(anchor->title));
      if (SDF::Obj* action = GoTo(*anchor)) IMPL_KYV_BookmarkSetAction(item, action);
    }
  }
}

}  // namespace PDF
}  // namespace kyv
