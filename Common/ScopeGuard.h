#pragma once

namespace kyv {

// Remembers a value when built and writes it back when the scope is left;
// the caller changes the value after building the guard.
template <typename T>
class ScopedRestore {
public:
  explicit ScopedRestore(T& target) : m_target(&target), m_saved(target) {}
  ScopedRestore(const ScopedRestore&) = delete;
  ScopedRestore& operator=(const ScopedRestore&) = delete;
  ~ScopedRestore() { *m_target = m_saved; }

private:
  T* m_target;
  T m_saved;
};

// Calls a clean-up function with its argument when the scope is left, unless
// Release() disarmed it first.
class ScopeGuard {
public:
  using CleanupFunction = void (*)(void* argument);

  ScopeGuard(CleanupFunction cleanup, void* argument) noexcept
      : m_cleanup(cleanup), m_argument(argument), m_armed(cleanup != nullptr) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (m_armed) m_cleanup(m_argument);
  }

  void Release() noexcept { m_armed = false; }

private:
  CleanupFunction m_cleanup;
  void* m_argument;
  bool m_armed;
};

}  // namespace kyv
