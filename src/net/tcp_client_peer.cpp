// [SECTION] The TCP/TLS client peer: a Link per connection attempt on the network thread, and an
// inbox of callbacks that Service() delivers on the owner's thread.
#include "net/detail/asio.h"

#include "net/tcp_client_peer.h"

#include "net/address.h"
#include "net/detail/outbound_queue.h"
#include "net/detail/stream.h"
#include "platform/log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace orvel::net {
namespace {

using detail::Tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
constexpr double kAbandonCloseSeconds = 0.25; // BYE when the peer is destroyed: wait no longer
constexpr auto kMinTick = std::chrono::milliseconds(5);
constexpr auto kMaxTick = std::chrono::milliseconds(250);

Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(s, 0.0)));
}

struct StatusItem {
    StatusCode code;
};
struct DebugItem {
    DebugLevel level;
    std::string message;
};
using Item = std::variant<StatusItem, DebugItem, OperationResponse, EventData>;

// Filled by the network thread (and by the owner for its own refusals), emptied by Service().
// A Service() that finds nothing waiting takes no lock, so an owner polling in a tight loop does
// not contend with the network thread pushing.
class Inbox {
public:
    // The muted test and the append share one lock, so no item can slip in after Mute() has
    // returned. waiting_ is stored under the same lock and so matches the queue length whenever
    // the mutex is free.
    void Push(Item item) {
        std::lock_guard lock(mutex_);
        if (muted_) return;
        items_.push_back(std::move(item));
        waiting_.store(items_.size(), std::memory_order_release);
    }
    // Up to max items, oldest first.
    std::vector<Item> Take(std::size_t max) {
        std::vector<Item> out;
        if (waiting_.load(std::memory_order_acquire) == 0) return out;
        std::lock_guard lock(mutex_);
        const std::size_t n = std::min(max, items_.size());
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(std::move(items_.front()));
            items_.pop_front();
        }
        waiting_.store(items_.size(), std::memory_order_release);
        return out;
    }
    // Muting is one-way. The destroyed peer's link still shares this inbox while it closes, and
    // without the flag its items would pile up with nobody left to take them.
    void Mute() {
        std::lock_guard lock(mutex_);
        muted_ = true;
        items_.clear();
        waiting_.store(0, std::memory_order_release);
    }

    // Written by the network thread when a PONG arrives; -1 until then.
    std::atomic<double> round_trip_ms{-1.0};

private:
    std::mutex mutex_;
    std::deque<Item> items_;
    std::atomic<std::size_t> waiting_{0};
    bool muted_ = false;
};

StatusCode StatusForBye(wire::ByeReason reason) {
    switch (reason) {
    case wire::ByeReason::UserLimit: return StatusCode::DisconnectByServerUserLimit;
    case wire::ByeReason::ProtocolError:
    case wire::ByeReason::UnknownApplication:
    case wire::ByeReason::UnsupportedVersion: return StatusCode::DisconnectByServerLogic;
    case wire::ByeReason::ClientLeaves:
    case wire::ByeReason::ServerCloses: return StatusCode::DisconnectByServer;
    }
    return StatusCode::DisconnectByServer;
}

std::vector<std::uint8_t> EncodeControl(const wire::Frame& frame) {
    std::vector<std::uint8_t> bytes;
    wire::EncodeFrame(frame, bytes); // HELLO (its name is checked by Connect), PING, PONG, BYE
    return bytes;
}

