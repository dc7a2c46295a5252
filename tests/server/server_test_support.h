// Shared pieces of the server's unit tests: a recording mailer, digests, response lookup.
#pragma once

#include "protocol/wire.h"
#include "server/mailer.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace orvel::server::testing {

// The source tree, as the build passes it to every test.
inline std::string SourceDir() { return ORVEL_SOURCE_DIR; }

// Stand-ins for the SHA-256 digests the client sends: the server only sees the hex text.
inline const std::string kDigest(64, 'A');
inline const std::string kOtherDigest = std::string(63, 'B') + "1";

class RecordingMailer final : public Mailer {
public:
    bool Send(const MailMessage& m) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
        return ok_;
    }
    void set_ok(bool ok) {
        std::lock_guard lock(mutex_);
        ok_ = ok;
    }
    std::vector<MailMessage> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<MailMessage> messages_;
    bool ok_ = true;
};

// The six-digit code in a mail body.
inline std::optional<std::int32_t> CodeIn(const std::string& text) {
    std::smatch m;
    static const std::regex kCode("(^|[^0-9])([0-9]{6})([^0-9]|$)");
    if (!std::regex_search(text, m, kCode)) return std::nullopt;
    return std::stoi(m[2].str());
}

} // namespace orvel::server::testing
