// orvel-bots: load-test bots against a game server, all on one network thread and this one loop.
// A live line of figures once a second on standard output, warnings and errors on standard error
// (every line with --verbose), a summary at the end. See docs/tools.md.
#include "net/tcp_client_peer.h"
#include "platform/log.h"
#include "session/options.h"
#include "tools/bots.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace orvel;

namespace {

// Turns the command line into emulator settings, then drives all bots from one loop until a signal
// or the time limit ends it. Each round ticks the manager with the time since the start and since
// the last round, delivers pending log lines and, when one is due, prints a line of figures.
// Signal handlers only set flags that the loop reads. The manager's figures are shared by
// reference: each printed line drains their timing lists into run totals, which the summary uses
// after logout.
volatile std::sig_atomic_t g_stop = 0;
// Matters only with --hold. It is never cleared, so releasing the bots is one-way.
volatile std::sig_atomic_t g_launch = 0;

const char* kUsage =
    "usage: orvel-bots --host HOST:PORT --count N --account EMAIL --password-file FILE --race ID\n"
    "                  [--groups G --pause S] [--launch-period S] [--duration SECONDS] [--verbose]\n"
    "  --groups G        bots launched per group [all of them]\n"
    "  --pause S         seconds between two groups [20]\n"
    "  --launch-period S seconds between two bot creations and two launches in a group [0.005]\n"
    "  --duration S      after this long the bots log out and the program ends [until SIGINT]\n"
    "  --position-rate HZ  Update_Position requests per second per walking bot, 0 for none [2]\n"
    "  --probe-period S  a UserProfile request this often per walking bot, its answer timed [none]\n"
    "  --tick-ms MS      pause of the bots' loop between two rounds [5]\n"
    "  --probe-log FILE  at the end, every probe's round trip in ms, one a line\n"
    "  --hold            connect, log in and join, but walk only after SIGUSR1 (then all at once)\n"
    "  --max-joining N   create a bot only while fewer than N are connecting, logging in or joining [no limit]\n";

// Zero in count or race means "not given", which Parse refuses. Zero in groups, duration,
// probe_period or max_joining means all, endless, off or unlimited; Parse's ranges don't let a
// user type that zero, so leaving the option out is the way to get it.
struct BotsOptions {
    std::string host;
    int count = 0;
    std::string account;
    std::string password_file;
    std::int64_t race = 0;
    int groups = 0;
    double pause = 20;
    double launch_period = 0.005;
    double duration = 0;
    double position_rate = 2;
    double probe_period = 0;
    int tick_ms = 5;
    int max_joining = 0;
    std::string probe_log;
    bool verbose = false;
    bool hold = false;
};

// The whole text must be a number: "5s" fails because parsing stops before the s. The range test
// is written as a negated "inside" so that NaN, which from_chars accepts, is refused too. On
// failure out keeps its value.
template <class T>
bool Number(const std::string& text, T min, T max, T& out) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !(v >= min && v <= max)) return false;
    out = v;
    return true;
}

