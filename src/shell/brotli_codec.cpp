/*
 * Wraps the brotli library's one-shot encoder and a single-pass streaming decoder for the embedded
 * assets.
 */
#include "shell/brotli_codec.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>

#include "shell/shell_error.hpp"

namespace qm::shell {

std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> data) {
    // The library's worst-case bound plus a little slack; out_size goes in as the capacity and
    // comes back as the bytes written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t out_size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(),
                               &out_size, out.data())) {
        throw ShellError("brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

std::vector<std::uint8_t> brotli_decompress(std::span<const std::uint8_t> data, std::size_t max_size) {
    // The unique_ptr frees the decoder state on every exit, throws included.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) throw ShellError("brotli decoder unavailable");

    // The output buffer is sized to max_size up front, so one decode call must finish within it,
    // and anything longer ends in NEEDS_MORE_OUTPUT.
    std::vector<std::uint8_t> out(max_size);
    std::size_t available_in = data.size();
    const std::uint8_t* next_in = data.data();
    std::size_t available_out = out.size();
    std::uint8_t* next_out = out.data();
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        // NEEDS_MORE_OUTPUT: longer than announced; NEEDS_MORE_INPUT: truncated.
        throw ShellError("corrupt compressed asset");
    }
    // available_out is the unused space: with max_size 100 and 40 left over, 60 bytes are kept.
    out.resize(out.size() - available_out);
    return out;
}

}  // namespace qm::shell
