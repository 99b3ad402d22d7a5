/*
 * Reads JSON text one value at a time without building a tree: the caller calls peek to learn what
 * comes next, then a read_ method for a scalar, or begin_array/begin_object followed by
 * next_element or next_member until they answer false, and finish at the end. Every method moves
 * one cursor, at_, through text_, first passing white space through next_char, which also refuses
 * the end of the text. Containers share depth_, bounded by max_json_depth, and first_, which says
 * whether a comma is due. skip walks a whole value without recursion, keeping its open containers
 * in open_. Each refusal throws JsonPullError with the byte offset.
 */
#include "base/json_pull.hpp"

#include <array>
#include <charconv>

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace qm {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes a string holds as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    // Bytes below 0x20 (refused controls) and from 0x80 up (UTF-8 to check) stay false, so they
    // end read_string's fast run and get their own handling.
    std::array<bool, 256> plain{};
    for (std::size_t byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
    return plain;
}();

}  // namespace

void JsonPull::refuse(const char* what) const {
    throw JsonPullError(std::string(what) + " at byte " + std::to_string(at_));
}

void JsonPull::skip_space() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++at_;
    }
}

char JsonPull::next_char() {
    // A byte above the space is never white space: the usual case needs no loop.
    if (at_ < text_.size() && static_cast<unsigned char>(text_[at_]) > ' ') return text_[at_];
    skip_space();
    // Because the end is refused here, every caller may index text_[at_] without its own bound
    // check.
    if (at_ == text_.size()) refuse("unexpected end of text");
    return text_[at_];
}

JsonKind JsonPull::peek() {
    const char c = next_char();
    switch (c) {
        case 'n': return JsonKind::null;
        case 't':
        case 'f': return JsonKind::boolean;
        case '"': return JsonKind::string;
        case '[': return JsonKind::array;
        case '{': return JsonKind::object;
        default:
            if (c == '-' || is_digit(c)) return JsonKind::number;
            refuse("unexpected character");
    }
}

void JsonPull::expect_literal(std::string_view literal) {
    // substr clips at the end of the text, so a cut-off literal such as "tru" compares unequal and
    // is refused rather than read past the end.
    if (text_.substr(at_, literal.size()) != literal) refuse("invalid literal");
    at_ += literal.size();
}

void JsonPull::read_null() {
    next_char();
    expect_literal("null");
}

bool JsonPull::read_boolean() {
    if (next_char() == 't') {
        expect_literal("true");
        return true;
    }
    expect_literal("false");
    return false;
}

// Scans an optional minus, a lone 0 or a run of digits, an optional fraction and an optional
// exponent; for "-0.5e+3" all seven bytes are answered. A leading zero ends the integer part, so
// in "012" only "0" is taken and "1" stays in the text.
std::string_view JsonPull::number_text() {
    next_char();
    const std::size_t start = at_;
    const auto digits = [&] {
        const std::size_t first = at_;
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        if (at_ == first) refuse("invalid number");
    };
    if (text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
        ++at_;
    } else {
        digits();
    }
    if (at_ < text_.size() && text_[at_] == '.') {
        ++at_;
        digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        digits();
    }
    return text_.substr(start, at_ - start);
}

JsonNumber JsonPull::read_number() {
    const std::string_view text = number_text();
    const char* const first = text.data();
    const char* const last = first + text.size();
    JsonNumber number;
    // Only text without fraction or exponent tries an integer, signed when it starts with '-'. On
    // overflow from_chars fails and the number falls through to a double: "18446744073709551616"
    // (2^64) does not fit uint64 and becomes floating.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (text.front() == '-') {
            if (std::from_chars(first, last, number.integer_value).ec == std::errc()) {
                number.kind = JsonNumber::Kind::integer;
                return number;
            }
        } else if (std::from_chars(first, last, number.unsigned_value).ec == std::errc()) {
            return number;
        }
    }
    // Out of range (too large, or too small to keep) is refused here; the tree reader has the last word on it.
    number.kind = JsonNumber::Kind::floating;
    if (std::from_chars(first, last, number.floating_value).ec != std::errc()) refuse("number out of range");
    return number;
}

