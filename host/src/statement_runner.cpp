#include "statements.h"

#include "step_call.h"

#include <set>

using fmx::host::Value;

namespace fmhost {

StatementRunner::StatementRunner(Evaluator& evaluator, std::vector<fmx::host::Registration> steps)
    : m_evaluator(evaluator), m_steps(std::move(steps)) {}

StatementRunner::ResolvedStep StatementRunner::resolve(const Statement& statement) const {
    for (const auto& step : m_steps) {
        if (foldCase(fmx::host::toUtf8(step.name)) != foldCase(statement.name)) continue;
        auto parameters = parseStepDefinition(fmx::host::toUtf8(step.definition));
        if (!parameters)
            throw SourceError(statement.where, "the step " + statement.name + " has no readable definition");
        return ResolvedStep{&step, std::move(*parameters)};
    }
    throw SourceError(statement.where, "unknown script step " + statement.name);
}

namespace {

const StepParameter* parameterNamed(const std::vector<StepParameter>& parameters,
                                    const std::string& label) {
    for (const auto& parameter : parameters) {
        if (foldCase(parameter.label) == foldCase(label)) return &parameter;
    }
    return nullptr;
}

const StepArgument* argumentFor(const Statement& statement, const StepParameter& parameter) {
    for (const auto& argument : statement.arguments) {
        if (foldCase(argument.label) == foldCase(parameter.label)) return &argument;
    }
    return nullptr;
}

}  // namespace

void StatementRunner::check(const Statement& statement) const {
    if (statement.value) m_evaluator.check(*statement.value);
    if (statement.kind != Statement::Kind::StepCall) return;
    ResolvedStep resolved = resolve(statement);
    std::set<std::string> seen;
    for (const auto& argument : statement.arguments) {
        const StepParameter* parameter = parameterNamed(resolved.parameters, argument.label);
        if (!parameter)
            throw SourceError(argument.labelAt, "the step " + statement.name +
                                                    " has no parameter \"" + argument.label + "\"");
        if (!seen.insert(foldCase(argument.label)).second)
            throw SourceError(argument.labelAt, "\"" + argument.label + "\" is given twice");
        if (parameter->type == StepParameter::Type::Target &&
            argument.value->kind != Expr::Kind::Variable)
            throw SourceError(argument.value->where, "\"" + argument.label + "\" takes a $variable");
        m_evaluator.check(*argument.value);
    }
}

Value StatementRunner::runStep(const Statement& statement) {
    ResolvedStep resolved = resolve(statement);
    std::vector<Value> parameters;
    const StepArgument* target = nullptr;
    for (const auto& parameter : resolved.parameters) {
        const StepArgument* argument = argumentFor(statement, parameter);
        if (parameter.type == StepParameter::Type::Target) {
            target = argument;  // not passed: the host keeps the result itself
            continue;
        }
        if (!argument) {
            parameters.push_back(stepValue(parameter, nullptr, statement.where));
            continue;
        }
        Value given = m_evaluator.evaluate(*argument->value);
        parameters.push_back(stepValue(parameter, &given, argument->value->where));
    }
    Value result =
        fmx::host::callRegistered(*resolved.step, parameters, m_evaluator.sessionId()).value();
    if (target) m_evaluator.setVariable(target->value->text, result);
    return result;
}

std::string StatementRunner::localPath(const Statement& statement) {
    std::string path = fmx::host::toUtf8(fmx::host::asText(m_evaluator.evaluate(*statement.value)));
    if (!fmx::host::hasFileMakerPrefix(path)) return path;
    fmx::host::PathConversion converted = fmx::host::convertFromFileMakerPath(path);
    if (converted.code != fmx::host::kErrorNone)
        throw SourceError(statement.value->where, "\"" + path + "\" is no path on this system (error " +
                                                      std::to_string(converted.code) + ")");
    return converted.path;
}

void StatementRunner::insertFile(const Statement& statement) {
    std::string error;
    auto container = fmx::host::insertFile(localPath(statement), statement.insertMode, error);
    if (!container) throw SourceError(statement.value->where, error);
    m_evaluator.setVariable(statement.name, std::move(*container));
}

void StatementRunner::exportField(const Statement& statement) {
    Value value = m_evaluator.variable(statement.name);
    const auto* container = std::get_if<fmx::host::Container>(&value);
    if (!container) throw SourceError(statement.where, statement.name + " holds no container");
    std::string error;
    if (!container->writeFile(localPath(statement), error))
        throw SourceError(statement.value->where, error);
}

std::optional<Value> StatementRunner::run(const Statement& statement) {
    switch (statement.kind) {
        case Statement::Kind::Nothing: return std::nullopt;
        case Statement::Kind::Expression: return m_evaluator.evaluate(*statement.value);
        case Statement::Kind::SetVariable:
            m_evaluator.setVariable(statement.name, m_evaluator.evaluate(*statement.value));
            return std::nullopt;
        case Statement::Kind::StepCall: return runStep(statement);
        case Statement::Kind::InsertFile: insertFile(statement); return std::nullopt;
        case Statement::Kind::ExportField: exportField(statement); return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace fmhost
