// The built plug-in, loaded in this test process as the host loads it.
//
// StoragePlugin::instance() loads the module once per test binary, with HOME
// pointed at a temporary folder first (the log file lives under HOME), and
// sends the init message. call() runs a registered function by its name, as
// a calculation would, in the host session given (0, the desktop's one
// session, when none is); restart() sends shutdown and init again, which
// gives a fresh engine (no credentials, empty listing cache, cleared
// record). lastError() reads STVN_GetLastError back as its three fields.
// idle() and endSession() send the host's Idle and SessionShutdown messages
// (an Idle marked as sent off the host's main thread when asked).
#pragma once

#include "fmx/host.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace storage_test {

using fmx::host::Value;

struct LastError {
    std::string message;
    std::string code;
    std::string source;
    bool operator==(const LastError&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LastError& error);

class StoragePlugin {
public:
    static StoragePlugin& instance();

    // Answers the function's result text; fails the test when no function
    // of that name is registered.
    std::string call(const std::string& name, const std::vector<Value>& parameters = {},
                     uint64_t session = fmx::host::kDefaultSession);
    // The whole answer: what the function returned, its text or container.
    fmx::host::CallOutcome outcome(const std::string& name, const std::vector<Value>& parameters = {},
                                   uint64_t session = fmx::host::kDefaultSession);
    void restart();
    LastError lastError(uint64_t session = fmx::host::kDefaultSession);
    void idle(bool offMainThread = false);
    void endSession(uint64_t session);
    const std::filesystem::path& home() const { return m_home; }

private:
    StoragePlugin();
    ~StoragePlugin();  // shutdown before unload, as the host does: the engine is freed
    std::unique_ptr<fmx::host::PluginModule> m_module;
    std::filesystem::path m_home;
};

// Shorthands for the parameter lists of the tests.
inline Value text(const std::string& utf8) { return fmx::host::toUtf16(utf8); }
inline Value number(double value) { return value; }

}  // namespace storage_test
