// Private to src/net: one TCP socket, optionally wrapped in TLS, with the few operations the
// client and the server need. Owned by one connection object and used only on its executor.
#pragma once

#include "net/detail/asio.h"

#include <memory>
#include <string>
#include <utility>

namespace orvel::net::detail {

using Tcp = asio::ip::tcp;

class Stream {
public:
    // A client socket, not yet connected; tls null for plain TCP.
    Stream(const asio::any_io_executor& executor, asio::ssl::context* tls) : plain_(executor) {
        if (tls) tls_ = std::make_unique<asio::ssl::stream<Tcp::socket>>(executor, *tls);
    }
    // An accepted socket.
    Stream(Tcp::socket socket, asio::ssl::context* tls) : plain_(socket.get_executor()) {
        if (tls)
            tls_ = std::make_unique<asio::ssl::stream<Tcp::socket>>(std::move(socket), *tls);
        else
            plain_ = std::move(socket);
    }

    bool tls() const { return tls_ != nullptr; }
    Tcp::socket& socket() { return tls_ ? tls_->next_layer() : plain_; }
    asio::ssl::stream<Tcp::socket>& tls_stream() { return *tls_; }

    template <typename Buffers, typename Handler> void AsyncReadSome(const Buffers& buffers, Handler&& handler) {
        if (tls_)
            tls_->async_read_some(buffers, std::forward<Handler>(handler));
        else
            plain_.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <typename Buffers, typename Handler> void AsyncWrite(const Buffers& buffers, Handler&& handler) {
        if (tls_)
            asio::async_write(*tls_, buffers, std::forward<Handler>(handler));
        else
            asio::async_write(plain_, buffers, std::forward<Handler>(handler));
    }
    // Ends our direction at the TCP level. Over TLS no close_notify is sent: the protocol's BYE
    // frame already says the connection ends, and waiting for the peer's close_notify could stall.
    void ShutdownSend() {
        asio::error_code ec;
        socket().shutdown(Tcp::socket::shutdown_send, ec);
    }
    void Close() {
        asio::error_code ec;
        socket().close(ec);
    }

private:
    Tcp::socket plain_;
    std::unique_ptr<asio::ssl::stream<Tcp::socket>> tls_;
};

// "ip:port" of an endpoint, IPv6 in brackets; "?" when the socket has none.
std::string RemoteAddress(Tcp::socket& socket);

// Sets TLS 1.2 as the lowest version on a context; false (with error) when OpenSSL refuses.
bool RequireTls12(asio::ssl::context& context, std::string& error);

// The OpenSSL error text for a failed TLS call.
std::string TlsErrorText(const asio::error_code& ec);

} // namespace orvel::net::detail
