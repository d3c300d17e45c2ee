// HTTP on libcurl: one blocking exchange per call, over kept connections.
//
// perform(request) takes an easy handle from a process-wide pool, runs the
// exchange and gives the handle back, so the next call (from any thread)
// reuses its open connection and TLS session instead of paying a new
// handshake. DNS answers and TLS sessions are also shared between the kept
// handles. A handle is used by one thread at a time; perform() may be called
// from many threads at once.
//
// Bodies go out from memory or straight from a file range (pread, never
// buffered whole). A 2xx answer's body goes to the request's BodySink when
// one is given, else into Response::body; any other answer's body is kept
// in Response::body (bounded) for the error document. A transport failure
// (no answer, or the exchange broke) is kept apart in Response::transport.
// A request with a cancel flag is abandoned once the flag is true, within
// about a second even while the server sends nothing (libcurl asks its
// progress callback that often), and answers Response::canceled.
// perform() does not retry: see retry.h.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "s3/client.h"

namespace s3::http {

// Move-only owner of a C handle; the deleter frees it exactly once.
template <typename T, void (*Free)(T*)>
class Owner {
public:
    Owner() = default;
    explicit Owner(T* handle) : m_handle(handle) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    ~Owner() { reset(); }

    T* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset() {
        if (m_handle) Free(std::exchange(m_handle, nullptr));
    }

private:
    T* m_handle = nullptr;
};

namespace detail {
inline void freeEasy(CURL* handle) { curl_easy_cleanup(handle); }
inline void freeList(curl_slist* list) { curl_slist_free_all(list); }
inline void freeShare(CURLSH* share) { curl_share_cleanup(share); }
}  // namespace detail

using EasyHandle = Owner<CURL, detail::freeEasy>;
using HeaderList = Owner<curl_slist, detail::freeList>;
using ShareHandle = Owner<CURLSH, detail::freeShare>;

// Initialises libcurl once per process (thread-safe).
void ensureGlobalInit();

// What a PUT or POST sends. The caller names the Content-Type in the
// headers; without one, "application/octet-stream" is sent, never libcurl's
// form type (some servers then store an empty body).
struct Body {
    enum class Kind { None, Memory, File };
    Kind kind = Kind::None;
    std::string memory;
    FileRange file;

    static Body fromMemory(std::string data);
    static Body fromFile(const FileRange& range);
    int64_t size() const;
};

struct Request {
    std::string method;  // GET, HEAD, PUT, POST, DELETE
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as given
    Body body;
    BodySink* sink = nullptr;  // where a 2xx body goes; null: Response::body
    long connectTimeoutMs = 1000;
    long requestTimeoutMs = 3000;  // no byte moved for this long: aborted
    long totalTimeoutMs = 0;       // the whole exchange, connecting included; 0: no limit
    std::string caFile;
    const std::atomic<bool>* cancel = nullptr;  // null: never abandoned
};

struct Response {
    CURLcode transport = CURLE_OK;
    std::string transportMessage;  // libcurl's words when transport != CURLE_OK
    long status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    bool sinkRefused = false;  // the sink's begin() or write() stopped the transfer
    bool sinkBegun = false;    // begin() was called (the sink may hold bytes)
    bool canceled = false;     // abandoned because the request's cancel flag became true

    bool success() const { return transport == CURLE_OK && status >= 200 && status < 300; }
    std::string header(const std::string& lowerName) const;
};

Response perform(const Request& request);

// The object facts of a successful GET or HEAD answer.
ObjectInfo objectInfoFrom(const std::map<std::string, std::string>& headers);

// The name of a libcurl code ("CURLE_COULDNT_CONNECT").
std::string curlCodeName(CURLcode code);

}  // namespace s3::http
