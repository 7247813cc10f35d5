#pragma once

namespace rastavo {

// The program's main body over UTF-8 arguments; returns the exit status.
int Run(int argc, char** argv);

}  // namespace rastavo
