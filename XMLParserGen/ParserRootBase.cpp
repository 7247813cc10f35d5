#include "XMLParserGen/ParserRootBase.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "XMLParserGen/UnknownXML.h"

namespace kyv {
namespace XML {

namespace {

constexpr UInt64 kMaxTextRun = 0xFFFFF000u;
// Element blocks double up to this size.
constexpr size_t kLargestArenaBlock = size_t{4} << 20;

// Mapped element blocks of the largest size that roots give back wait here
// for the next large tree, so that a process converting one document after
// another maps and faults that memory in once rather than once a document.
// Only a few are kept: a process that once parsed a large part holds little
// more than it did while parsing it.
class LargeBlockPool {
public:
  static constexpr UInt32 kKept = 4;

  void* Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count == 0 ? nullptr : m_blocks[--m_count];
  }
  bool Give(void* block) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == kKept) return false;
    m_blocks[m_count++] = block;
    return true;
  }

private:
  std::mutex m_mutex;
  void* m_blocks[kKept] = {};
  UInt32 m_count = 0;
};

// Never destroyed: roots may go after the process's static objects.
LargeBlockPool& Pool() {
  static LargeBlockPool* const pool = new LargeBlockPool;
  return *pool;
}

[[noreturn]] void OutOfBounds() { throw std::runtime_error("Out of bounds access in FlexVector"); }

// Once per text run: compared in place rather than through a call.
bool IsWordprocessingMain(StringRef ns) {
  static constexpr char kTail[] = "wordprocessingml/2006/main";
  constexpr UInt32 n = sizeof kTail - 1;
  return ns.Size() >= n && std::memcmp(ns.Data() + ns.Size() - n, kTail, n) == 0;
}

void Write(Filters::FilterWriter& out, StringRef text) {
  if (!text.IsEmpty()) out.WriteBuffer(text.Data(), text.Size());
}

}  // namespace

bool MatchChild(const ContentModel* model, ChildQuery& query) {
  if (!model) return false;
  for (UInt32 i = 0; i < model->rule_count; ++i) {
    const ChildRule& r = model->rules[i];
    if (r.element_id == query.element_id && (query.ns_id == 0 || r.ns_id == query.ns_id) &&
        (query.type_id == kAnyType || r.type_id == query.type_id)) {
      query.element_id = r.element_id;
      query.type_id = r.type_id;
      query.ns_id = r.ns_id;
      query.order = r.order;
      return true;
    }
  }
  // Links are shared model groups of a fixed, shallow nesting.
  for (UInt32 i = 0; i < model->link_count; ++i) {
    if (MatchChild(model->links[i].model, query)) {
      query.order = static_cast<UInt8>(query.order + model->links[i].order_offset);
      return true;
    }
  }
  return false;
}

ParserRootBase::ParserRootBase(std::unique_ptr<Filters::Filter> input, StringRef name,
                               const SchemaTables* schema, std::shared_ptr<SlabAllocator> strings,
                               UInt32 slab_size)
    : XMLCallbackParser(std::move(input)),
      m_schema(schema),
      m_string_allocator(strings ? std::move(strings) : nullptr) {
  m_strings_in_arena = !m_string_allocator;
  // Blocks are whole chunks.
  m_arena_block = (std::clamp<size_t>(slab_size, 256, kLargestArenaBlock) + kElementChunk - 1) & ~(kElementChunk - 1);
  m_name = CopyString(name);
  // The xml prefix is bound without a declaration; registering it keeps
  // xml:space and xml:lang on foreign elements prefixed when written.
  if (!schema->LookupNamespace(kXmlNamespaceUri, sizeof kXmlNamespaceUri - 1)) {
    OnNamespaceDecl(StringRef(kXmlNamespaceUri), StringRef("xml"));
  }
  m_document = CreateElement(kDocumentType, StringRef(), StringRef());
  m_document->m_depth = 0;
  m_document->m_first_child = 0;
  Push(m_document);
}

