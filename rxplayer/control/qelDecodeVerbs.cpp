// The device and picture verbs of the device protocol.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "box/Box.h"
#include "control/qelDecode.h"
#include "control/qelDecodeServer.h"
#include "control/qelDecodeSettings.h"
#include "control/qelGet_ip.h"
#include "control/qelStoredView.h"
#include "display/common/sample_comm.h"
#include "display/qelDrvLib.h"
#include "display/qel_misc.h"
#include "box/Text.h"

using devproto::V;

namespace {

bool inRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// The longest shell text a remote command may carry; a longer one would be cut into a
// different command, so it is refused.
const size_t kMaxInternalCmd = 127;

}  // namespace

void cmdReboot(char**, ReplySink& out, const VerbLockHeld&) {
    // "config qel set reboot #SUCCEED ": the verb's own text, no "ack". Clients on the network
    // match this text as it is; the controller does not wait for it (it takes a reboot as done
    // without an answer), so it stays unlike the other acknowledgements.
    out.replyWithoutAck(V::SetReboot);
    box::system("reboot");
}

void cmdFlashLed(char**, ReplySink& out, const VerbLockHeld&) {
    out.ack(V::FlashLed);
    iDisplayCurInfoIP = 1;
    ledPositioning();
}

void cmdShowDevice(char**, ReplySink& out, const VerbLockHeld&) {
    out.ack(V::ShowDevice);
    iDisplayAllInfo = 1;
}

void cmdRestoreFactory(char**, ReplySink& out, const VerbLockHeld&) {
    // Reset first, then answer from what it did: a reset the flash cannot take is answered
    // " #FAILED " and the box is not restarted. The key thread's long press runs the same reset.
    const bool reset = factoryReset();
    out.ack(V::SetRestoreFactory, reset);
    if (!reset) return;
    sleep(1);
    box::system("reboot");
}

void cmdSetConnect(char**, ReplySink& out) {
    out.ack(V::SetConnect);
}

void cmdRxDisplayIp(char**, ReplySink& out, const VerbLockHeld&) {
    out.ack(V::SetRxDisplayIp);
    iDisplayCurInfoIP = 1;
}

void cmdDecodersDisplayIp(char**, ReplySink& out, const VerbLockHeld&) {
    out.ack(V::SetDecodersDisplayIp);
    iDisplayCurInfoIP = 1;
}

void cmdGetUrlParams(char** str, ReplySink& out) {
    int win = fieldNumber(str[2]);
    if (win < 0) return;
    if (!hasChannel(win)) win = kFullWindow;
    const std::string head = devproto::ackReply(V::GetUrlParams, true);
    char t[QEL_DATAGRAM_MAX];
    // The URL stored: one being stored is not shown before it has landed.
    int n = snprintf(t, sizeof t, "%s#%s", head.c_str(), storedUrl(win).c_str());
    if (n >= static_cast<int>(sizeof t)) n = sizeof t - 1;
    out.reply(t, static_cast<size_t>(n), ReplyFrom::AckSocket);
}

void cmdDecoderParams(char** str, ReplySink& out, const VerbLockHeld&) {
    int luma = fieldNumber(str[2]), contrast = fieldNumber(str[3]), hue = fieldNumber(str[4]),
        sat = fieldNumber(str[5]), audio = fieldNumber(str[6]);
    if (inRange(luma, 0, 100) && inRange(contrast, 0, 100) && inRange(hue, 0, 100) &&
        inRange(sat, 0, 100) && qelDrvLib_Csc(luma, contrast, hue, sat) == 0) {
        const int old[4] = {Luma, Contrast, Hue, Satuature};
        Luma = luma;
        Contrast = contrast;
        Hue = hue;
        Satuature = sat;
        if (saveSettingsFile(settingsfiles::kCsc) != 0) {
            // Not stored: the picture and the values go back to what the file holds.
            Luma = old[0];
            Contrast = old[1];
            Hue = old[2];
            Satuature = old[3];
            qelDrvLib_Csc(old[0], old[1], old[2], old[3]);
            out.ack(V::SetDecoderParams, false);
            return;
        }
    }
    if ((audio == 0 || audio == 1) && audio != AudioOutput) {
        printf("AudioOutput: %d,iAudioOutput: %d\n", AudioOutput.load(), audio);
        const int old = AudioOutput;
        if (qelDrvLib_AudioOutput(audio) == 0) {
            AudioOutput = audio;
            if (saveSettingsFile(settingsfiles::kAudio) != 0) {
                AudioOutput = old;
                qelDrvLib_AudioOutput(old);
                out.ack(V::SetDecoderParams, false);
                return;
            }
            out.ack(V::SetDecoderParams);
            usleep(200 * 1000);
            box::system("reboot");
        }
    }
    out.ack(V::SetDecoderParams);
}