// [SECTION] Link: one connection attempt, used on the network thread only.
//
// Phases run forward only. Every way out ends in Finish(), which reports Disconnect exactly once;
// a more specific status is reported just before it (or, for our own BYE, before the close wait).
class Link : public std::enable_shared_from_this<Link> {
public:
    // The TLS context is made before the stream, which takes a pointer to it, or null for a plain
    // address. A setup failure is only remembered in tls_error_ here; Start() reports it, once
    // Finish() has a stream to close.
    Link(asio::io_context& io, std::shared_ptr<Inbox> inbox, const ClientOptions& options, std::uint64_t attempt,
         Address address, std::string application)
        : inbox_(std::move(inbox)), options_(options), attempt_(attempt), address_(std::move(address)),
          application_(std::move(application)), resolver_(io), tick_timer_(io), deadline_timer_(io),
          decoder_(options.max_frame_length), epoch_(Clock::now()) {
        if (address_.tls) MakeTlsContext();
        stream_.emplace(io.get_executor(), tls_.get());
    }

    std::uint64_t attempt() const { return attempt_; }
    void Start();
    void SendRequests(std::vector<std::uint8_t> bytes);
    // The owner's Disconnect(): BYE 0 when a connection is up, then Disconnect.
    void Leave(double close_seconds);

private:
    // A plain connection skips Handshaking. Each phase before Ended has a timer: deadline_timer_
    // limits Resolving and Connecting together, Tick() watches Handshaking, AwaitWelcome and Open,
    // and deadline_timer_ is used again for Closing. A new phase needs a place in one of them, or
    // the link could wait forever.
    enum class Phase { Resolving, Connecting, Handshaking, AwaitWelcome, Open, Closing, Ended };

    void MakeTlsContext();
    void OnResolved(const asio::error_code& ec, const Tcp::resolver::results_type& results);
    void OnConnected(const asio::error_code& ec);
    void OnHandshake(const asio::error_code& ec);
    void SendHello();
    void Read();
    void OnRead(const asio::error_code& ec, std::size_t n);
    void Handle(wire::Frame frame);
    void Queue(std::vector<std::uint8_t> bytes);
    void Write();
    void OnWrite(const asio::error_code& ec);
    void Tick();
    void ArmTick();
    // A malformed or unexpected frame from the server: report Exception, answer BYE, close.
    void Violation(const std::string& what, wire::ByeReason reason = wire::ByeReason::ProtocolError);
    // Ends at once: the debug line and status (if any), then Disconnect.
    void Fail(std::optional<StatusCode> status, DebugLevel level, const std::string& message);
    void CloseWithBye(wire::ByeReason reason, double close_seconds);
    void Finish();

    void Emit(Item item) { inbox_->Push(std::move(item)); }
    // Errors are logged here as well; warnings (a failed connect, which a retrying listener sees
    // every second while no server answers) are left to the listener to log or not.
    void Debug(DebugLevel level, std::string message) {
        if (level == DebugLevel::Error) LogWarning("net: " + message);
        Emit(DebugItem{level, std::move(message)});
    }
    std::string Target() const { return FormatAddress(address_.host, address_.port); }

    std::shared_ptr<Inbox> inbox_;
    const ClientOptions options_; // a copy: the link may outlive its peer while it closes
    const std::uint64_t attempt_;
    const Address address_;
    const std::string application_;
    std::unique_ptr<asio::ssl::context> tls_;
    std::string tls_error_;
    Tcp::resolver resolver_;
    std::optional<detail::Stream> stream_;
    asio::steady_timer tick_timer_;
    asio::steady_timer deadline_timer_; // the connect time-out, then the close wait
    wire::FrameDecoder decoder_;
    std::array<std::uint8_t, kReadChunk> read_buf_{};
    detail::OutboundQueue out_;
    Phase phase_ = Phase::Resolving;
    // Guards read_buf_, which has room for one read at a time. Read() sets it and OnRead() clears
    // it, so Read() may be called whether or not a read is pending.
    bool read_in_flight_ = false;
    const Clock::time_point epoch_;
    Clock::time_point last_received_{};
    Clock::time_point last_sent_{};
};

