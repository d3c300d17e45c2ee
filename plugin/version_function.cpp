#include "plugin/version_function.h"

#include "fmx/handles.h"
#include "logging/plugin_logger.h"
#include "plugin/globals.h"
#include "plugin/log_functions.h"
#include "plugin/results.h"
#include "storage/sv_funcs.h"

namespace {

constexpr const char* kFunctionName = "STVN_Version";
constexpr const char* kShortVersion = STRATOVANE_VERSION;
constexpr const char* kLongVersion = "Stratovane " STRATOVANE_VERSION;

enum class Form { kShort, kLong, kInvalid };

// The first byte of the parameter in Mac Roman, read through the host.
unsigned char FirstByte(const Arguments& arguments, uint32_t length) {
    fmx::ErrorBlock err;
    const fmx::Text& parameter = FM_DataVect_AtAsText(arguments.vect(), 0, err);
    err.check("FM_DataVect_AtAsText");
    fmx::TextUniquePtr copy;
    FM_Text_SetText(*copy, parameter, 0, length, err);
    err.check("FM_Text_SetText");
    char bytes[5] = {};
    FM_Text_GetBytes(*copy, bytes, sizeof bytes, 0, length, fmx::kEncodingMacRoman, err);
    err.check("FM_Text_GetBytes");
    return static_cast<unsigned char>(bytes[0]);
}

// The script step passes its list choice as the value's ID: "1" for Short,
// "2" for Long ("0", Please Select, stays invalid). Without these two the
// step could never succeed.
Form FormOf(const Arguments& arguments) {
    if (arguments.count() != 1) return Form::kLong;
    const std::u16string units = *arguments.units(0);
    if (units.empty()) return Form::kLong;
    if (units == u"1") return Form::kShort;
    if (units == u"2") return Form::kLong;
    constexpr unsigned char kFoldCase = 0x20;
    switch (FirstByte(arguments, static_cast<uint32_t>(units.size())) & ~kFoldCase) {
        case 'L': return Form::kLong;
        case 'S': return Form::kShort;
        default: return Form::kInvalid;
    }
}

}  // namespace

std::string STVN_Version(const Call& call) {
    const std::shared_ptr<PluginLogger> logger = CurrentLogger();
    if (logger) {
        logger->EnteringFunction(kFunctionName);
        FollowLogWalk(*logger, call.engine);
    }
    const Form form = FormOf(call.arguments);
    if (form == Form::kInvalid) {
        call.engine.SetError("Invalid parameter specified", "-4", kFunctionName);
        return kErrorResult;
    }
    const std::string answer = form == Form::kShort ? kShortVersion : kLongVersion;
    if (logger) {
        logger->WriteLine("Returning " + answer);
        logger->ExitingFunction(kFunctionName);
    }
    return answer;
}
