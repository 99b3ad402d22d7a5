#pragma once
// Running one awaitable piece of work per element with at most a given number in flight.
#include <algorithm>
#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace qm::commands {

namespace detail {

template <class Element, class Work>
struct SharedQueue {
    SharedQueue(std::vector<Element> all, Work each) : elements(std::move(all)), work(std::move(each)) {}
    std::vector<Element> elements;
    Work work;
    std::atomic<std::size_t> next{0};  // workers may run on several threads at once
};

template <class Element, class Work>
asio::awaitable<void> drain(std::shared_ptr<SharedQueue<Element, Work>> queue) {
    for (std::size_t index = queue->next++; index < queue->elements.size(); index = queue->next++) {
        Element element = std::move(queue->elements[index]);
        co_await queue->work(std::move(element));
    }
}

template <class Element, class Work>
asio::awaitable<void> drain_with(std::shared_ptr<SharedQueue<Element, Work>> queue, std::size_t workers) {
    using namespace asio::experimental::awaitable_operators;
    if (workers <= 1) {
        co_await drain(queue);
    } else {
        co_await (drain(queue) && drain_with(queue, workers - 1));
    }
}

}  // namespace detail

// Awaits work(element) for every element, at most `in_flight` at once, in the order of the elements. The
// workers run interleaved on the calling coroutine's executor; work must not throw (an exception would cancel
// the others).
template <class Element, class Work>
asio::awaitable<void> for_each_bounded(std::vector<Element> elements, std::size_t in_flight, Work work) {
    if (elements.empty()) co_return;
    const std::size_t workers = std::max<std::size_t>(1, std::min(in_flight, elements.size()));
    auto queue = std::make_shared<detail::SharedQueue<Element, Work>>(std::move(elements), std::move(work));
    co_await detail::drain_with(queue, workers);
}

}  // namespace qm::commands
