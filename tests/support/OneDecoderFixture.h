// A test network with the real controller in box "ctrl" (10.77.0.1), an operator's box "op"
// (10.77.0.2) for clients and a fake decoder in box "dec" (10.77.0.3), which the controller's
// device file holds as RX1 with MAC kDecoderMac. A test that needs more (its clients
// connected, say) calls this SetUpBoxes first from its own.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "support/DeviceFiles.h"
#include "support/FakeDevice.h"
#include "support/Process.h"
#include "support/TestNet.h"

namespace qeltest {

class OneDecoderFixture : public TestNetFixture {
public:
    static constexpr const char* kDecoderMac = "00:11:22:aa:bb:03";

protected:
    void SetUpBoxes() override {
        using namespace std::chrono_literals;
        op = &net->addBox("op", 2);
        Box& decBox = net->addBox("dec", 3);
        ASSERT_TRUE(op->ok() && decBox.ok());
        decoder = std::make_unique<FakeDevice>(decBox, FakeDevice::Kind::Decoder);
        ASSERT_TRUE(decoder->ok()) << decoder->error();
        ASSERT_EQ(mkdir(ctrl->path("/mnt").c_str(), 0755), 0);
        ASSERT_TRUE(writeDeviceFile(ctrl->path("/mnt/qeldevDecoder.ini"), "decoder",
                                    {{"10.77.0.3", "RX1", "DEC7M03-001122AABB03", kDecoderMac}}));
        server = ctrl->start(programPath("ctrlserver"));
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->waitForStderr("webServer Started", 10s)) << server->output();
    }

    Box* op = nullptr;
    std::unique_ptr<FakeDevice> decoder;
    std::unique_ptr<Process> server;
};

}  // namespace qeltest
