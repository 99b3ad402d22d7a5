/*
 * Performs one HTTPS GET with libcurl and streams the answer to an HttpReceiver. Exchange sees
 * every header line and body chunk, gives the receiver only the final response head and the body,
 * and notes whether the receiver stopped the transfer. http_get makes and configures the handle,
 * runs the transfer synchronously on the calling thread, and maps the result to an HttpOutcome
 * stage.
 */
#include "commands/update/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qm::commands {

namespace {

struct EasyHandleRelease {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleRelease>;

EasyHandle new_easy_handle() {
    static std::once_flag global_setup;
    // curl_global_init runs once per process, before the first handle is made. A null handle from
    // curl_easy_init is reported by http_get as client_setup_failed.
    std::call_once(global_setup, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return EasyHandle(curl_easy_init());
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t index = 0; index < prefix.size(); ++index) {
        // Only the text is lowered, so the prefix must already be lower case, as "location:" is.
        if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index]) return false;
    }
    return true;
}

// The client follows a 3xx answer that names a Location, except 304.
bool is_followed_redirect(int status) { return status >= 300 && status < 400 && status != 304; }

// Follows the response heads as the client reports them line by line, to tell the final head from the
// intermediate ones (1xx, and redirects that the client follows).
class Exchange {
public:
    Exchange(CURL* handle, HttpReceiver& receiver) : handle_(handle), receiver_(receiver) {}

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        // Returning less than the full size makes libcurl abort the transfer, which happens when
        // the receiver refuses the head.
        return static_cast<Exchange*>(self)->header_line(std::string_view(data, size * count)) ? size * count : 0;
    }
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& exchange = *static_cast<Exchange*>(self);
        if (!exchange.receiver_.body(std::string_view(data, size * count))) {
            // stopped_ lets http_get tell a stop asked for by the receiver apart from a transfer
            // error, since both make curl_easy_perform fail.
            exchange.stopped_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return size * count;
    }

    bool final_head_seen() const { return final_status_ != 0; }
    int final_status() const { return final_status_; }
    bool stopped() const { return stopped_; }

private:
    bool header_line(std::string_view line) {
        // After the final head, any further header lines are trailers and are ignored.
        if (final_status_ != 0) return true;  // trailers after a chunked body
        if (line.starts_with("HTTP/")) {
            const auto blank = line.find(' ');
            // The status is the three characters after the first space, so "HTTP/1.1 302 Found"
            // gives 302. A line with no space gives 0, which then counts as an intermediate head.
            status_ = blank == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
            has_location_ = false;
            return true;
        }
        if (starts_with_ignoring_case(line, "location:")) has_location_ = true;
        if (line != "\r\n" && line != "\n") return true;
        // The end of one head.
        if (status_ < 200 || (is_followed_redirect(status_) && has_location_)) return true;
        final_status_ = status_;
        // libcurl reports -1 when the length is unknown, and that is handed on as no announced
        // length.
        curl_off_t length = -1;
        curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const std::optional<std::uint64_t> announced =
            length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
        if (!receiver_.head(final_status_, announced)) {
            stopped_ = true;
            return false;
        }
        return true;
    }

    CURL* handle_;
    HttpReceiver& receiver_;
    int status_ = 0;
    bool has_location_ = false;
    int final_status_ = 0;
    bool stopped_ = false;
};

// Applies every setting; false when one is refused.
bool configure(CURL* handle, const HttpRequest& request, Exchange& exchange, char* error_buffer) {
    // CURL_BLOB_COPY makes libcurl keep its own copy, so this local blob may go away before the
    // transfer runs.
    curl_blob roots{const_cast<char*>(request.root_certificates.data()), request.root_certificates.size(),
                    CURL_BLOB_COPY};
    bool accepted = curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK;
    // Once a setting is refused, later ones are not tried because && short-circuits, so
    // error_buffer keeps the first refusal's text.
    const auto set = [&](CURLoption option, auto value) {
        accepted = accepted && curl_easy_setopt(handle, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.overall_timeout.count()));
    // Without a connect timeout, only the overall timeout limits the connection phase.
    if (request.connect_timeout) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    set(CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    set(CURLOPT_HEADERDATA, &exchange);
    set(CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    set(CURLOPT_WRITEDATA, &exchange);
    return accepted;
}

}  // namespace

HttpOutcome http_get(const HttpRequest& request, HttpReceiver& receiver) {
    const EasyHandle handle = new_easy_handle();
    if (!handle) return {HttpOutcome::Stage::client_setup_failed, 0, "the HTTP client could not be initialised"};
    // An empty first byte means libcurl wrote no detail. The buffer and the exchange must outlive
    // curl_easy_perform, since libcurl holds pointers to both.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Exchange exchange(handle.get(), receiver);
    if (!configure(handle.get(), request, exchange, error_buffer)) {
        return {HttpOutcome::Stage::client_setup_failed, 0,
                error_buffer[0] != '\0' ? error_buffer : "the HTTP client refused a setting"};
    }
    const CURLcode result = curl_easy_perform(handle.get());
    // The stop is checked before the result, because a stop makes perform return an error that is
    // not a transfer failure.
    if (exchange.stopped()) return {HttpOutcome::Stage::stopped, exchange.final_status(), {}};
    if (result == CURLE_OK) return {HttpOutcome::Stage::complete, exchange.final_status(), {}};
    std::string error = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
    // A failure before the final head gives no_answer with status 0; after the final head it gives
    // body_failed and keeps that status.
    if (!exchange.final_head_seen()) return {HttpOutcome::Stage::no_answer, 0, std::move(error)};
    return {HttpOutcome::Stage::body_failed, exchange.final_status(), std::move(error)};
}

}  // namespace qm::commands
