// fmhost's commands, run against a plug-in that has accepted init. Each
// answers the exit status: 0 when every statement ran (whatever the plug-in
// answered), 2 for a syntax error or an unknown name (reported on `err` as
// "LINE:COL: message"), 1 when the plug-in raised an exception. Statements
// run while `host` sends the Idle message (idle_loop.h).
#pragma once

#include "idle_loop.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace fmhost {

inline constexpr int kExitOk = 0;
inline constexpr int kExitPluginFault = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoPlugin = 3;

struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool json;
};

// ID, name, minimum, maximum, prototype, description; tab-separated.
int listFunctions(const Streams& io);
// ID, name, XML definition; tab-separated.
int listSteps(const Streams& io);
// Each argument is one expression; argument N is line N in messages.
int evalExpressions(const std::vector<std::string>& expressions, const Streams& io, IdleLoop& host);
// Checks every line before any runs, then runs them in order.
int runScript(std::istream& script, const Streams& io, IdleLoop& host);
// Script i runs in host session i + 1, all at once, each on a thread of its
// own, as a server runs its clients' scripts; every script is checked before
// any runs. Each session's output is printed after all have ended, in file
// order, under a line "== session N: FILE", each followed by endSession(N)
// (the host's SessionShutdown), from this thread; then, under a line
// "== script starts", the script starts `host` kept, if there were any.
inline uint64_t sessionOf(std::size_t index) { return index + 1; }
int runSessions(const std::vector<std::string>& files, const Streams& io, IdleLoop& host,
                const std::function<void(uint64_t)>& endSession);
// Runs each line as it comes; an error is reported and the next line read.
int runRepl(std::istream& input, const Streams& io, IdleLoop& host, bool prompt);

}  // namespace fmhost
