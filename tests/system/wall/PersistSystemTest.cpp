// What the controller answers it answers after a restart too, whatever valid commands came
// before: a seeded random run of operator commands over every stored family (live wall,
// unicast and multicast screens, aspect ratio, scenes and their presets, scene walls and
// displays, window modes, matrix and multiview, system settings), then every query, once
// before and once after the controller was ended by SIGTERM and started again on its files;
// then more commands, and the same across a SIGKILL. The replies are compared parsed.
//
// The suite runs a few fixed seeds. QEL_PERSIST_SEEDS="7 8 9" runs those seeds instead
// (scripts/persist-seeds runs a number of new ones); a failure names its seed and lists the
// commands of the run with their answers. The runs include device names and settings;
// QEL_PERSIST_DEVICES=0 leaves those out.
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

#include "ScreensSystemFixture.h"

using namespace screens;

namespace {

const char kEncoder1[] = "10.77.0.20";
const char kEncoder2[] = "10.77.0.21";
const char kCamera[] = "10.77.0.30";
const int kDecoders = 6;
// Commands of each half of a run.
const int kSteps = 30;

std::vector<unsigned> seeds() {
    std::vector<unsigned> out;
    if (const char* env = getenv("QEL_PERSIST_SEEDS")) {
        std::istringstream in(env);
        unsigned s;
        while (in >> s) out.push_back(s);
    }
    if (out.empty()) out = {1, 2, 3, 4};
    return out;
}

// Random valid commands, their arguments drawn from small ranges so that most of them act
// on what earlier ones set up.
class Commands {
public:
    // The families drawn from (some listed more than once to come up more often); the
    // devices family only when the run takes devices.
    explicit Commands(unsigned seed) : rng_(seed) {
        for (Family f :
             {&Commands::liveWall, &Commands::liveWall, &Commands::liveWall, &Commands::unicast,
              &Commands::unicast, &Commands::multicast, &Commands::ratio, &Commands::scenes,
              &Commands::scenes, &Commands::sceneWalls, &Commands::modes, &Commands::matrix,
              &Commands::settings, &Commands::devices})
            if (f != &Commands::devices || withDevices()) families_.push_back(f);
    }

    std::string next() {
        return (this->*families_[n(0, static_cast<int>(families_.size()) - 1)])();
    }

    static bool withDevices() {
        const char* env = getenv("QEL_PERSIST_DEVICES");
        return !env || *env != '0';
    }

private:
    using Family = std::string (Commands::*)();
    std::vector<Family> families_;

