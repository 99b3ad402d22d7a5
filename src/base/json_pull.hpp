#pragma once
// A pull reader over JSON text: the caller asks for the value it expects next and the reader moves past it, so that
// nothing is built that the caller does not keep. It accepts what parse_checked_json accepts without a fault (strict
// JSON, checked UTF-8, escapes and surrogate pairs, numbers that fit a double) and refuses the rest, nesting deeper
// than max_json_depth included (and, when asked, a member given twice in a skipped object), by throwing
// JsonPullError.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/checked_json.hpp"
#include "base/json.hpp"
#include "base/member_names.hpp"

namespace qm {

struct JsonPullError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class JsonKind { null, boolean, number, string, array, object };

// A number as the tree reader types it: unsigned when it has no sign, fraction or exponent and fits 64 bits, signed
// when it has a minus sign and fits, floating otherwise.
struct JsonNumber {
    enum class Kind { unsigned_integer, integer, floating };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t unsigned_value = 0;
    std::int64_t integer_value = 0;
    double floating_value = 0;
};

class JsonPull {
public:
    explicit JsonPull(std::string_view text, bool refuse_duplicate_members = false)
        : text_(text), refuse_duplicates_(refuse_duplicate_members) {}

    // The kind of the next value; refuses a character that starts none.
    JsonKind peek();

    void read_null();
    bool read_boolean();
    JsonNumber read_number();
    std::string read_string();
    // The next string's text, a view into the input when it holds no escape, else decoded into `scratch`.
    std::string_view read_string(std::string& scratch);
    // The next value as a tree: scalars directly, containers through the tree reader.
    Json read_value();

    // Containers: begin, then call next_element / next_member until it answers false (the container is then closed).
    void begin_array();
    bool next_element();
    void begin_object();
    // Reads the next member's name into `name`.
    bool next_member(std::string& name);
    // The same without a copy: the name is a view into the text, or into the reader's own buffer when it holds an
    // escape, valid until the reader reads on.
    bool next_member_name(std::string_view& name);

    // Moves past the next value, checking it whole.
    void skip();
    // The same, answering the value's text.
    std::string_view skip_text();
    // Refuses anything but white space after the values read.
    void finish();

    // Where the reader stands in the text: at the next value once peek() has answered, just past a value read.
    std::size_t offset() const { return at_; }

private:
    // An object or array that skip() has opened; an object keeps the names it has seen.
    struct Open {
        bool object = false;
        MemberNames names;
    };

    [[noreturn]] void refuse(const char* what) const;
    void skip_space();
    char next_char();
    void expect_literal(std::string_view literal);
    void open_container(char bracket);
    // At the next element of an open container: true when `closing` ends it here, else past the comma that is due.
    bool closes_here(char closing);
    void read_escape(std::string& out);
    void read_utf8_sequence();
    std::string_view number_text();

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    bool refuse_duplicates_;
    bool first_ = false;  // the container just begun has had no element yet
    std::vector<Open> open_;
    std::string name_;
};

}  // namespace qm
