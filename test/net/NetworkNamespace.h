// inOwnNetworkNamespace: a test body run in a child process inside a
// network namespace of its own.
#ifndef TVLO_TEST_NET_NETWORKNAMESPACE_H
#define TVLO_TEST_NET_NETWORKNAMESPACE_H

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// The set-up for servers at 127.0.0.2, 127.0.0.3 and 127.0.0.4 (all of
// 127/8 is local, but a server binds only to an address an interface holds).
inline constexpr char kThreeLoopbackAddresses[] = "set -e; exec >/dev/null 2>&1; ip link set lo up;"
                                                  " ip addr add 127.0.0.2/8 dev lo; ip addr add 127.0.0.3/8 dev lo;"
                                                  " ip addr add 127.0.0.4/8 dev lo";

// The pieces of `text` that each end in `end`, as a body in the namespace
// reports its results; what follows the last `end` is dropped:
// ("a;b;c", ';') -> {"a", "b"}.
inline std::vector<std::string> splitEnded(std::string const& text, char end) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    return pieces;
}

struct NamespaceRun {
    std::string skipReason; // not empty: the environment cannot do it
    std::string output;
};

// Runs `body` in a child process inside a new network namespace that the shell
// `setup` configures, and returns what it printed (or the text of the
// exception it threw, after "exception: "). Bounded by a 60 s deadline.
inline NamespaceRun inOwnNetworkNamespace(char const* setup, std::function<std::string()> const& body) {
    NamespaceRun run;
    if (geteuid() != 0) {
        run.skipReason = "a network namespace of its own needs root";
        return run;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        run.skipReason = "pipe failed";
        return run;
    }
    pid_t pid = fork();
    if (pid < 0) {
        run.skipReason = "fork failed";
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        if (unshare(CLONE_NEWNET) != 0) {
            out = std::string("S") + "unshare(CLONE_NEWNET) failed: " + strerror(errno);
        } else if (system(setup) != 0) {
            out = "Snetwork setup with ip(8) failed in the new namespace";
        } else {
            try {
                out = "R" + body();
            } catch (std::exception const& e) {
                out = std::string("R") + "exception: " + e.what();
            }
        }
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "namespace child timed out";
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    if (received.empty()) {
        ADD_FAILURE() << "namespace child reported nothing";
    } else if (received[0] == 'S') {
        run.skipReason = received.substr(1);
    } else {
        run.output = received.substr(1);
    }
    return run;
}

#endif
