// What the host's values hold inside libfmx.
//
// A plug-in only ever sees pointers and references to these; their layout
// is ours. A Data keeps its text and its number side by side, so that either
// reading of a parameter can be answered by reference without allocating.
#pragma once

#include "fmx/fmx.h"

#include <string>
#include <vector>

namespace fmx {

struct QuadChar {
    char chars[4] = {};
};

struct Text {
    std::u16string units;
};

struct Locale {
    int32_t type = kLocaleSystem;
};

struct FixPt {
    double value = 0;
};

struct Data {
    enum class Kind { Empty, Text, Number };
    Kind kind = Kind::Empty;
    Text text;
    FixPt number;
    Locale locale;
    int32_t dataType = kDataTypeText;
};

struct DataVect {
    std::vector<Data> items;
};

// The calculation environment of one call: the session and file it runs for.
struct ExprEnv {
    uint64_t sessionId = 0;
    uint64_t fileId = 0;
};

}  // namespace fmx

namespace fmx::host::detail {

// A value that is a text, with its number reading beside it.
Data textData(const std::u16string& text);
// A value that is a number, with its text reading beside it.
Data numberData(double number);

// The shortest decimal text that reads back as the same number ("5", "2.5").
std::string formatNumber(double number);
// The number a text begins with (after blanks), 0 when it begins with none.
double leadingNumber(const std::u16string& text);

}  // namespace fmx::host::detail
