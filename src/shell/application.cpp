#include "shell/application.hpp"

#include <mutex>

#include "shell/shell_runtime.hpp"

namespace qm::shell {
namespace {

// Detached command tasks may still hold the application handle when run() returns and the process is about to
// end. The finished runtime (window gone, queue closed, so late calls do nothing) therefore lives until the
// process ends; the holder is never destroyed on purpose, not even by static destructors.
void keep_until_exit(std::unique_ptr<ShellRuntime> runtime) {
    static std::mutex mutex;
    static auto& retired = *std::make_unique<std::vector<std::unique_ptr<ShellRuntime>>>().release();
    std::lock_guard lock(mutex);
    retired.push_back(std::move(runtime));
}

class RetireOnExit {
public:
    explicit RetireOnExit(std::unique_ptr<ShellRuntime> runtime) : runtime_(std::move(runtime)) {}
    RetireOnExit(const RetireOnExit&) = delete;
    RetireOnExit& operator=(const RetireOnExit&) = delete;
    ~RetireOnExit() { keep_until_exit(std::move(runtime_)); }
    ShellRuntime& operator*() const { return *runtime_; }

private:
    std::unique_ptr<ShellRuntime> runtime_;
};

}  // namespace

ApplicationBuilder& ApplicationBuilder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(InvokeHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::options(RunOptions options) {
    options_ = options;
    return *this;
}

int ApplicationBuilder::run(ShellContext context) {
    RetireOnExit runtime(std::make_unique<ShellRuntime>(std::move(context), plugins_, invoke_handler_, options_));
    return (*runtime).run(setup_);
}

}  // namespace qm::shell
