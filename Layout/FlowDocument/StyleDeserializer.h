#pragma once
// Reads a style back from what its Serialize wrote: the entries of one style
// object (not the object's own start and end) are fed to this writer, which
// sets them on the target. Nested text borders, paragraph borders with their
// sides, colours and gradients, tab stops and text effects are rebuilt (the
// effects' members that an object leaves out keep the style's values); unknown
// keys and values of the wrong kind are skipped.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/KeyValueSerializerBase.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace Layout {

class iTextStyle;
class iParagraphStyle;
class iBorder;
class SimpleBoxBorder;
class iBoxBorder;
class Tab;

class StyleDeserializer : public KeyValueSerializerBase {
public:
  // `paragraph`, when given, is the same object as `text` in its paragraph
  // role and receives the paragraph entries.
  StyleDeserializer(iTextStyle& text, iParagraphStyle* paragraph);
  // The entries of a box border's object (sides, background, gradient, ...).
  explicit StyleDeserializer(iBoxBorder& borders);
  // The entries of one border's object.
  explicit StyleDeserializer(iBorder& border);
  ~StyleDeserializer() override;

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // The property number that a style entry's key stands for, or 0. Style
  // writers use the property names and, for a few text entries, names of
  // their own ("Family", "SuperScript", ...).
  static UInt16 KeyToProperty(StringRef key);

  // Objects open below the style's own level (0 when none is).
  size_t GetDepth() const { return m_frames.size() - m_base; }

private:
  enum class Kind {
    kIgnore, kBorder, kBoxBorder, kColor, kGradient, kStop, kTabs, kTab, kTextEffects, kFillStops, kFillStop
  };
  struct Frame {
    Kind kind = Kind::kIgnore;
    void* target = nullptr;
    std::string key;
    UInt32 channels[4] = {0, 0, 0, 0xFF};  // red, green, blue, alpha
    double number = 0;
    Int32 index = 0;
    double effects[11] = {};  // a text-effects object's members, in kEffectKeys order
    UInt32 stated = 0;        // bit i: effects[i] came from the record; bit 11: the fill stops did
    UInt32 argb = 0;          // a fill stop's colour
    std::vector<std::pair<double, UInt32>> stops;  // the fill stops read so far
  };
  void SetStyleNumber(UInt16 id, double value);
  bool AtStyleLevel() const { return m_text != nullptr && m_frames.empty(); }
  void CloseColor(const Frame& done);
  void CloseTextEffects(const Frame& done);

  iTextStyle* m_text;
  iParagraphStyle* m_paragraph;
  // Frames below this many belong to the target itself, not to the stream.
  size_t m_base = 0;
  std::vector<Frame> m_frames;
  std::vector<std::unique_ptr<Gradient>> m_gradients;
};

}  // namespace Layout
}  // namespace kyv
