#include "s3/json_object.h"

#include <cstdint>

namespace s3::json {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::optional<std::map<std::string, std::string>> object() {
        std::map<std::string, std::string> members;
        if (!take('{')) return std::nullopt;
        if (take('}')) return finished(std::move(members));
        do {
            std::optional<std::string> name = string();
            if (!name || !take(':')) return std::nullopt;
            if (peek() == '"') {
                std::optional<std::string> value = string();
                if (!value || !members.emplace(std::move(*name), std::move(*value)).second) return std::nullopt;
            } else if (!scalar() || members.count(*name) > 0) {
                return std::nullopt;
            }
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return finished(std::move(members));
    }

private:
    std::optional<std::map<std::string, std::string>> finished(std::map<std::string, std::string> members) {
        skipBlanks();
        if (m_at != m_text.size()) return std::nullopt;
        return members;
    }

    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r')) {
            ++m_at;
        }
    }

    char peek() {
        skipBlanks();
        return m_at < m_text.size() ? m_text[m_at] : '\0';
    }

    bool take(char c) {
        if (peek() != c) return false;
        ++m_at;
        return true;
    }

    // A number, true, false or null: checked only for its characters.
    bool scalar() {
        skipBlanks();
        for (std::string_view word : {"true", "false", "null"}) {
            if (m_text.substr(m_at, word.size()) == word) {
                m_at += word.size();
                return true;
            }
        }
        const size_t start = m_at;
        while (m_at < m_text.size() && std::string_view("0123456789+-.eE").find(m_text[m_at]) != std::string_view::npos) {
            ++m_at;
        }
        return m_at > start;
    }

    std::optional<uint32_t> hex4() {
        if (m_text.size() - m_at < 4) return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return value;
    }

    // After "\u": one code point, a surrogate pair read whole.
    std::optional<uint32_t> codePoint() {
        const std::optional<uint32_t> first = hex4();
        if (!first || (*first >= 0xDC00 && *first <= 0xDFFF)) return std::nullopt;
        if (*first < 0xD800 || *first > 0xDBFF) return first;
        if (m_text.substr(m_at, 2) != "\\u") return std::nullopt;
        m_at += 2;
        const std::optional<uint32_t> second = hex4();
        if (!second || *second < 0xDC00 || *second > 0xDFFF) return std::nullopt;
        return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
    }

    static void appendUtf8(std::string& out, uint32_t point) {
        if (point < 0x80) {
            out += static_cast<char>(point);
        } else if (point < 0x800) {
            out += static_cast<char>(0xC0 | (point >> 6));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            out += static_cast<char>(0xE0 | (point >> 12));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (point >> 18));
            out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (point & 0x3F));
        }
    }

    bool escape(std::string& out) {
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at++];
        constexpr std::string_view kFrom = "\"\\/bfnrt";
        constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
        if (const size_t simple = kFrom.find(c); simple != std::string_view::npos) {
            out += kTo[simple];
            return true;
        }
        if (c != 'u') return false;
        const std::optional<uint32_t> point = codePoint();
        if (!point) return false;
        appendUtf8(out, *point);
        return true;
    }

    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
            } else if (!escape(out)) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> parseFlatObject(std::string_view text) {
    return Reader(text).object();
}

}  // namespace s3::json
