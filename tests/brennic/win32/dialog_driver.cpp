// Drives Brennic.exe as a user would, through its windows: finds the dialogs, reads their texts
// and clicks their controls. Run under wine by run-dialog-flows.sh; each flow prints its steps
// and exits 0, or names the first check that failed and exits 1.
//
//   dialog_driver FLOW BRENNIC.EXE     no-box | test-cycle | close-during-test | about
//   dialog_driver STEP                 wait-dialog | open-about | close-all (for screenshots)
//   dialog_driver press-test           the test button pressed: the recording runs
//   dialog_driver wait-file FILE BYTES until FILE holds at least BYTES
//   dialog_driver release-test         the button released, the recording finished, the
//                                      dialog closed
// The steps act on a program started apart, in the current folder.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The program's own texts, written out here so that a changed text in the program is caught.
const wchar_t kSignalTest[] = L"信号测试";
const wchar_t kStopTest[] = L"停止测试";
const wchar_t kNoBox[] = L"    没有连接QX设备!\n来电测试程序将自动退出。";
const wchar_t kAboutCaption[] = L"关于 Brennic";
const wchar_t kAboutVersion[] = L"Brennic，1.0 版";

constexpr int kTestButton = 1001;
constexpr int kAboutButton = 57664;
constexpr int kAboutMenuItem = 16;
constexpr int kMessageText = 0xFFFF;  // the static text of a message box
constexpr DWORD kPatienceMs = 30000;

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
    std::exit(1);
}

void step(const char* what) {
    std::printf("  %s\n", what);
    std::fflush(stdout);
}

std::string narrow(const std::wstring& text) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

