// Comment records from input through the comment manager: creation with any
// identifiers, replies in any order (threads must stay one level deep and
// free of loops), reactions, deletions, and the annotation fields of every
// comment with its date text taken from the input. Inputs whose first byte
// is odd drive tracked changes instead: changes added, removed and moved on
// a small document, change records with paths from the input applied and
// reverted, and the document written and read back with its changes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/BinaryKeyValueSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/TrackedChangeRecord.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// The element reached by a path of small indices from the body; null when
// it leaves the tree.
iContentElement* At(SimpleFlowDocument& doc, const std::vector<Int32>& path) {
  iContentElement* e = doc.GetBody();
  for (Int32 i : path) {
    iContentNode* n = e != nullptr ? e->AsContentNode() : nullptr;
    e = n != nullptr ? n->GetChild(0, Where(i)) : nullptr;
  }
  return e;
}

int FuzzTrackedChanges(const uint8_t* data, size_t size) {
  SimpleFlowDocument doc;
  DocumentSection& s = *doc.GetCurrentSection();
  for (int i = 0; i < 3; ++i) {
    SimpleParagraph* p = s.AddTextParagraph(StringRef("para " + std::to_string(i)));
    p->AppendText(StringRef(" more"));
  }
  SimpleTrackChangesManager& m = doc.GetTrackChangesManager();
  std::vector<std::unique_ptr<TrackedChangeRecord>> records;
  size_t i = 1;
  auto next = [&]() -> int { return i < size ? data[i++] : 0; };
  while (i + 4 <= size && records.size() < 64) {
    const int op = next() % 5;
    std::vector<Int32> path;
    const int depth = next() % 4;
    for (int k = 0; k < depth; ++k) path.push_back(static_cast<Int8>(next()) % 6);
    iContentElement* e = At(doc, path);
    const int arg = next();
    switch (op) {
      case 0:
        if (e != nullptr) m.AddChange(static_cast<UInt8>(arg % 7), e, m.GetOrAddAuthor(StringRef("a")), arg);
        break;
      case 1:
        if (e != nullptr) m.RemoveChange(e, static_cast<UInt8>(arg % 7));
        break;
      case 2:
        if (e != nullptr) m.MoveChanges(e, At(doc, {0, arg % 4}));
        break;
      default: {
        auto r = std::make_unique<TrackedChangeRecord>(doc);
        r->kind = static_cast<UInt8>(arg % 6);
        r->path = path;
        if (arg & 0x40) r->path.push_back(-1);
        r->text = std::string(1, static_cast<char>('a' + arg % 26));
        r->text_offset = static_cast<UInt32>(next() % 12);
        r->Apply(arg & 1);
        r->Apply((arg & 1) ^ 1);
        records.push_back(std::move(r));
      }
    }
  }
  // Records replayed again in reverse order, then the tree must hold.
  for (auto it = records.rbegin(); it != records.rend(); ++it) (*it)->Apply(1);
  (void)doc.CollectFindings();
  BinaryKeyValueSerializer out;
  doc.Serialize(out, 0);
  SimpleFlowDocument back;
  ElementDeserializer reader(*back.GetBody());
  out.Replay(reader);
  records.clear();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  if (size > 0 && (data[0] & 1) != 0) return FuzzTrackedChanges(data, size);
  SimpleFlowDocument doc;
  SimpleCommentManager m(&doc);
  size_t i = 0;
  auto next = [&]() -> int { return i < size ? data[i++] : 0; };
  while (i + 3 <= size) {
    const int op = next() % 6, a = next() % 32, b = next() % 32;
    const iAuthor* author = m.GetOrAddAuthor(StringRef(std::string(1, static_cast<char>('A' + b % 26))));
    CommentBase* ca = m.GetComment(a);
    CommentBase* cb = m.GetComment(b);
    switch (op) {
      case 0: m.CreateComment(author, a, b); break;
      case 1: if (ca != nullptr && cb != nullptr) ca->AddReply(*cb); break;
      case 2: m.RemoveComment(a); break;
      case 3: if (ca != nullptr) ca->AddReaction(author, b, a); break;
      case 4: if (ca != nullptr) ca->RemoveReaction(author); break;
      case 5: if (ca != nullptr) ca->GetContent()->AddParagraph()->AddTextRun(StringRef("t")); break;
    }
  }
  const std::string date(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40));
  for (CommentBase* c : m.GetComments()) {
    (void)c->GetText();
    (void)c->GetThreadRoot();
    for (CommentBase* r : c->GetReplies())
      if (r->GetParent() == nullptr || r->GetParent()->GetParent() != nullptr) __builtin_trap();
    const Int64 parent = c->GetParent() != nullptr ? c->GetParent()->GetId() : -1;
    (void)FillCommonAnnotationFields(c->GetId(), StringRef(date), parent, 1);
  }
  return 0;
}
