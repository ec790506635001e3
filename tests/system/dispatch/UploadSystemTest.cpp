// The real controller on the test network taking uploads over the WebSocket after a login:
// blocks and their refusals, names that try to leave the upload area, pictures, archives, the
// bounds of the upload area and of the archive test, and a device list applied to a fake
// decoder.
#include <dirent.h>
#include <csignal>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Acks.h"
#include "support/Clients.h"
#include "support/FakeDevice.h"
#include "support/JsonTexts.h"
#include "support/JpegBuilder.h"
#include "support/Process.h"
#include "support/TestNet.h"
#include "support/TftpClient.h"
#include "support/UploadTexts.h"
#include "support/WebSocketClient.h"

using namespace std::chrono_literals;

namespace {

using qeltest::JpegBuilder;
using qeltest::oldAck;

using qeltest::hexOf;
using qeltest::readAll;

// Writes a gzip tar (argv 1) of argv 2's kind: "zeros", one member of 512 MiB of zeros; "odd",
// a "./" entry of mode 0777, a character device node and one regular file; "claims48g", a
// member header claiming 48 GiB over 8 GiB of zeros (in 8 MiB); "empties", 30,000 empty members;
// "members", 3,000 members of 32 KiB of zeros (within both bounds: slow to test).
const char kArchiveMaker[] = R"(
import io, sys, tarfile
out, kind = sys.argv[1], sys.argv[2]
class Zeros(io.RawIOBase):
    def __init__(self, n): self.n = n
    def readable(self): return True
    def readinto(self, b):
        k = min(len(b), self.n); b[:k] = bytes(k); self.n -= k; return k
if kind == "claims48g":
    # One member whose header claims 48 GiB, then 8 GiB of zeros: a deflate block of 1 MiB of
    # zeros, flushed so that it stands alone, written 8192 times (crc and length left wrong).
    import struct, zlib
    h = tarfile.TarInfo("huge.bin"); h.size = 48 << 30
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    with open(out, "wb") as f:
        f.write(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff")
        f.write(c.compress(h.tobuf(format=tarfile.GNU_FORMAT)) + c.flush(zlib.Z_FULL_FLUSH))
        block = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
        for _ in range(8192): f.write(block)
        f.write(c.flush() + struct.pack("<II", 0, 0))
    sys.exit(0)
with tarfile.open(out, "w:gz", compresslevel=9) as t:
    if kind == "empties":
        for i in range(30000): t.addfile(tarfile.TarInfo("e%05d" % i))
    elif kind == "members":
        for i in range(3000):
            m = tarfile.TarInfo("m%05d" % i); m.size = 32 << 10
            t.addfile(m, io.BytesIO(bytes(m.size)))
    elif kind == "zeros":
        z = tarfile.TarInfo("zeros.bin"); z.size = 512 << 20
        t.addfile(z, io.BufferedReader(Zeros(z.size), 1 << 20))
    else:
        d = tarfile.TarInfo("./"); d.type = tarfile.DIRTYPE; d.mode = 0o777; t.addfile(d)
        n = tarfile.TarInfo("./null"); n.type = tarfile.CHRTYPE; n.devmajor = 1; n.devminor = 3
        n.mode = 0o666; t.addfile(n)
        f = tarfile.TarInfo("./fw.bin"); f.size = 8; t.addfile(f, io.BytesIO(b"firmware"))
)";

// Uploaders that send each command on a connection of their own and keep it open, as
// integrators' helpers do (argv: address, port, how, then the commands): "keep" opens a socket
// per command and resolves on the first answer without ending it (Node.js `net.connect`), "ws"
// does so with a WebSocket each (the ws library), "pool" closes each connection only once the
// next command is sent. Node closes what is left at its exit. Every answer is printed as a line.
const char kNodeUploader[] = R"(
const net = require('net');
const [host, port, how, ...commands] = process.argv.slice(1);
const timer = setTimeout(() => { console.log('TIMEOUT'); process.exit(2); }, 30000);
let last = null;
function overTcp(command) {
  return new Promise((resolve, reject) => {
    const before = last;
    const sock = net.connect(Number(port), host, () => {
      sock.write(command + '\n');
      if (how === 'pool' && before) before.end();
    });
    last = sock;
    let text = '';
    sock.on('data', (d) => { text += d; try { resolve(JSON.parse(text)); } catch (e) {} });
    sock.on('error', reject);
  });
}
function overWebSocket(command) {
  const WebSocket = require('ws');
  return new Promise((resolve, reject) => {
    const ws = new WebSocket('ws://' + host + ':' + port + '/ws');
    ws.on('open', () => ws.send(command));
    ws.on('message', (d) => resolve(JSON.parse(d.toString())));
    ws.on('error', reject);
  });
}
(async () => {
  for (const command of commands)
    console.log(JSON.stringify(await (how === 'ws' ? overWebSocket(command) : overTcp(command))));
  clearTimeout(timer);
  process.exit(0);
})().catch((e) => { console.log('ERROR ' + e.message); process.exit(1); });
)";

// The same as a Python script that keeps every socket it opened until it ends.
const char kPythonUploader[] = R"(
import json, socket, sys
host, port, how = sys.argv[1], int(sys.argv[2]), sys.argv[3]
kept = []
for command in sys.argv[4:]:
    s = socket.create_connection((host, port), timeout=10)
    kept.append(s)
    s.sendall((command + "\n").encode())
    text = b""
    while True:
        part = s.recv(65536)
        if not part:
            sys.exit("closed before an answer to " + command)
        text += part
        try:
            print(json.dumps(json.loads(text)), flush=True)
            break
        except ValueError:
            pass
)";

class UploadSystem : public ::testing::Test {
protected:
    void SetUp() override {
        QEL_REQUIRE_TEST_NETWORK();
        net = std::make_unique<qeltest::TestNet>();
        ASSERT_TRUE(net->ok()) << net->error();
        ctrl = &net->addBox("ctrl", 1);
        op = &net->addBox("op", 2);
        decBox = &net->addBox("dec", 3);
        ASSERT_TRUE(ctrl->ok() && op->ok() && decBox->ok());
        decoder =
            std::make_unique<qeltest::FakeDevice>(*decBox, qeltest::FakeDevice::Kind::Decoder);
        ASSERT_TRUE(decoder->ok()) << decoder->error();
        ASSERT_EQ(mkdir(ctrl->path("/mnt").c_str(), 0755), 0);
        server = ctrl->start(qeltest::programPath("ctrlserver"));
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();
        ASSERT_TRUE(op->run([&] { return web.connect(ctrl->ip(), 3s); })) << web.error();
        ASSERT_EQ(ask("config set login vorpl"), oldAck("config set login", true));
    }

