#!/bin/sh
# Fails when a room of the controller includes a header of a room above it, and names the
# include. The rooms, from the bottom, those of one level side by side: box and live; core;
# intake and device; wall and reply; dispatch; app (the order CONTRIBUTING.md gives). A room of
# ctrlserver/ names its headers as "<room>/<file>", box's as "box/<file>".
# Usage: room_includes.sh <repository root>
root=$1
levels="live core intake,device wall,reply dispatch app"
above=$levels
status=0
for level in $levels; do
    above=${above#"$level"}
    above=${above# }
    for room in $(echo "$level" | tr , ' '); do
        for up in $(echo "$above" | tr , ' '); do
            if grep -rnE "^#[[:space:]]*include[[:space:]]*\"$up/" "$root/ctrlserver/$room"; then
                status=1
            fi
        done
    done
done
# box/ is below every room of the controller: it names none of them.
for up in live core intake device wall reply dispatch app; do
    if grep -rnE "^#[[:space:]]*include[[:space:]]*\"$up/" "$root/box"; then
        status=1
    fi
done
exit $status
