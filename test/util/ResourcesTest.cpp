// Tests of Resources: arithmetic with infinity, division, text, and the process limits.
#include "util/Resources.h"

#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"

namespace {

// Checks the arithmetic, text and division of resource amounts, then the calls that read or raise
// the limits of this process. The arithmetic tests run rows or step-by-step sums and compare
// components as plain ints. The limit tests set a soft limit through ScopedLimit, call Resources,
// and compare the answer with what getrlimit reports directly. ScopedLimit objects on the same
// limit may nest: each restores the values it found, so the inner one must end first, as automatic
// variables do.
constexpr int Inf = Resources::Infinite;
constexpr int MinusInf = Resources::MinusInfinite;
// The kernel refuses resource numbers from RLIM_NLIMITS on.
__rlimit_resource const invalidResource = static_cast<__rlimit_resource>(RLIM_NLIMITS);

// Plain ints, so that table rows and expected values can be written as brace lists such as {2, 7,
// 0}.
struct Amounts {
    int processes, fileHandles, threads;
};

void expectAmounts(Amounts const& expected, Resources const& r) {
    EXPECT_EQ(expected.processes, r._processes);
    EXPECT_EQ(expected.fileHandles, r._fileHandles);
    EXPECT_EQ(expected.threads, r._threads);
}

// Changes a limit of this process for the length of a scope.
class ScopedLimit {
public:
    // Only the soft limit changes. A process without privileges may move it freely up to the hard
    // limit but could not raise a lowered hard limit again. `soft` must not exceed the hard limit,
    // or setrlimit fails.
    ScopedLimit(__rlimit_resource r, rlim_t soft) : _resource(r) {
        EXPECT_EQ(0, getrlimit(r, &_saved));
        struct rlimit changed = _saved;
        changed.rlim_cur = soft;
        EXPECT_EQ(0, setrlimit(r, &changed));
    }
    // Also undoes changes the tested code made to the limit within the scope.
    ~ScopedLimit() { EXPECT_EQ(0, setrlimit(_resource, &_saved)); }
    ScopedLimit(ScopedLimit const&) = delete;
    ScopedLimit& operator=(ScopedLimit const&) = delete;

    rlim_t hard() const { return _saved.rlim_max; }

private:
    __rlimit_resource _resource;
    struct rlimit _saved;
};

rlim_t softLimit(__rlimit_resource r) {
    struct rlimit limit;
    EXPECT_EQ(0, getrlimit(r, &limit));
    return limit.rlim_cur;
}

rlim_t hardLimit(__rlimit_resource r) {
    struct rlimit limit;
    EXPECT_EQ(0, getrlimit(r, &limit));
    return limit.rlim_max;
}

} // namespace

TEST(ResourcesTest, ResourceArithmetic) {
    // Infinity absorbs finite amounts, opposite infinities cancel to 0, and 0 times infinity is 0.
    // Finite sums wrap: 2147483647 + 1 gives the lowest int, written as a difference because
    // 2147483648 does not fit an int.
    struct Case {
        int amount;
        char op; // '+' or '*'
        int n;
        int expected;
    } const cases[] = {
        {Inf, '+', 5, Inf},
        {Inf, '+', MinusInf, 0},
        {MinusInf, '+', Inf, 0},
        {MinusInf, '+', -3, MinusInf},
        {Inf, '+', Inf, Inf},
        {7, '+', Inf, Inf},
        {7, '+', MinusInf, MinusInf},
        {7, '+', -9, -2},
        {0, '+', 0, 0},
        {2147483647, '+', 1, -2147483647 - 1},
        {Inf, '*', -1, MinusInf},
        {MinusInf, '*', -2, Inf},
        {Inf, '*', 0, 0},
        {Inf, '*', 3, Inf},
        {6, '*', -7, -42},
        {6, '*', 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.amount) + c.op + std::to_string(c.n));
        Resources::Resource r;
        r = c.amount;
        if (c.op == '+')
            r += c.n;
        else
            r *= c.n;
        EXPECT_EQ(c.expected, r);
    }
}

TEST(ResourcesTest, Text) {
    Resources::Resource r;
    EXPECT_EQ("0", str(r.toString()));
    r = Inf;
    EXPECT_EQ("infinite", str(r.toString()));
    r = MinusInf;
    EXPECT_EQ("-infinite", str(r.toString()));
    r = -12;
    EXPECT_EQ("-12", str(r.toString()));

    EXPECT_EQ("nproc=0, nofile=0, threads=0", str(Resources().toString()));
    EXPECT_EQ("nproc=1, nofile=infinite, threads=0", str(Resources(1, Inf, 0).toString()));
}