ParserRootBase::~ParserRootBase() {
  // Each element that needs its destructor is listed once, in or out of the
  // tree; none touches another in its destructor.
  for (ParserBranchBase* e : m_teardown) e->~ParserBranchBase();
  for (void* block : m_arena_blocks) std::free(block);
  for (auto& m : m_mapped_blocks) {
    if (m.second != kLargestArenaBlock || !Pool().Give(m.first)) munmap(m.first, m.second);
  }
}

void ParserRootBase::GrowArena(size_t at_least) {
  // The next block doubles; one larger request gets a block of its own size.
  size_t size = m_arena_block;
  if (!(m_arena_blocks.empty() && m_mapped_blocks.empty()) && size < kLargestArenaBlock) {
    size = std::min(size * 2, kLargestArenaBlock);
  }
  m_arena_block = size;
  size = (std::max(size, at_least) + kElementChunk - 1) & ~(kElementChunk - 1);
  char* block = AllocateChunks(size, size >= kLargestArenaBlock);
  // The next chunk starts the block.
  m_arena_next = block;
  m_arena_end = block;
  m_block_end = block + size;
}

char* ParserRootBase::AllocateChunks(size_t size, bool mapped) {
  // Room in both lists first, so that a new block is never lost.
  auto room = [](auto& list) {
    if (list.size() == list.capacity()) list.reserve(std::max<size_t>(16, list.capacity() * 2));
  };
  room(m_arena_blocks);
  room(m_mapped_blocks);
  if (mapped && size == kLargestArenaBlock) {
    if (void* memory = Pool().Take()) {
      m_mapped_blocks.push_back({memory, size});
      return static_cast<char*>(memory);
    }
  }
  if (mapped) {
    // A tree this large fills its blocks: mapping them populated costs one
    // call instead of a page fault per 4 KiB as the elements arrive. Mapped
    // memory starts on a page, which is a chunk's alignment or finer.
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory != MAP_FAILED && (reinterpret_cast<uintptr_t>(memory) & (kElementChunk - 1)) == 0) {
      m_mapped_blocks.push_back({memory, size});
      return static_cast<char*>(memory);
    }
    if (memory != MAP_FAILED) munmap(memory, size);
  }
  void* block = std::aligned_alloc(kElementChunk, size);
  if (!block) {
    throw Common::BadAllocException("block", __LINE__, __FILE__, KYV_FUNCTION, "Bad Allocation",
                                    static_cast<Int32>(std::min<size_t>(size, 0x7FFFFFFF)));
  }
  m_arena_blocks.push_back(block);
  return static_cast<char*>(block);
}

char* ParserRootBase::NextChunk(size_t n) {
  constexpr size_t kHeader = sizeof(ParserRootBase*);
  if (n > kElementChunk - kHeader) return OwnChunks(n);
  if (!m_arena_end || m_arena_end >= m_block_end) GrowArena(n + kHeader);
  char* base = m_arena_end;
  *reinterpret_cast<ParserRootBase**>(base) = this;
  m_arena_end = base + kElementChunk;
  m_arena_next = base + kHeader + n;
  return base + kHeader;
}

char* ParserRootBase::OwnChunks(size_t n) {
  // Memory of its own, with the header in front; the cursor stays.
  constexpr size_t kHeader = sizeof(ParserRootBase*);
  const size_t size = (n + kHeader + kElementChunk - 1) & ~(kElementChunk - 1);
  char* base = AllocateChunks(size, false);
  *reinterpret_cast<ParserRootBase**>(base) = this;
  return base + kHeader;
}

bool ParserRootBase::Parse(std::unique_ptr<Filters::Filter> input) {
  SetInput(std::move(input));
  return ParseImpl(-1);
}

bool ParserRootBase::Parse(Int32 limit) { return ParseImpl(limit); }

ParserBranchBase* ParserRootBase::GetDocumentElement() const {
  return m_document && m_document->m_child_count ? *ChildSlot(0, m_document->m_first_child) : nullptr;
}

