#pragma once
// The run (character) properties shared by Word runs and spreadsheet fonts.
// Only the members the spreadsheet styles set so far; the Word converter grows
// this record.
#include "Common/Types.h"

namespace kyv {
namespace OOXML {

struct FlowRunProperties {
  static constexpr UInt64 kSetBold = 0x1;  // in m_set_mask_a

  // Which properties are set; a value whose bit is clear is not read.
  UInt64 m_set_mask_a = 0;
  UInt64 m_set_mask_b = 0;
  bool m_bold = false;

  bool HasBold() const noexcept { return (m_set_mask_a & kSetBold) != 0; }
  void SetBold(bool bold) noexcept {
    m_set_mask_a |= kSetBold;
    m_bold = bold;
  }

  bool IsEmpty() const noexcept { return m_set_mask_a == 0 && m_set_mask_b == 0; }
  // Later wins: every property `other` sets replaces this one's.
  void MergeFrom(const FlowRunProperties& other) noexcept {
    if (other.HasBold()) SetBold(other.m_bold);
  }

  bool operator==(const FlowRunProperties&) const = default;
};

}  // namespace OOXML
}  // namespace kyv
