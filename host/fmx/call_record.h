// The call record the host passes to a plug-in's entry point.
//
// The host loads a plug-in module with dlopen, finds the exported entry point
// FMExternCallProc and the exported global gFMX_ExternCallPtr, and calls the
// entry point with one record per message. The plug-in answers through the
// record's result field. The layout is the host's own: packed, 74 bytes, the
// offsets checked below. instanceID is not defined on Linux, so nothing may
// rely on it there.
#pragma once

#include "fmx/fmx.h"

#include <cstddef>
#include <cstdint>

namespace fmx {

// Messages (whichCall) and what their parameters carry.
inline constexpr uint8_t kMessageInit = 0;             // parm1 application type, parm2 version text
inline constexpr uint8_t kMessageIdle = 1;             // parm1 idle level, parm2 session ID
inline constexpr uint8_t kMessageShutdown = 4;
inline constexpr uint8_t kMessageAppPreferences = 5;
inline constexpr uint8_t kMessageGetString = 7;        // parm1 ID, parm2 language, parm3 size
inline constexpr uint8_t kMessageSessionShutdown = 8;  // parm2 the session that ended
inline constexpr uint8_t kMessageFileShutdown = 9;     // parm2 session, parm3 file
inline constexpr uint8_t kMessageSchemaChange = 10;

// Application types of the init message (parm1).
inline constexpr uint8_t kAppDeveloper = 0;
inline constexpr uint8_t kAppPro = 1;
inline constexpr uint8_t kAppServerScripting = 7;

// String IDs the host asks for with the get-string message.
inline constexpr uint8_t kStringPluginName = 128;
inline constexpr uint8_t kStringPreferencesText = 129;
inline constexpr uint8_t kStringPluginOptions = 131;
inline constexpr uint8_t kStringHelpUrl = 132;

// Interface versions (extnVersion) the host may announce at init.
inline constexpr int16_t kVersionSessions = 56;     // RegisterExternalFunctionEx, session IDs
inline constexpr int16_t kVersionScriptSteps = 57;  // script steps, GetBytesEx
inline constexpr int16_t kVersionPathConversion = 62;
inline constexpr int16_t kCurrentExtensionVersion = 62;

// Answers to the init message: the interface version the plug-in was built
// for accepts; the other two refuse.
inline constexpr uint64_t kInitAccepted = 65;
inline constexpr uint64_t kInitBadVersion = static_cast<uint64_t>(-1);
inline constexpr uint64_t kInitDoNotEnable = static_cast<uint64_t>(-2);

// Script control of the start-script callback.
inline constexpr uint8_t kScriptHalt = 0;
inline constexpr uint8_t kScriptExit = 1;
inline constexpr uint8_t kScriptResume = 2;
inline constexpr uint8_t kScriptPause = 3;

using StartScriptCallback = int16_t (*)(const Text* file, const Text* script, uint8_t control,
                                        const Data* parameter);
using CurrentEnvCallback = int16_t (*)(ExprEnv* env);

#pragma pack(push, 1)
struct CallRecord {
    int16_t extnVersion = kCurrentExtensionVersion;
    int32_t unusedID = -1;
    uint64_t entryPoint = 0;  // the address of FMExternCallProc
    uint8_t unusedFlag = 0;
    uint8_t whichCall = 0;
    char unsafeCalls = 0;     // non-zero off the host's main thread
    uint8_t parm1 = 0;
    uint64_t parm2 = 0;
    uint64_t parm3 = 0;
    uint64_t instanceID = 0;
    uint64_t result = 0;      // init: the answer; get string: the buffer's address
    uint64_t unused = 0;
    StartScriptCallback cStartScript = nullptr;
    CurrentEnvCallback cCurrentEnv = nullptr;
};
#pragma pack(pop)

static_assert(offsetof(CallRecord, extnVersion) == 0);
static_assert(offsetof(CallRecord, unusedID) == 2);
static_assert(offsetof(CallRecord, entryPoint) == 6);
static_assert(offsetof(CallRecord, unusedFlag) == 14);
static_assert(offsetof(CallRecord, whichCall) == 15);
static_assert(offsetof(CallRecord, unsafeCalls) == 16);
static_assert(offsetof(CallRecord, parm1) == 17);
static_assert(offsetof(CallRecord, parm2) == 18);
static_assert(offsetof(CallRecord, parm3) == 26);
static_assert(offsetof(CallRecord, instanceID) == 34);
static_assert(offsetof(CallRecord, result) == 42);
static_assert(offsetof(CallRecord, unused) == 50);
static_assert(offsetof(CallRecord, cStartScript) == 58);
static_assert(offsetof(CallRecord, cCurrentEnv) == 66);
static_assert(sizeof(CallRecord) == 74);

using EntryPoint = void (*)(CallRecord* record);

inline constexpr const char* kEntryPointSymbol = "FMExternCallProc";
inline constexpr const char* kCallRecordSymbol = "gFMX_ExternCallPtr";

}  // namespace fmx
