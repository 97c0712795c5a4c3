#!/bin/sh
# Re-takes docs/main-window.png (the main window converting a few generated files),
# docs/batch-progress.png (the batch field in its status bar) and docs/log-window.png
# (the running row's log window beside the list).
# Runs on the offscreen platform, so no display is needed.
#
#   tools/screenshot/take_screenshot.sh [BUILD_DIR]      (default: build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target brimsel_screenshot
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/素材" "$work/输出"
gen() { ffmpeg -hide_banner -nostdin -loglevel error -y "$@"; }
gen -f lavfi -i "sine=frequency=523:duration=24" "$work/素材/夏日旋律.wav"
gen -f lavfi -i "sine=frequency=330:duration=41" "$work/素材/会议录音 2024-05.wav"
for name in "旅行记录 第1集" "产品演示" "家庭聚会" "毕业典礼 彩排" "城市夜景延时"; do
  gen -f lavfi -i "testsrc2=size=960x540:rate=25:duration=40" -f lavfi -i "sine=frequency=220:duration=40" \
      -c:v mpeg4 -q:v 5 -shortest "$work/素材/$name.avi"
done
cd "$work/素材"
QT_QPA_PLATFORM=offscreen "$build/src/app/brimsel_screenshot" "$root/docs/main-window.png" "$root/docs/log-window.png" \
  "$work/输出" 8 \
  "$work/素材/夏日旋律.wav" "$work/素材/会议录音 2024-05.wav" \
  "$work/素材/旅行记录 第1集.avi" "$work/素材/产品演示.avi" "$work/素材/家庭聚会.avi" \
  "$work/素材/毕业典礼 彩排.avi" "$work/素材/城市夜景延时.avi"
echo "wrote $root/docs/main-window.png, $root/docs/batch-progress.png and $root/docs/log-window.png"
