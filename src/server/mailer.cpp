/*
 * Builds a complete mail text and delivers it either as a file in a folder or over SMTP. Both Send
 * methods start with ComposeMessage and take an empty result as a refusal, so nothing is opened or
 * connected for a bad header. They keep their working state in locals and only read their one
 * member, which lets several worker threads share a mailer.
 */
#include "server/mailer.h"

#include "platform/log.h"

#include <curl/curl.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace orvel::server {
namespace {

// The explicit length 3 keeps the NUL in the set; built from the bare literal, the string would
// end before it.
bool SafeHeader(const std::string& v) { return v.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

bool IsAscii(const std::string& v) {
    for (unsigned char c : v)
        if (c >= 0x80) return false;
    return true;
}

std::string Base64(const std::string& s) {
    // The computed length includes the terminating NUL: 3 input bytes need 5, of which 4 are text.
    // The resize below cuts the string back to the text.
    std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string RandomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex writes a NUL after the digits, hence the extra byte that pop_back removes: 16
    // bytes give 32 digits.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    hex.pop_back();
    return hex;
}

std::string DomainOf(const std::string& address) {
    const auto at = address.find('@');
    return at == std::string::npos ? std::string("orvel.invalid") : address.substr(at + 1);
}

} // namespace

std::string ComposeMessage(const MailMessage& m) {
    // Empty can serve as the refusal value because an accepted message has at least its header
    // lines.
    if (!SafeHeader(m.from) || !SafeHeader(m.to) || !SafeHeader(m.subject)) return {};
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so workers composing at once do not share a buffer.
    // UTC matches the fixed +0000 below.
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    std::string out;
    out += "From: " + m.from + "\r\n";
    out += "To: " + m.to + "\r\n";
    out += "Subject: " + (IsAscii(m.subject) ? m.subject : "=?UTF-8?B?" + Base64(m.subject) + "?=") + "\r\n";
    out += std::string("Date: ") + date + "\r\n";
    out += "Message-ID: <" + RandomHex(16) + "@" + DomainOf(m.from) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    // Body lines end in CRLF; a bare LF or CR becomes CRLF.
    for (std::size_t i = 0; i < m.body.size(); ++i) {
        const char c = m.body[i];
        if (c == '\r') {
            // Skips the LF of a CRLF pair so it counts as one break: "a\r\nb\rc\n" becomes three
            // lines, each ending in CRLF.
            if (i + 1 < m.body.size() && m.body[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // An empty body adds nothing here, because the blank line after the headers already ends in
    // CRLF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

namespace {

class OutboxMailer final : public Mailer {
public:
    explicit OutboxMailer(std::string folder) : folder_(std::move(folder)) {}

    bool Send(const MailMessage& message) override {
        const std::string text = ComposeMessage(message);
        if (text.empty()) {
            LogError("mail: refused a message with a line break in a header");
            return false;
        }
        // The time has only whole seconds; the 16 random hex digits keep messages of the same
        // second apart.
        const std::string name = std::to_string(std::time(nullptr)) + "-" + RandomHex(8) + ".eml";
        // In the same folder as the final name, so the rename stays within one file system and a
        // reader of *.eml never meets a half-written file.
        const std::string tmp = folder_ + "/.tmp-" + name;
        const std::string final_path = folder_ + "/" + name;
        // O_EXCL fails on an existing name instead of overwriting it, and mode 0600 keeps the mail
        // readable by its owner only.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            LogError("mail: cannot create " + tmp + ": " + std::strerror(errno));
            return false;
        }
        std::size_t written = 0;
        bool ok = true;
        while (written < text.size()) {
            // A write may take only part of the text; the loop goes on from written, and a call
            // interrupted by a signal is repeated.
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        ok = ok && ::fsync(fd) == 0;
        // close stands first so that the descriptor is released even after a failed write or
        // fsync.
        ok = (::close(fd) == 0) && ok;
        if (!ok || ::rename(tmp.c_str(), final_path.c_str()) != 0) {
            LogError("mail: cannot write " + final_path + ": " + std::strerror(errno));
            ::unlink(tmp.c_str());
            return false;
        }
        return true;
    }

private:
    std::string folder_;
};

// Borrows the text: the string must outlive the transfer, which it does as a local of Send.
struct UploadState {
    const std::string* text;
    std::size_t pos = 0;
};

// libcurl calls this repeatedly for the next piece. Once pos reaches the end, n is 0, which tells
// it the upload is complete.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<UploadState*>(user);
    const std::size_t n = std::min(size * count, s->text->size() - s->pos);
    std::memcpy(buffer, s->text->data() + s->pos, n);
    s->pos += n;
    return n;
}

class SmtpMailer final : public Mailer {
public:
    explicit SmtpMailer(std::string url) : url_(std::move(url)) {
        static std::once_flag once;
        // The flag is static, so global setup runs once however many mailers are made, and before
        // the first easy handle.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    bool Send(const MailMessage& message) override {
        const std::string text = ComposeMessage(message);
        if (text.empty()) {
            LogError("mail: refused a message with a line break in a header");
            return false;
        }
        CURL* curl = curl_easy_init();
        if (!curl) return false;
        UploadState upload{&text};
        // libcurl does not copy the recipient list, so it is freed only after the transfer.
        curl_slist* rcpt = curl_slist_append(nullptr, ("<" + message.to + ">").c_str());
        const std::string from = "<" + message.from + ">";
        curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
        // Any other scheme in the configured URL makes the transfer fail.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        // Keeps libcurl from using signals for its timeouts, which would be unsound on worker
        // threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        const CURLcode rc = curl_easy_perform(curl);
        // Released before rc is looked at, so success and failure both clean up.
        curl_slist_free_all(rcpt);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK) {
            // The URL may hold credentials: name only the failure.
            LogError(std::string("mail: SMTP delivery failed: ") + curl_easy_strerror(rc));
            return false;
        }
        return true;
    }

private:
    std::string url_;
};

} // namespace

std::unique_ptr<Mailer> MakeOutboxMailer(const std::string& folder) { return std::make_unique<OutboxMailer>(folder); }
std::unique_ptr<Mailer> MakeSmtpMailer(const std::string& url) { return std::make_unique<SmtpMailer>(url); }

} // namespace orvel::server
