/*
 * Serves the game clients' connections: a request is looked up in one table of routes, checked
 * against the session's login and admin state, and then handled through storage or passed to the
 * live world of the player's race. Password hashing, password checks and mail run as jobs on the
 * worker pool; a job posts its outcome back to the server, where a second method finishes the
 * request and starts a login that waited meanwhile. Sessions, worlds, throttles and job counts
 * have no lock here, so the handlers, those second methods and the tick must run one at a time.
 * The tick advances the worlds, commits changed race states and only then sends what the worlds
 * produced.
 */
#include "server/game_handler.h"

#include "platform/log.h"
#include "protocol/rotation.h"
#include "server/tables.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvel::server {
namespace {

using net::ConnectionId;
using Clock = std::chrono::steady_clock;

// Field limits of requests.
// In characters, as the client's fields count them: the name is surname, name and father's name
// of up to 128 characters each with a space between them.
constexpr std::size_t kMaxFieldChars = 128;
// 3 * 128 + 2 = 386. FieldReason quotes this constant to the player, so the message follows the
// limit.
constexpr std::size_t kMaxNameChars = 3 * kMaxFieldChars + 2;
constexpr std::size_t kMaxCityChars = kMaxFieldChars;
// The limits named in bytes go to FieldReader::String or to a size() comparison; the two above, in
// characters, go to FieldReader::Text.
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMaxWorldNameBytes = 100;
constexpr std::size_t kMaxDescriptionBytes = 1000;
constexpr std::size_t kMaxCommandParamBytes = 1000;
// A cut result can be four bytes longer than this, because Admin_Command_Run appends a newline and
// three dots after cutting.
constexpr std::size_t kMaxCommandResultBytes = 16'000;
constexpr float kMaxWorldCoordinate = 1.0e6f;
constexpr float kMaxAngleDegrees = 1.0e5f;
// The description of command 1 below repeats this number in its text, so both have to change
// together.
constexpr std::size_t kAdminListRows = 100;

// One row of the command list sent to an administrator. The id is what the client sends back to
// run the command.
struct AdminCommand {
    std::int32_t id;
    const char* name;
    const char* description;
};
// Feeds the listing alone: RunAdminCommand switches on the same ids by itself, so a new command
// needs a row here and a case there. Admin_Commands_List numbers the rows with a byte, which
// leaves room for 256 of them.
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

// Drops the port, so that connections from one host share a key for the job count, the mail quota
// and the login throttle. An IPv6 address has to come in brackets, because without them the last
// colon is taken for the start of a port. Text with no port or no closing bracket comes back
// unchanged.
std::string AddressOf(const std::string& remote) {
    // "[::1]:5055" -> "::1", "127.0.0.1:5055" -> "127.0.0.1"
    if (!remote.empty() && remote.front() == '[') {
        const auto close = remote.find(']');
        // The length is close - 1 because the opening bracket is skipped: in "[::1]:5055" the
        // closing one is at index 4, and substr(1, 3) gives "::1".
        return close == std::string::npos ? remote : remote.substr(1, close - 1);
    }
    const auto colon = remote.rfind(':');
    return colon == std::string::npos ? remote : remote.substr(0, colon);
}

// The order is x, y, z, w, with w last, unlike glm's usual constructor. Items are stored this way
// and Builder_Rotate_Item answers from indices 0 to 3 in the same order.
std::array<float, 4> QuatArray(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

// Takes the raw byte from the wire, which may name no request; it is cast to the enum only after
// the membership test, and otherwise shown as a number.
std::string OpName(std::uint8_t op) {
    if (IsMember<Request>(op)) return std::string(ToString(static_cast<Request>(op)));
    return "operation " + std::to_string(op);
}

} // namespace

// [SECTION] set-up, connections, dispatch

const std::array<GameHandler::Route, Request_Last + 1>& GameHandler::Routes() {
    // Built once, at the first call, and indexed by operation code. A code that is not set below
    // keeps an empty entry, whose null function makes OnRequest refuse it as unknown.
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
        set(Request::FinishRace, &GameHandler::FinishRace, Access::User);
        set(Request::Builder_Move_Item, &GameHandler::Builder_Move_Item, Access::Admin);
        set(Request::Builder_Rotate_Item, &GameHandler::Builder_Rotate_Item, Access::Admin);
        set(Request::World_Content, &GameHandler::World_Content, Access::User);
        // Requests of a running race. Ignore stands here just to make the entry non-null:
        // OnRequest sees the play mark and goes to Play before it would call the function.
        for (Request op : {Request::Update_Position, Request::Update_Distance, Request::Stats, Request::Crutch_Atack,
                           Request::Crutch_Harvest, Request::Heal, Request::Defence, Request::Upgrade_Limits,
                           Request::Camel_Heal, Request::Bird_Feed, Request::Ant_Damage, Request::Train_Damage,
                           Request::Radiation_Damage, Request::Crutch_Crystall_Zone_Harvest, Request::MartinHeal}) {
            set(op, &GameHandler::Ignore, Access::User);
            // Has to follow set, which assigns the whole entry and would wipe the mark.
            r[static_cast<std::size_t>(op)].play = true;
        }
        // Requests this server does not act on.
        for (Request op : {Request::Update_GPS, Request::Start_Atack, Request::Atack, Request::Start_Harvest,
                           Request::Break_Harvest, Request::test})
            set(op, &GameHandler::Ignore, Access::User);
        set(Request::Test_User, &GameHandler::Test_User, Access::User);
        set(Request::Ping, &GameHandler::Ping, Access::User);
        set(Request::Save_ARCamera, &GameHandler::Save_ARCamera, Access::User);
        return r;
    }();
    return routes;
}

