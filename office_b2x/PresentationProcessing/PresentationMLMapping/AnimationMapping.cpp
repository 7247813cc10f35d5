/*
 * Turns a slide's binary time node records into its p:timing element. Apply finds the tag data
 * that holds the time nodes, checks that there is an effect and a shape to animate, and pairs each
 * shape's animation atom with the id from the shape tree. WriteTiming then walks the same records
 * and writes root, main sequence and click groups, handing each effect to WriteEffectGroup. Output
 * is streamed, so the order of the calls is the order in the XML and each start needs its end.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/AnimationMapping.h"

#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";

// Gives null for a code with no name here, and WriteTiming then leaves the evt attribute out: code
// 5 gives onClick, code 0 gives a condition with only a delay.
const char* EventName(UInt32 event) {
  switch (event) {
    case 1: return "onBegin";
    case 3: return "begin";
    case 4: return "end";
    case 5: return "onClick";
    case 7: return "onMouseOver";
    case 9: return "onNext";
    case 10: return "onPrev";
    case 11: return "onStopAudio";
    default: return nullptr;
  }
}

}  // namespace

void AnimationMapping::Apply(const Slide& slide) {
  std::shared_ptr<ProgBinaryTagDataBlob> blob;
  // The first data blob with a time node container wins; the loops run on, but the test of blob
  // keeps later ones from replacing it.
  for (const auto& tags : CollectChildren<ProgTags>(slide))
    for (const auto& tag : CollectChildren<ProgBinaryTag>(*tags))
      for (const auto& data : CollectChildren<ProgBinaryTagDataBlob>(*tag))
        if (!blob && FindChild<ExtTimeNodeContainer>(*data)) blob = data;
  if (!blob) return;
  // Depth alone gives a container its role: the one in the blob is the root, the one inside it the
  // main sequence, then come click groups, then effects.
  auto root = FindChild<ExtTimeNodeContainer>(*blob);
  auto main = root ? FindChild<ExtTimeNodeContainer>(*root) : nullptr;
  if (!main) return;
  // The schema wants every time node list filled and every target named:
  // a sequence without effects, or a page without shapes, gets no timing.
  bool effects = false;
  // WriteTiming skips groups by this same test, so at least one click group is written once this
  // holds.
  for (const auto& group : CollectChildren<ExtTimeNodeContainer>(*main)) effects = effects || FindChild<ExtTimeNodeContainer>(*group);
  bool shapes = false;
  for (const auto& [shape, id] : m_tree.ShapeIds()) shapes = shapes || shape > 0;
  if (!effects || !shapes) return;
  AnimationInfoTable table;
  // Shapes without an animation atom stay in the table with a null one, so that positions keep
  // matching the order of ShapeAnimations.
  for (const auto& [container, id] : m_tree.ShapeAnimations())
    table.emplace_back(container ? FindChild<AnimationInfoAtom>(*container) : nullptr, id);
  WriteTiming(table, *blob);
}

void AnimationMapping::WriteSlideTargetConditions(const char* list, const char* event) {
  m_writer.WriteStartElement("p", list, kP);
  m_writer.WriteStartElement("p", "cond", kP);
  m_writer.WriteAttribute("evt", event);
  m_writer.WriteAttribute("delay", "0");
  m_writer.WriteStartElement("p", "tgtEl", kP);
  m_writer.WriteStartElement("p", "sldTgt", kP);
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
}

void AnimationMapping::WriteTiming(const AnimationInfoTable& table, const ProgBinaryTagDataBlob& blob) {
  // Ids start again for each timing: the root gets 1, the main sequence 2 and the first click
  // group written 3.
  m_nextTimeNodeId = 0;
  auto start = [&](const char* name) { m_writer.WriteStartElement("p", name, kP); };
  auto end = [&]() { m_writer.WriteEndElement(); };
  start("timing");
  start("tnLst");
  start("par");
  start("cTn");
  m_writer.WriteAttribute("id", NextId());
  m_writer.WriteAttribute("dur", "indefinite");
  m_writer.WriteAttribute("nodeType", "tmRoot");
  start("childTnLst");
  start("seq");
  m_writer.WriteAttribute("concurrent", "1");
  m_writer.WriteAttribute("nextAc", "seek");
  start("cTn");
  m_writer.WriteAttribute("id", NextId());
  m_writer.WriteAttribute("dur", "indefinite");
  m_writer.WriteAttribute("nodeType", "mainSeq");
  start("childTnLst");
  auto root = FindChild<ExtTimeNodeContainer>(blob);
  auto main = root ? FindChild<ExtTimeNodeContainer>(*root) : nullptr;
  if (main) {
    for (const auto& group : CollectChildren<ExtTimeNodeContainer>(*main)) {
      if (!FindChild<ExtTimeNodeContainer>(*group)) continue;
      size_t position = 0;
      start("par");
      start("cTn");
      m_writer.WriteAttribute("id", NextId());
      m_writer.WriteAttribute("fill", "hold");
      start("stCondLst");
      for (const auto& condition : CollectChildren<TimeConditionContainer>(*group)) {
        auto atom = FindChild<TimeConditionAtom>(*condition);
        if (!atom) continue;
        start("cond");
        if (const char* event = EventName(atom->triggerEvent)) m_writer.WriteAttribute("evt", event);
        // A negative delay other than "indefinite" has no form in the schema.
        m_writer.WriteAttribute("delay", atom->delay < 0 ? std::string("indefinite") : std::to_string(atom->delay));
        if (atom->triggerObject == 2) {
          start("tn");
          m_writer.WriteAttribute("val", std::to_string(atom->id));
          end();
        }
        end();
      }
      end();
      start("childTnLst");
      for (const auto& effect : CollectChildren<ExtTimeNodeContainer>(*group)) {
        const AnimationInfoAtom* atom = position < table.size() ? table[position].first.get() : nullptr;
        WriteEffectGroup(*effect, atom);
        ++position;
      }
      end();
      end();
      end();
    }
  }
  // The child list and cTn of the main sequence must close first, since the previous and next
  // conditions are siblings of that cTn inside seq.
  end();
  end();
  WriteSlideTargetConditions("prevCondLst", "onPrev");
  WriteSlideTargetConditions("nextCondLst", "onNext");
  end();
  end();
  end();
  end();
  end();
  // Without any atom the whole list is left out instead of being written empty.
  bool anyBuild = false;
  for (const auto& [atom, id] : table) anyBuild = anyBuild || atom;
  if (anyBuild) {
    start("bldLst");
    for (const auto& [atom, id] : table) {
      if (!atom) continue;
      start("bldP");
      m_writer.WriteAttribute("spid", std::to_string(id));
      m_writer.WriteAttribute("grpId", "0");
      if (atom->animBuildType == 2) m_writer.WriteAttribute("build", "p");
      m_writer.WriteAttribute("animBg", "1");
      end();
    }
    end();
  }
  end();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
