// SPDX-License-Identifier: MIT
#include "TomlPreCheck.h"

namespace qelsdk::config::detail {

namespace {

// A scan that knows only enough TOML to skip strings and comments: the bounds are counted on
// what is left. A malformed text is the parser's to refuse; here it only must not pass a bound.
class Scanner {
public:
    Scanner(std::string_view text, std::string_view origin, std::size_t maxKeys)
        : text_(text), origin_(origin), maxKeys_(maxKeys) {}

    std::optional<std::string> run() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                skipString(c);
                continue;
            }
            ++at_;
            switch (c) {
            case '#':
                skipComment();
                break;
            case '\n':
                ++line_;
                dots_ = 0;
                break;
            case '.':
                // Outside strings a dot joins the parts of a key; a number or a time has one.
                if (++dots_ >= kMaxKeyParts)
                    return beyond("a key of more than " + std::to_string(kMaxKeyParts) +
                                  " dotted parts");
                break;
            case '=':
                dots_ = 0;
                if (++keys_ > maxKeys_)
                    return beyond("more than " + std::to_string(maxKeys_) + " keys");
                break;
            case '[':
            case '{':
                dots_ = 0;
                if (++depth_ > kMaxNesting)
                    return beyond("arrays or tables nested more than " +
                                  std::to_string(kMaxNesting) + " deep");
                if (c == '[' && ++keys_ > maxKeys_) // a table header, or an array: both cost
                    return beyond("more than " + std::to_string(maxKeys_) + " keys");
                break;
            case ']':
            case '}':
                dots_ = 0;
                if (depth_ > 0)
                    --depth_;
                break;
            case ',':
                dots_ = 0;
                break;
            default:
                break;
            }
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> beyond(const std::string& what) const {
        return std::string(origin_) + ":" + std::to_string(line_) + ": " + what +
               ", more than a configuration file holds";
    }

    void skipComment() {
        while (at_ < text_.size() && text_[at_] != '\n')
            ++at_;
    }

    // From the opening quote past the closing one; a string left open runs to the end.
    void skipString(char quote) {
        const bool multiLine = text_.substr(at_, 3) == std::string(3, quote);
        at_ += multiLine ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                if (!multiLine)
                    return; // the parser refuses it; the next line is scanned as usual
            }
            if (c == '\\' && quote == '"') {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n')
                    ++line_; // a line-ending backslash in a multi-line string
                at_ += 2;
                continue;
            }
            if (c == quote && (!multiLine || text_.substr(at_, 3) == std::string(3, quote))) {
                at_ += multiLine ? 3 : 1;
                return;
            }
            ++at_;
        }
    }

    std::string_view text_;
    std::string_view origin_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t dots_ = 0;
    std::size_t depth_ = 0;
    std::size_t keys_ = 0;
    std::size_t maxKeys_;
};

} // namespace

std::optional<std::string> tomlBeyondBounds(std::string_view text, std::string_view origin,
                                            std::size_t maxKeys) {
    return Scanner(text, origin, maxKeys).run();
}

} // namespace qelsdk::config::detail