    Json::Value ask(const std::string& command, qeltest::WebSocketClient* client = nullptr) {
        qeltest::WebSocketClient& c = client ? *client : web;
        EXPECT_TRUE(c.sendText(command));
        Json::Value v;
        auto text = c.receiveText(5s);
        Json::Reader reader;
        if (text) {
            EXPECT_TRUE(reader.parse(*text, v, false)) << *text;
        }
        return v;
    }
    bool acked(const std::string& command, qeltest::WebSocketClient* client = nullptr) {
        const Json::Value v = ask(command, client);
        EXPECT_TRUE(v["ack"].isObject()) << command << ": " << v;
        return v["ack"]["status"] == "success";
    }
    // A command sent as `echo ... | nc -N` sends it from box: on a connection of its own, with
    // its line end, the write side closed; whether it was acknowledged with success.
    bool ncAcked(qeltest::Box& box, const std::string& command) {
        qeltest::TcpClient c;
        EXPECT_TRUE(box.run([&] { return c.connect(ctrl->ip(), 8886, 3s); })) << c.error();
        EXPECT_TRUE(c.send(command + "\n"));
        ::shutdown(c.fd(), SHUT_WR);
        const auto all = c.receiveUntilClosed(5s);
        qeltest::JsonSplitter replies;
        replies.feed(all ? *all : "");
        const auto text = replies.take();
        Json::Value v;
        bool ok = false;
        EXPECT_TRUE(text && Json::Reader().parse(*text, v) && qeltest::ackStatus(v, &ok))
            << command;
        return ok;
    }
    // A whole upload in blocks of 20000 bytes; whether the stop was acknowledged.
    bool upload(const std::string& name, const std::string& bytes) {
        EXPECT_TRUE(acked("update data start " + name)) << name;
        for (size_t at = 0; at < bytes.size(); at += 20000) {
            const std::string part = bytes.substr(at, 20000);
            EXPECT_TRUE(acked("update data block " + std::to_string(at) + "," +
                              std::to_string(part.size()) + "|" + hexOf(part)));
        }
        return acked("update data stop " + name);
    }
    // Uploads a device list, imports it with "update csv" and returns the decoder's
    // "netandname" texts.
    std::vector<std::string> importDeviceList(const std::string& csv) {
        std::vector<std::string> texts;
        EXPECT_TRUE(upload("devices.csv", csv));
        EXPECT_EQ(ask("update csv with devices.csv"), oldAck("update csv with devices.csv", true));
        EXPECT_TRUE(decoder->waitForCount(2, 3s));
        for (const auto& d : decoder->received())
            if (d.text.find("netandname") != std::string::npos) texts.push_back(d.text);
        return texts;
    }
    // A whole upload that stops at the first refused block: whether the stop was acknowledged.
    bool uploadWithin(const std::string& name, const std::string& bytes) {
        EXPECT_TRUE(acked("update data start " + name)) << name;
        for (size_t at = 0; at < bytes.size(); at += 20000) {
            const std::string part = bytes.substr(at, 20000);
            if (!acked("update data block " + std::to_string(at) + "," +
                       std::to_string(part.size()) + "|" + hexOf(part))) {
                EXPECT_FALSE(acked("update data stop " + name)) << "the upload was dropped";
                return false;
            }
        }
        return acked("update data stop " + name);
    }
    std::string area(const std::string& name) { return ctrl->path("/dev/tftpboot/" + name); }
    std::vector<std::string> list(const std::string& boxDir) {
        return qeltest::dirNames(ctrl->path(boxDir));
    }
    static std::string bytes(const JpegBuilder::Bytes& b) {
        return std::string(b.begin(), b.end());
    }
    // A gzip tar of one file of n bytes, made in the operator's box.
    std::string archiveOf(size_t n) {
        const std::string work = op->path("/work");
        mkdir(work.c_str(), 0755);
        std::string body;
        uint32_t x = 2463534242u;  // xorshift: bytes that do not compress
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            body += char(x & 0xff);
        }
        std::ofstream(work + "/fw.bin", std::ios::binary) << body;
        EXPECT_EQ(::system(("tar -czf '" + work + "/a.tar' -C '" + work + "' fw.bin").c_str()), 0);
        return readAll(work + "/a.tar");
    }

    std::unique_ptr<qeltest::TestNet> net;
    qeltest::Box* ctrl = nullptr;
    qeltest::Box* op = nullptr;
    qeltest::Box* decBox = nullptr;
    std::unique_ptr<qeltest::FakeDevice> decoder;
    std::unique_ptr<qeltest::Process> server;
    qeltest::WebSocketClient web;
};

TEST_F(UploadSystem, BlocksNamesAndRefusals) {
    ASSERT_TRUE(acked("update data start a.bin"));
    EXPECT_EQ(ask("update data block 0,3|414243"), oldAck("update data block 0,3", true));
    EXPECT_EQ(ask("update data block 3,3|" + hexOf("abc", true)),
              oldAck("update data block 3,3", true));
    EXPECT_EQ(ask("update data block 6,0|"), oldAck("update data block 6,0", true));
    // While the connection that started it is open, another connection's blocks and stop are
    // another client's, of the same host too: refused, and nothing written.
    qeltest::WebSocketClient other;
    ASSERT_TRUE(op->run([&] { return other.connect(ctrl->ip(), 3s); })) << other.error();
    EXPECT_FALSE(acked("update data block 6,1|41", &other));
    EXPECT_FALSE(acked("update data stop a.bin", &other));
    EXPECT_TRUE(acked("update data block 6,1|61"));
    EXPECT_TRUE(acked("update data stop a.bin"));
    EXPECT_EQ(readAll(area("a.bin")), "ABCabca");
    EXPECT_FALSE(acked("update data block 0,1|41"));
    // A refused block of its own client ends the upload: no bar, a count past the payload, a
    // non-hex digit. Its next block and its stop are refused, and nothing is kept.
    for (const char* refused :
         {"update data block 1,1 41", "update data block 1,2|41", "update data block 1,1|4x"}) {
        ASSERT_TRUE(acked("update data start b.bin"));
        EXPECT_TRUE(acked("update data block 0,1|41"));
        EXPECT_FALSE(acked(refused));
        EXPECT_FALSE(acked("update data block 1,1|42")) << refused;
        EXPECT_FALSE(acked("update data stop b.bin")) << refused;
        EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"a.bin"}) << refused;
    }

    // Names are kept to a plain file name inside the upload area.
    std::ofstream(ctrl->path("/mnt/x")) << "mine";
    EXPECT_TRUE(upload("../mnt/x", "new"));
    EXPECT_EQ(readAll(ctrl->path("/mnt/x")), "mine");
    EXPECT_EQ(readAll(area("x")), "new");
    for (const char* name : {"a$(id).jpg", "..", "-r.tar"})
        EXPECT_FALSE(acked(std::string("update data start ") + name)) << name;
    EXPECT_EQ(list("/dev/tftpboot"), (std::vector<std::string>{"a.bin", "x"}));
    EXPECT_EQ(server->stop(), 0);
}

