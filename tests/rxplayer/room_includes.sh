#!/bin/sh
# Fails when a folder of the decoder includes a header of a folder above it, and names the
# include. The folders, from the bottom: platform, display, boxclient, player, control (the
# order rxplayer/CMakeLists.txt builds them in). Usage: room_includes.sh <repository root>
root=$1
rooms="platform display boxclient player control"
above=$rooms
status=0
for room in $rooms; do
    above=${above#*"$room"}
    for up in $above; do
        if grep -rnE "^#[[:space:]]*include[[:space:]]*\"$up/" "$root/rxplayer/$room"; then
            status=1
        fi
    done
done
exit $status
