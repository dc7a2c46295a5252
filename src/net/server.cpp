// [SECTION] The TCP/TLS server: an acceptor, one Connection per socket on its own strand, and a
// handler thread that runs every ServerHandler call in order.
#include "net/detail/asio.h"

#include "net/server.h"

#include "net/address.h"
#include "net/detail/outbound_queue.h"
#include "net/detail/stream.h"
#include "platform/log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <sys/resource.h>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace orvel::net {
namespace {

using detail::Tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
// Once this much has gone through a decoder whose buffer is empty, it is replaced by a fresh one,
// so the memory a large frame took is given back.
constexpr std::size_t kDecoderRenewBytes = 64 * 1024;
constexpr auto kAcceptRetryFirst = std::chrono::milliseconds(10); // doubling while accept fails
constexpr auto kAcceptRetryMax = std::chrono::milliseconds(1000);
constexpr int kMaxShedPerRound = 64; // sockets closed at once when no descriptor is left
constexpr auto kStopGrace = std::chrono::milliseconds(500); // beyond close_timeout_seconds, when stopping

Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(s, 0.0)));
}

std::vector<std::uint8_t> EncodeControl(const wire::Frame& frame) {
    std::vector<std::uint8_t> bytes;
    wire::EncodeFrame(frame, bytes); // control frames (WELCOME, PONG, BYE) always encode
    return bytes;
}

// Lines that an attacker could make the server repeat: each cause is logged at most once per
// interval, and the next line of that cause says how many were left out. Safe from any thread.
class ThrottledLog {
public:
    explicit ThrottledLog(Clock::duration interval) : interval_(interval) {}
    void Warn(const char* cause, const std::string& line) {
        std::size_t skipped = 0;
        {
            std::lock_guard lock(mutex_);
            Cause& c = causes_[cause];
            const auto now = Clock::now();
            if (c.logged && now - c.last < interval_) {
                ++c.skipped;
                return;
            }
            c.logged = true;
            c.last = now;
            skipped = std::exchange(c.skipped, 0);
        }
        LogWarning(skipped ? line + " (and " + std::to_string(skipped) + " more like it since the last)" : line);
    }

private:
    struct Cause {
        bool logged = false;
        Clock::time_point last;
        std::size_t skipped = 0;
    };
    const Clock::duration interval_;
    std::mutex mutex_;
    std::unordered_map<std::string, Cause> causes_; // a few fixed causes
};

// The client address without its port: the key of the per-address limit.
std::string HostOf(Tcp::socket& socket) {
    asio::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    return ec ? std::string("?") : endpoint.address().to_string();
}

class ServerImpl;

// Shared by a connection and its requests waiting for the handler: how many there are, and whether
// the connection has ended (then they are dropped, not handled).
struct RequestGate {
    std::atomic<std::size_t> pending{0};
    std::atomic<bool> ended{false};
};

// A queue that one consumer empties in batches: a producer learns from Push whether the queue
// was idle, and only then arranges a Drain(), so under load each wake-up of the consumer takes
// everything that came in meanwhile instead of costing one wake-up per item.
template <typename Item> class BatchQueue {
public:
    // Queues an item; true when the caller must arrange a Drain() (the queue was idle).
    bool Push(Item item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        return !std::exchange(scheduled_, true);
    }
    // By the one consumer: runs batches until the queue is empty.
    template <typename Run> void Drain(Run&& run) {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) {
                    scheduled_ = false;
                    return;
                }
                items_.swap(batch_);
            }
            run(batch_);
            const bool large = batch_.capacity() > kKeptItems;
            batch_.clear();
            if (large) batch_.shrink_to_fit(); // a burst does not keep its memory
        }
    }

private:
    static constexpr std::size_t kKeptItems = 4096;
    std::mutex mutex_;
    std::vector<Item> items_;
    bool scheduled_ = false;
    std::vector<Item> batch_; // the consumer's
};

// What the handler thread runs, in the order it was queued: requests as they are (no function
// object, no allocation of their own) and other work as functions.
struct HandlerItem {
    std::function<void()> fn; // empty: a request
    std::shared_ptr<RequestGate> gate;
    ConnectionId id = 0;
    wire::Request request;
};

// What Send, Close and SetLoggedIn ask of a connection, in the order asked.
struct OutgoingItem {
    enum class Kind : std::uint8_t { Frame, Close, LoggedIn, LoggedOut };
    ConnectionId id = 0;
    Kind kind = Kind::Frame;
    wire::ByeReason reason = wire::ByeReason::ServerCloses;
    std::vector<std::uint8_t> bytes;
};

