#pragma once

namespace rastavo {

// Thrown by a step that must end the whole run after it has reported why (an
// option value that makes every further document pointless). It is not a
// std::exception, so the per-document, per-file and per-folder handlers let
// it pass; the main body turns it into its failure status, and the library is
// terminated as after any other run.
struct RunAborted {};

}  // namespace rastavo
