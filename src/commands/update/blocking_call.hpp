#pragma once
// Runs a blocking piece of work (an HTTP exchange) on a thread of its own and resumes the awaiting coroutine on
// its executor when the work is done, so that no worker of the task runtime waits for the network. A failure
// thrown by the work is rethrown to the awaiting coroutine.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace qm::commands {

template <class Result>
asio::awaitable<Result> run_blocking(std::function<Result()> work) {
    auto initiation = [](auto handler, std::function<Result()> blocking_work) {
        auto executor = asio::get_associated_executor(handler);
        // Keeps the executor's context running until the result has been handed back.
        auto keep_running = asio::make_work_guard(executor);
        std::thread([handler = std::move(handler), blocking_work = std::move(blocking_work),
                     keep_running = std::move(keep_running)]() mutable {
            std::exception_ptr failure;
            Result result{};
            try {
                result = blocking_work();
            } catch (...) {
                failure = std::current_exception();
            }
            auto executor = keep_running.get_executor();
            asio::post(executor, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                std::move(handler)(failure, std::move(result));
            });
        }).detach();
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Result)>(
        std::move(initiation), asio::use_awaitable, std::move(work));
}

}  // namespace qm::commands
