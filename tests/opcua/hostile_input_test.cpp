// Bytes a hostile or broken peer might send: each must fail with a clear error, never crash or allocate
// what the length fields claim.

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace qm::opcua {
namespace {

using test::Bytes;

constexpr std::uint32_t kBadDecodingError = 0x80070000;
constexpr std::uint32_t kBadEncodingLimitsExceeded = 0x80080000;

struct HostileCase {
  std::string name;
  std::function<void(const Bytes&, const DecodeLimits&)> decode;
  Bytes bytes;
  std::uint32_t status;
  std::string error_part;
  DecodeLimits limits{};
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

DecodeLimits with_string_limit(std::uint32_t bytes) {
  DecodeLimits limits;
  limits.max_string_bytes = bytes;
  return limits;
}

template <class T>
std::function<void(const Bytes&, const DecodeLimits&)> decoder() {
  return [](const Bytes& b, const DecodeLimits& limits) { decode_binary<T>(b, limits); };
}

Bytes repeat(const Bytes& unit, int times, const Bytes& tail) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// WriteValues nested through ExtensionObject -> DataValue -> Variant, deeper than any limit.
Bytes nested_extension_objects(int depth) {
  Variant inner(Int32{0});
  for (int i = 0; i < depth; ++i) {
    WriteValue write;
    write.value.value = inner;
    inner = Variant(make_extension_object(write));
  }
  return encode_binary(inner);
}

std::vector<HostileCase> hostile_cases() {
  return {
      {"string longer than the bytes left", decoder<String>(), {0x00, 0x00, 0x10, 0x00, 'a'}, kBadDecodingError,
       "String length 1048576 at offset 0 exceeds the 1 bytes left"},
      {"string length near Int32 max", decoder<String>(), {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, kBadEncodingLimitsExceeded,
       "exceeds the limit of 16777216 bytes"},
      {"negative string length", decoder<String>(), {0xFE, 0xFF, 0xFF, 0xFF}, kBadDecodingError,
       "negative String length -2"},
      {"string over the size limit", decoder<String>(), {0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'},
       kBadEncodingLimitsExceeded, "String length 5 at offset 0 exceeds the limit of 4 bytes", with_string_limit(4)},
      {"byte string longer than the bytes left", decoder<ByteString>(), {0x10, 0x00, 0x00, 0x00, 1, 2},
       kBadDecodingError, "ByteString length 16"},
      {"array length beyond the limit", decoder<Array<Int32>>(), {0x00, 0xCA, 0x9A, 0x3B}, kBadEncodingLimitsExceeded,
       "array length 1000000000"},
      {"array longer than the bytes can hold", decoder<Array<Int32>>(), {0xE8, 0x03, 0x00, 0x00, 0, 0, 0, 0},
       kBadDecodingError, "needs more than the 4 bytes left"},
      {"negative array length", decoder<Array<Variant>>(), {0xFB, 0xFF, 0xFF, 0xFF}, kBadDecodingError,
       "negative array length -5"},
      {"Variant arrays nested too deep", decoder<Variant>(), repeat({0x98, 0x01, 0x00, 0x00, 0x00}, 200, {0x00}),
       kBadEncodingLimitsExceeded, "nesting deeper than 100 levels"},
      {"DiagnosticInfo nested too deep", decoder<DiagnosticInfo>(), repeat({0x40}, 200, {0x00}),
       kBadEncodingLimitsExceeded, "nesting deeper"},
      {"DataValue in Variant nested too deep", decoder<DataValue>(), repeat({0x01, 0x17}, 200, {0x00}),
       kBadEncodingLimitsExceeded, "nesting deeper"},
      {"ExtensionObjects nested too deep", decoder<Variant>(), nested_extension_objects(60),
       kBadEncodingLimitsExceeded, "nesting deeper"},
      {"dimensions that do not match the length", decoder<Variant>(),
       {0xC6, 0x03, 0x00, 0x00, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,  // three Int32
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},  // dimensions 2 x 2
       kBadDecodingError, "dimensions do not match its length 3"},
      {"negative dimension", decoder<Variant>(),
       {0xC6, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
       kBadDecodingError, "negative array dimension -1"},
      {"dimensions on a scalar", decoder<Variant>(), {0x46, 0x05, 0x00, 0x00, 0x00}, kBadDecodingError,
       "array dimensions on a scalar"},
      {"scalar Variant in a Variant", decoder<Variant>(), {0x18, 0x06, 0x01, 0x00, 0x00, 0x00}, kBadDecodingError,
       "scalar Variant inside a Variant"},
      {"Variant type id out of range", decoder<Variant>(), {0x28}, kBadDecodingError, "unknown type 40"},
      {"unknown NodeId form", decoder<NodeId>(), {0x06, 0x00}, kBadDecodingError, "unknown NodeId encoding 6"},
      {"NodeId with expanded flags", decoder<NodeId>(), {0x80, 0x00}, kBadDecodingError, "ExpandedNodeId flags"},
      {"LocalizedText reserved bits", decoder<LocalizedText>(), {0x04}, kBadDecodingError, "reserved mask bits"},
      {"unknown ExtensionObject encoding", decoder<ExtensionObject>(), {0x00, 0x00, 0x03}, kBadDecodingError,
       "unknown ExtensionObject encoding 3"},
      {"known body with bytes left over", decoder<ExtensionObject>(),
       {0x01, 0x00, 0x41, 0x01, 0x01, 0x09, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'n', 'o', 'n', 0x00},
       kBadDecodingError, "AnonymousIdentityToken body at offset 9: 1 bytes left over after the structure"},
      {"known body cut short", decoder<ExtensionObject>(),
       {0x01, 0x00, 0x41, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'n'}, kBadDecodingError,
       "AnonymousIdentityToken body"},
      {"trailing bytes", decoder<Int32>(), {0x01, 0x00, 0x00, 0x00, 0x00}, kBadDecodingError,
       "decoding value: 1 trailing bytes"},
      {"truncated scalar", decoder<Double>(), {0x00, 0x00, 0x00}, kBadDecodingError,
       "need 8 bytes at offset 0, 3 left"},
  };
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, FailsWithAClearError) {
  const HostileCase& c = GetParam();
  try {
    c.decode(c.bytes, c.limits);
    FAIL() << "decoded without error";
  } catch (const OpcUaError& e) {
    EXPECT_EQ(e.status(), StatusCode{c.status}) << e.what();
    EXPECT_NE(e.description().find(c.error_part), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostile_cases()), [](const auto& info) {
  std::string name;
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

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

}  // namespace
}  // namespace qm::opcua
