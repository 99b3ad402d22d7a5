// Runs the fuzz entry point over corpus files (or folders of them) without libFuzzer, so that any compiler
// can replay the committed corpus. A target that names the type of its inputs (the codec target) has each
// saved input checked against its file name "<Type>.<label>": an input that no longer reaches the decoder
// it was made for fails the replay.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" const char* qm_fuzz_input_type(const std::uint8_t* data, std::size_t size) __attribute__((weak));

namespace {

// Replays one input; false when it names another type than its file name says.
bool replay_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    if (qm_fuzz_input_type == nullptr) return true;
    const char* type = qm_fuzz_input_type(bytes.data(), bytes.size());
    const std::string expected = path.filename().string().substr(0, path.filename().string().find('.'));
    if (type != nullptr && expected == type) return true;
    std::fprintf(stderr, "%s: made for %s, reaches %s\n", path.c_str(), expected.c_str(), type ? type : "no type");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 0;
    std::size_t misdirected = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    misdirected += replay_file(entry.path()) ? 0 : 1;
                    ++files;
                }
            }
        } else {
            misdirected += replay_file(path) ? 0 : 1;
            ++files;
        }
    }
    std::printf("replayed %zu inputs\n", files);
    return files > 0 && misdirected == 0 ? 0 : 1;
}