// One upload at a time, shared by all connections. A host that keeps its upload alive with an
// empty block every few seconds keeps no one from uploading: an operator's start replaces it.
// A page that reconnects mid-upload starts again: the new file is kept whole, no part of the
// abandoned ones is left, and the old connections' blocks and stops are refused.
TEST_F(UploadSystem, AnyConnectionsStartReplacesTheUploadInProgress) {
    qeltest::TcpClient host;
    ASSERT_TRUE(op->run([&] { return host.connect(ctrl->ip(), 8886, 3s); })) << host.error();
    qeltest::JsonSplitter hostReplies;
    auto hostSays = [&](const std::string& command) {
        EXPECT_TRUE(host.send(command + ";"));
        for (int i = 0; i < 20; ++i) {
            if (auto text = hostReplies.take()) {
                Json::Value v;
                bool ok = false;
                return Json::Reader().parse(*text, v) && qeltest::ackStatus(v, &ok) && ok;
            }
            hostReplies.feed(host.receive(250ms));
        }
        ADD_FAILURE() << "no answer to " << command;
        return false;
    };
    ASSERT_TRUE(hostSays("update data start host.bin"));
    ASSERT_TRUE(hostSays("update data block 0,2|4142"));
    ASSERT_TRUE(hostSays("update data block 2,0|"));
    ASSERT_TRUE(acked("update data start a.bin"));
    EXPECT_FALSE(hostSays("update data block 2,0|"));
    EXPECT_FALSE(hostSays("update data block 2,1|43"));
    EXPECT_TRUE(acked("update data block 0,3|414243"));

    qeltest::WebSocketClient again;
    ASSERT_TRUE(op->run([&] { return again.connect(ctrl->ip(), 3s); })) << again.error();
    EXPECT_TRUE(acked("update data start b.bin", &again));
    EXPECT_FALSE(acked("update data block 3,3|444546"));
    EXPECT_TRUE(acked("update data block 0,3|58595a", &again));
    EXPECT_FALSE(hostSays("update data stop host.bin"));
    EXPECT_FALSE(acked("update data stop a.bin"));
    EXPECT_TRUE(acked("update data stop b.bin", &again));
    EXPECT_EQ(readAll(area("b.bin")), "XYZ");
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"b.bin"});
    EXPECT_TRUE(server->waitForStderr("upload of a.bin replaced by another connection's start", 1s))
        << server->stderrText();
    EXPECT_EQ(server->stop(), 0);
}

// A shell script that sends each command on a connection of its own (`echo ... | nc -N`), its
// line end with it: the blocks of any connection go into the upload, which is stored whole.
TEST_F(UploadSystem, AScriptUploadsWithEachCommandOnAConnectionOfItsOwn) {
    auto nc = [&](const std::string& command) { return ncAcked(*op, command); };
    const std::string bytes = archiveOf(2500);
    EXPECT_TRUE(nc("update data start RX_Update_s.tar"));
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        const std::string part = bytes.substr(at, 1000);
        EXPECT_TRUE(nc("update data block " + std::to_string(at) + "," +
                       std::to_string(part.size()) + "|" + hexOf(part)));
    }
    EXPECT_TRUE(nc("update data stop RX_Update_s.tar"));
    EXPECT_EQ(readAll(area("RX_Update_s.tar")), bytes);
    EXPECT_EQ(server->stop(), 0);
}

// An upload belongs to the host that started it. An operator's page on one host and a script
// on another that sends each command on a connection of its own (`echo ... | nc -N`, its line
// end with it) upload at once: the other host's blocks and stops are refused and change nothing,
// a start replaces the upload and the replaced host is told failure from then on; every file
// answered success holds exactly what one host sent.
TEST_F(UploadSystem, AnUploadTakesBlocksOnlyFromTheHostThatStartedIt) {
    qeltest::Box& other = net->addBox("script", 4);
    ASSERT_TRUE(other.ok());
    auto nc = [&](const std::string& command) { return ncAcked(other, command); };
    ASSERT_TRUE(acked("update data start RX_Update_p.bin"));
    EXPECT_TRUE(acked("update data block 0,3|414141"));
    EXPECT_FALSE(nc("update data block 3,3|585858"));
    EXPECT_FALSE(nc("update data stop RX_Update_p.bin"));
    EXPECT_FALSE(nc("update data stop other.bin"));
    EXPECT_TRUE(acked("update data block 3,3|424242"));
    EXPECT_TRUE(acked("update data stop RX_Update_p.bin"));
    EXPECT_EQ(readAll(area("RX_Update_p.bin")), "AAABBB");
    // From its own host, a stop naming another file ends the upload: nothing of it is kept.
    ASSERT_TRUE(acked("update data start q.bin"));
    EXPECT_TRUE(acked("update data block 0,1|51"));
    EXPECT_FALSE(acked("update data stop other.bin"));
    EXPECT_FALSE(acked("update data block 1,1|51"));
    EXPECT_FALSE(acked("update data stop q.bin"));

    // The script's start replaces the page's upload: the page is refused from then on.
    ASSERT_TRUE(acked("update data start c.bin"));
    EXPECT_TRUE(acked("update data block 0,1|43"));
    EXPECT_TRUE(nc("update data start s.bin"));
    EXPECT_FALSE(acked("update data block 1,1|43"));
    EXPECT_TRUE(nc("update data block 0,2|5353"));
    EXPECT_FALSE(acked("update data stop c.bin"));
    EXPECT_FALSE(acked("update data stop s.bin"));
    EXPECT_TRUE(nc("update data block 2,1|53"));
    EXPECT_TRUE(nc("update data stop s.bin"));
    EXPECT_EQ(readAll(area("s.bin")), "SSS");
    EXPECT_EQ(list("/dev/tftpboot"), (std::vector<std::string>{"RX_Update_p.bin", "s.bin"}));
    EXPECT_TRUE(server->waitForStderr("upload of c.bin replaced by another host's start", 1s))
        << server->stderrText();
    EXPECT_EQ(server->stop(), 0);
}

