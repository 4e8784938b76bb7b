/*
 * Runs a program under test as a child through posix_spawn, with its standard output and error
 * sent into two pipes that two reader threads drain into strings guarded by one mutex. The
 * constructor lays the caller's NAME=value entries over the inherited environment. wait polls
 * waitpid until the child ends or time runs out, then joins the readers so all output is in. The
 * destructor kills a child still running. A failed spawn leaves pid at -1, which started, wait and
 * signal check.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvek::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env) {
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps these ends out of the child apart from the dup2 copies on 1 and 2, so the
    // pipes close when the child exits.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return;
    }

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const std::string& extra : env) {
            // An inherited entry is dropped only when an extra starts with its full NAME=, so PATH
            // is not taken for PATHX.
            if (extra.compare(0, name.size() + 1, name + "=") == 0) overridden = true;
        }
        if (!overridden) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    std::vector<char*> args;
    // These pointers point into argv's and environment's strings, which outlive the posix_spawn
    // call.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends, or the readers would never see end of file; after a
    // failed spawn they see it at once.
    close(out_pipe[1]);
    close(err_pipe[1]);

    out_reader = std::thread([this, fd = out_pipe[0]] { pump(fd, out_text); });
    err_reader = std::thread([this, fd = err_pipe[0]] { pump(fd, err_text); });
}

ChildProcess::~ChildProcess() {
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        // After SIGKILL, wait reaps the child and joins the readers.
        wait(std::chrono::seconds(5));
    }
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
}

void ChildProcess::pump(int fd, std::string& sink) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The lock is taken per chunk, so out() and err() can copy while the child is still
        // writing.
        std::lock_guard<std::mutex> lock(mutex);
        sink.append(buf, static_cast<size_t>(n));
    }
    close(fd);
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid <= 0) return -1;
    if (reaped) return status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            reaped = true;
            // exit(3) gives 3; death by SIGKILL, signal 9, gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            // The pipes close when the process ends: collect the last output.
            if (out_reader.joinable()) out_reader.join();
            if (err_reader.joinable()) err_reader.join();
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::signal(int sig) {
    if (pid > 0 && !reaped) kill(pid, sig);
}

std::string ChildProcess::out() const {
    std::lock_guard<std::mutex> lock(mutex);
    return out_text;
}

std::string ChildProcess::err() const {
    std::lock_guard<std::mutex> lock(mutex);
    return err_text;
}

bool ChildProcess::wait_for_output(const std::string& text,
                                   std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (out().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline counts output that came during the final sleep; a zero
    // timeout still checks once.
    return out().find(text) != std::string::npos;
}

}  // namespace talvek::testing
