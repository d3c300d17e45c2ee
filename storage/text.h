// Small helpers for the engine's texts.
//
// A parameter the host did not pass reaches the engine as std::nullopt, an
// empty one as the empty string; most checks treat both as blank. Case
// folding is ASCII only: every name the engine compares against (service
// words, option keys, regions, property names) is ASCII, so a wider mapping
// could not make another text match.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using OptionalText = std::optional<std::string>;

inline bool isBlank(const OptionalText& text) { return !text || text->empty(); }

std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);

// Without the blanks and tabs at either end.
std::string_view withoutBlanks(std::string_view text);

// The caller's text in double quotes for a message, cut to its first 40
// bytes (on a character boundary, "..." after it) so a message stays short.
std::string quotedPiece(std::string_view text);

// Names for a message, in their order: "a, b or c".
std::string namesInWords(const std::vector<std::string_view>& names);
