// A program run as a child process on Windows, for tests that need a real process: its exit
// status within a bound. A child a test leaves running is ended by force, so that neither the
// test program nor wine waits on it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace velk::test {

class WindowsChildProcess {
public:
    // program: its full path; arguments as they follow it on the command line.
    WindowsChildProcess(const std::string& program, const std::string& arguments) {
        std::string command = "\"" + program + "\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &info_) != FALSE;
    }
    ~WindowsChildProcess() {
        if (started_) {
            if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
                TerminateProcess(info_.hProcess, 9);
            }
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
    }
    WindowsChildProcess(const WindowsChildProcess&) = delete;
    WindowsChildProcess& operator=(const WindowsChildProcess&) = delete;

    bool started() const { return started_; }
    HANDLE process() const { return info_.hProcess; }
    // Its exit code once it has ended, within the bound; nullopt while it still runs.
    std::optional<DWORD> exitCode(unsigned boundMs) const {
        DWORD code = 0;
        if (WaitForSingleObject(info_.hProcess, boundMs) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(info_.hProcess, &code)) {
            return std::nullopt;
        }
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

}  // namespace velk::test