// One accepted socket. Every member is used on the connection's strand only, except through
// Apply and RequestClose, which defer to it: called on a network thread
// (the handing-out of the handler's batch), the work runs after the caller on the same thread
// instead of waking another; from any other thread it is posted as usual.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerImpl& server, ConnectionId id, Tcp::socket socket, asio::ssl::context* tls, std::string host);
    const std::string& host() const { return host_; }

    void Start() {
        asio::post(executor_, [self = shared_from_this()] { self->Begin(); });
    }
    // What the handler asked of this connection (Send, Close, SetLoggedIn), one item or several
    // in their order, handed to the strand at once.
    void Apply(OutgoingItem item) {
        asio::defer(executor_, [self = shared_from_this(), item = std::move(item)]() mutable { self->ApplyOne(item); });
    }
    void Apply(std::vector<OutgoingItem> items) {
        asio::defer(executor_, [self = shared_from_this(), items = std::move(items)]() mutable {
            for (OutgoingItem& item : items) self->ApplyOne(item);
        });
    }
    void RequestClose(wire::ByeReason reason) {
        asio::defer(executor_, [self = shared_from_this(), reason] { self->BeginClose(reason, false); });
    }
    // Read only once the network threads have stopped.
    bool reported() const { return reported_ && phase_ != Phase::Closed; }

private:
    enum class Phase { Handshake, AwaitHello, Open, Closing, Closed };

    void Begin();
    void OnHandshake(const asio::error_code& ec);
    void Read();
    void OnReadable(const asio::error_code& ec);
    void OnRead(const asio::error_code& ec, const std::uint8_t* data, std::size_t n);
    void Process();
    void Handle(wire::Frame frame);
    void HandleHello(wire::Hello& hello);
    void SetLoggedIn(bool logged_in);
    void ApplyOne(OutgoingItem& item);
    void Enqueue(std::vector<std::uint8_t> bytes);
    void Write();
    void OnWrite(const asio::error_code& ec);
    void BeginClose(std::optional<wire::ByeReason> reason, bool drop_pending);
    void Terminate();
    void ArmSilenceTimer(Clock::time_point deadline);
    void ArmHelloTimer();
    void ArmPingTimer(Clock::time_point due);
    void ArmLoginTimer();
    void ArmFrameTimer();
    void StopAwaitingHello();
    std::size_t OutboundLimit() const;
    std::string Name() const { return "net: connection " + std::to_string(id_) + " (" + remote_ + ")"; }

    ServerImpl& server_;
    const ConnectionId id_;
    asio::any_io_executor executor_;
    detail::Stream stream_;
    asio::steady_timer silence_timer_;
    asio::steady_timer hello_timer_;
    asio::steady_timer ping_timer_;
    asio::steady_timer close_timer_;
    asio::steady_timer login_timer_;
    asio::steady_timer frame_timer_;
    wire::FrameDecoder decoder_;
    std::size_t fed_since_renew_ = 0;
    bool frame_begun_ = false; // part of a frame is buffered
    Clock::time_point frame_deadline_{};
    // Plain TCP reads into the network thread's buffer once the socket is readable, so a
    // connection at rest holds none; TLS reads through OpenSSL into a buffer of its own.
    std::unique_ptr<std::array<std::uint8_t, kReadChunk>> tls_read_buf_;
    detail::OutboundQueue out_;
    Phase phase_ = Phase::Handshake;
    bool reported_ = false;
    bool read_in_flight_ = false;
    bool awaiting_hello_ = true; // counted in the server's bound on sockets before HELLO
    bool logged_in_ = false;     // as the handler last said
    bool counted_without_login_ = false; // in the server's count of open connections not logged in
    std::shared_ptr<RequestGate> gate_ = std::make_shared<RequestGate>();
    Clock::time_point last_received_{};
    Clock::time_point last_sent_{};
    std::string remote_ = "?";
    const std::string host_;
};

class ServerImpl final : public Server {
public:
    ServerImpl(const ServerConfig& config, ServerHandler& handler)
        : config_(config), handler_(handler),
          acceptor_(asio::make_strand(io_)),
          accept_retry_(acceptor_.get_executor()), applications_(config.applications.begin(), config.applications.end()) {
        config_.network_threads = std::max(config_.network_threads, 1);
        config_.max_frames_per_read = std::max<std::size_t>(config_.max_frames_per_read, 1);
    }
    ~ServerImpl() override;

    bool Listen(std::string& error);

    std::uint16_t port() const override { return port_; }
    void Send(ConnectionId id, wire::Frame frame) override;
    void Close(ConnectionId id, wire::ByeReason reason) override {
        OutgoingItem item;
        item.id = id;
        item.kind = OutgoingItem::Kind::Close;
        item.reason = reason;
        QueueOutgoing(std::move(item));
    }
    void SetLoggedIn(ConnectionId id, bool logged_in) override {
        OutgoingItem item;
        item.id = id;
        item.kind = logged_in ? OutgoingItem::Kind::LoggedIn : OutgoingItem::Kind::LoggedOut;
        QueueOutgoing(std::move(item));
    }
    void Post(std::function<void()> fn) override {
        PostHandler(std::move(fn));
    }
    std::size_t connection_count() const override { return open_count_.load(); }

