// SignalCleanup: the files a termination signal removes before it ends the process.
#ifndef TVLO_IO_SIGNALCLEANUP_H
#define TVLO_IO_SIGNALCLEANUP_H

#include <csignal>

#include "io/FileInfo.h"

// A process-wide table of a few slots, each a path and the identity of the
// file it was registered for, held in lock-free atomics. The handler that
// installHandler() sets for SIGINT, SIGTERM, SIGHUP and SIGQUIT walks the
// slots from the highest down, removes each path that still names its file
// (never what another process put there), and ends the process by the same
// signal. A new slot always lies above every slot in use, so files are
// removed in the reverse order of their registration. The handler may run at
// any moment of add() and forget(); those two are for one thread at a time.
class SignalCleanup {
public:
    static constexpr int Slots = 8;

    // The handler for the termination signals; one the process ignores stays
    // ignored. Throws IOException "Error setting up signals" with the errno.
    static void installHandler();
    // Registers `path`, whose text must stay unchanged until forget(), as the
    // file `file` (its fstat): the slot. Throws IllegalStateException "No
    // free slot for the clean-up of <path>" when the slots above the highest
    // one in use are all taken.
    static int add(char const* path, FileInfo const& file);
    // The slot's file is no longer removed; -1 is ignored.
    static void forget(int slot);
    // How many files are registered now.
    static int countInUse();

    // Blocks the termination signals in the calling thread for its lifetime,
    // so that a step and its registration, or a report and the forgetting of
    // its files, are one for the handler: a signal that comes meanwhile is
    // handled when the block ends.
    class Block {
    public:
        Block();
        ~Block();
        Block(Block const&) = delete;
        Block& operator=(Block const&) = delete;

    private:
        sigset_t _previous;
    };
};

#endif
