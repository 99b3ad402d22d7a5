#pragma once

#include <memory>
#include <utility>

namespace qm::opcua {

// A nullable heap-held value with value semantics (deep copy, comparison by content). Lets recursive
// types (DiagnosticInfo in DiagnosticInfo, DataValue in Variant) hold each other.
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    explicit operator bool() const { return ptr_ != nullptr; }
    T* get() { return ptr_.get(); }
    const T* get() const { return ptr_.get(); }
    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    T& emplace() {
        ptr_ = std::make_unique<T>();
        return *ptr_;
    }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace qm::opcua
