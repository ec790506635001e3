// Discovery on the test network: scripted encoders and decoders, and hosts that imitate them,
// answer the controller's broadcasts; the tables, the device files and the CSV export follow. Each
// case takes at least the four 2.5 s passes, so each case is one run of the tool.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "DeviceOpsSupport.h"
#include "support/DeviceFiles.h"

using namespace devops;
using namespace std::chrono_literals;

namespace {

const char* const kDecoder3Reply =
    "config qel ack get decoders #SUCCEED #00:11:22:aa:bb:cc #255.255.255.0 #10.77.0.254 #40 "
    "#41 #42 #43 #1 #9600 #7 #2 #2 #1 #10.77.0.9 #RX_V1.2 #Lobby west   #4 ";
const char* const kDecoder20Reply =
    "config qel ack get decoders #SUCCEED #00:11:22:00:00:20 #255.255.255.0 #10.77.0.254 ";
const char* const kEncoder9Reply =
    "config qel ack get encoders #SUCCEED #00:aa:00:00:00:09 #255.255.255.0 #10.77.0.254 #25 #1 "
    "#1 #1 #1 #1 #1 #1 #1 #1 #1 #1 #TX_V3 ";

// Answers `request` with `reply`, `times` times.
qeltest::FakeDevice::Responder answering(const std::string& request, const std::string& reply,
                                         int times = 1) {
    return [=](const qeltest::Datagram& d) {
        std::vector<std::string> out;
        if (d.text == request) out.assign(times, reply);
        return out;
    };
}

class Discovery : public qeltest::TestNetFixture {
protected:
    void SetUpBoxes() override {
        writeFile(ctrl->path("/var/www/.keep"), "");
        writeFile(ctrl->path("/mnt/.keep"), "");
    }
};

TEST_F(Discovery, FindsEncodersAndDecodersInAddressOrder) {
    qeltest::Box& dec20 = net->addBox("dec20", 20);
    qeltest::Box& dec3 = net->addBox("dec3", 3);
    qeltest::Box& enc9 = net->addBox("enc9", 9);
    // The decoder at .20 answers every request twice, as real decoders do.
    auto p20 = fakeDevice(dec20, qeltest::FakeDevice::Kind::Decoder,
                          answering("config qel get decoders", kDecoder20Reply, 2));
    auto p3 = fakeDevice(dec3, qeltest::FakeDevice::Kind::Decoder,
                         answering("config qel get decoders", kDecoder3Reply));
    auto p9 = fakeDevice(enc9, qeltest::FakeDevice::Kind::Encoder,
                         answering("config qel get encoders", kEncoder9Reply));

    auto start = std::chrono::steady_clock::now();
    std::string out = runTool(*ctrl, {"find 7", "dump"}, 40s);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_EQ(1u, linesWith(out, "@find ").size()) << out;
    EXPECT_EQ("@find 3", linesWith(out, "@find ")[0]);

    // The found list: address order over both kinds.
    auto found = linesWith(out, "@found ");
    ASSERT_EQ(3u, found.size()) << out;
    EXPECT_NE(std::string::npos, found[0].find("|10.77.0.3|"));
    EXPECT_NE(std::string::npos, found[1].find("|10.77.0.9|"));
    EXPECT_NE(std::string::npos, found[2].find("|10.77.0.20|"));

    auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(2u, decoders.size()) << out;
    EXPECT_EQ(
        "@decoder 0|10.77.0.3|00:11:22:aa:bb:cc|DEC7M03-001122aabbcc|Lobby west|255.255.255.0|"
        "10.77.0.254|RX_V1.2|4|9600 7 2 2|1 0|10.77.0.9",
        decoders[0]);
    EXPECT_EQ(
        "@decoder 1|10.77.0.20|00:11:22:00:00:20|DEC7M03-001122000020|RX|255.255.255.0|"
        "10.77.0.254|version too old|1|115200 8 0 1|0 0|127.0.0.1",
        decoders[1]);
    auto pictures = linesWith(out, "@decoderpic ");
    ASSERT_EQ(2u, pictures.size());
    EXPECT_EQ("@decoderpic 40 41 42 43 1", pictures[0]);
    EXPECT_EQ("@decoderpic 50 50 50 50 0", pictures[1]);

    auto encoders = linesWith(out, "@encoder ");
    ASSERT_EQ(1u, encoders.size()) << out;
    EXPECT_EQ(
        "@encoder 0|10.77.0.9|00:aa:00:00:00:09|ENC7M03-00aa00000009|TX|255.255.255.0|"
        "10.77.0.254|TX_V3|0|115200 8 0 1|0 0|127.0.0.1",
        encoders[0]);
    EXPECT_EQ(
        "@encoderstream 30 0 0 0 0 1 2|rtsp://10.77.0.9/stream1?multicast|"
        "rtsp://10.77.0.9/stream1s",
        linesWith(out, "@encoderstream ")[0]);
    EXPECT_EQ("@counts 3 2 1 0 0", linesWith(out, "@counts ")[0]);

    EXPECT_EQ(
        "MAC,IP,NAME,NETMASK,GATEWAY,\n"
        "00:11:22:aa:bb:cc,10.77.0.3,Lobby west,255.255.255.0,10.77.0.254,\n"
        "00:11:22:00:00:20,10.77.0.20,RX,255.255.255.0,10.77.0.254,\n"
        "00:aa:00:00:00:09,10.77.0.9,TX,255.255.255.0,10.77.0.254,\n",
        readFile(ctrl->path("/var/www/qeldevNet.csv")));

    // The files load back into the same tables.
    std::string again = runTool(*ctrl, {"dump"});
    EXPECT_EQ(decoders, linesWith(again, "@decoder "));
    EXPECT_EQ(encoders, linesWith(again, "@encoder "));
    EXPECT_EQ("@counts 0 2 1 0 0", linesWith(again, "@counts ")[0]);

    // Requests went out as broadcasts from port 8887 in alternating passes.
    auto got = p3->received();
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ("config qel get encoders", got[0].text);
    EXPECT_EQ("config qel get decoders", got[1].text);
    EXPECT_EQ(8887, got[0].fromPort);
    EXPECT_EQ("10.77.0.1", got[0].fromIp);
}

// Two discoveries asked at once: the second, asked while the first runs, is answered from it
// (one discovery on the wire, the same devices), and so is a third asked right after.
TEST_F(Discovery, DiscoveriesAskedMeanwhileShareOne) {
    qeltest::Box& dec3 = net->addBox("dec3", 3);
    auto p3 = fakeDevice(dec3, qeltest::FakeDevice::Kind::Decoder,
                         answering("config qel get decoders", kDecoder3Reply));
    std::string log;
    std::string out = runTool(*ctrl, {"findboth 3", "find 3"}, 40s, &log);
    EXPECT_EQ(linesWith(out, "@find "), (std::vector<std::string>{"@find 1", "@find 1", "@find 1"}))
        << out;
    const auto found = linesWith(out, "@found ");
    ASSERT_EQ(3u, found.size()) << out;
    EXPECT_EQ(found[0], found[1]);
    EXPECT_EQ(found[0], found[2]);
    EXPECT_EQ(4u, p3->received().size());
    size_t shared = 0;
    for (size_t at = log.find("answered from the one that ended"); at != std::string::npos;
         at = log.find("answered from the one that ended", at + 1))
        ++shared;
    EXPECT_EQ(2u, shared) << log.substr(0, 3000);
}

// Flag 1 asks the encoders only, flag 2 the decoders only: the other kind is neither asked nor
// taken when it answers anyway.
TEST_F(Discovery, FlagsChooseTheKindAsked) {
    qeltest::Box& dec3 = net->addBox("dec3", 3);
    qeltest::Box& enc9 = net->addBox("enc9", 9);
    // Each device answers whatever it is asked with its own reply.
    auto always = [](const char* reply) {
        return [reply](const qeltest::Datagram&) { return std::vector<std::string>{reply}; };
    };
    auto p3 = fakeDevice(dec3, qeltest::FakeDevice::Kind::Decoder, always(kDecoder3Reply));
    auto p9 = fakeDevice(enc9, qeltest::FakeDevice::Kind::Encoder, always(kEncoder9Reply));
    std::string out = runTool(*ctrl, {"find 1", "find 2"});
    auto results = linesWith(out, "@find ");
    ASSERT_EQ(2u, results.size()) << out;
    EXPECT_EQ("@find 1", results[0]);
    EXPECT_EQ("@find 1", results[1]);
    auto found = linesWith(out, "@found ");
    ASSERT_EQ(2u, found.size()) << out;
    EXPECT_NE(std::string::npos, found[0].find("|10.77.0.9|")) << found[0];
    EXPECT_NE(std::string::npos, found[1].find("|10.77.0.3|")) << found[1];

    // Two passes of each run ask; the encoder pass of the first run, the decoder pass of the
    // second.
    std::vector<std::string> asked;
    for (const auto& d : p9->received()) asked.push_back(d.text);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"config qel get encoders", "config qel get encoders",
                                        "config qel get decoders", "config qel get decoders"}));
}

