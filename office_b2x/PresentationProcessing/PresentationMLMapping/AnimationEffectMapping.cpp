/*
 * Writes the timing nodes for one animated shape: an outer node with the start delay, an inner
 * node with the effect's preset data, and the behaviours that make the shape appear. The target
 * shape and the timing come from the group's records, while the effect itself comes from a filter
 * string in those records or, failing that, from the older animation atom. Atom effects become
 * either a named filter or a pair of position or size animations. All methods write to the same
 * writer and draw ids from the same source, so the order of calls is the order of the XML.
 */
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/AnimationMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

const std::string kP = "http://schemas.openxmlformats.org/presentationml/2006/main";

// The first shape a behaviour names, depth first; the records are nested no
// deeper than the reader allows.
const VisualShapeAtom* FirstVisualShape(const RegularContainer& container) {
  // The result points into the record tree and is not owned by the caller; it is valid only while
  // the group's records are.
  for (const auto& child : container.m_children) {
    if (auto* atom = dynamic_cast<const VisualShapeAtom*>(child.get())) return atom;
    if (auto* inner = dynamic_cast<const RegularContainer*>(child.get()))
      if (const auto* found = FirstVisualShape(*inner)) return found;
  }
  return nullptr;
}

// Turns an effect and direction pair into a filter name, or null where the pair has none.
// Directions are unsigned, so an upper bound is enough to guard most of the tables. Effect 4 with
// direction 5, for example, gives "cover(ru)", while direction 8 gives null.
const char* FilterFor(UInt32 effect, UInt32 direction) {
  static const char* const kCover[] = {"cover(l)", "cover(u)", "cover(r)", "cover(d)",
                                       "cover(lu)", "cover(ru)", "cover(ld)", "cover(rd)"};
  static const char* const kPull[] = {"pull(l)", "pull(u)", "pull(r)", "pull(d)",
                                      "pull(lu)", "pull(ru)", "pull(ld)", "pull(rd)"};
  static const char* const kStrips[] = {"strips(lu)", "strips(ru)", "strips(ld)", "strips(rd)"};
  static const char* const kWipe[] = {"wipe(l)", "wipe(u)", "wipe(r)", "wipe(d)"};
  static const char* const kSlide[] = {"slide(fromLeft)", "slide(fromTop)", "slide(fromRight)", "slide(fromBottom)"};
  static const char* const kSplit[] = {"split(outHorizontal)", "split(inHorizontal)", "split(outVertical)",
                                       "split(inVertical)"};
  static const char* const kWheel[] = {"wheel(1)", "wheel(2)", "wheel(3)", "wheel(4)"};
  switch (effect) {
    case 0: return direction == 0 || direction == 2 ? "cut(false)" : direction == 1 ? "cut(true)" : nullptr;
    case 1: return "random";
    case 2: return direction == 1 ? "blinds(horizontal)" : "blinds(vertical)";
    case 3: return direction == 0 ? "checkerboard(across)" : "checkerboard(down)";
    case 4: return direction < 8 ? kCover[direction] : nullptr;
    case 5: return "dissolve";
    case 6: return "fade";
    case 7: return direction < 8 ? kPull[direction] : nullptr;
    case 8: return direction == 1 ? "randomBar(horz)" : "randomBar(vert)";
    // Only the diagonal directions 4 to 7 count here, and the table starts at the first of them:
    // direction 6 reads entry 2, "strips(ld)".
    case 9: return direction >= 4 && direction < 8 ? kStrips[direction - 4] : nullptr;
    case 10: return direction < 4 ? kWipe[direction] : nullptr;
    case 11: return direction == 0 ? "box(out)" : "box(in)";
    case 12: return direction < 4 ? kSlide[direction] : nullptr;
    case 13: return direction < 4 ? kSplit[direction] : nullptr;
    // Listed so that it yields no filter; otherwise it would fall to the default and become
    // horizontal blinds.
    case 14: return nullptr;
    case 15:
    case 17: return "diamond(out)";
    case 16: return "blinds(horizontal)";
    case 18: return "plus";
    case 19: return "wedge";
    case 27: return "circle";
    default:
      // These seven effects share the wheel names. Directions 1 to 4 are shifted down by one, so 3
      // reads entry 2, "wheel(3)"; 8 has its own name, and 5 gives null.
      if (effect >= 20 && effect <= 26) return direction >= 1 && direction <= 4 ? kWheel[direction - 1] : direction == 8 ? "wheel(8)" : nullptr;
      return "blinds(horizontal)";
  }
}

}  // namespace

// Returns 0 when no behaviour in the group names a shape.
UInt32 GetTargetShapeId(const ExtTimeNodeContainer& group) {
  const auto* atom = FirstVisualShape(group);
  return atom ? atom->id : 0;
}