// Two clients on one address, each uploading a file of its own letter: a page (a WebSocket
// connection; "reload" closes it and opens a new one, whose blocks the page's user sends on;
// "drop" closes it, and the page's next step opens a new one)
// and a script that sends each command on a connection of its own through socat, as `echo ... |
// nc -N` does. In none of the shapes is a file answered success that holds another client's
// blocks: a stop answered success finds its file holding exactly the blocks its client was told
// success for since its start, and only the stops the shape names are answered success.
TEST_F(UploadSystem, TwoClientsOnOneAddressNeverGetAMixedFileAnsweredSuccess) {
    struct Shape {
        const char* name;
        std::vector<std::pair<char, std::string>> steps;  // client, action
        std::vector<std::string> kept;                    // the stops answered success
    };
    const std::string kFirmware =
        "update firmware 10.77.0.3 with RX_Update_t.bin filesize 4 type dec";
    const Shape shapes[] = {
        {"a page and a script on one PC",
         {{'S', "start s.bin"},
          {'S', "block"},
          {'P', "start p.bin"},
          {'S', "block"},
          {'P', "block"},
          {'S', "stop s.bin"},
          {'P', "block"},
          {'P', "stop p.bin"}},
         {"p.bin"}},
        {"two scripts on one host",
         {{'S', "start s.bin"},
          {'S', "block"},
          {'T', "start t.bin"},
          {'S', "block"},
          {'T', "block"},
          {'T', "stop t.bin"},
          {'S', "stop s.bin"}},
         {}},
        {"two scripts uploading decoder firmware, then its update",
         {{'S', "start RX_Update_s.bin"},
          {'S', "block"},
          {'T', "start RX_Update_t.bin"},
          {'S', "block"},
          {'T', "block"},
          {'T', "stop RX_Update_t.bin"},
          {'T', kFirmware},
          {'S', "stop RX_Update_s.bin"}},
         {}},
        {"two operators' pages behind one NAT, the replaced one reloaded",
         {{'P', "start p.bin"},
          {'P', "block"},
          {'Q', "start q.bin"},
          {'P', "block"},
          {'P', "reload"},
          {'P', "block"},
          {'Q', "block"},
          {'Q', "stop q.bin"},
          {'P', "stop p.bin"}},
         {"q.bin"}},
        {"a page whose connection dropped before a script on its PC started, back again",
         {{'P', "start p.bin"},
          {'P', "block"},
          {'P', "drop"},
          {'S', "start s.bin"},
          {'P', "block"},
          {'S', "block"},
          {'S', "stop s.bin"},
          {'P', "stop p.bin"}},
         {}},
        {"a page whose connection dropped before a second page started, back again",
         {{'P', "start p.bin"},
          {'P', "block"},
          {'P', "drop"},
          {'Q', "start q.bin"},
          {'P', "block"},
          {'Q', "block"},
          {'Q', "stop q.bin"},
          {'P', "stop p.bin"}},
         {"q.bin"}},
        {"a page that reconnects after a script on its PC started",
         {{'P', "start p.bin"},
          {'P', "block"},
          {'S', "start s.bin"},
          {'P', "reload"},
          {'P', "block"},
          {'S', "block"},
          {'S', "stop s.bin"},
          {'P', "stop p.bin"}},
         {}},
    };
    auto script = [&](const std::string& command) {
        std::string out;
        const int status = op->run([&] {
            return qeltest::runCommand(
                {"sh", "-c", "printf '%s\\n' \"$1\" | socat -t 5 - TCP:" + ctrl->ip() + ":8886",
                 "sh", command},
                &out, 10s);
        });
        EXPECT_EQ(status, 0) << out;
        qeltest::JsonSplitter replies;
        replies.feed(out);
        const auto text = replies.take();
        Json::Value v;
        bool ok = false;
        EXPECT_TRUE(text && Json::Reader().parse(*text, v) && qeltest::ackStatus(v, &ok))
            << command << ": " << out;
        return ok;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::map<char, std::unique_ptr<qeltest::WebSocketClient>> pages;
        std::map<char, std::string> mine;  // blocks answered success since the last start
        std::map<char, size_t> sent;       // bytes sent, the next block's first number
        std::vector<std::string> kept;
        for (const auto& step : shape.steps) {
            const char who = step.first;
            const std::string& action = step.second;
            const bool page = who == 'P' || who == 'Q';
            if (page && action == "drop") {
                pages[who]->tcp().close();
                pages[who].reset();
                continue;
            }
            if (page && (!pages[who] || action == "reload")) {
                if (pages[who]) pages[who]->tcp().close();
                pages[who] = std::make_unique<qeltest::WebSocketClient>();
                ASSERT_TRUE(op->run([&] { return pages[who]->connect(ctrl->ip(), 3s); }));
                if (action == "reload") continue;
            }
            std::string command = action;
            const std::string bytes(2, who);
            if (action == "block") {
                command = "update data block " + std::to_string(sent[who]) + ",2|" + hexOf(bytes);
                sent[who] += 2;
            } else if (action.compare(0, 6, "update") != 0) {
                command = "update data " + action;
            }
            const bool ok = page ? acked(command, pages[who].get()) : script(command);
            if (ok && action.compare(0, 5, "start") == 0) mine[who].clear();
            if (ok && action == "block") mine[who] += bytes;
            if (ok && action.compare(0, 4, "stop") == 0) {
                const std::string name = action.substr(5);
                kept.push_back(name);
                EXPECT_EQ(readAll(area(name)), mine[who]) << name;
            }
            if (action == kFirmware) {
                EXPECT_FALSE(ok) << "an update with a file not kept";
            }
        }
        EXPECT_EQ(kept, shape.kept);
        for (const std::string& f : kept) unlink(area(f).c_str());
    }
    EXPECT_EQ(server->stop(), 0);
}

