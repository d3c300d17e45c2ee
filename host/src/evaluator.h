// Evaluates parsed expressions against the functions a plug-in registered.
//
// Function names match without regard to ASCII case, as in the host; so do
// variable names. A variable never set reads as the empty text. check()
// finds unknown functions before anything runs, so a statement that names
// one calls nothing at all.
#pragma once

#include "expr_parser.h"

#include "fmx/host.h"

#include <map>
#include <unordered_map>
#include <string>
#include <vector>

namespace fmhost {

class Evaluator {
public:
    // Every call it makes runs in the host session `sessionId`.
    explicit Evaluator(std::vector<fmx::host::Registration> functions,
                       uint64_t sessionId = fmx::host::kDefaultSession);
    Evaluator(const Evaluator&) = delete;  // the name index points into m_functions
    Evaluator& operator=(const Evaluator&) = delete;

    // Throws SourceError naming the first unknown function.
    void check(const Expr& expr) const;
    // Exceptions the plug-in raises pass through.
    fmx::host::Value evaluate(const Expr& expr);

    void setVariable(const std::string& name, fmx::host::Value value);
    uint64_t sessionId() const { return m_sessionId; }
    // The empty text for a variable never set.
    fmx::host::Value variable(const std::string& name) const;

private:
    const fmx::host::Registration* find(const std::string& name) const;
    fmx::host::Value call(const Expr& expr);

    std::vector<fmx::host::Registration> m_functions;
    uint64_t m_sessionId;
    // Looked up once per call, so a long script does not convert every name each time.
    std::unordered_map<std::string, const fmx::host::Registration*> m_byName;  // by folded name
    std::map<std::string, fmx::host::Value> m_variables;  // by folded name
};

// ASCII lower case, for names that match without regard to case.
std::string foldCase(std::string text);

}  // namespace fmhost
