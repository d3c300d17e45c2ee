// What the host's values hold inside libFMWrapper.
//
// A plug-in only ever sees pointers and references to these; their layout
// is ours. A Data keeps its text and its number side by side, so that either
// reading of a parameter can be answered by reference without allocating.
#pragma once

#include "fmx/fmx.h"

#include <map>
#include <memory>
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

// A container: its streams in the order they were added, and the streams
// being added piece by piece, by context.
struct BinaryData {
    struct Stream {
        std::string type;  // the four characters
        std::string bytes;
    };
    struct PendingAdd {
        std::string type;            // the stream it becomes
        bool isInsertedFile = false;  // Constructor4: the streams derive from the name at the end
        std::u16string fileName;
        std::string bytes;
    };
    std::vector<Stream> streams;
    std::map<uint32_t, PendingAdd> pending;
};

// A container value reads as its file name; its streams are shared by the
// copies of the value, as a parameter list copies values.
struct Data {
    enum class Kind { Empty, Text, Number, Binary };
    Kind kind = Kind::Empty;
    Text text;
    FixPt number;
    Locale locale;
    int32_t dataType = kDataTypeText;
    std::shared_ptr<const BinaryData> binary;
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
// A value that is a container, read as text (and number) by its file name.
Data binaryData(std::shared_ptr<const BinaryData> binary);

// The shortest decimal text that reads back as the same number ("5", "2.5").
std::string formatNumber(double number);
// The number a text begins with (after blanks), 0 when it begins with none.
double leadingNumber(const std::u16string& text);

}  // namespace fmx::host::detail
