/*
 * Builds values with both readings filled in at once, so that later reads need no conversion. A
 * text gets its number from leadingNumber(), a number gets its text from formatNumber(), and a
 * container is first built as the text of its file name and then relabelled.
 */
#include "values.h"

#include "binary_data.h"

#include "fmx/host.h"

#include <cctype>
#include <charconv>

namespace fmx::host::detail {

Data textData(const std::u16string& text) {
    Data data;
    data.kind = Data::Kind::Text;
    data.text.units = text;
    data.number.value = leadingNumber(text);
    return data;
}

Data numberData(double number) {
    Data data;
    data.kind = Data::Kind::Number;
    data.dataType = kDataTypeNumber;
    data.number.value = number;
    data.text.units = toUtf16(formatNumber(number));
    return data;
}

Data binaryData(std::shared_ptr<const BinaryData> binary) {
    // Reads *binary, so the pointer must not be null and must not have been moved from yet.
    // Without a file name the value reads as empty text and 0.
    Data data = textData(fileNameOf(*binary).value_or(std::u16string()));
    data.kind = Data::Kind::Binary;
    data.dataType = kDataTypeBinary;
    data.binary = std::move(binary);
    return data;
}

std::string formatNumber(double number) {
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    // to_chars writes no terminator, so the end comes from written.ptr; the shortest form of a
    // double fits well within 64 characters.
    return std::string(buffer, written.ptr);
}

double leadingNumber(const std::u16string& text) {
    // Only ASCII can make up a number, so the first other unit ends it.
    std::string ascii;
    for (char16_t unit : text) {
        if (unit >= 0x80) break;
        ascii.push_back(static_cast<char>(unit));
    }
    std::size_t i = 0;
    while (i < ascii.size() && (ascii[i] == ' ' || ascii[i] == '\t')) ++i;
    // One sign is stepped over, '+' included because from_chars rejects it. "-2.5kg" gives -2.5,
    // while "--5" stops at the second sign and gives 0.
    bool negative = i < ascii.size() && (ascii[i] == '-' || ascii[i] == '+') && ascii[i++] == '-';
    // A digit or a point must come next: "inf" and "nan" are no numbers here.
    auto isDigit = [&](std::size_t at) {
        return at < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[at]));
    };
    if (!isDigit(i) && !(i < ascii.size() && ascii[i] == '.' && isDigit(i + 1))) return 0;
    double value = 0;
    std::from_chars(ascii.data() + i, ascii.data() + ascii.size(), value);
    return negative ? -value : value;
}

}  // namespace fmx::host::detail
