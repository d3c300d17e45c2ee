/*
 * Parses and checks input completely before running it, except in the interactive loop, which
 * takes one line at a time. Work passes through guarded(), which turns exceptions into a message
 * and an exit status, and a batch stops at its first status other than kExitOk. A Session ties an
 * evaluator to a statement runner, and statements run in the same Session share it. With an
 * IdleLoop the work is handed to runWhileIdling() and the result printed afterwards by the calling
 * thread; parallel sessions instead each write to buffers of their own, which are printed once all
 * threads are joined.
 */
#include "commands.h"

#include "evaluator.h"
#include "output.h"
#include "statements.h"

#include "fmx/host.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

using fmx::host::toUtf8;

namespace fmhost {
namespace {

// Runs `work`, turning what it throws into a message and an exit status.
int guarded(const Streams& io, Position where, const std::function<void()>& work) {
    // SourceError is caught ahead of the general handler so that a mistake in the input gives
    // kExitUsage and is not blamed on the plug-in. Its own text is printed alone; `where` serves
    // only the other exceptions.
    try {
        work();
        return kExitOk;
    } catch (const SourceError& error) {
        io.err << error.what() << '\n';
        return kExitUsage;
    } catch (const std::exception& error) {
        io.err << where.line << ':' << where.column
               << ": the plug-in raised an exception: " << error.what() << '\n';
        return kExitPluginFault;
    }
}

// The evaluator and statement runner over what the plug-in registered, for
// the calls of one host session.
struct Session {
    explicit Session(uint64_t id = fmx::host::kDefaultSession)
        : evaluator(fmx::host::registeredFunctions(), id) {}
    // Declared before the runner, which is constructed from it; members are initialised in this
    // order.
    Evaluator evaluator;
    StatementRunner runner{evaluator, fmx::host::registeredSteps()};
};

// A script parsed and checked whole, ready to run in its session.
struct CheckedScript {
    // Held by pointer so that the session, whose runner was built on its evaluator, keeps its
    // address when a CheckedScript is moved into a vector.
    std::unique_ptr<Session> session;
    std::vector<Statement> statements;
    int status = kExitOk;
};

// Stops at the first bad line and records its status. The statements read so far stay in the
// result, but runChecked() starts from that status and so runs none of them.
CheckedScript checkScript(std::istream& script, uint64_t sessionId, const Streams& io) {
    CheckedScript checked{std::make_unique<Session>(sessionId), {}, kExitOk};
    std::string line;
    checked.status = guarded(io, {}, [&] {
        for (int number = 1; std::getline(script, line); ++number) {
            checked.statements.push_back(parseStatement(line, number));
            checked.session->runner.check(checked.statements.back());
        }
    });
    return checked;
}

// The statement's run, while `host` sends Idle when there is one; the result
// is printed from this thread.
void runStatement(Session& session, const Statement& statement, const Streams& io, IdleLoop* host) {
    // Filled by the work and read only after it has returned. It stays empty for a statement
    // without a result, and then nothing is printed.
    std::optional<fmx::host::Value> result;
    const auto run = [&] { result = session.runner.run(statement); };
    if (host) {
        host->runWhileIdling(run);
    } else {
        run();
    }
    if (result) printResult(io.out, *result, io.json);
}

// host: null for a session's own thread, which never sends a message.
int runChecked(CheckedScript& script, const Streams& io, IdleLoop* host) {
    int status = script.status;
    for (std::size_t i = 0; i < script.statements.size() && status == kExitOk; ++i) {
        const Statement& statement = script.statements[i];
        // Each statement is guarded with its own position, so an exception is reported at the
        // statement that raised it and the loop then ends.
        status = guarded(io, statement.where, [&] { runStatement(*script.session, statement, io, host); });
    }
    return status;
}

}  // namespace

int listFunctions(const Streams& io) {
    for (const auto& entry : fmx::host::registeredFunctions()) {
        io.out << entry.id << '\t' << toUtf8(entry.name) << '\t' << entry.minArgs << '\t'
               << entry.maxArgs << '\t' << toUtf8(entry.prototype) << '\t'
               << toUtf8(entry.description) << '\n';
    }
    return kExitOk;
}

int listSteps(const Streams& io) {
    for (const auto& entry : fmx::host::registeredSteps())
        io.out << entry.id << '\t' << toUtf8(entry.name) << '\t' << toUtf8(entry.definition) << '\n';
    return kExitOk;
}

int evalExpressions(const std::vector<std::string>& expressions, const Streams& io, IdleLoop& host) {
    Session session;
    std::vector<ExprPtr> parsed;
    // Everything is parsed and checked before the first evaluation, so a mistake in the second
    // expression keeps the first from calling into the plug-in.
    int status = guarded(io, {}, [&] {
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            parsed.push_back(parseWholeExpression(expressions[i], static_cast<int>(i + 1)));
            session.evaluator.check(*parsed.back());
        }
    });
    for (std::size_t i = 0; i < parsed.size() && status == kExitOk; ++i) {
        status = guarded(io, parsed[i]->where, [&] {
            std::optional<fmx::host::Value> result;
            host.runWhileIdling([&] { result = session.evaluator.evaluate(*parsed[i]); });
            printResult(io.out, *result, io.json);
        });
    }
    return status;
}

