// Resources: the arithmetic of counts with infinity, and the system limits.
#include "util/Resources.h"

#include <unistd.h>

#include <cerrno>

#include "lang/Exception.h"
#include "lib/status.h"

namespace {

// Amounts are 32-bit, so a larger limit cannot be stored and counts as infinite: 1024 stays 1024,
// 4294967296 becomes Infinite.
int32_t fromLimit(rlim_t limit) {
    if (limit == RLIM_INFINITY || limit > 2147483647u) return Resources::Infinite;
    return static_cast<int32_t>(limit);
}

struct rlimit getLimit(char const* message, __rlimit_resource r, char const* name = nullptr) {
    struct rlimit limit;
    if (getrlimit(r, &limit) != 0) {
        // errno is saved first, because building the message may overwrite it.
        int error = errno;
        String text(message);
        if (name) text.append(name);
        throw RuntimeException::withStatus(text, Status(error));
    }
    return limit;
}

} // namespace

// An infinite amount changes only when the opposite marker is added: 268435455 + -268435455 = 0,
// while infinite plus infinite stays infinite. The sum is taken in 64 bits because a large n could
// overflow an int.
Resources::Resource& Resources::Resource::operator+=(int n) {
    if (isInfinite()) {
        if (static_cast<int64_t>(_amount) + n == 0) _amount = 0;
    } else if (n == Infinite || n == MinusInfinite) {
        _amount = n;
    } else {
        // Unsigned arithmetic makes the wrap well defined; overflow of a signed sum would be
        // undefined behaviour.
        _amount = static_cast<int32_t>(static_cast<uint32_t>(_amount) + static_cast<uint32_t>(n));
    }
    return *this;
}

Resources::Resource& Resources::Resource::operator*=(int k) {
    if (isInfinite()) {
        // The markers are each other's negation, so a change of sign turns one into the other. A
        // positive k leaves the amount alone, since a product would no longer equal a marker.
        if (k < 0)
            _amount = -_amount;
        else if (k == 0)
            _amount = 0;
    } else {
        _amount = static_cast<int32_t>(static_cast<uint32_t>(_amount) * static_cast<uint32_t>(k));
    }
    return *this;
}

String Resources::Resource::toString() const {
    if (_amount == Infinite) return String("infinite");
    if (_amount == MinusInfinite) return String("-infinite");
    String result;
    result.append(_amount);
    return result;
}

Resources& Resources::operator+=(Resources const& other) {
    _processes += other._processes;
    _fileHandles += other._fileHandles;
    _threads += other._threads;
    return *this;
}

// Each amount is converted to int, negated and added, so the rules for infinity are those of
// Resource's +=: infinite - infinite gives 0, 5 - infinite gives minus infinite.
Resources& Resources::operator-=(Resources const& other) {
    _processes += -other._processes;
    _fileHandles += -other._fileHandles;
    _threads += -other._threads;
    return *this;
}

String Resources::toString() const {
    String result("nproc=");
    result.append(_processes.toString());
    result.append(", nofile=");
    result.append(_fileHandles.toString());
    result.append(", threads=");
    result.append(_threads.toString());
    return result;
}

Resources operator*(int k, Resources r) {
    r._processes *= k;
    r._fileHandles *= k;
    r._threads *= k;
    return r;
}

// {10, 64, 4} / {1, 2, 1} gives 4 for threads, 10 for processes and 32 for file handles; the
// smallest, 4, is the result.
int operator/(Resources available, Resources unit) {
    bool limited = false;
    int q = 0;
    Resources::Resource const* pairs[3][2] = {{&available._threads, &unit._threads},
                                              {&available._processes, &unit._processes},
                                              {&available._fileHandles, &unit._fileHandles}};
    for (auto const& pair : pairs) {
        int divisor = *pair[1];
        if (divisor == 0) continue;
        int quotient = *pair[0] / divisor;
        // `limited` makes the first quotient count whatever its size; compared with the initial 0,
        // a positive one would never be taken.
        if (!limited || quotient < q) q = quotient;
        limited = true;
    }
    return limited ? q : Resources::Infinite;
}

Resources Resources::getProcessLimits() {
    Resources limits;
    // sysconf gives -1 when there is no fixed limit, and also on failure; both become Infinite
    // here, so this call never throws for threads.
    long threads = sysconf(_SC_THREAD_THREADS_MAX);
    limits._threads = threads < 0 || threads > 2147483647 ? Infinite : static_cast<int>(threads);
    limits._processes = fromLimit(getLimit("Error getting NPROC resource limit", RLIMIT_NPROC).rlim_cur);
    limits._fileHandles = fromLimit(getLimit("Error getting NOFILE resource limit", RLIMIT_NOFILE).rlim_cur);
    return limits;
}

// Prints the full value without the 32-bit cut of fromLimit(): a limit of 3000000000 appears in
// digits here but is infinite in getProcessLimits().
String Resources::formatLimit(char const* name, __rlimit_resource r) {
    struct rlimit limit = getLimit("Error retrieving ", r, name);
    if (limit.rlim_cur == RLIM_INFINITY) return String("unlimited");
    String result;
    result.append(static_cast<unsigned long long>(limit.rlim_cur));
    return result;
}

// The hard limit is passed back as it was read; raising the soft limit up to it needs no
// privilege. When the two are already equal, setrlimit is not called.
void Resources::raiseToHardLimit(char const* name, __rlimit_resource r) {
    struct rlimit limit = getLimit("Error retrieving ", r, name);
    if (limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(r, &limit) != 0) {
        int error = errno;
        String text("Error setting ");
        text.append(name);
        throw RuntimeException::withStatus(text, Status(error));
    }
}