TEST(ResourcesTest, ComponentArithmetic) {
    Resources r;
    r.addProcesses(2);
    r.addFileHandles(10);
    r.subFileHandles(3);
    expectAmounts({2, 7, 0}, r);

    r += Resources(1, Inf, 4);
    expectAmounts({3, Inf, 4}, r);
    EXPECT_FALSE(r.isBelowZero());
    // Subtracting infinite from infinite cancels.
    r -= Resources(5, Inf, Inf);
    // By component: 3 - 5 = -2, infinite - infinite = 0, and 4 - infinite = minus infinite.
    expectAmounts({-2, 0, MinusInf}, r);
    EXPECT_TRUE(r.isBelowZero());

    expectAmounts({3, 6, Inf}, 3 * Resources(1, 2, Inf));
    expectAmounts({-1, -2, MinusInf}, -1 * Resources(1, 2, Inf));
    expectAmounts({0, 0, 0}, 0 * Resources(1, 2, Inf));

    EXPECT_FALSE(Resources().isBelowZero());
    EXPECT_TRUE(Resources(0, 0, MinusInf).isBelowZero());
    // One negative component is enough, whatever the others hold.
    EXPECT_TRUE(Resources(0, -1, 0).isBelowZero());
}

// The smallest quotient over the components the unit needs.
TEST(ResourcesTest, Division) {
    // Quotients round down: {10, 5, 40} by {1, 2, 1} gives 10, 2 and 40, so 2. A component whose
    // unit is 0 is skipped, so having 0 processes does not matter in the row that expects 32, and
    // an all-zero unit fits infinitely often. Infinite amounts are divided like numbers, hence Inf
    // / 2.
    struct Case {
        Amounts available, unit;
        int expected;
    } const cases[] = {
        {{10, 64, 4}, {1, 2, 1}, 4},           {{10, 64, 40}, {1, 2, 1}, 10}, {{10, 5, 40}, {1, 2, 1}, 2},
        {{0, 64, 40}, {0, 2, 1}, 32},          {{10, 64, 40}, {1, 1, 0}, 10}, {{10, 64, 40}, {0, 0, 0}, Inf},
        {{Inf, Inf, Inf}, {1, 2, 1}, Inf / 2}, {{3, 64, 40}, {4, 2, 1}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        Resources available(c.available.processes, c.available.fileHandles, c.available.threads);
        Resources unit(c.unit.processes, c.unit.fileHandles, c.unit.threads);
        EXPECT_EQ(c.expected, available / unit);
    }
}

// The soft limits of this process, with no limit as infinite.
TEST(ResourcesTest, ProcessLimits) {
    // Capped at the hard limit, since a higher soft limit would be refused. An unlimited hard
    // limit compares as larger than 100.
    ScopedLimit files(RLIMIT_NOFILE, hardLimit(RLIMIT_NOFILE) >= 100 ? 100 : hardLimit(RLIMIT_NOFILE));
    ScopedLimit processes(RLIMIT_NPROC, hardLimit(RLIMIT_NPROC) >= 4321 ? 4321 : hardLimit(RLIMIT_NPROC));
    long threads = sysconf(_SC_THREAD_THREADS_MAX);
    Resources limits = Resources::getProcessLimits();
    EXPECT_EQ(static_cast<int>(softLimit(RLIMIT_NOFILE)), limits._fileHandles);
    // Skipped where the hard limit did not allow 4321.
    if (softLimit(RLIMIT_NPROC) == 4321) {
        EXPECT_EQ(4321, limits._processes);
    }
    // sysconf returns -1 when there is no fixed limit.
    EXPECT_EQ(threads < 0 ? Inf : static_cast<int>(threads), limits._threads);

    // The soft limit can be unlimited only if the hard limit is.
    if (processes.hard() == RLIM_INFINITY) {
        ScopedLimit none(RLIMIT_NPROC, RLIM_INFINITY);
        EXPECT_EQ(Inf, Resources::getProcessLimits()._processes);
    }
}

TEST(ResourcesTest, FormatLimit) {
    {
        ScopedLimit core(RLIMIT_CORE, 0);
        EXPECT_EQ("0", str(Resources::formatLimit("core", RLIMIT_CORE)));
    }
    {
        // The outer scope supplies the hard limit, which decides whether the inner one expects the
        // word or a number.
        ScopedLimit core(RLIMIT_CORE, 0);
        if (core.hard() == RLIM_INFINITY) {
            ScopedLimit none(RLIMIT_CORE, RLIM_INFINITY);
            EXPECT_EQ("unlimited", str(Resources::formatLimit("core", RLIMIT_CORE)));
        } else {
            ScopedLimit atHard(RLIMIT_CORE, core.hard());
            EXPECT_EQ(std::to_string(core.hard()), str(Resources::formatLimit("core", RLIMIT_CORE)));
        }
    }
    EXPECT_THROW_MSG(Resources::formatLimit("nothing", invalidResource), RuntimeException,
                     "Error retrieving nothing, status = EINVAL");
}

TEST(ResourcesTest, RaiseToHardLimit) {
    // Starting from 0 makes the raise visible wherever the hard limit is above 0.
    ScopedLimit core(RLIMIT_CORE, 0);
    Resources::raiseToHardLimit("core", RLIMIT_CORE);
    EXPECT_EQ(core.hard(), softLimit(RLIMIT_CORE));
    // Already at the hard limit: nothing to do.
    Resources::raiseToHardLimit("core", RLIMIT_CORE);
    EXPECT_EQ(core.hard(), softLimit(RLIMIT_CORE));
    // The message speaks of retrieving: the call already fails when reading the limit, before
    // setting anything.
    EXPECT_THROW_MSG(Resources::raiseToHardLimit("nothing", invalidResource), RuntimeException,
                     "Error retrieving nothing, status = EINVAL");
}