// The atom may be null; the effect then rests on the group's records alone. Ids are taken as the
// elements are opened: three for the two nodes and the visibility step, one more for a filter, or
// two more for a fly motion.
void AnimationMapping::WriteEffectGroup(const ExtTimeNodeContainer& group, const AnimationInfoAtom* atom) {
  // A target the page does not hold falls to its first shape; a page with
  // no shape at all has nothing to animate.
  std::string spid;
  const auto& ids = m_tree.ShapeIds();
  const auto named = ids.find(static_cast<Int32>(GetTargetShapeId(group)));
  if (named != ids.end()) {
    spid = std::to_string(named->second);
  } else {
    // Keys of zero or below are passed over, so the fallback is the first positive shape id in the
    // map's own order.
    for (const auto& [shape, id] : ids)
      if (shape > 0) {
        spid = std::to_string(id);
        break;
      }
  }
  auto start = [&](const char* name) { m_writer.WriteStartElement("p", name, kP); };
  auto end = [&]() { m_writer.WriteEndElement(); };
  auto target = [&]() {
    start("tgtEl");
    start("spTgt");
    m_writer.WriteAttribute("spid", spid);
    end();
    end();
  };
  start("par");
  start("cTn");
  m_writer.WriteAttribute("id", NextId());
  m_writer.WriteAttribute("fill", "hold");
  start("stCondLst");
  start("cond");
  // Without a time condition the group starts at once. A negative delay means waiting for a
  // trigger: -1 is written as "indefinite", 500 as "500".
  Int32 delay = 0;
  if (auto condition = FindChild<TimeConditionContainer>(group))
    if (auto time = FindChild<TimeConditionAtom>(*condition)) delay = time->delay;
  m_writer.WriteAttribute("delay", delay < 0 ? std::string("indefinite") : std::to_string(delay));
  end();
  end();
  start("childTnLst");
  start("par");
  start("cTn");
  m_writer.WriteAttribute("id", NextId());
  // The filter string sits exactly two time nodes below the group, inside an effect behaviour, and
  // CollectChildren looks at direct children only. Nothing stops the loops early, so the last
  // string value found wins.
  std::string filter;
  for (const auto& e : CollectChildren<ExtTimeNodeContainer>(group))
    for (const auto& b : CollectChildren<ExtTimeNodeContainer>(*e))
      for (const auto& x : CollectChildren<TimeEffectBehaviorContainer>(*b))
        for (const auto& v : CollectChildren<TimeVariantValue>(*x))
          if (v->variantType == 3) filter = v->stringValue;
  // The preset number is the atom's effect plus one, so effect 10 is written as 11; without an
  // atom it is 12.
  m_writer.WriteAttribute("presetID", atom ? std::to_string(UInt32(atom->animEffect) + 1) : std::string("12"));
  m_writer.WriteAttribute("presetClass", "entr");
  m_writer.WriteAttribute("presetSubtype", "4");
  m_writer.WriteAttribute("fill", "hold");
  // The node type is read from the first value in the first child node's property list. The value
  // must be of type 1 and present before it is dereferenced; 2 and 3 change the type, and anything
  // else leaves the click start.
  const char* nodeType = "clickEffect";
  if (auto first = FindChild<ExtTimeNodeContainer>(group))
    if (auto list = FindChild<TimePropertyList4TimeNodeContainer>(*first))
      if (auto value = FindChild<TimeVariantValue>(*list); value && value->variantType == 1 && value->intValue) {
        if (*value->intValue == 2) nodeType = "withEffect";
        if (*value->intValue == 3) nodeType = "afterEffect";
      }
  m_writer.WriteAttribute("nodeType", nodeType);
  start("stCondLst");
  start("cond");
  m_writer.WriteAttribute("delay", "0");
  end();
  end();
  start("childTnLst");
  // An entrance effect keeps its shape hidden until it runs, so this step switches visibility on
  // at delay 0, whatever effect follows. The hold fill keeps the shape visible after the step
  // ends.
  start("set");
  start("cBhvr");
  m_writer.WriteAttribute("additive", "repl");
  start("cTn");
  m_writer.WriteAttribute("id", NextId());
  m_writer.WriteAttribute("dur", "1000");
  m_writer.WriteAttribute("fill", "hold");
  start("stCondLst");
  start("cond");
  m_writer.WriteAttribute("delay", "0");
  end();
  end();
  end();
  // The schema fixes the order inside cBhvr: the time node, then the target, then the attribute
  // names.
  target();
  start("attrNameLst");
  start("attrName");
  m_writer.WriteString("style.visibility");
  end();
  end();
  end();
  start("to");
  start("strVal");
  m_writer.WriteAttribute("val", "visible");
  end();
  end();
  end();
  // A filter from the records takes precedence over the atom. With neither, only the visibility
  // step is written and the shape simply appears.
  if (!filter.empty()) {
    start("animEffect");
    m_writer.WriteAttribute("transition", "in");
    m_writer.WriteAttribute("filter", filter);
    start("cBhvr");
    m_writer.WriteAttribute("additive", "repl");
    start("cTn");
    m_writer.WriteAttribute("id", NextId());
    m_writer.WriteAttribute("dur", "500");
    end();
    target();
    end();
    end();
  } else if (atom) {
    // Effect 12 has filter names for directions 0 to 3 only: direction 2 becomes
    // "slide(fromRight)", while direction 4 is written as a motion.
    if (atom->animEffect == 12 && atom->animEffectDirection > 3) {
      WriteFlyMotion(*atom, spid);
    } else {
      WriteFilterEffect(*atom, spid);
    }
  }
  // These six ends close the inner childTnLst, cTn and par, then the outer three.
  end();
  end();
  end();
  end();
  end();
  end();
}

