// The compression of a container's ZLIB stream: a deflate stream in the gzip
// wrapper (window bits 15 + 16) when written; read with window bits 15 + 32,
// which takes the gzip and the zlib wrapper alike.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fmx::host::detail {

// Compresses piece by piece, appending the compressed bytes to `out`.
// Throws std::bad_alloc when zlib cannot start.
class GzipWriter {
public:
    GzipWriter();
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    void write(std::string_view piece, std::string& out);
    void finish(std::string& out);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Inflates one whole compressed stream, handing the bytes to `sink` piece by
// piece; false with `error` set for data that is not one whole stream (cut
// short, damaged, or followed by more bytes) or when `sink` answers false.
bool inflateStream(std::string_view compressed, const std::function<bool(std::string_view)>& sink,
                   std::string& error);

}  // namespace fmx::host::detail
