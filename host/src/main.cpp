// fmhost: loads a plug-in module the way the host does and runs
// calculations and script steps against it, all in one run, so that state
// carries from one call to the next.
#include "commands.h"
#include "options.h"

#include "fmx/host.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>

namespace {

// Position 9 of the options string (ID 131) asks for the Idle message.
bool wantsIdle(fmx::host::PluginModule& module, int16_t extensionVersion) {
    constexpr std::size_t kIdleFlag = 8;
    const std::u16string flags = module.getString(fmx::kStringPluginOptions, 1024, extensionVersion);
    return flags.size() > kIdleFlag && flags[kIdleFlag] == u'Y';
}

int runCommand(const fmhost::Options& options, fmx::host::PluginModule& module) {
    fmhost::Streams io{std::cout, std::cerr, options.json};
    std::function<void()> sendIdle;
    if (wantsIdle(module, options.extensionVersion)) {
        sendIdle = [&] { module.idle(0, fmx::host::kDefaultSession, options.extensionVersion); };
    }
    fmhost::IdleLoop host(sendIdle, options.sessions ? nullptr : &std::cout, options.json);
    if (options.sessions) {
        return fmhost::runSessions(options.arguments, io, host, [&](uint64_t session) {
            module.sessionShutdown(session, options.extensionVersion);
        });
    }
    if (options.command == "functions") return fmhost::listFunctions(io);
    if (options.command == "steps") return fmhost::listSteps(io);
    if (options.command == "eval") return fmhost::evalExpressions(options.arguments, io, host);
    if (options.command == "repl") return fmhost::runRepl(std::cin, io, host, isatty(STDIN_FILENO));
    const std::string& file = options.arguments.front();
    if (file == "-") return fmhost::runScript(std::cin, io, host);
    std::ifstream script(file);
    if (!script) {
        std::cerr << "fmhost: cannot read " << file << '\n';
        return fmhost::kExitUsage;
    }
    return fmhost::runScript(script, io, host);
}

// Init, the command, shutdown: the order the host keeps.
int runWithPlugin(const fmhost::Options& options) {
    fmx::host::setTemporaryRoot(options.temporaryFolder);
    fmx::host::setDocumentsFolder(options.documentsFolder);
    std::string error;
    auto module = fmx::host::PluginModule::load(options.plugin, error);
    if (!module) {
        std::cerr << "fmhost: " << error << '\n';
        return fmhost::kExitNoPlugin;
    }
    uint64_t answer = module->init(options.extensionVersion);
    if (answer != fmx::kInitAccepted) {
        std::cerr << "fmhost: the plug-in refused init at extension version "
                  << options.extensionVersion << " (answer " << static_cast<int64_t>(answer) << ")\n";
        return fmhost::kExitNoPlugin;
    }
    int status = runCommand(options, *module);
    module->shutdown(options.extensionVersion);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto options = fmhost::parseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "fmhost: " << error << '\n' << fmhost::kUsage;
        return fmhost::kExitUsage;
    }
    try {
        return runWithPlugin(*options);
    } catch (const std::exception& fault) {
        std::cerr << "fmhost: the plug-in raised an exception: " << fault.what() << '\n';
        return fmhost::kExitPluginFault;
    }
}