// The throttle and the quota are built from config_, not from the parameter, which has been moved
// from by then. Members are initialised in declaration order, so config_ must stay declared before
// both.
GameHandler::GameHandler(Storage& storage, Mailer& mailer, WorkerPool& workers, HandlerConfig config)
    : storage_(storage), mailer_(mailer), workers_(workers), config_(std::move(config)), throttle_(config_.throttle),
      mail_quota_(config_.mail) {
    // The caller may supply its own clocks; an empty function is replaced by the system clock in
    // milliseconds and, below, by the steady clock.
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

// The pointer is stored under the mutex although it can be read without it: otherwise a waiter in
// server() could test it, miss this notification and then sleep on.
void GameHandler::Attach(net::Server& server) {
    {
        std::lock_guard lock(attach_mutex_);
        server_ = &server;
    }
    attached_.notify_all();
}

// Blocks the caller until Attach has been called, and for good if it never is. Worker jobs call it
// too. Once the pointer is set, the first load answers without taking the lock.
net::Server& GameHandler::server() {
    net::Server* s = server_.load();
    if (!s) {
        std::unique_lock lock(attach_mutex_);
        // The predicate covers a spurious wake-up as well as an Attach that came between the load
        // above and the lock.
        attached_.wait(lock, [this] { return server_.load() != nullptr; });
        s = server_.load();
    }
    return *s;
}

// Counts connections, not accounts: one account logged in on two connections counts as two.
std::size_t GameHandler::logged_in_count() const {
    std::size_t n = 0;
    for (const auto& [id, s] : sessions_) n += s.account_id ? 1 : 0;
    return n;
}

// Creates the session that all later requests of this connection need; OnRequest drops a request
// whose id has none.
void GameHandler::OnConnected(ConnectionId id, const std::string& application, const std::string& remote_address) {
    server(); // make sure we can answer
    Session s;
    s.remote = remote_address;
    s.address = AddressOf(remote_address);
    sessions_[id] = std::move(s);
    LogDebug("connection " + std::to_string(id) + " from " + remote_address + " (" + application + ")");
}

// Does not cancel a job still running for the connection. Its completion finds no session, settles
// its counters and sends no answer.
void GameHandler::OnDisconnected(ConnectionId id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    // The number of refusals is added only if it went past the logging limit, that is, if some of
    // them have left no line of their own.
    LogDebug("connection " + std::to_string(id) + " closed" +
             (it->second.account_id ? " (" + it->second.email + ")" : std::string()) +
             (it->second.refusals > config_.max_logged_refusals
                  ? ", " + std::to_string(it->second.refusals) + " requests refused"
                  : std::string()));
    // The same account may be logged in on another connection as well, so the world is told which
    // connection closed along with the account.
    if (it->second.race && it->second.account_id) {
        auto w = worlds_.find(*it->second.race);
        if (w != worlds_.end()) w->second->Disconnect(*it->second.account_id, id, PlayNow());
    }
    sessions_.erase(it);
}

// The order of the checks matters: known operation, login, admin right, then the call. A request
// that is unknown or comes before login is only logged, while a missing admin right is also
// answered.
void GameHandler::OnRequest(ConnectionId id, wire::Request request) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    const std::uint8_t op = request.operation;
    // The table has Request_Last + 1 entries, so Request_Last itself is a valid index and anything
    // above it must not reach the lookup.
    const Route* route = op <= Request_Last ? &Routes()[op] : nullptr;
    if (!route || !route->fn) {
        LogRefusal(id, s, "unknown " + OpName(op));
        return;
    }
    // Handlers routed as User or Admin dereference account_id without testing it. This check is
    // what allows that, so a handler that needs the account must not be routed as Anyone.
    if (route->access != Access::Anyone && !s.account_id) {
        LogRefusal(id, s, OpName(op) + " before login");
        return;
    }
    if (route->access == Access::Admin && !s.admin) {
        Refuse(id, s, static_cast<Request>(op), "not an administrator");
        return;
    }
    // Taken before the call below, since the function of a play entry is Ignore and would drop the
    // request.
    if (route->play) return Play(id, s, static_cast<Request>(op), request.params);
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

// Carries the code twice, in the response itself and as a parameter. Refuse picks this form for
// EmailVerification and Registartion.
void GameHandler::RespondCode(ConnectionId id, Request op, Return_Code code) {
    ParamTable t;
    t.Set(Params::Return_Code, code);
    Respond(id, op, code, std::move(t));
}

// Counts a refusal and logs the first few; the client is told nothing from here. With a limit of
// 5, the fifth warning announces the silence and the sixth refusal is only counted.
void GameHandler::LogRefusal(ConnectionId id, Session& s, const std::string& why) {
    // Stops at the largest value, as one more increment would overflow a signed integer.
    if (s.refusals < INT32_MAX) ++s.refusals;
    if (s.refusals <= config_.max_logged_refusals) {
        LogWarning("connection " + std::to_string(id) + ": refused " + why +
                   (s.refusals == config_.max_logged_refusals ? " (further refusals are not logged)" : ""));
    }
}

// Logs the reason and answers with a bare failure. The reason itself stays on the server; a
// refusal that explains itself to the player goes through RefuseAccount.
void GameHandler::Refuse(ConnectionId id, Session& s, Request op, const std::string& why) {
    LogRefusal(id, s, std::string(ToString(op)) + ": " + why);
    if (op == Request::EmailVerification || op == Request::Registartion)
        RespondCode(id, op, Return_Code::Fail);
    else
        Respond(id, op, Return_Code::Fail);
}

// Adds a text for the player to the failure code, in the same doubled form as RespondCode.
void GameHandler::RespondFail(ConnectionId id, Request op, const std::string& reason) {
    ParamTable t;
    t.Set(Params::Return_Code, Return_Code::Fail).Set(Params::Text, reason);
    Respond(id, op, Return_Code::Fail, std::move(t));
}

// Takes two texts on purpose: why goes to the log, with its technical detail, and reason goes to
// the player.
void GameHandler::RefuseAccount(ConnectionId id, Session& s, Request op, const std::string& why,
                                const std::string& reason) {
    LogRefusal(id, s, std::string(ToString(op)) + ": " + why);
    RespondFail(id, op, reason);
}

namespace {

// What the player is told about a field that did not read.
std::string FieldReason(Params key) {
    // A key without a text of its own, such as User_Password, gets the advice to update the app.
    switch (key) {
    case Params::User_Name:
        return "Фамилия, имя и отчество вместе длиннее " + std::to_string(kMaxNameChars) + " символов";
    case Params::UserCity: return "Название города длиннее " + std::to_string(kMaxCityChars) + " символов";
    case Params::UserEmail: return "Адрес e-mail указан неверно";
    case Params::VerificationCode: return "Код подтверждения указан неверно";
    default: return "Сервер не принял запрос: обновите приложение";
    }
}

const std::string kBadAddress = "Адрес e-mail указан неверно: нужен адрес вида name@example.ru латинскими буквами";
const std::string kPending = "Предыдущий запрос ещё выполняется, подождите";

} // namespace

// On true the job counts against the address and the session is marked busy, so the job must end
// in a posted method that calls JobEnded and clears job_pending. On false neither has happened,
// and the caller has to answer the client and undo what it prepared.
bool GameHandler::SubmitJob(ConnectionId id, Session& s, std::function<void()> job, Clock::time_point not_before) {
    std::size_t& jobs = jobs_by_address_[s.address];
    // A job counts from its submission until its completion has run, so a login that is still
    // waiting out its delay takes up a place too.
    if (jobs >= config_.max_jobs_per_address) {
        LogRefusal(id, s, "request: " + std::to_string(jobs) + " jobs of " + s.address + " are queued already");
        return false;
    }
    if (!workers_.Submit(std::move(job), not_before, s.address)) {
        // The lookup above created a zero entry for a new address; it is removed again so that
        // refused addresses do not pile up in the map.
        if (jobs == 0) jobs_by_address_.erase(s.address);
        LogWarning("connection " + std::to_string(id) + ": worker queue full, request refused");
        return false;
    }
    // The count may follow the submit because a completion reaches JobEnded through the server's
    // Post and not on the worker's thread.
    ++jobs;
    s.job_pending = true;
    return true;
}

// Takes the address and not the session, because the connection may have closed while the job ran.
// Entries that reach zero are erased, which keeps the map to addresses with jobs.
void GameHandler::JobEnded(const std::string& address) {
    auto it = jobs_by_address_.find(address);
    if (it == jobs_by_address_.end()) return;
    if (--it->second == 0) jobs_by_address_.erase(it);
}

// Also called when a login fails, so a failed attempt on a logged-in connection ends the earlier
// login as well.
void GameHandler::LogOut(ConnectionId id, Session& s) {
    if (s.account_id) server().SetLoggedIn(id, false);
    if (s.race && s.account_id) {
        auto w = worlds_.find(*s.race);
        if (w != worlds_.end()) w->second->Disconnect(*s.account_id, id, PlayNow());
    }
    s.race.reset();
    // Comes last, since the steps above still need the account id and the race.
    s.LogOut();
}

// Called at the end of each job's completion, after job_pending has been cleared; while that flag
// is set it returns at once.
void GameHandler::RunQueuedLogin(ConnectionId id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second.job_pending || !it->second.queued_login) return;
    // Moved out and cleared before the call, so that the session no longer holds a login that is
    // already under way.
    ParamTable login = std::move(*it->second.queued_login);
    it->second.queued_login.reset();
    Login(id, it->second, login);
}