    // For connections.
    const ServerConfig& config() const { return config_; }
    bool stopping() const { return stopping_.load(); }
    ServerHandler& handler() { return handler_; }
    bool AcceptsApplication(const std::string& name) const { return applications_.count(name) != 0; }
    // A place among the open connections, not logged in; nullptr on success, else the limit's name.
    const char* TryAddOpen() {
        std::lock_guard lock(mutex_);
        if (open_count_.load() >= config_.max_connections) return "connection limit";
        if (without_login_count_ >= config_.max_connections_without_login) return "limit of connections without login";
        ++open_count_;
        ++without_login_count_;
        return nullptr;
    }
    void RemoveOpen() { open_count_.fetch_sub(1); }
    void CountWithoutLogin(bool add) {
        std::lock_guard lock(mutex_);
        if (add)
            ++without_login_count_;
        else if (without_login_count_ > 0)
            --without_login_count_;
    }
    ThrottledLog& throttled_log() { return throttled_log_; }
    void RemoveAwaitingHello() { awaiting_hello_count_.fetch_sub(1); }
    void Forget(ConnectionId id) {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        if (auto a = per_address_.find(it->second->host()); a != per_address_.end() && --a->second == 0)
            per_address_.erase(a);
        connections_.erase(it);
        if (connections_.empty()) all_closed_.notify_all();
        ++closed_since_trim_;
    }
    void PostHandler(std::function<void()> fn) {
        HandlerItem item;
        item.fn = std::move(fn);
        Queue(std::move(item));
    }
    // A request for the handler; counted in its gate until handled or dropped.
    void PostRequest(const std::shared_ptr<RequestGate>& gate, ConnectionId id, wire::Request request) {
        ++gate->pending;
        HandlerItem item;
        item.gate = gate;
        item.id = id;
        item.request = std::move(request);
        Queue(std::move(item));
    }

private:
    void Accept();
    void RetryAccept(const asio::error_code& ec);
    bool ShedOne();
    static void Shed(Tcp::socket& socket);
    void MeasureDescriptors();
    void Trim();
    void Queue(HandlerItem item) {
        if (handler_queue_.Push(std::move(item)))
            asio::post(handler_io_, [this] {
                handler_queue_.Drain([this](std::vector<HandlerItem>& batch) {
                    for (HandlerItem& i : batch) RunItem(i);
                });
            });
    }
    // Handler to connections: queued in order, handed to the connections by one network thread
    // per batch (one look-up under the lock for the batch, one wake-up of the network threads).
    void QueueOutgoing(OutgoingItem item) {
        if (outgoing_.Push(std::move(item)))
            asio::post(io_, [this] { outgoing_.Drain([this](std::vector<OutgoingItem>& batch) { Deliver(batch); }); });
    }
    void Deliver(std::vector<OutgoingItem>& batch);
    void RunItem(HandlerItem& item) {
        try {
            if (item.fn) {
                item.fn();
                return;
            }
            // Requests of an ended connection, or left when the server stops, are not handled.
            if (!item.gate->ended.load() && !stopping()) handler_.OnRequest(item.id, std::move(item.request));
        } catch (const std::exception& e) {
            LogError(std::string("net: server handler threw: ") + e.what());
        }
        if (!item.fn) --item.gate->pending;
    }

    static void RunLoop(asio::io_context& io, const char* what) {
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& e) {
                LogError(std::string("net: ") + what + " thread: " + e.what());
            }
        }
    }

    ServerConfig config_;
    ServerHandler& handler_;
    asio::io_context io_;
    asio::io_context handler_io_;
    BatchQueue<HandlerItem> handler_queue_;
    BatchQueue<OutgoingItem> outgoing_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> io_work_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> handler_work_;
    std::unique_ptr<asio::ssl::context> tls_;
    Tcp::acceptor acceptor_;
    asio::steady_timer accept_retry_;
    std::unordered_set<std::string> applications_;
    std::uint16_t port_ = 0;
    std::atomic<ConnectionId> next_id_{1};
    std::atomic<std::size_t> open_count_{0};
    std::atomic<std::size_t> awaiting_hello_count_{0}; // accepted sockets that have not said HELLO yet
    std::size_t without_login_count_ = 0;                // open and not logged in; under mutex_
    std::unordered_map<std::string, std::size_t> per_address_; // sockets per client host; under mutex_
    std::size_t closed_since_trim_ = 0;                  // under mutex_
    ThrottledLog throttled_log_{Seconds(config_.log_interval_seconds)};
    Clock::duration accept_retry_delay_ = kAcceptRetryFirst;
    int reserve_fd_ = -1; // given up when no descriptor is left, to accept and close one socket
    std::size_t socket_capacity_ = SIZE_MAX; // sockets that fit under the descriptor limit with headroom
    asio::steady_timer trim_timer_{acceptor_.get_executor()};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable all_closed_;
    std::unordered_map<ConnectionId, std::shared_ptr<Connection>> connections_;
    std::vector<std::thread> threads_;
    std::thread handler_thread_;
};

// [SECTION] Connection