StringRef ParserRootBase::CopyString(StringRef text) {
  if (!m_strings_in_arena) return m_string_allocator->CopyString(text);
  // As the slab allocator does: terminated, and an empty text allocates nothing.
  if (text.IsEmpty()) return StringRef();
  const size_t n = static_cast<size_t>(text.Size()) + 1;
  char* copy = m_arena_next;
  if (static_cast<size_t>(m_arena_end - m_arena_next) >= n) {
    m_arena_next += n;
  } else {
    // A long text gets memory of its own rather than leave a chunk's rest.
    copy = n > kElementChunk / 4 ? OwnChunks(n) : NextChunk(n);
  }
  std::memcpy(copy, text.Data(), text.Size());
  copy[text.Size()] = '\0';
  return StringRef(copy, text.Size());
}

// ---------------------------------------------------------------- namespaces

const Namespace& ParserRootBase::GetNamespace(UInt32 index) const {
  static const Namespace kNone{StringRef(), StringRef(), 0};
  if (index < m_schema->namespace_count) return m_schema->namespaces[index];
  const UInt32 i = index - m_schema->namespace_count;
  return i < m_declared.size() ? m_declared[i] : kNone;
}

UInt8 ParserRootBase::NamespaceIdForURI(StringRef uri) const {
  if (uri.IsEmpty()) return kNoNamespace;
  const UInt32 n = uri.Size();
  for (const UriMemo& m : m_uri_memo) {
    if (m.length == n && std::memcmp(m.text, uri.Data(), n) == 0) return m.id;
  }
  const UInt8 found = m_schema->LookupNamespace(uri.Data(), n);
  const UInt8 id = found ? found : kUnknownNamespace;
  if (n <= sizeof(UriMemo::text)) {
    UriMemo& m = m_uri_memo[m_uri_memo_next++ % 4];
    std::memcpy(m.text, uri.Data(), n);
    m.length = n;
    m.id = id;
  }
  return id;
}

UInt32 ParserRootBase::NamespaceIndexForURI(StringRef uri) const {
  if (uri.IsEmpty()) return 0;
  if (const UInt8 id = m_schema->LookupNamespace(uri.Data(), uri.Size())) return id;
  auto it = m_declared_by_uri.find(uri.ToStdString());
  return it == m_declared_by_uri.end() ? 0 : m_schema->namespace_count + it->second;
}

UInt32 ParserRootBase::NamespaceIndexForPrefix(StringRef prefix) const {
  for (UInt32 i = 0; i < m_schema->namespace_count; ++i) {
    if (m_schema->namespaces[i].prefix == prefix) return i;
  }
  auto it = m_declared_by_prefix.find(prefix.ToStdString());
  return it == m_declared_by_prefix.end() ? 0 : m_schema->namespace_count + it->second;
}

UInt8 ParserRootBase::SchemaNamespaceIdForPrefix(StringRef prefix) const {
  for (UInt32 i = kCompatibilityNamespace; i < m_schema->namespace_count; ++i) {
    if (m_schema->namespaces[i].prefix == prefix) return static_cast<UInt8>(i);
  }
  return kUnknownNamespace;
}

void ParserRootBase::OnNamespaceDecl(StringRef uri, StringRef prefix) {
  if (uri.IsEmpty()) return;
  if (const UInt32 known = NamespaceIndexForURI(uri)) {
    // A schema namespace declared under another of its URIs (the strict
    // one) is written back under that URI, so that the part keeps its kind.
    if (known < m_schema->namespace_count && uri != m_schema->namespaces[known].uri) {
      if (m_alternate_uris.size() <= known) m_alternate_uris.resize(known + 1);
      if (m_alternate_uris[known].IsEmpty()) m_alternate_uris[known] = CopyString(uri);
    }
    return;
  }
  // A prefix the schema gives to one of its own namespaces is not reused:
  // written back, both would be declared under one prefix on one element,
  // and the output would not be well-formed.
  std::string chosen = prefix.IsEmpty() ? std::string("u_") : prefix.ToStdString();
  while (m_declared_by_prefix.count(chosen) || SchemaNamespaceIdForPrefix(chosen) != kUnknownNamespace) {
    chosen += "_";
  }
  const UInt32 position = static_cast<UInt32>(m_declared.size());
  const bool is_xml = uri == StringRef(kXmlNamespaceUri);
  m_declared.push_back({CopyString(chosen), CopyString(uri), static_cast<UInt8>(is_xml ? 0 : 1)});
  m_declared_by_uri.emplace(uri.ToStdString(), position);
  m_declared_by_prefix.emplace(chosen, position);
}

