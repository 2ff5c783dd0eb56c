# Sourced by play.sh and screens.sh: starts the local game server on a free
# loopback port with the database $1, its log in $2, and sets $server (its
# process) and $port. The store key goes in the environment, never on a
# command line, which every user of the machine can read in the process
# list: PIMLORIA_STORE_KEY when set, else the game's placeholder setting.
export PIMLORIA_STORE_KEY="${PIMLORIA_STORE_KEY:-pimloria-local-store-key}"

start_server() {
  local db="$1" log="$2"
  ./build/pimloria_server --port 0 --db "$db" >"$log" 2>&1 &
  server=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log" | head -n1)
    [ -n "$port" ] && return 0
    kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  echo "the game server did not start; see $log" >&2
  exit 1
}
