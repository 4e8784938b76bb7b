/*
 * Picks which build of a program an end-to-end test starts and adapts its command, environment,
 * shown argv[0] and socket error codes to that build. A non-empty environment variable replaces
 * the built path and brings in the launcher words, and a path ending in ".exe" marks a Windows
 * program, which loses the x11 driver entry, shows absolute Unix paths as wine Z: paths and
 * reports Winsock numbers.
 */
#include "tests/e2e/program_under_test.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "tests/e2e/program_env.h"

namespace talvek::testing {

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ProgramUnderTest::ProgramUnderTest(const char* variable, std::string built_path)
    : program_path(std::move(built_path)) {
    // An unset or empty variable keeps the built path, and the launcher is read only when the path
    // is replaced.
    if (const char* other = std::getenv(variable); other && *other) {
        program_path = other;
        if (const char* words = std::getenv("TALVEK_E2E_LAUNCHER")) {
            std::istringstream in(words);
            for (std::string word; in >> word;) launcher.push_back(word);
        }
    }
    is_windows = ends_with(program_path, ".exe");
}

std::vector<std::string> ProgramUnderTest::command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = launcher;
    argv.push_back(program_path);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> ProgramUnderTest::env(std::vector<std::string> entries) const {
    if (is_windows) {
        entries.erase(std::remove(entries.begin(), entries.end(), "SDL_VIDEODRIVER=x11"),
                      entries.end());
    }
    return program_env(std::move(entries));
}

std::string ProgramUnderTest::shown_name() const {
    // Only an absolute path gets rewritten, so "/opt/p.exe" shows as "Z:\opt\p.exe" and a relative
    // one stays as given.
    if (!is_windows || program_path.empty() || program_path[0] != '/') return program_path;
    // wine hands a Unix path over as the drive Z: path of the same file.
    return wine_path(program_path);
}

std::string wine_path(const std::string& unix_path) {
    std::string name = "Z:" + unix_path;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

int socket_error_code(const ProgramUnderTest& program, int posix_errno) {
    if (!program.windows()) return posix_errno;
    // Winsock's numbers (WSAEMSGSIZE, WSAEADDRINUSE, WSAECONNRESET) for the
    // errno values the tests meet.
    switch (posix_errno) {
    case EMSGSIZE: return 10040;
    case EADDRINUSE: return 10048;
    case ECONNRESET: return 10054;
    // Any other errno is passed through unchanged.
    default: return posix_errno;
    }
}

}  // namespace talvek::testing