Connection::Connection(ServerImpl& server, ConnectionId id, Tcp::socket socket, asio::ssl::context* tls,
                       std::string host)
    : server_(server), id_(id), executor_(socket.get_executor()), stream_(std::move(socket), tls),
      silence_timer_(executor_), hello_timer_(executor_), ping_timer_(executor_), close_timer_(executor_),
      login_timer_(executor_), frame_timer_(executor_), decoder_(server.config().max_frame_length),
      host_(std::move(host)) {}

void Connection::Begin() {
    remote_ = detail::RemoteAddress(stream_.socket());
    last_received_ = last_sent_ = Clock::now();
    ArmSilenceTimer(last_received_ + Seconds(server_.config().silence_timeout_seconds));
    ArmHelloTimer();
    if (!stream_.tls()) {
        // Reads are made by hand once the socket is readable (OnReadable); set once, not per read.
        asio::error_code ec;
        stream_.socket().non_blocking(true, ec);
        phase_ = Phase::AwaitHello;
        Read();
        return;
    }
    stream_.tls_stream().async_handshake(asio::ssl::stream_base::server,
                                         [self = shared_from_this()](const asio::error_code& ec) { self->OnHandshake(ec); });
}

void Connection::OnHandshake(const asio::error_code& ec) {
    if (phase_ != Phase::Handshake) return;
    if (ec) {
        LogWarning(Name() + ": TLS handshake failed: " + detail::TlsErrorText(ec));
        Terminate();
        return;
    }
    phase_ = Phase::AwaitHello;
    Read();
}

void Connection::Read() {
    if (read_in_flight_ || phase_ == Phase::Closed) return;
    read_in_flight_ = true;
    if (!stream_.tls()) {
        stream_.socket().async_wait(Tcp::socket::wait_read,
                                    [self = shared_from_this()](const asio::error_code& ec) { self->OnReadable(ec); });
        return;
    }
    if (!tls_read_buf_) tls_read_buf_ = std::make_unique<std::array<std::uint8_t, kReadChunk>>();
    stream_.AsyncReadSome(asio::buffer(*tls_read_buf_),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                              self->OnRead(ec, self->tls_read_buf_->data(), n);
                          });
}

void Connection::OnReadable(const asio::error_code& ec) {
    if (ec) {
        OnRead(ec, nullptr, 0);
        return;
    }
    thread_local std::array<std::uint8_t, kReadChunk> buf;
    asio::error_code read_ec;
    const std::size_t n = stream_.socket().read_some(asio::buffer(buf), read_ec);
    if (read_ec == asio::error::would_block || read_ec == asio::error::try_again) { // woken for nothing
        read_in_flight_ = false;
        Read();
        return;
    }
    OnRead(read_ec, buf.data(), n);
}

void Connection::OnRead(const asio::error_code& ec, const std::uint8_t* data, std::size_t n) {
    read_in_flight_ = false;
    if (phase_ == Phase::Closed) return;
    if (ec) {
        if (phase_ != Phase::Closing) LogDebug(Name() + ": closed by the peer (" + ec.message() + ")");
        Terminate();
        return;
    }
    last_received_ = Clock::now();
    if (phase_ == Phase::Closing) { // waiting for the peer to close: discard
        Read();
        return;
    }
    decoder_.Feed(data, n);
    fed_since_renew_ += n;
    Process();
}

void Connection::Process() {
    for (std::size_t i = 0; i < server_.config().max_frames_per_read; ++i) {
        if (phase_ != Phase::AwaitHello && phase_ != Phase::Open) return;
        wire::Frame frame;
        switch (decoder_.Next(frame)) {
        case wire::FrameDecoder::Status::Ready:
            frame_begun_ = false;
            Handle(std::move(frame));
            break;
        case wire::FrameDecoder::Status::NeedMore:
            if (decoder_.buffered() == 0) {
                frame_begun_ = false;
                if (fed_since_renew_ >= kDecoderRenewBytes) { // give back what a large frame took
                    decoder_ = wire::FrameDecoder(server_.config().max_frame_length);
                    fed_since_renew_ = 0;
                }
            } else if (!frame_begun_) {
                // Each byte resets the silence timer, so a frame trickled in has its own deadline.
                frame_begun_ = true;
                frame_deadline_ = Clock::now() + Seconds(server_.config().frame_timeout_seconds);
                ArmFrameTimer();
            }
            Read();
            return;
        case wire::FrameDecoder::Status::Error:
            LogWarning(Name() + ": malformed frame: " + decoder_.error() + "; closing with BYE 3");
            BeginClose(wire::ByeReason::ProtocolError, false);
            return;
        }
    }
    // The cap is reached: let other connections on this thread run before decoding more.
    asio::post(executor_, [self = shared_from_this()] { self->Process(); });
}

