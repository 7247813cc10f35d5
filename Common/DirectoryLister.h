#pragma once
#include <memory>

#include "Common/StringRef.h"

namespace kyv {
namespace Common {

// Walks a folder depth-first, and on request its sub-folders, yielding the
// paths whose full normalised text matches a wildcard pattern:
//   for (DirectoryLister l(root, "*.ttf", true, false); !l.AtEnd(); l.Next()) use(l.Current());
class DirectoryLister {
public:
  // Throws the file-system error when the root exists but cannot be listed.
  DirectoryLister(StringRef root, StringRef pattern, bool recursive, bool include_directories);
  DirectoryLister(DirectoryLister&&) noexcept;
  DirectoryLister& operator=(DirectoryLister&&) noexcept;
  ~DirectoryLister();

  bool AtEnd() const;
  StringRef Current() const;
  // Moves to the next match; false at the end. Errors end the walk quietly.
  bool Next();

private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace Common
}  // namespace kyv
