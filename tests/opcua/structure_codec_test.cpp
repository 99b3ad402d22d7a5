// Generated structures: hand-computed bytes for a few, one loop over the whole registry, and the
// service message helpers.

#include "opcua/service_message.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace qm::opcua {
namespace {

using test::Bytes;
using test::codec_case;
using test::CodecCase;
using test::concat;

// A ReadRequest for the Value of ns=0;i=2258 and its bytes.
ReadRequest sample_read_request() {
    // kReadRequestBytes spells out this request's encoding byte by byte. Members left at their
    // defaults, such as the timestamp, ReturnDiagnostics, AuditEntryId and MaxAge, appear there as
    // zeros or null.
    ReadRequest request;
    request.request_header.authentication_token = NodeId(1, 42u);
    request.request_header.request_handle = 7;
    request.request_header.timeout_hint = 1000;
    request.timestamps_to_return = TimestampsToReturn::Both;
    // AttributeId 13 is Value. The missing IndexRange encodes as a null string (length FF FF FF
    // FF), and the default QualifiedName as namespace 0 followed by a null name.
    request.nodes_to_read = {ReadValueId{NodeId(0, 2258u), 13, std::nullopt, QualifiedName{}}};
    return request;
}

// Both NodeIds use the four-byte form (0x01, a namespace byte, then a 16-bit id little-endian)
// because their namespace and id are small enough: 42 is 2A 00, and 2258 = 0x08D2 is D2 08.
const Bytes kReadRequestBytes = {
    0x01, 0x01, 0x2A, 0x00,                          // RequestHeader.AuthenticationToken: ns=1;i=42 (four-byte)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // RequestHeader.Timestamp
    0x07, 0x00, 0x00, 0x00,                          // RequestHeader.RequestHandle
    0x00, 0x00, 0x00, 0x00,                          // RequestHeader.ReturnDiagnostics
    0xFF, 0xFF, 0xFF, 0xFF,                          // RequestHeader.AuditEntryId: null
    0xE8, 0x03, 0x00, 0x00,                          // RequestHeader.TimeoutHint: 1000
    0x00, 0x00, 0x00,                                // RequestHeader.AdditionalHeader: no body
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // MaxAge: 0.0
    0x02, 0x00, 0x00, 0x00,                          // TimestampsToReturn: Both
    0x01, 0x00, 0x00, 0x00,                          // NoOfNodesToRead
    0x01, 0x00, 0xD2, 0x08,                          //   NodeId: i=2258 (four-byte)
    0x0D, 0x00, 0x00, 0x00,                          //   AttributeId: Value
    0xFF, 0xFF, 0xFF, 0xFF,                          //   IndexRange: null
    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,              //   DataEncoding: null QualifiedName
};

// This prefix is shared by responses; the RequestHandle of 1 matches the one set in
// sample_browse_response.
const Bytes kResponseHeaderBytes = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // Timestamp
    0x01, 0x00, 0x00, 0x00,                          // RequestHandle
    0x00, 0x00, 0x00, 0x00,                          // ServiceResult: Good
    0x00,                                            // ServiceDiagnostics: empty
    0xFF, 0xFF, 0xFF, 0xFF,                          // StringTable: null
    0x00, 0x00, 0x00,                                // AdditionalHeader: no body
};

// The type ids i=35 and i=63 fit the two-byte NodeId form (0x00 and then one id byte, 0x23 and
// 0x3F). ns=1;s=A needs the string form, which starts with 0x03.
BrowseResponse sample_browse_response() {
    BrowseResponse response;
    response.response_header.request_handle = 1;
    ReferenceDescription reference;
    reference.reference_type_id = NodeId(0, 35u);
    reference.is_forward = true;
    reference.node_id.node_id = NodeId(1, std::string("A"));
    reference.browse_name = QualifiedName{1, "A"};
    // With no locale, the LocalizedText mask byte is 0x02 (text only), followed by the text's
    // length and bytes.
    reference.display_name = LocalizedText{std::nullopt, "A"};
    reference.node_class = NodeClass::Variable;
    reference.type_definition.node_id = NodeId(0, 63u);
    BrowseResult result;
    result.references = {reference};
    response.results = {result};
    return response;
}

// The body follows the shared header. The empty DiagnosticInfos array is written as a null count,
// FF FF FF FF.
const Bytes kBrowseResponseBytes = concat({
    kResponseHeaderBytes,
    {
        0x01, 0x00, 0x00, 0x00,                         // NoOfResults
        0x00, 0x00, 0x00, 0x00,                         //   StatusCode: Good
        0xFF, 0xFF, 0xFF, 0xFF,                         //   ContinuationPoint: null
        0x01, 0x00, 0x00, 0x00,                         //   NoOfReferences
        0x00, 0x23,                                     //     ReferenceTypeId: i=35
        0x01,                                           //     IsForward
        0x03, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 'A',  //     NodeId: ns=1;s=A
        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 'A',        //     BrowseName: 1:A
        0x02, 0x01, 0x00, 0x00, 0x00, 'A',              //     DisplayName: text only
        0x02, 0x00, 0x00, 0x00,                         //     NodeClass: Variable
        0x00, 0x3F,                                     //     TypeDefinition: i=63
        0xFF, 0xFF, 0xFF, 0xFF,                         // DiagnosticInfos: null
    },
});

