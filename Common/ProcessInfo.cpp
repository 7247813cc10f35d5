/*
 * Gathers the process's id, command line and page size once, on the first call of Get, whose
 * moment also becomes the start time. The id and that time form the stamp, which tells runs apart
 * when the system reuses an id. Whether another process runs is decided by a null signal and then
 * its state in /proc, because signal 0 also succeeds for a zombie.
 */
#include "Common/ProcessInfo.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iterator>

#include "Common/Platform/Platform.h"

namespace kyv {

namespace {

std::string ReadCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  // The kernel ends each argument with a NUL, so the arguments "a" and "b" come out as "a b".
  for (char& c : raw) {
    if (c == '\0') c = ' ';
  }
  return raw;
}

bool IsZombie(UInt32 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The state follows the command name, which is in parentheses and may hold spaces.
  auto close = line.rfind(')');
  // The name itself may hold ')', hence the search from the end: in "7 (a) b) Z 1" the state is
  // two characters after the last one.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

ProcessInfo::ProcessInfo()
    : m_start_time(static_cast<Int64>(std::time(nullptr))),
      m_command_line(ReadCommandLine()),
      m_process_id(Common::Platform::GetCurrentProcessId()) {
  m_stamp = MakeStamp(m_process_id, m_start_time);
  UInt32 page = Common::Platform::GetPageSize();
  m_allocation_granularity = page != 0 ? page : 4096;
}

const ProcessInfo& ProcessInfo::Get() {
  static const ProcessInfo info;
  return info;
}

std::string ProcessInfo::MakeStamp(UInt32 process_id, Int64 start_time) {
  return std::to_string(process_id) + "-" + std::to_string(start_time);
}

bool ProcessInfo::IsProcessAlive(UInt32 process_id) {
  // kill reads 0 and negative ids as process groups, so ids that would become such a pid_t stop
  // here.
  if (process_id == 0 || process_id > 0x7FFFFFFFu) return false;
  const pid_t pid = static_cast<pid_t>(process_id);
  // EPERM means that the process exists but may not be signalled.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  return !IsZombie(process_id);
}

}  // namespace kyv