// ------------------------------------------------------------ child storage

ParserBranchBase* ParserRootBase::CreateElement(UInt16 type_id, const StringRef& local_name,
                                                const StringRef& ns) {
  if (type_id == kForeignType) {
    void* place = AllocateElement(sizeof(UnknownXML));
    ReserveTeardown();
    ParserBranchBase* e = new (place) UnknownXML(this, local_name, ns);
    NoteTeardown(e);
    return e;
  }
  if (type_id == kInnerTextType) return CreateElementOf<InnerText>(this);
  if (type_id < m_schema->factory_count && m_schema->factories[type_id]) {
    return m_schema->factories[type_id](this);
  }
  if (type_id == kDocumentType) return CreateElementOf<DocumentNode>(this);
  return CreateElementOf<ParserBranchBase>(this);
}

bool ParserRootBase::MatchChildOf(UInt16 parent_type, ChildQuery& query) {
  if (parent_type >= m_schema->content_model_count) return false;
  if (parent_type == 0) return MatchChild(m_schema->content_models[0], query);
  const UInt32 slot = (parent_type * 31u + query.element_id * 7u + query.ns_id) % kChildMemos;
  ChildMemo& memo = m_child_memo[slot];
  if (memo.parent != parent_type || memo.element != query.element_id || memo.ns != query.ns_id) {
    ChildQuery asked{query.element_id, kAnyType, query.ns_id, 0};
    memo.found = MatchChild(m_schema->content_models[parent_type], asked) ? 1 : 0;
    memo.parent = parent_type;
    memo.element = query.element_id;
    memo.ns = query.ns_id;
    memo.answer_element = asked.element_id;
    memo.answer_type = asked.type_id;
    memo.answer_ns = asked.ns_id;
    memo.order = asked.order;
  }
  if (!memo.found) return false;
  query.element_id = memo.answer_element;
  query.type_id = memo.answer_type;
  query.ns_id = memo.answer_ns;
  query.order = memo.order;
  return true;
}

namespace {

// The first slot, in order of distance from `hint`, that `match` takes;
// `size` when none does. The hint becomes the answer.
template <class Match>
UInt32 SearchOutward(UInt32 size, UInt32& hint, Match&& match) {
  if (size == 0) return 0;
  const UInt32 start = hint < size ? hint : size - 1;
  for (UInt32 d = 0;; ++d) {
    const bool up = d < size - start;
    const bool down = d > 0 && d <= start;
    if (!up && !down) return size;
    if (up && match(start + d)) return hint = start + d;
    if (down && match(start - d)) return hint = start - d;
  }
}

}  // namespace

UInt32 ParserRootBase::IndexInLevel(UInt32 level, const ParserBranchBase* e) const {
  if (level >= m_levels.size()) return 0;
  const std::vector<ParserBranchBase*>& row = m_levels[level];
  return SearchOutward(static_cast<UInt32>(row.size()), m_index_hint[level % kSearchHints],
                       [&](UInt32 i) { return row[i] == e; });
}

ParserBranchBase* ParserRootBase::RunHolder(UInt32 level, UInt32 child_index) const {
  if (level >= m_levels.size()) return nullptr;
  const std::vector<ParserBranchBase*>& row = m_levels[level];
  const UInt32 size = static_cast<UInt32>(row.size());
  const UInt32 at = SearchOutward(size, m_holder_hint[level % kSearchHints], [&](UInt32 i) {
    const ParserBranchBase* p = row[i];
    return p && p->m_child_count && child_index >= p->m_first_child &&
           child_index < p->m_first_child + p->m_child_count;
  });
  return at < size ? row[at] : nullptr;
}

ParserBranchBase* const* ParserRootBase::ChildSlot(UInt32 level, UInt32 index) const {
  if (level >= m_levels.size() || index >= m_levels[level].size()) OutOfBounds();
  return &m_levels[level][index];
}

