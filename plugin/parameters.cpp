#include "plugin/parameters.h"

#include "plugin/case_mapping.h"
#include "plugin/text_utf.h"

#include <array>
#include <string_view>

uint32_t ParameterCount(const fmx::DataVect& parameters) {
    fmx::ErrorBlock err;
    uint32_t count = FM_DataVect_Size(parameters, err);
    err.check("FM_DataVect_Size");
    return count;
}

std::u16string TextUnits(const fmx::Text& text) {
    fmx::ErrorBlock err;
    const uint32_t length = FM_Text_GetSize(text, err);
    err.check("FM_Text_GetSize");
    std::u16string units(length, u'\0');
    if (length > 0) {
        FM_Text_GetUnicode(text, units.data(), 0, length, err);
        err.check("FM_Text_GetUnicode");
    }
    return units;
}

std::u16string ReadUnits(const fmx::DataVect& parameters, uint32_t index) {
    fmx::ErrorBlock err;
    const fmx::Text& text = FM_DataVect_AtAsText(parameters, index, err);
    err.check("FM_DataVect_AtAsText");
    return TextUnits(text);
}

bool BoolFromDV(const fmx::DataVect& parameters, int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= ParameterCount(parameters)) return false;
    std::u16string units = ReadUnits(parameters, static_cast<uint32_t>(index));
    if (units.empty()) return false;
    static constexpr std::array<std::string_view, 5> kTrueWords = {"TRUE", "1", "YES", "ON", "Y"};
    std::string upper = UpperCase(ToUtf8(units));
    for (std::string_view word : kTrueWords) {
        if (upper == word) return true;
    }
    return false;
}

Arguments::Arguments(const fmx::DataVect& parameters)
    : m_parameters(parameters), m_count(ParameterCount(parameters)) {}

std::optional<std::u16string> Arguments::units(uint32_t index) const {
    if (index >= m_count) return std::nullopt;
    return ReadUnits(m_parameters, index);
}

std::optional<std::string> Arguments::text(uint32_t index) const {
    std::optional<std::u16string> read = units(index);
    if (!read) return std::nullopt;
    return ToUtf8(*read);
}

std::optional<int32_t> Arguments::number(uint32_t index) const {
    if (index >= m_count) return std::nullopt;
    fmx::ErrorBlock err;
    const fmx::FixPt& value = FM_DataVect_AtAsNumber(m_parameters, index, err);
    err.check("FM_DataVect_AtAsNumber");
    int32_t whole = FM_FixPt_AsLong(value, err);
    err.check("FM_FixPt_AsLong");
    return whole;
}

bool Arguments::boolean(uint32_t index) const {
    return BoolFromDV(m_parameters, static_cast<int32_t>(index));
}
