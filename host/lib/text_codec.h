// Conversions between the host's UTF-16 texts and byte strings.
//
// The stand-in speaks the encodings a plug-in on Linux uses: native and
// UTF-8 (the same here), Mac Roman and ISO-8859-1; charsetOf() answers
// nothing for the others. Broken input never fails: an invalid UTF-8
// sequence and a lone surrogate each become U+FFFD, and a character a
// one-byte charset lacks becomes '?', so whatever bytes a plug-in passes, a
// text results.
#pragma once

#include "fmx/fmx.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fmx::host::detail {

enum class Charset { Utf8, MacRoman, Latin1 };

std::optional<Charset> charsetOf(int32_t encoding);

std::u16string decodeUtf8(std::string_view bytes);
std::u16string decode(std::string_view bytes, Charset charset);

// Encodes whole characters, stopping before the first one that would take
// the result past maxBytes.
std::string encode(std::u16string_view units, Charset charset, std::size_t maxBytes);

}  // namespace fmx::host::detail