void JsonPull::read_utf8_sequence() {
    // The byte at at_ is 0x80 or above: a whole well-formed sequence follows, or the text is refused.
    const auto byte = [&](std::size_t offset) {
        return at_ + offset < text_.size() ? static_cast<unsigned char>(text_[at_ + offset]) : 0u;
    };
    const unsigned lead = byte(0);
    unsigned low = 0x80;
    unsigned high = 0xBF;
    std::size_t length = 0;
    // Leads C2 to DF start two bytes (C0 and C1 would give overlong forms), E0 to EF three, F0 to
    // F4 four. The narrowed second-byte ranges refuse overlong forms after E0 and F0, surrogates
    // after ED and code points above U+10FFFF after F4: ED A0 80 fails since A0 is above 9F. A
    // byte past the end reads as 0 and fails every range.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        refuse("invalid UTF-8");
    }
    if (byte(1) < low || byte(1) > high) refuse("invalid UTF-8");
    for (std::size_t offset = 2; offset < length; ++offset) {
        if (byte(offset) < 0x80 || byte(offset) > 0xBF) refuse("invalid UTF-8");
    }
    at_ += length;
}

void JsonPull::read_escape(std::string& out) {
    // at_ is on the backslash.
    if (at_ + 1 >= text_.size()) refuse("unexpected end of text");
    const char kind = text_[at_ + 1];
    at_ += 2;
    switch (kind) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': break;
        default: refuse("invalid escape");
    }
    const auto hex4 = [&] {
        if (at_ + 4 > text_.size()) refuse("invalid escape");
        std::uint32_t value = 0;
        for (std::size_t index = 0; index < 4; ++index) {
            const int digit = hex_digit_value(text_[at_ + index]);
            if (digit < 0) refuse("invalid escape");
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        at_ += 4;
        return value;
    };
    std::uint32_t code_point = hex4();
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) refuse("lone low surrogate");
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
        if (text_.substr(at_, 2) != "\\u") refuse("lone high surrogate");
        at_ += 2;
        const std::uint32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) refuse("lone high surrogate");
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, code_point);
}

// Answers a view of the raw bytes between the quotes while no escape is met; at the first
// backslash the bytes so far are copied into scratch, every later run, escape and UTF-8 sequence
// is appended there, and the answer views scratch, valid only until scratch changes.
std::string_view JsonPull::read_string(std::string& scratch) {
    if (next_char() != '"') refuse("expected a string");
    ++at_;
    const std::size_t start = at_;
    bool escaped = false;
    while (true) {
        // Plain bytes, the usual case, in a tight loop; then whatever ends the run.
        const std::size_t plain_from = at_;
        while (at_ < text_.size() && plain_string_bytes[static_cast<unsigned char>(text_[at_])]) ++at_;
        if (escaped) scratch.append(text_.substr(plain_from, at_ - plain_from));
        if (at_ == text_.size()) refuse("unexpected end of text");
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"') break;
        if (c < 0x20) refuse("control character in string");
        if (c == '\\') {
            // assign, not append, drops whatever an earlier string left in a reused scratch
            // buffer.
            if (!escaped) scratch.assign(text_.substr(start, at_ - start));
            escaped = true;
            read_escape(scratch);
            continue;
        }
        const std::size_t from = at_;
        read_utf8_sequence();
        if (escaped) scratch.append(text_.substr(from, at_ - from));
    }
    const std::string_view plain = text_.substr(start, at_ - start);
    ++at_;
    return escaped ? std::string_view(scratch) : plain;
}

std::string JsonPull::read_string() {
    std::string scratch;
    const std::string_view text = read_string(scratch);
    return text.data() == scratch.data() ? std::move(scratch) : std::string(text);
}

