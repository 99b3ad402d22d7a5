#pragma once
// The connection commands behind the real dispatcher, on a database in a temporary folder: calls, raw looks
// into the file, and connections put straight into the table and the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "commands/connection/connection_commands.hpp"
#include "state/app_state.hpp"
#include "state/task_runtime.hpp"
#include "storage/setup.hpp"
#include "storage/test_support.hpp"
#include "test_support.hpp"

namespace qm::testing {

using storage::testing::Rows;

class ConnectionFixture {
public:
    // `replacement`, when named, takes the place of the registration of the same name.
    explicit ConnectionFixture(std::vector<commands::Command> replacements = {})
        : dispatcher_(with_replacements(std::move(replacements)), state_, state::TaskRuntime::instance().executor()) {}

    state::AppState& state() { return *state_; }
    std::filesystem::path database_file() const { return temp_.path() / storage::kDatabaseFileName; }

    Answer call(const std::string& command, Json payload = Json::object()) {
        auto responder = std::make_shared<RecordingResponder>();
        InvokeRequest request{command, std::move(payload), "main", responder, app_};
        EXPECT_TRUE(dispatcher_.invoke(request)) << command << " is not registered";
        std::optional<Answer> answer = responder->wait();
        EXPECT_TRUE(answer.has_value()) << command << " was never answered";
        return answer.value_or(Answer{false, Json("(no answer)")});
    }

    Rows query(const std::string& sql) const { return storage::testing::query(database_file(), sql); }
    void execute(const std::string& sql) const { storage::testing::exec_sql(database_file(), sql); }

    // A stored connection named "Press {id}", disconnected, as the start-up load puts it in the map.
    void add_connection(const std::string& id, const std::string& group = "", const std::string& password = "",
                        bool pinned = false) {
        state::ConnectionRecord record;
        record.id = id;
        record.name = "Press " + id;
        record.group = group;
        record.url = "opc.tcp://127.0.0.1:4840";
        record.password = password;
        record.pinned = pinned;
        execute("INSERT INTO connections (id, name, \"group\", url, password, pinned, created_at) VALUES ('" +
                record.id + "', '" + record.name + "', '" + record.group + "', '" + record.url + "', '" +
                record.password + "', " + (record.pinned ? "1" : "0") + ", datetime('now'))");
        state_->connections().insert(record.id, state::ConnectionEntry::from_record(record));
    }

    // Makes every later insert or update of `table` (of the rows that match `when`) fail with `text`.
    void refuse_writes(const std::string& table, const std::string& text, const std::string& when = "1") {
        for (const char* event : {"INSERT", "UPDATE"}) {
            execute(std::string("CREATE TRIGGER refuse_") + event + "_" + table + " BEFORE " + event + " ON " + table +
                    " WHEN " + when + " BEGIN SELECT RAISE(ABORT, '" + text + "'); END");
        }
    }

private:
    static std::vector<commands::Command> with_replacements(std::vector<commands::Command> replacements) {
        std::vector<commands::Command> commands = commands::connection_commands();
        for (commands::Command& replacement : replacements) {
            const auto same_name = [&](const commands::Command& c) { return c.name == replacement.name; };
            std::replace_if(commands.begin(), commands.end(), same_name, replacement);
        }
        return commands;
    }

    TempDir temp_{"qm-connection-commands"};
    std::shared_ptr<state::AppState> state_ = storage::setup_app_state(temp_.path());
    app::Dispatcher dispatcher_;
    std::shared_ptr<FakeAppHandle> app_ = std::make_shared<FakeAppHandle>();
};

}  // namespace qm::testing