void AnimationMapping::WriteFilterEffect(const AnimationInfoAtom& atom, const std::string& spid) {
  m_writer.WriteStartElement("p", "animEffect", kP);
  m_writer.WriteAttribute("transition", "in");
  // With no matching filter the attribute is left out, but the element is still written.
  // Attributes have to precede the first child element, so this comes before cBhvr is opened.
  if (const char* filter = FilterFor(atom.animEffect, atom.animEffectDirection)) m_writer.WriteAttribute("filter", filter);
  m_writer.WriteStartElement("p", "cBhvr", kP);
  m_writer.WriteStartElement("p", "cTn", kP);
  m_writer.WriteAttribute("id", NextId());
  m_writer.WriteAttribute("dur", "500");
  m_writer.WriteEndElement();
  m_writer.WriteStartElement("p", "tgtEl", kP);
  m_writer.WriteStartElement("p", "spTgt", kP);
  m_writer.WriteAttribute("spid", spid);
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
  m_writer.WriteEndElement();
}

// Moves the shape by animating two attributes, each from a start formula to an end formula.
// Positions are fractions of the slide and refer to the shape's centre, so "0-#ppt_w/2" puts it
// just beyond the left edge. With direction 4, a shape 0.2 wide and 0.4 high starts at x -0.1 and
// y 1.2, below and left of the slide.
void AnimationMapping::WriteFlyMotion(const AnimationInfoAtom& atom, const std::string& spid) {
  struct Axis {
    const char *attribute, *from, *to;
  };
  const UInt32 d = atom.animEffectDirection;
  // Both axes begin and end at the shape's own place, so a branch only has to change the start of
  // the axis that moves.
  Axis x{"ppt_x", "#ppt_x", "#ppt_x"}, y{"ppt_y", "#ppt_y", "#ppt_y"};
  if (d == 4) {
    x.from = "0-#ppt_w/2";
    y.from = "1+#ppt_h/2";
  } else if (d == 5) {
    x.from = "1+#ppt_w/2";
    y.from = "0-#ppt_h/2";
  } else if (d == 6) {
    x.from = "0-#ppt_w/2";
    y.from = "0-#ppt_h/2";
  } else if (d == 7) {
    x.from = "1+#ppt_w/2";
    y.from = "1+#ppt_h/2";
  } else if (d == 13) {
    y.from = "0-#ppt_h/2";
  } else if (d == 15) {
    y.from = "1+#ppt_h/2";
  } else if (d >= 16 && d <= 21) {
    x = {"ppt_w", "0", "#ppt_h"};
    y = {"ppt_h", "#ppt_h", "#ppt_y"};
  }
  // Durations are in milliseconds: directions 12 to 15 take five seconds, the others half a
  // second.
  const char* duration = d >= 12 && d <= 15 ? "5000" : "500";
  for (const Axis& axis : {x, y}) {
    m_writer.WriteStartElement("p", "anim", kP);
    m_writer.WriteAttribute("calcmode", "lin");
    m_writer.WriteAttribute("valueType", "num");
    m_writer.WriteStartElement("p", "cBhvr", kP);
    m_writer.WriteAttribute("additive", "base");
    m_writer.WriteStartElement("p", "cTn", kP);
    m_writer.WriteAttribute("id", NextId());
    m_writer.WriteAttribute("dur", duration);
    m_writer.WriteAttribute("fill", "hold");
    m_writer.WriteEndElement();
    m_writer.WriteStartElement("p", "tgtEl", kP);
    m_writer.WriteStartElement("p", "spTgt", kP);
    m_writer.WriteAttribute("spid", spid);
    m_writer.WriteEndElement();
    m_writer.WriteEndElement();
    m_writer.WriteStartElement("p", "attrNameLst", kP);
    m_writer.WriteStartElement("p", "attrName", kP);
    m_writer.WriteString(axis.attribute);
    m_writer.WriteEndElement();
    m_writer.WriteEndElement();
    m_writer.WriteEndElement();
    m_writer.WriteStartElement("p", "tavLst", kP);
    // Key times run in thousandths of a percent, so 0 is the start of the animation and 100000 its
    // end.
    for (const auto& [time, value] : {std::pair<const char*, const char*>{"0", axis.from}, {"100000", axis.to}}) {
      m_writer.WriteStartElement("p", "tav", kP);
      m_writer.WriteAttribute("tm", time);
      m_writer.WriteStartElement("p", "val", kP);
      m_writer.WriteStartElement("p", "strVal", kP);
      m_writer.WriteAttribute("val", value);
      m_writer.WriteEndElement();
      m_writer.WriteEndElement();
      m_writer.WriteEndElement();
    }
    m_writer.WriteEndElement();
    m_writer.WriteEndElement();
  }
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
