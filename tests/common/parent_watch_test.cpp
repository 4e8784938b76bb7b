// Whether the host application is gone, decided from what the system says:
// on Linux our parent id changing, on Windows the process that holds the
// parent's id at our start, weighed by its creation time.

#include "common/parent_watch.h"

#include <gtest/gtest.h>

namespace {

using talvek::ParentLookup;
using talvek::ParentStatus;
using talvek::parent_status_at_start;
using talvek::parent_status_by_id;

TEST(ParentStatusById, OrphanedChildSeesItsParentIdChange) {
    EXPECT_EQ(parent_status_by_id(4321, 4321), ParentStatus::Alive);
    EXPECT_EQ(parent_status_by_id(4321, 1), ParentStatus::Gone) << "handed to init";
    EXPECT_EQ(parent_status_by_id(4321, 977), ParentStatus::Gone) << "handed to a subreaper";
}

TEST(ParentStatusById, StartedByInitOrWithoutParentIsNotWatched) {
    EXPECT_EQ(parent_status_by_id(1, 1), ParentStatus::Unknown);
    EXPECT_EQ(parent_status_by_id(1, 4321), ParentStatus::Unknown);
    EXPECT_EQ(parent_status_by_id(0, 0), ParentStatus::Unknown);
}

// A lookup as Windows would report it for a parent created at `parent` and
// ourselves at `own` (100 ns units).
ParentLookup opened_parent(uint64_t parent, uint64_t own) {
    ParentLookup lookup;
    lookup.id_found = true;
    lookup.opened = true;
    lookup.parent_created = parent;
    lookup.own_created = own;
    return lookup;
}

TEST(ParentStatusAtStart, ParentCreatedBeforeUsIsAlive) {
    EXPECT_EQ(parent_status_at_start(opened_parent(1000, 2000)), ParentStatus::Alive);
    // The clock's resolution can give both the same time.
    EXPECT_EQ(parent_status_at_start(opened_parent(2000, 2000)), ParentStatus::Alive);
}

TEST(ParentStatusAtStart, ReusedIdHeldByANewerProcessMeansTheParentIsGone) {
    EXPECT_EQ(parent_status_at_start(opened_parent(2001, 2000)), ParentStatus::Gone);
}

TEST(ParentStatusAtStart, MissingTimesAreNoEvidenceOfAReusedId) {
    EXPECT_EQ(parent_status_at_start(opened_parent(0, 2000)), ParentStatus::Alive);
    EXPECT_EQ(parent_status_at_start(opened_parent(2001, 0)), ParentStatus::Alive);
}

TEST(ParentStatusAtStart, ParentThatCannotBeOpened) {
    ParentLookup lookup;
    lookup.id_found = true;
    lookup.no_such_process = true;
    EXPECT_EQ(parent_status_at_start(lookup), ParentStatus::Gone) << "ended before we looked";
    lookup.no_such_process = false;
    EXPECT_EQ(parent_status_at_start(lookup), ParentStatus::Unknown) << "access denied";
}

TEST(ParentStatusAtStart, NoParentInTheProcessListIsNotWatched) {
    EXPECT_EQ(parent_status_at_start(ParentLookup{}), ParentStatus::Unknown);
}

// The test runner that started this program is still there.
TEST(ParentWatch, LiveParentIsNeverReportedGone) {
    talvek::ParentWatch watch;
    EXPECT_FALSE(watch.parent_gone());
    EXPECT_FALSE(watch.parent_gone());
}

}  // namespace