void Connection::HandleHello(wire::Hello& hello) {
    if (hello.version != wire::kProtocolVersion) {
        LogWarning(Name() + ": unsupported protocol version " + std::to_string(hello.version));
        BeginClose(wire::ByeReason::UnsupportedVersion, false);
        return;
    }
    if (!server_.AcceptsApplication(hello.application)) {
        LogWarning(Name() + ": unknown application \"" + hello.application + "\"");
        BeginClose(wire::ByeReason::UnknownApplication, false);
        return;
    }
    if (const char* limit = server_.TryAddOpen()) {
        server_.throttled_log().Warn(limit, Name() + ": " + limit + " reached; closing with BYE 2");
        BeginClose(wire::ByeReason::UserLimit, false);
        return;
    }
    phase_ = Phase::Open;
    reported_ = true;
    counted_without_login_ = true;
    ArmLoginTimer();
    // The handler hears of the connection before the client can act on its WELCOME, so handler
    // calls keep the order in which clients joined.
    server_.PostHandler([&handler = server_.handler(), id = id_, app = std::move(hello.application), remote = remote_] {
        handler.OnConnected(id, app, remote);
    });
    Enqueue(EncodeControl(wire::Welcome{}));
    ArmPingTimer(last_sent_ + Seconds(server_.config().ping_interval_seconds));
}

void Connection::SetLoggedIn(bool logged_in) {
    if (phase_ != Phase::Open || logged_in == logged_in_) return;
    logged_in_ = logged_in;
    counted_without_login_ = !logged_in;
    server_.CountWithoutLogin(!logged_in);
    if (logged_in)
        login_timer_.cancel();
    else
        ArmLoginTimer(); // logged out: a new deadline to log in again
}

std::size_t Connection::OutboundLimit() const {
    return logged_in_ ? server_.config().max_outbound_bytes
                      : std::min(server_.config().max_outbound_bytes, server_.config().max_outbound_bytes_without_login);
}

void Connection::Handle(wire::Frame frame) {
    if (phase_ == Phase::AwaitHello) {
        // Its first frame ends a socket's wait, whatever follows: one being refused is closing and
        // no longer holds a place among those waiting.
        StopAwaitingHello();
        if (auto* hello = std::get_if<wire::Hello>(&frame)) {
            HandleHello(*hello);
        } else {
            LogWarning(Name() + ": first frame is " + wire::ToString(wire::TypeOf(frame)) + ", not HELLO");
            BeginClose(wire::ByeReason::ProtocolError, false);
        }
        return;
    }
    switch (wire::TypeOf(frame)) {
    case wire::FrameType::Request: {
        // A client that sends faster than the handler answers would grow the handler's queue
        // without end: past the limit it is dropped like any other protocol abuse.
        if (gate_->pending.load() >= server_.config().max_pending_requests) {
            LogWarning(Name() + ": more than " + std::to_string(server_.config().max_pending_requests) +
                       " requests waiting; closing with BYE 3");
            BeginClose(wire::ByeReason::ProtocolError, false);
            return;
        }
        server_.PostRequest(gate_, id_, std::move(std::get<wire::Request>(frame)));
        return;
    }
    case wire::FrameType::Ping: Enqueue(EncodeControl(wire::Pong{std::get<wire::Ping>(frame).value})); return;
    case wire::FrameType::Pong: return;
    case wire::FrameType::Bye:
        LogDebug(Name() + ": client left (" + wire::ToString(std::get<wire::Bye>(frame).reason) + ")");
        BeginClose(std::nullopt, false);
        return;
    default:
        LogWarning(Name() + ": unexpected " + wire::ToString(wire::TypeOf(frame)) + " from a client; closing with BYE 3");
        BeginClose(wire::ByeReason::ProtocolError, false);
        return;
    }
}

void Connection::ApplyOne(OutgoingItem& item) {
    switch (item.kind) {
    case OutgoingItem::Kind::Frame: Enqueue(std::move(item.bytes)); return;
    case OutgoingItem::Kind::Close: BeginClose(item.reason, false); return;
    case OutgoingItem::Kind::LoggedIn: SetLoggedIn(true); return;
    case OutgoingItem::Kind::LoggedOut: SetLoggedIn(false); return;
    }
}

void Connection::Enqueue(std::vector<std::uint8_t> bytes) {
    if (phase_ != Phase::Open && phase_ != Phase::AwaitHello) return;
    if (!out_.Fits(bytes.size(), OutboundLimit())) {
        LogWarning(Name() + ": not reading, " + std::to_string(out_.queued_bytes()) + " bytes queued; dropping it with BYE 3");
        BeginClose(wire::ByeReason::ProtocolError, true);
        return;
    }
    last_sent_ = Clock::now();
    out_.Push(std::move(bytes));
    Write();
}

void Connection::Write() {
    if (phase_ == Phase::Closed) return;
    out_.Write(stream_, [self = shared_from_this()](const asio::error_code& ec, std::size_t) { self->OnWrite(ec); });
}

void Connection::OnWrite(const asio::error_code& ec) {
    out_.Written();
    if (phase_ == Phase::Closed) return;
    if (ec) {
        LogDebug(Name() + ": write failed: " + ec.message());
        Terminate();
        return;
    }
    Write();
}

