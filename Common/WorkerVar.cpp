/*
 * Implements the variant's counted payloads, its ordering, its reading and writing, and its
 * conversion from JSON. A value pairs a type tag with either an inline scalar or a payload and a
 * number; typed views such as GetArray check tag and payload, and a mismatch gives an empty result
 * instead of an error. Writers change the shared payload in place, so copies see the change.
 * Dictionary lookups rely on the value and text comparisons agreeing. Destruction and JSON
 * conversion both keep their pending work in heap storage, which keeps deep nesting off the call
 * stack.
 */
#include "Common/WorkerVar.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Common/JsonReader.h"

namespace kyv {

namespace {

// Every new string, dictionary and array takes the next serial number, so
// copies (which keep it) are recognised as sharing their payload.
std::atomic<UInt32> g_next_serial{0};

// Relaxed order is enough: callers need distinct numbers, and no other memory is published through
// the counter. fetch_add returns the old value, so the first serial is 0.
UInt32 NextSerial() noexcept { return g_next_serial.fetch_add(1, std::memory_order_relaxed); }

// Takes nested containers apart without recursion: a container's destructor
// hands its children's references here, and only the outermost destruction on
// a thread releases them, one after the other. A chain of a million nested
// arrays thus costs a queue, not a million stack frames.
class DeferredReleaser {
public:
  // For [[[]]], the outermost call releases the outer array, whose destructor calls back in here
  // while m_draining is set and only queues the middle one. The loop then releases that, which
  // queues the innermost, until nothing is left.
  void Release(WorkerVarInner* payload) noexcept {
    if (m_draining) {
      try {
        m_pending.push_back(payload);
      } catch (...) {
        payload->Release();  // no room to defer: release in place
      }
      return;
    }
    m_draining = true;
    payload->Release();
    while (!m_pending.empty()) {
      // Copied and popped before the release, since that release may push more entries and move
      // the vector's storage.
      WorkerVarInner* next = m_pending.back();
      m_pending.pop_back();
      next->Release();
    }
    m_draining = false;
  }

private:
  // Each entry stands for one reference that its former holder gave up, so it must be released
  // exactly once.
  std::vector<WorkerVarInner*> m_pending;
  bool m_draining = false;
};

// One releaser per thread, so the queue and its flag need no lock.
DeferredReleaser& ThreadReleaser() {
  thread_local DeferredReleaser releaser;
  return releaser;
}

// Byte comparison as std::string compares: a proper prefix comes first.
int CompareBytes(StringRef a, StringRef b) noexcept {
  const UInt32 n = a.Size() < b.Size() ? a.Size() : b.Size();
  // An empty view may carry a null pointer, which memcmp must not receive even for zero bytes.
  if (n != 0) {
    const int c = std::memcmp(a.Data(), b.Data(), n);
    if (c != 0) return c;
  }
  // The common bytes are equal here, so length decides: "ab" against "abc" compares two bytes and
  // then gives -1.
  if (a.Size() == b.Size()) return 0;
  return a.Size() < b.Size() ? -1 : 1;
}

bool IsNumeric(Int32 type) noexcept { return type == WorkerVar::kInt || type == WorkerVar::kDouble; }

// The order of a value against a string value with the given text whose
// serial number is not known: negative when the value comes first.
int CompareWithText(const WorkerVar& a, StringRef text) noexcept {
  // Tags decide before text, just as in operator<: an integer key (tag 3) comes before any text
  // and an array key (tag 7) after it.
  if (a.GetType() < WorkerVar::kString) return -1;
  if (a.GetType() > WorkerVar::kString) return 1;
  return CompareBytes(a.AsStringRef(), text);
}

}  // namespace

// ---- Payloads ----

class WorkerVarInnerString final : public WorkerVarInner {
public:
  explicit WorkerVarInnerString(StringRef text) : m_text(text.Data() ? text.Data() : "", text.Size()) {}
  const std::string* GetString() const override { return &m_text; }

private:
  std::string m_text;
};

class WorkerVarInnerDict final : public WorkerVarInner {
public:
  WorkerVarInnerDict() = default;
  explicit WorkerVarInnerDict(const WorkerVarDict& entries) : m_map(entries) {}
  // Empties each key and value through the releaser, so that the map's own destruction afterwards
  // finds no payloads and cannot recurse into nested containers.
  ~WorkerVarInnerDict() override {
    for (auto& entry : m_map) {
      // The map is about to be destroyed, so its order no longer matters.
      const_cast<WorkerVar&>(entry.first).ReleaseDeferred();
      entry.second.ReleaseDeferred();
    }
  }
  const WorkerVarDict* GetDictionary() const override { return &m_map; }
  WorkerVarDict* GetDictionary() override { return &m_map; }

private:
  WorkerVarDict m_map;
};

class WorkerVarInnerArray final : public WorkerVarInner {
public:
  ~WorkerVarInnerArray() override {
    // Leaves the elements without payloads before the vector destroys them, for the same reason as
    // in the dictionary.
    for (WorkerVar& item : m_items) item.ReleaseDeferred();
  }
  const WorkerVarArray* GetArray() const override { return &m_items; }
  WorkerVarArray* GetArray() override { return &m_items; }

private:
  WorkerVarArray m_items;
};

// ---- Ordering ----

bool operator<(const WorkerVar& a, const WorkerVar& b) noexcept {
  const Int32 ta = a.m_type;
  const Int32 tb = b.m_type;
  // Containers and byte arrays compare by number and not by content, so changing a container that
  // serves as a key does not disturb the map's order.
  if (ta == tb && ta > WorkerVar::kString) return a.m_value.serial < b.m_value.serial;
  const bool numeric = IsNumeric(ta) && IsNumeric(tb);
  if (ta != tb && !numeric) return ta < tb;
  // Integers and doubles share one scale, so 2 and 2.0 are the same dictionary key although their
  // tags differ. A double holds every Int32 exactly.
  if (numeric) return a.AsDouble() < b.AsDouble();
  if (ta == WorkerVar::kBool) return !a.m_value.boolean && b.m_value.boolean;
  if (ta == WorkerVar::kString) {
    // Copies of one string keep its serial and its text is not changed after construction, so
    // equal serials spare the byte comparison.
    if (a.m_value.serial == b.m_value.serial) return false;
    return CompareBytes(a.AsStringRef(), b.AsStringRef()) < 0;
  }
  return false;  // both empty or both null
}

bool WorkerVarLess::operator()(const WorkerVar& a, const WorkerVar& b) const noexcept { return a < b; }

// Lets the map search by text alone. It must order exactly as operator< would for a string value
// with that text, or lookups would miss entries that exist.
bool WorkerVarLess::operator()(const WorkerVar& a, StringRef b) const noexcept {
  return CompareWithText(a, b) < 0;
}

bool WorkerVarLess::operator()(StringRef a, const WorkerVar& b) const noexcept {
  // The operands are swapped for the helper, so a positive result means that the text comes first.
  return CompareWithText(b, a) > 0;
}

// ---- Construction ----

WorkerVar::WorkerVar(WorkerVarInner* payload, Int32 type, UInt32 serial) : m_inner(payload), m_type(type) {
  // Clears the whole union first, because the serial fills only part of it.
  m_value.raw = 0;
  m_value.serial = serial;
}

WorkerVar::WorkerVar(const std::string& text) : WorkerVar(StringRef(text)) {}

WorkerVar::WorkerVar(const char* text) : WorkerVar(StringRef(text)) {}

WorkerVar::WorkerVar(StringRef text) : m_inner(new WorkerVarInnerString(text)), m_type(kString) {
  m_value.raw = 0;
  m_value.serial = NextSerial();
}

WorkerVar::WorkerVar(WorkerVar&& other) noexcept
    : m_inner(std::move(other.m_inner)), m_type(other.m_type), m_value(other.m_value) {
  // The tag is reset along with the payload, so the source becomes an ordinary empty value and
  // not, say, an array without content.
  other.m_type = kEmpty;
  other.m_value.raw = 0;
}

WorkerVar& WorkerVar::operator=(const WorkerVar& other) {
  if (&other != this) {
    m_inner = other.m_inner;  // takes the new reference before dropping the old
    m_type = other.m_type;
    m_value = other.m_value;
  }
  return *this;
}

WorkerVar& WorkerVar::operator=(WorkerVar&& other) noexcept {
  if (&other != this) {
    m_inner = std::move(other.m_inner);
    m_type = other.m_type;
    m_value = other.m_value;
    other.m_type = kEmpty;
    other.m_value.raw = 0;
  }
  return *this;
}

WorkerVar WorkerVar::NewDictionary() { return WorkerVar(new WorkerVarInnerDict(), kDictionary, NextSerial()); }

WorkerVar WorkerVar::NewArray() { return WorkerVar(new WorkerVarInnerArray(), kArray, NextSerial()); }

WorkerVar WorkerVar::CloneDictionary(const WorkerVar& dictionary) {
  const WorkerVarDict* entries = dictionary.GetDictionary();
  if (entries == nullptr) return NewDictionary();
  // The copy gets its own serial, so source and clone are different keys. It is shallow: a nested
  // array changed through the clone also changes in the source.
  return WorkerVar(new WorkerVarInnerDict(*entries), kDictionary, NextSerial());
}

// The number goes where other payload kinds keep their serial, so two byte arrays given the same
// number count as equal keys.
WorkerVar WorkerVar::MakeByteArray(WorkerVarInner* payload, UInt32 value) {
  return WorkerVar(payload, kByteArray, value);
}

// Switches this value to a fresh payload; copies made earlier keep the old content.
void WorkerVar::MakeArray() { *this = NewArray(); }

// Detaching first leaves this value empty before anything is released. Scalars have no payload, so
// for them nothing is queued.
void WorkerVar::ReleaseDeferred() noexcept {
  WorkerVarInner* payload = m_inner.Detach();
  m_type = kEmpty;
  m_value.raw = 0;
  if (payload != nullptr) ThreadReleaser().Release(payload);
}

// ---- Reading ----

Int32 WorkerVar::AsInt() const noexcept {
  if (m_type == kInt) return m_value.integer;
  if (m_type != kDouble) return 0;
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(m_value.number);  // ties to even
  // Only NaN differs from itself. It has to be caught here, as it would pass both range tests
  // below and reach the cast.
  if (!(rounded == rounded)) return 0;
  // Clamping comes before the cast, because converting a double outside the Int32 range is
  // undefined.
  if (rounded <= -2147483648.0) return INT32_MIN;
  if (rounded >= 2147483647.0) return INT32_MAX;
  return static_cast<Int32>(rounded);
}

double WorkerVar::AsDouble() const noexcept {
  if (m_type == kDouble) return m_value.number;
  if (m_type == kInt) return m_value.integer;
  return 0.0;
}

std::string WorkerVar::AsString() const { return AsStringRef().ToStdString(); }

// Gives an empty view for any other kind, so a caller that must tell an empty string from a number
// has to check the type.
StringRef WorkerVar::AsStringRef() const noexcept {
  if (m_type != kString || !m_inner) return StringRef();
  const std::string* text = m_inner->GetString();
  return text != nullptr ? StringRef(*text) : StringRef();
}

const WorkerVarDict* WorkerVar::GetDictionary() const noexcept {
  if (m_type != kDictionary || !m_inner) return nullptr;
  // The cast to const selects the read-only overload of the payload's view.
  return static_cast<const WorkerVarInner*>(m_inner.Get())->GetDictionary();
}

const WorkerVarArray* WorkerVar::GetArray() const noexcept {
  if (m_type != kArray || !m_inner) return nullptr;
  return static_cast<const WorkerVarInner*>(m_inner.Get())->GetArray();
}

// The pointer leads into the shared payload, so a write through it shows in every value that
// shares the dictionary.
WorkerVarDict* WorkerVar::MutableDictionary() noexcept {
  if (m_type != kDictionary || !m_inner) return nullptr;
  return m_inner->GetDictionary();
}

WorkerVarArray* WorkerVar::MutableArray() noexcept {
  if (m_type != kArray || !m_inner) return nullptr;
  return m_inner->GetArray();
}

UInt32 WorkerVar::Size() const noexcept {
  const WorkerVarArray* items = GetArray();
  return items != nullptr ? items->Size() : 0;
}

// The static empty value lets a miss return a valid reference. A reference to a real element lasts
// only until the array grows or is released.
const WorkerVar& WorkerVar::GetAt(UInt32 index) const noexcept {
  static const WorkerVar kEmptyValue;
  const WorkerVarArray* items = GetArray();
  if (items == nullptr || index >= items->Size()) return kEmptyValue;
  return items->Data()[index];
}

UInt32 WorkerVar::GetMemberCount() const noexcept {
  const WorkerVarDict* entries = GetDictionary();
  return entries != nullptr ? static_cast<UInt32>(entries->size()) : 0;
}

// Follows the key order above, so the integer 1 also finds an entry stored under 1.0. The result
// is a copy and outlives the entry's removal.
WorkerVar WorkerVar::GetMember(const WorkerVar& key) const {
  const WorkerVarDict* entries = GetDictionary();
  if (entries == nullptr) return WorkerVar();
  auto it = entries->find(key);
  return it != entries->end() ? it->second : WorkerVar();
}

WorkerVar WorkerVar::GetMember(StringRef key) const {
  const WorkerVarDict* entries = GetDictionary();
  if (entries == nullptr) return WorkerVar();
  auto it = entries->find(key);
  return it != entries->end() ? it->second : WorkerVar();
}

bool WorkerVar::HasMember(StringRef key) const noexcept {
  const WorkerVarDict* entries = GetDictionary();
  return entries != nullptr && entries->find(key) != entries->end();
}

// The array is new but its elements are copies, so nested containers stay shared with the
// dictionary. The map's iteration supplies the key order.
WorkerVar WorkerVar::Values() const {
  WorkerVar result = NewArray();
  if (const WorkerVarDict* entries = GetDictionary()) {
    WorkerVarArray* items = result.MutableArray();
    items->Reserve(static_cast<UInt32>(entries->size()));
    for (const auto& entry : *entries) items->PushBack(entry.second);
  }
  return result;
}

WorkerVar WorkerVar::GetKeys() const {
  WorkerVar result = NewArray();
  if (const WorkerVarDict* entries = GetDictionary()) {
    WorkerVarArray* items = result.MutableArray();
    items->Reserve(static_cast<UInt32>(entries->size()));
    for (const auto& entry : *entries) items->PushBack(entry.first);
  }
  return result;
}

const void* WorkerVar::GetByteRangeAddress() const noexcept {
  // The tag is not checked: payloads that hold no bytes report an empty range themselves.
  if (!m_inner) return nullptr;
  WorkerVarByteRange range;
  m_inner->GetByteRange(range);
  return range.address;
}

size_t WorkerVar::GetByteRangeSize() const noexcept {
  if (!m_inner) return 0;
  WorkerVarByteRange range;
  m_inner->GetByteRange(range);
  return range.size;
}

// ---- Writing ----

void WorkerVar::Resize(UInt32 n) {
  if (WorkerVarArray* items = MutableArray()) items->Resize(n);
}

// An index past the end grows the array: index 5 on two elements makes six.
void WorkerVar::Set(UInt32 index, const WorkerVar& value) {
  WorkerVarArray* items = MutableArray();
  if (items == nullptr) return;
  if (index >= items->Size()) {
    // The value may be an element that growing would move.
    const WorkerVar copy(value);
    items->Resize(index == 0xFFFFFFFFu ? index : index + 1);
    items->Data()[index] = copy;
    return;
  }
  items->Data()[index] = value;
}

void WorkerVar::Append(const WorkerVar& value) {
  if (WorkerVarArray* items = MutableArray()) items->PushBack(value);
}

void WorkerVar::Set(const WorkerVar& key, const WorkerVar& value) {
  // Assigning to an existing entry replaces its value but keeps the stored key: setting 1.0 where
  // 1 exists leaves the integer key.
  if (WorkerVarDict* entries = MutableDictionary()) entries->insert_or_assign(key, value);
}

void WorkerVar::Set(StringRef key, const WorkerVar& value) {
  WorkerVarDict* entries = MutableDictionary();
  if (entries == nullptr) return;
  // Searching by text first means that a string payload is allocated only for a key that is not
  // there yet.
  auto it = entries->find(key);
  if (it != entries->end()) {
    it->second = value;
  } else {
    entries->emplace(WorkerVar(key), value);
  }
}

void WorkerVar::Remove(const std::string& key) {
  WorkerVarDict* entries = MutableDictionary();
  if (entries == nullptr) return;
  auto it = entries->find(StringRef(key));
  if (it != entries->end()) entries->erase(it);
}

// ---- From JSON ----

namespace {

// Integral values in the Int32 range become integers (negative zero too),
// other numbers doubles.
WorkerVar NumberValue(double number) {
  // Turns 3.0 into the integer 3, while 3.5 and 1e10 stay doubles. The range test keeps the cast
  // defined.
  if (std::nearbyint(number) == number && number >= -2147483648.0 && number <= 2147483647.0) {
    return WorkerVar(static_cast<Int32>(number));
  }
  return WorkerVar(number);
}

// A container that is partly converted. `node` points into the reader's tree, so the reader must
// outlive the stack; `target` shares its payload with the value already stored in the parent, so
// members added later appear there too.
struct ConvertFrame {
  const JsonNode* node;
  WorkerVar target;
  UInt32 next;
  UInt32 count;
  bool is_object;
};

}  // namespace

WorkerVar WorkerVar::FromJSON(StringRef text, const char** errorText, UInt32* errorOffset) {
  JsonReader reader(text);
  if (reader.HasParseError()) {
    if (errorText != nullptr) *errorText = reader.GetParseErrorText();
    if (errorOffset != nullptr) *errorOffset = reader.GetParseErrorOffset();
  }
  const JsonNode* root = reader.GetRootNode();
  // Without a container at the root the whole text becomes the value; any parse error has been
  // reported by now.
  if (root == nullptr) return WorkerVar(text);

  // Nested containers are converted from an explicit stack, so the depth of
  // the input costs heap, not call stack.
  std::vector<ConvertFrame> stack;
  auto open = [&stack](const JsonNode* node, bool is_object) {
    JsonReader view(node);
    WorkerVar target = is_object ? NewDictionary() : NewArray();
    const UInt32 count = view.GetRootSize();
    // Sized once up front, so the later Set calls by index find their slot and need not grow the
    // array.
    if (!is_object) target.Resize(count);
    stack.push_back(ConvertFrame{node, target, 0, count, is_object});
    return target;
  };
  // Shares the payload of the first frame's target, so it is complete once the stack is empty.
  WorkerVar result = open(root, reader.IsRootObject());

  while (!stack.empty()) {
    ConvertFrame& frame = stack.back();
    if (frame.next >= frame.count) {
      stack.pop_back();
      continue;
    }
    // Advanced before the item is converted, so that this container goes on with its next item
    // after a nested one is finished.
    const UInt32 index = frame.next++;
    const JsonReader view(frame.node);
    JsonTypedValue item;
    StringRef name;
    if (frame.is_object) {
      StringRef full_name;
      view.GetMemberAt(index, full_name, item);
      // Names count up to their first NUL byte; a name seen before keeps the
      // value of its first occurrence.
      name = StringRef(full_name.Data(),
                       static_cast<UInt32>(strnlen(full_name.DataOrEmpty(), full_name.Size())));
      if (frame.target.HasMember(name)) continue;
      if (name.Size() != full_name.Size()) view.GetMember(name, item);
    } else {
      view.GetAt(index, item);
    }

    WorkerVar value;
    WorkerVar target = frame.target;  // `frame` may move when the stack grows
    const bool is_object = frame.is_object;
    switch (item.Type()) {
      case kJsonBool: value = WorkerVar(item.Bool()); break;
      case kJsonNumber: value = NumberValue(item.Number()); break;
      case kJsonString: value = WorkerVar(item.String()); break;
      // Only creates the container and pushes its frame. The still empty value is stored in the
      // parent below and filled by later rounds of the loop.
      case kJsonObject: value = open(item.Node(), true); break;
      case kJsonArray: value = open(item.Node(), false); break;
      default: value = WorkerVar(nullptr); break;
    }
    if (is_object) {
      target.Set(name, value);
    } else {
      target.Set(index, value);
    }
  }
  return result;
}

}  // namespace kyv
