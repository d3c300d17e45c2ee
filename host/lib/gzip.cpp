#include "gzip.h"

#include <zlib.h>

#include <new>

namespace fmx::host::detail {
namespace {

constexpr int kGzipWrite = 15 + 16;
constexpr int kAnyWrapperRead = 15 + 32;
constexpr std::size_t kPiece = 64 * 1024;

Bytef* input(std::string_view bytes) {
    return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));  // zlib only reads it
}

}  // namespace

struct GzipWriter::State {
    z_stream stream{};
};

GzipWriter::GzipWriter() : m_state(std::make_unique<State>()) {
    if (deflateInit2(&m_state->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWrite, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
}

GzipWriter::~GzipWriter() { deflateEnd(&m_state->stream); }

namespace {

// Runs deflate over what is in the stream's input until it wants more (or,
// finishing, until the end is written).
void drain(z_stream& stream, int flush, std::string& out) {
    char buffer[kPiece];
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = deflate(&stream, flush);
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (flush == Z_FINISH ? status != Z_STREAM_END : stream.avail_out == 0);
}

}  // namespace

void GzipWriter::write(std::string_view piece, std::string& out) {
    m_state->stream.next_in = input(piece);
    m_state->stream.avail_in = static_cast<uInt>(piece.size());
    drain(m_state->stream, Z_NO_FLUSH, out);
}

void GzipWriter::finish(std::string& out) {
    m_state->stream.next_in = nullptr;
    m_state->stream.avail_in = 0;
    drain(m_state->stream, Z_FINISH, out);
}

bool inflateStream(std::string_view compressed, const std::function<bool(std::string_view)>& sink,
                   std::string& error) {
    z_stream stream{};
    if (inflateInit2(&stream, kAnyWrapperRead) != Z_OK) throw std::bad_alloc();
    stream.next_in = input(compressed);
    stream.avail_in = static_cast<uInt>(compressed.size());
    char buffer[kPiece];
    int status = Z_OK;
    bool delivered = true;
    while (status == Z_OK && delivered) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        std::size_t produced = sizeof buffer - stream.avail_out;
        if (status == Z_OK || status == Z_STREAM_END) delivered = produced == 0 || sink({buffer, produced});
        if (status == Z_BUF_ERROR && stream.avail_in == 0) status = Z_DATA_ERROR;  // cut short
    }
    uInt left = stream.avail_in;
    inflateEnd(&stream);
    if (!delivered) {
        error = "the inflated bytes could not be written";
        return false;
    }
    if (status != Z_STREAM_END) {
        error = "the compressed stream is cut short or damaged";
        return false;
    }
    if (left > 0) {
        error = "more bytes follow the end of the compressed stream";
        return false;
    }
    return true;
}

}  // namespace fmx::host::detail