// Sends what is queued (or only what is already in flight), then the BYE if any, then ends our
// direction and waits up to close_timeout_seconds for the peer to close its own.
void Connection::BeginClose(std::optional<wire::ByeReason> reason, bool drop_pending) {
    if (phase_ == Phase::Closing || phase_ == Phase::Closed) return;
    if (phase_ == Phase::Handshake) {
        Terminate();
        return;
    }
    phase_ = Phase::Closing;
    if (drop_pending) out_.DropPending();
    if (reason) out_.Push(EncodeControl(wire::Bye{*reason}));
    out_.ShutdownWhenEmpty();
    close_timer_.expires_after(Seconds(server_.config().close_timeout_seconds));
    close_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (!ec) self->Terminate();
    });
    Write();
    Read();
}

void Connection::Terminate() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    gate_->ended = true;
    silence_timer_.cancel();
    hello_timer_.cancel();
    ping_timer_.cancel();
    close_timer_.cancel();
    login_timer_.cancel();
    frame_timer_.cancel();
    stream_.Close();
    out_.DropPending();
    StopAwaitingHello();
    if (reported_) {
        if (counted_without_login_) server_.CountWithoutLogin(false);
        server_.RemoveOpen();
        server_.PostHandler([&handler = server_.handler(), id = id_] { handler.OnDisconnected(id); });
    }
    server_.Forget(id_);
}

void Connection::ArmSilenceTimer(Clock::time_point deadline) {
    silence_timer_.expires_at(deadline);
    silence_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || self->phase_ == Phase::Closed) return;
        const auto due = self->last_received_ + Seconds(self->server_.config().silence_timeout_seconds);
        if (Clock::now() < due) {
            self->ArmSilenceTimer(due);
            return;
        }
        LogDebug(self->Name() + ": nothing received for " + std::to_string(self->server_.config().silence_timeout_seconds) +
                 " s; dropping it");
        self->Terminate();
    });
}

// Silence alone does not end a connection that has not said HELLO: bytes that never complete a
// frame keep resetting the silence timer, so HELLO has its own deadline from the accept.
void Connection::ArmHelloTimer() {
    hello_timer_.expires_after(Seconds(server_.config().hello_timeout_seconds));
    hello_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || (self->phase_ != Phase::Handshake && self->phase_ != Phase::AwaitHello)) return;
        self->server_.throttled_log().Warn("hello timeout", self->Name() + ": no HELLO within " +
                                                                std::to_string(self->server_.config().hello_timeout_seconds) +
                                                                " s; closing");
        self->BeginClose(wire::ByeReason::ProtocolError, false);
    });
}

// A connection that has said HELLO holds a slot: it must log in within the deadline.
void Connection::ArmLoginTimer() {
    login_timer_.expires_after(Seconds(server_.config().login_timeout_seconds));
    login_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || self->phase_ != Phase::Open || self->logged_in_) return;
        self->server_.throttled_log().Warn("login timeout", self->Name() + ": not logged in within " +
                                                                std::to_string(self->server_.config().login_timeout_seconds) +
                                                                " s; closing with BYE 3");
        self->BeginClose(wire::ByeReason::ProtocolError, false);
    });
}

void Connection::ArmFrameTimer() {
    frame_timer_.expires_at(frame_deadline_);
    frame_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || !self->frame_begun_ || (self->phase_ != Phase::Open && self->phase_ != Phase::AwaitHello)) return;
        if (Clock::now() < self->frame_deadline_) { // a later frame began since: its own deadline
            self->ArmFrameTimer();
            return;
        }
        self->server_.throttled_log().Warn("frame timeout", self->Name() + ": a frame took longer than " +
                                                                std::to_string(self->server_.config().frame_timeout_seconds) +
                                                                " s to arrive; closing with BYE 3");
        self->BeginClose(wire::ByeReason::ProtocolError, false);
    });
}

void Connection::StopAwaitingHello() {
    if (!awaiting_hello_) return;
    awaiting_hello_ = false;
    hello_timer_.cancel();
    server_.RemoveAwaitingHello();
}

// Keep-alive: a client that only sends (position updates) hears from us at least this often,
// so its own silence limit does not drop it.
void Connection::ArmPingTimer(Clock::time_point due) {
    if (server_.config().ping_interval_seconds <= 0) return;
    ping_timer_.expires_at(due);
    ping_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || self->phase_ != Phase::Open) return;
        const auto interval = Seconds(self->server_.config().ping_interval_seconds);
        const auto now = Clock::now();
        if (now - self->last_sent_ >= interval) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
            self->Enqueue(EncodeControl(wire::Ping{static_cast<std::uint32_t>(ms)}));
        }
        self->ArmPingTimer(self->last_sent_ + interval);
    });
}

// [SECTION] Server