std::wstring textOf(HWND window) {
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

void expectText(HWND window, const wchar_t* expected, const char* what) {
    const std::wstring actual = textOf(window);
    if (actual != expected) {
        fail(std::string(what) + ": \"" + narrow(actual) + "\", expected \"" + narrow(expected) +
             "\"");
    }
}

bool waitFor(const std::function<bool()>& condition, DWORD ms = kPatienceMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

// A visible dialog window of the program: the main dialog has the test button, a message box
// its static text, the About box its caption.
enum class Kind { Main, Message, About };

DWORD g_process = 0;  // 0: any process
bool g_anyVisibility = false;

struct Search {
    Kind kind;
    HWND found;
};

BOOL CALLBACK inspect(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if ((g_process != 0 && process != g_process) || std::wcscmp(className, L"#32770") != 0 ||
        (!g_anyVisibility && !IsWindowVisible(window))) {
        return TRUE;
    }
    bool match = false;
    switch (search->kind) {
        case Kind::Main:
            match = GetDlgItem(window, kTestButton) != nullptr;
            break;
        case Kind::Message:
            match = GetDlgItem(window, kTestButton) == nullptr &&
                    GetDlgItem(window, kMessageText) != nullptr;
            break;
        case Kind::About:
            match = textOf(window) == kAboutCaption;
            break;
    }
    if (match) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND find(Kind kind) {
    Search search{kind, nullptr};
    EnumWindows(inspect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitForWindow(Kind kind, const char* what) {
    HWND window = nullptr;
    if (!waitFor([&] { return (window = find(kind)) != nullptr; })) {
        fail(std::string("no ") + what + " appeared");
    }
    return window;
}

void waitGone(HWND window, const char* what) {
    if (!waitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); })) {
        fail(std::string(what) + " did not close");
    }
}

// Clicks a button and returns once the program has handled the click.
void click(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr) {
        fail("no control " + std::to_string(id));
    }
    SendMessageW(button, BM_CLICK, 0, 0);
}

// Clicks a button whose handler runs a modal dialog, without waiting for it to end.
void clickLater(HWND dialog, int id) {
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

bool pressed(HWND dialog) {
    return SendMessageW(GetDlgItem(dialog, kTestButton), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

PROCESS_INFORMATION start(const char* program) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string commandLine = std::string("\"") + program + "\"";
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        fail(std::string("cannot start ") + program);
    }
    g_process = info.dwProcessId;
    return info;
}

void expectExit(const PROCESS_INFORMATION& info) {
    if (WaitForSingleObject(info.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 9);
        fail("the program did not end");
    }
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    if (code != 0) {
        fail("the program ended with " + std::to_string(code));
    }
}

// The recorded file: a final 48-byte header and whole packet pairs of 500 bytes.
void expectFinishedRecording() {
    std::FILE* file = std::fopen("CallSignalFile.wav", "rb");
    if (file == nullptr) {
        fail("no CallSignalFile.wav");
    }
    unsigned char header[48] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    auto word = [&](int at) {
        return static_cast<long>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                 static_cast<unsigned>(header[at + 3]) << 24);
    };
    if (got != 48 || std::memcmp(header, "RIFF", 4) != 0) {
        fail("CallSignalFile.wav has no RIFF header");
    }
    if (word(4) != size - 8 || word(44) != size - 48) {
        fail("the header of CallSignalFile.wav is not final: size " + std::to_string(size) +
             ", RIFF size " + std::to_string(word(4)) + ", data size " + std::to_string(word(44)));
    }
    if (size <= 48 || (size - 48) % 500 != 0) {
        fail("CallSignalFile.wav holds " + std::to_string(size) + " bytes, not 48 + 500 k, k > 0");
    }
    std::printf("  CallSignalFile.wav: %ld bytes, header final\n", size);
}

void pressTest(HWND dialog) {
    click(dialog, kTestButton);
    expectText(GetDlgItem(dialog, kTestButton), kStopTest, "pressed test button");
    if (!pressed(dialog)) {
        fail("the test button popped out although a box is connected");
    }
}

void startTest(HWND dialog) {
    pressTest(dialog);
    // Long enough for several packet pairs at the box's 16 pairs a second.
    Sleep(1500);
}

void releaseTest(HWND dialog) {
    click(dialog, kTestButton);
    if (pressed(dialog) || !IsWindowEnabled(GetDlgItem(dialog, kTestButton))) {
        fail("the released test button is not out and enabled");
    }
    expectText(GetDlgItem(dialog, kTestButton), kSignalTest, "released test button");
    step("released");
    expectFinishedRecording();
}

// The size of a file another program is writing, or -1 while there is none.
long long sizeOf(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    LARGE_INTEGER size{};
    const bool known = GetFileSizeEx(file, &size) != FALSE;
    CloseHandle(file);
    return known ? size.QuadPart : -1;
}

// No box: the message, a press that cannot start, then the dialog closes itself at the
// second timer tick after the message was dismissed.
void noBox(const char* program) {
    const PROCESS_INFORMATION info = start(program);
    HWND message = waitForWindow(Kind::Message, "message box");
    step("message box shown");
    expectText(message, L"Brennic", "message box title");
    expectText(GetDlgItem(message, kMessageText), kNoBox, "message text");
    // The message holds the dialog's initialisation, so the dialog is not shown yet; its
    // button already answers. A press while not connected cannot start: it pops out again.
    g_anyVisibility = true;
    HWND dialog = waitForWindow(Kind::Main, "main dialog");
    g_anyVisibility = false;
    click(dialog, kTestButton);
    if (pressed(dialog)) {
        fail("a failed start left the test button pressed");
    }
    expectText(GetDlgItem(dialog, kTestButton), kSignalTest, "test button after a failed start");
    step("failed start popped the button out");
    clickLater(message, IDOK);
    waitGone(message, "message box");
    const auto dismissed = Clock::now();
    step("message dismissed");
    // Not shown until its initialisation has ended, so its end is its destruction.
    if (!waitFor([&] { return !IsWindow(dialog); })) {
        fail("the dialog did not close itself");
    }
    const auto closedAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dismissed).count();
    // Ticks come every 200 ms: the first at 200 ms, the second, which closes, at 400 ms.
    if (closedAfter < 300) {
        fail("the dialog closed " + std::to_string(closedAfter) +
             " ms after the message: before the second timer tick");
    }
    std::printf("  dialog closed itself %lld ms after the message\n",
                static_cast<long long>(closedAfter));
    expectExit(info);
}

void testCycle(const char* program) {
    const PROCESS_INFORMATION info = start(program);
    HWND dialog = waitForWindow(Kind::Main, "main dialog");
    expectText(dialog, L"Brennic", "dialog caption");
    expectText(GetDlgItem(dialog, kTestButton), kSignalTest, "test button");
    startTest(dialog);
    step("pressed: recording");
    releaseTest(dialog);
    click(dialog, IDCANCEL);
    expectExit(info);
}

