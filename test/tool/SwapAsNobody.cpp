// tvlo_swapper DIR NAME: another user racing the tool. As the user and group
// nobody (65534) it watches DIR with inotify, prints "ready" once watching,
// and when NAME appears there it deletes it and creates its own file under
// that name, readable and writable by everyone. Exit status 0 after the swap,
// 2 on a failed set-up or swap, 3 when NAME does not appear within 30 s.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts a file of our own, mode 0666, where `path` was.
int swap(char const* path) {
    if (unlink(path) != 0) return 2;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0) return 2;
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", argv[1], argv[2]);
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, argv[1], IN_CREATE | IN_MOVED_TO) < 0) return 2;
    if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 2;
    close(STDOUT_FILENO);
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        struct pollfd p = {watch, POLLIN, 0};
        int ready = poll(&p, 1, 30000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 3;
        ssize_t n = read(watch, events, sizeof events);
        if (n <= 0) return 2;
        for (char* e = events; e < events + n;) {
            struct inotify_event const* event = reinterpret_cast<struct inotify_event const*>(e);
            if (event->len > 0 && strcmp(event->name, argv[2]) == 0) return swap(path);
            e += sizeof(struct inotify_event) + event->len;
        }
    }
}
