// The clears of the live wall, the unicast screens and the multicast screen: the sources
// taken away and, but for the "tx" forms, the windows laid out afresh.
#pragma once

class VSServer;

class ScreenClears {
public:
    explicit ScreenClears(VSServer& model) : model_(model) {}

    // The clears of the wall, the unicast screens and the multicast screen, and their "tx"
    // forms that take only the sources away. None is refused: true.
    bool cmdVSSetClearScreen(char* cmd, unsigned flag);
    bool cmdVSSetClearUnicast(char* cmd, unsigned flag);
    bool cmdVSSetClearMulticast(char* cmd, unsigned flag);
    bool cmdVSSetClearScreenTX(char* cmd, unsigned flag);
    bool cmdVSSetClearUnicastTX(char* cmd, unsigned flag);
    bool cmdVSSetClearMulticastTX(char* cmd, unsigned flag);

private:
    void resetWallCellWindows(int c);

    VSServer& model_;
};
