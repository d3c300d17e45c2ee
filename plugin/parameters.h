// Reading a function's parameters from the host.
//
// Arguments wraps the host's parameter list for one call. A parameter at an
// index below the count is read as a text (its UTF-16 units, converted to
// UTF-8; an empty parameter is the empty text), as a number (its integer
// part) or as a Boolean (BoolFromDV); at or beyond the count it is absent
// (std::nullopt), which the engine tells apart from the empty text. Host
// failures raise the host's exceptions.
#pragma once

#include "fmx/fmx.h"

#include <cstdint>
#include <optional>
#include <string>

class Arguments {
public:
    explicit Arguments(const fmx::DataVect& parameters);

    uint32_t count() const { return m_count; }
    const fmx::DataVect& vect() const { return m_parameters; }

    std::optional<std::u16string> units(uint32_t index) const;
    std::optional<std::string> text(uint32_t index) const;
    std::optional<int32_t> number(uint32_t index) const;
    bool boolean(uint32_t index) const;

private:
    const fmx::DataVect& m_parameters;
    uint32_t m_count;
};

uint32_t ParameterCount(const fmx::DataVect& parameters);
// All units of a host text.
std::u16string TextUnits(const fmx::Text& text);
// The units of parameter `index`, which must be below the count.
std::u16string ReadUnits(const fmx::DataVect& parameters, uint32_t index);

// True when the parameter, upper-cased, is "TRUE", "1", "YES", "ON" or "Y";
// false for anything else, an empty text and an index not below the count.
bool BoolFromDV(const fmx::DataVect& parameters, int32_t index);
