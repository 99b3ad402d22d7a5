// Throughput of the two largest everyday responses: a Read of 1,000 values and a Browse of 1,000
// references.

#include "opcua/service_message.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace qm::opcua;

// Sets the size of both messages and also the items-processed figure, so the counters report
// values or references per second.
constexpr int kCount = 1000;

ReadResponse read_response() {
    ReadResponse response;
    response.response_header.request_handle = 1;
    for (int i = 0; i < kCount; ++i) {
        DataValue value;
        // Alternates the variant kinds: for example i = 4 gives the Double 2.0 and i = 5 gives the
        // String "value 5", so both encodings are exercised.
        value.value = i % 2 == 0 ? Variant(Double{i * 0.5}) : Variant(String{"value " + std::to_string(i)});
        value.status = StatusCode{0};
        // A fixed base plus i, so no two values share a timestamp.
        value.source_timestamp = DateTime{133'000'000'000'000'000 + i};
        value.server_timestamp = DateTime{133'000'000'000'000'000 + i};
        response.results.push_back(std::move(value));
    }
    return response;
}

BrowseResponse browse_response() {
    BrowseResponse response;
    // All 1,000 references go into a single BrowseResult, making one large array.
    BrowseResult result;
    for (int i = 0; i < kCount; ++i) {
        ReferenceDescription reference;
        reference.reference_type_id = NodeId(0, 47u);
        reference.is_forward = true;
        reference.node_id.node_id = NodeId(2, "Machine.Sensor" + std::to_string(i));
        reference.browse_name = QualifiedName{2, "Sensor" + std::to_string(i)};
        reference.display_name = LocalizedText{"en", "Sensor " + std::to_string(i)};
        reference.node_class = NodeClass::Variable;
        reference.type_definition.node_id = NodeId(0, 63u);
        result.references.push_back(std::move(reference));
    }
    response.results = {std::move(result)};
    return response;
}

template <class T>
void encode_benchmark(benchmark::State& state, const T& message) {
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // clear() keeps the vector's capacity, so after the first pass the encoding writes into
        // memory that is already reserved and the loop measures encoding rather than growth.
        out.clear();
        encode_service_message(out, message);
        benchmark::DoNotOptimize(out.data());
    }
    // out still holds the last encoding, and every pass produces the same bytes, so out.size() is
    // the length of one message.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <class T>
void decode_benchmark(benchmark::State& state, const T& message) {
    // Encoded once outside the loop, so only decoding is timed.
    const std::vector<std::uint8_t> bytes = encode_service_message(message);
    for (auto _ : state) {
        auto decoded = decode_service_response<T>(bytes);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_EncodeReadResponse1000(benchmark::State& state) { encode_benchmark(state, read_response()); }
void BM_DecodeReadResponse1000(benchmark::State& state) { decode_benchmark(state, read_response()); }
void BM_EncodeBrowseResponse1000(benchmark::State& state) { encode_benchmark(state, browse_response()); }
void BM_DecodeBrowseResponse1000(benchmark::State& state) { decode_benchmark(state, browse_response()); }

BENCHMARK(BM_EncodeReadResponse1000);
BENCHMARK(BM_DecodeReadResponse1000);
BENCHMARK(BM_EncodeBrowseResponse1000);
BENCHMARK(BM_DecodeBrowseResponse1000);

}  // namespace
