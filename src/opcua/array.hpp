#pragma once

#include <utility>
#include <vector>

namespace qm::opcua {

// An OPC UA array: a vector that also remembers whether it is null (length -1 on the wire) rather than
// empty (length 0). A default-constructed array is null; an array with elements is never null.
template <class T>
class Array : public std::vector<T> {
public:
    using std::vector<T>::vector;
    Array() = default;
    Array(std::vector<T> elements) : std::vector<T>(std::move(elements)), null_when_empty_(false) {}

    // An empty array that is not null.
    static Array empty_array() {
        Array array;
        array.null_when_empty_ = false;
        return array;
    }

    bool is_null() const { return null_when_empty_ && this->empty(); }
    void set_null(bool null) {
        null_when_empty_ = null;
        if (null) this->clear();
    }

    friend bool operator==(const Array& a, const Array& b) {
        return a.is_null() == b.is_null() &&
               static_cast<const std::vector<T>&>(a) == static_cast<const std::vector<T>&>(b);
    }

private:
    bool null_when_empty_ = true;
};

}  // namespace qm::opcua
