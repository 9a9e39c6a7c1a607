// SPDX-License-Identifier: MIT
#include "JsonValue.h"

#include <charconv>
#include <cstdlib>

namespace zarvellbridge {

namespace {

// Nesting is shallow in what the bridge writes; a deep text is refused rather than recursed into.
constexpr int kMaxDepth = 16;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        auto value = parse(0);
        skipBlanks();
        if (!value || at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool take(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }

    std::optional<std::string> string() {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return std::nullopt;
            const char e = text_[at_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                unsigned code = 0;
                if (at_ + 4 > text_.size())
                    return std::nullopt;
                const auto [end, ec] =
                    std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
                if (ec != std::errc() || end != text_.data() + at_ + 4)
                    return std::nullopt;
                at_ += 4;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                out += e;
                break;
            }
        }
        return std::nullopt;
    }

    std::optional<JsonValue> parse(int depth) {
        if (depth > kMaxDepth)
            return std::nullopt;
        skipBlanks();
        if (at_ >= text_.size())
            return std::nullopt;
        const char c = text_[at_];
        if (c == '"') {
            auto s = string();
            if (!s)
                return std::nullopt;
            return JsonValue{std::move(*s)};
        }
        if (c == '{') {
            ++at_;
            JsonValue::Object object;
            if (take('}'))
                return JsonValue{std::move(object)};
            do {
                skipBlanks();
                auto key = string();
                if (!key || !take(':'))
                    return std::nullopt;
                auto value = parse(depth + 1);
                if (!value)
                    return std::nullopt;
                object.insert_or_assign(std::move(*key), std::move(*value));
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
            return JsonValue{std::move(object)};
        }
        if (c == '[') {
            ++at_;
            JsonValue::List list;
            if (take(']'))
                return JsonValue{std::move(list)};
            do {
                auto value = parse(depth + 1);
                if (!value)
                    return std::nullopt;
                list.push_back(std::move(*value));
            } while (take(','));
            if (!take(']'))
                return std::nullopt;
            return JsonValue{std::move(list)};
        }
        if (word("true"))
            return JsonValue{true};
        if (word("false"))
            return JsonValue{false};
        if (word("null"))
            return JsonValue{nullptr};
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
            ++at_;
        if (start == at_)
            return std::nullopt;
        const std::string number(text_.substr(start, at_ - start));
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (end != number.c_str() + number.size())
            return std::nullopt;
        return JsonValue{value};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

const JsonValue* JsonValue::get(std::string_view key) const {
    const Object* members = object();
    if (!members)
        return nullptr;
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

std::optional<JsonValue> parseJson(std::string_view text) {
    return Parser(text).document();
}

} // namespace zarvellbridge