// Runs of one level are kept disjoint and contiguous. An empty run has no
// position worth keeping: its first child goes to the end of the level. An
// insertion inside the level moves every other non-empty run that starts at
// or after the insertion point; appending at the end, which is what parsing
// and building in document order do, moves nothing and costs no scan.
ParserBranchBase* ParserRootBase::InsertChild(ParserBranchBase* parent, UInt16 type_id, UInt32 position,
                                              const StringRef& local_name, const StringRef& ns) {
  const UInt32 d = parent->m_depth;
  if (m_levels.size() <= d) m_levels.resize(d + 1);
  // Room first, so that nothing can fail once the element exists; growth
  // doubles (reserve alone would grow by one).
  std::vector<ParserBranchBase*>& room = m_levels[d];
  if (room.size() == room.capacity()) room.reserve(std::max<size_t>(32, room.capacity() * 2));
  ParserBranchBase* child = CreateElement(type_id, local_name, ns);
  std::vector<ParserBranchBase*>& level = m_levels[d];
  if (parent->m_child_count == 0) parent->m_first_child = static_cast<UInt32>(level.size());
  if (position > parent->m_child_count) position = parent->m_child_count;
  const UInt32 i = parent->m_first_child + position;
  if (i >= level.size()) {
    level.push_back(child);  // parsing: room was made above
  } else {
    if (d >= 1 && d - 1 < m_levels.size()) {
      for (ParserBranchBase* e : m_levels[d - 1]) {
        if (e && e != parent && e->m_child_count > 0 && e->m_first_child >= i) ++e->m_first_child;
      }
    }
    level.insert(level.begin() + i, child);
  }
  child->m_depth = d + 1;
  child->m_first_child = LevelSize(d + 1);
  return child;
}

void ParserRootBase::EraseEntry(ParserBranchBase* parent, UInt32 index) {
  const UInt32 d = parent->m_depth;
  std::vector<ParserBranchBase*>& level = m_levels[d];
  if (index + 1 < level.size() && d >= 1 && d - 1 < m_levels.size()) {
    for (ParserBranchBase* e : m_levels[d - 1]) {
      if (e && e != parent && e->m_child_count > 0 && e->m_first_child > index) --e->m_first_child;
    }
  }
  level.erase(level.begin() + index);
}

void ParserRootBase::RemoveChildAt(ParserBranchBase* parent, UInt32 position) {
  const UInt32 i = parent->m_first_child + position;
  if (parent->m_depth < m_levels.size() && i < m_levels[parent->m_depth].size()) EraseEntry(parent, i);
}

void ParserRootBase::DestroyElement(ParserBranchBase* e) {
  if (Depth() > e->m_depth && m_stack[e->m_depth] == e) TruncateStack(e->m_depth);
  // The listed elements of the subtree (foreign elements, binary values,
  // lists) give back their heap memory now rather than with the root; the
  // plain ones are never touched. Without memory for the list they simply
  // wait for the root as before.
  std::vector<ParserBranchBase*> gone;
  if (!m_teardown.empty()) {
    try {
      gone.push_back(e);
      for (DescendantIterator it(e); !it.AtEnd(); it.Next()) gone.push_back(it.Current());
    } catch (const std::bad_alloc&) {
      gone.clear();
    }
  }
  // Deepest last descendant first, so that no walk needs a stack.
  while (e->m_child_count > 0) {
    ParserBranchBase* parent = e;
    ParserBranchBase* x = *ChildSlot(e->m_depth, e->m_first_child + e->m_child_count - 1);
    while (x->m_child_count > 0) {
      parent = x;
      x = *ChildSlot(x->m_depth, x->m_first_child + x->m_child_count - 1);
    }
    EraseEntry(parent, parent->m_first_child + parent->m_child_count - 1);
    --parent->m_child_count;
  }
  if (gone.empty()) return;
  // The element memory itself stays in the arena until the root goes.
  std::sort(gone.begin(), gone.end());
  auto kept = std::remove_if(m_teardown.begin(), m_teardown.end(), [&](ParserBranchBase* t) {
    if (!std::binary_search(gone.begin(), gone.end(), t)) return false;
    t->~ParserBranchBase();
    return true;
  });
  m_teardown.erase(kept, m_teardown.end());
}