Json JsonPull::read_value() {
    // Scalars are wrapped directly; an array or object is first walked by skip_text, which checks
    // it under this reader's own rules (depth, duplicate names when asked), and only then is its
    // text parsed by the library.
    switch (peek()) {
        case JsonKind::null: read_null(); return Json();
        case JsonKind::boolean: return Json(read_boolean());
        case JsonKind::string: return Json(read_string());
        case JsonKind::number: {
            const JsonNumber number = read_number();
            switch (number.kind) {
                case JsonNumber::Kind::unsigned_integer: return Json(number.unsigned_value);
                case JsonNumber::Kind::integer: return Json(number.integer_value);
                case JsonNumber::Kind::floating: break;
            }
            return Json(number.floating_value);
        }
        case JsonKind::array:
        case JsonKind::object: break;
    }
    return Json::parse(skip_text());
}

void JsonPull::open_container(char bracket) {
    if (next_char() != bracket) refuse(bracket == '[' ? "expected an array" : "expected an object");
    if (depth_ >= max_json_depth) refuse("nested too deeply");
    ++depth_;
    ++at_;
    first_ = true;
}

void JsonPull::begin_array() { open_container('['); }
void JsonPull::begin_object() { open_container('{'); }

bool JsonPull::closes_here(char closing) {
    // first_ is cleared before the element is read, so a container begun inside that element sets
    // and clears its own first_ without disturbing this one. For "[1,2]": the first call sees '1'
    // and needs no comma, the second passes ',', the third meets ']' and closes. In "[,1]" or
    // "[1,]" the element read that follows meets ',' or ']' and refuses it.
    const bool first = first_;
    first_ = false;
    const char c = next_char();
    if (c == closing) {
        ++at_;
        --depth_;
        return true;
    }
    if (!first) {
        if (c != ',') refuse("expected ',' or the container's end");
        ++at_;
    }
    return false;
}

bool JsonPull::next_element() { return !closes_here(']'); }

bool JsonPull::next_member_name(std::string_view& name) {
    if (closes_here('}')) return false;
    const char c = next_char();
    if (c != '"') refuse("expected a member name");
    // A name holding an escape is decoded into name_, so the view lasts only until the next string
    // read into name_.
    name = read_string(name_);
    if (next_char() != ':') refuse("expected ':'");
    ++at_;
    return true;
}

bool JsonPull::next_member(std::string& name) {
    std::string_view text;
    if (!next_member_name(text)) return false;
    name.assign(text);
    return true;
}

void JsonPull::skip() {
    // opened counts the containers this call holds open; open_ is a stack kept across calls, so
    // its entries and name sets are reused.
    std::size_t opened = 0;
    std::string_view name;
    while (true) {
        const JsonKind kind = peek();
        if (kind == JsonKind::array || kind == JsonKind::object) {
            open_container(kind == JsonKind::array ? '[' : '{');
            if (open_.size() == opened) open_.emplace_back();
            Open& open = open_[opened++];
            open.object = kind == JsonKind::object;
            open.names.clear();
        } else if (kind == JsonKind::string) {
            read_string(name_);
        } else if (kind == JsonKind::number) {
            read_number();
        } else if (kind == JsonKind::boolean) {
            read_boolean();
        } else {
            read_null();
        }
        // Close what ends here; stop at the next value of an open container.
        while (opened > 0) {
            Open& open = open_[opened - 1];
            if (open.object) {
                if (next_member_name(name)) {
                    // insert copies the name before a later string value reuses name_, which the
                    // view may point into.
                    if (refuse_duplicates_ && !open.names.insert(name)) refuse("duplicate member");
                    break;
                }
            } else if (next_element()) {
                break;
            }
            --opened;
        }
        if (opened == 0) return;
    }
}

std::string_view JsonPull::skip_text() {
    // White space is passed first so the answered text starts at the value's first byte.
    skip_space();
    const std::size_t start = at_;
    skip();
    return text_.substr(start, at_ - start);
}

void JsonPull::finish() {
    skip_space();
    if (at_ != text_.size()) refuse("text after the value");
}

}  // namespace qm
