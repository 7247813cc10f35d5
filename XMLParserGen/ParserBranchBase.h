#pragma once
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Common/ConstArrayRef.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "XMLParserGen/SchemaTables.h"
#include "XMLParserGen/SimpleTypes.h"

namespace kyv {
namespace Filters {
class FilterWriter;
}
namespace XML {
struct AttributePair;
class UnknownXML;

// The base of every element object of a data-binding tree. Children are not
// kept here: the root stores the children of all elements of one depth in
// one array, and an element knows where its run starts and how long it is.
// Elements live in the root's element allocator; the root runs the
// destructors that do something (a destructor never touches other elements).
// Element memory comes in chunks of this size and alignment, each starting
// with its root's address: an element finds its root from its own address,
// so no node stores it.
inline constexpr uintptr_t kElementChunk = 4096;

class ParserBranchBase {
public:
  // Constructed while its parent is the root's current element, in memory
  // of that root's element chunks.
  explicit ParserBranchBase(ParserRootBase* root);
  // A class whose destructor does nothing says so with both names below
  // (PlainMembersOf naming the class itself, so a subclass does not inherit
  // the claim); its objects are then left to the root's memory uncalled.
  static constexpr bool kPlainMembers = true;
  using PlainMembersOf = ParserBranchBase;
  ParserBranchBase(const ParserBranchBase&) = delete;
  ParserBranchBase& operator=(const ParserBranchBase&) = delete;
  virtual ~ParserBranchBase() = default;

  virtual ConstArrayRef<AttributeInfo> GetAttributeTable() const { return {}; }
  virtual UInt16 GetTypeID() const { return kAnyType; }
  virtual const ValueInfo* GetValueDescriptor() const { return nullptr; }
  virtual bool IsOrdered() const { return false; }
  // Text becomes the value when there is one; otherwise it is dropped.
  virtual void OnCharacters(StringRef text);
  // Matches the attribute table; unknown attributes are dropped.
  virtual void OnAttribute(StringRef ns, StringRef local_name, StringRef value);
  virtual void WriteAttributes(Filters::FilterWriter& out) const;
  virtual void CopyAttributesFrom(const ParserBranchBase& source);
  virtual StringRef GetLocalName() const;

  // ---- Parsing ----
  // ns_id is the root's NamespaceIdForURI(ns).
  void OnStartElement(StringRef ns, UInt8 ns_id, StringRef local_name, ConstArrayRef<AttributePair> attributes);
  ParserBranchBase* CreateChild(UInt16 element_id, UInt8 ns_id, const StringRef& local_name,
                                const StringRef& ns);
  ParserBranchBase* TryCreateChild(UInt16 element_id, UInt8 ns_id, UInt32 position);
  bool Allows(ChildQuery& query) const;

  // ---- Content ----
  ConstArrayRef<ParserBranchBase*> GetChildren() const;
  StringRef GetText() const;
  StringRef GetInnerText() const;
  void SetText(StringRef text);
  UnknownXML* FindUnknownChild(StringRef local_name) const;
  bool HasValue() const;

  // ---- Editing: each adding operation leaves the new child current ----
  void MakeCurrent();
  ParserBranchBase* AddChild(UInt16 element_id, UInt16 type_id);
  ParserBranchBase* AppendChild(UInt16 element_id, UInt8 ns_id);
  ParserBranchBase* InsertChildAt(UInt16 element_id, UInt8 ns_id, UInt32 position);
  ParserBranchBase* CopyChild(const ParserBranchBase& source);
  // Copies the whole subtree without recursion; a refused child stops the
  // copy of its branch only.
  ParserBranchBase* DeepCopy(const ParserBranchBase& source);
  ParserBranchBase* const* FindChild(const ParserBranchBase* child) const;
  // Null for the document element and the document node.
  ParserBranchBase* GetParent() const;
  void RemoveChild(ParserBranchBase* child);
  void RemoveChildAtSlot(ParserBranchBase* const* slot);
  void RemoveChildIfLeaf(ParserBranchBase* child);
  void RemoveLastChildIfBare(ParserBranchBase* child);
  void DetachChildren();
  bool RemoveRange(ParserBranchBase* from, ParserBranchBase* to, ParserBranchBase* container = nullptr,
                   bool nested = false, bool start_after = false);

