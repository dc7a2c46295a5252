// Sending the server's mail. A Mailer is called from worker threads (SMTP can take seconds) and
// must be thread-safe. Messages are plain UTF-8 text; the recipient has already been checked by
// NormaliseEmail, and ComposeMessage refuses header values with line breaks all the same.
#pragma once

#include <memory>
#include <string>

namespace orvel::server {

struct MailMessage {
    std::string from;
    std::string to;
    std::string subject; // UTF-8; encoded as RFC 2047 when it is not ASCII
    std::string body;    // UTF-8 text
};

// The RFC 5322 text of a message (CRLF line ends, Date, Message-ID, MIME headers); empty when a
// header value holds a line break or a NUL.
std::string ComposeMessage(const MailMessage& message);

class Mailer {
public:
    virtual ~Mailer() = default;
    // True once the message is handed over (written or accepted by the SMTP server).
    virtual bool Send(const MailMessage& message) = 0;
};

// Writes each message as one .eml file into a folder, atomically (temporary file, fsync, rename).
std::unique_ptr<Mailer> MakeOutboxMailer(const std::string& folder);

// Sends through an SMTP server with libcurl: smtp://host:port or smtps://host:port, with optional
// user:password@ in the URL (never logged).
std::unique_ptr<Mailer> MakeSmtpMailer(const std::string& url);

} // namespace orvel::server
