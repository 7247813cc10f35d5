#pragma once
#include <functional>
#include <utility>

namespace kyv {

// Turns a wanted key into one not yet in use: the key itself when it is free,
// otherwise the first free candidate that the key type's renamer produces
// (for text keys: the key followed by "_1", "_2", ...). Whether a key is in
// use is the caller's predicate, which must describe a finite set of keys so
// that some candidate is free.
template <typename K>
class KeyDeduplicator {
public:
  using IsUsed = std::function<bool(const K&)>;
  // Overwrites its argument with the next candidate; false when there is none.
  using Renamer = std::function<bool(K&)>;

  explicit KeyDeduplicator(IsUsed is_used) : m_is_used(std::move(is_used)) {}
  virtual ~KeyDeduplicator() = default;

  // The renamer owns a copy of wanted, so candidates never compound: the
  // second candidate for k is k_2, never k_1_2.
  virtual Renamer MakeRenamer(const K& wanted) = 0;

  // wanted when it is free, else the first free candidate; an empty key when
  // the renamer runs out of candidates.
  K Deduplicate(const K& wanted) {
    Renamer renamer = MakeRenamer(wanted);
    K candidate = wanted;
    while (m_is_used(candidate)) {
      if (!renamer(candidate)) return K();
    }
    return candidate;
  }

private:
  IsUsed m_is_used;
};

}  // namespace kyv
