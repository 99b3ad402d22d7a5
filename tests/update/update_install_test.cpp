// Installing an update against the local HTTPS release server: which asset is taken, where it is written, the
// progress events, every failure text, and the start of the installer (a fake "msiexec.exe" on PATH that records
// its arguments, or a fake launcher).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/support/command_error.hpp"
#include "commands/update/update_install.hpp"
#include "commands/update/update_progress.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "update_test_support.hpp"

namespace qm::commands {
namespace {

namespace fs = std::filesystem;
using testing::RecordingAppHandle;
using testing::ReleaseServerProcess;
using testing::TempDir;

class RecordingLauncher final : public InstallerLauncher {
public:
    void start(const std::vector<std::string>& command) override { commands.push_back(command); }
    std::vector<std::vector<std::string>> commands;
};

Json asset(const std::string& name, const std::string& url, Json size = nullptr, Json digest = nullptr) {
    return Json{{"name", name}, {"size", size}, {"browser_download_url", url}, {"digest", digest}};
}

// The feed's form of the bytes' SHA-256: "sha256:" and lower-case hex.
std::string sha256_digest_of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::string text = "sha256:";
    for (unsigned int index = 0; index < length; ++index) {
        static constexpr char digits[] = "0123456789abcdef";
        text += digits[digest[index] >> 4];
        text += digits[digest[index] & 0x0F];
    }
    return text;
}

// What the server's /file sends: `size` bytes in pieces of `chunk`, each filled with its offset mod 251.
std::string file_content(std::size_t size, std::size_t chunk) {
    std::string content;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        content.append(std::min(chunk, size - offset), static_cast<char>(offset % 251));
    }
    return content;
}

std::string read_text(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

Json downloading(int percent, Json downloaded, Json total) {
    return Json{{"phase", "downloading"}, {"percent", percent}, {"downloaded", downloaded}, {"total", total}};
}
const Json installing = Json{{"phase", "installing"}, {"percent", 100}, {"downloaded", nullptr}, {"total", nullptr}};

// Sets PATH for one test and puts the old one back.
class PathOverride {
public:
    explicit PathOverride(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", path.c_str(), 1);
    }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;
    ~PathOverride() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(DownloadPercent, ScalesSaturatesAndCaps) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t downloaded;
        std::optional<std::uint64_t> total;
        int percent;
    };
    const std::vector<Case> cases{
        {0, 100, 0},
        {42, 100, 42},
        {1, 3, 33},
        {200, 100, 100},  // capped
        {0, 0, 0},
        {5, 0, 100},
        {5, std::nullopt, 0},   // no total: no percent
        {largest, largest, 1},  // the product saturates before it is divided
    };
    for (const Case& test : cases) {
        EXPECT_EQ(download_percent(test.downloaded, test.total), test.percent) << test.downloaded;
    }
}

TEST(ProgressThrottle, LetsAnEventThroughOnceTheIntervalHasPassedSinceTheLastOneLetThrough) {
    using std::chrono::milliseconds;
    const ProgressThrottle::Clock::time_point start{};
    ProgressThrottle throttle(start);
    struct Step {
        milliseconds at;  // after the start
        bool due;
    };
    const std::vector<Step> steps{
        {milliseconds(149), false}, {milliseconds(150), true},  // the first one is measured from the start
        {milliseconds(200), false}, {milliseconds(299), false}, {milliseconds(300), true},
        {milliseconds(1000), true},  // after a pause: one event, and the interval starts again from it,
        {milliseconds(1001), false}, {milliseconds(1149), false}, {milliseconds(1150), true},  // with no catching up
    };
    for (const Step& step : steps) EXPECT_EQ(throttle.due(start + step.at), step.due) << step.at.count() << " ms";
}

class InstallUpdate : public ::testing::Test {
protected:
    // The feed names these assets for the release v0.3.0.
    std::string feed(const std::vector<Json>& assets) const {
        Json release = Json::object();
        release["tag_name"] = "v0.3.0";
        release["assets"] = Json(assets);
        return server.respond_url(200, release.dump());
    }
    std::string file_url(std::size_t size, const std::string& more = "") const {
        return server.url("/file?size=" + std::to_string(size) + more);
    }
    InstallPlace place(const std::string& feed_url, std::shared_ptr<InstallerLauncher> with) const {
        return {testing::test_update_server(server, feed_url), temporary.path(), std::move(with)};
    }
    // The failure text, or "" when the install went through.
    std::string install(const std::string& feed_url, std::shared_ptr<InstallerLauncher> with) {
        try {
            testing::run_to_end(install_update(app, place(feed_url, std::move(with))));
            return "";
        } catch (const CommandError& error) {
            return error.what();
        }
    }
    std::string install(const std::string& feed_url) { return install(feed_url, launcher); }
    fs::path folder() const { return temporary.path() / ("quillmarden-update-" + std::to_string(::getpid())); }