void Link::MakeTlsContext() {
    tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    if (!detail::RequireTls12(*tls_, tls_error_)) return;
    if (!options_.tls_verify_peer) {
        tls_->set_verify_mode(asio::ssl::verify_none);
        return;
    }
    // Each later step runs only while ec is clear, so the text reports the first failure. The host
    // name check is needed on top because a valid chain alone does not show that the certificate
    // belongs to this host.
    asio::error_code ec;
    tls_->set_verify_mode(asio::ssl::verify_peer, ec);
    if (!ec) {
        if (options_.tls_ca_file.empty())
            tls_->set_default_verify_paths(ec);
        else
            tls_->load_verify_file(options_.tls_ca_file, ec);
    }
    if (!ec) tls_->set_verify_callback(asio::ssl::host_name_verification(address_.host), ec);
    if (ec) tls_error_ = "cannot set up TLS verification (" + options_.tls_ca_file + "): " + detail::TlsErrorText(ec);
}

// Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
// link. Each asynchronous handler captures such a pointer, which keeps the link alive while its
// operation is pending.
void Link::Start() {
    if (!tls_error_.empty()) {
        Fail(StatusCode::EncryptionFailedToEstablish, DebugLevel::Error, tls_error_);
        return;
    }
    Debug(DebugLevel::Info, "connecting to " + std::string(address_.tls ? "tls://" : "") + Target());
    deadline_timer_.expires_after(Seconds(options_.connect_timeout_seconds));
    deadline_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        // Cancelling a timer does not call back a handler that is already queued, so the phase is
        // tested as well as ec. Without that, a deadline expiring just as the connection succeeds
        // would fail a good link.
        if (ec || (self->phase_ != Phase::Resolving && self->phase_ != Phase::Connecting)) return;
        self->Fail(StatusCode::ExceptionOnConnect, DebugLevel::Warning, "connecting to " + self->Target() + " timed out");
    });
    resolver_.async_resolve(address_.host, std::to_string(address_.port), Tcp::resolver::numeric_service,
                            [self = shared_from_this()](const asio::error_code& ec, Tcp::resolver::results_type results) {
                                self->OnResolved(ec, results);
                            });
}

void Link::OnResolved(const asio::error_code& ec, const Tcp::resolver::results_type& results) {
    if (phase_ != Phase::Resolving) return;
    if (ec || results.empty()) {
        Fail(StatusCode::ExceptionOnConnect, DebugLevel::Warning, "cannot resolve " + address_.host + ": " + ec.message());
        return;
    }
    phase_ = Phase::Connecting;
    asio::async_connect(stream_->socket(), results,
                        [self = shared_from_this()](const asio::error_code& connect_ec, const Tcp::endpoint&) {
                            self->OnConnected(connect_ec);
                        });
}

void Link::OnConnected(const asio::error_code& ec) {
    if (phase_ != Phase::Connecting) return;
    if (ec) {
        Fail(StatusCode::ExceptionOnConnect, DebugLevel::Warning, "cannot connect to " + Target() + ": " + ec.message());
        return;
    }
    // The connect deadline ends here and the tick takes over. Both time stamps must be set before
    // it is armed: left at their defaults they would look like a very long silence, and the first
    // Tick() could drop a fresh connection.
    deadline_timer_.cancel();
    asio::error_code ignored;
    stream_->socket().set_option(Tcp::no_delay(true), ignored);
    last_received_ = last_sent_ = Clock::now();
    ArmTick();
    if (!stream_->tls()) {
        SendHello();
        return;
    }
    phase_ = Phase::Handshaking;
    asio::error_code parse_ec;
    asio::ip::make_address(address_.host, parse_ec);
    if (parse_ec) // SNI for host names only; SSL_set_tlsext_host_name without its C cast
        SSL_ctrl(stream_->tls_stream().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(address_.host.c_str()));
    stream_->tls_stream().async_handshake(asio::ssl::stream_base::client,
                                          [self = shared_from_this()](const asio::error_code& hs_ec) { self->OnHandshake(hs_ec); });
}

