#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/SlabAllocator.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/XMLCallbackParser.h"

namespace kyv {
namespace XML {

// Owns one parsed document: drives the push parser, keeps the stack of open
// elements, creates element objects through the schema's factories in its
// own slab allocator, knows the schema's namespaces and those the document
// declares, hands text to the right element and stores every element's
// children, one array per depth.
class ParserRootBase : public XMLCallbackParser {
public:
  using StartObserver = std::function<void(StringRef, StringRef, ConstArrayRef<AttributePair>)>;

  ParserRootBase(std::unique_ptr<Filters::Filter> input, StringRef name, const SchemaTables* schema,
                 std::shared_ptr<SlabAllocator> strings = nullptr, UInt32 slab_size = 4096);
  ~ParserRootBase() override;

  bool Parse(std::unique_ptr<Filters::Filter> input);
  bool Parse(Int32 limit);

  ParserBranchBase* GetRootElement() const { return m_document; }
  // The document element, or null.
  ParserBranchBase* GetDocumentElement() const;
  void SetStartElementObserver(StartObserver observer) { m_start_observer = std::move(observer); }
  StringRef CopyString(StringRef text);
  StringRef GetName() const { return m_name; }
  const SchemaTables* GetSchema() const { return m_schema; }

  // ---- Namespaces ----
  const Namespace& GetNamespace(UInt32 index) const;
  UInt32 NamespaceCount() const { return m_schema->namespace_count + static_cast<UInt32>(m_declared.size()); }
  UInt8 NamespaceIdForURI(StringRef uri) const;
  UInt32 NamespaceIndexForURI(StringRef uri) const;
  UInt32 NamespaceIndexForPrefix(StringRef prefix) const;
  UInt8 SchemaNamespaceIdForPrefix(StringRef prefix) const;
  virtual UInt8 AlternateNamespace(ParserBranchBase* parent, UInt16 element_id, UInt8 ns_id) { return 0; }

  // ---- Element stack ----
  ParserBranchBase* CurrentElement() const { return m_stack.empty() ? nullptr : m_stack.back(); }
  bool IsCurrentElement(const ParserBranchBase* e) const { return e && CurrentElement() == e; }
  UInt32 Depth() const { return static_cast<UInt32>(m_stack.size()); }
  void Push(ParserBranchBase* e) { m_stack.push_back(e); }
  void Pop() { m_stack.pop_back(); }
  ParserBranchBase* StackEntry(UInt32 i) const { return m_stack[i]; }
  void TruncateStack(UInt32 size) {
    if (m_stack.size() > size) m_stack.resize(size);
  }

  // ---- Child storage ----
  // Memory for one element object; it returns with the root.
  // Element memory mapped outside the heap (large trees), in bytes.
  size_t MappedElementBytes() const {
    size_t n = 0;
    for (const auto& block : m_mapped_blocks) n += block.second;
    return n;
  }
  // An element never crosses a chunk's end, so that it finds the chunk's
  // header; one too large for a chunk gets memory of its own.
  void* AllocateElement(UInt32 size) {
    const size_t n = (static_cast<size_t>(size) + 7) & ~size_t{7};
    // Strings may have left the cursor unaligned; a new chunk starts aligned.
    char* place = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m_arena_next) + 7) & ~uintptr_t{7});
    if (place > m_arena_end || static_cast<size_t>(m_arena_end - place) < n) return NextChunk(n);
    m_arena_next = place + n;
    return place;
  }
  ParserBranchBase* CreateElement(UInt16 type_id, const StringRef& local_name, const StringRef& ns);
  // MatchChild on the content model of parent_type, for a query of any type.
  bool MatchChildOf(UInt16 parent_type, ChildQuery& query);
  ParserBranchBase* InsertChild(ParserBranchBase* parent, UInt16 type_id, UInt32 position,
                                const StringRef& local_name, const StringRef& ns);
  void RemoveChildAt(ParserBranchBase* parent, UInt32 position);
  // Takes e's whole subtree out of the tree (without recursion), removing
  // the descendants' entries and destroying the listed elements among them;
  // e's own entry is the caller's to remove.
  void DestroyElement(ParserBranchBase* e);
  ParserBranchBase* const* ChildSlot(UInt32 level, UInt32 index) const;
  UInt32 LevelSize(UInt32 level) const {
    return level < m_levels.size() ? static_cast<UInt32>(m_levels[level].size()) : 0;
  }
  // Where e sits in its level (LevelSize when it is not there), and which
  // element of a level holds a given slot of the next one in its run (null
  // when none). Both search outward from where the last search at that depth
  // ended: callers walk a tree in document order, so the answer is near.
  UInt32 IndexInLevel(UInt32 level, const ParserBranchBase* e) const;
  ParserBranchBase* RunHolder(UInt32 level, UInt32 child_index) const;
  void DestroyLastChildOfCurrent();
  // Every element whose destructor does something is listed when it is
  // made, and destroyed once: when it is removed (DestroyElement), or else
  // with the root, detached or not. A tree of plain elements is freed
  // without touching them.
  void ReserveTeardown() {
    if (m_teardown.size() == m_teardown.capacity()) m_teardown.reserve(m_teardown.empty() ? 16 : m_teardown.size() * 2);
  }
  void NoteTeardown(ParserBranchBase* e) { m_teardown.push_back(e); }
  // Detached elements need nothing more (kept for callers).
  void NoteDetached(ParserBranchBase*) {}

  // ---- Push-parser events ----
  void OnStartElement(StringRef ns, StringRef local_name, ConstArrayRef<AttributePair> attributes) override;
  void OnEndElement(StringRef qualified_name) override;
  void OnEndElementRaw(StringRef ns, const char* written_name) override;
  void OnCharacters(StringRef text) override;
  void OnNamespaceDecl(StringRef uri, StringRef prefix) override;
  UInt8 NamespaceNumber(StringRef uri) const override { return NamespaceIdForURI(uri); }

  // ---- Writing ----
  void WriteDocument(Filters::FilterWriter& out, UInt8 default_ns = 0);
  void WriteElement(Filters::FilterWriter& out, const ParserBranchBase& e, bool with_declarations,
                    UInt8 default_ns);
  void WriteNamespaceDeclarations(Filters::FilterWriter& out, UInt8 default_ns);
  // Whether the part named a known namespace by its alternate URI.
  bool UsesAlternateUris() const {
    for (const StringRef& uri : m_alternate_uris)
      if (!uri.IsEmpty()) return true;
    return false;
  }
  // A namespace that the document a fragment goes into declares already.
  struct DeclaredNamespace {
    StringRef prefix, uri;
  };
  // Writes `e` to stand inside another document: it declares the namespaces
  // that it and what it holds use, less those `declared`.
  void WriteFragment(Filters::FilterWriter& out, const ParserBranchBase& e,
                     const std::vector<DeclaredNamespace>& declared);
  void CollectUsedNamespaces(const ParserBranchBase& e, UInt8* used, UInt32 count);
  void WriteUnknownAttribute(Filters::FilterWriter& out, StringRef local_name, StringRef value,
                             UInt32 ns_index);

