// Ports of 127.0.0.1 for the network tests and benchmarks: a free one, and whether something
// listens on one.
#pragma once

namespace torvelle::test {

// A free TCP port on 127.0.0.1 at the moment of asking; 0 when none could be had.
unsigned short FreePort();
// Whether a connection to port of 127.0.0.1 is taken.
bool Accepts(unsigned short port);
// True once something listens on port of 127.0.0.1, waiting at most timeoutMs. Looked up in
// /proc/net/tcp, so that the listener sees no stray connection (dcmprscp takes one as an
// association that never comes).
bool WaitUntilListening(unsigned short port, int timeoutMs);

} // namespace torvelle::test
