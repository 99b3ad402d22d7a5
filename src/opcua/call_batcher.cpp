#include "opcua/call_batcher.hpp"

#include "opcua/merged_request_failure.hpp"
#include "opcua/merged_size_limit.hpp"
#include "opcua/session.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace qm::opcua {
namespace {

std::size_t items_cap(UInt32 server_limit, std::size_t own_cap) {
    return server_limit == 0 ? own_cap : std::min<std::size_t>(server_limit, own_cap);
}

template <class Request>
struct Kind;

template <>
struct Kind<ReadRequest> {
    static Array<ReadValueId>& items(ReadRequest& request) { return request.nodes_to_read; }
    static bool combinable(const ReadRequest& a, const ReadRequest& b) {
        return a.max_age == b.max_age && a.timestamps_to_return == b.timestamps_to_return;
    }
    static std::size_t cap(const OperationLimits& limits) {
        return items_cap(limits.max_nodes_per_read, CallBatcher::kMaxReadItems);
    }
};

template <>
struct Kind<BrowseRequest> {
    static Array<BrowseDescription>& items(BrowseRequest& request) { return request.nodes_to_browse; }
    static bool combinable(const BrowseRequest& a, const BrowseRequest& b) {
        return a.view == b.view && a.requested_max_references_per_node == b.requested_max_references_per_node;
    }
    static std::size_t cap(const OperationLimits& limits) {
        return items_cap(limits.max_nodes_per_browse, CallBatcher::kMaxBrowseNodes);
    }
};

// Resumes one waiting caller on its own executor.
class Wakeup {
public:
    virtual ~Wakeup() = default;
    virtual void wake() = 0;
};

template <class Handler>
class HandlerWakeup final : public Wakeup {
public:
    explicit HandlerWakeup(Handler handler) : handler_(std::move(handler)) {}
    void wake() override {
        const auto executor = asio::get_associated_executor(handler_);
        // the cancellation slot is cleared where its signal is emitted: on the caller's executor
        asio::post(executor, [handler = std::move(handler_)]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)();
        });
    }

private:
    Handler handler_;
};

// One call waiting for its response.
template <class Request>
struct Waiting {
    explicit Waiting(Request call_request) : request(std::move(call_request)) {}
    Request request;
    std::optional<ResponseFor_t<Request>> response;
    std::exception_ptr error;
    bool finished = false;   // response or error is set
    bool abandoned = false;  // the caller left before it was finished
    std::unique_ptr<Wakeup> wakeup;
};

template <class Request>
using WaitingPtr = std::shared_ptr<Waiting<Request>>;

template <class Request>
struct Queue {
    std::deque<WaitingPtr<Request>> waiting;
    std::size_t in_flight = 0;
    bool sender_scheduled = false;
    MergedSizeLimit merged_size;  // learned from a server that closed the channel over a combined request's size
};

// The channel a sender's requests go on, with the session's authentication token. After the server closed the
// channel over a combined request's size, the session's next channel; `lost_with` is set when the session did not
// come back, and the calls not yet sent fail with it.
struct Route {
    std::shared_ptr<SecureChannel> channel;
    NodeId token;
    std::exception_ptr lost_with;
};

// The response of the call whose items start at `offset` in the combined request.
template <class Response>
Response share_of(const Response& combined, std::size_t offset, std::size_t count, std::size_t total) {
    Response own;
    own.response_header = combined.response_header;
    const auto slice = [&](const auto& all, auto& part) {
        const std::size_t begin = std::min(offset, all.size());
        const std::size_t end = std::min(offset + count, all.size());
        part.assign(all.begin() + static_cast<std::ptrdiff_t>(begin), all.begin() + static_cast<std::ptrdiff_t>(end));
        part.set_null(false);
    };
    slice(combined.results, own.results);
    // diagnostic infos are per item only when there is one per item; otherwise the caller gets none
    if (combined.diagnostic_infos.size() == total) slice(combined.diagnostic_infos, own.diagnostic_infos);
    return own;
}

}  // namespace

struct CallBatcher::Shared {
    explicit Shared(const Session& owner) : session(&owner) {}

    std::mutex mutex;
    const Session* session;  // null once the session is gone
    OperationLimitsOnce limits;
    Queue<ReadRequest> reads;
    Queue<BrowseRequest> browses;

    Queue<ReadRequest>& queue(std::type_identity<ReadRequest>) { return reads; }
    Queue<BrowseRequest>& queue(std::type_identity<BrowseRequest>) { return browses; }

    static std::pair<std::shared_ptr<SecureChannel>, NodeId> usable_channel(const Session& session) {
        return session.usable_channel();
    }
    static asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>> usable_channel_after(
        const Session& session, std::shared_ptr<SecureChannel> lost) {
        return session.usable_channel_after(std::move(lost));
    }
};

