// LoggedProcess: a program run by a test, its output read into a log, for tests.
#ifndef TVLO_TEST_NET_LOGGEDPROCESS_H
#define TVLO_TEST_NET_LOGGEDPROCESS_H

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A program that a test runs, its standard output and error read into a log
// by a thread of its own, so that the test waits for a line instead of
// sleeping. The program gets SIGKILL should the thread that started it end first (the
// test died); stop(), or the destructor, ends it with SIGTERM and waits.
class LoggedProcess {
public:
    LoggedProcess() = default;
    ~LoggedProcess() { stop(); }
    LoggedProcess(LoggedProcess const&) = delete;
    LoggedProcess& operator=(LoggedProcess const&) = delete;

    // Starts argv[0] (a full path) with the other words; false when it
    // cannot be started.
    bool start(std::vector<std::string> const& argv) {
        stop();
        _log.clear();
        _logClosed = false;
        int log[2];
        if (pipe2(log, O_CLOEXEC) != 0) return false;
        std::vector<char*> words;
        for (std::string const& word : argv)
            words.push_back(const_cast<char*>(word.c_str()));
        words.push_back(nullptr);
        pid_t parent = getpid();
        _pid = fork();
        if (_pid < 0) {
            close(log[0]);
            close(log[1]);
            return false;
        }
        if (_pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
            if (in < 0 || dup2(in, 0) < 0 || dup2(log[1], 1) < 0 || dup2(log[1], 2) < 0) _exit(126);
            execv(words[0], words.data());
            _exit(127);
        }
        close(log[1]);
        _reader = std::thread([this, fd = log[0]] { readLog(fd); });
        return true;
    }

    // Asks the program to end (SIGTERM) without waiting.
    void terminate() {
        if (_pid > 0) kill(_pid, SIGTERM);
    }

    // SIGTERM, and SIGKILL when the program has not ended 5 seconds later;
    // then the log is complete.
    void stop() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            finish(5);
        }
        if (_reader.joinable()) _reader.join();
    }

    // Waits up to `seconds` for the program to close its output (it does so
    // by ending) and reaps it: its exit status, or -1 when it did not exit
    // normally or in time (it is killed then).
    int finish(int seconds) {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return _logClosed; });
        }
        int status = -1;
        if (_pid > 0) {
            if (!_logClosed) kill(_pid, SIGKILL);
            while (waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
            }
            _pid = -1;
        }
        if (_reader.joinable()) _reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Until the log holds `text` (true), the program closed its output, or
    // `seconds` passed (false).
    bool waitForLog(std::string const& text, int seconds) {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            return _log.find(text) != std::string::npos || _logClosed;
        }) && _log.find(text) != std::string::npos;
    }

    std::string log() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _log;
    }

private:
    void readLog(int fd) {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(_mutex);
            if (n <= 0) {
                _logClosed = true;
                _changed.notify_all();
                break;
            }
            _log.append(buffer, static_cast<size_t>(n));
            _changed.notify_all();
        }
        close(fd);
    }

    pid_t _pid = -1;
    std::thread _reader;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::string _log;
    bool _logClosed = false;
};

#endif
