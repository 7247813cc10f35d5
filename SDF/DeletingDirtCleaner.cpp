/*
 * Frees a graph of indirect objects without recursion and links each freed entry into the
 * document's free list. The walk collects the references of an object's value, handles those
 * first, then passes the object itself to FreeObject. The set of handled objects lasts as long as
 * the cleaner, so cycles and later visits do not free an object twice.
 */
#include "SDF/DeletingDirtCleaner.h"

#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

class DeletingDirtCleaner::ChildCollector : public ContainerVisitor {
public:
  explicit ChildCollector(std::vector<Indirect*>& out) : m_out(out) {}
  void VisitIndirect(Indirect& obj) override { m_out.push_back(&obj); }

private:
  std::vector<Indirect*>& m_out;
};

DeletingDirtCleaner::~DeletingDirtCleaner() = default;

void DeletingDirtCleaner::FreeObject(Indirect& obj) {
  DocImpl* doc = obj.GetDocImpl();
  obj.Unload();
  obj.SetDirty(true, nullptr);
  obj.SetField1(Indirect::kEntryFree);
  // Entry 0 heads the list, and a free entry's offset holds the next free object number. If 0
  // points to 7, freeing 12 makes 12 point to 7 and 0 point to 12.
  Indirect* head = doc ? doc->m_xref.Find(0) : nullptr;
  if (head && head != &obj) {
    obj.SetOffset(head->GetOffset());
    head->SetOffset(obj.GetObjNum());
  }
}

void DeletingDirtCleaner::VisitIndirect(Indirect& start) {
  if (!m_handled.insert(&start).second) return;
  // Depth first with an explicit stack: an object is freed once every
  // object it refers to has been handled.
  struct Frame {
    Indirect* obj;
    std::vector<Indirect*> children;
    size_t next;
  };
  std::vector<Frame> stack;
  auto push = [&](Indirect* obj) {
    Frame frame{obj, {}, 0};
    ChildCollector collector(frame.children);
    // References are gathered before the object is freed, because FreeObject unloads its value.
    if (Obj* value = obj->GetRefObj()) value->Accept(collector);
    stack.push_back(std::move(frame));
  };
  push(&start);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      Indirect* child = top.children[top.next++];
      // push may reallocate the stack and invalidate top, so the index is advanced beforehand and
      // top is not used afterwards.
      if (m_handled.insert(child).second) push(child);
      continue;
    }
    Indirect* done = top.obj;
    stack.pop_back();
    FreeObject(*done);
  }
}

}  // namespace SDF
}  // namespace kyv
