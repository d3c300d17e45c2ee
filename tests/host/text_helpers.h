// Texts made and read through the host's calls, for the host-layer tests.
#pragma once

#include "fmx/handles.h"
#include "fmx/host.h"

#include <string>

// A host text holding the UTF-8 bytes (which may hold NUL).
inline fmx::TextUniquePtr hostText(const std::string& utf8) {
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_AssignWithLength(*text, utf8.data(), static_cast<uint32_t>(utf8.size()), fmx::kEncodingUTF8, err);
    err.check("FM_Text_AssignWithLength");
    return text;
}

inline std::string utf8Of(const fmx::Text& text) {
    fmx::ErrorBlock err;
    std::u16string units(FM_Text_GetSize(text, err), u'\0');
    FM_Text_GetUnicode(text, units.data(), 0, static_cast<uint32_t>(units.size()), err);
    err.check("FM_Text_GetUnicode");
    return fmx::host::toUtf8(units);
}
