// FMExternCallProc: the one function the host calls, once per message.
//
// The host's frames are C: nothing thrown here may reach them. A host
// failure during init leaves nothing registered and the plug-in disabled;
// during shutdown every ID is still unregistered and every engine freed.

#include "fmx/call_record.h"
#include "fmx/handles.h"
#include "plugin/completion_scripts.h"
#include "plugin/function_table.h"
#include "plugin/globals.h"
#include "plugin/lifecycle.h"
#include "plugin/session_engines.h"
#include "plugin/string_table.h"
#include "plugin/system_log.h"
#include "storage/background_transfers.h"

#include <exception>

namespace {

constexpr int16_t kLowestVersion = 50;
constexpr int16_t kHighestVersion = 255;

std::string WhatFailed(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return "an unknown exception";
}

void UnregisterAll(int16_t extensionVersion) {
    fmx::QuadCharUniquePtr pluginId("STVN");
    UnregisterFunctionIds(*pluginId, extensionVersion);
}

void HandleInit(fmx::CallRecord& record) {
    if (record.extnVersion < kLowestVersion || record.extnVersion > kHighestVersion) {
        record.result = fmx::kInitBadVersion;
        return;
    }
    SetHostExtensionVersion(record.extnVersion);
    try {
        RegisterFunctionTable();
        PluginInit();
        record.result = fmx::kInitAccepted;
    } catch (...) {
        const std::string cause = WhatFailed(std::current_exception());
        try {
            UnregisterAll(record.extnVersion);
            PluginShutdown();
            WriteSystemLog("Not enabled: " + cause);
        } catch (...) {
            // Nothing more can be undone; the host is told not to enable us.
        }
        record.result = fmx::kInitDoNotEnable;
    }
}

void HandleShutdown(const fmx::CallRecord& record) {
    try {
        UnregisterAll(record.extnVersion);
    } catch (...) {
        // Without the plug-in ID nothing can be unregistered; the engines still go.
    }
    PluginShutdown();
}

// The buffer size is the low 32 bits of parm3, read as signed.
void HandleGetString(const fmx::CallRecord& record) {
    Do_GetString(record.parm1, static_cast<uint32_t>(record.parm2),
                 static_cast<int32_t>(static_cast<uint32_t>(record.parm3)),
                 reinterpret_cast<char16_t*>(static_cast<uintptr_t>(record.result)));
}

// The session's transfers are cancelled and forgotten; the host may give its
// ID to a new session at once.
void HandleSessionShutdown(const fmx::CallRecord& record) {
    if (m_transfers) m_transfers->endSession(record.parm2);
    if (m_objFuncs) m_objFuncs->end(record.parm2);
}

}  // namespace

fmx::CallRecord* gFMX_ExternCallPtr = nullptr;

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(fmx::CallRecord* record) {
    gFMX_ExternCallPtr = record;
    try {
        switch (record->whichCall) {
            case fmx::kMessageInit: HandleInit(*record); break;
            case fmx::kMessageShutdown: HandleShutdown(*record); break;
            case fmx::kMessageGetString: HandleGetString(*record); break;
            case fmx::kMessageSessionShutdown: HandleSessionShutdown(*record); break;
            case fmx::kMessageIdle: StartCompletionScripts(*record); break;
            default: break;
        }
    } catch (...) {
        // Each message's own handling has said what it could; the host must go on.
    }
}
