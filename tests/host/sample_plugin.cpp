// A small plug-in module for the host-layer tests.
//
// It registers one function and one script step, both "Sample_Echo" under
// ID 1, which answer "COUNT:P0|P1|..." with each parameter read as text, so
// a test sees exactly what the host passed; a first parameter "raise" makes
// it let std::bad_alloc out, as a plug-in that met an unhandled host failure
// would. "Sample_Copy" (ID 2, a function and a step) answers a copy of the
// container it is given, made stream by stream in pieces of 1000 bytes.
// "Sample_QueueScript" (ID 3, a function) takes a script name, a file name
// and a parameter, queues them and answers "queued"; at the next Idle
// message it asks the host to start each queued script (control 2), with
// the parameter as a text value, or none when it is empty; a fourth
// parameter "now" asks at once, from the function's own call, which the
// host refuses. It refuses init below extension version 50, and answers the
// get-string message for string ID 1 with "Sample Plug-in" when it fits;
// for ID 2 it writes the same text whatever the buffer's size, as a faulty
// plug-in would; for ID 131 its options, "SMPL1nnYYnn" (Idle wanted). Built without the exported record (SAMPLE_WITHOUT_RECORD)
// it shows the host's refusal of a module that lacks it.
#include "fmx/call_record.h"
#include "fmx/handles.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define SAMPLE_EXPORT __attribute__((visibility("default")))

extern "C" {
#ifndef SAMPLE_WITHOUT_RECORD
SAMPLE_EXPORT fmx::CallRecord* gFMX_ExternCallPtr = nullptr;
#endif
SAMPLE_EXPORT void FMExternCallProc(fmx::CallRecord* record);
}