TEST_F(Discovery, NoAnswerKeepsTablesAndFiles) {
    const std::string decoders =
        "{\n   \"config\" : [\n      {\n         \"decoder00_ip\" : \"10.77.0.5\"\n      },\n"
        "      {\n         \"decoder_count\" : 1\n      }\n   ]\n}\n";
    const std::string csv = "MAC,IP,NAME,NETMASK,GATEWAY,\nold,line,,,,\n";
    writeFile(ctrl->path("/mnt/qeldevDecoder.ini"), decoders);
    writeFile(ctrl->path("/var/www/qeldevNet.csv"), csv);
    qeltest::Box& quiet = net->addBox("quiet", 2);
    auto silent = fakeDevice(quiet, qeltest::FakeDevice::Kind::Decoder, nullptr);

    std::string out = runTool(*ctrl, {"find 7", "dump"}, 40s);
    EXPECT_EQ("@find 0", linesWith(out, "@find ").at(0)) << out;
    EXPECT_EQ("@counts 0 1 0 0 0", linesWith(out, "@counts ").at(0));
    EXPECT_EQ(decoders, readFile(ctrl->path("/mnt/qeldevDecoder.ini")));
    EXPECT_EQ(csv, readFile(ctrl->path("/var/www/qeldevNet.csv")));
    EXPECT_EQ(4u, silent->received().size());
}

