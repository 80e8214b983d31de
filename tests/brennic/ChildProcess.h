// A program run as a child process in the current folder, for tests that need a real process:
// signals, resource limits, its exit status. Its standard output comes through a pipe, so a
// test waits for the line that shows a state; its standard error goes to a file. POSIX only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace brennic::test {

class ChildProcess {
public:
    // fileSizeLimit: the largest file the child may write (RLIMIT_FSIZE), 0 for no limit. A
    // write past it fails with EFBIG rather than ending the child.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& errorFile, rlim_t fileSizeLimit = 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe after a fork of a process with threads.
            const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) {
                _exit(126);
            }
            close(out[0]);
            if (fileSizeLimit > 0) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::signal(SIGXFSZ, SIG_IGN);
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    _exit(126);
                }
            }
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }

    ~ChildProcess() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            (void)finish();
        }
        if (out_ >= 0) {
            close(out_);
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0 && out_ >= 0; }

    // Reads the output up to the next line for which wanted holds, and gives it; empty when
    // the output ended first.
    std::string waitForLine(const std::function<bool(const std::string&)>& wanted) {
        for (std::string line; readLine(line);) {
            if (wanted(line)) {
                return line;
            }
        }
        return {};
    }

    void signal(int number) { kill(pid_, number); }

    // Reads the rest of the output, then waits for the child: its exit status, or -1 when a
    // signal ended it.
    int finish() {
        for (std::string line; readLine(line);) {
        }
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Everything the child wrote to its standard output so far.
    const std::string& output() const { return output_; }

private:
    bool readLine(std::string& line) {
        line.clear();
        char c = 0;
        for (;;) {
            const ssize_t got = read(out_, &c, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return !line.empty();
            }
            output_ += c;
            if (c == '\n') {
                return true;
            }
            line += c;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string output_;
};

}  // namespace brennic::test
