/*
 * Checks a typed mail address in one pass from left to right and splits it into display name,
 * local part and domain. ParseMailAddress looks for the first '<' to choose between a bare address
 * and a named one, then lets a Reader consume the text. The Reader's methods share one position:
 * each starts where the last one stopped and leaves it just after what it accepted. On failure
 * they return false with a message in error, and the parse ends there.
 */
#include "frontend/mail_address.h"

#include <cstring>

namespace orvel::frontend {

namespace {

bool IsAtext(unsigned char c) {
    if (c >= 0x80) return true; // UTF-8 letters
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
    // first.
    return c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool IsWsp(char c) { return c == ' ' || c == '\t'; }

// A cursor over text_, which is a view: the caller's text must outlive the Reader.
// ParseMailAddress also moves pos_ directly.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    // The '\0' at the end lets callers compare the next character without a bounds check; use
    // AtEnd to tell the end from a real zero byte.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipWsp() {
        while (!AtEnd() && IsWsp(text_[pos_])) ++pos_;
    }
    std::size_t pos_ = 0;
    std::string_view text_;

    // dot-atom-text: atext+ ("." atext+)*
    bool DotAtom(std::string& out, std::string& error, const char* what) {
        const std::size_t start = pos_;
        // True at the start and after each dot, when a dot or the end would leave an empty part.
        // For "a..b" the second dot stops the loop with the flag still set, which gives the error
        // below; ".a" stops at once and is reported as empty.
        bool need_atext = true;
        while (!AtEnd()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (IsAtext(c)) {
                need_atext = false;
                ++pos_;
            } else if (c == '.' && !need_atext) {
                need_atext = true;
                ++pos_;
            } else {
                break;
            }
        }
        if (pos_ == start) {
            error = std::string("empty ") + what;
            return false;
        }
        if (need_atext) {
            error = std::string(what) + " has an empty part between dots or at its end";
            return false;
        }
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    // quoted-string: DQUOTE *(qtext / quoted-pair / WSP) DQUOTE; out keeps the quotes
    bool Quoted(std::string& out, std::string& error) {
        // The caller has already seen the opening quote at pos_; it is skipped here unchecked.
        const std::size_t start = pos_;
        ++pos_; // opening quote
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                out.assign(text_.substr(start, pos_ - start));
                return true;
            }
            if (c == '\\') {
                // A backslash as the last character has nothing to escape, so the string is
                // reported as unterminated.
                if (pos_ + 1 >= text_.size()) break;
                const unsigned char next = static_cast<unsigned char>(text_[pos_ + 1]);
                if (next < 0x20 && next != '\t') {
                    error = "bad quoted pair";
                    return false;
                }
                // Both characters are passed together, so an escaped quote does not close the
                // string: "a\"b" is read as one piece.
                pos_ += 2;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                error = "control character in a quoted string";
                return false;
            }
            ++pos_;
        }
        error = "unterminated quoted string";
        return false;
    }

    // domain-literal: "[" *dtext "]"
    bool Literal(std::string& out, std::string& error) {
        // Expects '[' at pos_, as AddrSpec has checked. The brackets stay in the result, and the
        // text between them is not checked as an IP address.
        const std::size_t start = pos_;
        ++pos_;
        while (!AtEnd() && text_[pos_] != ']') {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '[' || c == '\\' || c <= 0x20) {
                error = "bad character in a domain literal";
                return false;
            }
            ++pos_;
        }
        if (AtEnd()) {
            error = "unterminated domain literal";
            return false;
        }
        ++pos_;
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    bool AddrSpec(MailAddress& address, std::string& error) {
        // No whitespace is skipped in here, so "a @b" fails at the space and "< a@b>" has an empty
        // local part.
        if (Peek() == '"') {
            if (!Quoted(address.local_part, error)) return false;
        } else if (!DotAtom(address.local_part, error, "local part")) {
            return false;
        }
        // DotAtom stops without complaint at the first character it does not take, so a stray one
        // such as the space in "a b@c" is reported here.
        if (Peek() != '@') {
            error = AtEnd() ? "missing @ and domain" : "unexpected character '" + std::string(1, Peek()) + "' in the local part";
            return false;
        }
        ++pos_;
        if (Peek() == '[') {
            if (!Literal(address.domain, error)) return false;
        } else if (!DotAtom(address.domain, error, "domain")) {
            return false;
        }
        // Sizes are in bytes and include quotes or brackets; a two-byte UTF-8 letter counts as
        // two.
        if (address.local_part.size() > kMaxLocalPart) {
            error = "local part longer than 64 characters";
            return false;
        }
        if (address.domain.size() > kMaxDomain) {
            error = "domain longer than 255 characters";
            return false;
        }
        return true;
    }
};

} // namespace

std::variant<MailAddress, MailAddressError> ParseMailAddress(std::string_view text) {
    if (text.size() > kMaxMailInput) return MailAddressError{"address too long"};
    Reader reader(text);
    reader.SkipWsp();
    if (reader.AtEnd()) return MailAddressError{"empty address"};
    MailAddress address;
    std::string error;
    const std::size_t angle = text.find('<');
    if (angle == std::string_view::npos) {
        if (!reader.AddrSpec(address, error)) return MailAddressError{error};
    } else {
        // display-name: a quoted string or words of atext (dots allowed, as mail programs write them)
        std::string name;
        // Builds the name up to the '<'. Runs of whitespace become one space and the one before
        // '<' is dropped, so "Ann   Lee <a@b>" gives "Ann Lee"; a quoted part keeps its quotes.
        // With nothing before '<' the name stays empty.
        while (reader.pos_ < angle) {
            const char c = reader.Peek();
            if (c == '"') {
                std::string quoted;
                if (!reader.Quoted(quoted, error)) return MailAddressError{error};
                name += quoted;
                // The quoted string can run past angle when the '<' lies within the quotes;
                // setting pos_ to angle + 1 would then move the reader back into it.
                if (reader.pos_ > angle) return MailAddressError{"'<' inside a quoted display name"};
            } else if (IsWsp(c)) {
                reader.SkipWsp();
                if (!name.empty() && reader.pos_ < angle) name += ' ';
            } else if (IsAtext(static_cast<unsigned char>(c)) || c == '.') {
                name += c;
                ++reader.pos_;
            } else {
                return MailAddressError{"unexpected character '" + std::string(1, c) + "' in the display name"};
            }
        }
        reader.pos_ = angle + 1;
        if (!reader.AddrSpec(address, error)) return MailAddressError{error};
        if (reader.Peek() != '>') return MailAddressError{"missing '>'"};
        ++reader.pos_;
        address.display_name = name;
    }
    reader.SkipWsp();
    if (!reader.AtEnd())
        return MailAddressError{"unexpected text after the address: '" + std::string(text.substr(reader.pos_)) + "'"};
    return address;
}

} // namespace orvel::frontend
