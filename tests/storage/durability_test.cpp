// Every change is on the disk when the statement that made it returns: nothing written to the database or its log
// is left waiting for a sync, so an acknowledged change survives a power loss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/group_store.hpp"
#include "storage/settings_store.hpp"
#include "storage/setup.hpp"
#include "sync_tracking_vfs.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using testing::TempDir;

TEST(DurabilityTest, EveryCommitIsSyncedBeforeItReturns) {
    TempDir temp;
    testing::SyncTrackingVfs vfs;
    const auto state = setup_app_state(temp.path());
    EXPECT_EQ(vfs.unsynced_files(), std::vector<std::string>{}) << "after the schema was made";

    for (int index = 0; index < 20; ++index) {
        const int syncs_before = vfs.syncs();
        state->with_db([&](Database& database) {
            if (index % 2 == 0) {
                insert_group(database, "group " + std::to_string(index));
            } else {
                upsert_setting(database, "poll_interval_ms", std::to_string(1000 + index));
            }
        });
        EXPECT_EQ(vfs.unsynced_files(), std::vector<std::string>{}) << "after change " << index;
        EXPECT_GT(vfs.syncs(), syncs_before) << "change " << index;
    }
}

}  // namespace
}  // namespace qm::storage
