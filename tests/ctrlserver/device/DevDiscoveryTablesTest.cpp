// What a discovery makes of the tables from the answers it heard. A socket that dropped answers
// (its buffer was full) may have lost a known decoder's answer: such a discovery keeps every
// decoder the tables hold, its record, address and MAC, and refuses a claim of its MAC from
// another address. A socket cannot be made to drop on demand, so the answers heard and the drop
// count are handed to the discovery's last step here; no datagram is sent.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DevServerFixture.h"
#include "box/DeviceProtocol.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // address, MAC

const char kMac4[] = "00:11:22:aa:bb:04";
const char kMac5[] = "00:11:22:aa:bb:05";

std::string decoderAnswer(const std::string& mac, const std::string& name) {
    char buf[1024];
    snprintf(buf, sizeof buf, QEL_DECODER_DISCOVERY_FORMAT, mac.c_str(), "255.255.255.0",
             "10.77.0.254", 50, 50, 50, 50, 0, 115200, 8, 0, 1, 0, "127.0.0.1", "DEC_V1.0",
             name.c_str(), 1);
    return buf;
}

// The device server with a discovery's first and last steps in reach.
class Settling : public DevServer {
public:
    explicit Settling(UsageEnvironment& env) : DevServer(env, Port(6668), 0) {}

    // A discovery of decoders that heard answers (address, MAC, name) while its socket dropped
    // `dropped` others; heldText is the holdings file as it stands.
    int discover(const std::vector<std::vector<std::string>>& answers, unsigned long dropped,
                 const std::string& heldText) {
        std::map<std::string, std::string> tableMacs;
        devdiscovery::Holdings holdings;
        holdings.read(heldText);
        seedFromTables(tableMacs, holdings);
        devdiscovery::AnswerPicker picker(tableMacs, holdings);
        for (const auto& a : answers) picker.offer(a[0], a[1], "D" + decoderAnswer(a[1], a[2]));
        std::vector<Device> found;
        return settleDiscovery(kFindDecoders, picker, {}, dropped, tableMacs, holdings, found);
    }

    Pairs decoderTable() {
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        Pairs out;
        for (int i = 0; i < decoderCount; ++i) out.emplace_back(decoders[i]->ip, decoders[i]->mac);
        return out;
    }

    std::string nameAt(const std::string& ip) {
        box::LockGuard<box::RecursiveMutex> lock(tableMutex);
        for (int i = 0; i < decoderCount; ++i)
            if (decoders[i]->ip == ip) return decoders[i]->name;
        return "";
    }
};

class DiscoveryTables : public DevServerTest {
protected:
    Settling& fresh() {
        server.reset();
        std::filesystem::remove_all(root + "/mnt");
        std::filesystem::create_directory(root + "/mnt");
        auto* s = new Settling(*env);
        server.reset(s);
        return *s;
    }

    std::string heldText() const {
        std::ifstream in(file(QEL_HELD_FILE));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(DiscoveryTables, ASocketThatDroppedAnswersCostsNoKnownDecoderItsPlace) {
    struct Case {
        const char* what;
        unsigned long dropped;
        Pairs want;
    } cases[] = {
        // Nothing lost: the unheard decoder is gone and its MAC moved with its device.
        {"no drops", 0, {{"10.77.0.5", kMac5}, {"10.77.0.9", kMac4}}},
        {"one answer dropped", 1, {{"10.77.0.4", kMac4}, {"10.77.0.5", kMac5}}},
        {"a full buffer's worth dropped", 725, {{"10.77.0.4", kMac4}, {"10.77.0.5", kMac5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settling& s = fresh();
        ASSERT_EQ(
            s.discover({{"10.77.0.4", kMac4, "dec4"}, {"10.77.0.5", kMac5, "dec5"}}, 0, heldText()),
            2);
        ASSERT_EQ(s.decoderTable(), (Pairs{{"10.77.0.4", kMac4}, {"10.77.0.5", kMac5}}));

        // .4's answer is not heard; another host claims its MAC from its own address.
        EXPECT_EQ(s.discover({{"10.77.0.9", kMac4, "forged"}, {"10.77.0.5", kMac5, "dec5"}},
                             c.dropped, heldText()),
                  2);
        EXPECT_EQ(s.decoderTable(), c.want);
        if (c.dropped > 0) {
            EXPECT_EQ(s.nameAt("10.77.0.4"), "dec4");
        }

        // The tables' files say the same after a restart.
        DevServer& again = start();
        Pairs stored;
        for (int i = 0; i < again.decoderCount; ++i)
            stored.emplace_back(again.decoders[i]->ip, again.decoders[i]->mac);
        EXPECT_EQ(stored, c.want);
    }
}

}  // namespace