// Sends two frames: a Message with the explanation, then the failed EmailVerification the client
// is waiting for.
void GameHandler::RefuseMail(ConnectionId id, Session& s, const std::string& why) {
    LogRefusal(id, s, "EmailVerification: " + why);
    ParamTable t;
    t.Set(Params::Caption, std::string("Письмо не отправлено"))
        .Set(Params::Text, std::string("Слишком много писем с кодом. Попробуйте позже."));
    Respond(id, Request::Message, Return_Code::Ok, std::move(t));
    RespondCode(id, Request::EmailVerification, Return_Code::Fail);
}

// Respond takes its table by value, so each receiver gets a copy and t stays whole for the next
// one.
void GameHandler::Broadcast(const std::string& caption, const std::string& text) {
    ParamTable t;
    t.Set(Params::Caption, caption).Set(Params::Text, text);
    for (const auto& [id, s] : sessions_)
        if (s.account_id) Respond(id, Request::Message, Return_Code::Ok, t);
}

// Accepts a request without an answer and without counting a refusal.
void GameHandler::Ignore(ConnectionId, Session&, const ParamTable&) {}

// [SECTION] diagnostics

void GameHandler::Test_User(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto user = f.Int32(Params::User_ID, 0, INT32_MAX);
    // A field that fails makes ok() false, so required values are dereferenced only after this
    // test. The handlers below keep to the same order.
    if (!f.ok()) return Refuse(id, s, Request::Test_User, f.error());
    // Kept for this connection; Ping refuses samples until it is set.
    s.test_user = *user;
    Respond(id, Request::Test_User, Return_Code::Ok);
}

// Needs an earlier Test_User on the same connection. The sample travels as a table inside the
// request, and its four values are looked up by exact type, so a latitude sent as a 32-bit float
// counts as missing.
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
    // Written as negated comparisons so that NaN is refused: NaN <= 90.0 is false, and its
    // negation sends the sample to the refusal. Testing for > 90.0 would let it through.
    if (!(std::abs(*latitude) <= 90.0) || !(std::abs(*longitude) <= 180.0) || *ping < 0 || *time < 0)
        return LogRefusal(id, s, "Ping: latitude, longitude, ping or time out of range");
    PingRecord r;
    r.account_id = *s.account_id;
    r.test_user = *s.test_user;
    r.latitude = *latitude;
    r.longitude = *longitude;
    r.ping_ms = *ping;
    r.device_time = *time;
    // The server's own time, kept next to the time the device put into the record.
    r.received_at_ms = WallMs();
    if (!storage_.AddPingRecord(r, kMaxPingRecordsPerPlayer)) LogWarning("Ping: the sample could not be stored");
}

