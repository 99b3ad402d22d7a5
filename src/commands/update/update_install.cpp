/*
 * Installs the newest release. install_update takes the single install slot, fetches the feed, and
 * picks and vets the installer asset. It then prepares the download folder and downloads on a
 * blocking runner through DownloadReceiver, which writes, hashes and reports progress. Finally it
 * checks the download, launches the installer and exits the app with 0. Failures surface as
 * CommandError, and a download refused by check_download is removed before its error propagates.
 */
#include "commands/update/update_install.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <system_error>

#include "commands/support/command_error.hpp"
#include "commands/update/blocking_call.hpp"
#include "commands/update/download_check.hpp"
#include "commands/update/download_folder.hpp"
#include "commands/update/http_client.hpp"
#include "commands/update/http_status.hpp"
#include "commands/update/installer_choice.hpp"
#include "commands/update/release_feed.hpp"
#include "commands/update/update_progress.hpp"
#include "state/blocking_work.hpp"

namespace qm::commands {

namespace {

// Marks the one install that may run; released when that install ends, whatever the outcome.
class InstallSlot {
public:
    InstallSlot() {
        // exchange returns the previous value, so only the first of two concurrent installs sees
        // false. Because a constructor that throws runs no destructor, the refused install does
        // not clear the first one's mark.
        if (taken_.exchange(true)) throw CommandError("an update is already being installed");
    }
    InstallSlot(const InstallSlot&) = delete;
    InstallSlot& operator=(const InstallSlot&) = delete;
    ~InstallSlot() { taken_ = false; }

private:
    static inline std::atomic<bool> taken_{false};
};

std::string system_error_text(int error) { return std::system_category().message(error); }

void write_all(int descriptor, std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t written = ::write(descriptor, piece.data(), piece.size());
        // A write interrupted by a signal is retried; a write of zero bytes counts as a failure,
        // so the loop cannot spin forever.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw CommandError("failed to write the download: " + system_error_text(errno));
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Streams the body into the file, chunk by chunk, with throttled progress events, and hashes it on the way.
class DownloadReceiver final : public HttpReceiver {
public:
    DownloadReceiver(AppHandle& app, std::filesystem::path file) : app_(app), file_(std::move(file)) {}

    bool head(int status, std::optional<std::uint64_t> content_length) override {
        // Only a 2xx status is accepted, and the file is created only after that check, so a
        // refused answer creates no file.
        if (status < 200 || status > 299) return stop("download failed (HTTP " + http_status_text(status) + ")");
        total_ = content_length;
        try {
            descriptor_ = create_download_file(file_);
        } catch (const CommandError& error) {
            return stop(error.what());
        }
        // A set throttle marks that a head was accepted; finish relies on this.
        throttle_.emplace(ProgressThrottle::Clock::now());
        return true;
    }

    bool body(std::string_view piece) override {
        try {
            write_all(descriptor_.get(), piece);
            // The same bytes go to disk and into the hash, so the digest covers exactly what was
            // written.
            sha256_.add(piece);
        } catch (const CommandError& error) {
            return stop(error.what());
        }
        downloaded_ += piece.size();
        if (throttle_->due(ProgressThrottle::Clock::now())) {
            emit_update_progress(app_, "downloading", download_percent(downloaded_, total_), downloaded_, total_);
        }
        return true;
    }

    // After the whole body: the final event, whatever the spacing, then the file is closed.
    DownloadedFile finish() {
        // Without an accepted head there is no file and nothing hashed.
        if (!throttle_) throw CommandError("could not download the update: no answer came");
        emit_update_progress(app_, "downloading", 100, downloaded_, total_);
        // A close can report a write failure that surfaced late; errno holds that reason because
        // close has just failed.
        if (!descriptor_.close()) throw CommandError("failed to write the download: " + system_error_text(errno));
        return {downloaded_, sha256_.finish()};
    }

    const std::string& stop_reason() const { return stop_reason_; }

private:
    bool stop(std::string reason) {
        stop_reason_ = std::move(reason);
        return false;
    }

    AppHandle& app_;
    std::filesystem::path file_;
    UniqueDescriptor descriptor_;
    std::optional<std::uint64_t> total_;
    std::uint64_t downloaded_ = 0;
    Sha256Stream sha256_;
    std::optional<ProgressThrottle> throttle_;
    std::string stop_reason_;
};

// The whole download, blocking.
DownloadedFile download(AppHandle& app, const UpdateServer& server, const std::string& url,
                        const std::filesystem::path& file) {
    DownloadReceiver receiver(app, file);
    const HttpOutcome outcome =
        http_get({url, server.root_certificates, server.download_timeout, server.download_connect_timeout}, receiver);
    switch (outcome.stage) {
        case HttpOutcome::Stage::client_setup_failed:
            throw CommandError("failed to build http client: " + outcome.error);
        case HttpOutcome::Stage::no_answer: throw CommandError("could not download the update: " + outcome.error);
        // This is the receiver's own reason: a status other than 2xx, a file that could not be
        // created, or a failed write or hash.
        case HttpOutcome::Stage::stopped: throw CommandError(receiver.stop_reason());
        case HttpOutcome::Stage::body_failed: throw CommandError("download interrupted: " + outcome.error);
        case HttpOutcome::Stage::complete: break;
    }
    return receiver.finish();
}

GiteaRelease newest_release(FeedOutcome feed) {
    if (auto* failure = std::get_if<FeedFailure>(&feed)) throw CommandError(failure->text);
    if (std::holds_alternative<NoRelease>(feed)) throw CommandError("no releases have been published yet");
    return std::get<GiteaRelease>(std::move(feed));
}

GiteaAsset installer_of(const GiteaRelease& release) {
    std::optional<GiteaAsset> installer = choose_installer(release.assets);
    if (!installer) {
        throw CommandError(
            "the newest release has no installer for this platform (assets: " + asset_names(release.assets) + ")");
    }
    if (!is_plain_file_name(installer->name)) {
        throw CommandError("the newest release's installer has an unusable file name: '" +
                           printable_name(installer->name) + "'");
    }
    require_checkable(*installer);
    return std::move(*installer);
}

}  // namespace

asio::awaitable<void> install_update(std::shared_ptr<AppHandle> app, InstallPlace place) {
    // The slot lives for the whole coroutine, across every co_await, so a second install is
    // refused until this one returns or throws.
    const InstallSlot slot;
    UpdateServer server = place.server;
    FeedOutcome feed = co_await fetch_latest_release(std::move(server));
    const GiteaAsset installer = installer_of(newest_release(std::move(feed)));

    const std::filesystem::path folder = download_folder_path(place.temporary_folder);
    // The folder is prepared off the event loop; the lambda holds folder by reference, and folder
    // lives across the await.
    co_await state::run_blocking([&] { prepare_download_folder(folder); });
    const std::filesystem::path file = folder / installer.name;

    // The first event comes before the download starts and carries the feed's size for the asset,
    // which may be absent.
    emit_update_progress(*app, "downloading", 0, 0, installer.size);
    // Named first: g++ 12 destroys temporaries of an awaited call's arguments twice.
    std::function<DownloadedFile()> receive = [app, server = place.server, url = installer.browser_download_url, file] {
        return download(*app, server, url, file);
    };
    const DownloadedFile downloaded = co_await run_blocking<DownloadedFile>(std::move(receive));
    try {
        check_download(installer, downloaded);
    } catch (const CommandError&) {
        std::error_code ignored;  // the refusal stands whether or not the removal succeeds
        std::filesystem::remove(file, ignored);
        throw;
    }
    emit_update_progress(*app, "installing", 100, std::nullopt, std::nullopt);

    try {
        place.launcher->start(installer_command(file.string()));
    } catch (const std::exception& error) {
        // Any launcher exception becomes a CommandError, and the app exits only after a launch
        // that did not throw.
        throw CommandError(std::string("failed to launch the installer: ") + error.what());
    }
    app->exit(0);
}

}  // namespace qm::commands