void Link::OnHandshake(const asio::error_code& ec) {
    if (phase_ != Phase::Handshaking) return;
    if (ec) {
        Fail(StatusCode::EncryptionFailedToEstablish, DebugLevel::Error,
             "TLS handshake with " + Target() + " failed: " + detail::TlsErrorText(ec));
        return;
    }
    Emit(StatusItem{StatusCode::EncryptionEstablished});
    SendHello();
}

void Link::SendHello() {
    // The phase is set first because Queue() can end the link. Assigned afterwards, it would turn
    // an ended link back into a waiting one. If the link did end, Read() sees Ended and starts
    // nothing.
    phase_ = Phase::AwaitWelcome;
    Queue(EncodeControl(wire::Hello{wire::kProtocolVersion, application_}));
    Read();
}

void Link::Read() {
    if (read_in_flight_ || phase_ == Phase::Ended) return;
    read_in_flight_ = true;
    stream_->AsyncReadSome(asio::buffer(read_buf_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
        self->OnRead(ec, n);
    });
}

void Link::OnRead(const asio::error_code& ec, std::size_t n) {
    read_in_flight_ = false;
    if (phase_ == Phase::Ended) return;
    if (phase_ == Phase::Closing) { // our BYE is out: wait for the server to close, discarding
        if (ec)
            Finish();
        else
            Read();
        return;
    }
    if (ec) {
        // A TLS server that closes the socket without the TLS closing message shows up as
        // stream_truncated. Here it means the same as a plain end of file, so both give
        // DisconnectByServer and not a socket error.
        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            Fail(StatusCode::DisconnectByServer, DebugLevel::Info, "the server closed the connection without BYE");
        else
            Fail(StatusCode::Exception, DebugLevel::Error, "socket error: " + ec.message());
        return;
    }
    last_received_ = Clock::now();
    decoder_.Feed(read_buf_.data(), n);
    // A read holds at most kReadChunk bytes, so the frames decoded here are bounded too.
    for (;;) {
        wire::Frame frame;
        switch (decoder_.Next(frame)) {
        case wire::FrameDecoder::Status::Ready:
            Handle(std::move(frame));
            // Handle() may have ended the link or begun the close. What is still in the decoder is
            // then left unhandled; for a close, CloseWithBye() has already started the read that
            // waits for the server.
            if (phase_ != Phase::AwaitWelcome && phase_ != Phase::Open) return;
            break;
        case wire::FrameDecoder::Status::NeedMore: Read(); return;
        case wire::FrameDecoder::Status::Error: Violation("malformed frame from the server: " + decoder_.error()); return;
        }
    }
}

