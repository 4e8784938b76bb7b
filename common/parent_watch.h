#pragma once
// Whether the host application that started us is still there. When it
// crashes or is killed nobody ends our process (Windows never ends a child
// with its parent), and the last picture would stay on screen looking live.
//
// The decisions are pure functions of what the system reported, so a test
// can play every case; ParentWatch asks the system and applies them.

#include <cstdint>

namespace talvek {

enum class ParentStatus {
    Alive,
    Gone,
    Unknown,  // nothing to watch: no parent to be found, or no right to look
};

// Linux: an orphan is handed to init or to a subreaper, so our parent id
// changes exactly when the parent ends. Started by init (id 1) or with no
// parent id at all, there is nothing to watch.
ParentStatus parent_status_by_id(long parent_id_at_start, long parent_id_now);

// Windows, at start: what looking the parent up gave. Process ids are
// reused at once, so a process holding the id that was created after us is
// not our parent: ours has ended already.
struct ParentLookup {
    bool id_found = false;     // our own entry in the process list named a parent
    bool opened = false;       // a handle to the process of that id
    bool no_such_process = false;  // the open failed because none has the id
    uint64_t parent_created = 0;   // creation times, in the system's 100 ns units
    uint64_t own_created = 0;
};
ParentStatus parent_status_at_start(const ParentLookup& lookup);

class ParentWatch {
public:
    // Looks the parent up at once: call it first thing in main, before the
    // parent has had time to go.
    ParentWatch();
    ~ParentWatch();
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;

    // Asks the system; once gone, always gone. Cheap (one system call), but
    // meant for about once a second.
    bool parent_gone();
    // Whether there is a parent to watch at all.
    bool watching() const { return status != ParentStatus::Unknown; }

private:
    ParentStatus status = ParentStatus::Unknown;
#ifdef _WIN32
    void* parent_handle = nullptr;  // HANDLE with SYNCHRONIZE access
#else
    long parent_id = 0;
#endif
};

}  // namespace talvek