namespace {

constexpr int16_t kEchoId = 1;
constexpr char16_t kPluginName[] = u"Sample Plug-in";
constexpr const char* kEchoDefinition =
    "<pluginstep><parameter type=\"target\" label=\"Results\" showinline=\"true\"/>"
    "<parameter type=\"list\" showinline=\"true\" label=\"Mode\" default=\"2\" ID=\"0\">"
    "<value ID=\"0\">Please Select</value><value ID=\"1\">Short</value>"
    "<value ID=\"2\">Long</value></parameter>"
    "<parameter type=\"bool\" showinline=\"true\" label=\"Flag\" default=\"true\" ID=\"1\"/>"
    "<parameter type=\"calc\" showinline=\"true\" label=\"Label\" datatype=\"Text\" ID=\"2\"/>"
    "<parameter type=\"calc\" showinline=\"true\" label=\"Index\" datatype=\"Number\" ID=\"3\"/>"
    "</pluginstep>";

std::u16string textAt(const fmx::DataVect& parameters, uint32_t index) {
    fmx::ErrorBlock err;
    const fmx::Text& text = FM_DataVect_AtAsText(parameters, index, err);
    err.check("FM_DataVect_AtAsText");
    uint32_t size = FM_Text_GetSize(text, err);
    err.check("FM_Text_GetSize");
    std::u16string units(size, u'\0');
    FM_Text_GetUnicode(text, units.data(), 0, size, err);
    err.check("FM_Text_GetUnicode");
    return units;
}

int16_t echo(int16_t, const fmx::ExprEnv&, const fmx::DataVect& parameters, fmx::Data& result) {
    fmx::ErrorBlock err;
    uint32_t count = FM_DataVect_Size(parameters, err);
    err.check("FM_DataVect_Size");
    if (count > 0 && textAt(parameters, 0) == u"raise") throw std::bad_alloc();
    std::u16string answer;
    for (char c : std::to_string(count) + ":") answer.push_back(static_cast<char16_t>(c));
    for (uint32_t i = 0; i < count; ++i) answer += (i ? u"|" : u"") + textAt(parameters, i);
    fmx::TextUniquePtr text;
    FM_Text_AssignUnicode(*text, answer.c_str(), err);
    err.check("FM_Text_AssignUnicode");
    fmx::LocaleUniquePtr locale;
    FM_Data_SetAsText(result, *text, *locale, fmx::kDataTypeText, err);
    err.check("FM_Data_SetAsText");
    return 0;
}

constexpr int16_t kCopyId = 2;
constexpr const char* kCopyDefinition =
    "<pluginstep><parameter type=\"target\" label=\"Results\" showinline=\"true\"/>"
    "<parameter type=\"calc\" showinline=\"true\" label=\"Container\" datatype=\"Text\" ID=\"0\"/>"
    "</pluginstep>";
constexpr uint32_t kCopyPiece = 1000;

void copyStream(const fmx::BinaryData& source, int32_t index, fmx::BinaryData& copy) {
    fmx::ErrorBlock err;
    fmx::QuadCharUniquePtr type("    ");
    FM_BinaryData_GetType(source, index, *type, err);
    uint32_t size = FM_BinaryData_GetSize(source, index, err);
    uint32_t context = 0;
    FM_BinaryData_AddBegin(copy, *type, &context, err);
    char piece[kCopyPiece];
    for (uint32_t at = 0; at < size; at += kCopyPiece) {
        uint32_t amount = std::min(kCopyPiece, size - at);
        if (FM_BinaryData_GetData(source, index, at, amount, piece, err) != 0 ||
            FM_BinaryData_AddAppend(copy, context, amount, piece, err) != 0)
            throw std::bad_alloc();
    }
    FM_BinaryData_AddFinish(copy, context, err);
    err.check("copying a stream");
}

int16_t copy(int16_t, const fmx::ExprEnv&, const fmx::DataVect& parameters, fmx::Data& result) {
    fmx::ErrorBlock err;
    const fmx::BinaryData& source = FM_DataVect_AtAsBinaryData(parameters, 0, err);
    err.check("FM_DataVect_AtAsBinaryData");
    fmx::BinaryDataUniquePtr copied;
    int32_t count = FM_BinaryData_GetCount(source, err);
    for (int32_t i = 0; i < count; ++i) copyStream(source, i, *copied);
    FM_Data_SetBinaryData(result, *copied, true, err);
    err.check("FM_Data_SetBinaryData");
    return 0;
}

constexpr int16_t kQueueScriptId = 3;

struct QueuedScript {
    std::u16string script;
    std::u16string file;
    std::u16string parameter;
};

// Written by the function's calls, read by the Idle message, on other threads.
std::mutex g_queueLock;
std::vector<QueuedScript> g_queue;
fmx::StartScriptCallback g_startScript = nullptr;  // set at init, before any call

void startScript(const QueuedScript& queued) {
    fmx::ErrorBlock err;
    fmx::TextUniquePtr file, script;
    FM_Text_AssignUnicode(*file, queued.file.c_str(), err);
    FM_Text_AssignUnicode(*script, queued.script.c_str(), err);
    fmx::DataUniquePtr parameter;
    fmx::TextUniquePtr parameterText;
    FM_Text_AssignUnicode(*parameterText, queued.parameter.c_str(), err);
    fmx::LocaleUniquePtr locale;
    FM_Data_SetAsText(*parameter, *parameterText, *locale, fmx::kDataTypeText, err);
    err.check("building a script start");
    g_startScript(file.get(), script.get(), fmx::kScriptResume, queued.parameter.empty() ? nullptr : parameter.get());
}

int16_t queueScript(int16_t, const fmx::ExprEnv&, const fmx::DataVect& parameters, fmx::Data& result) {
    QueuedScript queued{textAt(parameters, 0), textAt(parameters, 1), textAt(parameters, 2)};
    fmx::ErrorBlock err;
    if (FM_DataVect_Size(parameters, err) > 3 && textAt(parameters, 3) == u"now") {
        startScript(queued);
    } else {
        std::lock_guard guard(g_queueLock);
        g_queue.push_back(std::move(queued));
    }
    fmx::TextUniquePtr text;
    FM_Text_AssignUnicode(*text, u"queued", err);
    fmx::LocaleUniquePtr locale;
    FM_Data_SetAsText(result, *text, *locale, fmx::kDataTypeText, err);
    err.check("answering");
    return 0;
}

void startQueuedScripts() {
    std::vector<QueuedScript> queued;
    {
        std::lock_guard guard(g_queueLock);
        queued.swap(g_queue);
    }
    for (const QueuedScript& each : queued) startScript(each);
}

void assign(fmx::TextUniquePtr& text, const char* bytes) {
    fmx::ErrorBlock err;
    FM_Text_Assign(*text, bytes, fmx::kEncodingUTF8, err);
    err.check("FM_Text_Assign");
}

void registerEcho() {
    fmx::QuadCharUniquePtr id("SMPL");
    fmx::TextUniquePtr name, prototype, description, definition;
    assign(name, "Sample_Echo");
    assign(prototype, "Sample_Echo( values... )");
    assign(description, "Answers its parameters.");
    assign(definition, kEchoDefinition);
    fmx::ErrorBlock err;
    FM_ExprEnv_RegisterExternalFunctionEx(*id, kEchoId, *name, *prototype, *description, 0, -1, 0,
                                          echo, err);
    err.check("FM_ExprEnv_RegisterExternalFunctionEx");
    FM_ExprEnv_RegisterScriptStep(*id, kEchoId, *name, *definition, *description, 0, echo, err);
    err.check("FM_ExprEnv_RegisterScriptStep");
    assign(name, "Sample_Copy");
    assign(prototype, "Sample_Copy( container )");
    assign(description, "Answers a copy of the container.");
    assign(definition, kCopyDefinition);
    FM_ExprEnv_RegisterExternalFunctionEx(*id, kCopyId, *name, *prototype, *description, 1, 1, 0, copy, err);
    err.check("FM_ExprEnv_RegisterExternalFunctionEx");
    FM_ExprEnv_RegisterScriptStep(*id, kCopyId, *name, *definition, *description, 0, copy, err);
    err.check("FM_ExprEnv_RegisterScriptStep");
    assign(name, "Sample_QueueScript");
    assign(prototype, "Sample_QueueScript( script ; file ; parameter { ; when } )");
    assign(description, "Starts a script at the next Idle.");
    FM_ExprEnv_RegisterExternalFunctionEx(*id, kQueueScriptId, *name, *prototype, *description, 3, 4, 0,
                                          queueScript, err);
    err.check("FM_ExprEnv_RegisterExternalFunctionEx");
}

void unregisterEcho() {
    fmx::QuadCharUniquePtr id("SMPL");
    fmx::ErrorBlock err;
    FM_ExprEnv_UnRegisterExternalFunction(*id, kEchoId, err);
    err.check("FM_ExprEnv_UnRegisterExternalFunction");
    FM_ExprEnv_UnRegisterScriptStep(*id, kEchoId, err);
    err.check("FM_ExprEnv_UnRegisterScriptStep");
    FM_ExprEnv_UnRegisterExternalFunction(*id, kCopyId, err);
    err.check("FM_ExprEnv_UnRegisterExternalFunction");
    FM_ExprEnv_UnRegisterScriptStep(*id, kCopyId, err);
    err.check("FM_ExprEnv_UnRegisterScriptStep");
    FM_ExprEnv_UnRegisterExternalFunction(*id, kQueueScriptId, err);
    err.check("FM_ExprEnv_UnRegisterExternalFunction");
}

void getString(const fmx::CallRecord& record) {
    auto* buffer = reinterpret_cast<char16_t*>(record.result);
    auto size = static_cast<std::size_t>(record.parm3);
    constexpr char16_t kOptions[] = u"SMPL1nnYYnn";
    if (record.parm1 == fmx::kStringPluginOptions && buffer && size > std::size(kOptions)) {
        std::memcpy(buffer, kOptions, sizeof kOptions);
        return;
    }
    std::size_t length = std::char_traits<char16_t>::length(kPluginName);
    bool fits = length + 1 <= size || record.parm1 == 2;
    if ((record.parm1 != 1 && record.parm1 != 2) || !buffer || !fits) return;
    std::memcpy(buffer, kPluginName, (length + 1) * sizeof(char16_t));
}

}  // namespace

void FMExternCallProc(fmx::CallRecord* record) {
#ifndef SAMPLE_WITHOUT_RECORD
    gFMX_ExternCallPtr = record;
#endif
    switch (record->whichCall) {
        case fmx::kMessageInit:
            if (record->extnVersion < 50) {
                record->result = UINT64_MAX;
                return;
            }
            registerEcho();
            g_startScript = record->cStartScript;
            record->result = fmx::kInitAccepted;
            return;
        case fmx::kMessageIdle:
            startQueuedScripts();
            return;
        case fmx::kMessageShutdown:
            unregisterEcho();
            return;
        case fmx::kMessageGetString:
            getString(*record);
            return;
        default:
            return;
    }
}
