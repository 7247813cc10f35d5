#pragma once
#include "Common/Types.h"

namespace rastavo {

// The message callback of the console program: errors and text go to standard
// output (errors as "Error: ", the text and an end of line), a prompt reads one
// whitespace-delimited word from standard input. Nothing goes to standard error.
// The answer to a prompt lives in one buffer that the next prompt overwrites;
// at the end of input it keeps the previous answer. Not re-entrant.
const char* ConsoleCallback(kyv::Int32 type, const char* text, void* user_data);

}  // namespace rastavo
