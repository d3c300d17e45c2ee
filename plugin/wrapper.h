// The one shape of every host-callable function.
//
// A function is described once, declaratively, by a FunctionInfo (ID, name,
// parameter range, parameter names for the log, which of them are secret,
// how the answer is stored) and implemented by a body that turns the read
// Arguments into the answer text, using the storage engine of the calling
// session. Wrapped<Info, Body> is the host-facing function that the function
// table registers; it runs, in order:
//   1. an empty host text for the error answer;
//   2. the count check: outside [minArgs, maxArgs] the answer is "!!ERROR!!"
//      (result's own locale) and nothing else happens: no log line, the
//      error record untouched;
//   3. the engine of the call's session (FM_ExprEnv_SessionID), locked for
//      the call;
//   4. while a logger exists and the info asks for it: the entry line and one
//      PARAM line per passed, named parameter (secret ones as "********");
//   5. the body;
//   6. while logging: the outcome line ("Returning " and the answer, or for
//      "!!ERROR!!" the error record's text) and the exit line;
//   7. the answer stored as the info says; 0 to the host.
// This is the one exception barrier of the functions: a failed host call
// (error block 1 or 2) or anything the engine throws ends the call with
// "!!ERROR!!", an error record naming the cause (code kUnexpectedFailureCode,
// the function as source), the outcome line when logging, and 0 to the host.
// Only when not even "!!ERROR!!" can be stored does the host get a non-zero
// error code (kHostErrorMemory, kHostErrorUnknown). Nothing ever escapes.
#pragma once

#include "fmx/fmx.h"
#include "plugin/parameters.h"

#include <cstdint>
#include <span>
#include <string>

class SvFuncs;

// A maxArgs of kNoMaximum accepts any number of parameters.
inline constexpr int16_t kNoMaximum = -1;

// The code recorded for a failure nobody planned for: a host call that failed
// or an exception of the engine.
inline constexpr const char* kUnexpectedFailureCode = "-1";
// The host's own error codes, for a call that could not store its answer.
inline constexpr fmx::errcode kHostErrorMemory = 2;
inline constexpr fmx::errcode kHostErrorUnknown = -1;

struct ParameterInfo {
    const char* name;
    bool masked = false;  // a secret: its value never reaches the log
    // A text with secrets inside (an options text with a token): the log
    // gets what this makes of it.
    std::string (*maskForLog)(const std::string& value) = nullptr;
};

enum class ResultForm {
    kString,     // returnStringResult: UTF-8 bytes, new locale of type 1
    kUnicode,    // returnUnicodeResult: UTF-16, the result's own locale
    kContainer,  // the body stored a container and answers what the log says of it;
                 // "!!ERROR!!" is stored as a string
};

struct FunctionInfo {
    int16_t id;
    const char* name;
    int16_t minArgs;
    int16_t maxArgs;
    ResultForm form = ResultForm::kString;
    // Write entry, PARAM, outcome and exit lines while a logger exists.
    bool logged = false;
    std::span<const ParameterInfo> parameters = {};
    // Applied to the answer before it is logged (a link's signature, say).
    std::string (*maskForLog)(const std::string& answer) = nullptr;
};

// What a body gets of its call: the parameters, the calling session's
// engine and ID, the host's environment of the call (for the host's own
// path conversion) and the result, which a body that answers a container
// fills itself (ResultForm::kContainer).
struct Call {
    const Arguments& arguments;
    SvFuncs& engine;
    const fmx::ExprEnv& env;
    fmx::Data& result;
    uint64_t session;

    std::optional<std::string> text(uint32_t index) const { return arguments.text(index); }
    std::optional<int32_t> number(uint32_t index) const { return arguments.number(index); }
    bool boolean(uint32_t index) const { return arguments.boolean(index); }
};

using FunctionBody = std::string (*)(const Call& call);

inline constexpr const char* kMaskedValue = "********";

fmx::errcode RunWrapper(const FunctionInfo& info, FunctionBody body, const fmx::ExprEnv& env,
                        const fmx::DataVect& parameters, fmx::Data& result) noexcept;

// A distinct host-facing function per (info, body); the function ID is not used.
template <const FunctionInfo& Info, FunctionBody Body>
fmx::errcode Wrapped(int16_t, const fmx::ExprEnv& env, const fmx::DataVect& parameters,
                     fmx::Data& result) {
    return RunWrapper(Info, Body, env, parameters, result);
}