// A case that accepts the frame returns; one that breaks reaches the Violation() at the end. PING,
// PONG and BYE are accepted before WELCOME too, while responses and events need an open link. A
// second WELCOME is a violation, since the phase is then Open.
void Link::Handle(wire::Frame frame) {
    const wire::FrameType type = wire::TypeOf(frame);
    switch (type) {
    case wire::FrameType::Ping: Queue(EncodeControl(wire::Pong{std::get<wire::Ping>(frame).value})); return;
    case wire::FrameType::Pong: {
        // The value is our own clock when the PING went out (wrapping at 2^32 ms).
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - epoch_).count();
        // Unsigned subtraction survives the wrap. A PING sent at 4294967290 and answered at
        // 4294967316 gives a truncated clock of 20, and 20 - 4294967290 is 26 modulo 2^32, the
        // true delay in ms.
        const std::uint32_t elapsed = static_cast<std::uint32_t>(ms) - std::get<wire::Pong>(frame).value;
        if (elapsed < 60'000) inbox_->round_trip_ms = static_cast<double>(elapsed);
        return;
    }
    case wire::FrameType::Bye: {
        const wire::ByeReason reason = std::get<wire::Bye>(frame).reason;
        Fail(StatusForBye(reason), DebugLevel::Info,
             "the server said BYE " + std::to_string(static_cast<int>(reason)) + " (" + wire::ToString(reason) + ")");
        return;
    }
    case wire::FrameType::Welcome:
        if (phase_ != Phase::AwaitWelcome) break;
        if (std::get<wire::Welcome>(frame).version != wire::kProtocolVersion) {
            Violation("the server speaks protocol version " + std::to_string(std::get<wire::Welcome>(frame).version),
                      wire::ByeReason::UnsupportedVersion);
            return;
        }
        phase_ = Phase::Open;
        Emit(StatusItem{StatusCode::Connect});
        return;
    case wire::FrameType::Response:
        if (phase_ != Phase::Open) break;
        {
            auto& r = std::get<wire::Response>(frame);
            Emit(OperationResponse{r.operation, r.return_code, std::move(r.debug_message), std::move(r.params)});
        }
        return;
    case wire::FrameType::Event:
        if (phase_ != Phase::Open) break;
        {
            auto& e = std::get<wire::Event>(frame);
            Emit(EventData{e.code, std::move(e.params)});
        }
        return;
    case wire::FrameType::Hello:
    case wire::FrameType::Request: break;
    }
    Violation(std::string("unexpected ") + wire::ToString(type) + " from the server" +
              (phase_ == Phase::AwaitWelcome ? " before WELCOME" : ""));
}

void Link::SendRequests(std::vector<std::uint8_t> bytes) {
    if (phase_ == Phase::Open) Queue(std::move(bytes)); // otherwise the connection is gone: dropped
}

void Link::Queue(std::vector<std::uint8_t> bytes) {
    if (phase_ == Phase::Ended || phase_ == Phase::Closing) return;
    if (!out_.Fits(bytes.size(), options_.max_outbound_bytes)) {
        Fail(StatusCode::Exception, DebugLevel::Error,
             "the server is not reading: " + std::to_string(out_.queued_bytes()) + " bytes waiting to be sent");
        return;
    }
    // Stamped when the bytes are queued, not when the socket has taken them. Any frame, a PONG
    // included, therefore puts off the next PING.
    last_sent_ = Clock::now();
    out_.Push(std::move(bytes));
    Write();
}

void Link::Write() {
    if (phase_ == Phase::Ended) return;
    out_.Write(*stream_, [self = shared_from_this()](const asio::error_code& ec, std::size_t) { self->OnWrite(ec); });
}

void Link::OnWrite(const asio::error_code& ec) {
    out_.Written();
    if (phase_ == Phase::Ended) return;
    if (ec) {
        if (phase_ == Phase::Closing)
            Finish();
        else
            Fail(StatusCode::Exception, DebugLevel::Error, "socket error: " + ec.message());
        return;
    }
    Write();
}

// Wakes at a quarter of the shorter interval, kept between 5 and 250 ms. Intervals of 4 s and 10 s
// give 1 s, cut to 250 ms; 0.5 s gives 125 ms; zero gives 5 ms, so the timer does not spin. Tick()
// notices a limit by polling, so it reacts up to about one period late.
void Link::ArmTick() {
    const auto period = std::clamp(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            Seconds(std::min(options_.ping_interval_seconds, options_.silence_timeout_seconds) / 4)),
        kMinTick, kMaxTick);
    tick_timer_.expires_after(period);
    tick_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (!ec) self->Tick();
    });
}

