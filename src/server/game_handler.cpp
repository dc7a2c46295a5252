#include "server/game_handler.h"

#include "platform/log.h"
#include "server/tables.h"

#include <cmath>
#include <sstream>

namespace orvel::server {
namespace {

using net::ConnectionId;
using Clock = std::chrono::steady_clock;

// Field limits of requests.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxCityBytes = 100;
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMaxWorldNameBytes = 100;
constexpr std::size_t kMaxDescriptionBytes = 1000;
constexpr std::size_t kMaxCommandParamBytes = 1000;
constexpr std::size_t kMaxCommandResultBytes = 16'000;
constexpr float kMaxWorldCoordinate = 1.0e6f;
constexpr std::size_t kAdminListRows = 100;

struct AdminCommand {
    std::int32_t id;
    const char* name;
    const char* description;
};
constexpr AdminCommand kAdminCommands[] = {
    {1, "users", "List accounts: id, e-mail, name, city, admin flag (first 100)"},
    {2, "races", "List races: id, title, world, state"},
    {3, "reset_race", "Forget a player's races and points. Parameter: the player's e-mail"},
    {4, "notice", "Show a message to every player online. Parameter: the text"},
    {5, "status", "Connections, logged-in players and queued jobs"},
    {6, "diagnostics", "How many ping logger samples and AR camera poses are stored"},
};

// Rows kept per player; the oldest go first (export them with orvel-server export).
constexpr std::size_t kMaxPingRecordsPerPlayer = 100'000;
constexpr std::size_t kMaxCameraPosesPerPlayer = 20'000;
constexpr float kMaxPoseValue = 1e7f; // metres and degrees

std::string AddressOf(const std::string& remote) {
    // "[::1]:5055" -> "::1", "127.0.0.1:5055" -> "127.0.0.1"
    if (!remote.empty() && remote.front() == '[') {
        const auto close = remote.find(']');
        return close == std::string::npos ? remote : remote.substr(1, close - 1);
    }
    const auto colon = remote.rfind(':');
    return colon == std::string::npos ? remote : remote.substr(0, colon);
}

std::string OpName(std::uint8_t op) {
    if (IsMember<Request>(op)) return std::string(ToString(static_cast<Request>(op)));
    return "operation " + std::to_string(op);
}

} // namespace

// [SECTION] set-up, connections, dispatch

const std::array<GameHandler::Route, Request_Last + 1>& GameHandler::Routes() {
    static const auto routes = [] {
        std::array<Route, Request_Last + 1> r{};
        auto set = [&r](Request op, Operation fn, Access access) { r[static_cast<std::size_t>(op)] = {fn, access}; };
        set(Request::Registartion, &GameHandler::Registartion, Access::Anyone);
        set(Request::Login, &GameHandler::Login, Access::Anyone);
        set(Request::EmailVerification, &GameHandler::EmailVerification, Access::Anyone);
        set(Request::GetRaces, &GameHandler::GetRaces, Access::User);
        set(Request::GetCheckPoint, &GameHandler::GetCheckPoint, Access::User);
        set(Request::UserProfile, &GameHandler::UserProfile, Access::User);
        set(Request::JoinRace, &GameHandler::JoinRace, Access::User);
        set(Request::LeaveRace, &GameHandler::LeaveRace, Access::User);
        set(Request::Rating, &GameHandler::Rating, Access::User);
        set(Request::Admin_Commands_List, &GameHandler::Admin_Commands_List, Access::Admin);
        set(Request::Admin_Command_Run, &GameHandler::Admin_Command_Run, Access::Admin);
        set(Request::Worlds_List, &GameHandler::Worlds_List, Access::Admin);
        set(Request::Create_World, &GameHandler::Create_World, Access::Admin);
        set(Request::Save_World, &GameHandler::Save_World, Access::Admin);
        set(Request::Builder_Add_Item, &GameHandler::Builder_Add_Item, Access::Admin);
        // Play operations arrive from logged-in players; the race rules answer them later.
        for (Request op : {Request::Update_GPS, Request::Update_Position, Request::Update_Distance, Request::Stats,
                           Request::Crutch_Atack, Request::Crutch_Harvest, Request::Heal,
                           Request::Defence, Request::Upgrade_Limits, Request::Camel_Heal, Request::Bird_Feed,
                           Request::Ant_Damage, Request::Train_Damage, Request::Radiation_Damage,
                           Request::Crutch_Crystall_Zone_Harvest, Request::FinishRace, Request::MartinHeal,
                           Request::Start_Atack, Request::Atack, Request::Start_Harvest, Request::Break_Harvest,
                           Request::test, Request::World_Content})
            set(op, &GameHandler::Ignore, Access::User);
        set(Request::Test_User, &GameHandler::Test_User, Access::User);
        set(Request::Ping, &GameHandler::Ping, Access::User);
        set(Request::Save_ARCamera, &GameHandler::Save_ARCamera, Access::User);
        return r;
    }();
    return routes;
}

GameHandler::GameHandler(Storage& storage, Mailer& mailer, WorkerPool& workers, HandlerConfig config)
    : storage_(storage), mailer_(mailer), workers_(workers), config_(std::move(config)), throttle_(config_.throttle) {
    if (!config_.wall_ms) {
        config_.wall_ms = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        };
    }
    if (!config_.steady_now) config_.steady_now = [] { return Clock::now(); };
    // Any digest works: only the time a verification takes matters.
    dummy_hash_ = HashDigest(std::string(kDigestLength, '0'), config_.hash_limits).value_or(std::string());
}