namespace {

using Shared = CallBatcher::Shared;

// Sets the outcome of calls that are still waiting and wakes them; calls whose caller left are skipped.
template <class Request>
void finish(Shared& shared, WaitingPtr<Request>& call, std::optional<ResponseFor_t<Request>> response,
            std::exception_ptr error) {
    std::unique_ptr<Wakeup> wakeup;
    {
        const std::lock_guard lock(shared.mutex);
        if (call->abandoned) return;
        call->response = std::move(response);
        call->error = std::move(error);
        call->finished = true;
        wakeup = std::move(call->wakeup);
    }
    if (wakeup) wakeup->wake();
}

// Takes the first waiting call and the later ones that can join its request, as many as fit under `cap`.
template <class Request>
std::vector<WaitingPtr<Request>> take_batch(Queue<Request>& queue, std::size_t cap) {
    std::vector<WaitingPtr<Request>> batch{std::move(queue.waiting.front())};
    queue.waiting.pop_front();
    std::size_t items = Kind<Request>::items(batch.front()->request).size();
    // a call without items, or with more than fit, goes alone
    if (items == 0 || items >= cap) return batch;
    std::deque<WaitingPtr<Request>> left;
    for (WaitingPtr<Request>& call : queue.waiting) {
        const std::size_t more = Kind<Request>::items(call->request).size();
        if (more > 0 && items + more <= cap && Kind<Request>::combinable(batch.front()->request, call->request)) {
            items += more;
            batch.push_back(std::move(call));
        } else {
            left.push_back(std::move(call));
        }
    }
    queue.waiting = std::move(left);
    return batch;
}

// One request carrying the items of every call of `batch`, in order.
template <class Request>
Request combined_request(const std::vector<WaitingPtr<Request>>& batch, const NodeId& token) {
    Request request = batch.front()->request;
    for (std::size_t i = 1; i < batch.size(); ++i) {
        const auto& items = Kind<Request>::items(batch[i]->request);
        Kind<Request>::items(request).insert(Kind<Request>::items(request).end(), items.begin(), items.end());
    }
    request.request_header.authentication_token = token;
    return request;
}

// The status of a failure of the stack; nothing for any other failure.
std::optional<StatusCode> status_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const OpcUaError& failure) {
        return failure.status();
    } catch (...) {
        return std::nullopt;
    }
}

// Whether the calls of a combined request that failed with `error` are worth sending again apart: not when the
// failure closed the channel or says the request was not at fault, since each call alone would fail the same way.
bool worth_sending_apart(const std::exception_ptr& error, const SecureChannel& channel) {
    const std::optional<StatusCode> status = status_of(error);
    return channel.is_open() && status && calls_may_succeed_apart(*status);
}

// Whether the server closed the channel over the combined request's size: it refused the request or its answer as
// too large and the channel is gone with it. Its calls are sent again apart once the session is back.
bool closed_over_size(const std::exception_ptr& error, const SecureChannel& channel) {
    const std::optional<StatusCode> status = status_of(error);
    return !channel.is_open() && status && says_too_large(*status);
}

template <class Request>
std::size_t items_of(const std::vector<WaitingPtr<Request>>& calls) {
    std::size_t items = 0;
    for (const WaitingPtr<Request>& call : calls) items += Kind<Request>::items(call->request).size();
    return items;
}

// Leaves the earlier calls of `batch` (two or more) in it, about half of its items and at least one call, and
// gives the later ones.
template <class Request>
std::vector<WaitingPtr<Request>> split_off_later_calls(std::vector<WaitingPtr<Request>>& batch) {
    const auto items_of_call = [](const WaitingPtr<Request>& call) {
        return Kind<Request>::items(call->request).size();
    };
    const std::size_t total = items_of(batch);
    std::size_t end = 1;
    std::size_t items = items_of_call(batch.front());
    while (end + 1 < batch.size() && 2 * (items + items_of_call(batch[end])) <= total)
        items += items_of_call(batch[end++]);
    std::vector<WaitingPtr<Request>> later(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(end)),
                                           std::make_move_iterator(batch.end()));
    batch.resize(end);
    return later;
}

// The calls whose callers still wait for them.
template <class Request>
std::vector<WaitingPtr<Request>> still_waiting(Shared& shared, std::vector<WaitingPtr<Request>> calls) {
    const std::lock_guard lock(shared.mutex);
    std::erase_if(calls, [](const WaitingPtr<Request>& call) { return call->abandoned; });
    return calls;
}

// Waits until the session is connected again on a channel other than the route's and takes that one; false when
// the session gives up or ends first.
asio::awaitable<bool> follow_reconnect(Shared& shared, Route& route) {
    std::optional<asio::awaitable<std::optional<std::pair<std::shared_ptr<SecureChannel>, NodeId>>>> reconnected;
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.session == nullptr) co_return false;
        reconnected.emplace(Shared::usable_channel_after(*shared.session, route.channel));
    }
    const auto next = co_await std::move(*reconnected);
    if (!next) co_return false;
    route.channel = next->first;
    route.token = next->second;
    co_return true;
}

