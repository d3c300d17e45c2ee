// The FM_Text_* operations.
#include "call_hooks.h"
#include "text_codec.h"
#include "values.h"

#include <algorithm>
#include <cstring>
#include <optional>

using fmx::host::detail::enterCall;

namespace {

// The part [position, position+count) of a text, cut to what exists.
std::u16string_view slice(const fmx::Text& text, uint32_t position, uint32_t count) {
    // This view borrows the text's storage, so it holds only until that text changes. Positions
    // and counts are in UTF-16 units, so a part can start or end inside a surrogate pair.
    std::u16string_view units = text.units;
    // substr throws when position lies past the end, and these functions are called through a C
    // interface, so such a start gives an empty part.
    if (position >= units.size()) return {};
    // substr shortens a count that runs too far: position 3 with count 10 in a text of 5 units
    // gives the last 2.
    return units.substr(position, count);
}

using fmx::host::detail::Charset;

// The charset of an encoding the stand-in speaks; any other fails the call.
std::optional<Charset> charsetFor(int32_t encoding, fmx::ErrorBlock& err) {
    std::optional<Charset> charset = fmx::host::detail::charsetOf(encoding);
    if (!charset) err.code = fmx::kFailure;
    return charset;
}

// Decoding happens only once the encoding is known, so an unknown one sets err and leaves the text
// as it was.
void assignBytes(fmx::Text& text, std::string_view bytes, int32_t encoding, fmx::ErrorBlock& err) {
    if (const auto charset = charsetFor(encoding, err)) {
        text.units = fmx::host::detail::decode(bytes, *charset);
    }
}

// The bytes of the part in the encoding, cut to whole characters within maxBytes.
std::optional<std::string> partBytes(const fmx::Text& text, uint32_t position, uint32_t count,
                                     int32_t encoding, std::size_t maxBytes, fmx::ErrorBlock& err) {
    const auto charset = charsetFor(encoding, err);
    if (!charset) return std::nullopt;
    return fmx::host::detail::encode(slice(text, position, count), *charset, maxBytes);
}

}  // namespace

extern "C" {

// The caller owns the result and gives it back through FM_Text_Delete.
fmx::Text* FM_Text_Constructor1(fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return nullptr;
    fmx::host::detail::valueCreated();
    return new fmx::Text;
}

void FM_Text_Delete(fmx::Text* text, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err) || !text) return;
    // Reported only for a real object, so deleting null does not upset the pairing with
    // valueCreated().
    fmx::host::detail::valueDeleted();
    delete text;
}

void FM_Text_Assign(fmx::Text& text, const char* bytes, int32_t encoding, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    // The bytes end at the first NUL here. Null counts as empty input, which clears the text when
    // the encoding is known.
    assignBytes(text, bytes ? std::string_view(bytes) : std::string_view(), encoding, err);
}

void FM_Text_AssignWithLength(fmx::Text& text, const char* bytes, uint32_t length,
                              int32_t encoding, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    // The given length rules, so NUL bytes inside it are decoded like the others and no terminator
    // is needed.
    assignBytes(text, bytes ? std::string_view(bytes, length) : std::string_view(), encoding, err);
}

void FM_Text_AssignUnicode(fmx::Text& text, const char16_t* units, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    text.units = units ? std::u16string(units) : std::u16string();
}

uint32_t FM_Text_GetSize(const fmx::Text& text, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    return static_cast<uint32_t>(text.units.size());
}

void FM_Text_GetUnicode(const fmx::Text& text, char16_t* buffer, uint32_t position,
                        uint32_t count, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err) || !buffer) return;
    std::u16string_view part = slice(text, position, count);
    // No terminator is written. The buffer needs room for the units that exist in the part, which
    // is at most count.
    std::copy(part.begin(), part.end(), buffer);
}

void FM_Text_GetBytes(const fmx::Text& text, char* buffer, uint32_t bufferSize, uint32_t position,
                      uint32_t count, int32_t encoding, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    // One byte is kept back for the terminator: with bufferSize 4, "abcd" is cut to "abc" and the
    // NUL. Size 0 is handled apart because 0 - 1 would wrap to a huge limit. This runs before the
    // buffer is looked at, so an unknown encoding is reported even without one.
    const auto bytes = partBytes(text, position, count, encoding, bufferSize ? bufferSize - 1 : 0, err);
    if (!bytes || !buffer || bufferSize == 0) return;
    std::memcpy(buffer, bytes->data(), bytes->size());
    buffer[bytes->size()] = '\0';
}

uint32_t FM_Text_GetBytesEx(const fmx::Text& text, char* buffer, uint32_t bufferSize,
                            uint32_t position, uint32_t count, int32_t encoding,
                            fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    // The full buffer may be filled, since this variant adds no terminator and the caller relies
    // on the returned count. In UTF-8, "aé" with room for 2 bytes gives "a" and 1, because "é"
    // needs two bytes itself.
    const auto bytes = partBytes(text, position, count, encoding, bufferSize, err);
    if (!bytes || !buffer) return 0;
    std::memcpy(buffer, bytes->data(), bytes->size());
    return static_cast<uint32_t>(bytes->size());
}

void FM_Text_SetText(fmx::Text& target, const fmx::Text& source, uint32_t position,
                     uint32_t count, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    target.units = std::u16string(slice(source, position, count));  // copy first: target may be source
}

void FM_Text_AppendText(fmx::Text& target, const fmx::Text& source, uint32_t position,
                        uint32_t count, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return;
    target.units += std::u16string(slice(source, position, count));  // copy first: target may be source
}

uint32_t FM_Text_Find(const fmx::Text& text, const fmx::Text& pattern, uint32_t start,
                      fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return UINT32_MAX;
    // An empty pattern is found at start itself as long as start is not past the end; a start
    // beyond the end finds nothing.
    std::size_t found = text.units.find(pattern.units, start);
    return found == std::u16string::npos ? UINT32_MAX : static_cast<uint32_t>(found);
}

void FM_Text_DeleteText(fmx::Text& text, uint32_t position, uint32_t count, fmx::ErrorBlock& err) {
    // erase throws for a position past the end, so that case returns first; a count reaching too
    // far is cut to the end.
    if (!enterCall(__func__, err) || position >= text.units.size()) return;
    text.units.erase(position, count);
}

}  // extern "C"
