#pragma once

// Raises the calling thread, one of the sound's (the mixing thread, the
// sound server's loop thread), to the priority other clients of a sound
// server take: real-time scheduling where the process may set it itself,
// otherwise through the desktop's real-time service, otherwise the highest
// ordinary priority it is allowed. Failing every way is not an error: the
// thread runs anyway.
void raiseSoundThreadPriority();
