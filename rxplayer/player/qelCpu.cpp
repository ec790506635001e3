// The CPU capability mask of the FFmpeg libraries: the player runs them with no CPU flags.
#include "qelCpu.h"

extern "C" {
#include <libavutil/cpu.h>
}

void qelCpuForceNoFlags() {
    av_force_cpu_flags(0);
}
