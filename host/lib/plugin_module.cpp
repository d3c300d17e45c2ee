// Loading a plug-in module and sending it messages the way the host does.
#include "fmx/host.h"

#include "script_starts.h"

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>

namespace fmx::host {

namespace {

// What the host's get-string buffer is filled with before the call, so that
// units the plug-in never wrote can be told apart from ones it did.
constexpr char16_t kSentinel = 0xFFFF;
// Units past the announced size, to see a plug-in that writes beyond it.
constexpr std::size_t kGuardUnits = 16;

// What the init message tells the plug-in about the application.
constexpr char16_t kApplicationVersion[] = u"ProAdvanced 19.3.1";

std::string dlerrorText() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string& error) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = "cannot load the plug-in " + path + ": " + dlerrorText();
        return nullptr;
    }
    void* entry = dlsym(handle, kEntryPointSymbol);
    void* record = dlsym(handle, kCallRecordSymbol);
    if (!entry || !record) {
        error = "the plug-in " + path + " does not export " +
                (entry ? kCallRecordSymbol : kEntryPointSymbol);
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<PluginModule>(new PluginModule(
        handle, reinterpret_cast<EntryPoint>(entry), static_cast<CallRecord**>(record)));
}

PluginModule::PluginModule(void* handle, EntryPoint entry, CallRecord** recordPtr)
    : m_handle(handle), m_entry(entry), m_recordPtr(recordPtr) {}

PluginModule::~PluginModule() { dlclose(m_handle); }

CallRecord PluginModule::send(const Message& message, int16_t extensionVersion) {
    // The record outlives the call: a plug-in may keep its address. The
    // instance field is left 0, as nothing defines it on Linux.
    m_record = CallRecord{};
    m_record.extnVersion = extensionVersion;
    m_record.entryPoint = reinterpret_cast<uint64_t>(m_entry);
    m_record.whichCall = message.whichCall;
    m_record.parm1 = message.parm1;
    m_record.parm2 = message.parm2;
    m_record.parm3 = message.parm3;
    m_record.result = message.result;
    m_record.unsafeCalls = message.unsafeCalls;
    m_record.cStartScript = &detail::startScript;
    const detail::MessageOnThisThread delivering(message.whichCall);
    m_entry(&m_record);
    return m_record;
}

uint64_t PluginModule::init(int16_t extensionVersion) {
    return send({kMessageInit, kAppServerScripting, reinterpret_cast<uint64_t>(kApplicationVersion)},
                extensionVersion)
        .result;
}

void PluginModule::shutdown(int16_t extensionVersion) {
    send({.whichCall = kMessageShutdown}, extensionVersion);
}

void PluginModule::sessionShutdown(uint64_t sessionId, int16_t extensionVersion) {
    send({.whichCall = kMessageSessionShutdown, .parm2 = sessionId}, extensionVersion);
}

void PluginModule::idle(uint8_t level, uint64_t sessionId, int16_t extensionVersion, bool offMainThread) {
    send({.whichCall = kMessageIdle, .parm1 = level, .parm2 = sessionId, .unsafeCalls = offMainThread ? '\1' : '\0'},
         extensionVersion);
}

std::u16string PluginModule::getString(uint8_t id, uint32_t bufferSize, int16_t extensionVersion,
                                       bool* touched) {
    std::u16string buffer(bufferSize + kGuardUnits, kSentinel);
    send({kMessageGetString, id, 0, bufferSize, reinterpret_cast<uint64_t>(buffer.data())},
         extensionVersion);
    auto isSentinel = [](char16_t unit) { return unit == kSentinel; };
    m_getStringOverran = !std::all_of(buffer.begin() + bufferSize, buffer.end(), isSentinel);
    bool wasTouched = !std::all_of(buffer.begin(), buffer.end(), isSentinel);
    if (touched) *touched = wasTouched;
    if (!wasTouched) return {};
    std::u16string written = buffer.substr(0, bufferSize);
    return written.substr(0, written.find(u'\0'));
}

CallOutcome PluginModule::call(int16_t id, const std::vector<Value>& parameters,
                               uint64_t sessionId) {
    for (const Registration& entry : registeredFunctions()) {
        if (entry.id == id) return callRegistered(entry, parameters, sessionId);
    }
    throw std::out_of_range("no function is registered under ID " + std::to_string(id));
}

CallRecord* PluginModule::exportedRecord() const { return *m_recordPtr; }

}  // namespace fmx::host
