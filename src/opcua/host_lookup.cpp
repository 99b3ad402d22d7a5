#include "opcua/host_lookup.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace qm::opcua {
namespace {

// The look-up thread's way back to the waiting coroutine. The strand is held here, not by the thread: the waiting
// side drops it when it goes away, so the thread never outlives the io_context with a strand of it in hand.
struct Mailbox {
    std::mutex mutex;
    std::optional<asio::strand<asio::any_io_executor>> strand;
};

// What the waiting coroutine keeps. Only the strand touches it.
struct Lookup {
    explicit Lookup(const asio::strand<asio::any_io_executor>& strand)
        : done(strand, asio::steady_timer::time_point::max()), mailbox(std::make_shared<Mailbox>()) {
        mailbox->strand = strand;
    }
    ~Lookup() {
        const std::lock_guard lock(mailbox->mutex);
        mailbox->strand.reset();
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    asio::steady_timer done;  // cancelled when the answer is in
    bool answered = false;
    std::vector<asio::ip::address> addresses;
    std::shared_ptr<Mailbox> mailbox;
};

}  // namespace

std::vector<asio::ip::address> resolve_with_system(const std::string& host) {
    // A synchronous resolve calls getaddrinfo directly; the io_context is only its required companion.
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    asio::error_code error;
    // Without "address configured": on a machine whose only interface is the loopback, "localhost" must
    // still resolve.
    const auto results = resolver.resolve(host, "", asio::ip::resolver_base::flags(), error);
    std::vector<asio::ip::address> addresses;
    if (error) return addresses;
    for (const auto& entry : results) addresses.push_back(entry.endpoint().address());
    return addresses;
}

asio::awaitable<std::vector<asio::ip::address>> look_up_host(asio::strand<asio::any_io_executor> strand,
                                                             std::string host, HostResolver resolver) {
    auto lookup = std::make_shared<Lookup>(strand);
    // The thread holds the look-up weakly: once the waiting side has given up, its answer goes nowhere.
    std::thread([weak = std::weak_ptr<Lookup>(lookup), mailbox = lookup->mailbox, host = std::move(host),
                 resolver = std::move(resolver)] {
        std::vector<asio::ip::address> addresses;
        try {
            addresses = resolver ? resolver(host) : resolve_with_system(host);
        } catch (...) {
            addresses.clear();
        }
        const std::lock_guard lock(mailbox->mutex);
        if (!mailbox->strand) return;
        asio::post(*mailbox->strand, [weak, addresses = std::move(addresses)]() mutable {
            if (auto lookup = weak.lock()) {
                lookup->addresses = std::move(addresses);
                lookup->answered = true;
                lookup->done.cancel();
            }
        });
    }).detach();

    while (!lookup->answered) {
        asio::error_code ignored;
        co_await lookup->done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
    }
    co_return std::move(lookup->addresses);
}

}  // namespace qm::opcua
