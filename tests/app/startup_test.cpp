/*
 * Checks the start-up helpers one at a time: the exact-match `--reset` flag, automation that needs
 * both its flag and an environment value, and the plug-in that deletes the saved window geometry.
 * It also checks that the shell context is built on a separate thread with a large stack, with a
 * builder's exception turned into a StartupError. The data-folder lock is tried twice per folder,
 * with TMPDIR pointed at a temporary folder so that the fallback location is created there.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/startup.hpp"
#include "support/temp_dir.hpp"
#include "test_support.hpp"

namespace qm::app {
namespace {

// Every argument, the program path included, is compared as a whole; case, a value suffix or a
// trailing space all break the match.
TEST(ResetFlag, OnlyTheWholeArgumentCounts) {
    struct Case {
        std::vector<const char*> arguments;
        bool expected;
    };
    const Case cases[] = {
        {{"/usr/bin/quillmarden"}, false},
        {{"/usr/bin/quillmarden", "--reset"}, true},
        {{"/usr/bin/quillmarden", "-x", "--reset", "y", "--reset"}, true},
        {{"--reset"}, true},  // the program's own path is part of the walk
        {{"prog", "--RESET"}, false},
        {{"prog", "--reset=1"}, false},
        {{"prog", "--reset "}, false},
        {{"prog", "reset"}, false},
        {{"prog", "-reset"}, false},
    };
    for (const Case& test : cases) {
        // The last argument names the case in a failure message.
        EXPECT_EQ(has_reset_flag(test.arguments), test.expected) << test.arguments.back();
    }
}

TEST(Automation, NeedsBothTheFlagAndTheEnvironment) {
    const std::vector<const char*> with_flag{"prog", "--automation"};
    const std::vector<const char*> without_flag{"prog"};
    // Of the values tried, only "1" turns automation on, and only together with the flag.
    EXPECT_TRUE(automation_requested(with_flag, "1"));
    EXPECT_FALSE(automation_requested(with_flag, nullptr));
    EXPECT_FALSE(automation_requested(with_flag, "0"));
    EXPECT_FALSE(automation_requested(without_flag, "1"));
}

TEST(WindowStateReset, DeletesOnlyTheGeometryFileAndOnlyWhenAsked) {
    const qm::testing::TempDir temp("qm-reset");
    const auto& folder = temp.path();
    const auto geometry = folder / ".window-state.json";
    const auto database = folder / "quillmarden.db";
    std::ofstream(geometry) << "{}";
    std::ofstream(database) << "x";

    testing::FakeAppHandle app(folder);
    // With false, the plug-in leaves the geometry file in place.
    window_state_reset_plugin(false).setup(app);
    EXPECT_TRUE(std::filesystem::exists(geometry));
    window_state_reset_plugin(true).setup(app);
    EXPECT_FALSE(std::filesystem::exists(geometry));
    // The database in the same folder survives the reset.
    EXPECT_TRUE(std::filesystem::exists(database));
    EXPECT_NO_THROW(window_state_reset_plugin(true).setup(app)) << "a missing file is no failure";

    // This handle has no data folder, so app_data_dir throws; a requested reset fails start-up,
    // while an unrequested one never asks for the folder.
    testing::FakeAppHandle no_folder;
    EXPECT_THROW(window_state_reset_plugin(true).setup(no_folder), std::runtime_error);
    EXPECT_NO_THROW(window_state_reset_plugin(false).setup(no_folder));
}

TEST(ContextThread, RunsOnItsOwnBigStackAndReportsFailures) {
    std::size_t stack_size = 0;
    pthread_t builder_thread{};
    const auto context = build_context_on_own_thread([&] {
        pthread_attr_t attributes;
        // pthread_getattr_np is specific to glibc, and here it reads the stack size of the
        // builder's own thread.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        builder_thread = pthread_self();
        return testing::test_context();
    });
    EXPECT_EQ(context.package.name, "Quill Marden");
    EXPECT_GE(stack_size, 8u * 1024 * 1024);
    EXPECT_FALSE(pthread_equal(builder_thread, pthread_self()));

    try {
        build_context_on_own_thread([]() -> shell::ShellContext { throw std::runtime_error("no assets"); });
        ADD_FAILURE() << "a failing builder must fail start-up";
    } catch (const StartupError& error) {
        // The builder's message is kept after a fixed prefix.
        EXPECT_STREQ(error.what(), "the generated shell context failed during creation: no assets");
    }
}

// The folder is made (with its parents) and locked before the window or the setup step touch it; a second lock
// of the same folder fails start-up with a text that names it. Without a known folder the fallback one is locked.
TEST(DataFolder, SecondLockOfTheSameFolderFailsStartUp) {
    const qm::testing::TempDir temp("qm-lock");
    // TMPDIR is saved and the Restore destructor puts it back, or unsets it, even when an
    // assertion ends the test early.
    const char* previous_tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> saved_tmpdir =
        previous_tmpdir != nullptr ? std::optional<std::string>(previous_tmpdir) : std::nullopt;
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    struct Restore {
        const std::optional<std::string>& saved;
        ~Restore() { saved ? ::setenv("TMPDIR", saved->c_str(), 1) : ::unsetenv("TMPDIR"); }
    } restore{saved_tmpdir};

    struct Case {
        std::optional<std::filesystem::path> given;
        std::filesystem::path locked;
    };
    const Case cases[] = {
        {temp.path() / "share" / "app", temp.path() / "share" / "app"},
        {std::nullopt, temp.path() / "quillmarden"},
    };
    for (const Case& test : cases) {
        // `first` stays alive for the whole pass, so the second lock of the same folder is tried
        // while the first still holds it.
        const auto first = lock_data_folder(test.given);
        EXPECT_TRUE(std::filesystem::exists(test.locked / storage::kLockFileName)) << test.locked;
        try {
            lock_data_folder(test.given);
            ADD_FAILURE() << "a second lock of " << test.locked << " must fail";
        } catch (const StartupError& error) {
            EXPECT_EQ(error.what(), "Failed to setup app: the data folder '" + test.locked.string() +
                                        "' is in use by another running copy of Quill Marden");
        }
    }
}

}  // namespace
}  // namespace qm::app
