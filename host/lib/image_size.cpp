#include "image_size.h"

#include <cstdlib>

namespace fmx::host::detail {
namespace {

constexpr int64_t kLargestSide = 32767;  // SIZE holds 16-bit signed sides

uint32_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }
uint32_t bigEndian16(std::string_view b, std::size_t at) { return byteAt(b, at) << 8 | byteAt(b, at + 1); }
uint32_t littleEndian16(std::string_view b, std::size_t at) { return byteAt(b, at + 1) << 8 | byteAt(b, at); }
uint32_t bigEndian32(std::string_view b, std::size_t at) {
    return bigEndian16(b, at) << 16 | bigEndian16(b, at + 2);
}
uint32_t littleEndian32(std::string_view b, std::size_t at) {
    return littleEndian16(b, at + 2) << 16 | littleEndian16(b, at);
}

std::optional<PixelSize> sized(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return std::nullopt;
    return PixelSize{static_cast<int16_t>(width), static_cast<int16_t>(height)};
}

// A start-of-frame marker: C0 to CF, but for C4 (Huffman tables), C8
// (reserved) and CC (arithmetic conditioning).
bool isStartOfFrame(uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isStandalone(uint32_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); }

// Walks the segments after the start of image up to the first frame header.
std::optional<PixelSize> jpegSize(std::string_view b) {
    if (b.size() < 4 || byteAt(b, 0) != 0xFF || byteAt(b, 1) != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (at < b.size() && byteAt(b, at) == 0xFF) {
        while (at < b.size() && byteAt(b, at) == 0xFF) ++at;  // fill bytes
        if (at >= b.size()) break;
        uint32_t marker = byteAt(b, at++);
        if (isStandalone(marker)) continue;
        if (marker == 0xD9 || marker == 0xDA || at + 2 > b.size()) break;  // image ends or scan starts first
        uint32_t length = bigEndian16(b, at);
        if (length < 2) break;
        if (isStartOfFrame(marker)) {
            if (at + 7 > b.size()) break;
            return sized(bigEndian16(b, at + 5), bigEndian16(b, at + 3));
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<PixelSize> pngSize(std::string_view b) {
    if (b.size() < 24 || b.substr(0, 8) != "\x89PNG\r\n\x1A\n" || b.substr(12, 4) != "IHDR")
        return std::nullopt;
    return sized(bigEndian32(b, 16), bigEndian32(b, 20));
}

std::optional<PixelSize> gifSize(std::string_view b) {
    if (b.size() < 10 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return std::nullopt;
    return sized(littleEndian16(b, 6), littleEndian16(b, 8));
}

// The OS/2 core header (12 bytes) has 16-bit sides, every later one 32-bit
// signed sides; a negative height is a top-down bitmap.
std::optional<PixelSize> bmpSize(std::string_view b) {
    if (b.size() < 26 || b.substr(0, 2) != "BM") return std::nullopt;
    uint32_t headerSize = littleEndian32(b, 14);
    if (headerSize == 12) return sized(littleEndian16(b, 18), littleEndian16(b, 20));
    if (headerSize < 16) return std::nullopt;
    auto width = static_cast<int32_t>(littleEndian32(b, 18));
    auto height = static_cast<int32_t>(littleEndian32(b, 22));
    return sized(width, std::llabs(height));
}

}  // namespace

std::optional<PixelSize> readPixelSize(ImageFormat format, std::string_view bytes) {
    switch (format) {
        case ImageFormat::Jpeg: return jpegSize(bytes);
        case ImageFormat::Png: return pngSize(bytes);
        case ImageFormat::Gif: return gifSize(bytes);
        case ImageFormat::Bmp: return bmpSize(bytes);
    }
    return std::nullopt;
}

}  // namespace fmx::host::detail
