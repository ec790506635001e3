// Where a decoder stands in the wall model: the scene or live-wall cell it is, whether it
// is in matrix or multiview use, taking it out of the places a command gives up for it,
// and the matrix and multiview rows read from the unicast table.
#pragma once

#include <string>

#include "core/ArrayList.h"
#include "core/Device.h"
#include "core/WallRecords.h"

class VSServer;

class DecoderUsage {
public:
    explicit DecoderUsage(VSServer& model) : model_(model) {}

    // Where a decoder stands, and taking it out of the places a command gives up for it
    // (DecoderUsageScenes.cpp). Records and files only; no decoder text. The lookups give
    // the scene or live-wall cell, or -1; the clearings 0.
    int iGetRXisInsideSenceId(std::string ip);
    int iGetRXisInsideVideoWallId(std::string ip);
    int checkRXisUsedInCurSenceDisplayScreen(std::string ip, int s);
    int checkRXisUsedInOtherSence(std::string ip, int s);
    int checkRXisUsed(std::string ip, int s);

    // Usage of a decoder (by exact IP, DecoderUsage.cpp): as a wall cell (live or scene wall), in
    // matrix use (a unicast slot with split 1, no wall cell) or multiview use (another split). 1 or
    // 0.
    int checkWhetherRXisInsideVideoWall(const char* ip);
    int blCheckRXisMultiView(const char* ip, int& split);
    int blCheckRXisMatrix(const char* ip);
    // Carries the current unicast slot's decoder state into every wall and scene place that
    // shows the decoder ip. 0.
    int checkUnicastRXisUsed(const char* ip, int split);
    // Appends every decoder no scene uses (preset 0 of each), index = its list position.
    int cmdVSGetFreeRX(ArrayList<Device>& list);

    // Matrix and multiview rows of the decoder at rxIp ("255.255.255.255": every decoder)
    // appended to list; the number appended (DecoderUsageMatrix.cpp).
    int iGetMatrix(ArrayList<Matrix_MV>& list, char* rxIp);
    int iGetMultiView(ArrayList<Matrix_MV>& list, char* rxIp);
    int iGetMultiViewWin(ArrayList<Matrix_MV_plus_WIN>& list, char* rxIp);

private:
    VSServer& model_;
};
