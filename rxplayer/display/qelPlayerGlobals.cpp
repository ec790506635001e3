// Globals the player holds and the pipeline uses.
#include "common/sample_comm.h"
#include "qelWinPara.h"

box::Mutex gVerbLock;
SAMPLE_VOWIN_S sample_vo_win_s[kWindowCount];
SAMPLE_VOAUDIOPARAM mySample_Vo_Audio_Param;
