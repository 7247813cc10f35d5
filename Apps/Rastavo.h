#pragma once
#include <string>

namespace rastavo {

class Options;

// The program's main body: parses the UTF-8 arguments (program path first)
// into `options`, initialises the library and carries out the run. Every
// message goes through the record's callback. `program_folder` is the folder
// of the executable, or null when it is not known. Returns the exit status;
// the caller terminates the library afterwards.
int Run(int argc, char** argv, Options& options, const std::string* program_folder);

}  // namespace rastavo
