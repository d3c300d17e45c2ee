#include "plugin/completion_scripts.h"

#include "fmx/handles.h"
#include "logging/plugin_logger.h"
#include "plugin/globals.h"
#include "storage/background_transfers.h"

#include <optional>
#include <string>

// The facts of the host's interface name no call that makes a value of the
// plug-in's own, which the script's parameter needs. A host library without
// these two must still load the plug-in, so they are referred to weakly: a
// host that lacks them starts the script without its parameter.
#pragma weak FM_Data_Constructor1
#pragma weak FM_Data_Delete

namespace {

fmx::TextUniquePtr HostText(const std::string& utf8) {
    fmx::TextUniquePtr text;
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, utf8.c_str(), fmx::kEncodingUTF8, err);
    err.check("FM_Text_Assign");
    return text;
}

// The transfer's ID as a text value; none when the host cannot make values.
std::optional<fmx::DataUniquePtr> IdParameter(uint64_t transferId) {
    if (!FM_Data_Constructor1 || !FM_Data_Delete) return std::nullopt;
    fmx::DataUniquePtr parameter;
    const fmx::TextUniquePtr text = HostText(std::to_string(transferId));
    const fmx::LocaleUniquePtr locale;
    fmx::ErrorBlock err;
    FM_Data_SetAsText(*parameter, *text, *locale, fmx::kDataTypeText, err);
    err.check("FM_Data_SetAsText");
    return parameter;
}

void LogRefusal(const ScriptStart& start, fmx::errcode answer) {
    const std::shared_ptr<PluginLogger> logger = CurrentLogger();
    if (!logger) return;
    logger->WriteLine("The host did not start the script \"" + start.script.script + "\" of transfer " +
                      std::to_string(start.transferId) + " (error " + std::to_string(answer) + ")");
}

void Start(fmx::StartScriptCallback startScript, const ScriptStart& start) {
    const fmx::TextUniquePtr file = HostText(start.script.file);
    const fmx::TextUniquePtr script = HostText(start.script.script);
    const std::optional<fmx::DataUniquePtr> parameter = IdParameter(start.transferId);
    const fmx::errcode answer =
        startScript(file.get(), script.get(), fmx::kScriptResume, parameter ? parameter->get() : nullptr);
    if (answer != 0) LogRefusal(start, answer);
}

}  // namespace

void StartCompletionScripts(const fmx::CallRecord& record) {
    if (record.unsafeCalls != 0 || !record.cStartScript || !m_transfers) return;
    const fmx::StartScriptCallback startScript = record.cStartScript;
    for (const ScriptStart& start : m_transfers->takeScriptStarts()) {
        try {
            Start(startScript, start);
        } catch (...) {
            // A host that cannot make the texts cannot start this script;
            // the next one is tried all the same.
        }
    }
}
