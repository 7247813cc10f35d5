#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// The XML command server: runs the commands of a command file against the
// current document and gives back the results document.
namespace kyv::Qestra {

struct ServerSettings {
  std::string results_path, error_log, progress_log, resource_file, translation_template;
  // The folder that every path of the command file resolves against and
  // must stay inside (with "..", absolute paths and symbolic links
  // followed); the error and progress logs must lie inside it too. Empty:
  // the current folder for command text, the command file's folder for a
  // file.
  std::string root;
  // A preferences file: the galley toolkit's sections ("PARAMETERS",
  // "SWITCHES", "WORDMAP", proformas and named boxes) and a "SERVER"
  // section whose "TranslationTemplate", "ResourceFile" and "SaveInterval"
  // stand where the settings above leave theirs empty. Empty: none.
  std::string configuration;
  bool declaration = true;
  int32_t save_interval = 0;
  size_t max_command_bytes = 64 << 20;
  // The host's translation stream (borrowed; null: none). With one,
  // "Translate Export" writes to it and "Translate Import" reads it, whole
  // from its start, in place of their "File"; an import's new box is
  // exported after what the stream holds.
  std::iostream* translation_stream = nullptr;
  // Without a results path: a descriptor (standard output) that takes the
  // results in order, each as its command ends, in place of the run's
  // answer; the run neither closes it nor writes back into it. Negative:
  // the results are given back whole.
  int results_stream = -1;
};

// Status 0: the run completed (failed commands say so in their results);
// otherwise the fatal code (4: memory ran out between commands and the run
// stopped there). The results are the caller's when there is no results
// path or the file could not take them; written to the file, they are
// not kept.
struct ServerRun {
  int32_t status;
  std::string results;
};

ServerRun RunCommandText(std::string_view command_xml, const ServerSettings&);
ServerRun RunCommandFile(const std::string& path, const ServerSettings&);

// A seam for tests of running out of memory: the command of this index
// (from 1) fails as when an allocation in it fails; 0 switches it off.
void serverFailAllocationInCommand(int index);
// A seam for tests of what a run keeps: called before each command runs
// (with its index), when the results of those before it are written out.
// What it throws is thrown around the command (std::bad_alloc: memory ran
// out between commands). Empty switches it off.
void serverObserveCommands(std::function<void(int)> observer);

}  // namespace kyv::Qestra
