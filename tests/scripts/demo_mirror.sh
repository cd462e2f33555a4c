#!/usr/bin/env bash
# The demo mirror answers as origin and as proxy, builds one archive per file,
# serves Global Scenery files bare, and injects the faults it is asked for.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
"$src/tools/demo-mirror" --generate "$work/product" --full-speed --port-file "$work/port" --lifetime 600 \
  --fault refuse.volarix.example=refuse --fault short.volarix.example=truncate \
  --fault busy.volarix.example=status:503@1 --fault mirror2.volarix.example/Volarix.exe=html --fault huge.volarix.example=huge \
  --fault flip.volarix.example=flip \
  --fault page.volarix.example=proxypage --fault auth.volarix.example=proxypage:407 \
  --fault gzip.volarix.example=gzip --fault bomb.volarix.example=zipbomb:5 --missing Resources/other/four.bin >"$work/log" 2>&1 &
pid=$!
end=$((SECONDS + 60)); until [ -s "$work/port" ] || [ $SECONDS -ge $end ]; do sleep 0.1; done
port=$(cat "$work/port")
proxy=(-s -x "127.0.0.1:$port")
fail() { echo "FAIL: $*"; exit 1; }

# (outputs are captured first: grep -q in a pipe could cut its writer short)
list=$(curl "${proxy[@]}" http://lookup.volarix.example/_lookup_10_/server_list_10.txt)
grep -q '^SERVERS$' <<<"$list" || fail "server list"
curl "${proxy[@]}" -o "$work/d.zip" http://mirror1.volarix.example/volarix/demo_10/directory.txt.zip
grep -q '^INSTALLER$' <<<"$(unzip -p "$work/d.zip" directory.txt)" || fail "directory file"
# Origin form with a Host header reaches the same product.
curl -s -H "Host: mirror3.volarix.example" -o "$work/v.zip" "http://127.0.0.1:$port/volarix/demo_10/Volarix.exe.zip"
grep -q '^-rwxr-xr-x.*Volarix.exe$' <<<"$(zipinfo "$work/v.zip")" || fail "executable entry"
code=$(curl "${proxy[@]}" -o /dev/null -w '%{http_code}' "http://mirror2.volarix.example/volarix/demo_10/Global%20Scenery/+40-080.dsf")
[ "$code" = 200 ] || fail "bare scenery file: $code"
code=$(curl "${proxy[@]}" -o /dev/null -w '%{http_code}' "http://mirror2.volarix.example/volarix/demo_10/../../etc/passwd")
[ "$code" = 404 ] || fail "path outside the product: $code"
# Every file's archive holds bytes with the signature the directory file lists
# for its newest version.
python3 - "$port" "$work/product/directory.txt" <<'PY' || fail "signatures"
import hashlib, io, sys, urllib.parse, urllib.request, zipfile
port, directory = sys.argv[1], sys.argv[2]
newest = {}
for line in open(directory):
    f = line.rstrip("\n").split(" ", 7)
    if f[0] == "FILE" and "Earth Orbit" not in f[7]:
        newest[f[7]] = f[6]
opener = urllib.request.build_opener(urllib.request.ProxyHandler({"http": "http://127.0.0.1:" + port}))
for path, sig in newest.items():
    if sig == "GONE" or path == "Resources/other/four.bin":  # missing everywhere
        continue
    bare = "Global Scenery" in path
    url = "http://mirror1.volarix.example/volarix/demo_10/" + urllib.parse.quote(path) + ("" if bare else ".zip")
    body = opener.open(url).read()
    data = body if bare else zipfile.ZipFile(io.BytesIO(body)).read(path.rsplit("/", 1)[-1])
    assert hashlib.md5(data).hexdigest() == sig, path
PY
# Faults.
curl "${proxy[@]}" http://refuse.volarix.example/x >/dev/null 2>&1 && fail "refusing host answered"
curl "${proxy[@]}" -o /dev/null http://short.volarix.example/volarix/demo_10/Resources/data/demo.dat.zip && fail "truncated body accepted"
[ "$(curl "${proxy[@]}" -o /dev/null -w '%{http_code}' http://busy.volarix.example/volarix/demo_10/Volarix.exe.zip)" = 503 ] || fail "first request 503"
[ "$(curl "${proxy[@]}" -o /dev/null -w '%{http_code}' http://busy.volarix.example/volarix/demo_10/Volarix.exe.zip)" = 200 ] || fail "second request 200"
# A file missing on every mirror, an HTML page for one file, a huge length.
for m in mirror1 mirror3; do
  code=$(curl "${proxy[@]}" -o /dev/null -w '%{http_code}' "http://$m.volarix.example/volarix/demo_10/Resources/other/four.bin.zip")
  [ "$code" = 404 ] || fail "missing file on $m: $code"
done
grep -q '<html>' <<<"$(curl "${proxy[@]}" http://mirror2.volarix.example/volarix/demo_10/Volarix.exe.zip)" || fail "html page"
# A flipped bare file: its length, one byte changed.
tile="volarix/demo_10/Global%20Scenery/+40-080.dsf"
curl "${proxy[@]}" -o "$work/good.dsf" "http://mirror1.volarix.example/$tile"
curl "${proxy[@]}" -o "$work/flip.dsf" "http://flip.volarix.example/$tile"
[ "$(stat -c %s "$work/flip.dsf")" = "$(stat -c %s "$work/good.dsf")" ] || fail "flip keeps the length"
[ "$(cmp -l "$work/good.dsf" "$work/flip.dsf" | wc -l)" = 1 ] || fail "flip changes one byte"
len=$(curl "${proxy[@]}" -s -o /dev/null -r 0-0 --max-filesize 1 -D - http://huge.volarix.example/volarix/demo_10/Volarix.exe.zip 2>/dev/null | tr -d '\r' | sed -n 's/^Content-Length: //p' || true)
[ "$len" = 2000000000 ] || fail "huge length: $len"
# A proxy's own error pages, larger than a small file; a gzip-encoded body.
for k in page:403 auth:407; do
  out=$(curl "${proxy[@]}" -D - -o "$work/page" -w '%{http_code}' "http://${k%:*}.volarix.example/volarix/demo_10/Volarix.exe.zip")
  [ "${out: -3}" = "${k#*:}" ] && [ "$(stat -c %s "$work/page")" -gt 3000 ] || fail "proxy page ${k#*:}"
done
grep -qi '^Proxy-Authenticate: Basic' <<<"$out" || fail "407 names its scheme"
curl "${proxy[@]}" -D "$work/gz.h" -o "$work/gz" http://gzip.volarix.example/volarix/demo_10/Volarix.exe.zip
grep -qi '^Content-Encoding: gzip' "$work/gz.h" || fail "gzip header"
zcat "$work/gz" >"$work/gz.zip" && zipinfo "$work/gz.zip" >/dev/null || fail "gzip body"
curl "${proxy[@]}" -o "$work/bomb.zip" http://bomb.volarix.example/volarix/demo_10/Volarix.exe.zip
[ "$(unzip -p "$work/bomb.zip" Volarix.exe | wc -c)" = 5242880 ] && [ "$(stat -c %s "$work/bomb.zip")" -lt 65536 ] || fail "zip bomb"
# --help names every fault kind the mirror takes, and refuses a bad rate.
python3 - "$src/tools/demo-mirror" <<'PY' || fail "help lists every fault"
import contextlib, importlib.machinery, importlib.util, io, re, sys
loader = importlib.machinery.SourceFileLoader("demo_mirror", sys.argv[1])
mirror = importlib.util.module_from_spec(importlib.util.spec_from_loader("demo_mirror", loader))
loader.exec_module(mirror)
out = io.StringIO()
with contextlib.redirect_stdout(out), contextlib.suppress(SystemExit):
    mirror.main(["--help"])
missing = [k for k in mirror.Faults.KINDS if not re.search(r"^  %s\b" % k, out.getvalue(), re.M)]
assert not missing, missing
PY
"$src/tools/demo-mirror" --generate "$work/p2" --rates 3,0 --lifetime 1 >/dev/null 2>&1 && fail "a rate of 0 accepted"
# A long server list names every server once.
"$src/tools/demo-mirror" --generate "$work/product" --servers 10000 --port-file "$work/port2" --lifetime 600 >/dev/null 2>&1 &
end=$((SECONDS + 60)); until [ -s "$work/port2" ] || [ $SECONDS -ge $end ]; do sleep 0.1; done
list=$(curl -s -x "127.0.0.1:$(cat "$work/port2")" http://lookup.volarix.example/_lookup_10_/server_list_10.txt)
kill $!
[ "$(grep '^SERVER mirror[0-9]*.volarix.example$' <<<"$list" | sort -u | wc -l)" = 10000 ] || fail "10,000 servers"
echo "demo mirror: 1 passed, 0 failed"