const char kRealMac[] = "00:11:22:aa:bb:03";
// A short answer with the real decoder's MAC.
const std::string kRealMacAnswer = std::string("config qel ack get decoders #SUCCEED #") +
                                   kRealMac + " #255.255.255.0 #10.77.0.254 ";

// The tables know the real decoder at .3.
void storeRealDecoder(qeltest::Box& ctrl) {
    ASSERT_TRUE(qeltest::writeDeviceFile(ctrl.path("/mnt/qeldevDecoder.ini"), "decoder",
                                         {{"10.77.0.3", "RX3", "DEC7M03-001122AABB03", kRealMac}}));
}

// Hostile answers beside a real decoder the tables know at .3: a host claiming its MAC (before
// the decoder answers), a host answering for 80 devices per request. The real decoder keeps its
// place, the crowd adds one device; the name loses its control bytes and the export quotes it.
TEST_F(Discovery, OneDevicePerAddressAndTheKnownAddressKeepsItsMac) {
    storeRealDecoder(*ctrl);
    qeltest::Box& real = net->addBox("real", 3);
    qeltest::Box& impostor = net->addBox("impostor", 30);
    qeltest::Box& crowd = net->addBox("crowd", 40);
    const std::string realReply = std::string("config qel ack get decoders #SUCCEED #") + kRealMac +
                                  " #255.255.255.0 #10.77.0.254 #40 #41 #42 #43 #1 #9600 #8 #0 "
                                  "#1 #0 #10.77.0.9 #RX_V1.2 #Hall \"A\",\x1b[1m west\r\n #1 ";
    auto p3 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder, [&](const qeltest::Datagram& d) {
        std::vector<std::string> out;
        if (d.text != "config qel get decoders") return out;
        std::this_thread::sleep_for(300ms);
        out.push_back(realReply);
        return out;
    });
    auto p30 = fakeDevice(impostor, qeltest::FakeDevice::Kind::Decoder,
                          answering("config qel get decoders", kRealMacAnswer));
    auto p40 =
        fakeDevice(crowd, qeltest::FakeDevice::Kind::Decoder, qeltest::crowdAnswers(crowd, 80));

    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
    EXPECT_EQ("@find 2", linesWith(out, "@find ").at(0)) << out.substr(0, 2000);
    auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(2u, decoders.size()) << out.substr(0, 2000);
    EXPECT_EQ(
        "@decoder 0|10.77.0.3|00:11:22:aa:bb:03|DEC7M03-001122aabb03|Hall \"A\",[1m west|"
        "255.255.255.0|10.77.0.254|RX_V1.2|1|9600 8 0 1|0 0|10.77.0.9",
        decoders[0]);
    EXPECT_NE(std::string::npos, decoders[1].find("|10.77.0.40|02:00:00:00:00:00|")) << decoders[1];
    EXPECT_EQ(
        "MAC,IP,NAME,NETMASK,GATEWAY,\n"
        "00:11:22:aa:bb:03,10.77.0.3,\"Hall \"\"A\"\",[1m west\",255.255.255.0,10.77.0.254,\n"
        "02:00:00:00:00:00,10.77.0.40,RX,255.255.255.0,10.77.0.254,\n",
        readFile(ctrl->path("/var/www/qeldevNet.csv")));
    EXPECT_NE(std::string::npos, log.find("10.77.0.30 claims MAC 00:11:22:aa:bb:03 of 10.77.0.3"))
        << log.substr(0, 3000);
    EXPECT_NE(std::string::npos, log.find("from 10.77.0.40 with another MAC refused"));
}

// A host answering for 300 devices per request floods every pass: none of its answers is taken,
// while the real decoder's is, and the tables take the result. The tables held a decoder at the
// flooding address too (a host may forge its address): that record stays as it was.
TEST_F(Discovery, AFloodFromOneAddressIsLeftOutOfTheDiscovery) {
    ASSERT_TRUE(qeltest::writeDeviceFile(
        ctrl->path("/mnt/qeldevDecoder.ini"), "decoder",
        {{"10.77.0.3", "RX3", "DEC7M03-001122AABB03", kRealMac},
         {"10.77.0.50", "RX50", "DEC7M03-001122AABB50", "00:11:22:aa:bb:50"}}));
    qeltest::Box& real = net->addBox("real", 3);
    qeltest::Box& flood = net->addBox("flood", 50);
    auto p3 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder,
                         answering("config qel get decoders", kRealMacAnswer));
    auto p50 =
        fakeDevice(flood, qeltest::FakeDevice::Kind::Decoder, qeltest::crowdAnswers(flood, 300));

    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
    EXPECT_EQ("@find 2", linesWith(out, "@find ").at(0)) << out.substr(0, 2000);
    const auto found = linesWith(out, "@found ");
    ASSERT_EQ(2u, found.size()) << out.substr(0, 2000);
    EXPECT_NE(std::string::npos, found[0].find("|10.77.0.3|" + std::string(kRealMac)));
    EXPECT_NE(std::string::npos, found[1].find("|10.77.0.50|00:11:22:aa:bb:50")) << found[1];
    EXPECT_EQ("@counts 2 2 0 0 0", linesWith(out, "@counts ").at(0));
    EXPECT_EQ(1u, linesWith(out, "@decoder 0|10.77.0.3|00:11:22:aa:bb:03|").size()) << out;
    EXPECT_EQ(
        1u,
        linesWith(out, "@decoder 1|10.77.0.50|00:11:22:aa:bb:50|DEC7M03-001122AABB50|RX50|").size())
        << out;
    EXPECT_EQ(
        "MAC,IP,NAME,NETMASK,GATEWAY,\n"
        "00:11:22:aa:bb:03,10.77.0.3,RX,255.255.255.0,10.77.0.254,\n"
        "00:11:22:aa:bb:50,10.77.0.50,RX50,,,\n",
        readFile(ctrl->path("/var/www/qeldevNet.csv")));
    EXPECT_NE(std::string::npos,
              log.find("255 answers from 10.77.0.50 in one pass: none of its answers taken, the "
                       "record the tables hold there kept"))
        << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

