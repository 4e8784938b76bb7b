/*
 * Looks the parent up once at construction and then reports whether it has ended. On Windows the
 * parent id comes from a process snapshot; the process is opened and its creation time compared
 * with ours through parent_status_at_start, and the handle is kept only when the result is Alive.
 * Elsewhere the id from getppid is stored and later ids are compared with it through
 * parent_status_by_id. parent_gone asks the system only while the status is Alive, so Gone and
 * Unknown never change.
 */
#include "common/parent_watch.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>
#else
#include <unistd.h>
#endif

namespace talvek {

ParentStatus parent_status_by_id(long parent_id_at_start, long parent_id_now) {
    // Id 0 or 1 gives Unknown; with a start id of 1234, a later 1 or any other changed id gives
    // Gone.
    if (parent_id_at_start <= 1) return ParentStatus::Unknown;
    return parent_id_now == parent_id_at_start ? ParentStatus::Alive : ParentStatus::Gone;
}

ParentStatus parent_status_at_start(const ParentLookup& lookup) {
    if (!lookup.id_found) return ParentStatus::Unknown;
    // Only an open that failed because no process has the id counts as Gone.
    if (!lookup.opened) {
        // Denied (a parent of higher integrity): we cannot tell, so we never say gone.
        return lookup.no_such_process ? ParentStatus::Gone : ParentStatus::Unknown;
    }
    // A time the system would not give is no evidence either way.
    if (lookup.parent_created == 0 || lookup.own_created == 0) return ParentStatus::Alive;
    // Parent created at 500 and we at 400: the holder of the id is newer than us, so it is not our
    // parent and ours has ended.
    return lookup.parent_created > lookup.own_created ? ParentStatus::Gone : ParentStatus::Alive;
}

#ifdef _WIN32

namespace {

// 0 when the snapshot fails or our own entry is not in it; the constructor reads 0 as no parent
// found.
DWORD parent_process_id() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD own = GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == own) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

uint64_t creation_time(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    // The two 32-bit halves make one 100 ns count; 0 on failure, which parent_status_at_start
    // takes as no evidence.
    return (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

ParentWatch::ParentWatch() {
    ParentLookup lookup;
    const DWORD parent = parent_process_id();
    lookup.id_found = parent != 0;
    HANDLE handle = nullptr;
    if (lookup.id_found) {
        // SYNCHRONIZE to wait on it, the limited query right for its times:
        // both are granted on any process of the same user.
        handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent);
        lookup.opened = handle != nullptr;
        if (handle) {
            lookup.parent_created = creation_time(handle);
            lookup.own_created = creation_time(GetCurrentProcess());
        } else {
            lookup.no_such_process = GetLastError() == ERROR_INVALID_PARAMETER;
        }
    }
    // Any status but Alive closes the handle, and parent_gone returns before touching
    // parent_handle.
    status = parent_status_at_start(lookup);
    if (status == ParentStatus::Alive) {
        parent_handle = handle;
    } else if (handle) {
        CloseHandle(handle);
    }
}

ParentWatch::~ParentWatch() {
    if (parent_handle) CloseHandle(static_cast<HANDLE>(parent_handle));
}

bool ParentWatch::parent_gone() {
    if (status != ParentStatus::Alive) return status == ParentStatus::Gone;
    // The handle keeps the process object, and so its id, from being reused.
    if (WaitForSingleObject(static_cast<HANDLE>(parent_handle), 0) == WAIT_OBJECT_0) {
        status = ParentStatus::Gone;
    }
    return status == ParentStatus::Gone;
}

#else

ParentWatch::ParentWatch() : parent_id(static_cast<long>(getppid())) {
    // The id is compared with itself, so the result is Alive unless it is 0 or 1.
    status = parent_status_by_id(parent_id, parent_id);
}

ParentWatch::~ParentWatch() = default;

bool ParentWatch::parent_gone() {
    if (status != ParentStatus::Alive) return status == ParentStatus::Gone;
    status = parent_status_by_id(parent_id, static_cast<long>(getppid()));
    return status == ParentStatus::Gone;
}

#endif

}  // namespace talvek
