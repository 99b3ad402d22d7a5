#pragma once
// The real command registrations around a shared state loaded from a database in a temporary data folder, as
// the program's setup step makes it, and a few reads of that database.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/back_end.hpp"
#include "app/dispatcher.hpp"
#include "app/test_support.hpp"
#include "state/app_state.hpp"
#include "state/task_runtime.hpp"
#include "storage/setup.hpp"
#include "support/temp_dir.hpp"

namespace qm::testing {

class NoUrlOpener final : public app::UrlOpener {
public:
    void open(const std::string&) override {}
};

class CommandFixture {
public:
    TempDir data{"qm-commands"};
    std::shared_ptr<state::AppState> state = storage::setup_app_state(data.path() / "data");
    app::Dispatcher dispatcher{app::every_command(std::make_shared<NoUrlOpener>()), state,
                               state::TaskRuntime::instance().executor()};
    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>(data.path() / "data");

    // Sends the call and waits (bounded) for its answer; a missing answer fails the test.
    Answer call(const std::string& command, Json payload) {
        auto responder = start(command, std::move(payload));
        auto answer = responder->wait(std::chrono::seconds(60));
        if (!answer) {
            ADD_FAILURE() << command << " was never answered";
            return Answer{false, Json("no answer")};
        }
        return *answer;
    }

    // Sends the call without waiting for its answer.
    std::shared_ptr<RecordingResponder> start(const std::string& command, Json payload) {
        auto responder = std::make_shared<RecordingResponder>();
        InvokeRequest request{command, std::move(payload), "main", responder, app};
        EXPECT_TRUE(dispatcher.invoke(request)) << command;
        return responder;
    }

    // Every row of a query whose columns are all texts (cast them in the query).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        return state->with_db([&](storage::Database& database) {
            std::vector<std::vector<std::string>> result;
            storage::Statement statement = database.prepare(sql);
            while (statement.step()) {
                std::vector<std::string> row;
                for (int column = 0; column < statement.column_count(); ++column)
                    row.push_back(statement.column_text(column));
                result.push_back(std::move(row));
            }
            return result;
        });
    }

    void execute(const std::string& sql) {
        state->with_db([&](storage::Database& database) { database.execute_batch(sql); });
    }

    std::optional<state::ConnectionEntry> entry(const std::string& id) { return state->connections().get(id); }
};

}  // namespace qm::testing
