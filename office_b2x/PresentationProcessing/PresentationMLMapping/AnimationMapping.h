#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace PptFileFormat {
class AnimationInfoAtom;
class ExtTimeNodeContainer;
class ProgBinaryTagDataBlob;
class Slide;
}  // namespace PptFileFormat
namespace PresentationMLMapping {

class ShapeTreeMapping;

// A slide's "timing": its main sequence of click groups, each effect an
// entrance with the filter or motion its records name, and the build list.
class AnimationMapping {
public:
  using AnimationInfoTable = std::vector<std::pair<std::shared_ptr<PptFileFormat::AnimationInfoAtom>, Int32>>;

  AnimationMapping(b2x_XmlWriter& writer, const ShapeTreeMapping& tree) : m_writer(writer), m_tree(tree) {}
  // Writes the timing of the slide when its timing records hold a click group.
  void Apply(const PptFileFormat::Slide& slide);
  void WriteTiming(const AnimationInfoTable& table, const PptFileFormat::ProgBinaryTagDataBlob& blob);
  void WriteEffectGroup(const PptFileFormat::ExtTimeNodeContainer& group, const PptFileFormat::AnimationInfoAtom* atom);
  void WriteFilterEffect(const PptFileFormat::AnimationInfoAtom& atom, const std::string& spid);
  void WriteFlyMotion(const PptFileFormat::AnimationInfoAtom& atom, const std::string& spid);

private:
  std::string NextId() { return std::to_string(++m_nextTimeNodeId); }
  void WriteSlideTargetConditions(const char* list, const char* event);

  b2x_XmlWriter& m_writer;
  const ShapeTreeMapping& m_tree;
  Int32 m_nextTimeNodeId = 0;
};

// The OfficeArt id of the shape a group's behaviours name; 0 when none.
UInt32 GetTargetShapeId(const PptFileFormat::ExtTimeNodeContainer& group);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