bool ServerImpl::Listen(std::string& error) {
    const auto address = ParseAddress(config_.listen, false);
    if (!address) {
        error = "cannot parse the listen address \"" + config_.listen + "\" (HOST:PORT)";
        return false;
    }
    if (!config_.tls_cert_file.empty() || !config_.tls_key_file.empty()) {
        if (config_.tls_cert_file.empty() || config_.tls_key_file.empty()) {
            error = "TLS needs both a certificate file and a key file";
            return false;
        }
        tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        if (!detail::RequireTls12(*tls_, error)) return false;
        asio::error_code ec;
        tls_->use_certificate_chain_file(config_.tls_cert_file, ec);
        if (ec) {
            error = "cannot load the TLS certificate " + config_.tls_cert_file + ": " + detail::TlsErrorText(ec);
            return false;
        }
        tls_->use_private_key_file(config_.tls_key_file, asio::ssl::context::pem, ec);
        if (ec) {
            error = "cannot load the TLS key " + config_.tls_key_file + ": " + detail::TlsErrorText(ec);
            return false;
        }
    }
    asio::error_code ec;
    Tcp::resolver resolver(io_);
    const auto results = resolver.resolve(address->host, std::to_string(address->port),
                                          Tcp::resolver::passive | Tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) {
        error = "cannot resolve " + config_.listen + ": " + ec.message();
        return false;
    }
    const Tcp::endpoint endpoint = results.begin()->endpoint();
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(Tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + config_.listen + ": " + ec.message();
        return false;
    }
    port_ = acceptor_.local_endpoint(ec).port();

    io_work_.emplace(io_.get_executor());
    handler_work_.emplace(handler_io_.get_executor());
    handler_thread_ = std::thread([this] { RunLoop(handler_io_, "handler"); });
    reserve_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    MeasureDescriptors();
    asio::post(acceptor_.get_executor(), [this] {
        Accept();
        Trim();
    });
    for (int i = 0; i < config_.network_threads; ++i) threads_.emplace_back([this] { RunLoop(io_, "network"); });
    return true;
}

void ServerImpl::Accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](const asio::error_code& ec, Tcp::socket socket) {
        if (stopping_ || ec == asio::error::operation_aborted) return;
        if (ec) {
            RetryAccept(ec);
            return;
        }
        accept_retry_delay_ = kAcceptRetryFirst;
        asio::error_code ignored;
        std::string host = HostOf(socket);
        if (awaiting_hello_count_.load() >= config_.max_connections) {
            // Sockets that never say HELLO would otherwise pile up without a bound.
            throttled_log_.Warn("hello limit", "net: " + std::to_string(config_.max_connections) +
                                                   " connections are waiting for HELLO; closing a new one from " + host);
            socket.close(ignored);
            Accept();
            return;
        }
        const ConnectionId id = next_id_.fetch_add(1);
        bool over = false, no_room = false;
        {
            std::lock_guard lock(mutex_);
            std::size_t& from_host = per_address_[host];
            no_room = connections_.size() >= socket_capacity_;
            over = !no_room && from_host >= config_.max_connections_per_address;
            if (from_host == 0 && (over || no_room)) per_address_.erase(host);
            if (!over && !no_room) {
                ++from_host;
                ++awaiting_hello_count_;
                socket.set_option(Tcp::no_delay(true), ignored);
                auto connection = std::make_shared<Connection>(*this, id, std::move(socket), tls_.get(), host);
                connections_.emplace(id, connection);
                connection->Start();
            }
        }
        if (no_room) {
            throttled_log_.Warn("descriptors", "net: " + std::to_string(socket_capacity_) +
                                                   " sockets open, the most the descriptor limit leaves room for; "
                                                   "closing a new one from " + host + " with BYE 2");
            Shed(socket);
        } else if (over) {
            throttled_log_.Warn("address limit", "net: " + host + " has " + std::to_string(config_.max_connections_per_address) +
                                                     " connections open; closing a new one");
            socket.close(ignored);
        }
        Accept();
    });
}

// Accept failed. Without a descriptor left (EMFILE, ENFILE) the sockets waiting in the backlog
// would hang unserved: the reserve descriptor is given up to take each one and close it with
// BYE 2. Then accepting waits, longer each time it fails, and the failure is logged once a second.
void ServerImpl::RetryAccept(const asio::error_code& ec) {
    const bool no_descriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
    int shed = 0;
    if (no_descriptors)
        while (shed < kMaxShedPerRound && ShedOne()) ++shed;
    // strerror, not the category's message(): the sanitizer build checks a virtual call's object
    // through a pipe, which cannot be opened when no descriptor is left.
    const std::string what = ec.category() == asio::system_category() ? std::strerror(ec.value()) : ec.message();
    throttled_log_.Warn("accept", "net: accept failed: " + what +
                                      (shed ? "; closed " + std::to_string(shed) + " waiting with BYE 2" : std::string()));
    accept_retry_.expires_after(accept_retry_delay_);
    accept_retry_delay_ = std::min<Clock::duration>(accept_retry_delay_ * 2, kAcceptRetryMax);
    accept_retry_.async_wait([this](const asio::error_code& wait_ec) {
        if (!wait_ec && !stopping_) Accept();
    });
}

