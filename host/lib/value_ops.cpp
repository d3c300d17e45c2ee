// The FM_* operations on quad chars, locales, numbers, values and parameters.
#include "call_hooks.h"
#include "values.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using fmx::host::detail::enterCall;

namespace {

// What a failed or out-of-range read answers: a value that holds nothing.
const fmx::Data kEmptyData{};

// The reference points into the list, or at the shared empty value when the index is out of range,
// so the readers below can answer by reference in both cases. It stays good only while the list
// keeps its items in place.
const fmx::Data& dataAt(const fmx::DataVect& parameters, uint32_t index, fmx::ErrorBlock& err) {
    if (index >= parameters.items.size()) {
        err.code = fmx::kFailure;
        return kEmptyData;
    }
    return parameters.items[index];
}

}  // namespace

extern "C" {

fmx::QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return nullptr;
    fmx::host::detail::valueCreated();
    return new fmx::QuadChar{{c0, c1, c2, c3}};
}

void FM_QuadChar_Delete(fmx::QuadChar* value, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err) || !value) return;
    fmx::host::detail::valueDeleted();
    delete value;
}

uint32_t FM_QuadChar_GetMacType(const fmx::QuadChar& value, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    uint32_t type = 0;
    // The first character ends up in the highest byte: 'A', 'B', 'C', 'D' give 0x41424344. The
    // cast matters where char is signed: 0x8A would otherwise widen to 0xFFFFFF8A and overwrite
    // the characters already shifted in.
    for (char c : value.chars) type = (type << 8) | static_cast<unsigned char>(c);
    return type;
}

bool FM_QuadChar_operatorEQ(const fmx::QuadChar& value, const fmx::QuadChar& other,
                            fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return false;
    // All four characters are compared exactly, so a difference in case makes the values unequal.
    return std::equal(std::begin(value.chars), std::end(value.chars), std::begin(other.chars));
}

fmx::Locale* FM_Locale_Constructor1(int32_t localeType, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return nullptr;
    fmx::host::detail::valueCreated();
    return new fmx::Locale{localeType};
}

void FM_Locale_Delete(fmx::Locale* locale, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err) || !locale) return;
    fmx::host::detail::valueDeleted();
    delete locale;
}

uint32_t FM_DataVect_Size(const fmx::DataVect& parameters, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    return static_cast<uint32_t>(parameters.items.size());
}

const fmx::Text& FM_DataVect_AtAsText(const fmx::DataVect& parameters, uint32_t index,
                                      fmx::ErrorBlock& err) {
    // A reference has to name an object that outlives the call, so a refused call answers with
    // part of the shared empty value.
    if (!enterCall(__func__, err)) return kEmptyData.text;
    // A number or a container answers here too, since its text reading was stored when the value
    // was made.
    return dataAt(parameters, index, err).text;
}

const fmx::FixPt& FM_DataVect_AtAsNumber(const fmx::DataVect& parameters, uint32_t index,
                                         fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kEmptyData.number;
    // For a text this is the number it begins with, worked out when the value was made, so nothing
    // is parsed here.
    return dataAt(parameters, index, err).number;
}

// A value is true as FileMaker reads it: a number other than zero.
bool FM_DataVect_AtAsBoolean(const fmx::DataVect& parameters, uint32_t index,
                             fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return false;
    // A text goes by its leading number: "5 apples" is true, while "yes" reads as 0 and is false.
    // An index out of range sets err and reads as false.
    return dataAt(parameters, index, err).number.value != 0;
}

const fmx::Data& FM_DataVect_At(const fmx::DataVect& parameters, uint32_t index,
                                fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kEmptyData;
    return dataAt(parameters, index, err);
}

// The new value has kind Empty, so its native type reads as invalid until FM_Data_SetAsText fills
// it.
fmx::Data* FM_Data_Constructor1(fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return nullptr;
    fmx::host::detail::valueCreated();
    return new fmx::Data{};
}

void FM_Data_Delete(fmx::Data* data, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err) || !data) return;
    fmx::host::detail::valueDeleted();
    delete data;
}

const fmx::Text& FM_Data_GetAsText(const fmx::Data& data, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kEmptyData.text;
    return data.text;
}

const fmx::FixPt& FM_Data_GetAsNumber(const fmx::Data& data, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kEmptyData.number;
    return data.number;
}

const fmx::Locale& FM_Data_GetLocale(const fmx::Data& data, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return kEmptyData.locale;
    return data.locale;
}

int32_t FM_Data_GetNativeType(const fmx::Data& data, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return fmx::kDataTypeInvalid;
    // The kind is asked first because dataType starts as kDataTypeText even in a value that holds
    // nothing.
    return data.kind == fmx::Data::Kind::Empty ? fmx::kDataTypeInvalid : data.dataType;
}

fmx::errcode FM_Data_SetAsText(fmx::Data& data, const fmx::Text& text, const fmx::Locale& locale,
                               int32_t dataType, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    // textData() builds a whole new value before the assignment, so text may be the one inside
    // data. The assignment also replaces the number reading and drops any container the value
    // held: "12 kg" leaves the number 12.
    data = fmx::host::detail::textData(text.units);
    data.locale = locale;
    // Set after the assignment, which has just reset it to the default. Only the reported type
    // follows the caller; the kind stays Text.
    data.dataType = dataType;
    return 0;
}

int32_t FM_FixPt_AsLong(const fmx::FixPt& number, fmx::ErrorBlock& err) {
    // NaN must be caught here, because fmax and fmin pass over a NaN operand and the clamp below
    // would turn it into the lowest integer.
    if (!enterCall(__func__, err) || std::isnan(number.value)) return 0;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    // The clamp comes before the cast, since converting a double outside the range of int32_t is
    // undefined. 3e9 becomes 2147483647, infinities land on the nearer bound, and -2.7 is cut
    // toward zero to -2.
    return static_cast<int32_t>(std::trunc(std::fmin(std::fmax(number.value, lowest), highest)));
}

double FM_FixPt_AsFloat(const fmx::FixPt& number, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    return number.value;
}

uint64_t FM_ExprEnv_SessionID(const fmx::ExprEnv& env, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    return env.sessionId;
}

uint64_t FM_ExprEnv_FileID(const fmx::ExprEnv& env, fmx::ErrorBlock& err) {
    if (!enterCall(__func__, err)) return 0;
    return env.fileId;
}

}  // extern "C"