// A structure with optional members, as the generator emits for switch fields.
struct WithOptionalFields {
    Int32 always{};
    std::optional<String> text;
    std::optional<UInt32> number;

    static constexpr std::string_view type_name = "WithOptionalFields";
    static constexpr std::uint32_t data_type_id = 0;
    static constexpr std::uint32_t binary_encoding_id = 0;
    // A 32-bit encoding mask precedes the members. Each OptionalField's third argument is its bit
    // in that mask: Text uses bit 0 and Number uses bit 1.
    static constexpr unsigned encoding_mask_bits = 32;
    static constexpr auto fields() {
        return std::make_tuple(Field{"Always", &WithOptionalFields::always},
                               OptionalField{"Text", &WithOptionalFields::text, 0u},
                               OptionalField{"Number", &WithOptionalFields::number, 1u});
    }
    friend bool operator==(const WithOptionalFields&, const WithOptionalFields&) = default;
};

// The cases trace the mask. {1, nullopt, 5} sets only bit 1 (02 00 00 00) and writes Always and
// then Number. {1, String{}, nullopt} sets bit 0, because a present null string still counts, and
// writes it as length FF FF FF FF.
std::vector<CodecCase> structure_cases() {
    return {
        codec_case("ReadRequest", sample_read_request(), kReadRequestBytes),
        codec_case("BrowseResponse", sample_browse_response(), kBrowseResponseBytes),
        codec_case("Optional members: second only", WithOptionalFields{1, std::nullopt, 5u},
                   {0x02, 0x00, 0x00, 0x00,    // encoding mask: bit 1
                    0x01, 0x00, 0x00, 0x00,    // Always
                    0x05, 0x00, 0x00, 0x00}),  // Number
        codec_case("Optional members: null string present", WithOptionalFields{1, String{}, std::nullopt},
                   {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
    };
}

class StructureCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(StructureCodec, EncodesToTheBytesAndDecodesBack) {
    const CodecCase& c = GetParam();
    // The case must pass in both directions: the value encodes to the bytes exactly, and the bytes
    // decode back to an equal value.
    EXPECT_EQ(c.encode(), c.bytes);
    EXPECT_TRUE(c.decodes_to_value(c.bytes));
}

// Test names may only hold letters, digits and underscores, so every other character becomes '_'.
// For example, "Optional members: second only" becomes "Optional_members__second_only".
INSTANTIATE_TEST_SUITE_P(Table, StructureCodec, ::testing::ValuesIn(structure_cases()), [](const auto& info) {
    std::string name;
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Encodes through the StructureValue interface, so the registry loop can encode a value without
// knowing its concrete type.
Bytes encode_value(const StructureValue& value) {
    Bytes out;
    BinaryWriter writer(out);
    value.encode(writer);
    return out;
}

// Every structure of the registry: its default value round-trips (also inside an ExtensionObject), and
// every truncation of its encoding fails with an error rather than a crash or a partial value.
TEST(StructureRegistry, EveryStructureRoundTripsAndRejectsEveryTruncation) {
    const DecodeLimits limits;
    // The lower bound keeps a broken or empty registry from letting the loop pass with nothing
    // checked.
    ASSERT_GE(generated_structures().size(), 60u);
    for (const StructureInfo& info : generated_structures()) {
        SCOPED_TRACE(std::string(info.name));
        // The lookup must return a pointer to this very registry entry. The encoding id is looked
        // up in namespace 0.
        EXPECT_EQ(find_structure_by_encoding_id(NodeId(0, info.binary_encoding_id)), &info);

        const auto value = info.make_default();
        const Bytes bytes = encode_value(*value);
        BinaryReader reader(bytes, limits);
        const auto decoded = info.decode(reader);
        // The decode must succeed, use every byte and yield an equal value. A reader that stops
        // early would leave bytes remaining.
        ASSERT_TRUE(reader.ok()) << reader.error();
        EXPECT_EQ(reader.remaining(), 0u);
        EXPECT_TRUE(decoded->equals(*value));

        // Every proper prefix, from empty up to one byte short of the whole, must leave the reader
        // in error. For an n-byte encoding that is n decodes, so this loop is quadratic in the
        // size.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            BinaryReader truncated(std::span<const std::uint8_t>(bytes).first(cut), limits);
            info.decode(truncated);
            EXPECT_FALSE(truncated.ok()) << "prefix of " << cut << " bytes decoded";
        }

        // Wrapping the default value checks that an ExtensionObject body finds its type through
        // the registry: the body decoded back must report the same structure name and compare
        // equal.
        ExtensionObject wrapped;
        wrapped.body = value;
        const auto unwrapped = decode_binary<ExtensionObject>(encode_binary(wrapped));
        ASSERT_NE(unwrapped.decoded(), nullptr);
        EXPECT_EQ(unwrapped.decoded()->info().name, info.name);
        EXPECT_EQ(unwrapped, wrapped);
    }
}

TEST(StructureRegistry, RequestsArePairedWithTheirResponses) {
    // These asserts are checked at compile time; only the lookup below runs when the test runs.
    static_assert(std::is_same_v<ResponseFor_t<ReadRequest>, ReadResponse>);
    static_assert(std::is_same_v<ResponseFor_t<CloseSecureChannelRequest>, CloseSecureChannelResponse>);
    static_assert(ReadRequest::binary_encoding_id == 631 && ReadRequest::data_type_id == 629);
    // The same numeric id in namespace 1 must find nothing.
    EXPECT_EQ(find_structure_by_encoding_id(NodeId(1, 631u)), nullptr);  // only namespace 0 is known
}

// ---- Service messages ----

Bytes service_fault_message(std::uint32_t status) {
    // The type id is written in four-byte form: 397 = 0x018D is 8D 01. Then come the header's zero
    // timestamp and request handle 1, the status least significant byte first, an empty
    // ServiceDiagnostics (0x00), a null StringTable (FF FF FF FF) and an AdditionalHeader with no
    // body.
    return concat({{0x01, 0x00, 0x8D, 0x01},  // type id: ServiceFault binary encoding, i=397
                   {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00},
                   {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8),
                    static_cast<std::uint8_t>(status >> 16), static_cast<std::uint8_t>(status >> 24)},
                   {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}});
}

TEST(ServiceMessage, EncodesTheTypeIdBeforeTheBody) {
    const Bytes message = encode_service_message(sample_read_request());
    // 631 = 0x0277 is written as 77 02, ahead of the same body bytes that kReadRequestBytes gives.
    EXPECT_EQ(message, concat({{0x01, 0x00, 0x77, 0x02}, kReadRequestBytes}));  // i=631, four-byte form
    EXPECT_EQ(decode_service_message<ReadRequest>(message), sample_read_request());
}

TEST(ServiceMessage, ResponseDecodesToTheExpectedTypeOrAFault) {
    // 530 = 0x0212 is written as 12 02.
    const Bytes browse = concat({{0x01, 0x00, 0x12, 0x02}, kBrowseResponseBytes});  // i=530
    const auto response = decode_service_response<BrowseResponse>(browse);
    ASSERT_TRUE(std::holds_alternative<BrowseResponse>(response));
    EXPECT_EQ(std::get<BrowseResponse>(response), sample_browse_response());

    // A fault is returned as the ServiceFault alternative of the result rather than thrown, and
    // its service result keeps the sent code unchanged.
    const auto fault = decode_service_response<BrowseResponse>(service_fault_message(0x80250000));
    ASSERT_TRUE(std::holds_alternative<ServiceFault>(fault));
    EXPECT_EQ(std::get<ServiceFault>(fault).response_header.service_result, StatusCode{0x80250000});
}

TEST(ServiceMessage, OtherResponseTypesAndLeftoverBytesAreErrors) {
    const Bytes browse = concat({{0x01, 0x00, 0x12, 0x02}, kBrowseResponseBytes});
    try {
        // Receiving a BrowseResponse when a ReadResponse is expected throws BadUnknownResponse,
        // and the message names the received type.
        decode_service_response<ReadResponse>(browse);
        FAIL() << "no error";
    } catch (const OpcUaError& e) {
        EXPECT_EQ(e.status(), StatusCode{0x80090000});
        EXPECT_STREQ(e.what(), "BadUnknownResponse: Received an unexpected response to the request: BrowseResponse");
    }
    try {
        // The four-byte form with namespace byte 02 and 39 30 (0x3039 = 12345) gives an id that is
        // not in the registry, so the message names it by its NodeId text.
        decode_service_response<ReadResponse>(Bytes{0x01, 0x02, 0x39, 0x30});  // ns=2;i=12345
        FAIL() << "no error";
    } catch (const OpcUaError& e) {
        EXPECT_EQ(e.description(), "Received an unexpected response to the request: ns=2;i=12345");
    }
    // One extra byte after a complete BrowseResponse is refused, and the description counts the
    // leftover bytes.
    Bytes trailing = browse;
    trailing.push_back(0x00);
    try {
        decode_service_response<BrowseResponse>(trailing);
        FAIL() << "no error";
    } catch (const OpcUaError& e) {
        EXPECT_EQ(e.status(), StatusCode{0x80070000});
        EXPECT_NE(e.description().find("decoding BrowseResponse: 1 trailing bytes"), std::string::npos);
    }
}

}  // namespace
}  // namespace qm::opcua
