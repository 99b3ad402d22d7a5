// Bytes a hostile or broken peer might send: each must fail with a clear error, never crash or allocate
// what the length fields claim, and the memory one message can cost stays within its budget.

#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <limits>

namespace qm::opcua {
namespace {

using test::Bytes;

// Both codes are compared against OpcUaError::status(). The decoding error covers malformed bytes.
// The limits error covers lengths, nesting or memory beyond the configured limits.
constexpr std::uint32_t kBadDecodingError = 0x80070000;
constexpr std::uint32_t kBadEncodingLimitsExceeded = 0x80080000;

// Describes one row of the table. decode runs bytes under limits and must throw with exactly
// status, and with a description that contains error_part. limits defaults to DecodeLimits{}.
struct HostileCase {
    std::string name;
    std::function<void(const Bytes&, const DecodeLimits&)> decode;
    Bytes bytes;
    std::uint32_t status;
    std::string error_part;
    DecodeLimits limits{};
};

// Lets gtest print a failing row by its name instead of dumping the bytes and the function object.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Keeps every default except the string limit.
DecodeLimits with_string_limit(std::uint32_t bytes) {
    DecodeLimits limits;
    limits.max_string_bytes = bytes;
    return limits;
}

// The budget of a message is base plus per_input_byte for each input byte. For example, 100 and 1
// on an 8-byte message allow 108 bytes.
DecodeLimits with_decoded_budget(std::size_t base, std::size_t per_input_byte) {
    DecodeLimits limits;
    limits.decoded_bytes_base = base;
    limits.decoded_bytes_per_input_byte = per_input_byte;
    return limits;
}

// Erases the decoded type so that rows for different types fit one vector. The decoded value is
// dropped because only the throw is checked.
template <class T>
std::function<void(const Bytes&, const DecodeLimits&)> decoder() {
    return [](const Bytes& b, const DecodeLimits& limits) { decode_binary<T>(b, limits); };
}

// Builds nested input as times copies of unit, followed by tail, which ends the innermost value.
Bytes repeat(const Bytes& unit, int times, const Bytes& tail) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// WriteValues nested through ExtensionObject -> DataValue -> Variant, deeper than any limit.
Bytes nested_extension_objects(int depth) {
    // Each round wraps the previous Variant in a WriteValue inside an ExtensionObject inside a new
    // Variant. Because the real encoder produces the bytes, every level is well formed and only
    // the depth is wrong.
    Variant inner(Int32{0});
    for (int i = 0; i < depth; ++i) {
        WriteValue write;
        write.value.value = inner;
        inner = Variant(make_extension_object(write));
    }
    return encode_binary(inner);
}

// Rows are grouped by what fails: lengths beyond the bytes left, beyond a limit or negative;
// nesting beyond the maximum depth; Variant arrays and encoding masks; ExtensionObject bodies
// whose length disagrees with their structure; trailing or cut input; and the memory budget. The
// first two rows show the order of checks: 1048576 is under the 16777216-byte string limit, so the
// bytes-left check reports it; a length near Int32 max is over the limit, and the limit is
// reported instead.
std::vector<HostileCase> hostile_cases() {
    return {
        {"string longer than the bytes left",
         decoder<String>(),
         {0x00, 0x00, 0x10, 0x00, 'a'},
         kBadDecodingError,
         "String length 1048576 at offset 0 exceeds the 1 bytes left"},
        {"string length near Int32 max",
         decoder<String>(),
         {0xFF, 0xFF, 0xFF, 0x7F, 'a'},
         kBadEncodingLimitsExceeded,
         "exceeds the limit of 16777216 bytes"},
        {"negative string length",
         decoder<String>(),
         {0xFE, 0xFF, 0xFF, 0xFF},
         kBadDecodingError,
         "negative String length -2"},
        {"string over the size limit",
         decoder<String>(),
         {0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'},
         kBadEncodingLimitsExceeded,
         "String length 5 at offset 0 exceeds the limit of 4 bytes",
         with_string_limit(4)},
        {"byte string longer than the bytes left",
         decoder<ByteString>(),
         {0x10, 0x00, 0x00, 0x00, 1, 2},
         kBadDecodingError,
         "ByteString length 16"},
        {"array length beyond the limit",
         decoder<Array<Int32>>(),
         {0x00, 0xCA, 0x9A, 0x3B},
         kBadEncodingLimitsExceeded,
         "array length 1000000000"},
        {"array longer than the bytes can hold",
         decoder<Array<Int32>>(),
         {0xE8, 0x03, 0x00, 0x00, 0, 0, 0, 0},
         kBadDecodingError,
         "needs more than the 4 bytes left"},
        {"negative array length",
         decoder<Array<Variant>>(),
         {0xFB, 0xFF, 0xFF, 0xFF},
         kBadDecodingError,
         "negative array length -5"},
        {"Variant arrays nested too deep", decoder<Variant>(), repeat({0x98, 0x01, 0x00, 0x00, 0x00}, 200, {0x00}),
         kBadEncodingLimitsExceeded, "nesting deeper than 100 levels"},
        {"DiagnosticInfo nested too deep", decoder<DiagnosticInfo>(), repeat({0x40}, 200, {0x00}),
         kBadEncodingLimitsExceeded, "nesting deeper"},
        {"DataValue in Variant nested too deep", decoder<DataValue>(), repeat({0x01, 0x17}, 200, {0x00}),
         kBadEncodingLimitsExceeded, "nesting deeper"},
        {"ExtensionObjects nested too deep", decoder<Variant>(), nested_extension_objects(60),
         kBadEncodingLimitsExceeded, "nesting deeper"},
        {"dimensions that do not match the length",
         decoder<Variant>(),
         {0xC6, 0x03, 0x00, 0x00, 0x00, 1,    0,    0,    0,    2,    0,    0,   0, 3, 0, 0, 0,  // three Int32
          0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},               // dimensions 2 x 2
         kBadDecodingError,
         "dimensions do not match its length 3"},
        {"negative dimension",
         decoder<Variant>(),
         {0xC6, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
         kBadDecodingError,
         "negative array dimension -1"},
        {"dimensions on a scalar",
         decoder<Variant>(),
         {0x46, 0x05, 0x00, 0x00, 0x00},
         kBadDecodingError,
         "array dimensions on a scalar"},
        {"scalar Variant in a Variant",
         decoder<Variant>(),
         {0x18, 0x06, 0x01, 0x00, 0x00, 0x00},
         kBadDecodingError,
         "scalar Variant inside a Variant"},
        {"Variant type id out of range", decoder<Variant>(), {0x28}, kBadDecodingError, "unknown type 40"},
        {"unknown NodeId form", decoder<NodeId>(), {0x06, 0x00}, kBadDecodingError, "unknown NodeId encoding 6"},
        {"NodeId with expanded flags", decoder<NodeId>(), {0x80, 0x00}, kBadDecodingError, "ExpandedNodeId flags"},
        {"LocalizedText reserved bits", decoder<LocalizedText>(), {0x04}, kBadDecodingError, "reserved mask bits"},
        {"unknown ExtensionObject encoding",
         decoder<ExtensionObject>(),
         {0x00, 0x00, 0x03},
         kBadDecodingError,
         "unknown ExtensionObject encoding 3"},
        {"known body with bytes left over",
         decoder<ExtensionObject>(),
         {0x01, 0x00, 0x41, 0x01, 0x01, 0x09, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'n', 'o', 'n', 0x00},
         kBadDecodingError,
         "AnonymousIdentityToken body at offset 9: 1 bytes left over after the structure"},
        {"known body cut short",
         decoder<ExtensionObject>(),
         {0x01, 0x00, 0x41, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'n'},
         kBadDecodingError,
         "AnonymousIdentityToken body"},
        {"trailing bytes",
         decoder<Int32>(),
         {0x01, 0x00, 0x00, 0x00, 0x00},
         kBadDecodingError,
         "decoding value: 1 trailing bytes"},
        {"truncated scalar",
         decoder<Double>(),
         {0x00, 0x00, 0x00},
         kBadDecodingError,
         "need 8 bytes at offset 0, 3 left"},
        {"empty DataValues beyond the memory budget",
         decoder<Array<DataValue>>(),
         {0x0A, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         kBadEncodingLimitsExceeded,
         "decoded values at offset 4 need more than the 1000 bytes of memory allowed for this message",
         with_decoded_budget(1000, 0)},
        {"string beyond the memory budget",
         decoder<String>(),
         {0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'},
         kBadEncodingLimitsExceeded,
         "decoded values at offset 4 need more than the 4 bytes",
         with_decoded_budget(4, 0)},
        {"raw body beyond the memory budget",
         decoder<ExtensionObject>(),
         {0x00, 0x07, 0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'},
         kBadEncodingLimitsExceeded,
         "decoded values at offset 7 need more than the 4 bytes",
         with_decoded_budget(4, 0)},
    };
}

// Runs FailsWithAClearError once per row of hostile_cases().
class HostileInput : public ::testing::TestWithParam<HostileCase> {};

// Any return from decode is a failure. Only OpcUaError is caught, so any other exception also
// fails the test.
TEST_P(HostileInput, FailsWithAClearError) {
    const HostileCase& c = GetParam();
    try {
        c.decode(c.bytes, c.limits);
        FAIL() << "decoded without error";
    } catch (const OpcUaError& e) {
        // The status must match exactly. The description only has to contain error_part, so rows
        // can pin just the start of a longer message.
        EXPECT_EQ(e.status(), StatusCode{c.status}) << e.what();
        EXPECT_NE(e.description().find(c.error_part), std::string::npos) << e.what();
    }
}

// gtest names allow only letters, digits and underscores, so every other character becomes '_',
// for example "string longer than the bytes left" becomes "string_longer_than_the_bytes_left".
INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostile_cases()), [](const auto& info) {
    std::string name;
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Seventeen zero bytes would decode as an empty ByteString followed by 13 trailing bytes, which is
// a decoding error. A limits error therefore shows that the message size is checked before any
// field is read.
TEST(HostileInput, MessageSizeLimitIsCheckedFirst) {
    DecodeLimits limits;
    limits.max_message_size = 16;
    try {
        decode_binary<ByteString>(Bytes(17, 0), limits);
        FAIL() << "decoded without error";
    } catch (const OpcUaError& e) {
        EXPECT_EQ(e.status(), StatusCode{kBadEncodingLimitsExceeded});
    }
}

// Two bytes cannot hold a uint32, so the read returns 0 and fails the reader. The later fail call
// must not replace the first status or message, and later reads return 0 without moving the
// offset.
TEST(HostileInput, FirstErrorSticks) {
    const Bytes bytes = {0x01, 0x02};
    const DecodeLimits limits;
    BinaryReader reader(bytes, limits);
    EXPECT_EQ(reader.read<std::uint32_t>(), 0u);
    EXPECT_FALSE(reader.ok());
    reader.fail(StatusCode{kBadEncodingLimitsExceeded}, "later");
    EXPECT_EQ(reader.read<std::uint8_t>(), 0u);  // nothing more is consumed after an error
    EXPECT_EQ(reader.offset(), 0u);
    EXPECT_EQ(reader.status(), StatusCode{kBadDecodingError});
    EXPECT_EQ(reader.error(), "need 4 bytes at offset 0, 2 left");
}

// ---- Memory budget of one message ----

template <class T>
std::function<void(BinaryReader&)> reads() {
    // Unlike decoder<T>, this decodes through a reader the caller owns, so the test can read
    // decoded_bytes and remaining afterwards.
    return [](BinaryReader& r) {
        T value{};
        decode(r, value);
    };
}

struct ChargeCase {
    std::string name;
    std::function<void(BinaryReader&)> decode;
    Bytes bytes;
    // The exact total that reader.decoded_bytes() must report after the row decodes.
    std::size_t charged;
};

// Every allocation the decoder makes is charged, once, at the size allocated.
TEST(DecodedMemoryBudget, ChargesWhatDecodingAllocates) {
    // The string "abc" charges 3 bytes and two Int32 elements charge 8. A 5000-byte Byte array
    // charges exactly 5000, so growing it block by block is not counted twice. The decoded
    // AnonymousIdentityToken charges its structure object plus 4 bytes for its "anon" string.
    const std::vector<ChargeCase> cases = {
        {"String bytes", reads<String>(), {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 3},
        {"ByteString bytes", reads<ByteString>(), {0x02, 0x00, 0x00, 0x00, 1, 2}, 2},
        {"array elements", reads<Array<Int32>>(), {0x02, 0x00, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0, 0}, 8},
        {"array grown past its first block to the length", reads<Array<Byte>>(),
         test::concat({{0x88, 0x13, 0x00, 0x00}, Bytes(5000, 0)}), 5000},
        {"DataValue boxed in a Variant", reads<Variant>(), {0x17, 0x00}, sizeof(DataValue)},
        {"Variant array and its dimensions",
         reads<Variant>(),
         {0xC6, 0x02, 0x00, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
         8 + 4 + 4},  // values, the dimensions array, the dimensions kept
        {"inner DiagnosticInfo", reads<DiagnosticInfo>(), {0x40, 0x00}, sizeof(DiagnosticInfo)},
        {"raw ExtensionObject body",
         reads<ExtensionObject>(),
         {0x00, 0x07, 0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'},
         3},
        {"decoded ExtensionObject body",
         reads<ExtensionObject>(),
         {0x01, 0x00, 0x41, 0x01, 0x01, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'n', 'o', 'n'},
         sizeof(StructureValueOf<AnonymousIdentityToken>) + 4},
    };
    const DecodeLimits limits;
    for (const ChargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryReader reader(c.bytes, limits);
        c.decode(reader);
        // A failed decode stops this row's checks, because its charge would not be comparable.
        ASSERT_TRUE(reader.ok()) << reader.error();
        EXPECT_EQ(reader.remaining(), 0u);
        EXPECT_EQ(reader.decoded_bytes(), c.charged);
    }
}

// A ByteString of 100 bytes: 104 bytes in, 100 bytes charged.
TEST(DecodedMemoryBudget, IsTheBasePlusAnAllowancePerInputByte) {
    struct Case {
        std::string name;
        std::size_t base;
        std::size_t per_input_byte;
        bool decodes;
    };
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // Each row decodes the same 104-byte input. With 100 and 0 the budget is exactly enough, and
    // 99 is one byte short. With 0 and 1 it is 0 + 1 × 104 = 104, which covers the 100 charged.
    // The last two rows overflow size_t and must saturate at its maximum; wrapping to a small
    // budget would reject the decode.
    const std::vector<Case> cases = {
        {"base alone, exactly enough", 100, 0, true},
        {"base alone, one byte short", 99, 0, false},
        {"allowance per input byte alone", 0, 1, true},
        {"product beyond the size range saturates", 1, std::size_t{1} << 63, true},
        {"sum beyond the size range saturates", kMax - 10, 1, true},
    };
    const Bytes bytes = test::concat({{0x64, 0x00, 0x00, 0x00}, Bytes(100, 0xAB)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeLimits limits = with_decoded_budget(c.base, c.per_input_byte);
        BinaryReader reader(bytes, limits);
        ByteString value;
        decode(reader, value);
        // Whether the reader stays ok must match decodes, and a refusal must carry the limits
        // status.
        EXPECT_EQ(reader.ok(), c.decodes) << reader.error();
        if (!c.decodes) {
            EXPECT_EQ(reader.status(), StatusCode{kBadEncodingLimitsExceeded});
        }
    }
}

// The budget is 100 + 1 × 8 = 108 for the 8-byte message. After 60 bytes are charged on the outer
// reader, the nested reader over the last 4 bytes sees the same 108 with 48 left. Charging 48
// succeeds and one more byte fails.
TEST(DecodedMemoryBudget, NestedReaderSharesTheBudgetOfItsMessage) {
    const DecodeLimits limits = with_decoded_budget(100, 1);
    const Bytes bytes(8, 0);
    BinaryReader message(bytes, limits);
    ASSERT_TRUE(message.charge(60));
    {
        BinaryReader body(std::span<const std::uint8_t>(bytes).subspan(4), message);
        EXPECT_EQ(body.decoded_bytes_budget(), 108u);  // of the whole message, not of the 4 body bytes
        EXPECT_TRUE(body.charge(48));
        EXPECT_FALSE(body.charge(1));
        EXPECT_EQ(body.status(), StatusCode{kBadEncodingLimitsExceeded});
    }
    // Charges made through the nested reader add to the message's total, and the outer reader
    // refuses its next charge as well.
    EXPECT_EQ(message.decoded_bytes(), 108u);
    EXPECT_FALSE(message.charge(1));
    EXPECT_EQ(message.error(),
              "decoded values at offset 0 need more than the 108 bytes of memory allowed for this message");
}

// Twenty user tokens with a 1000-byte password each: every body fits the budget, together they do not.
TEST(DecodedMemoryBudget, ExtensionObjectBodiesCannotStartAFreshBudget) {
    Array<ExtensionObject> tokens;
    for (int i = 0; i < 20; ++i) {
        UserNameIdentityToken token;
        token.policy_id = "username";
        token.user_name = "operator";
        token.password = std::vector<std::uint8_t>(1000, 0x5A);
        tokens.push_back(make_extension_object(token));
    }
    const Bytes bytes = encode_binary(Variant(tokens));

    // Under the default limits the twenty tokens round-trip unchanged, so only the smaller budget
    // below causes the failure.
    EXPECT_EQ(decode_binary<Variant>(bytes), Variant(tokens));
    try {
        decode_binary<Variant>(bytes, with_decoded_budget(8 << 10, 0));
        FAIL() << "decoded without error";
    } catch (const OpcUaError& e) {
        EXPECT_EQ(e.status(), StatusCode{kBadEncodingLimitsExceeded}) << e.what();
        // The message names a token body, which shows the budget ran out while a nested body
        // reader was charging the shared total.
        EXPECT_NE(e.description().find("UserNameIdentityToken body at offset"), std::string::npos) << e.what();
        EXPECT_NE(e.description().find("need more than the 8192 bytes of memory"), std::string::npos) << e.what();
    }
}

// Written and read over the pipe as raw bytes, so it holds only plain fields.
struct PeakMemoryGrowth {
    std::uint32_t status = 0;  // of the OpcUaError thrown, 0 when decoding succeeded
    long kib = -1;             // growth of ru_maxrss while decoding
};

// Runs decode in a forked child and reports how far the process's peak resident memory grew meanwhile.
// The child's peak starts from the memory in use when it is forked, so the peaks of earlier tests in this
// process cannot hide the growth.
PeakMemoryGrowth peak_memory_growth(const std::function<void()>& decode) {
    int pipe_ends[2];
    // A failed pipe returns the default, status 0 and kib -1, which the caller's EXPECT_GE on kib
    // rejects.
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        PeakMemoryGrowth growth;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        // Only OpcUaError is recorded. Any other exception ends the child without writing, and the
        // parent sees a short read.
        try {
            decode();
        } catch (const OpcUaError& e) {
            growth.status = e.status().value;
        }
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is counted in kilobytes on Linux. The difference is the peak growth caused by
        // the decode alone.
        growth.kib = after.ru_maxrss - before.ru_maxrss;
        const bool written = write(pipe_ends[1], &growth, sizeof growth) == sizeof growth;
        // _exit skips static destructors and stdio flushing, so the forked copy does not flush the
        // parent's buffered output a second time.
        _exit(written ? 0 : 1);
    }
    close(pipe_ends[1]);
    PeakMemoryGrowth growth;
    // A failed fork or a short read turns into the default result, which the caller's checks
    // reject.
    if (child < 0 || read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = {};
    close(pipe_ends[0]);
    // Reaps the child so that no zombie outlives the test.
    if (child > 0) waitpid(child, nullptr, 0);
    return growth;
}

// 1 MiB of empty DataValues (one byte each, 200 bytes once decoded): without the budget decoding them
// takes 200 MiB and more; with it the decoder stops at 16 MiB + 16 x 1 MiB.
TEST(DecodedMemoryBudget, BoundsThePeakMemoryOfAHostileMessage) {
    constexpr std::size_t kCount = 1u << 20;
    // These length bytes give the 1048576 (kCount) elements that follow, each a single zero byte.
    const Bytes length = {0x00, 0x00, 0x10, 0x00};
    const struct {
        std::string name;
        std::function<void(const Bytes&, const DecodeLimits&)> decode;
        Bytes bytes;
    } cases[] = {
        {"array of DataValues", decoder<Array<DataValue>>(), test::concat({length, Bytes(kCount, 0x00)})},
        {"Variant with an array of DataValues", decoder<Variant>(),
         test::concat({{0x97}, length, Bytes(kCount, 0x00)})},
    };
    const DecodeLimits limits;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PeakMemoryGrowth growth = peak_memory_growth([&] { c.decode(c.bytes, limits); });
        // The decode must stop with the limits error instead of completing or running out of
        // memory. The 100 << 10 KiB bound, 100 MiB, lies above the budgeted stopping point and
        // below the unbudgeted cost.
        EXPECT_EQ(growth.status, kBadEncodingLimitsExceeded);
        EXPECT_GE(growth.kib, 0);
        EXPECT_LT(growth.kib, 100 << 10) << "peak memory grew by " << growth.kib << " KiB";
    }
}

// Replies a server may well send stay far inside the default budget.
TEST(DecodedMemoryBudget, LargeRepliesOfRealValuesDecode) {
    // 100000 DataValues, each with a value, a status and two timestamps, together with 5000
    // references with string NodeIds below, must decode under the default limits and compare equal
    // to what was encoded.
    ReadResponse read;
    read.response_header.request_handle = 12;
    for (int i = 0; i < 100'000; ++i) {
        DataValue value;
        value.value = Variant(Double{20.0 + i * 0.001});
        value.status = StatusCode{i % 100 == 0 ? 0x40A40000u : 0u};  // a few UncertainLastUsableValue
        value.source_timestamp = DateTime::from_unix_seconds(1'700'000'000 + i);
        value.server_timestamp = DateTime::from_unix_seconds(1'700'000'001 + i);
        read.results.push_back(std::move(value));
    }
    EXPECT_EQ(decode_binary<ReadResponse>(encode_binary(read)), read);

    BrowseResponse browse;
    BrowseResult& result = browse.results.emplace_back();
    // Each reference carries four strings that grow with i, so the charges for strings and arrays
    // are tested at a realistic scale.
    for (int i = 0; i < 5'000; ++i) {
        const std::string name = "Sensor_" + std::to_string(i);
        ReferenceDescription reference;
        reference.reference_type_id = NodeId(0, 47u);  // HasComponent
        reference.is_forward = true;
        reference.node_id.node_id = NodeId(2, "Plant/Line" + std::to_string(i % 12) + "/" + name);
        reference.browse_name = QualifiedName{2, name};
        reference.display_name = LocalizedText{"en-US", name};
        reference.node_class = NodeClass::Variable;
        reference.type_definition.node_id = NodeId(0, 63u);  // BaseDataVariableType
        result.references.push_back(std::move(reference));
    }
    EXPECT_EQ(decode_binary<BrowseResponse>(encode_binary(browse)), browse);
}

}  // namespace
}  // namespace qm::opcua
