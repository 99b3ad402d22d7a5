/*
 * Keeps Publish requests flowing for the session's subscriptions and hands their data to
 * callbacks. Three workers each keep at most one Publish outstanding while may_publish allows it,
 * and otherwise pause on their own timer until wake_publishers cancels it. Workers and the watch
 * share publishes_outstanding_ and publish_heard_at_ through OutstandingPublish. The watch uses
 * them to drop a silent channel when an owed answer is late. After a new session,
 * recreate_subscriptions rebuilds each subscription and its items on the server. All of this state
 * is on the strand.
 */
#include "opcua/session_core.hpp"

#include "opcua/cancellable_wait.hpp"
#include "opcua/subscription_services.hpp"

#include <asio/post.hpp>

namespace qm::opcua::detail {

void SessionCore::watch_subscriptions() {
    // The weak pointer keeps the set's callback from owning the core. The work is posted to the
    // strand because the flag and timers it touches are strand-only.
    std::weak_ptr<SessionCore> weak = shared_from_this();
    subscriptions_->set_on_change([weak] {
        if (auto self = weak.lock()) {
            asio::post(self->strand_, [self] {
                self->no_subscription_on_server_ = false;
                self->wake_publishers();
            });
        }
    });
}

void SessionCore::wake_publishers() {
    // A cancelled pause ends early, and its worker checks may_publish again.
    for (asio::steady_timer& timer : publish_wakes_) timer.cancel();
    publish_watch_.cancel();
}

asio::awaitable<void> SessionCore::publish_workers() {
    using namespace asio::experimental::awaitable_operators;
    static_assert(kMaxPublishRequests == 3);
    // All four run side by side; none ends by itself.
    co_await (publish_worker(0) && publish_worker(1) && publish_worker(2) && publish_watch());
}

// Counts a Publish as outstanding while it lives. Nothing is owed while none is outstanding, so the wait for
// an answer starts when the first one goes out.
class SessionCore::OutstandingPublish {
public:
    explicit OutstandingPublish(SessionCore& core) : core_(core) {
        // Only the first outstanding request starts the clock. It also cancels the watch, so a
        // wait armed at time_point::max is re-armed with a real deadline.
        if (core_.publishes_outstanding_++ == 0) {
            core_.publish_heard_at_ = Clock::now();
            core_.publish_watch_.cancel();
        }
    }
    // It also runs when call_raw throws, so the count stays right on failure.
    ~OutstandingPublish() { --core_.publishes_outstanding_; }
    OutstandingPublish(const OutstandingPublish&) = delete;
    OutstandingPublish& operator=(const OutstandingPublish&) = delete;

private:
    SessionCore& core_;
};

asio::awaitable<void> SessionCore::publish_watch() {
    while (true) {
        const std::chrono::milliseconds wait = publish_answer_wait(subscriptions_->longest_keep_alive_ms());
        // Without subscriptions the server may hold the requests until their own time-out.
        const bool owed = publishes_outstanding_ > 0 && state_.load() == SessionState::Connected &&
                          !no_subscription_on_server_ && !subscriptions_->empty();
        // With a wait of 30000 ms and the last answer at 100 s, one outstanding request on a
        // connected session with subscriptions triggers the drop at 130 s.
        if (owed && Clock::now() >= publish_heard_at_ + wait) {
            if (const std::shared_ptr<SecureChannel> current = channel())
                co_await current->drop_if_silent(server_silent("answer to a Publish request", wait));
            // Once per silence: the reconnect follows. When the server answered the calls waiting meanwhile, it
            // gets another full wait for a Publish answer.
            publish_heard_at_ = Clock::now();
            continue;
        }
        // When nothing is owed, the watch sleeps until it is cancelled.
        publish_watch_.expires_at(owed ? publish_heard_at_ + wait : Clock::time_point::max());
        co_await wait_unless_cancelled(publish_watch_);
    }
}

bool SessionCore::may_publish(std::size_t worker) const {
    // Lowering allowed_publish_requests_ idles the highest workers: at 2, worker 2 only pauses.
    return state_.load() == SessionState::Connected && worker < allowed_publish_requests_ &&
           !no_subscription_on_server_ && !subscriptions_->empty();
}

asio::awaitable<void> SessionCore::publish_pause(std::size_t worker, asio::steady_timer::duration longest) {
    asio::steady_timer& timer = publish_wakes_[worker];
    timer.expires_after(longest);
    co_await wait_unless_cancelled(timer);
}

asio::awaitable<void> SessionCore::publish_worker(std::size_t worker) {
    constexpr auto kRetryPause = std::chrono::milliseconds(500);
    std::vector<DataChangeDelivery> deliveries;  // one buffer for every answer of this worker
    while (true) {
        if (!may_publish(worker)) {
            // Twenty-four hours stands for "until woken".
            co_await publish_pause(worker, std::chrono::hours(24));
            continue;
        }
        const std::shared_ptr<SecureChannel> current = channel();
        // The state may still say Connected while the channel is gone, so the worker retries every
        // 500 ms.
        if (!current || !current->is_open()) {
            co_await publish_pause(worker, kRetryPause);
            continue;
        }
        PublishRequest request;
        request.request_header.authentication_token = authentication_token();
        request.subscription_acknowledgements = subscriptions_->take_acknowledgements();
        const std::chrono::milliseconds timeout =
            publish_timeout(subscriptions_->longest_keep_alive_ms(), config_.request_timeout);
        StatusCode outcome;
        try {
            // Scoped inside try, so the count drops before the switch and any pause.
            const OutstandingPublish outstanding(*this);
            ServiceReply<PublishResponse> reply =
                co_await current->call_raw(std::move(request), CallOptions{timeout, {}, true});
            // Any answer, even a bad one, counts as hearing from the server.
            publish_heard_at_ = Clock::now();
            outcome = reply_header(reply).service_result;
            // Data is taken only from a good service result.
            if (auto* response = std::get_if<PublishResponse>(&reply); response && !outcome.is_bad()) {
                subscriptions_->accept_publish(*response, deliveries);
                deliver(deliveries);
                // The buffer is cleared but kept, reusing its storage for the next answer.
                deliveries.clear();
            }
        } catch (const OpcUaError& error) {
            outcome = error.status();
        }
        switch (publish_step(outcome)) {
            case PublishStep::Continue: break;
            case PublishStep::FewerRequests:
                // Never below one worker.
                if (allowed_publish_requests_ > 1) --allowed_publish_requests_;
                break;
            case PublishStep::WaitForSubscriptions: no_subscription_on_server_ = true; break;
            case PublishStep::WaitForConnection: co_await publish_pause(worker, kRetryPause); break;
        }
    }
}

void SessionCore::deliver(const std::vector<DataChangeDelivery>& deliveries) {
    for (const DataChangeDelivery& delivery : deliveries) {
        // Items deleted meanwhile are skipped, and a throwing callback does not stop the ones
        // after it.
        if (!delivery.still_wanted()) continue;
        try {
            delivery.deliver();
        } catch (...) {
            // A callback's failure is its own.
        }
    }
}

asio::awaitable<void> SessionCore::recreate_subscriptions() {
    for (SubscriptionToRecreate& plan : subscriptions_->to_recreate()) {
        const std::shared_ptr<SecureChannel> current = channel();
        // Without a channel, the remaining plans are left until the next new session.
        if (!current) co_return;
        try {
            CreateSubscriptionRequest request = create_subscription_request(plan.parameters);
            request.request_header.authentication_token = authentication_token();
            // A failure in one subscription, including its items, leaves it without data while the
            // loop goes on to the next.
            const CreateSubscriptionResponse created = co_await current->call(std::move(request));
            subscriptions_->subscription_recreated(plan.id, created);
            co_await recreate_items(*current, plan.id, created.subscription_id, std::move(plan.items));
        } catch (const OpcUaError&) {
            // Left without data until the next new session.
        }
    }
}

asio::awaitable<void> SessionCore::recreate_items(SecureChannel& channel, UInt32 id, UInt32 server_id,
                                                  std::vector<SubscriptionToRecreate::Item> items) {
    // TimestampsToReturn is set per request, so items are grouped by it: items with Source and
    // Both take two requests.
    for (const TimestampsToReturn timestamps : {TimestampsToReturn::Source, TimestampsToReturn::Server,
                                                TimestampsToReturn::Both, TimestampsToReturn::Neither}) {
        std::vector<UInt32> item_ids;
        CreateMonitoredItemsRequest request;
        request.request_header.authentication_token = authentication_token();
        request.subscription_id = server_id;
        request.timestamps_to_return = timestamps;
        std::vector<MonitoredItemCreateRequest> requests;
        for (SubscriptionToRecreate::Item& item : items) {
            if (item.timestamps != timestamps) continue;
            item_ids.push_back(item.id);
            // Each item matches exactly one choice, so it is moved only once.
            requests.push_back(std::move(item.request));
        }
        if (requests.empty()) continue;
        request.items_to_create = Array<MonitoredItemCreateRequest>(std::move(requests));
        // A failing call throws to recreate_subscriptions and skips this subscription's remaining
        // groups.
        const CreateMonitoredItemsResponse response = co_await channel.call(std::move(request));
        for (std::size_t index = 0; index < item_ids.size(); ++index) {
            // Results match items by position. A missing or bad result reports 0 as the server's
            // item id.
            const bool made = index < response.results.size() && !response.results[index].status_code.is_bad();
            subscriptions_->item_recreated(id, item_ids[index], made ? response.results[index].monitored_item_id : 0);
        }
    }
}

}  // namespace qm::opcua::detail
