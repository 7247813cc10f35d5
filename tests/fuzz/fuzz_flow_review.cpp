// Comment records from input through the comment manager: creation with any
// identifiers, replies in any order (threads must stay one level deep and
// free of loops), reactions, deletions, and the annotation fields of every
// comment with its date text taken from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"

using namespace kyv;
using namespace kyv::Layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  SimpleFlowDocument doc;
  SimpleCommentManager m(&doc);
  size_t i = 0;
  auto next = [&]() -> int { return i < size ? data[i++] : 0; };
  while (i + 3 <= size) {
    const int op = next() % 6, a = next() % 32, b = next() % 32;
    const iAuthor* author = m.GetOrAddAuthor(StringRef(std::string(1, static_cast<char>('A' + b % 26))));
    CommentBase* ca = m.FindComment(a);
    CommentBase* cb = m.FindComment(b);
    switch (op) {
      case 0: m.CreateComment(author, a, b); break;
      case 1: if (ca != nullptr && cb != nullptr) ca->AddReply(*cb); break;
      case 2: m.DeleteComment(a); break;
      case 3: if (ca != nullptr) ca->AddReaction(author, b, a); break;
      case 4: if (ca != nullptr) ca->RemoveReaction(author); break;
      case 5: if (ca != nullptr) ca->GetContent()->AddParagraph()->AddTextRun(StringRef("t")); break;
    }
  }
  const std::string date(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40));
  for (CommentBase* c : m.GetComments()) {
    (void)c->GetText();
    (void)c->GetThread();
    for (CommentBase* r : c->GetReplies())
      if (r->GetParent() == nullptr || r->GetParent()->GetParent() != nullptr) __builtin_trap();
    const Int64 parent = c->GetParent() != nullptr ? c->GetParent()->GetId() : -1;
    (void)FillCommonAnnotationFields(c->GetId(), StringRef(date), parent, 1);
  }
  return 0;
}