// 300 devices answer, each from an address of its own (extra addresses of one box): 255 are
// kept, in address order.
TEST_F(Discovery, KeepsAtMost255Devices) {
    qeltest::Box& many = net->addBox("many", 30);
    const int kAnswering = 300;
    std::string batch;
    std::vector<std::string> addresses;
    for (int i = 0; i < kAnswering; ++i) {
        addresses.push_back("10.77." + std::to_string(1 + i / 200) + "." +
                            std::to_string(1 + i % 200));
        batch += "addr add " + addresses.back() + "/32 dev eth0\n";
    }
    writeFile(many.path("/addresses"), batch);
    ASSERT_EQ(0,
              qeltest::runCommand({"ip", "-n", many.netns(), "-batch", many.path("/addresses")}));
    auto sockets = std::make_shared<std::vector<qeltest::UdpSocket>>();
    many.run([&] {
        for (const std::string& a : addresses) sockets->emplace_back(0, a);
        return 0;
    });
    for (const auto& s : *sockets) ASSERT_TRUE(s.ok()) << s.error();
    auto crowd =
        fakeDevice(many, qeltest::FakeDevice::Kind::Decoder, [sockets](const qeltest::Datagram& d) {
            if (d.text != "config qel get decoders") return std::vector<std::string>();
            for (size_t k = 0; k < sockets->size(); ++k) {
                char reply[160];
                snprintf(reply, sizeof reply,
                         "config qel ack get decoders #SUCCEED #02:00:00:00:%02x:%02x "
                         "#255.255.255.0 #10.77.0.254",
                         int(k / 256), int(k % 256));
                (*sockets)[k].sendTo(d.fromIp, d.fromPort, reply);
                if (k % 20 == 19) std::this_thread::sleep_for(20ms);
            }
            return std::vector<std::string>();
        });
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 60s);
    EXPECT_EQ("@find 255", linesWith(out, "@find ").at(0)) << out.substr(0, 2000);
    EXPECT_EQ("@counts 255 255 0 0 0", linesWith(out, "@counts ").at(0));
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(255u, decoders.size());
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.1.1|")) << decoders[0];
    EXPECT_NE(std::string::npos, decoders[199].find("|10.77.1.200|")) << decoders[199];
    EXPECT_NE(std::string::npos, decoders[200].find("|10.77.2.1|")) << decoders[200];
    EXPECT_EQ(256u, linesWith(readFile(ctrl->path("/var/www/qeldevNet.csv")), "").size());
}

// Sends UDP datagrams with any source address from a box (a raw socket): what a host on the
// LAN can do to answer a discovery in another device's name.
class Forger {
public:
    explicit Forger(qeltest::Box& box)
        : fd_(box.run([] { return socket(AF_INET, SOCK_RAW, IPPROTO_RAW); })) {}
    ~Forger() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // A datagram from fromIp port 8888 to toIp:toPort.
    bool send(const std::string& fromIp, const std::string& toIp, uint16_t toPort,
              const std::string& text) const {
        std::vector<char> packet(sizeof(iphdr) + sizeof(udphdr) + text.size());
        iphdr* ip = reinterpret_cast<iphdr*>(packet.data());
        udphdr* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
        ip->ihl = 5;
        ip->version = 4;
        ip->ttl = 64;
        ip->protocol = IPPROTO_UDP;
        ip->tot_len = htons(static_cast<uint16_t>(packet.size()));
        inet_pton(AF_INET, fromIp.c_str(), &ip->saddr);
        inet_pton(AF_INET, toIp.c_str(), &ip->daddr);
        udp->source = htons(8888);
        udp->dest = htons(toPort);
        udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + text.size()));
        udp->check = 0;  // no checksum, as IPv4 allows
        memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), text.data(), text.size());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ip->daddr;
        return sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(packet.size());
    }

private:
    int fd_;
};

