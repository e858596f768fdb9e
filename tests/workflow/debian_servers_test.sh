#!/usr/bin/env bash
# debian_servers_test.sh SOURCE_DIR BUILD_DIR WINE_RUN PREFIX
# Three database servers from Debian's Java packages (H2, Apache Derby's
# network server, HSQLDB), each packaged from a description written by hand,
# installed and started as a service under Wine with the bridge as its Java
# runtime, then reached over TCP by a JDBC client on the Linux side.
set -euo pipefail
source_dir=$1 build=$2 wine_run=$3 prefix=$4
work=$build/tests/debian-servers
pack=$build/host/pack/runko-pack
fail() { echo "debian_servers_test: $*" >&2; exit 1; }
servers=(rk-h2 rk-derby rk-hsqldb)
remove_services() {
  for name in "${servers[@]}"; do
    [ -f "$work/$name/$name.exe" ] || continue
    (cd "$work/$name" && "$wine_run" "$prefix" "$name.exe" /uninstall >/dev/null 2>&1) || true
  done
}
remove_services
trap remove_services EXIT
rm -rf "$work" && mkdir -p "$work"
"$source_dir/cmake/wine-prefix.sh" start "$prefix"

# describe NAME MAIN_CLASS ARGUMENTS JAR...: the folder with the jars and the
# description, packaged.
describe() {
  local name=$1 main=$2 arguments=$3; shift 3
  local dir=$work/$name
  mkdir -p "$dir"
  cp -r "$build/bin/bridge" "$dir/jre"
  {
    printf '[service]\nname = "%s"\n\n[launcher]\nworking_directory = "%%RUNKO_EXEDIR%%"\n\n' "$name"
    printf '[java]\nmain_class = "%s"\narguments = "%s"\nvm_parameters = "-Xmx128m"\n\n' "$main" "$arguments"
    printf '[redirect]\npass_output_file = true\noutput_file = "output.log"\n'
    printf 'pass_error_file = true\nerror_file = "error.log"\n'
    for jar in "$@"; do
      cp "/usr/share/java/$jar" "$dir/"
      printf '\n[[files]]\nname = "%s"\nsource = "%s"\n' "$jar" "$jar"
    done
  } >"$dir/service.toml"
  (cd "$dir" && "$pack" build service.toml --launcher "$build/bin/runko.exe" -o "$name.exe" -q) ||
    fail "$name did not build"
}

verb() { (cd "$work/$1" && "$wine_run" "$prefix" "$1.exe" "$2" 2>&1) || true; }

# serve NAME URL USER PASSWORD QUERY CLIENT_JARS: installed, started, reached by the
# client (retried while the server opens its port), stopped, uninstalled.
serve() {
  local name=$1 url=$2 user=$3 password=$4 query=$5 classpath=$6
  local log answer="" tried=""
  log=$(verb "$name" /install)$'\n'$(verb "$name" /start)
  grep -q "Starting service '$name'." <<<"$log" || fail "$name did not start: $log"
  for _ in $(seq 40); do
    answer=$(java -cp "$classpath" "$source_dir/tests/workflow/debian_servers/JdbcPing.java" "$url" "$user" "$password" \
      "$query" 2>&1) && break
    tried=$answer answer="" && sleep 0.5
  done
  status=$(verb "$name" /status)
  log+=$'\n'$(verb "$name" /stop)$'\n'$(verb "$name" /uninstall)
  [ -n "$answer" ] || fail "no client reached $name ($status): $tried"$'\n'"$log"$'\n'"$(cat "$work/$name"/*.log 2>&1)"
  grep -q "^connected to .*: 42$" <<<"$answer" || fail "$name answered: $answer"
  grep -q "Running." <<<"$status" || fail "$name was not running while it answered: $status"
  grep -q "Uninstalled service '$name'." <<<"$log" || fail "$name was not uninstalled: $log"
  echo "$name: $answer"
}

describe rk-h2 org.h2.tools.Server "-tcp -tcpPort 39092 -ifNotExists -baseDir data" h2.jar
describe rk-derby org.apache.derby.drda.NetworkServerControl "start -h localhost -p 39527 -noSecurityManager" \
  derby.jar derbynet.jar
describe rk-hsqldb org.hsqldb.server.Server "--database.0 mem:rk --dbname.0 rk --port 39001 --silent true" hsqldb.jar

serve rk-h2 "jdbc:h2:tcp://localhost:39092/./rk" sa "" "SELECT 42" /usr/share/java/h2.jar
serve rk-derby "jdbc:derby://localhost:39527/memory:rk;create=true" app app "VALUES 42" /usr/share/java/derbyclient.jar
serve rk-hsqldb "jdbc:hsqldb:hsql://localhost:39001/rk" SA "" "VALUES 42" /usr/share/java/hsqldb.jar
