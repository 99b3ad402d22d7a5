#pragma once
// A program started by a test (looked up on PATH) with the standard streams the test asks for. Destroying it
// kills the program unless it has ended and reaps it, so that no test leaves a process behind. Every pipe end is
// close-on-exec: another child never inherits one, so a program reading its stdin sees it close when the test
// process ends, for whatever reason.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/eventually.hpp"

extern char** environ;

namespace qm::testing {

// Where a child's standard streams go.
struct ChildStreams {
    enum class Output { inherit, null, pipe };
    enum class Errors { inherit, null, to_output };
    bool input_pipe = false;  // stdin: a pipe the test holds open until close_input(); /dev/null otherwise
    Output output = Output::pipe;
    Errors errors = Errors::inherit;
    std::filesystem::path folder = {};  // the working folder; the test's own when empty
};

class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments, const ChildStreams& streams = {}) {
        if (arguments.empty()) throw std::invalid_argument("no program to start");
        Pipe input;
        Pipe output;
        if (streams.input_pipe) input.open();
        if (streams.output == ChildStreams::Output::pipe) output.open();

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (streams.input_pipe) {
            posix_spawn_file_actions_adddup2(&actions, input.read, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        if (streams.output == ChildStreams::Output::pipe) posix_spawn_file_actions_adddup2(&actions, output.write, 1);
        if (streams.output == ChildStreams::Output::null)
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (streams.errors == ChildStreams::Errors::to_output) posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (streams.errors == ChildStreams::Errors::null)
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (!streams.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, streams.folder.c_str());

        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        input_ = std::exchange(input.write, -1);
        output_ = std::exchange(output.read, -1);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        kill();
        close_output();
    }

    // The next line of its output without the newline, waiting at most `limit` in all; on time-out or at the
    // end of the output, what came until then.
    std::string read_line(std::chrono::milliseconds limit) {
        std::string line;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        for (char character = 0; output_ >= 0;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
                ::read(output_, &character, 1) != 1 || character == '\n') {
                break;
            }
            line += character;
        }
        return line;
    }

    // Everything it writes until it closes its output.
    std::string read_all() {
        std::string text;
        char buffer[4096];
        while (output_ >= 0) {
            const ssize_t count = ::read(output_, buffer, sizeof buffer);
            if (count == 0 || (count < 0 && errno != EINTR)) break;
            if (count > 0) text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

    // Closes the test's end of its output pipe, so that the child is not held up writing to it.
    void close_output() { close(output_); }

    // Closes its stdin: a program that reads it to the end sees the end.
    void close_input() { close(input_); }

    // Waits until it ends; its exit code, or -1 when a signal ended it.
    int wait() {
        if (pid_ <= 0) return exit_code_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped(status);
        return exit_code_;
    }

    // Closes its stdin and gives it `grace` to end by itself; kills it if it does not.
    void stop(std::chrono::milliseconds grace) {
        close_input();
        if (eventually([this] { return has_ended(); }, grace)) return;
        kill();
    }

    // Kills it at once (SIGKILL) and waits until it is gone.
    void kill() {
        close_input();
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    struct Pipe {
        int read = -1;
        int write = -1;
        void open() {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            read = ends[0];
            write = ends[1];
        }
        ~Pipe() {
            close(read);
            close(write);
        }
    };

    static void close(int& descriptor) {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }

    // Whether it has ended; reaps it if so.
    bool has_ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        reaped(status);
        return true;
    }

    void reaped(int status) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int input_ = -1;   // the write end of its stdin
    int output_ = -1;  // the read end of its stdout
    int exit_code_ = -1;
};

}  // namespace qm::testing
