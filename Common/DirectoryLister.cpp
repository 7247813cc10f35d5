#include "Common/DirectoryLister.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <utility>
#include <vector>

#include "Common/NormalizedPath.h"
#include "Common/WildcardRegex.h"

namespace fs = boost::filesystem;

namespace kyv {
namespace Common {

namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId& o) const { return device == o.device && inode == o.inode; }
};

bool GetFolderId(const fs::path& path, FolderId& id) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

}  // namespace

struct DirectoryLister::State {
  NormalizedPath current;
  std::vector<fs::directory_iterator> iterators;
  // The folders open on the stack, so that a link back to one of them is not
  // entered again: links are followed, cycles are not.
  std::vector<FolderId> open_folders;
  WildcardRegex pattern;
  UInt32 max_depth = 0;
  bool include_directories = false;
  bool fresh = true;

  void Push(const fs::path& folder, const FolderId& id) {
    iterators.emplace_back(folder);
    open_folders.push_back(id);
    fresh = true;
  }
  void Pop() {
    iterators.pop_back();
    open_folders.pop_back();
  }
  void Close() {
    current.Clear();
    while (!iterators.empty()) Pop();
  }
};

DirectoryLister::DirectoryLister(StringRef root, StringRef pattern, bool recursive,
                                 bool include_directories)
    : m_state(std::make_unique<State>()) {
  PathText forward = ToForwardSlashes(pattern);
  m_state->pattern = WildcardRegex(forward.ToStringRef(), false, true);
  m_state->max_depth = recursive ? (1u << 18) : 0u;
  m_state->include_directories = include_directories;

  fs::path native(root.ToStdString());
  boost::system::error_code ec;
  fs::file_status status = fs::status(native, ec);
  if (ec && ec != boost::system::errc::no_such_file_or_directory) {
    throw fs::filesystem_error("boost::filesystem::status", native, ec);
  }
  if (!fs::exists(status)) return;
  FolderId id{};
  GetFolderId(native, id);
  m_state->Push(native, id);  // a regular file throws here
  Next();
}

DirectoryLister::DirectoryLister(DirectoryLister&&) noexcept = default;
DirectoryLister& DirectoryLister::operator=(DirectoryLister&&) noexcept = default;
DirectoryLister::~DirectoryLister() = default;

bool DirectoryLister::AtEnd() const { return !m_state || m_state->iterators.empty(); }

StringRef DirectoryLister::Current() const {
  return m_state ? m_state->current.ToStringRef() : StringRef();
}

bool DirectoryLister::Next() {
  if (!m_state) return false;
  State& s = *m_state;
  try {
    while (!s.iterators.empty()) {
      s.current.Clear();
      fs::directory_iterator& it = s.iterators.back();
      if (s.fresh) {
        s.fresh = false;
      } else {
        ++it;
      }
      if (it == fs::directory_iterator()) {
        s.Pop();
        continue;
      }
      const fs::path entry = it->path();
      const std::string text = entry.string();
      s.current = NormalizedPath::FromStringRef(StringRef(text));
      boost::system::error_code ec;
      fs::file_status status = fs::status(entry, ec);
      if (fs::is_directory(status)) {
        FolderId id{};
        if (s.max_depth >= s.iterators.size() && GetFolderId(entry, id) &&
            std::find(s.open_folders.begin(), s.open_folders.end(), id) == s.open_folders.end()) {
          s.Push(entry, id);
        }
        if (s.include_directories && s.pattern.Matches(s.current.ToStringRef())) return true;
        continue;
      }
      if (fs::is_regular_file(status) && s.pattern.Matches(s.current.ToStringRef())) return true;
    }
  } catch (const std::exception&) {
    s.Close();
  }
  return false;
}

}  // namespace Common
}  // namespace kyv