template <class Request>
asio::awaitable<void> send_batch(Shared& shared, std::vector<WaitingPtr<Request>> batch, Route& route);

// Sends the calls of `batch` (two or more) again in two requests of about half the items each, one after the other.
template <class Request>
asio::awaitable<void> send_apart(Shared& shared, std::vector<WaitingPtr<Request>> batch, Route& route) {
    std::vector<WaitingPtr<Request>> later = split_off_later_calls(batch);
    for (std::vector<WaitingPtr<Request>>* part : {&batch, &later}) {
        std::vector<WaitingPtr<Request>> waiting = still_waiting(shared, std::move(*part));
        if (!waiting.empty()) co_await send_batch(shared, std::move(waiting), route);
    }
}

// Sends the calls as one request and hands each its share of the response. When the request fails as a whole for
// a reason that may be the combination's own (too large an answer, too many operations, a fault caused by one of
// its calls), its calls are sent again in two requests, and so on down to one call per request, so that each
// gets the answer it would have had alone. When the server closed the channel over the request's size, that happens
// once the session is back on a new channel, and from then on the session combines no more items than a combined
// request it answered (see merged_size_limit.hpp).
template <class Request>
asio::awaitable<void> send_batch(Shared& shared, std::vector<WaitingPtr<Request>> batch, Route& route) {
    using Response = ResponseFor_t<Request>;
    Queue<Request>& queue = shared.queue(std::type_identity<Request>{});
    if (route.lost_with) {
        for (WaitingPtr<Request>& call : batch) finish<Request>(shared, call, std::nullopt, route.lost_with);
        co_return;
    }
    const std::size_t items = items_of(batch);
    bool over_learned_size = false;
    if (batch.size() > 1) {
        const std::lock_guard lock(shared.mutex);
        over_learned_size = items > queue.merged_size.cap(items);
    }
    if (over_learned_size) {
        co_await send_apart(shared, std::move(batch), route);
        co_return;
    }
    std::optional<Response> response;
    std::exception_ptr error;
    try {
        response = co_await route.channel->call(combined_request(batch, route.token));
    } catch (...) {
        error = std::current_exception();
    }
    if (error && batch.size() > 1 && closed_over_size(error, *route.channel)) {
        {
            const std::lock_guard lock(shared.mutex);
            queue.merged_size.refused(items);
        }
        if (co_await follow_reconnect(shared, route)) {
            co_await send_apart(shared, std::move(batch), route);
            co_return;
        }
        route.lost_with = error;
    } else if (error && batch.size() > 1 && worth_sending_apart(error, *route.channel)) {
        co_await send_apart(shared, std::move(batch), route);
        co_return;
    }
    if (error) {
        for (WaitingPtr<Request>& call : batch) finish<Request>(shared, call, std::nullopt, error);
        co_return;
    }
    if (batch.size() == 1) {
        finish<Request>(shared, batch.front(), std::move(response), nullptr);
        co_return;
    }
    {
        const std::lock_guard lock(shared.mutex);
        queue.merged_size.answered(items);
    }
    std::size_t offset = 0;
    for (WaitingPtr<Request>& call : batch) {
        const std::size_t count = Kind<Request>::items(call->request).size();
        finish<Request>(shared, call, share_of(*response, offset, count, items), nullptr);
        offset += count;
    }
}

