/*
 * Reads and writes the key/value rows of table settings and turns them into a ConnectionSettings
 * record. get_setting and upsert_setting each run one statement on a Database the caller already
 * holds. read_connection_settings takes the AppState instead and enters with_db once per key, so
 * the lock is never held for the whole record. Number rows go through parse_setting_u32 and are
 * clamped to each field's U32Limits, while monitor_mode is a text compared as it is.
 */
#include "storage/settings_store.hpp"

namespace qm::storage {

std::optional<std::string> get_setting(Database& database, std::string_view key) {
    Statement statement = database.prepare("SELECT value FROM settings WHERE key = ?1");
    statement.bind_text(1, key);
    // A false step() means the query gave no row, so the key is absent. Because upsert_setting's
    // ON CONFLICT (key) needs a unique key, there is at most one row.
    if (!statement.step()) {
        return std::nullopt;
    }
    return statement.column_text(0);
}

std::optional<std::uint32_t> parse_setting_u32(std::string_view text) {
    // One leading '+' is dropped. A second '+' or any '-' then fails the digit test, and "+" alone
    // becomes empty and gives nothing.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Counting in 64 bits lets the check after each digit catch overflow, because value*10+9 stays
    // far below 2^64. For example, after the last digit of "4294967296" the value is 4294967296,
    // which is above 0xffffffff, so the result is nothing.
    std::uint64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(character - '0');
        if (value > 0xffffffffULL) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> get_setting_u32(Database& database, std::string_view key) {
    try {
        const std::optional<std::string> text = get_setting(database, key);
        // The catch below also swallows a read error, so a caller cannot tell a failed read from a
        // missing or malformed row.
        return text ? parse_setting_u32(*text) : std::nullopt;
    } catch (const StorageError&) {
        return std::nullopt;
    }
}

void upsert_setting(Database& database, std::string_view key, std::string_view value) {
    // excluded.value is the value the INSERT tried to add, so an existing key keeps its row and
    // only its text changes.
    database
        .prepare(
            "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value")
        .bind_text(1, key)
        .bind_text(2, value)
        .run();
}

namespace {

// Only a stored value is clamped. The fallback is returned as it is, without passing through
// limits.
std::uint32_t read_number(state::AppState& state, std::string_view key, std::uint32_t fallback,
                          const state::U32Limits& limits) {
    const std::optional<std::uint32_t> stored =
        state.with_db([&](Database& database) { return get_setting_u32(database, key); });
    return stored ? limits.clamp(*stored) : fallback;
}

state::MonitorMode read_monitor_mode(state::AppState& state) {
    // get_setting throws, unlike get_setting_u32, so this catch keeps a read failure from escaping
    // read_connection_settings.
    const std::optional<std::string> stored = state.with_db([](Database& database) -> std::optional<std::string> {
        try {
            return get_setting(database, "monitor_mode");
        } catch (const StorageError&) {
            return std::nullopt;
        }
    });
    // Only the exact text "polling" chooses polling. A missing row, a failed read or any other
    // text, including a different letter case, gives subscription.
    return stored == "polling" ? state::MonitorMode::polling : state::MonitorMode::subscription;
}

}  // namespace

state::ConnectionSettings read_connection_settings(state::AppState& state) {
    using Settings = state::ConnectionSettings;
    // defaults supplies each number's fallback. settings starts default-constructed too, so any
    // field not assigned below keeps its default.
    const Settings defaults;
    Settings settings;
    settings.connect_timeout_secs =
        read_number(state, "connect_timeout_secs", defaults.connect_timeout_secs, Settings::kConnectTimeoutSecs);
    settings.request_timeout_secs =
        read_number(state, "request_timeout_secs", defaults.request_timeout_secs, Settings::kRequestTimeoutSecs);
    settings.session_timeout_secs =
        read_number(state, "session_timeout_secs", defaults.session_timeout_secs, Settings::kSessionTimeoutSecs);
    settings.connect_retries =
        read_number(state, "connect_retries", defaults.connect_retries, Settings::kConnectRetries);
    settings.monitor_mode = read_monitor_mode(state);
    settings.poll_interval_ms =
        read_number(state, "poll_interval_ms", defaults.poll_interval_ms, Settings::kPollIntervalMs);
    return settings;
}

}  // namespace qm::storage
