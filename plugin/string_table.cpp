#include "plugin/string_table.h"

#include "plugin/stvn_strings.h"

#include <algorithm>
#include <string>

namespace {

constexpr intptr_t kTextBufferUnits = 1024;

}  // namespace

std::optional<std::u16string_view> LookUpString(uintptr_t id) {
    const std::string key = "STVN " + std::to_string(id);
    for (const StringEntry& entry : STVNStrings()) {
        if (entry.key == key) return entry.text;
    }
    return std::nullopt;
}

intptr_t Sub_OSXLoadString(uintptr_t id, char16_t* buffer, intptr_t size) {
    if (buffer == nullptr || size < 2) return 0;
    std::optional<std::u16string_view> text = LookUpString(id);
    if (!text) return 0;
    const auto length = static_cast<intptr_t>(text->size());
    if (length >= size - 1) return 0;
    std::copy(text->begin(), text->end(), buffer);
    buffer[length] = u'\0';
    return length;
}

void Do_GetString(uintptr_t id, fmx::TextUniquePtr& text, bool stripAtParen) {
    char16_t buffer[kTextBufferUnits];
    buffer[0] = u'\0';
    Sub_OSXLoadString(id, buffer, kTextBufferUnits);
    fmx::ErrorBlock err;
    FM_Text_AssignUnicode(*text, buffer, err);
    err.check("FM_Text_AssignUnicode");
    if (!stripAtParen) return;
    fmx::TextUniquePtr paren;
    FM_Text_AssignUnicode(*paren, u"(", err);
    err.check("FM_Text_AssignUnicode");
    const uint32_t at = FM_Text_Find(*text, *paren, 0, err);
    err.check("FM_Text_Find");
    if (at == UINT32_MAX) return;
    const uint32_t size = FM_Text_GetSize(*text, err);
    err.check("FM_Text_GetSize");
    FM_Text_DeleteText(*text, at, size - at, err);
    err.check("FM_Text_DeleteText");
}

// The host reads its buffer whatever happens: a string that is unknown, or
// too long for the buffer, is answered with the empty text.
void Do_GetString(uintptr_t id, uint32_t, int32_t size, char16_t* buffer) {
    if (Sub_OSXLoadString(id, buffer, size) == 0 && buffer && size >= 1) buffer[0] = u'\0';
}