// Sends the waiting calls of one kind, request after request, until none are left.
template <class Request>
asio::awaitable<void> send_waiting(std::shared_ptr<Shared> shared) {
    Queue<Request>& queue = shared->queue(std::type_identity<Request>{});
    // the calls made in the same turn as the one that started this sender join its request
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    for (;;) {
        std::shared_ptr<SecureChannel> channel;
        NodeId token;
        std::vector<WaitingPtr<Request>> failed;
        std::exception_ptr no_channel;
        bool wants_limits = false;
        {
            const std::lock_guard lock(shared->mutex);
            queue.sender_scheduled = false;
            // callers wait only while their session lives, so a session is there whenever a call waits
            if (queue.waiting.empty() || shared->session == nullptr) co_return;
            try {
                std::tie(channel, token) = Shared::usable_channel(*shared->session);
                wants_limits = queue.waiting.size() > 1;
                ++queue.in_flight;
            } catch (...) {
                // each call would have failed alone the same way
                no_channel = std::current_exception();
                failed.assign(queue.waiting.begin(), queue.waiting.end());
                queue.waiting.clear();
            }
        }
        if (no_channel) {
            for (WaitingPtr<Request>& call : failed) finish<Request>(*shared, call, std::nullopt, no_channel);
            co_return;
        }
        // a lone call goes as it is: the limits are read for the first request that combines calls
        OperationLimits limits = shared->limits.known().value_or(OperationLimits{});
        if (wants_limits) limits = co_await shared->limits.get(channel, token);
        std::vector<WaitingPtr<Request>> batch;
        bool start_sender = false;
        {
            const std::lock_guard lock(shared->mutex);
            if (!queue.waiting.empty())
                batch = take_batch(queue, queue.merged_size.cap(Kind<Request>::cap(limits)));
            // what did not fit goes in the next request, on its way beside this one when the limit allows
            if (!queue.waiting.empty() && !queue.sender_scheduled &&
                queue.in_flight < CallBatcher::kMaxRequestsInFlight) {
                queue.sender_scheduled = true;
                start_sender = true;
            }
        }
        if (start_sender)
            asio::co_spawn(co_await asio::this_coro::executor, send_waiting<Request>(shared), asio::detached);
        if (!batch.empty()) {
            Route route{std::move(channel), std::move(token), nullptr};
            co_await send_batch(*shared, std::move(batch), route);
        }
        {
            const std::lock_guard lock(shared->mutex);
            --queue.in_flight;
            if (queue.waiting.empty() || queue.sender_scheduled) co_return;
            queue.sender_scheduled = true;
        }
    }
}

template <class Request>
asio::awaitable<ResponseFor_t<Request>> batched_call(std::shared_ptr<Shared> shared, Request request) {
    const auto executor = co_await asio::this_coro::executor;
    Queue<Request>& queue = shared->queue(std::type_identity<Request>{});
    auto call = std::make_shared<Waiting<Request>>(std::move(request));
    bool start_sender = false;
    {
        const std::lock_guard lock(shared->mutex);
        queue.waiting.push_back(call);
        if (!queue.sender_scheduled && queue.in_flight < CallBatcher::kMaxRequestsInFlight) {
            queue.sender_scheduled = true;
            start_sender = true;
        }
    }
    if (start_sender) asio::co_spawn(executor, send_waiting<Request>(shared), asio::detached);

    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&shared, &call](auto handler) {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            const std::lock_guard lock(shared->mutex);
            call->wakeup = std::make_unique<HandlerWakeup<Handler>>(std::move(handler));
            if (call->finished) {
                const std::unique_ptr<Wakeup> wakeup = std::move(call->wakeup);
                wakeup->wake();
                return;
            }
            if (slot.is_connected()) {
                slot.assign([weak_shared = std::weak_ptr<Shared>(shared),
                             weak_call = std::weak_ptr(call)](asio::cancellation_type) {
                    const std::shared_ptr<Shared> shared = weak_shared.lock();
                    const WaitingPtr<Request> call = weak_call.lock();
                    if (!shared || !call) return;
                    std::unique_ptr<Wakeup> wakeup;
                    {
                        const std::lock_guard lock(shared->mutex);
                        if (call->finished || !call->wakeup) return;
                        call->abandoned = true;
                        auto& waiting = shared->queue(std::type_identity<Request>{}).waiting;
                        waiting.erase(std::remove(waiting.begin(), waiting.end(), call), waiting.end());
                        wakeup = std::move(call->wakeup);
                    }
                    wakeup->wake();
                });
            }
        },
        asio::use_awaitable);

    const std::lock_guard lock(shared->mutex);
    if (call->abandoned) throw std::system_error(asio::error::operation_aborted);
    if (call->error) std::rethrow_exception(call->error);
    co_return std::move(*call->response);
}

asio::awaitable<OperationLimits> session_limits(std::shared_ptr<Shared> shared) {
    if (const std::optional<OperationLimits> known = shared->limits.known()) co_return *known;
    std::shared_ptr<SecureChannel> channel;
    NodeId token;
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->session == nullptr) co_return OperationLimits{};
        try {
            std::tie(channel, token) = Shared::usable_channel(*shared->session);
        } catch (const OpcUaError&) {
            co_return OperationLimits{};
        }
    }
    co_return co_await shared->limits.get(std::move(channel), std::move(token));
}

}  // namespace

CallBatcher::CallBatcher(const Session& session) : shared_(std::make_shared<Shared>(session)) {}

CallBatcher::~CallBatcher() {
    const std::lock_guard lock(shared_->mutex);
    shared_->session = nullptr;
}

asio::awaitable<BrowseResponse> CallBatcher::browse(BrowseRequest request) const {
    return batched_call(shared_, std::move(request));
}

asio::awaitable<ReadResponse> CallBatcher::read(ReadRequest request) const {
    return batched_call(shared_, std::move(request));
}

asio::awaitable<OperationLimits> CallBatcher::operation_limits() const { return session_limits(shared_); }

}  // namespace qm::opcua