void Link::Tick() {
    // This also stops the timer: Queue() below can end the link, and the ArmTick() after it then
    // sets one more tick, which returns here.
    if (phase_ != Phase::Handshaking && phase_ != Phase::AwaitWelcome && phase_ != Phase::Open) return;
    const auto now = Clock::now();
    // Nothing in the handshake renews last_received_, so the handshake and the wait for the first
    // bytes after it share one silence limit, counted from the TCP connect.
    if (now - last_received_ >= Seconds(options_.silence_timeout_seconds)) {
        const std::string message = "nothing received from " + Target() + " for " +
                                    std::to_string(options_.silence_timeout_seconds) + " s";
        Fail(phase_ == Phase::Handshaking ? StatusCode::EncryptionFailedToEstablish : StatusCode::TimeoutDisconnect,
             DebugLevel::Warning, message);
        return;
    }
    if (phase_ == Phase::Open && now - last_sent_ >= Seconds(options_.ping_interval_seconds)) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - epoch_).count();
        Queue(EncodeControl(wire::Ping{static_cast<std::uint32_t>(ms)}));
    }
    ArmTick();
}

void Link::Violation(const std::string& what, wire::ByeReason reason) {
    Debug(DebugLevel::Error, what + "; closing with BYE " + std::to_string(static_cast<int>(reason)));
    Emit(StatusItem{StatusCode::Exception});
    CloseWithBye(reason, options_.close_timeout_seconds);
}

// While Closing, our own BYE has settled why the link ends, so a failure only finishes it.
// Otherwise the listener gets a fixed order: debug line, status, then Disconnect from Finish().
void Link::Fail(std::optional<StatusCode> status, DebugLevel level, const std::string& message) {
    if (phase_ == Phase::Ended) return;
    if (phase_ != Phase::Closing) {
        Debug(level, message);
        if (status) Emit(StatusItem{*status});
    }
    Finish();
}

// Before HELLO there is no session to take leave of, so the link just ends. If it is already
// Closing, the first deadline stands: destroying the peer during a 2 s close wait does not shorten
// it to 0.25 s.
void Link::Leave(double close_seconds) {
    switch (phase_) {
    case Phase::Resolving:
    case Phase::Connecting:
    case Phase::Handshaking: Finish(); return;
    case Phase::AwaitWelcome:
    case Phase::Open: CloseWithBye(wire::ByeReason::ClientLeaves, close_seconds); return;
    case Phase::Closing:
    case Phase::Ended: return;
    }
}

void Link::CloseWithBye(wire::ByeReason reason, double close_seconds) {
    if (phase_ == Phase::Closing || phase_ == Phase::Ended) return;
    out_.Push(EncodeControl(wire::Bye{reason})); // past the outbound limit on purpose: it is the last frame
    phase_ = Phase::Closing;
    out_.ShutdownWhenEmpty();
    tick_timer_.cancel();
    // The close ends at whichever comes first: the server closing its side, a socket error or this
    // deadline.
    deadline_timer_.expires_after(Seconds(close_seconds));
    deadline_timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (!ec) self->Finish();
    });
    Write();
    Read();
}

void Link::Finish() {
    if (phase_ == Phase::Ended) return;
    // Set before the cancellations, because the cancelled handlers still run later and must find
    // Ended. Each holds a pointer to the link, so it is freed only after the last of them has run.
    phase_ = Phase::Ended;
    resolver_.cancel();
    tick_timer_.cancel();
    deadline_timer_.cancel();
    stream_->Close();
    out_.DropPending();
    // Pushed last, so nothing from this attempt follows it in the inbox. The owner's side relies
    // on that when it allows a new Connect().
    Emit(StatusItem{StatusCode::Disconnect});
}

// [SECTION] The peer: the owner's side.

class Loop final : public NetworkLoop {
public:
    // The work guard keeps run() from returning while no connection exists. An exception leaves
    // run(), so the loop logs it and enters again for the remaining handlers; a normal return
    // means the guard is gone and the work done, and ends the thread.
    Loop() : work_(io_.get_executor()) {
        thread_ = std::thread([this] {
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception& e) {
                    LogError(std::string("net: client network thread: ") + e.what());
                }
            }
        });
    }
    ~Loop() override {
        // Connections still closing finish first; nothing new can be posted.
        work_.reset();
        // Blocks until closing links have finished, each limited by its deadline timer. It must
        // not run on the network thread, which cannot join itself. Links hold no reference to the
        // loop, so releasing one does not trigger this.
        thread_.join();
    }
    asio::io_context& io() { return io_; }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// Splits the work between two threads. The owner's calls change state_, attempt_ and outbox_ and