void GameHandler::Attach(net::Server& server) {
    {
        std::lock_guard lock(attach_mutex_);
        server_ = &server;
    }
    attached_.notify_all();
}

net::Server& GameHandler::server() {
    net::Server* s = server_.load();
    if (!s) {
        std::unique_lock lock(attach_mutex_);
        attached_.wait(lock, [this] { return server_.load() != nullptr; });
        s = server_.load();
    }
    return *s;
}

std::size_t GameHandler::logged_in_count() const {
    std::size_t n = 0;
    for (const auto& [id, s] : sessions_) n += s.account_id ? 1 : 0;
    return n;
}

void GameHandler::OnConnected(ConnectionId id, const std::string& application, const std::string& remote_address) {
    server(); // make sure we can answer
    Session s;
    s.remote = remote_address;
    s.address = AddressOf(remote_address);
    sessions_[id] = std::move(s);
    LogDebug("connection " + std::to_string(id) + " from " + remote_address + " (" + application + ")");
}

void GameHandler::OnDisconnected(ConnectionId id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    LogDebug("connection " + std::to_string(id) + " closed" +
             (it->second.account_id ? " (" + it->second.email + ")" : std::string()) +
             (it->second.refusals > config_.max_logged_refusals
                  ? ", " + std::to_string(it->second.refusals) + " requests refused"
                  : std::string()));
    sessions_.erase(it);
}

void GameHandler::OnRequest(ConnectionId id, wire::Request request) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    const std::uint8_t op = request.operation;
    const Route* route = op <= Request_Last ? &Routes()[op] : nullptr;
    if (!route || !route->fn) {
        LogRefusal(id, s, "unknown " + OpName(op));
        return;
    }
    if (route->access != Access::Anyone && !s.account_id) {
        LogRefusal(id, s, OpName(op) + " before login");
        return;
    }
    if (route->access == Access::Admin && !s.admin) {
        Refuse(id, s, static_cast<Request>(op), "not an administrator");
        return;
    }
    (this->*(route->fn))(id, s, request.params);
}

// [SECTION] helpers

void GameHandler::Respond(ConnectionId id, Request op, Return_Code code, ParamTable params) {
    wire::Response r;
    r.operation = static_cast<std::uint8_t>(op);
    r.return_code = static_cast<std::int16_t>(code);
    r.params = std::move(params);
    server().Send(id, wire::Frame{std::move(r)});
}

void GameHandler::RespondCode(ConnectionId id, Request op, Return_Code code) {
    ParamTable t;
    t.Set(Params::Return_Code, code);
    Respond(id, op, code, std::move(t));
}

void GameHandler::LogRefusal(ConnectionId id, Session& s, const std::string& why) {
    if (s.refusals < INT32_MAX) ++s.refusals;
    if (s.refusals <= config_.max_logged_refusals) {
        LogWarning("connection " + std::to_string(id) + ": refused " + why +
                   (s.refusals == config_.max_logged_refusals ? " (further refusals are not logged)" : ""));
    }
}

