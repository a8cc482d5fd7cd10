// One exchange at a time on the driver's lines.
//
// The host may call the exports from several threads at once with one handle: a user
// interface that polls the position while a journal moves the stage. A command line and
// the reading of its answer form one unit that no other thread's exchange may enter, or
// one thread reads the answer meant for the other. The exchange (QueryCommand) holds the
// lock for exactly that unit, and CloseDriver holds it while it closes the line, so that
// it waits for an exchange in flight (bounded by the line's own time-outs) and never
// closes a line under a read. Nothing else is held: no box is ever open and homing never
// sleeps while the lock is held, so a box in one thread does not stop another thread's
// position reads.
//
// One lock serves every line of the library rather than one lock per line. The library
// keeps no copy of the handles it hands out, so a lock per line would need a table of
// the open lines, locked in its turn, whose entries CloseDriver would have to retire
// while another thread may be about to use them. Two lines open at once (two stages on
// two ports) are rare, and letting their exchanges take turns costs each a few hundred
// microseconds at most.
//
// The lock is created on first need (by the open sequence, before it opens a port),
// without a thread of the driver's own and without DllMain, which does nothing: a
// compare-exchange on its state decides which thread creates it, and a thread that finds
// another one creating it waits the moment that takes. A creation that fails (XP, low
// memory) leaves no lock, and a later open tries again. Once made, the lock lives as
// long as the process.
#pragma once

#include "link/result.h"

namespace ondak {

// Makes sure that the lock exists: kOk, or kNoLock when it could not be created.
LinkResult CreateLineLock();

// Holds the lock from construction to destruction: one exchange, or the closing of a
// line. Without a lock (none could ever be created, so no open succeeded and no line of
// this library is open) there is nothing to keep apart and it holds nothing.
class LineGuard {
  public:
    LineGuard();
    ~LineGuard();
    LineGuard(const LineGuard&) = delete;
    LineGuard& operator=(const LineGuard&) = delete;

  private:
    bool held_;
};

}  // namespace ondak
