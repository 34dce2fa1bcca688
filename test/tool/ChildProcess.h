// runProgram: runs a program in a child process and collects its output.
#ifndef TVLO_TEST_TOOL_CHILDPROCESS_H
#define TVLO_TEST_TOOL_CHILDPROCESS_H

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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

// How the child is set up before it runs the program.
struct ProgramOptions {
    // Working directory of the child; empty: the caller's.
    std::string cwd;
    // With `cwd`: the child removes that (empty) directory after entering it,
    // so that nothing can be created in its working directory.
    bool removeCwd = false;
    // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; negative: unchanged.
    long long fileSizeLimit = -1;
    // The umask of the child.
    mode_t umask = 022;
    // NAME=value entries added to the environment of the child.
    std::vector<std::string> environment;
    // When set, the child's standard output is this file (opened for
    // writing) instead of the pipe, and `out` stays empty.
    char const* stdoutPath = nullptr;
    // When set, the child's standard input is this file instead of /dev/null.
    char const* stdinPath = nullptr;
};

// Runs `path` with `args` (argv[1] onwards; argv[0] is `path`) and standard
// input from /dev/null (or options.stdinPath), reads standard output and standard error to their
// ends and waits for the child. exitStatus 127 means exec failed, 126 that the
// set-up of `options` failed; a failure to start the child gives exitStatus -1
// and an explanation in `err`.
inline ProgramResult runProgram(std::string const& path, std::vector<std::string> const& args,
                                ProgramOptions const& options = ProgramOptions()) {
    ProgramResult result;
    // Everything the child needs is prepared before fork: it only calls
    // async-signal-safe functions.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::string const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    for (std::string const& entry : options.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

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
        int in = open(options.stdinPath ? options.stdinPath : "/dev/null", O_RDONLY);
        int out = options.stdoutPath ? open(options.stdoutPath, O_WRONLY) : outPipe[1];
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errPipe[1], 2) < 0) _exit(126);
        ::umask(options.umask);
        if (!options.cwd.empty()) {
            if (chdir(options.cwd.c_str()) != 0) _exit(126);
            if (options.removeCwd && rmdir(options.cwd.c_str()) != 0) _exit(126);
        }
        if (options.fileSizeLimit >= 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
            if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execve(path.c_str(), argv.data(), envp.data());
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
