#include "plugin/function_table.h"

#include "fmx/handles.h"
#include "plugin/container_functions.h"
#include "plugin/globals.h"
#include "plugin/last_error_function.h"
#include "plugin/log_functions.h"
#include "plugin/step_definitions.h"
#include "plugin/storage_functions.h"
#include "plugin/string_table.h"
#include "plugin/transfer_functions.h"
#include "plugin/version_function.h"

namespace {

constexpr int16_t kFirstExVersion = fmx::kVersionSessions;  // registration with a description

// Type-ahead words of a function: its name with a blank before each word
// ("STVN_GetBucket" gives "STVN Get Bucket").
std::u16string TypeAheadWords(std::u16string_view name) {
    std::u16string words;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (unit == u'_') {
            words += u' ';
            continue;
        }
        const bool startsWord = i > 0 && unit >= u'A' && unit <= u'Z' && name[i - 1] >= u'a' &&
                                name[i - 1] <= u'z';
        if (startsWord) words += u' ';
        words += unit;
    }
    return words;
}

// The description as the host takes it: "words|text", the text being the
// string table's description unchanged.
void Describe(uintptr_t id, const fmx::Text& name, fmx::TextUniquePtr& description) {
    fmx::ErrorBlock err;
    const std::u16string units = TextUnits(name);
    fmx::TextUniquePtr text;
    Do_GetString(id + kDescriptionOffset, text, false);
    FM_Text_AssignUnicode(*description, (TypeAheadWords(units) + u"|").c_str(), err);
    err.check("FM_Text_AssignUnicode");
    FM_Text_AppendText(*description, *text, 0, UINT32_MAX, err);
    err.check("FM_Text_AppendText");
}

// In ascending ID order, the order of registration.
constexpr FunctionRow kFunctionTable[] = {
    MakeRow<kVersionInfo, STVN_Version>(),
    MakeRow<kGetLastErrorInfo, STVN_GetLastError>(),
    MakeRow<kUseCredentialsInfo, STVN_UseCredentials>(),
    MakeRow<kListAllBucketsInfo, STVN_ListAllBuckets>(),
    MakeRow<kGetBucketInfo, STVN_GetBucket>(),
    MakeRow<kGetBucketPropertyInfo, STVN_GetBucketProperty>(),
    MakeRow<kCreateBucketInfo, STVN_CreateBucket>(),
    MakeRow<kDeleteBucketInfo, STVN_DeleteBucket>(),
    MakeRow<kGetObjectInfo, STVN_GetObject>(),
    MakeRow<kPostObjectInfo, STVN_PostObject>(),
    MakeRow<kCopyObjectInfo, STVN_CopyObject>(),
    MakeRow<kDeleteObjectInfo, STVN_DeleteObject>(),
    MakeRow<kGetPresignedURLInfo, STVN_GetPresignedURL>(),
    MakeRow<kLogSetInfo, STVN_LogSet>(),
    MakeRow<kLogClearInfo, STVN_LogClear>(),
    MakeRow<kDebugInfo, STVN_Debug>(),
    MakeRow<kPutContainerInfo, STVN_PutContainer>(),
    MakeRow<kGetContainerInfo, STVN_GetContainer>(),
    MakeRow<kHeadObjectInfo, STVN_HeadObject>(),
    MakeRow<kGetPresignedLinkInfo, STVN_GetPresignedLink>(),
    MakeRow<kBeginUploadInfo, STVN_BeginUpload>(),
    MakeRow<kBeginDownloadInfo, STVN_BeginDownload>(),
    MakeRow<kTransferStatusInfo, STVN_TransferStatus>(),
    MakeRow<kCancelTransferInfo, STVN_CancelTransfer>(),
    MakeRow<kWaitTransferInfo, STVN_WaitTransfer>(),
    MakeRow<kListTransfersInfo, STVN_ListTransfers>(),
    MakeRow<kUploadFolderInfo, STVN_UploadFolder>(),
    MakeRow<kDownloadFolderInfo, STVN_DownloadFolder>(),
};

int16_t ExtensionVersion() { return HostExtensionVersion(); }

}  // namespace

std::span<const FunctionRow> FunctionTable() { return kFunctionTable; }

int16_t RegisterFunction(uintptr_t id, int16_t minArgs, int16_t maxArgs,
                         fmx::ExternalFunction function, bool flag) {
    fmx::QuadCharUniquePtr pluginId("STVN");
    fmx::TextUniquePtr name;
    fmx::TextUniquePtr prototype;
    fmx::TextUniquePtr description;
    Do_GetString(id, name, true);
    Do_GetString(id, prototype, false);
    const uint32_t flags = flag ? 0 : kRegistrationFlags;
    const auto functionId = static_cast<int16_t>(id);
    const int16_t version = ExtensionVersion();
    int16_t answer;
    fmx::ErrorBlock err;
    if (version < kFirstExVersion) {
        answer = FM_ExprEnv_RegisterExternalFunction(*pluginId, functionId, *name, *prototype,
                                                     minArgs, maxArgs, flags, function, err);
    } else {
        Describe(id, *name, description);
        answer = FM_ExprEnv_RegisterExternalFunctionEx(*pluginId, functionId, *name, *prototype,
                                                       *description, minArgs, maxArgs, flags,
                                                       function, err);
    }
    err.check("FM_ExprEnv_RegisterExternalFunctionEx");
    if (version >= kFirstStepVersion) {
        Describe(id, *name, description);
        fmx::TextUniquePtr definition;
        GetXMLDefinition(functionId, definition);
        fmx::ErrorBlock stepErr;
        answer = FM_ExprEnv_RegisterScriptStep(*pluginId, functionId, *name, *definition,
                                               *description, flags, function, stepErr);
        stepErr.check("FM_ExprEnv_RegisterScriptStep");
    }
    return answer;
}

void RegisterFunctionTable() {
    for (const FunctionRow& row : kFunctionTable) {
        RegisterFunction(static_cast<uintptr_t>(row.id), row.minArgs, row.maxArgs, row.function,
                         false);
    }
}

// Best effort: a refused unregistration must not keep the others from running.
void UnregisterFunctionIds(const fmx::QuadChar& pluginId, int16_t extensionVersion) {
    for (int16_t id = kFirstFunctionId; id <= kLastFunctionId; ++id) {
        fmx::ErrorBlock err;
        FM_ExprEnv_UnRegisterExternalFunction(pluginId, id, err);
    }
    if (extensionVersion < kFirstStepVersion) return;
    for (int16_t id = kFirstFunctionId; id <= kLastFunctionId; ++id) {
        fmx::ErrorBlock err;
        FM_ExprEnv_UnRegisterScriptStep(pluginId, id, err);
    }
}