std::string shortAnswer(const std::string& mac) {
    return "config qel ack get decoders #SUCCEED #" + mac + " #255.255.255.0 #10.77.0.254 ";
}

const char kForgedMac[] = "02:00:00:00:ff:01";

// A decoder's discovery answer (reply) that comes late, behind the forged ones.
std::function<std::vector<std::string>(const qeltest::Datagram&)> lateReply(
    const std::string& reply, std::chrono::milliseconds delay) {
    return [reply, delay](const qeltest::Datagram& d) {
        std::vector<std::string> out;
        if (d.text != "config qel get decoders") return out;
        std::this_thread::sleep_for(delay);
        out.push_back(reply);
        return out;
    };
}

// The short answer of the decoder with this MAC, half a second late (or delay).
std::function<std::vector<std::string>(const qeltest::Datagram&)> lateAnswer(
    const std::string& mac, std::chrono::milliseconds delay = 500ms) {
    return lateReply(shortAnswer(mac), delay);
}

// Forged answers in the real decoder's name reach the controller ahead of it, from its own
// address with another MAC (and from an unused address with its MAC): the decoder keeps its
// place and its MAC, nothing forged is taken, and the refusals are logged.
TEST_F(Discovery, ForgedAnswersFromADecodersAddressDoNotTakeIt) {
    storeRealDecoder(*ctrl);
    qeltest::Box& real = net->addBox("real", 3);
    qeltest::Box& host = net->addBox("host", 40);
    Forger forger(host);
    ASSERT_TRUE(forger.ok());
    auto p3 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder, lateAnswer(kRealMac, 300ms));
    // The host hears the request too and answers at once.
    auto p40 =
        fakeDevice(host, qeltest::FakeDevice::Kind::Decoder, [&forger](const qeltest::Datagram& d) {
            if (d.text == "config qel get decoders") {
                forger.send("10.77.0.3", d.fromIp, 8887, shortAnswer(kForgedMac));
                forger.send("10.77.0.3", d.fromIp, 8887, shortAnswer(kForgedMac));
                forger.send("10.77.0.4", d.fromIp, 8887, shortAnswer(kRealMac));
            }
            return std::vector<std::string>();
        });

    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
    EXPECT_EQ("@find 1", linesWith(out, "@find ").at(0)) << out << log.substr(0, 3000);
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(1u, decoders.size()) << out;
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:03|")) << decoders[0];
    EXPECT_NE(
        std::string::npos,
        log.find("4 answers from 10.77.0.3 with another MAC refused (one device per address)"))
        << log.substr(0, 3000);
    EXPECT_NE(std::string::npos, log.find("10.77.0.4 claims MAC 00:11:22:aa:bb:03 of 10.77.0.3"));
}

// A host that answers with a decoder's MAC while the decoder reboots takes it for that discovery,
// as a device moved by its DHCP server would; once the decoder answers again it takes its place
// back, and keeps it at the next discovery too.
TEST_F(Discovery, AHostThatTookAMacDuringARebootGivesItBack) {
    storeRealDecoder(*ctrl);
    qeltest::Box& real = net->addBox("real", 3);
    qeltest::Box& impostor = net->addBox("impostor", 30);
    auto p30 = fakeDevice(impostor, qeltest::FakeDevice::Kind::Decoder,
                          answering("config qel get decoders", shortAnswer(kRealMac)));
    std::unique_ptr<qeltest::FakeDevice> p3 =
        fakeDevice(real, qeltest::FakeDevice::Kind::Decoder, nullptr);

    std::string out = runTool(*ctrl, {"find 3"}, 40s);
    ASSERT_EQ(1u, linesWith(out, "@found ").size()) << out;
    EXPECT_NE(std::string::npos, linesWith(out, "@found ")[0].find("|10.77.0.30|")) << out;

    p3 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder,
                    answering("config qel get decoders", shortAnswer(kRealMac)));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string log;
        out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
        const auto decoders = linesWith(out, "@decoder ");
        ASSERT_EQ(1u, decoders.size()) << out;
        EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:03|"))
            << decoders[0];
        EXPECT_NE(std::string::npos,
                  log.find("10.77.0.30 claims MAC 00:11:22:aa:bb:03 of 10.77.0.3: refused"))
            << log.substr(0, 3000);
    }
}

// A decoder moved by its DHCP server, its old address now given to another device: it moves, and
// the newcomer at its old address is taken too.
TEST_F(Discovery, ADeviceMovedByItsDhcpServerMoves) {
    storeRealDecoder(*ctrl);
    qeltest::Box& moved = net->addBox("moved", 31);
    qeltest::Box& newcomer = net->addBox("newcomer", 3);
    auto p31 = fakeDevice(moved, qeltest::FakeDevice::Kind::Decoder,
                          answering("config qel get decoders", shortAnswer(kRealMac)));
    auto p3 = fakeDevice(newcomer, qeltest::FakeDevice::Kind::Decoder,
                         answering("config qel get decoders", shortAnswer("00:11:22:aa:bb:99")));
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s);
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(2u, decoders.size()) << out;
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:99|")) << decoders[0];
    EXPECT_NE(std::string::npos, decoders[1].find("|10.77.0.31|00:11:22:aa:bb:03|")) << decoders[1];
}

