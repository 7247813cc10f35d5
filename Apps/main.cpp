#include <string>

#include "Apps/ConsoleCallback.h"
#include "Apps/Options.h"
#include "Apps/ProgramFolder.h"
#include "Apps/Rastavo.h"
#include "PDF/Korvane.h"

// Arguments arrive as UTF-8 bytes and are handed on as they are.
int main(int argc, char** argv) {
  std::string program_folder;
  if (rastavo::GetProgramFolder(program_folder) != 0) return 1;

  int status = 0;
  {
    rastavo::Options options;
    options.m_callback = rastavo::ConsoleCallback;
    status = rastavo::Run(argc, argv, options, &program_folder);
    // Also after help, version and errors, and when nothing was initialised.
    kyv::Korvane::Terminate(0);
  }
  return status;
}
