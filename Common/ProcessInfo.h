#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {

// This process's identity, built once: id, start time, a stamp naming this run
// ("<pid>-<start time>") and the command line, for files shared between processes.
class ProcessInfo {
public:
  static const ProcessInfo& Get();

  Int64 GetStartTime() const { return m_start_time; }
  UInt32 GetProcessId() const { return m_process_id; }
  const char* GetStamp() const { return m_stamp.c_str(); }
  const std::string& GetCommandLine() const { return m_command_line; }
  UInt32 GetAllocationGranularity() const { return m_allocation_granularity; }

  // Whether a process with that id runs; a zombie counts as ended.
  static bool IsProcessAlive(UInt32 process_id);
  static std::string MakeStamp(UInt32 process_id, Int64 start_time);

private:
  ProcessInfo();

  Int64 m_start_time;
  std::string m_stamp;
  std::string m_command_line;
  UInt32 m_process_id;
  UInt32 m_allocation_granularity;
};

}  // namespace kyv