private:
  void FlushText(StringRef ns, bool at_end);
  // With `fragment`, declarations cover `e` only, less those listed.
  void WriteStartTag(Filters::FilterWriter& out, const ParserBranchBase& e, bool with_declarations,
                     UInt8 default_ns, std::string& name, const std::vector<DeclaredNamespace>* fragment);
  void WriteTree(Filters::FilterWriter& out, const ParserBranchBase& top, bool with_declarations, UInt8 default_ns,
                 const std::vector<DeclaredNamespace>* fragment);
  void WriteDeclarations(Filters::FilterWriter& out, UInt8 default_ns, const ParserBranchBase& scope,
                         const std::vector<DeclaredNamespace>* fragment);
  void EraseEntry(ParserBranchBase* parent, UInt32 index);
  void GrowArena(size_t at_least);
  // Room for n bytes at the start of a fresh chunk (or of memory of their own).
  char* NextChunk(size_t n);
  char* OwnChunks(size_t n);
  char* AllocateChunks(size_t size, bool mapped);

  // Element memory: bump allocation in blocks that grow with the tree, from
  // the root's slab size up to a few MiB, so that a small part stays small
  // and a sheet of a million cells costs a few dozen heap calls.
  // m_arena_end is the end of the current chunk; m_block_end that of its block.
  char* m_arena_next = nullptr;
  char* m_arena_end = nullptr;
  char* m_block_end = nullptr;
  size_t m_arena_block = 4096;
  std::vector<void*> m_arena_blocks;                    // from malloc
  std::vector<std::pair<void*, size_t>> m_mapped_blocks;  // mapped, with their sizes
  // The last namespace URIs matched and their ids: elements and attributes
  // of a part use a handful of namespaces, so most lookups end here.
  struct UriMemo {
    char text[80];
    UInt32 length = 0;
    UInt8 id = 0;
  };
  mutable UriMemo m_uri_memo[4];
  mutable UInt32 m_uri_memo_next = 0;
  // The last answers of MatchChildOf by parent type, element and namespace:
  // a part asks the same few dozen questions again and again, and a model's
  // rules are searched one by one.
  struct ChildMemo {
    UInt16 parent = 0;  // the parent type, 0: empty
    UInt16 element = 0;
    UInt8 ns = 0;
    UInt8 found = 0;
    UInt8 answer_ns = 0;
    UInt8 order = 0;
    UInt16 answer_element = 0;
    UInt16 answer_type = 0;
  };
  static constexpr UInt32 kChildMemos = 256;
  ChildMemo m_child_memo[kChildMemos];
  std::vector<std::vector<ParserBranchBase*>> m_levels;
  // The last answers of IndexInLevel and RunHolder, by depth (modulo).
  static constexpr UInt32 kSearchHints = 16;
  mutable UInt32 m_index_hint[kSearchHints] = {};
  mutable UInt32 m_holder_hint[kSearchHints] = {};
  const SchemaTables* m_schema;
  std::shared_ptr<SlabAllocator> m_string_allocator;
  // Without a caller's allocator, strings live and die with the elements,
  // so they share the element blocks: no call and no slab per value.
  bool m_strings_in_arena = false;
  std::vector<ParserBranchBase*> m_stack;
  std::string m_text;
  StringRef m_name;
  std::vector<Namespace> m_declared;
  std::unordered_map<std::string, UInt32> m_declared_by_uri;
  std::unordered_map<std::string, UInt32> m_declared_by_prefix;
  std::vector<StringRef> m_alternate_uris;  // by schema namespace index
  ParserBranchBase* m_document = nullptr;
  StartObserver m_start_observer;
  std::vector<ParserBranchBase*> m_teardown;
};

// The factory of an element class, for the schema tables.
template <typename T>
ParserBranchBase* CreateElementOf(ParserRootBase* root) {
  void* place = root->AllocateElement(static_cast<UInt32>(sizeof(T)));
  if constexpr (NeedsTeardown<T>()) {
    root->ReserveTeardown();  // so that listing cannot fail once it exists
    T* e = new (place) T(root);
    root->NoteTeardown(e);
    return e;
  } else {
    return new (place) T(root);
  }
}

}  // namespace XML
}  // namespace kyv
