#pragma once
// The upper halves of the vector registers. Code that runs 256-bit vector
// instructions and returns without clearing them leaves them marked as in
// use; Qt's string hash does so on processors with vector AES, and the
// windows hash strings all the time. From then on every instruction of the
// older 128-bit encoding, which is all this program's floating-point code,
// waits on those halves: a profile of a heavy molecule took three times as
// long, libm's pow ten times, until some other code happened to clear them.

namespace rtl {

// Clears them where the processor has them. Long floating-point loops call
// it before they start.
void ClearUpperVectorHalves();

} // namespace rtl
