// The shell's file helpers: bounded reads and the atomic replacement of a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_descriptor.hpp"
#include "shell/file_io.hpp"
#include "shell/shell_error.hpp"
#include "support/temp_dir.hpp"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// While it lives, files this process writes may grow to `bytes` only: a write past that fails with EFBIG
// (the SIGXFSZ that comes with it is ignored), as when the disk fills up half-way through.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(AtomicFile, ReplacesContentAndRefusesSymlinkReads) {
    qm::testing::TempDir folder("qm-shell-atomic");
    const auto path = folder.path() / "file.json";
    write_file_atomically(path, "first");
    write_file_atomically(path, "second");
    EXPECT_EQ(read_small_file(path, 100), "second");
    EXPECT_EQ(read_small_file(path, 3), std::nullopt);  // too large
    fs::create_symlink(path, folder.path() / "link.json");
    EXPECT_EQ(read_small_file(folder.path() / "link.json", 100), std::nullopt);
    EXPECT_EQ(read_small_file(folder.path(), 100), std::nullopt);  // not a regular file
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"file.json", "link.json"}));
}

TEST(AtomicFile, AReaderOfTheOldFileKeepsSeeingTheOldContent) {
    // The new content goes to a new file that replaces the old one by name; the old file is never rewritten.
    qm::testing::TempDir folder("qm-shell-atomic");
    const auto path = folder.path() / "file.json";
    write_file_atomically(path, "old content");
    FileDescriptor reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);

    write_file_atomically(path, "new content, longer than the old");
    char buffer[64] = {};
    const auto count = ::pread(reader.get(), buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<std::size_t>(count) : 0), "old content");
    EXPECT_EQ(read_small_file(path, 100), "new content, longer than the old");
}

TEST(AtomicFile, TheModeIsTheOneAskedForWhateverTheUmask) {
    qm::testing::TempDir folder("qm-shell-atomic");
    const auto path = folder.path() / "file.json";
    struct Case {
        mode_t umask;
        unsigned mode;
    };
    for (const auto& c : {Case{0077, 0644}, Case{0, 0600}, Case{0022, 0660}}) {
        const mode_t previous = ::umask(c.umask);
        write_file_atomically(path, "x", c.mode);
        ::umask(previous);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode) << std::oct << "umask " << c.umask;
    }
}

// A write that fails at any step leaves the old file as it was and no temporary file behind, and the error
// names the step, the file and the system's reason.
TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string old_text = R"({"main":{"width":1240}})";
    const std::string new_text(4096, 'n');
    struct Case {
        const char* name;
        // Prepares the folder and returns the file to write.
        std::function<fs::path(const fs::path& folder)> prepare;
        // Runs the write (with whatever condition makes it fail).
        std::function<void(const fs::path& file)> write;
        // The error text is "{prefix}{something}{suffix}"; the prefix is relative to the folder.
        std::string prefix;
        std::string suffix;
        std::vector<std::string> left_in_folder;
    };
    const auto plain_write = [&new_text](const fs::path& file) { write_file_atomically(file, new_text); };
    const Case cases[] = {
        {"the disk fills up half-way through the new content",
         [&old_text](const fs::path& folder) {
             write_file_atomically(folder / "state.json", old_text);
             return folder / "state.json";
         },
         [&new_text](const fs::path& file) {
             const FileSizeLimit limit(100);
             write_file_atomically(file, new_text);
         },
         "cannot write {folder}/.state.json.tmp-",
         ": File too large",
         {"state.json"}},
        {"the temporary file cannot be created",
         [](const fs::path& folder) { return folder / "missing" / "state.json"; },
         plain_write,
         "cannot create {folder}/missing/.state.json.tmp-",
         ": No such file or directory",
         {}},
        {"the new file cannot take the old one's name",
         [](const fs::path& folder) {
             fs::create_directories(folder / "state.json" / "inside");
             return folder / "state.json";
         },
         plain_write,
         "cannot replace {folder}/state.json",
         ": Is a directory",
         {"state.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::testing::TempDir folder("qm-shell-atomic");
        const auto file = c.prepare(folder.path());
        const auto before = read_small_file(file, 100);
        std::string prefix = c.prefix;
        prefix.replace(prefix.find("{folder}"), 8, folder.path().string());
        try {
            c.write(file);
            ADD_FAILURE() << "the write succeeded";
        } catch (const ShellError& error) {
            const std::string text = error.what();
            EXPECT_TRUE(text.starts_with(prefix) && text.ends_with(c.suffix)) << text;
        }
        EXPECT_EQ(read_small_file(file, 100), before);
        EXPECT_EQ(names_in(folder.path()), c.left_in_folder);
    }
}

}  // namespace
}  // namespace qm::shell
