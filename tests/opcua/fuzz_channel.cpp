// Fuzz entry point: a byte stream from a hostile server through the channel core (framing, chunk reassembly,
// limits, sequence numbers) and each reassembled message into the response decoder.
// The first input byte picks where the stream is split, so partial chunks are exercised too.

#include <cstdint>
#include <span>

#include "opcua/channel_core.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/service_message.hpp"

namespace {

void decode_body(const std::vector<std::uint8_t>& body) {
    try {
        (void)qm::opcua::decode_service_response<qm::opcua::ReadResponse>(body);
    } catch (const qm::opcua::OpcUaError&) {}
    try {
        (void)qm::opcua::decode_service_response<qm::opcua::OpenSecureChannelResponse>(body);
    } catch (const qm::opcua::OpcUaError&) {}
}

void drain(qm::opcua::ChannelCore& core) {
    while (auto event = core.next_event()) {
        if (event->kind == qm::opcua::ChannelEvent::Kind::Response) {
            decode_body(event->body);
            // Let later messages pass the token check once a channel would be open.
            if (event->type == qm::opcua::MessageType::Open) core.set_security_token(1, 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
    qm::opcua::ChannelCore core;
    (void)core.hello("opc.tcp://127.0.0.1:4840");
    try {
        core.feed(input.first(split));
        drain(core);
        core.feed(input.subspan(split));
        drain(core);
    } catch (const qm::opcua::OpcUaError&) {
        // A protocol violation is the expected answer to most inputs.
    }
    return 0;
}
