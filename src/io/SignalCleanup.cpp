// SignalCleanup: the slots, the handler and the signal block.
#include "io/SignalCleanup.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

// One registered file. The identity is stored before the path is published
// and the path cleared first, so the handler never pairs a path with the
// identity of another file.
struct Slot {
    std::atomic<char const*> path{nullptr};
    std::atomic<unsigned long> device{0};
    std::atomic<unsigned long> inode{0};
};
static_assert(std::atomic<char const*>::is_always_lock_free, "the handler reads slots without locks");
static_assert(std::atomic<unsigned long>::is_always_lock_free, "the handler reads slots without locks");
static_assert(sizeof(dev_t) <= sizeof(unsigned long) && sizeof(ino_t) <= sizeof(unsigned long), "ids fit a slot");

Slot gSlots[SignalCleanup::Slots];
// One above the highest slot in use.
std::atomic<int> gTop{0};

int const gTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : gTerminationSignals)
        sigaddset(&set, sig);
    return set;
}

extern "C" void removeFilesAndDie(int signal) {
    int const saved = errno;
    for (int i = gTop.load() - 1; i >= 0; --i) {
        char const* path = gSlots[i].path.load();
        if (path == nullptr) continue;
        struct stat st;
        if (::lstat(path, &st) == 0 && st.st_dev == gSlots[i].device.load() && st.st_ino == gSlots[i].inode.load())
            ::unlink(path);
    }
    errno = saved;
    // The action was reset on entry: the signal now ends the process, once
    // the handler returns and it is no longer blocked.
    ::raise(signal);
}

} // namespace

void SignalCleanup::installHandler() {
    struct sigaction cleanup = {};
    cleanup.sa_handler = removeFilesAndDie;
    cleanup.sa_flags = static_cast<int>(SA_RESETHAND);
    sigfillset(&cleanup.sa_mask);
    for (int sig : gTerminationSignals) {
        struct sigaction old;
        if (::sigaction(sig, nullptr, &old) != 0 ||
            (old.sa_handler != SIG_IGN && ::sigaction(sig, &cleanup, nullptr) != 0))
            throwIOError("Error setting up signals", errno);
    }
}

int SignalCleanup::add(char const* path, FileInfo const& file) {
    int const slot = gTop.load();
    if (slot >= Slots) throw IllegalStateException(ioText({"No free slot for the clean-up of ", path}));
    gSlots[slot].device.store(static_cast<unsigned long>(file.st_dev));
    gSlots[slot].inode.store(static_cast<unsigned long>(file.st_ino));
    gSlots[slot].path.store(path);
    gTop.store(slot + 1);
    return slot;
}

void SignalCleanup::forget(int slot) {
    if (slot < 0) return;
    if (slot >= Slots) throw IllegalArgumentException(ioText({"No clean-up slot ", String().append(slot)}));
    gSlots[slot].path.store(nullptr);
    int top = gTop.load();
    while (top > 0 && gSlots[top - 1].path.load() == nullptr)
        --top;
    gTop.store(top);
}

int SignalCleanup::countInUse() {
    int count = 0;
    for (Slot const& slot : gSlots)
        if (slot.path.load() != nullptr) ++count;
    return count;
}

SignalCleanup::Block::Block() {
    sigset_t const blocked = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &blocked, &_previous);
}

SignalCleanup::Block::~Block() { pthread_sigmask(SIG_SETMASK, &_previous, nullptr); }
