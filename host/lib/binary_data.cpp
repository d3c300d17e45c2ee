/*
 * Keeps the content of a container value: a list of typed byte streams, plus adds still being
 * filled piece by piece. An add is begun and gets a context number, takes its pieces in order, and
 * is then finished, which turns the gathered bytes into streams. Whole files and finished adds
 * both end in putStreams, which checks the size limit before it changes anything. No lock is taken
 * here, so a container must not be changed while another thread uses it; the context counter is
 * the one thing containers share.
 */
#include "binary_data.h"

#include "image_size.h"

#include "fmx/host.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace fmx::host::detail {
namespace {

// Process-wide, so a context from one container does not match a pending add of another until the
// 32-bit counter has wrapped.
std::atomic<uint32_t> g_lastContext{0};

uint32_t nextContext() {
    uint32_t context = ++g_lastContext;
    return context ? context : ++g_lastContext;  // 0 is never a context
}

// The cast is sound because the caller's container is itself not const.
BinaryData::Stream* findMutable(BinaryData& binary, std::string_view type) {
    return const_cast<BinaryData::Stream*>(findStream(binary, type));
}

// The stream a file of that name is inserted as, and the image format whose
// header gives its SIZE.
struct InsertedType {
    // In lower case, since the file's extension is lowered before the comparison.
    const char* extension;
    const char* stream;
    std::optional<ImageFormat> image;
};

constexpr InsertedType kInsertedTypes[] = {
    {"jpg", "JPEG", ImageFormat::Jpeg}, {"jpeg", "JPEG", ImageFormat::Jpeg},
    {"png", "PNGf", ImageFormat::Png},  {"gif", "GIFf", ImageFormat::Gif},
    {"bmp", "BMPf", ImageFormat::Bmp},  {"pdf", "PDF ", std::nullopt},
};

std::string lowerExtension(const std::u16string& fileName) {
    std::size_t dot = fileName.rfind(u'.');
    std::string extension;
    if (dot == std::u16string::npos) return extension;
    for (char16_t unit : fileName.substr(dot + 1)) {
        // Narrowing such a unit to a char could fake a match: U+0170 would become 0x70, "p".
        if (unit >= 0x80) return {};  // no extension of the table
        extension.push_back(static_cast<char>(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit));
    }
    return extension;
}

const InsertedType* insertedTypeOf(const std::u16string& fileName) {
    std::string extension = lowerExtension(fileName);
    for (const InsertedType& type : kInsertedTypes) {
        if (extension == type.extension) return &type;
    }
    return nullptr;
}

// The streams besides FNAM that an inserted file of that name becomes.
std::vector<BinaryData::Stream> insertedStreams(const std::u16string& fileName, std::string bytes) {
    std::vector<BinaryData::Stream> streams;
    const InsertedType* type = insertedTypeOf(fileName);
    // A type without an image format, such as pdf, goes by the extension alone; the bytes are not
    // looked at.
    if (type && !type->image) {
        streams.push_back({type->stream, std::move(bytes)});
        return streams;
    }
    // The size must be read before the bytes are moved away below. An image whose header gives no
    // size is stored as a plain file stream, without a size stream, just like a file of unknown
    // extension.
    std::optional<PixelSize> size = type ? readPixelSize(*type->image, bytes) : std::nullopt;
    streams.push_back({size ? type->stream : std::string(kFileStream), std::move(bytes)});
    if (size) streams.push_back(sizeStream(size->width, size->height));
    return streams;
}

}  // namespace

std::string typeOf(const QuadChar& type) { return std::string(type.chars, sizeof type.chars); }

// The pointer leads into the stream vector, so it holds only until a stream is added.
const BinaryData::Stream* findStream(const BinaryData& binary, std::string_view type) {
    auto found = std::find_if(binary.streams.begin(), binary.streams.end(),
                              [&](const BinaryData::Stream& stream) { return stream.type == type; });
    return found == binary.streams.end() ? nullptr : &*found;
}

// The -1 for a missing type may be passed straight to readPiece, which answers it with
// kErrorDataMissing.
int32_t indexOf(const BinaryData& binary, std::string_view type) {
    const BinaryData::Stream* stream = findStream(binary, type);
    return stream ? static_cast<int32_t>(stream - binary.streams.data()) : -1;
}

uint64_t streamBytes(const BinaryData& binary) {
    uint64_t total = 0;
    for (const auto& stream : binary.streams) total += stream.bytes.size();
    return total;
}

// Unfinished adds count too, so several open at once cannot together outgrow the limit.
uint64_t heldBytes(const BinaryData& binary) {
    uint64_t total = streamBytes(binary);
    for (const auto& [context, add] : binary.pending) total += add.bytes.size();
    return total;
}

// A stream of the same type would be replaced, so its bytes are taken off first: with 90 held, 30
// of them in the old stream, a new one of 40 makes 100.
bool fits(const BinaryData& binary, std::string_view type, uint64_t size) {
    const BinaryData::Stream* replaced = findStream(binary, type);
    return heldBytes(binary) - (replaced ? replaced->bytes.size() : 0) + size <= kMaxContainerBytes;
}

// All or nothing: the total is worked out first, and a refusal leaves the container as it was. A
// replaced stream keeps its index, new ones go to the end. The list should name a type once, as
// the old size is subtracted per entry.
errcode putStreams(BinaryData& binary, std::vector<BinaryData::Stream> streams) {
    uint64_t after = heldBytes(binary);
    for (const auto& stream : streams) {
        if (const BinaryData::Stream* replaced = findStream(binary, stream.type)) after -= replaced->bytes.size();
        after += stream.bytes.size();
    }
    if (after > kMaxContainerBytes) return kErrorOutOfRange;
    for (auto& stream : streams) {
        if (BinaryData::Stream* replaced = findMutable(binary, stream.type))
            replaced->bytes = std::move(stream.bytes);
        else
            binary.streams.push_back(std::move(stream));
    }
    return kErrorNone;
}

