#include "plugin/wrapper.h"

#include "fmx/handles.h"
#include "logging/plugin_logger.h"
#include "plugin/globals.h"
#include "plugin/log_functions.h"
#include "plugin/results.h"
#include "plugin/session_engines.h"
#include "plugin/text_utf.h"
#include "storage/sv_funcs.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

bool CountAccepted(const FunctionInfo& info, uint32_t count) {
    if (count < static_cast<uint32_t>(std::max<int16_t>(info.minArgs, 0))) return false;
    return info.maxArgs == kNoMaximum || count <= static_cast<uint32_t>(info.maxArgs);
}

uint64_t SessionOf(const fmx::ExprEnv& env) {
    fmx::ErrorBlock err;
    const uint64_t session = FM_ExprEnv_SessionID(env, err);
    err.check("FM_ExprEnv_SessionID");
    return session;
}

void StoreAnswer(const FunctionInfo& info, const std::string& answer, fmx::Data& result) {
    if (info.form == ResultForm::kContainer && answer != kErrorResult) return;  // stored by the body
    if (info.form == ResultForm::kUnicode) {
        returnUnicodeResult(ToUtf16(answer), result);
    } else {
        returnStringResult(answer.c_str(), result);
    }
}

// The words of the error record for a failure that escaped the body.
std::string DescribeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        if (dynamic_cast<const fmx::HostFailure*>(&error)) {
            std::string message = error.what();
            message[0] = 'T';  // "the host ..." opens the sentence
            return message + ".";
        }
        if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory.";
        return std::string("Unexpected failure: ") + error.what();
    } catch (...) {
    }
    return "Unexpected failure.";
}

// One host call of a registered function, from the count check to the
// stored answer. run() may throw; fail() turns whatever it threw into the
// error answer and never throws.
class FunctionCall {
public:
    FunctionCall(const FunctionInfo& info, FunctionBody body, const fmx::ExprEnv& env,
                 const fmx::DataVect& parameters, fmx::Data& result)
        : m_info(info), m_body(body), m_env(env), m_parameters(parameters), m_result(result) {}

    fmx::errcode run() {
        fmx::TextUniquePtr errorText;
        Arguments arguments(m_parameters);
        if (!CountAccepted(m_info, arguments.count())) {
            returnCountError(*errorText, m_result);
            return 0;
        }
        if (!m_objFuncs) throw std::logic_error("the plug-in is not running");
        const uint64_t session = SessionOf(m_env);
        m_lease.emplace(m_objFuncs->acquire(session));
        if (m_info.logged) m_logger = CurrentLogger();
        if (m_logger) {
            logEntry(arguments);
            FollowLogWalk(*m_logger, engine());
        }
        const std::string answer = m_body({arguments, engine(), m_env, m_result, session});
        if (m_logger) logOutcome(answer);
        StoreAnswer(m_info, answer, m_result);
        return 0;
    }

    fmx::errcode fail(const std::exception_ptr& failure) noexcept {
        try {
            if (m_lease) {
                engine().SetError(DescribeFailure(failure), kUnexpectedFailureCode, m_info.name);
            }
            if (m_logger && m_entryLogged && !m_outcomeLogged) logOutcome(kErrorResult);
        } catch (...) {
            // The answer below matters more than the record or the log line.
        }
        try {
            StoreAnswer(m_info, kErrorResult, m_result);
            return 0;
        } catch (const std::bad_alloc&) {
            return kHostErrorMemory;
        } catch (...) {
            return kHostErrorUnknown;
        }
    }

private:
    SvFuncs& engine() const { return m_lease->engine(); }

    void logEntry(const Arguments& arguments) {
        m_logger->EnteringFunction(m_info.name);
        m_entryLogged = true;
        const uint32_t named = std::min<uint32_t>(arguments.count(), m_info.parameters.size());
        for (uint32_t i = 0; i < named; ++i) {
            const ParameterInfo& parameter = m_info.parameters[i];
            const std::string value = *arguments.text(i);
            m_logger->WriteParameter(parameter.name,
                                     parameter.masked       ? std::string(kMaskedValue)
                                     : parameter.maskForLog ? parameter.maskForLog(value)
                                                            : value);
        }
    }

    // One line, so the record's three lines are joined with blanks.
    void logOutcome(const std::string& answer) {
        m_outcomeLogged = true;
        std::string line = "Returning ";
        if (answer != kErrorResult) {
            line += m_info.maskForLog ? m_info.maskForLog(answer) : answer;
        } else {
            std::string record = engine().getLastError();
            std::replace(record.begin(), record.end(), '\n', ' ');
            line += answer + " " + record;
        }
        m_logger->WriteLine(line);
        m_logger->ExitingFunction(m_info.name);
        FollowLogWalk(*m_logger, engine());
    }

    const FunctionInfo& m_info;
    FunctionBody m_body;
    const fmx::ExprEnv& m_env;
    const fmx::DataVect& m_parameters;
    fmx::Data& m_result;
    std::optional<SessionEngines::Lease> m_lease;
    std::shared_ptr<PluginLogger> m_logger;  // null: this call writes no lines
    bool m_entryLogged = false;
    bool m_outcomeLogged = false;
};

}  // namespace

fmx::errcode RunWrapper(const FunctionInfo& info, FunctionBody body, const fmx::ExprEnv& env,
                        const fmx::DataVect& parameters, fmx::Data& result) noexcept {
    FunctionCall call(info, body, env, parameters, result);
    try {
        return call.run();
    } catch (...) {
        return call.fail(std::current_exception());
    }
}
