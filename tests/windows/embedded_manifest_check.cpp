// embedded_manifest_check: reads the application manifest back out of each
// Windows program named on its command line, by the lookup Windows' loader
// makes when it starts the process (resource 1 of type RT_MANIFEST), and
// fails unless it declares per-monitor DPI awareness in both forms
// (windows/talvek.manifest). Prints each manifest it read.
//
//   embedded_manifest_check.exe PROGRAM.exe...     (under wine: Z:\... paths)
//
// scripts/windows_e2e.sh runs it on player.exe and preview.exe.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// Exactly as windows/talvek.manifest writes them: the Windows 10 1607 form
// and the Vista to 8.1 fall-back.
constexpr const char* REQUIRED_ELEMENTS[] = {
    "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
    "PerMonitorV2, PerMonitor</dpiAwareness>",
    "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"
    "true/pm</dpiAware>",
};

// MAKEINTRESOURCEW without its C cast.
LPCWSTR resource_id(WORD id) {
    return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id));
}
const LPCWSTR MANIFEST_TYPE = resource_id(24);  // RT_MANIFEST
const LPCWSTR PROCESS_MANIFEST = resource_id(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID

BOOL CALLBACK count_name(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}
BOOL CALLBACK count_language(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// The text of the program's one process manifest; false, said why, when it
// has none, or more than one the loader could pick from.
bool read_manifest(HMODULE module, std::string& text) {
    int names = 0;
    EnumResourceNamesW(module, MANIFEST_TYPE, count_name, reinterpret_cast<LONG_PTR>(&names));
    int languages = 0;
    EnumResourceLanguagesW(module, MANIFEST_TYPE, PROCESS_MANIFEST, count_language,
                           reinterpret_cast<LONG_PTR>(&languages));
    if (names != 1 || languages != 1) {
        std::printf("  %d manifest resources, %d languages of resource 1; want 1 and 1\n", names,
                    languages);
        return false;
    }
    HRSRC found = FindResourceW(module, PROCESS_MANIFEST, MANIFEST_TYPE);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        std::printf("  resource 1 of type RT_MANIFEST not readable (error %lu)\n",
                    GetLastError());
        return false;
    }
    text.assign(static_cast<const char*>(bytes), SizeofResource(module, found));
    return true;
}

bool check(const wchar_t* path) {
    std::printf("%ls:\n", path);
    // As data only: nothing of the program runs, and its imports are not loaded.
    HMODULE module =
        LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf("  cannot open it (error %lu)\n", GetLastError());
        return false;
    }
    std::string text;
    bool ok = read_manifest(module, text);
    FreeLibrary(module);
    if (!ok) return false;
    std::printf("%s\n", text.c_str());
    for (const char* element : REQUIRED_ELEMENTS) {
        if (text.find(element) == std::string::npos) {
            std::printf("  missing: %s\n", element);
            ok = false;
        }
    }
    std::printf("  %s\n", ok ? "declares per-monitor DPI awareness" : "FAILED");
    return ok;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        std::fprintf(stderr, "usage: embedded_manifest_check PROGRAM.exe...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!check(argv[i])) ++failed;
    }
    LocalFree(argv);
    std::printf("%d of %d programs carry the DPI-aware manifest\n", argc - 1 - failed, argc - 1);
    return failed ? 1 : 0;
}
