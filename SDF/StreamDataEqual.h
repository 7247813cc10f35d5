#pragma once
// Compares what two stream objects hold once their filters are applied.
namespace kyv {
namespace SDF {

class Obj;

// True when the decoded data of the streams `a` and `b` are the same bytes.
// Failures to make or read the decoded data pass to the caller.
bool StreamDataEqual(Obj& a, Obj& b);

}  // namespace SDF
}  // namespace kyv