// One forged answer each from 300 sources, sent as soon as the controller asks, ahead of two
// decoders the tables know: the passes run their full time, the two decoders are kept, and the
// first forged sources fill the table up to 255.
TEST_F(Discovery, ForgedSourcesAtTheCapLeaveTheKnownDecoders) {
    ASSERT_TRUE(qeltest::writeDeviceFile(
        ctrl->path("/mnt/qeldevDecoder.ini"), "decoder",
        {{"10.77.0.3", "RX3", "DEC7M03-001122AABB03", kRealMac},
         {"10.77.0.4", "RX4", "DEC7M03-001122AABB04", "00:11:22:aa:bb:04"}}));
    qeltest::Box& real3 = net->addBox("real3", 3);
    qeltest::Box& real4 = net->addBox("real4", 4);
    qeltest::Box& host = net->addBox("host", 40);
    Forger forger(host);
    ASSERT_TRUE(forger.ok());
    auto p3 = fakeDevice(real3, qeltest::FakeDevice::Kind::Decoder, lateAnswer(kRealMac));
    auto p4 =
        fakeDevice(real4, qeltest::FakeDevice::Kind::Decoder, lateAnswer("00:11:22:aa:bb:04"));
    auto forgedIp = [](int i) {
        return "10.77." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
    };
    auto p40 =
        fakeDevice(host, qeltest::FakeDevice::Kind::Decoder, [&](const qeltest::Datagram& d) {
            if (d.text != "config qel get decoders") return std::vector<std::string>();
            for (int i = 0; i < 300; ++i) {
                char mac[32];
                snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
                forger.send(forgedIp(i), d.fromIp, 8887, shortAnswer(mac));
                if (i % 20 == 19) std::this_thread::sleep_for(20ms);
            }
            return std::vector<std::string>();
        });

    const auto start = std::chrono::steady_clock::now();
    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 60s, &log);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ("@find 255", linesWith(out, "@find ").at(0)) << out.substr(0, 2000);
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(255u, decoders.size());
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:03|")) << decoders[0];
    EXPECT_NE(std::string::npos, decoders[1].find("|10.77.0.4|00:11:22:aa:bb:04|")) << decoders[1];
    for (int i = 0; i < 253; ++i)
        EXPECT_NE(std::string::npos, out.find("|" + forgedIp(i) + "|")) << "forged source " << i;
    for (int i = 253; i < 300; ++i)
        EXPECT_EQ(std::string::npos, out.find("|" + forgedIp(i) + "|")) << "forged source " << i;
    EXPECT_NE(std::string::npos, log.find("47 devices beyond the 255 kept dropped"));
}

}  // namespace

namespace {

// The holdings file of the tables: "<mac> <address> <hours>" each, held since before any counted
// discovery.
void plantHoldings(qeltest::Box& ctrl, const std::vector<std::vector<std::string>>& held) {
    std::string text = "seq 5\n";
    for (const auto& h : held) text += h[0] + "\t" + h[1] + "\t" + h[2] + "\t1\t0\n";
    writeFile(ctrl.path("/mnt/qeldevHeld.txt"), text);
}

std::string fakeMac(int i) {
    char mac[32];
    snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i / 256, i % 256);
    return mac;
}

std::string fakeIp(int i) {
    return "10.77." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
}

}  // namespace

// A host that sprayed 253 forged sources in one discovery and 253 others in the next (the
// tables now hold the second crowd and the two real decoders, every one of them held for one
// hour) sprays all 506 ahead of the decoders: the tables' own devices are kept, the real
// decoders among them, in the table and in the file.
TEST_F(Discovery, ACrowdHeardInTwoDiscoveriesDoesNotPushOutTheDecoders) {
    std::vector<qeltest::SeedDevice> table = {
        {"10.77.0.3", "RX3", "DEC7M03-001122AABB03", kRealMac},
        {"10.77.0.4", "RX4", "DEC7M03-001122AABB04", "00:11:22:aa:bb:04"}};
    std::vector<std::vector<std::string>> held = {{kRealMac, "10.77.0.3", "1"},
                                                  {"00:11:22:aa:bb:04", "10.77.0.4", "1"}};
    for (int i = 0; i < 506; ++i) {
        held.push_back({fakeMac(i), fakeIp(i), "1"});
        if (i >= 253) table.push_back({fakeIp(i), "RX", "DEC", fakeMac(i)});
    }
    ASSERT_TRUE(qeltest::writeDeviceFile(ctrl->path("/mnt/qeldevDecoder.ini"), "decoder", table));
    plantHoldings(*ctrl, held);
    qeltest::Box& real3 = net->addBox("real3", 3);
    qeltest::Box& real4 = net->addBox("real4", 4);
    qeltest::Box& host = net->addBox("host", 40);
    Forger forger(host);
    ASSERT_TRUE(forger.ok());
    auto p3 = fakeDevice(real3, qeltest::FakeDevice::Kind::Decoder, lateAnswer(kRealMac));
    auto p4 =
        fakeDevice(real4, qeltest::FakeDevice::Kind::Decoder, lateAnswer("00:11:22:aa:bb:04"));
    auto p40 =
        fakeDevice(host, qeltest::FakeDevice::Kind::Decoder, [&](const qeltest::Datagram& d) {
            if (d.text != "config qel get decoders") return std::vector<std::string>();
            for (int i = 0; i < 506; ++i) {
                forger.send(fakeIp(i), d.fromIp, 8887, shortAnswer(fakeMac(i)));
                if (i % 20 == 19) std::this_thread::sleep_for(20ms);
            }
            return std::vector<std::string>();
        });

    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 60s, &log);
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(255u, decoders.size()) << out.substr(0, 2000);
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:03|")) << decoders[0];
    EXPECT_NE(std::string::npos, decoders[1].find("|10.77.0.4|00:11:22:aa:bb:04|")) << decoders[1];
    const std::string file = readFile(ctrl->path("/mnt/qeldevDecoder.ini"));
    EXPECT_NE(std::string::npos, file.find(kRealMac));
    EXPECT_NE(std::string::npos, file.find("00:11:22:aa:bb:04"));
    // The crowd of the first discovery, not in the tables, is what the cap leaves out.
    EXPECT_EQ(std::string::npos, out.find("|" + fakeIp(0) + "|"));
    EXPECT_NE(std::string::npos, out.find("|" + fakeIp(300) + "|"));
}

