// runProgram: runs a program in a child process and collects its output.
#ifndef TVLO_TEST_TOOL_CHILDPROCESS_H
#define TVLO_TEST_TOOL_CHILDPROCESS_H

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// What a child wrote and how it ended.
struct ProgramResult {
    std::string out;
    std::string err;
    // The exit status, or -1 when the child did not exit normally.
    int exitStatus = -1;
    // The signal that ended the child, or 0.
    int termSignal = 0;
};

// Runs `path` with `args` (argv[1] onwards; argv[0] is `path`) and standard
// input from /dev/null, reads standard output and standard error to their
// ends and waits for the child. With `stdoutPath` the child's standard output
// is that file (opened for writing) instead, and `out` stays empty.
// exitStatus 127 means exec failed, 126 that the child's descriptors could not
// be set up; a failure to start the child gives exitStatus -1 and an
// explanation in `err`.
inline ProgramResult runProgram(std::string const& path, std::vector<std::string> const& args,
                                char const* stdoutPath = nullptr) {
    ProgramResult result;
    // Everything the child needs is prepared before fork: it only calls
    // async-signal-safe functions.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::string const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        result.err = "pipe2 failed";
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        result.err = "pipe2 failed";
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        result.err = "fork failed";
        return result;
    }
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = stdoutPath ? open(stdoutPath, O_WRONLY) : outPipe[1];
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(126);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openCount = 2;
    while (openCount > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                openCount--;
            }
        }
    }
    for (struct pollfd const& p : fds)
        if (p.fd >= 0) close(p.fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

#endif
