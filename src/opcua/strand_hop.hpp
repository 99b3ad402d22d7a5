#pragma once
// Awaiting a coroutine that runs on another strand, with cancellation delivered on that strand.
//
// A plain `co_await asio::co_spawn(strand, work, asio::use_awaitable)` chains the caller's cancellation slot
// straight into the spawned coroutine: a cancellation (an aborted task, the losing branch of `a || b`) then runs
// the spawned coroutine's cancellation handlers on the caller's thread, while the other strand may be completing
// or freeing the very operation they cancel. on_strand() instead hands each cancellation to the strand, where it
// is serialised with the coroutine's own steps; once the coroutine has ended, the strand finds its slot empty and
// the late cancellation does nothing.
//
// A caller that is a task of `strand` awaits `work` directly: its cancellation is then emitted on that strand
// already, and no hand-over is needed. Running in the strand's thread is not enough: a caller on another executor
// may be resumed inside one of the strand's handlers, and `work` awaited directly would then go on on the caller's
// executor after its first wait.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <utility>

namespace qm::opcua {

namespace detail {

// Clears the caller's slot when the await ends, also by an exception: the forwarder must not outlive it.
class SlotClearer {
public:
    explicit SlotClearer(asio::cancellation_slot slot) : slot_(slot) {}
    ~SlotClearer() {
        if (slot_.is_connected()) slot_.clear();
    }
    SlotClearer(const SlotClearer&) = delete;
    SlotClearer& operator=(const SlotClearer&) = delete;

private:
    asio::cancellation_slot slot_;
};

}  // namespace detail

// Runs `work` on `strand` and gives back its result or exception. A cancellation of the caller reaches `work`
// as the same cancellation type, emitted on `strand`.
template <typename Strand, typename T>
asio::awaitable<T> on_strand(Strand strand, asio::awaitable<T> work) {
    if (strand.running_in_this_thread() && co_await asio::this_coro::executor == asio::any_io_executor(strand))
        co_return co_await std::move(work);
    auto signal = std::make_shared<asio::cancellation_signal>();
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    const asio::cancellation_slot caller = state.slot();
    const detail::SlotClearer clearer(caller);
    if (caller.is_connected()) {
        asio::cancellation_slot(caller).assign([strand, signal](asio::cancellation_type type) {
            asio::dispatch(strand, [signal, type] { signal->emit(type); });
        });
    }
    co_return co_await asio::co_spawn(strand, std::move(work),
                                      asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
}

}  // namespace qm::opcua