uint32_t beginAdd(BinaryData& binary, BinaryData::PendingAdd add) {
    uint32_t context = nextContext();
    binary.pending.emplace(context, std::move(add));
    return context;
}

// A refused piece leaves the add pending with the bytes it already has. Null bytes are accepted
// when the size is 0.
errcode appendPiece(BinaryData& binary, uint32_t context, const void* bytes, uint32_t size) {
    auto found = binary.pending.find(context);
    if (found == binary.pending.end() || (!bytes && size > 0)) return kErrorInvalid;
    if (heldBytes(binary) + size > kMaxContainerBytes) return kErrorOutOfRange;
    found->second.bytes.append(static_cast<const char*>(bytes), size);
    return kErrorNone;
}

errcode finishAdd(BinaryData& binary, uint32_t context) {
    auto found = binary.pending.find(context);
    if (found == binary.pending.end()) return kErrorInvalid;
    BinaryData::PendingAdd add = std::move(found->second);
    // Removed before the streams are stored, or heldBytes would count the bytes twice: 60 pending
    // bytes would weigh 120. The context is therefore spent even when putStreams refuses.
    binary.pending.erase(found);
    if (add.isInsertedFile) return putStreams(binary, insertedStreams(add.fileName, std::move(add.bytes)));
    std::vector<BinaryData::Stream> streams;
    streams.push_back({add.type, std::move(add.bytes)});
    return putStreams(binary, std::move(streams));
}

errcode readPiece(const BinaryData& binary, int32_t index, uint32_t offset, uint32_t amount,
                  void* out) {
    if (index < 0 || static_cast<std::size_t>(index) >= binary.streams.size()) return kErrorDataMissing;
    const std::string& bytes = binary.streams[static_cast<std::size_t>(index)].bytes;
    // Widened to 64 bits because offset 4294967295 plus amount 2 would wrap to 1 in 32 bits and
    // pass. Reading 0 bytes exactly at the end is fine, even with a null buffer.
    if (uint64_t{offset} + amount > bytes.size()) return kErrorOutOfRange;
    if (amount == 0) return kErrorNone;
    if (!out) return kErrorInvalid;
    std::memcpy(out, bytes.data() + offset, amount);
    return kErrorNone;
}

// UTF-16 with the low byte first and no terminator: "A" becomes 41 00.
BinaryData::Stream nameStream(const std::u16string& fileName) {
    BinaryData::Stream stream{std::string(kNameStream), {}};
    for (char16_t unit : fileName) {
        stream.bytes.push_back(static_cast<char>(unit & 0xFF));
        stream.bytes.push_back(static_cast<char>(unit >> 8));
    }
    return stream;
}

std::optional<std::u16string> fileNameOf(const BinaryData& binary) {
    const BinaryData::Stream* stream = findStream(binary, kNameStream);
    if (!stream) return std::nullopt;
    std::u16string name;
    const std::string& b = stream->bytes;
    // An odd last byte is ignored. The unsigned casts keep a byte such as E9 from being
    // sign-extended into the high half.
    for (std::size_t at = 0; at + 1 < b.size(); at += 2) {
        name.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[at]) |
                                             static_cast<unsigned char>(b[at + 1]) << 8));
    }
    return name;
}

// High byte first, unlike the name stream: a width of 800 (0x0320) is stored as 03 20.
BinaryData::Stream sizeStream(int16_t width, int16_t height) {
    auto w = static_cast<uint16_t>(width);
    auto h = static_cast<uint16_t>(height);
    return {std::string(kSizeStream),
            {static_cast<char>(w >> 8), static_cast<char>(w & 0xFF), static_cast<char>(h >> 8),
             static_cast<char>(h & 0xFF)}};
}

std::optional<std::pair<int16_t, int16_t>> pixelSizeOf(const BinaryData& binary) {
    const BinaryData::Stream* size = findStream(binary, kSizeStream);
    if (!size || size->bytes.size() != 4) return std::nullopt;
    auto side = [&](std::size_t at) {
        return static_cast<int16_t>(static_cast<unsigned char>(size->bytes[at]) << 8 |
                                    static_cast<unsigned char>(size->bytes[at + 1]));
    };
    return std::pair{side(0), side(2)};
}

errcode insertFile(BinaryData& binary, const std::u16string& fileName, std::string bytes) {
    std::vector<BinaryData::Stream> streams = insertedStreams(fileName, std::move(bytes));
    // In front, so that the name becomes the first stream of an empty container.
    streams.insert(streams.begin(), nameStream(fileName));
    return putStreams(binary, std::move(streams));
}

errcode beginInsertFile(BinaryData& binary, const std::u16string& fileName, uint32_t& context) {
    std::vector<BinaryData::Stream> name;
    name.push_back(nameStream(fileName));
    // The name is stored at once, before any bytes arrive; if it does not fit, no add is begun and
    // the context is left untouched. The add keeps its own copy, from which finishAdd picks the
    // stream type.
    if (errcode refused = putStreams(binary, std::move(name))) return refused;
    BinaryData::PendingAdd add;
    add.isInsertedFile = true;
    add.fileName = fileName;
    context = beginAdd(binary, std::move(add));
    return kErrorNone;
}

}  // namespace fmx::host::detail