    int n(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string one(std::initializer_list<std::string> items) {
        return *(items.begin() + n(0, static_cast<int>(items.size()) - 1));
    }
    std::string num(int lo, int hi) { return std::to_string(n(lo, hi)); }
    std::string rxIp() { return dec(n(0, kDecoders - 1)); }
    std::string rxName() { return "rx-" + num(0, kDecoders - 1); }
    std::string txName() { return one({"tx-1", "tx-2", "cam-1"}); }
    std::string split() { return one({"1", "4", "5"}); }
    std::string source() {
        return one({std::string("esource ") + kEncoder1 + " " + num(0, 1),
                    std::string("esource ") + kEncoder2 + " 0",
                    std::string("ipsource ") + kCamera + " " + num(0, 1)});
    }
    // A rectangle inside width x height: h0 h1 v0 v1.
    std::string rect(int width, int height) {
        const int h0 = n(0, width - 200), v0 = n(0, height - 200);
        return std::to_string(h0) + " " + std::to_string(n(h0 + 100, width - 1)) + " " +
               std::to_string(v0) + " " + std::to_string(n(v0 + 100, height - 1));
    }
    std::string sceneName() { return one({"Lobby", "Hall", "Stage"}); }

    std::string liveWall() {
        switch (n(0, 8)) {
            case 0:
                return "config set vs screen params " + num(1, 2) + " " + num(1, 3) + " " +
                       num(0, 4) + " " + num(0, 4);
            case 1:
                return "config set vs rowcolumncutedge params " + num(0, 4) + " " + num(0, 4);
            case 2:
            case 3:
                return "config set vs src params " + num(0, 5) + " " + rxIp();
            case 4:
                return "config set vs split params " + one({"0", "1", "2", "3", "255"}) + " " +
                       split() + " 0";
            case 5:
                return "config set vs win params " + num(0, 29) + " " + rect(5760, 2160);
            case 6:
                return "config set vs dbl params " + num(0, 29);
            case 7:
                return "config set vs url params " + num(0, 29) + " " + source();
            default:
                return one(
                    {"config set clear vs screen params", "config set clear vs screen tx params"});
        }
    }

    std::string unicast() {
        switch (n(0, 6)) {
            case 0:
            case 1:
                return "config set unicast src params 0 " + rxIp();
            case 2:
                return "config set unicast split params 0 " + split() + " 0";
            case 3:
                return "config set unicast url params " + num(0, 29) + " " + source();
            case 4:
                return "config set unicast win params " + num(0, 29) + " " + rect(1920, 1080);
            case 5:
                return "config set unicast dbl params " + num(0, 29);
            default:
                return one({"config set clear unicast screen params",
                            "config set clear unicast screen tx params"});
        }
    }

    std::string multicast() {
        if (n(0, 2) > 0) return "config set multicast url params 0 " + source();
        return one({"config set clear multicast screen params",
                    "config set clear multicast screen tx params"});
    }

    std::string ratio() {
        if (n(0, 1)) return "config set ratio params " + num(0, 3);
        return "config set ratio userdef params " + num(1, 32) + " " + num(1, 18);
    }

    // The scene commands of the new style, by name.
    std::string scenes() {
        const std::string name = sceneName();
        switch (n(0, 10)) {
            case 0:
                return "scene create " + name;
            case 1:
                return "scene rx add " + name + " " + rxName();
            case 2:
                return "scene tx set " + name + " " + txName();
            case 3:
                return "scene save preset " + name + " " + num(1, 3) + " " + num(1, 3);
            case 4:
                return "scene recall preset " + num(1, 3) + " " + num(1, 3);
            case 5:
                return "scene load preset " + num(1, 3) + " " + num(1, 3);
            case 6:
                return "scene remove " + name;
            case 7:
                return "vw add " + name + " x " + num(1, 2) + " " + num(1, 2) + " " + txName() +
                       " " + rxName() + " " + rxName();
            case 8:
                return "vw set " + name + " " + txName();
            case 9:
                return "vw rx remove " + name + " " + rxName();
            default:
                return "vw remove " + name;
        }
    }

    // The scene walls and displays by scene and preset number.
    std::string sceneWalls() {
        const std::string sp = num(0, 2) + " " + num(0, 2);
        switch (n(0, 9)) {
            case 0:
                return "config set sence params " + sceneName();
            case 1:
                return "config set sence vs params " + num(0, 2) + " " + num(1, 2) + " " +
                       num(1, 2) + " " + num(0, 4) + " " + num(0, 4);
            case 2:
                return "config set sence vs src params " + sp + " " + num(0, 3) + " " + rxIp();
            case 3:
                return "config set sence vs split params " + sp + " " +
                       one({"0", "1", "2", "3", "255"}) + " " + split() + " 0";
            case 4:
                return "config set sence vs url params " + sp + " " + num(0, 19) + " " + source();
            case 5:
                return "config set sence vs win params " + sp + " " + num(0, 19) + " " +
                       rect(3840, 2160);
            case 6:
                return "config set sence display src params " + num(0, 2) + " " + rxIp();
            case 7:
                return "config load sence preset params " + sp;
            case 8:
                return "config set sence vs rowcolumncutedge params " + num(0, 2) + " " +
                       num(0, 4) + " " + num(0, 4);
            default:
                return "config del sence params " + num(0, 2);
        }
    }

    std::string modes() {
        switch (n(0, 4)) {
            case 0:
            case 1:
                return "config set add winmode M" + num(0, 9);
            case 2:
                return "config set modify winmode " + num(0, 3) + " byIndex N" + num(0, 9);
            case 3:
                return "config set del winmode " + num(0, 3) + " byIndex";
            default:
                return "config set load winmode " + num(0, 3) + " byIndex";
        }
    }

    std::string matrix() {
        switch (n(0, 7)) {
            case 0:
            case 1:
                return "matrix set " + txName() + " " + rxName();
            case 2:
                return "matrix set NULL " + rxName();
            case 3:
                return "matrix clear " + rxName();
            case 4:
                return "matrix all set " + txName();
            case 5:
                return "mv set " + rxName() + " " + one({"4-1", "5-1"}) + " 1 " + txName() + " 2 " +
                       txName();
            case 6:
                return "mv change " + rxName() + " 4-1 " + num(1, 4) + " " + txName();
            default:
                return n(0, 1) ? "mv clear " + rxName() : "mv source clear " + rxName() + " 2";
        }
    }

    // Device names and settings, by host name (aliases change; host names stay) or address.
    std::string devices() {
        switch (n(0, 8)) {
            case 0:
                return "config set device alias " + rxName() + " A" + num(0, 3);
            case 1:
                return "config set device remove alias " + one({rxName(), txName()});
            case 2:
                return "config set decoder name " + rxIp() + " D" + num(0, 3);
            case 3:
                return "config set device alias " + txName() + " T" + num(0, 3);
            case 4:
                return one({std::string("config set encoder name ") + kEncoder1,
                            std::string("config set encoder name ") + kEncoder2,
                            std::string("config set ipsource name ") + kCamera}) +
                       " E" + num(0, 3);
            case 5:
                return "config set rx params " + rxName() + " " + num(0, 100) + " " + num(0, 100) +
                       " " + num(0, 100) + " " + num(0, 100) + " " + one({"EMB", "EXT"});
            case 6:
                return "config set tx params " + one({"tx-1", "tx-2"}) + " " + num(0, 30) + " " +
                       one({"VBR", "CBR"}) + " " + one({"H", "N"}) + " " + one({"EXT", "EMB"}) +
                       " " + one({"EXT", "EMB"});
            case 7:
                return "config set decoder params " + rxIp() + " " + num(0, 100) + " " +
                       num(0, 100) + " " + num(0, 100) + " " + num(0, 100) + " " + num(0, 1) + " " +
                       one({"null", "P" + num(0, 3)});
            default:
                return "config set encoder params " +
                       one({std::string(kEncoder1), std::string(kEncoder2)}) + " 0 1 " +
                       num(1, 30) + " " + num(1000, 8000) + " " + num(0, 1) + " " + num(0, 1) +
                       " " + num(0, 1) + " " + one({"null", "Q" + num(0, 3)});
        }
    }

    std::string settings() {
        switch (n(0, 2)) {
            case 0:
                return "config set system pass p" + num(0, 2);
            case 1:
                return "config set webloginpasswd p" + num(0, 2);
            default:
                return "config set controller master 10.77.0.1 " + num(0, 1);
        }
    }

    std::mt19937 rng_;
};

// Every query of the stored families. (Which scene was recalled last, and the user mode, hold
// for the controller's run only: "config get all sence ip list params" and "config get vs
// usermode" answer as after a start.)
std::vector<std::string> queries() {
    std::vector<std::string> q = {
        "config get vs screen params",
        "config get vs all params",
        "config get vs all wins",
        "config get unicast screen params",
        "config get unicast all params",
        "config get multicast win params",
        "config get ratio params",
        "config get winmodes",
        "config get sence list params",
        "config get free rx params",
        "scene get",
        "vw get",
        "matrix get",
        "mv get",
        "mv getrxparams",
        "config get controller master",
        "config get decoders",
        "config get encoders",
        "config get ipsources",
    };
    // The wall's windows of six cells, and the unicast windows of the first 40 slots (the
    // matrix and multiview commands take slots behind the first).
    for (int w = 0; w < 30; ++w) q.push_back("config get vs win params " + std::to_string(w));
    for (int w = 0; w < 200; ++w) q.push_back("config get unicast win params " + std::to_string(w));
    for (int s = 0; s < 3; ++s)
        for (int p = 0; p < 3; ++p) {
            const std::string sp = std::to_string(s) + " " + std::to_string(p);
            q.push_back("config get sence vs list params " + sp);
            q.push_back("config get sence vs wins params " + sp);
            q.push_back("config get sence display list params " + sp);
            q.push_back("config get sence display wins params " + sp);
        }
    for (const char* name : {"Lobby", "Hall", "Stage"})
        q.push_back(std::string("scene get ") + name);
    for (int r = 0; r < kDecoders; ++r) q.push_back("config get rx params rx-" + std::to_string(r));
    for (const char* tx : {"tx-1", "tx-2"}) q.push_back(std::string("config get tx params ") + tx);
    for (const char* pass : {"", "p0", "p1", "p2"})
        q.push_back(std::string("config check system pass ") + pass);
    return q;
}

}  // namespace

class PersistSystem : public ScreensSystem, public ::testing::WithParamInterface<unsigned> {
protected:
    PersistSystem() {
        decoderCount = kDecoders;
        encoders = {{kEncoder1,
                     "TX1",
                     "tx-1",
                     "00:11:22:33:55:20",
                     "1.0",
                     {{"url0", "rtsp://10.77.0.20/main"}, {"url1", "rtsp://10.77.0.20/sub"}}},
                    {kEncoder2,
                     "TX2",
                     "tx-2",
                     "00:11:22:33:55:21",
                     "1.0",
                     {{"url0", "rtsp://10.77.0.21/main"}}}};
        cameras = {{kCamera,
                    "CAM1",
                    "cam-1",
                    "00:11:22:33:55:30",
                    "1.0",
                    {{"url0", "rtsp://10.77.0.30/cam0"}, {"url1", "rtsp://10.77.0.30/cam1"}}}};
    }

