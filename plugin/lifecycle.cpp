#include "plugin/lifecycle.h"

#include "logging/plugin_logger.h"
#include "plugin/globals.h"
#include "plugin/session_engines.h"
#include "plugin/system_log.h"
#include "storage/background_transfers.h"

#include <atomic>
#include <mutex>

SessionEngines* m_objFuncs = nullptr;
BackgroundTransfers* m_transfers = nullptr;

namespace {

std::atomic<int16_t> g_hostExtensionVersion{0};
std::mutex g_loggerLock;
std::shared_ptr<PluginLogger> g_logger;

}  // namespace

int16_t HostExtensionVersion() { return g_hostExtensionVersion.load(); }
void SetHostExtensionVersion(int16_t version) { g_hostExtensionVersion = version; }

std::shared_ptr<PluginLogger> CurrentLogger() {
    std::lock_guard guard(g_loggerLock);
    return g_logger;
}

void SwitchLogging(bool on, const std::function<std::shared_ptr<PluginLogger>()>& make) {
    std::shared_ptr<PluginLogger> dropped;
    std::lock_guard guard(g_loggerLock);
    if (on && !g_logger) g_logger = make();
    if (!on) dropped = std::move(g_logger);
}

void PluginInit() {
    WriteSystemLog("About to init SvFuncs");
    m_objFuncs = new SessionEngines();
    m_transfers = new BackgroundTransfers();
    WriteSystemLog("Got to this point!");
    SwitchLogging(false);
}

void PluginShutdown() {
    // Running transfers are cancelled and waited for before anything they
    // use (connections, the log) can go.
    delete m_transfers;
    m_transfers = nullptr;
    delete m_objFuncs;
    m_objFuncs = nullptr;
    SwitchLogging(false);
}
