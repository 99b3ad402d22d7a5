#pragma once
// A record's fields listed once, in order (see Field): the row binding, the row loading and the JSON form of a
// record all follow that one list, each field's name being its column and its JSON member.
#include "base/field.hpp"

namespace qm::state {

template <class Record>
concept FieldRecord = requires {
    Record::fields();
};

}  // namespace qm::state
