#!/usr/bin/env bash
# The embedded web server under Wine (weblet_serve, the check's tool) beside
# Python's http.server, busybox httpd and nginx (one worker) on the same
# folder: requests per second for a 1 KB file (wrk, 8 kept connections) and
# throughput for a 100 MB file (wrk, 1 connection). Every server is pinned
# to one core (taskset), wrk to another. Prints one line per server and
# file. Goal: at least the best peer's requests per second for the small
# file. Run after tools/build; needs wrk, busybox and nginx (tools/setup).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
seconds=${1:-5}
server_core=${SERVER_CORE:-1}
client_core=${CLIENT_CORE:-0}

work=$(mktemp -d)
# nginx workers run as another user: the folder must be readable to all.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n ${weblet_in:-} ]] && exec {weblet_in}>&- || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/web" "$work/logs"
head -c 1024 /dev/urandom | base64 -w 76 | head -c 1024 > "$work/web/small.html"
head -c $((100 * 1000 * 1000)) /dev/zero > "$work/web/large.bin"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  return 1
}

measure() {  # NAME PORT
  local small large
  local codes
  codes=$(curl -s -o /dev/null -w "%{http_code}" "http://127.0.0.1:$2/small.html")
  [[ $codes == 200 ]] || { echo "$1 answers $codes" >&2; return 1; }
  small=$(taskset -c "$client_core" wrk -t1 -c8 -d"${seconds}s" "http://127.0.0.1:$2/small.html" |
    awk '/Requests\/sec/ {print $2}')
  large=$(taskset -c "$client_core" wrk -t1 -c1 -d"${seconds}s" --timeout 30s "http://127.0.0.1:$2/large.bin" |
    awk '/Transfer\/sec/ {print $2}')
  printf '%-22s small file: %10s requests/s   large file: %10s/s\n' "$1" "$small" "$large"
}

# Ours, on the loopback address (public routing off).
port=$(free_port)
coproc WEBLET { taskset -c "$server_core" "$build/wine-run" "$build/brix/net/weblet_serve.exe" \
  "Z:${work//\//\\}\\web" "$port" "Z:${work//\//\\}\\logs"; }
weblet_in=${WEBLET[1]}
pids+=("$WEBLET_PID")
read -r said _ <&"${WEBLET[0]}"
[[ $said == listening ]] || { echo "weblet_serve did not start: $said" >&2; exit 1; }
measure "weblet (Wine)" "$port"
echo quit >&"$weblet_in"

port=$(free_port)
(cd "$work/web" && exec taskset -c "$server_core" python3 -m http.server -b 127.0.0.1 "$port" >/dev/null 2>&1) &
pids+=($!)
wait_port "$port"
measure "python http.server" "$port"

port=$(free_port)
taskset -c "$server_core" busybox httpd -f -p "127.0.0.1:$port" -h "$work/web" &
pids+=($!)
wait_port "$port"
measure "busybox httpd" "$port"

port=$(free_port)
cat > "$work/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx-body;
  proxy_temp_path $work/nginx-proxy;
  fastcgi_temp_path $work/nginx-fastcgi;
  uwsgi_temp_path $work/nginx-uwsgi;
  scgi_temp_path $work/nginx-scgi;
  server { listen 127.0.0.1:$port; root $work/web; }
}
EOF
taskset -c "$server_core" nginx -c "$work/nginx.conf" &
pids+=($!)
wait_port "$port"
measure "nginx (1 worker)" "$port"
