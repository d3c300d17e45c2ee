#include "plugin/host_paths.h"

#include "fmx/call_record.h"
#include "fmx/handles.h"
#include "plugin/globals.h"
#include "plugin/parameters.h"
#include "plugin/text_utf.h"

namespace {

// nullopt when the host answers that the path has no local form.
std::optional<std::string> Convert(const fmx::ExprEnv& env, const std::string& fileMakerPath) {
    fmx::TextUniquePtr given;
    fmx::TextUniquePtr converted;
    fmx::ErrorBlock err;
    FM_Text_AssignUnicode(*given, ToUtf16(fileMakerPath).c_str(), err);
    err.check("FM_Text_AssignUnicode");
    const fmx::errcode answer = FM_ExprEnv_EvaluateConvertFromFileMakerPath(
        env, *given, fmx::kPathFormatPosix, *converted, err);
    err.check("FM_ExprEnv_EvaluateConvertFromFileMakerPath");
    if (answer != 0) return std::nullopt;
    return ToUtf8(TextUnits(*converted));
}

}  // namespace

FileMakerPathConverter HostPathConverter(const fmx::ExprEnv& env) {
    if (HostExtensionVersion() < fmx::kVersionPathConversion) return {};
    return [&env](const std::string& fileMakerPath) { return Convert(env, fileMakerPath); };
}
