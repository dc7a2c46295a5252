/*
 * Small helpers for sockets and TLS that report failure through their results: a placeholder,
 * false with an error text, or a readable message for an error code.
 */
#include "net/detail/stream.h"

#include "net/address.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace orvel::net::detail {

std::string RemoteAddress(Tcp::socket& socket) {
    asio::error_code ec;
    const Tcp::endpoint ep = socket.remote_endpoint(ec);
    if (ec) return "?";
    return FormatAddress(ep.address().to_string(), ep.port());
}

bool RequireTls12(asio::ssl::context& context, std::string& error) {
    if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1) {
        error = "cannot require TLS 1.2";
        return false;
    }
    return true;
}

std::string TlsErrorText(const asio::error_code& ec) {
    std::string text = ec.message();
    // For SSL errors the value holds an OpenSSL error code, which OpenSSL itself spells out, cut
    // to fit the buffer.
    if (ec.category() == asio::error::get_ssl_category()) {
        char buf[256];
        ERR_error_string_n(static_cast<unsigned long>(ec.value()), buf, sizeof buf);
        text = buf;
    }
    return text;
}

} // namespace orvel::net::detail
