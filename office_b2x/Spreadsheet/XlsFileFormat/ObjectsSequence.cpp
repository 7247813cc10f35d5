/*
 * Keeps drawing bytes and objects in the order they are added and hands them out joined or
 * flattened. The last group is the open one: a new drawing starts another, and objects go into the
 * newest.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/ObjectsSequence.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

void ObjectsSequence::AddDrawing(const std::vector<UInt8>& bytes) {
  DrawingsGroups.emplace_back();
  DrawingsGroups.back().MsoDrawing = bytes;
}

void ObjectsSequence::AddObject(DataContainer::ObjData object) {
  if (DrawingsGroups.empty()) DrawingsGroups.emplace_back();
  DrawingsGroups.back().ObjectGroups.push_back(std::move(object));
}

// Walks backwards past groups still without objects, so a drawing just added does not hide an
// earlier object. A later AddObject can move the object in memory, so do not keep the pointer
// across one.
DataContainer::ObjData* ObjectsSequence::LastObject() {
  for (auto group = DrawingsGroups.rbegin(); group != DrawingsGroups.rend(); ++group)
    if (!group->ObjectGroups.empty()) return &group->ObjectGroups.back();
  return nullptr;
}

std::vector<UInt8> ObjectsSequence::JoinedDrawing() const {
  std::vector<UInt8> out;
  size_t size = 0;
  for (const DrawingsGroup& g : DrawingsGroups) size += g.MsoDrawing.size();
  out.reserve(size);
  for (const DrawingsGroup& g : DrawingsGroups) out.insert(out.end(), g.MsoDrawing.begin(), g.MsoDrawing.end());
  return out;
}

std::vector<const DataContainer::ObjData*> ObjectsSequence::Objects() const {
  std::vector<const DataContainer::ObjData*> out;
  for (const DrawingsGroup& g : DrawingsGroups)
    for (const DataContainer::ObjData& o : g.ObjectGroups) out.push_back(&o);
  return out;
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
