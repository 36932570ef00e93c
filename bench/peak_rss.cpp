// Runs a command and reports its peak RSS as the kernel's ru_maxrss of that child.
//
//   peak_rss COMMAND [ARGS...]
//
// Why a launcher: on exec, Linux carries the high-water RSS of the image being replaced into the
// new program's ru_maxrss, so a child forked straight from the benchmark runner (a Python process
// holding the corpus) would report at least the runner's size. Forked from this small program,
// the child inherits only a few hundred kilobytes, below any program measured. Prints
// "BENCH_PEAK_RSS_KB <n>" on standard error after the child ends, and exits with its status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_rss COMMAND [ARGS...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("peak_rss: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("peak_rss: wait4");
        return 2;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "BENCH_PEAK_RSS_KB %ld\n", usage.ru_maxrss);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
