// The statements of fmhost's scripts, one per line:
//   an expression                          its result is printed
//   Set Variable [ $name ; Value: EXPR ]   prints nothing
//   NAME [ Results: $var ; Label: EXPR ; ... ]
//                                          a script step call; its result is
//                                          printed and, with Results, kept
//   Insert File [ $var ; PATH ]            the file as a container in $var
//   Insert File [ Reference ; $var ; PATH ]   only a reference to it
//   Insert File [ Compressed ; $var ; PATH ]  its bytes compressed (ZLIB)
//   Export Field Contents [ $var ; PATH ]  the file of the container in $var
//                                          written out; both print nothing
//   blank lines and lines starting with #  nothing
// PATH is an expression: a FileMaker path ("filelinux:/...", "file:...") by
// the host's rules, any other text as a path of this system.
// parseStatement() checks the syntax only; StatementRunner::check() then
// checks names against what the plug-in registered, before run() calls it.
#pragma once

#include "evaluator.h"
#include "expr_parser.h"
#include "step_definition.h"

#include "fmx/host.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fmhost {

struct StepArgument {
    std::string label;
    Position labelAt;
    ExprPtr value;
};

struct Statement {
    enum class Kind { Nothing, Expression, SetVariable, StepCall, InsertFile, ExportField };
    Kind kind = Kind::Nothing;
    Position where;
    ExprPtr value;         // the expression, the variable's value, or the file's path
    std::string name;      // the variable (with "$") or the step
    std::vector<StepArgument> arguments;
    fmx::host::InsertMode insertMode = fmx::host::InsertMode::Embedded;
};

Statement parseStatement(std::string_view line, int lineNumber);

class StatementRunner {
public:
    StatementRunner(Evaluator& evaluator, std::vector<fmx::host::Registration> steps);

    // Throws SourceError for an unknown function, step or step parameter.
    void check(const Statement& statement) const;
    // The value to print, if the statement prints one.
    std::optional<fmx::host::Value> run(const Statement& statement);

private:
    struct ResolvedStep {
        const fmx::host::Registration* step;
        std::vector<StepParameter> parameters;
    };
    ResolvedStep resolve(const Statement& statement) const;
    fmx::host::Value runStep(const Statement& statement);
    // The path the statement's expression names, on this system.
    std::string localPath(const Statement& statement);
    void insertFile(const Statement& statement);
    void exportField(const Statement& statement);

    Evaluator& m_evaluator;
    std::vector<fmx::host::Registration> m_steps;
};

}  // namespace fmhost
