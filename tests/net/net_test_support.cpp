/*
 * Gives network tests their tools: a blocking client socket, a loopback listener, a call recorder,
 * a heap counter, temporary certificate files and a bounded wait. The client's reads go through
 * ReadSome, which polls with the shared time limit and then reads from TLS or the plain socket;
 * ReadFrame feeds those bytes to the decoder, while WaitClosed throws them away. The recorder's
 * callbacks append under one mutex and its getters return copies, so the waiting calls can poll
 * from the test's thread while the server is still calling in.
 */
#include "net_test_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its allocator replaces malloc's).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace orvel::net::test {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // The predicate is tested before the clock, so one that already holds returns without
    // sleeping, and one that comes true during the last sleep still counts.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::vector<std::uint8_t> Encode(const wire::Frame& frame) {
    std::vector<std::uint8_t> out;
    wire::EncodeFrame(frame, out);
    return out;
}

// [SECTION] RawClient

RawClient::~RawClient() { Close(); }

bool RawClient::Connect(std::uint16_t port, int receive_buffer, const char* local_host) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    // Only the address is bound; the port stays 0, so the system picks a free one.
    if (local_host) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, local_host, &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return false;
    }
    // Set before connect, because the receive window offered to the peer is settled from the
    // handshake on.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    // Small frames go out at once instead of waiting for earlier data to be acknowledged; tests
    // that send single bytes depend on it.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // The numbers cover the whole process, so the server's memory and the test's own vectors are
    // counted together. Compare two readings rather than use one alone.
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd; // small blocks and the ones mapped on their own
#endif
}

bool RawClient::StartTls(const std::string& ca_file) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Stored before anything can fail, so that Close frees it after an early return.
    ssl_ctx_ = ctx;
    if (!ca_file.empty()) {
        // An SSL object takes its settings from the context when it is created, so verification
        // has to be set up before SSL_new.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) != 1) return false;
    }
    SSL* ssl = SSL_new(ctx);
    ssl_ = ssl;
    SSL_set_fd(ssl, fd_);
    return SSL_connect(ssl) == 1;
}

bool RawClient::Send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    // A send may take only part of the bytes, so the loop goes on from where it stopped. An empty
    // vector succeeds without touching the socket.
    while (done < bytes.size()) {
        long n;
        // MSG_NOSIGNAL on the plain path turns a write to a closed peer into an error return;
        // otherwise SIGPIPE would end the test process.
        if (ssl_)
            n = SSL_write(static_cast<SSL*>(ssl_), bytes.data() + done, static_cast<int>(bytes.size() - done));
        else
            n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

long RawClient::ReadSome(std::uint8_t* buf, std::size_t size) {
    // TLS may hold bytes it has already decrypted. The socket no longer shows them as readable, so
    // polling first could wait out the full limit with data at hand.
    if (!(ssl_ && SSL_pending(static_cast<SSL*>(ssl_)) > 0)) {
        pollfd p{fd_, POLLIN, 0};
        const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kWait).count());
        if (::poll(&p, 1, ms) <= 0) return -1;
    }
    if (ssl_) {
        const int n = SSL_read(static_cast<SSL*>(ssl_), buf, static_cast<int>(size));
        if (n > 0) return n;
        // OpenSSL keeps errors in a queue per thread; leftovers could be mistaken for the failure
        // of a later call on this thread.
        ERR_clear_error();
        return 0; // close_notify, a TCP close without it, or a reset: all end the connection here
    }
    const long n = ::recv(fd_, buf, size, 0);
    if (n < 0) return errno == ECONNRESET ? 0 : -1;
    return n;
}

