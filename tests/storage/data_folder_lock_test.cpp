// The data folder's lock: one holder at a time (also within one process, through separate opens of the file),
// free again once the holder is gone, and not kept alive by a program the holder started.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/storage_error.hpp"
#include "storage/data_folder_lock.hpp"
#include "support/child_process.hpp"
#include "test_support.hpp"

namespace qm::storage {
namespace {

using testing::TempDir;

std::string lock_error(const std::filesystem::path& dir) {
    try {
        DataFolderLock lock(dir);
    } catch (const StorageError& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(DataFolderLockTest, OneHolderPerFolderUntilItGoes) {
    TempDir temp;
    const auto dir = temp.path() / "data";
    const auto other = temp.path() / "other";
    std::filesystem::create_directory(dir);
    std::filesystem::create_directory(other);

    std::optional<DataFolderLock> first(std::in_place, dir);
    EXPECT_EQ(lock_error(dir),
              "the data folder '" + dir.string() + "' is in use by another running copy of Quill Marden");
    EXPECT_EQ(lock_error(other), "(no error)") << "another folder has a lock of its own";
    EXPECT_EQ(testing::file_mode(dir / kLockFileName), 0600u);

    first.reset();
    EXPECT_EQ(lock_error(dir), "(no error)");
}

// A program started by the holder (a link opened in the browser, say) may outlive it; it must not hold the
// folder locked after the holder is gone.
TEST(DataFolderLockTest, ProgramStartedByTheHolderDoesNotKeepTheLock) {
    TempDir temp;
    std::optional<DataFolderLock> holder(std::in_place, temp.path());

    const qm::testing::ChildProcess child({"sleep", "30"}, {.output = qm::testing::ChildStreams::Output::inherit});

    holder.reset();
    EXPECT_EQ(lock_error(temp.path()), "(no error)");
}

}  // namespace
}  // namespace qm::storage
