// parent_gone_host: a stand-in for the host application that starts
// player.exe as the chat client does, with CreateProcess, and then goes
// away, as a crashed or killed client would. The player's standard output
// and error go to LOG (a pipe it inherited from us would outlive us and
// keep the test's reader waiting); we exit once FLAG exists.
//
//   parent_gone_host.exe LOG FLAG PLAYER.exe [ARGUMENT...]   (under wine: Z:\... paths)
//
// tests/e2e/parent_gone_e2e_test.cpp runs it through scripts/windows_e2e.sh.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument as the C runtime's parser reads it back: quoted, with
// backslashes doubled only where they come before a quote.
std::string quoted(const std::string& arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: parent_gone_host LOG FLAG PLAYER.exe [ARGUMENT...]\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE log = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }

    std::string command_line;
    for (int i = 3; i < argc; ++i) command_line += (i > 3 ? " " : "") + quoted(argv[i]);
    // Our own standard handles must not reach the player: whoever reads
    // them would wait for their end long after ours.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = GetStdHandle(which);
        if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[3], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", argv[3], GetLastError());
        return 1;
    }
    // The player's own handle to its log stays open; ours and the process's go.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(log);
    std::printf("player pid %lu\n", process.dwProcessId);
    std::fflush(stdout);

    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    return 0;
}
