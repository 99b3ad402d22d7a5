#pragma once
// Awaiting work that blocks (files, key generation, SQLite) without holding up the event loop: the work runs on
// `pool`, and the awaiting coroutine resumes on its own executor (its strand included) with the work's result or
// the exception it threw. With no pool given the work runs at once on the caller's thread.
//
// The work cannot be interrupted: a cancellation of the awaiting coroutine takes effect at its next operation,
// once the work is done, so references the work captures from the coroutine stay valid throughout.
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qm::opcua {

namespace detail {

template <class T>
using BlockingValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class Work>
std::optional<BlockingValue<std::invoke_result_t<Work&>>> run_to_outcome(Work& work) {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        work();
        return std::monostate{};
    } else {
        return work();
    }
}

}  // namespace detail

template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> run_blocking_on(asio::any_io_executor pool, Work work) {
    using T = std::invoke_result_t<Work&>;
    if (!pool) co_return work();
    using Outcome = std::optional<detail::BlockingValue<T>>;
    auto initiation = [](auto handler, asio::any_io_executor on, Work blocking_work) {
        auto back = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(on,
                   [handler = std::move(handler), work = std::move(blocking_work), back = std::move(back)]() mutable {
                       std::exception_ptr failure;
                       Outcome outcome;
                       {
                           // Ends here, and the failure moves on below: this thread keeps no share of what the
                           // awaiting side is handed.
                           Work running = std::move(work);
                           try {
                               outcome = detail::run_to_outcome(running);
                           } catch (...) {
                               failure = std::current_exception();
                           }
                       }
                       asio::post(back.get_executor(), [handler = std::move(handler), failure = std::move(failure),
                                                        outcome = std::move(outcome)]() mutable {
                           std::move(handler)(failure, std::move(outcome));
                       });
                   });
    };
    Outcome outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Outcome)>(
        std::move(initiation), asio::use_awaitable, std::move(pool), std::move(work));
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome);
}

}  // namespace qm::opcua
