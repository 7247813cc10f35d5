#pragma once
// A stack of owned graphics states with a pool of spare ones: the content
// writer's record of what it wrote per q level, and the element builder's
// q/Q stack. Popped states drop their links to shared resources and wait in
// the pool, so q/Q pairs do not allocate.
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {

class GStateStack {
public:
  GStateStack() {
    m_stack.reserve(4);
    m_pool.reserve(4);
  }
  GStateStack(const GStateStack&) = delete;
  GStateStack& operator=(const GStateStack&) = delete;

  // The top state; null when the stack is empty.
  GState* Current() const noexcept { return mp_current; }
  Int32 Depth() const noexcept { return static_cast<Int32>(m_stack.size()); }

  // Pushes a copy of `state` (values and change list), reusing a pooled state
  // when there is one; the copy becomes current.
  void Push(const GState& state) {
    if (!m_pool.empty()) {
      m_stack.push_back(std::move(m_pool.back()));
      m_pool.pop_back();
      *m_stack.back() = state;
    } else {
      m_stack.push_back(std::make_unique<GState>(state));
    }
    mp_current = m_stack.back().get();
  }

  // Pops the top state when more than one is held; false (nothing done)
  // otherwise.
  bool Pop() {
    if (m_stack.size() < 2) return false;
    Release();
    mp_current = m_stack.back().get();
    return true;
  }

  // Empties the stack; the states go to the pool.
  void Clear() {
    while (!m_stack.empty()) Release();
    mp_current = nullptr;
  }

private:
  void Release() {
    m_stack.back()->Reset();
    m_pool.push_back(std::move(m_stack.back()));
    m_stack.pop_back();
  }

  GState* mp_current = nullptr;
  std::vector<std::unique_ptr<GState>> m_stack;
  std::vector<std::unique_ptr<GState>> m_pool;
};

}  // namespace PDF
}  // namespace kyv
