// The sans-IO channel core: Hello/Acknowledge, chunking and reassembly with their limits, sequence numbers,
// hostile framing; and the request table.

#include "opcua/channel_core.hpp"
#include "opcua/binary_writer.hpp"
#include "opcua/codec.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/request_table.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

namespace qm::opcua {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes an Acknowledge carrying `limits` as the server's limits; the version defaults to 0, so
// only the version-check case passes one explicitly.
Bytes ack_bytes(TransportLimits limits, std::uint32_t version = 0) { return encode_acknowledge({version, limits}); }

// A core past the Hello/Acknowledge exchange with channel 7, token 1.
ChannelCore open_core(TransportLimits ours = {}, TransportLimits server = {}) {
    // `ours` are the core's own limits, and `server` arrives in the Acknowledge. The Acknowledge
    // event must be drained before the token is set, and channel 7 with token 1 is what every
    // raw_chunk call below passes.
    ChannelCore core(ours);
    core.feed(ack_bytes(server));
    auto event = core.next_event();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a core.
    EXPECT_TRUE(event && event->kind == ChannelEvent::Kind::Acknowledge);
    core.set_security_token(7, 1);
    return core;
}

Bytes random_bytes(std::size_t n) {
    // The fixed seed makes each call give the same bytes, so runs repeat exactly and
    // random_bytes(1000) is a prefix of random_bytes(1001).
    std::mt19937 random(42);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// A raw MSG chunk as a server would send it.
Bytes raw_chunk(char chunk_type, std::uint32_t channel, std::uint32_t token, std::uint32_t sequence,
                std::uint32_t request, const Bytes& payload) {
    Bytes out;
    // The size field is written as 0 here and patched once the whole chunk is built; the header is
    // the three type letters, the chunk type and a 32-bit size.
    write_message_header(out, MessageType::Message, chunk_type, 0);
    BinaryWriter w(out);
    w.write(channel);
    w.write(token);
    w.write(sequence);
    w.write(request);
    w.write_bytes(payload);
    // Offset 4 is the size field; the total counts the 8-byte header, the four 32-bit fields and
    // the payload, so an empty payload gives 24.
    w.patch_int32(4, static_cast<std::int32_t>(out.size()));
    return out;
}

// Feeds the bytes in pieces of `step` and collects the events.
std::vector<ChannelEvent> feed_all(ChannelCore& core, const Bytes& bytes, std::size_t step = 977) {
    std::vector<ChannelEvent> events;
    // A step of 977 puts feed boundaries inside headers and bodies, so reassembly across partial
    // feeds is exercised; events are drained after every feed.
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        // The last piece is shortened to what remains.
        core.feed(std::span(bytes).subspan(at, std::min(step, bytes.size() - at)));
        while (auto event = core.next_event()) events.push_back(std::move(*event));
    }
    return events;
}

std::string failure_of(ChannelCore& core, const Bytes& bytes) {
    try {
        // Feeds everything in one piece; the 1 keeps the step nonzero for empty input, where
        // nothing is fed at all.
        feed_all(core, bytes, bytes.size() ? bytes.size() : 1);
        // A failure may surface from next_event rather than feed: the Acknowledge cases feed the
        // bad Ack directly and then call this with no bytes to collect the error.
        while (core.next_event()) {}
    } catch (const OpcUaError& error) {
        return error.what();
    }
    return "no error";
}

TEST(ChannelCore, HelloCarriesOurLimitsAndTheUrl) {
    const Bytes hello = ChannelCore(TransportLimits{65536, 32768, 1000000, 20}).hello("opc.tcp://h:1");
    Bytes expected{'H', 'E',  'L', 'F', 45,   0,    0,    0, 0,  0, 0, 0, 0,  0, 1, 0,
                   0,   0x80, 0,   0,   0x40, 0x42, 0x0F, 0, 20, 0, 0, 0, 13, 0, 0, 0};
    for (char c : std::string("opc.tcp://h:1")) expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(hello, expected);
}

TEST(ChannelCore, AcknowledgeIsCheckedAndLimitsApplyPerDirection) {
    struct Case {
        TransportLimits server;
        std::uint32_t version;
        const char* error;  // nullptr: accepted
    };
    // The first case sits exactly on the 8192 minimum and is accepted; 1024 and 8191 fall below it
    // on the receive and the send side respectively.
    const Case cases[] = {
        {{8192, 8192, 0, 0}, 0, nullptr},
        {{1024, 65536, 0, 0},
         0,
         "BadTcpInternalError: ACK buffer sizes (send=65536, recv=1024) below minimum chunk size 8192"},
        {{65536, 8191, 0, 0},
         0,
         "BadTcpInternalError: ACK buffer sizes (send=8191, recv=65536) below minimum chunk size 8192"},
        {{65536, 65536, 0, 0},
         1,
         "BadProtocolVersionUnsupported: Server returned protocol_version 1, higher than client's 0"},
    };
    for (const auto& c : cases) {
        ChannelCore core;
        core.feed(ack_bytes(c.server, c.version));
        if (!c.error) {
            ASSERT_EQ(core.next_event()->kind, ChannelEvent::Kind::Acknowledge);
            EXPECT_EQ(core.limits().send_chunk_size, 8192u);  // the server's receive buffer bounds what we send
            EXPECT_EQ(core.limits().receive.receive_buffer_size, 65536u);  // ours bounds what we accept
        } else {
            EXPECT_EQ(failure_of(core, {}), c.error);
            // The failure sticks: later calls fail the same way, whatever arrives.
            EXPECT_EQ(failure_of(core, ack_bytes(TransportLimits{}, 0)), c.error);
        }
    }
}

TEST(ChannelCore, AnythingButAcknowledgeAnswersTheHelloWithAnError) {
    ChannelCore error_core;
    // An ERR in place of the Acknowledge is reported with its own status and reason inside the
    // BadConnectionClosed text.
    EXPECT_EQ(failure_of(error_core, encode_error_message({status::BadTcpEndpointUrlInvalid, "no such endpoint"})),
              "BadConnectionClosed: Unexpected error while waiting for server ACK. Expected ACK, got ERR "
              "(BadTcpEndpointUrlInvalid: no such endpoint)");
    ChannelCore message_core;
    EXPECT_EQ(failure_of(message_core, raw_chunk('F', 1, 1, 1, 1, {})),
              "BadConnectionClosed: Unexpected error while waiting for server ACK. Expected ACK, got MSG");
    ChannelCore garbage_core;
    // An unknown three-letter type is refused from the 8-byte header alone.
    EXPECT_EQ(failure_of(garbage_core, Bytes{'X', 'Y', 'Z', 'F', 8, 0, 0, 0}),
              "BadTcpMessageTypeInvalid: Unknown message type 'XYZ' from the server");
    ChannelCore short_ack;
    Bytes ack = ack_bytes({});
    // The Ack is cut to 20 bytes and its size field set to match, so the framing is consistent and
    // only the decoding of the body can fail.
    ack.resize(20);
    ack[4] = 20;
    EXPECT_NE(failure_of(short_ack, ack).find("BadDecodingError"), std::string::npos);
}

TEST(ChannelCore, ChunksAndReassemblesLargeMessages) {
    // The sender sees a server receive buffer of 8192, so it chunks at 8192; the receiver allows 1
    // MiB and 64 chunks, enough for the 13-chunk message.
    ChannelCore sender = open_core({}, {8192, 8192, 0, 0});
    ChannelCore receiver = open_core({8192, 8192, 1u << 20, 64});
    const Bytes first = random_bytes(100'000);
    const Bytes second{1, 2, 3};
    Bytes wire = sender.encode_message(MessageType::Message, 5, first);
    // Each chunk carries 8192 - 24 = 8168 payload bytes; 100,000 / 8168 is about 12.2, so 13
    // chunks and 13 × 24 = 312 header bytes.
    EXPECT_EQ(wire.size(), 100'000u + 13 * 24);  // thirteen chunks of 8192 at most, 24 header bytes each
    // The second message shares the wire with the first, so the receiver must find the boundary
    // after the first message's final chunk.
    const Bytes tail = sender.encode_message(MessageType::Message, 6, second);
    wire.insert(wire.end(), tail.begin(), tail.end());

    const auto events = feed_all(receiver, wire);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].request_id, 5u);
    EXPECT_EQ(events[0].body, first);
    EXPECT_EQ(events[1].request_id, 6u);
    EXPECT_EQ(events[1].body, second);
    EXPECT_EQ(receiver.buffered_bytes(), 0u);
}

TEST(ChannelCore, ReceiveLimitsRefuseHostileSizes) {
    // 30,000 / 8168 payload bytes per chunk is about 3.7, hence four.
    const Bytes body = random_bytes(30'000);  // four chunks of 8192
    ChannelCore sender = open_core({}, {8192, 8192, 0, 0});
    const Bytes wire = sender.encode_message(MessageType::Message, 1, body);

    // An absurd chunk size is refused from the header alone, before its bytes arrive.
    ChannelCore absurd = open_core({8192, 8192, 0, 0});
    // Only the 8 header bytes are fed; the declared size 0xFFFFFFFF is checked against our 8192
    // receive buffer before any body arrives.
    EXPECT_EQ(failure_of(absurd, Bytes{'M', 'S', 'G', 'F', 0xFF, 0xFF, 0xFF, 0xFF}),
              "BadTcpMessageTooLarge: Chunk of 4294967295 bytes exceeds the receive buffer size 8192");
    ChannelCore tiny = open_core();
    // A size of 3 is smaller than the 8-byte header that declares it.
    EXPECT_EQ(failure_of(tiny, Bytes{'M', 'S', 'G', 'F', 3, 0, 0, 0}),
              "BadTcpMessageTooLarge: Message of 3 bytes is shorter than its own header");
    ChannelCore truncated_header = open_core();
    // Twelve bytes pass the framing checks but hold only the channel id, too few for the token,
    // sequence and request fields.
    EXPECT_NE(failure_of(truncated_header, Bytes{'M', 'S', 'G', 'F', 12, 0, 0, 0, 7, 0, 0, 0}).find("BadDecodingError"),
              std::string::npos);

    // A partial chunk yields nothing until it is complete.
    ChannelCore partial = open_core();
    const Bytes chunk = raw_chunk('F', 7, 1, 1, 9, {1, 2, 3});
    // Everything except the last byte: the core must hold the partial chunk and report no event.
    partial.feed(std::span(chunk).first(chunk.size() - 1));
    EXPECT_FALSE(partial.next_event());
    partial.feed(std::span(chunk).last(1));
    EXPECT_EQ(partial.next_event()->request_id, 9u);
}

// A response beyond our limits fails its own request only: the rest of its chunks are skipped, and the next
// response arrives as usual on the same core.
TEST(ChannelCore, AResponseBeyondOurLimitsFailsOnlyItsRequest) {
    struct Case {
        const char* name;
        TransportLimits ours;
        std::string error;
    };
    const Case cases[] = {
        {"chunk count", {8192, 8192, 0, 3}, "Response exceeds the chunk count limit 3"},
        {"message size", {8192, 8192, 20'000, 0}, "Response exceeds the message size limit 20000"},
    };
    const Bytes body = random_bytes(30'000);  // four chunks of 8192
    const Bytes next{4, 5, 6};
    for (const Case& c : cases) {
        // Names the case in any failure message from this iteration.
        SCOPED_TRACE(c.name);
        ChannelCore sender = open_core({}, {8192, 8192, 0, 0});
        Bytes wire = sender.encode_message(MessageType::Message, 1, body);
        const Bytes second = sender.encode_message(MessageType::Message, 2, next);
        wire.insert(wire.end(), second.begin(), second.end());

        // Limit 3 is below the four chunks the body needs; 20,000 is below its 30,000 bytes.
        ChannelCore receiver = open_core(c.ours);
        const std::vector<ChannelEvent> events = feed_all(receiver, wire);
        ASSERT_EQ(events.size(), 2u);
        // The TooLarge event carries the request id and BadResponseTooLarge, so a caller fails
        // only request 1.
        EXPECT_EQ(events[0].kind, ChannelEvent::Kind::TooLarge);
        EXPECT_EQ(events[0].request_id, 1u);
        EXPECT_EQ(events[0].error.error, status::BadResponseTooLarge);
        EXPECT_EQ(events[0].error.reason, c.error);
        EXPECT_EQ(events[1].kind, ChannelEvent::Kind::Response);
        EXPECT_EQ(events[1].request_id, 2u);
        EXPECT_EQ(events[1].body, next);
        EXPECT_EQ(receiver.buffered_bytes(), 0u);  // nothing of the skipped response is kept
    }

    // Skipping still checks every chunk: a broken sequence among the skipped chunks ends the channel.
    ChannelCore receiver = open_core({65536, 8192, 20'000, 0});
    const Bytes big(15'000, 1);
    Bytes wire = raw_chunk('C', 7, 1, 1, 1, big);
    for (const Bytes& chunk : {raw_chunk('C', 7, 1, 2, 1, big), raw_chunk('F', 7, 1, 4, 1, big)})
        wire.insert(wire.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(failure_of(receiver, wire), "BadSequenceNumberInvalid: Sequence number 4 does not follow 2");
}

// The reassembly buffer is kept from message to message: a message after a long one, after an aborted one and
// after one given up as too large carries its own bytes only.
TEST(ChannelCore, EachMessageCarriesOnlyItsOwnChunks) {
    ChannelCore receiver = open_core({65536, 8192, 20'000, 0});
    const Bytes long_part(6'000, 0xAA);
    const Bytes too_long(15'000, 0xBB);
    Bytes reason;
    BinaryWriter w(reason);
    // An abort body is a 32-bit status code followed by an encoded String reason, the same layout
    // used in the abort test below.
    w.write(status::BadRequestCancelledByClient.value);
    encode(w, String{"gone"});
    const std::vector<Bytes> chunks = {
        raw_chunk('C', 7, 1, 1, 1, long_part), raw_chunk('C', 7, 1, 2, 1, long_part),
        raw_chunk('F', 7, 1, 3, 1, long_part),                                   // 1: 18,000 bytes in three
        raw_chunk('C', 7, 1, 4, 2, {1, 2}),    raw_chunk('F', 7, 1, 5, 2, {3}),  // 2: short, in two
        raw_chunk('F', 7, 1, 6, 3, {4}),                                         // 3: one chunk
        raw_chunk('C', 7, 1, 7, 4, long_part), raw_chunk('A', 7, 1, 8, 4, reason),
        raw_chunk('C', 7, 1, 9, 5, {5}),       raw_chunk('F', 7, 1, 10, 5, {6}),
        raw_chunk('C', 7, 1, 11, 6, too_long), raw_chunk('C', 7, 1, 12, 6, too_long),  // beyond 20,000
        raw_chunk('F', 7, 1, 13, 6, {7}),
        raw_chunk('C', 7, 1, 14, 7, {8}),      raw_chunk('F', 7, 1, 15, 7, {9}),
    };
    Bytes wire;
    for (const Bytes& chunk : chunks) wire.insert(wire.end(), chunk.begin(), chunk.end());
    // Request 1 totals 18,000 bytes, under the 20,000 limit; request 6 reaches 30,000 after two
    // chunks, so its final {7} chunk is skipped.
    const std::vector<ChannelEvent> events = feed_all(receiver, wire);

    Bytes first;
    // Request 1's body is the three 6,000-byte parts concatenated in order.
    for (int i = 0; i < 3; ++i) first.insert(first.end(), long_part.begin(), long_part.end());
    using Kind = ChannelEvent::Kind;
    // Abort and TooLarge events carry empty bodies; request 7 must be exactly {8, 9}, which shows
    // that nothing from requests 4 or 6 leaked into it.
    const std::vector<std::tuple<Kind, std::uint32_t, Bytes>> expected = {
        {Kind::Response, 1, first}, {Kind::Response, 2, {1, 2, 3}}, {Kind::Response, 3, {4}},
        {Kind::Abort, 4, {}},       {Kind::Response, 5, {5, 6}},    {Kind::TooLarge, 6, {}},
        {Kind::Response, 7, {8, 9}},
    };
    std::vector<std::tuple<Kind, std::uint32_t, Bytes>> got;
    for (const ChannelEvent& event : events) got.emplace_back(event.kind, event.request_id, event.body);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(receiver.buffered_bytes(), 0u);
}

TEST(ChannelCore, RefusesBrokenSequencesChannelsTokensAndInterleaving) {
    const auto run = [](std::vector<Bytes> chunks) {
        // Each case gets a fresh open core, so one failure cannot stick to the next.
        ChannelCore core = open_core();
        Bytes wire;
        for (auto& c : chunks) wire.insert(wire.end(), c.begin(), c.end());
        return failure_of(core, wire);
    };
    // Sequence 11 is skipped: 12 is refused after 10.
    EXPECT_EQ(run({raw_chunk('F', 7, 1, 10, 1, {}), raw_chunk('F', 7, 1, 12, 2, {})}),
              "BadSequenceNumberInvalid: Sequence number 12 does not follow 10");
    // A number near the top of the 32-bit range may be followed by a small one; that wrap is not
    // reported as a break.
    EXPECT_EQ(run({raw_chunk('F', 7, 1, 4294966280u, 1, {}), raw_chunk('F', 7, 1, 3, 2, {})}), "no error");  // wrap
    // The chunk names channel 8 while the core was opened on 7.
    EXPECT_EQ(run({raw_chunk('F', 8, 1, 1, 1, {})}),
              "BadSecureChannelIdInvalid: Chunk for secure channel 8 on channel 7");
    // Token 2 was never set on this core, which knows only token 1.
    EXPECT_EQ(run({raw_chunk('F', 7, 2, 1, 1, {})}),
              "BadSecureChannelTokenUnknown: Server used unknown security token 2");
    // Two intermediate chunks of different requests without a final chunk between them.
    EXPECT_EQ(run({raw_chunk('C', 7, 1, 1, 1, {1}), raw_chunk('C', 7, 1, 2, 2, {2})}),
              "BadTcpMessageTypeInvalid: Chunks of two messages interleaved (request 1 and 2)");
    // An Acknowledge is valid only in answer to the Hello.
    EXPECT_EQ(run({ack_bytes({})}), "BadTcpMessageTypeInvalid: Unexpected ACK message on an open connection");
    EXPECT_EQ(run({Bytes{'H', 'E', 'L', 'A', 8, 0, 0, 0}}),
              "BadTcpMessageTypeInvalid: Invalid chunk type 'A' for a HEL message");
}

TEST(ChannelCore, AbortChunksErrorsAndRenewedTokens) {
    ChannelCore core = open_core();
    Bytes reason;
    BinaryWriter w(reason);
    w.write(status::BadResponseTooLarge.value);
    encode(w, String{"too big"});
    Bytes wire = raw_chunk('C', 7, 1, 1, 3, {1, 2});
    const Bytes abort = raw_chunk('A', 7, 1, 2, 3, reason);
    wire.insert(wire.end(), abort.begin(), abort.end());
    // The abort replaces request 3's partial response: one Abort event and no Response, and the
    // bytes {1, 2} are not delivered.
    auto events = feed_all(core, wire);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ChannelEvent::Kind::Abort);
    EXPECT_EQ(events[0].request_id, 3u);
    EXPECT_EQ(events[0].error.error, status::BadResponseTooLarge);
    EXPECT_EQ(events[0].error.reason, "too big");

    core.set_security_token(7, 2);  // renewed: the old token stays accepted for messages already on the way
    // Sequences 3 and 4 continue from the abort's 2 across the token change; messages under both
    // tokens are accepted.
    for (const auto& [token, sequence, request] : {std::tuple{1u, 3u, 4u}, std::tuple{2u, 4u, 5u}}) {
        events = feed_all(core, raw_chunk('F', 7, token, sequence, request, {}));
        ASSERT_EQ(events.size(), 1u) << "token " << token;
        EXPECT_EQ(events[0].kind, ChannelEvent::Kind::Response);
        EXPECT_EQ(events[0].request_id, request);
    }
    // On an open channel an ERR message becomes an Error event instead of an exception.
    events = feed_all(core, encode_error_message({status::BadSecureChannelClosed, "bye"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ChannelEvent::Kind::Error);
    EXPECT_EQ(events[0].error.error, status::BadSecureChannelClosed);
}

TEST(ChannelCore, SendLimitsOfTheServerAreEnforced) {
    // The server's message size limit is 1000, and a body of exactly 1000 still passes.
    ChannelCore by_size = open_core({}, {8192, 8192, 1000, 0});
    EXPECT_THROW(by_size.encode_message(MessageType::Message, 1, random_bytes(1001)), OpcUaError);
    EXPECT_NO_THROW(by_size.encode_message(MessageType::Message, 2, random_bytes(1000)));
    ChannelCore by_chunks = open_core({}, {8192, 8192, 0, 2});
    try {
        // 20,000 / 8168 payload bytes per chunk is about 2.4, so three chunks, one more than the
        // server's limit of 2.
        by_chunks.encode_message(MessageType::Message, 1, random_bytes(20'000));
        // Reached only if no exception was thrown.
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "BadRequestTooLarge: Request needs 3 chunks, more than the server's limit 2");
    }
}

TEST(RequestTable, EachIdIsConsumedOnce) {
    ChannelCore core;
    std::set<std::uint32_t> ids;
    // A thousand consecutive ids are all distinct and none is 0.
    for (int i = 0; i < 1000; ++i) ids.insert(core.next_request_id());
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_FALSE(ids.count(0));

    RequestTable<std::string> table;
    EXPECT_TRUE(table.add(1, "one"));
    EXPECT_TRUE(table.add(2, "two"));
    // A duplicate id is refused and adds no entry, so take_all later finds only ids 2 and 3.
    EXPECT_FALSE(table.add(2, "again"));
    EXPECT_EQ(table.take(1), std::optional<std::string>("one"));
    EXPECT_EQ(table.take(1), std::nullopt);   // a late reply finds nothing
    EXPECT_EQ(table.take(99), std::nullopt);  // nor does a reply to an id never sent
    EXPECT_TRUE(table.add(3, "three"));
    const auto all = table.take_all();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_TRUE(table.empty());
}

}  // namespace
}  // namespace qm::opcua
