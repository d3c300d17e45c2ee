// The two ways a function stores its answer as the host result.
//
// returnStringResult stores UTF-8 bytes (encoding 1) with a new locale of type 1; the
// answers that must keep the result's own locale (the count check, the last
// error, the debug text) go through returnUnicodeResult, which hands the host
// UTF-16. Both raise the host's exceptions on a failed host call.
#pragma once

#include "fmx/fmx.h"

#include <string>

inline constexpr const char* kErrorResult = "!!ERROR!!";
inline constexpr const char* kSuccessResult = "0";

int16_t returnStringResult(const char* text, fmx::Data& result);
void returnUnicodeResult(const std::u16string& text, fmx::Data& result);
// The count-check answer: "!!ERROR!!" assigned as UTF-8 bytes, with the result's own locale.
void returnCountError(fmx::Text& text, fmx::Data& result);

// "0" for a success, "!!ERROR!!" for a failure.
inline std::string AnswerOf(bool success) { return success ? kSuccessResult : kErrorResult; }
