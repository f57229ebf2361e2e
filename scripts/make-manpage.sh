#!/bin/sh
# Writes the manual page ombrix.6 on standard output from the program's own
# --help text, so the two never disagree:
#
#   make-manpage.sh OMBRIX VERSION
#
# --help is a usage line, a description, the options and a "Keys:" list;
# each option or key is two or more spaces, the name, two or more spaces and
# its text, which may go on in lines indented further.
set -e
ombrix=$1 version=$2
"$ombrix" --help | awk -v version="$version" '
function roff(text) {
    gsub(/\\/, "\\\\e", text)
    gsub(/-/, "\\-", text)
    sub(/^\./, "\\\\\\&.", text)
    return text
}
function item(name, text) {
    print ".TP"
    print "\\fB" roff(name) "\\fR"
    if (text != "") print roff(text)
}
BEGIN {
    print ".TH OMBRIX 6 \"\" \"Ombrix " version "\" \"Games Manual\""
    print ".SH NAME"
    print "ombrix \\- cycle-exact Acorn Electron emulator"
    section = "usage"
}
NR == 1 {
    sub(/^Usage: ombrix /, "")
    print ".SH SYNOPSIS"
    print "\\fBombrix\\fR " roff($0)
    next
}
section == "usage" && NF {
    print ".SH DESCRIPTION"
    print roff($0)
    section = "description"
    next
}
section == "description" && NF { print roff($0); next }
section == "description" { print ".SH OPTIONS"; section = "options"; next }
/^Keys:/ { print ".SH KEYS"; section = "keys"; next }
!NF { next }
/^  [^ ]/ {
    line = $0
    sub(/^  /, "", line)
    name = line; text = ""
    if (match(line, /   */)) {
        name = substr(line, 1, RSTART - 1)
        text = substr(line, RSTART + RLENGTH)
    }
    item(name, text)
    next
}
/^   / { line = $0; sub(/^ */, "", line); print roff(line); next }
END {
    print ".SH FILES"
    print ".TP"
    print "\\fI~/.config/ombrix/ombrix.cfg\\fR"
    print "the settings, unless an \\fIombrix.cfg\\fR lies beside the program"
    print ".TP"
    print "\\fI~/.local/share/ombrix/roms\\fR"
    print "the Acorn ROM images (\\fIos.rom\\fR, \\fIbasic.rom\\fR, ...) when present; otherwise the free ROMs installed with the program"
    print ".TP"
    print "\\fI~/.local/share/ombrix/states\\fR"
    print "the quick-save slots"
    print ".TP"
    print "\\fI~/Pictures\\fR"
    print "screenshots, or the XDG pictures folder"
    print ".SH SEE ALSO"
    print "The user guide \\fIReadme.txt\\fR and the technical notes \\fItechnotes.html\\fR installed with the program."
}'
