// The plug-in's string table and the host's get-string message.
//
// Texts live in the table STVNStrings, compiled into this module, under keys
// "STVN <number>": a function's prototype under its ID, its description under
// ID + 200, and the texts the host asks for by string ID (name, preferences
// text, options, help URL). The module finds its own table; the record's
// instance field is not defined on Linux and is never read.
//
// Buffer rule: a text of L UTF-16 units is copied, with a 0 unit after it,
// only when L < size - 1; otherwise Sub_OSXLoadString writes nothing and
// answers 0, and the host's get-string message gets the empty text.
#pragma once

#include "fmx/handles.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Answers the units written (0 when nothing was written).
intptr_t Sub_OSXLoadString(uintptr_t id, char16_t* buffer, intptr_t size);
// Fills `text` (through a buffer of 1024 units) from the table, empty when
// the key is missing or too long; stripAtParen cuts from the first "(" on.
void Do_GetString(uintptr_t id, fmx::TextUniquePtr& text, bool stripAtParen);
// The host's get-string message: fills the host's buffer of `size` units.
void Do_GetString(uintptr_t id, uint32_t unused, int32_t size, char16_t* buffer);

// The text under "STVN <id>".
std::optional<std::u16string_view> LookUpString(uintptr_t id);
