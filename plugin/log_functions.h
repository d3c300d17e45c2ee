// The log functions: STVN_LogSet (ID 211) switches the log file on and off,
// STVN_LogClear (212) empties it, STVN_Debug (213) answers "0".
//
// Logging on creates the one logger of the process for the built-in location
// ~/Desktop/KVORA/SKYLOFT/LogFile.txt; off destroys it. None of them touches
// the error record.
#pragma once

#include "plugin/wrapper.h"

#include <string_view>

inline constexpr FunctionInfo kLogSetInfo{.id = 211, .name = "STVN_LogSet", .minArgs = 1,
                                          .maxArgs = 2};
inline constexpr FunctionInfo kLogClearInfo{.id = 212, .name = "STVN_LogClear", .minArgs = 0,
                                            .maxArgs = kNoMaximum};
inline constexpr FunctionInfo kDebugInfo{.id = 213, .name = "STVN_Debug", .minArgs = 0,
                                         .maxArgs = kNoMaximum, .form = ResultForm::kUnicode};

std::string STVN_LogSet(const Call& call);
std::string STVN_LogClear(const Call& call);
std::string STVN_Debug(const Call& call);

class PluginLogger;

// A session whose call wrote to the log stands in the log folder afterwards,
// as the whole process did when the walk changed its working directory:
// relative paths of its next calls are taken from there.
void FollowLogWalk(const PluginLogger& logger, SvFuncs& engine);

// The switch's truth: after white space, a sign and zeros, a first character
// of Y, y, T, t or 1 to 9 is true; anything else, the empty text too, false.
bool LogSwitchValue(std::string_view text);
