#!/usr/bin/env bash
# Printing from the real window through a real CUPS spooler of the test's own: cupsd on
# 127.0.0.1 only, no browsing, no DNS-SD, a cups-pdf queue as the default printer writing into the
# test's folder. Ctrl+P without a printer and on a queue that refuses jobs shows "プリンタエラー";
# on the working queue the PDF holds the name, then the Japanese text.
source "$(dirname "$0")/xsession.sh"

# Status 77 is CTest's skip: counted as skipped, never as passed.
skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" = 0 ] || skip "cupsd and the cups-pdf backend need root"
for program in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/sbin/cupsreject /usr/lib/cups/backend/cups-pdf \
    pdftotext; do
    command -v "$program" >/dev/null || skip "$program is not installed"
done
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -r "$ppd" ] || skip "no cups-pdf PPD at $ppd"

# The filters run as lp: the spool and the rest lie in a folder of the test's own that lp can
# reach, whatever TMPDIR is (a user's own may be open to that user alone).
others_reach() {
    local path=$1 mode
    while [ "$path" != / ]; do
        mode=$(stat -c %a "$path") || return 1
        [ $((8#$mode & 1)) = 1 ] || return 1
        path=$(dirname "$path")
    done
}
for base in "${TMPDIR:-/tmp}" /tmp /var/tmp; do
    others_reach "$base" && break
done
shared=$(mktemp -d -p "$base" velmora-cups-XXXXXX)
chmod 755 "$shared"
cupsd_pid=""
stop_cupsd() {
    [ -z "$cupsd_pid" ] || kill "$cupsd_pid" 2>/dev/null || true
    [ -z "$cupsd_pid" ] || wait "$cupsd_pid" 2>/dev/null || true
}
queue_settings=""
remove_queue_settings() {
    [ -z "$queue_settings" ] || rm -f "$queue_settings"
}
trap 'stop_cupsd; remove_queue_settings; rm -rf "$shared"; cleanup' EXIT
cups=$shared/cups
pdf_out=$shared/pdf
mkdir -p "$cups/root" "$cups/spool" "$cups/tmp" "$cups/cache" "$cups/state" "$cups/log" \
    "$cups/cups-pdf-config" "$cups/cups-pdf-spool" "$pdf_out"
chmod 1777 "$cups/tmp"

queue=velmora-test-$$

cat >"$cups/cups-files.conf" <<EOF
ServerRoot $cups/root
RequestRoot $cups/spool
TempDir $cups/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/printcap
SystemGroup root
FileDevice No
EOF
# cups-pdf reads its settings from /etc/cups only, from the file named after the device URI's
# path. A private mount namespace gives it ours there and leaves the system's untouched; where
# namespaces are not allowed, a settings file for our queue alone stands in /etc/cups while the test
# runs.
settings="Out $pdf_out
AnonDirName $pdf_out
Spool $cups/cups-pdf-spool
Log $cups/log
LogType 7
Grp root
GSTmp $cups/tmp"
# A free port below the range connecting sockets are given.
free_port() {
    "$python" - <<'PY'
import random, socket
for _ in range(100):
    port = random.randrange(20000, 32000)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break
PY
}
in_namespace=no
if unshare --mount --propagation private -- true 2>/dev/null; then
    in_namespace=yes
    printf '%s\n' "$settings" >"$cups/cups-pdf-config/cups-pdf-$queue.conf"
else
    queue_settings=/etc/cups/cups-pdf-$queue.conf
    printf '%s\n' "$settings" >"$queue_settings" || skip "cannot write $queue_settings"
fi

# Another program may take the port before cupsd binds it; cupsd then ends, and another port is
# tried. cupsd is waited for until it answers or ends, however long a loaded machine takes.
for _ in 1 2 3 4 5; do
    port=$(free_port)
    [ -n "$port" ] || skip "no free loopback port"
    cat >"$cups/cupsd.conf" <<EOF
LogLevel debug
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    if [ "$in_namespace" = yes ]; then
        unshare --mount --propagation private -- sh -c \
            'mount --bind "$1" /etc/cups && exec /usr/sbin/cupsd -f -c "$2" -s "$3"' \
            sh "$cups/cups-pdf-config" "$cups/cupsd.conf" "$cups/cups-files.conf" \
            >"$cups/log/cupsd.out" 2>&1 &
    else
        /usr/sbin/cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
    fi
    cupsd_pid=$!
    export CUPS_SERVER=127.0.0.1:$port
    until lpstat -r >/dev/null 2>&1; do
        kill -0 "$cupsd_pid" 2>/dev/null || break
        sleep 0.1
    done
    lpstat -r >/dev/null 2>&1 && break
    wait "$cupsd_pid" 2>/dev/null || true
    cupsd_pid=""
done
lpstat -r >/dev/null 2>&1 || skip "cupsd could not be started: $(cat "$cups/log/cupsd.out" "$cups/log/error_log" 2>/dev/null)"

doc=$work/印刷.txt
printf '\x88\xf3\x8d\xfc\x82\xb7\x82\xe9\x93\xfa\x96\x7b\x8c\xea\r\nsecond line\r\n' >"$doc" # 印刷する日本語

# Starts velmora on the document, presses Ctrl+P; leaves the process in $app.
print_document() {
    "$velmora" "$doc" &
    app=$!
    main=$(window_of "$app" "^印刷.txt - ベルモラ$") || fail "no main window"
    focus "$main"
    xdotool key ctrl+p
}

# The same through 印刷 (ダイアログ): the dialog comes, and Return prints on the printer it shows.
print_document_with_dialog() {
    "$velmora" "$doc" &
    app=$!
    main=$(window_of "$app" "^印刷.txt - ベルモラ$") || fail "no main window"
    focus "$main"
    xdotool key alt+f d
    # By its title: the File menu may still be on the screen for a moment after its key.
    dialog=$(window_of "$app" '^印刷$') || fail "no print dialog"
    focus "$dialog"
    xdotool key Return
}

# Expects the "プリンタエラー" box, dismisses it and closes the program.
expect_printer_error() {
    box=$(window_of "$app" "^Error$") || fail "$1: no \"プリンタエラー\" box"
    focus "$box"
    xdotool key Return
    close_window "$main"
    wait_exit "$app" 30 || fail "$1: the window did not close"
}

# Ghostscript distils each job: on a loaded machine, under the sanitizer, that may take long.
# Waits up to 5 minutes for a PDF in the output folder, leaving it in $pdf.
wait_pdf() {
    for _ in $(seq 3000); do
        pdf=$(find "$pdf_out" -name '*.pdf' -size +0 | head -n1)
        [ -n "$pdf" ] && return 0
        sleep 0.1
    done
}
# Waits up to 5 minutes until the queue holds no job.
wait_jobs_done() {
    for _ in $(seq 3000); do
        [ -z "$(lpstat -o "$queue" 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    return 1
}

# No printer at all.
print_document
expect_printer_error "no printer"

lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd" 2>/dev/null || fail "lpadmin could not add the queue"
lpadmin -d "$queue" || fail "lpadmin could not make the queue the default"

# A queue that refuses jobs.
cupsreject "$queue"
print_document
expect_printer_error "refusing queue"
print_document_with_dialog
expect_printer_error "refusing queue, from the print dialog"
cupsaccept "$queue"

# The working queue: the PDF appears in our folder.
print_document
wait_pdf
[ -n "$pdf" ] || fail "no PDF from cups-pdf: $(lpstat -W all -o 2>&1; grep -v "envp\|argv" "$cups/log/error_log" | grep "Job 1" | tail -n 40)"
# cups-pdf writes the file in place: wait until the job is done.
wait_jobs_done || fail "the job did not end: $(lpstat -W all -o 2>&1)"
pdfinfo "$pdf" | grep -q '^Pages: *1$' || fail "the PDF is not one page: $(pdfinfo "$pdf")"
pdfinfo "$pdf" | grep -qF "Title:           ($work/" || fail "the job is not titled with the document"
# cups-pdf distils the job's PostScript with Ghostscript, which turns the fonts into Type 3 glyphs
# and numbers them afresh, so the characters themselves cannot be read back (tst_printing reads the
# PDF that Qt writes). What stays is which glyph stands where: the lines must be the name and the
# text, glyph for glyph, under one consistent renumbering.
pdftotext "$pdf" "$work/printed.txt" || fail "pdftotext failed"
"$python" - "$work/printed.txt" "$doc" <<'PY' || fail "the printed page does not hold the name and the text"
import sys
printed = [l for l in open(sys.argv[1], encoding="utf-8").read().replace("\f", "").split("\n") if l.strip()]
expected = [sys.argv[2], "印刷する日本語", "second line"]
def squeeze(line):
    return line.replace(" ", "").replace("/", "")
if len(printed) != len(expected):
    sys.exit("lines: %r" % printed)
forward, backward = {}, {}
for got, want in zip(printed, expected):
    got, want = squeeze(got), squeeze(want)
    if len(got) != len(want):
        sys.exit("line %r for %r" % (got, want))
    for g, w in zip(got, want):
        if forward.setdefault(w, g) != g or backward.setdefault(g, w) != w:
            sys.exit("glyph %r stands for both %r and %r" % (g, w, backward[g]))
PY
close_window "$main"
wait_exit "$app" 30 || fail "the window did not close after printing"

# From the print dialog the same page reaches the queue.
rm -f "$pdf"
print_document_with_dialog
wait_pdf
[ -n "$pdf" ] || fail "no PDF from the print dialog: $(lpstat -W all -o 2>&1)"
wait_jobs_done || fail "the dialog's job did not end: $(lpstat -W all -o 2>&1)"
pdfinfo "$pdf" | grep -q '^Pages: *1$' || fail "the dialog's PDF is not one page: $(pdfinfo "$pdf")"
pdftotext "$pdf" - | tr -d '\f' | grep -c '[^[:space:]]' | grep -qx 3 || fail "the dialog's page does not hold three lines"
close_window "$main"
wait_exit "$app" 30 || fail "the window did not close after printing from the dialog"
echo "PASS"