void GameHandler::Save_ARCamera(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    CameraPose c;
    // The zeros only bridge the gap until ok() is tested: a field that fails ends the request
    // below, before anything is stored.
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
    // The code is stored before the mail is queued, so that it is valid by the time the mail
    // arrives; if the mail fails, the earlier state is put back. The tests that only read come
    // before those that use up a mail allowance.
    FieldReader f(p);
    const auto text = f.String(Params::UserEmail, kMaxEmailBytes);
    constexpr Request op = Request::EmailVerification;
    if (!f.ok()) return RefuseAccount(id, s, op, f.error(), FieldReason(f.failed_key()));
    const auto email = NormaliseEmail(*text);
    if (!email) return RefuseAccount(id, s, op, "not a usable e-mail address", kBadAddress);
    // The client waits for an answer with its button disabled: it gets one.
    if (s.job_pending) return RefuseAccount(id, s, op, "another request is pending", kPending);

    if (storage_.FindAccountByEmail(*email)) {
        LogDebug("verification for " + *email + ": already registered");
        return RespondCode(id, Request::EmailVerification, Return_Code::EmailAlreadyExist);
    }
    const std::int64_t now = WallMs();
    // Kept past the checks below: it is what ForgetUnsentCode restores if the new mail does not go
    // out.
    const std::optional<Verification> previous = storage_.FindVerification(*email);
    if (previous) {
        const std::int64_t since = now - previous->sent_at_ms;
        if (since < config_.code_resend_interval.count()) {
            // Rounds the rest up to full seconds. With an interval of 60 000 ms and a code sent 12
            // 300 ms ago, 47 700 ms remain, and (47 700 + 999) / 1000 gives 48.
            const std::int64_t wait_s = (config_.code_resend_interval.count() - since + 999) / 1000;
            return RefuseAccount(id, s, op, "a code was sent to " + *email + " moments ago",
                                 "Код уже выслан на " + *email + ". Новый код можно запросить через " +
                                     std::to_string(wait_s) + " с");
        }
        // A new code would inherit the used-up tries: none is sent until the old one expires.
        if (now <= previous->expires_at_ms && previous->tries >= config_.max_code_tries) {
            // Rounds up to full minutes: 61 000 ms before expiry, (61 000 + 59 999) / 60 000 gives
            // 2.
            const std::int64_t wait_min = (previous->expires_at_ms - now + 59'999) / 60'000;
            return RefuseAccount(id, s, op, "the code for " + *email + " is used up and not expired",
                                 "Попытки ввести код исчерпаны. Новый код можно запросить через " +
                                     std::to_string(wait_min) + " мин");
        }
    }

    // Tested before the quota, so a connection over its own limit does not reach Take at all.
    if (s.mails >= config_.mail.per_connection)
        return RefuseMail(id, s, "this connection had " + std::to_string(s.mails) + " mails sent");
    if (const auto verdict = mail_quota_.Take(s.address, now); verdict != MailQuota::Verdict::Ok)
        return RefuseMail(id, s, std::string("limit of ") + ToString(verdict) + " reached");
    // Counted before the mail is sent and not taken back, so a mail that fails counts against the
    // connection too.
    ++s.mails;

    // The clear code goes into the mail and nowhere else; storage gets its salted hash. The salt
    // is new for each code and later identifies the stored record to ForgetUnsentCode.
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
    // The lifetime is given in whole minutes, rounded down: 900 000 ms reads as 15.
    m.body = "Здравствуйте!\n\nВаш код подтверждения: " + std::to_string(code) + "\n\nКод действует " +
             std::to_string(config_.code_lifetime.count() / 60'000) +
             " минут. Если вы не регистрировались, просто удалите это письмо.\n";
    // The message is moved into the job, but the salt and the previous record are copied, because
    // the failure branch below needs them again.
    const bool submitted =
        SubmitJob(id, s, [this, id, address = s.address, m = std::move(m), email = *email, unsent = v.salt, previous] {
            // Runs on a worker thread, where sessions and storage records must be left alone;
            // MailDone deals with both.
            const bool sent = mailer_.Send(m);
            server().Post([this, id, address, email, sent, unsent, previous] {
                MailDone(id, address, email, sent, unsent, previous);
            });
        });
    // No job means that MailDone will not run, so the stored code is withdrawn and the client
    // answered here.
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
    // Comparing salts tells whether the stored record still belongs to the unsent mail, even if
    // another code for the same address has replaced it.
    if (!stored || stored->salt != unsent_salt) return;
    if (previous)
        storage_.PutVerification(*previous);
    else
        storage_.DeleteVerification(email);
}

// The job count and the stored code are settled before the session is looked up, since both must
// be put right even if the connection has closed.
void GameHandler::MailDone(ConnectionId id, const std::string& address, const std::string& email, bool sent,
                           const Bytes& unsent_salt, const std::optional<Verification>& previous) {
    JobEnded(address);
    if (!sent) ForgetUnsentCode(email, unsent_salt, previous);
    LogDebug("verification mail for " + email + (sent ? " sent" : " not sent"));
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    // Cleared before RunQueuedLogin below, which does nothing while the session counts as busy.
    it->second.job_pending = false;
    if (sent)
        RespondCode(id, Request::EmailVerification, Return_Code::Ok);
    else
        RespondFail(id, Request::EmailVerification, "Не удалось отправить письмо на " + email + ". Попробуйте позже");
    RunQueuedLogin(id);
}

// Checks the form and the mailed code here and leaves the password hash to a worker. The account
// is created in RegistrationHashed, so nothing is reserved in between and that method has to deal
// with an address taken meanwhile.
void GameHandler::Registartion(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto name = f.Text(Params::User_Name, kMaxNameChars);
    const auto text = f.String(Params::UserEmail, kMaxEmailBytes);
    const auto code = f.Int32(Params::VerificationCode, 0, INT32_MAX);
    const auto city = f.Text(Params::UserCity, kMaxCityChars, true, true);
    const auto digest = f.String(Params::User_Password, kDigestLength);
    constexpr Request op = Request::Registartion;
    if (!f.ok()) return RefuseAccount(id, s, op, f.error(), FieldReason(f.failed_key()));
    const auto email = NormaliseEmail(*text);
    if (!email) return RefuseAccount(id, s, op, "not a usable e-mail address", kBadAddress);
    if (!IsDigestShape(*digest)) return RefuseAccount(id, s, op, "User_Password is not a digest", FieldReason(Params::User_Password));
    // The client waits for an answer with its button disabled: it gets one.
    if (s.job_pending) return RefuseAccount(id, s, op, "another request is pending", kPending);

    if (storage_.FindAccountByEmail(*email))
        return RespondCode(id, Request::Registartion, Return_Code::EmailAlreadyExist);
    const auto v = storage_.FindVerification(*email);
    if (!v)
        return RefuseAccount(id, s, op, "no code was sent to " + *email,
                             "Для " + *email + " код не запрашивался: сначала нажмите «Получить код»");
    // The code is still good in the very millisecond it expires. An expired record is deleted, so
    // a repeated attempt is told that no code was requested.
    if (WallMs() > v->expires_at_ms) {
        storage_.DeleteVerification(*email);
        return RefuseAccount(id, s, op, "the code for " + *email + " has expired",
                             "Срок действия кода истёк: запросите новый код");
    }
    // A used-up code stays until it expires, so that its tries are not forgotten.
    if (v->tries >= config_.max_code_tries)
        return RefuseAccount(id, s, op, "the code for " + *email + " is used up",
                             "Попытки ввести код исчерпаны: запросите новый код, когда истечёт срок этого");
    // A mismatch is recorded as a try. With a limit of 5, the fifth wrong code still gets this
    // answer, and from the sixth attempt on the test above refuses even the right code.
    if (!CodeMatches(*code, *v)) {
        storage_.CountVerificationTry(*email);
        return RefuseAccount(id, s, op, "wrong code for " + *email, "Код подтверждения почты не совпадает");
    }

    Account account;
    account.email = *email;
    account.name = *name;
    account.city = *city;
    // The job is mutable because it fills the hash into its own copy of the account before passing
    // that on.
    const bool submitted = SubmitJob(id, s, [this, id, address = s.address, account, digest = *digest]() mutable {
        auto hash = HashDigest(digest, config_.hash_limits);
        const bool hashed = hash.has_value();
        // If hashing failed the hash is empty; the separate flag keeps RegistrationHashed from
        // creating an account with it.
        account.password_hash = hash.value_or(std::string());
        server().Post([this, id, address, account = std::move(account), hashed] {
            RegistrationHashed(id, address, account, hashed);
        });
    });
    if (!submitted) RespondCode(id, Request::Registartion, Return_Code::Fail);
}

// Creates the account even if the connection has closed meanwhile; the player can then log in from
// a new one.
void GameHandler::RegistrationHashed(ConnectionId id, const std::string& address, Account account, bool hashed) {
    JobEnded(address);
    Return_Code result = Return_Code::Fail;
    if (hashed) {
        bool exists = false;
        // The out parameter separates a taken address, which has its own return code, from a
        // storage failure.
        if (storage_.CreateAccount(account, exists)) {
            // Deleted only once the account exists, so after a failed hash or a storage error the
            // same code can be used again.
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
    RunQueuedLogin(id);
}

// Checks the form of the request and works out a delay, then has a worker verify the digest once
// the delay has passed; LoginChecked answers. A request refused for its form leaves the throttle
// and an existing login untouched.
void GameHandler::Login(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto login = f.String(Params::User_Login, kMaxEmailBytes);
    const auto digest = f.String(Params::User_Password, kDigestLength);
    // Read for its range check alone: the value is not used, and the field may be absent.
    f.Int32(Params::User_Type, User_Type_First, User_Type_Last, false);
    if (!f.ok()) return Refuse(id, s, Request::Login, f.error());
    const auto email = NormaliseEmail(*login);
    if (!email) return Refuse(id, s, Request::Login, "not a usable login");
    if (!IsDigestShape(*digest)) return Refuse(id, s, Request::Login, "User_Password is not a digest");
    if (s.job_pending) {
        // Answered once the running job is: the newest waiting Login wins.
        s.queued_login = p;
        return;
    }

    // Waits grow with the failures on record for the account (and, once it has one, with the
    // attempts on it still being checked, so parallel guesses wait longer each) and for the
    // address (its failures alone, so good logins behind one address never delay each other).
    // Only an address past the cap is refused unchecked: an account's wait is capped, so guesses
    // from elsewhere can delay its owner but never lock them out.
    const std::string account_key = "a:" + *email;
    // The prefixes keep accounts and addresses apart within one throttle. LoginChecked builds the
    // same keys again, so a change here has to be made there too.
    const std::string address_key = "ip:" + s.address;
    const auto now = config_.steady_now();
    const auto address_wait = throttle_.Wait(address_key, now, false);
    if (address_wait > config_.throttle.max_delay) {
        LogRefusal(id, s, "Login for " + *email + ": too many failed attempts from this address");
        // A login refused here ends an earlier login on this connection, just as a wrong password
        // does.
        LogOut(id, s);
        return Respond(id, Request::Login, Return_Code::Fail);
    }
    // Counts the account's logins across all connections, including those still waiting out their
    // delay, and so bounds how many can be queued for one account.
    if (const auto it = logins_by_account_.find(*email);
        it != logins_by_account_.end() && it->second >= config_.max_logins_per_account) {
        LogRefusal(id, s, "Login for " + *email + ": " + std::to_string(it->second) + " logins are being checked");
        LogOut(id, s);
        return Respond(id, Request::Login, Return_Code::Fail);
    }
    // The longer of the two waits counts, up to the cap. With 45 s for the account, 10 s for the
    // address and a cap of 30 s, the login waits 30 s.
    const auto wait =
        std::min(std::max(throttle_.Wait(account_key, now, true), address_wait), config_.throttle.max_delay);
    const auto account = storage_.FindAccountByEmail(*email);
    // An unknown address is checked against the dummy hash, so that the time taken does not show
    // whether the account exists. The id 0 below makes such a login fail whatever the check says.
    const std::string hash = account ? account->password_hash : dummy_hash_;
    const std::int64_t account_id = account ? account->id : 0;
    // Booked after the waits were computed, so this attempt does not lengthen its own delay. Both
    // bookings must be closed later through Ended, Failed or Cleared.
    const LoginBooking booking{throttle_.Began(account_key), throttle_.Began(address_key)};
    // The wait is counted on the real clock: the pool holds the job until then.
    const bool submitted = SubmitJob(
        id, s,
        [this, id, hash, digest = *digest, email = *email, address = s.address, account_id, booking] {
            // The verification has to stay the left operand: with the id tested first, && would
            // skip it for unknown accounts and they would be answered sooner.
            const bool ok = VerifyDigest(hash, digest) && account_id != 0;
            server().Post([this, id, email, address, account_id, ok, booking] {
                LoginChecked(id, email, address, account_id, ok, booking);
            });
        },
        Clock::now() + wait);
    // LoginChecked will not run, so both bookings are closed here, as neither a failure nor a
    // success.
    if (!submitted) {
        throttle_.Ended(account_key, booking.account);
        throttle_.Ended(address_key, booking.address);
        return Respond(id, Request::Login, Return_Code::Fail);
    }
    // Raised only for a submitted job, to match the one decrement in LoginChecked.
    ++logins_by_account_[*email];
}

// Settles the job count, the account's login count and both throttle bookings before it looks at
// the session, so closing the connection during the check does not avoid a recorded failure.
void GameHandler::LoginChecked(ConnectionId id, const std::string& email, const std::string& address,
                               std::int64_t account_id, bool ok, LoginBooking booking) {
    JobEnded(address);
    if (const auto in = logins_by_account_.find(email); in != logins_by_account_.end() && --in->second == 0)
        logins_by_account_.erase(in);
    auto it = sessions_.find(id);
    std::optional<Account> account;
    // Read again because the account may have changed or gone since the job was queued; one that
    // is gone is treated as a failed login.
    if (ok) account = storage_.FindAccount(account_id);
    if (!account) {
        const auto now = config_.steady_now();
        // A failure is charged to the account and to the address. The booking handed out at the
        // start closes that attempt at the same time.
        throttle_.Failed("a:" + email, now, booking.account);
        throttle_.Failed("ip:" + address, now, booking.address);
        LogWarning("login failed for " + email + (address.empty() ? "" : " from " + address));
        if (it == sessions_.end()) return;
        it->second.job_pending = false;
        LogOut(id, it->second);
        Respond(id, Request::Login, Return_Code::Fail);
        return RunQueuedLogin(id);
    }
    // A good login clears the account's failures but merely ends the attempt for the address.
    // Otherwise one valid account would be enough to wipe out the failures its address collected
    // on others.
    throttle_.Cleared("a:" + email, booking.account);
    throttle_.Ended("ip:" + address, booking.address);
    if (it == sessions_.end()) return;
    Session& s = it->second;
    s.job_pending = false;
    s.account_id = account->id;
    s.email = account->email;
    s.name = account->name;
    // The right is copied at login, and this copy is what requests are checked against, so a
    // change in storage takes effect at the next login.
    s.admin = account->admin;
    // The world chosen by an earlier login on this connection must not carry over to this one.
    s.edit_world.reset();
    server().SetLoggedIn(id, true);
    LogDebug("login " + s.email + " on connection " + std::to_string(id) + (s.admin ? " (administrator)" : ""));
    ParamTable t;
    // An active race is named in the answer; without one the parameter is left out.
    if (const auto race = storage_.ActiveRace(account->id)) t.Set(Params::RaceId, *race);
    Respond(id, Request::Login, Return_Code::Ok, std::move(t));
    RunQueuedLogin(id);
}

// [SECTION] front end

ParamTable GameHandler::BuildRaceList(std::optional<std::int64_t> active, std::vector<std::int64_t>& personal) {
    // Builds the rows for a player whose active race is given, and collects in personal the races
    // whose row depends on that player. Two players get equal lists unless the active race of one
    // of them is in personal, which GetRaces uses to share answers.
    ParamTable list;
    std::size_t key = 0;
    personal.clear();
    for (const auto& race : storage_.ListRaces()) {
        if (key >= kMaxListRows) break;
        const auto zones = race.world_id ? storage_.ListZones(*race.world_id) : std::vector<ZoneRecord>{};
        // Races are free to enter: every player takes part in each open race that has a world
        // (so the play button shows), and in the one joined.
        const bool open_to_all = !race.under_construction && race.world_id;
        // Takes in races under construction and races without a world: only the player who joined
        // one is shown as taking part.
        if (!open_to_all) personal.push_back(race.id);
        const bool participates = (active && *active == race.id) || open_to_all;
        // The running number becomes a byte key, so kMaxListRows must not exceed 256, or later
        // rows would overwrite earlier ones.
        list.Set(static_cast<std::uint8_t>(key++), RaceTable(race, zones, participates));
    }
    return list;
}

// Keeps finished answers under the stamp storage gives its race list, one for each key that key_in
// yields.
void GameHandler::GetRaces(ConnectionId id, Session& s, const ParamTable&) {
    const auto active = storage_.ActiveRace(*s.account_id);
    // The answer is the same bytes until a race or a zone changes: build it once and send copies.
    const std::optional<std::uint64_t> before = storage_.RaceListStamp();
    // Without a stamp there is no way to tell whether the kept answers still hold, so they are
    // dropped just as for a changed one.
    if (race_list_ && (!before || race_list_->stamp != *before)) race_list_.reset();
    // Reduces the active race to what makes a difference to the answer. If races 1 and 2 are open
    // and 3 is under construction, players in 1, in 2 or in none share the empty key, and those in
    // 3 get a key of their own.
    auto key_in = [&active](const std::vector<std::int64_t>& personal) -> std::optional<std::int64_t> {
        if (active && std::find(personal.begin(), personal.end(), *active) != personal.end()) return active;
        return std::nullopt;
    };
    if (race_list_) {
        const auto kept = race_list_->answers.find(key_in(race_list_->personal));
        if (kept != race_list_->answers.end()) return Respond(id, Request::GetRaces, Return_Code::Ok, kept->second);
    }
    std::vector<std::int64_t> personal;
    ParamTable list = BuildRaceList(active, personal);
    const std::optional<std::uint64_t> after = storage_.RaceListStamp();
    // The list is kept only if the stamp was the same before and after the build. Otherwise it may
    // mix two states; it is still sent, but not kept for others.
    if (before && after && *after == *before) {
        if (!race_list_) race_list_ = KeptRaceList{*before, personal, {}};
        race_list_->answers.insert_or_assign(key_in(personal), list);
    }
    Respond(id, Request::GetRaces, Return_Code::Ok, std::move(list));
}

void GameHandler::GetCheckPoint(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto number = f.Int32(Params::CheckPointId, INT32_MIN, INT32_MAX);
    const auto world = f.Int32(Params::World_ID, INT32_MIN, INT32_MAX);
    if (!f.ok()) return Refuse(id, s, Request::GetCheckPoint, f.error());
    // Any int32 passes the reader above, as this lookup decides whether the pair exists.
    const auto zone = storage_.FindCheckpoint(*world, *number);
    if (!zone) return Refuse(id, s, Request::GetCheckPoint, "no checkpoint " + std::to_string(*number) +
                                                                " in world " + std::to_string(*world));
    Respond(id, Request::GetCheckPoint, Return_Code::Ok, ZoneCardTable(*zone));
}

void GameHandler::UserProfile(ConnectionId id, Session& s, const ParamTable&) {
    // Read from storage rather than from the session, so the profile shows the current name and
    // city; the account may also have gone since login.
    const auto account = storage_.FindAccount(*s.account_id);
    if (!account) return Refuse(id, s, Request::UserProfile, "account is gone");
    ParamTable t;
    t.Set(Params::User_Name, account->name).Set(Params::UserCity, account->city);
    // The client shows its administrator tools only to an administrator: the right this login holds.
    if (s.admin) t.Set(Params::Interactive, true);
    Respond(id, Request::UserProfile, Return_Code::Ok, std::move(t));
}

// Stores the entry first, then sends the acknowledgement and the world with its zones, and finally
// puts the player into the live world. A refusal leaves the session in the race it was in.
void GameHandler::JoinRace(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto race_id = f.Int64(Params::RaceId, 0, INT64_MAX);
    if (!f.ok()) return Refuse(id, s, Request::JoinRace, f.error());
    const auto race = storage_.FindRace(*race_id);
    if (!race) return Refuse(id, s, Request::JoinRace, "no race " + std::to_string(*race_id));
    if (race->under_construction) {
        // The Message carries the explanation for the player; the refusal that follows answers the
        // JoinRace itself.
        ParamTable t;
        t.Set(Params::Caption, "Ошибка").Set(Params::Text, "Гонка «" + race->title + "» ещё готовится");
        Respond(id, Request::Message, Return_Code::Ok, std::move(t));
        return Refuse(id, s, Request::JoinRace, "race " + std::to_string(*race_id) + " is under construction");
    }
    // Covers both a race without a world id and an id that no longer leads to a world.
    const auto world = race->world_id ? storage_.FindWorld(*race->world_id) : std::nullopt;
    if (!world) {
        ParamTable t;
        t.Set(Params::Caption, std::string("Ошибка")).Set(Params::Text, "У гонки «" + race->title + "» нет игрового мира");
        Respond(id, Request::Message, Return_Code::Ok, std::move(t));
        return Refuse(id, s, Request::JoinRace, "race " + std::to_string(*race_id) + " has no world");
    }
    // Has to come before the item id is formed below, where base plus account id is narrowed to
    // int32.
    if (*s.account_id > kMaxPlayerAccountId) return Refuse(id, s, Request::JoinRace, "account id out of item range");
    if (!storage_.JoinRace(*s.account_id, race->id)) return Respond(id, Request::JoinRace, Return_Code::Fail);

    LogDebug(s.email + " joined race " + std::to_string(race->id));
    ParamTable ack;
    ack.Set(Params::RaceId, race->id);
    Respond(id, Request::JoinRace, Return_Code::Ok, std::move(ack));
    const auto item_id = static_cast<std::int32_t>(kPlayerItemIdBase + *s.account_id);
    Respond(id, Request::Join_World, Return_Code::Ok, JoinWorldTable(item_id, *world, storage_.ListZones(world->id)));

    // Into the world: a player still racing there (also after a restart) gets its state back.
    if (s.race && *s.race != race->id) {
        // Switching races takes this connection out of the old world before the session points to
        // the new one.
        auto old = worlds_.find(*s.race);
        if (old != worlds_.end()) old->second->Disconnect(*s.account_id, id, PlayNow());
    }
    play::World* w = WorldOf(race->id, &*race);
    if (!w) return;
    // Set only once the world exists, since Play and LeaveRace look the world up by this id.
    s.race = race->id;
    // May be empty for a first run. The world gets it in Join, and the line in between first
    // records a finished run that was still open.
    auto saved = storage_.LoadRaceState(*s.account_id, race->id);
    // A race left but never finished still counts before a new run replaces its state.
    if (saved && saved->left && !saved->recorded && !w->Has(*s.account_id)) storage_.RecordResult(*s.account_id);
    w->Join(*s.account_id, id, saved, PlayNow());
}

// Returns the live world of a race and loads it at first use. Zones, items, duration and top speed
// are read at that moment; later calls return the same object. The map owns it through a pointer,
// so the address holds when the map grows.
play::World* GameHandler::WorldOf(std::int64_t race_id, const RaceRecord* race) {
    auto it = worlds_.find(race_id);
    if (it != worlds_.end()) return it->second.get();
    // A null race is allowed and means that only a world already loaded is wanted.
    if (!race || !race->world_id) return nullptr;
    const auto world = storage_.FindWorld(*race->world_id);
    if (!world) return nullptr;
    play::WorldConfig config;
    // Minutes to seconds: a race of 90 minutes gives 5400.
    config.race_seconds = race->race_minutes * 60.0;
    config.max_speed = race->max_speed;
    auto w = std::make_unique<play::World>(*world, race_id, storage_.ListZones(world->id), storage_.ListItems(world->id),
                                           config);
    LogDebug("world " + std::to_string(world->id) + " of race " + std::to_string(race_id) + " loaded");
    return worlds_.emplace(race_id, std::move(w)).first->second.get();
}

void GameHandler::LeaveRace(ConnectionId id, Session& s, const ParamTable&) {
    // The end iterator stands for two cases here, a session without a race and a race whose world
    // is not loaded.
    auto w = s.race ? worlds_.find(*s.race) : worlds_.end();
    if (w == worlds_.end() || !w->second->Has(*s.account_id)) {
        // Not racing: straight back to the front end.
        if (!storage_.LeaveRace(*s.account_id)) return Respond(id, Request::LeaveRace, Return_Code::Fail);
        return Respond(id, Request::LeaveRace, Return_Code::Ok);
    }
    // One reading serves both the leaving and the scoring, so the time left is measured at the
    // moment the player left.
    const double now = PlayNow();
    const auto state = w->second->Leave(*s.account_id, now);
    // A state still waiting from an earlier tick is older than the one just returned. Left in the
    // map, it would be written over the final state at the next tick.
    unsaved_.erase({state->account_id, state->race_id});
    // The result is stored before it is shown.
    if (!storage_.SaveRaceStates({*state}) || !storage_.LeaveRace(*s.account_id))
        return Respond(id, Request::LeaveRace, Return_Code::Fail);
    s.race.reset();
    const rules::FinishPoints f = rules::ScoreAtFinish(state->player, state->deadline - now);
    // Whole minutes since the player joined: 754 s gives 12. The lower bound of 0 guards against a
    // start time later than now.
    const double minutes = std::max(0.0, std::floor((now - state->joined_at) / 60.0));
    ParamTable t;
    t.Set(Params::Result_Points, f.total)
        .Set(Params::ResultDistance, static_cast<float>(state->player.distance))
        .Set(Params::ResultTime, static_cast<std::int32_t>(std::min(minutes, 1.0e9)))
        .Set(Params::Finish_Crystall_Points, f.crystalls_held)
        .Set(Params::Total_Crystall_Points, f.crystalls_harvested)
        .Set(Params::Total_Animal_Points, f.animals)
        .Set(Params::Total_Distance_Points, f.distance)
        .Set(Params::Total_Time_Points, f.time);
    LogDebug(s.email + " left race " + std::to_string(state->race_id) + " with " + std::to_string(f.total) + " points");
    // A player who was racing is answered with Result_Points; the plain LeaveRace answer goes to
    // one who was not, or reports a failure.
    Respond(id, Request::Result_Points, Return_Code::Ok, std::move(t));
}

void GameHandler::FinishRace(ConnectionId id, Session& s, const ParamTable&) {
    // Turns the state that LeaveRace stored into a recorded result. An empty return is answered as
    // nothing to record.
    const auto points = storage_.RecordResult(*s.account_id);
    if (!points) return Refuse(id, s, Request::FinishRace, "no result waiting to be recorded");
    LogDebug(s.email + " finished with " + std::to_string(*points) + " points");
    Respond(id, Request::FinishRace, Return_Code::Ok);
}

// [SECTION] play

void GameHandler::Play(ConnectionId id, Session& s, Request op, const ParamTable& p) {
    auto w = s.race ? worlds_.find(*s.race) : worlds_.end();
    // Logged but not answered.
    if (w == worlds_.end() || !w->second->Has(*s.account_id))
        return LogRefusal(id, s, std::string(ToString(op)) + " outside a race");
    w->second->OnRequest(*s.account_id, op, p, PlayNow());
}

// The order is what counts: collect changed states and outgoing messages from the worlds, commit
// the states, then send. A client is thus not told of anything a crash could still undo.
void GameHandler::Tick() {
    const double now = PlayNow();
    for (auto& [race_id, w] : worlds_) {
        w->Tick(now);
        for (auto& state : w->TakeDirty()) {
            const auto key = std::make_pair(state.account_id, state.race_id);
            // Keyed by account and race, so a newer state replaces one that an earlier failed
            // commit left behind.
            unsaved_[key] = std::move(state);
        }
        auto out = w->TakeOutput();
        // Appended, not assigned: messages held back by a failed commit go out first, in their
        // original order.
        held_.insert(held_.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    }
    if (!unsaved_.empty()) {
        std::vector<RaceState> batch;
        batch.reserve(unsaved_.size());
        // Copied rather than moved, since unsaved_ has to survive intact if the commit fails.
        for (const auto& [key, state] : unsaved_) batch.push_back(state);
        // Held answers wait for the commit; a failed one is tried again at the next tick.
        if (!storage_.SaveRaceStates(batch)) return;
        unsaved_.clear();
    }
    for (auto& o : held_) {
        if (o.is_event) {
            wire::Event e;
            e.code = o.code;
            e.params = std::move(o.params);
            server().Send(o.to, wire::Frame{std::move(e)});
        } else {
            wire::Response r;
            r.operation = o.code;
            r.return_code = static_cast<std::int16_t>(Return_Code::Ok);
            r.params = std::move(o.params);
            server().Send(o.to, wire::Frame{std::move(r)});
        }
    }
    // Reached only after the commit, or if there was nothing to commit; the early return above
    // keeps the messages for the next tick.
    held_.clear();
}

// Starts the thread that posts the ticks; the worlds are not touched from it.
void GameHandler::StartTicker(std::chrono::milliseconds period) {
    // The exchange makes a second call a no-op while the ticker runs; assigning to a joinable
    // thread would end the program.
    if (ticking_.exchange(true)) return;
    ticker_ = std::thread([this, period] {
        auto next = Clock::now();
        while (ticking_.load()) {
            // Advances from the planned time and not from the present, so delays do not add up:
            // with 50 ms, a wake-up 3 ms late is still followed by one at the 100 ms mark.
            next += period;
            std::this_thread::sleep_until(next);
            // Tested again because StopTicker may have been called during the sleep.
            if (ticking_.load()) server().Post([this] { Tick(); });
        }
    });
}

// Waits for the thread to wake, so it can take up to about one period. Without a running thread it
// does nothing, which lets the destructor call it after an explicit stop.
void GameHandler::StopTicker() {
    ticking_ = false;
    if (ticker_.joinable()) ticker_.join();
}

// Destroying a thread that is still joinable would terminate the program. A posted tick holds
// this, so the handler must also outlive whatever the server still has queued.
GameHandler::~GameHandler() { StopTicker(); }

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
    // Cuts by bytes, which can split a character, so bytes are dropped from the end until the text
    // is valid UTF-8 again. If the cut falls inside a two-byte Cyrillic letter, one byte goes.
    if (result.size() > kMaxCommandResultBytes) {
        result.resize(kMaxCommandResultBytes);
        while (!result.empty() && !wire::IsValidUtf8(result)) result.pop_back();
        result += "\n...";
    }
    LogDebug("admin " + s.email + " ran command " + std::to_string(*command) + (ok ? "" : " (failed)"));
    ParamTable t;
    t.Set(Params::Command_Result, result);
    // The result text is sent in both cases; for a failed command it says what was wrong.
    Respond(id, Request::Admin_Command_Run, ok ? Return_Code::Ok : Return_Code::Fail, std::move(t));
}

// Returns the text for the administrator and reports success through ok, which starts as true, so
// a case has to touch it only when it can fail.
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
        // Text that is no e-mail address ends up in the same answer as an address without an
        // account.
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
        // Broadcast sends to the same logged-in sessions this counts, so the number matches the
        // connections reached.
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
    // The new world becomes the one being edited, so items can be added, moved and rotated without
    // naming it again.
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

// Takes the world from the request or, without one, from the session. The position has no height
// and the rotation only a heading; the other values are set to zero here and can be changed with
// the move and rotate requests.
void GameHandler::Builder_Add_Item(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    ItemRecord item;
    const auto type = f.Int32(Params::Item_Type, Item_Type_First, Item_Type_Last);
    const auto model = f.Int32(Params::Model_Type, Model_Type_First, Model_Type_Last);
    const auto description = f.String(Params::Model_Description, kMaxDescriptionBytes, false, true);
    const auto x = f.Float(Params::Position_X, kMaxWorldCoordinate);
    const auto z = f.Float(Params::Position_Z, kMaxWorldCoordinate);
    const auto heading = f.Float(Params::Rotation_Y, kMaxAngleDegrees);
    const auto world = f.Int32(Params::World_ID, 1, INT32_MAX, false);
    const auto zone = f.Int32(Params::Zone_ID, 0, 255, false);
    if (!f.ok()) return Refuse(id, s, Request::Builder_Add_Item, f.error());
    if (*type == static_cast<std::int32_t>(Item_Type::User))
        return Refuse(id, s, Request::Builder_Add_Item, "players are not placed as items");
    // A world named here stays chosen for the requests that follow on this connection.
    if (world) s.edit_world = *world;
    if (!s.edit_world) return Refuse(id, s, Request::Builder_Add_Item, "no world is being edited");
    item.world_id = *s.edit_world;
    // Stays empty if the request names no zone, which differs from zone 0.
    item.zone_id = zone;
    item.type = *type;
    item.model = *model;
    item.position = {*x, 0, *z};
    item.rotation = QuatArray(EulerDegreesToQuat({0.0f, *heading, 0.0f}));
    item.description = description.value_or(std::string());
    const auto item_id = storage_.AddItem(item);
    if (!item_id) return Refuse(id, s, Request::Builder_Add_Item, "no world " + std::to_string(item.world_id));
    ParamTable t;
    t.Set(Params::World_ID, item.world_id).Set(Params::Item_ID, *item_id);
    Respond(id, Request::Builder_Add_Item, Return_Code::Ok, std::move(t));
}

void GameHandler::Builder_Move_Item(ConnectionId id, Session& s, const ParamTable& p) {
    // The world position travels under the GPS keys: x as longitude, y as altitude, z as latitude.
    FieldReader f(p);
    const auto item_id = f.Int32(Params::Item_ID, 1, INT32_MAX);
    const auto x = f.Float(Params::GPS_Longtitude, kMaxWorldCoordinate);
    const auto y = f.Float(Params::GPS_Altitude, kMaxWorldCoordinate);
    const auto z = f.Float(Params::GPS_Latitude, kMaxWorldCoordinate);
    if (!f.ok()) return Refuse(id, s, Request::Builder_Move_Item, f.error());
    // Unlike Builder_Add_Item, this request cannot name a world: one must have been created,
    // opened or added to before on this connection.
    if (!s.edit_world) return Refuse(id, s, Request::Builder_Move_Item, "no world is being edited");
    const Vec3 position{*x, *y, *z};
    // The empty last argument stands for the rotation, which is not part of this request. The item
    // is looked up within the edited world, so an id from another world is refused.
    if (!storage_.SetItemPose(*s.edit_world, *item_id, position, std::nullopt))
        return Refuse(id, s, Request::Builder_Move_Item,
                      "no item " + std::to_string(*item_id) + " in world " + std::to_string(*s.edit_world));
    ParamTable t;
    t.Set(Params::World_ID, *s.edit_world).Set(Params::Item_ID, *item_id);
    // The answer uses the Position keys, although the request carried the same values under the
    // GPS ones.
    t.Set(Params::Position_X, position.x).Set(Params::Position_Y, position.y).Set(Params::Position_Z, position.z);
    Respond(id, Request::Builder_Move_Item, Return_Code::Ok, std::move(t));
}

void GameHandler::Builder_Rotate_Item(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    const auto item_id = f.Int32(Params::Item_ID, 1, INT32_MAX);
    const auto rx = f.Float(Params::Rotation_X, kMaxAngleDegrees);
    const auto ry = f.Float(Params::Rotation_Y, kMaxAngleDegrees);
    const auto rz = f.Float(Params::Rotation_Z, kMaxAngleDegrees);
    if (!f.ok()) return Refuse(id, s, Request::Builder_Rotate_Item, f.error());
    if (!s.edit_world) return Refuse(id, s, Request::Builder_Rotate_Item, "no world is being edited");
    // The request brings three angles in degrees, but a quaternion is stored and sent back, so
    // Rotation_X to Rotation_Z mean something different in the answer and come with a fourth
    // value, Rotation_W.
    const auto rotation = QuatArray(EulerDegreesToQuat({*rx, *ry, *rz}));
    if (!storage_.SetItemPose(*s.edit_world, *item_id, std::nullopt, rotation))
        return Refuse(id, s, Request::Builder_Rotate_Item,
                      "no item " + std::to_string(*item_id) + " in world " + std::to_string(*s.edit_world));
    ParamTable t;
    t.Set(Params::World_ID, *s.edit_world).Set(Params::Item_ID, *item_id);
    t.Set(Params::Rotation_X, rotation[0]).Set(Params::Rotation_Y, rotation[1]);
    t.Set(Params::Rotation_Z, rotation[2]).Set(Params::Rotation_W, rotation[3]);
    Respond(id, Request::Builder_Rotate_Item, Return_Code::Ok, std::move(t));
}

void GameHandler::World_Content(ConnectionId id, Session& s, const ParamTable& p) {
    FieldReader f(p);
    // Not tested with ok() until the admin branch below has passed, so a player's request without
    // a readable id is dropped without an answer.
    const auto world_id = f.Int32(Params::World_ID, 1, INT32_MAX, false);
    if (!s.admin) {
        // Players get their zone content pushed; only the editor asks for a world by its id.
        if (world_id) Refuse(id, s, Request::World_Content, "not an administrator");
        return;
    }
    if (!f.ok()) return Refuse(id, s, Request::World_Content, f.error());
    // An id in the request takes precedence over the world being edited.
    const std::optional<std::int32_t> wanted = world_id ? world_id : s.edit_world;
    if (!wanted) return Refuse(id, s, Request::World_Content, "no world is being edited");
    const auto world = storage_.FindWorld(*wanted);
    if (!world) return Refuse(id, s, Request::World_Content, "no world " + std::to_string(*wanted));
    // Opening a world also makes it the target of later edits.
    s.edit_world = world->id;
    const auto items = storage_.ListItems(world->id);
    // Only warns: the full item list is still handed to EditorWorldTable.
    if (items.size() > wire::kMaxTableEntries)
        LogWarning("world " + std::to_string(world->id) + " has " + std::to_string(items.size()) +
                   " items; the editor is sent the first " + std::to_string(wire::kMaxTableEntries));
    Respond(id, Request::World_Content, Return_Code::Ok, EditorWorldTable(*world, items));
}

} // namespace orvel::server
