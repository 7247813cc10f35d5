#include "OOXML/FlowStructsExcel/FlowStyleSheet.h"

#include <cstring>

namespace kyv {
namespace OOXML {
namespace Excel {
namespace {

// FNV-1a over the bytes of each value, with a marker for absent values so
// that "absent" and "0" differ.
struct Hasher {
  UInt64 h = 0xcbf29ce484222325ull;
  void Byte(UInt8 b) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  void Word(UInt64 v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<UInt8>(v >> (8 * i)));
  }
  template <typename T>
  void Optional(const std::optional<T>& v) {
    Byte(v.has_value() ? 1 : 0);
    if (v) Word(static_cast<UInt64>(*v));
  }
};

}  // namespace

UInt64 CellFormatIdentityHash(const FlowCellFormat& f) {
  Hasher h;
  h.Optional(f.m_num_fmt_id);
  h.Optional(f.m_font_id);
  h.Optional(f.m_fill_id);
  h.Optional(f.m_border_id);
  h.Optional(f.m_xf_id);
  h.Optional(f.m_apply_number_format);
  h.Optional(f.m_apply_font);
  h.Optional(f.m_apply_fill);
  h.Optional(f.m_apply_border);
  h.Byte(f.m_quote_prefix ? 1 : 0);
  h.Byte(f.m_alignment.has_value() ? 1 : 0);
  if (f.m_alignment) {
    const FlowCellAlignment& a = *f.m_alignment;
    h.Byte(static_cast<UInt8>(a.m_horizontal));
    h.Byte(static_cast<UInt8>(a.m_vertical));
    h.Word(a.m_rotation);
    h.Word(a.m_indent);
    h.Byte(a.m_wrap ? 1 : 0);
    h.Byte(a.m_shrink ? 1 : 0);
  }
  return h.h;
}

FlowCellFormat FlowStyleSheet::Resolve(const FlowCellFormat& format) const {
  FlowCellFormat out = format;
  if (!format.m_xf_id || *format.m_xf_id >= m_cell_style_formats.size()) return out;
  const FlowCellFormat& parent = m_cell_style_formats[*format.m_xf_id];
  // A part is taken from the parent only when this format says it does not
  // apply its own and the parent has one.
  if (format.m_apply_number_format == false && parent.m_num_fmt_id) out.m_num_fmt_id = parent.m_num_fmt_id;
  if (format.m_apply_font == false && parent.m_font_id) out.m_font_id = parent.m_font_id;
  if (format.m_apply_fill == false && parent.m_fill_id) out.m_fill_id = parent.m_fill_id;
  if (format.m_apply_border == false && parent.m_border_id) out.m_border_id = parent.m_border_id;
  if (!format.m_alignment && parent.m_alignment) out.m_alignment = parent.m_alignment;
  return out;
}

UInt32 FlowCellFormatMap::Intern(const FlowCellFormat& format) {
  const UInt64 hash = CellFormatIdentityHash(format);
  auto [first, last] = m_by_hash.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (m_formats[it->second] == format) return it->second;
  const UInt32 slot = static_cast<UInt32>(m_formats.size());
  m_formats.push_back(format);
  m_by_hash.emplace(hash, slot);
  return slot;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