// post closures to the loop; link_ is touched only inside those closures. Answers come back
// through the inbox and take effect in Service(), so without calls to it the state stays
// Connecting even after the server has accepted.
class TcpClientPeer final : public ClientPeer {
public:
    TcpClientPeer(PeerListener& listener, ClientOptions options, std::shared_ptr<Loop> loop)
        : listener_(listener), options_(std::move(options)), inbox_(std::make_shared<Inbox>()), loop_(std::move(loop)),
          io_(loop_->io()) {
        // With zero, Service() would take nothing, and a Disconnect could never reach the owner to
        // reset the state.
        options_.max_dispatch_per_service = std::max<std::size_t>(options_.max_dispatch_per_service, 1);
    }

    ~TcpClientPeer() override {
        inbox_->Mute();
        // Everything posted with `this` runs before this last step (one thread, posting order), so
        // once it has run nothing on the loop refers to this peer; the link closes on its own.
        std::promise<void> left;
        std::future<void> done = left.get_future();
        // The closure uses this and left, a local of this destructor, so the wait below must stay.
        // For the same reason the peer must not be destroyed on the network thread, which would
        // then wait for itself.
        asio::post(io_, [this, &left] {
            if (link_) link_->Leave(std::min(options_.close_timeout_seconds, kAbandonCloseSeconds));
            link_.reset();
            left.set_value();
        });
        done.wait();
    }

    bool Connect(std::string_view address, std::string_view application) override;
    void Service() override;
    void Disconnect() override;
    bool OpCustom(std::uint8_t operation, const ParamTable& parameters, bool reliable) override;
    PeerState State() const override { return state_; }
    double RoundTripMs() const override { return inbox_->round_trip_ms.load(); }

private:
    void Refuse(std::string message) { inbox_->Push(DebugItem{DebugLevel::Warning, std::move(message)}); }
    void Flush();
    void Deliver(Item& item);

    PeerListener& listener_;
    ClientOptions options_;
    std::shared_ptr<Inbox> inbox_;
    std::shared_ptr<Loop> loop_;
    asio::io_context& io_;
    std::shared_ptr<Link> link_; // network thread only

    // The owner's thread only.
    PeerState state_ = PeerState::Disconnected;
    // Numbers the current connection. Posted bytes and leave requests carry it and are ignored if
    // the link has another number.
    std::uint64_t attempt_ = 0;
    std::vector<std::uint8_t> outbox_;
};

bool TcpClientPeer::Connect(std::string_view address, std::string_view application) {
    if (state_ != PeerState::Disconnected) {
        Refuse("Connect refused: the peer is not disconnected");
        return false;
    }
    auto parsed = ParseAddress(address);
    if (!parsed) {
        Refuse("Connect refused: cannot parse the address \"" + std::string(address) + "\"");
        return false;
    }
    const std::string app(application);
    if (app.empty() || !wire::IsValidUtf8(app)) {
        Refuse("Connect refused: the application name is empty or not UTF-8");
        return false;
    }
    state_ = PeerState::Connecting;
    outbox_.clear();
    ++attempt_;
    inbox_->round_trip_ms = -1.0; // measured anew on each connection
    // The link is created on the network thread, where its later work runs. Replacing link_ lets
    // go of the previous one, which has ended by then: the state is Disconnected only before the
    // first attempt or after a Disconnect was delivered.
    asio::post(io_, [this, attempt = attempt_, address = std::move(*parsed), app] {
        link_ = std::make_shared<Link>(io_, inbox_, options_, attempt, address, app);
        link_->Start();
    });
    return true;
}