    // Runs count random commands, each logged with its answer's status.
    void run(Commands& commands, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string c = commands.next();
            const std::vector<Json::Value> got = answers(c);
            const Json::Value& a = got.empty() ? Json::Value() : got.back()["ack"];
            const Json::Value& one = a.isArray() && a.size() > 0 ? a[0] : a;
            log_ << "  " << c << "  -> " << one.get("status", "no answer").asString() << "\n";
        }
        settle();
    }

    // The decoder texts are sent by the controller's sending thread, which also records each
    // decoder's split as it sends it: the queries wait until the decoders heard the last one.
    void settle() {
        size_t last = wire->seen().size();
        for (int quiet = 0, t = 0; quiet < 4 && t < 150; ++t) {
            std::this_thread::sleep_for(100ms);
            const size_t now = wire->seen().size();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
        wire->clear();
    }

    std::vector<std::vector<Json::Value>> askAll() {
        std::vector<std::vector<Json::Value>> out;
        for (const std::string& q : queries()) out.push_back(answers(q));
        return out;
    }

    void expectSameAfterRestart(int sig, const char* how) {
        const auto before = askAll();
        restartAfter(sig);
        const auto after = askAll();
        const std::vector<std::string> q = queries();
        int shown = 0;
        for (size_t i = 0; i < q.size() && i < before.size() && i < after.size(); ++i) {
            if (after[i] == before[i]) continue;
            if (++shown > 5) break;
            std::ostringstream b, a;
            for (const Json::Value& v : before[i]) b << v.toStyledString();
            for (const Json::Value& v : after[i]) a << v.toStyledString();
            ADD_FAILURE() << "seed " << GetParam() << ": \"" << q[i]
                          << "\" answers otherwise after " << how << "\nbefore:\n"
                          << b.str() << "after:\n"
                          << a.str() << "commands:\n"
                          << log_.str();
        }
    }

    std::ostringstream log_;
};

TEST_P(PersistSystem, EveryQueryAnswersTheSameAfterARestart) {
    Commands commands(GetParam());
    run(commands, kSteps);
    expectSameAfterRestart(SIGTERM, "SIGTERM and a restart");
    log_ << "  (SIGTERM, restart)\n";
    run(commands, kSteps);
    expectSameAfterRestart(SIGKILL, "SIGKILL and a restart");
    EXPECT_EQ(server->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PersistSystem, ::testing::ValuesIn(seeds()));