// The decoder is asked before the socket because one read can bring several frames; the extra ones
// stay in it for later calls. The time limit applies to each read, so a frame arriving in pieces
// may take longer in total.
std::optional<wire::Frame> RawClient::ReadFrame() {
    for (;;) {
        wire::Frame frame;
        switch (decoder_.Next(frame)) {
        case wire::FrameDecoder::Status::Ready:
            if (skip_pings_ && wire::TypeOf(frame) == wire::FrameType::Ping) continue;
            return frame;
        case wire::FrameDecoder::Status::Error: return std::nullopt;
        // This break leaves only the switch and goes on to read more, while the continue above
        // asks the decoder again without reading.
        case wire::FrameDecoder::Status::NeedMore: break;
        }
        std::uint8_t buf[4096];
        const long n = ReadSome(buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        decoder_.Feed(buf, static_cast<std::size_t>(n));
    }
}

// Reads past the decoder, so the bytes need not form valid frames. Each read gets the full time
// limit anew, and a peer that stays open but silent gives false.
bool RawClient::WaitClosed() {
    std::uint8_t buf[65536];
    for (;;) {
        const long n = ReadSome(buf, sizeof buf);
        if (n == 0) {
            Close();
            return true;
        }
        if (n < 0) return false;
    }
}

// May be called repeatedly, since the handles are reset. SSL_free does not close a descriptor
// given through SSL_set_fd, so the socket is closed separately. No TLS shutdown is sent; the peer
// just sees the TCP connection end.
void RawClient::Close() {
    if (ssl_) SSL_free(static_cast<SSL*>(ssl_));
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
    ssl_ = nullptr;
    ssl_ctx_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// [SECTION] RawListener

RawListener::RawListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the system choose, and getsockname then overwrites addr with the real
    // port. If a step fails, port_ stays 0.
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
}

RawListener::~RawListener() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawListener::Accept(RawClient& into) {
    pollfd p{fd_, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kWait).count());
    if (::poll(&p, 1, ms) <= 0) return false;
    const int fd = ::accept(fd_, nullptr, nullptr);
    if (fd < 0) return false;
    // The client owns the descriptor from here on and closes it. Adopt just overwrites fd_, so
    // pass a client that holds no socket.
    into.Adopt(fd);
    return true;
}

std::uint16_t ClosedPort() {
    RawListener listener; // bound, then closed: nothing listens there afterwards
    return listener.port();
}

// [SECTION] RecordingHandler

void RecordingHandler::NoteThread() {
    // For code that runs on the handler thread outside the three callbacks, such as a posted task.
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
}

void RecordingHandler::OnConnected(ConnectionId id, const std::string& application, const std::string& remote_address) {
    {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        connected_.push_back({id, application, remote_address});
    }
    // Called with the mutex released, so a hook may block or use the getters without stopping the
    // test from reading. The connection is already recorded, so WaitConnected can see it while the
    // hook still runs.
    if (on_connected) on_connected(id);
}

void RecordingHandler::OnRequest(ConnectionId id, wire::Request request) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    requests_.emplace_back(id, std::move(request));
}

void RecordingHandler::OnDisconnected(ConnectionId id) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    disconnected_.push_back(id);
}

std::vector<RecordingHandler::Connected> RecordingHandler::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}
std::vector<std::pair<ConnectionId, wire::Request>> RecordingHandler::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}
std::vector<ConnectionId> RecordingHandler::disconnected() const {
    std::lock_guard lock(mutex_);
    return disconnected_;
}
std::vector<std::thread::id> RecordingHandler::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::vector<ConnectionId> RecordingHandler::WaitConnected(std::size_t n) const {
    // The result of the wait is dropped: after a timeout the list is simply shorter than n, so
    // callers check its size. It can also be longer if more connections arrived.
    WaitUntil([&] { return connected().size() >= n; });
    std::vector<ConnectionId> ids;
    for (const auto& c : connected()) ids.push_back(c.id);
    return ids;
}

bool RecordingHandler::WaitDisconnected(ConnectionId id) const {
    return WaitUntil([&] {
        const auto d = disconnected();
        return std::find(d.begin(), d.end(), id) != d.end();
    });
}

// [SECTION] Files

TempDir::TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("orvel-net-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::optional<Certificate> MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& name) {
    Certificate c{(dir / (name + ".crt")).string(), (dir / (name + ".key")).string()};
    // The key is written without a passphrase, so nothing prompts for one. The quotes keep a path
    // with spaces in one piece.
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1"
                                " -keyout '" + c.key_file + "' -out '" + c.cert_file + "' >/dev/null 2>&1";
    // A missing openssl program also ends here, because the shell then returns a non-zero status.
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return c;
}

} // namespace orvel::net::test