void ParserRootBase::DestroyLastChildOfCurrent() {
  ParserBranchBase* top = CurrentElement();
  if (!top || top->m_child_count == 0) OutOfBounds();
  const UInt32 index = top->m_first_child + top->m_child_count - 1;
  ParserBranchBase* last = *ChildSlot(top->m_depth, index);
  DestroyElement(last);
  EraseEntry(top, index);
}

// ----------------------------------------------------------------- parsing

void ParserRootBase::OnStartElement(StringRef ns, StringRef local_name,
                                    ConstArrayRef<AttributePair> attributes) {
  if (m_start_observer) m_start_observer(ns, local_name, attributes);
  if (!m_text.empty()) FlushText(ns, false);
  ParserBranchBase* top = CurrentElement();
  if (top) {
    top->OnStartElement(ns, StartNamespaceNumber(), local_name, attributes);
  } else {
    Push(nullptr);
  }
}

void ParserRootBase::OnEndElement(StringRef qualified_name) {
  if (!m_text.empty()) {
    const UInt32 sep = qualified_name.Find(kNamespaceSeparator);
    FlushText(sep == StringRef::npos ? StringRef() : qualified_name.SubStr(0, sep), true);
  }
  if (!m_stack.empty()) Pop();
}

// Only pending text needs the namespace.
void ParserRootBase::OnEndElementRaw(StringRef ns, const char*) {
  if (!m_text.empty()) FlushText(ns, true);
  if (!m_stack.empty()) Pop();
}

void ParserRootBase::OnCharacters(StringRef text) {
  if (m_text.size() + text.Size() > kMaxTextRun) {
    KYV_THROW("m_text.size() + text.Size() <= 0xFFFFF000", "XML text run is too large");
  }
  m_text.append(text.Data(), text.Size());
}

void ParserRootBase::FlushText(StringRef ns, bool at_end) {
  // The buffer keeps its capacity from run to run; an element's OnCharacters
  // never feeds text back into the root.
  std::string& text = m_text;
  ParserBranchBase* e = CurrentElement();
  if (!e) {
    text.clear();
    return;
  }
  const bool preserve = e->m_preserve_space != 0;
  if (preserve) e->OnAttribute(StringRef(kXmlNamespaceUri), StringRef("space"), StringRef("preserve"));
  if (IsWordprocessingMain(ns)) {
    for (char& c : text) {
      if (c == '\n' || c == '\r' || (c == '\t' && !preserve)) c = ' ';
    }
    if (!preserve) {
      if (e->m_child_count == 0) text.erase(0, text.find_first_not_of(' '));
      if (at_end) {
        const size_t last = text.find_last_not_of(' ');
        text.erase(last == std::string::npos ? 0 : last + 1);
      }
    }
  }
  e->OnCharacters(StringRef(text));
  text.clear();
}

// ----------------------------------------------------------------- writing

