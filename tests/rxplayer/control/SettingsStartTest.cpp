// The decoder's start values: a box starts from the values resetSettingsDefaults gives, setting
// by setting, so that the tests (which reset) and production (which starts) begin alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/qelDecodeSettings.h"

namespace {

// Taken while the program starts, before any test changes a setting.
const std::vector<std::string> kAtStart = settingsValues();

TEST(SettingsStart, StartValuesAreTheResetValuesForEverySetting) {
    ASSERT_FALSE(kAtStart.empty());
    // Every setting changed first, so that the reset has something to undo.
    CutEdgeHor = CutEdgeVer = AudioOutput = 7;
    Serial_BaudRate = Serial_DataBits = Serial_Parity = Serial_StopBits = Serial_Enable = 7;
    iSplit_Num = Luma = Contrast = Hue = Satuature = 7;
    version = layoutCode = video_out = 7;
    chnipDisplayenable = 7;
    circle_broadcast_enable_num = 7;
    {
        box::MutexLock g(gTextLock);
        Serial_DestIP.data()[0] = decoder_Name.data()[0] = 'x';
    }
    ASSERT_NE(settingsValues(), kAtStart);
    resetSettingsDefaults();
    EXPECT_EQ(settingsValues(), kAtStart);
}

}  // namespace
