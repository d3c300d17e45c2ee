#include "commands.h"

#include "evaluator.h"
#include "output.h"
#include "statements.h"

#include "fmx/host.h"

#include <functional>

using fmx::host::toUtf8;

namespace fmhost {
namespace {

// Runs `work`, turning what it throws into a message and an exit status.
int guarded(const Streams& io, Position where, const std::function<void()>& work) {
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

// The evaluator and statement runner over what the plug-in registered.
struct Session {
    Evaluator evaluator{fmx::host::registeredFunctions()};
    StatementRunner runner{evaluator, fmx::host::registeredSteps()};
};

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

int evalExpressions(const std::vector<std::string>& expressions, const Streams& io) {
    Session session;
    std::vector<ExprPtr> parsed;
    int status = guarded(io, {}, [&] {
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            parsed.push_back(parseWholeExpression(expressions[i], static_cast<int>(i + 1)));
            session.evaluator.check(*parsed.back());
        }
    });
    for (std::size_t i = 0; i < parsed.size() && status == kExitOk; ++i) {
        status = guarded(io, parsed[i]->where, [&] {
            printResult(io.out, session.evaluator.evaluate(*parsed[i]), io.json);
        });
    }
    return status;
}

int runScript(std::istream& script, const Streams& io) {
    Session session;
    std::vector<Statement> statements;
    std::string line;
    int status = guarded(io, {}, [&] {
        for (int number = 1; std::getline(script, line); ++number) {
            statements.push_back(parseStatement(line, number));
            session.runner.check(statements.back());
        }
    });
    for (std::size_t i = 0; i < statements.size() && status == kExitOk; ++i) {
        status = guarded(io, statements[i].where, [&] {
            if (auto result = session.runner.run(statements[i])) printResult(io.out, *result, io.json);
        });
    }
    return status;
}

int runRepl(std::istream& input, const Streams& io, bool prompt) {
    Session session;
    int status = kExitOk;
    std::string line;
    for (int number = 1; (!prompt || io.err << "fmhost> ") && std::getline(input, line); ++number) {
        Statement statement;
        int lineStatus = guarded(io, {number, 1}, [&] {
            statement = parseStatement(line, number);
            session.runner.check(statement);
            if (auto result = session.runner.run(statement)) printResult(io.out, *result, io.json);
        });
        io.out.flush();
        if (lineStatus != kExitOk) status = lineStatus;
    }
    return status;
}

}  // namespace fmhost
