#include "step_call.h"

#include "evaluator.h"

using fmx::host::Value;

namespace fmhost {
namespace {

Value listValue(const StepParameter& parameter, const Value& given, Position where) {
    std::string wanted = foldCase(fmx::host::toUtf8(fmx::host::asText(given)));
    std::string names;
    for (const auto& [id, name] : parameter.values) {
        if (foldCase(name) == wanted) return fmx::host::toUtf16(id);
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    throw SourceError(where, "\"" + fmx::host::toUtf8(fmx::host::asText(given)) +
                                 "\" is not a value of \"" + parameter.label + "\" (" + names + ")");
}

bool isOn(const Value& given) {
    std::string word = foldCase(fmx::host::toUtf8(fmx::host::asText(given)));
    return fmx::host::asNumber(given) != 0 || word == "true" || word == "yes" || word == "on";
}

Value flag(bool on) { return std::u16string(on ? u"1" : u"0"); }

}  // namespace

Value stepValue(const StepParameter& parameter, const Value* given, Position where) {
    switch (parameter.type) {
        case StepParameter::Type::List:
            return given ? listValue(parameter, *given, where)
                         : fmx::host::toUtf16(parameter.defaultValue);
        case StepParameter::Type::Bool:
            return flag(given ? isOn(*given) : foldCase(parameter.defaultValue) == "true");
        case StepParameter::Type::Calc:
            if (!given) return std::u16string();
            if (parameter.dataType == "Number") return fmx::host::asNumber(*given);
            // A container passes as it is: read as text, it is its file name.
            if (std::holds_alternative<fmx::host::Container>(*given)) return *given;
            return fmx::host::asText(*given);
        default:
            return given ? *given : Value(std::u16string());
    }
}

}  // namespace fmhost