void GameHandler::Refuse(ConnectionId id, Session& s, Request op, const std::string& why) {
    LogRefusal(id, s, std::string(ToString(op)) + ": " + why);
    if (op == Request::EmailVerification || op == Request::Registartion)
        RespondCode(id, op, Return_Code::Fail);
    else
        Respond(id, op, Return_Code::Fail);
}

bool GameHandler::SubmitJob(ConnectionId id, Session& s, std::function<void()> job, Clock::time_point not_before) {
    if (!workers_.Submit(std::move(job), not_before)) {
        LogWarning("connection " + std::to_string(id) + ": worker queue full, request refused");
        return false;
    }
    s.job_pending = true;
    return true;
}

void GameHandler::Broadcast(const std::string& caption, const std::string& text) {
    ParamTable t;
    t.Set(Params::Caption, caption).Set(Params::Text, text);
    for (const auto& [id, s] : sessions_)
        if (s.account_id) Respond(id, Request::Message, Return_Code::Ok, t);
}

void GameHandler::Ignore(ConnectionId, Session&, const ParamTable&) {}

// [SECTION] diagnostics

void GameHandler::Test_User(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto user = f.Int32(Params::User_ID, 0, INT32_MAX);
    if (!f.ok()) return Refuse(id, s, Request::Test_User, f.error());
    s.test_user = *user;
    Respond(id, Request::Test_User, Return_Code::Ok);
}

void GameHandler::Ping(ConnectionId id, Session& s, const ParamTable& p) {
    // No answer: the logger sends and forgets; a refused sample is only logged.
    if (!s.test_user) return LogRefusal(id, s, "Ping: no operator chosen (Test_User) on this connection");
    const ParamTable* record = p.GetPtr<ParamTable>(Params::Ping_Result);
    if (!record) return LogRefusal(id, s, "Ping: Ping_Result (92) must be a table");
    const auto latitude = record->Get<double>(Params::GPS_Latitude);
    const auto longitude = record->Get<double>(Params::GPS_Longtitude);
    const auto ping = record->Get<std::int32_t>(Params::Ping);
    const auto time = record->Get<std::int64_t>(Params::Time);
    if (!latitude || !longitude || !ping || !time)
        return LogRefusal(id, s, "Ping: a record needs GPS_Latitude, GPS_Longtitude (float64), Ping (int32), Time (int64)");
    if (!(std::abs(*latitude) <= 90.0) || !(std::abs(*longitude) <= 180.0) || *ping < 0 || *time < 0)
        return LogRefusal(id, s, "Ping: latitude, longitude, ping or time out of range");
    PingRecord r;
    r.account_id = *s.account_id;
    r.test_user = *s.test_user;
    r.latitude = *latitude;
    r.longitude = *longitude;
    r.ping_ms = *ping;
    r.device_time = *time;
    r.received_at_ms = WallMs();
    if (!storage_.AddPingRecord(r, kMaxPingRecordsPerPlayer)) LogWarning("Ping: the sample could not be stored");
}

void GameHandler::Save_ARCamera(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    CameraPose c;
    c.px = f.Float(Params::Position_X, kMaxPoseValue).value_or(0.0f);
    c.py = f.Float(Params::Position_Y, kMaxPoseValue).value_or(0.0f);
    c.pz = f.Float(Params::Position_Z, kMaxPoseValue).value_or(0.0f);
    c.rx = f.Float(Params::Rotation_X, kMaxPoseValue).value_or(0.0f);
    c.ry = f.Float(Params::Rotation_Y, kMaxPoseValue).value_or(0.0f);
    c.rz = f.Float(Params::Rotation_Z, kMaxPoseValue).value_or(0.0f);
    if (!f.ok()) return LogRefusal(id, s, "Save_ARCamera: " + f.error());
    c.account_id = *s.account_id;
    c.received_at_ms = WallMs();
    if (!storage_.AddCameraPose(c, kMaxCameraPosesPerPlayer)) LogWarning("Save_ARCamera: the pose could not be stored");
}

// [SECTION] accounts