// A script that uploads an archive and then a device list in one go and shuts its sending side
// (`nc -N`): every command runs after the one before has done its work, the archive's test
// included, and every answer comes back in order.
TEST_F(UploadSystem, ABatchUploadingTwoFilesStoresBoth) {
    const std::string archive = archiveOf(3000);
    const std::string csv = "00:11:22:aa:bb:03,10.77.0.3,RX1,255.255.255.0,10.77.0.254\n";
    std::vector<std::string> commands;
    std::vector<Json::Value> expected;
    auto add = [&](const std::string& command, const std::string& echo) {
        commands.push_back(command);
        expected.push_back(oldAck(echo, true));
    };
    for (const auto& f : {std::make_pair(std::string("RX_Update_b.tar"), archive),
                          std::make_pair(std::string("devices.csv"), csv)}) {
        add("update data start " + f.first, "update data start " + f.first);
        const std::string head = "update data block 0," + std::to_string(f.second.size());
        add(head + "|" + hexOf(f.second), head);
        add("update data stop " + f.first, "update data stop " + f.first);
    }
    qeltest::TcpClient c;
    ASSERT_TRUE(op->run([&] { return c.connect(ctrl->ip(), 8886, 3s); })) << c.error();
    std::string batch;
    for (const auto& command : commands) batch += command + ";";
    ASSERT_TRUE(c.send(batch));
    ::shutdown(c.fd(), SHUT_WR);
    const auto all = c.receiveUntilClosed(30s);
    ASSERT_TRUE(all) << server->stderrText();
    qeltest::JsonSplitter replies;
    replies.feed(*all);
    std::vector<Json::Value> got;
    while (auto text = replies.take()) {
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(*text, v)) << *text;
        got.push_back(v);
    }
    EXPECT_EQ(got, expected) << server->stderrText();
    EXPECT_EQ(readAll(area("RX_Update_b.tar")), archive);
    EXPECT_EQ(readAll(area("devices.csv")), csv);
    EXPECT_EQ(server->stop(), 0);
}

// A script that sends each command by `nc -N` and makes one block's hex with `xxd -p`, which
// wraps at 60 digits: that block is refused, and so the upload ends there. Its stop and the
// firmware push of its name are answered failure, and nothing is kept: a script that reads only
// the last answer never pushes a short firmware. With its only block wrapped, no empty file is
// kept either.
TEST_F(UploadSystem, ARefusedBlockInTheMiddleFailsTheStopAndTheFirmwarePush) {
    auto nc = [&](const std::string& command) { return ncAcked(*op, command); };
    std::string bytes;
    for (int i = 0; i < 192; ++i) bytes += char(i * 7 + 3);
    auto xxd = [&](const std::string& part) {
        std::ofstream(op->path("/block.bin"), std::ios::binary) << part;
        std::string out;
        EXPECT_EQ(qeltest::runCommand({"xxd", "-p", op->path("/block.bin")}, &out), 0) << out;
        EXPECT_NE(out.find('\n'), out.size() - 1) << "xxd did not wrap: " << out;
        while (!out.empty() && out.back() == '\n') out.pop_back();  // as "$(xxd -p f)" does
        return out;
    };
    const std::string push =
        "update firmware alldecoders with RX_Update_hole.bin filesize 192 type 1";
    EXPECT_TRUE(nc("update data start RX_Update_hole.bin"));
    EXPECT_TRUE(nc("update data block 0,64|" + hexOf(bytes.substr(0, 64))));
    EXPECT_FALSE(nc("update data block 64,64|" + xxd(bytes.substr(64, 64))));
    EXPECT_FALSE(nc("update data block 128,64|" + hexOf(bytes.substr(128, 64))));
    EXPECT_FALSE(nc("update data stop RX_Update_hole.bin"));
    EXPECT_FALSE(nc(push));
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{});

    EXPECT_TRUE(nc("update data start RX_Update_hole.bin"));
    EXPECT_FALSE(nc("update data block 0,64|" + xxd(bytes.substr(0, 64))));
    EXPECT_FALSE(nc("update data stop RX_Update_hole.bin"));
    EXPECT_FALSE(nc(push));
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{});
    EXPECT_EQ(server->stop(), 0);
}

// Helpers that send each command on a connection of their own and leave it open, from the
// page's PC: Node.js on the text port and on the WebSocket, a pool that closes each connection
// one command late, and Python keeping every socket. Each command is answered success and
// each file is kept exact.
TEST_F(UploadSystem, ClientsThatLeaveEachCommandsConnectionOpenUploadWhole) {
    const bool node =
        access("/usr/share/nodejs/ws", F_OK) == 0 && access("/usr/bin/node", X_OK) == 0;
    const std::vector<std::string> nodeRun = {
        "env", "NODE_PATH=/usr/share/nodejs", "/usr/bin/node", "-e", kNodeUploader, "--"};
    const std::vector<std::string> pythonRun = {"python3", "-c", kPythonUploader};
    const struct {
        const char* name;
        bool needsNode;
        const std::vector<std::string>& run;
        const char* port;
        const char* how;
    } clients[] = {
        {"node-net.bin", true, nodeRun, "8886", "keep"},
        {"node-ws.bin", true, nodeRun, "9008", "ws"},
        {"node-pool.bin", true, nodeRun, "8886", "pool"},
        {"python.bin", false, pythonRun, "8886", "keep"},
    };
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        if (client.needsNode && !node) {
            ADD_FAILURE() << "node and node-ws are not installed (scripts/setup installs them)";
            continue;
        }
        std::string bytes;
        for (int i = 0; i < 256; ++i) bytes += char(i ^ client.name[0]);
        std::vector<std::string> argv = client.run;
        for (const char* arg : {ctrl->ip().c_str(), client.port, client.how}) argv.push_back(arg);
        argv.push_back(std::string("update data start ") + client.name);
        for (size_t at = 0; at < bytes.size(); at += 64)
            argv.push_back("update data block " + std::to_string(at) + ",64|" +
                           hexOf(bytes.substr(at, 64)));
        argv.push_back(std::string("update data stop ") + client.name);
        std::string out;
        EXPECT_EQ(op->run([&] { return qeltest::runCommand(argv, &out, 40s); }), 0) << out;
        std::istringstream lines(out);
        int succeeded = 0, answered = 0;
        for (std::string line; std::getline(lines, line);) {
            Json::Value v;
            bool ok = false;
            ++answered;
            EXPECT_TRUE(Json::Reader().parse(line, v) && qeltest::ackStatus(v, &ok)) << line;
            succeeded += ok;
        }
        EXPECT_EQ(answered, 6) << out;
        EXPECT_EQ(succeeded, 6) << out << server->stderrText();
        EXPECT_EQ(readAll(area(client.name)), bytes);
    }
    EXPECT_EQ(server->stop(), 0);
}

