#pragma once
// Writes compact JSON text straight into a string, value by value, with the same bytes as to_json_text gives for a
// tree of the same values: large replies and events are written without a tree. A text's leading run of plain
// printable ASCII is copied as it is; the rest of a text that needs escaping goes through the library's own escaping
// (with invalid UTF-8 replaced), and floating-point numbers through its own shortest form, so that escapes and
// number forms stay the library's. Single bytes go in with push_back, which is inlined: gathering each value into
// one growth of the string (resize, or a piece on the stack) measured slower.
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
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace qm {

class JsonWriter {
public:
    // Appends to `out`; a comma is put between the members and elements written through this writer.
    explicit JsonWriter(std::string& out) : out_(out), start_(out.size()) {}

    void begin_object() {
        separate();
        out_ += '{';
    }
    void end_object() { out_ += '}'; }
    void begin_array() {
        separate();
        out_ += '[';
    }
    void end_array() { out_ += ']'; }
    void key(std::string_view name) {
        separate();
        append_text(name);
        out_ += ':';
    }

    void text(std::string_view value) {
        separate();
        append_text(value);
    }
    void boolean(bool value) {
        separate();
        out_ += value ? "true" : "false";
    }
    void null() {
        separate();
        out_ += "null";
    }
    void integer(std::int64_t value) {
        separate();
        append_integer(value);
    }
    void integer(std::uint64_t value) {
        separate();
        append_integer(value);
    }
    // Null for NaN and the infinities, as the library writes them.
    void number(double value) {
        separate();
        if (!std::isfinite(value)) {
            out_ += "null";
            return;
        }
        std::array<char, 64> digits{};
        char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
        out_.append(digits.data(), end);
    }
    // JSON text that is already written (a complete value).
    void raw(std::string_view json_text) {
        separate();
        out_ += json_text;
    }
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
    // A comma before every member and element but the first of its container.
    void separate() {
        if (out_.size() == start_) return;
        const char last = out_.back();
        if (last != '[' && last != '{' && last != ':') out_ += ',';
    }

    void append_text(std::string_view value) {
        const auto plain = [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; };
        const auto special = std::find_if_not(value.begin(), value.end(), plain);
        out_ += '"';
        if (special == value.end()) {
            out_ += value;
            out_ += '"';
            return;
        }
        append_escaping(value, static_cast<std::size_t>(special - value.begin()));
    }

    // The plain run is copied at once; from the first byte needing an escape on, the library escapes the rest (a
    // plain byte ends a character, so the rest escapes as it would within the whole text). Out of line: the plain
    // texts' path above stays small.
    [[gnu::noinline]] void append_escaping(std::string_view value, std::size_t run) {
        out_.append(value.data(), run);
        out_.append(to_json_text(Json(value.substr(run))), 1);  // without its opening quote
    }

    template <class Integer>
    void append_integer(Integer value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        out_.append(digits.data(), end);
    }

    std::string& out_;
    std::size_t start_;
};

}  // namespace qm
