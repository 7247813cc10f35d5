#pragma once
#include <memory>
#include <vector>

#include "office_b2x/Common/OfficeDrawing/Record.h"

namespace kyv {
namespace b2xtranslator {
namespace PptFileFormat {

using OfficeDrawing::Record;
using OfficeDrawing::RegularContainer;

// Records are found by class, never by position: a record of a class
// derived from T (a MainMaster is also a Slide) matches T.
template <class T>
std::shared_ptr<T> RecordCast(const std::shared_ptr<Record>& record) {
  return std::dynamic_pointer_cast<T>(record);
}

template <class T>
std::vector<std::shared_ptr<T>> CollectChildren(const RegularContainer& container) {
  std::vector<std::shared_ptr<T>> out;
  for (const auto& child : container.m_children)
    if (auto typed = std::dynamic_pointer_cast<T>(child)) out.push_back(std::move(typed));
  return out;
}

template <class T>
std::shared_ptr<T> FindChild(const RegularContainer& container) {
  for (const auto& child : container.m_children)
    if (auto typed = std::dynamic_pointer_cast<T>(child)) return typed;
  return nullptr;
}

// The nearest record of class T above the record; the record itself is not looked at.
template <class T>
T* FindAncestor(const Record& record) {
  for (Record* up = record.getParentRecord(); up; up = up->getParentRecord())
    if (auto* typed = dynamic_cast<T*>(up)) return typed;
  return nullptr;
}

}  // namespace PptFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
