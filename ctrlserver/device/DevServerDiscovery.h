// The rules of a discovery: its time (four passes, each ending after a quiet spell without an
// answer or at its share of the discovery's deadline, whichever comes first), which answers it
// keeps, and what it remembers of the addresses each MAC has held.
#pragma once

#include "device/AnswerPicker.h"
#include "device/DiscoveryHoldings.h"

namespace devdiscovery {

// A pass ends when this long goes by without an answer.
constexpr int kPassQuietMs = 2500;
// Pass n (from 0) ends at the latest (n + 1) times this long after the discovery began, so a
// whole discovery ends within four shares even while answers keep coming.
constexpr int kPassShareMs = 3000;
// A discovery asked this soon after one with the same flags ended is answered from that one.
constexpr int kShareAfterMs = 10000;

// How long pass `pass` may still wait for a datagram, given the milliseconds since the discovery
// began and since the pass began or last took an answer; 0 ends the pass.
int passWaitMs(int pass, long sinceStartMs, long sinceAnswerMs);

}  // namespace devdiscovery
