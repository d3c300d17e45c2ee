// A scripted HTTP server on 127.0.0.1 for the client's fault scenarios.
//
// Each request takes the next scripted answer (200 with no body once the
// script is used up): a normal answer, a body cut short (announced 100
// bytes longer, or as long as its own Content-Length), a chunked body
// (ended properly, with whatever Content-Length the answer's own headers
// declare, as a proxy that re-frames an answer might), no answer at all,
// or a stall. As S3 does, a request whose body does not match its
// Content-MD5 is refused with 400 BadDigest instead of its scripted answer;
// DamageRequestBody flips a byte of the body as it arrives, before that
// check, as a bad link would. Every request is recorded (method, target, headers with
// lower-case names, body) together with the number of connections accepted,
// so a test can see what reached the wire and how often. A hook set with
// onRequest() sees each request as it is recorded, before its answer goes
// out, on that connection's thread: a test acts at that moment, or holds
// the answer back by not returning yet. One thread per connection; stop()
// (or the destructor) ends them all.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace s3_client_test {

struct ScriptedAnswer {
    enum class Kind { Normal, CutBody, Chunked, NoAnswer, Stall, DamageRequestBody };
    ScriptedAnswer() = default;
    ScriptedAnswer(int status_, std::string body_, std::vector<std::pair<std::string, std::string>> headers_ = {},
                   Kind kind_ = Kind::Normal)
        : status(status_), body(std::move(body_)), headers(std::move(headers_)), kind(kind_) {}

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Kind kind = Kind::Normal;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> headers;
    std::string body;
    std::string header(const std::string& name) const;
};

// The Content-MD5 of data, as S3 computes it to check a body.
std::string base64Md5(const std::string& data);

class FaultServer {
public:
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }

    void script(std::vector<ScriptedAnswer> answers);
    void onRequest(std::function<void(const RecordedRequest&)> hook);
    std::vector<RecordedRequest> requests() const;
    int connections() const { return m_connections.load(); }
    void stop();

private:
    void acceptLoop();
    void serve(int socket);
    ScriptedAnswer nextAnswer();
    void record(RecordedRequest request);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;

    mutable std::mutex m_lock;
    // Guarded by m_lock:
    std::vector<ScriptedAnswer> m_script;
    size_t m_nextAnswer = 0;
    std::vector<RecordedRequest> m_requests;
    std::function<void(const RecordedRequest&)> m_hook;
    std::vector<std::thread> m_workers;
    std::vector<int> m_sockets;
};

}  // namespace s3_client_test