void TcpClientPeer::Flush() {
    if (outbox_.empty()) return;
    asio::post(io_, [this, attempt = attempt_, bytes = std::move(outbox_)]() mutable {
        if (link_ && link_->attempt() == attempt) link_->SendRequests(std::move(bytes));
    });
    outbox_ = {};
}

// Requests go out before callbacks run, so one made inside a callback waits in outbox_ until the
// next Service() or Disconnect(). The items leave the inbox first and its lock is released, which
// lets a callback call back into the peer without a deadlock.
void TcpClientPeer::Service() {
    Flush();
    auto items = inbox_->Take(options_.max_dispatch_per_service);
    for (auto& item : items) Deliver(item);
}

void TcpClientPeer::Deliver(Item& item) {
    if (auto* status = std::get_if<StatusItem>(&item)) {
        // A Connect may still be waiting in the inbox when the owner calls Disconnect(). The
        // listener is told of it, but the state stays Disconnecting and does not jump back.
        if (status->code == StatusCode::Connect && state_ == PeerState::Connecting) state_ = PeerState::Connected;
        if (status->code == StatusCode::Disconnect) {
            // Set before the listener is called, so its callback may call Connect() again right
            // away. Requests not yet flushed belonged to the old connection and are dropped.
            state_ = PeerState::Disconnected;
            outbox_.clear();
        }
        listener_.OnStatusChanged(status->code);
    } else if (auto* debug = std::get_if<DebugItem>(&item)) {
        listener_.DebugReturn(debug->level, debug->message);
    } else if (auto* response = std::get_if<OperationResponse>(&item)) {
        listener_.OnOperationResponse(*response);
    } else {
        listener_.OnEvent(std::get<EventData>(item));
    }
}

// The state stays Disconnecting until Service() delivers the link's Disconnect, so the owner has
// to keep calling it. The two posted steps run in posting order on the single network thread,
// which puts the requests ahead of the BYE. When already disconnected or disconnecting, the call
// does nothing.
void TcpClientPeer::Disconnect() {
    if (state_ != PeerState::Connecting && state_ != PeerState::Connected) return;
    state_ = PeerState::Disconnecting;
    Flush(); // what was queued before Disconnect still goes out, ahead of the BYE
    asio::post(io_, [this, attempt = attempt_] {
        if (link_ && link_->attempt() == attempt) link_->Leave(options_.close_timeout_seconds);
    });
}

// True means encoded and waiting in outbox_, not sent: the bytes leave with the next flush and are
// dropped if the link is no longer open by then. Encoding here lets a request that cannot be
// encoded be refused at once, on the caller's thread.
bool TcpClientPeer::OpCustom(std::uint8_t operation, const ParamTable& parameters, bool reliable) {
    if (state_ != PeerState::Connected) return false;
    std::string error;
    if (!wire::EncodeRequest(operation, reliable, parameters, outbox_, &error, options_.max_frame_length)) {
        inbox_->Push(DebugItem{DebugLevel::Error, "operation " + std::to_string(operation) + " not sent: " + error});
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<NetworkLoop> NetworkLoop::Start() { return std::make_shared<Loop>(); }

std::unique_ptr<ClientPeer> CreateTcpClientPeer(PeerListener& listener, ClientOptions options) {
    return std::make_unique<TcpClientPeer>(listener, std::move(options), std::make_shared<Loop>());
}

std::unique_ptr<ClientPeer> CreateTcpClientPeer(PeerListener& listener, ClientOptions options,
                                                std::shared_ptr<NetworkLoop> loop) {
    // The cast gives null for a null loop and for another kind of NetworkLoop; the peer then gets
    // a loop of its own.
    auto shared = std::dynamic_pointer_cast<Loop>(loop);
    if (!shared) shared = std::make_shared<Loop>();
    return std::make_unique<TcpClientPeer>(listener, std::move(options), std::move(shared));
}

} // namespace orvel::net