void closeDuringTest(const char* program) {
    const PROCESS_INFORMATION info = start(program);
    HWND dialog = waitForWindow(Kind::Main, "main dialog");
    startTest(dialog);
    step("pressed: recording; cancel");
    click(dialog, IDCANCEL);
    expectExit(info);
    expectFinishedRecording();
}

void closeAbout() {
    HWND about = waitForWindow(Kind::About, "About box");
    expectText(GetDlgItem(about, IDOK), L"确定", "About box OK button");
    clickLater(about, IDOK);
    waitGone(about, "About box");
}

void about(const char* program) {
    const PROCESS_INFORMATION info = start(program);
    HWND dialog = waitForWindow(Kind::Main, "main dialog");
    clickLater(dialog, kAboutButton);
    closeAbout();
    step("About button opened the About box");
    // The system-menu item; the low four bits of a system command belong to the system.
    PostMessageW(dialog, WM_SYSCOMMAND, kAboutMenuItem | 0x3, 0);
    closeAbout();
    step("system-menu item 16 opened the About box");
    click(dialog, IDCANCEL);
    expectExit(info);
}

BOOL CALLBACK findVersionText(HWND child, LPARAM found) {
    if (textOf(child) == kAboutVersion) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const char* program = argc > 2 ? argv[2] : nullptr;
    std::printf("%s\n", what.c_str());
    if (what == "no-box" && program != nullptr) {
        noBox(program);
    } else if (what == "test-cycle" && program != nullptr) {
        testCycle(program);
    } else if (what == "close-during-test" && program != nullptr) {
        closeDuringTest(program);
    } else if (what == "about" && program != nullptr) {
        about(program);
    } else if (what == "wait-dialog") {
        waitForWindow(Kind::Main, "main dialog");
        Sleep(500);  // painted
    } else if (what == "open-about") {
        clickLater(waitForWindow(Kind::Main, "main dialog"), kAboutButton);
        HWND box = waitForWindow(Kind::About, "About box");
        bool found = false;
        EnumChildWindows(box, findVersionText, reinterpret_cast<LPARAM>(&found));
        if (!found) {
            fail("the About box lacks its version line");
        }
        Sleep(500);
    } else if (what == "press-test") {
        // Without a box the program shows its message first, and the dialog only behind it.
        HWND dialog = nullptr;
        HWND message = nullptr;
        if (!waitFor([&] {
                return (dialog = find(Kind::Main)) != nullptr ||
                       (message = find(Kind::Message)) != nullptr;
            })) {
            fail("no main dialog appeared");
        }
        if (message != nullptr) {
            fail("the program found no box: \"" +
                 narrow(textOf(GetDlgItem(message, kMessageText))) + "\"");
        }
        pressTest(dialog);
        step("pressed: recording");
    } else if (what == "wait-file" && argc == 4) {
        const long long wanted = std::atoll(argv[3]);
        long long size = -1;
        if (!waitFor([&] { return (size = sizeOf(argv[2])) >= wanted; })) {
            fail(std::string(argv[2]) + " holds " + std::to_string(size) + " bytes, not " +
                 std::to_string(wanted));
        }
        std::printf("  %s: %lld bytes\n", argv[2], size);
    } else if (what == "release-test") {
        HWND dialog = waitForWindow(Kind::Main, "main dialog");
        releaseTest(dialog);
        click(dialog, IDCANCEL);
    } else if (what == "close-all") {
        if (HWND box = find(Kind::About)) {
            clickLater(box, IDOK);
            waitGone(box, "About box");
        }
        click(waitForWindow(Kind::Main, "main dialog"), IDCANCEL);
    } else {
        std::printf(
            "usage: dialog_driver no-box|test-cycle|close-during-test|about BRENNIC.EXE\n"
            "       dialog_driver wait-dialog|open-about|close-all|press-test|release-test\n"
            "       dialog_driver wait-file FILE BYTES\n");
        return 2;
    }
    std::printf("ok\n");
    return 0;
}
