// Benchmarks of Mutex and Monitor beside std::recursive_mutex and std::condition_variable.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "lang/Mutex.h"
#include "lang/Object.h"
#include "lang/Thread.h"

namespace {

// Takes an uncontended lock `state.range(0)` levels deep and releases it.
void BM_RecursiveLock_By_Mutex(benchmark::State& state) {
    int depth = static_cast<int>(state.range(0));
    Mutex m;
    for (auto _ : state) {
        for (int i = 0; i < depth; ++i)
            m.lock();
        // Read while the lock is still held, at its full depth.
        benchmark::DoNotOptimize(m.getLockCountL());
        for (int i = 0; i < depth; ++i)
            m.unlock();
    }
    // A recursive lock can be taken again by the thread that holds it, so tryLock alone would not
    // reveal a leftover level. The count does: it is 1 after balanced loops and 2 if one level had
    // remained.
    if (!m.tryLock() || m.getLockCountL() != 1) state.SkipWithError("mutex left held");
    m.unlock();
    state.SetItemsProcessed(state.iterations() * depth);
}

void BM_RecursiveLock_By_StdRecursiveMutex(benchmark::State& state) {
    int depth = static_cast<int>(state.range(0));
    std::recursive_mutex m;
    int count = 0; // the same bookkeeping as Mutex's lock count
    for (auto _ : state) {
        for (int i = 0; i < depth; ++i) {
            m.lock();
            ++count;
        }
        benchmark::DoNotOptimize(count);
        for (int i = 0; i < depth; ++i) {
            // Lowered before the unlock, so that count changes only while the mutex is held.
            --count;
            m.unlock();
        }
    }
    // try_lock doesn't touch count, so a balanced run leaves it at 0 here, where Mutex's own count
    // is 1.
    if (!m.try_lock() || count != 0) state.SkipWithError("mutex left held");
    m.unlock();
    state.SetItemsProcessed(state.iterations() * depth);
}

BENCHMARK(BM_RecursiveLock_By_Mutex)->Arg(1)->Arg(2)->Arg(8);
BENCHMARK(BM_RecursiveLock_By_StdRecursiveMutex)->Arg(1)->Arg(2)->Arg(8);

// A partner thread that answers every serve: turn 1 -> 0.
class Responder : public Thread {
public:
    Responder() : Thread(CString("responder")), turn(0), stop(false), answered(0) {}
    void run() override {
        // The thread object is its own monitor: the benchmark locks, notifies and waits on the
        // same object.
        Monitor::Synchronizer lock(*this);
        for (;;) {
            // The condition is tested again after each wakeup, since waking alone doesn't prove
            // that a turn was served.
            while (turn != 1 && !stop)
                wait();
            if (stop) return;
            turn = 0;
            ++answered;
            notify();
        }
    }
    // turn is 1 while a serve awaits its answer and 0 once answered. Both threads change it under
    // this object's monitor, as they do stop.
    int turn;
    bool stop;
    long answered;
};

// `state.range(0)` round trips between two threads per iteration, each a
// wait and a notify on either side.
void BM_PingPong_By_Monitor(benchmark::State& state) {
    long rounds = state.range(0);
    Ptr<Responder> partner(new Responder);
    partner->start();
    long served = 0;
    for (auto _ : state) {
        // Held for the whole iteration, so the partner can run its part only while this thread is
        // inside wait(). With 1024 rounds the lock is set up once per 1024 round trips.
        Monitor::Synchronizer lock(*partner);
        for (long i = 0; i < rounds; ++i) {
            partner->turn = 1;
            partner->notify();
            while (partner->turn != 0)
                partner->wait();
            ++served;
        }
    }
    {
        // The inner block releases the monitor before join(); the partner needs it to return from
        // wait() and see stop. No round is cut off, because the loop above ends with turn at 0.
        Monitor::Synchronizer lock(*partner);
        partner->stop = true;
        partner->notify();
    }
    partner->join();
    // Read without the monitor, which is fine once join() has returned.
    if (partner->answered != served) state.SkipWithError("lost a round");
    state.SetItemsProcessed(state.iterations() * rounds);
}

void BM_PingPong_By_StdConditionVariable(benchmark::State& state) {
    long rounds = state.range(0);
    std::mutex m;
    // One condition variable for each direction, where the Monitor version uses a single object
    // for both.
    std::condition_variable toPartner, toMain;
    int turn = 0;
    bool stop = false;
    long answered = 0, served = 0;
    // The lambda captures the locals by reference, so the thread must be joined before they go out
    // of scope.
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            while (turn != 1 && !stop)
                toPartner.wait(lock);
            if (stop) return;
            turn = 0;
            ++answered;
            toMain.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(m);
        for (long i = 0; i < rounds; ++i) {
            turn = 1;
            toPartner.notify_one();
            while (turn != 0)
                toMain.wait(lock);
            ++served;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        toPartner.notify_one();
    }
    partner.join();
    if (answered != served) state.SkipWithError("lost a round");
    state.SetItemsProcessed(state.iterations() * rounds);
}

// Wall-clock time is used because half of each round trip happens on the partner thread, while
// this one is blocked and uses no CPU time.
BENCHMARK(BM_PingPong_By_Monitor)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();
BENCHMARK(BM_PingPong_By_StdConditionVariable)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

} // namespace
