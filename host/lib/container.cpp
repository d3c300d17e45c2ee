// Containers on the host's side: made from files, read back, written out.
#include "binary_data.h"
#include "gzip.h"
#include "values.h"

#include "fmx/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

namespace fmx::host {
namespace {

constexpr std::size_t kFilePiece = 1024 * 1024;

// The image and document streams, in the order a reader looks for the main one.
constexpr std::string_view kMainCandidates[] = {"JPEG", "PNGf", "GIFf", "BMPf", "PDF ", "EPS ", "META"};

std::shared_ptr<BinaryData> built(BinaryData::Stream name,
                                  std::optional<BinaryData::Stream> content = std::nullopt) {
    auto binary = std::make_shared<BinaryData>();
    binary->streams.push_back(std::move(name));
    if (content) binary->streams.push_back(std::move(*content));
    return binary;
}

std::string gzipped(std::string_view bytes) {
    detail::GzipWriter writer;
    std::string out;
    writer.write(bytes, out);
    writer.finish(out);
    return out;
}

const BinaryData::Stream* mainStream(const BinaryData& binary) {
    if (const BinaryData::Stream* main = detail::findStream(binary, detail::kMainStream)) {
        if (const BinaryData::Stream* named = detail::findStream(binary, main->bytes)) return named;
    }
    for (std::string_view type : kMainCandidates) {
        if (const BinaryData::Stream* stream = detail::findStream(binary, type)) return stream;
    }
    return nullptr;
}

// Hands the file's bytes to `sink` in pieces; see Container::readFile.
bool forEachFilePiece(const BinaryData& binary, const std::function<bool(std::string_view)>& sink,
                      std::string& error) {
    const BinaryData::Stream* file = detail::findStream(binary, detail::kFileStream);
    if (!file) {
        if (const BinaryData::Stream* zlib = detail::findStream(binary, detail::kCompressedStream)) {
            if (detail::inflateStream(zlib->bytes, sink, error)) return true;
            error = "the ZLIB stream cannot be inflated: " + error;
            return false;
        }
        file = mainStream(binary);
    }
    if (!file) {
        error = "the container holds no file (no FILE, ZLIB or image stream)";
        return false;
    }
    std::string_view bytes = file->bytes;
    for (std::size_t at = 0; at < bytes.size(); at += kFilePiece) {
        if (!sink(bytes.substr(at, kFilePiece))) {
            error = "the file's bytes could not be written";
            return false;
        }
    }
    return true;
}

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reads the whole regular file in pieces, handing its size to `started`
// first, then each piece to `piece`.
bool readPieces(const std::string& path, const std::function<void(std::size_t)>& started,
                const std::function<void(std::string_view)>& piece, std::string& error) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        error = systemError("cannot read", path);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a file";
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) >= detail::kMaxContainerBytes) {
        error = path + " holds 4 GiB or more, more than a container can hold";
        return false;
    }
    started(static_cast<std::size_t>(info.st_size));
    std::string buffer(kFilePiece, '\0');
    while (true) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = systemError("cannot read", path);
            return false;
        }
        if (got == 0) return true;
        piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

std::optional<Container> insertEmbedded(const std::string& path, std::string& error) {
    auto binary = std::make_shared<BinaryData>();
    uint32_t context = 0;
    if (detail::beginInsertFile(*binary, toUtf16(lastPart(path)), context) != kErrorNone) {
        error = "the file name of " + path + " is too long";
        return std::nullopt;
    }
    std::string& bytes = binary->pending.at(context).bytes;
    auto reserve = [&](std::size_t size) { bytes.reserve(size); };
    auto append = [&](std::string_view piece) { bytes.append(piece); };
    if (!readPieces(path, reserve, append, error)) return std::nullopt;
    if (detail::finishAdd(*binary, context) != kErrorNone) {
        error = path + " is too large for a container";
        return std::nullopt;
    }
    return Container(binary);
}

std::optional<Container> insertCompressed(const std::string& path, std::string& error) {
    detail::GzipWriter writer;
    std::string compressed;
    auto deflate = [&](std::string_view piece) { writer.write(piece, compressed); };
    if (!readPieces(path, [](std::size_t) {}, deflate, error)) return std::nullopt;
    writer.finish(compressed);
    if (compressed.size() >= detail::kMaxContainerBytes) {
        error = path + " is too large for a container";
        return std::nullopt;
    }
    return Container(built(detail::nameStream(toUtf16(lastPart(path))),
                           BinaryData::Stream{std::string(detail::kCompressedStream),
                                                      std::move(compressed)}));
}

std::optional<Container> insertReference(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = systemError("cannot find", path);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " is not a file";
        return std::nullopt;
    }
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) {
        error = "cannot find " + path + ": " + failed.message();
        return std::nullopt;
    }
    return Container::byReference(absolute.lexically_normal().string());
}

}  // namespace

Container::Container() : m_binary(std::make_shared<BinaryData>()) {}
Container::Container(std::shared_ptr<const BinaryData> binary) : m_binary(std::move(binary)) {}

Container Container::ofFile(const std::string& fileName, std::string_view bytes) {
    auto binary = std::make_shared<BinaryData>();
    detail::insertFile(*binary, toUtf16(fileName), std::string(bytes));
    return Container(binary);
}

Container Container::compressedFile(const std::string& fileName, std::string_view bytes) {
    return Container(built(detail::nameStream(toUtf16(fileName)),
                           BinaryData::Stream{std::string(detail::kCompressedStream), gzipped(bytes)}));
}

Container Container::byReference(const std::string& absolutePath) {
    return Container(built(detail::nameStream(toUtf16("file:" + absolutePath))));
}

std::string Container::fileName() const {
    return toUtf8(detail::fileNameOf(*m_binary).value_or(std::u16string()));
}

std::vector<Container::Stream> Container::streams() const {
    std::vector<Stream> out;
    for (const auto& stream : m_binary->streams)
        out.push_back({stream.type, static_cast<uint32_t>(stream.bytes.size())});
    return out;
}

std::optional<std::string> Container::stream(std::string_view type) const {
    const BinaryData::Stream* found = detail::findStream(*m_binary, type);
    if (!found) return std::nullopt;
    return found->bytes;
}

std::optional<std::pair<int16_t, int16_t>> Container::pixelSize() const {
    return detail::pixelSizeOf(*m_binary);
}

bool Container::readFile(std::string& content, std::string& error) const {
    std::string bytes;
    auto collect = [&](std::string_view piece) {
        bytes.append(piece);
        return true;
    };
    if (!forEachFilePiece(*m_binary, collect, error)) return false;
    content = std::move(bytes);
    return true;
}

bool Container::writeFile(const std::string& path, std::string& error) const {
    std::string temporary = path + ".partial-XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error = systemError("cannot write", path);
        return false;
    }
    bool written = true;
    auto write = [&](std::string_view piece) { return written = writeAll(fd.get(), piece); };
    bool complete = forEachFilePiece(*m_binary, write, error);
    if (!written) error = systemError("cannot write", path);
    if (complete && (!fd.close() || ::rename(temporary.c_str(), path.c_str()) != 0)) {
        error = systemError("cannot write", path);
        complete = false;
    }
    if (!complete) ::unlink(temporary.c_str());
    return complete;
}

std::optional<Container> insertFile(const std::string& path, InsertMode mode, std::string& error) {
    switch (mode) {
        case InsertMode::Embedded: return insertEmbedded(path, error);
        case InsertMode::Compressed: return insertCompressed(path, error);
        case InsertMode::Reference: return insertReference(path, error);
    }
    return std::nullopt;
}

}  // namespace fmx::host