// Stops at the first mistake with a message in error, leaving o partly filled. An option given
// twice keeps its last value.
bool Parse(int argc, char** argv, BotsOptions& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose" || a == "--hold") {
            (a == "--hold" ? o.hold : o.verbose) = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = a + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--host --count" sets
        // the host to "--count".
        const std::string v = argv[++i];
        bool ok = true;
        if (a == "--host") o.host = v;
        else if (a == "--account") o.account = v;
        else if (a == "--password-file") o.password_file = v;
        else if (a == "--probe-log") o.probe_log = v;
        else if (a == "--count") ok = Number(v, 1, 100'000, o.count);
        else if (a == "--race") ok = Number<std::int64_t>(v, 1, INT64_MAX, o.race);
        else if (a == "--groups") ok = Number(v, 1, 100'000, o.groups);
        else if (a == "--pause") ok = Number(v, 0.0, 86'400.0, o.pause);
        else if (a == "--launch-period") ok = Number(v, 0.0, 3'600.0, o.launch_period);
        else if (a == "--duration") ok = Number(v, 0.1, 1e7, o.duration);
        else if (a == "--position-rate") ok = Number(v, 0.0, 100.0, o.position_rate);
        else if (a == "--tick-ms") ok = Number(v, 0, 1'000, o.tick_ms);
        else if (a == "--max-joining") ok = Number(v, 1, 100'000, o.max_joining);
        else if (a == "--probe-period") ok = Number(v, 0.001, 3'600.0, o.probe_period);
        else {
            error = "unknown option " + a;
            return false;
        }
        if (!ok) {
            error = "bad value for " + a + ": " + v;
            return false;
        }
    }
    // Checked through the defaults. This works for count and race because their ranges start at 1,
    // so a zero can only mean the option was absent.
    if (o.host.empty() || o.count == 0 || o.account.empty() || o.password_file.empty() || o.race == 0) {
        error = "--host, --count, --account, --password-file and --race are required";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Log::SetMainThread();
    BotsOptions o;
    std::string error;
    if (!Parse(argc, argv, o, error)) {
        std::fprintf(stderr, "orvel-bots: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    std::string password;
    {
        std::ifstream in(o.password_file);
        // Only the first line counts; anything after it is ignored.
        if (!in || !std::getline(in, password) || password.empty()) {
            std::fprintf(stderr, "orvel-bots: no password in %s\n", o.password_file.c_str());
            return 2;
        }
        // A file with CR LF line ends leaves the CR on the line, and it would change the digest
        // computed below.
        if (password.back() == '\r') password.pop_back();
    }
    // The log's own output is switched off and a subscriber prints everything except debug lines
    // in its place.
    if (!o.verbose) {
        Log::SetStderr(false);
        Log::Subscribe([](const LogLine& line) {
            if (line.type != LogType::Debug) std::fprintf(stderr, "%s: %s\n", ToString(line.type), line.text.c_str());
        });
    }
    // The handlers do no more than store to a volatile sig_atomic_t, which is among the few things
    // allowed in a signal handler.
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGUSR1, [](int) { g_launch = 1; });
    // Otherwise writing to a connection the server has closed could end the whole process instead
    // of failing that one write.
    std::signal(SIGPIPE, SIG_IGN);

    tools::PhotonEmulator::Settings settings;
    settings.address = o.host;
    settings.login = o.account;
    settings.digest = session::Options::GetStringHash(password);
    settings.race_id = o.race;
    // A rate becomes a period: 2 per second gives 0.5 s. A rate of 0 stays 0, which also avoids
    // dividing by it.
    settings.BotUpdatePositionPeriod = o.position_rate > 0 ? static_cast<float>(1.0 / o.position_rate) : 0.0f;
    settings.ProbePeriod = static_cast<float>(o.probe_period);
    auto loop = net::NetworkLoop::Start();
    // The factory captures the one network loop and passes it to each peer, so all connections
    // share its thread instead of each bringing its own.
    tools::EmulatorManager manager(settings, [loop](net::PeerListener& listener) {
        return net::CreateTcpClientPeer(listener, {}, loop);
    });
    manager.BotCount = o.count;
    // Without --groups the whole count forms a single group, so the pause between groups has
    // nothing to separate.
    manager.BotGroupSize = o.groups > 0 ? o.groups : o.count;
    manager.BotGroupLaunchPeriod = static_cast<float>(o.pause);
    manager.BotLaunchPeriod = static_cast<float>(o.launch_period);
    manager.SpreadReports = true;
    manager.MaxJoining = o.max_joining;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    double next_line = 1;
    std::int64_t positions_at_line = 0;
    std::vector<double> all_answers;
    std::vector<double> probes;
    int most_connected = 0, most_joined = 0;
    tools::BotFigures& f = manager.Figures();
    // Takes the timings gathered since the last line, so its percentiles describe that window
    // alone, and appends them to the run's totals. The clear() after each move matters because a
    // moved-from vector has no promised content.
    const auto line = [&](double now, double window) {
        std::vector<double> answers = std::move(f.answer_ms);
        f.answer_ms.clear();
        std::vector<double> window_probes = std::move(f.probe_ms);
        f.probe_ms.clear();
        probes.insert(probes.end(), window_probes.begin(), window_probes.end());
        all_answers.insert(all_answers.end(), answers.begin(), answers.end());
        std::printf("%6.1f s  created %d  connected %d  logged in %d  joined %d  launched %d  positions/s %.0f  "
                    "answers p50 %.1f ms p99 %.1f ms  probes/s %.0f  probes p99 %.1f ms  errors %lld\n",
                    now, f.created, f.connected, f.logged_in, f.joined, manager.Launched(),
                    static_cast<double>(f.positions_sent - positions_at_line) / window, tools::Percentile(answers, 50),
                    tools::Percentile(answers, 99), static_cast<double>(window_probes.size()) / window,
                    tools::Percentile(window_probes, 99),
                    static_cast<long long>(f.errors));
        std::fflush(stdout);
        // The counter runs for the whole run, so the rate is a difference: 5000 sent now against
        // 4000 at the last line, over 1 s, prints 1000.
        positions_at_line = f.positions_sent;
    };
    double now = 0;
    while (!g_stop && (o.duration <= 0 || now < o.duration)) {
        const auto tick = Clock::now();
        now = std::chrono::duration<double>(tick - start).count();
        const float dt = std::chrono::duration<float>(tick - last).count();
        last = tick;
        // Must come before the next line: Hold still has the last round's value, so this catches
        // the change from held to released.
        if (o.hold && g_launch && manager.Hold) manager.BotLaunchPeriod = 0; // released: every bot walks now
        manager.Hold = o.hold && !g_launch;
        manager.Tick(now, dt);
        Log::DeliverPending(); // lines the network thread wrote
        // Peaks are kept apart because the live counts fall again as bots leave.
        most_connected = std::max(most_connected, f.connected);
        most_joined = std::max(most_joined, f.joined);
        if (now >= next_line) {
            line(now, 1.0);
            // Adding to the due time, not to now, stops drift: a line due at 3 s but printed at
            // 3.004 s is still followed by one due at 4 s.
            next_line += 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(o.tick_ms));
    }
    // Log out: BYE on every connection, then a moment for the network thread to send them.
    manager.Quit();
    const auto quit_at = Clock::now();
    // Waits at most two seconds and leaves early once nobody is connected. The clock passed to the
    // manager stands still, so the summary's duration and rate leave the logout out.
    while (Clock::now() - quit_at < std::chrono::seconds(2)) {
        manager.Tick(now, 0.0f);
        if (f.connected == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Answers that came after the last printed line were not drained yet; without this the summary
    // would miss them.
    all_answers.insert(all_answers.end(), f.answer_ms.begin(), f.answer_ms.end());
    std::printf("summary: %d bots over %.1f s; most connected %d, most joined %d; %lld positions (%.0f/s); "
                "answers %zu, p50 %.1f ms, p99 %.1f ms, max %.1f ms; errors %lld\n",
                f.created, now, most_connected, most_joined, static_cast<long long>(f.positions_sent),
                now > 0 ? static_cast<double>(f.positions_sent) / now : 0.0, all_answers.size(),
                tools::Percentile(all_answers, 50), tools::Percentile(all_answers, 99),
                tools::Percentile(all_answers, 100), static_cast<long long>(f.errors));
    if (o.probe_period > 0) {
        probes.insert(probes.end(), f.probe_ms.begin(), f.probe_ms.end());
        std::printf("probes: %lld sent, %zu answered, p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms; "
                    "answers received %lld\n",
                    static_cast<long long>(f.probes_sent), probes.size(), tools::Percentile(probes, 50),
                    tools::Percentile(probes, 99), tools::Percentile(probes, 99.9), tools::Percentile(probes, 100),
                    static_cast<long long>(f.answers_received));
    }
    if (!o.probe_log.empty()) {
        std::ofstream out(o.probe_log, std::ios::trunc);
        for (const double ms : probes) out << ms << '\n';
        // Flushing first brings out errors still hidden in the buffer, and a file that could not
        // be opened fails here too. The exit status is not affected.
        if (!out.flush()) std::fprintf(stderr, "orvel-bots: cannot write %s\n", o.probe_log.c_str());
    }
    // A single counted error makes the status 1, so a calling script can tell without reading the
    // output.
    return f.errors == 0 ? 0 : 1;
}
