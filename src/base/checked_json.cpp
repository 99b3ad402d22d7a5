#include "base/checked_json.hpp"

#include <utility>

#include "base/member_names.hpp"

namespace qm {
namespace {

// Builds the value from the reader's events. Containers that are open are kept on a stack of their own, so neither
// reading nor building recurses. A value that breaks a rule is skipped event by event.
class CheckedBuilder final : public nlohmann::json_sax<Json> {
public:
    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
    bool string(string_t& value) override { return scalar(Json(std::move(value))); }
    bool binary(binary_t& value) override { return scalar(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return start(Json::object()); }
    bool start_array(std::size_t) override { return start(Json::array()); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool key(string_t& name) override {
        if (skipped_depth_ > 0) return true;
        Frame& frame = open_.back();
        frame.key = name;
        if (!frame.keys.insert(name)) {
            note_fault("duplicate field `" + name + "`");
            skip_next_value_ = true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    CheckedJson result() && { return CheckedJson{std::move(root_), std::move(fault_)}; }

private:
    struct Frame {
        Json* container;
        std::string key;  // the member being read, for an object
        MemberNames keys;
    };

    bool scalar(Json value) {
        if (skipped_depth_ > 0) return true;
        if (skip_next_value_) {
            skip_next_value_ = false;
            return true;
        }
        place(std::move(value));
        return true;
    }

    bool start(Json empty) {
        if (skipped_depth_ > 0) {
            ++skipped_depth_;
            return true;
        }
        if (skip_next_value_) {
            skip_next_value_ = false;
            skipped_depth_ = 1;
            return true;
        }
        if (open_.size() >= max_json_depth) {
            note_fault("nested deeper than " + std::to_string(max_json_depth) + " levels");
            place(Json(nullptr));
            skipped_depth_ = 1;
            return true;
        }
        Json* container = place(std::move(empty));
        open_.push_back(Frame{container, {}, {}});
        return true;
    }

    bool end() {
        if (skipped_depth_ > 0) {
            --skipped_depth_;
        } else {
            open_.pop_back();
        }
        return true;
    }

    // Puts a value where the reader stands: the outermost value, the current member or the next array element.
    // Only the innermost open container grows, so the pointers on the stack stay valid. A member's name is new to
    // its object (a repeated one's value is skipped), so it is appended without looking for it among the others.
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = open_.back();
        if (frame.container->is_object()) {
            return &frame.container->get_ref<Json::object_t&>().emplace_back(frame.key, std::move(value)).second;
        }
        frame.container->push_back(std::move(value));
        return &frame.container->back();
    }

    void note_fault(std::string reason) {
        if (fault_) return;
        JsonFault fault;
        for (const Frame& frame : open_) {
            fault.path.push_back(frame.container->is_object() ? std::optional<std::string>(frame.key) : std::nullopt);
        }
        fault.reason = std::move(reason);
        fault_ = std::move(fault);
    }

    Json root_;
    std::vector<Frame> open_;
    std::optional<JsonFault> fault_;
    std::size_t skipped_depth_ = 0;
    bool skip_next_value_ = false;
};

}  // namespace

std::optional<std::string> JsonFault::member_below(std::string_view outer) const {
    if (path.size() < 2 || path[0] != outer || !path[1]) return std::nullopt;
    return path[1];
}

CheckedJson parse_checked_json(std::string_view text) {
    CheckedBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false)) {
        return CheckedJson{Json(Json::value_t::discarded), std::nullopt};
    }
    return std::move(builder).result();
}

}  // namespace qm
