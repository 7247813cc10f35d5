#pragma once

// Word stems by Porter's suffix-stripping algorithm, so that connected,
// connecting and connection compare as one word.
namespace kyv::Qestra {

// Shortens a NUL-terminated word of lower-case ASCII letters to its stem in
// place; words of fewer than three letters stay as they are.
void stemWord(char* word);

}  // namespace kyv::Qestra
