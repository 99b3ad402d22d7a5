/*
 * Drives window_state_plugin with a fake app and a fake window, so the plug-in runs without a real
 * window. The fixture writes a state file into a temporary per-app data folder, then starts the
 * plug-in: setup reads the file, and the window_created hook applies it to the window. The tests
 * cover clamped restoring, corrupt or missing files, reading at setup rather than later, the
 * private file written by the exiting hook, and an app with no data folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "shell/file_io.hpp"
#include "shell/plugin.hpp"
#include "shell/shell_error.hpp"
#include "shell/window_control.hpp"
#include "support/temp_dir.hpp"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

class FakeApp final : public AppHandle {
public:
    // An empty folder makes app_data_dir throw, which is how UnknownDataFolderIsNoFailure
    // simulates an unknown path.
    explicit FakeApp(fs::path folder) : folder_(std::move(folder)) {}
    void emit(const std::string&, const Json&) override {}
    const ShellContext& context() const override { return context_; }
    fs::path app_data_dir() const override {
        if (folder_.empty()) throw ShellError("unknown path");
        return folder_;
    }
    void exit(int) override {}

private:
    fs::path folder_;
    ShellContext context_;
};

class FakeWindow final : public WindowControl {
public:
    std::string label() const override { return "main"; }
    Rect normal_geometry() const override { return geometry; }
    // While maximized, the window reports the whole monitor as its current geometry, but
    // normal_geometry keeps the restore rectangle.
    Rect current_geometry() const override { return maximized ? Rect{0, 0, 1920, 1050} : geometry; }
    bool is_maximized() const override { return maximized; }
    bool is_fullscreen() const override { return fullscreen; }
    bool is_visible() const override { return true; }
    bool is_decorated() const override { return decorated; }
    // These minimums, 940 by 600, are also the ones used in the ClampToMonitors tests.
    int min_width() const override { return 940; }
    int min_height() const override { return 600; }
    // There is a single 1920 by 1050 monitor, so the stored geometry is clamped against it.
    std::vector<Rect> monitor_work_areas() const override { return {{0, 0, 1920, 1050}}; }
    void set_geometry(const Rect& rect) override {
        geometry = rect;
        // geometry_set tells a window the hook left alone apart from one it set to the same
        // rectangle.
        geometry_set = true;
    }
    void set_maximized(bool value) override { maximized = value; }
    void set_fullscreen(bool value) override { fullscreen = value; }
    void set_decorated(bool value) override { decorated = value; }

    Rect geometry{0, 0, 1240, 820};
    bool geometry_set = false;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = false;
};

class WindowStatePlugin : public ::testing::Test {
protected:
    void write_state(const std::string& text) {
        // Directories are created first, because a case may have removed data_ or it may not exist
        // yet.
        create_private_directories(data_);
        std::ofstream(data_ / ".window-state.json") << text;
    }

    // The plug-in is returned so that a test can still call its exiting hook later.
    Plugin start(FakeWindow& window) {
        auto plugin = window_state_plugin();
        FakeApp app(data_);
        plugin.setup(app);
        plugin.hooks->window_created(window);
        return plugin;
    }

    qm::testing::TempDir folder_{"qm-shell-test"};
    // The app's data folder is nested below the temporary directory and does not exist until
    // something creates it.
    fs::path data_ = folder_.path() / "data" / "com.example.app";
};

// The window is always shown (the runtime shows it after this hook; the display test checks that a stored
// "visible": false changes nothing): the hook has no way to hide it, so only what it applies is checked here.
TEST_F(WindowStatePlugin, RestoresStoredGeometryOnScreenWithItsDecorationsMaximizedAndFullscreenState) {
    struct Case {
        const char* stored;
        bool decorated_before;  // the window's decoration before the hook runs, opposite to the stored one
        Rect geometry;
        bool decorated;
        bool maximized;
        bool fullscreen;
    };
    // First case: width 5000 shrinks to the monitor's 1920, and x -4000 moves to 0. y 20 and
    // height 700 already fit, giving {0, 20, 1920, 700}.
    const Case cases[] = {
        // Wider than the monitor and left of it: reduced to the monitor and moved onto it.
        {R"({"main":{"width":5000,"height":700,"x":-4000,"y":20,"prev_x":0,"prev_y":0,
                     "maximized":true,"visible":false,"decorated":true,"fullscreen":false}})",
         false, Rect{0, 20, 1920, 700}, true, true, false},
        {R"({"main":{"width":1000,"height":650,"x":300,"y":200,"prev_x":0,"prev_y":0,
                     "maximized":false,"visible":false,"decorated":false,"fullscreen":true}})",
         true, Rect{300, 200, 1000, 650}, false, false, true},
    };
    for (const auto& c : cases) {
        write_state(c.stored);
        FakeWindow window;
        // Starting with the opposite decoration means an unchanged flag would show that the hook
        // did not apply it.
        window.decorated = c.decorated_before;
        start(window);
        EXPECT_TRUE(window.geometry_set) << c.stored;
        EXPECT_EQ(window.geometry, c.geometry) << c.stored;
        EXPECT_EQ(window.decorated, c.decorated) << c.stored;
        EXPECT_EQ(window.maximized, c.maximized) << c.stored;
        EXPECT_EQ(window.fullscreen, c.fullscreen) << c.stored;
    }
}

TEST_F(WindowStatePlugin, CorruptOrMissingFileLeavesConfiguredGeometry) {
    // Covers broken JSON, a wrong member type and an empty file; none of them may move the window.
    for (const char* text : {"{ not json", R"({"main":{"width":"wide"}})", ""}) {
        write_state(text);
        FakeWindow window;
        start(window);
        EXPECT_FALSE(window.geometry_set) << text;
    }
    // With the folder gone, the state file is missing as well.
    fs::remove_all(data_);
    FakeWindow window;
    start(window);
    EXPECT_FALSE(window.geometry_set);
    // The plug-in reads nothing more at start: no file appears.
    EXPECT_FALSE(fs::exists(data_ / ".window-state.json"));
}

TEST_F(WindowStatePlugin, ReadsTheFileWhenInitialised) {
    write_state(R"({"main":{"width":1000,"height":700,"x":10,"y":20,"prev_x":0,"prev_y":0,
                    "maximized":false,"visible":true,"decorated":false,"fullscreen":false}})");
    auto plugin = window_state_plugin();
    FakeApp app(data_);
    plugin.setup(app);
    // The geometry below still comes from the file, which shows it was read during setup.
    fs::remove(data_ / ".window-state.json");  // a later deletion does not matter any more
    FakeWindow window;
    plugin.hooks->window_created(window);
    EXPECT_EQ(window.geometry, (Rect{10, 20, 1000, 700}));
}

TEST_F(WindowStatePlugin, WritesPrivateFileAtExit) {
    FakeWindow window;
    auto plugin = start(window);
    // The stored size must come from normal_geometry, 1300 by 900, and not from the maximized
    // current geometry of 1920 by 1050.
    window.geometry = {30, 40, 1300, 900};
    window.maximized = true;
    plugin.hooks->exiting(window);

    const auto path = data_ / ".window-state.json";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared: the file 0600 and the folder 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(data_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto text = read_small_file(path, 4096);
    ASSERT_TRUE(text);
    // prev_x and prev_y are written as 0 here, and the members keep the same order and two-space
    // indentation that parse_window_states reads.
    EXPECT_EQ(*text, R"({
  "main": {
    "width": 1300,
    "height": 900,
    "x": 30,
    "y": 40,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": true,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
})");
    // No temporary file is left behind.
    std::size_t entries = 0;
    // Exactly one entry, the state file, may remain in the folder.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data_)) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(WindowStatePlugin, UnknownDataFolderIsNoFailure) {
    auto plugin = window_state_plugin();
    // app_data_dir throws for this app; neither setup nor exiting may let that escape.
    FakeApp app{fs::path{}};
    EXPECT_NO_THROW(plugin.setup(app));
    FakeWindow window;
    plugin.hooks->window_created(window);
    EXPECT_NO_THROW(plugin.hooks->exiting(window));
}

}  // namespace
}  // namespace qm::shell
