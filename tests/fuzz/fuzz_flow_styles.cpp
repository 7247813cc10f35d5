// Flow styles take their properties from converted files: any sequence of
// (key, value type, value, index) applied to text, paragraph and list styles,
// to inheritable styles with parents by name, and to interned handles of one
// manager must neither crash nor grow without bound, and the styles must
// still serialise and hash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/HashingSerializer.h"
#include "Common/JsonSerializer.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleDeserializer.h"
#include "Layout/FlowDocument/StyleManager.h"

namespace {

using namespace kyv;
using namespace kyv::Layout;

// Past the end of the input, bytes read as zero instead of failing, so a step that has begun can
// finish decoding its operands. The position only moves forward, which lets More() end the main
// loop.
class Reader {
public:
  Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_pos < m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  // Takes eight bytes as the raw bit pattern of a double, so NaN, infinities and denormals all
  // reach the styles. If the input ends midway, the remaining bytes are zero.
  double Number() {
    double v = 0;
    uint8_t raw[8] = {};
    for (uint8_t& b : raw) b = Byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }
  // The length is 0 to 23, but the text stops early at the end of the input instead of being
  // padded with zeros. It may contain NUL bytes.
  std::string Text() {
    const size_t n = Byte() % 24;
    std::string s;
    for (size_t i = 0; i < n && More(); ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Carries out one property step: key, type, value, index, then a byte choosing between write and
// read. Text goes into the caller's string, which outlives the call and keeps its content until
// the next text value overwrites it. A null target returns before any byte is consumed.
void Apply(iSettableProperties* target, Reader& in, std::string& textStore, const SimpleBorder& border) {
  if (target == nullptr) return;
  // Keys run from 0 to 209; byte values 210 to 255 wrap round to 0 to 45.
  const UInt16 key = static_cast<UInt16>(in.Byte() % 210);
  const uint8_t type = in.Byte() % 6;
  PropertyValue value;
  switch (type) {
    case 0: break;
    case 1: value = PropertyValue::Bool(in.Byte() & 1); break;
    case 2: value = PropertyValue::Number(in.Number()); break;
    case 3:
    case 4:
      textStore = in.Text();
      value = PropertyValue::Text(textStore);
      // Types 3 and 4 are built the same way, so the kind is overwritten here to let both reach
      // the target.
      value.kind = type;
      break;
    // Only key 50 is given a real object, the border; other keys test how a null object is taken.
    default: value = PropertyValue::Object(key == 50 ? &border : nullptr); break;
  }
  // Signed, so negative indices occur: byte 0xFF gives -1.
  value.index = static_cast<Int8>(in.Byte());
  try {
    // An odd byte looks the property up instead of setting it. The value has been decoded by then,
    // so both choices consume the same input.
    if (in.Byte() & 1) {
      target->GetPropertyObject(key, value.index);
    } else {
      target->SetProperty(key, value);
    }
  } catch (const LayoutAssertException&) {
    // An empty font face or a level out of range is refused this way.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Reader in(data, size);
  FrugalStyleManager manager;
  SimpleTextStyle text;
  SimpleParagraphStyle paragraph;
  SimpleListStyle list;
  InheritableTextStyle inheritableA(&manager), inheritableB(&manager);
  InheritableParagraphStyle inheritableP(&manager), inheritableQ(&manager);
  // Gives even an input that adds no parents one inheritance link to work through.
  inheritableB.AddParent(&inheritableA, false, 0);
  // Four entries, matching the two-bit indices taken from op below.
  iTextStyle* inheritables[] = {&inheritableA, &inheritableB, &inheritableP, &inheritableQ};
  StyleRef<iTextStyle> handle = manager.GetNamedTextStyle("Base");
  StyleRef<iParagraphStyle> paragraphHandle = manager.CreateParagraphStyle();
  SimpleBorder border;
  border.SetThickness(10).SetStyle(Double);
  std::string textStore;
  // Handles of the manager's interned inheritable styles.
  InheritableStyleStore& store = manager.InheritableStore();
  std::vector<Int32> interned;

  int steps = 0;
  while (in.More() && steps++ < 512) {
    // Rebuilt on each step, so the resolved handles and the sub-objects are fetched anew after
    // whatever the last step changed. Entries may be null, which Apply skips.
    iSettableProperties* targets[] = {&text,
                                      &paragraph,
                                      &list,
                                      &inheritableA,
                                      &inheritableB,
                                      &inheritableP,
                                      &inheritableQ,
                                      handle.Resolve(),
                                      paragraphHandle.Resolve(),
                                      paragraph.GetPropertyObject(92, 1),
                                      text.GetTextBorderForEdit()};
    const uint8_t which = in.Byte() % (sizeof targets / sizeof targets[0]);
    Apply(targets[which], in, textStore, border);
    // The high four bits choose the operation and the low bits its operands; values without a
    // branch do nothing. For 0x1B, the child is index 3 (inheritableQ), the parent index 2
    // (inheritableP), and the flag from bit 3 is set.
    const uint8_t op = in.Byte();
    if ((op & 0xF0) == 0x10) {
      // Parents among the inheritable styles, cycles included: refused.
      inheritables[op & 3]->AddParent(inheritables[(op >> 2) & 3], (op & 8) != 0, in.Byte() % 4);
    } else if ((op & 0xF0) == 0x20) {
      // The pair need not be linked, so removing a parent that was never added is covered too.
      inheritables[op & 3]->RemoveParent(inheritables[(op >> 2) & 3]);
    } else if ((op & 0xF0) == 0x80) {
      // Effects of any values, which the round trip below must keep.
      TextEffects e;
      e.shadow_color = static_cast<UInt32>(in.Byte()) << 24 | in.Byte();
      // The one offset taken from a full double, so the rounding meets NaN and huge values; the
      // other fields are limited to a byte's range.
      e.shadow_dx = RoundToInt32(in.Number());
      e.shadow_dy = static_cast<Int8>(in.Byte());
      e.glow_color = static_cast<UInt32>(in.Byte()) << 24;
      e.glow_radius = static_cast<Int8>(in.Byte());
      e.reflection_start_alpha = in.Byte();
      e.reflection_end_alpha = in.Byte();
      e.reflection_gap = static_cast<Int8>(in.Byte());
      e.reflection_extent = in.Byte() / 64.0;
      // A fill gradient of up to three stops (one alone is none).
      for (int n = in.Byte() % 4; n > 0; --n) e.fill_stops.emplace_back(in.Byte() / 255.0, 0xFF000000u | in.Byte());
      e.fill_angle = in.Byte() * 1.5;
      e.fill_radial = (in.Byte() & 1) != 0;
      iTextStyle* const owners[] = {&text, &paragraph, inheritables[op & 3]};
      // With op between 0x80 and 0x8F, 0x84 to 0x87 pick the text style, 0x88 to 0x8B the
      // paragraph style, and the rest an inheritable one. The round trip at the end covers the
      // first two.
      owners[(op >> 2) % 3]->SetTextEffects(e);
    } else if ((op & 0xF0) == 0x30 && interned.size() < 64) {
      const Int32 id = store.Intern(*inheritables[op & 3]->GetInheritable());
      // Negative ids are not kept, since later steps and the final loop use each stored id
      // directly.
      if (id >= 0) interned.push_back(id);
    } else if ((op & 0xF0) >= 0x40 && (op & 0xF0) <= 0x70 && !interned.empty()) {
      // The branch requires a non-empty list because of this modulo. Child and parent may come out
      // as the same id.
      const Int32 child = interned[in.Byte() % interned.size()];
      const Int32 parent = interned[in.Byte() % interned.size()];
      try {
        if ((op & 0xF0) == 0x40) {
          store.AddParent(child, parent, (op & 8) != 0, op & 3);
        } else if ((op & 0xF0) == 0x50) {
          store.RemoveParent(child, parent);
        } else if ((op & 0xF0) == 0x60) {
          store.AddParent(child, *inheritables[op & 3]->GetInheritable(), true, op & 3);
        } else {
          // A change may add any parent: those not interned are dropped.
          store.Edit(child, [&](iTextStyle& values) {
            // Apply handles a refused property itself, so the parent below is still added to the
            // same edit.
            Apply(&values, in, textStore, border);
            values.AddParent(inheritables[op & 3], true, 0);
          });
        }
      } catch (const LayoutAssertException&) {
      }
    }
    // Runs for one byte value in eight, and also once the input has run out, as the zero byte
    // passes the test.
    if ((in.Byte() & 7) == 0) {
      try {
        manager.CreateParagraphStyle(paragraph);
        manager.CreateTextStyle(text);
      } catch (const LayoutAssertException&) {
      }
    }
  }

  JsonSerializer json(false, false, true);
  text.Serialize(json, 1);
  paragraph.Serialize(json, 0);
  list.Serialize(json, 1);
  inheritableB.Serialize(json, 0);
  inheritableQ.Serialize(json, 1);
  (void)inheritableQ.GetHash();
  (void)inheritableQ.GetFlags();
  (void)inheritableQ.GetTabStops();
  handle->Serialize(json, 0);
  json.Flush();
  (void)text.GetHash();
  (void)paragraph.GetHash();
  (void)inheritableB.GetHash();
  (void)paragraphHandle->GetHash();
  (void)paragraph.NextTabStop(static_cast<Int32>(size));
  // Ids are resolved after all edits and used without a null check, so an interned id must stay
  // resolvable to the end.
  for (Int32 id : interned) {
    const iTextStyle* style = store.Resolve(id);
    (void)style->GetHash();
    (void)style->GetFlags();
    (void)style->GetFontFace();
  }

  // Plain styles read back from what they wrote write the same again.
  for (UInt32 flags : {0u, 1u}) {
    BinaryKeyValueSerializer written, again;
    paragraph.Serialize(written, flags);
    SimpleParagraphStyle paragraph_back;
    // The paragraph style is passed in both roles, as text style and as paragraph style; the plain
    // text style below has null for the second.
    StyleDeserializer paragraph_reader(paragraph_back, &paragraph_back);
    written.Replay(paragraph_reader);
    paragraph_back.Serialize(again, flags);
    // Compares the two written forms byte for byte. A difference throws nothing by itself, so the
    // trap turns it into a crash.
    if (again.GetBytes() != written.GetBytes()) __builtin_trap();
    BinaryKeyValueSerializer text_written, text_again;
    text.Serialize(text_written, flags);
    SimpleTextStyle text_back;
    StyleDeserializer text_reader(text_back, nullptr);
    text_written.Replay(text_reader);
    text_back.Serialize(text_again, flags);
    if (text_again.GetBytes() != text_written.GetBytes()) __builtin_trap();
  }
  return 0;
}