// A page closed in the middle of its upload has gone: the next upload of a script on the same
// PC that sends each command on a connection of its own (`nc -N`) is kept whole.
TEST_F(UploadSystem, APageClosedMidUploadLeavesTheNextScriptsUploadWhole) {
    ASSERT_TRUE(acked("update data start p.bin"));
    EXPECT_TRUE(acked("update data block 0,2|5050"));
    EXPECT_TRUE(acked("update data block 2,2|5050"));
    web.tcp().close();
    auto nc = [&](const std::string& command) { return ncAcked(*op, command); };
    const std::string bytes = "script's own bytes";
    EXPECT_TRUE(nc("update data start s.bin"));
    for (size_t at = 0; at < bytes.size(); at += 5) {
        const std::string part = bytes.substr(at, 5);
        EXPECT_TRUE(nc("update data block " + std::to_string(at) + "," +
                       std::to_string(part.size()) + "|" + hexOf(part)));
    }
    EXPECT_TRUE(nc("update data stop s.bin")) << server->stderrText();
    EXPECT_EQ(readAll(area("s.bin")), bytes);
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{"s.bin"});
    EXPECT_EQ(server->stop(), 0);
}

// While a page uploads on its open connection, other clients of its PC send "update data stop"
// of another file: a second page, a script (`nc -N`), and a script whose own upload the page's
// start replaced. Each is told failure, and the page's upload goes on and is kept whole.
TEST_F(UploadSystem, AStopOfAnotherFileFromAnotherConnectionLeavesAPagesUploadAlone) {
    auto nc = [&](const std::string& command) { return ncAcked(*op, command); };
    qeltest::WebSocketClient second;
    ASSERT_TRUE(op->run([&] { return second.connect(ctrl->ip(), 3s); })) << second.error();
    ASSERT_TRUE(acked("update data start p.bin"));
    EXPECT_TRUE(acked("update data block 0,2|5050"));
    EXPECT_FALSE(acked("update data stop other.bin", &second));
    EXPECT_FALSE(nc("update data stop other.bin"));
    EXPECT_TRUE(acked("update data block 2,2|5050"));
    EXPECT_TRUE(acked("update data stop p.bin")) << server->stderrText();
    EXPECT_EQ(readAll(area("p.bin")), "PPPP");

    EXPECT_TRUE(nc("update data start s.bin"));
    EXPECT_TRUE(nc("update data block 0,2|5353"));
    ASSERT_TRUE(acked("update data start q.bin"));
    EXPECT_FALSE(nc("update data stop s.bin"));
    EXPECT_TRUE(acked("update data block 0,2|5151"));
    EXPECT_TRUE(acked("update data stop q.bin")) << server->stderrText();
    EXPECT_EQ(readAll(area("q.bin")), "QQ");
    EXPECT_EQ(list("/dev/tftpboot"), (std::vector<std::string>{"p.bin", "q.bin"}));
    EXPECT_EQ(server->stop(), 0);
}

