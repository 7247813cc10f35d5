#pragma once
// The interactive form's field tree as objects: the inheritable-attribute
// lookup up the /Parent chain, the partial-name test of a subtree, and the
// depth-first walk over the leaves of the /Fields tree. The field handle and
// everything that reads or sets values live in the document layer
// (PDF/Field); this part only knows dictionaries, so that the stored document
// can ask its signature question without that layer.
//
// Field trees come from files: every walk here remembers the nodes it has
// seen, so /Kids or /Parent cycles end at a node already seen instead of
// looping.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class DocImpl;

// True when the field dictionary's /V is a dictionary holding /Contents: the
// field carries a cryptographic signature.
bool HoldsCryptographicSignature(Obj* field);

}  // namespace SDF

namespace PDF {
class Field;

namespace acroforms {

// The value of `key` on `node` or on the nearest ancestor up its /Parent
// chain; `node` is set to the dictionary that holds it. Null when no node on
// the chain has it (node unchanged). Throws "Field is not valid." for a null
// node. A /Parent that leads back to a node already seen ends the climb.
SDF::Obj* FindInheritableAttribute(SDF::Obj*& node, const char* key);

// The node has a /T entry.
bool HasPartialName(SDF::Obj* node);

// The node, or a node anywhere below it through /Kids, has /T.
bool SubtreeHasPartialName(SDF::Obj* node);
// The name the field-tree code uses for the same test.
inline bool IsFieldNode(SDF::Obj* node) { return SubtreeHasPartialName(node); }

// No /Kids, empty /Kids, or kids that are all widgets (no field node among
// them).
bool IsTerminalFieldNode(SDF::Obj* node);

// The on-state of a check-box or radio widget: the first key of /AP /N other
// than "Off" (any letter case) whose value is a stream; "Yes" when none.
std::string GetOnState(SDF::Obj* widget);

// Sets /AS of every widget at or below `node` to `state` when that is the
// widget's on-state, else to /Off; a node with /Kids loses its own /AS. True
// when any /AS was written.
bool SetButtonStates(SDF::Obj* node, const char* state);
inline bool SetAppearanceState(SDF::Obj* node, const char* state) {
  return SetButtonStates(node, state);
}

}  // namespace acroforms

// The depth-first walk over the leaves of the /Fields tree: dictionaries
// without a /Kids array (widgets, or fields merged with their only widget),
// in array order. Null entries are stepped over; free objects and other
// non-dictionaries are skipped; a node reached a second time is not entered
// again.
class FieldIterator {
public:
  FieldIterator() = default;
  // Starts on `fields` (the form's /Fields, possibly null) at its first leaf.
  explicit FieldIterator(SDF::Obj* fields);

  // Restarts on `fields`.
  void Start(SDF::Obj* fields);

  // The leaf the walk stands on, null at the end.
  SDF::Obj* GetCurrentNode() const noexcept { return m_current; }
  bool AtEnd() const noexcept { return m_current == nullptr; }
  // A field handle over the current leaf (empty at the end).
  Field Current() const;

  // Moves to the next leaf and returns it; null at the end.
  SDF::Obj* Next();

  // The first valid leaf of m_root, or null.
  SDF::Obj* First();
  // The first leaf at or below `entry`; the entry itself when it is not a
  // dictionary; null when nothing below it is left to visit.
  SDF::Obj* Descend(SDF::Obj* entry);

  friend bool operator==(const FieldIterator& a, const FieldIterator& b) {
    return a.m_current == b.m_current;
  }
  friend bool operator!=(const FieldIterator& a, const FieldIterator& b) { return !(a == b); }

private:
  // Moves on from the positions on the stack.
  SDF::Obj* Advance();

  SDF::Obj* m_current = nullptr;
  SDF::Obj* m_root = nullptr;
  std::vector<std::pair<SDF::Obj*, UInt32>> m_stack;
  // Every node entered, by its direct object.
  std::set<const SDF::Obj*> m_seen;
};

}  // namespace PDF
}  // namespace kyv
