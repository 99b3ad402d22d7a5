// The test programs' child process: it is gone (killed and reaped) once destroyed, stop() gives a program
// that ends on the close of its stdin the grace and kills one that does not, and the streams go where asked.
#include "support/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace qm::testing {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, DestroyingItKillsAndReapsTheProgram) {
    pid_t pid = 0;
    {
        ChildProcess child({"sh", "-c", "echo $$; exec sleep 30"});
        pid = std::stoi(child.read_line(30s));
    }
    // A zombie would still take signal 0: ESRCH says the program was reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, StopWaitsForAProgramThatEndsOnItsInputAndKillsOneThatDoesNot) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::chrono::milliseconds grace;
        int exit_code;
    };
    const Case cases[] = {
        {"reads its input to the end", {"sh", "-c", "cat >/dev/null; exit 3"}, 30s, 3},
        {"ignores its input", {"sleep", "30"}, 200ms, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child(c.command, {.input_pipe = true});
        child.stop(c.grace);
        EXPECT_EQ(child.wait(), c.exit_code);
    }
}

TEST(ChildProcess, StreamsGoWhereAsked) {
    const TempDir folder;
    struct Case {
        const char* name;
        ChildStreams streams;
        std::string output;
    };
    const Case cases[] = {
        {"errors with the output", {.errors = ChildStreams::Errors::to_output}, "out\nerr\nin " + folder.path().string() + "\n"},
        {"errors dropped", {.errors = ChildStreams::Errors::null}, "out\nin " + folder.path().string() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildStreams streams = c.streams;
        streams.folder = folder.path();
        ChildProcess child({"sh", "-c", "echo out; echo err >&2; echo in $(pwd)"}, streams);
        EXPECT_EQ(child.read_all(), c.output);
        EXPECT_EQ(child.wait(), 0);
    }
}

TEST(ChildProcess, ReadLineGivesWhatCameWhenTheTimeRunsOut) {
    ChildProcess child({"sh", "-c", "echo first; printf partial; exec sleep 30"});
    EXPECT_EQ(child.read_line(30s), "first");
    EXPECT_EQ(child.read_line(300ms), "partial");
}

}  // namespace
}  // namespace qm::testing
