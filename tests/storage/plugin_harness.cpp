#include "plugin_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

namespace storage_test {

namespace {

constexpr int16_t kExtensionVersion = 62;

LastError parseRecord(const std::string& record) {
    LastError error;
    const size_t codeAt = record.find("\nCODE: ");
    const size_t sourceAt = record.find("\nSOURCE: ");
    if (record.rfind("MESSAGE: ", 0) != 0 || codeAt == std::string::npos ||
        sourceAt == std::string::npos) {
        ADD_FAILURE() << "not an error record: " << record;
        return error;
    }
    error.message = record.substr(9, codeAt - 9);
    error.code = record.substr(codeAt + 7, sourceAt - codeAt - 7);
    error.source = record.substr(sourceAt + 9);
    return error;
}

std::filesystem::path makeHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stv-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a home folder");
    return pattern;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LastError& error) {
    return out << "{" << error.message << " | " << error.code << " | " << error.source << "}";
}

StoragePlugin& StoragePlugin::instance() {
    static StoragePlugin plugin;
    return plugin;
}

StoragePlugin::StoragePlugin() : m_home(makeHome()) {
    setenv("HOME", m_home.c_str(), 1);
    std::string error;
    m_module = fmx::host::PluginModule::load(STV_PLUGIN_PATH, error);
    if (!m_module) throw std::runtime_error("cannot load the plug-in: " + error);
    m_module->init(kExtensionVersion);
}

StoragePlugin::~StoragePlugin() { m_module->shutdown(kExtensionVersion); }

std::string StoragePlugin::call(const std::string& name, const std::vector<Value>& parameters, uint64_t session) {
    return outcome(name, parameters, session).text;
}

fmx::host::CallOutcome StoragePlugin::outcome(const std::string& name, const std::vector<Value>& parameters,
                                               uint64_t session) {
    for (const fmx::host::Registration& function : fmx::host::registeredFunctions()) {
        if (fmx::host::toUtf8(function.name) == name) return m_module->call(function.id, parameters, session);
    }
    ADD_FAILURE() << name << " is not registered";
    return {};
}

void StoragePlugin::restart() {
    m_module->shutdown(kExtensionVersion);
    m_module->init(kExtensionVersion);
}

LastError StoragePlugin::lastError(uint64_t session) { return parseRecord(call("STVN_GetLastError", {}, session)); }

void StoragePlugin::idle(bool offMainThread) {
    m_module->idle(0, fmx::host::kDefaultSession, kExtensionVersion, offMainThread);
}

void StoragePlugin::endSession(uint64_t session) { m_module->sessionShutdown(session, kExtensionVersion); }

}  // namespace storage_test