    ReleaseServerProcess server;
    TempDir temporary{"qm-update-install"};
    std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};

TEST_F(InstallUpdate, StartsTheMsiThroughMsiexecAndEndsTheProgram) {
    const TempDir programs{"qm-fake-msiexec"};
    const fs::path record = programs.path() / "arguments";
    const fs::path fake = programs.path() / "msiexec.exe";
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part'\nmv '"
                        << record.string() << ".part' '" << record.string() << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    const PathOverride path(programs.path().string() + ":/usr/bin:/bin");

    // Every .msi comes before any .exe; the name's case does not matter.
    const std::string url = feed({asset("app.exe", file_url(10)), asset("App.MSI", file_url(1000), 1000)});
    ASSERT_EQ(install(url, system_installer_launcher()), "");

    const fs::path installer = folder() / "App.MSI";
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(read_text(record), "/i\n" + installer.string() + "\n/passive\n/norestart\n");
    EXPECT_EQ(app->exit_code(), 0);
    EXPECT_EQ(app->payloads(), Json({downloading(0, 0, 1000), downloading(100, 1000, 1000), installing}));
    EXPECT_EQ(read_text(installer), std::string(1000, '\0'));
    struct stat status {};
    ASSERT_EQ(::lstat(folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(app->events().front().name, "update-progress");
}

TEST_F(InstallUpdate, AnswersTheLaunchFailureWhenMsiexecIsMissing) {
    const TempDir empty{"qm-no-programs"};
    const PathOverride path(empty.path().string());
    EXPECT_EQ(install(feed({asset("app.msi", file_url(10), 10)}), system_installer_launcher()),
              "failed to launch the installer: No such file or directory");
    EXPECT_EQ(app->exit_code(), std::nullopt);
    EXPECT_EQ(app->payloads().back(), installing);
}

TEST_F(InstallUpdate, StartsAnExeItselfWithoutArguments) {
    ASSERT_EQ(install(feed({asset("notes.txt", file_url(5)), asset("setup.EXE", file_url(20), 20)})), "");
    EXPECT_EQ(launcher->commands, std::vector<std::vector<std::string>>{{(folder() / "setup.EXE").string()}});
    EXPECT_EQ(app->exit_code(), 0);
}

TEST_F(InstallUpdate, RefusesBeforeDownloadingWithoutAUsableInstaller) {
    struct Case {
        std::string feed_url;
        std::string error;
    };
    const std::string unusable = "the newest release's installer has an unusable file name: ";
    const std::vector<Case> cases{
        {feed({asset("source.zip", file_url(5))}),
         "the newest release has no installer for this platform (assets: source.zip)"},
        {feed({asset("a.zip", file_url(5)), asset("b.tar", file_url(5))}),
         "the newest release has no installer for this platform (assets: a.zip, b.tar)"},
        {feed({}), "the newest release has no installer for this platform (assets: )"},
        {feed({asset("../evil.msi", file_url(5))}), unusable + "'../evil.msi'"},
        {feed({asset("sub/evil.msi", file_url(5))}), unusable + "'sub/evil.msi'"},
        {feed({asset("sub\\evil.msi", file_url(5))}), unusable + "'sub\\evil.msi'"},
        {feed({asset("C:evil.msi", file_url(5))}), unusable + "'C:evil.msi'"},
        {feed({asset("line\nbreak.msi", file_url(5))}), unusable + "'line\uFFFDbreak.msi'"},
        {feed({asset(std::string("nul\0.msi", 8), file_url(5))}), unusable + "'nul\uFFFD.msi'"},
        {server.respond_url(404, ""), "no releases have been published yet"},
        {server.respond_url(500, "oops"),
         "unexpected response (500 Internal Server Error): error decoding response body"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(install(test.feed_url), test.error);
        EXPECT_FALSE(fs::exists(folder())) << test.error;
    }
    EXPECT_EQ(app->payloads(), Json::array());
    EXPECT_TRUE(launcher->commands.empty());
}

TEST_F(InstallUpdate, StopsAtAFailedDownloadAndStartsNothing) {
    struct Case {
        Json installer;
        std::string error;  // the whole text, or its start when it ends with ": "
    };
    const std::vector<Case> cases{
        {asset("app.msi", server.url("/missing"), 10), "download failed (HTTP 404 Not Found)"},
        {asset("app.msi", file_url(2000, "&chunk=500&mode=short"), 2000), "download interrupted: "},
        {asset("app.msi", file_url(1000), 999),
         "the download does not match the release (expected 999 bytes, got 1000)"},
        {asset("app.msi", server.http_url("/file?size=10"), 10), "could not download the update: "},
        {asset("app.msi", server.foreign_url("/file?size=10"), 10), "could not download the update: "},
        {asset("app.msi", server.url("/redirect-to?url=" + testing::base64url(server.http_url("/file?size=10"))), 10),
         "could not download the update: "},
    };
    for (const Case& test : cases) {
        const std::string error = install(feed({test.installer}));
        if (test.error.ends_with(": ")) {
            EXPECT_TRUE(error.starts_with(test.error) && error.size() > test.error.size()) << error;
        } else {
            EXPECT_EQ(error, test.error);
        }
    }
    EXPECT_TRUE(launcher->commands.empty());
    EXPECT_EQ(app->exit_code(), std::nullopt);
    // The last attempt left its folder behind, empty: nothing was written before the answer's head.
    EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(InstallUpdate, StartsOnlyADownloadThatMatchesTheReleasesDigestOrSize) {
    // 200000 zero bytes arrive in many pieces, so the digest is taken over a stream.
    constexpr std::size_t size = 200000;
    const std::string zeros = sha256_digest_of(std::string(size, '\0'));
    const std::string other = sha256_digest_of("another installer");
    const std::string half_zeros = sha256_digest_of(std::string(size / 2, '\0'));
    const std::string mismatch = "the download does not match the release (expected ";
    struct Case {
        const char* what;
        Json installer;
        std::string error;  // "" when the installer is started
    };
    const std::vector<Case> cases{
        {"digest matches", asset("app.msi", file_url(size), nullptr, zeros), ""},
        {"digest and size match", asset("app.msi", file_url(size, "&mode=chunked"), size, zeros), ""},
        {"digest differs", asset("app.msi", file_url(size), nullptr, other),
         mismatch + "SHA-256 " + other.substr(7) + ", got " + zeros.substr(7) + ")"},
        {"digest of the whole, a body cut in half that ends cleanly",
         asset("app.msi", file_url(size / 2, "&mode=chunked"), nullptr, zeros),
         mismatch + "SHA-256 " + zeros.substr(7) + ", got " + half_zeros.substr(7) + ")"},
        {"no digest, size matches", asset("app.msi", file_url(1000), 1000), ""},
        {"no digest, size differs", asset("app.msi", file_url(1000), 999), mismatch + "999 bytes, got 1000)"},
        {"no digest, a body cut in half that ends cleanly", asset("app.msi", file_url(500, "&mode=chunked"), 1000),
         mismatch + "1000 bytes, got 500)"},
        {"neither digest nor size", asset("app.msi", file_url(10)),
         "the newest release's installer cannot be checked: the release gives neither its SHA-256 digest nor its "
         "size"},
        // A digest in another form counts as none: the size decides.
        {"another digest form, size matches", asset("app.msi", file_url(1000), 1000, "sha512:" + zeros.substr(7)), ""},
        {"another digest form, size differs", asset("app.msi", file_url(1000), 999, zeros.substr(7)),
         mismatch + "999 bytes, got 1000)"},
        {"another digest form, no size", asset("app.msi", file_url(10), nullptr, Json::object({{"sha256", zeros}})),
         "the newest release's installer cannot be checked: the release gives neither its SHA-256 digest nor its "
         "size"},
    };
    for (const Case& test : cases) {
        launcher->commands.clear();
        EXPECT_EQ(install(feed({test.installer})), test.error) << test.what;
        const bool started = test.error.empty();
        EXPECT_EQ(launcher->commands.size(), started ? 1u : 0u) << test.what;
        // A refused download is removed; the one started stays for the installer.
        EXPECT_EQ(fs::exists(folder() / "app.msi"), started) << test.what;
    }
}

TEST_F(InstallUpdate, KeepsWhatArrivedOfABodyCutShort) {
    EXPECT_TRUE(install(feed({asset("app.msi", file_url(4000, "&chunk=1000&mode=short"), 4000)}))
                    .starts_with("download interrupted: "));
    EXPECT_EQ(fs::file_size(folder() / "app.msi"), 2000u);
    EXPECT_EQ(app->payloads().back()["phase"], "downloading");
}

TEST_F(InstallUpdate, SpacesProgressEventsAndReportsPercentOfTheAnnouncedLength) {
    // 40 pieces 50 ms apart: about two seconds of download.
    ASSERT_EQ(install(feed({asset("app.msi", file_url(4000, "&chunk=100&delayMs=50"), 4000)})), "");
    const std::vector<testing::RecordedEvent> events = app->events();
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events.front().payload, downloading(0, 0, 4000));
    EXPECT_EQ(events[events.size() - 2].payload, downloading(100, 4000, 4000));
    EXPECT_EQ(events.back().payload, installing);
    for (std::size_t index = 1; index + 2 < events.size(); ++index) {
        const Json& payload = events[index].payload;
        const auto downloaded = payload["downloaded"].get<std::uint64_t>();
        EXPECT_EQ(payload["percent"], downloaded * 100 / 4000);
        EXPECT_EQ(payload["total"], 4000);
        // A moment is taken here when an event arrives, some time after it was let through: the gap between two
        // arrivals can be shorter than the interval. The first event arrived before the download began, and so
        // before the moment its throttle starts from: the k-th event let through arrives at least k intervals after
        // it. (ProgressThrottle's own test checks each gap.)
        EXPECT_GE(events[index].moment - events.front().moment, index * update_progress_interval) << index;
    }
}

TEST_F(InstallUpdate, ReportsNoPercentWithoutAnAnnouncedLength) {
    // The feed gives no size, only the digest: no total is known before the download either.
    ASSERT_EQ(install(feed({asset("app.msi", file_url(3000, "&chunk=300&delayMs=60&mode=chunked"), nullptr,
                                  sha256_digest_of(file_content(3000, 300)))})),
              "");
    const Json events = app->payloads();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), downloading(0, 0, nullptr));
    for (std::size_t index = 1; index + 2 < events.size(); ++index) {
        EXPECT_EQ(events[index]["percent"], 0) << index;
        EXPECT_EQ(events[index]["total"], nullptr) << index;
    }
    EXPECT_EQ(events[events.size() - 2], downloading(100, 3000, nullptr));
    // The trailer after the chunked body is no second head: the file holds the whole body.
    EXPECT_EQ(fs::file_size(folder() / "app.msi"), 3000u);
}

TEST_F(InstallUpdate, FinishesAnEmptyBody) {
    ASSERT_EQ(install(feed({asset("app.msi", file_url(0), 0)})), "");
    EXPECT_EQ(app->payloads(), Json({downloading(0, 0, 0), downloading(100, 0, 0), installing}));
}

TEST_F(InstallUpdate, MakesTheFolderAfreshAndLeavesForeignThingsAlone) {
    fs::create_directories(folder() / "old");
    std::ofstream(folder() / "old" / "stale.msi") << "stale";
    ASSERT_EQ(install(feed({asset("app.msi", file_url(10), 10)})), "");
    EXPECT_FALSE(fs::exists(folder() / "old"));
    EXPECT_TRUE(fs::exists(folder() / "app.msi"));

    // A link or a file in the folder's place is not ours: the install stops and what it points at stays.
    const TempDir elsewhere{"qm-link-target"};
    std::ofstream(elsewhere.path() / "keep") << "keep";
    for (const bool link : {true, false}) {
        fs::remove_all(folder());
        if (link) {
            fs::create_directory_symlink(elsewhere.path(), folder());
        } else {
            std::ofstream(folder()) << "a file";
        }
        EXPECT_TRUE(
            install(feed({asset("app.msi", file_url(10), 10)})).starts_with("could not prepare a download folder: "))
            << (link ? "link" : "file");
    }
    EXPECT_EQ(read_text(elsewhere.path() / "keep"), "keep");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "app.msi"));
}

TEST_F(InstallUpdate, RefusesASecondInstallWhileOneRuns) {
    asio::io_context context;
    const std::string slow = feed({asset("app.msi", file_url(600, "&chunk=100&delayMs=100"), 600)});
    auto first = asio::co_spawn(context, install_update(app, place(slow, launcher)), asio::use_future);
    auto second = asio::co_spawn(context, install_update(app, place(slow, launcher)), asio::use_future);
    context.run();
    EXPECT_NO_THROW(first.get());
    try {
        second.get();
        ADD_FAILURE() << "the second install ran";
    } catch (const CommandError& error) {
        EXPECT_STREQ(error.what(), "an update is already being installed");
    }
    EXPECT_EQ(launcher->commands.size(), 1u);
    // Once the first has ended, an install may run again.
    EXPECT_EQ(install(feed({asset("app.msi", file_url(10), 10)})), "");
}

}  // namespace
}  // namespace qm::commands
