#include <string>

#include "Apps/ConsoleCallback.h"
#include "Apps/Options.h"
#include "Apps/ProgramFolder.h"
#include "Apps/Rastavo.h"
#include "Common/Platform/Platform.h"
#include "PDF/Korvane.h"

// Arguments arrive as UTF-8 bytes and are handed on as they are.
int main(int argc, char** argv) {
  // A page's larger blocks (decoded images, each encoded band's output,
  // which is sized for the worst case and mostly left unwritten) are mapped
  // apart, so that they cost only the pages written and go back when freed.
  kyv::Common::Platform::MapLargeBlocksApart(size_t(512) << 10);
  // What a page frees stays for the next objects rather than going back to
  // the system and coming again as fresh pages.
  kyv::Common::Platform::KeepFreedHeapTop(size_t(2) << 20);
  // The page threads, their encoders' lanes and the image decoders each
  // held a heap of their own, which kept what they freed: two shared heaps
  // took 3 MiB (a tenth) off a slide deck's peak at 150 dpi, at the same
  // time.
  kyv::Common::Platform::ShareAllocatorHeaps(2);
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