int runScript(std::istream& script, const Streams& io, IdleLoop& host) {
    CheckedScript checked = checkScript(script, fmx::host::kDefaultSession, io);
    return runChecked(checked, io, &host);
}

int runSessions(const std::vector<std::string>& files, const Streams& io, IdleLoop& host,
                const std::function<void(uint64_t)>& endSession) {
    std::vector<CheckedScript> scripts;
    // Sized once and never grown, because the Streams given to the checks and the threads hold
    // references to these elements.
    std::vector<std::ostringstream> outputs(files.size());
    std::vector<std::ostringstream> errors(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream file(files[i]);
        if (!file) {
            io.err << "fmhost: cannot read " << files[i] << '\n';
            return kExitUsage;
        }
        const Streams own{outputs[i], errors[i], io.json};
        scripts.push_back(checkScript(file, sessionOf(i), own));
        // The first script that fails its check ends the command while no thread has been started,
        // so no other script has run either.
        if (scripts.back().status != kExitOk) {
            io.err << files[i] << ':' << errors[i].str();
            return scripts.back().status;
        }
    }
    std::vector<int> statuses(files.size(), kExitOk);
    // The whole set of threads is one piece of work for the idle loop, which is why the sessions
    // themselves get a null host.
    host.runWhileIdling([&] {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The index is captured by value because the loop goes on changing it while threads
            // start. Each thread touches only its own script, buffers and status slot, so no lock
            // is needed around them.
            threads.emplace_back([&, i] {
                statuses[i] = runChecked(scripts[i], {outputs[i], errors[i], io.json}, nullptr);
            });
        }
        // All threads are joined before the vector goes, since destroying a joinable thread ends
        // the program; it also makes the buffers ready to read below.
        for (std::thread& thread : threads) thread.join();
    });
    int status = kExitOk;
    for (std::size_t i = 0; i < files.size(); ++i) {
        endSession(sessionOf(i));
        io.out << "== session " << sessionOf(i) << ": " << files[i] << '\n' << outputs[i].str();
        if (!errors[i].str().empty()) io.err << files[i] << ':' << errors[i].str();
        // The highest status wins: sessions ending in 0, 1 and 0 give 1.
        status = std::max(status, statuses[i]);
    }
    const std::vector<fmx::host::ScriptStart> starts = host.takeKept();
    if (!starts.empty()) io.out << "== script starts\n";
    for (const fmx::host::ScriptStart& start : starts) printScriptStart(io.out, start, io.json);
    return status;
}

int runRepl(std::istream& input, const Streams& io, IdleLoop& host, bool prompt) {
    Session session;
    int status = kExitOk;
    std::string line;
    // The prompt goes to the error stream, which keeps the output stream for results.
    for (int number = 1; (!prompt || io.err << "fmhost> ") && std::getline(input, line); ++number) {
        Statement statement;
        // Parsing, checking and running share one guard, so a failure at any of these stages skips
        // the rest of this line only. The session lives outside the loop and carries over from
        // line to line.
        int lineStatus = guarded(io, {number, 1}, [&] {
            statement = parseStatement(line, number);
            session.runner.check(statement);
            runStatement(session, statement, io, &host);
        });
        io.out.flush();
        // A later success does not clear an earlier failure, and a later failure replaces it: 2,
        // 0, 1, 0 ends as 1.
        if (lineStatus != kExitOk) status = lineStatus;
    }
    return status;
}

}  // namespace fmhost