void cmdCutEdge(char** str, ReplySink& out, const VerbLockHeld&) {
    int hor = fieldNumber(str[2]), ver = fieldNumber(str[3]);
    if (inRange(hor, 0, 8) && inRange(ver, 0, 8)) {
        const int oldHor = CutEdgeHor, oldVer = CutEdgeVer;
        CutEdgeHor = hor * 8;
        CutEdgeVer = ver * 8;
        if (saveSettingsFile(settingsfiles::kCutEdge) != 0) {
            CutEdgeHor = oldHor;
            CutEdgeVer = oldVer;
            out.ack(V::SetCutEdgeParams, false);
            return;
        }
        qelDrvLib_CutEdge(CutEdgeHor, CutEdgeVer);
        qelDrvLib_ApplyCutEdge();
    }
    out.ack(V::SetCutEdgeParams);
}

bool decoderNameOf(const char* text, char* name, size_t size) {
    if (size == 0) return false;
    name[0] = 0;
    // A line end would put the rest of the name on a line of its own in the name file.
    size_t n = strcspn(text, "\r\n");
    if (n > size - 1) {
        n = size - 1;
        // Never end inside a UTF-8 character: while the first byte left out continues a
        // character, leave that character out whole.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    // The discovery answer separates its fields with " #": a '#' in the name would shift them.
    if (n == 0 || memchr(text, '#', n) != nullptr) return false;
    memcpy(name, text, n);
    name[n] = 0;
    return true;
}

bool setDecoderName(const char* text) {
    char name[QEL_NAME_SIZE];
    if (!decoderNameOf(text, name, sizeof name)) return false;
    {
        box::MutexLock g(gTextLock);
        if (strcmp(name, decoder_Name.data()) == 0) return true;
    }
    // Stored first, then taken: a name the flash refuses is never the decoder's, not even for
    // the time of the store.
    if (saveDecoderName(name) != 0) return false;
    box::MutexLock g(gTextLock);
    copyText(decoder_Name.data(), sizeof decoder_Name, name);
    return true;
}

void cmdDecoderName(char** str, ReplySink& out, const VerbLockHeld&) {
    out.ack(V::SetDecoderName, setDecoderName(str[2]));
}

void cmdInternalCmd(char** str, ReplySink& out) {
    if (strlen(str[2]) > kMaxInternalCmd) {
        printf("internalcmd longer than %d characters refused\n",
               static_cast<int>(kMaxInternalCmd));
        return;
    }
    // The command may take long or block: it runs outside the verb lock and, where the client
    // can be answered later, on a thread of its own; it is answered once it has returned, or
    // " #FAILED " when it could not be run or was killed after kInternalCmdSeconds.
    const std::string command = str[2];
    std::shared_ptr<ReplySink> later = out.detached();
    if (!later) {
        out.ack(V::SetInternalCmd, box::remoteCommand(command, kInternalCmdSeconds) != -1);
        return;
    }
    // Its own background slots: file reads that block cannot take them.
    if (!runInBackground(
            [command, later] {
                later->ack(V::SetInternalCmd,
                           box::remoteCommand(command, kInternalCmdSeconds) != -1);
            },
            Background::InternalCmd))
        out.ack(V::SetInternalCmd, false);
}

void cmdHdmiOut(char** str, ReplySink& out, const VerbLockHeld&) {
    if (box::startsWith(str[2], "on")) {
        puts("open HDMI output ");
        SAMPLE_COMM_HdmiOnOff(HI_TRUE);
        out.ack(V::SetHdmiOut);
    } else if (box::startsWith(str[2], "off")) {
        puts("close HDMI output ");
        SAMPLE_COMM_HdmiOnOff(HI_FALSE);
        out.ack(V::SetHdmiOut);
    } else {
        out.ack(V::SetHdmiOut, false);
    }
}
