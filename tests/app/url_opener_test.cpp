// The system URL opener with stand-in opener programs: how the program ends decides the answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/url_opener.hpp"
#include "commands/support/command_error.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace qm::app {
namespace {

using namespace std::chrono_literals;

const std::string kUrl = "https://example.org/a b?c=1&d=$HOME";

// An executable shell script in the folder; $1 is the URL it was given.
std::string opener_script(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
    const std::filesystem::path path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

// The command's answer to opening kUrl: "" when it succeeded, else the error text.
std::string open_answer(UrlOpener& opener) {
    try {
        open_in_browser(opener, kUrl);
    } catch (const commands::CommandError& error) {
        return error.what();
    }
    return "";
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UrlOpener, AnOpenerThatFailsWithinTheWaitFailsTheCall) {
    const testing::TempDir folder{"qm-url-opener"};
    const std::string given = (folder.path() / "given").string();
    struct Case {
        const char* name;
        std::string body;
        std::string failure;  // what follows "failed to open {url}: {program}"; "" for success
    };
    const Case cases[] = {
        {"exits 0", "printf %s \"$1\" > " + given + "; exit 0", ""},
        {"exits 4", "echo 'no method available' >&2; exit 4", " exited with status 4"},
        {"killed", "kill -9 $$", " ended by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = opener_script(folder.path(), "opener", c.body);
        // A wait the program always ends within, however loaded the machine: how it ends is tested here, not how
        // soon. The call returns as soon as the program has ended.
        const auto opener = system_url_opener(program, testing::kEventuallyLimit);
        EXPECT_EQ(open_answer(*opener), c.failure.empty() ? "" : "failed to open " + kUrl + ": " + program + c.failure);
    }
    // The URL reached the program as one argument, untouched by any shell.
    EXPECT_EQ(read_text(given), kUrl);

    const auto missing = system_url_opener((folder.path() / "no-such-opener").string());
    EXPECT_EQ(open_answer(*missing), "failed to open " + kUrl + ": No such file or directory");
}

// An opener still running when the wait ends has taken the URL, even if it fails later.
TEST(UrlOpener, AnOpenerStillRunningAfterTheWaitSucceeds) {
    const testing::TempDir folder{"qm-url-opener"};
    const std::filesystem::path release = folder.path() / "release";
    const std::filesystem::path ended = folder.path() / "ended";
    const std::string program = opener_script(
        folder.path(), "opener",
        "while [ ! -e " + release.string() + " ]; do sleep 0.02; done; touch " + ended.string() + "; exit 3");
    const auto opener = system_url_opener(program, 200ms);
    EXPECT_EQ(open_answer(*opener), "");

    std::ofstream(release).put('\n');
    EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(ended); }));
}

}  // namespace
}  // namespace qm::app