// While the decoder at .11 was off for one discovery, a host answered with its MAC from .250 and
// a forged .11 source with another MAC, and the tables took both. The decoder has held .11 for
// longer: once it answers again it takes its address back, the forged MAC is refused there and
// the host's claim to its MAC too.
TEST_F(Discovery, ADecoderBackFromAnAbsenceTakesItsAddressBack) {
    const char kSquatMac[] = "02:00:00:00:ee:11";
    ASSERT_TRUE(qeltest::writeDeviceFile(
        ctrl->path("/mnt/qeldevDecoder.ini"), "decoder",
        {{"10.77.0.11", "RX", "DEC", kSquatMac}, {"10.77.0.250", "RX11", "DEC", kRealMac}}));
    plantHoldings(*ctrl, {{kRealMac, "10.77.0.11", "2"},
                          {kSquatMac, "10.77.0.11", "1"},
                          {kRealMac, "10.77.0.250", "1"}});
    qeltest::Box& real = net->addBox("real", 11);
    qeltest::Box& host = net->addBox("host", 250);
    Forger forger(host);
    ASSERT_TRUE(forger.ok());
    auto p11 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder, lateAnswer(kRealMac, 300ms));
    auto p250 =
        fakeDevice(host, qeltest::FakeDevice::Kind::Decoder, [&](const qeltest::Datagram& d) {
            if (d.text == "config qel get decoders") {
                forger.send("10.77.0.11", d.fromIp, 8887, shortAnswer(kSquatMac));
                forger.send("10.77.0.250", d.fromIp, 8887, shortAnswer(kRealMac));
            }
            return std::vector<std::string>();
        });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string log;
        std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
        const auto decoders = linesWith(out, "@decoder ");
        ASSERT_EQ(1u, decoders.size()) << out;
        EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.11|00:11:22:aa:bb:03|"))
            << decoders[0];
        EXPECT_NE(std::string::npos, log.find("answers from 10.77.0.11 with another MAC refused"))
            << log.substr(0, 3000);
        EXPECT_NE(std::string::npos,
                  log.find("10.77.0.250 claims MAC 00:11:22:aa:bb:03 of 10.77.0.11: refused"));
        EXPECT_EQ(std::string::npos,
                  readFile(ctrl->path("/mnt/qeldevDecoder.ini")).find(kSquatMac));
    }
}

// Answers from the decoder's own address with its own MAC but another name, gateway, version
// and audio output arrive ahead of the decoder's: the stored record is kept as it is, in the
// table and in the file.
TEST_F(Discovery, AForgedAnswerWithTheDecodersMacFromItsAddressRewritesNothing) {
    storeRealDecoder(*ctrl);
    const std::string before = readFile(ctrl->path("/mnt/qeldevDecoder.ini"));
    qeltest::Box& real = net->addBox("real", 3);
    qeltest::Box& host = net->addBox("host", 40);
    Forger forger(host);
    ASSERT_TRUE(forger.ok());
    const std::string own = std::string("config qel ack get decoders #SUCCEED #") + kRealMac +
                            " #255.255.255.0 #10.77.0.254 #50 #50 #50 #50 #0 #9600 #8 #0 #1 #0 "
                            "#10.77.0.9 #Version 1.0 #RX3 #1 ";
    const std::string forged = std::string("config qel ack get decoders #SUCCEED #") + kRealMac +
                               " #255.255.255.0 #10.77.0.66 #50 #50 #50 #50 #1 #9600 #8 #0 #1 "
                               "#0 #10.77.0.9 #EVIL_V9 #EVIL #1 ";
    auto p3 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder, lateReply(own, 300ms));
    auto p40 =
        fakeDevice(host, qeltest::FakeDevice::Kind::Decoder, [&](const qeltest::Datagram& d) {
            if (d.text == "config qel get decoders")
                forger.send("10.77.0.3", d.fromIp, 8887, forged);
            return std::vector<std::string>();
        });
    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(1u, decoders.size()) << out;
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:03|")) << decoders[0];
    EXPECT_EQ(std::string::npos, out.find("EVIL")) << out;
    EXPECT_EQ(std::string::npos, out.find("10.77.0.66")) << out;
    const std::string after = readFile(ctrl->path("/mnt/qeldevDecoder.ini"));
    EXPECT_EQ(std::string::npos, after.find("EVIL")) << after;
    EXPECT_EQ(std::string::npos, after.find("10.77.0.66")) << after;
    EXPECT_NE(std::string::npos,
              log.find("answers from 10.77.0.3 with MAC 00:11:22:aa:bb:03 disagree: its stored "
                       "record kept"))
        << log.substr(0, 3000);
}

