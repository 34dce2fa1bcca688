// Resources: counts of processes, file handles and threads, and the process's limits.
#ifndef TVLO_UTIL_RESOURCES_H
#define TVLO_UTIL_RESOURCES_H

#include <sys/resource.h>

#include <cstdint>

#include "lang/String.h"

// What an object or the process needs or may use: processes, file handles
// and threads. Each count may be infinite (or minus infinite), with an
// arithmetic in which infinity absorbs finite amounts and opposite
// infinities cancel to 0. A file handle needs {0, 1, 0}, a thread {1, 2, 1}.
// A plain value; the static limit operations act on the whole process, whose
// limits any thread may change at the same time.
class Resources {
public:
    // One amount. The two markers are kept as they are by operator int().
    class Resource {
    public:
        static constexpr int32_t Infinite = 268435455;
        static constexpr int32_t MinusInfinite = -268435455;

        Resource() : _amount(0) {}
        explicit Resource(int amount) : _amount(amount) {}
        Resource& operator=(int amount) {
            _amount = amount;
            return *this;
        }
        operator int() const { return _amount; }

        // infinite + 5 -> infinite; infinite + minus infinite -> 0;
        // 7 + infinite -> infinite. Finite sums wrap as 32-bit values.
        Resource& operator+=(int n);
        // An infinite amount changes sign for k < 0 and becomes 0 for k = 0.
        Resource& operator*=(int k);
        // "infinite", "-infinite" or the amount in decimal.
        String toString() const;

        bool isInfinite() const { return _amount == Infinite || _amount == MinusInfinite; }

    private:
        int32_t _amount;
    };

    static constexpr int32_t Infinite = Resource::Infinite;
    static constexpr int32_t MinusInfinite = Resource::MinusInfinite;

    Resource _processes;
    Resource _fileHandles;
    Resource _threads;

    // All zero.
    Resources() = default;
    Resources(int processes, int fileHandles, int threads)
        : _processes(processes), _fileHandles(fileHandles), _threads(threads) {}

    void addProcesses(int n) { _processes += n; }
    void addFileHandles(int n) { _fileHandles += n; }
    void subFileHandles(int n) { _fileHandles += -n; }

    Resources& operator+=(Resources const& other);
    // Adds the negated amounts; the negation of infinite is minus infinite.
    Resources& operator-=(Resources const& other);

    // Some component is negative, minus infinite included.
    bool isBelowZero() const { return _processes < 0 || _fileHandles < 0 || _threads < 0; }
    // "nproc=1, nofile=infinite, threads=0".
    String toString() const;

    // Threads from sysconf, processes and file handles from the soft limits of
    // RLIMIT_NPROC and RLIMIT_NOFILE; no limit gives infinite, as does a limit
    // too large for a 32-bit amount. Throws RuntimeException with the status
    // of the failed call: "Error getting NPROC resource limit, status = ...".
    static Resources getProcessLimits();
    // The soft limit of r in decimal, or "unlimited". Throws RuntimeException
    // "Error retrieving " + name, with the status.
    static String formatLimit(char const* name, __rlimit_resource r);
    // Sets the soft limit of r to its hard limit unless they are equal.
    // Throws RuntimeException "Error retrieving " or "Error setting " + name,
    // with the status; nothing is changed when getting the limit fails.
    static void raiseToHardLimit(char const* name, __rlimit_resource r);
};

// Each component multiplied by k.
Resources operator*(int k, Resources r);
// How many times `unit` fits into `available`: the smallest quotient of the
// components in which `unit` is not 0, markers taking part with their raw
// values: {10, 64, 4} / {1, 2, 1} -> 4. A unit of all zeros fits infinitely
// often (Resources::Infinite).
int operator/(Resources available, Resources unit);

#endif