bool ServerImpl::ShedOne() {
    if (reserve_fd_ < 0) return false;
    ::close(reserve_fd_);
    reserve_fd_ = -1;
    asio::error_code ec;
    acceptor_.non_blocking(true, ec);
    Tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    acceptor_.non_blocking(false, ec);
    const bool took = socket.is_open();
    if (took) Shed(socket);
    reserve_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return took;
}

// A socket that cannot be served: BYE 2 and closed at once.
void ServerImpl::Shed(Tcp::socket& socket) {
    static const std::vector<std::uint8_t> bye = EncodeControl(wire::Bye{wire::ByeReason::UserLimit});
    asio::error_code ec;
    socket.non_blocking(true, ec);
    socket.send(asio::buffer(bye), 0, ec); // best effort: a few bytes into an empty send buffer
    socket.shutdown(Tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

// Sockets are taken only while a headroom of descriptors stays free under the process's limit,
// for the database, mail and the runtime; past it a new socket is shed with BYE 2.
void ServerImpl::MeasureDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    std::size_t open = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++open;
    if (ec) return;
    const std::size_t reserved = open + config_.descriptor_headroom;
    socket_capacity_ = limit.rlim_cur > reserved ? static_cast<std::size_t>(limit.rlim_cur) - reserved : 0;
}

// After connections closed, memory freed by them is returned to the system (glibc keeps freed
// heap pages otherwise, and the peak of a burst would stay with the process).
void ServerImpl::Trim() {
    if (config_.trim_interval_seconds <= 0) return;
    trim_timer_.expires_after(Seconds(config_.trim_interval_seconds));
    trim_timer_.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping_) return;
        std::size_t closed = 0;
        {
            std::lock_guard lock(mutex_);
            closed = std::exchange(closed_since_trim_, 0);
        }
        if (closed > 0) ::malloc_trim(0);
        Trim();
    });
}

void ServerImpl::Send(ConnectionId id, wire::Frame frame) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!wire::EncodeFrame(frame, bytes, &error, config_.max_frame_length)) {
        LogError("net: " + std::string(wire::ToString(wire::TypeOf(frame))) + " for connection " + std::to_string(id) +
                 " not sent: " + error);
        return;
    }
    OutgoingItem item;
    item.id = id;
    item.bytes = std::move(bytes);
    QueueOutgoing(std::move(item));
}

void ServerImpl::Deliver(std::vector<OutgoingItem>& batch) {
    thread_local std::vector<std::shared_ptr<Connection>> found;
    found.clear();
    {
        std::lock_guard lock(mutex_);
        for (const OutgoingItem& item : batch) {
            auto it = connections_.find(item.id);
            found.push_back(it == connections_.end() ? nullptr : it->second);
        }
    }
    // Grouped by connection, each connection's items in their order: one hand-over to its strand
    // per batch, however many frames the batch holds for it.
    thread_local std::vector<std::size_t> order;
    order.clear();
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (found[i]) order.push_back(i); // a connection closed meanwhile: ignored
    std::stable_sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        return std::less<>()(found[a].get(), found[b].get());
    });
    for (std::size_t k = 0; k < order.size();) {
        std::size_t end = k + 1;
        while (end < order.size() && found[order[end]] == found[order[k]]) ++end;
        if (end - k == 1) {
            found[order[k]]->Apply(std::move(batch[order[k]]));
        } else {
            std::vector<OutgoingItem> items;
            items.reserve(end - k);
            for (std::size_t j = k; j < end; ++j) items.push_back(std::move(batch[order[j]]));
            found[order[k]]->Apply(std::move(items));
        }
        k = end;
    }
    found.clear();
}

ServerImpl::~ServerImpl() {
    stopping_ = true;
    if (threads_.empty()) return; // never started
    asio::post(acceptor_.get_executor(), [this] {
        asio::error_code ec;
        acceptor_.close(ec);
        accept_retry_.cancel();
        trim_timer_.cancel();
    });
    {
        std::unique_lock lock(mutex_);
        for (auto& [id, c] : connections_) c->RequestClose(wire::ByeReason::ServerCloses);
        all_closed_.wait_for(lock, Seconds(config_.close_timeout_seconds) + kStopGrace, [this] { return connections_.empty(); });
    }
    io_work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    if (reserve_fd_ >= 0) ::close(reserve_fd_);
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, c] : connections_)
            if (c->reported()) PostHandler([&handler = handler_, id = id] { handler.OnDisconnected(id); });
        connections_.clear();
    }
    handler_work_.reset();
    handler_thread_.join();
}

} // namespace

std::unique_ptr<Server> Server::Start(const ServerConfig& config, ServerHandler& handler, std::string& error) {
    auto server = std::make_unique<ServerImpl>(config, handler);
    if (!server->Listen(error)) return nullptr;
    return server;
}

} // namespace orvel::net