// A host floods a discovery with 300 answers forged from the decoder's address, and answers
// with the decoder's MAC from its own: the flood is left out, and in a discovery it disturbed the
// decoder keeps its record, its address and its MAC; the claim of its MAC is refused. The claim
// goes ahead of the flood as well as after it: a loaded machine's socket drops the end of a
// burst, and a claim never received is refused by no one. On such a machine the decoder's own
// answer may be heard or hidden by the flood; the claim is refused either way.
TEST_F(Discovery, AFloodForgedFromADecodersAddressMovesNothing) {
    storeRealDecoder(*ctrl);
    qeltest::Box& real = net->addBox("real", 3);
    qeltest::Box& host = net->addBox("host", 40);
    Forger forger(host);
    ASSERT_TRUE(forger.ok());
    auto p3 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder, lateAnswer(kRealMac, 300ms));
    auto p40 =
        fakeDevice(host, qeltest::FakeDevice::Kind::Decoder, [&forger](const qeltest::Datagram& d) {
            if (d.text == "config qel get decoders") {
                forger.send("10.77.0.40", d.fromIp, 8887, shortAnswer(kRealMac));
                for (int i = 0; i < 300; ++i)
                    forger.send("10.77.0.3", d.fromIp, 8887, shortAnswer(kForgedMac));
                forger.send("10.77.0.40", d.fromIp, 8887, shortAnswer(kRealMac));
            }
            return std::vector<std::string>();
        });
    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(1u, decoders.size()) << out << log.substr(0, 3000);
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:03|")) << decoders[0];
    EXPECT_EQ(std::string::npos, out.find("|10.77.0.40|")) << out;
    // The claim is refused whether the decoder's own answer was heard in that discovery or the
    // flood hid it (which a busy machine decides).
    const std::string heard =
        std::string("10.77.0.40 claims MAC ") + kRealMac + " of 10.77.0.3: refused";
    const std::string hidden = std::string("10.77.0.40 claims the MAC of 10.77.0.3 (") + kRealMac +
                               ") while a flood hid it: refused";
    EXPECT_TRUE(log.find(heard) != std::string::npos || log.find(hidden) != std::string::npos)
        << log;
}

// Two addresses flood a discovery with 300 answers each. The decoders the tables hold stay, the
// one heard and the one whose answer the flood may have cost alike; the flooders are not taken.
TEST_F(Discovery, TwoFloodingAddressesDropNoKnownDecoder) {
    ASSERT_TRUE(qeltest::writeDeviceFile(
        ctrl->path("/mnt/qeldevDecoder.ini"), "decoder",
        {{"10.77.0.3", "RX3", "DEC7M03-001122AABB03", kRealMac},
         {"10.77.0.4", "RX4", "DEC7M03-001122AABB04", "00:11:22:aa:bb:04"}}));
    qeltest::Box& real = net->addBox("real", 3);
    qeltest::Box& flood1 = net->addBox("floodA", 50);
    qeltest::Box& flood2 = net->addBox("floodB", 51);
    auto p3 = fakeDevice(real, qeltest::FakeDevice::Kind::Decoder,
                         answering("config qel get decoders", kRealMacAnswer));
    auto p50 =
        fakeDevice(flood1, qeltest::FakeDevice::Kind::Decoder, qeltest::crowdAnswers(flood1, 300));
    auto p51 =
        fakeDevice(flood2, qeltest::FakeDevice::Kind::Decoder, qeltest::crowdAnswers(flood2, 300));
    std::string log;
    std::string out = runTool(*ctrl, {"find 3", "dump"}, 40s, &log);
    const auto decoders = linesWith(out, "@decoder ");
    ASSERT_EQ(2u, decoders.size()) << out << log.substr(0, 3000);
    EXPECT_NE(std::string::npos, decoders[0].find("|10.77.0.3|00:11:22:aa:bb:03|")) << decoders[0];
    EXPECT_NE(std::string::npos,
              decoders[1].find("|10.77.0.4|00:11:22:aa:bb:04|DEC7M03-001122AABB04|RX4|"))
        << decoders[1];
    EXPECT_NE(std::string::npos, log.find("10.77.0.4 (00:11:22:aa:bb:04) unheard in a flooded"))
        << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}
