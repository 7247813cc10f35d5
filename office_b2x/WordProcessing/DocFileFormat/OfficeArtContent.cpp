/*
 * Reads the drawing group and then the drawings that follow it, and finds shape containers by
 * shape id. The constructor expects the group record first, then pairs of a dgglbl byte and a
 * drawing container until the range is used up. GetShapeContainer later walks the record trees
 * kept in Drawings.
 */
#include "office_b2x/WordProcessing/DocFileFormat/OfficeArtContent.h"

#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/Common/OfficeDrawing/Record.h"
#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

using namespace OfficeDrawing;

OfficeArtContent::OfficeArtContent(const FileInformationBlock& fib, const Bytes& table) {
  if (fib.lcbDggInfo == 0) return;
  // The drawings end with their range, cut at the end of the stream.
  b2x_streamreader reader(SliceClamped(table, fib.fcDggInfo, fib.lcbDggInfo));
  // The cast gives null for a record of another type, so the check below also enforces that the
  // drawing group comes first.
  DrawingGroupData = std::dynamic_pointer_cast<DrawingGroup>(Record::ReadRecord(reader));
  B2X_CHECK_NOT_NULL(DrawingGroupData, "DrawingGroupData");
  while (reader.getPosition64() < reader.getLength64()) {
    OfficeArtWordDrawing drawing;
    drawing.dgglbl = reader.ReadByte();
    drawing.container = std::dynamic_pointer_cast<DrawingContainer>(Record::ReadRecord(reader));
    B2X_CHECK_NOT_NULL(drawing.container, "drawing.container");
    const auto& children = drawing.container->m_children;
    for (size_t i = 0; i < children.size(); ++i) {
      if (!children[i]) continue;
      if (children[i]->m_typeCode == 0xF003) {
        auto group = std::dynamic_pointer_cast<GroupContainer>(children[i]);
        B2X_CHECK_NOT_NULL(group, "group");
        // The index is the position among all children, counting null entries and other record
        // types, so the numbers can have gaps.
        group->m_index = static_cast<Int32>(i);
      } else if (children[i]->m_typeCode == 0xF004) {
        auto shape = std::dynamic_pointer_cast<ShapeContainer>(children[i]);
        B2X_CHECK_NOT_NULL(shape, "shape");
        shape->m_index = static_cast<Int32>(i);
      }
    }
    Drawings.push_back(std::move(drawing));
  }
}

namespace {
// Returns the first 0xF00A child, or null if the container has none.
std::shared_ptr<Shape> FirstShape(const ShapeContainer& container) {
  for (const auto& c : container.m_children)
    if (c && c->m_typeCode == 0xF00A) return std::dynamic_pointer_cast<Shape>(c);
  return nullptr;
}
}  // namespace

std::shared_ptr<ShapeContainer> OfficeArtContent::GetShapeContainer(Int32 spid) const {
  std::shared_ptr<ShapeContainer> result;
  for (const auto& drawing : Drawings) {
    std::shared_ptr<GroupContainer> group;
    for (const auto& c : drawing.container->m_children)
      if (c && c->m_typeCode == 0xF003) {
        group = std::dynamic_pointer_cast<GroupContainer>(c);
        break;
      }
    B2X_CHECK_NOT_NULL(group, "group");
    // Child 0 of a group describes the group itself, so the search starts at 1.
    for (size_t i = 1; i < group->m_children.size(); ++i) {
      const auto& child = group->m_children[i];
      if (!child) continue;
      std::shared_ptr<ShapeContainer> container;
      if (child->m_typeCode == 0xF003) {
        auto sub = std::dynamic_pointer_cast<GroupContainer>(child);
        B2X_CHECK_NOT_NULL(sub, "subgroup");
        if (sub->m_children.empty()) B2X_THROW("!subgroup->m_children.empty()", kInvalidVectorSubscript);
        // A nested group is represented by its first child: a match on that child's id returns the
        // container of the group's own shape. The search doesn't go down to the group's other
        // children.
        container = std::dynamic_pointer_cast<ShapeContainer>(sub->m_children[0]);
      } else if (child->m_typeCode == 0xF004) {
        container = std::dynamic_pointer_cast<ShapeContainer>(child);
      } else {
        continue;
      }
      B2X_CHECK_NOT_NULL(container, "container");
      const auto shape = FirstShape(*container);
      B2X_CHECK_NOT_NULL(shape, "shape");
      // The loop goes on after a match, so if an id occurs more than once the last container wins.
      // It also means every drawing has to pass the checks above.
      if (shape->m_spid == spid) result = container;
    }
  }
  return result;
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