void GameHandler::EmailVerification(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto text = f.String(Params::UserEmail, kMaxEmailBytes);
    if (!f.ok()) return Refuse(id, s, Request::EmailVerification, f.error());
    const auto email = NormaliseEmail(*text);
    if (!email) return Refuse(id, s, Request::EmailVerification, "not a usable e-mail address");
    // The client waits for an answer with its button disabled: it gets one.
    if (s.job_pending) return Refuse(id, s, Request::EmailVerification, "another request is pending");

    if (storage_.FindAccountByEmail(*email)) {
        LogDebug("verification for " + *email + ": already registered");
        return RespondCode(id, Request::EmailVerification, Return_Code::EmailAlreadyExist);
    }
    const std::int64_t now = WallMs();
    const std::optional<Verification> previous = storage_.FindVerification(*email);
    if (previous) {
        if (now - previous->sent_at_ms < config_.code_resend_interval.count())
            return Refuse(id, s, Request::EmailVerification, "a code was sent to " + *email + " moments ago");
        // A new code would inherit the used-up tries: none is sent until the old one expires.
        if (now <= previous->expires_at_ms && previous->tries >= config_.max_code_tries)
            return Refuse(id, s, Request::EmailVerification, "the code for " + *email + " is used up and not expired");
    }

    const std::int32_t code = NewVerificationCode();
    Verification v;
    v.email = *email;
    v.salt = NewSalt();
    v.code_hash = HashCode(code, v.salt);
    v.sent_at_ms = now;
    v.expires_at_ms = now + config_.code_lifetime.count();
    if (!storage_.PutVerification(v)) return RespondCode(id, Request::EmailVerification, Return_Code::Fail);

    MailMessage m;
    m.from = config_.mail_from;
    m.to = *email;
    m.subject = "Код подтверждения Orvel";
    m.body = "Здравствуйте!\n\nВаш код подтверждения: " + std::to_string(code) + "\n\nКод действует " +
             std::to_string(config_.code_lifetime.count() / 60'000) +
             " минут. Если вы не регистрировались, просто удалите это письмо.\n";
    const bool submitted = SubmitJob(id, s, [this, id, m = std::move(m), email = *email, unsent = v.salt, previous] {
        const bool sent = mailer_.Send(m);
        server().Post([this, id, email, sent, unsent, previous] { MailDone(id, email, sent, unsent, previous); });
    });
    if (!submitted) {
        ForgetUnsentCode(*email, v.salt, previous);
        RespondCode(id, Request::EmailVerification, Return_Code::Fail);
    }
}

void GameHandler::ForgetUnsentCode(const std::string& email, const Bytes& unsent_salt,
                                   const std::optional<Verification>& previous) {
    // The code that never went out is gone; the one before it (with its tries and its send time)
    // stays, so a failing mail cannot be used to get fresh tries. A code stored since (another
    // connection asked while this mail was stalling) is left alone.
    const auto stored = storage_.FindVerification(email);
    if (!stored || stored->salt != unsent_salt) return;
    if (previous)
        storage_.PutVerification(*previous);
    else
        storage_.DeleteVerification(email);
}

void GameHandler::MailDone(ConnectionId id, const std::string& email, bool sent, const Bytes& unsent_salt,
                           const std::optional<Verification>& previous) {
    if (!sent) ForgetUnsentCode(email, unsent_salt, previous);
    LogDebug("verification mail for " + email + (sent ? " sent" : " not sent"));
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.job_pending = false;
    RespondCode(id, Request::EmailVerification, sent ? Return_Code::Ok : Return_Code::Fail);
}

void GameHandler::Registartion(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto name = f.String(Params::User_Name, kMaxNameBytes);
    const auto text = f.String(Params::UserEmail, kMaxEmailBytes);
    const auto code = f.Int32(Params::VerificationCode, 0, INT32_MAX);
    const auto city = f.String(Params::UserCity, kMaxCityBytes, true, true);
    const auto digest = f.String(Params::User_Password, kDigestLength);
    if (!f.ok()) return Refuse(id, s, Request::Registartion, f.error());
    const auto email = NormaliseEmail(*text);
    if (!email) return Refuse(id, s, Request::Registartion, "not a usable e-mail address");
    if (!IsDigestShape(*digest)) return Refuse(id, s, Request::Registartion, "User_Password is not a digest");
    // The client waits for an answer with its button disabled: it gets one.
    if (s.job_pending) return Refuse(id, s, Request::Registartion, "another request is pending");

    if (storage_.FindAccountByEmail(*email))
        return RespondCode(id, Request::Registartion, Return_Code::EmailAlreadyExist);
    const auto v = storage_.FindVerification(*email);
    if (!v) return Refuse(id, s, Request::Registartion, "no code was sent to " + *email);
    if (WallMs() > v->expires_at_ms) {
        storage_.DeleteVerification(*email);
        return Refuse(id, s, Request::Registartion, "the code for " + *email + " has expired");
    }
    // A used-up code stays until it expires, so that its tries are not forgotten.
    if (v->tries >= config_.max_code_tries)
        return Refuse(id, s, Request::Registartion, "the code for " + *email + " is used up");
    if (!CodeMatches(*code, *v)) {
        storage_.CountVerificationTry(*email);
        return Refuse(id, s, Request::Registartion, "wrong code for " + *email);
    }

    Account account;
    account.email = *email;
    account.name = *name;
    account.city = *city;
    const bool submitted = SubmitJob(id, s, [this, id, account, digest = *digest]() mutable {
        auto hash = HashDigest(digest, config_.hash_limits);
        const bool hashed = hash.has_value();
        account.password_hash = hash.value_or(std::string());
        server().Post([this, id, account = std::move(account), hashed] { RegistrationHashed(id, account, hashed); });
    });
    if (!submitted) RespondCode(id, Request::Registartion, Return_Code::Fail);
}

void GameHandler::RegistrationHashed(ConnectionId id, Account account, bool hashed) {
    Return_Code result = Return_Code::Fail;
    if (hashed) {
        bool exists = false;
        if (storage_.CreateAccount(account, exists)) {
            storage_.DeleteVerification(account.email);
            LogDebug("account created for " + account.email);
            result = Return_Code::Ok;
        } else if (exists) {
            result = Return_Code::EmailAlreadyExist;
        }
    } else {
        LogError("registration of " + account.email + ": password hashing failed");
    }
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.job_pending = false;
    RespondCode(id, Request::Registartion, result);
}

void GameHandler::Login(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto login = f.String(Params::User_Login, kMaxEmailBytes);
    const auto digest = f.String(Params::User_Password, kDigestLength);
    f.Int32(Params::User_Type, User_Type_First, User_Type_Last, false);
    if (!f.ok()) return Refuse(id, s, Request::Login, f.error());
    const auto email = NormaliseEmail(*login);
    if (!email) return Refuse(id, s, Request::Login, "not a usable login");
    if (!IsDigestShape(*digest)) return Refuse(id, s, Request::Login, "User_Password is not a digest");
    if (s.job_pending) return LogRefusal(id, s, "Login while another request is pending");

    // Waits grow with the failures on record for the account (and, once it has one, with the
    // attempts on it still being checked, so parallel guesses wait longer each) and for the
    // address (its failures alone, so good logins behind one address never delay each other).
    // Only an address past the cap is refused unchecked: an account's wait is capped, so guesses
    // from elsewhere can delay its owner but never lock them out.
    const std::string account_key = "a:" + *email;
    const std::string address_key = "ip:" + s.address;
    const auto now = config_.steady_now();
    const auto address_wait = throttle_.Wait(address_key, now, false);
    if (address_wait > config_.throttle.max_delay) {
        LogRefusal(id, s, "Login for " + *email + ": too many failed attempts from this address");
        s.LogOut();
        return Respond(id, Request::Login, Return_Code::Fail);
    }
    const auto wait =
        std::min(std::max(throttle_.Wait(account_key, now, true), address_wait), config_.throttle.max_delay);
    const auto account = storage_.FindAccountByEmail(*email);
    const std::string hash = account ? account->password_hash : dummy_hash_;
    const std::int64_t account_id = account ? account->id : 0;
    const LoginBooking booking{throttle_.Began(account_key), throttle_.Began(address_key)};
    // The wait is counted on the real clock: the pool holds the job until then.
    const bool submitted = SubmitJob(
        id, s,
        [this, id, hash, digest = *digest, email = *email, address = s.address, account_id, booking] {
            const bool ok = VerifyDigest(hash, digest) && account_id != 0;
            server().Post([this, id, email, address, account_id, ok, booking] {
                LoginChecked(id, email, address, account_id, ok, booking);
            });
        },
        Clock::now() + wait);
    if (!submitted) {
        throttle_.Ended(account_key, booking.account);
        throttle_.Ended(address_key, booking.address);
        return Respond(id, Request::Login, Return_Code::Fail);
    }
}

void GameHandler::LoginChecked(ConnectionId id, const std::string& email, const std::string& address,
                               std::int64_t account_id, bool ok, LoginBooking booking) {
    auto it = sessions_.find(id);
    std::optional<Account> account;
    if (ok) account = storage_.FindAccount(account_id);
    if (!account) {
        const auto now = config_.steady_now();
        throttle_.Failed("a:" + email, now, booking.account);
        throttle_.Failed("ip:" + address, now, booking.address);
        LogWarning("login failed for " + email + (address.empty() ? "" : " from " + address));
        if (it == sessions_.end()) return;
        it->second.job_pending = false;
        it->second.LogOut();
        return Respond(id, Request::Login, Return_Code::Fail);
    }
    throttle_.Cleared("a:" + email);
    throttle_.Ended("ip:" + address, booking.address);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    s.job_pending = false;
    s.account_id = account->id;
    s.email = account->email;
    s.name = account->name;
    s.admin = account->admin;
    s.edit_world.reset();
    LogDebug("login " + s.email + " on connection " + std::to_string(id) + (s.admin ? " (administrator)" : ""));
    ParamTable t;
    if (const auto race = storage_.ActiveRace(account->id)) t.Set(Params::RaceId, *race);
    Respond(id, Request::Login, Return_Code::Ok, std::move(t));
}

// [SECTION] front end

void GameHandler::GetRaces(ConnectionId id, Session& s, const ParamTable&) {
    const auto active = storage_.ActiveRace(*s.account_id);
    ParamTable list;
    std::size_t key = 0;
    for (const auto& race : storage_.ListRaces()) {
        if (key >= kMaxListRows) break;
        const auto zones = race.world_id ? storage_.ListZones(*race.world_id) : std::vector<ZoneRecord>{};
        // Races are free to enter: every player takes part in each open race that has a world
        // (so the play button shows), and in the one joined.
        const bool participates = (active && *active == race.id) || (!race.under_construction && race.world_id);
        list.Set(static_cast<std::uint8_t>(key++), RaceTable(race, zones, participates));
    }
    Respond(id, Request::GetRaces, Return_Code::Ok, std::move(list));
}

void GameHandler::GetCheckPoint(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto number = f.Int32(Params::CheckPointId, INT32_MIN, INT32_MAX);
    const auto world = f.Int32(Params::World_ID, INT32_MIN, INT32_MAX);
    if (!f.ok()) return Refuse(id, s, Request::GetCheckPoint, f.error());
    const auto zone = storage_.FindCheckpoint(*world, *number);
    if (!zone) return Refuse(id, s, Request::GetCheckPoint, "no checkpoint " + std::to_string(*number) +
                                                                " in world " + std::to_string(*world));
    Respond(id, Request::GetCheckPoint, Return_Code::Ok, ZoneCardTable(*zone));
}

void GameHandler::UserProfile(ConnectionId id, Session& s, const ParamTable&) {
    const auto account = storage_.FindAccount(*s.account_id);
    if (!account) return Refuse(id, s, Request::UserProfile, "account is gone");
    ParamTable t;
    t.Set(Params::User_Name, account->name).Set(Params::UserCity, account->city);
    Respond(id, Request::UserProfile, Return_Code::Ok, std::move(t));
}

void GameHandler::JoinRace(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto race_id = f.Int64(Params::RaceId, 0, INT64_MAX);
    if (!f.ok()) return Refuse(id, s, Request::JoinRace, f.error());
    const auto race = storage_.FindRace(*race_id);
    if (!race) return Refuse(id, s, Request::JoinRace, "no race " + std::to_string(*race_id));
    if (race->under_construction) {
        ParamTable t;
        t.Set(Params::Caption, "Ошибка").Set(Params::Text, "Гонка «" + race->title + "» ещё готовится");
        Respond(id, Request::Message, Return_Code::Ok, std::move(t));
        return Refuse(id, s, Request::JoinRace, "race " + std::to_string(*race_id) + " is under construction");
    }
    const auto world = race->world_id ? storage_.FindWorld(*race->world_id) : std::nullopt;
    if (!world) return Refuse(id, s, Request::JoinRace, "race " + std::to_string(*race_id) + " has no world");
    if (*s.account_id > kMaxPlayerAccountId) return Refuse(id, s, Request::JoinRace, "account id out of item range");
    if (!storage_.JoinRace(*s.account_id, race->id)) return Respond(id, Request::JoinRace, Return_Code::Fail);

    LogDebug(s.email + " joined race " + std::to_string(race->id));
    ParamTable ack;
    ack.Set(Params::RaceId, race->id);
    Respond(id, Request::JoinRace, Return_Code::Ok, std::move(ack));
    const auto item_id = static_cast<std::int32_t>(kPlayerItemIdBase + *s.account_id);
    Respond(id, Request::Join_World, Return_Code::Ok, JoinWorldTable(item_id, *world, storage_.ListZones(world->id)));
}

void GameHandler::LeaveRace(ConnectionId id, Session& s, const ParamTable&) {
    if (!storage_.LeaveRace(*s.account_id)) return Respond(id, Request::LeaveRace, Return_Code::Fail);
    Respond(id, Request::LeaveRace, Return_Code::Ok);
}

void GameHandler::Rating(ConnectionId id, Session&, const ParamTable&) {
    Respond(id, Request::Rating, Return_Code::Ok, RatingTable(storage_.Rating(kMaxListRows)));
}

// [SECTION] editor and admin

void GameHandler::Admin_Commands_List(ConnectionId id, Session&, const ParamTable&) {
    ParamTable list;
    std::uint8_t key = 0;
    for (const auto& c : kAdminCommands) {
        ParamTable row;
        row.Set(Params::Command_ID, c.id).Set(Params::Command_Name, c.name).Set(Params::Command_Description, c.description);
        list.Set(key++, std::move(row));
    }
    Respond(id, Request::Admin_Commands_List, Return_Code::Ok, std::move(list));
}

void GameHandler::Admin_Command_Run(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto command = f.Int32(Params::Command_ID, INT32_MIN, INT32_MAX);
    const auto param = f.String(Params::Command_Param, kMaxCommandParamBytes, false, true);
    if (!f.ok()) return Refuse(id, s, Request::Admin_Command_Run, f.error());
    bool ok = false;
    std::string result = RunAdminCommand(*command, param.value_or(std::string()), ok);
    if (result.size() > kMaxCommandResultBytes) {
        result.resize(kMaxCommandResultBytes);
        while (!result.empty() && !wire::IsValidUtf8(result)) result.pop_back();
        result += "\n...";
    }
    LogDebug("admin " + s.email + " ran command " + std::to_string(*command) + (ok ? "" : " (failed)"));
    ParamTable t;
    t.Set(Params::Command_Result, result);
    Respond(id, Request::Admin_Command_Run, ok ? Return_Code::Ok : Return_Code::Fail, std::move(t));
}

std::string GameHandler::RunAdminCommand(std::int32_t command, const std::string& param, bool& ok) {
    ok = true;
    std::ostringstream out;
    switch (command) {
    case 1:
        for (const auto& a : storage_.ListAccounts(kAdminListRows))
            out << a.id << ' ' << a.email << " | " << a.name << " | " << a.city << (a.admin ? " | admin" : "") << '\n';
        return out.str();
    case 2:
        for (const auto& r : storage_.ListRaces())
            out << r.id << ' ' << r.title << " | world " << (r.world_id ? std::to_string(*r.world_id) : "-") << " | "
                << (r.under_construction ? "under construction" : "open") << '\n';
        return out.str();
    case 3: {
        const auto email = NormaliseEmail(param);
        const auto account = email ? storage_.FindAccountByEmail(*email) : std::nullopt;
        if (!account) {
            ok = false;
            return "no account " + param;
        }
        ok = storage_.ResetRaces(account->id);
        return ok ? "races of " + account->email + " reset" : "storage error";
    }
    case 4:
        if (param.empty()) {
            ok = false;
            return "the notice needs a text";
        }
        Broadcast("Сообщение", param);
        return "sent to " + std::to_string(logged_in_count()) + " players";
    case 5:
        out << "connections " << sessions_.size() << ", logged in " << logged_in_count() << ", queued jobs "
            << workers_.queued();
        return out.str();
    case 6:
        out << "ping samples " << storage_.CountPingRecords() << ", camera poses " << storage_.CountCameraPoses()
            << " (orvel-server export --what pings|poses prints them)";
        return out.str();
    default:
        ok = false;
        return "unknown command " + std::to_string(command);
    }
}

void GameHandler::Worlds_List(ConnectionId id, Session&, const ParamTable&) {
    Respond(id, Request::Worlds_List, Return_Code::Ok, WorldsListTable(storage_.ListWorlds()));
}

void GameHandler::Create_World(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    WorldRecord w;
    const auto name = f.String(Params::World_Name, kMaxWorldNameBytes);
    const auto description = f.String(Params::World_Description, kMaxDescriptionBytes);
    if (!f.ok()) return Refuse(id, s, Request::Create_World, f.error());
    w.name = *name;
    w.description = *description;
    const auto world_id = storage_.CreateWorld(w);
    if (!world_id) return Respond(id, Request::Create_World, Return_Code::Fail);
    s.edit_world = *world_id;
    LogDebug("admin " + s.email + " created world " + std::to_string(*world_id));
    ParamTable t;
    t.Set(Params::World_ID, *world_id);
    Respond(id, Request::Create_World, Return_Code::Ok, std::move(t));
}

void GameHandler::Save_World(ConnectionId id, Session& s, const ParamTable&) {
    if (!s.edit_world) return Refuse(id, s, Request::Save_World, "no world is being edited");
    // Every edit has been committed when it was answered; saving folds the log into the file.
    storage_.Checkpoint();
    ParamTable t;
    t.Set(Params::World_ID, *s.edit_world);
    Respond(id, Request::Save_World, Return_Code::Ok, std::move(t));
}

void GameHandler::Builder_Add_Item(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    ItemRecord item;
    const auto type = f.Int32(Params::Item_Type, Item_Type_First, Item_Type_Last);
    const auto model = f.Int32(Params::Model_Type, Model_Type_First, Model_Type_Last);
    const auto description = f.String(Params::Model_Description, kMaxDescriptionBytes, false, true);
    const auto x = f.Float(Params::Position_X, kMaxWorldCoordinate);
    const auto z = f.Float(Params::Position_Z, kMaxWorldCoordinate);
    const auto heading = f.Float(Params::Rotation_Y, 1.0e5f);
    const auto world = f.Int32(Params::World_ID, 1, INT32_MAX, false);
    const auto zone = f.Int32(Params::Zone_ID, 0, 255, false);
    if (!f.ok()) return Refuse(id, s, Request::Builder_Add_Item, f.error());
    if (*type == static_cast<std::int32_t>(Item_Type::User))
        return Refuse(id, s, Request::Builder_Add_Item, "players are not placed as items");
    if (world) s.edit_world = *world;
    if (!s.edit_world) return Refuse(id, s, Request::Builder_Add_Item, "no world is being edited");
    item.world_id = *s.edit_world;
    item.zone_id = zone;
    item.type = *type;
    item.model = *model;
    item.position = {*x, 0, *z};
    const double half = *heading * 3.14159265358979323846 / 360.0; // a turn about y, as a quaternion
    item.rotation = {0, static_cast<float>(std::sin(half)), 0, static_cast<float>(std::cos(half))};
    item.description = description.value_or(std::string());
    const auto item_id = storage_.AddItem(item);
    if (!item_id) return Refuse(id, s, Request::Builder_Add_Item, "no world " + std::to_string(item.world_id));
    ParamTable t;
    t.Set(Params::World_ID, item.world_id).Set(Params::Item_ID, *item_id);
    Respond(id, Request::Builder_Add_Item, Return_Code::Ok, std::move(t));
}

} // namespace orvel::server