// A controller killed in the middle of an upload leaves its part file; the next start-up
// removes it.
TEST_F(UploadSystem, APartFileLeftByAKilledControllerIsRemovedAtStartUp) {
    ASSERT_TRUE(acked("update data start cut.bin"));
    ASSERT_TRUE(acked("update data block 0,2|4142"));
    ASSERT_TRUE(server->signal(SIGKILL));
    ASSERT_TRUE(server->waitExit(10s));
    ASSERT_EQ(list("/dev/tftpboot"), std::vector<std::string>{".upload.part"});
    server = ctrl->start(qeltest::programPath("ctrlserver"));
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();
    EXPECT_EQ(list("/dev/tftpboot"), std::vector<std::string>{});
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(UploadSystem, PicturesAndArchives) {
    const size_t limit = 2097152;
    EXPECT_TRUE(upload("max.jpg", bytes(JpegBuilder::picture(1920, 1080, 0x22, limit))));
    EXPECT_FALSE(upload("big.jpg", bytes(JpegBuilder::picture(1920, 1080, 0x22, limit + 1))));
    EXPECT_FALSE(upload("hd.jpg", bytes(JpegBuilder::picture(1280, 720))));
    JpegBuilder exif;
    exif.soi().app1().app0().dqt().sof(1920, 1080).dht().sos().eoi();
    EXPECT_FALSE(upload("exif.jpg", exif.text()));
    EXPECT_EQ(list("/dev/tftpboot"), (std::vector<std::string>{"max.jpg"}));
    EXPECT_EQ(readAll(area("max.jpg")).size(), limit);

    // An archive, whole and cut in half.
    const std::string archive = archiveOf(3000);
    EXPECT_TRUE(upload("RX_Update_a.tar", archive));
    EXPECT_EQ(list("/dev/tftpbootuntar"), std::vector<std::string>{});
    EXPECT_FALSE(upload("RX_Update_b.tar", archive.substr(0, archive.size() / 2)));
    EXPECT_EQ(list("/dev/tftpbootuntar"), std::vector<std::string>{});
    // A refused archive replaces nothing and is not kept.
    EXPECT_EQ(readAll(area("RX_Update_a.tar")), archive);
    EXPECT_FALSE(readAll(area("RX_Update_b.tar")).size() > 0);
    EXPECT_EQ(list("/dev/tftpboot"),
              (std::vector<std::string>{"RX_Update_a.tar", "log", "max.jpg"}));
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(UploadSystem, TheAreaAndTheArchiveTestAreBounded) {
    const off_t mib = 1 << 20;
    // What the area keeps already: sparse files, which take no room on this machine.
    ASSERT_EQ(qeltest::runCommand({"mkdir", "-p", area("")}), 0);
    for (auto f :
         {std::make_pair("TX_Update_old.tar", 100 * mib), std::make_pair("keep.bin", 43 * mib)}) {
        std::ofstream(area(f.first)).close();
        ASSERT_EQ(truncate(area(f.first).c_str(), f.second), 0);
    }
    // Uploads that would take the area past 144 MiB are refused at the block that would.
    const struct {
        const char* name;
        size_t size;
        bool kept;
    } uploads[] = {
        {"a.bin", 2 * mib, false},
        {"b.bin", mib / 2, true},
        {"c.bin", 600 * 1024, false},
        {"b.bin", 900 * 1024, true},  // replaces the first b.bin
    };
    for (const auto& u : uploads) {
        const std::string bytes(u.size, 'u');
        EXPECT_EQ(uploadWithin(u.name, bytes), u.kept) << u.name << " " << u.size;
        EXPECT_EQ(readAll(area(u.name)).size(), u.kept ? u.size : 0u) << u.name;
    }
    // A firmware archive that replaces the stored one has room; the archive test takes it.
    EXPECT_TRUE(uploadWithin("TX_Update_new.tar", archiveOf(3000)));
    EXPECT_EQ(list("/dev/tftpboot"),
              (std::vector<std::string>{"TX_Update_new.tar", "b.bin", "keep.bin", "log"}));

    // Archives: 512 MiB of zeros in half a MiB is listed and refused before anything is
    // unpacked; odd members are not unpacked and the unpack folder keeps its mode.
    ASSERT_EQ(qeltest::runCommand({"mkdir", "-p", ctrl->path("/dev/tftpbootuntar")}), 0);
    ASSERT_EQ(chmod(ctrl->path("/dev/tftpbootuntar").c_str(), 0755), 0);
    const struct {
        const char* kind;
        bool accepted;
    } archives[] = {{"zeros", false}, {"odd", true}};
    for (const auto& a : archives) {
        const std::string made = op->path(std::string("/") + a.kind + ".tar.gz");
        ASSERT_EQ(qeltest::runCommand({"python3", "-c", kArchiveMaker, made, a.kind}, nullptr, 60s),
                  0)
            << a.kind;
        const std::string archive = readAll(made);
        EXPECT_LT(archive.size(), mib) << a.kind;
        EXPECT_EQ(uploadWithin(std::string(a.kind) + ".tar", archive), a.accepted) << a.kind;
        EXPECT_EQ(list("/dev/tftpbootuntar"), std::vector<std::string>{}) << a.kind;
        struct stat st;
        ASSERT_EQ(stat(ctrl->path("/dev/tftpbootuntar").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << a.kind;
    }
    EXPECT_TRUE(server->waitForStderr("archive test of zeros.tar: members take more than", 1s))
        << server->output();
    const std::string doorLog = readAll(ctrl->path("/var/log/commands.log"));
    EXPECT_NE(doorLog.find("-T /dev/tftpboot/.unpack.list"), std::string::npos) << doorLog;
    EXPECT_EQ(server->stop(), 0);
}

// The archive test holds no one else: while a slow one runs (3,000 members unpacked), another
// operator's command is answered. The uploader's next command is answered after the stop, which
// is answered when the test ends, as it would have been at once, and the archive kept; another
// connection's start waits for the test's end, then goes ahead.
TEST_F(UploadSystem, AnArchiveTestRunsBesideOtherOperatorsCommands) {
    const std::string made = op->path("/members.tar.gz");
    ASSERT_EQ(qeltest::runCommand({"python3", "-c", kArchiveMaker, made, "members"}, nullptr, 60s),
              0);
    const std::string archive = readAll(made);
    qeltest::WebSocketClient other, third;
    ASSERT_TRUE(op->run([&] { return other.connect(ctrl->ip(), 3s); })) << other.error();
    ASSERT_TRUE(op->run([&] { return third.connect(ctrl->ip(), 3s); })) << third.error();
    ASSERT_TRUE(acked("update data start fw.tar"));
    for (size_t at = 0; at < archive.size(); at += 20000) {
        const std::string part = archive.substr(at, 20000);
        ASSERT_TRUE(acked("update data block " + std::to_string(at) + "," +
                          std::to_string(part.size()) + "|" + hexOf(part)));
    }
    ASSERT_TRUE(web.sendText("update data stop fw.tar"));
    ASSERT_TRUE(web.sendText("config get login"));
    std::this_thread::sleep_for(100ms);  // the stop is taken first
    EXPECT_EQ(ask("config get login", &other), oldAck("config get login", true));
    ASSERT_TRUE(other.sendText("update data start other.bin"));
    // A third operator is served while the start waits.
    EXPECT_EQ(ask("config get login", &third), oldAck("config get login", true));
    EXPECT_FALSE(other.receiveText(200ms)) << "a start answered while the archive test ran";
    // All this while the test still ran: the stop's answer has not come yet.
    EXPECT_FALSE(web.receiveText(0ms)) << "the archive test ended first: not slow enough";
    for (const Json::Value& want :
         {oldAck("update data stop fw.tar", true), oldAck("config get login", true)}) {
        auto text = web.receiveText(60s);
        ASSERT_TRUE(text);
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(*text, v, false)) << *text;
        EXPECT_EQ(v, want) << server->stderrText();
    }
    auto started = other.receiveText(5s);
    ASSERT_TRUE(started);
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(*started, v, false)) << *started;
    EXPECT_EQ(v, oldAck("update data start other.bin", true));
    EXPECT_EQ(readAll(area("fw.tar")), archive);
    EXPECT_EQ(list("/dev/tftpbootuntar"), std::vector<std::string>{});
    EXPECT_TRUE(acked("update data block 0,5|6166746572", &other));
    EXPECT_TRUE(acked("update data stop other.bin", &other));
    EXPECT_EQ(readAll(area("other.bin")), "after");
}

// An archive whose listing is refused is answered at once: a member header that claims 48 GiB
// over 8 GiB of zeros (tar would read them all), and 30,000 empty members (past the member
// bound). The listing's tar is gone by then, and a refused archive leaves nothing behind.
TEST_F(UploadSystem, RefusedArchivesAreAnsweredWithinSeconds) {
    for (const char* kind : {"claims48g", "empties"}) {
        SCOPED_TRACE(kind);
        const std::string made = op->path(std::string("/") + kind + ".tar.gz");
        ASSERT_EQ(qeltest::runCommand({"python3", "-c", kArchiveMaker, made, kind}, nullptr, 60s),
                  0);
        const std::string archive = readAll(made);
        ASSERT_LT(archive.size(), 12u << 20);
        const std::string name = std::string(kind) + ".tar";
        ASSERT_TRUE(acked("update data start " + name));
        for (size_t at = 0; at < archive.size(); at += 20000) {
            const std::string part = archive.substr(at, 20000);
            ASSERT_TRUE(acked("update data block " + std::to_string(at) + "," +
                              std::to_string(part.size()) + "|" + hexOf(part)));
        }
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(web.sendText("update data stop " + name));
        auto text = web.receiveText(60s);
        const auto took = std::chrono::steady_clock::now() - began;
        ASSERT_TRUE(text);
        Json::Value answer;
        Json::Reader().parse(*text, answer);
        EXPECT_EQ(answer, oldAck("update data stop " + name, false));
        EXPECT_LT(took, 15s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                             << " ms";
        // No tar of the upload is left running.
        bool tarLeft = false;
        for (const std::string& pid : qeltest::dirNames("/proc")) {
            const std::string cmdline = readAll("/proc/" + pid + "/cmdline");
            if (cmdline.find(ctrl->path("/dev/tftpboot/")) != std::string::npos) tarLeft = true;
        }
        EXPECT_FALSE(tarLeft);
        EXPECT_FALSE(qeltest::dirNames(ctrl->path("/dev/tftpboot")).size() > 1)
            << ::testing::PrintToString(list("/dev/tftpboot"));  // the tar log at most
    }
    EXPECT_TRUE(server->waitForStderr("archive test of empties.tar: more than 4096 members", 1s))
        << server->output();
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(UploadSystem, DeviceListReachesTheDecoder) {
    const std::string csv =
        "00:11:22:aa:bb:03,10.77.0.3,RX1,255.255.255.0,10.77.0.254\r\n"
        "00:11:22:aa:bb:04,10.77.0.4,ninechars,255.255.255.0,10.77.0.254\r\n"
        "00-11-22-aa-bb-05,10.77.0.5,RX5,255.255.255.0,10.77.0.254\r\n"
        "00:11:22:aa:bb:06,,RX6,255.255.255.0,10.77.0.254\r\n"
        "00:11:22:aa:bb:07,10.77.0.7,RX7,255.255.255.0,10.77.0.254";
    EXPECT_EQ(
        importDeviceList(csv),
        (std::vector<std::string>{"config qel set netandname params 00:11:22:aa:bb:03 10.77.0.3 "
                                  "255.255.255.0 10.77.0.254 RX1",
                                  "config qel set netandname params 00:11:22:aa:bb:07 10.77.0.7 "
                                  "255.255.255.0 10.77.0.254 RX7"}));
    EXPECT_EQ(server->stop(), 0);
}

// A list as the export writes it now: quoted fields with doubled quotes, and a name that starts
// as a spreadsheet formula led by an apostrophe. The decoders get the names as they were.
TEST_F(UploadSystem, AQuotedDeviceListReachesTheDecoderWithItsNames) {
    const std::string csv =
        "MAC,IP,NAME,NETMASK,GATEWAY,\n"
        "00:11:22:aa:bb:03,10.77.0.3,\"a,\"\"b\",255.255.255.0,10.77.0.254,\n"
        "00:11:22:aa:bb:07,10.77.0.7,'=1+2,255.255.255.0,10.77.0.254,\n";
    EXPECT_EQ(
        importDeviceList(csv),
        (std::vector<std::string>{"config qel set netandname params 00:11:22:aa:bb:03 10.77.0.3 "
                                  "255.255.255.0 10.77.0.254 a,\"b",
                                  "config qel set netandname params 00:11:22:aa:bb:07 10.77.0.7 "
                                  "255.255.255.0 10.77.0.254 =1+2"}));
    EXPECT_EQ(server->stop(), 0);
}

TEST_F(UploadSystem, DecoderFetchesUploadedFirmwareOverTftp) {
    std::string buildDir = qeltest::programPath("ctrlserver");
    buildDir.erase(buildDir.rfind("/bin/"));
    if (access((buildDir + "/tftpd-hpa/usr/sbin/in.tftpd").c_str(), X_OK) != 0)
        GTEST_SKIP() << "in.tftpd is not unpacked under the build folder (scripts/setup does "
                        "it): the controller has no TFTP server to serve with";
    qeltest::UdpSocket notices = decBox->run([] { return qeltest::UdpSocket(8884, "", true); });
    ASSERT_TRUE(notices.ok()) << notices.error();
    const std::string archive = archiveOf(4000);
    ASSERT_GT(archive.size(), 1024u) << "the file should take several TFTP blocks";
    ASSERT_TRUE(upload("RX_Update_a.tar", archive));

    const std::string update =
        "update firmware 10.77.0.3 with RX_Update_a.tar filesize 10 type dec";
    EXPECT_EQ(ask(update), oldAck(update, true));
    auto notice = notices.receiveMatching("set update file", 3s);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, "config qel set update file 10.77.0.3 RX_Update_a.tar 10 type dec");

    // The server starts with the first update; give it a moment to listen.
    qeltest::TftpResult got;
    for (int i = 0; i < 10 && !got.ok; ++i)
        got = decBox->run([&] { return qeltest::tftpRead(ctrl->ip(), "RX_Update_a.tar", 500ms); });
    EXPECT_TRUE(got.ok) << got.error << "\n" << readAll(ctrl->path("/var/log/commands.log"));
    EXPECT_EQ(got.data.size(), archive.size());
    EXPECT_TRUE(got.data == archive);
    const qeltest::TftpResult outside =
        decBox->run([&] { return qeltest::tftpRead(ctrl->ip(), "../mnt/qeldevController.ini"); });
    EXPECT_FALSE(outside.ok);
    EXPECT_GE(outside.errorCode, 0) << outside.error;
    EXPECT_EQ(server->stop(), 0);
}

}  // namespace
