// The game server's request handler: accounts, races, zone cards, rating, profile, editor and
// admin operations, behind the transport's ServerHandler interface.
//
// Threads: every ServerHandler call and every posted continuation runs on the transport's
// handler strand, one at a time, so the sessions, the throttle and the storage need no locks.
// Slow work (argon2id, mail) runs on the WorkerPool and comes back through Server::Post; a
// continuation first looks its connection up again, since the client may be gone by then.
// Lifetime: the handler outlives the Server and the WorkerPool it is given (destroy the pool,
// then the server, then the handler). Attach must be called once the Server exists; handler
// calls that arrive before it wait for it.
#pragma once

#include "net/server.h"
#include "protocol/codes.h"
#include "server/credentials.h"
#include "server/login_throttle.h"
#include "server/mail_quota.h"
#include "server/mailer.h"
#include "server/play/world.h"
#include "server/storage.h"
#include "server/worker_pool.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace orvel::server {

struct HandlerConfig {
    HashLimits hash_limits = HashLimits::Interactive();
    std::chrono::milliseconds code_lifetime{15 * 60'000};
    int max_code_tries = 5;
    std::chrono::milliseconds code_resend_interval{30'000};
    ThrottleConfig throttle;
    MailLimits mail;
    // Hashing and mail jobs in the worker queue at once: per client address (logins,
    // registrations, mails) and per account (logins); beyond them a request is answered Fail.
    std::size_t max_jobs_per_address = 16;
    std::size_t max_logins_per_account = 16;
    std::string mail_from = "no-reply@orvel.invalid";
    int max_logged_refusals = 5; // per connection; later ones are counted, not logged
    // Injectable clocks: wall time for stored expiries, steady time for the throttle.
    std::function<std::int64_t()> wall_ms;
    std::function<std::chrono::steady_clock::time_point()> steady_now;
};

class GameHandler final : public net::ServerHandler {
public:
    GameHandler(Storage& storage, Mailer& mailer, WorkerPool& workers, HandlerConfig config = {});

    void Attach(net::Server& server);

    void OnConnected(net::ConnectionId id, const std::string& application, const std::string& remote_address) override;
    void OnRequest(net::ConnectionId id, wire::Request request) override;
    void OnDisconnected(net::ConnectionId id) override;

    // The play tick: every world steps, the changed race states are committed in one
    // transaction, then the worlds' held answers and pushes go out. Strand only.
    void Tick();
    // A thread that posts Tick to the strand every period; stop it before the Server goes.
    void StartTicker(std::chrono::milliseconds period = std::chrono::milliseconds(100));
    void StopTicker();
    ~GameHandler() override;

    // Strand only.
    std::size_t session_count() const { return sessions_.size(); }
    std::size_t logged_in_count() const;

private:
    struct Session {
        std::string remote;  // host:port
        std::string address; // host only: the throttle key
        std::optional<std::int64_t> account_id;
        std::string email;
        std::string name;
        bool admin = false;
        bool job_pending = false; // one login, registration or mail at a time per connection
        std::optional<std::int32_t> edit_world;
        std::optional<std::int32_t> test_user; // the operator the ping logger measures
        std::optional<std::int64_t> race; // the race whose world this connection plays in
        std::optional<ParamTable> queued_login; // a Login that came while a job ran: answered after it
        int refusals = 0;
        int mails = 0; // verification mails this connection had sent
        // A failed login ends whatever login the connection had: no account, no admin right.
        void LogOut() {
            account_id.reset();
            email.clear();
            name.clear();
            admin = false;
            edit_world.reset();
            test_user.reset();
        }
    };
    enum class Access { Anyone, User, Admin };
    using Operation = void (GameHandler::*)(net::ConnectionId, Session&, const ParamTable&);
    struct Route {
        Operation fn = nullptr;
        Access access = Access::User;
        bool play = false; // handed to the player's world with its operation code
    };
    static const std::array<Route, Request_Last + 1>& Routes();

    // [SECTION] accounts
    void EmailVerification(net::ConnectionId id, Session& s, const ParamTable& p);
    void Registartion(net::ConnectionId id, Session& s, const ParamTable& p);
    void Login(net::ConnectionId id, Session& s, const ParamTable& p);
    void MailDone(net::ConnectionId id, const std::string& address, const std::string& email, bool sent,
                  const Bytes& unsent_salt, const std::optional<Verification>& previous);
    void ForgetUnsentCode(const std::string& email, const Bytes& unsent_salt,
                          const std::optional<Verification>& previous);
    void RegistrationHashed(net::ConnectionId id, const std::string& address, Account account, bool hashed);
    // Which throttle keys counted a login attempt in flight when it was submitted.
    struct LoginBooking {
        bool account = false;
        bool address = false;
    };
    void LoginChecked(net::ConnectionId id, const std::string& email, const std::string& address,
                      std::int64_t account_id, bool ok,
                      LoginBooking booking);

    // [SECTION] front end
    void GetRaces(net::ConnectionId id, Session& s, const ParamTable& p);
    ParamTable BuildRaceList(std::optional<std::int64_t> active, std::vector<std::int64_t>& personal);
    void GetCheckPoint(net::ConnectionId id, Session& s, const ParamTable& p);
    void UserProfile(net::ConnectionId id, Session& s, const ParamTable& p);
    void JoinRace(net::ConnectionId id, Session& s, const ParamTable& p);
    void LeaveRace(net::ConnectionId id, Session& s, const ParamTable& p);
    void Rating(net::ConnectionId id, Session& s, const ParamTable& p);
    void Ignore(net::ConnectionId id, Session& s, const ParamTable& p);

    // [SECTION] diagnostics
    void Test_User(net::ConnectionId id, Session& s, const ParamTable& p);
    void Ping(net::ConnectionId id, Session& s, const ParamTable& p);
    void Save_ARCamera(net::ConnectionId id, Session& s, const ParamTable& p);
    // [SECTION] play
    void Play(net::ConnectionId id, Session& s, Request op, const ParamTable& p);
    void FinishRace(net::ConnectionId id, Session& s, const ParamTable& p);
    play::World* WorldOf(std::int64_t race_id, const RaceRecord* race);
    double PlayNow() const { return static_cast<double>(config_.wall_ms()) / 1000.0; }

    // [SECTION] editor and admin
    void Admin_Commands_List(net::ConnectionId id, Session& s, const ParamTable& p);
    void Admin_Command_Run(net::ConnectionId id, Session& s, const ParamTable& p);
    void Worlds_List(net::ConnectionId id, Session& s, const ParamTable& p);
    void Create_World(net::ConnectionId id, Session& s, const ParamTable& p);
    void Save_World(net::ConnectionId id, Session& s, const ParamTable& p);
    void Builder_Add_Item(net::ConnectionId id, Session& s, const ParamTable& p);
    void Builder_Move_Item(net::ConnectionId id, Session& s, const ParamTable& p);
    void Builder_Rotate_Item(net::ConnectionId id, Session& s, const ParamTable& p);
    // From an administrator: the edited world (or the one named by World_ID, which becomes the
    // edited one) with all its items. From a player it is a play request and has no answer.
    void World_Content(net::ConnectionId id, Session& s, const ParamTable& p);

    // [SECTION] helpers
    net::Server& server();
    void Respond(net::ConnectionId id, Request op, Return_Code code, ParamTable params = {});
    void RespondCode(net::ConnectionId id, Request op, Return_Code code); // code also under Return_Code
    void Refuse(net::ConnectionId id, Session& s, Request op, const std::string& why);
    // A refused EmailVerification or Registartion: Fail with the player's reason under Text.
    void RefuseAccount(net::ConnectionId id, Session& s, Request op, const std::string& why, const std::string& reason);
    void RespondFail(net::ConnectionId id, Request op, const std::string& reason);
    void LogRefusal(net::ConnectionId id, Session& s, const std::string& why);
    // Queues a job in the lane of the connection's address, within the address's share of the
    // queue; the job's continuation on the strand must call JobEnded(address).
    bool SubmitJob(net::ConnectionId id, Session& s, std::function<void()> job,
                   std::chrono::steady_clock::time_point not_before = {});
    void JobEnded(const std::string& address);
    // Sends a Message that says why, then the Fail answer of a verification.
    // Ends the connection's login (account and administrator right) and tells the transport.
    void LogOut(net::ConnectionId id, Session& s);
    // Once a connection's job has been answered: runs the Login that waited for it, if any.
    void RunQueuedLogin(net::ConnectionId id);
    void RefuseMail(net::ConnectionId id, Session& s, const std::string& why);
    void Broadcast(const std::string& caption, const std::string& text);
    std::string RunAdminCommand(std::int32_t command, const std::string& param, bool& ok);
    std::int64_t WallMs() const { return config_.wall_ms(); }

    Storage& storage_;
    Mailer& mailer_;
    WorkerPool& workers_;
    HandlerConfig config_;
    LoginThrottle throttle_;
    MailQuota mail_quota_;
    std::unordered_map<std::string, std::size_t> jobs_by_address_;   // in the worker queue or running
    std::unordered_map<std::string, std::size_t> logins_by_account_; // e-mail -> logins being checked
    std::string dummy_hash_; // verified against when the account does not exist, so timing tells nothing

    std::mutex attach_mutex_;
    std::condition_variable attached_;
    std::atomic<net::Server*> server_{nullptr};

    std::unordered_map<net::ConnectionId, Session> sessions_;

    // The race list answers built while the storage's RaceListStamp() stayed at stamp. Every player
    // gets the same list, except one whose active race is listed as not open to all (under
    // construction or without a world): that row differs, so that answer is kept under its id.
    struct KeptRaceList {
        std::uint64_t stamp = 0;
        std::vector<std::int64_t> personal; // races whose row depends on the player's active race
        std::map<std::optional<std::int64_t>, ParamTable> answers;
    };
    std::optional<KeptRaceList> race_list_;

    // Worlds in play, by race, loaded when their first player joins.
    std::map<std::int64_t, std::unique_ptr<play::World>> worlds_;
    // Changed states and held output not yet committed (kept across a failed commit).
    std::map<std::pair<std::int64_t, std::int64_t>, RaceState> unsaved_;
    std::vector<play::Output> held_;
    std::atomic<bool> ticking_{false};
    std::thread ticker_;
};

} // namespace orvel::server