  // ---- Writing ----
  ConstArrayRef<ParserBranchBase*> GetChildrenForWriting(std::vector<ParserBranchBase*>& scratch) const;
  UInt8 GroupOrder(const ParserBranchBase& child) const;
  void WriteText(Filters::FilterWriter& out) const;

  // The root that owns this element.
  ParserRootBase* Root() const {
    return *reinterpret_cast<ParserRootBase* const*>(reinterpret_cast<uintptr_t>(this) & ~(kElementChunk - 1));
  }

  UInt32 m_depth = 0;
  UInt32 m_first_child = 0;
  UInt32 m_child_count = 0;
  UInt16 m_element_id = 0;
  UInt8 m_ns_id = 0;
  UInt8 m_preserve_space = 0;

protected:
  void* ValueHolder() const;
  ParserBranchBase* Adopt(ParserBranchBase* child);  // counts and pushes a new child
};

template <typename... Members>
inline constexpr bool TriviallyDestructible = (std::is_trivially_destructible_v<Members> && ...);

// Whether objects of T need their destructor run.
template <typename T>
constexpr bool NeedsTeardown() {
  if constexpr (requires { typename T::PlainMembersOf; }) {
    return !(std::is_same_v<typename T::PlainMembersOf, T> && T::kPlainMembers);
  } else {
    return true;
  }
}

// Simple content held in one value member.
template <typename T, auto Type>
class LeafParserBranch : public ParserBranchBase {
public:
  explicit LeafParserBranch(ParserRootBase* root) : ParserBranchBase(root) {}
  static constexpr bool kPlainMembers = std::is_trivially_destructible_v<T>;
  using PlainMembersOf = LeafParserBranch;
  const ValueInfo* GetValueDescriptor() const override {
    static const ValueInfo kInfo{Type, &MemberOf<LeafParserBranch, &LeafParserBranch::m_value>};
    return &kInfo;
  }
  T m_value;
};

// Mixed content: text runs become InnerText children.
class MixedParserBranch : public ParserBranchBase {
public:
  explicit MixedParserBranch(ParserRootBase* root) : ParserBranchBase(root) {}
  using PlainMembersOf = MixedParserBranch;
  void OnCharacters(StringRef text) override;
};

const SimpleTypeInfo* StringType();

// One run of text inside mixed content.
class InnerText : public LeafParserBranch<ST::StringBase, &kStringType> {
public:
  explicit InnerText(ParserRootBase* root) : LeafParserBranch(root) {}
  using PlainMembersOf = InnerText;
  UInt16 GetTypeID() const override { return kInnerTextType; }
};

// The invisible node above the document element, for packages whose
// factory table has no document type of its own.
class DocumentNode : public ParserBranchBase {
public:
  explicit DocumentNode(ParserRootBase* root) : ParserBranchBase(root) {}
  using PlainMembersOf = DocumentNode;
  UInt16 GetTypeID() const override { return kDocumentType; }
};

// Children of one parent filtered by type and element id (1: any).
class ChildIterator {
public:
  ChildIterator() = default;
  ChildIterator(UInt16 type_filter, ParserBranchBase* parent, UInt16 element_filter);
  ParserBranchBase* Current() const;
  bool Next();
  void Reverse();
  bool AtEnd() const { return m_remaining == 0; }
  void SetAtEnd() { m_remaining = 0; }
  UInt32 Count() const;
  UInt32 Index() const;
  bool operator==(const ChildIterator& other) const;
  UInt16 CurrentElementId() const;
  ParserBranchBase* AddNew();
  ParserBranchBase* GetOrAdd();

private:
  bool Matches(const ParserBranchBase* e) const;
  void SkipToMatch();

  ParserBranchBase* m_parent = nullptr;
  ParserBranchBase* const* m_cursor = nullptr;
  UInt32 m_remaining = 0;
  UInt16 m_type_filter = kAnyType;
  UInt16 m_element_filter = kAnyElement;
  bool m_reverse = false;
};

// All descendants of an element in document order, without recursion.
class DescendantIterator {
public:
  explicit DescendantIterator(ParserBranchBase* element);
  ParserBranchBase* Current() const;
  bool Next();
  bool AtEnd() const { return m_runs.empty(); }

private:
  std::vector<ConstArrayRef<ParserBranchBase*>> m_runs;
};

}  // namespace XML
}  // namespace kyv
