#include "app/json_text_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace qm::app {
namespace {

// True for a text that needs no escape: every byte printable ASCII, none of them '"' or '\'.
bool is_plain_text(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

void append_text(std::string& out, const std::string& text) {
    if (!is_plain_text(text)) {
        out += to_json_text(Json(text));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

template <class Integer>
void append_integer(std::string& out, Integer number) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    out.append(digits.data(), end);
}

}  // namespace

void append_json_text(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += ',';
                first = false;
                append_text(out, key);
                out += ':';
                append_json_text(out, member);
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out += ',';
                first = false;
                append_json_text(out, element);
            }
            out += ']';
            return;
        }
        case Json::value_t::string: append_text(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::null: out += "null"; return;
        default: out += to_json_text(value); return;
    }
}

}  // namespace qm::app
