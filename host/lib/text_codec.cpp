#include "text_codec.h"

#include "fmx/host.h"

#include <algorithm>
#include <limits>

namespace fmx::host {
namespace detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence a lead byte starts and the allowed range of its
// second byte (which rules out overlong forms, surrogates and values past
// U+10FFFF); length 0 for a byte that cannot start a sequence.
struct LeadByte {
    int length;
    unsigned char secondMin;
    unsigned char secondMax;
};

LeadByte classify(unsigned char lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// Reads one sequence at bytes[i]; on a broken one answers U+FFFD and moves
// past only the bytes that could belong to it, so the next character is kept.
char32_t readUtf8(std::string_view bytes, std::size_t& i) {
    auto lead = static_cast<unsigned char>(bytes[i++]);
    LeadByte kind = classify(lead);
    if (kind.length == 1) return lead;
    if (kind.length == 0) return kReplacement;
    char32_t cp = lead & (0xFF >> (kind.length + 1));
    for (int k = 1; k < kind.length; ++k) {
        if (i >= bytes.size()) return kReplacement;
        auto byte = static_cast<unsigned char>(bytes[i]);
        bool allowed = k == 1 ? (byte >= kind.secondMin && byte <= kind.secondMax)
                              : isContinuation(byte);
        if (!allowed) return kReplacement;
        cp = (cp << 6) | (byte & 0x3F);
        ++i;
    }
    return cp;
}

// Reads one character at units[i]; a lone surrogate is U+FFFD.
char32_t readUtf16(std::u16string_view units, std::size_t& i) {
    char16_t unit = units[i++];
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
        char32_t low = units[i++];
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
}

std::string utf8Of(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// Mac Roman bytes 0x80-0xFF; below 0x80 it is ASCII.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

char16_t decodeByte(unsigned char byte, Charset charset) {
    if (byte < 0x80 || charset == Charset::Latin1) return byte;
    return kMacRomanHigh[byte - 0x80];
}

// The one byte of a character in a one-byte charset; '?' where it has none.
char encodeByte(char32_t cp, Charset charset) {
    if (cp < 0x80) return static_cast<char>(cp);
    if (charset == Charset::Latin1) return cp <= 0xFF ? static_cast<char>(cp) : '?';
    const auto* found = std::find(std::begin(kMacRomanHigh), std::end(kMacRomanHigh), cp);
    if (found == std::end(kMacRomanHigh)) return '?';
    return static_cast<char>(0x80 + (found - std::begin(kMacRomanHigh)));
}

}  // namespace

std::optional<Charset> charsetOf(int32_t encoding) {
    switch (encoding) {
        case kEncodingNative:
        case kEncodingUTF8: return Charset::Utf8;
        case kEncodingMacRoman: return Charset::MacRoman;
        case kEncodingLatin1: return Charset::Latin1;
        default: return std::nullopt;
    }
}

std::u16string decodeUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) appendUtf16(out, readUtf8(bytes, i));
    return out;
}

std::u16string decode(std::string_view bytes, Charset charset) {
    if (charset == Charset::Utf8) return decodeUtf8(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    for (char byte : bytes) out.push_back(decodeByte(static_cast<unsigned char>(byte), charset));
    return out;
}

std::string encode(std::u16string_view units, Charset charset, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(units.size(), maxBytes));
    for (std::size_t i = 0; i < units.size();) {
        char32_t cp = readUtf16(units, i);
        if (cp < 0x80 || charset != Charset::Utf8) {  // one byte: the common case, without a temporary
            if (out.size() + 1 > maxBytes) break;
            out.push_back(encodeByte(cp, charset));
            continue;
        }
        std::string piece = utf8Of(cp);
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
    }
    return out;
}

}  // namespace detail

std::string toUtf8(const std::u16string& text) {
    return detail::encode(text, detail::Charset::Utf8, std::numeric_limits<std::size_t>::max());
}

std::u16string toUtf16(const std::string& text) { return detail::decodeUtf8(text); }

}  // namespace fmx::host
