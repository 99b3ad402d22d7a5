#pragma once
// Writes compact JSON text straight into a string, value by value, with the same bytes as to_json_text gives for a
// tree of the same values: large replies and events are written without a tree. A text's leading run of plain
// printable ASCII is copied as it is; the rest of a text that needs escaping goes through the library's own escaping
// (with invalid UTF-8 replaced), and floating-point numbers through its own shortest form, so that escapes and
// number forms stay the library's.
//
//   std::string out;
//   JsonWriter json(out);
//   json.begin_object();
//   json.key("node_id"); json.text("i=85");
//   json.end_object();            // {"node_id":"i=85"}
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace qm {

class JsonWriter {
public:
    // Appends to `out`; a comma is put between the members and elements written through this writer.
    explicit JsonWriter(std::string& out) : out_(out), start_(out.size()) {}

    void begin_object() { *extend(1) = '{'; }
    void end_object() { out_ += '}'; }
    void begin_array() { *extend(1) = '['; }
    void end_array() { out_ += ']'; }
    void key(std::string_view name) { append_text(name, ":"); }

    void text(std::string_view value) { append_text(value, {}); }
    void boolean(bool value) { append_raw(value ? std::string_view("true") : std::string_view("false")); }
    void null() { append_raw("null"); }
    void integer(std::int64_t value) { append_integer(value); }
    void integer(std::uint64_t value) { append_integer(value); }
    // Null for NaN and the infinities, as the library writes them.
    void number(double value) {
        if (!std::isfinite(value)) {
            null();
            return;
        }
        std::array<char, 64> digits;
        char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
        append_raw(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }
    // JSON text that is already written (a complete value).
    void raw(std::string_view json_text) { append_raw(json_text); }
    void value(const Json& value) {
        switch (value.type()) {
            case Json::value_t::object:
                begin_object();
                for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
                    key(name);
                    this->value(member);
                }
                end_object();
                return;
            case Json::value_t::array:
                begin_array();
                for (const Json& element : value.get_ref<const Json::array_t&>()) this->value(element);
                end_array();
                return;
            case Json::value_t::string: text(value.get_ref<const std::string&>()); return;
            case Json::value_t::number_integer: integer(value.get<std::int64_t>()); return;
            case Json::value_t::number_unsigned: integer(value.get<std::uint64_t>()); return;
            case Json::value_t::number_float: number(value.get<double>()); return;
            case Json::value_t::boolean: boolean(value.get<bool>()); return;
            case Json::value_t::null: null(); return;
            default: raw(to_json_text(value)); return;
        }
    }

private:
    // Bytes a JSON text carries as they are.
    static bool plain(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

    // Makes room at the end for `count` bytes, after a comma when one is due, and gives where they go: each
    // value is written with one growth of the string, not byte by byte.
    char* extend(std::size_t count) {
        // A comma before every member and element but the first of its container.
        bool comma = false;
        if (out_.size() != start_) {
            const char last = out_.back();
            comma = last != '[' && last != '{' && last != ':';
        }
        const std::size_t at = out_.size();
        out_.resize(at + count + (comma ? 1 : 0));
        char* where = out_.data() + at;
        if (comma) *where++ = ',';
        return where;
    }

    void append_raw(std::string_view bytes) {
        if (!bytes.empty()) std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
    }

    // The quoted text and `after` it. The run of plain bytes is copied at once; from the first byte needing an
    // escape on, the library escapes the rest (a plain byte ends a character, so the rest escapes as it would
    // within the whole text).
    void append_text(std::string_view value, std::string_view after) {
        const auto run = static_cast<std::size_t>(std::find_if_not(value.begin(), value.end(), plain) - value.begin());
        if (run == value.size()) {
            char* where = extend(value.size() + 2 + after.size());
            *where++ = '"';
            if (!value.empty()) std::memcpy(where, value.data(), value.size());
            where += value.size();
            *where++ = '"';
            if (!after.empty()) std::memcpy(where, after.data(), after.size());
            return;
        }
        char* where = extend(run + 1);
        *where++ = '"';
        if (run != 0) std::memcpy(where, value.data(), run);
        out_.append(to_json_text(Json(value.substr(run))), 1);  // without its opening quote
        out_ += after;
    }

    template <class Integer>
    void append_integer(Integer value) {
        std::array<char, 24> digits;
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        append_raw(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }

    std::string& out_;
    std::size_t start_;
};

}  // namespace qm