void ParserRootBase::WriteDocument(Filters::FilterWriter& out, UInt8 default_ns) {
  const ParserBranchBase* doc = GetDocumentElement();
  if (!doc) return;
  out.WriteString("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  WriteElement(out, *doc, true, default_ns);
  out.Flush();
}

void ParserRootBase::WriteStartTag(Filters::FilterWriter& out, const ParserBranchBase& e,
                                   bool with_declarations, UInt8 default_ns, std::string& name,
                                   const std::vector<DeclaredNamespace>* fragment) {
  name.clear();
  if (e.GetTypeID() == kForeignType) {
    const auto& u = static_cast<const UnknownXML&>(e);
    if (u.m_ns_index != 0 && !GetNamespace(u.m_ns_index).prefix.IsEmpty()) {
      name += GetNamespace(u.m_ns_index).prefix.ToStdString() + ":";
    }
    name += u.m_local_name.ToStdString();
  } else {
    if (e.m_ns_id != 0 && e.m_ns_id != default_ns && !GetNamespace(e.m_ns_id).prefix.IsEmpty()) {
      name += GetNamespace(e.m_ns_id).prefix.ToStdString() + ":";
    }
    name += e.GetLocalName().ToStdString();
  }
  out.WriteUChar('<');
  Write(out, name);
  e.WriteAttributes(out);
  if (!with_declarations) return;
  if (fragment != nullptr) {
    WriteDeclarations(out, default_ns, e, fragment);
  } else {
    WriteNamespaceDeclarations(out, default_ns);
  }
}

void ParserRootBase::WriteElement(Filters::FilterWriter& out, const ParserBranchBase& top,
                                  bool with_declarations, UInt8 default_ns) {
  WriteTree(out, top, with_declarations, default_ns, nullptr);
}

void ParserRootBase::WriteFragment(Filters::FilterWriter& out, const ParserBranchBase& e,
                                   const std::vector<DeclaredNamespace>& declared) {
  WriteTree(out, e, true, 0, &declared);
}

// Iterative, so that the depth of an edited tree cannot exhaust the stack.
void ParserRootBase::WriteTree(Filters::FilterWriter& out, const ParserBranchBase& top, bool with_declarations,
                               UInt8 default_ns, const std::vector<DeclaredNamespace>* fragment) {
  struct Frame {
    std::vector<ParserBranchBase*> scratch;
    ConstArrayRef<ParserBranchBase*> children;
    UInt32 next = 0;
    std::string name;
  };
  std::vector<Frame> frames;
  auto open = [&](const ParserBranchBase& e, bool declarations) {
    if (e.GetTypeID() == kInnerTextType) {
      e.WriteText(out);
      return;
    }
    Frame frame;
    WriteStartTag(out, e, declarations, default_ns, frame.name, fragment);
    frame.children = e.GetChildrenForWriting(frame.scratch);
    if (frame.children.Empty() && !e.HasValue()) {
      out.WriteString("/>");
      return;
    }
    out.WriteUChar('>');
    e.WriteText(out);
    frames.push_back(std::move(frame));
    // The view may point into the moved scratch vector's storage, which
    // moves with it unchanged.
  };
  open(top, with_declarations);
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next < f.children.Size()) {
      const ParserBranchBase* child = f.children[f.next++];
      open(*child, false);
      continue;
    }
    out.WriteString("</");
    Write(out, f.name);
    out.WriteUChar('>');
    frames.pop_back();
  }
}

void ParserRootBase::CollectUsedNamespaces(const ParserBranchBase& top, UInt8* used, UInt32 count) {
  auto mark = [&](UInt32 i) {
    if (i < count) used[i] = 1;
  };
  auto visit = [&](const ParserBranchBase& e) {
    mark(e.m_ns_id);
    if (e.GetTypeID() == kForeignType) {
      const auto& u = static_cast<const UnknownXML&>(e);
      mark(u.m_ns_index);
      for (const UnknownXML::Attribute& a : u.m_attributes) mark(a.ns_index);
      return;
    }
    auto* self = const_cast<ParserBranchBase*>(&e);
    for (const AttributeInfo& row : e.GetAttributeTable()) {
      const void* holder = row.member(self);
      if (!IsSet(row.type, holder)) continue;
      if (row.qualified) mark(row.ns_id);
      if (row.ns_id == kCompatibilityNamespace && row.name == StringRef("Requires") &&
          row.type->kind == kKindString) {
        const StringRef list = static_cast<const ST::StringBase*>(holder)->Get();
        UInt32 start = 0;
        while (start < list.Size()) {
          UInt32 end = list.Find(' ', start);
          if (end == StringRef::npos) end = list.Size();
          if (end > start) mark(NamespaceIndexForPrefix(list.SubStr(start, end - start)));
          start = end + 1;
        }
      }
    }
  };
  visit(top);
  for (DescendantIterator it(const_cast<ParserBranchBase*>(&top)); !it.AtEnd(); it.Next()) visit(*it.Current());
}

