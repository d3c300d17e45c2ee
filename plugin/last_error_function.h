// STVN_GetLastError (ID 153): the error record as three lines, or with an
// Error Type other than empty, "text" or "1" the bare code.
#pragma once

#include "plugin/wrapper.h"

inline constexpr FunctionInfo kGetLastErrorInfo{.id = 153, .name = "STVN_GetLastError",
                                                .minArgs = 0, .maxArgs = 1,
                                                .form = ResultForm::kUnicode};

std::string STVN_GetLastError(const Call& call);
