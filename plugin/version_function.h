// STVN_Version (ID 150): the plug-in's version, short ("1.0.2.0") or long
// ("Stratovane 1.0.2.0"), chosen by the optional Version Type.
#pragma once

#include "plugin/wrapper.h"

inline constexpr FunctionInfo kVersionInfo{.id = 150, .name = "STVN_Version", .minArgs = 0,
                                           .maxArgs = 1};

std::string STVN_Version(const Call& call);
