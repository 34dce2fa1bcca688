// ForkedChild: a child process that does one thing, reports it done, and waits to be let go.
#ifndef TVLO_TEST_IO_FORKEDCHILD_H
#define TVLO_TEST_IO_FORKEDCHILD_H

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// The child runs `body` (its return value is the exit status; an exception
// gives 99), tells the parent it is ready, then waits until the parent calls
// letGo() or at most `holdMs` milliseconds, and exits without running any of
// the parent's clean-up. Every wait is bounded.
class ForkedChild {
public:
    template <class Body> explicit ForkedChild(Body body, int holdMs = 10000) {
        if (pipe(_ready) != 0 || pipe(_go) != 0) return;
        _pid = fork();
        if (_pid == 0) {
            ::close(_ready[0]);
            ::close(_go[1]);
            int status = 99;
            try {
                status = body();
            } catch (...) {
            }
            char c = static_cast<char>(status);
            if (::write(_ready[1], &c, 1) != 1) _exit(98);
            struct pollfd fd = {_go[0], POLLIN, 0};
            poll(&fd, 1, holdMs);
            _exit(status);
        }
        ::close(_ready[1]);
        ::close(_go[0]);
    }
    ~ForkedChild() {
        if (_pid > 0) wait();
        ::close(_ready[0]);
    }
    ForkedChild(ForkedChild const&) = delete;
    ForkedChild& operator=(ForkedChild const&) = delete;

    bool started() const { return _pid > 0; }
    // The body's status once it has run, -1 when the child did not report
    // within 10 seconds.
    int waitReady() {
        struct pollfd fd = {_ready[0], POLLIN, 0};
        char c;
        if (poll(&fd, 1, 10000) != 1 || ::read(_ready[0], &c, 1) != 1) return -1;
        return static_cast<unsigned char>(c);
    }
    void letGo() {
        if (_go[1] >= 0) {
            ::close(_go[1]);
            _go[1] = -1;
        }
    }
    // The exit status, or -1 when the child did not exit normally. A child
    // that has not ended 10 seconds after letGo() is killed.
    int wait() {
        if (_pid <= 0) return -1;
        pid_t pid = _pid;
        _pid = -1;
        letGo();
        int status = 0;
        pid_t rc = 0;
        for (int i = 0; i < 1000 && (rc = waitpid(pid, &status, WNOHANG)) == 0; ++i)
            usleep(10000);
        if (rc == 0) {
            kill(pid, SIGKILL);
            rc = waitpid(pid, &status, 0);
        }
        if (rc != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t _pid = -1;
    int _ready[2] = {-1, -1};
    int _go[2] = {-1, -1};
};

#endif
