// Parameters and results as the host builds and reads them.
#include "environment.h"
#include "values.h"

#include "fmx/host.h"

#include <stdexcept>
#include <string>
#include <type_traits>

namespace fmx::host {

namespace {

Data dataOf(const Value& value) {
    return std::visit(
        [](const auto& v) {
            using Alternative = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<Alternative, double>)
                return detail::numberData(v);
            else if constexpr (std::is_same_v<Alternative, Container>)
                return detail::binaryData(v.shared());
            else
                return detail::textData(v);
        },
        value);
}

bool isDetailedError(int16_t answer) {
    return answer >= kFirstDetailedErrorResult && answer <= kLastDetailedErrorResult;
}

}  // namespace

std::u16string asText(const Value& value) { return dataOf(value).text.units; }
double asNumber(const Value& value) { return dataOf(value).number.value; }

Parameters::Parameters() : m_vect(new DataVect) {}

Parameters::Parameters(const std::vector<Value>& values) : m_vect(new DataVect) {
    for (const Value& value : values) m_vect->items.push_back(dataOf(value));
}

Parameters::~Parameters() { delete m_vect; }

Environment::Environment(uint64_t sessionId) : m_env(new ExprEnv{sessionId}) {}
Environment::~Environment() { delete m_env; }

Result::Result() : m_data(new Data) {}
Result::~Result() { delete m_data; }

bool Result::hasText() const { return m_data->kind == Data::Kind::Text; }
bool Result::hasContainer() const {
    return m_data->kind == Data::Kind::Binary && m_data->dataType == kDataTypeBinary;
}
Container Result::container() const {
    return m_data->binary ? Container(m_data->binary) : Container();
}
std::u16string Result::text() const { return m_data->text.units; }
std::string Result::utf8() const { return toUtf8(m_data->text.units); }
int32_t Result::localeType() const { return m_data->locale.type; }
int32_t Result::dataType() const { return m_data->dataType; }

CallOutcome callRegistered(const Registration& entry, const std::vector<Value>& parameters,
                           uint64_t sessionId) {
    if (!entry.function)
        throw std::invalid_argument("ID " + std::to_string(entry.id) + " was registered without a function");
    Parameters vect(parameters);
    Result result;
    CallOutcome outcome;
    const Environment environment(sessionId);
    outcome.returned = entry.function(entry.id, environment.env(), vect.vect(), result.data());
    outcome.hasText = result.hasText();
    outcome.text = result.utf8();
    if (result.hasContainer()) outcome.container = result.container();
    detail::setLastExternalErrorDetail(
        sessionId, isDetailedError(outcome.returned) ? result.text() : std::u16string());
    return outcome;
}

Value CallOutcome::value() const {
    if (container) return *container;
    return toUtf16(text);
}

}  // namespace fmx::host
