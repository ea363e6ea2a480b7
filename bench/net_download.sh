#!/usr/bin/env bash
# A 200 MB body downloaded from a local server (bench/net_download_server.py,
# the same server for both clients) to a file, over plain HTTP and over TLS
# 1.2: the HTTP client under Wine (bench_net_download) beside curl. A
# self-signed certificate made for the run is trusted by the build's Wine
# prefix only while the benchmark runs (net_probe trust add/remove) and by
# curl through --cacert. Alternates ours and curl's for a few rounds and
# prints median throughputs in MB/s. Goals: at least curl's throughput over
# HTTP and 80% of it over TLS. Run after tools/build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
rounds=${1:-5}
size=$((200 * 1000 * 1000))

work=$(mktemp -d)
probe="$build/brix/net/net_probe.exe"
cleanup() {
  [[ -n ${server_pid:-} ]] && kill "$server_pid" 2>/dev/null || true
  [[ -f $work/ca.der ]] && "$build/wine-run" "$probe" trust remove "$(winepath -w "$work/ca.der" 2>/dev/null)" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
cp "$work/server.pem" "$work/ca.pem"
openssl x509 -in "$work/ca.pem" -outform DER -out "$work/ca.der"
"$build/wine-run" "$probe" trust add "$(winepath -w "$work/ca.der" 2>/dev/null)" >/dev/null

coproc SERVER { python3 "$root/bench/net_download_server.py" "$size" "$work/server.pem" "$work/server.key"; }
server_pid=$SERVER_PID
read -r _ http_port tls_port <&"${SERVER[0]}"

bench="$build/bench/bench_net_download.exe"
target="$work/body.bin"
wtarget=$(winepath -w "$target" 2>/dev/null)
ours_mbs() {
  local seconds
  seconds=$("$build/wine-run" "$bench" "$1" "$wtarget" | tr -d '\r' | sed -n 's/.* in \([0-9.]*\) s$/\1/p')
  [[ $(stat -c %s "$target") == "$size" ]] || { echo "short download" >&2; exit 1; }
  rm -f "$target"
  python3 -c "print($size / 1e6 / max($seconds, 1e-6))"
}
curl_mbs() {
  local seconds
  seconds=$(curl -s --cacert "$work/ca.pem" --tlsv1.2 --tls-max 1.2 -o "$target" -w '%{time_total}' "$1")
  [[ $(stat -c %s "$target") == "$size" ]] || { echo "short curl download" >&2; exit 1; }
  rm -f "$target"
  python3 -c "print($size / 1e6 / max($seconds, 1e-6))"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for scheme in http https; do
  port=$http_port
  [[ $scheme == https ]] && port=$tls_port
  url="$scheme://localhost:$port/body"
  ours="" theirs=""
  for ((r = 0; r < rounds; ++r)); do
    ours+=" $(ours_mbs "$url")"
    theirs+=" $(curl_mbs "$url")"
  done
  o=$(median $ours)
  t=$(median $theirs)
  goal=1.0
  [[ $scheme == https ]] && goal=0.8
  python3 -c "print('%-5s 200 MB: ours %7.0f MB/s   curl %7.0f MB/s   ratio %.2fx   (goal %sx), medians of %d rounds' % ('$scheme', $o, $t, $o / $t, '$goal', $rounds))"
done