void ParserRootBase::WriteNamespaceDeclarations(Filters::FilterWriter& out, UInt8 default_ns) {
  const ParserBranchBase* doc = GetDocumentElement();
  if (!doc) return;
  WriteDeclarations(out, default_ns, *doc, nullptr);
}

// `scope` is the document element, or with `fragment` the element written
// on its own.
void ParserRootBase::WriteDeclarations(Filters::FilterWriter& out, UInt8 default_ns, const ParserBranchBase& scope,
                                       const std::vector<DeclaredNamespace>* fragment) {
  const ParserBranchBase* doc = &scope;
  const UInt32 n = NamespaceCount();
  std::vector<UInt8> used(std::max<UInt32>(n, 128), 0);
  CollectUsedNamespaces(*doc, used.data(), n);
  // The top element's own namespace is never ignorable: a reader would
  // then skip the whole part.
  const UInt32 root_ns = doc->GetTypeID() == kForeignType ? static_cast<const UnknownXML*>(doc)->m_ns_index
                                                          : UInt32(doc->m_ns_id);
  std::string ignorable;
  for (UInt32 i = 0; i < n; ++i) {
    if (!used[i] || !GetNamespace(i).ignorable || i == root_ns) continue;
    if (!ignorable.empty()) ignorable += ' ';
    ignorable += GetNamespace(i).prefix.ToStdString();
  }
  if (!ignorable.empty() && n > kCompatibilityNamespace) used[kCompatibilityNamespace] = 1;
  for (UInt32 i = kCompatibilityNamespace; i < n; ++i) {
    const Namespace& ns = GetNamespace(i);
    if (!used[i] || ns.uri == StringRef(kXmlNamespaceUri)) continue;
    const bool alternate = i < m_alternate_uris.size() && !m_alternate_uris[i].IsEmpty();
    const StringRef uri = alternate ? m_alternate_uris[i] : ns.uri;
    if (fragment != nullptr && i != default_ns &&
        std::any_of(fragment->begin(), fragment->end(), [&](const DeclaredNamespace& d) {
          return d.prefix == ns.prefix && d.uri == uri;
        }))
      continue;
    if (i == default_ns) {
      out.WriteString(" xmlns=\"");
    } else {
      out.WriteString(" xmlns:");
      Write(out, ns.prefix);
      out.WriteString("=\"");
    }
    // A URI read from a document may hold '&' or '<' (as references in the
    // source); written raw, the output would not be XML.
    WriteEscaped(out, uri, true);
    out.WriteUChar('"');
  }
  // A top element that carries its own Ignorable list keeps it; a second
  // attribute of that name would make the output malformed.
  bool has_own_list = false;
  if (doc->GetTypeID() == kForeignType) {
    for (const UnknownXML::Attribute& a : static_cast<const UnknownXML*>(doc)->m_attributes) {
      has_own_list |= a.ns_index == kCompatibilityNamespace && a.local_name == StringRef("Ignorable");
    }
  } else {
    auto* self = const_cast<ParserBranchBase*>(doc);
    for (const AttributeInfo& row : doc->GetAttributeTable()) {
      has_own_list |= row.ns_id == kCompatibilityNamespace && row.name == StringRef("Ignorable") &&
                      IsSet(row.type, row.member(self));
    }
  }
  if (!ignorable.empty() && !has_own_list) {
    out.WriteUChar(' ');
    Write(out, GetNamespace(kCompatibilityNamespace).prefix);
    out.WriteString(":Ignorable=\"");
    WriteEscaped(out, ignorable, true);
    out.WriteUChar('"');
  }
}

void ParserRootBase::WriteUnknownAttribute(Filters::FilterWriter& out, StringRef local_name,
                                           StringRef value, UInt32 ns_index) {
  out.WriteUChar(' ');
  if (ns_index != 0 && !GetNamespace(ns_index).prefix.IsEmpty()) {
    Write(out, GetNamespace(ns_index).prefix);
    out.WriteUChar(':');
  }
  Write(out, local_name);
  out.WriteString("=\"");
  WriteEscaped(out, value, true);
  out.WriteUChar('"');
}

}  // namespace XML
}  // namespace kyv
