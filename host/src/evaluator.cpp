/*
 * Evaluates parsed expression trees for one session, calling registered functions by name. Names
 * of functions and variables are folded to lower case both when stored and when looked up, so case
 * does not matter. check() walks a tree without calling anything, while evaluate() works from the
 * operands up and passes the session ID with each call.
 */
#include "evaluator.h"

#include <algorithm>
#include <cctype>

using fmx::host::Value;

namespace fmhost {

std::string foldCase(std::string text) {
    // The cast is needed because tolower is undefined for negative values other than EOF, which
    // bytes of UTF-8 text can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name index points into m_functions, so that vector must not change after construction.
Evaluator::Evaluator(std::vector<fmx::host::Registration> functions, uint64_t sessionId)
    : m_functions(std::move(functions)), m_sessionId(sessionId) {
    // The first registration of a name wins, as a scan in ID order would find it.
    for (const auto& entry : m_functions) m_byName.emplace(foldCase(fmx::host::toUtf8(entry.name)), &entry);
}

const fmx::host::Registration* Evaluator::find(const std::string& name) const {
    const auto found = m_byName.find(foldCase(name));
    return found == m_byName.end() ? nullptr : found->second;
}

void Evaluator::check(const Expr& expr) const {
    if (expr.kind == Expr::Kind::Call && !find(expr.text))
        throw SourceError(expr.where, "unknown function " + expr.text);
    // Operands are walked as well, so an unknown name nested inside another call is found before
    // anything runs.
    for (const auto& operand : expr.operands) check(*operand);
}

Value Evaluator::evaluate(const Expr& expr) {
    switch (expr.kind) {
        case Expr::Kind::Text: return fmx::host::toUtf16(expr.text);
        case Expr::Kind::Number: return expr.number;
        case Expr::Kind::Variable: return variable(expr.text);
        case Expr::Kind::Call: return call(expr);
        case Expr::Kind::Concat: {
            std::u16string joined;
            for (const auto& part : expr.operands) joined += fmx::host::asText(evaluate(*part));
            return joined;
        }
    }
    return std::u16string();
}

Value Evaluator::call(const Expr& expr) {
    const fmx::host::Registration* entry = find(expr.text);
    if (!entry) throw SourceError(expr.where, "unknown function " + expr.text);
    std::vector<Value> parameters;
    // Operands are evaluated left to right before the call, so a nested call finishes before the
    // outer one begins.
    for (const auto& operand : expr.operands) parameters.push_back(evaluate(*operand));
    return fmx::host::callRegistered(*entry, parameters, m_sessionId).value();
}

void Evaluator::setVariable(const std::string& name, Value value) {
    m_variables[foldCase(name)] = std::move(value);
}

Value Evaluator::variable(const std::string& name) const {
    auto found = m_variables.find(foldCase(name));
    // A variable never set reads as empty text, and check() does not report it.
    return found == m_variables.end() ? Value(std::u16string()) : found->second;
}

}  // namespace fmhost
